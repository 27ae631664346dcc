// The work every hero state shares on the live hero: the request stacks, the common update
// and enter, the upper-body handlers carried out, the resting state, the blocked weapon, the
// aim lock with the look-at and the sight, the camera messages, the footsteps and the turn
// curve.
#include "animmovectrl.h"
#include "animplayerstatemachine.h"
#include "boardcontroltheme_ingame.h"
#include "frame.h"
#include "gameprofile.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "heroaimtarget.h"
#include "heroinput.h"
#include "heromovehelper.h"
#include "herostates.h"
#include "herostates_local.h"
#include "moveblendtables.h"
#include "rdanimmotor.h"
#include "spline.h"
#include "tsanimactorctrl.h"
#include "tsbonelookat.h"
#include "tscameraregistry.h"
#include "tsfamilies.h"
#include "tsgroundtype.h"
#include "tsheroactor.h"
#include "tsmotorskills.h"
#include "tssoundmodule.h"
#include "tsweaponshoot.h"
#include "w3danimobject.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int32_t kLockedBone = 4;
constexpr int32_t kLookAtBone = 5;
constexpr float kLockedBoneValue = 50.0f;
constexpr int32_t kStrikeEvent = 13;

// Null until HeroSetAnimPlayerSource is called. HeroGetAnimPlayer then gives null, which is why
// its callers test the player before using it.
HeroAnimPlayerSource gPlayerSource = nullptr;
AnimPlayerRequestStack* gMapRequests = nullptr;
AnimPlayerRequestStack* gSapRequests = nullptr;
TsBoneLookAt* gLookAt = nullptr;
int32_t gWallFlag = 0;
// Preset and action are kept apart, so sending an action leaves the last preset readable through
// HeroGetPresetPlacement.
HeroCameraPlacement gPresetPlacement;
HeroCameraPlacement gActionPlacement;
Spline* gTurnCurve = nullptr;

TsHeroActor* AsHero(TsActor* actor)
{
    return HbCastTo<TsHeroActor>(actor);
}

using herostates::InHand;
using herostates::MachineOf;

/// The follow camera of the profile the current state holds.
int32_t FollowCameraId()
{
    // The current state's profile comes first and the manager's own is the fallback. -1 means no
    // manager or no profile, and SendToFollowCamera then sends nothing.
    GameStateManager* manager = GameStateManager::Instance();
    if (!manager)
        return -1;
    GameProfile* profile = nullptr;
    if (GameState* state = manager->GetCurrentState())
        profile = state->GetProfile();
    if (!profile)
        profile = manager->GetProfile();
    return profile ? profile->followCamera : -1;
}

void OnMapChange(AnimPlayerState*, AnimPlayerState*, TsAnimActor* actor, void* data)
{
    // The data is the HeroState pointer that HeroStateCommonEnter registered. It has to be passed
    // as exactly that type, since the cast back from void* adjusts nothing.
    static_cast<HeroState*>(data)->OnMAPStateOver(actor);
}

void OnSapChange(AnimPlayerState*, AnimPlayerState*, TsAnimActor* actor, void* data)
{
    static_cast<HeroState*>(data)->OnSAPStateOver(actor);
}

/// The hero's live inputs, asked only as the handler reaches them.
class LiveInputs final : public HeroUpperBodyQuery
{
public:
    // The firearm is looked up once, here, so the object is meant for a single decision and is
    // built afresh for each update. Without a firearm the magazine, the spare rounds and the wall
    // flag read 0.
    explicit LiveInputs(TsActor* hero) : mHero(hero), mGun(HbCastTo<TsWeaponShoot>(InHand(hero))) {}
    int32_t SapState() override
    {
        AnimPlayerStateMachine* sap = HeroGetAnimPlayer(mHero, kHeroStaticPlayer);
        return sap ? sap->GetCurrentStateIndex() : 0;
    }
    bool WeaponChange() override { return HeroInWeaponSelect(mHero) != 0; }
    bool ContextAction() override { return HeroInContextualAction(mHero) != 0; }
    bool Reload() override { return HeroInReload(mHero) != 0; }
    bool Blocked() override { return HeroIsWeaponBlocked(mHero) != 0; }
    int32_t WallFlag() override { return mGun ? mGun->mShootData[1] : 0; }
    int32_t HoldMode() override { return HeroGetHoldMode(mHero); }
    bool ShootDown() override { return HeroInShooting(mHero) != 0; }
    bool RawShootClick() override { return HeroInRawShootClick() != 0; }
    bool ShootClick() override { return HeroInShootClick(mHero) != 0; }
    int32_t Magazine() override { return mGun ? mGun->mMagazine : 0; }
    int32_t Spare() override { return mGun ? mGun->mStock : 0; }
    bool Crouched() override { return HeroIsCrouched() != 0; }

private:
    TsActor* mHero;
    TsWeaponShoot* mGun;
};

