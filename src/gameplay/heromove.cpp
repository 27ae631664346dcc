// The hero move skill, its animation states and callbacks, the neutralisation search and the
// skill's script functions.
#include "heromove.h"

#include "animmovectrl.h"
#include "frame.h"
#include "hbinputmanager.h"
#include "hero.h"
#include "heroactorhooks.h"
#include "heroaimtarget.h"
#include "heroinput.h"
#include "herostates.h"
#include "moveanimplayerstate.h"
#include "moveblendtables.h"
#include "rdanimchannel.h"
#include "rdnameidtable.h"
#include "scriptvertex.h"
#include "scriptworldmanager.h"
#include "skillids.h"
#include "staticanimplayerstate.h"
#include "tsanimactorctrl.h"
#include "tsbonelookat.h"
#include "tsheroactor.h"
#include "tsmotorskills.h"
#include "tssendevent.h"
#include "tsskillregistry.h"
#include "tsweaponshoot.h"
#include "w3danimobject.h"
#include "w3dnode.h"
#include "weaponshoot.h"
#include "wvectorutil.h"

#include <Python.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

// Sets up the hero's two animation players from tables, one for the move player and one for the
// static player, and runs them while the skill is active. Create checks the parameters and calls
// Setup, which fills both players; Enter puts them back to standing, and Loop updates them. The
// table rows carry callbacks that fire, reload, change weapon or hold a neutralised enemy as
// states start and end. Those callbacks share file-level values: the fall probe, the armed reload
// and the neutralise hold. Script functions change the blend times and the fall probe, and a
// start-up call queues the registration.
HB_DEFINE_CLASS_DESC(HeroMoveMSState, MoveMSState);
HB_DEFINE_CLASS_POOL(HeroMoveMSState, "HeroMoveMSState", HeroMoveMSState::kPoolSize);

