// Models of the non-linear constraints, as the step solvers see them.
//
// The user's constraint functions are as expensive as the objective: the step of a problem
// with non-linear constraints (solvers/sqpStep.cpp) works on quadratic models of them built
// on the interpolation set of f (model/InterPolynomial.h), their values, gradients and
// Hessians, not on the user's functions. Decisions on evaluated points use the true values
// (ObjectiveFunction).
#ifndef TALMIR_OBJECTIVE_NLCONSTRAINTMODELS_H
#define TALMIR_OBJECTIVE_NLCONSTRAINTMODELS_H

#include "numeric/Matrix.h"
#include "numeric/Vector.h"

namespace TALMIR {

class NLConstraintModels {
 public:
  virtual ~NLConstraintModels() = default;
  // The model of constraint j (from 0) at x, in the objective's coordinates.
  virtual double constraintModelAt(int j, const Vector& x) const = 0;
  // The gradient g (size n) and Hessian H (n by n) of the model of constraint j at x (the
  // objective's coordinates).
  virtual void constraintModelDerivatives(int j, const Vector& x, Vector g, Matrix H) const = 0;
};

}  // namespace TALMIR

#endif
