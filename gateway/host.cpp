#include "gateway/host.h"

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <signal.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace TALMIR {

namespace {
bool hostMuted = false;
}  // namespace

void hostPrint(const char* text) {
  if (!hostMuted) mexPrintf("%s", text);
}

void setHostMuted(bool muted) { hostMuted = muted; }

#if defined(HAVE_OCTAVE) && (defined(__unix__) || defined(__APPLE__))
#define TALMIR_WATCH_INTERRUPTS 1
#endif

#if defined(TALMIR_WATCH_INTERRUPTS)
// Octave's record of the asynchronous signals its own signal thread took (liboctave, quit.h):
// declared here so that the gateway includes no header of the host beyond mex.h.
extern "C" {
extern volatile sig_atomic_t octave_signal_caught;
extern sig_atomic_t octave_interrupt_state;
void octave_handle_signal(void);
}

namespace {

volatile sig_atomic_t interruptNoted = 0;
// Open watches, and the SIGINT action each one found (the host's, or the watch below it).
int watchDepth = 0;
constexpr int kMaxWatchDepth = 64;
struct sigaction previousActions[kMaxWatchDepth];

void noteInterrupt(int signal) {
  interruptNoted = 1;
  // The host's own handler runs as well: a pause of the user's function still ends at once.
  const struct sigaction& host = previousActions[0];
  if ((host.sa_flags & SA_SIGINFO) == 0 && host.sa_handler != SIG_IGN &&
      host.sa_handler != SIG_DFL && host.sa_handler != nullptr)
    host.sa_handler(signal);
}

// A SIGINT kept pending by the block the host holds while the MEX file runs is let in: the
// handler notes it.
void takePendingInterrupt() {
  sigset_t pending;
  if (sigpending(&pending) != 0 || sigismember(&pending, SIGINT) != 1) return;
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigset_t before;
  pthread_sigmask(SIG_UNBLOCK, &interrupt, &before);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Where no thread of the call accepts SIGINT (Octave's main thread blocks it, and without
// the threads of a multi-threaded BLAS only Octave's signal thread waits for it), Octave takes
// the signal itself and notes it as pending: an objective made of builtins never acts on the
// note, so a cheap run went on for ever. The pending signals are handled here as Octave
// handles them between two statements; an interrupt among them is noted as ours (and
// Octave's interrupt state reset, since the call reports it as its own error).
void takeSignalTheHostCaught() {
  if (octave_signal_caught == 0) return;
  try {
    octave_handle_signal();
  } catch (const std::exception&) {
    // octave_handle_signal throws only the host's interrupt, after setting the state below 0.
    if (octave_interrupt_state >= 0) throw;
    octave_interrupt_state = 0;
    interruptNoted = 1;
  }
}

}  // namespace

InterruptWatch::InterruptWatch() {
  if (watchDepth == 0) interruptNoted = 0;
  if (watchDepth < kMaxWatchDepth) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousActions[watchDepth]);
  }
  watchDepth++;
}

InterruptWatch::~InterruptWatch() {
  watchDepth--;
  if (watchDepth < kMaxWatchDepth) sigaction(SIGINT, &previousActions[watchDepth], nullptr);
  // The host's interrupt state stays as the host's handler left it; the outermost watch
  // forgets the noted one.
  if (watchDepth == 0) interruptNoted = 0;
}

bool interruptWasNoted() {
  if (watchDepth == 0) return false;
  takePendingInterrupt();
  takeSignalTheHostCaught();
  return interruptNoted != 0;
}

void stopIfInterrupted() {
  if (!interruptWasNoted()) return;
  mexErrMsgIdAndTxt("matlabTalmir:interrupted", "interrupted (Ctrl-C).");
}
#else
InterruptWatch::InterruptWatch() {}
InterruptWatch::~InterruptWatch() {}
bool interruptWasNoted() { return false; }
void stopIfInterrupted() {}
#endif

mxArray* HostArray::release() {
  mxArray* array = array_;
  array_ = nullptr;
  return array;
}

void HostArray::reset(mxArray* array) {
  if (array_ != nullptr) mxDestroyArray(array_);
  array_ = array;
}

mxArray* createDoubleMatrix(int rows, int columns) {
  return mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(columns), mxREAL);
}

