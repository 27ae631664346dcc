// Where a figure passes, played through the game on geometry the content tool writes: put out of
// crates a script makes over him beside a wedge, the hero or a guard goes only where he could walk
// (never through the wedge he would enter by its slope, to land past its far side); and running at
// a slant along a stair's open side, whose low first step his body overhangs, the hero comes off
// the next step's corner and goes on along the side.
#include "e2e_fixture.h"
#include "randomlevel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>

namespace e2etest
{
namespace
{

/// A figure's feet in one stage frame of the first entry, from the frame trace.
struct Feet
{
    long since = 0;
    float at[3] = {};
};

/// The frames of the named figure ("hero", or an actor's name) in the trace.
std::vector<Feet> FeetOf(const std::string& trace, const std::string& who)
{
    std::vector<Feet> frames;
    const std::string mark = who == "hero" ? " | hero " : " | actor " + who + " ";
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
    {
        Feet f;
        long entry = 0;
        if (std::sscanf(line.c_str(), "frame %*d entry %ld +%ld", &entry, &f.since) != 2 || entry != 1)
            continue;
        const size_t part = line.find(mark);
        const size_t at = part == std::string::npos ? part : line.find(" at ", part);
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, " at %f %f %f", &f.at[0], &f.at[1], &f.at[2]) == 3)
            frames.push_back(f);
    }
    return frames;
}

/// The hero's niche and the guard's (x of their middles), each a figure's spot at z = 900 between
/// walls 60 east and west of it from z = 800 to 940 and one across at z = 800; a wedge from x - 200
/// to x + 200 and z = 940 to 1100 closes it north: 18 high at its near side, its top sloping up to
/// 271 at its far side, upright there. Two crates are made over each figure 3 s in, their middles
/// 5 south of his: 80 square, and 80 wide from z = 600 to 1190.
constexpr float kNiches[2] = {-800.0f, -200.0f};
constexpr float kSpotZ = 900.0f, kWedgeNear = 940.0f, kWedgeFar = 1100.0f;

/// The stair's open side, through its second step's corner at (900, 1000) and turned 29 degrees:
/// its first step 54 along it east of the corner (65.6 high, 170 deep), its second 400 along it west
/// (131 high). The hero is put south of the corner facing north (where the camera looks), on a line
/// that meets the corner within a degree of head-on, the corner this far to his right: he runs at
/// the side 29 degrees off head-on.
constexpr float kCornerX = 900.0f, kCornerZ = 1000.0f;
constexpr float kStairOffsets[] = {0.3f, 0.9f};
constexpr float kStairTurn = 29.0f * 3.14159265f / 180.0f;
/// When (seconds of the stage) the hero is put at each stair start, and how long he runs there.
constexpr float kStairFirst = 6.0f, kStairEach = 4.5f, kStairWait = 1.0f, kStairRun = 3.0f;

/// A place given along the stair's side (east of the corner positive) and into it from the
/// side, in the level.
std::array<float, 2> OnStair(float along, float in)
{
    const float c = std::cos(kStairTurn), s = std::sin(kStairTurn);
    return {kCornerX + along * c + in * s, kCornerZ - along * s + in * c};
}

/// How far along the side (west of the corner positive) and out of it (its outside positive) the
/// point stands.
void StairPlace(const float* p, float* west, float* out)
{
    const float c = std::cos(kStairTurn), s = std::sin(kStairTurn);
    const float dx = p[0] - kCornerX, dz = p[2] - kCornerZ;
    *west = -(dx * c - dz * s);
    *out = -(dx * s + dz * c);
}

std::vector<LevelShape> Box(const char* what, float x0, float z0, float x1, float z1, std::vector<float> tops)
{
    LevelShape s;
    s.what = what;
    s.corners = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
    s.tops = std::move(tops);
    return {s};
}

RandomLevel PassingLevel()
{
    RandomLevel level = PostureCourseLevel();
    const auto add = [&](std::vector<LevelShape> shapes)
    { level.shapes.insert(level.shapes.end(), shapes.begin(), shapes.end()); };
    for (int i = 0; i < 2; ++i)
    {
        const float x = kNiches[i];
        add(Box("niche's west wall", x - 70, 800, x - 60, kWedgeNear, {300}));
        add(Box("niche's east wall", x + 60, 800, x + 70, kWedgeNear, {300}));
        add(Box("niche's south wall", x - 70, 790, x + 70, 800, {300}));
        // Its top's corners in order: near west, near east, far east, far west.
        add(Box("wedge", x - 200, kWedgeNear, x + 200, kWedgeFar, {18, 18, 271, 271}));
        const std::string who = i == 0 ? "H" : "G";
        RandomBody square, long_;
        square.name = "CRATE_" + who + "1", square.what = "a crate made over him";
        square.at = {x, 0.0f, kSpotZ - 5.0f}, square.size = {80.0f, 100.0f, 80.0f}, square.made = 3.0f;
        long_.name = "CRATE_" + who + "2", long_.what = "a long crate made over him";
        long_.at = {x, 0.0f, kSpotZ - 5.0f}, long_.size = {80.0f, 100.0f, 590.0f}, long_.made = 3.0f;
        level.bodies.push_back(square);
        level.bodies.push_back(long_);
    }
    RandomGuard guard;
    guard.name = "GUARD1", guard.what = "a guard in his niche", guard.at = {kNiches[1], 0.0f, kSpotZ};
    level.guards.push_back(guard);
    level.heroStart = {kNiches[0], 0.0f, kSpotZ};
    const auto step = [&](const char* what, float from, float to, float high)
    {
        LevelShape s;
        s.what = what;
        for (const auto& [along, in] : {std::pair{from, 0.0f}, {to, 0.0f}, {to, 170.0f}, {from, 170.0f}})
            s.corners.push_back(OnStair(along, in));
        s.tops = {high};
        level.shapes.push_back(s);
    };
    step("stair's first step", 0, 54, 65.6f);
    step("stair's second step", -400, 0, 131.0f);
    return level;
}

