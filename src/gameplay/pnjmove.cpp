// PnjMoveMSState: the soldier's state tables, the skill's operations, its script functions
// and its registration.
#include "pnjmove.h"

#include "animmovectrl.h"
#include "frame.h"
#include "hbclock.h"
#include "moveanimplayerstate.h"
#include "moveblendtables.h"
#include "moveskillhooks.h"
#include "scriptvertex.h"
#include "scriptworldmanager.h"
#include "skillids.h"
#include "staticanimplayerstate.h"
#include "tsactorlayer.h"
#include "tsanimactor.h"
#include "tsanimactorctrl.h"
#include "tsfamilies.h"
#include "tsmotorskills.h"
#include "tsskillregistry.h"
#include "virtualtargetactor.h"
#include "w3danimobject.h"
#include "w3dframe.h"
#include "w3dnode.h"
#include "wscene.h"

#include <Python.h>

#include <cfloat>
#include <cmath>
#include <iterator>

// Moves a soldier through two animation players, one for move states and one for static states,
// both filled from the constant tables below. Setup turns each row into a state whose callbacks
// get the skill, or its fall-bone slot, as data, and then adjusts single states by id. Enter
// resets the per-run values, Loop updates both players and reports the end by error or timer, and
// Exit switches the timer off. The path, progress, timer and shot factor are kept on the skill,
// where the state callbacks can reach them. The script functions at the end request states, set
// targets and the timer, and edit the blend tables the players use.
HB_DEFINE_CLASS_DESC(PnjMoveMSState, MoveMSState);

