/*
 * Manages numeric arrays through small heap records that hold size, capacity, a reference count
 * and a buffer pointer. Constructors create a record with count 1, copies and assignments move the
 * count, and release() frees buffer and record when the last handle goes. Resizing alters the
 * record itself, not the handle, so other handles follow it, while raw pointers taken from data()
 * earlier may dangle. The arithmetic works directly on the buffers and mostly takes its length
 * from the left operand, leaving matching sizes to the caller.
 */
#include "numeric/Vector.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "numeric/Matrix.h"
#include "numeric/utilities.h"

namespace TALMIR {

namespace {

// Does not return, so callers can use the pointer they have just tested without a further error
// path.
[[noreturn]] void allocationFailure() {
  fatalError(ExitCode::allocationFailure, KeyWait::wait, "memory allocation error\n");
}

// The cast comes before the multiplication, so the product is formed in size_t and cannot overflow
// int for large n.
size_t bytesOf(int n) { return static_cast<size_t>(n) * sizeof(double); }

}  // namespace

// Constant initialisation: both exist before any dynamic initialiser of any file runs.
Vector::Record Vector::noneRecord_ = {0, 0, 1, nullptr, false};
// This constructor leaves the count alone: the 1 in the record's initialiser already stands for
// this handle.
Vector Vector::none(&Vector::noneRecord_);

Vector::Vector(int n) : Vector(n, nullptr, false) {}

// With n == 0 no buffer is allocated or adopted, even when values is given, so data() is null.
Vector::Vector(int n, const double* values, bool external) {
  assert(n >= 0);
  Record* record = static_cast<Record*>(std::malloc(sizeof(Record)));
  if (record == nullptr) allocationFailure();
  record->size = n;
  record->capacity = n;
  record->refCount = 1;
  record->values = nullptr;
  record->external = false;
  if (n > 0) {
    if (external && values != nullptr) {
      // Writes through the vector land in the caller's array, which must outlive its use here.
      record->values = const_cast<double*>(values);
      record->external = true;
    } else {
      // calloc supplies the zeros, as all-zero bytes represent 0.0; the copying branch skips that
      // work because memcpy overwrites the whole buffer.
      record->values = static_cast<double*>(values != nullptr ? std::malloc(bytesOf(n))
                                                              : std::calloc(n, sizeof(double)));
      if (record->values == nullptr) {
        std::free(record);
        allocationFailure();
      }
      if (values != nullptr) std::memcpy(record->values, values, bytesOf(n));
    }
  }
  record_ = record;
}

// The count is a plain int, so handles to one record must not be copied or destroyed on several
// threads at once.
Vector::Vector(const Vector& other) : record_(other.record_) { ++record_->refCount; }

Vector& Vector::operator=(const Vector& other) {
  // Self-assignment must skip the release, which could free the very record about to be adopted.
  // With two different records, releasing first is harmless because other still holds its own
  // share.
  if (record_ != other.record_) {
    release();
    record_ = other.record_;
    ++record_->refCount;
  }
  return *this;
}

Vector::~Vector() { release(); }

void Vector::release() {
  // The decrement comes first, so copies of none are counted like others. The second test keeps
  // the static record away from free even when its count reaches 0.
  if (--record_->refCount > 0 || record_ == &noneRecord_) return;
  if (!record_->external) std::free(record_->values);
  std::free(record_);
}

// An external buffer is never freed or reallocated: resize(0) lets go of it, and growth
// beyond its capacity moves the entries into a buffer of this vector's own.
void Vector::resize(int k) {
  assert(k >= 0);
  Record* r = record_;
  assert((r != &noneRecord_ || k == 0) && "Vector::none must never be resized");
  // Shrinking to a nonzero size keeps the buffer and capacity. A vector of 5 resized to 3 and back
  // to 5 shows its old entries 3 and 4 again, whereas going through 0 drops them and regrows with
  // zeros.
  if (k == 0) {
    if (!r->external) std::free(r->values);
    r->values = nullptr;
    r->capacity = 0;
    r->external = false;
  } else if (k > r->capacity) {
    double* grown;
    if (r->external) {
      grown = static_cast<double*>(std::malloc(bytesOf(k)));
      if (grown == nullptr) allocationFailure();
      std::memcpy(grown, r->values, bytesOf(r->capacity));
    } else {
      grown = static_cast<double*>(std::realloc(r->values, bytesOf(k)));
      if (grown == nullptr) allocationFailure();
    }
    // Only entries beyond the old capacity are cleared: growing from capacity 3 to 5 zeroes
    // entries 3 and 4. After resize(0) the capacity is 0, realloc acts as malloc on the null
    // pointer, and the whole buffer is cleared.
    std::memset(grown + r->capacity, 0, bytesOf(k - r->capacity));
    r->values = grown;
    r->capacity = k;
    r->external = false;
  }
  r->size = k;
}

void Vector::fillZero(int start, int count) {
  if (record_->values == nullptr) return;
  // A count of 0 means up to the end: fillZero(2) on 5 entries clears 2, 3 and 4. An explicit
  // count is not clipped to the size.
  if (count == 0) count = record_->size - start;
  if (count > 0) std::memset(record_->values + start, 0, bytesOf(count));
}

void Vector::fill(double x) {
  double* p = record_->values;
  if (p == nullptr) return;
  for (int i = 0; i < record_->size; i++) p[i] = x;
}

// The result has a record of its own even when this is none, so it may be resized.
Vector Vector::clone() const { return Vector(record_->size, record_->values); }

void Vector::copyFrom(const Vector& src, int count) {
  // The size is read before resize, which would change it when both handles share a record. An
  // explicit count must not exceed the entries src holds.
  if (count == 0) count = src.size();
  bool sameRecord = src.record_ == record_;
  resize(count);
  // Copying a vector into itself changes only its size.
  if (sameRecord) return;
  if (count > 0) std::memcpy(record_->values, src.record_->values, bytesOf(count));
}

void Vector::copyPart(int destStart, const Vector& src, int count, int srcStart) {
  if (count == 0) count = src.size() - srcStart;
  // The destination is never grown: copying 4 entries to position 3 of a 5-entry vector copies
  // only 2. The source range is not clipped, so srcStart + count must fit in src.
  count = minOf(count, record_->size - destStart);
  if (count <= 0) return;
  // Source and destination may be the same record, so the ranges may overlap.
  std::memmove(record_->values + destStart, src.record_->values + srcStart, bytesOf(count));
}

// Tests identity, not contents: separate vectors with equal entries differ, while any vector
// without a buffer equals none.
bool Vector::operator==(const Vector& other) const {
  return record_ == other.record_ ||
         (record_->values == nullptr && other.record_->values == nullptr);
}

bool Vector::equalValues(const Vector& v) const {
  if (record_ == v.record_) return true;
  // none stands for the zero vector of any length.
  if (v.record_ == &noneRecord_) return isZero();
  int n = record_->size;
  if (n != v.record_->size) return false;
  const double* a = record_->values;
  const double* b = v.record_->values;
  for (int i = 0; i < n; i++)
    if (a[i] != b[i]) return false;
  return true;
}

// True for an empty vector; -0.0 counts as zero and NaN does not.
bool Vector::isZero() const {
  const double* a = record_->values;
  for (int i = 0; i < record_->size; i++)
    if (a[i] != 0.0) return false;
  return true;
}

bool Vector::isFinite() const {
  const double* a = record_->values;
  for (int i = 0; i < record_->size; i++)
    if (!std::isfinite(a[i])) return false;
  return true;
}

double Vector::norm2() const { return robustNorm(record_->size, record_->values); }

// Squares are summed without scaling, so an entry of 1e155 already overflows to infinity.
double Vector::sumOfSquares() const {
  const double* a = record_->values;
  double sum = 0.0;
  for (int i = 0; i < record_->size; i++) sum += a[i] * a[i];
  return sum;
}

// The running maximum starts at -1, so an empty vector gives -1.
double Vector::normInf() const {
  const double* a = record_->values;
  double largest = -1.0;
  for (int i = 0; i < record_->size; i++) largest = maxOf(largest, absValue(a[i]));
  return largest;
}

double Vector::maxValue() const {
  int n = record_->size;
  if (n == 0) return 0.0;
  const double* a = record_->values;
  // Starting at -INF lets negative entries win: {-3, -1} gives -1.
  double largest = -INF;
  for (int i = 0; i < n; i++) largest = maxOf(largest, a[i]);
  return largest;
}

// The length is this vector's, so v needs at least as many entries.
double Vector::dot(const Vector& v) const {
  const double* a = record_->values;
  const double* b = v.record_->values;
  double sum = 0.0;
  for (int i = 0; i < record_->size; i++) sum += a[i] * b[i];
  return sum;
}

// The norm of the difference, as (*this - v).norm2(), without the temporary vector (the
// model's upkeep takes N distances per evaluation).
double Vector::distance2(const Vector& v) const {
  const int n = record_->size;
  if (n == 0) return 0.0;
  const double* x = record_->values;
  const double* y = v.data();
  constexpr int kLocalEntries = 128;  // a stack buffer up to this size, the heap above
  if (n > kLocalEntries) {
    std::vector<double> difference(n);
    for (int i = 0; i < n; i++) difference[i] = x[i] - y[i];
    return robustNorm(n, difference.data());
  }
  // Left uninitialised on purpose of cost: only the first n entries are written and then read.
  double difference[kLocalEntries];
  for (int i = 0; i < n; i++) difference[i] = x[i] - y[i];
  return robustNorm(n, difference);
}

// The running maximum starts at -1, so an empty vector gives -1.
double Vector::distanceInf(const Vector& v) const {
  const double* a = record_->values;
  const double* b = v.record_->values;
  double largest = -1.0;
  for (int i = 0; i < record_->size; i++) largest = maxOf(largest, absValue(a[i] - b[i]));
  return largest;
}

// b needs at least size() entries; an empty b is not treated as zero here, unlike in operator+.
Vector& Vector::operator+=(const Vector& b) {
  double* a = record_->values;
  const double* p = b.record_->values;
  for (int i = 0; i < record_->size; i++) a[i] += p[i];
  return *this;
}

Vector& Vector::operator-=(const Vector& b) {
  double* a = record_->values;
  const double* p = b.record_->values;
  for (int i = 0; i < record_->size; i++) a[i] -= p[i];
  return *this;
}

void Vector::scale(double s) {
  double* a = record_->values;
  for (int i = 0; i < record_->size; i++) a[i] *= s;
}

void Vector::multiplyElementwise(const Vector& v) {
  // Entries past the shorter length stay unchanged.
  int n = minOf(record_->size, v.record_->size);
  double* a = record_->values;
  const double* b = v.record_->values;
  for (int i = 0; i < n; i++) a[i] *= b[i];
}

void Vector::invertElementwise() {
  double* a = record_->values;
  for (int i = 0; i < record_->size; i++) a[i] = 1.0 / a[i];
}

// out_j = sum_k this_k M(k, j), j and k both running downwards.
void Vector::timesMatrix(Vector out, const Matrix& M) const {
  int n = record_->size;
  if (n != M.lineCount()) fatalError(ExitCode::sizeMismatch, KeyWait::wait, "error in V^t * M.\n");
  // The result is written while the input is still being read, so shared storage would corrupt
  // later sums.
  assert(out.record_ != record_ && "the output must not share storage with the input");
  int columns = M.columnCount();
  // Must precede taking the result pointer, since growth can move the buffer. out is a by-value
  // handle, but the caller sees the new size through the shared record.
  out.resize(columns);
  const double* v = record_->values;
  double** m = M.rows();
  double* result = out.record_->values;
  for (int j = columns - 1; j >= 0; j--) {
    double sum = 0.0;
    // For (1, 2) and lines (3, 4), (5, 6) the result is (13, 16). Floating-point addition is not
    // associative, so another summation order could change the last bits.
    for (int k = n - 1; k >= 0; k--) sum += v[k] * m[k][j];
    result[j] = sum;
  }
}

// M := diag(this) M.
void Vector::scaleLinesOf(Matrix M) const {
  int n = record_->size;
  if (n != M.lineCount())
    fatalError(ExitCode::matrixProductSize, KeyWait::wait, "(matrix_diagonal * matrix) error");
  int columns = M.columnCount();
  // A matrix without columns may have no storage: its line pointers are never read.
  if (columns == 0) return;
  const double* v = record_->values;
  double** m = M.rows();
  for (int i = 0; i < n; i++) {
    double* line = m[i];
    for (int j = 0; j < columns; j++) line[j] *= v[i];
  }
}

void Vector::print() const {
  messagePrintf(1, "[");
  int n = record_->size;
  const double* a = record_->values;
  if (a != nullptr && n > 0) {
    for (int i = 0; i < n - 1; i++) messagePrintf(1, "%f,", a[i]);
    messagePrintf(1, "%f", a[n - 1]);
  }
  messagePrintf(1, "]\n");
}

Vector operator+(const Vector& a, const Vector& b) {
  // Any b without a buffer counts as zero; cloning keeps the sum independent of a.
  if (b == Vector::none) return a.clone();
  int n = a.size();
  Vector sum(n);
  const double* x = a.data();
  const double* y = b.data();
  double* s = sum.data();
  for (int i = 0; i < n; i++) s[i] = x[i] + y[i];
  return sum;
}

// There is no such shortcut for an empty b here: b must hold at least a.size() entries.
Vector operator-(const Vector& a, const Vector& b) {
  int n = a.size();
  Vector difference(n);
  const double* x = a.data();
  const double* y = b.data();
  double* d = difference.data();
  for (int i = 0; i < n; i++) d[i] = x[i] - y[i];
  return difference;
}

}  // namespace TALMIR
