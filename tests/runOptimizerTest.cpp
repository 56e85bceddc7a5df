#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "driver/runOptimizer.h"
#include "numeric/utilities.h"
#include "objective/ObjectiveFunction.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::bestSuccessfulLine;
using testing_support::clearConsole;
using testing_support::consoleText;
using testing_support::makeVector;

// "%e" prints 7 significant digits.
constexpr double kPrintedRelative = 1e-6;
// A Newton step on an exact quadratic model lands on the minimiser up to the rounding of the
// Lagrange basis and of the Cholesky factor.
constexpr double kExactStep = 1e-8;

// f(x) = sum_i (i + 1) (x_i - c_i)^2 with c = (3, -2, 1, ...): a convex quadratic whose
// interpolation model is exact.
double plantedQuadratic(const Vector& x) {
  static const double c[] = {3, -2, 1, 0.5};
  double f = 0;
  for (int i = 0; i < x.size(); i++) f += (i + 1) * square(x[i] - c[i % 4]);
  return f;
}

// An objective given by a function that returns the value and sets the error flag. Every
// evaluation also notes how much console text had been printed before it, so that a test
// can tell between which messages it happened.
class ScriptedObjective : public ObjectiveFunction {
 public:
  using Function = std::function<double(const Vector& x, int* flag)>;

  ScriptedObjective(const Vector& start, Function f) : f_(std::move(f)) { xStart = start.clone(); }
  double eval(const Vector& x, int* errorFlag) override {
    consoleLengthAtEval.push_back(consoleText().size());
    *errorFlag = 0;
    double value = f_(x, errorFlag);
    updateCounter(value, x, *errorFlag);
    return value;
  }

  std::vector<size_t> consoleLengthAtEval;

 private:
  Function f_;
};

double quadraticAlwaysSucceeding(const Vector& x, int*) { return plantedQuadratic(x); }

// The planted quadratic plus 0.1 (x1 - 3)^4: the model is no longer exact.
double quarticTerm(const Vector& x) { return 0.1 * square(square(x[0] - 3)); }

struct RhoLine {
  double rho;
  double fo;
  int nf;
  // Offset of the line in the console text.
  size_t at;
};

// Every "rho=%e; fo=%e; NF=%i\n" line of the console, in order.
std::vector<RhoLine> rhoLines(const std::string& text) {
  std::vector<RhoLine> lines;
  for (size_t at = text.find("rho="); at != std::string::npos; at = text.find("rho=", at + 1)) {
    if (at > 0 && text[at - 1] != '\n') continue;
    const char* p = text.c_str() + at + 4;
    char* end;
    RhoLine line;
    line.at = at;
    line.rho = std::strtod(p, &end);
    EXPECT_EQ(std::string(end, 5), "; fo=");
    line.fo = std::strtod(end + 5, &end);
    EXPECT_EQ(std::string(end, 5), "; NF=");
    line.nf = static_cast<int>(std::strtol(end + 5, &end, 10));
    EXPECT_EQ(*end, '\n');
    lines.push_back(line);
  }
  return lines;
}

int countOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    count++;
  }
  return count;
}

bool lineIsPoint(const Matrix& data, int line, const Vector& x) {
  for (int j = 0; j < x.size(); j++) {
    if (data[line][j] != x[j]) return false;
  }
  return true;
}

// Euclidean distance between line i of the evaluation record and line j (n coordinates).
double recordDistance(const Matrix& data, int i, int j, int n) {
  double sum = 0;
  for (int c = 0; c < n; c++) sum += square(data[i][c] - data[j][c]);
  return std::sqrt(sum);
}

class RunOptimizerTest : public ::testing::Test {
 protected:
  void SetUp() override { clearConsole(); }
};

