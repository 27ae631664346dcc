// The scene of a frame and how the hero's body meets it (walkerscene.h).
#include "walkerscene.h"

#include <algorithm>
#include <cstdio>

namespace e2etest::walker
{

// An actor whose name matches one of the level's bodies can only become a block, whatever its
// skill or hit points. One without a body becomes a figure if it is alive and has the soldier's
// skill, and otherwise leaves nothing in the scene.
Scene SceneOf(const Seen& seen, const Level& level)
{
    Scene scene;
    for (const Other& o : seen.others)
    {
        if (!o.placed)
            continue;
        const V2 at = {o.at[0], o.at[2]};
        const auto body =
            std::find_if(level.bodies.begin(), level.bodies.end(), [&](const BodyOf& b) { return b.actor == o.name; });
        if (body != level.bodies.end())
        {
            const V2 axis = Unit(o.right);
            // The first sector's door stops blocking once it has turned open.
            if (body->whileShutOnly && AngleBetween(axis, body->shutRight) >= 2.0f)
                continue;
            // A hinged body's node sits at one end, so its middle lies half a length along the
            // axis: a hinge at x 100 with half 60 and axis (1, 0) gives a middle at x 160. The
            // node's height is the body's underside.
            scene.blocks.push_back({body->what,
                                    body->hinged ? at + axis * body->half[0] : at,
                                    axis,
                                    {body->half[0], body->half[1]},
                                    o.at[1],
                                    o.at[1] + body->height,
                                    o.name});
        }
        else if (o.skill == "MS_PNJMOVE" && o.hp > 0)
            scene.figures.push_back({o.name, at, o.at[1]});
    }
    return scene;
}

float Support(const Level& level, V2 p, float y, bool exact)
{
    // Only the level's boxes are asked, so a body an actor carries does not count as ground.
    float best = -1e9f;
    for (const Box& b : level.boxes)
        if (b.Top(p) <= y + kStep && FootprintDistance(b, p) <= (exact ? 0.0f : kFootReach))
            best = std::max(best, b.Top(p));
    return best;
}

// Returns the first solid found, not the deepest: boxes, then bodies, then soldiers. depth is
// written only when a name is returned.
std::string InsideOf(const Level& level, const Scene& scene, V2 p, float y, float* depth, bool climbing, bool figures,
                     float top)
{
    for (const Box& b : level.boxes)
    {
        // A rise he steps up on to his legs may reach over before his middle does.
        const float high = b.Top(p);
        // How near he may come depends on how far the top rises over his feet; up to kStepUp it is
        // 0, which no distance undercuts. A ledge 70 high and 3 away meets only his legs (5), for
        // a depth of 2.
        const float body = high > y + kWaist ? kBody : high > y + kStepUp ? kLegs : 0.0f;
        if (!(climbing && b.what.find("ladder") != std::string::npos) && Overlaps(b.low, high, y, top) &&
            FootprintDistance(b, p) < body)
        {
            *depth = body - FootprintDistance(b, p);
            return b.what;
        }
    }
    for (const Block& b : scene.blocks)
        if (Overlaps(b.low, b.high, y, top) && b.Distance(p) < kBody)
        {
            *depth = kBody - b.Distance(p);
            return b.what;
        }
    for (const Figure& f : scene.figures)
        if (figures && std::fabs(f.y - y) < kHead && Length(f.at - p) < kFigureOverlap)
        {
            *depth = kFigureOverlap - Length(f.at - p);
            return f.name;
        }
    return "";
}

bool Blocked(const Level& level, const Scene& scene, V2 p, V2 q, float y, Blocker* blocker, const std::string& except,
             float clear, float top)
{
    Blocker best;
    const auto consider = [&](const std::string& what, float atQ, V2 normal)
    {
        // Strictly nearer, so on a tie the first one asked stays. Every solid sharing the excepted
        // name is passed over.
        if (atQ < best.distance && what != except)
            best = {what, normal, false, atQ};
    };
    for (const Box& b : level.boxes)
        if (Overlaps(b.low, b.Top(q), y, top) && FootprintDistance(b, q) < clear)
        {
            // The distance is measured at q but the side is taken from p, as q may already lie
            // past the face.
            V2 n = Unit(p - b.Nearest(p));
            if (Length(n) < 0.5f)
            {
                // p inside the footprint: the nearest side.
                float nearest = 1e9f;
                // Each value is how far p lies behind that side, and the smallest wins: 5 into a
                // wall 20 thick, the faces give 5 and 15.
                for (size_t i = 0; i < b.Sides(); ++i)
                    if (const float in = -Dot(p - b.Corner(i), b.Normal(i)); in < nearest)
                        nearest = in, n = b.Normal(i);
            }
            consider(b.what, FootprintDistance(b, q), n);
        }
    for (const Block& b : scene.blocks)
        if (Overlaps(b.low, b.high, y, top) && b.Distance(q) < clear)
            consider(b.what, b.Distance(q), b.Normal(p));
    // Soldiers keep a distance of their own, whatever clear is.
    for (const Figure& f : scene.figures)
        if (std::fabs(f.y - y) < kHead && Length(f.at - q) < 2.0f * kFigureRadius + 10.0f)
            consider(f.name, Length(f.at - q) - kFigureRadius, Unit(p - f.at));
    // Asked only when no solid was found. Support returns nothing higher than a step above y, so a
    // difference this large is a drop or no ground at all.
    if (best.what.empty() && std::fabs(Support(level, q, y, true) - y) > kStep)
        best = {"the edge of what he stands on", Unit(p - q), true, 0.0f};
    if (blocker)
        *blocker = best;
    return !best.what.empty();
}

std::string RoomAhead(const Level& level, const Scene& scene, V2 p, float y, V2 d, float top)
{
    Blocker blocker;
    if (!Blocked(level, scene, p, p + d * kAhead, y, &blocker, "", kClear, top))
        return "nothing ahead";
    if (blocker.edge)
        return "";
    const V2 n = blocker.normal;
    const float into = std::min(0.0f, Dot(d, n));
    const V2 slide = d - n * into;
    // With d of length one, the slide's length is the sine of the angle off head-on: 0.17 at 10
    // degrees holds him, 0.71 at 45 degrees does not. The limit is about 20 degrees.
    if (into < 0.0f && Length(slide) < 0.34f)
        return "";
    const V2 along = Unit(slide);
    // Looked for a little out from the face (which he keeps his body's width from), and on his
    // own line past that solid.
    if (Blocked(level, scene, p, p + along * kAhead + n * 10.0f, y, nullptr, "", kClear, top) ||
        Blocked(level, scene, p, p + along * kAhead, y, nullptr, blocker.what, kFigureRadius, top))
        return "";
    char text[160];
    if (into < 0.0f)
        std::snprintf(text, sizeof text, "%s met at %.0f degrees from head-on with nothing ahead along it",
                      blocker.what.c_str(), double(AngleBetween(d, n * -1.0f)));
    else
        std::snprintf(text, sizeof text, "%s beside him, nothing ahead along it", blocker.what.c_str());
    return text;
}

} // namespace e2etest::walker
