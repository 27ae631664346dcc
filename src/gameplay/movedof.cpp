// MS_MOVE_DOF and its script function MoveDof.
#include "movedof.h"

#include "animmovectrl.h"
#include "frame.h"
#include "hbclock.h"
#include "mobiledof.h"
#include "scripteventid.h"
#include "scriptworldmanager.h"
#include "slerp.h"
#include "tsactorlayer.h"
#include "tsmotorskills.h"
#include "tssendevent.h"
#include "tsskillregistry.h"
#include "w3dnode.h"

#include <Python.h>

#include <algorithm>
#include <cmath>

HB_DEFINE_CLASS_DESC(MoveDofMSState, TsMotorSkill);

namespace
{
constexpr float kTiny = 0.001f;

float Wrap(float degrees)
{
    degrees = std::fmod(degrees, 360.0f);
    return degrees < 0.0f ? degrees + 360.0f : degrees;
}

/// The middle of the DOF's body, or null when it has none that walkers meet.
bool BodyMiddle(MobileDof* dof, Vector* out)
{
    W3dNode* node = dof->GetNode();
    if (!node || !node->GetEngineFrame() || !node->GetMoveCollisionSet().IsEnabled())
        return false;
    const W3dCollisionNode* root = node->GetMoveCollisionSet().GetRoot();
    if (!root)
        return false;
    *out = root->GetWorldSphere()->centre;
    return true;
}

/// Walkers one placing of a body may push out of it and give back when it is held.
constexpr int32_t kMostPushed = 64;

/// Whether the DOF's body, just placed, leaves every walker room: one it came over is pushed out
/// ahead of it (the way its middle moved from before); false when one has no room there. Held,
/// the body goes back to where it was, and so does every walker it pushed on the way: pushed by a
/// motion that never happened, one would be shoved toward the walker who held it each frame and
/// walk back into the leaf the next.
bool MakesRoom(MobileDof* dof, const Vector& before)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    Vector after;
    if (!world || !BodyMiddle(dof, &after))
        return true;
    const Vector moving = {after.x - before.x, 0.0f, after.z - before.z};
    const bool moved = moving.x * moving.x + moving.z * moving.z > 1e-8f;
    struct Pushed
    {
        Frame* frame;
        Vector from;
    } pushed[kMostPushed];
    int32_t pushedCount = 0;
    for (const HbPtrListNode* node = world->GetActors().GetHead(); node; node = node->next)
    {
        auto* other = static_cast<TsActor*>(node->value);
        AnimMoveCtrl* walker = other && other != dof ? other->GetMoveController() : nullptr;
        Frame* frame = walker && other->GetNode() ? other->GetNode()->GetEngineFrame() : nullptr;
        if (!frame)
            continue;
        const Vector from = Frame::GetWorldMatrix(frame)->pos;
        const int32_t room = walker->PutOutOf(dof, moved ? &moving : nullptr);
        if (room > 0 && pushedCount < kMostPushed)
            pushed[pushedCount++] = {frame, from};
        if (room >= 0)
            continue;
        for (int32_t i = pushedCount - 1; i >= 0; --i)
        {
            const Vector& now = Frame::GetWorldMatrix(pushed[i].frame)->pos;
            const Vector back = {pushed[i].from.x - now.x, pushed[i].from.y - now.y, pushed[i].from.z - now.z};
            Frame::Translate(pushed[i].frame, &back, 2);
        }
        return false;
    }
    return true;
}

float SecondsSince(int64_t stamp)
{
    const int64_t ticks = HbGameClock::Instance()->mGameTime - stamp;
    return float(double(ticks) / double(HbPerformanceFrequency()));
}

PyObject* MoveDof(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    int mode = 0;
    if (!PyArg_ParseTuple(args, "Oi:MoveDof", &object, &mode))
        return nullptr;
    TsActor* actor = TsFindActorOfScriptObject(object);
    TsMotorSkills* table = actor ? actor->GetMotorSkills() : nullptr;
    if (!table)
    {
        PyErr_SetString(PyExc_RuntimeError, "MoveDof : actor has no motor skills");
        return nullptr;
    }
    if (mode < MoveDofMSState::kSpinClosed || mode > MoveDofMSState::kClose)
    {
        PyErr_Format(PyExc_ValueError, "MoveDof : unknown mode %d (0 to 3)", mode);
        return nullptr;
    }
    // The mode travels in the table's amount word; the refresh makes the next loop run Init.
    table->mAmount = float(mode);
    table->mFlags |= TsMotorSkills::kResetRequested;
    Py_RETURN_NONE;
}

int Register(TsSkillRegistry& registry)
{
    registry.AddSkillFunction(MoveDof, "MoveDof", "{behaviour} to use", __FILE__, __LINE__);
    registry.AddSkillState(MoveDofMSState::kScriptId, MoveDofMSState::kName, __FILE__,
                           TsCreateMotorSkill<MoveDofMSState>, __LINE__);
    return 1;
}
} // namespace

