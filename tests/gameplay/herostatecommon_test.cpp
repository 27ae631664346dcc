// The hero states on a live hero: each code's class, an action returning to the resting state
// through the move player's change callback, the upper-body handlers on real keys and weapons,
// the aim lock, the camera messages, the footsteps by movement mode and the turn curve.
#include "animplayerstatemachine.h"
#include "fxcontext.h"
#include "gameplay_fixture.h"
#include "gameprofile.h"
#include "gamestatemanager.h"
#include "heroaimtarget.h"
#include "heroinput.h"
#include "herostates.h"
#include "kfxmanager.h"
#include "moveblendtables.h"
#include "scriptworld_fixture.h"
#include "tscameraregistry.h"
#include "tsgroundtype.h"
#include "tsheroactor.h"
#include "tstrigger.h"
#include "tsweaponshoot.h"
#include "w3danimobject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace gameplaytest
{
namespace herostatecommon_test
{
namespace
{

namespace
{

/// An animation state that has always played out.
class PlayedOut : public AnimPlayerState
{
public:
    // Returning 0 tells the player that the animation has run out, so a player sitting in this
    // state reports a change (2) from its own Update and runs the change callback.
    int32_t Update() override { return 0; }
    void NotifyOver() override {}
    // No channel is handed out, so the state needs no animation data to stand in a player.
    RdAnimChannel* StartChannel(RdAnimation*, int64_t, int64_t) override { return nullptr; }
    int32_t PlayAnimation(int32_t, float, float, float, int32_t) override { return 1; }
};

/// An action that goes back to the resting state when its move animation is over.
class EndingAction : public HeroGameState
{
public:
    explicit EndingAction(int32_t code) : HeroGameState(code) {}
    // Answering with its own code keeps the machine in this state through every Step, so the only
    // way out is the callback below.
    int32_t Decide(TsActor*) override { return GetCode(); }
    void OnMAPStateOver(TsActor* hero) override
    {
        // The resting code is worked out at the moment the animation ends, from the crouch, the
        // stick and the keys as they are then, not as they were when the action began.
        static_cast<TsHeroActor*>(hero)->GetStateMachine()->SetState(HeroStateRestCode(hero));
    }
};

/// A hero with a weapon list of one knife on key 3.
class KnifeOnKeyThree : public HeroInputHost
{
public:
    int32_t HasWeaponList(TsActor*) override { return 1; }
    int32_t WeaponForKey(TsActor*, int32_t index, std::string* name) override
    {
        // The call is recorded whichever key is asked about, so an empty list proves that the
        // handler never got as far as asking.
        calls.push_back("key " + std::to_string(index));
        *name = "KNIFE";
        // The index counts from zero, so key 3 is index 2. The name is filled in for the other
        // keys too, and only the return value says whether there is a weapon.
        return index == 2;
    }
    void DropObject(TsActor*, const char* name) override { calls.push_back(std::string("drop ") + name); }
    std::vector<std::string> calls;
};

// Kept outside the fixture because the player source set in SetUp is a lambda without captures and
// can reach only globals. The index is kHeroStaticPlayer or kHeroMovePlayer, and each entry holds
// one reference from SetUp to TearDown.
AnimPlayerStateMachine* gPlayers[2] = {};

// Gives each test a hero with all his states, a gun, a knife and both animation players, but no
// model and nothing in hand. Tests drive him by setting keys and the stick, then calling Step, a
// handler or a player's Update themselves; nothing advances on its own.
class HeroStatesLive : public scriptworldtest::ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        // The input, the request stacks, the aim lock and the blocked flag are program-wide, so
        // they are put back to their resting values before the hero exists as well as in TearDown.
        HeroInputReset();
        HeroRequestStacksClear();
        HeroAimLockRelease();
        AimBoneTargetSetBlocked(0);
        mHero = new TsHeroActor();
        mHero->AddRef();
        mHero->SetMaxHitPoints(100);
        ASSERT_EQ(HeroStatesAddAll(mHero->GetStateMachine()), kHeroStateCount);
        mGun = new TsWeaponShoot();
        mGun->AddRef();
        // The reload cases are measured against this size: 5 rounds leave room for a reload, 10 do
        // not.
        mGun->mMagazineSize = 10;
        mKnife = new TsWeaponContact();
        mKnife->AddRef();
        for (int32_t i = 0; i < 2; ++i)
        {
            gPlayers[i] = new AnimPlayerStateMachine();
            gPlayers[i]->AddRef();
            // The last argument is the state the player begins in. Tests that put a PlayedOut at
            // index 0 rely on this 0, since it makes that state the current one.
            gPlayers[i]->Init(i == kHeroMovePlayer ? 92 : 36, mHero, 0);
        }
        HeroSetAnimPlayerSource([](TsActor*, int32_t player) { return gPlayers[player]; });
        const struct
        {
            const char* action;
            const char* key;
        } bindings[] = {{"SHOOT_CLICK", "VK_Q"}, {"SHOOT_DOWN", "VK_S"}, {"LOCK", "VK_L"},
                        {"RELOAD", "VK_E"},      {"WEAPON_3", "VK_3"},   {"CMD_CONTEXTUAL_ACTION", "VK_X"}};
        for (const auto& b : bindings)
            ASSERT_TRUE(mInput.Bind(b.action, b.key)) << b.action;
    }
    // The order matters: the source and the stacks let go of the players before these are
    // released, and the hero lets go of his weapon before the knife and the gun are.
    void TearDown() override
    {
        HeroSetAnimPlayerSource(nullptr);
        HeroSetInputHost(nullptr);
        HeroInputReset();
        HeroRequestStacksClear();
        // Entering a state binds both stacks to the hero's players, so they must be unbound or
        // they would keep pointing at released ones.
        HeroSapRequests().Bind(nullptr, nullptr);
        HeroMapRequests().Bind(nullptr, nullptr);
        HeroAimLockRelease();
        AimBoneTargetClear(nullptr);
        AimBoneTargetSetBlocked(0);
        for (AnimPlayerStateMachine*& player : gPlayers)
        {
            player->Release();
            player = nullptr;
        }
        mHero->SetWeapon(nullptr);
        mKnife->Release();
        mGun->Release();
        mHero->Release();
        ScriptWorldTest::TearDown();
    }

    // Makes the given keys the only bound ones that are down, then runs one input frame and 1/60 s
    // of clock. For example, "SQ" leaves S and Q down and L, E, 3 and X up.
    void Keys(const std::string& down)
    {
        // The characters serve directly as key codes, because the virtual key codes of capital
        // letters and digits equal their ASCII values. A key newly bound in SetUp must be added
        // here too, or it would stay down from one call to the next.
        for (char key : std::string("QSLE3X"))
            mInput.Lift(uint8_t(key));
        for (char key : down)
            mInput.Press(uint8_t(key));
        mInput.Frame();
        mClock.Step(1.0f / 60.0f);
    }
    // The hold mode is written apart from the weapon, so the same gun can be taken through modes
    // 0, 1 and 2, which reload differently.
    void Hold(TsActor* object, int32_t holdMode)
    {
        mHero->SetWeapon(object);
        mHero->mWeaponKind = holdMode;
    }
    HeroStateMachine* Machine() { return mHero->GetStateMachine(); }

    Input mInput;
    GameClock mClock;
    TsHeroActor* mHero = nullptr;
    TsWeaponShoot* mGun = nullptr;
    TsWeaponContact* mKnife = nullptr;
};

TEST_F(HeroStatesLive, EachCodeHasItsClassAndAimHeight)
{
    for (const HeroStateName& entry : kHeroStateNames)
    {
        HeroState* state = Machine()->FindState(entry.code);
        ASSERT_NE(state, nullptr) << entry.name;
        const bool walking = entry.code >= 1 && entry.code <= 4;
        const bool rotating = entry.code == 5 || entry.code == 7;
        const bool aiming = entry.code >= 9 && entry.code <= 12;
        // Comparing the cast with the range, rather than only expecting success, also catches a
        // state that has a class it should not have. Code 6, for instance, must be neither a
        // walking nor a rotating state.
        EXPECT_EQ(dynamic_cast<HeroMoveState*>(state) != nullptr, walking) << entry.name;
        EXPECT_EQ(dynamic_cast<HeroRotateState*>(state) != nullptr, rotating) << entry.name;
        EXPECT_EQ(dynamic_cast<HeroAimState*>(state) != nullptr, aiming) << entry.name;
        EXPECT_NE(dynamic_cast<HeroGameState*>(state), nullptr) << entry.name;
        EXPECT_EQ(state->mAimHeight, walking || rotating ? 180.0f : 0.0f) << entry.name;
    }

    // A walking state holds the aim target while current, with a firearm only.
    Hold(mGun, 0);
    // This value comes back as the aim target's factor below, which shows that the factor is read
    // from the gun in hand.
    mGun->mReal15 = 2.0f;
    ASSERT_EQ(Machine()->SetState(kHeroNormalWait), 1);
    EXPECT_EQ(AimBoneTargetIsSet(), 1);
    EXPECT_EQ(AimBoneTargetUpdate().height, 180.0f);
    EXPECT_EQ(AimBoneTargetUpdate().factor, 2.0f);
    // The roll is outside the walking codes, so leaving the walking state for it has to drop the
    // target.
    ASSERT_EQ(Machine()->SetState(kHeroRoll), 1);
    EXPECT_EQ(AimBoneTargetIsSet(), 0);
    Hold(mKnife, 0);
    ASSERT_EQ(Machine()->SetState(kHeroSilentMove), 1);
    EXPECT_EQ(AimBoneTargetIsSet(), 0);

    // The enter bound both stacks to the hero's players; the common update applies them (the
    // roll adds nothing of its own after its entry).
    ASSERT_EQ(Machine()->SetState(kHeroRoll), 1);
    HeroRequestStacksClear();
    // Different states go to the two stacks, so a request applied to the wrong player would show
    // in the checks after the Step.
    HeroSapRequests().Push(28, AnimPlayerRequestStack::kUrgent);
    HeroMapRequests().Push(31, AnimPlayerRequestStack::kUrgent);
    EXPECT_EQ(Machine()->Step(), 1);
    EXPECT_EQ(gPlayers[kHeroStaticPlayer]->GetRequestedStateIndex(), 28);
    EXPECT_EQ(gPlayers[kHeroMovePlayer]->GetRequestedStateIndex(), 31);
    // An applied request is also taken off its stack, so it is not asked for again on the next
    // Step.
    EXPECT_EQ(HeroSapRequests().GetCount() + HeroMapRequests().GetCount(), 0);
}

TEST_F(HeroStatesLive, AnActionEndingReturnsToTheRestingStateThroughTheMovePlayer)
{
    // Replaces the roll that SetUp added under the same code. The machine owns the new state and
    // deletes it.
    ASSERT_EQ(Machine()->AddState(new EndingAction(kHeroRoll)), 1);
    gPlayers[kHeroMovePlayer]->SetState(0, new PlayedOut());
    Hold(mGun, 0);
    Stick stick(HeroMoveHelper::Instance());
    // LOCK outranks the click: "QL" standing still gives kHeroAimWait. The click alone gives a
    // strike even with a gun in hand, and the crouch picks between the two strikes. With neither
    // key, the stick decides between waiting and moving.
    const struct
    {
        bool crouched;
        const char* keys;
        bool moving;
        int32_t code;
    } cases[] = {
        {true, "L", false, kHeroSilentAimWait}, {true, "L", true, kHeroSilentAimMove},
        {true, "", false, kHeroSilentWait},     {true, "Q", true, kHeroStrikeCrouch},
        {false, "L", true, kHeroAimMove},       {false, "Q", false, kHeroStrikeStand},
        {false, "", true, kHeroNormalMove},     {false, "QL", false, kHeroAimWait},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(Machine()->SetState(kHeroRoll), 1);
        // Step passes waiting requests on to the players. One left over here would ask the move
        // player for another state when the case needs it to stay in the played-out state 0.
        HeroRequestStacksClear(); // what the resting state of the case before asked
        HeroSetCrouched(c.crouched);
        stick.Set(0.0f, c.moving ? 0.5f : 0.0f);
        Keys(c.keys);
        Machine()->Step(); // the action keeps itself; the common update samples the stick
        ASSERT_EQ(Machine()->GetCurrentCode(), kHeroRoll);
        // The move player's animation runs out: its change callback is the action's.
        EXPECT_EQ(gPlayers[kHeroMovePlayer]->Update(), 2);
        // The Step above left the roll in place, so the new code can only have come from the
        // player's callback.
        EXPECT_EQ(Machine()->GetCurrentCode(), c.code) << c.crouched << " " << c.keys << " " << c.moving;
    }
}

// Both players keep a plain pointer to the current state as their change data. When the machine
// deletes that state it must clear the pointer in both, or the next animation to end would call
// into freed memory.
TEST_F(HeroStatesLive, AStateDeletedByTheMachineLeavesNoChangeCallbackBehind)
{
    gPlayers[kHeroMovePlayer]->SetState(0, new PlayedOut());
    // Replaced by a state of its code, then with every state removed (as the hero goes).
    for (const bool removeAll : {false, true})
    {
        // On the second pass this replaces the state left by the first, so both passes start with
        // a live roll.
        ASSERT_EQ(Machine()->AddState(new EndingAction(kHeroRoll)), 1);
        ASSERT_EQ(Machine()->SetState(kHeroRoll), 1);
        // Confirms that entering the state registered it with both players; without this, the null
        // checks below would pass with nothing having been cleared.
        ASSERT_EQ(gPlayers[kHeroMovePlayer]->GetChangeData(), Machine()->GetCurrent());
        ASSERT_EQ(gPlayers[kHeroStaticPlayer]->GetChangeData(), Machine()->GetCurrent());
        // Both branches delete the state while it is still the current one, which is the case
        // where a player holds its pointer.
        if (removeAll)
            Machine()->RemoveAll();
        else
            ASSERT_EQ(Machine()->AddState(new EndingAction(kHeroRoll)), 1);
        EXPECT_EQ(gPlayers[kHeroMovePlayer]->GetChangeData(), nullptr) << removeAll;
        EXPECT_EQ(gPlayers[kHeroStaticPlayer]->GetChangeData(), nullptr) << removeAll;
        // The played-out animation calls no deleted state.
        EXPECT_EQ(gPlayers[kHeroMovePlayer]->Update(), 2);
    }
}

TEST_F(HeroStatesLive, UpperBodyByWeaponHoldModeMagazineSpareAndKeys)
{
    KnifeOnKeyThree host;
    HeroSetInputHost(&host);
    using A = HeroUpperBodyAction;
    enum Held
    {
        kKnife,
        kGun
    };
    // The sap column is the state the static player starts in, and a stock of -1 means unlimited.
    // The code column is a hero state for SetState, a static player state for ForceSap and
    // QueueSapAndClick, and 0 for the other actions. In "walk: reload", 5 rounds of 10 with 2
    // spare and E pressed ask for 16, the reload state passed to the walking handler.
    const struct
    {
        const char* name;
        bool aiming;
        Held held;
        int32_t holdMode, magazine, stock, sap;
        bool crouched, blocked;
        // Goes into the gun's mShootData[1]. Walking and blocked, 1 gives the wall pose 28 and 0
        // gives state 0; aiming and blocked gives 28 even with 0.
        int32_t wallFlag;
        const char* keys;
        A action;
        int32_t code;
    } cases[] = {
        {"walk: weapon key", false, kGun, 0, 5, 2, 0, false, false, 0, "3", A::SetState, 128},
        {"walk: key while shooting", false, kGun, 0, 5, 2, 9, false, false, 0, "3", A::ForceSap, 0},
        {"walk: reload", false, kGun, 0, 5, 2, 0, false, false, 0, "E", A::ForceSap, 16},
        {"walk: full magazine", false, kGun, 0, 10, 2, 0, false, false, 0, "E", A::ForceSap, 0},
        {"walk: blocked, wall pose", false, kGun, 0, 5, 2, 0, false, true, 1, "", A::ForceSap, 28},
        {"walk: blocked, no pose", false, kGun, 0, 5, 2, 0, false, true, 0, "", A::ForceSap, 0},
        {"aim: shoot", true, kGun, 0, 5, 2, 0, false, false, 0, "S", A::ForceSap, 10},
        {"aim: blocked", true, kGun, 0, 5, 2, 0, false, true, 0, "S", A::ForceSap, 28},
        {"aim: empty, spare", true, kGun, 0, 0, 2, 0, false, false, 0, "SQ", A::QueueSapAndClick, 20},
        {"aim: empty, unlimited", true, kGun, 0, 0, -1, 0, false, false, 0, "SQ", A::QueueSapAndClick, 20},
        {"aim: empty, none left", true, kGun, 0, 0, 0, 0, false, false, 0, "SQ", A::Click, 0},
        {"aim: empty, held", true, kGun, 0, 0, 2, 0, false, false, 0, "S", A::None, 0},
        {"aim: reload mode 0", true, kGun, 0, 5, 2, 0, false, false, 0, "E", A::ForceSap, 20},
        {"aim: reload mode 1", true, kGun, 1, 5, 2, 0, false, false, 0, "E", A::SetState, 144},
        {"aim: reload mode 1 shooting", true, kGun, 1, 5, 2, 8, false, false, 0, "E", A::None, 0},
        {"aim: reload mode 2", true, kGun, 2, 5, 2, 0, false, false, 0, "E", A::ReloadNow, 0},
        {"aim: knife click", true, kKnife, 0, 0, 0, 0, false, false, 0, "Q", A::SetState, 512},
        {"aim: knife click crouched", true, kKnife, 0, 0, 0, 0, true, false, 0, "Q", A::SetState, 768},
        {"aim: contextual drop first", true, kGun, 2, 5, 2, 0, false, false, 0, "X3", A::None, 0},
    };
    for (const auto& c : cases)
    {
        Hold(c.held == kGun ? static_cast<TsActor*>(mGun) : mKnife, c.holdMode);
        // Set for every case, because an immediate reload changes both numbers on the shared gun.
        mGun->mMagazine = c.magazine;
        mGun->mStock = c.stock;
        mGun->mShootData[1] = c.wallFlag;
        // Starts the static player afresh in the case's state. In states 8 and 9 he counts as
        // shooting, which holds back the mode 1 reload and the weapon keys.
        gPlayers[kHeroStaticPlayer]->Init(36, mHero, c.sap);
        HeroSetCrouched(c.crouched);
        AimBoneTargetSetBlocked(c.blocked);
        ASSERT_EQ(Machine()->SetState(c.aiming ? kHeroAimWait : kHeroNormalWait), 1);
        // Entering the state may have asked for animations of its own. Once they are cleared,
        // request 0 can only be what the handler asked for.
        HeroRequestStacksClear();
        host.calls.clear();
        Keys(c.keys);

        // The handlers are called directly, without a Step, so the choice is read before anything
        // else can act on it. The numbers are the states to ask for: 10 to shoot and 20 to reload
        // when aiming, 16 to reload when walking.
        const HeroUpperBodyChoice choice =
            c.aiming ? HeroUpdateUpperBodyAiming(mHero, 10, 20) : HeroUpdateUpperBodyWalking(mHero, 16);
        EXPECT_EQ(choice.action, c.action) << c.name;
        EXPECT_EQ(choice.code, c.code) << c.name;
        // What was carried out.
        const AnimPlayerRequestStack::Request* request = HeroSapRequests().GetRequest(0);
        switch (c.action)
        {
        // The stack is not checked here, since the state just entered may have put requests on it.
        case A::SetState:
            EXPECT_EQ(Machine()->GetCurrentCode(), c.code) << c.name;
            break;
        case A::ForceSap:
        case A::QueueSapAndClick:
            ASSERT_NE(request, nullptr) << c.name;
            EXPECT_EQ(request->state, c.code) << c.name;
            // Both kinds leave one request on the stack, so only the kind tells a forced change
            // from a queued one.
            EXPECT_EQ(request->kind,
                      c.action == A::ForceSap ? AnimPlayerRequestStack::kUrgent : AnimPlayerRequestStack::kPush)
                << c.name;
            break;
        case A::ReloadNow:
            // The magazine goes from 5 to 10 while the stock goes from 2 to 1, so the stock counts
            // whole magazines and not rounds.
            EXPECT_EQ(mGun->mMagazine, 10) << c.name;
            EXPECT_EQ(mGun->mStock, 1) << c.name;
            break;
        // A click alone, or no action, must leave the static player unasked.
        default:
            EXPECT_EQ(request, nullptr) << c.name;
        }
    }
    // The weapon choice is not even asked while the static player shoots, and a contextual
    // drop stops the aiming handler before the weapon keys.
    host.calls.clear();
    gPlayers[kHeroStaticPlayer]->Init(36, mHero, 9);
    Hold(mGun, 0);
    Keys("3");
    HeroUpdateUpperBodyWalking(mHero, 16);
    EXPECT_TRUE(host.calls.empty());
    gPlayers[kHeroStaticPlayer]->Init(36, mHero, 0);
    Hold(mGun, 2);
    Keys("X3");
    HeroUpdateUpperBodyAiming(mHero, 10, 20);
    // The drop is the only call recorded; asking for the weapon on key 3 would have added "key 2".
    EXPECT_EQ(host.calls, std::vector<std::string>{"drop "});
}

TEST_F(HeroStatesLive, AimLockLocksOnceWithAnOffsetAndUnlocksOnce)
{
    Hold(mGun, 0);
    const Vector offset = {1.0f, 2.0f, 3.0f};
    // Only the animation of kind 49 is given an offset, and that is what allows the lock to take
    // hold for it.
    mGun->GetAnimation(49)->SetOffset(&offset);
    PlayedOut* shooting = new PlayedOut();
    // Any value other than 0 would do here: it lets the check after the unlock see that the next
    // state was put back to 0.
    shooting->mNext = 7;
    gPlayers[kHeroStaticPlayer]->SetState(0, shooting);

    // The state reads 2 while unlocked and 1 while locked.
    EXPECT_EQ(HeroAimLockState(), 2);
    HeroAimLockBegin(mHero, 16); // no offset for that kind
    EXPECT_EQ(HeroAimLockState(), 2);
    HeroAimLockBegin(mHero, 49);
    EXPECT_EQ(HeroAimLockState(), 1);
    // A second begin while locked changes nothing, so one end is enough to undo any number of
    // begins.
    HeroAimLockBegin(mHero, 49);
    EXPECT_EQ(HeroAimLockState(), 1);
    // Locking asks nothing of the static player; only the unlock does.
    EXPECT_EQ(HeroSapRequests().GetCount(), 0);

    HeroAimLockEnd(mHero);
    EXPECT_EQ(HeroAimLockState(), 2);
    ASSERT_EQ(HeroSapRequests().GetCount(), 1);
    EXPECT_EQ(HeroSapRequests().GetRequest(0)->state, 0);
    EXPECT_EQ(HeroSapRequests().GetRequest(0)->kind, AnimPlayerRequestStack::kPush);
    // Besides pushing a request for state 0, the unlock rewrites what the current state leads to,
    // so it no longer goes on to 7.
    EXPECT_EQ(shooting->mNext, 0);
    HeroAimLockEnd(mHero);
    EXPECT_EQ(HeroSapRequests().GetCount(), 1) << "nothing more to unlock";

    // Without anything in hand nothing locks.
    Hold(nullptr, 0);
    HeroAimLockBegin(mHero, 49);
    EXPECT_EQ(HeroAimLockState(), 2);
}

TEST_F(HeroStatesLive, CameraMessagesGoToTheProfilesFollowCamera)
{
    RecordingCamera* camera = RecordingCamera::Create();
    ASSERT_NE(camera, nullptr);
    const int32_t id = TsCameraRegistry::AddCamera(camera, mScene);
    auto* profile = new GameProfile();
    GameStateManager::Instance()->SetProfile(profile);

    HeroSetCameraPreset(7);
    // With no camera id in the profile the message reaches nobody, even though the camera is
    // already registered.
    EXPECT_TRUE(camera->mCalls.empty()) << "the profile has no follow camera yet";
    profile->followCamera = id;
    HeroSetCameraPreset(7);
    const Vector normal = {0.0f, 0.0f, -1.0f};
    HeroSetCameraPlacement4(4, &normal, 10.0f, 300.0f);
    // The preset message arrives as placement 3 and the action message as placement 4, in the
    // order sent. The first preset call is not delivered late.
    EXPECT_EQ(camera->mCalls, (std::vector<std::string>{"placement 3", "placement 4"}));
    EXPECT_EQ(HeroGetPresetPlacement().preset, 7);
    EXPECT_EQ(HeroGetActionPlacement().action, 4);
    EXPECT_EQ(HeroGetActionPlacement().direction[2], -1.0f);
    EXPECT_EQ(HeroGetActionPlacement().distance, 300.0f);

    GameStateManager::Instance()->SetProfile(nullptr);
    TsCameraRegistry::Clear();
}

/// Records which effect the steps play: the walk and the run effect tell the steps apart.
class RecordingEffects : public KfxManagerBackend
{
public:
    void SetCamera(Camera*) override {}
    void UpdateAll() override {}
    void RenderGroup(int32_t) override {}
    int32_t PlayOneShot(int32_t index, const FxContext*) override
    {
        plays.push_back(index);
        return 1;
    }
    std::vector<int32_t> plays;
};

TEST_F(HeroStatesLive, FootstepsRunOnlyAfterModeTwoIsHeldPastItsTime)
{
    FILE* file = std::fopen("grounds.scr", "wb");
    ASSERT_NE(file, nullptr);
    // The ground's number is 3, walking on it plays effect 12 and running plays 13, so the
    // recorded numbers read directly as walk or run.
    const std::string grounds = "GroundCreateTypeBegin GRAVEL 3\nGroundSetWalkFX 12\nGroundSetRunFX 13\n"
                                "GroundSetTriggerCrouchedWalk LIGHT_NORMAL\nGroundCreateTypeEnd\n";
    std::fwrite(grounds.data(), 1, grounds.size(), file);
    std::fclose(file);
    ASSERT_EQ(TriggerManager::Create(), 1);
    TsGroundTypesLoad();
    ASSERT_NE(TsFindGroundType(3), nullptr);
    RecordingEffects effects;
    // The recording backend lives on this function's stack, so the previous one is kept and must
    // be put back before the function returns.
    KfxManagerBackend* previous = KfxManager::GetBackend();
    KfxManager::Install(&effects);

    mHero->SetModel(W3dAnimObject::Create());
    ASSERT_NE(mHero->GetModel(), nullptr);
    // A step finds its ground through this byte of the hero's collision colour, and 3 selects the
    // GRAVEL type loaded above.
    mHero->mCollision.color[TsActor::kGroundIdByte] = 3;
    Hold(mGun, 0);
    ASSERT_EQ(Machine()->SetState(kHeroNormalMove), 1); // the standing footsteps
    Stick stick(HeroMoveHelper::Instance());
    // Each pass is 1/60 s of held keys followed by one Step, so the number of passes sets how long
    // the stick has been held.
    auto frames = [&](int count, const char* keys)
    {
        for (int i = 0; i < count; ++i)
        {
            Keys(keys);
            Machine()->Step();
        }
    };
    // Full stick asks for the running mode at once, but the steps follow only after a delay: those
    // after 1 and 7 frames play 12 and the one after 8 frames plays 13. LOCK then brings back 12
    // although the stick has not moved.
    stick.Set(0.0f, 1.0f);
    frames(1, "");
    mHero->GetModel()->DeliverEvent(1);
    frames(6, "");
    mHero->GetModel()->DeliverEvent(2); // 0.1 s: not yet past the hold time
    frames(1, "");
    mHero->GetModel()->DeliverEvent(1);
    frames(1, "L");
    mHero->GetModel()->DeliverEvent(2); // LOCK held: walking
    mHero->GetModel()->DeliverEvent(3); // not a footstep
    EXPECT_EQ(effects.plays, (std::vector<int32_t>{12, 12, 13, 12}));

    // Crouched steps raise their noise and play no effect.
    HeroSetFootstepCallback(mHero, HeroFootstepCrouched);
    // The noise of a crouched step is a trigger, so the step is detected by the number of live
    // triggers going up by one.
    const int32_t triggers = TriggerManager::GetLiveCount();
    mHero->GetModel()->DeliverEvent(1);
    EXPECT_EQ(TriggerManager::GetLiveCount(), triggers + 1);
    EXPECT_EQ(effects.plays.size(), 4u);
    // Both feet of every crouched walk are heard, in the states as the game enters them.
    for (const int32_t state : {kHeroSilentMove, kHeroSilentWaitRotate, kHeroSilentAimMove})
    {
        ASSERT_EQ(Machine()->SetState(state), 1);
        for (const int32_t foot : {1, 2})
        {
            // Counted again before each step, because triggers from the earlier steps may still be
            // alive.
            const int32_t live = TriggerManager::GetLiveCount();
            mHero->GetModel()->DeliverEvent(foot);
            EXPECT_EQ(TriggerManager::GetLiveCount(), live + 1) << "state " << state << ", foot " << foot;
        }
    }
    EXPECT_EQ(effects.plays.size(), 4u);

    // Comes before the recording backend goes out of scope, so the manager is not left pointing at
    // it.
    KfxManager::Install(previous);
    TsGroundTypesFree();
    TriggerManager::Free();
    std::remove("grounds.scr");
}

TEST_F(HeroStatesLive, AHeroWhoGoesLeavesTheNextHeroNoneOfHisRun)
{
    // Run long enough for his steps to sound as running, then he goes: his states removed, or
    // another hero entering a state while he is still bound. The program-wide helper starts the
    // next hero at rest, not in the last one's run.
    for (const bool removed : {true, false})
    {
        SCOPED_TRACE(removed ? "his states removed" : "another hero's state entered");
        Hold(mGun, 0);
        ASSERT_EQ(Machine()->SetState(kHeroNormalMove), 1);
        Stick stick(HeroMoveHelper::Instance());
        stick.Set(0.0f, 1.0f);
        // Sixty frames are a full second of full stick, well past the hold time that the running
        // steps need.
        for (int i = 0; i < 60; ++i)
        {
            Keys("");
            Machine()->Step();
        }
        HeroMoveHelper& helper = HeroMoveHelper::Instance();
        // This and the asserts after it make sure there is a run to forget; a helper that was at
        // rest already would pass the later checks without having been reset.
        ASSERT_EQ(helper.GetHero(), mHero);
        ASSERT_EQ(helper.IsMode2TimerOver(), 1);
        // His run filled the history the quick-turn check walks, and left a change of
        // direction waiting for it.
        ASSERT_EQ(helper.GetSample(helper.GetNewestIndex()).magnitude, 1.0f);
        ASSERT_EQ(helper.IsDirectionChanged(), 1);
        TsHeroActor* next = nullptr;
        if (removed)
        {
            // Removing the states must also unbind the hero from the helper, which would otherwise
            // keep pointing at one who may be gone.
            Machine()->RemoveAll();
            EXPECT_EQ(helper.GetHero(), nullptr);
        }
        else
        {
            // Here the first hero keeps his states and is still bound, so it is the second hero's
            // entry into a state that has to rebind the helper and reset it.
            next = new TsHeroActor();
            next->AddRef();
            ASSERT_EQ(HeroStatesAddAll(next->GetStateMachine()), kHeroStateCount);
            ASSERT_EQ(next->GetStateMachine()->SetState(kHeroNormalMove), 1);
            EXPECT_EQ(helper.GetHero(), next);
        }
        EXPECT_EQ(helper.GetMode(), 0);
        for (int32_t mode = 0; mode < 3; ++mode)
        {
            EXPECT_EQ(helper.GetBand(mode).timer, 0.0f) << mode;
        }
        EXPECT_EQ(helper.IsMode2TimerOver(), 0);
        EXPECT_EQ(helper.IsDirectionChanged(), 0);
        EXPECT_EQ(helper.GetNewestIndex(), 0);
        int32_t hisSamples = 0;
        // The whole history is searched, not just the newest sample, because the quick-turn check
        // walks back through the older ones.
        for (int32_t i = 0; i < HeroMoveHelper::kHistorySize; ++i)
            hisSamples += helper.GetSample(i).magnitude != 0.0f ? 1 : 0;
        EXPECT_EQ(hisSamples, 0) << "the next hero's quick-turn check would walk his samples";
        if (next)
        {
            // The second hero's states go before he is released, so the helper is not left bound
            // to him.
            next->GetStateMachine()->RemoveAll();
            next->Release();
            // On this path the first hero still has his states. Removing them lets the shared line
            // below add the full set to an empty machine, as on the other path.
            Machine()->RemoveAll();
        }
        ASSERT_EQ(HeroStatesAddAll(Machine()), kHeroStateCount);
    }
}

TEST_F(HeroStatesLive, TurnCurveMadeAtStartUpAndFreedAtShutDown)
{
    // Until the curve is made a sample is 0, so asking early is harmless but gives no turn speed.
    EXPECT_EQ(HeroTurnCurveSample(0.5f), 0.0f);
    HeroTurnCurveInit();
    EXPECT_EQ(HeroTurnCurveMade(), 1);
    ASSERT_NE(HeroGetTurnCurve(), nullptr);
    EXPECT_NEAR(HeroTurnCurveSample(0.0f), 300.0f, 0.01f);
    EXPECT_NEAR(HeroTurnCurveSample(1.0f), 300.0f, 0.01f);
    // The curve starts and ends at 300 and rises above 1300 in the middle, so checking the ends
    // alone would not tell it from a flat line.
    EXPECT_GT(HeroTurnCurveSample(0.5f), 1300.0f);
    HeroTurnCurveFree();
    // Freeing clears both the pointer and the made flag, so neither still reports a curve after
    // shutdown.
    EXPECT_EQ(HeroGetTurnCurve(), nullptr);
    EXPECT_EQ(HeroTurnCurveMade(), 0);
}

} // namespace

} // namespace
} // namespace herostatecommon_test
} // namespace gameplaytest
