// solve(), the API of the hosts: the same runs as runOptimizer on the objective it builds
// (answers, multipliers, traces and counts to the bit), the settings of Options, the checks
// of Problem and Options, the evaluation budget, the monitor, the batch form, exceptions of
// the user's callables, and the reasons and messages of Summary.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/solve.h"
#include "driver/runOptimizer.h"
#include "numeric/utilities.h"
#include "objective/CorrectScaleOF.h"
#include "support/TestSupport.h"
#include "support/hockSchittkowski.h"
#include "support/hockSchittkowskiEqualities.h"
#include "support/solveTable.h"

namespace TALMIR {
namespace {

using testing_support::EqualityProblem;
using testing_support::HockSchittkowskiProblem;
using testing_support::makeTableEntry;
using testing_support::SolveCase;
using testing_support::solveTableCases;
using testing_support::solveTableOptions;
using testing_support::TableEntry;

std::vector<double> traceOf(const ObjectiveFunction& o) {
  std::vector<double> trace;
  for (int i = 0; i < o.data.lineCount(); i++)
    trace.insert(trace.end(), o.data[i], o.data[i] + o.data.columnCount());
  return trace;
}

// The multipliers of a run in the layout of Summary (runOptimizer leaves none without
// constraints).
std::vector<double> multipliersOf(const ObjectiveFunction& o, const MultiplierLayout& layout) {
  std::vector<double> lambda = testing_support::entriesOf(o.lambda);
  if (lambda.empty()) lambda.assign(static_cast<size_t>(layout.size()), 0.0);
  return lambda;
}

// Calls of the constraint functions of the problems of tests/support, one per constraint and
// point.
long long perConstraintCalls(const ObjectiveFunction* source) {
  if (auto hs = dynamic_cast<const HockSchittkowskiProblem*>(source)) return hs->constraintCalls;
  if (auto eq = dynamic_cast<const EqualityProblem*>(source)) return eq->constraintCalls;
  return -1;
}

class SolveTableTest : public ::testing::TestWithParam<SolveCase> {
 protected:
  void SetUp() override { setVerbosityLevel(2); }
  void TearDown() override { setVerbosityLevel(0); }
};

TEST_P(SolveTableTest, IsTheRunOfRunOptimizerOnTheSameProblem) {
  const SolveCase& c = GetParam();
  auto reference = makeTableEntry(c.label);
  auto entry = makeTableEntry(c.label);
  ASSERT_NE(reference, nullptr);
  ObjectiveFunction* direct = reference->source.get();
  ASSERT_EQ(runOptimizer(c.rhoStart, 1e-6, testing_support::solveTableIterations(), direct), 0);

  // The same design as the direct run (the problem's own objective keeps the full design;
  // solve's default is the one chosen for the kind of problem).
  Options options = solveTableOptions(c);
  options.initialPoints = InitialPoints::full;
  const Summary s = solve(entry->problem, options);
  std::printf("%s: f = %.10g, %d evaluations, %lld constraint calls, %d iterations, %s\n",
              c.label.c_str(), s.f, s.evaluations, s.constraintCalls, s.iterations,
              s.message.c_str());
  EXPECT_EQ(s.x, testing_support::entriesOf(direct->xBest));
  EXPECT_EQ(s.f, direct->valueBest);
  EXPECT_EQ(s.multipliers, multipliersOf(*direct, s.layout));
  EXPECT_EQ(s.traceLines, direct->data.lineCount());
  EXPECT_EQ(s.trace, traceOf(*direct));
  EXPECT_EQ(s.evaluations, direct->getNFE());
  EXPECT_EQ(s.evaluations, entry->objectiveCalls);
  EXPECT_EQ(s.failedEvaluations, 0);
  // One call of a constraint function per point for all its constraints, where the problem
  // of tests/support is called once per constraint.
  EXPECT_EQ(s.constraintCalls, entry->inequalityCalls + entry->equalityCalls);
  EXPECT_EQ(static_cast<long long>(entry->inequalityCalls) * direct->nNLConstraints +
                static_cast<long long>(entry->equalityCalls) * direct->nNLEqualities,
            perConstraintCalls(direct));
  EXPECT_EQ(s.layout.size(), 2 * direct->dim() + direct->A.lineCount() + direct->nonLinearCount());
  EXPECT_EQ(s.reason, ExitReason::rhoEnd) << s.message;
  EXPECT_TRUE(s.success());
  EXPECT_EQ(s.rho, 1e-6);
  EXPECT_LE(s.maxViolation, direct->tolNLC + direct->tolLC);
}

INSTANTIATE_TEST_SUITE_P(HockSchittkowski, SolveTableTest, ::testing::ValuesIn(solveTableCases()),
                         [](const ::testing::TestParamInfo<SolveCase>& caseInfo) {
                           return caseInfo.param.label;
                         });

// With linear rows (HS76) or equalities (the circle) and without a design chosen, solve starts
// from the full design and ends as the first phase does: the run of runOptimizer with
// fullDesignEndsWhenDone, to the bit, in fewer evaluations (HS76 24 instead of 45, the circle
// 29 instead of 57); a full design the caller chose keeps the end it always had.
TEST(Solve, TheDefaultFullDesignEndsAsTheFirstPhase) {
  setVerbosityLevel(2);
  for (const char* label : {"HS76", "circle"}) {
    SCOPED_TRACE(label);
    for (const bool chosen : {false, true}) {
      auto reference = makeTableEntry(label);
      auto entry = makeTableEntry(label);
      RunSettings settings;  // the full design
      settings.fullDesignEndsWhenDone = !chosen;
      ASSERT_EQ(runOptimizer(0.1, 1e-6, testing_support::solveTableIterations(),
                             reference->source.get(), nullptr, nullptr, settings),
                0);
      Options options = solveTableOptions({label, 0.1});
      if (chosen) options.initialPoints = InitialPoints::full;
      const Summary s = solve(entry->problem, options);
      EXPECT_EQ(s.trace, traceOf(*reference->source));
      EXPECT_EQ(s.evaluations, reference->source->getNFE());
    }
    auto kept = makeTableEntry(label);
    ASSERT_EQ(runOptimizer(0.1, 1e-6, testing_support::solveTableIterations(), kept->source.get()),
              0);
    const Summary s = solve(makeTableEntry(label)->problem, solveTableOptions({label, 0.1}));
    std::printf("%s: %d evaluations, %d with the end a caller's full design keeps\n", label,
                s.evaluations, kept->source->getNFE());
    EXPECT_LT(s.evaluations, kept->source->getNFE());
  }
  setVerbosityLevel(0);
}

// Automatic rescaling is the run of the rescaling wrapper around the objective.
TEST(Solve, AutomaticRescalingIsTheRunOfTheRescalingWrapper) {
  setVerbosityLevel(2);
  for (const char* label : {"HS43", "HS100"}) {
    SCOPED_TRACE(label);
    auto reference = makeTableEntry(label);
    auto entry = makeTableEntry(label);
    CorrectScaleOF rescaled(reference->source.get());
    ASSERT_EQ(runOptimizer(0.1, 1e-6, 5000, &rescaled), 0);
    Options options = solveTableOptions({label, 0.1});
    options.scaling = Scaling::automatic;
    options.initialPoints = InitialPoints::full;
    const Summary s = solve(entry->problem, options);
    EXPECT_EQ(s.x, testing_support::entriesOf(reference->source->xBest));
    EXPECT_EQ(s.trace, traceOf(*reference->source));
    EXPECT_EQ(s.evaluations, reference->source->getNFE());
  }
  setVerbosityLevel(0);
}

Problem sphere(int n) {
  Problem p;
  p.x0.assign(static_cast<size_t>(n), 0.5);
  p.objective = [n](const double* x, int* flag) {
    *flag = 0;
    double f = 0;
    for (int i = 0; i < n; i++) f += (x[i] - 1) * (x[i] - 1);
    return f;
  };
  return p;
}

// Every problem and every setting that cannot be solved is refused with its sentence before
// any call of f.
TEST(Solve, RefusesBadProblemsAndOptionsBeforeAnyEvaluation) {
  const double nan = std::nan("");
  const double inf = 1.0 / 0.0;
  struct Case {
    const char* what;
    void (*change)(Problem*, Options*);
    const char* message;
  };
  const Case cases[] = {
      {"empty x0", [](Problem* p, Options*) { p->x0.clear(); }, "x0 is empty"},
      {"NaN in x0", [](Problem* p, Options*) { p->x0[1] = std::nan(""); }, "x0[1] is NaN"},
      {"no objective", [](Problem* p, Options*) { p->objective = nullptr; },
       "objective is not set"},
      {"short bounds", [](Problem* p, Options*) { p->lower = {0}; }, "lower has 1 entries"},
      {"NaN bound",
       [](Problem* p, Options*) {
         p->upper = {1, std::nan("")};
       },
       "upper[1] is NaN"},
      {"crossed bounds",
       [](Problem* p, Options*) {
         p->lower = {0, 2};
         p->upper = {1, 1};
       },
       "lower[1] (2) is above upper[1] (1)"},
      {"rows and b",
       [](Problem* p, Options*) {
         p->linearRows = {1, 1, 1};
         p->b = {0};
       },
       "linearRows has 3 values"},
      {"infinite b",
       [](Problem* p, Options*) {
         p->linearRows = {1, 1};
         p->b = {1.0 / 0.0};
       },
       "b[0] is NaN or infinite"},
      {"inequalities without function", [](Problem* p, Options*) { p->inequalityCount = 2; },
       "inequalities is not set"},
      {"rhoEnd above rhoStart", [](Problem*, Options* o) { o->rhoEnd = 1; }, "is below rhoEnd"},
      {"negative rhoEnd", [](Problem*, Options* o) { o->rhoEnd = -1; }, "rhoEnd (-1)"},
      {"NaN rhoStart", [](Problem*, Options* o) { o->rhoStart = std::nan(""); }, "rhoStart (nan)"},
      {"large rhoStart rescaled", [](Problem*, Options* o) { o->rhoStart = 1; },
       "automatic rescaling"},
      {"factors without scaling",
       [](Problem*, Options* o) {
         o->scalingFactors = {1, 1};
       },
       "scaling is not"},
      {"short factors",
       [](Problem*, Options* o) {
         o->scaling = Scaling::factors;
         o->scalingFactors = {1};
       },
       "scalingFactors has 1 entries"},
      {"zero factor",
       [](Problem*, Options* o) {
         o->scaling = Scaling::factors;
         o->scalingFactors = {1, 0};
       },
       "scalingFactors[1] (0)"},
      {"negative budget", [](Problem*, Options* o) { o->maxEvaluations = -5; }, "maxEvaluations"},
      {"ragged trace",
       [](Problem*, Options* o) {
         o->initialTrace = {0, 0, 1};
       },
       "initialTrace"},
      {"trace with NaN success",
       [](Problem*, Options* o) {
         o->initialTrace = {0, 0, std::nan(""), 0};
       },
       "not finite"},
      {"infinite target", [](Problem*, Options* o) { o->target = 1.0 / 0.0; }, "target (inf)"},
      // No first model: rhoStart^2 below the normal numbers, or the sites x0 +- rhoStart
      // within the resolution of x0 (in the run's coordinates).
      {"subnormal rhoStart^2",
       [](Problem*, Options* o) {
         o->rhoStart = 1e-300;
         o->rhoEnd = 0;
       },
       "rhoStart (1e-300) is too small"},
      {"rhoStart below the resolution of x0",
       [](Problem* p, Options* o) {
         p->x0 = {1e20, 1};
         o->scaling = Scaling::none;
         o->rhoEnd = 0;
       },
       "rhoStart (0.1) is too small"},
  };
  (void)nan;
  (void)inf;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Problem p = sphere(2);
    int calls = 0;
    ObjectiveCall f = p.objective;
    p.objective = [&calls, f](const double* x, int* flag) {
      calls++;
      return f(x, flag);
    };
    Options o;
    c.change(&p, &o);
    try {
      solve(p, o);
      ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(calls, 0);
  }
}

// The budget ends the run at its best recorded point, after exactly that many calls.
TEST(Solve, EvaluationBudgetEndsAtTheBestRecordedPoint) {
  setVerbosityLevel(2);
  auto entry = makeTableEntry("HS43");
  Options options = solveTableOptions({"HS43", 0.1});
  options.maxEvaluations = 40;
  const Summary s = solve(entry->problem, options);
  EXPECT_EQ(s.reason, ExitReason::evaluationLimit);
  EXPECT_EQ(s.exitFlag(), 0);
  EXPECT_EQ(s.evaluations, 40);
  EXPECT_EQ(entry->objectiveCalls, 40);
  ASSERT_EQ(s.traceLines, 40);
  const int n = 4;
  bool found = false;
  for (int i = 0; i < s.traceLines; i++) {
    const double* line = s.trace.data() + static_cast<size_t>(i) * (n + 2);
    if (std::equal(line, line + n, s.x.begin()) && line[n] == s.f) found = true;
  }
  EXPECT_TRUE(found) << "the answer is not a recorded evaluation";
  EXPECT_NE(s.message.find("evaluation budget (40"), std::string::npos) << s.message;
  // The default: 500 calls per variable.
  EXPECT_EQ(Options().evaluationBudget(4), 2000);
  setVerbosityLevel(0);
}

// A run that ends before it found a feasible point says so whatever ended it: exit flag -2,
// the reason kept (here the budget, after two points off the circle).
TEST(Solve, AnswerOffTheConstraintsIsNoSuccessWhateverTheReason) {
  setVerbosityLevel(2);
  auto entry = makeTableEntry("circle");
  Options options = solveTableOptions({"circle", 0.1});
  options.maxEvaluations = 2;
  const Summary s = solve(entry->problem, options);
  EXPECT_FALSE(s.feasible);
  EXPECT_GT(s.maxViolation, 0.5);
  EXPECT_EQ(s.reason, ExitReason::evaluationLimit);
  EXPECT_EQ(s.exitFlag(), kInfeasibleExitFlag);
  EXPECT_FALSE(s.success());
  EXPECT_EQ(s.message.rfind("No feasible point was found (constraint violation", 0), 0u)
      << s.message;
  EXPECT_NE(s.message.find("evaluation budget (2"), std::string::npos) << s.message;
  setVerbosityLevel(0);
}

// The default budget is a budget: a run that would go on for long (an objective without a
// minimum, rhoEnd 0) stops at 500 n calls of f.
TEST(Solve, DefaultBudgetIsFiveHundredCallsPerVariable) {
  Problem p = sphere(1);
  p.objective = [](const double* x, int* flag) {
    *flag = 0;
    return -std::log(1 + x[0] * x[0]);  // no minimum, never beyond 1e100
  };
  Options options;
  options.rhoEnd = 0;
  const Summary s = solve(p, options);
  std::printf("%d evaluations: %s\n", s.evaluations, s.message.c_str());
  EXPECT_EQ(s.reason, ExitReason::evaluationLimit) << s.message;
  EXPECT_EQ(s.evaluations, 500);
}

struct UserError {
  int call;
};

// An exception of the user's function ends the run at once and reaches the caller unchanged;
// the next run is the run it would have been.
TEST(Solve, ExceptionOfACallableEndsTheRunAndLeavesTheNextOneUnchanged) {
  setVerbosityLevel(2);
  const SolveCase c{"HS65", 0.1};
  auto first = makeTableEntry(c.label);
  const Summary expected = solve(first->problem, solveTableOptions(c));

  for (const char* where : {"objective", "inequalities"}) {
    SCOPED_TRACE(where);
    auto failing = makeTableEntry(c.label);
    int calls = 0;
    if (std::strcmp(where, "objective") == 0) {
      ObjectiveCall f = failing->problem.objective;
      failing->problem.objective = [&calls, f](const double* x, int* flag) {
        if (++calls == 25) throw UserError{calls};
        return f(x, flag);
      };
    } else {
      ConstraintsCall g = failing->problem.inequalities;
      failing->problem.inequalities = [&calls, g](const double* x, double* v, int* flag) {
        if (++calls == 25) throw UserError{calls};
        g(x, v, flag);
      };
    }
    try {
      solve(failing->problem, solveTableOptions(c));
      ADD_FAILURE() << "the exception did not end the run";
    } catch (const UserError& error) {
      EXPECT_EQ(error.call, 25);
    }
    EXPECT_EQ(calls, 25);

    auto again = makeTableEntry(c.label);
    const Summary s = solve(again->problem, solveTableOptions(c));
    EXPECT_EQ(s.x, expected.x);
    EXPECT_EQ(s.trace, expected.trace);
  }
  setVerbosityLevel(0);
}

// The batch form is the run of single calls: the same points, values and answer.
TEST(Solve, BatchFormGivesTheRunOfSingleCalls) {
  setVerbosityLevel(2);
  const SolveCase c{"HS65", 0.1};
  auto single = makeTableEntry(c.label);
  const Summary expected = solve(single->problem, solveTableOptions(c));

  auto batched = makeTableEntry(c.label);
  int batches = 0, batchedPoints = 0;
  const int n = batched->problem.dimension();
  ObjectiveCall f = batched->problem.objective;
  batched->problem.objectiveBatch = [&, f, n](const double* points, int k, double* values,
                                              int* flags) {
    batches++;
    batchedPoints += k;
    for (int i = 0; i < k; i++) values[i] = f(points + static_cast<size_t>(i) * n, &flags[i]);
    return true;
  };
  const Summary s = solve(batched->problem, solveTableOptions(c));
  EXPECT_GT(batches, 0);
  EXPECT_GT(batchedPoints, batches) << "no batch of more than one point";
  EXPECT_EQ(s.x, expected.x);
  EXPECT_EQ(s.trace, expected.trace);
  EXPECT_EQ(s.evaluations, expected.evaluations);
  setVerbosityLevel(0);
}

class RecordingMonitor : public Monitor {
 public:
  explicit RecordingMonitor(int stopAt) : stopAt_(stopAt) {}
  bool afterIteration(const Progress& progress) override {
    seen.push_back(progress);
    return progress.iteration == stopAt_;
  }
  void print(const char* text) override { printed += text; }
  std::vector<Progress> seen;
  std::string printed;

