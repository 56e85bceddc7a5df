// A test objective with non-linear constraints c_j(x) >= 0 given as functions, on top of
// CountingObjective: every constraint evaluation is counted, and evaluations report
// constraintFlag (0: success) as their error flag.
//
//   ConstrainedProblem problem(2, {[](const Vector& x) { return 1 - x[0]; }});
#ifndef TALMIR_TESTS_SUPPORT_CONSTRAINEDPROBLEM_H
#define TALMIR_TESTS_SUPPORT_CONSTRAINEDPROBLEM_H

#include <functional>
#include <utility>
#include <vector>

#include "support/CountingObjective.h"

namespace TALMIR {
namespace testing_support {

class ConstrainedProblem : public CountingObjective {
 public:
  using Constraint = std::function<double(const Vector&)>;

  // n variables, objective 0 unless the test sets function; no bound or linear constraint.
  ConstrainedProblem(int n, std::vector<Constraint> constraintFunctions)
      : CountingObjective(n), constraints(std::move(constraintFunctions)) {
    nNLConstraints = static_cast<int>(constraints.size());
    initTolLC();
  }

  double evalNLConstraint(int j, const Vector& x, int* errorFlag) override {
    constraintEvaluations++;
    *errorFlag = constraintFlag;
    return constraints[j](x);
  }

  std::vector<Constraint> constraints;
  int constraintFlag = 0;
  int constraintEvaluations = 0;
};

}  // namespace testing_support
}  // namespace TALMIR

#endif
