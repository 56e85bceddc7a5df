/*
 * Manages the storage of two arrays, one shared and one not. IntVector handles point at a counted
 * record, so a write or resize through one handle shows in every copy, and the last handle to go
 * frees the record. CharVector gives each object its own block and copies the bytes. Elements made
 * by a sizing constructor start at zero, and a failed allocation ends the run.
 */
#include "numeric/IntVector.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostics.h"

namespace TALMIR {

namespace {

// Integer and flag vectors end the run at once, without waiting for a key.
[[noreturn]] void allocationFailure() {
  fatalError(ExitCode::allocationFailure, KeyWait::noWait, "memory allocation error\n");
}

size_t bytesOf(int n) { return static_cast<size_t>(n) * sizeof(int); }

}  // namespace

IntVector::IntVector(int n) {
  assert(n >= 0);
  Record* record = static_cast<Record*>(std::malloc(sizeof(Record)));
  if (record == nullptr) allocationFailure();
  record->size = n;
  record->capacity = n;
  record->refCount = 1;
  record->values = nullptr;
  if (n > 0) {
    record->values = static_cast<int*>(std::calloc(n, sizeof(int)));
    if (record->values == nullptr) {
      std::free(record);
      allocationFailure();
    }
  }
  record_ = record;
}

IntVector::IntVector(const IntVector& other) : record_(other.record_) { ++record_->refCount; }

IntVector& IntVector::operator=(const IntVector& other) {
  // Handles on the same record are left alone: releasing first could drop the count to zero and
  // free the record about to be shared.
  if (record_ != other.record_) {
    release();
    record_ = other.record_;
    ++record_->refCount;
  }
  return *this;
}

IntVector::~IntVector() { release(); }

void IntVector::release() {
  if (--record_->refCount > 0) return;
  std::free(record_->values);
  std::free(record_);
}

void IntVector::resize(int k) {
  assert(k >= 0);
  Record* r = record_;
  if (k == 0) {
    std::free(r->values);
    r->values = nullptr;
    r->capacity = 0;
  } else if (k > r->capacity) {
    int* grown = static_cast<int*>(std::realloc(r->values, bytesOf(k)));
    if (grown == nullptr) allocationFailure();
    // Only the part past the old capacity is cleared: growing from capacity 4 to 7 zeroes elements
    // 4 to 6. Regrowth within capacity brings back old values: size 5, then 2, then 4 shows the
    // former elements 2 and 3.
    std::memset(grown + r->capacity, 0, bytesOf(k - r->capacity));
    r->values = grown;
    r->capacity = k;
  }
  r->size = k;
}

CharVector::CharVector() : size_(0), capacity_(0), values_(nullptr) {}

CharVector::CharVector(int n) : size_(n), capacity_(n), values_(nullptr) {
  assert(n >= 0);
  if (n > 0) {
    values_ = static_cast<signed char*>(std::calloc(n, 1));
    if (values_ == nullptr) allocationFailure();
  }
}

CharVector::CharVector(const CharVector& other)
    : size_(other.size_), capacity_(other.size_), values_(nullptr) {
  if (size_ > 0) {
    values_ = static_cast<signed char*>(std::malloc(size_));
    if (values_ == nullptr) allocationFailure();
    std::memcpy(values_, other.values_, size_);
  }
}

CharVector& CharVector::operator=(const CharVector& other) {
  if (this == &other) return *this;
  signed char* copy = nullptr;
  if (other.size_ > 0) {
    copy = static_cast<signed char*>(std::malloc(other.size_));
    if (copy == nullptr) allocationFailure();
    std::memcpy(copy, other.values_, other.size_);
  }
  std::free(values_);
  values_ = copy;
  size_ = other.size_;
  // Spare room in the source is not copied, so capacity equals size here.
  capacity_ = other.size_;
  return *this;
}

CharVector::~CharVector() { std::free(values_); }

}  // namespace TALMIR
