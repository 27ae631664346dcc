// The judge of the hero's body over a run's frames, segment by segment, from the content's own
// description of the level and the trace's frames:
//   1. he is never inside a solid;
//   2. off a ladder he never stands above the ground or a roof by more than a step (nor sunk into
//      it); on a ladder he is never above its top, below its foot or away from its rungs;
//   3. he is never put on a ladder unless he faces it and pushes toward it, from near it;
//   4. pushed where nothing stands ahead, or pushed at a slant into a face with nothing ahead
//      along it, he never stays on the spot (within a few units of where he was) for half a
//      second (but while a crouch or a turn about holds him);
//   5. he never shakes: pushed one way he never goes back and forth, never creeps back against
//      the push (but while a door's leaf swinging at him pushes him ahead of it, or a roll carries
//      him along his facing), and his facing never swings to and fro;
//   6. he is never inside a body, whatever moves (the tank's hull, a door's leaf, a crate a script
//      gave a box to, a soldier), but the frame after one jumped on to him; nor is a soldier,
//      at rest or walking, inside one of the bodies;
//   7. his feet are never under the floor (the ground, or a rise he should stand on);
//   8. no frame carries him farther than the run or the roll can, off ladders;
//   9. a body near him (come over him, swinging at him, turned or driven at him) never leaves him,
//      or a soldier, standing higher than a step over what is under him;
//  10. his head, where it is drawn (aiming, it hangs out past his body), is never through a wall or
//      a door's leaf: the way out to it from over his feet never takes its middle into one.
// His body reaches his head as his posture holds it (walkerbody.h): crouched, 1 and 6 meet faces
// only under his crouched head, and 4 gives him room under a face over his crouched head.
// The frame's invariants (1, 2, 3, 6, 7, 8, 9, 10) are judged in walkerjudge.cpp, those judged over a
// window of frames with a steady push (4, 5) in walkerwindows.cpp.
#pragma once

