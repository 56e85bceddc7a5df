#include "solvers/restoreFeasibility.h"

#include "diagnostics/diagnostics.h"
#include "objective/ObjectiveFunction.h"

namespace TALMIR {

// The feasible case only: a start point that satisfies every bound and constraint is used
// as it is. Moving an infeasible start point needs the feasibility objective and nested
// runs of the optimizer; until those exist such a start ends the run with a clear message.
Vector restoreFeasibility(const Vector& x0, ObjectiveFunction* objective, double* rho,
                          InnerOptimizer) {
  (void)rho;  // the sampling radius changes only when a point had to be moved
  if (objective->isFeasible(x0)) return x0.clone();
  fatalError(ExitCode::unrecoverable, KeyWait::noWait,
             "The starting point is infeasible and feasibility restoration is not available: "
             "start from a point that satisfies every bound and constraint.\n");
}

}  // namespace TALMIR
