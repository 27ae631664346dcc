// The scene of a frame: the level's solids and what its actors make of it (the bodies they carry
// where the trace puts them, the soldiers' figures), and how the hero's body meets it: what he
// stands on, the solid or body he stands in, what blocks his way and whether he has room ahead.
#pragma once

#include "walkerbody.h"
#include "walkerlevel.h"
#include "walkertrace.h"

#include <cmath>
#include <string>
#include <vector>

namespace e2etest::walker
{

/// An upright box turned on the ground: the tank's hull, a door's leaf, a crate.
struct Block
{
    std::string what;
    V2 middle, axis; ///< its middle and its first axis (unit); the second is square to it
    float half[2] = {};
    float low = 0.0f, high = 0.0f;
    std::string actor; ///< the actor that carries it
    float Distance(V2 p) const
    {
        const V2 d = p - middle;
        const V2 other = {-axis.z, axis.x};
        const float u = std::max(std::fabs(Dot(d, axis)) - half[0], 0.0f);
        const float v = std::max(std::fabs(Dot(d, other)) - half[1], 0.0f);
        return std::sqrt(u * u + v * v);
    }
    /// The outward normal of the side nearest the point (or its corner's direction).
    V2 Normal(V2 p) const
    {
        const V2 d = p - middle;
        const V2 other = {-axis.z, axis.x};
        const float a = Dot(d, axis), b = Dot(d, other);
        const float u = std::fabs(a) - half[0], v = std::fabs(b) - half[1];
        if (u > 0.0f && v > 0.0f)
            return Unit(axis * (a > 0 ? u : -u) + other * (b > 0 ? v : -v));
        return u > v ? axis * (a > 0 ? 1.0f : -1.0f) : other * (b > 0 ? 1.0f : -1.0f);
    }
    /// Where the segment a + t d (t in 0 .. 1) first comes into its footprint, false when it never does.
    bool Clip(V2 a, V2 d, float* t0) const
    {
        const V2 other = {-axis.z, axis.x};
        float from = 0.0f, to = 1.0f;
        for (int k = 0; k < 2; ++k)
        {
            const V2 side = k == 0 ? axis : other;
            const float at = Dot(a - middle, side), rate = Dot(d, side);
            if (std::fabs(rate) < 1e-6f)
            {
                if (std::fabs(at) > half[k])
                    return false;
                continue;
            }
            const float ta = (-half[k] - at) / rate, tb = (half[k] - at) / rate;
            from = std::max(from, std::min(ta, tb));
            to = std::min(to, std::max(ta, tb));
        }
        *t0 = from;
        return from <= to;
    }
    /// Where it stands: moved or turned since another frame's.
    bool Moved(const Block& before) const
    {
        return Length(middle - before.middle) > 0.5f || AngleBetween(axis, before.axis) > 0.5f;
    }
};

struct Figure
{
    std::string name;
    V2 at;
    float y = 0.0f;
};

/// What stands in the level at a frame besides its boxes, from the actors the trace lists: the
/// bodies the level's actors carry (the tank's hull about its node, a door's leaf along its node's
/// x axis from the hinge, a crate's box about its node), and the soldiers (the living figures a
/// soldier's skill moves, each a 35 sphere at the waist).
struct Scene
{
    std::vector<Block> blocks;
    std::vector<Figure> figures;
};

/// The scene of a frame on a level.
Scene SceneOf(const Seen& seen, const Level& level);

/// The height of what he stands on at p: the highest top under his feet (their reach beyond an
/// edge included) no higher than a step above y; -1e9 without one. With exact, under his middle.
float Support(const Level& level, V2 p, float y, bool exact = false);

/// Whether something from low to high reaches his body (his knees to his head, top over his feet)
/// with his feet at y.
inline bool Overlaps(float low, float high, float y, float top = kHead)
{
    return high > y + kKnee && low < y + top;
}

/// The solid his body stands in at p with his feet at y, or "", and how deep. Climbing, he is
/// between a ladder's rails; without figures, the soldiers are passed over. top: his head over his
/// feet as his posture holds it.
std::string InsideOf(const Level& level, const Scene& scene, V2 p, float y, float* depth, bool climbing = false,
                     bool figures = true, float top = kHead);

/// What stops him near q (his body kClear or less from it, or no ground at his level), its side's
/// normal at p (toward him), and whether it is an edge (the ground ends) rather than a solid.
struct Blocker
{
    std::string what;
    V2 normal;
    bool edge = false;
    float distance = 1e9f;
};

/// Whether something stops him near q coming from p (his body clear or less from it, or no ground
/// at his level there), but what is named except; the nearest such in blocker when given.
bool Blocked(const Level& level, const Scene& scene, V2 p, V2 q, float y, Blocker* blocker,
             const std::string& except = "", float clear = kClear, float top = kHead);

/// Why he should move when pushed along d from p, or "" when something may hold him: nothing
/// ahead; or a face met at a slant (20 degrees or more off head-on), or beside him, with nothing
/// but that solid ahead along it (a step of another solid's face out toward him, such as the
/// walls' few units round the door's leaf, holds him). top: his head over his feet as his posture
/// holds it (crouched, a slab over his head is room for him).
std::string RoomAhead(const Level& level, const Scene& scene, V2 p, float y, V2 d, float top = kHead);

} // namespace e2etest::walker
