// The factored system of least-Frobenius-norm interpolation (GrowthSystem.h: the
// blocks of W^-1, the factor G of Omega and the updates).
#include "model/GrowthSystem.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace TALMIR {

namespace {

// A column of X whose part outside the span of the columns before it is below this share of
// its norm leaves X of rank below n + 1 (the points on a hyperplane).
constexpr double kSmallestColumnShare = 1e-12;
// A pivot of the Cholesky factorisation of Z'AZ at or below this share of its largest
// diagonal entry says the set does not tell some quadratic apart (W singular).
constexpr double kSmallestCholeskyPivot = 1e-14;
// See canRemove.
constexpr double kSmallestRemovableDiagonal = 1e-12;

}  // namespace

// Uses the same kernel as setPoint, so b is the column of W that y would add. After a removal the
// entry of the vacant place still comes from the departed point. It does no harm, since solve
// finds zeros at that place in Xi and G.
double GrowthSystem::borderingLine(const double* y, double* b) const {
  const int n1 = n_ + 1;
  b[0] = 1;
  double yy = 0;
  for (int a = 0; a < n_; a++) {
    b[1 + a] = y[a];
    yy += y[a] * y[a];
  }
  for (int j = 0; j < m_; j++) {
    const double* yj = point(j);
    double d = 0;
    for (int a = 0; a < n_; a++) d += yj[a] * y[a];
    b[n1 + j] = 0.5 * d * d;
  }
  return 0.5 * yy * yy;
}

// Writes row and column t of A together. The loop runs to m_, so m_ must already count t: the
// diagonal entry comes from j == t, after the new coordinates are in place.
void GrowthSystem::setPoint(int t, const double* y) {
  double* yt = &ys_[static_cast<std::size_t>(t) * n_];
  std::copy(y, y + n_, yt);
  for (int j = 0; j < m_; j++) {
    const double* yj = point(j);
    double d = 0;
    for (int a = 0; a < n_; a++) d += yj[a] * yt[a];
    gram_[static_cast<std::size_t>(t) * capacity_ + j] =
        gram_[static_cast<std::size_t>(j) * capacity_ + t] = 0.5 * d * d;
  }
}

// Works on a copy of X held column after column in V and reduced in place. On return, column k of
// V holds its reflector from entry k on. The entries above k are leftovers of R, so a reader must
// start at k, as build does.
bool GrowthSystem::factorX(std::vector<double>* R, std::vector<double>* V,
                           std::vector<double>* taus) const {
  const int n1 = n_ + 1;
  const int m = m_;
  // X column after column: the column of ones, then the coordinates.
  V->assign(static_cast<std::size_t>(m) * n1, 0.0);
  for (int j = 0; j < m; j++) {
    (*V)[j] = 1;
    for (int a = 0; a < n_; a++) (*V)[static_cast<std::size_t>(1 + a) * m + j] = point(j)[a];
  }
  R->assign(static_cast<std::size_t>(n1) * n1, 0.0);
  if (taus != nullptr) taus->assign(n1, 0.0);
  for (int k = 0; k < n1; k++) {
    double* vk = &(*V)[static_cast<std::size_t>(k) * m];
    double whole = 0, below = 0;
    for (int j = 0; j < m; j++) whole += vk[j] * vk[j];
    // Reflections keep lengths, so whole is still the squared norm of the original column, while
    // below is what the earlier columns leave unexplained. Their ratio does not depend on the
    // units of the column.
    for (int j = k; j < m; j++) below += vk[j] * vk[j];
    const double norm = std::sqrt(below);
    // The comparison is negated so that a NaN is refused too, as is a zero column, for which both
    // sides are 0.
    if (!(norm > kSmallestColumnShare * std::sqrt(whole))) return false;
    // H_k = I - tau v v', v = x_k - alpha e_k (entries k on), H_k x_k = alpha e_k.
    const double alpha = vk[k] >= 0 ? -norm : norm;
    // Alpha has the sign opposite to vk[k], so this adds magnitudes without cancellation and vv
    // stays positive. For x = (3, 4): alpha = -5, v = (8, 4), vv = 80, tau = 1/40, v'x = 40, and x
    // - v = (-5, 0).
    vk[k] -= alpha;
    double vv = 0;
    for (int j = k; j < m; j++) vv += vk[j] * vk[j];
    const double tau = 2 / vv;
    if (taus != nullptr) (*taus)[k] = tau;
    (*R)[static_cast<std::size_t>(k) * n1 + k] = alpha;
    // Each later column is reflected before its own turn comes. Its entry k is then final and goes
    // into R, while the entries below k are what the next steps reduce.
    for (int c = k + 1; c < n1; c++) {
      double* vc = &(*V)[static_cast<std::size_t>(c) * m];
      double s = 0;
      for (int j = k; j < m; j++) s += vk[j] * vc[j];
      s *= tau;
      for (int j = k; j < m; j++) vc[j] -= s * vk[j];
      (*R)[static_cast<std::size_t>(k) * n1 + c] = vc[k];
    }
  }
  return true;
}

