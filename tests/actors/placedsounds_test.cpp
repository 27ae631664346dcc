// What a player hears of the sounds the actor layer places in the world, read back from the sound
// layer's rendering with the listener at the renderer's camera: a weapon's shot at its model, a
// weapon's sound following its model, an animation state's sound at its actor and a sound node
// carried by what holds it, each on the side of the screen where it is, whichever way the camera
// looks off the world's axes (a place taken the other way along one of them is heard on the other
// side).
#include "fmod3.h"
#include "fmod3testhooks.h"
#include "frame.h"
#include "moveanimplayerstate.h"
#include "renderer_fixture.h"
#include "tsanimactor.h"
#include "tsfmod.h"
#include "tsfmod_fixture.h"
#include "tsweapon.h"
#include "w3danimobject.h"
#include "w3dframe.h"
#include "w3dobject.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <functional>

namespace soundtest
{
namespace
{

class ModelOnly : public TsWeapon
{
public:
    int32_t LoadModel(const char*) override { return 1; }
};

class PlacedSounds : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        if (HasFatalFailure())
            return;
        Listen();
        if (HasFatalFailure())
            return;
        mWeapon = new ModelOnly();
        mWeapon->AddRef();
        W3dObject* model = W3dObject::Create();
        model->SetClump(renderertest::MakeClump({nullptr}));
        mWeapon->SetModel(model);
        mWeapon->AddSound(TsWeapon::kShotSounds, "SD_HUM_S3DSB");

        mActor = new TsAnimActor();
        mActor->AddRef();
        mActor->SetModel(W3dAnimObject::Create());
        AnimPlayerStateMachine* machine = mActor->GetMovePlayer();
        machine->Init(3, mActor, 0);
        for (int32_t slot : {1, 2})
        {
            AnimPlayerStateDesc desc;
            desc.actor = mActor;
            desc.machine = machine;
            desc.soundName = slot == 2 ? "SD_HUM_S3DSB" : nullptr;
            MoveAnimPlayerState* state = MoveAnimPlayerState::Allocate();
            state->Init(desc);
            machine->SetState(slot, state);
        }
        machine->RequestState(1);

        mHolder = W3dFrame::Create();
        mHolder->AddRef();
        mScene->GetRoot()->AttachChild(mHolder);
    }
    void TearDown() override
    {
        if (mHolder)
        {
            mScene->GetRoot()->RemoveChild(mHolder);
            mHolder->Release();
        }
        if (mActor)
            mActor->Release();
        if (mWeapon)
            mWeapon->Release();
        SoundTest::TearDown();
    }

    ModelOnly* mWeapon = nullptr;
    TsAnimActor* mActor = nullptr;
    W3dFrame* mHolder = nullptr;
};

TEST_F(PlacedSounds, EachIsHeardOnTheSideOfTheScreenItIsOnWhereverTheCameraLooks)
{
    // Far off the world's x axis, where a place turned the other way along z is far away.
    const Vector at = {-400.0f, 50.0f, 1200.0f};
    const Vector elsewhere = {900.0f, 0.0f, -2000.0f};
    const auto place = [](W3dNode* node, const Vector& where)
    {
        node->SetWorldPosition(&where);
        ::Frame::SyncDirtyList();
    };
    // Each starts its sound at the place and answers how to stop it.
    const struct
    {
        const char* what;
        std::function<std::function<void()>()> play;
    } sources[] = {
        {"a weapon's shot",
         [&]
         {
             place(mWeapon->GetNode(), at);
             const int32_t channel = mWeapon->PlayRandomSound(TsWeapon::kShotSounds, 0);
             return std::function<void()>([channel] { FSOUND_StopSound(channel); });
         }},
        {"a weapon's sound following it",
         [&]
         {
             place(mWeapon->GetNode(), elsewhere);
             const int32_t channel = mWeapon->PlayRandomSound(TsWeapon::kShotSounds, 1);
             place(mWeapon->GetNode(), at);
             mWeapon->Update();
             return std::function<void()>(
                 [this, channel]
                 {
                     FSOUND_StopSound(channel);
                     mWeapon->Update();
                 });
         }},
        {"an animation state's sound",
         [&]
         {
             mActor->SetPosition(&at);
             ::Frame::SyncDirtyList();
             mActor->GetMovePlayer()->RequestState(2);
             return std::function<void()>([this] { mActor->GetMovePlayer()->RequestState(1); });
         }},
        {"a sound node",
         [&]
         {
             place(mHolder, elsewhere);
             const int32_t slot = TsFModStartSound("SD_HUM_S3DSB");
             TsFModAttachChannelToNode(mHolder, slot);
             place(mHolder, at);
             mScene->Update();
             return std::function<void()>([slot] { TsFModStopChannel(slot); });
         }},
    };
    for (const auto& source : sources)
        for (const float heading : {35.0f, 120.0f, -60.0f, -150.0f})
            for (const float side : {-0.4f, 0.4f})
            {
                SCOPED_TRACE(testing::Message()
                             << source.what << ", the camera's heading " << heading
                             << (side < 0.0f ? ", on the screen's left" : ", on the screen's right"));
                View(at, heading, side);
                const std::function<void()> stop = source.play();
                EXPECT_EQ(HeardOn(HearOneUpdate(), side), "");
                stop();
                Tick(0.0);
            }
}

} // namespace
} // namespace soundtest
