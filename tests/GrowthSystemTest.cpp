// The factored system of least-Frobenius-norm interpolation: after every update (a point
// joins, a point leaves for another, the origin and the units move) W^-1 from the factors
// is the inverse of W built from the points, and sets that are not poised are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "model/GrowthSystem.h"

namespace TALMIR {
namespace {

// W = [0 X'; X A] of the m points ys (m lines of n), K by K line after line.
std::vector<double> systemMatrix(const std::vector<double>& ys, int n, int m) {
  const int K = n + 1 + m;
  std::vector<double> W(static_cast<std::size_t>(K) * K, 0.0);
  for (int i = 0; i < m; i++) {
    const int ri = n + 1 + i;
    W[ri] = W[static_cast<std::size_t>(ri) * K] = 1;
    for (int a = 0; a < n; a++)
      W[static_cast<std::size_t>(1 + a) * K + ri] = W[static_cast<std::size_t>(ri) * K + 1 + a] =
          ys[i * n + a];
    for (int j = 0; j < m; j++) {
      double d = 0;
      for (int a = 0; a < n; a++) d += ys[i * n + a] * ys[j * n + a];
      W[static_cast<std::size_t>(ri) * K + n + 1 + j] = 0.5 * d * d;
    }
  }
  return W;
}

// max |W (line j of the factored inverse) - e_j| over every j: 0 for the exact inverse.
double inverseError(const GrowthSystem& system, const std::vector<double>& ys) {
  const int n = system.variables();
  const int m = system.count();
  const int K = n + 1 + m;
  const std::vector<double> W = systemMatrix(ys, n, m);
  std::vector<double> line(K);
  double worst = 0;
  for (int j = 0; j < K; j++) {
    if (j < n + 1) {
      // Lines of the linear part: W^-1 e_j from a solve.
      std::vector<double> e(K, 0.0);
      e[j] = 1;
      system.solve(e.data(), line.data());
    } else {
      system.line(j - n - 1, line.data());
    }
    for (int i = 0; i < K; i++) {
      double s = 0;
      for (int c = 0; c < K; c++) s += W[static_cast<std::size_t>(i) * K + c] * line[c];
      worst = std::max(worst, std::abs(s - (i == j ? 1.0 : 0.0)));
    }
  }
  return worst;
}

// y joins the system at place t (count(): appended), as the first phase borders it.
bool borderAt(GrowthSystem* system, int t, const std::vector<double>& y) {
  std::vector<double> b(system->size()), u(system->size());
  const double diagonal = system->borderingLine(y.data(), b.data());
  system->solveRefined(b.data(), u.data());
  double bu = 0;
  for (int r = 0; r < system->size(); r++) bu += b[r] * u[r];
  const double sigma = diagonal - bu;
  if (!(sigma > 1e-12 * std::max(diagonal, 1.0))) return false;
  system->border(t, y.data(), sigma, u);
  return true;
}

TEST(GrowthSystem, StaysTheInverseThroughGrowthExchangesAndMovesOfTheOrigin) {
  // n = 4: the set grows from 5 points to the 15 of the full design, then 300 exchanges, the
  // origin moving to a point of the set (and the units to the farthest point) every 7th.
  const int n = 4, capacity = 15;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> uniform(-1, 1);
  auto randomPoint = [&] {
    std::vector<double> y(n);
    for (double& a : y) a = uniform(random);
    return y;
  };
  std::vector<double> ys;
  for (int j = 0; j < n + 1; j++) {
    const std::vector<double> y = randomPoint();
    ys.insert(ys.end(), y.begin(), y.end());
  }
  GrowthSystem system;
  ASSERT_TRUE(system.build(n, capacity, ys, n + 1));
  EXPECT_LT(inverseError(system, ys), 1e-10);
  while (system.count() < capacity) {
    const std::vector<double> y = randomPoint();
    if (!borderAt(&system, system.count(), y)) continue;
    ys.insert(ys.end(), y.begin(), y.end());
    ASSERT_LT(inverseError(system, ys), 1e-8) << "after growth to " << system.count();
  }
  double worstFresh = 0;
  for (int step = 0; step < 300; step++) {
    const int t = static_cast<int>(random() % capacity);
    if (!system.canRemove(t)) continue;
    const GrowthSystem before = system;
    std::vector<double> line;
    system.remove(t, &line);
    const std::vector<double> y = randomPoint();
    if (!borderAt(&system, t, y)) {
      system = before;
      continue;
    }
    std::copy(y.begin(), y.end(), ys.begin() + t * n);
    if (step % 7 == 0) {
      // Origin at point (step % capacity), units the largest distance from it.
      const int c = step % capacity;
      std::vector<double> centre(ys.begin() + c * n, ys.begin() + (c + 1) * n);
      double r = 0;
      for (int j = 0; j < capacity; j++) {
        double d = 0;
        for (int a = 0; a < n; a++) d += std::pow(ys[j * n + a] - centre[a], 2);
        r = std::max(r, std::sqrt(d));
      }
      for (int j = 0; j < capacity; j++)
        for (int a = 0; a < n; a++) ys[j * n + a] = (ys[j * n + a] - centre[a]) / r;
      ASSERT_TRUE(system.changeCoordinates(ys, r));
    }
    // The factors built anew on the same points say what the conditioning of this set allows;
    // the updated factors stay within a small factor of the worst of it so far, instead of
    // gathering rounding step after step.
    GrowthSystem fresh;
    ASSERT_TRUE(fresh.build(n, capacity, ys, capacity));
    worstFresh = std::max(worstFresh, inverseError(fresh, ys));
    ASSERT_LT(inverseError(system, ys), 100 * std::max(worstFresh, 1e-10)) << "step " << step;
  }
}

TEST(GrowthSystem, RefusesSetsThatAreNotPoised) {
  struct Case {
    const char* what;
    int n;
    std::vector<double> ys;
  };
  const double c = std::sqrt(0.5);
  const std::vector<Case> cases = {
      {"three points on a line", 2, {0, 0, 1, 1, 0.5, 0.5}},
      {"fewer points than n + 1", 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}},
      {"six points on a circle (x^2 + y^2 = 1 through all)",
       2,
       {1, 0, 0, 1, -1, 0, 0, -1, c, c, -c, c}},
  };
  for (const Case& k : cases) {
    GrowthSystem system;
    const int m = static_cast<int>(k.ys.size()) / k.n;
    EXPECT_FALSE(system.build(k.n, m, k.ys, m)) << k.what;
  }
  // The same six points with one moved off the circle: poised.
  std::vector<double> ys = cases[2].ys;
  ys[10] = -0.5;
  GrowthSystem system;
  ASSERT_TRUE(system.build(2, 6, ys, 6));
  EXPECT_LT(inverseError(system, ys), 1e-10);
}

}  // namespace
}  // namespace TALMIR
