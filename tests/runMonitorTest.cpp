// The run monitor: told after every pass (iteration 0 once the model is built), told once
// how the run ended, and able to end the run at its best point.
#include <string>
#include <vector>

#include "driver/runMonitor.h"
#include "driver/runOptimizer.h"
#include "gtest/gtest.h"
#include "numeric/utilities.h"
#include "objective/ObjectiveFunction.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

// sum_i (x_i - c_i)^2 with c = (3, -2): its interpolation model is exact.
class Paraboloid : public ObjectiveFunction {
 public:
  Paraboloid() {
    xStart = Vector(2);
    xStart.fill(0);
  }
  double eval(const Vector& x, int* errorFlag) override {
    *errorFlag = 0;
    double f = square(x[0] - 3) + square(x[1] + 2);
    updateCounter(f, x, 0);
    return f;
  }
};

bool samePoint(const Vector& a, const Vector& b) {
  if (a.size() != b.size()) return false;
  for (int i = 0; i < a.size(); i++)
    if (a[i] != b[i]) return false;
  return true;
}

class RecordingMonitor : public RunMonitor {
 public:
  explicit RecordingMonitor(int stopAt) : stopAt_(stopAt) {}
  bool afterIteration(const RunProgress& progress) override {
    reports.push_back(progress);
    reports.back().bestPoint = progress.bestPoint.clone();
    return stopAt_ >= 0 && progress.iteration >= stopAt_;
  }
  void afterRun(const RunProgress& progress, RunEnd end) override {
    ends.push_back(end);
    final = progress;
    final.bestPoint = progress.bestPoint.clone();
  }
  std::vector<RunProgress> reports;
  std::vector<RunEnd> ends;
  RunProgress final{0, 0, 0, Vector(), 0};

 private:
  int stopAt_;
};

TEST(RunMonitorTest, ReportsEveryPassAndTheEndWithoutChangingTheRun) {
  Paraboloid plain;
  ASSERT_EQ(runOptimizer(1.0, 1e-6, 0, &plain), 0);
  Paraboloid watched;
  RecordingMonitor monitor(-1);
  ASSERT_EQ(runOptimizer(1.0, 1e-6, 0, &watched, nullptr, &monitor), 0);

  // The watcher changes nothing of the run.
  EXPECT_EQ(watched.getNFE(), plain.getNFE());
  EXPECT_EQ(watched.valueBest, plain.valueBest);
  EXPECT_TRUE(samePoint(watched.xBest, plain.xBest));

  ASSERT_FALSE(monitor.reports.empty());
  EXPECT_EQ(monitor.reports[0].evaluations, 6);  // the initial model of n = 2
  for (size_t i = 0; i < monitor.reports.size(); i++) {
    const RunProgress& r = monitor.reports[i];
    EXPECT_EQ(r.iteration, static_cast<int>(i));
    EXPECT_EQ(r.bestValue, square(r.bestPoint[0] - 3) + square(r.bestPoint[1] + 2));
    if (i > 0) {
      EXPECT_LE(r.bestValue, monitor.reports[i - 1].bestValue);
      EXPECT_LE(r.rho, monitor.reports[i - 1].rho);
    }
  }
  ASSERT_EQ(monitor.ends.size(), 1u);
  EXPECT_EQ(monitor.ends[0], RunEnd::rhoEnd);
  EXPECT_EQ(monitor.final.iteration, static_cast<int>(monitor.reports.size()));
  EXPECT_EQ(monitor.final.rho, 1e-6);
  EXPECT_EQ(monitor.final.evaluations, watched.getNFE());
  EXPECT_TRUE(samePoint(monitor.final.bestPoint, watched.xBest));
}