/// Carries the choice out on the hero; a weapon step without a firearm does nothing.
void Apply(TsActor* hero, const HeroUpperBodyChoice& choice)
{
    // Carrying out is kept apart from choosing: the choice is a plain value, so the same steps
    // serve the walking and the aiming handlers, and both can hand it back to their caller.
    auto* gun = HbCastTo<TsWeaponShoot>(InHand(hero));
    switch (choice.action)
    {
    case HeroUpperBodyAction::None:
        break;
    case HeroUpperBodyAction::SetState:
        if (HeroStateMachine* machine = MachineOf(hero))
            machine->SetState(choice.code);
        break;
    case HeroUpperBodyAction::ForceSap:
        // Goes in as urgent, while the queued case below uses the ordinary push.
        HeroSapRequests().Push(choice.code, AnimPlayerRequestStack::kUrgent);
        break;
    case HeroUpperBodyAction::QueueSapAndClick:
        HeroSapRequests().Push(choice.code, AnimPlayerRequestStack::kPush);
        if (gun)
            gun->PlayShotSound();
        break;
    case HeroUpperBodyAction::Click:
        if (gun)
            gun->PlayShotSound();
        break;
    case HeroUpperBodyAction::ReloadNow:
        if (gun)
            gun->Reload();
        break;
    }
}

/// The ground under the hero, from its last ground snap.
TsGroundType* GroundUnder(TsActor* hero)
{
    // The ground's id is read from one byte of the collision colour, so it is as recent as the
    // last snap. PlayStep stays silent when no ground type matches.
    return TsFindGroundType(hero->mCollision.color[TsActor::kGroundIdByte]);
}

// The step sound is passed as a member pointer, so walk, run and crouched steps share one lookup
// of ground and position. A hero without a node is given the world origin.
void PlayStep(TsActor* hero, void (TsGroundType::*play)(TsActor*, const Vector*))
{
    TsGroundType* ground = GroundUnder(hero);
    if (!ground)
        return;
    W3dNode* node = hero->GetNode();
    const Vector* at = node ? node->GetWorldPosition() : nullptr;
    const Vector origin = {0.0f, 0.0f, 0.0f};
    (ground->*play)(hero, at ? at : &origin);
}

void Strike(TsActor* hero)
{
    // With anything but a contact weapon in hand the strike event has no effect.
    if (auto* weapon = HbCastTo<TsWeaponContact>(InHand(hero)))
        weapon->Strike(nullptr);
}

// The turn curve made by the start-up.
void BuildTurnCurve()
{
    // The old curve goes first, so the builder may run again without a free in between.
    delete gTurnCurve;
    gTurnCurve = new Spline();
    const float points[4] = {300.0f, 1300.0f, 1300.0f, 300.0f};
    // One value per point and four points, rising from 300 to 1300 and back. If the layout is
    // refused the curve stays unbuilt, and HeroTurnCurveSample answers 0 for it.
    if (gTurnCurve->SetLayout(1, 4))
    {
        for (int32_t i = 0; i < 4; ++i)
            gTurnCurve->SetControlPoint(i, &points[i]);
        gTurnCurve->Build(0);
    }
    HeroMoveHelper::Instance().ResetTuning();
}

void FreeTurnCurve()
{
    delete gTurnCurve;
    gTurnCurve = nullptr;
}

