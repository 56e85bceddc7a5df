// The abstract problem the optimizer minimises: f(x), the start point, the box, linear and
// non-linear constraints, the record of every evaluation, the best point found, the
// multipliers and the evaluation counters.
//
// Constraint convention: x is feasible when bl <= x <= bu, A x >= b (m lines),
// c_j(x) >= 0 for j < nNLConstraints and h_j(x) = c_{nNLConstraints + j}(x) = 0 for
// j < nNLEqualities, each up to the self-adjusting tolerances tolLC (bounds and linear) and
// tolNLC (non-linear, |h_j| <= tolNLC for the equalities). Bounds of -INF / INF are absent.
//
// A C++ user derives from ObjectiveFunction, sets xStart (and optionally the bounds and
// constraints, followed by initTolLC), implements eval, calls runOptimizer and reads xBest,
// valueBest and data.
#ifndef TALMIR_OBJECTIVE_OBJECTIVEFUNCTION_H
#define TALMIR_OBJECTIVE_OBJECTIVEFUNCTION_H

#include <vector>

#include "numeric/Matrix.h"
#include "numeric/Vector.h"
#include "objective/ConstraintRecord.h"
#include "objective/EvaluationIndex.h"
#include "objective/NLConstraintModels.h"

namespace TALMIR {

// Values of larger magnitude cannot enter the quadratic model: its coefficients are sums of
// values times Lagrange coefficients (which grow like 1/rho^2), squared again by the step
// solvers, and would overflow. A user function that returns 1e300 or realmax where it cannot
// compute is treated as failing there.
constexpr double kLargestUsableValue = 1e100;

// The interpolation set a run starts from: the whole quadratic design of (n+1)(n+2)/2 points
// before the first step, or the first n+1 (x0 and one site along each axis) or 2n+1 (a site
// on each side of x0 along each axis) points, after which steps are taken on the model of
// least Frobenius norm of its Hessian and every new point joins the set until it holds the
// whole design.
enum class InitialPoints { full, simplex, twoSided };

// What a problem is constrained by, for the choice of the set its runs start from.
struct ConstraintKinds {
  bool bounds = false;            // some finite bound
  bool linearRows = false;        // some row of A x >= b
  bool nonLinear = false;         // some non-linear inequality
  bool equalities = false;        // some non-linear equality
  bool exactConstraints = false;  // the penalty step on the true constraint values
  // The first phase stops growing at 2n+1 points (from n = 21 on, growingSetCapacity):
  // there it starts from 2n+1 points too (from n+1 the capped set crawled on the chained
  // Rosenbrock function at n = 20 to 40: the budget of 500 n spent near the minimiser).
  bool cappedGrowth = false;
};

// The set a run starts from when the caller does not choose, the best measured on the
// Hock-Schittkowski tables for each kind of problem (make bench-constrained, the table by
// kind of problem):
// - equalities, and the penalty step of the exact path: the full design (2n+1 and n+1
//   points solved 22 and 19 of the 23 problems with equalities, the full design all 23; the
//   exact path has not been measured with fewer points);
// - non-linear inequalities: n+1 points (18 of 19 solved, as with the full design, 765
//   evaluations to 1e-6 instead of 727, 1,498 until the runs stop instead of 3,512);
// - linear rows: the full design (5 of 5 solved in 79 evaluations to 1e-6 and 100 until the
//   runs stop, with the end of defaultFullDesignEndsWhenDone; 179 with the end it had
//   before; 2n+1 points 124 and 198, n+1 points lost HS44);
// - bounds alone: 2n+1 points (114 to 1e-6 and 139 until the runs stop, instead of 130 and
//   159);
// - nothing: n+1 points (the Moré-Wild problems);
// and 2n+1 points wherever the growth stops there (cappedGrowth).
constexpr InitialPoints defaultInitialPoints(const ConstraintKinds& kinds) {
  if (kinds.equalities || (kinds.exactConstraints && kinds.nonLinear)) return InitialPoints::full;
  if (kinds.nonLinear) return kinds.cappedGrowth ? InitialPoints::twoSided : InitialPoints::simplex;
  if (kinds.linearRows) return InitialPoints::full;
  if (kinds.bounds || kinds.cappedGrowth) return InitialPoints::twoSided;
  return InitialPoints::simplex;
}

// Whether the full design, where it is the default for the kind of problem, ends its runs as
// the first phase does (RunSettings::fullDesignEndsWhenDone, driver/runSettings.h): with
// equalities, linear rows, bounds or nothing; not on the exact path (non-linear inequalities with
// exactConstraints). Measured on the Hock-Schittkowski tables (make bench-constrained; solved /
// evaluations to 1e-6 / until the runs stop):
// - linear rows: 5 / 79 / 179 -> 5 / 79 / 100;
// - equalities: 23 / 1,215 / 4,385 -> 23 / 1,222 / 3,539, with the error bound watching the
//   constraint models too (InterPolynomial::constraintErrorWeight). On f's error alone,
//   23 / 1,215 / 3,275, the multipliers from the models went wrong (on the circle problem a
//   far point was never moved, M staying 0 on the quadratic f, and the model of the equality
//   came out 7% off in its gradient: -1.706 instead of -1.828). With the standstill stop
//   alone, 23 / 1,215 / 3,779, the circle in a strip ended with an equality multiplier of
//   0.0003 instead of -1.5;
// - the exact path (non-linear inequalities): 8 of 19 solved instead of 12 (HS23, HS29,
//   HS43 and HS66 lost; 9 without the standstill stop).
constexpr bool defaultFullDesignEndsWhenDone(const ConstraintKinds& kinds) {
  return kinds.equalities || !kinds.nonLinear;
}

class ObjectiveFunction {
 public:
  ObjectiveFunction();
  ObjectiveFunction(const ObjectiveFunction&) = delete;
  ObjectiveFunction& operator=(const ObjectiveFunction&) = delete;

