// The five weapon functions of the scenario module: each fills its record exactly, converts
// per-second values and seconds, and fails with its own text, leaving the record as it was.
#include "dinput8testhooks.h"
#include "hbclock.h"
#include "hbinputmanager.h"
#include "heroweaponkeys.h"
#include "script_fixture.h"
#include "scriptworld_fixture.h"
#include "tsfmod_fixture.h"
#include "weaponcontact.h"
#include "weaponscript.h"
#include "weaponshoot.h"
#include "win32.h"

#include <Python.h>

#include <gtest/gtest.h>

#include <string>

namespace scriptworldtest
{
namespace
{
// Runs the weapon script functions as Python text against a live gun and knife, then reads the
// fields they filled. The fixture puts the functions and both weapons into the interpreter's main
// dictionary, so a call travels from the script text through the function into the weapon's
// record. Exec hands back an empty string on success and the error line otherwise, and the tests
// compare that text exactly. State carries over between calls within a test, so many checks rely
// on what an earlier call stored. These key slots stand in for the hero's and are shared by the
// tests.
HeroWeaponKeys gKeys;

// Holds one firearm and one contact weapon for a test, both known to the script by name, and a
// plain actor called 'other' that serves as the wrong kind of object in the failure cases.
class WeaponScript : public soundtest::SoundTest
{
protected:
    // The base fixture goes first, because the main dictionary and the world used below must exist
    // before functions and weapons are put in them.
    void SetUp() override
    {
        SoundTest::SetUp();
        // The method table ends at an entry whose name is null, which stops the loop.
        for (PyMethodDef* def = WeaponScriptFunctions(); def->ml_name; ++def)
        {
            // PyCFunction_New returns a new reference and the dictionary takes one of its own, so
            // the local one is dropped after the insertion.
            PyObject* function = PyCFunction_New(def, nullptr);
            PyDict_SetItemString(scripttest::MainDict(), def->ml_name, function);
            Py_XDECREF(function);
        }
        mGun = new WeaponShoot();
        mKnife = new WeaponContact();
        Bind(mGun, "gun");
        Bind(mKnife, "knife");
        Listed("other", {0.0f, 0.0f, 0.0f});
        // The slots outlive a test, so they are emptied here; otherwise a name bound by one test
        // could satisfy or break a check in the next.
        for (int32_t i = 0; i < HeroWeaponKeys::kCount; ++i)
            gKeys.SetSlotName(i, "");
        // The reader ignores its actor and hands out the shared slots, so a key bound from a
        // script can be read back through gKeys.
        HeroSetWeaponKeysReader([](TsActor*) { return &gKeys; });
    }
    // Undoes SetUp while the world still exists: the key reader and the hero go first, then the
    // weapons leave the world and lose the reference Bind took, and the base fixture is torn down
    // last.
    void TearDown() override
    {
        HeroSetWeaponKeysReader(nullptr);
        mWorld->SetHero(nullptr);
        for (TsActor* weapon : {static_cast<TsActor*>(mGun), static_cast<TsActor*>(mKnife)})
        {
            mWorld->RemoveActor(weapon);
            weapon->Release();
        }
        SoundTest::TearDown();
    }
    // Sets a script variable to a string equal to its own name, such as gun = 'gun', and binds the
    // actor to that string object. A call that passes gun thereby reaches the weapon. The
    // reference added here is the one TearDown releases, and PyDict_GetItemString lends its
    // result, so nothing is released for it.
    void Bind(TsActor* weapon, const char* name)
    {
        weapon->AddRef();
        ASSERT_EQ(Exec(std::string(name) + " = '" + name + "'"), "");
        weapon->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), name));
        mWorld->AddActor(weapon);
    }
    /// Runs each call and expects its error line.
    struct Failure
    {
        // Script text to run, also printed when the comparison fails.
        const char* call;
        // Whole expected line, with the Python exception type in front.
        const char* error;
    };
    // Runs the calls in order and goes on after a mismatch, so one wrong text doesn't hide the
    // others. Nothing is reset in between: whatever a failing call stored before its error is
    // still there for the next call and for the checks that follow.
    void ExpectFailures(std::initializer_list<Failure> failures)
    {
        for (const Failure& f : failures)
            EXPECT_EQ(Exec(f.call), f.error) << f.call;
    }

    WeaponShoot* mGun = nullptr;
    WeaponContact* mKnife = nullptr;
};

