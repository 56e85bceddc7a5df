// Linear constraints are honoured by default: no point handed to f or to the non-linear
// constraint function breaks A x >= b beyond rounding (1e-10 of the row's scale, in the
// user's units), whatever the start, the rows (duplicated, redundant, hundreds inactive) and
// the rescaling; the projection onto the region is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "driver/runOptimizer.h"
#include "model/InterPolynomial.h"
#include "numeric/Polytope.h"
#include "numeric/utilities.h"
#include "objective/CorrectScaleOF.h"
#include "support/CountingObjective.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::CountingObjective;
using testing_support::makeMatrix;
using testing_support::makeVector;
using testing_support::startingFrom;

// The residual below which a row counts as broken, relative to |b| + sum |a_j x_j|.
constexpr double kRounding = 1e-10;

// ---- The projection -------------------------------------------------------------------------

Matrix matrixOf(const std::vector<std::vector<double>>& rows) {
  const int columns = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  Matrix M(static_cast<int>(rows.size()), columns);
  for (size_t i = 0; i < rows.size(); i++)
    for (int j = 0; j < columns; j++) M[static_cast<int>(i)][j] = rows[i][j];
  return M;
}

struct ProjectionCase {
  const char* what;
  std::vector<double> lower, upper;
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs;
  std::vector<double> point, nearest;
};

Box boxOf(const ProjectionCase& c) {
  const int n = static_cast<int>(c.point.size());
  Vector lower(n), upper(n);
  for (int i = 0; i < n; i++) {
    lower[i] = c.lower.empty() ? -INF : c.lower[i];
    upper[i] = c.upper.empty() ? INF : c.upper[i];
  }
  return Box(lower, upper, n);
}

Polytope regionOf(const ProjectionCase& c) {
  if (c.rows.empty()) return Polytope(boxOf(c));
  return Polytope(boxOf(c), matrixOf(c.rows), Vector(static_cast<int>(c.rhs.size()), c.rhs.data()));
}

std::vector<std::vector<double>> repeated(std::vector<double> row, int times) {
  return std::vector<std::vector<double>>(times, row);
}

TEST(PolytopeTest, ProjectionIsTheNearestPointOfTheRegion) {
  const ProjectionCase cases[] = {
      {"box only: the clamp", {0, 0}, {1, 1}, {}, {}, {2, -1}, {1, 0}},
      // Not the box's clamp (0, 0) projected on the row, (0.75, 0.75): 3.82 away, not 3.35.
      {"half-plane x + y >= 1.5 and a box",
       {0, -INF},
       {1, INF},
       {{1, 1}},
       {1.5},
       {-3, 0},
       {0, 1.5}},
      {"triangle, towards its long edge", {0, 0}, {}, {{-1, -1}}, {-1}, {2, 2}, {0.5, 0.5}},
      {"triangle, onto its vertex", {0, 0}, {}, {{-1, -1}}, {-1}, {-1, -1}, {0, 0}},
      {"a point inside stays", {0, 0}, {}, {{-1, -1}}, {-1}, {0.25, 0.5}, {0.25, 0.5}},
      {"x + y <= 2 written 500 times",
       {},
       {},
       repeated({-1, -1}, 500),
       std::vector<double>(500, -2),
       {3, 3},
       {1, 1}},
      {"a redundant row beside the active one",
       {},
       {},
       {{-1, -1}, {-2, -2}, {-1, 0}},
       {-2, -10, -100},
       {3, 3},
       {1, 1}},
      {"oblique cone, onto its axis",
       {-1, -1, -1},
       {1, 1, 1},
       {{1, -1, 0}, {0, 1, -1}, {0, 0, 1}},
       {0, 0, 0},
       {0, 0, 0.5},
       {1.0 / 6, 1.0 / 6, 1.0 / 6}},
      {"units of 1e8", {0, 0}, {}, {{-1, -1}}, {-1e8}, {2e8, 2e8}, {0.5e8, 0.5e8}},
      {"units of 1e-8", {0, 0}, {}, {{-1, -1}}, {-1e-8}, {2e-8, 2e-8}, {0.5e-8, 0.5e-8}},
  };
  for (const ProjectionCase& c : cases) {
    const Polytope region = regionOf(c);
    Vector x = Vector(static_cast<int>(c.point.size()), c.point.data()).clone();
    const bool inside = region.contains(x);
    EXPECT_EQ(region.projectInto(x), !inside) << c.what;
    EXPECT_TRUE(region.contains(x)) << c.what;
    for (int i = 0; i < x.size(); i++) {
      EXPECT_NEAR(x[i], c.nearest[i], 1e-13 * maxOf(1.0, absValue(c.nearest[i]))) << c.what;
    }
  }
}

