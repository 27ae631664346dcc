// The tank move skill: its states and callbacks, the turret, the weapons' orders and
// PanzerAction.
#include "panzermove.h"

#include "animmovectrl.h"
#include "animplayerstatemachine.h"
#include "frame.h"
#include "fxcontext.h"
#include "fxservices.h"
#include "hbclock.h"
#include "hero.h"
#include "herostatemachine.h"
#include "herostates.h"
#include "kfxmanagerimp.h"
#include "moveanimplayerstate.h"
#include "moveskillhooks.h"
#include "rdanimmotor.h"
#include "scripteventid.h"
#include "scriptvertex.h"
#include "scriptworldmanager.h"
#include "skillids.h"
#include "tsactorlayer.h"
#include "tsanimactor.h"
#include "tsfmod.h"
#include "tsmotorskills.h"
#include "tssendevent.h"
#include "tsskillregistry.h"
#include "tssoundmodule.h"
#include "w3dnode.h"
#include "weaponshoot.h"
#include "wvectorutil.h"

#include <Python.h>

#include <cfloat>
#include <cmath>

// Drives a tank along a path while its turret and two weapons carry out script orders. Setup loads
// a table of animation states into the move player, and the callbacks named there step the path,
// turn the hull, run sounds and tracks and ask for the next state. Separately, PanzerAction leaves
// an order in mAction, which Loop works off before handing on to the base skill. Touching an actor
// cuts both short: the tank brakes, drops its order and reports success. The turret's frame and
// lock belong to the current model, so FollowModel has to run before they are used.
HB_DEFINE_CLASS_DESC(PanzerMoveMSState, PnjMoveMSState);

namespace
{
// These names also identify what a sound slot is playing, so a sound must be started, tested and
// stopped under the same name.
constexpr const char* kTurretSound = "SD_E_TANK_TOURELLE_S3DSB";
constexpr const char* kEngineSound = "SD_E_TANK_ENGINE_S3DSB";
constexpr int32_t kTracksEffect = 13;
constexpr int32_t kTracksStartEffect = 14;
constexpr int32_t kExplosionEffect = 4;

// Names the callbacks so that the state table can stand before the functions; UpdateOf and EnterOf
// turn them into pointers.
enum Callback : int32_t
{
    kNoCallback,
    kDrive,
    kTurnThenDrive,
    kTurnInPlace,
    kEngineSoundEnter,
    kStartTracks,
    kStopTracks,
    kExplode,
};

// One state of the move player. The update and leave columns are resolved by UpdateOf and the
// enter column by EnterOf, so a callback put in a column of the wrong kind silently becomes null.
struct Row
{
    int32_t state;
    int32_t animation;
    float limit;
    int32_t playMode;
    // 1 marks the recoil and death rows, which Setup gives controller mode 0 instead of 10.
    int32_t entry;
    const char* sound;
    int32_t followUp;
    Callback update;
    Callback enter;
    Callback leave;
};

using P = PanzerMoveMSState;
// The follow-ups chain the drive together: kAccelerate names kRoll, kRoll names kBrake and kBrake
// names kStand. Both driving turns name kAccelerate, so the tank picks up speed again after them.
constexpr Row kStates[] = {
    {P::kAccelerate, 53, FLT_MAX, 0, 0, "SD_E_TANK_ACCELER_S3DSB", P::kRoll, kDrive, kStartTracks, kNoCallback},
    {P::kAccelerateBack, 54, FLT_MAX, 0, 0, "SD_E_TANK_ACCELER_S3DSB", P::kRollBack, kDrive, kStartTracks, kNoCallback},
    {P::kBrake, 55, FLT_MAX, 0, 0, "SD_E_TANK_BRAKE_S3DSB", P::kStand, kNoCallback, kNoCallback, kNoCallback},
    {P::kBrakeBack, 56, 0, 0, 0, "SD_E_TANK_BRAKE_S3DSB", P::kStand, kNoCallback, kNoCallback, kNoCallback},
    {P::kRoll, 6, FLT_MAX, 1, 0, "SD_E_TANK_ROLL_S3DSB", P::kBrake, kDrive, kNoCallback, kStopTracks},
    {P::kRollBack, 61, FLT_MAX, 1, 0, "SD_E_TANK_ROLL_S3DSB", P::kBrakeBack, kDrive, kNoCallback, kStopTracks},
    {P::kTurnDriving, 6, 0, 1, 0, "SD_E_TANK_TURN_S3DSB", P::kAccelerate, kTurnThenDrive, kNoCallback, kNoCallback},
    {P::kTurnDrivingBack, 61, 0, 1, 0, "SD_E_TANK_TURN_S3DSB", P::kAccelerate, kTurnThenDrive, kNoCallback,
     kNoCallback},
    {P::kTurnInPlace, 6, 0, 1, 0, "SD_E_TANK_TURN_S3DSB", P::kStand, kTurnInPlace, kEngineSoundEnter, kNoCallback},
    {P::kTurnLeft, 6, 0, 1, 0, "SD_E_TANK_TURN_S3DSB", P::kStand, kTurnInPlace, kEngineSoundEnter, kNoCallback},
    {P::kTurnRight, 61, 0, 1, 0, "SD_E_TANK_TURN_S3DSB", P::kStand, kTurnInPlace, kEngineSoundEnter, kNoCallback},
    {P::kStand, 0, 0, 1, 0, nullptr, P::kStand, kNoCallback, kNoCallback, kNoCallback},
    {8, 0, 0, 0, 0, nullptr, P::kStand, kNoCallback, kNoCallback, kNoCallback},
    {P::kRecoilFront, 57, 0, 0, 1, nullptr, P::kStand, kNoCallback, kNoCallback, kNoCallback},
    {P::kRecoilBack, 58, 0, 0, 1, nullptr, P::kStand, kNoCallback, kNoCallback, kNoCallback},
    {P::kRecoilSideA, 59, 0, 0, 1, nullptr, P::kStand, kNoCallback, kNoCallback, kNoCallback},
    {P::kRecoilSideB, 60, 0, 0, 1, nullptr, P::kStand, kNoCallback, kNoCallback, kNoCallback},
    {P::kDeath, 57, 0, 0, 1, "SD_E_TANK_EXPLO_S3DSB", 0, kNoCallback, kExplode, kNoCallback},
};
// State ids whose mNotify Setup clears; an id the player has no state for is skipped.
constexpr int32_t kSilentEnd[] = {67, 68, 74, 75, 69, 70};

float FrameSeconds()
{
    HbGameClock* clock = HbGameClock::Instance();
    return clock ? clock->mStepSeconds : 0.0f;
}

Vector PositionOf(TsActor* actor)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    const Vector* p = node ? node->GetWorldPosition() : nullptr;
    // A missing node reads as the origin, so a caller that must tell the two apart tests the node
    // itself.
    return p ? *p : Vector{0.0f, 0.0f, 0.0f};
}

