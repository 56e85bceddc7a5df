// Upkeep of the interpolation model during a run: the error-bound estimate, the choice of
// the point to leave the set, the exchange of one point, the validity test around the best
// point and the move of the origin. All points here are in model coordinates (relative to
// basePoint).
#include <cassert>
#include <limits>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "model/InterPolynomial.h"
#include "model/maximizeInBall.h"
#include "model/maximizeInBallAndRegion.h"
#include "numeric/utilities.h"

namespace TALMIR {

namespace {

// A change of the model value at the new point smaller than this share of the value there is
// left alone: it is rounding. (Relative: an absolute 1e-11 froze the model of 1e-9 f.)
constexpr double kNegligibleModelChange = 1e-11;
// The same with a first phase (roundingLevelChanges): a few units of rounding.
constexpr double kRoundingModelChange = 4 * std::numeric_limits<double>::epsilon();
// The far-point tests look at points farther than this many rho from the best point.
constexpr double kFarFactor = 2;
// After a geometry step the error-bound constant shrinks by at most this factor.
constexpr double kErrorBoundDecay = 0.8;
// A point inside the box whose |L_j| is below this share of |L_j| at the ball's maximiser is
// refused: taking it would divide L_j by a value a hundred times smaller than the ball allows
// and leave a badly poised set; the next far point is examined instead.
constexpr double kSmallestBoxShare = 1e-2;

// Units of rounding of f and q(x), times sum_j |L_j(x)|, taken for rounding in the
// error-bound update (roundingAwareErrorBound).
constexpr double kErrorBoundRoundingUlps = 1e4;

double cube(double x) { return x * x * x; }

}  // namespace

// The interpolation error of a quadratic model on a poised set obeys
//   |q(x) - f(x)| <= M sum_j |L_j(x)| ||x - p_j||^3,
// with M proportional to a bound on the third derivatives of f. Each new point gives a
// lower estimate of M. Here lagrangeValues (N entries, when given) receives L_j(x).
void InterPolynomial::updateErrorBound(const Vector& x, double f) {
  std::vector<double> lagrangeValues(pointCount);
  Polynomial::evaluateAll(lagrange.data(), pointCount, x, lagrangeValues.data());
  updateErrorBoundFrom(x, f, lagrangeValues.data());
}

void InterPolynomial::updateErrorBoundFrom(const Vector& x, double f,
                                           const double* lagrangeValues) {
  double weightedSum = 0;
  for (int j = pointCount - 1; j >= 0; j--) {
    weightedSum += absValue(lagrangeValues[j]) * cube(x.distance2(points[j]));
  }
  // The sum vanishes only on an interpolation point, where q(x) = f already and no bound
  // can be learnt: the estimate and the count of updates stay as they are.
  if (weightedSum == 0) return;
  const double qx = (*this)(x);
  double error = absValue(qx - f);
  if (roundingAwareErrorBound) {
    // The part of the difference that the rounding of q and f explains (of the order of
    // eps (|f| + |q(x)|) sum_j |L_j(x)|) says nothing of the third derivatives: at a point
    // a rounding-level step from an interpolation point it would divide by a vanishing sum
    // and make the constant absurd (1e22 on an exact quadratic), so that every far point is
    // moved again at every rho.
    double lagrangeSum = 0;
    for (int j = 0; j < pointCount; j++) lagrangeSum += absValue(lagrangeValues[j]);
    error = maxOf(0.0, error - kErrorBoundRoundingUlps * std::numeric_limits<double>::epsilon() *
                                   (absValue(f) + absValue(qx)) * lagrangeSum);
  }
  lastErrorRatio = error / weightedSum;
  errorBoundFactor = maxOf(errorBoundFactor, lastErrorRatio);
  errorUpdates++;
}

int InterPolynomial::findPointToReplace(int excluded, double rho, const Vector& x, double* distance,
                                        double* lagrangeAtX) {
  const Vector& centre = excluded >= 0 ? points[excluded] : x;
  std::vector<double> values;
  if (lagrangeAtX == nullptr) {
    values.resize(pointCount);
    lagrangeAtX = values.data();
  }
  // The values first: the caller may want them also when no point is chosen.
  Polynomial::evaluateAll(lagrange.data(), pointCount, x, lagrangeAtX);
  std::vector<double> dist(pointCount);
  for (int j = 0; j < pointCount; j++) {
    if (j == excluded) continue;
    dist[j] = centre.distance2(points[j]);
    if (dist[j] == 0) return -1;
  }
  int best = -1;
  double bestScore = -1, bestDistance = 0;
  for (int j = 0; j < pointCount; j++) {
    if (j == excluded) continue;
    const double dj = dist[j];
    // Points within rho are judged by |L_j(x)| alone; farther ones are pushed out first.
    const double score = maxOf(cube(dj / rho), 1.0) * absValue(lagrangeAtX[j]);
    if (score > bestScore) {
      best = j;
      bestScore = score;
      bestDistance = dj;
    }
  }
  if (distance != nullptr) *distance = bestDistance;
  return best;
}

bool InterPolynomial::replacePoint(int t, const Vector& x, double f) {
  std::vector<double> lagrangeAtX(pointCount);
  Polynomial::evaluateAll(lagrange.data(), pointCount, x, lagrangeAtX.data());
  return replacePoint(t, x, f, lagrangeAtX.data());
}

bool InterPolynomial::replacePoint(int t, const Vector& x, double f, const double* lagrangeAtX) {
  return replacePoint(t, x, f, lagrangeAtX, nullptr);
}

bool InterPolynomial::replacePointWithConstraints(int t, const Vector& x, double f,
                                                  const double* constraintValues) {
  std::vector<double> lagrangeAtX(pointCount);
  Polynomial::evaluateAll(lagrange.data(), pointCount, x, lagrangeAtX.data());
  return replacePoint(t, x, f, lagrangeAtX.data(), constraintValues);
}

bool InterPolynomial::replacePoint(int t, const Vector& x, double f, const double* lagrangeAtX,
                                   const double* constraintValues) {
  // L_j(x) for every j; each L_j is read again below only before it changes, so these values
  // are the ones a fresh evaluation would give.
  updateErrorBoundFrom(x, f, lagrangeAtX);
  if (t < 0) return false;
  const double v = lagrangeAtX[t];
  // L_t(x) = 0: x cannot take the place of p_t (the new set would not be poised); the set
  // stays as it is, and the caller must not take x for point t.
  if (v == 0) return false;

  // New basis for the set with x in place of p_t:
  //   L_t := L_t / L_t(x),  L_j := L_j - L_j(x) L_t  (j != t).
  lagrange[t] /= v;
  for (int j = 0; j < pointCount; j++) {
    if (j == t) continue;
    subtractMultiple(lagrange[j], lagrangeAtX[j], lagrange[t]);
  }
  points[t].copyFrom(x);

  // q keeps its values at the other points and takes f at x: q := q + (f - q(x)) L_t.
  const double delta = f - (*this)(x);
  // Runs with a first phase leave alone only a change at the level of rounding: skipping
  // changes of 1e-11 |f| left q off f by that much at every point, which at a small rho is
  // the whole variation of f, and the error bound then took it for third derivatives.
  const double negligible = roundingLevelChanges ? kRoundingModelChange : kNegligibleModelChange;
  if (absValue(delta) > negligible * maxOf(absValue(f), absValue(f - delta))) {
    *this += delta * lagrange[t];
  }
  // Each constraint model likewise: m_j := m_j + (c_j(x) - m_j(x)) L_t.
  assert(constraintCount == 0 || constraintValues != nullptr);
  if (constraintValues != nullptr) {
    for (int j = 0; j < constraintCount; j++) {
      Polynomial& m = constraintModels[j];
      const double c = constraintValues[j];
      const double change = c - m(x);
      if (absValue(change) > negligible * maxOf(absValue(c), absValue(c - change)))
        subtractMultiple(m, -change, lagrange[t]);
    }
  }
  return true;
}

void InterPolynomial::buildConstraintModels(const double* values, int count) {
  constraintCount = 0;
  constraintModels.reset();
  if (count <= 0 || !hasBasis()) return;
  if (!constraintModels.allocate(count)) {
    fatalError(ExitCode::allocationFailure, KeyWait::wait, "memory allocation error\n");
  }
  const int N = pointCount;
  // m_j = sum_i c_j(p_i) L_i, accumulated from the last term down, as q is.
  for (int j = 0; j < count; j++) {
    Polynomial m = values[(N - 1) * count + j] * lagrange[N - 1];
    for (int i = N - 2; i >= 0; i--) subtractMultiple(m, -values[i * count + j], lagrange[i]);
    constraintModels[j] = m;
  }
  constraintCount = count;
}

double InterPolynomial::constraintModelAt(int j, const Vector& x) const {
  return constraintModels[j](x - basePoint);
}

void InterPolynomial::constraintModelDerivatives(int j, const Vector& x, Vector g, Matrix H) const {
  constraintModels[j].gradientAndHessianAt(x - basePoint, g, H);
}

int InterPolynomial::findImprovingPoint(Vector d, int k, double bound, double rho) {
  assert(!d.sharesStorageWith(Vector::none));
  const int n = static_cast<int>(dimension());
  const Vector& pk = points[k];
  // The region in model coordinates; without bounds or linear constraints the ball's
  // maximiser is taken as it is.
  const Polytope regionHere = region.isRestricted() ? region.relativeTo(basePoint) : Polytope();
  std::vector<double> dist(pointCount);
  for (int j = 0; j < pointCount; j++) dist[j] = pk.distance2(points[j]);

  Vector G(n), s;
  Matrix H(n, n);
  int j;
  for (;;) {
    // The farthest point not yet examined, if it lies beyond 2 rho.
    j = -1;
    double far = kFarFactor * rho;
    for (int i = 0; i < pointCount; i++) {
      if (dist[i] > far) {
        j = i;
        far = dist[i];
      }
    }
    if (j < 0) return -1;
    dist[j] = 0;

    // Moving p_j to s changes the model error by about M ||s - p_j||^3 |L_j(s)|, with
    // ||s - p_j|| about far. On the ball of radius rho around p_k,
    // |L_j| <= ||G|| rho + ||H|| rho^2 / 2: a cheap test before the maximisation.
    lagrange[j].gradientAndHessianAt(pk, G, H);
    // A Lagrange polynomial that is no longer finite can give no point: the next far one.
    if (!G.isFinite() || !H.isFinite()) continue;
    const double A = errorBoundFactor * cube(far);
    if ((G.norm2() + 0.5 * rho * H.normFrobenius()) * A * rho < bound) continue;

    if (regionHere.isRestricted()) {
      double value = 0, ballValue = 0;
      s = maximizeInBallAndRegion(lagrange[j], pk, G, H, rho, regionHere, &value, &ballValue);
      if (s == Vector::none) return -1;
      if (!s.isFinite() || !(value >= kSmallestBoxShare * ballValue)) continue;
    } else {
      s = maximizeInBall(G, H, rho);
      if (s == Vector::none) return -1;
      s += pk;
      if (!s.isFinite()) continue;
    }
    if (A * absValue(lagrange[j](s)) < bound) continue;

    errorBoundFactor =
        maxOf(kErrorBoundDecay * errorBoundFactor, minOf(2 * lastErrorRatio, errorBoundFactor));
    break;
  }
  d.copyFrom(s);
  return j;
}

void InterPolynomial::translate(const Vector& t) {
  if (t == Vector::none) return;
  // The system of the first phase has an origin of its own, which moves with the points.
  if (isGrowing()) moveGrowthOrigin(t);
  basePoint += t;
  Polynomial::translate(t);
  Polynomial::translateAll(lagrange.data(), pointCount, t);
  if (constraintCount > 0) Polynomial::translateAll(constraintModels.data(), constraintCount, t);
  // The point that is t itself is zeroed last: changing it earlier would change t for the
  // points that follow.
  int self = -1;
  for (int j = pointCount - 1; j >= 0; j--) {
    if (points[j] == t) {
      self = j;
    } else {
      points[j] -= t;
    }
  }
  if (self >= 0) points[self].fill(0);
}

}  // namespace TALMIR
