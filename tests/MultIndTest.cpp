// Multi-indices: the natural order walked by a plain iterator, the evaluation tables built by
// the cache, the cache's identity and scratch growth, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <vector>

#include "model/MultInd.h"
#include "numeric/utilities.h"
#include "support/AddressSpaceLimit.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::AddressSpaceLimit;
using testing_support::consoleText;
using testing_support::keyWaits;

std::vector<int> tableOf(const int* first, unsigned length) {
  return std::vector<int>(first, first + length);
}

struct TableCase {
  unsigned n;
  unsigned d;
  std::vector<int> lexToNatural;
  std::vector<int> lexStepVariable;
};

TEST(MultIndCache, BuildsTheLexicographicTablesOfSmallSpaces) {
  const std::vector<TableCase> cases = {
      {1, 2, {2, 1, 0}, {0, 0}},
      {2, 2, {3, 4, 1, 5, 2, 0}, {0, 1, 0, 1, 1}},
      {3, 2, {4, 5, 6, 1, 7, 8, 2, 9, 3, 0}, {0, 1, 2, 0, 1, 2, 1, 2, 2}},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n = " << c.n << ", d = " << c.d);
    MultInd* m = multIndCache.lookup(c.n, c.d);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->dimension(), c.n);
    EXPECT_EQ(m->degree(), c.d);
    EXPECT_EQ(tableOf(m->lexToNatural(), c.lexToNatural.size()), c.lexToNatural);
    EXPECT_EQ(tableOf(m->lexStepVariable(), c.lexStepVariable.size()), c.lexStepVariable);
  }
}

// The tables by their definition: every tuple of degree <= d in decreasing lexicographic
// order (generated here by brute force), its natural position found by walking a plain
// iterator from the reset, and the variable whose exponent drops between neighbours.
TEST(MultIndCache, TablesAgreeWithTheirDefinitionByCounting) {
  for (unsigned n = 1; n <= 5; n++) {
    for (unsigned d = 1; d <= 4; d++) {
      SCOPED_TRACE(::testing::Message() << "n = " << n << ", d = " << d);
      const unsigned count = choose(n + d, n);
      std::vector<std::vector<unsigned>> natural;
      MultInd walker(n);
      for (unsigned k = 0; k < count; k++, ++walker)
        natural.emplace_back(walker.exponents(), walker.exponents() + n);
      std::vector<std::vector<unsigned>> lexicographic = natural;
      std::sort(
          lexicographic.begin(), lexicographic.end(),
          [](const std::vector<unsigned>& a, const std::vector<unsigned>& b) { return a > b; });

      const MultInd* m = multIndCache.lookup(n, d);
      const int* toNatural = m->lexToNatural();
      const int* step = m->lexStepVariable();
      for (unsigned i = 0; i < count; i++) {
        const auto found = std::find(natural.begin(), natural.end(), lexicographic[i]);
        EXPECT_EQ(toNatural[i], found - natural.begin()) << "lexicographic tuple " << i;
        if (i + 1 == count) continue;  // no step after the last tuple
        int dropped = -1;
        for (unsigned k = 0; k < n && dropped < 0; k++)
          if (lexicographic[i + 1][k] < lexicographic[i][k]) dropped = static_cast<int>(k);
        EXPECT_EQ(step[i], dropped) << "step " << i;
      }
    }
  }
}

TEST(MultInd, PlainIteratorWalksTheNaturalOrderIntoHigherDegrees) {
  const std::vector<std::vector<unsigned>> expected = {{1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2},
                                                       {3, 0}, {2, 1}, {1, 2}, {0, 3}, {4, 0}};
  MultInd m(2);
  EXPECT_EQ(m.degree(), 0u);
  EXPECT_EQ(m.position(), 0);
  EXPECT_EQ(m.totalDegree(), 0u);
  for (unsigned k = 0; k < expected.size(); k++) {
    ++m;
    EXPECT_EQ(std::vector<unsigned>(m.exponents(), m.exponents() + 2), expected[k])
        << "after " << k + 1 << " advances";
    EXPECT_EQ(m.position(), static_cast<int>(k + 1));
    EXPECT_EQ(m.totalDegree(), expected[k][0] + expected[k][1]);
  }
  m.reset();
  EXPECT_EQ(m.position(), 0);
  EXPECT_EQ(m.totalDegree(), 0u);

  MultInd empty(0);
  ++empty;
  EXPECT_EQ(empty.position(), 0) << "a tuple of no variables never advances";
}

