// maximizeInBall: known answers on small cases (each one a path of the method), the
// refusal of a negligible gradient, and random 4-variable cases against a brute-force
// maximum of |G.d + d.Hd/2| over the sphere ||d|| = rho.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <vector>

#include "model/maximizeInBall.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::makeVector;

// The known answers are built from small integers, halves and tenths: a few ulps of
// rounding.
constexpr double kTight = 1e-13;
// The brute-force maximum is found by gradient ascent to about 1e-9 of its value; the
// method cannot beat the true maximum by more than that.
constexpr double kBruteForceSlack = 1e-6;

double quadraticValue(const Vector& G, const Matrix& H, const Vector& d) {
  return G.dot(d) + 0.5 * d.dot(H.apply(d));
}

Matrix matrixOf(int n, std::initializer_list<double> entries) {
  Matrix H(n, n);
  auto it = entries.begin();
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) H[i][j] = *it++;
  return H;
}

TEST(MaximizeInBall, KnownAnswers) {
  struct Case {
    const char* what;
    Vector G;
    Matrix H;
    double rho;
    Vector expectedStep;
    double expectedValue;
  };
  const Case cases[] = {
      // The largest column of H and H times it are parallel, the rotation is the identity
      // and the step along G wins: |x + y^2/2| on the unit circle is largest at (1, 0).
      {"axis example G = (1, 0), H = diag(0, 1)", makeVector({1, 0}), matrixOf(2, {0, 0, 0, 1}),
       1.0, makeVector({1, 0}), 1.0},
      // H V is parallel to G: the step along it, where both terms add: 0.5 + 0.5^2.
      {"curvature direction parallel to G", makeVector({1, 0}), matrixOf(2, {2, 0, 0, 1}), 0.5,
       makeVector({0.5, 0}), 0.75},
      // The gradient is negligible along the curvature direction e2: 3/2 rho^2.
      {"negligible gradient along the curvature direction", makeVector({1e-6, 0}),
       matrixOf(2, {1, 0, 0, -3}), 0.5, makeVector({0, 0.5}), 0.375},
      // Known shortfall: |G| D.D = 1e-4 is below 0.5 - 2 rho |D.HD|, so the method takes the
      // curvature direction e1 alone and reaches 0.05, where |y + x^2/20| is 1 at (0, 1).
      {"dominant gradient, small H: curvature direction taken", makeVector({0, 1}),
       matrixOf(2, {0.1, 0, 0, 0}), 1.0, makeVector({1, 0}), 0.05},
      // The plane of G = (-2, -2) and V = (2, -2) carries equal curvatures (G.HG = V.HV = -12),
      // so the rotation angle is pi/4 (atan of +inf); D and V become (0, -1) and (1, 0) with
      // the estimates dlin = vlin = 2 and m = -33/16. Both signs are negative: the step is
      // (-D + V) h = (h, h) with h = sqrt(1/2), vmax = |m|. It reaches
      // |q| = 2 sqrt(2) + 3/4 = 3.58 of the true maximum 3.62.
      {"rotated plane, step (D - V) h", makeVector({-2, -2}), matrixOf(2, {-2, 0, 0, -1}), 1.0,
       makeVector({std::sqrt(0.5), std::sqrt(0.5)}), 2.0625},
      // The same plane with H = diag(-2, 1): m = -11/16, and the sum of the two estimated
      // linear parts wins: (-D - V) h = (-h, h), vmax = 2 sqrt(2) - 11/16. Known shortfall:
      // G.V is -2, not the estimated +2, so the linear parts cancel and the step reaches
      // |q| = 1/4, where the true maximum is about 3.39.
      {"rotated plane, step (D + V) h", makeVector({-2, -2}), matrixOf(2, {-2, 0, 0, 1}), 1.0,
       makeVector({-std::sqrt(0.5), std::sqrt(0.5)}), 2 * std::sqrt(2.0) - 0.6875},
      // H = diag(1, 4), G = (1, 0): no rotation, D = (1, 0), V = (0, 1) with the curvatures 1
      // and 4: the step along V (value 2) beats the one along D (1.5) and the diagonals.
      {"step along V", makeVector({1, 0}), matrixOf(2, {1, 0, 0, 4}), 1.0, makeVector({0, 1}), 2.0},
      // G = (-2, -2), H = diag(0, 2): equal curvatures G.HG = V.HV = 8 with V = (-2, 2) and
      // the coupling -8 give the angle -pi/4 (atan of -inf); D and V become (0, -1) and
      // (-1, 0), vlin = -2 and the curvature along V is 9/2. V wins with 17/4 and is negated,
      // since vlin and the curvature differ in sign. Known shortfall: the step reaches
      // |q| = 2, where the true maximum is about 3.48.
      {"step along V, negated", makeVector({-2, -2}), matrixOf(2, {0, 0, 0, 2}), 1.0,
       makeVector({1, 0}), 4.25},
      // H = diag(-1, 1), G = (-2, 0): D = G / 2 = (-1, 0) wins with the estimate 3/2 and is
      // negated, since dlin = 2 and D.HD = -1 differ in sign; the step reaches |q| = 5/2.
      {"step along D, negated", makeVector({-2, 0}), matrixOf(2, {-1, 0, 0, 1}), 1.0,
       makeVector({1, 0}), 1.5},
      // Without curvature the model G.d is linear: rho G / ||G||, value rho ||G||.
      {"zero H", makeVector({3, -4}), matrixOf(2, {0, 0, 0, 0}), 2.0, makeVector({1.2, -1.6}),
       10.0},
      // A Hessian whose square underflows behaves as zero.
      {"H of 1e-200", makeVector({3, -4}), matrixOf(2, {1e-200, 0, 0, 1e-200}), 2.0,
       makeVector({1.2, -1.6}), 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double vmax = -1;
    const Vector d = maximizeInBall(c.G, c.H, c.rho, &vmax);
    ASSERT_EQ(d.size(), c.expectedStep.size());
    for (int i = 0; i < d.size(); i++) EXPECT_NEAR(d[i], c.expectedStep[i], kTight) << i;
    EXPECT_NEAR(vmax, c.expectedValue, kTight * c.expectedValue);
    EXPECT_FALSE(d.sharesStorageWith(c.G));
  }
}

TEST(MaximizeInBall, NegligibleGradientGivesNoStep) {
  struct Case {
    const char* what;
    Vector G;
    Matrix H;
  };
  const Case cases[] = {
      {"zero gradient, non-zero H", makeVector({0, 0}), matrixOf(2, {2, 1, 1, -3})},
      {"gradient of norm just below 1e-10", makeVector({6e-11, 7e-11}), matrixOf(2, {1, 0, 0, 1})},
      {"zero gradient, zero H", makeVector({0, 0}), matrixOf(2, {0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double vmax = -7;
    const Vector d = maximizeInBall(c.G, c.H, 1.0, &vmax);
    EXPECT_TRUE(d == Vector::none);
    EXPECT_EQ(vmax, -7) << "vmax is written only when a step is returned";
  }
}

// max of |G.d + d.Hd/2| over ||d|| = rho: random starts on the sphere, each polished by
// projected gradient ascent on |q|.
double bruteForceMaximum(const Vector& G, const Matrix& H, double rho, std::mt19937& random) {
  const int n = G.size();
  std::normal_distribution<double> normal;
  double best = 0;
  Vector d(n), gradient(n);
  for (int start = 0; start < 64; start++) {
    for (int i = 0; i < n; i++) d[i] = normal(random);
    d.scale(rho / d.norm2());
    for (int iteration = 0; iteration < 200; iteration++) {
      const double q = quadraticValue(G, H, d);
      H.apply(gradient, d);
      gradient += G;
      const double step = (q < 0 ? -0.05 : 0.05) * rho / (gradient.norm2() + 1e-300);
      for (int i = 0; i < n; i++) d[i] += step * gradient[i];
      d.scale(rho / d.norm2());
    }
    best = std::fmax(best, std::fabs(quadraticValue(G, H, d)));
  }
  return best;
}

// Known shortfall. The method keeps the best of four directions of one plane, with
// estimates of their values that drop the cross terms of the plane, and it takes the
// curvature direction alone whenever |G| D.D < 0.5 - 2 rho |D.HD|, a test that does not scale
// with G, H and rho. On random cases it therefore falls well short of the true maximum now and
// then, and the value it reports (vmax) can differ from the value its step reaches. The test
// pins what does hold, the step lengths of the four candidates and a reached value above 0
// and never above the true maximum at the step's length, and prints the measured shares of
// the maximum on the sphere of radius rho (with this seed: reached 0.063 to 1.235, median
// 0.846; vmax 0.176 to 0.998, median 0.767).
TEST(MaximizeInBall, KnownShortfallRandomCasesAgainstTheTrueMaximum) {
  const unsigned kSeed = 20240611;
  std::printf("maximizeInBall random cases: seed %u\n", kSeed);
  SCOPED_TRACE(::testing::Message() << "seed " << kSeed);
  std::mt19937 random(kSeed);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> radius(0.1, 3.0);
  const int n = 4;
  std::vector<double> reachedShares, reportedShares;
  for (int trial = 0; trial < 100; trial++) {
    SCOPED_TRACE(::testing::Message() << "case " << trial);
    Vector G(n);
    Matrix H(n, n);
    for (int i = 0; i < n; i++) {
      G[i] = normal(random);
      for (int j = 0; j <= i; j++) H[i][j] = H[j][i] = normal(random);
    }
    const double rho = radius(random);
    double vmax = -1;
    const Vector d = maximizeInBall(G, H, rho, &vmax);
    ASSERT_EQ(d.size(), n);
    const double reached = std::fabs(quadraticValue(G, H, d));
    const double truth = bruteForceMaximum(G, H, rho, random);
    // D and V have length rho, the diagonal candidates (D +- V)/sqrt(2) at most sqrt(2) rho.
    EXPECT_LE(d.norm2(), std::sqrt(2.0) * rho * (1 + kTight));
    EXPECT_GT(reached, 0);
    // A diagonal candidate longer than rho may pass the maximum on the sphere of radius rho,
    // never the one on the sphere of its own length.
    const double length = d.norm2();
    const double truthAtLength = length > rho ? bruteForceMaximum(G, H, length, random) : truth;
    EXPECT_LE(reached, truthAtLength * (1 + kBruteForceSlack));
    EXPECT_GT(vmax, 0);
    reachedShares.push_back(reached / truth);
    reportedShares.push_back(vmax / truth);
  }
  std::sort(reachedShares.begin(), reachedShares.end());
  std::sort(reportedShares.begin(), reportedShares.end());
  std::printf("reached / true maximum: min %.3f, median %.3f, max %.3f\n", reachedShares.front(),
              reachedShares[reachedShares.size() / 2], reachedShares.back());
  std::printf("vmax / true maximum: min %.3f, median %.3f, max %.3f\n", reportedShares.front(),
              reportedShares[reportedShares.size() / 2], reportedShares.back());
}

// The maximiser does not change under (G, H, rho) -> (c G, sqrt(c) H, sqrt(c) rho), which
// multiplies |G.d + d.Hd/2| by c^(3/2) and d by sqrt(c). With c = 4^m the map is exact, and
// beyond its window of safe magnitudes the method works on the copy scaled back to unit size,
// which must give the answer of the unit case (to the rounding of the Euclidean norm, whose
// summation depends on the magnitude of the entries). Two steps of the method are
// not homogeneous under the map: the constant 0.5 of the single-direction test and the
// curvature estimate of the rotated plane (both kept as designed, see maximizeInBall.cpp).
// The cases therefore take H nearly diagonal with one dominant entry (V and D = H V nearly
// parallel, so D stays H V) and G nearly along D, so that the single-direction step is taken
// at every scale through the homogeneous test (part of D orthogonal to G below 1e-4); they
// are mapped by m = 40 .. 150 (the range of the Lagrange Hessians of small rho; from m = 73
// on the unscaled products overflowed and the same cases gave NaN steps). (Much smaller
// scales reach the absolute gradient threshold 1e-10 of the method.)
TEST(MaximizeInBall, ScaledProblemGivesTheScaledMaximiser) {
  const unsigned kSeed = 20240612;
  SCOPED_TRACE(::testing::Message() << "seed " << kSeed);
  std::mt19937 random(kSeed);
  std::uniform_real_distribution<double> entry(-1, 1);
  const int n = 4;
  for (int trial = 0; trial < 30; trial++) {
    Matrix H(n, n);
    for (int i = 0; i < n; i++) {
      H[i][i] = (i == trial % n ? 3 : 1) * entry(random);
      for (int j = 0; j < i; j++) H[i][j] = H[j][i] = 1e-3 * entry(random);
    }
    const Vector D = H.apply(H.maxColumn());
    const double size = 1 / D.normInf();
    Vector G(n);
    for (int i = 0; i < n; i++) G[i] = size * D[i] + 1e-4 * entry(random);
    const double rho = 0.5;
    double vmax = -1;
    const Vector d = maximizeInBall(G, H, rho, &vmax);
    ASSERT_EQ(d.size(), n);
    for (int m : {-10, 40, 73, 100, 150}) {
      SCOPED_TRACE(::testing::Message() << "case " << trial << ", c = 4^" << m);
      Vector cG(n);
      Matrix cH(n, n);
      for (int i = 0; i < n; i++) {
        cG[i] = std::ldexp(G[i], 2 * m);
        for (int j = 0; j < n; j++) cH[i][j] = std::ldexp(H[i][j], m);
      }
      double scaledVmax = -1;
      const Vector scaled = maximizeInBall(cG, cH, std::ldexp(rho, m), &scaledVmax);
      ASSERT_EQ(scaled.size(), n);
      for (int i = 0; i < n; i++) EXPECT_NEAR(std::ldexp(scaled[i], -m), d[i], kTight * rho) << i;
      EXPECT_NEAR(std::ldexp(scaledVmax, -3 * m), vmax, kTight * vmax);
    }
  }
}

// Regression: the Lagrange polynomials of a set at rho = 1e-15 have gradients of 1e15 and
// Hessians of 1e30; the unscaled method overflowed on them and returned NaN steps, which
// were evaluated. The step must be finite, of length about rho, and raise |q|.
TEST(MaximizeInBall, LagrangeDerivativesAtTinyRhoGiveAFiniteStep) {
  const double rho = 1e-15;
  const Vector G = makeVector({0.3 / rho, -0.7 / rho, 0.2 / rho});
  const Matrix H = matrixOf(3, {2 / (rho * rho), -1 / (rho * rho), 0.5 / (rho * rho),  //
                                -1 / (rho * rho), -3 / (rho * rho), 0,                 //
                                0.5 / (rho * rho), 0, 1 / (rho * rho)});
  double vmax = -1;
  const Vector d = maximizeInBall(G, H, rho, &vmax);
  ASSERT_EQ(d.size(), 3);
  EXPECT_TRUE(d.isFinite());
  EXPECT_TRUE(std::isfinite(vmax));
  EXPECT_LE(d.norm2(), std::sqrt(2.0) * rho * (1 + kTight));
  EXPECT_GE(d.norm2(), rho / std::sqrt(2.0) * (1 - kTight));
  // |q| is of order 1 on the ball (the method reaches a share of the maximum, see above).
  EXPECT_GT(std::fabs(quadraticValue(G, H, d)), 0.1);
}

}  // namespace
}  // namespace TALMIR
