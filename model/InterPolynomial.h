// The quadratic interpolation model of the objective and its Lagrange basis.
//
// The model q interpolates the objective at N = (n+1)(n+2)/2 points (for degree 2), which is
// also the number of coefficients of q. With the Lagrange polynomials L_0 .. L_(N-1) of the
// point set, L_i(p_j) = 1 for i = j and 0 otherwise, the model is q = sum_i f_i L_i.
// Every point and the model itself live in coordinates relative to basePoint.
//
// Construction (InterPolynomial.cpp) places the initial sites around the starting point,
// evaluating the objective only where the evaluation record has no usable point, and builds
// the basis by pivoting. The upkeep (InterPolynomialUpkeep.cpp) exchanges one point at a
// time, keeps an estimate of the interpolation error bound, tests the geometry of the set
// around the best point and moves the origin of the coordinates.
//
// The models of the non-linear constraints live on the same points and the same basis: the
// model of c_j is m_j = sum_i c_j(p_i) L_i, built with q and kept by the same upkeep
// (replacement: m_j := m_j + (c_j(x) - m_j(x)) L_t, O(N) per constraint; translation). Any
// cardinal basis of any number of points gives its models the same way: the formula asks
// nothing of the size of the set.
//
// The first phase (InterPolynomialGrowth.cpp): with the design simplex or twoSided (the
// run's RunSettings::initialPoints) the set starts with n+1 or 2n+1 points, and the model and
// its basis are those of least Frobenius norm of the Hessian subject to interpolation (the
// basis from the inverse of the system of that problem). Every point added joins the set
// (addPoint), the basis growing by one bordering of the inverse (kept factored,
// GrowthSystem), until the set holds N points; the model is then the unique quadratic
// interpolant of the set and the upkeep goes on as for a full design.
//
// Copies are shallow: a copy shares the model's coefficient store, the arrays lagrange,
// points, pointValues and constraintModels and the storage of basePoint, and copies the
// scalar fields; the last surviving copy frees the arrays.
#ifndef TALMIR_MODEL_INTERPOLYNOMIAL_H
#define TALMIR_MODEL_INTERPOLYNOMIAL_H

#include <memory>
#include <vector>

#include "model/Polynomial.h"
#include "numeric/Matrix.h"
#include "numeric/Polytope.h"
#include "numeric/SharedArray.h"
#include "numeric/Vector.h"
#include "objective/NLConstraintModels.h"
#include "objective/ObjectiveFunction.h"

namespace TALMIR {

class InterPolynomial : public Polynomial, public NLConstraintModels {
 public:
  // Builds the model of degree d around row 0 of the evaluation record data (n + 2 columns:
  // point, value, error flag) with sampling distance rho, evaluating objective where data
  // holds no usable point, on the interpolation set design (the full one, or the first phase
  // of n+1 or 2n+1 points). A record without rows is a fatal exit (-1). When no basis can be
  // built, hasBasis() is false afterwards.
  InterPolynomial(unsigned d, double rho, Matrix data, ObjectiveFunction* objective,
                  InitialPoints design = InitialPoints::full, bool fullDesignEndsWhenDone = false);

  // Whether the Lagrange basis was built.
  bool hasBasis() const { return static_cast<bool>(lagrange); }

  // Orders the total candidate points held in points (values[i] belonging to points[i]) by
  // pivoting with partial early stop and builds lagrange. A pivot below 1e-10 in absolute
  // value leaves lagrange none after "Cannot construct Lagrange basis".
  void ComputeNewtonBasis(double* values, int total);

  // Builds the initial interpolation set around row 0 of data, taking database points
  // within rhoTolerance of a site, then calls ComputeNewtonBasis. The first pass gives up
  // (no evaluation, no points) as soon as a site has no database point; the second pass
  // evaluates the missing sites, moving a site whose evaluation fails to its mirror image
  // through the starting point at 0.7 (first-order) or 0.65 (second-order sites) of its
  // distance. A site that still fails after 30 such moves is a fatal exit (255).
  void GenerateBasis(double rho, double rhoTolerance, Matrix data, ObjectiveFunction* objective,
                     bool firstPass);

  // The first phase: the initial n+1 (simplex) or 2n+1 (twoSided) sites around row 0 of
  // data, taken from the record or evaluated in one batch, and the basis of least Frobenius
  // norm. The record, the retries of failed sites and the two passes are those of
  // GenerateBasis.
  void GenerateGrowingBasis(double rho, double rhoTolerance, Matrix data,
                            ObjectiveFunction* objective, bool firstPass, InitialPoints design);