int callHost(int nOutputs, mxArray* outputs[], int nInputs, mxArray* inputs[], const char* name) {
  for (int i = 0; i < nOutputs; i++) outputs[i] = nullptr;
  stopIfInterrupted();
  mxArray* error = mexCallMATLABWithTrap(nOutputs, outputs, nInputs, inputs, name);
  // An interrupt noted during the call ends it here, its outputs released first.
  if (interruptWasNoted()) {
    if (error != nullptr) mxDestroyArray(error);
    for (int i = 0; i < nOutputs; i++) {
      if (outputs[i] != nullptr) mxDestroyArray(outputs[i]);
      outputs[i] = nullptr;
    }
    stopIfInterrupted();
  }
  if (error == nullptr) return 0;
  mxDestroyArray(error);
  for (int i = 0; i < nOutputs; i++) {
    if (outputs[i] != nullptr) mxDestroyArray(outputs[i]);
    outputs[i] = nullptr;
  }
  return 1;
}

namespace {

// The fields of the structure the error handler returns in place of the first output.
constexpr const char* kErrorField = "talmirUserError";
constexpr const char* kIdentifierField = "talmirUserIdentifier";

// The text of a character array into text (size bytes), cut to fit; "" for anything else.
void copyText(const mxArray* array, char* text, size_t size) {
  if (size == 0) return;
  text[0] = '\0';
  if (array == nullptr || !mxIsChar(array)) return;
  char* copy = mxArrayToString(array);
  if (copy == nullptr) return;
  std::snprintf(text, size, "%s", copy);
  mxFree(copy);
}

// A 1-by-1 cell that holds an array lent to it and gives it back before it goes, also while
// an error or an interrupt of the host unwinds the call (the array stays its owner's).
class LentCell {
 public:
  explicit LentCell(mxArray* array) : cell_(mxCreateCellMatrix(1, 1)) {
    mxSetCell(cell_, 0, array);
  }
  ~LentCell() {
    mxSetCell(cell_, 0, nullptr);
    mxDestroyArray(cell_);
  }
  LentCell(const LentCell&) = delete;
  LentCell& operator=(const LentCell&) = delete;
  mxArray* get() const { return cell_; }

 private:
  mxArray* cell_;
};

}  // namespace

mxArray* newErrorHandler(int nOutputs) {
  HostArray text(
      mxCreateString(nOutputs > 1 ? "@(err, varargin) deal(struct('talmirUserError', err.message, "
                                    "'talmirUserIdentifier', err.identifier), 1)"
                                  : "@(err, varargin) struct('talmirUserError', err.message, "
                                    "'talmirUserIdentifier', err.identifier)"));
  mxArray* input = text.get();
  mxArray* handler = nullptr;
  if (callHost(1, &handler, 1, &input, "str2func") != 0) return nullptr;
  return handler;
}

CallOutcome callReportingError(int nOutputs, mxArray* outputs[], const mxArray* handle, int nInputs,
                               mxArray* inputs[], const mxArray* errorHandler, RaisedError* error) {
  *error = RaisedError();
  if (errorHandler == nullptr) {
    std::vector<mxArray*> arguments(static_cast<size_t>(nInputs) + 1);
    arguments[0] = const_cast<mxArray*>(handle);
    for (int i = 0; i < nInputs; i++) arguments[i + 1] = inputs[i];
    return callHost(nOutputs, outputs, nInputs + 1, arguments.data(), "feval") == 0
               ? CallOutcome::succeeded
               : CallOutcome::raised;
  }
  // cellfun(handle, {input1}, ..., 'ErrorHandler', errorHandler, 'UniformOutput', false):
  // each input lent to a 1-by-1 cell for the call and taken back before the cell goes.
  std::vector<std::unique_ptr<LentCell>> cells;
  std::vector<mxArray*> arguments;
  arguments.push_back(const_cast<mxArray*>(handle));
  for (int i = 0; i < nInputs; i++) {
    cells.push_back(std::make_unique<LentCell>(inputs[i]));
    arguments.push_back(cells.back()->get());
  }
  HostArray errorHandlerName(mxCreateString("ErrorHandler"));
  HostArray uniformName(mxCreateString("UniformOutput"));
  HostArray no(mxCreateLogicalScalar(false));
  arguments.push_back(errorHandlerName.get());
  arguments.push_back(const_cast<mxArray*>(errorHandler));
  arguments.push_back(uniformName.get());
  arguments.push_back(no.get());
  mxArray* wrapped[2] = {nullptr, nullptr};
  const int failed =
      callHost(nOutputs, wrapped, static_cast<int>(arguments.size()), arguments.data(), "cellfun");
  cells.clear();
  for (int i = 0; i < nOutputs; i++) outputs[i] = nullptr;
  // Every error of the function goes to the error handler: cellfun failed on its own.
  if (failed != 0) return CallOutcome::hostFailed;
  // Each output is a 1-by-1 cell; its element is taken out of it.
  for (int i = 0; i < nOutputs; i++) {
    HostArray cell(wrapped[i]);
    if (cell.get() == nullptr || !mxIsCell(cell.get()) || mxGetNumberOfElements(cell.get()) != 1)
      continue;
    outputs[i] = mxGetCell(cell.get(), 0);
    mxSetCell(cell.get(), 0, nullptr);
  }
  const mxArray* first = outputs[0];
  if (first == nullptr || !isScalarStruct(first) || mxGetNumberOfFields(first) != 2 ||
      mxGetField(first, 0, kErrorField) == nullptr ||
      mxGetField(first, 0, kIdentifierField) == nullptr)
    return CallOutcome::succeeded;
  copyText(mxGetField(first, 0, kErrorField), error->message, sizeof error->message);
  copyText(mxGetField(first, 0, kIdentifierField), error->identifier, sizeof error->identifier);
  for (int i = 0; i < nOutputs; i++) {
    if (outputs[i] != nullptr) mxDestroyArray(outputs[i]);
    outputs[i] = nullptr;
  }
  return CallOutcome::raised;
}

