// The walker: the game's own input played over every level the content tool writes (the first
// sector, and the test sectors with their fence and their tank driven and turned; the door shut
// and open; the levels it makes at random by seed, and its ladder course), and every frame judged
// by what a player agrees with. A run's hero is put by its level
// script at the start of each case (a place and a facing, in the world or on the tank's hull) and
// then pushed by held keys while the camera looks where the run has turned it; the frame trace
// says where the game put him. The judge knows the level only from the content's own description
// (the solids the world is built from, the fence, the ladders, the bodies its actors carry, the
// soldiers' stance), never from the game's collision code:
//   1. he is never inside a solid;
//   2. off a ladder he never stands above the ground or a roof by more than a step (nor sunk into
//      it); on a ladder he is never above its top, below its foot or away from its rungs;
//   3. he is never put on a ladder unless he faces it and pushes toward it, from near it;
//   4. pushed where nothing stands ahead, or pushed at a slant into a face with nothing ahead
//      along it, he never stays on the spot for half a second (but while a crouch or a turn about
//      holds him);
//   5. he never shakes: pushed one way he never goes back and forth, never creeps back against
//      the push (but while a door's leaf swinging at him pushes him ahead of it), and his facing
//      never swings to and fro;
//   6. he is never inside a body, whatever moves (the tank's hull, a door's leaf, a crate a script
//      gave a box to, a soldier), but the frame after one jumped on to him;
//   7. his feet are never under the floor (the ground, or a rise he should stand on);
//   8. no frame carries him farther than the run or the roll can, off ladders.
// The cases: every face of every solid met head-on and at 30 and 60 degrees from each side, every
// corner along its middle and along each face at 30 and 60 degrees, with one key held and with two
// (a slide), at each of the camera's headings the angle needs; every ladder from its front, its
// sides and its top, with each key held on it; and seeded random walks (keys, pairs, crouch, the
// walk key, rolls, the view turned between them). The camera is judged too, by walkercamera.h
// (included at the end).
#pragma once

#include "e2e_fixture.h"
#include "levelcontent.h"
#include "randomlevel.h"
#include "tankcontent.h"
#include "testsectors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace e2etest::walker
{

constexpr double kPi = 3.14159265358979;

// ---- The plane seen from above ------------------------------------------------------------------

/// A point or direction on the ground: x and z.
struct V2
{
    float x = 0.0f, z = 0.0f;
};
inline V2 operator+(V2 a, V2 b)
{
    return {a.x + b.x, a.z + b.z};
}
inline V2 operator-(V2 a, V2 b)
{
    return {a.x - b.x, a.z - b.z};
}
inline V2 operator*(V2 a, float k)
{
    return {a.x * k, a.z * k};
}
inline float Dot(V2 a, V2 b)
{
    return a.x * b.x + a.z * b.z;
}
inline float Length(V2 a)
{
    return std::sqrt(Dot(a, a));
}
inline V2 Unit(V2 a)
{
    const float l = Length(a);
    return l > 0.0f ? a * (1.0f / l) : V2{};
}
/// Headings in degrees from +z toward +x, as the frame trace's camera direction reads.
inline V2 Dir(float degrees)
{
    return {float(std::sin(degrees * kPi / 180.0)), float(std::cos(degrees * kPi / 180.0))};
}
inline float HeadingOf(V2 v)
{
    return float(std::atan2(v.x, v.z) * 180.0 / kPi);
}
inline float Wrap(float degrees)
{
    while (degrees > 180.0f)
        degrees -= 360.0f;
    while (degrees <= -180.0f)
        degrees += 360.0f;
    return degrees;
}
inline float AngleBetween(V2 a, V2 b)
{
    return float(std::acos(std::clamp(Dot(Unit(a), Unit(b)), -1.0f, 1.0f)) * 180.0 / kPi);
}
/// A node's forward on the ground from its x axis (the frame trace's "facing").
inline V2 ForwardOfRight(V2 right)
{
    return {-right.z, right.x};
}

// ---- The keys ----------------------------------------------------------------------------------

enum Key : uint32_t
{
    kW = 1,
    kA = 2,
    kS = 4,
    kD = 8,
    kWalkKey = 16, ///< Shift: walk instead of run
};
inline std::string KeyNames(uint32_t keys)
{
    std::string names;
    for (const auto& [key, name] : {std::pair{kW, "W"}, {kA, "A"}, {kS, "S"}, {kD, "D"}, {kWalkKey, "Shift"}})
        if (keys & key)
            names += names.empty() ? name : std::string("+") + name;
    return names.empty() ? "none" : names;
}
/// Where held keys push the hero with the camera looking along a heading: W ahead of the camera,
/// S toward it, A to the screen's left and D to its right (looking along +z, +x is the screen's
/// left). False without a push. The walker never holds two opposite keys.
inline bool PushOf(uint32_t keys, float camera, V2* push)
{
    V2 sum;
    if (keys & kW)
        sum = sum + Dir(camera);
    if (keys & kS)
        sum = sum + Dir(camera + 180.0f);
    if (keys & kA)
        sum = sum + Dir(camera + 90.0f);
    if (keys & kD)
        sum = sum + Dir(camera - 90.0f);
    if (Length(sum) < 0.5f)
        return false;
    *push = Unit(sum);
    return true;
}
/// The key (or pair) that pushes along a heading from a camera's heading, when the difference is
/// a multiple of 90 degrees (one key) or 45 more (two keys); 0 when neither.
inline uint32_t KeysFor(float push, float camera, bool pair)
{
    const float d = Wrap(push - camera);
    const uint32_t one[4] = {kW, kA, kS, kD};                     // 0, 90, 180, -90
    const uint32_t two[4] = {kW | kA, kS | kA, kS | kD, kW | kD}; // 45, 135, -135, -45
    for (int i = 0; i < 4; ++i)
    {
        const float at = pair ? Wrap(45.0f + 90.0f * float(i)) : Wrap(90.0f * float(i));
        if (std::fabs(Wrap(d - at)) < 1.0f)
            return pair ? two[i] : one[i];
    }
    return 0;
}

// ---- The level as the content describes it -----------------------------------------------------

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
inline Box Prism(const std::string& what, std::vector<V2> corners, float low, const std::vector<float>& tops)
{
    Box b;
    b.what = what;
    float area = 0.0f;
    for (size_t i = 0; i < corners.size(); ++i)
        area += corners[i].x * corners[(i + 1) % corners.size()].z - corners[(i + 1) % corners.size()].x * corners[i].z;
    std::vector<float> top = tops.size() == 1 ? std::vector<float>(corners.size(), tops[0]) : tops;
    if (area > 0.0f)
    {
        std::reverse(corners.begin(), corners.end());
        std::reverse(top.begin(), top.end());
    }
    b.corners = corners;
    b.low = low;
    b.high = *std::max_element(top.begin(), top.end());
    // The plane through three corners that span it.
    b.base = b.high;
    for (size_t i = 2; i < corners.size(); ++i)
    {
        const V2 p = corners[0], q = corners[1], r = corners[i];
        const float det = (q.x - p.x) * (r.z - p.z) - (r.x - p.x) * (q.z - p.z);
        if (std::fabs(det) < 1e-3f)
            continue;
        const float dq = top[1] - top[0], dr = top[i] - top[0];
        b.slope = {(dq * (r.z - p.z) - dr * (q.z - p.z)) / det, (dr * (q.x - p.x) - dq * (r.x - p.x)) / det};
        b.base = top[0] - Dot(b.slope, p);
        break;
    }
    return b;
}

/// An axis-aligned box from its lowest and highest corners (x, y, z).
inline Box Rect(const std::string& what, const float lo[3], const float hi[3])
{
    return Prism(what, {{lo[0], lo[2]}, {lo[0], hi[2]}, {hi[0], hi[2]}, {hi[0], lo[2]}}, lo[1], {hi[1]});
}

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
        float made = 0.0f; ///< seconds in (0: there from the start)
        bool moves = false;
        float size[3] = {};
        float heading = 0.0f;
    };
    std::vector<Timed> timed;
    /// Doorways a made level's doors stand in: the middle of the doorway, and its way through.
    std::vector<std::pair<V2, V2>> doorways;
    /// A made level's content, as the generator wrote it.
    std::shared_ptr<const RandomLevel> made;
};

/// The horizontal distance from a point to a solid's footprint (0 inside it).
inline float FootprintDistance(const Box& b, V2 p)
{
    return Length(p - b.Nearest(p));
}

/// The parts of side `side` of box `index` (as distances along it from its first corner) that no
/// other solid covers: no solid reaches just outside it over its height.
inline std::vector<std::pair<float, float>> FreeSpans(const std::vector<Box>& boxes, size_t index, size_t side)
{
    const Box& b = boxes[index];
    const V2 a = b.Corner(side), d = b.Corner(side + 1) - a, n = b.Normal(side);
    const float length = Length(d);
    std::vector<std::pair<float, float>> free = {{0.0f, length}};
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        const Box& o = boxes[i];
        if (i == index || o.what == "ground" || o.high <= b.low + 1.0f || o.low >= b.high - 1.0f)
            continue;
        float t0 = 0.0f, t1 = 0.0f;
        if (!o.Clip(a + n * 0.5f, d, &t0, &t1))
            continue;
        std::vector<std::pair<float, float>> left;
        for (const auto& [from, to] : free)
        {
            if (t0 * length > from)
                left.push_back({from, std::min(to, t0 * length)});
            if (t1 * length < to)
                left.push_back({std::max(from, t1 * length), to});
        }
        free.clear();
        for (const auto& span : left)
            if (span.second - span.first > 0.5f)
                free.push_back(span);
    }
    return free;
}

