// MoveMSState, the move skills' error constants and the animation-player tuning functions.
#include "move.h"

#include "hbclock.h"
#include "moveanimplayerstate.h"
#include "moveskillhooks.h"
#include "scriptworldmanager.h"
#include "skillids.h"
#include "staticanimplayerstate.h"
#include "tsactorlayer.h"
#include "tsanimactor.h"
#include "tsmotorskills.h"
#include "tsskillregistry.h"

#include <Python.h>

#include <string>
#include <vector>

HB_DEFINE_CLASS_DESC(MoveMSState, TsMotorSkill);

MoveMSState::MoveMSState(TsAnimActor* actor) : TsMotorSkill(actor, kName), mActor(actor)
{
    const MoveSkillHooks& hooks = GetMoveSkillHooks();
    if (actor && hooks.initPlayer)
    {
        hooks.initPlayer(actor, kMoveAnimPlayer, kMoveStateSlots, 0);
        hooks.initPlayer(actor, kStaticAnimPlayer, kStaticStateSlots, 0);
    }
}

void MoveMSState::Setup()
{
    const MoveSkillHooks& hooks = GetMoveSkillHooks();
    if (mActor && hooks.startTransition)
        hooks.startTransition(mActor);
}

void MoveMSState::Exit()
{
    const MoveSkillHooks& hooks = GetMoveSkillHooks();
    if (mActor && hooks.resetPlayer)
    {
        hooks.resetPlayer(mActor, kMoveAnimPlayer);
        hooks.resetPlayer(mActor, kStaticAnimPlayer);
    }
}

int32_t MoveMSState::Loop()
{
    if (TsMotorSkills* table = mOwner ? mOwner->GetMotorSkills() : nullptr)
        table->mFlags |= TsMotorSkills::kRunning;
    return 1;
}

int32_t MoveMSState::StepKindOfState(int32_t state)
{
    switch (state)
    {
    case 11: case 12: case 13: case 14:
    case 22: case 23: case 24: case 25:
    case 32: case 51: case 52: case 57:
    case 59: case 60: case 61: case 62:
        return kWalkStep;
    case 26: case 27:
        return kRunStep;
    case 31: case 35: case 36: case 37: case 38: case 39: case 53: case 54:
        return kCrouchedWalkStep;
    default:
        return -1;
    }
}

void MoveMSState::OnEvent(int32_t id)
{
    if (id == kEventStrike)
    {
        Strike();
        return;
    }
    if (id != kEventLeftFoot && id != kEventRightFoot)
        return;
    const MoveSkillHooks& hooks = GetMoveSkillHooks();
    if (!mActor || !hooks.getMoveStateIndex || !hooks.playStep)
        return;
    const int32_t kind = StepKindOfState(hooks.getMoveStateIndex(mActor));
    if (kind >= 0)
        hooks.playStep(mActor, MoveStepKind(kind));
}

int32_t MoveMSState::AttachTo(TsActor* owner)
{
    return HbClassDesc::IsKindOf(owner, &TsAnimActor::sClassDesc) ? 1 : 0;
}

int32_t MoveMSState::Strike()
{
    const MoveSkillHooks& hooks = GetMoveSkillHooks();
    if (TsActor* weapon = mActor ? mActor->GetWeapon() : nullptr; weapon && hooks.strikeWeapon)
        hooks.strikeWeapon(weapon);
    return 1;
}

namespace
{
/// The player's description of the state; time 1 gates leaving the state, time 2 its
/// re-entry, and the description's last word is the state's priority.
AnimPlayerStateDesc PlayerDescription(const MoveStateDescription& d, TsAnimActor* actor,
                                      AnimPlayerStateMachine* machine)
{
    AnimPlayerStateDesc desc;
    desc.value = d.stateId;
    desc.actor = actor;
    desc.machine = machine;
    desc.animState = d.animation;
    desc.boneProfile = d.channel;
    desc.playKind = d.playMode;
    desc.lockOnEnter = d.entryValue;
    desc.soundName = d.sound;
    desc.defaultNext = d.followUp;
    desc.minimumDuration = d.time1;
    desc.reentryDelay = d.time2;
    desc.update = d.update;
    desc.updateData = d.updateData;
    desc.enter = d.enter;
    desc.enterData = d.enterData;
    desc.leave = d.leave;
    desc.leaveData = d.leaveData;
    return desc;
}

/// Stores the new state at its id; the machine keeps the only reference.
AnimPlayerState* Store(AnimPlayerStateMachine* machine, AnimPlayerState* state, int32_t id)
{
    state->AddRef();
    machine->SetState(id, state);
    const bool stored = machine->GetState(id) == state;
    state->Release();
    return stored ? state : nullptr;
}
} // namespace