namespace
{
constexpr float kMax = FLT_MAX;

// Move states: channel 1, entry value 0, time 1 0, in the order Setup creates them.
constexpr PnjStateRow kMoveStates[] = {
    {87, 6, 2, 0x8D0, 0.0f, 1, 0, 11, 0.0f, 0.0f, kPnjTurnToPathTarget, kPnjNone, kPnjNone},
    {88, 11, 2, 0x8D0, 0.0f, 3, 0, 12, 0.0f, 0.0f, kPnjTurnToPathTarget, kPnjNone, kPnjNone},
    {89, 12, 2, 0x8D0, 0.0f, 3, 0, 13, 0.0f, 0.0f, kPnjTurnToPathTarget, kPnjNone, kPnjNone},
    {90, 13, 2, 0x8D0, 0.0f, 1, 0, 26, 0.0f, 0.0f, kPnjTurnToPathTarget, kPnjNone, kPnjNone},
    {11, 6, 2, 0x8D0, kMax, 1, 0, 3, 0.0f, 0.0f, kPnjFollowPath, kPnjFacePathDirection, kPnjNone},
    {12, 11, 2, 0x8D0, kMax, 3, 0, 3, 0.0f, 0.0f, kPnjFollowPath, kPnjFacePathDirection, kPnjNone},
    {13, 12, 2, 0x8D0, kMax, 3, 0, 3, 0.0f, 0.0f, kPnjFollowPath, kPnjFacePathDirection, kPnjNone},
    {14, 6, 2, 0x8D0, 0.0f, 1, 0, 3, 0.0f, 0.0f, kPnjTurnToPathTarget, kPnjNone, kPnjNone},
    {15, 11, 2, 0x8D0, 0.0f, 3, 0, 3, 0.0f, 0.0f, kPnjTurnToPathTarget, kPnjNone, kPnjNone},
    {16, 12, 2, 0x8D0, 0.0f, 3, 0, 3, 0.0f, 0.0f, kPnjTurnToPathTarget, kPnjNone, kPnjNone},
    {26, 13, 2, 0x8D0, kMax, 1, 0, 3, 0.0f, 0.0f, kPnjFollowPath, kPnjFacePathDirection, kPnjNone},
    {27, 13, 2, 0x8D0, 0.0f, 1, 0, 3, 0.0f, 0.0f, kPnjTurnToPathTarget, kPnjNone, kPnjNone},
    {3, 0, 0, 0x0, 0.0f, 3, 0, 3, 0.0f, 0.0f, kPnjNone, kPnjNone, kPnjNone},
    {5, 4, 0, 0x0, 0.0f, 3, 0, 3, 0.0f, 0.0f, kPnjNone, kPnjNone, kPnjNone},
    {6, 5, 0, 0x0, 0.0f, 3, 0, 3, 0.0f, 0.0f, kPnjNone, kPnjNone, kPnjNone},
    {30, 16, 0, 0x8D0, 0.0f, 0, 0, 35, 0.0f, 0.0f, kPnjNone, kPnjNone, kPnjNone},
    {7, 1, 6, 0x8D0, 0.0f, 1, 0, 7, 0.0f, 0.0f, kPnjAimUpdate, kPnjAimEnter, kPnjAimLeave},
    {8, 1, 6, 0x8D0, 0.0f, 0, 0, 9, 0.0f, 0.0f, kPnjAimOnceUpdate, kPnjNone, kPnjNone},
    {9, 1, 6, 0x8D0, 0.0f, 1, 0, 9, 0.0f, 0.0f, kPnjAimOnceUpdate, kPnjNone, kPnjNone},
    {22, 7, 2, 0x8DB, kMax, 1, 0, 7, 0.0f, 0.0f, kPnjWalkAimUpdate, kPnjAimEnter, kPnjAimLeave},
    {17, 7, 2, 0x8D0, 0.0f, 1, 0, 7, 0.0f, 0.0f, kPnjTurnToPathTarget, kPnjNone, kPnjNone},
    {35, 16, 0, 0x8D0, 0.0f, 1, 0, 3, 0.0f, 0.0f, kPnjAimUpdate, kPnjNone, kPnjNone},
    {40, 17, 2, 0x8D0, 0.0f, 1, 0, 35, 0.0f, 0.0f, kPnjTurnToPathTarget, kPnjNone, kPnjNone},
    {18, 8, 6, 0x8D0, kMax, 1, 0, 7, 0.0f, 0.0f, kPnjStrafeUpdate, kPnjNone, kPnjNone},
    {19, 9, 6, 0x8D0, kMax, 1, 0, 7, 0.0f, 0.0f, kPnjStrafeUpdate, kPnjNone, kPnjNone},
    {20, 8, 6, 0x8D0, kMax, 0, 0, 7, 0.0f, 0.0f, kPnjStrafeCheck, kPnjNone, kPnjNone},
    {21, 9, 6, 0x8D0, kMax, 0, 0, 7, 0.0f, 0.0f, kPnjStrafeCheck, kPnjNone, kPnjNone},
    {50, 35, 0, 0x8D0, kMax, 1, 0, 3, 0.0f, 0.0f, kPnjNone, kPnjNone, kPnjNone},
    {91, 84, 0, 0x8D0, kMax, 0, 0, 0, 0.0f, 0.0f, kPnjNone, kPnjDeathEnter, kPnjDeathLeave},
    {43, 38, 0, 0x8D0, kMax, 0, 0, 0, 0.0f, 0.0f, kPnjNone, kPnjDeathEnter, kPnjDeathLeave},
    {44, 39, 0, 0x8D0, kMax, 0, 0, 0, 0.0f, 0.0f, kPnjNone, kPnjDeathEnter, kPnjDeathLeave},
    {45, 40, 0, 0x8D0, kMax, 0, 0, 0, 0.0f, 0.0f, kPnjNone, kPnjDeathEnter, kPnjDeathLeave},
    {46, 41, 0, 0x8D0, kMax, 0, 0, 0, 0.0f, 0.0f, kPnjNone, kPnjDeathEnter, kPnjDeathLeave},
    {47, 42, 0, 0x8D0, kMax, 0, 0, 0, 0.0f, 0.0f, kPnjNone, kPnjDeathEnter, kPnjDeathLeave},
    {48, 43, 0, 0x8D0, kMax, 0, 0, 0, 0.0f, 0.0f, kPnjNone, kPnjDeathEnter, kPnjDeathLeave},
    {49, 29, 0, 0x8D0, kMax, 0, 0, 0, 0.0f, 0.0f, kPnjNone, kPnjNeutralizedEnter, kPnjNeutralizedLeave},
    {33, 22, 0, 0x10D0, 0.0f, 0, 0, 28, 0.0f, 0.0f, kPnjNone, kPnjReloadEnter, kPnjReloadLeave},
    {34, 21, 0, 0x10D0, 0.0f, 0, 0, 28, 0.0f, 0.0f, kPnjNone, kPnjShootEnter, kPnjShootLeave},
    {55, 23, 6, 0xD0, kMax, 0, 0, 3, 0.0f, 0.0f, kPnjNone, kPnjNone, kPnjNone},
    {77, 70, 6, 0xD0, kMax, 0, 0, 3, 0.0f, 0.2f, kPnjNone, kPnjNone, kPnjNone},
    {86, 71, 6, 0xD0, 0.0f, 0, 0, 3, 0.0f, 0.0f, kPnjNone, kPnjNone, kPnjNone},
};

// Static states: channel 2, follow-up 0, no update callback.
constexpr PnjStateRow kStaticStates[] = {
    {7, 2, 0, 0, 0.0f, 2, 1, 0, 0.0f, 0.0f, kPnjNone, kPnjShootEnter, kPnjShootLeave},
    {12, 31, 0, 0, 0.0f, 0, 0, 0, 0.0f, 0.0f, kPnjNone, kPnjNone, kPnjNone},
    {13, 32, 0, 0, 0.0f, 0, 0, 0, 0.0f, 0.0f, kPnjNone, kPnjNone, kPnjNone},
    {14, 33, 0, 0, 0.0f, 0, 0, 0, 0.0f, 0.0f, kPnjNone, kPnjNone, kPnjNone},
    {15, 34, 0, 0, 0.0f, 0, 1, 0, 0.0f, 0.0f, kPnjNone, kPnjNone, kPnjNone},
    {16, 3, 0, 0, 0.0f, 0, 0, 0, 0.0f, 0.0f, kPnjNone, kPnjReloadEnter, kPnjReloadLeave},
    {30, 49, 0, 0, 0.0f, 1, 0, 0, 0.1f, 0.1f, kPnjNone, kPnjNone, kPnjNone},
};

// Option lists of Setup.
constexpr int32_t kNotInterruptible[] = {91, 43, 44, 45, 46, 47, 48, 49};
// These turn toward the path and have a walking state as follow-up (11, 12, 13, 26), so their end
// is only halfway through the move. States 14, 15, 16 and 27 turn the same way but lead to 3, and
// keep their notification.
constexpr int32_t kSilentEnd[] = {87, 88, 89, 90};
// Setup applies these ids to the move player only, so the 7 here is the aiming move state, not the
// shooting state 7 of the static player.
constexpr int32_t kFirstPriority[] = {55, 77, 91, 43, 44, 45, 46, 47, 48, 49, 7};

// Serves the leave column as well as the update column, because both kinds of callback share one
// signature. An id of the enter kind falls to the default and gives null, so a row with an id in
// the wrong column loses that callback without any error.
AnimPlayerState::Callback UpdateCallbackOf(PnjCallback id)
{
    using namespace PnjCallbacks;
    switch (id)
    {
    case kPnjTurnToPathTarget:
        return TurnToPathTarget;
    case kPnjFollowPath:
        return FollowPath;
    case kPnjWalkAimUpdate:
        return WalkAimUpdate;
    case kPnjStrafeUpdate:
        return StrafeUpdate;
    case kPnjStrafeCheck:
        return StrafeCheck;
    case kPnjAimLeave:
        return AimLeave;
    case kPnjAimUpdate:
        return AimUpdate;
    case kPnjAimOnceUpdate:
        return AimOnceUpdate;
    case kPnjShootLeave:
        return ShootLeave;
    case kPnjReloadLeave:
        return ReloadLeave;
    case kPnjDeathLeave:
        return DeathLeave;
    case kPnjNeutralizedLeave:
        return NeutralizedLeave;
    default:
        return nullptr;
    }
}

// Enter callbacks have a type of their own, hence a second lookup. Update and leave ids give null
// here.
AnimPlayerState::EnterCallback EnterCallbackOf(PnjCallback id)
{
    using namespace PnjCallbacks;
    switch (id)
    {
    case kPnjFacePathDirection:
        return FacePathDirection;
    case kPnjAimEnter:
        return AimEnter;
    case kPnjShootEnter:
        return ShootEnter;
    case kPnjReloadEnter:
        return ReloadEnter;
    case kPnjDeathEnter:
        return DeathEnter;
    case kPnjNeutralizedEnter:
        return NeutralizedEnter;
    default:
        return nullptr;
    }
}

// Setup asks this for a row's enter id only, and the answer decides the data pointer of all three
// callbacks in that row.
bool IsDeath(PnjCallback id)
{
    return id == kPnjDeathEnter || id == kPnjDeathLeave || id == kPnjNeutralizedEnter || id == kPnjNeutralizedLeave;
}

// Without a clock the step is 0, so the skill's timer stands still instead of ending the skill.
float FrameSeconds()
{
    HbGameClock* clock = HbGameClock::Instance();
    return clock ? clock->mStepSeconds : 0.0f;
}

// Null when the world, the scene or its root is absent; PnjSetTarget then leaves the aim node
// without a parent.
W3dNode* LevelRoot()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    WScene* scene = world ? world->GetScene() : nullptr;
    return scene ? scene->GetRoot() : nullptr;
}
} // namespace

