// Bounds are hard: no point handed to f or to the non-linear constraint function lies outside
// [bl, bu], whatever the box, the start and the rescaling, and the answer is the right one.
// A counting wrapper checks every call exactly (no tolerance: a point off a bound by rounding
// counts as outside).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "driver/runOptimizer.h"
#include "model/InterPolynomial.h"
#include "model/maximizeInBallAndRegion.h"
#include "numeric/Box.h"
#include "numeric/utilities.h"
#include "objective/CorrectScaleOF.h"
#include "support/CountingObjective.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::CountingObjective;
using testing_support::makeVector;

// The answers below are known to this accuracy at rhoEnd 1e-8 (separable quadratics).
constexpr double kSolved = 1e-5;

// A problem that counts its calls outside the box: of f, and of the non-linear constraints.
class BoxWatcher : public CountingObjective {
 public:
  using Constraint = std::function<double(const Vector&)>;
  BoxWatcher(const std::vector<double>& lower, const std::vector<double>& upper, Function f,
             std::vector<Constraint> constraintFunctions = {})
      : CountingObjective(static_cast<int>(lower.size()), std::move(f)),
        constraints(std::move(constraintFunctions)) {
    const int n = static_cast<int>(lower.size());
    bl = Vector(n, lower.data()).clone();
    bu = Vector(n, upper.data()).clone();
    nNLConstraints = static_cast<int>(constraints.size());
    initTolLC();
  }
  bool outside(const Vector& x) const {
    for (int i = 0; i < x.size(); i++)
      if (!(x[i] >= bl[i] && x[i] <= bu[i])) return true;
    return false;
  }
  double eval(const Vector& x, int* errorFlag) override {
    if (outside(x)) outsideEvaluations++;
    return CountingObjective::eval(x, errorFlag);
  }
  double evalNLConstraint(int j, const Vector& x, int* errorFlag) override {
    *errorFlag = 0;
    constraintCalls++;
    if (outside(x)) outsideConstraintCalls++;
    return constraints[j](x);
  }
  std::vector<Constraint> constraints;
  int outsideEvaluations = 0;
  int outsideConstraintCalls = 0;
  int constraintCalls = 0;
};

// sum_i w_i (x_i - c_i)^2 with w_i = i + 1: the minimiser in the box is c put into the box.
BoxWatcher::Function separableBowl(std::vector<double> centre) {
  return [centre](const Vector& x) {
    double f = 0;
    for (int i = 0; i < x.size(); i++) f += (i + 1) * square(x[i] - centre[i]);
    return f;
  };
}

enum class Scaling { none, automatic, given };

struct BoxCase {
  const char* what;
  std::vector<double> lower, upper, start, centre;
  double rhoStart;
  Scaling scaling;
};

std::vector<double> clampedCentre(const BoxCase& c) {
  std::vector<double> x(c.centre);
  for (size_t i = 0; i < x.size(); i++) x[i] = minOf(maxOf(x[i], c.lower[i]), c.upper[i]);
  return x;
}

const BoxCase kBoxCases[] = {
    {"minimiser outside, start inside", {0, 0}, {0.5, 0.5}, {0.2, 0.1}, {1, 1}, 0.1, Scaling::none},
    {"start on the upper corner",
     {-1, -1, -1},
     {1, 1, 1},
     {1, 1, 1},
     {3, 0.3, -2},
     0.3,
     Scaling::none},
    {"start on the lower bounds, minimiser inside",
     {0, 0, 0},
     {2, 2, 2},
     {0, 0, 0},
     {0.5, 1, 1.5},
     0.5,
     Scaling::none},
    {"start outside the box", {0, 0}, {1, 1}, {-5, 7}, {2, -1}, 0.25, Scaling::none},
    {"box narrower than 2 rhostart",
     {0, 10},
     {1e-3, 10.002},
     {5e-4, 10.001},
     {1, 0},
     1,
     Scaling::none},
    {"one-sided bounds", {0, -1e300}, {1e300, -3}, {0, -3}, {-1, 4}, 0.5, Scaling::none},
    {"automatic rescaling by the widths",
     {0.1, -3},
     {0.7, 9},
     {0.7, -3},
     {0, 20},
     0.1,
     Scaling::automatic},
    // 3 (0.9 / 3) < 0.9 and 7 (0.9 / 7) > 0.9: the answer lies on both bounds.
    {"given factors that round s (bl / s)",
     {0.9, 0.2},
     {1.5, 0.9},
     {1.2, 0.5},
     {0, 2},
     0.05,
     Scaling::given},
};