inline Level SampleLevel()
{
    Level level;
    level.name = "the first sector";
    for (const LevelSolid& s : LevelSolids())
        level.boxes.push_back(Rect(s.what, s.low, s.high));
    // A ladder is climbed on its widest side that no other solid covers.
    for (size_t i = 0; i < level.boxes.size(); ++i)
    {
        const Box& b = level.boxes[i];
        if (b.what.find("ladder") == std::string::npos)
            continue;
        Ladder best;
        float widest = 0.0f;
        for (size_t side = 0; side < b.Sides(); ++side)
        {
            float width = 0.0f;
            for (const auto& [from, to] : FreeSpans(level.boxes, i, side))
                width += to - from;
            if (width <= widest)
                continue;
            widest = width;
            best.what = b.what;
            best.normal = b.Normal(side);
            best.middle = (b.Corner(side) + b.Corner(side + 1)) * 0.5f;
            best.half = Length(b.Corner(side + 1) - b.Corner(side)) * 0.5f;
            best.foot = b.low;
            best.top = b.high;
        }
        level.ladders.push_back(best);
    }
    // The ladder's top: its rails over the roof, the content's face toward the roof.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (const auto& corner : kLevelLadderTop)
        for (int axis = 0; axis < 3; ++axis)
            lo[axis] = std::min(lo[axis], corner[axis]), hi[axis] = std::max(hi[axis], corner[axis]);
    lo[0] -= 0.5f, hi[0] += 0.5f;
    level.boxes.push_back(Rect("ladder's top", lo, hi));
    // The door's leaf from its hinge along +x; it stops blocking once it has swung open.
    BodyOf door;
    door.actor = "DOOR01";
    door.what = "the door's leaf";
    door.half[0] = kLevelDoorWidth * 0.5f, door.half[1] = kLevelDoorThickness * 0.5f;
    door.height = kLevelDoorHeight;
    door.hinged = door.whileShutOnly = true;
    level.bodies.push_back(door);
    return level;
}

constexpr float kTankHullHeight = 150.0f;

inline BodyOf TankBody()
{
    BodyOf hull;
    hull.actor = "TANK";
    hull.what = "the tank's hull";
    hull.half[0] = kTankHalfWidth, hull.half[1] = kTankHalfLength;
    hull.height = kTankHullHeight;
    return hull;
}

inline Level SectorsLevel()
{
    Level level = SampleLevel();
    level.name = "the test sectors";
    level.sectors = true;
    level.bodies = {TankBody()};
    // Out of the tank's way as it turns about and drives south: it stops at him.
    level.parkings[1] = {300.0f, 1000.0f};
    level.boxes.push_back(Rect("fence", kContentTestFenceLow, kContentTestFenceHigh));
    return level;
}

/// A level the content tool's generator made (at random by seed, or its ladder course), as it
/// describes it.
inline Level MadeLevel(const RandomLevel& made, const std::string& name)
{
    Level level;
    level.name = name;
    level.random = true;
    level.seed = made.seed;
    level.made = std::make_shared<const RandomLevel>(made);
    level.low = {-made.half + 40.0f, -made.half + 40.0f};
    level.high = {made.half - 40.0f, made.half - 40.0f};
    for (const LevelShape& s : made.shapes)
    {
        std::vector<V2> corners;
        for (const auto& c : s.corners)
            corners.push_back({c[0], c[1]});
        level.boxes.push_back(Prism(s.what, corners, s.low, s.tops));
    }
    // Each ladder's top: its rails over the roof, a hair thick.
    for (size_t i = 0; i < made.panels.size(); ++i)
    {
        const auto& c = made.panels[i].corners;
        const V2 a = {c[0][0], c[0][2]}, b = {c[1][0], c[1][2]};
        const V2 n = Unit(V2{b.z - a.z, a.x - b.x}) * 0.5f;
        const std::string of = i < made.ladders.size() ? made.ladders[i].what : std::string("ladder");
        level.boxes.push_back(Prism(of + "'s top", {a + n, b + n, b - n, a - n}, c[0][1], {c[2][1]}));
    }
    for (const RandomLadder& l : made.ladders)
        level.ladders.push_back(
            {l.what, {l.middle[0], l.middle[1]}, {l.normal[0], l.normal[1]}, l.half, l.foot, l.top});
    level.bodies.push_back(TankBody());
    for (const RandomDoor& d : made.doors)
    {
        BodyOf leaf;
        leaf.actor = d.name;
        leaf.what = d.name + "'s leaf";
        leaf.half[0] = kLevelDoorWidth * 0.5f, leaf.half[1] = kLevelDoorThickness * 0.5f;
        leaf.height = kLevelDoorHeight;
        leaf.hinged = true;
        level.bodies.push_back(leaf);
        const V2 right = Dir(d.facing + 90.0f);
        level.doorways.push_back({V2{d.hinge[0], d.hinge[2]} + right * (kLevelDoorWidth * 0.5f), Dir(d.facing)});
    }
    for (const RandomBody& b : made.bodies)
    {
        BodyOf crate;
        crate.actor = b.name;
        crate.what = b.what + " (" + b.name + ")";
        crate.half[0] = b.size[0] * 0.5f, crate.half[1] = b.size[2] * 0.5f;
        crate.height = b.size[1];
        level.bodies.push_back(crate);
        Level::Timed t;
        t.actor = b.name;
        t.at = {b.at[0], b.at[2]};
        t.to = {b.to[0], b.to[2]};
        t.made = b.made;
        t.moves = b.moves;
        std::copy(b.size.begin(), b.size.end(), t.size);
        t.heading = b.heading;
        level.timed.push_back(t);
    }
    level.tankAt = {made.tankAt[0], made.tankAt[1]};
    level.tankHeading = made.tankHeading;
    level.tankSquare = made.tankSquare;
    // Parking places: two corners of the tank's square, across it from each other.
    const float reach = made.tankSquare * 0.5f - 120.0f;
    level.parkings[0] = level.tankAt + V2{-reach, -reach};
    level.parkings[1] = level.tankAt + V2{reach, reach};
    return level;
}

/// A level made at random by seed.
inline Level RandomWalkerLevel(uint32_t seed)
{
    return MadeLevel(RandomLevelOf(seed), "the level made at random from seed " + std::to_string(seed));
}

/// Every level the walker plays, one place: the first sector (its door shut and opened), the
/// test sectors and the levels made at random from the seeds given. Each holds its solids,
/// ladders and bodies as the content describes them.
inline std::vector<Level> WalkerLevels(const std::vector<uint32_t>& randomSeeds)
{
    std::vector<Level> levels = {SampleLevel(), SectorsLevel()};
    for (const uint32_t seed : randomSeeds)
        levels.push_back(RandomWalkerLevel(seed));
    return levels;
}

// ---- The body ----------------------------------------------------------------------------------

/// The hero's body above his feet, for the solids it can be inside: from his knees to his head,
/// which stands twice his waist's height (his stance's sphere) over his feet, as a walker's body
/// is met. An overhang lower than that is no room for him.
constexpr float kKnee = 30.0f;
constexpr float kHead = 180.0f;
/// His middle nearer a solid's side than this is inside it: his chest over a solid that reaches
/// his waist, his legs under it.
constexpr float kBody = 15.0f;
constexpr float kLegs = 5.0f;
constexpr float kWaist = 90.0f;
/// Two figures' middles nearer than this stand in each other (each stands in a 35 sphere).
constexpr float kFigureOverlap = 35.0f;
constexpr float kFigureRadius = 35.0f;
/// A step: the most he may stand above what is under him (and the reach of his feet beyond an
/// edge), and how far below it his feet may sink.
constexpr float kStep = 30.0f;
/// The highest rise he steps up on to walking: his body's sphere (35 about his waist, 90 over his
/// feet) meets faces from 55 over his feet, and reaches a face 56 high no more than 8 short of it.
constexpr float kStepUp = 56.0f;
constexpr float kFootReach = 15.0f;
constexpr float kSink = 5.0f;
/// Room ahead: nothing nearer than this to where he would be a step on.
constexpr float kClear = 40.0f;
constexpr float kAhead = 30.0f;

// ---- The frame trace ---------------------------------------------------------------------------

struct Other
{
    std::string name, skill;
    float at[3] = {};
    V2 right{1.0f, 0.0f};
    int hp = 0;
    bool placed = false;
};

/// One frame of the stage as the trace says the game left it.
struct Seen
{
    long since = 0;
    bool hero = false;
    float at[3] = {};
    V2 right{1.0f, 0.0f};
    int state = -1;
    int move = -1;       ///< the move player's state (its animation)
    float camera = 0.0f; ///< the camera's heading
    bool seen = false;   ///< the camera's place and way read (walkercamera.h)
    float eye[3] = {}, look[3] = {};
    bool head = false; ///< his head's place read
    float headAt[3] = {};
    std::vector<Other> others;
    V2 Ground() const { return {at[0], at[2]}; }
    V2 Forward() const { return ForwardOfRight(right); }
};

/// The frames of the stage's first entry, in order.
inline std::vector<Seen> ReadFrames(const std::string& text)
{
    std::vector<Seen> frames;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        long frame = 0, entry = 0, since = 0;
        if (std::sscanf(line.c_str(), "frame %ld entry %ld +%ld", &frame, &entry, &since) != 3 || entry != 1)
            continue;
        Seen s;
        s.since = since;
        for (size_t at = line.find(" | "); at != std::string::npos;)
        {
            const size_t next = line.find(" | ", at + 3);
            const std::string part = line.substr(at + 3, next == std::string::npos ? std::string::npos : next - at - 3);
            at = next;
            char name[64] = {};
            Other o;
            if (part.rfind("hero ", 0) == 0 || part.rfind("actor ", 0) == 0)
            {
                const bool hero = part[0] == 'h';
                if (std::sscanf(part.c_str() + (hero ? 5 : 6), "%63s at %f %f %f facing %f %f", name, &o.at[0],
                                &o.at[1], &o.at[2], &o.right.x, &o.right.z) == 6)
                    o.placed = true;
                o.name = name;
                if (const size_t hp = part.find(" hp "); hp != std::string::npos)
                    o.hp = std::atoi(part.c_str() + hp + 4);
                if (const size_t skill = part.find(" skill "); skill != std::string::npos)
                    o.skill = part.substr(skill + 7, part.find(' ', skill + 7) - skill - 7);
                if (hero && o.placed)
                {
                    s.hero = true;
                    std::copy(o.at, o.at + 3, s.at);
                    s.right = o.right;
                    if (const size_t state = part.find(" state "); state != std::string::npos)
                        s.state = std::atoi(part.c_str() + state + 7);
                    if (const size_t move = part.find(" move "); move != std::string::npos)
                        s.move = std::atoi(part.c_str() + move + 6);
                    if (const size_t head = part.find(" head "); head != std::string::npos)
                        s.head = std::sscanf(part.c_str() + head, " head %f %f %f", &s.headAt[0], &s.headAt[1],
                                             &s.headAt[2]) == 3;
                }
                else if (!hero)
                    s.others.push_back(o);
            }
            else if (part.rfind("camera ", 0) == 0)
            {
                float x = 0, y = 0, z = 0;
                const size_t looking = part.find(" looking ");
                if (looking != std::string::npos &&
                    std::sscanf(part.c_str() + looking, " looking %f %f %f", &x, &y, &z) == 3)
                {
                    s.camera = HeadingOf({x, z});
                    s.look[0] = x, s.look[1] = y, s.look[2] = z;
                    s.seen = std::sscanf(part.c_str(), "camera %f %f %f", &s.eye[0], &s.eye[1], &s.eye[2]) == 3;
                }
            }
        }
        frames.push_back(s);
    }
    return frames;
}

