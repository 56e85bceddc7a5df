// The trust-region step of a problem with bounds, linear and non-linear constraints: the model
// q(s) = G.s + s.Hs/2 minimised over ||s|| <= delta while xk + s stays within the objective's
// constraints (active-set method on the null space of the active constraints).
#ifndef TALMIR_SOLVERS_CONSTRAINEDSTEP_H
#define TALMIR_SOLVERS_CONSTRAINEDSTEP_H

#include "numeric/Matrix.h"
#include "numeric/Vector.h"
#include "solvers/innerOptimizer.h"
#include "solvers/penaltyStep.h"

namespace TALMIR {

class ObjectiveFunction;

// H and G are the model Hessian and gradient at xk (xk in the objective's coordinates); info
// and minEig are passed on to the unconstrained solver (both optional); rho is the sampling
// distance of the main loop; runInner is the main loop, for the penalty step's inner runs.
// Returns the step s (size n); the multipliers of the constraints are written into
// objective->lambda, whose non-zero entries mark the active set on entry.
Vector constrainedStep(Matrix H, Vector G, double delta, int* info, int maxIter, double* minEig,
                       Vector xk, ObjectiveFunction* objective, double rho,
                       InnerOptimizer runInner);

// The step taken on the null space of the active box and linear constraints while non-linear
// constraints are active: penaltyStep, or a function of the same signature.
using NonLinearStep = decltype(&penaltyStep);

// The same step with the non-linear step given; constrainedStep above passes &penaltyStep.
// Tests hand in a recording stand-in to watch what the non-linear branch passes and reads back.
Vector constrainedStep(Matrix H, Vector G, double delta, int* info, int maxIter, double* minEig,
                       Vector xk, ObjectiveFunction* objective, double rho, InnerOptimizer runInner,
                       NonLinearStep nonLinearStep);

}  // namespace TALMIR

#endif
