// The content tool's ladder course climbed up and down in one run (walkerplay.h plays and judges
// it), with a judge of each climb's own besides the walker's.
#include "walkerplay.h"

#include <cmath>

namespace e2etest::walker
{
namespace walkerladders_test
{
namespace
{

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
    p = MadeLevelRun("walker-ladders", course, RealStep());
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

} // namespace
} // namespace walkerladders_test
} // namespace e2etest::walker
