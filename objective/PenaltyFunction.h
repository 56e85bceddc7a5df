// The augmented-Lagrangian penalty of a quadratic model in a reduced space, minimised by a
// nested run of the optimizer when non-linear constraints are active.
//
// With y a point of the reduced space (size nr), x = xBase + Z y the point of the full space
// (x = xBase + y when Z is empty), and the constraints
//   c_j(y) = problem.c_j(xBase + Z y) >= 0   for j < nNL,
//   c_nNL(y) = delta^2 - |y|^2 >= 0          (the trust region),
// the value is
//   P(y) = G.y + y.(H y) + sum_{j <= nNL} psi(c_j(y), lambda_j, r_j),
//   psi(c, lambda, r) = -lambda c + r c^2 / 2   when lambda / r > c,
//                       -lambda^2 / (2 r)       otherwise
// (the method of multipliers' penalty term of an inequality constraint; the quadratic term
// is deliberately not halved). As a problem of its own it has the box -1.1 delta <= y_i <=
// 1.1 delta, starts at y = 0 and records no evaluation beyond its first.
#ifndef TALMIR_OBJECTIVE_PENALTYFUNCTION_H
#define TALMIR_OBJECTIVE_PENALTYFUNCTION_H

#include "numeric/Matrix.h"
#include "numeric/Vector.h"
#include "objective/ObjectiveFunctionWithG.h"

namespace TALMIR {

class PenaltyFunction : public ObjectiveFunctionWithG {
 public:
  // The vectors and matrices are shared with the caller, not copied: changes the caller makes
  // to the weights and multipliers are seen by later evaluations. Both hold nNL + 1 entries,
  // nNL being problem->nNLConstraints; entry nNL belongs to the trust-region constraint.
  PenaltyFunction(Vector penaltyWeights, ObjectiveFunction* problem, double delta,
                  Vector multipliers, Matrix Z, Vector xBase, Matrix H, Vector G);
  ~PenaltyFunction() override;

  // P(y). Counts nothing. When a constraint evaluation fails (non-zero flag, or a value that
  // is not finite) the value is 0 and *errorFlag is non-zero; constraintValues then holds the
  // values up to the failed constraint only.
  double eval(const Vector& y, int* errorFlag) override;
  // Fills result with zeros (no gradient is used by the derivative-free optimizer).
  void evalGrad(const Vector& y, Vector result) override;

  Vector penaltyWeights;    // r_j, j <= nNL
  Vector multipliers;       // lambda_j, j <= nNL
  Vector xBase;             // full-space point that y = 0 stands for
  Vector gradient;          // G, size nr
  Vector constraintValues;  // c_j(y) of the last evaluation, j <= nNL
  Vector work;              // H y, size nr
  ObjectiveFunction* problem;
  Matrix basis;    // Z, n by nr; no lines: the identity
  Matrix hessian;  // H, nr by nr
  double radius;   // delta
};

}  // namespace TALMIR

#endif
