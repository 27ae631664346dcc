// The degree-of-freedom skills and their script functions.
#include "tsdofskills.h"

#include "frame.h"
#include "hbclock.h"
#include "matrix.h"
#include "scriptworldmanager.h"
#include "tsdof.h"
#include "tsmotorskills.h"
#include "tsskillregistry.h"
#include "w3dnode.h"

#include <Python.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

HB_DEFINE_CLASS_DESC(TsDofTranslateMSState, TsMotorSkill);
HB_DEFINE_CLASS_DESC(TsDofRotateMSState, TsMotorSkill);

namespace
{
int64_t Now()
{
    return HbGameClock::Instance()->mGameTime;
}

TsMotorSkills* TableOf(TsActor* owner)
{
    return owner ? owner->GetMotorSkills() : nullptr;
}

Frame* FrameOf(TsActor* owner)
{
    W3dNode* node = owner ? owner->GetNode() : nullptr;
    return node ? node->GetEngineFrame() : nullptr;
}

/// The table of the actor bound to the script object; null with the error set.
TsMotorSkills* ScriptTable(PyObject* object, const char* function)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    for (HbPtrListNode* node = world ? world->GetActors().GetHead() : nullptr; node; node = node->next)
    {
        auto* actor = static_cast<TsActor*>(node->value);
        if (actor->GetScriptObject() == object && actor->GetMotorSkills())
            return actor->GetMotorSkills();
    }
    PyErr_Format(PyExc_RuntimeError, "%s : actor has no motor skills", function);
    return nullptr;
}

/// DofTranslate's and DofRotate's request: (object, x, y, z, speed, amount) filed in the
/// actor's table, the axis made unit length when `unitAxis`; the reset makes the next loop
/// run Init. None, or null with the error set. A number that is not finite is refused, and so
/// is a rotation's axis whose squared length a float cannot hold (the rotation makes it unit
/// length itself): the node's matrix would never be finite again.
PyObject* FileDofRequest(PyObject* args, const char* format, const char* function, bool unitAxis)
{
    PyObject* object = nullptr;
    float x = 0, y = 0, z = 0, speed = 0, amount = 0;
    if (!PyArg_ParseTuple(args, format, &object, &x, &y, &z, &speed, &amount))
        return nullptr;
    for (const float value : {x, y, z, speed, amount})
        if (!std::isfinite(value))
        {
            PyErr_Format(PyExc_ValueError, "%s : the axis, the speed and the amount must be finite", function);
            return nullptr;
        }
    // In double: the squares of large finite components do not overflow.
    const double squared = double(x) * x + double(y) * y + double(z) * z;
    if (!unitAxis && !(squared >= double(FLT_MIN) && squared <= 0.5 * double(FLT_MAX)))
    {
        PyErr_Format(PyExc_ValueError, "%s : the axis is too short or too long to turn about", function);
        return nullptr;
    }
    TsMotorSkills* table = ScriptTable(object, function);
    if (!table)
        return nullptr;
    Vector axis = {x, y, z};
    const double length = std::sqrt(squared);
    if (unitAxis && length > 0.0)
        axis = {float(x / length), float(y / length), float(z / length)};
    table->mAxis[0] = axis.x;
    table->mAxis[1] = axis.y;
    table->mAxis[2] = axis.z;
    table->mSpeed = speed;
    table->mAmount = amount;
    table->mFlags |= TsMotorSkills::kResetRequested;
    Py_RETURN_NONE;
}

PyObject* DofTranslate(PyObject*, PyObject* args)
{
    return FileDofRequest(args, "Offfff:DofTranslate", "DofTranslate", true);
}

PyObject* DofRotate(PyObject*, PyObject* args)
{
    return FileDofRequest(args, "Offfff:DofRotate", "DofRotate", false);
}

int Register(TsSkillRegistry& registry)
{
    registry.AddSkillFunction(DofTranslate, "DofTranslate", "This function is not documented", __FILE__, __LINE__);
    registry.AddSkillFunction(DofRotate, "DofRotate", "This function is not documented", __FILE__, __LINE__);
    registry.AddSkillState(TsDofTranslateMSState::kScriptId, TsDofTranslateMSState::kName, __FILE__,
                           TsCreateMotorSkill<TsDofTranslateMSState>, __LINE__);
    registry.AddSkillState(TsDofRotateMSState::kScriptId, TsDofRotateMSState::kName, __FILE__,
                           TsCreateMotorSkill<TsDofRotateMSState>, __LINE__);
    return 1;
}

bool gQueued = false;
} // namespace

// ---- MS_DOF_TRANSLATE ---------------------------------------------------------------------------------

