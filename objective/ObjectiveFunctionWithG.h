// An objective that also knows its gradient.
#ifndef TALMIR_OBJECTIVE_OBJECTIVEFUNCTIONWITHG_H
#define TALMIR_OBJECTIVE_OBJECTIVEFUNCTIONWITHG_H

#include "numeric/Vector.h"
#include "objective/ObjectiveFunction.h"

namespace TALMIR {

class ObjectiveFunctionWithG : public ObjectiveFunction {
 public:
  // Writes the gradient of f at x into result (resized to the size of x).
  virtual void evalGrad(const Vector& x, Vector result) = 0;
};

}  // namespace TALMIR

#endif
