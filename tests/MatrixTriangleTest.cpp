#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/Matrix.h"
#include "numeric/MatrixTriangle.h"
#include "numeric/Vector.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::clearConsole;
using testing_support::consoleText;
using testing_support::keyWaits;
using testing_support::makeMatrix;

// The worked examples are exact up to one or two roundings of entries of order one.
constexpr double kRounding = 1e-15;
// Random factorisations of order <= 8 with entries of order one (well conditioned by
// construction): residuals are a few hundred ulps of the largest entry at most.
constexpr double kRebuild = 1e-12;

// Fixed seed of every random case below, printed at start so that a failure can be replayed.
constexpr unsigned kSeed = 20261222;

MatrixTriangle makeTriangle(std::initializer_list<std::initializer_list<double>> lines) {
  MatrixTriangle t(static_cast<int>(lines.size()));
  int i = 0;
  for (const auto& line : lines) {
    int j = 0;
    for (double x : line) t[i][j++] = x;
    i++;
  }
  return t;
}

void expectTriangle(const MatrixTriangle& t,
                    std::initializer_list<std::initializer_list<double>> lines,
                    double tolerance = kRounding) {
  ASSERT_EQ(t.size(), static_cast<int>(lines.size()));
  int i = 0;
  for (const auto& line : lines) {
    int j = 0;
    for (double x : line) {
      EXPECT_NEAR(t[i][j], x, tolerance) << "entry (" << i << ", " << j << ")";
      j++;
    }
    i++;
  }
}

class MatrixTriangleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { std::printf("random cases use seed %u\n", kSeed); }
  void SetUp() override { clearConsole(); }

  double uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(generator_);
  }
  Matrix randomMatrix(int lines, int columns) {
    Matrix m(lines, columns);
    for (int i = 0; i < lines; i++) {
      for (int j = 0; j < columns; j++) m[i][j] = uniform(-1, 1);
    }
    return m;
  }
  // B B^T + n I / 2 for a random square B: symmetric, eigenvalues at least n / 2.
  Matrix randomPositiveDefinite(int n) {
    Matrix b = randomMatrix(n, n);
    Matrix m(n, n);
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < n; j++) {
        double s = 0;
        for (int k = 0; k < n; k++) s += b[i][k] * b[j][k];
        m[i][j] = s + (i == j ? n / 2.0 : 0);
      }
    }
    return m;
  }

  std::mt19937 generator_{kSeed};
};

TEST_F(MatrixTriangleTest, LinesArePackedAndEnlargingKeepsEveryEntry) {
  MatrixTriangle t(3);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(t[i] - t[0], i * (i + 1) / 2);
    for (int j = 0; j <= i; j++) t[i][j] = 10 * i + j;
  }
  MatrixTriangle shared = t;
  t.resize(6);
  EXPECT_EQ(shared.size(), 6);
  EXPECT_EQ(shared.capacity(), 6);
  for (int i = 0; i < 6; i++) EXPECT_EQ(t[i] - t[0], i * (i + 1) / 2);
  t.resize(2);
  EXPECT_EQ(t.capacity(), 6);
  t.resize(3);
  expectTriangle(t, {{0}, {10, 11}, {20, 21, 22}}, 0);

  MatrixTriangle empty;
  EXPECT_EQ(empty.size(), 0);
  EXPECT_EQ(empty.rows(), nullptr);
}

// A triangle of order 2^24 needs 2^50 bytes: the allocation fails, the triangle is unchanged.
TEST_F(MatrixTriangleTest, FailedStorageIsFatalAndLeavesTheTriangleIntact) {
  constexpr int kHugeOrder = 1 << 24;
  EXPECT_FATAL_EXIT(MatrixTriangle{kHugeOrder}, ExitCode::unrecoverable);
  EXPECT_EQ(consoleText().rfind("memory allocation errorERROR: Unexpected exit", 0), 0u)
      << consoleText();

  MatrixTriangle t = makeTriangle({{1}, {2, 3}});
  EXPECT_FATAL_EXIT(t.resize(kHugeOrder), ExitCode::unrecoverable);
  EXPECT_EQ(keyWaits(), 1);
  EXPECT_EQ(t.capacity(), 2);
  expectTriangle(t, {{1}, {2, 3}}, 0);
}