TEST_F(RunOptimizerTest, BudgetCountsPassesThroughTheHead) {
  // n = 2: the initial interpolation set takes 6 evaluations. With niter = 1 the run ends at
  // the first pass through the head; with niter = 2 it makes exactly one step, which on an
  // exact model succeeds and leads back to the head, where the budget ends the run.
  struct Case {
    int niter;
    int steps;
    int evaluations;
  } cases[] = {{1, 0, 6}, {2, 1, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE("niter = " + std::to_string(c.niter));
    clearConsole();
    ScriptedObjective objective(makeVector({0, 0}), quadraticAlwaysSucceeding);
    ASSERT_EQ(runOptimizer(1.0, 1e-3, c.niter, &objective), 0);
    EXPECT_EQ(countOf(consoleText(), "Best Value Objective="), c.steps);
    EXPECT_EQ(objective.getNFE(), c.evaluations);
    ASSERT_EQ(objective.data.lineCount(), c.evaluations);
    // The solution is the best evaluated point, and the last evaluation after a step.
    const int best = bestSuccessfulLine(objective.data, 2);
    ASSERT_EQ(objective.xBest.size(), 2);
    EXPECT_TRUE(lineIsPoint(objective.data, best, objective.xBest));
    EXPECT_EQ(objective.valueBest, objective.data[best][2]);
    if (c.steps == 1) {
      EXPECT_EQ(best, c.evaluations - 1);
    }
    // The budget ends the run without a rho reduction: one final line, at rho = rhoStart.
    const std::vector<RhoLine> lines = rhoLines(consoleText());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rho, 1.0);
    EXPECT_EQ(lines[0].nf, c.evaluations);
    EXPECT_EQ(objective.status, 2);
  }
}

