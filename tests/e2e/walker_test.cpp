// The walker over every level the content tool writes (walker.h says what it plays and judges).
// CI plays one seed: every face, corner and ladder case once (one key or two by turns, so that
// each face and corner meets both) and a random walk at the end of each run. WALKER_SEEDS="1-40"
// (or "3,7") plays others (scripts/walker.py runs the test for any number of seeds), WALKER_REPORT
// names a file the faults are added to, WALKER_KEEP a folder each run's drive, script and traces
// are copied to, WALKER_ONLY="shut-0" plays only the runs whose name holds it, WALKER_REAL_STEP=1
// plays them at 1/60 s a frame.
#include "walker.h"

#include <cstdlib>
#include <fstream>

namespace e2etest
{
namespace
{
using namespace walker;

/// Stage frames a run holds at most (about a minute under the sanitizers).
constexpr long kRunFrames = 1500;
/// Frames of the random walk that ends each run.
constexpr long kWalkFrames = 100;
/// The first frame a case may start: the opening shot is over.
constexpr long kFirstFrame = 50;

/// WALKER_REAL_STEP=1 plays every run at the real frame step (1/60 s) instead of the drives'.
bool RealStep()
{
    const char* text = std::getenv("WALKER_REAL_STEP");
    return text && std::string(text) == "1";
}
long Scale()
{
    return RealStep() ? 4 : 1;
}

std::vector<uint32_t> Seeds()
{
    std::vector<uint32_t> seeds;
    const char* text = std::getenv("WALKER_SEEDS");
    std::string list = text && *text ? text : "1";
    std::replace(list.begin(), list.end(), ',', ' ');
    std::istringstream in(list);
    for (std::string item; in >> item;)
    {
        const size_t dash = item.find('-');
        const uint32_t from = uint32_t(std::stoul(item.substr(0, dash)));
        const uint32_t to = dash == std::string::npos ? from : uint32_t(std::stoul(item.substr(dash + 1)));
        for (uint32_t s = from; s <= to; ++s)
            seeds.push_back(s);
    }
    return seeds;
}

/// The level with the door's leaf shut as a box, for placing cases (the judge has it from the
/// trace).
Level WithShutDoor(Level level)
{
    Box leaf{"the door's leaf", {}, {}};
    leaf.lo[0] = kLevelDoorHinge[0], leaf.hi[0] = kLevelDoorHinge[0] + kLevelDoorWidth;
    leaf.lo[1] = 0.0f, leaf.hi[1] = kLevelDoorHeight;
    leaf.lo[2] = kLevelDoorHinge[2] - kLevelDoorThickness * 0.5f;
    leaf.hi[2] = kLevelDoorHinge[2] + kLevelDoorThickness * 0.5f;
    level.boxes.push_back(leaf);
    return level;
}

/// The tank's hull as a level of its own, in its frame (x left, z ahead), for its cases.
Level HullLevel()
{
    Level hull;
    hull.name = "the tank's hull";
    hull.boxes.push_back({"ground", {-2000.0f, -20.0f, -2000.0f}, {2000.0f, 0.0f, 2000.0f}});
    hull.boxes.push_back({"the tank's hull", {-kTankHalfWidth, 0.0f, -kTankHalfLength},
                          {kTankHalfWidth, kTankHullHeight, kTankHalfLength}});
    return hull;
}

/// One planned game run: its plan, its folder's name and the content it plays.
struct Planned
{
    WalkRun run;
    bool sectors = false;
};

/// Splits cases over runs of at most kRunFrames frames each, by turns, and at most two cases that
/// turn the camera (a climb, a ladder's top) a run, last.
std::vector<std::vector<Case>> Split(const std::vector<Case>& cases)
{
    long frames = 0, turning = 0;
    for (const Case& c : cases)
    {
        frames += c.frames + 2;
        turning += Turns(c) ? 1 : 0;
    }
    const size_t runs = size_t(std::max({1L, (frames + kRunFrames - 1) / kRunFrames, (turning + 1) / 2}));
    std::vector<std::vector<Case>> split(runs);
    size_t plainAt = 0, turningAt = 0;
    for (const Case& c : cases)
        split[(Turns(c) ? turningAt++ : plainAt++) % runs].push_back(c);
    return split;
}

/// A run of the cases on a level; with later (the door's cases), the action done once the first
/// cases are over and the later cases after them, before the cases that turn the camera; then
/// a random walk.
Planned Plan(const std::string& name, const Level& level, std::vector<Case> cases, uint32_t seed,
             float countsPerDegree, const char* action = nullptr, long actionAt = 0,
             std::vector<Case> later = {}, const Level* standing = nullptr)
{
    Planned p;
    p.run.name = name;
    p.run.level = &level;
    p.sectors = level.sectors;
    if (RealStep())
        p.run.step = 166667, p.run.frameSeconds = 1.0f / 60.0f;
    Builder b(&p.run, kFirstFrame * Scale(), Scale());
    if (action && later.empty())
        b.Action(b.Frames(actionAt), action);
    int block = 0;
    std::vector<Case> turning;
    for (auto it = cases.begin(); it != cases.end();)
        if (!later.empty() && Turns(*it))
        {
            turning.push_back(*it);
            it = cases.erase(it);
        }
        else
            ++it;
    PlaceCases(b, cases, countsPerDegree, &block);
    if (!later.empty())
    {
        b.Action(b.Cursor(), action);
        for (Case& c : later)
            c.notBefore = b.Cursor() + b.Frames(actionAt);
        PlaceCases(b, later, countsPerDegree, &block);
        PlaceCases(b, turning, countsPerDegree, &block);
    }
    // The camera's standing cases last (they leave the view turned), on the level as it then is.
    PlaceStandingTurns(b, standing ? *standing : level, seed, countsPerDegree, name);
    std::mt19937 random(seed * 7919u + uint32_t(std::hash<std::string>()(name) & 0xFFFF));
    b.Reset();
    b.End();
    RandomWalk(b, level, random, kWalkFrames, countsPerDegree, "a random walk (seed " + std::to_string(seed) + ")");
    return p;
}

class Walker : public GameRun
{
protected:
    /// The mouse's counts to a degree of the camera's turn at the drives' step, measured: a run
    /// to the stage turns it by a known count once the opening shot is over.
    float CountsPerDegree()
    {
        const fs::path folder = Copy("walker-mouse");
        constexpr int kCounts = 60;
        const long k = Scale();
        WalkRun turn;
        turn.step = RealStep() ? 166667 : 2500000;
        turn.end = 85 * k;
        turn.lines = {"on 6 +" + std::to_string(50 * k) + " mouse " + std::to_string(kCounts) + " 0"};
        const std::string drive = RunDrive(turn, folder);
        const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::vector<Seen> frames = ReadFrames(gamerun::ReadFile((gRoot / "walker-mouse.frame-trace").string()));
        float before = 0.0f, after = 0.0f;
        for (const Seen& s : frames)
        {
            if (s.since == 49 * k)
                before = s.camera;
            if (s.since == 85 * k)
                after = s.camera;
        }
        const float turned = std::fabs(Wrap(after - before));
        EXPECT_GT(turned, 2.0f) << "the mouse did not turn the camera";
        return turned > 2.0f ? float(kCounts) / turned : 6.8f;
    }
};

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
            for (Case& c : LadderCases(l))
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
        const float tankHeading = HeadingOf(V2{kTankDrive[0] - kContentTestTankAt[0], kTankDrive[1] - kContentTestTankAt[1]});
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