// ---- The solids of a frame: the level's boxes and what the actors make of the level ---------------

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

inline Scene SceneOf(const Seen& seen, const Level& level)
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

/// The height of what he stands on at p: the highest top under his feet (their reach beyond an
/// edge included) no higher than a step above y; -1e9 without one. With exact, under his middle.
inline float Support(const Level& level, V2 p, float y, bool exact = false)
{
    float best = -1e9f;
    for (const Box& b : level.boxes)
        if (b.Top(p) <= y + kStep && FootprintDistance(b, p) <= (exact ? 0.0f : kFootReach))
            best = std::max(best, b.Top(p));
    return best;
}

inline bool Overlaps(float low, float high, float y)
{
    return high > y + kKnee && low < y + kHead;
}

/// The solid his body stands in at p with his feet at y, or "". Climbing, he is between a
/// ladder's rails.
inline std::string InsideOf(const Level& level, const Scene& scene, V2 p, float y, float* depth, bool climbing = false,
                            bool figures = true)
{
    for (const Box& b : level.boxes)
    {
        // A rise he steps up on to his legs may reach over before his middle does.
        const float top = b.Top(p);
        const float body = top > y + kWaist ? kBody : top > y + kStepUp ? kLegs : 0.0f;
        if (!(climbing && b.what.find("ladder") != std::string::npos) && Overlaps(b.low, top, y) &&
            FootprintDistance(b, p) < body)
        {
            *depth = body - FootprintDistance(b, p);
            return b.what;
        }
    }
    for (const Block& b : scene.blocks)
        if (Overlaps(b.low, b.high, y) && b.Distance(p) < kBody)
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

/// What stops him near q (his body kClear or less from it, or no ground at his level), its side's
/// normal at p (toward him), and whether it is an edge (the ground ends) rather than a solid.
struct Blocker
{
    std::string what;
    V2 normal;
    bool edge = false;
    float distance = 1e9f;
};

inline bool Blocked(const Level& level, const Scene& scene, V2 p, V2 q, float y, Blocker* blocker,
                    const std::string& except = "", float clear = kClear)
{
    Blocker best;
    const auto consider = [&](const std::string& what, float atQ, V2 normal)
    {
        if (atQ < best.distance && what != except)
            best = {what, normal, false, atQ};
    };
    for (const Box& b : level.boxes)
        if (Overlaps(b.low, b.Top(q), y) && FootprintDistance(b, q) < clear)
        {
            V2 n = Unit(p - b.Nearest(p));
            if (Length(n) < 0.5f)
            {
                // p inside the footprint: the nearest side.
                float nearest = 1e9f;
                for (size_t i = 0; i < b.Sides(); ++i)
                    if (const float in = -Dot(p - b.Corner(i), b.Normal(i)); in < nearest)
                        nearest = in, n = b.Normal(i);
            }
            consider(b.what, FootprintDistance(b, q), n);
        }
    for (const Block& b : scene.blocks)
        if (Overlaps(b.low, b.high, y) && b.Distance(q) < clear)
            consider(b.what, b.Distance(q), b.Normal(p));
    for (const Figure& f : scene.figures)
        if (std::fabs(f.y - y) < kHead && Length(f.at - q) < 2.0f * kFigureRadius + 10.0f)
            consider(f.name, Length(f.at - q) - kFigureRadius, Unit(p - f.at));
    if (best.what.empty() && std::fabs(Support(level, q, y, true) - y) > kStep)
        best = {"the edge of what he stands on", Unit(p - q), true, 0.0f};
    if (blocker)
        *blocker = best;
    return !best.what.empty();
}

/// Why he should move when pushed along d from p, or "" when something may hold him: nothing
/// ahead; or a face met at a slant (20 degrees or more off head-on), or beside him, with nothing
/// but that solid ahead along it (a step of another solid's face out toward him, such as the
/// walls' few units round the door's leaf, holds him).
inline std::string RoomAhead(const Level& level, const Scene& scene, V2 p, float y, V2 d)
{
    Blocker blocker;
    if (!Blocked(level, scene, p, p + d * kAhead, y, &blocker))
        return "nothing ahead";
    if (blocker.edge)
        return "";
    const V2 n = blocker.normal;
    const float into = std::min(0.0f, Dot(d, n));
    const V2 slide = d - n * into;
    if (into < 0.0f && Length(slide) < 0.34f)
        return "";
    const V2 along = Unit(slide);
    // Looked for a little out from the face (which he keeps his body's width from), and on his
    // own line past that solid.
    if (Blocked(level, scene, p, p + along * kAhead + n * 10.0f, y, nullptr) ||
        Blocked(level, scene, p, p + along * kAhead, y, nullptr, blocker.what, kFigureRadius))
        return "";
    char text[160];
    if (into < 0.0f)
        std::snprintf(text, sizeof text, "%s met at %.0f degrees from head-on with nothing ahead along it",
                      blocker.what.c_str(), double(AngleBetween(d, n * -1.0f)));
    else
        std::snprintf(text, sizeof text, "%s beside him, nothing ahead along it", blocker.what.c_str());
    return text;
}

// ---- Hero states ---------------------------------------------------------------------------------

inline bool OnLadderState(int state)
{
    return state == 160 || state == 176 || state == 192 || state == 208 || state == 224 || state == 240 || state == 256;
}
/// The states in which the player's push moves him on the ground (standing, walking, crouched,
/// aiming, stopping, turning, rolling).
inline bool PushableState(int state)
{
    switch (state)
    {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 80:
    case 96:
        return true;
    default:
        return false;
    }
}

// ---- A run's plan ----------------------------------------------------------------------------

/// A stretch of a run judged together: the hero put at its first frame (when place), its keys,
/// judged through its last.
struct Segment
{
    std::string kind; ///< "face", "corner", "ladder", "door", "tank", "walk"
    std::string what; ///< the case as a player says it
    long from = 0, to = 0;
    bool place = false;
    std::string frameOf; ///< "" for the world, "TANK" for the tank's own frame (x left, z ahead)
    float at[3] = {};
    float facing = 0.0f; ///< heading (in that frame)
    uint32_t keys = 0;   ///< the push, as planned
    float camera = 0.0f; ///< the camera's heading, as planned
};

struct WalkRun
{
    std::string name;
    const Level* level = nullptr;
    long step = 2500000;            ///< the drive's frame step
    float frameSeconds = 1.0f / 15; ///< the game's frame time at that step
    std::vector<Segment> segments;
    std::vector<std::string> lines;            ///< the drive's lines after the keys to the stage
    std::vector<std::string> places;           ///< the script's WALK entries
    std::vector<std::string> actions;          ///< the script's WALK_DO entries
    std::map<long, uint32_t> held;             ///< keys held (drive side) at each frame
    std::set<long> handled;                    ///< frames the walker's own hand moves him (not judged)
    std::set<long> crouches;                   ///< frames C is pressed (he crouches or stands up)
    std::map<long, std::pair<int, int>> mouse; ///< the mouse's moves (right, down) at each frame
    long end = 0;                              ///< the last stage frame
};

/// A move of the mouse down (positive) or up (negative) by these counts, drawn from a frame
/// number so that a plan needs no generator of its own: about 15 degrees of pitch either way.
inline int PitchCountsAt(long frame)
{
    const uint32_t h = uint32_t(frame) * 2654435761u;
    return int((h >> 16) % 301u) - 150;
}

/// Builds a run frame by frame from the stage's entry.
class Builder
{
public:
    /// scale: frames of the run's step to one frame of the drives' step (4 at 1/60 s).
    Builder(WalkRun* run, long start, long scale = 1) : mRun(run), mCursor(start), mScale(scale) {}
    long Cursor() const { return mCursor; }
    /// Frames of the drives' step in the run's.
    long Frames(long n) const { return n * mScale; }
    void Wait(long frames) { mCursor += frames; }
    void WaitUntil(long frame) { mCursor = std::max(mCursor, frame); }
    void Line(long at, const std::string& what) { mRun->lines.push_back("on 6 +" + std::to_string(at) + " " + what); }
    /// The mouse moved right (dx) and down (dy) by counts at frame at.
    void Mouse(long at, int dx, int dy = 0)
    {
        if (dx == 0 && dy == 0)
            return;
        Line(at, "mouse " + std::to_string(dx) + " " + std::to_string(dy));
        mRun->mouse[at].first += dx;
        mRun->mouse[at].second += dy;
    }
    void Click(long at, const char* key)
    {
        Line(at, std::string("key ") + key);
        if (std::string_view(key) == "VK_C")
            mRun->crouches.insert(at);
    }
    /// The keys held from frame at for n frames.
    void Hold(long at, uint32_t keys, long n)
    {
        for (const auto& [key, name] :
             {std::pair{kW, "VK_W"}, {kA, "VK_A"}, {kS, "VK_S"}, {kD, "VK_D"}, {kWalkKey, "VK_SHIFT"}})
            if (keys & key)
                Line(at, std::string("hold ") + name + " " + std::to_string(n));
        for (long f = at; f < at + n; ++f)
            mRun->held[f] |= keys;
    }
    /// The hero out of whatever he was doing (a ladder, a crouch): the scenario's hand over him
    /// taken and given back.
    void Reset()
    {
        Line(mCursor, "command SetHeroControl 0 0");
        Line(mCursor + 1, "command SetHeroControl 0 1");
        for (long f = mCursor; f <= mCursor + 2; ++f)
            mRun->handled.insert(f);
        mCursor += 3;
    }
    /// The same in the two frames before frame at, without moving the cursor.
    void ResetBefore(long at)
    {
        Line(at - 2, "command SetHeroControl 0 0");
        Line(at - 1, "command SetHeroControl 0 1");
        for (long f = at - 2; f <= at; ++f)
            mRun->handled.insert(f);
    }
    /// A segment starting at the cursor: the hero put there when place.
    Segment& Begin(Segment segment)
    {
        segment.from = mCursor;
        if (segment.place)
        {
            char entry[200];
            std::snprintf(entry, sizeof entry, "%ld: ('%s', %.2f, %.2f, %.2f, %.3f, %.3f), ", mCursor,
                          segment.frameOf.c_str(), double(segment.at[0]), double(segment.at[1]), double(segment.at[2]),
                          double(Dir(segment.facing).x), double(Dir(segment.facing).z));
            mRun->places.push_back(entry);
        }
        mRun->segments.push_back(segment);
        return mRun->segments.back();
    }
    /// The hero put at a place of the world at frame at, outside any segment.
    void Put(long at, V2 p, float y, float heading)
    {
        char entry[200];
        std::snprintf(entry, sizeof entry, "%ld: ('', %.2f, %.2f, %.2f, %.3f, %.3f), ", at, double(p.x), double(y),
                      double(p.z), double(Dir(heading).x), double(Dir(heading).z));
        mRun->places.push_back(entry);
    }
    void Action(long at, const char* what) { mRun->actions.push_back(std::to_string(at) + ": '" + what + "', "); }
    /// Ends the current segment before the cursor.
    void End()
    {
        if (!mRun->segments.empty())
            mRun->segments.back().to = mCursor - 1;
        mRun->end = mCursor;
    }

private:
    WalkRun* mRun;
    long mCursor;
    long mScale;
};

/// The level script's part of a run: God-like calm (the soldiers see nothing), the hero put at
/// each WALK frame (in the world, or in the tank's frame: x to its left, z ahead), and the
/// WALK_DO actions: the door opened, the tank driven south (turning about first).
inline std::string RunScript(const WalkRun& run)
{
    std::string text = "\nWALK = {";
    for (const std::string& p : run.places)
        text += p;
    text += "}\nWALK_DO = {";
    for (const std::string& a : run.actions)
        text += a;
    text += "}\n";
    text += R"(_walk_frames = [0]
_walk_actors = {}
def _walk_frame(name, x, z):
    actor = _walk_actors.get(name)
    if actor is None:
        return (x, z, 0.0, 1.0)
    p = scenaric.GetPosition(actor)
    f = scenaric.GetLookAt(actor)
    fx, fz = f.x, f.z
    return (p.x + x * fz + z * fx, p.z - x * fx + z * fz, fx, fz)
def _walk(*args):
    _walk_frames[0] += 1
    n = _walk_frames[0]
    spot = WALK.get(n)
    if spot:
        x, z, fx, fz = _walk_frame(spot[0], spot[1], spot[3])
        scenaric.SetPosition(hero, vertex(x, spot[2], z))
        if spot[0]:
            hx, hz = spot[4] * fz + spot[5] * fx, -spot[4] * fx + spot[5] * fz
        else:
            hx, hz = spot[4], spot[5]
        scenaric.SetOrientation(hero, vertex(hx, 0.0, hz))
    action = WALK_DO.get(n)
    if action == 'open':
        door.requestBehaviourFromScenaric(0, 'open')
    elif action == 'drive':
        skills.PnjSetMoveTarget(_walk_actors['TANK'], vertex(TANK_DRIVE[0], 0.0, TANK_DRIVE[1]), 0)
        skills.PnjMAPSetState(_walk_actors['TANK'], 67)
    elif action:
        # Toward a point of the tank's own frame: turned on the spot to face it, or driven to it.
        word, x, z = action.split()
        tx, tz, fx, fz = _walk_frame('TANK', float(x), float(z))
        skills.PnjSetMoveTarget(_walk_actors['TANK'], vertex(tx, 0.0, tz), 0)
        skills.PnjMAPSetState(_walk_actors['TANK'], 58 if word == 'turn' else 67)
)";
    if (run.level->random)
        text += "_walk_actors = actors\n";
    if (run.level->sectors)
        text += R"(_walk_tank = tank
def tank(name, at):
    made = _walk_tank(name, at)
    _walk_actors[name] = made
    return made
_walk_soldier = soldier
def soldier(name, at):
    made = _walk_soldier(name, at)
    scenaric.RemoveEventActor(made, event.see)
    return made
)";
    text += R"(_walk_begin = begin
