/*
 * Checks the storage rules of two integer arrays that differ in how they copy. Copies of an
 * IntVector are handles to one storage, so a write or resize through one shows in the other, while
 * a CharVector copy owns its own bytes. The fixture empties the captured console before each test,
 * since the allocation test compares what a fatal exit prints.
 */
#include <vector>

#include "numeric/IntVector.h"
#include "support/AddressSpaceLimit.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::AddressSpaceLimit;
using testing_support::clearConsole;
using testing_support::consoleText;
using testing_support::keyWaits;

// Large enough that no address-space headroom of AddressSpaceLimit can hold it (8 GB).
constexpr int kHugeSize = 2000000000;

std::vector<int> entriesOf(const IntVector& v) {
  return std::vector<int>(v.data(), v.data() + v.size());
}

class IntVectorTest : public ::testing::Test {
 protected:
  void SetUp() override { clearConsole(); }
};

TEST_F(IntVectorTest, ResizeAddsZerosBeyondCapacityAndKeepsOldEntriesWithin) {
  IntVector v(3);
  EXPECT_EQ(entriesOf(v), (std::vector<int>{0, 0, 0}));
  v[0] = 7;
  v[2] = 9;
  v.resize(5);
  EXPECT_EQ(entriesOf(v), (std::vector<int>{7, 0, 9, 0, 0}));
  EXPECT_EQ(v.capacity(), 5);
  // Shrinking keeps the capacity of 5, so growing back to 3 stays within it and uncovers the old 9
  // instead of a zero.
  v.resize(2);
  EXPECT_EQ(v.capacity(), 5);
  v.resize(3);
  EXPECT_EQ(entriesOf(v), (std::vector<int>{7, 0, 9}));

  // Size 0 gives the storage up, unlike other shrinking, so the next growth starts from zeros.
  v.resize(0);
  EXPECT_EQ(v.data(), nullptr);
  EXPECT_EQ(v.capacity(), 0);
  v.resize(2);
  EXPECT_EQ(entriesOf(v), (std::vector<int>{0, 0}));
}

TEST_F(IntVectorTest, HandlesShareStorage) {
  IntVector a(2);
  IntVector b = a;
  b[1] = 5;
  EXPECT_EQ(a[1], 5);
  // The size is shared as well as the entries: a follows b even though growing from 2 to 4 exceeds
  // the initial size.
  b.resize(4);
  EXPECT_EQ(a.size(), 4);
  EXPECT_EQ(a.data(), b.data());

  IntVector c;
  EXPECT_EQ(c.data(), nullptr);
  c = a;
  c[0] = -3;
  EXPECT_EQ(a[0], -3);
  c = c;
  EXPECT_EQ(c.data(), a.data());
}

TEST_F(IntVectorTest, CharVectorStartsZeroedAndCopiesItsBytes) {
  CharVector none;
  EXPECT_EQ(none.size(), 0);
  EXPECT_EQ(none.data(), nullptr);
  CharVector empty(0);
  EXPECT_EQ(empty.data(), nullptr);

  CharVector flags(3);
  EXPECT_EQ(flags.size(), 3);
  EXPECT_EQ(std::vector<signed char>(flags.data(), flags.data() + 3),
            (std::vector<signed char>{0, 0, 0}));
  flags[1] = -2;

  CharVector copy(flags);
  EXPECT_NE(copy.data(), flags.data());
  EXPECT_EQ(copy[1], -2);
  copy[1] = 4;
  EXPECT_EQ(flags[1], -2);

  // Starts longer than its source, so the assignment has to replace the size too.
  CharVector assigned(5);
  assigned = flags;
  EXPECT_EQ(assigned.size(), 3);
  EXPECT_NE(assigned.data(), flags.data());
  EXPECT_EQ(assigned[1], -2);
  assigned = assigned;
  EXPECT_EQ(assigned[1], -2);
  assigned = CharVector();
  EXPECT_EQ(assigned.size(), 0);
  EXPECT_EQ(assigned.data(), nullptr);
}

TEST_F(IntVectorTest, AllocationFailureIsFatalWithoutAKeyWait) {
  IntVector kept(2);
  kept[0] = 1;
  {
    AddressSpaceLimit limit;
    ASSERT_TRUE(limit.active());
    EXPECT_FATAL_EXIT(IntVector v(kHugeSize), ExitCode::allocationFailure);
    // Searching backwards from position 0 can match only at the start, making this a prefix test.
    EXPECT_EQ(
        consoleText().rfind(
            "memory allocation error\nERROR: Unexpected exit of TALMIR (exit code=253).\n", 0),
        0u)
        << consoleText();
    EXPECT_EQ(keyWaits(), 0);

    EXPECT_FATAL_EXIT(kept.resize(kHugeSize), ExitCode::allocationFailure);
    EXPECT_EQ(consoleText().rfind("memory allocation error\n", 0), 0u) << consoleText();
    EXPECT_EQ(keyWaits(), 0);

    // At one byte per entry this requests 2 GB, not 8.
    EXPECT_FATAL_EXIT(CharVector flags(kHugeSize), ExitCode::allocationFailure);
    EXPECT_EQ(consoleText().rfind("memory allocation error\n", 0), 0u) << consoleText();
    EXPECT_EQ(keyWaits(), 0);
  }
  // The failed resize must leave the old size and entries intact.
  EXPECT_EQ(kept.size(), 2);
  EXPECT_EQ(kept[0], 1);
}

}  // namespace
}  // namespace TALMIR
