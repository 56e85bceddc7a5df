#include "objective/ObjectiveFunction.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "numeric/utilities.h"
#include "objective/problemBox.h"

namespace TALMIR {

// Relative size of the improvement below which updateCounter does not count a new value as
// better: (|f0| + 1) times this, f0 being the first successful value.
constexpr double kImprovementFactor = 1e-8;

namespace {

// The last line of the record that holds a successful evaluation at exactly x, or -1.
int lastSuccessfulLineAt(const Matrix& data, const Vector& x) {
  const int n = x.size();
  if (data.columnCount() != n + 2) return -1;
  for (int i = data.lineCount() - 1; i >= 0; i--) {
    const double* line = data[i];
    if (line[n + 1] == 0 && std::memcmp(line, x.data(), n * sizeof(double)) == 0) return i;
  }
  return -1;
}

// x itself when bl <= x <= bu, else a new vector: the nearest point of the box. Bound vectors
// shorter than x (bounds never set) count as absent bounds.
Vector nearestPointInBounds(const Vector& x, const Vector& bl, const Vector& bu) {
  Vector y = x;
  bool copied = false;
  const int n = x.size();
  for (int i = 0; i < n; i++) {
    const double lower = i < bl.size() ? bl[i] : -INF;
    const double upper = i < bu.size() ? bu[i] : INF;
    if (x[i] >= lower && x[i] <= upper) continue;
    if (!(x[i] < lower || x[i] > upper)) continue;  // NaN: left as it is
    if (!copied) {
      y = x.clone();
      copied = true;
    }
    y[i] = x[i] < lower ? lower : upper;
  }
  return y;
}

}  // namespace

ObjectiveFunction::ObjectiveFunction() : valueBest(INF), bestCountedValue(INF) { name[0] = '\0'; }

ObjectiveFunction::~ObjectiveFunction() = default;

double ObjectiveFunction::evalNLConstraint(int, const Vector&, int* errorFlag) {
  if (errorFlag != nullptr) *errorFlag = 0;
  return 0;
}

void ObjectiveFunction::evalNLConstraints(const Vector& x, int count, double* values,
                                          int* errorFlags) {
  for (int j = 0; j < count; j++) {
    errorFlags[j] = 0;
    values[j] = evalNLConstraint(j, x, &errorFlags[j]);
  }
}

Vector ObjectiveFunction::pointForConstraints(const Vector& x) const {
  if (isConstrained == 0) return x;
  Vector y = nearestPointInBounds(x, bl, bu);
  if (!honourLinear || !hardBounds || A.lineCount() == 0) return y;
  const Polytope region = problemRegion(this);
  if (region.contains(y)) return y;
  y = y.clone();
  region.projectInto(y);
  return y;
}

double ObjectiveFunction::measuredAt(int j, const Vector& y, int* errorFlag) {
  *errorFlag = 0;
  const double c = evalNLConstraint(j, y, errorFlag);
  if (*errorFlag == 0 && !std::isfinite(c)) *errorFlag = 1;
  return c;
}

double ObjectiveFunction::measureNLConstraint(int j, const Vector& x, int* errorFlag) {
  return measuredAt(j, pointForConstraints(x), errorFlag);
}

const ConstraintRecord::Entry& ObjectiveFunction::nlConstraintsAt(const Vector& x) {
  if (const ConstraintRecord::Entry* known = constraintRecord_.find(x)) return *known;
  ConstraintRecord::Entry entry;
  const int count = maxOf(nonLinearCount(), 0);
  entry.values.resize(static_cast<std::size_t>(count));
  entry.flags.resize(entry.values.size());
  if (count > 0) {
    nlConstraintCalls += count;
    evalNLConstraints(pointForConstraints(x), count, entry.values.data(), entry.flags.data());
    for (int j = 0; j < count; j++)
      if (entry.flags[j] == 0 && !std::isfinite(entry.values[j])) entry.flags[j] = 1;
  }
  if (constraintRecord_.insert(x, entry)) return *constraintRecord_.find(x);
  lastMeasured_ = std::move(entry);
  return lastMeasured_;
}

double ObjectiveFunction::nlConstraintAt(int j, const Vector& x, int* errorFlag) {
  const ConstraintRecord::Entry& entry = nlConstraintsAt(x);
  *errorFlag = entry.flags[j];
  return entry.values[j];
}

void ObjectiveFunction::measureConstraintsWithValue(const Vector& x, int* errorFlag) {
  if (nonLinearCount() <= 0 || *errorFlag != 0) return;
  const ConstraintRecord::Entry& entry = nlConstraintsAt(x);
  for (int j = 0; j < nonLinearCount(); j++) {
    if (entry.flags[j] != 0) {
      *errorFlag = entry.flags[j];
      return;
    }
  }
}

double ObjectiveFunction::evaluateForModel(const Vector& x, int* errorFlag) {
  *errorFlag = 0;
  const double f = eval(x, errorFlag);
  if (*errorFlag == 0 && !(absValue(f) <= kLargestUsableValue)) *errorFlag = 1;
  return f;
}

void ObjectiveFunction::saveValue(const Vector& x, double f, int errorFlag) {
  if ((flags & 1) == 0 && data.lineCount() > 0) return;
  int n = x.size();
  data.setColumnCount(n + 2);
  data.appendLine(x);
  // The rounds of lines added to data by others (a record handed in) are 0.
  lineRounds.resize(static_cast<std::size_t>(data.lineCount() - 1), 0);
  lineRounds.push_back(currentRound);
  double* line = data[data.lineCount() - 1];
  line[n] = f;
  line[n + 1] = static_cast<double>(errorFlag);
}

void ObjectiveFunction::indexNewRecordLines() {
  const int lines = data.lineCount();
  // A record that shrank (emptied at the end of a run) keeps its values in the index.
  if (lines < indexedLines_) indexedLines_ = lines;
  const int n = data.columnCount() - 2;
  for (; indexedLines_ < lines; indexedLines_++) {
    const double* line = data[indexedLines_];
    if (n >= 0 && line[n + 1] == 0) recordIndex_.insert(line, n, line[n]);
  }
}

void ObjectiveFunction::startRun() {
  if (valuesHoldAcrossRuns) return;
  recordIndex_.clear();
  // The lines already in data hold values of the function as it was.
  indexedLines_ = data.lineCount();
}

bool ObjectiveFunction::answerFromRecord(const Vector& x, double* f) {
  indexNewRecordLines();
  if (!recordIndex_.find(x, f)) return false;
  recordAnswers++;
  return true;
}

double ObjectiveFunction::evaluate(const Vector& x, int* errorFlag) {
  double f = 0;
  if (answerFromRecord(x, &f)) {
    *errorFlag = 0;
    // A value handed in with the record (a resumed trace) may come without its constraints.
    measureConstraintsWithValue(x, errorFlag);
    return f;
  }
  currentRound = ++rounds;
  f = evaluateForModel(x, errorFlag);
  // The constraints are measured where f is, at the same moment: one call per point.
  measureConstraintsWithValue(x, errorFlag);
  saveValue(x, f, *errorFlag);
  if (*errorFlag == 0) recordIndex_.insert(x.data(), x.size(), f);
  return f;
}

void ObjectiveFunction::finalize(Vector, Matrix) {}

void ObjectiveFunction::setStatus(int phase) { status = static_cast<char>(phase); }

int ObjectiveFunction::getNFE() { return nfe; }

void ObjectiveFunction::evalBatch(const Vector* points, int k, double* values, int* errorFlags) {
  for (int i = 0; i < k; i++) values[i] = eval(points[i], &errorFlags[i]);
}

int ObjectiveFunction::evaluationsLeft() { return std::numeric_limits<int>::max(); }

void ObjectiveFunction::evaluateBatch(const Vector* points, int k, double* values,
                                      int* errorFlags) {
  // Evaluating the points one by one through evaluate answers each point recorded before
  // from the record, and a point that repeats an earlier point of the batch too, once that
  // one succeeded. So the batch is cut before the first point that repeats an earlier point
  // of its part: each part is answered from the record where it can be, the rest of it is
  // one evalBatch, recorded in order, and the next part then sees those evaluations.
  std::vector<Vector> pending;
  std::vector<int> positions;
  std::vector<double> pendingValues;
  std::vector<int> pendingFlags;
  int next = 0;
  while (next < k) {
    pending.clear();
    positions.clear();
    EvaluationIndex inThisPart;
    double ignored = 0;
    // At least one point, so that an objective with no evaluation left says so in eval.
    const int affordable = maxOf(evaluationsLeft(), 1);
    for (; next < k; next++) {
      const Vector& x = points[next];
      if (inThisPart.find(x, &ignored) || static_cast<int>(pending.size()) >= affordable) break;
      if (answerFromRecord(x, &values[next])) {
        errorFlags[next] = 0;
        measureConstraintsWithValue(x, &errorFlags[next]);
        continue;
      }
      inThisPart.insert(x.data(), x.size(), 0);
      pending.push_back(x);
      positions.push_back(next);
    }
    const int m = static_cast<int>(pending.size());
    if (m == 0) continue;
    pendingValues.assign(m, 0.0);
    pendingFlags.assign(m, 0);
    currentRound = ++rounds;
    evalBatch(pending.data(), m, pendingValues.data(), pendingFlags.data());
    for (int j = 0; j < m; j++) {
      // As for one point (evaluateForModel): a value that cannot enter the model is a failure.
      if (pendingFlags[j] == 0 && !(absValue(pendingValues[j]) <= kLargestUsableValue))
        pendingFlags[j] = 1;
      measureConstraintsWithValue(pending[j], &pendingFlags[j]);
      values[positions[j]] = pendingValues[j];
      errorFlags[positions[j]] = pendingFlags[j];
      saveValue(pending[j], pendingValues[j], pendingFlags[j]);
      if (pendingFlags[j] == 0)
        recordIndex_.insert(pending[j].data(), pending[j].size(), pendingValues[j]);
    }
  }
}

int ObjectiveFunction::dim() const {
  if (xStart.size() > 0) return xStart.size();
  // An objective with neither a start point nor a record has no variables.
  return maxOf(data.columnCount() - 2, 0);
}

void ObjectiveFunction::updateCounter(double f, const Vector& x, int errorFlag) {
  nfe++;
  if (x == Vector::none) return;
  if (bestCountedValue == INF && errorFlag == 0) {
    improvementTol = (absValue(f) + 1) * kImprovementFactor;
    bestCountedValue = f;
    return;
  }
  // The cheap test first: an insignificant improvement never pays for a feasibility test.
  if (bestCountedValue - f < improvementTol) return;
  if (!isFeasible(x)) return;
  if (errorFlag == 0) bestCountedValue = f;
}

bool ObjectiveFunction::isFeasible(const Vector& x, double* maxViolation) {
  return feasibility(x, maxViolation, true);
}

bool ObjectiveFunction::isFeasibleApartFromEqualities(const Vector& x) {
  return feasibility(x, nullptr, false);
}

bool ObjectiveFunction::feasibility(const Vector& x, double* maxViolation, bool withEqualities) {
  if (maxViolation != nullptr) *maxViolation = 0;
  if (x == Vector::none || isConstrained == 0) return true;
  updateTolLC(x);

  bool feasible = true;
  // Returns whether the search may go on: violation v > tolerance fails the point; without
  // maxViolation the first failure settles the answer, with it the largest v is kept.
  auto record = [&](double v, double tolerance) {
    if (!(v > tolerance)) return true;
    feasible = false;
    if (maxViolation == nullptr) return false;
    *maxViolation = maxOf(*maxViolation, v);
    return true;
  };

  int n = x.size();
  // A bound vector shorter than x (bounds never set) counts as absent bounds.
  int nLower = minOf(n, bl.size());
  int nUpper = minOf(n, bu.size());
  for (int i = 0; i < nLower; i++)
    if (!record(bl[i] - x[i], tolLC)) return false;
  for (int i = 0; i < nUpper; i++)
    if (!record(x[i] - bu[i], tolLC)) return false;
  for (int i = 0; i < A.lineCount(); i++)
    if (!record(-rowSlack(i, x), tolLC)) return false;
  for (int j = 0; j < nNLConstraints; j++) {
    int flag = 0;
    const double c = nlConstraintAt(j, x, &flag);
    // A constraint that could not be evaluated is violated by an unknown amount: it counts
    // as violated by INF.
    const double v = flag == 0 ? -c : INF;
    if (!record(v, tolNLC)) return false;
  }
  for (int j = nNLConstraints; withEqualities && j < nonLinearCount(); j++) {
    int flag = 0;
    const double h = nlConstraintAt(j, x, &flag);
    if (!record(flag == 0 ? absValue(h) : INF, tolNLC)) return false;
  }
  return feasible;
}

void ObjectiveFunction::initTolLC() {
  int n = dim();
  isConstrained = 0;
  for (int i = 0; i < minOf(n, bl.size()); i++)
    if (bl[i] > -INF) {
      isConstrained = 1;
      maxAbsLC = maxOf(maxAbsLC, absValue(bl[i]));
    }
  for (int i = 0; i < minOf(n, bu.size()); i++)
    if (bu[i] < INF) {
      isConstrained = 1;
      maxAbsLC = maxOf(maxAbsLC, absValue(bu[i]));
    }
  if (b.size() > 0) {
    isConstrained = 1;
    for (int i = 0; i < b.size(); i++)
      maxAbsLC = maxOf(maxAbsLC, absValue(b[i]) / (i < A.lineCount() ? rowNorm(i) : 1));
  }
  maxAbsLCOfData = maxAbsLC;
  // tolLC = (m + 2n) (1 + maxAbsLC) tolRelLC: the tolerance grows with the number of
  // constraints and with the magnitudes involved in them.
  tolLC = (A.lineCount() + 2 * n) * ((1 + maxAbsLC) * tolRelLC);
  if (nonLinearCount() != 0) isConstrained = 1;
}

double ObjectiveFunction::rowNorm(int i) const {
  // Rows of no column (every variable fixed, FixedVariablesOF) have no storage.
  if (A.columnCount() == 0) return 1;
  double sum = 0;
  const double* a = A[i];
  for (int j = 0; j < A.columnCount(); j++) sum += a[j] * a[j];
  const double norm = std::sqrt(sum);
  if (norm > 0 && std::isfinite(norm)) return norm;
  // sum of squares under- or overflowed: the norm of the row divided by its largest entry.
  double largest = 0;
  for (int j = 0; j < A.columnCount(); j++) largest = maxOf(largest, absValue(a[j]));
  if (!(largest > 0) || !std::isfinite(largest)) return 1;
  sum = 0;
  for (int j = 0; j < A.columnCount(); j++) sum += (a[j] / largest) * (a[j] / largest);
  return largest * std::sqrt(sum);
}

double ObjectiveFunction::rowSlack(int i, const Vector& x) const {
  return (A.lineDot(i, x) - b[i]) / rowNorm(i);
}

void ObjectiveFunction::updateTolLC(const Vector& x) {
  if (isConstrained == 0) return;
  int m = A.lineCount();
  // The residuals at x itself, not the largest ever seen: a start far away (1e6 from the
  // rows) had raised tolLC to 10 for the whole run, and the steps took a row for inactive
  // that they were breaking (the answer 2e-5 along it from (1.5, 0.5)).
  maxAbsLC = maxAbsLCOfData;
  for (int i = 0; i < m; i++) maxAbsLC = maxOf(maxAbsLC, absValue(rowSlack(i, x)));
  tolLC = (m + 2 * dim()) * ((maxAbsLC + 1) * tolRelLC);
}

void ObjectiveFunction::initTolNLC(const Vector& c, double delta) {
  for (int j = 0; j < nNLConstraints; j++) maxNLC = maxOf(maxNLC, c[j]);
  if (delta < INF) maxNLC = maxOf(maxNLC, delta * delta);
  tolNLC = (1 + maxNLC) * tolRelNLC * nNLConstraints;
}

void ObjectiveFunction::setDefaultBounds() {
  int n = dim();
  bl = Vector(n);
  bu = Vector(n);
  bl.fill(-INF);
  bu.fill(INF);
}

void ObjectiveFunction::swapRecordLines(int i, int j) {
  data.swapLines(i, j);
  lineRounds.resize(static_cast<std::size_t>(data.lineCount()), 0);
  std::swap(lineRounds[i], lineRounds[j]);
}

bool ObjectiveFunction::takeStartFromRecord() {
  if (data.lineCount() == 0) return false;
  // The last successful evaluation of exactly xStart (bit for bit) becomes the start of the
  // run. A line of xStart that failed holds no value to start from (a record handed in from
  // an earlier run may have one): the start point is then evaluated again.
  const int k = lastSuccessfulLineAt(data, xStart);
  if (k < 0) return false;
  swapRecordLines(k, 0);
  return true;
}

void ObjectiveFunction::evaluateStartPoint(const Vector& y) {
  double f = 0;
  if (answerFromRecord(y, &f)) {
    // A restored start point evaluated before: its line moves to line 0, or, when data did
    // not keep it (recording off), it is recorded there.
    const int line = lastSuccessfulLineAt(data, y);
    if (line >= 0) {
      swapRecordLines(line, 0);
      return;
    }
    saveValue(y, f, 0);
    swapRecordLines(data.lineCount() - 1, 0);
    return;
  }
  int errorFlag = 0;
  currentRound = ++rounds;
  f = evaluateForModel(y, &errorFlag);
  if (errorFlag != 0) {
    failurePrintf(1,
                  "Unable to start.\nEvaluation of the Obj. Funct. at the feasible starting "
                  "point has failed.\n");
    messagePrintf(1, "Feasible starting point is:\n");
    y.print();
    fatalExit(ExitCode::unrecoverable);
  }
  saveValue(y, f, 0);
  recordIndex_.insert(y.data(), y.size(), f);
  swapRecordLines(data.lineCount() - 1, 0);
}

}  // namespace TALMIR
