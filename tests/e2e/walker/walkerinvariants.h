// What the walker holds the game to, each invariant as the player's expectation, and what every
// judge of a run shares: the faults it finds (of each invariant in each segment, the first frame
// and how many frames it held for) and the tally of what it looked at. The body's invariants are
// judged by Judge (walkerjudge.h), the camera's by CameraJudge (walkercamera.h), each judge a
// RunJudge; the function named beside an invariant judges it. A new invariant is added to the
// enum and its name to kInvariantNames, and judged in the judge of what it is about; the runs
// print and check every invariant of the enum (each must have judged something).
#pragma once

#include "walkerrun.h"
#include "walkerscene.h"
#include "walkertrace.h"

#include <map>
#include <string>
#include <vector>

namespace e2etest::walker
{

/// The invariants, as a player says them.
enum Invariant
{
    kInside,       ///< never inside a solid, whoever he is (Judge::JudgeInside, JudgeSoldiers)
    kAbove,        ///< never above the ground or a roof, nor off a ladder's length (Judge::JudgeAbove)
    kGrab,         ///< never put on a ladder unless facing it and pushing toward it (Judge::JudgeGrab)
    kOnTheSpot,    ///< never on the spot with room ahead (Judge::JudgeOnTheSpot)
    kShaking,      ///< never shaking (Judge::JudgeShaking)
    kInsideABody,  ///< never inside a body, whatever moves, whoever he is (Judge::JudgeInside, JudgeSoldiers)
    kUnder,        ///< his feet never under the floor (Judge::JudgeUnder)
    kSpeed,        ///< no frame carrying him farther than he can go (Judge::JudgeSpeed)
    kPutOff,       ///< no body puts him, or a soldier, off the ground (Judge::JudgePutOff)
    kEyeInside,    ///< the camera's eye never inside a solid (CameraJudge::JudgeSegment)
    kHeadHidden,   ///< his head never hidden from the eye for long (CameraJudge::JudgeSegment)
    kPitchAgainst, ///< the view's pitch moves the way the mouse moved (CameraJudge::JudgePitch)
    kEyeInHim,     ///< the camera's eye never inside his figure (CameraJudge::JudgeSegment)
    kPitchShort,   ///< a pitch move turns the view at least half as far as asked (CameraJudge::JudgePitch)
    kShotEnds,     ///< a round ends where it first meets what is solid to it (ShotJudge::JudgeShot)
    kDeadLies,     ///< a soldier dead lies on the ground once his fall is over, no part of him drawn through a
                   ///< solid (Judge::JudgeDead)
    kHeadThrough,  ///< his drawn head never through a wall or a door's leaf (Judge::JudgeHead)
    kDeadPace,     ///< a dead man moves no faster than a run, lying no part of him (Judge::JudgeDead)
    kDeadOnGround, ///< each part of a dead man lies on what is under it, never over air (Judge::JudgeDead)
    kPatrolReport, ///< a guard sent to a point gets there or his skill says he cannot (PatrolJudge)
    kHeadTopIn,    ///< his drawn head's top never in a ceiling, a slab or a body over him (Judge::JudgeHeadTop)
    kInvariants,
};
inline const char* const kInvariantNames[kInvariants] = {
    "never inside a solid",
    "never above the ground or a roof, nor off a ladder's length",
    "never put on a ladder unless facing it and pushing toward it",
    "never on the spot with room ahead",
    "never shaking",
    "never inside a body, whatever moves, whoever he is",
    "his feet never under the floor",
    "no frame carrying him farther than the run or the roll can",
    "never put off the ground by a body, whoever he is",
    "the camera's eye never inside a solid",
    "never a solid between the eye and his head for more than 10 frames",
    "the view's pitch moves the way the mouse moved",
    "the camera's eye never inside his figure",
    "a pitch move turns the view at least half as far as asked, unless at its limit",
    "a round ends where it first meets what is solid to it",
    "a soldier dead lies on the ground once his fall is over",
    "his drawn head never through a wall or a door's leaf",
    "a dead man moves no faster than a run",
    "each part of a dead man lies on what is under it",
    "a guard sent to a point gets there or his skill says he cannot, never walking on the spot",
    "his drawn head's top never in a ceiling, a slab or a body over him"};

/// A fault: the invariant, the run and segment (the case as a player says it), where it began and
/// what the hero did.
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
    /// Rounds that ended at a wreck (a destroyed tank's hull), and that passed where a fallen
    /// soldier stood: what the shot cases are for.
    long shotsAtAWreck = 0, shotsPastTheFallen = 0;
    std::vector<std::string> offHeading;            ///< cases pushed more than 20 degrees from the plan
};

/// The faults a judge notes in one segment: of each invariant, its first frame and text, and how
/// many frames it held for.
class FaultNotes
{
public:
    FaultNotes(const std::string& run, const std::string& segment) : mRun(run), mSegment(segment) {}
    void operator()(Invariant invariant, long frame, const std::string& text)
    {
        auto [it, made] = mFirst.insert({invariant, Fault{invariant, mRun, mSegment, frame, 0, text}});
        ++it->second.frames;
        (void)made;
    }
    /// Adds the faults noted, in the invariants' order.
    void AddTo(std::vector<Fault>* faults) const
    {
        for (const auto& [invariant, fault] : mFirst)
            faults->push_back(fault);
    }

private:
    const std::string& mRun;
    const std::string& mSegment;
    std::map<Invariant, Fault> mFirst;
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

    /// The scene of frame f, one of mFrames: made the first time it is asked for, as every
    /// invariant asks for a frame's scene, and some for those of the frames round it.
    const Scene& SceneAt(long f) const
    {
        auto it = mScenes.find(f);
        if (it == mScenes.end())
            it = mScenes.emplace(f, SceneOf(mFrames.at(f), *mRun.level)).first;
        return it->second;
    }

    const WalkRun& mRun;
    std::map<long, Seen> mFrames;

private:
    mutable std::map<long, Scene> mScenes;
};

} // namespace e2etest::walker
