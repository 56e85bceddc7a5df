#include "numeric/leastSquares.h"

#include <cmath>

#include "numeric/utilities.h"

namespace TALMIR {

namespace {

// A column whose part orthogonal to the columns before it is below this fraction of its own
// norm depends on them (rounding of a well-scaled problem lies far below).
constexpr double kDependentColumn = 1e-10;
// Lawson-Hanson adds one column per outer iteration; each inner iteration removes one. This
// many outer iterations per column bound the loop (it ends far earlier in practice).
constexpr int kIterationsPerColumn = 3;

// Least squares on the columns listed in set: z minimising |sum_{k in set} z_k a_k - g|, by
// modified Gram-Schmidt with the dependent columns left at 0 (z has one entry per column).
std::vector<double> leastSquaresOn(const std::vector<Vector>& a, const std::vector<int>& set,
                                   const Vector& g) {
  const int n = g.size();
  const int p = static_cast<int>(set.size());
  // A_used = Q R: q[i] orthonormal, r[l][i] (i <= l) the coefficients of column used[l].
  std::vector<std::vector<double>> q, r;
  std::vector<int> used;
  for (int l = 0; l < p; l++) {
    const Vector& column = a[set[l]];
    std::vector<double> v(column.data(), column.data() + n);
    std::vector<double> coefficients;
    for (const std::vector<double>& qi : q) {
      double d = 0;
      for (int c = 0; c < n; c++) d += qi[c] * v[c];
      coefficients.push_back(d);
      for (int c = 0; c < n; c++) v[c] -= d * qi[c];
    }
    double rest = 0;
    for (int c = 0; c < n; c++) rest += v[c] * v[c];
    rest = std::sqrt(rest);
    if (!(rest > kDependentColumn * column.norm2())) continue;
    for (int c = 0; c < n; c++) v[c] /= rest;
    coefficients.push_back(rest);
    q.push_back(v);
    r.push_back(coefficients);
    used.push_back(l);
  }
  // R y = Q^T g by back substitution.
  const int k = static_cast<int>(used.size());
  std::vector<double> y(k, 0.0);
  for (int i = k - 1; i >= 0; i--) {
    double s = 0;
    for (int c = 0; c < n; c++) s += q[i][c] * g[c];
    for (int l = i + 1; l < k; l++) s -= r[l][i] * y[l];
    y[i] = s / r[i][i];
  }
  std::vector<double> z(p, 0.0);
  for (int l = 0; l < k; l++) z[used[l]] = y[l];
  return z;
}

// w = A^T (g - A x): the gradient of -|A x - g|^2 / 2.
std::vector<double> residualGradient(const std::vector<Vector>& a, const std::vector<double>& x,
                                     const Vector& g) {
  const int n = g.size();
  std::vector<double> residual(g.data(), g.data() + n);
  for (std::size_t k = 0; k < a.size(); k++)
    if (x[k] != 0)
      for (int c = 0; c < n; c++) residual[c] -= x[k] * a[k][c];
  std::vector<double> w(a.size());
  for (std::size_t k = 0; k < a.size(); k++) {
    double d = 0;
    for (int c = 0; c < n; c++) d += a[k][c] * residual[c];
    w[k] = d;
  }
  return w;
}

}  // namespace

// Lawson and Hanson's active-set method: the passive set P holds the columns with positive
// multipliers; the column of largest w_k = a_k.(g - A x) enters P, the least-squares solution
// z on P is taken as far as it stays non-negative, and the columns that reach 0 leave P.
std::vector<double> nonNegativeLeastSquares(const std::vector<Vector>& columns, const Vector& g) {
  const int p = static_cast<int>(columns.size());
  std::vector<double> x(p, 0.0);
  if (p == 0) return x;
  double scale = g.norm2();
  for (const Vector& a : columns) scale = maxOf(scale, a.norm2() * maxOf(1.0, g.norm2()));
  const double tolerance = 1e-12 * maxOf(scale, 1e-300);
  std::vector<char> passive(p, 0), refused(p, 0);
  for (int iteration = 0; iteration < kIterationsPerColumn * p + 1; iteration++) {
    const std::vector<double> w = residualGradient(columns, x, g);
    int enter = -1;
    for (int k = 0; k < p; k++)
      if (!passive[k] && !refused[k] && w[k] > tolerance && (enter < 0 || w[k] > w[enter]))
        enter = k;
    if (enter < 0) break;
    passive[enter] = 1;
    for (;;) {
      std::vector<int> set;
      for (int k = 0; k < p; k++)
        if (passive[k]) set.push_back(k);
      const std::vector<double> zs = leastSquaresOn(columns, set, g);
      std::vector<double> z(p, 0.0);
      for (std::size_t l = 0; l < set.size(); l++) z[set[l]] = zs[l];
      // The entering column depends on the passive ones: it takes no share.
      if (z[enter] == 0 && passive[enter] && x[enter] == 0) {
        passive[enter] = 0;
        refused[enter] = 1;
        break;
      }
      bool positive = true;
      for (int k : set) positive = positive && z[k] > 0;
      if (positive) {
        x = z;
        break;
      }
      // Step from x towards z as far as every passive entry stays >= 0.
      double alpha = 1;
      for (int k : set)
        if (z[k] <= 0) alpha = minOf(alpha, x[k] / (x[k] - z[k]));
      for (int k = 0; k < p; k++) {
        x[k] += alpha * (z[k] - x[k]);
        if (passive[k] && x[k] <= 0) {
          x[k] = 0;
          passive[k] = 0;
        }
      }
    }
  }
  return x;
}

}  // namespace TALMIR
