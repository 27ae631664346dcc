// The degree-of-freedom skills on a TsDof: translations that arrive without overshoot and move
// in one space, rotations that end exactly on their target, and the script functions.
#include "frame.h"
#include "hbclock.h"
#include "script_fixture.h"
#include "scriptworld_fixture.h"
#include "tsactorlayer.h"
#include "tsdof.h"
#include "tsdofskills.h"
#include "tsmotorskills.h"
#include "w3dframe.h"
#include "w3dnode.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace scriptworldtest
{
namespace
{

// One frame of game time, used both to step the clock and to turn frame counts into seconds.
constexpr float kStep = 1.0f / 60.0f;

// Each test gets a door under the scene root with both skills in its table. Ask files a request
// and Run plays it out frame by frame.
class DofSkills : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        mDof = new TsDof();
        mDof->AddRef();
        ASSERT_EQ(mDof->LoadModel(""), 1);
        mScene->GetRoot()->AttachChild(mDof->GetNode());
        mTable = mDof->GetMotorSkills();
        mTable->AddSkill(TsCreateMotorSkill<TsDofTranslateMSState>(mDof, Py_None));
        mTable->AddSkill(TsCreateMotorSkill<TsDofRotateMSState>(mDof, Py_None));
        // World matrices are brought up to date here so that the first Position a test reads
        // already counts the attachment to the root.
        Frame::SyncDirtyList();
    }
    void TearDown() override
    {
        // Only the script tests add the door to the world, so it is taken out only when
        // registered, and before the fixture drops its own reference.
        if (mDof->mRegistered)
            mWorld->RemoveActor(mDof);
        mDof->Release();
        ScriptWorldTest::TearDown();
    }
    // Writes the parameters straight into the table, past the checks and the normalising of the
    // script functions. The reset flag makes the next LoopSkill start over with them.
    void Ask(Vector axis, float speed, float amount)
    {
        mTable->mAxis[0] = axis.x;
        mTable->mAxis[1] = axis.y;
        mTable->mAxis[2] = axis.z;
        mTable->mSpeed = speed;
        mTable->mAmount = amount;
        mTable->mFlags |= TsMotorSkills::kResetRequested;
    }
    /// Loops the skill frame by frame (the game clock stepping) until it reports done; the
    /// frames it ran, or -1 when it did not end within the limit.
    int32_t Run(const char* skill, int32_t limit, float* largestX = nullptr)
    {
        HbGameClock* clock = HbGameClock::Instance();
        clock->mStepSeconds = kStep;
        for (int32_t frame = 0; frame < limit; ++frame)
        {
            // The skill is looped before the clock steps, and the frame in which it reports done
            // is not counted. A request that is finished at once therefore returns 0.
            if (mTable->LoopSkill(skill) == 0)
                return frame;
            Frame::SyncDirtyList();
            // Sampled after every frame, so an overshoot that is later corrected would still show.
            if (largestX)
                *largestX = std::fmax(*largestX, Position().x);
            clock->mGameTime += int64_t(double(kStep) * double(HbPerformanceFrequency()) + 0.5);
        }
        return -1;
    }
    // Reads the world matrix, so it is current only after Frame::SyncDirtyList.
    Vector Position() { return *mDof->GetNode()->GetWorldPosition(); }

    TsDof* mDof = nullptr;
    TsMotorSkills* mTable = nullptr;
};

TEST_F(DofSkills, ATranslationArrivesWithinFiveUnitsWithoutOvershoot)
{
    Ask({1, 0, 0}, 50.0f, 100.0f);
    float largest = 0.0f;
    const int32_t frames = Run(TsDofTranslateMSState::kName, 1000, &largest);
    // The slide stops once it is within 5 units of its goal: 95 units at 50 per second take 1.9 s,
    // or 114 frames.
    EXPECT_NEAR(frames * kStep, 1.9f, 0.05f);
    EXPECT_TRUE(mTable->mFlags & TsMotorSkills::kSucceeded);
    EXPECT_GE(Position().x, 95.0f);
    EXPECT_LE(largest, 100.0f + 1e-3f);
    EXPECT_EQ(Position().y, 0.0f);

    // Short, negative and backward requests.
    const struct
    {
        // Here moved is the least distance expected and frames the expected count, give or take
        // one. An amount of 3 is already within the 5 units and -20 is behind the start, so both
        // end without moving. For speed -50 its size counts, giving the same 114 frames as above;
        // 94.99 leaves room for float error.
        float speed, amount, moved;
        int32_t frames;
    } cases[] = {{50.0f, 3.0f, 0.0f, 0}, {50.0f, -20.0f, 0.0f, 0}, {-50.0f, 100.0f, 94.99f, 114}};
    for (const auto& c : cases)
    {
        const float start = Position().x;
        Ask({1, 0, 0}, c.speed, c.amount);
        const int32_t ran = Run(TsDofTranslateMSState::kName, 1000);
        EXPECT_NEAR(ran, c.frames, 1) << c.speed << " " << c.amount;
        EXPECT_GE(Position().x - start, c.moved) << "a negative speed still moves forward and ends";
        // For the cases that must not move, this bound and the one above close on exactly 0.
        EXPECT_LE(Position().x - start, c.moved == 0.0f ? 0.0f : 100.0f);
    }
}

