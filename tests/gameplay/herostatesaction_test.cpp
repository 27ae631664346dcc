// The hero's action, ladder and special states: the script's control with its input context
// and damage events, death by an explosion or by chance and the game over at its end, the
// ladder up and down with the snap and no damage on the ladder, the weapon change's minimum
// time, the reload with hold mode 1, the flinch after a heavy hit, the strikes' way back and
// a death while the weapon wheel is open.
#include "heroplay_fixture.h"

#include "animmovectrl.h"

#include "frame.h"
#include "gameprofile.h"
#include "gamestatemanager.h"
#include "hbcontroller.h"
#include "hbinputmanager.h"
#include "hbrandom.h"
#include "ingamecamera.h"
#include "scriptworldmanager.h"
#include "tscameraregistry.h"
#include "tssendevent.h"
#include "tsweaponshoot.h"
#include "w3dnode.h"
#include "walker_fixture.h"
#include "yoeventbox.h"

#include <cmath>
#include <cstring>

namespace heroplaytest
{
namespace herostatesaction_test
{
namespace
{

namespace
{

constexpr int32_t kDamage[] = {Hero::kEventHit, Hero::kEventStrike, Hero::kEventExplosion, Hero::kEventVibrations};

int32_t DamageEventsOn(Hero* hero)
{
    int32_t on = 0;
    for (int32_t id : kDamage)
        on += hero->FindEvent(id) ? 1 : 0;
    return on;
}

class HeroAction : public HeroPlay
{
protected:
    void SetUp() override
    {
        HeroPlay::SetUp();
        mProfile = new GameProfile();
        GameStateManager::Instance()->SetProfile(mProfile);
        mHero->EnableDamageEvents();
    }
    void TearDown() override
    {
        GameStateManager::Instance()->SetProfile(nullptr);
        HeroPlay::TearDown();
    }
    Vector At() { return *mHero->GetNode()->GetWorldPosition(); }
    /// A hit event of the value sent to the hero and delivered by a frame of the script world.
    void Hit(float value)
    {
        TsSendEvent event;
        event.id = Hero::kEventHit;
        event.target = mHero;
        event.value = value;
        mWorld->QueueEvent(event);
        mClock.Step(kFrame);
        mWorld->Update();
    }
    static bool Forced(AnimPlayerRequestStack& stack, int32_t state)
    {
        return KindOf(stack, state) == AnimPlayerRequestStack::kUrgent;
    }
    Vector Forward() { return ::Frame::GetWorldMatrix(mHero->GetNode()->GetEngineFrame())->at; }

