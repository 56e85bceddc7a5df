/*
 * Pins down what reaches the console, and how often a key is awaited, when messages are printed
 * and when a fatal exit is raised. The captured console text and the verbosity level outlive a
 * single test, so the fixture clears the first before each test and resets the second after it.
 */
#include <string>

#include "diagnostics/diagnostics.h"
#include "support/TestSupport.h"

namespace TALMIR {
namespace {

using testing_support::clearConsole;
using testing_support::consoleText;
using testing_support::keyWaits;

class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override { clearConsole(); }
  void TearDown() override { setVerbosityLevel(0); }
};

TEST_F(DiagnosticsTest, MessageIsFilteredByVerbosityThreshold) {
  struct Case {
    int verbosity;
    // A message of level 1 appears while the verbosity is at most 1, so 2 is the first value that
    // drops it.
    bool printed;
  } cases[] = {{0, true}, {1, true}, {2, false}};
  for (const Case& c : cases) {
    clearConsole();
    setVerbosityLevel(c.verbosity);
    messagePrintf(1, "value=%d\n", 7);
    EXPECT_EQ(consoleText(), c.printed ? "value=7\n" : "") << "verbosity " << c.verbosity;
  }
}

TEST_F(DiagnosticsTest, PercentSignInFormattedTextIsPrintedLiterally) {
  // The argument holds conversion specifiers; using the formatted result as a format again would
  // read arguments that don't exist.
  messagePrintf(1, "%s\n", "100%s %d %n");
  EXPECT_EQ(consoleText(), "100%s %d %n\n");
}

TEST_F(DiagnosticsTest, OverlongMessageIsTruncatedToBuffer) {
  // The length must exceed the buffer; one byte goes to the terminator, hence the size minus 1.
  std::string longText(40000, 'x');
  messagePrintf(1, "%s", longText.c_str());
  EXPECT_EQ(consoleText().size(), static_cast<size_t>(kMessageBufferSize - 1));
  EXPECT_EQ(consoleText(), longText.substr(0, kMessageBufferSize - 1));
}

TEST_F(DiagnosticsTest, FatalExitPrintsFixedTextWithSignedCodeAndThrows) {
  // -1 must print as -1, not wrapped to 255.
  for (int code : {255, -1, 244}) {
    EXPECT_FATAL_EXIT(fatalExit(code), code);
    EXPECT_EQ(consoleText(), "ERROR: Unexpected exit of TALMIR (exit code=" + std::to_string(code) +
                                 ").\n"
                                 "  A small memory leak has been most certainly produced.\n"
                                 "  The system is still stable but I advise you anyway to\n"
                                 "  save your work and restart the Matlab session. This\n"
                                 "  will be fixed in future release of TALMIR.\n");
  }
}

TEST_F(DiagnosticsTest, FatalExitTextIsNotFilteredByVerbosity) {
  setVerbosityLevel(2);
  EXPECT_FATAL_EXIT(fatalError(ExitCode::sizeMismatch, KeyWait::wait, "site message\n"),
                    ExitCode::sizeMismatch);
  EXPECT_EQ(consoleText().find("site message"), std::string::npos);
  EXPECT_NE(consoleText().find("exit code=254"), std::string::npos);
  EXPECT_EQ(keyWaits(), 1);
}

TEST_F(DiagnosticsTest, FailureSiteWaitsOnlyWhenAsked) {
  EXPECT_FATAL_EXIT(fatalError(ExitCode::interpolationDegree, KeyWait::noWait, "degree %d\n", 3),
                    ExitCode::interpolationDegree);
  // rfind from position 0 matches only a prefix, so the site message must come first.
  EXPECT_EQ(consoleText().rfind("degree 3\nERROR: Unexpected exit of TALMIR (exit code=244)", 0),
            0u);
  EXPECT_EQ(keyWaits(), 0);
}

}  // namespace
}  // namespace TALMIR
