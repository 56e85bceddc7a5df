// The successful evaluations of an objective, found by the exact bits of their point.
//
// A point is the key as the n doubles it is made of, byte for byte: two points are the same
// point when every coordinate has the same bits. +0.0 and -0.0 therefore count as different
// points, although they compare equal: a user's function may tell them apart (1/x,
// atan2, copysign, a sign test), so answering one with the value of the other could be wrong,
// while evaluating both costs at most a call that was not needed. The points handed to an
// objective are finite, so no NaN with its many bit patterns ever becomes a key.
//
// A hash table on those bytes: a lookup costs O(n) whatever the number of evaluations.
#ifndef TALMIR_OBJECTIVE_EVALUATIONINDEX_H
#define TALMIR_OBJECTIVE_EVALUATIONINDEX_H

#include <cstddef>
#include <string>
#include <unordered_map>

#include "numeric/Vector.h"

namespace TALMIR {

class EvaluationIndex {
 public:
  // The value recorded at exactly x (first n = x.size() coordinates) into *f; false when
  // x has not been recorded.
  bool find(const Vector& x, double* f) const;
  // Records f at the n coordinates point[0 .. n-1]; a later value at the same point replaces
  // the earlier one, as the later line of an evaluation record does.
  void insert(const double* point, int n, double f);
  std::size_t size() const { return values_.size(); }
  void clear() { values_.clear(); }

 private:
  static std::string keyOf(const double* point, int n);

  std::unordered_map<std::string, double> values_;
};

}  // namespace TALMIR

#endif