TEST_F(DofSkills, ATranslationMovesAlongTheAxisTurnedIntoTheWorld)
{
    // Under a parent turned a quarter about y, the local x axis points along the parent's
    // turned x axis in the world: the door slides that way and nowhere else.
    W3dNode* node = mDof->GetNode();
    mScene->GetRoot()->RemoveChild(node);
    auto* parent = static_cast<W3dNode*>(W3dFrame::Create());
    parent->AddRef();
    mScene->GetRoot()->AttachChild(parent);
    const Vector up = {0, 1, 0}, offset = {500, 0, 0};
    Frame::Rotate(parent->GetEngineFrame(), &up, 90.0f, 0);
    // The offset of 500 makes a mix-up of local and world space visible: if the parent's position
    // leaked into the step, the length moved would leave the range of 95 to 100.
    Frame::Translate(parent->GetEngineFrame(), &offset, 2);
    parent->AttachChild(node);
    Frame::SyncDirtyList();
    const Vector start = Position();
    // The expected direction is read before the slide, from the node's own world matrix.
    const Vector right = Frame::GetWorldMatrix(node->GetEngineFrame())->right;

    Ask({1, 0, 0}, 50.0f, 100.0f);
    // Above zero rules out both a timeout (-1) and a slide that never moved (0), which would make
    // length zero in the divisions below.
    ASSERT_GT(Run(TsDofTranslateMSState::kName, 1000), 0);
    const Vector end = Position();
    const Vector moved = {end.x - start.x, end.y - start.y, end.z - start.z};
    const float length = std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z);
    EXPECT_GE(length, 95.0f);
    EXPECT_LE(length, 100.0f + 1e-3f);
    EXPECT_NEAR(moved.x / length, right.x, 1e-4f);
    EXPECT_NEAR(moved.z / length, right.z, 1e-4f);
    // The tree is taken apart from the door upwards, so the door no longer hangs under the parent
    // when the test releases it.
    parent->RemoveChild(node);
    mScene->GetRoot()->RemoveChild(parent);
    parent->Release();
}

TEST_F(DofSkills, ARotationEndsExactlyOnItsTarget)
{
    Ask({0, 1, 0}, -45.0f, -90.0f);
    const int32_t frames = Run(TsDofRotateMSState::kName, 1000);
    // Speed and amount have the same sign, so the turn heads for its target: 90 degrees at 45 per
    // second take 2 s.
    EXPECT_NEAR(frames * kStep, 2.0f, 0.05f);
    EXPECT_TRUE(mTable->mFlags & TsMotorSkills::kSucceeded);
    ::Frame* reference = Frame::Create();
    const Vector up = {0, 1, 0};
    // The reference is turned by the whole angle in one step. The door's many small steps must add
    // up to the same matrix, with no allowance like the 5 units of a slide.
    Frame::Rotate(reference, &up, -90.0f, 1);
    const Matrix& turned = mDof->GetNode()->GetEngineFrame()->modelling;
    EXPECT_NEAR(turned.at.x, reference->modelling.at.x, 1e-4f);
    EXPECT_NEAR(turned.at.z, reference->modelling.at.z, 1e-4f);
    EXPECT_NEAR(turned.right.x, reference->modelling.right.x, 1e-4f);
    Frame::Destroy(reference);

    // Turning away from the target never ends.
    Ask({0, 1, 0}, 45.0f, -90.0f);
    // In 600 frames the door turns 450 degrees. After 360 frames it is at 270, which looks the
    // same as -90, yet it goes on: the target is an angle to be covered, not an orientation to be
    // met.
    EXPECT_EQ(Run(TsDofRotateMSState::kName, 600), -1);
    EXPECT_TRUE(mTable->mFlags & TsMotorSkills::kRunning);
}