const Matrix* WorldOf(TsActor* actor)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    Frame* frame = node ? node->GetEngineFrame() : nullptr;
    return frame ? Frame::GetWorldMatrix(frame) : nullptr;
}

/// The horizontal part at unit length; false when it has none.
bool Planar(const Vector& v, Vector* out)
{
    // A nearly vertical vector has no usable heading, and dividing by its length would blow up.
    // For (3, 7, 4) the length is 5 and the result (0.6, 0, 0.8).
    const float length = std::sqrt(v.x * v.x + v.z * v.z);
    if (length <= 0.001f)
        return false;
    *out = {v.x / length, 0.0f, v.z / length};
    return true;
}

PanzerMoveMSState* SkillOf(void* data)
{
    // The cast is right because Setup passes this as a PanzerMoveMSState pointer; a base pointer
    // sent through void* could come back wrong.
    return static_cast<PanzerMoveMSState*>(data);
}

/// Stops the sound the slot was kept for, when the slot still plays it: once that sound ended (or
/// a state switch stopped every sound) the slot may hold another's.
void StopSound(int32_t& slot, const char* sound)
{
    if (TsFModSlotPlays(slot, sound))
        TsFModStopChannel(slot);
    // Cleared even when the slot was not stopped, so a slot that now plays something else is
    // forgotten.
    slot = -1;
}

/// Once at the tank's place in the world: a one-shot hangs under no frame.
void PlayEffectAt(int32_t effect, TsActor* actor)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    const Vector* at = node ? node->GetWorldPosition() : nullptr;
    if (!at)
        return;
    const Vector forward = {0.0f, 0.0f, 1.0f};
    FxPlayOneShot(effect, FxContextPlaced(*at, forward));
}

