// The unconstrained trust-region subproblem: minimise q(s) = g^T s + 1/2 s^T H s subject to
// ||s|| <= delta, by a safeguarded Newton iteration on the shift lambda of H + lambda I in the
// manner of Moré–Sorensen, including the hard case.
#ifndef TALMIR_SOLVERS_TRUSTREGIONSTEP_H
#define TALMIR_SOLVERS_TRUSTREGIONSTEP_H

#include "model/Polynomial.h"
#include "numeric/Matrix.h"
#include "numeric/Vector.h"

namespace TALMIR {

// Returns the step s (size n = size of g) for the model with gradient g and symmetric
// Hessian H at the current point, inside the ball of radius delta > 0.
//
// q, xk: the model and the current point in its coordinates, used only to choose between
//   the two boundary points of the hard case (q(xk + s)); with voidPolynomial (and
//   Vector::none for xk) the quadratic g^T s + 1/2 s^T H s is used instead.
// info (may be null): 0 when maxIter passes were used up, 1 converged (a boundary solution
//   within 1 % of delta, or an interior Newton step with lambda = 0), 2 converged in the
//   hard case.
// minEig (may be null): 0 when the final lambda is not 0; otherwise a lower estimate,
//   within 1 %, of the smallest eigenvalue of H.
// g is worked on in place: on return it holds -g.
//
// Not reentrant: the hard case keeps scratch vectors that persist from call to call.
Vector trustRegionStep(Polynomial q, Vector xk, double delta, int* info, int maxIter,
                       double* minEig, Vector g, Matrix H);

// Frees the hard-case scratch vectors (when the host unloads or clears the module).
void releaseTrustRegionScratch();

}  // namespace TALMIR

#endif
