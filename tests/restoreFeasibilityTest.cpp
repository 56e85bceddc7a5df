#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/runOptimizer.h"
#include "numeric/utilities.h"
#include "objective/FeasibilityFunction.h"
#include "solvers/restoreFeasibility.h"
#include "support/ConstrainedProblem.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::clearConsole;
using testing_support::consoleText;
using testing_support::ConstrainedProblem;
using testing_support::entriesOf;
using testing_support::keyWaits;
using testing_support::makeMatrix;
using testing_support::makeVector;

// What the restoration handed to one inner run, and what the run left.
struct InnerCall {
  double rhoStart;
  double rhoEnd;
  int niter;
  Vector weights;
  double targetAfter;
  Vector xBest;
};

std::vector<InnerCall> innerCalls;

// The main loop as the inner optimizer, recording every call.
int recordingInner(double rhoStart, double rhoEnd, int niter, ObjectiveFunction* objective,
                   double* target) {
  auto* feasibility = dynamic_cast<FeasibilityFunction*>(objective);
  EXPECT_NE(feasibility, nullptr);
  EXPECT_NE(target, nullptr);
  innerCalls.push_back({rhoStart, rhoEnd, niter, feasibility->weights.clone(), 0, Vector()});
  const int result = runOptimizer(rhoStart, rhoEnd, niter, objective, target);
  innerCalls.back().targetAfter = *target;
  innerCalls.back().xBest = feasibility->xBest.clone();
  return result;
}

class RestoreFeasibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    innerCalls.clear();
    clearConsole();
  }
};

TEST_F(RestoreFeasibilityTest, FeasibleStartIsReturnedUnchangedWithoutMessage) {
  ConstrainedProblem problem(2, {[](const Vector& x) { return 1 - x[0]; }});
  problem.setDefaultBounds();
  problem.bl[1] = 0;
  problem.initTolLC();
  const Vector x0 = makeVector({0.5, 0.5});
  double rho = 0.3;
  const Vector y = restoreFeasibility(x0, &problem, &rho, &recordingInner);
  EXPECT_EQ(entriesOf(y), entriesOf(x0));
  EXPECT_FALSE(y.sharesStorageWith(x0));
  EXPECT_EQ(rho, 0.3);
  EXPECT_EQ(consoleText(), "");
  EXPECT_TRUE(innerCalls.empty());
  EXPECT_EQ(problem.evaluations, 0);
}

// Bounds are hard: a start outside the box alone is projected onto it exactly, without an
// inner run and with rho unchanged, whatever the sides and distances.
TEST_F(RestoreFeasibilityTest, StartOutsideTheBoundsOnlyIsProjectedOntoThem) {
  ConstrainedProblem problem(3, {[](const Vector& x) { return 10 - x[0] - x[1]; }});
  problem.setDefaultBounds();
  problem.bl[0] = 0;
  problem.bu[1] = 2;
  problem.bl[2] = -1;
  problem.bu[2] = -1;  // fixed
  problem.initTolLC();
  double rho = 0.5;
  const Vector y = restoreFeasibility(makeVector({-1e300, 7, 3}), &problem, &rho, &recordingInner);
  EXPECT_EQ(entriesOf(y), (std::vector<double>{0, 2, -1}));
  EXPECT_TRUE(innerCalls.empty());
  EXPECT_EQ(rho, 0.5);
  EXPECT_EQ(consoleText(), "The starting point lies outside the bounds: it is moved onto them.\n");
}

// Outside the bounds and a linear constraint: the start is projected onto the polytope of both,
// exactly and without an inner run: (-3, 0) -> (0, 1.5), the nearest point (not the box's
// clamp (0, 0) projected onto the row, (0.75, 0.75)). Not
// honouring the linear constraint, the inner runs start from the box's projection, and the
// point they end at is put back into the box, exactly.
TEST_F(RestoreFeasibilityTest, RestoredPointLiesInsideTheRegionExactly) {
  for (bool honourLinear : {true, false}) {
    innerCalls.clear();
    ConstrainedProblem problem(2, {});
    problem.honourLinear = honourLinear;
    problem.setDefaultBounds();
    problem.bl[0] = 0;
    problem.bu[0] = 1;
    problem.A = makeMatrix({{1, 1}});
    problem.b = makeVector({1.5});
    problem.initTolLC();
    double rho = 0.5;
    const Vector y = restoreFeasibility(makeVector({-3, 0}), &problem, &rho, &recordingInner);
    EXPECT_TRUE(problem.isFeasible(y)) << honourLinear;
    EXPECT_GE(y[0], 0);
    EXPECT_LE(y[0], 1);
    if (honourLinear) {
      EXPECT_TRUE(innerCalls.empty());
      EXPECT_NEAR(y[0], 0, 1e-15);
      EXPECT_NEAR(y[1], 1.5, 1e-15);
      EXPECT_GE(y[0] + y[1] - 1.5, -1e-15);
      EXPECT_EQ(rho, 0.5);
    } else {
      EXPECT_GE(innerCalls.size(), 1u);
    }
  }
}