// Order matters here: points, then A, then Z from the reflectors, then G, and last Xi and Upsilon,
// which are computed from G. After a false return the members are already overwritten, so the
// previous system is gone.
bool GrowthSystem::build(int n, int capacity, const std::vector<double>& ys, int m) {
  n_ = n;
  m_ = m;
  // The capacity is also the stride of A, Xi and the columns of G. Fixing it here lets border
  // append points without moving any array.
  capacity_ = std::max(capacity, m);
  vacant_ = -1;
  const int cap = capacity_;
  const int n1 = n + 1;
  ys_.assign(static_cast<std::size_t>(cap) * n, 0.0);
  std::copy(ys.begin(), ys.begin() + static_cast<std::size_t>(m) * n, ys_.begin());
  gram_.assign(static_cast<std::size_t>(cap) * cap, 0.0);
  for (int i = 0; i < m; i++) {
    for (int j = 0; j <= i; j++) {
      double d = 0;
      for (int a = 0; a < n; a++) d += point(i)[a] * point(j)[a];
      gram_[static_cast<std::size_t>(i) * cap + j] = gram_[static_cast<std::size_t>(j) * cap + i] =
          0.5 * d * d;
    }
  }
  xi_.assign(static_cast<std::size_t>(n1) * cap, 0.0);
  upsilon_.assign(static_cast<std::size_t>(n1) * n1, 0.0);
  // With cap points G has at most cap - n - 1 columns. The max keeps the size from going negative
  // when the capacity is below n + 1.
  factor_.assign(static_cast<std::size_t>(cap) * std::max(cap - n1, 0), 0.0);
  rank_ = 0;
  // Exactly n + 1 points pass with r = 0: G then has no columns, Omega is zero and the
  // interpolation is purely linear.
  if (m < n1) return false;
  std::vector<double> R, V, taus;
  if (!factorX(&R, &V, &taus)) return false;
  const int r = m - n1;
  // Z = H_0 H_1 .. H_n [0; I]: the last r columns of Q, orthonormal, X'Z = 0.
  std::vector<double> Z(static_cast<std::size_t>(m) * r, 0.0);
  for (int c = 0; c < r; c++) {
    double* z = &Z[static_cast<std::size_t>(c) * m];
    z[n1 + c] = 1;
    // The reflectors are applied from last to first because the product H_0 .. H_n acts on the
    // unit vector from its right end.
    for (int k = n; k >= 0; k--) {
      const double* vk = &V[static_cast<std::size_t>(k) * m];
      double s = 0;
      for (int j = k; j < m; j++) s += vk[j] * z[j];
      s *= taus[k];
      for (int j = k; j < m; j++) z[j] -= s * vk[j];
    }
  }
  // B = Z'AZ and its Cholesky factor L (line after line, lower).
  std::vector<double> AZ(static_cast<std::size_t>(m) * r, 0.0);
  for (int c = 0; c < r; c++) {
    const double* z = &Z[static_cast<std::size_t>(c) * m];
    double* az = &AZ[static_cast<std::size_t>(c) * m];
    for (int i = 0; i < m; i++) {
      const double* ai = &gram_[static_cast<std::size_t>(i) * cap];
      double s = 0;
      for (int j = 0; j < m; j++) s += ai[j] * z[j];
      az[i] = s;
    }
  }
  std::vector<double> L(static_cast<std::size_t>(r) * r, 0.0);
  double largest = 0;
  // Just the lower triangle of B is filled, as the factorisation below reads nothing else. The
  // largest diagonal entry makes the pivot test independent of the scale of B.
  for (int c = 0; c < r; c++) {
    for (int d = 0; d <= c; d++) {
      const double* zc = &Z[static_cast<std::size_t>(c) * m];
      const double* azd = &AZ[static_cast<std::size_t>(d) * m];
      double s = 0;
      for (int i = 0; i < m; i++) s += zc[i] * azd[i];
      L[static_cast<std::size_t>(c) * r + d] = s;
    }
    largest = std::max(largest, L[static_cast<std::size_t>(c) * r + c]);
  }
  // L replaces B in place, so line c needs all lines before it finished. For B = [4 2; 2 5]: the
  // first pivot is 2, then 2 / 2 = 1, then sqrt(5 - 1) = 2.
  for (int c = 0; c < r; c++) {
    double* lc = &L[static_cast<std::size_t>(c) * r];
    for (int d = 0; d < c; d++) {
      const double* ld = &L[static_cast<std::size_t>(d) * r];
      double s = lc[d];
      for (int e = 0; e < d; e++) s -= lc[e] * ld[e];
      lc[d] = s / ld[d];
    }
    double s = lc[c];
    for (int e = 0; e < c; e++) s -= lc[e] * lc[e];
    // Written as a negation so that a NaN pivot also ends the build, before the square root and
    // the divisions by lc[c].
    if (!(s > kSmallestCholeskyPivot * largest)) return false;
    lc[c] = std::sqrt(s);
  }
  // G = Z L^-T: line i of G solves L g = (line i of Z).
  std::vector<double> g(r);
  // Forward substitution: g[c] uses the g[d] already found for the same line. Since L g = z for
  // each line, G G' = Z L^-T L^-1 Z', which is Omega.
  for (int i = 0; i < m; i++) {
    for (int c = 0; c < r; c++) {
      const double* lc = &L[static_cast<std::size_t>(c) * r];
      double s = Z[static_cast<std::size_t>(c) * m + i];
      for (int d = 0; d < c; d++) s -= lc[d] * g[d];
      g[c] = s / lc[c];
    }
    for (int c = 0; c < r; c++) factor_[static_cast<std::size_t>(c) * cap + i] = g[c];
  }
  // Must precede the call below, which projects and reads the first rank_ columns of G.
  rank_ = r;
  return computeLinearBlocks();
}