struct TurnCurveInstall
{
    // The static object below only hands over the two functions; the curve itself does not exist
    // until the builder is called.
    TurnCurveInstall() { HeroTurnCurveSetBuilder(BuildTurnCurve, FreeTurnCurve); }
} gTurnCurveInstall;
} // namespace

// ---- Players and request stacks ---------------------------------------------------------------------

void HeroSetAnimPlayerSource(HeroAnimPlayerSource source)
{
    gPlayerSource = source;
}

AnimPlayerStateMachine* HeroGetAnimPlayer(TsActor* hero, int32_t player)
{
    return gPlayerSource && hero ? gPlayerSource(hero, player) : nullptr;
}

AnimPlayerRequestStack& HeroMapRequests()
{
    // Made on first use, so callers need no set-up order between the two stacks and get the same
    // object every time.
    if (!gMapRequests)
        gMapRequests = new AnimPlayerRequestStack();
    return *gMapRequests;
}

AnimPlayerRequestStack& HeroSapRequests()
{
    if (!gSapRequests)
        gSapRequests = new AnimPlayerRequestStack();
    return *gSapRequests;
}

void HeroRequestStacksClear()
{
    HeroMapRequests().Clear();
    HeroSapRequests().Clear();
}

// ---- Common update and enter ---------------------------------------------------------------------------

int32_t HeroStateCommonUpdate(TsActor* hero)
{
    // The order matters. Sampling first gives this frame's mode and direction; the requests are
    // then processed before the skill's loop, which steps both players, so that a change asked for
    // takes effect in the same frame.
    HeroMoveHelper::Instance().Sample();
    HeroSapRequests().Process();
    HeroMapRequests().Process();
    if (TsMotorSkills* skills = hero ? hero->GetMotorSkills() : nullptr)
        skills->LoopSkill("MS_HEROMOVE");
    return 1;
}

void HeroStateCommonEnter(TsActor* hero, HeroState* state)
{
    // Told the code of the state being entered, or -1 without one, before anything is bound to the
    // new state.
    HeroLadderEndOnLeaving(hero, state ? state->GetCode() : -1);
    HeroMoveHelper::Instance().SetHero(AsHero(hero));
    AnimPlayerStateMachine* map = HeroGetAnimPlayer(hero, kHeroMovePlayer);
    AnimPlayerStateMachine* sap = HeroGetAnimPlayer(hero, kHeroStaticPlayer);
    if (map)
        map->SetChangeCallback(OnMapChange, state);
    if (sap)
        sap->SetChangeCallback(OnSapChange, state);
    // Standing steps are the default for each entered state. A state that wants crouched or ladder
    // steps has to set them after this call, or they are overwritten here.
    HeroSetFootstepCallback(hero, HeroFootstepStanding);
    auto* animated = HbCastTo<TsAnimActor>(hero);
    HeroSapRequests().Bind(sap, animated);
    HeroMapRequests().Bind(map, animated);
}

void HeroStateCommonRemove(TsActor* hero, HeroState* state)
{
    for (int32_t player : {kHeroMovePlayer, kHeroStaticPlayer})
    {
        AnimPlayerStateMachine* machine = HeroGetAnimPlayer(hero, player);
        // The callback is cleared only while it still carries this state. If another state has
        // entered since, its registration stays in place.
        if (machine && machine->GetChangeData() == state)
            machine->SetChangeCallback(nullptr, nullptr);
    }
    // The hero goes with his states: the program-wide helper and request stacks forget him, or
    // the next hero's frames would reach him through them.
    HeroMoveHelper& helper = HeroMoveHelper::Instance();
    // A helper already bound to another hero is left alone.
    if (hero && helper.GetHero() == hero)
        helper.Unbind();
    auto* animated = HbCastTo<TsAnimActor>(hero);
    HeroSapRequests().Forget(animated);
    HeroMapRequests().Forget(animated);
}

// ---- The intermediate classes --------------------------------------------------------------------------

void HeroMoveState::Enter(TsActor* hero)
{
    HeroStateCommonEnter(hero, this);
    AimBoneTargetSet(hero, mAimHeight);
}

void HeroMoveState::Exit(TsActor* hero)
{
    AimBoneTargetClear(hero);
}

