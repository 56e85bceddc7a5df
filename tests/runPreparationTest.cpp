// The first set against the evaluation budget, as both hosts choose it before a run.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "driver/runPreparation.h"
#include "support/CountingObjective.h"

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

// The answer of a run that ended by itself gives way to a better successful evaluation of its
// record, where every recorded point is feasible (bounds only); a failed evaluation, an equal
// value, a problem with rows and an answer without a value leave it as it was.
TEST(TakeBetterRecorded, TheBestPointFoundIsTheAnswer) {
  struct Case {
    const char* what;
    double answerValue;
    bool row;
    bool betterLineFails;
    bool changes;
    double expectedValue;
  };
  const Case cases[] = {
      {"a better point recorded", 3.5, false, false, true, 3.0},
      {"the better point failed", 3.5, false, true, false, 3.5},
      {"no recorded value below the answer's", 3.0, false, false, false, 3.0},
      {"a linear row: the record may hold points outside it", 3.5, true, false, false, 3.5},
      {"no answer value", std::numeric_limits<double>::quiet_NaN(), false, false, false, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::CountingObjective objective(2);
    Vector a(2), b(2), answer(2);
    a[0] = 1;
    b[1] = 2;
    answer[0] = 0.5;
    objective.saveValue(a, 4.0, 0);
    objective.saveValue(b, 3.0, c.betterLineFails ? 1 : 0);
    objective.saveValue(answer, 3.5, 0);
    if (c.row) {
      objective.A = Matrix(1, 2);
      objective.A[0][0] = 1;
      objective.b = Vector(1);
    }
    objective.xBest = answer.clone();
    objective.valueBest = c.answerValue;
    EXPECT_EQ(takeBetterRecorded(&objective), c.changes);
    if (std::isnan(c.expectedValue)) {
      EXPECT_TRUE(std::isnan(objective.valueBest));
    } else {
      EXPECT_EQ(objective.valueBest, c.expectedValue);
    }
    EXPECT_EQ(objective.xBest.distanceInf(c.changes ? b : answer), 0.0);
  }
}

}  // namespace
}  // namespace TALMIR
