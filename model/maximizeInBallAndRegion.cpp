#include "model/maximizeInBallAndRegion.h"

#include <cmath>
#include <vector>

#include "model/maximizeInBall.h"
#include "numeric/Box.h"
#include "numeric/utilities.h"

namespace TALMIR {

namespace {

// An interior point of a ray must give |L| this many times larger than the points on the
// sphere and the faces to be taken: those sample the model over the whole radius, and a set
// drawn inwards without need costs evaluations (measured on the Hock-Schittkowski table).
constexpr double kInteriorWeight = 0.5;
// Rounds of the maximisation over the free coordinates; the second rarely finds more.
constexpr int kRefinementRounds = 2;

// The best candidate so far and |L| there.
struct Candidates {
  const Polynomial& L;
  const Polytope& region;
  Vector best;
  double bestValue = -1;

  // Offers x, projected onto the region; a point whose |L| times weight beats the best so far
  // takes its place.
  void offer(Vector x, double weight = 1) {
    region.projectInto(x);
    if (!region.contains(x)) return;
    if (!x.isFinite()) return;
    const double v = absValue(L(x));
    if (weight * v > bestScore) {
      best = x;
      bestValue = v;
      bestScore = weight * v;
    }
  }
  double bestScore = -1;
};

Vector alongRay(const Vector& centre, double alpha, const Vector& t) {
  Vector x(t.size());
  for (int i = 0; i < t.size(); i++) x[i] = centre[i] + alpha * t[i];
  return x;
}

// Offers centre + t and centre - t projected onto the region, and the exact maximiser of |L| on
// the part of each ray that lies in the region: along the ray L is the quadratic
// q(u) = L(centre + u a t), u in [0, 1] (a the room left by the region), through its values at
// u = 0, 1/2, 1; |q| is largest at u = 1 or at the stationary point u* = -q'(0) / q'' when it
// lies inside. (Interior points matter: a set of points on the sphere alone leaves the
// squares of a coordinate undetermined near a corner.)
void offerBothWays(Candidates& candidates, const Vector& centre, const Vector& t) {
  const Polynomial& L = candidates.L;
  for (double sign : {1.0, -1.0}) {
    Vector step = t.clone();
    step.scale(sign);
    candidates.offer(centre + step);
    const double a = candidates.region.roomAlong(centre, step);
    if (!(a > 0)) continue;
    candidates.offer(alongRay(centre, a, step));
    const double q0 = L(centre), qHalf = L(alongRay(centre, 0.5 * a, step));
    const double q1 = L(alongRay(centre, a, step));
    const double curvature = 2 * (q1 + q0 - 2 * qHalf);  // q(u) = q0 + slope u + curvature u^2
    const double slope = q1 - q0 - curvature;
    if (curvature == 0) continue;
    const double u = -slope / (2 * curvature);
    if (u > 0 && u < 1) candidates.offer(alongRay(centre, u * a, step), kInteriorWeight);
  }
}

// With the coordinates A of the step b = best - centre that sit on a bound held fixed, the
// rest F is free: L(centre + b) = const + (G_F + H_FA b_A).b_F + b_F.H_FF b_F / 2 is a quadratic
// in b_F, maximised by maximizeInBall in the ball of radius sqrt(rho^2 - |b_A|^2). False when
// there is nothing to refine (no coordinate on a bound, none free, no room or no step).
bool refineOverFreeCoordinates(Candidates& candidates, const Vector& centre, const Vector& G,
                               const Matrix& H, double rho) {
  const Box& box = candidates.region.box();
  const Vector best = candidates.best;
  const int n = centre.size();
  std::vector<int> held, free;
  double heldSquared = 0;
  for (int i = 0; i < n; i++) {
    const double b = best[i] - centre[i];
    // A region of rows without a box (box.size() 0) has no bound to be on.
    const bool onBound = i < box.size() && (best[i] == box.lower(i) || best[i] == box.upper(i));
    if (onBound && b != 0) {
      held.push_back(i);
      heldSquared += b * b;
    } else {
      free.push_back(i);
    }
  }
  const int nf = static_cast<int>(free.size());
  if (held.empty() || nf == 0 || !(heldSquared < rho * rho)) return false;
  Vector g(nf);
  Matrix Hf(nf, nf);
  for (int a = 0; a < nf; a++) {
    const int i = free[a];
    double gi = G[i];
    for (int k : held) gi += H[i][k] * (best[k] - centre[k]);
    g[a] = gi;
    for (int c = 0; c < nf; c++) Hf[a][c] = H[i][free[c]];
  }
  const Vector s = maximizeInBall(g, Hf, std::sqrt(rho * rho - heldSquared));
  if (s == Vector::none) return false;
  // From the held coordinates on their bounds and the free ones at the centre, +-s along F.
  Vector base = centre.clone();
  for (int k : held) base[k] = best[k];
  Vector t(n);
  t.fillZero();
  for (int a = 0; a < nf; a++) t[free[a]] = s[a];
  const double before = candidates.bestScore;
  offerBothWays(candidates, base, t);
  return candidates.bestScore > before;
}

}  // namespace

Vector maximizeInBallAndRegion(const Polynomial& L, const Vector& centre, const Vector& G,
                               const Matrix& H, double rho, const Polytope& region, double* value,
                               double* ballValue) {
  const int n = centre.size();
  const Vector d = maximizeInBall(G, H, rho);
  if (d == Vector::none) return Vector::none;
  *ballValue = absValue(L(centre + d));

  Candidates candidates{L, region, Vector::none};
  offerBothWays(candidates, centre, d);
  if (G.norm2() > 0 && G.isFinite()) {
    Vector t = G.clone();
    t.scale(rho / G.norm2());
    offerBothWays(candidates, centre, t);
  }
  for (int i = 0; i < n; i++) {
    Vector e(n);
    e.fillZero();
    e[i] = rho;
    offerBothWays(candidates, centre, e);
  }
  if (candidates.best == Vector::none) return Vector::none;
  for (int round = 0; round < kRefinementRounds; round++) {
    if (!refineOverFreeCoordinates(candidates, centre, G, H, rho)) break;
  }
  *value = candidates.bestValue;
  return candidates.best;
}

}  // namespace TALMIR
