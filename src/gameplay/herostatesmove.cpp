// The hero's movement and aiming states: standing, walking and running, crouched standing and
// walking, the two turns on the spot, the four aiming states, the roll, the stop after a run
// and the quick turn. Each Decide asks its tests in order and the first that passes names the
// next state, so a test that acts (a crouch toggle, the LOCK stamp) acts only when reached.
#include "animmovectrl.h"
#include "frame.h"
#include "hbinputmanager.h"
#include "heroaimtarget.h"
#include "heroinput.h"
#include "heromovehelper.h"
#include "herostates_local.h"
#include "ingamecamera.h"
#include "tsanimactorctrl.h"
#include "tsbonelookat.h"
#include "tscameraregistry.h"
#include "tsweaponshoot.h"
#include "w3dnode.h"
#include "wvectorutil.h"

#include <cmath>

using namespace herostates;

namespace
{
constexpr float kStandingHeight = 180.0f;
constexpr float kCrouchedHeight = 110.0f;
/// A quick turn or a ladder is looked for only after this long in the walk.
constexpr double kWalkSettleSeconds = 0.15;
/// A ladder is taken only by a hero facing its face and pushed toward it, each within 45
/// degrees of straight into it (the cosine), by a push above the stick's rest...
constexpr float kLadderSquareness = 0.7071f;
constexpr float kLadderPushStrength = 0.1f;
/// ... from in front of it and near: his middle at most this far from its face (he is put
/// 38.3 from it), between its ends, his feet between its foot (or a little under it) and its
/// top.
constexpr float kLadderReach = 55.0f;
constexpr float kLadderFootTolerance = 20.0f;
/// A run longer than this before the stick is released brakes through the stop.
constexpr float kLongRunSeconds = 1.5f;
/// Turn (degrees) beyond which the run banks.
constexpr float kBankDegrees = 8.0f;
/// The follow camera's yaw speed, in degrees per frame, beyond which the aiming hero plays
/// his turning steps, and below which he stands still again.
constexpr float kAimTurnOn = 0.2f;
constexpr float kAimTurnOff = 0.1f;

TsHeroActor* AsHero(TsActor* actor)
{
    return HbCastTo<TsHeroActor>(actor);
}

/// A direction of the hero (move direction or smoothed heading) in his horizontal frame.
Vector Local(TsActor* hero, const Vector& direction)
{
    Vector local = direction;
    if (hero)
        hero->GetLocalDirection(&direction, &local);
    return local;
}

/// The signed turn (degrees) from the hero's facing to a direction in his horizontal frame,
/// where his facing is +z: both sides of the comparison in the same frame.
float AngleToForward(TsActor*, const Vector& local)
{
    const Vector forward = {0.0f, 0.0f, 1.0f};
    return VectorPlanarAngle(&forward, &local, nullptr);
}

void EndLockAndHideSight(TsActor* hero)
{
    HeroAimLockEndAndHideSight(hero);
}

/// Out of aim: no lock nor sight, the camera preset and the posture.
void Unaimed(TsActor* hero, int32_t preset, int32_t posture)
{
    EndLockAndHideSight(hero);
    HeroSetCameraPreset(preset);
    HeroSetPosture(hero, posture);
}

bool ScopeWeapon(TsActor* hero)
{
    auto* gun = HbCastTo<TsWeaponShoot>(InHand(hero));
    return gun && gun->mInteger17 == 1;
}

bool PadPresent()
{
    HbInputManager* input = HbInputManager::Instance();
    return input && input->IsPadPresent();
}

/// The standing state's entry, which the turn on the spot begins with.
void EnterStanding(TsActor* hero, HeroState* state, float& aimHeight)
{
    HeroStateCommonEnter(hero, state);
    AimBoneTargetSet(hero, aimHeight);
    Helper().ResetHistory();
    Unaimed(hero, 1, 0);
    aimHeight = kStandingHeight;
    ForceMap(3);
    ForceSap(0);
    HeroSetCrouched(0);
}

void ExitStanding(TsActor* hero)
{
    AimBoneTargetClear(hero);
    QueueSap(0);
}

/// The crouched standing state's entry, which the crouched turn begins with.
void EnterCrouched(TsActor* hero, HeroState* state, float& aimHeight)
{
    HeroStateCommonEnter(hero, state);
    AimBoneTargetSet(hero, aimHeight);
    HeroSetCrouched(1);
    HeroSetCameraPreset(4);
    EndLockAndHideSight(hero);
    HeroSetPosture(hero, 3);
    aimHeight = kCrouchedHeight;
    ForceMap(28);
    ForceSap(0);
}

// ---- Standing and walking ---------------------------------------------------------------------------

/// Still, standing or crouched: the posture's entry, the legs' rest and the upper body's rest
/// pose; the two differ only in what they decide.
template <bool kCrouched>
class HeroWaitState : public HeroMoveState
{
public:
    using HeroMoveState::HeroMoveState;

