#include "objective/CorrectScaleOF.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "numeric/utilities.h"

namespace TALMIR {

CorrectScaleOF::CorrectScaleOF(ObjectiveFunction* wrappedObjective, double narrowestScaledWidth)
    : rescaling(wrappedObjective->dim()), wrapped(wrappedObjective) {
  int n = rescaling.size();
  const Vector& x0 = wrapped->xStart;
  for (int i = 0; i < n; i++) rescaling[i] = (i < x0.size() ? absValue(x0[i]) : 0) + 1;
  if (wrapped->isConstrained != 0) {
    const Vector& lower = wrapped->bl;
    const Vector& upper = wrapped->bu;
    for (int i = 0; i < minOf(n, minOf(lower.size(), upper.size())); i++) {
      if (!(lower[i] > -INF && upper[i] < INF)) continue;
      // The width of the box scales the variable to [bl/s, bl/s + 1]. A fixed variable
      // (width 0) would get the factor 0 and a crossed or overflowing box a negative or
      // infinite one; those keep |xStart_i| + 1. So does a box narrower than
      // narrowestScaledWidth (the run's rhoend): scaled to width 1 it would no longer be the
      // box too narrow for any step that the run fixes.
      double width = upper[i] - lower[i];
      if (width > 0 && std::isfinite(width) && !(width < narrowestScaledWidth))
        rescaling[i] = width;
    }
  }
  convertFromWrapped();
}

CorrectScaleOF::CorrectScaleOF(ObjectiveFunction* wrappedObjective, const Vector& factors)
    : rescaling(factors), wrapped(wrappedObjective) {
  int n = wrapped->dim();
  if (rescaling.size() != n)
    fatalError(ExitCode::sizeMismatch, KeyWait::noWait,
               "Error in rescaling vector: dimension do not agree.\n");
  for (int i = 0; i < n; i++) {
    // The conversions divide by s_i, and a negative s_i would turn bl <= x <= bu around.
    if (!(rescaling[i] > 0 && std::isfinite(rescaling[i])))
      fatalError(ExitCode::sizeMismatch, KeyWait::noWait,
                 "Error in rescaling vector: factor %d is %g; every factor must be a positive "
                 "finite number.\n",
                 i + 1, rescaling[i]);
  }
  convertFromWrapped();
}

CorrectScaleOF::~CorrectScaleOF() = default;

void CorrectScaleOF::convertFromWrapped() {
  const Vector& s = rescaling;
  int n = s.size();
  xTemp = Vector(n);
  tolRelNLC = wrapped->tolRelNLC;
  tolRelLC = wrapped->tolRelLC;
  std::strcpy(name, "SCALING");

  // y = x / s for the start point and for the points of the record; the value and the error
  // flag columns are copied.
  const Vector& x0 = wrapped->xStart;
  xStart = Vector(x0.size());
  for (int i = 0; i < x0.size(); i++) xStart[i] = x0[i] / s[i];
  const Matrix& record = wrapped->data;
  data = Matrix(record.lineCount(), n + 2);
  for (int k = 0; k < record.lineCount(); k++) {
    for (int i = 0; i < n; i++) data[k][i] = record[k][i] / s[i];
    data[k][n] = record[k][n];
    data[k][n + 1] = record[k][n + 1];
  }
  flags = wrapped->flags;
  batchSize = wrapped->batchSize;

  if (wrapped->isConstrained == 0) {
    isConstrained = 0;
    return;
  }
  isConstrained = wrapped->isConstrained;
  nNLConstraints = wrapped->nNLConstraints;
  nNLEqualities = wrapped->nNLEqualities;
  honourLinear = wrapped->honourLinear;
  // bl <= s y <= bu  <=>  bl / s <= y <= bu / s;  A x >= b  <=>  (A diag(s)) y >= b.
  // An absent bound (-INF or INF, or beyond) stays exactly -INF or INF: divided by a factor
  // below 1 it would overflow to an infinity. A finite bound whose quotient passes INF lies
  // beyond every representable point of the scaled problem and becomes absent too.
  bl = Vector(n);
  bu = Vector(n);
  for (int i = 0; i < n; i++) {
    const double lower = i < wrapped->bl.size() ? wrapped->bl[i] : -INF;
    const double upper = i < wrapped->bu.size() ? wrapped->bu[i] : INF;
    bl[i] = lower <= -INF ? -INF : maxOf(lower / s[i], -INF);
    bu[i] = upper >= INF ? INF : minOf(upper / s[i], INF);
  }
  const Matrix& wrappedA = wrapped->A;
  int m = wrappedA.lineCount();
  A = Matrix(m, n);
  for (int l = 0; l < m; l++)
    for (int i = 0; i < n; i++) A[l][i] = wrappedA[l][i] * s[i];
  b = wrapped->b;
}

void CorrectScaleOF::toWrappedCoordinates(const Vector& y) { toWrapped(y, xTemp); }

// x = s * y, put back on the wrapped objective's bounds where the product passes them by
// rounding (y on bl / s gives back bl up to a unit of the last place).
void CorrectScaleOF::toWrapped(const Vector& y, Vector x) const {
  const int n = rescaling.size();
  for (int i = 0; i < n; i++) x[i] = rescaling[i] * y[i];
  if (wrapped->isConstrained == 0) return;
  const Vector& lower = wrapped->bl;
  const Vector& upper = wrapped->bu;
  for (int i = 0; i < n; i++) {
    if (i < lower.size() && x[i] < lower[i]) x[i] = lower[i];
    if (i < upper.size() && x[i] > upper[i]) x[i] = upper[i];
  }
}

double CorrectScaleOF::eval(const Vector& y, int* errorFlag) {
  int localFlag = 0;
  int* flag = errorFlag != nullptr ? errorFlag : &localFlag;
  toWrappedCoordinates(y);
  double f = wrapped->eval(xTemp, flag);
  updateCounter(f, y, *flag);
  return f;
}

void CorrectScaleOF::evalBatch(const Vector* points, int k, double* values, int* errorFlags) {
  if (k <= 0) return;
  const int n = rescaling.size();
  std::vector<Vector> converted(static_cast<std::size_t>(k));
  for (int j = 0; j < k; j++) {
    converted[j] = Vector(n);
    toWrapped(points[j], converted[j]);
  }
  wrapped->evalBatch(converted.data(), k, values, errorFlags);
  for (int j = 0; j < k; j++) updateCounter(values[j], points[j], errorFlags[j]);
}

bool CorrectScaleOF::answerFromRecord(const Vector& y, double* f) {
  if (ObjectiveFunction::answerFromRecord(y, f)) return true;
  toWrappedCoordinates(y);
  if (!wrapped->answerFromRecord(xTemp, f)) return false;
  recordAnswers++;
  return true;
}

double CorrectScaleOF::evalNLConstraint(int j, const Vector& y, int* errorFlag) {
  toWrappedCoordinates(y);
  // Through the wrapped objective's constraint record: a point of the user's coordinates
  // is measured once, whoever asks (this run, the gateway's checks, an output function).
  return wrapped->nlConstraintAt(j, xTemp, errorFlag);
}

void CorrectScaleOF::evalNLConstraints(const Vector& y, int count, double* values,
                                       int* errorFlags) {
  toWrappedCoordinates(y);
  const ConstraintRecord::Entry& entry = wrapped->nlConstraintsAt(xTemp);
  for (int j = 0; j < count; j++) {
    values[j] = entry.values[j];
    errorFlags[j] = entry.flags[j];
  }
}

void CorrectScaleOF::saveValue(const Vector& y, double f, int errorFlag) {
  wrapped->currentRound = currentRound;
  toWrappedCoordinates(y);
  wrapped->saveValue(xTemp, f, errorFlag);
  ObjectiveFunction::saveValue(y, f, errorFlag);
}

void CorrectScaleOF::setStatus(int phase) {
  ObjectiveFunction::setStatus(phase);
  wrapped->setStatus(phase);
}

int CorrectScaleOF::getNFE() { return wrapped->getNFE(); }

int CorrectScaleOF::evaluationsLeft() { return wrapped->evaluationsLeft(); }

void CorrectScaleOF::finalize(Vector gradient, Matrix hessian) {
  const Vector s = rescaling;
  int n = s.size();
  // s * y, on the bounds it reaches: the point that was evaluated.
  wrapped->xBest = xBest.clone();
  if (xBest.size() == n) {
    toWrapped(xBest, wrapped->xBest);
  } else {
    wrapped->xBest.multiplyElementwise(s);
  }
  wrapped->valueBest = valueBest;

  // From here on the wrapper holds 1/s. The inversion works on a copy, so that factors
  // given by the caller (shared at construction) are left as they were.
  rescaling = s.clone();
  rescaling.invertElementwise();

  // With x = s * y: dq/dx_i = (dq/dy_i) / s_i and d2q/dx_i dx_j = (d2q/dy_i dy_j) / (s_i s_j).
  for (int i = 0; i < minOf(n, gradient.size()); i++) gradient[i] /= s[i];
  for (int i = 0; i < minOf(n, hessian.lineCount()); i++)
    for (int j = 0; j < minOf(n, hessian.columnCount()); j++) hessian[i][j] /= s[i] * s[j];

  // The bound y_i >= bl_i / s_i is the user's bound x_i >= bl_i divided by s_i, and likewise
  // for y_i <= bu_i / s_i: the multipliers of both kinds of bound are divided by s_i. The
  // linear and non-linear constraints are the same functions in both coordinates, so their
  // multipliers stay.
  Vector multipliers = lambda.clone();
  for (int i = 0; i < minOf(n, multipliers.size()); i++) multipliers[i] /= s[i];
  for (int i = 0; i < minOf(n, multipliers.size() - n); i++) multipliers[n + i] /= s[i];
  wrapped->lambda = multipliers;

  wrapped->finalize(gradient, hessian);
}

}  // namespace TALMIR
