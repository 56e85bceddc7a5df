// Polynomials: the table-driven evaluation against the plain sum of monomials, derivatives,
// translation, sharing of the store, in-place arithmetic with growth, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "model/Polynomial.h"
#include "numeric/utilities.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::consoleText;
using testing_support::keyWaits;

// Horner and the plain sum add the same terms in different orders; each of at most a few
// thousand terms of size <= 1 carries a rounding error of a few ulps, so their difference
// stays far below 1e-12 of the sum of the terms' sizes.
constexpr double kSummationOrderTolerance = 1e-12;
// Sums and products of small integers are exact in floating point.
constexpr double kExact = 0.0;

// p(x) as the plain sum of c_k x^(e_k) over the natural order; *termSizes receives the sum
// of the |c_k x^(e_k)|, the scale of the rounding error.
double sumOfMonomials(const Polynomial& p, const std::vector<double>& x, double* termSizes) {
  MultInd m(p.dimension());
  double sum = 0.0;
  *termSizes = 0.0;
  for (unsigned k = 0; k < p.count(); k++, ++m) {
    double term = p.coefficients()[k];
    for (unsigned i = 0; i < p.dimension(); i++) term *= std::pow(x[i], m[i]);
    sum += term;
    *termSizes += std::fabs(term);
  }
  return sum;
}

// 1 + 2 x1 + 3 x2 + 4 x1^2 + 5 x1 x2 + 6 x2^2
Polynomial exampleQuadratic() {
  const double c[] = {1, 2, 3, 4, 5, 6};
  return Polynomial(2, 2, c);
}

std::vector<double> coefficientsOf(const Polynomial& p) {
  return std::vector<double>(p.coefficients(), p.coefficients() + p.count());
}

// The monomial reached by k advances of a plain iterator over n variables.
Polynomial monomial(unsigned n, unsigned k) {
  MultInd m(n);
  for (unsigned i = 0; i < k; i++) ++m;
  return Polynomial(m);
}

TEST(Polynomial, HornerSchemeAgreesWithTheSumOfMonomials) {
  const unsigned seed = 20240611;
  std::printf("random polynomials: seed %u\n", seed);
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);

  struct Case {
    unsigned n;
    unsigned d;
  };
  std::vector<Case> cases;
  for (unsigned n = 1; n <= 5; n++)
    for (unsigned d = 1; d <= 3; d++) cases.push_back({n, d});
  // 100 variables is the last size of the local work buffer; 101 uses the heap.
  cases.push_back({100, 2});
  cases.push_back({101, 2});
  cases.push_back({101, 1});

  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n = " << c.n << ", d = " << c.d);
    for (int trial = 0; trial < 3; trial++) {
      Polynomial p(c.n, c.d);
      ASSERT_EQ(p.count(), choose(c.n + c.d, c.n));
      for (unsigned k = 0; k < p.count(); k++) p.coefficients()[k] = uniform(generator);
      std::vector<double> x(c.n);
      for (double& xi : x) xi = uniform(generator);
      double termSizes;
      const double expected = sumOfMonomials(p, x, &termSizes);
      const Vector point(static_cast<int>(c.n), x.data());
      EXPECT_NEAR(p(point), expected, kSummationOrderTolerance * termSizes);
      const double shift = uniform(generator);
      EXPECT_NEAR(p.evaluateMinus(point, shift), expected - shift,
                  kSummationOrderTolerance * (termSizes + std::fabs(shift)));
    }
  }
}

TEST(Polynomial, EvaluatesToItsConstantAtAPointWithoutStorage) {
  const Polynomial p = exampleQuadratic();
  EXPECT_EQ(p(Vector::none), 1.0);
  EXPECT_EQ(p(Vector(0)), 1.0) << "any vector without a buffer, whatever the dimension";
  EXPECT_EQ(p.evaluateMinus(Vector::none, 0.25), 0.75);
  EXPECT_EQ(p.coefficients()[0], 1.0) << "evaluateMinus puts the constant back";

  const double at11[] = {1.0, 1.0};
  EXPECT_NEAR(p(Vector(2, at11)), 21.0, kExact);
}

