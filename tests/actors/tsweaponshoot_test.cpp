// The shooting weapon: ammunition arithmetic, the empty click, the shot's trigger, noise and
// light, the spread, the saved total and the script data.
#include "fmod3testhooks.h"
#include "frame.h"
#include "hbclock.h"
#include "hbrandom.h"
#include "hbsavefile.h"
#include "script_fixture.h"
#include "scripteventid.h"
#include "tsfmod_fixture.h"
#include "tsnoise.h"
#include "tssendevent.h"
#include "tstrigger.h"
#include "tsweaponscript.h"
#include "tsweaponshoot.h"
#include "w3dobject.h"

#include <gtest/gtest.h>

#include <climits>

#include <cmath>

namespace scriptworldtest
{
namespace
{

// Replaces the shot itself with a counter, so a test can tell a call of Fire that really shot from
// one that was refused by comparing mShots before and after.
class Rifle : public TsWeaponShoot
{
public:
    void Shoot() override { ++mShots; }
    int32_t mShots = 0;
};

// Gives each test a rifle with a ten-round magazine, a running trigger manager and the weapon
// functions callable from script code. The rifle starts without ammunition and without a holder; a
// test that needs either calls SetAmmo or Held.
class ShootingWeapon : public soundtest::SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        ASSERT_EQ(TriggerManager::Create(), 1);
        mRifle = new Rifle();
        // This reference belongs to the fixture. It keeps the rifle alive when a test also hands
        // it to the world, because TearDown empties the world's actor list before it releases the
        // rifle.
        mRifle->AddRef();
        W3dObject* model = W3dObject::Create();
        model->SetClump(renderertest::MakeClump({nullptr}));
        mRifle->SetModel(model);
        mRifle->mMagazineSize = 10;
        // The function table ends with a row whose name is null, which is what stops the loop.
        for (PyMethodDef* def = TsWeaponScriptFunctions(); def->ml_name; ++def)
        {
            PyObject* function = PyCFunction_New(def, nullptr);
            PyDict_SetItemString(scripttest::MainDict(), def->ml_name, function);
            // The dictionary takes its own reference to the function, so the one returned by
            // PyCFunction_New has to be dropped here or it would leak.
            Py_XDECREF(function);
        }
    }
    void TearDown() override
    {
        TriggerManager::Free();
        // The head is read afresh on each pass because RemoveActor changes the list. The loop ends
        // only because each removal takes the head away.
        while (mWorld->GetActors().GetHead())
            mWorld->RemoveActor(static_cast<TsActor*>(mWorld->GetActors().GetHead()->value));
        mRifle->Release();
        SoundTest::TearDown();
    }
    /// The rifle in the hands of a listed holder at the place.
    FakeActor* Held(Vector at)
    {
        FakeActor* holder = Listed("holder", at);
        // Fire looks for its holder through the node tree, so hanging the rifle's node under the
        // holder's node is all it takes to hold it; the shot test lets go again with RemoveChild.
        holder->mNode->AttachChild(mRifle->GetNode());
        // World positions are brought up to date here, so that a shot fired straight afterwards
        // sees the holder's place and not a stale one.
        Frame::SyncDirtyList();
        return holder;
    }

    Rifle* mRifle = nullptr;
};

// The weapon gets the remainder of total by magazine size and the rest becomes spare magazines: 25
// rounds in tens give 5 loaded and 2 spare. An even division loads a full magazine instead of an
// empty one, so 30 gives 10 and 2. A total of -1 fills the magazine and sets the stock to -1, and
// a magazine size of 0 also reports -1, whatever the total.
TEST_F(ShootingWeapon, SetAmmoPutsThePartialMagazineInTheWeapon)
{
    const struct
    {
        int32_t size, total, magazine, stock, reported;
    } cases[] = {
        {10, 30, 10, 2, 30}, {10, 31, 1, 3, 31},   {10, 25, 5, 2, 25}, {10, 20, 10, 1, 20},
        {10, 0, 0, 0, 0},    {10, -1, 10, -1, -1}, {0, 25, 0, -1, -1},
    };
    for (const auto& c : cases)
    {
        mRifle->mMagazineSize = c.size;
        mRifle->SetAmmo(c.total);
        EXPECT_EQ(mRifle->mMagazine, c.magazine) << c.size << " " << c.total;
        EXPECT_EQ(mRifle->mStock, c.stock) << c.size << " " << c.total;
        EXPECT_EQ(mRifle->GetTotal(), c.reported) << c.size << " " << c.total;
        // SetAmmo puts the fire state to 2 in each row, even for a total of 0; the click of an
        // empty weapon depends on that.
        EXPECT_EQ(mRifle->mReady, 2);
    }
    // Spare magazines whose rounds pass the 32-bit range report the largest count.
    mRifle->mMagazineSize = 30;
    // The plain sum would be 2000000000 * 30 + 30 = 60000000030, far above INT32_MAX, so a 32-bit
    // product would wrap.
    mRifle->mStock = 2000000000;
    mRifle->mMagazine = 30;
    EXPECT_EQ(mRifle->GetTotal(), INT32_MAX);
}

