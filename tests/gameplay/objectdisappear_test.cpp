// The two small skills levels give objects: the disappear skill (fade, then a switch to the
// next skill that keeps its success; the weapon in hand fades along) and the rotate-and-play motion (constant motion until an
// end time, then the final placement), with their script functions.
#include "frame.h"
#include "fxfade.h"
#include "hbclock.h"
#include "moverotateplayanim.h"
#include "objectdisappear.h"
#include "scene_fixture.h"
#include "script_fixture.h"
#include "scriptworld_fixture.h"
#include "tsactorlayer.h"
#include "tsanimactor.h"
#include "tsmotorskills.h"
#include "tsweapon.h"
#include "w3danimobject.h"
#include "w3dobject.h"
#include "walkermodel.h"
#include "wrenderer.h"
#include "wrenderitem.h"
#include "wrenderlist.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <Python.h>

#include <cmath>

namespace scriptworldtest
{
namespace
{
// Steps the two skills through an actor's motor-skill table in fixed thirtieths of a second.
// LoopSkill runs one frame of the named skill and answers 1 while it goes on and 0 once it has
// ended; Tick then moves the clock and the fades, so tests count frames and multiply by the step
// to get seconds. Tests that go through the script functions first bind a Python object to the
// actor and add the actor to the world, because scripts name the actor by that object.
constexpr float kStep = 1.0f / 30.0f;

// The actor starts without a node, and a test that needs one calls GiveNode, since a disappearance
// must also work with nothing to fade.
class ObjectSkills : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        mActor = new TsAnimActor();
        mActor->AddRef();
        mTable = mActor->GetMotorSkills();
        mTable->AddSkill(TsCreateMotorSkill<ObjectDisappearMSState>(mActor, Py_None));
        mTable->AddSkill(TsCreateMotorSkill<MoveRotatePlayAnimMSState>(mActor, Py_None));
        HbGameClock::Instance()->mStepSeconds = kStep;
        // The skills' names by id come with the registry's registrations.
        TsActorsInstall(mWorld);
        // Scripting starts after the actor layer is installed, and the import then proves that the
        // skills module is available.
        mWorld->StartScripting();
        ASSERT_EQ(Exec("import skills"), "");
    }
    void TearDown() override
    {
        // A test may stop in the middle of a fade, as the weapon test does, so running fades are
        // dropped while their nodes still exist.
        FxFadeClearAll();
        // Only tests that use the script functions add the actor to the world, and some give it no
        // node, so each step of the clean-up checks first.
        if (mActor->mRegistered)
            mWorld->RemoveActor(mActor);
        if (W3dNode* node = mActor->GetNode())
            if (node->GetParent())
                node->GetParent()->RemoveChild(node);
        mActor->ExitMotorSkills();
        mActor->Release();
        mWorld->Hooks().fillActorToolsModule = nullptr;
        mWorld->Hooks().fillSoundModule = nullptr;
        ScriptWorldTest::TearDown();
    }
    /// The walker, with a right hand to hold a weapon when asked.
    void GiveNode(Vector at, bool hand = false)
    {
        W3dAnimObject* node =
            hand ? WalkerModel::CreateWithBones(nullptr, {"DummyRootBone", "Pelvis", "Upper_Torso", "Right_Hand"})
                 : WalkerModel::Create(nullptr);
        ASSERT_NE(node, nullptr);
        mActor->SetModel(node);
        mScene->GetRoot()->AttachChild(node);
        ::Frame::Translate(node->GetEngineFrame(), &at, kCombineReplace);
        ::Frame::SyncDirtyList();
    }
    void Tick()
    {
        // Adding 0.5 rounds to the nearest tick; plain truncation could lose a part of a tick
        // every frame. The clock moves before the fades are stepped, so they see the new time.
        HbGameClock::Instance()->mGameTime += int64_t(double(kStep) * double(HbPerformanceFrequency()) + 0.5);
        FxFadeStep();
        ::Frame::SyncDirtyList();
    }
    ObjectDisappearMSState* Disappear()
    {
        // The fixture filed this skill under this name, which is what makes the unchecked cast
        // valid.
        return static_cast<ObjectDisappearMSState*>(mTable->FindSkill(ObjectDisappearMSState::kName));
    }
    MoveRotatePlayAnimMSState* Motion()
    {
        return static_cast<MoveRotatePlayAnimMSState*>(mTable->FindSkill(MoveRotatePlayAnimMSState::kName));
    }

    TsAnimActor* mActor = nullptr;
    TsMotorSkills* mTable = nullptr;
};

