// Right answers on hard data, through runOptimizer: rows written in any units are the same
// constraints (the same answer, multipliers in the units written), and a feasible set of one
// point is solved in one evaluation, ended as fixed (the Octave front's exit flag 1).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/runMonitor.h"
#include "driver/runOptimizer.h"
#include "numeric/Polytope.h"
#include "numeric/utilities.h"
#include "support/CountingObjective.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::CountingObjective;
using testing_support::makeVector;

// rhoend 1e-8 on a quadratic: the answer to well below this.
constexpr double kAnswer = 1e-6;
// The multiplier of the active row comes from the model's gradient at the answer.
constexpr double kMultiplier = 1e-4;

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

TEST(PolytopeTest, OnePointIsFoundFromItsImplicitEqualities) {
  const Box box(makeVector({1, 1}), makeVector({5, 5}), 2);
  // One point: the row x1 + x2 <= 2 and the bounds x >= 1 meet at (1, 1) alone.
  const Polytope corner(box, testing_support::makeMatrix({{-1, -1}}), makeVector({-2}));
  EXPECT_TRUE(corner.isSinglePoint(makeVector({1, 1})));
  // A segment (x1 + x2 = 6 as two rows) and a vertex with room: more than one point.
  const Polytope segment(box, testing_support::makeMatrix({{1, 1}, {-1, -1}}), makeVector({6, -6}));
  EXPECT_FALSE(segment.isSinglePoint(makeVector({3, 3})));
  EXPECT_FALSE(segment.isSinglePoint(makeVector({1, 5})));
  const Polytope wedge(box, testing_support::makeMatrix({{-1, -1}}), makeVector({-2.001}));
  EXPECT_FALSE(wedge.isSinglePoint(makeVector({1, 1})));
}

}  // namespace
}  // namespace TALMIR
