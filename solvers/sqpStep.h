// The trust-region step of a problem whose non-linear constraints are modelled: one step of
// sequential quadratic programming on the models.
#ifndef TALMIR_SOLVERS_SQPSTEP_H
#define TALMIR_SOLVERS_SQPSTEP_H

#include "numeric/Matrix.h"
#include "numeric/Vector.h"
#include "solvers/innerOptimizer.h"

namespace TALMIR {

class ObjectiveFunction;

// With m_j the models of the constraints (objective->constraintModels) and mu_j the
// multipliers of the last step (objective->lambda), the step minimises
//   G.s + s.(H - sum_j mu_j grad^2 m_j(xk)) s / 2
// over ||s|| <= delta, the box, the linear constraints and the linearised models
// m_j(xk) + grad m_j(xk).s >= 0 (constrainedStep on those rows), and is then corrected onto
// the models themselves (least-norm Newton steps on the violated ones), so that a
// constraint the models hold exactly (any quadratic) is satisfied at xk + s. The multipliers
// of the linearised rows become those of the non-linear constraints.
// With equalities h_j (the models after the inequalities) the step is a composite one: a
// normal step sn onto the linearised equalities h_j(xk) + grad h_j(xk).s = 0 (least norm,
// within 0.8 delta and the rows xk satisfies), then a tangential step in the null space of
// their gradients (constrainedStep on the inequality rows, in the radius left), so that the
// linearised equalities hold wherever the step ends; the correction then moves onto every
// equality model. Their multipliers (either sign) come from least squares on the stationarity
// of the model Lagrangian and enter its Hessian, H - sum_j mu_j grad^2 m_j, in the next step.
// Arguments as for constrainedStep.
Vector sqpStep(Matrix H, Vector G, double delta, int* info, int maxIter, double* minEig, Vector xk,
               ObjectiveFunction* objective, double rho, InnerOptimizer runInner);

}  // namespace TALMIR

#endif
