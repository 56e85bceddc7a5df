// Prints the results of solve() on the problems of tests/support/solveTable.h, one JSON
// object per line: label, x, f, multipliers, reason, message, evaluations, failures,
// constraint calls, iterations, rho, maxViolation and the trace (17 significant digits, so
// that every double reads back to the same bits). The Python tests compare the module's
// results on the same table with these.
//   usage: hockSchittkowskiSolveTable [LABEL...]   (no label: the whole table)
#include <cstdio>
#include <string>
#include <vector>

#include "api/solve.h"
#include "support/solveTable.h"

namespace {

using TALMIR::testing_support::SolveCase;

void printNumber(double v) {
  if (v != v) {
    std::printf("NaN");
  } else if (v == 1.0 / 0.0 || v == -1.0 / 0.0) {
    std::printf(v > 0 ? "Infinity" : "-Infinity");
  } else {
    std::printf("%.17g", v);
  }
}

void printArray(const char* name, const double* v, size_t count) {
  std::printf("\"%s\": [", name);
  for (size_t i = 0; i < count; i++) {
    if (i > 0) std::printf(", ");
    printNumber(v[i]);
  }
  std::printf("]");
}

bool solveCase(const SolveCase& c) {
  auto entry = TALMIR::testing_support::makeTableEntry(c.label);
  if (entry == nullptr) {
    std::fprintf(stderr, "unknown problem %s\n", c.label.c_str());
    return false;
  }
  const TALMIR::Summary s =
      TALMIR::solve(entry->problem, TALMIR::testing_support::solveTableOptions(c));
  std::printf("{\"label\": \"%s\", ", c.label.c_str());
  printArray("x", s.x.data(), s.x.size());
  std::printf(", \"f\": ");
  printNumber(s.f);
  std::printf(", ");
  printArray("multipliers", s.multipliers.data(), s.multipliers.size());
  std::printf(", \"reason\": \"%s\", \"status\": %d", TALMIR::reasonName(s.reason), s.exitFlag());
  std::printf(", \"evaluations\": %d, \"failures\": %d, \"constraintCalls\": %lld", s.evaluations,
              s.failedEvaluations, s.constraintCalls);
  std::printf(", \"iterations\": %d, \"rhoReductions\": %d, \"rho\": ", s.iterations,
              s.rhoReductions);
  printNumber(s.rho);
  std::printf(", \"maxViolation\": ");
  printNumber(s.maxViolation);
  std::printf(", \"traceLines\": %d, ", s.traceLines);
  printArray("trace", s.trace.data(), s.trace.size());
  std::printf("}\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<SolveCase> cases = TALMIR::testing_support::solveTableCases();
  bool ok = true;
  for (const SolveCase& c : cases) {
    bool wanted = argc == 1;
    for (int i = 1; i < argc; i++) wanted = wanted || c.label == argv[i];
    if (wanted) ok = solveCase(c) && ok;
  }
  return ok ? 0 : 1;
}
