// The content tool's ledge course walked off in every gait, at the real frame step and at the
// drives' step (walkerplay.h plays and judges it), with a judge of each step off's own besides the
// walker's.
#include "walkerplay.h"

#include <cmath>

namespace e2etest::walker
{
namespace walkerledges_test
{
namespace
{

/// Where a ledge is walked off from: a point on its top 50 to 60 short of its edge, walking north.
struct Ledge
{
    const char* box;
    V2 start;
};

/// How he goes: the keys held and for how many frames (of the drives' step), crouched first, or a
/// roll begun a few frames into a run.
struct Gait
{
    const char* what;
    uint32_t keys;
    long frames;
    bool crouched, rolls;
};

// Platforms 64 high whose edge he meets square, 25 and 40 degrees off, and the side of a ramp he
// walks down at a slant where it stands about 66 high (as the random levels' ramps are left): the
// ground snap takes each drop in one frame. Walking, running, crouched and rolling, at 1/60 s and
// at the drives' step, he steps off and lands beside the ledge: never a frame with his legs in its
// side (the walker's invariants over every frame), and at the end on the ground beyond its edge. A
// guard walking to and fro off a fourth platform's edge comes down beside it too, and walking back
// steps up on to it where his legs meet its side; of two guards walking at a rise, the one within
// the ground snap's reach (68) steps up on to it, the one past it (76) is stopped before its side,
// never a frame with their legs in a side. The stage's start, setting him on the ground with his
// middle 3 off a platform's edge, leaves his foot on its top, never his legs in its side.
TEST_F(Walker, LedgesOfEveryHeadingAreSteppedOffInEveryGaitAndHeLandsBesideThem)
{
    const Level course = MadeLevel(LedgeCourseLevel(), "the ledge course");
    const Ledge ledges[] = {{"ledge platform", {-800.0f, 370.0f}},
                            {"ledge platform 2", {-300.0f, 382.0f}},
                            {"ledge platform 3", {200.0f, 406.0f}},
                            {"ledge ramp", {796.0f, 352.0f}}};
    const Gait gaits[] = {{"walking", kW | kWalkKey, 24, false, false},
                          {"running", kW, 12, false, false},
                          {"crouched", kW, 34, true, false},
                          {"rolling", kW, 12, false, true}};
    std::vector<Planned> plans(2);
    std::map<std::string, const Box*> walkedOff;
    for (size_t r = 0; r < plans.size(); ++r)
    {
        Planned& p = plans[r];
        const bool real = r == 0;
        p = MadeLevelRun(real ? "walker-ledges-60" : "walker-ledges-15", course, real);
        const long scale = real ? 4 : 1;
        Builder b(&p.run, kFirstFrame * scale, scale);
        // Where the stage's start set him on the ground: his middle 3 off the first platform's edge.
        Segment start;
        start.kind = "walk";
        start.what = std::string("standing where the stage's start set him by a ledge") +
                     (real ? " at 1/60 s" : " at 1/15 s");
        b.Begin(start);
        b.Wait(b.Frames(8));
        b.End();
        for (const Ledge& l : ledges)
        {
            const auto box =
                std::find_if(course.boxes.begin(), course.boxes.end(), [&](const Box& x) { return x.what == l.box; });
            ASSERT_NE(box, course.boxes.end()) << l.box;
            for (const Gait& g : gaits)
            {
                b.ResetBefore(b.Cursor());
                b.Put(b.Cursor() - 2, course.parkings[0], 0.0f, 0.0f);
                b.End();
                Segment s;
                s.kind = "walk";
                s.what = std::string(l.box) + " walked off " + g.what + (real ? " at 1/60 s" : " at 1/15 s");
                s.place = true;
                s.at[0] = l.start.x, s.at[1] = box->Top(l.start), s.at[2] = l.start.z;
                s.facing = 0.0f;
                s.keys = g.keys;
                walkedOff[s.what] = &*box;
                const long from = b.Cursor();
                b.Begin(s);
                long push = from + 1;
                if (g.crouched)
                {
                    b.Click(push, "VK_C");
                    push += b.Frames(kCrouchFrames);
                }
                b.Hold(push, g.keys, b.Frames(g.frames));
                if (g.rolls)
                    b.Click(push + b.Frames(3), "VK_SPACE");
                b.Wait(push - from + b.Frames(g.frames + 20));
                b.End();
                if (g.crouched)
                {
                    b.Click(b.Cursor(), "VK_C");
                    b.Wait(b.Frames(kCrouchFrames));
                    b.End();
                }
            }
        }
        b.Reset();
        b.End();
    }
    // Each step off's own judge: at its end he stands on the ground beyond the ledge's edge.
    const Also landed = [&walkedOff](const WalkRun& run, const std::vector<Seen>& frames)
    {
        std::vector<Fault> faults;
        for (const Segment& segment : run.segments)
        {
            const auto ledge = walkedOff.find(segment.what);
            if (ledge == walkedOff.end())
                continue;
            const Seen* last = nullptr;
            for (const Seen& s : frames)
                if (s.since >= segment.from && s.since <= segment.to && s.hero && !run.handled.count(s.since))
                    last = &s;
            const float out = last ? FootprintDistance(*ledge->second, last->Ground()) : 0.0f;
            if (!last || std::fabs(last->at[1]) > 0.5f || out < kLegs || last->at[2] < segment.at[2])
            {
                char text[300];
                std::snprintf(text, sizeof text, "at its end he is at %.1f %.1f %.1f in state %d, %.1f beyond its edge",
                              last ? double(last->at[0]) : 0.0, last ? double(last->at[1]) : 0.0,
                              last ? double(last->at[2]) : 0.0, last ? last->state : -1, double(out));
                faults.push_back({kAbove, run.name, segment.what, segment.to, 1, text});
            }
        }
        // The guard walking off his platform's edge: from the frame he comes down until he turns
        // back, never a frame with his legs in its side; and off it at least once.
        const Level& level = *run.level;
        bool off = false, landed = false;
        long inside = 0;
        char text[300] = "";
        float lastY = 0.0f, lastZ = 0.0f;
        for (const Seen& s : frames)
            for (const Other& o : s.others)
                if (o.name == "GUARD1")
                {
                    if (lastY > 60.0f && std::fabs(o.at[1]) < 0.5f)
                        landed = off = true;
                    else if (o.at[2] < lastZ || o.at[1] > 0.5f)
                        landed = false;
                    lastY = o.at[1], lastZ = o.at[2];
                    float depth = 0.0f;
                    const std::string in =
                        landed ? InsideOf(level, Scene{}, {o.at[0], o.at[2]}, o.at[1], &depth, false, false) : "";
                    if (!in.empty() && !inside++)
                        std::snprintf(text, sizeof text, "the guard at %.1f %.1f %.1f: his middle is %.1f into %s",
                                      double(o.at[0]), double(o.at[1]), double(o.at[2]), double(depth), in.c_str());
                }
        if (inside)
            faults.push_back({kInside, run.name, "a guard walking off his platform", 0, inside, text});
        if (!off)
            faults.push_back({kAbove, run.name, "a guard walking off his platform", 0, 1, "he never walked off it"});
        // The guards walking up on to a rise (the walker judges their bodies against its side in
        // every frame): up on to the one within the ground snap's reach, and stopped before the
        // other, near its side.
        struct Rise
        {
            const char *guard, *box;
            bool stepsUp;
        };
        for (const Rise rise : {Rise{"GUARD2", "rise 68", true}, Rise{"GUARD3", "rise 76", false}})
        {
            const auto box = std::find_if(level.boxes.begin(), level.boxes.end(),
                                          [&](const Box& x) { return x.what == rise.box; });
            if (box == level.boxes.end())
            {
                faults.push_back({kAbove, run.name, rise.box, 0, 1, "the course has no such rise"});
                continue;
            }
            float highest = 0.0f, nearest = 1e9f;
            for (const Seen& s : frames)
                for (const Other& o : s.others)
                    if (o.name == rise.guard)
                    {
                        highest = std::max(highest, o.at[1]);
                        nearest = std::min(nearest, FootprintDistance(*box, {o.at[0], o.at[2]}));
                    }
            const bool up = highest > 60.0f;
            if (up != rise.stepsUp || (!up && nearest > 15.0f))
            {
                std::snprintf(text, sizeof text, "%s: at most %.1f high, his middle %.1f from its side at the nearest",
                              rise.guard, double(highest), double(nearest));
                faults.push_back({kAbove, run.name, std::string("a guard walking up on to the ") + rise.box, 0, 1,
                                  text});
            }
        }
        return faults;
    };
    Play(plans, {}, false, landed);
}

} // namespace
} // namespace walkerledges_test
} // namespace e2etest::walker
