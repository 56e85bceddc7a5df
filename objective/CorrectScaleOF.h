// The rescaling wrapper: presents another objective to the optimizer in the variables
// y = x / s (componentwise), s a vector of positive factors. The start point, the record,
// the bounds and the linear constraints are converted once at construction; every
// evaluation converts y back to x = s * y; finalize converts the solution, the model's
// gradient and Hessian and the multipliers back into the wrapped objective.
#ifndef TALMIR_OBJECTIVE_CORRECTSCALEOF_H
#define TALMIR_OBJECTIVE_CORRECTSCALEOF_H

#include "numeric/Matrix.h"
#include "numeric/Vector.h"
#include "objective/ObjectiveFunction.h"

namespace TALMIR {

// The largest rhoStart a host accepts with the automatic factors: in the rescaled variables
// the problem has unit scale, and a larger first sampling distance would sample far outside
// it.
constexpr double kMaxAutomaticRhoStart = 0.5;

class CorrectScaleOF : public ObjectiveFunction {
 public:
  // Automatic factors: s_i = bu_i - bl_i for a variable with two finite bounds that are a
  // positive, finite distance apart, at least narrowestScaledWidth; s_i = |xStart_i| + 1
  // otherwise.
  explicit CorrectScaleOF(ObjectiveFunction* wrapped, double narrowestScaledWidth = 0);
  // Given factors, shared and not copied. A vector of another length than the dimension is
  // a fatal exit (254), and so is a factor that is not a positive finite number.
  CorrectScaleOF(ObjectiveFunction* wrapped, const Vector& factors);

  double evalNLConstraint(int j, const Vector& y, int* errorFlag) override;
  // Every constraint at once, from the wrapped objective's record (nlConstraintsAt).
  void evalNLConstraints(const Vector& y, int count, double* values, int* errorFlags) override;
  ~CorrectScaleOF() override;
  double eval(const Vector& y, int* errorFlag) override;
  // The k points converted to x = s * y and handed to the wrapped objective's evalBatch as
  // one batch.
  void evalBatch(const Vector* points, int k, double* values, int* errorFlags) override;
  // From this record, else from the wrapped objective's record at x = s * y: a record in the
  // user's coordinates (handed in from an earlier run) read here as x / s need not give back
  // the bits of the y that was evaluated, while s * y gives back the x that was.
  bool answerFromRecord(const Vector& y, double* f) override;
  // Records (s * y, f, flag) in the wrapped objective and (y, f, flag) here.
  void saveValue(const Vector& y, double f, int errorFlag) override;
  // Writes xBest = s * (own xBest), valueBest, the multipliers and the derivatives (in the
  // user's coordinates) into the wrapped objective and calls its finalize. Afterwards
  // rescaling holds 1/s: the wrapper is not meant for further evaluations.
  void finalize(Vector gradient, Matrix hessian) override;
  void setStatus(int phase) override;
  // The evaluations counted by the wrapped objective.
  int getNFE() override;
  // Those of the wrapped objective.
  int evaluationsLeft() override;

  Vector rescaling;            // the factors s (1/s after finalize)
  ObjectiveFunction* wrapped;  // the objective in the user's coordinates; borrowed
  Vector xTemp;                // s * y for the calls to wrapped

 private:
  void convertFromWrapped();
  // xTemp := s * y, inside the wrapped objective's bounds (toWrapped).
  void toWrappedCoordinates(const Vector& y);
  void toWrapped(const Vector& y, Vector x) const;
};

}  // namespace TALMIR

#endif
