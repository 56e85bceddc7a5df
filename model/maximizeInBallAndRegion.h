// Approximate maximisation of |L| over the ball ||x - centre|| <= rho intersected with the
// region of the bounds and linear constraints (a Polytope), for a quadratic polynomial L (a
// Lagrange polynomial of the interpolation set).
//
// The model-improvement points of a constrained problem must lie inside the region, where the
// maximiser of |L| over the ball often does not. The method takes the ball's maximiser d of
// maximizeInBall and compares candidates inside the region: +-d, +-rho G/||G|| and +-rho e_i,
// each projected onto the region, and along each ray the exact maximiser of |L| on its part
// in the region (an interior one taken only when it is twice as good); then, from the best
// one, it maximises again over the coordinates it leaves free (the others held on their
// bounds), in the ball that remains. Every candidate lies in the region and, the centre lying
// in it, no farther from the centre than the steps of maximizeInBall (about rho, at most
// sqrt(2) rho): a projection onto a convex set holding the centre does not lengthen a step.
#ifndef TALMIR_MODEL_MAXIMIZEINBALLANDREGION_H
#define TALMIR_MODEL_MAXIMIZEINBALLANDREGION_H

#include "model/Polynomial.h"
#include "numeric/Matrix.h"
#include "numeric/Polytope.h"
#include "numeric/Vector.h"

namespace TALMIR {

// The candidate point x (a new vector, in the coordinates of centre and region) with the largest
// |L(x)|, or Vector::none when maximizeInBall(G, H, rho) gives no step. G and H are the
// gradient and Hessian of L at centre. *value receives |L(x)| and *ballValue |L| at the
// ball's own maximiser centre + d (which may lie outside the region), the yardstick a caller
// judges the region's point by.
Vector maximizeInBallAndRegion(const Polynomial& L, const Vector& centre, const Vector& G,
                               const Matrix& H, double rho, const Polytope& region, double* value,
                               double* ballValue);

}  // namespace TALMIR

#endif