TEST(PolytopeTest, EmptyRegionLeavesThePointAsItIs) {
  const Polytope region(Box(), makeMatrix({{1, 0}, {-1, 0}}),
                        makeVector({1, 0}));  // x >= 1, x <= 0
  Vector x = makeVector({0.5, 2});
  EXPECT_FALSE(region.projectInto(x));
  EXPECT_EQ(x[0], 0.5);
  EXPECT_EQ(x[1], 2);
}

TEST(PolytopeTest, RoomAlongARayAndRelativeCoordinates) {
  // 0 <= x, x + y <= 1: from (0.25, 0.25) along (1, 1) the room is 1/4 of the way.
  const Polytope region(Box(makeVector({0, -INF}), makeVector({INF, INF}), 2),
                        makeMatrix({{-1, -1}}), makeVector({-1}));
  const Vector x = makeVector({0.25, 0.25});
  EXPECT_DOUBLE_EQ(region.roomAlong(x, makeVector({1, 1})), 0.25);
  EXPECT_DOUBLE_EQ(region.roomAlong(x, makeVector({-1, 0})), 0.25);
  EXPECT_EQ(region.roomAlong(x, makeVector({0, -1})), 1);
  // The same region seen from (0.25, 0.25): the origin is that point.
  const Polytope shifted = region.relativeTo(x);
  EXPECT_TRUE(shifted.contains(makeVector({0, 0})));
  EXPECT_TRUE(shifted.contains(makeVector({0.25, 0.25})));
  EXPECT_FALSE(shifted.contains(makeVector({0.26, 0.25})));
  EXPECT_FALSE(shifted.contains(makeVector({-0.26, 0})));
}

// ---- Runs: a counting wrapper in the user's units --------------------------------------------

// A problem with linear constraints that counts the calls of f and of its non-linear
// constraints at points that break a row beyond rounding.
class RowWatcher : public CountingObjective {
 public:
  using Constraint = std::function<double(const Vector&)>;
  RowWatcher(int n, Function f, const std::vector<std::vector<double>>& rows,
             const std::vector<double>& rhs, std::vector<Constraint> constraintFunctions = {})
      : CountingObjective(n, std::move(f)), constraints(std::move(constraintFunctions)) {
    setDefaultBounds();
    A = matrixOf(rows);
    b = Vector(static_cast<int>(rhs.size()), rhs.data()).clone();
    nNLConstraints = static_cast<int>(constraints.size());
    initTolLC();
  }
  double worstRow(const Vector& x) const {
    double worst = 0;
    for (int i = 0; i < A.lineCount(); i++) {
      double scale = absValue(b[i]);
      for (int j = 0; j < x.size(); j++) scale += absValue(A[i][j] * x[j]);
      worst = maxOf(worst, (b[i] - A.lineDot(i, x)) / maxOf(scale, 1e-300));
    }
    return worst;
  }
  bool outside(const Vector& x) const {
    for (int i = 0; i < x.size(); i++)
      if (!(x[i] >= bl[i] && x[i] <= bu[i])) return true;
    return worstRow(x) > kRounding;
  }
  double eval(const Vector& x, int* errorFlag) override {
    if (outside(x)) outsideEvaluations++;
    return CountingObjective::eval(x, errorFlag);
  }
  double evalNLConstraint(int j, const Vector& x, int* errorFlag) override {
    *errorFlag = 0;
    if (outside(x)) outsideConstraintCalls++;
    return constraints[j](x);
  }
  std::vector<Constraint> constraints;
  int outsideEvaluations = 0;
  int outsideConstraintCalls = 0;
};

std::vector<std::vector<double>> withInactiveRows(std::vector<std::vector<double>> rows,
                                                  std::vector<double>* rhs, int count) {
  // x1 + x2 <= 4 + k / count - 1 ... all of them at least 1 away from (1, 1).
  for (int k = 0; k < count; k++) {
    const double angle = 2 * M_PI * k / count;
    rows.push_back({-std::cos(angle), -std::sin(angle)});
    rhs->push_back(-(3 + std::cos(angle) + std::sin(angle)));
  }
  return rows;
}

struct RunCase {
  const char* what;
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs;
  std::vector<double> start, solution;
  double scale;  // the variables of the user are s times those of the rows above
  bool rescaled;
  int evaluationLimit;
};

