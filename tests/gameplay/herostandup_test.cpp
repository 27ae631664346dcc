// Every change of the hero's state that stands him up asks for room to stand where he is and keeps
// him crouched where he has none: a roll's end (with the crouch key pressed as it starts or not), a
// script's hand taken and given back, a heavy hit, a ladder's foot, the take-down, a scope weapon's
// aim; the weapon change crouched is the crouched one. Where he has room, each stands
// him up as before, and the posture enemies see is the one he is drawn in.
#include "gameprofile.h"
#include "gamestatemanager.h"
#include "heroplay_fixture.h"
#include "scriptworldmanager.h"
#include "tsweaponcontact.h"
#include "tsweaponshoot.h"

namespace heroplaytest
{
namespace herostandup_test
{
namespace
{

/// Whether he has room to stand, as the test says; an enemy in reach of a take-down.
class RoomHost : public HeroInputHost
{
public:
    int32_t HasHeadroom(TsActor*) override { return mRoom; }
    int32_t CanNeutralize(TsActor*) override { return 1; }
    int32_t PickNeutralizeTarget(TsActor*) override { return 1; }
    int32_t mRoom = 1;
};

HeroLadderContact gFoot;

class HeroStandUp : public HeroPlay
{
protected:
    void SetUp() override
    {
        HeroPlay::SetUp();
        mProfile = new GameProfile();
        GameStateManager::Instance()->SetProfile(mProfile);
        mHero->EnableDamageEvents();
        HeroSetInputHost(&mHost);
    }
    void TearDown() override
    {
        HeroSetInputHost(nullptr);
        GameStateManager::Instance()->SetProfile(nullptr);
        HeroPlay::TearDown();
    }
    /// A hit of the value delivered by a frame of the script world.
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
    /// Crouched still, his posture crouched, with room to stand or none.
    void Crouched(bool room)
    {
        Settle();
        HeroSetCrouched(1);
        Enter(kHeroSilentWait);
        mHost.mRoom = room ? 1 : 0;
    }

    RoomHost mHost;
    GameProfile* mProfile = nullptr;
};

TEST_F(HeroStandUp, EveryChangeOfStateThatStandsHimUpKeepsHimCrouchedWhereHeHasNoRoomToStand)
{
    for (const bool room : {true, false})
    {
        SCOPED_TRACE(room ? "with room to stand" : "with no room to stand");
        const int32_t up = room ? kHeroNormalWait : kHeroSilentWait;

        // A crouched roll, the crouch key pressed as it starts where he had room: he comes out of it
        // standing only where he lands with room to.
        Crouched(true);
        Enter(kHeroRoll);
        Frame("C");
        EXPECT_EQ(HeroIsCrouched(), 0) << "the key stood him up where he was";
        mHost.mRoom = room ? 1 : 0;
        Frame();
        Machine()->GetCurrent()->OnMAPStateOver(mHero);
        EXPECT_EQ(Code(), up) << "out of the roll with the crouch key";
        EXPECT_EQ(HeroIsCrouched(), room ? 0 : 1);

        // A standing roll that ends where he has no room to stand ends crouched.
        Settle();
        Enter(kHeroRoll);
        mHost.mRoom = room ? 1 : 0;
        Frame();
        Machine()->GetCurrent()->OnMAPStateOver(mHero);
        EXPECT_EQ(Code(), up) << "out of a standing roll";

        // A script's hand: stood up where he has room, else kept crouched and seen so; given back,
        // standing where he has room, crouched where not.
        Crouched(room);
        HeroSetPosture(mHero, 3);
        Enter(kHeroDoNothing);
        EXPECT_EQ(HeroIsCrouched(), room ? 0 : 1) << "under the script";
        EXPECT_EQ(mHero->mPostureClass, room ? 0 : 3) << "seen under the script";
        EXPECT_EQ(KindOf(HeroMapRequests(), room ? 3 : 28), int32_t(AnimPlayerRequestStack::kUrgent))
            << "drawn under the script";
        EXPECT_EQ(HeroWaitState(mHero, false), up) << "given back";
        EXPECT_EQ(HeroWaitState(mHero, true), kHeroSilentWait) << "given back crouched as asked";

        // A heavy hit: the flinch stands him up, so crouched with no room he takes it crouched.
        Crouched(room);
        mHero->SetMaxHitPoints(1000);
        mHero->SetHitPoints(1000);
        Hit(150.0f);
        EXPECT_EQ(Code(), room ? kHeroHit : kHeroSilentWait) << "hit";
        mHero->SetMaxHitPoints(100);
        mHero->SetHitPoints(100);

        // A ladder's foot met crouch-walking: climbed upright, so taken only with room.
        Crouched(room);
        gFoot.set = 1;
        gFoot.kind = 0x80;
        gFoot.normal = {0.0f, 0.0f, -1.0f};
        gFoot.points[0] = {-50.0f, 0.0f, 100.0f};
        gFoot.points[1] = {50.0f, 0.0f, 100.0f};
        gFoot.points[2] = {50.0f, 300.0f, 100.0f};
        HeroSetLadderContactReader([](TsActor*) { return gFoot; });
        const Vector before = {0.0f, 0.0f, 60.0f};
        mHero->SetPosition(&before);
        Hold(0.3f, "", 0.0f, 1.0f);
        EXPECT_EQ(Code(), room ? kHeroLadderUpStart : kHeroSilentMove) << "at the ladder's foot";
        if (room)
        {
            EXPECT_EQ(mHero->mPostureClass, 1) << "seen upright on the ladder";
        }
        HeroSetLadderContactReader(nullptr);
        Enter(kHeroSilentWait);
        const Vector back = {0.0f, 0.0f, 0.0f};
        mHero->SetPosition(&back);

        // A scope weapon aims standing only: put in the crouched aim, it stands him up where he has
        // room, and he aims crouched where he has none.
        auto* scope = new TsWeaponShoot();
        scope->AddRef();
        scope->mInteger17 = 1;
        mHero->SetWeapon(scope);
        Crouched(room);
        Enter(kHeroSilentAimWait);
        Frame("L");
        EXPECT_EQ(Code(), room ? kHeroAimWait : kHeroSilentAimWait) << "the scope's aim";
        Settle();
        mHero->SetWeapon(nullptr);
        scope->Release();

        // The take-down from a crouch stands him up.
        auto* knife = new TsWeaponContact();
        knife->AddRef();
        mHero->SetWeapon(knife);
        Crouched(room);
        Frame("S");
        EXPECT_EQ(Code(), room ? kHeroNeutralize : kHeroSilentWait) << "the take-down";
        Settle();
        mHero->SetWeapon(nullptr);
        knife->Release();
    }
}

TEST_F(HeroStandUp, CrouchedTheWeaponChangeIsTheCrouchedOne)
{
    for (const bool crouched : {false, true})
    {
        Settle();
        HeroSetCrouched(crouched ? 1 : 0);
        HeroRequestStacksClear();
        HeroSetPendingWeapon("PISTOL");
        Enter(kHeroInventoryQuit);
        EXPECT_EQ(KindOf(HeroSapRequests(), crouched ? 23 : 22), int32_t(AnimPlayerRequestStack::kUrgent)) << crouched;
        EXPECT_EQ(KindOf(HeroSapRequests(), crouched ? 22 : 23), -1) << crouched;
        HeroTakePendingWeapon();
    }
    Settle();
}

} // namespace
} // namespace herostandup_test
} // namespace heroplaytest
