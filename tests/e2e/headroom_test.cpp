// Room over his head, played through the game's keys and a level script on the content tool's
// headroom course: his drawn head, its top 12 over its bone, never goes into a ceiling or a slab.
// Standing, he walks and runs up a floor rising under a flat ceiling and is held where his head
// meets it, passes under a ceiling stepped up as the floor rises, and is put out from under a
// platform lowered on to him before it reaches his head, at 30, 60 and 144 frames a second.
// Crouched where he has no room to stand (a crawl space, under an awning), no change of his state
// stands him up: a roll, the crouch key pressed as a roll starts, a script taking him over and
// giving him back, a weapon change, the weapon wheel, a heavy hit, a ladder's foot, and the crouch
// key with his middle just short of a slab's edge; where there is room, the same change stands him
// up as ever.
#include "e2e_fixture.h"
#include "randomlevel.h"
#include "walker/walkerlevel.h"
#include "walker/walkertrace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace e2etest
{
namespace headroom_test
{
namespace
{
using walker::Box;
using walker::Seen;
using walker::V2;

/// The drawn head's size round its bone: its top stands this far over it.
constexpr float kHeadSize = 12.0f;
/// A rounding's worth his head may touch a face by.
constexpr float kGraze = 0.5f;

/// The keys of a drive at the frame step (1/60 s) to the stage, their frames scaled to another rate.
std::string KeysToTheStageAt(int perSecond)
{
    if (perSecond == 15)
        return kKeysToTheStage;
    const double k = perSecond / 60.0;
    std::string out;
    std::istringstream in(kKeysToTheStageAtFrameStep);
    for (std::string line; std::getline(in, line);)
    {
        int state = 0, n = 0;
        char rest[128] = {};
        if (std::sscanf(line.c_str(), "on %d +%d %127[^\n]", &state, &n, rest) == 3)
            line = "on " + std::to_string(state) + " +" + std::to_string(std::lround(n * k)) + " " + rest;
        out += line + "\n";
    }
    return out;
}

/// The step of a rate: the drives' (15: a quarter second a frame, the game's clock a fifteenth) or
/// the real one.
std::string StepOf(int perSecond)
{
    return std::to_string(perSecond == 15 ? 2500000 : 10000000 / perSecond);
}

/// How deep the ball of his drawn head (round its bone) is into a solid: the solid's prism from its
/// bottom to its top (0 when the ball is clear of it).
float HeadInto(const Box& b, const float head[3])
{
    const V2 p = {head[0], head[2]};
    const float across = walker::FootprintDistance(b, p);
    const float top = b.Top(p);
    const float up = head[1] < b.low ? b.low - head[1] : head[1] > top ? head[1] - top : 0.0f;
    if (across > 0.0f || up > 0.0f)
        return std::max(0.0f, kHeadSize - std::hypot(across, up));
    // His head's middle inside it: as deep as its nearest way out, plus the head's size.
    return kHeadSize + std::min(head[1] - b.low, top - head[1]);
}

/// A box about an actor's place where the trace puts it: half its width each way, its bottom there.
Box BodyBox(const std::string& what, const float at[3], float half, float height)
{
    const float lo[3] = {at[0] - half, at[1], at[2] - half};
    const float hi[3] = {at[0] + half, at[1] + height, at[2] + half};
    return walker::Rect(what, lo, hi);
}

/// A stretch of a run: where the script puts him (facing +z) and when (seconds into the stage), what
/// the drive and the script do from then (each line "<seconds after> <drive event>" or
/// "<seconds after> script <statement>"), how long it lasts, and what he is at its end.
struct Stretch
{
    const char* what;
    float x, z;
    std::vector<std::pair<float, std::string>> events;
    float seconds;
    /// At its end: crouched (states 3, 4, 11, 12) or standing (-1: either), and how far in along +z
    /// his feet came at least (none: -1e9).
    int crouched = -1;
    float reached = -1e9f;
};

/// A run of stretches at a rate: the drive's lines and the level script's part. A drive event's
/// "@<seconds>" is that many frames at the rate.
struct Course
{
    std::string drive, script;
    /// Each stretch's first and last frame, in stage frames.
    std::vector<std::pair<long, long>> spans;
};

/// Each stretch starts 0.5 s after the last ends; before it, he is given back standing in the open by
/// a script's control taken and given back, then put at its place.
Course CourseOf(const std::vector<Stretch>& stretches, int perSecond)
{
    Course c;
    const auto frames = [perSecond](float seconds) { return long(std::lround(double(seconds) * perSecond)); };
    std::map<long, std::vector<std::string>> script;
    float t = 4.0f;
    for (const Stretch& s : stretches)
    {
        // In the open, out of the course's way: standing whatever he was.
        const long open = frames(t - 0.4f);
        script[open].push_back("scenaric.SetPosition(hero, vertex(1200.0, 0.0, 600.0))");
        c.drive += "on 6 +" + std::to_string(open + 1) + " command SetHeroControl 0 0\n";
        c.drive += "on 6 +" + std::to_string(open + 2) + " command SetHeroControl 0 1\n";
        const long put = frames(t);
        script[put].push_back("scenaric.SetPosition(hero, vertex(" + std::to_string(s.x) + ", 0.0, " +
                              std::to_string(s.z) + "))");
        script[put].push_back("scenaric.SetOrientation(hero, vertex(0.0, 0.0, 1.0))");
        for (const auto& [after, event] : s.events)
        {
            const long at = put + std::max(1L, frames(after));
            std::string line = event;
            // "@<seconds>" stands for that many frames at the rate.
            if (const size_t mark = line.find('@'); mark != std::string::npos)
                line = line.substr(0, mark) + std::to_string(std::max(1L, frames(std::stof(line.substr(mark + 1)))));
            if (line.rfind("script ", 0) == 0)
                script[at].push_back(line.substr(7));
            else
                c.drive += "on 6 +" + std::to_string(at) + " " + line + "\n";
        }
        c.spans.push_back({put, put + frames(s.seconds)});
        t += s.seconds + 0.5f;
    }
    c.drive = "bound " + std::to_string(600 * perSecond / 15 + frames(t)) + "\n" + c.drive;
    c.script = "\n_room_frames = [0]\n_room_at = {\n";
    for (const auto& [at, lines] : script)
    {
        c.script += "    " + std::to_string(at) + ": [";
        for (const std::string& line : lines)
            c.script += "\"" + line + "\", ";
        c.script += "],\n";
    }
    c.script += R"(}
def _room_tick(*args):
    _room_frames[0] += 1
    for line in _room_at.get(_room_frames[0], []):
        exec(line)
_room_begin = begin
def begin(*args):
    _room_begin(*args)
    scenaric.AddEventActor(hero, event.timer4, 0, _room_tick, 0)
)";
    return c;
}

bool Crouched(int state)
{
    return state == 3 || state == 4 || state == 11 || state == 12;
}

} // namespace

class Headroom : public GameRun
{
protected:
    /// Plays the stretches on the headroom course at each rate, and judges every frame of each: his
    /// drawn head in no solid of the course and in no platform where the trace puts it; and at each
    /// stretch's end, his stance and how far he came.
    void PlayAndJudge(const std::string& name, const std::vector<Stretch>& stretches, const std::vector<int>& rates)
    {
        const RandomLevel made = HeadroomCourseLevel();
        const walker::Level course = walker::MadeLevel(made, "the headroom course");
        std::vector<gamerun::Job> jobs;
        std::vector<Course> courses;
        for (const int rate : rates)
        {
            const fs::path folder = Copy(name + "-" + std::to_string(rate));
            ASSERT_EQ(ContentWriteGroups(folder.string(), ContentRandomLevelGroups(made)), "");
            Course c = CourseOf(stretches, rate);
            ASSERT_TRUE(AddToLevelScript(folder, c.script));
            const std::string run = folder.filename().string();
            const std::string drive = "step " + StepOf(rate) + "\nframetrace " +
                                      (folder.parent_path() / (run + ".frames")).string() + "\n" +
                                      KeysToTheStageAt(rate) + "on 6 +2 command God\n" + c.drive;
            jobs.push_back({folder.string(), drive, ""});
            courses.push_back(std::move(c));
        }
        const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
        for (size_t r = 0; r < rates.size(); ++r)
        {
            SCOPED_TRACE("at " + std::to_string(rates[r]) + " frames a second");
            ASSERT_EQ(results[r].signal, 0) << results[r].err;
            EXPECT_EQ(results[r].exitCode, 0) << results[r].err;
            EXPECT_EQ(gamerun::SanitizerReport(results[r].err), "");
            const fs::path folder = jobs[r].folder;
            const std::string text =
                gamerun::ReadFile((folder.parent_path() / (folder.filename().string() + ".frames")).string());
            // HEADROOM_KEEP=<folder>: each run's frame trace kept there.
            if (const char* keep = getenv("HEADROOM_KEEP"))
                gamerun::WriteFile(std::string(keep) + "/" + folder.filename().string() + ".frames", text);
            const std::vector<Seen> frames = walker::ReadFrames(text);
            ASSERT_FALSE(frames.empty());
            ASSERT_GE(frames.back().since, courses[r].spans.back().second) << "the run ended early";
            for (size_t k = 0; k < stretches.size(); ++k)
            {
                const Stretch& s = stretches[k];
                SCOPED_TRACE(s.what);
                const auto [from, to] = courses[r].spans[k];
                const Seen* last = nullptr;
                float deepest = kGraze, farthest = -1e9f;
                std::string where;
                for (const Seen& f : frames)
                {
                    if (f.since < from || f.since > to || !f.hero || !f.head)
                        continue;
                    last = &f;
                    if (f.since > from + 1)
                        farthest = std::max(farthest, f.at[2]);
                    std::vector<Box> solids;
                    for (const Box& b : course.boxes)
                        if (b.what != "ground")
                            solids.push_back(b);
                    for (const walker::Other& o : f.others)
                        if (o.name == "PLATFORM" && o.placed)
                            solids.push_back(BodyBox("the platform", o.at, 80.0f, 20.0f));
                    for (const Box& b : solids)
                        if (const float into = HeadInto(b, f.headAt); into > deepest)
                        {
                            deepest = into;
                            char text[200];
                            std::snprintf(text, sizeof text, "+%ld (state %d, feet %.1f %.1f %.1f, head %.1f high): %s",
                                          f.since, f.state, double(f.at[0]), double(f.at[1]), double(f.at[2]),
                                          double(f.headAt[1] + kHeadSize), b.what.c_str());
                            where = text;
                        }
                }
                ASSERT_NE(last, nullptr) << "no frame";
                EXPECT_LE(deepest, kGraze) << "his drawn head " << deepest << " into a solid at " << where;
                if (s.crouched >= 0)
                {
                    EXPECT_EQ(Crouched(last->state), s.crouched == 1) << "state " << last->state << " at its end";
                }
                EXPECT_GE(farthest, s.reached) << "held short";
            }
        }
        for (const gamerun::Job& j : jobs)
            fs::remove_all(j.folder);
    }
};

// Standing, he walks and runs up corridors whose floor rises 17 degrees: under a flat ceiling 190
// over the mouth his head goes in and is held where it meets the ceiling; under one 165 over the
// mouth he is held at its edge; under a ceiling stepped up as the floor rises, 184 over the floor
// where each step ends, he walks its whole length. A platform a script lowers on to him puts him
// out from under it before it reaches his head. At 30, 60 and 144 frames a second.
TEST_F(Headroom, HisDrawnHeadsTopIsHeldOutOfACeilingOverARisingFloorAndAPlatformLoweredOnHim)
{
    std::vector<Stretch> stretches = {
        {"walking up under the flat ceiling 190 over the mouth", -800.0f, -120.0f, {}, 4.0f, 0, 0.0f},
        {"running up under the flat ceiling 190 over the mouth", -800.0f, -120.0f, {}, 3.0f, 0, 0.0f},
        {"walking at the flat ceiling 165 over the mouth", -400.0f, -120.0f, {}, 3.0f, 0, -60.0f},
        {"running at the flat ceiling 165 over the mouth", -400.0f, -120.0f, {}, 3.0f, 0, -60.0f},
        {"walking up under the stepped ceiling", 0.0f, -120.0f, {}, 5.0f, 0, 200.0f},
        {"under the platform lowered on to him", 900.0f, 0.0f, {}, 4.0f, 0, -1e9f},
    };
    // Walking: W with the walk key; running: W alone. The platform comes down from 260 to 120 at 60 a
    // second from a second in.
    const auto keys = [](bool run, float seconds)
    {
        std::vector<std::pair<float, std::string>> e;
        e.push_back({0.3f, "hold VK_W @" + std::to_string(seconds)});
        if (!run)
            e.push_back({0.25f, "hold VK_SHIFT @" + std::to_string(seconds + 0.1f)});
        return e;
    };
    stretches[0].events = keys(false, 3.5f);
    stretches[1].events = keys(true, 2.5f);
    stretches[2].events = keys(false, 2.5f);
    stretches[3].events = keys(true, 2.5f);
    stretches[4].events = keys(false, 4.5f);
    for (int i = 0; i <= 140; ++i)
        stretches[5].events.push_back({1.0f + float(i) / 60.0f, "script scenaric.SetPosition(actors['PLATFORM'], vertex(900.0, " +
                                                                     std::to_string(260 - i) + ".0, 0.0))"});
    PlayAndJudge("headroom-figure", stretches, {30, 60, 144});
}

// Crouched where he has no room to stand (in a crawl space 140 high, under an awning 150 high over
// a ladder's foot), no change of his state stands him up: his drawn head stays out of the slab and
// he ends crouched. A roll into the crawl space, with the crouch key pressed as it starts or not; a
// script taking him over and giving him back; a weapon change; the weapon wheel opened and shut; a
// heavy hit; the crouch key with his middle 8 short of the slab's edge; a crouch-walk to the
// ladder's foot; a standing roll at the awning. In the open, a script's hand stands him up as ever.
// At the drives' step and at 1/60 s.
TEST_F(Headroom, CrouchedWhereHeHasNoRoomToStandNoChangeOfHisStateStandsHimUp)
{
    // Crouched before the crawl space's mouth, then put 120 inside it.
    const std::vector<std::pair<float, std::string>> inside = {
        {0.2f, "key VK_C"}, {1.5f, "script scenaric.SetPosition(hero, vertex(-1180.0, 0.0, 120.0))"}};
    const auto with = [&inside](std::vector<std::pair<float, std::string>> more)
    {
        more.insert(more.begin(), inside.begin(), inside.end());
        return more;
    };
    // Crouched before the crawl space's mouth, then put 60 short of it and walking at it.
    const auto before = [](std::vector<std::pair<float, std::string>> more)
    {
        more.insert(more.begin(), {{0.2f, "key VK_C"},
                                   {1.5f, "script scenaric.SetPosition(hero, vertex(-1180.0, 0.0, -60.0))"},
                                   {1.6f, "hold VK_W @1.5"}});
        return more;
    };
    const std::vector<Stretch> stretches = {
        {"a crouched roll into the crawl space", -1180.0f, -150.0f, before({{1.8f, "key VK_SPACE"}}), 4.0f, 1},
        {"the crouch key pressed as a roll into the crawl space starts", -1180.0f, -150.0f,
         before({{1.8f, "key VK_SPACE"}, {1.87f, "key VK_C"}}), 4.0f},
        {"a script taking him over in the crawl space and giving him back", -1180.0f, -150.0f,
         with({{2.0f, "command SetHeroControl 0 0"}, {3.0f, "command SetHeroControl 0 1"}}), 4.5f, 1},
        {"a weapon change in the crawl space", -1180.0f, -150.0f, with({{2.0f, "key VK_Q"}}), 4.0f, 1},
        {"the weapon wheel opened and shut in the crawl space", -1180.0f, -150.0f, with({{2.0f, "hold VK_I @1.0"}}),
         4.5f, 1},
        {"a heavy hit in the crawl space", -1180.0f, -150.0f,
         with({{2.0f, "script scenaric.SendEvent(hero, hero, event.hit, 150)"}}), 4.0f, 1},
        {"the crouch key with his middle 8 short of the slab's edge", -1180.0f, -150.0f,
         {{0.2f, "key VK_C"},
          {1.5f, "script scenaric.SetPosition(hero, vertex(-1180.0, 0.0, -8.0))"},
          {2.5f, "key VK_C"}},
         4.0f, 1},
        {"crouch-walked to a ladder's foot under an awning", 400.0f, -150.0f,
         {{0.2f, "key VK_C"}, {1.5f, "hold VK_W @4.0"}}, 6.0f, 1},
        {"a standing roll at the awning", 400.0f, -110.0f, {{0.3f, "hold VK_W @1.2"}, {0.5f, "key VK_SPACE"}}, 3.0f},
        {"crouched in the open, a script taking him over and giving him back", 1000.0f, -300.0f,
         {{0.2f, "key VK_C"}, {2.0f, "command SetHeroControl 0 0"}, {3.0f, "command SetHeroControl 0 1"}}, 4.0f, 0},
    };
    PlayAndJudge("headroom-crouched", stretches, {15, 60});
}

} // namespace headroom_test
} // namespace e2etest