// Entries below the diagonal of M are never read: the "upper only" rows hold NaN there.
TEST_F(MatrixTriangleTest, CholeskyFactorsTheWorkedExamples) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Matrix m;
    double lambda;
    std::vector<std::vector<double>> factor;
  } cases[] = {
      {"full", makeMatrix({{4, 2}, {2, 3}}), 0, {{2}, {1, std::sqrt(2.0)}}},
      {"upper triangle only", makeMatrix({{4, 2}, {nan, 3}}), 0, {{2}, {1, std::sqrt(2.0)}}},
      {"shifted zero matrix", makeMatrix({{0, 0}, {0, 0}}), 1, {{1}, {0, 1}}},
      {"order zero", Matrix(0, 0), 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatrixTriangle L;
    double correction = -1;
    EXPECT_TRUE(c.m.cholesky(L, c.lambda, &correction));
    EXPECT_EQ(correction, 0);
    ASSERT_EQ(L.size(), static_cast<int>(c.factor.size()));
    for (int i = 0; i < L.size(); i++) {
      for (int j = 0; j <= i; j++) EXPECT_NEAR(L[i][j], c.factor[i][j], kRounding);
    }
  }
}

// [[1, 2], [2, 1]] stops at i = 1 with d = -3; v = (-2, 1) gives the correction 3 / sqrt(5).
TEST_F(MatrixTriangleTest, CholeskyFailureReportsTheCorrection) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Matrix m;
    double lambda;
    double correction;
  } cases[] = {
      {"indefinite", makeMatrix({{1, 2}, {2, 1}}), 0, 3 / std::sqrt(5.0)},
      {"upper triangle only", makeMatrix({{1, 2}, {nan, 1}}), 0, 3 / std::sqrt(5.0)},
      {"first pivot", makeMatrix({{-1, 5}, {5, 9}}), 0.5, 0.5},
      {"zero pivot fails", makeMatrix({{1, 1}, {1, 1}}), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatrixTriangle L;
    double correction = -1;
    EXPECT_FALSE(c.m.cholesky(L, c.lambda, &correction));
    EXPECT_NEAR(correction, c.correction, kRounding);
    EXPECT_FALSE(c.m.cholesky(L, c.lambda));
  }
  MatrixTriangle L;
  makeMatrix({{1, 2}, {2, 1}}).cholesky(L);
  EXPECT_EQ(L[0][0], 1);
  EXPECT_EQ(L[1][0], 2);
}

// A planted failure at the last pivot: the leading block A of order n - 1 is positive
// definite and the last diagonal entry is a^T A^-1 a - t, so the pivot is d = -t (the Schur
// complement) and v = (-A^-1 a, 1). The correction must be t / ||v||.
TEST_F(MatrixTriangleTest, CholeskyCorrectionIsThePivotOverTheNormOfTheFailingDirection) {
  for (int n = 2; n <= 7; n++) {
    SCOPED_TRACE("order " + std::to_string(n));
    int k = n - 1;
    Matrix m = randomPositiveDefinite(n);
    double t = uniform(0.5, 2);
    // w = A^-1 a by Gaussian elimination on [A | a] (A positive definite: no pivoting needed).
    std::vector<std::vector<double>> system(k, std::vector<double>(k + 1));
    for (int i = 0; i < k; i++) {
      for (int j = 0; j < k; j++) system[i][j] = m[i][j];
      system[i][k] = m[i][k];
    }
    for (int p = 0; p < k; p++) {
      for (int i = p + 1; i < k; i++) {
        double f = system[i][p] / system[p][p];
        for (int j = p; j <= k; j++) system[i][j] -= f * system[p][j];
      }
    }
    std::vector<double> w(k);
    for (int i = k - 1; i >= 0; i--) {
      double s = system[i][k];
      for (int j = i + 1; j < k; j++) s -= system[i][j] * w[j];
      w[i] = s / system[i][i];
    }
    double aw = 0, vv = 1;
    for (int i = 0; i < k; i++) {
      aw += m[i][k] * w[i];
      vv += w[i] * w[i];
    }
    m[k][k] = aw - t;

    MatrixTriangle L;
    double correction = -1;
    ASSERT_FALSE(m.cholesky(L, 0, &correction));
    EXPECT_NEAR(correction, t / std::sqrt(vv), kRebuild);
    // The finished lines and columns still factorise the leading block.
    for (int i = 0; i < k; i++) {
      for (int j = 0; j <= i; j++) {
        double s = 0;
        for (int q = 0; q <= j; q++) s += L[i][q] * L[j][q];
        EXPECT_NEAR(s, m[i][j], kRebuild * (1 + m.normInf()));
      }
    }
  }
}

