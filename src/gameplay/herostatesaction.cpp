// The hero's action, ladder and special states: the script's control, the take-down, death,
// the four strikes, the reload with hold mode 1, the flinch after a heavy hit, the weapon wheel
// and the weapon change, and the climb up and down a ladder; with the ladder's helpers, the
// damage events and the stage's inventory lock and wheel.
#include "animmovectrl.h"
#include "eboxcontract.h"
#include "frame.h"
#include "gameprofile.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "hbcontroller.h"
#include "hbinputmanager.h"
#include "hbrandom.h"
#include "hero.h"
#include "heroaimtarget.h"
#include "heroinput.h"
#include "heromove.h"
#include "heromovehelper.h"
#include "herostates_local.h"
#include "rdanim.h"
#include "rdanimmotor.h"
#include "rdanimset.h"
#include "scriptworldmanager.h"
#include "tsanimactorctrl.h"
#include "tsweaponshoot.h"
#include "w3dcollision.h"
#include "w3dnode.h"
#include "weaponshoot.h"

#include <cmath>
#include <string>

using namespace herostates;

namespace
{
constexpr float kStandingHeight = 180.0f;
constexpr float kCrouchedHeight = 110.0f;
constexpr float kLadderDistance = 38.3f;
/// The step off the top rises over a ledge this far above the climber's feet at most.
constexpr float kLadderTopRise = 170.0f;
/// How far under his feet the landing off a ladder looks for the ground (a climb cut short
/// leaves him anywhere on it), in steps of the ground snap's reach.
constexpr float kLadderLandDepth = 980.0f;
constexpr float kLadderLandStep = 140.0f;
/// Stepping off at the top he rises this far over the ladder's top, clear of its edge, and no
/// further, whatever the rise of the step's animation.
constexpr float kLadderTopClearance = 2.0f;
/// How far under his feet a climb down looks for what stands under him.
constexpr float kLadderGroundDepth = 2000.0f;
constexpr int32_t kDamageEvents[] = {Hero::kEventHit, Hero::kEventStrike, Hero::kEventExplosion,
                                     Hero::kEventVibrations};

HeroStageHooks gStageHooks;
int32_t gInventoryLock = 0;
int32_t gCloseRequests = 0;
HeroLadderContactReader gLadderReader = nullptr;

/// A climb begun and not ended, and whether the camera still looks along the ladder (a climb
/// started from the top).
struct Climb
{
    bool on = false;
    bool cameraAlong = false;
    /// The ladder's top, from the face the hero was put on.
    bool topKnown = false;
    float top = 0.0f;
    /// Set by the step off at the top or the foot, whose animation has done its move by then.
    bool steppingOff = false;
};
Climb gClimb;

/// The camera's look along the ladder ends, once.
void EndCameraAlong()
{
    if (!gClimb.cameraAlong)
        return;
    gClimb.cameraAlong = false;
    HeroSetCameraAction(0, nullptr);
}

bool IsLadderCode(int32_t code)
{
    switch (code)
    {
    case kHeroLadderMoveUp:
    case kHeroLadderMoveDown:
    case kHeroLadderUpStart:
    case kHeroLadderUpEnd:
    case kHeroLadderDownStart:
    case kHeroLadderDownEnd:
    case kHeroLadderStand:
        return true;
    default:
        return false;
    }
}

/// The move player's ladder states (the starts, ends, moves and stands up and down).
constexpr int32_t kLadderMapFirst = 78;
constexpr int32_t kLadderMapLast = 85;
/// The animation the step off a ladder's top plays (the move player's state 81).
constexpr int32_t kLadderUpEndAnim = 65;

/// Whether a body stands in the way of the step off the ladder's top (its animation's whole
/// motion, kept under the top's clearance): he would reach it in the air, or stand in it on the
/// top with no way out of it, where nobody can put him out of it.
bool LadderWayOffHeld(TsActor* hero);

/// The move player's current state gives way at once to the next request and its animation moves
/// the hero no more: the state entered may have put him elsewhere (on the ground, where a script
/// put him). A locked state (a roll, a step on or off a ladder) would otherwise play to its end
/// before the request is heard, carrying him on by its motion from there; only locked ones, or
/// any when all.
void CutMovePlayerState(TsActor* hero, bool all)
{
    AnimPlayerStateMachine* map = HeroGetAnimPlayer(hero, kHeroMovePlayer);
    AnimPlayerState* state = map ? map->GetCurrentState() : nullptr;
    if (!state || (!all && state->mLock != 1))
        return;
    state->mLock = 0;
    state->Prepare(0.0f);
}

GameProfile* CurrentProfile()
{
    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    GameProfile* profile = state ? state->GetProfile() : nullptr;
    return profile ? profile : (manager ? manager->GetProfile() : nullptr);
}

float Height()
{
    return HeroIsCrouched() ? kCrouchedHeight : kStandingHeight;
}

Vector PositionOf(TsActor* hero)
{
    W3dNode* node = hero ? hero->GetNode() : nullptr;
    const Vector* at = node ? node->GetWorldPosition() : nullptr;
    return at ? *at : Vector{0.0f, 0.0f, 0.0f};
}

/// The hero's node looks along the horizontal part of the direction (nothing when it has none).
void LookAlongFlat(TsActor* hero, Vector direction)
{
    direction.y = 0.0f;
    const float length = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    W3dNode* node = hero ? hero->GetNode() : nullptr;
    if (!node || !(length > 0.0f))
        return;
    direction = {direction.x / length, 0.0f, direction.z / length};
    node->LookAlong(&direction);
}

/// The next state of the strikes' move animation: aiming or not, walking or standing.
void StrikeNextState(TsActor* hero, int32_t aimWalk, int32_t aimStand, int32_t walk, int32_t stand)
{
    if (!HbCastTo<WeaponShoot>(InHand(hero)))
        HeroFaceMoveDirection(hero);
    SetMoveNextByLock(hero, aimWalk, aimStand, walk, stand);
}

// ---- Under a script's control ----------------------------------------------------------------------

class HeroState_DoNothing : public HeroGameState
{
public:
    using HeroGameState::HeroGameState;

