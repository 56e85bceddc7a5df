// Lagrange multipliers at the solution of a run whose non-linear constraints are modelled.
//
// With every constraint written as c_k(x) >= 0 (x_i - bl_i, bu_i - x_i, A_i x - b_i, c_j(x)),
// the multipliers at a solution x satisfy grad f(x) = sum_k lambda_k grad c_k(x), lambda_k >= 0,
// lambda_k = 0 where c_k is inactive. They are estimated from the models: grad q at x for
// grad f, the gradients of the constraint models for the non-linear constraints, by
// non-negative least squares (Lawson and Hanson) over the constraints that are active at x.
// An equality h_j(x) = 0 is always active and its multiplier mu_j, of either sign, satisfies
// the same sum (grad f = ... + mu_j grad h_j).
#ifndef TALMIR_SOLVERS_MULTIPLIERESTIMATE_H
#define TALMIR_SOLVERS_MULTIPLIERESTIMATE_H

#include <vector>

#include "numeric/Matrix.h"
#include "numeric/Vector.h"
#include "numeric/leastSquares.h"
#include "objective/ObjectiveFunction.h"

namespace TALMIR {

// Writes objective->lambda (lower bounds, upper bounds, linear, non-linear inequalities and
// equalities) at the solution x
// (objective's coordinates): the non-negative least-squares multipliers of grad q = g over
// the constraints active at x, 0 elsewhere, -1e-20 for an active constraint whose multiplier
// is 0. nlGradients[j] is the gradient of the model of c_j at x. A constraint counts as
// active when the solvers held it active or when its true value (the record's, for the
// non-linear ones) lies within its feasibility tolerance plus kActiveRadii rho |grad c_k|
// of 0: the solution of a run that ended at rho lies within a few rho of the minimiser.
void estimateMultipliers(ObjectiveFunction* objective, const Vector& x, const Vector& g,
                         const std::vector<Vector>& nlGradients, double rho);

// The gradient and Hessian of a model (of f or of a non-linear constraint) at the solution.
struct ModelAtSolution {
  Vector gradient;
  Matrix hessian;
};

// The gradients at the solution x (objective's coordinates) that the multipliers are fitted
// with: models[0] of f, models[1 + j] of constraint j. The models of a set that is not poised
// around x (a point held twice, points left far out, as the first phase's sets can be) can be
// wrong in their gradients although they interpolate their own points: the record then judges
// them. A quadratic through x is fitted by least squares to the nearest successful evaluations
// of the record whose f and constraint values are all known (1.5 to 2 times n + n(n+1)/2
// distinct points, at most kLargestRefitDimension variables); a model whose differences from
// x miss those values, beyond rounding and per cube of the distance, by more than ten times
// what the fit misses gives way to the fit's gradient. No user function is called (the values
// come from the record), and the models stay wherever the record cannot tell (too few points,
// points that do not fix a quadratic).
std::vector<Vector> gradientsJudgedOnTheRecord(ObjectiveFunction* objective, const Vector& x,
                                               const std::vector<ModelAtSolution>& models);

}  // namespace TALMIR

#endif
