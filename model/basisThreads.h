// How many threads the construction of the Lagrange basis (InterPolynomial's pivoting) may
// use, the calling thread included. The construction splits the panels of its basis table
// among them, one fixed share per thread, and every value is computed by the same
// operations in the same order whatever the count: the basis, the model and the run are bit
// for bit the same with 1 thread or with many. Small sets (fewer than kParallelBasisPoints
// points, n < 27 for a quadratic) are built on the calling thread alone, where starting the
// threads would cost more than it saves.
#ifndef TALMIR_MODEL_BASISTHREADS_H
#define TALMIR_MODEL_BASISTHREADS_H

namespace TALMIR {

constexpr int kParallelBasisPoints = 400;
// The default limit: the construction at n = 40 (N = 861, 54 panels) gains little beyond
// four threads, and a user's session keeps the other cores.
constexpr int kDefaultBasisThreads = 4;

// Process-wide; limit < 1 counts as 1. The count used is also at most the hardware's
// threads and the panels of the table.
void setBasisThreadLimit(int limit);
int basisThreadLimit();

}  // namespace TALMIR

#endif