// ---- The skill ------------------------------------------------------------------------------

PnjMoveMSState::PnjMoveMSState(TsAnimActor* actor) : MoveMSState(actor)
{
    SetName(kName);
}

// States are recognised by their data pointer, not by their id, so a state that another skill has
// since prepared again keeps its callbacks. An actor without players leaves nothing to do.
PnjMoveMSState::~PnjMoveMSState()
{
    // States made by this skill may outlive it in players another skill did not prepare again:
    // they lose the callbacks that would reach it.
    AnimPlayerStateMachine* players[2] = {mActor ? mActor->GetMovePlayer() : nullptr,
                                          mActor ? mActor->GetStaticPlayer() : nullptr};
    // Setup hands out two addresses as callback data: the skill itself, and its fall-bone slot for
    // the death and neutralized rows. Both lie inside this object and dangle once it is gone, so
    // both must be matched.
    const void* mine[2] = {this, &mFallBoneTarget};
    auto owned = [&mine](const void* data) { return data && (data == mine[0] || data == mine[1]); };
    for (AnimPlayerStateMachine* player : players)
        for (int32_t id = 0; player && id < player->GetStateCount(); ++id)
            if (AnimPlayerState* state = player->GetState(id))
            {
                // Each callback is tested by itself, since one state can mix data of different
                // owners. Function and data are cleared as a pair.
                if (owned(state->mUpdateData))
                    state->mUpdate = nullptr, state->mUpdateData = nullptr;
                if (owned(state->mEnterData))
                    state->mEnter = nullptr, state->mEnterData = nullptr;
                if (owned(state->mLeaveData))
                    state->mLeave = nullptr, state->mLeaveData = nullptr;
                if (owned(state->mChooseData))
                    state->mChoose = nullptr, state->mChooseData = nullptr;
                if (owned(state->mCanContinueData))
                    state->mCanContinue = nullptr, state->mCanContinueData = nullptr;
            }
}