def begin(*args):
    _walk_begin(*args)
)";
    if (!run.level->sectors && !run.level->random)
        text += R"(    for guard in guards:
        scenaric.RemoveEventActor(guard, event.see)
        scenaric.RemoveEventActor(guard, event.sound)
)";
    text += "    scenaric.AddEventActor(hero, event.timer4, 0, _walk, 0)\n";
    return text;
}

/// Where the test sectors' tank is driven: south along its own line, so it turns about first.
constexpr float kTankDrive[2] = {kContentTestTankAt[0], -650.0f};

/// The drive file of a run: to the stage at the run's step, God mode, its lines, its bound.
inline std::string RunDrive(const WalkRun& run, const fs::path& folder)
{
    const std::string name = folder.filename().string();
    const bool real = run.step < 2500000;
    std::string drive = "step " + std::to_string(run.step) + "\nbound " + std::to_string(run.end + (real ? 600 : 200)) +
                        "\ntrace " + (folder.parent_path() / (name + ".trace")).string() + "\nframetrace " +
                        (folder.parent_path() / (name + ".frame-trace")).string() + "\nframes " +
                        (folder.parent_path() / (name + "-frames")).string() + "\n" +
                        (real ? kKeysToTheStageAtFrameStep : kKeysToTheStage) + "on 6 +2 command God\n";
    for (const std::string& line : run.lines)
        drive += line + "\n";
    return drive;
}

// ---- The cases --------------------------------------------------------------------------------

/// The camera's headings a run looks along in turn, from the stage's own (+z): each is 15
/// degrees right of the last (the mouse moved right turns it right, toward -x).
constexpr int kHeadings = 6;
inline float BlockHeading(int block)
{
    return -15.0f * float(block);
}
/// Frames a case lasts: put, pushed kPushFrames, then two to stop.
constexpr long kPushFrames = 12;
constexpr long kCaseFrames = kPushFrames + 3;
/// Frames the camera takes to settle after a turn.
constexpr long kSettleFrames = 12;
/// The hero's middle from a face when he meets it, and his run-up before.
constexpr float kContact = 40.0f;
constexpr float kRunUp = 10.0f;

/// A case to place in a run: where he starts (in the world or the frame of an actor), the push's
/// heading in the world (its keys are found in the block whose camera heading lets them push that
/// way) and his facing in his frame.
struct Case
{
    std::string kind, what;
    V2 start;
    float y = 0.0f;
    float push = 0.0f;   ///< heading in the world
    float facing = 0.0f; ///< heading in frameOf's frame
    bool pair = false;
    std::string frameOf;
    V2 world; ///< where he starts in the world, near enough (frameOf's frame as planned)
    long frames = kCaseFrames;
    long pushFrames = kPushFrames;
    long notBefore = 0;
    /// Keys held after the push, each for its frames in turn (on a ladder: each key).
    std::vector<std::pair<uint32_t, long>> after;
    /// What the level script does as he is put there (the tank turned or driven).
    std::string action;
    /// Frames between the push and the keys after it, and between those.
    long afterGap = 2;
};

inline int BlockFor(float push, bool pair, uint32_t* keys)
{
    for (int block = 0; block < kHeadings; ++block)
        if (const uint32_t k = KeysFor(push, BlockHeading(block), pair))
        {
            *keys = k;
            return block;
        }
    return -1;
}

/// Whether a start is usable: on the level's ground at y, clear of every box by kClear, and the
/// run-up clear of every box but the one met (or those whose name holds ignore).
inline bool StartClear(const Level& level, V2 start, float y, V2 towards, float runUp, const Box* target,
                       const std::string& ignore = "")
{
    for (float t = 0.0f; t <= runUp + 0.1f; t += 10.0f)
    {
        const V2 p = start + towards * t;
        if (std::fabs(Support(level, p, y) - y) > 1.0f)
            return false;
        for (const Box& b : level.boxes)
            if ((t == 0.0f || &b != target) && (ignore.empty() || b.what.find(ignore) == std::string::npos) &&
                Overlaps(b.low, b.Top(p), y) && FootprintDistance(b, p) < kClear)
                return false;
    }
    return true;
}

/// A face of a box, or the part of it no other box covers.
struct Face
{
    std::string what;
    const Box* box = nullptr;
    size_t side = 0;
    V2 normal;
    V2 from, to;                         ///< its ends along the ground
    bool cutFrom = false, cutTo = false; ///< an end cut by another box (a corner into it)
};

/// A face's name: its compass side when it looks along an axis, else the heading it looks along.
inline std::string SideName(V2 normal)
{
    const char* names[4] = {"north", "east", "south", "west"};
    const float heading = HeadingOf(normal);
    for (int i = 0; i < 4; ++i)
        if (std::fabs(Wrap(heading - 90.0f * float(i))) < 0.5f)
            return names[i];
    char text[32];
    std::snprintf(text, sizeof text, "%.0f-degree", double(Wrap(heading) < 0.0f ? Wrap(heading) + 360.0f : heading));
    return text;
}

inline std::vector<Face> Faces(const Level& level)
{
    std::vector<Face> faces;
    for (size_t i = 0; i < level.boxes.size(); ++i)
    {
        const Box& b = level.boxes[i];
        // A ladder's top over a roof is met by the ladder's own cases: pushed at, it takes him
        // down the ladder, where the camera turns to look along it.
        if (b.what == "ground" || (b.what.find("ladder") != std::string::npos && b.low > kStep))
            continue;
        for (size_t side = 0; side < b.Sides(); ++side)
        {
            const V2 a = b.Corner(side), along = Unit(b.Corner(side + 1) - a), normal = b.Normal(side);
            const float length = Length(b.Corner(side + 1) - a);
            // A ramp's end at the ground is no face.
            if (std::max(b.Top(a), b.Top(b.Corner(side + 1))) - b.low < 5.0f)
                continue;
            for (const auto& [from, to] : FreeSpans(level.boxes, i, side))
            {
                if (to - from < 8.0f)
                    continue;
                Face f;
                f.box = &b;
                f.side = side;
                f.normal = normal;
                f.from = a + along * from;
                f.to = a + along * to;
                f.cutFrom = from > 0.5f;
                f.cutTo = to < length - 0.5f;
                f.what = b.what + "'s " + SideName(normal) + " face";
                if (f.cutFrom || f.cutTo)
                {
                    char part[64];
                    if (std::fabs(along.x) < 1e-3f || std::fabs(along.z) < 1e-3f)
                    {
                        const bool alongZ = std::fabs(along.z) > 0.5f;
                        const float u = alongZ ? f.from.z : f.from.x, v = alongZ ? f.to.z : f.to.x;
                        std::snprintf(part, sizeof part, " (%s %.0f to %.0f)", alongZ ? "z" : "x",
                                      double(std::min(u, v)), double(std::max(u, v)));
                    }
                    else
                        std::snprintf(part, sizeof part, " (%.0f to %.0f along it)", double(from), double(to));
                    f.what += part;
                }
                // Faces he can stand before: ground at their foot and room before them.
                const V2 before = (f.from + f.to) * 0.5f + normal * 60.0f;
                bool room = std::fabs(Support(level, before, b.low) - b.low) <= 1.0f;
                for (const Box& o : level.boxes)
                    if (&o != &b && o.what != "ground" && Overlaps(o.low, o.Top(before), b.low) &&
                        FootprintDistance(o, before) < 20.0f)
                        room = false;
                if (room)
                    faces.push_back(f);
            }
        }
    }
    return faces;
}