TEST_F(MatrixTriangleTest, ForwardAndTransposedBackSolveSolveTheFactorisedSystem) {
  MatrixTriangle L;
  ASSERT_TRUE(makeMatrix({{4, 2}, {2, 3}}).cholesky(L));
  double values[] = {8, 7};  // M (1.25, 1.5)
  Vector b(2, values);
  L.forwardSolve(b);
  L.backSolveTransposed(b);
  EXPECT_NEAR(b[0], 1.25, kRounding);
  EXPECT_NEAR(b[1], 1.5, kRounding);

  for (int n = 1; n <= 8; n++) {
    SCOPED_TRACE("order " + std::to_string(n));
    Matrix m = randomPositiveDefinite(n);
    Vector x(n);
    for (int i = 0; i < n; i++) x[i] = uniform(-1, 1);
    Vector rhs = m.apply(x);
    ASSERT_TRUE(m.cholesky(L));
    L.forwardSolve(rhs);
    L.backSolveTransposed(rhs);
    for (int i = 0; i < n; i++) EXPECT_NEAR(rhs[i], x[i], kRebuild);
  }
}

TEST_F(MatrixTriangleTest, ForwardSolveWithWrongSizeIsFatal) {
  MatrixTriangle L = makeTriangle({{1}, {0, 1}});
  EXPECT_FATAL_EXIT(L.forwardSolve(Vector(3)), ExitCode::sizeMismatch);
  EXPECT_EQ(consoleText().rfind("error in matrixtriangle solve.\nERROR: Unexpected exit", 0), 0u)
      << consoleText();
  EXPECT_EQ(keyWaits(), 1);
}

TEST_F(MatrixTriangleTest, RandomPositiveDefiniteMatricesAreRebuiltFromTheirFactor) {
  for (int n = 1; n <= 8; n++) {
    Matrix m = randomPositiveDefinite(n);
    double lambda = uniform(0, 2);
    SCOPED_TRACE("order " + std::to_string(n) + ", lambda " + std::to_string(lambda));
    MatrixTriangle L;
    double correction = -1;
    ASSERT_TRUE(m.cholesky(L, lambda, &correction));
    EXPECT_EQ(correction, 0);
    double scale = 1 + m.normInf() + lambda;
    for (int i = 0; i < n; i++) {
      EXPECT_GT(L[i][i], 0);
      for (int j = 0; j <= i; j++) {
        double s = 0;
        for (int k = 0; k <= j; k++) s += L[i][k] * L[j][k];
        EXPECT_NEAR(s, m[i][j] + (i == j ? lambda : 0), kRebuild * scale)
            << "entry (" << i << ", " << j << ")";
      }
    }
  }
}

TEST_F(MatrixTriangleTest, NearNullDirectionIsTheUnitSolutionOfTransposedSystemWithOnes) {
  MatrixTriangle L = makeTriangle({{2}, {1, 1}});
  Vector z(5);
  L.nearNullDirection(z);
  ASSERT_EQ(z.size(), 2);
  EXPECT_NEAR(z[0], 0, kRounding);
  EXPECT_NEAR(z[1], 1, kRounding);

  for (int n = 1; n <= 8; n++) {
    SCOPED_TRACE("order " + std::to_string(n));
    ASSERT_TRUE(randomPositiveDefinite(n).cholesky(L));
    L.nearNullDirection(z);
    ASSERT_EQ(z.size(), n);
    EXPECT_NEAR(z.norm2(), 1, kRebuild);
    // L^T z = e / ||y||: all entries equal and positive.
    std::vector<double> e(n);
    for (int i = 0; i < n; i++) {
      double s = 0;
      for (int k = i; k < n; k++) s += L[k][i] * z[k];
      e[i] = s;
    }
    EXPECT_GT(e[0], 0);
    for (int i = 1; i < n; i++) EXPECT_NEAR(e[i], e[0], kRebuild);
  }
}

