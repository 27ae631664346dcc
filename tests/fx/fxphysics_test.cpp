// Simple physics: which registered objects a dirty support wakes, the fall, bounces and rest
// of a woken body on an object below, and the limits of the idle stack.
#include "fxlevel_fixture.h"

#include "fxphysics.h"
#include "fxbody.h"
#include "fx3dtype.h"
#include "win32testhooks.h"

#include <gtest/gtest.h>

namespace fxtest
{
namespace
{

// Drives the physics through its free functions, with the nodes and the collision block kept alive
// by the fixture. A registered node waits on an idle stack, PhysicsSetDirty on a support moves
// what rests on it into the active array, and PhysicsStep then moves the active bodies. Falling
// loops call Advance before each PhysicsStep, so that the step works with a fresh clock step. The
// entries outlive a single test, so the teardown empties them.
class Physics : public FxLevelTest
{
protected:
    void SetUp() override
    {
        FxLevelTest::SetUp();
        PhysicsInitConstants();
    }
    void TearDown() override
    {
        // Entries go first, while their nodes still exist. The nodes and the block follow, and the
        // base comes last because it releases the scene in which the block was created.
        PhysicsFreeAll();
        for (W3dNode* node : mNodes)
            node->Release();
        if (mBlock)
            W3dCollisionNode::DestroySubtree(mBlock);
        FxLevelTest::TearDown();
    }
    // mNodes keeps the one reference that NodeAt took, so a test must not release what it gets
    // here. A test that destroys its node in mid-run makes the frame itself.
    W3dFrame* Node(Vector at)
    {
        W3dFrame* node = NodeAt(at);
        mNodes.push_back(node);
        return node;
    }
    /// A collision box of half side 20 at the position, owned by a node, in the level's world.
    void Block(Vector at)
    {
        // Maximum corner first, then minimum, the order the world's box uses too. A block at y = 0
        // therefore has its top at y = 20.
        const float box[6] = {20, 20, 20, -20, -20, -20};
        Atomic* atomic = CreateBoxGeometry(box);
        // A failed ASSERT leaves only this helper: the calling test goes on, with mBlock still
        // null.
        ASSERT_NE(atomic, nullptr);
        Frame::Translate(atomic->object.frame, &at, kCombineReplace);
        AtomicOwner::Get(atomic)->owner = Node(at);
        mBlock = W3dCollisionNode::CreateForAtomic(atomic, mScene);
        ASSERT_NE(mBlock, nullptr);
    }
    // Reads the frame's own modelling matrix, the one NodeAt's Translate writes, so it needs no
    // hierarchy update after a step.
    static float Y(W3dNode* node) { return node->GetEngineFrame()->modelling.pos.y; }