// One call carries tuples of three, four and five elements, which shows that the parameter and the
// offset are optional and that a record is found by its state number, not by its place in the
// tuple.
TEST_F(WeaponScript, AnimationRecordsFromThreeFourAndFiveTuples)
{
    EXPECT_EQ(Exec("SetWeaponAnimations(gun, 3, ((0, 0.1, 0.5), (7, 0.2, 0.6, 2.5), (84, 0.3, 0.7, 0.5, "
                   "vertex(1, 2, 3)), (9, 0, 1, 1, (4, 5, 6))))"),
              "");
    const TsWeaponAnimation* three = mGun->GetAnimation(0);
    EXPECT_EQ(three->kind, 3);
    EXPECT_EQ(three->state, 0);
    EXPECT_FLOAT_EQ(three->startFraction, 0.1f);
    EXPECT_FLOAT_EQ(three->eventFraction, 0.5f);
    EXPECT_EQ(three->parameter, 1.0f) << "no fourth element: the parameter stays";
    EXPECT_FLOAT_EQ(mGun->GetAnimation(7)->parameter, 2.5f);
    EXPECT_EQ(mGun->GetAnimation(7)->offsetSet, 0);
    // GetOffset answers 1 when a vertex was given, as state 84 was; the four-element tuple for
    // state 7 leaves offsetSet at 0.
    Vector offset = {};
    EXPECT_EQ(mGun->GetAnimation(84)->GetOffset(&offset), 1);
    EXPECT_EQ(offset.x, 1.0f);
    EXPECT_EQ(offset.z, 3.0f);
    EXPECT_EQ(mGun->GetAnimation(84)->state, 84);
    EXPECT_EQ(mGun->GetAnimation(9)->eventFraction, 1.0f) << "integers pass as reals";
    EXPECT_EQ(mGun->GetAnimation(9)->offsetSet, 0) << "a fifth element that is no vertex sets no offset";

    // States run from 0 to 84: 84 was accepted above, while 85 and -1 are refused. The last case
    // has no function name in its text because the error is Python's own number conversion failing
    // on 'a'.
    ExpectFailures({
        {"SetWeaponAnimations('other', 3, ())", "TypeError: SetWeaponAnimations : Weapon isn't a TsWeapon"},
        {"SetWeaponAnimations(None, 3, ())", "TypeError: SetWeaponAnimations : Weapon isn't a TsWeapon"},
        {"SetWeaponAnimations(gun, 3, ((85, 0, 0),))", "TypeError: SetWeaponAnimations : Invalid animation state 85"},
        {"SetWeaponAnimations(gun, 3, ((-1, 0, 0),))", "TypeError: SetWeaponAnimations : Invalid animation state -1"},
        {"SetWeaponAnimations(gun, 3, ((1, 0),))",
         "TypeError: SetWeaponAnimations : an animation must be a tuple (state, start, event)"},
        {"SetWeaponAnimations(gun, 3, (5,))",
         "TypeError: SetWeaponAnimations : an animation must be a tuple (state, start, event)"},
        {"SetWeaponAnimations(gun, 3, 7)", "TypeError: SetWeaponAnimations : the animations must be a tuple"},
        {"SetWeaponAnimations(gun, 3, ((1, 'a', 0),))", "TypeError: must be real number, not str"},
    });
    // The records before a bad one are kept.
    EXPECT_EQ(Exec("SetWeaponAnimations(gun, 5, ((2, 0.25, 0.5), (99, 0, 0)))"),
              "TypeError: SetWeaponAnimations : Invalid animation state 99");
    // Tuples are applied one by one, so state 2 already has kind 5 when state 99 ends the call
    // with an error.
    EXPECT_EQ(mGun->GetAnimation(2)->kind, 5);
}

