// The Horner-like evaluation of Polynomial::operator() run on K evaluations at once ("lanes"):
// K polynomials of one layout at one point, or one polynomial at K points. Each lane goes
// through exactly the operations of Polynomial::operator(), in the same order, so every value
// is bit for bit the one a single evaluation gives; the lanes only interleave independent
// chains of additions and multiplications, which a single evaluation leaves waiting on each
// other (its cost is the latency of the chain, not the arithmetic).
//
// Internal to the model layer.
#ifndef TALMIR_MODEL_HORNERLANES_H
#define TALMIR_MODEL_HORNERLANES_H

namespace TALMIR {
namespace horner {

// Lanes per block: enough independent chains to cover the latency of an addition and a
// multiplication, few enough that the running sums of all lanes stay in registers.
constexpr int kLanes = 16;

// Two lanes in one register (SSE2, part of every x86-64 processor; other targets split it
// into two scalar operations). Element-wise IEEE arithmetic, as on scalars.
typedef double LanePair __attribute__((vector_size(16)));
constexpr int kPairs = kLanes / 2;

inline LanePair makePair(double a, double b) {
  LanePair p = {a, b};
  return p;
}

// values[l] := sum over the monomials of the coefficients times x^k at the point of lane l
// (l < kLanes), for polynomials of degree >= 1 in n variables with count coefficients; L and S
// are the tables of multIndCache for (n, degree). coefficients(p, k) gives coefficient k
// (natural order) of lanes 2p and 2p+1, coordinates(p, j) the j-th coordinate of their points.
// rbuf holds n * kPairs pairs.
template <class Coefficients, class Coordinates>
inline void evaluateLanes(unsigned n, unsigned count, const int* L, const int* S,
                          Coefficients coefficients, Coordinates coordinates, LanePair* rbuf,
                          double* values) {
  const LanePair zero = makePair(0.0, 0.0);
  for (unsigned m = 0; m < n * kPairs; m++) rbuf[m] = zero;
  unsigned top = 0;
  LanePair r[kPairs];
  for (int p = 0; p < kPairs; p++) r[p] = coefficients(p, L[0]);
  for (unsigned i = 1; i < count; i++) {
    const unsigned j = static_cast<unsigned>(S[i - 1]);
    LanePair t[kPairs];
    for (int p = 0; p < kPairs; p++) t[p] = r[p];
    for (unsigned m = j; m <= top; m++) {
      LanePair* b = rbuf + m * kPairs;
      for (int p = 0; p < kPairs; p++) {
        t[p] += b[p];
        b[p] = zero;
      }
    }
    LanePair* b = rbuf + j * kPairs;
    for (int p = 0; p < kPairs; p++) b[p] = coordinates(p, j) * t[p];
    top = j;
    const int k = L[i];
    for (int p = 0; p < kPairs; p++) r[p] = coefficients(p, k);
  }
  for (int p = 0; p < kPairs; p++) {
    LanePair result = r[p];
    for (unsigned m = 0; m < n; m++) result += rbuf[m * kPairs + p];
    values[2 * p] = result[0];
    values[2 * p + 1] = result[1];
  }
}

// One lane: Polynomial::operator() itself, with coefficient(k) and coordinate(j); buffer
// holds n doubles.
template <class Coefficient, class Coordinate>
inline double evaluateOne(unsigned n, unsigned count, const int* L, const int* S,
                          Coefficient coefficient, Coordinate coordinate, double* buffer) {
  for (unsigned m = 0; m < n; m++) buffer[m] = 0.0;
  unsigned top = 0;
  double r = coefficient(L[0]);
  for (unsigned i = 1; i < count; i++) {
    const unsigned j = static_cast<unsigned>(S[i - 1]);
    double t = r;
    for (unsigned m = j; m <= top; m++) {
      t += buffer[m];
      buffer[m] = 0.0;
    }
    buffer[j] = coordinate(j) * t;
    top = j;
    r = coefficient(L[i]);
  }
  double result = r;
  for (unsigned m = 0; m < n; m++) result += buffer[m];
  return result;
}

}  // namespace horner
}  // namespace TALMIR

#endif