    void Enter(TsActor* hero) override
    {
        HeroStateCommonEnter(hero, this);
        // The hero's own actions give way to the script's context; what each controller had
        // before comes back when the state ends, even when no context was pushed before.
        if (HbInputManager* input = HbInputManager::Instance())
        {
            for (int32_t slot = 0; slot < HbInputManager::kSlotCount; ++slot)
            {
                HbController* controller = input->GetSlotController(slot);
                mContexts[slot] = controller ? controller->GetContext() : -1;
            }
            mPushed = input->PushCommandContext(kHeroMotorControlContext);
        }
        HeroAimLockEndAndHideSight(hero);
        // Stood up under the script's hand, where he has room to stand: seen standing, not as the
        // crouch he came from. Where he has none, he stays crouched, and is seen so.
        const bool low = HeroIsCrouched() && !HeroRoomToStand(hero);
        if (low)
            HeroSetPosture(hero, 3);
        else
        {
            HeroSetCrouched(0);
            HeroSetPostureUpright(hero, 0);
        }
        HeroDisableDamageEvents(hero);
        HeroRequestStacksClear();
        // Whatever he was doing stops under the script's hand: a roll or a strike must not carry
        // him on from where the script then puts him.
        CutMovePlayerState(hero, false);
        ForceMap(low ? 28 : 3);
        ForceSap(1);
        HeroSetCameraPreset(low ? 4 : 1);
    }
    int32_t Decide(TsActor*) override { return GetCode(); }
    void Exit(TsActor* hero) override
    {
        HeroEnableDamageEvents(hero);
        GiveContextBack();
    }
    /// A hero removed under the script's control (no Exit then) gives the player's input back
    /// all the same, or the next hero's would stay off.
    void OnRemove(TsActor* hero) override
    {
        GiveContextBack();
        HeroGameState::OnRemove(hero);
    }

private:
    void GiveContextBack()
    {
        HbInputManager* input = HbInputManager::Instance();
        if (!input || !mPushed)
            return;
        mPushed = 0;
        if (!input->PopCommandContext(kHeroMotorControlContext))
            return;
        for (int32_t slot = 0; slot < HbInputManager::kSlotCount; ++slot)
        {
            HbController* controller = input->GetSlotController(slot);
            if (controller && controller->GetContext() != mContexts[slot])
                controller->SetContext(mContexts[slot]);
        }
    }

    int32_t mContexts[HbInputManager::kSlotCount] = {-1, -1, -1, -1};
    int32_t mPushed = 0;
};

// ---- Take-down, death, flinch ----------------------------------------------------------------------------

class HeroState_Neutralize : public HeroGameState
{
public:
    using HeroGameState::HeroGameState;

    void Enter(TsActor* hero) override
    {
        HeroStateCommonEnter(hero, this);
        ForceMap(49);
        ForceSap(1);
        HeroAimLockEndAndHideSight(hero);
        HeroSetCameraPreset(1);
        HeroSetInventoryLock(1);
        mLocked = 1;
    }
    int32_t Decide(TsActor* hero) override
    {
        return FirstPassing(hero, {Rule(Dead, kHeroDie), Rule(Held, kHeroAimWait)}, GetCode());
    }
    void OnMAPStateOver(TsActor* hero) override
    {
        Unlock();
        SetState(hero, HeroIsCrouched() ? kHeroSilentWait : kHeroNormalWait);
    }
    // A take-down cut short (a heavy hit, a script, the hero's removal) unlocks the wheel too.
    void Exit(TsActor*) override { Unlock(); }
    void OnRemove(TsActor* hero) override
    {
        Unlock();
        HeroGameState::OnRemove(hero);
    }

private:
    void Unlock()
    {
        if (mLocked)
            HeroSetInventoryLock(0);
        mLocked = 0;
    }

