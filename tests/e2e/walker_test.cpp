// The walker over every level the content tool writes (walker.h says what it plays and judges).
// CI plays one seed: every face, corner and ladder case once (one key or two by turns, so that
// each face and corner meets both) and a random walk at the end of each run. WALKER_SEEDS="1-40"
// (or "3,7") plays others (scripts/walker.py runs the test for any number of seeds), WALKER_REPORT
// names a file the faults are added to, WALKER_KEEP a folder each run's drive, script and traces
// are copied to, WALKER_ONLY="shut-0" plays only the runs whose name holds it, WALKER_REAL_STEP=1
// plays them at 1/60 s a frame.
#include "walker.h"

#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <tuple>

namespace e2etest::walker
{
namespace walker_test
{
namespace
{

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
    const float lo[3] = {kLevelDoorHinge[0], 0.0f, kLevelDoorHinge[2] - kLevelDoorThickness * 0.5f};
    const float hi[3] = {kLevelDoorHinge[0] + kLevelDoorWidth, kLevelDoorHeight,
                         kLevelDoorHinge[2] + kLevelDoorThickness * 0.5f};
    level.boxes.push_back(Rect("the door's leaf", lo, hi));
    return level;
}

/// The tank's hull as a level of its own, in its frame (x left, z ahead), for its cases.
Level HullLevel()
{
    Level hull;
    hull.name = "the tank's hull";
    const float groundLow[3] = {-2000.0f, -20.0f, -2000.0f}, groundHigh[3] = {2000.0f, 0.0f, 2000.0f};
    const float hullLow[3] = {-kTankHalfWidth, 0.0f, -kTankHalfLength};
    const float hullHigh[3] = {kTankHalfWidth, kTankHullHeight, kTankHalfLength};
    hull.boxes.push_back(Rect("ground", groundLow, groundHigh));
    hull.boxes.push_back(Rect("the tank's hull", hullLow, hullHigh));
    return hull;
}

/// One planned game run: its plan, its folder's name and the content it plays.
struct Planned
{
    WalkRun run;
    bool sectors = false;
    bool random = false; ///< a level made at random: its seed's content over the set
};

/// Splits cases over runs of at most kRunFrames frames each, by turns, and at most two cases that
/// turn the camera (a climb, a ladder's top) a run, last.
std::vector<std::vector<Case>> Split(const std::vector<Case>& cases, long runFrames = kRunFrames)
{
    long frames = 0, turning = 0;
    for (const Case& c : cases)
    {
        frames += c.frames + 2;
        turning += Turns(c) ? 1 : 0;
    }
    const size_t runs = size_t(std::max({1L, (frames + runFrames - 1) / runFrames, (turning + 1) / 2}));
    std::vector<std::vector<Case>> split(runs);
    size_t plainAt = 0, turningAt = 0;
    for (const Case& c : cases)
        split[(Turns(c) ? turningAt++ : plainAt++) % runs].push_back(c);
    return split;
}

/// A run of the cases on a level; with later (the door's cases), the action done once the first
/// cases are over and the later cases after them, before the cases that turn the camera; then
/// a random walk.
Planned Plan(const std::string& name, const Level& level, std::vector<Case> cases, uint32_t seed, float countsPerDegree,
             const char* action = nullptr, long actionAt = 0, std::vector<Case> later = {},
             const Level* standing = nullptr)
{
    Planned p;
    p.run.name = name;
    p.run.level = &level;
    p.sectors = level.sectors;
    p.random = level.random;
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
    PlaceCases(b, level, cases, countsPerDegree, &block);
    if (!later.empty())
    {
        b.Action(b.Cursor(), action);
        for (Case& c : later)
            c.notBefore = b.Cursor() + b.Frames(actionAt);
        PlaceCases(b, level, later, countsPerDegree, &block);
        PlaceCases(b, level, turning, countsPerDegree, &block);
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

    /// Plays the plans' runs, each on its copy of the set (with the test sectors or its level made
    /// at random over it), judges them, prints what was judged and reports every fault; ladders:
    /// whether each run's ladders must have been taken from their foot and their top.
    /// also: a judge of the run's own besides the walker's, whose faults are reported with the rest.
    using Also = std::function<std::vector<Fault>(const WalkRun& run, const std::vector<Seen>& frames)>;
    void Play(std::vector<Planned>& plans, const std::vector<std::string>& skipped, bool ladders, const Also& also = {})
    {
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
            if (p.random)
            {
                ASSERT_EQ(ContentWriteGroups(folder.string(), ContentRandomLevelGroups(*p.run.level->made)), "");
            }
            std::string script = RunScript(p.run);
            if (p.sectors)
                script = "\nTANK_DRIVE = (" + std::to_string(kTankDrive[0]) + ", " + std::to_string(kTankDrive[1]) +
                         ")\n" + script;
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
                std::string cases;
                for (const Segment& segment : run.segments)
                    cases += std::to_string(segment.from) + ".." + std::to_string(segment.to) + " keys " +
                             KeyNames(segment.keys) + " camera " + std::to_string(int(segment.camera)) + ": " +
                             segment.what + "\n";
                gamerun::WriteFile((fs::path(keep) / (run.name + ".cases")).string(), cases);
                std::string solids;
                for (const Box& box : run.level->boxes)
                {
                    char line[160];
                    std::snprintf(line, sizeof line, "%s: from %.1f to %.1f over", box.what.c_str(), double(box.low),
                                  double(box.high));
                    solids += line;
                    for (const V2& c : box.corners)
                    {
                        std::snprintf(line, sizeof line, " %.1f %.1f (top %.1f)", double(c.x), double(c.z),
                                      double(box.Top(c)));
                        solids += line;
                    }
                    solids += "\n";
                }
                gamerun::WriteFile((fs::path(keep) / (run.name + ".level")).string(), solids);
            }
            Judge judge(run, frames);
            for (const Fault& f : judge.Faults(&tally))
                faults.push_back(f);
            for (const Fault& f : CameraJudge(run, frames).Faults(&tally))
                faults.push_back(f);
            if (also)
                for (const Fault& f : also(run, frames))
                    faults.push_back(f);
        }

        // What was judged, then every fault by invariant.
        std::string summary =
            "walker: " + std::to_string(plans.size()) + " runs, " + std::to_string(tally.segments) + " cases (";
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
        summary +=
            "  pushed as meant (within 20 degrees): " + std::to_string(tally.pushed - long(tally.offHeading.size())) +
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
            // The pitch is judged where a run moved the mouse up or down.
            const bool pitched = std::any_of(plans.begin(), plans.end(),
                                             [](const Planned& p)
                                             {
                                                 return std::any_of(p.run.mouse.begin(), p.run.mouse.end(),
                                                                    [](const auto& move) { return move.second.second != 0; });
                                             });
            for (int i = 0; i < kInvariants; ++i)
                EXPECT_TRUE(tally.judged[i] > 0 || (i == kPitchAgainst && !pitched))
                    << "nothing judged by: " << kInvariantNames[i];
            EXPECT_TRUE(!ladders || tally.grabsFromTheFoot > 0) << "no ladder was climbed from its foot";
            EXPECT_TRUE(!ladders || tally.grabsFromTheTop > 0) << "no ladder was climbed from its top";
        }
        std::string off;
        for (size_t i = 0; i < tally.offHeading.size() && i < 10; ++i)
            off += tally.offHeading[i] + "\n";
        EXPECT_LE(tally.offHeading.size() * 100, size_t(tally.pushed) * 10)
            << tally.offHeading.size() << " of " << tally.pushed << " cases pushed another way than meant:\n"
            << off;
        EXPECT_TRUE(faults.empty()) << faults.size() << " cases failed:\n" << report;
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

/// A whole number from the environment, or the default.
long FromEnvironment(const char* name, long byDefault)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : byDefault;
}

/// A crate a script gives a box to, as a solid where it stands at.
Box CrateAt(const Level::Timed& t, V2 at)
{
    const V2 right = Dir(t.heading + 90.0f) * (t.size[0] * 0.5f), ahead = Dir(t.heading) * (t.size[2] * 0.5f);
    return Prism(t.actor, {at - right - ahead, at - right + ahead, at + right + ahead, at + right - ahead}, 0.0f,
                 {t.size[1]});
}

/// A level made at random with the crates that stand still from its start as solids, for placing
/// cases (the judge has them from the trace).
Level WithStillCrates(Level level)
{
    for (const Level::Timed& t : level.timed)
        if (t.made == 0.0f && !t.moves)
            level.boxes.push_back(CrateAt(t, t.at));
    return level;
}

/// Whether a start is within reach of where a crate a script makes or moves stands once it comes:
/// a case started there would have him in the crate (the script's doing, not the game's), and
/// the game's putting him out of it would read as a jump. The crate cases stand him there on
/// purpose, at their time.
bool NearACrateThatComes(const Level& level, V2 p)
{
    for (const Level::Timed& t : level.timed)
        if (t.made > 0.0f || t.moves)
            for (const V2 at : t.moves ? std::vector<V2>{t.at, t.to} : std::vector<V2>{t.at})
                if (FootprintDistance(CrateAt(t, at), p) < kClear)
                    return true;
    return false;
}

/// Frames a run over a level made at random holds at most: longer than the first sector's, so
/// that a level takes few game runs.
constexpr long kRandomRunFrames = 2400;

// Levels made at random by seed (the content tool's generator), walked as the first sector is:
// a share of every face and corner (WALKER_CASES of them, 120 by default), the ladders (the lowest
// and the tallest, WALKER_LADDERS=0 every one) climbed from their foot and their top and met
// otherwise, every doorway walked through both ways and stood in while its door swings, the
// crates made and moved on to him, the tank's hull met in its frame, stood beside as it turns on
// the spot and stood ahead of as it drives; a random walk ends each run. Besides the first walk's
// invariants: never inside a body whatever moves, his feet never under the floor, no frame
// carrying him farther than the run or the roll can.
TEST_F(Walker, LevelsMadeAtRandomWalkedEverywhereKeepTheHeroWhereAPlayerExpects)
{
    const float countsPerDegree = CountsPerDegree();
    const Level hull = HullLevel();
    const long budget = FromEnvironment("WALKER_CASES", 120), ladderBudget = FromEnvironment("WALKER_LADDERS", 2);
    std::deque<Level> levels, placing;
    std::vector<Planned> plans;
    std::vector<std::string> skipped;
    for (const uint32_t seed : Seeds())
    {
        levels.push_back(RandomWalkerLevel(seed));
        const Level& level = levels.back();
        placing.push_back(WithStillCrates(level));
        const Level& place = placing.back();
        std::mt19937 random(seed * 7919u + 17u);
        const std::string tag = "walker-random-" + std::to_string(seed) + "-";
        // Faces and corners, a share drawn by the seed.
        std::vector<Case> cases = FaceCases(place, seed, random);
        for (Case& c : CornerCases(place, seed))
            cases.push_back(c);
        // Near a ladder's top on its roof a face's case may take him down the ladder, where the
        // camera turns to look along it: the ladder's own cases go there. None starts where a
        // crate comes.
        cases.erase(std::remove_if(cases.begin(), cases.end(),
                                   [&](const Case& c)
                                   {
                                       return NearACrateThatComes(level, c.start) ||
                                              std::any_of(level.ladders.begin(), level.ladders.end(),
                                                          [&](const Ladder& l) {
                                                              return c.y > l.foot + kStep &&
                                                                     Length(c.start - l.middle) < l.half + 150.0f;
                                                          });
                                   }),
                    cases.end());
        std::shuffle(cases.begin(), cases.end(), random);
        if (budget > 0 && cases.size() > size_t(budget))
            cases.resize(size_t(budget));
        // The doorways, through them both ways and stood in while the door swings (it stays shut
        // and open four seconds or so by turns).
        for (size_t i = 0; i < level.doorways.size(); ++i)
        {
            const auto& [middle, way] = level.doorways[i];
            for (const float sign : {1.0f, -1.0f})
            {
                Case c;
                c.kind = "door";
                c.what = "DOOR" + std::to_string(i + 1) + "'s doorway walked through from " +
                         (sign > 0 ? "outside" : "inside");
                c.start = middle - way * (90.0f * sign);
                c.push = c.facing = HeadingOf(way * sign);
                c.frames = 38, c.pushFrames = 35;
                cases.push_back(c);
            }
            Case c;
            c.kind = "door";
            c.what = "DOOR" + std::to_string(i + 1) + "'s doorway stood in while its door swings";
            c.start = middle;
            c.push = c.facing = HeadingOf(way);
            c.frames = 100, c.pushFrames = 0;
            cases.push_back(c);
        }
        // Ladders: the lowest and the tallest (or every one), each climbed from its foot and from
        // its top to the other end, and met one other way at its foot.
        std::vector<const Ladder*> ladders;
        for (const Ladder& l : level.ladders)
            ladders.push_back(&l);
        std::sort(ladders.begin(), ladders.end(),
                  [](const Ladder* a, const Ladder* b) { return a->top - a->foot < b->top - b->foot; });
        if (ladderBudget > 0 && ladders.size() > size_t(ladderBudget))
        {
            std::vector<const Ladder*> ends = {ladders.front(), ladders.back()};
            for (size_t i = 1; ends.size() < size_t(ladderBudget) && i + 1 < ladders.size(); ++i)
                ends.push_back(ladders[i]);
            ladders = ends;
        }
        for (size_t i = 0; i < ladders.size(); ++i)
        {
            std::vector<Case> all = LadderCases(place, *ladders[i]), kept, other;
            for (Case& c : all)
                if (c.what.find("held to its top") != std::string::npos && !c.pair)
                    kept.push_back(c);
                else if (c.what.find("held down to its foot") != std::string::npos)
                    kept.push_back(c);
                else if (!Turns(c))
                    other.push_back(c);
            if (!other.empty())
                kept.push_back(other[std::uniform_int_distribution<size_t>(0, other.size() - 1)(random)]);
            for (Case& c : kept)
                cases.push_back(c);
        }
        // The tank's hull met in its frame (x its right, z ahead) where it stands, a share.
        std::vector<Case> tank = FaceCases(hull, seed, random);
        for (Case& c : CornerCases(hull, seed))
            tank.push_back(c);
        std::shuffle(tank.begin(), tank.end(), random);
        tank.resize(std::min<size_t>(tank.size(), 10));
        for (Case& c : tank)
        {
            c.world = level.tankAt + Dir(level.tankHeading + 90.0f) * c.start.x + Dir(level.tankHeading) * c.start.z;
            c.frameOf = "TANK";
            c.kind = "tank";
            c.facing = c.push;
            c.push = Wrap(c.push + level.tankHeading);
            cases.push_back(c);
        }
        // Turned about at a run as it banks (the stick flicked back the other way after a frame let
        // go), and let go as it banks.
        for (const float heading : {0.0f, -45.0f, -15.0f, -60.0f})
        {
            const bool about = heading == 0.0f || heading == -45.0f;
            Case c;
            c.kind = "turn";
            c.what = std::string(about ? "turned about" : "let go") + " running as he banks, at " +
                     std::to_string(int(heading)) + " degrees";
            c.push = c.facing = heading;
            c.start = level.tankAt + Dir(level.tankHeading + 90.0f) * (level.tankSquare * 0.25f + 60.0f) -
                      Dir(heading) * 150.0f;
            if (!StartClear(level, c.start, 0.0f, Dir(heading), 300.0f, nullptr))
            {
                skipped.push_back(c.what + " (no room)");
                continue;
            }
            c.pushFrames = 10;
            c.afterGap = 0;
            c.after = {{kW | kD, 2}};
            if (about)
                c.after.insert(c.after.end(), {{0u, 1}, {kS | kA, 6}});
            c.frames = 26;
            cases.push_back(c);
        }
        const std::vector<std::vector<Case>> split = Split(cases, kRandomRunFrames);
        for (size_t r = 0; r < split.size(); ++r)
        {
            Planned p;
            p.run.name = tag + std::to_string(r);
            p.run.level = &level;
            p.random = true;
            if (RealStep())
                p.run.step = 166667, p.run.frameSeconds = 1.0f / 60.0f;
            Builder b(&p.run, kFirstFrame * Scale(), Scale());
            int block = 0;
            if (r == 0)
            {
                // The crates a script makes or moves, at their time: he stands where one comes. The
                // script's timer ticks each second of play (15 frames at the drives' step); a moving
                // crate goes to its other place at 3, 9, 15 ... seconds and back at 6, 12 ...
                std::vector<const Level::Timed*> timed;
                for (const Level::Timed& t : level.timed)
                    if (t.made > 0.0f || t.moves)
                        timed.push_back(&t);
                std::sort(timed.begin(), timed.end(),
                          [](const Level::Timed* x, const Level::Timed* y) { return x->moves < y->moves; });
                for (const Level::Timed* t : timed)
                {
                    Case c;
                    c.kind = "crate";
                    c.start = t->moves ? t->to : t->at;
                    c.frames = 30, c.pushFrames = 0;
                    long second = t->moves ? 3 : long(t->made);
                    while (t->moves && b.Frames(second * 15 - 8) < b.Cursor() + 2)
                        second += 6;
                    c.notBefore = b.Frames(second * 15 - 8);
                    c.what = std::string(t->moves ? "moved" : "made") + " on to him: " + t->actor;
                    PlaceCases(b, level, {c}, countsPerDegree, &block);
                }
            }
            PlaceCases(b, level, split[r], countsPerDegree, &block);
            if (r == 0)
            {
                // Beside the tank's hull as it turns a quarter on the spot, one way then back, and
                // ahead of it as it drives on: the hull comes over him.
                std::vector<Case> moving;
                const float side = kTankHalfWidth + 45.0f;
                for (const auto& [x, z, action] :
                     {std::tuple{side, 150.0f, "turn 1000 0"}, std::tuple{-side, -150.0f, "turn -1000 0"},
                      std::tuple{-side, 200.0f, "turn -1000 0"}, std::tuple{side, -200.0f, "turn 1000 0"},
                      std::tuple{0.0f, kTankHalfLength + 200.0f, "drive 0 700"}})
                {
                    Case c;
                    c.kind = "tank";
                    c.frameOf = "TANK";
                    c.start = {x, z};
                    c.world = level.tankAt;
                    c.facing = x > 0.0f ? 90.0f : x < 0.0f ? -90.0f : 0.0f;
                    c.push = c.facing;
                    c.frames = 45, c.pushFrames = 0;
                    c.action = action;
                    c.what = std::string("beside the tank's hull as it ") +
                             (std::string(action).rfind("turn", 0) == 0 ? "turns on the spot" : "drives on to him") +
                             (x > 0.0f   ? " (on its right)"
                              : x < 0.0f ? " (on its left)"
                                         : " (ahead of it)");
                    moving.push_back(c);
                }
                PlaceCases(b, level, moving, countsPerDegree, &block);
            }
            // The camera's standing cases last (they leave the view turned).
            PlaceStandingTurns(b, place, seed, countsPerDegree, p.run.name);
            std::mt19937 walk(seed * 7919u + uint32_t(r));
            b.Reset();
            b.End();
            RandomWalk(b, level, walk, kWalkFrames, countsPerDegree,
                       "a random walk (seed " + std::to_string(seed) + ")");
            plans.push_back(std::move(p));
        }
    }
    Play(plans, skipped, true);
}

// Ladders from a step to many storeys (80 to 600 high), looking every way (the content tool's
// ladder course): each walked at from its front and held up to its top and off on to its roof, then
// walked at from its roof at its top and held down to its foot and off on to the ground. Besides the
// walker's invariants over every frame (never under the floor, on a ladder never above its top nor
// below its foot), each climb reaches its end within its frames, rises no more than a hair over the
// top stepping off it, and leaves him standing on the roof or the ground.
TEST_F(Walker, LaddersOfEveryHeightAndHeadingAreClimbedToTheirTopAndTheirFootAndLeftOnToWhatIsThere)
{
    const Level course = MadeLevel(LadderCourseLevel(), "the ladder course");
    ASSERT_EQ(course.ladders.size(), 8u);
    std::vector<Planned> plans(1);
    Planned& p = plans[0];
    p.run.name = "walker-ladders";
    p.run.level = &course;
    p.random = true;
    if (RealStep())
        p.run.step = 166667, p.run.frameSeconds = 1.0f / 60.0f;
    Builder b(&p.run, kFirstFrame * Scale(), Scale());
    // The stage starts looking north; a start down from a ladder's top turns the view to look
    // along the ladder, into it, where it stays.
    float camera = 0.0f;
    const auto keysFor = [&camera](V2 push)
    {
        const uint32_t one = KeysFor(HeadingOf(push), camera, false);
        return one ? one : KeysFor(HeadingOf(push), camera, true);
    };
    struct Climb
    {
        std::string what;
        const Ladder* ladder;
        bool up;
    };
    std::vector<Climb> climbs;
    for (const Ladder& l : course.ladders)
    {
        const long steps = long(std::ceil((l.top - l.foot) / 100.0f));
        for (const bool up : {true, false})
        {
            const V2 at = up ? l.middle + l.normal * 90.0f : l.middle - l.normal * 70.0f;
            const V2 push = up ? l.normal * -1.0f : l.normal;
            b.ResetBefore(b.Cursor());
            const V2 park = Length(course.parkings[0] - at) > Length(course.parkings[1] - at) ? course.parkings[0]
                                                                                              : course.parkings[1];
            b.Put(b.Cursor() - 2, park, 0.0f, HeadingOf(push));
            b.End();
            Segment s;
            s.kind = "ladder";
            s.what = l.what + (up ? " (" : " (") + std::to_string(int(l.top - l.foot)) + " high, looking " +
                     std::to_string(int(
                         std::lround(HeadingOf(l.normal) < 0 ? HeadingOf(l.normal) + 360.0f : HeadingOf(l.normal)))) +
                     (up ? ") climbed from its foot to its top" : ") climbed from its top to its foot");
            s.place = true;
            s.at[0] = at.x, s.at[1] = up ? l.foot : l.top, s.at[2] = at.z;
            s.facing = HeadingOf(push);
            s.keys = keysFor(push);
            s.camera = camera;
            const long from = b.Cursor();
            b.Begin(s);
            // A step of 100 takes about ten frames, the start and the end about twenty each.
            const long frames = b.Frames(50 + 10 * steps);
            if (up)
                b.Hold(from + 1, s.keys, frames);
            else
            {
                // At the top's edge, then, once the start down has turned the view along the
                // ladder, away from the rungs.
                b.Hold(from + 1, s.keys, b.Frames(8));
                camera = HeadingOf(l.normal * -1.0f);
                b.Hold(from + b.Frames(30), kS, frames);
            }
            b.Wait(frames + b.Frames(up ? 25 : 50));
            b.End();
            climbs.push_back({s.what, &l, up});
        }
    }
    b.Reset();
    b.End();
    // Each climb's own judge: it reaches the ladder's end, rises a hair at most over the top
    // stepping off it, and leaves him on the roof or on the ground.
    const Also reached = [&climbs](const WalkRun& run, const std::vector<Seen>& frames)
    {
        std::vector<Fault> faults;
        for (const Segment& segment : run.segments)
        {
            const auto climb =
                std::find_if(climbs.begin(), climbs.end(), [&](const Climb& c) { return c.what == segment.what; });
            if (climb == climbs.end())
                continue;
            const Ladder& l = *climb->ladder;
            const int end = climb->up ? 208 : 240;
            bool ended = false;
            const Seen* last = nullptr;
            float highest = -1e9f;
            for (const Seen& s : frames)
            {
                if (s.since < segment.from || s.since > segment.to || !s.hero || run.handled.count(s.since))
                    continue;
                ended = ended || s.state == end;
                if (s.state == 208)
                    highest = std::max(highest, s.at[1]);
                last = &s;
            }
            char text[300];
            const float want = climb->up ? l.top : l.foot;
            if (!last || !ended || OnLadderState(last->state) || std::fabs(last->at[1] - want) > 1.0f)
            {
                std::snprintf(
                    text, sizeof text, "%s: at its end he is at %.1f %.1f %.1f in state %d, %s (the %s is at %.0f)",
                    l.what.c_str(), last ? double(last->at[0]) : 0.0, last ? double(last->at[1]) : 0.0,
                    last ? double(last->at[2]) : 0.0, last ? last->state : -1,
                    ended ? "off the ladder's end" : "never stepping off it", climb->up ? "top" : "foot", double(want));
                faults.push_back({kAbove, run.name, segment.what, segment.to, 1, text});
            }
            if (highest > l.top + 5.0f)
            {
                std::snprintf(text, sizeof text, "%s: stepping off its top he rose to %.1f, %.1f over it",
                              l.what.c_str(), double(highest), double(highest - l.top));
                faults.push_back({kAbove, run.name, segment.what, segment.from, 1, text});
            }
        }
        return faults;
    };
    Play(plans, {}, true, reached);
}

/// The first sector's door as a trace sees it, shut (its leaf along +x from the hinge); placed
/// from the frame the game put it where it stands.
Other SampleDoor(bool placed)
{
    Other door;
    door.name = "DOOR01", door.placed = placed, door.right = {1.0f, 0.0f};
    door.at[0] = kLevelDoorHinge[0], door.at[2] = kLevelDoorHinge[2];
    return door;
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
        {"left standing in the door's leaf put on him", kInsideABody, "into the door's leaf",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = 214, s->state = 1;
             s->others.push_back(SampleDoor(f >= 5));
         },
         0},
        {"the door's leaf shut on him, and he out of it the frame after", -1, "",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = f < 11 ? 214.0f : 232.0f, s->state = 1;
             s->others.push_back(SampleDoor(f >= 10));
         },
         0},
        {"the door's leaf put on him, and he put out of it 60 away the frame after", -1, "",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = f < 11 ? 214.0f : 274.0f, s->state = 1;
             s->others.push_back(SampleDoor(f >= 10));
         },
         0},
        {"carried 60 in a frame from beside the door's leaf standing there", kSpeed, "in a frame",
         [](long f, Seen* s)
         {
             s->at[0] = 0, s->at[2] = f < 11 ? 232.0f : 292.0f, s->state = 1;
             s->others.push_back(SampleDoor(true));
         },
         0},
        {"walking sunk in the ground", kUnder, "under the floor",
         [](long f, Seen* s) { s->at[0] = 0, s->at[1] = -20, s->at[2] = -900.0f + 20.0f * float(f), s->state = 2; },
         kW},
        {"carried 60 in a frame", kSpeed, "in a frame",
         [](long f, Seen* s)
         { s->at[0] = 0, s->at[2] = -900.0f + 20.0f * float(f) + (f >= 10 ? 40.0f : 0.0f), s->state = 2; },
         kW},
    };
    for (const Fixture& fixture : fixtures)
    {
        SCOPED_TRACE(fixture.name);
        WalkRun run = SmallTraceRun(fixture.name, level);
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
        EXPECT_TRUE(OnlyFault(Judge(run, frames).Faults(&tally), fixture.expected, fixture.says));
    }
}

} // namespace
} // namespace walker_test
} // namespace e2etest::walker
