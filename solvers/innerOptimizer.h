// The main loop as the step solvers see it. The penalty step and the feasibility
// restoration minimise an auxiliary objective by complete runs of the main loop; the driver
// hands its entry point (runOptimizer) down to them, so that the one recursion of the method
// is a call through this pointer and solvers/ never depends on driver/.
#ifndef TALMIR_SOLVERS_INNEROPTIMIZER_H
#define TALMIR_SOLVERS_INNEROPTIMIZER_H

namespace TALMIR {

class ObjectiveFunction;

// Minimises objective from its xStart, rho going from rhoStart to rhoEnd, for at most
// niter - 1 passes (niter <= 0: no limit); target, when given, ends the run once the best
// value is <= *target at a feasible point and then receives the final rho. Returns 0 after a
// normal end (xBest and valueBest written) and 1 when no interpolation model could be built.
using InnerOptimizer = int (*)(double rhoStart, double rhoEnd, int niter,
                               ObjectiveFunction* objective, double* target);

}  // namespace TALMIR

#endif
