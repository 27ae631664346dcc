// The guards' course walked by its patrols (tools/mkcontent/guardcourse.h): guards sent through
// doorways in walls turned every way from offsets up to and past the doorway's half width, straight
// and by the path graph; patrols that cross at a doorway and at a pillar's corner, the hero stood in
// their way; a door's leaf, a crate, rises and a wall a guard cannot pass. The course's level script
// walks each patrol as a mission's script does, sending him on only once his skill has reported
// the leg; the patrols' judge (walker/walkerguards.h) holds every leg to "he gets there, or his
// skill says he cannot", and every guard to never walking on the spot; the walker's judges hold
// the guards' bodies out of the solids and the bodies, as ever. Played on the course the faults
// were found on (walls turned 37 degrees, guards sent from 54 off the doorway's axis) and on the
// course of each of the walker's seeds, at the drives' step and at 1/60 s.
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
    Planned p;
    p.run.name = name + (real ? "-60" : "-15");
    p.run.level = &course;
    p.random = true;
    if (real)
        p.run.step = 166667, p.run.frameSeconds = 1.0f / 60.0f;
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
    // The course the faults were found on, and the course of each seed.
    std::vector<uint32_t> seeds = {0};
    for (const uint32_t seed : Seeds())
        seeds.push_back(seed);
    std::vector<Level> courses;
    courses.reserve(seeds.size());
    for (const uint32_t seed : seeds)
        courses.push_back(GuardCourseLevel(seed));
    std::vector<Planned> plans;
    for (size_t i = 0; i < courses.size(); ++i)
        for (const bool real : {false, true})
            plans.push_back(CoursePlan(courses[i], real, "walker-guards-" + std::to_string(seeds[i])));
    Play(plans, {}, false);
}

} // namespace
} // namespace walkerguards_test
} // namespace e2etest::walker