TEST(RunMonitorTest, StopEndsTheRunAtTheBestPointAndIterationLimitIsReported) {
  Paraboloid objective;
  RecordingMonitor monitor(3);
  ASSERT_EQ(runOptimizer(1.0, 1e-6, 0, &objective, nullptr, &monitor), 0);
  ASSERT_EQ(monitor.reports.size(), 4u);
  ASSERT_EQ(monitor.ends.size(), 1u);
  EXPECT_EQ(monitor.ends[0], RunEnd::monitorStop);
  EXPECT_EQ(monitor.final.iteration, 3);
  EXPECT_EQ(objective.getNFE(), monitor.reports[3].evaluations);
  EXPECT_TRUE(samePoint(objective.xBest, monitor.reports[3].bestPoint));

  // niter = 4: three passes, then the budget.
  Paraboloid limited;
  RecordingMonitor watcher(-1);
  ASSERT_EQ(runOptimizer(1.0, 1e-6, 4, &limited, nullptr, &watcher), 0);
  ASSERT_EQ(watcher.ends.size(), 1u);
  EXPECT_EQ(watcher.ends[0], RunEnd::iterationLimit);
  EXPECT_EQ(watcher.final.iteration, 3);
}

// f(x) = (x1 - 1000)^2 + x2^2 from the origin. The evaluations fail from call `failFrom` on,
// and, after the first model (6 calls), at every point off the axis x2 = 0 when offAxisFails.
class FailingObjective : public ObjectiveFunction {
 public:
  FailingObjective(int failFrom, bool offAxisFails) : failFrom_(failFrom), offAxis_(offAxisFails) {
    xStart = Vector(2);
    xStart.fill(0);
  }
  double eval(const Vector& x, int* errorFlag) override {
    calls_++;
    *errorFlag = calls_ >= failFrom_ || (offAxis_ && calls_ > 6 && x[1] != 0) ? 1 : 0;
    const double f = square(x[0] - 1000) + square(x[1]);
    updateCounter(f, x, *errorFlag);
    return f;
  }

 private:
  int failFrom_;
  bool offAxis_;
  int calls_ = 0;
};

// Every way a run can end early is reported as itself, never as "rho reached rhoEnd": once,
// through afterRun, with the failure message that says why (a summary-only display shows
// it), and at the best point found.
TEST(RunMonitorTest, EarlyEndsReportTheirOwnReason) {
  struct Case {
    const char* label;
    int failFrom;
    bool offAxisFails;
    RunEnd end;
    const char* message;
  };
  const Case cases[] = {
      {"every call fails from call 10 on", 10, false, RunEnd::failures,
       "The evaluations keep failing: the last 26 calls of the Obj. Funct. failed"},
      {"the steps along the axis succeed, every point off it fails", 1 << 30, true,
       RunEnd::unimprovable,
       "Unable to improve the model: the evaluation of the Obj. Funct. "
       "failed at 21 points"},
      {"nothing fails", 1 << 30, false, RunEnd::rhoEnd, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    clearFailureMessage();
    FailingObjective objective(c.failFrom, c.offAxisFails);
    RecordingMonitor monitor(-1);
    ASSERT_EQ(runOptimizer(1.0, 1e-6, 0, &objective, nullptr, &monitor), 0);
    ASSERT_EQ(monitor.ends.size(), 1u);
    EXPECT_EQ(monitor.ends[0], c.end);
    EXPECT_EQ(std::string(lastFailureMessage()).rfind(c.message, 0), 0u) << lastFailureMessage();
    if (c.end != RunEnd::rhoEnd) {
      EXPECT_GT(monitor.final.rho, 1e-6);
    }
    const int best = testing_support::bestSuccessfulLine(objective.data, 2);
    ASSERT_GE(best, 0);
    EXPECT_EQ(objective.valueBest, objective.data[best][2]);
  }
}

// Without an interpolation model the run still ends through afterRun, as one that cannot
// improve its model, at the best recorded point.
TEST(RunMonitorTest, RunWithoutModelIsReportedAsUnimprovable) {
  Paraboloid objective;
  objective.saveValue(testing_support::makeVector({0, 0}), 13, 0);
  objective.saveValue(testing_support::makeVector({0.6, 0.25}), 9, 0);
  objective.saveValue(testing_support::makeVector({0.25, 0.6}), 9.5, 0);
  RecordingMonitor monitor(-1);
  EXPECT_EQ(runOptimizer(1.0, 1e-3, 0, &objective, nullptr, &monitor), 1);
  ASSERT_EQ(monitor.ends.size(), 1u);
  EXPECT_EQ(monitor.ends[0], RunEnd::unimprovable);
  EXPECT_EQ(monitor.final.bestValue, objective.valueBest);
  EXPECT_LE(objective.valueBest, 9);
}

}  // namespace
}  // namespace TALMIR