// (x1 - 2)^2 + (x2 - 2)^2 with the rows; the solution (1, 1) on x1 + x2 <= 2 unless stated.
std::vector<RunCase> runCases() {
  std::vector<double> rhs1000 = {-2};
  const auto rows1000 = withInactiveRows({{-1, -1}}, &rhs1000, 1000);
  return {
      {"x1 + x2 <= 2", {{-1, -1}}, {-2}, {0, 0}, {1, 1}, 1, false, 60},
      {"x1 + x2 <= 2 written 500 times",
       repeated({-1, -1}, 500),
       std::vector<double>(500, -2),
       {0, 0},
       {1, 1},
       1,
       false,
       60},
      {"x1 + x2 <= 2 and 1000 inactive rows", rows1000, rhs1000, {0, 0}, {1, 1}, 1, false, 60},
      {"start outside, projected", {{-1, -1}}, {-2}, {3, 0}, {1, 1}, 1, false, 60},
      {"start on a vertex", {{-1, -1}, {1, 0}}, {-2, 0}, {0, 2}, {1, 1}, 1, false, 60},
      {"a cone whose vertex is the answer",
       {{-1, -1}, {-1, 1}},
       {-2, 0},
       {0, 0},
       {1, 1},
       1,
       false,
       80},
      {"units of 1e8, rescaled", {{-1, -1}}, {-2}, {0, 0}, {1, 1}, 1e8, true, 60},
      {"units of 1e-8, rescaled", {{-1, -1}}, {-2}, {0, 0}, {1, 1}, 1e-8, true, 60},
  };
}

class LinearConstraintsHonoured : public ::testing::TestWithParam<RunCase> {};

TEST_P(LinearConstraintsHonoured, NoCallBreaksARowAndTheAnswerIsRight) {
  const RunCase& c = GetParam();
  const double s = c.scale;
  // In the user's units x = s u: the rows a.u >= b become a.x >= s b.
  std::vector<double> rhs(c.rhs);
  for (double& v : rhs) v *= s;
  RowWatcher problem(
      2, [s](const Vector& x) { return square(x[0] / s - 2) + square(x[1] / s - 2); }, c.rows, rhs,
      {[s](const Vector& x) { return 9 - square(x[0] / s) - square(x[1] / s); }});
  problem.xStart = makeVector({c.start[0] * s, c.start[1] * s});
  std::unique_ptr<CorrectScaleOF> rescaled;
  ObjectiveFunction* run = &problem;
  if (c.rescaled) {
    rescaled = std::make_unique<CorrectScaleOF>(&problem, makeVector({s, s}));
    run = rescaled.get();
  }
  ASSERT_EQ(runOptimizer(c.rescaled ? 0.5 : 0.5 * s, c.rescaled ? 1e-8 : 1e-8 * s, 0, run), 0);
  EXPECT_EQ(problem.outsideEvaluations, 0) << "of " << problem.evaluations;
  EXPECT_EQ(problem.outsideConstraintCalls, 0);
  EXPECT_LE(problem.worstRow(problem.xBest), kRounding);
  EXPECT_NEAR(problem.xBest[0] / s, c.solution[0], 1e-6) << c.what;
  EXPECT_NEAR(problem.xBest[1] / s, c.solution[1], 1e-6) << c.what;
  EXPECT_LE(problem.evaluations, c.evaluationLimit) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Rows, LinearConstraintsHonoured, ::testing::ValuesIn(runCases()));

// Cleared, the option gives back sampling outside the rows: the model-improvement points of a
// run along an active row fall on both sides of it; the answer still holds the row.
TEST(LinearConstraintsHonouredTest, OptionOffSamplesOutsideAndStillEndsInside) {
  for (bool honour : {true, false}) {
    RowWatcher problem(2, [](const Vector& x) { return square(x[0] - 2) + square(x[1] - 2); },
                       {{-1, -1}}, {-2});
    problem.honourLinear = honour;
    problem.xStart = makeVector({0, 0});
    ASSERT_EQ(runOptimizer(0.5, 1e-8, 0, &problem), 0);
    if (honour) {
      EXPECT_EQ(problem.outsideEvaluations, 0);
    } else {
      EXPECT_GT(problem.outsideEvaluations, 0);
    }
    EXPECT_LE(problem.worstRow(problem.xBest), kRounding) << honour;
    EXPECT_NEAR(problem.xBest[0], 1, 1e-6) << honour;
  }
}

// The first phase (n+1 or 2n+1 points to start, the set growing to the full design) keeps
// every call inside the rows as well, from inside, from outside and from a vertex.
TEST(LinearConstraintsHonouredTest, FirstPhaseKeepsEveryCallInsideTheRows) {
  const std::vector<double> starts[] = {{0, 0}, {3, 0}, {0, 2}};
  for (InitialPoints design : {InitialPoints::simplex, InitialPoints::twoSided}) {
    for (const std::vector<double>& start : starts) {
      RowWatcher problem(2, [](const Vector& x) { return square(x[0] - 2) + square(x[1] - 2); },
                         {{-1, -1}, {1, 0}}, {-2, 0},
                         {[](const Vector& x) { return 9 - x.sumOfSquares(); }});
      problem.xStart = makeVector({start[0], start[1]});
      ASSERT_EQ(runOptimizer(0.5, 1e-8, 0, &problem, nullptr, nullptr, startingFrom(design)), 0);
      EXPECT_EQ(problem.outsideEvaluations, 0) << start[0] << ", " << start[1];
      EXPECT_EQ(problem.outsideConstraintCalls, 0);
      EXPECT_NEAR(problem.xBest[0], 1, 1e-6);
      EXPECT_NEAR(problem.xBest[1], 1, 1e-6);
    }
  }
}

