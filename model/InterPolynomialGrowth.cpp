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
#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "model/InterPolynomial.h"
#include "numeric/utilities.h"

namespace TALMIR {

struct InterPolynomial::Growth {
  // The points of the system are (points[j] - origin) / scale: the origin (model coordinates)
  // follows x_k, since the system of points far from its origin loses the digits of their
  // differences (its entries are fourth powers of the coordinates).
  double scale = 1;
  Vector origin;
  // W^-1, K by K with K = n + 1 + pointCount, line after line.
  std::vector<double> inverse;
  // f and the constraint values (constraintCount per point) at each point of the set.
  std::vector<double> values;
  std::vector<double> constraints;
  int constraintCount = 0;
  // Points added by bordering since the system was last built anew.
  int borderings = 0;
  // The size of the set when it was last built anew.
  int builtAt = 0;
  // Whether q and the constraint models have been built once.
  bool modelsBuilt = false;
  // A set that stops short of the full design (growthCapacity < fullCount) keeps q and the
  // constraint models through the constructions and exchanges, corrected by their residuals
  // (the least change, see rebuildGrowth); a set that grows to the full design takes the
  // models of least Frobenius norm of their Hessians at each construction, as it always did.
  bool leastChange = false;
};

namespace {

// A pivot of the bordering at or below this share of the new diagonal (or of 1, in the units
// of the scaled points) adds a point the set cannot tell apart from its own.
constexpr double kSmallestGrowthPivot = 1e-12;
// Points of a growing set farther than this many times rho (or the step) from x_k leave for
// the new point.
constexpr double kGrowthReach = 10;
// A residual of q at a point of the set above this share of the value there means the basis
// is no longer cardinal.
constexpr double kLargestResidual = 1e-8;
// A small pivot is checked on a system built anew only after this many borderings at least
// (and m / 8).
constexpr int kBorderingsBeforeDoubt = 4;
// The origin of the system moves to x_k when x_k is this many scales away from it.
constexpr double kOriginShift = 0.5;
// The system is built anew when the set has grown by this factor since its last construction.
constexpr double kRebuildGrowth = 1.25;
// Gauss-Jordan elimination of W stops at a pivot below this (W is of the order of 1).
constexpr double kSmallestEliminationPivot = 1e-18;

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
    // The columns of W before c are those of the identity already: only the rest changes.
    for (int j = c; j < K; j++) W[c * K + j] /= pivot;
    for (int j = 0; j < K; j++) inv[c * K + j] /= pivot;
    for (int r = 0; r < K; r++) {
      const double w = W[r * K + c];
      if (r == c || w == 0) continue;
      double* wr = &W[static_cast<std::size_t>(r) * K];
      const double* wc = &W[static_cast<std::size_t>(c) * K];
      for (int j = c; j < K; j++) wr[j] -= w * wc[j];
      double* ir = &inv[static_cast<std::size_t>(r) * K];
      const double* ic = &inv[static_cast<std::size_t>(c) * K];
      for (int j = 0; j < K; j++) ir[j] -= w * ic[j];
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
    const Vector y = points[j] - growth_->origin;
    int k = n + 1;
    for (int a = 0; a < n; a++) {
      const double wa = w * y[a];
      c[k++] += 0.5 * wa * y[a];
      for (int b = a + 1; b < n; b++) c[k++] += wa * y[b];
    }
  }
  // Built around the origin: p(z - origin) in model coordinates.
  if (!growth_->origin.isZero()) {
    Vector back = growth_->origin.clone();
    back.scale(-1);
    p.translate(back);
  }
  return p;
}

double InterPolynomial::growthPivot(const Vector& point, std::vector<double>* u) const {
  const Vector x = point - growth_->origin;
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
    for (int a = 0; a < n; a++) yx += (points[j][a] - growth_->origin[a]) * x[a];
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

// growthPivot for each of the points xs, each by the same operations in the same order (the
// same values bit for bit), but with one pass over W^-1 for all of them instead of one each:
// the candidates' b side by side (K by C), each line of the inverse read once.
std::vector<double> InterPolynomial::growthPivots(const std::vector<Vector>& xs) const {
  const int n = static_cast<int>(dimension());
  const int m = pointCount;
  const int K = n + 1 + m;
  const int C = static_cast<int>(xs.size());
  const double s = growth_->scale;
  std::vector<double> B(static_cast<std::size_t>(K) * C);
  std::vector<double> diagonal(C);
  for (int k = 0; k < C; k++) {
    const Vector x = xs[k] - growth_->origin;
    B[k] = 1;
    double xx = 0;
    for (int a = 0; a < n; a++) {
      B[static_cast<std::size_t>(1 + a) * C + k] = x[a] / s;
      xx += square(B[static_cast<std::size_t>(1 + a) * C + k]);
    }
    for (int j = 0; j < m; j++) {
      double yx = 0;
      for (int a = 0; a < n; a++) yx += (points[j][a] - growth_->origin[a]) * x[a];
      B[static_cast<std::size_t>(n + 1 + j) * C + k] = 0.5 * square(yx / square(s));
    }
    diagonal[k] = 0.5 * square(xx);
  }
  std::vector<double> bu(C, 0.0), sum(C);
  const std::vector<double>& inv = growth_->inverse;
  for (int r = 0; r < K; r++) {
    const double* line = &inv[static_cast<std::size_t>(r) * K];
    std::fill(sum.begin(), sum.end(), 0.0);
    for (int c = 0; c < K; c++) {
      const double w = line[c];
      const double* bc = &B[static_cast<std::size_t>(c) * C];
      for (int k = 0; k < C; k++) sum[k] += w * bc[k];
    }
    const double* br = &B[static_cast<std::size_t>(r) * C];
    for (int k = 0; k < C; k++) bu[k] += br[k] * sum[k];
  }
  std::vector<double> pivots(C);
  for (int k = 0; k < C; k++) pivots[k] = (diagonal[k] - bu[k]) / maxOf(diagonal[k], 1.0);
  return pivots;
}

double InterPolynomial::growthDiagonal(const Vector& x) const {
  double xx = 0;
  for (int a = 0; a < x.size(); a++) xx += square((x[a] - growth_->origin[a]) / growth_->scale);
  return 0.5 * square(xx);
}

bool InterPolynomial::beginGrowth(const double* values, const double* constraints, int count) {
  growth_ = std::make_shared<Growth>();
  growth_->leastChange = growthCapacity < fullCount;
  growth_->values.assign(values, values + pointCount);
  growth_->constraintCount = count;
  growth_->constraints.assign(constraints,
                              constraints + static_cast<std::size_t>(pointCount) * count);
  const bool built = rebuildGrowth();
  // The first construction is not a rebuild.
  growthRebuilds = 0;
  return built;
}

void InterPolynomial::moveGrowthOrigin(const Vector& t) {
  if (growth_->origin.size() == t.size()) growth_->origin -= t;
}

bool InterPolynomial::rebuildGrowth() {
  Growth& g = *growth_;
  growthRebuilds++;
  const int n = static_cast<int>(dimension());
  const int m = pointCount;
  const int K = n + 1 + m;
  if (g.origin.size() != n) {
    g.origin = Vector(n);
    g.origin.fill(0);
  }
  std::vector<Vector> y(m);
  double r = 0;
  for (int j = 0; j < m; j++) {
    y[j] = points[j] - g.origin;
    r = maxOf(r, y[j].norm2());
  }
  g.scale = r > 0 ? r : 1;
  const double s2 = square(g.scale);
  std::vector<double> W(static_cast<std::size_t>(K) * K, 0.0);
  for (int i = 0; i < m; i++) {
    const int ri = n + 1 + i;
    W[ri] = W[ri * K] = 1;
    for (int a = 0; a < n; a++) W[(1 + a) * K + ri] = W[ri * K + 1 + a] = y[i][a] / g.scale;
    for (int j = 0; j <= i; j++) {
      double yy = 0;
      for (int a = 0; a < n; a++) yy += y[i][a] * y[j][a];
      W[ri * K + n + 1 + j] = W[(n + 1 + j) * K + ri] = 0.5 * square(yy / s2);
    }
  }
  if (!invert(W, K)) return false;
  g.inverse.swap(W);
  g.borderings = 0;
  g.builtAt = m;
  for (int j = 0; j < m; j++)
    lagrange[j] = growthPolynomial(&g.inverse[static_cast<std::size_t>(n + 1 + j) * K]);
  // The rows of an ill-conditioned inverse give functions that are cardinal only to a few
  // digits; one Newton step towards the inverse of C_ik = L_i(p_k) restores them:
  // L_i := L_i - sum_k (C_ik - delta_ik) L_k.
  std::vector<double> C(static_cast<std::size_t>(m) * m);
  std::vector<double> column(m);
  for (int k = 0; k < m; k++) {
    Polynomial::evaluateAll(lagrange.data(), m, points[k], column.data());
    for (int i = 0; i < m; i++) C[i * m + k] = column[i] - (i == k ? 1.0 : 0.0);
  }
  std::vector<Polynomial> refined(m);
  for (int i = 0; i < m; i++) {
    refined[i] = lagrange[i].clone();
    for (int k = 0; k < m; k++)
      if (C[i * m + k] != 0) subtractMultiple(refined[i], C[i * m + k], lagrange[k]);
  }
  for (int i = 0; i < m; i++) lagrange[i] = refined[i];
  if (g.modelsBuilt && g.leastChange) {
    // The least change: q := q + sum_j (f_j - q(p_j)) L_j, the quadratic that interpolates
    // on the set with the least ||H - H_q||_F, and likewise each constraint model. The
    // curvature the models have learnt from points that left the set stays (a model of
    // least ||H||_F on a set of a few n points would forget it at every construction).
    refineGrowthModels();
    return true;
  }
  // q = sum_j f_j L_j, accumulated from the last term down.
  copyFrom(g.values[m - 1] * lagrange[m - 1]);
  for (int j = m - 2; j >= 0; j--) *this += g.values[j] * lagrange[j];
  buildConstraintModels(g.constraints.data(), g.constraintCount);
  refineGrowthModels();
  g.modelsBuilt = true;
  return true;
}

double InterPolynomial::refineGrowthModels() {
  const Growth& g = *growth_;
  const int m = pointCount;
  double worst = 0;
  // q := q - sum_j (q(p_j) - f_j) L_j, and likewise each constraint model: the residuals of
  // the interpolation, which the rounding of the updates leaves, go back to their level.
  std::vector<double> residual(m);
  evaluateAtPoints(points.data(), m, residual.data());
  for (int j = 0; j < m; j++) {
    residual[j] -= g.values[j];
    worst = maxOf(worst, absValue(residual[j]) / maxOf(1.0, absValue(g.values[j])));
  }
  for (int j = 0; j < m; j++)
    if (residual[j] != 0 && std::isfinite(residual[j]))
      subtractMultiple(*this, residual[j], lagrange[j]);
  for (int l = 0; l < constraintCount; l++) {
    Polynomial& model = constraintModels[l];
    model.evaluateAtPoints(points.data(), m, residual.data());
    for (int j = 0; j < m; j++) residual[j] -= g.constraints[j * g.constraintCount + l];
    for (int j = 0; j < m; j++)
      if (residual[j] != 0 && std::isfinite(residual[j]))
        subtractMultiple(model, residual[j], lagrange[j]);
  }
  return std::isfinite(worst) ? worst : INF;
}

// Removes point t from the system, in place: with u the line t of W^-1 and s = u_t, the
// inverse of the system without t is W^-1 - u u'/s (line and column t then vanish), and its
// functions are L_j - (u_j / s) L_t. With the least change, q and the constraint models stay
// as they are: they interpolate the other points still, and the bordering that follows
// changes them by the least change that interpolates the new point. Otherwise they lose their
// share of L_t (their multipliers lambda_t = sum_j u_j f_j). Point t keeps its place, to be
// taken by the point bordered next.
//
// In two parts, so that the pivot of a point in t's place is known before the functions
// change (K^2 for the inverse, against m N for the functions): removeFromInverse leaves in u
// the line t of the inverse before the removal, which removeFromBasis then takes.
void InterPolynomial::removeFromInverse(int t, std::vector<double>* u) {
  Growth& g = *growth_;
  const int n = static_cast<int>(dimension());
  const int K = n + 1 + pointCount;
  const int it = n + 1 + t;
  u->assign(g.inverse.begin() + static_cast<std::size_t>(it) * K,
            g.inverse.begin() + static_cast<std::size_t>(it + 1) * K);
  const double st = (*u)[it];
  for (int r = 0; r < K; r++) {
    const double ur = (*u)[r] / st;
    for (int c = 0; c < K; c++) g.inverse[r * K + c] -= ur * (*u)[c];
  }
  for (int c = 0; c < K; c++) g.inverse[it * K + c] = g.inverse[c * K + it] = 0;
}

void InterPolynomial::removeFromBasis(int t, const std::vector<double>& u) {
  Growth& g = *growth_;
  const int n = static_cast<int>(dimension());
  const int m = pointCount;
  const int it = n + 1 + t;
  const double st = u[it];
  const Polynomial lt = lagrange[t];
  for (int j = 0; j < m; j++)
    if (j != t) subtractMultiple(lagrange[j], u[n + 1 + j] / st, lt);
  if (!g.leastChange) {
    double lambdaQ = 0;
    std::vector<double> lambdaC(g.constraintCount, 0.0);
    for (int j = 0; j < m; j++) {
      lambdaQ += u[n + 1 + j] * g.values[j];
      for (int l = 0; l < g.constraintCount; l++)
        lambdaC[l] += u[n + 1 + j] * g.constraints[j * g.constraintCount + l];
    }
    subtractMultiple(*this, lambdaQ / st, lt);
    for (int l = 0; l < constraintCount; l++)
      subtractMultiple(constraintModels[l], lambdaC[l] / st, lt);
  }
  lagrange[t] = Polynomial(static_cast<unsigned>(n), 2u);
}

bool InterPolynomial::exchangeGrowthPoint(int t, const Vector& x, double f,
                                          const double* constraintValues) {
  Growth& g = *growth_;
  // The inverse as it is, to come back to when x cannot take t's place (the functions are
  // not touched until it can).
  const std::vector<double> inverseBefore = g.inverse;
  std::vector<double> line, u;
  removeFromInverse(t, &line);
  const double sigma = growthPivot(x, &u);
  if (!(sigma > kSmallestGrowthPivot)) {
    g.inverse = inverseBefore;
    return false;
  }
  removeFromBasis(t, line);
  borderGrowth(t, x, f, constraintValues, sigma * maxOf(growthDiagonal(x), 1.0), u);
  return true;
}

void InterPolynomial::borderGrowth(int t, const Vector& x, double f, const double* constraintValues,
                                   double sigma, const std::vector<double>& u) {
  Growth& g = *growth_;
  const int n = static_cast<int>(dimension());
  const int nc = g.constraintCount;
  const bool appended = t == pointCount;
  const int m = appended ? pointCount + 1 : pointCount;  // the size afterwards
  const int K0 = n + 1 + pointCount;
  const int K = n + 1 + m;
  const int it = n + 1 + t;
  // u (K0 entries) in the layout of the new system: index it is the new point's.
  std::vector<double> v(K, 0.0);
  for (int r = 0; r < K0; r++) v[r] = u[r];
  v[it] = 0;
  std::vector<double> bordered(static_cast<std::size_t>(K) * K, 0.0);
  for (int r = 0; r < K0; r++)
    for (int c = 0; c < K0; c++) bordered[r * K + c] = g.inverse[r * K0 + c];
  for (int r = 0; r < K; r++) {
    const double vr = v[r] / sigma;
    for (int c = 0; c < K; c++) bordered[r * K + c] += vr * v[c];
    bordered[r * K + it] = bordered[it * K + r] = -vr;
  }
  bordered[it * K + it] = 1 / sigma;
  g.inverse.swap(bordered);
  g.borderings++;

  // The functions of the other points at x, before the basis changes.
  std::vector<double> lx(m, 0.0);
  Polynomial::evaluateAll(lagrange.data(), pointCount, x, lx.data());
  lx[t] = 0;
  points[t] = x.clone();
  pointCount = m;
  if (appended) {
    g.values.push_back(f);
    for (int l = 0; l < nc; l++) g.constraints.push_back(constraintValues[l]);
  } else {
    g.values[t] = f;
    for (int l = 0; l < nc; l++) g.constraints[t * nc + l] = constraintValues[l];
  }
  // L_x from its line, made exactly 1 at x; the others lose their value at x.
  Polynomial lnew = growthPolynomial(&g.inverse[static_cast<std::size_t>(it) * K]);
  // The line of an ill-conditioned system leaves L_x small values at the other points: they
  // are taken out with the basis of those points (cardinal there), L_x := L_x - sum_j
  // L_x(p_j) L_j, so that q keeps interpolating f at every point of the set.
  for (int j = 0; j < m; j++) {
    if (j == t) continue;
    const double atJ = lnew(points[j]);
    if (atJ != 0 && std::isfinite(atJ)) subtractMultiple(lnew, atJ, lagrange[j]);
  }
  const double atX = lnew(x);
  if (atX != 0 && std::isfinite(atX)) lnew /= atX;
  for (int j = 0; j < m; j++)
    if (j != t) subtractMultiple(lagrange[j], lx[j], lnew);
  lagrange[t] = lnew;
  // q and the constraint models take their values at x: q := q + (f - q(x)) L_x.
  subtractMultiple(*this, -(f - (*this)(x)), lnew);
  for (int l = 0; l < constraintCount; l++) {
    Polynomial& model = constraintModels[l];
    subtractMultiple(model, -(constraintValues[l] - model(x)), lnew);
  }
  // Residuals well above rounding say the basis lost its cardinality: built anew.
  if (!(refineGrowthModels() <= kLargestResidual)) rebuildGrowth();
}

int InterPolynomial::addPoint(const Vector& x, double f, const double* constraintValues, int kept,
                              double rho, int leaving) {
  assert(isGrowing());
  // A point of the set (a zero step, answered by the record) changes nothing.
  for (int j = 0; j < pointCount; j++)
    if (points[j].distance2(x) == 0) return j;
  // The state as it is, to come back to when rounding spoils the exchange.
  const GrowthSnapshot before = takeGrowthSnapshot();
  const int t = tryAddPoint(x, f, constraintValues, kept, rho, leaving);
  if (t >= 0 && growthIsFinite()) {
    if (pointCount == fullCount) growth_.reset();
    return t;
  }
  restoreGrowthSnapshot(before);
  return -1;
}

InterPolynomial::GrowthSnapshot InterPolynomial::takeGrowthSnapshot() const {
  GrowthSnapshot s;
  s.count = pointCount;
  s.growth = std::make_shared<Growth>(*growth_);
  s.model = clone();
  for (int j = 0; j < pointCount; j++) {
    s.points.push_back(points[j]);
    s.lagrange.push_back(lagrange[j].clone());
  }
  for (int l = 0; l < constraintCount; l++)
    s.constraintModels.push_back(constraintModels[l].clone());
  return s;
}

void InterPolynomial::restoreGrowthSnapshot(const GrowthSnapshot& s) {
  for (int j = s.count; j < pointCount; j++) {
    points[j] = Vector();
    lagrange[j] = Polynomial();
  }
  pointCount = s.count;
  *growth_ = *s.growth;
  copyFrom(s.model);
  for (int j = 0; j < s.count; j++) {
    points[j] = s.points[j];
    lagrange[j] = s.lagrange[j].clone();
  }
  for (int l = 0; l < constraintCount; l++) constraintModels[l] = s.constraintModels[l].clone();
}

bool InterPolynomial::growthIsFinite() const {
  auto finite = [](const Polynomial& p) {
    const double* c = p.coefficients();
    for (unsigned i = 0; i < p.count(); i++)
      if (!std::isfinite(c[i])) return false;
    return true;
  };
  if (!finite(*this)) return false;
  for (int j = 0; j < pointCount; j++)
    if (!finite(lagrange[j])) return false;
  for (int l = 0; l < constraintCount; l++)
    if (!finite(constraintModels[l])) return false;
  return true;
}

int InterPolynomial::pruneGrowingSet(int k, double reach) {
  assert(isGrowing());
  const int n = static_cast<int>(dimension());
  const int m = pointCount;
  const int nc = growth_->constraintCount;
  const GrowthSnapshot before = takeGrowthSnapshot();
  std::vector<Vector> pointsBefore(points.data(), points.data() + m);
  const std::vector<double> valuesBefore = growth_->values;
  const std::vector<double> constraintsBefore = growth_->constraints;
  // The points within reach of p_k, and the nearest ones up to n+1 in all.
  std::vector<int> order(m);
  for (int j = 0; j < m; j++) order[j] = j;
  const Vector pk = points[k];
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return pk.distance2(points[a]) < pk.distance2(points[b]); });
  int keep = 0;
  while (keep < m && (keep < n + 1 || pk.distance2(points[order[keep]]) <= reach)) keep++;
  if (keep == m) return k;
  std::sort(order.begin(), order.begin() + keep);
  int newK = k;
  std::vector<double> values, constraints;
  for (int i = 0; i < keep; i++) {
    const int j = order[i];
    if (j == k) newK = i;
    points[i] = pointsBefore[j];
    values.push_back(valuesBefore[j]);
    for (int l = 0; l < nc; l++) constraints.push_back(constraintsBefore[j * nc + l]);
  }
  for (int j = keep; j < m; j++) {
    points[j] = Vector();
    lagrange[j] = Polynomial();
  }
  pointCount = keep;
  growth_->values = values;
  growth_->constraints = constraints;
  growth_->origin = pk.clone();
  if (rebuildGrowth() && growthIsFinite()) return newK;
  restoreGrowthSnapshot(before);
  return k;
}

