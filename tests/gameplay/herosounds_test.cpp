// What a player hears of the hero's own sounds and of a shot's impact, read back from the sound
// layer's rendering with the listener at the renderer's camera: a round or a blast that reaches
// him, his cry when it hurts, his steps on a ladder, each from where he stands on the screen, and a
// shot striking the level or a figure from where it struck, whichever way the camera looks off the
// world's axes.
#include "ammomanager.h"
#include "ammunition.h"
#include "fmod3testhooks.h"
#include "frame.h"
#include "fxservices.h"
#include "hbrandom.h"
#include "hbresource.h"
#include "hero.h"
#include "heroactorhooks.h"
#include "herostates.h"
#include "tsfmod.h"
#include "tsfmod_fixture.h"
#include "tssendevent.h"
#include "walker_fixture.h"
#include "weaponshoot.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace soundtest
{
namespace
{

class HeroSounds : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        if (HasFatalFailure())
            return;
        // One short tone for each, heard alike at any distance the views below take.
        for (const char* name : {"SD_H_HIT", "SD_H_HURT_1", "SD_H_HURT_2", "SD_H_FOOT_LADDER_1"})
        {
            Describe(name, {{"3D_MIN_DIST", 100.0f}, {"3D_MAX_DIST", 100000.0f}}, {}, {});
            Declare((std::string(name) + "_S3DSB").c_str(), "hit.wav");
        }
        Listen();
        if (HasFatalFailure())
            return;
        HeroActorHooksInstall();
        // Made once the layer renders into memory: he takes his sounds as he is made.
        mHero = new Hero();
        mHero->AddRef();
        walkertest::Walker* walker = walkertest::MakeWalker();
        ASSERT_NE(walker, nullptr);
        W3dAnimObject* model = walker->GetModel();
        model->AddRef();
        walker->Release();
        mHero->SetModel(model);
        model->Release();
        mWorld->SetHero(mHero);
        mWorld->AddActor(mHero);
        mHero->SetMaxHitPoints(100000);
        mHero->SetHitPoints(100000);
        mHero->EnableDamageEvents();
        // Far off the world's x axis, where a place turned the other way along z is far away.
        const Vector at = {300.0f, 0.0f, -900.0f};
        mHero->SetPosition(&at);
        ::Frame::SyncDirtyList();
        mEnemy = Listed("enemy", {300.0f, 0.0f, -400.0f});
    }
    void TearDown() override
    {
        if (mHero)
        {
            mHero->Restart();
            mWorld->RemoveActor(mHero);
            mWorld->SetHero(nullptr);
            mHero->Release();
        }
        HeroActorHooksRemove();
        SoundTest::TearDown();
    }
    /// The game's draw for the hurt sound made to come out as a number of 100 at or past low and
    /// below high.
    static void DrawBetween(float low, float high)
    {
        uint32_t& state = HbRandom::Instance()->GameState();
        for (;; ++state)
        {
            uint32_t copy = state;
            const float r = HbRandom::QuickUniform(copy) * 100.0f;
            if (r >= low && r < high)
                return;
        }
    }
    void Hit(int32_t id)
    {
        TsSendEvent event;
        event.id = id;
        event.sender = mEnemy;
        event.target = mHero;
        event.value = 1.0f;
        mWorld->QueueEvent(event);
        Frame(0.05f);
    }

    Hero* mHero = nullptr;
    FakeActor* mEnemy = nullptr;
};

