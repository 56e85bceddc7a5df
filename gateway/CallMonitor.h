// What one MEX call shows of its run beyond the results: the output function p.outputFcn,
// called as stop = outputFcn(x, optimValues, state) with state 'init', 'iter' and 'done', and
// the one-line summary of p.display = 'final'.
//
// optimValues holds iteration (passes of the main loop completed), funccount (calls of p.f),
// fval (the best value), constrviolation (the largest violation of a bound or constraint at
// the best point, 0 when feasible, Inf where a constraint cannot be computed: Progress and
// Summary of the core) and stepsize (the sampling distance rho); at 'done' also
// reason: 'rhoend', 'iterations', 'evaluations', 'outputfcn', 'standstill', 'target', or one
// of the early ends 'unimprovable' (the model could not be improved), 'failures' (the
// evaluations kept failing) and 'penalty' (the penalty step gave up). x is the best
// point, n by 1, in the user's coordinates.
#ifndef TALMIR_GATEWAY_CALLMONITOR_H
#define TALMIR_GATEWAY_CALLMONITOR_H

#include <vector>

#include "api/Monitor.h"
#include "api/Summary.h"
#include "gateway/MatlabProblem.h"

class CallMonitor : public TALMIR::Monitor {
 public:
  // summary: p.display 'final'.
  CallMonitor(const MatlabProblem* problem, bool summary) : problem_(problem), summary_(summary) {}

  // The output function's 'init' and 'iter' calls (Options::violationInProgress is set with an
  // output function).
  bool afterIteration(const TALMIR::Progress& progress) override;
  // The core's console text: the host's console.
  void print(const char* text) override;

  // After the run: the 'done' call of the output function and the summary line, both at the
  // answer. failures: the closing line on the evaluations that failed (printed before the
  // summary line), or nullptr.
  void finish(const TALMIR::Summary& summary, const char* failures);

 private:
  // Calls the output function; its answer "stop".
  bool callOutputFunction(const std::vector<double>& x, double value, int iteration,
                          int evaluations, double violation, double rho, const char* state,
                          const char* reason);

  const MatlabProblem* problem_;
  bool summary_;
};

#endif