  // Whether the set holds fewer than fullCount points (the first phase).
  bool isGrowing() const { return static_cast<bool>(growth_); }
  // Adds x (model coordinates) with value f and the constraint values c_j(x) (null without
  // constraints) to a growing set: the basis grows by one bordering of the inverse, q and the
  // constraint models take their values at x. Returns the index of x in the set. When x
  // would make the set not poised (x on a point of the set, or on a quadric through it that
  // the set cannot tell apart), x replaces instead the point of largest
  // max((dist/rho)^3, 1) |L_j(x)| but kept (dist measured from x_kept; kept < 0: from x),
  // the basis then updated for the exchange (the point leaves, x joins); -1 when even that
  // fails (nothing changed). The phase ends when the set holds fullCount points.
  // leaving >= 0 names the point that x should replace first when the set is at its
  // capacity (growingReplacementPoint).
  int addPoint(const Vector& x, double f, const double* constraintValues, int kept, double rho,
               int leaving = -1);
  // Whether the growing set holds growthCapacity points: a new point then takes the place of
  // one of them, and the set stays one of least Frobenius norm.
  bool isAtCapacity() const { return isGrowing() && pointCount >= growthCapacity; }
  // A point for a growing set at its capacity: *leaving receives the point of the set
  // farthest from points[k], when it lies beyond reach, and the result is the candidate at
  // distance rho from points[k] (as growingGeometryPoint places them) where |L_leaving| is
  // largest. Vector::none (and *leaving = -1) when every point lies within reach.
  Vector growingReplacementPoint(int k, double rho, double reach, int* leaving) const;
  // At a reduction of rho: the points of a growing set farther than reach from points[k]
  // leave it (the nearest n+1 stay in any case). Returns the new index of points[k].
  int pruneGrowingSet(int k, double reach);
  // A point for a growing set around points[k]: the candidate at distance rho from it (along
  // an axis, or along the diagonal of two axes), placed in the box, that is least
  // represented by the set (the largest pivot of the bordering). Vector::none when no
  // candidate gives a poised set.
  Vector growingGeometryPoint(int k, double rho) const;
  // Up to count distinct such candidates for one round of evaluations, the largest pivots
  // first (each against the set as it is: the first is growingGeometryPoint's point).
  std::vector<Vector> growingGeometryPoints(int k, double rho, int count) const;

  // Index of the smallest of count values; with an objective, only entries whose point
  // passes objective->isFeasible qualify. Strictly smaller wins; 0 when nothing qualifies.
  static int findBestFeasible(const double* values, int count, ObjectiveFunction* objective,
                              const Vector* candidates);

  // Updates the error-bound constant from a point x (model coordinates) with value f:
  // lastErrorRatio := |q(x) - f| / sum_j |L_j(x)| ||x - p_j||^3, errorBoundFactor := max of
  // itself and that ratio, errorUpdates += 1. At a point where the sum vanishes (x on an
  // interpolation point) nothing is learnt: the fields, errorUpdates included, are left as
  // they are. With constraintValues (c_j(x) of the constraintCount constraints) and a
  // constraintErrorWeight, the errors of the constraint models count too (see
  // constraintErrorWeight).
  void updateErrorBound(const Vector& x, double f, const double* constraintValues = nullptr);

  // Index of the point that should leave for x, or -1 when the centre (p_excluded, or x
  // itself for excluded < 0) coincides with another interpolation point. A point is scored
  // max((dist/rho)^3, 1) |L_j(x)|, dist measured from the centre; the excluded point is
  // never chosen. *distance (when given) receives the distance of the chosen point, and
  // lagrangeAtX (when given, N entries) L_j(x) for every j, also when the result is -1.
  int findPointToReplace(int excluded, double rho, const Vector& x, double* distance = nullptr,
                         double* lagrangeAtX = nullptr);

  // Exchanges points[t] for x (value f), keeping the basis cardinal and q interpolating x.
  // The error bound is always updated first; t < 0 or L_t(x) = 0 changes nothing else.
  // True when x took the place of points[t].
  // pointValues, bestIndex and basePoint are not touched.
  bool replacePoint(int t, const Vector& x, double f);
  // The same with lagrangeAtX[j] = L_j(x) already known (as findPointToReplace leaves them,
  // the basis unchanged since): the N evaluations are not made again.
  bool replacePoint(int t, const Vector& x, double f, const double* lagrangeAtX);
  // The same, with the values c_j(x) of the constraintCount constraints, which the models of
  // the constraints take at x as q takes f. Without them (null) the constraint models are
  // left as they are: only a model without constraints may be updated so.
  bool replacePoint(int t, const Vector& x, double f, const double* lagrangeAtX,
                    const double* constraintValues);
  bool replacePointWithConstraints(int t, const Vector& x, double f,
                                   const double* constraintValues);

