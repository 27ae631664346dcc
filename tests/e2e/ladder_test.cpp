// Ladders as a player meets them, played through the game's own input on the content the tool
// writes (the sample and the test sectors): the hero is put at a place of the yard or the roof at
// each tick of a level-script timer, facing a way, and the drive holds the keys. The frame trace
// judges every frame: a ladder is taken only facing it, pushed toward it and from near; on it he
// stands in front of it between its foot and 170 under its top; the climb ends at the top from any
// start, he steps off on to the roof or the ground and is not put back on the ladder; walked past
// its ends, along the wall, away from it, at it from the roof facing away and at the test
// sectors' fence drawn with its rungs, he is never put on a ladder. The sound layer plays into
// memory: his steps on the ladder are heard all the way, up or down, on to it and off it at its top.
#include "contentset.h"
#include "e2e_fixture.h"
#include "levelcontent.h"
#include "testsectors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

namespace e2etest
{
namespace
{

// ---- The sample's ladder ------------------------------------------------------------------------

/// Its face the hero climbs from looks east (+x) at x 410 over z 450 .. 510, up to the roof's top
/// at 370; the hero stands 38.3 before it on it. Its top's face stands over the roof at x 400.
constexpr float kFaceX = 410.0f, kTopX = 400.0f, kLowZ = 450.0f, kHighZ = 510.0f, kRoof = 370.0f;
constexpr float kOnLadderX = kFaceX + 38.3f, kMiddleZ = (kLowZ + kHighZ) / 2.0f;
/// The climb ends once the top is no more than 170 above his feet; started down from the top he
/// stands 160 under it; the end is seen a frame's climb after.
constexpr float kStartDown = 160.0f, kFrameClimb = 20.0f;
/// The sounds of his feet on the ladder, heard at a tenth of a tone's loudness; his steps lie 50
/// apart (a rung, half a stride on to the ladder or off it), so a way on the ladder longer than
/// this with none heard lost a step.
constexpr const char* kLadderSteps[] = {"SD_H_FOOT_LADDER_1_S3DSB", "SD_H_FOOT_LADDER_2_S3DSB"};
constexpr double kStepHeard = 0.05;
constexpr float kUnheardWay = 60.0f;

bool IsLadderState(int state)
{
    return state == 160 || state == 176 || state == 192 || state == 208 || state == 224 || state == 240 || state == 256;
}

// ---- The runs -------------------------------------------------------------------------------------

/// A place the hero is put at, at a tick of the timer (a second of game time), facing (fx, fz).
struct Spot
{
    int tick;
    float x, y, z, fx, fz;
};

/// Taken on to the level script: the timer puts the hero at the spot of each tick.
std::string PlaceScript(const std::vector<Spot>& spots)
{
    std::string places = "\n_ladder_spots = {";
    for (const Spot& s : spots)
    {
        char spot[160];
        std::snprintf(spot, sizeof spot, "%d: (%.1f, %.1f, %.1f, %.1f, %.1f), ", s.tick, double(s.x), double(s.y),
                      double(s.z), double(s.fx), double(s.fz));
        places += spot;
    }
    return places + "}\n"
                    "_ladder_ticks = []\n"
                    "def _ladder_place(*args):\n"
                    "    _ladder_ticks.append(1)\n"
                    "    spot = _ladder_spots.get(len(_ladder_ticks))\n"
                    "    if spot:\n"
                    "        scenaric.SetPosition(hero, vertex(spot[0], spot[1], spot[2]))\n"
                    "        scenaric.SetOrientation(hero, vertex(spot[3], 0.0, spot[4]))\n"
                    "_ladder_begin = begin\n"
                    "def begin(*args):\n"
                    "    _ladder_begin(*args)\n"
                    "    scenaric.AddEventActor(hero, event.timer4, 0, _ladder_place, 1.0)\n";
}

/// One case of a run: where the hero is put, the keys held after it ({frames after the
/// placement, key, frames held}) and the judge of its frames, from its placement to the next.
struct HeroFrame
{
    long since;
    float at[3];
    int state;
    bool heard = false; ///< a step on the ladder heard from the frame
};
using Frames = std::vector<HeroFrame>;
struct Case
{
    const char* what;
    Spot spot;
    std::vector<std::tuple<int, const char*, int>> keys;
    std::function<std::string(const Frames&)> judge;
};

struct LadderRun
{
    const char* name;
    bool testSectors;
    bool realStep; ///< the real frame step (1/60 s) instead of the drives' quarter second
    std::vector<Case> cases;
    long bound;
};

std::string Where(const HeroFrame& f)
{
    char text[96];
    std::snprintf(text, sizeof text, "+%ld at %.1f %.1f %.1f state %d", f.since, double(f.at[0]), double(f.at[1]),
                  double(f.at[2]), f.state);
    return text;
}

/// The frame trace's hero, each frame marked heard when either foot's sound on the ladder is in the
/// hear line of the frame after it: a sound the frame starts is mixed by the next frame's update.
Frames HeroFrames(const std::string& frameTrace, const std::string& trace)
{
    std::set<long> heard;
    for (const std::string& line : Lines(trace, "hear frame "))
    {
        std::istringstream in(line.substr(11));
        long frame = 0;
        in >> frame;
        for (std::string word; in >> word;)
            if (word == "pitch")
            {
                double hz = 0.0, left = 0.0, right = 0.0;
                in >> hz >> word >> left >> word >> right;
                if (std::max(left, right) > kStepHeard)
                    heard.insert(frame);
            }
    }
    Frames frames;
    static const std::regex line(
        R"(^frame (\d+) entry 1 \+(\d+) .*\| hero Hero at (\S+) (\S+) (\S+) facing .*? state (\d+) )");
    std::istringstream in(frameTrace);
    for (std::string text; std::getline(in, text);)
    {
        std::smatch m;
        if (!std::regex_search(text, m, line))
            continue;
        const long frame = std::stol(m[1]);
        frames.push_back({std::stol(m[2]),
                          {std::stof(m[3]), std::stof(m[4]), std::stof(m[5])},
                          std::stoi(m[6]),
                          heard.count(frame + 1) > 0});
    }
    return frames;
}

/// Frames of a run a tick of the timer (a second of game time) lasts: the game clock moves at most
/// 1/15 s a frame.
int PerTick(bool realStep)
{
    return realStep ? 60 : 16;
}

/// The frames of each case: from the first frame the hero stands at its spot, once its tick has
/// come, to the next case's.
std::vector<Frames> CaseFrames(const Frames& frames, const std::vector<Case>& cases, int perTick)
{
    std::vector<Frames> out(cases.size());
    int current = -1;
    for (const HeroFrame& f : frames)
    {
        const size_t next = size_t(current + 1);
        if (next < cases.size())
        {
            const Spot& s = cases[next].spot;
            // Put there while braking from the last case's run, he may slide a little on at once.
            if (f.since >= s.tick * perTick - 8 && std::fabs(f.at[0] - s.x) < 30.0f &&
                std::fabs(f.at[1] - s.y) < 0.5f && std::fabs(f.at[2] - s.z) < 30.0f)
                current = int(next);
        }
        if (current >= 0)
            out[size_t(current)].push_back(f);
    }
    return out;
}

std::string DriveOf(const LadderRun& run, const fs::path& folder)
{
    const std::string name = folder.filename().string();
    std::string drive = std::string("step ") + (run.realStep ? "166667" : "2500000") + "\nbound " +
                        std::to_string(run.bound) + "\ntrace " + (folder.parent_path() / (name + ".trace")).string() +
                        "\nframetrace " + (folder.parent_path() / (name + ".frame-trace")).string() + "\nframes " +
                        (folder.parent_path() / (name + "-frames")).string() + "\n" +
                        (run.realStep ? kKeysToTheStageAtFrameStep : kKeysToTheStage) + "on 6 +2 command God\nsound";
    for (const char* step : kLadderSteps)
        drive += " " + std::to_string(ContentSoundPitch(step));
    drive += "\n";
    for (long f = 1; f < run.bound; ++f)
        drive += "on 6 +" + std::to_string(f) + " hear\n";
    const int perTick = PerTick(run.realStep);
    for (const Case& c : run.cases)
    {
        // Each case starts standing, as the scenario's command hands the hero back: whatever the
        // last case left him doing (on a ladder too) ends.
        const int placed = c.spot.tick * perTick;
        drive += "on 6 +" + std::to_string(placed - 3) + " command SetHeroControl 0 0\non 6 +" +
                 std::to_string(placed - 2) + " command SetHeroControl 0 1\n";
        for (const auto& [after, key, frames] : c.keys)
        {
            const int at = c.spot.tick * perTick + after;
            drive += "on 6 +" + std::to_string(at) + " hold " + key + " " + std::to_string(frames) + "\n";
        }
    }
    return drive;
}

// ---- Judges ------------------------------------------------------------------------------------------

/// What every frame of every run must keep to: on the ladder's climbing states he stands before its
/// face (38.3 from it, in its middle) between its foot and 160 under its top (where a start down
/// leaves him, and the frame's climb before the end is seen); each time he is put on
/// it he was near it, in front of it, before (the foot: the last frame before the snap within 55 of
/// its face; the top: within 55 of the top's face on the roof); off it he stands on the ground or
/// the roof; he is never under the ground, nor over the roof but stepping off the top.
std::string EveryFrame(const Frames& frames)
{
    std::string faults;
    for (size_t i = 0; i < frames.size() && faults.size() < 800; ++i)
    {
        const HeroFrame& f = frames[i];
        const HeroFrame* before = i > 0 ? &frames[i - 1] : nullptr;
        if (f.state == 160 || f.state == 176 || f.state == 256)
        {
            if (std::fabs(f.at[0] - kOnLadderX) > 3.0f || std::fabs(f.at[2] - kMiddleZ) > 3.0f)
                faults += "on the ladder away from its face: " + Where(f) + "\n";
            if (f.at[1] < -1.0f || f.at[1] > kRoof - kStartDown + kFrameClimb)
                faults += "on the ladder under its foot or over where the top ends the climb: " + Where(f) + "\n";
        }
        if (before && !IsLadderState(before->state) && (f.state == 192 || f.state == 224))
        {
            const bool foot = f.state == 192;
            const float front = foot ? before->at[0] - kFaceX : kTopX - before->at[0];
            const float height = before->at[1] - (foot ? 0.0f : kRoof);
            if (front < 0.0f || front > 55.0f || before->at[2] < kLowZ || before->at[2] > kHighZ ||
                std::fabs(height) > 1.0f)
                faults += std::string("put on the ladder at its ") + (foot ? "foot" : "top") + " from " +
                          Where(*before) + "\n";
        }
        if (before && IsLadderState(before->state) && !IsLadderState(f.state) &&
            !((std::fabs(f.at[1]) < 1.0f && f.at[0] > kFaceX) ||
              (std::fabs(f.at[1] - kRoof) < 1.0f && f.at[0] < kTopX)))
            faults += "off the ladder neither on the ground before it nor on the roof: " + Where(f) + "\n";
        if (f.at[1] < -1.0f || (f.at[1] > kRoof + 1.0f && f.state != 208))
            faults += "under the ground or over the roof: " + Where(f) + "\n";
    }
    return faults;
}

/// What a player hears of a climb: a step at least every kUnheardWay of the way he goes in the
/// ladder's states, up or down its rungs and on to it or off it at its top.
std::string ClimbsUnheard(const Frames& frames)
{
    std::string faults;
    float unheard = 0.0f;
    const HeroFrame* since = nullptr;
    for (size_t i = 1; i < frames.size() && faults.size() < 800; ++i)
    {
        const HeroFrame& f = frames[i];
        if (!IsLadderState(f.state) || f.heard)
        {
            unheard = 0.0f;
            since = &f;
            continue;
        }
        const float* was = frames[i - 1].at;
        unheard += std::hypot(f.at[0] - was[0], f.at[1] - was[1], f.at[2] - was[2]);
        if (unheard > kUnheardWay && since)
        {
            faults +=
                "went " + std::to_string(int(unheard)) + " unheard from " + Where(*since) + " to " + Where(f) + "\n";
            since = nullptr;
        }
    }
    return faults;
}

/// Never on a ladder, never off his ground (the ground or the roof under his spot).
std::string NeverOnALadder(const Frames& frames)
{
    for (const HeroFrame& f : frames)
        if (IsLadderState(f.state) || std::fabs(f.at[1] - frames.front().at[1]) > 1.0f)
            return "put on a ladder or lifted: " + Where(f);
    return "";
}

/// Every state of the list entered in that order (others between), ending off the ladder on the
/// height given, and on no ladder after the last state listed.
std::function<std::string(const Frames&)> Climbs(std::vector<int> states, float endHeight)
{
    return [states, endHeight](const Frames& frames) -> std::string
    {
        size_t next = 0;
        long offAt = -1;
        for (const HeroFrame& f : frames)
        {
            if (next < states.size() && f.state == states[next])
                ++next;
            else if (next == states.size() && offAt < 0 && !IsLadderState(f.state))
                offAt = f.since;
            else if (offAt >= 0 && IsLadderState(f.state))
                return "put back on the ladder after stepping off: " + Where(f);
        }
        if (next < states.size())
            return "never in state " + std::to_string(states[next]) + "; the last frame " +
                   (frames.empty() ? "none" : Where(frames.back()));
        if (offAt < 0)
            return "still on the ladder at the case's end: " + Where(frames.back());
        if (std::fabs(frames.back().at[1] - endHeight) > 1.0f)
            return "ended off his ground: " + Where(frames.back());
        return "";
    };
}

/// On the ladder, each key held in turn: a push along its rungs (W, S) keeps him standing where he
/// is, the push away from them (A) takes him down to the ground.
std::string EachKeyOnTheLadder(const Frames& frames)
{
    const HeroFrame* standing = nullptr;
    for (const HeroFrame& f : frames)
    {
        if (f.state == 256 && !standing)
            standing = &f;
        // The pushes along the rungs are held from +24 to +44 of the case.
        if (standing && f.since > frames.front().since + 24 && f.since < frames.front().since + 44 &&
            (f.state != 256 || std::fabs(f.at[1] - standing->at[1]) > 0.5f))
            return "a push along the rungs moved him: " + Where(f);
    }
    if (!standing)
        return "never stood on the ladder";
    return Climbs({176, 240}, 0.0f)(frames);
}

const std::vector<LadderRun>& Runs()
{
    // The view looks north (+z) as the stage starts: D pushes west (toward the ladder's face from
    // the yard), A east, W north; once he starts down from the top the view looks along the
    // ladder, west, and stays so: W pushes toward the rungs (up), S away from them (down).
    static const std::vector<LadderRun> runs = {
        {"ladder-yard",
         false,
         false,
         {
             {"from the yard, facing it, pushed at it: up, off on to the roof and on",
              {4, 480, 0, 480, -1, 0},
              {{2, "VK_D", 80}},
              Climbs({192, 208}, kRoof)},
             {"on it, each key held",
              {10, 480, 0, 480, -1, 0},
              {{2, "VK_D", 6}, {24, "VK_W", 10}, {34, "VK_S", 10}, {46, "VK_A", 40}},
              EachKeyOnTheLadder},
             // From here on the view looks along the ladder (west): S pushes east, W west.
             {"from the roof, 100 from its top, at it: down, then pushed up again: off on to the roof",
              {16, 300, kRoof, 480, 1, 0},
              {{2, "VK_A", 20}, {30, "VK_W", 40}},
              Climbs({224, 208}, kRoof)},
             {"from the roof down to its foot and off on to the ground",
              {22, 330, kRoof, 480, 1, 0},
              {{2, "VK_S", 80}},
              Climbs({224, 240}, 0.0f)},
         },
         640},
        {"ladder-past",
         false,
         false,
         {
             {"108 before it, facing it, no key held", {4, 518, 0, 480, -1, 0}, {}, NeverOnALadder},
             {"before it, walking away from it", {6, 445, 0, 480, 1, 0}, {{2, "VK_A", 12}}, NeverOnALadder},
             {"walking past it", {8, 455, 0, 380, 0, 1}, {{2, "VK_W", 20}}, NeverOnALadder},
             {"along the wall from the south into its end", {10, 430, 0, 300, 0, 1}, {{2, "VK_W", 20}}, NeverOnALadder},
             {"along the wall from the north into its end",
              {12, 430, 0, 620, 0, -1},
              {{2, "VK_S", 20}},
              NeverOnALadder},
             {"along the wall from the south, pushed into the wall",
              {14, 430, 0, 300, 0, 1},
              {{2, "VK_W", 20}, {2, "VK_D", 20}},
              NeverOnALadder},
             {"on the roof 100 from its top, facing away",
              {16, 300, kRoof, 480, -1, 0},
              {{12, "VK_D", 10}},
              NeverOnALadder},
             {"before it, facing it, pushed along it", {18, 445, 0, 480, -1, 0}, {{2, "VK_W", 14}}, NeverOnALadder},
             {"walking at it, the keys let go short of it", {20, 520, 0, 480, -1, 0}, {{2, "VK_D", 3}}, NeverOnALadder},
         },
         540},
        {"ladder-fence",
         true,
         false,
         {
             {"at the fence from the south", {4, -900, 0, 700, 0, 1}, {{2, "VK_W", 20}}, NeverOnALadder},
             {"at the fence from the north", {6, -900, 0, 900, 0, -1}, {{2, "VK_S", 20}}, NeverOnALadder},
             {"at the fence's end", {8, -690, 0, 700, 0, 1}, {{2, "VK_W", 20}, {2, "VK_D", 20}}, NeverOnALadder},
             {"the ladder from the yard", {10, 480, 0, 480, -1, 0}, {{2, "VK_D", 60}}, Climbs({192, 208}, kRoof)},
         },
         420},
        // At the real frame step: up the ladder, off on to the roof and on over it, the key held all
        // the while.
        {"ladder-real-step",
         false,
         true,
         {
             {"from the yard with the key held, at 60 frames a second",
              {4, 480, 0, 480, -1, 0},
              {{2, "VK_D", 300}},
              Climbs({192, 208}, kRoof)},
         },
         1120},
    };
    return runs;
}

// Ladders taken, climbed, topped and left from every approach of the sample's ladder and the test
// sectors' (with their fence), at the drives' step and at the real one; every frame judged.
TEST_F(GameRun, LaddersAreTakenFacingThemFromNearClimbedToTheirTopAndLeftOnToTheGroundOrTheRoof)
{
    const std::vector<LadderRun>& runs = Runs();
    std::vector<gamerun::Job> jobs;
    for (const LadderRun& run : runs)
    {
        const fs::path folder = Copy(run.name);
        if (run.testSectors)
        {
            ASSERT_EQ(ContentWriteTestSectors(folder.string()), "");
        }
        std::vector<Spot> spots;
        for (const Case& c : run.cases)
            spots.push_back(c.spot);
        ASSERT_TRUE(AddToLevelScript(folder, PlaceScript(spots))) << run.name;
        jobs.push_back({folder.string(), DriveOf(run, folder), ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    for (size_t r = 0; r < runs.size(); ++r)
    {
        const LadderRun& run = runs[r];
        SCOPED_TRACE(run.name);
        ASSERT_EQ(results[r].signal, 0) << results[r].err;
        EXPECT_EQ(results[r].exitCode, 0) << results[r].err;
        EXPECT_EQ(gamerun::SanitizerReport(results[r].err), "");
        const Frames frames = HeroFrames(gamerun::ReadFile((gRoot / (std::string(run.name) + ".frame-trace")).string()),
                                         gamerun::ReadFile((gRoot / (std::string(run.name) + ".trace")).string()));
        ASSERT_GT(frames.size(), 100u) << "the stage was not traced";
        EXPECT_EQ(EveryFrame(frames), "");
        EXPECT_EQ(ClimbsUnheard(frames), "");
        const std::vector<Frames> cases = CaseFrames(frames, run.cases, PerTick(run.realStep));
        for (size_t i = 0; i < run.cases.size(); ++i)
        {
            SCOPED_TRACE(run.cases[i].what);
            ASSERT_GT(cases[i].size(), 10u) << "the hero was not put at the case's place";
            EXPECT_EQ(run.cases[i].judge(cases[i]), "");
        }
        fs::remove_all(gRoot / run.name);
    }
}

} // namespace
} // namespace e2etest