  // c_j(x) for j counted from 0: the inequalities j < nNLConstraints, then the equalities
  // (j - nNLConstraints < nNLEqualities); the base has no non-linear constraints and returns 0.
  virtual double evalNLConstraint(int j, const Vector& x, int* errorFlag);
  // c_j(x) and its error flag for every j < count (count = nonLinearCount()), into values and
  // flags: an objective whose user gives every constraint in one call makes that one call
  // here; the base asks evalNLConstraint for each j.
  virtual void evalNLConstraints(const Vector& x, int count, double* values, int* errorFlags);
  virtual ~ObjectiveFunction();
  // f(x); *errorFlag receives 0 on success and a non-zero flag when the evaluation failed.
  // Every implementation calls updateCounter(f, x, flag) once per evaluation.
  virtual double eval(const Vector& x, int* errorFlag) = 0;
  // c_j(x) for the solvers: a successful value that is not finite is no measurement of the
  // constraint and is turned into a failed evaluation (flag 1), since every comparison with
  // NaN fails and would take the constraint for satisfied.
  // A point outside the bounds (or the linear constraints the optimizer honours) is measured
  // at the nearest point of the region (pointForConstraints): the constraint function is never
  // called outside it.
  double measureNLConstraint(int j, const Vector& x, int* errorFlag);
  // x, or the nearest point of the box and, when they are honoured, the linear constraints.
  Vector pointForConstraints(const Vector& x) const;
  // c_j(x) measured once per point: the first question about x measures every constraint
  // through one evalNLConstraints (nlConstraintCalls counts one per constraint) and keeps
  // the values and flags
  // (a successful value that is not finite becomes a failure, flag 1); every later question
  // about exactly x (bit for bit) is answered from the constraint record.
  double nlConstraintAt(int j, const Vector& x, int* errorFlag);
  // The record entry of x, measuring every constraint there first when x is new.
  const ConstraintRecord::Entry& nlConstraintsAt(const Vector& x);
  // The record entry of x, or null when x was never measured (or the record was full): no
  // call of the constraints.
  const ConstraintRecord::Entry* recordedConstraintsAt(const Vector& x) const {
    return constraintRecord_.find(x);
  }
  // Evaluates f(x) for the optimizer: a successful value that is not finite, or whose
  // magnitude exceeds kLargestUsableValue, is turned into a failed evaluation (flag 1).
  double evaluateForModel(const Vector& x, int* errorFlag);
  // Appends (x, f, errorFlag) as one line of data.
  virtual void saveValue(const Vector& x, double f, int errorFlag);
  // Called once at the end of a run with the model's gradient and Hessian at the solution.
  virtual void finalize(Vector gradient, Matrix hessian);
  // Run phase: 0 at the start of a run, 1 once the start point is settled, 2 at the end.
  virtual void setStatus(int phase);
  virtual int getNFE();
  // f at each of the k points: values[i] and errorFlags[i] receive what eval(points[i])
  // would give. The points of one call are independent of each other's values, so an
  // objective that can compute several at once (a vectorized function, a pool of workers)
  // overrides this; the base evaluates them one after the other through eval. Every
  // implementation calls updateCounter once per point, in the order of the points.
  virtual void evalBatch(const Vector* points, int k, double* values, int* errorFlags);
  // How many more evaluations the objective allows (an evaluation budget of its own; the
  // base has none). evaluateBatch hands evalBatch no more points than that, so that an
  // objective whose eval stops the run at the end of its budget stops it where evaluating
  // one point after the other would, with every evaluation made recorded.
  virtual int evaluationsLeft();