// AddAmmo works on the reported total: 35 + 10 is cut to the maximum of 40, while 12 + 3 stays 15.
TEST_F(ShootingWeapon, AddAmmoStopsAtTheMaximumAndReloadTakesAMagazine)
{
    mRifle->mMaxAmmo = 40;
    const struct
    {
        int32_t holding, add, total;
    } cases[] = {{35, 10, 40}, {40, 10, 40}, {12, 3, 15}, {0, 45, 40}};
    for (const auto& c : cases)
    {
        mRifle->SetAmmo(c.holding);
        mRifle->AddAmmo(c.add);
        EXPECT_EQ(mRifle->GetTotal(), c.total) << c.holding << " + " << c.add;
    }
    mRifle->SetAmmo(15);
    // The total becomes 17, which is split again into 7 loaded and 1 spare magazine; before the
    // call 5 were loaded.
    mRifle->AddAmmo(2);
    EXPECT_EQ(mRifle->mMagazine, 7) << "the magazine is refilled from the new total";
    // Adding -1 does not take a round away: it switches the weapon to the uncounted total of -1,
    // and adding 5 afterwards leaves it there.
    mRifle->AddAmmo(-1);
    EXPECT_EQ(mRifle->GetTotal(), -1);
    mRifle->AddAmmo(5);
    EXPECT_EQ(mRifle->GetTotal(), -1);

    mRifle->SetAmmo(13);
    // SetAmmo(13) loaded 3 rounds and kept 1 spare magazine. Emptying the weapon by hand lets the
    // reload use up that spare, which leaves a stock of 0 for the failing reload below.
    mRifle->mMagazine = 0;
    EXPECT_EQ(mRifle->Reload(), 1);
    EXPECT_EQ(mRifle->mMagazine, 10);
    EXPECT_EQ(mRifle->mStock, 0);
    mRifle->mMagazine = 4;
    EXPECT_EQ(mRifle->Reload(), 0);
    EXPECT_EQ(mRifle->mMagazine, 4) << "no magazine left: the rounds stay";
    // With an uncounted total the stock is -1, and Reload still succeeds and fills the magazine.
    mRifle->SetAmmo(-1);
    mRifle->mMagazine = 0;
    EXPECT_EQ(mRifle->Reload(), 1);
    EXPECT_EQ(mRifle->mMagazine, 10);
}

TEST_F(ShootingWeapon, ItsStrikeSendsTheStrikeEventNotABladesHit)
{
    // Scripts tell a butt stroke from a blade by the event: "strike1" against "hit".
    FakeActor* victim = Listed("victim", {0, 0, 50});
    mRifle->mContact.damage = 20;
    // Strike only queues an event for the victim, so the test reads the world's queue. The contact
    // record's damage of 20 travels as the event's value.
    EXPECT_EQ(mRifle->Strike(victim), 1);
    ASSERT_EQ(mWorld->GetQueuedCount(), 1);
    EXPECT_EQ(mWorld->GetQueuedEvent(0)->id, kEventStrike1);
    EXPECT_EQ(mWorld->GetQueuedEvent(0)->target, victim);
    EXPECT_EQ(mWorld->GetQueuedEvent(0)->value, 20.0f);
}

