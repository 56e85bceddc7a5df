// Shared test fixtures: capture of everything printed through the console sink, a count of
// the waits for one character (which never block in tests), and a check of fatal exits.
#ifndef TALMIR_TESTS_SUPPORT_TESTSUPPORT_H
#define TALMIR_TESTS_SUPPORT_TESTSUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "driver/diagnostics.h"

namespace TALMIR {
namespace testing_support {

// Everything printed through the console sink since the last clearConsole().
const std::string& consoleText();
void clearConsole();
// Number of waits for one character since the last clearConsole().
int keyWaits();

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
