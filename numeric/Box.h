// The box bl <= x <= bu of a problem, as the optimizer keeps its evaluations inside it.
//
// A bound of -INF / INF (or beyond) is absent. A Box without bounds (size 0, or every bound
// absent) contains every point and changes none, so that code written for bounded problems
// leaves unbounded runs exactly as they were.
#ifndef TALMIR_NUMERIC_BOX_H
#define TALMIR_NUMERIC_BOX_H

#include "numeric/Vector.h"

namespace TALMIR {

class Box {
 public:
  // The box without bounds.
  Box() = default;
  // The box [lower, upper] of n variables; bound vectors shorter than n (bounds never set)
  // leave the remaining variables unbounded. The vectors are copied.
  Box(const Vector& lower, const Vector& upper, int n);

  // Whether some bound is present.
  bool isBounded() const { return bounded_; }
  int size() const { return lower_.size(); }
  double lower(int i) const { return lower_[i]; }
  double upper(int i) const { return upper_[i]; }
  // bu_i - bl_i (INF when a bound is absent).
  double width(int i) const;
  // The smallest positive width over the variables whose width is at least minimumWidth
  // (INF when there is none).
  double narrowestWidth(double minimumWidth = 0) const;

  // The same box in coordinates relative to origin: [bl - origin, bu - origin]; absent
  // bounds stay absent.
  Box relativeTo(const Vector& origin) const;

  // Whether bl <= x <= bu holds exactly in every coordinate.
  bool contains(const Vector& x) const;
  // x_i := min(max(x_i, bl_i), bu_i) in place: the nearest point of the box (the exact
  // Euclidean projection, the box being a product of intervals). True when some coordinate
  // changed. A coordinate that is NaN is left as it is.
  bool clampInto(Vector& x) const;

 private:
  Vector lower_, upper_;
  bool bounded_ = false;
};

}  // namespace TALMIR

#endif
