// What the walker writes (walkerreport.h): scripts/walker.py reads the summary's lines and counts
// the report's fault lines (those starting with '['), so each invariant has its line with its
// counts and each fault one line.
#include "walkerreport.h"

#include <gtest/gtest.h>

namespace e2etest::walker
{
namespace walkerreport_test
{
namespace
{

// Checks the report texts against small hand-made tallies, faults, levels and runs, with no game
// run behind them. The summary is searched line by line, each expected line held between line
// breaks so that a longer one cannot pass for it, while the other texts are compared whole. A
// change of wording, spacing or number format in the writers must therefore be made here too.
TEST(WalkerReport, TheSummaryCountsEachInvariantAndEachFaultIsOneLine)
{
    Tally tally;
    tally.segments = 3;
    tally.kinds = {{"face", 2}, {"walk", 1}};
    tally.judged[kInside] = 40;
    tally.judged[kShaking] = 7;
    tally.pushed = 2;
    tally.offHeading = {"run, a face: pushed along 90 instead of 0"};
    // Two faults of one invariant and one of another: the summary must group them by invariant,
    // while FaultLines keeps the order given here.
    const std::vector<Fault> faults = {{kShaking, "walker-1-shut-0", "a face", 120, 3, "he shook"},
                                       {kShaking, "walker-1-shut-0", "another face", 140, 1, "he shook again"},
                                       {kInside, "walker-1-sectors", "a walk", 300, 12, "in the fence"}};
    const std::string summary = Summary(2, tally, faults, {"the tank's hull (no room)"});
    // The space before the bracket is the one written after each kind's count.
    EXPECT_EQ(summary.substr(0, summary.find('\n')), "walker: 2 runs, 3 cases (face 2 walk 1 )");
    EXPECT_NE(summary.find("\n  never inside a solid: 40 judged, 1 cases failed\n"), std::string::npos);
    EXPECT_NE(summary.find("\n  never shaking: 7 judged, 2 cases failed\n"), std::string::npos);
    // Nothing was tallied for this invariant, and its line must still be there.
    EXPECT_NE(summary.find("\n  his feet never under the floor: 0 judged, 0 cases failed\n"), std::string::npos);
    EXPECT_NE(summary.find("\n  pushed as meant (within 20 degrees): 1 of 2 cases\n"), std::string::npos);
    EXPECT_NE(summary.find("\n  skipped: the tank's hull (no room)\n"), std::string::npos);
    // One heading line, one for each invariant, then the pushed line and the single skipped one.
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 1 + kInvariants + 2);
    EXPECT_EQ(FaultLines(faults),
              "[never shaking] walker-1-shut-0, a face: frame +120 (3 frames): he shook\n"
              "[never shaking] walker-1-shut-0, another face: frame +140 (1 frames): he shook again\n"
              "[never inside a solid] walker-1-sectors, a walk: frame +300 (12 frames): in the fence\n");
}

TEST(WalkerReport, AKeptRunsCasesAndLevelAreOneLineEach)
{
    Level level;
    const float lo[3] = {0.0f, 0.0f, 0.0f}, hi[3] = {10.0f, 5.0f, 20.0f};
    // The corners are expected in order round the rectangle, and its flat top gives 5.0 at each.
    level.boxes = {Rect("crate", lo, hi)};
    EXPECT_EQ(
        LevelText(level),
        "crate: from 0.0 to 5.0 over 0.0 0.0 (top 5.0) 0.0 20.0 (top 5.0) 10.0 20.0 (top 5.0) 10.0 0.0 (top 5.0)\n");
    WalkRun run;
    Segment s;
    s.from = 50, s.to = 64, s.keys = kW | kD, s.camera = -45.0f, s.what = "a face met head-on";
    // The same segment twice must give two lines: equal cases are not merged.
    run.segments = {s, s};
    EXPECT_EQ(CasesText(run), "50..64 keys W+D camera -45: a face met head-on\n"
                              "50..64 keys W+D camera -45: a face met head-on\n");
}

} // namespace
} // namespace walkerreport_test
} // namespace e2etest::walker