  // m_j := sum_i values[i count + j] L_i for j < count: the models of count constraints from
  // their values at the N points, in the order of points.
  void buildConstraintModels(const double* values, int count);
  // m_j(x - basePoint): the model of constraint j at x, in the objective's coordinates.
  double constraintModelAt(int j, const Vector& x) const override;
  void constraintModelDerivatives(int j, const Vector& x, Vector g, Matrix H) const override;

  // Validity test of the model around points[k]: returns -1 when the model is valid, else
  // the index of a far point to move and its new position in d (model coordinates). With a
  // bounded region the new position lies in it (maximizeInBallAndRegion), and a position whose
  // |L_j| is far below what the ball allows is refused for the next far point.
  int findImprovingPoint(Vector d, int k, double bound, double rho);

  // Moves the origin of the model's coordinates by t: basePoint += t, q(x) := q(x + t),
  // L_j(x) := L_j(x + t), p_j := p_j - t. t may share storage with one of the points (the
  // main loop passes the best point itself), which then becomes the zero vector.
  // Vector::none changes nothing.
  void translate(const Vector& t);

  // How many times the first phase's system (the factored inverse of the least-Frobenius-norm
  // problem, GrowthSystem) was built anew after the first model, O(pointCount^3 +
  // pointCount^2 N) each: after a backward error of a refined solve or a residual of q at the
  // points beyond what the factors or the functions reached when last built (a measured loss
  // of accuracy: the factors, or the functions alone, anew), and at a pruning. The updates
  // between (a point joins or leaves, the origin moves) cost O(pointCount^2) each (the move
  // O(pointCount^2 n)). For the run's summary.
  int growthRebuilds = 0;
  // Whether the error-bound update leaves out the part of |q(x) - f| that rounding explains
  // (runs with a first phase, and the full design with fullDesignEndsWhenDone, the run's
  // RunSettings; otherwise the full design keeps the update it always had). The
  // main loop then ends the run as the first phase does (its error floor, the standstill stop).
  bool roundingAwareErrorBound = false;
  // Whether the exchange of a point leaves alone only changes of the models at the level of
  // rounding (runs with a first phase), rather than below kNegligibleModelChange of the value
  // (the full design: with the finer changes the Hock-Schittkowski problems with equalities
  // took 1,394 evaluations to 1e-6 instead of 1,215, HS47 366 instead of 188).
  bool roundingLevelChanges = false;
  // With the full design that ends as the first phase does, the error bound also watches the
  // models of the constraints: at a new point x, each |m_j(x) - c_j(x)| beyond what rounding
  // explains, times this weight (the driver's: twice the largest multiplier of a non-linear
  // constraint at the last step, the constraint's share in the error of the Lagrangian's
  // model), counts in the error beside |q(x) - f(x)|. Without it, on an f that the model
  // matches exactly (a quadratic), M stayed 0 and a far point was never moved: on the circle
  // problem the set kept a point 0.1 away from the others, which lay within 1e-6 of the
  // answer, and the equality's model, rounded through Lagrange functions of 1e14 there, came
  // out 7% off in its gradient (multiplier -1.706 instead of -1.828). 0 (the default) leaves
  // the constraints out.
  double constraintErrorWeight = 0;
  // The constant M of the error bound |q(x) - f(x)| <= M sum_j |L_j(x)| ||x - p_j||^3.
  double errorBoundFactor = 0;
  // The ratio found by the last error-bound update.
  double lastErrorRatio = 0;
  // The number of points in the set: N = choose(d + n, n), fewer in the first phase.
  int pointCount;
  // The most points the growing set of the first phase holds (growingSetCapacity): fullCount,
  // where the phase ends with the full design, or fewer, where it never ends.
  int growthCapacity = 0;
  // N = choose(d + n, n), the size of the full design and of the arrays points and lagrange.
  int fullCount;
  // Number of error-bound updates so far.
  int errorUpdates = 0;
  // The N Lagrange polynomials (model coordinates); none until the basis is built, and none
  // again when building fails.
  SharedArray<Polynomial> lagrange;
  // The N interpolation points, relative to basePoint.
  SharedArray<Vector> points;
  // Origin of the model's coordinates, in the objective's coordinates; Vector::none until
  // set.
  Vector basePoint;
  // The objective value at each entry of points, as found at construction (the upkeep does
  // not change it). While the set is generated it has N + n entries, the last n holding the
  // signed second steps along the axes.
  SharedArray<double> pointValues;
  // Index of the best interpolation point; -1 at construction, 0 after GenerateBasis.
  int bestIndex = -1;
  // The models m_j of the constraintCount non-linear constraints (model coordinates).
  SharedArray<Polynomial> constraintModels;
  int constraintCount = 0;
  // The region of the objective (its coordinates: the box and, when honoured, the linear
  // constraints) that every site and every model-improvement point stays in; set by
  // GenerateBasis, the whole space for an unconstrained objective.
  Polytope region;

