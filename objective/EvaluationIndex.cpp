/*
 * Builds one key from the raw bytes of a point for both lookup and insertion, so a point is found
 * again only with the same number of coordinates.
 */
#include "objective/EvaluationIndex.h"

namespace TALMIR {

std::string EvaluationIndex::keyOf(const double* point, int n) {
  if (n <= 0) return std::string();
  return std::string(reinterpret_cast<const char*>(point),
                     static_cast<std::size_t>(n) * sizeof(double));
}

bool EvaluationIndex::find(const Vector& x, double* f) const {
  // Saves building the key while nothing is recorded.
  if (values_.empty()) return false;
  const auto found = values_.find(keyOf(x.data(), x.size()));
  if (found == values_.end()) return false;
  *f = found->second;
  return true;
}

void EvaluationIndex::insert(const double* point, int n, double f) {
  values_.insert_or_assign(keyOf(point, n), f);
}

}  // namespace TALMIR
