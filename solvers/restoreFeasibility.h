// Moves an infeasible starting point to a feasible one before the optimization proper.
#ifndef TALMIR_SOLVERS_RESTOREFEASIBILITY_H
#define TALMIR_SOLVERS_RESTOREFEASIBILITY_H

#include "numeric/Vector.h"
#include "solvers/innerOptimizer.h"

namespace TALMIR {

class ObjectiveFunction;

// The most inner runs one restoration makes before it gives up (fatal exit 255).
constexpr int kRestorationCycles = 30;

// Returns a copy of x0 when it is feasible for the objective; otherwise a feasible point
// (and *rho may shrink), or a fatal exit when none can be found. runInner is the main loop.
Vector restoreFeasibility(const Vector& x0, ObjectiveFunction* objective, double* rho,
                          InnerOptimizer runInner);

}  // namespace TALMIR

#endif
