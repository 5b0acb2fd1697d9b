// The stall benchmarks' verdict, fed figures: a stall in a minority of the
// rounds must miss the goal, and waiting for a processor must not.
#include "StallVerdict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tamrel::app::benchmarks::GapTracker;
using tamrel::app::benchmarks::judgeRounds;

namespace {

// One table row: stalls and baselines pair up by index, and the remaining fields are the verdict
// expected for them.
struct RoundsCase {
    std::string name;
    std::vector<double> stalls;
    std::vector<double> baselines;
    bool met;
    double worstRatio;
    std::size_t worstRound;
};

TEST(StallVerdict, JudgesTheWorstRound) {
    const std::vector<double> baselines(9, 20.0);
    // Each ratio is a stall over its own round's baseline. In the second row the median stall is
    // 40, a ratio of 2 that would pass, while round 3 gives 430 / 20 = 21.5 and must fail. In the
    // last row 30 / 20 and 300 / 200 both give 1.5, and the tie goes to the earliest round, 0.
    const std::vector<RoundsCase> cases = {
        {"every round within the goal", {30, 40, 35, 60, 45, 30, 20, 50, 55}, baselines, true, 3.0, 3},
        {"a 400 ms stall in every second round, hidden by the median",
         {30, 420, 35, 430, 40, 425, 30, 410, 35},
         baselines,
         false,
         21.5,
         3},
        {"a stall in one round of nine", {30, 35, 30, 40, 400, 30, 35, 30, 30}, baselines, false, 20.0, 4},
        {"a ratio at the goal is met", {100, 20, 20, 20, 20, 20, 20, 20, 20}, baselines, true, 5.0, 0},
        {"a busy round raises both sides",
         {30, 30, 300, 30, 30, 30, 30, 30, 30},
         {20, 20, 200, 20, 20, 20, 20, 20, 20},
         true,
         1.5,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto verdict = judgeRounds(c.stalls, c.baselines, 5.0, 9);
        EXPECT_EQ(verdict.met, c.met);
        EXPECT_TRUE(verdict.complete);
        EXPECT_DOUBLE_EQ(verdict.worstRatio, c.worstRatio);
        EXPECT_EQ(verdict.worstRound, c.worstRound);
        EXPECT_EQ(verdict.ratios.size(), c.stalls.size());
    }
}

// With a goal of 1.5, 1.4 passes and 1.6 misses. A ratio of 0 marks a round without a figure, so
// the verdict is neither complete nor met although the other ratios are within the goal.
TEST(StallVerdict, JudgesRatiosGivenByRound) {
    const auto met = tamrel::app::benchmarks::judgeRatios({1.1, 0.9, 1.4, 1.2}, 1.5, 4);
    EXPECT_TRUE(met.met);
    EXPECT_DOUBLE_EQ(met.worstRatio, 1.4);
    EXPECT_EQ(met.worstRound, 2u);
    const auto missed = tamrel::app::benchmarks::judgeRatios({1.1, 0.9, 1.6, 1.2}, 1.5, 4);
    EXPECT_FALSE(missed.met);
    const auto hole = tamrel::app::benchmarks::judgeRatios({1.1, 0, 1.2, 1.2}, 1.5, 4);
    EXPECT_FALSE(hole.complete);
    EXPECT_FALSE(hole.met);
}

TEST(StallVerdict, RoundsThatCannotBeJudgedMissTheGoal) {
    const std::vector<RoundsCase> cases = {
        {"a round without a baseline", {10, 10, 10}, {20, 0, 20}, false, 0.5, 0},
        {"fewer rounds than asked", {10, 10}, {20, 20}, false, 0.5, 0},
        {"a step sample without its baseline", {10, 10, 10, 10}, {20, 20, 20}, false, 0.5, 0},
        {"no rounds", {}, {}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three rounds are asked for. The rounds that can be paired still yield a worst ratio, 10
        // / 20 = 0.5, but that is far below the goal and must not turn an incomplete run into a
        // pass.
        const auto verdict = judgeRounds(c.stalls, c.baselines, 5.0, 3);
        EXPECT_FALSE(verdict.complete);
        EXPECT_FALSE(verdict.met);
        EXPECT_DOUBLE_EQ(verdict.worstRatio, c.worstRatio);
    }
}

TEST(StallVerdict, AGapHeldIsTheGapLessItsWaitForAProcessor) {
    // The arguments are running totals, so each tick is judged by its difference from the one
    // before. The longest gap and the longest held gap come from different ticks: 300 ms less 250
    // of waiting is 50, which loses to the later 80. The work reported is that of the longest gap,
    // 60.9 - 50.9 = 10, not the largest seen.
    GapTracker gaps;
    gaps.start(1000, 50, 7);
    gaps.tick(1001, 50.9, 7);     // 1 ms, working
    gaps.tick(1301, 60.9, 257);   // 300 ms, 250 of them waiting for a processor: held 50
    gaps.tick(1381, 140.9, 257);  // 80 ms of the thread's own work: held 80
    gaps.tick(1431, 141, 257);    // 50 ms asleep (a lock, a file): held 50
    EXPECT_DOUBLE_EQ(gaps.longestMs, 300);
    EXPECT_DOUBLE_EQ(gaps.workMs, 10);
    EXPECT_DOUBLE_EQ(gaps.longestHeldMs, 80);
}

}  // namespace
