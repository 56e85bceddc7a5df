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
// x replaces a point instead. With m = N the system has one solution, the full quadratic
// interpolant, and the phase ends.
//
// W^-1 is kept in the factored form of GrowthSystem (the block of the points as G G'), updated
// point by point in O(m^2): a point joins, a point leaves, the origin and the units move (the
// origin in O(m^2 n), the functions unchanged). The factors are built anew (O(m^3), with the
// functions O(m^2 N)) only where a measured loss of accuracy asks for it: a backward error of
// a refined solve W u = b above kLargestSolveResidual and well above what the factors reached
// when built; and at a pruning, which changes the set as a whole. A residual of q at the points
// above kLargestResidual and well above what the last renewal reached renews the functions
// from the factors (O(m^2 N)). growthRebuilds counts both.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "model/GrowthSystem.h"
#include "model/InterPolynomial.h"
#include "numeric/utilities.h"

namespace TALMIR {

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
// ... or above this many times the residual that functions read anew from the factors left
// (where the set is so ill-conditioned that those stay above kLargestResidual, a renewal at
// every point would change nothing).
constexpr double kRenewalMargin = 100;
// The functions are read anew at most once in this many borderings (and pointCount / 8).
constexpr int kBorderingsBetweenRenewals = 4;
// A backward error of the refined solve W u = b above this means the factors of W have lost
// their accuracy (a solve from accurate factors leaves some m eps): built anew.
constexpr double kLargestSolveResidual = 1e-8;
// ... and above this many times the backward error of the probes when the factors were built
// (those of points of the set: other points, far from them, solve less accurately).
constexpr double kSolveMargin = 1e4;
// The origin of the system moves to x_k when x_k is this many scales away from it.
constexpr double kOriginShift = 0.5;

double cube(double x) { return x * x * x; }

}  // namespace

struct InterPolynomial::Growth {
  // The points of the system are (points[j] - origin) / scale: the origin (model coordinates)
  // follows x_k, since the system of points far from its origin loses the digits of their
  // differences (its entries are fourth powers of the coordinates).
  double scale = 1;
  Vector origin;
  // W and W^-1 in factored form (K = n + 1 + pointCount).
  GrowthSystem system;
  // The backward error of the last refined solve (growthPivot, GrowthSystem::residual).
  double lastSolveResidual = 0;
  // Updates of the factors (a point joins or leaves, the origin moves) since they were built:
  // a residual of factors just built is that of the conditioning of W, which a construction
  // anew does not lower.
  int updatesSinceBuild = 0;
  // The backward error of refined solves on the factors just built (the columns of W of two
  // points of the set): what accurate factors reach on this set.
  double builtBackwardError = 0;
  // The solve for the last point tried in the place of others (exchangeGrowthPoint), while the
  // factors stay as they were: x, b = (1, y, (y_j'y)^2 / 2) of x, |y|^4 / 2 and u = W^-1 b, as
  // the factors were after `updates` updates and `builds` constructions.
  struct ExchangeProbe {
    Vector x;
    std::vector<double> b, u;
    double diagonal = 0;
    double residual = 0;
    int updates = -1;
    int builds = -1;
  };
  ExchangeProbe probe;
  // Whether the last refined solve is as accurate as the factors when built allow.
  bool solveIsAccurate() const {
    return lastSolveResidual <= maxOf(kLargestSolveResidual, kSolveMargin * builtBackwardError);
  }
  // f and the constraint values (constraintCount per point) at each point of the set.
  std::vector<double> values;
  std::vector<double> constraints;
  int constraintCount = 0;
  // Whether q and the constraint models have been built once.
  bool modelsBuilt = false;
  // The residual of q at the points (before its correction) that the functions read anew from
  // the factors left: what a renewal of the functions can reach on this set.
  double renewedResidual = 0;
  // Borderings since the functions were last read from the factors.
  int borderingsSinceRenewal = 0;
  // A set that stops short of the full design (growthCapacity < fullCount) keeps q and the
  // constraint models through the constructions and exchanges, corrected by their residuals
  // (the least change, see rebuildGrowth); a set that grows to the full design takes the
  // models of least Frobenius norm of their Hessians at each construction, as it always did.
  bool leastChange = false;
};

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