/// The soldier's path turn at the tank's rate; the angle applied. A turn that would bring the
/// hull over an actor the tank stops for is not made: met is set, and the controller says whom.
float TurnToPath(PanzerMoveMSState* skill, TsAnimActor* actor, bool* met)
{
    *met = false;
    // An idle path has no target to turn to. The callers read the 0 as a finished turn.
    if (skill->mPath.GetState() == MovePathFollower::kIdle)
        return 0.0f;
    // Stepped before the target is read, so the turn uses the point the path aims at now.
    skill->mPath.Step(nullptr);
    const Vector target = *skill->mPath.GetTargetPosition();
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    Frame* frame = node ? node->GetEngineFrame() : nullptr;
    // Without a frame there is no placement to put back, so the turn is made without the touch
    // test.
    if (!frame)
        return PnjTurnToward(actor, &target, skill->mTurnRate, 0.0f);
    // A copy, taken before the turn changes the matrix, so that the turn can be undone.
    const Matrix before = frame->modelling;
    const float angle = PnjTurnToward(actor, &target, skill->mTurnRate, 0.0f);
    AnimMoveCtrl* controller = actor->GetMoveController();
    if (angle == 0.0f || !controller || !controller->TouchesApproachedHere())
        return angle;
    // Puts the hull back as it was. The angle returned is then 0 as well, so callers must look at
    // met before they take 0 for a finished turn.
    Frame::Transform(frame, &before, kCombineReplace);
    *met = true;
    return 0.0f;
}

// ---- Callbacks --------------------------------------------------------------------------------

int32_t Drive(AnimPlayerState*, TsAnimActor* actor, void* data)
{
    PanzerMoveMSState* skill = SkillOf(data);
    if (!skill)
        return 0;
    // A touch comes first: CrushActor has already asked for the brake, and nothing further may
    // request another state over it.
    if (skill->Crush())
        return 0;
    if (skill->mPath.GetState() != MovePathFollower::kIdle)
    {
        const Vector target = *skill->mPath.GetTargetPosition();
        const int32_t side = PnjSide(actor, &target, 0.1f);
        // Sides 2 and 3 ask for a turning state. The path is still stepped below in the same
        // frame, so an arrival can replace that request with the brake.
        if (side == 2)
            skill->Request(PanzerMoveMSState::kTurnDriving);
        else if (side == 3)
            skill->Request(PanzerMoveMSState::kTurnDrivingBack);
    }
    if (skill->mPath.Step(nullptr) == MovePathFollower::kArrived)
    {
        // Arriving is the end of the script's order, so success is reported here and not after the
        // braking animation.
        skill->Succeed();
        skill->Request(PanzerMoveMSState::kBrake);
        return 0;
    }
    return 1;
}

// Turns the hull to the path until nothing is left to turn, then returns 0; the row's follow-up is
// kAccelerate. It does not report success, because the drive is still to come.
int32_t TurnThenDrive(AnimPlayerState*, TsAnimActor* actor, void* data)
{
    PanzerMoveMSState* skill = SkillOf(data);
    if (!skill)
        return 0;
    if (skill->Crush())
        return 0;
    bool met = false;
    const float angle = TurnToPath(skill, actor, &met);
    if (met)
    {
        // The controller needs no test: met is set after TurnToPath has found one.
        skill->CrushActor(actor->GetMoveController()->GetTarget());
        return 0;
    }
    if (std::fabs(angle) <= 0.001f)
        return 0;
    skill->RequestTurnAnimation(PanzerMoveMSState::kTurnDriving, PanzerMoveMSState::kTurnDrivingBack);
    return 1;
}

// Here the turn is the whole order, so an angle under 0.01 reports success. An idle path gives 0
// and succeeds at once.
int32_t TurnInPlace(AnimPlayerState*, TsAnimActor* actor, void* data)
{
    PanzerMoveMSState* skill = SkillOf(data);
    if (!skill)
        return 0;
    bool met = false;
    const float angle = TurnToPath(skill, actor, &met);
    if (met)
    {
        skill->CrushActor(actor->GetMoveController()->GetTarget());
        return 0;
    }
    // Tested after the turn, unlike in TurnThenDrive, so the hull has already turned this frame
    // when a touch ends the state.
    if (skill->Crush())
        return 0;
    if (std::fabs(angle) < 0.01f)
    {
        skill->Succeed();
        return 0;
    }
    skill->RequestTurnAnimation(PanzerMoveMSState::kTurnLeft, PanzerMoveMSState::kTurnRight);
    return 1;
}

int32_t EngineSound(AnimPlayerState*, AnimPlayerState*, TsAnimActor* actor, void* data)
{
    PanzerMoveMSState* skill = SkillOf(data);
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    // The three in-place turning states share this callback and can follow one another; the test
    // keeps a second engine sound from starting over the first.
    if (skill && node && !TsFModSlotPlays(skill->mEngineSound, kEngineSound))
    {
        skill->mEngineSound = TsFModPlaySoundAt(kEngineSound, node->GetWorldPosition());
        // A negative slot means that no sound was started, so there is nothing to attach.
        if (skill->mEngineSound >= 0)
            TsFModAttachChannelToNode(node, skill->mEngineSound);
    }
    return 1;
}

