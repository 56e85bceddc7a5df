#include "solvers/constrainedStep.h"

#include "diagnostics/diagnostics.h"

namespace TALMIR {

// Placeholder until the active-set solver is in place: a constrained problem ends the run.
Vector constrainedStep(Matrix, Vector, double, int*, int, double*, Vector, ObjectiveFunction*,
                       double, InnerOptimizer) {
  fatalError(ExitCode::unrecoverable, KeyWait::noWait,
             "Bounds and constraints are not supported yet: this build of TALMIR can only "
             "minimise unconstrained problems.\n");
}

}  // namespace TALMIR
