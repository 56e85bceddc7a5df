#include "gateway/CallMonitor.h"

#include <cstdio>
#include <cstring>

#include "diagnostics/diagnostics.h"
#include "gateway/host.h"
#include "numeric/utilities.h"

using TALMIR::HostArray;
using TALMIR::Vector;

namespace {

// The reasons the output function's 'done' call receives; callers (the Octave front) rely on
// these exact strings.
const char* reasonOf(TALMIR::RunEnd end) {
  switch (end) {
    case TALMIR::RunEnd::rhoEnd:
      return "rhoend";
    case TALMIR::RunEnd::iterationLimit:
      return "iterations";
    case TALMIR::RunEnd::monitorStop:
      return "outputfcn";
    case TALMIR::RunEnd::standstill:
      return "standstill";
    case TALMIR::RunEnd::target:
      return "target";
    case TALMIR::RunEnd::fixed:
      return "fixed";
    case TALMIR::RunEnd::unimprovable:
      return "unimprovable";
    case TALMIR::RunEnd::failures:
      return "failures";
    case TALMIR::RunEnd::penalty:
      return "penalty";
    case TALMIR::RunEnd::notStationary:
      return "notstationary";
    case TALMIR::RunEnd::unfollowedFace:
      return "face";
  }
  return "rhoend";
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

double CallMonitor::violationAt(const Vector& x) {
  // max(0, bl - x, x - bu, b - A x, -c_j(x), |h_j(x)|) over the constraints of the problem.
  MatlabObjectiveFunction& o = *objective_;
  double v = 0;
  if (o.isConstrained == 0) return v;
  for (int i = 0; i < x.size(); i++) {
    if (i < o.bl.size()) v = TALMIR::maxOf(v, o.bl[i] - x[i]);
    if (i < o.bu.size()) v = TALMIR::maxOf(v, x[i] - o.bu[i]);
  }
  for (int i = 0; i < o.A.lineCount(); i++) v = TALMIR::maxOf(v, o.b[i] - o.A.lineDot(i, x));
  for (int j = 0; j < o.nNLConstraints; j++) {
    int flag = 0;
    // From the constraint record, measured (once) at the nearest point of the box, like
    // every constraint call of the run (x, converted back from the rescaled variables, may
    // pass a bound by rounding).
    double c = o.nlConstraintAt(j, x, &flag);
    if (flag == 0) v = TALMIR::maxOf(v, -c);
  }
  for (int j = o.nNLConstraints; j < o.nonLinearCount(); j++) {
    int flag = 0;
    const double h = o.nlConstraintAt(j, x, &flag);
    if (flag == 0) v = TALMIR::maxOf(v, TALMIR::absValue(h));
  }
  return v;
}

bool CallMonitor::callOutputFunction(const Vector& x, double value, const char* state,
                                     const char* reason) {
  static const char* kFields[] = {"iteration",       "funccount", "fval",
                                  "constrviolation", "stepsize",  "reason"};
  const int fieldCount = reason != nullptr ? 6 : 5;
  const int n = x.size();
  HostArray point(TALMIR::createDoubleMatrix(n, 1));
  for (int i = 0; i < n; i++) mxGetPr(point.get())[i] = x[i];
  HostArray values(mxCreateStructMatrix(1, 1, fieldCount, kFields));
  mxSetField(values.get(), 0, "iteration", scalar(iteration_));
  mxSetField(values.get(), 0, "funccount", scalar(objective_->objectiveCalls));
  mxSetField(values.get(), 0, "fval", scalar(value));
  mxSetField(values.get(), 0, "constrviolation", scalar(violationAt(x)));
  mxSetField(values.get(), 0, "stepsize", scalar(rho_));
  if (reason != nullptr) mxSetField(values.get(), 0, "reason", mxCreateString(reason));
  HostArray stateText(mxCreateString(state));

  mxArray* inputs[4];
  int count = 0;
  if (objective_->outputFunctionHandle != nullptr)
    inputs[count++] = const_cast<mxArray*>(objective_->outputFunctionHandle);
  inputs[count++] = point.get();
  inputs[count++] = values.get();
  inputs[count++] = stateText.get();
  const char* callee =
      objective_->outputFunctionHandle != nullptr ? "feval" : objective_->outputFunctionName;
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

bool CallMonitor::afterIteration(const TALMIR::RunProgress& progress) {
  iteration_ = progress.iteration;
  rho_ = progress.rho;
  if (!objective_->hasOutputFunction()) return false;
  Vector x = progress.bestPoint.clone();
  if (scale_ != nullptr)
    for (int i = 0; i < x.size(); i++) x[i] *= (*scale_)[i];
  return callOutputFunction(x, progress.bestValue, iteration_ == 0 ? "init" : "iter", nullptr);
}

void CallMonitor::afterRun(const TALMIR::RunProgress& progress, TALMIR::RunEnd end) {
  iteration_ = progress.iteration;
  rho_ = progress.rho;
  reason_ = reasonOf(end);
}

void CallMonitor::finish(const char* failures) {
  if (objective_->hasOutputFunction())
    callOutputFunction(objective_->xBest, objective_->valueBest, "done", reason_);
  // The summary display silences the core's console: the message of an early end is shown
  // here, before the summary line.
  if (summary_ && isEarlyEnd(reason_)) TALMIR::hostPrint(TALMIR::lastFailureMessage());
  if (failures != nullptr) TALMIR::hostPrint(failures);
  if (!summary_) return;
  char text[256];
  std::snprintf(
      text, sizeof text, "TALMIR: f=%.10g after %i evaluations and %i iterations, rho=%g: %s.\n",
      objective_->valueBest, objective_->objectiveCalls, iteration_, rho_, summaryOf(reason_));
  TALMIR::hostPrint(text);
}
