// The values of the non-linear constraints at every point where they were measured, found by
// the exact bits of the point (as EvaluationIndex finds the values of f).
//
// The user's constraint function is as expensive as f: it is called once per point, for all
// constraints at once, and every later question about that point is answered from here. A
// failed measurement is kept with its flag: a constraint that fails at a point fails there
// every time it is asked (it counts as violated), without another call.
#ifndef TALMIR_OBJECTIVE_CONSTRAINTRECORD_H
#define TALMIR_OBJECTIVE_CONSTRAINTRECORD_H

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "numeric/Vector.h"

namespace TALMIR {

class ConstraintRecord {
 public:
  // The values c_j(x) and error flags of the constraints j < count measured at exactly x,
  // or null when x was never measured.
  struct Entry {
    std::vector<double> values;
    std::vector<int> flags;
  };
  const Entry* find(const Vector& x) const;
  // Keeps the measurement of x. Past kCapacity points nothing more is kept (the exact path of
  // the solvers asks about millions of points of its inner runs, which nobody asks again):
  // insert then answers false and the caller keeps the entry itself.
  bool insert(const Vector& x, const Entry& entry);
  std::size_t size() const { return entries_.size(); }

  static constexpr std::size_t kCapacity = 200000;

 private:
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace TALMIR

#endif