 private:
  // updateErrorBound from the values lagrangeValues[j] = L_j(x) (N entries).
  void updateErrorBoundFrom(const Vector& x, double f, const double* lagrangeValues,
                            const double* constraintValues);
  // p := p - w q in place, as p -= w * q but without the temporary polynomial when both
  // have the same layout (the basis updates do this N^2 times).
  static void subtractMultiple(Polynomial& p, double w, const Polynomial& q);

  // The state of the first phase (InterPolynomialGrowth.cpp); null once the set is full.
  struct Growth;
  std::shared_ptr<Growth> growth_;
  // Builds the factored inverse (withFactors; else the factors are kept), the basis, q and
  // the constraint models of a growing set anew from its points and values; false (nothing
  // usable) when the set is not poised.
  bool rebuildGrowth(bool withFactors = true);
  // origin -= t: the origin of the system of the first phase in the model's new coordinates.
  void moveGrowthOrigin(const Vector& t);
  // The origin of the system of the first phase moved to centre (model coordinates), its
  // units to the largest distance of a point from it: the factors follow (GrowthSystem::
  // changeCoordinates), the functions do not change.
  void shiftGrowthOrigin(const Vector& centre);
  // (x - origin) / scale: x in the units of the system of the first phase.
  std::vector<double> growthCoordinates(const Vector& x) const;
  // Starts the first phase on the pointCount points of the set with their values f and
  // constraint values (count per point): rebuildGrowth.
  bool beginGrowth(const double* values, const double* constraints, int count);
  // The model of least Frobenius norm of the Hessian from a column of the inverse.
  Polynomial growthPolynomial(const double* column) const;
  // The pivot of the bordering of the inverse by x (model coordinates), u = inverse * b.
  double growthPivot(const Vector& x, std::vector<double>* u) const;
  // growthPivot (the pivot alone, its solve unrefined) of each of the points xs.
  std::vector<double> growthPivots(const std::vector<Vector>& xs) const;
  // |x|^4 / 2 in the units of the system: the new diagonal of the bordering by x.
  double growthDiagonal(const Vector& x) const;
  // A copy of the state of a growing set (its points, basis, models and system).
  struct GrowthSnapshot {
    int count = 0;
    std::shared_ptr<Growth> growth;
    Polynomial model;
    std::vector<Vector> points;
    std::vector<Polynomial> lagrange;
    std::vector<Polynomial> constraintModels;
  };
  GrowthSnapshot takeGrowthSnapshot() const;
  void restoreGrowthSnapshot(const GrowthSnapshot& snapshot);
  // addPoint without the return to the set as it was when rounding spoils the exchange.
  int tryAddPoint(const Vector& x, double f, const double* constraintValues, int kept, double rho,
                  int leaving);
  // q and the constraint models of a growing set corrected by their residuals at the points;
  // returns the largest residual of q before the correction, relative to max(1, |f|).
  double refineGrowthModels();
  // Whether q, the basis and the constraint models of a growing set are finite.
  bool growthIsFinite() const;
  // Takes point t out of the system, its place left for the next borderGrowth: out of the
  // inverse (u receives its line there before), then out of the basis and the models.
  void removeFromInverse(int t, std::vector<double>* u);
  void removeFromBasis(int t, const std::vector<double>& u);
  // x (value f, constraint values) in the place of point t, when the pivot of the inverse
  // without t says the set stays poised; else nothing changes and the result is false.
  bool exchangeGrowthPoint(int t, const Vector& x, double f, const double* constraintValues);
  // Borders the system by x (value f, constraint values) at place t (pointCount: appended),
  // with the absolute pivot sigma and u = W^-1 b of growthPivot.
  void borderGrowth(int t, const Vector& x, double f, const double* constraintValues, double sigma,
                    const std::vector<double>& u);
};

}  // namespace TALMIR

#endif
