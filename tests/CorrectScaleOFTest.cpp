#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "driver/runOptimizer.h"
#include "numeric/utilities.h"
#include "objective/CorrectScaleOF.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::clearConsole;
using testing_support::consoleText;
using testing_support::entriesOf;
using testing_support::keyWaits;
using testing_support::lineOf;
using testing_support::makeVector;

// The objective in the user's coordinates: f(x) = sum_i (i + 1) x_i, one non-linear
// constraint c_0(x) = x_0 - x_1; it keeps the last point it saw and what finalize received.
class UserObjective : public ObjectiveFunction {
 public:
  explicit UserObjective(std::initializer_list<double> start) {
    xStart = makeVector(start);
    setDefaultBounds();
  }

  double eval(const Vector& x, int* errorFlag) override {
    lastEvaluated = x.clone();
    double f = 0;
    for (int i = 0; i < x.size(); i++) f += (i + 1) * x[i];
    *errorFlag = failureFlag;
    updateCounter(f, x, failureFlag);
    return f;
  }
  double evalNLConstraint(int, const Vector& x, int* errorFlag) override {
    lastConstrained = x.clone();
    *errorFlag = 0;
    return x[0] - x[1];
  }
  void finalize(Vector gradient, Matrix hessian) override {
    finalGradient = gradient.clone();
    finalHessian = Matrix(hessian.lineCount(), hessian.columnCount());
    finalHessian.copyFrom(hessian);
    finalized++;
  }
  void setStatus(int phase) override {
    ObjectiveFunction::setStatus(phase);
    phases.push_back(phase);
  }

  int failureFlag = 0;
  Vector lastEvaluated, lastConstrained, finalGradient;
  Matrix finalHessian;
  int finalized = 0;
  std::vector<int> phases;
};

class CorrectScaleOFTest : public ::testing::Test {
 protected:
  void SetUp() override { clearConsole(); }
};

TEST_F(CorrectScaleOFTest, StartAtOriginWithoutBoundsIsTransparent) {
  UserObjective user({0, 0, 0});
  user.initTolLC();
  CorrectScaleOF scaled(&user);
  EXPECT_EQ(entriesOf(scaled.rescaling), std::vector<double>(3, 1.0));
  EXPECT_STREQ(scaled.name, "SCALING");
  EXPECT_EQ(scaled.isConstrained, 0);
  EXPECT_EQ(entriesOf(scaled.xStart), std::vector<double>(3, 0.0));
  int flag = -1;
  Vector y = makeVector({1, 2, 3});
  EXPECT_EQ(scaled.eval(y, &flag), 14);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(entriesOf(user.lastEvaluated), entriesOf(y));
}

TEST_F(CorrectScaleOFTest, AutomaticFactorIsBoxWidthOrStartMagnitudePlusOne) {
  struct Case {
    double lower, upper, start;
    double expectedFactor;
  } cases[] = {
      {2, 10, 5, 8},     // two finite bounds: the width,
      {2, 10, -100, 8},  // whatever the start value
      {2, INF, -3, 4},   // only a lower bound: |x| + 1
      {-INF, 0, -0.5, 1.5},
      {-INF, INF, 7, 8},
      {3, 3, 3, 4},  // fixed variable: width 0 would divide by zero, |x| + 1 instead
      {-2, -2, -2, 3},
      {5, 1, 2, 3},           // crossed bounds: a negative width would turn the box around
      {-1e308, 1e308, 0, 1},  // the width overflows
  };
  const int n = sizeof cases / sizeof cases[0];
  UserObjective user({});
  user.xStart = Vector(n);
  user.setDefaultBounds();
  for (int i = 0; i < n; i++) {
    user.bl[i] = cases[i].lower;
    user.bu[i] = cases[i].upper;
    user.xStart[i] = cases[i].start;
  }
  user.initTolLC();
  CorrectScaleOF scaled(&user);
  for (int i = 0; i < n; i++) {
    SCOPED_TRACE("variable " + std::to_string(i));
    EXPECT_EQ(scaled.rescaling[i], cases[i].expectedFactor);
    EXPECT_EQ(scaled.xStart[i], cases[i].start / cases[i].expectedFactor);
    // Absent bounds stay absent (exactly -INF or INF), present ones are divided.
    const double lower = cases[i].lower, upper = cases[i].upper;
    EXPECT_EQ(scaled.bl[i], lower <= -INF ? -INF : lower / cases[i].expectedFactor);
    EXPECT_EQ(scaled.bu[i], upper >= INF ? INF : upper / cases[i].expectedFactor);
    EXPECT_TRUE(std::isfinite(scaled.xStart[i]));
  }
}

