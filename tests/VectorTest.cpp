/*
 * Checks a vector class whose objects are handles on a shared, reference-counted record. Copying
 * or assigning a handle shares the record, so scaling, resizing or copyFrom through one handle
 * shows in the others, while clone and the sum operator give separate storage. Tests build small
 * vectors, change them through one handle and read the result through another or through the raw
 * buffer. Later tests cover reductions, matrix products and the fatal exits, which are judged by
 * the console text and the number of key waits they leave behind.
 */
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "numeric/Matrix.h"
#include "numeric/Vector.h"
#include "support/AddressSpaceLimit.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::AddressSpaceLimit;
using testing_support::clearConsole;
using testing_support::consoleText;
using testing_support::entriesOf;
using testing_support::keyWaits;
using testing_support::makeVector;

// Large enough that no address-space headroom of AddressSpaceLimit can hold it (16 GB).
constexpr int kHugeSize = 2000000000;

class VectorTest : public ::testing::Test {
 protected:
  void SetUp() override { clearConsole(); }
};

TEST_F(VectorTest, NewVectorHoldsZerosAndEmptyVectorHasNoBuffer) {
  Vector v(4);
  EXPECT_EQ(v.size(), 4);
  EXPECT_EQ(v.capacity(), 4);
  EXPECT_EQ(entriesOf(v), std::vector<double>(4, 0.0));
  EXPECT_EQ(v.referenceCount(), 1);

  Vector empty;
  EXPECT_EQ(empty.size(), 0);
  EXPECT_EQ(empty.capacity(), 0);
  EXPECT_EQ(empty.data(), nullptr);
  // Equality holds because neither side has a buffer, although the next check shows that the two
  // handles do not share a record.
  EXPECT_TRUE(empty == Vector::none);
  EXPECT_FALSE(empty.sharesStorageWith(Vector::none));
}

TEST_F(VectorTest, ConstructionFromValuesCopiesThemOrAdoptsAnExternalBuffer) {
  double source[3] = {1, 2, 3};
  Vector copied(3, source);
  source[0] = 9;
  EXPECT_EQ(entriesOf(copied), (std::vector<double>{1, 2, 3}));

  Vector zeros(2, nullptr);
  EXPECT_EQ(entriesOf(zeros), (std::vector<double>{0, 0}));

  {
    // With true as third argument the vector works directly on the caller's array, so writes reach
    // it: {9, 2, 3} becomes {9, 7, 3} and, after scaling by 2, {18, 14, 6}.
    Vector adopted(3, source, true);
    EXPECT_EQ(adopted.data(), source);
    adopted[1] = 7;
    adopted.scale(2);
  }  // must not free the caller's buffer (the sanitizer run would report it)
  EXPECT_EQ(source[0], 18);
  EXPECT_EQ(source[1], 14);
  EXPECT_EQ(source[2], 6);
}

TEST_F(VectorTest, ExternalBufferIsNeitherFreedNorReallocatedByResize) {
  double buffer[3] = {1, 2, 3};
  Vector grown(3, buffer, true);
  // Five entries do not fit the external three, so the values move to a buffer of the vector's
  // own. The link to the caller's array ends there, and the later write of 100 leaves buffer[0] at
  // 1.
  grown.resize(5);
  EXPECT_NE(grown.data(), buffer);
  EXPECT_EQ(entriesOf(grown), (std::vector<double>{1, 2, 3, 0, 0}));
  grown[0] = 100;
  EXPECT_EQ(buffer[0], 1);

  Vector released(3, buffer, true);
  released.resize(0);
  EXPECT_TRUE(released == Vector::none);
  EXPECT_EQ(buffer[2], 3);
}

TEST_F(VectorTest, CopiesShareStorageWithoutCopyOnWrite) {
  Vector a = makeVector({1, 2, 3});
  Vector b = a;
  EXPECT_EQ(a.referenceCount(), 2);
  b.scale(2);
  EXPECT_EQ(entriesOf(a), (std::vector<double>{2, 4, 6}));
  // Size belongs to the shared record, not to the handle, so shrinking b shrinks a too. Code that
  // needs its own size has to clone first.
  b.resize(1);
  EXPECT_EQ(a.size(), 1);

  Vector c;
  c = a;
  EXPECT_TRUE(c.sharesStorageWith(a));
  EXPECT_EQ(a.referenceCount(), 3);
  // Self-assignment must leave the count at 3 (a, b and c); assigning a fresh vector afterwards
  // gives up one share and brings it down to 2.
  c = c;
  EXPECT_EQ(a.referenceCount(), 3);
  c = Vector(2);
  EXPECT_EQ(a.referenceCount(), 2);
}