int32_t StartTracks(AnimPlayerState*, AnimPlayerState*, TsAnimActor* actor, void* data)
{
    PanzerMoveMSState* skill = SkillOf(data);
    if (!skill || skill->mPath.GetState() == MovePathFollower::kIdle)
        return 1;
    const Vector target = *skill->mPath.GetTargetPosition();
    // Tracks start when the side test answers 1; a tank that still has to turn accelerates without
    // them.
    if (PnjSide(actor, &target, 0.1f) != 1)
        return 1;
    KFX* tracks = skill->GetTracks();
    W3dNode* node = actor->GetNode();
    // Null either before the first drive or after the tank has changed its model.
    if (!tracks && node)
    {
        // The model holds the effect: it goes before the frames its emitters hang under.
        tracks = new KFX();
        tracks->mHolder = skill;
        // Once attached, the effect belongs to the model and the skill keeps just a handle. If the
        // model refuses it, nobody else owns it and it is deleted here.
        if (node->AddAttachment(tracks))
            skill->mTracks.Assign(tracks);
        else
        {
            delete tracks;
            tracks = nullptr;
        }
    }
    // An effect that still has its emitters is simply started again; binding the definition is for
    // a new or emptied one.
    if (tracks && tracks->GetEmitterCount() == 0)
    {
        FxContext* context = FxContextGet();
        // Reset comes before the fields are filled, so nothing from an earlier use of the context
        // reaches this effect.
        context->Reset();
        context->effect = tracks;
        context->node = node;
        context->frame.Set(node->GetEngineFrame(), node);
        FxBindDefinition(kTracksEffect, context);
    }
    if (tracks)
        tracks->Start();
    PlayEffectAt(kTracksStartEffect, actor);
    return 1;
}

int32_t StopTracks(AnimPlayerState*, TsAnimActor*, void* data)
{
    PanzerMoveMSState* skill = SkillOf(data);
    if (KFX* tracks = skill ? skill->GetTracks() : nullptr)
        tracks->Stop();
    return 1;
}

int32_t Explode(AnimPlayerState*, AnimPlayerState*, TsAnimActor* actor, void* data)
{
    PanzerMoveMSState* skill = SkillOf(data);
    PlayEffectAt(kExplosionEffect, actor);
    if (skill)
    {
        StopSound(skill->mTurretSound, kTurretSound);
        // Dropping the order keeps a destroyed tank from going on aiming or firing in Loop.
        skill->mAction = PanzerMoveMSState::kNone;
        StopSound(skill->mEngineSound, kEngineSound);
    }
    return 1;
}

AnimPlayerState::Callback UpdateOf(Callback c)
{
    switch (c)
    {
    case kDrive:
        return Drive;
    case kTurnThenDrive:
        return TurnThenDrive;
    case kTurnInPlace:
        return TurnInPlace;
    case kStopTracks:
        return StopTracks;
    // Covers kNoCallback and the names meant for the enter column.
    default:
        return nullptr;
    }
}

AnimPlayerState::EnterCallback EnterOf(Callback c)
{
    switch (c)
    {
    case kEngineSoundEnter:
        return EngineSound;
    case kStartTracks:
        return StartTracks;
    case kExplode:
        return Explode;
    default:
        return nullptr;
    }
}

/// The blend-time table nothing fills: every transition of a tank blends in the default time.
HbIntHashMap* EmptyBlendTable()
{
    // One table is shared by the tanks and stays allocated for the life of the program.
    static HbIntHashMap* table = new HbIntHashMap(1, 1);
    return table;
}

// ---- Script function -------------------------------------------------------------------------

PyObject* PanzerAction(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    int action = 0;
    if (!PyArg_ParseTuple(args, "Oi:PanzerAction", &object, &action))
        return nullptr;
    // Each tank keeps its own order: two tanks never carry out each other's.
    TsActor* actor = TsFindActorOfScriptObject(object);
    TsMotorSkills* table = actor ? actor->GetMotorSkills() : nullptr;
    // The order is just stored, and the skill's next Loop acts on it. A newer order replaces one
    // not yet finished, a number Loop does not know does nothing, and an actor without this skill
    // is passed over without an error.
    if (auto* skill = table ? HbCastTo<PanzerMoveMSState>(table->FindSkill(PanzerMoveMSState::kName)) : nullptr)
        skill->mAction = action;
    Py_RETURN_NONE;
}