TEST_F(DofSkills, OnlyDegreesOfFreedomTakeTheSkills)
{
    TsActor plain;
    TsMotorSkill* translate = TsCreateMotorSkill<TsDofTranslateMSState>(&plain, Py_None);
    TsMotorSkill* rotate = TsCreateMotorSkill<TsDofRotateMSState>(&plain, Py_None);
    // Creating the skill for a plain actor works; it is AttachTo that refuses, with 0. These
    // skills are never added to a table, so the test deletes them itself.
    EXPECT_EQ(translate->AttachTo(&plain), 0);
    EXPECT_EQ(rotate->AttachTo(&plain), 0);
    EXPECT_EQ(translate->AttachTo(mDof), 1);
    delete translate;
    delete rotate;
}

TEST_F(DofSkills, ScriptsSetTheParametersAndRestartTheSkill)
{
    TsActorsInstall(mWorld);
    mWorld->StartScripting();
    ASSERT_EQ(Exec("import skills\ndoor = 'door'"), "");
    // The string object itself stands for the actor in scripts: the functions find the door by the
    // object bound here. PyDict_GetItemString gives a borrowed reference, so there is nothing to
    // release.
    mDof->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "door"));
    mWorld->AddActor(mDof);
    EXPECT_EQ(Eval("(skills.MS_DOF_TRANSLATE, skills.MS_DOF_ROTATE)"), "(5969, 5970)");

    EXPECT_EQ(Exec("skills.DofTranslate(door, 3, 0, 4, 50, 100)"), "");
    // The axis (3, 0, 4) has length 5 and is stored at unit length, as 3/5 and 4/5. DofRotate
    // below stores its axis as given.
    EXPECT_FLOAT_EQ(mTable->mAxis[0], 0.6f);
    EXPECT_FLOAT_EQ(mTable->mAxis[2], 0.8f);
    EXPECT_EQ(mTable->mAmount, 100.0f);
    EXPECT_TRUE(mTable->mFlags & TsMotorSkills::kResetRequested);
    // One loop of the skill uses up the restart request.
    mTable->LoopSkill(TsDofTranslateMSState::kName);
    EXPECT_FALSE(mTable->mFlags & TsMotorSkills::kResetRequested);

    EXPECT_EQ(Exec("skills.DofRotate(door, 0, 2, 0, 30, 45)"), "");
    EXPECT_EQ(mTable->mAxis[1], 2.0f) << "not normalised";
    EXPECT_EQ(mTable->mSpeed, 30.0f);
    EXPECT_EQ(Exec("skills.DofRotate('nobody', 0, 1, 0, 30, 45)"),
              "RuntimeError: DofRotate : actor has no motor skills");
    EXPECT_EQ(Exec("skills.DofTranslate(door, 0, 1, 0)"),
              "TypeError: DofTranslate() takes exactly 6 arguments (4 given)");
    mWorld->Hooks().fillActorToolsModule = nullptr;
    mWorld->Hooks().fillSoundModule = nullptr;
}

