// Construction of the interpolation model: the initial sites around the starting point and
// the pivoting that picks the interpolation points and builds the Lagrange basis.
#include "model/InterPolynomial.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "model/MultInd.h"
#include "model/basisThreads.h"
#include "model/hornerLanes.h"
#include "model/modelSize.h"
#include "numeric/IntVector.h"
#include "numeric/WorkerTeam.h"
#include "numeric/utilities.h"
#include "objective/problemBox.h"

namespace TALMIR {

namespace {

// The limit of setBasisThreadLimit.
int basisThreads = kDefaultBasisThreads;

// A pivot of smaller absolute value, relative to r^deg (r the largest distance of a
// candidate from the origin, deg the degree of the monomial the basis polynomial starts
// from), means the candidate points are not poised for the basis polynomial at hand.
// (Relative: an absolute 1e-10 refused every set of rho below about 1e-5, whose quadratic
// pivots are of the order of rho^2.)
constexpr double kSmallestPivot = 1e-10;
// The pivot search takes the first candidate whose |L_i| exceeds this value: it is good
// enough, and stopping early keeps the candidates that come first (the near points).
constexpr double kGoodPivot = 1.0;
// Mirror factors of a site whose evaluation failed: the site moves to
// x0 + factor (x0 - site), on the other side of x0 and closer to it.
constexpr double kFirstOrderMirror = 0.7;
constexpr double kSecondOrderMirror = 0.65;
// Re-evaluation rounds of one batch of sites before the construction gives up. After 30
// moves a first-order site lies within 0.7^30 = 2.3e-5 rho of x0 (second-order:
// 0.65^30 = 2.5e-6 rho): the objective has then failed in thirty shrinking neighbourhoods
// of a point where it succeeded, which is no longer a local accident, and a site that close
// to x0 would carry function differences of the order of rounding and noise anyway.
constexpr int kMaxRetryRounds = 30;
// Blocks of candidates (of horner::kLanes each) that every thread evaluates in one round of
// a pivot search that goes past its first block: enough work to pay for the round's
// synchronisation, few enough that a search that stops early wastes little.
constexpr int kSearchBlocksPerSlot = 4;

// Dimension of the model built from an evaluation record (n + 2 columns); a record without
// columns gives 0, so that its refusal below is reached without building a bogus model.
unsigned recordDimension(const Matrix& data) {
  return data.columnCount() > 2 ? static_cast<unsigned>(data.columnCount() - 2) : 0;
}

void swapLabels(IntVector& labels, int i, int j) {
  const int kept = labels[i];
  labels[i] = labels[j];
  labels[j] = kept;
}

// Sorts points[first .. last-1] (and their values) back into the order of their labels, which
// hold first .. last-1 in some order.
void restoreSiteOrder(SharedArray<Vector>& points, SharedArray<double>& values, IntVector& labels,
                      int first, int last) {
  for (int i = first; i + 1 < last; i++) {
    int k = i;
    while (labels[k] != i) k++;
    if (k == i) continue;
    swapEntries(points, k, i);
    swapLabels(labels, k, i);
    swapEntries(values, k, i);
  }
}

// "[e0,e1,...]" with enough digits to name the point.
std::string describePoint(const Vector& x) {
  std::string text = "[";
  char entry[40];
  for (int i = 0; i < x.size(); i++) {
    std::snprintf(entry, sizeof entry, i == 0 ? "%.10g" : ",%.10g", x[i]);
    text += entry;
  }
  return text + "]";
}

// The working state of GenerateBasis: the sites, their values, their direction labels (the
// first-order sites only), the starting point x0 and the region every site stays in.
struct SiteSet {
  SharedArray<Vector>& points;
  SharedArray<double>& values;
  IntVector* labels;  // null for the second-order sites
  const Vector& x0;
  const Polytope& region;
};

// Whether the n coordinates of a record row lie in the region (a row of a trace handed in
// from an earlier run may not): only those may stand in for a site.
bool rowInRegion(const Polytope& region, const double* row, int n) {
  if (!region.isRestricted()) return true;
  const Box& box = region.box();
  for (int i = 0; i < box.size(); i++)
    if (!(row[i] >= box.lower(i) && row[i] <= box.upper(i))) return false;
  if (!region.hasRows()) return true;
  Vector x(n);
  for (int i = 0; i < n; i++) x[i] = row[i];
  return region.contains(x);
}

// Room from x0 to the upper and to the lower bound along axis i (INF without a bound).
double roomUp(const Box& box, const Vector& x0, int i) {
  return box.upper(i) < INF ? box.upper(i) - x0[i] : INF;
}
double roomDown(const Box& box, const Vector& x0, int i) {
  return box.lower(i) > -INF ? x0[i] - box.lower(i) : INF;
}

// Whether x0 + t e_i lies in the box.
bool fitsAlong(const Box& box, const Vector& x0, int i, double t) {
  if (box.size() == 0) return true;
  const double y = x0[i] + t;
  return y >= box.lower(i) && y <= box.upper(i);
}

// The first step along e_i: +rho, else -rho when +rho leaves the box, else the longer of the
// two rooms to the bounds (the site shortened onto a bound). Without a box, +rho.
double firstStepAlong(const Box& box, const Vector& x0, int i, double rho) {
  if (box.size() == 0) return rho;
  const double up = roomUp(box, x0, i), down = roomDown(box, x0, i);
  if (up >= rho) return rho;
  if (down >= rho) return -rho;
  return up >= down ? up : -down;
}

// The second step along e_i, after the first step sigma: 2 sigma when sigma decreased f, else
// -sigma; when that one leaves the box, the other one; when both do, the candidate inside the
// box (a bound within 2 |sigma| of x0, or sigma / 2) farthest from both 0 and sigma, so that
// the three sites 0, sigma, tau of the axis stay apart and the quadratic along it is fixed.
double secondStepAlong(const Box& box, const Vector& x0, int i, double sigma, bool descends) {
  const double preferred = descends ? 2 * sigma : -sigma;
  if (fitsAlong(box, x0, i, preferred)) return preferred;
  const double other = descends ? -sigma : 2 * sigma;
  if (fitsAlong(box, x0, i, other)) return other;
  const double reach = 2 * absValue(sigma);
  const double candidates[] = {minOf(roomUp(box, x0, i), reach),
                               -minOf(roomDown(box, x0, i), reach), 0.5 * sigma};
  double best = 0.5 * sigma, bestSeparation = -1;
  for (double t : candidates) {
    if (!fitsAlong(box, x0, i, t)) continue;
    const double separation = minOf(absValue(t), absValue(t - sigma));
    if (separation > bestSeparation) {
      best = t;
      bestSeparation = separation;
    }
  }
  return best;
}

// With linear constraints the sites of axis i lie along a direction d_i instead of rho e_i:
// x0 + d_i first, then x0 + 2 d_i or x0 - d_i, and the mixed sites x0 + s_i + s_j with
// s_i = +-d_i. The set is the image of the axis design under x -> x0 + D x (D = [d_1 .. d_n]
// over rho), so it is poised whenever D is nonsingular, and every site lies in the region
// when each segment from x0 to x0 + 2 s_i does: a mixed site is the midpoint of two of them.
// d_i is rho e_i or -rho e_i when the segment fits, else the longer of the two shortened to
// fit, unless that leaves less than kShortestSiteShare of rho; then (x0 at a face or a
// vertex that blocks e_i both ways) it is the projection of x0 + rho e_i or x0 - rho e_i
// onto the region, less x0, shortened to fit, the one of the two farthest from the span of
// the directions before it.
constexpr double kShortestSiteShare = 0.25;

// The part of v orthogonal to the directions (an orthonormal list, extended by the caller).
Vector orthogonalPart(const Vector& v, const std::vector<Vector>& orthonormal) {
  Vector w = v.clone();
  for (const Vector& q : orthonormal) {
    const double d = q.dot(w);
    for (int c = 0; c < w.size(); c++) w[c] -= d * q[c];
  }
  return w;
}

std::vector<Vector> siteDirections(const Polytope& region, const Vector& x0, double rho) {
  const int n = x0.size();
  std::vector<Vector> directions, orthonormal;
  for (int i = 0; i < n; i++) {
    Vector e(n);
    e.fillZero();
    e[i] = 2 * rho;
    const double up = region.roomAlong(x0, e);
    Vector down = e.clone();
    down.scale(-1);
    const double downRoom = region.roomAlong(x0, down);
    Vector d = e.clone();
    if (up >= 1) {
      d.scale(0.5);
    } else if (downRoom >= 1) {
      d.scale(-0.5);
    } else if (maxOf(up, downRoom) >= 2 * kShortestSiteShare) {
      d.scale(up >= downRoom ? 0.5 * up : -0.5 * downRoom);
    } else {
      double bestOrthogonal = -1;
      for (double sign : {1.0, -1.0}) {
        Vector y = x0.clone();
        y[i] += sign * rho;
        if (!region.projectInto(y) && !region.contains(y)) continue;
        Vector v = y - x0;
        v.scale(2);
        v.scale(0.5 * region.roomAlong(x0, v));
        const double norm = v.norm2();
        if (!(norm > 0)) continue;
        const double orthogonal = orthogonalPart(v, orthonormal).norm2() / norm;
        if (orthogonal > bestOrthogonal) {
          bestOrthogonal = orthogonal;
          d = v;
        }
      }
      // Nothing better: the longer of the two shortened axis steps.
      if (bestOrthogonal < 0) {
        d = e.clone();
        d.scale(up >= downRoom ? 0.5 * up : -0.5 * downRoom);
      }
    }
    Vector w = orthogonalPart(d, orthonormal);
    const double wn = w.norm2();
    if (wn > 0) {
      w.scale(1 / wn);
      orthonormal.push_back(w);
    }
    directions.push_back(d);
  }
  return directions;
}

// Coordinates that agree to this many units of rounding are the same number: a record line
// x = s y converted back to y / s differs from y by at most about 2 units.
constexpr double kSameCoordinateRounding = 4 * 2.220446049250313e-16;

// Whether the record row equals the site in every coordinate up to kSameCoordinateRounding
// relative to the coordinate.
bool isSiteUpToRounding(const double* row, const Vector& site) {
  for (int c = 0; c < site.size(); c++)
    if (!(absValue(row[c] - site[c]) <= kSameCoordinateRounding * absValue(site[c]))) return false;
  return true;
}

// Replaces each site points[first .. last-1] by the nearest successful database row among
// rows 1 .. rowLimit-1 when that row lies strictly within tolerance of it; a row that is the
// site up to rounding leaves the site's coordinates as they are. The sites left to evaluate
// are gathered at the front of the range, the others keep their value behind them. Returns the
// number of sites to evaluate.
int takeFromDatabase(SiteSet& set, int first, int last, const Matrix& data, int rowLimit,
                     double tolerance) {
  const int n = set.x0.size();
  int m = 0;
  for (int j = first; j < last; j++) {
    const Vector& site = set.points[j];
    int nearest = -1;
    double nearestDistance = INF;
    for (int r = 1; r < rowLimit; r++) {
      const double* row = data[r];
      if (row[n + 1] != 0 || !rowInRegion(set.region, row, n)) continue;
      double distance = 0;
      for (int c = 0; c < n; c++) distance += square(row[c] - site[c]);
      if (distance < nearestDistance) {
        nearest = r;
        nearestDistance = distance;
      }
    }
    if (nearest >= 0 && square(tolerance) > nearestDistance) {
      // A row that is the site itself up to the rounding of a change of coordinates (the
      // record of an earlier run, read through the rescaling) keeps the site's own
      // coordinates, so that the model is the one that evaluating the site would build.
      if (!isSiteUpToRounding(data[nearest], site)) set.points[j] = data.getLine(nearest, n);
      set.values[j] = data[nearest][n];
    } else {
      const int front = first + m;
      swapEntries(set.points, j, front);
      if (set.labels != nullptr) swapLabels(*set.labels, j, front);
      set.values[j] = set.values[front];
      m++;
    }
  }
  return m;
}

// Evaluates the m sites from points[first] on as one batch, each evaluation recorded in the
// objective's database (a site evaluated before with success is answered from it). A site
// whose evaluation fails moves to its mirror image through x0 at the given factor of its
// distance and is evaluated again, in one batch with the other failed ones of its round,
// until every site has a value. False (with a message) when a site still fails after
// kMaxRetryRounds moves: no model can be built, and the run returns its best point.
bool evaluateSites(SiteSet& set, int first, int m, double mirrorFactor,
                   ObjectiveFunction* objective) {
  const int n = set.x0.size();
  IntVector failed(m);
  for (int round = 0; m >= 1; round++) {
    if (round > kMaxRetryRounds) {
      // points[first] is a site that failed in every round, already moved for the next one.
      const double lastDistance = set.points[first].distance2(set.x0) / mirrorFactor;
      const std::string point = describePoint(set.x0);
      messagePrintf(1,
                    "Unable to build the interpolation model: the objective failed repeatedly "
                    "near the starting point\n%s\n(%d evaluations in a row failed, the last "
                    "one at distance %e from that point).\n",
                    point.c_str(), kMaxRetryRounds + 1, lastDistance);
      return false;
    }
    assert(objective != nullptr);
    // The sites of a round are independent of each other's values: one batch.
    objective->evaluateBatch(&set.points[first], m, &set.values[first], failed.data());
    int k = 0;
    for (int i = 0; i < m; i++) {
      Vector site = set.points[first + i];
      if (failed[i] == 0) continue;
      const bool restricted = set.region.isRestricted();
      const Vector failedSite = restricted ? site.clone() : Vector::none;
      for (int c = 0; c < n; c++) site[c] = set.x0[c] + mirrorFactor * (set.x0[c] - site[c]);
      if (restricted && !set.region.contains(site)) {
        // The mirror image leaves the region: the site moves towards x0 on its own side,
        // which stays inside (the region is convex and holds both x0 and the failed site).
        for (int c = 0; c < n; c++)
          site[c] = set.x0[c] + mirrorFactor * (failedSite[c] - set.x0[c]);
        set.region.projectInto(site);
      }
      swapEntries(set.points, first + i, first + k);
      if (set.labels != nullptr) swapLabels(*set.labels, first + i, first + k);
      set.values[first + i] = set.values[first + k];
      k++;
    }
    m = k;
  }
  return true;
}

// The values of constraint l at the sites of a first model, values[j * nNL + l] for the
// count points, where some are unknown (not finite: the constraint failed there, as it can at
// the start point, which every first model holds). Each unknown value becomes that of the
// affine least-squares fit c(p) = a + g.(p - p0) of the known ones (exact for a linear
// constraint, within O(rho^2) of a smooth one on sites rho apart), so that the constraint's
// model is finite and close; with fewer than n + 1 known values, or a singular fit, their
// mean (0 without any).
void fillUnmeasuredConstraintValues(const Vector* points, int count, int nNL, double* values) {
  if (count == 0) return;
  const int n = points[0].size();
  const int unknowns = n + 1;
  for (int l = 0; l < nNL; l++) {
    std::vector<int> known;
    for (int j = 0; j < count; j++)
      if (std::isfinite(values[j * nNL + l])) known.push_back(j);
    if (static_cast<int>(known.size()) == count) continue;
    double mean = 0;
    for (int j : known) mean += values[j * nNL + l];
    if (!known.empty()) mean /= static_cast<double>(known.size());
    // The normal equations M c = r of the fit, phi(p) = (1, p - p0), solved by Gaussian
    // elimination with partial pivoting.
    std::vector<double> coefficients;
    if (static_cast<int>(known.size()) >= unknowns) {
      const Vector& p0 = points[known[0]];
      std::vector<double> M(static_cast<std::size_t>(unknowns) * (unknowns + 1), 0.0);
      std::vector<double> phi(unknowns);
      for (int j : known) {
        phi[0] = 1;
        for (int i = 0; i < n; i++) phi[i + 1] = points[j][i] - p0[i];
        for (int a = 0; a < unknowns; a++) {
          for (int b = 0; b < unknowns; b++) M[a * (unknowns + 1) + b] += phi[a] * phi[b];
          M[a * (unknowns + 1) + unknowns] += phi[a] * values[j * nNL + l];
        }
      }
      bool singular = false;
      for (int col = 0; col < unknowns && !singular; col++) {
        int pivot = col;
        for (int r = col + 1; r < unknowns; r++)
          if (absValue(M[r * (unknowns + 1) + col]) > absValue(M[pivot * (unknowns + 1) + col]))
            pivot = r;
        const double size = absValue(M[pivot * (unknowns + 1) + col]);
        if (!(size > 1e-14 * absValue(M[0]))) {
          singular = true;
          break;
        }
        for (int b = 0; b <= unknowns; b++)
          std::swap(M[col * (unknowns + 1) + b], M[pivot * (unknowns + 1) + b]);
        for (int r = 0; r < unknowns; r++) {
          if (r == col) continue;
          const double t = M[r * (unknowns + 1) + col] / M[col * (unknowns + 1) + col];
          for (int b = col; b <= unknowns; b++)
            M[r * (unknowns + 1) + b] -= t * M[col * (unknowns + 1) + b];
        }
      }
      if (!singular) {
        coefficients.resize(unknowns);
        for (int a = 0; a < unknowns; a++)
          coefficients[a] = M[a * (unknowns + 1) + unknowns] / M[a * (unknowns + 1) + a];
      }
      for (int j = 0; j < count; j++) {
        if (std::isfinite(values[j * nNL + l])) continue;
        double v = mean;
        if (!coefficients.empty()) {
          v = coefficients[0];
          for (int i = 0; i < n; i++) v += coefficients[i + 1] * (points[j][i] - p0[i]);
        }
        values[j * nNL + l] = std::isfinite(v) ? v : mean;
      }
      continue;
    }
    for (int j = 0; j < count; j++)
      if (!std::isfinite(values[j * nNL + l])) values[j * nNL + l] = mean;
  }
}

}  // namespace

void setBasisThreadLimit(int limit) { basisThreads = limit < 1 ? 1 : limit; }

int basisThreadLimit() { return basisThreads; }

InterPolynomial::InterPolynomial(unsigned d, double rho, Matrix data, ObjectiveFunction* objective)
    : Polynomial(recordDimension(data), d),
      pointCount(static_cast<int>(choose(d + recordDimension(data), recordDimension(data)))),
      fullCount(pointCount) {
  if (data.lineCount() == 0) {
    fatalError(ExitCode::generic, KeyWait::wait,
               "InterPolynomial::InterPolynomial( double *) : No data\n");
  }
  const InitialPoints design =
      objective != nullptr ? objective->initialPoints : InitialPoints::full;
  const int n = static_cast<int>(recordDimension(data));
  const int designCount = design == InitialPoints::simplex ? n + 1 : 2 * n + 1;
  // A first phase only where it has fewer points than the full design (n >= 2 for 2n+1).
  roundingLevelChanges = design != InitialPoints::full;
  roundingAwareErrorBound =
      roundingLevelChanges || (objective != nullptr && objective->fullDesignEndsWhenDone);
  if (design != InitialPoints::full && d == 2 && n > 0 && designCount < pointCount) {
    GenerateGrowingBasis(rho, rho * 1.41421356 * 0.5, data, objective, true, design);
    if (!hasBasis()) GenerateGrowingBasis(rho, rho * 0.5, data, objective, false, design);
    return;
  }
  // Database points within rho/sqrt(2) of every site build the model without evaluations;
  // otherwise points within rho/2 are taken and the remaining sites are evaluated.
  GenerateBasis(rho, rho * 1.41421356 * 0.5, data, objective, true);
  if (!hasBasis()) GenerateBasis(rho, rho * 0.5, data, objective, false);
  if (!hasBasis()) return;

  // q = sum_i f_i L_i, accumulated from the last term down.
  const int N = pointCount;
  copyFrom(pointValues[N - 1] * lagrange[N - 1]);
  for (int i = N - 2; i >= 0; i--) *this += pointValues[i] * lagrange[i];
}

void InterPolynomial::subtractMultiple(Polynomial& p, double w, const Polynomial& q) {
  if (p.count() != q.count() || p.degree() != q.degree() || p.dimension() != q.dimension()) {
    p -= w * q;  // grows p to q's degree
    return;
  }
  double* a = p.coefficients();
  const double* b = q.coefficients();
  for (unsigned k = 0; k < p.count(); k++) a[k] -= w * b[k];
}

int InterPolynomial::findBestFeasible(const double* values, int count, ObjectiveFunction* objective,
                                      const Vector* candidates) {
  int best = 0;
  double bestValue = INF;
  for (int i = 0; i < count; i++) {
    if (objective != nullptr && !objective->isFeasible(candidates[i])) continue;
    if (values[i] < bestValue) {
      best = i;
      bestValue = values[i];
    }
  }
  return best;
}

// The pivoting works on one table W of all N polynomials instead of N separate ones, in
// panels of K = horner::kLanes consecutive polynomials: coefficient k of L_j is
// W[j / K][k K + j % K]. A panel (K N doubles) is evaluated by the lanes of
// model/hornerLanes.h and updated right after, while it is still in the cache. Every value
// is computed by the same operations in the same order as with the polynomials themselves
// (operator(), operator/=, and the difference p - w q of subtractMultiple or of p -= w * q,
// which grows p to q's degree), so the basis is bit for bit the same; the table is copied
// into lagrange at the end.
void InterPolynomial::ComputeNewtonBasis(double* values, int total) {
  const int N = pointCount;
  if (!lagrange.allocate(N)) {
    fatalError(ExitCode::newtonBasisAllocation, KeyWait::wait,
               "ComputeNewtonBasis( ... ) : Alloc for polynomials failed\n");
  }
  const unsigned n = dimension();
  const int ni = static_cast<int>(n);

  // Scale of the candidates: the pivot of L_i is of the order of r^deg(i).
  double r = 0;
  for (int c = 0; c < total; c++) r = maxOf(r, points[c].norm2());

  messagePrintf(1, "Constructing first quadratic ... (N=%i)\n", N);
  if (n == 0) {
    // No variables: the basis polynomial is void and its value 0 is no pivot.
    messagePrintf(1, ".");
    messagePrintf(1, "Cannot construct Lagrange basis.\n");
    lagrange.reset();
    return;
  }

  constexpr int K = horner::kLanes;
  const int panels = (N + K - 1) / K;
  const size_t panelSize = static_cast<size_t>(K) * N;
  // Start basis: the monomials of the natural order, each of its own degree; the differences
  // below raise them to the degree of the polynomial subtracted, as needed. degreeOf[j] and
  // countOf[j] follow the layout polynomial j would have; W holds zeros beyond countOf[j].
  // The columns of the last panel beyond N stay zero, of the highest degree, and unused.
  // One allocation a panel, so that the copy into lagrange frees each panel as it goes: the
  // construction never holds much more than the N^2 doubles of the basis.
  std::vector<std::vector<double>> W(panels, std::vector<double>(panelSize, 0.0));
  auto entry = [&W](int j, unsigned k) -> double& { return W[j / K][k * K + j % K]; };
  std::vector<unsigned> degreeOf(panels * K, degree()), countOf(panels * K, N);
  MultInd monomial(n);
  for (int k = 0; k < N; k++, ++monomial) {
    degreeOf[k] = monomial.totalDegree();
    countOf[k] = choose(n + degreeOf[k], n);
    entry(k, k) = 1.0;
  }
  // Rows (coefficient positions) that may hold a negative zero somewhere. Only the division
  // of the pivot polynomial makes one: p - w q is -0 only when p is. A zero coefficient of the
  // pivot leaves the coefficient of every other polynomial unchanged when its multiplier is
  // finite (p - w 0 = p, unless p = -0 and w 0 = -0), and the update skips it.
  std::vector<char> negativeZeroRow(N, 0);

  std::vector<horner::LanePair> pairBuffer(static_cast<size_t>(n) * horner::kPairs);
  std::vector<double> buffer(n);
  std::vector<double> pivot(N);
  // The tables of multIndCache for each degree, looked up once: no lookup happens while the
  // panels are updated on several threads (a lookup reorders the cache).
  std::vector<const MultInd*> tablesOf(degree() + 1, nullptr);
  for (unsigned d = 1; d <= degree(); d++) tablesOf[d] = multIndCache.lookup(n, d);
  // The panels are split among the slots of the team, the same share every step; each slot
  // has scratch of its own for the evaluations.
  unsigned hardwareThreads = std::thread::hardware_concurrency();
  if (hardwareThreads == 0) hardwareThreads = 1;
  const int slotsWanted =
      N < kParallelBasisPoints
          ? 1
          : minOf(minOf(basisThreads, static_cast<int>(hardwareThreads)), panels);
  WorkerTeam team(slotsWanted);
  const int slots = team.slots();
  std::vector<std::vector<horner::LanePair>> slotPairs(
      slots, std::vector<horner::LanePair>(static_cast<size_t>(n) * horner::kPairs));
  std::vector<std::vector<double>> slotScalars(slots, std::vector<double>(n));
  // choose(n + d, n), the coefficients of degree d.
  std::vector<unsigned> coefficientCount(degree() + 1);
  for (unsigned d = 0; d <= degree(); d++) coefficientCount[d] = choose(n + d, n);
  std::vector<unsigned> activeRows(N);

  // Values of the pivot polynomial (coefficients in pivot, degree d) at the points of
  // lanes, or at one point.
  auto pivotValues = [&](unsigned d, const double* const* x, int lanes, double* out,
                         horner::LanePair* pairs, double* scalars) {
    if (d == 0) {
      for (int l = 0; l < lanes; l++) out[l] = pivot[0];
      return;
    }
    const MultInd* tables = tablesOf[d];
    const unsigned count = coefficientCount[d];
    const double* c = pivot.data();
    if (lanes == K) {
      horner::evaluateLanes(
          n, count, tables->lexToNatural(), tables->lexStepVariable(),
          [c](int, int k) { return horner::makePair(c[k], c[k]); },
          [x](int p, unsigned m) { return horner::makePair(x[2 * p][m], x[2 * p + 1][m]); }, pairs,
          out);
      return;
    }
    for (int l = 0; l < lanes; l++) {
      const double* xl = x[l];
      out[l] = horner::evaluateOne(
          n, count, tables->lexToNatural(), tables->lexStepVariable(), [c](int k) { return c[k]; },
          [xl](unsigned m) { return xl[m]; }, scalars);
    }
  };
  // candidateValues[c - i]: L_i(p_c) for the candidates of the current search.
  std::vector<double> candidateValues(total > 0 ? total : 1);

  for (int i = 0; i < N; i++) {
    messagePrintf(1, ".");
    for (unsigned k = 0; k < countOf[i]; k++) pivot[k] = entry(i, k);
    // Pivot: the first candidate c >= i with |L_i(p_c)| > 1, else the largest |L_i(p_c)|
    // (the earliest on ties). Candidates are evaluated K at a time and then examined in
    // order, so the choice is that of one evaluation after the other.
    double v = 0;
    int k = i;
    if (i == 0) {
      const double* x0 = points[0].data();
      pivotValues(degreeOf[0], &x0, 1, &v, pairBuffer.data(), buffer.data());
      k = 0;
    } else {
      // The values of the candidates in blocks of K from c0 = i on; a search that does not
      // stop in its first block goes on in rounds of kSearchBlocksPerSlot blocks per slot
      // of the team. The values do not depend on the block or thread that computes them,
      // and they are examined in order, so the choice is that of the serial search.
      auto evaluateBlock = [&](int c0, horner::LanePair* pairs, double* scalars) {
        const int lanes = minOf(K, total - c0);
        const double* x[K];
        for (int l = 0; l < lanes; l++) x[l] = points[c0 + l].data();
        pivotValues(degreeOf[i], x, lanes, &candidateValues[c0 - i], pairs, scalars);
      };
      double best = 0;
      bool stop = false;
      auto examine = [&](int from, int to) {
        for (int c = from; c < to && !stop; c++) {
          const double value = candidateValues[c - i];
          if (absValue(value) > best) {
            v = value;
            best = absValue(value);
            k = c;
          }
          if (absValue(value) > kGoodPivot) stop = true;
        }
      };
      evaluateBlock(i, pairBuffer.data(), buffer.data());
      examine(i, minOf(i + K, total));
      int c0 = i + K;
      while (!stop && c0 < total) {
        const int blocksLeft = (total - c0 + K - 1) / K;
        const int blocks = minOf(slots == 1 ? 1 : slots * kSearchBlocksPerSlot, blocksLeft);
        const int roundStart = c0;
        team.run([&](int slot) {
          for (int b = slot; b < blocks; b += slots)
            evaluateBlock(roundStart + b * K, slotPairs[slot].data(), slotScalars[slot].data());
        });
        c0 = minOf(total, roundStart + blocks * K);
        examine(roundStart, c0);
      }
    }
    const double degreeScale = i == 0 ? 1 : (i <= ni ? r : r * r);
    if (!(absValue(v) >= kSmallestPivot * degreeScale)) {
      messagePrintf(1, "Cannot construct Lagrange basis.\n");
      lagrange.reset();
      return;
    }
    swapEntries(points, k, i);
    const double kept = values[k];
    values[k] = values[i];
    values[i] = kept;

    // Newton step: normalise L_i at p_i, then remove its component from every other
    // polynomial, so that L_j(p_i) = 0 for j != i and the earlier cardinality is kept:
    //   L_i := L_i / v,  L_j := L_j - L_j(p_i) L_i.
    const unsigned pivotCount = countOf[i];
    if (v == 0) fatalError(ExitCode::generic, KeyWait::wait, "Poly::op/= : Division by zero\n");
    for (unsigned c = 0; c < pivotCount; c++) {
      double& e = entry(i, c);
      e /= v;
      pivot[c] = e;
      if (e == 0 && std::signbit(e)) negativeZeroRow[c] = 1;
    }
    // The rows the update must visit when the multipliers are finite.
    int activeCount = 0;
    for (unsigned c = 0; c < pivotCount; c++) {
      if (pivot[c] != 0 || negativeZeroRow[c]) activeRows[activeCount++] = c;
    }
    const double* x = points[i].data();
    auto updatePanel = [&](int panel, horner::LanePair* pairs, double* scalars) {
      double* P = W[panel].data();
      const int j0 = panel * K;
      // w[l] = L_(j0+l)(p_i), with the degree each has before this step.
      double w[K];
      bool sameDegree = true;
      for (int l = 1; l < K; l++) sameDegree = sameDegree && degreeOf[j0 + l] == degreeOf[j0];
      for (int l = 0; l < K; l++) {
        if (l > 0 && sameDegree) break;
        const unsigned d = degreeOf[j0 + l];
        if (d == 0) {
          if (sameDegree) {
            for (int m = 0; m < K; m++) w[m] = P[m];
          } else {
            w[l] = P[l];
          }
          continue;
        }
        const MultInd* tables = tablesOf[d];
        const unsigned count = coefficientCount[d];
        if (sameDegree) {
          horner::evaluateLanes(
              n, count, tables->lexToNatural(), tables->lexStepVariable(),
              [P](int p, int c) {
                horner::LanePair pair;
                std::memcpy(&pair, P + c * horner::kLanes + 2 * p, sizeof pair);
                return pair;
              },
              [x](int, unsigned m) { return horner::makePair(x[m], x[m]); }, pairs, w);
        } else {
          const double* column = P + l;
          w[l] = horner::evaluateOne(
              n, count, tables->lexToNatural(), tables->lexStepVariable(),
              [column](int c) { return column[c * horner::kLanes]; },
              [x](unsigned m) { return x[m]; }, scalars);
        }
      }
      // The columns beyond N and the pivot itself take no update.
      const bool pivotHere = i >= j0 && i < j0 + K;
      for (int l = 0; l < K; l++) {
        if (j0 + l >= N || j0 + l == i) w[l] = 0;
      }
      bool finite = true;
      for (int l = 0; l < K; l++) finite = finite && std::isfinite(w[l]);
      const int rowCount = finite ? activeCount : static_cast<int>(pivotCount);
      for (int a = 0; a < rowCount; a++) {
        const unsigned c = finite ? activeRows[a] : static_cast<unsigned>(a);
        const double b = pivot[c];
        double* row = P + c * K;
        if (pivotHere || j0 + K > N) {
          for (int l = 0; l < K; l++) {
            if (j0 + l != i && j0 + l < N) row[l] -= w[l] * b;
          }
        } else {
          for (int l = 0; l < K; l++) row[l] -= w[l] * b;
        }
      }
    };
    team.run([&](int slot) {
      const int first = panels * slot / slots;
      const int last = panels * (slot + 1) / slots;
      for (int panel = first; panel < last; panel++)
        updatePanel(panel, slotPairs[slot].data(), slotScalars[slot].data());
    });
    for (int j = 0; j < N; j++) {
      if (j == i || degreeOf[j] >= degreeOf[i]) continue;
      degreeOf[j] = degreeOf[i];
      countOf[j] = pivotCount;
    }
  }
  messagePrintf(1, "\n");

  for (int panel = 0; panel < panels; panel++) {
    for (int j = panel * K; j < minOf(N, (panel + 1) * K); j++) {
      lagrange[j] = Polynomial(n, degreeOf[j]);
      double* c = lagrange[j].coefficients();
      for (unsigned k = 0; k < countOf[j]; k++) c[k] = entry(j, k);
    }
    std::vector<double>().swap(W[panel]);
  }
}

void InterPolynomial::GenerateBasis(double rho, double rhoTolerance, Matrix data,
                                    ObjectiveFunction* objective, bool firstPass) {
  if (degree() != 2) {
    fatalError(
        ExitCode::interpolationDegree, KeyWait::noWait,
        "The GenerateBasis function only works for interpolation polynomials of degree 2.\n");
  }
  const int n = data.columnCount() - 2;
  const int N = (n + 1) * (n + 2) / 2;
  const Vector x0 = data.getLine(0, n);
  const double f0 = data[0][n];
  const int R = data.lineCount();

  // pointValues[N + i] holds the signed second step s_i along axis i.
  if (!pointValues.allocate(N + n) || !points.allocate(N)) {
    fatalError(ExitCode::allocationFailure, KeyWait::wait, "memory allocation error\n");
  }
  IntVector labels(n);
  region = problemRegion(objective);
  const Box& box = region.box();
  SiteSet firstOrder{points, pointValues, &labels, x0, region};
  // With linear constraints, the directions of the sites (siteDirections); none otherwise.
  const std::vector<Vector> directions =
      region.hasRows() ? siteDirections(region, x0, rho) : std::vector<Vector>();

  // First-order sites x0 + rho e_i (-rho e_i, or shortened onto a bound, where the box
  // requires), and x0 itself in the last place. A site off a bound by rounding is put back
  // on it.
  points[N - 1] = x0.clone();
  pointValues[N - 1] = f0;
  for (int i = 0; i < n; i++) {
    if (!directions.empty()) {
      points[i] = x0 + directions[i];
      region.projectInto(points[i]);
    } else {
      points[i] = x0.clone();
      points[i][i] += firstStepAlong(box, x0, i, rho);
      box.clampInto(points[i]);
    }
    labels[i] = i;
  }
  int m = takeFromDatabase(firstOrder, 0, n, data, R, rhoTolerance);
  if (firstPass && m > 0) {
    points.reset();
    pointValues.reset();
    return;
  }
  if (!evaluateSites(firstOrder, 0, m, kFirstOrderMirror, objective)) {
    points.reset();
    pointValues.reset();
    return;
  }

  // Put the first-order sites back in axis order: points[i] on the axis through x0 along e_i.
  restoreSiteOrder(points, pointValues, labels, 0, n);

  // Second-order sites: along each axis, a second step beyond the first one when it
  // decreased f (x0 + 2 sigma_i e_i), else the opposite one (x0 - sigma_i e_i), or another
  // one inside the box (secondStepAlong); then the mixed sites x0 + s_i e_i + s_j e_j for
  // j < i, with s_i = sigma_i when it decreased f, else -sigma_i when that lies in the box,
  // else sigma_i. Each x0 + s_i e_i lies in the box, and so does every mixed site: a box is
  // the product of its intervals.
  int site = n;
  if (!directions.empty()) {
    // The same along the directions d_i: s_i = p_i - x0 is the first step actually taken (a
    // failed site has moved), each site is tested against the region, and a second step
    // that fits neither way is s_i / 2, inside by convexity. The mixed step is +-s_i with -s_i
    // only when x0 - 2 s_i fits, so that the mixed sites lie in the region too.
    std::vector<Vector> mixedSteps;
    for (int i = 0; i < n; i++) {
      const Vector step = points[i] - x0;
      const bool descends = f0 > pointValues[i];
      const Vector twice = x0 + step + step, back = x0 - step;
      const Vector& preferred = descends ? twice : back;
      const Vector& other = descends ? back : twice;
      if (region.contains(preferred)) {
        points[site] = preferred;
      } else if (region.contains(other)) {
        points[site] = other;
      } else {
        Vector half = step.clone();
        half.scale(0.5);
        points[site] = x0 + half;
      }
      region.projectInto(points[site]);
      Vector mixed = step.clone();
      if (!descends && region.contains(x0 - step - step)) mixed.scale(-1);
      mixedSteps.push_back(mixed);
      site++;
    }
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < i; j++) {
        points[site] = x0 + mixedSteps[i] + mixedSteps[j];
        region.projectInto(points[site]);
        site++;
      }
    }
  } else {
    for (int i = 0; i < n; i++) {
      const double sigma = points[i][i] - x0[i];  // the first step actually taken along e_i
      const bool descends = f0 > pointValues[i];
      points[site] = x0.clone();
      points[site][i] += secondStepAlong(box, x0, i, sigma, descends);
      box.clampInto(points[site]);
      pointValues[N + i] = descends || !fitsAlong(box, x0, i, -sigma) ? sigma : -sigma;
      site++;
    }
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < i; j++) {
        points[site] = x0.clone();
        points[site][i] += pointValues[N + i];
        points[site][j] += pointValues[N + j];
        box.clampInto(points[site]);
        site++;
      }
    }
  }
  assert(site == N - 1);

  // The database is searched only in the rows it had on entry.
  // Their labels put them back in the order they were placed in once evaluated: the sites
  // taken from the record are set apart while the others are evaluated, and the ordering by
  // value below keeps the order of equal values, so that a run resumed from its trace builds
  // the basis from the same sequence of points as the run that wrote it.
  IntVector secondLabels(N);
  for (int j = 0; j < N; j++) secondLabels[j] = j;
  SiteSet secondOrder{points, pointValues, &secondLabels, x0, region};
  m = takeFromDatabase(secondOrder, n, N - 1, data, R, rhoTolerance);
  if (firstPass && m > 0) {
    points.reset();
    pointValues.reset();
    return;
  }
  if (!evaluateSites(secondOrder, n, m, kSecondOrderMirror, objective)) {
    points.reset();
    pointValues.reset();
    return;
  }
  restoreSiteOrder(points, pointValues, secondLabels, n, N - 1);

  // Order by value: the best feasible point first, the others by increasing value.
  for (int i = 0; i + 1 < N; i++) {
    const int j = findBestFeasible(pointValues.data() + i, N - i, i == 0 ? objective : nullptr,
                                   points.data() + i);
    bestIndex = i + j;
    swapEntries(points, i, bestIndex);
    swapEntries(pointValues, i, bestIndex);
  }
  bestIndex = 0;

  // The constraint values of the sites, measured with f (the record answers): found again
  // after the pivoting, which reorders the points, by the bits of each point in model
  // coordinates (the points are distinct).
  const int nNL = objective != nullptr ? maxOf(objective->nonLinearCount(), 0) : 0;
  std::vector<double> siteConstraints(static_cast<std::size_t>(N) * nNL);
  std::unordered_map<std::string, int> siteOf;
  const Vector base = points[0].clone();
  for (int j = 0; j < N && nNL > 0; j++) {
    const ConstraintRecord::Entry& c = objective->nlConstraintsAt(points[j]);
    for (int l = 0; l < nNL; l++)
      siteConstraints[j * nNL + l] = c.flags[l] == 0 ? c.values[l] : std::nan("");
    const Vector shifted = points[j] - base;
    siteOf[std::string(reinterpret_cast<const char*>(shifted.data()), n * sizeof(double))] = j;
  }
  fillUnmeasuredConstraintValues(points.data(), N, nNL, siteConstraints.data());

  // Model coordinates: relative to the best point.
  basePoint = base;
  for (int j = 0; j < N; j++) points[j] -= basePoint;

  ComputeNewtonBasis(pointValues.data(), N);
  if (!hasBasis() || nNL == 0) return;
  std::vector<double> ordered(siteConstraints.size());
  for (int i = 0; i < N; i++) {
    const auto found = siteOf.find(
        std::string(reinterpret_cast<const char*>(points[i].data()), n * sizeof(double)));
    assert(found != siteOf.end());
    const int j = found != siteOf.end() ? found->second : i;
    for (int l = 0; l < nNL; l++) ordered[i * nNL + l] = siteConstraints[j * nNL + l];
  }
  buildConstraintModels(ordered.data(), nNL);
}

}  // namespace TALMIR

