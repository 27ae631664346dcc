// A dead man as the player sees him lie, from the level's own solids: each part of him drawn (his
// head and every other bone the trace gives) lies on what is under it, never out over a drop nor
// in a solid, and no frame carries him farther than a run. Judge::JudgeDead (walkerjudge.cpp) holds
// every soldier and the hero to it, and the death course's runs (tests/e2e/deaths_test.cpp) too.
#pragma once

#include "walkerinvariants.h"
#include "walkerlevel.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace e2etest::walker
{

/// A run's pace (units a second): no frame carries a dead man's place, or a part of him once he
/// lies, farther.
constexpr float kRunPace = 300.0f;
/// How high a part of a man lying flat is drawn over the ground under it (the back of his head's
/// bone stands 11 over it), with room for lying along a slope and over a stair's noses; past that
/// by more than a drop (40) the part lies over air.
constexpr float kLyingPart = 20.0f;
constexpr float kOverAir = 40.0f;
/// How high his head stands over what is under it at most, lying: a lying head's bone is 11 over
/// flat ground or a slope, 41 over the step under a stair's nose; one left half up (a death clip
/// that never laid him down) stands 64 or more.
constexpr float kLyingHead = 45.0f;
/// How long a man takes to fall and lie (his dying state, 0.6 s, and a little more), and how long
/// his place stands still before what he lies on is judged (he may be sliding or turning to where
/// he can lie, at a run).
constexpr float kFallSeconds = 0.7f, kStillSeconds = 0.3f;
/// How long a part out over a drop is followed back, at most, while he is moved to where he can lie.
constexpr float kOutSeconds = 2.0f;

/// A drawn part of him: where, and how far round it he is drawn (his head's ball, a limb's).
struct DrawnPart
{
    std::array<float, 3> at;
    float radius = 0.0f;
};

/// His drawn parts from a frame of the trace: his head (6 round its bone), then every other bone
/// (4 round it). None when no head was read.
std::vector<DrawnPart> DrawnParts(bool head, const float headAt[3], const std::vector<std::array<float, 3>>& limbs);

/// How far the part lies over what is under it: its height over the highest top of the level's
/// solids under its middle that it is not below, square to that top (a slope's); past kLyingPart +
/// kOverAir it lies over air. The level has ground everywhere in its yard (a part off every solid
/// lies over nothing: a large number).
float OverWhatIsUnder(const Level& level, const DrawnPart& part);

/// The height of the highest top of the level's solids under the part's ball (its middle or the
/// ball's side out along x or z) that it is not below: a part whose drawn ball still reaches over
/// an edge, or comes within a graze of it, rests on it (a very low number over nothing).
float TopUnder(const Level& level, const DrawnPart& part);

/// The solid the part is drawn in (its ball, less a graze), or "".
std::string SolidAround(const Level& level, const DrawnPart& part);

/// The way from one frame's parts to the next's farthest of any one part (the parts in the same
/// order; 0 when they differ in number).
float FarthestPartMoved(const std::vector<DrawnPart>& before, const std::vector<DrawnPart>& after);

/// A dead man in a frame, as the trace draws him: his name, his place, his head and his other bones.
struct DeadMan
{
    std::string name;
    std::array<float, 3> at = {};
    V2 right{1.0f, 0.0f}; ///< the way his right side faces (his frame turns about his axis with it)
    bool head = false;
    std::array<float, 3> headAt = {};
    std::vector<std::array<float, 3>> limbs;
};

/// The dead of a frame of the trace (hit points 0 or less): the hero ("Hero") among them.
std::vector<DeadMan> DeadOf(const Seen& s);

/// Judges a dead man in a frame: dead(0) is he in this frame, dead(k) k frames before and dead(-k) k
/// frames after (null where he was not dead then or the frame is not traced). From the frame he is killed no part of
/// him is drawn in a solid of the level (kDeadLies); no frame carries his place farther than a run or than his dying
/// state swings a part of him about it in his own frame (a head falling back against a wall pushes him as fast as it
/// comes; the fall turning him is no swing of it), nor, once his fall is over, any part of him but down while nothing
/// is under him (kDeadPace). Once his fall is over and while he is still moved (slid, or turned about his axis), a part
/// out over a drop comes in no later than a run would bring it, never going farther out, and no part goes out over one,
/// unless he goes off the edge into the drop; once he lies still, no part of him is drawn in a solid and his head lies
/// flat (kDeadLies), and his feet, his head and each part of him lie on what is under them, no part over ground a drop
/// lower than under the part of him nearest it (kDeadOnGround). Each fault is told to note; tally counts what was
/// judged.
void JudgeDeadMan(const Level& level, float frameSeconds, const std::function<const DeadMan*(long)>& dead,
                  const std::function<void(Invariant, const std::string&)>& note, Tally* tally);

} // namespace e2etest::walker