    int32_t mLocked = 0;
};

class HeroState_Die : public HeroGameState
{
public:
    using HeroGameState::HeroGameState;

    void Enter(TsActor* hero) override
    {
        HeroStateCommonEnter(hero, this);
        HeroSetCameraPreset(5);
        ForceSap(1);
        FallBoneTargetSet(hero);
        // All four: a dead hero takes no more explosions or vibrations either.
        HeroDisableDamageEvents(hero);
        HeroSetInventoryLock(1);
        HeroAimLockEndAndHideSight(hero);

        int32_t death = 42;
        auto* animated = HbCastTo<TsAnimActor>(hero);
        Hero* full = HbCastTo<Hero>(hero);
        TsActor* killer = full ? full->GetKiller() : nullptr;
        if (animated && animated->mLastHitEvent == Hero::kEventExplosion && killer)
        {
            const Vector from = PositionOf(hero);
            const Vector to = PositionOf(killer);
            LookAlongFlat(hero, {to.x - from.x, 0.0f, to.z - from.z});
        }
        else
        {
            HbRandom* random = HbRandom::Instance();
            const float r = random ? HbRandom::QuickUniform(random->GameState()) : 0.0f;
            death = r > 0.5f ? 41 : 42;
        }
        ForceMap(death);

        // Nothing a box set going on waits for runs over the hero's death: neither the current
        // set's actions nor those of sets let go.
        ScriptWorldManager* world = ScriptWorldManager::Instance();
        EBoxDropWaitingActions(world ? HbCastTo<YoEBox>(world->GetEventBoxes()) : nullptr);
    }
    int32_t Decide(TsActor*) override { return GetCode(); }
    void OnMAPStateOver(TsActor* hero) override
    {
        if (RdAnimMotor* motor = hero ? hero->GetAnimMotor() : nullptr)
            motor->RemoveAllChannels();
        HeroAimLockEndAndHideSight(hero);
        HeroSetCrouched(0);
        if (GameProfile* profile = CurrentProfile())
            profile->gameOverRequest = 1;
    }
};

class HeroState_Hit : public HeroGameState
{
public:
    using HeroGameState::HeroGameState;

    void Enter(TsActor* hero) override
    {
        HeroStateCommonEnter(hero, this);
        ForceMap(77);
        ForceSap(1);
    }
    int32_t Decide(TsActor* hero) override { return Dead(hero) ? kHeroDie : GetCode(); }
    void OnMAPStateOver(TsActor* hero) override { SetState(hero, HeroStateRestCode(hero)); }
};

// ---- Strikes -------------------------------------------------------------------------------------------

class HeroState_StrikeStand : public HeroGameState
{
public:
    using HeroGameState::HeroGameState;

    void Enter(TsActor* hero) override
    {
        HeroStateCommonEnter(hero, this);
        ForceMap(55);
        ForceSap(1);
        Helper().SetCheckDelayA(1.5f);
        HeroAimLockEndAndHideSight(hero);
        HeroSetCameraPreset(1);
        HeroSetCameraPreset(6);
        HeroSetPosture(hero, 1);
    }
    int32_t Update(TsActor* hero) override
    {
        StrikeNextState(hero, 22, 7, 11, 3);
        return HeroStateCommonUpdate(hero);
    }
    int32_t Decide(TsActor* hero) override
    {
        return FirstPassing(hero,
                            {Rule(Dead, kHeroDie), Rule(Held, kHeroAimWait), Rule(CrouchEnter, kHeroSilentWait),
                             Rule(ContactStrike, kHeroNeutralize), Rule(Roll, kHeroRoll)},
                            GetCode());
    }
    void OnMAPStateOver(TsActor* hero) override { SetState(hero, HeroStateRestCode(hero)); }
};

class HeroState_StrikeCrouch : public HeroGameState
{
public:
    using HeroGameState::HeroGameState;

