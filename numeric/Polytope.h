// The feasible region of the bounds and the linear constraints, bl <= x <= bu and A x >= b, as
// the optimizer keeps its evaluations inside it.
//
// A Polytope without rows is its box alone, and every operation then does exactly what the
// Box does, so that runs without linear constraints stay as they were. The rows are kept
// normalised (unit gradients; rows with a zero gradient are dropped). A point satisfies a row
// when its residual a.x - b lies above -kRowRounding times the row's scale, |b| + sum |a_j x_j|
// in the coordinates the region was built in: the rounding of the row's own arithmetic, far
// below any feasibility tolerance.
#ifndef TALMIR_NUMERIC_POLYTOPE_H
#define TALMIR_NUMERIC_POLYTOPE_H

#include <vector>

#include "numeric/Box.h"
#include "numeric/Matrix.h"
#include "numeric/Vector.h"

namespace TALMIR {

class Polytope {
 public:
  // The residual of a row, relative to its scale, that still counts as satisfied.
  static constexpr double kRowRounding = 1e-12;

  // The whole space.
  Polytope() = default;
  // The box alone.
  explicit Polytope(const Box& box) : box_(box) {}
  // The box and the m rows A x >= b (A with m lines of box.size() columns; copied).
  Polytope(const Box& box, const Matrix& A, const Vector& b);

  const Box& box() const { return box_; }
  int rowCount() const { return static_cast<int>(rows_.size()); }
  bool hasRows() const { return !rows_.empty(); }
  // Whether the region is smaller than the whole space.
  bool isRestricted() const { return box_.isBounded() || hasRows(); }

  // Whether x lies in the box exactly and satisfies every row to rounding.
  bool contains(const Vector& x) const;
  // The largest violation of a row by x, relative to the row's scale (0 when none).
  double largestRowViolation(const Vector& x) const;
  // Puts x onto the nearest point of the region, in place; true when x changed. Without rows
  // this is Box::clampInto. With rows a point of the box that satisfies them is left as it
  // is; any other point gets the exact Euclidean projection onto the polytope (a least-
  // distance problem solved as non-negative least squares), then the box's own clamp of
  // what rounding left outside. False, with x unchanged, when the region is empty.
  bool projectInto(Vector& x) const;
  // The largest alpha in [0, 1] with x + alpha t in the region, for x in it.
  double roomAlong(const Vector& x, const Vector& t) const;
  // Whether the region holds x and no other point: the constraints that hold as equalities
  // over the whole region (its implicit equalities, all of them active at x) have gradients
  // that span the space. A row or bound active at x is one exactly when the projection of
  // x + g, g its unit gradient pointing into the region, comes back to x: were there a point
  // y of the region with g.(y - x) > 0, the points of the segment [x, y] near x would lie
  // nearer to x + g than x does.
  bool isSinglePoint(const Vector& x) const {
    return x.size() > 0 && implicitEqualityRank(x) == x.size();
  }
  // The rank of the gradients of the implicit equalities (0: the region has an interior, or
  // x lies outside it): the number of directions in which the region is flat.
  int implicitEqualityRank(const Vector& x) const;
  // The same region in coordinates relative to origin (the scales stay those of the
  // original coordinates).
  Polytope relativeTo(const Vector& origin) const;

 private:
  struct Row {
    Vector a;  // unit gradient
    double b;
  };
  double scaleOf(const Row& row, const Vector& x) const;
  double residualOf(const Row& row, const Vector& x) const { return row.a.dot(x) - row.b; }
  bool rowsHold(const Vector& x) const;

  Box box_;
  std::vector<Row> rows_;
  // The origin of the coordinates of relativeTo (none: the original ones).
  Vector origin_;
};

}  // namespace TALMIR

#endif
