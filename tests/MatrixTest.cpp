/*
 * Exercises a reference-counted matrix handle: sharing of its record, growth of its storage,
 * copying, line access, norms, products and the fatal exits. A typical test fills a small matrix
 * with known entries, runs an operation and compares counts, capacities or entries with values
 * worked out by hand. The used counts and the capacities are checked apart, because shrinking
 * leaves spare lines and columns behind that later calls may expose again. Console text is cleared
 * before each test, so the tests of fatal exits can match messages from the first character.
 */
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "numeric/Matrix.h"
#include "numeric/Vector.h"
#include "numeric/utilities.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::clearConsole;
using testing_support::consoleText;
using testing_support::keyWaits;
using testing_support::makeMatrix;
using testing_support::makeVector;

// Sums of a handful of small integers and their products are exact in double precision.
constexpr double kExact = 0;
// A few rounding errors of entries of order one.
constexpr double kRounding = 1e-14;

// Entry (i, j) = 10 i + j, so a misplaced entry shows where it came from.
void fillWithPositions(Matrix m) {
  // The handle is passed by value, yet the caller sees the writes because a copied handle shares
  // the same record. The loops stop at the used counts, so spare columns and lines keep what they
  // held. Entry (2, 1) becomes 21; values stay unique while there are at most ten columns.
  for (int i = 0; i < m.lineCount(); i++) {
    for (int j = 0; j < m.columnCount(); j++) m[i][j] = 10 * i + j;
  }
}

// Compares the matrix with a literal table, line by line. With the default tolerance of 0,
// EXPECT_NEAR accepts only a zero difference, which still lets -0.0 pass for 0.0. A failed ASSERT
// leaves this helper but not the calling test, which runs on.
void expectEntries(const Matrix& m, std::initializer_list<std::initializer_list<double>> lines,
                   double tolerance = kExact) {
  ASSERT_EQ(m.lineCount(), static_cast<int>(lines.size()));
  int i = 0;
  for (const auto& line : lines) {
    // Checked for each line before its entries are read, so a table wider than the matrix stops
    // here instead of indexing past the used columns.
    ASSERT_EQ(m.columnCount(), static_cast<int>(line.size()));
    int j = 0;
    for (double x : line) {
      EXPECT_NEAR(m[i][j], x, tolerance) << "entry (" << i << ", " << j << ")";
      j++;
    }
    i++;
  }
}

// Vector counterpart of expectEntries: the size is asserted first, so the index below cannot run
// past the end of v.
void expectVector(const Vector& v, std::initializer_list<double> values,
                  double tolerance = kExact) {
  ASSERT_EQ(v.size(), static_cast<int>(values.size()));
  int i = 0;
  for (double x : values) {
    EXPECT_NEAR(v[i], x, tolerance) << "entry " << i;
    i++;
  }
}

class MatrixTest : public ::testing::Test {
 protected:
  void SetUp() override { clearConsole(); }
};

// The count follows the handles alive: 1 for a alone, 2 with b, 3 once c joins, and 1 again after
// the inner block ends. The 7 written through b is still readable through a, so the record
// outlives the handle that changed it.
TEST_F(MatrixTest, HandlesShareOneRecordAndTheLastOneFreesIt) {
  Matrix a(2, 2);
  a.zero();
  {
    Matrix b = a;
    EXPECT_TRUE(b == a);
    EXPECT_EQ(a.referenceCount(), 2);
    b[1][0] = 7;
    // c begins with a record of its own, so the assignment has to let go of that one as well as
    // join the record of a.
    Matrix c(1, 1);
    c = b;
    EXPECT_EQ(a.referenceCount(), 3);
  }
  EXPECT_EQ(a.referenceCount(), 1);
  EXPECT_EQ(a[1][0], 7);
}

