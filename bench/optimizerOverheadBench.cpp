// The optimizer's own CPU time per objective evaluation, for n = 2, 5, 10, 20, 40 and 60, with an
// objective that costs next to nothing (a coupled convex quadratic, minimiser (1, ..., 1),
// start at the origin, rhoStart 1, rhoEnd 1e-8).
//
// Two runs per n, each timed as a whole (one benchmark iteration = one complete run):
// - InitialModel: niter = 1, the construction of the interpolation model alone (its
//   (n+1)(n+2)/2 evaluations and the O(N^3) pivoting of the Lagrange basis);
// - Run: niter = 1 + kPasses, the construction followed by at most kPasses passes of the
//   loop. The model is exact, so for small n rho reaches rhoEnd first (n = 2 after about 35
//   passes, n = 5 after about 170); from n = 10 on the budget ends the run.
// The counter "evaluations" is the evaluations per run and "perEvaluation" the CPU time per
// evaluation. The cost of the loop alone per evaluation is
//   (time(Run) - time(InitialModel)) / (evaluations(Run) - evaluations(InitialModel)),
// which Upkeep measures directly: each iteration makes both runs, and its (manual) time is
// the process CPU time of the longer run minus that of the shorter one; the counter
// "perLoopEvaluation" divides it by the evaluations the loop added (the upkeep of the model,
// the step computations and the validity tests, per evaluation).
// Console output of the runs is discarded.
#include <benchmark/benchmark.h>

#include <ctime>

#include "diagnostics/diagnostics.h"
#include "driver/runOptimizer.h"
#include "objective/ObjectiveFunction.h"

namespace {

using TALMIR::Vector;

constexpr int kPasses = 200;

// f(x) = sum_i (1 + i / n) (x_i - 1)^2 - 0.5 sum_i (x_i - 1)(x_i+1 - 1).
class CheapQuadratic : public TALMIR::ObjectiveFunction {
 public:
  explicit CheapQuadratic(int n) { xStart = Vector(n); }
  double eval(const Vector& x, int* errorFlag) override {
    const int n = x.size();
    double f = 0;
    for (int i = 0; i < n; i++) {
      const double d = x[i] - 1;
      f += (1 + static_cast<double>(i) / n) * d * d;
      if (i + 1 < n) f -= 0.5 * d * (x[i + 1] - 1);
    }
    *errorFlag = 0;
    updateCounter(f, x, 0);
    return f;
  }
};

void discardText(const char*) {}

void runOptimizerWithBudget(benchmark::State& state, int niter) {
  TALMIR::setConsoleSink(discardText);
  const int n = static_cast<int>(state.range(0));
  double evaluations = 0;
  for (auto _ : state) {
    CheapQuadratic objective(n);
    benchmark::DoNotOptimize(TALMIR::runOptimizer(1.0, 1e-8, niter, &objective));
    evaluations += objective.getNFE();
  }
  TALMIR::setConsoleSink(nullptr);
  state.counters["evaluations"] =
      benchmark::Counter(evaluations, benchmark::Counter::kAvgIterations);
  state.counters["perEvaluation"] =
      benchmark::Counter(evaluations, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_InitialModel(benchmark::State& state) { runOptimizerWithBudget(state, 1); }
void BM_Run(benchmark::State& state) { runOptimizerWithBudget(state, 1 + kPasses); }

double processSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// One run with budget niter: *evaluations receives its evaluation count, the result is its
// process CPU time in seconds.
double timedRun(int n, int niter, double* evaluations) {
  CheapQuadratic objective(n);
  const double start = processSeconds();
  benchmark::DoNotOptimize(TALMIR::runOptimizer(1.0, 1e-8, niter, &objective));
  const double seconds = processSeconds() - start;
  *evaluations = objective.getNFE();
  return seconds;
}

void BM_Upkeep(benchmark::State& state) {
  TALMIR::setConsoleSink(discardText);
  const int n = static_cast<int>(state.range(0));
  double loopSeconds = 0, loopEvaluations = 0;
  for (auto _ : state) {
    double initialEvaluations = 0, runEvaluations = 0;
    const double initial = timedRun(n, 1, &initialEvaluations);
    const double run = timedRun(n, 1 + kPasses, &runEvaluations);
    state.SetIterationTime(run - initial);
    loopSeconds += run - initial;
    loopEvaluations += runEvaluations - initialEvaluations;
  }
  TALMIR::setConsoleSink(nullptr);
  state.counters["loopEvaluations"] =
      benchmark::Counter(loopEvaluations, benchmark::Counter::kAvgIterations);
  state.counters["perLoopEvaluation"] = loopEvaluations > 0 ? loopSeconds / loopEvaluations : 0;
}

BENCHMARK(BM_InitialModel)
    ->Arg(2)
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitialModel)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Run)->Arg(2)->Arg(5)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Run)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Upkeep)->Arg(5)->Arg(10)->Arg(20)->Arg(40)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_Upkeep)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
