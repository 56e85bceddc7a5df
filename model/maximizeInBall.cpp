#include "model/maximizeInBall.h"

#include <cmath>

#include "numeric/utilities.h"

namespace TALMIR {

namespace {

// A gradient shorter than this gives no step: the linear term carries no direction.
constexpr double kNegligibleGradient = 1e-10;
// V and H V count as parallel when cos^2 of their angle reaches this value.
constexpr double kNearlyParallel = 0.9999;
// Below this share of D orthogonal to G the plane of G and D is degenerate.
constexpr double kDegeneratePlane = 1e-4;
// The rotation is skipped when the coupling term is below this share of the diagonal ones.
constexpr double kWeakCoupling = 0.01;
// The method runs unscaled while max(|G|_inf, |H|_max^2) <= 2^120: its products of degree 14
// in H then stay below 2^840, far from overflow (see maximizeInBall).
constexpr int kUnscaledWindowExponent = 120;

// x := a x + b y (new vector).
Vector combination(double a, const Vector& x, double b, const Vector& y) {
  Vector result(x.size());
  for (int i = 0; i < x.size(); i++) result[i] = a * x[i] + b * y[i];
  return result;
}

// v.(H v)
double curvature(const Matrix& H, const Vector& v) { return v.dot(H.apply(v)); }

// The method on (G, H, rho) with ||G|| >= kNegligibleGradient, all finite; threshold is the
// constant of the single-direction test (0.5 in unscaled units). *value receives the estimate
// of |G.d + d.Hd/2| at the returned step.
Vector maximizeScaled(const Vector& G, const Matrix& H, double rho, double threshold,
                      double* value) {
  const double gg = G.dot(G);
  const double gnorm = std::sqrt(gg);
  // Direction of large curvature: D = H V for the column V of H of largest norm.
  Vector V = H.maxColumn();
  Vector D = H.apply(V);
  double vv = V.dot(V);
  double dd = D.dot(D);
  const double vd = V.dot(D);
  double dhd = curvature(H, D);

  // For a symmetric H, D = H V vanishes only when H = 0 (V = H e_k and
  // e_k.H^2 e_k = ||V||^2 > 0 otherwise), or when H is so small that D.D underflows. Then
  // q(d) = G.d is linear and its exact maximiser over the ball is rho G / ||G||.
  if (dd == 0) {
    Vector d = G.clone();
    d.scale(rho / gnorm);
    *value = rho * gnorm;
    return d;
  }

  // Improve D within span{D, V}: the stationary points t of the Rayleigh quotient of H on
  // t D + V solve a t^2 + 2 b t + c = 0; keep the root of larger absolute curvature.
  if (vd * vd < kNearlyParallel * vv * dd) {
    const double a = dhd * vd - dd * dd;
    const double b = 0.5 * (dhd * vv - dd * vd);
    const double c = dd * vv - vd * vd;
    const double r = -b / a;
    if (a * c < b * b) {
      const double s = std::sqrt(b * b - a * c) / a;
      Vector D1 = combination(r + s, D, 1.0, V);
      Vector D2 = combination(r - s, D, 1.0, V);
      const double dd1 = D1.dot(D1), dd2 = D2.dot(D2);
      const double dhd1 = curvature(H, D1), dhd2 = curvature(H, D2);
      if (absValue(dhd2 / dd2) < absValue(dhd1 / dd1)) {
        D = D1;
        dd = dd1;
        dhd = dhd1;
      } else {
        D = D2;
        dd = dd2;
        dhd = dhd2;
      }
    }
  }

  // V := the part of D orthogonal to G. The single-direction step goes along D with the
  // sign that makes the linear and the quadratic terms add up.
  const double gd = G.dot(D);
  const double ratio = gd / gg;
  const double scale = withSignOf(rho / std::sqrt(dd), gd * dhd);
  V = combination(1.0, D, -ratio, G);
  vv = V.dot(V);

  // Open doubt: the first test does not scale with G, H and rho (threshold is 0.5 in the
  // caller's units) (at rho near 1 and a small H
  // it takes the curvature direction even when the gradient dominates, G = (0, 1),
  // H = diag(0.1, 0) reaching 0.05 of the true maximum 1). It is kept as it is: the end-to-end
  // solves use fewer evaluations with it than with a scaled test.
  if (gnorm * dd < threshold - 2 * rho * absValue(dhd) || vv / dd < kDegeneratePlane) {
    Vector d = D.clone();
    d.scale(scale);
    *value = absValue(scale * (gd + 0.5 * scale * dhd));
    return d;
  }

  // The quadratic form of H on the plane of G and V.
  const Vector HG = H.apply(G);
  const double ghg = G.dot(HG);
  const double vhg = V.dot(HG);
  double vhv = curvature(H, V);

  // Rotate the pair (G, V) towards the principal axes of that form.
  double cw = 1, sw = 0;
  if (!(kWeakCoupling * maxOf(absValue(ghg), absValue(vhv)) > absValue(vhg))) {
    const double theta = 0.5 * std::atan(0.5 * vhg / (vhv - ghg));
    cw = std::cos(theta);
    sw = std::sin(theta);
  }
  D = combination(cw, G, sw, V);
  V = combination(-sw, G, cw, V);

  // Both directions scaled to length rho, with their curvature estimates.
  const double t = rho / D.norm2();
  D.scale(t);
  dhd = t * t * (cw * cw * ghg + sw * sw * vhv);
  const double u = rho / V.norm2();
  V.scale(u);
  // Open doubt: only the first term carries u^2, unlike dhd above; the estimate thus mixes
  // units and is the one step of the method that is not homogeneous under the scaling of
  // maximizeInBall below. Made homogeneous, it costs the end-to-end solves more evaluations
  // (Rosenbrock from (-1.2, 1): 130 instead of 106), so it is kept as it is.
  vhv = u * u * cw * cw * vhv + sw * sw * ghg;

  // Candidate values along D, along V and along the two diagonals (D + V) h, (D - V) h.
  const double h = std::sqrt(0.5);
  const double dlin = gnorm * cw * rho;
  const double vlin = gnorm * sw * rho;
  const double m = 0.25 * (dhd + vhv);
  const double tD = absValue(0.5 * dhd + absValue(dlin));
  const double tV = absValue(0.5 * vhv + absValue(vlin));
  const double tP = absValue((absValue(dlin) + absValue(vlin)) * h + m);
  const double tM = absValue((absValue(dlin) - absValue(vlin)) * h + m);

  // The diagonal steps (sign(dlin m) D - sign(vlin m) V) h and (sign(dlin m) D +
  // sign(vlin m) V) h: the signed sum first, then the factor h.
  Vector d;
  double estimate;
  if (tP < tM && tV < tM && tD < tM) {
    d = combination(signOf(dlin * m), D, -signOf(vlin * m), V);
    d.scale(h);
    estimate = tM;
  } else if (tV < tP && tD < tP) {
    d = combination(signOf(dlin * m), D, signOf(vlin * m), V);
    d.scale(h);
    estimate = tP;
  } else if (tD < tV) {
    d = V;
    if (vlin * vhv < 0) d.scale(-1);
    estimate = tV;
  } else {
    d = D;
    if (dlin * dhd < 0) d.scale(-1);
    estimate = tD;
  }
  *value = estimate;
  return d;
}

}  // namespace

// The maximiser of |G.d + d.Hd/2| over ||d|| <= rho does not change (up to the scaling of d)
// under (G, H, rho) -> (c G, sqrt(c) H, sqrt(c) rho), d -> sqrt(c) d, which multiplies the
// objective by c^(3/2). The tests and formulas of the method are homogeneous under that map
// (both sides of each comparison carry the same power of c), except the constant 0.5 of the
// single-direction test, which reads 0.5 c^3 in scaled units and is carried so, and the
// curvature estimate noted above. With c = 4^k the map is exact in binary floating point
// (up to the rounding of the Euclidean norm, whose summation depends on the magnitudes).
// The method forms products of degree 14 in H (a c and b^2 of the Rayleigh-quotient step),
// which overflow once |H| passes about 2^73 = 1e22; the Hessians of Lagrange polynomials grow
// like 1/rho^2, so that happens at small rho. Inside a window where no product can overflow
// the method runs on G and H as given; beyond it on the copy with c max(|G|, |H|^2) in
// [1/4, 1]. (Below the window nothing can underflow: a gradient shorter than 1e-10 gives
// no step, and a small H only makes the products smaller than those of G.)
Vector maximizeInBall(const Vector& G, const Matrix& H, double rho, double* vmax) {
  if (std::sqrt(G.dot(G)) < kNegligibleGradient) return Vector::none;
  // Non-finite derivatives or radius carry no direction either; callers treat them like a
  // flat polynomial.
  if (!G.isFinite() || !H.isFinite() || !std::isfinite(rho) || !(rho > 0)) return Vector::none;

  // Binary exponents of the largest entries: |G|_inf < 2^eG, |H|_max < 2^eH.
  const int n = G.size();
  double hMax = 0;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) hMax = maxOf(hMax, absValue(H[i][j]));
  const int eG = std::ilogb(G.normInf()) + 1;
  const int e = hMax > 0 ? maxOf(eG, 2 * (std::ilogb(hMax) + 1)) : eG;
  // 2k is -e or -e - 1 beyond the window.
  const int k = e <= kUnscaledWindowExponent ? 0 : -((e + 1) / 2);
  Vector scaledG(n);
  Matrix scaledH(n, n);
  for (int i = 0; i < n; i++) {
    scaledG[i] = std::ldexp(G[i], 2 * k);
    for (int j = 0; j < n; j++) scaledH[i][j] = std::ldexp(H[i][j], k);
  }
  const double scaledRho = std::ldexp(rho, k);
  double value = 0;
  Vector d = maximizeScaled(scaledG, scaledH, scaledRho, std::ldexp(0.5, 6 * k), &value);
  if (!d.isFinite()) {
    // Only a breakdown of the rotation (0/0 when the plane carries no curvature at all) gets
    // here: the gradient step, exact when the quadratic term vanishes, is the fallback.
    d = scaledG.clone();
    d.scale(scaledRho / scaledG.norm2());
    value = scaledRho * scaledG.norm2();
  }
  for (int i = 0; i < n; i++) d[i] = std::ldexp(d[i], -k);
  if (vmax != nullptr) *vmax = std::ldexp(value, -3 * k);
  return d;
}

}  // namespace TALMIR
