#include "objective/ConstraintRecord.h"

namespace TALMIR {

namespace {

// The n doubles of the point, byte for byte: +0.0 and -0.0 are different points, as in
// EvaluationIndex.
std::string keyOf(const Vector& x) {
  if (x.size() <= 0) return std::string();
  return std::string(reinterpret_cast<const char*>(x.data()),
                     static_cast<std::size_t>(x.size()) * sizeof(double));
}

}  // namespace

const ConstraintRecord::Entry* ConstraintRecord::find(const Vector& x) const {
  if (entries_.empty()) return nullptr;
  const auto found = entries_.find(keyOf(x));
  return found == entries_.end() ? nullptr : &found->second;
}

bool ConstraintRecord::insert(const Vector& x, const Entry& entry) {
  if (entries_.size() >= kCapacity) return false;
  entries_.insert_or_assign(keyOf(x), entry);
  return true;
}

}  // namespace TALMIR
