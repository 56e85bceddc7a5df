// The first phase of the interpolation model: a set of fewer than N = (n+1)(n+2)/2 points and
// the quadratic of least Frobenius norm of the Hessian that interpolates on it.
//
// For the points y_1 .. y_m (model coordinates, scaled by s so that the largest is about 1)
// the model c + g'z + z'Hz/2 of least ||H||_F that takes the values f_i at the y_i has
// H = sum_i lambda_i y_i y_i', where (c, g, lambda) solves the symmetric system
//   W = [ 0  X' ]      X = [1 y_i'] (m by n+1),  A_ij = (y_i'y_j)^2 / 2,
//       [ X  A  ],     W (c, g, lambda) = (0, f).
// Its Lagrange functions L_j (data e_j) are the rows of W^-1, and q = sum_j f_j L_j, so that
// the models of the constraints come from the same basis the same way. A new point x borders
// W by one line b = (1, x, (y_i'x)^2 / 2) and the diagonal |x|^4 / 2; with u = W^-1 b and the
// pivot sigma = |x|^4 / 2 - b'u,
//   W+^-1 = [ W^-1 + u u'/sigma   -u/sigma ]
//           [ -u'/sigma            1/sigma ],
// the last row is the new L_x, and the old functions become L_j - L_j(x) L_x: both the set of
// interpolants and the norm stay those of the smaller set on its points. sigma is 0 exactly
// when x adds nothing the set can tell apart (x on a point, or a fourth point on a line); then
// x replaces a point instead, and the basis is built anew. With m = N the system has one
// solution, the full quadratic interpolant, and the phase ends.
#include <cassert>
#include <cmath>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "model/InterPolynomial.h"
#include "numeric/utilities.h"