TEST_F(CorrectScaleOFTest, FixedVariableStaysFixedAndFeasibleAfterScaling) {
  UserObjective user({3, 0});
  user.bl[0] = 3;
  user.bu[0] = 3;
  user.initTolLC();
  CorrectScaleOF scaled(&user);
  EXPECT_TRUE(scaled.isFeasible(scaled.xStart));
  EXPECT_FALSE(scaled.isFeasible(makeVector({1, 0})));
  int flag = 0;
  scaled.eval(scaled.xStart, &flag);
  EXPECT_EQ(entriesOf(user.lastEvaluated), (std::vector<double>{3, 0}));
}

// Absent bounds are -INF and INF (the gateway also maps the caller's -Inf and Inf there).
// Divided by given factors below 1 they would overflow to infinities: they stay exactly
// -INF and INF, and a finite bound whose quotient passes INF becomes absent.
TEST_F(CorrectScaleOFTest, AbsentBoundsStayAbsentUnderFactorsBelowOne) {
  UserObjective user({0.5, 0});
  user.bl[0] = 0;
  user.bu[1] = 1e308;
  user.initTolLC();
  ASSERT_EQ(user.isConstrained, 1);
  CorrectScaleOF scaled(&user, makeVector({1e-3, 1e-3}));
  EXPECT_EQ(entriesOf(scaled.bl), (std::vector<double>{0, -INF}));
  EXPECT_EQ(entriesOf(scaled.bu), (std::vector<double>{INF, INF}));
  EXPECT_TRUE(scaled.isFeasible(scaled.xStart));
  EXPECT_FALSE(scaled.isFeasible(makeVector({-1, 0})));
}

TEST_F(CorrectScaleOFTest, UnconstrainedObjectiveIgnoresBoundsForFactors) {
  // Bounds that the wrapped objective does not count (isConstrained 0) play no part.
  UserObjective user({4});
  user.bl[0] = 2;
  user.bu[0] = 10;
  user.isConstrained = 0;
  CorrectScaleOF scaled(&user);
  EXPECT_EQ(scaled.rescaling[0], 5);
  EXPECT_EQ(scaled.isConstrained, 0);
}

TEST_F(CorrectScaleOFTest, GivenFactorsOfWrongLengthAreFatalExit254WithoutWait) {
  UserObjective user({1, 2});
  Vector factors = makeVector({1, 2, 3});
  EXPECT_FATAL_EXIT((void)CorrectScaleOF(&user, factors), ExitCode::sizeMismatch);
  const std::string expectedStart =
      "Error in rescaling vector: dimension do not agree.\n"
      "ERROR: Unexpected exit of TALMIR (exit code=254).\n";
  EXPECT_EQ(consoleText().substr(0, expectedStart.size()), expectedStart);
  EXPECT_EQ(keyWaits(), 0);
}

TEST_F(CorrectScaleOFTest, GivenFactorThatIsNotPositiveAndFiniteIsFatalExit254) {
  // Every conversion divides by the factor, and a negative one would turn the box around.
  const double badFactors[] = {0.0, -2.0, INF * 10, std::numeric_limits<double>::quiet_NaN()};
  for (double bad : badFactors) {
    UserObjective user({1, 2});
    Vector factors = makeVector({1, bad});
    EXPECT_FATAL_EXIT((void)CorrectScaleOF(&user, factors), ExitCode::sizeMismatch);
    EXPECT_EQ(consoleText().rfind("Error in rescaling vector: factor 2 is ", 0), 0u) << bad;
    EXPECT_EQ(keyWaits(), 0);
  }
}