// Needs the points, A and G up to date and no vacant place, because every one of the m_ lines
// enters X. G is projected first, since Xi and Upsilon are built from it. When factorX fails, no
// member has been changed yet.
bool GrowthSystem::computeLinearBlocks() {
  assert(vacant_ < 0);
  const int n1 = n_ + 1;
  const int m = m_;
  const int cap = capacity_;
  const int r = rank_;
  std::vector<double> R, V;
  if (!factorX(&R, &V, nullptr)) return false;
  // Y = X (X'X)^-1 = X R^-1 R^-T, line after line: R'w = x_j, then R y_j = w.
  std::vector<double> Y(static_cast<std::size_t>(m) * n1);
  std::vector<double> w(n1);
  for (int j = 0; j < m; j++) {
    // Two triangular solves with R'R = X'X, so X'X itself is never formed and its squared
    // condition number is avoided. The divisors are the diagonal entries of R, nonzero once
    // factorX has succeeded. Their signs do not matter, as R enters twice.
    for (int a = 0; a < n1; a++) {
      double s = a == 0 ? 1.0 : point(j)[a - 1];
      for (int c = 0; c < a; c++) s -= R[static_cast<std::size_t>(c) * n1 + a] * w[c];
      w[a] = s / R[static_cast<std::size_t>(a) * n1 + a];
    }
    double* yj = &Y[static_cast<std::size_t>(j) * n1];
    for (int a = n1 - 1; a >= 0; a--) {
      double s = w[a];
      for (int c = a + 1; c < n1; c++) s -= R[static_cast<std::size_t>(a) * n1 + c] * yj[c];
      yj[a] = s / R[static_cast<std::size_t>(a) * n1 + a];
    }
  }
  auto X = [&](int j, int a) { return a == 0 ? 1.0 : point(j)[a - 1]; };
  auto G = [&](int j, int c) -> double& { return factor_[static_cast<std::size_t>(c) * cap + j]; };
  // G := G - Y (X'G): back onto the null space of X'.
  std::vector<double> T(static_cast<std::size_t>(n1) * r, 0.0);
  // T = X'G would be zero in exact arithmetic. What it holds is the drift that rounding has
  // brought into G, and the next loop takes it out.
  for (int c = 0; c < r; c++)
    for (int j = 0; j < m; j++) {
      const double gjc = G(j, c);
      for (int a = 0; a < n1; a++) T[static_cast<std::size_t>(a) * r + c] += X(j, a) * gjc;
    }
  for (int c = 0; c < r; c++)
    for (int j = 0; j < m; j++) {
      const double* yj = &Y[static_cast<std::size_t>(j) * n1];
      double s = 0;
      for (int a = 0; a < n1; a++) s += yj[a] * T[static_cast<std::size_t>(a) * r + c];
      G(j, c) -= s;
    }
  // Xi' = Y - G (G' (A Y)).
  auto multiplyByA = [&](const std::vector<double>& in, std::vector<double>* out) {
    out->assign(static_cast<std::size_t>(m) * n1, 0.0);
    for (int i = 0; i < m; i++) {
      const double* ai = &gram_[static_cast<std::size_t>(i) * cap];
      double* oi = &(*out)[static_cast<std::size_t>(i) * n1];
      for (int j = 0; j < m; j++) {
        const double aij = ai[j];
        const double* ij = &in[static_cast<std::size_t>(j) * n1];
        for (int a = 0; a < n1; a++) oi[a] += aij * ij[a];
      }
    }
  };
  std::vector<double> AY;
  multiplyByA(Y, &AY);
  // P = G'(AY) is formed first and then multiplied by G, so the m by m matrix Omega is never
  // built.
  std::vector<double> P(static_cast<std::size_t>(r) * n1, 0.0);
  for (int c = 0; c < r; c++) {
    double* pc = &P[static_cast<std::size_t>(c) * n1];
    for (int i = 0; i < m; i++) {
      const double gic = G(i, c);
      const double* ayi = &AY[static_cast<std::size_t>(i) * n1];
      for (int a = 0; a < n1; a++) pc[a] += gic * ayi[a];
    }
  }
  std::vector<double> XiT(Y);
  for (int c = 0; c < r; c++) {
    const double* pc = &P[static_cast<std::size_t>(c) * n1];
    for (int j = 0; j < m; j++) {
      const double gjc = G(j, c);
      double* xj = &XiT[static_cast<std::size_t>(j) * n1];
      for (int a = 0; a < n1; a++) xj[a] -= gjc * pc[a];
    }
  }
  for (int a = 0; a < n1; a++)
    for (int j = 0; j < m; j++)
      xi_[static_cast<std::size_t>(a) * cap + j] = XiT[static_cast<std::size_t>(j) * n1 + a];
  // Upsilon = -Y' (A Xi'), made symmetric.
  std::vector<double> AXi;
  multiplyByA(XiT, &AXi);
  std::fill(upsilon_.begin(), upsilon_.end(), 0.0);
  // Multiplying X Upsilon + A Xi' = 0 by Y' from the left gives this formula, because Y'X = I.
  for (int i = 0; i < m; i++) {
    const double* yi = &Y[static_cast<std::size_t>(i) * n1];
    const double* axi = &AXi[static_cast<std::size_t>(i) * n1];
    for (int a = 0; a < n1; a++)
      for (int b = 0; b < n1; b++) upsilon_[static_cast<std::size_t>(a) * n1 + b] -= yi[a] * axi[b];
  }
  // Upsilon is symmetric in exact arithmetic. Averaging the two halves removes the difference that
  // rounding leaves between them.
  for (int a = 0; a < n1; a++)
    for (int b = 0; b < a; b++) {
      double& ab = upsilon_[static_cast<std::size_t>(a) * n1 + b];
      double& ba = upsilon_[static_cast<std::size_t>(b) * n1 + a];
      ab = ba = 0.5 * (ab + ba);
    }
  return true;
}