    void Enter(TsActor* hero) override
    {
        HeroStateCommonEnter(hero, this);
        ForceMap(56);
        ForceSap(1);
        HeroSetCameraPreset(4);
        Helper().SetCheckDelayA(1.5f);
        HeroAimLockEndAndHideSight(hero);
        HeroSetPosture(hero, 4);
        HeroSetCameraPreset(6);
        Helper().SyncFrame();
    }
    int32_t Update(TsActor* hero) override
    {
        StrikeNextState(hero, 36, 35, 31, 28);
        return HeroStateCommonUpdate(hero);
    }
    int32_t Decide(TsActor* hero) override
    {
        return FirstPassing(hero, {Rule(Dead, kHeroDie), Rule(CrouchedActions), Rule(Held, kHeroSilentAimWait)},
                            GetCode());
    }
    void OnMAPStateOver(TsActor* hero) override { SetState(hero, HeroStateRestCode(hero)); }
};

/// A strike from an aiming state, back to that aiming state when it ends.
class HeroAimStrike : public HeroGameState
{
public:
    HeroAimStrike(int32_t code, int32_t map, int32_t posture, int32_t back, bool crouched)
        : HeroGameState(code), mMap(map), mPosture(posture), mBack(back), mCrouched(crouched)
    {
    }
    void Enter(TsActor* hero) override
    {
        HeroStateCommonEnter(hero, this);
        ForceMap(mMap);
        ForceSap(1);
        Helper().SetCheckDelayA(1.5f);
        HeroSetPosture(hero, mPosture);
        HeroSetCameraPreset(6);
        if (mCrouched)
            Helper().SyncFrame();
    }
    int32_t Update(TsActor* hero) override
    {
        ForceSap(1);
        return HeroStateCommonUpdate(hero);
    }
    int32_t Decide(TsActor* hero) override { return Dead(hero) ? kHeroDie : GetCode(); }
    void OnMAPStateOver(TsActor* hero) override { SetState(hero, mBack); }
    void OnSAPStateOver(TsActor* hero) override
    {
        // The crouched strike ends with whichever player finishes first.
        if (mCrouched)
            SetState(hero, mBack);
    }

private:
    int32_t mMap;
    int32_t mPosture;
    int32_t mBack;
    bool mCrouched;
};

class HeroState_StrikeAim : public HeroAimStrike
{
public:
    explicit HeroState_StrikeAim(int32_t code) : HeroAimStrike(code, 55, 1, kHeroAimWait, false) {}
};

class HeroState_StrikeAimCrouch : public HeroAimStrike
{
public:
    explicit HeroState_StrikeAimCrouch(int32_t code) : HeroAimStrike(code, 56, 4, kHeroSilentAimWait, true) {}
};

class HeroState_Reload : public HeroGameState
{
public:
    using HeroGameState::HeroGameState;

    void Enter(TsActor* hero) override
    {
        HeroStateCommonEnter(hero, this);
        HeroMoveArmFullBodyReload();
        QueueMap(76);
        ForceSap(17);
        HeroSetCameraPreset(4);
        HeroSetCrouched(1);
        HeroAimLockEndAndHideSight(hero);
        HeroSetPosture(hero, 0);
    }
    int32_t Decide(TsActor* hero) override { return Dead(hero) ? kHeroDie : GetCode(); }
    void OnSAPStateOver(TsActor* hero) override
    {
        QueueSap(35);
        SetState(hero, kHeroSilentAimWait);
    }
};

// ---- The weapon wheel and the weapon change --------------------------------------------------------------

class HeroState_InventoryEnter : public HeroGameState
{
public:
    using HeroGameState::HeroGameState;

    void Enter(TsActor* hero) override
    {
        HeroStateCommonEnter(hero, this);
        const bool crouched = HeroIsCrouched() != 0;
        if (LockHeld(hero) || HeroGetHoldMode(hero) != 0)
            QueueMap(crouched ? 35 : 7);
        else
        {
            HeroAimLockEndAndHideSight(hero);
            QueueMap(crouched ? 28 : 3);
        }
        AimBoneTargetSet(hero, Height());
    }
    int32_t Decide(TsActor* hero) override
    {
        // A death while the wheel is open: the wheel closes and the resting states lead on.
        if (hero && hero->mHitPoints <= 0)
        {
            HeroRequestInventoryClose();
            HeroSetInventoryLock(1);
        }
        AimBoneTargetUpdate();
        if (HeroIsWeaponBlocked(hero))
            QueueSap(28);
        return GetCode();
    }
};

/// The game-clock tick of the weapon change's last entry.
int64_t gInventoryQuitEntry = 0;

class HeroState_InventoryQuit : public HeroGameState
{
public:
    explicit HeroState_InventoryQuit(int32_t code)
        : HeroGameState(code), mMinimum(int64_t(0.5 * double(HbPerformanceFrequency())))
    {
    }

