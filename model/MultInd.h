// Multi-indices: the natural order of the monomials of n variables, which fixes the layout of
// every polynomial's coefficient array, and the per-(n, d) tables that let a polynomial of
// degree d be evaluated by a Horner-like scheme without exponent arithmetic.
//
// Natural order: by total degree ascending, then by decreasing lexicographic order of the
// exponent tuples. For n = 2: 1, x1, x2, x1^2, x1 x2, x2^2, x1^3, ...
// Lexicographic order (tables only): all tuples of total degree <= d in decreasing
// lexicographic order, from (d, 0, ..., 0) down to (0, ..., 0).
#ifndef TALMIR_MODEL_MULTIND_H
#define TALMIR_MODEL_MULTIND_H

#include "numeric/IntVector.h"

namespace TALMIR {

class MultIndCache;

class MultInd {
 public:
  // A plain iterator over n variables: degree 0, owns its exponent tuple, starts reset at the
  // constant monomial, has no tables.
  explicit MultInd(unsigned n);
  // Built by the cache only: fills both tables for degree d (d >= 1) and leaves the
  // multi-index reset. Its tuples live in the cache's scratch area while the tables are
  // filled; afterwards only the tables are read.
  MultInd(unsigned n, unsigned d);
  // Copies dimension, degree and position and shares both tables; a copy of a plain iterator
  // gets its own exponent tuple holding the same exponents. The copy is never cached.
  MultInd(const MultInd& other);
  MultInd& operator=(const MultInd&) = delete;
  ~MultInd();

  // All exponents 0, position 0.
  void reset();
  // Moves to the next tuple of the natural order and adds 1 to the position (n = 0: no-op).
  MultInd& operator++();

  // Sum of the exponents.
  unsigned totalDegree() const;
  // Number of advances since the last reset: the index of the current tuple in the natural
  // order.
  int position() const { return position_; }
  // Same exponent tuple, component by component.
  bool operator==(const MultInd& other) const;
  bool operator!=(const MultInd& other) const { return !(*this == other); }

  // lexToNatural[i]: natural position of the i-th tuple of the lexicographic order
  // (choose(n+d, n) entries). A plain iterator has no tables: fatal exit 252.
  const int* lexToNatural() const;
  // lexStepVariable[i]: the variable whose exponent decreases from lexicographic tuple i to
  // tuple i+1 (choose(n+d, n) - 1 entries). A plain iterator has no tables: fatal exit 252.
  const int* lexStepVariable() const;

  unsigned dimension() const { return dimension_; }
  // 0 for a plain iterator, d for a multi-index built by the cache.
  unsigned degree() const { return degree_; }
  // The current tuple (n entries); meaningful for plain iterators only.
  unsigned* exponents() { return exponents_; }
  const unsigned* exponents() const { return exponents_; }
  unsigned operator[](unsigned i) const { return exponents_[i]; }

 private:
  friend class MultIndCache;

  unsigned dimension_;
  unsigned degree_;
  IntVector lexStepVariable_;
  IntVector lexToNatural_;
  // The current tuple: owned by a plain iterator; for a cache-built index the first n
  // integers of the cache's scratch area while its tables are filled, null afterwards.
  unsigned* exponents_;
  // The second tuple (the walk through the lexicographic order) while the tables are
  // filled; null otherwise.
  unsigned* scratch_;
  int position_;
  MultInd* nextCached_;
};

class MultIndCache {
 public:
  MultIndCache();
  MultIndCache(const MultIndCache&) = delete;
  MultIndCache& operator=(const MultIndCache&) = delete;
  // Destroys every entry and releases the scratch area.
  ~MultIndCache();

  // Entries kept at most: a run uses (n, 1) and (n, 2), its nested runs the same n, so 16
  // entries serve eight sizes in turn while a session that walks through many sizes holds
  // the tables of eight of them, not of all it has seen.
  static constexpr unsigned kMaxCachedEntries = 16;

  // The cache-built multi-index of n variables and degree d, built on first request. The
  // pointer stays valid until a later lookup builds a new entry (which may drop the least
  // recently used one) or the cache is released; callers use it at once and never free it.
  // d = 0 is refused (fatal exit 252).
  MultInd* lookup(unsigned n, unsigned d);

  // Grows the scratch area to hold the two tuples of n variables.
  void reserveScratch(unsigned n);
  unsigned scratchCapacity() const { return scratchCapacity_; }
  unsigned* scratchArea() const { return scratchArea_; }
  unsigned entryCount() const { return entryCount_; }

  // Frees every entry and shrinks the scratch area to its initial size (when the host
  // unloads or clears the module; no pointer from lookup may be in use).
  void release();

 private:
  void releaseEntries();

  // Most recently used entry first, linked through nextCached_.
  MultInd* head_;
  unsigned entryCount_;
  // 2 * scratchCapacity_ integers: two tuples of up to scratchCapacity_ variables.
  unsigned* scratchArea_;
  unsigned scratchCapacity_;
};

// The one process-wide cache, alive from library load to unload.
extern MultIndCache multIndCache;

}  // namespace TALMIR

#endif