namespace TALMIR {

namespace {

// Every site of the first phase is placed here, in the feasible region of the problem: along
// axis i, the first site x0 + sigma e_i (firstStepAlong), and for the 2n+1 design the second
// one on the other side, x0 - sigma e_i, or another site inside the box (secondStepAlong, as
// after a first step that did not decrease f: the second site does not wait for the value of
// the first, so that all the sites go in one batch). With linear constraints (directions not
// empty, siteDirections) the same along d_i: x0 + d_i, then x0 - d_i when it lies in the
// region, else x0 + 2 d_i, which does.
Vector placeFirstPhaseSite(const Polytope& region, const std::vector<Vector>& directions,
                           const Vector& x0, int i, double rho, bool second) {
  if (!directions.empty()) {
    const Vector& d = directions[i];
    Vector site = second ? x0 - d : x0 + d;
    if (second && !region.contains(site)) site = x0 + d + d;
    region.projectInto(site);
    return site;
  }
  const Box& box = region.box();
  Vector site = x0.clone();
  const double sigma = firstStepAlong(box, x0, i, rho);
  site[i] += second ? secondStepAlong(box, x0, i, sigma, false) : sigma;
  box.clampInto(site);
  return site;
}

}  // namespace

void InterPolynomial::GenerateGrowingBasis(double rho, double rhoTolerance, Matrix data,
                                           ObjectiveFunction* objective, bool firstPass,
                                           InitialPoints design) {
  const int n = data.columnCount() - 2;
  const int N = fullCount;
  const int m0 = design == InitialPoints::simplex ? n + 1 : 2 * n + 1;
  const Vector x0 = data.getLine(0, n);
  const int R = data.lineCount();
  growth_.reset();
  lagrange.reset();
  pointCount = fullCount;
  if (!pointValues.allocate(N) || !points.allocate(N)) {
    fatalError(ExitCode::allocationFailure, KeyWait::wait, "memory allocation error\n");
  }
  region = problemRegion(objective);
  const std::vector<Vector> directions =
      region.hasRows() ? siteDirections(region, x0, rho) : std::vector<Vector>();
  // The sites first, x0 in the last place of the design.
  for (int i = 0; i < n; i++)
    points[i] = placeFirstPhaseSite(region, directions, x0, i, rho, false);
  if (design == InitialPoints::twoSided)
    for (int i = 0; i < n; i++)
      points[n + i] = placeFirstPhaseSite(region, directions, x0, i, rho, true);
  points[m0 - 1] = x0.clone();
  pointValues[m0 - 1] = data[0][n];
  // Back in the order they were placed in once evaluated, as the second-order sites of
  // GenerateBasis, so that a resumed run orders equal values as the run that wrote the trace.
  IntVector siteLabels(m0);
  for (int j = 0; j < m0; j++) siteLabels[j] = j;
  SiteSet sites{points, pointValues, &siteLabels, x0, region};
  const int m = takeFromDatabase(sites, 0, m0 - 1, data, R, rhoTolerance);
  if ((firstPass && m > 0) || !evaluateSites(sites, 0, m, kFirstOrderMirror, objective)) {
    points.reset();
    pointValues.reset();
    return;
  }
  restoreSiteOrder(points, pointValues, siteLabels, 0, m0 - 1);
  // The best feasible point first, the others by increasing value (as GenerateBasis).
  for (int i = 0; i + 1 < m0; i++) {
    const int j = findBestFeasible(pointValues.data() + i, m0 - i, i == 0 ? objective : nullptr,
                                   points.data() + i);
    swapEntries(points, i, i + j);
    swapEntries(pointValues, i, i + j);
  }
  bestIndex = 0;
  const int nNL = objective != nullptr ? maxOf(objective->nonLinearCount(), 0) : 0;
  std::vector<double> constraints(static_cast<std::size_t>(m0) * nNL);
  for (int j = 0; j < m0 && nNL > 0; j++) {
    const ConstraintRecord::Entry& c = objective->nlConstraintsAt(points[j]);
    for (int l = 0; l < nNL; l++)
      constraints[j * nNL + l] = c.flags[l] == 0 ? c.values[l] : std::nan("");
  }
  if (nNL > 0) fillUnmeasuredConstraintValues(points.data(), m0, nNL, constraints.data());
  // Model coordinates: relative to the best point.
  basePoint = points[0].clone();
  for (int j = 0; j < m0; j++) points[j] -= basePoint;
  pointCount = m0;
  growthCapacity = maxOf(m0, growingSetCapacity(n));
  if (!lagrange.allocate(N)) {
    fatalError(ExitCode::newtonBasisAllocation, KeyWait::wait,
               "ComputeNewtonBasis( ... ) : Alloc for polynomials failed\n");
  }
  messagePrintf(1, "Constructing first model on %i of %i points ...\n", m0, N);
  if (!beginGrowth(pointValues.data(), constraints.data(), nNL)) {
    messagePrintf(1, "Cannot construct Lagrange basis.\n");
    growth_.reset();
    lagrange.reset();
    points.reset();
    pointValues.reset();
    pointCount = fullCount;
  }
}

}  // namespace TALMIR
