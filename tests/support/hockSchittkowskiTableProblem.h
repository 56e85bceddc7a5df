// The closure-based problem behind the Hock-Schittkowski tables (hockSchittkowski.cpp, the
// original ten; hockSchittkowskiExtended.cpp, the sixteen others): one Definition per
// problem, its functions given as closures. Internal to tests/support.
#ifndef TALMIR_TESTS_SUPPORT_HOCKSCHITTKOWSKITABLEPROBLEM_H
#define TALMIR_TESTS_SUPPORT_HOCKSCHITTKOWSKITABLEPROBLEM_H

#include <functional>
#include <string>
#include <vector>

#include "support/hockSchittkowski.h"

namespace TALMIR {
namespace testing_support {
namespace hs_table {

using Objective = std::function<double(const Vector&)>;
using Gradient = std::function<void(const Vector&, Vector)>;
using Constraint = std::function<double(int, const Vector&)>;
using ConstraintGradient = std::function<void(int, const Vector&, Vector)>;

// One problem of the table, its functions given as closures.
class TableProblem : public HockSchittkowskiProblem {
 public:
  struct Definition {
    const char* label;
    std::vector<double> start, optimum;
    double optimalValue;
    std::vector<double> lower, upper;  // empty: no bounds
    std::vector<std::vector<double>> lines;
    std::vector<double> rightHandSides;
    int nonlinearCount;
    Objective f;
    Gradient g;
    Constraint c;
    ConstraintGradient dc;
    std::vector<int> active;
    std::vector<double> multipliers;
  };

  explicit TableProblem(Definition d)
      : HockSchittkowskiProblem(d.label, d.start, d.optimum, d.optimalValue),
        f_(d.f),
        g_(d.g),
        c_(d.c),
        dc_(d.dc) {
    if (!d.lower.empty()) setBounds(d.lower, d.upper);
    if (!d.lines.empty()) setLinearConstraints(d.lines, d.rightHandSides);
    nNLConstraints = d.nonlinearCount;
    finishSetup(d.active, d.multipliers);
  }

  double objective(const Vector& x) const override { return f_(x); }
  void objectiveGradient(const Vector& x, Vector g) const override { g_(x, g); }
  double nonlinearConstraint(int j, const Vector& x) const override { return c_(j, x); }
  void nonlinearConstraintGradient(int j, const Vector& x, Vector g) const override {
    g.fillZero();
    dc_(j, x, g);
  }

 private:
  Objective f_;
  Gradient g_;
  Constraint c_;
  ConstraintGradient dc_;
};

inline const Constraint kNoConstraint = [](int, const Vector&) { return 0.0; };
inline const ConstraintGradient kNoConstraintGradient = [](int, const Vector&, Vector) {};

// The sixteen extended problems (hockSchittkowskiExtended.cpp); label nullptr when unknown.
TableProblem::Definition extendedDefinition(const std::string& label);

}  // namespace hs_table
}  // namespace testing_support
}  // namespace TALMIR

#endif
