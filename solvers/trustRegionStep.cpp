#include "solvers/trustRegionStep.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "numeric/MatrixTriangle.h"
#include "numeric/utilities.h"

namespace TALMIR {
namespace {

// Safeguard of a lambda that failed or left its bracket [lambdaL, lambdaU]:
// max(sqrt(lambdaL lambdaU), lambdaL + theta (lambdaU - lambdaL)) moves at least the fraction
// theta of the bracket away from lambdaL, and geometrically when the bracket spans decades.
constexpr double kTheta = 0.01;
// A step with | ||s|| - delta | < kEasy delta is accepted and scaled onto the sphere; the
// first upper bound is kept at least (1 + kEasy) lambdaL for the same reason.
constexpr double kEasy = 0.01;
// Hard case: s + tau u is accepted when tau^2 u^T(H + lambda I)u, the part of the model
// value the move along u costs, is below kHard s^T(H + lambda I)s.
constexpr double kHard = 0.02;
// Widening of the Gershgorin-type upper bounds so that rounding keeps them upper bounds.
constexpr double kWiden = 1.001;
// The eigenvalue bisection stops once kBisectionRatio hi <= lo: lo is then within 1 % of
// the smallest eigenvalue, from below.
constexpr double kBisectionRatio = 0.99;

double safeguardedLambda(double lambdaL, double lambdaU) {
  return maxOf(std::sqrt(lambdaL * lambdaU), lambdaL + kTheta * (lambdaU - lambdaL));
}

// Diagonal and Gershgorin quantities of the symmetric H, with r_i = sum_{j != i} |H_ij|:
//   minDiagonal = min_i H_ii,
//   gammaPlus   = max(0, max_i (H_ii + r_i))   >= largest eigenvalue (when positive),
//   gammaMinus  = max_i (-H_ii + r_i)           >= -smallest eigenvalue,
//   gamma       = max_i (H_ii + r_i)            >= largest eigenvalue.
struct HessianBounds {
  double minDiagonal = INF;
  double gammaPlus = 0;
  double gammaMinus = -INF;
  double gamma = -INF;
  // min(gamma*, ||H||_F, ||H||_inf) for each gamma* above: both norms also bound |eigenvalue|.
  double normF = 0;
  double normInf = 0;
};

HessianBounds boundsOf(const Matrix& H, int n) {
  HessianBounds bounds;
  for (int i = 0; i < n; i++) {
    const double* line = H[i];
    double offDiagonal = 0;
    for (int j = 0; j < n; j++)
      if (j != i) offDiagonal += absValue(line[j]);
    double d = line[i];
    bounds.minDiagonal = minOf(bounds.minDiagonal, d);
    bounds.gammaPlus = maxOf(bounds.gammaPlus, d + offDiagonal);
    bounds.gammaMinus = maxOf(bounds.gammaMinus, -d + offDiagonal);
    bounds.gamma = maxOf(bounds.gamma, d + offDiagonal);
  }
  bounds.normF = H.normFrobenius();
  bounds.normInf = H.normInf();
  return bounds;
}

double smallestBound(double gamma, const HessianBounds& bounds) {
  return minOf(minOf(gamma, bounds.normF), bounds.normInf);
}

// Storage of the hard-case boundary step, kept from call to call and only resized: the two
// points on the sphere and a work vector for H x or x_k + x.
struct HardCaseScratch {
  Vector first, second, work;
};
HardCaseScratch& hardCaseScratch() {
  static HardCaseScratch scratch;
  return scratch;
}

// Model value at the step x: q(x_k + x) when a polynomial is given, else the quadratic
// g^T x + 1/2 x^T H x written with the vector that holds -g.
double modelValue(const Polynomial& q, const Vector& xk, const Vector& minusG, const Matrix& H,
                  const Vector& x, Vector work) {
  if (q == voidPolynomial) {
    H.apply(work, x);
    return 0.5 * x.dot(work) - minusG.dot(x);
  }
  if (xk == Vector::none) return q(x);
  work.copyFrom(xk);
  work += x;
  return q(work);
}

// The two points s + tau u on the sphere ||x|| = delta (||s|| < delta): the roots of
// a tau^2 + 2 b tau + c = 0 with a = u^T u, b = u^T s, c = s^T s - delta^2. Returns the
// point with the strictly smaller model value (the second root on a tie), held in the
// persistent scratch, and its tau in *tau.
const Vector& boundaryPoint(const Vector& s, const Vector& u, double delta, const Polynomial& q,
                            const Vector& xk, const Vector& minusG, const Matrix& H, double* tau) {
  int n = s.size();
  double a = u.dot(u);
  double b = u.dot(s);
  double c = s.dot(s) - delta * delta;
  double mid = -b / a;
  double r = std::sqrt(b * b - a * c) / a;
  double tau1 = mid + r;
  double tau2 = mid - r;

  HardCaseScratch& scratch = hardCaseScratch();
  scratch.first.resize(n);
  scratch.second.resize(n);
  for (int i = 0; i < n; i++) {
    scratch.first[i] = s[i] + tau1 * u[i];
    scratch.second[i] = s[i] + tau2 * u[i];
  }
  double v1 = modelValue(q, xk, minusG, H, scratch.first, scratch.work);
  double v2 = modelValue(q, xk, minusG, H, scratch.second, scratch.work);
  if (v1 < v2) {
    *tau = tau1;
    return scratch.first;
  }
  *tau = tau2;
  return scratch.second;
}

// Smallest eigenvalue of H from below, by bisection on mu with the test "H - mu I is positive
// definite", from [0, 1.001 min(gamma, ||H||_F, ||H||_inf)] until hi is within 1 % of lo.
//
// With entries near the overflow threshold the bound is infinite: it is then taken as the
// largest double, and mu = lo + (hi - lo)/2 stays finite, so that the halving ends (an
// infinite hi never moved, and the loop never ended). kMaxBisections halvings walk the whole
// range of doubles down to 0, so the loop ends whatever H holds.
double smallestEigenvalueEstimate(const Matrix& H, const HessianBounds& bounds, MatrixTriangle L) {
  constexpr int kMaxBisections = 2200;
  double lo = 0;
  double hi = minOf(kWiden * smallestBound(bounds.gamma, bounds), DBL_MAX);
  for (int i = 0; i < kMaxBisections && kBisectionRatio * hi > lo; i++) {
    double mu = lo + (hi - lo) / 2;
    if (H.cholesky(L, -mu))
      lo = mu;
    else
      hi = mu;
  }
  return lo;
}

}  // namespace

Vector trustRegionStep(Polynomial q, Vector xk, double delta, int* info, int maxIter,
                       double* minEig, Vector g, Matrix H) {
  int n = g.size();
  // A gradient or Hessian that is not finite has no meaningful step: the zero step, which
  // the caller rejects as too short, with no end code and no eigenvalue estimate.
  if (!g.isFinite() || !H.isFinite()) {
    if (info != nullptr) *info = 0;
    if (minEig != nullptr) *minEig = 0;
    return Vector(n);
  }
  const HessianBounds bounds = boundsOf(H, n);
  const bool gradientIsZero = g.isZero();

  // Bracket [lambdaL, lambdaU] of the optimal shift. With ||s(lambda)|| <= ||g|| /
  // (lambda + eigmin):
  //   lambdaL = max(0, -min H_ii, ||g||/delta - min(gamma+, ||H||_F, ||H||_inf)),
  //   lambdaU = max(0, ||g||/delta + 1.001 min(gamma-, ||H||_F, ||H||_inf)).
  const double gNorm = g.norm2();
  double lambda = gNorm / delta;
  g.scale(-1);
  const Vector& minusG = g;
  double lambdaL = maxOf(maxOf(0.0, -bounds.minDiagonal),
                         gNorm / delta - smallestBound(bounds.gammaPlus, bounds));
  double lambdaU = maxOf(0.0, gNorm / delta + kWiden * smallestBound(bounds.gammaMinus, bounds));
  lambdaU = maxOf(lambdaU, (1 + kEasy) * lambdaL);
  lambda = minOf(maxOf(lambda, lambdaL), lambdaU);

  MatrixTriangle L(n);
  Vector s(n);
  Vector w(n);
  Vector u(n);
  Matrix shifted(n, n);  // H + lambda I, formed only for the hard-case test
  Vector shiftedTimes(n);
  bool factorValid = false;
  int endCode = 0;

  // A pass is a function of (lambda, lambdaL, lambdaU, factorValid) alone (H, g and delta
  // fixed; the factor, when valid, is that of H + lambda I): a pass that starts where the one
  // before it started would be repeated until maxIter, leaving s, lambda and the end code as
  // they are, so the loop ends there with the same answer bit for bit. (A bracket closed on a
  // lambda whose step neither reaches the sphere nor passes the hard-case test: about one step
  // in fourteen at n = 100, each of them maxIter factorisations.)
  double previous[4] = {0, 0, 0, 0};
  for (int pass = 0; pass < maxIter; pass++) {
    const double state[4] = {lambda, lambdaL, lambdaU, factorValid ? 1.0 : 0.0};
    if (pass > 0 && std::memcmp(state, previous, sizeof state) == 0) break;
    std::memcpy(previous, state, sizeof state);
    if (factorValid) {
      factorValid = false;
    } else {
      double correction = 0;
      if (!H.cholesky(L, lambda, &correction)) {
        // H + lambda I is not positive definite: lambda + correction is a better lower bound.
        lambdaL = maxOf(lambdaL, lambda + correction);
        lambda = safeguardedLambda(lambdaL, lambdaU);
        continue;
      }
    }

    // s = -(H + lambda I)^{-1} g = L^{-T} L^{-1} (-g).
    s.copyFrom(minusG);
    L.forwardSolve(s);
    L.backSolveTransposed(s);
    double sNorm = s.norm2();

    if (absValue(sNorm - delta) < kEasy * delta) {
      s.scale(delta / sNorm);
      endCode = 1;
      break;
    }
    if (delta > sNorm) {
      if (lambda == 0) {
        endCode = 1;  // the Newton step lies inside the ball
        break;
      }
      lambdaU = minOf(lambdaU, lambda);
    } else {
      lambdaL = maxOf(lambdaL, lambda);
    }

    // Newton step on the secular equation 1/||s(lambda)|| = 1/delta, with L w = s:
    //   lambda+ = lambda + (||s||/||w||)^2 (||s|| - delta)/delta, kept inside the bracket.
    // For s = 0 the quotient is 0/0 and the max below yields lambdaL.
    w.copyFrom(s);
    L.forwardSolve(w);
    double sNormSquared = sNorm * sNorm;
    double newtonLambda = lambda + (sNormSquared / w.sumOfSquares()) * ((sNorm - delta) / delta);
    newtonLambda = minOf(maxOf(newtonLambda, lambdaL), lambdaU);

    if (delta > sNorm) {
      // Hard case: u, a direction of small u^T(H + lambda I)u, tightens lambdaL (the smallest
      // eigenvalue of H + lambda I is at most u^T(H + lambda I)u) and may reach the sphere.
      L.nearNullDirection(u);
      shifted.copyFrom(H);
      shifted.addToDiagonal(lambda);
      shifted.apply(shiftedTimes, u);
      double uHu = u.dot(shiftedTimes);
      lambdaL = maxOf(lambdaL, lambda - uHu);

      shifted.apply(shiftedTimes, s);
      double sHs = s.dot(shiftedTimes);
      double tau = 0;
      const Vector& onSphere = boundaryPoint(s, u, delta, q, xk, minusG, H, &tau);
      if (kHard * sHs > tau * tau * uHu) {
        s.copyFrom(onSphere);
        endCode = 2;
        break;
      }
    }

    if (delta < sNorm && !gradientIsZero) {
      lambda = newtonLambda;
      continue;
    }
    if (H.cholesky(L, newtonLambda)) {
      lambda = newtonLambda;
      factorValid = true;
    } else {
      lambdaL = maxOf(lambdaL, newtonLambda);
      lambda = safeguardedLambda(lambdaL, lambdaU);
    }
  }

  if (info != nullptr) *info = endCode;
  if (minEig != nullptr) *minEig = lambda != 0 ? 0 : smallestEigenvalueEstimate(H, bounds, L);
  return s;
}

void releaseTrustRegionScratch() {
  HardCaseScratch& scratch = hardCaseScratch();
  scratch.first = Vector();
  scratch.second = Vector();
  scratch.work = Vector();
}

}  // namespace TALMIR
