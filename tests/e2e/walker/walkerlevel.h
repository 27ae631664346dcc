// The level as the content describes it: its solids (upright prisms over convex footprints, a
// ramp's top a sloping plane), its ladders and the bodies its actors carry, read from the content
// tool's own description of each level the walker plays (WalkerLevels), never from the game's
// collision code. A level the walker plays is added to WalkerLevels.
#pragma once

#include "walkerplane.h"

#include "randomlevel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct GuardCourse;

namespace e2etest::walker
{

/// A solid: an upright prism over a convex footprint, from its bottom to its top, a plane through
/// its corners' tops (level for a block, sloping for a ramp).
struct Box
{
    std::string what;
    std::vector<V2> corners;       ///< clockwise seen from above (east to the right, north up)
    float low = 0.0f, high = 0.0f; ///< its bottom and its highest top
    float base = 0.0f;             ///< the top's plane: base + slope . p
    V2 slope;

    size_t Sides() const { return corners.size(); }
    V2 Corner(size_t i) const { return corners[i % corners.size()]; }
    /// The outward normal of the side from corner i to corner i + 1.
    V2 Normal(size_t i) const
    {
        const V2 d = Unit(Corner(i + 1) - Corner(i));
        return {-d.z, d.x};
    }
    bool Inside(V2 p, float margin = 0.0f) const
    {
        for (size_t i = 0; i < Sides(); ++i)
            if (Dot(p - Corner(i), Normal(i)) > margin)
                return false;
        return true;
    }
    /// The point of the footprint nearest p (p itself inside it).
    V2 Nearest(V2 p) const
    {
        if (Inside(p))
            return p;
        V2 best = Corner(0);
        for (size_t i = 0; i < Sides(); ++i)
        {
            const V2 a = Corner(i), d = Corner(i + 1) - a;
            const float t = std::clamp(Dot(p - a, d) / std::max(Dot(d, d), 1e-6f), 0.0f, 1.0f);
            const V2 q = a + d * t;
            if (Length(p - q) < Length(p - best))
                best = q;
        }
        return best;
    }
    /// The top over the footprint's point nearest p.
    float Top(V2 p) const { return std::min(high, base + Dot(slope, Nearest(p))); }
    /// The part [t0, t1] of the segment a + t d (t in 0 .. 1) that lies in the footprint.
    bool Clip(V2 a, V2 d, float* t0, float* t1) const
    {
        float from = 0.0f, to = 1.0f;
        for (size_t i = 0; i < Sides(); ++i)
        {
            const float at = Dot(a - Corner(i), Normal(i)), rate = Dot(d, Normal(i));
            if (std::fabs(rate) < 1e-6f)
            {
                if (at > 0.0f)
                    return false;
                continue;
            }
            const float t = -at / rate;
            if (rate > 0.0f)
                to = std::min(to, t);
            else
                from = std::max(from, t);
        }
        *t0 = from, *t1 = to;
        return to > from;
    }
};

/// A solid from its corners (either way round) and their tops (one for all).
Box Prism(const std::string& what, std::vector<V2> corners, float low, const std::vector<float>& tops);
/// An axis-aligned box from its lowest and highest corners (x, y, z).
Box Rect(const std::string& what, const float lo[3], const float hi[3]);

/// A ladder: the face climbed (its middle, its outward normal, its half width along the ground),
/// its foot and its top.
struct Ladder
{
    std::string what;
    V2 middle, normal;
    float half = 0.0f;
    float foot = 0.0f, top = 0.0f;
    V2 Along() const { return {normal.z, -normal.x}; }
};

/// A body an actor of the level carries (the tank's hull, a door's leaf, a crate a script gave a
/// box): the actor's name, what it is, its box about the actor's place (a door's along its right
/// from the hinge), and whether it blocks when turned from how it stood at first (a door that
/// stops blocking once open does not).
struct BodyOf
{
    std::string actor, what;
    float half[2] = {}; ///< along the actor's right, along its facing
    float height = 0.0f;
    bool hinged = false;        ///< its box from the actor's place along its right (a door's leaf)
    bool whileShutOnly = false; ///< blocks only turned as it stood (the first sector's door)
    V2 shutRight{1.0f, 0.0f};
};

struct Level
{
    std::string name;
    bool sectors = false; ///< the test sectors: the fence, the tank, the soldiers; no door
    bool random = false;  ///< a level made at random
    uint32_t seed = 0;
    std::vector<Box> boxes;
    std::vector<Ladder> ladders;
    std::vector<BodyOf> bodies;
    /// The yard: where the random walk may start.
    V2 low{-1150.0f, -1150.0f}, high{1150.0f, 1150.0f};
    /// Where the hero waits between cases: apart, clear of everything.
    V2 parkings[2] = {{-700.0f, -700.0f}, {700.0f, 700.0f}};
    /// A made level's own: its tank's place and square, its crates made or moved while he plays.
    V2 tankAt;
    float tankHeading = 0.0f, tankSquare = 0.0f;
    struct Timed
    {
        std::string actor;
        V2 at, to;
        float y = 0.0f, toY = 0.0f; ///< the heights it stands on at each place (a platform's top)
        float made = 0.0f;          ///< seconds in (0: there from the start)
        bool moves = false;
        float size[3] = {};
        float heading = 0.0f;
    };
    std::vector<Timed> timed;
    /// Doorways a made level's doors stand in: the middle of the doorway, and its way through.
    std::vector<std::pair<V2, V2>> doorways;
    /// A made level's content, as the generator wrote it.
    std::shared_ptr<const RandomLevel> made;
    /// The guards' course's patrols, on the course (walkerguards.h).
    std::shared_ptr<const GuardCourse> course;
};

/// The horizontal distance from a point to a solid's footprint (0 inside it).
inline float FootprintDistance(const Box& b, V2 p)
{
    return Length(p - b.Nearest(p));
}

/// The parts of side `side` of box `index` (as distances along it from its first corner) that no
/// other solid covers: no solid reaches just outside it over its height.
std::vector<std::pair<float, float>> FreeSpans(const std::vector<Box>& boxes, size_t index, size_t side);

// ---- The levels ---------------------------------------------------------------------------------

/// The first sector: its solids, its ladder (climbed on its widest side no other solid covers)
/// and its ladder's top, and the door's leaf, which stops blocking once it has swung open.
Level SampleLevel();

constexpr float kTankHullHeight = 150.0f;
/// The tank's hull about its node.
BodyOf TankBody();

/// The test sectors: the first sector's solids with the fence, the tank and the soldiers; no door.
Level SectorsLevel();

/// A level the content tool's generator made (at random by seed, or its ladder course), as it
/// describes it.
Level MadeLevel(const RandomLevel& made, const std::string& name);

/// A level made at random by seed.
Level RandomWalkerLevel(uint32_t seed);

/// Every level the walker plays, one place: the first sector (its door shut and opened), the
/// test sectors and the levels made at random from the seeds given. Each holds its solids,
/// ladders and bodies as the content describes them.
std::vector<Level> WalkerLevels(const std::vector<uint32_t>& randomSeeds);

} // namespace e2etest::walker
