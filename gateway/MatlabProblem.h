// The problem of one MATLAB or Octave call: the structure p read into the core's Problem and
// Options, with f and the non-linear constraints computed by the user's functions through
// the host (the callables of Problem).
//
// The user's functions, named in p.f and p.c by a character row or given as function
// handles, are called as
//     [output,error] = f(px)  or  f(px,opt)
//     [output,error] = c(isGradNeeded,J,px)  or  c(isGradNeeded,J,px,opt)   (J from 1)
// and the equalities h_J(x) = 0 of p.ceq in the same way (J from 1 to p.nNLEqualities);
// where the error output is optional: it is asked for only from a function that declares
// two outputs or varargout, never from an anonymous function. An evaluation fails (error
// flag 1) when the function raises an error or returns anything but a real, finite numeric
// scalar; a non-zero error output, truncated toward zero, is the flag otherwise.
#ifndef TALMIR_GATEWAY_MATLABPROBLEM_H
#define TALMIR_GATEWAY_MATLABPROBLEM_H

#include "api/Options.h"
#include "api/Problem.h"
#include "diagnostics/diagnostics.h"
#include "gateway/host.h"

// Thrown by the calls of the user's functions, with p.programmingErrors 'stop' (the default),
// when one of them raises an error whose identifier marks a programming error (an undefined
// function or variable, a call with too many inputs or outputs, an index out of bounds, a bad
// subscript, operands of sizes that do not agree): no evaluation could ever succeed through
// such code, so the run ends at once. The gateway catches it and, once every object of the
// call is released, raises an error in the caller with the user's identifier and message.
// Not derived from std::exception, like the fatal exit.
class UserProgrammingError {
 public:
  UserProgrammingError(const char* identifier, const char* label, const char* message);
  char identifier[128];
  // "TALMIR ERROR: <label> raised an error: <the user's message>"
  char message[600];
};

// Whether an error identifier marks a programming error (Octave's, and MATLAB's own names of
// the same errors).
bool isProgrammingErrorIdentifier(const char* identifier);

class MatlabProblem {
 public:
  // Reads the problem from p. Each problem found prints one "TALMIR ERROR: ..." message and
  // leaves the call invalid (valid() false).
  explicit MatlabProblem(const mxArray* p);
  MatlabProblem(const MatlabProblem&) = delete;
  MatlabProblem& operator=(const MatlabProblem&) = delete;
  ~MatlabProblem();

  bool valid() const { return valid_; }

  // The problem, its callables calling the user's functions below (they hold this object:
  // it outlives the run).
  TALMIR::Problem problem;
  // The settings p holds: the scaling (p.scalingFactor), the budget (p.maxFunEvals; no limit
  // without it), the first set (p.initialPoints), p.exactConstraints, p.honourLinear and the
  // record of an earlier run (p.initialTrace). The gateway adds those of its arguments.
  TALMIR::Options options;

  // f(x) through p.f, one call (Problem::objective).
  double evaluate(const double* x, int* errorFlag);
  // With p.vectorized: one call of p.f with the n-by-k matrix of the points (one per column),
  // which returns k values and optionally k error flags (Problem::objectiveBatch). A call that
  // raises an error or does not return k values (and k flags, when it returns flags) tells
  // nothing about its points: false, and each of them is then evaluated alone, so that only
  // the points on which p.f fails are flagged (and counted then against p.maxFunEvals).
  bool evaluateVectorized(const double* points, int k, double* values, int* errorFlags);
  // Inequality j (from 0) through p.c, or equality j through p.ceq, one call.
  double evaluateConstraint(int j, bool equality, const double* x, int* errorFlag);

  // The optional fifth argument of the call, borrowed from the caller and handed unchanged
  // to the user's functions.
  void setOpt(const mxArray* value) { opt = value; }

  // The user's functions: p.f, p.c and p.ceq given as names (copied into host memory, owned)
  // or as function handles (borrowed from p); exactly one of name and handle is set for p.f,
  // and neither for p.c (p.ceq) when there are no non-linear inequalities (equalities).
  char* objectiveName = nullptr;
  char* constraintName = nullptr;
  char* equalityName = nullptr;
  const mxArray* objectiveHandle = nullptr;
  const mxArray* constraintHandle = nullptr;
  const mxArray* equalityHandle = nullptr;
  // p.outputFcn: name or handle, as for p.f; neither when absent.
  char* outputFunctionName = nullptr;
  const mxArray* outputFunctionHandle = nullptr;
  bool hasOutputFunction() const {
    return outputFunctionName != nullptr || outputFunctionHandle != nullptr;
  }
  // p.vectorized: p.f takes an n-by-k matrix of points and returns 1-by-k values.
  bool vectorized = false;

  // Number of outputs to ask each function for (1 or 2), from its declaration. A function of
  // varargout is asked for 2 until a call settles it (outputsSettled false until then): a
  // call that gives its 2 outputs settles 2; one that fails for giving fewer (it sets only
  // varargout{1}, or hands nargout on to a function of one output) is made again, once, with
  // 1, which is then asked for the rest of the run.
  int objectiveOutputs = 1;
  int constraintOutputs = 1;
  int equalityOutputs = 1;
  bool objectiveOutputsSettled = true;
  bool constraintOutputsSettled = true;
  bool equalityOutputsSettled = true;