    void Enter(TsActor* hero) override
    {
        if constexpr (kCrouched)
            EnterCrouched(hero, this, mAimHeight);
        else
            EnterStanding(hero, this, mAimHeight);
    }
    int32_t Update(TsActor* hero) override
    {
        if constexpr (kCrouched)
            ForceSap(0);
        else
            ForceMap(3);
        UpdateUpperBody(hero, 0, kCrouched ? 17 : 16, 0);
        return HeroStateCommonUpdate(hero);
    }
};

class HeroState_NormalWait : public HeroWaitState<false>
{
public:
    using HeroWaitState::HeroWaitState;

    int32_t Decide(TsActor* hero) override
    {
        return FirstPassing(hero,
                            {Rule(Dead, kHeroDie), Rule(WalkOn, kHeroNormalMove),
                             Rule(TurnNeeded, kHeroNormalWaitRotate), Rule(HeldToAim, kHeroAimWait),
                             Rule(CrouchEnter, kHeroSilentWait), Rule(ContactStrike, kHeroNeutralize),
                             Rule(Lock, kHeroAimWait), Rule(Roll, kHeroRoll), Rule(ShootClick, kHeroStrikeStand)},
                            GetCode());
    }
    void Exit(TsActor* hero) override { ExitStanding(hero); }
};

/// The game-clock tick of the walk's last entry.
int64_t gNormalMoveEntry = 0;

class HeroState_NormalMove : public HeroMoveState
{
public:
    using HeroMoveState::HeroMoveState;

    void Enter(TsActor* hero) override
    {
        HeroMoveState::Enter(hero);
        Helper().SyncFrame();
        EndLockAndHideSight(hero);
        HeroSetCameraPreset(1);
        mAimHeight = kStandingHeight;
        gNormalMoveEntry = Now();
    }
    int32_t Update(TsActor* hero) override
    {
        const float turn = HeroFaceMoveDirection(hero);
        enum
        {
            kNone,
            kWalk,
            kRun
        } gait = kNone;
        int32_t runKind = AnimPlayerRequestStack::kPush;
        if (PadPresent())
        {
            if (Helper().IsMode1TimerOver())
                gait = kWalk;
            else if (Helper().IsMode2TimerOver())
            {
                gait = kRun;
                runKind = AnimPlayerRequestStack::kUrgent;
            }
        }
        else
            gait = HeroInRun() ? kWalk : kRun;

        if (gait == kWalk)
        {
            HeroSetPosture(hero, 1);
            QueueMap(11);
        }
        else if (gait == kRun && HeroGetHoldMode(hero) != 1)
        {
            HeroSetPosture(hero, 2);
            HeroMapRequests().Push(26, runKind);
            if (turn > kBankDegrees)
                ReplaceMap(59);
            else if (turn < -kBankDegrees)
                ReplaceMap(60);
        }
        UpdateUpperBody(hero, 0, 16, 0);
        return HeroStateCommonUpdate(hero);
    }
    int32_t Decide(TsActor* hero) override
    {
        const bool settled = SecondsSince(gNormalMoveEntry) > kWalkSettleSeconds;
        if (settled && Helper().CheckHistory())
            return kHeroQuickTurn;
        if (settled && HeroLadderUpAvailable(hero))
            return kHeroLadderUpStart;
        if (HeroLadderDownAvailable(hero))
            return kHeroLadderDownStart;
        if (Dead(hero))
            return kHeroDie;
        if (ShootClick(hero))
            return kHeroStrikeStand;
        if (Stopped(hero))
            return Helper().IsMode0AndTimerAbove(kLongRunSeconds) ? kHeroStop : kHeroNormalWait;
        return FirstPassing(hero,
                            {Rule(Held, kHeroAimWait), Rule(CrouchEnter, kHeroSilentMove),
                             Rule(ContactStrike, kHeroNeutralize), Rule(Lock, kHeroAimMove), Rule(Roll, kHeroRoll)},
                            GetCode());
    }
};

class HeroState_SilentWait : public HeroWaitState<true>
{
public:
    using HeroWaitState::HeroWaitState;