AnimPlayerState* MoveMSState::AddMoveState(const MoveStateDescription& description)
{
    MoveAnimPlayerStateMachine* machine = mActor ? mActor->GetMovePlayer() : nullptr;
    if (!machine || description.stateId < 0 || description.stateId >= machine->GetStateCount())
        return nullptr;
    MoveAnimPlayerState* state = MoveAnimPlayerState::Allocate();
    if (!state)
        return nullptr;
    state->Init(PlayerDescription(description, mActor, machine));
    state->mMoveMode = description.controllerMode;
    state->mMoveFlags = int32_t(description.controllerFlags);
    state->mMaxStep = description.controllerLimit;
    state->mPriority = description.lastWord;
    return Store(machine, state, description.stateId);
}

AnimPlayerState* MoveMSState::AddStaticState(const MoveStateDescription& description)
{
    StaticAnimPlayerStateMachine* machine = mActor ? mActor->GetStaticPlayer() : nullptr;
    if (!machine || description.stateId < 0 || description.stateId >= machine->GetStateCount())
        return nullptr;
    StaticAnimPlayerState* state = StaticAnimPlayerState::Allocate();
    if (!state)
        return nullptr;
    state->Init(PlayerDescription(description, mActor, machine));
    state->mPriority = description.lastWord;
    return Store(machine, state, description.stateId);
}

// ---- Script functions and registrations ----------------------------------------------------------

namespace
{
/// The longest time a script may give a state, in seconds: the players keep the times as
/// 64-bit clock ticks, which NaN, an infinity or a huge value would not fit.
constexpr float kMaxStateSeconds = 3600.0f;

/// One tuple of a tuning sequence read into values of its own.
struct ParsedTuning
{
    int stateId = 0;
    int animation = 0;
    int followUp = 0;
    int entry = 0;
    bool hasSound = false;
    std::string sound;
    float times[2] = {};
};

/// One tuple of a tuning sequence; false for a tuple of another shape. The numbers' own
/// conversions may run script code: nothing read here is used after it but the copies.
bool ParseTuning(PyObject* item, Py_ssize_t tupleSize, ParsedTuning* out)
{
    if (!PyTuple_Check(item))
        return false;
    const char* sound = nullptr;
    PyObject* ignored = nullptr;
    // The tuple is held while its elements convert: their code cannot free it under the parse.
    Py_INCREF(item);
    const bool parsed = tupleSize == 8
                            ? PyArg_ParseTuple(item, "iiiizffO", &out->stateId, &out->animation, &out->followUp,
                                               &out->entry, &sound, &out->times[0], &out->times[1], &ignored)
                            : PyArg_ParseTuple(item, "iiiizff", &out->stateId, &out->animation, &out->followUp,
                                               &out->entry, &sound, &out->times[0], &out->times[1]);
    if (parsed)
    {
        out->hasSound = sound != nullptr;
        out->sound = sound ? sound : "";
    }
    Py_DECREF(item);
    if (!parsed)
    {
        PyErr_Clear();
        return false;
    }
    return true;
}

/// Applies each tuple of the sequence to the player's state of its id; tuples of another
/// shape, ids without a state and actors that are not animated are skipped. A time outside 0
/// to an hour refuses the whole sequence (nothing is applied) with the function's error.
/// Each tuple is read once, from a copy of the sequence, before anything is applied.
PyObject* TuneStates(PyObject* args, const char* format, const char* function, MoveAnimPlayer player,
                     Py_ssize_t tupleSize)
{
    PyObject* script = nullptr;
    PyObject* states = nullptr;
    if (!PyArg_ParseTuple(args, format, &script, &states))
        return nullptr;
    // A tuple of the items, owned here: the script's list may change while the items convert.
    // Something that is no sequence at all is the script's error, whoever the actor is.
    PyObject* sequence = PySequence_Tuple(states);
    if (!sequence)
    {
        if (PyErr_ExceptionMatches(PyExc_TypeError))
        {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "%s : the states must be a sequence of tuples", function);
        }
        return nullptr;
    }
    if (!HbCastTo<TsAnimActor>(TsFindActorOfScriptObject(script)) || !GetMoveSkillHooks().tuneState)
    {
        Py_DECREF(sequence);
        Py_RETURN_NONE;
    }
    std::vector<ParsedTuning> parsed;
    const Py_ssize_t count = PyTuple_GET_SIZE(sequence);
    for (Py_ssize_t i = 0; i < count; ++i)
    {
        ParsedTuning tuning;
        if (ParseTuning(PyTuple_GET_ITEM(sequence, i), tupleSize, &tuning))
            parsed.push_back(std::move(tuning));
    }
    Py_DECREF(sequence);
    for (const ParsedTuning& tuning : parsed)
        for (const float seconds : tuning.times)
            if (!(seconds >= 0.0f && seconds <= kMaxStateSeconds))
            {
                PyErr_Format(PyExc_ValueError, "%s : the times must be from 0 to %d seconds", function,
                             int(kMaxStateSeconds));
                return nullptr;
            }
    // Looked up again: the conversions' code may have removed the actor.
    auto* actor = HbCastTo<TsAnimActor>(TsFindActorOfScriptObject(script));
    const MoveSkillHooks& hooks = GetMoveSkillHooks();
    if (!actor || !hooks.tuneState)
        Py_RETURN_NONE;
    const double frequency = double(HbPerformanceFrequency());
    for (const ParsedTuning& p : parsed)
    {
        const MoveAnimStateTuning tuning = {p.animation,
                                            p.followUp,
                                            p.entry,
                                            p.hasSound ? p.sound.c_str() : nullptr,
                                            int64_t(double(p.times[0]) * frequency),
                                            int64_t(double(p.times[1]) * frequency)};
        hooks.tuneState(actor, player, p.stateId, &tuning);
    }
    Py_RETURN_NONE;
}

