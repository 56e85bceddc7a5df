/*
 * Chooses the set of points a run starts from and, once the run is over, takes its answer from the
 * evaluations on record. Both default choices read the objective through the same constraint
 * summary, so they judge the same kind of problem; the chosen design can then be weighed against
 * the evaluation budget. The functions for after the run scan the objective's data, where a line
 * holds the n coordinates, then the value at column n and the error flag at column n + 1. One
 * replaces the answer outright, the other only when a strictly lower value was recorded.
 */
#include "driver/runPreparation.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "model/modelSize.h"
#include "numeric/Matrix.h"
#include "numeric/Vector.h"
#include "numeric/utilities.h"

namespace TALMIR {

namespace {

// The full design is the default only where the budget leaves at least as many evaluations
// as the design has points, after it, for the steps.
constexpr long long kStepsPerDesignPoint = 2;

ConstraintKinds constraintKindsOf(const ObjectiveFunction& o, bool exactConstraints) {
  ConstraintKinds kinds;
  // A side at -INF or INF counts as no bound, so one finite side of one variable is enough to set
  // the flag.
  for (int i = 0; i < o.bl.size(); i++) kinds.bounds = kinds.bounds || o.bl[i] > -INF;
  for (int i = 0; i < o.bu.size(); i++) kinds.bounds = kinds.bounds || o.bu[i] < INF;
  kinds.linearRows = o.b.size() > 0;
  kinds.nonLinear = o.nNLConstraints > 0;
  kinds.equalities = o.nNLEqualities > 0;
  kinds.exactConstraints = exactConstraints;
  const int n = o.xStart.size();
  kinds.cappedGrowth =
      growingSetCapacity(n) < static_cast<int>(quadraticTermCount(static_cast<std::uint64_t>(n)));
  return kinds;
}

}  // namespace

InitialPoints defaultInitialPointsOf(const ObjectiveFunction& o, bool exactConstraints) {
  return defaultInitialPoints(constraintKindsOf(o, exactConstraints));
}

bool defaultFullDesignEndsWhenDoneOf(const ObjectiveFunction& o, bool exactConstraints) {
  return defaultFullDesignEndsWhenDone(constraintKindsOf(o, exactConstraints));
}

long long initialPointCount(InitialPoints design, int n) {
  switch (design) {
    case InitialPoints::full:
      return static_cast<long long>(quadraticTermCount(static_cast<std::uint64_t>(n)));
    case InitialPoints::simplex:
      // The long long operand widens the sum, so n near the int limit does not overflow.
      return n + 1LL;
    case InitialPoints::twoSided:
      return 2LL * n + 1;
  }
  return 2LL * n + 1;
}

const char* initialPointsName(InitialPoints design) {
  switch (design) {
    case InitialPoints::full:
      return "full";
    case InitialPoints::simplex:
      return "n+1";
    case InitialPoints::twoSided:
      return "2n+1";
  }
  return "2n+1";
}

DesignForBudget designForBudget(InitialPoints design, bool designGiven, int n, int budget) {
  DesignForBudget chosen{design};
  // A budget of 0 is a real limit and goes on: full gives way to simplex, and spendsBudget becomes
  // true.
  if (budget < 0 || n <= 0) return chosen;
  if (!designGiven && design == InitialPoints::full &&
      budget < kStepsPerDesignPoint * initialPointCount(InitialPoints::full, n)) {
    // With n = 10 the two-sided set has 21 points, so a budget of 43 picks it and 42 falls to
    // simplex.
    chosen.design = budget > kStepsPerDesignPoint * (2LL * n + 1) ? InitialPoints::twoSided
                                                                  : InitialPoints::simplex;
    chosen.gaveWay = true;
  }
  // x0 is evaluated before the design: a design of as many points as the budget leaves no
  // evaluation for a step.
  chosen.spendsBudget = initialPointCount(chosen.design, n) >= budget;
  return chosen;
}

void takeBestRecorded(ObjectiveFunction* objective) {
  const Matrix& data = objective->data;
  const int n = objective->dim();
  int best = -1;
  bool bestFeasible = false;
  double bestViolation = 0;
  for (int i = 0; i < data.lineCount(); i++) {
    if (data[i][n + 1] != 0) continue;
    // Skips the feasibility test for a line that cannot win; on equal values the earlier line
    // stays.
    if (best >= 0 && bestFeasible && data[i][n] >= data[best][n]) continue;
    const Vector x(n, data[i]);
    double violation = 0;
    const bool feasible = objective->isFeasible(x, &violation);
    // Feasibility outranks value: f = 9 violated by 0.2 replaces f = 1 violated by 0.5, a feasible
    // f = 20 replaces both, and an infeasible f = 0 is then refused.
    const bool better =
        best < 0 || (feasible && (!bestFeasible || data[i][n] < data[best][n])) ||
        (!feasible && !bestFeasible &&
         (violation < bestViolation || (violation == bestViolation && data[i][n] < data[best][n])));
    if (!better) continue;
    best = i;
    bestFeasible = feasible;
    bestViolation = violation;
  }
  if (best < 0) {
    objective->xBest = objective->xStart.clone();
    objective->valueBest = std::numeric_limits<double>::quiet_NaN();
  } else {
    objective->xBest = Vector(n, data[best]).clone();
    objective->valueBest = data[best][n];
  }
  // Each variable takes two places, even where its bounds are infinite: n = 3 with 2 rows and 1
  // non-linear constraint gives 9.
  const int m = objective->isConstrained != 0
                    ? 2 * n + objective->A.lineCount() + objective->nonLinearCount()
                    : 0;
  objective->lambda = Vector(m);
  objective->lambda.fill(0);
}

bool takeBetterRecorded(ObjectiveFunction* objective) {
  // The scan below compares values only, so with rows or non-linear constraints it could pick an
  // infeasible point.
  if (objective->A.lineCount() > 0 || objective->nonLinearCount() > 0) return false;
  if (!std::isfinite(objective->valueBest)) return false;
  const Matrix& data = objective->data;
  const int n = objective->dim();
  if (data.lineCount() == 0 || data.columnCount() != n + 2) return false;
  int best = -1;
  double bestValue = objective->valueBest;
  for (int i = 0; i < data.lineCount(); i++) {
    // The negated comparison also rejects a NaN value, and a tie leaves the answer unchanged.
    if (data[i][n + 1] != 0 || !(data[i][n] < bestValue)) continue;
    best = i;
    bestValue = data[i][n];
  }
  if (best < 0) return false;
  objective->xBest = Vector(n, data[best]).clone();
  objective->valueBest = bestValue;
  return true;
}

}  // namespace TALMIR
