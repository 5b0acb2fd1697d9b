#pragma once
// How a stall benchmark reads its ticks and judges its rounds, apart from
// Qt and the benchmark library so that a test can feed it figures.
//
// A stall is the longest gap between the ticks of a 1 ms timer running
// beside a step. Of each gap, the time the GUI thread waited in the
// scheduler's queue for a processor is the machine's, not the step's: a
// busy machine adds it to any step alike, and one unlucky wait of hundreds
// of milliseconds can fall on any round. What is left of the gap (the
// thread's own work, and any time it slept or waited for a lock or a file)
// is how long the step held the window; the longest such gap is the held
// stall. On a quiet machine the two are the same.
//
// A goal is judged in rounds: each round takes a sample of the step and
// right after it one of its baseline, so that a burst of load falls on
// both, and the round's ratio is the step's held stall over the baseline's.
// The step is judged on its worst round: a stall in one round of nine is a
// stall a user meets, so no middle figure may hide it.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tamrel::app::benchmarks {

// The longest gaps between ticks, in milliseconds. tick() takes the time
// of each tick (wall clock, the thread's processor time and its time spent
// waiting for a processor, each counted from any fixed start).
struct GapTracker {
    double longestMs = 0;      // the longest gap as the user saw it
    double workMs = 0;         // the thread's processor time within that gap
    double longestHeldMs = 0;  // the longest gap less its wait for a processor

    void start(double wallMs, double processorMs, double waitedMs) {
        lastWall_ = wallMs;
        lastProcessor_ = processorMs;
        lastWaited_ = waitedMs;
    }
    void tick(double wallMs, double processorMs, double waitedMs) {
        const double wall = wallMs - lastWall_;
        const double work = std::clamp(processorMs - lastProcessor_, 0.0, wall);
        const double waited = std::clamp(waitedMs - lastWaited_, 0.0, wall);
        if (wall > longestMs) {
            longestMs = wall;
            workMs = work;
        }
        longestHeldMs = std::max(longestHeldMs, wall - waited);
        start(wallMs, processorMs, waitedMs);
    }

private:
    double lastWall_ = 0;
    double lastProcessor_ = 0;
    double lastWaited_ = 0;
};

// The verdict of a step's rounds against a goal: its worst round's ratio
// (the step's held stall over the baseline's) at most `goal`, over at least
// `minimumRounds` rounds. A round without a baseline (none measured, or one
// that never settled) cannot be judged, and a step with such a round is not
// met: a hole in the rounds is no evidence that the step held.
struct RoundsVerdict {
    std::vector<double> ratios;  // by round; 0 for a round without a baseline
    double worstRatio = 0;
    std::size_t worstRound = 0;  // 0-based
    bool complete = false;       // every round judged, and enough of them
    bool met = false;
};

// The same verdict over each round's ratio itself (a round that could not
// be judged: 0 or less).
inline RoundsVerdict judgeRatios(const std::vector<double>& ratios, double goal, std::size_t minimumRounds) {
    RoundsVerdict verdict;
    verdict.ratios = ratios;
    verdict.complete = ratios.size() >= minimumRounds;
    bool judged = false;
    for (std::size_t round = 0; round < ratios.size(); ++round) {
        if (!(ratios[round] > 0)) {
            verdict.complete = false;
            verdict.ratios[round] = 0;
            continue;
        }
        if (!judged || ratios[round] > verdict.worstRatio) {
            verdict.worstRatio = ratios[round];
            verdict.worstRound = round;
            judged = true;
        }
    }
    verdict.met = verdict.complete && verdict.worstRatio <= goal;
    return verdict;
}

inline RoundsVerdict judgeRounds(const std::vector<double>& heldStallsMs, const std::vector<double>& baselinesMs,
                                 double goal, std::size_t minimumRounds) {
    const std::size_t rounds = std::min(heldStallsMs.size(), baselinesMs.size());
    std::vector<double> ratios;
    for (std::size_t round = 0; round < rounds; ++round) {
        ratios.push_back(baselinesMs[round] > 0 ? heldStallsMs[round] / baselinesMs[round] : 0);
    }
    auto verdict = judgeRatios(ratios, goal, minimumRounds);
    verdict.complete = verdict.complete && heldStallsMs.size() == baselinesMs.size();
    verdict.met = verdict.met && verdict.complete;
    return verdict;
}

}  // namespace tamrel::app::benchmarks
