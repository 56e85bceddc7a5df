// The interpolation model: construction around a starting point (site layout, use of the
// evaluation record, retries of failed evaluations and their bound), and its upkeep (point
// exchange, error bound, choice of the point to replace, validity test, translation).
// Most cases are built from their answer: a quadratic objective must be reproduced, every
// interpolation point must be interpolated and the Lagrange basis must stay cardinal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/InterPolynomial.h"
#include "model/basisThreads.h"
#include "numeric/utilities.h"
#include "support/CountingObjective.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::consoleText;
using testing_support::CountingObjective;
using testing_support::keyWaits;
using testing_support::makeVector;

// Sites built as x0 +- rho e_i from binary fractions are exact; mirrored sites carry one
// rounding of 0.7 or 0.65.
constexpr double kTight = 1e-14;
// The basis comes from N pivots of size about 1 and N^2 polynomial updates on points of
// size rho: values of order 1 computed with a few hundred roundings each.
constexpr double kCardinal = 1e-10;
// Model values of order 1 to 10 carry the rounding of the basis times the point values.
constexpr double kInterpolation = 1e-9;

// A quadratic in three variables with a full Hessian.
double quadratic3(const Vector& x) {
  return 1 + 0.5 * x[0] - x[1] + 0.25 * x[2] + x[0] * x[0] + 0.5 * x[0] * x[1] + 2 * x[1] * x[1] -
         0.3 * x[1] * x[2] + 0.8 * x[2] * x[2];
}

// Not a polynomial: the model only interpolates it.
double smooth3(const Vector& x) {
  return std::exp(0.3 * x[0]) + std::sin(x[1]) * x[2] + 0.1 * std::pow(x[0], 4) + x[2] * x[2];
}

// Line 0 of the objective's record: the start point x0 with its value (not counted as an
// evaluation).
void recordStart(CountingObjective& objective, const Vector& x0) {
  objective.saveValue(x0, objective.function(x0), 0);
}

void expectCardinal(const InterPolynomial& model) {
  for (int i = 0; i < model.pointCount; i++)
    for (int j = 0; j < model.pointCount; j++)
      EXPECT_NEAR(model.lagrange[i](model.points[j]), i == j ? 1.0 : 0.0, kCardinal)
          << "L_" << i << " at point " << j;
}

// q(p_j) = values[j] for every interpolation point.
void expectInterpolates(const InterPolynomial& model, const std::vector<double>& values) {
  for (int j = 0; j < model.pointCount; j++)
    EXPECT_NEAR(model(model.points[j]), values[j], kInterpolation) << "point " << j;
}

std::vector<double> valuesOf(const InterPolynomial& model) {
  return std::vector<double>(model.pointValues.data(), model.pointValues.data() + model.pointCount);
}

bool samePoint(const Vector& a, const Vector& b, double tolerance) {
  return a.size() == b.size() && a.distanceInf(b) <= tolerance;
}

TEST(InterPolynomialConstruction, QuadraticObjectiveIsReproducedExactly) {
  CountingObjective objective(3, quadratic3);
  const Vector x0 = makeVector({0.5, -1, 2});
  recordStart(objective, x0);
  const double rho = 0.25;
  testing_support::clearConsole();
  InterPolynomial model(2, rho, objective.data, &objective);

  ASSERT_TRUE(model.hasBasis());
  const int N = 10;
  EXPECT_EQ(model.pointCount, N);
  // The first pass finds nothing in the record and gives up silently; the second evaluates
  // the N - 1 missing sites and records each of them.
  EXPECT_EQ(objective.evaluations, N - 1);
  EXPECT_EQ(objective.data.lineCount(), N);
  EXPECT_EQ(consoleText(), "Constructing first quadratic ... (N=10)\n..........\n");

  // The best point is the base point and the origin of the model's coordinates.
  EXPECT_EQ(model.bestIndex, 0);
  EXPECT_TRUE(model.points[0].isZero());
  for (int j = 0; j < N; j++) {
    EXPECT_LE(model.pointValues[0], model.pointValues[j]);
    EXPECT_NEAR(quadratic3(model.basePoint + model.points[j]), model.pointValues[j], kTight);
  }
  expectCardinal(model);
  expectInterpolates(model, valuesOf(model));

  // The model is the objective itself, far from the interpolation points too.
  const unsigned kSeed = 7301;
  std::printf("quadratic reproduction: seed %u\n", kSeed);
  std::mt19937 random(kSeed);
  std::uniform_real_distribution<double> coordinate(-3, 3);
  for (int trial = 0; trial < 20; trial++) {
    const Vector x = makeVector({coordinate(random), coordinate(random), coordinate(random)});
    EXPECT_NEAR(model(x - model.basePoint), quadratic3(x), kInterpolation * 10)
        << "seed " << kSeed << " trial " << trial;
  }
}