/// The push met head-on into a face of normal n, leaning by a degrees toward the face's direction t.
inline V2 Lean(V2 n, V2 t, float a)
{
    const double r = a * kPi / 180.0;
    return Unit(n * float(-std::cos(r)) + t * float(std::sin(r)));
}

/// Every face met head-on and at 30 and 60 degrees toward each end: one key or two by turns (the
/// seed picks which starts), the spot along the face drawn by the seed among those with room for
/// the run-up.
inline std::vector<Case> FaceCases(const Level& level, uint32_t seed, std::mt19937& random)
{
    std::vector<Case> cases;
    int turn = int(seed % 2);
    for (const Face& f : Faces(level))
    {
        const V2 along = Unit(f.to - f.from);
        const float length = Length(f.to - f.from);
        for (const float angle : {0.0f, 30.0f, -30.0f, 60.0f, -60.0f})
        {
            Case c;
            c.kind = "face";
            c.pair = (turn++ % 2) == 1;
            const V2 d = Lean(f.normal, along, angle);
            c.push = c.facing = HeadingOf(d);
            c.y = f.box->low;
            bool found = false;
            for (int attempt = 0; attempt < 16 && !found; ++attempt)
            {
                const float t = length <= 40.0f ? length * 0.5f
                                                : std::uniform_real_distribution<float>(20.0f, length - 20.0f)(random);
                const float run = kRunUp / std::max(0.5f, -Dot(d, f.normal));
                c.start = f.from + along * t + f.normal * kContact - d * run;
                found = StartClear(level, c.start, c.y, d, run, f.box);
            }
            if (!found)
                continue;
            char what[240];
            if (angle == 0.0f)
                std::snprintf(what, sizeof what, "%s met head-on with %s", f.what.c_str(),
                              c.pair ? "two keys" : "one key");
            else
                std::snprintf(what, sizeof what, "%s met at %d degrees toward its %s end with %s", f.what.c_str(),
                              int(std::fabs(angle)),
                              (angle > 0) == (along.x + along.z > 0) ? "east or north" : "west or south",
                              c.pair ? "two keys" : "one key");
            c.what = what;
            cases.push_back(c);
        }
    }
    return cases;
}

/// A heading rounded to the nearest multiple of 15 degrees, which the camera's blocks push along.
inline float Round15(float heading)
{
    return Wrap(15.0f * std::round(heading / 15.0f));
}

/// The corners: those he walks round (a box's own edge between two faces he can stand before),
/// met along their middle and along each face toward the corner at 30 and 60 degrees, his middle
/// meeting the face just before the corner; and those he walks into (a face's end cut by another
/// box, at any angle), met along their middle and 30 degrees off it each way. A push the camera
/// cannot give goes along the nearest heading it can (within 7.5 degrees).
inline std::vector<Case> CornerCases(const Level& level, uint32_t seed)
{
    std::vector<Case> cases;
    const std::vector<Face> faces = Faces(level);
    int turn = int(seed % 2) + 1;
    std::set<std::pair<long, long>> done;
    for (const Face& f : faces)
        for (int end = 0; end < 2; ++end)
        {
            const V2 corner = end ? f.to : f.from;
            const bool cut = end ? f.cutTo : f.cutFrom;
            const V2 u = Unit(end ? f.to - f.from : f.from - f.to); // along the face past the corner
            // The other face's outward normal: the side of the box that cuts this one there, or
            // the box's own next side.
            V2 other, pastOther;
            if (cut)
            {
                const V2 beyond = corner + u * 2.0f + f.normal * 0.5f;
                const Box* cutter = nullptr;
                for (const Box& o : level.boxes)
                    if (&o != f.box && o.what != "ground" && o.Inside(beyond) &&
                        Overlaps(o.low, o.Top(beyond), f.box->low))
                        cutter = &o;
                if (!cutter)
                    continue;
                float nearest = 1e9f;
                for (size_t i = 0; i < cutter->Sides(); ++i)
                    if (const float in = -Dot(beyond - cutter->Corner(i), cutter->Normal(i)); in < nearest)
                        nearest = in, other = cutter->Normal(i);
                // A cutter's side looking away from the face is no corner into it.
                if (Dot(other, u) > -0.05f)
                    continue;
            }
            else
            {
                const size_t next = end ? f.side + 1 : f.side + f.box->Sides() - 1;
                other = f.box->Normal(next % f.box->Sides());
                const V2 far = end ? f.box->Corner(f.side + 2) : f.box->Corner(f.side + f.box->Sides() - 1);
                pastOther = Unit(corner - far);
                bool standable = false;
                for (const Face& g : faces)
                    if (g.box == f.box && Dot(g.normal, other) > 0.99f &&
                        (Length(g.from - corner) < 0.5f || Length(g.to - corner) < 0.5f))
                        standable = true;
                if (!standable)
                    continue;
                if (!done.insert({std::lround(corner.x), std::lround(corner.z)}).second)
                    continue;
            }
            const V2 middle = Unit(f.normal + other);
            if (Length(f.normal + other) < 0.1f)
                continue;
            struct Way
            {
                V2 d, aim;
                std::string how;
            };
            std::vector<Way> ways;
            if (cut)
            {
                // His middle a contact's distance from both faces, along the middle.
                const float reach = std::min(400.0f, kContact / (Length(f.normal + other) * 0.5f));
                const V2 aim = corner + middle * reach;
                for (const float a : {0.0f, 30.0f, -30.0f})
                    ways.push_back({Lean(middle, {-middle.z, middle.x}, a), aim,
                                    a == 0.0f ? "along its middle" : "30 degrees off its middle"});
            }
            else
            {
                ways.push_back({middle * -1.0f, corner + middle * kContact, "along its middle"});
                // Along either face toward the corner: t points along it past the corner.
                for (const auto& [n, t] : {std::pair{f.normal, u}, std::pair{other, pastOther}})
                    for (const float a : {30.0f, 60.0f})
                        ways.push_back({Lean(n, t, a), corner - t * 15.0f + n * kContact,
                                        std::to_string(int(a)) + " degrees along a face toward it"});
            }
            for (const Way& w : ways)
            {
                Case c;
                c.kind = "corner";
                c.pair = (turn++ % 2) == 1;
                c.push = c.facing = Round15(HeadingOf(w.d));
                c.y = f.box->low;
                c.start = w.aim - Dir(c.push) * kRunUp;
                if (!StartClear(level, c.start, c.y, Dir(c.push), kRunUp * 0.5f, f.box))
                    continue;
                char what[240];
                std::snprintf(what, sizeof what, "the %s corner of %s at %.0f %.0f met %s with %s",
                              cut ? "inner" : "outer", f.box->what.c_str(), double(corner.x), double(corner.z),
                              w.how.c_str(), c.pair ? "two keys" : "one key");
                c.what = what;
                cases.push_back(c);
            }
        }
    return cases;
}

/// The ladder's cases, each in the block whose heading lets its keys push as it needs: walked at
/// from its front head-on (with one key and with two) and held on to its top and on to the roof;
/// at 30 and 60 degrees from each side; past either end along the wall, a body's width from it
/// and further out; stood before with no key; climbed part way and each key then held in turn;
/// from the roof, its top walked at head-on and held down to its foot, at 30 degrees each side,
/// and walked past along the roof's edge.
inline std::vector<Case> LadderCases(const Level& level, const Ladder& ladder)
{
    std::vector<Case> cases;
    const V2 in = ladder.normal * -1.0f, along = ladder.Along();
    Case none;
    const auto add = [&](const std::string& what, V2 start, float y, V2 push, bool pair, long frames, long pushed)
    {
        // A start inside a parapet or a wall beside the ladder is left out.
        if (!StartClear(level, start, y, push, 0.0f, nullptr, ladder.what))
            return &none;
        Case c;
        c.kind = "ladder";
        c.what = what;
        c.start = start;
        c.y = y;
        c.push = c.facing = HeadingOf(push);
        c.pair = pair;
        c.frames = frames;
        c.pushFrames = pushed;
        cases.push_back(c);
        return &cases.back();
    };
    const V2 front = ladder.middle + ladder.normal * 90.0f;
    // A climb's frames: a step of 100 takes about ten, the start and the end twenty each.
    const long climb = 45 + long((ladder.top - ladder.foot) / 100.0f * 10.0f);
    add(ladder.what + " walked at head-on and held to its top with one key", front, ladder.foot, in, false, climb + 3,
        climb);
    add(ladder.what + " walked at head-on and held to its top with two keys", front, ladder.foot, in, true, climb + 3,
        climb);
    for (const float a : {30.0f, -30.0f, 60.0f, -60.0f})
    {
        const V2 d = Lean(ladder.normal, along, a);
        add(ladder.what + " walked at " + std::to_string(int(std::fabs(a))) + " degrees from its " +
                (a > 0 ? "one side" : "other side"),
            ladder.middle + ladder.normal * kContact - d * 60.0f, ladder.foot, d, std::fabs(a) > 45.0f, 17, 14);
    }
    for (const float side : {1.0f, -1.0f})
        for (const float off : {35.0f, 60.0f})
            add("walked past " + ladder.what + " along the wall from its " + (side > 0 ? "one end" : "other end") +
                    ", " + std::to_string(int(off)) + " from the wall",
                ladder.middle + along * (side * (ladder.half + 110.0f)) + ladder.normal * off, ladder.foot,
                along * -side, off > 50.0f, 17, 14);
    add("stood before " + ladder.what + " with no key", ladder.middle + ladder.normal * 45.0f, ladder.foot, in, false,
        12, 0);
    Case* keys =
        add(ladder.what + " climbed part way, then each key held on it", front, ladder.foot, in, false, 86, 18);
    keys->after = {{kW, 12}, {kS, 12}, {kA, 12}, {kD, 12}, {kS, 12}};
    const V2 roof = ladder.middle - ladder.normal * 70.0f;
    add(ladder.what + "'s top walked at from the roof and held down to its foot", roof, ladder.top, ladder.normal,
        false, climb + 3, climb);
    for (const float a : {30.0f, -30.0f})
    {
        const V2 d = Lean(in, along, a);
        add(ladder.what + "'s top walked at from the roof at 30 degrees",
            ladder.middle - ladder.normal * 30.0f - d * 40.0f, ladder.top, d, true, 17, 14);
    }
    for (const float side : {1.0f, -1.0f})
        add("walked past " + ladder.what + "'s top along the roof's edge",
            roof + along * (side * (ladder.half + 110.0f)) + ladder.normal * 40.0f, ladder.top, along * -side, side < 0,
            17, 14);
    return cases;
}