// The sign e_i comes from s_i = sum_{k <= i-2} L(i, k) e_k, without the term k = i - 1; it is
// -1 only where s_i is so large that s_i -+ 1 round to the same value.
TEST_F(MatrixTriangleTest, NearNullDirectionSignsFollowThePartialSumWithoutTheLastTerm) {
  struct Case {
    const char* name;
    MatrixTriangle L;
    std::vector<double> z;  // y / ||y|| with L^T y = e, worked out by hand
  } cases[] = {
      // s_2 = L(2, 0) e_0 = 0, so e = (1, 1, 1) although L(2, 1) = 1e20; y = (1, -1e20, 1).
      {"huge entry just below the diagonal",
       makeTriangle({{1}, {0, 1}, {0, 1e20, 1}}),
       {1e-20, -1, 1e-20}},
      // s_2 = L(2, 0) e_0 = 1e20 swallows the unit: e = (1, 1, -1); y = (1e20, 1, -1).
      {"partial sum swallows the unit",
       makeTriangle({{1}, {0, 1}, {1e20, 0, 1}}),
       {1, 1e-20, -1e-20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector z;
    c.L.nearNullDirection(z);
    ASSERT_EQ(z.size(), 3);
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(z[i], c.z[i], kRounding * std::fabs(c.z[i])) << "entry " << i;
    }
  }
}

TEST_F(MatrixTriangleTest, QrOfTransposeGivesTheHouseholderVectorOfOneLine) {
  Matrix m = makeMatrix({{3, 0, 4}});
  Matrix q;
  MatrixTriangle rt;
  m.qrOfTranspose(q, rt);
  expectTriangle(rt, {{-5}});
  EXPECT_NEAR(m[0][0], 1.6, kRounding);
  EXPECT_NEAR(m[0][1], 0, kRounding);
  EXPECT_NEAR(m[0][2], 0.8, kRounding);
  ASSERT_EQ(q.lineCount(), 3);
  ASSERT_EQ(q.columnCount(), 3);
  EXPECT_NEAR(q[0][0], -0.6, kRounding);
  EXPECT_NEAR(q[1][0], 0, kRounding);
  EXPECT_NEAR(q[2][0], -0.8, kRounding);
}

TEST_F(MatrixTriangleTest, QrOfTransposeWithoutLinesGivesTheIdentity) {
  Matrix m(0, 3);
  Matrix q;
  MatrixTriangle rt(2);
  m.qrOfTranspose(q, rt);
  EXPECT_EQ(rt.size(), 0);
  ASSERT_EQ(q.lineCount(), 3);
  ASSERT_EQ(q.columnCount(), 3);
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) EXPECT_EQ(q[i][j], i == j ? 1 : 0);
  }
}

TEST_F(MatrixTriangleTest, QrOfTransposeRefusesMoreLinesThanColumns) {
  Matrix m(3, 2);
  m.zero();
  Matrix q;
  MatrixTriangle rt;
  EXPECT_FATAL_EXIT(m.qrOfTranspose(q, rt), ExitCode::unrecoverable);
  EXPECT_EQ(consoleText().rfind("QR factorisation of A^t is currently not possible when number "
                                "of lines is greater than number of columns.\nERROR: Unexpected",
                                0),
            0u)
      << consoleText();
  EXPECT_EQ(keyWaits(), 1);
}

// M = (Rt | 0) Q^T with Q orthogonal, for random wide and square matrices, one with a line
// that depends on the others and one with a zero line (an exactly zero diagonal entry of Rt).
TEST_F(MatrixTriangleTest, QrOfTransposeRebuildsTheMatrix) {
  struct Case {
    const char* name;
    int m, nn;
    int dependentLine;  // line made a combination of the lines before it, or -1
    int zeroLine;       // line set to zero, or -1
  } cases[] = {
      {"1 x 1", 1, 1, -1, -1}, {"2 x 5", 2, 5, -1, -1},         {"4 x 4", 4, 4, -1, -1},
      {"5 x 8", 5, 8, -1, -1}, {"dependent line", 3, 6, 2, -1}, {"zero line", 3, 5, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix original = randomMatrix(c.m, c.nn);
    if (c.dependentLine >= 0) {
      for (int t = 0; t < c.nn; t++) {
        original[c.dependentLine][t] = 0.5 * original[0][t] - 2 * original[1][t];
      }
    }
    if (c.zeroLine >= 0) {
      for (int t = 0; t < c.nn; t++) original[c.zeroLine][t] = 0;
    }
    Matrix m(c.m, c.nn);
    m.copyFrom(original);
    Matrix q;
    MatrixTriangle rt;
    m.qrOfTranspose(q, rt);
    ASSERT_EQ(rt.size(), c.m);
    ASSERT_EQ(q.lineCount(), c.nn);
    ASSERT_EQ(q.columnCount(), c.nn);

    for (int i = 0; i < c.nn; i++) {
      for (int j = 0; j < c.nn; j++) {
        double s = 0;
        for (int t = 0; t < c.nn; t++) s += q[t][i] * q[t][j];
        EXPECT_NEAR(s, i == j ? 1 : 0, kRebuild) << "Q^T Q entry (" << i << ", " << j << ")";
      }
    }
    // M(k, t) = sum_{i <= k} Rt(k, i) Q(t, i).
    for (int k = 0; k < c.m; k++) {
      for (int t = 0; t < c.nn; t++) {
        double s = 0;
        for (int i = 0; i <= k; i++) s += rt[k][i] * q[t][i];
        EXPECT_NEAR(s, original[k][t], kRebuild) << "entry (" << k << ", " << t << ")";
      }
    }
    if (c.dependentLine >= 0) {
      EXPECT_NEAR(rt[c.dependentLine][c.dependentLine], 0, kRebuild);
    }
    if (c.zeroLine >= 0) {
      EXPECT_EQ(rt[c.zeroLine][c.zeroLine], 0);
    }
  }
}

}  // namespace
}  // namespace TALMIR
