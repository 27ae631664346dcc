// The walker over the first sector (its door shut, then opened) and the test sectors (their fence
// and their tank driven south); walkerrandom_test.cpp walks the levels made at random,
// walkerladders_test.cpp the ladder course, and walkerplay.h plays and judges every run with the
// parts in tests/e2e/walker/. CI plays one seed: every face, corner and ladder case once (one key
// or two by turns, so that each face and corner meets both) and a random walk at the end of each
// run. WALKER_SEEDS="1-40" (or "3,7") plays others (scripts/walker.py runs the test for any number
// of seeds), WALKER_REPORT names a file the faults are added to, WALKER_KEEP a folder each run's
// drive, script and traces are copied to, WALKER_ONLY="shut-0" plays only the runs whose name
// holds it, WALKER_REAL_STEP=1 plays them at 1/60 s a frame.
#include "walkerplay.h"

#include <cmath>

namespace e2etest::walker
{
namespace walker_test
{
namespace
{

TEST_F(Walker, EveryLevelWalkedEverywhereKeepsTheHeroWhereAPlayerExpects)
{
    const float countsPerDegree = CountsPerDegree();
    const Level sample = SampleLevel();
    const Level sectors = SectorsLevel();
    ASSERT_EQ(sample.ladders.size(), 1u);
    const Level shut = WithShutDoor(sample);
    const Level hull = HullLevel();

    std::vector<Planned> plans;
    std::vector<std::string> skipped;
    for (const uint32_t seed : Seeds())
    {
        std::mt19937 random(seed);
        const std::string tag = "walker-" + std::to_string(seed) + "-";
        // The first sector, the door shut: every face and corner, and the ladder.
        std::vector<Case> cases = FaceCases(shut, seed, random);
        for (Case& c : CornerCases(shut, seed))
            cases.push_back(c);
        std::shuffle(cases.begin(), cases.end(), random);
        for (const Ladder& l : sample.ladders)
            for (Case& c : LadderCases(shut, l))
                cases.insert(cases.begin() + std::uniform_int_distribution<long>(0, long(cases.size()))(random), c);
        const std::vector<std::vector<Case>> split = Split(cases);
        // The door open: the cases about the doorway again, once it has swung open (a second),
        // at the end of the first run.
        std::vector<Case> doorway;
        for (Case c : FaceCases(sample, seed + 1, random))
            if (Length(c.start - V2{0.0f, 210.0f}) < 260.0f)
                doorway.push_back(c);
        for (Case c : CornerCases(sample, seed + 1))
            if (Length(c.start - V2{0.0f, 210.0f}) < 260.0f)
                doorway.push_back(c);
        for (Case& c : doorway)
        {
            c.kind = "door";
            c.what += " (the door open)";
        }
        for (size_t i = 0; i < split.size(); ++i)
            plans.push_back(Plan(tag + "shut-" + std::to_string(i), sample, split[i], seed, countsPerDegree,
                                 i == 0 ? "open" : nullptr, 15, i == 0 ? doorway : std::vector<Case>{},
                                 i == 0 ? &sample : &shut));
        // The test sectors: the fence, and the tank once driven south (turning about first).
        std::vector<Case> fenced;
        for (Case& c : FaceCases(sectors, seed, random))
            if (c.what.rfind("fence", 0) == 0)
                fenced.push_back(c);
        for (Case& c : CornerCases(sectors, seed))
            if (c.what.find("of fence") != std::string::npos)
                fenced.push_back(c);
        // The tank's cases in its frame, the push's heading turned by its heading once driven.
        const float tankHeading =
            HeadingOf(V2{kTankDrive[0] - kContentTestTankAt[0], kTankDrive[1] - kContentTestTankAt[1]});
        const V2 tankAt = {kTankDrive[0], kTankDrive[1]};
        std::vector<Case> tank = FaceCases(hull, seed, random);
        for (Case& c : CornerCases(hull, seed))
            tank.push_back(c);
        for (Case& c : tank)
        {
            const V2 world = tankAt + Dir(tankHeading + 90.0f) * c.start.x + Dir(tankHeading) * c.start.z;
            c.frameOf = "TANK";
            c.world = world;
            c.kind = "tank";
            c.facing = c.push;
            c.push = Wrap(c.push + tankHeading);
            c.notBefore = (kFirstFrame + 200) * Scale();
            if (StartClear(sectors, world, 0.0f, Dir(c.push), 0.0f, nullptr))
                fenced.push_back(c);
            else
                skipped.push_back(c.what + " (no room there once driven)");
        }
        plans.push_back(Plan(tag + "sectors", sectors, fenced, seed, countsPerDegree, "drive", kFirstFrame));
    }

    Play(plans, skipped, true);
}

} // namespace
} // namespace walker_test
} // namespace e2etest::walker
