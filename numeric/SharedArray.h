// A fixed-size array of values or handles shared by every copy of its handle, freed with
// the last one.
#ifndef TALMIR_NUMERIC_SHAREDARRAY_H
#define TALMIR_NUMERIC_SHAREDARRAY_H

#include <cassert>
#include <memory>
#include <new>

namespace TALMIR {

// A fixed-size array shared by every copy of its handle and freed with the last one; the
// default handle holds no array ("none").
template <class T>
class SharedArray {
 public:
  SharedArray() = default;

  // Replaces the array by n default-constructed elements. Returns false, leaving the handle
  // without an array, when the memory cannot be had.
  bool allocate(int n) {
    reset();
    T* items = new (std::nothrow) T[n > 0 ? n : 1];
    if (items == nullptr) return false;
    try {
      items_.reset(items);  // frees items itself if the control block cannot be allocated
    } catch (const std::bad_alloc&) {
      return false;
    }
    size_ = n;
    return true;
  }
  // Drops this handle's share; the array is freed when no other handle holds it.
  void reset() {
    items_.reset();
    size_ = 0;
  }

  T& operator[](int i) const {
    assert(i >= 0 && i < size_);
    return items_[i];
  }
  T* data() const { return items_.get(); }
  int size() const { return size_; }
  explicit operator bool() const { return items_ != nullptr; }
  // Number of handles holding the array (0 without one).
  long useCount() const { return items_.use_count(); }

 private:
  std::shared_ptr<T[]> items_;
  int size_ = 0;
};

// Exchanges entries i and j of the shared array.
template <class T>
void swapEntries(SharedArray<T>& array, int i, int j) {
  T kept = array[i];
  array[i] = array[j];
  array[j] = kept;
}

}  // namespace TALMIR

#endif
