// Approximate maximisation of |G.d + d.Hd/2| over the ball ||d|| <= rho.
//
// Used to move an interpolation point to where the absolute value of its Lagrange
// polynomial (gradient G, Hessian H at the best point) is large, which is what a point that
// improves the geometry of the interpolation set needs. The method works in the plane
// spanned by G and a direction of large curvature of H and returns the best of four
// candidate directions in that plane; it does not solve the problem exactly.
#ifndef TALMIR_MODEL_MAXIMIZEINBALL_H
#define TALMIR_MODEL_MAXIMIZEINBALL_H

#include "numeric/Matrix.h"
#include "numeric/Vector.h"

namespace TALMIR {

// The step d (a new vector), or Vector::none when ||G|| < 1e-10. H must be symmetric,
// n x n with n = size of G. When a step is returned and vmax is given, *vmax receives the
// estimate of |G.d + d.Hd/2| reached. The step has length rho except for the combined
// directions of the plane, which are somewhat longer or shorter. A zero H gives the exact
// answer d = rho G / ||G||, vmax = rho ||G||.
Vector maximizeInBall(const Vector& G, const Matrix& H, double rho, double* vmax = nullptr);

}  // namespace TALMIR

#endif
