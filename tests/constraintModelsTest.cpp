// The models of the non-linear constraints and what they buy: the user's constraint function
// is called once per constraint at each point where f is evaluated (and at the points the
// restoration of an infeasible start tries), never inside the solvers; the models built on
// the interpolation set of f reproduce quadratic constraints exactly through construction,
// replacement and translation; decisions use the true values, so a constraint that cannot be
// evaluated somewhere counts as violated there.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "driver/runOptimizer.h"
#include "model/InterPolynomial.h"
#include "numeric/utilities.h"
#include "objective/CorrectScaleOF.h"
#include "solvers/sqpStep.h"
#include "support/CountingObjective.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::CountingObjective;
using testing_support::makeVector;

using Function = std::function<double(const Vector&)>;

std::string bitsOf(const Vector& x) {
  return std::string(reinterpret_cast<const char*>(x.data()), x.size() * sizeof(double));
}

// An objective with non-linear constraints that records every call of its constraint
// function: which constraint, at which point, and how many evaluations of f came before. A
// constraint may fail where failsWhere says so, by its flag or by a NaN value.
class RecordedConstraints : public CountingObjective {
 public:
  RecordedConstraints(Function f, std::vector<Function> functions, const Vector& start)
      : CountingObjective(start.size(), std::move(f)), constraints(std::move(functions)) {
    xStart = start.clone();
    setDefaultBounds();
    nNLConstraints = static_cast<int>(constraints.size());
    initTolLC();
  }

  double evalNLConstraint(int j, const Vector& x, int* errorFlag) override {
    calls.push_back({j, x.clone(), evaluations});
    *errorFlag = 0;
    if (failsWhere && failsWhere(j, x)) {
      if (failWithNaN) return std::nan("");
      *errorFlag = 3;
      return 0;
    }
    return constraints[j](x);
  }

  struct Call {
    int j;
    Vector x;
    int evaluationsBefore;
  };
  std::vector<Function> constraints;
  std::function<bool(int, const Vector&)> failsWhere;
  bool failWithNaN = false;
  std::vector<Call> calls;
};

struct CallCase {
  std::string label;
  Function f;
  std::vector<Function> constraints;
  Vector start;
  double rhoStart;
  Vector minimiser;
  // Allowed max_i |x_i - x*_i| / max(1, |x*_i|).
  double tolerance;
  // The constraint that fails where x1 > 0.6, and how (-1: none).
  int failingConstraint = -1;
  bool failWithNaN = false;
};

void PrintTo(const CallCase& c, std::ostream* out) { *out << c.label; }

double distanceToTwoTwo(const Vector& x) { return square(x[0] - 2) + square(x[1] - 2); }
double unitDisc(const Vector& x) { return 1 - x.sumOfSquares(); }

// A run that ends through rhoend ends as close to the minimiser as an unconstrained run:
// within a small multiple of rhoend of x*, along the boundary too (measured: from 1e-16 on
// the strip to 6.6e-7 on HS29).
constexpr double kRhoEnd = 1e-6;
constexpr double kMinimiserTolerance = 1e-4;