    int32_t Decide(TsActor* hero) override
    {
        return FirstPassing(hero,
                            {Rule(HeldToAim, kHeroSilentAimWait), Rule(Dead, kHeroDie), Rule(WalkOn, kHeroSilentMove),
                             Rule(TurnNeeded, kHeroSilentWaitRotate), Rule(CrouchedActions),
                             Rule(ShootClick, kHeroStrikeCrouch)},
                            GetCode());
    }
};

class HeroState_SilentMove : public HeroMoveState
{
public:
    using HeroMoveState::HeroMoveState;

    void Enter(TsActor* hero) override
    {
        HeroMoveState::Enter(hero);
        HeroSetCameraPreset(4);
        EndLockAndHideSight(hero);
        HeroSetPosture(hero, 4);
        mAimHeight = kCrouchedHeight;
        ForceMap(31);
        ForceSap(0);
        HeroSetFootstepCallback(hero, HeroFootstepCrouched);
    }
    int32_t Update(TsActor* hero) override
    {
        HeroFaceMoveDirection(hero);
        ForceSap(0);
        UpdateUpperBody(hero, 0, 17, 0);
        return HeroStateCommonUpdate(hero);
    }
    int32_t Decide(TsActor* hero) override
    {
        // A ladder is climbed upright: taken from a crouch only where he has room to stand.
        if (HeroLadderUpAvailable(hero) && HeroRoomToStand(hero))
        {
            HeroSetCrouched(0);
            return kHeroLadderUpStart;
        }
        if (HeroLadderDownAvailable(hero) && HeroRoomToStand(hero))
        {
            HeroSetCrouched(0);
            return kHeroLadderDownStart;
        }
        return FirstPassing(hero,
                            {Rule(Dead, kHeroDie), Rule(ShootClick, kHeroStrikeCrouch),
                             Rule(CrouchLeave, kHeroNormalMove), Rule(StandingContactStrike, kHeroNeutralize),
                             Rule(Lock, kHeroSilentAimMove), Rule(Roll, kHeroRoll), Rule(Stopped, kHeroSilentWait),
                             Rule(Held, kHeroSilentAimWait)},
                            GetCode());
    }
};

// ---- Turning on the spot -------------------------------------------------------------------------------

/// The turn's fields and its per-frame step along the turn curve.
class HeroTurnOnSpot : public HeroRotateState
{
public:
    explicit HeroTurnOnSpot(int32_t code) : HeroRotateState(code) {}

protected:
    /// Aims at the move direction; the signed angle still to turn.
    float Aim(TsActor* hero)
    {
        mProgress = 0.0f;
        TsHeroActor* h = AsHero(hero);
        mTarget = h ? h->mMoveDirection : Vector{0.0f, 0.0f, 1.0f};
        const float angle = AngleToForward(hero, Local(hero, mTarget));
        mTotalAngle = std::fabs(angle);
        return angle;
    }
    /// Progress along the turn, the curve's speed, and this frame's part of the turn for the
    /// move controller (never past the target).
    void Turn(TsActor* hero)
    {
        // The entry's direction seen from where the hero faces now.
        const float a = AngleToForward(hero, Local(hero, mTarget));
        // A turn that grew beyond its start runs at the curve's end speed.
        if (std::fabs(a) > mTotalAngle || mTotalAngle < 0.001f)
            mProgress = 1.0f;
        else
            mProgress = 1.0f - std::fabs(a) / mTotalAngle;
        mTurnSpeed = HeroTurnCurveSample(mProgress);
        HeroMoveHelper& helper = Helper();
        const float step = std::copysign(helper.GetFrameSeconds() * mTurnSpeed, a);
        if (AnimMoveCtrl* controller = hero ? hero->GetMoveController() : nullptr)
            controller->SetSpeed(std::fabs(step) > std::fabs(a) ? a : step);
    }
    /// No turn to make, or the turn nearly made.
    bool TurnDone() const { return mTotalAngle < 0.001f || mProgress >= 0.98f; }
};

class HeroState_NormalWaitRotate : public HeroTurnOnSpot
{
public:
    using HeroTurnOnSpot::HeroTurnOnSpot;

