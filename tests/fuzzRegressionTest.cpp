// Replays every input of fuzz/regressions through the fuzz target's problem decoder: each
// one once crashed or hung the optimizer, and must now end cleanly (a result, no model, or a
// fatal exit) within the test's time.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzzProblem.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

std::vector<std::string> regressionFiles() {
  std::vector<std::string> files;
  if (DIR* dir = opendir(TALMIR_FUZZ_REGRESSION_DIR)) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.')
        files.push_back(std::string(TALMIR_FUZZ_REGRESSION_DIR) + "/" + entry->d_name);
    closedir(dir);
  }
  return files;
}

// eigenvalueBisectionWithInfiniteBound: values of 1.7e308 gave a model Hessian whose
// Gershgorin bound was infinite, and the bisection for its smallest eigenvalue never ended.
TEST(FuzzRegression, EveryFoundInputEndsCleanly) {
  const std::vector<std::string> files = regressionFiles();
  ASSERT_FALSE(files.empty()) << "no input in " << TALMIR_FUZZ_REGRESSION_DIR;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    const int outcome = fuzzing::runFuzzProblem(bytes.data(), bytes.size());
    EXPECT_TRUE(outcome == 0 || outcome == 1 || outcome == 2) << file << ": " << outcome;
  }
  setVerbosityLevel(0);
}

}  // namespace
}  // namespace TALMIR
