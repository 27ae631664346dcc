// The hero's body follows his posture, played through the game's keys on the content's own figure:
// crouched he walks through a crawl space his crouched head passes under and standing he walks
// under an overhang above his head; standing he is held at the crawl space's mouth with his whole
// reach, never with his body in its slab. Rolling, he goes over above the ground and is on his feet
// when the roll ends; rolling at a wall or a body, and steered as he rolls, no part of him is drawn
// through it, and no frame carries him farther than a run's. Aimed under a high window's lintel
// just over his head's bone, his whole head keeps out of it; aimed in a doorway with no room to
// stand back, his head keeps out of the leaf and of what is behind him. Killed or laid down with
// his back to a wall, a shut door's leaf or a roof's edge, a guard or the hero falls flat in front
// of it and lies there; killed where he has no room to lie, he lies along the way there is.
#include "e2e_fixture.h"
#include "randomlevel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

namespace e2etest
{
namespace
{

/// One stage frame of the first entry: the hero's feet, his state and his head where it is drawn.
struct Posed
{
    long since = 0;
    float at[3] = {};
    int state = -1;
    float head = -1.0f;
    float headAt[3] = {};
    float right[2] = {1.0f, 0.0f}; ///< his right, x and z
};

std::vector<Posed> PosedFrames(const std::string& trace)
{
    std::vector<Posed> frames;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
    {
        Posed f;
        long entry = 0;
        if (std::sscanf(line.c_str(), "frame %*d entry %ld +%ld", &entry, &f.since) != 2 || entry != 1)
            continue;
        const size_t hero = line.find(" | hero ");
        if (hero == std::string::npos)
            continue;
        const size_t at = line.find(" at ", hero);
        if (at == std::string::npos ||
            std::sscanf(line.c_str() + at, " at %f %f %f", &f.at[0], &f.at[1], &f.at[2]) != 3)
            continue;
        if (const size_t facing = line.find(" facing ", at); facing != std::string::npos)
            std::sscanf(line.c_str() + facing, " facing %f %f", &f.right[0], &f.right[1]);
        const size_t end = line.find(" | ", hero + 3);
        const std::string part = line.substr(hero, end == std::string::npos ? std::string::npos : end - hero);
        if (const size_t state = part.find(" state "); state != std::string::npos)
            f.state = std::atoi(part.c_str() + state + 7);
        float head[3] = {};
        if (const size_t h = part.find(" head ");
            h != std::string::npos &&
            std::sscanf(part.c_str() + h, " head %f %f %f", &head[0], &head[1], &head[2]) == 3)
            f.head = head[1], f.headAt[0] = head[0], f.headAt[1] = head[1], f.headAt[2] = head[2];
        frames.push_back(f);
    }
    return frames;
}

/// A run's first lines: its frame step (60 or 15 a second), its bound in frames, its frame trace
/// beside the folder, the keys to the stage at that step and the hero made a god.
std::string PostureDriveHead(const fs::path& folder, int perSecond, long bound)
{
    return std::string("step ") + (perSecond == 60 ? "166667" : "2500000") + "\nbound " + std::to_string(bound) +
           "\nframetrace " + (folder.parent_path() / (folder.filename().string() + ".frames")).string() + "\n" +
           (perSecond == 60 ? kKeysToTheStageAtFrameStep : kKeysToTheStage) + "on 6 +2 command God\n";
}

/// Where each stretch of the run puts him (x and z, facing +z), the stage frame it does so, and
/// what the keys ask there.
struct Stretch
{
    const char* what;
    long put;
    float x, z;
};

constexpr Stretch kStretches[] = {
    {"crouched, through the crawl space 140 high", 60, -500.0f, -160.0f},
    {"standing, under the overhang 190 high", 185, 500.0f, -60.0f},
    {"standing, at the crawl space's mouth", 235, -500.0f, -100.0f},
};
constexpr long kEnd = 275;
/// Then he is put in the crawl space facing east, its walls 80 before and behind him (160 apart,
/// their faces at x = -580 and -420), and killed: too narrow to lie across, he lies along it.
constexpr long kKilledInTheCrawlSpace = 285;
constexpr float kCrawlWest = -580.0f, kCrawlEast = -420.0f;
/// The hero's rolling state.
constexpr int kRollState = 13;

/// The level script's part: the hero put at each stretch's frame, facing +z.
std::string PutScript()
{
    std::string text = "\nPOSTURE_KILLED = " + std::to_string(kKilledInTheCrawlSpace) +
                       "\nCRAWL_WEST = " + std::to_string(kCrawlWest) + "\nCRAWL_EAST = " + std::to_string(kCrawlEast) +
                       "\nPOSTURE_PUT = {";
    for (const Stretch& s : kStretches)
        text += std::to_string(s.put) + ": (" + std::to_string(s.x) + ", " + std::to_string(s.z) + "), ";
    text += R"(}
_posture_frames = [0]
def _posture_tick(*args):
    _posture_frames[0] += 1
    spot = POSTURE_PUT.get(_posture_frames[0])
    if spot:
        scenaric.SetPosition(hero, vertex(spot[0], 0.0, spot[1]))
        scenaric.SetOrientation(hero, vertex(0.0, 0.0, 1.0))
    if _posture_frames[0] == POSTURE_KILLED:
        scenaric.SetPosition(hero, vertex(0.5 * (CRAWL_WEST + CRAWL_EAST), 0.0, 60.0))
        scenaric.SetOrientation(hero, vertex(1.0, 0.0, 0.0))
        scenaric.SetHitPoints(hero, 0)
_posture_begin = begin
def begin(*args):
    _posture_begin(*args)
    scenaric.AddEventActor(hero, event.timer4, 0, _posture_tick, 0)
)";
    return text;
}

TEST_F(GameRun, CrouchedTheHeroPassesUnderWhatHisCrouchedHeadFitsUnderAndStandingOnlyUnderWhatHisHeadDoes)
{
    const fs::path folder = Copy("postures");
    ASSERT_EQ(ContentWriteGroups(folder.string(), ContentRandomLevelGroups(PostureCourseLevel())), "");
    ASSERT_TRUE(AddToLevelScript(folder, PutScript()));
    const std::string name = folder.filename().string();
    std::string drive = "step 2500000\nbound 600\ntrace " + (folder.parent_path() / (name + ".trace")).string() +
                        "\nframetrace " + (folder.parent_path() / (name + ".frames")).string() + "\n" +
                        kKeysToTheStage + "on 6 +2 command God\n";
    // Crouched, the walk ahead into the crawl space; up again out past it; the walk ahead under
    // the overhang; the walk ahead at the crawl space standing.
    drive += "on 6 +64 key VK_C\non 6 +68 hold VK_W 105\n";
    drive += "on 6 +176 key VK_C\non 6 +188 hold VK_W 40\n";
    drive += "on 6 +238 hold VK_W 30\n";
    // A god no more, to be killed.
    drive += "on 6 +" + std::to_string(kKilledInTheCrawlSpace - 4) + " command God\n";
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::vector<Posed> frames = PosedFrames(gamerun::ReadFile((gRoot / (name + ".frames")).string()));
    ASSERT_FALSE(frames.empty());
    ASSERT_GE(frames.back().since, kEnd) << "the run ended early";

    // Each stretch from the frame he stands at its spot to the next stretch's.
    for (size_t i = 0; i < std::size(kStretches); ++i)
    {
        const Stretch& s = kStretches[i];
        SCOPED_TRACE(s.what);
        const long until = i + 1 < std::size(kStretches) ? kStretches[i + 1].put : kEnd;
        std::vector<Posed> stretch;
        for (const Posed& f : frames)
            if (f.since >= s.put && f.since < until &&
                (!stretch.empty() || std::hypot(f.at[0] - s.x, f.at[2] - s.z) < 1.0f))
                stretch.push_back(f);
        ASSERT_GT(stretch.size(), 20u) << "not put at its spot";
        float farthest = -1e9f;
        for (const Posed& f : stretch)
        {
            farthest = std::max(farthest, f.at[2]);
            EXPECT_NEAR(f.at[0], s.x, 1.0f) << "off his way at +" << f.since;
        }
        if (i == 0)
        {
            // Through to its far end (120 deep), crouched all the way, his drawn head's top (12 over
            // its bone) under its slab.
            EXPECT_GT(farthest, 120.0f + 35.0f) << "held in the crawl space";
            for (const Posed& f : stretch)
                if (f.at[2] > -35.0f && f.at[2] < 120.0f + 35.0f)
                {
                    EXPECT_TRUE(f.state == 3 || f.state == 4) << "not crouched in it at +" << f.since;
                    EXPECT_LT(f.head + 12.0f, 140.0f) << "his head in its slab at +" << f.since;
                }
        }
        else if (i == 1)
        {
            // Under it (from z = 100) up to the wall it comes out of (at z = 200), standing.
            EXPECT_GT(farthest, 130.0f) << "held at the overhang";
            EXPECT_LE(farthest, 200.0f - 35.0f + 0.01f) << "into the wall";
            for (const Posed& f : stretch)
                EXPECT_TRUE(f.state != 3 && f.state != 4) << "crouched at +" << f.since;
        }
        else
        {
            // Held at its mouth (its slab's face at z = 0) with his whole reach, as near as a step.
            EXPECT_LE(farthest, -35.0f + 0.01f) << "into the slab";
            EXPECT_GT(farthest, -35.0f - 8.0f) << "stopped short of it";
        }
    }
    // Killed in the crawl space: down within his dying state, no part of his head in either wall.
    long down = -1;
    for (const Posed& f : frames)
        if (f.since > kKilledInTheCrawlSpace && f.head >= 0.0f)
        {
            EXPECT_GT(f.headAt[0], kCrawlWest + 8.0f) << "his head in the crawl space's west wall at +" << f.since;
            EXPECT_LT(f.headAt[0], kCrawlEast - 8.0f) << "his head in the crawl space's east wall at +" << f.since;
            if (down < 0 && f.head - f.at[1] < 20.0f)
                down = f.since;
        }
    EXPECT_GT(down, 0) << "never down in the crawl space";
    EXPECT_LE(down - kKilledInTheCrawlSpace, 10) << "down too late";
    fs::remove_all(folder);
}

TEST_F(GameRun, RollingTheHeroGoesOverAboveTheGroundAndIsBackOnHisFeetWhenTheRollEnds)
{
    // A roll from a standstill and one out of a walk, at the frame step and the drives' step.
    const int steps[] = {60, 15};
    std::vector<gamerun::Job> jobs;
    for (int perSecond : steps)
    {
        const fs::path folder = Copy("roll-" + std::to_string(perSecond));
        const std::string name = folder.filename().string();
        const auto at = [perSecond](float seconds)
        { return "on 6 +" + std::to_string(long(seconds * float(perSecond))) + " "; };
        std::string drive = PostureDriveHead(folder, perSecond, perSecond == 60 ? 1000 : 330);
        // He is his player's from about 3 s into the stage.
        drive += at(4.0f) + "key VK_SPACE\n";
        drive += at(5.0f) + "hold VK_W " + std::to_string(perSecond) + "\n" + at(5.5f) + "key VK_SPACE\n";
        jobs.push_back({folder.string(), drive, ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    for (size_t r = 0; r < jobs.size(); ++r)
    {
        SCOPED_TRACE(steps[r] == 60 ? "at the frame step" : "at the drives' step");
        ASSERT_EQ(results[r].signal, 0) << results[r].err;
        EXPECT_EQ(gamerun::SanitizerReport(results[r].err), "");
        const fs::path folder = jobs[r].folder;
        const std::vector<Posed> frames =
            PosedFrames(gamerun::ReadFile((gRoot / (folder.filename().string() + ".frames")).string()));
        int rolls = 0;
        for (size_t k = 1; k < frames.size(); ++k)
        {
            const bool rolling = frames[k].state == kRollState;
            if (rolling)
            {
                EXPECT_GT(frames[k].head, 0.0f) << "his head under the ground as he rolls at +" << frames[k].since;
            }
            // The roll over, he stands: never upside down, never turning back through the ground.
            if (!rolling && frames[k - 1].state == kRollState)
            {
                ++rolls;
                for (size_t j = k; j < std::min(frames.size(), k + size_t(steps[r] / 4)); ++j)
                    EXPECT_GT(frames[j].head, 150.0f) << "not on his feet after the roll at +" << frames[j].since;
            }
        }
        EXPECT_EQ(rolls, 2);
        fs::remove_all(folder);
    }
}

/// What he rolls at: the low window's wall (its south face along z = 0, x 60 .. 300, 250 high), a
/// crate 80 wide and 120 high about (700, -400) and a guard at rest at (-900, -400).
constexpr float kCrate[] = {700.0f, -400.0f, 40.0f, 120.0f};
constexpr float kGuard[] = {-900.0f, -400.0f};

/// A roll: where he is put and the way he faces (degrees from +z toward +x), how long he walks or
/// runs that way first (seconds), whether he has room ahead to go over (-1: either), and the keys
/// that steer him as he rolls and on after it.
struct RollSpot
{
    const char* what;
    float x, z, heading;
    const char* keys;
    float before;
    int rolls;
    const char* steer = "";
};

constexpr RollSpot kRollSpots[] = {
    {"square at the wall, 60 from it", 180.0f, -60.0f, 0.0f, "", 0.0f, 0},
    {"square at the wall, 105 from it", 180.0f, -105.0f, 0.0f, "", 0.0f, 1},
    {"square at the wall, 150 from it", 180.0f, -150.0f, 0.0f, "", 0.0f, 1},
    {"slanted 40 degrees at the wall, 150 from it", 160.0f, -150.0f, 40.0f, "", 0.0f, 1},
    {"slanted 70 degrees along the wall, 60 from it", 120.0f, -60.0f, 70.0f, "", 0.0f, 1},
    {"beside a crate, steered toward it as he rolls", 640.0f, -315.0f, 90.0f, "", 0.0f, 1, "VK_W VK_D"},
    {"out of a walk at the wall", 180.0f, -380.0f, 0.0f, "VK_W", 1.0f, -1},
    {"out of a run at the wall", 180.0f, -210.0f, 0.0f, "VK_W VK_SHIFT", 0.8f, -1},
    {"square at a crate, 60 from it", 700.0f, -500.0f, 0.0f, "", 0.0f, 0},
    {"square at a crate, 150 from it", 700.0f, -590.0f, 0.0f, "", 0.0f, 1},
    {"at a guard, 150 from him", -900.0f, -550.0f, 0.0f, "", 0.0f, 1},
    {"at a guard, 110 from him", -900.0f, -510.0f, 0.0f, "", 0.0f, 0},
    {"on open ground", -900.0f, -800.0f, 270.0f, "", 0.0f, 1},
    {"crouched, square at the wall, 105 from it", 180.0f, -105.0f, 0.0f, "VK_C", 0.8f, 1},
};
constexpr float kRollSpotSeconds = 2.0f, kRollFirst = 4.0f;

/// What of him (his feet's column at radius, or his drawn head round its bone) is in a solid of
/// the course, "" when none.
std::string InSolid(const float* p, float radius)
{
    if (p[0] > 60.0f - radius && p[0] < 300.0f + radius && p[2] > -radius && p[2] < 20.0f + radius && p[1] < 250.0f)
        return "the wall";
    if (std::fabs(p[0] - kCrate[0]) < kCrate[2] + radius && std::fabs(p[2] - kCrate[1]) < kCrate[2] + radius &&
        p[1] < kCrate[3] + radius)
        return "the crate";
    if (std::hypot(p[0] - kGuard[0], p[2] - kGuard[1]) < 35.0f && p[1] < 180.0f)
        return "the guard";
    return "";
}

TEST_F(GameRun, RollingAtAWallOrABodyTheHeroStopsShortOfItWithNoPartOfHimDrawnThroughIt)
{
    RandomLevel level = PostureCourseLevel();
    level.bodies.push_back({"CRATE1", "a crate", {kCrate[0], 0.0f, kCrate[1]}, 0.0f, {80.0f, kCrate[3], 80.0f}});
    level.guards.push_back({"GUARD1", "a guard at rest", {kGuard[0], 0.0f, kGuard[1]}, 180.0f});
    // Put at each spot in turn, he walks or runs if he is to, then rolls.
    const int steps[] = {60, 15};
    std::vector<gamerun::Job> jobs;
    for (int perSecond : steps)
    {
        const auto frame = [perSecond](float seconds) { return std::to_string(long(seconds * float(perSecond))); };
        const fs::path folder = Copy("roll-wall-" + std::to_string(perSecond));
        EXPECT_EQ(ContentWriteGroups(folder.string(), ContentRandomLevelGroups(level)), "");
        std::string script = "\nROLL_PUT = {";
        std::string drive;
        for (size_t i = 0; i < std::size(kRollSpots); ++i)
        {
            const RollSpot& s = kRollSpots[i];
            const float a = s.heading * 3.14159265f / 180.0f, put = kRollFirst + kRollSpotSeconds * float(i);
            script += frame(put) + ": (" + std::to_string(s.x) + ", " + std::to_string(s.z) + ", " +
                      std::to_string(std::sin(a)) + ", " + std::to_string(std::cos(a)) + "), ";
            std::istringstream keys(s.keys);
            for (std::string key; keys >> key;)
                drive += "on 6 +" + frame(put + 0.2f) + " hold " + key + " " + frame(s.before) + "\n";
            const float roll = put + 0.2f + std::max(0.3f, s.before - 0.1f);
            drive += "on 6 +" + frame(roll) + " key VK_SPACE\n";
            std::istringstream steer(s.steer);
            for (std::string key; steer >> key;)
                drive += "on 6 +" + frame(roll + 0.1f) + " hold " + key + " " + frame(1.2f) + "\n";
        }
        script += R"(}
_roll_frames = [0]
def _roll_tick(*args):
    _roll_frames[0] += 1
    spot = ROLL_PUT.get(_roll_frames[0])
    if spot:
        scenaric.SetPosition(hero, vertex(spot[0], 0.0, spot[1]))
        scenaric.SetOrientation(hero, vertex(spot[2], 0.0, spot[3]))
_roll_begin = begin
def begin(*args):
    _roll_begin(*args)
    scenaric.AddEventActor(hero, event.timer4, 0, _roll_tick, 0)
)";
        EXPECT_TRUE(AddToLevelScript(folder, script));
        const std::string name = folder.filename().string();
        drive = PostureDriveHead(folder, perSecond, perSecond == 60 ? 2800 : 850) + drive;
        jobs.push_back({folder.string(), drive, ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    for (size_t r = 0; r < jobs.size(); ++r)
    {
        SCOPED_TRACE(steps[r] == 60 ? "at the frame step" : "at the drives' step");
        ASSERT_EQ(results[r].signal, 0) << results[r].err;
        EXPECT_EQ(gamerun::SanitizerReport(results[r].err), "");
        const fs::path folder = jobs[r].folder;
        const std::vector<Posed> frames =
            PosedFrames(gamerun::ReadFile((gRoot / (folder.filename().string() + ".frames")).string()));
        for (size_t i = 0; i < std::size(kRollSpots); ++i)
        {
            const RollSpot& s = kRollSpots[i];
            SCOPED_TRACE(s.what);
            const long from = long((kRollFirst + kRollSpotSeconds * float(i)) * float(steps[r]));
            const long until = from + long(kRollSpotSeconds * float(steps[r]));
            bool put = false, rolled = false;
            float farthest = 0.0f;
            const Posed* last = nullptr;
            Posed first;
            for (const Posed& f : frames)
            {
                if (f.since < from || f.since >= until)
                    continue;
                if (!put && std::hypot(f.at[0] - s.x, f.at[2] - s.z) < 1.0f)
                    put = true, first = f;
                if (!put)
                    continue;
                rolled = rolled || f.state == kRollState;
                // A roll carries him smoothly: no frame farther than a run's (the walker's bound).
                if (last && last->since + 1 == f.since)
                {
                    EXPECT_LT(std::hypot(f.at[0] - last->at[0], f.at[2] - last->at[2]),
                              300.0f * 1.25f / float(steps[r]) + 2.0f)
                        << "a jump at +" << f.since;
                }
                last = &f;
                farthest = std::max(farthest, std::hypot(f.at[0] - s.x, f.at[2] - s.z));
                // His drawn head (its bone, and the head round it) and his body stay out of it.
                EXPECT_EQ(InSolid(f.headAt, 12.0f), "") << "his head in it at +" << f.since;
                const float feet[3] = {f.at[0], 0.0f, f.at[2]};
                EXPECT_EQ(InSolid(feet, 35.0f - 0.01f), "") << "his body in it at +" << f.since;
            }
            ASSERT_TRUE(put) << "not put at his spot";
            if (s.rolls >= 0)
            {
                EXPECT_EQ(rolled, s.rolls == 1);
            }
            // Steered on after the roll, he turns as he is asked to.
            if (*s.steer)
            {
                EXPECT_LT(first.right[0] * last->right[0] + first.right[1] * last->right[1], 0.0f)
                    << "he never turned after the roll";
            }
            if (std::string(s.what) == "on open ground")
            {
                EXPECT_GT(farthest, 75.0f) << "the roll's way cut short on open ground";
            }
        }
        fs::remove_all(folder);
    }
}

// Aimed standing, his head hangs ahead of his feet a little under the height it has standing:
// under the high window's lintel, whose underside is just over the head's bone, the head's top
// still meets it. Put facing the window, raising the rifle, he stands back until his whole head
// is out of the lintel, no faster than a run, at the drives' step and at 1/60 s.
TEST_F(GameRun, AimedAtAHighWindowHisHeadStaysOutOfTheLintelJustOverItsBone)
{
    // The lintel, and where he is put: before its middle, facing it.
    const float low[3] = {790.0f, 163.0f, 600.0f}, high[3] = {910.0f, 250.0f, 620.0f};
    constexpr float kSpot[2] = {850.0f, 575.0f};
    // The head's bone kept this far from every face: the head's own size round it.
    constexpr float kHeadSize = 8.0f;
    constexpr long kPut = 60, kAimed = 40;
    const int steps[] = {15, 60};
    std::vector<gamerun::Job> jobs;
    for (const int perSecond : steps)
    {
        const long scale = perSecond / 15;
        const fs::path folder = Copy("highwindow-" + std::to_string(perSecond));
        if (ContentWriteGroups(folder.string(), ContentRandomLevelGroups(PostureCourseLevel())) != "" ||
            !AddToLevelScript(folder, "\n_window_frames = [0]\n"
                                      "def _window_tick(*args):\n"
                                      "    _window_frames[0] += 1\n"
                                      "    if _window_frames[0] == " +
                                          std::to_string(kPut * scale) +
                                          ":\n"
                                          "        scenaric.SetPosition(hero, vertex(" +
                                          std::to_string(kSpot[0]) + ", 0.0, " + std::to_string(kSpot[1]) +
                                          "))\n"
                                          "        scenaric.SetOrientation(hero, vertex(0.0, 0.0, 1.0))\n"
                                          "_window_begin = begin\n"
                                          "def begin(*args):\n"
                                          "    _window_begin(*args)\n"
                                          "    scenaric.AddEventActor(hero, event.timer4, 0, _window_tick, 0)\n"))
        {
            ADD_FAILURE() << "the course not written";
            return;
        }
        const std::string name = folder.filename().string();
        const auto at = [scale](long frames) { return "on 6 +" + std::to_string(frames * scale) + " "; };
        std::string drive =
            PostureDriveHead(folder, perSecond, (scale == 1 ? 260 : 760) + (kPut + kAimed + 10) * scale);
        drive += at(kPut + 1) + "mouse 153 0\n" + at(kPut + 2) + "hold VK_RBUTTON " + std::to_string(kAimed * scale) + "\n";
        jobs.push_back({folder.string(), drive, ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    for (size_t r = 0; r < jobs.size(); ++r)
    {
        const long scale = steps[r] / 15;
        SCOPED_TRACE(scale == 1 ? "at the drives' step" : "at 1/60 s");
        ASSERT_EQ(results[r].signal, 0) << results[r].err;
        EXPECT_EQ(gamerun::SanitizerReport(results[r].err), "");
        const fs::path folder = jobs[r].folder;
        std::map<long, Posed> frames;
        for (const Posed& f : PosedFrames(gamerun::ReadFile((gRoot / (folder.filename().string() + ".frames")).string())))
            frames[f.since] = f;
        // A run goes 300 a second.
        const float pace = 300.0f / float(15 * scale) + 0.5f;
        // The stance comes up and he stands back out of it within 0.4 s.
        const long settled = (kPut + 8) * scale;
        float reach = 0.0f;
        long judged = 0;
        std::string faults;
        for (long f = (kPut + 2) * scale; f < (kPut + kAimed) * scale; ++f)
        {
            const auto it = frames.find(f), before = frames.find(f - 1);
            if (it == frames.end() || before == frames.end())
                continue;
            const Posed& v = it->second;
            ++judged;
            EXPECT_LT(std::hypot(v.at[0] - before->second.at[0], v.at[2] - before->second.at[2]), pace)
                << "+" << f << ": faster than a run";
            reach = std::max(reach, std::hypot(v.headAt[0] - v.at[0], v.headAt[2] - v.at[2]));
            bool inside = true;
            for (int i = 0; i < 3; ++i)
                inside = inside && v.headAt[i] > low[i] - kHeadSize && v.headAt[i] < high[i] + kHeadSize;
            if (inside && f >= settled && faults.size() < 2000)
                faults += "+" + std::to_string(f) + ": his head at " + std::to_string(v.headAt[0]) + " " +
                          std::to_string(v.headAt[1]) + " " + std::to_string(v.headAt[2]) + " is in the lintel\n";
        }
        EXPECT_GT(judged, 30 * scale);
        // The stance reached his head past his body, toward the window, under the lintel's face.
        EXPECT_GT(reach, 40.0f);
        EXPECT_EQ(faults, "");
        fs::remove_all(folder);
    }
}

/// An upright box the judge holds his head out of: from low to high, x and z.
struct Solid
{
    const char* what;
    float low[3], high[3];
};

/// How far his head's middle is into the solid grown by a head's size (0 when out of it), or the
/// head's size where the way out to it from over his feet crosses the solid (his head drawn
/// beyond it).
float HeadInto(const Solid& b, const Posed& f, float size)
{
    float depth = 1e9f;
    for (int i = 0; i < 3; ++i)
        depth = std::min({depth, f.headAt[i] - (b.low[i] - size), (b.high[i] + size) - f.headAt[i]});
    if (depth > 0.0f)
        return depth;
    const bool over = f.headAt[1] > b.low[1] && f.headAt[1] < b.high[1] && f.headAt[2] > b.low[2] &&
                      f.headAt[2] < b.high[2] && f.at[2] > b.low[2] && f.at[2] < b.high[2];
    const bool across =
        (f.at[0] < b.low[0] && f.headAt[0] > b.high[0]) || (f.at[0] > b.high[0] && f.headAt[0] < b.low[0]);
    return over && across ? size : 0.0f;
}

/// A door's leaf where a frame of the trace draws it: from its hinge along its node's x axis.
struct LeafDrawn
{
    std::string name;
    float hinge[2], axis[2];
};

/// The leaves of each frame of the first entry, by frame: every actor named DOOR.
std::map<long, std::vector<LeafDrawn>> LeafDrawnFrames(const std::string& trace)
{
    std::map<long, std::vector<LeafDrawn>> frames;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
    {
        long entry = 0, since = 0;
        if (std::sscanf(line.c_str(), "frame %*d entry %ld +%ld", &entry, &since) != 2 || entry != 1)
            continue;
        for (size_t at = line.find(" | actor DOOR"); at != std::string::npos; at = line.find(" | actor DOOR", at + 3))
        {
            char name[64] = {};
            float y = 0.0f;
            LeafDrawn leaf;
            if (std::sscanf(line.c_str() + at, " | actor %63s at %f %f %f facing %f %f", name, &leaf.hinge[0], &y,
                            &leaf.hinge[1], &leaf.axis[0], &leaf.axis[1]) == 6)
                leaf.name = name, frames[since].push_back(leaf);
        }
    }
    return frames;
}

/// How far his head's middle is into the leaf grown by a head's size (0 when out of it), or the
/// head's size where the way out to it from over his feet crosses the leaf.
float HeadIntoLeafDrawn(const LeafDrawn& leaf, const Posed& f, float size)
{
    const auto local = [&leaf](float x, float z, float* u, float* v)
    {
        const float dx = x - leaf.hinge[0], dz = z - leaf.hinge[1];
        *u = dx * leaf.axis[0] + dz * leaf.axis[1];
        *v = -dx * leaf.axis[1] + dz * leaf.axis[0];
    };
    float u = 0.0f, v = 0.0f, fu = 0.0f, fv = 0.0f;
    local(f.headAt[0], f.headAt[2], &u, &v);
    local(f.at[0], f.at[2], &fu, &fv);
    const float half = 0.5f * kLevelDoorThickness;
    if (f.headAt[1] >= kLevelDoorHeight + size)
        return 0.0f;
    const float depth = std::min({u + size, kLevelDoorWidth + size - u, half + size - std::fabs(v)});
    if (depth > 0.0f)
        return depth;
    const bool across = (fv > half) != (v > half) && u > 0.0f && u < kLevelDoorWidth && fu > 0.0f &&
                        fu < kLevelDoorWidth && std::fabs(v) < 100.0f;
    return across ? size : 0.0f;
}

// Aimed, his head hangs out past his body, to his side. A doorway's leaf stands open, and a jamb a
// script makes stands a stride from it: between them he has no room to stand back. Raising the aim
// with his head toward the jamb, turning his head into the leaf while aimed, and a crate made on
// his head while he aims with the leaf at his back: his head as it is drawn never comes into the
// leaf, the jamb or the crate, at the drives' step and at 1/60 s. Killed there, he falls and lies
// without being thrown back and forth.
TEST_F(GameRun, AimedInADoorwayWithNoRoomToStandBackHisHeadStaysOutOfTheLeafAndWhatIsBehindHim)
{
    RandomLevel level = PostureCourseLevel();
    // A wall along z = 600 with a doorway from x = -960 to -840; its leaf hinged on the west jamb
    // swings north, open from 0.5 s on for good.
    for (const auto& [west, east] : {std::pair{-1200.0f, -960.0f}, std::pair{-840.0f, -700.0f}})
        level.shapes.push_back(
            {"doorway's wall", {{west, 600.0f}, {east, 600.0f}, {east, 620.0f}, {west, 620.0f}}, 0.0f, {250.0f}});
    level.doors.push_back({"DOOR1", {-960.0f, 0.0f, 610.0f}, 0.0f, 0.5f, 1000.0f});
    // The boxes a script makes at a frame of its own (the level's own making never comes): a jamb
    // a stride east of the leaf, out of its swing, and a crate.
    level.bodies.push_back({"JAMB", "a jamb", {-860.0f, 0.0f, 700.0f}, 0.0f, {40.0f, 200.0f, 140.0f}, 999.0f});
    level.bodies.push_back({"CRATE", "a crate", {-1062.5f, 0.0f, 690.0f}, 0.0f, {35.0f, 200.0f, 100.0f}, 999.0f});
    const Solid jamb = {"the jamb", {-880.0f, 0.0f, 630.0f}, {-840.0f, 200.0f, 770.0f}};
    const Solid crate = {"the crate", {-1080.0f, 0.0f, 640.0f}, {-1045.0f, 200.0f, 740.0f}};
    // The ways into it, each from where he is put, in seconds. Aimed, he faces the way the view
    // looks, and his head hangs out to the east as the run begins; a quarter turn of the view to
    // the right takes it round to the north.
    struct Way
    {
        const char* what;
        float put, x, z, until;
    };
    constexpr float kJambMade = 2.5f, kCrateMade = 9.8f, kKilled = 11.4f;
    const Way ways[] = {
        {"raising the aim, his head toward the jamb, the leaf at his back", 3.0f, -917.0f, 690.0f, 5.3f},
        {"turning his head into the leaf while aimed, the jamb at his back", 5.5f, -917.0f, 690.0f, 8.3f},
        {"a crate made on his head while aimed, the leaf at his back", 8.5f, -1005.0f, 690.0f, 11.3f},
    };
    constexpr float kHeadSize = 8.0f;
    const int steps[] = {15, 60};
    std::vector<gamerun::Job> jobs;
    for (const int perSecond : steps)
    {
        const auto frame = [perSecond](float seconds) { return std::to_string(long(seconds * float(perSecond))); };
        const fs::path folder = Copy("aimroom-" + std::to_string(perSecond));
        std::string script = "\nAIM_PUT = {";
        for (const Way& w : ways)
            script += frame(w.put) + ": (" + std::to_string(w.x) + ", " + std::to_string(w.z) + "), ";
        script += "}\nAIM_MADE = {" + frame(kJambMade) + ": 'JAMB', " + frame(kCrateMade) + ": 'CRATE'}\nAIM_KILLED = " +
                  frame(kKilled) + "\n" + R"(
_aim_frames = [0]
def _aim_tick(*args):
    _aim_frames[0] += 1
    spot = AIM_PUT.get(_aim_frames[0])
    if spot:
        scenaric.SetPosition(hero, vertex(spot[0], 0.0, spot[1]))
        scenaric.SetOrientation(hero, vertex(0.0, 0.0, 1.0))
    if _aim_frames[0] == AIM_KILLED:
        scenaric.SetHitPoints(hero, 0)
    made = AIM_MADE.get(_aim_frames[0])
    for spec in CRATES:
        if spec[0] == made:
            crate(spec[0], spec[1], spec[2], spec[3], spec[4])
_aim_begin = begin
def begin(*args):
    _aim_begin(*args)
    scenaric.AddEventActor(hero, event.timer4, 0, _aim_tick, 0)
)";
        if (ContentWriteGroups(folder.string(), ContentRandomLevelGroups(level)) != "" ||
            !AddToLevelScript(folder, script))
        {
            ADD_FAILURE() << "the doorway not written";
            return;
        }
        const auto on = [&frame](float seconds) { return "on 6 +" + frame(seconds) + " "; };
        std::string drive = PostureDriveHead(folder, perSecond, perSecond == 60 ? 3200 : 1000);
        // Raised with his head to the east, toward the jamb.
        drive += on(3.2f) + "hold VK_RBUTTON " + frame(2.0f) + "\n";
        // Raised with his head to the north, then the view turned on a quarter over a second while
        // aimed (the aim turns it by a twelfth of the counts): his head swings round to the west,
        // into the leaf.
        drive += on(5.55f) + "mouse 153 0\n" + on(5.7f) + "hold VK_RBUTTON " + frame(2.5f) + "\n";
        const int turnFrames = perSecond == 60 ? 51 : 17;
        for (int i = 0; i < turnFrames; ++i)
            drive += "on 6 +" + std::to_string(long(6.8f * float(perSecond)) + i) + " mouse " +
                     std::to_string(1800 / turnFrames) + " 0\n";
        // Raised with his head to the west, the leaf at his back; the crate made on his head.
        drive += on(8.7f) + "hold VK_RBUTTON " + frame(3.0f) + "\n" + on(kKilled - 0.2f) + "command God\n";
        jobs.push_back({folder.string(), drive, ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    for (size_t r = 0; r < jobs.size(); ++r)
    {
        const int perSecond = steps[r];
        SCOPED_TRACE(perSecond == 15 ? "at the drives' step" : "at 1/60 s");
        ASSERT_EQ(results[r].signal, 0) << results[r].err;
        EXPECT_EQ(gamerun::SanitizerReport(results[r].err), "");
        const fs::path folder = jobs[r].folder;
        const std::string trace = gamerun::ReadFile((gRoot / (folder.filename().string() + ".frames")).string());
        const std::vector<Posed> frames = PosedFrames(trace);
        const std::map<long, std::vector<LeafDrawn>> leaves = LeafDrawnFrames(trace);
        for (const Way& w : ways)
        {
            SCOPED_TRACE(w.what);
            long aimed = 0;
            float reach = 0.0f;
            std::string faults;
            for (const Posed& f : frames)
            {
                const float t = float(f.since) / float(perSecond);
                if (t < w.put + 0.1f || t >= w.until || f.head < 0.0f)
                    continue;
                aimed += f.state == 9 ? 1 : 0;
                reach = std::max(reach, std::hypot(f.headAt[0] - f.at[0], f.headAt[2] - f.at[2]));
                const auto note = [&](float into, const std::string& what)
                {
                    if (into > 0.0f && faults.size() < 2000)
                        faults += "+" + std::to_string(f.since) + " (state " + std::to_string(f.state) +
                                  "): his head at " + std::to_string(f.headAt[0]) + " " +
                                  std::to_string(f.headAt[2]) + ", his feet at " + std::to_string(f.at[0]) + " " +
                                  std::to_string(f.at[2]) + ", is " + std::to_string(into) + " into " + what + "\n";
                };
                for (const Solid* b : {&jamb, &crate})
                    if (b != &crate || t >= kCrateMade + 0.1f)
                        note(HeadInto(*b, f, kHeadSize), b->what);
                if (const auto it = leaves.find(f.since); it != leaves.end())
                    for (const LeafDrawn& l : it->second)
                        note(HeadIntoLeafDrawn(l, f, kHeadSize), l.name + "'s leaf");
            }
            // Aimed for most of it, his head out past his body.
            EXPECT_GT(aimed, long(1.5f * float(perSecond))) << "not aimed";
            EXPECT_GT(reach, 20.0f) << "his head never out past his body";
            EXPECT_EQ(faults, "");
        }
        {
            // Killed while his pose is held back from the crate, he falls and lies without being
            // thrown back and forth between the crate and what keeps his fall out of it: what his
            // feet travel in the second after is what they end up from where they were, give or
            // take a few units of settling; with no room to lie along his fall, he turns to lie
            // across it over frames.
            SCOPED_TRACE("killed aimed, his pose held back from the crate");
            float travelled = 0.0f, swung = 0.0f;
            const Posed* first = nullptr;
            const Posed* last = nullptr;
            for (const Posed& f : frames)
            {
                const float t = float(f.since) / float(perSecond);
                if (t < kKilled || t >= kKilled + 1.0f)
                    continue;
                if (last)
                    travelled += std::hypot(f.at[0] - last->at[0], f.at[2] - last->at[2]);
                if (last && last != first)
                    swung = std::max(swung, std::hypot(f.headAt[0] - last->headAt[0], f.headAt[2] - last->headAt[2]));
                first = first ? first : &f;
                last = &f;
            }
            // After the frame the fall starts in, no frame swings his drawn head farther than the
            // fall itself does (a turn to lie across the way has no room along is spread out).
            EXPECT_LT(swung, 20.0f * 60.0f / float(perSecond)) << "his head swung round in a frame";
            ASSERT_TRUE(first && last);
            EXPECT_LT(last->head, 30.0f) << "not lying a second after he was killed";
            EXPECT_LT(travelled - std::hypot(last->at[0] - first->at[0], last->at[2] - first->at[2]), 12.0f)
                << "his feet went back and forth, " << travelled << " in all";
        }
        fs::remove_all(folder);
    }
}

/// Each figure's head where it is drawn and his hit points, in a frame of the first entry: the
/// hero ("Hero") and the listed actors, by name.
struct Heads
{
    long since = 0;
    std::map<std::string, float> head; ///< the head's height over his feet
    std::map<std::string, float> headZ; ///< how far north the head is drawn
    std::map<std::string, int> hp;
};

std::vector<Heads> HeadFrames(const std::string& trace)
{
    std::vector<Heads> frames;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
    {
        Heads f;
        long entry = 0;
        if (std::sscanf(line.c_str(), "frame %*d entry %ld +%ld", &entry, &f.since) != 2 || entry != 1)
            continue;
        for (size_t at = line.find(" | "); at != std::string::npos; at = line.find(" | ", at + 3))
        {
            const size_t end = line.find(" | ", at + 3);
            const std::string part = line.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
            char name[64] = {};
            if (std::sscanf(part.c_str(), "hero %63s", name) != 1 && std::sscanf(part.c_str(), "actor %63s", name) != 1)
                continue;
            if (const size_t h = part.find(" hp "); h != std::string::npos)
                f.hp[name] = std::atoi(part.c_str() + h + 4);
            float head[3] = {}, feet[3] = {};
            if (const size_t h = part.find(" head "), a = part.find(" at ");
                h != std::string::npos && a != std::string::npos &&
                std::sscanf(part.c_str() + h, " head %f %f %f", &head[0], &head[1], &head[2]) == 3 &&
                std::sscanf(part.c_str() + a, " at %f %f %f", &feet[0], &feet[1], &feet[2]) == 3)
                f.head[name] = head[1] - feet[1], f.headZ[name] = head[2];
        }
        frames.push_back(f);
    }
    return frames;
}

/// Where each dies: with his back to what he is put before, facing away from it: the yard's south
/// wall (its north face at z -1180), the shut door's leaf (its south face at z 205) or the
/// building roof's north edge (z 800, 370 up), the way he faces along z.
struct DeathSpot
{
    const char* who;
    const char* how;
    float x, y, face, back;
    float away;
};
constexpr DeathSpot kDeathSpots[] = {
    {"GUARD01", "killed by hit points, his back 40 from the yard's south wall", -300.0f, 0.0f, -1180.0f, 40.0f, 1.0f},
    {"GUARD02", "laid down by his dying state, alive, his back 40 from the shut door's leaf", 0.0f, 0.0f, 205.0f,
     40.0f, -1.0f},
    {"Hero", "killed by hit points on the roof, his back 30 from its edge", 0.0f, 370.0f, 800.0f, 30.0f, -1.0f},
};
/// The script's frame each soldier is put and laid down, by the run's frames a second.
constexpr int kGuardsDieAt = 5, kHeroDiesAt = 8;

/// The level script's part: the guards blind and deaf (the hero's hit points are the script's
/// alone), each put at his spot as he dies; at 5 s the first guard's hit points fall to 0 as a
/// round takes them (his own script lays him down), the second is laid down by his dying states
/// as a level script lays a soldier down; at 8 s the hero's fall to 0.
std::string DeathsScript(int perSecond)
{
    std::string spots = "\nDEAD_SPOTS = {";
    for (const DeathSpot& d : kDeathSpots)
        spots += std::string("'") + d.who + "': (" + std::to_string(d.x) + ", " + std::to_string(d.y) + ", " +
                 std::to_string(d.face + d.away * d.back) + ", " + std::to_string(d.away) + "), ";
    return "\nDEAD_PER_SECOND = " + std::to_string(perSecond) + "\nGUARDS_DIE_AT = " + std::to_string(kGuardsDieAt) +
           "\nHERO_DIES_AT = " + std::to_string(kHeroDiesAt) + spots + R"(}
def _dead_put(who, name):
    x, y, z, away = DEAD_SPOTS[name]
    scenaric.SetPosition(who, vertex(x, y, z))
    scenaric.SetOrientation(who, vertex(0.0, 0.0, away))
_dead_frames = [0]
def _dead_tick(*args):
    _dead_frames[0] += 1
    n = _dead_frames[0]
    if n == GUARDS_DIE_AT * DEAD_PER_SECOND:
        _dead_put(guards[0], 'GUARD01')
        _dead_put(guards[1], 'GUARD02')
        scenaric.SetHitPoints(guards[0], 0)
        scenaric.RemoveEventActor(guards[1], event.timer1)
        skills.PnjMAPSetState(guards[1], map_states.Death1)
    if n == HERO_DIES_AT * DEAD_PER_SECOND:
        _dead_put(hero, 'Hero')
        scenaric.SetHitPoints(hero, 0)
_dead_begin = begin
def begin(*args):
    _dead_begin(*args)
    for guard in guards:
        scenaric.RemoveEventActor(guard, event.see)
        scenaric.RemoveEventActor(guard, event.sound)
    scenaric.AddEventActor(hero, event.timer4, 0, _dead_tick, 0)
)";
}

TEST_F(GameRun, AGuardOrTheHeroKilledFallsFlatWithinHisDyingStateAndLiesThere)
{
    // At the frame step and the drives' step.
    const int steps[] = {60, 15};
    std::vector<gamerun::Job> jobs;
    for (int perSecond : steps)
    {
        const fs::path folder = Copy("dead-" + std::to_string(perSecond));
        const std::string name = folder.filename().string();
        ASSERT_TRUE(AddToLevelScript(folder, DeathsScript(perSecond)));
        const std::string drive = std::string("step ") + (perSecond == 60 ? "166667" : "2500000") + "\nbound " +
                                  std::to_string(perSecond == 60 ? 1500 : 400) + "\ntrace " +
                                  (folder.parent_path() / (name + ".trace")).string() + "\nframetrace " +
                                  (folder.parent_path() / (name + ".frames")).string() + "\n" +
                                  (perSecond == 60 ? kKeysToTheStageAtFrameStep : kKeysToTheStage);
        jobs.push_back({folder.string(), drive, ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    // The back of a lying head's bone is 11 over the ground; standing it is 170.
    constexpr float kLying = 20.0f;
    // The drawn head reaches this far round its bone.
    constexpr float kHeadBall = 8.0f;
    for (size_t r = 0; r < jobs.size(); ++r)
    {
        const int perSecond = steps[r];
        SCOPED_TRACE(perSecond == 60 ? "at the frame step" : "at the drives' step");
        ASSERT_EQ(results[r].signal, 0) << results[r].err;
        EXPECT_EQ(gamerun::SanitizerReport(results[r].err), "");
        const std::string name = fs::path(jobs[r].folder).filename().string();
        const std::vector<Heads> frames = HeadFrames(gamerun::ReadFile((gRoot / (name + ".frames")).string()));
        // The hero's death ends the stage with the game-over screen.
        EXPECT_NE(gamerun::ReadFile((gRoot / (name + ".trace")).string()).find("state 5 frame "), std::string::npos)
            << "no game over";
        for (const DeathSpot& spot : kDeathSpots)
        {
            const char* who = spot.who;
            SCOPED_TRACE(std::string(who) + ", " + spot.how);
            // Killed when his hit points are gone; laid down alive, from the frame he is put.
            const bool killed = std::string(spot.how).find("alive") == std::string::npos;
            size_t dead = frames.size();
            for (size_t k = 0; k < frames.size() && dead == frames.size(); ++k)
                if (killed ? frames[k].hp.count(who) && frames[k].hp.at(who) <= 0
                           : frames[k].since >= long(kGuardsDieAt * perSecond))
                    dead = k;
            ASSERT_LT(dead, frames.size()) << "never killed";
            // Down within his dying state (0.6 s), seen lying still from then on to the stage's end
            // (the dead do not breathe), never with his head under the ground, and never with his
            // head's ball in what his back was to or out over the edge.
            long lying = -1, inWall = -1;
            float low = 1e9f, high = -1e9f, firstZ = 0.0f;
            for (size_t k = dead; k < frames.size(); ++k)
            {
                ASSERT_TRUE(frames[k].head.count(who));
                const float head = frames[k].head.at(who);
                EXPECT_GT(head, 0.0f) << "his head under the ground at +" << frames[k].since;
                if (spot.away * (frames[k].headZ.at(who) - spot.face) < kHeadBall && inWall < 0)
                    inWall = frames[k].since, firstZ = frames[k].headZ.at(who);
                if (lying < 0 && head < kLying)
                {
                    lying = frames[k].since;
                }
                else if (lying >= 0)
                {
                    EXPECT_LT(head, kLying) << "up again at +" << frames[k].since;
                    low = std::min(low, head), high = std::max(high, head);
                }
            }
            EXPECT_LT(inWall, 0) << "his head's bone at z " << firstZ << " at +" << inWall
                                 << ", its ball in or over what his back was to, at z " << spot.face;
            if (lying < 0)
            {
                ADD_FAILURE() << "never down: his head at " << frames.back().head.at(who) << " when the stage ended";
                continue;
            }
            EXPECT_LE(lying - frames[dead].since, long(0.6f * float(perSecond)) + 1) << "down too late";
            EXPECT_LT(high - low, 0.5f) << "his head moves as he lies, from " << low << " to " << high;
            if (std::string(who) != "Hero")
            {
                EXPECT_GE(frames.back().since - lying, 2 * perSecond) << "not seen lying long";
            }
        }
        fs::remove_all(jobs[r].folder);
    }
}

} // namespace
} // namespace e2etest
