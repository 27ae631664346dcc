// The hero goes where the player pushes, as the frame shows it: D to the screen's right, A to its
// left, W away from the camera and S toward it, with the keys, the pad's stick and while aiming,
// at eight headings of the camera turned by the player's own mouse or right stick; the mouse and
// the right stick turn and pitch the view the way they are pushed, and the invert options turn
// both round. Every world direction the player reads agrees with the view too: a sound to the
// screen's left is heard on the left, a hit from its left lights the display's left marker, the
// map's mark points where the hero faces, and the camera asked to look at a mark looks at it.
#include "contentset.h"
#include "e2e_fixture.h"
#include "framecheck.h"
#include "gameprefs.h"
#include "steering.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace e2etest::steering
{
namespace steering_test
{
namespace
{

// ---- Eight headings ------------------------------------------------------------------------------

constexpr int kFirst = 50;  ///< the stage's frame where the opening shot is over
constexpr int kSettle = 14; ///< frames from a turn to the next push
constexpr int kRest = 8;    ///< frames between pushes
constexpr int kPerHeading = kSettle + 4 * (kPushFrames + kRest);
constexpr int kLookCheck = kFirst + 8 * kPerHeading;

/// One push of a drive: the camera's heading (0 to 7 eighths turned right), the push and the
/// stage's frame it was traced before at.
struct PushAt
{
    int heading;
    Push push;
    int at;
};

/// The drive's start: the frame step of the set's drives, the trace, frame trace and frames beside
/// the folder, and the keys (or with a pad its buttons) to the stage.
std::string Start(const fs::path& folder, long bound, bool pad)
{
    const std::string name = folder.filename().string();
    return "step 2500000\nbound " + std::to_string(bound) + "\ntrace " +
           (folder.parent_path() / (name + ".trace")).string() + "\nframetrace " +
           (folder.parent_path() / (name + ".frames")).string() + "\nframes " +
           (folder.parent_path() / (name + "-frames")).string() + "\n" + (pad ? "pad\n" : "") +
           (pad ? kPadKeysToTheStage : kKeysToTheStage);
}

/// The lines that turn the view a little right, then pitch it (the mouse down, or the right stick
/// up), the actors traced before, between and after.
std::string LookLines(bool pad, int at)
{
    const auto on = [](int frame, const std::string& what)
    { return "on 6 +" + std::to_string(frame) + " " + what + "\n"; };
    std::string lines = on(at, "actors") + on(at + 15, "actors") + on(at + 30, "actors");
    if (pad)
        return lines + on(at + 1, "stick right 100 0") + on(at + 3, "stick right 0 0") +
               on(at + 16, "stick right 0 100") + on(at + 18, "stick right 0 0");
    return lines + on(at + 1, "mouse 38 0") + on(at + 16, "mouse 0 60");
}

/// Four pushes at each of eight headings of the camera, an eighth of a turn right each time; the
/// aim held all along; then, without the aim, a look round.
std::string EightHeadingsDrive(const fs::path& folder, Steer steer, std::vector<PushAt>* pushes)
{
    std::string drive = Start(folder, 180 + kLookCheck + 40, steer == Steer::kPad);
    if (steer == Steer::kAim)
        drive +=
            "on 6 +" + std::to_string(kFirst - 4) + " hold VK_RBUTTON " + std::to_string(8 * kPerHeading + 8) + "\n";
    for (int heading = 0; heading < 8; ++heading)
    {
        // Turned, or at first come back from the opening shot, the camera settles before the pushes.
        const int start = kFirst + heading * kPerHeading;
        if (heading > 0)
            drive += TurnLines(steer, start);
        for (int push = 0; push < 4; ++push)
        {
            const int at = start + kSettle + push * (kPushFrames + kRest);
            drive += PushLines(steer, Push(push), at);
            pushes->push_back({heading, Push(push), at});
        }
    }
    if (steer != Steer::kAim)
        drive += LookLines(steer == Steer::kPad, kLookCheck);
    return drive;
}

/// How the still figures seen at both frames moved across and up the frame between them, on the
/// mean (pixels, right and down positive); false when none was seen at both.
bool ViewShift(const std::vector<Figure>& figures, long from, long to, float* dx, float* dy)
{
    int seen = 0;
    *dx = *dy = 0.0f;
    for (const Figure& a : figures)
    {
        if (a.frame != from || a.name.rfind("POST", 0) != 0 || !a.inView || a.screen[0] < 0.0f || a.screen[0] > 640.0f)
            continue;
        const Figure* b = FigureAt(figures, a.name, to);
        if (!b || !b->inView || b->screen[0] < 0.0f || b->screen[0] > 640.0f)
            continue;
        *dx += b->screen[0] - a.screen[0];
        *dy += b->screen[1] - a.screen[1];
        ++seen;
    }
    if (seen == 0)
        return false;
    *dx /= float(seen);
    *dy /= float(seen);
    return true;
}

/// The look round of LookLines from the stage's frame +at: turned a little right the view's
/// still figures move left; pitched, they move down the frame when it looks up and up it when it
/// looks down. "" when the frames show that.
std::string LookFault(const std::vector<Figure>& figures, long stageFrame, bool right, bool up)
{
    const long at = stageFrame;
    float dx = 0.0f, dy = 0.0f, ignored = 0.0f;
    if (!ViewShift(figures, at, at + 15, &dx, &ignored))
        return "no still figure seen round the turn";
    std::string fault;
    if (right ? dx > -15.0f : dx < 15.0f)
        fault += "turned " + std::string(right ? "right" : "left") + ", the figures moved " + std::to_string(dx) +
                 " pixels across; ";
    if (!ViewShift(figures, at + 15, at + 30, &ignored, &dy))
        return fault + "no still figure seen round the pitch";
    if (up ? dy < 10.0f : dy > -10.0f)
        fault += "looking " + std::string(up ? "up" : "down") + ", the figures moved " + std::to_string(dy) +
                 " pixels down the frame";
    return fault;
}

TEST_F(GameRun, TheHeroGoesWhereThePlayerPushesAtEightCameraHeadingsWithKeysPadAndAim)
{
    const struct
    {
        Steer steer;
        const char* name;
    } ways[] = {{Steer::kKeys, "steer-keys"}, {Steer::kPad, "steer-pad"}, {Steer::kAim, "steer-aim"}};
    std::vector<gamerun::Job> jobs;
    std::vector<std::vector<PushAt>> pushes(3);
    for (size_t i = 0; i < 3; ++i)
    {
        const fs::path folder = Copy(ways[i].name);
        ASSERT_TRUE(AddToLevelScript(folder, StillPostsScript()));
        jobs.push_back({folder.string(), EightHeadingsDrive(folder, ways[i].steer, &pushes[i]), ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(ways[i].name);
        const gamerun::Result& run = results[i];
        ASSERT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
        const std::string trace = gamerun::ReadFile((gRoot / (std::string(ways[i].name) + ".trace")).string());
        const long entry = StageEntry(trace);
        ASSERT_GT(entry, 0) << trace;
        const std::vector<Figure> figures = Figures(trace);
        const std::map<long, float> headings =
            CameraHeadings(gamerun::ReadFile((gRoot / (std::string(ways[i].name) + ".frames")).string()));
        std::set<int> eighths;
        for (const PushAt& p : pushes[i])
        {
            SCOPED_TRACE(testing::Message() << "heading " << p.heading << ", pushed " << kPushNames[p.push]);
            const long before = entry + p.at;
            EXPECT_EQ(PushFault(p.push, SeenOf(figures, before, before + kPushFrames)), "");
            // The drive turned the camera round: each eighth of the circle once.
            const auto heading = headings.find(before);
            ASSERT_NE(heading, headings.end());
            if (p.push == kRight)
                eighths.insert(int(std::lround(heading->second / 45.0f) + 8) % 8);
        }
        EXPECT_EQ(eighths.size(), 8u) << "the camera did not look round the circle";
        // The mouse moved right, or the stick pushed right, turns the view right; the mouse moved
        // down looks down, the stick pushed up looks up.
        if (ways[i].steer != Steer::kAim)
        {
            EXPECT_EQ(LookFault(figures, entry + kLookCheck, true, ways[i].steer == Steer::kPad), "");
        }
        fs::remove_all(jobs[i].folder);
    }
}

// ---- The invert options --------------------------------------------------------------------------

TEST_F(GameRun, TheInvertOptionsTurnAndPitchTheViewTheOtherWayForTheMouseAndTheRightStick)
{
    GamePrefs prefs;
    prefs.invertX = 1;
    prefs.invertY = 1;
    uint8_t bytes[GamePrefs::kFileSize];
    prefs.Encode(bytes);
    std::vector<gamerun::Job> jobs;
    for (const bool pad : {false, true})
    {
        const fs::path folder = Copy(pad ? "invert-pad" : "invert-mouse");
        ASSERT_TRUE(AddToLevelScript(folder, StillPostsScript()));
        const fs::path user = gamerun::UserFolder(folder.string());
        fs::create_directories(user);
        ASSERT_TRUE(gamerun::WriteFile((user / "gprefs.dat").string(),
                                       std::string(reinterpret_cast<const char*>(bytes), sizeof bytes)));
        // The look round once the opening shot is over.
        jobs.push_back({folder.string(), Start(folder, 180 + kFirst + 40, pad) + LookLines(pad, kFirst), ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        const bool pad = i == 1;
        SCOPED_TRACE(pad ? "the right stick" : "the mouse");
        ASSERT_EQ(results[i].signal, 0) << results[i].err;
        EXPECT_EQ(results[i].exitCode, 0) << results[i].err;
        EXPECT_EQ(gamerun::SanitizerReport(results[i].err), "");
        const std::string trace = gamerun::ReadFile(jobs[i].folder + ".trace");
        const long entry = StageEntry(trace);
        ASSERT_GT(entry, 0) << trace;
        // Inverted: the same moves turn the view left and pitch it the other way.
        EXPECT_EQ(LookFault(Figures(trace), entry + kFirst, false, !pad), "");
        fs::remove_all(jobs[i].folder);
    }
}

// ---- How far the stick is pushed ----------------------------------------------------------------

// The left stick pushed part of the way walks the hero; pushed all the way he runs, covering far
// more ground in the same time. Both pushes lead him up the yard, away from the camera, from
// standing.
TEST_F(GameRun, TheStickPushedPartWayWalksTheHeroAndPushedAllTheWayRunsHim)
{
    const fs::path folder = Copy("stick-strength");
    ASSERT_TRUE(AddToLevelScript(folder, StillPostsScript()));
    constexpr int kHeld = 24;
    const struct
    {
        const char* stick;
        int at;
    } pushes[] = {{"0 40", kFirst}, {"0 100", kFirst + kHeld + 30}};
    std::string drive = Start(folder, 180 + kFirst + 2 * kHeld + 40, true);
    for (const auto& p : pushes)
        drive += "on 6 +" + std::to_string(p.at) + " actors\non 6 +" + std::to_string(p.at + 1) + " stick left " +
                 p.stick + "\non 6 +" + std::to_string(p.at + 1 + kHeld) + " stick left 0 0\non 6 +" +
                 std::to_string(p.at + kHeld) + " actors\n";
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string trace = gamerun::ReadFile((gRoot / "stick-strength.trace").string());
    const long entry = StageEntry(trace);
    ASSERT_GT(entry, 0) << trace;
    const std::vector<Figure> figures = Figures(trace);
    float covered[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        const Figure* from = FigureAt(figures, "Hero", entry + pushes[i].at);
        const Figure* to = FigureAt(figures, "Hero", entry + pushes[i].at + kHeld);
        ASSERT_TRUE(from && to) << trace;
        covered[i] = std::hypot(to->at[0] - from->at[0], to->at[2] - from->at[2]);
    }
    EXPECT_GT(covered[0], 30.0f) << "pushed part way, he walks";
    EXPECT_GT(covered[1], 1.4f * covered[0]) << "pushed all the way, he runs";
    fs::remove_all(folder);
}

// ---- At the real frame step ----------------------------------------------------------------------

// The reproduction at 1/60 s: from the stage's start, where the camera looks up the yard
// from behind the hero at the first guard standing ahead, D held a second takes him to the screen's
// right of the guard, and A held twice as long then to its left.
TEST_F(GameRun, AtTheRealFrameStepDTakesTheHeroToTheScreensRightOfTheGuardAndAToItsLeft)
{
    const fs::path folder = Copy("steer-60");
    const std::string name = folder.filename().string();
    const std::string drive = "bound 960\ntrace " + (folder.parent_path() / (name + ".trace")).string() + "\n" +
                              kKeysToTheStageAtFrameStep +
                              "on 6 +200 actors\non 6 +201 hold VK_D 60\non 6 +260 actors\n"
                              "on 6 +261 hold VK_A 120\non 6 +380 actors\n";
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string trace = gamerun::ReadFile((gRoot / (name + ".trace")).string());
    const long entry = StageEntry(trace);
    ASSERT_GT(entry, 0) << trace;
    const std::vector<Figure> figures = Figures(trace);
    const struct
    {
        int after;
        float side; ///< +1: the hero on the guard's right in the frame
    } moments[] = {{200, 0.0f}, {260, 1.0f}, {380, -1.0f}};
    for (const auto& m : moments)
    {
        SCOPED_TRACE(m.after);
        const Figure* hero = FigureAt(figures, "Hero", entry + m.after);
        const Figure* guard = FigureAt(figures, "GUARD01", entry + m.after);
        ASSERT_TRUE(hero && guard && hero->inView && guard->inView) << trace;
        if (m.side == 0.0f)
        {
            EXPECT_NEAR(hero->screen[0], guard->screen[0], 40.0f) << "the guard stands ahead of him at the start";
        }
        else
        {
            EXPECT_GT((hero->screen[0] - guard->screen[0]) * m.side, 60.0f)
                << "the hero at " << hero->screen[0] << ", the guard at " << guard->screen[0];
        }
    }
    fs::remove_all(folder);
}

// ---- Sound ---------------------------------------------------------------------------------------

/// A 16-bit mono WAV of a 440 Hz tone, three seconds long.
std::string ToneWav()
{
    const int rate = 22050, frames = rate * 3;
    std::string bytes = "RIFF";
    const auto word = [&bytes](uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.push_back(char(value >> (8 * i) & 0xFF));
    };
    word(36 + frames * 2, 4);
    bytes += "WAVEfmt ";
    word(16, 4);
    word(1, 2);
    word(1, 2);
    word(rate, 4);
    word(rate * 2, 4);
    word(2, 2);
    word(16, 2);
    bytes += "data";
    word(frames * 2, 4);
    for (int i = 0; i < frames; ++i)
        word(uint32_t(uint16_t(int16_t(std::lround(12000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate))))),
             2);
    return bytes;
}

/// Puts a 3D sound, "SD_STEER_S3DSB", into the first sector's group of the copy in folder.
bool AddSectorSound(const fs::path& folder)
{
    const fs::path pack = folder / "W1L1S01.PAK";
    std::vector<GroupWriter::File> files = ReadPack(gamerun::ReadFile(pack.string()));
    if (files.empty())
        return false;
    files.push_back({"w1l1s01\\steer.wav", ToneWav()});
    return GroupWriter::WritePack(pack.string(), files) == 1 &&
           gamerun::WriteFile((folder / "W1L1S01.scr").string(),
                              gamerun::ReadFile((folder / "W1L1S01.scr").string()) +
                                  "add_ressource SD_STEER_S3DSB w1l1s01\\steer.wav\n");
}

// The sound layer's output, read back: a sound played where a still figure stands on the screen's
// left is louder in the left channel, one on its right in the right, with the camera looking up
// the yard and turned round to look back down it.
TEST_F(GameRun, ASoundOnTheScreensLeftIsHeardOnTheLeftAndOneOnItsRightOnTheRight)
{
    const fs::path folder = Copy("steer-sound");
    // The guards stand still too: their steps would be heard over the test's sound.
    ASSERT_TRUE(AddToLevelScript(folder, StillPostsScript() + "_quiet_begin = begin\n"
                                                              "def _quiet_still(*args):\n"
                                                              "    pass\n"
                                                              "def begin(*args):\n"
                                                              "    _quiet_begin(*args)\n"
                                                              "    for g in guards:\n"
                                                              "        g.walk = _quiet_still\n"
                                                              "        skills.PnjMAPSetState(g, map_states.Stand)\n"));
    ASSERT_TRUE(AddSectorSound(folder));
    std::string drive = Start(folder, 330, false) + "sound\n";
    const auto on = [&drive](int frame, const std::string& what)
    { drive += "on 6 +" + std::to_string(frame) + " " + what + "\n"; };
    // Looking up the yard: posts 0 and 7 stand ahead, either side; turned round, posts 4 and 3.
    const struct
    {
        int post;
        int at;
    } plays[] = {{0, 50}, {7, 62}, {4, 112}, {3, 124}};
    on(90, "mouse 153 0");
    on(100, "mouse 153 0");
    for (const auto& p : plays)
    {
        float x = 0.0f, z = 0.0f;
        PostPlace(p.post, &x, &z);
        char create[128];
        std::snprintf(create, sizeof create, "Create3DSound 0 %d %.1f 130 %.1f 0 0 0 SD_STEER_S3DSB", 5 + p.post, x, z);
        on(p.at, "actors");
        on(p.at, "hear");
        on(p.at + 1, std::string("command ") + create);
        on(p.at + 1, "command SoundModifier 0 0 " + std::to_string(5 + p.post));
        on(p.at + 8, "hear");
        on(p.at + 9, "command SoundModifier 0 1 " + std::to_string(5 + p.post));
    }
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string trace = gamerun::ReadFile((gRoot / "steer-sound.trace").string());
    const long entry = StageEntry(trace);
    ASSERT_GT(entry, 0) << trace;
    const std::vector<Figure> figures = Figures(trace);
    std::map<long, std::pair<double, double>> heard;
    for (const std::string& line : Lines(trace, "hear frame "))
    {
        long frame = 0;
        double left = 0.0, right = 0.0;
        if (std::sscanf(line.c_str(), "hear frame %ld left %lf right %lf", &frame, &left, &right) == 3)
            heard[frame] = {left, right};
    }
    for (const auto& p : plays)
    {
        SCOPED_TRACE(testing::Message() << "POST" << p.post);
        const Figure* post = FigureAt(figures, "POST" + std::to_string(p.post), entry + p.at);
        ASSERT_TRUE(post && post->inView && post->screen[0] > 0.0f && post->screen[0] < 640.0f) << trace;
        const auto sound = heard.find(entry + p.at + 8);
        ASSERT_NE(sound, heard.end()) << trace;
        const double left = sound->second.first, right = sound->second.second;
        EXPECT_GT(left + right, 0.02) << "not heard";
        if (post->screen[0] < 320.0f)
        {
            EXPECT_GT(left, 1.5 * right) << "on the screen's left at " << post->screen[0];
        }
        else
        {
            EXPECT_GT(right, 1.5 * left) << "on the screen's right at " << post->screen[0];
        }
    }
    fs::remove_all(folder);
}

// ---- Steps and shots heard where they happen ---------------------------------------------------

/// Taken on to the level script: the guards stand still and see and hear nothing; a soldier (POST,
/// without a body a round strikes) stands before the building's south wall east of the door. The
/// hero's timer (a tick a second of game time) walks the first guard up the yard's west side, then
/// the second up its east side, then has the first aim at the soldier and fire three rounds, which
/// pass through him and strike the wall behind; at 16 s it puts the first guard far to the south
/// and the second far to the north (each far further from the world's x axis than the hero), and
/// plays a sound of its own (sound.PlaySound) at the first at 17 s and at the second at 20 s.
const char kHearScript[] = "\n"
                           "import sound\n"
                           "def _hear_still(*args):\n"
                           "    pass\n"
                           "_hear_ticks = []\n"
                           "def _hear_walk(g, fro, to):\n"
                           "    scenaric.SetPosition(g, vertex(fro[0], 0.0, fro[1]))\n"
                           "    skills.PnjSetMoveTarget(g, vertex(to[0], 0.0, to[1]), target_path.NoAstar)\n"
                           "    skills.PnjMAPSetState(g, map_states.Walk)\n"
                           "def _hear_tick(*args):\n"
                           "    _hear_ticks.append(1)\n"
                           "    t = len(_hear_ticks)\n"
                           "    if t == 2:\n"
                           "        _hear_walk(guards[0], (-400.0, 150.0), (-400.0, -250.0))\n"
                           "    if t == 7:\n"
                           "        _hear_walk(guards[1], (400.0, -250.0), (400.0, 150.0))\n"
                           "    if t == 12:\n"
                           "        skills.PnjSetTarget(guards[0], _hear_post, 1.0)\n"
                           "        skills.PnjMAPSetState(guards[0], map_states.StandAim)\n"
                           "    if t == 14:\n"
                           "        skills.PnjSAPRepeatState(guards[0], sap_states.Shoot, 3)\n"
                           "    if t == 16:\n"
                           "        scenaric.SetPosition(guards[0], vertex(-400.0, 0.0, -1100.0))\n"
                           "        scenaric.SetPosition(guards[1], vertex(-700.0, 0.0, 700.0))\n"
                           "    if t == 17 or t == 20:\n"
                           "        sound.PlaySound('SD_W_PISTOL_S3DSB', scenaric.GetPosition(guards[t == 20]))\n"
                           "_hear_begin = begin\n"
                           "def begin(*args):\n"
                           "    global _hear_post\n"
                           "    _hear_begin(*args)\n"
                           "    for g in guards:\n"
                           "        scenaric.RemoveEventActor(g, event.see)\n"
                           "        scenaric.RemoveEventActor(g, event.sound)\n"
                           "        g.walk = _hear_still\n"
                           "        skills.PnjMAPSetState(g, map_states.Stand)\n"
                           "    _hear_post = Actor('POST')\n"
                           "    scenaric.CreateActor(_hear_post, actors_type.TsAnimActor)\n"
                           "    scenaric.SetModel(_hear_post, 'EN_SOLDIER_MODEL')\n"
                           "    scenaric.SetPosition(_hear_post, vertex(250.0, 0.0, 150.0))\n"
                           "    scenaric.SetActorFrames(_hear_post, 'Upper_Torso', 'Head', 'Upper_Torso')\n"
                           "    scenaric.AddEventActor(hero, event.timer4, 0, _hear_tick, 1.0)\n";

/// The sounds listened for, by the pitch of the tone the set gives each.
enum Heard
{
    kGuardStep,
    kRifle,
    kImpact,
    kHeroWalk,
    kHeroRun,
    kScript,
    kHeardCount
};
const char* const kHeardSounds[kHeardCount] = {"SD_EN_STEP_S3DSB",     "SD_W_RIFLE_S3DSB",    "SD_W_IMPACT_S3DSB",
                                               "SD_H_STEP_WALK_S3DSB", "SD_H_STEP_RUN_S3DSB", "SD_W_PISTOL_S3DSB"};

/// One hear line: the frame it was traced after, each listened pitch's loudness left and right.
struct HeardAt
{
    long frame = 0;
    double pitch[kHeardCount][2] = {};
};

std::vector<HeardAt> HeardLines(const std::string& trace)
{
    std::vector<HeardAt> heard;
    for (const std::string& line : Lines(trace, "hear frame "))
    {
        HeardAt h;
        std::istringstream in(line.substr(11));
        in >> h.frame;
        std::string word;
        int p = 0;
        while (in >> word)
            if (word == "pitch" && p < kHeardCount)
            {
                double hz = 0.0;
                in >> hz >> word >> h.pitch[p][0] >> word >> h.pitch[p][1];
                ++p;
            }
        if (p == kHeardCount)
            heard.push_back(h);
    }
    return heard;
}

/// What a sound of the run came to between two frames (both taken in): the sums of its loudness
/// left and right over the hear lines, and its loudest line.
struct Loudness
{
    double left = 0.0, right = 0.0, peak = 0.0;
};

Loudness Sum(const std::vector<HeardAt>& heard, Heard sound, long from, long to)
{
    Loudness sum;
    for (const HeardAt& h : heard)
        if (h.frame >= from && h.frame <= to)
        {
            sum.left += h.pitch[sound][0];
            sum.right += h.pitch[sound][1];
            sum.peak = std::max({sum.peak, h.pitch[sound][0], h.pitch[sound][1]});
        }
    return sum;
}

/// Empty when the sound was heard (its loudest line above a tenth of the tone's loudness) on the
/// side of the screen its place x (in pixels) is on, half as loud again there as on the other;
/// with x at the middle (320), heard alike on both, within half as loud again.
std::string HeardOnTheSide(const Loudness& heard, float x, const std::string& what)
{
    std::ostringstream out;
    out << what << " at " << x << " px: left " << heard.left << " right " << heard.right << ", loudest " << heard.peak;
    if (heard.peak < 0.05)
        return out.str() + ": not heard\n";
    if (x == 320.0f)
        return std::max(heard.left, heard.right) < 1.5 * std::min(heard.left, heard.right)
                   ? ""
                   : out.str() + ": not heard in the middle\n";
    const bool left = x < 320.0f;
    return (left ? heard.left > 1.5 * heard.right : heard.right > 1.5 * heard.left)
               ? ""
               : out.str() + ": not heard on the " + (left ? "left" : "right") + "\n";
}

// What the player hears of the yard, from the sound layer's output read back pitch by pitch (each
// sound of the set is a tone of its own): the first guard's steps walking up the yard's side on the
// screen's right are heard on the right, the second's up the other side on the left; the first
// guard's three shots at a soldier on the screen's left are heard on the right and their impacts on
// the wall behind the soldier on the left. Then the player turns the camera off the world's axes
// (a sound the game placed the other way along one of them is heard on the other side, or off the
// middle): the hero's own steps, running straight ahead, are heard in the middle, and a sound the
// level script plays at a guard it puts far to the south, then at the other it puts far to the
// north, on the side of the screen the guard stands on. Played at the drives' step (a sound shorter
// than a frame) and at the real one.
TEST_F(GameRun, StepsAndShotsAreHeardOnTheSideOfTheScreenTheyHappenOn)
{
    struct Step
    {
        const char* name;
        long step;      ///< the frame step, in 100 ns
        long perSecond; ///< frames a second of game time takes
        long hearEvery; ///< frames a hear line covers
        long bound;
        const char* keys;
        const char* turn; ///< a mouse's move that turns the camera some 60 degrees right
    } steps[] = {{"hear-drive", 2500000, 16, 1, 620, kKeysToTheStage, "mouse 102 0"},
                 {"hear-60", 166667, 60, 12, 2010, kKeysToTheStageAtFrameStep, "mouse 102 0"}};
    // Seconds of game time after the stage's entry (the script's timer counts them from there).
    constexpr long kScriptSouthAt = 17, kHeroRunsAt = 18, kScriptNorthAt = 20, kEnd = 21;
    std::string pitches;
    for (const char* sound : kHeardSounds)
        pitches += " " + std::to_string(ContentSoundPitch(sound));
    std::vector<gamerun::Job> jobs;
    for (const Step& s : steps)
    {
        const fs::path folder = Copy(s.name);
        ASSERT_TRUE(AddToLevelScript(folder, kHearScript));
        const auto on = [](long frame, const std::string& what)
        { return "on 6 +" + std::to_string(frame) + " " + what + "\n"; };
        std::string drive = "step " + std::to_string(s.step) + "\nbound " + std::to_string(s.bound) + "\ntrace " +
                            (gRoot / (std::string(s.name) + ".trace")).string() + "\nframetrace " +
                            (gRoot / (std::string(s.name) + ".frames")).string() + "\nsound" + pitches + "\n" + s.keys +
                            on(2, "command God") + on(16 * s.perSecond + s.perSecond / 2, s.turn) +
                            on(kHeroRunsAt * s.perSecond, "hold VK_W " + std::to_string(s.perSecond));
        for (long f = s.hearEvery; f <= kEnd * s.perSecond; f += s.hearEvery)
            drive += on(f, "hear") + on(f, "actors");
        jobs.push_back({folder.string(), drive, ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        const Step& s = steps[i];
        SCOPED_TRACE(s.name);
        ASSERT_EQ(results[i].signal, 0) << results[i].err;
        EXPECT_EQ(results[i].exitCode, 0) << results[i].err;
        EXPECT_EQ(gamerun::SanitizerReport(results[i].err), "");
        const std::string trace = gamerun::ReadFile((gRoot / (std::string(s.name) + ".trace")).string());
        const long entry = StageEntry(trace);
        ASSERT_GT(entry, 0) << trace;
        const std::vector<Figure> figures = Figures(trace);
        const std::vector<HeardAt> heard = HeardLines(trace);
        ASSERT_GT(heard.size(), size_t(kEnd * s.perSecond / s.hearEvery / 2)) << trace;
        // The frames (after the entry) each figure moved in, from one traced frame to the next.
        std::map<std::string, std::vector<long>> moved;
        for (const Figure& f : figures)
            if (const Figure* before = FigureAt(figures, f.name, f.frame - s.hearEvery))
                if (std::hypot(f.at[0] - before->at[0], f.at[2] - before->at[2]) > 1.0f)
                    moved[f.name].push_back(f.frame);
        std::string faults;
        // Each guard's walk: his steps over the frames he walked, on the side where he stood in
        // the frame at its middle; the hero stood still meanwhile.
        for (const char* guard : {"GUARD01", "GUARD02"})
        {
            // His walk: the longest run of frames he moved in one after another (he is put at its
            // start, and turns to aim later).
            std::vector<long> walked, run;
            for (long frame : moved[guard])
            {
                if (!run.empty() && frame - run.back() > 2 * s.hearEvery)
                    run.clear();
                run.push_back(frame);
                if (run.size() > walked.size())
                    walked = run;
            }
            if (walked.size() < 4)
            {
                faults += std::string(guard) + " did not walk\n";
                continue;
            }
            const Figure* middle = FigureAt(figures, guard, walked[walked.size() / 2]);
            for (long frame : moved["Hero"])
                if (frame >= walked.front() && frame <= walked.back())
                    faults += std::string("the hero moved while ") + guard + " walked\n";
            if (!middle || !middle->inView || std::fabs(middle->screen[0] - 320.0f) < 80.0f ||
                middle->screen[0] < 0.0f || middle->screen[0] > 640.0f)
                faults += std::string(guard) + " was not on a side of the screen as he walked\n";
            else
                faults += HeardOnTheSide(Sum(heard, kGuardStep, walked.front(), walked.back()), middle->screen[0],
                                         std::string(guard) + "'s steps");
        }
        // The shots: where each left and ended, as the frame showed them; the reports and the
        // impacts over the frames from the first shot to a second after the last.
        const std::string frameLines = gamerun::ReadFile((gRoot / (std::string(s.name) + ".frames")).string());
        long first = -1, last = -1;
        float shooterX = -1.0f, endX = -1.0f;
        int shots = 0;
        for (const std::string& line : Lines(frameLines, "frame "))
            for (size_t at = line.find("shot GUARD01 fired +"); at != std::string::npos;
                 at = line.find("shot GUARD01 fired +", at + 1))
            {
                long fired = 0;
                int ground = -1;
                float x = 0.0f, y = 0.0f;
                const size_t screen = line.find(" screen ", at);
                if (std::sscanf(line.c_str() + at, "shot GUARD01 fired +%ld from %*f %*f %*f ends %*f %*f %*f world %d",
                                &fired, &ground) != 2 ||
                    ground != 1 || screen == std::string::npos ||
                    std::sscanf(line.c_str() + screen, " screen %f %f", &x, &y) != 2)
                {
                    faults += "a shot that did not end on the level: " + line.substr(at, 160) + "\n";
                    continue;
                }
                ++shots;
                first = first < 0 ? entry + fired : std::min(first, entry + fired);
                last = std::max(last, entry + fired);
                endX = endX < 0.0f ? x : endX;
                if ((x < 320.0f) != (endX < 320.0f))
                    faults += "the shots ended on both sides of the screen\n";
            }
        if (shots != 3)
            faults += std::to_string(shots) + " of the guard's shots ended on the wall, not 3\n";
        else if (const Figure* shooter =
                     FigureAt(figures, "GUARD01", entry + (first - entry) / s.hearEvery * s.hearEvery))
        {
            shooterX = shooter->inView ? shooter->screen[0] : -1.0f;
            if (shooterX < 0.0f || shooterX > 640.0f || (shooterX < 320.0f) == (endX < 320.0f))
                faults += "the shooter and his shots' ends are not on either side of the screen\n";
            faults += HeardOnTheSide(Sum(heard, kRifle, first, last + s.perSecond), shooterX, "the guard's shots");
            faults += HeardOnTheSide(Sum(heard, kImpact, first, last + s.perSecond), endX, "their impacts");
        }
        else
            faults += "the shooter was not traced as he fired\n";
        // The hero's run: his steps in the middle, where he stands in the frame.
        const long run = entry + kHeroRunsAt * s.perSecond;
        Loudness hero = Sum(heard, kHeroRun, run, run + s.perSecond);
        const Loudness walk = Sum(heard, kHeroWalk, run, run + s.perSecond);
        if (walk.peak > hero.peak)
            hero = walk;
        if (std::none_of(moved["Hero"].begin(), moved["Hero"].end(),
                         [&](long frame) { return frame > run && frame <= run + s.perSecond; }))
            faults += "the hero did not run when W was held\n";
        faults += HeardOnTheSide(hero, 320.0f, "the hero's steps");
        // The script's sound at each guard, heard from half a second before it plays there to a
        // second after; the guard where the frame showed him as it began.
        const std::map<long, float> headings = CameraHeadings(frameLines);
        const struct
        {
            const char* figure;
            long second;
        } spots[] = {{"GUARD01", kScriptSouthAt}, {"GUARD02", kScriptNorthAt}};
        for (const auto& spot : spots)
        {
            const long played = entry + spot.second * s.perSecond;
            const Figure* mark = FigureAt(figures, spot.figure, played);
            if (!mark || !mark->inView || std::fabs(mark->screen[0] - 320.0f) < 80.0f)
                faults += std::string(spot.figure) + " was not before the camera on a side as the script played" +
                          (mark && mark->inView ? " (at " + std::to_string(mark->screen[0]) + " px)" : "") + "\n";
            else
                faults += HeardOnTheSide(Sum(heard, kScript, played - s.perSecond / 2, played + s.perSecond),
                                         mark->screen[0], std::string("the script's sound at ") + spot.figure);
        }
        // Off the world's axes meanwhile, as the player turned it.
        for (const long frame :
             {entry + kScriptSouthAt * s.perSecond, run, run + s.perSecond, entry + kScriptNorthAt * s.perSecond})
        {
            const auto heading = headings.find(frame);
            const float off = heading == headings.end() ? 0.0f : std::fabs(std::remainder(heading->second, 90.0f));
            if (off < 20.0f)
                faults += "the camera looked along a world axis at frame " + std::to_string(frame) + " (heading " +
                          (heading == headings.end() ? std::string("unknown") : std::to_string(heading->second)) +
                          ")\n";
        }
        EXPECT_EQ(faults, "");
    }
    for (const Step& s : steps)
        fs::remove_all(gRoot / s.name);
}

// ---- The display's hit markers ------------------------------------------------------------------

/// A saved frame's pixels; empty when it cannot be read.
std::vector<uint32_t> Frame(const fs::path& png)
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels = ReadPng(png, &width, &height);
    return width == 640 && height == 480 ? pixels : std::vector<uint32_t>();
}

/// Pixels of the rectangle (screen fractions x, y, w, h) where `on` shows a white picture blended
/// over what `off` shows: every channel gone the same share (a quarter or more) of its way to
/// white, within the 16-bit screen's rounding. A figure that moved between the frames changes its
/// pixels otherwise.
int Lit(const std::vector<uint32_t>& on, const std::vector<uint32_t>& off, const float rect[4])
{
    int lit = 0;
    for (int y = int(rect[1] * 480.0f); y < int((rect[1] + rect[3]) * 480.0f); ++y)
        for (int x = int(rect[0] * 640.0f); x < int((rect[0] + rect[2]) * 640.0f); ++x)
        {
            const uint32_t a = on[size_t(y * 640 + x)], b = off[size_t(y * 640 + x)];
            float low = 1.0f, high = 0.0f;
            for (int c = 0; c < 3; ++c)
            {
                const int before = int(b >> (8 * c) & 0xFF), after = int(a >> (8 * c) & 0xFF);
                const float share = before > 215 ? 1.0f : float(after - before) / float(255 - before);
                low = std::min(low, share);
                high = std::max(high, share);
            }
            lit += low >= 0.25f && high - low <= 0.12f;
        }
    return lit;
}

/// The display's nearest hit markers: top, right, bottom, left (screen fractions x, y, w, h).
constexpr float kMarkers[4][4] = {{0.422f, 0.083f, 0.125f, 0.0625f},
                                  {0.85f, 0.4375f, 0.0625f, 0.125f},
                                  {0.422f, 0.8545f, 0.125f, 0.0625f},
                                  {0.0875f, 0.4375f, 0.0625f, 0.125f}};

// The first guard fires at the hero (his life held at half) once he has walked up the yard; the
// camera turned a quarter right leaves the guard on the screen's left, where the display's left
// marker lights as a hit comes, and no other; turned a half round, the guard stands on the screen's
// right and the right marker lights. Each lit frame is read against the frame of the same view
// once the marker has faded.
TEST_F(GameRun, AHitFromTheScreensLeftLightsTheDisplaysLeftMarkerAndOneFromItsRightTheRight)
{
    const fs::path folder = Copy("steer-hits");
    std::string drive = Start(folder, 420, false);
    const auto on = [&drive](int frame, const std::string& what)
    { drive += "on 6 +" + std::to_string(frame) + " " + what + "\n"; };
    on(2, "command God 50");
    on(48, "hold VK_W 16");
    const struct
    {
        int side; ///< the marker: 3 left, 1 right
        int turn; ///< the stage's frame of the turn
        const char* mouse;
    } phases[] = {{3, 66, "mouse 153 0"}, {1, 130, "mouse -153 0"}};
    on(144, "mouse -153 0");
    for (const auto& phase : phases)
    {
        on(phase.turn, phase.mouse);
        const int first = phase.side == 3 ? phase.turn + 14 : phase.turn + 28;
        on(first, "actors");
        for (int frame = first; frame < first + 46; ++frame)
            on(frame, "save hits" + std::to_string(frame));
    }
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string trace = gamerun::ReadFile((gRoot / "steer-hits.trace").string());
    const long entry = StageEntry(trace);
    ASSERT_GT(entry, 0) << trace;
    const std::vector<Figure> figures = Figures(trace);
    // The display as the frame trace has it after each stage frame: the markers shown and the side.
    std::map<long, std::pair<int, int>> shown;
    for (const std::string& line : Lines(gamerun::ReadFile((gRoot / "steer-hits.frames").string()), "frame "))
    {
        const size_t hud = line.find("| hud shown ");
        int hits = 0, side = 4;
        if (hud != std::string::npos &&
            std::sscanf(line.c_str() + line.find(" hits ", hud), " hits %d from %d", &hits, &side) == 2)
            shown[std::stol(line.substr(6))] = {hits, side};
    }
    for (const auto& phase : phases)
    {
        SCOPED_TRACE(phase.side == 3 ? "the guard on the screen's left" : "the guard on the screen's right");
        const int first = phase.side == 3 ? phase.turn + 14 : phase.turn + 28;
        const Figure* guard = FigureAt(figures, "GUARD01", entry + first);
        ASSERT_TRUE(guard && guard->inView) << trace;
        EXPECT_TRUE(phase.side == 3 ? guard->screen[0] < 160.0f : guard->screen[0] > 480.0f) << guard->screen[0];
        // The first frame with the markers lit by a hit, read against the frame before it: the
        // same view (the camera still, the hero not yet knocked) without them.
        long lit = -1;
        for (long frame = entry + first + 1; frame < entry + first + 46 && lit < 0; ++frame)
        {
            const auto state = shown.find(frame), before = shown.find(frame - 1);
            if (state != shown.end() && before != shown.end() && state->second.first > 0 && before->second.first == 0)
                lit = frame;
        }
        ASSERT_GE(lit, 0) << "no hit came";
        EXPECT_EQ(shown[lit].second, phase.side) << "the display's side of the hit";
        const long unlit = lit - 1;
        const fs::path frames = gRoot / "steer-hits-frames";
        const std::vector<uint32_t> on = Frame(frames / ("hits" + std::to_string(lit - entry) + ".png"));
        const std::vector<uint32_t> off = Frame(frames / ("hits" + std::to_string(unlit - entry) + ".png"));
        ASSERT_FALSE(on.empty() || off.empty());
        framecheck::SavePng(std::string("e2e_steer_hit_") + (phase.side == 3 ? "left" : "right"), 640, 480, on);
        for (int marker = 0; marker < 4; ++marker)
        {
            if (marker == phase.side)
                EXPECT_GE(Lit(on, off, kMarkers[marker]), 20) << "marker " << marker << " is not lit";
            else
                EXPECT_LE(Lit(on, off, kMarkers[marker]), 2) << "marker " << marker << " is lit";
        }
    }
    fs::remove_all(folder);
}

// ---- The map and the camera's turn to a mark ------------------------------------------------------

/// Where the hero's red mark points in the frame, in degrees (0 the screen's right, 90 down); the
/// mark is a chevron, its point narrow and its open end wide, so the way it points is the one
/// along which the figure's width shrinks. NaN without the mark.
float MarkPointing(const std::vector<uint32_t>& frame)
{
    std::vector<std::pair<float, float>> red;
    float mx = 0.0f, my = 0.0f;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
        {
            const uint32_t p = frame[size_t(y * 640 + x)];
            if ((p >> 16 & 0xFF) > 180 && (p >> 8 & 0xFF) < 70 && (p & 0xFF) < 70)
            {
                red.emplace_back(float(x), float(y));
                mx += float(x);
                my += float(y);
            }
        }
    if (red.size() < 20)
        return NAN;
    mx /= float(red.size());
    my /= float(red.size());
    float best = NAN, bestScore = -1e9f;
    for (int degrees = 0; degrees < 360; degrees += 5)
    {
        const float a = float(degrees) * 3.14159265f / 180.0f, ux = std::cos(a), uy = std::sin(a);
        float ahead = 0.0f, behind = 0.0f;
        int nAhead = 0, nBehind = 0;
        for (const auto& [x, y] : red)
        {
            const float along = (x - mx) * ux + (y - my) * uy, across = std::fabs((y - my) * ux - (x - mx) * uy);
            (along > 0.0f ? ahead : behind) += across;
            ++(along > 0.0f ? nAhead : nBehind);
        }
        if (nAhead == 0 || nBehind == 0)
            continue;
        const float score = behind / float(nBehind) - ahead / float(nAhead);
        if (score > bestScore)
            bestScore = score, best = float(degrees);
    }
    return best;
}

/// The gap between two directions in degrees, 0 to 180.
float Gap(float a, float b)
{
    const float d = std::fmod(std::fabs(a - b), 360.0f);
    return d > 180.0f ? 360.0f - d : d;
}

// The map shows the world from above with the yard's far end (where the camera looks at the start)
// down the picture and the screen's left of that first view on its right (the map's own test
// reads the picture there). At the start the hero faces up the yard, away from the camera: his
// mark points down the map. Run to the screen's right, he faces the other way of the first view's
// left: his mark points to the map's left. Then, the camera turned a quarter away from the door,
// the scenario's camera placement that looks at the door's mark brings the door to the frame's
// middle.
TEST_F(GameRun, TheMapsMarkPointsWhereTheHeroFacesAndTheCameraAskedToLookAtAMarkLooksAtIt)
{
    const fs::path folder = Copy("steer-map");
    const std::string drive = Start(folder, 330, false) +
                              "on 6 +50 key VK_TAB\non 6 +56 save map-ahead\non 6 +58 key VK_TAB\n"
                              "on 6 +62 hold VK_D 10\non 6 +76 key VK_TAB\non 6 +82 save map-right\n"
                              "on 6 +84 key VK_TAB\non 6 +88 mouse 153 0\non 6 +104 actors\n"
                              "on 6 +105 command ScenaricCamera 0 6 0 1 MK_DOOR01 0 0 0 0 0 0 0 0 0 0\n"
                              "on 6 +125 actors\n";
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string trace = gamerun::ReadFile((gRoot / "steer-map.trace").string());
    const long entry = StageEntry(trace);
    ASSERT_GT(entry, 0) << trace;
    const struct
    {
        const char* frame;
        float pointing;
    } maps[] = {{"map-ahead", 90.0f}, {"map-right", 180.0f}};
    for (const auto& m : maps)
    {
        SCOPED_TRACE(m.frame);
        const std::vector<uint32_t> frame = Frame(gRoot / "steer-map-frames" / (std::string(m.frame) + ".png"));
        ASSERT_FALSE(frame.empty());
        framecheck::SavePng(std::string("e2e_steer_") + m.frame, 640, 480, frame);
        const float pointing = MarkPointing(frame);
        ASSERT_FALSE(std::isnan(pointing)) << "no mark on the map";
        EXPECT_LE(Gap(pointing, m.pointing), 20.0f) << "the mark points at " << pointing << " degrees";
    }
    // The door's middle, from its trace line, off the frame once turned and in its middle after.
    const auto door = [&trace, entry](int after, float* x)
    {
        for (const std::string& line : Lines(trace, "dof DOOR01 frame " + std::to_string(entry + after) + " "))
        {
            const size_t screen = line.find(" screen ");
            return screen != std::string::npos && std::sscanf(line.c_str() + screen, " screen %f", x) == 1;
        }
        return false;
    };
    float before = 0.0f, after = 0.0f;
    EXPECT_TRUE(!door(104, &before) || before < 0.0f || before > 640.0f) << "the door still in view: " << before;
    ASSERT_TRUE(door(125, &after)) << trace;
    EXPECT_NEAR(after, 320.0f, 60.0f) << "the camera does not look at the door";
    fs::remove_all(folder);
}

} // namespace
} // namespace steering_test
} // namespace e2etest::steering
