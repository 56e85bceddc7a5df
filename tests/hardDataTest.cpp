// Right answers on hard data, through runOptimizer: rows written in any units are the same
// constraints (the same answer, multipliers in the units written), and a feasible set of one
// point is solved in one evaluation, ended as fixed (the Octave front's exit flag 1).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "driver/runMonitor.h"
#include "driver/runOptimizer.h"
#include "numeric/Polytope.h"
#include "numeric/utilities.h"
#include "objective/CorrectScaleOF.h"
#include "solvers/restoreFeasibility.h"
#include "support/CountingObjective.h"
#include "support/TestSupport.h"
#include "support/hockSchittkowskiEqualities.h"

namespace TALMIR {
namespace {

using testing_support::consoleText;
using testing_support::CountingObjective;
using testing_support::EqualityProblem;
using testing_support::makeVector;
using testing_support::ScalarFunction;

// rhoend 1e-8 on a quadratic: the answer to well below this.
constexpr double kAnswer = 1e-6;
// The multiplier of the active row comes from the model's gradient at the answer.
constexpr double kMultiplier = 1e-4;
// Calls of each constraint before the verdict on an infeasible start in two variables: two
// inner runs of the restoration from rho = 0.5 to 1e-7, about 50 points each.
constexpr int kRestorationCallBound = 120;

class EndWatcher : public RunMonitor {
 public:
  bool afterIteration(const RunProgress&) override { return false; }
  void afterRun(const RunProgress&, RunEnd end) override { ends.push_back(end); }
  std::vector<RunEnd> ends;
};

struct RowCase {
  const char* what;
  std::vector<std::vector<double>> rows;  // A x >= b
  std::vector<double> rhs;
  std::vector<double> lower, upper;  // empty: no bounds
  std::vector<double> start, solution;
  int activeRow;            // the row whose multiplier is checked (-1: none)
  double activeMultiplier;  // its multiplier in the units written
  int evaluationLimit;      // 1: the feasible set is one point
  RunEnd end;
};

std::vector<RowCase> rowCases() {
  std::vector<RowCase> cases;
  // (x1 - 2)^2 + (x2 - 1)^2 on x1 + x2 <= 2: the answer (1.5, 0.5), grad f = (-1, -1) there,
  // that is 1/s times the gradient of the row written times s.
  for (double s : {1.0, 1e-6, 1e-8, 1e12}) {
    cases.push_back({"x1 + x2 <= 2 written times s",
                     {{-s, -s}},
                     {-2 * s},
                     {},
                     {},
                     {0, 0},
                     {1.5, 0.5},
                     0,
                     1 / s,
                     60,
                     RunEnd::rhoEnd});
    cases.push_back({"x1 + x2 <= 2 and the inactive x1 >= -10 written times s",
                     {{-1, -1}, {s, 0}},
                     {-2, -10 * s},
                     {},
                     {},
                     {0, 0},
                     {1.5, 0.5},
                     0,
                     1,
                     60,
                     RunEnd::rhoEnd});
  }
  cases.push_back({"x1 + x2 <= 2 from the far start (1e6, -3e6)",
                   {{-1, -1}},
                   {-2},
                   {},
                   {},
                   {1e6, -3e6},
                   {1.5, 0.5},
                   0,
                   1,
                   200,
                   RunEnd::rhoEnd});
  // A start on the vertex of x1 >= 0, x2 >= 0 with the third row x1 + x2 >= -1e-6 nearly
  // active there (it had ended at the start: "cannot construct lagrange basis").
  cases.push_back({"a vertex with a third row 1e-6 from active",
                   {{1, 0}, {0, 1}, {1, 1}},
                   {0, 0, -1e-6},
                   {},
                   {},
                   {0, 0},
                   {2, 1},
                   -1,
                   0,
                   60,
                   RunEnd::rhoEnd});
  // The apex of the acute wedge x2 >= 10 |x1|: the answer on its edge x2 = 10 x1.
  cases.push_back({"the apex of the wedge x2 >= 10 |x1|",
                   {{-10, 1}, {10, 1}},
                   {0, 0},
                   {},
                   {},
                   {0, 0},
                   {12.0 / 101, 120.0 / 101},
                   -1,
                   0,
                   80,
                   RunEnd::rhoEnd});
  // A polytope of one point: bounds [1, 5]^2 with x1 + x2 <= 2 (it ended through a division
  // by zero in the first model), and the same point left by rows alone (7 calls at it).
  cases.push_back({"bounds [1, 5]^2 and x1 + x2 <= 2",
                   {{-1, -1}},
                   {-2},
                   {1, 1},
                   {5, 5},
                   {3, 3},
                   {1, 1},
                   -1,
                   0,
                   1,
                   RunEnd::fixed});
  cases.push_back({"x1 + x2 <= 2, x1 >= 1, x2 >= 1 as rows",
                   {{-1, -1}, {1, 0}, {0, 1}},
                   {-2, 1, 1},
                   {},
                   {},
                   {3, 3},
                   {1, 1},
                   -1,
                   0,
                   1,
                   RunEnd::fixed});
  cases.push_back({"x1 + x2 = 1 as two rows and x1 - x2 = 0 as two rows times 1e-6",
                   {{1, 1}, {-1, -1}, {1e-6, -1e-6}, {-1e-6, 1e-6}},
                   {1, -1, 0, 0},
                   {},
                   {},
                   {0.5, 0.5},
                   {0.5, 0.5},
                   -1,
                   0,
                   1,
                   RunEnd::fixed});
  return cases;
}

class RowsAndPolytopes : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowsAndPolytopes, AnswerMultiplierAndEndAreThoseOfTheUnitRows) {
  const RowCase& c = GetParam();
  CountingObjective problem(2, [](const Vector& x) { return square(x[0] - 2) + square(x[1] - 1); });
  problem.setDefaultBounds();
  if (!c.lower.empty()) {
    problem.bl = makeVector({c.lower[0], c.lower[1]});
    problem.bu = makeVector({c.upper[0], c.upper[1]});
  }
  const int m = static_cast<int>(c.rows.size());
  problem.A = Matrix(m, 2);
  for (int i = 0; i < m; i++)
    for (int j = 0; j < 2; j++) problem.A[i][j] = c.rows[i][j];
  problem.b = Vector(m, c.rhs.data()).clone();
  problem.initTolLC();
  problem.xStart = makeVector({c.start[0], c.start[1]});
  EndWatcher watcher;
  ASSERT_EQ(runOptimizer(0.5, 1e-8, 0, &problem, nullptr, &watcher), 0) << c.what;
  EXPECT_NEAR(problem.xBest[0], c.solution[0], kAnswer) << c.what << ", s = " << c.rows[0][0];
  EXPECT_NEAR(problem.xBest[1], c.solution[1], kAnswer) << c.what << ", s = " << c.rows[0][0];
  EXPECT_LE(problem.evaluations, c.evaluationLimit) << c.what;
  ASSERT_EQ(watcher.ends.size(), 1u);
  EXPECT_EQ(watcher.ends[0], c.end) << c.what;
  if (c.activeRow >= 0) {
    const double lambda = problem.lambda[2 * 2 + c.activeRow];
    EXPECT_NEAR(lambda / c.activeMultiplier, 1, kMultiplier) << c.what << ": " << lambda;
  }
}

INSTANTIATE_TEST_SUITE_P(HardData, RowsAndPolytopes, ::testing::ValuesIn(rowCases()));

// The point of the polygon of the rows cos(a_k) x1 + sin(a_k) x2 <= 1, a_k = 2 pi k / m,
// nearest to p: the nearest point of the nearest of its edges (vertex v_k between the rows
// k - 1 and k, at radius 1 / cos(pi / m) and angle a_k - pi / m).
Vector nearestPointOfPolygon(int m, const Vector& p) {
  const double r = 1 / std::cos(M_PI / m);
  auto vertex = [&](int k) {
    const double a = 2 * M_PI * k / m - M_PI / m;
    return makeVector({r * std::cos(a), r * std::sin(a)});
  };
  Vector best;
  double bestDistance = INF;
  for (int k = 0; k < m; k++) {
    const Vector u = vertex(k), v = vertex(k + 1);
    const Vector d = v - u;
    const double t = minOf(maxOf((p - u).dot(d) / d.dot(d), 0.0), 1.0);
    Vector q = u.clone();
    for (int i = 0; i < 2; i++) q[i] += t * d[i];
    const double distance = (p - q).norm2();
    if (distance < bestDistance) {
      bestDistance = distance;
      best = q;
    }
  }
  return best;
}

// A polygon of 2,000 rows around the unit disc, from a start outside and from its centre: the
// answer is the polygon's point nearest to (2, 1) (a vertex: the direction of (2, 1) lies
// between the normals of two edges), to rhoend, inside every row. It had stalled 1.9e-3 from
// it (0.09 with a tighter row tolerance): the step started from the rows active at trial
// points that had not been accepted, two rows far from x_k whose vertex lay beyond the radius,
// and was 0 at every radius.
TEST(RowsAndPolytopesTest, PolygonOfTwoThousandRows) {
  const int m = 2000;
  const Vector answer = nearestPointOfPolygon(m, makeVector({2, 1}));
  for (const std::vector<double>& start : {std::vector<double>{3, -4}, {0, 0}}) {
    CountingObjective problem(2,
                              [](const Vector& x) { return square(x[0] - 2) + square(x[1] - 1); });
    problem.setDefaultBounds();
    problem.A = Matrix(m, 2);
    problem.b = Vector(m);
    for (int k = 0; k < m; k++) {
      const double angle = 2 * M_PI * k / m;
      problem.A[k][0] = -std::cos(angle);
      problem.A[k][1] = -std::sin(angle);
      problem.b[k] = -1;
    }
    problem.initTolLC();
    problem.xStart = makeVector({start[0], start[1]});
    EndWatcher watcher;
    ASSERT_EQ(runOptimizer(0.5, 1e-8, 0, &problem, nullptr, &watcher), 0);
    for (int k = 0; k < m; k++)
      EXPECT_GE(problem.rowSlack(k, problem.xBest), -1e-12) << "row " << k;
    EXPECT_NEAR(problem.xBest[0], answer[0], kAnswer) << start[0] << ", " << start[1];
    EXPECT_NEAR(problem.xBest[1], answer[1], kAnswer) << start[0] << ", " << start[1];
    EXPECT_LE(problem.evaluations, 120) << start[0] << ", " << start[1];
    ASSERT_EQ(watcher.ends.size(), 1u);
    EXPECT_EQ(watcher.ends[0], RunEnd::rhoEnd);
  }
}

TEST(PolytopeTest, OnePointIsFoundFromItsImplicitEqualities) {
  const Box box(makeVector({1, 1}), makeVector({5, 5}), 2);
  // One point: the row x1 + x2 <= 2 and the bounds x >= 1 meet at (1, 1) alone.
  const Polytope corner(box, testing_support::makeMatrix({{-1, -1}}), makeVector({-2}));
  EXPECT_TRUE(corner.isSinglePoint(makeVector({1, 1})));
  // A segment (x1 + x2 = 6 as two rows) and a vertex with room: more than one point.
  const Polytope segment(box, testing_support::makeMatrix({{1, 1}, {-1, -1}}), makeVector({6, -6}));
  EXPECT_FALSE(segment.isSinglePoint(makeVector({3, 3})));
  EXPECT_EQ(segment.implicitEqualityRank(makeVector({3, 3})), 1);
  EXPECT_EQ(segment.implicitEqualityRank(makeVector({1, 5})), 1);
  EXPECT_FALSE(segment.isSinglePoint(makeVector({1, 5})));
  const Polytope wedge(box, testing_support::makeMatrix({{-1, -1}}), makeVector({-2.001}));
  EXPECT_FALSE(wedge.isSinglePoint(makeVector({1, 1})));
  EXPECT_EQ(wedge.implicitEqualityRank(makeVector({1, 1})), 0);
}

// An equality written as two rows leaves no interior, where no model can be sampled with
// every point inside the rows: the run says so (the front solves such a pair as an equality).
TEST(RowsAndPolytopesTest, FeasibleSetWithoutInteriorIsSaid) {
  CountingObjective problem(2, [](const Vector& x) { return square(x[0] - 2) + square(x[1]); });
  problem.setDefaultBounds();
  problem.A = testing_support::makeMatrix({{1, 1}, {-1e-6, -1e-6}});
  problem.b = makeVector({1, -1e-6});
  problem.initTolLC();
  testing_support::clearConsole();
  runOptimizer(0.5, 1e-8, 0, &problem);
  EXPECT_NE(consoleText().find("The bounds and linear constraints leave no interior: 1 of 2 "
                               "directions are fixed"),
            std::string::npos)
      << consoleText();
  EXPECT_NEAR(problem.xBest[0] + problem.xBest[1], 1, 1e-12);
}

// m nested discs x'x <= 1 + j / m as c_j(x) >= 0, the first one binding, given all at once:
// counts the calls that measure every constraint and those that ask for one.
class NestedDiscs : public CountingObjective {
 public:
  explicit NestedDiscs(int m)
      : CountingObjective(2, [](const Vector& x) { return square(x[0] - 2) + square(x[1] - 1); }) {
    nNLConstraints = m;
    setDefaultBounds();
    initTolLC();
  }
  double evalNLConstraint(int j, const Vector& x, int* errorFlag) override {
    oneAtATime++;
    *errorFlag = 0;
    return 1 + static_cast<double>(j) / nNLConstraints - x.sumOfSquares();
  }
  void evalNLConstraints(const Vector& x, int count, double* values, int* errorFlags) override {
    atOnce++;
    points.push_back(x.clone());
    for (int j = 0; j < count; j++) {
      values[j] = 1 + static_cast<double>(j) / nNLConstraints - x.sumOfSquares();
      errorFlags[j] = 0;
    }
  }
  int oneAtATime = 0;
  int atOnce = 0;
  std::vector<Vector> points;
};

// Every constraint of a point in one call, with and without the rescaling objective around
// the user's, never twice at a point; 10,000 nearly parallel constraints give the answer of
// the unit disc (the correction onto the models had solved a system of every violated one).
TEST(ManyConstraintsTest, OneCallPerPointForEveryConstraint) {
  for (bool rescaled : {false, true}) {
    NestedDiscs problem(10000);
    CorrectScaleOF scaled(&problem, makeVector({1, 1}));
    ObjectiveFunction* run = rescaled ? static_cast<ObjectiveFunction*>(&scaled) : &problem;
    ASSERT_EQ(runOptimizer(0.5, 1e-8, 0, run), 0) << rescaled;
    const Vector& x = rescaled ? scaled.xBest : problem.xBest;
    EXPECT_NEAR(x[0], 2 / std::sqrt(5.0), 1e-6) << rescaled;
    EXPECT_NEAR(x[1], 1 / std::sqrt(5.0), 1e-6) << rescaled;
    EXPECT_EQ(problem.oneAtATime, 0) << rescaled;
    EXPECT_GT(problem.atOnce, 0) << rescaled;
    // From a feasible start every point measured is a point evaluated.
    EXPECT_LE(problem.atOnce, problem.evaluations) << rescaled;
    for (std::size_t a = 0; a < problem.points.size(); a++)
      for (std::size_t b = 0; b < a; b++)
        EXPECT_FALSE(problem.points[a] == problem.points[b]) << rescaled << ": point " << a;
  }
}

// ---- Failure faces ---------------------------------------------------------------------------

struct FaceCase {
  const char* what;
  std::vector<double> start;
  std::function<bool(const Vector&)> fails;
  std::vector<double> answer;  // the best point of the region where f can be computed
  // How far from it the answer may lie when the run ends at rhoend (rhoend 1e-6). Measured
  // with the full design: the answers along a face across the axes stop short, 1.3e-4 on the
  // half-plane and 5e-4 on the disc (they had been 0.17 and 0.27 off, with rho at rhoend), and
  // now end as a face not followed, their evaluations leaving the face's tilt open; with the
  // first phase, whose surveys move x_k along the face, 1.4e-5 / 3.9e-6 (n+1 / 2n+1) on the
  // half-plane, 3.3e-6 / 1.9e-6 on the disc, 6e-7 on the island and 1.5e-5 / 2.3e-5 and
  // 7.7e-5 / 2.7e-5 on the half-spaces of 3 and 5 variables (the first three had been 0.17 /
  // 0.25, 0.26 / 0.17 and 2.7e-3 off, each with rho at rhoend).
  double converged;
  // The weight of (x1 - xn)^2 / 2 in f = |x - 2|^2 + ..., which leaves the answer where it is
  // (a half-space's best point has x1 = xn) and the gradient there off the face's normal.
  double coupling = 0;
  InitialPoints design = InitialPoints::full;
};

void PrintTo(const FaceCase& c, std::ostream* out) {
  *out << c.what << " from "
       << (c.design == InitialPoints::full      ? "the full design"
           : c.design == InitialPoints::simplex ? "n+1 points"
                                                : "2n+1 points");
}

std::vector<FaceCase> faceCases() {
  const double r = 1 / std::sqrt(2.0);
  // The island |x - (0.3, 0.1)| <= 0.01 around the start: its point nearest to (2, 2).
  const double dx = 1.7, dy = 1.9, d = std::sqrt(dx * dx + dy * dy);
  const auto sumAbove1 = [](const Vector& x) {
    double sum = 0;
    for (int i = 0; i < x.size(); i++) sum += x[i];
    return sum > 1;
  };
  const std::vector<FaceCase> faces = {
      {"the half-plane x1 + x2 <= 1.5",
       {0, 0},
       [](const Vector& x) { return x[0] + x[1] > 1.5; },
       {0.75, 0.75},
       3e-4},
      {"the unit disc",
       {0, 0},
       [](const Vector& x) { return x[0] * x[0] + x[1] * x[1] > 1; },
       {r, r},
       1e-3},
      {"an island of radius 0.01 around the start",
       {0.3, 0.1},
       [](const Vector& x) { return square(x[0] - 0.3) + square(x[1] - 0.1) > 1e-4; },
       {0.3 + 0.01 * dx / d, 0.1 + 0.01 * dy / d},
       1e-4},
      // The full design ended 0.38 off through the MEX (said), 0.041 off through talmir
      // (rescaled, exit flag 1).
      {"the half-space x1 + x2 + x3 <= 1", std::vector<double>(3, 0), sumAbove1,
       std::vector<double>(3, 1.0 / 3), 2e-4, 1},
      // The full design ended 0.55 off with rho at rhoend, nothing said: its best point came
      // from the first set and no step succeeded after it.
      {"the half-space x1 + ... + x5 <= 1", std::vector<double>(5, 0), sumAbove1,
       std::vector<double>(5, 0.2), 2e-4, 1},
  };
  std::vector<FaceCase> cases;
  for (InitialPoints design :
       {InitialPoints::full, InitialPoints::simplex, InitialPoints::twoSided}) {
    for (FaceCase c : faces) {
      c.design = design;
      cases.push_back(c);
    }
  }
  return cases;
}

class FailureFaces : public ::testing::TestWithParam<FaceCase> {};

// The full design: either the answer or the end that says it is not one (every face measured
// ends so). The first phase: the answer, with rho at rhoend.
TEST_P(FailureFaces, AnswerOnTheFaceWhereTheObjectiveStopsFailing) {
  const FaceCase& c = GetParam();
  const int n = static_cast<int>(c.start.size());
  const double coupling = c.coupling;
  CountingObjective problem(n, [coupling](const Vector& x) {
    double f = 0.5 * coupling * square(x[0] - x[x.size() - 1]);
    for (int i = 0; i < x.size(); i++) f += square(x[i] - 2);
    return f;
  });
  problem.failWhen = c.fails;
  for (int i = 0; i < n; i++) problem.xStart[i] = c.start[i];
  testing_support::clearConsole();
  EndWatcher watcher;
  ASSERT_EQ(runOptimizer(0.5, 1e-6, 0, &problem, nullptr, &watcher,
                         testing_support::startingFrom(c.design)),
            0)
      << c.what;
  double error = 0;
  for (int i = 0; i < n; i++) error += square(problem.xBest[i] - c.answer[i]);
  error = std::sqrt(error);
  ASSERT_EQ(watcher.ends.size(), 1u);
  EXPECT_FALSE(c.fails(problem.xBest)) << c.what;
  if (c.design == InitialPoints::full && watcher.ends[0] == RunEnd::unfollowedFace) {
    EXPECT_NE(consoleText().find("the steps could not follow"), std::string::npos) << c.what;
    return;
  }
  EXPECT_EQ(watcher.ends[0], RunEnd::rhoEnd) << c.what << "\n" << consoleText();
  EXPECT_LT(error, c.converged) << c.what << ": " << error << " off";
}

INSTANTIATE_TEST_SUITE_P(HardData, FailureFaces, ::testing::ValuesIn(faceCases()));

// The half-space sum(x) <= 1 of 5 variables with a row sum(x) <= 10 that stays inactive, from
// the full design (the default with linear rows): the answer, or an end that says it is not
// one. Rescaled, such a run had ended 0.55 off with rho at rhoend, nothing said (through
// talmir 0.13 off with exit flag 1): the end's test of the face left every problem with rows
// alone.
TEST(FailureFacesTest, AnInactiveRowKeepsTheEndsTestOfTheFace) {
  const int n = 5;
  CountingObjective problem(n, [](const Vector& x) {
    double f = 0.5 * square(x[0] - x[x.size() - 1]);
    for (int i = 0; i < x.size(); i++) f += square(x[i] - 2);
    return f;
  });
  problem.failWhen = [](const Vector& x) {
    double sum = 0;
    for (int i = 0; i < x.size(); i++) sum += x[i];
    return sum > 1;
  };
  problem.A = Matrix(1, n);
  for (int i = 0; i < n; i++) problem.A[0][i] = -1;
  problem.b = makeVector({-10});
  problem.initTolLC();
  for (int i = 0; i < n; i++) problem.xStart[i] = 0;
  std::unique_ptr<CorrectScaleOF> rescaled = std::make_unique<CorrectScaleOF>(&problem);
  testing_support::clearConsole();
  EndWatcher watcher;
  ASSERT_EQ(runOptimizer(0.5, 1e-6, 0, rescaled.get(), nullptr, &watcher), 0);
  ASSERT_EQ(watcher.ends.size(), 1u);
  double error = 0;
  for (int i = 0; i < n; i++) error += square(problem.xBest[i] - 0.2);
  error = std::sqrt(error);
  if (watcher.ends[0] == RunEnd::rhoEnd) {
    EXPECT_LT(error, 2e-4) << "converged " << error << " off\n" << consoleText();
  } else {
    EXPECT_EQ(watcher.ends[0], RunEnd::unfollowedFace) << consoleText();
    EXPECT_NE(consoleText().find("the steps could not follow"), std::string::npos);
  }
}

// A face along an axis (f fails at x1 > 1) from the full design: the steps learn it as a face
// of their box and slide along it, and the evaluations around the answer pin its direction,
// so the end's test of the face keeps the answer converged (measured 7.3e-9 off, 72
// evaluations), as it does not where they leave the face free to tilt.
TEST(FailureFacesTest, FaceAlongAnAxisIsConvergedFromTheFullDesign) {
  CountingObjective problem(2, [](const Vector& x) { return square(x[0] - 2) + square(x[1] - 2); });
  problem.failWhen = [](const Vector& x) { return x[0] > 1; };
  problem.xStart = makeVector({0, 0});
  testing_support::clearConsole();
  EndWatcher watcher;
  ASSERT_EQ(runOptimizer(0.5, 1e-6, 0, &problem, nullptr, &watcher), 0);
  ASSERT_EQ(watcher.ends.size(), 1u);
  EXPECT_EQ(watcher.ends[0], RunEnd::rhoEnd) << consoleText();
  EXPECT_LT(std::hypot(problem.xBest[0] - 1, problem.xBest[1] - 2), 1e-6)
      << "(" << problem.xBest[0] << ", " << problem.xBest[1] << ")";
}

// One rho only (rhostart = rhoend = 1e-3) from the foot of the half-plane's face, 1 from its
// best point: a survey finds the face's tilt a few rho along it, and the line from x_k through
// its better point, doubled while f decreases along it, follows the face to the best point
// within that rho (surveys of 2 rho each would have run out 1.0 from it, ending the run as a
// face not followed). Measured 4.6e-4 from it, in 171 evaluations.
TEST(FailureFacesTest, OneRhoFollowsALongFaceToItsBestPoint) {
  CountingObjective problem(2, [](const Vector& x) { return square(x[0] - 2) + square(x[1] - 2); });
  problem.failWhen = [](const Vector& x) { return x[0] + x[1] > 1.5; };
  problem.xStart = makeVector({1.499, 0});
  EndWatcher watcher;
  ASSERT_EQ(runOptimizer(1e-3, 1e-3, 0, &problem, nullptr, &watcher,
                         testing_support::startingFrom(InitialPoints::simplex)),
            0);
  ASSERT_EQ(watcher.ends.size(), 1u);
  EXPECT_EQ(watcher.ends[0], RunEnd::rhoEnd) << consoleText();
  EXPECT_LT(std::hypot(problem.xBest[0] - 0.75, problem.xBest[1] - 0.75), 2e-3)
      << "(" << problem.xBest[0] << ", " << problem.xBest[1] << ")";
}

// ---- Equalities and restoration ----------------------------------------------------------

struct EqualityCase {
  const char* what;
  std::vector<double> start;
  ScalarFunction f;
  std::vector<ScalarFunction> inequalities, equalities;
  std::vector<double> upper;   // empty: no bounds
  std::vector<double> answer;  // empty: none exists (the run must say so)
  double leastViolation;       // without an answer: the least violation of any point
  int mostEvaluations = 0;     // without an answer: the most calls of f before the verdict
};

double circle(const Vector& x) { return x[0] * x[0] + x[1] * x[1] - 1; }

std::vector<EqualityCase> equalityCases() {
  const ScalarFunction f = [](const Vector& x) { return square(x[0] - 2) + square(x[1] - 1); };
  const double r = std::sqrt(5.0);
  return {
      {"h = x'x + 1 (no solution)",
       {0.5, 0.5},
       f,
       {},
       {[](const Vector& x) { return x[0] * x[0] + x[1] * x[1] + 1; }},
       {},
       {},
       1,
       520},
      {"x1 = 2 with x1 <= 1",
       {0.5, 0.5},
       f,
       {},
       {[](const Vector& x) { return x[0] - 2; }},
       {1, INF},
       {},
       1,
       15},
      {"the circle and x1 >= 2",
       {0.5, 0.5},
       f,
       {[](const Vector& x) { return x[0] - 2; }},
       {circle},
       {},
       {},
       3,
       55},
      {"the circle", {0.1, 0}, f, {}, {circle}, {}, {2 / r, 1 / r}, 0},
      {"x1 + x2 = 1 as two inequalities, from an infeasible start",
       {0, 0},
       f,
       {[](const Vector& x) { return x[0] + x[1] - 1; },
        [](const Vector& x) { return 1 - x[0] - x[1]; }},
       {},
       {},
       {1, 0},
       0},
  };
}

class EqualitiesAndRestoration : public ::testing::TestWithParam<EqualityCase> {};

TEST_P(EqualitiesAndRestoration, AnswerOrVerdict) {
  const EqualityCase& c = GetParam();
  EqualityProblem problem(c.what, c.start, c.f, c.inequalities, c.equalities, 0, c.answer);
  if (!c.upper.empty()) problem.setBounds({-INF, -INF}, c.upper);
  testing_support::clearConsole();
  EndWatcher watcher;
  ASSERT_EQ(runOptimizer(0.5, 1e-8, 0, &problem, nullptr, &watcher), 0) << c.what;
  const Vector& x = problem.xBest;
  double violation = 0;
  const bool feasible = problem.isFeasible(x, &violation);
  if (c.answer.empty()) {
    // The point returned is the best by the merit, not the least infeasible one (measured:
    // violation 2.05 against 1 for h = x'x + 1, 3.015 against 3 for the circle and x1 >= 2).
    // Known shortfall, pinned at what holds: the verdict comes once rho reaches rhoend, after
    // 512 evaluations for h = x'x + 1 (the correction onto the models jumps across the
    // models' least |h| and the run goes back and forth between two points 5.8 apart), 13
    // for x1 = 2 with x1 <= 1 and 49 for the circle and x1 >= 2, where a few
    // (n + 1)(n + 2)/2 = 6 would do.
    EXPECT_FALSE(feasible) << c.what << ": violation " << violation << ", at best "
                           << c.leastViolation;
    EXPECT_NE(consoleText().find("No feasible point was found"), std::string::npos) << c.what;
    EXPECT_LE(problem.objectiveEvaluations, c.mostEvaluations) << c.what;
    return;
  }
  EXPECT_TRUE(feasible) << c.what << ": violation " << violation;
  EXPECT_NEAR(x[0], c.answer[0], 1e-5) << c.what;
  EXPECT_NEAR(x[1], c.answer[1], 1e-5) << c.what;
  EXPECT_EQ(watcher.ends.at(0), RunEnd::rhoEnd) << c.what;
  EXPECT_EQ(consoleText().find("No feasible point was found"), std::string::npos) << c.what;
  EXPECT_LT(problem.stationarityResidual(x, problem.lambda), 1e-4) << c.what;
}

// No point satisfies the constraints: the restoration gives its verdict once a cycle no
// longer reduces the largest violation ("unable to start" and the fatal exit, which callers
// rely on), after two inner runs (30 had cost 1,411 calls of the constraints through talmir).
TEST(EqualitiesAndRestorationTest, RestorationWithoutFeasiblePointGivesItsVerdictEarly) {
  // -(1 + x1^2) >= 0 admits no point, and neither do x1 <= 1 and x1 >= 2 together.
  const ScalarFunction f = [](const Vector& x) { return square(x[0] - 1) + square(x[1] - 1); };
  const std::vector<std::vector<ScalarFunction>> problems = {
      {[](const Vector& x) { return -(1 + x[0] * x[0]); }},
      {[](const Vector& x) { return 1 - x[0]; }, [](const Vector& x) { return x[0] - 2; }}};
  for (const auto& inequalities : problems) {
    EqualityProblem problem("infeasible", {0.5, 0.5}, f, inequalities, {}, 0, {});
    EXPECT_FATAL_EXIT(runOptimizer(0.5, 1e-6, 0, &problem), ExitCode::unrecoverable);
    EXPECT_NE(consoleText().find("unable to start (violation="), std::string::npos);
    EXPECT_EQ(problem.objectiveEvaluations, 0);
    EXPECT_LE(problem.constraintCalls,
              kRestorationCallBound * static_cast<int>(inequalities.size()))
        << inequalities.size() << " constraints";
  }
}

// An equality that cannot be measured at the start (NaN there only) is refused before f is
// called, as an inequality is: the start is the user's, and the run says why it cannot begin
// instead of giving up after a few evaluations at the start without a word.
TEST(EqualitiesAndRestorationTest, EqualityNaNAtTheStartIsRefusedBeforeAnyEvaluation) {
  const ScalarFunction f = [](const Vector& x) { return square(x[0] - 2) + square(x[1] - 1); };
  EqualityProblem problem(
      "the circle, h NaN at the start only", {0.1, 0}, f, {},
      {[](const Vector& x) { return x[0] == 0.1 && x[1] == 0 ? std::nan("") : circle(x); }}, 0, {});
  testing_support::clearConsole();
  EXPECT_FATAL_EXIT(runOptimizer(0.5, 1e-8, 0, &problem), ExitCode::unrecoverable);
  EXPECT_NE(consoleText().find("Evaluation of the non-linear equality 1 at the starting point "
                               "has failed"),
            std::string::npos)
      << consoleText();
  EXPECT_EQ(problem.objectiveEvaluations, 0);
}

INSTANTIATE_TEST_SUITE_P(HardData, EqualitiesAndRestoration, ::testing::ValuesIn(equalityCases()));

}  // namespace
}  // namespace TALMIR