TEST_F(VectorTest, CloneIsIndependent) {
  Vector a = makeVector({1, 2, 3});
  Vector c = a.clone();
  EXPECT_FALSE(c.sharesStorageWith(a));
  c.scale(2);
  EXPECT_EQ(entriesOf(a), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(entriesOf(c), (std::vector<double>{2, 4, 6}));
  EXPECT_EQ(c.capacity(), 3);

  Vector emptyClone = Vector().clone();
  EXPECT_EQ(emptyClone.size(), 0);
  EXPECT_EQ(emptyClone.data(), nullptr);
}

TEST_F(VectorTest, CopyFromKeepsTheRecordSoSharingHandlesSeeTheValues) {
  Vector a = makeVector({1, 2});
  Vector c = a;
  Vector x = makeVector({5, 6, 7, 8});
  // Unlike assignment, which makes a handle point to another record, copyFrom rewrites size and
  // values inside the present one. That is why c follows a from two entries to four, while x stays
  // separate.
  a.copyFrom(x);
  EXPECT_TRUE(c.sharesStorageWith(a));
  EXPECT_EQ(entriesOf(c), (std::vector<double>{5, 6, 7, 8}));
  EXPECT_FALSE(a.sharesStorageWith(x));

  // The second argument limits the copy to the leading entries, and the destination takes that
  // size: 2 of the 4 entries remain.
  a.copyFrom(x, 2);
  EXPECT_EQ(entriesOf(c), (std::vector<double>{5, 6}));

  a.copyFrom(a);  // into itself: nothing changes
  EXPECT_EQ(entriesOf(c), (std::vector<double>{5, 6}));

  a.copyFrom(Vector::none);
  EXPECT_EQ(c.size(), 0);
  EXPECT_TRUE(c == Vector::none);
}

TEST_F(VectorTest, ResizeToZeroReleasesTheBufferAndRegrowthGivesZeros) {
  Vector v = makeVector({1, 2, 3});
  v.resize(0);
  EXPECT_TRUE(v == Vector::none);
  EXPECT_EQ(v.capacity(), 0);
  // The old values 1, 2, 3 must not return here, because resizing to zero gave up the buffer.
  // Shrinking to a non-zero size behaves differently, as the next test shows.
  v.resize(3);
  EXPECT_EQ(entriesOf(v), (std::vector<double>{0, 0, 0}));
}

TEST_F(VectorTest, ShrinkKeepsTheBufferAndGrowthBeyondCapacityAddsZeros) {
  Vector v = makeVector({1, 2, 3, 4, 5});
  // Shrinking lowers the size only, so regrowth within the capacity of 5 brings back 3, 4, 5
  // instead of zeros. A caller that needs zeros there has to clear the tail itself.
  v.resize(2);
  EXPECT_EQ(v.capacity(), 5);
  v.resize(5);
  EXPECT_EQ(entriesOf(v), (std::vector<double>{1, 2, 3, 4, 5}));

  // Entries below the old capacity come back, only those beyond it are new zeros.
  v.resize(2);
  v.resize(7);
  EXPECT_EQ(v.capacity(), 7);
  EXPECT_EQ(entriesOf(v), (std::vector<double>{1, 2, 3, 4, 5, 0, 0}));
}

TEST_F(VectorTest, FillAndFillZeroCoverTheRequestedRange) {
  Vector v(5);
  v.fill(3);
  EXPECT_EQ(entriesOf(v), (std::vector<double>{3, 3, 3, 3, 3}));
  // The arguments are the first index and the count, so entries 1 and 2 are cleared. Without a
  // count the clearing runs to the end, and without arguments it covers the whole vector.
  v.fillZero(1, 2);
  EXPECT_EQ(entriesOf(v), (std::vector<double>{3, 0, 0, 3, 3}));
  v.fill(4);
  v.fillZero(3);
  EXPECT_EQ(entriesOf(v), (std::vector<double>{4, 4, 4, 0, 0}));
  v.fillZero();
  EXPECT_TRUE(v.isZero());

  Vector empty;
  empty.fill(1);
  empty.fillZero();
  EXPECT_EQ(empty.data(), nullptr);
}

TEST_F(VectorTest, CopyPartIsCutToTheDestinationAndAllowsOverlap) {
  Vector dest(4);
  Vector src = makeVector({1, 2, 3, 4, 5});
  // The arguments are destination start, source, count and source start; a count of 0 means all
  // that remains in the source.
  dest.copyPart(1, src, 0, 2);  // src[2..4] into dest[1..3]
  EXPECT_EQ(entriesOf(dest), (std::vector<double>{0, 3, 4, 5}));
  dest.copyPart(2, src);  // five entries cut to the two that fit
  EXPECT_EQ(entriesOf(dest), (std::vector<double>{0, 3, 1, 2}));
  dest.copyPart(0, src, 1, 4);
  EXPECT_EQ(entriesOf(dest), (std::vector<double>{5, 3, 1, 2}));

  Vector self = makeVector({1, 2, 3, 4, 5});
  // Source entries 0..2 go to 1..3 of the same buffer. A plain ascending copy would read entries
  // already overwritten and give {1, 1, 1, 1, 5}.
  self.copyPart(1, self, 3, 0);
  EXPECT_EQ(entriesOf(self), (std::vector<double>{1, 1, 2, 3, 5}));
}

TEST_F(VectorTest, EqualityIsSharedRecordOrNoBufferOnBothSides) {
  Vector a = makeVector({1, 2});
  Vector b = a;
  EXPECT_TRUE(a == b);
  // The operator compares records, not numbers: a clone with the same values is unequal. Use
  // equalValues to compare contents.
  EXPECT_FALSE(a == a.clone());
  EXPECT_TRUE(a != a.clone());
  EXPECT_FALSE(a == Vector::none);
  EXPECT_TRUE(Vector(0) == Vector::none);
  EXPECT_TRUE(Vector::none == Vector::none);
}

TEST_F(VectorTest, EqualValuesTreatsNoneAsTheZeroVector) {
  EXPECT_TRUE(makeVector({0, 0}).equalValues(Vector::none));
  EXPECT_TRUE(Vector().equalValues(Vector::none));
  EXPECT_FALSE(makeVector({0, 1e-300}).equalValues(Vector::none));
  // A vector without buffer that is not none itself is an ordinary empty vector.
  EXPECT_FALSE(makeVector({0, 0}).equalValues(Vector()));

  EXPECT_FALSE(makeVector({1, 2}).equalValues(makeVector({1, 2, 3})));
  EXPECT_TRUE(makeVector({1, 2}).equalValues(makeVector({1, 2})));
  // Doubles near 2 are about 4.4e-16 apart, so 2 + 4e-16 rounds to the next one above 2. The
  // comparison is exact and has to see that single step.
  EXPECT_FALSE(makeVector({1, 2}).equalValues(makeVector({1, 2 + 4e-16})));
  // NaN differs from itself, so comparing entry by entry would give false; a vector compared with
  // itself has to count as equal without that.
  Vector a = makeVector({NAN});
  EXPECT_TRUE(a.equalValues(a));
}

TEST_F(VectorTest, IsZeroRequiresEveryEntryExactlyZero) {
  EXPECT_TRUE(Vector().isZero());
  EXPECT_TRUE(Vector(3).isZero());
  EXPECT_TRUE(makeVector({0, -0.0}).isZero());
  EXPECT_FALSE(makeVector({0, 1e-300}).isZero());
}

TEST_F(VectorTest, ReductionsOfEmptyVectorsKeepTheirStartValues) {
  Vector empty;
  EXPECT_EQ(empty.norm2(), 0);
  EXPECT_EQ(empty.sumOfSquares(), 0);
  // No absolute value is negative, so -1 tells an empty vector from a zero one. The 0 from
  // maxValue gives no such hint.
  EXPECT_EQ(empty.normInf(), -1);
  EXPECT_EQ(empty.maxValue(), 0);
  EXPECT_EQ(empty.dot(Vector::none), 0);
  EXPECT_EQ(empty.distance2(Vector::none), 0);
  EXPECT_EQ(empty.distanceInf(Vector::none), -1);
}

TEST_F(VectorTest, ReductionsOverEntries) {
  Vector a = makeVector({3, -4});
  Vector b = makeVector({1, 2, 100});  // longer: only the first two entries are read
  EXPECT_EQ(a.norm2(), 5);
  EXPECT_EQ(a.sumOfSquares(), 25);
  EXPECT_EQ(a.normInf(), 4);
  EXPECT_EQ(a.maxValue(), 3);
  // With entries present the maximum must come from them: a search starting at 0 would wrongly
  // return 0 here.
  EXPECT_EQ(makeVector({-7, -2}).maxValue(), -2);
  EXPECT_EQ(a.dot(b), -5);
  EXPECT_EQ(a.distance2(b), std::sqrt(4.0 + 36.0));
  EXPECT_EQ(a.distanceInf(b), 6);
}

TEST_F(VectorTest, NormsOfExtremeEntriesNeitherOverflowNorUnderflow) {
  // Relative accuracy of the scaled sums: a few roundings.
  constexpr double kRelativeTolerance = 1e-15;
  // The square of 1e200 would be 1e400, beyond the double range of about 1.8e308, so summing plain
  // squares would give infinity. Dividing the result by 1e200 brings it near 1.41, where the
  // absolute tolerance of EXPECT_NEAR is meaningful.
  Vector big = makeVector({1e200, 1e200});
  EXPECT_NEAR(big.norm2() / 1e200, std::sqrt(2.0), kRelativeTolerance);
  EXPECT_NEAR(big.distance2(makeVector({-1e200, -1e200})) / 1e200, 2 * std::sqrt(2.0),
              kRelativeTolerance);
  Vector tiny = makeVector({1e-30, 1e-30});
  EXPECT_NEAR(tiny.norm2() / 1e-30, std::sqrt(2.0), kRelativeTolerance);
}

TEST_F(VectorTest, SumWithNoneOrAnEmptyVectorIsAnIndependentCopy) {
  Vector a = makeVector({1, 2});
  for (const Vector& absent : {Vector::none, Vector()}) {
    Vector sum = a + absent;
    EXPECT_FALSE(sum.sharesStorageWith(a));
    EXPECT_EQ(entriesOf(sum), (std::vector<double>{1, 2}));
    sum[0] = 10;
    EXPECT_EQ(a[0], 1);
  }
}

TEST_F(VectorTest, ArithmeticOperators) {
  Vector a = makeVector({1, 2});
  Vector b = makeVector({10, 20, 30});
  // The result takes the size of the left operand, so the 30 in b is ignored.
  EXPECT_EQ(entriesOf(a + b), (std::vector<double>{11, 22}));
  EXPECT_EQ(entriesOf(a - b), (std::vector<double>{-9, -18}));
  EXPECT_EQ(entriesOf(a), (std::vector<double>{1, 2}));

  Vector& sum = (a += b);
  EXPECT_EQ(&sum, &a);
  EXPECT_EQ(entriesOf(a), (std::vector<double>{11, 22}));
  Vector shared = (a -= b);
  EXPECT_TRUE(shared.sharesStorageWith(a));
  EXPECT_EQ(entriesOf(a), (std::vector<double>{1, 2}));

  a.scale(-0.5);
  EXPECT_EQ(entriesOf(a), (std::vector<double>{-0.5, -1}));
  a.invertElementwise();
  EXPECT_EQ(entriesOf(a), (std::vector<double>{-2, -1}));
}

TEST_F(VectorTest, MultiplyElementwiseStopsAtTheShorterSize) {
  Vector a = makeVector({1, 2, 3});
  a.multiplyElementwise(makeVector({10, 10}));
  EXPECT_EQ(entriesOf(a), (std::vector<double>{10, 20, 3}));
  Vector b = makeVector({1, 2});
  b.multiplyElementwise(makeVector({3, 4, 5}));
  EXPECT_EQ(entriesOf(b), (std::vector<double>{3, 8}));
}

TEST_F(VectorTest, PrintWritesBracketedFixedPointList) {
  struct Case {
    Vector v;
    const char* text;
  } cases[] = {
      {makeVector({1, 2.5}), "[1.000000,2.500000]\n"},
      {makeVector({-3}), "[-3.000000]\n"},
      {Vector(), "[]\n"},
      {Vector::none, "[]\n"},
  };
  for (const Case& c : cases) {
    // SetUp clears the console once per test, but the text is compared as a whole, so each case
    // needs an empty console of its own.
    clearConsole();
    c.v.print();
    EXPECT_EQ(consoleText(), c.text);
  }
}

TEST_F(VectorTest, TimesMatrixFormsTransposedProduct) {
  Matrix m(2, 3);
  double entries[2][3] = {{1, 2, 3}, {4, 5, 6}};
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 3; j++) m[i][j] = entries[i][j];
  Vector v = makeVector({1, -1});
  Vector out(1);
  Vector outAlias = out;
  // Each column is weighted by v: 1 - 4, 2 - 5 and 3 - 6 all give -3. The output starts with one
  // entry and is resized to the three columns within its record, which is why outAlias sees the
  // result.
  v.timesMatrix(out, m);
  EXPECT_EQ(entriesOf(outAlias), (std::vector<double>{-3, -3, -3}));
}

