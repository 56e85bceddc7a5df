// Approximate maximisation of |G.d + d.Hd/2| over the ball ||d|| <= rho.
//
// Used to move an interpolation point to where the absolute value of its Lagrange
// polynomial (gradient G, Hessian H at the best point) is large, which is what a point that
// improves the geometry of the interpolation set needs. The method does not solve the
// problem exactly: it takes a direction D of large curvature of H (H times its largest
// column, improved within the span of the two), and either steps along D alone (when the
// linear term is small against the curvature, or D is nearly parallel to G) or works in the
// plane of G and D: it rotates the pair (G, part of D orthogonal to G) towards the principal
// axes of H there, scales both to length rho, and returns the best of the four candidates D,
// V, (D + V)/sqrt(2), (D - V)/sqrt(2) by estimates of their values. The estimates leave out
// the cross terms of the plane, so vmax is an estimate of the value the step reaches, and
// the combined candidates may be somewhat longer or shorter than rho.
#ifndef TALMIR_MODEL_MAXIMIZEINBALL_H
#define TALMIR_MODEL_MAXIMIZEINBALL_H

#include "numeric/Matrix.h"
#include "numeric/Vector.h"

namespace TALMIR {

// The step d (a new vector of length about rho), or Vector::none when ||G|| < 1e-10. H must be
// symmetric, n x n with n = size of G. When a step is returned and vmax is given, *vmax
// receives the estimate of |G.d + d.Hd/2| at d. A zero H gives the exact answer
// d = rho G / ||G||, vmax = rho ||G||.
Vector maximizeInBall(const Vector& G, const Matrix& H, double rho, double* vmax = nullptr);

}  // namespace TALMIR

#endif