// Covers the range check on both fractions, then a script object that changes its own list while
// the function is reading it.
TEST_F(WeaponScript, AnimationFractionsAreCheckedAndEachTupleIsReadOnceFromACopy)
{
    // The fractions become ticks of the animation's length: NaN, infinities and fractions
    // beyond the animation are refused; a negative event still means none.
    for (const char* tuple : {"(1, float('nan'), 0.5)", "(1, 1e30, 0.5)", "(1, -1e30, 0.5)", "(1, -0.1, 0.5)",
                              "(1, 1.5, 0.5)", "(1, 0.0, float('nan'))", "(1, 0.0, -float('inf'))", "(1, 0.0, 1e30)"})
    {
        // Puts a known start in the record before each refused tuple, so a value stored ahead of
        // the range check would show as something other than 0.25.
        mGun->GetAnimation(1)->SetStartFraction(0.25f);
        EXPECT_EQ(Exec(std::string("SetWeaponAnimations(gun, 3, (") + tuple + ",))"),
                  "ValueError: SetWeaponAnimations : state 1: the start must be from 0 to 1 and the event at most 1")
            << tuple;
        EXPECT_EQ(mGun->GetAnimation(1)->startFraction, 0.25f) << tuple;
    }
    // The limits themselves pass: a start of 1.0 and an event of 1.0. A finite negative event is
    // stored as given, -1e30 here, although minus infinity was refused above.
    ASSERT_EQ(Exec("SetWeaponAnimations(gun, 3, ((1, 1.0, -1e30), (2, 0.0, 1.0)))"), "");
    EXPECT_EQ(mGun->GetAnimation(1)->eventFraction, -1e30f);

    // A state whose conversion empties the list being read: the tuple under parse was the
    // list's alone. Both tuples are applied as they were when the call came.
    ASSERT_EQ(Exec("class Clearing:\n"
                   "    def __init__(self, owner): self.owner = owner\n"
                   "    def __index__(self):\n"
                   "        self.owner.clear()\n"
                   "        return 4\n"
                   "animations = []\n"
                   "animations += [(Clearing(animations), 0.5, 0.75), (6, 0.125, 0.25)]\n"
                   "SetWeaponAnimations(gun, 8, animations)"),
              "");
    // The += extends the same list that Clearing holds, so converting the first state empties the
    // list under the reader. That conversion yields 4, which is why the first tuple lands in state
    // 4; the second still reaches state 6 although the list no longer contains it.
    EXPECT_EQ(mGun->GetAnimation(4)->kind, 8);
    EXPECT_EQ(mGun->GetAnimation(4)->startFraction, 0.5f);
    EXPECT_EQ(mGun->GetAnimation(6)->kind, 8);
    EXPECT_EQ(mGun->GetAnimation(6)->eventFraction, 0.25f);
}

