/*
 * Turns the constraints of another problem into one unconstrained objective. The constructor lays
 * out one slot per constraint, and eval stores the weighted violations there and returns their sum
 * with the sign flipped. Weights are read at each call, so changing them between runs changes the
 * value at the same point.
 */
#include "objective/FeasibilityFunction.h"

#include <cmath>
#include <cstdio>

#include "numeric/Matrix.h"
#include "numeric/utilities.h"

namespace TALMIR {

FeasibilityFunction::FeasibilityFunction(ObjectiveFunction* constrainedProblem, const Vector& x0)
    : problem(constrainedProblem) {
  std::snprintf(name, sizeof name, "FEASIBLE");
  const int slots = 2 * problem->dim() + problem->A.lineCount() + problem->nNLConstraints;
  violations = Vector(slots);
  weights = Vector(slots);
  weights.fill(1.0);
  xStart = x0.clone();
  isConstrained = 0;
  flags = 0;
  // The solvers change the weights (and multipliers) between the inner runs.
  valuesHoldAcrossRuns = false;
}

FeasibilityFunction::~FeasibilityFunction() = default;

double FeasibilityFunction::eval(const Vector& x, int* errorFlag) {
  const int n = problem->dim();
  const int m = problem->A.lineCount();
  const int nNL = problem->nNLConstraints;
  int flag = 0;
  double s = 0;

  for (int j = 0; j < nNL; j++) {
    // With n = 2, m = 1 and j = 0 this is slot 5, after two lower bounds, two upper bounds and one
    // row.
    const int k = 2 * n + m + j;
    const double c = problem->nlConstraintAt(j, x, &flag);
    if (flag != 0) {
      // Constraints before j, and the previous call, may have left values in the other slots.
      violations.fillZero();
      violations[k] = -weights[k];
      if (errorFlag != nullptr) *errorFlag = flag;
      updateCounter(0, x, flag);
      return 0;
    }
    // c = -0.5 with weight 2 stores -1 and adds 1 to s.
    violations[k] = minOf(0.0, c) * weights[k];
    s = s - violations[k];
  }

  // Bound vectors shorter than x (bounds never set) count as absent bounds, as in isFeasible.
  const Vector& lower = problem->bl;
  const Vector& upper = problem->bu;
  for (int i = 0; i < n; i++) {
    violations[i] = i < lower.size() ? minOf(0.0, x[i] - lower[i]) * weights[i] : 0.0;
    s = s - violations[i];
  }
  for (int i = 0; i < n; i++) {
    violations[n + i] = i < upper.size() ? minOf(0.0, upper[i] - x[i]) * weights[n + i] : 0.0;
    s = s - violations[n + i];
  }
  for (int i = 0; i < m; i++) {
    violations[2 * n + i] = minOf(0.0, problem->rowSlack(i, x)) * weights[2 * n + i];
    s = s - violations[2 * n + i];
  }

  if (errorFlag != nullptr) *errorFlag = 0;
  updateCounter(s, x, 0);
  return s;
}

}  // namespace TALMIR
