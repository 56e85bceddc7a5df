// The gateway's contact with its host, MATLAB or GNU Octave, through the MEX interface.
//
// Only portable MEX calls are used, so the same source builds with MATLAB's mex and with
// Octave's mkoctfile --mex. Host arrays are opaque mxArray handles; arrays given to the MEX
// file belong to the host and are never destroyed here.
//
// Three facts of the host shape this file:
// - a plain mexCallMATLAB never returns when the called function raises an error, so the
//   user's functions are called through mexCallMATLABWithTrap;
// - mxGetPr does not check the class of an array, so every array is checked with the
//   predicates below before its numbers are read;
// - mexPrintf takes a format, so text is always printed through "%s".
#ifndef TALMIR_GATEWAY_HOST_H
#define TALMIR_GATEWAY_HOST_H

#include "mex.h"

namespace TALMIR {

// Shows text verbatim on the host console. Also the console sink of the core library.
void hostPrint(const char* text);
// While muted, hostPrint shows nothing (the quiet mode of a call).
void setHostMuted(bool muted);

// Owns one host array and destroys it when it goes out of scope (also while an error or an
// interrupt of the host unwinds the MEX call).
class HostArray {
 public:
  HostArray() = default;
  explicit HostArray(mxArray* array) : array_(array) {}
  HostArray(const HostArray&) = delete;
  HostArray& operator=(const HostArray&) = delete;
  ~HostArray() { reset(); }

  mxArray* get() const { return array_; }
  // Gives up ownership, e.g. to hand the array to the host as an output.
  mxArray* release();
  void reset(mxArray* array = nullptr);

 private:
  mxArray* array_ = nullptr;
};

// A new real double array of the given size, filled with zeros.
mxArray* createDoubleMatrix(int rows, int columns);

// Calls the host function `name` with the inputs, asking for nOutputs outputs, without
// letting an error of the called function abort the MEX call. Returns 0 on success, 1 when
// the function raised an error. On success an output the function did not set is null; on
// failure every output is null. The caller owns the outputs. An interrupt (Ctrl-C) of the
// host is not trapped: it unwinds the MEX call.
int callHost(int nOutputs, mxArray* outputs[], int nInputs, mxArray* inputs[], const char* name);

// Ctrl-C while a call runs. Octave keeps SIGINT blocked while a MEX file runs its own code
// and only sees the interrupt when it arrives inside the user's function at a point where
// the interpreter looks for it (a pause): an interrupt that arrives during the optimizer's
// own work, or inside a cheap function, is lost, and the run goes on to its end. While an
// InterruptWatch lives (one per MEX call; nested calls stack), SIGINT is also noted by the
// gateway (Octave's own handler still runs: a slow function is interrupted as before), and
// every call of the host through callHost checks for it first and after: a noted interrupt
// ends the MEX call with the host error "matlabTalmir:interrupted", which unwinds every
// nested call as well. Without Octave (MATLAB handles Ctrl-C itself) or on a system
// without POSIX signals, the watch does nothing.
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
};
// Whether an interrupt has been noted while a watch is open.
bool interruptWasNoted();
// Ends the MEX call with the host error when an interrupt has been noted.
void stopIfInterrupted();

// The error handler that callReportingError needs, for a call of nOutputs (1 or 2) outputs:
// a new function handle, owned by the caller (null when the host cannot make it).
mxArray* newErrorHandler(int nOutputs);

// How a call through callReportingError ended.
enum class CallOutcome {
  succeeded,
  // The called function raised an error: its message and identifier are known.
  raised,
  // The host's call failed without an error of the called function: in Octave, cellfun's own
  // "function returned fewer than nargout values" when a function of varargout set fewer
  // outputs than were asked for.
  hostFailed,
};

// The error a called function raised: its message and identifier ("" when it has none),
// each cut to fit.
struct RaisedError {
  char message[400] = "";
  char identifier[128] = "";
};

// Calls the function handle with the inputs, as callHost does, and when the function raises
// an error leaves its message and identifier in *error. A trapped call of the host does not
// say why it failed in every host (Octave keeps no message), so the call goes through the
// host's cellfun, whose error handler (errorHandler, from newErrorHandler) hands the error's
// message and identifier back as the output. The inputs stay the caller's.
CallOutcome callReportingError(int nOutputs, mxArray* outputs[], const mxArray* handle, int nInputs,
                               mxArray* inputs[], const mxArray* errorHandler, RaisedError* error);

// Number of outputs the function declares, asked once from the host's nargout: a function
// name (character row) or a function handle. -1 for a function with a variable number of
// outputs; kUnknownOutputCount when the host cannot tell (built-in functions, unknown names).
constexpr int kUnknownOutputCount = -2;
int declaredOutputCount(const mxArray* nameOrHandle);

// Whether the host knows a function (or a variable, or a file) of this name: exist(name) is
// not 0. A name the host cannot even ask about counts as known.
bool namesFunction(const mxArray* name);

// Whether a function handle is an anonymous function (its func2str text starts with '@').
bool isAnonymousFunction(const mxArray* handle);

// The class tests that make reading an array's numbers safe.
// A real, non-sparse double array: mxGetPr points to numel doubles in column-major order.
bool isRealDoubleArray(const mxArray* array);
// A character array of one row (and at least one character).
bool isCharacterRow(const mxArray* array);
bool isFunctionHandle(const mxArray* array);
// A 1-by-1 structure.
bool isScalarStruct(const mxArray* array);

// Number of elements of an array of any class.
size_t elementCount(const mxArray* array);

// For a real double array: whether none of its values is NaN, and whether all are finite.
bool hasNoNaN(const mxArray* array);
bool isAllFinite(const mxArray* array);

// First element of a real, non-empty, non-sparse numeric array (any numeric class).
// Returns false, leaving *value alone, for any other array and for a NaN or infinite value.
bool readFiniteNumber(const mxArray* array, double* value);

}  // namespace TALMIR

#endif