// Goes through the conditions for binding a key one at a time: hero and no pad, failed arguments,
// no key given, pad present, and no hero. The three integers are stored in every successful call,
// whether or not a key is bound.
TEST_F(WeaponScript, WeaponDataBindsTheHerosKeyOnlyWithoutAPadAndAfterTheWeaponTest)
{
    FakeActor* hero = Listed("hero", {0.0f, 0.0f, 0.0f}, HeroFamily);
    mWorld->SetHero(hero);
    // Name and key number come first, then the three integers that go to mWeaponData in order: 1,
    // 1, 0.
    EXPECT_EQ(Exec("SetWeaponData(gun, 'RIFLE', 2, 1, 1, 0)"), "");
    EXPECT_STREQ(gKeys.GetSlotName(2), "RIFLE");
    EXPECT_EQ(mGun->mWeaponData[0], 1);
    EXPECT_EQ(mGun->mWeaponData[1], 1);
    EXPECT_EQ(mGun->mWeaponData[2], 0);
    EXPECT_EQ(mGun->mWeaponKind, 1) << "the hold mode the holder copies";

    // A failed weapon test binds nothing and stores nothing.
    ExpectFailures({
        {"SetWeaponData('other', 'KNIFE', 3, 2, 0, 0)", "TypeError: SetWeaponData : Weapon isn't a TsWeapon"},
        {"SetWeaponData(None, 'KNIFE', 3, 2, 0, 0)", "TypeError: SetWeaponData : Weapon isn't a TsWeapon"},
        {"SetWeaponData(knife, 7, 3, 2, 0, 0)", "TypeError: SetWeaponData : Weapon name isn't a string"},
        {"SetWeaponData(knife, 'KNIFE', 8, 2, 0, 0)", "TypeError: SetWeaponData : Weapon key isn't in 0..7"},
        {"SetWeaponData(knife, 'KNIFE', -1, 2, 0, 0)", "TypeError: SetWeaponData : Weapon key isn't in 0..7"},
        {"SetWeaponData(knife, 'KNIFE', 2.0, 2, 0, 0)",
         "TypeError: SetWeaponData : Weapon key isn't an integer or None"},
    });
    // Slot 3 was the key in three of the failed calls and is still empty. The knife's first
    // integer is still 0, although the failed calls carried a 2.
    EXPECT_STREQ(gKeys.GetSlotName(3), "");
    EXPECT_EQ(mKnife->mWeaponData[0], 0);

    // No key: only the record.
    EXPECT_EQ(Exec("SetWeaponData(knife, None, None, 2, 0, 5)"), "");
    EXPECT_EQ(mKnife->mWeaponData[0], 2);
    EXPECT_EQ(mKnife->mWeaponData[2], 5);

    // With a pad present the binding stays as it is; the integers are stored.
    HbInputManager* input = HbInputManager::Instance();
    // Sets up an injected pad for the input manager to find. The window needs a module handle
    // because DirectInput is created for an application instance, and the assertions stop the test
    // here if no pad turns up, since the binding check below would then prove nothing.
    dinput8test::UseSource(dinput8test::Source::Injected);
    dinput8test::AttachPad();
    Window().instance = GetModuleHandleA(nullptr);
    ASSERT_EQ(input->InitDirectInput(), 0);
    ASSERT_EQ(input->CreateController(0, "Paddle1"), 1);
    ASSERT_EQ(input->IsPadPresent(), 1);
    EXPECT_EQ(Exec("SetWeaponData(knife, 'KNIFE', 2, 0, 1, 4)"), "");
    // The call asked for 'KNIFE' on key 2, but the slot keeps the name from the first call of this
    // test.
    EXPECT_STREQ(gKeys.GetSlotName(2), "RIFLE");
    EXPECT_EQ(mKnife->mWeaponData[0], 0);
    EXPECT_EQ(mKnife->mWeaponData[1], 1);
    EXPECT_EQ(mKnife->mWeaponData[2], 4);
    // The input manager is a shared instance, so it is reset before the next case: the empty slot
    // there has to come from the missing hero, not from a pad that is still present.
    input->Reset();
    dinput8test::UseSource(dinput8test::Source::Injected);

    // Without a hero there are no keys to bind: the record is still stored.
    mWorld->SetHero(nullptr);
    EXPECT_EQ(Exec("SetWeaponData(knife, 'KNIFE', 4, 2, 0, 0)"), "");
    EXPECT_STREQ(gKeys.GetSlotName(4), "");
    EXPECT_EQ(mKnife->mWeaponData[0], 2);
}

