#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "driver/runOptimizer.h"
#include "numeric/utilities.h"
#include "objective/ObjectiveFunction.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::clearConsole;
using testing_support::consoleText;
using testing_support::entriesOf;
using testing_support::keyWaits;
using testing_support::lineOf;
using testing_support::makeVector;

// f(x) = sum (x_i - 1)^2 with optional non-linear constraints c_j(x) >= 0; every evaluation
// is counted, and evaluations fail with failureFlag while it is not 0.
class SumOfSquares : public ObjectiveFunction {
 public:
  using Constraint = std::function<double(const Vector&)>;

  explicit SumOfSquares(std::initializer_list<double> start) { xStart = makeVector(start); }

  double eval(const Vector& x, int* errorFlag) override {
    evaluations++;
    double f = 0;
    for (int i = 0; i < x.size(); i++) f += square(x[i] - 1);
    *errorFlag = failureFlag;
    updateCounter(f, x, failureFlag);
    return f;
  }

  double evalNLConstraint(int j, const Vector& x, int* errorFlag) override {
    constraintEvaluations++;
    *errorFlag = constraintFlag;
    return constraints[j](x);
  }

  void addConstraint(Constraint c) {
    constraints.push_back(std::move(c));
    nNLConstraints = static_cast<int>(constraints.size());
  }

  std::vector<Constraint> constraints;
  int failureFlag = 0;
  int constraintFlag = 0;  // error flag of every constraint evaluation
  int evaluations = 0;
  int constraintEvaluations = 0;
};

// 0 <= x_0 <= 1, x_1 free, x_0 + x_1 >= 2, and 1 - x_0^2 - x_1^2 >= 0 (unit disc): the
// constraints are infeasible together, so every point violates something.
void addThreeKindsOfConstraint(SumOfSquares& objective) {
  objective.setDefaultBounds();
  objective.bl[0] = 0;
  objective.bu[0] = 1;
  objective.A = Matrix(1, 2);
  objective.A[0][0] = 1;
  objective.A[0][1] = 1;
  objective.b = makeVector({2});
  objective.addConstraint([](const Vector& x) { return 1 - x[0] * x[0] - x[1] * x[1]; });
  objective.initTolLC();
}

class ObjectiveFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override { clearConsole(); }
};

TEST_F(ObjectiveFunctionTest, NewObjectiveStartsWithEmptyRecordAndInfiniteReferenceValues) {
  SumOfSquares objective({0, 0});
  EXPECT_STREQ(objective.name, "");
  EXPECT_EQ(objective.valueBest, INF);
  EXPECT_EQ(objective.bestCountedValue, INF);
  EXPECT_EQ(objective.data.lineCount(), 0);
  EXPECT_EQ(objective.data.columnCount(), 0);
  EXPECT_EQ(objective.flags, 1);
  EXPECT_EQ(objective.tolLC, 1e-8);
  EXPECT_EQ(objective.dim(), 2);
}

TEST_F(ObjectiveFunctionTest, DimensionComesFromRecordWithoutStartPoint) {
  SumOfSquares objective({});
  EXPECT_EQ(objective.dim(), 0);
  objective.saveValue(makeVector({1, 2, 3}), 4, 0);
  EXPECT_EQ(objective.dim(), 3);
}

TEST_F(ObjectiveFunctionTest, WithoutConstraintsEveryPointIsFeasible) {
  SumOfSquares objective({0, 0});
  objective.setDefaultBounds();
  objective.initTolLC();
  EXPECT_EQ(objective.isConstrained, 0);
  double violation = -1;
  EXPECT_TRUE(objective.isFeasible(makeVector({-1e300, 1e300}), &violation));
  EXPECT_EQ(violation, 0);
  EXPECT_TRUE(objective.isFeasible(Vector::none));
}