  // f(x) as the optimizer asks for it, at every evaluation site: when the record holds a
  // successful evaluation at exactly x (bit for bit), its value is returned with *errorFlag
  // = 0, without a call and without a new line in data (recordAnswers counts these).
  // Otherwise eval(x) is called and recorded with saveValue; a failed evaluation is never
  // answered from the record, so a failed point is tried again when it is asked for again.
  double evaluate(const Vector& x, int* errorFlag);
  // evaluate for each of k points that do not depend on each other's values, with the points
  // that the record cannot answer handed to evalBatch together: the values, the flags and
  // the record are those that evaluate gives point after point.
  void evaluateBatch(const Vector* points, int k, double* values, int* errorFlags);
  // The value of a successful evaluation recorded at exactly x into *f (counted in
  // recordAnswers); false when the record has none.
  virtual bool answerFromRecord(const Vector& x, double* f);

  // Start of a run: an objective whose function changes between runs (valuesHoldAcrossRuns
  // false) forgets the evaluations of the runs before, those still in data included.
  void startRun();

  // Number of variables: size of xStart, or the columns of data minus 2.
  int dim() const;
  // Whether x satisfies every constraint within the tolerances; with maxViolation, the
  // largest violation over all constraints is written there. A non-linear constraint whose
  // evaluation fails (non-zero flag, or a value that is not finite) is violated by INF.
  // The non-linear constraints come from the constraint record (nlConstraintsAt).
  bool isFeasible(const Vector& x, double* maxViolation = nullptr);
  // isFeasible without the equalities: the bounds, the linear and the non-linear
  // inequalities. Equalities have no interior, so no start point and no step satisfies them
  // before the steps reach them; the points of a run with equalities are held to this and
  // ranked by a merit that weighs |h_j| (the main loop).
  bool isFeasibleApartFromEqualities(const Vector& x);
  void initTolLC();
  // The slack A_i x - b_i of row i per unit of its gradient, (A_i x - b_i) / |A_i| (the slack
  // itself for a zero row): every comparison of a row with tolLC is made on it, so that a row
  // written times 1e-8 or 1e12 is the same constraint, with the same tolerance.
  double rowSlack(int i, const Vector& x) const;
  // |A_i|, 1 for a zero or non-finite row: the factor between a row's slack and rowSlack.
  double rowNorm(int i) const;
  void updateTolLC(const Vector& x);
  void initTolNLC(const Vector& c, double delta);
  void updateCounter(double f, const Vector& x, int errorFlag);
  void setDefaultBounds();
  // Start of a run, first half: when data holds a successful evaluation of exactly xStart
  // (bit for bit), the last one moves to line 0 and the answer is true: the run starts there
  // without a new evaluation. The run settles any other start point itself (see settleStartPoint).
  bool takeStartFromRecord();
  // Evaluates the settled start point y of a run (unless the record holds it), records it
  // and moves it to line 0 of data; a failed evaluation ends the run through the fatal exit,
  // unrecorded.
  void evaluateStartPoint(const Vector& y);