// The order matters: the players are initialised first, then get their blend tables, then their
// states, and only then can the options by id find a state to change.
void PnjMoveMSState::Setup()
{
    // A negative duration means no timer; Loop counts only from 0 upward.
    mTimerDuration = -1.0f;
    mTurnRate = kTurnRate;
    mPath.SetActor(mActor);
    if (mActor)
        mLookAt.Init(mActor, 0);

    // The fall target exists only on skeletons with the bone; the controller refuses others.
    mFallBoneTarget = -1;
    // The slot stays at -1 without a move controller. Its address, not its value, goes to the
    // death states below, so they read whatever it holds when they run.
    if (AnimMoveCtrl* controller = mActor ? mActor->GetMoveController() : nullptr)
        mFallBoneTarget = controller->AddBoneTarget(kFallBone, 40.0f, 2.0f, AnimMoveCtrl::kProbeSphere, nullptr);

    const MoveSkillHooks& hooks = GetMoveSkillHooks();
    if (mActor && hooks.initPlayer)
    {
        // The player pointers are fetched only after this call, because the hook sets the players
        // up. Fetching them earlier could give null or outdated pointers.
        hooks.initPlayer(mActor, kMoveAnimPlayer, kMoveStateSlots, 3);
        hooks.initPlayer(mActor, kStaticAnimPlayer, kStaticStateSlots, 0);
    }
    // This is the same table that PnjMAPTransition writes to, so its blend times belong to no
    // single soldier.
    if (AnimPlayerStateMachine* move = mActor ? mActor->GetMovePlayer() : nullptr)
        move->SetBlendTable(PnjMapTransitions());
    if (AnimPlayerStateMachine* still = mActor ? mActor->GetStaticPlayer() : nullptr)
        still->SetBlendTable(PnjSapTransitions());

    // Copies a row field by field into the description the base skill takes. The channel is a
    // parameter because the rows do not carry it.
    auto describe = [this](const PnjStateRow& row, int32_t channel)
    {
        MoveStateDescription d;
        d.stateId = row.state;
        d.animation = row.animation;
        d.controllerMode = row.controllerMode;
        d.controllerFlags = row.controllerFlags;
        d.controllerLimit = row.controllerLimit;
        d.channel = channel;
        d.playMode = row.playMode;
        d.entryValue = row.entryValue;
        // Follow-ups chain the states: 87 turns toward the path and names 11, 11 follows the path
        // and names 3, and 3 has no callbacks, so the soldier comes to rest there.
        d.followUp = row.followUp;
        d.time1 = row.time1;
        d.time2 = row.time2;
        // Death and neutralized callbacks receive a pointer to the bone-target slot, all others
        // the skill. The enter column decides for the whole row, so a death leave callback must
        // stand beside a death or neutralized enter callback, or it would read the skill as a bone
        // slot.
        void* data = IsDeath(row.enter) ? static_cast<void*>(&mFallBoneTarget) : static_cast<void*>(this);
        d.update = UpdateCallbackOf(row.update);
        d.updateData = d.update ? data : nullptr;
        d.enter = EnterCallbackOf(row.enter);
        d.enterData = d.enter ? data : nullptr;
        // The leave id goes through the update lookup because the signatures match; AimLeave, for
        // example, is found there.
        d.leave = UpdateCallbackOf(row.leave);
        d.leaveData = d.leave ? data : nullptr;
        return d;
    };
    for (const PnjStateRow& row : kMoveStates)
        AddMoveState(describe(row, 1));
    for (const PnjStateRow& row : kStaticStates)
        AddStaticState(describe(row, 2));

    // The options below need both players. If either is missing, Setup stops here with the states
    // added but none of the flags or choosers set.
    AnimPlayerStateMachine* move = mActor ? mActor->GetMovePlayer() : nullptr;
    AnimPlayerStateMachine* still = mActor ? mActor->GetStaticPlayer() : nullptr;
    if (!move || !still)
        return;
    // These are the death rows 91 and 43 to 48, and the neutralized row 49. An id without a state
    // is skipped.
    for (int32_t id : kNotInterruptible)
        if (AnimPlayerState* state = move->GetState(id))
            state->mExclusive = 1;
    for (int32_t id : kSilentEnd)
        if (AnimPlayerState* state = move->GetState(id))
            state->mNotify = 0;
    for (int32_t id : kFirstPriority)
        if (AnimPlayerState* state = move->GetState(id))
            state->mPriority = 1;
    // A table row has no column for a chooser, so choosers are attached to the finished states.
    // The data is the skill, which lets the destructor find and clear them.
    auto choose = [this](AnimPlayerStateMachine* machine, int32_t id, AnimPlayerState::Callback callback)
    {
        if (AnimPlayerState* state = machine->GetState(id))
        {
            state->mChoose = callback;
            state->mChooseData = this;
        }
    };
    // Ids are separate for each player: 7 on the static player is the shot, 7 on the move player
    // is aiming, and each gets its own chooser.
    choose(still, 7, PnjCallbacks::ChooseShootAnim);
    choose(still, 16, PnjCallbacks::ChooseReloadAnim);
    choose(move, 22, PnjCallbacks::ChooseWalkAimAnim);
    choose(move, 7, PnjCallbacks::ChooseAimAnim);
    // Only the shot gets a continue callback, and the rows have no column for that either.
    if (AnimPlayerState* shoot = still->GetState(7))
    {
        shoot->mCanContinue = PnjCallbacks::ShootRepeat;
        shoot->mCanContinueData = this;
    }
}

