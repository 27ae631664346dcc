// Tests of the ground types from a grounds.scr: the hero's steps make noise and sound, other
// walkers a sound only and crouched ones both, effects (and -1 turning one off), impacts, a
// redefinition replacing the earlier type, ignored lines, and mutated scripts read safely.
#include "fmod3testhooks.h"
#include "frame.h"
#include "fxcontext.h"
#include "hbclock.h"
#include "kfxmanager.h"
#include "scripteventid.h"
#include "tsfmod_fixture.h"
#include "tsgroundtype.h"
#include "tsheroactor.h"
#include "tsnoise.h"
#include "tstrigger.h"
#include "w3danimobject.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
using scriptworldtest::FakeActor;

/// Records the one-shot plays the ground types ask for.
class RecordingEffects : public KfxManagerBackend
{
public:
    void SetCamera(Camera*) override {}
    void UpdateAll() override {}
    void RenderGroup(int32_t) override {}
    // Position and direction are copied by value into the record, so a test can check them after
    // the caller's context is gone.
    int32_t PlayOneShot(int32_t index, const FxContext* context) override
    {
        plays.push_back({index,
                         {context->position[0], context->position[1], context->position[2]},
                         {context->direction[0], context->direction[1], context->direction[2]}});
        return 1;
    }
    struct Play
    {
        int32_t index;
        Vector position;
        Vector direction;
    };
    std::vector<Play> plays;
};

// Ground 3 sets most kinds of line, with deliberate duds among them: an undeclared sound, an
// unknown noise name, and a walk effect of 99 after the end line, which must not replace the 12.
// Ground 4 has no sounds, the noise NONE and a walk effect line with a word too many.
const char* const kGrounds = "GroundCreateTypeBegin GRASS 3\n"
                             "GroundAddHeroWalkID SD_HIT_S2DSB\n"
                             "GroundAddHeroRunID SD_HIT_S2DSB\n"
                             "GroundAddHeroCrouchedWalkID SD_LOOP_S2DSB\n"
                             "GroundAddEnnemisWalkID SD_HIT_S2DSB\n"
                             "GroundAddEnnemisRunID NO_SUCH_S2DSB\n"
                             "GroundAddImpactID SD_HIT_S2DSB\n"
                             "GroundSetTriggerWalk MEDIUM_NORMAL\n"
                             "GroundSetTriggerRun HEAVY_SUSPECT\n"
                             "GroundSetTriggerCrouchedWalk LIGHT_NORMAL\n"
                             "GroundSetTriggerRoll NO_SUCH_NOISE\n"
                             "GroundSetWalkFX 12\n"
                             "GroundSetRunFX -1\n"
                             "GroundSetImpactFX 7\n"
                             "GroundCreateTypeEnd\n"
                             "GroundSetWalkFX 99\n"
                             "GroundCreateTypeBegin QUIET 4\n"
                             "GroundSetTriggerWalk NONE\n"
                             "GroundSetWalkFX 5 extra\n"
                             "GroundCreateTypeEnd\n";

