// The contact weapon: strike frames from the model, the hit event and the strike point.
#include "frame.h"
#include "hbclock.h"
#include "script_fixture.h"
#include "scripteventid.h"
#include "scriptworld_fixture.h"
#include "tsanimactor.h"
#include "tssendevent.h"
#include "tsweaponcontact.h"
#include "w3danimobject.h"
#include "w3dobject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace scriptworldtest
{
namespace
{

/// An animated model whose bones are plain frames under its own frame.
class BonedModel : public W3dAnimObject
{
public:
    // The bones were created here and not by the model, so each is unhooked from its parent and
    // destroyed here, while the model's own frame still exists.
    ~BonedModel() override
    {
        DetachAllNodes();
        for (Frame* bone : mBones)
        {
            Frame::RemoveChild(bone);
            Frame::Destroy(bone);
        }
    }
    ::Frame* GetBoneFrame(int32_t boneId) override
    {
        if (boneId < 0 || boneId >= 30)
            return nullptr;
        // Bones are made on demand up to the one asked for: a first request for id 4 creates 0 to
        // 4. They start at the model's origin, and later growth of the list does not change frames
        // already handed out.
        while (int32_t(mBones.size()) <= boneId)
        {
            mBones.push_back(Frame::Create());
            Frame::AddChild(GetEngineFrame(), mBones.back());
        }
        return mBones[size_t(boneId)];
    }
    std::vector<Frame*> mBones;
};

class Knife : public TsWeaponContact
{
public:
    // Counts the calls, which lets a test tell a strike with a strike point from one that only
    // sends the event.
    void OnStrike() override { ++mStrikes; }
    int32_t mStrikes = 0;
};

class ContactWeapon : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        mKnife = new Knife();
        mKnife->AddRef();
        W3dObject* model = W3dObject::Create();
        model->SetClump(renderertest::MakeClump({nullptr}));
        mKnife->SetModel(model);
        // A value the hit event must carry unchanged.
        mKnife->mContact.damage = 35;
    }
    void TearDown() override
    {
        // Removing an actor takes it off the list, so the loop takes the head each time instead of
        // stepping through a list that is changing.
        while (mWorld->GetActors().GetHead())
            mWorld->RemoveActor(static_cast<TsActor*>(mWorld->GetActors().GetHead()->value));
        for (TsAnimActor* actor : mAnimated)
        {
            // The holder lets go of the weapon before its own reference is dropped, and the
            // fixture's reference to the knife goes last.
            actor->SetWeapon(nullptr);
            actor->Release();
        }
        mKnife->Release();
        ScriptWorldTest::TearDown();
    }
    /// A listed animated actor with a boned model at the place, facing +z.
    TsAnimActor* Animated(Vector at, uint32_t family)
    {
        auto* actor = new TsAnimActor();
        // This reference belongs to mAnimated and is given back in TearDown, so the pointer stays
        // valid after the world removes the actor.
        actor->AddRef();
        actor->SetModel(new BonedModel());
        actor->mFamily = family;
        actor->SetMaxHitPoints(100);
        actor->SetPosition(&at);
        mWorld->AddActor(actor);
        mAnimated.push_back(actor);
        // Brings the world matrices up to date with the new position before a test searches for
        // actors or reads a bone.
        Frame::SyncDirtyList();
        return actor;
    }

    Knife* mKnife = nullptr;
    std::vector<TsAnimActor*> mAnimated;
};

TEST_F(ContactWeapon, AnExplicitActorGetsOneHitEventWithTheDamageAtAnyDistance)
{
    FakeActor* far = Listed("far", {0, 0, 5000});
    EXPECT_EQ(mKnife->Strike(far), 1);
    // The repeated strike succeeds as well, but the queue still holds a single event.
    EXPECT_EQ(mKnife->Strike(far), 1);
    ASSERT_EQ(mWorld->GetQueuedCount(), 1) << "the same event to the same target waits once";
    const TsSendEvent* event = mWorld->GetQueuedEvent(0);
    EXPECT_EQ(event->id, kEventHit);
    EXPECT_EQ(event->sender, mKnife);
    EXPECT_EQ(event->target, far);
    EXPECT_EQ(event->value, 35.0f);
    EXPECT_EQ(mKnife->GetStruckActor(), far);
    EXPECT_EQ(mKnife->mStrikePointSet, 0) << "no torso bone and no holder: the event only";
    EXPECT_EQ(mKnife->mStrikes, 0);

    mKnife->ClearStrikeTarget();
    EXPECT_EQ(mKnife->GetStruckActor(), nullptr);
    // A victim that dies is not remembered past it.
    auto* brief = new TsActor();
    // The test holds the only counted reference taken here, so the Release below destroys the
    // victim while the knife still remembers it.
    brief->AddRef();
    mKnife->Strike(brief);
    ASSERT_EQ(mKnife->GetStruckActor(), brief);
    brief->Release();
    EXPECT_EQ(mKnife->GetStruckActor(), nullptr);
    EXPECT_EQ(mKnife->mStrikeEvent.target, nullptr) << "the queue keeps its own copy";
    EXPECT_EQ(mKnife->Strike(nullptr), 1) << "no holder to search from";
    // The count is one again, as after the first victim: neither the destroyed victim nor the
    // strike without a holder left an event waiting.
    EXPECT_EQ(mWorld->GetQueuedCount(), 1);
}