// The timer's duration is left alone, so one set by script before the skill starts still holds;
// only the elapsed time begins again at 0.
void PnjMoveMSState::Enter()
{
    mTimerElapsed = 0.0f;
    mProgress.Restart();
    if (AnimMoveCtrl* controller = mActor ? mActor->GetMoveController() : nullptr)
    {
        // The mask is set again on every entry, after the reset, so it does not depend on what ran
        // on this controller before.
        controller->Reset();
        controller->SetFamilyMask(HeroFamily | HeroEnemyFamily);
    }
}

// Switching the timer off here limits a duration to one run; otherwise the next run would end
// after the old time although no script asked for it.
void PnjMoveMSState::Exit()
{
    MoveMSState::Exit();
    mTimerDuration = -1.0f;
    mLookAt.Stop();
}

// Returns 1 while the skill goes on and 0 once it has failed or its time is up. A state request
// alone does not end it.
int32_t PnjMoveMSState::Loop()
{
    // A walk no state watched last frame is a new one when one watches it again.
    if (!mProgressWatched)
        mProgress.Restart();
    // Cleared before the players update, so that a walking state can set it again during this
    // frame. Clearing it afterwards would restart the progress on every call.
    mProgressWatched = false;
    if (mActor)
    {
        if (AnimPlayerStateMachine* move = mActor->GetMovePlayer())
            move->Update();
        if (AnimPlayerStateMachine* still = mActor->GetStaticPlayer())
            still->Update();
    }
    // Checked after the players, so that a failure reported by a state callback ends the skill in
    // the same frame, and before the timer, because Succeed would wipe the error code.
    TsMotorSkills* table = mOwner ? mOwner->GetMotorSkills() : nullptr;
    if (table && table->mError != 0)
        return 0;
    // The comparison is strict. With a duration of 1.0 and steps of 0.25, the fourth step reaches
    // 1.0 and goes on, and the fifth reaches 1.25 and ends the skill. A duration of 0 ends it on
    // the first step longer than 0.
    if (mTimerDuration >= 0.0f)
    {
        mTimerElapsed += FrameSeconds();
        if (mTimerElapsed > mTimerDuration)
        {
            mTimerElapsed = 0.0f;
            Succeed();
            return 0;
        }
    }
    if (table)
        table->mFlags |= TsMotorSkills::kRunning;
    return 1;
}