// Multiplies by W^-1 block by block. b and u must not overlap: u is written while b is still being
// read. At a vacant place Xi and G hold zeros, so that entry of b is ignored and that entry of u
// comes out 0.
void GrowthSystem::solve(const double* b, double* u) const {
  const int n1 = n_ + 1;
  const int m = m_;
  const int cap = capacity_;
  const double* bp = b + n1;
  double* up = u + n1;
  for (int a = 0; a < n1; a++) {
    double s = 0;
    const double* ya = &upsilon_[static_cast<std::size_t>(a) * n1];
    for (int c = 0; c < n1; c++) s += ya[c] * b[c];
    const double* xa = &xi_[static_cast<std::size_t>(a) * cap];
    for (int j = 0; j < m; j++) s += xa[j] * bp[j];
    u[a] = s;
  }
  std::fill(up, up + m, 0.0);
  for (int a = 0; a < n1; a++) {
    const double* xa = &xi_[static_cast<std::size_t>(a) * cap];
    const double ba = b[a];
    for (int j = 0; j < m; j++) up[j] += xa[j] * ba;
  }
  // Omega b_points as G (G' b_points): one dot product and one update for each column, instead of
  // a product with a full matrix.
  for (int c = 0; c < rank_; c++) {
    const double* gc = &factor_[static_cast<std::size_t>(c) * cap];
    double w = 0;
    for (int j = 0; j < m; j++) w += gc[j] * bp[j];
    for (int j = 0; j < m; j++) up[j] += gc[j] * w;
  }
}

