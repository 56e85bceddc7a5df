// The weighted sum of the constraint violations of a problem, minimised by nested runs of
// the optimizer to move an infeasible start point to a feasible one.
//
// With the constraint slots k of the problem in the order of its multipliers (lower bounds
// x_i - bl_i, upper bounds bu_i - x_i, linear rows A_i.x - b_i, non-linear c_j(x); each
// c_k(x) >= 0 when satisfied), the value is
//   F(x) = sum_k w_k max(0, -c_k(x)),
// which is 0 exactly at the feasible points. As a problem of its own it is unconstrained,
// starts at the given point and records no evaluation beyond its first.
#ifndef TALMIR_OBJECTIVE_FEASIBILITYFUNCTION_H
#define TALMIR_OBJECTIVE_FEASIBILITYFUNCTION_H

#include "numeric/Vector.h"
#include "objective/ObjectiveFunction.h"

namespace TALMIR {

class FeasibilityFunction : public ObjectiveFunction {
 public:
  // problem is borrowed; x0 is copied into xStart.
  FeasibilityFunction(ObjectiveFunction* problem, const Vector& x0);
  ~FeasibilityFunction() override;

  // F(x); every slot's weighted violation w_k min(0, c_k(x)) <= 0 is left in violations.
  // A failed non-linear constraint evaluation (non-zero flag, or a value that is not finite)
  // ends the evaluation: the value is 0, *errorFlag is non-zero, and the failed constraint
  // counts as violated by one unit, violations[k] = -w_k, while every other slot holds 0 (not
  // measured). The failed slot thus keeps the restoration going and has its weight raised
  // like any violated constraint, and a point whose constraints cannot be evaluated is never
  // accepted as feasible.
  double eval(const Vector& x, int* errorFlag) override;

  ObjectiveFunction* problem;
  Vector violations;  // w_k min(0, c_k(x)) of the last evaluation, one entry per slot
  Vector weights;     // w_k, one entry per slot, 1 at construction
};

}  // namespace TALMIR

#endif
