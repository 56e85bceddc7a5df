#include <cmath>
#include <vector>

#include "numeric/utilities.h"
#include "objective/PenaltyFunction.h"
#include "support/ConstrainedProblem.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::ConstrainedProblem;
using testing_support::entriesOf;
using testing_support::makeMatrix;
using testing_support::makeVector;

// Sums of a few products of short decimals: exact up to a few roundings.
constexpr double kFewRoundings = 1e-14;

// psi(c, lambda, r) of the method of multipliers, in the first and the second form.
double firstForm(double c, double lambda, double r) { return -lambda * c + 0.5 * r * c * c; }
double secondForm(double lambda, double r) { return -0.5 * lambda * lambda / r; }

TEST(PenaltyFunctionTest, ConstructionGivesBoxOfReducedSpaceAndSharesTheVectors) {
  ConstrainedProblem problem(3, {[](const Vector&) { return 1.0; }});
  Vector r = makeVector({1, 1});
  Vector lambda = makeVector({0, 0});
  const double delta = 0.5;
  PenaltyFunction penalty(r, &problem, delta, lambda, Matrix::none, makeVector({0, 0, 0}),
                          makeMatrix({{1, 0}, {0, 1}}), makeVector({0, 0}));
  EXPECT_EQ(entriesOf(penalty.xStart), (std::vector<double>{0, 0}));
  EXPECT_EQ(penalty.isConstrained, 1);
  EXPECT_EQ(penalty.nNLConstraints, 0);
  EXPECT_EQ(penalty.flags, 0);
  EXPECT_EQ(entriesOf(penalty.bl), (std::vector<double>{-1.1 * delta, -1.1 * delta}));
  EXPECT_EQ(entriesOf(penalty.bu), (std::vector<double>{1.1 * delta, 1.1 * delta}));
  EXPECT_TRUE(penalty.penaltyWeights.sharesStorageWith(r));
  EXPECT_TRUE(penalty.multipliers.sharesStorageWith(lambda));
  EXPECT_EQ(penalty.constraintValues.size(), 2);
}

// P(y) = G.y + y.(H y) + sum_j psi(c_j, lambda_j, r_j) with the non-linear constraints
// measured at xBase + Z y and the trust region c = delta^2 - |y|^2, checked term by term.
TEST(PenaltyFunctionTest, ValueIsUnhalvedQuadraticPlusOneTermPerConstraint) {
  // c_0(x) = x_0 + x_1 + x_2 - 1, c_1(x) = 2 - x_0^2.
  ConstrainedProblem problem(3, {[](const Vector& x) { return x[0] + x[1] + x[2] - 1; },
                                 [](const Vector& x) { return 2 - x[0] * x[0]; }});
  const Vector xBase = makeVector({0.5, -0.5, 1});
  const Matrix Z = makeMatrix({{1, 0}, {0, 1}, {1, 1}});  // 3 by 2
  const Matrix H = makeMatrix({{2, 0.5}, {0.5, 1}});
  const Vector G = makeVector({1, -2});
  const double delta = 0.5;
  const Vector y = makeVector({0.2, -0.1});
  // x = xBase + Z y = (0.7, -0.6, 1.1).
  const double c0 = 0.7 - 0.6 + 1.1 - 1;                                  // 0.2
  const double c1 = 2 - 0.49;                                             // 1.51
  const double cTR = 0.25 - 0.05;                                         // 0.2
  const double quadratic = (0.2 - -0.1 * 2) + (0.2 * 0.35 + -0.1 * 0.0);  // G.y + y.Hy

  struct Case {
    const char* what;
    double lambda[3];
    double r[3];
    double expectedPenalty;
  } cases[] = {
      {"zero multipliers: second form, value 0", {0, 0, 0}, {1, 1, 1}, 0},
      {"lambda / r above c everywhere: first form",
       {1, 20, 3},
       {1, 10, 2},
       firstForm(c0, 1, 1) + firstForm(c1, 20, 10) + firstForm(cTR, 3, 2)},
      {"mixed forms",
       {0.1, 20, 0.1},
       {1, 10, 10},
       secondForm(0.1, 1) + firstForm(c1, 20, 10) + secondForm(0.1, 10)},
  };
  for (const Case& c : cases) {
    Vector lambda(3, c.lambda);
    Vector r(3, c.r);
    PenaltyFunction penalty(r, &problem, delta, lambda, Z, xBase, H, G);
    int flag = -1;
    const double value = penalty.eval(y, &flag);
    EXPECT_EQ(flag, 0) << c.what;
    EXPECT_NEAR(value, quadratic + c.expectedPenalty, kFewRoundings) << c.what;
    EXPECT_NEAR(penalty.constraintValues[0], c0, kFewRoundings) << c.what;
    EXPECT_NEAR(penalty.constraintValues[1], c1, kFewRoundings) << c.what;
    EXPECT_NEAR(penalty.constraintValues[2], cTR, kFewRoundings) << c.what;
  }
  // Evaluations of the penalty count nothing, on the penalty or on the problem.
  EXPECT_EQ(problem.nfe, 0);
  EXPECT_EQ(problem.evaluations, 0);
}