TEST_F(RunOptimizerTest, RhoFallsFromRhoStartToRhoEndAndFinalLineRepeats) {
  // Rule: rhoNew = rhoEnd below 16 rhoEnd, sqrt(rho rhoEnd) below 250 rhoEnd, else rho / 10.
  // The line of the last reduction test (rho = rhoEnd) is printed again by the write-back.
  struct Case {
    double rhoStart;
    double rhoEnd;
    std::vector<double> printedRho;
  } cases[] = {
      {1, 1e-6, {1, 0.1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-6}},
      // 2e-4 is below 250 rhoEnd: the geometric mean sqrt(2e-4 * 1e-6) = 1.41421e-5 follows.
      {2e-4, 1e-6, {2e-4, 1.414214e-5, 1e-6, 1e-6}},
      // rhoStart below rhoEnd is raised to rhoEnd: the first reduction test ends the run.
      {1e-3, 1e-2, {1e-2, 1e-2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rhoStart = " << c.rhoStart);
    clearConsole();
    ScriptedObjective objective(makeVector({0, 0}), quadraticAlwaysSucceeding);
    ASSERT_EQ(runOptimizer(c.rhoStart, c.rhoEnd, 0, &objective), 0);
    const std::vector<RhoLine> lines = rhoLines(consoleText());
    ASSERT_EQ(lines.size(), c.printedRho.size());
    for (size_t i = 0; i < lines.size(); i++) {
      EXPECT_NEAR(lines[i].rho, c.printedRho[i], c.printedRho[i] * kPrintedRelative)
          << "line " << i;
    }
    // The two last lines are printed at the same rho (a pending step evaluated in between may
    // lower fo), and the run ends on the value the last one reports.
    const RhoLine& last = lines.back();
    const RhoLine& beforeLast = lines[lines.size() - 2];
    EXPECT_EQ(last.rho, beforeLast.rho);
    EXPECT_LE(last.fo, beforeLast.fo);
    EXPECT_NEAR(objective.valueBest, last.fo, absValue(last.fo) * kPrintedRelative);
    EXPECT_EQ(last.nf, objective.getNFE());
  }
}

TEST_F(RunOptimizerTest, PendingStepAtTheEndIsEvaluatedOnceAndTakenOnlyWhenBetter) {
  // On this objective the run ends with a step rejected as too short; it is evaluated after
  // the last reduction line (rho = rhoEnd), and the objective answers that last evaluation
  // as the case says.
  const char* lastReduction = "rho=1.000000e-04; fo=";
  enum class Answer { better, worse, failed };
  for (Answer answer : {Answer::better, Answer::worse, Answer::failed}) {
    SCOPED_TRACE("answer " + std::to_string(static_cast<int>(answer)));
    clearConsole();
    ScriptedObjective objective(makeVector({0, 0}), [&](const Vector& x, int* flag) {
      if (consoleText().find(lastReduction) == std::string::npos) {
        return plantedQuadratic(x) + quarticTerm(x);
      }
      switch (answer) {
        case Answer::better:
          return -1.0;
        case Answer::worse:
          return 100.0;
        case Answer::failed:
          *flag = 3;
          return -1e9;
      }
      return 0.0;
    });
    ASSERT_EQ(runOptimizer(1.0, 1e-4, 0, &objective), 0);

    const std::string& text = consoleText();
    const size_t markerAt = text.find(lastReduction);
    ASSERT_NE(markerAt, std::string::npos);
    int evaluationsAfterMarker = 0;
    for (size_t length : objective.consoleLengthAtEval) {
      if (length > markerAt) evaluationsAfterMarker++;
    }
    ASSERT_EQ(evaluationsAfterMarker, 1);

    const Matrix& data = objective.data;
    const int last = data.lineCount() - 1;
    const Vector pending = data.getLine(last, 2);
    EXPECT_EQ(data[last][3], answer == Answer::failed ? 3.0 : 0.0);
    if (answer == Answer::better) {
      EXPECT_EQ(objective.valueBest, -1.0);
      EXPECT_TRUE(pending.equalValues(objective.xBest));
    } else {
      const int best = bestSuccessfulLine(data, 2);
      EXPECT_EQ(objective.valueBest, data[best][2]);
      EXPECT_TRUE(lineIsPoint(data, best, objective.xBest));
      EXPECT_NE(best, last);
    }
  }
}

TEST_F(RunOptimizerTest, StepAfterModelImprovementIsEvaluatedEvenWhenShort) {
  // On the planted quadratic the model is exact: once the minimiser is the best point, every
  // step is (nearly) zero. Such a step is left unevaluated as too short, unless the model has
  // just been improved: then it is evaluated, at every level of rho. A step of exactly zero
  // asks for the best point itself, which the record answers without a call; those answers
  // are counted at each reduction line. Evaluations are matched with the rho in force through
  // the reduction line printed next (it reports the current rho); the evaluation of a pending
  // step after the last reduction line is left out.
  ScriptedObjective objective(makeVector({0, 0}), quadraticAlwaysSucceeding);
  std::vector<int> answersAtRhoLine;
  testing_support::setConsoleListener([&](const char* text) {
    if (std::strncmp(text, "rho=", 4) == 0) answersAtRhoLine.push_back(objective.recordAnswers);
  });
  ASSERT_EQ(runOptimizer(1.0, 1e-4, 0, &objective), 0);
  testing_support::setConsoleListener(nullptr);
  const std::vector<RhoLine> lines = rhoLines(consoleText());
  ASSERT_EQ(lines.size(), 6u);  // rho = 1, 0.1, ..., 1e-4, and the write-back line
  ASSERT_EQ(answersAtRhoLine.size(), lines.size());
  const Matrix& data = objective.data;
  const int initialSet = 6;
  std::vector<int> shortStepsPerLevel(lines.size() - 1, 0);
  for (size_t level = 0; level < shortStepsPerLevel.size(); level++) {
    shortStepsPerLevel[level] =
        answersAtRhoLine[level] - (level > 0 ? answersAtRhoLine[level - 1] : 0);
  }
  int best = 0;
  for (int i = 1; i < data.lineCount(); i++) {
    const size_t printedBefore = objective.consoleLengthAtEval[i];
    size_t level = 0;
    while (level < lines.size() && lines[level].at < printedBefore) level++;
    if (level + 1 >= lines.size()) break;  // after the last reduction line
    if (i >= initialSet && recordDistance(data, i, best, 2) < 0.5 * lines[level].rho) {
      shortStepsPerLevel[level]++;
    }
    if (data[i][2] < data[best][2]) best = i;
  }
  for (size_t level = 0; level < shortStepsPerLevel.size(); level++) {
    EXPECT_GT(shortStepsPerLevel[level], 0) << "rho = " << lines[level].rho;
  }
}

TEST_F(RunOptimizerTest, NoiseLevelAbovePredictedReductionLeavesStepUnevaluated) {
  // Two steps (niter = 3) on the exact quadratic model from (0, 0): the first, capped at
  // delta = rho = 1, is evaluated because the model is fresh; the second is the Newton step
  // onto the minimiser (3, -2). With a noise level above every predicted reduction the
  // second step is not evaluated (the model is no longer fresh), so the minimiser is never
  // reached; without noise it is.
  struct Case {
    double noiseAbsolute;
    bool reachesMinimiser;
  } cases[] = {{0, true}, {1e10, false}};  // 1e10: far above any reduction of f (17 at the start)
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "noiseAbsolute = " << c.noiseAbsolute);
    clearConsole();
    ScriptedObjective objective(makeVector({0, 0}), quadraticAlwaysSucceeding);
    RunSettings settings;
    settings.noiseAbsolute = c.noiseAbsolute;
    ASSERT_EQ(runOptimizer(1.0, 1e-3, 3, &objective, nullptr, nullptr, settings), 0);
    EXPECT_EQ(countOf(consoleText(), "Best Value Objective="), 2);
    const Matrix& data = objective.data;
    const Vector minimiser = makeVector({3, -2});
    bool minimiserEvaluated = false;
    for (int i = 0; i < data.lineCount(); i++) {
      if (data.getLine(i, 2).distance2(minimiser) < kExactStep) minimiserEvaluated = true;
    }
    EXPECT_EQ(minimiserEvaluated, c.reachesMinimiser);
  }
}

