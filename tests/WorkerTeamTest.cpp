// The worker team: every slot runs once per round, the writes of a round are there when run
// returns, and a team of one slot runs the task on the calling thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "numeric/WorkerTeam.h"

namespace TALMIR {
namespace {

// Rounds of very different lengths, many of them short, as in the construction of the
// Lagrange basis: each round writes its number into every slot's own counter and adds one
// to it, and reads the counters of the round before, which the team must have finished.
TEST(WorkerTeamTest, EverySlotRunsEachRoundOnceAndTheRoundIsDoneWhenRunReturns) {
  for (int slots : {1, 2, 3, 5}) {
    SCOPED_TRACE(std::to_string(slots) + " slots");
    WorkerTeam team(slots);
    ASSERT_GE(team.slots(), 1);
    ASSERT_LE(team.slots(), slots);
    const int used = team.slots();
    std::vector<long> runs(used, 0), lastRound(used, -1);
    std::vector<int> sawPreviousRound(used, 1);
    const int rounds = 2000;
    for (int round = 0; round < rounds; round++) {
      team.run([&](int slot) {
        // Every slot of the round before has finished it.
        for (int other = 0; other < used; other++)
          if (lastRound[other] != round - 1) sawPreviousRound[slot] = 0;
        // Work of a length that differs from slot to slot and round to round.
        volatile double sink = 0;
        for (int k = 0; k < (round * 7 + slot * 13) % 200; k++) sink = sink + k;
        runs[slot]++;
      });
      for (int slot = 0; slot < used; slot++) lastRound[slot] = round;
    }
    for (int slot = 0; slot < used; slot++) {
      EXPECT_EQ(runs[slot], rounds) << "slot " << slot;
      EXPECT_EQ(sawPreviousRound[slot], 1) << "slot " << slot;
    }
  }
}

TEST(WorkerTeamTest, OneSlotRunsOnTheCallingThread) {
  for (int slots : {-1, 0, 1}) {
    WorkerTeam team(slots);
    EXPECT_EQ(team.slots(), 1);
    std::thread::id ranOn;
    team.run([&](int slot) {
      EXPECT_EQ(slot, 0);
      ranOn = std::this_thread::get_id();
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id()) << slots << " slots asked";
  }
}

}  // namespace
}  // namespace TALMIR