// Adds a trigger manager, a recording effects backend and a hero to the sound fixture. Sounds are
// observed through the FMOD call log, noises through the live triggers and effects through
// mEffects.
class GroundTypes : public soundtest::SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        ASSERT_EQ(TriggerManager::Create(), 1);
        // The backend in place before the test is kept so that TearDown can put it back; mEffects
        // dies with the fixture and must not stay installed.
        mPreviousEffects = KfxManager::GetBackend();
        KfxManager::Install(&mEffects);
        mHero = new TsHeroActor();
        mHero->AddRef();
        mHero->SetModel(W3dAnimObject::Create());
        // The family set here is the mask expected on the triggers of the hero's noises.
        mHero->mEnemyFamily = HeroEnemyFamily;
        const Vector at = {100, 0, 50};
        mHero->SetPosition(&at);
        Frame::SyncDirtyList();
        fmod3test::EnableCallLog(true);
    }
    void TearDown() override
    {
        fmod3test::EnableCallLog(false);
        // The ground types go while the sound layer is still up, since their lists refer to loaded
        // sounds; the base fixture is torn down last.
        TsGroundTypesFree();
        TriggerManager::Free();
        KfxManager::Install(mPreviousEffects);
        mHero->Release();
        // The head is read afresh on each pass because removing an actor changes the list; the
        // loop ends when the list is empty.
        while (mWorld->GetActors().GetHead())
            mWorld->RemoveActor(static_cast<TsActor*>(mWorld->GetActors().GetHead()->value));
        SoundTest::TearDown();
    }
    // Writes the script to grounds.scr in the current directory and has it read. Binary mode and
    // the explicit size keep damaged scripts byte for byte, zero bytes included. A failed open
    // returns from this helper only, so the test itself goes on.
    void Load(const std::string& script)
    {
        FILE* file = std::fopen("grounds.scr", "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(script.data(), 1, script.size(), file);
        std::fclose(file);
        TsGroundTypesLoad();
    }
    // A running total of the sounds started, not the number since the last call; the expected
    // values in a test therefore only grow.
    int32_t Plays() { return int32_t(fmod3test::CountCalls("FSOUND_PlaySound")); }

    RecordingEffects mEffects;
    KfxManagerBackend* mPreviousEffects = nullptr;
    TsHeroActor* mHero = nullptr;
};

TEST_F(GroundTypes, TheHerosStepsMakeNoiseAndSoundAndOtherWalkersOnlySound)
{
    Load(kGrounds);
    TsGroundType* grass = TsFindGroundType(3);
    ASSERT_NE(grass, nullptr);
    // 0x103 is 256 + 3, so dropping the bits above the eighth leaves 3.
    EXPECT_EQ(TsFindGroundType(0x103), grass) << "the id's low eight bits";
    EXPECT_EQ(grass->mRollNoise, -1) << "an unknown noise name";
    EXPECT_EQ(grass->mWalkEffect, 12) << "a line outside the definition changes nothing";
    const Vector at = {100, 0, 50};

    grass->PlayWalkStep(mHero, &at);
    ASSERT_EQ(TriggerManager::GetLiveCount(), 1);
    TsTrigger* trigger = TriggerManager::Get(0);
    EXPECT_EQ(trigger->GetEvent(), kEventSound);
    EXPECT_EQ(trigger->GetRadius(), 1000);
    EXPECT_EQ(trigger->GetMask(), uint32_t(HeroEnemyFamily));
    // The trigger carries the noise's row number as its value, so the row is looked up by name
    // here rather than written as a number.
    EXPECT_EQ(trigger->GetValue(), float(TsNoiseRowByName("MEDIUM_NORMAL")));
    // A tenth of a second in performance counter ticks: at 10,000,000 ticks a second it would be
    // 1,000,000.
    EXPECT_EQ(trigger->GetPeriod(), int64_t(double(HbPerformanceFrequency()) * 0.1));
    EXPECT_EQ(mHero->GetSoundLevel(), 50u);
    EXPECT_EQ(Plays(), 1);
    std::vector<std::string> placed = fmod3test::CallArgs("FSOUND_3D_SetAttributes");
    // The step is placed in the world although the script names a sound of the S2DSB kind.
    ASSERT_EQ(placed.size(), 1u);
    // In the sound library's space, z the other way.
    EXPECT_NE(placed[0].find("100, 0, -50"), std::string::npos) << placed[0];
    ASSERT_EQ(mEffects.plays.size(), 1u);
    EXPECT_EQ(mEffects.plays[0].index, 12);
    EXPECT_EQ(mEffects.plays[0].position.x, 100.0f);
    // A step is given no direction by its caller; the effect is then played along positive z.
    EXPECT_EQ(mEffects.plays[0].direction.z, 1.0f);

    // Running: the run noise; the run effect is off.
    grass->PlayRunStep(mHero, &at);
    // The walk's trigger is still live, as nothing has updated the triggers in between, so the
    // run's noise is the second one, at index 1.
    EXPECT_EQ(TriggerManager::GetLiveCount(), 2);
    EXPECT_EQ(TriggerManager::Get(1)->GetRadius(), 3000);
    EXPECT_EQ(mEffects.plays.size(), 1u);

    // Another walker: a sound and the effect, no noise.
    FakeActor* soldier = Listed("soldier", {0, 0, 0});
    grass->PlayWalkStep(soldier, &at);
    EXPECT_EQ(TriggerManager::GetLiveCount(), 2);
    // Three in all: the hero's walk, the hero's run and this walk.
    EXPECT_EQ(Plays(), 3);
    EXPECT_EQ(mEffects.plays.size(), 2u);
    // Its run sound was no resource: nothing plays.
    grass->PlayRunStep(soldier, &at);
    EXPECT_EQ(Plays(), 3);
    // Crouched, it is heard too.
    grass->PlayCrouchedWalkStep(soldier, &at);
    // The third trigger comes from a walker that is not the hero, with the radius of LIGHT_NORMAL
    // instead of the 1000 of the upright walk.
    EXPECT_EQ(TriggerManager::GetLiveCount(), 3);
    EXPECT_EQ(TriggerManager::Get(2)->GetRadius(), 300);
    EXPECT_EQ(Plays(), 4);

    // Impacts: sound and effect along the direction, each when asked.
    const Vector down = {0, -1, 0};
    // The last two arguments ask for the sound and for the effect separately: here the sound count
    // rises to 5 and the effects stay at 2, and the next call does the reverse.
    grass->PlayImpact(&at, &down, 1, 0);
    EXPECT_EQ(Plays(), 5);
    EXPECT_EQ(mEffects.plays.size(), 2u);
    grass->PlayImpact(&at, &down, 0, 1);
    EXPECT_EQ(Plays(), 5);
    ASSERT_EQ(mEffects.plays.size(), 3u);
    EXPECT_EQ(mEffects.plays[2].index, 7);
    EXPECT_EQ(mEffects.plays[2].direction.y, -1.0f);
}