    void Enter(TsActor* hero) override
    {
        EnterStanding(hero, this, mAimHeight);
        const float angle = Aim(hero);
        if (PlayerState(hero, kHeroStaticPlayer) == 28)
            QueueMap(3);
        else
            ForceMap(angle < 0.0f ? 62 : 61);
        Unaimed(hero, 1, 0);
    }
    int32_t Update(TsActor* hero) override
    {
        Turn(hero);
        return HeroStateCommonUpdate(hero);
    }
    int32_t Decide(TsActor* hero) override
    {
        if (WalkOn(hero))
        {
            Helper().SetCheckDelayB(1.0f);
            return kHeroNormalMove;
        }
        if (Dead(hero))
            return kHeroDie;
        if (TurnDone())
            return kHeroNormalWait;
        return FirstPassing(hero,
                            {Rule(HeldToAim, kHeroAimWait), Rule(CrouchEnter, kHeroSilentWait),
                             Rule(ContactStrike, kHeroNeutralize), Rule(Roll, kHeroRoll),
                             Rule(ShootClick, kHeroStrikeStand)},
                            GetCode());
    }
    void Exit(TsActor* hero) override
    {
        ExitStanding(hero);
        mProgress = 0.0f;
    }
};

class HeroState_SilentWaitRotate : public HeroTurnOnSpot
{
public:
    using HeroTurnOnSpot::HeroTurnOnSpot;

    void Enter(TsActor* hero) override
    {
        EnterCrouched(hero, this, mAimHeight);
        Aim(hero);
        QueueMap(31);
        Unaimed(hero, 4, 3);
        HeroSetFootstepCallback(hero, HeroFootstepCrouched);
    }
    int32_t Update(TsActor* hero) override
    {
        ForceSap(0);
        UpdateUpperBody(hero, 0, 17, 0);
        const int32_t result = HeroStateCommonUpdate(hero);
        Turn(hero);
        return result;
    }
    int32_t Decide(TsActor* hero) override
    {
        if (HeldToAim(hero))
            return kHeroSilentAimWait;
        if (TurnDone())
            return WalkOn(hero) ? kHeroSilentMove : kHeroSilentWait;
        return FirstPassing(hero, {Rule(Dead, kHeroDie), Rule(CrouchedActions), Rule(ShootClick, kHeroStrikeCrouch)},
                            GetCode());
    }
    void Exit(TsActor* hero) override
    {
        AimBoneTargetClear(hero);
        mProgress = 0.0f;
    }
};

// ---- Aiming ----------------------------------------------------------------------------------------------

/// The aiming states' shared tail: without the follow camera as the current camera nothing
/// more happens this frame (no common update); otherwise the aim target follows the camera,
/// the hero looks where the camera looks and the turn value is the camera's yaw speed.
/// The animations every aim has: the lock's, and the upper body's shot and reload.
struct AimAnims
{
    int32_t lock;
    int32_t shoot, reload;
};

class HeroAimingState : public HeroAimState
{
public:
    HeroAimingState(int32_t code, const AimAnims& anims) : HeroAimState(code), mAnims(anims) {}