int Register(TsSkillRegistry& registry)
{
    registry.AddSkillFunction(PanzerAction, "PanzerAction", "This function is not documented", __FILE__, __LINE__);
    // Create is the factory because the constructor needs an animated actor, so the owner has to
    // be cast first.
    registry.AddSkillState(PanzerMoveMSState::kScriptId, PanzerMoveMSState::kName, __FILE__, PanzerMoveMSState::Create,
                           __LINE__);
    return 1;
}

// Tells that a turret turn has ended, as an event from the tank to itself. It is queued, so it is
// not handled inside the skill's loop.
void QueueStateOver(TsActor* actor)
{
    if (ScriptWorldManager* world = ScriptWorldManager::Instance())
    {
        TsSendEvent event;
        event.id = kEventSapStateOver;
        event.sender = actor;
        event.target = actor;
        world->QueueEvent(event);
    }
}
} // namespace

// ---- The skill -------------------------------------------------------------------------------------

PanzerMoveMSState::PanzerMoveMSState(TsAnimActor* actor) : PnjMoveMSState(actor)
{
    // The base class sets up the skill first; PanzerAction finds it under this name.
    SetName(kName);
    // Finds the turret bone now, because SetParameters refuses a tank whose turret frame is
    // unknown.
    FollowModel();
}

PanzerMoveMSState::~PanzerMoveMSState()
{
    StopSound(mTurretSound, kTurretSound);
    StopSound(mEngineSound, kEngineSound);
    // Alive, it is held by a live model (the actor may be half gone by now).
    if (mTracks.IsValid())
        static_cast<KFX*>(mTracks.GetObject())->Stop();
    // Gives back the references taken in SetParameters.
    if (mCannon)
        mCannon->Release();
    if (mMachineGun)
        mMachineGun->Release();
}

// Visits the actors this skill holds a reference to. A further held actor would have to be added
// here, in SetParameters and in the destructor.
void PanzerMoveMSState::ForEachHeldActor(void (*visit)(TsActor* held, void* data), void* data) const
{
    if (mCannon)
        visit(mCannon, data);
    if (mMachineGun)
        visit(mMachineGun, data);
}

int32_t PanzerMoveMSState::SetParameters(PyObject* parameters)
{
    PyObject* cannonObject = nullptr;
    PyObject* cannonOffset = nullptr;
    PyObject* gunObject = nullptr;
    PyObject* gunOffset = nullptr;
    if (!parameters)
        return 0;
    // PyArg_ParseTuple accepts nothing but a tuple, so any other object is turned away here with a
    // clearer error.
    if (!PyTuple_Check(parameters))
    {
        PyErr_SetString(PyExc_TypeError, "PanzerMoveSkill : the parameters must be a tuple");
        return 0;
    }
    if (!PyArg_ParseTuple(parameters, "OOOO:PanzerMoveSkill", &cannonObject, &cannonOffset, &gunObject, &gunOffset))
        return 0;
    // Both weapons and offsets are checked before anything is attached, so refused parameters
    // leave the tank as it was.
    auto* cannon = HbCastTo<WeaponShoot>(TsFindActorOfScriptObject(cannonObject));
    auto* gun = HbCastTo<WeaponShoot>(TsFindActorOfScriptObject(gunObject));
    // A tank without its turret bone or its two firearms cannot carry out its orders.
    if (!cannon || !gun || !mTurretFrame || !mActor || !ScriptIsVertex(cannonOffset) || !ScriptIsVertex(gunOffset))
    {
        PyErr_SetString(PyExc_RuntimeError, "PanzerMoveSkill : the tank needs bone 161 and two shooting weapons");
        return 0;
    }
    mActor->SetWeapon(cannon);
    mActor->AttachToBone(gun, kMachineGunBone);
    const Vector axis = {1.0f, 0.0f, 0.0f};
    const struct
    {
        WeaponShoot* weapon;
        PyObject* offset;
    } mounts[] = {{cannon, cannonOffset}, {gun, gunOffset}};
    for (const auto& mount : mounts)
    {
        W3dNode* node = mount.weapon->GetNode();
        Frame* frame = node ? node->GetEngineFrame() : nullptr;
        // A weapon without a frame is not positioned, but it is still held and can be ordered to
        // fire.
        if (!frame)
            continue;
        // The cast relies on the ScriptIsVertex tests above.
        const auto* v = reinterpret_cast<const ScriptVertex*>(mount.offset);
        const Vector offset = {v->x, v->y, v->z};
        Frame::Rotate(frame, &axis, 90.0f, kCombinePreConcat);
        Frame::Translate(frame, &offset, kCombinePostConcat);
    }
    // The new references are taken before the old ones are released; otherwise passing the same
    // weapon again could free it in between.
    cannon->AddRef();
    gun->AddRef();
    if (mCannon)
        mCannon->Release();
    if (mMachineGun)
        mMachineGun->Release();
    mCannon = cannon;
    mMachineGun = gun;
    return 1;
}

