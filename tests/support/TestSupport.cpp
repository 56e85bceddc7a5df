#include "support/TestSupport.h"

#include <cstdio>
#include <utility>

namespace TALMIR {
namespace testing_support {
namespace {

std::string& buffer() {
  static std::string text;
  return text;
}
int waits = 0;
std::function<void(const char*)> consoleListener;

void captureText(const char* text) {
  buffer() += text;
  if (consoleListener) consoleListener(text);
  // Keep the output visible in the test log as well.
  std::fputs(text, stdout);
}

int countKeyWait() {
  ++waits;
  return -1;  // end of input: nothing to wait for
}

}  // namespace

const std::string& consoleText() { return buffer(); }
void clearConsole() {
  buffer().clear();
  waits = 0;
}
int keyWaits() { return waits; }
void setConsoleListener(std::function<void(const char*)> listener) {
  consoleListener = std::move(listener);
}

}  // namespace testing_support
}  // namespace TALMIR

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  TALMIR::setConsoleSink(TALMIR::testing_support::captureText);
  TALMIR::setKeyReader(TALMIR::testing_support::countKeyWait);
  return RUN_ALL_TESTS();
}