TEST_F(ContactWeapon, AVictimAtThirtyUnitsOrCloserGetsTheStrikePointThirtyFromItsTorso)
{
    TsAnimActor* holder = Animated({0, 0, 0}, HeroFamily);
    // The victim is given this same family, which is what makes it an enemy for the holder's
    // search.
    holder->mEnemyFamily = HeroEnemyFamily;
    ASSERT_EQ(holder->SetWeapon(mKnife), 1);
    ASSERT_EQ(mKnife->GetParentActor(), holder);
    TsAnimActor* victim = Animated({0, 0, 20}, HeroEnemyFamily);
    auto* model = static_cast<BonedModel*>(victim->GetModel());
    // Lifts the torso bone 100 above the victim's origin, so the line from bone to weapon runs
    // down as well as back.
    const Vector torso = {0, 100, 0};
    Frame::Translate(model->GetBoneFrame(TsWeaponContact::kTorsoBone), &torso, 0);
    Frame::SyncDirtyList();

    // Without an actor given, the holder's search finds the enemy in reach in front of it.
    EXPECT_EQ(mKnife->Strike(nullptr), 1);
    ASSERT_EQ(mKnife->GetStruckActor(), victim);
    ASSERT_EQ(mKnife->mStrikePointSet, 1);
    EXPECT_EQ(mKnife->mStrikes, 1);
    const Vector bone = Frame::GetWorldMatrix(model->GetBoneFrame(TsWeaponContact::kTorsoBone))->pos;
    const Vector& p = mKnife->mStrikePoint;
    // Offset from the torso to the strike point. Its length must be 30, and its signs give the
    // direction: the victim stands at z = 20 and the holder at 0, so dz is negative.
    const float dx = p.x - bone.x, dy = p.y - bone.y, dz = p.z - bone.z;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 30.0f, 1e-3f);
    EXPECT_LT(dz, 0.0f) << "toward the holder";
    EXPECT_LT(dy, 0.0f) << "down toward the weapon";

    // An enemy out of reach is not found.
    const Vector away = {0, 0, 500};
    victim->SetPosition(&away);
    Frame::SyncDirtyList();
    mKnife->Strike(nullptr);
    // A search that finds nobody also forgets the previous victim, and the unchanged count shows
    // that OnStrike was not called again.
    EXPECT_EQ(mKnife->GetStruckActor(), nullptr);
    EXPECT_EQ(mKnife->mStrikes, 1);
}

TEST_F(ContactWeapon, TheStrikeFrameFallsBackToTheFrameAbove)
{
    mKnife->FindFrames();
    ::Frame* modelFrame = mKnife->GetNode()->GetEngineFrame();
    ASSERT_NE(modelFrame->child, nullptr);
    EXPECT_EQ(mKnife->GetModelFrame(), modelFrame);
    // The model has one child frame with nothing below it, so the search for a deeper frame
    // settles for the child.
    EXPECT_EQ(mKnife->GetStrikeFrame(), modelFrame->child) << "one level of children";

    ::Frame* grandchild = Frame::Create();
    Frame::AddChild(modelFrame->child, grandchild);
    // The frames are looked up when this is called, so it must run again after the hierarchy
    // changes.
    mKnife->FindFrames();
    EXPECT_EQ(mKnife->GetStrikeFrame(), grandchild);

    // A model without children strikes from its own frame.
    W3dObject* bare = W3dObject::Create();
    // An empty list gives a clump without child frames, the last step of the fallback.
    bare->SetClump(renderertest::MakeClump({}));
    mKnife->SetModel(bare);
    mKnife->FindFrames();
    ASSERT_NE(mKnife->GetNode(), nullptr);
    EXPECT_EQ(mKnife->GetStrikeFrame(), bare->GetEngineFrame());

    // A missing model resource leaves the weapon without a model.
    EXPECT_EQ(mKnife->LoadModel("NO_SUCH_MODEL_WO"), 0);
    EXPECT_EQ(mKnife->GetNode(), nullptr);
    // The frame found in the old model must not outlast it, or the weapon would keep a pointer
    // into a model it no longer has.
    EXPECT_EQ(mKnife->GetStrikeFrame(), nullptr);
}

} // namespace
} // namespace scriptworldtest