#include "walkerdead.h"
#include "walkerinvariants.h"
#include "walkerscene.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace e2etest::walker
{

/// The run's speed (180 in 0.6 s) is the fastest his own moves carry him on the ground (the roll
/// is 100 in 0.39 s); a frame may go a quarter beyond it (a slide, an arm pushed off a wall) and a
/// little more. Up or down the ground's snap reaches 70 a frame.
constexpr float kRunSpeed = 300.0f;
constexpr float kSnapReach = 70.0f;

/// The judge of one run over its frames, segment by segment.
class Judge : public RunJudge
{
public:
    Judge(const WalkRun& run, const std::vector<Seen>& frames) : RunJudge(run, frames) {}

    /// Every segment's faults; tally counts what was judged, and the walker's own check that the
    /// push the game first read in each case went the way the case meant.
    std::vector<Fault> Faults(Tally* tally);

    /// The push the game read at frame f: the keys the drive held the frame before, along the
    /// camera's heading after that frame. False without one.
    bool PushAt(long f, V2* push, uint32_t* keys = nullptr) const;

private:
    void JudgeSegment(const Segment& segment, FaultNotes& note, Tally* tally);

    // ---- A frame's invariants (walkerjudge.cpp) ------------------------------------------------

    /// 1 and 6: inside a solid, or a body that stood still (unmoved); without figures, the
    /// soldiers, and without bodies, the bodies are left out (the walker put him there).
    void JudgeInside(const Seen& s, long f, const Scene& unmoved, bool figures, bool bodies, FaultNotes& note,
                     Tally* tally) const;
    /// 7: his feet under the floor.
    void JudgeUnder(const Seen& s, long f, FaultNotes& note, Tally* tally) const;
    /// 8: how far the frame carried him, off ladders and out of a script's hand.
    void JudgeSpeed(const Segment& segment, const Seen& s, long f, const Scene& scene, const Scene& unmoved,
                    FaultNotes& note, Tally* tally) const;
    /// 6 for the soldiers: inside a body that stood still (unmoved).
    void JudgeSoldiers(long f, const Scene& unmoved, FaultNotes& note) const;
    /// 16, 18 and 19: each soldier and the hero dead, as a dead man lies (walkerdead.h).
    void JudgeDead(long f, FaultNotes& note, Tally* tally) const;
    /// The dead of frame f as the trace draws them, read once.
    const std::vector<DeadMan>& DeadAt(long f) const;
    /// 9: the hero and each soldier with a body near him standing on what is under him.
    void JudgePutOff(const Seen& s, long f, const Scene& scene, FaultNotes& note, Tally* tally) const;
    /// 10: his drawn head through a wall or a body that stood still (unmoved).
    void JudgeHead(const Seen& s, long f, const Scene& unmoved, FaultNotes& note, Tally* tally) const;
    /// His drawn head's top (its ball round its bone) never in what is over him (walkerheadtop.cpp).
    void JudgeHeadTop(const Seen& s, long f, const Scene& unmoved, FaultNotes& note, Tally* tally) const;
    /// 2: above the ground, or off a ladder's length.
    void JudgeAbove(const Seen& s, long f, FaultNotes& note, Tally* tally) const;
    void JudgeOnLadder(const Seen& s, long f, FaultNotes& note) const;
    /// 3: put on a ladder.
    void JudgeGrab(const Segment& segment, const Seen& s, long f, FaultNotes& note, Tally* tally) const;

    /// His head over his feet at frame f as his posture holds it (walkerbody.h), and slack over it.
    float BodyTop(long f, float slack) const;
    /// The first frame of a segment to judge: its second (the first shows him put there).
    long Settled(const Segment& segment) const { return segment.from + 1; }
    /// The scene's bodies but those that jumped where they stand (made, or put there by a script:
    /// further than a frame's drive) in this frame or the last: the game has the frame after to
    /// put him out of one.
    Scene StillBodies(const Scene& scene, long f) const;
    const Ladder* NearestLadder(V2 p) const;
    /// The solid nearest him and how far: "<what>, <distance> away".
    std::string NearestSolid(const Seen& s) const;
    /// Why being put on a ladder at frame f (from its top when top) was wrong, from where he stood
    /// and faced the frame before and the push the game read; "" when he faced it and pushed
    /// toward it within 60 degrees, from within 80 of its face (or its top's edge), his body over
    /// its width.
    std::string GrabFault(const Seen& before, long f) const;

    // ---- The windows' invariants (walkerwindows.cpp) -------------------------------------------

    /// 4: on the spot with room ahead, for half a second.
    void JudgeOnTheSpot(const Segment& segment, FaultNotes& note, Tally* tally) const;
    /// 5: shaking: back and forth, back against the push, or his facing to and fro.
    void JudgeShaking(const Segment& segment, FaultNotes& note, Tally* tally) const;

    /// The frames over which the push stays the same (keys, and the camera within 3 degrees) and
    /// he stands in a state the push moves him in.
    bool Steady(long from, long to, V2* push, uint32_t* keys) const;
    /// Whether a body the level's actors carry (a door's leaf swinging) moved toward him within
    /// the frames from..to with him at its side: it pushes him ahead of it, whichever way he pushes.
    bool PushedByABody(long from, long to) const;
    /// Whether he turned about (the quick turn) within the frames from..to: the turn holds his place
    /// for its animation's time, and he walks on after it.
    bool HeldByATurnAbout(long from, long to) const;
    /// Whether C was pressed, or his animation went into the crouched stand, within the crouch's
    /// hold of the frames from..to: crouching, standing up again, and the crouched stand each
    /// stop, roll or strike ends in keep his body where it is for a second (that stance's least
    /// time), a few frames more for the move into it.
    bool HeldByACrouch(long from, long to) const;

    mutable std::map<long, std::vector<DeadMan>> mDead;
};

} // namespace e2etest::walker