TEST(Polynomial, VoidPolynomialHasNoStoreAndEvaluatesToZero) {
  EXPECT_TRUE(voidPolynomial.isVoid());
  EXPECT_EQ(voidPolynomial.dimension(), 0u);
  EXPECT_EQ(voidPolynomial.count(), 0u);
  EXPECT_EQ(voidPolynomial(Vector::none), 0.0);
  const double x[] = {1.0, 2.0};
  EXPECT_EQ(voidPolynomial(Vector(2, x)), 0.0);
  EXPECT_TRUE(Polynomial() == voidPolynomial);
  EXPECT_TRUE(Polynomial(0u, 2u) == voidPolynomial) << "no variables: no store";
  EXPECT_FALSE(exampleQuadratic() == voidPolynomial);
}

TEST(Polynomial, ConstructsMonomialsConstantsAndZeros) {
  MultInd m(3);
  for (int k = 0; k < 5; k++) ++m;  // x1 x2, position 5
  const Polynomial x1x2(m);
  EXPECT_EQ(x1x2.dimension(), 3u);
  EXPECT_EQ(x1x2.degree(), 2u);
  EXPECT_EQ(coefficientsOf(x1x2), std::vector<double>({0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));

  const Polynomial constant(3, 2.5);
  EXPECT_EQ(constant.degree(), 0u);
  EXPECT_EQ(coefficientsOf(constant), std::vector<double>({2.5}));
  const double x[] = {7.0, 8.0, 9.0};
  EXPECT_EQ(constant(Vector(3, x)), 2.5);

  EXPECT_EQ(coefficientsOf(Polynomial(2u, 2u)), std::vector<double>(6, 0.0));
}

TEST(Polynomial, PartialDerivativesLowerTheDegree) {
  const Polynomial p = exampleQuadratic();
  const Polynomial d1 = p.partialDerivative(0);  // 2 + 8 x1 + 5 x2
  const Polynomial d2 = p.partialDerivative(1);  // 3 + 5 x1 + 12 x2
  EXPECT_EQ(d1.degree(), 1u);
  EXPECT_EQ(coefficientsOf(d1), std::vector<double>({2, 8, 5}));
  EXPECT_EQ(coefficientsOf(d2), std::vector<double>({3, 5, 12}));
  EXPECT_FALSE(d1 == p) << "a derivative is a new polynomial";

  const Polynomial d12 = d1.partialDerivative(1);
  EXPECT_EQ(d12.degree(), 0u);
  EXPECT_EQ(coefficientsOf(d12), std::vector<double>({5}));
  const Polynomial zero = d12.partialDerivative(0);
  EXPECT_EQ(zero.dimension(), 2u);
  EXPECT_EQ(zero.degree(), 0u);
  EXPECT_EQ(coefficientsOf(zero), std::vector<double>({0}));
}

TEST(Polynomial, GradientAndHessianOfAQuadratic) {
  const Polynomial p = exampleQuadratic();
  Vector G;
  Matrix H;
  p.gradientAndHessianAt(Vector(2), G, H);
  ASSERT_EQ(G.size(), 2);
  ASSERT_EQ(H.lineCount(), 2);
  ASSERT_EQ(H.columnCount(), 2);
  EXPECT_EQ(G[0], 2.0);
  EXPECT_EQ(G[1], 3.0);
  EXPECT_EQ(H[0][0], 8.0);
  EXPECT_EQ(H[0][1], 5.0);
  EXPECT_EQ(H[1][0], 5.0);
  EXPECT_EQ(H[1][1], 12.0);

  p.gradientAndHessianAt(Vector::none, G, H);
  EXPECT_EQ(G[0], 2.0);
  EXPECT_EQ(G[1], 3.0);

  const double at11[] = {1.0, 1.0};
  p.gradientAndHessianAt(Vector(2, at11), G, H);
  EXPECT_EQ(G[0], 15.0);
  EXPECT_EQ(G[1], 20.0);
  EXPECT_EQ(H[1][1], 12.0);
}

// p = x1^3 + 2 x1 x2^2 + x2 goes through the partial derivatives: gradient
// (3 x1^2 + 2 x2^2, 4 x1 x2 + 1), Hessian ((6 x1, 4 x2), (4 x2, 4 x1)).
TEST(Polynomial, GradientAndHessianOfACubicFromPartialDerivatives) {
  Polynomial p = monomial(2, 6);  // x1^3
  p += 2.0 * monomial(2, 8);      // x1 x2^2
  p += monomial(2, 2);            // x2
  ASSERT_EQ(p.degree(), 3u);
  const double at[] = {1.0, 2.0};
  Vector G;
  Matrix H;
  p.gradientAndHessianAt(Vector(2, at), G, H);
  EXPECT_NEAR(G[0], 11.0, kExact);
  EXPECT_NEAR(G[1], 9.0, kExact);
  EXPECT_NEAR(H[0][0], 6.0, kExact);
  EXPECT_NEAR(H[0][1], 8.0, kExact);
  EXPECT_NEAR(H[1][0], 8.0, kExact);
  EXPECT_NEAR(H[1][1], 4.0, kExact);
}

TEST(Polynomial, TranslateShiftsTheOriginInPlace) {
  Polynomial p = exampleQuadratic();
  const Polynomial original = p.clone();
  const Polynomial sharing = p;
  const double t[] = {1.0, 1.0};
  p.translate(Vector(2, t));
  EXPECT_EQ(coefficientsOf(p), std::vector<double>({21, 15, 20, 4, 5, 6}));
  EXPECT_EQ(coefficientsOf(sharing), coefficientsOf(p));

  // q(x) = p(x + t) at a few points.
  const double points[][2] = {{0.5, -2.0}, {-1.5, 3.0}, {2.0, 0.25}};
  for (const auto& x : points) {
    const double shifted[] = {x[0] + t[0], x[1] + t[1]};
    EXPECT_NEAR(p(Vector(2, x)), original(Vector(2, shifted)), kExact);
  }

  const double linear[] = {1, 2, 3};
  Polynomial q(2, 1, linear);
  q.translate(Vector(2, t));
  EXPECT_EQ(coefficientsOf(q), std::vector<double>({6, 2, 3}));

  Polynomial constant(2, 4.0);
  constant.translate(Vector(2, t));
  EXPECT_EQ(coefficientsOf(constant), std::vector<double>({4}));
}

// A row of polynomials of mixed layouts in 7 variables: runs longer and shorter than the lanes
// of the batch, degrees 0 to 3, a void one, and coefficients with exact and negative zeros.
std::vector<Polynomial> mixedRow(std::mt19937& random) {
  std::uniform_real_distribution<double> coefficient(-2, 2);
  const unsigned n = 7;
  const unsigned degrees[] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                              0, 1, 1, 2, 2, 2, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  std::vector<Polynomial> row;
  for (unsigned d : degrees) {
    Polynomial p(n, d);
    for (unsigned k = 0; k < p.count(); k++) {
      const double c = coefficient(random);
      p.coefficients()[k] = c < -1.5 ? -0.0 : (c > 1.5 ? 0.0 : c);
    }
    row.push_back(p);
  }
  row.insert(row.begin() + 20, Polynomial());
  return row;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The batch must give every value and every translated coefficient bit for bit as one
// polynomial after the other does (the runs' traces depend on it), negative zeros included.
TEST(Polynomial, BatchEvaluationAndTranslationAgreeBitForBitWithOneByOne) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-1.5, 1.5);
  for (int trial = 0; trial < 4; trial++) {
    std::vector<Polynomial> row = mixedRow(random);
    Vector x(7);
    for (int i = 0; i < 7; i++) x[i] = trial == 3 ? 0.0 : coordinate(random);
    if (trial == 2) x[3] = -0.0;

    std::vector<double> batch(row.size());
    Polynomial::evaluateAll(row.data(), static_cast<int>(row.size()), x, batch.data());
    for (size_t k = 0; k < row.size(); k++) {
      EXPECT_TRUE(sameBits(batch[k], row[k](x))) << "trial " << trial << ", polynomial " << k;
    }

    // Translation refuses degrees above 2: the cubics stay out.
    std::vector<Polynomial> single, batched;
    for (const Polynomial& p : row) {
      if (p.degree() > 2) continue;
      single.push_back(p.clone());
      batched.push_back(p.clone());
    }
    for (Polynomial& p : single) p.translate(x);
    Polynomial::translateAll(batched.data(), static_cast<int>(batched.size()), x);
    for (size_t k = 0; k < single.size(); k++) {
      for (unsigned c = 0; c < single[k].count(); c++) {
        EXPECT_TRUE(sameBits(batched[k].coefficients()[c], single[k].coefficients()[c]))
            << "trial " << trial << ", polynomial " << k << ", coefficient " << c;
      }
    }
  }
}