std::vector<CallCase> callCases() {
  const double h = std::sqrt(0.5);
  const Function hs43f = [](const Vector& x) {
    return x[0] * x[0] + x[1] * x[1] + 2 * x[2] * x[2] + x[3] * x[3] - 5 * x[0] - 5 * x[1] -
           21 * x[2] + 7 * x[3];
  };
  const std::vector<Function> hs43c = {
      [](const Vector& x) {
        return 8 - x[0] * x[0] - x[1] * x[1] - x[2] * x[2] - x[3] * x[3] - x[0] + x[1] - x[2] +
               x[3];
      },
      [](const Vector& x) {
        return 10 - x[0] * x[0] - 2 * x[1] * x[1] - x[2] * x[2] - 2 * x[3] * x[3] + x[0] + x[3];
      },
      [](const Vector& x) {
        return 5 - 2 * x[0] * x[0] - x[1] * x[1] - x[2] * x[2] - 2 * x[0] + x[1] + x[3];
      }};
  const Function hs29f = [](const Vector& x) { return -x[0] * x[1] * x[2]; };
  const Function hs29c = [](const Vector& x) {
    return 48 - x[0] * x[0] - 2 * x[1] * x[1] - 4 * x[2] * x[2];
  };
  // Non-quadratic: the model of exp is exact only in the limit. On 2 - e^x1 - x2 = 0 the point
  // nearest to (2, 2) has x1 - 2 = (x2 - 2) e^x1, that is x1 + e^(2 x1) = 2 (Newton).
  const Function expCurve = [](const Vector& x) { return 2 - std::exp(x[0]) - x[1]; };
  double t = 0.3;
  for (int i = 0; i < 50; i++) t -= (t + std::exp(2 * t) - 2) / (1 + 2 * std::exp(2 * t));
  const Function strip = [](const Vector& x) { return 0.6 - x[0]; };
  return {
      {"disc",
       distanceToTwoTwo,
       {unitDisc},
       makeVector({0, 0}),
       0.5,
       makeVector({h, h}),
       kMinimiserTolerance},
      {"discFromOutside",
       distanceToTwoTwo,
       {unitDisc},
       makeVector({3, 3}),
       0.5,
       makeVector({h, h}),
       kMinimiserTolerance},
      {"HS43", hs43f, hs43c, makeVector({0, 0, 0, 0}), 0.1, makeVector({0, 1, 2, -1}),
       kMinimiserTolerance},
      {"HS29",
       hs29f,
       {hs29c},
       makeVector({1, 1, 1}),
       0.1,
       makeVector({4, 2 * std::sqrt(2.0), 2}),
       kMinimiserTolerance},
      {"exponentialBoundary",
       distanceToTwoTwo,
       {expCurve},
       makeVector({0, 0}),
       0.5,
       makeVector({t, 2 - std::exp(t)}),
       kMinimiserTolerance},
      {"failingFlag",
       distanceToTwoTwo,
       {unitDisc, strip},
       makeVector({0, 0}),
       0.5,
       makeVector({0.6, 0.8}),
       kMinimiserTolerance,
       1,
       false},
      {"failingNaN",
       distanceToTwoTwo,
       {unitDisc, strip},
       makeVector({0, 0}),
       0.5,
       makeVector({0.6, 0.8}),
       kMinimiserTolerance,
       1,
       true},
  };
}

class ConstraintCallsTest : public ::testing::TestWithParam<CallCase> {
 protected:
  void SetUp() override { setVerbosityLevel(2); }
  void TearDown() override { setVerbosityLevel(0); }
};