// Progress restarts first, so that the advance toward the old target is not held against the new
// one. The result is that of the path's start. PnjSetMoveTarget calls this through the virtual
// method, so a tank plans in its own way.
int32_t PnjMoveMSState::SetTargetPosition(const Vector* point, int32_t pathMode)
{
    mProgress.Restart();
    mPath.SetTargetPosition(point);
    return mPath.Start(pathMode, 0.0f);
}

int32_t PnjMoveMSState::SetTargetActor(TsActor* target, int32_t pathMode)
{
    mProgress.Restart();
    mPath.SetTargetActor(target);
    return mPath.Start(pathMode, 0.0f);
}

// The code must not be 0: Loop looks at mError, not at the failed flag, and would carry on.
void PnjMoveMSState::Fail(uint32_t code)
{
    if (TsMotorSkills* table = mOwner ? mOwner->GetMotorSkills() : nullptr)
    {
        table->mFlags |= TsMotorSkills::kFailed;
        table->mError = code;
    }
}

// Sets the flag but stops nothing by itself. With the error at 0, Loop keeps returning 1 unless
// the timer ends it, which is why the timer branch returns 0 on its own.
void PnjMoveMSState::Succeed()
{
    if (TsMotorSkills* table = mOwner ? mOwner->GetMotorSkills() : nullptr)
    {
        table->mFlags |= TsMotorSkills::kSucceeded;
        table->mError = 0;
    }
}

// An owner that is not an animated actor gets no skill, since the players and the move controller
// come from TsAnimActor.
TsMotorSkill* PnjMoveMSState::Create(TsActor* owner, PyObject* parameters)
{
    auto* actor = HbCastTo<TsAnimActor>(owner);
    return actor ? TsSetUpMotorSkill(new PnjMoveMSState(actor), parameters) : nullptr;
}

// Hands out the constant table itself, so the caller must not free it. The count is written
// unconditionally and needs a valid pointer.
const PnjStateRow* PnjMoveStates(int32_t* count)
{
    *count = int32_t(std::size(kMoveStates));
    return kMoveStates;
}

const PnjStateRow* PnjStaticStates(int32_t* count)
{
    *count = int32_t(std::size(kStaticStates));
    return kStaticStates;
}

// ---- Script functions and registration ------------------------------------------------------