TEST_F(ObjectiveFunctionTest, BoundsAtPlusOrMinusInfAreAbsent) {
  struct Case {
    double lower, upper;
    int constrained;
  } cases[] = {
      {-INF, INF, 0},
      {-1e308, INF, 1},  // large but finite: a bound
      {-INF, 1e308, 1},
      {-INF, 0, 1},
  };
  for (const Case& c : cases) {
    SumOfSquares objective({0});
    objective.setDefaultBounds();
    objective.bl[0] = c.lower;
    objective.bu[0] = c.upper;
    objective.initTolLC();
    EXPECT_EQ(objective.isConstrained, c.constrained) << c.lower << " " << c.upper;
  }
}

TEST_F(ObjectiveFunctionTest, ConstraintsOfAnyKindMakeTheObjectiveConstrained) {
  SumOfSquares linear({0, 0});
  linear.setDefaultBounds();
  linear.A = Matrix(1, 2);
  linear.b = makeVector({0});
  linear.initTolLC();
  EXPECT_EQ(linear.isConstrained, 1);

  SumOfSquares nonLinear({0, 0});
  nonLinear.setDefaultBounds();
  nonLinear.addConstraint([](const Vector&) { return 1.0; });
  nonLinear.initTolLC();
  EXPECT_EQ(nonLinear.isConstrained, 1);
}

TEST_F(ObjectiveFunctionTest, OnlyLinearConstraintsNeedNoBoundVectors) {
  // A C++ user may give A x >= b alone: the bound vectors stay empty and count as absent.
  SumOfSquares objective({0, 0});
  objective.A = Matrix(1, 2);
  objective.A[0][0] = 1;
  objective.A[0][1] = 0;
  objective.b = makeVector({1});
  objective.initTolLC();
  EXPECT_EQ(objective.isConstrained, 1);
  EXPECT_FALSE(objective.isFeasible(makeVector({0, 5})));
  EXPECT_TRUE(objective.isFeasible(makeVector({2, -5})));
}

TEST_F(ObjectiveFunctionTest, MaxViolationIsTheLargestOverAllConstraintsNotTheFirst) {
  // Violations at each point, in the order bounds, linear, non-linear; the disc is measured at
  // the nearest point of the region of the bounds and the linear constraint (the constraint
  // function is never called outside it). The row x1 + x2 >= 2 is measured per unit of its
  // gradient: its slack divided by sqrt(2).
  const double r = std::sqrt(2.0);
  struct Case {
    double x0, x1;
    double expectedViolation;
  } cases[] = {
      {-1, 0, 3 / r},     // lower bound 1, linear 3 / r, disc 1.5 at (0.5, 1.5)
      {3, -6, 5 / r},     // upper bound 2, linear 5 / r, disc 1 at (1, 1)
      {0.5, 0, 1.5 / r},  // linear only
  };
  for (const Case& c : cases) {
    SumOfSquares objective({0, 0});
    addThreeKindsOfConstraint(objective);
    Vector x = makeVector({c.x0, c.x1});
    double violation = -1;
    EXPECT_FALSE(objective.isFeasible(x, &violation));
    EXPECT_DOUBLE_EQ(violation, c.expectedViolation) << c.x0 << ", " << c.x1;
    EXPECT_FALSE(objective.isFeasible(x));
  }
}

TEST_F(ObjectiveFunctionTest, FeasibilityTestStopsAtFirstViolationWithoutMaxViolation) {
  SumOfSquares objective({0, 0});
  addThreeKindsOfConstraint(objective);
  EXPECT_FALSE(objective.isFeasible(makeVector({-1, 0})));  // the lower bound settles it
  EXPECT_EQ(objective.constraintEvaluations, 0);
  double violation = 0;
  EXPECT_FALSE(objective.isFeasible(makeVector({-1, 0}), &violation));
  EXPECT_EQ(objective.constraintEvaluations, 1);  // with maxViolation every constraint is seen
}