    /// The lock once the aim has begun, the legs, the upper body, then the tail.
    int32_t Update(TsActor* hero) final
    {
        if (mAimStarted)
            HeroAimLockBegin(hero, mAnims.lock);
        Legs(hero);
        UpdateUpperBody(hero, mAnims.shoot, mAnims.reload, 0);
        return Tail(hero);
    }

protected:
    /// This aim's steps of the legs and the upper body's state.
    virtual void Legs(TsActor* hero) = 0;

    int32_t Tail(TsActor* hero)
    {
        TsCamera* current = TsCameraRegistry::GetCamera(TsCameraRegistry::GetCurrentCameraId());
        if (!current || !HbCastTo<CameraFollow>(current))
            return 0;
        AimBoneTargetUpdate();
        mAimStarted = 1;
        // Degrees per frame, as the follow camera turns under the player's stick or mouse.
        mTurnValue = CameraFollowGetYawSpeed();
        if (Frame* camera = TsCameraRegistry::GetCurrentCameraNode())
        {
            Vector at = Frame::GetWorldMatrix(camera)->at;
            at.y = 0.0f;
            const float length = std::sqrt(at.x * at.x + at.z * at.z);
            W3dNode* node = hero ? hero->GetNode() : nullptr;
            if (length > 0.0f && node && node->GetEngineFrame())
            {
                at = {at.x / length, 0.0f, at.z / length};
                FrameLookAlong(node->GetEngineFrame(), &at);
            }
        }
        if (HeroAimLockState() == 1)
            HeroGetLookAt()->Update();
        return HeroStateCommonUpdate(hero);
    }
    /// The aiming turn on the spot by the camera's turn.
    void TurnSteps(int32_t left, int32_t right, int32_t still)
    {
        if (mTurnValue > kAimTurnOn)
            QueueMap(left);
        else if (mTurnValue < -kAimTurnOn)
            QueueMap(right);
        else if (std::fabs(mTurnValue) < kAimTurnOff)
            QueueMap(still);
    }
    /// The walking-aim step by the angle (degrees) between facing and walk: back beyond 150,
    /// ahead within 20, sideways between 30 and 140; the bands in between keep the step.
    static void WalkSteps(float a, int32_t back, int32_t ahead, int32_t left, int32_t right)
    {
        const float size = std::fabs(a);
        if (size > 150.0f)
            QueueMap(back);
        else if (size < 20.0f)
            QueueMap(ahead);
        else if (size > 30.0f && size < 140.0f)
            QueueMap(a > 0.0f ? left : right);
    }

private:
    const AimAnims mAnims;
};

/// The legs of an aim on the spot: the turning steps, and the upper body's state while they
/// stand still and while they turn.
struct TurnAnims
{
    int32_t left, right, still;
    int32_t sapStill, sapTurning;
};

/// Aiming on the spot: the legs follow the camera's turn.
class HeroStandingAim : public HeroAimingState
{
public:
    HeroStandingAim(int32_t code, const AimAnims& aim, const TurnAnims& turn) : HeroAimingState(code, aim), mTurn(turn)
    {
    }

protected:
    void Legs(TsActor* hero) override
    {
        TurnSteps(mTurn.left, mTurn.right, mTurn.still);
        QueueSap(PlayerState(hero, kHeroMovePlayer) == mTurn.still ? mTurn.sapStill : mTurn.sapTurning);
    }

private:
    const TurnAnims mTurn;
};

/// The legs of an aim on the move: the direction walked, the upper body's state and the steps
/// back, ahead, left and right.
struct WalkAnims
{
    Vector TsHeroActor::*heading;
    int32_t sap;
    int32_t back, ahead, left, right;
};

/// Aiming on the move: the hero walks along the heading and faces the camera's way.
class HeroWalkingAim : public HeroAimingState
{
public:
    HeroWalkingAim(int32_t code, const AimAnims& aim, const WalkAnims& walk) : HeroAimingState(code, aim), mWalk(walk)
    {
    }
    void Exit(TsActor* hero) override
    {
        HeroAimState::Exit(hero);
        Helper().SetCheckDelayA(1.0f);
    }

protected:
    void Legs(TsActor* hero) override
    {
        TsHeroActor* h = AsHero(hero);
        const Vector heading = h ? h->*mWalk.heading : Vector{0.0f, 0.0f, 1.0f};
        // The controller steps along a world direction; the steps' choice compares the walk
        // with the facing, in the hero's own frame.
        if (AnimMoveCtrl* controller = hero ? hero->GetMoveController() : nullptr)
            controller->SetDirection(&heading);
        const float a = AngleToForward(hero, Local(hero, heading));
        QueueSap(mWalk.sap);
        WalkSteps(a, mWalk.back, mWalk.ahead, mWalk.left, mWalk.right);
    }

private:
    const WalkAnims mWalk;
};

/// CROUCH pressed with a weapon other than a scope weapon, which is aimed standing only.
bool CrouchUnscoped(TsActor* hero)
{
    return !ScopeWeapon(hero) && CrouchEnter(hero);
}

/// Into crouched aim; a scope weapon stands up, where he has room to.
bool ScopeOrCrouchLeave(TsActor* hero)
{
    return (ScopeWeapon(hero) && HeroRoomToStand(hero)) || CrouchLeave(hero);
}

class HeroState_AimWait : public HeroStandingAim
{
public:
    explicit HeroState_AimWait(int32_t code) : HeroStandingAim(code, {49, 10, 20}, {51, 52, 7, 31, 30}) {}

