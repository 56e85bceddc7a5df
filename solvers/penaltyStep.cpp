#include "solvers/penaltyStep.h"

#include <cassert>

#include "diagnostics/diagnostics.h"
#include "numeric/utilities.h"
#include "objective/PenaltyFunction.h"

namespace TALMIR {

namespace {

// Iteration budget of each inner run.
constexpr int kInnerIterations = 1000;
// Passes with a pass value t above this run the inner optimizer (t = 0, -1, ..., -8: nine
// runs); later passes, while no feasible point is known, try random points instead.
constexpr int kLastInnerRunPass = -8;
// The pass value at which the random restarts give up (the 401st pass).
constexpr int kGiveUpPass = -400;
// Factor of the weight of a constraint whose violation exceeds a quarter of the previous
// pass's worst violation.
constexpr double kWeightGrowth = 10;
constexpr double kWeightTrigger = 0.25;
// Growth of the inner starting radius after an inner run that could not build its model.
constexpr double kRhoStartGrowth = 10;

// Raises the verbosity threshold so that an inner run prints nothing, and sets it back to 0
// when the run ends, also when it ends through a fatal exit (which would otherwise leave
// every later message of the process silenced).
class QuietInnerRun {
 public:
  QuietInnerRun() { setVerbosityLevel(2); }
  ~QuietInnerRun() { setVerbosityLevel(0); }
  QuietInnerRun(const QuietInnerRun&) = delete;
  QuietInnerRun& operator=(const QuietInnerRun&) = delete;
};

int quietRun(InnerOptimizer runInner, double rhoStart, double rhoEnd, PenaltyFunction* penalty) {
  QuietInnerRun quiet;
  return runInner(rhoStart, rhoEnd, kInnerIterations, penalty, nullptr);
}

// Evaluates the penalty at y directly (nothing recorded), which leaves c_j(y) in
// penalty->constraintValues. Returns false when a constraint could not be evaluated there;
// the values are then unknown and y must not be taken for feasible.
bool measureConstraintsAt(PenaltyFunction* penalty, const Vector& y) {
  int flag = 0;
  penalty->eval(y, &flag);
  return flag == 0;
}

// min(0, min_j c_j): minus the worst violation, 0 when every constraint holds.
double worstViolation(const Vector& c) {
  double l = 0;
  for (int j = 0; j < c.size(); j++) l = minOf(l, c[j]);
  return l;
}

}  // namespace

// Method of multipliers on
//   min_y G.y + y.(H y)  subject to  c_j(xBase + Z y) >= 0 (j < nNL),  delta^2 - |y|^2 >= 0,
// each inner problem min_y P(y) (the augmented Lagrangian of PenaltyFunction) solved by a
// complete run of the optimizer. After each inner optimum J, with c_j = c_j(J):
//   r_j <- 10 r_j            when min(c_j, 0) < l / 4 (l: minus the previous worst violation),
//   l   <- min(0, min_j c_j),
//   lambda_j <- max(lambda_j - r_j c_j, 0).
// The passes end at the first pass whose point satisfies every constraint within tolNLC.
// Every loop is bounded: at most 9 inner runs (plus kPenaltyModelRetries repeats of runs
// that build no model), and at most 401 passes in all.
Vector penaltyStep(ObjectiveFunction* problem, double delta, Vector lambdaNL, Matrix Z,
                   Vector xBase, Matrix H, Vector G, Vector c, double rho,
                   InnerOptimizer runInner) {
  const int nNL = problem->nNLConstraints;
  const int k = G.size();

  // lambdaNL holds the multipliers of the nNL constraints followed by the entry of the
  // trust-region constraint. That entry belongs to this step alone: it starts every step at
  // 0, whatever the caller's vector holds there (a value left over in a work vector would
  // otherwise become, halved, the starting multiplier of the trust region), and the caller
  // reads only the first nNL entries back.
  assert(lambdaNL.size() == nNL + 1 && "multipliers need the trust-region entry");
  if (lambdaNL.size() < nNL + 1) {
    const int given = lambdaNL.size();
    lambdaNL.resize(nNL + 1);
    lambdaNL.fillZero(given);
  }
  lambdaNL[nNL] = 0;

  lambdaNL.scale(0.5);
  Vector r(nNL + 1);
  r.fill(1.0);
  Vector lambdaPrev(nNL + 1);
  lambdaPrev.fill(INF);
  Vector p(k);
  double best = INF;
  double l = -INF;
  const double tolLambda = (lambdaNL.norm2() + 1) * 1e-6;

  PenaltyFunction penalty(r, problem, delta, lambdaNL, Z, xBase, H, G);
  if (!problem->exactConstraints && problem->constraintModels != nullptr)
    penalty.quadraticFactor = 0.5;
  const Vector cj = penalty.constraintValues;
  problem->initTolNLC(c, delta);

  double rhoStart = maxOf(1e-4, minOf(0.1, 0.707 * rho));
  const double rhoEnd = maxOf(1e-7 * rhoStart, 1e-8);
  int modelRetries = 0;

  int counter = 1;
  while (true) {
    const int read = counter--;
    if (!(read > 0 || best == INF)) break;
    const int t = counter;

    Vector J;
    bool measured;
    if (t < kLastInnerRunPass && best == INF) {
      // Random restart: J_i = (xi_i - 0.5) min(delta, |G_i|), xi_i uniform in [0, 1).
      J = Vector(k);
      for (int i = 0; i < k; i++) J[i] = (randomUniform() - 0.5) * minOf(delta, absValue(G[i]));
      penalty.xBest = J;
      if (t == kGiveUpPass) {
        messagePrintf(1, "O\n");
        return p;
      }
      measured = measureConstraintsAt(&penalty, J);
      if (measured) l = worstViolation(cj);
    } else {
      // A run that builds no model is repeated with a tenfold starting radius; the enlarged
      // radius stays for the later passes, so the repeats are counted over the whole step.
      while (quietRun(runInner, rhoStart, rhoEnd, &penalty) != 0) {
        if (modelRetries == kPenaltyModelRetries) {
          messagePrintf(1, "O\n");
          return p;
        }
        modelRetries++;
        rhoStart *= kRhoStartGrowth;
      }
      J = penalty.xBest;
      assert(J.size() == k && "an inner run writes its best point");
      measured = measureConstraintsAt(&penalty, J);
      // The weights and multipliers are updated from known constraint values only.
      if (measured) {
        for (int j = 0; j <= nNL; j++)
          if (minOf(cj[j], 0.0) < kWeightTrigger * l) r[j] *= kWeightGrowth;
        l = worstViolation(cj);
        for (int j = 0; j <= nNL; j++) lambdaNL[j] = maxOf(lambdaNL[j] - r[j] * cj[j], 0.0);
      }
    }

    if (measured && -l <= problem->tolNLC) {
      if (best > penalty.valueBest) {
        best = penalty.valueBest;
        p = J.clone();
      }
      if (lambdaNL.normInf() <= 0) break;
      if (lambdaPrev.distanceInf(lambdaNL) < tolLambda) break;
      messagePrintf(1, "+");
    } else {
      messagePrintf(1, "-");
    }
    lambdaPrev = lambdaNL.clone();
    penalty.xStart = J.clone();
  }

  messagePrintf(1, "#\n");
  return p;
}

}  // namespace TALMIR
