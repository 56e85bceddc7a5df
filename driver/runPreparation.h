// What every host does around runOptimizer on its objective: the first set of points for
// the kind of problem and the evaluation budget before the run, and the answer taken from
// the record after a run that the budget cut short.
#ifndef TALMIR_DRIVER_RUNPREPARATION_H
#define TALMIR_DRIVER_RUNPREPARATION_H

#include "objective/ObjectiveFunction.h"

namespace TALMIR {

// The set measured best for the kind of problem the objective holds (its bounds, rows,
// non-linear inequalities and equalities, and whether the first phase's growth stops at 2n+1
// points for its n) on the path of the run (exactConstraints, RunSettings):
// defaultInitialPoints of its ConstraintKinds.
InitialPoints defaultInitialPointsOf(const ObjectiveFunction& objective,
                                     bool exactConstraints = false);

// Whether the full design, where the caller did not choose the set, ends its runs as the
// first phase does: defaultFullDesignEndsWhenDone of the objective's ConstraintKinds.
bool defaultFullDesignEndsWhenDoneOf(const ObjectiveFunction& objective,
                                     bool exactConstraints = false);

// Points of the first set of n variables (x0 is evaluated before it, and not counted).
long long initialPointCount(InitialPoints design, int n);
// "full", "n+1", "2n+1".
const char* initialPointsName(InitialPoints design);

// The first set against the most calls of f a run may make.
struct DesignForBudget {
  InitialPoints design;  // the set to start from
  // The full design, chosen for the kind of problem (not by the user), gave way to the first
  // phase: the budget would leave fewer steps than it has points (2n+1 points, or n+1 when
  // the budget is smaller still).
  bool gaveWay = false;
  // The set has as many points as the budget or more: the budget is spent before the first
  // step.
  bool spendsBudget = false;
};
// designGiven: the caller chose `design`, which then stays as it is; budget < 0: no limit,
// and the design stays too.
DesignForBudget designForBudget(InitialPoints design, bool designGiven, int n, int budget);

// After the evaluation budget cut a run short: the objective's answer (xBest, valueBest) is
// the best successful evaluation of its record at a feasible point, or, when none is
// feasible, the successful one that violates the constraints least (xStart and NaN when no
// evaluation succeeded). The multipliers are not computed: lambda holds zeros (one per
// bound, row and non-linear constraint; none without constraints).
void takeBestRecorded(ObjectiveFunction* objective);

// After a run that ended by itself, on a problem with no constraint but bounds (every point
// evaluated lies in them): a successful evaluation of the record whose value is below the
// answer's becomes the answer, so that the best point found is the one handed back. (A point
// the interpolation set refuses never becomes x_k: the chained Rosenbrock function of 80
// variables ended at f = 3.987160717 with 3.987100121 evaluated.) The multipliers stay
// those of the run's answer. Returns whether the answer changed.
bool takeBetterRecorded(ObjectiveFunction* objective);

}  // namespace TALMIR

#endif