// User problem with bounds, two linear constraints and a record of two evaluations,
// wrapped with the factors (2, 4).
class ScaledProblemTest : public CorrectScaleOFTest {
 protected:
  ScaledProblemTest() : user({2, 8}), factors(makeVector({2, 4})) {
    user.bl[0] = -6;
    user.bu[1] = 12;
    user.A = Matrix(2, 2);
    user.A[0][0] = 1;
    user.A[0][1] = 3;
    user.A[1][0] = -1;
    user.A[1][1] = 0.5;
    user.b = makeVector({0, -100});
    user.nNLConstraints = 1;
    user.flags = 3;
    user.tolRelLC = 1e-7;
    user.tolRelNLC = 1e-5;
    user.initTolLC();
    user.saveValue(makeVector({2, 8}), 18, 0);
    user.saveValue(makeVector({-4, 4}), 4, 5);
  }

  UserObjective user;
  Vector factors;
};

TEST_F(ScaledProblemTest, ConstructionConvertsPointsBoundsAndLinearConstraints) {
  CorrectScaleOF scaled(&user, factors);
  EXPECT_TRUE(scaled.rescaling.sharesStorageWith(factors));
  EXPECT_EQ(entriesOf(scaled.xStart), (std::vector<double>{1, 2}));
  ASSERT_EQ(scaled.data.lineCount(), 2);
  EXPECT_EQ(lineOf(scaled.data, 0), (std::vector<double>{1, 2, 18, 0}));
  EXPECT_EQ(lineOf(scaled.data, 1), (std::vector<double>{-2, 1, 4, 5}));
  EXPECT_EQ(scaled.bl[0], -3);
  EXPECT_EQ(scaled.bl[1], -INF);  // absent stays absent
  EXPECT_EQ(scaled.bu[1], 3);
  // A x = (A diag(s)) y.
  EXPECT_EQ(lineOf(scaled.A, 0), (std::vector<double>{2, 12}));
  EXPECT_EQ(lineOf(scaled.A, 1), (std::vector<double>{-2, 2}));
  EXPECT_TRUE(scaled.b.sharesStorageWith(user.b));
  EXPECT_EQ(scaled.isConstrained, 1);
  EXPECT_EQ(scaled.nNLConstraints, 1);
  EXPECT_EQ(scaled.flags, 3);
  EXPECT_EQ(scaled.tolRelLC, 1e-7);
  EXPECT_EQ(scaled.tolRelNLC, 1e-5);
  EXPECT_EQ(scaled.tolLC, 1e-8);  // the base value until the first feasibility test
  EXPECT_EQ(scaled.tolNLC, 1e-6);
}

TEST_F(ScaledProblemTest, FeasibilityInScaledVariablesMatchesTheUserProblem) {
  CorrectScaleOF scaled(&user, factors);
  // The non-linear constraint x_0 - x_1 >= 0 decides between these points.
  Vector feasibleY = makeVector({2, 0.5});    // x = (4, 2)
  Vector infeasibleY = makeVector({0.5, 2});  // x = (1, 8)
  EXPECT_TRUE(scaled.isFeasible(feasibleY));
  EXPECT_EQ(entriesOf(user.lastConstrained), (std::vector<double>{4, 2}));
  EXPECT_FALSE(scaled.isFeasible(infeasibleY));
  EXPECT_TRUE(user.isFeasible(makeVector({4, 2})));
  EXPECT_FALSE(user.isFeasible(makeVector({1, 8})));
}

