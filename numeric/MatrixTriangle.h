// Packed lower-triangular matrix holding Cholesky and QR factors: line i holds the i + 1
// entries L(i, 0) .. L(i, i) at offset i(i + 1)/2 of one block, so enlarging the block keeps
// every entry in place. A shared, reference-counted handle like Vector. Storage that cannot be
// allocated is a fatal exit 255 ("memory allocation error"), as for Matrix.
#ifndef TALMIR_NUMERIC_MATRIXTRIANGLE_H
#define TALMIR_NUMERIC_MATRIXTRIANGLE_H

#include "numeric/Vector.h"

namespace TALMIR {

class MatrixTriangle {
 public:
  explicit MatrixTriangle(int n = 0);
  MatrixTriangle(const MatrixTriangle& other);
  MatrixTriangle& operator=(const MatrixTriangle& other);
  ~MatrixTriangle();

  int size() const { return record_->size; }
  int capacity() const { return record_->capacity; }
  // rows()[i][j], j <= i, is entry (i, j).
  double** rows() const { return record_->rows; }
  double* operator[](int i) const { return record_->rows[i]; }

  void resize(int n);
  // L x = b in place (b's size must equal size(), else fatal exit 254).
  void forwardSolve(Vector b) const;
  // L^T x = b in place.
  void backSolveTransposed(Vector b) const;
  // Unit vector z with L^T z = e, e a vector of +-1 chosen to make z large.
  void nearNullDirection(Vector out) const;

 private:
  struct Record {
    int size;
    int capacity;
    int refCount;
    double** rows;
  };
  void release();
  Record* record_;
};

}  // namespace TALMIR

#endif