TEST_F(ObjectiveFunctionTest, ViolationWithinToleranceIsFeasible) {
  // 0 <= x <= 1 alone: tolLC = (0 + 2) (1 + 1) 1e-6 = 4e-6.
  SumOfSquares objective({0});
  objective.setDefaultBounds();
  objective.bl[0] = 0;
  objective.bu[0] = 1;
  objective.initTolLC();
  EXPECT_DOUBLE_EQ(objective.tolLC, 4e-6);
  EXPECT_TRUE(objective.isFeasible(makeVector({-3.9e-6})));
  EXPECT_TRUE(objective.isFeasible(makeVector({1 + 3.9e-6})));
  EXPECT_FALSE(objective.isFeasible(makeVector({-4.1e-6})));
  EXPECT_FALSE(objective.isFeasible(makeVector({1 + 4.1e-6})));
}

TEST_F(ObjectiveFunctionTest, LinearToleranceGrowsWithBoundsRightHandSidesAndResiduals) {
  SumOfSquares objective({0, 0});
  objective.setDefaultBounds();
  objective.bl[0] = -3;
  objective.bu[1] = 7;
  objective.A = Matrix(1, 2);
  objective.A[0][0] = 1;
  objective.A[0][1] = 1;
  objective.b = makeVector({-10});
  objective.initTolLC();
  // (m + 2n) (1 + maxAbsLC) tolRelLC with maxAbsLC = max(3, 7, 10 / sqrt(2)): the row's right-
  // hand side and residuals count per unit of its gradient (1, 1).
  const double r = std::sqrt(2.0);
  EXPECT_DOUBLE_EQ(objective.maxAbsLC, 10 / r);
  EXPECT_DOUBLE_EQ(objective.tolLC, 5 * (1 + 10 / r) * 1e-6);

  objective.updateTolLC(makeVector({5, 5}));  // residual |-10 - 10| / sqrt(2)
  EXPECT_DOUBLE_EQ(objective.maxAbsLC, 20 / r);
  EXPECT_DOUBLE_EQ(objective.tolLC, 5 * (1 + 20 / r) * 1e-6);
  // The residuals at the point of the call, not the largest seen: at (0, 0) the residual
  // 10 / sqrt(2) and the bounds 3 and 7 give back the tolerance of the data (a start far away
  // would otherwise loosen the tolerance for the whole run).
  objective.updateTolLC(makeVector({0, 0}));
  EXPECT_DOUBLE_EQ(objective.maxAbsLC, 10 / r);
  EXPECT_DOUBLE_EQ(objective.tolLC, 5 * (1 + 10 / r) * 1e-6);

  // The same row written times 1e-8 or 1e12 is the same constraint: the same tolerance.
  for (double scale : {1e-8, 1e12}) {
    SumOfSquares scaled({0, 0});
    scaled.setDefaultBounds();
    scaled.bl[0] = -3;
    scaled.bu[1] = 7;
    scaled.A = Matrix(1, 2);
    scaled.A[0][0] = scale;
    scaled.A[0][1] = scale;
    scaled.b = makeVector({-10 * scale});
    scaled.initTolLC();
    EXPECT_NEAR(scaled.tolLC, 5 * (1 + 10 / r) * 1e-6, 1e-18) << "row times " << scale;
  }
}

TEST_F(ObjectiveFunctionTest, NonLinearToleranceUsesSignedValuesAndRadiusSquared) {
  struct Case {
    double c0, c1, delta;
    double expectedMaxNLC;
  } cases[] = {
      {-5, 2, 3, 9},     // delta^2 dominates; -5 counts by its sign, not its size
      {-5, 2, INF, 2},   // no radius
      {-5, -4, INF, 0},  // the running maximum starts at 0
  };
  for (const Case& c : cases) {
    SumOfSquares objective({0});
    objective.addConstraint([](const Vector&) { return 0.0; });
    objective.addConstraint([](const Vector&) { return 0.0; });
    objective.initTolNLC(makeVector({c.c0, c.c1}), c.delta);
    EXPECT_EQ(objective.maxNLC, c.expectedMaxNLC);
    EXPECT_DOUBLE_EQ(objective.tolNLC, (1 + c.expectedMaxNLC) * 1e-6 * 2);
  }
}