    void Enter(TsActor* hero) override
    {
        mAimHeight = kStandingHeight;
        HeroAimState::Enter(hero);
        QueueMap(7);
        TsActor* held = InHand(hero);
        if (HbCastTo<TsWeaponShoot>(held))
        {
            ForceSap(HeroIsWeaponBlocked(hero) ? 28 : 31);
            HeroSetCameraPreset(ScopeWeapon(hero) ? 7 : 2);
        }
        else if (held)
            HeroSetCameraPreset(2);
        HeroSetPosture(hero, 0);
    }
    int32_t Decide(TsActor* hero) override
    {
        const int32_t next =
            FirstPassing(hero,
                         {Rule(Dead, kHeroDie), Rule(CrouchUnscoped, kHeroSilentAimWait), Rule(Roll, kHeroRoll),
                          Rule(ContactStrike, kHeroNeutralize), Rule(MovingFree, kHeroAimMove),
                          Rule(ReleasedMoving, kHeroNormalMove), Rule(Released, kHeroNormalWait)},
                         GetCode());
        if (next == kHeroAimMove)
            QueueSap(30);
        return next;
    }
};

class HeroState_AimMove : public HeroWalkingAim
{
public:
    explicit HeroState_AimMove(int32_t code)
        : HeroWalkingAim(code, {49, 10, 18}, {&TsHeroActor::mMoveDirection, 30, 25, 22, 23, 24})
    {
    }

    void Enter(TsActor* hero) override
    {
        mAimHeight = kStandingHeight;
        HeroAimState::Enter(hero);
        ForceSap(30);
        HeroSetPosture(hero, 1);
        HeroSetCameraPreset(2);
    }
    int32_t Decide(TsActor* hero) override
    {
        return FirstPassing(hero,
                            {Rule(Dead, kHeroDie), Rule(HeldStill, kHeroAimWait), Rule(CrouchEnter, kHeroSilentAimMove),
                             Rule(ContactStrike, kHeroNeutralize), Rule(Roll, kHeroRoll),
                             Rule(ReleasedMoving, kHeroNormalMove), Rule(Released, kHeroNormalWait),
                             Rule(Stopped, kHeroAimWait)},
                            GetCode());
    }
};

class HeroState_SilentAimWait : public HeroStandingAim
{
public:
    explicit HeroState_SilentAimWait(int32_t code) : HeroStandingAim(code, {16, 9, 21}, {53, 54, 35, 32, 29}) {}