TEST_F(RunOptimizerTest, FailedTrialStepImprovesTheModelOnlyWhenShorterThanTwoRho) {
  // A failed evaluation of a trial step halves delta and leads to the model improvement when
  // the step is shorter than 2 rho, else straight back to the head of the loop, which prints
  // its line before anything is evaluated again. The failing step is the first trial step
  // (length delta = rho) or, from a start 36 rho away from the minimiser where delta grows
  // on every step, the first trial step longer than 2.5 rho.
  struct Case {
    const char* what;
    double rhoStart;
    double failingLength;  // in units of rho; 0: the first trial step fails
    bool headLineBeforeNextEvaluation;
  } cases[] = {{"step of length rho", 1.0, 0, false}, {"step longer than 2 rho", 0.1, 2.5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearConsole();
    int failedAt = -1;
    ScriptedObjective objective(makeVector({0, 0}), [&](const Vector& x, int* flag) {
      const Matrix& data = objective.data;
      const bool trialStepsStarted = consoleText().find("init finished.\n") != std::string::npos;
      if (failedAt < 0 && trialStepsStarted) {
        const int best = bestSuccessfulLine(data, 2);
        double length = 0;
        for (int j = 0; j < 2; j++) length += square(x[j] - data[best][j]);
        if (std::sqrt(length) > c.failingLength * c.rhoStart) {
          failedAt = data.lineCount();
          *flag = 1;
        }
      }
      return plantedQuadratic(x);
    });
    ASSERT_EQ(runOptimizer(c.rhoStart, 1e-3, 0, &objective), 0);
    ASSERT_GE(failedAt, 6);
    ASSERT_LT(failedAt + 1, objective.data.lineCount());
    EXPECT_EQ(objective.data[failedAt][3], 1.0);
    // Still at rho = rhoStart: no reduction line before the failure.
    const std::string& text = consoleText();
    const size_t failedPrinted = objective.consoleLengthAtEval[failedAt];
    EXPECT_EQ(text.find("rho="), text.find("rho=", failedPrinted));
    // The failure is first probed along the coordinates of its step (x_k + s_i e_i, each
    // coordinate either x_k's or the failed point's): the next evaluation of the loop follows.
    int bestBefore = -1;
    for (int i = 0; i < failedAt; i++)
      if (objective.data[i][3] == 0 &&
          (bestBefore < 0 || objective.data[i][2] < objective.data[bestBefore][2]))
        bestBefore = i;
    int next = failedAt + 1;
    auto isProbe = [&](int line) {
      for (int j = 0; j < 2; j++)
        if (objective.data[line][j] != objective.data[bestBefore][j] &&
            objective.data[line][j] != objective.data[failedAt][j])
          return false;
      return true;
    };
    while (next + 1 < objective.data.lineCount() && isProbe(next)) next++;
    const std::string between =
        text.substr(failedPrinted, objective.consoleLengthAtEval[next] - failedPrinted);
    EXPECT_EQ(between.find("Best Value Objective=") != std::string::npos,
              c.headLineBeforeNextEvaluation)
        << "printed between the failure and the next evaluation: \"" << between << "\"";
  }
}

TEST_F(RunOptimizerTest, TargetEndsRunAtFirstFeasibleBestBelowItAndReceivesRho) {
  // f at the start (0, 0) is 17; the target 0.01 is reached on the way to the minimum 0.
  ScriptedObjective objective(makeVector({0, 0}), quadraticAlwaysSucceeding);
  double target = 0.01;
  ASSERT_EQ(runOptimizer(1.0, 1e-6, 0, &objective, &target), 0);
  EXPECT_LE(objective.valueBest, 0.01);
  // Every step was taken from a best value above the target.
  const std::string& text = consoleText();
  for (size_t at = text.find("Best Value Objective="); at != std::string::npos;
       at = text.find("Best Value Objective=", at + 1)) {
    EXPECT_GT(std::strtod(text.c_str() + at + 21, nullptr), 0.01);
  }
  // The run stopped before the end (rhoEnd was never reached) and the target holds the rho
  // of the final line.
  const std::vector<RhoLine> lines = rhoLines(text);
  ASSERT_FALSE(lines.empty());
  EXPECT_GT(target, 1e-6);
  EXPECT_NEAR(target, lines.back().rho, target * kPrintedRelative);

  // A target never reached leaves the run to end through the rho reduction, which does not
  // write the target.
  clearConsole();
  ScriptedObjective again(makeVector({0, 0}), quadraticAlwaysSucceeding);
  target = -1;
  ASSERT_EQ(runOptimizer(1.0, 1e-3, 0, &again, &target), 0);
  EXPECT_EQ(target, -1.0);
  EXPECT_NEAR(rhoLines(consoleText()).back().rho, 1e-3, 1e-3 * kPrintedRelative);
}

TEST_F(RunOptimizerTest, FailedEvaluationsAreRecordedAndNeverBecomeTheBest) {
  // The quadratic's minimiser (3, -2) lies in a region x1 > 2 where the objective fails and
  // returns a tempting value; the run must settle at the edge of the region.
  constexpr double kTempting = -1e9;
  ScriptedObjective objective(makeVector({0, 0}), [](const Vector& x, int* flag) {
    if (x[0] > 2) {
      *flag = 7;
      return kTempting;
    }
    return plantedQuadratic(x);
  });
  ASSERT_EQ(runOptimizer(1.0, 1e-5, 0, &objective), 0);

  const Matrix& data = objective.data;
  int failures = 0;
  for (int i = 0; i < data.lineCount(); i++) {
    const bool inRegion = data[i][0] > 2;
    EXPECT_EQ(data[i][3], inRegion ? 7.0 : 0.0) << "line " << i;
    if (inRegion) failures++;
  }
  EXPECT_GT(failures, 0);
  const int best = bestSuccessfulLine(data, 2);
  EXPECT_EQ(objective.valueBest, data[best][2]);
  EXPECT_TRUE(lineIsPoint(data, best, objective.xBest));
  // Every printed best value is a successful one.
  for (const RhoLine& line : rhoLines(consoleText())) EXPECT_GE(line.fo, 0.0);
  // The best point lies outside the region and is better than the start (f = 17 there). The
  // failures teach the model nothing, so the run may settle anywhere on the edge x1 = 2
  // (on this problem at x2 = -1.70, not at the edge's best point (2, -2)).
  EXPECT_LE(objective.xBest[0], 2.0);
  EXPECT_LT(objective.valueBest, 17.0);
}

TEST_F(RunOptimizerTest, ObjectiveFailingEverywhereAfterTheStartReturnsBestPointAndTrace) {
  // Regression: the run used to end through the fatal exit here and lose its results. The
  // initial interpolation set (6 points) is evaluated; every later evaluation fails, so the
  // model improvement retries at halved distances until it gives up, and the run stops
  // through the normal write-back at the best point of the initial set, saying that the
  // evaluations keep failing (the trial step and its two probes failed before the
  // improvement points).
  int evaluations = 0;
  ScriptedObjective objective(makeVector({0, 0}), [&](const Vector& x, int* flag) {
    if (++evaluations > 6) *flag = 1;
    return plantedQuadratic(x);
  });
  ASSERT_EQ(runOptimizer(1.0, 1e-6, 0, &objective), 0);
  EXPECT_NE(consoleText().find("The evaluations keep failing: the last 24 calls of the Obj. "
                               "Funct. failed"),
            std::string::npos);
  EXPECT_NE(consoleText().find("The run stops at the best point found."), std::string::npos);
  // The last 21 evaluations are the attempt and its 20 halvings, all recorded as failed.
  const Matrix& data = objective.data;
  ASSERT_GE(data.lineCount(), 6 + 21);
  for (int i = data.lineCount() - 21; i < data.lineCount(); i++) EXPECT_EQ(data[i][3], 1.0);
  EXPECT_LT(data.lineCount(), 100);
  EXPECT_EQ(data.lineCount(), objective.getNFE());
  const int best = bestSuccessfulLine(data, 2);
  ASSERT_LT(best, 6);
  ASSERT_EQ(objective.xBest.size(), 2);
  EXPECT_TRUE(lineIsPoint(data, best, objective.xBest));
  EXPECT_EQ(objective.valueBest, data[best][2]);
  EXPECT_EQ(objective.status, 2);
  EXPECT_EQ(testing_support::keyWaits(), 0);
}

TEST_F(RunOptimizerTest, NoInterpolationModelReturnsOne) {
  // Degenerate interpolation set. A record that holds the start point and two points near the sites
  // x0 + e1 and x0 + e2. Both passes of the model construction take the nearer of those two points
  // for the mixed site as well (it lies within rho / 2 of both), so the interpolation set holds one
  // point twice and no Lagrange basis exists.
  ScriptedObjective objective(makeVector({0, 0}), quadraticAlwaysSucceeding);
  objective.saveValue(makeVector({0, 0}), 10, 0);
  objective.saveValue(makeVector({0.6, 0.25}), 1, 0);
  objective.saveValue(makeVector({0.25, 0.6}), 1, 0);
  EXPECT_EQ(runOptimizer(1.0, 1e-3, 0, &objective), 1);
  EXPECT_NE(consoleText().find("cannot construct lagrange basis.\n"), std::string::npos);
  EXPECT_EQ(consoleText().find("init part 1 finished."), std::string::npos);
  // The best recorded evaluation is still written back: nothing evaluated is lost.
  ASSERT_EQ(objective.xBest.size(), 2);
  EXPECT_EQ(objective.valueBest, 1.0);
  EXPECT_EQ(objective.xBest[0], 0.6);
  EXPECT_EQ(objective.status, 2);
}

TEST_F(RunOptimizerTest, ObjectiveFailingDuringTheFirstModelReturnsTheStartPoint) {
  // Regression: an objective that fails everywhere but at the start made the construction
  // of the first model end through the fatal exit, with nothing returned. Now the run says
  // why, returns 1 and writes back the start point with the whole record.
  int evaluations = 0;
  ScriptedObjective objective(makeVector({0, 0}), [&](const Vector& x, int* flag) {
    if (++evaluations > 1) *flag = 1;
    return plantedQuadratic(x);
  });
  EXPECT_EQ(runOptimizer(1.0, 1e-6, 0, &objective), 1);
  EXPECT_NE(consoleText().find("Unable to build the interpolation model"), std::string::npos);
  ASSERT_EQ(objective.xBest.size(), 2);
  EXPECT_EQ(objective.xBest[0], 0.0);
  EXPECT_EQ(objective.valueBest, plantedQuadratic(makeVector({0, 0})));
  EXPECT_EQ(objective.data.lineCount(), objective.getNFE());
  EXPECT_GT(objective.getNFE(), 30);
  EXPECT_EQ(testing_support::keyWaits(), 0);
}

TEST_F(RunOptimizerTest, TinySamplingDistanceStillBuildsTheModel) {
  // Regression: the quadratic pivots at the sites are of the order of rho^2 = 1e-14, which an
  // absolute pivot threshold of 1e-10 refused ("cannot construct lagrange basis."). Relative
  // to the scale of the sites, the basis is built and the run ends normally.
  ScriptedObjective tiny(makeVector({0, 0}), quadraticAlwaysSucceeding);
  EXPECT_EQ(runOptimizer(1e-7, 1e-7, 0, &tiny), 0);
  EXPECT_EQ(consoleText().find("cannot construct lagrange basis."), std::string::npos);
  EXPECT_EQ(tiny.xBest.size(), 2);
}

// f(x) = sum_i ((A (x - c))_i^2 + w_i (x_i - c_i)^4) in 5 variables, A, c, w and the start
// point drawn from the 32-bit Mersenne twister with the given seed (uniform in (-1, 1) for
// A, c and x0, in (0, 1) for w): convex, with its minimum 0 at c.
class RandomConvexQuartic : public ObjectiveFunction {
 public:
  static constexpr int kN = 5;
  explicit RandomConvexQuartic(unsigned seed) {
    std::mt19937 generator(seed);
    auto uniform = [&] { return generator() / 4294967296.0; };
    for (double& a : A) a = 2 * uniform() - 1;
    for (double& ci : c) ci = 2 * uniform() - 1;
    for (double& wi : w) wi = uniform();
    xStart = Vector(kN);
    for (int i = 0; i < kN; i++) xStart[i] = 2 * uniform() - 1;
  }
  double eval(const Vector& x, int* errorFlag) override {
    double f = 0;
    for (int i = 0; i < kN; i++) {
      double r = 0;
      for (int j = 0; j < kN; j++) r += A[i * kN + j] * (x[j] - c[j]);
      const double d = x[i] - c[i];
      f += r * r + w[i] * (d * d) * (d * d);
    }
    *errorFlag = 0;
    updateCounter(f, x, 0);
    return f;
  }
  double A[kN * kN], c[kN], w[kN];
};

// A step with no predicted decrease (predRed <= 0), evaluated because the model had just been
// improved, that did not improve fo either, once counted as a success in the radius update:
// (fo - fnew) / predRed was positive and could pass 0.7, delta grew, and at rho = rhoEnd the
// run went round model improvements and such steps until its budget was spent (seed 86:
// 11,618 evaluations and 8,425 more requests answered by the record in the 20,000 passes
// given; 1,076 evaluations after the mend, ending at rhoEnd). The run must end through the
// rho reduction, well within its budget.
TEST_F(RunOptimizerTest, StepWithoutPredictedDecreaseThatFailsDoesNotGrowTheRadius) {
  constexpr unsigned kSeed = 86;
  constexpr int kPassBudget = 20000;
  // About three times the evaluations of the mended run, far below those of the cycling one.
  constexpr int kEvaluationBound = 3000;
  // The minimum is 0; a run to rhoEnd = 1e-8 on a convex problem ends far below this.
  constexpr double kNearMinimum = 1e-10;
  RandomConvexQuartic objective(kSeed);
  ASSERT_EQ(runOptimizer(0.1, 1e-8, kPassBudget, &objective), 0);
  const std::string& text = consoleText();
  const int passes = countOf(text, "Best Value Objective=");
  const std::vector<RhoLine> lines = rhoLines(text);
  ASSERT_GE(lines.size(), 2u);
  std::printf("seed %u: %d evaluations, %d passes, f = %.3e\n", kSeed, objective.getNFE(), passes,
              objective.valueBest);
  EXPECT_LT(passes, kPassBudget - 1) << "seed " << kSeed << ": the run used its whole budget";
  // The end through the rho reduction prints the line of rhoEnd twice.
  EXPECT_EQ(lines[lines.size() - 1].rho, 1e-8);
  EXPECT_EQ(lines[lines.size() - 2].rho, 1e-8);
  EXPECT_LT(objective.getNFE(), kEvaluationBound) << "seed " << kSeed;
  EXPECT_LT(objective.valueBest, kNearMinimum) << "seed " << kSeed;
}

}  // namespace
}  // namespace TALMIR
