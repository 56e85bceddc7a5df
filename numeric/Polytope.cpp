#include "numeric/Polytope.h"

#include <cmath>

#include "numeric/leastSquares.h"
#include "numeric/utilities.h"

namespace TALMIR {

namespace {

// A least-distance residual below this fraction of 1 means that the rows cannot all hold.
constexpr double kEmptyRegion = 1e-12;

// A projection of x + g that lands within this distance of x (relative to 1 + |x|, the
// rounding of the projection's arithmetic) counts as x itself.
constexpr double kSamePoint = 1e-10;
// A gradient whose part outside the span of those found before is below this size adds no
// direction (the gradients are unit vectors).
constexpr double kSpanned = 1e-8;

}  // namespace

Polytope::Polytope(const Box& box, const Matrix& A, const Vector& b) : box_(box) {
  const int n = A.columnCount();
  for (int i = 0; i < A.lineCount(); i++) {
    Vector a = A.getLine(i, n);
    const double norm = a.norm2();
    if (!(norm > 0) || !std::isfinite(norm) || !std::isfinite(b[i])) continue;
    a.scale(1 / norm);
    rows_.push_back(Row{a, b[i] / norm});
  }
}

double Polytope::scaleOf(const Row& row, const Vector& x) const {
  double scale = absValue(row.b);
  const bool shifted = origin_.size() == x.size();
  for (int j = 0; j < x.size(); j++) {
    scale += absValue(row.a[j] * (shifted ? x[j] + origin_[j] : x[j]));
  }
  // In relative coordinates b holds b - a.origin: the original right-hand side is back in the
  // sum through the original coordinates of x.
  if (shifted) scale += absValue(row.a.dot(origin_));
  return scale;
}

bool Polytope::rowsHold(const Vector& x) const {
  for (const Row& row : rows_) {
    const double r = residualOf(row, x);
    if (!(r >= -kRowRounding * scaleOf(row, x))) return false;
  }
  return true;
}

bool Polytope::contains(const Vector& x) const { return box_.contains(x) && rowsHold(x); }

double Polytope::largestRowViolation(const Vector& x) const {
  double worst = 0;
  for (const Row& row : rows_) {
    const double scale = maxOf(scaleOf(row, x), 1e-300);
    worst = maxOf(worst, -residualOf(row, x) / scale);
  }
  return worst;
}

bool Polytope::projectInto(Vector& x) const {
  if (!hasRows()) return box_.clampInto(x);
  if (!x.isFinite()) return false;
  if (contains(x)) return false;
  // The nearest point x + z: min |z| subject to g_k.z >= h_k for every row and finite bound,
  // solved through the non-negative least-squares problem min |E u - e_{n+1}|, u >= 0, with
  // the columns (g_k, h_k) of E; then z = -r_{1..n} / r_{n+1} for the residual r = E u - e.
  const int n = x.size();
  std::vector<Vector> columns;
  auto add = [&](const Vector& g, double h) {
    Vector column(n + 1);
    for (int j = 0; j < n; j++) column[j] = g[j];
    column[n] = h;
    columns.push_back(column);
  };
  for (const Row& row : rows_) add(row.a, row.b - row.a.dot(x));
  Vector unit(n);
  // The distances h_k are divided by their largest size (and z multiplied back), so that the
  // residual's last entry measures emptiness on the scale of 1 whatever the units.
  for (int i = 0; i < box_.size(); i++) {
    unit.fillZero();
    if (box_.lower(i) > -INF) {
      unit[i] = 1;
      add(unit, box_.lower(i) - x[i]);
    }
    if (box_.upper(i) < INF) {
      unit[i] = -1;
      add(unit, x[i] - box_.upper(i));
    }
  }
  double scale = 0;
  for (const Vector& column : columns) scale = maxOf(scale, absValue(column[n]));
  if (!(scale > 0) || !std::isfinite(scale)) return false;
  for (Vector& column : columns) column[n] /= scale;
  Vector target(n + 1);
  target.fillZero();
  target[n] = 1;
  const std::vector<double> u = nonNegativeLeastSquares(columns, target);
  Vector r(n + 1);
  for (int j = 0; j <= n; j++) r[j] = -target[j];
  for (std::size_t k = 0; k < columns.size(); k++)
    if (u[k] != 0)
      for (int j = 0; j <= n; j++) r[j] += u[k] * columns[k][j];
  if (!(absValue(r[n]) > kEmptyRegion) || !r.isFinite()) return false;
  for (int j = 0; j < n; j++) x[j] -= scale * (r[j] / r[n]);
  box_.clampInto(x);
  return true;
}

double Polytope::roomAlong(const Vector& x, const Vector& t) const {
  double alpha = 1;
  for (int i = 0; i < box_.size(); i++) {
    if (t[i] > 0 && box_.upper(i) < INF) alpha = minOf(alpha, (box_.upper(i) - x[i]) / t[i]);
    if (t[i] < 0 && box_.lower(i) > -INF) alpha = minOf(alpha, (box_.lower(i) - x[i]) / t[i]);
  }
  // A slope that is rounding of the products a_j t_j (a direction along a face through x,
  // computed in floating point) does not leave the row: the points along it satisfy the row to
  // rounding.
  for (const Row& row : rows_) {
    const double slope = row.a.dot(t);
    double size = 0;
    for (int j = 0; j < t.size(); j++) size += absValue(row.a[j] * t[j]);
    if (slope < -kRowRounding * size) alpha = minOf(alpha, maxOf(residualOf(row, x), 0.0) / -slope);
  }
  return maxOf(alpha, 0.0);
}

int Polytope::implicitEqualityRank(const Vector& x) const {
  const int n = x.size();
  if (n == 0 || !contains(x)) return 0;
  if (!hasRows()) {
    int fixed = 0;
    for (int i = 0; i < box_.size() && i < n; i++)
      if (box_.lower(i) == box_.upper(i)) fixed++;
    return fixed;
  }
  const double samePoint = kSamePoint * (1 + x.normInf());
  // The gradients of the implicit equalities found so far, orthonormalised (Gram-Schmidt).
  std::vector<Vector> basis;
  // The gradients found not to be implicit: a row written again (the same unit gradient) is
  // not projected again.
  std::vector<Vector> open;
  auto addIfImplicit = [&](const Vector& g) {
    for (const Vector& q : open)
      if (q.dot(g) >= 1 - kSpanned) return;
    Vector r = g.clone();
    for (const Vector& q : basis) {
      const double t = q.dot(r);
      for (int j = 0; j < n; j++) r[j] -= t * q[j];
    }
    const double size = r.norm2();
    if (!(size > kSpanned)) return;
    Vector y = x.clone();
    y += g;
    if (!projectInto(y) || !(y.distanceInf(x) <= samePoint)) {
      open.push_back(g.clone());
      return;
    }
    r.scale(1 / size);
    basis.push_back(r);
  };
  for (const Row& row : rows_)
    if (residualOf(row, x) <= kRowRounding * scaleOf(row, x)) addIfImplicit(row.a);
  Vector unit(n);
  for (int i = 0; i < box_.size() && static_cast<int>(basis.size()) < n; i++) {
    unit.fillZero();
    if (x[i] == box_.lower(i)) {
      unit[i] = 1;
      addIfImplicit(unit);
    }
    if (x[i] == box_.upper(i)) {
      unit[i] = -1;
      addIfImplicit(unit);
    }
  }
  return static_cast<int>(basis.size());
}

Polytope Polytope::relativeTo(const Vector& origin) const {
  Polytope shifted;
  shifted.box_ = box_.relativeTo(origin);
  shifted.origin_ = origin_.size() == origin.size() ? origin_ + origin : origin.clone();
  for (const Row& row : rows_) shifted.rows_.push_back(Row{row.a, row.b - row.a.dot(origin)});
  return shifted;
}

}  // namespace TALMIR
