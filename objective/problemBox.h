// The box of a problem as the optimizer honours it: the bounds bl, bu of a constrained
// objective (isConstrained != 0) with hard bounds, none for an unconstrained one (whose bound
// vectors the steps ignore as well) or one whose box only bounds the search.
#ifndef TALMIR_OBJECTIVE_PROBLEMBOX_H
#define TALMIR_OBJECTIVE_PROBLEMBOX_H

#include "numeric/Box.h"
#include "objective/ObjectiveFunction.h"

namespace TALMIR {

inline Box problemBox(const ObjectiveFunction* objective) {
  if (objective == nullptr || objective->isConstrained == 0 || !objective->hardBounds) return Box();
  return Box(objective->bl, objective->bu, objective->dim());
}

}  // namespace TALMIR

#endif
