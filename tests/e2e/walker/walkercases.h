// The walker's cases: every face of every solid met head-on and at a slant, every corner walked
// round and into, every ladder from its front, its sides and its top, each as where the hero
// starts, the way he is pushed and for how long; and the levels they are placed on (a level with
// what stands still in it as solids). A new kind of case is made here and placed by walkerplace.h.
#pragma once

#include "walkerbody.h"
#include "walkerlevel.h"

#include "tankcontent.h"

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace e2etest::walker
{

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
    /// Crouched (C pressed as he is put there) and pushed once the crouch has settled.
    bool crouched = false;
    /// A shot case: he fires where he faces, aimed (the aim raised, then a click) or snapped (the
    /// fire held from the aim's first frame).
    bool fires = false, aimed = false;
};
/// Frames a crouched case waits for the crouch to settle (its stance holds him a second).
constexpr long kCrouchFrames = 20;

/// Whether a start is usable: on the level's ground at y, clear of every box by kClear, and the
/// run-up clear of every box but the one met (or those whose name holds ignore).
bool StartClear(const Level& level, V2 start, float y, V2 towards, float runUp, const Box* target,
                const std::string& ignore = "");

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
std::string SideName(V2 normal);
/// The faces of a level's solids he can stand before (ground at their foot, room before them),
/// each cut where another solid covers it; the ground, and a ladder's top over a roof, have none.
std::vector<Face> Faces(const Level& level);

/// The push met head-on into a face of normal n, leaning by a degrees toward the face's direction t.
V2 Lean(V2 n, V2 t, float a);
/// A heading rounded to the nearest multiple of 15 degrees, which the camera's blocks push along.
float Round15(float heading);

// ---- The cases ----------------------------------------------------------------------------------

/// Every face met head-on and at 30 and 60 degrees toward each end: one key or two by turns (the
/// seed picks which starts), the spot along the face drawn by the seed among those with room for
/// the run-up.
std::vector<Case> FaceCases(const Level& level, uint32_t seed, std::mt19937& random);

/// The corners: those he walks round (a box's own edge between two faces he can stand before),
/// met along their middle and along each face toward the corner at 30 and 60 degrees, his middle
/// meeting the face just before the corner; and those he walks into (a face's end cut by another
/// box, at any angle), met along their middle and 30 degrees off it each way. A push the camera
/// cannot give goes along the nearest heading it can (within 7.5 degrees).
std::vector<Case> CornerCases(const Level& level, uint32_t seed);

/// The ladder's cases, each in the block whose heading lets its keys push as it needs: walked at
/// from its front head-on (with one key and with two) and held on to its top and on to the roof;
/// at 30 and 60 degrees from each side; past either end along the wall, a body's width from it
/// and further out; stood before with no key; climbed part way and each key then held in turn;
/// from the roof, its top walked at head-on and held down to its foot, at 30 degrees each side,
/// and walked past along the roof's edge.
std::vector<Case> LadderCases(const Level& level, const Ladder& ladder);

/// The crawl spaces, low windows and low overhangs of a level made at random (a slab, a lintel or
/// an overhang 100 to 180 high beside its wall), each walked through both ways, or under toward
/// its wall, crouched: where his crouched head fits under it he must pass.
std::vector<Case> CrawlCases(const Level& level);

/// Where the shot cases' soldiers stand by the tank, in its frame (x to its left, z ahead): one
/// fallen between the hero and its rear, one alive beyond its front.
constexpr float kShotFallen[2] = {0.0f, -(kTankHalfLength + 170.0f)};
constexpr float kShotGuard[2] = {0.0f, kTankHalfLength + 90.0f};

/// The shots at a destroyed tank of a level made at random, in the tank's frame: at its hull from
/// beside it, and from behind it past the soldier fallen there at the guard alive beyond it; each
/// aimed and snapped, standing and crouched.
std::vector<Case> ShotCases(const Level& level);

// ---- The levels cases are placed on ---------------------------------------------------------------

/// The first sector with the door's leaf shut as a box, for placing cases (the judge has it from
/// the trace).
Level WithShutDoor(Level level);
/// The tank's hull as a level of its own, in its frame (x left, z ahead), for its cases.
Level HullLevel();
/// A crate a script gives a box to, as a solid where it stands at.
Box CrateAt(const Level::Timed& t, V2 at);
/// A level made at random with the crates that stand still from its start as solids, for placing
/// cases (the judge has them from the trace).
Level WithStillCrates(Level level);
/// Whether a start is within reach of where a crate a script makes or moves stands once it comes:
/// a case started there would have him in the crate (the script's doing, not the game's), and
/// the game's putting him out of it would read as a jump. The crate cases stand him there on
/// purpose, at their time.
bool NearACrateThatComes(const Level& level, V2 p);

} // namespace e2etest::walker
