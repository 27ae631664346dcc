// The guards' course walked by its patrols (tools/mkcontent/guardcourse.h): guards sent through
// doorways in walls turned every way from offsets up to and past the doorway's half width, straight
// and by the path graph; patrols that cross at a doorway and at a pillar's corner, the hero stood in
// their way; a door's leaf, a crate, rises and a wall a guard cannot pass. The course's level script
// walks each patrol as a mission's script does, sending him on only once his skill has reported
// the leg; the patrols' judge (walker/walkerguards.h) holds every leg to "he gets there, or his
// skill says he cannot", and every guard to never walking on the spot; the walker's judges hold
// the guards' bodies out of the solids and the bodies, as ever. Played on the course the faults
// were found on (seed 0: walls turned 37 degrees, guards sent from 54 off the doorway's axis) and on
// the course of the walker's seed (WALKER_SEEDS names others, 0 among them or not): seed 0 at the
// drives' step and at 1/60 s, the others at the drives' step (at 1/60 s with WALKER_REAL_STEP=1).
#include "walkerplay.h"

namespace e2etest::walker
{
namespace walkerguards_test
{
namespace
{

/// A run of the course: the hero stood where and when the course says (in a patrol's way), parked
/// between, and walked north across the open south of the yard at the end.
Planned CoursePlan(const Level& course, bool real, const std::string& name)
{
    Planned p = MadeLevelRun(name + (real ? "-60" : "-15"), course, real);
    const long scale = real ? 4 : 1;
    Builder b(&p.run, kFirstFrame * scale, scale);
    const auto frameOf = [&](float seconds) { return long(seconds * 15.0f) * scale; };
    for (const GuardCourseStand& stand : course.course->stands)
    {
        b.WaitUntil(frameOf(stand.from));
        Segment s;
        s.kind = "walk";
        s.what = stand.what + (real ? " at 1/60 s" : " at 1/15 s");
        s.place = true;
        s.at[0] = stand.at[0], s.at[1] = stand.at[1], s.at[2] = stand.at[2];
        s.facing = stand.heading;
        b.Begin(s);
        b.WaitUntil(frameOf(stand.to));
        b.End();
        b.Put(b.Cursor(), course.parkings[0], 0.0f, 0.0f);
        b.Wait(b.Frames(2));
    }
    // His own walks, on open ground south of the stations.
    for (const float x : {-450.0f, 450.0f})
    {
        Segment s;
        s.kind = "walk";
        s.what = std::string("walked north across the yard's south") + (real ? " at 1/60 s" : " at 1/15 s");
        s.place = true;
        s.at[0] = x, s.at[1] = 0.0f, s.at[2] = -1100.0f;
        s.facing = 0.0f;
        s.keys = kW | kWalkKey;
        const long from = b.Cursor();
        b.Begin(s);
        b.Hold(from + 1, s.keys, b.Frames(30));
        b.Wait(b.Frames(40));
        b.End();
    }
    return p;
}

TEST_F(Walker, GuardsSentThroughDoorwaysAndPastPillarsGetThereOrTheirSkillSaysTheyCannot)
{
    // The course the faults were found on (seed 0) and the walker's seed, or the seeds asked for.
    const char* asked = std::getenv("WALKER_SEEDS");
    std::vector<uint32_t> seeds;
    if (!asked || !*asked)
        seeds.push_back(0);
    for (const uint32_t seed : Seeds())
        seeds.push_back(seed);
    std::vector<Level> courses;
    courses.reserve(seeds.size());
    for (const uint32_t seed : seeds)
        courses.push_back(GuardCourseLevel(seed));
    // Seed 0 at both steps; the others at the drives' step, or at 1/60 s with WALKER_REAL_STEP.
    std::vector<Planned> plans;
    for (size_t i = 0; i < courses.size(); ++i)
        for (const bool real : {false, true})
            if (seeds[i] == 0 || real == RealStep())
                plans.push_back(CoursePlan(courses[i], real, "walker-guards-" + std::to_string(seeds[i])));
    Play(plans, {}, false);
}

/// Taken on to the first sector's level script: the guards see and hear nothing, and the hero is
/// stood on the patrol's second mark a few frames in, where the first guard's first leg ends.
const char kHeroOnTheMark[] = R"(
_on_mark = [0]
def _stand_on_mark(*args):
    _on_mark[0] += 1
    if _on_mark[0] == 3:
        scenaric.SetPosition(hero, mark.GetMarkPosition(PATROL[1]))
_on_mark_begin = begin
def begin(*args):
    _on_mark_begin(*args)
    for guard in guards:
        scenaric.RemoveEventActor(guard, event.see)
        scenaric.RemoveEventActor(guard, event.sound)
    scenaric.AddEventActor(hero, event.timer4, 0, _stand_on_mark, 0)
)";

// The mission's own patrol script waits for each leg's report before it sends a guard on. The
// first guard's first leg takes him along the east crate's side, which he slides along; with the
// hero standing on the mark the leg ends at, he walks up to him and cannot get there: his skill
// says so (a body holds him), and the script sends him on to his next mark, at the drives' step
// and at 1/60 s.
TEST_F(GameRun, AGuardWhosePatrolMarkTheHeroStandsOnSaysHeCannotGetThereAndHisPatrolGoesOn)
{
    for (const bool real : {false, true})
    {
        SCOPED_TRACE(real ? "at 1/60 s" : "at the drives' step");
        const fs::path folder = Copy(real ? "patrol-mark-60" : "patrol-mark-15");
        ASSERT_TRUE(AddToLevelScript(folder, kHeroOnTheMark));
        const std::string name = folder.filename().string();
        const fs::path frameTrace = folder.parent_path() / (name + ".frame-trace");
        const long scale = real ? 4 : 1;
        const std::string drive = std::string(real ? "step 166667\n" : "step 2500000\n") + "bound " +
                                  std::to_string(750 * scale) + "\ntrace " +
                                  (folder.parent_path() / (name + ".trace")).string() + "\nframetrace " +
                                  frameTrace.string() + "\nundrawn\n" +
                                  (real ? kKeysToTheStageAtFrameStep : kKeysToTheStage) + "on 6 +2 command God\n";
        const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<Seen> frames = ReadFrames(gamerun::ReadFile(frameTrace.string()));
        ASSERT_FALSE(frames.empty());
        // His leg's end, where the hero stands, and his next mark.
        const V2 held = {kLevelPatrol[1][0], kLevelPatrol[1][1]}, next = {kLevelPatrol[2][0], kLevelPatrol[2][1]};
        long cameTo = -1, wentOn = -1;
        for (const Seen& s : frames)
            for (const Other& o : s.others)
                if (o.name == "GUARD01")
                {
                    const V2 at = {o.at[0], o.at[2]};
                    if (cameTo < 0 && Length(at - held) < 120.0f)
                        cameTo = s.since;
                    if (cameTo >= 0 && wentOn < 0 && Length(at - next) < 60.0f)
                        wentOn = s.since;
                }
        EXPECT_GE(cameTo, 0) << "the guard never came up to the hero on his mark";
        EXPECT_GE(wentOn, 0) << "the guard never went on to his next mark";
    }
}

} // namespace
} // namespace walkerguards_test
} // namespace e2etest::walker
