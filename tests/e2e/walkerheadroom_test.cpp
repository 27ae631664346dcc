// The content tool's headroom course walked by the walker at the real frame step and at the drives'
// step (walkerplay.h plays and judges it, his drawn head's top among the invariants): the crouched
// hero through every change of his state in a crawl space and under an awning, and every gait up
// floors rising under a flat and a stepped ceiling, with a judge of each case's own besides.
#include "walkerplay.h"

#include <cmath>
#include <optional>

namespace e2etest::walker
{
namespace walkerheadroom_test
{
namespace
{

/// Where a case starts and what is done there: put at (x, z) facing north, crouched first or not,
/// put elsewhere once crouched (in the crawl space, under its slab's edge), then the keys held for
/// some frames of the drives' step (a gait), keys clicked a few frames in (a roll, the crouch key,
/// a weapon change), a key held (the weapon wheel, the aim), a script's hand taken and given back;
/// and how he ends it: crouched (he has no room to stand), standing, or either.
struct HeadroomCase
{
    const char* what;
    V2 at;
    bool crouched = false;
    /// Crouched, put there by the walker's hand (none: not put).
    std::optional<V2> put;
    uint32_t keys = 0;
    long frames = 0;
    std::vector<const char*> clicks = {};
    const char* held = nullptr;
    bool control = false;
    int ends = -1; ///< 1 crouched, 0 standing, -1 either
    float reaches = -1e9f; ///< how far north his feet come at least
};

/// Before the crawl space's mouth, 120 inside it, and with his middle 8 short of its slab's edge.
constexpr V2 kCrawlMouth = {-1180.0f, -150.0f}, kCrawlInside = {-1180.0f, 120.0f}, kCrawlEdge = {-1180.0f, -8.0f};

bool CrouchedState(int state)
{
    return state == 3 || state == 4 || state == 11 || state == 12;
}

// In the crawl space 140 high, under the awning over a ladder's foot and up floors rising 17 degrees
// under ceilings, at 1/60 s and at the drives' step: never a frame with his drawn head's top in
// what is over him (the walker's invariants over every frame), and where he has no room to stand,
// crouched at each case's end whatever changed his state: a roll into the crawl space, with the
// crouch key as it starts or not, the crouch key there or just short of the slab's edge, a weapon
// change, the weapon wheel, a script's hand, aiming; a crouch-walk to the ladder's foot. Standing
// and running he is held under the flat ceilings where his head meets them, and walks up the whole
// stepped one.
TEST_F(Walker, TheCrouchedHeroThroughEveryChangeOfStateWhereHeHasNoRoomToStandAndUpFloorsRisingUnderCeilings)
{
    const Level course = MadeLevel(HeadroomCourseLevel(), "the headroom course");
    const std::optional<V2> none;
    const std::vector<HeadroomCase> cases = {
        {"crouch-walked through the crawl space", kCrawlMouth, true, none, kW, 70, {}, nullptr, false, 1, 60.0f},
        {"a crouched roll at the crawl space", {-1180.0f, -60.0f}, true, none, kW, 14, {"VK_SPACE"}, nullptr, false, 1},
        {"the crouch key pressed as a roll at the crawl space starts", {-1180.0f, -60.0f}, true, none, kW, 14,
         {"VK_SPACE", "VK_C"}},
        {"the crouch key in the crawl space", kCrawlMouth, true, kCrawlInside, 0, 10, {"VK_C"}, nullptr, false, 1},
        {"the crouch key with his middle 8 short of the slab's edge", kCrawlMouth, true, kCrawlEdge, 0, 10, {"VK_C"},
         nullptr, false, 1},
        {"a weapon change in the crawl space", kCrawlMouth, true, kCrawlInside, 0, 16, {"VK_Q"}, nullptr, false, 1},
        {"the weapon wheel opened and shut in the crawl space", kCrawlMouth, true, kCrawlInside, 0, 16, {}, "VK_I",
         false, 1},
        {"a script's hand taken and given back in the crawl space", kCrawlMouth, true, kCrawlInside, 0, 10, {}, nullptr,
         true, 1},
        {"aiming in the crawl space and letting go", kCrawlMouth, true, kCrawlInside, 0, 16, {}, "VK_RBUTTON", false, 1},
        {"crouch-walked to a ladder's foot under an awning", {400.0f, -150.0f}, true, none, kW, 70, {}, nullptr, false,
         1},
        {"crouch-walked to a ladder's foot in the open", {680.0f, -150.0f}, true, none, kW, 70},
        {"walked up a floor rising under a flat ceiling", {-800.0f, -120.0f}, false, none, kW | kWalkKey, 50},
        {"run up a floor rising under a flat ceiling", {-800.0f, -120.0f}, false, none, kW, 40},
        {"crouch-walked up a floor rising under a flat ceiling", {-800.0f, -120.0f}, true, none, kW, 70},
        {"walked at a floor rising under a flat ceiling lower than his head", {-400.0f, -120.0f}, false, none,
         kW | kWalkKey, 30},
        {"run at a floor rising under a flat ceiling lower than his head", {-400.0f, -120.0f}, false, none, kW, 30},
        {"walked up a floor rising under a stepped ceiling", {0.0f, -120.0f}, false, none, kW | kWalkKey, 60, {},
         nullptr, false, 0, 200.0f},
        {"run up a floor rising under a stepped ceiling", {0.0f, -120.0f}, false, none, kW, 40, {}, nullptr, false, 0,
         200.0f},
        {"a roll up a floor rising under a flat ceiling", {-800.0f, -120.0f}, false, none, kW, 14, {"VK_SPACE"}},
    };
    std::vector<Planned> plans(2);
    std::map<std::string, const HeadroomCase*> byName;
    for (size_t r = 0; r < plans.size(); ++r)
    {
        Planned& p = plans[r];
        const bool real = r == 0;
        p = MadeLevelRun(real ? "walker-headroom-60" : "walker-headroom-15", course, real);
        const long scale = real ? 4 : 1;
        Builder b(&p.run, kFirstFrame * scale, scale);
        for (const HeadroomCase& c : cases)
        {
            // Standing in the open first, whatever the case before left him as.
            b.ResetBefore(b.Cursor());
            b.Put(b.Cursor() - 2, course.parkings[0], 0.0f, 0.0f);
            b.End();
            Segment s;
            s.kind = "walk";
            s.what = std::string(c.what) + (real ? " at 1/60 s" : " at 1/15 s");
            s.place = true;
            s.at[0] = c.at.x, s.at[1] = 0.0f, s.at[2] = c.at.z;
            s.facing = 0.0f;
            s.keys = c.keys;
            byName[s.what] = &c;
            const long from = b.Cursor();
            b.Begin(s);
            long at = from + 1;
            if (c.crouched)
            {
                b.Click(at, "VK_C");
                at += b.Frames(kCrouchFrames);
            }
            if (c.put)
            {
                // Crouched, put there by the walker's hand.
                b.Put(at, *c.put, 0.0f, 0.0f);
                p.run.handled.insert(at);
                p.run.handled.insert(at + 1);
                at += b.Frames(4);
            }
            if (c.keys)
                b.Hold(at, c.keys, b.Frames(c.frames));
            for (size_t k = 0; k < c.clicks.size(); ++k)
                b.Click(at + b.Frames(2) + long(k), c.clicks[k]);
            if (c.held)
                b.Line(at + b.Frames(2), std::string("hold ") + c.held + " " + std::to_string(b.Frames(8)));
            if (c.control)
            {
                b.Line(at + b.Frames(2), "command SetHeroControl 0 0");
                b.Line(at + b.Frames(6), "command SetHeroControl 0 1");
            }
            b.Wait(at - from + b.Frames(c.frames + 24));
            b.End();
        }
        b.Reset();
        b.End();
    }
    // Each case's own judge: how he ends it, crouched where he has no room to stand, and how far he
    // came where the way is open to his head.
    const Also ended = [&byName](const WalkRun& run, const std::vector<Seen>& frames)
    {
        std::vector<Fault> faults;
        for (const Segment& segment : run.segments)
        {
            const auto it = byName.find(segment.what);
            if (it == byName.end())
                continue;
            const HeadroomCase& c = *it->second;
            const Seen* last = nullptr;
            float farthest = -1e9f;
            for (const Seen& s : frames)
                if (s.since >= segment.from && s.since <= segment.to && s.hero && !run.handled.count(s.since))
                {
                    last = &s;
                    farthest = std::max(farthest, s.at[2]);
                }
            char text[300];
            if (!last || (c.ends >= 0 && CrouchedState(last->state) != (c.ends == 1)))
            {
                std::snprintf(text, sizeof text, "at its end he is in state %d at %.1f %.1f %.1f, not %s",
                              last ? last->state : -1, last ? double(last->at[0]) : 0.0,
                              last ? double(last->at[1]) : 0.0, last ? double(last->at[2]) : 0.0,
                              c.ends == 1 ? "crouched" : "standing");
                faults.push_back({kInside, run.name, segment.what, segment.to, 1, text});
            }
            if (farthest < c.reaches)
            {
                std::snprintf(text, sizeof text, "held at %.1f, short of %.1f", double(farthest), double(c.reaches));
                faults.push_back({kOnTheSpot, run.name, segment.what, segment.to, 1, text});
            }
        }
        return faults;
    };
    Play(plans, {}, false, ended);
}

} // namespace
} // namespace walkerheadroom_test
} // namespace e2etest::walker
