// Dense matrix of doubles in line (row) storage: one block of lineCapacity x columnCapacity
// doubles with an array of line pointers into it, so lines can be appended, copied and
// swapped cheaply. A shared, reference-counted handle like Vector: copies share, there is
// no copy on write, and output arguments are handles whose storage the callee fills.
// Entries of new storage are not initialised. Storage that cannot be allocated is a fatal exit
// 255 ("memory allocation error"); the matrix is left as it was.
#ifndef TALMIR_NUMERIC_MATRIX_H
#define TALMIR_NUMERIC_MATRIX_H

#include "numeric/Vector.h"

namespace TALMIR {

class MatrixTriangle;

class Matrix {
 public:
  // The process-wide empty matrix; an optional Matrix argument is "not supplied" when it
  // shares this very record. Its record is static and constant-initialised, so it is usable
  // from the static initialisers of other files and is never freed; it must never be resized
  // or written.
  static Matrix none;

  explicit Matrix(int lines = 0, int columns = 0);
  Matrix(const Matrix& other);
  Matrix& operator=(const Matrix& other);
  ~Matrix();

  int lineCount() const { return record_->lineCount; }
  int columnCount() const { return record_->columnCount; }
  int lineCapacity() const { return record_->lineCapacity; }
  int columnCapacity() const { return record_->columnCapacity; }
  // rows()[i][j] is entry (i, j).
  double** rows() const { return record_->rows; }
  double* operator[](int i) const { return record_->rows[i]; }
  // Same storage record.
  bool operator==(const Matrix& other) const { return record_ == other.record_; }
  bool operator!=(const Matrix& other) const { return record_ != other.record_; }
  int referenceCount() const { return record_->refCount; }

  void resize(int lines, int columns);
  void setLineCount(int lines);
  void setColumnCount(int columns);
  void addEmptyLine();
  void appendLine(const Vector& v);

  void copyFrom(const Matrix& m);
  void zero();
  void setDiagonal(double d);
  void addToDiagonal(double d);

  Vector getLine(int i, int count = 0, int start = 0) const;
  void getLineInto(int i, Vector out, int count = 0, int start = 0) const;
  void setLine(int i, const Vector& v, int count = 0);
  void setLines(int destStart, const Matrix& m, int srcStart = 0, int count = 0);
  void subMatrixInto(Matrix out, int firstLine, int firstColumn, int lines = 0,
                     int columns = 0) const;
  void swapLines(int i, int j);
  int findLine(const Vector& v, int count = 0) const;
  Vector maxColumn() const;

  double normFrobenius() const;
  double normInf() const;
  // No entry is infinite or NaN.
  bool isFinite() const;

  void product(Matrix out, const Matrix& B) const;
  void transposedProduct(Matrix out, const Matrix& B) const;
  void scaleColumns(const Vector& v);
  void apply(Vector out, const Vector& v) const;
  Vector apply(const Vector& v) const;
  void applyTransposed(Vector out, const Vector& v) const;
  double lineDot(int i, const Vector& v) const;

  // M + lambda I = L L^T from the diagonal and upper triangle of M; on failure *correction
  // (when given) receives how much lambda should grow.
  bool cholesky(MatrixTriangle L, double lambda = 0, double* correction = nullptr) const;
  // Householder QR of M^T (MINPACK's qrfac without pivoting); M is overwritten by the
  // Householder vectors, M = (Rt | 0) Q^T.
  void qrOfTranspose(Matrix Q, MatrixTriangle Rt);

 private:
  struct Record {
    char** columnNames;
    int lineCount;
    int columnCount;
    int columnCapacity;
    int lineCapacity;
    int refCount;
    double** rows;
  };
  // Adopts an existing record without counting it (used only for none).
  constexpr explicit Matrix(Record* record) : record_(record) {}
  void grow(int newLines, int newColumns);
  void release();
  static Record noneRecord_;
  Record* record_;
};

}  // namespace TALMIR

#endif
