// MS_MOVE_ROTATE_PLAYANIM and MoveRotatePlayAnim.
#include "moverotateplayanim.h"

#include "frame.h"
#include "hbclock.h"
#include "rdanimmotor.h"
#include "tsactorlayer.h"
#include "tsanimactor.h"
#include "tsmotorskills.h"
#include "tsskillregistry.h"
#include "w3dcollision.h"
#include "w3dlevel.h"
#include "w3dnode.h"
#include "wscene.h"

#include <Python.h>

#include <cmath>

// Moves and turns an actor for a set time, then settles it at a final placement. The script
// function writes a request into the actor's skill table and raises the reset flag; Init turns
// those words into an end time and a resting pose, and Loop carries the motion on frame by frame
// until the clock reaches that time. Init zeroes the velocity and turn speed, so a real motion has
// to be set in the public fields after it. ProbeWall sets the wall flag that Loop obeys, and Enter
// and Exit clear it.
HB_DEFINE_CLASS_DESC(MoveRotatePlayAnimMSState, TsMotorSkill);

namespace
{
// For a step along a unit-length facing, the probe starts 15 behind the actor and so ends 145 - 15
// = 130 ahead of it.
constexpr float kProbeRaise = 20.0f;
constexpr float kProbeLength = 145.0f;
constexpr float kProbeBack = -15.0f;
/// cos 60 degrees: a steeper triangle is a wall.
constexpr float kWallCosine = 0.5f;
/// A probe that starts inside a wall reports 0; the push back stays finite.
constexpr float kMinFraction = 0.05f;
/// The longest motion a request makes.
constexpr float kLongestSeconds = 3600.0f;

float Length(const Vector& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

PyObject* MoveRotatePlayAnim(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    const char* animation = nullptr;
    int ground = 0;
    float speed = 0.0f, startMix = 0.0f, endMix = 0.0f;
    if (!PyArg_ParseTuple(args, "Osifff:MoveRotatePlayAnim", &object, &animation, &ground, &speed, &startMix, &endMix))
        return nullptr;
    TsActor* actor = TsFindActorOfScriptObject(object);
    // An unknown actor and an actor without skills both end as a null table, so one test reports
    // both.
    TsMotorSkills* table = actor ? actor->GetMotorSkills() : nullptr;
    if (!table)
    {
        PyErr_SetString(PyExc_RuntimeError, "MoveRotatePlayAnim : actor has no motor skills");
        return nullptr;
    }
    // The table's parameter words: the name, then ground correction, relative speed, the two
    // mixing times and a zero word.
    table->mTexts[0] = animation;
    table->mAxis[0] = float(ground);
    table->mSpeed = speed;
    table->mAxis[1] = startMix;
    table->mAxis[2] = endMix;
    table->mAmount = 0.0f;
    table->mFlags |= TsMotorSkills::kResetRequested;
    Py_RETURN_NONE;
}

int Register(TsSkillRegistry& registry)
{
    registry.AddSkillFunction(MoveRotatePlayAnim, "MoveRotatePlayAnim",
                              "[AnimationName,Bool GroundCorrection, RelativeAnimationSpeed, StartMixingDuration "
                              "in sec, EndMixingAnimation in sec",
                              __FILE__, __LINE__);
    registry.AddSkillState(MoveRotatePlayAnimMSState::kScriptId, MoveRotatePlayAnimMSState::kName, __FILE__,
                           TsCreateMotorSkill<MoveRotatePlayAnimMSState>, __LINE__);
    return 1;
}
} // namespace

TS_DEFINE_QUEUED_REGISTRATION(MoveRotatePlayAnimQueueRegistrations, Register);

void MoveRotatePlayAnimMSState::Init()
{
    TsMotorSkills* table = mOwner ? mOwner->GetMotorSkills() : nullptr;
    W3dNode* node = mOwner ? mOwner->GetNode() : nullptr;
    if (!table)
        return;
    mGroundCorrection = table->mAxis[0] != 0.0f;
    // A speed of 0.001 or less counts as 1, which keeps the division below in bounds. Times of 0.5
    // and 0.3 at speed 2 give 0.8 / 2 = 0.4 seconds.
    const float speed = table->mSpeed > 0.001f ? table->mSpeed : 1.0f;
    // Clamped: the script's times may be anything, and ticks past an hour mean nothing here.
    const float seconds = std::fmin(std::fmax(table->mAxis[1] + table->mAxis[2], 0.0f) / speed, kLongestSeconds);
    mVelocity = {0.0f, 0.0f, 0.0f};
    mTurnSpeed = 0.0f;
    // The product is made in double because a float's 24-bit mantissa would round large tick
    // counts.
    mEndTime = HbGameClock::Instance()->mGameTime + int64_t(double(seconds) * double(HbPerformanceFrequency()));
    if (node)
    {
        // The resting pose is the placement at this moment; unless it is changed later, the end of
        // the motion brings the actor back here.
        mFinalPosition = *node->GetWorldPosition();
        mFinalDirection = *node->GetWorldAt();
    }
}

void MoveRotatePlayAnimMSState::Enter()
{
    TsMotorSkillState::StampTime(this);
    // A wall met in an earlier run would otherwise hold this one still from its first frame.
    mWallHit = 0;
}

void MoveRotatePlayAnimMSState::Exit()
{
    W3dNode* node = mOwner ? mOwner->GetNode() : nullptr;
    // A set mKeepBoneCallback skips the final placement too, not just the removal of the callback.
    if (!mKeepBoneCallback && mOwner)
    {
        if (RdAnimMotor* motor = mOwner->GetAnimMotor())
            motor->SetBoneCallback(0, nullptr, nullptr);
        // This also covers a state left before its end time. The facing is not restored here; Loop
        // does that at the end time.
        if (!mGroundCorrection && node)
            node->SetWorldPosition(&mFinalPosition);
    }
    mWallHit = 0;
}

void MoveRotatePlayAnimMSState::ProbeWall(const Vector& step)
{
    W3dNode* node = mOwner->GetNode();
    WScene* scene = node ? node->GetScene() : nullptr;
    W3dLevel* level = scene ? scene->GetLevel() : nullptr;
    const float length = Length(step);
    // A zero step has no direction to divide out. The wall flag is left as it was, which is 0
    // whenever Loop calls this.
    if (!level || length <= 0.0f)
        return;
    const Vector dir = {step.x / length, step.y / length, step.z / length};
    const Vector* at = node->GetWorldAt();
    Vector start = *node->GetWorldPosition();
    start.y += kProbeRaise;
    // The probe starts a little behind the actor so that a wall it touches is met.
    const Vector back = {at->x * kProbeBack, at->y * kProbeBack, at->z * kProbeBack};
    start = {start.x + back.x, start.y + back.y, start.z + back.z};
    // The line runs along the step, not the facing. Facing and moving along +z from the origin, it
    // goes from (0, 20, -15) to (0, 20, 130).
    const Vector end = {start.x + dir.x * kProbeLength, start.y + dir.y * kProbeLength, start.z + dir.z * kProbeLength};
    W3dCollisionResult result;
    result.Clear();
    // The nearest static triangle decides, whatever order the world offers them in.
    if (!CollisionTestLineEx(nullptr, level->GetCollisionWorld(), &start, &end, nullptr, nullptr, &result, nullptr))
        return;
    const Vector& n = result.normal;
    const float horizontal = std::sqrt(n.x * n.x + n.z * n.z);
    // Scaling by the normal's length spares it from having to be a unit vector. A normal (0.6,
    // 0.8, 0) gives 0.6 >= 0.5, a wall; (0, 1, 0) gives 0, a floor.
    mWallHit = horizontal >= kWallCosine * Length(n);
    mWallFraction = result.distance;
}

int32_t MoveRotatePlayAnimMSState::Loop()
{
    TsMotorSkills* table = mOwner ? mOwner->GetMotorSkills() : nullptr;
    W3dNode* node = mOwner ? mOwner->GetNode() : nullptr;
    if (!table || !node)
        return 0;
    const float seconds = TsMotorSkillState::UpdateTime(this);
    Vector step = {mVelocity.x * seconds, mVelocity.y * seconds, mVelocity.z * seconds};
    // The last frame's step is dropped: the motion ends at the final placement or, with ground
    // correction, where the previous frame left the actor.
    if (HbGameClock::Instance()->mGameTime >= mEndTime)
    {
        if (!mGroundCorrection)
        {
            node->SetWorldPosition(&mFinalPosition);
            node->LookAlong(&mFinalDirection);
        }
        mOwner->SnapToGround(nullptr);
        table->mFlags |= TsMotorSkills::kSucceeded;
        return 0;
    }
    if (mGroundCorrection)
    {
        // Once a wall is met the actor stands for the rest of the run, though it goes on turning.
        if (mWallHit)
            step = {0.0f, 0.0f, 0.0f};
        else
        {
            ProbeWall(step);
            const float length = Length(step);
            if (mWallHit && mWallFraction < 0.9f && length > 0.0f)
            {
                // Dividing by the length makes the push a distance of 40 / fraction along the
                // step. A step of 10 with fraction 0.5 gives push 8, so the step becomes -7 times
                // itself, 70 units back.
                const float push = 40.0f / std::fmax(mWallFraction, kMinFraction) / length;
                step = {step.x - step.x * push, step.y - step.y * push, step.z - step.z * push};
            }
            else if (mWallHit)
                step = {0.0f, 0.0f, 0.0f};
        }
    }
    if (mGroundSnap)
        mOwner->SnapToGround(&step);
    else if (Frame* frame = node->GetEngineFrame())
        Frame::Translate(frame, &step, kCombinePostConcat);
    if (Frame* frame = node->GetEngineFrame())
    {
        const Vector up = {0.0f, 1.0f, 0.0f};
        Frame::Rotate(frame, &up, mTurnSpeed * seconds, kCombinePreConcat);
    }
    table->mFlags |= TsMotorSkills::kRunning;
    return 1;
}

int32_t MoveRotatePlayAnimMSState::AttachTo(TsActor* owner)
{
    return AttachToKind<TsAnimActor>(owner);
}