TEST_F(MatrixTest, NoneIsEmptyAndOnlyItsOwnRecordCountsAsNotSupplied) {
  EXPECT_EQ(Matrix::none.lineCount(), 0);
  EXPECT_EQ(Matrix::none.columnCount(), 0);
  EXPECT_EQ(Matrix::none.rows(), nullptr);
  Matrix empty;
  // Both are 0 x 0, so a comparison by size or content would call them equal. Equality means
  // sharing the same record, which is how an omitted argument can be told from an empty matrix.
  EXPECT_TRUE(empty != Matrix::none);
  Matrix alias = Matrix::none;
  EXPECT_TRUE(alias == Matrix::none);
}

TEST_F(MatrixTest, ConstructionMakesStorageOnlyWhenBothCountsArePositive) {
  struct Case {
    int lines, columns;
    bool storage;
  } cases[] = {{0, 0, false}, {3, 0, false}, {0, 4, false}, {2, 3, true}};
  for (const Case& c : cases) {
    Matrix m(c.lines, c.columns);
    SCOPED_TRACE(std::to_string(c.lines) + " x " + std::to_string(c.columns));
    EXPECT_EQ(m.lineCount(), c.lines);
    EXPECT_EQ(m.columnCount(), c.columns);
    // Capacities record the requested counts even when nothing is allocated: 3 x 0 reports 3 lines
    // of capacity with a null line table. Later growth starts from these numbers.
    EXPECT_EQ(m.lineCapacity(), c.lines);
    EXPECT_EQ(m.columnCapacity(), c.columns);
    EXPECT_EQ(m.rows() != nullptr, c.storage);
    if (c.storage) {
      // Neighbouring line pointers lie one stride apart, here 3 entries for the 2 x 3 case.
      EXPECT_EQ(m[1] - m[0], c.columns);
    }
  }
}

TEST_F(MatrixTest, ShrinkingCountsKeepsStorageAndEntriesComeBack) {
  Matrix m;
  m.resize(3, 4);
  EXPECT_EQ(m.lineCount(), 3);
  EXPECT_EQ(m.columnCount(), 4);
  fillWithPositions(m);
  double* block = m[0];
  m.resize(2, 4);
  EXPECT_EQ(m.lineCapacity(), 3);
  m.resize(3, 4);
  EXPECT_EQ(m[0], block);
  expectVector(m.getLine(2), {20, 21, 22, 23});
}