    void Enter(TsActor* hero) override
    {
        HeroStateCommonEnter(hero, this);
        if (!LockHeld(hero) && HeroGetHoldMode(hero) == 0)
            HeroAimLockEndAndHideSight(hero);
        // Crouched, the crouched change, which leaves his legs to the move player's crouch.
        if (!HeroGetPendingWeapon().empty())
            ForceSap(HeroIsCrouched() ? 23 : 22);
        gInventoryQuitEntry = Now();
        AimBoneTargetSet(hero, Height());
        if (!HbCastTo<TsWeaponShoot>(InHand(hero)))
            HeroAimLockEnd(hero);
    }
    int32_t Decide(TsActor* hero) override
    {
        AimBoneTargetUpdate();
        if (HeroIsWeaponBlocked(hero))
            QueueSap(28);
        if (Now() - gInventoryQuitEntry <= mMinimum)
            return GetCode();
        const bool aim = LockHeld(hero) || HeroGetHoldMode(hero) != 0;
        if (HeroIsCrouched())
            return aim ? kHeroSilentAimWait : kHeroSilentWait;
        return aim ? kHeroAimWait : kHeroNormalWait;
    }
    void Exit(TsActor* hero) override
    {
        AimBoneTargetClear(hero);
        if (LockHeld(hero))
            HeroAimLockBegin(hero, HeroIsCrouched() ? 16 : 49);
    }

private:
    /// Half a second in clock ticks.
    int64_t mMinimum;
};

// ---- Ladders ----------------------------------------------------------------------------------------------

/// The climbing states: the ladder's footsteps, where each goes when its animation ends, and the
/// climb's motion kept to the ladder each frame.
class HeroLadderState : public HeroGameState
{
public:
    HeroLadderState(int32_t code, int32_t map, int32_t over) : HeroGameState(code), mMap(map), mOver(over) {}

    void Enter(TsActor* hero) override
    {
        HeroStateCommonEnter(hero, this);
        ForceMap(mMap);
        HeroSetFootstepCallback(hero, HeroFootstepLadder);
    }
    int32_t Update(TsActor* hero) override
    {
        const int32_t result = HeroStateCommonUpdate(hero);
        HeroLadderKeepToLadder(hero, GetCode() == kHeroLadderUpEnd);
        return result;
    }
    int32_t Decide(TsActor*) override { return GetCode(); }
    void OnMAPStateOver(TsActor* hero) override { SetState(hero, mOver); }

protected:
    int32_t mMap;
    int32_t mOver;
};

/// Onto the ladder at its foot or its top: the hero snaps to the ladder and gives up his weapon;
/// from the top the camera looks along the ladder until the climb starts.
class HeroLadderStart : public HeroLadderState
{
public:
    HeroLadderStart(int32_t code, int32_t map, bool fromTop)
        : HeroLadderState(code, map, kHeroLadderStand), mFromTop(fromTop)
    {
    }
    void Enter(TsActor* hero) override
    {
        HeroStateCommonEnter(hero, this);
        ForceMap(mMap);
        Vector normal = {0.0f, 0.0f, 0.0f};
        HeroLadderSnap(hero, mFromTop ? &normal : nullptr);
        if (mFromTop)
        {
            HeroSetCameraAction(4, &normal);
            gClimb.cameraAlong = true;
        }
        HeroLadderBegin(hero);
        HeroSetFootstepCallback(hero, HeroFootstepLadder);
    }
    int32_t Decide(TsActor*) override
    {
        ForceSap(1);
        return GetCode();
    }
    void OnMAPStateOver(TsActor* hero) override
    {
        EndCameraAlong();
        SetState(hero, mOver);
    }
    // A hero removed mid-climb (no state entered after) unlocks the wheel all the same.
    void OnRemove(TsActor* hero) override
    {
        if (gClimb.on)
            HeroSetInventoryLock(0);
        gClimb = Climb{};
        HeroLadderState::OnRemove(hero);
    }

private:
    bool mFromTop;
};

class HeroState_LadderUpStart : public HeroLadderStart
{
public:
    explicit HeroState_LadderUpStart(int32_t code) : HeroLadderStart(code, 80, false) {}
};

class HeroState_LadderDownStart : public HeroLadderStart
{
public:
    explicit HeroState_LadderDownStart(int32_t code) : HeroLadderStart(code, 78, true) {}
};

/// The move direction's share along the hero's facing: on a ladder he faces its rungs, so a push
/// toward them climbs and a push away goes down, whichever way the camera looks. A push along
/// the rungs (within 15 degrees of square to them) is neither: the camera a little off his back
/// must not make a sideways key climb.
constexpr float kLadderPushBound = 0.26f;

float LadderPush(TsHeroActor* hero)
{
    Vector local;
    hero->GetLocalDirection(&hero->mMoveDirection, &local);
    return std::fabs(local.z) > kLadderPushBound ? local.z : 0.0f;
}

class HeroState_LadderStand : public HeroGameState
{
public:
    using HeroGameState::HeroGameState;
    void Enter(TsActor* hero) override
    {
        HeroStateCommonEnter(hero, this);
        TsHeroActor* h = HbCastTo<TsHeroActor>(hero);
        ForceMap(h && LadderPush(h) > 0.0f ? 84 : 85);
        HeroSetCameraPreset(1);
    }
    int32_t Decide(TsActor* hero) override
    {
        TsHeroActor* h = HbCastTo<TsHeroActor>(hero);
        if (!h || h->mInputStrength <= 0.1f)
            return GetCode();
        const float push = LadderPush(h);
        if (push > 0.0f)
            return HeroLadderTopReached(hero) && LadderWayOffHeld(hero) ? GetCode() : kHeroLadderMoveUp;
        if (push < 0.0f)
            return kHeroLadderMoveDown;
        return GetCode();
    }
};

class HeroState_LadderMoveUp : public HeroLadderState
{
public:
    explicit HeroState_LadderMoveUp(int32_t code) : HeroLadderState(code, 82, kHeroLadderStand) {}
    // At the top with a body in the way off he stays on the ladder, held there until it is clear.
    int32_t Decide(TsActor* hero) override
    {
        if (!HeroLadderTopReached(hero))
            return GetCode();
        return LadderWayOffHeld(hero) ? kHeroLadderStand : kHeroLadderUpEnd;
    }
};

class HeroState_LadderMoveDown : public HeroLadderState
{
public:
    explicit HeroState_LadderMoveDown(int32_t code) : HeroLadderState(code, 83, kHeroLadderStand) {}
    int32_t Decide(TsActor* hero) override { return HeroLadderBottomReached(hero) ? kHeroLadderDownEnd : GetCode(); }
};

/// Off the ladder at its top or its foot: standing, then the climb's end.
class HeroLadderLeave : public HeroLadderState
{
public:
    HeroLadderLeave(int32_t code, int32_t map) : HeroLadderState(code, map, kHeroNormalWait) {}
    void OnMAPStateOver(TsActor* hero) override
    {
        HeroLadderLand(hero);
        // The standing state's entry ends the climb; without a machine it ends here.
        gClimb.steppingOff = true;
        SetState(hero, kHeroNormalWait);
        if (gClimb.on)
            HeroLadderEnd(hero);
    }
};

class HeroState_LadderUpEnd : public HeroLadderLeave
{
public:
    explicit HeroState_LadderUpEnd(int32_t code) : HeroLadderLeave(code, 81) {}
};

class HeroState_LadderDownEnd : public HeroLadderLeave
{
public:
    explicit HeroState_LadderDownEnd(int32_t code) : HeroLadderLeave(code, 79) {}
};

/// The weapon the hero carries, active and seen or neither.
void ShowWeapon(TsActor* hero, bool shown)
{
    auto* animated = HbCastTo<TsAnimActor>(hero);
    TsActor* weapon = animated ? animated->GetWeapon() : nullptr;
    if (!weapon)
        return;
    weapon->mActive = shown ? 1 : 0;
    if (W3dNode* node = weapon->GetNode())
        node->SetFlags(shown ? node->GetFlags() | W3dNode::kVisible : node->GetFlags() & ~W3dNode::kVisible);
}

bool SegmentHits(TsActor* hero, const Vector& point, float halfHeight)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (!world)
        return false;
    W3dCollisionResult result;
    return world->TestSegment(&result, &point, hero ? hero->GetNode() : nullptr, halfHeight) != 0;
}
} // namespace

