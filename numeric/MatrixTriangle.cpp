#include "numeric/MatrixTriangle.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "diagnostics/diagnostics.h"
#include "numeric/Matrix.h"
#include "numeric/utilities.h"

namespace TALMIR {

namespace {

[[noreturn]] void failAllocation() {
  fatalError(ExitCode::unrecoverable, KeyWait::wait, "memory allocation error");
}

// Bytes of the packed block of a triangle of order n: n (n + 1) / 2 doubles.
size_t triangleBytes(int n) {
  size_t order = static_cast<size_t>(n);
  if (order + 1 > SIZE_MAX / sizeof(double) / order) failAllocation();
  return order * (order + 1) / 2 * sizeof(double);
}

// rows[i] = block + i (i + 1) / 2 for i < n.
void pointLines(double** rows, double* block, int n) {
  for (int i = 0; i < n; i++) rows[i] = block + static_cast<size_t>(i) * (i + 1) / 2;
}

}  // namespace

MatrixTriangle::MatrixTriangle(int n) {
  assert(n >= 0);
  Record* record = static_cast<Record*>(std::malloc(sizeof(Record)));
  if (record == nullptr) failAllocation();
  record->size = record->capacity = n;
  record->refCount = 1;
  record->rows = nullptr;
  if (n > 0) {
    double* block = nullptr;
    double** rows = nullptr;
    size_t bytes = 0;
    try {
      bytes = triangleBytes(n);
    } catch (...) {
      std::free(record);
      throw;
    }
    block = static_cast<double*>(std::malloc(bytes));
    rows = static_cast<double**>(std::malloc(static_cast<size_t>(n) * sizeof(double*)));
    if (block == nullptr || rows == nullptr) {
      std::free(block);
      std::free(rows);
      std::free(record);
      failAllocation();
    }
    pointLines(rows, block, n);
    record->rows = rows;
  }
  record_ = record;
}

MatrixTriangle::MatrixTriangle(const MatrixTriangle& other) : record_(other.record_) {
  record_->refCount++;
}

MatrixTriangle& MatrixTriangle::operator=(const MatrixTriangle& other) {
  if (record_ == other.record_) return *this;
  release();
  record_ = other.record_;
  record_->refCount++;
  return *this;
}

MatrixTriangle::~MatrixTriangle() { release(); }

void MatrixTriangle::release() {
  Record* record = record_;
  if (--record->refCount > 0) return;
  if (record->rows != nullptr) {
    std::free(record->rows[0]);
    std::free(record->rows);
  }
  std::free(record);
}

// Line i starts at offset i (i + 1) / 2 whatever the capacity, so enlarging the block keeps
// every entry in place. Both allocations are made before the record changes.
void MatrixTriangle::resize(int n) {
  assert(n >= 0);
  Record* r = record_;
  if (n > r->capacity) {
    size_t bytes = triangleBytes(n);
    double** rows = static_cast<double**>(std::malloc(static_cast<size_t>(n) * sizeof(double*)));
    if (rows == nullptr) failAllocation();
    double* oldBlock = r->rows != nullptr ? r->rows[0] : nullptr;
    double* block = static_cast<double*>(std::realloc(oldBlock, bytes));
    if (block == nullptr) {
      std::free(rows);
      failAllocation();
    }
    pointLines(rows, block, n);
    std::free(r->rows);
    r->rows = rows;
    r->capacity = n;
  }
  r->size = n;
}

// L x = b: x_i = (b_i - sum_{k = i-1 .. 0} L(i, k) x_k) / L(i, i).
void MatrixTriangle::forwardSolve(Vector b) const {
  int n = size();
  if (b.size() != n) {
    fatalError(ExitCode::sizeMismatch, KeyWait::wait, "error in matrixtriangle solve.\n");
  }
  double** L = record_->rows;
  double* x = b.data();
  for (int i = 0; i < n; i++) {
    double s = x[i];
    for (int k = i - 1; k >= 0; k--) s -= L[i][k] * x[k];
    x[i] = s / L[i][i];
  }
}

// L^T x = b: x_i = (b_i - sum_{k = i+1 .. n-1} L(k, i) x_k) / L(i, i), i from n - 1 down.
void MatrixTriangle::backSolveTransposed(Vector b) const {
  int n = size();
  assert(b.size() >= n);
  double** L = record_->rows;
  double* x = b.data();
  for (int i = n - 1; i >= 0; i--) {
    double s = x[i];
    for (int k = i + 1; k < n; k++) s -= L[k][i] * x[k];
    x[i] = s / L[i][i];
  }
}

// z = y / ||y|| with L^T y = e. Each sign e_i is taken from the partial sum
// s_i = sum_{k = i-2 .. 0} L(i, k) e_k: e_i = +1 when (-1 - s_i) / L(i, i) < (1 - s_i) / L(i, i).
// With a positive diagonal that is +1 unless |s_i| swallows the unit in double precision, so
// ordinarily y solves L^T y = (1, ..., 1). A zero diagonal entry gives infinite or NaN
// entries; no caller passes such a triangle.
void MatrixTriangle::nearNullDirection(Vector out) const {
  int n = size();
  out.resize(n);
  double** L = record_->rows;
  for (int i = 0; i < n; i++) {
    double s = 0;
    for (int k = i - 2; k >= 0; k--) s += L[i][k] * out[k];
    out[i] = (-1 - s) / L[i][i] < (1 - s) / L[i][i] ? 1.0 : -1.0;
  }
  backSolveTransposed(out);
  out.scale(1 / out.norm2());
}

}  // namespace TALMIR