// Fills the shooting record once with distinct values to pin down the argument order, then varies
// the muzzle effect and the sounds to show what is stored when an argument is out of range or of
// the wrong type.
TEST_F(WeaponScript, ShootDataFillsTheShootingRecord)
{
    EXPECT_EQ(Exec("SetWeaponShootData(gun, 10, 0.5, ('SD_HIT_S2DSB', 'SD_HUM_S3DSB'), ('SD_HIT_S2DSB',), (), 75, "
                   "(2.0, 6.0), 30, 4, 1, 7, 8, 9, 1.5, 120, 1)"),
              "");
    EXPECT_EQ(mGun->mNoiseLevel, 10);
    EXPECT_EQ(mGun->mReal3, 0.5f);
    EXPECT_EQ(mGun->GetSoundCount(TsWeapon::kShotSounds), 2);
    EXPECT_EQ(mGun->GetSoundCount(TsWeapon::kEmptySounds), 1);
    EXPECT_EQ(mGun->GetSoundCount(TsWeapon::kReloadSounds), 0);
    // This record marks no effect with 60, whereas the contact and ammunition records use -1 for
    // it.
    EXPECT_EQ(mGun->mMuzzleEffect, 60) << "75 is stored as 60, none";
    EXPECT_EQ(mGun->mMinSpread, 2.0f);
    EXPECT_EQ(mGun->mMaxSpread, 6.0f);
    EXPECT_EQ(mGun->mMagazineSize, 30);
    EXPECT_EQ(mGun->mTracerPeriod, 4);
    EXPECT_EQ(mGun->mStoredFlag, 1);
    EXPECT_EQ(mGun->mShootData[0], 7);
    EXPECT_EQ(mGun->mShootData[1], 8);
    EXPECT_EQ(mGun->mShootData[2], 9);
    EXPECT_EQ(mGun->mReal15, 1.5f);
    EXPECT_EQ(mGun->mMaxAmmo, 120);
    EXPECT_EQ(mGun->mInteger17, 1);

    // The arguments from the muzzle effect onward, shared by the calls below so that they differ
    // just in what comes before.
    const char* rest = ", 1, (2.0, 6.0), 30, 4, 1, 7, 8, 9, 1.5, 120, 0)";
    EXPECT_EQ(Exec(std::string("SetWeaponShootData(gun, 10, 0.5, (), (), ()") + rest), "");
    EXPECT_EQ(mGun->mMuzzleEffect, 1);
    // Skipping the first two characters of rest drops its comma and space, so -4 and the following
    // 1 join into the effect id -41.
    EXPECT_EQ(Exec(std::string("SetWeaponShootData(gun, 10, 0.5, (), (), (), -4") + (rest + 2)), "");
    EXPECT_EQ(mGun->mMuzzleEffect, 60) << "a negative effect id is none";

    // A sound tuple with an integer second: the first is appended, then the error.
    EXPECT_EQ(Exec(std::string("SetWeaponShootData(gun, 3, 0.5, (), (), ('SD_HIT_S2DSB', 3)") + rest),
              "TypeError: SetWeaponShootData : Weapon sound isn't a ResourceId");
    // The reload list was empty until now, so the count of 1 is the valid name ahead of the
    // integer 3. The noise level passed was 3, yet 10 remains: the sounds are read before that
    // field is stored.
    EXPECT_EQ(mGun->GetSoundCount(TsWeapon::kReloadSounds), 1);
    EXPECT_EQ(mGun->mNoiseLevel, 10) << "nothing after the failing element";

    // A wrong spread is reported with the sound text as well. The spread has to be a tuple of two
    // reals: the integers (2, 6), a single element and a bare 2.0 are refused, unlike animation
    // tuples, where integers pass as reals.
    ExpectFailures({
        {"SetWeaponShootData(knife, 10, 0.5, (), (), (), 1, (2.0, 6.0), 30, 4, 1, 7, 8, 9, 1.5, 120, 0)",
         "TypeError: SetWeaponShootData : Weapon isn't a TsWeaponShoot"},
        {"SetWeaponShootData(gun, 10, 0.5, (), None, (), 1, (2.0, 6.0), 30, 4, 1, 7, 8, 9, 1.5, 120, 0)",
         "TypeError: SetWeaponShootData : Weapon sound isn't a ResourceId"},
        {"SetWeaponShootData(gun, 10, 0.5, (), (), (), 1, (2, 6), 30, 4, 1, 7, 8, 9, 1.5, 120, 0)",
         "TypeError: SetWeaponShootData : Weapon sound isn't a ResourceId"},
        {"SetWeaponShootData(gun, 10, 0.5, (), (), (), 1, (2.0,), 30, 4, 1, 7, 8, 9, 1.5, 120, 0)",
         "TypeError: SetWeaponShootData : Weapon sound isn't a ResourceId"},
        {"SetWeaponShootData(gun, 10, 0.5, (), (), (), 1, 2.0, 30, 4, 1, 7, 8, 9, 1.5, 120, 0)",
         "TypeError: SetWeaponShootData : Weapon sound isn't a ResourceId"},
    });
    EXPECT_EQ(mGun->mMagazineSize, 30);
}