void TsDofTranslateMSState::Init()
{
    TsMotorSkills* table = TableOf(mOwner);
    if (!table)
        return;
    mRemaining = table->mAmount;
    if (mRemaining + 0.001f < 0.0f)
    {
        mRemaining = FLT_MIN;
        return;
    }
    // The axis is turned by the world matrix and added to the world position: one space for
    // both, whatever the parent's rotation. A negative speed moves forward as fast.
    Vector direction = {table->mAxis[0], table->mAxis[1], table->mAxis[2]};
    if (Frame* frame = FrameOf(mOwner))
    {
        const Vector axis = direction;
        Vector::TransformVector(&direction, &axis, Frame::GetWorldMatrix(frame));
        const float length =
            std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
        if (length > 0.0f)
            direction = {direction.x / length, direction.y / length, direction.z / length};
    }
    mSpeed = std::fabs(table->mSpeed);
    if (std::fabs(mRemaining) > 0.001f)
        mVelocity = {mSpeed * direction.x, mSpeed * direction.y, mSpeed * direction.z};
}

int32_t TsDofTranslateMSState::Loop()
{
    TsMotorSkills* table = TableOf(mOwner);
    W3dNode* node = mOwner ? mOwner->GetNode() : nullptr;
    if (!table)
        return 0;
    if (mRemaining < kArrival || !node)
    {
        table->mFlags |= TsMotorSkills::kSucceeded;
        return 0;
    }
    const float dt = HbGameClock::Instance()->mStepSeconds;
    Vector step;
    if (dt * mSpeed < mRemaining)
    {
        step = {dt * mVelocity.x, dt * mVelocity.y, dt * mVelocity.z};
    }
    else
    {
        // The last step ends on the goal.
        // In double: the squares of a fast velocity do not overflow.
        const double length = std::sqrt(double(mVelocity.x) * mVelocity.x + double(mVelocity.y) * mVelocity.y +
                                        double(mVelocity.z) * mVelocity.z);
        const double scale = length > 0.0 ? mRemaining / length : 0.0;
        mVelocity = {float(mVelocity.x * scale), float(mVelocity.y * scale), float(mVelocity.z * scale)};
        step = mVelocity;
    }
    mRemaining -= dt * mSpeed;
    // A world step becomes a step in the parent's space, where the frame's translation lives.
    Frame* frame = node->GetEngineFrame();
    if (frame && frame->parent)
    {
        Matrix inverse;
        Matrix::Invert(&inverse, Frame::GetWorldMatrix(frame->parent));
        const Vector world = step;
        Vector::TransformVector(&step, &world, &inverse);
    }
    if (frame)
    {
        // A slide never takes the door out of a float's range: it stops where the next step
        // would, and fails (two long slides on one axis would otherwise reach an infinity).
        const Vector& at = frame->modelling.pos;
        for (const double next : {double(at.x) + step.x, double(at.y) + step.y, double(at.z) + step.z})
            if (!(std::fabs(next) <= double(FLT_MAX)))
            {
                mRemaining = 0.0f;
                table->mFlags |= TsMotorSkills::kFailed;
                return 0;
            }
        Frame::Translate(frame, &step, kCombinePostConcat);
    }
    table->mFlags |= TsMotorSkills::kRunning;
    return 1;
}

int32_t TsDofTranslateMSState::AttachTo(TsActor* owner)
{
    return AttachToKind<TsDof>(owner);
}

// ---- MS_DOF_ROTATE -------------------------------------------------------------------------------------

void TsDofRotateMSState::Setup()
{
    mSpeed = 0.0f;
    mTarget = 0.0f;
    mAxis = {0.0f, 1.0f, 0.0f};
}

void TsDofRotateMSState::Init()
{
    if (TsMotorSkills* table = TableOf(mOwner))
    {
        mSpeed = table->mSpeed;
        mAxis = {table->mAxis[0], table->mAxis[1], table->mAxis[2]};
        mTarget = table->mAmount;
    }
    mLastTime = Now();
    mTurned = 0.0f;
}

int32_t TsDofRotateMSState::Loop()
{
    const int64_t now = Now();
    const double elapsed = double(now - mLastTime) / double(HbPerformanceFrequency());
    mLastTime = now;
    // In double: a large speed over a long frame must not overflow the turn into an infinity.
    const double turned = double(mTurned) + double(mSpeed) * elapsed;
    double step = double(mSpeed) * elapsed;
    bool finished = false;
    if ((mTarget > 0.0f && turned > mTarget) || (mTarget < 0.0f && turned < mTarget))
    {
        step -= turned - mTarget;
        mTurned = mTarget;
        finished = true;
    }
    else
        mTurned = float(std::clamp(turned, double(-FLT_MAX), double(FLT_MAX)));
    // Whole turns change nothing: the step stays within a float's reach.
    if (Frame* frame = FrameOf(mOwner))
        Frame::Rotate(frame, &mAxis, float(std::fmod(step, 360.0)), 1);
    if (TsMotorSkills* table = TableOf(mOwner))
        table->mFlags |= finished ? TsMotorSkills::kSucceeded : TsMotorSkills::kRunning;
    return finished ? 0 : 1;
}

int32_t TsDofRotateMSState::AttachTo(TsActor* owner)
{
    return AttachToKind<TsDof>(owner);
}

void TsDofSkillsQueueRegistration(TsSkillRegistry* registry)
{
    if (registry)
        registry->AddRegistrationOnce(gQueued, TsSkillRegistry::RegisterInto<Register>);
}