void PanzerMoveMSState::Setup()
{
    mTimerDuration = -1.0f;
    mTurnRate = kTankTurnRate;
    mPath.SetActor(mActor);
    // Selects the hero and his enemies as the families the controller works with; Crush and
    // TurnToPath act on the actor it reports.
    if (AnimMoveCtrl* controller = mActor ? mActor->GetMoveController() : nullptr)
        controller->SetFamilyMask(HeroFamily | HeroEnemyFamily);
    const MoveSkillHooks& hooks = GetMoveSkillHooks();
    if (mActor && hooks.initPlayer)
    {
        // The players get their slots before the states are added below, as the rows need
        // somewhere to go.
        hooks.initPlayer(mActor, kMoveAnimPlayer, kMoveStateSlots, kStand);
        hooks.initPlayer(mActor, kStaticAnimPlayer, kStaticStateSlots, 0);
    }
    AnimPlayerStateMachine* move = mActor ? mActor->GetMovePlayer() : nullptr;
    if (move)
        move->SetBlendTable(EmptyBlendTable());
    for (const Row& row : kStates)
    {
        MoveStateDescription d;
        d.stateId = row.state;
        d.animation = row.animation;
        const bool recoil = row.entry == 1;
        d.controllerMode = recoil ? 0 : 10;
        d.controllerFlags = 0x810;
        d.controllerLimit = row.limit;
        d.channel = 1;
        d.playMode = row.playMode;
        d.entryValue = row.entry;
        d.sound = row.sound;
        d.followUp = row.followUp;
        d.update = UpdateOf(row.update);
        // The callbacks get this skill as their data. It is set only beside a callback, so a row
        // without one carries no pointer to the skill.
        d.updateData = d.update ? this : nullptr;
        d.enter = EnterOf(row.enter);
        d.enterData = d.enter ? this : nullptr;
        d.leave = UpdateOf(row.leave);
        d.leaveData = d.leave ? this : nullptr;
        AddMoveState(d);
    }
    if (!move)
        return;
    // Comes after the rows are added, because GetState is asked for states that must already
    // exist.
    for (int32_t id : kSilentEnd)
        if (AnimPlayerState* state = move->GetState(id))
            state->mNotify = 0;
    if (AnimPlayerState* death = move->GetState(kDeath))
        death->mExclusive = 1;
}

// Answers the track effect if it is alive and hangs on the tank's current model, and null
// otherwise, in which case StartTracks makes a new one.
KFX* PanzerMoveMSState::GetTracks()
{
    if (!mTracks.IsValid())
        return nullptr;
    auto* tracks = static_cast<KFX*>(mTracks.GetObject());
    // Another model (a wreck, say) holds no tracks yet; the old one keeps and frees its own.
    W3dNode* model = mActor ? mActor->GetNode() : nullptr;
    HbPtrArray* held = model ? &model->GetAttachments() : nullptr;
    for (int32_t i = 0; held && i < held->GetCount(); ++i)
        if ((*held)[i] == tracks)
            return tracks;
    // Just the handle is dropped; the effect itself stays with the model that holds it.
    mTracks.Reset();
    return nullptr;
}

void PanzerMoveMSState::FollowModel()
{
    W3dNode* model = mActor ? mActor->GetNode() : nullptr;
    // The usual case: nothing has changed, so calling this each frame costs little.
    if (mTurretModel.IsValid() && mTurretModel.GetObject() == model)
        return;
    // The old frame and lock went with the old model's motor: neither is touched again.
    const bool locked = mTurretLock != nullptr;
    mTurretLock = nullptr;
    mTurretModel.Assign(model);
    RdAnimMotor* motor = mActor ? mActor->GetAnimMotor() : nullptr;
    mTurretFrame = motor ? motor->GetBoneFrame(kTurretBone) : nullptr;
    // The turret was locked on the old model, so the new one gets a lock of its own. The motor is
    // not null here, since the frame came from it.
    if (locked && mTurretFrame)
    {
        const Vector zero = {0.0f, 0.0f, 0.0f};
        mTurretLock = motor->AddLockedBone(kTurretBone, &zero, 0, 0.0f);
    }
}

