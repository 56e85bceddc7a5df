// Console messages and the one way of ending a run on an unrecoverable error.
//
// Every message of the optimizer goes through messagePrintf, filtered by verbosityLevel.
// Every unrecoverable condition prints its own message, usually waits for one character
// from standard input, and calls fatalExit, which prints a fixed text and throws
// FatalExitError. Only the MEX gateway (and the tests) catch it; destructors release what
// the abandoned run held on the way.
#ifndef TALMIR_DIAGNOSTICS_DIAGNOSTICS_H
#define TALMIR_DIAGNOSTICS_DIAGNOSTICS_H

// Lets GCC and Clang check the arguments of printf-style functions; other compilers (MSVC,
// when MATLAB's mex builds the gateway on Windows) skip the check.
#if defined(__GNUC__) || defined(__clang__)
#define TALMIR_PRINTF_FORMAT(formatIndex, firstArgument) \
  __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define TALMIR_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

namespace TALMIR {

// Exit codes of fatalExit, grouped by the kind of failure that raises them.
enum class ExitCode : int {
  // matrix storage growth, QR of a wide transpose, polynomial translation of degree > 2,
  // constrained-step consistency, failed start point, failed feasibility restoration
  unrecoverable = 255,
  // copy between different sizes, vector-times-matrix sizes, triangular solve, rescaling factors
  sizeMismatch = 254,
  // allocation of vectors, integer and character vectors, polynomials
  allocationFailure = 253,
  // a multi-index used outside its cache, or the cache asked for a form it does not build
  multiIndexMisuse = 252,
  // allocation of the Newton basis polynomials
  newtonBasisAllocation = 251,
  // matrix-vector product sizes
  matrixVectorSize = 250,
  // matrix-matrix product sizes, also with a diagonal on either side
  matrixProductSize = 249,
  // basis generation for an interpolation degree other than 2
  interpolationDegree = 244,
  // polynomial arithmetic, binomial overflow, interpolation model without data
  generic = -1,
};

// The exception that carries a fatal exit to the gateway. It deliberately does not derive
// from std::exception, so that no generic handler can swallow it by accident.
class FatalExitError {
 public:
  explicit FatalExitError(int code) : code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Threshold of messagePrintf: a message of level L is printed when verbosityLevel() <= L.
// Process-wide, 0 at load; the penalty step raises it to 2 around its inner runs.
int verbosityLevel();
void setVerbosityLevel(int level);

// Size of the buffer one messagePrintf call formats into, terminating zero included.
constexpr int kMessageBufferSize = 30000;

// Where console text goes. Standard output (flushed at once) unless the gateway points it
// at the host console. Passing nullptr restores standard output.
using ConsoleSink = void (*)(const char* text);
void setConsoleSink(ConsoleSink sink);
// The sink in use, so that a caller that points the console elsewhere for a while can put it
// back.
ConsoleSink currentConsoleSink();

// Where the wait for one character reads from. Standard input unless replaced (tests);
// the reader returns the character read or a negative value at end of input.
using KeyReader = int (*)();
void setKeyReader(KeyReader reader);
KeyReader currentKeyReader();

// Prints text verbatim through the console sink, whatever verbosityLevel is.
void consolePrint(const char* text);

// printf-style message, printed verbatim when verbosityLevel <= level. Longer messages than
// the buffer holds are cut; the formatted text is never used as a format again.
void messagePrintf(int level, const char* format, ...) TALMIR_PRINTF_FORMAT(2, 3);

// A message that tells why a run failed or ended early: printed as messagePrintf prints it,
// and, when printed, kept as the last failure message (replacing the one before), so that a
// caller that silenced the console (a summary-only display) can still show it. Nested runs,
// whose messages are silenced by the verbosity threshold, leave it alone.
void failurePrintf(int level, const char* format, ...) TALMIR_PRINTF_FORMAT(2, 3);
// The last failure message ("" when none since the last clearFailureMessage).
const char* lastFailureMessage();
void clearFailureMessage();

// Called by fatalExit just before it prints the fixed fatal-exit text, so that a caller can
// add what it knows of the failure there (the gateway names the user's function that failed
// and quotes its error). nullptr: nothing is added.
using FatalExitNote = void (*)();
void setFatalExitNote(FatalExitNote note);

// Waits for one character from the key reader; ends at end of input.
void waitForKey();

// Prints the fixed fatal-exit text with the code and throws FatalExitError(code).
[[noreturn]] void fatalExit(int code);
[[noreturn]] inline void fatalExit(ExitCode code) { fatalExit(static_cast<int>(code)); }

// Whether a failure site waits for one character before its fatal exit.
enum class KeyWait { wait, noWait };

// The convention of every failure site in one call: the site's message at level 1 (a failure
// message, see failurePrintf), the wait
// for one character when asked, then fatalExit(code).
[[noreturn]] void fatalError(ExitCode code, KeyWait keyWait, const char* format, ...)
    TALMIR_PRINTF_FORMAT(3, 4);

}  // namespace TALMIR

#endif