// y = (x - origin) / scale, the coordinates of x in the units of the system.
std::vector<double> InterPolynomial::growthCoordinates(const Vector& x) const {
  const int n = static_cast<int>(dimension());
  std::vector<double> y(n);
  for (int a = 0; a < n; a++) y[a] = (x[a] - growth_->origin[a]) / growth_->scale;
  return y;
}

double InterPolynomial::growthPivot(const Vector& point, std::vector<double>* u) const {
  const GrowthSystem& system = growth_->system;
  const std::vector<double> y = growthCoordinates(point);
  std::vector<double> b(system.size());
  const double diagonal = system.borderingLine(y.data(), b.data());
  u->assign(system.size(), 0.0);
  growth_->lastSolveResidual = system.solveRefined(b.data(), u->data());
  double bu = 0;
  for (int r = 0; r < system.size(); r++) bu += b[r] * (*u)[r];
  const double sigma = diagonal - bu;
  // Relative to the new diagonal, or to 1 for a point near the origin.
  return sigma / maxOf(diagonal, 1.0);
}

// growthPivot for each of the points xs, without the refinement of the solve (the pivots
// only rank the candidates; the one chosen is bordered with its own refined pivot).
std::vector<double> InterPolynomial::growthPivots(const std::vector<Vector>& xs) const {
  const GrowthSystem& system = growth_->system;
  const int K = system.size();
  std::vector<double> b(K), u(K), pivots(xs.size());
  for (std::size_t k = 0; k < xs.size(); k++) {
    const std::vector<double> y = growthCoordinates(xs[k]);
    const double diagonal = system.borderingLine(y.data(), b.data());
    system.solve(b.data(), u.data());
    double bu = 0;
    for (int r = 0; r < K; r++) bu += b[r] * u[r];
    pivots[k] = (diagonal - bu) / maxOf(diagonal, 1.0);
  }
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

void InterPolynomial::shiftGrowthOrigin(const Vector& centre) {
  Growth& g = *growth_;
  const int n = static_cast<int>(dimension());
  const int m = pointCount;
  double r = 0;
  for (int j = 0; j < m; j++) r = maxOf(r, points[j].distance2(centre));
  const double scale = r > 0 ? r : 1;
  std::vector<double> ys(static_cast<std::size_t>(m) * n);
  for (int j = 0; j < m; j++)
    for (int a = 0; a < n; a++) ys[j * n + a] = (points[j][a] - centre[a]) / scale;
  const Vector originBefore = g.origin;
  const double scaleBefore = g.scale;
  g.origin = centre.clone();
  g.scale = scale;
  g.updatesSinceBuild++;
  if (g.system.changeCoordinates(ys, scale / scaleBefore)) return;
  // (Not reached for a poised set.)
  if (!rebuildGrowth()) {
    g.origin = originBefore;
    g.scale = scaleBefore;
  }
}

bool InterPolynomial::rebuildGrowth(bool withFactors) {
  Growth& g = *growth_;
  growthRebuilds++;
  const int n = static_cast<int>(dimension());
  const int m = pointCount;
  const int K = n + 1 + m;
  if (g.origin.size() != n) {
    g.origin = Vector(n);
    g.origin.fill(0);
  }
  if (withFactors) {
    double r = 0;
    for (int j = 0; j < m; j++) r = maxOf(r, points[j].distance2(g.origin));
    const double scale = r > 0 ? r : 1;
    std::vector<double> ys(static_cast<std::size_t>(m) * n);
    for (int j = 0; j < m; j++)
      for (int a = 0; a < n; a++) ys[j * n + a] = (points[j][a] - g.origin[a]) / scale;
    GrowthSystem system;
    if (!system.build(n, maxOf(growthCapacity, m), ys, m)) return false;
    g.system = std::move(system);
    g.scale = scale;
    g.updatesSinceBuild = 0;
    // Probes: the columns of W of point 0 and of the farthest point, solved for.
    int farthest = 0;
    for (int j = 0; j < m; j++)
      if (points[j].distance2(g.origin) > points[farthest].distance2(g.origin)) farthest = j;
    g.builtBackwardError = 0;
    std::vector<double> b(K), u(K);
    for (int j : {0, farthest}) {
      g.system.borderingLine(g.system.point(j), b.data());
      g.builtBackwardError = maxOf(g.builtBackwardError, g.system.solveRefined(b.data(), u.data()));
    }
  }
  std::vector<double> line(K);
  for (int j = 0; j < m; j++) {
    g.system.line(j, line.data());
    lagrange[j] = growthPolynomial(line.data());
  }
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
    g.renewedResidual = refineGrowthModels();
    g.borderingsSinceRenewal = 0;
    return true;
  }
  // q = sum_j f_j L_j, accumulated from the last term down.
  copyFrom(g.values[m - 1] * lagrange[m - 1]);
  for (int j = m - 2; j >= 0; j--) *this += g.values[j] * lagrange[j];
  buildConstraintModels(g.constraints.data(), g.constraintCount);
  g.renewedResidual = refineGrowthModels();
  g.borderingsSinceRenewal = 0;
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
// change (O(m^2) for the factors, against m N for the functions): removeFromInverse leaves in u
// the line t of the inverse before the removal, which removeFromBasis then takes.
void InterPolynomial::removeFromInverse(int t, std::vector<double>* u) {
  growth_->system.remove(t, u);
  growth_->updatesSinceBuild++;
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

// The pivot of x in the place of t, from the factors as they are: with u = W^-1 b (b of x)
// and w = W^-1 e_t, the inverse without t is W^-1 - w w' / Omega_tt, so that
//   sigma_t = |x|^4 / 2 - b'u + (w'b)^2 / Omega_tt,   u_t = u - w (w'b) / Omega_tt,
// (alpha sigma_t = alpha beta + tau^2 with alpha = Omega_tt, beta the pivot of x bordered onto
// the whole set and tau = w'b): each point tried costs one line of W^-1, O(m^2), and the
// solve for x is made once for all of them.
bool InterPolynomial::exchangeGrowthPoint(int t, const Vector& x, double f,
                                          const double* constraintValues) {
  Growth& g = *growth_;
  GrowthSystem& system = g.system;
  const int K = system.size();
  const int it = static_cast<int>(dimension()) + 1 + t;
  Growth::ExchangeProbe& probe = g.probe;
  if (!(probe.x.size() == x.size() && probe.x.distance2(x) == 0 &&
        probe.updates == g.updatesSinceBuild && probe.builds == growthRebuilds)) {
    probe.x = x.clone();
    probe.b.assign(K, 0.0);
    probe.diagonal = system.borderingLine(growthCoordinates(x).data(), probe.b.data());
    probe.u.assign(K, 0.0);
    probe.residual = system.solveRefined(probe.b.data(), probe.u.data());
    g.lastSolveResidual = probe.residual;
    if (!g.solveIsAccurate() && g.updatesSinceBuild > 0 && rebuildGrowth())
      return exchangeGrowthPoint(t, x, f, constraintValues);
    probe.updates = g.updatesSinceBuild;
    probe.builds = growthRebuilds;
  }
  if (!system.canRemove(t)) return false;
  std::vector<double> line(K);
  system.line(t, line.data());
  const double omega = line[it];
  // (b_t drops out: line and column t of the inverse without t vanish.)
  double wb = 0, bu = 0;
  for (int r = 0; r < K; r++) {
    wb += line[r] * probe.b[r];
    bu += probe.b[r] * probe.u[r];
  }
  const double screened = probe.diagonal - bu + wb * wb / omega;
  if (!(screened / maxOf(probe.diagonal, 1.0) > kSmallestGrowthPivot)) return false;
  // Taken: the pivot and u on the system without t, solved and refined there (the screening
  // formula subtracts w (w'b) / Omega_tt, which loses digits where Omega_tt is small, and the
  // bordering would carry them into the factors).
  const GrowthSystem before = system;
  const int updatesBefore = g.updatesSinceBuild;
  std::vector<double> removed, u;
  removeFromInverse(t, &removed);
  const double relative = growthPivot(x, &u);
  if (!(relative > kSmallestGrowthPivot)) {
    g.system = before;
    g.updatesSinceBuild = updatesBefore;
    return false;
  }
  const double sigma = relative * maxOf(growthDiagonal(x), 1.0);
  removeFromBasis(t, removed);
  borderGrowth(t, x, f, constraintValues, sigma, u);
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
  // The line it of the bordered inverse, -(u_lin, u_points) / sigma with 1 / sigma at it (u_it
  // is 0: a vacant place, or the entry appended).
  std::vector<double> line(K, 0.0);
  for (int r = 0; r < K0; r++) line[r] = -u[r] / sigma;
  line[it] = 1 / sigma;
  g.system.border(t, growthCoordinates(x).data(), sigma, u);
  g.updatesSinceBuild++;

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
  Polynomial lnew = growthPolynomial(line.data());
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
  // Residuals well above rounding, and well above what the functions read anew reached, that
  // a second correction with the basis does not bring down either, say the functions lost
  // their cardinality: read anew from the factors (whose own accuracy the backward error of
  // the solves measures). (A large residual alone is most often that of a large f - q(x)
  // times the rounding of L_x on an ill-conditioned set, which the correction removes.)
  const double bar = maxOf(kLargestResidual, kRenewalMargin * g.renewedResidual);
  // At most once in m / 8 borderings (O(m^2 N) each, O(m N) per point amortised): on a set
  // whose conditioning spoils every new function, a renewal at every point changes little.
  g.borderingsSinceRenewal++;
  if (!(refineGrowthModels() <= bar) && !(refineGrowthModels() <= bar) &&
      g.borderingsSinceRenewal >= maxOf(kBorderingsBetweenRenewals, pointCount / 8))
    rebuildGrowth(false);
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
  // (A smaller set whose factors solve inaccurately, nearly not poised, is not taken.)
  if (rebuildGrowth() && growthIsFinite() && growth_->builtBackwardError <= kLargestSolveResidual)
    return newK;
  restoreGrowthSnapshot(before);
  return k;
}

int InterPolynomial::tryAddPoint(const Vector& x, double f, const double* constraintValues,
                                 int kept, double rho, int leaving) {
  Growth& g = *growth_;
  const int m = pointCount;
  // The origin moves to x_k (or x) once that is more than kOriginShift scales away: the
  // factors follow in O(m^2 n), the functions do not change.
  const Vector& centre = kept >= 0 ? points[kept] : x;
  if (centre.distance2(g.origin) > kOriginShift * g.scale) shiftGrowthOrigin(centre);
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
  // Only a point whose removal the system can bear (its diagonal entry of the inverse,
  // 1 / pivot of its own bordering, not negligible: GrowthSystem::canRemove) leaves.
  if (slot < m && !g.system.canRemove(slot)) slot = m;
  // (When x cannot take the place of the far point, the set stays as it was, and x is added,
  // or exchanged, as below.)
  if (slot < m && exchangeGrowthPoint(slot, x, f, constraintValues)) return slot;
  double sigma = 0;
  if (!atCapacity) {
    sigma = growthPivot(x, &u);
    // A solve that its refinement leaves inaccurate says the factors have lost their digits.
    if (!g.solveIsAccurate() && g.updatesSinceBuild > 0 && rebuildGrowth())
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
    if (!g.system.canRemove(t)) continue;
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