int32_t HeroMoveState::UpdateUpperBody(TsActor* hero, int32_t, int32_t reloadAnim, int32_t)
{
    // The shooting animation is not passed on: the walking handler works from the reload animation
    // alone.
    HeroUpdateUpperBodyWalking(hero, reloadAnim);
    return 1;
}

int32_t HeroRotateState::UpdateUpperBody(TsActor* hero, int32_t, int32_t reloadAnim, int32_t)
{
    HeroUpdateUpperBodyWalking(hero, reloadAnim);
    return 1;
}

void HeroAimState::Enter(TsActor* hero)
{
    HeroStateCommonEnter(hero, this);
    // A direction already set, marked by mAimStarted, is kept. Otherwise the camera's forward axis
    // is flattened and brought back to length 1: (0.48, 0.6, 0.64) has a horizontal length of 0.8
    // and gives (0.6, 0, 0.8). A camera looking straight up or down leaves the old direction.
    if (!mAimStarted)
    {
        if (Frame* camera = TsCameraRegistry::GetCurrentCameraNode())
        {
            const Vector at = Frame::GetWorldMatrix(camera)->at;
            const float length = std::sqrt(at.x * at.x + at.z * at.z);
            if (length > 0.0f)
            {
                mAimDirection[0] = at.x / length;
                mAimDirection[1] = 0.0f;
                mAimDirection[2] = at.z / length;
            }
        }
    }
    AimBoneTargetSet(hero, mAimHeight);
}

void HeroAimState::Exit(TsActor* hero)
{
    AimBoneTargetClear(hero);
    // Makes the next Enter take its direction from the camera again.
    mAimStarted = 0;
}

int32_t HeroAimState::UpdateUpperBody(TsActor* hero, int32_t shootAnim, int32_t reloadAnim, int32_t)
{
    HeroUpdateUpperBodyAiming(hero, shootAnim, reloadAnim);
    return 1;
}

// ---- Upper body, rest, blocked ------------------------------------------------------------------------

HeroUpperBodyChoice HeroUpdateUpperBodyWalking(TsActor* hero, int32_t reloadAnim)
{
    LiveInputs inputs(hero);
    // The handler only decides, asking the live inputs as it needs them; Apply then acts. The
    // choice is returned so the caller can see what was done.
    const HeroUpperBodyChoice choice = HeroWalkingUpperBody(inputs, reloadAnim);
    Apply(hero, choice);
    return choice;
}

HeroUpperBodyChoice HeroUpdateUpperBodyAiming(TsActor* hero, int32_t shootAnim, int32_t reloadAnim)
{
    LiveInputs inputs(hero);
    const HeroUpperBodyChoice choice = HeroAimingUpperBody(inputs, shootAnim, reloadAnim);
    Apply(hero, choice);
    return choice;
}

int32_t HeroStateRestCode(TsActor* hero)
{
    // Gathers the four answers at one moment and leaves the decision to HeroStateRestCodeFor,
    // which sees no hero.
    HeroRestInputs in;
    in.crouched = HeroIsCrouched() != 0;
    in.shootClick = HeroInShootClick(hero) != 0;
    in.lock = HeroInLockTest(hero) != 0;
    in.moving = HeroMoveHelper::Instance().IsActive() != 0;
    return HeroStateRestCodeFor(in);
}

bool HeroRoomToStand(TsActor* hero)
{
    return HeroGetInputHost()->HasHeadroom(hero) != 0;
}

int32_t HeroWaitState(TsActor* hero, bool crouched)
{
    // A hero under a low ceiling gets the silent wait even when standing was asked for. The
    // headroom test is skipped when he is crouched already.
    return crouched || !HeroRoomToStand(hero) ? kHeroSilentWait : kHeroNormalWait;
}

int32_t HeroIsWeaponBlocked(TsActor* hero)
{
    // Only a firearm in hold mode 0 can be blocked. Touching an actor of the DOF family is enough;
    // without that the aim bone target decides.
    if (!HbCastTo<TsWeaponShoot>(InHand(hero)) || HeroGetHoldMode(hero) != 0)
        return 0;
    AnimMoveCtrl* controller = hero->GetMoveController();
    TsActor* touched = controller ? controller->GetTarget() : nullptr;
    if (touched && (touched->mFamily & DofFamily))
        return 1;
    return AimBoneTargetIsBlocked();
}

