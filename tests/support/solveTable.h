// The Hock-Schittkowski problems that the hosts solve through solve(), as Problem values over
// the problems of tests/support (hockSchittkowski.h, hockSchittkowskiEqualities.h): the C++
// test of solve compares them with runOptimizer on the same problems, and the Python tests
// solve the same table through the module (python/tests/hockSchittkowskiTable.py holds the
// problems written again in Python, expression for expression, so that every value is the
// same to the bit).
#ifndef TALMIR_TESTS_SUPPORT_SOLVETABLE_H
#define TALMIR_TESTS_SUPPORT_SOLVETABLE_H

#include <memory>
#include <string>
#include <vector>

#include "api/Options.h"
#include "api/Problem.h"
#include "objective/ObjectiveFunction.h"

namespace TALMIR {
namespace testing_support {

struct SolveCase {
  std::string label;
  double rhoStart;
};

// HS1, HS21, HS35, HS43, HS65, HS76 (bounds, linear rows, inequalities, infeasible starts),
// circle, circleStrip, HS6 (equalities).
std::vector<SolveCase> solveTableCases();

// The options of the table: no rescaling (the problems are compared with runOptimizer on
// the objective itself), rhoEnd 1e-6, a budget of passes that ends every run.
Options solveTableOptions(const SolveCase& c);
// runOptimizer's niter for the same budget.
int solveTableIterations();

// A problem of the table: source holds the problem of tests/support (its counters at 0);
// problem calls its functions uncounted and counts its own calls.
struct TableEntry {
  std::unique_ptr<ObjectiveFunction> source;
  Problem problem;
  int objectiveCalls = 0;
  int inequalityCalls = 0;
  int equalityCalls = 0;
};
// nullptr for a label the table does not know.
std::unique_ptr<TableEntry> makeTableEntry(const std::string& label);

}  // namespace testing_support
}  // namespace TALMIR

#endif
