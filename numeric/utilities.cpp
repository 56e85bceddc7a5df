#include "numeric/utilities.h"

#include <cmath>

#include "diagnostics/diagnostics.h"

namespace TALMIR {

// MINPACK's enorm: the squares are summed in three ranges, the large and the small one each
// scaled by its own running maximum, so that neither overflow nor destructive underflow can
// occur. Values equal to either limit belong to the middle range.
double robustNorm(int n, const double* x) {
  if (n <= 0) return 0.0;
  constexpr double smallLimit = 5.422e-20;  // below it, a^2 may underflow
  const double largeLimit = 1.304e19 / n;   // above it, a sum of n squares may overflow
  double s1 = 0.0, s2 = 0.0, s3 = 0.0;
  double x1max = 0.0, x3max = 0.0;
  for (int i = 0; i < n; i++) {
    double a = absValue(x[i]);
    if (a > largeLimit) {
      // s1 = sum (x_j / x1max)^2 over the large entries seen so far
      if (a > x1max) {
        s1 = 1.0 + s1 * square(x1max / a);
        x1max = a;
      } else {
        s1 += square(a / x1max);
      }
    } else if (a >= smallLimit) {
      s2 += a * a;
    } else {
      // s3 = sum (x_j / x3max)^2 over the small entries seen so far
      if (a > x3max) {
        s3 = 1.0 + s3 * square(x3max / a);
        x3max = a;
      } else if (a != 0.0) {
        s3 += square(a / x3max);
      }
    }
  }
  if (s1 != 0.0) return x1max * std::sqrt(s1 + (s2 / x1max) / x1max);
  if (s2 != 0.0) {
    if (s2 >= x3max) return std::sqrt(s2 * (1.0 + (x3max / s2) * (x3max * s3)));
    return std::sqrt(x3max * ((s2 / x3max) + (x3max * s3)));
  }
  return x3max * std::sqrt(s3);
}

namespace {

// Room for one row of Pascal's triangle: binomial(n, 1) .. binomial(n, k + 1), k <= 100.
constexpr int kChooseRowCapacity = 120;
// Beyond this k the row would not fit (and no binomial of such a k fits in 32 bits anyway).
constexpr unsigned kChooseLargestK = 100;

// chooseRow[j] = binomial(chooseN, j + 1) for j < chooseK.
unsigned chooseRow[kChooseRowCapacity];
unsigned chooseN = 0;
unsigned chooseK = 0;

[[noreturn]] void chooseOverflow() {
  fatalError(ExitCode::generic, KeyWait::wait, "choose( unsigned, unsigned) :  overflow\n");
}

}  // namespace

unsigned choose(unsigned n, unsigned k) {
  if (n < k || n == 0) return 0;
  if (n == k || k == 0) return 1;
  if (k > n / 2) k = n - k;
  if (n == chooseN && k < chooseK) return chooseRow[k - 1];
  if (k > kChooseLargestK) chooseOverflow();

  chooseN = n;
  chooseK = k;
  // Pascal's rule, row by row from row 2, keeping binomial(r, 1) .. binomial(r, min(r-1, k)):
  // binomial(i+1, j+1) = binomial(i, j+1) + binomial(i, j).
  chooseRow[0] = 2;
  for (unsigned i = 2; i < n; i++) {
    chooseRow[minOf(i - 1, k)] = 1;  // binomial(i, i) when i <= k
    unsigned last = minOf(i, k);
    unsigned before = 1;  // binomial(i, 0)
    for (unsigned j = 0; j < last; j++) {
      unsigned old = chooseRow[j];
      unsigned sum = old + before;
      if (sum < old) {
        // With k <= n/2 every entry formed is at most binomial(n, k), so a sum that wraps
        // modulo 2^32 means that the result itself does not fit.
        chooseN = 0;
        chooseK = 0;
        chooseOverflow();
      }
      chooseRow[j] = sum;
      before = old;
    }
    chooseRow[last] = 1;
  }
  return chooseRow[k - 1];
}

namespace {
// State of the linear congruential generator; 0 at load time, never reseeded.
unsigned randomState = 0;
}  // namespace

// s := 1664525 s + 1013904223 (mod 2^32); s / (2^32 + 1) lies in [0, 1).
double randomUniform() {
  randomState = randomState * 1664525u + 1013904223u;
  return randomState / 4294967297.0;
}

void resetRandomUniform() { randomState = 0; }

}  // namespace TALMIR
