// libFuzzer target over the optimizer's C++ entry runOptimizer: arbitrary small problems
// (fuzzProblem.h). Build and run with  make fuzz  (longer) or  make test  (a few seconds).
#include <cstddef>
#include <cstdint>

#include "diagnostics/diagnostics.h"
#include "fuzzProblem.h"

namespace {
void discardText(const char*) {}
int noKey() { return -1; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TALMIR::setConsoleSink(discardText);
  TALMIR::setKeyReader(noKey);
  TALMIR::fuzzing::runFuzzProblem(data, size);
  return 0;
}
