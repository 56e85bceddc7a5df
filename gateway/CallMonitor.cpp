#include "gateway/CallMonitor.h"

#include <cstdio>
#include <cstring>

#include "diagnostics/diagnostics.h"
#include "gateway/host.h"

using TALMIR::ExitReason;
using TALMIR::HostArray;

namespace {

// The reasons the output function's 'done' call receives; callers (the Octave front) rely on
// these exact strings: the core's names, but for the stop by the output function and the
// end above rhoend at the resolution of the best point, which this host reports as rhoend.
const char* reasonOf(const TALMIR::Summary& summary) {
  switch (summary.reason) {
    case ExitReason::monitorStop:
      return "outputfcn";
    case ExitReason::stalled:
      return "rhoend";
    default:
      return TALMIR::reasonName(summary.reason);
  }
}

struct ReasonText {
  const char* reason;
  const char* summary;
};

constexpr ReasonText kSummaries[] = {
    {"rhoend", "rho reached rhoend"},
    {"iterations", "iteration limit reached"},
    {"evaluations", "evaluation limit reached"},
    {"outputfcn", "stopped by the output function"},
    {"standstill", "the best point stopped moving"},
    {"target", "target value reached"},
    {"fixed", "the constraints leave one point: one evaluation, no search"},
    {"unimprovable", "stopped early: the model could not be improved"},
    {"failures", "stopped early: the evaluations kept failing"},
    {"penalty", "stopped early: the penalty step found no feasible step"},
    {"notstationary",
     "rho reached rhoend, but the model's gradient there is not small, or the model is too far "
     "from f there to tell"},
    {"face", "not converged: the objective fails beyond a face the steps could not follow"},
};

const char* summaryOf(const char* reason) {
  for (const ReasonText& r : kSummaries)
    if (std::strcmp(r.reason, reason) == 0) return r.summary;
  return reason;
}

// The ends before rho reached rhoend that the core explains in a failure message.
bool isEarlyEnd(const char* reason) {
  return std::strcmp(reason, "unimprovable") == 0 || std::strcmp(reason, "failures") == 0 ||
         std::strcmp(reason, "penalty") == 0 || std::strcmp(reason, "notstationary") == 0 ||
         std::strcmp(reason, "face") == 0;
}

mxArray* scalar(double value) {
  mxArray* array = TALMIR::createDoubleMatrix(1, 1);
  *mxGetPr(array) = value;
  return array;
}

}  // namespace

bool CallMonitor::callOutputFunction(const std::vector<double>& x, double value, int iteration,
                                     int evaluations, double violation, double rho,
                                     const char* state, const char* reason) {
  static const char* kFields[] = {"iteration",       "funccount", "fval",
                                  "constrviolation", "stepsize",  "reason"};
  const int fieldCount = reason != nullptr ? 6 : 5;
  const int n = static_cast<int>(x.size());
  HostArray point(TALMIR::createDoubleMatrix(n, 1));
  for (int i = 0; i < n; i++) mxGetPr(point.get())[i] = x[i];
  HostArray values(mxCreateStructMatrix(1, 1, fieldCount, kFields));
  mxSetField(values.get(), 0, "iteration", scalar(iteration));
  mxSetField(values.get(), 0, "funccount", scalar(evaluations));
  mxSetField(values.get(), 0, "fval", scalar(value));
  mxSetField(values.get(), 0, "constrviolation", scalar(violation));
  mxSetField(values.get(), 0, "stepsize", scalar(rho));
  if (reason != nullptr) mxSetField(values.get(), 0, "reason", mxCreateString(reason));
  HostArray stateText(mxCreateString(state));

  mxArray* inputs[4];
  int count = 0;
  if (problem_->outputFunctionHandle != nullptr)
    inputs[count++] = const_cast<mxArray*>(problem_->outputFunctionHandle);
  inputs[count++] = point.get();
  inputs[count++] = values.get();
  inputs[count++] = stateText.get();
  const char* callee =
      problem_->outputFunctionHandle != nullptr ? "feval" : problem_->outputFunctionName;
  // Not trapped: an error of the output function is the user's error and reaches the user
  // as it is, after the objects of the call have been released on the way out.
  mxArray* output = nullptr;
  TALMIR::stopIfInterrupted();
  mexCallMATLAB(1, &output, count, inputs, callee);
  HostArray answer(output);
  TALMIR::stopIfInterrupted();
  if (output == nullptr || mxIsEmpty(output) || !(mxIsNumeric(output) || mxIsLogical(output)))
    return false;
  return mxGetScalar(output) != 0;
}

bool CallMonitor::afterIteration(const TALMIR::Progress& progress) {
  if (!problem_->hasOutputFunction()) return false;
  return callOutputFunction(progress.x, progress.f, progress.iteration, progress.evaluations,
                            progress.constraintViolation, progress.rho,
                            progress.iteration == 0 ? "init" : "iter", nullptr);
}

void CallMonitor::print(const char* text) { TALMIR::hostPrint(text); }

void CallMonitor::finish(const TALMIR::Summary& summary, const char* failures) {
  const char* reason = reasonOf(summary);
  if (problem_->hasOutputFunction())
    callOutputFunction(summary.x, summary.f, summary.iterations, summary.evaluations,
                       summary.maxViolation, summary.rho, "done", reason);
  // The summary display silences the core's console: the message of an early end is shown
  // here, before the summary line.
  if (summary_ && isEarlyEnd(reason)) TALMIR::hostPrint(TALMIR::lastFailureMessage());
  if (failures != nullptr) TALMIR::hostPrint(failures);
  if (!summary_) return;
  char text[256];
  std::snprintf(text, sizeof text,
                "TALMIR: f=%.10g after %i evaluations and %i iterations, rho=%g: %s.\n", summary.f,
                summary.evaluations, summary.iterations, summary.rho, summaryOf(reason));
  TALMIR::hostPrint(text);
}
