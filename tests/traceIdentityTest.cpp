// Bit-for-bit identity of whole runs: fixed problems are solved and their full evaluation
// records (every point, value and flag, in order) and solutions are compared with traces
// recorded from an earlier build, written as hexadecimal floating-point literals so that
// nothing is lost in the round trip.
//
// The record answers a point evaluated before with success without calling the function: a
// run evaluates the distinct points of a run that called the function at every request, in
// the same order. So the comparison drops from the recording every line at a point (bit for
// bit, hexadecimal text is exact) already recorded as a successful evaluation; what is left
// must be the new trace, and the lines dropped must be the record's answers (the trace ends
// with their count). Once the
// traces are recorded by such a build, nothing is dropped and the test is one of identity.
//
// A change that is meant to leave every result as it is (a restructuring, a faster loop order
// that keeps the rounding) must pass this test unchanged. A deliberate change of behaviour
// records the traces anew and says so in its commit:
//   TALMIR_RECORD_TRACES=1 build/traceIdentityTest
// writes tests/traces/<case>.trace from the current build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "driver/runOptimizer.h"
#include "numeric/utilities.h"
#include "objective/CorrectScaleOF.h"
#include "support/CountingObjective.h"

#ifndef TALMIR_TRACE_DIR
#error "TALMIR_TRACE_DIR must name the folder of the recorded traces"
#endif

namespace TALMIR {
namespace {

using testing_support::CountingObjective;

double rosenbrock(const Vector& x) {
  double f = 0;
  for (int i = 0; i + 1 < x.size(); i += 2) {
    f += 100 * square(x[i + 1] - x[i] * x[i]) + square(1 - x[i]);
  }
  return f;
}

// A convex quadratic with couplings between neighbours and a quartic term, minimum 0 at
// x_i = 1: sum (i + 1) (x_i - 1)^2 + sum (x_i - 1)(x_i+1 - 1) + 0.1 sum (x_i - 1)^4.
double coupledQuartic(const Vector& x) {
  double f = 0;
  for (int i = 0; i < x.size(); i++) {
    const double d = x[i] - 1;
    f += (i + 1) * d * d + 0.1 * d * d * d * d;
    if (i + 1 < x.size()) f += d * (x[i + 1] - 1);
  }
  return f;
}

struct TraceCase {
  const char* name;
  int n;
  std::function<double(const Vector&)> function;
  double startValue;  // every coordinate of the start point
  double rhoStart;
  double rhoEnd;
  int niter;
  bool rescale;  // automatic rescaling through the wrapper
  // Evaluations at points picked by this predicate fail (none when empty).
  std::function<bool(const Vector&)> failWhen;
};

const TraceCase kCases[] = {
    {"rosenbrock2-rescaled", 2, rosenbrock, 0, 0.1, 1e-8, 0, true, nullptr},
    {"coupled5", 5, coupledQuartic, -1, 0.5, 1e-9, 0, false, nullptr},
    // The region x_0 + x_1 > 1.8 cannot be computed: the run must step around it.
    {"coupled3-failures", 3, coupledQuartic, 0, 0.5, 1e-7, 0, false,
     [](const Vector& x) { return x[0] + x[1] > 1.8; }},
    // A band 0.95 < x_2 < 0.99 that cannot be computed, crossed on the way to x_2 = 1: failed
    // evaluations among points that the run asks for more than once.
    {"coupled5-failures", 5, coupledQuartic, -1, 0.5, 1e-9, 0, false,
     [](const Vector& x) { return x[2] > 0.95 && x[2] < 0.99; }},
    {"coupled10", 10, coupledQuartic, 0, 0.5, 1e-6, 400, false, nullptr},
    {"coupled20", 20, coupledQuartic, 0, 0.5, 1e-4, 400, false, nullptr},
};

std::string hex(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%a", v);
  return buffer;
}

// The test objective with a batch operation of its own, as a pool of workers would have
// one: the points of a batch are computed last first (a pool finishes them in any order),
// then counted in their order. The sizes of the batches it was given are kept.
class BatchingObjective : public CountingObjective {
 public:
  using CountingObjective::CountingObjective;

