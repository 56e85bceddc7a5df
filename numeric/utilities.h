// Scalar helpers, the robust Euclidean norm, the binomial coefficient and the generator of
// uniform pseudo-random numbers shared by the whole optimizer.
#ifndef TALMIR_NUMERIC_UTILITIES_H
#define TALMIR_NUMERIC_UTILITIES_H

namespace TALMIR {

// Stands for plus infinity (and its negative for minus infinity): absent bounds, and the
// start value of running minima and maxima.
constexpr double INF = 1.7e308;

// Euclidean norm of x[0..n-1] without overflow or destructive underflow (MINPACK's enorm).
double robustNorm(int n, const double* x);

// binomial(n, k) from one cached row of Pascal's triangle; k > 100 (after
// k := min(k, n - k)) or a result that does not fit in 32 bits is a fatal overflow.
unsigned choose(unsigned n, unsigned k);

// Next value in [0, 1) of a linear congruential generator whose state is 0 at load time
// and is never reseeded by the optimizer.
double randomUniform();

// Puts the generator back to its state at load time (0), so that the next draws repeat those
// of a fresh process: for a caller that must replay the sequence (a test that runs more than
// once in one process).
void resetRandomUniform();

inline double absValue(double x) { return x > 0 ? x : -x; }
inline double minOf(double a, double b) { return a < b ? a : b; }
inline int minOf(int a, int b) { return a < b ? a : b; }
inline unsigned minOf(unsigned a, unsigned b) { return a < b ? a : b; }
inline double maxOf(double a, double b) { return a > b ? a : b; }
inline int maxOf(int a, int b) { return a > b ? a : b; }
inline double square(double x) { return x * x; }
inline double signOf(double x) { return x < 0 ? -1.0 : 1.0; }
inline double withSignOf(double a, double b) { return b >= 0 ? absValue(a) : -absValue(a); }

}  // namespace TALMIR

#endif
