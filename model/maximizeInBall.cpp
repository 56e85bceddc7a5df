#include "model/maximizeInBall.h"

#include <cmath>

#include "numeric/utilities.h"

namespace TALMIR {

namespace {

// A gradient shorter than this gives no step: the linear term carries no direction.
constexpr double kNegligibleGradient = 1e-10;
// V and H V count as parallel when cos^2 of their angle reaches this value.
constexpr double kNearlyParallel = 0.9999;
// The curvature direction D is taken alone when the gradient contributes less than 1% of
// the curvature term along it: |G| dd < 0.005 rho |D.HD| (see the test below).
constexpr double kNegligibleLinearTerm = 0.005;
// Below this share of D orthogonal to G the plane of G and D is degenerate.
constexpr double kDegeneratePlane = 1e-4;
// The rotation is skipped when the coupling term is below this share of the diagonal ones.
constexpr double kWeakCoupling = 0.01;

// a x + b y, as a new vector.
Vector combination(double a, const Vector& x, double b, const Vector& y) {
  Vector result(x.size());
  for (int i = 0; i < x.size(); i++) result[i] = a * x[i] + b * y[i];
  return result;
}

// v.(H v)
double curvature(const Matrix& H, const Vector& v) { return v.dot(H.apply(v)); }

}  // namespace

Vector maximizeInBall(const Vector& G, const Matrix& H, double rho, double* vmax) {
  const double gg = G.dot(G);
  const double gnorm = std::sqrt(gg);
  if (gnorm < kNegligibleGradient) return Vector::none;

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

  // D alone when the plane of G and D is degenerate, or when along D the linear term
  // rho |G| is below 1% of the curvature term rho^2 |dhd| / (2 dd), which is
  // |G| dd < 0.005 rho |dhd|.
  if (gnorm * dd < kNegligibleLinearTerm * rho * absValue(dhd) || vv / dd < kDegeneratePlane) {
    Vector d = D.clone();
    d.scale(scale);
    if (vmax != nullptr) *vmax = absValue(scale * (gd + 0.5 * scale * dhd));
    return d;
  }

  // The plane of G and V, with the orthonormal basis g = G / ||G||, v = V / ||V|| and the
  // form of H on it: [[a, b], [b, c]] = [[g.Hg, v.Hg], [v.Hg, v.Hv]].
  Vector g = G.clone();
  g.scale(1 / gnorm);
  Vector v = V.clone();
  v.scale(1 / std::sqrt(vv));
  const Vector Hg = H.apply(g);
  const double a = g.dot(Hg);
  const double b = v.dot(Hg);
  const double c = curvature(H, v);

  // Rotate (g, v) onto the principal axes of that form, tan(2 theta) = 2b / (a - c), unless
  // the coupling b is negligible.
  double cw = 1, sw = 0;
  if (!(kWeakCoupling * maxOf(absValue(a), absValue(c)) > absValue(b))) {
    const double theta = 0.5 * std::atan2(2 * b, a - c);
    cw = std::cos(theta);
    sw = std::sin(theta);
  }
  D = combination(rho * cw, g, rho * sw, v);
  V = combination(-rho * sw, g, rho * cw, v);

  // Four candidate directions of length rho: D, V and the diagonals (D + V) h, (D - V) h.
  // Along a direction e, max over the sign of |G.(+-e) + e.He / 2| is |G.e| + |e.He| / 2,
  // reached with the sign that makes both terms agree.
  const Vector HV = H.apply(V);
  const double h = std::sqrt(0.5);
  const double dlin = G.dot(D), vlin = G.dot(V);
  dhd = curvature(H, D);
  const double vhv = V.dot(HV), dhv = D.dot(HV);
  const double pLin = h * (dlin + vlin), pQuad = 0.5 * (dhd + vhv) + dhv;
  const double mLin = h * (dlin - vlin), mQuad = 0.5 * (dhd + vhv) - dhv;
  auto bestValue = [](double lin, double quad) { return absValue(lin) + 0.5 * absValue(quad); };
  const double tD = bestValue(dlin, dhd);
  const double tV = bestValue(vlin, vhv);
  const double tP = bestValue(pLin, pQuad);
  const double tM = bestValue(mLin, mQuad);

  // The largest value wins; on ties D before V before the diagonal (D + V) h.
  Vector d;
  double value, lin, quad;
  if (tP < tM && tV < tM && tD < tM) {
    d = combination(h, D, -h, V);
    value = tM, lin = mLin, quad = mQuad;
  } else if (tV < tP && tD < tP) {
    d = combination(h, D, h, V);
    value = tP, lin = pLin, quad = pQuad;
  } else if (tD < tV) {
    d = V;
    value = tV, lin = vlin, quad = vhv;
  } else {
    d = D;
    value = tD, lin = dlin, quad = dhd;
  }
  if (lin * quad < 0) d.scale(-1);
  if (vmax != nullptr) *vmax = value;
  return d;
}

}  // namespace TALMIR