    void Enter(TsActor* hero) override
    {
        mAimHeight = kCrouchedHeight;
        HeroAimState::Enter(hero);
        HeroSetCameraPreset(3);
        QueueMap(35);
        QueueSap(32);
        HeroSetCrouched(1);
        HeroSetPosture(hero, 3);
    }
    int32_t Decide(TsActor* hero) override
    {
        return FirstPassing(hero,
                            {Rule(Dead, kHeroDie), Rule(ScopeOrCrouchLeave, kHeroAimWait),
                             Rule(StandingContactStrike, kHeroNeutralize), Rule(RollFree, kHeroRoll),
                             Rule(MovingFree, kHeroSilentAimMove), Rule(Released, kHeroSilentWait)},
                            GetCode());
    }
};

class HeroState_SilentAimMove : public HeroWalkingAim
{
public:
    explicit HeroState_SilentAimMove(int32_t code)
        : HeroWalkingAim(code, {16, 9, 19}, {&TsHeroActor::mSmoothedDirection, 29, 39, 36, 37, 38})
    {
    }

    void Enter(TsActor* hero) override
    {
        mAimHeight = kCrouchedHeight;
        HeroAimState::Enter(hero);
        HeroSetCameraPreset(3);
        HeroSetPosture(hero, 4);
        HeroSetFootstepCallback(hero, HeroFootstepCrouched);
    }
    int32_t Decide(TsActor* hero) override
    {
        return FirstPassing(hero,
                            {Rule(Dead, kHeroDie), Rule(HeldStill, kHeroSilentAimWait), Rule(CrouchLeave, kHeroAimMove),
                             Rule(StandingContactStrike, kHeroNeutralize), Rule(RollFree, kHeroRoll),
                             Rule(ReleasedMoving, kHeroSilentMove), Rule(Stopped, kHeroSilentAimWait)},
                            GetCode());
    }
};

// ---- Roll, stop, quick turn ----------------------------------------------------------------------------------

class HeroState_Roll : public HeroGameState
{
public:
    using HeroGameState::HeroGameState;

    void Enter(TsActor* hero) override
    {
        HeroStateCommonEnter(hero, this);
        HeroSetCameraPreset(4);
        ForceMap(10);
        ForceSap(1);
        EndLockAndHideSight(hero);
        Helper().SetCheckDelayA(1.0f);
        HeroSetPosture(hero, 1);
    }
    int32_t Decide(TsActor* hero) override
    {
        HeroFaceMoveDirection(hero);
        // Over on his back his head goes round ahead of him, then behind: far out of his column.
        // The turn he is given keeps that reach clear.
        if (AnimMoveCtrl* controller = hero->GetMoveController())
            controller->SetReach(controller->TurningOverReach());
        // What the roll runs into when it ends: up when CROUCH was pressed while crouched,
        // crouched when crouched or CROUCH was pressed standing.
        if (CrouchLeave(hero))
            SetMoveNextByLock(hero, 22, 7, 11, 3);
        else if (HeroIsCrouched() || CrouchEnter(hero))
            SetMoveNextByLock(hero, 36, 35, 31, 28);
        return GetCode();
    }
    void OnMAPStateOver(TsActor* hero) override
    {
        // Out of the roll standing only where he has room to, asked where the roll has carried him
        // (the crouch key pressed as it began asked where it began).
        if (!HeroIsCrouched() && !HeroRoomToStand(hero))
            HeroSetCrouched(1);
        SetState(hero, HeroStateRestCode(hero));
    }
};

class HeroState_Stop : public HeroGameState
{
public:
    using HeroGameState::HeroGameState;

    void Enter(TsActor* hero) override
    {
        HeroStateCommonEnter(hero, this);
        ForceMap(2);
        Unaimed(hero, 1, 0);
        Helper().ResetTuning();
    }
    int32_t Decide(TsActor* hero) override
    {
        return FirstPassing(hero, {Rule(Dead, kHeroDie), Rule(Roll, kHeroRoll), Rule(CrouchEnter, kHeroSilentWait)},
                            GetCode());
    }
    void OnMAPStateOver(TsActor* hero) override { SetState(hero, kHeroNormalWait); }
};

class HeroState_QuickTurn : public HeroGameState
{
public:
    using HeroGameState::HeroGameState;