int declaredOutputCount(const mxArray* nameOrHandle) {
  mxArray* input = const_cast<mxArray*>(nameOrHandle);
  mxArray* output = nullptr;
  if (callHost(1, &output, 1, &input, "nargout") != 0) return kUnknownOutputCount;
  HostArray owner(output);
  double count = 0;
  if (!readFiniteNumber(output, &count)) return kUnknownOutputCount;
  if (count < 0) return -1;
  // More than two outputs are never asked for; the cap keeps the conversion in range.
  return count > 2 ? 2 : static_cast<int>(count);
}

bool namesFunction(const mxArray* name) {
  mxArray* input = const_cast<mxArray*>(name);
  mxArray* output = nullptr;
  if (callHost(1, &output, 1, &input, "exist") != 0) return true;
  HostArray owner(output);
  double code = 1;
  if (!readFiniteNumber(output, &code)) return true;
  return code != 0;
}

bool isAnonymousFunction(const mxArray* handle) {
  mxArray* input = const_cast<mxArray*>(handle);
  mxArray* output = nullptr;
  if (callHost(1, &output, 1, &input, "func2str") != 0) return false;
  HostArray owner(output);
  if (!isCharacterRow(output)) return false;
  char* text = mxArrayToString(output);
  bool anonymous = text != nullptr && text[0] == '@';
  if (text != nullptr) mxFree(text);
  return anonymous;
}

bool isRealDoubleArray(const mxArray* array) {
  return array != nullptr && mxIsDouble(array) && !mxIsComplex(array) && !mxIsSparse(array);
}

bool isCharacterRow(const mxArray* array) {
  return array != nullptr && mxIsChar(array) && mxGetNumberOfDimensions(array) == 2 &&
         mxGetM(array) == 1 && mxGetN(array) >= 1;
}

bool isFunctionHandle(const mxArray* array) {
  // mxIsClass is the portable test: MATLAB documents no mxIsFunctionHandle.
  return array != nullptr && mxIsClass(array, "function_handle");
}

bool isScalarStruct(const mxArray* array) {
  return array != nullptr && mxIsStruct(array) && mxGetNumberOfElements(array) == 1;
}

size_t elementCount(const mxArray* array) { return mxGetNumberOfElements(array); }

bool hasNoNaN(const mxArray* array) {
  const double* values = mxGetPr(array);
  size_t count = mxGetNumberOfElements(array);
  for (size_t i = 0; i < count; i++)
    if (std::isnan(values[i])) return false;
  return true;
}

bool isAllFinite(const mxArray* array) {
  const double* values = mxGetPr(array);
  size_t count = mxGetNumberOfElements(array);
  for (size_t i = 0; i < count; i++)
    if (!std::isfinite(values[i])) return false;
  return true;
}

bool readFiniteNumber(const mxArray* array, double* value) {
  if (array == nullptr || !mxIsNumeric(array) || mxIsComplex(array) || mxIsSparse(array) ||
      mxIsEmpty(array))
    return false;
  // mxGetScalar converts every numeric class to double; it is safe on a non-empty array.
  double v = mxGetScalar(array);
  if (!std::isfinite(v)) return false;
  *value = v;
  return true;
}

}  // namespace TALMIR