// Each row grows a 2 x 3 matrix holding 10 i + j; the entries inside both the old and the new
// counts must keep their values, and the capacities follow the growth rules.
TEST_F(MatrixTest, GrowthReachesTheRequestedCapacitiesAndKeepsEntries) {
  enum class Op { resize, setLineCount, setColumnCount };
  struct Case {
    const char* name;
    Op op;
    // Arguments of the call; setLineCount and setColumnCount each use one of them, and the other
    // is 0 in the table. The expected capacities are the larger of old and requested in each
    // dimension: asking a 2 x 3 matrix for 1 x 5 gives 2 x 5.
    int lines, columns;
    int lineCapacity, columnCapacity;
  } cases[] = {
      {"more lines, same stride", Op::resize, 4, 2, 4, 3},
      {"wider, line capacity kept", Op::resize, 1, 5, 2, 5},
      {"wider and longer", Op::resize, 4, 5, 4, 5},
      {"setLineCount grows lines exactly", Op::setLineCount, 5, 0, 5, 3},
      {"setColumnCount grows columns exactly", Op::setColumnCount, 0, 5, 2, 5},
      {"within capacity", Op::resize, 1, 2, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix m(2, 3);
    fillWithPositions(m);
    switch (c.op) {
      case Op::resize:
        m.resize(c.lines, c.columns);
        break;
      case Op::setLineCount:
        m.setLineCount(c.lines);
        break;
      case Op::setColumnCount:
        m.setColumnCount(c.columns);
        break;
    }
    EXPECT_EQ(m.lineCapacity(), c.lineCapacity);
    EXPECT_EQ(m.columnCapacity(), c.columnCapacity);
    // Runs over the line capacity rather than the line count, so spare lines must have pointers at
    // the new stride too, as in the 1 x 5 case where one of two lines is in use.
    for (int i = 1; i < m.lineCapacity(); i++) EXPECT_EQ(m[i] - m[i - 1], c.columnCapacity);
    // Entries outside the old 2 x 3 area have no expected value, and those outside the new counts
    // are not in use, so the comparison covers the overlap. For 4 x 2 that is two lines of two
    // entries.
    for (int i = 0; i < minOf(2, m.lineCount()); i++) {
      for (int j = 0; j < minOf(3, m.columnCount()); j++) {
        EXPECT_EQ(m[i][j], 10 * i + j) << "entry (" << i << ", " << j << ")";
      }
    }
  }
}

TEST_F(MatrixTest, GrowthWithoutStorageMakesFreshStorage) {
  // Three lines are already counted but have no storage, so raising the column count must allocate
  // for all three. Reading 21 from the last line shows that it can be used.
  Matrix lines(3, 0);
  lines.setColumnCount(2);
  EXPECT_EQ(lines.lineCapacity(), 3);
  EXPECT_EQ(lines.columnCapacity(), 2);
  ASSERT_NE(lines.rows(), nullptr);
  fillWithPositions(lines);
  EXPECT_EQ(lines[2][1], 21);

  Matrix columns(0, 5);
  columns.addEmptyLine();
  EXPECT_EQ(columns.lineCount(), 1);
  // addEmptyLine reserves nine lines at a time: 0 + 9 = 9, although one is in use.
  EXPECT_EQ(columns.lineCapacity(), 9);
  EXPECT_EQ(columns.columnCapacity(), 5);
  ASSERT_NE(columns.rows(), nullptr);
}

// Starting at capacity 1, the first call needs a second line and grows to 1 + 9 = 10. Calls two to
// nine fill that up, and the tenth needs line eleven and grows to 19. Ten calls are therefore the
// fewest that show two reallocations.
TEST_F(MatrixTest, AddEmptyLineReallocatesOnlyEveryNinthLine) {
  Matrix m(1, 2);
  m[0][0] = 1.5;
  m[0][1] = -2.5;
  std::vector<int> capacities;
  int reallocations = 0;
  for (int call = 1; call <= 10; call++) {
    int before = m.lineCapacity();
    m.addEmptyLine();
    if (m.lineCapacity() != before) {
      reallocations++;
      capacities.push_back(m.lineCapacity());
    }
    // The matrix began with one line, so the line just added has index call. Indexing through m
    // again matters, since a line pointer taken before the growth may refer to the old storage.
    m[call][0] = call;
    EXPECT_EQ(m.lineCount(), 1 + call);
  }
  EXPECT_EQ(reallocations, 2);
  EXPECT_EQ(capacities, (std::vector<int>{10, 19}));
  EXPECT_EQ(m.columnCapacity(), 2);
  EXPECT_EQ(m[0][0], 1.5);
  EXPECT_EQ(m[0][1], -2.5);
  for (int i = 1; i <= 10; i++) EXPECT_EQ(m[i][0], i);
}

TEST_F(MatrixTest, AppendLineCopiesVectorAndStartsAnEmptyMatrix) {
  Matrix m;
  // An empty matrix takes its column count from the first vector appended, giving 1 x 3 here.
  m.appendLine(makeVector({1, 2, 3}));
  expectEntries(m, {{1, 2, 3}});

  m.appendLine(makeVector({4, 5, 6}));
  // Marks the second line before the count drops to 1. The next append reuses that line and writes
  // just its first entry, so it reads 7, 5, 9.
  m[1][2] = 9;
  m.setLineCount(1);
  // A shorter vector fills only the front of the new line; the rest keeps its old entries.
  m.appendLine(makeVector({7}));
  expectEntries(m, {{1, 2, 3}, {7, 5, 9}});
}

// Requests far beyond any address space (and beyond what the allocator under test accepts):
// the allocation fails and the matrix stays as it was, still usable and freed normally.
TEST_F(MatrixTest, FailedGrowthIsFatalAndLeavesTheMatrixIntact) {
  // The first two requests come to 2^52 doubles, or 2^55 bytes, and the third to 2^50 bytes. The
  // last is close to 2^62 doubles, whose byte count of about 2^65 no longer fits a 64-bit size_t,
  // so a wrapped product could look like a small request that succeeds.
  struct Case {
    const char* name;
    int lines, columns;        // the matrix before growth
    int newLines, newColumns;  // the failing resize
  } cases[] = {
      {"fresh storage", 0, 0, 1 << 24, 1 << 28},
      {"wider stride", 2, 3, 1 << 24, 1 << 28},
      {"more lines at the same stride", 2, 1 << 22, 1 << 25, 1 << 22},
      {"size beyond size_t", 2, 3, 0x7fffffff, 0x7fffffff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix m(c.lines, c.columns);
    if (c.lines > 0) {
      m[0][0] = 1.5;
      // Column 2 exists in each case that has lines, the narrowest being 3 wide. Marking the first
      // and last lines covers both ends of the old storage.
      m[c.lines - 1][2] = -2.5;
    }
    EXPECT_FATAL_EXIT(m.resize(c.newLines, c.newColumns), ExitCode::unrecoverable);
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this message. The two parts are printed without a separator.
    EXPECT_EQ(consoleText().rfind("memory allocation errorERROR: Unexpected exit", 0), 0u)
        << consoleText();
    EXPECT_EQ(keyWaits(), 1);
    // Counts, capacities and entries must all be unchanged, so growth may not update the record or
    // give up the old block until the new one has been obtained.
    EXPECT_EQ(m.lineCount(), c.lines);
    EXPECT_EQ(m.columnCount(), c.columns);
    EXPECT_EQ(m.lineCapacity(), c.lines);
    EXPECT_EQ(m.columnCapacity(), c.columns);
    if (c.lines > 0) {
      EXPECT_EQ(m[0][0], 1.5);
      EXPECT_EQ(m[c.lines - 1][2], -2.5);
    }
  }
}

TEST_F(MatrixTest, FailedConstructionIsFatal) {
  EXPECT_FATAL_EXIT(Matrix(1 << 24, 1 << 28), ExitCode::unrecoverable);
  EXPECT_EQ(consoleText().rfind("memory allocation error", 0), 0u) << consoleText();
}

// A source and a destination with different strides: the copy is entry by entry whichever of
// the two is packed.
TEST_F(MatrixTest, CopyFromCopiesEntriesWhateverTheStrides) {
  struct Case {
    const char* name;
    int sourceStride, destinationStride;
  } cases[] = {{"both packed", 3, 3},
               {"packed source, wider destination", 3, 5},
               {"wider source, packed destination", 5, 3},
               {"both wider", 4, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Building at the full stride and then shrinking to three columns leaves the stride in place,
    // which is how a matrix that is not packed is made.
    Matrix source(2, c.sourceStride);
    source.resize(2, 3);
    fillWithPositions(source);
    Matrix destination(2, c.destinationStride);
    destination.resize(2, 3);
    destination.zero();
    // Taken before the copy and checked after it: the entries appear through this handle only if
    // copyFrom writes into the existing record instead of switching destination to another one.
    Matrix sharing = destination;
    destination.copyFrom(source);
    expectEntries(sharing, {{0, 1, 2}, {10, 11, 12}});
  }
}

TEST_F(MatrixTest, CopyFromDifferentSizesIsFatal) {
  // Both hold six entries, so comparing totals would not catch the mismatch; lines and columns
  // must agree separately.
  Matrix a(2, 3), b(3, 2);
  EXPECT_FATAL_EXIT(a.copyFrom(b), ExitCode::sizeMismatch);
  EXPECT_EQ(consoleText().rfind("Matrix: copyFrom: size do not agree", 0), 0u) << consoleText();
  EXPECT_EQ(keyWaits(), 1);
}

TEST_F(MatrixTest, ZeroClearsWholeStrideAndDiagonalHelpersTouchOnlyTheDiagonal) {
  Matrix m(2, 4);
  m.resize(2, 3);
  // Column 3 is outside the used count but inside the stride of 4. setDiagonal has to clear it as
  // well, or the 99 would reappear when the matrix is widened again below.
  m[0][3] = 99;
  m[1][3] = 99;
  m.setDiagonal(2);
  m.addToDiagonal(1);
  expectEntries(m, {{3, 0, 0}, {0, 3, 0}});
  m.resize(2, 4);
  EXPECT_EQ(m[0][3], 0);
  EXPECT_EQ(m[1][3], 0);

  // With more lines than columns the diagonal ends at the smaller count, so the third line stays
  // zero.
  Matrix tall(3, 2);
  tall.setDiagonal(1);
  expectEntries(tall, {{1, 0}, {0, 1}, {0, 0}});
}

TEST_F(MatrixTest, LineAccessorsHonourCountAndStart) {
  Matrix m = makeMatrix({{0, 1, 2, 3}, {10, 11, 12, 13}});
  expectVector(m.getLine(1), {10, 11, 12, 13});
  // The arguments after the line are count and start: two entries from column 1 give 11, 12. A
  // count of 0 means up to the end of the line, so the next call returns the single entry 3.
  expectVector(m.getLine(1, 2, 1), {11, 12});
  expectVector(m.getLine(0, 0, 3), {3});

  // Deliberately too long: getLineInto must resize it to the two entries from column 2 onward.
  Vector out(7);
  m.getLineInto(0, out, 0, 2);
  expectVector(out, {2, 3});

  m.setLine(0, makeVector({-1, -2, -3, -4}));
  // The count of 2 limits the copy to -5 and -6; 12 and 13 remain from before.
  m.setLine(1, makeVector({-5, -6, -7, -8}), 2);
  expectEntries(m, {{-1, -2, -3, -4}, {-5, -6, 12, 13}});
}

TEST_F(MatrixTest, SetLinesCopiesRunsAlsoWithinOneMatrix) {
  Matrix m = makeMatrix({{0, 1}, {10, 11}, {20, 21}, {30, 31}});
  // Lines 0 .. 1 moved to 1 .. 2 of the same matrix.
  m.setLines(1, m, 0, 2);
  expectEntries(m, {{0, 1}, {0, 1}, {10, 11}, {30, 31}});

  Matrix source = makeMatrix({{5, 6}, {7, 8}, {9, 4}});
  m.setLines(2, source, 1);
  expectEntries(m, {{0, 1}, {0, 1}, {7, 8}, {9, 4}});

  // A source without lines is accepted and changes nothing.
  m.setLines(0, Matrix(0, 2));
  expectEntries(m, {{0, 1}, {0, 1}, {7, 8}, {9, 4}});
}

TEST_F(MatrixTest, SubMatrixIsClippedToTheSource) {
  Matrix m = makeMatrix({{0, 1, 2}, {10, 11, 12}, {20, 21, 22}});
  // Reused for results of 2 x 2, 3 x 1 and 1 x 2, so each call must set the size of its output.
  // Omitted counts reach to the last line and column.
  Matrix out;
  m.subMatrixInto(out, 1, 1);
  expectEntries(out, {{11, 12}, {21, 22}});
  m.subMatrixInto(out, 0, 1, 5, 1);
  expectEntries(out, {{1}, {11}, {21}});
  m.subMatrixInto(out, 2, 0, 1, 2);
  expectEntries(out, {{20, 21}});
}

TEST_F(MatrixTest, SwapLinesExchangesEntriesAndKeepsLinePointers) {
  Matrix m = makeMatrix({{1, 2}, {3, 4}, {5, 6}});
  // Line pointers must stay in place because lines are found at a fixed stride; a swap therefore
  // moves the entries. Swapping a line with itself must leave it intact.
  double* line0 = m[0];
  m.swapLines(0, 2);
  m.swapLines(1, 1);
  expectEntries(m, {{5, 6}, {3, 4}, {1, 2}});
  EXPECT_EQ(m[0], line0);
}

TEST_F(MatrixTest, FindLineMatchesRawBytesFromTheLastLine) {
  Matrix m = makeMatrix({{1, 2, 3}, {-0.0, 5, 6}, {1, 2, 3}, {1, 2, 4}});
  struct Case {
    const char* name;
    std::vector<double> v;
    int count;
    int expected;
  } cases[] = {
      {"equal lines: highest index", {1, 2, 3}, 0, 2},
      {"-0.0 differs from +0.0", {0.0, 5, 6}, 0, -1},
      {"-0.0 matches -0.0", {-0.0, 5, 6}, 0, 1},
      {"no line", {7, 8, 9}, 0, -1},
      {"prefix given by count", {1, 2, 9}, 2, 3},
      {"prefix given by a shorter vector", {1, 2}, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector v(static_cast<int>(c.v.size()), c.v.data());
    EXPECT_EQ(m.findLine(v, c.count), c.expected);
  }
}

TEST_F(MatrixTest, MaxColumnPicksLargestSumOfSquaresTiesToHighestIndex) {
  struct Case {
    const char* name;
    Matrix m;
    std::vector<double> expected;
  } cases[] = {
      {"tie goes to the last column", makeMatrix({{1, 2}, {2, 1}}), {2, 1}},
      {"zero matrix gives column 0", makeMatrix({{0, 0, 0}, {0, 0, 0}}), {0, 0}},
      {"strictly larger first column", makeMatrix({{3, 1, 0}, {0, 1, 2}}), {3, 0}},
      {"middle column", makeMatrix({{0, -3, 1}, {1, 1, 1}}), {-3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the tie both columns sum to 1 + 4 = 5 and the later one wins. In the middle-column case
    // the sums are 1, 10 and 2, so the sign of -3 does not matter for the choice but is kept in
    // the result.
    Vector column = c.m.maxColumn();
    ASSERT_EQ(column.size(), static_cast<int>(c.expected.size()));
    for (int i = 0; i < column.size(); i++) EXPECT_EQ(column[i], c.expected[i]);
  }
}

TEST_F(MatrixTest, NormsOverUsedEntriesOnly) {
  Matrix m(2, 4);
  m.resize(2, 2);
  m[0][0] = 1;
  m[0][1] = -2;
  m[1][0] = 3;
  m[1][1] = -4;
  // Spare columns hold values that must not count.
  m[0][2] = m[0][3] = m[1][2] = m[1][3] = 100;
  // 1 + 4 + 9 + 16 = 30. The infinity norm is the largest sum of absolute values along a line, 3 +
  // 4 = 7; summing down columns would give 6.
  EXPECT_NEAR(m.normFrobenius(), std::sqrt(30.0), kRounding);
  EXPECT_EQ(m.normInf(), 7);

  // The square of 3e200 exceeds the range of double, so a plain sum of squares would be infinite.
  // Dividing by the expected 5e200 turns the check into one of relative error.
  Matrix huge = makeMatrix({{3e200, 4e200}});
  EXPECT_NEAR(huge.normFrobenius() / 5e200, 1, kRounding);

  EXPECT_EQ(Matrix(0, 3).normInf(), 0);
  EXPECT_EQ(Matrix(0, 3).normFrobenius(), 0);
}

TEST_F(MatrixTest, ProductsAgreeWithHandComputedResults) {
  Matrix a = makeMatrix({{1, 2, 3}, {4, 5, 6}});
  Matrix b = makeMatrix({{1, 0}, {0, 1}, {2, -1}});

  Matrix ab;
  // The output comes first and is sized by the call. Its entry (0, 0) is 1*1 + 2*0 + 3*2 = 7.
  a.product(ab, b);
  expectEntries(ab, {{7, -1}, {16, -1}});

  Matrix c = makeMatrix({{1, -1}, {2, 0}});
  Matrix atc;
  // Multiplies by the transpose without forming it: entry (0, 0) takes column 0 of both operands,
  // 1*1 + 4*2 = 9.
  a.transposedProduct(atc, c);
  expectEntries(atc, {{9, -1}, {12, -2}, {15, -3}});

  // Begins with five entries, then must become two for apply and three for applyTransposed, so
  // neither product may rely on the size it is given.
  Vector y(5);
  a.apply(y, makeVector({1, -1, 2}));
  expectVector(y, {5, 11});
  expectVector(a.apply(makeVector({0, 1, 0})), {2, 5});

  a.applyTransposed(y, makeVector({1, -1}));
  expectVector(y, {-3, -3, -3});

  // A vector shorter than the line uses just the leading entries, 4 + 5 = 9, and Vector::none
  // contributes nothing.
  EXPECT_EQ(a.lineDot(1, makeVector({1, 1})), 9);
  EXPECT_EQ(a.lineDot(1, Vector::none), 0);

  // Works in place, column j times entry j, so it comes after the checks that need the original a.
  a.scaleColumns(makeVector({2, 0, -1}));
  expectEntries(a, {{2, 0, -3}, {8, 0, -6}});
}

// A matrix with lines but no columns has no storage at all (null line pointers): every
// operation sees empty lines and must not read a line pointer.
TEST_F(MatrixTest, LinesWithoutColumnsAreEmptyAndHaveNoStorageToRead) {
  Matrix m(3, 0);
  ASSERT_EQ(m.rows(), nullptr);
  Vector out(3);
  // Nonzero beforehand, so the zeros expected next must have been written by apply: each is a sum
  // over no columns.
  out.fill(5);
  m.apply(out, Vector());
  expectVector(out, {0, 0, 0});
  expectVector(m.apply(Vector()), {0, 0, 0});
  m.applyTransposed(out, Vector(3));
  EXPECT_EQ(out.size(), 0);
  EXPECT_EQ(m.normInf(), 0);
  EXPECT_EQ(m.normFrobenius(), 0);
  expectVector(m.maxColumn(), {0, 0, 0});
  m.scaleColumns(Vector());
  m.swapLines(0, 2);
  // An empty vector matches any line, and the search from the end returns the last index, 2.
  EXPECT_EQ(m.findLine(Vector()), 2);
  EXPECT_EQ(m.lineCount(), 3);
  EXPECT_EQ(m.columnCount(), 0);
}

TEST_F(MatrixTest, ProductSizeErrorsAreFatalWithTheirMessage) {
  Matrix a(2, 3);
  a.zero();
  Matrix out;
  Vector vOut;
  struct Case {
    const char* name;
    // The lambdas capture a and the outputs by reference and run later inside the loop. With a
    // being 2 x 3, each passes an operand whose size is off, such as a right factor with 2 lines
    // where 3 are needed.
    std::function<void()> call;
    ExitCode code;
    const char* message;
  } cases[] = {
      {"product", [&] { a.product(out, Matrix(2, 2)); }, ExitCode::matrixProductSize,
       "(matrix * matrix) error"},
      {"transposedProduct", [&] { a.transposedProduct(out, Matrix(3, 2)); },
       ExitCode::matrixProductSize, "(matrix^t * matrix) error"},
      {"scaleColumns", [&] { a.scaleColumns(Vector(2)); }, ExitCode::matrixProductSize,
       "(matrix * matrix_diagonal) error"},
      {"apply", [&] { a.apply(vOut, Vector(2)); }, ExitCode::matrixVectorSize,
       "matrix multiply error"},
      {"apply returning", [&] { a.apply(Vector(4)); }, ExitCode::matrixVectorSize,
       "matrix multiply error"},
      {"applyTransposed", [&] { a.applyTransposed(vOut, Vector(3)); }, ExitCode::matrixVectorSize,
       "matrix multiply error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FATAL_EXIT(c.call(), c.code);
    EXPECT_EQ(consoleText().rfind(std::string(c.message) + "ERROR: Unexpected exit", 0), 0u)
        << consoleText();
    EXPECT_EQ(keyWaits(), 1);
  }
  // The matrix-vector products resize their output before they test the operand.
  Vector resized(1);
  EXPECT_FATAL_EXIT(a.apply(resized, Vector(2)), ExitCode::matrixVectorSize);
  // The failed call has still set the output to the line count, 2; the transposed one below sets
  // it to the column count, 3. Starting from 1 makes both changes visible.
  EXPECT_EQ(resized.size(), 2);
  EXPECT_FATAL_EXIT(a.applyTransposed(resized, Vector(3)), ExitCode::matrixVectorSize);
  EXPECT_EQ(resized.size(), 3);
}

}  // namespace
}  // namespace TALMIR