// Computed from the points and A, not from Xi, Upsilon or G, so it shows the errors that the
// factors have gathered.
double GrowthSystem::residual(const double* b, const double* u, double* r) const {
  const int n1 = n_ + 1;
  const int m = m_;
  const double* up = u + n1;
  // scale_i = |b_i| + (|W| |u|)_i, beside r_i.
  std::vector<double> scale(n1 + m);
  r[0] = b[0];
  scale[0] = std::abs(b[0]);
  for (int a = 0; a < n_; a++) {
    r[1 + a] = b[1 + a];
    scale[1 + a] = std::abs(b[1 + a]);
  }
  for (int j = 0; j < m; j++) {
    r[0] -= up[j];
    scale[0] += std::abs(up[j]);
    const double* yj = point(j);
    for (int a = 0; a < n_; a++) {
      r[1 + a] -= yj[a] * up[j];
      scale[1 + a] += std::abs(yj[a] * up[j]);
    }
  }
  for (int i = 0; i < m; i++) {
    const double* yi = point(i);
    double s = b[n1 + i] - u[0];
    double si = std::abs(b[n1 + i]) + std::abs(u[0]);
    for (int a = 0; a < n_; a++) {
      s -= yi[a] * u[1 + a];
      si += std::abs(yi[a] * u[1 + a]);
    }
    const double* ai = &gram_[static_cast<std::size_t>(i) * capacity_];
    for (int j = 0; j < m; j++) {
      s -= ai[j] * up[j];
      si += std::abs(ai[j] * up[j]);
    }
    // The departed point still has its coordinates and its row of A stored, but its equation is no
    // longer part of the system, so a mismatch there is not an error.
    r[n1 + i] = i == vacant_ ? 0.0 : s;
    scale[n1 + i] = si;
  }
  double worst = 0, largestScale = 0;
  for (int i = 0; i < n1 + m; i++) {
    worst = std::max(worst, std::abs(r[i]));
    largestScale = std::max(largestScale, scale[i]);
  }
  // With b and u both zero the scale is 0, and the division is skipped to avoid 0 / 0.
  worst = largestScale > 0 ? worst / largestScale : worst;
  return std::isfinite(worst) ? worst : INFINITY;
}