TEST_F(ObjectiveFunctionTest, SaveValueAppendsPointValueAndFlag) {
  SumOfSquares objective({0, 0});
  objective.saveValue(makeVector({1, 2}), 3, 0);
  objective.saveValue(makeVector({4, 5}), 6, 2);
  ASSERT_EQ(objective.data.lineCount(), 2);
  ASSERT_EQ(objective.data.columnCount(), 4);
  EXPECT_EQ(lineOf(objective.data, 0), (std::vector<double>{1, 2, 3, 0}));
  EXPECT_EQ(lineOf(objective.data, 1), (std::vector<double>{4, 5, 6, 2}));
}

TEST_F(ObjectiveFunctionTest, SaveValueKeepsOnlyFirstLineWhenRecordingIsOff) {
  SumOfSquares objective({0, 0});
  objective.flags = 0;
  objective.saveValue(makeVector({1, 2}), 3, 0);
  objective.saveValue(makeVector({4, 5}), 6, 0);
  ASSERT_EQ(objective.data.lineCount(), 1);
  EXPECT_EQ(lineOf(objective.data, 0), (std::vector<double>{1, 2, 3, 0}));
}

TEST_F(ObjectiveFunctionTest, UpdateCounterCountsOnlySignificantFeasibleSuccessfulImprovements) {
  // x_0 + x_1 >= 0; f0 = 100 sets the threshold (|100| + 1) 1e-8.
  SumOfSquares objective({0, 0});
  objective.setDefaultBounds();
  objective.A = Matrix(1, 2);
  objective.A[0][0] = 1;
  objective.A[0][1] = 1;
  objective.b = makeVector({0});
  objective.initTolLC();
  Vector feasible = makeVector({1, 1});
  Vector infeasible = makeVector({-1, -1});

  objective.updateCounter(50, feasible, 3);  // a failed first value sets nothing
  EXPECT_EQ(objective.bestCountedValue, INF);
  objective.updateCounter(100, feasible, 0);
  EXPECT_EQ(objective.bestCountedValue, 100);
  const double threshold = 101 * 1e-8;
  EXPECT_DOUBLE_EQ(objective.improvementTol, threshold);

  // Too small an improvement: no move and no feasibility test (whose tolLC update would
  // show the residual 1e6 of the far point).
  const double tolBefore = objective.tolLC;
  objective.updateCounter(100 - 0.5 * threshold, makeVector({1e6, 0}), 0);
  EXPECT_EQ(objective.bestCountedValue, 100);
  EXPECT_EQ(objective.tolLC, tolBefore);

  objective.updateCounter(90, infeasible, 0);
  EXPECT_EQ(objective.bestCountedValue, 100);
  objective.updateCounter(90, feasible, 1);
  EXPECT_EQ(objective.bestCountedValue, 100);
  objective.updateCounter(100 - 2 * threshold, feasible, 0);
  EXPECT_EQ(objective.bestCountedValue, 100 - 2 * threshold);

  objective.updateCounter(0, Vector::none, 0);  // counted, nothing else
  EXPECT_EQ(objective.bestCountedValue, 100 - 2 * threshold);
  EXPECT_EQ(objective.nfe, 7);
}

// Fills the record with the points (one per line) and the value 10 + line index.
void fillRecord(ObjectiveFunction& objective, const std::vector<std::vector<double>>& points) {
  for (size_t k = 0; k < points.size(); k++) {
    Vector x(static_cast<int>(points[k].size()), points[k].data());
    objective.saveValue(x, 10.0 + k, 0);
  }
}

TEST_F(ObjectiveFunctionTest, SettleStartPointEvaluatesStartPointIntoEmptyRecord) {
  SumOfSquares objective({3, 1});
  double rho = 0.5;
  settleStartPoint(&objective, &rho);
  EXPECT_EQ(objective.evaluations, 1);
  ASSERT_EQ(objective.data.lineCount(), 1);
  EXPECT_EQ(lineOf(objective.data, 0), (std::vector<double>{3, 1, 4, 0}));
  EXPECT_EQ(rho, 0.5);
}

