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

// The products below reach the 14th power of the entries of H (b * b below, with b about
// D.HD V.V): above 2^64 they overflow to Inf and NaN (a Lagrange polynomial with
// |H| ~ 5e24 at rho = 1e-8, met in a penalty step's inner run, gave a NaN step).
constexpr double kLargeHessian = 0x1p64;

// x := a x + b y (new vector).
Vector combination(double a, const Vector& x, double b, const Vector& y) {
  Vector result(x.size());
  for (int i = 0; i < x.size(); i++) result[i] = a * x[i] + b * y[i];
  return result;
}

// v.(H v)
double curvature(const Matrix& H, const Vector& v) { return v.dot(H.apply(v)); }

Vector maximizeWithModerateHessian(const Vector& G, const Matrix& H, double rho, double* vmax);

}  // namespace

Vector maximizeInBall(const Vector& G, const Matrix& H, double rho, double* vmax) {
  if (std::sqrt(G.dot(G)) < kNegligibleGradient) return Vector::none;
  const double hmax = H.normInf();
  if (!(hmax > kLargeHessian)) return maximizeWithModerateHessian(G, H, rho, vmax);
  // The maximiser of |q| is that of |q / 2^e|: G and H scaled by 2^-e (exactly, a power of
  // two) to entries below 1, and the value scaled back.
  int e = 0;
  std::frexp(hmax, &e);
  const double factor = std::ldexp(1.0, -e);
  Vector scaledG = G.clone();
  scaledG.scale(factor);
  Matrix scaledH(H.lineCount(), H.columnCount());
  for (int i = 0; i < H.lineCount(); i++)
    for (int j = 0; j < H.columnCount(); j++) scaledH[i][j] = factor * H[i][j];
  Vector d = maximizeWithModerateHessian(scaledG, scaledH, rho, vmax);
  if (vmax != nullptr) *vmax = std::ldexp(*vmax, e);
  return d;
}

namespace {

Vector maximizeWithModerateHessian(const Vector& G, const Matrix& H, double rho, double* vmax) {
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
    if (vmax != nullptr) *vmax = rho * gnorm;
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

  // Open doubt: the first test does not scale with G, H and rho (at rho near 1 and a small H
  // it takes the curvature direction even when the gradient dominates, G = (0, 1),
  // H = diag(0.1, 0) reaching 0.05 of the true maximum 1). It is kept as it is: the end-to-end
  // solves use fewer evaluations with it than with a scaled test.
  if (gnorm * dd < 0.5 - 2 * rho * absValue(dhd) || vv / dd < kDegeneratePlane) {
    Vector d = D.clone();
    d.scale(scale);
    if (vmax != nullptr) *vmax = absValue(scale * (gd + 0.5 * scale * dhd));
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
  double value;
  if (tP < tM && tV < tM && tD < tM) {
    d = combination(signOf(dlin * m), D, -signOf(vlin * m), V);
    d.scale(h);
    value = tM;
  } else if (tV < tP && tD < tP) {
    d = combination(signOf(dlin * m), D, signOf(vlin * m), V);
    d.scale(h);
    value = tP;
  } else if (tD < tV) {
    d = V;
    if (vlin * vhv < 0) d.scale(-1);
    value = tV;
  } else {
    d = D;
    if (dlin * dhd < 0) d.scale(-1);
    value = tD;
  }
  if (vmax != nullptr) *vmax = value;
  return d;
}

}  // namespace

}  // namespace TALMIR