  void evalBatch(const Vector* points, int k, double* values, int* errorFlags) override {
    batchSizes.push_back(k);
    for (int i = k - 1; i >= 0; i--) {
      evaluations++;
      const bool fails = isFailingPoint(points[i]);
      values[i] = fails ? failureValue : function(points[i]);
      errorFlags[i] = fails ? failureFlag : 0;
    }
    for (int i = 0; i < k; i++) {
      evaluatedPoints.push_back(points[i].clone());
      updateCounter(values[i], points[i], errorFlags[i]);
    }
  }

  std::vector<int> batchSizes;
};

struct TraceRun {
  std::string trace;
  int recordAnswers;  // requests answered from the record without an evaluation
};

// One line per evaluation (coordinates, value, flag), then "best" with xBest and valueBest.
template <class Objective = CountingObjective>
TraceRun runAndWriteTrace(const TraceCase& c, Objective* given = nullptr) {
  Objective own(c.n, c.function);
  Objective& objective = given != nullptr ? *given : own;
  for (int i = 0; i < c.n; i++) objective.xStart[i] = c.startValue;
  if (c.failWhen) objective.failWhen = c.failWhen;
  std::unique_ptr<CorrectScaleOF> wrapper;
  ObjectiveFunction* solved = &objective;
  if (c.rescale) {
    wrapper = std::make_unique<CorrectScaleOF>(&objective);
    solved = wrapper.get();
  }
  runOptimizer(c.rhoStart, c.rhoEnd, c.niter, solved);

  std::ostringstream out;
  const Matrix& data = objective.data;
  for (int i = 0; i < data.lineCount(); i++) {
    for (int j = 0; j < data.columnCount(); j++) out << (j > 0 ? " " : "") << hex(data[i][j]);
    out << "\n";
  }
  out << "answers " << solved->recordAnswers << "\n";
  out << "best";
  for (int i = 0; i < objective.xBest.size(); i++) out << " " << hex(objective.xBest[i]);
  out << " " << hex(objective.valueBest) << "\n";
  return {out.str(), solved->recordAnswers};
}

// The trace without the evaluation lines whose n coordinates repeat those of an earlier
// successful line, with its "answers" line (the requests answered by the record; 0 in a
// recording made before the record answered any) raised by their number, which *dropped
// receives.
std::string withoutRepeatedPoints(const std::string& trace, int n, int* dropped) {
  std::set<std::string> succeeded;
  std::istringstream in(trace);
  std::string line, kept;
  int recordedAnswers = 0;
  *dropped = 0;
  while (std::getline(in, line)) {
    if (line.rfind("answers ", 0) == 0) {
      recordedAnswers = std::atoi(line.c_str() + 8);
      continue;
    }
    if (line.rfind("best", 0) == 0) {
      kept += "answers " + std::to_string(recordedAnswers + *dropped) + "\n" + line + "\n";
      continue;
    }
    std::istringstream fields(line);
    std::string field, point, value, flag;
    for (int j = 0; j < n; j++) {
      fields >> field;
      point += field + " ";
    }
    fields >> value >> flag;
    if (succeeded.count(point) != 0) {
      (*dropped)++;
      continue;
    }
    if (std::strtod(flag.c_str(), nullptr) == 0) succeeded.insert(point);
    kept += line + "\n";
  }
  return kept;
}

std::string tracePath(const TraceCase& c) {
  return std::string(TALMIR_TRACE_DIR) + "/" + c.name + ".trace";
}

class TraceIdentity : public ::testing::TestWithParam<TraceCase> {
 protected:
  void SetUp() override { setVerbosityLevel(2); }
  void TearDown() override { setVerbosityLevel(0); }
};

TEST_P(TraceIdentity, FullTraceMatchesRecording) {
  const TraceCase& c = GetParam();
  const TraceRun run = runAndWriteTrace(c);
  const std::string& trace = run.trace;
  if (std::getenv("TALMIR_RECORD_TRACES") != nullptr) {
    std::ofstream(tracePath(c)) << trace;
    std::printf("recorded %s (%zu bytes)\n", tracePath(c).c_str(), trace.size());
    return;
  }
  std::ifstream in(tracePath(c));
  ASSERT_TRUE(in.good()) << "no recorded trace at " << tracePath(c);
  std::stringstream recorded;
  recorded << in.rdbuf();

  int dropped = 0;
  const std::string expected = withoutRepeatedPoints(recorded.str(), c.n, &dropped);
  std::printf("%s: %d repeated points of the recording answered from the record\n", c.name,
              dropped);

  // Compare line by line so that a failure names the first evaluation that differs.
  std::istringstream got(trace), want(expected);
  std::string gotLine, wantLine;
  int line = 0;
  while (std::getline(want, wantLine)) {
    ASSERT_TRUE(static_cast<bool>(std::getline(got, gotLine)))
        << c.name << ": the run ended after " << line << " lines";
    ASSERT_EQ(gotLine, wantLine) << c.name << ": first difference at line " << line + 1;
    line++;
  }
  EXPECT_FALSE(static_cast<bool>(std::getline(got, gotLine)))
      << c.name << ": the run went on past the recorded " << line << " lines";
}

// The sites of the initial design are evaluated in batches (the first-order sites, then the
// second-order sites, whose places depend on the first-order values; then each round of
// moved failed sites): the run must be the recorded one, evaluation for evaluation.
TEST_P(TraceIdentity, BatchedRunMatchesSequentialRun) {
  // The sequential run is the recorded one (FullTraceMatchesRecording).
  const TraceCase& c = GetParam();
  const TraceRun sequential = runAndWriteTrace(c);
  BatchingObjective objective(c.n, c.function);
  const TraceRun batched = runAndWriteTrace(c, &objective);
  EXPECT_EQ(batched.trace, sequential.trace) << c.name << ": the batched run differs";

  // One batch of the n first-order sites, one of the N - n - 1 second-order sites (no site
  // of these cases fails).
  const int secondOrder = (c.n + 1) * (c.n + 2) / 2 - c.n - 1;
  EXPECT_EQ(objective.batchSizes, (std::vector<int>{c.n, secondOrder}));
}

// Sites of the initial design that fail are moved and evaluated again, each round as one
// batch; the whole run, failures included, is the sequential one.
TEST(BatchedInitialDesign, FailedSitesAreRetriedInBatchesWithTheSequentialTrace) {
  setVerbosityLevel(2);
  // x0 = 0, rho = 0.5: the first-order sites 0.5 e0 and 0.5 e1 fail and move to -0.35 e0
  // and -0.35 e1, whose values send the second-order sites to +0.35 on those axes; on axis 2
  // the second-order site 1.0 e2 fails, and so does the mixed site (0.35, 0, 0.5).
  const TraceCase c{
      "coupled3-initial-failures", 3, coupledQuartic, 0, 0.5, 1e-7, 0, false, [](const Vector& x) {
        return x[0] > 0.4 || x[1] > 0.4 || x[2] > 0.9 || (x[0] > 0.3 && x[2] > 0.4);
      }};
  const TraceRun sequential = runAndWriteTrace(c);
  BatchingObjective objective(c.n, c.function);
  const TraceRun batched = runAndWriteTrace(c, &objective);
  setVerbosityLevel(0);

  EXPECT_EQ(batched.trace, sequential.trace);
  EXPECT_EQ(objective.batchSizes, (std::vector<int>{3, 2, 6, 2}));
}

INSTANTIATE_TEST_SUITE_P(FixedRuns, TraceIdentity, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TraceCase>& caseInfo) {
                           std::string name = caseInfo.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace TALMIR