TEST(MultInd, CopyOfAPlainIteratorWalksOnItsOwn) {
  MultInd original(3);
  ++original;
  ++original;  // (0, 1, 0)
  MultInd copy(original);
  EXPECT_TRUE(copy == original);
  EXPECT_EQ(copy.position(), 2);
  ++copy;  // (0, 0, 1)
  EXPECT_FALSE(copy == original);
  EXPECT_EQ(original.exponents()[1], 1u);
  EXPECT_EQ(original.position(), 2);
  EXPECT_EQ(copy.exponents()[2], 1u);
}

TEST(MultIndCache, LookupReturnsOneObjectPerDimensionAndDegree) {
  MultInd* quadratic = multIndCache.lookup(4, 2);
  EXPECT_EQ(multIndCache.lookup(4, 2), quadratic);
  MultInd* linear = multIndCache.lookup(4, 1);
  EXPECT_NE(linear, quadratic);
  EXPECT_EQ(multIndCache.lookup(4, 1), linear);
  EXPECT_NE(multIndCache.lookup(5, 2), quadratic);

  MultInd copy(*quadratic);
  EXPECT_EQ(copy.lexToNatural(), quadratic->lexToNatural()) << "a copy shares the tables";
  EXPECT_EQ(copy.lexStepVariable(), quadratic->lexStepVariable());
}

TEST(MultIndCache, GrowsItsScratchAreaAndKeepsEarlierEntriesWorking) {
  MultInd* small = multIndCache.lookup(3, 2);
  const std::vector<int> smallTable = tableOf(small->lexToNatural(), 10);
  EXPECT_GE(multIndCache.scratchCapacity(), 100u);

  const unsigned n = 150;
  MultInd* large = multIndCache.lookup(n, 2);
  EXPECT_GE(multIndCache.scratchCapacity(), n);
  const unsigned count = choose(n + 2, n);
  std::vector<int> toNatural = tableOf(large->lexToNatural(), count);
  EXPECT_EQ(toNatural.front(), static_cast<int>(n + 1)) << "x1^2 follows the linear terms";
  EXPECT_EQ(toNatural.back(), 0) << "the constant is the last lexicographic tuple";
  std::sort(toNatural.begin(), toNatural.end());
  for (unsigned k = 0; k < count; k++) ASSERT_EQ(toNatural[k], static_cast<int>(k));

  EXPECT_EQ(multIndCache.lookup(3, 2), small);
  EXPECT_EQ(tableOf(small->lexToNatural(), 10), smallTable);
  EXPECT_EQ(multIndCache.lookup(n, 2), large);
}

TEST(MultInd, TablesOfAPlainIteratorAreAFatalMisuse) {
  MultInd plain(2);
  EXPECT_FATAL_EXIT(plain.lexToNatural(), ExitCode::multiIndexMisuse);
  EXPECT_EQ(consoleText().rfind("use MultIndCache to instanciate MultIndERROR", 0), 0u)
      << "the message has no line break";
  EXPECT_EQ(keyWaits(), 1);
  EXPECT_FATAL_EXIT(plain.lexStepVariable(), ExitCode::multiIndexMisuse);
  EXPECT_EQ(consoleText().rfind("use MultIndCache to instanciate MultIndERROR", 0), 0u)
      << "the message has no line break";
  EXPECT_EQ(keyWaits(), 1);
}