// Speeds and blast values go into the contact record as given, and the lifetime alone is turned
// from seconds into clock ticks. SetAmmoData, tested below, divides its speeds by the tick rate
// instead.
TEST_F(WeaponScript, ContactDataFillsTheHitRecordUnconverted)
{
    EXPECT_EQ(Exec("SetWeaponContactData(knife, None, 1.0, 2.0, 60, 3.0, 4.0, 0.5, 9, '', 'SD_HIT_S2DSB', 12, 13, "
                   "-2, 15, 16.0, 17.0, 18.0, 19.0, 20)"),
              "");
    // A reference to the live record, not a copy, so the last check of this test sees whatever the
    // later calls did to the knife.
    const TsWeaponContactData& hit = mKnife->mContact;
    EXPECT_EQ(hit.trailEffect, -1);
    EXPECT_EQ(hit.launchSpeed, 1.0f) << "stored as given, not per tick";
    EXPECT_EQ(hit.flightSpeed, 2.0f);
    EXPECT_EQ(hit.damage, 60);
    EXPECT_EQ(hit.hitRadius, 3.0f);
    EXPECT_EQ(hit.hitRadiusGrowth, 4.0f);
    // Seconds times ticks per second, worked out in double and cut to a 64-bit integer: at
    // 10,000,000 ticks a second, 0.5 s is 5,000,000 ticks.
    EXPECT_EQ(hit.lifetime, int64_t(double(0.5f) * double(HbPerformanceFrequency())));
    EXPECT_EQ(hit.directHitOnly, 9);
    EXPECT_EQ(hit.worldImpactSound, nullptr) << "an empty name gives no sound";
    EXPECT_NE(hit.actorImpactSound, nullptr);
    EXPECT_EQ(hit.impactNoise, 12);
    EXPECT_EQ(hit.worldImpactEffect, 13);
    EXPECT_EQ(hit.actorImpactEffect, -1) << "a negative effect id plays nothing";
    EXPECT_EQ(hit.hitEvent, 15);
    EXPECT_EQ(hit.blastDamage, 16.0f);
    EXPECT_EQ(hit.blastRadius, 17.0f);
    EXPECT_EQ(hit.blastSpeed, 18.0f);
    EXPECT_EQ(hit.blastFalloff, 19.0f);
    EXPECT_EQ(hit.hitsWorld, 20);
    // No argument of the call supplies these three values; the owner is the weapon the call was
    // made on.
    EXPECT_EQ(hit.wideHit, 1);
    EXPECT_EQ(hit.projectileModel, -1);
    EXPECT_EQ(hit.owner, mKnife);

    // A firearm is a contact weapon too (its butt).
    EXPECT_EQ(Exec("SetWeaponContactData(gun, 4, 1.0, 2.0, 61, 3.0, 4.0, 0.5, 9, None, None, 12, 60, 5, 15, 16.0, "
                   "17.0, 18.0, 19.0, 20)"),
              "");
    EXPECT_EQ(mGun->mContact.damage, 61);
    EXPECT_EQ(mGun->mContact.trailEffect, 4);
    // Effect 60 is already outside the range and becomes -1, while 13 on the knife and 5 here are
    // kept.
    EXPECT_EQ(mGun->mContact.worldImpactEffect, -1) << "60 is none";
    EXPECT_EQ(mGun->mContact.actorImpactEffect, 5);

    // An id may be an integer or None and a sound a name or None, so 'x' and 5 fail. Both failing
    // knife calls carry damage 70, which lets the check after them tell a stored value from the
    // old 60.
    ExpectFailures({
        {"SetWeaponContactData('other', None, 1.0, 2.0, 60, 3.0, 4.0, 0.5, 9, None, None, 12, 13, None, 15, 16.0, "
         "17.0, 18.0, 19.0, 20)",
         "TypeError: SetWeaponContactData : Weapon isn't a TsWeaponContact"},
        {"SetWeaponContactData(knife, 'x', 1.0, 2.0, 70, 3.0, 4.0, 0.5, 9, None, None, 12, 13, None, 15, 16.0, "
         "17.0, 18.0, 19.0, 20)",
         "TypeError: SetWeaponContactData : an id must be an integer or None"},
        {"SetWeaponContactData(knife, None, 1.0, 2.0, 70, 3.0, 4.0, 0.5, 9, 5, None, 12, 13, None, 15, 16.0, "
         "17.0, 18.0, 19.0, 20)",
         "TypeError: SetWeaponContactData : Weapon sound isn't a ResourceId"},
    });
    EXPECT_EQ(hit.damage, 60) << "a failed call stores nothing";
}