// ---- Life and damage --------------------------------------------------------------------------------------------

int32_t HeroIsDead(TsActor* hero)
{
    return hero && hero->mHitPoints <= 0 && !HeroIsGodMode() ? 1 : 0;
}

void HeroDisableDamageEvents(TsActor* hero)
{
    if (!hero)
        return;
    for (int32_t id : kDamageEvents)
        while (hero->DeactivateEvent(id))
        {
        }
}

void HeroEnableDamageEvents(TsActor* hero)
{
    if (Hero* full = HbCastTo<Hero>(hero))
        full->EnableDamageEvents();
}

// ---- The stage ---------------------------------------------------------------------------------------------------

void HeroSetStageHooks(const HeroStageHooks* hooks)
{
    gStageHooks = hooks ? *hooks : HeroStageHooks{};
}

void HeroSetInventoryLock(int32_t locked)
{
    gInventoryLock = locked;
    if (gStageHooks.setInventoryLock)
        gStageHooks.setInventoryLock(locked);
}

int32_t HeroGetInventoryLock()
{
    return gInventoryLock;
}

void HeroRequestInventoryClose()
{
    ++gCloseRequests;
    if (gStageHooks.requestInventoryClose)
        gStageHooks.requestInventoryClose();
}

int32_t HeroTakeInventoryCloseRequests()
{
    const int32_t requests = gCloseRequests;
    gCloseRequests = 0;
    return requests;
}

// ---- Ladders -----------------------------------------------------------------------------------------------------

void HeroSetLadderContactReader(HeroLadderContactReader reader)
{
    gLadderReader = reader;
}