/// A random walk: the hero put at a free place (on the ground, or now and then on the roof), then
/// keys and pairs held for a while, the walk key held with them now and then, a crouch or a roll
/// between them and the view turned.
inline void RandomWalk(Builder& b, const Level& level, std::mt19937& random, long frames, float countsPerDegree,
                       const std::string& what)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Segment s;
    s.kind = "walk";
    s.what = what;
    s.place = true;
    std::vector<const Box*> roofs;
    for (const Box& r : level.boxes)
        if (r.what != "ground" && r.high > kStep && r.what.find("ladder") == std::string::npos)
            roofs.push_back(&r);
    for (int attempt = 0; attempt < 400; ++attempt)
    {
        const Box* roof = !roofs.empty() && unit(random) < 0.15f
                              ? roofs[std::uniform_int_distribution<size_t>(0, roofs.size() - 1)(random)]
                              : nullptr;
        V2 lo = level.low, hi = level.high;
        if (roof)
        {
            lo = hi = roof->Corner(0);
            for (const V2& c : roof->corners)
                lo = {std::min(lo.x, c.x), std::min(lo.z, c.z)}, hi = {std::max(hi.x, c.x), std::max(hi.z, c.z)};
        }
        const V2 p = {lo.x + (hi.x - lo.x) * unit(random), lo.z + (hi.z - lo.z) * unit(random)};
        if (roof && !roof->Inside(p, -kClear))
            continue;
        const float y = roof ? roof->Top(p) : 0.0f;
        if (StartClear(level, p, y, {1.0f, 0.0f}, 0.0f, nullptr))
        {
            s.at[0] = p.x, s.at[1] = y, s.at[2] = p.z;
            break;
        }
    }
    s.facing = 360.0f * unit(random);
    const long from = b.Cursor();
    b.Begin(s);
    long at = from + 2;
    const uint32_t combos[] = {kW, kA, kS, kD, kW | kA, kW | kD, kS | kA, kS | kD};
    while (at < from + b.Frames(frames))
    {
        const float r = unit(random);
        if (r < 0.6f)
        {
            uint32_t keys = combos[std::uniform_int_distribution<int>(0, 7)(random)];
            if (unit(random) < 0.2f)
                keys |= kWalkKey;
            const long n = b.Frames(std::uniform_int_distribution<long>(4, 24)(random));
            b.Hold(at, keys, n);
            if (unit(random) < 0.15f)
                b.Click(at + n / 2, "VK_SPACE");
            at += n + b.Frames(std::uniform_int_distribution<long>(0, 3)(random));
        }
        else if (r < 0.72f)
        {
            b.Click(at, "VK_C");
            at += b.Frames(2);
        }
        else
        {
            b.Mouse(at, int(std::lround((unit(random) * 240.0f - 120.0f) * countsPerDegree)),
                    unit(random) < 0.5f ? PitchCountsAt(at) : 0);
            at += b.Frames(std::uniform_int_distribution<long>(1, 6)(random));
        }
    }
    b.Wait(at - from + b.Frames(6));
    b.End();
}

/// Places cases in a run block by block: the camera turned to each block's heading (from the one
/// it looked along), each case put where it starts facing its push, pushed, then left to stop.
/// A case this long keeps him moving past the second after which the camera swings behind him,
/// and one at a ladder's top may take him down it, where the camera turns to look along it: the
/// run's last (Turns says which).
constexpr long kLongCase = 40;

inline bool Turns(const Case& c)
{
    return (c.frames > kLongCase && (c.pushFrames > 0 || !c.after.empty())) || (c.kind == "ladder" && c.y > 0.0f);
}

/// Where he waits out the two frames before each case (the level's parking places): so far from
/// its start that being put there is a jump, which the camera takes at once (a shorter move it
/// eases, and looks the way it went).
inline void PlaceCases(Builder& b, const Level& level, std::vector<Case> cases, float countsPerDegree, int* block)
{
    std::stable_sort(cases.begin(), cases.end(),
                     [](const Case& x, const Case& y)
                     {
                         uint32_t k = 0;
                         const bool longX = Turns(x), longY = Turns(y);
                         if (longX != longY)
                             return longY;
                         return BlockFor(x.push, x.pair, &k) < BlockFor(y.push, y.pair, &k);
                     });
    for (const Case& c : cases)
    {
        uint32_t keys = 0;
        const int wanted = BlockFor(c.push, c.pair, &keys);
        if (wanted < 0)
            continue;
        if (wanted != *block)
        {
            b.Mouse(b.Cursor(), int(std::lround((BlockHeading(*block) - BlockHeading(wanted)) * countsPerDegree)),
                    PitchCountsAt(b.Cursor()));
            *block = wanted;
            b.Wait(b.Frames(kSettleFrames));
            b.End();
        }
        b.WaitUntil(c.notBefore);
        // Whatever the last case left him doing (a ladder, a crouch) ends in its last frames,
        // where he waits at a parking place.
        b.ResetBefore(b.Cursor());
        const V2 world = c.frameOf.empty() ? c.start : c.world;
        const V2* parkings = level.parkings;
        const V2 park = Length(parkings[0] - world) > Length(parkings[1] - world) ? parkings[0] : parkings[1];
        b.Put(b.Cursor() - 2, park, 0.0f, c.push);
        b.End();
        Segment s;
        s.kind = c.kind;
        s.what = c.what;
        s.place = true;
        s.frameOf = c.frameOf;
        s.at[0] = c.start.x, s.at[1] = c.y, s.at[2] = c.start.z;
        s.facing = c.facing;
        s.keys = keys;
        s.camera = BlockHeading(wanted);
        const long from = b.Cursor();
        b.Begin(s);
        if (!c.action.empty())
            b.Action(from, c.action.c_str());
        if (c.pushFrames > 0)
            b.Hold(from + 1, keys, b.Frames(c.pushFrames));
        long at = from + 1 + b.Frames(c.pushFrames + c.afterGap);
        for (const auto& [k, n] : c.after)
        {
            b.Hold(at, k, b.Frames(n));
            at += b.Frames(n + c.afterGap);
        }
        b.Wait(std::max(b.Frames(c.frames), at - from));
        b.End();
    }
}

// ---- The judge ---------------------------------------------------------------------------------

/// The invariants, in the order the header says them.
enum Invariant
{
    kInside,
    kAbove,
    kGrab,
    kOnTheSpot,
    kShaking,
    kInsideABody,
    kUnder,
    kSpeed,
    kEyeInside, ///< the camera's (walkercamera.h)
    kHeadHidden,
    kPitchAgainst,
    kInvariants,
};
inline const char* const kInvariantNames[kInvariants] = {
    "never inside a solid",
    "never above the ground or a roof, nor off a ladder's length",
    "never put on a ladder unless facing it and pushing toward it",
    "never on the spot with room ahead",
    "never shaking",
    "never inside a body, whatever moves",
    "his feet never under the floor",
    "no frame carrying him farther than the run or the roll can",
    "the camera's eye never inside a solid",
    "never a solid between the eye and his head for more than 10 frames",
    "the view's pitch moves the way the mouse moved"};

/// The run's speed (180 in 0.6 s) is the fastest his own moves carry him on the ground (the roll
/// is 200 in 0.8 s); a frame may go a quarter beyond it (a slide, an arm pushed off a wall) and a
/// little more. Up or down the ground's snap reaches 70 a frame.
constexpr float kRunSpeed = 300.0f;
constexpr float kSnapReach = 70.0f;

struct Fault
{
    Invariant invariant;
    std::string run, segment;
    long frame = 0, frames = 0; ///< the first frame and how many frames (or windows) it held for
    std::string text;
};

/// What the judge looked at, per invariant: frames judged (1, 2), grabs seen (3), windows with room
/// ahead (4) and windows with a steady push (5).
struct Tally
{
    long judged[kInvariants] = {};
    long segments = 0;
    std::map<std::string, long> kinds;
    long grabsFromTheFoot = 0, grabsFromTheTop = 0; ///< put on a ladder where the content has one
    long pushed = 0;                                ///< cases pushed
    std::vector<std::string> offHeading;            ///< cases pushed more than 20 degrees from the plan
};

/// What a judge of a run holds: the run, and its frames where the hero is, by frame number.
class RunJudge
{
protected:
    RunJudge(const WalkRun& run, const std::vector<Seen>& frames) : mRun(run)
    {
        for (const Seen& s : frames)
            if (s.hero)
                mFrames[s.since] = s;
    }

    /// Adds to faults what judging the segment notes (judge is called with the note to call): of
    /// each invariant, its first frame and how many frames it held for.
    template <typename JudgeWith>
    void AddFaults(const Segment& segment, std::vector<Fault>* faults, const JudgeWith& judge) const
    {
        std::map<Invariant, Fault> first;
        const auto note = [&](Invariant invariant, long frame, const std::string& text)
        {
            auto [it, made] = first.insert({invariant, Fault{invariant, mRun.name, segment.what, frame, 0, text}});
            ++it->second.frames;
            (void)made;
        };
        judge(note);
        for (auto& [invariant, fault] : first)
            faults->push_back(fault);
    }

    const WalkRun& mRun;
    std::map<long, Seen> mFrames;
};

/// The judge of one run over its frames, segment by segment.
class Judge : public RunJudge
{
public:
    Judge(const WalkRun& run, const std::vector<Seen>& frames) : RunJudge(run, frames) {}

    std::vector<Fault> Faults(Tally* tally)
    {
        std::vector<Fault> faults;
        for (const Segment& segment : mRun.segments)
        {
            ++tally->segments;
            ++tally->kinds[segment.kind];
            AddFaults(segment, &faults, [&](const auto& note) { JudgeSegment(segment, note, tally); });
            // The walker's own check: the push the game first read went the way the case meant,
            // within 20 degrees (near a wall the view stands off it, and the keys' way turns with
            // it).
            V2 push;
            if (segment.keys != 0 && PushAt(segment.from + 2, &push))
            {
                ++tally->pushed;
                V2 meant;
                PushOf(segment.keys, segment.camera, &meant);
                if (AngleBetween(push, meant) > 20.0f)
                    tally->offHeading.push_back(mRun.name + ", " + segment.what + ": pushed along " +
                                                std::to_string(int(HeadingOf(push))) + " instead of " +
                                                std::to_string(int(HeadingOf(meant))));
            }
        }
        return faults;
    }

