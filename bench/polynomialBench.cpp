// Cost of evaluating a random quadratic p(x) of n variables (n = 5, 10, 20, 40) with the
// table-driven Horner scheme of Polynomial::operator(), against the same quadratic evaluated
// as the plain form c0 + sum_i g_i x_i + sum_{i<=j} q_ij x_i x_j over its coefficient array.
// Each iteration is one evaluation at a fixed random point (seed 12345); Google Benchmark
// reports the time per evaluation, and the counter "monomials" gives monomials per second
// ((n+1)(n+2)/2 per evaluation). The cache tables are built before timing starts.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "model/Polynomial.h"

namespace {

using TALMIR::Polynomial;
using TALMIR::Vector;

constexpr unsigned kSeed = 12345;

struct RandomQuadratic {
  explicit RandomQuadratic(unsigned n) : p(n, 2u), x(static_cast<int>(n)) {
    std::mt19937 generator(kSeed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (unsigned k = 0; k < p.count(); k++) p.coefficients()[k] = uniform(generator);
    for (unsigned i = 0; i < n; i++) x[i] = uniform(generator);
  }
  Polynomial p;
  Vector x;
};

void setCounters(benchmark::State& state, const Polynomial& p) {
  state.counters["monomials"] =
      benchmark::Counter(static_cast<double>(p.count()) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_HornerEvaluation(benchmark::State& state) {
  RandomQuadratic q(static_cast<unsigned>(state.range(0)));
  benchmark::DoNotOptimize(q.p(q.x));  // builds the cache tables outside the timing
  for (auto _ : state) benchmark::DoNotOptimize(q.p(q.x));
  setCounters(state, q.p);
}

void BM_PlainQuadraticForm(benchmark::State& state) {
  RandomQuadratic q(static_cast<unsigned>(state.range(0)));
  const unsigned n = q.p.dimension();
  const double* c = q.p.coefficients();
  const double* x = q.x.data();
  for (auto _ : state) {
    double value = c[0];
    for (unsigned i = 0; i < n; i++) value += c[i + 1] * x[i];
    unsigned k = n + 1;
    for (unsigned i = 0; i < n; i++)
      for (unsigned j = i; j < n; j++) value += c[k++] * x[i] * x[j];
    benchmark::DoNotOptimize(value);
  }
  setCounters(state, q.p);
}

BENCHMARK(BM_HornerEvaluation)->Arg(5)->Arg(10)->Arg(20)->Arg(40);
BENCHMARK(BM_PlainQuadraticForm)->Arg(5)->Arg(10)->Arg(20)->Arg(40);

}  // namespace

BENCHMARK_MAIN();
