/*
 * Sends console text and key waits through replaceable hooks, drops messages by one verbosity
 * threshold, and turns an unrecoverable failure into an exception. The hooks, the threshold and
 * the last failure text are process-wide, so a setting stays in force until it is set again.
 * Passing null for the sink or the key reader restores standard output or input.
 */
#include "diagnostics/diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace TALMIR {

namespace {

// A message prints when its level is at least this value: at 2, level 1 is dropped and level 2
// still prints.
int threshold = 0;

void printToStandardOutput(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

int readFromStandardInput() { return std::getchar(); }

ConsoleSink consoleSink = printToStandardOutput;
KeyReader keyReader = readFromStandardInput;
FatalExitNote fatalExitNote = nullptr;
// Overwritten by the next failure that passes the threshold, so a pointer from lastFailureMessage
// sees its text change.
char failureMessage[kMessageBufferSize] = "";

// Formats into `buffer` (kMessageBufferSize bytes) and prints it.
void formatAndPrint(char* buffer, const char* format, va_list arguments) {
  // vsnprintf never writes past the buffer and always terminates it; a longer message is cut.
  std::vsnprintf(buffer, kMessageBufferSize, format, arguments);
  consoleSink(buffer);
}

}  // namespace

int verbosityLevel() { return threshold; }

void setVerbosityLevel(int level) { threshold = level; }

void setConsoleSink(ConsoleSink sink) {
  consoleSink = sink != nullptr ? sink : printToStandardOutput;
}

ConsoleSink currentConsoleSink() { return consoleSink; }

KeyReader currentKeyReader() { return keyReader; }

void setKeyReader(KeyReader reader) {
  keyReader = reader != nullptr ? reader : readFromStandardInput;
}

void consolePrint(const char* text) { consoleSink(text); }

void messagePrintf(int level, const char* format, ...) {
  if (threshold > level) return;
  va_list arguments;
  va_start(arguments, format);
  char buffer[kMessageBufferSize];
  formatAndPrint(buffer, format, arguments);
  va_end(arguments);
}

void failurePrintf(int level, const char* format, ...) {
  // Returning here leaves the previous failure text in place.
  if (threshold > level) return;
  va_list arguments;
  va_start(arguments, format);
  formatAndPrint(failureMessage, format, arguments);
  va_end(arguments);
}

const char* lastFailureMessage() { return failureMessage; }

void clearFailureMessage() { failureMessage[0] = '\0'; }

void setFatalExitNote(FatalExitNote note) { fatalExitNote = note; }

void waitForKey() { (void)keyReader(); }

void fatalExit(int code) {
  char text[512];
  std::snprintf(text, sizeof text,
                "ERROR: Unexpected exit of TALMIR (exit code=%i).\n"
                "  A small memory leak has been most certainly produced.\n"
                "  The system is still stable but I advise you anyway to\n"
                "  save your work and restart the Matlab session. This\n"
                "  will be fixed in future release of TALMIR.\n",
                code);
  // Runs before the closing text, which prints whatever the threshold is.
  if (fatalExitNote != nullptr) fatalExitNote();
  consolePrint(text);
  throw FatalExitError(code);
}

void fatalError(ExitCode code, KeyWait keyWait, const char* format, ...) {
  // Filtered like a level 1 message: at 2 nothing is formatted or kept, yet the wait and the throw
  // still follow.
  if (threshold <= 1) {
    va_list arguments;
    va_start(arguments, format);
    formatAndPrint(failureMessage, format, arguments);
    va_end(arguments);
  }
  if (keyWait == KeyWait::wait) waitForKey();
  fatalExit(code);
}

}  // namespace TALMIR