TEST_F(DofSkills, ScriptNumbersTheDoorCannotTurnOrSlideByAreRefusedAndItStaysFinite)
{
    TsActorsInstall(mWorld);
    mWorld->StartScripting();
    ASSERT_EQ(Exec("import skills\ndoor = 'door'"), "");
    mDof->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "door"));
    mWorld->AddActor(mDof);
    // Looks at all twelve numbers of the door's world matrix, since a NaN in a rotation or a
    // position would stay in every later frame.
    auto finite = [&]
    {
        const Matrix* m = Frame::GetWorldMatrix(mDof->GetNode()->GetEngineFrame());
        for (const Vector& row : {m->right, m->up, m->at, m->pos})
            if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z))
                return false;
        return true;
    };
    const char* const translate = "ValueError: DofTranslate : the axis, the speed and the amount must be finite";
    const char* const rotate = "ValueError: DofRotate : the axis, the speed and the amount must be finite";
    const char* const axis = "ValueError: DofRotate : the axis is too short or too long to turn about";
    // The value 1e39 is finite as a Python float but beyond the largest C float, about 3.4e38, so
    // it is refused like infinity. The axis 1e30 does fit a float, but its square does not, so it
    // cannot be brought to unit length.
    const struct
    {
        const char* call;
        const char* error;
    } cases[] = {
        {"skills.DofTranslate(door, 1, 0, 0, float('nan'), 100)", translate},
        {"skills.DofTranslate(door, 1, 0, 0, 1e39, 100)", translate},
        {"skills.DofTranslate(door, float('nan'), 0, 0, 50, 100)", translate},
        {"skills.DofTranslate(door, 1, 0, 0, 50, float('-inf'))", translate},
        {"skills.DofRotate(door, 0, 1, 0, float('nan'), 45)", rotate},
        {"skills.DofRotate(door, 0, 1, 0, 1e39, 45)", rotate},
        {"skills.DofRotate(door, float('nan'), 1, 0, 30, 45)", rotate},
        {"skills.DofRotate(door, 0, 1, 0, 30, float('inf'))", rotate},
        {"skills.DofRotate(door, 0, 0, 0, 30, 45)", axis},
        {"skills.DofRotate(door, 0, 1e30, 0, 30, 45)", axis},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call);
        // Clearing the flags makes sure that a reset request seen after the call was filed by this
        // call.
        mTable->mFlags = 0;
        EXPECT_EQ(Exec(c.call), c.error);
        EXPECT_FALSE(mTable->mFlags & TsMotorSkills::kResetRequested) << "nothing filed";
        // The skill is looped even though the call was refused, to show that nothing of the
        // refused numbers reaches the door's matrix.
        Run(std::strstr(c.call, "Rotate") ? TsDofRotateMSState::kName : TsDofTranslateMSState::kName, 10);
        EXPECT_TRUE(finite());
    }

    // The fastest slide a float holds ends on its goal in its first frame.
    const float start = Position().x;
    ASSERT_EQ(Exec("skills.DofTranslate(door, 1, 0, 0, 3e38, 100)"), "");
    // One frame at 3e38 would cover 5e36 units, so the step is cut to the 100 that remain. The
    // first loop moves the door and the second reports done, hence 1.
    EXPECT_EQ(Run(TsDofTranslateMSState::kName, 10), 1);
    EXPECT_NEAR(Position().x - start, 100.0f, 1e-3f);
    EXPECT_TRUE(finite());

    // Two of the longest, fastest slides a float holds on one axis: the second stops where its
    // next step would leave the finite range, and fails.
    for (int32_t slide = 0; slide < 2; ++slide)
    {
        // Each slide covers 5e36 per frame, so the first needs about 60 frames for 3e38. The
        // second can add only about 0.4e38 before passing the largest float, some 8 frames on. The
        // flags checked after the loop belong to the second slide, as they are cleared here each
        // time.
        mTable->mFlags = 0;
        ASSERT_EQ(Exec("skills.DofTranslate(door, 1, 0, 0, 3e38, 3e38)"), "");
        EXPECT_GE(Run(TsDofTranslateMSState::kName, 200), 0) << slide;
        EXPECT_TRUE(finite()) << slide;
    }
    EXPECT_GT(Position().x, 3e38f);
    EXPECT_TRUE(mTable->mFlags & TsMotorSkills::kFailed);
    EXPECT_FALSE(mTable->mFlags & TsMotorSkills::kSucceeded);
    const Vector home = {0.0f, 0.0f, 0.0f};
    // The door is put back at the origin, so the turn below does not start at the edge of the
    // float range.
    Frame::Translate(mDof->GetNode()->GetEngineFrame(), &home, kCombineReplace);
    Frame::SyncDirtyList();

    // The fastest turn a float holds, over a frame of two seconds: the step is cut at the target.
    ASSERT_EQ(Exec("skills.DofRotate(door, 0, 1, 0, 3e38, 90)"), "");
    // The first loop takes up the request. The clock then jumps two seconds, so that the next loop
    // sees a step of 6e38 degrees, more than a float holds, which must be cut to 90.
    mTable->LoopSkill(TsDofRotateMSState::kName);
    HbGameClock::Instance()->mGameTime += 2 * HbPerformanceFrequency();
    EXPECT_EQ(mTable->LoopSkill(TsDofRotateMSState::kName), 0);
    EXPECT_TRUE(finite());
    mWorld->Hooks().fillActorToolsModule = nullptr;
    mWorld->Hooks().fillSoundModule = nullptr;
}

} // namespace
} // namespace scriptworldtest
