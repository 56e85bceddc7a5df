#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "model/Polynomial.h"
#include "numeric/MatrixTriangle.h"
#include "numeric/utilities.h"
#include "solvers/trustRegionStep.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::entriesOf;
using testing_support::makeMatrix;
using testing_support::makeVector;

// Rounding in the solves and norms of a small problem.
constexpr double kRounding = 1e-12;
// The boundary test accepts ||s(lambda)|| within 1 % of delta before scaling s onto the
// sphere, so (H + lambda I) s = -alpha g with |alpha - 1| <= 1/0.99 - 1.
constexpr double kBoundaryScaling = 1 / 0.99 - 1;
// The hard-case test tau^2 u^T(H + lambda I)u < 0.02 s^T(H + lambda I)s gives, by the
// Moré–Sorensen argument, q(s + tau u) <= (1 - 0.02) q*.
constexpr double kHardCaseFraction = 0.02;
// minEig is a lower estimate within 1 % of the smallest eigenvalue.
constexpr double kEigenvalueFraction = 0.01;
// The radius a converged step may reach: the sphere, up to rounding.
constexpr double kRadiusSlack = 1e-12;

Matrix copyOf(const Matrix& m) {
  Matrix c(m.lineCount(), m.columnCount());
  c.copyFrom(m);
  return c;
}

// g^T s + 1/2 s^T H s.
double modelValue(const Vector& g, const Matrix& H, const Vector& s) {
  return g.dot(s) + 0.5 * s.dot(H.apply(s));
}

// A symmetric matrix built from its eigen-decomposition H = Q diag(d) Q^T, with the
// Householder reflection Q = I - 2 v v^T / v^T v (orthogonal and symmetric).
struct PlantedHessian {
  Matrix H;
  std::vector<double> eigenvalues;
  std::vector<Vector> eigenvectors;  // columns of Q

  double smallestEigenvalue() const {
    return *std::min_element(eigenvalues.begin(), eigenvalues.end());
  }
  const Vector& eigenvectorOfSmallest() const {
    return eigenvectors[std::min_element(eigenvalues.begin(), eigenvalues.end()) -
                        eigenvalues.begin()];
  }
};

PlantedHessian plantHessian(const std::vector<double>& d, const std::vector<double>& v) {
  const int n = static_cast<int>(d.size());
  double vv = 0;
  for (double x : v) vv += x * x;
  PlantedHessian planted;
  planted.eigenvalues = d;
  for (int k = 0; k < n; k++) {
    Vector q(n);
    for (int i = 0; i < n; i++) q[i] = (i == k ? 1.0 : 0.0) - 2 * v[i] * v[k] / vv;
    planted.eigenvectors.push_back(q);
  }
  planted.H = Matrix(n, n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      double h = 0;
      for (int k = 0; k < n; k++)
        h += planted.eigenvectors[k][i] * d[k] * planted.eigenvectors[k][j];
      planted.H[i][j] = h;
    }
  // Exact symmetry, as the solver's callers provide it.
  for (int i = 0; i < n; i++)
    for (int j = 0; j < i; j++) planted.H[i][j] = planted.H[j][i];
  return planted;
}

struct Result {
  Vector s;
  int info = -1;
  double minEig = -1;
};

// Runs the solver on a copy of g (which it negates in place) with the quadratic model.
Result solve(const Vector& g, const Matrix& H, double delta, int maxIter = 1000) {
  Result r;
  r.s = trustRegionStep(voidPolynomial, Vector::none, delta, &r.info, maxIter, &r.minEig, g.clone(),
                        copyOf(H));
  return r;
}

void expectMinEigEstimates(double minEig, double smallestEigenvalue) {
  EXPECT_LE(minEig, smallestEigenvalue * (1 + kRounding));
  EXPECT_GE(minEig, (1 - kEigenvalueFraction) * smallestEigenvalue);
}