// ---- Poisedness at a vertex -----------------------------------------------------------------

// The cone x1 >= x2 >= x3 >= 0 (oblique faces through its vertex 0), as rows, with the box
// -1 <= x <= 1; f grows into the cone, so that its vertex is the best point.
class ConeProblem : public RowWatcher {
 public:
  ConeProblem()
      : RowWatcher(
            3, [](const Vector& x) { return x[0] + 0.5 * x[1] + 0.25 * x[2] + x.sumOfSquares(); },
            {{1, -1, 0}, {0, 1, -1}, {0, 0, 1}}, {0, 0, 0}) {
    bl.fill(-1);
    bu.fill(1);
    initTolLC();
  }
};

// The largest |L_j| over random points of the ball of radius rho around the base point and
// the region (the poisedness constant of the set there).
double poisednessInRegion(const InterPolynomial& model, const RowWatcher& problem, double rho,
                          std::mt19937& generator) {
  std::uniform_real_distribution<double> uniform(-rho, rho);
  double largest = 0;
  int inside = 0;
  for (int k = 0; k < 200000 && inside < 20000; k++) {
    Vector y(3);
    for (int i = 0; i < 3; i++) y[i] = uniform(generator);
    if (y.norm2() > rho || problem.outside(y + model.basePoint)) continue;
    inside++;
    for (int j = 0; j < model.pointCount; j++)
      largest = maxOf(largest, absValue(model.lagrange[j](y)));
  }
  return largest;
}

// From the vertex of the cone: the initial sites lie in it, and the set is well poised in the
// part of the ball inside it. Then the repair of a set spread over the cone, at rho = 0.05
// around the vertex: every new point lies in the cone and the repaired set is well poised
// there. Fixed seed, printed.
TEST(LinearConstraintsHonouredTest, SetsAtAVertexStayInsideAndWellPoised) {
  constexpr unsigned kSeed = 23;
  // Measured: 0.96 for the initial sites, 11 after the repair (the box corner of
  // boundsAreHardTest: 8.8). Before directions along faces were allowed their rounding, the
  // third direction at this vertex was 0 and no basis could be built.
  constexpr double kWellPoised = 40;
  std::printf("seed %u\n", kSeed);
  std::mt19937 generator(kSeed);
  ConeProblem problem;
  const Vector vertex = makeVector({0, 0, 0});
  problem.saveValue(vertex, problem.function(vertex), 0);
  InterPolynomial model(2, 0.5, problem.data, &problem);
  ASSERT_TRUE(model.hasBasis());
  EXPECT_EQ(problem.outsideEvaluations, 0);
  ASSERT_TRUE(model.basePoint.isZero()) << "the vertex is the best point";
  const double initial = poisednessInRegion(model, problem, 0.5, generator);
  std::printf("initial sites: largest |L_j| in the ball and the cone %.3g\n", initial);
  EXPECT_LE(initial, kWellPoised);

  std::uniform_real_distribution<double> far(0.2, 1);
  for (int j = 1; j < model.pointCount; j++) {
    // Sorted coordinates lie in the cone.
    std::vector<double> c = {far(generator), far(generator), far(generator)};
    std::sort(c.begin(), c.end(), [](double a, double b) { return a > b; });
    const Vector y = makeVector({c[0], c[1], c[2]});
    ASSERT_TRUE(model.replacePoint(j, y, problem.function(y)));
  }
  const double rho = 0.05;
  int moves = 0;
  for (; moves < 2 * model.pointCount; moves++) {
    Vector d(3);
    const int t = model.findImprovingPoint(d, 0, 0, rho);
    if (t < 0) break;
    const Vector x = d + model.basePoint;
    ASSERT_FALSE(problem.outside(x)) << "move " << moves;
    int flag = 0;
    const double f = problem.evaluate(x, &flag);
    ASSERT_TRUE(model.replacePoint(t, d, f)) << "move " << moves;
  }
  std::printf("%d of %d far points moved\n", moves, model.pointCount - 1);
  EXPECT_GE(moves, 1);
  EXPECT_EQ(problem.outsideEvaluations, 0);
  const double repaired = poisednessInRegion(model, problem, rho, generator);
  std::printf("after the repair: largest |L_j| in the ball and the cone %.3g\n", repaired);
  EXPECT_LE(repaired, kWellPoised);
}

}  // namespace
}  // namespace TALMIR