// One polynomial at many points, several points at a time: every value bit for bit that of
// operator(), for every layout of the row (a void polynomial, a constant, degrees 1 to 3),
// with counts of points below, at and above a block of lanes, points with negative zeros, and
// Vector::none among them (its answer is the constant coefficient).
TEST(Polynomial, EvaluationAtManyPointsAgreesBitForBitWithOneByOne) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> coordinate(-1.5, 1.5);
  const std::vector<Polynomial> row = mixedRow(random);
  for (int count : {0, 3, 16, 37}) {
    std::vector<Vector> points;
    for (int k = 0; k < count; k++) {
      Vector x(7);
      for (int i = 0; i < 7; i++) x[i] = k % 5 == 4 ? -0.0 : coordinate(random);
      points.push_back(x);
    }
    if (count == 37) points[35] = Vector::none;
    for (size_t j = 0; j < row.size(); j++) {
      std::vector<double> values(count);
      row[j].evaluateAtPoints(points.data(), count, values.data());
      for (int k = 0; k < count; k++)
        EXPECT_TRUE(sameBits(values[k], row[j](points[k])))
            << count << " points, polynomial " << j << ", point " << k;
    }
  }
}

// Two handles of one store: the second translation starts from the first one's result, as
// one after the other.
TEST(Polynomial, BatchTranslationOfASharedStoreTranslatesItTwice) {
  const Polynomial p = exampleQuadratic();
  Polynomial twice = p.clone();
  Vector t(2);
  t[0] = 0.5;
  t[1] = -1;
  twice.translate(t);
  twice.translate(t);
  Polynomial row[] = {p, p};
  Polynomial::translateAll(row, 2, t);
  EXPECT_EQ(coefficientsOf(p), coefficientsOf(twice));
}