HeroLadderContact HeroGetLadderContact(TsActor* hero)
{
    if (gLadderReader)
        return gLadderReader(hero);
    HeroLadderContact contact;
    AnimMoveCtrl* controller = hero ? hero->GetMoveController() : nullptr;
    if (!controller)
        return contact;
    const AnimMoveCtrl::WallRecord& wall = controller->GetWallRecord();
    contact.set = wall.set;
    contact.normal = wall.normal;
    for (int32_t i = 0; i < 3; ++i)
        contact.points[i] = wall.points[i];
    contact.kind = wall.colour[2];
    return contact;
}

void HeroLadderBegin(TsActor* hero)
{
    gClimb.on = true;
    // Upright on the rungs whatever gait took him there: a crouch-walk on to the ladder's top
    // must not leave enemies' sight taking him for a crouched man.
    HeroSetPostureUpright(hero, 1);
    HeroSetInventoryLock(1);
    ShowWeapon(hero, false);
    HeroDisableDamageEvents(hero);
}

void HeroLadderEnd(TsActor* hero)
{
    gClimb = Climb{};
    HeroSetInventoryLock(0);
    ShowWeapon(hero, true);
    HeroEnableDamageEvents(hero);
}

void HeroLadderEndOnLeaving(TsActor* hero, int32_t enteredCode)
{
    if (!gClimb.on || IsLadderCode(enteredCode))
        return;
    EndCameraAlong();
    // Taken off the ladder mid-climb, the climb's animation (a step on or off plays to its end
    // otherwise) must not lift him from the ground he is put on.
    AnimPlayerStateMachine* map = HeroGetAnimPlayer(hero, kHeroMovePlayer);
    const int32_t playing = map ? map->GetCurrentStateIndex() : 0;
    if (!gClimb.steppingOff && playing >= kLadderMapFirst && playing <= kLadderMapLast)
        CutMovePlayerState(hero, true);
    // Taken off the ladder mid-climb he would stand in the air, where no walk finds the ground.
    HeroLadderLand(hero);
    HeroLadderEnd(hero);
}

void HeroPlacedByScript(TsActor* hero)
{
    // Only the hero: another actor's moves are its own skills' business.
    HeroStateMachine* machine = MachineOf(hero);
    if (!machine)
        return;
    if (IsLadderCode(machine->GetCurrentCode()))
        machine->SetState(kHeroNormalWait);
    else
        CutMovePlayerState(hero, false);
}

int32_t HeroLadderSnap(TsActor* hero, Vector* normal)
{
    gClimb.topKnown = false;
    W3dNode* node = hero ? hero->GetNode() : nullptr;
    const HeroLadderContact wall = HeroGetLadderContact(hero);
    if (!node || !wall.set || (wall.kind != 0x80 && wall.kind != 0x10))
        return 0;
    const Vector at = PositionOf(hero);
    // The face's middle between its ends: the triangle met is half of the face, and either
    // half puts him at the same place.
    const LadderFace face = LadderFaceOf(wall);
    Vector centre = {(wall.points[0].x + wall.points[1].x + wall.points[2].x) / 3.0f, at.y,
                     (wall.points[0].z + wall.points[1].z + wall.points[2].z) / 3.0f};
    if (face.valid)
    {
        const float middle = (face.from + face.to) / 2.0f;
        centre.x = face.outward.x * face.plane + face.along.x * middle;
        centre.z = face.outward.z * face.plane + face.along.z * middle;
        // At the foot the top is the face's highest point; the top's face stands on it.
        gClimb.topKnown = true;
        gClimb.top = wall.kind == 0x80 ? face.top : face.foot;
    }
    Vector n = wall.normal;
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length > 0.0f)
        n = {n.x / length, n.y / length, n.z / length};
    const Vector place = {centre.x + kLadderDistance * n.x, centre.y + kLadderDistance * n.y,
                          centre.z + kLadderDistance * n.z};
    hero->SetPosition(&place);
    if (std::fabs(wall.normal.x) > 0.001f || std::fabs(wall.normal.z) > 0.001f)
        LookAlongFlat(hero, {-wall.normal.x, 0.0f, -wall.normal.z});
    if (normal)
        *normal = wall.normal;
    return 1;
}

int32_t HeroLadderBottomReached(TsActor* hero)
{
    return SegmentHits(hero, PositionOf(hero), 35.0f) ? 1 : 0;
}

int32_t HeroLadderTopReached(TsActor* hero)
{
    const Vector at = PositionOf(hero);
    // Started down from the top he is nearer the top than the ledge the probe looks for: the
    // top he was put on the ladder by ends the climb all the same.
    if (gClimb.topKnown && at.y + kLadderTopRise >= gClimb.top)
        return 1;
    const Vector forward = ForwardOf(hero);
    const Vector point = {at.x + 100.0f * forward.x, at.y + 100.0f * forward.y + 160.0f, at.z + 100.0f * forward.z};
    return SegmentHits(hero, point, 10.0f) ? 1 : 0;
}