    /// The push the game read at frame f: the keys the drive held the frame before, along the
    /// camera's heading after that frame. False without one.
    bool PushAt(long f, V2* push, uint32_t* keys = nullptr) const
    {
        const auto held = mRun.held.find(f - 1);
        const uint32_t k = held == mRun.held.end() ? 0u : held->second;
        if (keys)
            *keys = k;
        const auto before = mFrames.find(f - 1);
        return before != mFrames.end() && PushOf(k, before->second.camera, push);
    }

private:
    template <typename Note> void JudgeSegment(const Segment& segment, const Note& note, Tally* tally)
    {
        const Level& level = *mRun.level;
        char text[400];
        const long first = Settled(segment);
        // A soldier walking where the walker put him, or a body he was put in, is the walker's
        // doing, not the game's.
        bool figures = true, bodies = true;
        if (const auto start = mFrames.find(segment.from); start != mFrames.end())
        {
            const Scene scene = SceneOf(start->second, level);
            for (const Figure& fig : scene.figures)
                if (Length(fig.at - start->second.Ground()) < 2.0f * kFigureRadius + 20.0f)
                    figures = false;
            for (const Block& body : scene.blocks)
                if (body.Distance(start->second.Ground()) < kBody)
                    bodies = false;
        }
        for (long f = first; f <= segment.to; ++f)
        {
            const auto it = mFrames.find(f);
            if (it == mFrames.end() || mRun.handled.count(f))
                continue;
            const Seen& s = it->second;
            const Scene scene = SceneOf(s, level);
            const V2 p = s.Ground();
            const float y = s.at[1];
            // 1. Inside a solid, or a body (a body that jumped there, made or put by a script, is
            // given the frame after to put him out of it).
            ++tally->judged[kInside];
            ++tally->judged[kInsideABody];
            float depth = 0.0f;
            const Scene unmoved = StillBodies(scene, f);
            Scene still = unmoved;
            if (!bodies)
                still.blocks.clear();
            const std::string inside = InsideOf(level, still, p, y, &depth, OnLadderState(s.state), figures);
            if (!inside.empty())
            {
                std::snprintf(text, sizeof text, "at %.1f %.1f %.1f (state %d) his middle is %.1f into %s", double(p.x),
                              double(y), double(p.z), s.state, double(depth), inside.c_str());
                const bool solid =
                    std::any_of(level.boxes.begin(), level.boxes.end(), [&](const Box& b) { return b.what == inside; });
                note(solid ? kInside : kInsideABody, f, text);
            }
            // His feet under the floor: under what stands under his middle (a step's top he sank
            // into, or the ground however far under it), on or off a ladder.
            if (s.state != 0)
            {
                ++tally->judged[kUnder];
                float floor = -1e9f;
                for (const Box& b : level.boxes)
                    if (b.Inside(p) && (b.what == "ground" || b.Top(p) <= y + kStepUp))
                        floor = std::max(floor, b.Top(p));
                if (floor > -1e8f && y < floor - kSink)
                {
                    std::snprintf(text, sizeof text, "at %.1f %.1f %.1f (state %d) his feet are %.1f under the floor",
                                  double(p.x), double(y), double(p.z), s.state, double(floor - y));
                    note(kUnder, f, text);
                }
            }
            // How far the frame carried him, off ladders and out of a script's hand.
            if (const auto last = mFrames.find(f - 1);
                last != mFrames.end() && f > Settled(segment) && !mRun.handled.count(f - 1) && s.state != 0 &&
                last->second.state != 0 && !OnLadderState(s.state) && !OnLadderState(last->second.state))
            {
                ++tally->judged[kSpeed];
                const float across = Length(p - last->second.Ground()), up = std::fabs(y - last->second.at[1]);
                const float most = kRunSpeed * mRun.frameSeconds * 1.25f + 2.0f;
                // A body that jumped over where he stood (made or put there by a script) puts him
                // out of it at once: the body's doing, not his.
                const bool putOut = std::any_of(scene.blocks.begin(), scene.blocks.end(),
                                                [&](const Block& b)
                                                {
                                                    return b.Distance(last->second.Ground()) < kBody &&
                                                           std::none_of(unmoved.blocks.begin(), unmoved.blocks.end(),
                                                                        [&](const Block& x)
                                                                        { return x.actor == b.actor; });
                                                });
                if (!putOut && (across > most || up > kSnapReach + 5.0f))
                {
                    std::snprintf(text, sizeof text,
                                  "from %.1f %.1f %.1f (state %d) to %.1f %.1f %.1f (state %d) in a frame: %.1f across "
                                  "(a run goes %.1f), %.1f up or down",
                                  double(last->second.at[0]), double(last->second.at[1]), double(last->second.at[2]),
                                  last->second.state, double(p.x), double(y), double(p.z), s.state, double(across),
                                  double(kRunSpeed * mRun.frameSeconds), double(up));
                    note(kSpeed, f, text);
                }
            }
            // 2. Above the ground, or off a ladder's length.
            // Under a script's hand (state 0) he is where the script leaves him.
            if (s.state != 0)
                ++tally->judged[kAbove];
            if (s.state == 0)
                ;
            else if (OnLadderState(s.state))
                JudgeOnLadder(s, f, note);
            else
            {
                const float under = Support(level, p, y);
                if (y - under > kStep)
                {
                    std::snprintf(text, sizeof text,
                                  "at %.1f %.1f %.1f (state %d, off a ladder) he stands %.1f above what is under him",
                                  double(p.x), double(y), double(p.z), s.state, double(y - under));
                    note(kAbove, f, text);
                }
            }
            // 3. Put on a ladder.
            const auto before = mFrames.find(f - 1);
            if (f > segment.from && before != mFrames.end() && (s.state == 192 || s.state == 224) &&
                !OnLadderState(before->second.state))
            {
                ++tally->judged[kGrab];
                if (const Ladder* l = NearestLadder(before->second.Ground());
                    l && Length(l->middle - before->second.Ground()) < l->half + 150.0f)
                    ++(before->second.at[1] > (l->foot + l->top) * 0.5f ? tally->grabsFromTheTop
                                                                        : tally->grabsFromTheFoot);
                const std::string why = GrabFault(before->second, f);
                if (!why.empty())
                    note(kGrab, f, why);
            }
        }
        JudgeWindows(segment, note, tally);
    }

    /// The first frame of a segment to judge: its second (the first shows him put there).
    long Settled(const Segment& segment) const { return segment.from + 1; }

    /// The scene's bodies but those that jumped where they stand (made, or put there by a script:
    /// further than a frame's drive) in this frame or the last: the game has the frame after to
    /// put him out of one.
    Scene StillBodies(const Scene& scene, long f) const
    {
        Scene still = scene;
        still.blocks.clear();
        for (const Block& b : scene.blocks)
        {
            bool jumped = false;
            for (long g : {f, f - 1})
            {
                const auto now = mFrames.find(g), then = mFrames.find(g - 1);
                if (now == mFrames.end() || then == mFrames.end())
                    continue;
                const Scene a = SceneOf(now->second, *mRun.level), was = SceneOf(then->second, *mRun.level);
                const auto here =
                    std::find_if(a.blocks.begin(), a.blocks.end(), [&](const Block& x) { return x.actor == b.actor; });
                const auto there = std::find_if(was.blocks.begin(), was.blocks.end(),
                                                [&](const Block& x) { return x.actor == b.actor; });
                if (here != a.blocks.end() &&
                    (there == was.blocks.end() || Length(here->middle - there->middle) > 40.0f))
                    jumped = true;
            }
            if (!jumped)
                still.blocks.push_back(b);
        }
        return still;
    }

    /// Whether a body the level's actors carry (a door's leaf swinging) moved toward him within
    /// the frames from..to with him at its side: it pushes him ahead of it, whichever way he pushes.
    bool PushedByABody(long from, long to) const
    {
        for (long g = from + 1; g <= to; ++g)
        {
            const auto now = mFrames.find(g), then = mFrames.find(g - 1);
            if (now == mFrames.end() || then == mFrames.end())
                continue;
            const Scene a = SceneOf(now->second, *mRun.level), was = SceneOf(then->second, *mRun.level);
            const V2 p = then->second.Ground();
            for (const Block& b : a.blocks)
            {
                const auto there = std::find_if(was.blocks.begin(), was.blocks.end(),
                                                [&](const Block& x) { return x.actor == b.actor; });
                if (there == was.blocks.end() || !b.Moved(*there) || there->Distance(p) > 60.0f)
                    continue;
                // The side nearest him came toward him.
                if (b.Distance(p) < there->Distance(p))
                    return true;
            }
        }
        return false;
    }

    /// Whether he turned about (the quick turn) within the frames from..to: the turn holds his place
    /// for its animation's time, and he walks on after it.
    bool HeldByATurnAbout(long from, long to) const
    {
        for (long f = from; f <= to; ++f)
            if (const auto s = mFrames.find(f); s != mFrames.end() && s->second.state == 96)
                return true;
        return false;
    }

    /// Whether C was pressed, or his animation went into the crouched stand, within the crouch's
    /// hold of the frames from..to: crouching, standing up again, and the crouched stand each
    /// stop, roll or strike ends in keep his body where it is for a second (that stance's least
    /// time), a few frames more for the move into it.
    bool HeldByACrouch(long from, long to) const
    {
        constexpr int kCrouchStand = 28;
        const long hold = long(std::ceil(1.2f / mRun.frameSeconds));
        const auto c = mRun.crouches.lower_bound(from - hold);
        if (c != mRun.crouches.end() && *c <= to)
            return true;
        int before = -1;
        for (long f = std::max(from - hold, 0L) - 1; f <= to; ++f)
            if (const auto s = mFrames.find(f); s != mFrames.end())
            {
                if (s->second.move == kCrouchStand && before != kCrouchStand && f >= from - hold)
                    return true;
                before = s->second.move;
            }
        return false;
    }

    const Ladder* NearestLadder(V2 p) const
    {
        const Ladder* best = nullptr;
        for (const Ladder& l : mRun.level->ladders)
            if (!best || Length(l.middle - p) < Length(best->middle - p))
                best = &l;
        return best;
    }

