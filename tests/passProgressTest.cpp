// The watch of the main loop on passes without progress: a cycle of passes answered by the
// evaluation record (no call, fo and rho unchanged) ends after the stated bound, and any
// progress starts the count again.
#include "driver/passProgress.h"
#include "gtest/gtest.h"

namespace TALMIR {
namespace {

// The interpolation set of a quadratic model in 2 variables.
constexpr int kSetSize2 = 6;

// A cycle of record answers: every pass leaves calls, fo and rho as they were. The run is told
// to reduce rho after exactly bound() + 1 such passes, 2 N + 10, and again after as many more.
TEST(PassProgressTest, CycleOfRecordAnswersEndsAfterTheBound) {
  for (int setSize : {kSetSize2, 91}) {
    PassProgress progress(setSize, 7, 1.5, 1e-7);
    EXPECT_EQ(progress.bound(), 2 * setSize + 10) << "N = " << setSize;
    for (int round = 0; round < 2; round++) {
      for (int pass = 1; pass <= progress.bound(); pass++)
        ASSERT_FALSE(progress.passEnded(7, 1.5, 1e-7))
            << "N = " << setSize << ", round " << round << ", pass " << pass;
      EXPECT_TRUE(progress.passEnded(7, 1.5, 1e-7)) << "N = " << setSize << ", round " << round;
      EXPECT_EQ(progress.withoutProgress(), 0);
    }
  }
}

// A call of the objective (a new point, or a failed one tried again), a lower fo or a smaller
// rho is progress: the count starts again, and the cycle needs bound() + 1 passes more.
TEST(PassProgressTest, ProgressOfEveryKindRestartsTheCount) {
  struct Case {
    const char* what;
    int calls;
    double fo;
    double rho;
  };
  const Case cases[] = {
      {"a call", 8, 1.5, 1e-7},
      {"a lower fo", 7, 1.25, 1e-7},
      {"a smaller rho", 7, 1.5, 1e-8},
  };
  for (const Case& c : cases) {
    PassProgress progress(kSetSize2, 7, 1.5, 1e-7);
    for (int pass = 1; pass <= progress.bound(); pass++) progress.passEnded(7, 1.5, 1e-7);
    ASSERT_EQ(progress.withoutProgress(), progress.bound());
    EXPECT_FALSE(progress.passEnded(c.calls, c.fo, c.rho)) << c.what;
    EXPECT_EQ(progress.withoutProgress(), 0) << c.what;
    for (int pass = 1; pass <= progress.bound(); pass++)
      ASSERT_FALSE(progress.passEnded(c.calls, c.fo, c.rho)) << c.what << ", pass " << pass;
    EXPECT_TRUE(progress.passEnded(c.calls, c.fo, c.rho)) << c.what;
  }
}

}  // namespace
}  // namespace TALMIR