// x_0 >= 0 (a linear constraint) violated by 1 at the start: one inner run minimises
// max(0, -x_0) and stops on the target as soon as it has a point with no violation; rho
// becomes sqrt(rho rho_final).
TEST_F(RestoreFeasibilityTest, OneViolatedConstraintIsRestoredInOneCycle) {
  ConstrainedProblem problem(2, {});
  problem.honourLinear = false;  // honoured, the constraint is met by a projection
  problem.A = makeMatrix({{1, 0}});
  problem.b = makeVector({0});
  problem.initTolLC();
  double rho = 0.5;
  const Vector y = restoreFeasibility(makeVector({-1, 0.25}), &problem, &rho, &recordingInner);
  ASSERT_EQ(innerCalls.size(), 1u);
  EXPECT_EQ(innerCalls[0].rhoStart, 0.5);
  EXPECT_EQ(innerCalls[0].rhoEnd, 1e-7);
  EXPECT_EQ(innerCalls[0].niter, -1);
  EXPECT_GT(innerCalls[0].targetAfter, 0) << "the run stopped on the target";
  EXPECT_EQ(rho, std::sqrt(0.5 * innerCalls[0].targetAfter));
  EXPECT_GE(y[0], 0);
  EXPECT_TRUE(problem.isFeasible(y));
  EXPECT_EQ(problem.evaluations, 0) << "the problem's objective is never evaluated";

  const std::string expectedHead = "Feasibility restoration phase 1/2.\n";
  EXPECT_EQ(consoleText().substr(0, expectedHead.size()), expectedHead);
  char point[200];
  std::snprintf(point, sizeof point, "[%f,%f]\n", y[0], y[1]);
  const std::string expectedTail = std::string(
                                       "\nFeasibility restoration phase finished.\nThe starting "
                                       "point will be:\n") +
                                   point;
  ASSERT_GE(consoleText().size(), expectedTail.size());
  EXPECT_EQ(consoleText().substr(consoleText().size() - expectedTail.size()), expectedTail);
}

// 0 <= x_0 <= 1 and x_0 >= 2 (linear): no point is feasible. Each cycle raises tenfold the
// weight of at least one persistently violated slot; once a cycle no longer reduces the
// largest violation the verdict comes (thirty cycles had made 30 complete inner runs): the
// message with the largest violation at the last point and the fatal exit 255, without a key
// wait.
TEST_F(RestoreFeasibilityTest, ProblemWithoutFeasiblePointEndsOnceACycleGainsNothing) {
  ConstrainedProblem problem(2, {});
  problem.setDefaultBounds();
  problem.bl[0] = 0;
  problem.bu[0] = 1;
  problem.A = makeMatrix({{1, 0}});
  problem.b = makeVector({2});
  problem.initTolLC();
  double rho = 0.5;
  EXPECT_FATAL_EXIT(restoreFeasibility(makeVector({0.5, 0}), &problem, &rho, &recordingInner),
                    ExitCode::unrecoverable);
  ASSERT_GE(innerCalls.size(), 2u);
  EXPECT_LE(innerCalls.size(), 3u);
  for (size_t i = 1; i < innerCalls.size(); i++) {
    bool someGrew = false;
    for (int k = 0; k < innerCalls[i].weights.size(); k++) {
      const double before = innerCalls[i - 1].weights[k];
      const double now = innerCalls[i].weights[k];
      EXPECT_TRUE(now == before || now == 10 * before) << "cycle " << i << ", slot " << k;
      someGrew = someGrew || now > before;
    }
    EXPECT_TRUE(someGrew) << "cycle " << i;
  }
  double violation = 0;
  EXPECT_FALSE(problem.isFeasible(innerCalls.back().xBest, &violation));
  char message[200];
  std::snprintf(message, sizeof message,
                "unable to start (violation=%e).\nERROR: Unexpected exit of TALMIR (exit "
                "code=255).\n",
                violation);
  EXPECT_NE(consoleText().find(message), std::string::npos) << consoleText();
  EXPECT_EQ(consoleText().find("Feasibility restoration phase finished."), std::string::npos);
  EXPECT_EQ(keyWaits(), 0);
  EXPECT_EQ(rho, 0.5);
}

