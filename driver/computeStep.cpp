#include "driver/computeStep.h"

#include "diagnostics/diagnostics.h"
#include "driver/runOptimizer.h"
#include "numeric/utilities.h"
#include "solvers/constrainedStep.h"
#include "solvers/sqpStep.h"
#include "solvers/trustRegionStep.h"

namespace TALMIR {

namespace {

int counter = 0;
Vector lastPoint;

}  // namespace

int standstillCounter() { return counter; }

const Vector& standstillPoint() { return lastPoint; }

void setStandstillMemory(int newCounter, const Vector& point) {
  counter = newCounter;
  lastPoint = point;
}

Vector computeStep(const InterPolynomial& model, int k, double delta, int* info, int maxIter,
                   double* minEig, Vector base, ObjectiveFunction* objective, double rho,
                   const RunSettings& settings) {
  const int n = static_cast<int>(model.dimension());
  Matrix H(n, n);
  Vector g(n);
  const Vector& xk = model.points[k];
  model.gradientAndHessianAt(xk, g, H);

  if (objective->isConstrained == 0) {
    // The subproblem solver works on g in place (it ends holding -g); g is ours alone.
    return trustRegionStep(model, xk, delta, info, maxIter, minEig, g, H);
  }
  // Modelled non-linear constraints: a step of sequential quadratic programming on the models.
  if (settings.stepsOnModels(*objective) && objective->constraintModels != nullptr)
    return sqpStep(H, g, delta, info, maxIter, minEig, xk + base, objective, rho, &runOptimizer);
  return constrainedStep(H, g, delta, info, maxIter, minEig, xk + base, objective, rho,
                         &runOptimizer);
}

void initLambda(ObjectiveFunction* objective) {
  if (objective->isConstrained == 0) return;
  const int n = objective->dim();
  const int m = objective->A.lineCount();
  objective->lambda.resize(2 * n + m + objective->nonLinearCount());
  objective->lambda.fillZero();
  lastPoint = Vector();
}

StandstillAnswer checkStandstill(const Vector& xk, const Vector& base, double rhoEnd,
                                 ObjectiveFunction* objective, StandstillRule rule, double rhoNow) {
  // p is a new vector, owned by nobody else: it can be kept as the standstill point as is.
  Vector p = xk + base;
  const int n = xk.size();
  const Vector& lambda = objective->lambda;

  int positiveMultipliers = 0;
  for (int i = 0; i < lambda.size(); i++) {
    if (lambda[i] > 0) positiveMultipliers++;
  }
  const int freeVariables = n - positiveMultipliers;
  const int reset = maxOf(freeVariables, static_cast<int>(0.75 * n + 1));

  if (lastPoint.size() > 0 && p.distance2(lastPoint) > rhoEnd) {
    counter = reset;
    lastPoint = p;
    return StandstillAnswer::continueRun;
  }
  const bool stops = rule == StandstillRule::stopAtZero;
  if (stops && lastPoint.size() == 0) counter = reset;
  lastPoint = p;
  // The largest multiplier is positive exactly when some multiplier is (an empty lambda
  // counts as 0).
  if (positiveMultipliers > 0) {
    counter--;
    messagePrintf(1, "standstill=%i\n", counter);
  } else {
    counter = reset;
  }
  if (stops && counter <= 0 && rhoNow <= kStandstillRhoFactor * rhoEnd) {
    messagePrintf(1,
                  "The best point has stayed within rhoend=%e for %i checks with an active "
                  "constraint: the run stops.\n",
                  rhoEnd, reset);
    return StandstillAnswer::stopRun;
  }
  return StandstillAnswer::continueRun;
}

}  // namespace TALMIR
