// The box (and the region) of a problem as the optimizer honours it: the bounds bl, bu of a
// constrained objective (isConstrained != 0) with hard bounds, none for an unconstrained one (whose
// bound vectors the steps ignore as well) or one whose box only bounds the search.
#ifndef TALMIR_OBJECTIVE_PROBLEMBOX_H
#define TALMIR_OBJECTIVE_PROBLEMBOX_H

#include "numeric/Box.h"
#include "numeric/Polytope.h"
#include "objective/ObjectiveFunction.h"

namespace TALMIR {

inline Box problemBox(const ObjectiveFunction* objective) {
  if (objective == nullptr || objective->isConstrained == 0 || !objective->hardBounds) return Box();
  return Box(objective->bl, objective->bu, objective->dim());
}

// The region the optimizer keeps every evaluation of a problem inside: its box and, when it
// honours them (honourLinear, the default), its linear constraints.
inline Polytope problemRegion(const ObjectiveFunction* objective) {
  const Box box = problemBox(objective);
  if (!box.isBounded() &&
      (objective == nullptr || objective->isConstrained == 0 || !objective->hardBounds))
    return Polytope(box);
  if (!objective->honourLinear || objective->A.lineCount() == 0) return Polytope(box);
  return Polytope(Box(objective->bl, objective->bu, objective->dim()), objective->A, objective->b);
}

}  // namespace TALMIR

#endif