int InterPolynomial::tryAddPoint(const Vector& x, double f, const double* constraintValues,
                                 int kept, double rho, int leaving) {
  Growth& g = *growth_;
  const int m = pointCount;
  // The bordered inverse gathers rounding: built anew once the set has grown by a quarter
  // since it was last built (O(K^3) at sizes in geometric progression, O(N^3) in all, as one
  // construction of the full basis), and before a pivot that says x adds nothing is believed.
  // The origin moves to x_k (or x) once that is more than kOriginShift scales away.
  const Vector& centre = kept >= 0 ? points[kept] : x;
  if (centre.distance2(g.origin) > kOriginShift * g.scale) {
    g.origin = centre.clone();
    rebuildGrowth();
  } else if (g.borderings > 0 &&
             (m >= kRebuildGrowth * g.builtAt || g.borderings >= kRebuildGrowth * g.builtAt)) {
    // (At its capacity the set no longer grows: the exchanges count.)
    rebuildGrowth();
  }
  const bool atCapacity = m >= growthCapacity;
  // A point far from the centre (beyond kGrowthReach times rho or the step) leaves for x: far
  // points tell nothing of the function near x_k and would make the system ill-conditioned.
  int slot = m;
  double farthest = kGrowthReach * maxOf(rho, centre.distance2(x));
  for (int j = 0; j < m; j++) {
    const double dj = centre.distance2(points[j]);
    if (j != kept && dj > farthest) {
      slot = j;
      farthest = dj;
    }
  }
  std::vector<double> u;
  const int K = static_cast<int>(dimension()) + 1 + m;
  if (slot < m) {
    // Only a point whose removal the system can bear (its diagonal entry of the inverse,
    // 1 / pivot of its own bordering, positive) leaves.
    const int is = static_cast<int>(dimension()) + 1 + slot;
    if (!(g.inverse[static_cast<std::size_t>(is) * K + is] > 0)) slot = m;
  }
  // (When x cannot take the place of the far point, the set stays as it was, and x is added,
  // or exchanged, as below.)
  if (slot < m && exchangeGrowthPoint(slot, x, f, constraintValues)) return slot;
  double sigma = 0;
  if (!atCapacity) {
    sigma = growthPivot(x, &u);
    // (Only after enough borderings for rounding to matter: a small pivot is most often a
    // true one, of a step along the line of the steps before it.)
    if (!(sigma > kSmallestGrowthPivot) && g.borderings >= maxOf(kBorderingsBeforeDoubt, m / 8) &&
        rebuildGrowth())
      sigma = growthPivot(x, &u);
    if (sigma > kSmallestGrowthPivot) {
      borderGrowth(m, x, f, constraintValues, sigma * maxOf(growthDiagonal(x), 1.0), u);
      return m;
    }
  }

  // x adds nothing the set can tell apart, or the set is at its capacity: it takes the place
  // of a point instead (leaving first, when given), the one of largest
  // max((dist/rho)^3, 1) |L_j(x)| whose place x can take. The points are tried in the
  // order of that score: along a line of steps the set holds three points of the line, and
  // the point of largest score may lie off it (HS44 stepped along x4 to f = -15 while x_k
  // stayed at -5.97, no point of the line giving way).
  std::vector<double> lx(m);
  Polynomial::evaluateAll(lagrange.data(), m, x, lx.data());
  std::vector<std::pair<double, int>> byScore;
  for (int j = 0; j < m; j++) {
    if (j == kept) continue;
    const double score = maxOf(cube(centre.distance2(points[j]) / rho), 1.0) * absValue(lx[j]);
    if (score > 0) byScore.emplace_back(j == leaving ? -INF : -score, j);
  }
  std::stable_sort(byScore.begin(), byScore.end());
  for (const auto& entry : byScore) {
    const int t = entry.second;
    const int it = static_cast<int>(dimension()) + 1 + t;
    if (!(g.inverse[static_cast<std::size_t>(it) * K + it] > 0)) continue;
    if (exchangeGrowthPoint(t, x, f, constraintValues)) return t;
  }
  // Even so the set would not be poised: x stays out (addPoint restores the set).
  return -1;
}