// The correction comes from the same factors as the first solution. It needs its own vector, as
// solve cannot work in place. The second residual is taken after the correction, so the value
// returned describes the final u.
double GrowthSystem::solveRefined(const double* b, double* u) const {
  const int K = size();
  std::vector<double> r(K), du(K);
  solve(b, u);
  residual(b, u, r.data());
  solve(r.data(), du.data());
  for (int i = 0; i < K; i++) u[i] += du[i];
  return residual(b, u, r.data());
}

// The sum of squares of row t of G, hence never negative. It is 0 when G has no columns and at a
// vacant place.
double GrowthSystem::pointDiagonal(int t) const {
  double s = 0;
  for (int c = 0; c < rank_; c++) {
    const double g = factor_[static_cast<std::size_t>(c) * capacity_ + t];
    s += g * g;
  }
  return s;
}

// One place can be vacant at a time. With n + 1 points G has no columns and the diagonal is 0, so
// such a set can lose no point.
bool GrowthSystem::canRemove(int t) const {
  return vacant_ < 0 && pointDiagonal(t) > kSmallestRemovableDiagonal;
}

// W^-1 is symmetric, so this line is also the column W^-1 e that remove needs. Omega's part is put
// together from the columns of G.
void GrowthSystem::line(int j, double* out) const {
  const int n1 = n_ + 1;
  const int cap = capacity_;
  for (int a = 0; a < n1; a++) out[a] = xi_[static_cast<std::size_t>(a) * cap + j];
  double* op = out + n1;
  std::fill(op, op + m_, 0.0);
  for (int c = 0; c < rank_; c++) {
    const double* gc = &factor_[static_cast<std::size_t>(c) * cap];
    const double gjc = gc[j];
    if (gjc == 0) continue;
    for (int i = 0; i < m_; i++) op[i] += gc[i] * gjc;
  }
}

// The count m_ stays as it is, so the other points keep their indices and vectors keep size()
// entries. The coordinates and the row of A of point t also stay, until border overwrites them.
void GrowthSystem::remove(int t, std::vector<double>* w) {
  assert(canRemove(t));
  const int n1 = n_ + 1;
  const int m = m_;
  const int cap = capacity_;
  const int r = rank_;
  w->assign(size(), 0.0);
  // Taken before any block changes, since the updates below need the old line and the caller
  // receives it.
  line(t, w->data());
  const double omegaTT = (*w)[n1 + t];
  // Xi := Xi - w_lin w_points' / Omega_tt, Upsilon := Upsilon - w_lin w_lin' / Omega_tt.
  for (int a = 0; a < n1; a++) {
    const double wa = (*w)[a] / omegaTT;
    double* xa = &xi_[static_cast<std::size_t>(a) * cap];
    for (int j = 0; j < m; j++) xa[j] -= wa * (*w)[n1 + j];
    // The subtraction gives 0 here up to rounding. solve counts on an exact zero to leave the
    // vacant place out.
    xa[t] = 0;
    double* ya = &upsilon_[static_cast<std::size_t>(a) * n1];
    for (int c = 0; c < n1; c++) ya[c] -= wa * (*w)[c];
  }
  // G := G H, H = I - tau v v' with H g_t = gamma e_(r-1), g_t the line t of G; then the last
  // column leaves.
  std::vector<double> v(r);
  double gg = 0;
  for (int c = 0; c < r; c++) {
    v[c] = factor_[static_cast<std::size_t>(c) * cap + t];
    gg += v[c] * v[c];
  }
  // The sum gg equals Omega_tt, so canRemove ensures a nonzero gamma and at least one column. The
  // sign again avoids cancellation. For g_t = (3, 4): gamma = -5, v = (3, 9), tau = 2/90, v'g_t =
  // 45, and g_t - v = (0, -5).
  const double gamma = v[r - 1] >= 0 ? -std::sqrt(gg) : std::sqrt(gg);
  v[r - 1] -= gamma;
  double vv = 0;
  for (int c = 0; c < r; c++) vv += v[c] * v[c];
  if (vv > 0) {
    const double tau = 2 / vv;
    // G v must be complete before any column is changed, because every column contributes to it.
    std::vector<double> Gv(m, 0.0);
    for (int c = 0; c < r; c++) {
      const double* gc = &factor_[static_cast<std::size_t>(c) * cap];
      for (int i = 0; i < m; i++) Gv[i] += gc[i] * v[c];
    }
    // The last column is not updated, as it is dropped just below. Without it G G' loses exactly
    // the term w w' / Omega_tt.
    for (int c = 0; c < r - 1; c++) {
      double* gc = &factor_[static_cast<std::size_t>(c) * cap];
      const double tv = tau * v[c];
      for (int i = 0; i < m; i++) gc[i] -= Gv[i] * tv;
    }
  }
  double* last = &factor_[static_cast<std::size_t>(r - 1) * cap];
  std::fill(last, last + cap, 0.0);
  rank_ = r - 1;
  // Row t is zero after the reflection up to rounding. Exact zeros keep the vacant place out of
  // solve, line and pointDiagonal.
  for (int c = 0; c < rank_; c++) factor_[static_cast<std::size_t>(c) * cap + t] = 0;
  vacant_ = t;
}