class BoundsAreHard : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoundsAreHard, NoEvaluationLeavesTheBoxAndTheAnswerIsTheBoxedMinimiser) {
  const BoxCase& c = GetParam();
  BoxWatcher problem(c.lower, c.upper, separableBowl(c.centre));
  problem.xStart = Vector(static_cast<int>(c.start.size()), c.start.data()).clone();
  std::unique_ptr<CorrectScaleOF> rescaled;
  ObjectiveFunction* run = &problem;
  if (c.scaling == Scaling::automatic) rescaled = std::make_unique<CorrectScaleOF>(&problem);
  if (c.scaling == Scaling::given)
    rescaled = std::make_unique<CorrectScaleOF>(&problem, makeVector({3, 7}));
  if (rescaled) run = rescaled.get();
  ASSERT_EQ(runOptimizer(c.rhoStart, 1e-8, 0, run), 0);
  EXPECT_EQ(problem.outsideEvaluations, 0) << "of " << problem.evaluations;
  EXPECT_FALSE(problem.outside(problem.xBest));
  const std::vector<double> solution = clampedCentre(c);
  for (int i = 0; i < problem.xBest.size(); i++)
    EXPECT_NEAR(problem.xBest[i], solution[i], kSolved) << "x_" << i;
}

INSTANTIATE_TEST_SUITE_P(Boxes, BoundsAreHard, ::testing::ValuesIn(kBoxCases));

// A point on a bound in the scaled variables, y = bl / s, gives back s y = bl only up to
// rounding: the wrapper puts it back on the bound before the call.
TEST(BoundsAreHardTest, PointOffABoundByRoundingIsPutBackOnIt) {
  ASSERT_LT(3 * (0.9 / 3), 0.9) << "the case must round below the lower bound";
  ASSERT_GT(7 * (0.9 / 7), 0.9) << "the case must round above the upper bound";
  BoxWatcher problem({0.9, -INF}, {INF, 0.9}, separableBowl({0, 0}));
  problem.xStart = makeVector({1, 0});
  CorrectScaleOF rescaled(&problem, makeVector({3, 7}));
  int flag = -1;
  rescaled.evaluate(makeVector({0.9 / 3, 0.9 / 7}), &flag);
  ASSERT_EQ(problem.evaluations, 1);
  EXPECT_EQ(problem.outsideEvaluations, 0);
  EXPECT_EQ(problem.evaluatedPoints[0][0], 0.9);
  EXPECT_EQ(problem.evaluatedPoints[0][1], 0.9);
}

// The objective is undefined outside the box (sqrt and log of bounded variables fail there):
// the run makes no failed evaluation at all. The minimiser of
// f = (sqrt(x_0) - 0.5)^2 + (log(x_1) + 1)^2 + x_0 x_1 / 10 lies near (0.25, e^-1).
TEST(BoundsAreHardTest, ObjectiveUndefinedOutsideTheBoundsNeverFails) {
  BoxWatcher problem({0, 1e-9}, {4, 4}, [](const Vector& x) {
    return square(std::sqrt(x[0]) - 0.5) + square(std::log(x[1]) + 1) + 0.1 * x[0] * x[1];
  });
  problem.failWhen = [&problem](const Vector& x) { return problem.outside(x); };
  problem.xStart = makeVector({0, 3});  // on the lower bound of x_0, where sqrt has no slope
  ASSERT_EQ(runOptimizer(0.5, 1e-7, 0, &problem), 0);
  int failed = 0;
  for (int i = 0; i < problem.data.lineCount(); i++) failed += problem.data[i][3] != 0;
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(problem.outsideEvaluations, 0);
  EXPECT_LT(problem.valueBest, 0.01);
}

// Non-linear constraints: the penalty step's inner runs and the restoration call the
// constraint function at many points, none outside the box. Bowl towards (3, 3) inside the
// disc |x|^2 <= 4, with x_1 <= 1: the answer is (sqrt(3), 1).
TEST(BoundsAreHardTest, ConstraintFunctionIsNeverCalledOutsideTheBox) {
  for (const std::vector<double>& start : {std::vector<double>{0, 0}, {-9, 9}}) {
    BoxWatcher problem({-2.5, -2.5}, {2.5, 1}, separableBowl({3, 3}),
                       {[](const Vector& x) { return 4 - x.sumOfSquares(); }});
    problem.xStart = Vector(2, start.data()).clone();
    ASSERT_EQ(runOptimizer(0.5, 1e-8, 0, &problem), 0);
    EXPECT_EQ(problem.outsideEvaluations, 0) << "start " << start[0] << ", " << start[1];
    EXPECT_EQ(problem.outsideConstraintCalls, 0) << "of " << problem.constraintCalls;
    EXPECT_NEAR(problem.xBest[0], std::sqrt(3.0), 1e-3);
    EXPECT_NEAR(problem.xBest[1], 1, 1e-3);
  }
}