  char name[9];      // problem name, at most 8 characters
  char status = 0;   // run phase last reported through setStatus
  int flags = 1;     // bit 0: record every evaluation in data
  Vector xStart;     // start point
  Vector xBest;      // solution, written at the end of a run
  double valueBest;  // value at the solution
  // One line per evaluation: the n coordinates, f, the error flag (0 = success).
  Matrix data;
  int nNLConstraints = 0;
  // Non-linear equalities h_j(x) = 0, after the inequalities in the numbering of
  // evalNLConstraint, of the record, of the models and of lambda.
  int nNLEqualities = 0;
  // Every non-linear constraint, inequalities and equalities.
  int nonLinearCount() const { return nNLConstraints + nNLEqualities; }
  int isConstrained = 0;  // 1 when any bound, linear or non-linear constraint exists
  Vector bl, bu;          // bounds; -INF and INF stand for an absent bound
  Matrix A;               // linear constraints A x >= b, m lines by n columns
  Vector b;
  double tolRelNLC = 1e-6;
  double tolNLC = 1e-6;
  double tolRelLC = 1e-6;
  double tolLC = 1e-8;
  // Multipliers: lower bounds (n), upper bounds (n), linear (m), non-linear inequalities,
  // non-linear equalities (of either sign: grad f = sum_k lambda_k grad c_k at a solution).
  Vector lambda;
  double bestCountedValue;    // reference value of updateCounter for a significant improvement
  double improvementTol = 0;  // improvement threshold, set from the first successful value
  double maxAbsLC = 0;        // largest absolute bound, right-hand side or linear residual at
                              // the point of the last updateTolLC
  double maxAbsLCOfData = 0;  // largest absolute bound or right-hand side (initTolLC)
  double maxNLC = 0;          // largest non-linear constraint value seen
  int nfe = 0;                // number of objective evaluations
  int recordAnswers = 0;      // calls of evaluate answered from the record, without eval
  // False for an objective whose values change from one run to the next (the auxiliary
  // forms, whose weights and multipliers the solvers update between their inner runs): its
  // record answers only within one run.
  bool valuesHoldAcrossRuns = true;
  // The models of the non-linear constraints of the run in progress (borrowed; null outside
  // a run, and before the first model is built).
  const NLConstraintModels* constraintModels = nullptr;
  // Times the penalty step gave up (found no step that satisfies the non-linear constraints);
  // the main loop stops the run when it grows during a step.
  int penaltyStepGiveUps = 0;
  // Constraint values measured through the constraint record (one per constraint and
  // measured point).
  long long nlConstraintCalls = 0;
  // Whether the optimizer keeps every evaluation inside bl <= x <= bu (its sites, model-
  // improvement points and steps). True for every problem of the user; an auxiliary objective
  // whose box only bounds its search (the penalty step's) may clear it.
  bool hardBounds = true;
  // Whether the optimizer also keeps every evaluation inside A x >= b (sites, model-
  // improvement points, steps; problemRegion). Cleared, the linear constraints hold at the
  // points it accepts and returns only.
  bool honourLinear = true;
  // The most points the main loop hands out for evaluation in one round (one evaluateBatch,
  // one evalBatch): 1 asks for one point after the other, as the method is written; q > 1
  // adds up to q - 1 points to the rounds of the trust-region steps and of the geometry.
  int batchSize = 1;
  // Rounds of calls made through this objective: each eval of evaluate (and of
  // evaluateStartPoint), each evalBatch of evaluateBatch, counted from 1.
  int rounds = 0;
  // The round that the evaluations being recorded belong to (a wrapper hands its own on to
  // the objective it wraps, whose record then says the same), and the round of each line of
  // data (0 for a line handed in with the record): lineRounds[i] belongs to data's line i.
  int currentRound = 0;
  std::vector<int> lineRounds;
  // The round of line i of data, 0 when it has none (a line handed in).
  int roundOfLine(int i) const {
    return i >= 0 && i < static_cast<int>(lineRounds.size()) ? lineRounds[i] : 0;
  }

 private:
  // c_j(y) through evalNLConstraint, a value that is not finite turned into flag 1.
  double measuredAt(int j, const Vector& y, int* errorFlag);
  // Exchanges lines i and j of data and their rounds.
  void swapRecordLines(int i, int j);
  // Brings recordIndex_ up to date with the lines appended to data since the last call.
  void indexNewRecordLines();

  // Every successful evaluation known to this objective: the lines of data (indexed as they
  // appear, so that a record filled before the run counts too) and every evaluation made
  // through evaluate, also when data keeps only its first line (bit 0 of flags clear). Lines
  // of data only ever get appended, swapped or dropped during a run, so the values held here
  // stay those of the record.
  EvaluationIndex recordIndex_;
  int indexedLines_ = 0;  // lines of data already indexed
  // The constraint values of every point measured (see nlConstraintsAt); lastMeasured_ holds
  // the latest measurement when the record is full.
  ConstraintRecord constraintRecord_;
  ConstraintRecord::Entry lastMeasured_;
  // After a successful f(x): the evaluation fails (flag 1, or the constraint's own flag) when
  // a non-linear constraint cannot be measured at x. Such a point counts as violated and
  // never enters the models.
  void measureConstraintsWithValue(const Vector& x, int* errorFlag);
  bool feasibility(const Vector& x, double* maxViolation, bool withEqualities);
};

}  // namespace TALMIR

#endif