    template <typename Note> void JudgeOnLadder(const Seen& s, long f, const Note& note) const
    {
        char text[300];
        const V2 p = s.Ground();
        const float y = s.at[1];
        const Ladder* l = NearestLadder(p);
        if (!l || Length(l->middle - p) > l->half + 150.0f)
        {
            std::snprintf(text, sizeof text,
                          "at %.1f %.1f %.1f he climbs (state %d) by %s, where the level has no ladder", double(p.x),
                          double(y), double(p.z), s.state, NearestSolid(s).c_str());
            note(kAbove, f, text);
            return;
        }
        const float out = Dot(p - l->middle, l->normal), across = Dot(p - l->middle, l->Along());
        std::string where;
        if (y > l->top + kStep)
            where = "above its top (" + std::to_string(int(std::lround(l->top))) + ") by " +
                    std::to_string(int(std::lround(y - l->top)));
        else if (y < l->foot - kSink)
            where = "below its foot by " + std::to_string(int(std::lround(l->foot - y)));
        else if (std::fabs(across) > l->half + (y > l->top - 40.0f ? 40.0f : 20.0f))
            where = "beside it, " + std::to_string(int(std::lround(std::fabs(across) - l->half))) + " past its end";
        else if (y <= l->top - 40.0f && (out < 10.0f || out > 80.0f))
            where = out < 10.0f ? "behind its rungs" : "away from its rungs";
        else if (out < -150.0f || out > 80.0f)
            where = "away from its top";
        if (!where.empty())
        {
            std::snprintf(text, sizeof text, "at %.1f %.1f %.1f (state %d) he is on %s %s", double(p.x), double(y),
                          double(p.z), s.state, l->what.c_str(), where.c_str());
            note(kAbove, f, text);
        }
    }

    /// The solid nearest him and how far: "<what>, <distance> away".
    std::string NearestSolid(const Seen& s) const
    {
        const V2 p = s.Ground();
        std::string what = "nothing";
        float nearest = 1e9f;
        for (const Box& b : mRun.level->boxes)
            if (b.what != "ground" && Overlaps(b.low, b.Top(p), s.at[1]) && FootprintDistance(b, p) < nearest)
                nearest = FootprintDistance(b, p), what = b.what;
        for (const Block& b : SceneOf(s, *mRun.level).blocks)
            if (b.Distance(p) < nearest)
                nearest = b.Distance(p), what = b.what;
        return what + " " + std::to_string(int(std::lround(nearest))) + " away";
    }

    /// Why being put on a ladder at frame f (from its top when top) was wrong, from where he stood
    /// and faced the frame before and the push the game read; "" when he faced it and pushed
    /// toward it within 60 degrees, from within 80 of its face (or its top's edge), his body over
    /// its width.
    std::string GrabFault(const Seen& before, long f) const
    {
        const V2 p = before.Ground();
        const Ladder* l = NearestLadder(p);
        char text[400];
        if (!l || Length(l->middle - p) > l->half + 150.0f)
        {
            std::snprintf(text, sizeof text, "put on a ladder at %.1f %.1f %.1f by %s, where the level has no ladder",
                          double(p.x), double(before.at[1]), double(p.z), NearestSolid(before).c_str());
            return text;
        }
        // From its top when he stood nearer its top than its foot.
        const bool top = before.at[1] > (l->foot + l->top) * 0.5f;
        const V2 toward = top ? l->normal : l->normal * -1.0f;
        V2 push;
        uint32_t keys = 0;
        const bool pushed = PushAt(f, &push, &keys);
        const float facing = AngleBetween(before.Forward(), toward);
        const float pushing = pushed ? AngleBetween(push, toward) : 180.0f;
        const float out = Dot(p - l->middle, l->normal), across = Dot(p - l->middle, l->Along());
        const float reach = top ? -out : out;
        std::string why;
        if (!pushed)
            why = "with no key held";
        else if (pushing > 60.0f)
            why = "pushing " + std::to_string(int(pushing)) + " degrees away from it";
        if (facing > 60.0f)
            why += (why.empty() ? "" : ", ") + std::string("facing ") + std::to_string(int(facing)) +
                   " degrees away from it";
        if (reach > 80.0f || (top && reach < -40.0f))
            why += (why.empty() ? "" : ", ") + std::string("from ") + std::to_string(int(reach)) + " away";
        // His body (a 35 stance) reaches over the ladder's width.
        if (std::fabs(across) > l->half + kFigureRadius)
            why += (why.empty() ? "" : ", ") + std::string("from ") + std::to_string(int(std::fabs(across) - l->half)) +
                   " past its end";
        if (!top && before.at[1] > l->foot + kStep)
            why += (why.empty() ? "" : ", ") + std::string("from above its foot");
        if (why.empty())
            return "";
        std::snprintf(text, sizeof text, "put on %s %s at %.1f %.1f %.1f (keys %s): %s", l->what.c_str(),
                      top ? "from its top" : "at its foot", double(p.x), double(before.at[1]), double(p.z),
                      KeyNames(keys).c_str(), why.c_str());
        return text;
    }

    /// The frames over which the push stays the same (keys, and the camera within 3 degrees) and
    /// he stands in a state the push moves him in.
    bool Steady(long from, long to, V2* push, uint32_t* keys) const
    {
        V2 first;
        uint32_t firstKeys = 0;
        const bool pushed = PushAt(from, &first, &firstKeys);
        for (long f = from; f <= to; ++f)
        {
            const auto it = mFrames.find(f);
            if (it == mFrames.end() || !PushableState(it->second.state))
                return false;
            V2 d;
            uint32_t k = 0;
            if (PushAt(f, &d, &k) != pushed || k != firstKeys || (pushed && AngleBetween(d, first) > 3.0f))
                return false;
        }
        *push = pushed ? first : V2{};
        *keys = firstKeys;
        return true;
    }

    template <typename Note> void JudgeWindows(const Segment& segment, const Note& note, Tally* tally) const
    {
        const Level& level = *mRun.level;
        char text[500];
        const long spot = long(std::ceil(0.5f / mRun.frameSeconds));
        const long shake = long(std::ceil(0.6f / mRun.frameSeconds));
        const long first = Settled(segment);
        for (long f = first; f + spot <= segment.to; ++f)
        {
            // 4. On the spot with room ahead, for half a second.
            V2 d;
            uint32_t keys = 0;
            if (Steady(f, f + spot, &d, &keys) && keys != 0 && !HeldByACrouch(f, f + spot) &&
                !HeldByATurnAbout(f, f + spot))
            {
                const Seen& s = mFrames.at(f);
                const std::string room = RoomAhead(level, SceneOf(s, level), s.Ground(), s.at[1], d);
                if (!room.empty())
                {
                    ++tally->judged[kOnTheSpot];
                    const Seen& e = mFrames.at(f + spot);
                    const float moved = Length(e.Ground() - s.Ground());
                    if (moved < 5.0f)
                    {
                        std::snprintf(text, sizeof text,
                                      "at %.1f %.1f %.1f (state %d) pushed %s along %.0f degrees (camera %.0f), %s, he "
                                      "moved %.1f in %.2f s",
                                      double(s.at[0]), double(s.at[1]), double(s.at[2]), s.state,
                                      KeyNames(keys).c_str(), double(HeadingOf(d)), double(s.camera), room.c_str(),
                                      double(moved), double(spot * mRun.frameSeconds));
                        note(kOnTheSpot, f, text);
                    }
                }
            }
        }
        for (long f = first; f + shake <= segment.to; ++f)
        {
            // 5. Shaking: back and forth, back against the push, or his facing to and fro.
            V2 d;
            uint32_t keys = 0;
            if (!Steady(f, f + shake, &d, &keys))
                continue;
            ++tally->judged[kShaking];
            int reversals = 0, swings = 0;
            float biggest = 0.0f;
            V2 last{};
            float lastTurn = 0.0f;
            for (long g = f + 1; g <= f + shake; ++g)
            {
                const Seen& a = mFrames.at(g - 1);
                const Seen& b = mFrames.at(g);
                const V2 step = b.Ground() - a.Ground();
                if (Length(step) > 0.5f && Length(last) > 0.5f && Dot(step, last) < 0.0f)
                {
                    ++reversals;
                    biggest = std::max(biggest, Length(step));
                }
                if (Length(step) > 0.5f)
                    last = step;
                const float turn = Wrap(HeadingOf(b.Forward()) - HeadingOf(a.Forward()));
                if (std::fabs(turn) > 4.0f)
                {
                    if (lastTurn != 0.0f && (turn > 0) != (lastTurn > 0))
                        ++swings;
                    lastTurn = turn;
                }
            }
            const Seen& s = mFrames.at(f);
            const Seen& e = mFrames.at(f + shake);
            const float back = keys ? -Dot(e.Ground() - s.Ground(), d) : 0.0f;
            std::string what;
            if (reversals >= 3)
                what = "went back and forth " + std::to_string(reversals) + " times (steps up to " +
                       std::to_string(int(std::lround(biggest))) + ")";
            else if (back > 4.0f && !PushedByABody(f, f + shake))
                what = "crept back " + std::to_string(int(std::lround(back))) + " against the push";
            else if (swings >= 3)
                what = "his facing swung to and fro " + std::to_string(swings) + " times";
            if (!what.empty())
            {
                std::snprintf(text, sizeof text,
                              "from %.1f %.1f %.1f (state %d) with %s held (camera %.0f), in %.2f s he %s",
                              double(s.at[0]), double(s.at[1]), double(s.at[2]), s.state, KeyNames(keys).c_str(),
                              double(s.camera), double(shake * mRun.frameSeconds), what.c_str());
                note(kShaking, f, text);
            }
        }
    }
};

// ---- The judges' small traces -------------------------------------------------------------------

/// A made-up run of one segment, frames 0 to 20, for the frames a judge's small trace makes.
inline WalkRun SmallTraceRun(const char* name, const Level& level)
{
    WalkRun run;
    run.name = name;
    run.level = &level;
    Segment segment;
    segment.what = name;
    segment.from = 0, segment.to = 20;
    run.segments.push_back(segment);
    return run;
}

/// Whether a small trace's faults are the one it is made for: none when expected is -1, else only
/// the invariant expected, its text holding says.
inline ::testing::AssertionResult OnlyFault(const std::vector<Fault>& faults, int expected, const char* says)
{
    std::string all;
    for (const Fault& f : faults)
        all += std::string(kInvariantNames[f.invariant]) + ": " + f.text + "\n";
    if (expected < 0
            ? faults.empty()
            : faults.size() == 1 && faults[0].invariant == expected && faults[0].text.find(says) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected "
                                         << (expected < 0 ? std::string("no fault")
                                                          : std::string(kInvariantNames[expected]) + " saying \"" +
                                                                says + "\" alone")
                                         << ", found:\n"
                                         << all;
}

} // namespace e2etest::walker

#include "walkercamera.h"