TEST(InterPolynomialConstruction, SecondSiteAlongEachAxisFollowsTheFirstValue) {
  // f = 1 + a (x1 - 1) + b (x2 + 2), so f0 = 1 at x0 = (1, -2) and rho = 1/2. Along an axis
  // where the first site is strictly better, the second one goes twice as far; otherwise
  // (a tie included) to the opposite side. The mixed site combines both second steps.
  struct Case {
    const char* what;
    double a, b;
    std::vector<std::vector<double>> evaluated;  // in the order of evaluation
  };
  const std::vector<Case> cases = {
      {"descent along x1, ascent along x2",
       -1,
       1,
       {{1.5, -2}, {1, -1.5}, {2, -2}, {1, -2.5}, {1.5, -2.5}}},
      {"tie along x1, descent along x2",
       0,
       -1,
       {{1.5, -2}, {1, -1.5}, {0.5, -2}, {1, -1}, {0.5, -1.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingObjective objective(
        2, [&c](const Vector& x) { return 1 + c.a * (x[0] - 1) + c.b * (x[1] + 2); });
    recordStart(objective, makeVector({1, -2}));
    InterPolynomial model(2, 0.5, objective.data, &objective);
    ASSERT_TRUE(model.hasBasis());
    ASSERT_EQ(objective.evaluations, 5);
    for (int i = 0; i < 5; i++) {
      EXPECT_EQ(objective.evaluatedPoints[i][0], c.evaluated[i][0]) << "evaluation " << i;
      EXPECT_EQ(objective.evaluatedPoints[i][1], c.evaluated[i][1]) << "evaluation " << i;
    }
    expectCardinal(model);
    expectInterpolates(model, valuesOf(model));
  }
}

TEST(InterPolynomialConstruction, FailedSiteIsRetriedAtItsMirrorImage) {
  // x0 = (1, -2), rho = 1/2, f descending along x1 and ascending along x2: the sites are
  // (1.5, -2), (1, -1.5), then (2, -2), (1, -2.5) and the mixed site (1.5, -2.5). A failed
  // first-order site moves to x0 + 0.7 (x0 - site), a failed second-order one to
  // x0 + 0.65 (x0 - site); each retry comes after the rest of its batch.
  struct Case {
    const char* what;
    std::vector<double> failing;
    std::vector<double> retry;
    int retryEvaluation;  // index of the retry among the evaluations
  };
  const std::vector<Case> cases = {
      {"first-order site x0 + rho e1", {1.5, -2}, {1 - 0.7 * 0.5, -2}, 2},
      {"mixed second-order site", {1.5, -2.5}, {1 - 0.65 * 0.5, -2 + 0.65 * 0.5}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingObjective objective(2, [](const Vector& x) { return 1 - (x[0] - 1) + (x[1] + 2); });
    const Vector failing = makeVector({c.failing[0], c.failing[1]});
    const Vector retry = makeVector({c.retry[0], c.retry[1]});
    objective.failAt(failing);
    recordStart(objective, makeVector({1, -2}));
    InterPolynomial model(2, 0.5, objective.data, &objective);

    ASSERT_TRUE(model.hasBasis());
    ASSERT_EQ(objective.evaluations, 6);
    EXPECT_TRUE(samePoint(objective.evaluatedPoints[c.retryEvaluation], retry, kTight));
    // Both evaluations are in the record: the failed one with its flag.
    int failedLines = 0, retryLines = 0;
    for (int r = 1; r < objective.data.lineCount(); r++) {
      const Vector line = objective.data.getLine(r, 2);
      if (samePoint(line, failing, kTight)) {
        failedLines++;
        EXPECT_EQ(objective.data[r][3], 1.0);
      }
      if (samePoint(line, retry, kTight)) {
        retryLines++;
        EXPECT_EQ(objective.data[r][3], 0.0);
      }
    }
    EXPECT_EQ(failedLines, 1);
    EXPECT_EQ(retryLines, 1);
    // The mirror image takes the failed site's place in the interpolation set.
    bool retryInSet = false;
    for (int j = 0; j < model.pointCount; j++) {
      const Vector p = model.basePoint + model.points[j];
      EXPECT_FALSE(samePoint(p, failing, kTight)) << "point " << j;
      retryInSet = retryInSet || samePoint(p, retry, kTight);
    }
    EXPECT_TRUE(retryInSet);
    expectCardinal(model);
    expectInterpolates(model, valuesOf(model));
  }
}

TEST(InterPolynomialConstruction, RecordHoldingEverySiteNeedsNoEvaluation) {
  // A first model evaluates every site; its record, with every point moved by at most
  // 0.04 rho per coordinate and re-valued, is near enough to each site of a second
  // construction (well within rho / sqrt(2)) to build the second model without a call.
  const double rho = 0.25;
  const Vector x0 = makeVector({0.5, -1, 2});
  CountingObjective first(3, quadratic3);
  recordStart(first, x0);
  InterPolynomial firstModel(2, rho, first.data, &first);
  ASSERT_TRUE(firstModel.hasBasis());

  const unsigned kSeed = 4417;
  std::printf("perturbed record: seed %u\n", kSeed);
  std::mt19937 random(kSeed);
  std::uniform_real_distribution<double> offset(-0.04 * rho, 0.04 * rho);
  CountingObjective second(3, quadratic3);
  recordStart(second, x0);
  for (int r = 1; r < first.data.lineCount(); r++) {
    Vector x = first.data.getLine(r, 3);
    for (int i = 0; i < 3; i++) x[i] += offset(random);
    second.saveValue(x, quadratic3(x), 0);
  }
  testing_support::clearConsole();
  InterPolynomial model(2, rho, second.data, &second);

  ASSERT_TRUE(model.hasBasis());
  EXPECT_EQ(second.evaluations, 0);
  EXPECT_EQ(consoleText(), "Constructing first quadratic ... (N=10)\n..........\n");
  expectCardinal(model);
  expectInterpolates(model, valuesOf(model));
  const Vector x = makeVector({1, 0, 1});
  EXPECT_NEAR(model(x - model.basePoint), quadratic3(x), kInterpolation * 10);
}

TEST(InterPolynomialConstruction, RecordOfTheSitesUpToRoundingKeepsTheSitesThemselves) {
  // The record of an earlier run read through a change of coordinates holds each site up
  // to a unit of rounding: the model must be the one built from the sites themselves, as
  // the earlier run built it (a point moved by a unit of rounding changes every later step).
  const double rho = 0.25;
  const Vector x0 = makeVector({0.5, -1, 2});
  CountingObjective first(3, quadratic3);
  recordStart(first, x0);
  InterPolynomial firstModel(2, rho, first.data, &first);
  ASSERT_TRUE(firstModel.hasBasis());

  CountingObjective second(3, quadratic3);
  recordStart(second, x0);
  for (int r = 1; r < first.data.lineCount(); r++) {
    Vector x = first.data.getLine(r, 3);
    for (int i = 0; i < 3; i++) x[i] = std::nextafter(x[i], r % 2 == 0 ? INF : -INF);
    second.saveValue(x, first.data[r][3], 0);
  }
  InterPolynomial model(2, rho, second.data, &second);

  ASSERT_TRUE(model.hasBasis());
  EXPECT_EQ(second.evaluations, 0);
  for (int j = 0; j < model.pointCount; j++) {
    EXPECT_EQ((model.points[j] + model.basePoint)
                  .distanceInf(firstModel.points[j] + firstModel.basePoint),
              0)
        << "point " << j;
    EXPECT_EQ(model.pointValues[j], firstModel.pointValues[j]) << "point " << j;
  }
}

TEST(InterPolynomialConstruction, PassesTakeRecordPointsWithinTheirTolerances) {
  // x0 = (1, -2), rho = 1/2. The first pass accepts record points within rho / sqrt(2) of a
  // site but gives up, without evaluating, when a site has none; the second accepts points
  // within rho / 2 and evaluates the rest. Lines with an error flag are never used.
  struct Line {
    std::vector<double> x;
    int flag;
  };
  struct Case {
    const char* what;
    std::vector<Line> record;
    int evaluations;
    std::vector<double> firstEvaluated;
  };
  const std::vector<Case> cases = {
      {"point at 0.6 rho from x0 + rho e1, failed line at x0 + rho e2",
       {{{1.5, -2 + 0.6 * 0.5}, 0}, {{1, -1.5}, 1}},
       5,
       {1.5, -2}},
      {"first-order sites recorded, second-order ones missing",
       {{{1.5, -2}, 0}, {{1, -1.5}, 0}},
       3,
       {2, -2}},
      // Distances 1/4 and tolerance rho / 2 are exact: a record point must be strictly
      // within the tolerance.
      {"point exactly rho/2 from x0 + rho e1", {{{1.5, -1.75}, 0}}, 5, {1.5, -2}},
  };
  auto f = [](const Vector& x) { return 1 - (x[0] - 1) + (x[1] + 2); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingObjective objective(2, f);
    recordStart(objective, makeVector({1, -2}));
    for (const Line& line : c.record) {
      const Vector x = makeVector({line.x[0], line.x[1]});
      objective.saveValue(x, f(x), line.flag);
    }
    testing_support::clearConsole();
    InterPolynomial model(2, 0.5, objective.data, &objective);

    ASSERT_TRUE(model.hasBasis());
    ASSERT_EQ(objective.evaluations, c.evaluations);
    EXPECT_EQ(objective.evaluatedPoints[0][0], c.firstEvaluated[0]);
    EXPECT_EQ(objective.evaluatedPoints[0][1], c.firstEvaluated[1]);
    // Only the second pass gets as far as the basis.
    EXPECT_EQ(consoleText(), "Constructing first quadratic ... (N=6)\n......\n");
    expectCardinal(model);
    expectInterpolates(model, valuesOf(model));
  }
}

TEST(InterPolynomialConstruction, BestFeasiblePointBecomesTheBase) {
  // x0 = (1, -2), rho = 1/2, f = 1 - (x1 - 1) + (x2 + 2) / 2: the sites (1.5, -2), (1, -1.5),
  // (2, -2), (1, -2.5), (1.5, -2.5) have the values 0.5, 1.25, 0, 0.75, 0.25. The linear
  // constraint x1 <= 1.6 makes (2, -2), the lowest one, infeasible: the base is (1.5, -2.5).
  // (A bound x1 <= 1.6, or the linear constraint honoured, would keep (2, -2) out of the set:
  // sites never leave the region. The ranking shown here serves the points the models of
  // non-linear constraints allow outside.)
  CountingObjective objective(2, [](const Vector& x) { return 1 - (x[0] - 1) + 0.5 * (x[1] + 2); });
  objective.honourLinear = false;
  objective.setDefaultBounds();
  objective.A = Matrix(1, 2);
  objective.A[0][0] = -1;
  objective.A[0][1] = 0;
  objective.b = makeVector({-1.6});
  objective.initTolLC();
  recordStart(objective, makeVector({1, -2}));
  InterPolynomial model(2, 0.5, objective.data, &objective);
  ASSERT_TRUE(model.hasBasis());
  EXPECT_TRUE(model.basePoint.equalValues(makeVector({1.5, -2.5})));
  EXPECT_EQ(model.pointValues[0], 0.25);
  EXPECT_TRUE(model.points[0].isZero());
  // The infeasible point stays in the set.
  bool infeasibleInSet = false;
  for (int j = 0; j < model.pointCount; j++)
    infeasibleInSet = infeasibleInSet ||
                      samePoint(model.basePoint + model.points[j], makeVector({2, -2}), kTight);
  EXPECT_TRUE(infeasibleInSet);
}

TEST(InterPolynomialConstruction, RepeatedFailuresNearTheStartLeaveNoBasis) {
  // Evaluations keep failing at every mirror image: after the first evaluation of its
  // batch and 30 retries the construction stops without a basis, with a message that names
  // the start (the run then returns its best evaluation; it used to end through the fatal
  // exit and lose everything).
  struct Case {
    const char* what;
    std::function<bool(const Vector&)> fails;
    int evaluations;
  };
  const std::vector<Case> cases = {
      // Both first-order sites fail 31 times each.
      {"every site fails", [](const Vector&) { return true; }, 2 * 31},
      // The first-order and the two axis sites succeed; the mixed site and its mirror
      // images (all off the axes through x0) fail.
      {"only the mixed site fails", [](const Vector& x) { return x[0] != 1 && x[1] != -2; },
       2 + 3 + 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingObjective objective(2, [](const Vector& x) { return 1 - (x[0] - 1) + (x[1] + 2); });
    recordStart(objective, makeVector({1, -2}));
    objective.failWhen = c.fails;
    testing_support::clearConsole();
    InterPolynomial model(2, 0.5, objective.data, &objective);
    EXPECT_FALSE(model.hasBasis());
    EXPECT_EQ(objective.evaluations, c.evaluations);
    EXPECT_EQ(objective.data.lineCount(), 1 + c.evaluations) << "every evaluation recorded";
    EXPECT_NE(consoleText().find("the objective failed repeatedly near the starting point\n"
                                 "[1,-2]\n(31 evaluations in a row failed"),
              std::string::npos)
        << consoleText();
    EXPECT_EQ(keyWaits(), 0);
  }
}

TEST(InterPolynomialConstruction, RefusesARecordWithoutLinesAndOtherDegrees) {
  CountingObjective objective(2, [](const Vector& x) { return x[0] + x[1]; });
  EXPECT_FATAL_EXIT(InterPolynomial(2, 0.5, Matrix(0, 4), &objective), ExitCode::generic);
  EXPECT_NE(consoleText().find("InterPolynomial::InterPolynomial( double *) : No data\n"),
            std::string::npos);
  EXPECT_EQ(keyWaits(), 1);
  EXPECT_FATAL_EXIT(InterPolynomial(2, 0.5, Matrix(), &objective), ExitCode::generic);
  EXPECT_EQ(objective.evaluations, 0);

  recordStart(objective, makeVector({1, -2}));
  EXPECT_FATAL_EXIT(InterPolynomial(1, 0.5, objective.data, &objective),
                    ExitCode::interpolationDegree);
  EXPECT_EQ(
      consoleText().rfind("The GenerateBasis function only works for interpolation polynomials of "
                          "degree 2.\n",
                          0),
      0u);
  EXPECT_EQ(keyWaits(), 0);
  EXPECT_EQ(objective.evaluations, 0);
}

TEST(InterPolynomialConstruction, PointsOnOneConicGiveNoBasis) {
  // Six points on the unit circle: x^2 + y^2 - 1 vanishes on all of them, so no quadratic
  // basis exists and the last pivot is zero up to rounding.
  CountingObjective objective(2, [](const Vector& x) { return x[0] + 2 * x[1]; });
  recordStart(objective, makeVector({0, 0}));
  InterPolynomial model(2, 0.5, objective.data, &objective);
  ASSERT_TRUE(model.hasBasis());
  const double pi = 4 * std::atan(1.0);
  std::vector<double> values(6);
  for (int j = 0; j < 6; j++) {
    model.points[j] = makeVector({std::cos(j * pi / 3), std::sin(j * pi / 3)});
    values[j] = j;
  }
  testing_support::clearConsole();
  model.ComputeNewtonBasis(values.data(), 6);
  EXPECT_FALSE(model.hasBasis());
  EXPECT_EQ(consoleText(),
            "Constructing first quadratic ... (N=6)\n......Cannot construct Lagrange basis.\n");
}

// The construction splits the panels of its table among threads; every value must be the
// one of the construction on one thread, bit for bit (the basis, the points in their
// order, the model). n = 30 gives N = 496 points, above kParallelBasisPoints, in 31 panels:
// 2, 3 and 4 threads take shares of different sizes. (On a machine with fewer hardware
// threads the construction uses fewer, and the comparison still holds.)
TEST(InterPolynomialConstruction, BasisIsTheSameBitForBitOnAnyNumberOfThreads) {
  const int n = 30;
  auto function = [](const Vector& x) {
    double f = 0;
    for (int i = 0; i < x.size(); i++) f += std::cos(x[i] + 0.1 * i) + 0.05 * x[i] * x[i] * x[i];
    return f;
  };
  const int savedLimit = basisThreadLimit();
  // The bits of each value, so that -0 differs from +0.
  auto bitsOf = [](const double* values, size_t count) {
    std::vector<uint64_t> bits(count);
    std::memcpy(bits.data(), values, count * sizeof(double));
    return bits;
  };
  auto coefficients = [&](const Polynomial& p) { return bitsOf(p.coefficients(), p.count()); };
  struct Built {
    std::vector<std::vector<uint64_t>> basis;
    std::vector<uint64_t> points, model;
  };
  auto build = [&](int threads) {
    setBasisThreadLimit(threads);
    CountingObjective objective(n, function);
    Vector x0(n);
    x0.fill(0.1);
    recordStart(objective, x0);
    InterPolynomial model(2, 0.5, objective.data, &objective);
    Built built;
    EXPECT_TRUE(model.hasBasis()) << threads << " threads";
    if (!model.hasBasis()) return built;
    EXPECT_GE(model.pointCount, kParallelBasisPoints);
    for (int j = 0; j < model.pointCount; j++) {
      built.basis.push_back(coefficients(model.lagrange[j]));
      const std::vector<uint64_t> point = bitsOf(model.points[j].data(), n);
      built.points.insert(built.points.end(), point.begin(), point.end());
    }
    built.model = coefficients(model);
    return built;
  };
  const Built single = build(1);
  for (int threads : {2, 3, 4}) {
    const Built parallel = build(threads);
    EXPECT_EQ(parallel.points, single.points) << threads << " threads";
    EXPECT_EQ(parallel.basis, single.basis) << threads << " threads";
    EXPECT_EQ(parallel.model, single.model) << threads << " threads";
  }
  setBasisThreadLimit(savedLimit);
}

TEST(InterPolynomialConstruction, PivotIsTheFirstCandidateAboveOneElseTheLargest) {
  // One variable: L_0 = 1, L_1 = x, L_2 = x^2 and p_0 = 0, so the second pivot search looks
  // at |L_1(p_c)| = |p_c| for c = 1, 2. The chosen candidate moves to place 1, with its value.
  struct Case {
    const char* what;
    std::vector<double> candidates;
    std::vector<double> ordered;
  };
  const std::vector<Case> cases = {
      {"the first one above 1 stops the search", {0, 2, 5}, {0, 2, 5}},
      {"exactly 1 does not stop it", {0, 1, 3}, {0, 3, 1}},
      {"none above 1: the largest, whatever its sign", {0, 0.5, -0.8}, {0, -0.8, 0.5}},
      {"equal sizes: the earlier one", {0, 0.5, -0.5}, {0, 0.5, -0.5}},
  };
  CountingObjective objective(1, [](const Vector& x) { return x[0] * x[0]; });
  recordStart(objective, makeVector({0}));
  InterPolynomial model(2, 0.5, objective.data, &objective);
  ASSERT_EQ(model.pointCount, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> values(3);
    for (int j = 0; j < 3; j++) {
      model.points[j] = makeVector({c.candidates[j]});
      values[j] = 10 + c.candidates[j];
    }
    model.ComputeNewtonBasis(values.data(), 3);
    ASSERT_TRUE(model.hasBasis());
    for (int j = 0; j < 3; j++) {
      EXPECT_EQ(model.points[j][0], c.ordered[j]) << "point " << j;
      EXPECT_EQ(values[j], 10 + c.ordered[j]) << "the value follows its point";
    }
    expectCardinal(model);
  }
}

// A model of the non-polynomial smooth3 around (0.2, 0.4, -0.3) with rho = 0.5.
class InterPolynomialUpkeep : public ::testing::Test {
 protected:
  InterPolynomialUpkeep() : objective(3, smooth3) {
    recordStart(objective, makeVector({0.2, 0.4, -0.3}));
    model = std::make_unique<InterPolynomial>(2, rho, objective.data, &objective);
  }

  // The objective at a point in model coordinates.
  double f(const Vector& x) const { return smooth3(model->basePoint + x); }

  std::vector<double> coefficientsOf(const Polynomial& p) const {
    return std::vector<double>(p.coefficients(), p.coefficients() + p.count());
  }

  const double rho = 0.5;
  CountingObjective objective;
  std::unique_ptr<InterPolynomial> model;
};

TEST_F(InterPolynomialUpkeep, ReplacePointKeepsBasisCardinalAndModelInterpolating) {
  ASSERT_TRUE(model->hasBasis());
  std::vector<double> values = valuesOf(*model);
  const unsigned kSeed = 991;
  std::printf("replacement points: seed %u\n", kSeed);
  SCOPED_TRACE(::testing::Message() << "seed " << kSeed);
  std::mt19937 random(kSeed);
  std::uniform_real_distribution<double> coordinate(-1.5 * rho, 1.5 * rho);
  for (int step = 0; step < 8; step++) {
    SCOPED_TRACE(::testing::Message() << "replacement " << step);
    const Vector x = makeVector({coordinate(random), coordinate(random), coordinate(random)});
    const int t = step % 2 == 0 ? model->findPointToReplace(-1, rho, x)
                                : model->findPointToReplace(model->bestIndex, rho, x);
    ASSERT_GE(t, 0);
    const double fx = f(x);
    model->replacePoint(t, x, fx);
    values[t] = fx;

    EXPECT_EQ(model->errorUpdates, step + 1);
    EXPECT_TRUE(model->points[t].equalValues(x));
    EXPECT_FALSE(model->points[t].sharesStorageWith(x));
    EXPECT_NEAR((*model)(x), fx, kInterpolation);
    expectCardinal(*model);
    expectInterpolates(*model, values);
  }
  // The upkeep leaves the values found at construction alone.
  EXPECT_NE(valuesOf(*model), values);
}

TEST_F(InterPolynomialUpkeep, ReplacePointWithoutIndexOnlyUpdatesTheErrorBound) {
  const std::vector<double> modelBefore = coefficientsOf(*model);
  const std::vector<double> lagrangeBefore = coefficientsOf(model->lagrange[3]);
  const Vector pointBefore = model->points[3].clone();
  const Vector x = makeVector({0.3, -0.2, 0.6});
  model->replacePoint(-1, x, f(x));
  EXPECT_EQ(model->errorUpdates, 1);
  EXPECT_GT(model->lastErrorRatio, 0);
  EXPECT_EQ(model->errorBoundFactor, model->lastErrorRatio);
  EXPECT_EQ(coefficientsOf(*model), modelBefore);
  EXPECT_EQ(coefficientsOf(model->lagrange[3]), lagrangeBefore);
  EXPECT_TRUE(model->points[3].equalValues(pointBefore));
}

TEST_F(InterPolynomialUpkeep, ReplacePointWhereTheLeavingPolynomialVanishesExchangesNothing) {
  // L_t(x) = 0 exactly (L_t planted as the zero quadratic): the basis cannot take x in place
  // of p_t, so only the error bound learns from x.
  const int t = 3;
  model->lagrange[t] = Polynomial(3u, 2u);
  const std::vector<double> modelBefore = coefficientsOf(*model);
  const std::vector<double> otherBefore = coefficientsOf(model->lagrange[5]);
  const Vector pointBefore = model->points[t].clone();
  const Vector x = makeVector({0.3, -0.2, 0.6});
  model->replacePoint(t, x, f(x));
  EXPECT_EQ(model->errorUpdates, 1);
  EXPECT_EQ(coefficientsOf(*model), modelBefore);
  EXPECT_EQ(coefficientsOf(model->lagrange[5]), otherBefore);
  EXPECT_EQ(coefficientsOf(model->lagrange[t]), std::vector<double>(10, 0.0));
  EXPECT_TRUE(model->points[t].equalValues(pointBefore));
}

TEST_F(InterPolynomialUpkeep, PointOfTheSetUpToRoundingDoesNotTakeAnotherPlaceAfterAFirstPhase) {
  // x on p_j but for 3e-15 (the rounding that moves of the origin leave): L_t(x) is 1e-14
  // or so for t != j. After a first phase (roundingAwareErrorBound) x does not take p_t's
  // place, where dividing L_t by that value left p_j twice in the set and the basis not
  // cardinal (a 2-D distance with a bound ended with a multiplier of 1.034 instead of 1).
  model->roundingAwareErrorBound = true;
  const int j = 2, t = 5;
  Vector x = model->points[j].clone();
  x[0] += 3e-15;
  const std::vector<double> lagrangeBefore = coefficientsOf(model->lagrange[t]);
  const Vector pointBefore = model->points[t].clone();
  EXPECT_FALSE(model->replacePoint(t, x, f(x)));
  EXPECT_EQ(coefficientsOf(model->lagrange[t]), lagrangeBefore);
  EXPECT_TRUE(model->points[t].equalValues(pointBefore));
  expectCardinal(*model);
}

TEST(InterPolynomialErrorBound, RatioMeasuresTheCubicTermAndTheFactorKeepsTheLargest) {
  // For f = x^3 in one variable the interpolation error of the quadratic model is exactly
  // f - q = (x - p0)(x - p1)(x - p2) in model coordinates (f(b + x) is a cubic in x with
  // leading coefficient 1), and L_j(x) = prod_{k != j} (x - p_k) / (p_j - p_k).
  CountingObjective objective(1, [](const Vector& x) { return x[0] * x[0] * x[0]; });
  recordStart(objective, makeVector({0.3}));
  InterPolynomial model(2, 0.5, objective.data, &objective);
  ASSERT_TRUE(model.hasBasis());
  double p[3];
  for (int j = 0; j < 3; j++) p[j] = model.points[j][0];
  auto expectedRatio = [&p](double x) {
    double sum = 0;
    for (int j = 0; j < 3; j++) {
      double l = 1;
      for (int k = 0; k < 3; k++)
        if (k != j) l *= (x - p[k]) / (p[j] - p[k]);
      sum += std::fabs(l) * std::pow(std::fabs(x - p[j]), 3);
    }
    return std::fabs((x - p[0]) * (x - p[1]) * (x - p[2])) / sum;
  };
  struct Update {
    double x;
  };
  double largest = 0;
  int updates = 0;
  for (const Update& u : {Update{0.35}, Update{-0.8}, Update{2.0}}) {
    SCOPED_TRACE(::testing::Message() << "x = " << u.x);
    const double xAbsolute = model.basePoint[0] + u.x;
    model.updateErrorBound(makeVector({u.x}), xAbsolute * xAbsolute * xAbsolute);
    const double expected = expectedRatio(u.x);
    largest = std::fmax(largest, expected);
    EXPECT_NEAR(model.lastErrorRatio, expected, kInterpolation * expected);
    EXPECT_NEAR(model.errorBoundFactor, largest, kInterpolation * largest);
    EXPECT_EQ(model.errorUpdates, ++updates);
  }
}

// With a constraintErrorWeight the rounding-aware error bound counts the error of a
// constraint's model too, in f's units through the weight: on a quadratic f that the model
// matches exactly, a cubic constraint's model that misses c(x) raises M, by the weight times
// its error over sum_j |L_j(x)| ||x - p_j||^3; weight 0 or a constraint the model matches
// leaves M at 0 (the circle problem's set was never repaired with M = 0, and its equality's
// model came out 7% off in its gradient).
TEST(InterPolynomialErrorBound, TheConstraintModelsCountThroughTheirWeight) {
  auto f = [](const Vector& x) { return x[0] * x[0] + 3 * x[1]; };
  auto c = [](const Vector& x) { return x[0] * x[0] * x[0] - x[1]; };
  CountingObjective objective(2, f);
  recordStart(objective, makeVector({0.2, -0.1}));
  InterPolynomial model(2, 0.5, objective.data, &objective);
  ASSERT_TRUE(model.hasBasis());
  model.roundingAwareErrorBound = true;
  std::vector<double> values(model.pointCount);
  for (int i = 0; i < model.pointCount; i++) values[i] = c(model.points[i] + model.basePoint);
  model.buildConstraintModels(values.data(), 1);
  ASSERT_EQ(model.constraintCount, 1);
  const Vector x = makeVector({0.7, 0.4});
  const Vector xAbsolute = x + model.basePoint;
  const double cx = c(xAbsolute), mx = model.constraintModelAt(0, xAbsolute);
  ASSERT_GT(std::fabs(cx - mx), 1e-3) << "the cubic is not interpolated exactly";
  std::vector<double> lagrangeValues(model.pointCount);
  Polynomial::evaluateAll(model.lagrange.data(), model.pointCount, x, lagrangeValues.data());
  double weightedSum = 0;
  for (int j = 0; j < model.pointCount; j++)
    weightedSum += std::fabs(lagrangeValues[j]) * std::pow(x.distance2(model.points[j]), 3);
  struct Case {
    const char* what;
    double weight;
    double constraintValue;
    double ratio;
  };
  const double kWeight = 2.5;
  for (const Case& k :
       {Case{"no weight", 0, cx, 0}, Case{"the model's own value", kWeight, mx, 0},
        Case{"the cubic's value", kWeight, cx, kWeight * std::fabs(cx - mx) / weightedSum}}) {
    SCOPED_TRACE(k.what);
    model.errorBoundFactor = 0;
    model.constraintErrorWeight = k.weight;
    model.updateErrorBound(x, f(xAbsolute), &k.constraintValue);
    EXPECT_NEAR(model.lastErrorRatio, k.ratio, 1e-6 * k.ratio);
    EXPECT_EQ(model.errorBoundFactor, model.lastErrorRatio);
  }
}

TEST(InterPolynomialErrorBound, PointWhereEveryTermVanishesLeavesTheBoundAlone) {
  // The weighted sum is zero when |L_j(x)| ||x - p_j||^3 vanishes for every j: here every
  // Lagrange polynomial is replaced by the zero polynomial, so no bound can be learnt and
  // nothing may become NaN or infinite.
  CountingObjective objective(2, [](const Vector& x) { return x[0] * x[0] + x[1]; });
  recordStart(objective, makeVector({0, 0}));
  InterPolynomial model(2, 0.5, objective.data, &objective);
  ASSERT_TRUE(model.hasBasis());
  model.updateErrorBound(makeVector({0.3, 0.1}), 5.0);
  const double factor = model.errorBoundFactor, ratio = model.lastErrorRatio;
  ASSERT_GT(factor, 0);
  for (int j = 0; j < model.pointCount; j++) model.lagrange[j] = Polynomial(2, 0.0);
  model.updateErrorBound(makeVector({0.2, -0.4}), 7.0);
  EXPECT_EQ(model.errorBoundFactor, factor);
  EXPECT_EQ(model.lastErrorRatio, ratio);
  EXPECT_EQ(model.errorUpdates, 1) << "an update that learns nothing is not counted";
}

TEST_F(InterPolynomialUpkeep, FindPointToReplaceScoresDistanceAndLagrangeValue) {
  // The six points and their Lagrange values are planted (constant polynomials), rho = 1:
  // the score is max((d/rho)^3, 1) |L_j(x)|, d measured from x or from the excluded point.
  struct Case {
    const char* what;
    std::vector<std::vector<double>> points;
    std::vector<double> lagrangeValues;
    std::vector<double> x;
    int excluded;
    int expected;
    double expectedDistance;
  };
  const std::vector<Case> cases = {
      {"3 rho with |L| = 0.1 (2.7) beats rho/2 with |L| = 2 (2)",
       {{3, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}, {0.5, 0, 0}, {0, -0.5, 0}, {0, 0, -0.5}},
       {0.1, 2, 0, 0, 0, 0},
       {0, 0, 0},
       -1,
       0,
       3},
      {"within rho only |L| counts",
       {{0.5, 0, 0}, {0, 0.9, 0}, {0, 0, 0.1}, {0.2, 0, 0}, {0, -0.2, 0}, {0, 0, -0.2}},
       {0.3, -0.25, 0, 0, 0, 0},
       {0, 0, 0},
       -1,
       0,
       0.5},
      {"the excluded point is never chosen; distances from it",
       {{0, 0, 0}, {0, 2, 0}, {0, 0, 0.5}, {0.5, 0, 0}, {0, -0.5, 0}, {0, 0, -0.5}},
       {100, 0.5, 0, 0, 0, 0},
       {0.1, 0.1, 0.1},
       0,
       1,
       2},
      {"equal scores: the first one wins",
       {{0, 1, 0}, {0, 0, 2}, {1, 0, 0}, {0.5, 0, 0}, {0, -0.5, 0}, {0, 0, -0.5}},
       {0, 0.125, 1, 0, 0, 0},
       {0, 0, 0},
       -1,
       1,
       2},
      {"x on an interpolation point",
       {{1, 0, 0}, {0, 2, 0}, {0, 0, 0.5}, {0.5, 0, 0}, {0, -0.5, 0}, {0, 0, -0.5}},
       {1, 1, 1, 1, 1, 1},
       {0, 2, 0},
       -1,
       -1,
       -5},
      {"the excluded point coincides with another point",
       {{1, 1, 0}, {0, 2, 0}, {1, 1, 0}, {0.5, 0, 0}, {0, -0.5, 0}, {0, 0, -0.5}},
       {1, 1, 1, 1, 1, 1},
       {0, 0, 0},
       0,
       -1,
       -5},
  };
  ASSERT_EQ(model->pointCount, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Ten points: the six of the case and four far ones that score 0.
    for (int j = 0; j < 10; j++) {
      const bool planted = j < 6;
      model->points[j] = planted ? makeVector({c.points[j][0], c.points[j][1], c.points[j][2]})
                                 : makeVector({10.0 + j, 0, 0});
      model->lagrange[j] = Polynomial(3, planted ? c.lagrangeValues[j] : 0.0);
    }
    double distance = -5;
    const Vector x = makeVector({c.x[0], c.x[1], c.x[2]});
    EXPECT_EQ(model->findPointToReplace(c.excluded, 1.0, x, &distance), c.expected);
    EXPECT_DOUBLE_EQ(distance, c.expectedDistance) << "-5: the distance is not written";
  }
}

TEST_F(InterPolynomialUpkeep, TranslateMovesTheOriginAndKeepsModelAndBasis) {
  ASSERT_TRUE(model->hasBasis());
  const InterPolynomial copy = *model;  // the main loop keeps such a copy
  const int k = 4;
  const Vector t = model->points[k];  // shares the point's storage, as the main loop does
  const Vector tValue = t.clone();
  const Vector baseBefore = model->basePoint.clone();
  std::vector<Vector> pointsBefore;
  std::vector<double> modelValues;
  for (int j = 0; j < model->pointCount; j++) {
    pointsBefore.push_back(model->points[j].clone());
    modelValues.push_back((*model)(model->points[j]));
  }

  model->translate(t);

  EXPECT_TRUE(model->basePoint.equalValues(baseBefore + tValue));
  EXPECT_TRUE(model->points[k].isZero());
  for (int j = 0; j < model->pointCount; j++) {
    SCOPED_TRACE(::testing::Message() << "point " << j);
    if (j != k) {
      EXPECT_TRUE(samePoint(model->points[j], pointsBefore[j] - tValue, kTight));
    }
    // The same point in the objective's coordinates, the same model value.
    EXPECT_TRUE(
        samePoint(model->basePoint + model->points[j], baseBefore + pointsBefore[j], kTight));
    EXPECT_NEAR((*model)(model->points[j]), modelValues[j], kInterpolation);
  }
  expectCardinal(*model);
  // The copy shares everything and sees the move.
  EXPECT_TRUE(copy.basePoint.sharesStorageWith(model->basePoint));
  EXPECT_TRUE(copy.points[k].isZero());
  EXPECT_EQ(copy(copy.points[0]), (*model)(model->points[0]));

  // Vector::none moves nothing.
  const std::vector<double> coefficients = coefficientsOf(*model);
  model->translate(Vector::none);
  EXPECT_EQ(coefficientsOf(*model), coefficients);
  EXPECT_TRUE(model->basePoint.equalValues(baseBefore + tValue));
}

TEST_F(InterPolynomialUpkeep, FindImprovingPointMovesAFarPointNearTheBest) {
  ASSERT_TRUE(model->hasBasis());
  const int k = model->bestIndex;
  Vector d = makeVector({9, 9, 9});

  // The construction sites lie within 2 sqrt(2) rho of one another: with a test radius of
  // 1.5 rho no point is beyond 2 x 1.5 rho, and the model is valid at once.
  model->replacePoint(-1, makeVector({0.3, -0.2, 0.6}), f(makeVector({0.3, -0.2, 0.6})));
  const double factor = model->errorBoundFactor;
  ASSERT_GT(factor, 0);
  EXPECT_EQ(model->findImprovingPoint(d, k, 0.0, 1.5 * rho), -1);
  EXPECT_EQ(model->errorBoundFactor, factor);
  EXPECT_TRUE(d.equalValues(makeVector({9, 9, 9})));

  // Move one point 6 rho away: it is the only far point and has to come back.
  const Vector far = makeVector({6 * rho, 0, 0});
  const int t = model->findPointToReplace(k, rho, far);
  ASSERT_GE(t, 0);
  ASSERT_NE(t, k);
  model->replacePoint(t, far, f(far));
  // A bound no far point can reach skips it by the cheap test.
  const double factorBefore = model->errorBoundFactor;
  EXPECT_EQ(model->findImprovingPoint(d, k, 1e300, 1.5 * rho), -1);
  EXPECT_EQ(model->errorBoundFactor, factorBefore);
  EXPECT_TRUE(d.equalValues(makeVector({9, 9, 9})));

  // M shrinks towards twice the last ratio, by at most 20%: from 1 with a last ratio of
  // 0.1 it becomes 0.8.
  model->errorBoundFactor = 1;
  model->lastErrorRatio = 0.1;
  EXPECT_EQ(model->findImprovingPoint(d, k, 0.0, 1.5 * rho), t);
  EXPECT_NEAR(d.distance2(model->points[k]), 1.5 * rho, kTight);
  EXPECT_GT(std::fabs(model->lagrange[t](d)), 0);
  EXPECT_EQ(model->errorBoundFactor, 0.8);

  // After the exchange the model is valid again.
  model->replacePoint(t, d, f(d));
  expectCardinal(*model);
  Vector next = makeVector({0, 0, 0});
  EXPECT_EQ(model->findImprovingPoint(next, k, 0.0, 1.5 * rho), -1);
}

TEST_F(InterPolynomialUpkeep, CopiesShareTheModelAndItsArraysUntilTheLastOneGoes) {
  ASSERT_TRUE(model->hasBasis());
  InterPolynomial copy = *model;
  EXPECT_EQ(copy.lagrange.useCount(), 2);
  EXPECT_EQ(copy.referenceCount(), 2);
  const Vector x = makeVector({0.3, -0.2, 0.6});
  const int t = copy.findPointToReplace(-1, rho, x);
  ASSERT_GE(t, 0);
  copy.replacePoint(t, x, f(x));
  EXPECT_TRUE(model->points[t].equalValues(x));
  EXPECT_NEAR((*model)(x), f(x), kInterpolation);

  model.reset();  // the original goes first; the copy keeps the arrays alive
  EXPECT_EQ(copy.lagrange.useCount(), 1);
  EXPECT_EQ(copy.referenceCount(), 1);
  expectCardinal(copy);
}

}  // namespace
}  // namespace TALMIR