TEST_F(ObjectSkills, AnInstantDisappearSwitchesOnTheSecondFrameAndKeepsTheSuccess)
{
    // Without a node no fade starts; a fade of 0 seconds ends at the next fade step.
    for (bool withNode : {false, true})
    {
        if (withNode)
            GiveNode({0, 0, 0});
        // The next skill is given by its script id, while LoopSkill and the table's current skill
        // go by name.
        Disappear()->mNextSkill = MoveRotatePlayAnimMSState::kScriptId;
        EXPECT_EQ(mTable->LoopSkill(ObjectDisappearMSState::kName), 1) << withNode;
        EXPECT_TRUE(mTable->mFlags & TsMotorSkills::kRunning);
        Tick();
        EXPECT_EQ(mTable->LoopSkill(ObjectDisappearMSState::kName), 0) << withNode;
        // The flag belongs to the table that both skills share, so entering the next skill could
        // have cleared it.
        EXPECT_TRUE(mTable->mFlags & TsMotorSkills::kSucceeded) << "the switch does not eat the success";
        EXPECT_STREQ(mTable->GetCurrentSkillName(), MoveRotatePlayAnimMSState::kName);
        // Leaving the motion lets the second pass enter the disappearance afresh.
        mTable->LoopSkill(DoNothingMSState::kName);
    }
}

TEST_F(ObjectSkills, AFadeRunsItsTimeBeforeTheSwitch)
{
    GiveNode({0, 0, 0});
    mActor->GetNode()->SetFadeRenderLayer(3);
    ASSERT_EQ(Exec("box = 'box'"), "");
    // Any Python object can stand for the actor, here a plain string. The dictionary lookup gives
    // a borrowed reference, so there is nothing to release.
    mActor->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "box"));
    mWorld->AddActor(mActor);
    ASSERT_EQ(Exec("skills.LaunchDisappear(box, 0.5, 0, None)"), "");
    ASSERT_EQ(Disappear()->GetPhase(), ObjectDisappearMSState::kFading);
    int32_t frames = 0;
    // The cap of 100 frames keeps a fade that never ends from hanging the test; the duration check
    // below then fails.
    while (mTable->LoopSkill(ObjectDisappearMSState::kName) == 1 && frames < 100)
    {
        ++frames;
        Tick();
    }
    // Half a second is 15 steps, and the tolerance accepts 13 to 17 frames.
    EXPECT_NEAR(frames * kStep, 0.5f, 2.5f * kStep);
    EXPECT_TRUE(mTable->mFlags & TsMotorSkills::kSucceeded);
    EXPECT_STREQ(mTable->GetCurrentSkillName(), DoNothingMSState::kName) << "an unknown next skill does nothing";
    // Exec returns the error's text, or an empty string on success; rfind from position 0 tests
    // only whether the text starts with the given word.
    EXPECT_EQ(Exec("skills.LaunchDisappear(box, 'x', 0, None)").rfind("TypeError", 0), 0u);
}

/// A weapon whose model is given, not loaded.
class HandWeapon : public TsWeapon
{
public:
    int32_t LoadModel(const char*) override { return 1; }
};

/// Whether the renderer's list of the layer holds an item drawn for the node.
bool InRenderList(W3dNode* node, int32_t layer)
{
    WRenderList* list = WRenderer::Instance()->GetRenderList(layer);
    // A layer that has no list counts as not holding the node.
    for (int32_t i = 0; list && i < list->GetCount(); ++i)
        if (list->GetItem(i)->owner == node)
            return true;
    return false;
}

