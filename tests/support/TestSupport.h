// Shared test fixtures: capture of everything printed through the console sink, a count of
// the waits for one character (which never block in tests), and a check of fatal exits.
#ifndef TALMIR_TESTS_SUPPORT_TESTSUPPORT_H
#define TALMIR_TESTS_SUPPORT_TESTSUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "driver/runOptimizer.h"
#include "numeric/Matrix.h"
#include "numeric/Vector.h"

namespace TALMIR {
namespace testing_support {

// The settings of a run that starts from the given interpolation set.
inline RunSettings startingFrom(InitialPoints design) {
  RunSettings settings;
  settings.initialPoints = design;
  return settings;
}

// Everything printed through the console sink since the last clearConsole().
const std::string& consoleText();
void clearConsole();
// Number of waits for one character since the last clearConsole().
int keyWaits();
// A function told of every text printed through the console sink, after its capture (none
// when empty); a test that sets one clears it before it ends.
void setConsoleListener(std::function<void(const char*)> listener);

// A vector holding the given entries.
inline Vector makeVector(std::initializer_list<double> values) {
  std::vector<double> copy(values);
  return Vector(static_cast<int>(copy.size()), copy.data());
}

// A matrix holding the given lines (all of the same length).
inline Matrix makeMatrix(std::initializer_list<std::initializer_list<double>> lines) {
  const int columns = lines.size() == 0 ? 0 : static_cast<int>(lines.begin()->size());
  Matrix m(static_cast<int>(lines.size()), columns);
  int i = 0;
  for (const auto& line : lines) {
    int j = 0;
    for (double x : line) m[i][j++] = x;
    i++;
  }
  return m;
}

// The entries of v, for comparisons with EXPECT_EQ and readable failure messages.
inline std::vector<double> entriesOf(const Vector& v) {
  return std::vector<double>(v.data(), v.data() + v.size());
}

// The columnCount() entries of line i of m.
inline std::vector<double> lineOf(const Matrix& m, int i) {
  return std::vector<double>(m[i], m[i] + m.columnCount());
}

// The line of an evaluation record (n coordinates, the value, the error flag) with the
// smallest value among the successful ones; -1 when none succeeded.
inline int bestSuccessfulLine(const Matrix& data, int n) {
  int best = -1;
  for (int i = 0; i < data.lineCount(); i++) {
    if (data[i][n + 1] != 0) continue;
    if (best < 0 || data[i][n] < data[best][n]) best = i;
  }
  return best;
}

}  // namespace testing_support
}  // namespace TALMIR

// Runs statement, which must end in a fatal exit with the given code. The console text
// printed meanwhile is left in consoleText() for further checks.
#define EXPECT_FATAL_EXIT(statement, expectedCode)                            \
  do {                                                                        \
    ::TALMIR::testing_support::clearConsole();                                \
    bool fatalExitSeen_ = false;                                              \
    try {                                                                     \
      statement;                                                              \
    } catch (const ::TALMIR::FatalExitError& error_) {                        \
      fatalExitSeen_ = true;                                                  \
      EXPECT_EQ(error_.code(), static_cast<int>(expectedCode));               \
    }                                                                         \
    EXPECT_TRUE(fatalExitSeen_) << "expected a fatal exit from: " #statement; \
  } while (0)

#endif