TEST_F(ObjectiveFunctionTest,
       SettleStartPointMovesLastRecordedStartPointToLineZeroWithoutEvaluation) {
  SumOfSquares objective({1, 2});
  fillRecord(objective, {{0, 0}, {1, 2}, {5, 5}, {1, 2}, {7, 7}});
  double rho = 1;
  settleStartPoint(&objective, &rho);
  EXPECT_EQ(objective.evaluations, 0);
  ASSERT_EQ(objective.data.lineCount(), 5);
  EXPECT_EQ(lineOf(objective.data, 0), (std::vector<double>{1, 2, 13, 0}));  // line 3
  EXPECT_EQ(lineOf(objective.data, 3), (std::vector<double>{0, 0, 10, 0}));
  EXPECT_EQ(lineOf(objective.data, 1), (std::vector<double>{1, 2, 11, 0}));
}

TEST_F(ObjectiveFunctionTest, SettleStartPointEvaluatesStartPointMissingFromRecord) {
  // -0.0 differs from +0.0 bit for bit, so the recorded point does not count as the start.
  SumOfSquares objective({0, 2});
  fillRecord(objective, {{-0.0, 2}, {5, 5}});
  double rho = 1;
  settleStartPoint(&objective, &rho);
  EXPECT_EQ(objective.evaluations, 1);
  ASSERT_EQ(objective.data.lineCount(), 3);
  EXPECT_EQ(lineOf(objective.data, 0), (std::vector<double>{0, 2, 2, 0}));
  EXPECT_EQ(lineOf(objective.data, 2), (std::vector<double>{-0.0, 2, 10, 0}));
}

// A record handed in from an earlier run may hold the start point only as a failed
// evaluation: its value is no value to start from, so the start point is evaluated again
// (and a later successful line of it would be taken).
TEST_F(ObjectiveFunctionTest, SettleStartPointEvaluatesStartPointRecordedOnlyAsFailure) {
  SumOfSquares objective({1, 2});
  objective.saveValue(objective.xStart, std::nan(""), 1);
  fillRecord(objective, {{5, 5}});
  double rho = 1;
  settleStartPoint(&objective, &rho);
  EXPECT_EQ(objective.evaluations, 1);
  ASSERT_EQ(objective.data.lineCount(), 3);
  EXPECT_EQ(lineOf(objective.data, 0), (std::vector<double>{1, 2, 1, 0}));
  EXPECT_EQ(objective.data[2][3], 1);
}

TEST_F(ObjectiveFunctionTest, FailedEvaluationOfStartPointIsFatalExit255WithoutWait) {
  SumOfSquares objective({1, 2});
  objective.failureFlag = 3;
  double rho = 1;
  EXPECT_FATAL_EXIT(settleStartPoint(&objective, &rho), ExitCode::unrecoverable);
  const std::string expectedStart =
      "Unable to start.\nEvaluation of the Obj. Funct. at the feasible starting point has "
      "failed.\nFeasible starting point is:\n[1.000000,2.000000]\n"
      "ERROR: Unexpected exit of TALMIR (exit code=255).\n";
  EXPECT_EQ(consoleText().substr(0, expectedStart.size()), expectedStart);
  EXPECT_EQ(keyWaits(), 0);
  EXPECT_EQ(objective.data.lineCount(), 0);
}

TEST_F(ObjectiveFunctionTest, InfeasibleStartPointIsRestoredBeforeItsOnlyEvaluation) {
  // A start outside a bound alone is projected onto it; one outside a linear constraint goes
  // through the inner runs of the restoration.
  {
    SumOfSquares objective({-1, 0});
    objective.setDefaultBounds();
    objective.bl[0] = 0;
    objective.initTolLC();
    double rho = 0.25;
    settleStartPoint(&objective, &rho);
    EXPECT_EQ(objective.evaluations, 1);
    ASSERT_EQ(objective.data.lineCount(), 1);
    EXPECT_EQ(entriesOf(objective.data.getLine(0, 2)), (std::vector<double>{0, 0}));
    EXPECT_EQ(rho, 0.25);
    EXPECT_NE(consoleText().find("moved onto them"), std::string::npos);
  }
  clearConsole();
  SumOfSquares objective({-1, 0});
  objective.honourLinear = false;  // honoured, the constraint is met by a projection
  objective.A = Matrix(1, 2);
  objective.A[0][0] = 1;
  objective.A[0][1] = 0;
  objective.b = makeVector({0});
  objective.initTolLC();
  double rho = 0.25;
  settleStartPoint(&objective, &rho);
  // The restoration works on its own objective: the problem is evaluated once, at the
  // restored point, which line 0 of the record holds.
  EXPECT_EQ(objective.evaluations, 1);
  ASSERT_EQ(objective.data.lineCount(), 1);
  const Vector start(2, objective.data[0]);
  EXPECT_TRUE(objective.isFeasible(start)) << "restored start " << start[0] << ", " << start[1];
  EXPECT_LE(rho, 0.25);  // the geometric mean of 0.25 and the final radius of the inner run
  EXPECT_GT(rho, 0);
  EXPECT_NE(consoleText().find("Feasibility restoration phase finished."), std::string::npos);
}