TS_DEFINE_QUEUED_REGISTRATION(MoveDofQueueRegistrations, Register);

MoveDofMSState::MoveDofMSState(TsActor* owner) : TsMotorSkill(owner, kName), mInterpolated(MobileDofIdentity()) {}

MoveDofMSState::~MoveDofMSState()
{
    if (mInterpolator)
        Slerp::Destroy(mInterpolator);
}

MobileDof* MoveDofMSState::Dof() const
{
    return HbCastTo<MobileDof>(mOwner);
}

void MoveDofMSState::Setup()
{
    mMode = kSpinClosed;
    mPosition = 0.0f;
    mSpinAngle = 0.0f;
    mSpinSpeed = 0.0f;
    if (!mInterpolator)
        mInterpolator = Slerp::Create(0);
    mSpare = -1;
}

void MoveDofMSState::Init()
{
    MobileDof* dof = Dof();
    TsMotorSkills* table = mOwner ? mOwner->GetMotorSkills() : nullptr;
    mPreviousMode = mMode;
    // The amount word is a float any skill function may fill: only the named modes convert.
    const float amount = table ? table->mAmount : 0.0f;
    mMode = amount >= float(kSpinClosed) && amount <= float(kClose) ? int32_t(amount) : kUnknown;
    const int64_t now = HbGameClock::Instance()->mGameTime;
    mSpeed = 0.0f;
    // The motion under way ordered again goes on, one frame on from the time it had reached.
    if (mMode == mPreviousMode && (mMode == kOpen || mMode == kClose))
    {
        // The file's times are at most an hour each; a reversal's offset scaled by their ratio
        // may still reach past them, so the time is kept where clock ticks hold it.
        constexpr double kLongestMotionSeconds = 4.0 * 3600.0;
        const double raw = double(mElapsed) + double(HbGameClock::Instance()->mStepSeconds);
        const double seconds = raw >= 0.0 ? std::min(raw, kLongestMotionSeconds) : 0.0;
        mStamp = now - int64_t(seconds * double(HbPerformanceFrequency()));
        mReversalOffset = 0.0f;
        return;
    }
    mStamp = now;
    if (!dof)
        return;
    dof->ReadEndFrames();
    dof->ComputeTravel();
    if (mInterpolator)
        Slerp::Initialise(mInterpolator, &dof->mStart, &dof->mEnd);
    if (mMode == kSpinClosed)
    {
        mSpinSpeed = dof->mParameters.spinStart;
        mPosition = 0.0f;
    }
    else if (mMode == kSpinOpen)
    {
        mSpinSpeed = dof->mParameters.spinEnd;
        mPosition = dof->mTravel;
    }
    // The time left of a motion being reversed, which the next motion turns into its own time.
    if (mPreviousMode == kOpen && mMode == kClose)
        mReversalOffset = std::fmax(dof->OpenTime() - mElapsed, 0.0f);
    else if (mPreviousMode == kClose && mMode == kOpen)
        mReversalOffset = std::fmax(dof->CloseTime() - mElapsed, 0.0f);
    else
        mReversalOffset = 0.0f;
    mElapsed = 0.0f;
}

void MoveDofMSState::Enter()
{
    MobileDof* dof = Dof();
    W3dNode* node = dof ? dof->GetNode() : nullptr;
    // Once: after the first motion the node's placement holds the motion too, and taking it
    // again would make an opened door's open placement its closed one.
    if (mRestTaken)
        return;
    if (Frame* frame = node ? node->GetEngineFrame() : nullptr)
    {
        dof->mRest = frame->modelling;
        mRestTaken = true;
    }
}

void MoveDofMSState::Place(MobileDof* dof, const Matrix* motion)
{
    W3dNode* node = dof->GetNode();
    Frame* frame = node ? node->GetEngineFrame() : nullptr;
    if (!frame)
        return;
    Frame::SetIdentity(frame);
    Frame::Transform(frame, &dof->mRest, kCombinePreConcat);
    if (motion)
        Frame::Transform(frame, motion, kCombinePreConcat);
    const Vector& axis = dof->mParameters.spinAxis;
    if (mSpinAngle != 0.0f && axis.x * axis.x + axis.y * axis.y + axis.z * axis.z > 0.0f)
        Frame::Rotate(frame, &axis, mSpinAngle, kCombinePreConcat);
}

void MoveDofMSState::Spin(float dt)
{
    mSpinAngle = Wrap(mSpinAngle + mSpinSpeed * dt);
}

