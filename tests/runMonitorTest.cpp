// The run monitor: told after every pass (iteration 0 once the model is built), told once
// how the run ended, and able to end the run at its best point.
#include <vector>

#include "driver/runMonitor.h"
#include "driver/runOptimizer.h"
#include "gtest/gtest.h"
#include "numeric/utilities.h"
#include "objective/ObjectiveFunction.h"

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

}  // namespace
}  // namespace TALMIR
