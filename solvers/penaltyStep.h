// The trust-region step under active non-linear constraints: an augmented-Lagrangian
// (method of multipliers) outer loop whose inner problems are solved by runs of the main loop
// on a PenaltyFunction.
#ifndef TALMIR_SOLVERS_PENALTYSTEP_H
#define TALMIR_SOLVERS_PENALTYSTEP_H

#include "numeric/Matrix.h"
#include "numeric/Vector.h"
#include "solvers/innerOptimizer.h"

namespace TALMIR {

class ObjectiveFunction;

// How many times in one step an inner run that cannot build its interpolation model is
// repeated, each time with a tenfold starting radius. Five repeats take the inner starting
// radius from its range [1e-4, 0.1] to [10, 1e4], far beyond the box of the reduced problem,
// so a further repeat would fail again (for instance when every constraint evaluation
// fails); at the bound the step gives up ("O\n") and returns its best point, the zero step
// when none was found.
constexpr int kPenaltyModelRetries = 5;

// Minimises G.y + y.Hy over the reduced variables y (size k) subject to
// c_j(xBase + Z y) >= 0 (j < nNL) and delta^2 - |y|^2 >= 0. lambdaNL (size nNL + 1, the last
// entry for the trust-region constraint) holds the multipliers and is updated in place; Z is
// n x k, or Matrix::none for the identity; c (size nNL) holds -c_j at the caller's last
// candidate point; rho is the sampling distance of the outer run. Returns y, the zero vector
// when no point satisfying the constraints within tolNLC was found.
Vector penaltyStep(ObjectiveFunction* problem, double delta, Vector lambdaNL, Matrix Z,
                   Vector xBase, Matrix H, Vector G, Vector c, double rho, InnerOptimizer runInner);

}  // namespace TALMIR

#endif