TEST_F(ObjectSkills, TheWeaponInHandFadesWithItsHolder)
{
    GiveNode({0, 0, 0}, true);
    auto* weapon = new HandWeapon();
    weapon->AddRef();
    W3dObject* model = W3dObject::Create();
    model->SetClump(renderertest::MakeClump({nullptr}));
    RenderItemList::Build(model, model->GetClump()); // as a loaded model has
    weapon->SetModel(model);
    ASSERT_EQ(mActor->SetWeapon(weapon), 1);
    W3dNode* held = weapon->GetNode();
    ASSERT_EQ(held->GetParent(), mActor->GetNode());
    // The weapon must be in its normal list beforehand, or its absence from that list during the
    // fade would prove nothing.
    ASSERT_TRUE(InRenderList(held, held->GetRenderLayer()));

    ASSERT_EQ(Exec("soldier = 'soldier'"), "");
    mActor->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "soldier"));
    mWorld->AddActor(mActor);
    ASSERT_EQ(Exec("skills.LaunchDisappear(soldier, 1.0, 0, None)"), "");
    for (int32_t frame = 0; frame < 15; ++frame) // half the fade
    {
        // LaunchDisappear has already entered the fade, so here the clock can move before the
        // skill is run. Fifteen steps are 0.5 s of a 1 s fade, which is why the opacity is
        // expected near 0.5.
        Tick();
        ASSERT_EQ(mTable->LoopSkill(ObjectDisappearMSState::kName), 1);
        ASSERT_TRUE(mTable->mFlags & TsMotorSkills::kRunning) << frame;
    }
    // The weapon is drawn from the fading list at the holder's opacity.
    W3dNode* body = mActor->GetNode();
    ASSERT_NE(body->GetFadeFunction(), nullptr);
    ASSERT_NE(held->GetFadeFunction(), nullptr) << "the weapon in hand stays drawn whole";
    EXPECT_TRUE(InRenderList(held, held->GetFadeRenderLayer()));
    // The item has to leave its normal list when it joins the fading one, or the weapon would be
    // drawn twice.
    EXPECT_FALSE(InRenderList(held, held->GetRenderLayer()));
    const float opacity = held->GetFadeFunction()(nullptr, held->GetFadeUserData());
    EXPECT_NEAR(opacity, 0.5f, 0.05f);
    EXPECT_FLOAT_EQ(opacity, body->GetFadeFunction()(nullptr, body->GetFadeUserData()));

    mActor->SetWeapon(nullptr);
    weapon->Release();
}

TEST_F(ObjectSkills, ADisappearanceRunsItsCallableOnceTheObjectHasGoneAndNeverHandsOnToItself)
{
    GiveNode({0, 0, 0});
    ASSERT_EQ(Exec("box = 'box'\ngone = []"), "");
    mActor->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "box"));
    mWorld->AddActor(mActor);
    // Naming the disappearance as its own successor is refused with a ValueError before anything
    // changes, so the current skill stays as it was.
    EXPECT_EQ(Exec("skills.LaunchDisappear(box, 0.0, skills.MS_OBJECT_DISAPPEAR, None)")
                  .rfind("ValueError: LaunchDisappear : the next skill cannot be MS_OBJECT_DISAPPEAR", 0),
              0u);
    EXPECT_STRNE(mTable->GetCurrentSkillName(), ObjectDisappearMSState::kName) << "nothing started";

    // The callable waits for the fade, then the script world's frame makes it, once.
    ASSERT_EQ(Exec("skills.LaunchDisappear(box, 0.2, skills.MS_MOVE_ROTATE_PLAYANIM, lambda: gone.append(len(gone)))"),
              "");
    int32_t frames = 0;
    // The loop watches the current skill's name, because the end of the disappearance shows as the
    // switch to the next skill. At 0.2 s that is about 6 frames.
    while (std::string(mTable->GetCurrentSkillName()) == ObjectDisappearMSState::kName && frames < 100)
    {
        EXPECT_EQ(Eval("gone"), "[]") << frames;
        mTable->LoopSkill(ObjectDisappearMSState::kName);
        Tick();
        mWorld->Update();
        ++frames;
    }
    EXPECT_NEAR(frames * kStep, 0.2f, 2.5f * kStep);
    EXPECT_STREQ(mTable->GetCurrentSkillName(), MoveRotatePlayAnimMSState::kName);
    // Further world updates give a repeated call the chance to show itself.
    for (int i = 0; i < 3; ++i)
        mWorld->Update();
    EXPECT_EQ(Eval("gone"), "[0]");
}

TEST_F(ObjectSkills, MixingTimesOfAnySizeGiveAMotionOfAtMostAnHour)
{
    GiveNode({10, 0, 0});
    ASSERT_EQ(Exec("guard = 'guard'"), "");
    mActor->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "guard"));
    mWorld->AddActor(mActor);
    // End times are in clock ticks, so the limit of one hour is converted to ticks too.
    const int64_t hour = int64_t(3600.0 * double(HbPerformanceFrequency()));
    // The cases cover huge mixing times, a speed so small that it stretches the length, infinity
    // and not-a-number. Converting such a value straight to an integer tick count would be
    // undefined, so the end time has to be bounded before that.
    for (const char* times : {"1.0, 1e38, 1e38", "1e-9, 1e30, 0.0", "1.0, float('inf'), 0.0", "1.0, float('nan'), 1.0"})
    {
        ASSERT_EQ(Exec(std::string("skills.MoveRotatePlayAnim(guard, 'A_JUMP_ANM', 0, ") + times + ")"), "") << times;
        const int64_t now = HbGameClock::Instance()->mGameTime;
        mTable->LoopSkill(MoveRotatePlayAnimMSState::kName);
        EXPECT_GE(Motion()->mEndTime, now) << times;
        // The extra tick allows for rounding.
        EXPECT_LE(Motion()->mEndTime, now + hour + 1) << times;
    }
}