namespace {

// Every geometry point of the first phase is placed here, in the feasible region of the
// problem (the box and the honoured linear constraints, in model coordinates; without them
// the candidate as it is): the nearest point of the region.
Vector placeGrowingGeometryPoint(const Polytope& region, const Vector& candidate) {
  Vector x = candidate.clone();
  if (region.isRestricted()) region.projectInto(x);
  return x;
}

}  // namespace

namespace {

// The candidate geometry points around pk at distance rho, each handed to consider in turn:
// pk +- rho e_a, and pk + rho (e_a +- e_b) / sqrt 2 for the pairs (a, a + o), o turning with
// the size of the set (pointCount) so that the pairs change from one point to the next.
template <class Consider>
void forEachGrowingCandidate(const Vector& pk, double rho, int pointCount, Consider&& consider) {
  const int n = pk.size();
  const int offset = n > 1 ? 1 + pointCount % (n - 1) : 0;
  const double diagonal = rho / std::sqrt(2.0);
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
}

}  // namespace

Vector InterPolynomial::growingReplacementPoint(int k, double rho, double reach,
                                                int* leaving) const {
  assert(isGrowing());
  *leaving = -1;
  const Vector& pk = points[k];
  double farthest = reach;
  for (int j = 0; j < pointCount; j++) {
    const double dj = pk.distance2(points[j]);
    if (j != k && dj > farthest) {
      farthest = dj;
      *leaving = j;
    }
  }
  if (*leaving < 0) return Vector::none;
  const Polytope regionHere = region.isRestricted() ? region.relativeTo(basePoint) : Polytope();
  const Polynomial& lj = lagrange[*leaving];
  // The candidates of growingGeometryPoint, judged by |L_leaving|: the point that best
  // takes the place of the leaving one keeps the set poised.
  Vector best = Vector::none;
  double bestValue = 0;
  auto consider = [&](const Vector& candidate) {
    const Vector x = placeGrowingGeometryPoint(regionHere, candidate);
    if (!x.isFinite()) return;
    const double value = absValue(lj(x));
    if (value > bestValue) {
      bestValue = value;
      best = x;
    }
  };
  forEachGrowingCandidate(pk, rho, pointCount, consider);
  if (best == Vector::none) *leaving = -1;
  return best;
}

