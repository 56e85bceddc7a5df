// Multivariate polynomial of any degree in n real variables, a handle to a shared,
// reference-counted coefficient store. Coefficient k belongs to the k-th monomial of the
// natural order (model/MultInd.h): for degree 2 the constant, the n linear coefficients of
// x1 ... xn, then x_i x_j for i <= j row by row of the upper triangle.
//
// Copying and assigning share the store; in-place operations (copyFrom, +=, -=, /=,
// translate) change it for every sharing handle. A handle without a store is the void
// polynomial (dimension 0, no coefficients); voidPolynomial stands for an absent polynomial.
#ifndef TALMIR_MODEL_POLYNOMIAL_H
#define TALMIR_MODEL_POLYNOMIAL_H

#include "model/MultInd.h"
#include "numeric/Matrix.h"
#include "numeric/Vector.h"

namespace TALMIR {

struct PolynomialStore {
  // count coefficients in the natural order
  double* coefficients;
  // choose(dimension + degree, dimension)
  unsigned count;
  unsigned dimension;
  unsigned degree;
  // number of handles that share the store
  int references;
};

class Polynomial {
 public:
  // The void polynomial.
  Polynomial();
  // choose(n+d, n) coefficients copied from data, or zeros without data; n = 0 gives the
  // void polynomial.
  Polynomial(unsigned n, unsigned d, const double* data = nullptr);
  // Degree 0 over n variables with the single coefficient value (n = 0: the void
  // polynomial). The two-argument forms differ in the type of the second argument only:
  // Polynomial(n, 2u) is a zero quadratic, Polynomial(n, 2.0) the constant 2; two int
  // arguments are ambiguous and do not compile.
  Polynomial(unsigned n, double value);
  // The monomial of m: degree totalDegree(m), 1.0 at index position(m), zeros elsewhere.
  explicit Polynomial(const MultInd& m);
  Polynomial(const Polynomial& other);
  Polynomial& operator=(const Polynomial& other);
  virtual ~Polynomial();

  unsigned dimension() const { return store_ ? store_->dimension : 0; }
  unsigned degree() const { return store_ ? store_->degree : 0; }
  unsigned count() const { return store_ ? store_->count : 0; }
  // The coefficient array (read and write); null for the void polynomial.
  double* coefficients() const { return store_ ? store_->coefficients : nullptr; }
  bool isVoid() const { return store_ == nullptr; }
  // Number of handles sharing the store (0 for the void polynomial).
  int referenceCount() const { return store_ ? store_->references : 0; }

  // An independent copy with its own store.
  Polynomial clone() const;

  // p(P). The void polynomial gives 0; a point without storage (Vector::none) gives the
  // constant coefficient; a point of the wrong size is a fatal exit (-1).
  double operator()(const Vector& P) const;
  // p(P) - v, by changing the constant coefficient for the time of the evaluation.
  double evaluateMinus(const Vector& P, double v) const;
  // values[k] := polynomials[k](P) for k < count, bit for bit. Runs of polynomials of one
  // layout are evaluated several at a time (model/hornerLanes.h), which is several times
  // faster than one by one.
  static void evaluateAll(const Polynomial* polynomials, int count, const Vector& P,
                          double* values);
  // values[k] := p(points[k]) for k < count, bit for bit, the points taken several at a time
  // (model/hornerLanes.h).
  void evaluateAtPoints(const Vector* points, int count, double* values) const;

  // d p / d x_i as a new polynomial of degree d - 1 (degree 0 gives the zero constant).
  Polynomial partialDerivative(int i) const;
  // G (resized to n) := gradient at P, H (resized to n x n) := Hessian at P.
  void gradientAndHessianAt(const Vector& P, Vector G, Matrix H) const;

  // In place: p(x) := p(x + t), for degree <= 2 (higher degrees: fatal exit 255).
  void translate(const Vector& t);
  // polynomials[k].translate(t) for k < count, bit for bit, with the values at t taken by
  // evaluateAll and the new linear parts computed without temporaries.
  static void translateAll(Polynomial* polynomials, int count, const Vector& t);
  // The receiver's store takes m's degree, count and coefficients; dimensions must agree
  // (else fatal exit 254).
  void copyFrom(const Polynomial& m);

  // In place; the degree becomes the larger of the two, the store growing to q's count when
  // q has more coefficients. Different dimensions: fatal exit -1.
  Polynomial& operator+=(const Polynomial& q);
  Polynomial& operator-=(const Polynomial& q);
  // In place; t = 0 is a fatal exit (-1).
  Polynomial& operator/=(double t);

  // Same store, or both void.
  bool operator==(const Polynomial& q) const { return store_ == q.store_; }
  bool operator!=(const Polynomial& q) const { return store_ != q.store_; }

 protected:
  // Builds a fresh store of choose(n+d, n) coefficients (copied from data, or zeros),
  // releasing the current one; n = 0 leaves the handle void.
  void initialize(unsigned n, unsigned d, const double* data);
  // Drops this handle's reference, freeing the store at the last one; leaves the handle void.
  void release();

  // The shared store, or null for the void polynomial.
  PolynomialStore* store_;
};

// A new polynomial with every coefficient of p times t.
Polynomial operator*(double t, const Polynomial& p);

// The absent polynomial, alive from library load to unload.
extern Polynomial voidPolynomial;

}  // namespace TALMIR

#endif