TEST_F(ScaledProblemTest, EvaluationPassesScaledPointAndRecordsGrowTogether) {
  CorrectScaleOF scaled(&user, factors);
  Vector y = makeVector({0.5, 0.25});  // x = (1, 1)
  int flag = -1;
  EXPECT_EQ(scaled.eval(y, &flag), 3);
  EXPECT_EQ(entriesOf(user.lastEvaluated), (std::vector<double>{1, 1}));
  EXPECT_EQ(entriesOf(y), (std::vector<double>{0.5, 0.25}));
  scaled.saveValue(y, 3, flag);

  user.failureFlag = 9;
  Vector z = makeVector({1, 1});  // x = (2, 4)
  double f = scaled.eval(z, &flag);
  EXPECT_EQ(flag, 9);
  scaled.saveValue(z, f, flag);

  ASSERT_EQ(user.data.lineCount(), 4);
  ASSERT_EQ(scaled.data.lineCount(), 4);
  EXPECT_EQ(lineOf(user.data, 2), (std::vector<double>{1, 1, 3, 0}));
  EXPECT_EQ(lineOf(scaled.data, 2), (std::vector<double>{0.5, 0.25, 3, 0}));
  EXPECT_EQ(lineOf(user.data, 3), (std::vector<double>{2, 4, 10, 9}));
  EXPECT_EQ(lineOf(scaled.data, 3), (std::vector<double>{1, 1, 10, 9}));

  EXPECT_EQ(scaled.getNFE(), 2);
  EXPECT_EQ(scaled.getNFE(), user.nfe);
}

// A record in the user's coordinates from an earlier run: x = s * y read back as x / s need
// not give the bits of y, but s * y gives those of x, so the point is answered, not
// evaluated again.
TEST_F(CorrectScaleOFTest, EarlierRecordInUserCoordinatesAnswersThePointItHolds) {
  const double s = 3.7;
  double y = 0.1;
  while ((s * y) / s == y) y = std::nextafter(y, 1.0);
  UserObjective user({1});
  user.saveValue(makeVector({1}), 1, 0);
  user.saveValue(makeVector({s * y}), 42, 0);
  CorrectScaleOF scaled(&user, makeVector({s}));
  ASSERT_NE(scaled.data[1][0], y) << "the record read back gives y itself";

  int flag = -1;
  EXPECT_EQ(scaled.evaluate(makeVector({y}), &flag), 42);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(user.nfe, 0);
  EXPECT_EQ(scaled.recordAnswers, 1);
  EXPECT_EQ(user.data.lineCount(), 2);
}

TEST_F(ScaledProblemTest, WrapperCountsImprovementsAtThePointInScaledVariables) {
  // The wrapper's own updateCounter tests feasibility at y against the scaled problem. The
  // second point y = (2, 1) is feasible (bu_1 / s_1 = 3), while its image s * y = (4, 4),
  // taken as a point of the scaled problem, is not: a counter fed s * y would keep 26.
  CorrectScaleOF scaled(&user, factors);
  int flag = 0;
  EXPECT_EQ(scaled.eval(makeVector({5, 2}), &flag), 26);  // x = (10, 8)
  EXPECT_EQ(scaled.eval(makeVector({2, 1}), &flag), 12);  // x = (4, 4)
  EXPECT_EQ(scaled.nfe, 2);
  EXPECT_EQ(scaled.bestCountedValue, 12);
  EXPECT_EQ(user.bestCountedValue, 12);
}

TEST_F(ScaledProblemTest, StatusIsForwardedToWrappedObjective) {
  CorrectScaleOF scaled(&user, factors);
  for (int phase : {0, 1, 2}) scaled.setStatus(phase);
  EXPECT_EQ(scaled.status, 2);
  EXPECT_EQ(user.phases, (std::vector<int>{0, 1, 2}));
}

TEST_F(ScaledProblemTest, FinalizeConvertsSolutionDerivativesAndMultipliersBack) {
  CorrectScaleOF scaled(&user, factors);
  scaled.xBest = makeVector({1.5, -0.5});
  scaled.valueBest = -7;
  // Multipliers: lower bounds, upper bounds, the two linear constraints, the non-linear one.
  scaled.lambda = makeVector({2, 8, 6, 12, 0.5, 0.25, 3});
  Vector g = makeVector({4, 8});
  Matrix H(2, 2);
  H[0][0] = 8;
  H[0][1] = H[1][0] = 16;
  H[1][1] = 32;

  scaled.finalize(g, H);

  EXPECT_EQ(entriesOf(user.xBest), (std::vector<double>{3, -2}));
  EXPECT_EQ(user.valueBest, -7);
  EXPECT_EQ(user.finalized, 1);
  EXPECT_EQ(entriesOf(user.finalGradient), (std::vector<double>{2, 2}));
  EXPECT_EQ(lineOf(user.finalHessian, 0), (std::vector<double>{2, 2}));
  EXPECT_EQ(lineOf(user.finalHessian, 1), (std::vector<double>{2, 2}));
  // Both kinds of bound multiplier are divided by s; linear and non-linear ones stay.
  EXPECT_EQ(entriesOf(user.lambda), (std::vector<double>{1, 2, 3, 3, 0.5, 0.25, 3}));

  EXPECT_EQ(entriesOf(scaled.rescaling), (std::vector<double>{0.5, 0.25}));
  EXPECT_EQ(entriesOf(factors), (std::vector<double>{2, 4}));  // the caller's factors stay
}