TEST_F(GroundTypes, QuietGroundsNoEffectsRedefinitionsAndMissingTypes)
{
    Load(kGrounds);
    const Vector at = {0, 0, 0};
    // No hero walk sounds and a NONE noise: nothing heard, nothing played; "5 extra" ignored.
    TsGroundType* quiet = TsFindGroundType(4);
    ASSERT_NE(quiet, nullptr);
    // -1 stands for no effect, and it is what remains when the only walk effect line is ignored.
    EXPECT_EQ(quiet->mWalkEffect, -1);
    quiet->PlayWalkStep(mHero, &at);
    EXPECT_EQ(TriggerManager::GetLiveCount(), 0);
    EXPECT_EQ(Plays(), 0);
    EXPECT_TRUE(mEffects.plays.empty());

    // The walk noise is sent even without hero walk sounds.
    Load("GroundCreateTypeBegin MUD 4\nGroundSetTriggerWalk LIGHT_ALARM\nGroundSetWalkFX -1\nGroundCreateTypeEnd\n");
    TsGroundType* mud = TsFindGroundType(4);
    ASSERT_NE(mud, nullptr);
    EXPECT_EQ(mud->mWalkNoise, 13) << "the later definition is the one found";
    mud->PlayWalkStep(mHero, &at);
    // This one trigger is the mud's: the quiet ground's step before it left none.
    EXPECT_EQ(TriggerManager::GetLiveCount(), 1);
    EXPECT_EQ(Plays(), 0);
    EXPECT_TRUE(mEffects.plays.empty()) << "-1 turns the effect off";
    EXPECT_EQ(TsFindGroundType(9), nullptr);

    // TearDown frees the types again, so freeing must also work when none are left.
    TsGroundTypesFree();
    EXPECT_EQ(TsFindGroundType(3), nullptr);
}