// ---- Aim lock, look-at, sight, wall flag, posture ------------------------------------------------------------

void HeroAimLockBegin(TsActor* hero, int32_t animKind)
{
    if (!hero)
        return;
    Vector offset = {0.0f, 0.0f, 0.0f};
    bool hasOffset = false;
    // The offset comes from the weapon's record for this kind of animation. Without a weapon, a
    // record or an offset it stays zero, and hasOffset tells HeroAimLockBeginWith so.
    if (auto* weapon = HbCastTo<TsWeapon>(InHand(hero)))
        if (TsWeaponAnimation* record = weapon->GetAnimation(animKind))
            hasOffset = record->GetOffset(&offset) != 0;
    if (HeroAimLockBeginWith(animKind, hasOffset))
        if (RdAnimMotor* motor = hero->GetAnimMotor())
            motor->AddLockedBone(kLockedBone, &offset, 0, kLockedBoneValue);
    // Independent of the bone lock above: the look-at and the sight start even when no lock was
    // added, but not with a blocked weapon.
    if (!HeroIsWeaponBlocked(hero))
    {
        HeroLookAtRestart(hero);
        HeroShowSight(hero);
    }
}

void HeroAimLockEnd(TsActor* hero)
{
    // True only when there is a lock to undo, so a second end does not push another request or
    // remove the bone again.
    if (HeroAimLockEndState())
    {
        HeroSapRequests().Push(0, AnimPlayerRequestStack::kPush);
        if (AnimPlayerStateMachine* sap = HeroGetAnimPlayer(hero, kHeroStaticPlayer))
            if (AnimPlayerState* current = sap->GetCurrentState())
                current->mNext = 0;
        if (RdAnimMotor* motor = hero ? hero->GetAnimMotor() : nullptr)
            motor->RemoveLockedBone(kLockedBone);
    }
    // Outside the test because the look-at can run without a lock. HeroGetLookAt makes the object
    // if needed, so no earlier start is required.
    HeroGetLookAt()->Stop();
}

void HeroAimLockEndAndHideSight(TsActor* hero)
{
    HeroAimLockEnd(hero);
    HeroHideSight();
}

void HeroShowSight(TsActor* hero)
{
    // A blocked weapon keeps the sight from being shown, but one already on screen stays until
    // HeroHideSight.
    if (HeroIsWeaponBlocked(hero))
        return;
    if (BoardControlTheme_InGame* hud = BoardControlTheme_InGame::Find())
        hud->ShowSight();
}

void HeroHideSight()
{
    if (BoardControlTheme_InGame* hud = BoardControlTheme_InGame::Find())
        hud->HideSight();
}

TsBoneLookAt* HeroGetLookAt()
{
    // Lives to the end of the program, as the states that drive it do.
    if (!gLookAt)
        gLookAt = new TsBoneLookAt();
    return gLookAt;
}

void HeroLookAtRestart(TsActor* hero)
{
    auto* animated = HbCastTo<TsAnimActor>(hero);
    if (!animated)
        return;
    TsBoneLookAt* lookAt = HeroGetLookAt();
    // Init comes before Start so that the look-at is tied to this hero before the bone is set
    // going.
    lookAt->Init(animated, 1);
    lookAt->Start(kLookAtBone);
}

void HeroSetWallFlag(int32_t flag)
{
    gWallFlag = flag;
}

int32_t HeroGetWallFlag()
{
    return gWallFlag;
}

void HeroSetPosture(TsActor* hero, int32_t posture)
{
    if (hero)
        hero->mPostureClass = posture;
}

void HeroSetPostureUpright(TsActor* hero, int32_t upright)
{
    // Changes the posture only from 3 or 4, and writes the argument as the new value: with 4
    // passed, 3 becomes 4 while 2 stays 2.
    if (hero && (hero->mPostureClass == 3 || hero->mPostureClass == 4))
        hero->mPostureClass = upright;
}

// ---- Camera messages -------------------------------------------------------------------------------------------

