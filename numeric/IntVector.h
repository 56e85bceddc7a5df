// IntVector: shared-storage vector of 32-bit integers (same sharing rules as Vector).
// CharVector: an unshared array of byte flags.
#ifndef TALMIR_NUMERIC_INTVECTOR_H
#define TALMIR_NUMERIC_INTVECTOR_H

namespace TALMIR {

class IntVector {
 public:
  explicit IntVector(int n = 0);
  IntVector(const IntVector& other);
  IntVector& operator=(const IntVector& other);
  ~IntVector();

  int size() const { return record_->size; }
  int capacity() const { return record_->capacity; }
  // Null while no elements are allocated; a resize through any handle sharing the record can move
  // or free this block.
  int* data() const { return record_->values; }
  int& operator[](int i) const { return record_->values[i]; }
  void resize(int k);

 private:
  struct Record {
    int size;
    int capacity;
    // Handles on this record; a plain int, so threads must not copy or destroy sharing handles
    // concurrently.
    int refCount;
    int* values;
  };
  void release();
  Record* record_;
};

class CharVector {
 public:
  CharVector();
  explicit CharVector(int n);
  CharVector(const CharVector& other);
  CharVector& operator=(const CharVector& other);
  ~CharVector();

  int size() const { return size_; }
  signed char* data() const { return values_; }
  signed char& operator[](int i) const { return values_[i]; }

 private:
  int size_;
  int capacity_;
  // Owned by this object alone and null after construction or assignment with no elements, which
  // free accepts in the destructor.
  signed char* values_;
};

}  // namespace TALMIR

#endif