TEST(MultIndCache, RefusesDegreeZero) {
  EXPECT_FATAL_EXIT(multIndCache.lookup(3, 0), ExitCode::multiIndexMisuse);
  EXPECT_EQ(consoleText().rfind("use normal constructor of MultiIndERROR", 0), 0u)
      << "the message has no line break";
  EXPECT_EQ(keyWaits(), 1);
}

TEST(MultIndCache, HoldsABoundedNumberOfEntriesAndReleasesThemAll) {
  multIndCache.release();
  // The newest kMaxCachedEntries pairs stay; a pair used again moves to the front and outlives
  // the older ones.
  MultInd* kept = multIndCache.lookup(2, 2);
  for (unsigned n = 3; n < 3 + 2 * MultIndCache::kMaxCachedEntries; n++) {
    multIndCache.lookup(n, 2);
    ASSERT_EQ(multIndCache.lookup(2, 2), kept) << "after n = " << n;
    ASSERT_LE(multIndCache.entryCount(), MultIndCache::kMaxCachedEntries);
  }
  EXPECT_EQ(multIndCache.entryCount(), MultIndCache::kMaxCachedEntries);
  EXPECT_EQ(tableOf(kept->lexToNatural(), 6), (std::vector<int>{3, 4, 1, 5, 2, 0}));

  multIndCache.lookup(300, 1);
  EXPECT_GE(multIndCache.scratchCapacity(), 300u);
  multIndCache.release();
  EXPECT_EQ(multIndCache.entryCount(), 0u);
  EXPECT_EQ(multIndCache.scratchCapacity(), 100u) << "the scratch area is back to its start size";
  EXPECT_EQ(tableOf(multIndCache.lookup(2, 2)->lexToNatural(), 6),
            (std::vector<int>{3, 4, 1, 5, 2, 0}));
}

// Regression: reserveScratch deleted the old area before allocating the new one, so a
// bad_alloc left a freed pointer that the next growth, release or unload freed again.
// AddressSanitizer aborts on a failed throwing new instead of throwing bad_alloc, so the case
// runs in the plain build only (make test runs both builds).
#if defined(__SANITIZE_ADDRESS__)
TEST(MultIndCache, DISABLED_FailedGrowthLeavesTheCacheIntact_PlainBuildOnly) {}
#else
TEST(MultIndCache, FailedGrowthLeavesTheCacheIntact) {
  multIndCache.release();
  MultInd* small = multIndCache.lookup(3, 2);
  const std::vector<int> table = tableOf(small->lexToNatural(), 10);
  // 2^30 variables: a scratch area of 8 GB, far beyond the limit's headroom.
  constexpr unsigned kHugeDimension = 1u << 30;
  // 20000 variables: tables of 2 x 200 million ints, 1.6 GB, beyond the headroom too.
  constexpr unsigned kLargeDimension = 20000;
  {
    AddressSpaceLimit limit;
    ASSERT_TRUE(limit.active());
    EXPECT_THROW(multIndCache.reserveScratch(kHugeDimension), std::bad_alloc);
    EXPECT_EQ(multIndCache.scratchCapacity(), 100u);
    EXPECT_THROW(multIndCache.lookup(kHugeDimension, 2), std::bad_alloc);
    EXPECT_FATAL_EXIT(multIndCache.lookup(kLargeDimension, 2), ExitCode::allocationFailure);
    EXPECT_EQ(multIndCache.entryCount(), 1u) << "no half-built entry joins the cache";
  }
  EXPECT_EQ(multIndCache.lookup(3, 2), small);
  EXPECT_EQ(tableOf(small->lexToNatural(), 10), table);
  // With the freed area kept, these would free it a second time.
  multIndCache.reserveScratch(2 * kLargeDimension);
  EXPECT_EQ(multIndCache.scratchCapacity(), 2 * kLargeDimension);
  multIndCache.release();
  EXPECT_EQ(tableOf(multIndCache.lookup(3, 2)->lexToNatural(), 10), table);
}
#endif

}  // namespace
}  // namespace TALMIR