namespace
{
/// A fresh action placement with the direction when there is one.
void BeginActionPlacement(int32_t action, const Vector* direction)
{
    // Starts from an empty record, so pitch, distance or direction flags of the previous action
    // cannot leak into this one. With a null direction its flag stays off.
    gActionPlacement = {};
    gActionPlacement.kind = HeroCameraPlacement::kAction;
    gActionPlacement.action = action;
    if (direction)
    {
        gActionPlacement.direction[0] = direction->x;
        gActionPlacement.direction[1] = direction->y;
        gActionPlacement.direction[2] = direction->z;
        gActionPlacement.given |= HeroCameraPlacement::kGivenDirection;
    }
}

void SendToFollowCamera(HeroCameraPlacement* placement)
{
    const int32_t camera = FollowCameraId();
    // Without a follow camera the message is dropped, though the placement stays readable through
    // the getters.
    if (camera >= 0)
        TsCameraRegistry::SetCameraPlacement(camera, placement);
}
} // namespace

void HeroSetCameraPreset(int32_t preset)
{
    gPresetPlacement.kind = HeroCameraPlacement::kPreset;
    gPresetPlacement.preset = preset;
    SendToFollowCamera(&gPresetPlacement);
}

void HeroSetCameraPlacement4(int32_t action, const Vector* direction, float pitch, float distance)
{
    BeginActionPlacement(action, direction);
    // Added with |= after BeginActionPlacement, which clears the flags and may have set the
    // direction's; a plain assignment would lose that one.
    gActionPlacement.given |= HeroCameraPlacement::kGivenPitch | HeroCameraPlacement::kGivenDistance;
    gActionPlacement.pitch = pitch;
    gActionPlacement.distance = distance;
    SendToFollowCamera(&gActionPlacement);
}

void HeroSetCameraAction(int32_t action, const Vector* direction)
{
    BeginActionPlacement(action, direction);
    SendToFollowCamera(&gActionPlacement);
}

const HeroCameraPlacement& HeroGetPresetPlacement()
{
    return gPresetPlacement;
}

const HeroCameraPlacement& HeroGetActionPlacement()
{
    return gActionPlacement;
}

// ---- Footsteps -----------------------------------------------------------------------------------------------------

void HeroSetFootstepCallback(TsActor* hero, HeroFootstepCallback callback)
{
    auto* animated = HbCastTo<TsAnimActor>(hero);
    W3dAnimObject* model = animated ? animated->GetModel() : nullptr;
    if (!model)
        return;
    model->mEventReceiver = callback;
    // Handed over as a TsActor pointer, the type the footstep functions cast it back to.
    model->mEventReceiverData = hero;
}

void HeroFootstepStanding(int32_t event, void* data)
{
    auto* hero = static_cast<TsActor*>(data);
    if (!hero)
        return;
    const bool lock = HeroInLockTest(hero) != 0;
    // Running is told by the held time and not by the mode alone, so the first 0.1 s at full stick
    // still counts as not yet running.
    switch (HeroStandingStepFor(event, HeroMoveHelper::Instance().IsMode2TimerOver() != 0, lock))
    {
    case HeroStep::Walk:
        PlayStep(hero, &TsGroundType::PlayWalkStep);
        break;
    case HeroStep::Run:
        PlayStep(hero, &TsGroundType::PlayRunStep);
        break;
    case HeroStep::Strike:
        Strike(hero);
        break;
    case HeroStep::None:
        break;
    }
}

void HeroFootstepCrouched(int32_t event, void* data)
{
    auto* hero = static_cast<TsActor*>(data);
    if (!hero)
        return;
    // Events 1 and 2 are the two feet's steps here; the stick's mode is not asked, as crouched
    // steps have one sound.
    if (event == 1 || event == 2)
        PlayStep(hero, &TsGroundType::PlayCrouchedWalkStep);
    else if (event == kStrikeEvent)
        Strike(hero);
}

void HeroFootstepLadder(int32_t event, void* data)
{
    auto* hero = static_cast<TsActor*>(data);
    if (!hero || (event != 1 && event != 2))
        return;
    W3dNode* node = hero->GetNode();
    // The two step events have a sound each, played at the hero's node and not chosen by the
    // ground under him.
    TsFModPlaySoundAt(event == 1 ? "SD_H_FOOT_LADDER_1_S3DSB" : "SD_H_FOOT_LADDER_2_S3DSB",
                      node ? node->GetWorldPosition() : nullptr);
}