Vector InterPolynomial::growingGeometryPoint(int k, double rho) const {
  assert(isGrowing());
  const Vector& pk = points[k];
  const Polytope regionHere = region.isRestricted() ? region.relativeTo(basePoint) : Polytope();
  // Candidates: forEachGrowingCandidate.
  std::vector<Vector> placed;
  auto consider = [&](const Vector& candidate) {
    const Vector x = placeGrowingGeometryPoint(regionHere, candidate);
    if (x.isFinite()) placed.push_back(x);
  };
  forEachGrowingCandidate(pk, rho, pointCount, consider);
  // The first of the largest pivots, above kSmallestGrowthPivot.
  const std::vector<double> pivots = growthPivots(placed);
  Vector best = Vector::none;
  double bestPivot = kSmallestGrowthPivot;
  for (std::size_t i = 0; i < placed.size(); i++) {
    if (pivots[i] > bestPivot) {
      bestPivot = pivots[i];
      best = placed[i];
    }
  }
  return best;
}

std::vector<Vector> InterPolynomial::growingGeometryPoints(int k, double rho, int count) const {
  assert(isGrowing());
  const Vector& pk = points[k];
  const Polytope regionHere = region.isRestricted() ? region.relativeTo(basePoint) : Polytope();
  std::vector<Vector> placed;
  auto consider = [&](const Vector& candidate) {
    const Vector x = placeGrowingGeometryPoint(regionHere, candidate);
    if (!x.isFinite()) return;
    for (const Vector& y : placed)
      if (y.distance2(x) == 0) return;
    placed.push_back(x);
  };
  forEachGrowingCandidate(pk, rho, pointCount, consider);
  const std::vector<double> pivots = growthPivots(placed);
  std::vector<int> order;
  for (std::size_t i = 0; i < placed.size(); i++)
    if (pivots[i] > kSmallestGrowthPivot) order.push_back(static_cast<int>(i));
  // The largest pivots first, the first of equal ones first (as growingGeometryPoint).
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return pivots[a] > pivots[b]; });
  std::vector<Vector> chosen;
  for (std::size_t i = 0; i < order.size() && static_cast<int>(chosen.size()) < count; i++)
    chosen.push_back(placed[order[i]]);
  return chosen;
}

}  // namespace TALMIR
