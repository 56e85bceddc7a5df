// Cost of the two heavy operations of the interpolation model at n = 5, 10, 20, 40 variables
// (N = (n+1)(n+2)/2 = 21, 66, 231, 861 interpolation points):
// - BM_ComputeNewtonBasis: one construction of the Lagrange basis of N points by pivoting
//   (about N^2 polynomial evaluations and updates of N coefficients each). The points are
//   those of the model built around x0 = (0.1, ..., 0.1) with rho = 0.5 for a cheap smooth
//   objective; before each iteration they are restored, untimed, to that order.
// - BM_ReplacePoint: one exchange of an interpolation point, basis and model kept exact
//   (N evaluations and N updates, plus the error-bound update). Each iteration exchanges
//   point t for a fixed new point and back again, so the set stays the same well-poised one;
//   the time is per iteration (two exchanges), the counter "replacements" per exchange.
// Google Benchmark reports wall time per iteration; console messages are silenced.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "model/InterPolynomial.h"

namespace {

using TALMIR::InterPolynomial;
using TALMIR::Matrix;
using TALMIR::Vector;

// A smooth objective that costs next to nothing, so that only the model's work is timed.
class CheapObjective : public TALMIR::ObjectiveFunction {
 public:
  explicit CheapObjective(int n) { xStart = Vector(n); }
  static double value(const Vector& x) {
    double f = 0;
    for (int i = 0; i < x.size(); i++) f += std::cos(x[i] + 0.1 * i) + 0.05 * x[i] * x[i] * x[i];
    return f;
  }
  double eval(const Vector& x, int* errorFlag) override {
    *errorFlag = 0;
    const double f = value(x);
    updateCounter(f, x, 0);
    return f;
  }
};

constexpr double kRho = 0.5;

// The model around (0.1, ..., 0.1), built with messages silenced.
struct BuiltModel {
  explicit BuiltModel(int n) : objective(n) {
    TALMIR::setVerbosityLevel(2);
    Vector x0(n);
    x0.fill(0.1);
    objective.saveValue(x0, CheapObjective::value(x0), 0);
    model = std::make_unique<InterPolynomial>(2, kRho, objective.data, &objective);
  }
  CheapObjective objective;
  std::unique_ptr<InterPolynomial> model;
};

void BM_ComputeNewtonBasis(benchmark::State& state) {
  BuiltModel built(static_cast<int>(state.range(0)));
  InterPolynomial& model = *built.model;
  const int N = model.pointCount;
  std::vector<Vector> points;
  std::vector<double> values(model.pointValues.data(), model.pointValues.data() + N);
  for (int j = 0; j < N; j++) points.push_back(model.points[j].clone());
  std::vector<double> workValues(N);
  for (auto _ : state) {
    state.PauseTiming();
    for (int j = 0; j < N; j++) model.points[j] = points[j].clone();
    workValues = values;
    state.ResumeTiming();
    model.ComputeNewtonBasis(workValues.data(), N);
    benchmark::DoNotOptimize(model.lagrange.data());
  }
  if (!model.hasBasis()) state.SkipWithError("no basis");
  state.counters["N"] = N;
}

void BM_ReplacePoint(benchmark::State& state) {
  BuiltModel built(static_cast<int>(state.range(0)));
  InterPolynomial& model = *built.model;
  const int n = static_cast<int>(state.range(0));
  // A new point inside the trust region, and the point it replaces.
  Vector x(n);
  for (int i = 0; i < n; i++) x[i] = kRho * 0.3 * std::sin(1.0 + i);
  const int t = model.findPointToReplace(model.bestIndex, kRho, x);
  const Vector old = model.points[t].clone();
  const double fx = CheapObjective::value(model.basePoint + x);
  const double fOld = CheapObjective::value(model.basePoint + old);
  for (auto _ : state) {
    model.replacePoint(t, x, fx);
    model.replacePoint(t, old, fOld);
  }
  state.counters["N"] = model.pointCount;
  state.counters["replacements"] =
      benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_ComputeNewtonBasis)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeNewtonBasis)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReplacePoint)->Arg(5)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
