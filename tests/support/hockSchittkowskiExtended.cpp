// The sixteen extended problems of the Hock-Schittkowski table (HS11, HS12, HS18, HS22,
// HS23, HS29, HS30, HS31, HS33, HS34, HS57, HS66, HS93, HS104, HS108, HS113), the same data
// as octave/tests/hockSchittkowskiProblems('extended'), written in this system's convention
// (every "<=" of the publication multiplied by -1 to the form ">= 0"). x* and f* as
// published: exact where the optimum has a closed form (HS11 and HS66 from the root of one
// equation in one unknown), otherwise the published digits (7 to 10). Multipliers at x*
// solve grad f(x*) = sum_k lambda*_k grad c_k(x*) over the active set (least squares at the
// published x* where it is rounded: a residual below 3e-7 of 1 + |grad f|).
#include <cmath>

#include "numeric/utilities.h"
#include "support/hockSchittkowskiTableProblem.h"

namespace TALMIR {
namespace testing_support {
namespace hs_table {

namespace {

const double kRoot2 = std::sqrt(2.0);
const double kRoot3 = std::sqrt(3.0);
const double kLog10 = std::log(10.0);
// HS11: the root of 2 t^3 + t - 5 = 0, x* = (t, t^2) (f on the curve x2 = x1^2).
constexpr double kHS11Root = 1.234772825053297;
// HS66: W(4), the root of w e^w = 4; x* = (log w, w, 4 / w).
constexpr double kHS66Root = 1.202167873197044;

// HS34 and HS66: x2 >= exp(x1), x3 >= exp(x2).
double exponentialChain(int j, const Vector& x) { return x[j + 1] - std::exp(x[j]); }
void exponentialChainGradient(int j, const Vector& x, Vector g) {
  g[j] = -std::exp(x[j]);
  g[j + 1] = 1;
}

// HS57: 44 observations (a_i, b_i) fitted by b = x1 + (0.49 - x1) exp(-x2 (a - 8)).
constexpr int kHS57Observations = 44;
constexpr double kHS57A[kHS57Observations] = {
    8,  8,  10, 10, 10, 10, 12, 12, 12, 12, 14, 14, 14, 16, 16, 16, 18, 18, 20, 20, 20, 22,
    22, 22, 24, 24, 24, 26, 26, 26, 28, 28, 30, 30, 30, 32, 32, 34, 36, 36, 38, 38, 40, 42};
constexpr double kHS57B[kHS57Observations] = {
    0.49, 0.49, 0.48, 0.47, 0.48, 0.47, 0.46, 0.46, 0.45, 0.43, 0.45, 0.43, 0.43, 0.44, 0.43,
    0.43, 0.46, 0.45, 0.42, 0.42, 0.43, 0.41, 0.41, 0.40, 0.42, 0.40, 0.40, 0.41, 0.40, 0.41,
    0.41, 0.40, 0.40, 0.40, 0.38, 0.41, 0.40, 0.40, 0.41, 0.38, 0.40, 0.40, 0.39, 0.39};

// f = sum_i r_i^2, r_i = b_i - x1 - (0.49 - x1) e_i, e_i = exp(-x2 (a_i - 8));
// dr_i/dx1 = e_i - 1, dr_i/dx2 = (0.49 - x1)(a_i - 8) e_i.
double hs57Objective(const Vector& x) {
  double f = 0;
  for (int i = 0; i < kHS57Observations; i++) {
    const double e = std::exp(-x[1] * (kHS57A[i] - 8));
    f += square(kHS57B[i] - x[0] - (0.49 - x[0]) * e);
  }
  return f;
}

void hs57Gradient(const Vector& x, Vector g) {
  g[0] = 0;
  g[1] = 0;
  for (int i = 0; i < kHS57Observations; i++) {
    const double e = std::exp(-x[1] * (kHS57A[i] - 8));
    const double r = kHS57B[i] - x[0] - (0.49 - x[0]) * e;
    g[0] += 2 * r * (e - 1);
    g[1] += 2 * r * (0.49 - x[0]) * (kHS57A[i] - 8) * e;
  }
}

// HS93: f = (0.0204 + 0.0607 x5^2) u + (0.0187 + 0.0437 x6^2) w, u = x1 x4 s, w = x2 x3 t,
// s = x1 + x2 + x3, t = x1 + 1.57 x2 + x4; c2 = 1 - 0.00062 x5^2 u - 0.00058 x6^2 w.
struct HS93Terms {
  double u, w;
  double du[4], dw[4];  // over x1 .. x4
  explicit HS93Terms(const Vector& x) {
    const double s = x[0] + x[1] + x[2];
    const double t = x[0] + 1.57 * x[1] + x[3];
    u = x[0] * x[3] * s;
    w = x[1] * x[2] * t;
    const double x14 = x[0] * x[3], x23 = x[1] * x[2];
    du[0] = x[3] * s + x14;
    du[1] = x14;
    du[2] = x14;
    du[3] = x[0] * s;
    dw[0] = x23;
    dw[1] = x[2] * t + 1.57 * x23;
    dw[2] = x[1] * t;
    dw[3] = x23;
  }
};

double hs93Objective(const Vector& x) {
  const HS93Terms h(x);
  return (0.0204 + 0.0607 * x[4] * x[4]) * h.u + (0.0187 + 0.0437 * x[5] * x[5]) * h.w;
}

void hs93Gradient(const Vector& x, Vector g) {
  const HS93Terms h(x);
  const double a = 0.0204 + 0.0607 * x[4] * x[4], b = 0.0187 + 0.0437 * x[5] * x[5];
  for (int i = 0; i < 4; i++) g[i] = a * h.du[i] + b * h.dw[i];
  g[4] = 2 * 0.0607 * x[4] * h.u;
  g[5] = 2 * 0.0437 * x[5] * h.w;
}

double hs93Constraint(int j, const Vector& x) {
  if (j == 0) return 0.001 * x[0] * x[1] * x[2] * x[3] * x[4] * x[5] - 2.07;
  const HS93Terms h(x);
  return 1 - 0.00062 * x[4] * x[4] * h.u - 0.00058 * x[5] * x[5] * h.w;
}

void hs93ConstraintGradient(int j, const Vector& x, Vector g) {
  if (j == 0) {
    for (int i = 0; i < 6; i++) {
      double product = 0.001;
      for (int k = 0; k < 6; k++)
        if (k != i) product *= x[k];
      g[i] = product;
    }
    return;
  }
  const HS93Terms h(x);
  const double a = 0.00062 * x[4] * x[4], b = 0.00058 * x[5] * x[5];
  for (int i = 0; i < 4; i++) g[i] = -a * h.du[i] - b * h.dw[i];
  g[4] = -2 * 0.00062 * x[4] * h.u;
  g[5] = -2 * 0.00058 * x[5] * h.w;
}

double hs104Objective(const Vector& x) {
  return 0.4 * std::pow(x[0], 0.67) * std::pow(x[6], -0.67) +
         0.4 * std::pow(x[1], 0.67) * std::pow(x[7], -0.67) + 10 - x[0] - x[1];
}

void hs104Gradient(const Vector& x, Vector g) {
  g.fillZero();
  g[0] = 0.268 * std::pow(x[0], -0.33) * std::pow(x[6], -0.67) - 1;
  g[1] = 0.268 * std::pow(x[1], -0.33) * std::pow(x[7], -0.67) - 1;
  g[6] = -0.268 * std::pow(x[0], 0.67) * std::pow(x[6], -1.67);
  g[7] = -0.268 * std::pow(x[1], 0.67) * std::pow(x[7], -1.67);
}

// c3, c4 = 1 - 4 y / z - 2 y^-0.71 / z - 0.0588 y^-1.3 w with (y, z, w) = (x3, x5, x7) and
// (x4, x6, x8); c5 and c6 hold f between 0.1 and 4.2.
double hs104Constraint(int j, const Vector& x) {
  if (j == 0) return 1 - 0.0588 * x[4] * x[6] - 0.1 * x[0];
  if (j == 1) return 1 - 0.0588 * x[5] * x[7] - 0.1 * x[0] - 0.1 * x[1];
  if (j == 2 || j == 3) {
    const double y = x[j], z = x[j + 2], w = x[j + 4];
    return 1 - 4 * y / z - 2 * std::pow(y, -0.71) / z - 0.0588 * std::pow(y, -1.3) * w;
  }
  if (j == 4) return hs104Objective(x) - 0.1;
  return 4.2 - hs104Objective(x);
}

void hs104ConstraintGradient(int j, const Vector& x, Vector g) {
  if (j == 0) {
    g[0] = -0.1;
    g[4] = -0.0588 * x[6];
    g[6] = -0.0588 * x[4];
  } else if (j == 1) {
    g[0] = -0.1;
    g[1] = -0.1;
    g[5] = -0.0588 * x[7];
    g[7] = -0.0588 * x[5];
  } else if (j == 2 || j == 3) {
    const double y = x[j], z = x[j + 2], w = x[j + 4];
    g[j] = -4 / z + 1.42 * std::pow(y, -1.71) / z + 0.07644 * std::pow(y, -2.3) * w;
    g[j + 2] = 4 * y / (z * z) + 2 * std::pow(y, -0.71) / (z * z);
    g[j + 4] = -0.0588 * std::pow(y, -1.3);
  } else {
    hs104Gradient(x, g);
    if (j == 5) g.scale(-1);
  }
}

// HS108: a figure of diameter 1, corners (x1, x2), (x3, x4), (x5, x6), (x7, x8), (0, x9),
// of largest area.
double hs108Objective(const Vector& x) {
  return -0.5 * (x[0] * x[3] - x[1] * x[2] + x[2] * x[8] - x[4] * x[8] + x[4] * x[7] - x[5] * x[6]);
}

void hs108Gradient(const Vector& x, Vector g) {
  g[0] = -0.5 * x[3];
  g[1] = 0.5 * x[2];
  g[2] = -0.5 * (x[8] - x[1]);
  g[3] = -0.5 * x[0];
  g[4] = -0.5 * (x[7] - x[8]);
  g[5] = 0.5 * x[6];
  g[6] = 0.5 * x[5];
  g[7] = -0.5 * x[4];
  g[8] = -0.5 * (x[2] - x[4]);
}

// Constraints 4..7 (from 0): 1 - (x_i - x_k)^2 - (x_{i+1} - x_{k+1})^2 over these (i, k).
constexpr int kHS108Pairs[4][2] = {{0, 4}, {0, 6}, {2, 4}, {2, 6}};

double hs108Constraint(int j, const Vector& x) {
  if (j == 0) return 1 - x[2] * x[2] - x[3] * x[3];
  if (j == 1) return 1 - x[8] * x[8];
  if (j == 2) return 1 - x[4] * x[4] - x[5] * x[5];
  if (j == 3) return 1 - x[0] * x[0] - square(x[1] - x[8]);
  if (j >= 4 && j <= 7) {
    const int i = kHS108Pairs[j - 4][0], k = kHS108Pairs[j - 4][1];
    return 1 - square(x[i] - x[k]) - square(x[i + 1] - x[k + 1]);
  }
  if (j == 8) return 1 - x[6] * x[6] - square(x[7] - x[8]);
  if (j == 9) return x[0] * x[3] - x[1] * x[2];
  if (j == 10) return x[2] * x[8];
  if (j == 11) return -x[4] * x[8];
  return x[4] * x[7] - x[5] * x[6];
}

void hs108ConstraintGradient(int j, const Vector& x, Vector g) {
  if (j == 0) {
    g[2] = -2 * x[2];
    g[3] = -2 * x[3];
  } else if (j == 1) {
    g[8] = -2 * x[8];
  } else if (j == 2) {
    g[4] = -2 * x[4];
    g[5] = -2 * x[5];
  } else if (j == 3) {
    g[0] = -2 * x[0];
    g[1] = -2 * (x[1] - x[8]);
    g[8] = 2 * (x[1] - x[8]);
  } else if (j >= 4 && j <= 7) {
    const int i = kHS108Pairs[j - 4][0], k = kHS108Pairs[j - 4][1];
    for (int d = 0; d < 2; d++) {
      g[i + d] = -2 * (x[i + d] - x[k + d]);
      g[k + d] = 2 * (x[i + d] - x[k + d]);
    }
  } else if (j == 8) {
    g[6] = -2 * x[6];
    g[7] = -2 * (x[7] - x[8]);
    g[8] = 2 * (x[7] - x[8]);
  } else if (j == 9) {
    g[0] = x[3];
    g[1] = -x[2];
    g[2] = -x[1];
    g[3] = x[0];
  } else if (j == 10) {
    g[2] = x[8];
    g[8] = x[2];
  } else if (j == 11) {
    g[4] = -x[8];
    g[8] = -x[4];
  } else {
    g[4] = x[7];
    g[5] = -x[6];
    g[6] = -x[5];
    g[7] = x[4];
  }
}

double hs113Objective(const Vector& x) {
  return x[0] * x[0] + x[1] * x[1] + x[0] * x[1] - 14 * x[0] - 16 * x[1] + square(x[2] - 10) +
         4 * square(x[3] - 5) + square(x[4] - 3) + 2 * square(x[5] - 1) + 5 * x[6] * x[6] +
         7 * square(x[7] - 11) + 2 * square(x[8] - 10) + square(x[9] - 7) + 45;
}

void hs113Gradient(const Vector& x, Vector g) {
  g[0] = 2 * x[0] + x[1] - 14;
  g[1] = 2 * x[1] + x[0] - 16;
  g[2] = 2 * (x[2] - 10);
  g[3] = 8 * (x[3] - 5);
  g[4] = 2 * (x[4] - 3);
  g[5] = 4 * (x[5] - 1);
  g[6] = 10 * x[6];
  g[7] = 14 * (x[7] - 11);
  g[8] = 4 * (x[8] - 10);
  g[9] = 2 * (x[9] - 7);
}

double hs113Constraint(int j, const Vector& x) {
  if (j == 0)
    return -3 * square(x[0] - 2) - 4 * square(x[1] - 3) - 2 * x[2] * x[2] + 7 * x[3] + 120;
  if (j == 1) return -5 * x[0] * x[0] - 8 * x[1] - square(x[2] - 6) + 2 * x[3] + 40;
  if (j == 2) return -0.5 * square(x[0] - 8) - 2 * square(x[1] - 4) - 3 * x[4] * x[4] + x[5] + 30;
  if (j == 3) return -x[0] * x[0] - 2 * square(x[1] - 2) + 2 * x[0] * x[1] - 14 * x[4] + 6 * x[5];
  return 3 * x[0] - 6 * x[1] - 12 * square(x[8] - 8) + 7 * x[9];
}

void hs113ConstraintGradient(int j, const Vector& x, Vector g) {
  if (j == 0) {
    g[0] = -6 * (x[0] - 2);
    g[1] = -8 * (x[1] - 3);
    g[2] = -4 * x[2];
    g[3] = 7;
  } else if (j == 1) {
    g[0] = -10 * x[0];
    g[1] = -8;
    g[2] = -2 * (x[2] - 6);
    g[3] = 2;
  } else if (j == 2) {
    g[0] = -(x[0] - 8);
    g[1] = -4 * (x[1] - 4);
    g[4] = -6 * x[4];
    g[5] = 1;
  } else if (j == 3) {
    g[0] = -2 * x[0] + 2 * x[1];
    g[1] = -4 * (x[1] - 2) + 2 * x[0];
    g[4] = -14;
    g[5] = 6;
  } else {
    g[0] = 3;
    g[1] = -6;
    g[8] = -24 * (x[8] - 8);
    g[9] = 7;
  }
}

}  // namespace

TableProblem::Definition extendedDefinition(const std::string& label) {
  const double inf = INF;
  if (label == "HS11") {
    // f = (x1 - 5)^2 + x2^2 - 25, x2 - x1^2 >= 0; the start (4.9, 0.1) violates c.
    const double t = kHS11Root;
    return {"HS11",
            {4.9, 0.1},
            {t, t * t},
            -8.498464223,
            {},
            {},
            {},
            {},
            1,
            [](const Vector& x) { return square(x[0] - 5) + x[1] * x[1] - 25; },
            [](const Vector& x, Vector g) {
              g[0] = 2 * (x[0] - 5);
              g[1] = 2 * x[1];
            },
            [](int, const Vector& x) { return x[1] - x[0] * x[0]; },
            [](int, const Vector& x, Vector g) {
              g[0] = -2 * x[0];
              g[1] = 1;
            },
            {4},
            {2 * t * t}};
  }
  if (label == "HS12") {
    // f = 0.5 x1^2 + x2^2 - x1 x2 - 7 x1 - 7 x2, 25 - 4 x1^2 - x2^2 >= 0.
    return {"HS12",
            {0, 0},
            {2, 3},
            -30,
            {},
            {},
            {},
            {},
            1,
            [](const Vector& x) {
              return 0.5 * x[0] * x[0] + x[1] * x[1] - x[0] * x[1] - 7 * x[0] - 7 * x[1];
            },
            [](const Vector& x, Vector g) {
              g[0] = x[0] - x[1] - 7;
              g[1] = 2 * x[1] - x[0] - 7;
            },
            [](int, const Vector& x) { return 25 - 4 * x[0] * x[0] - x[1] * x[1]; },
            [](int, const Vector& x, Vector g) {
              g[0] = -8 * x[0];
              g[1] = -2 * x[1];
            },
            {4},
            {0.5}};
  }
  if (label == "HS18") {
    // f = 0.01 x1^2 + x2^2, x1 x2 - 25 >= 0, x1^2 + x2^2 - 25 >= 0, 2 <= x1 <= 50,
    // 0 <= x2 <= 50; the start (2, 2) violates c1.
    return {"HS18",
            {2, 2},
            {std::sqrt(250.0), std::sqrt(2.5)},
            5,
            {2, 0},
            {50, 50},
            {},
            {},
            2,
            [](const Vector& x) { return 0.01 * x[0] * x[0] + x[1] * x[1]; },
            [](const Vector& x, Vector g) {
              g[0] = 0.02 * x[0];
              g[1] = 2 * x[1];
            },
            [](int j, const Vector& x) {
              return j == 0 ? x[0] * x[1] - 25 : x[0] * x[0] + x[1] * x[1] - 25;
            },
            [](int j, const Vector& x, Vector g) {
              g[0] = j == 0 ? x[1] : 2 * x[0];
              g[1] = j == 0 ? x[0] : 2 * x[1];
            },
            {4},
            {0.2}};
  }
  if (label == "HS22") {
    // f = (x1 - 2)^2 + (x2 - 1)^2, 2 - x1 - x2 >= 0, x2 - x1^2 >= 0; the start (2, 2)
    // violates both.
    return {"HS22",
            {2, 2},
            {1, 1},
            1,
            {},
            {},
            {{-1, -1}},
            {-2},
            1,
            [](const Vector& x) { return square(x[0] - 2) + square(x[1] - 1); },
            [](const Vector& x, Vector g) {
              g[0] = 2 * (x[0] - 2);
              g[1] = 2 * (x[1] - 1);
            },
            [](int, const Vector& x) { return x[1] - x[0] * x[0]; },
            [](int, const Vector& x, Vector g) {
              g[0] = -2 * x[0];
              g[1] = 1;
            },
            {4, 5},
            {2.0 / 3, 2.0 / 3}};
  }
  if (label == "HS23") {
    // f = x1^2 + x2^2, x1 + x2 >= 1, x1^2 + x2^2 >= 1, 9 x1^2 + x2^2 >= 9, x1^2 >= x2,
    // x2^2 >= x1, -50 <= x <= 50; the start (3, 1) violates c4.
    return {"HS23",
            {3, 1},
            {1, 1},
            2,
            {-50, -50},
            {50, 50},
            {{1, 1}},
            {1},
            4,
            [](const Vector& x) { return x[0] * x[0] + x[1] * x[1]; },
            [](const Vector& x, Vector g) {
              g[0] = 2 * x[0];
              g[1] = 2 * x[1];
            },
            [](int j, const Vector& x) {
              if (j == 0) return x[0] * x[0] + x[1] * x[1] - 1;
              if (j == 1) return 9 * x[0] * x[0] + x[1] * x[1] - 9;
              if (j == 2) return x[0] * x[0] - x[1];
              return x[1] * x[1] - x[0];
            },
            [](int j, const Vector& x, Vector g) {
              if (j == 0) {
                g[0] = 2 * x[0];
                g[1] = 2 * x[1];
              } else if (j == 1) {
                g[0] = 18 * x[0];
                g[1] = 2 * x[1];
              } else if (j == 2) {
                g[0] = 2 * x[0];
                g[1] = -1;
              } else {
                g[0] = -1;
                g[1] = 2 * x[1];
              }
            },
            {7, 8},
            {2, 2}};
  }
  if (label == "HS29") {
    // f = -x1 x2 x3, 48 - x1^2 - 2 x2^2 - 4 x3^2 >= 0. One of four optima (x2 and x3 of
    // either sign, x1 > 0): the one in the start's orthant.
    return {
        "HS29",
        {1, 1, 1},
        {4, 2 * kRoot2, 2},
        -16 * kRoot2,
        {},
        {},
        {},
        {},
        1,
        [](const Vector& x) { return -x[0] * x[1] * x[2]; },
        [](const Vector& x, Vector g) {
          g[0] = -x[1] * x[2];
          g[1] = -x[0] * x[2];
          g[2] = -x[0] * x[1];
        },
        [](int, const Vector& x) { return 48 - x[0] * x[0] - 2 * x[1] * x[1] - 4 * x[2] * x[2]; },
        [](int, const Vector& x, Vector g) {
          g[0] = -2 * x[0];
          g[1] = -4 * x[1];
          g[2] = -8 * x[2];
        },
        {6},
        {kRoot2 / 2}};
  }
  if (label == "HS30") {
    // f = |x|^2, x1^2 + x2^2 - 1 >= 0, 1 <= x1 <= 10, -10 <= x2, x3 <= 10. At x* = (1, 0, 0)
    // the bound x1 >= 1 and c have parallel gradients (e1 and 2 e1): the multipliers are not
    // unique; these are the least-squares ones of least norm.
    return {"HS30",
            {1, 1, 1},
            {1, 0, 0},
            1,
            {1, -10, -10},
            {10, 10, 10},
            {},
            {},
            1,
            [](const Vector& x) { return x[0] * x[0] + x[1] * x[1] + x[2] * x[2]; },
            [](const Vector& x, Vector g) {
              for (int i = 0; i < 3; i++) g[i] = 2 * x[i];
            },
            [](int, const Vector& x) { return x[0] * x[0] + x[1] * x[1] - 1; },
            [](int, const Vector& x, Vector g) {
              g[0] = 2 * x[0];
              g[1] = 2 * x[1];
            },
            {0, 6},
            {0.4, 0.8}};
  }
  if (label == "HS31") {
    // f = 9 x1^2 + x2^2 + 9 x3^2, x1 x2 - 1 >= 0, -10 <= x1 <= 10, 1 <= x2 <= 10,
    // -10 <= x3 <= 1.
    return {"HS31",
            {1, 1, 1},
            {1 / kRoot3, kRoot3, 0},
            6,
            {-10, 1, -10},
            {10, 10, 1},
            {},
            {},
            1,
            [](const Vector& x) { return 9 * x[0] * x[0] + x[1] * x[1] + 9 * x[2] * x[2]; },
            [](const Vector& x, Vector g) {
              g[0] = 18 * x[0];
              g[1] = 2 * x[1];
              g[2] = 18 * x[2];
            },
            [](int, const Vector& x) { return x[0] * x[1] - 1; },
            [](int, const Vector& x, Vector g) {
              g[0] = x[1];
              g[1] = x[0];
            },
            {6},
            {6}};
  }
  if (label == "HS33") {
    // f = (x1 - 1)(x1 - 2)(x1 - 3) + x3, x3^2 - x1^2 - x2^2 >= 0, |x|^2 - 4 >= 0, x >= 0,
    // x3 <= 5. From the start (0, 0, 3) a descent can end at the local minimum (0, 0, 2),
    // f = -4.
    return {"HS33",
            {0, 0, 3},
            {0, kRoot2, kRoot2},
            kRoot2 - 6,
            {0, 0, 0},
            {inf, inf, 5},
            {},
            {},
            2,
            [](const Vector& x) { return (x[0] - 1) * (x[0] - 2) * (x[0] - 3) + x[2]; },
            [](const Vector& x, Vector g) {
              g[0] = 3 * x[0] * x[0] - 12 * x[0] + 11;
              g[1] = 0;
              g[2] = 1;
            },
            [](int j, const Vector& x) {
              if (j == 0) return x[2] * x[2] - x[0] * x[0] - x[1] * x[1];
              return x[0] * x[0] + x[1] * x[1] + x[2] * x[2] - 4;
            },
            [](int j, const Vector& x, Vector g) {
              const double sign = j == 0 ? -1 : 1;
              g[0] = 2 * sign * x[0];
              g[1] = 2 * sign * x[1];
              g[2] = 2 * x[2];
            },
            {0, 6, 7},
            {11, kRoot2 / 8, kRoot2 / 8}};
  }
  if (label == "HS34") {
    // f = -x1, x2 >= exp(x1), x3 >= exp(x2), 0 <= x <= (100, 100, 10).
    // x* = (log log 10, log 10, 10), on x3 <= 10.
    return {"HS34",
            {0, 1.05, 2.9},
            {std::log(kLog10), kLog10, 10},
            -std::log(kLog10),
            {0, 0, 0},
            {100, 100, 10},
            {},
            {},
            2,
            [](const Vector& x) { return -x[0]; },
            [](const Vector&, Vector g) {
              g[0] = -1;
              g[1] = 0;
              g[2] = 0;
            },
            exponentialChain,
            exponentialChainGradient,
            {5, 6, 7},
            {1 / (10 * kLog10), 1 / kLog10, 1 / (10 * kLog10)}};
  }
  if (label == "HS57") {
    // Least squares on 44 observations, 0.49 x2 - x1 x2 - 0.09 >= 0, x1 >= 0.4, x2 >= -4.
    return {"HS57",
            {0.42, 5},
            {0.419952675, 1.284845629},
            0.02845966972,
            {0.4, -4},
            {inf, inf},
            {},
            {},
            1,
            hs57Objective,
            hs57Gradient,
            [](int, const Vector& x) { return 0.49 * x[1] - x[0] * x[1] - 0.09; },
            [](int, const Vector& x, Vector g) {
              g[0] = -x[1];
              g[1] = 0.49 - x[0];
            },
            {4},
            {0.06671351247}};
  }
  if (label == "HS66") {
    // f = 0.2 x3 - 0.8 x1 on the constraints of HS34.
    const double w = kHS66Root;
    return {"HS66",
            {0, 1.05, 2.9},
            {std::log(w), w, 4 / w},
            0.8 / w - 0.8 * std::log(w),
            {0, 0, 0},
            {100, 100, 10},
            {},
            {},
            2,
            [](const Vector& x) { return 0.2 * x[2] - 0.8 * x[0]; },
            [](const Vector&, Vector g) {
              g[0] = -0.8;
              g[1] = 0;
              g[2] = 0.2;
            },
            exponentialChain,
            exponentialChainGradient,
            {6, 7},
            {0.8 / w, 0.2}};
  }
  if (label == "HS93") {
    // n = 6, x >= 0, two non-linear constraints, both active.
    return {"HS93",
            {5.54, 4.4, 12.02, 11.82, 0.702, 0.852},
            {5.332666, 4.656744, 10.43299, 12.08230, 0.7526074, 0.8786508},
            135.075961,
            std::vector<double>(6, 0),
            std::vector<double>(6, inf),
            {},
            {},
            2,
            hs93Objective,
            hs93Gradient,
            hs93Constraint,
            hs93ConstraintGradient,
            {12, 13},
            {71.45945316, 62.15212307}};
  }
  if (label == "HS104") {
    // n = 8, 0.1 <= x <= 10, six non-linear constraints; c1 .. c4 active.
    return {"HS104",
            {6, 3, 0.4, 0.2, 6, 6, 1, 0.5},
            {6.465114, 2.232709, 0.6673975, 0.5957564, 5.932676, 5.527235, 1.013322, 0.4006682},
            3.9511634396,
            std::vector<double>(8, 0.1),
            std::vector<double>(8, 10),
            {},
            {},
            6,
            hs104Objective,
            hs104Gradient,
            hs104Constraint,
            hs104ConstraintGradient,
            {16, 17, 18, 19},
            {2.359689664, 6.205502736, 0.9276199398, 0.847201175}};
  }
  if (label == "HS108") {
    // n = 9, x9 >= 0, thirteen non-linear constraints. x* is not isolated; x9 >= 0, c11 and
    // c12 are active at it with zero multipliers; the six listed carry 1/(4 sqrt 3) each, to
    // the digits of x*.
    std::vector<double> lower(9, -inf);
    lower[8] = 0;
    return {"HS108",
            std::vector<double>(9, 1),
            {0.8841292, 0.4672425, 0.03742076, 0.9992996, 0.8841292, 0.4672425, 0.03742076,
             0.9992996, 0},
            -0.8660254038,
            lower,
            std::vector<double>(9, inf),
            {},
            {},
            13,
            hs108Objective,
            hs108Gradient,
            hs108Constraint,
            hs108ConstraintGradient,
            {18, 20, 21, 23, 24, 26},
            {0.1443375604, 0.1443375626, 0.1443375626, 0.1443375788, 0.1443375788, 0.1443375604}};
  }
  if (label == "HS113") {
    // n = 10, three linear and five non-linear constraints; the linear ones and c1, c2, c4
    // active.
    return {"HS113",
            {2, 3, 5, 5, 1, 2, 7, 3, 6, 10},
            {2.171996, 2.363683, 8.773926, 5.095984, 0.9906548, 1.430574, 1.321644, 9.828726,
             8.280092, 8.375927},
            24.3062091,
            {},
            {},
            {{-4, -5, 0, 0, 0, 0, 3, -9, 0, 0},
             {-10, 8, 0, 0, 0, 0, 17, -2, 0, 0},
             {8, -2, 0, 0, 0, 0, 0, 0, -5, 2}},
            {-105, 0, -12},
            5,
            hs113Objective,
            hs113Gradient,
            hs113Constraint,
            hs113ConstraintGradient,
            {20, 21, 22, 23, 24, 26},
            {1.716532883, 0.47452008, 1.375926458, 0.02054549699, 0.3120286137, 0.2870493158}};
  }
  return {};
}

}  // namespace hs_table
}  // namespace testing_support
}  // namespace TALMIR