TEST_F(GroundTypes, MutatedScriptsAreReadSafely)
{
    const std::string base = kGrounds;
    // Fragments that split or join lines, open or close definitions at odd places, and strain the
    // number and name reading: 300 does not fit in eight bits, -2147483649 is one below the least
    // 32-bit integer, and the last is a 200 letter word.
    const std::string pieces[] = {" ",
                                  "\n",
                                  "GroundCreateTypeBegin X 300\n",
                                  "GroundCreateTypeEnd\n",
                                  "-2147483649",
                                  "99999999999",
                                  std::string(200, 'A')};
    // Every type as read: its id, noises, effects and sounds (named, and found or not).
    auto Describe = []
    {
        std::string text;
        // These 256 ids cover all types, since a lookup uses the low eight bits alone.
        for (int32_t id = 0; id < 256; ++id)
            if (TsGroundType* type = TsFindGroundType(id))
            {
                text += std::to_string(id) + ":" + std::to_string(type->mWalkNoise) + "," +
                        std::to_string(type->mRunNoise) + "," + std::to_string(type->mCrouchedWalkNoise) + "," +
                        std::to_string(type->mRollNoise) + "," + std::to_string(type->mWalkEffect) + "," +
                        std::to_string(type->mRunEffect) + "," + std::to_string(type->mImpactEffect);
                for (const TsGroundType::SoundList* list : {&type->mHeroWalk, &type->mHeroRun, &type->mHeroCrouchedWalk,
                                                            &type->mImpact, &type->mEnemyWalk, &type->mEnemyRun})
                    for (const TsGroundType::Sound& sound : *list)
                        text += " " + sound.name + (sound.sound ? "+" : "-");
                text += "\n";
            }
        return text;
    };
    Load(base);
    const std::string expected = Describe();
    // Guards the comparisons below: if nothing had been read, two empty texts would match and
    // prove nothing.
    ASSERT_NE(expected.find("3:"), std::string::npos);
    TsGroundTypesFree();
    // The seed is fixed and the raw numbers are reduced with a remainder, so a failing round comes
    // back the same on the next run.
    std::mt19937 random(111);
    const Vector at = {0, 0, 0};
    for (int round = 0; round < 150; ++round)
    {
        std::string script = base;
        for (int c = 1 + int(random() % 4); c > 0; --c)
        {
            // The script can't be empty here, because the damage overwrites or inserts and never
            // removes; the remainder is thus always defined.
            size_t where = random() % script.size();
            if (random() % 2)
                script[where] = char(random());
            else
                script.insert(where, pieces[random() % std::size(pieces)]);
        }
        Load(script);
        // Counted in lower case, so that a begin keyword still counts when the damage changed only
        // the case of a letter. The cast matters because tolower is undefined for negative values,
        // which random bytes can give.
        std::string lower = script;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        int32_t begins = 0;
        for (size_t p = lower.find("groundcreatetypebegin"); p != std::string::npos;
             p = lower.find("groundcreatetypebegin", p + 1))
            ++begins;
        int32_t types = 0;
        for (int32_t id = 0; id < 256; ++id)
            if (TsGroundType* type = TsFindGroundType(id))
            {
                ++types;
                // A sound is found only under a name that was declared.
                for (const TsGroundType::SoundList* list : {&type->mHeroWalk, &type->mImpact, &type->mEnemyWalk})
                    for (const TsGroundType::Sound& sound : *list)
                        EXPECT_TRUE(!sound.sound || sound.name == "SD_HIT_S2DSB" || sound.name == "SD_LOOP_S2DSB")
                            << sound.name;
                // Playing the surviving types sends whatever noise, effect and sound values the
                // damage produced through the playing code as well, not just through the reader.
                type->PlayWalkStep(mHero, &at);
                type->PlayCrouchedWalkStep(mHero, &at);
                type->PlayImpact(&at, &at, 1, 1);
            }
        // At most, not exactly: two definitions may share an id, and the keyword is counted even
        // in the middle of a line.
        EXPECT_LE(types, begins) << "a type only where a definition begins";
        // Stopped each round so that triggers don't pile up over the 150 rounds.
        TriggerManager::StopAll();
        // Freed before the base script is read, or types left by the damaged one under other ids
        // would show up in the comparison.
        TsGroundTypesFree();
        // The untouched script still reads the same after any damaged one.
        Load(base);
        EXPECT_EQ(Describe(), expected) << "after: " << script;
        TsGroundTypesFree();
    }
}

} // namespace