// Inverse step of remove. u must belong to the system as it stands on entry, since the blocks are
// updated from it and not recomputed.
void GrowthSystem::border(int t, const double* y, double sigma, const std::vector<double>& u) {
  const int n1 = n_ + 1;
  const int cap = capacity_;
  const bool appended = t == m_;
  // Appending needs free capacity and no vacant place. While a place is vacant, the next point has
  // to take that one.
  assert(appended ? m_ < cap && vacant_ < 0 : t == vacant_);
  const int m = appended ? m_ + 1 : m_;
  std::vector<double> v(m);
  for (int j = 0; j < m_; j++) v[j] = u[n1 + j];
  // Set after the loop, because for a refilled place the loop has just copied the 0 that solve
  // left there.
  v[t] = -1;
  // G gains (u_points, -1) / sqrt(sigma).
  double* gnew = &factor_[static_cast<std::size_t>(rank_) * cap];
  // Each factor of the product G G' carries one root. With sigma = 4 the new column has -1/2 at t,
  // and as row t was zero before, Omega_tt becomes 1/4 = 1 / sigma.
  const double root = std::sqrt(sigma);
  for (int j = 0; j < m; j++) gnew[j] = v[j] / root;
  rank_++;
  for (int a = 0; a < n1; a++) {
    const double ua = u[a] / sigma;
    double* xa = &xi_[static_cast<std::size_t>(a) * cap];
    // Xi held 0 at place t, so its entry there becomes -u_a / sigma.
    for (int j = 0; j < m; j++) xa[j] += ua * v[j];
    double* ya = &upsilon_[static_cast<std::size_t>(a) * n1];
    for (int c = 0; c < n1; c++) ya[c] += ua * u[c];
  }
  // The count and the vacancy are settled before setPoint, whose loop must reach t to write the
  // diagonal entry of A.
  m_ = m;
  vacant_ = -1;
  setPoint(t, y);
}

// No place may be vacant, as computeLinearBlocks requires. On a false return the points, A and G
// have already changed, so the caller cannot go on with the old system.
bool GrowthSystem::changeCoordinates(const std::vector<double>& ys, double alpha) {
  std::copy(ys.begin(), ys.begin() + static_cast<std::size_t>(m_) * n_, ys_.begin());
  for (int i = 0; i < m_; i++) setPoint(i, point(i));
  // G takes alpha squared, because Omega = G G' takes its fourth power. With alpha = 2 the
  // coordinates halve, the entries of A fall by 16, G grows by 4 and Omega by 16. A shift of the
  // origin needs no factor here.
  const double a2 = alpha * alpha;
  for (int c = 0; c < rank_; c++) {
    double* gc = &factor_[static_cast<std::size_t>(c) * capacity_];
    for (int j = 0; j < m_; j++) gc[j] *= a2;
  }
  return computeLinearBlocks();
}

}  // namespace TALMIR