 private:
  int stopAt_;
};

// The monitor sees the best point in the user's coordinates (rescaled here) and stops the
// run when it answers true.
TEST(Solve, MonitorSeesTheBestPointInUserCoordinatesAndStopsTheRun) {
  auto entry = makeTableEntry("HS65");
  Options options = solveTableOptions({"HS65", 0.1});
  options.scaling = Scaling::automatic;
  RecordingMonitor monitor(3);
  const Summary s = solve(entry->problem, options, &monitor);
  EXPECT_EQ(s.reason, ExitReason::monitorStop);
  EXPECT_EQ(s.exitFlag(), -1);
  EXPECT_EQ(s.iterations, 3);
  ASSERT_EQ(monitor.seen.size(), 4u);
  const int n = 3;
  for (const Progress& p : monitor.seen) {
    bool recorded = false;
    for (int i = 0; i < s.traceLines && !recorded; i++) {
      const double* line = s.trace.data() + static_cast<size_t>(i) * (n + 2);
      bool same = line[n] == p.f;
      for (int j = 0; j < n; j++)
        same = same && absValue(line[j] - p.x[j]) <= 1e-12 * (1 + absValue(line[j]));
      recorded = same;
    }
    EXPECT_TRUE(recorded) << "iteration " << p.iteration << ": the best point is not in the trace";
  }
  EXPECT_EQ(s.x, monitor.seen.back().x);
  // display off: nothing printed.
  EXPECT_EQ(monitor.printed, "");
}

// display final prints one line through the monitor; the console sink of the caller is put
// back afterwards.
TEST(Solve, DisplayFinalPrintsOneSummaryLine) {
  Problem p = sphere(2);
  Options options;
  options.display = Display::final;
  RecordingMonitor monitor(-1);
  const Summary s = solve(p, options, &monitor);
  EXPECT_EQ(monitor.printed.rfind("TALMIR: f=", 0), 0u) << monitor.printed;
  EXPECT_EQ(std::count(monitor.printed.begin(), monitor.printed.end(), '\n'), 1);
  EXPECT_NE(monitor.printed.find(s.message), std::string::npos);

  options.display = Display::iter;
  RecordingMonitor everything(-1);
  solve(p, options, &everything);
  EXPECT_NE(everything.printed.find("init finished."), std::string::npos);

  testing_support::clearConsole();
  messagePrintf(1, "after the run\n");
  EXPECT_EQ(testing_support::consoleText(), "after the run\n");
}

// Each reduction of rho is one round: from 0.1 to 1e-6 the schedule takes 0.01, 1e-3, 1e-4,
// then the geometric mean 1e-5 and rhoEnd. The console shows one "rho=" line per reduction,
// and two more at the end (the final step and the write-back).
TEST(Solve, CountsTheReductionsOfRho) {
  Problem p = sphere(3);
  Options options;
  options.display = Display::iter;
  RecordingMonitor monitor(-1);
  const Summary s = solve(p, options, &monitor);
  ASSERT_EQ(s.reason, ExitReason::rhoEnd);
  int lines = 0;
  for (size_t at = monitor.printed.find("rho="); at != std::string::npos;
       at = monitor.printed.find("rho=", at + 1))
    lines += at == 0 || monitor.printed[at - 1] == '\n';
  EXPECT_EQ(s.rhoReductions, 5);
  EXPECT_EQ(lines - 2, s.rhoReductions) << monitor.printed;
}

// A variable whose bounds coincide is fixed; with all of them fixed the answer is the one
// point of the box, after one evaluation.
TEST(Solve, EveryVariableFixedByItsBounds) {
  Problem p = sphere(2);
  p.lower = {0.25, 3};
  p.upper = {0.25, 3};
  const Summary s = solve(p, Options());
  EXPECT_EQ(s.reason, ExitReason::fixed) << s.message;
  EXPECT_TRUE(s.success());
  EXPECT_EQ(s.evaluations, 1);
  EXPECT_EQ(s.x, (std::vector<double>{0.25, 3}));
}

// With linear rows the run starts from the full design (15 points at n = 4), unless the budget
// would leave it few steps: with 20 calls of f the run starts from 2n+1 points, as the MEX
// host's run does; a design the caller chose stays.
TEST(Solve, ASmallBudgetStartsFromTheFirstPhase) {
  Problem p = sphere(4);
  p.linearRows = {1, 1, 1, 1};
  p.b = {-10};
  Options options;
  options.maxEvaluations = 20;
  const Summary chosen = solve(p, options);
  options.initialPoints = InitialPoints::twoSided;
  const Summary twoSided = solve(p, options);
  options.initialPoints = InitialPoints::full;
  const Summary full = solve(p, options);
  EXPECT_EQ(chosen.trace, twoSided.trace);
  EXPECT_NE(chosen.trace, full.trace);
  // The first phase solves the sphere within the budget (the full design does too, its model
  // exact on a quadratic once its 15 points are in: both end near 1e-26).
  constexpr double kSolved = 1e-12;
  EXPECT_LT(chosen.f, kSolved);
}

// The current of an RC discharge, V/R exp(-t/(RC)), fitted in R ~ 1e4 and C ~ 1e-6 with
// automatic rescaling: from (2e4, 5e-7) rho reaches rhoEnd at f = 0.42 (f* = 0) where the
// model still slopes; from (3e3, 4e-6) (which ended as a success at f = 5) and (5e3, 2e-6) at
// f = 5 and 0.98 where the model is flat along R but too far from f to show anything (rho is
// a quarter of C). No run is a success, and each says so under its own name.
TEST(Solve, AnEndWhereTheModelStillSlopesIsNoAnswer) {
  Problem p;
  p.objective = [](const double* x, int* flag) {
    *flag = 0;
    double sum = 0;
    for (int i = 0; i <= 25; i++) {
      const double t = 0.002 * i;
      const double y = (10 / 1e4) * std::exp(-t / (1e4 * 1e-6));
      const double r = (10 / x[0]) * std::exp(-t / (x[0] * x[1])) - y;
      sum += r * r;
    }
    return 1e6 * sum;
  };
  const std::vector<std::vector<double>> starts = {{2e4, 5e-7}, {3e3, 4e-6}, {5e3, 2e-6}};
  for (const std::vector<double>& start : starts) {
    SCOPED_TRACE(start[0]);
    p.x0 = start;
    const Summary s = solve(p, Options());
    EXPECT_EQ(s.reason, ExitReason::notStationary) << s.message;
    EXPECT_STREQ(reasonName(s.reason), "notstationary");
    EXPECT_EQ(s.exitFlag(), -4);
    EXPECT_GT(s.f, 0.1);
    EXPECT_NE(s.message.find("not shown to be a minimiser"), std::string::npos) << s.message;
  }
}

// The chained Rosenbrock function sum 100 (x_i+1 - x_i^2)^2 + (1 - x_i)^2 from (-1.2, 1, ...,
// 1), unscaled, rho from 0.5 to 1e-6, the default budget of 500 n: the run ends at a
// minimiser, the global one (f = 0) or the local one near x1 = -0.993 (f = 3.98662 at n = 20,
// 3.98658 at n = 10), and exit flag 1 comes only with one (at n = 20 a run had claimed one at
// f = 1.82 with a gradient of 5.4; at n = 80 the budget was spent at f = 3.98683).
TEST(Solve, TheChainedRosenbrockFunctionEndsAtAMinimiser) {
  for (const int n : {10, 20}) {
    SCOPED_TRACE(n);
    Problem p;
    p.x0.assign(n, 1.0);
    p.x0[0] = -1.2;
    p.objective = [n](const double* x, int* flag) {
      *flag = 0;
      double sum = 0;
      for (int i = 0; i + 1 < n; i++)
        sum += 100 * std::pow(x[i + 1] - x[i] * x[i], 2) + std::pow(1 - x[i], 2);
      return sum;
    };
    Options options;
    options.rhoStart = 0.5;
    options.scaling = Scaling::none;
    const Summary s = solve(p, options);
    constexpr double kLocalMinimum = 3.9866;
    const bool global = s.f < 1e-8;
    const bool local = std::abs(s.f - kLocalMinimum) < 1e-4 && std::abs(s.x[0] + 0.993) < 1e-3;
    EXPECT_TRUE(global || local) << "f = " << s.f << ", x1 = " << s.x[0] << ": " << s.message;
    EXPECT_EQ(s.exitFlag(), 1) << s.message;
    EXPECT_LT(s.evaluations, options.evaluationBudget(n));
  }
}

// Failed evaluations (a flag, a value that is not finite) are counted and recorded with
// their flag, and the run goes on around them.
TEST(Solve, FailedEvaluationsAreCounted) {
  Problem p = sphere(2);
  p.objective = [](const double* x, int* flag) {
    *flag = x[0] > 0.8 ? 1 : 0;
    if (x[1] > 0.9) return std::nan("");
    return (x[0] - 1) * (x[0] - 1) + (x[1] - 1) * (x[1] - 1);
  };
  Options options;
  options.scaling = Scaling::none;
  const Summary s = solve(p, options);
  int flagged = 0;
  for (int i = 0; i < s.traceLines; i++) flagged += s.trace[static_cast<size_t>(i) * 4 + 3] != 0;
  EXPECT_GT(s.failedEvaluations, 0);
  EXPECT_EQ(s.failedEvaluations, flagged);
  EXPECT_LE(s.x[0], 0.8);
}

// The noise levels of Options reach the run whatever wraps the problem (the rescaling, the
// run on the free variables when a bound fixes one): with a level far above every predicted
// reduction, steps after a fresh model are left unevaluated and the run is another one.
TEST(Solve, NoiseLevelsReachTheRunThroughEveryWrapper) {
  struct Case {
    const char* what;
    Scaling scaling;
    bool fixedVariable;
  } cases[] = {{"rescaled", Scaling::automatic, false},
               {"plain", Scaling::none, false},
               {"a variable fixed by its bounds", Scaling::automatic, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Problem p;
    p.x0 = {-1.2, 1, 0.5};
    p.objective = [](const double* x, int* flag) {  // chained Rosenbrock
      *flag = 0;
      double f = 0;
      for (int i = 0; i < 2; i++)
        f += 100 * (x[i + 1] - x[i] * x[i]) * (x[i + 1] - x[i] * x[i]) + (1 - x[i]) * (1 - x[i]);
      return f;
    };
    if (c.fixedVariable) {
      p.lower = {-10, -10, 0.5};
      p.upper = {10, 10, 0.5};
    }
    Options options;
    options.scaling = c.scaling;
    const Summary quiet = solve(p, options);
    options.noiseAbsolute = 1e10;
    const Summary noisy = solve(p, options);
    EXPECT_NE(noisy.trace, quiet.trace);
  }
}

// A batch that declines (evaluated none of its points) gives way to single calls of each of
// its points: the run of single calls, each point counted once.
TEST(Solve, DeclinedBatchGivesWayToSingleCalls) {
  const SolveCase c{"HS65", 0.1};
  auto single = makeTableEntry(c.label);
  const Summary expected = solve(single->problem, solveTableOptions(c));

  auto declining = makeTableEntry(c.label);
  int batches = 0;
  declining->problem.objectiveBatch = [&batches](const double*, int, double* values, int* flags) {
    batches++;
    values[0] = 1e9;  // whatever a declined batch left behind is not taken
    flags[0] = 0;
    return false;
  };
  const Summary s = solve(declining->problem, solveTableOptions(c));
  EXPECT_GT(batches, 0);
  EXPECT_EQ(s.trace, expected.trace);
  EXPECT_EQ(s.evaluations, expected.evaluations);
}

// The constraints one at a time (a host whose functions compute one constraint per call) are
// the run of the constraints all at once: the same trace and answer, each call counted, one
// per constraint and point where the other form makes one per point.
TEST(Solve, ConstraintsOneAtATimeGiveTheRunOfAllAtOnce) {
  for (const char* label : {"HS43", "HS100"}) {
    SCOPED_TRACE(label);
    const SolveCase c{label, 0.1};
    auto together = makeTableEntry(label);
    const Summary expected = solve(together->problem, solveTableOptions(c));

    auto oneByOne = makeTableEntry(label);
    Problem& p = oneByOne->problem;
    const int count = p.inequalityCount;
    ASSERT_GT(count, 1);
    const ConstraintsCall all = p.inequalities;
    p.inequalities = nullptr;
    p.inequality = [all, count](int j, const double* x, int* flag) {
      std::vector<double> values(static_cast<size_t>(count));
      all(x, values.data(), flag);
      return values[static_cast<size_t>(j)];
    };
    const Summary s = solve(p, solveTableOptions(c));
    EXPECT_EQ(s.x, expected.x);
    EXPECT_EQ(s.trace, expected.trace);
    EXPECT_EQ(s.multipliers, expected.multipliers);
    EXPECT_EQ(s.constraintCalls, expected.constraintCalls * count);
  }
}

// A flag per constraint: the form all at once that flags one constraint where it cannot be
// computed gives the run of the form one at a time that flags it there.
TEST(Solve, ConstraintsAllAtOnceFlagEachConstraint) {
  const auto c0 = [](const double* x) { return 2 - x[0] * x[0] - x[1] * x[1]; };
  const auto c1 = [](const double* x) { return x[0] - 0.2; };
  const auto fails = [](const double* x) { return x[1] > 0.9; };  // only c1
  Problem together = sphere(2);
  together.inequalityCount = 2;
  together.inequalities = [&](const double* x, double* v, int* flags) {
    v[0] = c0(x);
    v[1] = c1(x);
    flags[1] = fails(x) ? 3 : 0;
  };
  Problem oneByOne = sphere(2);
  oneByOne.inequalityCount = 2;
  oneByOne.inequality = [&](int j, const double* x, int* flag) {
    *flag = j == 1 && fails(x) ? 3 : 0;
    return j == 0 ? c0(x) : c1(x);
  };
  const Summary a = solve(together, Options());
  const Summary b = solve(oneByOne, Options());
  EXPECT_EQ(a.trace, b.trace);
  EXPECT_EQ(a.x, b.x);
  EXPECT_LE(a.x[1], 0.9 + 1e-6);
}

// With measureAnswer cleared no constraint function is called after the run: the calls are
// those of the run itself, and the answer says that its feasibility was not measured.
// violationInProgress gives the monitor the violation of the best point (about 0 once
// feasible).
TEST(Solve, ViolationIsMeasuredOnlyWhereAsked) {
  const SolveCase c{"HS43", 0.1};
  long long calls = 0;
  auto counted = [&calls](std::unique_ptr<TableEntry> entry) {
    const ConstraintsCall g = entry->problem.inequalities;
    entry->problem.inequalities = [&calls, g](const double* x, double* v, int* flag) {
      calls++;
      g(x, v, flag);
    };
    return entry;
  };
  auto measured = counted(makeTableEntry(c.label));
  const Summary withAnswer = solve(measured->problem, solveTableOptions(c));
  const long long callsWithAnswer = calls;
  EXPECT_TRUE(withAnswer.violationMeasured);

  calls = 0;
  auto unmeasured = counted(makeTableEntry(c.label));
  Options options = solveTableOptions(c);
  options.measureAnswer = false;
  const Summary without = solve(unmeasured->problem, options);
  EXPECT_EQ(without.trace, withAnswer.trace);
  EXPECT_FALSE(without.violationMeasured);
  EXPECT_TRUE(std::isnan(without.maxViolation));
  EXPECT_EQ(without.constraintCalls, calls);
  EXPECT_LE(calls, callsWithAnswer);

  struct Violations : Monitor {
    bool afterIteration(const Progress& progress) override {
      seen.push_back(progress.constraintViolation);
      return false;
    }
    std::vector<double> seen;
  };
  Violations plain, asked;
  auto first = makeTableEntry(c.label);
  solve(first->problem, solveTableOptions(c), &plain);
  ASSERT_FALSE(plain.seen.empty());
  EXPECT_TRUE(std::isnan(plain.seen.back()));
  options = solveTableOptions(c);
  options.violationInProgress = true;
  auto second = makeTableEntry(c.label);
  const Summary s = solve(second->problem, options, &asked);
  ASSERT_FALSE(asked.seen.empty());
  EXPECT_LE(asked.seen.back(), 1e-6);  // measured: feasible to the tolerances
  EXPECT_EQ(s.trace, withAnswer.trace);
}

// A monitor that keeps the console text of its run.
class KeptConsole : public Monitor {
 public:
  void print(const char* text) override { text_ += text; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A run started by a function of a run in progress (an objective that optimizes something
// itself) is a run of its own: the same answer and trace as alone, the outer run the same
// trace as without it, and each run's console text goes to its own monitor, the outer's
// again once the nested run is over.
TEST(Solve, RunFromInsideARunIsARunOfItsOwn) {
  const Problem inner = sphere(3);
  Options innerOptions;
  innerOptions.display = Display::final;
  KeptConsole aloneConsole;
  const Summary alone = solve(inner, innerOptions, &aloneConsole);

  Problem plain = sphere(2);
  Options outerOptions;
  outerOptions.display = Display::iter;
  KeptConsole plainConsole;
  const Summary outerAlone = solve(plain, outerOptions, &plainConsole);

  Problem outer = sphere(2);
  const ObjectiveCall f = outer.objective;
  std::vector<Summary> nested;
  KeptConsole innerConsole;
  outer.objective = [&](const double* x, int* flag) {
    if (nested.size() < 2) nested.push_back(solve(inner, innerOptions, &innerConsole));
    return f(x, flag);
  };
  KeptConsole outerConsole;
  const Summary s = solve(outer, outerOptions, &outerConsole);
  ASSERT_EQ(nested.size(), 2u);
  for (const Summary& run : nested) {
    EXPECT_EQ(run.x, alone.x);
    EXPECT_EQ(run.trace, alone.trace);
  }
  EXPECT_EQ(s.x, outerAlone.x);
  EXPECT_EQ(s.trace, outerAlone.trace);
  EXPECT_EQ(s.evaluations, outerAlone.evaluations);
  EXPECT_EQ(outerConsole.text(), plainConsole.text());
  EXPECT_EQ(innerConsole.text(), aloneConsole.text() + aloneConsole.text());
  EXPECT_EQ(outerConsole.text().find("TALMIR: f="), std::string::npos);
}

// m nested discs x'x <= 1 + j / m, j < m, the first one binding, from the origin: the
// minimiser of |x - (2, 1)|^2 is (2, 1) / sqrt(5).
Problem nestedDiscs(int m) {
  Problem p;
  p.x0 = {0, 0};
  p.objective = [](const double* x, int* flag) {
    *flag = 0;
    return (x[0] - 2) * (x[0] - 2) + (x[1] - 1) * (x[1] - 1);
  };
  p.inequalityCount = m;
  p.inequalities = [m](const double* x, double* values, int* flag) {
    *flag = 0;
    for (int j = 0; j < m; j++)
      values[j] = 1 + static_cast<double>(j) / m - x[0] * x[0] - x[1] * x[1];
  };
  return p;
}

// |x - (2, 2)|^2 subject to 2 - exp(x_1) - x_2 >= 0 from the origin.
Problem underTheExponential() {
  Problem p;
  p.x0 = {0, 0};
  p.objective = [](const double* x, int* flag) {
    *flag = 0;
    return (x[0] - 2) * (x[0] - 2) + (x[1] - 2) * (x[1] - 2);
  };
  p.inequalityCount = 1;
  p.inequalities = [](const double* x, double* values, int* flag) {
    *flag = 0;
    values[0] = 2 - std::exp(x[0]) - x[1];
  };
  return p;
}

// A run is the same whatever ran before it in the process: A, then runs of other sizes and
// kinds (different numbers of variables and constraints, linear rows, equalities, the exact
// path and its random restarts, a run cut short by its budget), then A again gives A's
// trace bit for bit.
TEST(Solve, RunIsTheSameAfterOtherRunsOfTheProcess) {
  struct Run {
    const char* label;
    std::function<Summary()> solve;
  };
  auto tableRun = [](const char* label, bool exact) {
    return [label, exact]() {
      const SolveCase c{label, 0.1};
      auto entry = makeTableEntry(c.label);
      Options options = solveTableOptions(c);
      options.exactConstraints = exact;
      return solve(entry->problem, options);
    };
  };
  const std::vector<Run> runs = {
      {"2,000 nested discs", []() { return solve(nestedDiscs(2000), Options()); }},
      {"under the exponential, on the exact path",
       []() {
         Options options;
         options.rhoStart = 0.5;
         options.scaling = Scaling::none;
         options.exactConstraints = true;
         return solve(underTheExponential(), options);
       }},
      {"HS43 on the exact path", tableRun("HS43", true)},
      {"HS76 (linear rows)", tableRun("HS76", false)},
      {"HS6 (an equality)", tableRun("HS6", false)},
      {"HS65", tableRun("HS65", false)},
      {"10 nested discs", []() { return solve(nestedDiscs(10), Options()); }},
      {"sphere of 7 variables, 30 evaluations",
       []() {
         Options options;
         options.maxEvaluations = 30;
         return solve(sphere(7), options);
       }},
  };
  setVerbosityLevel(2);
  for (const Run& a : {runs[0], runs[1], runs[2]}) {
    SCOPED_TRACE(a.label);
    const Summary first = a.solve();
    for (const Run& b : runs) b.solve();
    const Summary again = a.solve();
    ASSERT_GT(first.traceLines, 0);
    EXPECT_EQ(again.traceLines, first.traceLines);
    EXPECT_EQ(again.trace, first.trace);
    EXPECT_EQ(again.x, first.x);
    EXPECT_EQ(again.multipliers, first.multipliers);
  }
  setVerbosityLevel(0);
}

TEST(MultiplierLayout, NamesTheOffsetsOfOneIndexSpace) {
  const MultiplierLayout layout(3, 2, 4, 1);
  EXPECT_EQ(layout.lowerBound(2), 2);
  EXPECT_EQ(layout.upperBound(0), 3);
  EXPECT_EQ(layout.linearRow(1), 7);
  EXPECT_EQ(layout.inequality(0), 8);
  EXPECT_EQ(layout.equality(0), 12);
  EXPECT_EQ(layout.size(), 13);
}

}  // namespace
}  // namespace TALMIR