  // p.programmingErrors: 'stop' (true, the default) ends the run at a programming error of the
  // user's functions (UserProgrammingError); 'fail' makes it a failed evaluation, as any
  // other error.
  bool stopOnProgrammingErrors = true;

  // p.constraintsAtOnce: p.c (p.ceq) is called once per point with J the column of every
  // constraint number and returns one value per J (and optionally one error flag for all, or
  // one per J), instead of once per constraint.
  bool constraintsAtOnce = false;

  // When the last call of the user's p.f failed, or one of the constraint calls at the last
  // point measured (p.c, p.ceq): one line that names the function and quotes the user's own
  // error message, or says what the function returned instead of a real finite scalar; ""
  // after a point whose calls succeeded.
  const char* lastFailure() const { return lastFailure_; }
  // The last failure of any call of the user's functions in this MEX call ("" when none).
  const char* lastRunFailure() const { return lastRunFailure_; }
  // Lines of p.initialTrace with a non-zero error flag: the record's failed evaluations that
  // this call did not make.
  int initialTraceFailures = 0;

  // Host arrays created once and overwritten before every call of the user's functions;
  // the point px is created afresh for every call (newPointArray).
  mxArray* indexArray = nullptr;     // 1 by 1: the constraint number J, from 1
  mxArray* gradFlagArray = nullptr;  // 1 by 1: isGradNeeded, always 0
  const mxArray* opt = nullptr;

 private:
  bool readProblem(const mxArray* p);
  // Field `fieldName` of p, a count of non-linear constraints (0 when absent), within the limit
  // left by the `counted` ones before it; false after its message otherwise.
  bool readConstraintCount(const mxArray* p, const char* fieldName, int n, int counted, int* count);
  // The function of field `fieldName` of p, required; false after its message otherwise.
  bool readConstraintFunction(const mxArray* p, const char* fieldName, char** functionName,
                              const mxArray** handle, int* outputsAsked, bool* outputsSettled);
  bool readUserFunction(const mxArray* value, const char* field, char** functionName,
                        const mxArray** handle, int* outputsAsked, bool* outputsSettled);
  // Calls the function (through its call handle) with the inputs followed by opt when set;
  // the value of the call, or NaN when it returned none, and its error flag. label names the
  // function in lastFailure ("the objective function p.f", ...); startsAPoint: the first
  // call at a point (p.f, or the first constraint measured there) forgets the last failure.
  double callUserFunction(const mxArray* handle, int* outputsAsked, bool* outputsSettled,
                          int nInputs, mxArray* inputs[], int* errorFlag, const char* label,
                          bool startsAPoint);
  // The call of callUserFunction and of the vectorized p.f, with the inputs followed by opt:
  // asks for *outputsAsked outputs, settles the count of a function of varargout (see
  // objectiveOutputs), and throws UserProgrammingError for a programming error when
  // stopOnProgrammingErrors. The outputs are the caller's.
  TALMIR::CallOutcome callWithOutputs(const mxArray* handle, int* outputsAsked,
                                      bool* outputsSettled, int nInputs, mxArray* inputs[],
                                      mxArray* outputs[2], TALMIR::RaisedError* error,
                                      const char* label);
  // One call of p.c or p.ceq at x for its count constraints (p.constraintsAtOnce): values and
  // flags of each (all flagged 1, with the failure noted, when the call gives no count values).
  void callAllAtOnce(const mxArray* handle, int* outputsAsked, bool* outputsSettled,
                     const double* x, int count, double* values, int* errorFlags, const char* label,
                     bool startsAPoint);
  // Notes a failure text as lastFailure and lastRunFailure.
  void noteFailure(const char* format, ...) TALMIR_PRINTF_FORMAT(2, 3);
  char lastFailure_[600] = "";
  char lastRunFailure_[600] = "";
  // The handles each single call of p.f, p.c and p.ceq goes through (callReportingError):
  // the user's handle, or a handle made from the name (owned: callNameHandles_); the error
  // handlers of calls of one and two outputs (owned).
  static constexpr int kCalledFunctions = 3;
  const mxArray* objectiveCallHandle_ = nullptr;
  const mxArray* constraintCallHandle_ = nullptr;
  const mxArray* equalityCallHandle_ = nullptr;
  mxArray* callNameHandles_[kCalledFunctions] = {nullptr, nullptr, nullptr};
  mxArray* errorHandlers_[2] = {nullptr, nullptr};
  // Makes the handles above once the user's functions are read; false after its message.
  bool prepareCalls();
  // The first set against the budget p.maxFunEvals (read before), as the run will choose it:
  // the full design, when it is the default, gives way to the first phase where the budget
  // would leave fewer steps than it has points, and a design the budget cannot pay for with
  // a step after it is said in a message, before the first evaluation.
  bool chooseDesignForBudget();
  // A new n by 1 host array holding x, owned by the caller.
  mxArray* newPointArray(const double* x);
  // p.initialTrace: the lines of an earlier trace of this problem become Options::initialTrace.
  // False, after its message, for a trace that cannot be one of this problem.
  bool readInitialTrace(const mxArray* trace, int n);

  bool valid_ = false;
  int n_ = 0;  // variables
};

#endif
