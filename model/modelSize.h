// The sizes of the quadratic interpolation model of n variables, in 64-bit arithmetic, and
// the largest problems the method accepts. Every limit is checked before anything of the
// problem is allocated, so that a problem too large is refused with a message instead of
// ending in an allocation failure, an int overflow or a run of many minutes.
#ifndef TALMIR_MODEL_MODELSIZE_H
#define TALMIR_MODEL_MODELSIZE_H

#include <climits>
#include <cstdint>

namespace TALMIR {

// Memory the model of one run may need: the interpolation set and its Lagrange basis.
// 4 GiB: beyond it a run would page or fail on a usual workstation, and the O(N^3)
// construction of the basis would take days anyway.
constexpr std::uint64_t kModelMemoryLimit = std::uint64_t{4} << 30;

// Dimensions beyond this are refused by the 64-bit formulas below before they could wrap:
// N^2 < 2^62 holds for every n below it.
constexpr std::uint64_t kLargestCountedDimension = std::uint64_t{1} << 20;

// N = (n+1)(n+2)/2: the number of interpolation points, and of coefficients of a quadratic.
constexpr std::uint64_t quadraticTermCount(std::uint64_t n) { return (n + 1) * (n + 2) / 2; }

// Bytes of the model of n variables: N points of n coordinates and N Lagrange polynomials of
// N coefficients, 8 (N n + N^2). Every n above kLargestCountedDimension counts as too large.
constexpr std::uint64_t modelBytes(std::uint64_t n) {
  if (n > kLargestCountedDimension) return UINT64_MAX;
  const std::uint64_t N = quadraticTermCount(n);
  return 8 * (N * n + N * N);
}

constexpr int largestModelDimension() {
  int n = 1;
  while (modelBytes(static_cast<std::uint64_t>(n) + 1) <= kModelMemoryLimit) n++;
  return n;
}

// The largest number of variables: the model of kMaxDimension variables fits in
// kModelMemoryLimit, the next does not (213 for 4 GiB).
constexpr int kMaxDimension = largestModelDimension();

// The largest number of non-linear constraints for n variables and m linear constraints.
// Each constraint has a multiplier, so 2n + m + nNLConstraints must fit in an int; the
// penalty step keeps a quadratic model of N coefficients of each, so nNLConstraints N
// doubles must fit in kModelMemoryLimit. Valid for 0 <= n <= kMaxDimension, m >= 0.
constexpr std::int64_t maxNLConstraints(int n, std::int64_t m) {
  const std::int64_t byCount = static_cast<std::int64_t>(INT_MAX) - 2 * std::int64_t{n} - m;
  const std::int64_t byMemory = static_cast<std::int64_t>(
      kModelMemoryLimit / (8 * quadraticTermCount(static_cast<std::uint64_t>(n))));
  const std::int64_t limit = byCount < byMemory ? byCount : byMemory;
  return limit > 0 ? limit : 0;
}

// The most points of the growing set of the first phase for n variables: the full design N
// while it is at most kFullGrowthLimit points (n <= 20), else 2n + 1 points. Measured on a
// bounded quadratic, the chained Rosenbrock function and a minimal surface (make bench-large):
// - at n = 20 the set that grows to the full design solves Rosenbrock in 1,064 evaluations
//   from 2n+1 points and 1,463 from n+1, the set of 2n+1 points in 2,761, and the set of 4n+1
//   points not within the budget of 500 n (it crawls at rho = 5e-3 and below);
// - at n = 40 the full design costs seconds per point (the first model alone is 861 points),
//   and on the bounded quadratic 2n+1 points reach 1e-6 in 160 evaluations (865 with the full
//   design), 4n+1 points in 91, but again not Rosenbrock; the minimal surface of 36 variables
//   takes 934 evaluations with 2n+1 points, 4,869 with the full design.
// A model of least Frobenius norm of its Hessian's change on 2n+1 points takes its steps at
// O(n N) cost per point, where the full design needs N = O(n^2) points before its model is
// fully determined, at O(N^2) cost per point.
constexpr int kFullGrowthLimit = 231;
constexpr int kGrowingPointsPerVariable = 2;
constexpr int growingSetCapacity(int n) {
  const std::uint64_t full = quadraticTermCount(static_cast<std::uint64_t>(n));
  if (full <= static_cast<std::uint64_t>(kFullGrowthLimit)) return static_cast<int>(full);
  const std::uint64_t capped = static_cast<std::uint64_t>(kGrowingPointsPerVariable) * n + 1;
  return static_cast<int>(capped < full ? capped : full);
}

}  // namespace TALMIR

#endif