// Fixed variables (bl = bu, or a box narrower than rhoEnd) keep their values in every
// evaluation and in the answer, whatever the start; the free ones are solved.
TEST(BoundsAreHardTest, FixedVariablesKeepTheirValuesWhateverTheStart) {
  struct Case {
    const char* what;
    std::vector<double> lower, upper, start;
    Scaling scaling;
  } cases[] = {
      {"bl = bu, start elsewhere", {-1, 2, -1}, {1, 2, 1}, {0, -7, 0}, Scaling::none},
      {"bl = bu, automatic rescaling", {-1, 2, -1}, {1, 2, 1}, {0, -7, 0}, Scaling::automatic},
      {"width below rhoEnd", {-1, 2, -1}, {1, 2 + 1e-12, 1}, {0.5, 9, 0.5}, Scaling::none},
      {"every variable fixed", {1, 2, 3}, {1, 2, 3}, {0, 0, 0}, Scaling::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> centre{0.5, 0, -0.25};
    BoxWatcher problem(c.lower, c.upper, separableBowl(centre));
    problem.xStart = Vector(3, c.start.data()).clone();
    std::unique_ptr<CorrectScaleOF> rescaled;
    ObjectiveFunction* run = &problem;
    if (c.scaling == Scaling::automatic) {
      rescaled = std::make_unique<CorrectScaleOF>(&problem);
      run = rescaled.get();
    }
    ASSERT_EQ(runOptimizer(0.1, 1e-8, 0, run), 0);
    EXPECT_EQ(problem.outsideEvaluations, 0);
    for (int i = 0; i < 3; i++) {
      if (c.upper[i] - c.lower[i] < 1e-8) {
        EXPECT_GE(problem.xBest[i], c.lower[i]);
        EXPECT_LE(problem.xBest[i], c.upper[i]);
        if (c.lower[i] == c.upper[i]) {
          EXPECT_EQ(problem.xBest[i], c.lower[i]);
        }
      } else {
        EXPECT_NEAR(problem.xBest[i], minOf(maxOf(centre[i], c.lower[i]), c.upper[i]), kSolved);
      }
    }
    ASSERT_EQ(problem.lambda.size(), 6);
  }
}

// The initial sites of a start on a corner, on a bound, or in a box narrower than 2 rho all
// lie in the box, and the set they form is poised.
TEST(BoundsAreHardTest, InitialSitesStayInTheBoxAndArePoised) {
  struct Case {
    const char* what;
    std::vector<double> lower, upper, start;
    double rho;
  } cases[] = {
      {"upper corner", {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, 0.5},
      {"lower corner", {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, 0.5},
      {"middle of a box of width 2 rho", {0, 0}, {1, 1}, {0.5, 0.5}, 0.5},
      {"off centre, box narrower than 2 rho", {0, 0}, {1, 1}, {0.3, 0.9}, 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Increasing in every coordinate, so that every second step is the doubled one first.
    BoxWatcher problem(c.lower, c.upper, [](const Vector& x) { return -x.sumOfSquares(); });
    const int n = static_cast<int>(c.start.size());
    problem.saveValue(Vector(n, c.start.data()), -1, 0);
    InterPolynomial model(2, c.rho, problem.data, &problem);
    ASSERT_TRUE(model.hasBasis());
    EXPECT_EQ(problem.outsideEvaluations, 0);
    for (int j = 0; j < model.pointCount; j++)
      EXPECT_FALSE(problem.outside(model.points[j] + model.basePoint)) << "site " << j;
  }
}

// Model-improvement points: in the box, within sqrt(2) rho of the centre (the combined
// directions of maximizeInBall may be that much longer than rho), and |L| there not
// far below the best of many random points of the ball and the box. Fixed seed, printed.
TEST(BoundsAreHardTest, MaximiserInBallAndBoxIsInsideBothAndNearTheBestSample) {
  constexpr unsigned kSeed = 20261226;
  constexpr int kSamples = 4000;
  // The candidates and the refinement find at least this share of the best sample (measured:
  // 0.78 in the worst of these draws).
  constexpr double kShareOfBestSample = 0.3;
  std::printf("seed %u\n", kSeed);
  std::mt19937 generator(kSeed);
  std::uniform_real_distribution<double> uniform(-1, 1);
  const int n = 4;
  const unsigned N = 15;
  double worstShare = INF;
  for (int trial = 0; trial < 50; trial++) {
    std::vector<double> coefficients(N);
    for (double& a : coefficients) a = uniform(generator);
    const Polynomial L(n, 2, coefficients.data());
    // The centre on a corner of the box, or on one face, or inside.
    Vector lower(n), upper(n), centre(n);
    for (int i = 0; i < n; i++) {
      centre[i] = 0;
      const int kind = (trial + i) % 3;
      lower[i] = kind == 0 ? 0 : -0.3;
      upper[i] = kind == 1 ? 0 : 0.4;
    }
    const Box box(lower, upper, n);
    Vector G(n);
    Matrix H(n, n);
    L.gradientAndHessianAt(centre, G, H);
    const double rho = 0.5;
    double value = 0, ballValue = 0;
    const Vector x =
        maximizeInBallAndRegion(L, centre, G, H, rho, Polytope(box), &value, &ballValue);
    ASSERT_EQ(x.size(), n);
    EXPECT_TRUE(box.contains(x)) << "trial " << trial;
    EXPECT_LE(x.distance2(centre), std::sqrt(2.0) * rho * (1 + 1e-15)) << "trial " << trial;
    EXPECT_EQ(value, absValue(L(x)));
    double bestSample = 0;
    for (int k = 0; k < kSamples; k++) {
      Vector y(n);
      for (int i = 0; i < n; i++) y[i] = uniform(generator) * rho;
      if (y.norm2() > rho) continue;
      box.clampInto(y);
      bestSample = maxOf(bestSample, absValue(L(y)));
    }
    EXPECT_GE(value, kShareOfBestSample * bestSample) << "trial " << trial;
    worstShare = minOf(worstShare, value / bestSample);
  }
  std::printf("worst share of the best sample: %.3f\n", worstShare);
}

// The geometry repair at a corner of the box: a set of points spread over the unit cube, one
// of them its corner (0, 0, 0), is repaired at rho = 0.05 around the corner, every far point
// moved in turn to the point findImprovingPoint picks. Every new point lies in the box near
// the corner, and the set they form is well poised there: the largest |L_j| over random
// points of the ball and the box (the poisedness constant) stays small. Fixed seed, printed.
TEST(BoundsAreHardTest, RepairAtACornerKeepsTheSetInTheBoxAndWellPoised) {
  constexpr unsigned kSeed = 17;
  // Measured: 8.8; with the points of the sphere and the faces alone, without the interior
  // maximisers of the rays, 80.8.
  constexpr double kWellPoised = 20;
  constexpr double kCardinal = 1e-8;  // L_i(p_j) = delta_ij after N exchanges, to rounding
  std::printf("seed %u\n", kSeed);
  std::mt19937 generator(kSeed);
  BoxWatcher problem({0, 0, 0}, {1, 1, 1}, separableBowl({-1, -1, -1}));
  problem.saveValue(makeVector({0, 0, 0}), problem.function(makeVector({0, 0, 0})), 0);
  InterPolynomial model(2, 0.5, problem.data, &problem);
  ASSERT_TRUE(model.hasBasis());
  ASSERT_TRUE(model.basePoint.isZero()) << "the corner is the best point";
  // Random far points in place of the initial sites (whose Lagrange polynomials have special
  // shapes at the corner).
  std::uniform_real_distribution<double> far(0.2, 1);
  for (int j = 1; j < model.pointCount; j++) {
    const Vector y = makeVector({far(generator), far(generator), far(generator)});
    ASSERT_TRUE(model.replacePoint(j, y, problem.function(y)));
  }
  const double rho = 0.05;
  const Box box(problem.bl, problem.bu, 3);
  int moves = 0;
  for (; moves < 2 * model.pointCount; moves++) {
    Vector d(3);
    const int t = model.findImprovingPoint(d, 0, 0, rho);
    if (t < 0) break;
    const Vector x = d + model.basePoint;
    ASSERT_TRUE(box.contains(x)) << "move " << moves;
    EXPECT_LE(d.norm2(), std::sqrt(2.0) * rho * (1 + 1e-15)) << "move " << moves;
    int flag = 0;
    const double f = problem.evaluate(x, &flag);
    ASSERT_TRUE(model.replacePoint(t, d, f)) << "move " << moves;
  }
  // A far point whose Lagrange polynomial has no gradient at the corner is left (the model
  // counts as valid there, as without bounds): measured, 8 of the 9 move.
  std::printf("%d of %d far points moved\n", moves, model.pointCount - 1);
  EXPECT_GE(moves, 1);
  EXPECT_EQ(problem.outsideEvaluations, 0);
  for (int i = 0; i < model.pointCount; i++)
    for (int j = 0; j < model.pointCount; j++)
      EXPECT_NEAR(model.lagrange[i](model.points[j]), i == j ? 1 : 0, kCardinal);
  std::uniform_real_distribution<double> uniform(0, rho);
  double poisedness = 0;
  for (int k = 0; k < 20000; k++) {
    Vector y(3);
    for (int i = 0; i < 3; i++) y[i] = uniform(generator);
    if (y.norm2() > rho) continue;
    for (int j = 0; j < model.pointCount; j++)
      poisedness = maxOf(poisedness, absValue(model.lagrange[j](y)));
  }
  std::printf("largest |L_j| in the ball and the box: %.3g\n", poisedness);
  EXPECT_LT(poisedness, kWellPoised);
}

}  // namespace
}  // namespace TALMIR