    GameProfile* mProfile = nullptr;
};

TEST_F(HeroAction, ScriptControlTakesTheInputContextAndTheDamageAndGivesThemBack)
{
    HbController* keyboard = HbInputManager::Instance()->GetSlotController(0);
    ASSERT_NE(keyboard, nullptr);
    const int32_t before = keyboard->GetContext();
    const int32_t depth = HbInputManager::Instance()->GetContextDepth();
    ASSERT_EQ(DamageEventsOn(mHero), 4);

    Enter(kHeroDoNothing);
    EXPECT_EQ(HbInputManager::Instance()->GetCommandContextName(), "HeroMotorControl");
    EXPECT_EQ(DamageEventsOn(mHero), 0);
    EXPECT_TRUE(Forced(HeroMapRequests(), 3));
    EXPECT_TRUE(Forced(HeroSapRequests(), 1));
    Frame("L", 0.0f, 1.0f);
    Frame("L", 0.0f, 1.0f);
    EXPECT_EQ(Input::Triggered("LOCK"), 0) << "the hero's own actions are not in the script's context";
    EXPECT_EQ(Code(), kHeroDoNothing) << "only a switch from outside ends it";

    Enter(kHeroNormalWait);
    EXPECT_EQ(HbInputManager::Instance()->GetContextDepth(), depth);
    EXPECT_EQ(keyboard->GetContext(), before) << "the context of before, though none was pushed";
    EXPECT_EQ(DamageEventsOn(mHero), 4);
    Frame("L");
    EXPECT_EQ(Input::Triggered("LOCK"), 1);
}

TEST_F(HeroAction, AHeroRemovedUnderTheScriptsControlGivesThePlayersInputBack)
{
    HbInputManager* input = HbInputManager::Instance();
    HbController* keyboard = input->GetSlotController(0);
    ASSERT_NE(keyboard, nullptr);
    const int32_t before = keyboard->GetContext();
    const int32_t depth = input->GetContextDepth();
    // A second hero taken over by a script goes while it holds him (no Exit on removal).
    Hero* held = new Hero();
    held->AddRef();
    ASSERT_EQ(held->GetStateMachine()->SetState(kHeroDoNothing), 1);
    ASSERT_EQ(input->GetCommandContextName(), "HeroMotorControl");
    held->Release();
    EXPECT_EQ(input->GetContextDepth(), depth);
    EXPECT_EQ(keyboard->GetContext(), before);
    // The next frame the player's hero reads his own actions.
    Frame("L");
    EXPECT_EQ(Input::Triggered("LOCK"), 1);
}

/// The quick generator's next real, as the framework's generator makes it.
float NextQuick(uint32_t state)
{
    state = state * 1664525u + 1013904223u;
    const uint32_t bits = (state & 0x7FFFFFu) | 0x3F800000u;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value - 1.0f;
}

/// A box action that counts its runs.
class CountedAction : public YoEBoxAAction
{
public:
    int32_t Execute() override { return ++mRuns; }
    int32_t mRuns = 0;
};

TEST_F(HeroAction, DeathDropsTheBoxActionsASetLetGoStillWaitedFor)
{
    auto* action = new CountedAction();
    action->AddRef();
    action->mDelay = 1.0f;
    auto* set = new YoEBox();
    set->AddRef();
    const float centre[3] = {0.0f, 0.0f, 0.0f}, size[3] = {1.0f, 1.0f, 1.0f};
    ASSERT_EQ(set->AddBox(centre, size, 2, {}, {action}, {}), 1);
    ASSERT_EQ(set->BuildIndex(), 1);
    set->RunBox(set->GetBox(0), nullptr);
    set->FreeIndex(); // let go with its action waiting
    ASSERT_EQ(EBoxCarriedActions().GetPendingCount(), 1);
    mHero->TakeDamage(nullptr, 500.0f);
    Frame();
    ASSERT_EQ(Code(), kHeroDie);
    EXPECT_EQ(EBoxCarriedActions().GetPendingCount(), 0);
    EXPECT_EQ(action->mRuns, 0);
    set->Release();
    action->Release();
}

TEST_F(HeroAction, DeathFacesTheKillerAfterAnExplosionElseFallsByChanceAndEndsTheGame)
{
    walkertest::Walker* killer = walkertest::MakeWalker();
    ASSERT_NE(killer, nullptr);
    const Vector there = {300.0f, 0.0f, 0.0f};
    killer->SetPosition(&there);
    // Two seeds, one on each side of a half.
    uint32_t high = 1, low = 1;
    while (NextQuick(high) <= 0.5f)
        ++high;
    while (NextQuick(low) > 0.5f)
        ++low;
    const struct
    {
        int32_t lastHit;
        bool withKiller;
        uint32_t seed;
        int32_t death;
        bool facing;
    } cases[] = {
        {Hero::kEventExplosion, true, high, 42, true},
        {Hero::kEventExplosion, false, high, 41, false},
        {Hero::kEventHit, true, high, 41, false},
        {Hero::kEventHit, true, low, 42, false},
    };
    for (const auto& c : cases)
    {
        mHero->SetMaxHitPoints(100);
        mHero->EnableDamageEvents();
        mProfile->gameOverRequest = 0;
        Settle();
        mHero->TakeDamage(c.withKiller ? killer : nullptr, 500.0f);
        mHero->mLastHitEvent = c.lastHit;
        HbRandom::Instance()->GameState() = c.seed;
        Frame();
        ASSERT_EQ(Code(), kHeroDie);
        EXPECT_EQ(MapRequested(), c.death) << c.lastHit << " " << c.withKiller << " " << c.seed;
        EXPECT_EQ(HeroGetPresetPlacement().preset, 5);
        EXPECT_EQ(DamageEventsOn(mHero), 0) << "no more explosions or vibrations either";
        EXPECT_EQ(HeroGetInventoryLock(), 1);
        if (c.facing)
        {
            EXPECT_NEAR(Forward().x, 1.0f, 1e-4f) << "facing the killer";
        }
        Frame("CO", 0.0f, 1.0f);
        EXPECT_EQ(Code(), kHeroDie) << "death is final";
        EXPECT_EQ(mProfile->gameOverRequest, 0);
        Machine()->GetCurrent()->OnMAPStateOver(mHero);
        EXPECT_EQ(mProfile->gameOverRequest, 1) << "raised when the fall ends";
        EXPECT_EQ(HeroIsCrouched(), 0);
        // Face +z again for the next case.
        const Vector ahead = {0.0f, 0.0f, 1.0f};
        mHero->GetNode()->LookAlong(&ahead);
    }
    killer->Release();
}

HeroLadderContact gLadder;

/// The contact of a ladder's face at z = 100 over x in [-50, 50] and y in [foot, top], looking back
/// along -z at a hero who faces +z from before it.
void SetLadder(uint8_t kind, float foot, float top)
{
    gLadder.set = 1;
    gLadder.normal = {0.0f, 0.0f, -1.0f};
    gLadder.points[0] = {-50.0f, foot, 100.0f};
    gLadder.points[1] = {50.0f, foot, 100.0f};
    gLadder.points[2] = {50.0f, top, 100.0f};
    gLadder.kind = kind;
    HeroSetLadderContactReader([](TsActor*) { return gLadder; });
}

TEST_F(HeroAction, LaddersUpAndDownSnapClimbStepByStepAndTakeNoDamage)
{
    // A face at z = 100 looking back at the hero, who faces +z 40 before it.
    SetLadder(0x80, 0.0f, 600.0f);
    const Vector start = {20.0f, 200.0f, 60.0f};
    mHero->SetPosition(&start);

    // Up: the walk finds the foot after its first 0.15 s.
    Settle();
    Frame("", 0.0f, 1.0f);
    Frame("", 0.0f, 1.0f);
    ASSERT_EQ(Code(), kHeroNormalMove);
    Hold(0.2f, "", 0.0f, 1.0f);
    ASSERT_EQ(Code(), kHeroLadderUpStart);
    EXPECT_EQ(MapRequested(), 80);
    EXPECT_NEAR(At().x, 0.0f, 1e-3f);
    EXPECT_NEAR(At().y, 200.0f, 1e-3f) << "at his own height";
    EXPECT_NEAR(At().z, 100.0f - 38.3f, 1e-3f);
    EXPECT_NEAR(Forward().z, 1.0f, 1e-4f) << "into the ladder";
    EXPECT_EQ(DamageEventsOn(mHero), 0);
    EXPECT_EQ(HeroGetInventoryLock(), 1);
    Hit(150.0f);
    EXPECT_EQ(mHero->mHitPoints, 100) << "no damage on a ladder";
    EXPECT_EQ(Code(), kHeroLadderUpStart) << "no flinch either";

    Frame(); // the stick let go while the start plays
    Machine()->GetCurrent()->OnMAPStateOver(mHero);
    EXPECT_EQ(Code(), kHeroLadderStand);
    EXPECT_TRUE(Forced(HeroMapRequests(), 84)) << "standing on the ladder, facing up";
    Frame("", 0.0f, 0.05f);
    Frame("", 0.0f, 0.05f);
    EXPECT_EQ(Code(), kHeroLadderStand) << "a touch of the stick does not climb";
    Frame("", 0.0f, 1.0f);
    Frame("", 0.0f, 1.0f);
    ASSERT_EQ(Code(), kHeroLadderMoveUp);
    EXPECT_EQ(MapRequested(), 82);
    Frame("", 0.0f, 1.0f);
    EXPECT_EQ(Code(), kHeroLadderMoveUp) << "the top is not ahead yet";
    Machine()->GetCurrent()->OnMAPStateOver(mHero);
    EXPECT_EQ(Code(), kHeroLadderStand) << "one step a climb";
    // The floor of the wall world (y = -100) lies ahead and above: the top.
    const Vector below = {0.0f, -255.0f, 61.7f};
    mHero->SetPosition(&below);
    Frame("", 0.0f, 1.0f);
    Frame("", 0.0f, 1.0f);
    ASSERT_EQ(Code(), kHeroLadderUpEnd);
    EXPECT_EQ(MapRequested(), 81);
    Machine()->GetCurrent()->OnMAPStateOver(mHero);
    EXPECT_EQ(Code(), kHeroNormalWait);
    EXPECT_EQ(DamageEventsOn(mHero), 4);
    EXPECT_EQ(HeroGetInventoryLock(), 0);

    // Down: the top's contact, found at once.
    gLadder.kind = 0x10;
    const Vector high = {0.0f, 200.0f, 60.0f};
    mHero->SetPosition(&high);
    Settle();
    Frame("", 0.0f, 1.0f);
    Frame("", 0.0f, 1.0f);
    Frame("", 0.0f, 1.0f);
    ASSERT_EQ(Code(), kHeroLadderDownStart);
    EXPECT_EQ(MapRequested(), 78);
    EXPECT_EQ(HeroGetActionPlacement().action, 4);
    EXPECT_EQ(HeroGetActionPlacement().direction[2], -1.0f) << "the camera turns by the face";
    Frame();
    Machine()->GetCurrent()->OnMAPStateOver(mHero);
    EXPECT_EQ(HeroGetActionPlacement().action, 0) << "the camera action ends";
    ASSERT_EQ(Code(), kHeroLadderStand);
    EXPECT_TRUE(Forced(HeroMapRequests(), 84)) << "the stick was last pushed up";
    Frame("", 0.0f, -1.0f);
    Frame("", 0.0f, -1.0f);
    ASSERT_EQ(Code(), kHeroLadderMoveDown);
    EXPECT_EQ(MapRequested(), 83);
    const Vector floor = {0.0f, -80.0f, 61.7f};
    mHero->SetPosition(&floor);
    Frame("", 0.0f, -1.0f);
    ASSERT_EQ(Code(), kHeroLadderDownEnd);
    EXPECT_EQ(MapRequested(), 79);
    Machine()->GetCurrent()->OnMAPStateOver(mHero);
    EXPECT_EQ(Code(), kHeroNormalWait);
    EXPECT_EQ(DamageEventsOn(mHero), 4);
    EXPECT_NEAR(At().y, -100.0f, 0.01f) << "stepped off on to the floor";

    // A contact of another kind, or one the hero turns his back on, is no ladder.
    for (const auto& [kind, z] : {std::pair{uint8_t(0x20), -1.0f}, std::pair{uint8_t(0x80), 1.0f}})
    {
        gLadder.kind = kind;
        gLadder.normal = {0.0f, 0.0f, z};
        EXPECT_EQ(HeroLadderUpAvailable(mHero) + HeroLadderDownAvailable(mHero), 0) << int(kind) << " " << z;
        Vector normal = {9.0f, 9.0f, 9.0f};
        EXPECT_EQ(HeroLadderSnap(mHero, &normal), kind == 0x80 ? 1 : 0);
    }
}

// A ladder is taken only by a hero facing it, pushed toward it and near it, in front of it and
// beside it: each rule broken alone leaves him off it, at the foot and at the top alike.
TEST_F(HeroAction, ALadderIsTakenOnlyFacingItPushedTowardItFromNearInFront)
{
    const struct
    {
        const char* what;
        Vector at;
        float facing; ///< degrees from +z (straight into the face)
        float x, z;   ///< the stick
        bool taken;
    } cases[] = {
        {"facing it, pushed at it, 40 before it", {0.0f, 0.0f, 60.0f}, 0.0f, 0.0f, 1.0f, true},
        {"at 40 degrees, pushed at 40 degrees", {30.0f, 0.0f, 60.0f}, 40.0f, 0.64f, 0.77f, true},
        {"on its foot's step, 15 under it", {0.0f, -15.0f, 60.0f}, 0.0f, 0.0f, 1.0f, true},
        {"no key held", {0.0f, 0.0f, 60.0f}, 0.0f, 0.0f, 0.0f, false},
        {"pushed along it", {0.0f, 0.0f, 60.0f}, 0.0f, 1.0f, 0.0f, false},
        {"pushed away from it", {0.0f, 0.0f, 60.0f}, 0.0f, 0.0f, -1.0f, false},
        {"pushed at 50 degrees", {0.0f, 0.0f, 60.0f}, 0.0f, 0.77f, 0.64f, false},
        {"facing 50 degrees off it", {0.0f, 0.0f, 60.0f}, 50.0f, 0.0f, 1.0f, false},
        {"facing away", {0.0f, 0.0f, 60.0f}, 180.0f, 0.0f, 1.0f, false},
        {"108 before it", {0.0f, 0.0f, -8.0f}, 0.0f, 0.0f, 1.0f, false},
        {"60 before it", {0.0f, 0.0f, 40.0f}, 0.0f, 0.0f, 1.0f, false},
        {"behind it", {0.0f, 0.0f, 130.0f}, 0.0f, 0.0f, 1.0f, false},
        {"past its end", {70.0f, 0.0f, 60.0f}, 0.0f, 0.0f, 1.0f, false},
        {"past its other end", {-70.0f, 0.0f, 60.0f}, 0.0f, 0.0f, 1.0f, false},
        {"at its top's height", {0.0f, 300.0f, 60.0f}, 0.0f, 0.0f, 1.0f, false},
        {"30 under its foot", {0.0f, -30.0f, 60.0f}, 0.0f, 0.0f, 1.0f, false},
    };
    for (const uint8_t kind : {uint8_t(0x80), uint8_t(0x10)})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.what << (kind == 0x80 ? " at the foot" : " at the top"));
            SetLadder(kind, 0.0f, 300.0f);
            mHero->SetPosition(&c.at);
            const float r = c.facing * 3.14159265f / 180.0f;
            const Vector facing = {std::sin(r), 0.0f, std::cos(r)};
            mHero->GetNode()->LookAlong(&facing);
            // The stick read by a frame of the machine, standing.
            Enter(kHeroNormalWait);
            Frame("", c.x, c.z);
            const int32_t up = HeroLadderUpAvailable(mHero), down = HeroLadderDownAvailable(mHero);
            EXPECT_EQ(kind == 0x80 ? up : down, c.taken ? 1 : 0);
            EXPECT_EQ(kind == 0x80 ? down : up, 0) << "the other kind's";
        }
    Enter(kHeroNormalWait);
    const Vector ahead = {0.0f, 0.0f, 1.0f};
    mHero->GetNode()->LookAlong(&ahead);
}

// Each frame of a climbing state keeps the climb's motion to the ladder, whatever its height: never
// under the floor under him, never over the ladder's top (2 over it stepping off at the top), the
// top known from the face he was put on, at its foot or its top.
TEST_F(HeroAction, AClimbsMotionIsKeptBetweenTheFloorUnderHimAndTheLaddersTop)
{
    constexpr float kFloor = -100.0f; // the wall world's floor
    const struct
    {
        uint8_t kind;
        float foot, top;
    } ladders[] = {{0x80, kFloor, kFloor + 80.0f}, {0x80, kFloor, kFloor + 600.0f}, {0x10, kFloor + 80.0f, 500.0f}};
    for (const auto& l : ladders)
    {
        SetLadder(l.kind, l.foot, l.top);
        // The top of a ladder is the face's highest point at its foot, its top's lowest.
        const float top = l.kind == 0x80 ? l.top : l.foot;
        const Vector at = {0.0f, l.kind == 0x80 ? kFloor : top, 61.7f};
        mHero->SetPosition(&at);
        Enter(l.kind == 0x80 ? kHeroLadderUpStart : kHeroLadderDownStart);
        for (const int32_t code : {kHeroLadderUpStart, kHeroLadderDownStart, kHeroLadderMoveUp, kHeroLadderMoveDown,
                                   kHeroLadderUpEnd, kHeroLadderDownEnd})
        {
            SCOPED_TRACE(testing::Message() << "state " << code << ", a ladder to " << top << " met at its "
                                            << (l.kind == 0x80 ? "foot" : "top"));
            if (Code() != code)
                Enter(code);
            Frame();
            float low = 0.0f, high = 0.0f;
            mHero->GetMoveController()->GetHeightRange(&low, &high);
            EXPECT_NEAR(low, kFloor, 0.01f) << "the floor under him";
            // Near the top a step up ends the climb in the same frame: the step off's.
            EXPECT_NEAR(high, top + (Code() == kHeroLadderUpEnd ? 2.0f : 0.0f), 0.01f) << "the ladder's top";
        }
        Enter(kHeroNormalWait);
    }
}

// Pushed up, the hero ends the climb at the ladder's top whatever height he was left at: from the
// foot, from a start down off its top (160 under it, or 100 under it as other steps leave him),
// or from a snap that found no ladder (the level's probe then decides). Off the ladder he stands
// on what lies under him.
TEST_F(HeroAction, TheClimbEndsAtItsTopWhateverTheStartAndHeStepsOffOnToTheGround)
{
    const struct
    {
        const char* what;
        uint8_t kind;
        float foot, top; ///< the face met
        float height;    ///< where the start left him
        int32_t next;
    } cases[] = {
        {"from the foot, low", 0x80, -100.0f, 300.0f, 0.0f, kHeroLadderMoveUp},
        {"from the foot, 171 under the top", 0x80, -100.0f, 300.0f, 129.0f, kHeroLadderMoveUp},
        {"from the foot, 170 under the top", 0x80, -100.0f, 300.0f, 130.0f, kHeroLadderUpEnd},
        {"from the foot, at the top", 0x80, -100.0f, 300.0f, 300.0f, kHeroLadderUpEnd},
        {"down from the top, 160 under it", 0x10, 300.0f, 430.0f, 140.0f, kHeroLadderUpEnd},
        {"down from the top, 100 under it", 0x10, 300.0f, 430.0f, 200.0f, kHeroLadderUpEnd},
        {"down from the top and a step on down", 0x10, 300.0f, 430.0f, 40.0f, kHeroLadderMoveUp},
        {"no ladder met", 0x20, 300.0f, 430.0f, 200.0f, kHeroLadderMoveUp},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetLadder(c.kind, c.foot, c.top);
        const Vector start = {0.0f, c.height, 61.7f};
        mHero->SetPosition(&start);
        Enter(c.kind == 0x10 ? kHeroLadderDownStart : kHeroLadderUpStart);
        Frame();
        Machine()->GetCurrent()->OnMAPStateOver(mHero);
        ASSERT_EQ(Code(), kHeroLadderStand);
        mHero->SetPosition(&start);
        // Up: a frame reads the push, the next climbs, the third asks for the top.
        Frame("", 0.0f, 1.0f);
        Frame("", 0.0f, 1.0f);
        ASSERT_EQ(Code(), kHeroLadderMoveUp);
        Frame("", 0.0f, 1.0f);
        EXPECT_EQ(Code(), c.next);
        if (Code() != kHeroLadderUpEnd)
            Enter(kHeroLadderUpEnd);
        Machine()->GetCurrent()->OnMAPStateOver(mHero);
        ASSERT_EQ(Code(), kHeroNormalWait);
    }

    // Stepped off the top over the floor, or off the foot into it, he stands on it.
    for (const float height : {-130.0f, -100.0f, -40.0f, 50.0f, 100.0f})
    {
        SCOPED_TRACE(testing::Message() << "stepped off at " << height);
        const Vector off = {0.0f, height, 61.7f};
        mHero->SetPosition(&off);
        Enter(height < -100.0f ? kHeroLadderDownEnd : kHeroLadderUpEnd);
        Machine()->GetCurrent()->OnMAPStateOver(mHero);
        ASSERT_EQ(Code(), kHeroNormalWait);
        EXPECT_NEAR(At().y, -100.0f, 0.01f);
    }
}

// On a ladder he faces (+x), the camera looks along the rungs from his right side (along -z, where
// the screen's right is +x, toward the ladder): the push toward the ladder climbs, the push away
// goes down, and a push along the rungs, up or down the screen and a little off square to them,
// keeps him standing.
TEST_F(HeroAction, OnALadderSeenFromTheSideThePushTowardTheRungsClimbs)
{
    TsCamera* camera = TsCamera::Create();
    ASSERT_NE(camera, nullptr);
    struct Cameras
    {
        ~Cameras() { TsCameraRegistry::Clear(); }
    } cameras;
    const int32_t id = TsCameraRegistry::AddCamera(camera, mScene);
    const Vector eye = {60.0f, 150.0f, 300.0f};
    const Vector along = {0.0f, 0.0f, -1.0f};
    TsCameraPlacement placement = {&eye, &along};
    TsCameraRegistry::SetCameraPlacement(id, &placement);
    TsCameraRegistry::ActivateCamera(id);
    TsCameraRegistry::UpdateActiveCameras();
    TsCameraRegistry::SetCurrentCamera(id);
    const Vector rungs = {1.0f, 0.0f, 0.0f};
    mHero->GetNode()->LookAlong(&rungs);

    const struct
    {
        float x, z;
        int32_t next;
    } pushes[] = {{1.0f, 0.0f, kHeroLadderMoveUp}, {-1.0f, 0.0f, kHeroLadderMoveDown}, {0.0f, 1.0f, kHeroLadderStand},
                  {0.0f, -1.0f, kHeroLadderStand}, {0.1f, 1.0f, kHeroLadderStand},     {-0.1f, -1.0f, kHeroLadderStand},
                  {1.0f, 0.5f, kHeroLadderMoveUp}};
    for (const auto& p : pushes)
    {
        SCOPED_TRACE(testing::Message() << "pushed " << p.x << ", " << p.z);
        // The stick let go, then standing on the ladder and pushed: the state reads the push the
        // frame after it is read.
        Frame();
        Enter(kHeroLadderStand);
        Frame("", p.x, p.z);
        Frame("", p.x, p.z);
        EXPECT_EQ(Code(), p.next);
    }
    Enter(kHeroNormalWait);
    const Vector ahead = {0.0f, 0.0f, 1.0f};
    mHero->GetNode()->LookAlong(&ahead);
}

TEST_F(HeroAction, AClimbCutShortByAScriptEndsWhenTheHeroIsHandedBack)
{
    // The profile's follow camera: while its ladder action runs it refuses the standing and
    // crouched presets.
    CameraFollow* follow = CameraFollow::Create();
    ASSERT_NE(follow, nullptr);
    mProfile->followCamera = TsCameraRegistry::AddCamera(follow, mScene);
    struct Cameras
    {
        ~Cameras() { TsCameraRegistry::Clear(); }
    } cameras;
    auto* gun = new TsWeaponShoot();
    gun->AddRef();
    mHero->SetWeapon(gun);
    SetLadder(0x80, 0.0f, 600.0f);

    const struct
    {
        const char* where;
        uint8_t kind;
        int32_t cutIn;
    } cases[] = {{"starting down from the top", 0x10, kHeroLadderDownStart},
                 {"climbing up from the foot", 0x80, kHeroLadderMoveUp}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.where);
        gLadder.kind = c.kind;
        const Vector start = {0.0f, 200.0f, 60.0f};
        mHero->SetPosition(&start);
        Settle();
        Hold(0.25f, "", 0.0f, 1.0f);
        if (c.cutIn == kHeroLadderMoveUp)
        {
            ASSERT_EQ(Code(), kHeroLadderUpStart);
            Machine()->GetCurrent()->OnMAPStateOver(mHero);
            Frame("", 0.0f, 1.0f);
            Frame("", 0.0f, 1.0f);
        }
        ASSERT_EQ(Code(), c.cutIn);
        ASSERT_EQ(HeroGetInventoryLock(), 1);
        ASSERT_EQ(gun->mActive, 0);
        ASSERT_EQ(CameraFollowGetModule().action, c.kind == 0x10 ? 4 : 0);

        // SetHeroControl takes the hero mid-climb, holds him a while and hands him back standing.
        Enter(kHeroDoNothing);
        Hold(0.3f);
        Enter(kHeroNormalWait);
        EXPECT_EQ(HeroGetInventoryLock(), 0) << "the wheel unlocked";
        EXPECT_EQ(gun->mActive, 1) << "the weapon in hand again";
        EXPECT_EQ(DamageEventsOn(mHero), 4);
        EXPECT_EQ(CameraFollowGetModule().action, 0) << "no longer looking along the ladder";
        EXPECT_NEAR(At().y, -100.0f, 0.01f) << "put on the floor, 300 under where the climb was cut";
        Frame("C");
        ASSERT_EQ(Code(), kHeroSilentWait);
        EXPECT_EQ(follow->GetState().height, 90.0f) << "the crouched preset taken";
        HeroSetCrouched(0);
        Enter(kHeroNormalWait);
    }
    mHero->SetWeapon(nullptr);
    gun->Release();
}

TEST_F(HeroAction, AHeroRemovedMidClimbUnlocksTheWheel)
{
    // A second hero goes while he climbs (no state entered after, no Exit on removal).
    Hero* climber = new Hero();
    climber->AddRef();
    ASSERT_EQ(climber->GetStateMachine()->SetState(kHeroLadderUpStart), 1);
    ASSERT_EQ(HeroGetInventoryLock(), 1);
    climber->Release();
    EXPECT_EQ(HeroGetInventoryLock(), 0) << "the next hero's wheel would stay locked";
}

TEST_F(HeroAction, TheWeaponChangeLastsHalfASecondThenRestsByCrouchAndLock)
{
    // With LOCK held the change leaves the aim locked for the posture's aim (-1: not asked).
    const struct
    {
        bool crouched;
        const char* keys;
        int32_t next;
        int32_t lockKind;
    } cases[] = {{false, "", kHeroNormalWait, -1},
                 {false, "L", kHeroAimWait, 49},
                 {true, "", kHeroSilentWait, -1},
                 {true, "L", kHeroSilentAimWait, 16}};
    auto* gun = new TsWeaponShoot();
    gun->AddRef();
    mHero->SetWeapon(gun);
    for (const auto& c : cases)
    {
        Settle();
        HeroSetCrouched(c.crouched);
        Enter(kHeroInventoryQuit); // nothing pending: no change to play, the time all the same
        Hold(0.5f, c.keys);
        EXPECT_EQ(Code(), kHeroInventoryQuit) << c.keys << c.crouched;
        Frame(c.keys);
        EXPECT_EQ(Code(), c.next) << c.keys << c.crouched;
        if (c.lockKind >= 0)
        {
            EXPECT_EQ(HeroAimLockLastKind(), c.lockKind) << c.keys << c.crouched;
        }
    }
    mHero->SetWeapon(nullptr);
    gun->Release();
}

TEST_F(HeroAction, ReloadFlinchStrikesAndTheWheelReturnWhereTheyShould)
{
    // The full-body reload crouches and ends in the crouched aim when the upper body is done.
    Enter(kHeroReload);
    EXPECT_EQ(HeroIsCrouched(), 1);
    EXPECT_TRUE(Forced(HeroSapRequests(), 17));
    EXPECT_EQ(KindOf(HeroMapRequests(), 76), int32_t(AnimPlayerRequestStack::kPush));
    Machine()->GetCurrent()->OnSAPStateOver(mHero);
    EXPECT_EQ(Code(), kHeroSilentAimWait);
    EXPECT_EQ(KindOf(HeroSapRequests(), 35), int32_t(AnimPlayerRequestStack::kPush));

    // A heavy hit flinches, and the flinch ends in the resting state; a death there dies.
    Settle();
    mHero->SetMaxHitPoints(1000);
    Hit(150.0f);
    ASSERT_EQ(Code(), kHeroHit);
    EXPECT_TRUE(Forced(HeroMapRequests(), 77));
    Machine()->GetCurrent()->OnMAPStateOver(mHero);
    EXPECT_EQ(Code(), kHeroNormalWait);
    Enter(kHeroHit);
    mHero->SetHitPoints(0);
    Frame();
    EXPECT_EQ(Code(), kHeroDie);
    mHero->SetMaxHitPoints(100);

    // The crouched aimed strike goes back to the crouched aim when either player ends first.
    for (const bool moveFirst : {true, false})
    {
        Enter(kHeroStrikeAimCrouch);
        if (moveFirst)
            Machine()->GetCurrent()->OnMAPStateOver(mHero);
        else
            Machine()->GetCurrent()->OnSAPStateOver(mHero);
        EXPECT_EQ(Code(), kHeroSilentAimWait) << moveFirst;
    }
    Enter(kHeroStrikeAim);
    Machine()->GetCurrent()->OnSAPStateOver(mHero);
    EXPECT_EQ(Code(), kHeroStrikeAim) << "the standing one waits for the whole body";
    Machine()->GetCurrent()->OnMAPStateOver(mHero);
    EXPECT_EQ(Code(), kHeroAimWait);

    // The take-down locks the wheel until its end.
    HeroSetCrouched(1);
    Enter(kHeroNeutralize);
    EXPECT_EQ(HeroGetInventoryLock(), 1);
    Machine()->GetCurrent()->OnMAPStateOver(mHero);
    EXPECT_EQ(HeroGetInventoryLock(), 0);
    EXPECT_EQ(Code(), kHeroSilentWait);
    // Cut short by a heavy hit, it unlocks the wheel all the same; a death keeps it locked. (The
    // death above took the damage events: the stage's restart gives them back.)
    mHero->OnStageStart();
    mHero->SetMaxHitPoints(1000);
    mHero->SetHitPoints(1000);
    Enter(kHeroNeutralize);
    Hit(150.0f);
    ASSERT_EQ(Code(), kHeroHit);
    EXPECT_EQ(HeroGetInventoryLock(), 0) << "the flinch";
    Enter(kHeroNeutralize);
    mHero->SetHitPoints(0);
    Frame();
    ASSERT_EQ(Code(), kHeroDie);
    EXPECT_EQ(HeroGetInventoryLock(), 1) << "the death";
    mHero->SetMaxHitPoints(100);
    mHero->SetHitPoints(100);
    Settle();

    // A death with the wheel open asks the wheel to close, once a frame while it stays open.
    HeroSetCrouched(0);
    Enter(kHeroInventoryEnter);
    Frame();
    EXPECT_EQ(HeroTakeInventoryCloseRequests(), 0);
    mHero->SetHitPoints(0);
    Frame();
    EXPECT_EQ(Code(), kHeroInventoryEnter);
    EXPECT_EQ(HeroTakeInventoryCloseRequests(), 1);
    EXPECT_EQ(HeroGetInventoryLock(), 1);
    Enter(kHeroInventoryQuit);
    Hold(0.6f);
    EXPECT_EQ(Code(), kHeroDie) << "through the resting state";
}

} // namespace

} // namespace
} // namespace herostatesaction_test
} // namespace heroplaytest
