// Triggers over a script world: the pool of 200 and its cyclic search, the range send filter,
// send periods and lives, and the identity a script names a trigger by.
#include "frame.h"
#include "hbclock.h"
#include "script_fixture.h"
#include "scripteventid.h"
#include "scriptworld_fixture.h"
#include "tssendevent.h"
#include "tstrigger.h"
#include "w3dnode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace scriptworldtest
{
namespace tstrigger_test
{
namespace
{

namespace
{

class Triggers : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        ASSERT_EQ(TriggerManager::Create(), 1);
        TriggerManager::Install(mWorld);
    }
    void TearDown() override
    {
        TriggerManager::Free();
        ScriptWorldTest::TearDown();
    }
    TsTrigger* Arm(Vector at, int32_t radius, float period, float life, uint32_t mask = HeroEnemyFamily,
                   int32_t lineTest = 0, float value = 5.0f)
    {
        TsTrigger* trigger = TriggerManager::TakeFreeTrigger();
        EXPECT_NE(trigger, nullptr);
        // A negative life here asks for the unlimited one, which no script can.
        trigger->Start(kEventSound, radius, TsTriggerSecondsToTicks(period),
                       life < 0.0f ? TsTrigger::kUnlimited : TsTriggerSecondsToTicks(life), mask, lineTest, value);
        trigger->SetPosition(&at);
        Frame::SyncDirtyList();
        return trigger;
    }
    /// How many sound events each listener hears over the frames.
    int32_t Heard(FakeActor* listener, int32_t frames, float step = 1.0f / 60.0f)
    {
        Log().clear();
        for (int32_t i = 0; i < frames; ++i)
            Frame(step);
        int32_t count = 0;
        for (const std::string& line : Log())
            count += line == "heard " + listener->mName ? 1 : 0;
        return count;
    }
    FakeActor* Listener(const char* name, Vector at, uint32_t family = HeroEnemyFamily)
    {
        FakeActor* actor = Listed(name, at, family);
        Register(actor, kEventSound, ("lambda a: note('heard " + std::string(name) + "')").c_str(), 0.0f);
        return actor;
    }
};

TEST_F(Triggers, PoolRefusesThe201stAndFindsAStoppedOneAgain)
{
    for (int32_t i = 0; i < TriggerManager::kCapacity; ++i)
    {
        TsTrigger* trigger = TriggerManager::TakeFreeTrigger();
        ASSERT_EQ(trigger, TriggerManager::Get(i)) << "the search goes round in order";
        trigger->Start(kEventSound, 100, 0, TsTrigger::kUnlimited, 0, 0, 0.0f);
        EXPECT_NE(trigger->GetNode()->GetParent(), nullptr) << "a live trigger hangs under the level root";
    }
    EXPECT_EQ(TriggerManager::TakeFreeTrigger(), nullptr);
    TsTrigger* stopped = TriggerManager::Get(57);
    stopped->Stop();
    EXPECT_EQ(stopped->GetNode()->GetParent(), nullptr);
    EXPECT_EQ(TriggerManager::TakeFreeTrigger(), stopped);
    EXPECT_EQ(TriggerManager::IndexOf(stopped), 57);
    EXPECT_EQ(TriggerManager::Get(200), nullptr);
    EXPECT_EQ(TriggerManager::Get(-1), nullptr);

    mWorld->Hooks().triggersStopAll();
    EXPECT_EQ(TriggerManager::GetLiveCount(), 0);
    EXPECT_EQ(stopped->mFamily, uint32_t(TriggerFamily));
    EXPECT_EQ(stopped->GetScriptObject(), Py_None);
}

TEST_F(Triggers, ATickQueuesOnlyListedActorsInsideTheRadiusAndTheMask)
{
    FakeActor* near = Listed("near", {100, 0, 0});
    Listed("far", {100, 0, 500});
    Listed("friend", {100, 0, 50}, HeroFriendFamily);
    Make("unlisted", {100, 0, 10});
    Listed("outside", {100, 0, 20}, HeroEnemyFamily, kOutside);
    FakeActor* behind = Listed("behind", {-50, 0, 0});
    TsTrigger* trigger = Arm({50, 0, 0}, 300, 0.2f, 0.2f);
    mWorld->Hooks().triggersTickAll();
    ASSERT_EQ(mWorld->GetQueuedCount(), 2);
    TsSendEvent* first = mWorld->GetQueuedEvent(0);
    EXPECT_EQ(first->target, near);
    EXPECT_EQ(first->sender, trigger);
    EXPECT_EQ(first->id, kEventSound);
    EXPECT_EQ(first->value, 5.0f);
    EXPECT_EQ(mWorld->GetQueuedEvent(1)->target, behind);

    // With the line test the wall at x = 0 hides the actor behind it.
    trigger->Stop();
    Frame(0.5f);
    Arm({50, 0, 0}, 300, 0.2f, 0.2f, HeroEnemyFamily, 1);
    mWorld->Hooks().triggersTickAll();
    ASSERT_EQ(mWorld->GetQueuedCount(), 1);
    EXPECT_EQ(mWorld->GetQueuedEvent(0)->target, near);

    // The mask 0 takes every family.
    Frame(0.5f);
    Arm({50, 0, 0}, 300, 0.2f, 0.2f, UndefinedFamily);
    mWorld->Hooks().triggersTickAll();
    EXPECT_EQ(mWorld->GetQueuedCount(), 3);
}

TEST_F(Triggers, PeriodsAndLives)
{
    FakeActor* listener = Listener("guard", {0, 0, 100});
    // Period 0: a send on every frame until the end.
    TsTrigger* trigger = Arm({0, 0, 0}, 300, 0.0f, 1.0f);
    EXPECT_EQ(Heard(listener, 30), 30 - 1) << "the last send waits for the next frame's delivery";
    trigger->Stop();
    Heard(listener, 1);

    // Life 0: stopped on the first tick, nothing sent.
    trigger = Arm({0, 0, 0}, 300, 0.0f, 0.0f);
    EXPECT_EQ(Heard(listener, 5), 0);
    EXPECT_FALSE(trigger->IsLive());

    // The footstep recipe: 0.1 s period and life send exactly once.
    trigger = Arm({0, 0, 0}, 300, 0.1f, 0.1f);
    EXPECT_EQ(Heard(listener, 30), 1);
    EXPECT_FALSE(trigger->IsLive());

    // A trigger of the hero's family is not heard by the enemies.
    Arm({0, 0, 0}, 300, 0.0f, 1.0f, HeroFamily);
    EXPECT_EQ(Heard(listener, 10), 0);
    TriggerManager::StopAll();

    // Unlimited life: still sending long after, until the level stops the triggers.
    trigger = Arm({0, 0, 0}, 300, 1.0f, -1.0f);
    EXPECT_EQ(trigger->GetEndTime(), TsTrigger::kUnlimited);
    EXPECT_EQ(Heard(listener, 100, 2.0f), 100 - 1) << "one send every two seconds, delivered a frame later";
    mWorld->Hooks().triggersStopAll();
    EXPECT_FALSE(trigger->IsLive());
}

TEST_F(Triggers, SecondsBecomeClampedTicks)
{
    const int64_t frequency = HbPerformanceFrequency();
    EXPECT_EQ(TsTriggerSecondsToTicks(0.2f), int64_t(double(0.2f) * double(frequency)));
    EXPECT_EQ(TsTriggerSecondsToTicks(-1.0f), 0) << "never the unlimited life";
    EXPECT_EQ(TsTriggerSecondsToTicks(NAN), 0);
    const int64_t huge = TsTriggerSecondsToTicks(1e30f);
    EXPECT_GT(huge, 0);
    EXPECT_LT(huge, TsTrigger::kUnlimited / 2);
    TsTrigger* trigger = Arm({0, 0, 0}, 10, 0.0f, 1e30f);
    EXPECT_GT(trigger->GetEndTime(), HbGameClock::Instance()->mGameTime) << "no overflow into the past";
}

TEST_F(Triggers, ATriggersIdentityIsItsSendersNumberAndNamesNoOtherTrigger)
{
    // The number its events hand out as their sender's (its address as an actor, all 64 bits) finds
    // it back; nothing else does, not even a number inside it.
    std::set<uint64_t> seen;
    for (int32_t i = 0; i < TriggerManager::kCapacity; ++i)
    {
        TsTrigger* trigger = TriggerManager::Get(i);
        const uint64_t identity = TriggerManager::IdentityOf(trigger);
        EXPECT_EQ(identity,
                  uint64_t(reinterpret_cast<uintptr_t>(static_cast<const void*>(static_cast<TsActor*>(trigger)))));
        EXPECT_EQ(TriggerManager::FindByIdentity(identity), trigger);
        EXPECT_EQ(TriggerManager::FindByIdentity(identity + 1), nullptr);
        seen.insert(identity);
    }
    EXPECT_EQ(seen.size(), size_t(TriggerManager::kCapacity));
    EXPECT_EQ(TriggerManager::FindByIdentity(0), nullptr);
    EXPECT_EQ(TriggerManager::FindByIdentity(uint64_t(reinterpret_cast<uintptr_t>(Make("a", {0, 0, 0})))), nullptr);
}

} // namespace

} // namespace
} // namespace tstrigger_test
} // namespace scriptworldtest