TEST_P(ConstraintCallsTest, EachConstraintIsCalledOncePerEvaluatedPoint) {
  const CallCase& c = GetParam();
  RecordedConstraints problem(c.f, c.constraints, c.start);
  if (c.failingConstraint >= 0) {
    const int failing = c.failingConstraint;
    problem.failsWhere = [failing](int j, const Vector& x) { return j == failing && x[0] > 0.6; };
    problem.failWithNaN = c.failWithNaN;
  }
  ASSERT_EQ(runOptimizer(c.rhoStart, kRhoEnd, 0, &problem), 0);

  // Every point of the run where f was evaluated, by its bits.
  std::set<std::string> evaluated;
  for (const Vector& x : problem.evaluatedPoints) evaluated.insert(bitsOf(x));
  const int nNL = problem.nNLConstraints;
  std::vector<std::set<std::string>> calledAt(nNL);
  int restorationCalls = 0;
  for (const RecordedConstraints::Call& call : problem.calls) {
    const std::string key = bitsOf(call.x);
    EXPECT_TRUE(calledAt[call.j].insert(key).second)
        << "constraint " << call.j << " called twice at one point";
    if (call.evaluationsBefore == 0) {
      restorationCalls++;  // before the first evaluation of f: the restoration's points
    } else {
      EXPECT_TRUE(evaluated.count(key) == 1)
          << "constraint " << call.j << " called where f was not evaluated";
    }
  }
  const int restorationPoints = restorationCalls / nNL;
  for (int j = 0; j < nNL; j++)
    EXPECT_LE(static_cast<int>(calledAt[j].size()), problem.evaluations + restorationPoints);

  double error = 0;
  for (int i = 0; i < problem.xBest.size(); i++)
    error = maxOf(
        error, absValue(problem.xBest[i] - c.minimiser[i]) / maxOf(1.0, absValue(c.minimiser[i])));
  std::printf(
      "%s: %d evaluations of f, %zu constraint calls (%d at %d restoration points), "
      "x error %.2e\n",
      c.label.c_str(), problem.evaluations, problem.calls.size(), restorationCalls,
      restorationPoints, error);
  EXPECT_TRUE(problem.isFeasible(problem.xBest));
  EXPECT_LE(error, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Problems, ConstraintCallsTest, ::testing::ValuesIn(callCases()),
                         [](const ::testing::TestParamInfo<CallCase>& caseInfo) {
                           return caseInfo.param.label;
                         });

// The exact path calls the constraint functions inside the solvers, at every trial point,
// as a user of cheap constraints asks for; the default calls them once per evaluated point.
TEST(ConstraintCallsTest, ExactPathCallsTheConstraintsInsideTheSolvers) {
  setVerbosityLevel(2);
  RecordedConstraints modelled(distanceToTwoTwo, {unitDisc}, makeVector({0, 0}));
  RecordedConstraints exact(distanceToTwoTwo, {unitDisc}, makeVector({0, 0}));
  RunSettings exactPath;
  exactPath.exactConstraints = true;
  ASSERT_EQ(runOptimizer(0.5, 1e-6, 0, &modelled), 0);
  ASSERT_EQ(runOptimizer(0.5, 1e-6, 0, &exact, nullptr, nullptr, exactPath), 0);
  setVerbosityLevel(0);
  std::printf("constraint calls: %zu (models) and %zu (exact) for %d and %d evaluations of f\n",
              modelled.calls.size(), exact.calls.size(), modelled.evaluations, exact.evaluations);
  EXPECT_LE(static_cast<int>(modelled.calls.size()), modelled.evaluations);
  EXPECT_GT(static_cast<int>(exact.calls.size()), 10 * exact.evaluations);
  EXPECT_NEAR(exact.xBest[0], std::sqrt(0.5), 1e-2);
}

// The models on the interpolation set: a quadratic constraint is reproduced exactly (to
// rounding) by its model after construction, after replacing points and after moving the
// base point; any constraint is interpolated at the points of the set.
TEST(ConstraintModelTest, ModelsFollowTheSetThroughReplacementAndTranslation) {
  constexpr double kRounding = 1e-9;
  const std::vector<Function> constraints = {
      [](const Vector& x) { return 1 - x[0] * x[0] - 2 * x[1] * x[1] + x[0] * x[2] - x[2]; },
      [](const Vector& x) { return 3 * x[0] - x[1] + 0.5; },
      [](const Vector& x) { return std::sin(x[0]) + std::exp(x[1]) - x[2] * x[2] * x[2]; },
  };
  RecordedConstraints problem([](const Vector& x) { return x.sumOfSquares(); }, constraints,
                              makeVector({0.3, -0.2, 0.1}));
  int startFlag = 0;
  problem.evaluate(problem.xStart, &startFlag);
  InterPolynomial model(2, 0.5, problem.data, &problem);
  ASSERT_TRUE(model.hasBasis());
  ASSERT_EQ(model.constraintCount, 3);

  auto check = [&](const char* stage) {
    SCOPED_TRACE(stage);
    for (int i = 0; i < model.pointCount; i++) {
      const Vector x = model.points[i] + model.basePoint;
      for (int j = 0; j < 3; j++)
        EXPECT_NEAR(model.constraintModelAt(j, x), constraints[j](x), kRounding)
            << "constraint " << j << " at point " << i;
    }
    // Away from the points: exact for the two quadratic constraints only.
    const Vector probe = makeVector({0.7, 0.1, -0.4});
    for (int j = 0; j < 2; j++)
      EXPECT_NEAR(model.constraintModelAt(j, probe), constraints[j](probe), kRounding);
  };
  check("construction");

  const Vector replacements[] = {makeVector({0.2, 0.1, 0.05}), makeVector({-0.3, 0.25, 0.2}),
                                 makeVector({0.1, -0.4, 0.3})};
  for (const Vector& d : replacements) {
    const int t = model.findPointToReplace(0, 0.5, d);
    ASSERT_GE(t, 0);
    const Vector x = d + model.basePoint;
    int flag = 0;
    const double f = problem.evaluate(x, &flag);
    ASSERT_EQ(flag, 0);
    const ConstraintRecord::Entry& c = problem.nlConstraintsAt(x);
    ASSERT_TRUE(model.replacePointWithConstraints(t, d, f, c.values.data()));
  }
  check("replacement");
  model.translate(makeVector({0.05, -0.1, 0.2}));
  check("translation");
}

// A run is the same whatever ran before it in the process: each outermost run starts the
// random generator (drawn by the penalty step's random restarts on the exact path) from its
// state at load time. Fault pinned: in one Octave session the same call of HS43 took 184,
// then 202, then 1000 evaluations.
TEST(ConstraintCallsTest, RunIsTheSameWhateverRanBeforeItInTheProcess) {
  const Function expCurve = [](const Vector& x) { return 2 - std::exp(x[0]) - x[1]; };
  auto solve = [&]() {
    RecordedConstraints problem(distanceToTwoTwo, {expCurve}, makeVector({0, 0}));
    RunSettings exactPath;
    exactPath.exactConstraints = true;
    EXPECT_EQ(runOptimizer(0.5, 1e-6, 0, &problem, nullptr, nullptr, exactPath), 0);
    return problem.data.lineCount() > 0 ? problem.data : Matrix();
  };
  setVerbosityLevel(2);
  const Matrix first = solve();
  const double drawAfterFirst = randomUniform();
  for (int i = 0; i < 7; i++) randomUniform();
  const Matrix second = solve();
  const double drawAfterSecond = randomUniform();
  setVerbosityLevel(0);
  // The run drew random numbers (the generator moved away from its first value)...
  resetRandomUniform();
  EXPECT_NE(drawAfterFirst, randomUniform());
  // ... and the second run, after other draws, repeats the first bit for bit.
  EXPECT_EQ(drawAfterFirst, drawAfterSecond);
  ASSERT_EQ(first.lineCount(), second.lineCount());
  ASSERT_EQ(first.columnCount(), second.columnCount());
  for (int i = 0; i < first.lineCount(); i++)
    for (int j = 0; j < first.columnCount(); j++)
      ASSERT_EQ(first[i][j], second[i][j]) << "line " << i << ", column " << j;
}

// The same constrained problem at every scale of f and of the variables (the variables with
// rescaling factors): the disc problem F |x / s - (2, 2)|^2 subject to 1 - |x / s|^2 >= 0,
// with F from 1e-12 to 1e12 and s from 1e-8 to 1e8, ends at s (h, h), h = sqrt(1/2), in about
// the same evaluations, each constraint called once per evaluated point.
TEST(ConstraintCallsTest, SameAnswerAtEveryScaleOfFAndOfTheVariables) {
  constexpr double kRelativeTolerance = 1e-5;
  constexpr int kEvaluationSlack = 10;  // rounding differs between the scales
  const double h = std::sqrt(0.5);
  struct Scale {
    double f, x;
  };
  int reference = -1;
  setVerbosityLevel(2);
  for (const Scale scale :
       {Scale{1, 1}, Scale{1e-12, 1}, Scale{1e12, 1}, Scale{1, 1e-8}, Scale{1, 1e8}}) {
    SCOPED_TRACE(::testing::Message() << "f x " << scale.f << ", x x " << scale.x);
    const double F = scale.f, sx = scale.x;
    RecordedConstraints problem(
        [F, sx](const Vector& x) { return F * (square(x[0] / sx - 2) + square(x[1] / sx - 2)); },
        {[sx](const Vector& x) { return 1 - square(x[0] / sx) - square(x[1] / sx); }},
        makeVector({0, 0}));
    Vector factors(2);
    factors.fill(sx);
    CorrectScaleOF rescaled(&problem, factors);
    ASSERT_EQ(runOptimizer(0.5, 1e-7, 0, &rescaled), 0);
    ASSERT_EQ(problem.xBest.size(), 2);
    EXPECT_NEAR(problem.xBest[0] / sx, h, kRelativeTolerance);
    EXPECT_NEAR(problem.xBest[1] / sx, h, kRelativeTolerance);
    EXPECT_LE(static_cast<int>(problem.calls.size()), problem.evaluations + 1);
    if (reference < 0) reference = problem.evaluations;
    EXPECT_NEAR(problem.evaluations, reference, kEvaluationSlack);
    std::printf("f x %g, x x %g: %d evaluations, %zu constraint calls\n", F, sx,
                problem.evaluations, problem.calls.size());
  }
  setVerbosityLevel(0);
}

// Models of known constraints for the step alone: the disc 1 - |x|^2 and the half-plane
// x1 - x2 (both exact quadratic models).
class DiscAndHalfPlane : public NLConstraintModels {
 public:
  double constraintModelAt(int j, const Vector& x) const override {
    return j == 0 ? 1 - x.sumOfSquares() : x[0] - x[1];
  }
  void constraintModelDerivatives(int j, const Vector& x, Vector g, Matrix H) const override {
    H.zero();
    if (j == 0) {
      g[0] = -2 * x[0];
      g[1] = -2 * x[1];
      H[0][0] = H[1][1] = -2;
    } else {
      g[0] = 1;
      g[1] = -1;
    }
  }
};

// One step of sequential quadratic programming on the models: from a point inside, the
// model q = |x - (2, 1)|^2 is minimised over the disc within a large radius; the step ends
// on the modelled boundary (the corrections remove the error of the linearisation), lowers
// q, stays in the radius up to the correction, and makes the disc's multiplier positive and
// the inactive half-plane's zero.
TEST(SqpStepTest, EndsOnTheModelledBoundaryWithItsMultiplier) {
  constexpr double kOnBoundary = 1e-12;
  RecordedConstraints problem([](const Vector&) { return 0.0; }, {unitDisc, unitDisc},
                              makeVector({0.5, 0.1}));
  problem.lambda = Vector(2 * 2 + 2);
  problem.lambda.fillZero();
  const DiscAndHalfPlane models;
  problem.constraintModels = &models;
  const Vector xk = problem.xStart;
  // q(s) = |xk + s - (2, 1)|^2: G = 2 (xk - (2, 1)), H = 2 I.
  Vector G = makeVector({2 * (xk[0] - 2), 2 * (xk[1] - 1)});
  Matrix H(2, 2);
  H.zero();
  H[0][0] = H[1][1] = 2;
  const double delta = 2;
  int info = 0;
  double minEig = 0;
  const Vector s = sqpStep(H, G, delta, &info, 1000, &minEig, xk, &problem, 0.1, &runOptimizer);
  const Vector x = xk + s;
  EXPECT_NEAR(x.norm2(), 1, kOnBoundary);
  EXPECT_LE(s.norm2(), delta * (1 + 1e-2));
  EXPECT_LT(G.dot(s) + 0.5 * s.dot(H.apply(s)), 0);
  // The minimiser of |x - (2, 1)| on the disc is (2, 1) / sqrt(5); one step from inside gets
  // near it (the linearisation at xk is a tangent far from it).
  EXPECT_NEAR(x[0], 2 / std::sqrt(5.0), 0.2);
  EXPECT_GT(problem.lambda[4], 0);
  EXPECT_EQ(problem.lambda[5], 0);
  problem.constraintModels = nullptr;
}

}  // namespace
}  // namespace TALMIR
