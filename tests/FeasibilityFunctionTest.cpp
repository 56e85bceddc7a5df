#include <cmath>
#include <vector>

#include "numeric/utilities.h"
#include "objective/FeasibilityFunction.h"
#include "support/CountingObjective.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::CountingObjective;
using testing_support::entriesOf;
using testing_support::makeMatrix;
using testing_support::makeVector;

// Differences of short decimals: exact up to a rounding or two.
constexpr double kFewRoundings = 1e-14;

// Two variables with 0 <= x_0 <= 1, x_1 >= -1 (no upper bound), the linear constraint
// x_0 + x_1 >= 0.5 and the non-linear constraint c(x) = 1 - x_0^2 - x_1^2 >= 0. Slots:
// 0, 1 lower bounds; 2, 3 upper bounds; 4 linear (its slack per unit of its gradient, the
// slack divided by sqrt(2)); 5 non-linear.
class DiscProblem : public CountingObjective {
 public:
  DiscProblem() : CountingObjective(2) {
    nNLConstraints = 1;
    setDefaultBounds();
    bl[0] = 0;
    bu[0] = 1;
    bl[1] = -1;
    A = makeMatrix({{1, 1}});
    b = makeVector({0.5});
    initTolLC();
  }
  double evalNLConstraint(int, const Vector& x, int* errorFlag) override {
    *errorFlag = constraintFlag;
    return constraintFails ? std::nan("") : 1 - x[0] * x[0] - x[1] * x[1];
  }
  int constraintFlag = 0;
  bool constraintFails = false;
};

TEST(FeasibilityFunctionTest, ConstructionCopiesStartAndHasOneUnitWeightPerSlot) {
  DiscProblem problem;
  Vector x0 = makeVector({3, 4});
  FeasibilityFunction feasibility(&problem, x0);
  EXPECT_EQ(entriesOf(feasibility.xStart), (std::vector<double>{3, 4}));
  EXPECT_FALSE(feasibility.xStart.sharesStorageWith(x0));
  EXPECT_EQ(feasibility.isConstrained, 0);
  EXPECT_EQ(feasibility.flags, 0);
  EXPECT_EQ(entriesOf(feasibility.weights), (std::vector<double>(6, 1.0)));
  EXPECT_EQ(feasibility.violations.size(), 6);
}

// F(x) = sum_k w_k max(0, -c_k(x)), and every slot's w_k min(0, c_k(x)) is left behind. The
// constraint function is never called outside the bounds: outside the box, the disc is
// measured at the nearest point of the box. (The linear constraint is not honoured here, so
// that the table shows the box's projection alone; ObjectiveFunctionTest measures at the
// nearest point of the whole region.)
TEST(FeasibilityFunctionTest, ValueIsWeightedSumOfViolationsSlotBySlot) {
  const double kSqrt2 = std::sqrt(2.0);
  struct Case {
    const char* what;
    double x0, x1;
    double weights[6];
    double expectedViolations[6];
  } cases[] = {
      {"strictly inside everything", 0.5, 0.25, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}},
      {"x_1 below its bound by 2, outside the half-plane and the disc",
       0.5,
       -3,
       {1, 1, 1, 1, 1, 1},
       {0, -2, 0, 0, -3 / kSqrt2, -0.25}},  // disc at (0.5, -1)
      {"x_0 below its bound by 2, outside the disc",
       -2,
       2.6,
       {1, 1, 1, 1, 1, 1},
       {-2, 0, 0, 0, 0, -5.76}},  // disc at (0, 2.6)
      {"weights multiply the violations",
       1.5,
       -1.5,
       {1, 10, 100, 1, 3, 0.5},
       {0, -5, -50, 0, -1.5 / kSqrt2, -0.5}},  // disc at (1, -1)
  };
  for (const Case& c : cases) {
    DiscProblem problem;
    problem.honourLinear = false;
    FeasibilityFunction feasibility(&problem, makeVector({0, 0}));
    feasibility.weights.copyFrom(Vector(6, c.weights));
    int flag = -1;
    const double value = feasibility.eval(makeVector({c.x0, c.x1}), &flag);
    EXPECT_EQ(flag, 0) << c.what;
    double expected = 0;
    for (int k = 0; k < 6; k++) {
      EXPECT_NEAR(feasibility.violations[k], c.expectedViolations[k], kFewRoundings)
          << c.what << ", slot " << k;
      expected -= c.expectedViolations[k];
    }
    EXPECT_NEAR(value, expected, kFewRoundings) << c.what;
  }
}

TEST(FeasibilityFunctionTest, PointInsideHasValueZeroAndOneBoundViolatedByTwoHasValueTwo) {
  CountingObjective problem(2);
  problem.setDefaultBounds();
  problem.bl[0] = 1;
  problem.bu[1] = 0;
  problem.initTolLC();
  FeasibilityFunction feasibility(&problem, makeVector({0, 0}));
  int flag = 0;
  EXPECT_EQ(feasibility.eval(makeVector({1.5, -1}), &flag), 0);
  EXPECT_EQ(feasibility.eval(makeVector({-1, -1}), &flag), 2);
  EXPECT_EQ(feasibility.eval(makeVector({1.5, 2}), &flag), 2);
}

// A constraint that cannot be evaluated: value 0 with the flag set, and the failed slot
// counts as violated by one unit of its weight, every other slot reading 0.
TEST(FeasibilityFunctionTest, FailedNonLinearConstraintIsViolatedSlotAndFlag) {
  struct Case {
    const char* what;
    int flag;
    bool nan;
  } cases[] = {{"flag", 3, false}, {"NaN", 0, true}};
  for (const Case& c : cases) {
    DiscProblem problem;
    problem.constraintFlag = c.flag;
    problem.constraintFails = c.nan;
    FeasibilityFunction feasibility(&problem, makeVector({0, 0}));
    feasibility.weights[5] = 10;
    int flag = 0;
    EXPECT_EQ(feasibility.eval(makeVector({-2, -2}), &flag), 0) << c.what;
    EXPECT_NE(flag, 0) << c.what;
    EXPECT_EQ(entriesOf(feasibility.violations), (std::vector<double>{0, 0, 0, 0, 0, -10}))
        << c.what;
  }
}

}  // namespace
}  // namespace TALMIR
