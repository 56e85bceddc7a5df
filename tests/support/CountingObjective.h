// A test objective: a settable function of x, a count of its evaluations with the points
// evaluated, and evaluations that fail at chosen points (listed, or picked by a predicate).
//
//   CountingObjective objective(2, [](const Vector& x) { return x[0] * x[0] + x[1]; });
//   objective.failAt(point);                        // this point fails (within matchTolerance)
//   objective.failWhen = [](const Vector& x) { return x[0] > 1; };
//   ... objective.evaluations, objective.evaluatedPoints[i], objective.data ...
//
// A failed evaluation returns failureValue with error flag failureFlag. Every evaluation,
// failed or not, goes through updateCounter as for any concrete objective.
#ifndef TALMIR_TESTS_SUPPORT_COUNTINGOBJECTIVE_H
#define TALMIR_TESTS_SUPPORT_COUNTINGOBJECTIVE_H

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "numeric/Vector.h"
#include "objective/ObjectiveFunction.h"

namespace TALMIR {
namespace testing_support {

class CountingObjective : public ObjectiveFunction {
 public:
  using Function = std::function<double(const Vector&)>;
  using Predicate = std::function<bool(const Vector&)>;

  // An objective of n variables with value function (0 everywhere when none is given). The
  // start point is the origin unless the test sets xStart.
  explicit CountingObjective(int n, Function valueFunction = nullptr)
      : function(std::move(valueFunction)) {
    std::snprintf(name, sizeof name, "COUNTING");
    xStart = Vector(n);
  }

  double eval(const Vector& x, int* errorFlag) override {
    evaluations++;
    evaluatedPoints.push_back(x.clone());
    const bool fails = isFailingPoint(x);
    const double f = fails ? failureValue : (function ? function(x) : 0.0);
    const int flag = fails ? failureFlag : 0;
    if (errorFlag != nullptr) *errorFlag = flag;
    updateCounter(f, x, flag);
    return f;
  }

  // Evaluations at points within matchTolerance (largest coordinate difference) of x fail.
  void failAt(const Vector& x) { failingPoints.push_back(x.clone()); }

  bool isFailingPoint(const Vector& x) const {
    if (failWhen && failWhen(x)) return true;
    for (const Vector& p : failingPoints) {
      if (p.size() == x.size() && p.distanceInf(x) <= matchTolerance) return true;
    }
    return false;
  }

  // The value of a successful evaluation.
  Function function;
  // Evaluations that fail: the listed points and those the predicate picks.
  std::vector<Vector> failingPoints;
  Predicate failWhen;
  // Sites are computed as x0 +- rho e_i and the like: a few ulps of slack.
  double matchTolerance = 1e-12;
  double failureValue = 1e30;
  int failureFlag = 1;
  // Number of calls of eval and the points evaluated, in order.
  int evaluations = 0;
  std::vector<Vector> evaluatedPoints;
};

}  // namespace testing_support
}  // namespace TALMIR

#endif
