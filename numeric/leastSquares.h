// Non-negative least squares (Lawson and Hanson's active-set method), for the multiplier
// estimates and for the least-distance projections onto a polytope.
#ifndef TALMIR_NUMERIC_LEASTSQUARES_H
#define TALMIR_NUMERIC_LEASTSQUARES_H

#include <vector>

#include "numeric/Vector.h"

namespace TALMIR {

// min_{lambda >= 0} || sum_k lambda_k columns[k] - g ||_2 for columns of size g.size();
// columns that depend on earlier ones of the solution's set keep lambda_k = 0.
std::vector<double> nonNegativeLeastSquares(const std::vector<Vector>& columns, const Vector& g);

}  // namespace TALMIR

#endif