TEST_F(HeroSounds, EachIsHeardOnTheSideOfTheScreenHeStandsOnWhereverTheCameraLooks)
{
    const struct
    {
        const char* what;
        std::function<void()> play;
    } sources[] = {
        {"a round",
         [this]
         {
             DrawBetween(35.0f, 100.0f);
             Hit(Hero::kEventHit);
         }},
        {"a blast",
         [this]
         {
             DrawBetween(35.0f, 100.0f);
             Hit(Hero::kEventExplosion);
         }},
        {"his first cry",
         [this]
         {
             DrawBetween(0.0f, 17.5f);
             mHero->TakeDamage(mEnemy, 1.0f);
         }},
        {"his second cry",
         [this]
         {
             DrawBetween(17.5f, 35.0f);
             mHero->TakeDamage(mEnemy, 1.0f);
         }},
        {"a step on a ladder", [this] { HeroFootstepLadder(1, mHero); }},
    };
    const Vector at = {300.0f, 0.0f, -900.0f};
    for (const auto& source : sources)
        for (const float heading : {35.0f, 120.0f, -60.0f, -150.0f})
            for (const float side : {-0.4f, 0.4f})
            {
                SCOPED_TRACE(testing::Message() << source.what << ", the camera's heading " << heading
                                                << (side < 0.0f ? ", he stands on the screen's left"
                                                                : ", he stands on the screen's right"));
                View(at, heading, side);
                source.play();
                EXPECT_EQ(HeardOn(HearOneUpdate(), side), "");
                // The tone (0.3 s) plays out before the next.
                for (int i = 0; i < 4; ++i)
                    Tick(0.0);
            }
}

class ImpactSounds : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* name : {"SD_W_IMPACT", "SD_W_FLESH"})
        {
            Describe(name, {{"3D_MIN_DIST", 100.0f}, {"3D_MAX_DIST", 100000.0f}}, {}, {});
            Declare((std::string(name) + "_S3DSB").c_str(), "hit.wav");
        }
        Listen();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(AmmoManager::Preallocate(), 1);
        HbResourceManager* resources = HbResourceManager::Instance();
        mHit.SetImpactSounds(resources->GetResource("SD_W_IMPACT_S3DSB"), resources->GetResource("SD_W_FLESH_S3DSB"));
        // Sounds only: no effect is played or bound.
        mHit.worldImpactEffect = -1;
        mHit.actorImpactEffect = kFxEffectCount;
    }
    void TearDown() override
    {
        mHit.SetImpactSounds(nullptr, nullptr);
        AmmoManagerShutdown();
        SoundTest::TearDown();
    }

    WeaponHitRecord mHit;
};

TEST_F(ImpactSounds, AShotsImpactIsHeardOnTheSideOfTheScreenItStruckWhereverTheCameraLooks)
{
    // Far off the world's x axis, where a place turned the other way along z is far away.
    const Vector at = {-300.0f, 40.0f, 1100.0f};
    FakeActor* victim = Listed("victim", at);
    const struct
    {
        const char* what;
        int32_t kind, part;
        W3dNode* node;
    } strikes[] = {{"the level struck", Impact::kWorldHit, Projectil::kWorld, nullptr},
                   {"a figure struck", Impact::kActorHit, Projectil::kBody, victim->mNode}};
    const uint8_t surface[4] = {200, 0, 0, 255};
    for (const auto& strike : strikes)
        for (const float heading : {35.0f, 120.0f, -60.0f, -150.0f})
            for (const float side : {-0.4f, 0.4f})
            {
                SCOPED_TRACE(testing::Message()
                             << strike.what << ", the camera's heading " << heading
                             << (side < 0.0f ? ", on the screen's left" : ", on the screen's right"));
                View(at, heading, side);
                Impact* impact = Ammunition::TakeImpact();
                ASSERT_NE(impact, nullptr);
                mScene->GetRoot()->AttachChild(impact);
                ::Frame::Translate(impact->GetEngineFrame(), &at, kCombineReplace);
                ::Frame::SyncDirtyList();
                impact->Start(&mHit, strike.node, strike.kind, strike.part, surface, {1.0f, 0.0f, 0.0f});
                EXPECT_EQ(HeardOn(HearOneUpdate(), side), "");
                Ammunition::FreeImpact(impact->mRingPosition);
                // The tone (0.3 s) plays out before the next.
                for (int i = 0; i < 4; ++i)
                    Tick(0.0);
            }
}

} // namespace
} // namespace soundtest