    void Enter(TsActor* hero) override
    {
        HeroStateCommonEnter(hero, this);
        ForceMap(57);
        Unaimed(hero, 1, 1);
    }
    int32_t Decide(TsActor* hero) override
    {
        return FirstPassing(hero, {Rule(Roll, kHeroRoll), Rule(Dead, kHeroDie)}, GetCode());
    }
    void OnMAPStateOver(TsActor* hero) override { SetState(hero, kHeroNormalMove); }
};

} // namespace

// ---- Shared tests ---------------------------------------------------------------------------------------------

float HeroFaceMoveDirection(TsActor* hero)
{
    TsHeroActor* h = AsHero(hero);
    if (!h)
        return 0.0f;
    const float angle = AngleToForward(hero, Local(hero, h->mSmoothedDirection));
    if (AnimMoveCtrl* controller = hero->GetMoveController())
        controller->SetSpeed(angle);
    return angle;
}

int32_t HeroLadderAvailable(TsActor* hero, uint8_t kind)
{
    const int32_t sap = PlayerState(hero, kHeroStaticPlayer);
    if (sap >= 16 && sap <= 19)
        return 0;
    const HeroLadderContact wall = HeroGetLadderContact(hero);
    if (!wall.set || wall.kind != kind)
        return 0;
    const LadderFace face = LadderFaceOf(wall);
    TsHeroActor* h = AsHero(hero);
    W3dNode* node = hero ? hero->GetNode() : nullptr;
    if (!face.valid || !h || !node)
        return 0;
    // Facing the face: his forward within the bound of straight into it.
    const auto into = [&face](Vector v)
    {
        const float length = std::sqrt(v.x * v.x + v.z * v.z);
        return length > 0.0f ? -(v.x * face.outward.x + v.z * face.outward.z) / length : 0.0f;
    };
    if (into(ForwardOf(hero)) < kLadderSquareness)
        return 0;
    // Pushed toward it: the stick or the keys held, their direction within the same bound.
    if (h->mInputStrength <= kLadderPushStrength || into(h->mMoveDirection) < kLadderSquareness)
        return 0;
    // Near, in front of it and beside it: the snap moves him little, never round the face's
    // end, through it or up or down to it.
    const Vector& at = *node->GetWorldPosition();
    const float front = at.x * face.outward.x + at.z * face.outward.z - face.plane;
    const float along = at.x * face.along.x + at.z * face.along.z;
    if (front < 0.0f || front > kLadderReach || along < face.from || along > face.to)
        return 0;
    return at.y >= face.foot - kLadderFootTolerance && at.y < face.top ? 1 : 0;
}

using HeroMoveStateList = HeroStateList<
    HeroStateEntry<HeroState_NormalWait, kHeroNormalWait>, HeroStateEntry<HeroState_NormalMove, kHeroNormalMove>,
    HeroStateEntry<HeroState_SilentWait, kHeroSilentWait>, HeroStateEntry<HeroState_SilentMove, kHeroSilentMove>,
    HeroStateEntry<HeroState_NormalWaitRotate, kHeroNormalWaitRotate>,
    HeroStateEntry<HeroState_SilentWaitRotate, kHeroSilentWaitRotate>, HeroStateEntry<HeroState_AimWait, kHeroAimWait>,
    HeroStateEntry<HeroState_AimMove, kHeroAimMove>, HeroStateEntry<HeroState_SilentAimWait, kHeroSilentAimWait>,
    HeroStateEntry<HeroState_SilentAimMove, kHeroSilentAimMove>, HeroStateEntry<HeroState_Roll, kHeroRoll>,
    HeroStateEntry<HeroState_Stop, kHeroStop>, HeroStateEntry<HeroState_QuickTurn, kHeroQuickTurn>>;

HeroState* HeroMoveStatesCreate(int32_t code)
{
    return HeroMoveStateList::Create(code);
}

int32_t HeroMoveStatesInUse(int32_t code)
{
    return HeroMoveStateList::InUse(code);
}