    std::vector<W3dNode*> mNodes;
    W3dCollisionNode* mBlock = nullptr;
};

TEST_F(Physics, DirtySupportWakesOnlyWhatRestsOnIt)
{
    // Frame nodes have a bounding radius of 100: b = 57.7.
    W3dFrame* support = Node({0, 0, 0});
    // Offsets of 40 and -40 lie within 57.7 and dy is 100, so this is the one node that must wake.
    W3dFrame* above = Node({40, 100, -40});
    // An offset of 70 is within the radius of 100 but beyond 57.7: it would wake if the test used
    // the radius itself.
    W3dFrame* aside = Node({70, 100, 0});
    // Offsets of 10 pass the sideways test, which leaves dy = 0 as the only ground for refusal.
    W3dFrame* level = Node({10, 0, 10});
    for (W3dFrame* node : {support, above, aside, level})
        ASSERT_EQ(PhysicsRegister(node), 1);

    // Neither registered nor near the others. The call still returns 1, so its result does not
    // tell whether anything woke.
    W3dFrame* elsewhere = Node({1000, 0, 0});
    EXPECT_EQ(PhysicsSetDirty(elsewhere), 1);
    EXPECT_EQ(PhysicsActiveCount(), 0) << "nothing rests on it";

    EXPECT_EQ(PhysicsSetDirty(support), 1);
    EXPECT_EQ(PhysicsActiveCount(), 1);
    // Four were registered and one moved to the active array, which leaves three.
    EXPECT_EQ(PhysicsIdleCount(), 3);
    EXPECT_EQ(PhysicsBodyState(above), FxBody::kMoving);
    EXPECT_EQ(PhysicsBodyState(aside), FxBody::kRemoved) << "outside the inscribed cube";
    EXPECT_EQ(PhysicsBodyState(level), FxBody::kRemoved) << "dy = 0 does not rest on it";
    EXPECT_EQ(PhysicsBodyState(support), FxBody::kRemoved) << "the support itself";
}

TEST_F(Physics, WokenBodyFallsBouncesOnTheObjectBelowAndRests)
{
    Block({0, 0, 0}); // its top at y = 20, above the floor
    // Serves only to wake the crate, which is 70 above it. It is a bare frame node, and the crate
    // falls past its y = 50 to the block.
    W3dFrame* support = Node({0, 50, 0});
    W3dFrame* crate = Node({0, 120, 0});
    ASSERT_EQ(PhysicsRegister(crate), 1);
    ASSERT_EQ(PhysicsSetDirty(support), 1);
    ASSERT_EQ(PhysicsActiveCount(), 1);

    // Ticks in 1/60 s. The loop's cap of 600 frames is 10 s, twice a body's life, so a body that
    // never stops fails the test instead of hanging it.
    const int64_t step = HbPerformanceFrequency() / 60;
    int32_t frames = 0, bounces = 0;
    float last = Y(crate), lowest = last;
    bool falling = true;
    while (PhysicsBodyState(crate) == FxBody::kMoving && frames < 600)
    {
        Advance(step);
        PhysicsStep();
        ++frames;
        const float y = Y(crate);
        // Counts the turn from falling to rising once. With heights 22, 20, 21, 23 the count goes
        // up at 21; at 23 falling is already false. An equal height still counts as falling.
        if (falling && y > last)
            ++bounces;
        falling = y <= last;
        last = y;
        lowest = std::min(lowest, y);
    }
    EXPECT_EQ(PhysicsBodyState(crate), FxBody::kRemoved);
    EXPECT_GE(bounces, 2);
    EXPECT_LT(frames, 300) << "rests by its bounces, before the 5 s life ends";
    EXPECT_NEAR(Y(crate), 20.0f, 2.0f) << "on the block, not the floor";
    // Between frames the body may sink less than 5 below the block's top.
    EXPECT_GT(lowest, 15.0f);

    // The body already reads kRemoved, but its entry returns to the idle stack in a further step,
    // so the counts are read after this one.
    PhysicsStep();
    EXPECT_EQ(PhysicsActiveCount(), 0);
    EXPECT_EQ(PhysicsIdleCount(), 1) << "back on the idle stack";
}

TEST_F(Physics, ABodyGivenOtherCollisionSetsAfterItsRegistrationFallsOnTheBlock)
{
    Block({0, 0, 0});
    W3dFrame* support = Node({0, 50, 0});
    W3dFrame* crate = Node({0, 120, 0});
    // Each call makes a new node, because the two sets are cleared separately and cannot share a
    // root. The radius of 10 does not raise the rest height: the crate's origin ends near 20, not
    // 30.
    const auto sphere = [&]
    {
        return W3dCollisionNode::CreateForFrame(crate->GetEngineFrame(),
                                                W3dCollisionNode::NewSphere({{0.0f, 0.0f, 0.0f}, 10.0f}), mScene);
    };
    crate->GetMoveCollisionSet().SetRoot(sphere());
    crate->GetShootCollisionSet().SetRoot(sphere());
    ASSERT_EQ(PhysicsRegister(crate), 1);
    // As a script's LoadMoveCollisionSet and LoadShootCollisionSet do: the sets the
    // registration saw are freed, and new ones take their place.
    crate->ClearMoveCollisionSet();
    crate->GetMoveCollisionSet().SetRoot(sphere());
    crate->ClearShootCollisionSet();
    crate->GetShootCollisionSet().SetRoot(sphere());

    ASSERT_EQ(PhysicsSetDirty(support), 1);
    const int64_t step = HbPerformanceFrequency() / 60;
    for (int32_t frames = 0; PhysicsBodyState(crate) == FxBody::kMoving && frames < 600; ++frames)
    {
        Advance(step);
        PhysicsStep();
    }
    EXPECT_EQ(PhysicsBodyState(crate), FxBody::kRemoved);
    EXPECT_NEAR(Y(crate), 20.0f, 2.0f) << "on the block, every collide of the fall read the live sets";
}

TEST_F(Physics, FallBouncesAndRestAreTheSameAtOneAndTenMegahertz)
{
    // Velocities are kept per tick and the rest threshold per second: a frame of 1/60 s gives
    // the same path whatever the counter's frequency.
    struct Run
    {
        int32_t frames = 0, bounces = 0;
        float rest = 0.0f;
    };
    Block({0, 0, 0});
    W3dFrame* support = Node({0, 50, 0});
    auto fall = [&](int64_t hz) {
        // The order matters: the new frequency is set, the cached one dropped, and only then is
        // gravity computed again for the new tick length.
        Win32TestSetPerformanceFrequency(hz);
        HbPerformanceFrequencyResetForTest();
        PhysicsSetGravity();
        W3dFrame* crate = Node({0, 120, 0});
        Run run;
        EXPECT_EQ(PhysicsRegister(crate), 1);
        EXPECT_EQ(PhysicsSetDirty(support), 1);
        float last = Y(crate);
        bool falling = true;
        while (PhysicsBodyState(crate) == FxBody::kMoving && run.frames < 600)
        {
            // The division truncates: 166666 ticks at 10 MHz are 0.0166666 s, 16666 at 1 MHz are
            // 0.016666 s. The paths differ by that little, hence the tolerance of 0.05 on the rest
            // height below.
            Advance(hz / 60);
            PhysicsStep();
            ++run.frames;
            const float y = Y(crate);
            if (falling && y > last)
                ++run.bounces;
            falling = y <= last;
            last = y;
        }
        EXPECT_EQ(PhysicsBodyState(crate), FxBody::kRemoved) << hz;
        run.rest = Y(crate);
        PhysicsStep(); // back on the idle stack
        // Takes the first crate off the stack, so the second run starts with no entry but its own.
        EXPECT_EQ(PhysicsUnRegister(crate), 1) << hz;
        return run;
    };
    const Run fast = fall(10000000);
    const Run slow = fall(1000000);
    // The frequency setting outlives the test, so the same three steps are repeated; otherwise
    // later tests would still run at 1 MHz.
    Win32TestSetPerformanceFrequency(0);
    HbPerformanceFrequencyResetForTest();
    PhysicsSetGravity();

    EXPECT_GE(fast.bounces, 2);
    EXPECT_LT(fast.frames, 300);
    EXPECT_NEAR(fast.rest, 20.0f, 2.0f);
    EXPECT_EQ(slow.frames, fast.frames);
    EXPECT_EQ(slow.bounces, fast.bounces);
    EXPECT_NEAR(slow.rest, fast.rest, 0.05f);
}

TEST_F(Physics, WithoutGroundAWokenBodyStopsAtTheEndOfItsLife)
{
    // Far off the floor: no static ground below, no atomic.
    W3dFrame* support = Node({5000, 0, 0});
    W3dFrame* crate = Node({5000, 100, 0});
    ASSERT_EQ(PhysicsRegister(crate), 1);
    PhysicsSetDirty(support);
    const int64_t second = HbPerformanceFrequency();
    // 49 steps of 0.1 s make 4.9 s, just short of the end; the single step after the loop reaches
    // 5 s.
    for (int32_t i = 0; i < 49; ++i)
    {
        Advance(second / 10);
        PhysicsStep();
    }
    EXPECT_EQ(PhysicsBodyState(crate), FxBody::kMoving);
    Advance(second / 10);
    PhysicsStep();
    EXPECT_EQ(PhysicsBodyState(crate), FxBody::kRemoved) << "5 s after it was woken";
    EXPECT_LT(Y(crate), -10000.0f);
}

TEST_F(Physics, UnRegisterFindsOnlyIdleEntriesAndTheStackHoldsAHundredAndTwentyEight)
{
    W3dFrame* support = Node({0, 0, 0});
    W3dFrame* crate = Node({0, 100, 0});
    ASSERT_EQ(PhysicsRegister(crate), 1);
    PhysicsSetDirty(support);
    Advance(HbPerformanceFrequency() / 60);
    PhysicsStep();
    EXPECT_EQ(PhysicsUnRegister(crate), 0) << "it is falling";
    EXPECT_EQ(PhysicsUnRegister(support), 0) << "never registered";

    // One node may be registered many times, and each call takes an entry. The falling crate is in
    // the active array and does not count against the idle stack's limit.
    W3dFrame* many = Node({3000, 0, 0});
    for (int32_t i = 0; i < kPhysicsMaxEntries; ++i)
        ASSERT_EQ(PhysicsRegister(many), 1) << i;
    EXPECT_EQ(PhysicsRegister(many), 0) << "the 129th";
    EXPECT_EQ(PhysicsUnRegister(many), 1);
}

TEST_F(Physics, DestroyedNodesLeaveTheActiveArrayAndAreSkippedOnWakeUp)
{
    W3dFrame* support = Node({0, 0, 0});
    // Made by hand and not by Node, since mNodes would release it a second time in the teardown.
    W3dFrame* crate = W3dFrame::Create();
    crate->AddRef();
    Vector at = {0, 100, 0};
    Frame::Translate(crate->GetEngineFrame(), &at, kCombineReplace);
    ASSERT_EQ(PhysicsRegister(crate), 1);
    PhysicsSetDirty(support);
    ASSERT_EQ(PhysicsActiveCount(), 1);
    crate->Release(); // destroyed while it falls
    Advance(HbPerformanceFrequency() / 60);
    PhysicsStep();
    EXPECT_EQ(PhysicsActiveCount(), 0);
    // The entry comes back to the idle stack although its node is gone, so the next SetDirty meets
    // it there.
    EXPECT_EQ(PhysicsIdleCount(), 1);
    EXPECT_EQ(PhysicsSetDirty(support), 1) << "a gone node is skipped";
    EXPECT_EQ(PhysicsActiveCount(), 0);
}

} // namespace
} // namespace fxtest