// A constraint that cannot be evaluated is violated: at a start where it fails the start is
// not taken for feasible, and the failure ends the call (exit 255) before the problem's
// objective is evaluated.
// Infeasible problems whose violation is flat along a segment (x0 >= 1 by a bound and
// -x0 >= 0 by a linear row; crossed bounds bl = 1 > bu = 0): the inner runs must end all the
// same, and the restoration ends with its fatal exit.
TEST_F(RestoreFeasibilityTest, FlatViolationOfContradictoryConstraintsStillEnds) {
  struct Case {
    const char* name;
    double lower, upper;
    bool linearRow;
  } cases[] = {{"bound against a linear row", 1, INF, true}, {"crossed bounds", 1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConstrainedProblem problem(2, {});
    problem.setDefaultBounds();
    problem.bl[0] = c.lower;
    problem.bu[0] = c.upper;
    if (c.linearRow) {
      problem.A = makeMatrix({{-1, 0}});
      problem.b = makeVector({0});
    }
    problem.initTolLC();
    double rho = 0.5;
    innerCalls.clear();
    EXPECT_FATAL_EXIT(restoreFeasibility(makeVector({0.5, 0}), &problem, &rho, &runOptimizer),
                      ExitCode::unrecoverable);
    EXPECT_NE(consoleText().find("unable to start (violation="), std::string::npos);
  }
}

// A constraint that cannot be evaluated at the start is neither taken for satisfied nor
// handed to the restoration's runs (whose own start would then fail, reported as a failure of
// the objective): the run cannot start, and the message names the constraint.
TEST_F(RestoreFeasibilityTest, ConstraintFailingAtTheStartIsNotTakenForSatisfied) {
  ConstrainedProblem problem(
      2, {[](const Vector&) { return 1.0; }, [](const Vector&) { return std::nan(""); }});
  double rho = 0.5;
  EXPECT_FATAL_EXIT(restoreFeasibility(makeVector({0, 0}), &problem, &rho, &recordingInner),
                    ExitCode::unrecoverable);
  EXPECT_EQ(problem.evaluations, 0);
  EXPECT_EQ(consoleText().find("Feasibility restoration phase"), std::string::npos);
  EXPECT_NE(consoleText().find("Evaluation of the non-linear constraint 2 at the starting point "
                               "has failed.\n"),
            std::string::npos);
  EXPECT_EQ(consoleText().find("Obj. Funct."), std::string::npos);
  EXPECT_STREQ(lastFailureMessage(),
               "Unable to start.\nEvaluation of the non-linear constraint 2 at the starting "
               "point has failed.\n");
}

// The constraint c(x) = 1 fails wherever x_1 > 0.02, next to the way from the start
// (x_0 = -1, below its bound 0) to the feasible half-plane. The restored point is one where
// the constraint was evaluated without failure and holds.
TEST_F(RestoreFeasibilityTest, RestoredPointNeverLiesWhereAConstraintFails) {
  class FailingAboveLine : public ConstrainedProblem {
   public:
    FailingAboveLine() : ConstrainedProblem(2, {[](const Vector&) { return 1.0; }}) {
      setDefaultBounds();
      bl[0] = 0;
      initTolLC();
    }
    double evalNLConstraint(int j, const Vector& x, int* errorFlag) override {
      const double c = ConstrainedProblem::evalNLConstraint(j, x, errorFlag);
      if (x[1] > 0.02) *errorFlag = 1;
      return c;  // a value that would pass for satisfied if the flag were ignored
    }
  } problem;
  double rho = 0.5;
  const Vector y = restoreFeasibility(makeVector({-1, 0}), &problem, &rho, &recordingInner);
  EXPECT_LE(y[1], 0.02);
  EXPECT_GE(y[0], 0);
  EXPECT_TRUE(problem.isFeasible(y));
}

}  // namespace
}  // namespace TALMIR
