#include "numeric/Matrix.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostics.h"
#include "numeric/MatrixTriangle.h"
#include "numeric/utilities.h"

namespace TALMIR {

// Constant initialisation: both exist before any dynamic initialiser of any file runs.
Matrix::Record Matrix::noneRecord_ = {nullptr, 0, 0, 0, 0, 1, nullptr};
Matrix Matrix::none(&Matrix::noneRecord_);

namespace {

[[noreturn]] void failAllocation() {
  fatalError(ExitCode::unrecoverable, KeyWait::wait, "memory allocation error");
}

// Bytes of a block of lines x columns doubles; a request that does not fit in size_t is an
// allocation failure like any other.
size_t blockBytes(int lines, int columns) {
  size_t count = static_cast<size_t>(lines);
  if (columns != 0 && count > SIZE_MAX / sizeof(double) / static_cast<size_t>(columns)) {
    failAllocation();
  }
  return count * static_cast<size_t>(columns) * sizeof(double);
}

// rows[i] = block + i * stride for every allocated line.
void pointLines(double** rows, double* block, int lines, int stride) {
  for (int i = 0; i < lines; i++) rows[i] = block + static_cast<size_t>(i) * stride;
}

// A fresh line-pointer array and block of lines x columns doubles, or null when either count
// is 0.
double** makeStorage(int lines, int columns) {
  if (lines <= 0 || columns <= 0) return nullptr;
  double* block = static_cast<double*>(std::malloc(blockBytes(lines, columns)));
  double** rows = static_cast<double**>(std::malloc(static_cast<size_t>(lines) * sizeof(double*)));
  if (block == nullptr || rows == nullptr) {
    std::free(block);
    std::free(rows);
    failAllocation();
  }
  pointLines(rows, block, lines, columns);
  return rows;
}

void freeStorage(double** rows) {
  if (rows == nullptr) return;
  std::free(rows[0]);
  std::free(rows);
}

}  // namespace

Matrix::Matrix(int lines, int columns) {
  assert(lines >= 0 && columns >= 0);
  Record* record = static_cast<Record*>(std::malloc(sizeof(Record)));
  if (record == nullptr) failAllocation();
  record->columnNames = nullptr;
  record->lineCount = record->lineCapacity = lines;
  record->columnCount = record->columnCapacity = columns;
  record->refCount = 1;
  record->rows = nullptr;
  record_ = record;
  try {
    record->rows = makeStorage(lines, columns);
  } catch (...) {
    std::free(record);
    throw;
  }
}

Matrix::Matrix(const Matrix& other) : record_(other.record_) { record_->refCount++; }

Matrix& Matrix::operator=(const Matrix& other) {
  if (record_ == other.record_) return *this;
  release();
  record_ = other.record_;
  record_->refCount++;
  return *this;
}

Matrix::~Matrix() { release(); }

void Matrix::release() {
  Record* record = record_;
  if (--record->refCount > 0 || record == &noneRecord_) return;
  if (record->columnNames != nullptr) {
    // The names lie one after the other in one block that starts at the first name.
    std::free(record->columnNames[0]);
    std::free(record->columnNames);
  }
  freeStorage(record->rows);
  std::free(record);
}

// Capacities grow to (newLines, newColumns) and never shrink. Without storage there is
// nothing to keep; a wider stride needs a new block and a line-by-line move; more lines at the
// same stride only extend the block, so every entry keeps its offset. Every allocation is
// made before the record changes, so a failure leaves the matrix as it was.
void Matrix::grow(int newLines, int newColumns) {
  assert(record_ != &noneRecord_ && "Matrix::none must never grow");
  Record* r = record_;
  if (r->lineCapacity <= 0 || r->columnCapacity <= 0) {
    double** rows = makeStorage(newLines, newColumns);
    freeStorage(r->rows);
    r->rows = rows;
    r->lineCapacity = newLines;
    r->columnCapacity = newColumns;
    return;
  }
  if (newColumns > r->columnCapacity) {
    if (newLines <= r->lineCapacity) newLines = r->lineCapacity;
    double** rows = makeStorage(newLines, newColumns);
    size_t usedBytes = static_cast<size_t>(r->columnCount) * sizeof(double);
    for (int i = 0; i < r->lineCount; i++) std::memcpy(rows[i], r->rows[i], usedBytes);
    freeStorage(r->rows);
    r->rows = rows;
    r->lineCapacity = newLines;
    r->columnCapacity = newColumns;
    return;
  }
  if (newLines > r->lineCapacity) {
    size_t bytes = blockBytes(newLines, r->columnCapacity);
    double** rows =
        static_cast<double**>(std::malloc(static_cast<size_t>(newLines) * sizeof(double*)));
    if (rows == nullptr) failAllocation();
    double* block = static_cast<double*>(std::realloc(r->rows[0], bytes));
    if (block == nullptr) {
      std::free(rows);
      failAllocation();
    }
    pointLines(rows, block, newLines, r->columnCapacity);
    std::free(r->rows);
    r->rows = rows;
    r->lineCapacity = newLines;
  }
}

void Matrix::resize(int lines, int columns) {
  assert(lines >= 0 && columns >= 0);
  assert((record_ != &noneRecord_ || (lines == 0 && columns == 0)) &&
         "Matrix::none must never be resized");
  if (lines > lineCapacity() || columns > columnCapacity()) grow(lines, columns);
  record_->lineCount = lines;
  record_->columnCount = columns;
}

void Matrix::setLineCount(int lines) {
  assert(lines >= 0);
  if (lines > lineCapacity()) grow(lines, columnCapacity());
  record_->lineCount = lines;
}

void Matrix::setColumnCount(int columns) {
  assert(columns >= 0);
  if (columns > columnCapacity()) grow(lineCapacity(), columns);
  record_->columnCount = columns;
}

void Matrix::addEmptyLine() {
  // Nine spare lines per reallocation: the evaluation record grows one line at a time.
  constexpr int kLineGrowth = 9;
  if (lineCount() + 1 > lineCapacity()) grow(lineCount() + kLineGrowth, columnCapacity());
  record_->lineCount++;
}

void Matrix::appendLine(const Vector& v) {
  int n = v.size();
  if (columnCount() != 0) {
    assert(n <= columnCount());
    addEmptyLine();
    if (n > 0) std::memcpy(record_->rows[lineCount() - 1], v.data(), n * sizeof(double));
  } else {
    resize(1, n);
    if (n > 0) std::memcpy(record_->rows[0], v.data(), n * sizeof(double));
  }
}

void Matrix::copyFrom(const Matrix& m) {
  if (m.lineCount() != lineCount() || m.columnCount() != columnCount()) {
    fatalError(ExitCode::sizeMismatch, KeyWait::wait, "Matrix: copyFrom: size do not agree");
  }
  if (m.record_ == record_ || lineCount() == 0 || columnCount() == 0) return;
  int lines = lineCount(), columns = columnCount();
  // One block copy is only a copy of the entries when both matrices are packed (stride equal
  // to the column count); otherwise the lines are copied one by one.
  if (m.columnCapacity() == columns && columnCapacity() == columns) {
    std::memcpy(record_->rows[0], m.record_->rows[0], blockBytes(lines, columns));
    return;
  }
  size_t lineBytes = static_cast<size_t>(columns) * sizeof(double);
  for (int i = 0; i < lines; i++) std::memcpy(record_->rows[i], m.record_->rows[i], lineBytes);
}

void Matrix::zero() {
  if (record_->rows == nullptr || lineCount() == 0) return;
  // The used lines are contiguous in the block, stride included.
  std::memset(record_->rows[0], 0, blockBytes(lineCount(), columnCapacity()));
}

void Matrix::setDiagonal(double d) {
  zero();
  addToDiagonal(d);
}

void Matrix::addToDiagonal(double d) {
  int n = minOf(lineCount(), columnCount());
  for (int i = 0; i < n; i++) record_->rows[i][i] += d;
}

Vector Matrix::getLine(int i, int count, int start) const {
  if (count == 0) count = columnCount() - start;
  Vector line(count);
  if (count > 0) std::memcpy(line.data(), record_->rows[i] + start, count * sizeof(double));
  return line;
}

void Matrix::getLineInto(int i, Vector out, int count, int start) const {
  if (count == 0) count = columnCount() - start;
  out.resize(count);
  if (count > 0) std::memcpy(out.data(), record_->rows[i] + start, count * sizeof(double));
}

void Matrix::setLine(int i, const Vector& v, int count) {
  if (count == 0) count = columnCount();
  if (count > 0) std::memcpy(record_->rows[i], v.data(), count * sizeof(double));
}

void Matrix::setLines(int destStart, const Matrix& m, int srcStart, int count) {
  if (m.lineCount() == 0) return;
  if (count == 0) count = m.lineCount() - srcStart;
  size_t lineBytes = static_cast<size_t>(columnCount()) * sizeof(double);
  if (lineBytes == 0) return;
  // From the last line of the run to the first, so that a run moved to higher indexes inside
  // the same matrix is not overwritten before it is read.
  for (int k = count - 1; k >= 0; k--) {
    std::memmove(record_->rows[destStart + k], m.record_->rows[srcStart + k], lineBytes);
  }
}

void Matrix::subMatrixInto(Matrix out, int firstLine, int firstColumn, int lines,
                           int columns) const {
  assert(out.record_ != record_);
  int linesLeft = lineCount() - firstLine, columnsLeft = columnCount() - firstColumn;
  lines = lines == 0 ? linesLeft : minOf(lines, linesLeft);
  columns = columns == 0 ? columnsLeft : minOf(columns, columnsLeft);
  out.resize(lines, columns);
  if (columns <= 0) return;
  for (int i = 0; i < lines; i++) {
    std::memcpy(out.record_->rows[i], record_->rows[firstLine + i] + firstColumn,
                columns * sizeof(double));
  }
}

void Matrix::swapLines(int i, int j) {
  if (i == j || columnCount() == 0) return;
  double* a = record_->rows[i];
  double* b = record_->rows[j];
  // Entries are exchanged, not line pointers: growth relies on rows[i] = block + i * stride.
  for (int k = 0; k < columnCount(); k++) {
    double t = a[k];
    a[k] = b[k];
    b[k] = t;
  }
}

int Matrix::findLine(const Vector& v, int count) const {
  if (count == 0) count = minOf(columnCount(), v.size());
  // Raw bytes: -0.0 and +0.0 differ, and a NaN matches the same NaN.
  size_t bytes = static_cast<size_t>(count) * sizeof(double);
  for (int i = lineCount() - 1; i >= 0; i--) {
    if (bytes == 0 || std::memcmp(record_->rows[i], v.data(), bytes) == 0) return i;
  }
  return -1;
}

// The column j maximising sum_i M(i, j)^2; columns are scanned from the last, lines from the
// last, and only a strictly larger sum replaces the best, so ties go to the highest index
// and an all-zero matrix gives column 0.
Vector Matrix::maxColumn() const {
  int lines = lineCount();
  Vector column(lines);
  // Without columns the answer is the zero column.
  if (columnCount() == 0) return column;
  double** a = record_->rows;
  int best = 0;
  double bestSum = 0;
  for (int j = columnCount() - 1; j >= 0; j--) {
    double sum = 0;
    for (int i = lines - 1; i >= 0; i--) sum += square(a[i][j]);
    if (sum > bestSum) {
      bestSum = sum;
      best = j;
    }
  }
  for (int i = 0; i < lines; i++) column[i] = a[i][best];
  return column;
}

double Matrix::normFrobenius() const {
  int lines = lineCount(), columns = columnCount();
  if (lines == 0 || columns == 0) return 0;
  if (columnCapacity() == columns) return robustNorm(lines * columns, record_->rows[0]);
  // The entries line after line in one array, so the norm is that of all of them together.
  Vector entries(lines * columns);
  for (int i = 0; i < lines; i++) {
    std::memcpy(entries.data() + static_cast<size_t>(i) * columns, record_->rows[i],
                columns * sizeof(double));
  }
  return robustNorm(lines * columns, entries.data());
}

double Matrix::normInf() const {
  double best = 0;
  if (columnCount() == 0) return best;
  for (int i = 0; i < lineCount(); i++) {
    const double* line = record_->rows[i];
    double sum = 0;
    for (int j = 0; j < columnCount(); j++) sum += absValue(line[j]);
    if (sum > best) best = sum;
  }
  return best;
}

// out(i, j) = sum_{k ascending} M(i, k) B(k, j).
void Matrix::product(Matrix out, const Matrix& B) const {
  if (B.lineCount() != columnCount()) {
    fatalError(ExitCode::matrixProductSize, KeyWait::wait, "(matrix * matrix) error");
  }
  assert(out.record_ != record_ && out.record_ != B.record_);
  int lines = lineCount(), columns = B.columnCount(), inner = columnCount();
  out.resize(lines, columns);
  double **a = record_->rows, **b = B.record_->rows, **c = out.record_->rows;
  for (int i = 0; i < lines; i++) {
    for (int j = 0; j < columns; j++) {
      double sum = 0;
      for (int k = 0; k < inner; k++) sum += a[i][k] * b[k][j];
      c[i][j] = sum;
    }
  }
}

// out(i, j) = sum_{k ascending} M(k, i) B(k, j).
void Matrix::transposedProduct(Matrix out, const Matrix& B) const {
  if (B.lineCount() != lineCount()) {
    fatalError(ExitCode::matrixProductSize, KeyWait::wait, "(matrix^t * matrix) error");
  }
  assert(out.record_ != record_ && out.record_ != B.record_);
  int lines = columnCount(), columns = B.columnCount(), inner = lineCount();
  out.resize(lines, columns);
  double **a = record_->rows, **b = B.record_->rows, **c = out.record_->rows;
  for (int i = 0; i < lines; i++) {
    for (int j = 0; j < columns; j++) {
      double sum = 0;
      for (int k = 0; k < inner; k++) sum += a[k][i] * b[k][j];
      c[i][j] = sum;
    }
  }
}

// M := M diag(v).
void Matrix::scaleColumns(const Vector& v) {
  if (v.size() != columnCount()) {
    fatalError(ExitCode::matrixProductSize, KeyWait::wait, "(matrix * matrix_diagonal) error");
  }
  if (columnCount() == 0) return;
  for (int i = 0; i < lineCount(); i++) {
    double* line = record_->rows[i];
    for (int j = 0; j < columnCount(); j++) line[j] *= v[j];
  }
}

// out_i = sum_{k descending from columnCount - 1} M(i, k) v_k.
void Matrix::apply(Vector out, const Vector& v) const {
  assert(!out.sharesStorageWith(v));
  int lines = lineCount(), columns = columnCount();
  out.resize(lines);
  if (v.size() != columns)
    fatalError(ExitCode::matrixVectorSize, KeyWait::wait, "matrix multiply error");
  if (columns == 0) {
    // Without columns every sum is empty; such a matrix may have no storage to read.
    out.fillZero();
    return;
  }
  for (int i = 0; i < lines; i++) {
    const double* line = record_->rows[i];
    double sum = 0;
    for (int k = columns - 1; k >= 0; k--) sum += line[k] * v[k];
    out[i] = sum;
  }
}

Vector Matrix::apply(const Vector& v) const {
  Vector out(lineCount());
  apply(out, v);
  return out;
}

// out_j = sum_{k descending from lineCount - 1} M(k, j) v_k.
void Matrix::applyTransposed(Vector out, const Vector& v) const {
  assert(!out.sharesStorageWith(v));
  int lines = lineCount(), columns = columnCount();
  out.resize(columns);
  if (v.size() != lines)
    fatalError(ExitCode::matrixVectorSize, KeyWait::wait, "matrix multiply error");
  double** a = record_->rows;
  for (int j = 0; j < columns; j++) {
    double sum = 0;
    for (int k = lines - 1; k >= 0; k--) sum += a[k][j] * v[k];
    out[j] = sum;
  }
}

// sum_{k ascending below v's size} M(i, k) v_k.
double Matrix::lineDot(int i, const Vector& v) const {
  int n = v.size();
  if (n == 0) return 0;
  const double* line = record_->rows[i];
  double sum = 0;
  for (int k = 0; k < n; k++) sum += line[k] * v[k];
  return sum;
}

// Cholesky-Crout, column after column, of M + lambda I from its diagonal and upper triangle:
//   L(i, i) = sqrt(M(i, i) + lambda - sum_{k < i} L(i, k)^2),
//   L(j, i) = (M(i, j) - sum_{k < i} L(j, k) L(i, k)) / L(i, i) for j > i.
// At a pivot d <= 0 the factorisation stops. The vector v with v_i = 1 and
// sum_{k = j .. i} L(k, j) v_k = 0 for j < i satisfies v^T (M + lambda I) v = d over the
// leading block of order i + 1, so lambda must grow by at least -d / ||v||^2. The correction
// is -d / ||v|| (the norm, not its square), which is never smaller since ||v|| >= 1; the
// trust-region solver takes it as its step in lambda.
bool Matrix::isFinite() const {
  for (int i = 0; i < lineCount(); i++) {
    const double* line = record_->rows[i];
    for (int j = 0; j < columnCount(); j++)
      if (!std::isfinite(line[j])) return false;
  }
  return true;
}

bool Matrix::cholesky(MatrixTriangle L, double lambda, double* correction) const {
  int n = lineCount();
  L.resize(n);
  if (correction != nullptr) *correction = 0;
  double** a = rows();
  double** l = L.rows();
  for (int i = 0; i < n; i++) {
    double d = a[i][i] + lambda;
    for (int k = i - 1; k >= 0; k--) d -= square(l[i][k]);
    // A NaN pivot (from a non-finite entry) fails like a non-positive one; it has no
    // meaningful correction, which is then reported as infinite.
    if (!(d > 0)) {
      if (correction != nullptr && std::isnan(d)) {
        *correction = INF;
      } else if (correction != nullptr) {
        Vector v(i + 1);
        v[i] = 1;
        for (int j = i - 1; j >= 0; j--) {
          double s = 0;
          for (int k = j + 1; k <= i; k++) s -= l[k][j] * v[k];
          v[j] = s / l[j][j];
        }
        *correction = -d / v.norm2();
      }
      return false;
    }
    l[i][i] = std::sqrt(d);
    // Column i below the diagonal: kLanes lines at a time, each sum by the same operations in
    // the same order as alone (the values bit for bit), its chain of subtractions no longer
    // waiting on itself but interleaved with the others'.
    constexpr int kLanes = 8;
    const double* li = l[i];
    int j = i + 1;
    for (; j + kLanes <= n; j += kLanes) {
      double s[kLanes];
      const double* lj[kLanes];
      for (int q = 0; q < kLanes; q++) {
        s[q] = a[i][j + q];
        lj[q] = l[j + q];
      }
      for (int k = i - 1; k >= 0; k--) {
        const double lik = li[k];
        for (int q = 0; q < kLanes; q++) s[q] -= lj[q][k] * lik;
      }
      for (int q = 0; q < kLanes; q++) l[j + q][i] = s[q] / l[i][i];
    }
    for (; j < n; j++) {
      double s = a[i][j];
      for (int k = i - 1; k >= 0; k--) s -= l[j][k] * l[i][k];
      l[j][i] = s / l[i][i];
    }
  }
  return true;
}

// Householder QR of A = M^T (nn x m, m <= nn), MINPACK's qrfac without pivoting, worked on
// the lines of M (the columns of A). Step j reflects with u = x / alpha + e_j, where x is
// line j from column j on and alpha = +-||x|| carries the sign of x_j, so that
// (I - u u^T / u_j) x = -alpha e_j: R(j, j) = -alpha. Line j keeps u; the later lines are
// reflected by it. Q = H_0 ... H_{m-1} is then accumulated backwards on the identity, which
// gives M^T = Q (R ; 0), that is M = (Rt | 0) Q^T.
void Matrix::qrOfTranspose(Matrix Q, MatrixTriangle Rt) {
  int m = lineCount(), nn = columnCount();
  if (m > nn) {
    fatalError(ExitCode::unrecoverable, KeyWait::wait,
               "QR factorisation of A^t is currently not possible when number of lines is "
               "greater than number of columns.\n");
  }
  assert(Q != *this);
  double** a = rows();
  Vector rdiag(m);
  for (int j = 0; j < m; j++) {
    double* u = a[j];
    double alpha = robustNorm(nn - j, u + j);
    if (alpha == 0) {
      rdiag[j] = 0;
      continue;
    }
    if (u[j] < 0) alpha = -alpha;
    for (int t = j; t < nn; t++) u[t] /= alpha;
    u[j] += 1;
    for (int k = j + 1; k < m; k++) {
      double* line = a[k];
      double s = 0;
      for (int t = j; t < nn; t++) s += u[t] * line[t];
      double c = s / u[j];
      for (int t = j; t < nn; t++) line[t] -= c * u[t];
    }
    rdiag[j] = -alpha;
  }

  Rt.resize(m);
  double** r = Rt.rows();
  for (int i = 0; i < m; i++) {
    r[i][i] = rdiag[i];
    for (int k = i + 1; k < m; k++) r[k][i] = a[k][i];
  }

  Q.resize(nn, nn);
  Q.setDiagonal(1);
  double** q = Q.rows();
  for (int j = m - 1; j >= 0; j--) {
    const double* u = a[j];
    if (u[j] == 0) continue;
    for (int w = j; w < nn; w++) {
      double s = 0;
      for (int t = j; t < nn; t++) s += u[t] * q[t][w];
      double c = s / u[j];
      for (int t = j; t < nn; t++) q[t][w] -= c * u[t];
    }
  }
}

}  // namespace TALMIR