void PanzerMoveMSState::Enter()
{
    PnjMoveMSState::Enter();
    // Has to come before the lock is added, so that frame and lock belong to the same model.
    FollowModel();
    const Vector zero = {0.0f, 0.0f, 0.0f};
    if (RdAnimMotor* motor = mActor ? mActor->GetAnimMotor() : nullptr)
        mTurretLock = motor->AddLockedBone(kTurretBone, &zero, 0, 0.0f);
}

void PanzerMoveMSState::Exit()
{
    StopSound(mEngineSound, kEngineSound);
    PnjMoveMSState::Exit();
    // If the model changed while locked, this moves the lock to the new motor, and the removal
    // below then takes it off there.
    FollowModel();
    if (RdAnimMotor* motor = mActor ? mActor->GetAnimMotor() : nullptr)
        motor->RemoveLockedBone(kTurretBone);
    mTurretLock = nullptr;
}

void PanzerMoveMSState::Request(int32_t state)
{
    if (AnimPlayerStateMachine* move = mActor ? mActor->GetMovePlayer() : nullptr)
        move->RequestState(state);
}

// Chooses between two turning states by the side of the tank the hero is on, not by the path's
// target. A hero 5 units along the tank's right axis gives dot 5 and the second state, one at -5
// the first; without a hero or a frame the first is used.
void PanzerMoveMSState::RequestTurnAnimation(int32_t left, int32_t right)
{
    const Matrix* world = WorldOf(mActor);
    ScriptWorldManager* manager = ScriptWorldManager::Instance();
    TsActor* hero = manager ? manager->GetHero() : nullptr;
    if (!world || !hero)
    {
        Request(left);
        return;
    }
    const Vector h = PositionOf(hero);
    const Vector d = {h.x - world->pos.x, h.y - world->pos.y, h.z - world->pos.z};
    const float dot = d.x * world->right.x + d.y * world->right.y + d.z * world->right.z;
    Request(dot < 0.0f ? left : right);
}

int32_t PanzerMoveMSState::Crush()
{
    AnimMoveCtrl* controller = mActor ? mActor->GetMoveController() : nullptr;
    // 0 means nothing was touched, and the calling state goes on.
    if (!controller || !(controller->GetFlags() & AnimMoveCtrl::kHitActor))
        return 0;
    return CrushActor(controller->GetTarget());
}

// Brakes for whatever was touched, but only the hero can die of it, and not in god mode. The order
// is dropped and success reported in every case.
int32_t PanzerMoveMSState::CrushActor(TsActor* touched)
{
    Request(kBrake);
    auto* hero = HbCastTo<Hero>(touched);
    if (hero && !HeroIsGodMode())
    {
        const Matrix* world = WorldOf(mActor);
        const Vector h = PositionOf(hero);
        if (world)
        {
            const Vector d = {h.x - world->pos.x, h.y - world->pos.y, h.z - world->pos.z};
            const Vector& f = world->at;
            // The offset is not normalised, so this asks that the hero be more than 0.1 units
            // ahead of the tank's origin. A hero 3 ahead and 2 to the side gives 3 and dies; one
            // behind gives a negative number and lives.
            if (f.x * d.x + f.y * d.y + f.z * d.z > 0.1f)
            {
                // Turned along the tank's forward axis before the dying state begins.
                if (W3dNode* node = hero->GetNode())
                    node->LookAlong(&f);
                if (HeroStateMachine* machine = hero->GetStateMachine())
                    machine->SetState(kHeroDie);
            }
        }
    }
    mAction = kNone;
    Succeed();
    return 1;
}

// Brings the turret one frame nearer to a direction, in the horizontal plane. 1 means it has
// arrived and the order is cleared; 0 means it is still turning or cannot turn, so the order stays
// and Loop tries again.
int32_t PanzerMoveMSState::TurnTurret(const Vector& direction, float speed, int32_t flag)
{
    if (!mTurretFrame)
        return 0;
    Vector target, turret;
    const Matrix* world = Frame::GetWorldMatrix(mTurretFrame);
    if (!Planar(direction, &target) || !Planar(world->at, &turret))
        return 0;
    // Both vectors have unit length, so a difference of 0.01 in x and z leaves less than one
    // degree.
    if (std::fabs(turret.x - target.x) <= 0.01f && std::fabs(turret.z - target.z) <= 0.01f)
    {
        mAction = kNone;
        StopSound(mTurretSound, kTurretSound);
        return 1;
    }
    Vector blended;
    BlendVectorByFrameTime(&turret, &target, speed, FrameSeconds(), &blended);
    Vector unit;
    // Blending two opposite headings, such as (0, 0, 1) and (0, 0, -1), can cancel to almost
    // nothing; the lock's target is then left alone for this frame.
    if (!Planar(blended, &unit))
        return 0;
    if (mTurretLock)
        mTurretLock->SetTarget(&unit, flag);
    // The sound is started again only once it has stopped playing, not on each frame of the turn.
    if (!TsFModSlotPlays(mTurretSound, kTurretSound))
    {
        const Vector at = PositionOf(mActor);
        mTurretSound = TsFModPlaySoundAt(kTurretSound, &at);
    }
    return 0;
}

