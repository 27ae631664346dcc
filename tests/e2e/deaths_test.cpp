// Soldiers killed on ground that is not flat or not wide: the death course's slopes, open sides,
// spiral stair, bridge, watchtower and roofs over drops.
#include "e2e_fixture.h"
#include "randomlevel.h"
#include "walkerlevel.h"
#include "walkerscene.h"
#include "walkertrace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace e2etest
{
namespace
{
using walker::Level;
using walker::MadeLevel;
using walker::Other;
using walker::ReadFrames;
using walker::Seen;
using walker::Support;
using walker::V2;

constexpr int kKillAt = 3;

std::string KillScript(int perSecond)
{
    return "\nPER_SECOND = " + std::to_string(perSecond) + "\nVIEWS = [(-450.0, -800.0, 0.0, -1.0), (100.0, -800.0, 0.0, -1.0), (1000.0, -800.0, 0.0, -1.0), (-600.0, 200.0, 0.0, 1.0), (100.0, 150.0, 0.0, 1.0), (1000.0, 100.0, 0.0, -1.0)]\nKILL_FRAME = " + std::to_string(kKillAt * perSecond) + R"(
_kill_frames = [0]
def _kill_tick(*args):
    _kill_frames[0] += 1
    if _kill_frames[0] == KILL_FRAME:
        for spec in GUARDS:
            g = actors[spec[0]]
            scenaric.SetHitPoints(g, 0)
            skills.PnjMAPSetState(g, map_states.Death1)
    for n, (x, z, fx, fz) in enumerate(VIEWS):
        if _kill_frames[0] == KILL_FRAME + (n + 2) * PER_SECOND:
            scenaric.SetPosition(hero, vertex(x, 0.0, z))
            scenaric.SetOrientation(hero, vertex(fx, 0.0, fz))
_kill_begin = begin
def begin(*args):
    _kill_begin(*args)
    scenaric.AddEventActor(hero, event.timer4, 0, _kill_tick, 0)
)";
}

TEST_F(GameRun, DeathCourseProbe)
{
    const int steps[] = {15, 60};
    std::vector<gamerun::Job> jobs;
    for (int perSecond : steps)
    {
        const fs::path folder = Copy("deaths-" + std::to_string(perSecond));
        ASSERT_EQ(ContentWriteGroups(folder.string(), ContentRandomLevelGroups(DeathCourseLevel())), "");
        ASSERT_TRUE(AddToLevelScript(folder, KillScript(perSecond)));
        const std::string name = folder.filename().string();
        std::string drive = std::string("step ") + (perSecond == 60 ? "166667" : "2500000") + "\nbound " +
                                  std::to_string(perSecond == 60 ? 1500 : 400) + "\nframetrace " +
                                  (folder.parent_path() / (name + ".frames")).string() + "\n" +
                                  (perSecond == 60 ? kKeysToTheStageAtFrameStep : kKeysToTheStage) +
                                  "on 6 +2 command God\n" + "frames /tmp/deadlie-frames-" + std::to_string(perSecond) + "\n";
        for (int v = 0; v < 6; ++v)
            drive += "on 6 +" + std::to_string((kKillAt + v + 3) * perSecond + (perSecond == 60 ? 40 : 10)) + " save view" + std::to_string(v) + "\n";
        jobs.push_back({folder.string(), drive, ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    const RandomLevel course = DeathCourseLevel();
    const Level level = MadeLevel(course, "the death course");
    for (size_t r = 0; r < jobs.size(); ++r)
    {
        ASSERT_EQ(results[r].signal, 0) << results[r].err;
        const std::string name = fs::path(jobs[r].folder).filename().string();
        fs::copy_file(gRoot / (name + ".frames"), "/tmp/deadlie-" + name + ".frames", fs::copy_options::overwrite_existing);
        const std::vector<Seen> frames = ReadFrames(gamerun::ReadFile((gRoot / (name + ".frames")).string()));
        std::printf("run %d a second: %zu frames\n", steps[r], frames.size());
        {
            std::istringstream err(results[r].err);
            for (std::string line; std::getline(err, line);)
                if (line.rfind("plan", 0) == 0 || line.rfind("  try", 0) == 0)
                    std::printf("%s\n", line.c_str());
        }
        for (const RandomGuard& g : course.guards)
        {
            float step = 0.0f, travelled = 0.0f, worstOver = 0.0f, worstIn = 0.0f;
            const Other* first = nullptr;
            const Other* last = nullptr;
            for (const Seen& s : frames)
                for (const Other& o : s.others)
                    if (o.name == g.name && o.hp <= 0)
                    {
                        if (last)
                        {
                            const float d = std::hypot(o.at[0] - last->at[0], o.at[2] - last->at[2]);
                            step = std::max(step, d);
                            travelled += d;
                        }
                        first = first ? first : &o;
                        last = &o;
                    }
            if (!last)
            {
                std::printf("  %s: never dead\n", g.name.c_str());
                continue;
            }
            if (g.name == "GUARD20" || g.name == "GUARD17")
                for (const auto& l : last->limbs)
                    std::printf("    limb %.1f %.1f %.1f\n", l[0] - last->at[0], l[1] - last->at[1], l[2] - last->at[2]);
            std::vector<std::array<float, 3>> parts = last->limbs;
            parts.push_back({last->headAt[0], last->headAt[1], last->headAt[2]});
            int worstAt = -1;
            for (size_t i = 0; i < parts.size(); ++i)
            {
                const auto& p = parts[i];
                const float under = Support(level, V2{p[0], p[2]}, p[1] + 6.0f, true);
                if (p[1] - under > worstOver)
                    worstOver = p[1] - under, worstAt = int(i);
                worstIn = std::max(worstIn, under - p[1]);
            }
            if (worstAt >= 0 && worstOver > 30.0f)
                std::printf("    worst part %d at %.1f %.1f %.1f\n", worstAt, parts[worstAt][0], parts[worstAt][1], parts[worstAt][2]);
            std::printf("  %s %s: step %.1f travelled %.1f net %.1f; head %.1f %.1f %.1f over %.1f; worst part over "
                        "%.1f in %.1f; feet %.1f %.1f %.1f\n",
                        g.name.c_str(), g.what.c_str(), step, travelled,
                        std::hypot(last->at[0] - first->at[0], last->at[2] - first->at[2]), last->headAt[0],
                        last->headAt[1], last->headAt[2],
                        last->headAt[1] - Support(level, V2{last->headAt[0], last->headAt[2]}, last->headAt[1] + 12.0f, true),
                        worstOver, worstIn, last->at[0], last->at[1], last->at[2]);
        }
    }
}

} // namespace
} // namespace e2etest