// Checks the hit record and the casing record that one call fills, the conversion of speeds to
// units per tick and of seconds to ticks, and how much is already stored when the ejection vector
// turns out to be bad.
TEST_F(WeaponScript, AmmoDataFillsTheRecordsWithPerTickValuesAndFailsWithTheTexts)
{
    // Ticks per second of the performance clock; multiplying a stored speed by it gives back the
    // per-second value from the script.
    const double tps = double(HbPerformanceFrequency());
    EXPECT_EQ(Exec("SetAmmoData(gun, 1, None, 20000.0, 10000.0, 35, 4.0, 2.0, 0.5, 0, 0, 'SD_HIT_S2DSB', '', 6, "
                   "75, -2, 9, 100.0, 300.0, 50.0, 1.0, None, 'SD_HUM_S3DSB', (0.0, 3.0, 4.0), 10.0, 7.0, 5000.0)"),
              "");
    const WeaponHitRecord& hit = mGun->mHit;
    EXPECT_EQ(hit.hitsWorld, 1);
    EXPECT_EQ(hit.trailEffect, -1);
    EXPECT_EQ(hit.damage, 35);
    EXPECT_EQ(hit.projectileModel, 0);
    EXPECT_EQ(hit.directHitOnly, 0);
    EXPECT_NE(hit.worldImpactSound, nullptr);
    EXPECT_EQ(hit.actorImpactSound, nullptr);
    EXPECT_EQ(hit.impactNoise, 6);
    EXPECT_EQ(hit.worldImpactEffect, -1) << "75 is out of the effect range";
    EXPECT_EQ(hit.actorImpactEffect, -1) << "a negative id plays nothing";
    EXPECT_EQ(hit.hitEvent, 9);
    EXPECT_EQ(hit.wideHit, 1);
    EXPECT_EQ(hit.owner, mGun);
    EXPECT_FLOAT_EQ(hit.hitRadius, 4.0f);
    // The radius is kept a second time on the weapon itself, beside the one in the hit record.
    EXPECT_FLOAT_EQ(mGun->mBaseHitRadius, 4.0f);
    EXPECT_FLOAT_EQ(hit.blastDamage, 100.0f);
    EXPECT_FLOAT_EQ(hit.blastRadius, 300.0f);
    // Speeds are stored per tick: at 10,000,000 ticks a second, 20000 units a second becomes 0.002
    // a tick.
    EXPECT_FLOAT_EQ(float(hit.launchSpeed * tps), 20000.0f);
    EXPECT_FLOAT_EQ(float(hit.flightSpeed * tps), 10000.0f);
    EXPECT_FLOAT_EQ(float(hit.hitRadiusGrowth * tps), 2.0f);
    EXPECT_FLOAT_EQ(float(hit.blastSpeed * tps), 50.0f);
    // Damage per unit of radius: no time in it.
    EXPECT_FLOAT_EQ(hit.blastFalloff, 1.0f);
    // 0.5 s at 10,000 units/s: 5,000 units.
    EXPECT_NEAR(double(hit.flightSpeed) * double(hit.lifetime), 5000.0, 0.5);
    // Lifetimes keep all 64 bits.
    EXPECT_EQ(mGun->mCasing.lifetime, int64_t(5000.0 * tps));
    // 5000 s is chosen to overflow 32 bits: at 10,000,000 ticks a second it gives 50,000,000,000
    // ticks, far above 4,294,967,295, so a lifetime cut to 32 bits would fail here.
    EXPECT_GT(mGun->mCasing.lifetime, int64_t(UINT32_MAX));
    EXPECT_EQ(mGun->mCasing.model, -1);
    EXPECT_NE(mGun->mCasing.sound, nullptr);
    EXPECT_EQ(mGun->mCasing.stored, 7.0f);
    // The vector gives the direction and the 10.0 after it the speed: (0, 3, 4) has length 5, so
    // its unit vector (0, 0.6, 0.8) times 10 is (0, 6, 8) units a second, again stored per tick.
    EXPECT_NEAR(mGun->mCasing.ejection.x * tps, 0.0, 1e-3);
    EXPECT_NEAR(mGun->mCasing.ejection.y * tps, 6.0, 1e-3);
    EXPECT_NEAR(mGun->mCasing.ejection.z * tps, 8.0, 1e-3);

    // A bad ejection vector: every other field is stored, per tick, then the error.
    EXPECT_EQ(Exec("SetAmmoData(gun, 1, None, 1.0, 2000.0, 36, 4.0, 2.0, 0.5, 0, 0, '', '', 6, "
                   "1, 2, 9, 100.0, 300.0, 50.0, 1.0, 0, None, (0.0, 3, 4.0), 10.0, 7.0, 1.0)"),
              "TypeError: SetAmmoData : ejection vector coordinates are not float");
    // The integer 3 in the vector fails the call, but the damage, casing model, flight speed and
    // casing lifetime already hold the new values. A caller can't take an error here to mean that
    // the records are untouched.
    EXPECT_EQ(mGun->mHit.damage, 36);
    EXPECT_EQ(mGun->mCasing.model, 0);
    EXPECT_FLOAT_EQ(float(mGun->mHit.flightSpeed * tps), 2000.0f);
    EXPECT_EQ(mGun->mCasing.lifetime, int64_t(tps));
    EXPECT_NEAR(mGun->mCasing.ejection.y * tps, 6.0, 1e-3) << "the old velocity stays";
    // An empty name replaces the sound set by the first call with none, rather than leaving it in
    // place.
    EXPECT_EQ(mGun->mHit.worldImpactSound, nullptr);

    // Everything between the weapon and the ejection vector, so the last call can supply a vector
    // of its own.
    const char* tail = ", 1, None, 1.0, 1.0, 36, 4.0, 2.0, 0.5, 0, 0, '', '', 6, 1, 2, 9, 100.0, 300.0, 50.0, 1.0, 0, "
                       "None, ";
    // These errors come from the weapon test, an id, a sound and the two model numbers. Model 0
    // was accepted for both projectile and casing above, and 1 is refused for either.
    ExpectFailures({
        {"SetAmmoData(knife, 1, None, 1.0, 1.0, 36, 4.0, 2.0, 0.5, 0, 0, '', '', 6, 1, 2, 9, 100.0, 300.0, 50.0, "
         "1.0, 0, None, (0.0, 3.0, 4.0), 10.0, 7.0, 1.0)",
         "TypeError: SetAmmoData : Weapon isn't a WeaponShoot"},
        {"SetAmmoData(gun, 1, 'x', 1.0, 1.0, 36, 4.0, 2.0, 0.5, 0, 0, '', '', 6, 1, 2, 9, 100.0, 300.0, 50.0, 1.0, "
         "0, None, (0.0, 3.0, 4.0), 10.0, 7.0, 1.0)",
         "TypeError: SetAmmoData : an id must be an integer or None"},
        {"SetAmmoData(gun, 1, None, 1.0, 1.0, 36, 4.0, 2.0, 0.5, 0, 0, 5, '', 6, 1, 2, 9, 100.0, 300.0, 50.0, 1.0, "
         "0, None, (0.0, 3.0, 4.0), 10.0, 7.0, 1.0)",
         "TypeError: SetAmmoData : a sound must be a ResourceId"},
        // Model kinds past the one row of each.
        {"SetAmmoData(gun, 1, None, 1.0, 1.0, 36, 4.0, 2.0, 0.5, 1, 0, '', '', 6, 1, 2, 9, 100.0, 300.0, 50.0, 1.0, "
         "0, None, (0.0, 3.0, 4.0), 10.0, 7.0, 1.0)",
         "ValueError: SetAmmoData : a model id names no ammunition row"},
        {"SetAmmoData(gun, 1, None, 1.0, 1.0, 36, 4.0, 2.0, 0.5, 0, 0, '', '', 6, 1, 2, 9, 100.0, 300.0, 50.0, 1.0, "
         "1, None, (0.0, 3.0, 4.0), 10.0, 7.0, 1.0)",
         "ValueError: SetAmmoData : a model id names no ammunition row"},
    });
    // A vector with two coordinates gets the same text as one with a coordinate of the wrong type.
    EXPECT_EQ(Exec(std::string("SetAmmoData(gun") + tail + "(0.0, 3.0), 10.0, 7.0, 1.0)"),
              "TypeError: SetAmmoData : ejection vector coordinates are not float");
}
} // namespace
} // namespace scriptworldtest
