#include "model/maximizeInBallAndBox.h"

#include <cmath>
#include <vector>

#include "model/maximizeInBall.h"
#include "numeric/utilities.h"

namespace TALMIR {

namespace {

// Rounds of the maximisation over the free coordinates; the second rarely finds more.
constexpr int kRefinementRounds = 2;

// The best candidate so far and |L| there.
struct Candidates {
  const Polynomial& L;
  const Box& box;
  Vector best;
  double bestValue = -1;

  // Offers x, projected onto the box.
  void offer(Vector x) {
    box.clampInto(x);
    if (!x.isFinite()) return;
    const double v = absValue(L(x));
    if (v > bestValue) {
      best = x;
      bestValue = v;
    }
  }
};

// centre + alpha t with the largest alpha in [0, 1] that stays in the box; Vector::none when
// the ray leaves the box at once.
Vector cutAtBox(const Vector& centre, const Vector& t, const Box& box) {
  double alpha = 1;
  for (int i = 0; i < t.size(); i++) {
    if (t[i] > 0 && box.upper(i) < INF) alpha = minOf(alpha, (box.upper(i) - centre[i]) / t[i]);
    if (t[i] < 0 && box.lower(i) > -INF) alpha = minOf(alpha, (box.lower(i) - centre[i]) / t[i]);
  }
  if (!(alpha > 0)) return Vector::none;
  Vector x(t.size());
  for (int i = 0; i < t.size(); i++) x[i] = centre[i] + alpha * t[i];
  return x;
}

// Offers centre + t and centre - t, each projected and cut at the box.
void offerBothWays(Candidates& candidates, const Vector& centre, const Vector& t) {
  for (double sign : {1.0, -1.0}) {
    Vector step = t.clone();
    step.scale(sign);
    candidates.offer(centre + step);
    Vector cut = cutAtBox(centre, step, candidates.box);
    if (cut != Vector::none) candidates.offer(cut);
  }
}

// With the coordinates A of the step b = best - centre that sit on a bound held fixed, the
// rest F is free: L(centre + b) = const + (G_F + H_FA b_A).b_F + b_F.H_FF b_F / 2 is a quadratic
// in b_F, maximised by maximizeInBall in the ball of radius sqrt(rho^2 - |b_A|^2). False when
// there is nothing to refine (no coordinate on a bound, none free, no room or no step).
bool refineOverFreeCoordinates(Candidates& candidates, const Vector& centre, const Vector& G,
                               const Matrix& H, double rho) {
  const Box& box = candidates.box;
  const Vector best = candidates.best;
  const int n = centre.size();
  std::vector<int> held, free;
  double heldSquared = 0;
  for (int i = 0; i < n; i++) {
    const double b = best[i] - centre[i];
    const bool onBound = best[i] == box.lower(i) || best[i] == box.upper(i);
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
  const double before = candidates.bestValue;
  offerBothWays(candidates, base, t);
  return candidates.bestValue > before;
}

}  // namespace

Vector maximizeInBallAndBox(const Polynomial& L, const Vector& centre, const Vector& G,
                            const Matrix& H, double rho, const Box& box, double* value,
                            double* ballValue) {
  const Vector d = maximizeInBall(G, H, rho);
  if (d == Vector::none) return Vector::none;
  const int n = centre.size();
  *ballValue = absValue(L(centre + d));

  Candidates candidates{L, box, Vector::none};
  offerBothWays(candidates, centre, d);
  Vector t = G.clone();
  t.scale(rho / G.norm2());
  offerBothWays(candidates, centre, t);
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