TEST_F(ShootingWeapon, AnEmptyWeaponClicksOnceThenIsSilent)
{
    mRifle->AddSound(TsWeapon::kShotSounds, "SD_HUM_S3DSB");
    mRifle->AddSound(TsWeapon::kEmptySounds, "SD_HIT_S2DSB");
    fmod3test::EnableCallLog(true);
    EXPECT_EQ(mRifle->Fire(1.0f, 0), 0) << "a magazine never set is empty";
    // Both play functions are counted, since a sound could be started through either.
    EXPECT_EQ(fmod3test::CountCalls("FSOUND_PlaySound") + fmod3test::CountCalls("FSOUND_PlaySoundEx"), 0u)
        << "nothing was loaded, so no click either";

    // SetAmmo(0) leaves the magazine empty but sets the fire state to 2, which arms one click. The
    // first empty Fire uses it up, and the next one stays silent until SetAmmo arms it again.
    mRifle->SetAmmo(0);
    EXPECT_EQ(mRifle->Fire(1.0f, 3), 0);
    // The second argument of Fire is stored as the ammunition mode even when no shot follows.
    EXPECT_EQ(mRifle->mAmmunition.mode, 3);
    ASSERT_EQ(mRifle->GetChannelCount(), 1) << "one click";
    EXPECT_EQ(mRifle->Fire(1.0f, 0), 0);
    EXPECT_EQ(mRifle->GetChannelCount(), 1) << "silent";
    EXPECT_EQ(mRifle->mShots, 0);
    mRifle->SetAmmo(0);
    mRifle->Fire(1.0f, 0);
    EXPECT_EQ(mRifle->GetChannelCount(), 2) << "clicks again after SetAmmo";
}

TEST_F(ShootingWeapon, WithoutTheRepeatFlagAWeaponThatIsNotReadyAnswers2)
{
    mRifle->SetAmmo(30);
    // The ammunition operations set only 0 and 2; any other fire state is "not ready".
    const struct
    {
        int32_t repeat;
        int32_t state;
        int32_t answer;
    } cases[] = {{0, 1, 2}, {1, 1, 1}, {0, 2, 1}, {0, 0, 1}};
    for (const auto& c : cases)
    {
        // Only the pair of flag 0 and state 1 is refused with 2. With the flag set, the same state
        // 1 shoots.
        mRifle->mStoredFlag = c.repeat;
        mRifle->mReady = c.state;
        // The counter runs on through the rows, so each row compares the difference and not the
        // count itself.
        const int32_t shots = mRifle->mShots;
        EXPECT_EQ(mRifle->Fire(1.0f, 0), c.answer) << c.repeat << " " << c.state;
        EXPECT_EQ(mRifle->mShots - shots, c.answer == 1 ? 1 : 0);
    }
}

