// The first set against the evaluation budget, as both hosts choose it before a run.
#include <gtest/gtest.h>

#include "driver/runPreparation.h"

namespace TALMIR {
namespace {

struct BudgetCase {
  const char* name;
  InitialPoints design;
  bool designGiven;
  int n;
  int budget;
  InitialPoints expected;
  bool gaveWay;
  bool spendsBudget;
};

// n = 4: the full design has 15 points, 2n+1 = 9, n+1 = 5.
TEST(DesignForBudget, TheFullDesignGivesWayOnlyWhereItWouldLeaveFewSteps) {
  const BudgetCase cases[] = {
      {"no limit", InitialPoints::full, false, 4, -1, InitialPoints::full, false, false},
      {"room for the steps", InitialPoints::full, false, 4, 30, InitialPoints::full, false, false},
      {"few steps: 2n+1", InitialPoints::full, false, 4, 29, InitialPoints::twoSided, true, false},
      {"fewer: n+1", InitialPoints::full, false, 4, 18, InitialPoints::simplex, true, false},
      {"n+1 spends it", InitialPoints::full, false, 4, 5, InitialPoints::simplex, true, true},
      {"given full stays", InitialPoints::full, true, 4, 20, InitialPoints::full, false, false},
      {"given full spends it", InitialPoints::full, true, 4, 15, InitialPoints::full, false, true},
      {"2n+1 stays", InitialPoints::twoSided, false, 4, 10, InitialPoints::twoSided, false, false},
      {"2n+1 spends it", InitialPoints::twoSided, false, 4, 9, InitialPoints::twoSided, false,
       true},
  };
  for (const BudgetCase& c : cases) {
    const DesignForBudget chosen = designForBudget(c.design, c.designGiven, c.n, c.budget);
    EXPECT_EQ(chosen.design, c.expected) << c.name;
    EXPECT_EQ(chosen.gaveWay, c.gaveWay) << c.name;
    EXPECT_EQ(chosen.spendsBudget, c.spendsBudget) << c.name;
  }
  EXPECT_EQ(initialPointCount(InitialPoints::full, 4), 15);
  EXPECT_STREQ(initialPointsName(InitialPoints::twoSided), "2n+1");
}

}  // namespace
}  // namespace TALMIR