TEST_F(VectorTest, ScaleLinesOfMultipliesEachLineByItsEntry) {
  Matrix m(2, 2);
  m[0][0] = 1;
  m[0][1] = 2;
  m[1][0] = 3;
  m[1][1] = 4;
  makeVector({10, -1}).scaleLinesOf(m);
  EXPECT_EQ(m[0][0], 10);
  EXPECT_EQ(m[0][1], 20);
  EXPECT_EQ(m[1][0], -3);
  EXPECT_EQ(m[1][1], -4);

  // Lines without columns: nothing to scale, and no storage whose line pointers could be read.
  Matrix noColumns(2, 0);
  makeVector({10, -1}).scaleLinesOf(noColumns);
  EXPECT_EQ(noColumns.lineCount(), 2);
  Vector product(4);
  makeVector({10, -1}).timesMatrix(product, noColumns);
  EXPECT_EQ(product.size(), 0);
}

TEST_F(VectorTest, MatrixOperationsWithWrongSizesAreFatal) {
  // The vector's size equals the column count, not the line count that both operations need, so a
  // check against the wrong dimension would let this case pass.
  Matrix m(3, 2);
  Vector v(2);
  EXPECT_FATAL_EXIT(v.timesMatrix(Vector(), m), ExitCode::sizeMismatch);
  // Searching backwards from position 0 can match only at the start, so this tests that the text
  // begins with the message.
  EXPECT_EQ(consoleText().rfind("error in V^t * M.\n", 0), 0u) << consoleText();
  EXPECT_EQ(keyWaits(), 1);

  EXPECT_FATAL_EXIT(v.scaleLinesOf(m), ExitCode::matrixProductSize);
  EXPECT_EQ(consoleText().rfind("(matrix_diagonal * matrix) error", 0), 0u) << consoleText();
  EXPECT_EQ(keyWaits(), 1);
}

TEST_F(VectorTest, AllocationFailureIsFatalAfterAKeyWait) {
  Vector kept = makeVector({1, 2});
  {
    AddressSpaceLimit limit;
    // Without an active limit the system might grant the huge request, and the failure path would
    // not be reached.
    ASSERT_TRUE(limit.active());
    EXPECT_FATAL_EXIT(Vector v(kHugeSize), ExitCode::allocationFailure);
    EXPECT_EQ(consoleText().rfind("memory allocation error\nERROR: Unexpected exit of TALMIR "
                                  "(exit code=253).\n",
                                  0),
              0u)
        << consoleText();
    EXPECT_EQ(keyWaits(), 1);

    EXPECT_FATAL_EXIT(kept.resize(kHugeSize), ExitCode::allocationFailure);
    EXPECT_EQ(consoleText().rfind("memory allocation error\n", 0), 0u) << consoleText();
    EXPECT_EQ(keyWaits(), 1);
  }
  // A failed enlargement leaves the vector as it was.
  EXPECT_EQ(kept.capacity(), 2);
  EXPECT_EQ(kept.size(), 2);
  EXPECT_EQ(entriesOf(kept), (std::vector<double>{1, 2}));
}

}  // namespace
}  // namespace TALMIR
