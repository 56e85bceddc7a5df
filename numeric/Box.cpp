/*
 * Stores absent bounds as exactly -INF or INF, so that later tests recognise them by one
 * comparison, and records whether a bound exists so that containment and projection can return
 * early without one.
 */
#include "numeric/Box.h"

#include "numeric/utilities.h"

namespace TALMIR {

Box::Box(const Vector& lower, const Vector& upper, int n) : lower_(n), upper_(n) {
  for (int i = 0; i < n; i++) {
    // A NaN bound fails the comparison and so becomes absent.
    lower_[i] = i < lower.size() && lower[i] > -INF ? lower[i] : -INF;
    upper_[i] = i < upper.size() && upper[i] < INF ? upper[i] : INF;
    if (lower_[i] > -INF || upper_[i] < INF) bounded_ = true;
  }
}

double Box::width(int i) const {
  if (!(lower_[i] > -INF && upper_[i] < INF)) return INF;
  return upper_[i] - lower_[i];
}

double Box::narrowestWidth(double minimumWidth) const {
  double narrowest = INF;
  for (int i = 0; i < size(); i++) {
    const double w = width(i);
    // With the default minimum of 0 the second test still skips variables fixed by equal bounds:
    // widths 0, 2 and 5 give 2.
    if (w >= minimumWidth && w > 0) narrowest = minOf(narrowest, w);
  }
  return narrowest;
}

Box Box::relativeTo(const Vector& origin) const {
  Box shifted;
  const int n = size();
  shifted.lower_ = Vector(n);
  shifted.upper_ = Vector(n);
  shifted.bounded_ = bounded_;
  for (int i = 0; i < n; i++) {
    // Shifting an absent bound could make it pass for a real one.
    shifted.lower_[i] = lower_[i] > -INF ? lower_[i] - origin[i] : -INF;
    shifted.upper_[i] = upper_[i] < INF ? upper_[i] - origin[i] : INF;
  }
  return shifted;
}

bool Box::contains(const Vector& x) const {
  if (!bounded_) return true;
  // A NaN coordinate fails both comparisons and so counts as inside.
  for (int i = 0; i < size(); i++)
    if (x[i] < lower_[i] || x[i] > upper_[i]) return false;
  return true;
}

bool Box::clampInto(Vector& x) const {
  if (!bounded_) return false;
  bool changed = false;
  for (int i = 0; i < size(); i++) {
    if (x[i] < lower_[i]) {
      x[i] = lower_[i];
      changed = true;
    } else if (x[i] > upper_[i]) {
      x[i] = upper_[i];
      changed = true;
    }
  }
  return changed;
}

}  // namespace TALMIR