TEST(Polynomial, HandlesShareOneStoreUntilCloned) {
  Polynomial p = exampleQuadratic();
  Polynomial shared = p;
  EXPECT_TRUE(shared == p);
  EXPECT_EQ(p.referenceCount(), 2);
  Polynomial copy = p.clone();
  EXPECT_FALSE(copy == p);
  EXPECT_EQ(coefficientsOf(copy), coefficientsOf(p));

  p /= 2.0;
  EXPECT_EQ(coefficientsOf(shared), std::vector<double>({0.5, 1, 1.5, 2, 2.5, 3}));
  EXPECT_EQ(coefficientsOf(copy), std::vector<double>({1, 2, 3, 4, 5, 6}));

  const Polynomial scaled = 4.0 * p;
  EXPECT_FALSE(scaled == p);
  EXPECT_EQ(coefficientsOf(scaled), std::vector<double>({2, 4, 6, 8, 10, 12}));
  EXPECT_EQ(p.coefficients()[0], 0.5) << "the product with a scalar leaves p alone";

  shared = Polynomial();
  EXPECT_EQ(p.referenceCount(), 1);
  p = p;
  EXPECT_EQ(p.referenceCount(), 1);
}

TEST(Polynomial, InPlaceSumGrowsTheLowerDegreeOperandInEitherOrder) {
  Polynomial a = monomial(2, 1);  // x1
  const Polynomial aSharing = a;
  a += monomial(2, 3);  // x1^2
  Polynomial b = monomial(2, 3);
  b += monomial(2, 1);
  const std::vector<double> expected = {0, 1, 0, 1, 0, 0};
  EXPECT_EQ(a.degree(), 2u);
  EXPECT_EQ(b.degree(), 2u);
  EXPECT_EQ(coefficientsOf(a), expected);
  EXPECT_EQ(coefficientsOf(b), expected);
  EXPECT_EQ(aSharing.degree(), 2u) << "the grown store is seen through every handle";
  EXPECT_EQ(coefficientsOf(aSharing), expected);
}