// Crates made over the hero and a guard in niches closed by a wedge: the only way out of both
// crates runs north up the wedge's slope (one he could walk up) and would end past its far side, 271
// down. Neither is put out along it: each stays where he stands, never in the wedge nor past it.
// Then the hero runs at a slant along the stair's side at its second step's corner: he comes off it
// and goes on west along the side. At the drives' step and at 1/60 s.
TEST_F(GameRun, PutOutOfCratesBesideAWedgeHeGoesOnlyWhereHeCouldWalkAndAlongAStairsSideHePassesItsStepsCorner)
{
    const RandomLevel level = PassingLevel();
    const int steps[] = {15, 60};
    std::vector<gamerun::Job> jobs;
    for (const int perSecond : steps)
    {
        const auto frame = [perSecond](float seconds) { return std::to_string(long(seconds * float(perSecond))); };
        const fs::path folder = Copy("passing-" + std::to_string(perSecond));
        ASSERT_EQ(ContentWriteGroups(folder.string(), ContentRandomLevelGroups(level)), "");
        std::string script = "\nSTAIR_PUT = {";
        std::string drive;
        for (size_t i = 0; i < std::size(kStairOffsets); ++i)
        {
            const float put = kStairFirst + kStairEach * float(i);
            script += frame(put) + ": (" + std::to_string(kCornerX - kStairOffsets[i]) + ", " +
                      std::to_string(kCornerZ - 195.0f) + "), ";
            drive += "on 6 +" + frame(put + kStairWait) + " hold VK_W " + frame(kStairRun) + "\n";
        }
        script += "}\nSTAIR_FACING = vertex(0.0, 0.0, 1.0)\n" + std::string(R"(_stair_frames = [0]
def _stair_tick(*args):
    _stair_frames[0] += 1
    spot = STAIR_PUT.get(_stair_frames[0])
    if spot:
        scenaric.SetPosition(hero, vertex(spot[0], 0.0, spot[1]))
        scenaric.SetOrientation(hero, STAIR_FACING)
_stair_begin = begin
def begin(*args):
    _stair_begin(*args)
    scenaric.AddEventActor(hero, event.timer4, 0, _stair_tick, 0)
)");
        ASSERT_TRUE(AddToLevelScript(folder, script));
        const float end = kStairFirst + kStairEach * float(std::size(kStairOffsets)) + 0.5f;
        const std::string head =
            std::string("step ") + (perSecond == 60 ? "166667" : "2500000") + "\nbound " +
            std::to_string(long(end * float(perSecond)) + (perSecond == 60 ? 900 : 250)) + "\nframetrace " +
            (folder.parent_path() / (folder.filename().string() + ".frames")).string() + "\n" +
            (perSecond == 60 ? kKeysToTheStageAtFrameStep : kKeysToTheStage) + "on 6 +2 command God\n";
        jobs.push_back({folder.string(), head + drive, ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    for (size_t r = 0; r < jobs.size(); ++r)
    {
        const float perSecond = float(steps[r]);
        SCOPED_TRACE(steps[r] == 60 ? "at the frame step" : "at the drives' step");
        ASSERT_EQ(results[r].signal, 0) << results[r].err;
        EXPECT_EQ(gamerun::SanitizerReport(results[r].err), "");
        const fs::path folder = jobs[r].folder;
        const std::string trace = gamerun::ReadFile((gRoot / (folder.filename().string() + ".frames")).string());
        const long made = long(3.0f * perSecond), put = long(kStairFirst * perSecond);
        // In the niches, from the crates' making to the hero's first stair start.
        for (const std::string who : {"hero", "GUARD1"})
        {
            SCOPED_TRACE(who);
            const float x = kNiches[who == "hero" ? 0 : 1];
            int seen = 0;
            const Feet* moved = nullptr;
            for (const Feet& f : FeetOf(trace, who))
                if (f.since >= made - long(perSecond) && f.since < put)
                {
                    ++seen;
                    if (!moved && std::hypot(f.at[0] - x, f.at[2] - kSpotZ) > 1.0f)
                        moved = &f;
                }
            EXPECT_GT(seen, int(2.0f * perSecond)) << "not in his niche";
            if (moved)
                ADD_FAILURE() << "put out to " << moved->at[0] << " " << moved->at[1] << " " << moved->at[2] << " at +"
                              << moved->since;
        }
        // At the stair: by the end of each run he is well along the side past the second step's
        // corner, never on the stair (his middle 25 out of its side at least: his waist's sphere
        // overhangs the first step).
        const std::vector<Feet> hero = FeetOf(trace, "hero");
        for (size_t i = 0; i < std::size(kStairOffsets); ++i)
        {
            SCOPED_TRACE(testing::Message() << "the corner " << kStairOffsets[i] << " to his right");
            const long from = long((kStairFirst + kStairEach * float(i)) * perSecond) + 2;
            const long until = from + long((kStairWait + kStairRun) * perSecond);
            float west = 0.0f, out = 0.0f, least = 1e9f;
            for (const Feet& f : hero)
                if (f.since >= from && f.since <= until)
                {
                    StairPlace(f.at, &west, &out);
                    least = std::min(least, out);
                }
            EXPECT_GT(least, 25.0f - 0.01f) << "on the stair";
            EXPECT_GT(west, 100.0f) << "held at the corner: ends " << west << " along the side, " << out
                                    << " out of it";
        }
        fs::remove_all(folder);
    }
}

} // namespace
} // namespace e2etest
