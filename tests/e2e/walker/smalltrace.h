// The judges' tests' small made-up traces: a run of one segment over frames 0 to 20, and the
// check that a trace's faults are only the one it is made for.
#pragma once

#include "walkerinvariants.h"
#include "walkerlevel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2etest::walker
{

/// A made-up run of one segment, frames 0 to 20, for the frames a judge's small trace makes.
inline WalkRun SmallTraceRun(const char* name, const Level& level)
{
    WalkRun run;
    run.name = name;
    run.level = &level;
    Segment segment;
    segment.what = name;
    segment.from = 0, segment.to = 20;
    run.segments.push_back(segment);
    return run;
}

/// Whether a small trace's faults are the one it is made for: none when expected is -1, else only
/// the invariant expected, its text holding says.
inline ::testing::AssertionResult OnlyFault(const std::vector<Fault>& faults, int expected, const char* says)
{
    std::string all;
    for (const Fault& f : faults)
        all += std::string(kInvariantNames[f.invariant]) + ": " + f.text + "\n";
    if (expected < 0
            ? faults.empty()
            : faults.size() == 1 && faults[0].invariant == expected && faults[0].text.find(says) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected "
                                         << (expected < 0 ? std::string("no fault")
                                                          : std::string(kInvariantNames[expected]) + " saying \"" +
                                                                says + "\" alone")
                                         << ", found:\n"
                                         << all;
}

} // namespace e2etest::walker