namespace
{
// Null when the actor found is not an animated one; callers test for that and ignore the request.
TsAnimActor* AnimActorOf(PyObject* script)
{
    return HbCastTo<TsAnimActor>(TsFindActorOfScriptObject(script));
}

/// The soldier (or tank) move skill the actor runs now, or null.
PnjMoveMSState* CurrentSkill(TsActor* actor)
{
    TsMotorSkills* table = actor ? actor->GetMotorSkills() : nullptr;
    return table ? HbCastTo<PnjMoveMSState>(table->GetCurrent()) : nullptr;
}

/// The actor's skill of that name when it is a soldier move skill, or null.
PnjMoveMSState* NamedSkill(TsActor* actor)
{
    TsMotorSkills* table = actor ? actor->GetMotorSkills() : nullptr;
    // The lookup uses the soldier skill's name whatever the actor is running, so a value can be
    // stored before the skill is entered.
    return table ? HbCastTo<PnjMoveMSState>(table->FindSkill(PnjMoveMSState::kName)) : nullptr;
}

// The format must describe exactly two ints, a float and an int, matching the four variables. On a
// mismatch in the script's arguments the Python error is already set and null passes it on.
PyObject* Transition(PyObject* args, const char* format, HbIntHashMap* table)
{
    int from = 0, to = 0, both = 0;
    float seconds = 0.0f;
    if (!PyArg_ParseTuple(args, format, &from, &to, &seconds, &both))
        return nullptr;
    PnjSetBlendTime(table, from, to, seconds, both);
    Py_RETURN_NONE;
}

PyObject* PnjMAPTransition(PyObject*, PyObject* args)
{
    return Transition(args, "iifi:PnjMAPTransition", PnjMapTransitions());
}

PyObject* PnjSAPTransition(PyObject*, PyObject* args)
{
    return Transition(args, "iifi:PnjSAPTransition", PnjSapTransitions());
}

PyObject* Request(PyObject* args, const char* format, bool withParameter, bool move)
{
    PyObject* script = nullptr;
    int state = 0, parameter = 0;
    // The flag must agree with the format: "Oi" fills two variables and "Oii" three. Without a
    // parameter, the request is sent with 0.
    const bool parsed = withParameter ? PyArg_ParseTuple(args, format, &script, &state, &parameter)
                                      : PyArg_ParseTuple(args, format, &script, &state);
    if (!parsed)
        return nullptr;
    // A script object without an animated actor is no error; the script gets None just as after a
    // successful request.
    if (TsAnimActor* actor = AnimActorOf(script))
    {
        if (move)
            TsAnimActorRequestMoveState(actor, state, parameter);
        else
            TsAnimActorRequestStaticState(actor, state, parameter);
    }
    Py_RETURN_NONE;
}

PyObject* PnjMAPSetState(PyObject*, PyObject* args)
{
    return Request(args, "Oi:PnjMAPSetState", false, true);
}

// Both repeat functions report their argument errors under PnjMAPSetState, as scripts expect.
PyObject* PnjMAPRepeatState(PyObject*, PyObject* args)
{
    return Request(args, "Oii:PnjMAPSetState", true, true);
}

PyObject* PnjSAPSetState(PyObject*, PyObject* args)
{
    return Request(args, "Oi:PnjSAPSetState", false, false);
}

PyObject* PnjSAPRepeatState(PyObject*, PyObject* args)
{
    return Request(args, "Oii:PnjMAPSetState", true, false);
}

// Reaches only the skill running now. With another skill running, or a target that is neither a
// vertex nor an actor's script object, nothing happens and the script still gets None. The result
// of starting the path is not reported either.
PyObject* PnjSetMoveTarget(PyObject*, PyObject* args)
{
    PyObject* script = nullptr;
    PyObject* target = nullptr;
    int mode = 0;
    if (!PyArg_ParseTuple(args, "OOi:PnjSetMoveTarget", &script, &target, &mode))
        return nullptr;
    PnjMoveMSState* skill = CurrentSkill(TsFindActorOfScriptObject(script));
    if (!skill)
        Py_RETURN_NONE;
    if (ScriptIsVertex(target))
    {
        const auto* vertex = reinterpret_cast<const ScriptVertex*>(target);
        const Vector point = {vertex->x, vertex->y, vertex->z};
        skill->SetTargetPosition(&point, mode);
    }
    else if (TsActor* actor = TsFindActorOfScriptObject(target))
        skill->SetTargetActor(actor, mode);
    Py_RETURN_NONE;
}

/// The factor goes to the skill the soldier runs, else to his soldier move skill.
void StoreShotFactor(TsActor* actor, float factor)
{
    PnjMoveMSState* skill = CurrentSkill(actor);
    if (!skill)
        skill = NamedSkill(actor);
    if (skill)
        skill->mShotFactor = factor;
}

/// Where a soldier aims on an actor: a figure's first shooting frame (its chest), so that the
/// rounds go at the body rather than at the feet on the node's origin; any other node's own
/// frame. Null without a frame.
Frame* AttachmentFrame(W3dNode* node)
{
    if (!node)
        return nullptr;
    if (auto* model = HbCastTo<W3dAnimObject>(node))
        if (Frame* chest = model->GetShootFrame(0))
            return chest;
    return node->GetEngineFrame();
}

// Aiming goes through a helper node. For a point it hangs under the level root; for an actor it
// hangs under that actor's node and so moves with it.
PyObject* PnjSetTarget(PyObject*, PyObject* args)
{
    PyObject* script = nullptr;
    PyObject* target = nullptr;
    float factor = 0.0f;
    if (!PyArg_ParseTuple(args, "OOf:PnjSetTarget", &script, &target, &factor))
        return nullptr;
    TsAnimActor* soldier = AnimActorOf(script);
    if (!soldier)
        Py_RETURN_NONE;
    // When the soldier's target is not a virtual target with a node, nothing is moved, but the
    // shot factor is still stored below.
    auto* aim = HbCastTo<VirtualTargetActor>(soldier->GetTarget());
    W3dNode* aimNode = aim ? aim->GetNode() : nullptr;
    if (ScriptIsVertex(target))
    {
        if (aimNode)
        {
            const auto* vertex = reinterpret_cast<const ScriptVertex*>(target);
            const Vector point = {vertex->x, vertex->y, vertex->z};
            // A fixed point: no actor's loss may move it any more.
            aim->SetTarget(HbHandlePtr());
            // The node may still hang under the actor aimed at before. Left there, it would go on
            // following that actor instead of marking a fixed point.
            aim->RemoveNodeFromParent();
            if (W3dNode* root = LevelRoot())
                root->AttachChild(aimNode);
            // Set after the node has its new parent, because a world position is worked out
            // against the parent's transform.
            aimNode->SetWorldPosition(&point);
        }
        StoreShotFactor(soldier, factor);
    }
    else if (TsActor* other = TsFindActorOfScriptObject(target))
    {
        if (aimNode)
        {
            // Drops the offset left by an earlier target. After a fixed point at (10, 0, 5), for
            // example, the node would otherwise sit that far from the actor's chest.
            if (Frame* frame = aimNode->GetEngineFrame())
                Frame::SetIdentity(frame);
            W3dNode* otherNode = other->GetNode();
            // AttachmentFrame accepts a null node and returns null for it, so otherNode is valid
            // inside this branch.
            if (Frame* attachment = AttachmentFrame(otherNode))
            {
                otherNode->AddChild(aimNode, attachment);
                // Linked only once the node really hangs under the actor. The branch for points
                // clears this same link.
                aim->SetTarget(HbHandlePtr(other));
            }
        }
        StoreShotFactor(soldier, factor);
    }
    Py_RETURN_NONE;
}

PyObject* PnjSetTimer(PyObject*, PyObject* args)
{
    PyObject* script = nullptr;
    float seconds = 0.0f;
    if (!PyArg_ParseTuple(args, "Of:PnjSetTimer", &script, &seconds))
        return nullptr;
    // The elapsed time is not reset. Shortening a running timer from 10 to 3 seconds after 2 have
    // been counted ends the skill about one second later. A negative value switches the timer off.
    if (PnjMoveMSState* skill = NamedSkill(TsFindActorOfScriptObject(script)))
        skill->mTimerDuration = seconds;
    Py_RETURN_NONE;
}

// Makes the script functions and the skill itself known to the registry in one go. The names in
// the table are the ones scripts call, so they must match the scripts exactly.
int Register(TsSkillRegistry& registry)
{
    struct Row
    {
        PyCFunction function;
        const char* name;
    };
    static const Row kFunctions[] = {
        {PnjMAPTransition, "PnjMAPTransition"}, {PnjSAPTransition, "PnjSAPTransition"},
        {PnjMAPSetState, "PnjMAPSetState"},     {PnjMAPRepeatState, "PnjMAPRepeatState"},
        {PnjSAPSetState, "PnjSAPSetState"},     {PnjSAPRepeatState, "PnjSAPRepeatState"},
        {PnjSetMoveTarget, "PnjSetMoveTarget"}, {PnjSetTarget, "PnjSetTarget"},
        {PnjSetTimer, "PnjSetTimer"},
    };
    for (const Row& row : kFunctions)
        registry.AddSkillFunction(row.function, row.name, "This function is not documented", __FILE__, __LINE__);
    // The registry gets Create as the factory, so skills are made per actor on demand rather than
    // here.
    registry.AddSkillState(kMsPnjMoveId, PnjMoveMSState::kName, __FILE__, PnjMoveMSState::Create, __LINE__);
    return 1;
}
} // namespace

// Defines the function that queues Register, which keeps the helpers above private to this unit.
TS_DEFINE_QUEUED_REGISTRATION(PnjMoveQueueRegistrations, Register);
