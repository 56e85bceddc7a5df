#include "diagnostics/diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace TALMIR {

namespace {

int threshold = 0;

void printToStandardOutput(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

int readFromStandardInput() { return std::getchar(); }

ConsoleSink consoleSink = printToStandardOutput;
KeyReader keyReader = readFromStandardInput;

void formatAndPrint(const char* format, va_list arguments) {
  char buffer[kMessageBufferSize];
  // vsnprintf never writes past the buffer and always terminates it; a longer message is cut.
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  consoleSink(buffer);
}

}  // namespace

int verbosityLevel() { return threshold; }

void setVerbosityLevel(int level) { threshold = level; }

void setConsoleSink(ConsoleSink sink) {
  consoleSink = sink != nullptr ? sink : printToStandardOutput;
}

void setKeyReader(KeyReader reader) {
  keyReader = reader != nullptr ? reader : readFromStandardInput;
}

void consolePrint(const char* text) { consoleSink(text); }

void messagePrintf(int level, const char* format, ...) {
  if (threshold > level) return;
  va_list arguments;
  va_start(arguments, format);
  formatAndPrint(format, arguments);
  va_end(arguments);
}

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
  consolePrint(text);
  throw FatalExitError(code);
}

void fatalError(ExitCode code, KeyWait keyWait, const char* format, ...) {
  if (threshold <= 1) {
    va_list arguments;
    va_start(arguments, format);
    formatAndPrint(format, arguments);
    va_end(arguments);
  }
  if (keyWait == KeyWait::wait) waitForKey();
  fatalExit(code);
}

}  // namespace TALMIR