TEST(Polynomial, InPlaceDifferenceGrowsAMonomialAndKeepsItsCoefficients) {
  Polynomial m = monomial(2, 2);  // x2, degree 1
  Polynomial& result = (m -= exampleQuadratic());
  EXPECT_TRUE(result == m);
  EXPECT_EQ(m.degree(), 2u);
  EXPECT_EQ(coefficientsOf(m), std::vector<double>({-1, -2, -2, -4, -5, -6}));

  Polynomial q = exampleQuadratic();
  q -= monomial(2, 2);
  EXPECT_EQ(q.degree(), 2u) << "a lower-degree operand changes only its own coefficients";
  EXPECT_EQ(coefficientsOf(q), std::vector<double>({1, 2, 2, 4, 5, 6}));
}

TEST(Polynomial, CopyFromReplacesTheSharedStore) {
  const double linear[] = {7, 8, 9};
  Polynomial receiver(2, 1, linear);
  const Polynomial sharing = receiver;
  Polynomial source = exampleQuadratic();
  receiver.copyFrom(source);
  EXPECT_EQ(sharing.degree(), 2u);
  EXPECT_EQ(sharing.count(), 6u);
  EXPECT_EQ(coefficientsOf(sharing), std::vector<double>({1, 2, 3, 4, 5, 6}));
  EXPECT_FALSE(receiver == source);
  source /= 2.0;
  EXPECT_EQ(coefficientsOf(receiver), std::vector<double>({1, 2, 3, 4, 5, 6}))
      << "the copy is independent of its source";
}

// A failed evaluation (wrong size) must not leave the model with a shifted constant.
TEST(Polynomial, EvaluateMinusRestoresTheConstantAfterARefusal) {
  const Polynomial p = exampleQuadratic();
  EXPECT_FATAL_EXIT(p.evaluateMinus(Vector(3), 10.0), ExitCode::generic);
  EXPECT_EQ(p.coefficients()[0], 1.0);
}

TEST(Polynomial, RefusalsEndInAFatalExitWithTheirMessage) {
  struct Refusal {
    std::string name;
    std::function<void()> action;
    ExitCode code;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {"copyFrom between dimensions", [] { Polynomial(3u, 1u).copyFrom(exampleQuadratic()); },
       ExitCode::sizeMismatch, "poly: copyFrom: dim do not agree"},
      {"sum of dimensions",
       [] {
         Polynomial p(3u, 1u);
         p += exampleQuadratic();
       },
       ExitCode::generic, "Poly::op+= : Different dimension\n"},
      {"difference of dimensions",
       [] {
         Polynomial p(3u, 1u);
         p -= exampleQuadratic();
       },
       ExitCode::generic, "Poly::op-= : Different dimension\n"},
      {"sum with the void polynomial",
       [] {
         Polynomial p = exampleQuadratic();
         p += voidPolynomial;
       },
       ExitCode::generic, "Poly::op+= : Different dimension\n"},
      {"division by zero",
       [] {
         Polynomial p = exampleQuadratic();
         p /= 0.0;
       },
       ExitCode::generic, "Poly::op/= : Division by zero\n"},
      {"translation of a cubic",
       [] {
         const double t[] = {1.0, 1.0};
         Polynomial(2u, 3u).translate(Vector(2, t));
       },
       ExitCode::unrecoverable, "Translation only for polynomial of degree lower than 3.\n"},
      {"evaluation at a point of the wrong size", [] { exampleQuadratic()(Vector(3)); },
       ExitCode::generic, "Polynomial::operator()( Vector& ) : Improper size\n"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_FATAL_EXIT(r.action(), r.code);
    EXPECT_EQ(consoleText().rfind(r.message + "ERROR: Unexpected exit", 0), 0u) << consoleText();
    EXPECT_EQ(keyWaits(), 1);
  }
}

// Not covered: the allocation failures of the coefficient array and of the heap work buffer.
// Counts are 32-bit, so no request is large enough to fail for certain without risking an
// allocation of tens of gigabytes that succeeds.

}  // namespace
}  // namespace TALMIR