namespace
{
// Written as a row's controller limit where the controller is to have no practical bound; the
// other rows give 0.
constexpr float kMax = FLT_MAX;
constexpr float kHeroMaxTransitionSeconds = 60.0f;

/// The fall target of the level in play: its probe's index on gFallHero's move controller, -1
/// while the level's script made none.
int32_t gFallIndex = -1;
/// The probe HeroControleur made on that hero's controller, kept past the level's end so that
/// the next level's call moves it rather than adding one (the controller holds only three).
int32_t gFallProbe = -1;
/// The hero whose move controller holds that probe.
HbHandlePtr gFallHero;

// The kept index means something on one controller alone, so the hero is compared with the object
// behind the handle. A null hero, or a handle that is no longer valid, answers false.
bool IsFallHero(const TsActor* hero)
{
    return hero && gFallHero.IsValid() && gFallHero.GetObject() == hero;
}

// Forgets the probe without touching any controller: index, probe and hero go together, so the
// next HeroControleur call adds a fresh probe. FallBoneTargetLevelEnd differs in that it keeps the
// probe and the hero.
void FallTargetFree()
{
    gFallIndex = -1;
    gFallProbe = -1;
    gFallHero.Reset();
}

// Its one object registers FallTargetFree during static initialisation. It stands below gFallHero
// so that the handle is constructed before the release function is handed out.
struct FallTargetReleaseInstall
{
    FallTargetReleaseInstall() { HeroMoveTablesSetRelease(FallTargetFree); }
} gFallTargetReleaseInstall;
/// A magazine for the full-body reload under way: armed by its hero state, taken by the first
/// of its two animation states (the move player's and the static player's) to start.
bool gFullBodyReloadArmed = false;
// Where and which way the held enemy stands. HeroMoveNeutralizeEnter works both out once and
// HeroMoveNeutralizeUpdate applies them again on every call, so one hold at a time can be kept.
Vector gNeutralizePosition = {0.0f, 0.0f, 0.0f};
Vector gNeutralizeDirection = {0.0f, 0.0f, 1.0f};

/// One row of the state tables.
struct Row
{
    // The number the state is looked up by, not its place in the table. The rows are not in id
    // order, so Setup finds a state again through GetState with this value.
    int32_t id;
    int32_t anim;
    int32_t mode;
    uint32_t flags;
    float limit;
    int32_t channel;
    int32_t play;
    int32_t entry;
    const char* sound;
    // Becomes the description's follow-up state, numbered within the same player: move row 56
    // names 28 and move row 55 names 3.
    int32_t next;
    float time1;
    float time2;
    AnimPlayerState::Callback update;
    AnimPlayerState::EnterCallback enter;
    // Run as the state ends. Rows that borrow something, such as the wall flag or the neutralise
    // target, give it back here.
    AnimPlayerState::Callback leave;
};

constexpr const char* kRoll = "SD_H_ROLL_S3DSB";
constexpr const char* kDeath = "SD_H_DEATH_S3DSB";
constexpr const char* kKnife = "SD_H_KNIFE_ATTACK_S3DSB";
constexpr const char* kTake = "SD_H_WEAPON_TAKE_S3DSB";

// Rows of the move player. Its ids are separate from those of the static table: 7 is a state in
// both, with different animations. An id added or renumbered here must also be checked against the
// id lists below the tables, the follow-ups of other rows and the state tests in the callbacks.
const Row kMapRows[] = {
    // Turned round as it begins, he moves by its own motion only: the run it blends from would
    // carry him back the way he now faces, at up to twice its speed while two of its channels fade.
    {57, 45, 3, 0x1070, kMax, 1, 0, 1, nullptr, 3, 0, 0, HeroMoveQuickTurnUpdate, HeroMoveFaceMoveDirection, nullptr},
    {58, 6, 0, 0x870, 0, 1, 1, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {61, 51, 0, 0x870, 0, 1, 0, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {62, 52, 0, 0x870, 0, 1, 0, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {2, 44, 0, 0x870, 0, 1, 0, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {3, 0, 3, 0x0, 0, 1, 3, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {7, 1, 3, 0x879, 0, 3, 1, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {11, 6, 3, 0x870, kMax, 1, 1, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {22, 7, 3, 0x879, kMax, 3, 1, 0, nullptr, 3, 0, 0, nullptr, HeroMoveAimWalkEnter, nullptr},
    {23, 8, 3, 0x879, kMax, 3, 1, 0, nullptr, 3, 0.5f, 0.25f, nullptr, HeroMoveAimWalkEnter, nullptr},
    {24, 9, 3, 0x879, kMax, 3, 1, 0, nullptr, 3, 0, 0, nullptr, HeroMoveAimWalkEnter, nullptr},
    {25, 10, 3, 0x879, kMax, 3, 1, 0, nullptr, 3, 0, 0, nullptr, HeroMoveAimWalkEnter, nullptr},
    {26, 13, 3, 0x870, kMax, 1, 1, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {59, 46, 3, 0x870, kMax, 1, 1, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {60, 47, 3, 0x870, kMax, 1, 1, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {28, 14, 3, 0x870, kMax, 1, 1, 0, nullptr, 3, 1, 0, nullptr, nullptr, nullptr},
    {31, 15, 3, 0x870, kMax, 1, 1, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {35, 16, 3, 0x879, 0, 3, 1, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {36, 17, 3, 0x879, kMax, 3, 1, 0, nullptr, 35, 0, 0, nullptr, HeroMoveAimWalkEnter, nullptr},
    {37, 18, 3, 0x879, kMax, 3, 1, 0, nullptr, 35, 0, 0, nullptr, HeroMoveAimWalkEnter, nullptr},
    {38, 19, 3, 0x879, kMax, 3, 1, 0, nullptr, 35, 0, 0, nullptr, HeroMoveAimWalkEnter, nullptr},
    {39, 20, 3, 0x879, kMax, 3, 1, 0, nullptr, 35, 0, 0, nullptr, HeroMoveAimWalkEnter, nullptr},
    {10, 26, 3, 0x870, kMax, 1, 0, 1, kRoll, 3, 0, 0, nullptr, nullptr, nullptr},
    {41, 36, 0, 0x870, kMax, 1, 0, 0, kDeath, 0, 0, 0, nullptr, nullptr, HeroMoveResetController},
    {42, 37, 0, 0x870, kMax, 1, 0, 0, kDeath, 0, 0, 0, nullptr, nullptr, HeroMoveResetController},
    {49, 30, 0, 0x1070, kMax, 1, 0, 0, nullptr, 3, 0, 0, HeroMoveNeutralizeUpdate, HeroMoveNeutralizeEnter,
     HeroMoveNeutralizeLeave},
    {51, 8, 3, 0x871, 0, 3, 1, 0, nullptr, 7, 0, 0, nullptr, nullptr, nullptr},
    {52, 9, 3, 0x871, 0, 3, 1, 0, nullptr, 7, 0, 0, nullptr, nullptr, nullptr},
    {53, 18, 3, 0x871, 0, 3, 1, 0, nullptr, 7, 0, 0, nullptr, nullptr, nullptr},
    {54, 19, 3, 0x871, 0, 3, 1, 0, nullptr, 7, 0, 0, nullptr, nullptr, nullptr},
    {55, 23, 3, 0x70, kMax, 1, 0, 1, kKnife, 3, 0, 0, nullptr, nullptr, nullptr},
    {56, 25, 3, 0x70, kMax, 1, 0, 1, kKnife, 28, 0, 0, nullptr, nullptr, nullptr},
    {76, 3, 0, 0x870, kMax, 1, 0, 1, nullptr, 28, 0, 0, nullptr, HeroMoveReloadEnter, HeroMoveReloadLeave},
    {78, 62, 0, 0x1204, kMax, 1, 0, 1, nullptr, 85, 0, 0, nullptr, nullptr, nullptr},
    {79, 63, 0, 0x1200, kMax, 1, 0, 1, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {80, 64, 0, 0x1200, kMax, 1, 0, 1, nullptr, 84, 0, 0, nullptr, nullptr, nullptr},
    {81, 65, 0, 0x1200, kMax, 1, 0, 1, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
    {82, 66, 0, 0x200, kMax, 1, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
    {83, 67, 0, 0x200, kMax, 1, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
    {84, 68, 0, 0x200, kMax, 1, 1, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
    {85, 69, 0, 0x200, kMax, 1, 1, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
    {77, 33, 3, 0x70, kMax, 1, 0, 0, nullptr, 3, 0, 0, nullptr, nullptr, nullptr},
};

// The static player's rows; the controller fields are not used.
const Row kSapRows[] = {
    {16, 3, 0, 0, 0, 2, 0, 1, nullptr, 0, 0.4f, 0.4f, nullptr, HeroMoveReloadEnter, HeroMoveReloadLeave},
    {17, 22, 0, 0, 0, 2, 0, 1, nullptr, 0, 0.4f, 0.4f, nullptr, HeroMoveReloadEnter, HeroMoveReloadLeave},
    {20, 3, 0, 0, 0, 2, 0, 1, nullptr, 31, 0.4f, 0.4f, nullptr, HeroMoveReloadEnter, HeroMoveReloadLeave},
    {21, 22, 0, 0, 0, 2, 0, 1, nullptr, 32, 0.4f, 0.4f, nullptr, HeroMoveReloadEnter, HeroMoveReloadLeave},
    {18, 3, 0, 0, 0, 2, 0, 1, nullptr, 30, 0.4f, 0.4f, nullptr, HeroMoveReloadEnter, HeroMoveReloadLeave},
    {19, 3, 0, 0, 0, 2, 0, 1, nullptr, 29, 0.4f, 0.4f, nullptr, HeroMoveReloadEnter, HeroMoveReloadLeave},
    // The crouched changes (23, and the aimed ones that end in a crouched aim) play the crouched
    // change: his torso bowed as his crouch holds it, never drawn upright over his crouched legs.
    {22, 27, 0, 0, 0, 2, 0, 1, kTake, 0, 0, 0, nullptr, nullptr, HeroMoveWeaponTaken},
    {23, 28, 0, 0, 0, 2, 0, 1, kTake, 0, 0, 0, nullptr, nullptr, HeroMoveWeaponTaken},
    {24, 27, 0, 0, 0, 2, 0, 1, kTake, 31, 0, 0, nullptr, nullptr, HeroMoveWeaponTaken},
    {25, 28, 0, 0, 0, 2, 0, 1, kTake, 32, 0, 0, nullptr, nullptr, HeroMoveWeaponTaken},
    {26, 27, 0, 0, 0, 2, 0, 1, kTake, 30, 0, 0, nullptr, nullptr, HeroMoveWeaponTaken},
    {27, 28, 0, 0, 0, 2, 0, 1, kTake, 29, 0, 0, nullptr, nullptr, HeroMoveWeaponTaken},
    {7, 2, 0, 0, 0, 2, 4, 1, nullptr, 31, 0.05f, 0, nullptr, HeroMoveShootEnter, HeroMoveShootLeave},
    {8, 2, 0, 0, 0, 2, 4, 1, nullptr, 32, 0.05f, 0, nullptr, HeroMoveShootEnter, HeroMoveShootLeave},
    {9, 2, 0, 0, 0, 2, 4, 1, nullptr, 29, 0.05f, 0, nullptr, HeroMoveShootEnter, HeroMoveShootLeave},
    {10, 2, 0, 0, 0, 2, 4, 1, nullptr, 30, 0.05f, 0, nullptr, HeroMoveShootEnter, HeroMoveShootLeave},
    {5, 25, 0, 0, 0, 2, 0, 1, kKnife, 0, 0, 0, nullptr, nullptr, nullptr},
    {2, 23, 0, 0, 0, 2, 0, 1, kKnife, 0, 0, 0, nullptr, nullptr, nullptr},
    {29, 48, 0, 0, 0, 2, 1, 0, nullptr, 0, 0.1f, 0.1f, nullptr, nullptr, nullptr},
    {30, 49, 0, 0, 0, 2, 1, 0, nullptr, 0, 0.1f, 0.1f, nullptr, nullptr, nullptr},
    {31, 1, 0, 0, 0, 2, 1, 0, nullptr, 0, 0.1f, 0.1f, nullptr, nullptr, nullptr},
    {32, 16, 0, 0, 0, 2, 1, 0, nullptr, 0, 0.1f, 0.1f, nullptr, nullptr, nullptr},
    {35, 14, 0, 0, 0, 2, 1, 0, nullptr, 0, 0.1f, 0.1f, nullptr, nullptr, nullptr},
    {28, 50, 0, 0, 0, 2, 1, 0, nullptr, 0, 0.2f, 0, nullptr, HeroMoveWallEnter, HeroMoveWallLeave},
};

// Move states that get EnableSpeedRate. These rows share mode 3, the unbounded limit and play mode
// 1; row 28 has the same three values but is left out, so the list can't be derived from the
// table.
constexpr int32_t kSpeedSynced[] = {11, 26, 59, 60, 31, 22, 23, 24, 25, 36, 37, 38, 39};
constexpr int32_t kMapExclusive[] = {41, 42, 49, 77};
// Ids of the static player, so 22 here is the weapon-change row and not the move player's 22. The
// other weapon changes, 23 to 27, are not exclusive.
constexpr int32_t kSapExclusive[] = {22};
constexpr int32_t kMapPriority[] = {55, 41, 42};
// The static rows that start with HeroMoveShootEnter. Setup gives these ids the repeat and hold
// callbacks, so a new shooting row has to be listed here as well.
constexpr int32_t kSapShooting[] = {7, 8, 9, 10};
// No row of either table plays animation 24; it comes in through SetEndAnimation on move state 55.
constexpr int32_t kStrikeCombo = 24;
constexpr float kStrikeComboDelay = 0.2f;

// Copies one row into the form the players take. The fields are matched by name, but the tables
// fill Row by position, so a field inserted in Row shifts the values of every row.
MoveStateDescription Describe(const Row& row, void* skill)
{
    MoveStateDescription d;
    d.stateId = row.id;
    d.animation = row.anim;
    d.controllerMode = row.mode;
    d.controllerFlags = row.flags;
    d.controllerLimit = row.limit;
    d.channel = row.channel;
    d.playMode = row.play;
    d.entryValue = row.entry;
    d.sound = row.sound;
    d.followUp = row.next;
    d.time1 = row.time1;
    d.time2 = row.time2;
    d.lastWord = 0;
    d.update = row.update;
    d.enter = row.enter;
    d.leave = row.leave;
    // The weapon change's leave takes the pending weapon through the skill.
    if (row.leave == HeroMoveWeaponTaken)
        d.leaveData = skill;
    return d;
}

TsHeroActor* AsHero(TsActor* actor)
{
    return HbCastTo<TsHeroActor>(actor);
}

// Goes through the installed input host, so a hero with an inventory can answer with the object of
// his item in hand and not just the one he holds. The weapon tests and callbacks here use this one
// route and so agree.
TsActor* InHand(TsActor* hero)
{
    return hero ? HeroGetInputHost()->GetObjectInHand(hero) : nullptr;
}

bool PadPresent()
{
    HbInputManager* input = HbInputManager::Instance();
    return input && input->IsPadPresent();
}

// An actor without a node gives the world's origin, which looks like a real place. Callers that
// move or measure by the result have to rule that case out first, as HeroMoveNeutralizeEnter does
// with its node tests.
Vector Position(TsActor* actor)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    return node ? *node->GetWorldPosition() : Vector{0.0f, 0.0f, 0.0f};
}

// The facing is the at axis of the node's world matrix; without a node or frame it falls back to
// +z, so the dot products still get a unit vector.
Vector Forward(TsActor* actor)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    Frame* frame = node ? node->GetEngineFrame() : nullptr;
    return frame ? Frame::GetWorldMatrix(frame)->at : Vector{0.0f, 0.0f, 1.0f};
}

// Reads the target that HeroPickNeutralizeTarget stored in the hero's mHandle. With release set, a
// handle that has lost its object is also cleared, so later calls don't find the stale one.
TsActor* NeutralizeTarget(TsActor* hero, bool release)
{
    TsHeroActor* h = AsHero(hero);
    if (!h)
        return nullptr;
    if (!h->mHandle.IsValid())
    {
        if (release)
            h->mHandle.Reset();
        return nullptr;
    }
    return HbCastTo<TsActor>(h->mHandle.GetObject());
}

void FaceAlong(TsActor* actor, const Vector* direction)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    if (node)
        node->LookAlong(direction);
}

// Carries the question and the answer through ForEachActor, whose callback receives plain
// pointers.
struct Search
{
    TsActor* hero;
    TsActor* found;
};

// Answers 1 to go on past an actor that fails the test, and 0 once a match is stored, so a later
// match does not replace it.
int32_t FindTarget(TsActor* actor, void* a, void*)
{
    auto* search = static_cast<Search*>(a);
    if (!HeroIsNeutralizableTarget(search->hero, actor))
        return 1;
    search->found = actor;
    return 0;
}

// Gives the first match in the world's own actor order, not the nearest one. Nothing is stored on
// the hero, so it can be called just to ask.
TsActor* FirstTarget(TsActor* hero)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (!world || !hero)
        return nullptr;
    Search search = {hero, nullptr};
    world->ForEachActor(FindTarget, &search, nullptr);
    return search.found;
}
} // namespace

// ---- The skill --------------------------------------------------------------------------------------------

HeroMoveMSState::HeroMoveMSState(TsAnimActor* actor) : MoveMSState(actor)
{
    SetName(kName);
}

// Fills both players in a fixed order: slots, blend and pair tables, rows, then the settings made
// on single states. The last step looks states up by id, so it would find nothing if it ran before
// the rows were added.
void HeroMoveMSState::Setup()
{
    MoveAnimPlayerStateMachine* map = mActor ? mActor->GetMovePlayer() : nullptr;
    StaticAnimPlayerStateMachine* sap = mActor ? mActor->GetStaticPlayer() : nullptr;
    // Both players are needed here. With one missing neither is set up, while Enter and Loop
    // handle each on its own.
    if (!map || !sap)
        return;
    map->Init(kMoveStateSlots, mActor, kMapStand);
    sap->Init(kStaticStateSlots, mActor, 0);
    // These are the same tables that HeroMAPTransition and HeroSAPTransition write to from script.
    map->SetBlendTable(HeroMapTransitions());
    map->SetSyncTable(HeroMapPairs());
    sap->SetBlendTable(HeroSapTransitions());
    sap->SetSyncTable(HeroSapPairs());
    HeroAimProbeIndex(mActor);

    for (const Row& row : kMapRows)
        AddMoveState(Describe(row, this));
    for (const Row& row : kSapRows)
        AddStaticState(Describe(row, this));

    // An id without a state is passed over silently here and in the loops below, so a mistyped id
    // in a list shows up only as a missing setting.
    for (int32_t id : kSpeedSynced)
        if (AnimPlayerState* state = map->GetState(id))
            state->EnableSpeedRate(1);
    for (int32_t id : kMapExclusive)
        if (AnimPlayerState* state = map->GetState(id))
            state->mExclusive = 1;
    for (int32_t id : kSapExclusive)
        if (AnimPlayerState* state = sap->GetState(id))
            state->mExclusive = 1;
    for (int32_t id : kMapPriority)
        if (AnimPlayerState* state = map->GetState(id))
            state->mPriority = 1;
    if (AnimPlayerState* strike = map->GetState(55))
        strike->SetEndAnimation(kStrikeCombo, "SHOOT_CLICK", kStrikeComboDelay);
    for (int32_t id : kSapShooting)
        if (AnimPlayerState* state = sap->GetState(id))
        {
            // HeroMoveShootRepeat fires the next shot of a held burst through the same code as the
            // first; HeroMoveShootHold decides by the gun's data whether to clear the state's
            // value.
            state->mCanContinue = HeroMoveShootRepeat;
            state->mRearm = HeroMoveShootHold;
        }
}

void HeroMoveMSState::Enter()
{
    if (!mActor)
        return;
    if (AnimMoveCtrl* controller = mActor->GetMoveController())
    {
        // Reset comes first so that the mode and the family mask set after it are the values that
        // remain.
        controller->Reset();
        controller->SetMode(3);
        controller->SetFamilyMask(HeroEnemyFamily | DofFamily);
    }
    MoveAnimPlayerStateMachine* map = mActor->GetMovePlayer();
    if (StaticAnimPlayerStateMachine* sap = mActor->GetStaticPlayer())
        sap->Reset();
    if (map)
    {
        map->Reset();
        map->StartTransition();
        map->SetRequest(kMapStand, 0);
    }
    // Taken up again standing, or crouched where he has no room to stand.
    if (TsHeroActor* hero = AsHero(mActor))
        if (HeroStateMachine* machine = hero->GetStateMachine())
            machine->SetState(HeroWaitState(hero, false));
}

// The static player is updated before the move player, and both before the base class, whose
// answer is the skill's answer.
int32_t HeroMoveMSState::Loop()
{
    if (mActor)
    {
        if (StaticAnimPlayerStateMachine* sap = mActor->GetStaticPlayer())
            sap->Update();
        if (MoveAnimPlayerStateMachine* map = mActor->GetMovePlayer())
            map->Update();
    }
    return MoveMSState::Loop();
}

// The factory handed to the registry. An owner that is not an animated actor gets null. The caller
// receives the new skill; one whose parameters are refused is deleted here.
TsMotorSkill* HeroMoveMSState::Create(TsActor* owner, PyObject* parameters)
{
    auto* animated = HbCastTo<TsAnimActor>(owner);
    if (!animated)
        return nullptr;
    auto* skill = new HeroMoveMSState(animated);
    if (!skill)
        return nullptr;
    // Checked before Setup, because Setup initialises the actor's own players: refused parameters
    // leave them as they were.
    if (!skill->SetParameters(parameters))
    {
        delete skill;
        return nullptr;
    }
    skill->Setup();
    return skill;
}

// ---- Callbacks -----------------------------------------------------------------------------------------------

int32_t HeroMoveFaceMoveDirection(AnimPlayerState*, AnimPlayerState*, TsAnimActor* actor, void*)
{
    // The move direction is kept in the world's horizontal plane, where the node looks.
    if (TsHeroActor* hero = AsHero(actor))
        FaceAlong(hero, &hero->mMoveDirection);
    return 1;
}

// Steers the quick turn of move state 57 by the angle still open between the hero's facing and his
// move direction. A stale animation handle is cleared and the call does nothing more.
int32_t HeroMoveQuickTurnUpdate(AnimPlayerState* state, TsAnimActor* actor, void*)
{
    HbHandlePtr* handle = state ? state->GetAnimHandle() : nullptr;
    if (!handle || !handle->IsValid())
    {
        if (handle)
            handle->Reset();
        return 1;
    }
    auto* channel = HbCastTo<RdAnimChannel>(handle->GetObject());
    TsHeroActor* hero = AsHero(actor);
    // The controller is left alone until the turn's animation has passed 0.1 of channel time.
    if (!channel || !hero || channel->GetTime() <= 0.1f)
        return 1;
    // The turn from the facing, compared in the hero's own horizontal frame (facing +z).
    Vector local;
    hero->GetLocalDirection(&hero->mMoveDirection, &local);
    const Vector forward = {0.0f, 0.0f, 1.0f};
    if (AnimMoveCtrl* controller = hero->GetMoveController())
        controller->SetSpeed(VectorPlanarAngle(&forward, &local, nullptr));
    return 1;
}

int32_t HeroMoveAimWalkEnter(AnimPlayerState*, AnimPlayerState*, TsAnimActor* actor, void*)
{
    StaticAnimPlayerStateMachine* sap = actor ? actor->GetStaticPlayer() : nullptr;
    const int32_t s = sap ? sap->GetCurrentStateIndex() : 0;
    // Shots (7 to 10), reloads (16 to 21) and the wall state (28) keep the static player
    // undisturbed when an aimed walk starts. In state 18, for instance, the reload goes on; in
    // state 24 the 0.2 is set. A missing static player counts as state 0.
    if ((s >= 7 && s <= 10) || (s >= 16 && s <= 21) || s == 28)
        return 1;
    TsAnimActorSetStaticStateParam(actor, 0.2f);
    return 1;
}

int32_t HeroMoveResetController(AnimPlayerState*, TsAnimActor* actor, void*)
{
    if (AnimMoveCtrl* controller = actor ? actor->GetMoveController() : nullptr)
        controller->Reset();
    return 1;
}

// Start of every reload row on both players; without a firearm in hand it answers 0. A part reload
// on the static player takes its magazine at once. In a full-body reload both players come through
// here, and the armed flag lets the first one reload while the second answers 1 and just plays.
int32_t HeroMoveReloadEnter(AnimPlayerState* state, AnimPlayerState*, TsAnimActor* actor, void*)
{
    auto* gun = HbCastTo<TsWeaponShoot>(InHand(actor));
    if (!gun)
        return 0;
    // The full-body reload plays on both players (the move player's only reload is that one):
    // one magazine for the two.
    const bool movePlayer = state && state->mMachine && state->mMachine == HeroGetAnimPlayer(actor, kHeroMovePlayer);
    // The static player's half can't be told by its machine, so the hero's state code kHeroReload
    // marks it as part of the full-body reload.
    auto* hero = HbCastTo<TsHeroActor>(actor);
    HeroStateMachine* machine = hero ? hero->GetStateMachine() : nullptr;
    const bool fullBody = movePlayer || (machine && machine->GetCurrentCode() == kHeroReload);
    if (fullBody)
    {
        // Not armed means that the other player's state has already taken the magazine; reloading
        // again would use up a second one.
        if (!gFullBodyReloadArmed)
            return 1;
        gFullBodyReloadArmed = false;
    }
    gun->PlayRandomSound(TsWeapon::kReloadSounds, 1);
    gun->Reload();
    return 1;
}

// Call it once for each full-body reload, before either player enters its reload state. Without it
// both animations play and no magazine is changed. Arming twice still gives one reload.
void HeroMoveArmFullBodyReload()
{
    gFullBodyReloadArmed = true;
}

int32_t HeroMoveReloadLeave(AnimPlayerState*, TsAnimActor* actor, void*)
{
    // If LOCK is still held as the reload ends, the sight is shown again.
    if (HeroInLock(actor))
        HeroShowSight(actor);
    return 1;
}

int32_t HeroMoveWeaponTaken(AnimPlayerState*, TsAnimActor* actor, void*)
{
    // Taking the name also clears it, so one choice leads to one change, even when the actor is no
    // Hero or SelectWeapon refuses.
    const std::string name = HeroTakePendingWeapon();
    Hero* hero = HbCastTo<Hero>(actor);
    // The current move state restarts, with 0.1 passed to Restart, only when the weapon was really
    // selected. The sight below is handled in either case.
    if (!name.empty() && hero && hero->SelectWeapon(name.c_str()))
        if (AnimPlayerState* current = hero->GetMovePlayer() ? hero->GetMovePlayer()->GetCurrentState() : nullptr)
            current->Restart(0.1f);
    if (HeroInLock(actor))
        HeroShowSight(actor);
    return 1;
}

// Scales the shot's damage to a rumble strength from 0.45 to 1. Damage 20 gives 0.31 and is raised
// to 0.45, 45 gives about 0.69, and 65 or more gives 1.
float HeroShotRumble(float force)
{
    return std::min(1.0f, std::max(0.45f, force / 65.0f));
}

// Fires one shot at the aim target; without a target or a firearm it answers 0 and nothing is
// fired. The weapon is turned to the target before Fire, so the shot leaves along the new aim.
int32_t HeroMoveShootEnter(AnimPlayerState*, AnimPlayerState*, TsAnimActor* actor, void*)
{
    Hero* hero = HbCastTo<Hero>(actor);
    TsActor* target = hero ? hero->GetAimTarget() : nullptr;
    auto* gun = HbCastTo<TsWeaponShoot>(InHand(actor));
    if (!target || !gun)
        return 0;
    const Vector at = Position(target);
    TsAnimActorAimWeaponAt(actor, &at);
    float force = 0.0f;
    int32_t wide = 0;
    // A gun that is not a WeaponShoot still fires, with no wide hit, and its force of 0 gives the
    // lowest rumble, 0.45.
    if (auto* shoot = HbCastTo<WeaponShoot>(gun))
    {
        force = float(shoot->mHit.damage);
        wide = shoot->mHit.wideHit;
    }
    gun->Fire(1.0f, wide);
    if (PadPresent())
        HeroRumble(3, HeroShotRumble(force), 0.25f);
    return 1;
}

// Fires again by the enter code but drops its answer: 1 comes back even when the target or gun has
// gone and no shot was made.
int32_t HeroMoveShootRepeat(AnimPlayerState* state, TsAnimActor* actor, void* data)
{
    HeroMoveShootEnter(state, nullptr, actor, data);
    return 1;
}

int32_t HeroMoveShootHold(AnimPlayerState* state, TsAnimActor* actor, void*)
{
    auto* gun = HbCastTo<TsWeaponShoot>(InHand(actor));
    if (gun && gun->mShootData[2] && state)
        state->mValue = 0;
    return 1;
}

int32_t HeroMoveShootLeave(AnimPlayerState*, TsAnimActor* actor, void*)
{
    auto* gun = HbCastTo<TsWeaponShoot>(InHand(actor));
    if (!gun)
        return 0;
    // The end of fire does nothing in the weapon classes.
    gun->SpareOperation();
    return 1;
}

// Paired with HeroMoveWallLeave on static state 28. The flag is set whether or not he aims; the
// sight is hidden only while LOCK is held.
int32_t HeroMoveWallEnter(AnimPlayerState*, AnimPlayerState*, TsAnimActor* actor, void*)
{
    HeroSetWallFlag(1);
    if (HeroInLock(actor))
        HeroHideSight();
    return 1;
}

int32_t HeroMoveWallLeave(AnimPlayerState*, TsAnimActor* actor, void*)
{
    HeroSetWallFlag(0);
    // LOCK is asked anew, so an aim begun during the wall state also gets its sight, and one let
    // go meanwhile does not.
    if (HeroInLock(actor))
    {
        HeroLookAtRestart(actor);
        HeroShowSight(actor);
    }
    return 1;
}

// Lines hero and enemy up for the neutralisation and tells the enemy by an event.
// HeroPickNeutralizeTarget must have stored a target before. The tests all come before the first
// change, so an answer of 0 leaves both actors where they were.
int32_t HeroMoveNeutralizeEnter(AnimPlayerState*, AnimPlayerState*, TsAnimActor* actor, void*)
{
    TsActor* target = NeutralizeTarget(actor, true);
    if (!target || !target->FindEvent(HeroMoveMSState::kNeutralizeEvent) || !target->GetNode() || !actor->GetNode())
        return 0;
    const Vector hero = Position(actor);
    const Vector there = Position(target);
    Vector d = {there.x - hero.x, 0.0f, there.z - hero.z};
    // The two stand at nearly the same spot on the ground plane: there is no direction to take,
    // and the division by length below would blow up.
    if (std::fabs(d.x) <= 0.001f && std::fabs(d.z) <= 0.001f)
        return 0;
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    // Height is left out, so both stay upright. An enemy 30 away in x and 40 in z gives length 50
    // and the direction (0.6, 0, 0.8).
    d = {d.x / length, 0.0f, d.z / length};
    FaceAlong(actor, &d);
    // The enemy faces the same way as the hero and so turns his back to him.
    FaceAlong(target, &d);
    // The hold point lies kNeutralizeHold ahead of the hero at the hero's own height, whatever
    // height the enemy stood at.
    gNeutralizePosition = {hero.x + HeroMoveMSState::kNeutralizeHold * d.x, hero.y,
                           hero.z + HeroMoveMSState::kNeutralizeHold * d.z};
    gNeutralizeDirection = d;
    target->SetPosition(&gNeutralizePosition);
    if (ScriptWorldManager* world = ScriptWorldManager::Instance())
    {
        TsSendEvent event;
        event.id = HeroMoveMSState::kNeutralizeEvent;
        event.sender = actor;
        event.target = target;
        world->QueueEvent(event);
    }
    return 1;
}

// Puts the enemy back on the hold point and facing at each update, so that no movement of his own
// carries him out of the hero's grip. If the target has gone, nothing is done.
int32_t HeroMoveNeutralizeUpdate(AnimPlayerState*, TsAnimActor* actor, void*)
{
    if (TsActor* target = NeutralizeTarget(actor, true))
    {
        target->SetPosition(&gNeutralizePosition);
        FaceAlong(target, &gNeutralizeDirection);
    }
    return 1;
}

// Drops the target with the state, so a later neutralisation depends on a new search.
int32_t HeroMoveNeutralizeLeave(AnimPlayerState*, TsAnimActor* actor, void*)
{
    if (TsHeroActor* hero = AsHero(actor))
        hero->mHandle.Reset();
    return 1;
}

// ---- Services ------------------------------------------------------------------------------------------------

void FallBoneTargetSet(TsActor* hero)
{
    // Another hero's controller may hold a probe of its own at that index.
    AnimMoveCtrl* controller = IsFallHero(hero) ? hero->GetMoveController() : nullptr;
    // The index is -1 between a level's end and the next HeroControleur call, although the probe
    // itself is still on the controller.
    if (controller && gFallIndex >= 0)
        controller->SetBoneTarget(gFallIndex, nullptr);
}

// Clears the probe's target but keeps gFallProbe and gFallHero, so that HeroControleur in the next
// level finds the probe and replaces it.
void FallBoneTargetLevelEnd()
{
    if (gFallIndex >= 0 && gFallHero.IsValid())
        if (AnimMoveCtrl* controller = static_cast<TsActor*>(gFallHero.GetObject())->GetMoveController())
            controller->ClearBoneTarget(gFallIndex);
    gFallIndex = -1;
}

int32_t FallBoneTargetIndex()
{
    return gFallIndex;
}

// Decides whether the hero can take this candidate from behind. The candidate must be a registered
// living enemy that has the neutralise event, within reach, facing roughly as the hero does and
// with the hero at his back. The cheap tests come first because the search may ask this of every
// actor in the world.
int32_t HeroIsNeutralizableTarget(TsActor* hero, TsActor* candidate)
{
    if (!hero || !candidate || candidate == hero || !candidate->mRegistered)
        return 0;
    if (!(candidate->mFamily & HeroEnemyFamily) || !candidate->FindEvent(HeroMoveMSState::kNeutralizeEvent) ||
        candidate->mHitPoints <= 0)
        return 0;
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    // Compared with the squared reach, so this value is a squared distance and no root is needed.
    // The -1 for a missing world fails the test below like an actor without a node.
    const float distance = world ? world->GetActorDistance(hero, candidate) : -1.0f;
    // Without a node there is no distance: out of reach.
    if (distance < 0.0f || distance > HeroMoveMSState::kNeutralizeReachSquared)
        return 0;
    const Vector heroForward = Forward(hero);
    const Vector forward = Forward(candidate);
    // A dot product of 0 or less means the two facings are 90 degrees or more apart.
    if (heroForward.x * forward.x + heroForward.y * forward.y + heroForward.z * forward.z <= 0.0f)
        return 0;
    const Vector h = Position(hero);
    const Vector t = Position(candidate);
    const Vector toHero = {h.x - t.x, h.y - t.y, h.z - t.z};
    // Negative when the hero is behind the candidate. With the hero at the origin and the
    // candidate at z 50, both facing +z, toHero is (0, 0, -50) and the product is -50, so the
    // answer is 1. Exactly beside him gives 0 and fails.
    return forward.x * toHero.x + forward.y * toHero.y + forward.z * toHero.z < 0.0f ? 1 : 0;
}

// With a firearm in hand the answer is 0 without a search. The target found is not kept;
// HeroPickNeutralizeTarget does that.
int32_t HeroCanNeutralize(TsActor* hero)
{
    if (HbCastTo<TsWeaponShoot>(InHand(hero)))
        return 0;
    return FirstTarget(hero) ? 1 : 0;
}

// Searches afresh and stores the match in mHandle for the neutralise callbacks. When none is
// found, the handle stays as it was.
int32_t HeroPickNeutralizeTarget(TsActor* hero)
{
    TsHeroActor* h = AsHero(hero);
    TsActor* target = h ? FirstTarget(hero) : nullptr;
    if (!target)
        return 0;
    h->mHandle.Assign(target);
    return 1;
}

// ---- Script functions and registrations ----------------------------------------------------------------------

namespace
{
// Shared body of the two transition functions. The format must contain a colon followed by the
// function's name, since the error text is cut from it. Both error paths return before the table
// is touched.
PyObject* Transition(PyObject* args, const char* format, HbIntHashMap* table)
{
    int from = 0, to = 0, both = 0;
    float seconds = 0.0f;
    if (!PyArg_ParseTuple(args, format, &from, &to, &seconds, &both))
        return nullptr;
    // The players turn the seconds into clock ticks: NaN, an infinity or a huge value would not
    // fit. A blend takes from 0 to a minute.
    if (!(seconds >= 0.0f && seconds <= kHeroMaxTransitionSeconds))
    {
        // The name is the part of the format after the colon: iifi:HeroMAPTransition gives
        // "HeroMAPTransition : the seconds must be from 0 to 60".
        PyErr_Format(PyExc_ValueError, "%s : the seconds must be from 0 to %d", std::strchr(format, ':') + 1,
                     int(kHeroMaxTransitionSeconds));
        return nullptr;
    }
    HeroMoveTableSet(table, from, to, seconds, both);
    Py_RETURN_NONE;
}

PyObject* HeroMAPTransition(PyObject*, PyObject* args)
{
    return Transition(args, "iifi:HeroMAPTransition", HeroMapTransitions());
}

PyObject* HeroSAPTransition(PyObject*, PyObject* args)
{
    return Transition(args, "iifi:HeroSAPTransition", HeroSapTransitions());
}

// Does two separate things for the world's hero: places his fall probe on a bone, and shifts the
// first child frame of his model by an offset. The fall tuple is checked in full before anything
// changes. Without a hero the call still succeeds and does nothing.
PyObject* HeroControleur(PyObject*, PyObject* args)
{
    PyObject* fall = nullptr;
    PyObject* offset = nullptr;
    if (!PyArg_ParseTuple(args, "OO:HeroControleur", &fall, &offset))
        return nullptr;
    const char* bone = nullptr;
    float value1 = 0.0f, value2 = 0.0f;
    // A first argument of another shape gives the parser's error back; nothing is changed.
    if (!PyTuple_Check(fall))
    {
        PyErr_SetString(PyExc_TypeError, "ParseHeroControleurFallRC : the fall must be a tuple (bone, value, value)");
        return nullptr;
    }
    if (!PyArg_ParseTuple(fall, "sff:ParseHeroControleurFallRC", &bone, &value1, &value2))
        return nullptr;
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    auto* hero = HbCastTo<TsAnimActor>(world ? world->GetHero() : nullptr);
    AnimMoveCtrl* controller = hero ? hero->GetMoveController() : nullptr;
    if (controller)
    {
        NameIdTable* bones = NameIdTable::Bones();
        const int32_t boneId = bones ? bones->FindIdByName(bone) : 0;
        // Called again for the same hero, the script moves his fall target rather than adding
        // one each time (the controller holds only three; a refused fourth lost the index).
        const bool same = gFallProbe >= 0 && IsFallHero(hero);
        const int32_t index =
            same
                ? controller->ReplaceBoneTarget(gFallProbe, boneId, value1, value2, AnimMoveCtrl::kProbeSphere, nullptr)
                : controller->AddBoneTarget(boneId, value1, value2, AnimMoveCtrl::kProbeSphere, nullptr);
        // A failed replacement keeps the old index, probe and hero. A failed first add stores -1
        // and an empty handle, so the next call tries to add again.
        if (index >= 0 || !same)
        {
            gFallIndex = gFallProbe = index;
            gFallHero.Assign(index >= 0 ? hero : nullptr);
        }
    }
    // An offset that is not a script vertex is passed over without an error, so a script can set
    // the fall probe alone.
    if (ScriptIsVertex(offset) && hero && hero->GetModel())
    {
        const auto* v = reinterpret_cast<const ScriptVertex*>(offset);
        if (Frame* frame = FrameGetFirstChild(hero->GetModel()->GetEngineFrame()))
        {
            const Vector translation = {v->x, v->y, v->z};
            // Cleared first so that repeated calls don't add up: the frame ends at this offset,
            // and whatever it held before is lost.
            Frame::SetIdentity(frame);
            Frame::Translate(frame, &translation, 2);
        }
    }
    Py_RETURN_NONE;
}

// The same three functions that RegisterSkill gives to the registry, in Python's own table form;
// the row of nulls marks its end.
PyMethodDef gFunctions[] = {
    {"HeroMAPTransition", HeroMAPTransition, METH_VARARGS, nullptr},
    {"HeroSAPTransition", HeroSAPTransition, METH_VARARGS, nullptr},
    {"HeroControleur", HeroControleur, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Run by the registry after HeroMoveQueueRegistrations has queued it. Create is registered under
// the skill's id and name, so the registry can build the skill.
int RegisterSkill()
{
    TsSkillRegistry* registry = TsSkillRegistry::Instance();
    if (!registry)
        return 0;
    registry->AddSkillState(kMsHeroMoveId, HeroMoveMSState::kName, "src\\heromove", HeroMoveMSState::Create, 34);
    registry->AddSkillFunction(HeroMAPTransition, "HeroMAPTransition", "This function is not documented", __FILE__,
                               __LINE__);
    registry->AddSkillFunction(HeroSAPTransition, "HeroSAPTransition", "This function is not documented", __FILE__,
                               __LINE__);
    registry->AddSkillFunction(HeroControleur, "HeroControleur", "This function is not documented", __FILE__, __LINE__);
    return 1;
}

// Initialised to a constant, so it is already false when the start-up call below reads it, and no
// later initialisation resets it.
bool gQueued = false;

// Exists for its initialiser, which queues the registration at program start; the comma gives the
// constant its value of 1.
[[maybe_unused]] const int gQueuedAtStart = (HeroMoveQueueRegistrations(), 1);
} // namespace

PyMethodDef* HeroMoveScriptFunctions()
{
    return gFunctions;
}

// May be called repeatedly. The flag is set only after the registration was added, so a call made
// while there is no registry can be made again later.
void HeroMoveQueueRegistrations()
{
    if (gQueued)
        return;
    TsSkillRegistry* registry = TsSkillRegistry::Instance();
    if (!registry)
        return;
    registry->AddRegistration(RegisterSkill);
    gQueued = true;
}