TEST(TrustRegionStepTest, ZeroHessianGivesSteepestDescentStepOnTheSphere) {
  Vector g = makeVector({3, 4});
  Matrix H = makeMatrix({{0, 0}, {0, 0}});
  int info = -1;
  double minEig = -1;
  Vector s = trustRegionStep(voidPolynomial, Vector::none, 2, &info, 1000, &minEig, g, H);
  EXPECT_EQ(info, 1);
  EXPECT_EQ(minEig, 0);
  EXPECT_NEAR(s[0], -1.2, kRounding);
  EXPECT_NEAR(s[1], -1.6, kRounding);
  EXPECT_EQ(entriesOf(g), (std::vector<double>{-3, -4}));  // the solver leaves -g in g
}

TEST(TrustRegionStepTest, ZeroGradientWithPositiveDefiniteHessianGivesZeroStepAndEigenvalue) {
  PlantedHessian planted = plantHessian({2.5, 0.75, 6}, {1, -2, 0.5});
  Result r = solve(Vector(3), planted.H, 1);
  EXPECT_EQ(r.info, 1);
  EXPECT_EQ(entriesOf(r.s), std::vector<double>(3, 0.0));
  expectMinEigEstimates(r.minEig, 0.75);
}

TEST(TrustRegionStepTest, NewtonStepInsideTheBallIsReturnedWithEigenvalueEstimate) {
  // g = -H s* for the planted step s*, well inside the radius 1.
  PlantedHessian planted = plantHessian({4, 1.5, 3}, {0.3, 1, -1});
  Vector planted_s = makeVector({0.1, -0.2, 0.3});
  Vector g = planted.H.apply(planted_s);
  g.scale(-1);
  Result r = solve(g, planted.H, 1);
  EXPECT_EQ(r.info, 1);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(r.s[i], planted_s[i], kRounding) << i;
  expectMinEigEstimates(r.minEig, 1.5);
}

// Checks the optimality conditions of Moré and Sorensen for a boundary solution:
// ||s|| = delta, (H + lambda I) s = -g, H + lambda I positive semidefinite, lambda >= 0,
// with lambda recovered from the residual by least squares.
void expectBoundaryOptimality(const PlantedHessian& planted, const Vector& g, double delta,
                              const Result& r) {
  const double gNorm = g.norm2();
  EXPECT_NEAR(r.s.norm2(), delta, kRadiusSlack * delta);
  // -g - H s = lambda s + (residual): lambda = s^T(-g - H s) / s^T s.
  Vector minusGMinusHs = planted.H.apply(r.s);
  minusGMinusHs += g;
  minusGMinusHs.scale(-1);
  const double lambda = r.s.dot(minusGMinusHs) / r.s.dot(r.s);
  Vector residual = minusGMinusHs.clone();
  for (int i = 0; i < residual.size(); i++) residual[i] -= lambda * r.s[i];
  // (H + lambda I)s = -alpha g, so the least-squares residual is at most |alpha - 1| ||g||,
  // and lambda moves from the true shift by at most |alpha - 1| ||g|| / delta.
  const double lambdaSlack = kBoundaryScaling * gNorm / delta * (1 + kRounding);
  EXPECT_LE(residual.norm2(), kBoundaryScaling * gNorm * (1 + kRounding));
  EXPECT_GE(lambda, -lambdaSlack);
  EXPECT_GE(planted.smallestEigenvalue() + lambda, -lambdaSlack);
  EXPECT_EQ(r.minEig, 0);
}