TEST_F(ShootingWeapon, AShotAlertsTheEnemiesAroundTheHolderAndLightsTheHero)
{
    FakeActor* hero = Listed("hero", {0, 0, 0}, HeroFamily);
    mWorld->SetHero(hero);
    // The holder stands away from the hero at the origin, so the position check below shows that
    // the noise starts at the holder.
    FakeActor* holder = Held({100, 0, 200});
    mRifle->mNoiseLevel = TsNoiseRowByName("MEDIUM_ALARM");
    mRifle->SetAmmo(30);

    // All 200 triggers live: the shot goes on without its noise.
    for (int32_t i = 0; i < 200; ++i)
        TriggerManager::TakeFreeTrigger()->Start(kEventSound, 1, 1000, 1000, HeroEnemyFamily, 0, 0.0f);
    // Confirms that the pool is used up, so the next Fire gets null when it asks for a trigger and
    // has to cope with it.
    ASSERT_EQ(TriggerManager::TakeFreeTrigger(), nullptr);
    EXPECT_EQ(mRifle->Fire(1.0f, 1), 1);
    EXPECT_EQ(mRifle->mShots, 1);
    // The weapon's sound level rises only together with a started trigger, so it is still 0 here
    // although the shot was fired.
    EXPECT_EQ(mRifle->GetSoundLevel(), 0u);
    TriggerManager::StopAll();

    EXPECT_EQ(mRifle->Fire(1.0f, 1), 1);
    EXPECT_EQ(mRifle->mShots, 2);
    ASSERT_EQ(TriggerManager::GetLiveCount(), 1);
    TsTrigger* trigger = nullptr;
    // Exactly one trigger is live, so the first live one found is the one the shot started.
    for (int32_t i = 0; i < 200 && !trigger; ++i)
        if (TriggerManager::Get(i)->IsLive())
            trigger = TriggerManager::Get(i);
    ASSERT_NE(trigger, nullptr);
    // The alert lasts 0.2 seconds, converted to clock ticks and cut to a whole number; at 1000000
    // ticks a second that would be 200000.
    const int64_t ticks = int64_t(double(HbPerformanceFrequency()) * 0.2);
    EXPECT_EQ(trigger->GetEvent(), kEventSound);
    EXPECT_EQ(trigger->GetRadius(), 1000);
    EXPECT_EQ(trigger->GetPeriod(), ticks);
    EXPECT_EQ(trigger->GetEndTime(), HbGameClock::Instance()->mGameTime + ticks);
    EXPECT_EQ(trigger->GetMask(), uint32_t(HeroEnemyFamily));
    EXPECT_EQ(trigger->GetLineTest(), 0);
    EXPECT_EQ(trigger->GetValue(), 6.0f);
    // The trigger's node was placed during Fire, so the frames are synchronised before its world
    // position is read.
    Frame::SyncDirtyList();
    const Vector* at = trigger->GetNode()->GetWorldPosition();
    EXPECT_EQ(at->x, 100.0f);
    EXPECT_EQ(at->z, 200.0f);
    EXPECT_EQ(mRifle->GetSoundLevel(), 50u);
    EXPECT_EQ(hero->mLightBoost, 1.5f);

    // Without a holder: no alert and no light, but the weapon still shoots.
    holder->mNode->RemoveChild(mRifle->GetNode());
    // The boost is set to a value the shot would not write, so finding it unchanged proves that
    // Fire left the hero alone.
    hero->mLightBoost = -1.0f;
    trigger->Stop();
    EXPECT_EQ(mRifle->Fire(1.0f, 1), 1);
    EXPECT_EQ(mRifle->mShots, 3);
    EXPECT_EQ(TriggerManager::GetLiveCount(), 0);
    EXPECT_EQ(hero->mLightBoost, -1.0f);

    // A quiet weapon alerts nobody and keeps its level.
    Held({0, 0, 0});
    TsWeaponShoot quiet;
    quiet.mMagazineSize = 5;
    quiet.SetAmmo(5);
    EXPECT_EQ(quiet.Fire(1.0f, 0), 1);
    EXPECT_EQ(quiet.GetSoundLevel(), 0u);
    EXPECT_EQ(TriggerManager::GetLiveCount(), 0);
}

TEST_F(ShootingWeapon, TheSpreadIsDeterministicForASeededState)
{
    mRifle->SetAmmo(30);
    mRifle->mMaxSpread = -1.0f;
    mRifle->Fire(1.0f, 0);
    EXPECT_EQ(mRifle->mDirection.x, 0.0f);
    EXPECT_EQ(mRifle->mDirection.y, 0.0f);
    EXPECT_EQ(mRifle->mDirection.z, 1.0f) << "a negative maximum turns the spread off";

    // Equal minimum and maximum: both deviations are exactly -min/2 degrees.
    mRifle->mMinSpread = mRifle->mMaxSpread = 10.0f;
    mRifle->Fire(1.0f, 0);
    // Each of the two 5-degree turns multiplies the forward part by cos(5), so z is about 0.9924.
    const float c = std::cos(5.0f * 3.14159265f / 180.0f);
    EXPECT_NEAR(mRifle->mDirection.z, c * c, 1e-5f);
    EXPECT_LT(mRifle->mDirection.x, 0.0f);

    // A seeded state gives the deviations its two draws say, and the same ones again.
    mRifle->mMinSpread = 0.0f;
    mRifle->mMaxSpread = 8.0f;
    // This is a reference to the live generator state, so assigning to it seeds the draws that
    // Fire makes.
    uint32_t& state = HbRandom::Instance()->GameState();
    state = 12345u;
    uint32_t copy = state;
    // A draw is spread over the maximum of 8 degrees and centred on 0: a draw of 0.75 gives 2
    // degrees. The draws come from a copy, so Fire still begins at the seed, and x must be drawn
    // before y to match its order.
    const float x = HbRandom::QuickUniform(copy) * 8.0f - 4.0f, y = HbRandom::QuickUniform(copy) * 8.0f - 4.0f;
    // The first argument scales both deviations, so 0.5 halves them; that is where the factor in
    // the expected cosine comes from.
    mRifle->Fire(0.5f, 0);
    const Vector first = mRifle->mDirection;
    const float radians = 3.14159265f / 180.0f;
    EXPECT_NEAR(first.z, std::cos(0.5f * x * radians) * std::cos(0.5f * y * radians), 1e-5f);
    EXPECT_NEAR(first.x * first.x + first.y * first.y + first.z * first.z, 1.0f, 1e-5f);
    state = 12345u;
    mRifle->Fire(0.5f, 0);
    // Exact equality is right here, because the same seed runs through the same arithmetic.
    EXPECT_EQ(mRifle->mDirection.x, first.x);
    EXPECT_EQ(mRifle->mDirection.y, first.y);
    EXPECT_EQ(mRifle->mDirection.z, first.z);
}