// A constraint evaluation that fails tells nothing about the point: whether its flag is set
// or its value is NaN or infinite, the constraint counts as violated, by INF.
TEST_F(ObjectiveFunctionTest, FailedNonLinearConstraintCountsAsViolated) {
  struct Case {
    const char* what;
    double value;
    int flag;
  } cases[] = {
      {"flag set, value satisfied", 1.0, 4},
      {"NaN", std::nan(""), 0},
      {"+Inf", HUGE_VAL, 0},
      {"-Inf", -HUGE_VAL, 0},
  };
  for (const Case& c : cases) {
    SumOfSquares objective({0, 0});
    objective.addConstraint([&c](const Vector&) { return c.value; });
    objective.constraintFlag = c.flag;
    objective.initTolLC();
    double violation = 0;
    EXPECT_FALSE(objective.isFeasible(makeVector({0, 0}))) << c.what;
    EXPECT_FALSE(objective.isFeasible(makeVector({0, 0}), &violation)) << c.what;
    EXPECT_EQ(violation, INF) << c.what;
  }
  // The same constraint evaluated without failure is satisfied.
  SumOfSquares objective({0, 0});
  objective.addConstraint([](const Vector&) { return 1.0; });
  objective.initTolLC();
  EXPECT_TRUE(objective.isFeasible(makeVector({0, 0})));
}

TEST_F(ObjectiveFunctionTest, FeasibleStartPointIsEvaluatedAsGiven) {
  SumOfSquares objective({0.5, 0});
  objective.setDefaultBounds();
  objective.bl[0] = 0;
  objective.bu[0] = 1;
  objective.initTolLC();
  double rho = 0.25;
  settleStartPoint(&objective, &rho);
  EXPECT_EQ(objective.evaluations, 1);
  EXPECT_EQ(lineOf(objective.data, 0), (std::vector<double>{0.5, 0, 1.25, 0}));
  EXPECT_EQ(rho, 0.25);
  EXPECT_EQ(consoleText(), "");
}

TEST_F(ObjectiveFunctionTest, DefaultBoundsAreAbsentBoundsOfTheDimension) {
  SumOfSquares objective({1, 2, 3});
  objective.setDefaultBounds();
  EXPECT_EQ(entriesOf(objective.bl), std::vector<double>(3, -INF));
  EXPECT_EQ(entriesOf(objective.bu), std::vector<double>(3, INF));
}

// The base's evalNLConstraint (0, no failure) is a stub that no run reaches (only objectives
// with nNLConstraints = 0 keep it); it is left untested.
TEST_F(ObjectiveFunctionTest, BaseOperationsReportPhaseAndCount) {
  SumOfSquares objective({0});
  objective.setStatus(2);
  EXPECT_EQ(objective.status, 2);
  int flag = 0;
  objective.eval(makeVector({3}), &flag);
  EXPECT_EQ(objective.getNFE(), 1);
}

