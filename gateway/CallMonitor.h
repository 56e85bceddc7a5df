// What one MEX call shows of its run beyond the results: the output function p.outputFcn,
// called as stop = outputFcn(x, optimValues, state) with state 'init', 'iter' and 'done', and
// the one-line summary of p.display = 'final'.
//
// optimValues holds iteration (passes of the main loop completed), funccount (calls of p.f),
// fval (the best value), constrviolation (the largest violation of a bound or constraint at
// the best point, 0 when feasible) and stepsize (the sampling distance rho); at 'done' also
// reason: 'rhoend', 'iterations', 'evaluations', 'outputfcn', 'standstill', 'target', or one
// of the early ends 'unimprovable' (the model could not be improved), 'failures' (the
// evaluations kept failing) and 'penalty' (the penalty step gave up). x is the best
// point, n by 1, in the user's coordinates.
#ifndef TALMIR_GATEWAY_CALLMONITOR_H
#define TALMIR_GATEWAY_CALLMONITOR_H

#include "driver/runMonitor.h"
#include "gateway/MatlabObjectiveFunction.h"
#include "numeric/Vector.h"

class CallMonitor : public TALMIR::RunMonitor {
 public:
  // scale: the factors s of the rescaling wrapper the run sees (x = s y), or nullptr.
  CallMonitor(MatlabObjectiveFunction* objective, const TALMIR::Vector* scale, bool summary)
      : objective_(objective), scale_(scale), summary_(summary) {}

  bool afterIteration(const TALMIR::RunProgress& progress) override;
  void afterRun(const TALMIR::RunProgress& progress, TALMIR::RunEnd end) override;

  // The run was cut short by the evaluation budget: the last reported state stands.
  void budgetSpent() { reason_ = "evaluations"; }
  // After the results are written back into the objective: the 'done' call of the output
  // function and the summary line, both at xBest and valueBest. failures: the closing line on
  // the evaluations that failed (printed before the summary line), or nullptr.
  void finish(const char* failures);

 private:
  // Calls the output function; its answer "stop".
  bool callOutputFunction(const TALMIR::Vector& x, double value, const char* state,
                          const char* reason);
  double violationAt(const TALMIR::Vector& x);

  MatlabObjectiveFunction* objective_;
  const TALMIR::Vector* scale_;
  bool summary_;
  int iteration_ = 0;
  double rho_ = 0;
  const char* reason_ = "rhoend";
};

#endif