TEST_F(ShootingWeapon, TheTotalIsSavedAndLoaded)
{
    ASSERT_EQ(Exec("class Gun:\n    def __init__(self):\n        self.actorName = 'gun1'\n        self.data = Gun\n"
                   "gun = Gun()"),
              "");
    mRifle->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "gun"));
    mRifle->SetAmmo(27);
    HbSaveFile save;
    ASSERT_EQ(mRifle->Save(&save), 1);
    // The second record holds the uncounted total, to show that -1 survives saving as well as a
    // real count.
    mRifle->SetAmmo(-1);
    ASSERT_EQ(mRifle->Save(&save), 1);
    save.EndAccess();
    ASSERT_EQ(save.BeginRead(), 1);

    Rifle loaded;
    // A magazine size of 0 would make the weapon report -1 for any total, so it is set before
    // loading.
    loaded.mMagazineSize = 10;
    std::string text;
    for (int32_t expected : {27, -1})
    {
        // Each record begins with three strings that Load does not read itself. They have to be
        // taken first, or Load would start at the wrong place.
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(save.ReadString(text), 1);
        EXPECT_EQ(loaded.Load(&save), 1);
        EXPECT_EQ(loaded.GetTotal(), expected);
    }
    loaded.SetAmmo(13);
    HbSaveFile writing(8);
    // This file was never switched to reading, so Load fails and the 13 rounds set before stay
    // untouched.
    EXPECT_EQ(loaded.Load(&writing), 0) << "nothing to read";
    EXPECT_EQ(loaded.GetTotal(), 13);
}

TEST_F(ShootingWeapon, AmmunitionCountsFromTheScript)
{
    ASSERT_EQ(Exec("rifle = 'rifle'"), "");
    mRifle->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "rifle"));
    mWorld->AddActor(mRifle);
    const int32_t shootData[3] = {7, 8, 9};
    mRifle->LoadData(10, 0.5f, 99, 2.0f, 6.0f, 30, 4, 1, shootData, 1.5f, 120, 17);
    // The effect id 99 is not kept either: it ends as the same 60 as the negative id below.
    EXPECT_EQ(mRifle->mMuzzleEffect, 60);
    EXPECT_EQ(mRifle->mMaxAmmo, 120);
    mRifle->LoadData(10, 0.5f, -4, 2.0f, 6.0f, 30, 4, 1, shootData, 1.5f, 120, 17);
    EXPECT_EQ(mRifle->mMuzzleEffect, 60) << "a negative effect id is none";
    EXPECT_EQ(Exec("SetAmmoNumber(rifle, 45)"), "");
    // The magazine size of 30 came from LoadData: 45 rounds are 15 loaded and one spare magazine
    // of 30.
    EXPECT_EQ(mRifle->mMagazine, 15);
    EXPECT_EQ(Exec("AddAmmo(rifle, 100)"), "");
    // 45 + 100 = 145 is cut to the loaded maximum of 120.
    EXPECT_EQ(mRifle->GetTotal(), 120);

    // A listed actor that is no shooting weapon, so the calls below find it by name and fail on
    // its type.
    FakeActor* other = Listed("other", {0, 0, 0});
    (void)other;
    const struct
    {
        const char* call;
        const char* error;
    } cases[] = {
        {"SetAmmoNumber('other', 3)", "RuntimeError: SetAmmoNumber : Weapon isn't a TsWeaponShoot"},
        {"AddAmmo('other', 3)", "RuntimeError: AddAmmo : Weapon isn't a TsWeaponShoot"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Exec(c.call), c.error) << c.call;
}

} // namespace
} // namespace scriptworldtest
