#include "objective/PenaltyFunction.h"

#include <cmath>
#include <cstdio>

#include "numeric/utilities.h"

namespace TALMIR {

// Half-width of the box of the reduced problem, in units of delta: a little room beyond the
// trust region, which the penalty itself enforces.
constexpr double kBoxFactor = 1.1;

PenaltyFunction::PenaltyFunction(Vector weights, ObjectiveFunction* constrainedProblem,
                                 double delta, Vector lagrangeMultipliers, Matrix Z, Vector base,
                                 Matrix H, Vector G)
    : penaltyWeights(weights),
      multipliers(lagrangeMultipliers),
      xBase(base),
      gradient(G),
      constraintValues(lagrangeMultipliers.size()),
      work(G.size()),
      problem(constrainedProblem),
      basis(Z),
      hessian(H),
      radius(delta) {
  std::snprintf(name, sizeof name, "PENALTY");
  const int nr = G.size();
  xStart = Vector(nr);
  isConstrained = 1;
  nNLConstraints = 0;
  flags = 0;
  // The solvers change the weights (and multipliers) between the inner runs.
  valuesHoldAcrossRuns = false;
  bl = Vector(nr);
  bu = Vector(nr);
  bl.fill(-kBoxFactor * delta);
  bu.fill(kBoxFactor * delta);
  // The box bounds the search only; the problem's own bounds hold for the constraint calls
  // (measureNLConstraint), whatever y.
  hardBounds = false;
}

PenaltyFunction::~PenaltyFunction() = default;

double PenaltyFunction::eval(const Vector& y, int* errorFlag) {
  int flag = 0;
  if (errorFlag != nullptr) *errorFlag = 0;

  // G.y + y.(H y)
  hessian.apply(work, y);
  double v = gradient.dot(y) + y.dot(work);

  const int nNL = problem->nNLConstraints;
  Vector x;
  if (nNL > 0) x = basis.lineCount() == 0 ? xBase + y : xBase + basis.apply(y);
  for (int j = 0; j <= nNL; j++) {
    double c;
    if (j < nNL) {
      c = problem->measureNLConstraint(j, x, &flag);
      if (flag != 0) {
        if (errorFlag != nullptr) *errorFlag = flag;
        return 0;
      }
    } else {
      c = radius * radius - y.sumOfSquares();
    }
    constraintValues[j] = c;
    const double multiplier = multipliers[j];
    const double r = penaltyWeights[j];
    if (multiplier / r > c)
      v = v - multiplier * c + 0.5 * r * c * c;
    else
      v = v - 0.5 * multiplier * multiplier / r;
  }
  return v;
}

void PenaltyFunction::evalGrad(const Vector& y, Vector result) {
  result.resize(y.size());
  result.fillZero();
}

}  // namespace TALMIR
