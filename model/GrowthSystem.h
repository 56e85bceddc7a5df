// The system of least-Frobenius-norm interpolation on a growing set of points, kept in a
// factored form that is updated point by point.
//
// For m points y_1 .. y_m of n coordinates (the units of the system: scaled so that the
// largest is about 1) the system is
//   W = [ 0  X' ]      X = [1 y_j'] (m by n+1),  A_ij = (y_i'y_j)^2 / 2,
//       [ X  A  ],
// and its inverse, in blocks of the same shape,
//   W^-1 = [ Upsilon  Xi    ]
//          [ Xi'      Omega ],
// satisfies X'Xi' = I, X'Omega = 0, X Upsilon + A Xi' = 0 and X Xi + A Omega = I. With Z an
// orthonormal basis of the null space of X' (m - n - 1 columns) and L L' = Z'AZ (A is the
// Gram matrix of the y_j y_j' / sqrt 2 in the Frobenius inner product, positive definite on
// that null space when the set is poised),
//   Omega = Z (Z'AZ)^-1 Z' = G G',   G = Z L^-T,
//   Xi' = (I - Omega A) X (X'X)^-1,  Upsilon = -(X'X)^-1 X' A Xi'.
// Omega is kept as its factor G, positive semidefinite by construction and of rank m - n - 1
// at every step; Xi and Upsilon explicitly, (n+1) (m + n + 1) numbers.
//
// Updates, O(m^2) each (m (m - n - 1) for G, m n for Xi):
// - a point y joins (bordering): with b = (1, y, (y_j'y)^2 / 2) and u = W^-1 b, the pivot
//   sigma = |y|^4 / 2 - b'u is positive for a point that keeps the set poised, and
//     W+^-1 = [ W^-1 + u u'/sigma  -u/sigma ]
//             [ -u'/sigma           1/sigma ],
//   so that G gains the column (u_points, -1) / sqrt(sigma), Xi gains u_lin (u_points, -1)' /
//   sigma and Upsilon u_lin u_lin' / sigma;
// - point t leaves: with w = W^-1 e_t, the inverse of the system without t is
//   W^-1 - w w' / Omega_tt. For Omega an orthogonal transformation H of the columns of G
//   brings row t of G to (0, .., 0, gamma) (a Householder reflection), Omega_tt = gamma^2, and
//   the last column of G H, which is Omega e_t / gamma, leaves: no subtraction of two large
//   matrices, and Omega stays positive semidefinite;
// - the origin moves by d (y_j := y_j - d) and the units change by alpha (y_j := y_j / alpha):
//   for lambda in the null space of X' (sum lambda_j = 0, sum lambda_j y_j = 0),
//   sum lambda_j (y_j - d)(y_j - d)' = sum lambda_j y_j y_j', so Z'AZ and Omega do not change
//   with the origin, and the change of units is the congruence diag(alpha^2, alpha I,
//   alpha^-2 I) of W, Omega := alpha^4 Omega. Xi and Upsilon are then computed anew from G by
//   the formulas above, O(m^2 n), which also renews them: the accuracy of the updates rests
//   on G alone, and G is projected back onto the null space of X' (G := G - X (X'X)^-1 X'G).
// A solve W u = b costs O(m (m - n - 1) + m n), its residual b - W u as much (A is kept), and
// one step of iterative refinement (u += W^-1 (b - W u)) brings back the digits that the
// updates have lost; the backward error after it measures what the factors still get wrong,
// apart from the conditioning of W.
#ifndef TALMIR_MODEL_GROWTHSYSTEM_H
#define TALMIR_MODEL_GROWTHSYSTEM_H

#include <vector>

namespace TALMIR {

class GrowthSystem {
 public:
  // Builds the factors for the m points ys (m lines of n coordinates, the units of the
  // system), room for capacity points; false when the set is not poised (X of rank below
  // n + 1, or Z'AZ not positive definite).
  bool build(int n, int capacity, const std::vector<double>& ys, int m);

  int variables() const { return n_; }
  int count() const { return m_; }
  // K = n + 1 + m, the size of W.
  int size() const { return n_ + 1 + m_; }
  // y_j (n coordinates, the units of the system).
  const double* point(int j) const { return &ys_[static_cast<std::size_t>(j) * n_]; }

  // b = (1, y, (y_j'y)^2 / 2) for a point y (n coordinates): K entries; returns |y|^4 / 2.
  double borderingLine(const double* y, double* b) const;
  // u = W^-1 b (K entries each).
  void solve(const double* b, double* u) const;
  // r = b - W u; returns the backward error max_i |r_i| / max_i (|b_i| + (|W| |u|)_i) (the
  // relative change of W and b, in the largest of their terms, that u solves exactly), which
  // the conditioning of W does not inflate as it does |r|. The place of a point that has left
  // (vacant) counts 0.
  double residual(const double* b, const double* u, double* r) const;
  // solve, then one step of iterative refinement; returns the backward error after it.
  double solveRefined(const double* b, double* u) const;
  // Omega_tt, the diagonal of W^-1 at point t: 1 / Omega_tt is the pivot of t bordered onto
  // the set without it, infinite when that set is not poised (its points on a hyperplane).
  double pointDiagonal(int t) const;
  // Whether point t may leave: the set without it poised, Omega_tt above
  // kSmallestRemovableDiagonal (in the units of the system every point lies within about 1,
  // so that the pivot of a point onto a poised set stays of the order of 1 or below, and a
  // pivot beyond 1e12 is that of a set without t on a hyperplane, up to rounding).
  bool canRemove(int t) const;

  // Point t leaves; line receives the line t of W^-1 before (K entries). Its place stays
  // vacant, for the next border. Requires canRemove(t).
  void remove(int t, std::vector<double>* line);
  // y joins at place t (count(): appended; else the vacant place) with the absolute pivot
  // sigma > 0 and u = W^-1 b from borderingLine(y) and solve on the system before.
  void border(int t, const double* y, double sigma, const std::vector<double>& u);
  // The points in new units (their origin moved, their units divided by alpha): ys holds
  // them (count() lines); Omega := alpha^4 Omega, Xi and Upsilon anew. False when X has
  // rank below n + 1 in the new coordinates (the factors are then of no use).
  bool changeCoordinates(const std::vector<double>& ys, double alpha);
  // Line j of W^-1 (K entries).
  void line(int j, double* out) const;

 private:
  // Xi and Upsilon from G, A and the points; G projected onto the null space of X'. False
  // when X has rank below n + 1.
  bool computeLinearBlocks();
  // R of the QR factorisation of X (Householder), (n+1) by (n+1) line after line, with
  // the reflectors in *reflectors (column k of an m by (n+1) array, from entry k on) and
  // their factors in *taus when given. False when X has rank below n + 1.
  bool factorX(std::vector<double>* R, std::vector<double>* reflectors,
               std::vector<double>* taus) const;
  void setPoint(int t, const double* y);

  int n_ = 0;
  int m_ = 0;
  int capacity_ = 0;
  // The place of the point that has left, until the next border; -1 when none.
  int vacant_ = -1;
  // The points, capacity_ lines of n_ coordinates.
  std::vector<double> ys_;
  // A, capacity_ by capacity_, line after line.
  std::vector<double> gram_;
  // Xi, n_ + 1 lines of capacity_ entries (Xi_aj: the linear coefficient a of L_j).
  std::vector<double> xi_;
  // Upsilon, (n_ + 1) by (n_ + 1).
  std::vector<double> upsilon_;
  // G, rank_ columns of capacity_ entries, column after column.
  std::vector<double> factor_;
  int rank_ = 0;
};

}  // namespace TALMIR

#endif
