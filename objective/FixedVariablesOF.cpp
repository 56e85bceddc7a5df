/*
 * Presents an objective to the optimizer with its narrow variables held constant. The constructor
 * picks those variables, then derives a smaller start point, record, bounds and linear rows from
 * the wrapped problem. Calls on a point go through expand to the wrapped objective, so both sides
 * see the same evaluation in their own coordinates. Saved values enter both records, while the
 * evaluation count and budget stay with the wrapped objective. At the end, finalize maps the
 * solution back through the same index list.
 */
#include "objective/FixedVariablesOF.h"

#include <cstring>

#include "numeric/utilities.h"

namespace TALMIR {

namespace {

// The mark of an active constraint whose multiplier is not known (as the constrained step
// writes for an active one whose multiplier is exactly 0).
constexpr double kActiveWithoutMultiplier = -1e-20;

// An infinite width is not narrow, whatever minimumWidth is. The separate test for w <= 0 keeps
// coinciding bounds narrow even when minimumWidth is 0.
bool isNarrow(const Box& box, int i, double minimumWidth) {
  const double w = box.width(i);
  return w < INF && (w <= 0 || w < minimumWidth);
}

}  // namespace

bool FixedVariablesOF::hasFixedVariables(const Box& box, double minimumWidth) {
  for (int i = 0; i < box.size(); i++)
    if (isNarrow(box, i, minimumWidth)) return true;
  return false;
}

FixedVariablesOF::FixedVariablesOF(ObjectiveFunction* wrappedObjective, const Box& box,
                                   double minimumWidth)
    : wrapped(wrappedObjective) {
  std::strcpy(name, "FIXED");
  const int n = wrapped->dim();
  fixedValues = Vector(n);
  isFixed_.assign(n, false);
  const Vector& x0 = wrapped->xStart;
  for (int i = 0; i < n; i++) {
    const double start = i < x0.size() ? x0[i] : 0;
    if (i < box.size() && isNarrow(box, i, minimumWidth)) {
      isFixed_[i] = true;
      // A start of 3 with bounds [1, 1.001] is held at 1.001.
      fixedValues[i] = box.lower(i) == box.upper(i)
                           ? box.lower(i)
                           : minOf(maxOf(start, box.lower(i)), box.upper(i));
    } else {
      free_.push_back(i);
      // Kept here only so that xStart can be gathered from fixedValues below; expand overwrites
      // it.
      fixedValues[i] = start;
    }
  }
  const int nf = freeCount();

  xStart = Vector(nf);
  for (int a = 0; a < nf; a++) xStart[a] = fixedValues[free_[a]];
  // The record lines on the fixed values (bit for bit) are evaluations of this problem.
  const Matrix& record = wrapped->data;
  data = Matrix(0, nf + 2);
  data.setColumnCount(nf + 2);
  for (int k = 0; k < record.lineCount(); k++) {
    // A record whose lines are not n coordinates, a value and a flag contributes nothing.
    bool onFixedValues = record.columnCount() == n + 2;
    for (int i = 0; i < n && onFixedValues; i++)
      if (isFixed_[i] && record[k][i] != fixedValues[i]) onFixedValues = false;
    if (!onFixedValues) continue;
    Vector line(nf + 2);
    for (int a = 0; a < nf; a++) line[a] = record[k][free_[a]];
    line[nf] = record[k][n];
    // The error flag travels with the value, so a failed evaluation stays marked as failed.
    line[nf + 1] = record[k][n + 1];
    data.appendLine(line);
  }
  flags = wrapped->flags;
  batchSize = wrapped->batchSize;
  tolRelNLC = wrapped->tolRelNLC;
  tolRelLC = wrapped->tolRelLC;
  nNLConstraints = wrapped->nNLConstraints;
  nNLEqualities = wrapped->nNLEqualities;
  honourLinear = wrapped->honourLinear;

  bl = Vector(nf);
  bu = Vector(nf);
  for (int a = 0; a < nf; a++) {
    bl[a] = box.lower(free_[a]);
    bu[a] = box.upper(free_[a]);
  }
  // A x >= b with x = (y, v):  A_free y >= b - A_fixed v.
  const Matrix& wrappedA = wrapped->A;
  const int m = wrappedA.lineCount();
  A = Matrix(m, nf);
  b = Vector(m);
  for (int l = 0; l < m; l++) {
    // The row x0 + 2 x1 >= 5 with x1 held at 2 becomes x0 >= 1.
    double rhs = wrapped->b[l];
    for (int i = 0; i < n; i++)
      if (isFixed_[i]) rhs -= wrappedA[l][i] * fixedValues[i];
    for (int a = 0; a < nf; a++) A[l][a] = wrappedA[l][free_[a]];
    b[l] = rhs;
  }
  // Comes last because it reads the bounds, A, b, tolRelLC and the constraint counts set above.
  initTolLC();
}

Vector FixedVariablesOF::expand(const Vector& y) const {
  // Cloned so that writing the free entries leaves fixedValues intact. With values (7, 2, 9) and
  // only the middle one fixed, y = (4, 5) gives (4, 2, 5).
  Vector x = fixedValues.clone();
  for (int a = 0; a < freeCount(); a++) x[free_[a]] = y[a];
  return x;
}

double FixedVariablesOF::eval(const Vector& y, int* errorFlag) {
  int localFlag = 0;
  // updateCounter needs the flag even when the caller passes no place for it.
  int* flag = errorFlag != nullptr ? errorFlag : &localFlag;
  const double f = wrapped->eval(expand(y), flag);
  updateCounter(f, y, *flag);
  return f;
}

void FixedVariablesOF::evalBatch(const Vector* points, int k, double* values, int* errorFlags) {
  // Returns before the cast below, which would turn a negative k into a huge size.
  if (k <= 0) return;
  std::vector<Vector> expanded(static_cast<std::size_t>(k));
  for (int j = 0; j < k; j++) expanded[j] = expand(points[j]);
  wrapped->evalBatch(expanded.data(), k, values, errorFlags);
  for (int j = 0; j < k; j++) updateCounter(values[j], points[j], errorFlags[j]);
}

double FixedVariablesOF::evalNLConstraint(int j, const Vector& y, int* errorFlag) {
  return wrapped->evalNLConstraint(j, expand(y), errorFlag);
}

void FixedVariablesOF::evalNLConstraints(const Vector& y, int count, double* values,
                                         int* errorFlags) {
  wrapped->evalNLConstraints(expand(y), count, values, errorFlags);
}

bool FixedVariablesOF::answerFromRecord(const Vector& y, double* f) {
  // The base method counts its own hits in recordAnswers, so only an answer from the wrapped
  // record is counted here.
  if (ObjectiveFunction::answerFromRecord(y, f)) return true;
  if (!wrapped->answerFromRecord(expand(y), f)) return false;
  recordAnswers++;
  return true;
}

void FixedVariablesOF::saveValue(const Vector& y, double f, int errorFlag) {
  // Set before the save, since ObjectiveFunction::saveValue stamps each new line with
  // currentRound.
  wrapped->currentRound = currentRound;
  wrapped->saveValue(expand(y), f, errorFlag);
  ObjectiveFunction::saveValue(y, f, errorFlag);
}

void FixedVariablesOF::setStatus(int phase) {
  ObjectiveFunction::setStatus(phase);
  wrapped->setStatus(phase);
}

int FixedVariablesOF::getNFE() { return wrapped->getNFE(); }

int FixedVariablesOF::evaluationsLeft() { return wrapped->evaluationsLeft(); }

void FixedVariablesOF::finalize(Vector gradient, Matrix hessian) {
  const int n = wrapped->dim();
  const int nf = freeCount();
  const int m = A.lineCount();
  wrapped->xBest = expand(xBest);
  wrapped->valueBest = valueBest;

  Vector g(n);
  g.fillZero();
  Matrix H(n, n);
  H.zero();
  // Derivatives that are missing or shorter than nf leave the remaining entries at zero.
  for (int a = 0; a < nf && a < gradient.size(); a++) {
    g[free_[a]] = gradient[a];
    for (int c = 0; c < nf && a < hessian.lineCount() && c < hessian.columnCount(); c++)
      H[free_[a]][free_[c]] = hessian[a][c];
  }

  // Lower bounds, upper bounds, linear rows, non-linear constraints, as in the wrapped problem.
  Vector multipliers(2 * n + m + nonLinearCount());
  multipliers.fillZero();
  // A lambda of another length cannot be split into slots; the free variables and the rows then
  // keep multiplier 0.
  const bool known = lambda.size() == 2 * nf + m + nonLinearCount();
  for (int i = 0; i < n; i++) {
    if (!isFixed_[i]) continue;
    multipliers[i] = kActiveWithoutMultiplier;
    multipliers[n + i] = kActiveWithoutMultiplier;
  }
  if (known) {
    for (int a = 0; a < nf; a++) {
      // With n = 3 and variable 1 fixed, free_ is (0, 2): for a = 1, lambda[1] goes to slot 2 and
      // lambda[3] to slot 5.
      multipliers[free_[a]] = lambda[a];
      multipliers[n + free_[a]] = lambda[nf + a];
    }
    for (int k = 0; k < m + nonLinearCount(); k++) multipliers[2 * n + k] = lambda[2 * nf + k];
  }
  wrapped->lambda = multipliers;
  // Called after xBest, valueBest and lambda are in place, so the wrapped objective finishes with
  // the solution in its own coordinates.
  wrapped->finalize(g, H);
}

}  // namespace TALMIR