int32_t PanzerMoveMSState::Loop()
{
    // The model may have changed since the last frame, and the turret frame and lock are used
    // below.
    FollowModel();
    // The aim target is set once PnjSetTarget has hung the tank's virtual target somewhere.
    TsActor* target = mActor ? mActor->GetTarget() : nullptr;
    W3dNode* targetNode = target ? target->GetNode() : nullptr;
    if (!targetNode || !targetNode->GetParent())
        target = nullptr;
    const Matrix* body = WorldOf(mActor);
    switch (mAction)
    {
    case kStartAim:
        // Without a target the order is kept, and aiming begins as soon as there is one.
        if (target && body)
        {
            const Vector t = PositionOf(target);
            const Vector direction = {t.x - body->pos.x, t.y - body->pos.y, t.z - body->pos.z};
            if (TurnTurret(direction, 5.0f, 1))
                QueueStateOver(mActor);
        }
        break;
    case kStopAim:
        // The goal is the hull's own forward axis, read anew each frame, so the turret comes back
        // into line even while the tank turns.
        if (body && TurnTurret(body->at, 2.0f, 1))
        {
            const Vector zero = {0.0f, 0.0f, 0.0f};
            // Back in line, the lock returns to the zero target it was given in Enter.
            if (mTurretLock)
                mTurretLock->SetTarget(&zero, 1);
            QueueStateOver(mActor);
        }
        break;
    case kShoot1:
    case kShoot2:
    {
        WeaponShoot* weapon = mAction == kShoot1 ? mCannon : mMachineGun;
        if (weapon)
        {
            // The weapon of the order turns to the target: the machine gun is on its mount, not
            // in the tank's hand.
            if (target)
            {
                const Vector t = PositionOf(target);
                weapon->AimAt(&t);
            }
            weapon->Fire(mShotFactor, mShotWideHit);
        }
        const bool cannon = mAction == kShoot1;
        // A shot is a single order, cleared even when the weapon is missing. Which weapon it was
        // is noted first, because only the cannon makes the hull recoil.
        mAction = kNone;
        if (cannon && body && mTurretFrame)
        {
            const Vector turret = Frame::GetWorldMatrix(mTurretFrame)->at;
            const Vector& tank = body->at;
            // The cosine between turret and hull: above 0.5 is within 60 degrees of the front,
            // below -0.5 within 60 degrees of the back. In between, with the hull along (0, 0, 1)
            // and the turret along (1, 0, 0), the cross term is 1 and kRecoilSideA is chosen.
            const float dot = turret.x * tank.x + turret.y * tank.y + turret.z * tank.z;
            if (dot > 0.5f)
                Request(kRecoilFront);
            else if (dot < -0.5f)
                Request(kRecoilBack);
            else
                Request(turret.x * tank.z - tank.x * turret.z > 0.0f ? kRecoilSideA : kRecoilSideB);
        }
        break;
    }
    default:
        break;
    }
    // The base loop runs whatever the order did, and its result decides whether the skill goes on.
    return PnjMoveMSState::Loop();
}

int32_t PanzerMoveMSState::SetTargetPosition(const Vector* point, int32_t)
{
    // The caller's flags are ignored: a tank's path is requested with kNoAstar, here and for a
    // target actor.
    return PnjMoveMSState::SetTargetPosition(point, MovePathFollower::kNoAstar);
}

int32_t PanzerMoveMSState::SetTargetActor(TsActor* target, int32_t)
{
    return PnjMoveMSState::SetTargetActor(target, MovePathFollower::kNoAstar);
}

TsMotorSkill* PanzerMoveMSState::Create(TsActor* owner, PyObject* parameters)
{
    auto* actor = HbCastTo<TsAnimActor>(owner);
    // An owner that is not an animated actor gets no skill.
    return actor ? TsSetUpMotorSkill(new PanzerMoveMSState(actor), parameters) : nullptr;
}

TS_DEFINE_QUEUED_REGISTRATION(PanzerMoveQueueRegistrations, Register);
