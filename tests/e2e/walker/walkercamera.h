// The walker's camera judge: every judged frame of a run, from the trace's camera (its eye and the
// way it looks) and the hero's head where it is drawn, against the content's own solids (the
// level's boxes, the door's leaf while shut, the tank's hull):
//   the eye is never inside a solid;
//   the line from the eye to his head never passes through a solid for more than 10 frames;
//   the eye is never inside his own figure (his column as his posture stands it, never lower than
//   his drawn head's top) nor a soldier's;
//   the view's pitch moves the way the mouse moved: in the frame of a move up or down, and,
//   with nothing else moving (no key, no turn, no other move), in the frames after it too;
//   and in that frame by at least half the angle asked, unless the view ends at its limit: down
//   at the camera's lowest look (50 down), up at its highest (60 up), or, held in close (its way
//   back from his look point shorter than 150), as high as that way lets it (90 up times the
//   share of 150 it stands back), judged from where the eye stands and where the look point was
//   (placed before he moves in the frame, it trails him as he runs).
// The cases that turn the view where he stands are walkercameracases.h's.
#pragma once

#include "walkerbody.h"
#include "walkerinvariants.h"
#include "walkerscene.h"

#include <string>
#include <vector>

namespace e2etest::walker
{

// ---- The view ----------------------------------------------------------------------------------

/// The view's pitch, degrees down from the level, from its direction.
inline float PitchOf(const float look[3])
{
    const float length = std::sqrt(look[0] * look[0] + look[1] * look[1] + look[2] * look[2]);
    return length > 0.0f ? float(std::asin(std::clamp(-look[1] / length, -1.0f, 1.0f)) * 180.0 / kPi) : 0.0f;
}

// ---- The solids in 3D ----------------------------------------------------------------------------

/// The eye nearer a solid's face than this sees into it: the lens's near window reaches about as
/// far from the eye.
constexpr float kEyeMargin = 1.5f;
/// A line grazing a face within this is not through the solid.
constexpr float kGraze = 1.0f;
/// Frames the line to his head may stay blocked.
constexpr long kHiddenFrames = 10;

/// His figure as drawn, for the eye to stay out of: an upright column about where he stands, as
/// wide as his stance and as high as his head's top, standing or crouched (crouched, crouched and
/// moving or aiming, turning or striking crouched; rolling, lower still).
constexpr float kFigureColumn = 35.0f;
constexpr float kStandingTop = 185.0f;
constexpr float kCrouchedTop = 147.0f;
inline bool CrouchedState(int state)
{
    return state == 3 || state == 4 || state == 7 || state == 11 || state == 12 || state == 13 || state == 64 ||
           state == 768;
}
/// The states in which he aims (the zoomed lens turns the view slower for a count).
inline bool AimingState(int state)
{
    return state >= 9 && state <= 12;
}
/// A change of his move from one frame to the next by more than this the camera cannot foresee
/// (it is placed before he moves in the frame).
constexpr float kUnforeseen = 2.0f;
/// Whether the eye is inside his figure standing at feet in the state, his head drawn at head
/// (null when the trace did not give it).
bool InHisFigure(const float eye[3], const float feet[3], int state, const float* head);

/// The camera's pitch limits, degrees down: the lowest look and the highest; held in close, the
/// highest is no higher than kCloseUp times the share of kCloseIn it stands back.
constexpr float kLowestLook = 50.0f, kHighestLook = -60.0f;
constexpr float kCloseIn = 150.0f, kCloseUp = -90.0f;
/// The camera's way back from his look point, from where the eye stands: its distance behind the
/// look point along the view's heading (the nearer of where he stood as the camera was placed and
/// the mean its look trails him by), less the lens's margin off a wall, over the cosine of the
/// pitch. Within kFigureEdge of his figure's column the eye may have been stepped back out of him,
/// and its push off a wall may have brought it in by kPushIn: there the way is that distance less
/// the push.
constexpr float kWallMargin = 8.0f, kFigureEdge = 2.0f, kPushIn = 30.0f;

/// Whether the segment a..b passes through the solid shrunk by shrink (a graze is no block): the
/// part of it over the footprint (each side's plane moved in) that lies above the bottom and
/// under the top's plane and the highest top, each by shrink.
bool SegmentInSolid(const Box& b, const float a[3], const float c[3], float shrink);
/// The same, and the shares of the segment's length where that part begins and ends.
bool SegmentSpan(const Box& b, const float a[3], const float c[3], float shrink, float* from, float* to);
/// Whether the point is in the solid grown by grow.
bool PointInSolid(const Box& b, const float p[3], float grow);
/// A block turned on the ground as a solid in its own frame: x along its axis, z square to it.
void BlockFrame(const Block& b, const float p[3], float out[3]);
Box BlockSolid(const Block& b);
/// The solid the eye is in (grown by the lens's reach), or "".
std::string EyeInside(const Level& level, const Scene& scene, const float eye[3]);
/// The solid the line from the eye to his head passes through, or "". A solid his head is in
/// (the ladder's rails round him as he climbs) does not count; a head his pose leaned through a
/// solid is judged where the way to it from over his feet meets that solid as well: hidden only
/// where neither is seen.
std::string LineBlocked(const Level& level, const Scene& scene, const float eye[3], const float feet[3],
                        const float head[3]);

// ---- The judge -----------------------------------------------------------------------------------

/// Judges the camera over a run's segments (walkerjudge.h's Judge judges the body).
class CameraJudge : public RunJudge
{
public:
    CameraJudge(const WalkRun& run, const std::vector<Seen>& frames) : RunJudge(run, frames) {}

    std::vector<Fault> Faults(Tally* tally) const;

private:
    /// The eye inside a solid, and a solid between the eye and his head, each frame.
    void JudgeSegment(const Segment& segment, FaultNotes& note, Tally* tally) const;
    /// The pitch against the mouse's move at frame m.
    void JudgePitch(long m, const Segment& segment, FaultNotes& note, Tally* tally) const;
    /// Where the camera's look point trailed him, on the ground, when it was placed in the frame
    /// after g: the mean of where he stood over the last kLookTrail seconds up to frame g.
    V2 LookTrail(long g) const;

    static constexpr float kPitchSlack = 0.5f;
    /// The span the camera's look point is the mean of where he stood over, and the move it takes
    /// for a jump.
    static constexpr float kLookTrail = 0.15f, kLookJump = 300.0f;
    /// Degrees of the view's ending off a limit still taken as at it.
    static constexpr float kLimitSlack = 1.0f;
};

} // namespace e2etest::walker