// ---- Turn curve
// --------------------------------------------------------------------------------------------------------

Spline* HeroGetTurnCurve()
{
    return gTurnCurve;
}

float HeroTurnCurveSample(float parameter)
{
    // Answers 0 before the builder has run, after the curve is freed and when its layout failed.
    if (!gTurnCurve || gTurnCurve->GetBuiltCount() == 0)
        return 0.0f;
    float value = 0.0f;
    gTurnCurve->Sample(parameter, &value);
    return value;
}

// ---- Decisions ----------------------------------------------------------------------------------------------------

Vector herostates::ForwardOf(TsActor* hero)
{
    W3dNode* node = hero ? hero->GetNode() : nullptr;
    Frame* frame = node ? node->GetEngineFrame() : nullptr;
    return frame ? Frame::GetWorldMatrix(frame)->at : Vector{0.0f, 0.0f, 1.0f};
}

herostates::LadderFace herostates::LadderFaceOf(const HeroLadderContact& contact)
{
    LadderFace face;
    const float length = std::sqrt(contact.normal.x * contact.normal.x + contact.normal.z * contact.normal.z);
    // A normal that is almost vertical gives no horizontal facing, so the face is returned with
    // valid unset. Written as a negated test, it also turns away a NaN length.
    if (!(length > 0.001f))
        return face;
    face.valid = true;
    face.outward = {contact.normal.x / length, 0.0f, contact.normal.z / length};
    // The outward direction turned a quarter in the horizontal plane. A normal of (0, 0.2, 2)
    // gives outward (0, 0, 1) and along (-1, 0, 0); contact points (1, 0, 5) and (3, 4, 5) then
    // give plane 5, from -3, to -1, foot 0 and top 4.
    face.along = {-face.outward.z, 0.0f, face.outward.x};
    const Vector& first = contact.points[0];
    face.plane = face.outward.x * first.x + face.outward.z * first.z;
    // The limits start from the first point, so the loop needs no extreme starting values.
    face.from = face.to = face.along.x * first.x + face.along.z * first.z;
    face.foot = face.top = first.y;
    for (const Vector& p : contact.points)
    {
        const float at = face.along.x * p.x + face.along.z * p.z;
        face.from = std::min(face.from, at);
        face.to = std::max(face.to, at);
        face.foot = std::min(face.foot, p.y);
        face.top = std::max(face.top, p.y);
    }
    return face;
}

int32_t herostates::FirstPassing(TsActor* hero, std::initializer_list<Rule> rules, int32_t stay)
{
    // The list's order is its priority: the first rule that answers ends the search and the later
    // ones are not run. A rule with a run function may pass by returning kUndecided; a plain test
    // gives its fixed next state.
    for (const Rule& rule : rules)
    {
        if (rule.run)
        {
            const int32_t next = rule.run(hero);
            if (next != kUndecided)
                return next;
        }
        else if (rule.passes(hero))
            return rule.next;
    }
    return stay;
}

int32_t herostates::CrouchedActions(TsActor* hero)
{
    // Leaving the crouch wins over a strike, a strike over aiming, and aiming over a roll.
    // kUndecided when none applies lets a state place this function as a rule within its own list.
    return FirstPassing(hero,
                        {Rule(CrouchLeave, kHeroNormalWait), Rule(StandingContactStrike, kHeroNeutralize),
                         Rule(LockStill, kHeroSilentAimWait), Rule(Roll, kHeroRoll)},
                        kUndecided);
}

void herostates::SetMoveNextByLock(TsActor* hero, int32_t aimWalk, int32_t aimStand, int32_t walk, int32_t stand)
{
    const bool lock = LockHeld(hero);
    const bool moving = Moving();
    // The lock picks the pair and the movement picks within it: lock held and stick at rest gives
    // aimStand, no lock and stick pushed gives walk.
    TsAnimActorSetMoveNextState(HbCastTo<TsAnimActor>(hero),
                                lock ? (moving ? aimWalk : aimStand) : (moving ? walk : stand));
}