TEST_F(ObjectSkills, AMotionMovesAndTurnsUntilItsEndThenLandsOnTheFinalPlacement)
{
    GiveNode({0, 0, 0});
    // The skill is entered first, and the fields are then set directly on the running motion.
    mTable->LoopSkill(MoveRotatePlayAnimMSState::kName);
    MoveRotatePlayAnimMSState* motion = Motion();
    motion->mVelocity = {60.0f, 0.0f, 0.0f};
    motion->mTurnSpeed = 90.0f;
    motion->mFinalPosition = {100.0f, 0.0f, 0.0f};
    motion->mFinalDirection = {-1.0f, 0.0f, 0.0f};
    // The end time is absolute: the clock's present value plus one second of ticks.
    motion->mEndTime = HbGameClock::Instance()->mGameTime + HbPerformanceFrequency();
    motion->mKeepBoneCallback = 1;
    int32_t frames = 0;
    Tick();
    while (mTable->LoopSkill(MoveRotatePlayAnimMSState::kName) == 1 && frames < 100)
    {
        ++frames;
        Tick();
        if (frames == 15)
        {
            // After 15 frames, half a second at 60 units a second gives 30; the tolerance is a
            // little over one frame's travel of 2 units.
            EXPECT_NEAR(mActor->GetNode()->GetWorldPosition()->x, 30.0f, 2.5f);
        }
    }
    EXPECT_NEAR(frames * kStep, 1.0f, 1.5f * kStep);
    EXPECT_TRUE(mTable->mFlags & TsMotorSkills::kSucceeded);
    // The speed alone would bring the actor to 60 in one second, so reaching 100 shows that the
    // final position is set at the end and not arrived at by moving.
    EXPECT_NEAR(mActor->GetNode()->GetWorldPosition()->x, 100.0f, 1e-3f);
    EXPECT_NEAR(mActor->GetNode()->GetWorldAt()->x, -1.0f, 1e-3f);

    // An end time in the past ends on the first frame.
    motion->mEndTime = 0;
    EXPECT_EQ(mTable->LoopSkill(MoveRotatePlayAnimMSState::kName), 0);
}

TEST_F(ObjectSkills, MoveRotatePlayAnimFilesTheRequestAndRestartsTheMotion)
{
    GiveNode({10, 0, 0});
    ASSERT_EQ(Exec("guard = 'guard'"), "");
    mActor->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "guard"));
    mWorld->AddActor(mActor);
    EXPECT_EQ(Eval("(skills.MS_MOVE_ROTATE_PLAYANIM, skills.MS_OBJECT_DISAPPEAR)"), "(49409, 4098)");
    ASSERT_EQ(Exec("skills.MoveRotatePlayAnim(guard, 'A_JUMP_ANM', 1, 2.0, 0.5, 0.5)"), "");
    // The script call only files its request in the table: the animation's name goes into the
    // first text and a reset is asked for. The next LoopSkill takes it up, after which the motion
    // holds the ground correction from the third argument.
    EXPECT_EQ(mTable->mTexts[0], "A_JUMP_ANM");
    EXPECT_TRUE(mTable->mFlags & TsMotorSkills::kResetRequested);
    EXPECT_EQ(mTable->LoopSkill(MoveRotatePlayAnimMSState::kName), 1);
    EXPECT_EQ(Motion()->mGroundCorrection, 1);
    // Half a second at twice the speed: done after about 0.5 s.
    int32_t frames = 0;
    // LoopSkill has already run once above, so time must pass before it is asked again. The
    // tolerance of 1.5 steps accepts 14 to 16 frames.
    do
    {
        Tick();
        ++frames;
    } while (mTable->LoopSkill(MoveRotatePlayAnimMSState::kName) == 1 && frames < 100);
    EXPECT_NEAR(frames * kStep, 0.5f, 1.5f * kStep);
    EXPECT_EQ(Exec("skills.MoveRotatePlayAnim(guard, 'A_JUMP_ANM')").rfind("TypeError", 0), 0u);
}
} // namespace
} // namespace scriptworldtest
