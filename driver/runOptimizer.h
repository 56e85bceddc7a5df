// The trust-region method on quadratic interpolation models.
#ifndef TALMIR_DRIVER_RUNOPTIMIZER_H
#define TALMIR_DRIVER_RUNOPTIMIZER_H

#include "driver/runMonitor.h"
#include "driver/runSettings.h"
#include "objective/ObjectiveFunction.h"

namespace TALMIR {

// Minimises the objective from its xStart, reducing the sampling distance rho from rhoStart
// to rhoEnd, for at most niter - 1 passes (niter <= 0: no limit). target, when given, stops
// the run once the best value is <= *target at a feasible point and then receives rho.
// Returns 0 after a normal end (xBest, valueBest written, finalize called) and 1 when no
// interpolation model could be built.
int runOptimizer(double rhoStart, double rhoEnd, int niter, ObjectiveFunction* objective,
                 double* target = nullptr);
// The same run watched by monitor (when not null): told after every pass and at the normal
// end, and able to end the run at its best point.
int runOptimizer(double rhoStart, double rhoEnd, int niter, ObjectiveFunction* objective,
                 double* target, RunMonitor* monitor);
// The same run with its settings (the ones above: RunSettings' defaults).
int runOptimizer(double rhoStart, double rhoEnd, int niter, ObjectiveFunction* objective,
                 double* target, RunMonitor* monitor, const RunSettings& settings);

// Settles the starting point of a run: the last recorded evaluation of exactly xStart is
// taken as it is; otherwise xStart, moved to a feasible point by the feasibility
// restoration first when it violates a constraint (which may shrink *rho), is evaluated and
// recorded. Either way line 0 of the objective's data holds the start afterwards.
void settleStartPoint(ObjectiveFunction* objective, double* rho);

}  // namespace TALMIR

#endif