TEST(PenaltyFunctionTest, EmptyBasisMeasuresConstraintsAtXBasePlusY) {
  Vector seen;
  ConstrainedProblem problem(2, {[&seen](const Vector& x) {
                               seen = x.clone();
                               return 1.0;
                             }});
  PenaltyFunction penalty(makeVector({1, 1}), &problem, 1, makeVector({0, 0}), Matrix::none,
                          makeVector({3, 4}), makeMatrix({{0, 0}, {0, 0}}), makeVector({0, 0}));
  int flag = 0;
  penalty.eval(makeVector({0.25, -0.5}), &flag);
  EXPECT_EQ(entriesOf(seen), (std::vector<double>{3.25, 3.5}));
}

// Without non-linear constraints only the trust-region term is added, c = delta^2 - |y|^2,
// and the problem's constraint function is never called.
TEST(PenaltyFunctionTest, WithoutNonLinearConstraintsOnlyTheTrustRegionTermIsAdded) {
  ConstrainedProblem problem(2, {});
  const double delta = 1;
  Vector lambda = makeVector({4});
  Vector r = makeVector({2});
  PenaltyFunction penalty(r, &problem, delta, lambda, Matrix::none, makeVector({0, 0}),
                          makeMatrix({{1, 0}, {0, 1}}), makeVector({1, 1}));
  struct Case {
    double y0, y1;
  } cases[] = {{0, 0}, {0.6, 0.8}, {1.5, 0}, {-0.1, 0.2}};
  for (const Case& c : cases) {
    const Vector y = makeVector({c.y0, c.y1});
    const double cTR = delta * delta - (c.y0 * c.y0 + c.y1 * c.y1);
    const double term = 4.0 / 2 > cTR ? firstForm(cTR, 4, 2) : secondForm(4, 2);
    int flag = 0;
    EXPECT_NEAR(penalty.eval(y, &flag), c.y0 + c.y1 + c.y0 * c.y0 + c.y1 * c.y1 + term,
                kFewRoundings)
        << c.y0 << ", " << c.y1;
    EXPECT_NEAR(penalty.constraintValues[0], cTR, kFewRoundings);
  }
  EXPECT_EQ(problem.constraintEvaluations, 0);
}

// At lambda / r == c both forms agree in exact arithmetic; these values (c = 0.3^2,
// r = 7, lambda = c r, so that lambda / r == c holds in floating point) round differently,
// which shows the second form is the one used.
TEST(PenaltyFunctionTest, MultiplierOverWeightEqualToConstraintUsesSecondForm) {
  ConstrainedProblem problem(1, {});
  const double delta = 0.3;
  const double c = delta * delta;
  const double r = 7;
  const double lambda = c * r;
  ASSERT_EQ(lambda / r, c);
  ASSERT_NE(firstForm(c, lambda, r), secondForm(lambda, r)) << "the case must discriminate";
  PenaltyFunction penalty(makeVector({r}), &problem, delta, makeVector({lambda}), Matrix::none,
                          makeVector({0}), makeMatrix({{1}}), makeVector({1}));
  int flag = 0;
  EXPECT_EQ(penalty.eval(makeVector({0}), &flag), 0.0 - 0.5 * lambda * lambda / r);
}

// A constraint that cannot be evaluated makes the value 0 with the failure flag set.
TEST(PenaltyFunctionTest, FailedOrNonFiniteConstraintGivesZeroWithFlag) {
  struct Case {
    const char* what;
    double value;
    int flag;
  } cases[] = {
      {"flag", 1.0, 5},
      {"NaN", std::nan(""), 0},
      {"infinite", -HUGE_VAL, 0},
  };
  for (const Case& c : cases) {
    ConstrainedProblem problem(1, {[&c](const Vector&) { return c.value; }});
    problem.constraintFlag = c.flag;
    PenaltyFunction penalty(makeVector({1, 1}), &problem, 1, makeVector({1, 1}), Matrix::none,
                            makeVector({0}), makeMatrix({{1}}), makeVector({1}));
    int flag = 0;
    EXPECT_EQ(penalty.eval(makeVector({0.5}), &flag), 0) << c.what;
    EXPECT_NE(flag, 0) << c.what;
  }
}

}  // namespace
}  // namespace TALMIR