namespace TALMIR {

struct InterPolynomial::Growth {
  // The points of the system are points[j] / scale.
  double scale = 1;
  // W^-1, K by K with K = n + 1 + pointCount, line after line.
  std::vector<double> inverse;
  // f and the constraint values (constraintCount per point) at each point of the set.
  std::vector<double> values;
  std::vector<double> constraints;
  int constraintCount = 0;
};

namespace {

// A pivot of the bordering at or below this share of the new diagonal (or of 1, in the units
// of the scaled points) adds a point the set cannot tell apart from its own.
constexpr double kSmallestGrowthPivot = 1e-12;
// Gauss-Jordan elimination of W stops at a pivot below this (W is of the order of 1).
constexpr double kSmallestEliminationPivot = 1e-13;

double cube(double x) { return x * x * x; }

// The inverse of the K by K matrix W (line after line) by Gauss-Jordan elimination with
// partial pivoting; false when W is singular.
bool invert(std::vector<double>& W, int K) {
  std::vector<double> inv(static_cast<std::size_t>(K) * K, 0.0);
  for (int i = 0; i < K; i++) inv[i * K + i] = 1;
  for (int c = 0; c < K; c++) {
    int p = c;
    for (int r = c + 1; r < K; r++)
      if (absValue(W[r * K + c]) > absValue(W[p * K + c])) p = r;
    const double pivot = W[p * K + c];
    if (!(absValue(pivot) > kSmallestEliminationPivot)) return false;
    if (p != c) {
      for (int j = 0; j < K; j++) {
        std::swap(W[p * K + j], W[c * K + j]);
        std::swap(inv[p * K + j], inv[c * K + j]);
      }
    }
    for (int j = 0; j < K; j++) {
      W[c * K + j] /= pivot;
      inv[c * K + j] /= pivot;
    }
    for (int r = 0; r < K; r++) {
      const double w = W[r * K + c];
      if (r == c || w == 0) continue;
      for (int j = 0; j < K; j++) {
        W[r * K + j] -= w * W[c * K + j];
        inv[r * K + j] -= w * inv[c * K + j];
      }
    }
  }
  W.swap(inv);
  return true;
}

}  // namespace

Polynomial InterPolynomial::growthPolynomial(const double* line) const {
  const int n = static_cast<int>(dimension());
  const double s = growth_->scale;
  Polynomial p(static_cast<unsigned>(n), 2u);
  double* c = p.coefficients();
  c[0] = line[0];
  for (int a = 0; a < n; a++) c[1 + a] = line[1 + a] / s;
  // H = sum_j (lambda_j / s^4) y_j y_j' (y_j unscaled), stored as H_aa / 2 and H_ab (a < b).
  const double s4 = square(square(s));
  for (int j = 0; j < pointCount; j++) {
    const double w = line[n + 1 + j] / s4;
    if (w == 0) continue;
    const double* y = points[j].data();
    int k = n + 1;
    for (int a = 0; a < n; a++) {
      const double wa = w * y[a];
      c[k++] += 0.5 * wa * y[a];
      for (int b = a + 1; b < n; b++) c[k++] += wa * y[b];
    }
  }
  return p;
}

double InterPolynomial::growthPivot(const Vector& x, std::vector<double>* u) const {
  const int n = static_cast<int>(dimension());
  const int m = pointCount;
  const int K = n + 1 + m;
  const double s = growth_->scale;
  std::vector<double> b(K);
  b[0] = 1;
  double xx = 0;
  for (int a = 0; a < n; a++) {
    b[1 + a] = x[a] / s;
    xx += square(b[1 + a]);
  }
  for (int j = 0; j < m; j++) {
    double yx = 0;
    for (int a = 0; a < n; a++) yx += points[j][a] * x[a];
    b[n + 1 + j] = 0.5 * square(yx / square(s));
  }
  u->assign(K, 0.0);
  double bu = 0;
  const std::vector<double>& inv = growth_->inverse;
  for (int r = 0; r < K; r++) {
    double sum = 0;
    const double* line = &inv[static_cast<std::size_t>(r) * K];
    for (int c = 0; c < K; c++) sum += line[c] * b[c];
    (*u)[r] = sum;
    bu += b[r] * sum;
  }
  const double diagonal = 0.5 * square(xx);
  const double sigma = diagonal - bu;
  // Relative to the new diagonal, or to 1 for a point near the origin.
  return sigma / maxOf(diagonal, 1.0);
}

bool InterPolynomial::beginGrowth(const double* values, const double* constraints, int count) {
  growth_ = std::make_shared<Growth>();
  growth_->values.assign(values, values + pointCount);
  growth_->constraintCount = count;
  growth_->constraints.assign(constraints,
                              constraints + static_cast<std::size_t>(pointCount) * count);
  return rebuildGrowth();
}

bool InterPolynomial::rebuildGrowth() {
  Growth& g = *growth_;
  const int n = static_cast<int>(dimension());
  const int m = pointCount;
  const int K = n + 1 + m;
  double r = 0;
  for (int j = 0; j < m; j++) r = maxOf(r, points[j].norm2());
  g.scale = r > 0 ? r : 1;
  const double s2 = square(g.scale);
  std::vector<double> W(static_cast<std::size_t>(K) * K, 0.0);
  for (int i = 0; i < m; i++) {
    const int ri = n + 1 + i;
    W[ri] = W[ri * K] = 1;
    for (int a = 0; a < n; a++) W[(1 + a) * K + ri] = W[ri * K + 1 + a] = points[i][a] / g.scale;
    for (int j = 0; j <= i; j++) {
      double yy = 0;
      for (int a = 0; a < n; a++) yy += points[i][a] * points[j][a];
      W[ri * K + n + 1 + j] = W[(n + 1 + j) * K + ri] = 0.5 * square(yy / s2);
    }
  }
  if (!invert(W, K)) return false;
  g.inverse.swap(W);
  for (int j = 0; j < m; j++)
    lagrange[j] = growthPolynomial(&g.inverse[static_cast<std::size_t>(n + 1 + j) * K]);
  // q = sum_j f_j L_j, accumulated from the last term down.
  copyFrom(g.values[m - 1] * lagrange[m - 1]);
  for (int j = m - 2; j >= 0; j--) *this += g.values[j] * lagrange[j];
  buildConstraintModels(g.constraints.data(), g.constraintCount);
  return true;
}

int InterPolynomial::addPoint(const Vector& x, double f, const double* constraintValues, int kept,
                              double rho) {
  assert(isGrowing());
  Growth& g = *growth_;
  const int n = static_cast<int>(dimension());
  const int m = pointCount;
  const int K = n + 1 + m;
  const int nc = g.constraintCount;
  std::vector<double> u;
  const double sigma = growthPivot(x, &u);
  std::vector<double> lx(m);
  Polynomial::evaluateAll(lagrange.data(), m, x, lx.data());

  if (!(sigma > kSmallestGrowthPivot)) {
    // x adds nothing the set can tell apart: it takes the place of a point instead.
    const Vector& centre = kept >= 0 ? points[kept] : x;
    int t = -1;
    double bestScore = 0;
    for (int j = 0; j < m; j++) {
      if (j == kept) continue;
      const double score = maxOf(cube(centre.distance2(points[j]) / rho), 1.0) * absValue(lx[j]);
      if (score > bestScore) {
        t = j;
        bestScore = score;
      }
    }
    if (t < 0) return -1;
    const Vector before = points[t];
    const double valueBefore = g.values[t];
    std::vector<double> constraintsBefore(g.constraints.begin() + t * nc,
                                          g.constraints.begin() + (t + 1) * nc);
    points[t] = x.clone();
    g.values[t] = f;
    for (int l = 0; l < nc; l++) g.constraints[t * nc + l] = constraintValues[l];
    if (rebuildGrowth()) return t;
    points[t] = before;
    g.values[t] = valueBefore;
    for (int l = 0; l < nc; l++) g.constraints[t * nc + l] = constraintsBefore[l];
    rebuildGrowth();
    return -1;
  }

  // The bordered inverse; sigma above is relative, the bordering needs it absolute.
  const double s = g.scale;
  double xx = 0;
  for (int a = 0; a < n; a++) xx += square(x[a] / s);
  const double absoluteSigma = sigma * maxOf(0.5 * square(xx), 1.0);
  const int K1 = K + 1;
  std::vector<double> bordered(static_cast<std::size_t>(K1) * K1);
  for (int r = 0; r < K; r++) {
    const double ur = u[r] / absoluteSigma;
    for (int c = 0; c < K; c++) bordered[r * K1 + c] = g.inverse[r * K + c] + ur * u[c];
    bordered[r * K1 + K] = bordered[K * K1 + r] = -ur;
  }
  bordered[K * K1 + K] = 1 / absoluteSigma;
  g.inverse.swap(bordered);
  points[m] = x.clone();
  pointCount = m + 1;
  g.values.push_back(f);
  for (int l = 0; l < nc; l++) g.constraints.push_back(constraintValues[l]);

  // L_x from the new line, made exactly 1 at x; the others lose their value at x.
  Polynomial lnew = growthPolynomial(&g.inverse[static_cast<std::size_t>(K) * K1]);
  const double atX = lnew(x);
  if (atX != 0 && std::isfinite(atX)) lnew /= atX;
  for (int j = 0; j < m; j++) subtractMultiple(lagrange[j], lx[j], lnew);
  lagrange[m] = lnew;
  // q and the constraint models take their values at x: q := q + (f - q(x)) L_x.
  subtractMultiple(*this, -(f - (*this)(x)), lnew);
  for (int l = 0; l < constraintCount; l++) {
    Polynomial& model = constraintModels[l];
    subtractMultiple(model, -(constraintValues[l] - model(x)), lnew);
  }
  // The set is full: from here on the model is the quadratic interpolant of the design.
  if (pointCount == fullCount) growth_.reset();
  return m;
}

namespace {

// Every geometry point of the first phase is placed here, in the feasible region of the
// problem (the box, in model coordinates; without bounds the candidate as it is).
Vector placeGrowingGeometryPoint(const Box& region, const Vector& candidate) {
  Vector x = candidate.clone();
  if (region.isBounded()) region.clampInto(x);
  return x;
}

}  // namespace

Vector InterPolynomial::growingGeometryPoint(int k, double rho) const {
  assert(isGrowing());
  const int n = static_cast<int>(dimension());
  const Vector& pk = points[k];
  const Box region = box.isBounded() ? box.relativeTo(basePoint) : Box();
  // Candidates: pk +- rho e_a, and pk + rho (e_a +- e_b) / sqrt 2 for the pairs (a, a + o),
  // o turning with the size of the set so that the pairs change from one point to the next.
  const int offset = n > 1 ? 1 + pointCount % (n - 1) : 0;
  const double diagonal = rho / std::sqrt(2.0);
  Vector best = Vector::none;
  double bestPivot = kSmallestGrowthPivot;
  std::vector<double> u;
  auto consider = [&](const Vector& candidate) {
    const Vector x = placeGrowingGeometryPoint(region, candidate);
    if (!x.isFinite()) return;
    const double sigma = growthPivot(x, &u);
    if (sigma > bestPivot) {
      bestPivot = sigma;
      best = x;
    }
  };
  for (int a = 0; a < n; a++) {
    for (double sign : {1.0, -1.0}) {
      Vector c = pk.clone();
      c[a] += sign * rho;
      consider(c);
    }
  }
  for (int a = 0; a < n && offset > 0; a++) {
    const int b = (a + offset) % n;
    for (double sign : {1.0, -1.0}) {
      Vector c = pk.clone();
      c[a] += diagonal;
      c[b] += sign * diagonal;
      consider(c);
    }
  }
  return best;
}

}  // namespace TALMIR
