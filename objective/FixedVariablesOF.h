// The problem without its fixed variables: a variable whose bounds coincide (bl_i = bu_i), or
// lie closer than the final sampling distance, has no room for a single interpolation site
// inside the box. It is held at its value and leaves the model: this wrapper presents the
// other variables (the free ones) to the optimizer, as CorrectScaleOF presents rescaled ones.
//
// Every evaluation expands y (the free variables) to x with x_i = v_i on the fixed ones; the
// start point, the record (its lines that lie on the fixed values), the bounds and the linear
// constraints (b - A_fixed v) are converted once at construction; finalize writes the solution,
// the derivatives (zero along the fixed variables) and the multipliers back into the wrapped
// objective. The multipliers of a fixed variable's bounds cannot be measured without leaving
// the box: both entries hold -1e-20, the mark of an active constraint without a multiplier.
#ifndef TALMIR_OBJECTIVE_FIXEDVARIABLESOF_H
#define TALMIR_OBJECTIVE_FIXEDVARIABLESOF_H

#include <vector>

#include "numeric/Box.h"
#include "numeric/Matrix.h"
#include "numeric/Vector.h"
#include "objective/ObjectiveFunction.h"

namespace TALMIR {

class FixedVariablesOF : public ObjectiveFunction {
 public:
  // The variables of box narrower than minimumWidth (and those of width 0) are fixed: at
  // bl_i when bl_i = bu_i, else at xStart_i put into [bl_i, bu_i].
  FixedVariablesOF(ObjectiveFunction* wrapped, const Box& box, double minimumWidth);

  // Whether box has a variable that FixedVariablesOF would fix.
  static bool hasFixedVariables(const Box& box, double minimumWidth);

  double eval(const Vector& y, int* errorFlag) override;
  void evalBatch(const Vector* points, int k, double* values, int* errorFlags) override;
  double evalNLConstraint(int j, const Vector& y, int* errorFlag) override;
  void evalNLConstraints(const Vector& y, int count, double* values, int* errorFlags) override;
  bool answerFromRecord(const Vector& y, double* f) override;
  void saveValue(const Vector& y, double f, int errorFlag) override;
  void finalize(Vector gradient, Matrix hessian) override;
  void setStatus(int phase) override;
  int getNFE() override;
  int evaluationsLeft() override;

  // x: the free variables y in their places, the fixed values elsewhere.
  Vector expand(const Vector& y) const;
  // Number of free variables.
  int freeCount() const { return static_cast<int>(free_.size()); }

  ObjectiveFunction* wrapped;  // borrowed
  Vector fixedValues;          // x_i for every variable (the free ones are overwritten)

 private:
  std::vector<int> free_;  // indices of the free variables in the wrapped objective
  std::vector<bool> isFixed_;
};

}  // namespace TALMIR

#endif
