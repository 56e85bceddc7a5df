#include "model/Polynomial.h"

#include <cassert>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "model/hornerLanes.h"
#include "numeric/utilities.h"

namespace TALMIR {

Polynomial voidPolynomial;

namespace {

// Evaluation works in a local buffer up to this many variables and on the heap above.
constexpr unsigned kLocalBufferVariables = 100;

double* allocateCoefficients(unsigned count) {
  double* coefficients = new (std::nothrow) double[count > 0 ? count : 1];
  if (coefficients == nullptr)
    fatalError(ExitCode::allocationFailure, KeyWait::wait, "Polynomail: memory allocation error\n");
  return coefficients;
}

// Puts the constant coefficient back when evaluateMinus leaves, also through a fatal exit, so
// that no handle is left holding the shifted polynomial.
class ConstantShift {
 public:
  ConstantShift(double* constant, double shift) : constant_(constant), saved_(*constant) {
    *constant_ -= shift;
  }
  ~ConstantShift() { *constant_ = saved_; }
  ConstantShift(const ConstantShift&) = delete;
  ConstantShift& operator=(const ConstantShift&) = delete;

 private:
  double* constant_;
  double saved_;
};

}  // namespace

Polynomial::Polynomial() : store_(nullptr) {}

Polynomial::Polynomial(unsigned n, unsigned d, const double* data) : store_(nullptr) {
  initialize(n, d, data);
}

Polynomial::Polynomial(unsigned n, double value) : store_(nullptr) { initialize(n, 0, &value); }

Polynomial::Polynomial(const MultInd& m) : store_(nullptr) {
  initialize(m.dimension(), m.totalDegree(), nullptr);
  if (store_ == nullptr) return;
  assert(static_cast<unsigned>(m.position()) < store_->count);
  store_->coefficients[m.position()] = 1.0;
}

Polynomial::Polynomial(const Polynomial& other) : store_(other.store_) {
  if (store_ != nullptr) store_->references++;
}

Polynomial& Polynomial::operator=(const Polynomial& other) {
  if (store_ == other.store_) return *this;
  release();
  store_ = other.store_;
  if (store_ != nullptr) store_->references++;
  return *this;
}

Polynomial::~Polynomial() { release(); }

void Polynomial::initialize(unsigned n, unsigned d, const double* data) {
  release();
  if (n == 0) return;
  const unsigned count = choose(n + d, n);
  double* coefficients = allocateCoefficients(count);
  if (data != nullptr)
    std::memcpy(coefficients, data, count * sizeof(double));
  else
    std::memset(coefficients, 0, count * sizeof(double));
  // Basic guarantee: a bad_alloc of the store frees the coefficients and leaves the
  // polynomial empty (released above).
  PolynomialStore* store = new (std::nothrow) PolynomialStore{coefficients, count, n, d, 1};
  if (store == nullptr) {
    delete[] coefficients;
    fatalError(ExitCode::allocationFailure, KeyWait::wait, "Polynomail: memory allocation error\n");
  }
  store_ = store;
}

void Polynomial::release() {
  if (store_ == nullptr) return;
  if (--store_->references == 0) {
    delete[] store_->coefficients;
    delete store_;
  }
  store_ = nullptr;
}

Polynomial Polynomial::clone() const {
  if (store_ == nullptr) return Polynomial();
  return Polynomial(store_->dimension, store_->degree, store_->coefficients);
}

// Horner-like evaluation along the lexicographic order of the monomials (tables of the
// multi-index cache). buffer[m] holds the part of the running sum that has already been
// multiplied by x_m and still waits for the factors of the variables before m. From tuple i
// to tuple i+1 the exponent of variable j = S[i] decreases: everything gathered for the
// variables j .. n-1 is then complete up to the factor x_j, so it is collected, added to
// the current coefficient and multiplied by P_j. For n = 2, d = 2 this computes
// c00 + x (c10 + x c20 + y c11) + y (c01 + y c02), one multiply per monomial.
double Polynomial::operator()(const Vector& P) const {
  if (store_ == nullptr) return 0.0;
  const double* c = store_->coefficients;
  if (P == Vector::none) return c[0];
  const unsigned n = store_->dimension;
  if (static_cast<unsigned>(P.size()) != n)
    fatalError(ExitCode::generic, KeyWait::wait,
               "Polynomial::operator()( Vector& ) : Improper size\n");

  double localBuffer[kLocalBufferVariables];
  double* rbufp = localBuffer;
  // Owns a heap buffer, so that it is freed also when the lookup below leaves by an exception.
  std::unique_ptr<double[]> heapBuffer;
  if (n > kLocalBufferVariables) {
    heapBuffer.reset(new (std::nothrow) double[n]);
    rbufp = heapBuffer.get();
    if (rbufp == nullptr)
      fatalError(ExitCode::generic, KeyWait::wait,
                 "Polynomial::operator()( Vector& ) : Cannot allocate <rbufp>\n");
  }

  double result;
  if (store_->degree == 0) {
    result = c[0];
  } else {
    const MultInd* tables = multIndCache.lookup(n, store_->degree);
    const int* L = tables->lexToNatural();
    const int* S = tables->lexStepVariable();
    const double* x = P.data();
    const unsigned count = store_->count;
    for (unsigned m = 0; m < n; m++) rbufp[m] = 0.0;
    // Every entry above top is 0: each step clears j .. n-1 before it sets entry j. The
    // collection therefore stops at top; the entries it skips would only add exact zeros.
    unsigned top = 0;
    double r = c[L[0]];
    for (unsigned i = 1; i < count; i++) {
      const unsigned j = static_cast<unsigned>(S[i - 1]);
      double t = r;
      for (unsigned m = j; m <= top; m++) {
        t += rbufp[m];
        rbufp[m] = 0.0;
      }
      rbufp[j] = x[j] * t;
      top = j;
      r = c[L[i]];
    }
    result = r;
    for (unsigned m = 0; m < n; m++) result += rbufp[m];
  }

  return result;
}

void Polynomial::evaluateAll(const Polynomial* polynomials, int count, const Vector& P,
                             double* values) {
  using horner::kLanes;
  using horner::kPairs;
  using horner::LanePair;
  std::vector<LanePair> buffer;
  int k = 0;
  while (k < count) {
    const PolynomialStore* first = polynomials[k].store_;
    // What operator() does not evaluate by the scheme (void, constant, no point, wrong
    // size: its own answer or its fatal exit) is left to it.
    if (first == nullptr || first->degree == 0 || P == Vector::none ||
        static_cast<unsigned>(P.size()) != first->dimension) {
      values[k] = polynomials[k](P);
      k++;
      continue;
    }
    int end = k + 1;
    while (end < count) {
      const PolynomialStore* s = polynomials[end].store_;
      if (s == nullptr || s->degree != first->degree || s->dimension != first->dimension ||
          s->count != first->count)
        break;
      end++;
    }
    const unsigned n = first->dimension;
    const MultInd* tables = multIndCache.lookup(n, first->degree);
    const int* L = tables->lexToNatural();
    const int* S = tables->lexStepVariable();
    const double* x = P.data();
    buffer.resize(static_cast<size_t>(n) * kPairs);
    for (; k + kLanes <= end; k += kLanes) {
      const double* c[kLanes];
      for (int l = 0; l < kLanes; l++) c[l] = polynomials[k + l].store_->coefficients;
      horner::evaluateLanes(
          n, first->count, L, S,
          [&c](int p, int i) { return horner::makePair(c[2 * p][i], c[2 * p + 1][i]); },
          [x](int, unsigned j) { return horner::makePair(x[j], x[j]); }, buffer.data(), values + k);
    }
    for (; k < end; k++) values[k] = polynomials[k](P);
  }
}

void Polynomial::evaluateAtPoints(const Vector* points, int count, double* values) const {
  using horner::kLanes;
  int k = 0;
  if (store_ != nullptr && store_->degree > 0) {
    const unsigned n = store_->dimension;
    const MultInd* tables = multIndCache.lookup(n, store_->degree);
    const int* L = tables->lexToNatural();
    const int* S = tables->lexStepVariable();
    const double* c = store_->coefficients;
    std::vector<horner::LanePair> buffer(static_cast<size_t>(n) * horner::kPairs);
    // A block of kLanes points of the polynomial's dimension at a time; any other point is
    // left to operator() (its own answer or its fatal exit).
    while (k + kLanes <= count) {
      bool regular = true;
      for (int l = 0; l < kLanes && regular; l++)
        regular = points[k + l] != Vector::none && static_cast<unsigned>(points[k + l].size()) == n;
      if (!regular) break;
      const double* x[kLanes];
      for (int l = 0; l < kLanes; l++) x[l] = points[k + l].data();
      horner::evaluateLanes(
          n, store_->count, L, S, [c](int, int i) { return horner::makePair(c[i], c[i]); },
          [&x](int p, unsigned j) { return horner::makePair(x[2 * p][j], x[2 * p + 1][j]); },
          buffer.data(), values + k);
      k += kLanes;
    }
  }
  for (; k < count; k++) values[k] = (*this)(points[k]);
}

double Polynomial::evaluateMinus(const Vector& P, double v) const {
  if (store_ == nullptr) return -v;
  ConstantShift shift(store_->coefficients, v);
  return (*this)(P);
}

// d p / d x_i. Lowering e_i by one maps the monomials with e_i >= 1, in natural order, one to
// one and in the same order onto all monomials of degree <= d - 1 (the total degree drops by
// one for all of them and the lexicographic comparison of two such tuples is unchanged), so
// a plain iterator over the new layout advances once per monomial of p that contains x_i.
Polynomial Polynomial::partialDerivative(int i) const {
  if (store_ == nullptr) return Polynomial();
  const unsigned n = store_->dimension;
  assert(i >= 0 && static_cast<unsigned>(i) < n);
  if (store_->degree == 0) return Polynomial(n, 0.0);

  Polynomial derivative(n, store_->degree - 1);
  double* target = derivative.store_->coefficients;
  const double* source = store_->coefficients;
  MultInd sourceIndex(n);
  MultInd targetIndex(n);
  for (unsigned k = 0; k < store_->count; k++, ++sourceIndex) {
    const unsigned e = sourceIndex[i];
    if (e == 0) continue;
#ifndef NDEBUG
    sourceIndex.exponents()[i]--;
    assert(sourceIndex == targetIndex);
    sourceIndex.exponents()[i]++;
#endif
    target[targetIndex.position()] = e * source[k];
    ++targetIndex;
  }
  return derivative;
}

void Polynomial::gradientAndHessianAt(const Vector& P, Vector G, Matrix H) const {
  const unsigned n = dimension();
  G.resize(static_cast<int>(n));
  H.resize(static_cast<int>(n), static_cast<int>(n));
  if (n == 0) return;

  if (store_->degree == 2) {
    // p = c0 + sum_i g_i x_i + sum_{i<=j} q_ij x_i x_j: gradient g + H P, H_ii = 2 q_ii and
    // H_ij = H_ji = q_ij (i < j).
    const double* c = store_->coefficients;
    for (unsigned i = 0; i < n; i++) G[i] = c[i + 1];
    unsigned k = n + 1;
    for (unsigned i = 0; i < n; i++) {
      H[i][i] = 2.0 * c[k++];
      for (unsigned j = i + 1; j < n; j++) H[i][j] = H[j][i] = c[k++];
    }
    if (P == Vector::none || P.isZero()) return;
    assert(static_cast<unsigned>(P.size()) == n);
    // G := G + H P, with (H P)_i summed as Matrix::apply sums it, from the last column down.
    for (unsigned i = 0; i < n; i++) {
      double sum = 0.0;
      for (unsigned j = n; j-- > 0;) sum += H[i][j] * P[j];
      G[i] += sum;
    }
    return;
  }

  for (int i = static_cast<int>(n) - 1; i >= 0; i--) {
    Polynomial derivative = partialDerivative(i);
    G[i] = derivative(P);
    for (int j = i; j >= 0; j--) H[i][j] = H[j][i] = derivative.partialDerivative(j)(P);
  }
}

// p(x + t) for degree <= 2: the constant becomes p(t), the linear part the gradient at t; the
// quadratic part is unchanged.
void Polynomial::translate(const Vector& t) {
  if (store_ == nullptr) return;
  if (store_->degree > 2)
    fatalError(ExitCode::unrecoverable, KeyWait::wait,
               "Translation only for polynomial of degree lower than 3.\n");
  if (store_->degree == 0) return;
  const double valueAtT = (*this)(t);
  if (store_->degree == 2) {
    Vector gradient(static_cast<int>(store_->dimension));
    Matrix hessian(static_cast<int>(store_->dimension), static_cast<int>(store_->dimension));
    gradientAndHessianAt(t, gradient, hessian);
    std::memcpy(store_->coefficients + 1, gradient.data(), store_->dimension * sizeof(double));
  }
  store_->coefficients[0] = valueAtT;
}

void Polynomial::translateAll(Polynomial* polynomials, int count, const Vector& t) {
  // One by one where the batch could differ: no point, a degree the batch does not handle
  // (the fatal exit of translate comes at the same polynomial), or a store shared by two
  // handles (the second translation must see the first).
  bool batch = t != Vector::none;
  for (int k = 0; k < count && batch; k++) {
    const PolynomialStore* s = polynomials[k].store_;
    if (s != nullptr && s->degree > 0 && (s->degree > 2 || s->references > 1)) batch = false;
  }
  if (!batch) {
    for (int k = 0; k < count; k++) polynomials[k].translate(t);
    return;
  }
  std::vector<double> valueAtT(count);
  evaluateAll(polynomials, count, t, valueAtT.data());
  const bool zeroShift = t.isZero();
  std::vector<double> hessian, gradient;
  for (int k = 0; k < count; k++) {
    PolynomialStore* s = polynomials[k].store_;
    if (s == nullptr || s->degree == 0) continue;
    double* c = s->coefficients;
    if (s->degree == 2 && !zeroShift) {
      // As gradientAndHessianAt: H_ii = 2 q_ii, H_ij = H_ji = q_ij, then the gradient at t,
      // g + H t, with (H t)_i summed from the last column down.
      const unsigned n = s->dimension;
      hessian.resize(static_cast<size_t>(n) * n);
      gradient.resize(n);
      unsigned q = n + 1;
      for (unsigned i = 0; i < n; i++) {
        hessian[i * n + i] = 2.0 * c[q++];
        for (unsigned j = i + 1; j < n; j++) hessian[i * n + j] = hessian[j * n + i] = c[q++];
      }
      const double* x = t.data();
      for (unsigned i = 0; i < n; i++) {
        double sum = 0.0;
        for (unsigned j = n; j-- > 0;) sum += hessian[i * n + j] * x[j];
        gradient[i] = c[i + 1] + sum;
      }
      std::memcpy(c + 1, gradient.data(), n * sizeof(double));
    }
    c[0] = valueAtT[k];
  }
}

void Polynomial::copyFrom(const Polynomial& m) {
  if (dimension() != m.dimension())
    fatalError(ExitCode::sizeMismatch, KeyWait::wait, "poly: copyFrom: dim do not agree");
  if (store_ == m.store_ || store_ == nullptr) return;
  if (store_->count != m.store_->count) {
    double* coefficients = allocateCoefficients(m.store_->count);
    delete[] store_->coefficients;
    store_->coefficients = coefficients;
    store_->count = m.store_->count;
  }
  store_->degree = m.store_->degree;
  std::memcpy(store_->coefficients, m.store_->coefficients, store_->count * sizeof(double));
}

namespace {

// p := p + sign q in place, growing p's store to q's count when q has more coefficients.
// Coefficients are in the natural order, which runs by total degree, so the first count(p)
// monomials of the larger layout are exactly those of p.
void addInPlace(PolynomialStore* p, const PolynomialStore* q, double sign) {
  if (p == nullptr) return;
  if (q->count > p->count) {
    double* coefficients = allocateCoefficients(q->count);
    std::memcpy(coefficients, p->coefficients, p->count * sizeof(double));
    std::memset(coefficients + p->count, 0, (q->count - p->count) * sizeof(double));
    delete[] p->coefficients;
    p->coefficients = coefficients;
    p->count = q->count;
  }
  if (q->degree > p->degree) p->degree = q->degree;
  const double* b = q->coefficients;
  double* a = p->coefficients;
  if (sign > 0)
    for (unsigned k = 0; k < q->count; k++) a[k] += b[k];
  else
    for (unsigned k = 0; k < q->count; k++) a[k] -= b[k];
}

}  // namespace

Polynomial& Polynomial::operator+=(const Polynomial& q) {
  if (dimension() != q.dimension())
    fatalError(ExitCode::generic, KeyWait::wait, "Poly::op+= : Different dimension\n");
  addInPlace(store_, q.store_, 1.0);
  return *this;
}

Polynomial& Polynomial::operator-=(const Polynomial& q) {
  if (dimension() != q.dimension())
    fatalError(ExitCode::generic, KeyWait::wait, "Poly::op-= : Different dimension\n");
  addInPlace(store_, q.store_, -1.0);
  return *this;
}

Polynomial& Polynomial::operator/=(double t) {
  if (t == 0.0) fatalError(ExitCode::generic, KeyWait::wait, "Poly::op/= : Division by zero\n");
  if (store_ == nullptr) return *this;
  for (unsigned k = 0; k < store_->count; k++) store_->coefficients[k] /= t;
  return *this;
}

Polynomial operator*(double t, const Polynomial& p) {
  Polynomial product = p.clone();
  double* c = product.coefficients();
  for (unsigned k = 0; k < product.count(); k++) c[k] *= t;
  return product;
}

}  // namespace TALMIR