PyObject* MAPInitialization(PyObject*, PyObject* args)
{
    return TuneStates(args, "OO:HMAPInitialization", "MAPInitialization", kMoveAnimPlayer, 8);
}

PyObject* SAPInitialization(PyObject*, PyObject* args)
{
    return TuneStates(args, "OO:HeroSAPInitialization", "SAPInitialization", kStaticAnimPlayer, 7);
}

struct ErrorConstant
{
    const char* name;
    uint32_t value;
};

constexpr ErrorConstant kErrors[] = {
    {"MS_ERROR_NO_AMMO", kMsErrorNoAmmo},
    {"MS_ERROR_MOVE_OUT_ASTAR", kMsErrorMoveOutAstar},
    {"MS_ERROR_MOVE_WORLD_COLL", kMsErrorMoveWorldColl},
    {"MS_ERROR_MOVE_ACTOR_COLL", kMsErrorMoveActorColl},
    {"MS_ERROR_MOVE_NO_PATH", kMsErrorMoveNoPath},
    {"MS_ERROR_MOVE_NO_TARGET", kMsErrorMoveNoTarget},
    {"MS_ERROR_CAN_NOT_SHOOT", kMsErrorCanNotShoot},
    {"MS_ERROR_CAN_NOT_SHOOT_NO_AMMO", kMsErrorCanNotShootNoAmmo},
    {"MS_ERROR_CAN_NOT_SHOOT_REARM", kMsErrorCanNotShootRearm},
    {"MS_ERROR_CAN_NOT_SHOOT_MUST_MOVE", kMsErrorCanNotShootMustMove},
    {"MS_ERROR_CAN_NOT_SHOOT_CLOSE_COLLISION", kMsErrorCanNotShootCloseCollision},
    {"MS_ERROR_MDOF_FINISH", kMsErrorMdofFinish},
};

int RegisterErrors()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (world)
        for (const ErrorConstant& error : kErrors)
            world->AddSkillConstant(error.name, int32_t(error.value));
    return 1;
}

int RegisterFunctions()
{
    TsSkillRegistry* registry = TsSkillRegistry::Instance();
    if (!registry)
        return 0;
    registry->AddSkillFunction(MAPInitialization, "MAPInitialization", "This function is not documented", __FILE__,
                               __LINE__);
    registry->AddSkillFunction(SAPInitialization, "SAPInitialization", "This function is not documented", __FILE__,
                               __LINE__);
    return 1;
}

bool gQueued = false;

[[maybe_unused]] const int gQueuedAtStart = (MoveQueueRegistrations(), 1);
} // namespace

void MoveQueueRegistrations()
{
    if (gQueued)
        return;
    TsSkillRegistry* registry = TsSkillRegistry::Instance();
    if (!registry)
        return;
    registry->AddRegistration(RegisterFunctions);
    registry->AddRegistration(RegisterErrors);
    gQueued = true;
}
