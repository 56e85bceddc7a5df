#include "model/MultInd.h"

#include <cassert>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>

#include "diagnostics/diagnostics.h"
#include "numeric/utilities.h"

namespace TALMIR {

MultIndCache multIndCache;

namespace {

// Room of the first scratch area, in variables: enough for every problem of usual size.
constexpr unsigned kInitialScratchCapacity = 100;

// binomial(m, k) for the small k of the table filling (k <= d), exact in 64 bits:
// after step i the running value is binomial(m - k + i + 1, i + 1), an integer.
std::uint64_t smallBinomial(unsigned m, unsigned k) {
  if (k > m) return 0;
  std::uint64_t value = 1;
  for (unsigned i = 0; i < k; i++) value = value * (m - k + i + 1) / (i + 1);
  return value;
}

// Position in the natural order of the tuple s of n variables and total degree t.
//
// Monomials of total degree below t come first: choose(t + n - 1, n) of them. Among the
// tuples of degree t, those before s are the lexicographically larger ones. Such a tuple
// agrees with s on components 0 .. k-1 and has a larger component k, for one k <= n-2; with
// R = t - (s_0 + ... + s_(k-1)) the remaining degree, the components k+1 .. n-1 of those
// tuples form any tuple of n-k-1 variables of degree at most R - s_k - 1, and there are
// binomial(R - s_k - 1 + n-k-1, n-k-1) of them. This is the position that counting advances
// from (t, 0, ..., 0) would find, in O(n d) instead of O(count n).
int naturalPosition(unsigned n, unsigned t, const unsigned* s) {
  std::uint64_t position = t > 0 ? choose(t + n - 1, n) : 0;
  unsigned remaining = t;
  for (unsigned k = 0; k + 1 < n && remaining > 0; k++) {
    if (remaining > s[k]) {
      unsigned freeDegree = remaining - s[k] - 1;
      position += smallBinomial(freeDegree + n - k - 1, freeDegree);
    }
    remaining -= s[k];
  }
  return static_cast<int>(position);
}

}  // namespace

MultInd::MultInd(unsigned n)
    : dimension_(n),
      degree_(0),
      lexStepVariable_(0),
      lexToNatural_(0),
      exponents_(new unsigned[n > 0 ? n : 1]),
      scratch_(nullptr),
      position_(0),
      nextCached_(nullptr) {
  reset();
}

MultInd::MultInd(unsigned n, unsigned d)
    : dimension_(n),
      degree_(d),
      lexStepVariable_(0),
      lexToNatural_(0),
      exponents_(nullptr),
      scratch_(nullptr),
      position_(0),
      nextCached_(nullptr) {
  multIndCache.reserveScratch(n);
  exponents_ = multIndCache.scratchArea();
  scratch_ = multIndCache.scratchArea() + multIndCache.scratchCapacity();

  const unsigned count = choose(n + d, n);
  // The tables are indexed by int: (n+1)(n+2)/2 passes INT_MAX from n = 65536 on.
  if (count > static_cast<unsigned>(INT_MAX))
    fatalError(ExitCode::generic, KeyWait::wait, "MultInd: %u monomials do not fit an int table\n",
               count);
  lexStepVariable_.resize(count > 0 ? static_cast<int>(count) - 1 : 0);
  lexToNatural_.resize(static_cast<int>(count));
  int* toNatural = lexToNatural_.data();
  int* stepVariable = lexStepVariable_.data();

  // s walks the lexicographic order from (d, 0, ..., 0) down to (0, ..., 0); sumOfS is its
  // total degree.
  unsigned* s = scratch_;
  for (unsigned k = 0; k < n; k++) s[k] = 0;
  if (n > 0) s[0] = d;
  unsigned sumOfS = n > 0 ? d : 0;
  for (unsigned i = 0; i < count; i++) {
    toNatural[i] = naturalPosition(n, sumOfS, s);
    if (i + 1 == count) break;
    // Next lexicographic tuple: lower the last component when it is positive; otherwise
    // lower the last positive component j and give all the degree left over to j+1.
    if (s[n - 1] > 0) {
      stepVariable[i] = static_cast<int>(n - 1);
      s[n - 1]--;
      sumOfS--;
    } else {
      unsigned j = n - 1;
      while (s[j] == 0) j--;
      stepVariable[i] = static_cast<int>(j);
      s[j]--;
      unsigned prefix = 0;
      for (unsigned k = 0; k <= j; k++) prefix += s[k];
      s[j + 1] = d - prefix;
      for (unsigned k = j + 2; k < n; k++) s[k] = 0;
      sumOfS = d;
    }
  }
  reset();

  // From here on only the tables are read; the scratch area belongs to the cache again and
  // may be replaced when it grows.
  exponents_ = nullptr;
  scratch_ = nullptr;
}

MultInd::MultInd(const MultInd& other)
    : dimension_(other.dimension_),
      degree_(other.degree_),
      lexStepVariable_(other.lexStepVariable_),
      lexToNatural_(other.lexToNatural_),
      exponents_(nullptr),
      scratch_(nullptr),
      position_(other.position_),
      nextCached_(nullptr) {
  if (other.exponents_ != nullptr) {
    exponents_ = new unsigned[dimension_ > 0 ? dimension_ : 1];
    for (unsigned k = 0; k < dimension_; k++) exponents_[k] = other.exponents_[k];
  }
}

// A cache-built multi-index holds no tuple of its own once its tables are filled.
MultInd::~MultInd() { delete[] exponents_; }

void MultInd::reset() {
  assert(exponents_ != nullptr && "tuple operations need a plain iterator");
  for (unsigned k = 0; k < dimension_; k++) exponents_[k] = 0;
  position_ = 0;
}

// One step of the natural order on e: with i the last index below n-1 where e_i > 0,
// (.., e_i, e_(i+1), .., e_(n-1)) becomes (.., e_i - 1, 1 + e_(i+1) + .. + e_(n-1), 0, .., 0);
// when only e_(n-1) may be positive, the walk moves on to (1 + |e|, 0, ..., 0), the first
// tuple of the next total degree.
MultInd& MultInd::operator++() {
  assert(exponents_ != nullptr && "tuple operations need a plain iterator");
  const unsigned n = dimension_;
  if (n == 0) return *this;
  unsigned i = n - 1;
  while (i > 0 && exponents_[i - 1] == 0) i--;
  if (i > 0) {
    unsigned tail = 0;
    for (unsigned k = i; k < n; k++) tail += exponents_[k];
    exponents_[i - 1]--;
    exponents_[i] = 1 + tail;
    for (unsigned k = i + 1; k < n; k++) exponents_[k] = 0;
  } else {
    unsigned total = exponents_[n - 1];
    for (unsigned k = 0; k < n; k++) exponents_[k] = 0;
    exponents_[0] = 1 + total;
  }
  position_++;
  return *this;
}

unsigned MultInd::totalDegree() const {
  assert(exponents_ != nullptr && "tuple operations need a plain iterator");
  unsigned sum = 0;
  for (unsigned k = 0; k < dimension_; k++) sum += exponents_[k];
  return sum;
}

bool MultInd::operator==(const MultInd& other) const {
  assert(exponents_ != nullptr && other.exponents_ != nullptr &&
         "tuple operations need a plain iterator");
  if (dimension_ != other.dimension_) return false;
  for (unsigned k = 0; k < dimension_; k++)
    if (exponents_[k] != other.exponents_[k]) return false;
  return true;
}

const int* MultInd::lexToNatural() const {
  if (degree_ == 0)
    fatalError(ExitCode::multiIndexMisuse, KeyWait::wait,
               "use MultIndCache to instanciate MultInd");
  return lexToNatural_.data();
}

const int* MultInd::lexStepVariable() const {
  if (degree_ == 0)
    fatalError(ExitCode::multiIndexMisuse, KeyWait::wait,
               "use MultIndCache to instanciate MultInd");
  return lexStepVariable_.data();
}

MultIndCache::MultIndCache()
    : head_(nullptr),
      entryCount_(0),
      scratchArea_(new unsigned[2 * kInitialScratchCapacity]),
      scratchCapacity_(kInitialScratchCapacity) {}

MultIndCache::~MultIndCache() {
  releaseEntries();
  delete[] scratchArea_;
}

void MultIndCache::releaseEntries() {
  while (head_ != nullptr) {
    MultInd* next = head_->nextCached_;
    delete head_;
    head_ = next;
  }
  entryCount_ = 0;
}

void MultIndCache::release() {
  releaseEntries();
  // Shrinking cannot fail in a way that matters: without a new area the larger one is kept.
  unsigned* initial = new (std::nothrow) unsigned[2 * kInitialScratchCapacity];
  if (initial == nullptr) return;
  delete[] scratchArea_;
  scratchArea_ = initial;
  scratchCapacity_ = kInitialScratchCapacity;
}

// Strong guarantee: the new area is allocated before the old one is given up, so a
// bad_alloc leaves the cache exactly as it was (and never with a freed area it would free
// a second time).
void MultIndCache::reserveScratch(unsigned n) {
  if (n <= scratchCapacity_) return;
  unsigned* grown = new unsigned[2 * static_cast<std::size_t>(n)];
  delete[] scratchArea_;
  scratchArea_ = grown;
  scratchCapacity_ = n;
}

// Strong guarantee: the entry is fully built before the list changes; a failure while it
// is built (bad_alloc, or the fatal exit of its tables) leaves the list as it was.
MultInd* MultIndCache::lookup(unsigned n, unsigned d) {
  if (d == 0)
    fatalError(ExitCode::multiIndexMisuse, KeyWait::wait, "use normal constructor of MultiInd");
  reserveScratch(n);
  MultInd* previous = nullptr;
  for (MultInd* entry = head_; entry != nullptr; previous = entry, entry = entry->nextCached_) {
    if (entry->dimension_ != n || entry->degree_ != d) continue;
    // Most recently used first, so that the oldest entry is the one dropped.
    if (previous != nullptr) {
      previous->nextCached_ = entry->nextCached_;
      entry->nextCached_ = head_;
      head_ = entry;
    }
    return entry;
  }
  std::unique_ptr<MultInd> built(new MultInd(n, d));
  MultInd* entry = built.release();
  entry->nextCached_ = head_;
  head_ = entry;
  entryCount_++;
  if (entryCount_ > kMaxCachedEntries) {
    // Drop the least recently used entry, the last of the list.
    MultInd* last = head_;
    while (last->nextCached_->nextCached_ != nullptr) last = last->nextCached_;
    delete last->nextCached_;
    last->nextCached_ = nullptr;
    entryCount_--;
  }
  return entry;
}

}  // namespace TALMIR