    // WALKER_ONLY keeps the runs whose name holds it (a run looked at alone).
    if (const char* only = std::getenv("WALKER_ONLY"); only && *only)
        plans.erase(std::remove_if(plans.begin(), plans.end(),
                                   [&](const Planned& p) { return p.run.name.find(only) == std::string::npos; }),
                    plans.end());
    // Each plan's copy of the set (the test sectors over it), its script and its drive.
    std::vector<gamerun::Job> jobs;
    std::vector<std::string> scripts;
    for (Planned& p : plans)
    {
        const fs::path folder = Copy(p.run.name);
        if (p.sectors)
        {
            ASSERT_EQ(ContentWriteTestSectors(folder.string()), "");
        }
        std::string script = RunScript(p.run);
        if (p.sectors)
            script = "\nTANK_DRIVE = (" + std::to_string(kTankDrive[0]) + ", " + std::to_string(kTankDrive[1]) + ")\n" +
                     script;
        ASSERT_TRUE(AddToLevelScript(folder, script)) << p.run.name;
        scripts.push_back(script);
        jobs.push_back({folder.string(), RunDrive(p.run, folder), ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);

    Tally tally;
    std::vector<Fault> faults;
    for (size_t i = 0; i < plans.size(); ++i)
    {
        const WalkRun& run = plans[i].run;
        SCOPED_TRACE(run.name);
        ASSERT_EQ(results[i].signal, 0) << results[i].err;
        EXPECT_EQ(results[i].exitCode, 0) << results[i].err;
        EXPECT_EQ(gamerun::SanitizerReport(results[i].err), "");
        const std::vector<Seen> frames =
            ReadFrames(gamerun::ReadFile((gRoot / (run.name + ".frame-trace")).string()));
        ASSERT_FALSE(frames.empty()) << "no frame of the stage traced";
        EXPECT_GE(frames.back().since, run.end) << "the run ended before its cases";
        if (const char* keep = std::getenv("WALKER_KEEP"); keep && *keep)
        {
            fs::create_directories(keep);
            for (const char* kind : {".frame-trace", ".drive", ".trace"})
                fs::copy_file(gRoot / (run.name + kind), fs::path(keep) / (run.name + kind),
                              fs::copy_options::overwrite_existing);
            gamerun::WriteFile((fs::path(keep) / (run.name + ".py")).string(), scripts[i]);
        }
        Judge judge(run, frames);
        for (const Fault& f : judge.Faults(&tally))
            faults.push_back(f);
        for (const Fault& f : CameraJudge(run, frames).Faults(&tally))
            faults.push_back(f);
    }

    // What was judged, then every fault by invariant.
    std::string summary = "walker: " + std::to_string(plans.size()) + " runs, " + std::to_string(tally.segments) +
                          " cases (";
    for (const auto& [kind, n] : tally.kinds)
        summary += kind + " " + std::to_string(n) + " ";
    summary += ")\n";
    for (int i = 0; i < kInvariants; ++i)
    {
        long n = 0;
        for (const Fault& f : faults)
            n += f.invariant == i ? 1 : 0;
        summary += "  " + std::string(kInvariantNames[i]) + ": " + std::to_string(tally.judged[i]) + " judged, " +
                   std::to_string(n) + " cases failed\n";
    }
    summary += "  pushed as meant (within 20 degrees): " + std::to_string(tally.pushed - long(tally.offHeading.size())) +
               " of " + std::to_string(tally.pushed) + " cases\n";
    for (const std::string& s : skipped)
        summary += "  skipped: " + s + "\n";
    std::printf("%s", summary.c_str());
    std::string report;
    for (const Fault& f : faults)
        report += "[" + std::string(kInvariantNames[f.invariant]) + "] " + f.run + ", " + f.segment + ": frame +" +
                  std::to_string(f.frame) + " (" + std::to_string(f.frames) + " frames): " + f.text + "\n";
    if (const char* path = std::getenv("WALKER_REPORT"); path && *path)
    {
        std::ofstream out(path, std::ios::app);
        out << summary << report;
        for (const std::string& o : tally.offHeading)
            out << "  pushed otherwise: " << o << "\n";
    }
    // The walker's own coverage: every invariant had cases, the ladder was taken from its foot and
    // its top (when every run played), and the camera looked where each case's keys needed it to.
    const char* only = std::getenv("WALKER_ONLY");
    if (!only || !*only)
    {
        for (int i = 0; i < kInvariants; ++i)
            EXPECT_GT(tally.judged[i], 0) << "nothing judged by: " << kInvariantNames[i];
        EXPECT_GT(tally.grabsFromTheFoot, 0) << "the ladder was never climbed from its foot";
        EXPECT_GT(tally.grabsFromTheTop, 0) << "the ladder was never climbed from its top";
    }
    std::string off;
    for (size_t i = 0; i < tally.offHeading.size() && i < 10; ++i)
        off += tally.offHeading[i] + "\n";
    EXPECT_LE(tally.offHeading.size() * 100, size_t(tally.pushed) * 10)
        << tally.offHeading.size() << " of " << tally.pushed << " cases pushed another way than meant:\n" << off;
    EXPECT_TRUE(faults.empty()) << faults.size() << " cases failed:\n" << report;
}

// The judge on small made-up traces: each invariant finds the fault it is for, with its message,
// and a plain walk north finds none.
TEST(WalkerJudge, EachInvariantFindsItsFaultInASmallTrace)
{
    const Level level = SampleLevel();
    struct Fixture
    {
        const char* name;
        int expected; ///< the invariant, or -1 for none
        const char* says;
        // The hero's place (x y z), state and facing (heading) at frame f of 1..20.
        void (*at)(long f, Seen* s);
        uint32_t keys;
    };
    const Fixture fixtures[] = {
        {"a plain walk north", -1, "",
         [](long f, Seen* s) { s->at[0] = 0, s->at[2] = -900.0f + 20.0f * float(f), s->state = 2; }, kW},
        {"inside the west crate", kInside, "into crate west",
         [](long f, Seen* s) { s->at[0] = -230, s->at[2] = -260.0f + 2.0f * float(f), s->state = 2; }, kW},
        {"standing in the air", kAbove, "above what is under him",
         [](long f, Seen* s) { s->at[0] = 20.0f * float(f), s->at[1] = 40, s->at[2] = -600, s->state = 2; }, kA},
        {"climbing past the ladder's top", kAbove, "above its top",
         [](long f, Seen* s) { s->at[0] = 448, s->at[1] = 300.0f + 10.0f * float(f), s->at[2] = 480, s->state = 160; },
         kA},
        {"put on the ladder walking away from it", kGrab, "pushing 180 degrees away from it",
         [](long f, Seen* s)
         {
             s->at[0] = 440.0f + 4.0f * float(std::min(f, 9L)), s->at[2] = 480, s->state = f < 10 ? 2 : 192;
             s->right = {0.0f, -1.0f}; // facing east, away from the ladder's face
         },
         kA},
        {"running on the spot in the open", kOnTheSpot, "nothing ahead",
         [](long, Seen* s) { s->at[0] = 0, s->at[2] = -600, s->state = 2; }, kW},
        {"back and forth against a wall", kShaking, "back and forth",
         [](long f, Seen* s) { s->at[0] = f % 2 ? 2.0f : -2.0f, s->at[2] = -1130, s->state = 2; }, kS},
        {"creeping back from a wall", kShaking, "crept back",
         [](long f, Seen* s) { s->at[0] = -200, s->at[2] = 140.0f - float(f), s->state = 2; }, kW},
    };
    for (const Fixture& fixture : fixtures)
    {
        SCOPED_TRACE(fixture.name);
        WalkRun run;
        run.name = fixture.name;
        run.level = &level;
        Segment segment;
        segment.what = fixture.name;
        segment.from = 0, segment.to = 20;
        run.segments.push_back(segment);
        std::vector<Seen> frames;
        for (long f = 0; f <= 20; ++f)
        {
            Seen s;
            s.since = f;
            s.hero = true;
            s.right = {1.0f, 0.0f}; // facing north
            fixture.at(f, &s);
            frames.push_back(s);
            run.held[f] = fixture.keys;
        }
        Tally tally;
        const std::vector<Fault> faults = Judge(run, frames).Faults(&tally);
        std::string all;
        for (const Fault& f : faults)
            all += std::string(kInvariantNames[f.invariant]) + ": " + f.text + "\n";
        if (fixture.expected < 0)
        {
            EXPECT_TRUE(faults.empty()) << all;
            continue;
        }
        ASSERT_EQ(faults.size(), 1u) << all;
        EXPECT_EQ(faults[0].invariant, fixture.expected) << all;
        EXPECT_NE(faults[0].text.find(fixture.says), std::string::npos) << all;
    }
}

} // namespace
} // namespace e2etest
