// Dense vector of doubles: a one-pointer handle to shared, reference-counted storage.
//
// Copying, assigning, passing and returning a Vector share its storage; there is no copy on
// write, so a change through any handle is seen through all of them. clone() makes an
// independent copy. Output arguments are handles passed by value whose shared storage the
// callee resizes and fills; an output never shares storage with an input of the same call.
#ifndef TALMIR_NUMERIC_VECTOR_H
#define TALMIR_NUMERIC_VECTOR_H

namespace TALMIR {

class Matrix;

class Vector {
 public:
  // The process-wide empty vector (size 0, no buffer); the default of optional arguments.
  // Its record is static and constant-initialised, so it is usable from the static
  // initialisers of other files and is never freed; it must never be resized or written.
  static Vector none;

  explicit Vector(int n = 0);
  // Copies n values, or adopts values as an external buffer that the vector never frees or
  // reallocates; null values give n zeros.
  Vector(int n, const double* values, bool external = false);
  Vector(const Vector& other);
  Vector& operator=(const Vector& other);
  ~Vector();

  int size() const { return record_->size; }
  int capacity() const { return record_->capacity; }
  double* data() const { return record_->values; }
  // Entries are reached without a bounds test; a const handle still shares writable storage.
  double& operator[](int i) const { return record_->values[i]; }

  void resize(int k);
  void fillZero(int start = 0, int count = 0);
  void fill(double x);

  Vector clone() const;
  void copyFrom(const Vector& src, int count = 0);
  void copyPart(int destStart, const Vector& src, int count = 0, int srcStart = 0);

  // Same record, or neither has a buffer.
  bool operator==(const Vector& other) const;
  bool operator!=(const Vector& other) const { return !(*this == other); }
  bool equalValues(const Vector& v) const;
  bool isZero() const;
  // No entry is infinite or NaN.
  bool isFinite() const;
  // Same storage record (the sharing test itself, without the "no buffer" rule of ==).
  bool sharesStorageWith(const Vector& other) const { return record_ == other.record_; }
  int referenceCount() const { return record_->refCount; }

  double norm2() const;
  double sumOfSquares() const;
  double normInf() const;
  double maxValue() const;
  double dot(const Vector& v) const;
  double distance2(const Vector& v) const;
  double distanceInf(const Vector& v) const;

  Vector& operator+=(const Vector& b);
  Vector& operator-=(const Vector& b);
  void scale(double s);
  void multiplyElementwise(const Vector& v);
  void invertElementwise();

  // out = this^T M (size check: size() == M.lineCount(), else fatal exit 254).
  void timesMatrix(Vector out, const Matrix& M) const;
  // M := diag(this) M in place (size check: size() == M.lineCount(), else fatal exit 249).
  void scaleLinesOf(Matrix M) const;

  // "[e0,e1,...]\n" with "%f" entries through messagePrintf at level 1.
  void print() const;

 private:
  struct Record {
    int size;
    int capacity;
    int refCount;
    double* values;
    bool external;
  };
  // Adopts an existing record without counting it (used only for none).
  constexpr explicit Vector(Record* record) : record_(record) {}
  void release();
  static Record noneRecord_;
  Record* record_;
};

Vector operator+(const Vector& a, const Vector& b);
Vector operator-(const Vector& a, const Vector& b);

}  // namespace TALMIR

#endif
