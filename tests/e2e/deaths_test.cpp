// Soldiers and the hero killed on ground that is not flat or not wide, each way the game or a level
// script lays a man down: the death course's slopes up to the ground snap's steepest, a ramp's and
// an open stair's open side, a spiral stair, a narrow bridge, a watchtower's edge and roofs over
// drops the fall's ground search reaches. Each lies on what is under each part of him (along a
// slope, over a stair's noses), never out over air; where nothing within his reach lets him lie (the
// bridge, the tower's top), he goes off its edge and lies on the ground below; and no frame carries
// him, or once he lies any part of him, farther than a run. At the frame step and the drives' step;
// at the drives' step the hero leaves for the second sector and comes back, and the return, its
// script started again, plays the course as the first entry does.
#include "e2e_fixture.h"
#include "randomlevel.h"
#include "walkerdead.h"
#include "walkertrace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace e2etest
{
namespace deaths_test
{
namespace
{
using walker::DeadMan;
using walker::Seen;

/// The ways a level script or the game lays a man down, by turns over the course's guards: hit
/// points gone and a dying state (as a level script kills, and as a round's or a blow's death event
/// does in the sample's scripts), a dying state alone (laid down alive), a head shot's, the
/// take-down's end, and a crouched man's death.
constexpr const char* kWays[] = {"death", "laid", "head", "neutral", "crouch"};
/// The script's frames (by the run's frames a second) the guards are killed at, and the hero put
/// 30 from the watchtower's north edge facing south and killed.
constexpr int kGuardsDieAt = 3, kHeroDiesAt = 10;
/// At the drives' step the hero leaves for the level's second sector this many seconds in (the
/// guards lying dead), and comes back: the sector's script starts again, and the return plays
/// the course again.
constexpr int kLeaveAt = 6;

/// The frame trace's lines of one entry of the stage, read as the first's.
std::string OfEntry(const std::string& text, long entry)
{
    std::string lines;
    size_t from = 0;
    while (from < text.size())
    {
        size_t end = text.find('\n', from);
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(from, end - from);
        from = end + 1;
        long frame = 0, e = 0;
        if (std::sscanf(line.c_str(), "frame %ld entry %ld", &frame, &e) != 2 || e != entry)
            continue;
        const std::string was = " entry " + std::to_string(e) + " ";
        line.replace(line.find(was), was.size(), " entry 1 ");
        lines += line + "\n";
    }
    return lines;
}

/// The level script's part: the guards killed each his way at GUARDS_DIE_AT, and the hero put at
/// his spot (x, y, z) facing south half a second before he is killed at HERO_DIES_AT.
std::string DeathsScript(int perSecond, const std::array<float, 3>& hero)
{
    std::string ways = "\nDEATH_WAYS = (";
    for (const char* way : kWays)
        ways += std::string("'") + way + "', ";
    return ways + ")\nHERO_SPOT = (" + std::to_string(hero[0]) + ", " + std::to_string(hero[1]) + ", " +
           std::to_string(hero[2]) + ")\nDEATH_PER_SECOND = " + std::to_string(perSecond) + "\nGUARDS_DIE_AT = " +
           std::to_string(kGuardsDieAt) + "\nHERO_DIES_AT = " + std::to_string(kHeroDiesAt) + R"(
_death_frames = [0]
def _death_tick(*args):
    _death_frames[0] += 1
    n = _death_frames[0]
    if n == GUARDS_DIE_AT * DEATH_PER_SECOND:
        for i, spec in enumerate(GUARDS):
            g = actors[spec[0]]
            way = DEATH_WAYS[i % len(DEATH_WAYS)]
            if way != 'laid' and way != 'neutral':
                scenaric.SetHitPoints(g, 0)
            if way == 'head':
                skills.PnjMAPSetState(g, map_states.DeathHeadShot)
            elif way == 'crouch':
                skills.PnjMAPSetState(g, map_states.CrouchDeath)
            elif way == 'neutral':
                skills.PnjMAPSetState(g, map_states.DeathNeutral)
            else:
                skills.PnjMAPSetState(g, map_states.Death1)
    if n == HERO_DIES_AT * DEATH_PER_SECOND - DEATH_PER_SECOND // 2:
        scenaric.SetPosition(hero, vertex(HERO_SPOT[0], HERO_SPOT[1], HERO_SPOT[2]))
        scenaric.SetOrientation(hero, vertex(0.0, 0.0, -1.0))
    if n == HERO_DIES_AT * DEATH_PER_SECOND:
        scenaric.SetHitPoints(hero, 0)
_death_begin = begin
def begin(*args):
    _death_begin(*args)
    scenaric.AddEventActor(hero, event.timer4, 0, _death_tick, 0)
)";
}

/// Each figure of the frames from the frame the script kills or lays him down on, as the walker's
/// judge of a dead man reads him; the faults found, one line each.
std::string DeadFaults(const walker::Level& level, const std::vector<Seen>& frames, float frameSeconds,
                       const std::map<std::string, long>& killedAt, walker::Tally* tally)
{
    std::string faults;
    std::map<std::string, bool> said;
    std::vector<std::map<std::string, DeadMan>> dead(frames.size());
    for (size_t k = 0; k < frames.size(); ++k)
    {
        const Seen& s = frames[k];
        const auto add = [&](const std::string& name, const float at[3], bool head, const float headAt[3],
                             const std::vector<std::array<float, 3>>& limbs)
        {
            const auto when = killedAt.find(name);
            if (when == killedAt.end() || s.since < when->second)
                return;
            DeadMan& d = dead[k][name];
            d.name = name;
            std::copy(at, at + 3, d.at.begin());
            d.head = head;
            std::copy(headAt, headAt + 3, d.headAt.begin());
            d.limbs = limbs;
        };
        if (s.hero)
            add("Hero", s.at, s.head, s.headAt, s.limbs);
        for (const walker::Other& o : s.others)
            add(o.name, o.at, o.head, o.headAt, o.limbs);
    }
    for (size_t k = 0; k < frames.size(); ++k)
        for (const auto& [name, man] : dead[k])
            walker::JudgeDeadMan(
                level, frameSeconds,
                [&, name = name](long back) -> const DeadMan*
                {
                    if (back > long(k))
                        return nullptr;
                    const auto it = dead[k - size_t(back)].find(name);
                    return it == dead[k - size_t(back)].end() ? nullptr : &it->second;
                },
                [&, name = name](walker::Invariant invariant, const std::string& text)
                {
                    // The first of each man's faults of each kind.
                    const std::string key = name + walker::kInvariantNames[invariant];
                    if (!said[key])
                        faults += "+" + std::to_string(frames[k].since) + " " + walker::kInvariantNames[invariant] +
                                  ": " + text + "\n";
                    said[key] = true;
                },
                tally);
    return faults;
}

TEST_F(GameRun, AManKilledOnASlopeAStairABridgeOrAnEdgeLiesOnWhatIsUnderEachPartOfHimAndMovesNoFasterThanARun)
{
    const int steps[] = {60, 15};
    const RandomLevel course = DeathCourseLevel();
    std::vector<gamerun::Job> jobs;
    for (int perSecond : steps)
    {
        const fs::path folder = Copy("deaths-" + std::to_string(perSecond));
        ASSERT_EQ(ContentWriteGroups(folder.string(), ContentRandomLevelGroups(course)), "");
        // The hero 40 west of the watchtower's middle, 30 from its north edge, on its top.
        const auto tower = std::find_if(course.shapes.begin(), course.shapes.end(),
                                        [](const LevelShape& shape) { return shape.what == "watchtower"; });
        ASSERT_NE(tower, course.shapes.end());
        const std::array<float, 3> spot = {0.5f * (tower->corners[0][0] + tower->corners[2][0]) - 40.0f, tower->Top(0),
                                           tower->corners[2][1] - 30.0f};
        ASSERT_TRUE(AddToLevelScript(folder, DeathsScript(perSecond, spot)));
        const std::string name = folder.filename().string();
        const std::string leave = "on 6/1 +" + std::to_string(kLeaveAt * perSecond) +
                                  " command launch_sector 0 W1 L1 S02 MK_HERO_START01\n"
                                  "on 6/2 +20 command launch_sector 0 W1 L1 S01 MK_HERO_START01\n";
        const std::string drive = std::string("step ") + (perSecond == 60 ? "166667" : "2500000") + "\nbound " +
                                  std::to_string(perSecond == 60 ? 1500 : 530) + "\ntrace " +
                                  (folder.parent_path() / (name + ".trace")).string() + "\nframetrace " +
                                  (folder.parent_path() / (name + ".frames")).string() + "\n" +
                                  (perSecond == 60 ? kKeysToTheStageAtFrameStep : kKeysToTheStage + leave);
        jobs.push_back({folder.string(), drive, ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    const walker::Level level = walker::MadeLevel(course, "the death course");
    for (size_t r = 0; r < jobs.size(); ++r)
    {
        const int perSecond = steps[r];
        SCOPED_TRACE(perSecond == 60 ? "at the frame step" : "at the drives' step");
        ASSERT_EQ(results[r].signal, 0) << results[r].err;
        EXPECT_EQ(gamerun::SanitizerReport(results[r].err), "");
        const std::string name = fs::path(jobs[r].folder).filename().string();
        const std::string text = gamerun::ReadFile((gRoot / (name + ".frames")).string());
        // At the drives' step, the first entry up to the leave and then the return (the third
        // entry, the second sector's between).
        const bool back = perSecond != 60;
        const std::vector<Seen> first = walker::ReadFrames(text);
        const std::vector<Seen> frames = back ? walker::ReadFrames(OfEntry(text, 3)) : first;
        ASSERT_FALSE(frames.empty()) << "no return";
        // The script's frame n is the stage's frame n - 1.
        std::map<std::string, long> killedAt = {{"Hero", long(kHeroDiesAt * perSecond) - 1}};
        for (const RandomGuard& g : course.guards)
            killedAt[g.name] = long(kGuardsDieAt * perSecond) - 1;
        ASSERT_GT(frames.back().since, killedAt["Hero"] + perSecond / 2) << "the stage ended before the hero lay";
        walker::Tally tally;
        if (back)
        {
            SCOPED_TRACE("before the leave");
            ASSERT_GE(first.back().since, long(kLeaveAt * perSecond) - 1);
            EXPECT_EQ(DeadFaults(level, first, 1.0f / float(perSecond), killedAt, &tally), "");
        }
        EXPECT_EQ(DeadFaults(level, frames, 1.0f / float(perSecond), killedAt, &tally), "");
        // Every man was judged lying still, the hero too.
        EXPECT_GE(tally.judged[walker::kDeadOnGround], long(course.guards.size()) * perSecond);
        // Each as the course means: the guards on the roofs over drops 55 and 65 deep lie on the
        // roof (never down beside it); the bridge's two on the ground beside it (a bridge 50 wide
        // holds no man lying); the rest on what they were killed on (the tower's guard, across
        // its top's diagonal where his pose lets him lie there whole, else on the ground below).
        const Seen& last = frames.back();
        for (const RandomGuard& g : course.guards)
        {
            SCOPED_TRACE(g.name + ", " + g.what);
            const auto it = std::find_if(last.others.begin(), last.others.end(),
                                         [&](const walker::Other& o) { return o.name == g.name; });
            ASSERT_NE(it, last.others.end());
            const bool off = g.what.find("bridge") != std::string::npos;
            if (g.what.find("watchtower") == std::string::npos)
            {
                EXPECT_NEAR(it->at[1], off ? 0.0f : g.at[1], off ? 0.5f : 60.0f) << "his feet at " << it->at[1];
            }
            if (g.what.find("roof") != std::string::npos)
            {
                EXPECT_GE(it->headAt[0] - 6.0f, 700.0f) << "his head out over the roof's edge";
            }
        }
        fs::remove_all(jobs[r].folder);
    }
}


TEST_F(GameRun, AHandAManLaidDownHoldsUpIsKeptOverTheTowerOrTheRoofHeLiesOn)
{
    // A crouched man's death leaves a hand held up 40 over him: killed so at the watchtower's edge
    // and at a roof's edge (the courses of seeds 11 and 15, whose guards his pose laid with that
    // hand 60 and 20 out over the drop), he is kept where it lies over what he lies on. At the
    // drives' step and the frame step, one each.
    struct Case
    {
        uint32_t seed;
        const char* guard;
        int perSecond;
    } cases[] = {{11, "GUARD19", 15}, {15, "GUARD21", 60}};
    std::vector<gamerun::Job> jobs;
    std::vector<RandomLevel> courses;
    for (const Case& c : cases)
    {
        courses.push_back(DeathCourseLevel(c.seed));
        const fs::path folder = Copy("raised-" + std::to_string(c.seed));
        ASSERT_EQ(ContentWriteGroups(folder.string(), ContentRandomLevelGroups(courses.back())), "");
        ASSERT_TRUE(AddToLevelScript(folder, std::string("\nRAISED = ('") + c.guard + "', " +
                                                 std::to_string(kGuardsDieAt * c.perSecond) + R"()
_raised_frames = [0]
def _raised_tick(*args):
    _raised_frames[0] += 1
    if _raised_frames[0] == RAISED[1]:
        scenaric.SetHitPoints(actors[RAISED[0]], 0)
        skills.PnjMAPSetState(actors[RAISED[0]], map_states.CrouchDeath)
_raised_begin = begin
def begin(*args):
    _raised_begin(*args)
    scenaric.AddEventActor(hero, event.timer4, 0, _raised_tick, 0)
)"));
        const std::string name = folder.filename().string();
        jobs.push_back({folder.string(),
                        std::string("step ") + (c.perSecond == 60 ? "166667" : "2500000") + "\nbound " +
                            (c.perSecond == 60 ? "1100" : "330") + "\nframetrace " +
                            (folder.parent_path() / (name + ".frames")).string() + "\n" +
                            (c.perSecond == 60 ? kKeysToTheStageAtFrameStep : kKeysToTheStage),
                        ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    for (size_t r = 0; r < jobs.size(); ++r)
    {
        const Case& c = cases[r];
        SCOPED_TRACE(std::string(c.guard) + " on the course of seed " + std::to_string(c.seed));
        ASSERT_EQ(results[r].signal, 0) << results[r].err;
        const std::string name = fs::path(jobs[r].folder).filename().string();
        const std::vector<Seen> frames = walker::ReadFrames(gamerun::ReadFile((gRoot / (name + ".frames")).string()));
        ASSERT_FALSE(frames.empty());
        walker::Tally tally;
        EXPECT_EQ(DeadFaults(walker::MadeLevel(courses[r], "the death course"), frames, 1.0f / float(c.perSecond),
                             {{c.guard, long(kGuardsDieAt * c.perSecond) - 1}}, &tally),
                  "");
        // He was judged lying still for a second at least.
        EXPECT_GE(tally.judged[walker::kDeadOnGround], long(c.perSecond));
        fs::remove_all(jobs[r].folder);
    }
}
} // namespace
} // namespace deaths_test
} // namespace e2etest