TEST_F(CorrectScaleOFTest, ConvertedUpperBoundMultiplierSatisfiesStationarityOfUserProblem) {
  // minimise f(x) = -x_0 - 2 x_1 with x <= (4, 4), factors s = (8, 2). In y the gradient
  // is s * grad f = (-8, -4); with the active bounds 4/s - y >= 0 (gradient -e_i),
  // stationarity grad f = sum lambda_k grad c_k gives lambda_y = (8, 4) for the upper
  // bounds. In x, with the bounds 4 - x >= 0, it gives lambda_x = (1, 2).
  UserObjective user({0, 0});
  user.bu[0] = 4;
  user.bu[1] = 4;
  user.initTolLC();
  CorrectScaleOF scaled(&user, makeVector({8, 2}));
  scaled.xBest = makeVector({0.5, 2});
  scaled.lambda = makeVector({0, 0, 8, 4});
  Matrix hessian(2, 2);
  hessian.zero();
  scaled.finalize(makeVector({-8, -4}), hessian);
  const double userGradient[] = {-1, -2};
  for (int i = 0; i < 2; i++) EXPECT_EQ(userGradient[i], -user.lambda[2 + i]) << i;
  EXPECT_EQ(entriesOf(user.xBest), (std::vector<double>{4, 4}));
}

// f(x) = (x_0 - 3)^2 + 10 (x_1 + 20)^2: a minimiser far from the origin in one variable, so
// that the factors matter.
class Quadratic : public ObjectiveFunction {
 public:
  Quadratic() { xStart = makeVector({1, -4}); }
  double eval(const Vector& x, int* errorFlag) override {
    *errorFlag = 0;
    double f = square(x[0] - 3) + 10 * square(x[1] + 20);
    updateCounter(f, x, 0);
    return f;
  }
};

TEST_F(CorrectScaleOFTest, RunThroughWrapperReportsSolutionAndRecordInUserCoordinates) {
  Quadratic user;
  user.setDefaultBounds();
  user.initTolLC();
  CorrectScaleOF scaled(&user);  // automatic factors |x0| + 1 = (2, 5)
  ASSERT_EQ(runOptimizer(0.5, 1e-6, 0, &scaled), 0);

  ASSERT_EQ(user.xBest.size(), 2);
  for (int i = 0; i < 2; i++) EXPECT_EQ(user.xBest[i], scaled.xBest[i] * (i == 0 ? 2 : 5));
  EXPECT_EQ(user.valueBest, scaled.valueBest);
  // The optimizer converges to the minimiser at the scale of rhoEnd in scaled variables.
  const double kSolutionTolerance = 1e-3;
  EXPECT_NEAR(user.xBest[0], 3, kSolutionTolerance);
  EXPECT_NEAR(user.xBest[1], -20, kSolutionTolerance);

  // Both records hold every evaluation: the user's in x = s * y.
  ASSERT_EQ(user.data.lineCount(), scaled.data.lineCount());
  EXPECT_EQ(user.data.lineCount(), user.nfe);
  EXPECT_EQ(scaled.getNFE(), user.nfe);
  for (int k = 0; k < user.data.lineCount(); k++) {
    EXPECT_EQ(user.data[k][0], scaled.data[k][0] * 2) << k;
    EXPECT_EQ(user.data[k][1], scaled.data[k][1] * 5) << k;
    EXPECT_EQ(user.data[k][2], scaled.data[k][2]) << k;
  }
  EXPECT_EQ(user.status, 2);
}

}  // namespace
}  // namespace TALMIR