TEST_F(ObjectiveFunctionTest, EvaluateAnswersARecordedSuccessWithoutCallOrNewLine) {
  SumOfSquares objective({0, 0});
  int flag = 9;
  EXPECT_EQ(objective.evaluate(makeVector({3, 1}), &flag), 4);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(objective.evaluate(makeVector({2, 1}), &flag), 1);
  flag = 9;
  EXPECT_EQ(objective.evaluate(makeVector({3, 1}), &flag), 4);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(objective.evaluations, 2);
  EXPECT_EQ(objective.getNFE(), 2);
  EXPECT_EQ(objective.recordAnswers, 1);
  ASSERT_EQ(objective.data.lineCount(), 2);
  EXPECT_EQ(lineOf(objective.data, 1), (std::vector<double>{2, 1, 1, 0}));
  // A point one ulp away is another point.
  objective.evaluate(makeVector({3, std::nextafter(1.0, 2.0)}), &flag);
  EXPECT_EQ(objective.evaluations, 3);
}

// A batch gives what evaluate gives point after point: values, flags, record lines in
// order, answers from the record (also of a point that repeats an earlier point of the
// batch once that one succeeded) and a failed point tried again; evalBatch sees only the
// points left to evaluate.
TEST_F(ObjectiveFunctionTest, EvaluateBatchGivesTheRecordOfEvaluateOnePointAfterAnother) {
  struct Batching : SumOfSquares {
    using SumOfSquares::SumOfSquares;
    double eval(const Vector& x, int* errorFlag) override {
      failureFlag = x[0] == 7 ? 2 : 0;  // the point (7, 0) always fails
      return SumOfSquares::eval(x, errorFlag);
    }
    void evalBatch(const Vector* points, int k, double* values, int* pointFlags) override {
      batches.push_back(k);
      ObjectiveFunction::evalBatch(points, k, values, pointFlags);
    }
    std::vector<int> batches;
  };
  const std::vector<Vector> points = {makeVector({3, 1}), makeVector({7, 0}), makeVector({2, 1}),
                                      makeVector({7, 0}), makeVector({3, 1}), makeVector({5, 1}),
                                      makeVector({2, 1})};
  Batching one({0, 0}), batched({0, 0});
  for (Batching* o : {&one, &batched}) o->saveValue(makeVector({5, 1}), 16, 0);

  std::vector<double> values(points.size()), oneValues(points.size());
  std::vector<int> flags(points.size(), -1), oneFlags(points.size(), -1);
  for (size_t i = 0; i < points.size(); i++) oneValues[i] = one.evaluate(points[i], &oneFlags[i]);
  batched.evaluateBatch(points.data(), static_cast<int>(points.size()), values.data(),
                        flags.data());

  EXPECT_EQ(values, oneValues);
  EXPECT_EQ(flags, oneFlags);
  EXPECT_EQ(flags, (std::vector<int>{0, 2, 0, 2, 0, 0, 0}));
  ASSERT_EQ(batched.data.lineCount(), one.data.lineCount());
  for (int i = 0; i < one.data.lineCount(); i++)
    EXPECT_EQ(lineOf(batched.data, i), lineOf(one.data, i)) << "line " << i;
  EXPECT_EQ(batched.data.lineCount(), 5);  // (5, 1), then (3, 1), (7, 0), (2, 1), (7, 0)
  EXPECT_EQ(batched.evaluations, one.evaluations);
  EXPECT_EQ(batched.recordAnswers, one.recordAnswers);
  // Cut before the second (7, 0): [(3, 1), (7, 0), (2, 1)], then (7, 0) again; the rest is
  // answered from the record.
  EXPECT_EQ(batched.batches, (std::vector<int>{3, 1}));
}

TEST_F(ObjectiveFunctionTest, EvaluateTriesAFailedPointAgain) {
  SumOfSquares objective({0});
  objective.failureFlag = 3;
  int flag = 0;
  objective.evaluate(makeVector({5}), &flag);
  EXPECT_EQ(flag, 3);
  objective.failureFlag = 0;
  EXPECT_EQ(objective.evaluate(makeVector({5}), &flag), 16);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(objective.evaluate(makeVector({5}), &flag), 16);
  EXPECT_EQ(objective.evaluations, 2);
  ASSERT_EQ(objective.data.lineCount(), 2);
  EXPECT_EQ(lineOf(objective.data, 0), (std::vector<double>{5, 16, 3}));
  EXPECT_EQ(lineOf(objective.data, 1), (std::vector<double>{5, 16, 0}));
}