int32_t MoveDofMSState::Finish(MobileDof* dof)
{
    // The motion ends on its placement, however far the last frame fell short or beyond.
    mPosition = mMode == kOpen ? dof->mTravel : 0.0f;
    mSpeed = 0.0f;
    Place(dof, mMode == kOpen ? &dof->mEnd : &dof->mStart);
    if (TsMotorSkills* table = dof->GetMotorSkills())
        table->mFlags |= TsMotorSkills::kSucceeded;
    if (ScriptWorldManager* world = ScriptWorldManager::Instance())
    {
        TsSendEvent event;
        event.id = kEventMapStateOver;
        event.sender = dof;
        event.target = dof;
        world->QueueEvent(event);
    }
    return 0;
}

int32_t MoveDofMSState::Loop()
{
    MobileDof* dof = Dof();
    TsMotorSkills* table = dof ? dof->GetMotorSkills() : nullptr;
    if (!table)
        return 0;
    const float dt = HbGameClock::Instance()->mStepSeconds;
    const float travel = dof->mTravel;
    // Where the frame starts, kept to hold the motion where it would come over a walker.
    const float position = mPosition, spinAngle = mSpinAngle, spinSpeed = mSpinSpeed, elapsed = mElapsed;
    W3dNode* node = dof->GetNode();
    Frame* frame = node ? node->GetEngineFrame() : nullptr;
    const Matrix placed = frame ? frame->modelling : MobileDofIdentity();
    Vector middle = {0.0f, 0.0f, 0.0f};
    const bool hasBody = frame && BodyMiddle(dof, &middle);
    bool done = false;
    switch (mMode)
    {
    case kSpinClosed:
    case kSpinOpen:
        Spin(dt);
        Place(dof, mMode == kSpinOpen ? &dof->mEnd : nullptr);
        table->mFlags |= TsMotorSkills::kRunning;
        return 1;
    case kOpen:
    {
        const float* times = dof->mParameters.openTimes;
        const float total = dof->OpenTime();
        const float t = SecondsSince(mStamp) + dof->mTimeRatio * mReversalOffset;
        mElapsed = t;
        if (t < times[0])
            mSpeed = t * dof->mOpenAcceleration;
        else if (t < times[0] + times[1])
            mSpeed = dof->mOpenSpeed;
        else
            mSpeed = dof->mOpenSpeed + (t - times[0] - times[1]) * dof->mOpenDeceleration;
        mPosition += dt * mSpeed;
        mSpinSpeed = dof->mOpenSpinRate * t + dof->mParameters.spinStart;
        Spin(dt);
        // An opening that takes no time is a move straight to the open placement.
        done = total <= kTiny || !(mPosition < travel && t <= total);
        break;
    }
    case kClose:
    {
        const float* times = dof->mParameters.closeTimes;
        const float total = dof->CloseTime();
        const float offset = dof->mTimeRatio > kTiny ? mReversalOffset / dof->mTimeRatio : 0.0f;
        const float t = SecondsSince(mStamp) + offset;
        mElapsed = t;
        // The closing accelerates over close 3 and decelerates over close 1.
        if (t < times[2])
            mSpeed = t * -dof->mCloseRateB;
        else if (t < times[2] + times[1])
            mSpeed = dof->mCloseSpeed;
        else
            mSpeed = dof->mCloseSpeed - (t - times[2] - times[1]) * dof->mCloseRateA;
        mPosition -= dt * mSpeed;
        mSpinSpeed = dof->mCloseSpinRate * t + dof->mParameters.spinEnd;
        Spin(dt);
        done = total <= kTiny || !(mPosition > 0.0f && t <= total);
        break;
    }
    default:
        return 0;
    }
    if (done)
        Place(dof, mMode == kOpen ? &dof->mEnd : &dof->mStart);
    else
    {
        const float at = travel > kTiny ? mPosition / travel : 0.0f;
        if (mInterpolator)
            Slerp::InterpolateMatrix(mInterpolator, &mInterpolated, at);
        Place(dof, &mInterpolated);
    }
    // A walker it would come over who has no room ahead of it holds the motion this frame; its
    // clock goes on a frame later, so that it resumes where it stopped and still ends placed.
    if (hasBody && !MakesRoom(dof, middle))
    {
        Frame::Transform(frame, &placed, kCombineReplace);
        mPosition = position, mSpinAngle = spinAngle, mSpinSpeed = spinSpeed, mElapsed = elapsed;
        mSpeed = 0.0f;
        mStamp += int64_t(double(dt) * double(HbPerformanceFrequency()));
        table->mFlags |= TsMotorSkills::kRunning;
        return 1;
    }
    if (done)
        return Finish(dof);
    table->mFlags |= TsMotorSkills::kRunning;
    return 1;
}

int32_t MoveDofMSState::AttachTo(TsActor* owner)
{
    return AttachToKind<MobileDof>(owner);
}