int32_t HeroLadderGroundUnder(TsActor* hero, float* height)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (!world || !hero)
        return 0;
    const Vector at = PositionOf(hero);
    // From a little over his feet, so that what he stands on is found.
    const Vector middle = {at.x, at.y + 5.0f - kLadderGroundDepth / 2.0f, at.z};
    W3dCollisionResult result;
    if (!world->TestSegment(&result, &middle, hero->GetNode(), kLadderGroundDepth / 2.0f))
        return 0;
    *height = at.y + 5.0f - kLadderGroundDepth * result.distance;
    return 1;
}

void HeroLadderKeepToLadder(TsActor* hero, bool steppingOffTheTop)
{
    AnimMoveCtrl* controller = hero ? hero->GetMoveController() : nullptr;
    if (!controller)
        return;
    // Never under what stands under him (a climb down ends there, however long the steps), and
    // never over the ladder's top but a hair stepping off it.
    float low = -AnimMoveCtrl::kNoMaximum, high = AnimMoveCtrl::kNoMaximum;
    HeroLadderGroundUnder(hero, &low);
    if (gClimb.topKnown)
        high = gClimb.top + (steppingOffTheTop ? kLadderTopClearance : 0.0f);
    controller->SetHeightRange(low, high);
}

void HeroLadderLand(TsActor* hero)
{
    // The ground snap looks 70 up and down; further down in steps of its reach.
    for (float drop = 0.0f; hero && drop <= kLadderLandDepth; drop += kLadderLandStep)
    {
        const Vector lower = {0.0f, -drop, 0.0f};
        if (hero->SnapToGround(drop > 0.0f ? &lower : nullptr))
            return;
    }
}

namespace
{
bool LadderWayOffHeld(TsActor* hero)
{
    auto* animated = HbCastTo<TsAnimActor>(hero);
    AnimMoveCtrl* controller = hero ? hero->GetMoveController() : nullptr;
    auto* weapon = animated ? HbCastTo<TsWeapon>(animated->GetWeapon()) : nullptr;
    const TsWeaponAnimation* record = weapon ? weapon->GetAnimation(kLadderUpEndAnim) : nullptr;
    const RdAnimation* animation = record ? AnimSetGetFirstVariant(record->kind, record->state) : nullptr;
    W3dNode* node = hero ? hero->GetNode() : nullptr;
    if (!controller || !animation || !node || !node->GetEngineFrame())
        return false;
    const Vector local = animation->GetRootDelta();
    const Matrix* world = Frame::GetWorldMatrix(node->GetEngineFrame());
    Vector way = {0, 0, 0};
    Vector::TransformVector(&way, &local, world);
    if (gClimb.topKnown)
        way.y = std::min(way.y, gClimb.top + kLadderTopClearance - world->pos.y);
    return controller->BodyOnWay(way);
}
} // namespace

using HeroActionStateList = HeroStateList<
    HeroStateEntry<HeroState_DoNothing, kHeroDoNothing>, HeroStateEntry<HeroState_Neutralize, kHeroNeutralize>,
    HeroStateEntry<HeroState_Die, kHeroDie>, HeroStateEntry<HeroState_StrikeStand, kHeroStrikeStand>,
    HeroStateEntry<HeroState_StrikeCrouch, kHeroStrikeCrouch>,
    HeroStateEntry<HeroState_InventoryEnter, kHeroInventoryEnter>,
    HeroStateEntry<HeroState_InventoryQuit, kHeroInventoryQuit>, HeroStateEntry<HeroState_Reload, kHeroReload>,
    HeroStateEntry<HeroState_LadderMoveUp, kHeroLadderMoveUp>,
    HeroStateEntry<HeroState_LadderMoveDown, kHeroLadderMoveDown>,
    HeroStateEntry<HeroState_LadderUpStart, kHeroLadderUpStart>,
    HeroStateEntry<HeroState_LadderUpEnd, kHeroLadderUpEnd>,
    HeroStateEntry<HeroState_LadderDownStart, kHeroLadderDownStart>,
    HeroStateEntry<HeroState_LadderDownEnd, kHeroLadderDownEnd>,
    HeroStateEntry<HeroState_LadderStand, kHeroLadderStand>, HeroStateEntry<HeroState_StrikeAim, kHeroStrikeAim>,
    HeroStateEntry<HeroState_StrikeAimCrouch, kHeroStrikeAimCrouch>, HeroStateEntry<HeroState_Hit, kHeroHit>>;

HeroState* HeroActionStatesCreate(int32_t code)
{
    return HeroActionStateList::Create(code);
}

int32_t HeroActionStatesInUse(int32_t code)
{
    return HeroActionStateList::InUse(code);
}