// +0.0 == -0.0, but a function may tell them apart (here through the sign bit): each is
// evaluated once.
TEST_F(ObjectiveFunctionTest, EvaluateTellsSignedZerosApart) {
  struct SignOfZero : ObjectiveFunction {
    double eval(const Vector& x, int* errorFlag) override {
      calls++;
      *errorFlag = 0;
      updateCounter(0, x, 0);
      return std::signbit(x[0]) ? -1 : 1;
    }
    int calls = 0;
  } objective;
  objective.xStart = makeVector({0});
  int flag = 0;
  EXPECT_EQ(objective.evaluate(makeVector({0.0}), &flag), 1);
  EXPECT_EQ(objective.evaluate(makeVector({-0.0}), &flag), -1);
  EXPECT_EQ(objective.evaluate(makeVector({-0.0}), &flag), -1);
  EXPECT_EQ(objective.evaluate(makeVector({0.0}), &flag), 1);
  EXPECT_EQ(objective.calls, 2);
}

// Lines put into the record before any evaluation (a record handed in by the caller) answer
// too, the failed ones excepted; with recording off (only line 0 kept) the evaluations made
// are still remembered.
TEST_F(ObjectiveFunctionTest, EvaluateKnowsEarlierRecordLinesAndUnkeptEvaluations) {
  SumOfSquares objective({0, 0});
  objective.saveValue(makeVector({1, 2}), 30, 0);
  objective.saveValue(makeVector({4, 5}), 60, 2);
  int flag = 0;
  EXPECT_EQ(objective.evaluate(makeVector({1, 2}), &flag), 30);
  EXPECT_EQ(objective.evaluations, 0);
  EXPECT_EQ(objective.evaluate(makeVector({4, 5}), &flag), 25);
  EXPECT_EQ(objective.evaluations, 1);

  SumOfSquares unrecorded({0});
  unrecorded.flags = 0;
  unrecorded.evaluate(makeVector({7}), &flag);
  unrecorded.evaluate(makeVector({8}), &flag);
  unrecorded.evaluate(makeVector({8}), &flag);
  EXPECT_EQ(unrecorded.data.lineCount(), 1);
  EXPECT_EQ(unrecorded.evaluations, 2);
}

// A restored start point evaluated before: no call, and its line becomes line 0.
TEST_F(ObjectiveFunctionTest, EvaluateStartPointFromRecordPutsItsLineFirst) {
  SumOfSquares objective({0, 0});
  int flag = 0;
  objective.evaluate(makeVector({3, 3}), &flag);
  objective.evaluate(makeVector({2, 2}), &flag);
  objective.evaluate(makeVector({4, 4}), &flag);
  objective.evaluateStartPoint(makeVector({2, 2}));
  EXPECT_EQ(objective.evaluations, 3);
  ASSERT_EQ(objective.data.lineCount(), 3);
  EXPECT_EQ(lineOf(objective.data, 0), (std::vector<double>{2, 2, 2, 0}));
}

// An objective whose function changes between runs (weights updated by a solver) is
// answered from the record within a run only; any other keeps its answers.
TEST_F(ObjectiveFunctionTest, StartRunForgetsAnswersOnlyOfAnObjectiveThatChangesBetweenRuns) {
  for (bool holds : {true, false}) {
    SumOfSquares objective({0});
    objective.valuesHoldAcrossRuns = holds;
    int flag = 0;
    objective.evaluate(makeVector({3}), &flag);
    objective.evaluate(makeVector({3}), &flag);
    EXPECT_EQ(objective.evaluations, 1);
    objective.startRun();
    objective.evaluate(makeVector({3}), &flag);
    EXPECT_EQ(objective.evaluations, holds ? 1 : 2) << "valuesHoldAcrossRuns " << holds;
  }
}

}  // namespace
}  // namespace TALMIR