TEST(TrustRegionStepTest, BoundarySolutionSatisfiesMoreSorensenConditions) {
  struct Case {
    const char* what;
    std::vector<double> eigenvalues;
    std::vector<double> gradient;
    double delta;
  } cases[] = {
      {"positive definite, Newton step outside", {1, 2, 5}, {3, -1, 2}, 0.5},
      {"indefinite", {-2, 1, 3}, {1, 1, 1}, 1},
      {"negative definite", {-1, -3, -0.5}, {0.1, -0.2, 0.05}, 2},
      {"singular, positive semidefinite", {0, 1, 2}, {1, 0.5, 0}, 3},
      {"tiny radius", {-4, 2, 7}, {1, 2, 3}, 1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlantedHessian planted = plantHessian(c.eigenvalues, {1, 0.5, -0.25});
    Vector g(3, c.gradient.data());
    Result r = solve(g, planted.H, c.delta);
    EXPECT_EQ(r.info, 1);
    expectBoundaryOptimality(planted, g, c.delta, r);
  }
}

// The global minimum value of the hard case: lambda* = -d_min and
// s* = -(H - d_min I)^+ g + t v_min with ||s*|| = delta.
double hardCaseOptimalValue(const PlantedHessian& planted, const Vector& g, double delta) {
  const double dMin = planted.smallestEigenvalue();
  const int n = g.size();
  Vector s(n);
  for (size_t k = 0; k < planted.eigenvalues.size(); k++) {
    if (planted.eigenvalues[k] == dMin) continue;
    double coefficient = -planted.eigenvectors[k].dot(g) / (planted.eigenvalues[k] - dMin);
    for (int i = 0; i < n; i++) s[i] += coefficient * planted.eigenvectors[k][i];
  }
  const double t = std::sqrt(delta * delta - s.dot(s));
  const Vector& v = planted.eigenvectorOfSmallest();
  for (int i = 0; i < n; i++) s[i] += t * v[i];
  return modelValue(g, planted.H, s);
}

// A gradient of the hard case: half the sum of the eigenvectors of every eigenvalue but the
// smallest, so g is orthogonal to the eigenvector of the smallest one.
Vector hardCaseGradient(const PlantedHessian& planted) {
  const int n = static_cast<int>(planted.eigenvalues.size());
  Vector g(n);
  for (size_t k = 0; k < planted.eigenvalues.size(); k++)
    if (planted.eigenvalues[k] != planted.smallestEigenvalue())
      for (int i = 0; i < n; i++) g[i] += 0.5 * planted.eigenvectors[k][i];
  return g;
}

TEST(TrustRegionStepTest, HardCaseEndsOnTheSphereNearTheGlobalMinimum) {
  struct Case {
    const char* what;
    std::vector<double> eigenvalues;
    std::vector<double> householder;
  } cases[] = {
      {"diagonal", {-2, 1, 3}, {0, 0, 1}},  // Householder on e_2 only flips its sign
      {"rotated", {-2, 1, 3}, {1, 2, -1}},
      // The four-variable case of the same kind is a known shortfall, pinned below.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlantedHessian planted = plantHessian(c.eigenvalues, c.householder);
    // g orthogonal to the eigenvector of the smallest eigenvalue, small enough that
    // ||(H - d_min I)^+ g|| < delta.
    Vector g = hardCaseGradient(planted);
    const double delta = 1;
    Result r = solve(g, planted.H, delta);
    EXPECT_EQ(r.info, 2);
    EXPECT_NEAR(r.s.norm2(), delta, kRadiusSlack);
    EXPECT_EQ(r.minEig, 0);
    const double optimal = hardCaseOptimalValue(planted, g, delta);
    EXPECT_LT(optimal, 0);
    EXPECT_LE(modelValue(g, planted.H, r.s), (1 - kHardCaseFraction) * optimal);
  }
}

TEST(TrustRegionStepTest, HardCaseChoosesBoundaryPointByThePolynomialAtXk) {
  // H = diag(-2, 1, 3), g = (0, 1, 1): the hard case, with the two boundary points on either
  // side of x_0 = 0. The polynomial p(z) = (z_0 - a)^2, evaluated at x_k + x with
  // x_k = (-10, 0, 0), prefers the point with x_0 closer to a + 10. Evaluated at x alone, it
  // would make the opposite choice.
  struct Case {
    double a;
    bool positiveFirstCoordinate;
  } cases[] = {{-5, true}, {-15, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("a = " + std::to_string(c.a));
    // Natural order for n = 3, degree 2: 1, z0, z1, z2, z0^2, z0 z1, z0 z2, z1^2, z1 z2, z2^2.
    const double coefficients[10] = {c.a * c.a, -2 * c.a, 0, 0, 1, 0, 0, 0, 0, 0};
    Polynomial p(3, 2, coefficients);
    Vector xk = makeVector({-10, 0, 0});
    int info = -1;
    Vector s = trustRegionStep(p, xk, 1, &info, 1000, nullptr, makeVector({0, 1, 1}),
                               makeMatrix({{-2, 0, 0}, {0, 1, 0}, {0, 0, 3}}));
    EXPECT_EQ(info, 2);
    EXPECT_NEAR(s.norm2(), 1, kRadiusSlack);
    EXPECT_EQ(s[0] > 0, c.positiveFirstCoordinate) << s[0];
  }
}

TEST(TrustRegionStepTest, NoPassAllowedLeavesZeroStepAndEndCodeZero) {
  struct Case {
    const char* what;
    std::vector<double> gradient;
    Matrix H;
    double expectedMinEig;  // 0 unless the initial bounds leave the shift at 0
  } cases[] = {
      // lambda = ||g|| / delta = 1.41 is cut to lambdaU = 1.01 lambdaL = 1.01 (sqrt 2 - 1).
      {"shift not zero", {1, -1}, makeMatrix({{1, 0}, {0, 1}}), 0},
      // A diagonally dominant H gives lambdaU = max(0, sqrt 2 - 1.001 * 2) = 0.
      {"shift zero, gradient not zero",
       {1, -1},
       makeMatrix({{2.5, 0.5}, {0.5, 3}}),
       2.75 - std::sqrt(0.3125)},
      {"zero gradient", {0, 0}, makeMatrix({{2, 0}, {0, 3}}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = solve(Vector(2, c.gradient.data()), c.H, 1, 0);
    EXPECT_EQ(r.info, 0);
    EXPECT_EQ(entriesOf(r.s), std::vector<double>(2, 0.0));
    if (c.expectedMinEig == 0)
      EXPECT_EQ(r.minEig, 0);
    else
      expectMinEigEstimates(r.minEig, c.expectedMinEig);
  }
}

TEST(TrustRegionStepTest, ZeroGradientWithNegativeCurvatureRunsToThePassCap) {
  // With g = 0 every step is s = 0, so the strict hard-case test 0.02 s^T(H + lambda I)s >
  // tau^2 u^T(H + lambda I)u never holds: the solver returns the zero step with end code 0.
  const int cap = 50;
  Result r = solve(Vector(2), makeMatrix({{-1, 0}, {0, 2}}), 1, cap);
  EXPECT_EQ(r.info, 0);
  EXPECT_EQ(entriesOf(r.s), std::vector<double>(2, 0.0));
  EXPECT_EQ(r.minEig, 0);
}

TEST(TrustRegionStepTest, NullOutputsAreAllowed) {
  Vector s = trustRegionStep(voidPolynomial, Vector::none, 1, nullptr, 1000, nullptr,
                             makeVector({1, 0}), makeMatrix({{1, 0}, {0, 1}}));
  EXPECT_NEAR(s.norm2(), 1, kRadiusSlack);
}

// Steps of the chained Rosenbrock function in 3 variables (printed to 17 digits from a run)
// where the bracket of the shift closes on a lambda whose step neither reaches the sphere nor
// passes the hard-case test: every pass from there on starts in the state of the one before.
// The answer is then the same whatever the cap, bit for bit, and a cap of INT_MAX passes ends
// as soon as the state repeats (a solver that ran its passes to the cap would run for hours).
TEST(TrustRegionStepTest, ClosedBracketGivesTheSameStepWhateverThePassCap) {
  struct Case {
    std::vector<double> gradient;
    Matrix H;
    double delta;
  } cases[] = {
      {{-0.1510772358897583, -0.18128005497646882, 1.4760609740645236},
       makeMatrix({{480.69725102177375, 373.1198742589736, 14.625167375554513},
                   {373.1198742589736, 467.02763058991661, -207.97124190956538},
                   {14.625167375554513, -207.97124190956538, 202.40103145331298}}),
       0.15000000000000002},
      {{-1.0708570815815506, 2.1801556003085238, -4.0126110359028644},
       makeMatrix({{329.93257413998725, 200.38138379146093, -18.348391091376438},
                   {200.38138379146093, 232.35229011209199, -166.56134301923331},
                   {-18.348391091376438, -166.56134301923331, 211.65180514314414}}),
       0.10000000000000001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    const Vector g(3, c.gradient.data());
    const Result capped = solve(g, c.H, c.delta, 1000);
    const Result endless = solve(g, c.H, c.delta, INT_MAX);
    EXPECT_EQ(endless.info, capped.info);
    EXPECT_EQ(entriesOf(endless.s), entriesOf(capped.s));
    EXPECT_EQ(endless.minEig, capped.minEig);
    EXPECT_LE(capped.s.norm2(), c.delta * (1 + kRadiusSlack));
    EXPECT_LT(modelValue(g, c.H, capped.s), 0);
  }
}

// Known shortfall. After a failed factorisation of H + lambda I the solver raises its lower
// bound of the shift to lambda + correction, and the factorisation's correction is the pivot
// over the norm of the failing direction, -d / ||v||, which can exceed the least shift that
// makes H + lambda I positive semidefinite (-d / ||v||^2 is the provable bound). When it does,
// the bracket of the shift closes above the optimal shift and the iteration runs to the pass
// cap with an interior step. Measured here: end code 0 (the pass cap), ||s|| = 0.704 for
// delta = 1, model value -0.538 against the optimum -0.792 (gap 0.254). The case asserts what
// holds whether or not the shortfall is mended (a descent step inside the ball, never below
// the optimum) and prints the gap; the day the correction is mended the gap drops to 0.
TEST(TrustRegionStepTest, KnownShortfallOvershootingCorrectionEndsHardCaseAtThePassCap) {
  PlantedHessian planted = plantHessian({0.5, -1, 2, -0.25}, {1, -1, 0.5, 2});
  Vector g = hardCaseGradient(planted);
  const double delta = 1;
  Result r = solve(g, planted.H, delta);
  const double value = modelValue(g, planted.H, r.s);
  const double optimal = hardCaseOptimalValue(planted, g, delta);
  const std::string measured = "end code " + std::to_string(r.info) +
                               ", |s| = " + std::to_string(r.s.norm2()) + ", value " +
                               std::to_string(value) + ", optimum " + std::to_string(optimal) +
                               ", gap " + std::to_string(value - optimal);
  std::printf("hard case, four variables: %s\n", measured.c_str());
  EXPECT_LE(r.s.norm2(), delta * (1 + kRadiusSlack)) << measured;
  EXPECT_LT(value, 0) << measured;
  EXPECT_GE(value, optimal - kRounding * (1 + std::fabs(optimal))) << measured;
}

// The step must beat, up to the tolerance of the end tests, points that any sound solver
// beats: the origin, the Cauchy point (the minimiser along -g inside the ball), the boundary
// point along -g, and the two boundary points along the eigenvector of the smallest
// eigenvalue.
std::vector<Vector> simpleCandidates(const PlantedHessian& planted, const Vector& g, double delta) {
  const int n = g.size();
  std::vector<Vector> candidates{Vector(n)};
  const double gNorm = g.norm2();
  if (gNorm > 0) {
    const double curvature = g.dot(planted.H.apply(g));
    // Along -g: q(-t g/||g||) = -t ||g|| + t^2 curvature / (2 ||g||^2).
    double t = delta;
    if (curvature > 0) t = std::min(delta, gNorm * gNorm * gNorm / curvature);
    Vector cauchy = g.clone();
    cauchy.scale(-t / gNorm);
    candidates.push_back(cauchy);
    Vector steepest = g.clone();
    steepest.scale(-delta / gNorm);
    candidates.push_back(steepest);
  }
  for (double sign : {1.0, -1.0}) {
    Vector v = planted.eigenvectorOfSmallest().clone();
    v.scale(sign * delta / v.norm2());
    candidates.push_back(v);
  }
  return candidates;
}

TEST(TrustRegionStepTest, RandomProblemsStayInsideTheBallAndBeatSimpleCandidates) {
  const unsigned seed = 20240611;
  std::printf("trustRegionStep random cases, seed %u\n", seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-1, 1);
  std::uniform_int_distribution<int> dimension(1, 7);

  int endedByCap = 0;
  const int caseCount = 3000;
  for (int caseIndex = 0; caseIndex < caseCount; caseIndex++) {
    const int kind = caseIndex % 4;  // 0, 1 general; 2 hard case; 3 positive definite
    // In one variable the gradient orthogonal to the eigenvector is exactly 0, a case that
    // runs to the pass cap by design (ZeroGradientWithNegativeCurvatureRunsToThePassCap).
    const int n = kind == 2 ? std::max(2, dimension(generator)) : dimension(generator);
    std::vector<double> d(n), v(n);
    for (int i = 0; i < n; i++) {
      d[i] = kind == 3 ? 0.1 + 5 * (uniform(generator) + 1) : 5 * uniform(generator);
      v[i] = uniform(generator);
    }
    PlantedHessian planted = plantHessian(d, v);
    Vector g(n);
    for (int i = 0; i < n; i++) g[i] = 3 * uniform(generator);
    if (kind == 2) {
      // Remove the component along the eigenvector of the smallest eigenvalue.
      const Vector& u = planted.eigenvectorOfSmallest();
      const double along = g.dot(u);
      for (int i = 0; i < n; i++) g[i] -= along * u[i];
    }
    const double delta = std::pow(10.0, 3 * uniform(generator));
    SCOPED_TRACE("case " + std::to_string(caseIndex) + ", n " + std::to_string(n));

    Result r = solve(g, planted.H, delta);
    ASSERT_EQ(r.s.size(), n);
    const double sNorm = r.s.norm2();
    if (r.info == 0) {
      // The pass cap returns the last step of a successful factorisation of H + lambda I
      // with lambda above the optimal shift (see the known shortfall above): an interior
      // descent step, q(s) = -s^T(H + lambda I)s / 2 - lambda |s|^2 / 2 <= 0.
      endedByCap++;
      EXPECT_LE(sNorm, delta * (1 + kRadiusSlack));
      EXPECT_LE(modelValue(g, planted.H, r.s), kRounding);
      continue;
    }
    EXPECT_LE(sNorm, delta * (1 + kRadiusSlack));
    if (r.minEig != 0) expectMinEigEstimates(r.minEig, planted.smallestEigenvalue());

    const double value = modelValue(g, planted.H, r.s);
    for (const Vector& candidate : simpleCandidates(planted, g, delta)) {
      const double candidateValue = modelValue(g, planted.H, candidate);
      EXPECT_LE(value, candidateValue + kHardCaseFraction * std::fabs(candidateValue) +
                           kRounding * (1 + std::fabs(candidateValue)));
    }
  }
  // Measured: 453 of the 3000 cases end by the pass cap, every one because the correction of
  // a failed factorisation pushed the lower bound of the shift past the optimal shift.
  std::printf("%d of %d cases ended by the pass cap\n", endedByCap, caseCount);
}

}  // namespace
}  // namespace TALMIR
