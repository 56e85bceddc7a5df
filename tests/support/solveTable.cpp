/*
 * Builds the table of test problems: each label is looked up in two families of problems, and the
 * match is wrapped as a Problem whose closures forward to it. The numeric data is copied once,
 * while function values are computed by the source object at each call. The entry owns that source
 * and holds the call counters, so its Problem is usable only while the entry lives.
 */
#include "support/solveTable.h"

#include "numeric/Vector.h"
#include "support/hockSchittkowski.h"
#include "support/hockSchittkowskiEqualities.h"

namespace TALMIR {
namespace testing_support {

namespace {

// Every run of the table ends by itself in fewer passes.
constexpr int kPassBudget = 5000;

std::vector<double> entries(const Vector& v) {
  return std::vector<double>(v.data(), v.data() + v.size());
}

// The problem's data as solve reads it (bounds, rows, counts).
void copyData(const ObjectiveFunction& o, Problem* p) {
  const int n = o.xStart.size();
  p->x0 = entries(o.xStart);
  p->lower = entries(o.bl);
  p->upper = entries(o.bu);
  // Rows are laid end to end, n entries each, so with n = 3 row 1 starts at index 3.
  for (int i = 0; i < o.A.lineCount(); i++)
    p->linearRows.insert(p->linearRows.end(), o.A[i], o.A[i] + n);
  p->b = entries(o.b);
  p->inequalityCount = o.nNLConstraints;
  p->equalityCount = o.nNLEqualities;
}

}  // namespace

std::vector<SolveCase> solveTableCases() {
  return {{"HS1", 0.1},  {"HS21", 1},     {"HS35", 0.1},        {"HS43", 0.1}, {"HS65", 0.1},
          {"HS76", 0.1}, {"circle", 0.1}, {"circleStrip", 0.1}, {"HS6", 0.1}};
}

Options solveTableOptions(const SolveCase& c) {
  Options options;
  options.rhoStart = c.rhoStart;
  options.rhoEnd = 1e-6;
  options.maxIterations = kPassBudget - 1;
  options.maxEvaluations = Options::kNoLimit;
  options.scaling = Scaling::none;
  return options;
}

// One more than maxIterations in solveTableOptions: 5000 here against 4999 there.
int solveTableIterations() { return kPassBudget; }

std::unique_ptr<TableEntry> makeTableEntry(const std::string& label) {
  auto entry = std::make_unique<TableEntry>();
  // The closures keep this raw pointer; returning the unique_ptr moves ownership, not the heap
  // object, so the pointer stays valid.
  TableEntry* e = entry.get();
  Problem& p = e->problem;
  if (auto hs = makeHockSchittkowskiProblem(label)) {
    const HockSchittkowskiProblem* source = hs.get();
    copyData(*source, &p);
    const int n = source->n();
    p.objective = [e, source, n](const double* x, int* flag) {
      e->objectiveCalls++;
      *flag = 0;
      return source->objective(Vector(n, x));
    };
    // Set even when nNLConstraints is 0: a call then writes no values but is still counted. One
    // call counts once, however many constraints it fills.
    p.inequalities = [e, source, n](const double* x, double* values, int* flag) {
      e->inequalityCalls++;
      *flag = 0;
      for (int j = 0; j < source->nNLConstraints; j++)
        values[j] = source->nonlinearConstraint(j, Vector(n, x));
    };
    e->source = std::move(hs);
    return entry;
  }
  // Reached only when the first lookup finds nothing, so a label known to both gives the
  // HockSchittkowskiProblem.
  if (auto eq = makeEqualityProblem(label)) {
    const EqualityProblem* source = eq.get();
    copyData(*source, &p);
    const int n = source->xStart.size();
    p.objective = [e, source, n](const double* x, int* flag) {
      e->objectiveCalls++;
      *flag = 0;
      return source->objective(Vector(n, x));
    };
    p.inequalities = [e, source, n](const double* x, double* values, int* flag) {
      e->inequalityCalls++;
      *flag = 0;
      for (int j = 0; j < source->nNLConstraints; j++)
        values[j] = source->inequality(j, Vector(n, x));
    };
    p.equalities = [e, source, n](const double* x, double* values, int* flag) {
      e->equalityCalls++;
      *flag = 0;
      for (int j = 0; j < source->nNLEqualities; j++) values[j] = source->equality(j, Vector(n, x));
    };
    // Hands over ownership without moving the problem itself, so the source pointer in the
    // closures still holds.
    e->source = std::move(eq);
    return entry;
  }
  return nullptr;
}

}  // namespace testing_support
}  // namespace TALMIR
