// The movement controller on a four-bone model made by the writers: root motion over loops,
// starts part-way, blend weights and the current channel, the step's flags, turns, the goal
// and the ground snap, and what the controller leaves behind.
#include "animmovectrl.h"

#include "animation.h"
#include "animationwriter.h"
#include "clump.h"
#include "clumpwriter.h"
#include "collisiontreewriter.h"
#include "frame.h"
#include "geometry.h"
#include "hbchunkstream.h"
#include "hbclock.h"
#include "hierarchy.h"
#include "hierarchywriter.h"
#include "material.h"
#include "navgraphwriter.h"
#include "rdanim.h"
#include "rdanimchannel.h"
#include "rdanimmotor.h"
#include "rdmodel.h"
#include "rdskeleton.h"
#include "renderer_fixture.h"
#include "scene_fixture.h"
#include "scriptworld_fixture.h"
#include "scriptworldmanager.h"
#include "skeletonwriter.h"
#include "stdkey.h"
#include "stream.h"
#include "tsanimactor.h"
#include "tsastarpathfinder.h"
#include "w3danimobject.h"
#include "w3dcollision.h"
#include "w3dframe.h"
#include "w3dlevel.h"
#include "walkermodel.h"
#include "watomicowner.h"
#include "world.h"
#include "worldwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
constexpr int32_t kAll = 1;
/// "Head" in the bone-name table.
constexpr int32_t kHeadBone = 27;
constexpr float kPi = 3.14159265f;

/// An actor whose ground snap is recorded and answers as told.
class GroundActor : public TsAnimActor
{
public:
    int32_t SnapToGround(const Vector* offset) override
    {
        mSnaps.push_back(offset ? *offset : Vector{0, 0, 0});
        return mSnapAnswer;
    }
    int32_t FindGround(const Vector*, float* height) override
    {
        *height = GetNode()->GetWorldPosition()->y;
        return mSnapAnswer;
    }
    std::vector<Vector> mSnaps;
    int32_t mSnapAnswer = 1;
};

/// An animated actor on the four-bone model, with its movement controller.
GroundActor* MakeWalker()
{
    int32_t built = 0;
    W3dAnimObject* model = WalkerModel::Create(nullptr, &built);
    if (!model)
        return nullptr;
    EXPECT_EQ(built, 1) << "the model takes the clump and the motor the model";
    auto* actor = new GroundActor();
    actor->AddRef();
    actor->SetModel(model);
    return actor;
}

/// The root moves by rootMove and turns by yaw degrees about y over one second; the other
/// bones hold still.
RdAnimation* BuildAnim(const char* name, Vector rootMove, float yaw = 0.0f)
{
    int32_t setUp = 0;
    RdAnimation* resource =
        WalkerModel::ReadAnimation(WalkerModel::AnimationBytes(rootMove, yaw, 0.0f, 1.0f), name, "walk.anm", &setUp);
    EXPECT_EQ(setUp, 1);
    return resource;
}

class AnimMove : public renderertest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        if (HasFatalFailure())
            return;
        Started();
        HbGameClock* clock = HbGameClock::Instance();
        clock->mGameTime = 0;
        clock->mStepSeconds = 0.0f;

        mActor = MakeWalker();
        ASSERT_NE(mActor, nullptr);
        mModel = static_cast<W3dAnimObject*>(mActor->GetNode());
        mController = mActor->GetMoveController();
        ASSERT_NE(mController, nullptr);
        mWalk = MakeAnim("WALK", {0, 0, 120});
    }
    void TearDown() override
    {
        if (mActor)
            mActor->Release();
        for (RdAnimation* a : mAnims)
            a->Release();
        RendererTest::TearDown();
    }

    RdAnimation* MakeAnim(const char* name, Vector rootMove, float yaw = 0.0f)
    {
        RdAnimation* resource = BuildAnim(name, rootMove, yaw);
        resource->AddRef();
        mAnims.push_back(resource);
        return resource;
    }

    static int64_t Ticks(double seconds) { return int64_t(seconds * double(HbPerformanceFrequency()) + 0.5); }

    /// One frame of the motor after seconds of game clock.
    void Tick(double seconds)
    {
        HbGameClock* clock = HbGameClock::Instance();
        clock->mGameTime += Ticks(seconds);
        clock->mStepSeconds = float(seconds);
        mModel->GetMotor().Update();
    }

    Vector Position() { return ::Frame::GetWorldMatrix(mModel->GetEngineFrame())->pos; }
    Vector Facing() { return ::Frame::GetWorldMatrix(mModel->GetEngineFrame())->at; }

    GroundActor* mActor = nullptr;
    W3dAnimObject* mModel = nullptr;
    AnimMoveCtrl* mController = nullptr;
    RdAnimation* mWalk = nullptr;
    std::vector<RdAnimation*> mAnims;
};

TEST_F(AnimMove, WalkLoopsMoveTheRootDistanceAlongTheFacingWithoutJumps)
{
    // Facing +x: the walk's forward root motion goes that way in the world.
    const Vector up = {0, 1, 0};
    ::Frame::Rotate(mModel->GetEngineFrame(), &up, 90.0f, 1);
    const Vector facing = Facing();
    ASSERT_NEAR(facing.x, 1.0f, 1e-5f);

    mController->SetFlags(0);
    HbHandlePtr handle = mController->PlayAnim(mWalk, kAll, 0, 0, 1);
    ASSERT_TRUE(handle.IsValid());
    float before = 0.0f;
    for (int i = 0; i < 50; ++i)
    {
        Tick(0.05);
        const float along = Position().x;
        EXPECT_NEAR(along - before, 6.0f, 0.01f) << "frame " << i;
        EXPECT_NEAR(mController->GetLastDistance(), 6.0f, 0.01f);
        before = along;
    }
    EXPECT_NEAR(Position().x, 300.0f, 0.01f);
    EXPECT_NEAR(Position().z, 0.0f, 0.01f);
    EXPECT_NEAR(Position().y, 0.0f, 0.01f);
    EXPECT_NEAR(Facing().x, 1.0f, 1e-5f) << "no turn";

    // The skeleton stays in place: the root bone plays the identity.
    Hierarchy* h = mModel->GetMotor().GetModel()->GetHierarchy();
    const auto* root = static_cast<const StdInterpFrame*>(AnimInterpolator::GetInterpFrame(h->interpolator, 0));
    EXPECT_EQ(root->t.x, 0.0f);
    EXPECT_EQ(root->t.y, 0.0f);
    EXPECT_EQ(root->t.z, 0.0f);
    EXPECT_EQ(root->q.w, 1.0f);
    EXPECT_EQ(mModel->GetMotor().GetProcChannelCount(), 1) << "one root channel";
}

TEST_F(AnimMove, StartsPartWayPresetTheRootAndWeightsScaleIt)
{
    struct Case
    {
        const char* what;
        uint32_t flags;
        double blendIn;
        float expected;
    };
    // The first frame of a walk started at 0.4 s; 0.05 s of it moves 6 units.
    const Case cases[] = {
        {"preset x and z: that frame's delta only", AnimMoveCtrl::kPresetRootX | AnimMoveCtrl::kPresetRootZ, 0, 6.0f},
        {"no preset: the skipped time too", 0, 0, 54.0f},
        {"half weight halves it", 0x800 | AnimMoveCtrl::kPresetRootZ, 0.1, 3.0f},
        {"without 0x800 the weight does not count", AnimMoveCtrl::kPresetRootZ, 0.1, 6.0f},
    };
    for (const Case& c : cases)
    {
        ::Frame::SetIdentity(mModel->GetEngineFrame());
        mController->SetFlags(c.flags);
        HbHandlePtr handle = mController->PlayAnim(mWalk, kAll, Ticks(c.blendIn), Ticks(0.4), 1);
        ASSERT_TRUE(handle.IsValid()) << c.what;
        Tick(0.05);
        EXPECT_NEAR(Position().z, c.expected, 0.02f) << c.what;
        EXPECT_NEAR(Position().x, 0.0f, 0.01f) << c.what;
        mModel->GetMotor().RemoveChannel(mController->GetCurrentChannelId());
    }
}

TEST_F(AnimMove, CurrentChannelOnlyIgnoresTheChannelBlendingOut)
{
    RdAnimation* side = MakeAnim("SIDE", {120, 0, 0});
    for (uint32_t flags : {0u, uint32_t(AnimMoveCtrl::kCurrentChannelOnly)})
    {
        ::Frame::SetIdentity(mModel->GetEngineFrame());
        mController->SetFlags(flags);
        mController->PlayAnim(mWalk, kAll, 0, 0, 1);
        mController->PlayAnim(side, kAll, 0, 0, 1);
        Tick(0.05);
        EXPECT_NEAR(Position().x, 6.0f, 0.01f) << flags;
        EXPECT_NEAR(Position().z, flags ? 0.0f : 6.0f, 0.01f) << flags;
        mModel->GetMotor().RemoveAllChannels();
    }
}

TEST_F(AnimMove, StepFlagsScaleCapReverseAndRedirect)
{
    struct Case
    {
        const char* what;
        uint32_t flags;
        float scale, maximum;
        Vector direction, expected;
    };
    const Case cases[] = {
        {"plain", 0, 0.5f, 1e30f, {0, 0, 1}, {0, 0, 6}},
        {"0x8 scales", AnimMoveCtrl::kScaleStep, 0.5f, 1e30f, {0, 0, 1}, {0, 0, 3}},
        {"maximum step", 0, 1, 2.0f, {0, 0, 1}, {0, 0, 2}},
        {"0x2000 reverses", AnimMoveCtrl::kReverseStep, 1, 1e30f, {0, 0, 1}, {0, 0, -6}},
        {"0x1 goes along the direction", AnimMoveCtrl::kAlongDirection, 1, 1e30f, {3, 0, 4}, {3.6f, 0, 4.8f}},
        {"0x1 with a zero direction stays", AnimMoveCtrl::kAlongDirection, 1, 1e30f, {0, 0, 0}, {0, 0, 0}},
    };
    mController->PlayAnim(mWalk, kAll, 0, 0, 1);
    for (const Case& c : cases)
    {
        ::Frame::SetIdentity(mModel->GetEngineFrame());
        mController->SetFlags(c.flags);
        mController->SetStepScale(c.scale);
        mController->SetMaxStep(c.maximum);
        mController->SetDirection(&c.direction);
        Tick(0.05);
        const Vector p = Position();
        EXPECT_NEAR(p.x, c.expected.x, 0.01f) << c.what;
        EXPECT_NEAR(p.y, c.expected.y, 0.01f) << c.what;
        EXPECT_NEAR(p.z, c.expected.z, 0.01f) << c.what;
    }
    // Scale and maximum last one frame.
    ::Frame::SetIdentity(mModel->GetEngineFrame());
    mController->SetFlags(AnimMoveCtrl::kScaleStep);
    Tick(0.05);
    EXPECT_NEAR(Position().z, 6.0f, 0.01f);
}

// A climb's step kept between two heights for a frame: up no further than the upper, down no
// further than the lower, a node already beyond one not pulled back, the sideways part kept; the
// next frame moves freely again.
TEST_F(AnimMove, AHeightRangeKeepsTheFramesStepBetweenItsHeights)
{
    RdAnimation* climb = MakeAnim("CLIMB", {0, 120, 60});
    RdAnimation* down = MakeAnim("DOWN", {0, -120, 0});
    const float kOpen = AnimMoveCtrl::kNoMaximum;
    const struct
    {
        const char* what;
        RdAnimation* anim;
        float from, low, high;
        float y, z; ///< where the frame leaves him
    } cases[] = {
        {"up within it", climb, 0.0f, -kOpen, 10.0f, 6.0f, 3.0f},
        {"up to its top", climb, 0.0f, -kOpen, 2.0f, 2.0f, 3.0f},
        {"up from over its top", climb, 5.0f, -kOpen, 2.0f, 5.0f, 3.0f},
        {"down to its foot", down, 0.0f, -4.0f, kOpen, -4.0f, 0.0f},
        {"down from under its foot", down, -9.0f, -4.0f, kOpen, -9.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The last case's animation plays on beside this one's: this one's motion only.
        mController->SetFlags(AnimMoveCtrl::kCurrentChannelOnly);
        mController->PlayAnim(c.anim, kAll, 0, 0, 1);
        ::Frame::SetIdentity(mModel->GetEngineFrame());
        const Vector start = {0.0f, c.from, 0.0f};
        ::Frame::Translate(mModel->GetEngineFrame(), &start, kCombineReplace);
        mController->SetHeightRange(c.low, c.high);
        Tick(0.05);
        EXPECT_NEAR(Position().y, c.y, 0.01f);
        EXPECT_NEAR(Position().z, c.z, 0.01f);
        Tick(0.05);
        EXPECT_NEAR(Position().y, c.y + (c.anim == climb ? 6.0f : -6.0f), 0.01f) << "for one frame only";
    }
}

TEST_F(AnimMove, TurnsByTheSkillAngleOrTheRootYaw)
{
    // The skill's turn: the frame turns, then the step goes along the new facing.
    mController->PlayAnim(mWalk, kAll, 0, 0, 1);
    mController->SetSpeed(30.0f);
    Tick(0.05);
    Vector at = Facing();
    EXPECT_NEAR(std::fabs(std::atan2(at.x, at.z)) * 180.0f / kPi, 30.0f, 0.01f);
    Vector p = Position();
    EXPECT_NEAR(p.x, 6.0f * at.x, 0.01f);
    EXPECT_NEAR(p.z, 6.0f * at.z, 0.01f);
    Tick(0.05);
    EXPECT_NEAR(std::fabs(std::atan2(Facing().x, Facing().z)) * 180.0f / kPi, 30.0f, 0.01f) << "one frame";

    // A walk turning 90 degrees over its second: with 0x4 the actor turns by the root's yaw
    // and its step loses the part that goes sideways in the turned frame.
    RdAnimation* turn = MakeAnim("TURN", {0, 0, 100}, 90.0f);
    for (uint32_t flags : {0u, uint32_t(AnimMoveCtrl::kApplyYaw)})
    {
        mModel->GetMotor().RemoveAllChannels();
        ::Frame::SetIdentity(mModel->GetEngineFrame());
        mController->SetFlags(flags);
        mController->PlayAnim(turn, kAll, 0, 0, 0);
        Tick(0.1);
        at = Facing();
        p = Position();
        if (!flags)
        {
            EXPECT_NEAR(at.z, 1.0f, 1e-5f);
            EXPECT_NEAR(p.z, 10.0f, 0.01f);
            EXPECT_NEAR(p.x, 0.0f, 0.01f);
            continue;
        }
        EXPECT_NEAR(std::fabs(std::atan2(at.x, at.z)) * 180.0f / kPi, 9.0f, 0.05f);
        const float forward = 10.0f * std::cos(9.0f * kPi / 180.0f);
        EXPECT_NEAR(p.x, forward * at.x, 0.02f);
        EXPECT_NEAR(p.z, forward * at.z, 0.02f);
        // The next frame turns by the yaw since the last one, not by the whole angle.
        Tick(0.1);
        EXPECT_NEAR(std::fabs(std::atan2(Facing().x, Facing().z)) * 180.0f / kPi, 18.0f, 0.05f);
    }
    // A looping turn goes on turning the same way over its loops.
    RdAnimation* spin = MakeAnim("SPIN", {0, 0, 0}, 90.0f);
    mModel->GetMotor().RemoveAllChannels();
    ::Frame::SetIdentity(mModel->GetEngineFrame());
    mController->PlayAnim(spin, kAll, 0, 0, 1);
    for (int i = 0; i < 15; ++i)
        Tick(0.1);
    EXPECT_NEAR(std::fabs(std::atan2(Facing().x, Facing().z)) * 180.0f / kPi, 135.0f, 0.1f);

    // A root turning the other way turns the actor the other way.
    const float right = Facing().x;
    RdAnimation* left = MakeAnim("LEFT", {0, 0, 100}, -90.0f);
    mModel->GetMotor().RemoveAllChannels();
    ::Frame::SetIdentity(mModel->GetEngineFrame());
    mController->PlayAnim(left, kAll, 0, 0, 0);
    Tick(0.1);
    EXPECT_NEAR(Facing().x, -std::sin(9.0f * kPi / 180.0f) * (right > 0 ? 1.0f : -1.0f), 1e-3f);
}

TEST_F(AnimMove, GoalStopsTheWalkOnIt)
{
    const Vector goal = {0, 55, 100};
    mController->SetGoal(&goal);
    EXPECT_TRUE(mController->GetMoveFlags() & AnimMoveCtrl::kStopOnGoal);
    mController->PlayAnim(mWalk, kAll, 0, 0, 1);
    for (int i = 0; i < 40; ++i)
        Tick(0.05);
    EXPECT_NEAR(Position().z, 100.0f, 0.01f);
    EXPECT_NEAR(Position().y, 0.0f, 0.01f) << "the goal's height does not count";
    EXPECT_EQ(mController->GetLastDistance(), 0.0f);
}

TEST_F(AnimMove, GroundFollowingGoesThroughTheSnapAndReportsARefusal)
{
    mController->SetFlags(AnimMoveCtrl::kFollowGround);
    mController->PlayAnim(mWalk, kAll, 0, 0, 1);
    Tick(0.05);
    ASSERT_EQ(mActor->mSnaps.size(), 1u);
    EXPECT_NEAR(mActor->mSnaps[0].z, 6.0f, 0.01f);
    EXPECT_NEAR(Position().z, 0.0f, 1e-6f) << "the snap places the node, not the controller";
    EXPECT_EQ(mController->GetFlags(), 0u);
    EXPECT_NEAR(mController->GetLastDistance(), 6.0f, 0.01f);

    mActor->mSnapAnswer = 0;
    Tick(0.05);
    EXPECT_EQ(mController->GetFlags(), AnimMoveCtrl::kGroundRefused);
    EXPECT_EQ(mController->GetLastDistance(), 0.0f);
}

TEST_F(AnimMove, ResetPlayAndReleaseLeaveTheMotorClean)
{
    RdAnimMotor& motor = mModel->GetMotor();
    EXPECT_FALSE(mController->PlayAnim(nullptr, kAll, 0, 0, 1).IsValid());
    EXPECT_FALSE(mController->PlayAnim(mWalk, 77, 0, 0, 1).IsValid()) << "no such profile";
    EXPECT_EQ(mController->IsBoneTargetSet(0), 0);

    mController->SetMode(AnimMoveCtrl::kModeWalls);
    mController->SetFlags(AnimMoveCtrl::kScaleStep);
    HbHandlePtr first = mController->PlayAnim(mWalk, kAll, 0, 0, 1);
    const uint16_t root = mController->GetRootChannelId();
    ASSERT_NE(root, 0);
    HbHandlePtr second = mController->PlayAnim(mWalk, kAll, 0, 0, 1);
    EXPECT_NE(mController->GetRootChannelId(), root) << "the root channel is replaced";
    EXPECT_EQ(motor.GetChannel(root), nullptr);
    EXPECT_EQ(motor.GetProcChannelCount(), 1);

    mController->Reset();
    EXPECT_EQ(mController->GetRootChannelId(), 0);
    EXPECT_EQ(motor.GetProcChannelCount(), 0);
    EXPECT_EQ(mController->GetMode(), 0u);
    EXPECT_EQ(mController->GetMoveFlags(), 0u);
    EXPECT_EQ(motor.GetAnimChannelCount(), 2) << "channels play on";

    // A new model: the old controller goes first and takes its channels with it, while the
    // old model lives on elsewhere.
    mModel->AddRef();
    W3dAnimObject* old = mModel;
    W3dAnimObject* next = W3dAnimObject::Create();
    mActor->SetModel(next);
    EXPECT_EQ(old->GetMotor().GetAnimChannelCount(), 0);
    EXPECT_EQ(old->GetMotor().GetProcChannelCount(), 0);
    EXPECT_FALSE(first.IsValid());
    const Vector was = ::Frame::GetWorldMatrix(old->GetEngineFrame())->pos;
    old->GetMotor().Update();
    EXPECT_EQ(::Frame::GetWorldMatrix(old->GetEngineFrame())->pos.z, was.z) << "no step after the controller";
    old->Release();
    mModel = next;
    EXPECT_NE(mActor->GetMoveController(), nullptr);
}

TEST_F(AnimMove, AControllerKeptPastItsActorMovesNothing)
{
    mController->PlayAnim(mWalk, kAll, 0, 0, 1);
    mController->AddRef();
    mModel->AddRef();
    EXPECT_EQ(mController->GetActor(), mActor);
    mActor->Release();
    mActor = nullptr;
    EXPECT_EQ(mController->GetActor(), nullptr);
    Tick(0.05);
    EXPECT_EQ(Position().z, 0.0f);
    mController->Release();
    EXPECT_EQ(mModel->GetMotor().GetAnimChannelCount(), 0);
    mModel->Release();
}

/// A vertical wall from (x0, z0) to (x1, z1), y from low to high (-100 to 300); its face is up x
/// (p1 - p0).
struct Wall
{
    float x0, z0, x1, z1;
    std::array<uint8_t, 4> colour = {200, 0, 0, 255};
    float low = -100.0f, high = 300.0f;
};

World* MakeWorld(const std::vector<Wall>& walls)
{
    WorldDescription d;
    WorldDescription::Leaf leaf;
    std::vector<std::array<uint16_t, 3>> triangles;
    for (size_t i = 0; i < walls.size(); ++i)
    {
        const Wall& w = walls[i];
        GeometryDescription::Material material;
        material.colour = w.colour;
        d.materials.push_back(material);
        d.listEntries.push_back(int32_t(i));
        const auto base = uint16_t(leaf.positions.size() / 3);
        for (float y : {w.low, w.high})
            for (int end = 0; end < 2; ++end)
                leaf.positions.insert(leaf.positions.end(), {end ? w.x1 : w.x0, y, end ? w.z1 : w.z0});
        for (std::array<uint16_t, 3> t : {std::array<uint16_t, 3>{0, 2, 1}, std::array<uint16_t, 3>{1, 2, 3}})
        {
            triangles.push_back({uint16_t(base + t[0]), uint16_t(base + t[1]), uint16_t(base + t[2])});
            leaf.triangles.push_back(
                {uint16_t(base + t[0]), uint16_t(base + t[1]), uint16_t(base + t[2]), uint16_t(i)});
        }
    }
    leaf.extension = CollisionTreeWriter::WriteExtension(
        CollisionTreeWriter::WritePluginData(CollisionTreeWriter::Build(leaf.positions, triangles, 4)));
    d.leaves.push_back(leaf);
    d.box = {1000, 400, 1000, -1000, -200, -1000};
    return renderertest::ReadWorldChunk(WorldWriter::Write(d));
}

/// A wall across z = 100 from y = -100 to 300, its face towards -z.
World* MakeWallWorld(std::array<uint8_t, 4> colour = {200, 0, 0, 255})
{
    return MakeWorld({{-1000, 100, 1000, 100, colour}});
}

class AnimMoveWall : public AnimMove
{
protected:
    void SetUp() override
    {
        AnimMove::SetUp();
        if (HasFatalFailure())
            return;
        mWorld = MakeWallWorld();
        ASSERT_NE(mWorld, nullptr);
        mController->SetCollisionWorlds(mWorld, nullptr);
    }
    void TearDown() override
    {
        mController->SetCollisionWorlds(nullptr, nullptr);
        if (mWorld)
            World::Destroy(mWorld);
        AnimMove::TearDown();
    }
    /// Walks diagonally (+x, +z) into the wall from just before it.
    void WalkIntoWall(uint32_t flags)
    {
        const float radius = mModel->GetBoundingSphere()->radius;
        const Vector start = {0, 0, 100 - radius - 1.0f};
        ::Frame::Translate(mModel->GetEngineFrame(), &start, 2);
        mController->SetMode(AnimMoveCtrl::kModeWalls);
        mController->SetFlags(flags | AnimMoveCtrl::kAlongDirection);
        mController->PlayAnim(mWalk, kAll, 0, 0, 1);
    }
    void Walk(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            const Vector diagonal = {1, 0, 1};
            mController->SetDirection(&diagonal);
            Tick(0.05);
        }
    }
    World* mWorld = nullptr;
};

TEST_F(AnimMoveWall, AWallStopsTheWalkOrItSlidesAlongIt)
{
    ASSERT_GT(mModel->GetBoundingSphere()->radius, 0.0f);
    struct Case
    {
        uint32_t flags;
        bool slides;
    } cases[] = {{0, false}, {AnimMoveCtrl::kSlideWalls, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        ::Frame::SetIdentity(mModel->GetEngineFrame());
        mController->Reset();
        mController->SetCollisionWorlds(mWorld, nullptr);
        WalkIntoWall(c.flags);
        const float reach = 100.0f - mModel->GetBoundingSphere()->radius;
        Walk(10);
        EXPECT_TRUE(mController->GetFlags() & AnimMoveCtrl::kHitWall);
        EXPECT_LE(Position().z, reach + 0.01f) << "never through the wall";
        EXPECT_GT(Position().z, reach - 0.5f) << "up to it";
        if (c.slides)
        {
            EXPECT_GT(Position().x, 30.0f) << "the step along x goes on";
            EXPECT_GT(mController->GetLastDistance(), 0.0f);
        }
        else
        {
            // Up to the wall within the first step, then still.
            EXPECT_LT(Position().x, 1.0f);
            EXPECT_EQ(mController->GetLastDistance(), 0.0f);
        }
    }
}

TEST_F(AnimMoveWall, AWallTheStepLeavesOrAFloorDoesNotStopIt)
{
    // Walking away from the wall's face: the wall does not count.
    const float radius = mModel->GetBoundingSphere()->radius;
    const Vector start = {0, 0, 100 - radius + 0.5f};
    ::Frame::Translate(mModel->GetEngineFrame(), &start, 2);
    mController->SetMode(AnimMoveCtrl::kModeWalls);
    mController->SetFlags(AnimMoveCtrl::kAlongDirection);
    mController->PlayAnim(mWalk, kAll, 0, 0, 1);
    for (int i = 0; i < 5; ++i)
    {
        const Vector back = {0, 0, -1};
        mController->SetDirection(&back);
        Tick(0.05);
    }
    EXPECT_EQ(mController->GetFlags(), 0u);
    EXPECT_LT(Position().z, start.z - 20.0f);
}

TEST_F(AnimMoveWall, ACornerRefusesTheStepWhereOneWallLetsItSlide)
{
    // A second wall across x = 100 facing -x: the walker slides along the first wall into the
    // corner and stays there, on the near side of both.
    mController->SetCollisionWorlds(nullptr, nullptr);
    World::Destroy(mWorld);
    mWorld = MakeWorld({{-1000, 100, 1000, 100}, {100, 1000, 100, -1000}});
    ASSERT_NE(mWorld, nullptr);
    mController->SetCollisionWorlds(mWorld, nullptr);
    WalkIntoWall(AnimMoveCtrl::kSlideWalls);
    Walk(60);
    const float radius = mModel->GetBoundingSphere()->radius;
    EXPECT_TRUE(mController->GetFlags() & AnimMoveCtrl::kHitWall);
    EXPECT_EQ(mController->GetLastDistance(), 0.0f) << "the corner refuses";
    EXPECT_GT(Position().x, 100.0f - radius - 10.0f) << "it slid up to the corner";
    EXPECT_LE(Position().x, 100.0f - radius + 0.1f);
    EXPECT_LE(Position().z, 100.0f - radius + 0.1f);
}

TEST_F(AnimMoveWall, PushedAtABoxTheWalkerSlidesAlongItStandsHeadOnAndRoundsItsCorner)
{
    // A box from x -400 to 400 and z 100 to 300; the walker (its bounds' sphere, radius r) walks
    // at its south face at 120 units a second, the way given (degrees from head-on, +x positive),
    // turned to the second way half way through, at 60 and at 15 frames a second.
    mController->SetCollisionWorlds(nullptr, nullptr);
    World::Destroy(mWorld);
    mWorld = MakeWorld({{400, 100, -400, 100}, {-400, 100, -400, 300}, {-400, 300, 400, 300}, {400, 300, 400, 100}});
    ASSERT_NE(mWorld, nullptr);
    const float r = mModel->GetBoundingSphere()->radius;
    const float cx = mModel->GetBoundingSphere()->centre.x, cz = mModel->GetBoundingSphere()->centre.z;
    struct Case
    {
        const char* what;
        float x;
        float first, then; ///< degrees from head-on
        float alongFrom;   ///< how far along x he must go in the second half, at least
        bool stands;       ///< still in the second half
    } cases[] = {
        {"head-on", 0, 0, 0, 0, true},
        {"30 degrees off head-on", 0, 30, 30, 20, false},
        {"head-on, then 45 degrees off it", 0, 0, 45, 30, false},
        {"head-on with his middle past the box's corner", 400 + 5 - cx, 0, 0, 0, false},
    };
    for (float frame : {1.0f / 60.0f, 1.0f / 15.0f})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.what << " at " << 1.0f / frame << " frames a second");
            mModel->GetMotor().RemoveAllChannels();
            ::Frame::SetIdentity(mModel->GetEngineFrame());
            mController->Reset();
            mController->SetCollisionWorlds(mWorld, nullptr);
            const Vector start = {c.x, 0, 100 - r - cz - 40};
            ::Frame::Translate(mModel->GetEngineFrame(), &start, 2);
            mController->SetMode(AnimMoveCtrl::kModeWalls);
            mController->SetFlags(AnimMoveCtrl::kSlideWalls | AnimMoveCtrl::kAlongDirection);
            mController->PlayAnim(mWalk, kAll, 0, 0, 1);
            const int frames = int(3.0f / frame);
            std::vector<Vector> places;
            for (int i = 0; i < frames; ++i)
            {
                const float a = (i < frames / 2 ? c.first : c.then) * kPi / 180.0f;
                const Vector way = {std::sin(a), 0, std::cos(a)};
                mController->SetDirection(&way);
                Tick(frame);
                places.push_back(Position());
                // Never into the box: his sphere's middle stays r from it.
                const Vector& p = places.back();
                const float dx = std::max(std::fabs(p.x + cx) - 400.0f, 0.0f);
                const float dz = std::max(std::max(100.0f - (p.z + cz), p.z + cz - 300.0f), 0.0f);
                ASSERT_GE(std::hypot(dx, dz), r - 0.01f) << "frame " << i;
            }
            const Vector& half = places[size_t(frames / 2)];
            const Vector& end = places.back();
            // Never back and forth from a frame to the next.
            for (size_t i = 2; i < places.size(); ++i)
            {
                const float a[2] = {places[i].x - places[i - 1].x, places[i].z - places[i - 1].z};
                const float b[2] = {places[i - 1].x - places[i - 2].x, places[i - 1].z - places[i - 2].z};
                EXPECT_GE(a[0] * b[0] + a[1] * b[1], -1e-4f) << "shook at frame " << i;
            }
            if (c.stands)
            {
                EXPECT_NEAR(end.z, half.z, 1e-3f) << "crept";
                EXPECT_NEAR(end.x, half.x, 1e-3f) << "slid";
                EXPECT_GT(end.z + cz, 100.0f - r - 120.0f * frame / 16.0f - 0.01f) << "stopped short of the face";
            }
            else if (c.alongFrom > 0.0f)
            {
                EXPECT_GT(end.x - half.x, c.alongFrom) << "ran on the spot";
                EXPECT_NEAR(end.z + cz, 100.0f - r, 0.5f) << "not along the face";
            }
            else
                EXPECT_GT(end.z + cz, 300.0f) << "did not go round the corner";
        }
}

TEST_F(AnimMoveWall, SlidingAlongAThinWallTowardItsEndTheWalkerGoesRoundTheEnd)
{
    // A wall 400 long and 10 thick (x -400 to 0, z 0 to 10). The walker comes at one of its long
    // faces 30 degrees from head-on, toward one of its ends: he slides along the face, rounds the
    // 10-wide end and goes on past it. Once with only the body's sphere, once with a finer sphere
    // inside it deciding, as on a figure.
    mController->SetCollisionWorlds(nullptr, nullptr);
    World::Destroy(mWorld);
    mWorld = MakeWorld({{0, 0, -400, 0}, {-400, 0, -400, 10}, {-400, 10, 0, 10}, {0, 10, 0, 0}});
    ASSERT_NE(mWorld, nullptr);
    struct Case
    {
        const char* what;
        float face; ///< +1 the north face (z 10), -1 the south (z 0)
        float end;  ///< +1 the east end (x 0), -1 the west (x -400)
    } cases[] = {
        {"north face toward the east end", 1, 1},
        {"north face toward the west end", 1, -1},
        {"south face toward the east end", -1, 1},
        {"south face toward the west end", -1, -1},
    };
    for (bool fine : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.what << (fine ? ", a finer sphere deciding" : ""));
            mModel->GetMotor().RemoveAllChannels();
            mModel->GetMoveCollisionSet().Clear();
            ::Frame::SetIdentity(mModel->GetEngineFrame());
            mController->Reset();
            mController->SetCollisionWorlds(mWorld, nullptr);
            Sphere body = *mModel->GetBoundingSphere();
            if (fine)
            {
                ::Frame* frame = ::Frame::Create();
                ASSERT_NE(frame, nullptr);
                // Up the body's middle: the bounds' sphere meets a wall first.
                const Vector up = {body.centre.x, body.centre.y + 5.0f, body.centre.z};
                ::Frame::Translate(frame, &up, 2);
                ::Frame::AddChild(mModel->GetEngineFrame(), frame);
                body = {up, body.radius * 0.6f};
                W3dCollisionNode* sphere = W3dCollisionNode::CreateForFrame(
                    frame, W3dCollisionNode::NewSphere(Sphere{{0, 0, 0}, body.radius}), nullptr);
                ASSERT_NE(sphere, nullptr);
                mModel->GetMoveCollisionSet().SetRoot(sphere);
            }
            const float r = body.radius, cx = body.centre.x, cz = body.centre.z;
            // 100 before the end along the face, 20 off it.
            const float endX = c.end > 0 ? 0.0f : -400.0f;
            const float faceZ = c.face > 0 ? 10.0f : 0.0f;
            const Vector start = {endX - c.end * 100.0f - cx, 0, faceZ + c.face * (r + 20.0f) - cz};
            ::Frame::Translate(mModel->GetEngineFrame(), &start, 2);
            mController->SetMode(AnimMoveCtrl::kModeWalls);
            mController->SetFlags(AnimMoveCtrl::kSlideWalls | AnimMoveCtrl::kAlongDirection);
            mController->PlayAnim(mWalk, kAll, 0, 0, 1);
            const float a = 30.0f * kPi / 180.0f;
            const Vector way = {c.end * std::sin(a), 0, -c.face * std::cos(a)};
            for (int i = 0; i < 240; ++i)
            {
                mController->SetDirection(&way);
                Tick(1.0 / 60.0);
                const Vector p = Position();
                const float dx = std::max(std::max(-400.0f - (p.x + cx), p.x + cx), 0.0f);
                const float dz = std::max(std::max(-(p.z + cz), p.z + cz - 10.0f), 0.0f);
                ASSERT_GE(std::hypot(dx, dz), r - 0.01f) << "into the wall at frame " << i;
            }
            // Four seconds at 120 a second: 240 along the face at least, and past the far face.
            const Vector p = Position();
            EXPECT_GT(c.end * (p.x + cx - endX), r + 40.0f) << "stopped at " << p.x << " " << p.z;
            EXPECT_LT(c.face * (p.z + cz - (c.face > 0 ? 0.0f : 10.0f)), -r) << "not round the end";
        }
    mModel->GetMoveCollisionSet().Clear();
}

TEST_F(AnimMoveWall, PushedIntoAnInnerCornerWiderThanASquareTheWalkerNeverGoesBackAgainstThePush)
{
    // Two walls meet at (0, 100) with the given angle between them on the walker's side: the first
    // runs west along z = 100, the second leaves the corner that many degrees round from it. The
    // walker starts 200 out along the corner's middle line and is pushed at the corner, and at each
    // face 30 degrees off head-on toward the corner and away from it, at 60 and at 15 frames a
    // second: each frame he goes the way he is pushed or stands, never back and forth; pushed
    // between the faces' normals (so that along either face the push leads to the corner) he ends
    // in the corner, against both.
    const float r = mModel->GetBoundingSphere()->radius;
    const float cx = mModel->GetBoundingSphere()->centre.x, cz = mModel->GetBoundingSphere()->centre.z;
    for (float angle : {100.0f, 120.0f, 135.0f, 150.0f, 170.0f})
    {
        const float a = angle * kPi / 180.0f;
        // From the corner: the first wall goes -x, the second (-cos a, -sin a).
        const Vector second = {-std::cos(a), 0, -std::sin(a)};
        mController->SetCollisionWorlds(nullptr, nullptr);
        World::Destroy(mWorld);
        mWorld = MakeWorld({{-1000, 100, 0, 100}, {0, 100, 1000 * second.x, 100 + 1000 * second.z}});
        ASSERT_NE(mWorld, nullptr);
        const Vector middle = {-std::cos(0.5f * a), 0, -std::sin(0.5f * a)};
        // The faces' normals toward the walker's side, and the way along each to the corner.
        const Vector normals[2] = {{0, 0, -1}, {second.z, 0, -second.x}};
        const Vector toCorner[2] = {{1, 0, 0}, {-second.x, 0, -second.z}};
        std::vector<std::pair<const char*, Vector>> pushes = {{"at the corner", {-middle.x, 0, -middle.z}}};
        const float c30 = std::cos(30.0f * kPi / 180.0f), s30 = 0.5f;
        for (int face = 0; face < 2; ++face)
            for (float way : {1.0f, -1.0f})
                pushes.push_back({face ? (way > 0 ? "at the second face, toward the corner"
                                                  : "at the second face, away from the corner")
                                       : (way > 0 ? "at the first face, toward the corner"
                                                  : "at the first face, away from the corner"),
                                  {-normals[face].x * c30 + way * toCorner[face].x * s30, 0,
                                   -normals[face].z * c30 + way * toCorner[face].z * s30}});
        for (float frame : {1.0f / 60.0f, 1.0f / 15.0f})
            for (const auto& [what, push] : pushes)
            {
                SCOPED_TRACE(testing::Message() << angle << " degrees, pushed " << what << " at " << 1.0f / frame
                                                << " frames a second");
                mModel->GetMotor().RemoveAllChannels();
                ::Frame::SetIdentity(mModel->GetEngineFrame());
                mController->Reset();
                mController->SetCollisionWorlds(mWorld, nullptr);
                const Vector start = {200 * middle.x - cx, 0, 100 + 200 * middle.z - cz};
                ::Frame::Translate(mModel->GetEngineFrame(), &start, 2);
                mController->SetMode(AnimMoveCtrl::kModeWalls);
                mController->SetFlags(AnimMoveCtrl::kSlideWalls | AnimMoveCtrl::kAlongDirection);
                mController->PlayAnim(mWalk, kAll, 0, 0, 1);
                const int frames = int(5.0f / frame);
                Vector was = Position(), step = {0, 0, 0};
                for (int i = 0; i < frames; ++i)
                {
                    mController->SetDirection(&push);
                    Tick(frame);
                    const Vector at = Position();
                    const Vector moved = {at.x - was.x, 0, at.z - was.z};
                    ASSERT_GE(moved.x * push.x + moved.z * push.z, -1e-3f)
                        << "went back against the push at frame " << i << " to " << at.x << " " << at.z;
                    ASSERT_GE(moved.x * step.x + moved.z * step.z, -1e-3f) << "shook at frame " << i;
                    if (std::hypot(moved.x, moved.z) > 1e-3f)
                        step = moved;
                    was = at;
                }
                // Pushed between the faces' inward normals: push = alpha (-n0) + beta (-n1).
                const float det = normals[0].x * normals[1].z - normals[0].z * normals[1].x;
                const float alpha = -(push.x * normals[1].z - push.z * normals[1].x) / det;
                const float beta = -(normals[0].x * push.z - normals[0].z * push.x) / det;
                if (alpha > 0.05f && beta > 0.05f)
                {
                    // Against both faces his middle stands r from each, on the corner's middle line.
                    const float spot = r / std::sin(0.5f * a);
                    EXPECT_NEAR(was.x + cx, spot * middle.x, 1.0f);
                    EXPECT_NEAR(was.z + cz, 100 + spot * middle.z, 1.0f);
                }
            }
    }
}

TEST_F(AnimMoveWall, AWalkerAScriptPutInsideASolidOfTheLevelWalksOutOfItWhicheverWayHeWalks)
{
    // A solid of the level from x -100 to 100 and z 100 to 300, its faces looking out: a walker put
    // 40 inside its south face walks out of it whichever way he walks, through the near face or on
    // through the far one, and stands clear of it; one outside it still stops at its faces.
    mController->SetCollisionWorlds(nullptr, nullptr);
    World::Destroy(mWorld);
    mWorld = MakeWorld({{-100, 100, 100, 100}, {100, 100, 100, 300}, {100, 300, -100, 300}, {-100, 300, -100, 100}});
    ASSERT_NE(mWorld, nullptr);
    const float r = mModel->GetBoundingSphere()->radius;
    const float cx = mModel->GetBoundingSphere()->centre.x, cz = mModel->GetBoundingSphere()->centre.z;
    const auto outside = [&](const Vector& p)
    {
        const float dx = std::max(std::fabs(p.x + cx) - 100.0f, 0.0f);
        const float dz = std::max(std::max(100.0f - (p.z + cz), p.z + cz - 300.0f), 0.0f);
        return std::hypot(dx, dz);
    };
    struct Case
    {
        Vector start;
        Vector way;
        bool clear; ///< ends clear of the solid; else stops at its face
    } cases[] = {
        {{0, 0, 140}, {0, 0, -1}, true}, {{0, 0, 140}, {0, 0, 1}, true},  {{0, 0, 140}, {1, 0, 0}, true},
        {{0, 0, 140}, {-1, 0, 0}, true}, {{0, 0, 20}, {0, 0, 1}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start.z << " going " << c.way.x << " " << c.way.z);
        mModel->GetMotor().RemoveAllChannels();
        ::Frame::SetIdentity(mModel->GetEngineFrame());
        mController->Reset();
        mController->SetCollisionWorlds(mWorld, nullptr);
        const Vector start = {c.start.x - cx, 0, c.start.z - cz};
        ::Frame::Translate(mModel->GetEngineFrame(), &start, 2);
        mController->SetMode(AnimMoveCtrl::kModeWalls);
        mController->SetFlags(AnimMoveCtrl::kSlideWalls | AnimMoveCtrl::kAlongDirection);
        mController->PlayAnim(mWalk, kAll, 0, 0, 1);
        for (int i = 0; i < 180; ++i)
        {
            mController->SetDirection(&c.way);
            Tick(1.0 / 60.0);
        }
        if (c.clear)
            EXPECT_GE(outside(Position()), r - 0.01f) << "held in it at " << Position().x << " " << Position().z;
        else
        {
            EXPECT_GE(outside(Position()), r - 0.01f) << "into it";
            EXPECT_LT(outside(Position()), r + 1.0f) << "short of it";
        }
    }
}

TEST_F(AnimMoveWall, AModelsBoundsOffItsNodeStopItWhereTheyStandTurnedWithTheNode)
{
    // A model whose geometry stands 20 ahead of its node (its bounds' middle at z 20 in its own
    // space, radius 30) walks +z into the wall at z 100, turned on its node: its bounds stop it where
    // they stand once turned, 30 from the wall.
    Sphere* bounds = const_cast<Sphere*>(mModel->GetBoundingSphere());
    ASSERT_NEAR(bounds->radius, 30.0f, 1e-3f);
    const Sphere kept = *bounds;
    bounds->centre = {0, 0, 20};
    struct Case
    {
        float yaw;   ///< degrees about y
        float stops; ///< where the node stops: 100 - 30 less the middle's way along z
    } cases[] = {{0, 50}, {90, 70}, {180, 90}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "turned " << c.yaw << " degrees");
        mModel->GetMotor().RemoveAllChannels();
        ::Frame::SetIdentity(mModel->GetEngineFrame());
        const Vector up = {0, 1, 0};
        ::Frame::Rotate(mModel->GetEngineFrame(), &up, c.yaw, 2);
        mController->Reset();
        mController->SetCollisionWorlds(mWorld, nullptr);
        mController->SetMode(AnimMoveCtrl::kModeWalls);
        mController->SetFlags(AnimMoveCtrl::kAlongDirection);
        mController->PlayAnim(mWalk, kAll, 0, 0, 1);
        for (int i = 0; i < 40; ++i)
        {
            const Vector ahead = {0, 0, 1};
            mController->SetDirection(&ahead);
            Tick(0.05);
        }
        EXPECT_TRUE(mController->GetFlags() & AnimMoveCtrl::kHitWall);
        EXPECT_NEAR(Position().z, c.stops, 0.5f);
        EXPECT_NEAR(Position().x, 0.0f, 0.01f);
    }
    *bounds = kept;
}

TEST_F(AnimMoveWall, AMarkedWallIsRecordedAndAPlainOneIsNot)
{
    struct Case
    {
        uint8_t flags;
        bool recorded;
    } cases[] = {{0x80, true}, {0x10, true}, {0x20, false}, {0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.flags));
        mController->SetCollisionWorlds(nullptr, nullptr);
        World::Destroy(mWorld);
        mWorld = MakeWallWorld({200, 0, c.flags, 255});
        ASSERT_NE(mWorld, nullptr);
        ::Frame::SetIdentity(mModel->GetEngineFrame());
        mController->Reset();
        mController->SetCollisionWorlds(mWorld, nullptr);
        WalkIntoWall(0);
        Walk(3);
        ASSERT_TRUE(mController->GetFlags() & AnimMoveCtrl::kHitWall);
        const AnimMoveCtrl::WallRecord& wall = mController->GetWallRecord();
        EXPECT_EQ(wall.set != 0, c.recorded);
        if (!c.recorded)
            continue;
        EXPECT_EQ(wall.colour[2], c.flags);
        EXPECT_NEAR(wall.normal.z, -1.0f, 1e-4f);
        for (const Vector& p : wall.points)
            EXPECT_NEAR(p.z, 100.0f, 1e-3f);
    }
}

TEST_F(AnimMoveWall, FinerSpheresDecideOnceTheBodySphereMeetsAWall)
{
    // A sphere of radius 5 on the model: the walk goes on past the body sphere's reach and
    // stops only where the small sphere meets the wall.
    ::Frame* frame = ::Frame::Create();
    ASSERT_NE(frame, nullptr);
    ::Frame::AddChild(mModel->GetEngineFrame(), frame);
    W3dCollisionNode* fine =
        W3dCollisionNode::CreateForFrame(frame, W3dCollisionNode::NewSphere(Sphere{{0, 0, 0}, 5.0f}), nullptr);
    ASSERT_NE(fine, nullptr);
    mModel->GetMoveCollisionSet().SetRoot(fine);
    const float radius = mModel->GetBoundingSphere()->radius;
    ASSERT_GT(radius, 15.0f);
    WalkIntoWall(0);
    for (int i = 0; i < 60; ++i)
    {
        const Vector ahead = {0, 0, 1};
        mController->SetDirection(&ahead);
        Tick(0.05);
    }
    EXPECT_TRUE(mController->GetFlags() & AnimMoveCtrl::kHitWall);
    EXPECT_GT(Position().z, 100.0f - radius + 5.0f) << "past the body sphere's reach";
    EXPECT_LE(Position().z, 95.0f + 0.1f) << "stopped by the small sphere";
    const Vector after = Position();
    EXPECT_NEAR(after.x, 0.0f, 0.01f) << "the node came back from each test";
    mModel->GetMoveCollisionSet().Clear();
}

TEST_F(AnimMoveWall, AMarkedWallIsRecordedOnlyWhereWhatTouchesMeetsItAmongPlainWalls)
{
    // A ladder's face (0x80) reached by the body's sphere is not touched until the model's small
    // sphere meets it: only then is it recorded.
    mController->SetCollisionWorlds(nullptr, nullptr);
    World::Destroy(mWorld);
    mWorld = MakeWallWorld({200, 0, 0x80, 255});
    ASSERT_NE(mWorld, nullptr);
    mController->SetCollisionWorlds(mWorld, nullptr);
    ::Frame* frame = ::Frame::Create();
    ASSERT_NE(frame, nullptr);
    ::Frame::AddChild(mModel->GetEngineFrame(), frame);
    W3dCollisionNode* fine =
        W3dCollisionNode::CreateForFrame(frame, W3dCollisionNode::NewSphere(Sphere{{0, 0, 0}, 5.0f}), nullptr);
    ASSERT_NE(fine, nullptr);
    mModel->GetMoveCollisionSet().SetRoot(fine);
    const float radius = mModel->GetBoundingSphere()->radius;
    WalkIntoWall(0);
    int reachedOnly = 0;
    for (int i = 0; i < 60; ++i)
    {
        const Vector ahead = {0, 0, 1};
        mController->SetDirection(&ahead);
        Tick(0.05);
        const float gap = 100.0f - Position().z;
        const bool recorded = mController->GetWallRecord().set != 0;
        if (gap < radius - 1.0f && gap > 5.0f + 6.0f + 1.0f)
        {
            ++reachedOnly;
            EXPECT_FALSE(recorded) << "the body's sphere " << gap << " from the face";
        }
    }
    EXPECT_GT(reachedOnly, 0) << "the walk never had the face in the body's sphere alone";
    EXPECT_NE(mController->GetWallRecord().set, 0) << "stopped by the small sphere at the face";
    EXPECT_EQ(mController->GetWallRecord().colour[2], 0x80);
    mModel->GetMoveCollisionSet().Clear();

    // Into a corner of a plain wall and a marked one, in either order of the world's triangles:
    // the marked wall is recorded, whichever wall the test counts last.
    for (const bool markedFirst : {true, false})
    {
        SCOPED_TRACE(markedFirst ? "the marked wall first" : "the plain wall first");
        const Wall marked = {-1000, 100, 1000, 100, {200, 0, 0x80, 255}};
        const Wall plain = {100, 1000, 100, -1000, {200, 0, 0, 255}};
        mController->SetCollisionWorlds(nullptr, nullptr);
        World::Destroy(mWorld);
        mWorld = markedFirst ? MakeWorld({marked, plain}) : MakeWorld({plain, marked});
        ASSERT_NE(mWorld, nullptr);
        ::Frame::SetIdentity(mModel->GetEngineFrame());
        mController->Reset();
        mController->SetCollisionWorlds(mWorld, nullptr);
        const Vector start = {100 - radius - 1.0f, 0, 100 - radius - 1.0f};
        ::Frame::Translate(mModel->GetEngineFrame(), &start, 2);
        mController->SetMode(AnimMoveCtrl::kModeWalls);
        mController->SetFlags(AnimMoveCtrl::kAlongDirection);
        mController->PlayAnim(mWalk, kAll, 0, 0, 1);
        Walk(3);
        ASSERT_TRUE(mController->GetFlags() & AnimMoveCtrl::kHitWall);
        EXPECT_NE(mController->GetWallRecord().set, 0);
        EXPECT_NEAR(mController->GetWallRecord().normal.z, -1.0f, 1e-4f) << "the marked wall's";
    }
}

TEST_F(AnimMoveWall, ALineProbeIgnoresShootThroughWalls)
{
    // The probe reaches 80 units ahead of the head from 50 units before the wall.
    const Vector start = {0, 0, 50};
    ::Frame::Translate(mModel->GetEngineFrame(), &start, 2);
    mController->PlayAnim(mWalk, kAll, 0, 0, 1);
    struct Case
    {
        uint8_t flags;
        int32_t hit;
    } cases[] = {{0, 1}, {0x20, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.flags));
        mController->SetCollisionWorlds(nullptr, nullptr);
        World::Destroy(mWorld);
        mWorld = MakeWallWorld({200, c.flags, 0, 255});
        ASSERT_NE(mWorld, nullptr);
        mController->SetCollisionWorlds(mWorld, nullptr);
        mController->ClearBoneTargets();
        const Vector reach = {0, 0, 80};
        const int32_t index = mController->AddBoneTarget(kHeadBone, 0.0f, 1.0f, AnimMoveCtrl::kProbeLine, nullptr);
        ASSERT_GE(index, 0);
        mController->SetBoneTarget(index, &reach);
        EXPECT_EQ(mController->IsBoneTargetSet(index), 1);
        EXPECT_EQ(mController->GetBoneTargetOffset(index)->z, 80.0f);
        Tick(0.05);
        EXPECT_EQ(mController->IsBoneTargetHit(index), c.hit);
        mController->ClearBoneTarget(index);
        Tick(0.05);
        EXPECT_EQ(mController->IsBoneTargetHit(index), c.hit) << "a disabled probe keeps its last answer";
    }
}

TEST_F(AnimMoveWall, ALineProbeMeetsAnObjectOnlyWhenItsMaskBlocks)
{
    // No wall ahead; a box owned by a node stands across the probe in the dynamic world.
    mController->SetCollisionWorlds(nullptr, nullptr);
    World::Destroy(mWorld);
    mWorld = MakeWorld({{-1000, -900, 1000, -900}});
    ASSERT_NE(mWorld, nullptr);
    mController->SetCollisionWorlds(mWorld, mWorld);
    const float box[6] = {50, 100, 120, -50, -50, 100};
    Atomic* atomic = CreateBoxGeometry(box);
    ASSERT_NE(atomic, nullptr);
    W3dFrame* owner = W3dFrame::Create();
    AtomicOwner::Get(atomic)->owner = owner;
    World::AddAtomic(mWorld, atomic);
    ::Frame::SyncDirtyList();
    const Vector start = {0, 0, 50};
    ::Frame::Translate(mModel->GetEngineFrame(), &start, 2);
    mController->PlayAnim(mWalk, kAll, 0, 0, 1);
    const Vector reach = {0, 0, 80};
    const int32_t index = mController->AddBoneTarget(kHeadBone, 0.0f, 1.0f, AnimMoveCtrl::kProbeLine, nullptr);
    ASSERT_GE(index, 0);
    mController->SetBoneTarget(index, &reach);
    for (uint8_t mask : {uint8_t(0), W3dCollisionNode::kBoundsSphereMask, uint8_t(1)})
    {
        SCOPED_TRACE(int(mask));
        atomic->geometry->materials.materials[0]->colour.green = mask;
        Tick(0.01);
        EXPECT_EQ(mController->IsBoneTargetHit(index), mask == 1 ? 1 : 0);
    }
    World::RemoveAtomic(mWorld, atomic);
    W3dCollisionNode::DestroySubtree(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
    owner->Release();
}

TEST_F(AnimMoveWall, ASpherePushesTheWalkerBackSmoothly)
{
    // No wall test: only a sphere probe of radius 20 on the head meets the wall. The walk
    // goes 2 units a frame; the push takes half of what is due each frame, on and off.
    const Vector start = {0, 0, 60};
    ::Frame::Translate(mModel->GetEngineFrame(), &start, 2);
    mController->SetFlags(AnimMoveCtrl::kAlongDirection);
    mController->PlayAnim(mWalk, kAll, 0, 0, 1);
    const int32_t index = mController->AddBoneTarget(kHeadBone, 20.0f, 1.0f, AnimMoveCtrl::kProbeSphere, nullptr);
    ASSERT_GE(index, 0);
    mController->SetBoneTarget(index, nullptr);
    std::vector<float> pushes;
    std::vector<int32_t> hits;
    for (int i = 0; i < 70; ++i)
    {
        const Vector ahead = {0, 0, 1};
        mController->SetDirection(&ahead);
        Tick(1.0 / 60.0);
        const Vector* push = mController->GetBoneTargetPush(index);
        EXPECT_NEAR(push->x, 0.0f, 1e-4f);
        EXPECT_GE(push->z, -1.0f - 1e-3f) << "never more than half the walk while it goes on";
        pushes.push_back(push->z);
        hits.push_back(mController->IsBoneTargetHit(index));
    }
    const auto first = std::find(hits.begin(), hits.end(), 1) - hits.begin();
    const auto last = std::find(hits.rbegin(), hits.rend(), 1).base() - hits.begin() - 1;
    ASSERT_LT(first, 70);
    ASSERT_LT(last, 69) << "the probe came out of the wall";
    EXPECT_NEAR(pushes[first], -1.0f, 1e-3f) << "half the first frame's due push";
    EXPECT_EQ(pushes[first - 1], 0.0f);
    EXPECT_NEAR(pushes[last + 1], pushes[last] / 2.0f, 1e-3f) << "eases off";
    EXPECT_NEAR(pushes[last + 2], pushes[last] / 4.0f, 1e-3f);
    EXPECT_LT(Position().z - 60.0f, 140.0f - float(last - first) * 0.9f) << "held back against a free walk";
}

TEST_F(AnimMove, BoneProbesRefuseUnknownBonesAFourthProbeAndAFullArena)
{
    EXPECT_EQ(mController->AddBoneTarget(99, 1.0f, 1.0f, AnimMoveCtrl::kProbeLine, nullptr), -1);
    for (int32_t i = 0; i < AnimMoveCtrl::kMaxBoneTargets; ++i)
        EXPECT_EQ(mController->AddBoneTarget(kHeadBone, 1.0f, 1.0f, AnimMoveCtrl::kProbeLine, nullptr), i);
    EXPECT_EQ(mController->AddBoneTarget(kHeadBone, 1.0f, 1.0f, AnimMoveCtrl::kProbeLine, nullptr), -1);
    EXPECT_EQ(mController->IsBoneTargetSet(0), 0) << "added disabled";
    EXPECT_EQ(mController->GetBoneTargetOffset(3), nullptr);

    // Every controller's probes share one arena of 10,240 bytes with no overflow: a new
    // walker's probe is refused once it is full, and taken again once a walker is gone.
    std::vector<GroundActor*> walkers;
    int32_t refusedAt = -1;
    for (int i = 0; i < 200 && refusedAt < 0; ++i)
    {
        GroundActor* walker = MakeWalker();
        ASSERT_NE(walker, nullptr);
        walkers.push_back(walker);
        if (walker->GetMoveController()->AddBoneTarget(kHeadBone, 1.0f, 1.0f, AnimMoveCtrl::kProbeSphere, nullptr) < 0)
            refusedAt = i;
    }
    ASSERT_GE(refusedAt, 0) << "the arena fills";
    EXPECT_GT(refusedAt, 8) << "room for dozens of controllers";
    AnimMoveCtrl* refused = walkers.back()->GetMoveController();
    walkers.front()->Release();
    EXPECT_EQ(refused->AddBoneTarget(kHeadBone, 1.0f, 1.0f, AnimMoveCtrl::kProbeSphere, nullptr), 0);
    for (size_t i = 1; i < walkers.size(); ++i)
        walkers[i]->Release();
}

/// Two walkers listed in the script world, walking at each other.
class AnimMoveActors : public scriptworldtest::ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        HbGameClock::Instance()->mStepSeconds = 0.0f;
        mWalk = BuildAnim("WALK", {0, 0, 120});
        mWalk->AddRef();
        for (int i = 0; i < 2; ++i)
        {
            mWalkers[i] = MakeWalker();
            ASSERT_NE(mWalkers[i], nullptr);
            mWorld->AddActor(mWalkers[i]);
        }
    }
    void TearDown() override
    {
        for (GroundActor* walker : mWalkers)
            if (walker)
            {
                mWorld->RemoveActor(walker);
                walker->Release();
            }
        if (mWalk)
            mWalk->Release();
        ScriptWorldTest::TearDown();
    }
    ::Frame* FrameOf(int i) { return mWalkers[i]->GetNode()->GetEngineFrame(); }
    Vector At(int i) { return ::Frame::GetWorldMatrix(FrameOf(i))->pos; }
    /// The first at (-2, 0, 0) walking +z, the second at (2, 0, 100) walking -z.
    void Start(uint32_t flags)
    {
        const float sign[2] = {1.0f, -1.0f};
        for (int i = 0; i < 2; ++i)
        {
            const Vector at = {-2.0f * sign[i], 0.0f, i ? 100.0f : 0.0f};
            ::Frame::Translate(FrameOf(i), &at, 2);
            AnimMoveCtrl* c = mWalkers[i]->GetMoveController();
            c->SetMode(AnimMoveCtrl::kModeActors);
            c->SetFlags(flags | AnimMoveCtrl::kAlongDirection);
            c->PlayAnim(mWalk, kAll, 0, 0, 1);
        }
    }
    void Walk(int frames)
    {
        HbGameClock* clock = HbGameClock::Instance();
        for (int f = 0; f < frames; ++f)
        {
            clock->mGameTime += int64_t(0.05 * double(HbPerformanceFrequency()));
            clock->mStepSeconds = 0.05f;
            for (int i = 0; i < 2; ++i)
            {
                const Vector direction = {0, 0, i ? -1.0f : 1.0f};
                mWalkers[i]->GetMoveController()->SetDirection(&direction);
                static_cast<W3dAnimObject*>(mWalkers[i]->GetNode())->GetMotor().Update();
            }
        }
    }
    GroundActor* mWalkers[2] = {};
    RdAnimation* mWalk = nullptr;
};

TEST_F(AnimMoveActors, TwoWalkersSlideApartOnlyWhenAllowed)
{
    const float reach = 2.0f * static_cast<W3dAnimObject*>(mWalkers[0]->GetNode())->GetBoundingSphere()->radius;
    ASSERT_GT(reach, 0.0f);
    Start(0);
    Walk(40);
    AnimMoveCtrl* first = mWalkers[0]->GetMoveController();
    EXPECT_TRUE(first->GetFlags() & AnimMoveCtrl::kHitActor);
    EXPECT_EQ(first->GetTarget(), mWalkers[1]);
    EXPECT_EQ(first->GetLastDistance(), 0.0f);
    EXPECT_NEAR(At(0).x, -2.0f, 0.01f);
    EXPECT_NEAR(At(1).x, 2.0f, 0.01f);
    EXPECT_GE(At(1).z - At(0).z, reach - 7.0f) << "both stop at their spheres' reach";
}

TEST_F(AnimMoveActors, AWalkerStopsAtTheSideOfAParkedVehicle)
{
    // A vehicle: an actor whose collision tree is a box 600 wide and 60 deep across the walk,
    // its near side at z 200; its node's own sphere is a point at the box's middle.
    mWorld->RemoveActor(mWalkers[1]);
    scriptworldtest::FakeActor* vehicle = Listed("vehicle", {0, 0, 230});
    const float box[6] = {300, 200, 260, -300, 0, 200};
    Atomic* atomic = CreateBoxGeometry(box);
    ASSERT_NE(atomic, nullptr);
    AtomicOwner::Get(atomic)->owner = vehicle->mNode;
    vehicle->mNode->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
    ::Frame::SyncDirtyList();
    AnimMoveCtrl* walker = mWalkers[0]->GetMoveController();
    walker->SetMode(AnimMoveCtrl::kModeActors);
    walker->SetFlags(AnimMoveCtrl::kAlongDirection);
    walker->PlayAnim(mWalk, kAll, 0, 0, 1);
    Walk(80);
    const Sphere* body = static_cast<W3dAnimObject*>(mWalkers[0]->GetNode())->GetBoundingSphere();
    const float front = At(0).z + body->centre.z + body->radius;
    EXPECT_TRUE(walker->GetFlags() & AnimMoveCtrl::kHitActor);
    EXPECT_EQ(walker->GetTarget(), vehicle);
    EXPECT_LE(front, 200.0f) << "never into the vehicle";
    EXPECT_GT(front, 190.0f) << "stopped at its side, not at its sphere's reach";
    EXPECT_NEAR(At(0).x, 0.0f, 0.01f);
    vehicle->mNode->GetMoveCollisionSet().Clear();
}

TEST_F(AnimMoveActors, AVehicleTurnedOnItsNodeStopsAWalkerAtItsSideWhicheverWayItFaces)
{
    // A vehicle whose movement set is a box 200 long (its x) and 60 deep, hung on its node at
    // (0, 0, 230): turned with the node, it stops a walker coming up +z at its side, which faces
    // him turned as it is, and never lets him in.
    mWorld->RemoveActor(mWalkers[1]);
    scriptworldtest::FakeActor* vehicle = Listed("vehicle", {0, 0, 230});
    const float box[6] = {100, 200, 30, -100, 0, -30};
    Atomic* atomic = CreateBoxGeometry(box);
    ASSERT_NE(atomic, nullptr);
    AtomicOwner::Get(atomic)->owner = vehicle->mNode;
    ::Frame::AddChild(vehicle->mNode->GetEngineFrame(), atomic->object.frame);
    vehicle->mNode->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
    const Sphere* body = static_cast<W3dAnimObject*>(mWalkers[0]->GetNode())->GetBoundingSphere();
    const Vector up = {0, 1, 0};
    for (float turn : {0.0f, 90.0f, 45.0f, 180.0f, 270.0f})
    {
        SCOPED_TRACE(turn);
        ::Frame* node = vehicle->mNode->GetEngineFrame();
        ::Frame::SetIdentity(node);
        ::Frame::Rotate(node, &up, turn, kCombineReplace);
        const Vector at = {0, 0, 230};
        ::Frame::Translate(node, &at, kCombinePostConcat);
        ::Frame::SyncDirtyList();
        ::Frame::SetIdentity(FrameOf(0));
        AnimMoveCtrl* walker = mWalkers[0]->GetMoveController();
        walker->Reset();
        walker->SetMode(AnimMoveCtrl::kModeActors);
        walker->SetFlags(AnimMoveCtrl::kAlongDirection);
        walker->PlayAnim(mWalk, kAll, 0, 0, 1);
        Walk(80);
        // The walker's middle against the turned box, in the box's own axes.
        const float a = turn * kPi / 180.0f;
        const float dx = At(0).x + body->centre.x, dz = At(0).z + body->centre.z - 230.0f;
        const float u = std::fabs(dx * std::cos(a) - dz * std::sin(a)) - 100.0f;
        const float v = std::fabs(dx * std::sin(a) + dz * std::cos(a)) - 30.0f;
        const float apart = std::hypot(std::max(u, 0.0f), std::max(v, 0.0f));
        EXPECT_TRUE(walker->GetFlags() & AnimMoveCtrl::kHitActor);
        EXPECT_GE(apart, body->radius - 0.01f) << "into the vehicle";
        // Up to its side within a sixteenth of a step (6 units).
        EXPECT_LT(apart, body->radius + 1.0f) << "stopped short of its side";
    }
    vehicle->mNode->GetMoveCollisionSet().Clear();
}

TEST_F(AnimMoveActors, AnActorMadeNotCollideableIsWalkedThrough)
{
    // The vehicle of the test before, its collision set switched off (as SetActorCollideable
    // does): the walker goes on past where its side was.
    mWorld->RemoveActor(mWalkers[1]);
    scriptworldtest::FakeActor* vehicle = Listed("vehicle", {0, 0, 230});
    const float box[6] = {300, 200, 260, -300, 0, 200};
    Atomic* atomic = CreateBoxGeometry(box);
    ASSERT_NE(atomic, nullptr);
    AtomicOwner::Get(atomic)->owner = vehicle->mNode;
    vehicle->mNode->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
    vehicle->mNode->GetMoveCollisionSet().SetEnabled(0);
    ::Frame::SyncDirtyList();
    AnimMoveCtrl* walker = mWalkers[0]->GetMoveController();
    walker->SetMode(AnimMoveCtrl::kModeActors);
    walker->SetFlags(AnimMoveCtrl::kAlongDirection);
    walker->PlayAnim(mWalk, kAll, 0, 0, 1);
    Walk(80);
    EXPECT_FALSE(walker->GetFlags() & AnimMoveCtrl::kHitActor);
    EXPECT_GT(At(0).z, 260.0f) << "past the switched-off vehicle";
    vehicle->mNode->GetMoveCollisionSet().Clear();
}

TEST_F(AnimMoveActors, AFiguresWaistSphereStopsAWalkerWhichCanTurnAwayFromIt)
{
    // An actor whose movement set is one sphere of 40 round its place (as a script gives a
    // figure's waist) at z 230: the walker stops at the sphere's reach and may walk away from it.
    // The same sphere holding a box of the set beside the walk only bounds the box. Both raised
    // (on a floor above the ground), the sphere stops him as on the ground.
    struct Case
    {
        const char* name;
        bool holdsABox;
        bool stops;
        float height;
    } cases[] = {{"a sphere, both raised", false, true, 300.0f},
                 {"a sphere", false, true, 0.0f},
                 {"a sphere round a box", true, false, 0.0f}};
    mWorld->RemoveActor(mWalkers[1]);
    const Sphere* body = static_cast<W3dAnimObject*>(mWalkers[0]->GetNode())->GetBoundingSphere();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        scriptworldtest::FakeActor* figure = Listed(c.name, {0, c.height, 230});
        ::Frame* frame = ::Frame::Create();
        ASSERT_NE(frame, nullptr);
        ::Frame::AddChild(figure->mNode->GetEngineFrame(), frame);
        W3dCollisionNode* waist =
            W3dCollisionNode::CreateForFrame(frame, W3dCollisionNode::NewSphere(Sphere{{0, 0, 0}, 40.0f}), nullptr);
        ASSERT_NE(waist, nullptr);
        figure->mNode->GetMoveCollisionSet().SetRoot(waist);
        if (c.holdsABox)
        {
            const float box[6] = {530, 200, 260, 500, 0, 200};
            Atomic* atomic = CreateBoxGeometry(box);
            ASSERT_NE(atomic, nullptr);
            AtomicOwner::Get(atomic)->owner = figure->mNode;
            waist->AddChild(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
        }
        ::Frame::SetIdentity(FrameOf(0));
        const Vector raised = {0.0f, c.height, 0.0f};
        ::Frame::Translate(FrameOf(0), &raised, 2);
        ::Frame::SyncDirtyList();
        AnimMoveCtrl* walker = mWalkers[0]->GetMoveController();
        walker->Reset();
        walker->SetMode(AnimMoveCtrl::kModeActors);
        walker->SetFlags(AnimMoveCtrl::kAlongDirection);
        walker->PlayAnim(mWalk, kAll, 0, 0, 1);
        Walk(80);
        EXPECT_EQ(walker->GetTarget() == figure, c.stops);
        if (c.stops)
        {
            const float reach = At(0).z + body->centre.z + body->radius + 40.0f;
            EXPECT_LE(reach, 230.0f) << "never into the sphere";
            EXPECT_GT(reach, 220.0f) << "stopped at it";
            // Pushed into it (a figure walking into him), he can turn back and leave it.
            const Vector into = {0.0f, 0.0f, 0.5f * (body->radius + 40.0f)};
            ::Frame::Translate(FrameOf(0), &into, 2);
            ::Frame::SyncDirtyList();
            const float stopped = At(0).z;
            for (int f = 0; f < 20; ++f)
            {
                HbGameClock* clock = HbGameClock::Instance();
                clock->mGameTime += int64_t(0.05 * double(HbPerformanceFrequency()));
                clock->mStepSeconds = 0.05f;
                const Vector back = {0, 0, -1};
                walker->SetDirection(&back);
                static_cast<W3dAnimObject*>(mWalkers[0]->GetNode())->GetMotor().Update();
            }
            EXPECT_LT(At(0).z, stopped - 50.0f);
        }
        else
            EXPECT_GT(At(0).z, 400.0f) << "walked on past the sphere";
        figure->mNode->GetMoveCollisionSet().Clear();
        mWorld->RemoveActor(figure);
    }
}

TEST_F(AnimMoveActors, NothingButABodyInTheLevelStopsAWalker)
{
    // A bare frame's node has bounds of 100 round its place and an empty movement set switched
    // on: a script's director or a pick-up place, which is no body. A vehicle's box placed in
    // no scene is not in the level. Neither stops the walker, whose path runs through both.
    struct Case
    {
        const char* name;
        Placement placement;
        bool box;
    } cases[] = {{"a bare frame", kInScene, false}, {"a box in no scene", kOutside, true}};
    mWorld->RemoveActor(mWalkers[1]);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        scriptworldtest::FakeActor* other = Listed(c.name, {0, 0, 230}, HeroEnemyFamily, c.placement);
        if (c.box)
        {
            const float box[6] = {300, 200, 260, -300, 0, 200};
            Atomic* atomic = CreateBoxGeometry(box);
            ASSERT_NE(atomic, nullptr);
            AtomicOwner::Get(atomic)->owner = other->mNode;
            other->mNode->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
        }
        ::Frame::SetIdentity(FrameOf(0));
        ::Frame::SyncDirtyList();
        AnimMoveCtrl* walker = mWalkers[0]->GetMoveController();
        walker->Reset();
        walker->SetMode(AnimMoveCtrl::kModeActors);
        walker->SetFlags(AnimMoveCtrl::kAlongDirection);
        walker->PlayAnim(mWalk, kAll, 0, 0, 1);
        Walk(80);
        EXPECT_FALSE(walker->GetFlags() & AnimMoveCtrl::kHitActor);
        EXPECT_EQ(walker->GetTarget(), nullptr);
        EXPECT_GT(At(0).z, 400.0f) << "walked on through its place";
        other->mNode->GetMoveCollisionSet().Clear();
        mWorld->RemoveActor(other);
    }
}

TEST_F(AnimMoveActors, TwoWalkersWithActorSlidingPassEachOther)
{
    Start(AnimMoveCtrl::kSlideActors);
    Walk(80);
    EXPECT_LT(At(0).x, -2.0f) << "pushed aside";
    EXPECT_GT(At(1).x, 2.0f);
    EXPECT_GT(At(0).z, 100.0f) << "and on past the other";
    EXPECT_LT(At(1).z, 0.0f);
}

TEST_F(AnimMoveActors, ApproachStopsOnAnActorOfTheFamilyMaskOnly)
{
    // A bare frame of the family where the walker goes (a script's dummy, listed after the
    // other walker) is no body to approach, alone or beside one.
    Listed("bare frame", {2, 0, 100})->mActorCollisionDistance = 100;
    struct Case
    {
        const char* name;
        uint32_t mask;
        bool stops;
    } cases[] = {{"the family", HeroEnemyFamily, true},
                 {"another family", HeroEnemyFamily << 1, false},
                 {"the bare frame alone", HeroEnemyFamily, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.name == cases[2].name)
            mWorld->RemoveActor(mWalkers[1]);
        ::Frame::SetIdentity(FrameOf(0));
        ::Frame::SetIdentity(FrameOf(1));
        const Vector target = {2.0f, 0.0f, 100.0f};
        ::Frame::Translate(FrameOf(1), &target, 2);
        mWalkers[1]->mFamily = HeroEnemyFamily;
        mWalkers[1]->mActorCollisionDistance = 100;
        AnimMoveCtrl* walker = mWalkers[0]->GetMoveController();
        walker->Reset();
        walker->SetMode(AnimMoveCtrl::kModeApproach);
        walker->SetFamilyMask(c.mask);
        walker->PlayAnim(mWalk, kAll, 0, 0, 1);
        bool touched = false;
        for (int f = 0; f < 40; ++f)
        {
            HbGameClock* clock = HbGameClock::Instance();
            clock->mGameTime += int64_t(0.05 * double(HbPerformanceFrequency()));
            clock->mStepSeconds = 0.05f;
            static_cast<W3dAnimObject*>(mWalkers[0]->GetNode())->GetMotor().Update();
            touched = touched || (walker->GetFlags() & AnimMoveCtrl::kHitActor);
        }
        EXPECT_EQ(touched, c.stops);
        if (c.stops)
        {
            EXPECT_LT(At(0).z, 100.0f);
            EXPECT_EQ(walker->GetTarget(), mWalkers[1]);
        }
        else
            EXPECT_GT(At(0).z, 200.0f) << "nothing else stops an approach";
    }
}

/// Walkers and bodies as the content makes them: a figure's stance (one sphere of 35 round his
/// waist, 90 above his feet, as the level scripts give every figure) and bodies whose movement
/// set is an upright box on their node (a crate, a tank's hull, a door's leaf).
class AnimMoveBodies : public AnimMoveActors
{
protected:
    void TearDown() override
    {
        for (GroundActor* walker : mWalkers)
            if (walker)
                walker->GetNode()->GetMoveCollisionSet().Clear();
        for (scriptworldtest::FakeActor* body : mBodies)
            body->mNode->GetMoveCollisionSet().Clear();
        AnimMoveActors::TearDown();
    }
    /// Gives walker i the content's stance; he stands at the place, facing +z.
    void Stance(int i, Vector at, float radius = 35.0f)
    {
        W3dNode* node = mWalkers[i]->GetNode();
        ::Frame* frame = ::Frame::Create();
        ASSERT_NE(frame, nullptr);
        const Vector waist = {0, 90, 0};
        ::Frame::Translate(frame, &waist, 2);
        ::Frame::AddChild(node->GetEngineFrame(), frame);
        W3dCollisionNode* sphere =
            W3dCollisionNode::CreateForFrame(frame, W3dCollisionNode::NewSphere(Sphere{{0, 0, 0}, radius}), nullptr);
        ASSERT_NE(sphere, nullptr);
        node->GetMoveCollisionSet().SetRoot(sphere);
        Place(i, at);
    }
    void Place(int i, Vector at)
    {
        ::Frame::SetIdentity(FrameOf(i));
        ::Frame::Translate(FrameOf(i), &at, 2);
        ::Frame::SyncDirtyList();
    }
    /// A listed body whose movement set is an upright box: half sizes along its own x and z, from
    /// low to high above its node, at the place turned by the degrees.
    scriptworldtest::FakeActor* Box(const char* name, Vector at, float halfX, float halfZ, float low, float high,
                                    float degrees = 0.0f, uint32_t family = HeroEnemyFamily)
    {
        scriptworldtest::FakeActor* body = Listed(name, {0, 0, 0}, family);
        const float box[6] = {halfX, high, halfZ, -halfX, low, -halfZ};
        Atomic* atomic = CreateBoxGeometry(box);
        EXPECT_NE(atomic, nullptr);
        AtomicOwner::Get(atomic)->owner = body->mNode;
        ::Frame::AddChild(body->mNode->GetEngineFrame(), atomic->object.frame);
        body->mNode->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
        Turn(body, at, degrees);
        mBodies.push_back(body);
        return body;
    }
    void Turn(scriptworldtest::FakeActor* body, Vector at, float degrees)
    {
        const Vector up = {0, 1, 0};
        ::Frame* node = body->mNode->GetEngineFrame();
        ::Frame::Rotate(node, &up, degrees, kCombineReplace);
        ::Frame::Translate(node, &at, kCombinePostConcat);
        ::Frame::SyncDirtyList();
    }
    /// Walker i takes the walk (at 120 a second along the way he is given) with the mode and
    /// flags, from his level's walls when walls is set.
    void Take(int i, uint32_t mode, uint32_t flags = 0)
    {
        AnimMoveCtrl* c = mWalkers[i]->GetMoveController();
        c->Reset();
        c->SetMode(mode);
        c->SetFlags(flags | AnimMoveCtrl::kAlongDirection);
        c->PlayAnim(mWalk, kAll, 0, 0, 1);
    }
    /// A frame of 0.05 s: walker i goes the way (zero: he stands), the other stands.
    void Go(int i, Vector way)
    {
        HbGameClock* clock = HbGameClock::Instance();
        clock->mGameTime += int64_t(0.05 * double(HbPerformanceFrequency()));
        clock->mStepSeconds = 0.05f;
        for (int k = 0; k < 2; ++k)
        {
            const Vector still = {0, 0, 0};
            mWalkers[k]->GetMoveController()->SetDirection(k == i ? &way : &still);
            static_cast<W3dAnimObject*>(mWalkers[k]->GetNode())->GetMotor().Update();
        }
        ::Frame::SyncDirtyList();
    }
    /// How far a point stands outside an upright box's footprint (negative inside it).
    static float Outside(Vector p, Vector at, float halfX, float halfZ, float degrees)
    {
        const float a = degrees * kPi / 180.0f;
        const float dx = p.x - at.x, dz = p.z - at.z;
        // The box's x axis turned by the degrees about +y, as the frame turns it.
        const float u = std::fabs(dx * std::cos(a) - dz * std::sin(a)) - halfX;
        const float v = std::fabs(dx * std::sin(a) + dz * std::cos(a)) - halfZ;
        return u > 0.0f || v > 0.0f ? std::hypot(std::max(u, 0.0f), std::max(v, 0.0f)) : std::max(u, v);
    }
    std::vector<scriptworldtest::FakeActor*> mBodies;
};

TEST_F(AnimMoveBodies, ABodyThatComesOverAFigurePutsHimOutOfItTheShortestWayFreeOfWalls)
{
    // A figure standing on the ground (a walk asked with no way to go): a body a script makes,
    // moves or turns over him puts him out of it in the frame that follows, the shortest way that
    // leads into no wall, his body 35 clear of it; then he walks on away from it. The level's wall
    // stands along x = 0.
    mWorld->RemoveActor(mWalkers[1]);
    struct Case
    {
        const char* what;
        Vector at;       ///< where he stands
        Vector body;     ///< the box's place
        float half[2];   ///< its half sizes along its x and z
        float high;      ///< its top
        float degrees;   ///< its turn
        Vector expected; ///< where he ends
    } cases[] = {
        // The tank's hull turned a quarter: its long side 40 south of him is the nearest.
        {"a hull turned a quarter over him", {500, 0, 0}, {700, 0, 150}, {190, 320}, 150, 90, {500, 0, -75.1f}},
        {"a crate made where he stands, nearer its east side", {510, 0, 0}, {500, 0, 0}, {40, 40}, 80, 0,
         {575.1f, 0, 0}},
        {"a knee-high crate moved against his side", {500, 0, 0}, {555, 0, 0}, {40, 40}, 50, 0, {479.9f, 0, 0}},
        // West, the shortest way, runs into the wall: out past its north side instead.
        {"a crate over him by the wall", {40, 0, 10}, {60, 0, 0}, {40, 40}, 80, 0, {40, 0, 75.1f}},
        // A thin leaf over him, its middle past his: east through it is shorter than north round
        // its end, but he never comes out on its far side.
        {"a leaf over him by the wall", {45, 0, 10}, {50, 0, 0}, {10, 100}, 150, 0, {45, 0, 135.1f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Stance(0, c.at);
        Take(0, AnimMoveCtrl::kModeWalls | AnimMoveCtrl::kModeActors, AnimMoveCtrl::kSlideWalls);
        Go(0, {0, 0, 0});
        scriptworldtest::FakeActor* body = Box(c.what, c.body, c.half[0], c.half[1], 0, c.high, c.degrees);
        Go(0, {0, 0, 0});
        EXPECT_NEAR(At(0).x, c.expected.x, 0.2f);
        EXPECT_NEAR(At(0).z, c.expected.z, 0.2f);
        EXPECT_GE(Outside(At(0), c.body, c.half[0], c.half[1], c.degrees), 35.0f - 0.01f) << "still in the body";
        // Still standing there the next frame, then he walks on away from it.
        const Vector stood = At(0);
        Go(0, {0, 0, 0});
        EXPECT_NEAR(At(0).x, stood.x, 1e-3f);
        EXPECT_NEAR(At(0).z, stood.z, 1e-3f);
        const Vector away = {c.expected.x - c.at.x, 0, c.expected.z - c.at.z};
        for (int f = 0; f < 10; ++f)
            Go(0, away);
        EXPECT_GT(std::hypot(At(0).x - stood.x, At(0).z - stood.z), 50.0f) << "held after he was put out";
        body->mNode->GetMoveCollisionSet().Clear();
        mWorld->RemoveActor(body);
    }
}

TEST_F(AnimMoveBodies, AWalkerABodyCameOverWalksOutOfItWhicheverWayHeWalks)
{
    // A walker who is not a figure (his body the model's bounds) is not put out: the tank's hull
    // turned a quarter over him, 100 inside its south side, he walks out of it whichever way he
    // walks, and stands clear of it at the end.
    mWorld->RemoveActor(mWalkers[1]);
    const Vector hull = {700, 0, 100};
    for (const Vector way : {Vector{0, 0, -1}, Vector{0, 0, 1}, Vector{1, 0, 0}, Vector{-1, 0, 0}})
    {
        SCOPED_TRACE(testing::Message() << way.x << " " << way.z);
        Place(0, {500, 0, 0});
        Take(0, AnimMoveCtrl::kModeActors);
        scriptworldtest::FakeActor* body = Box("hull", hull, 190, 320, 0, 150, 90);
        for (int f = 0; f < 120; ++f)
            Go(0, way);
        EXPECT_GT(Outside(At(0), hull, 190, 320, 90), 0.0f) << "held inside at " << At(0).x << " " << At(0).z;
        body->mNode->GetMoveCollisionSet().Clear();
        mWorld->RemoveActor(body);
    }
}

TEST_F(AnimMoveBodies, AFiguresBodyReachesFromItsFeetToItsHead)
{
    // A figure walks +z at what stands across his way 200 ahead: a box from its low to its high, a
    // face of the level's from its low up (a lintel), or another figure (the hero, with the
    // collision distance a script gave him). He stops with his body 35 from a box that reaches
    // anywhere from his feet to his head (twice his waist's height) and from a lintel lower than
    // his head, at the sum of both radii from another figure, and walks under either above his
    // head.
    struct Case
    {
        const char* what;
        float low, high; ///< a box's; none when high is 0
        bool hero;
        int32_t distance; ///< the other figure's collision distance
        float stopsAt;    ///< where he stops; 0: he walks on past
        bool level = false; ///< the box is a face of the level's, not a body
    } cases[] = {
        {"a knee-high box", 0, 50, false, 0, 165},
        {"a box hung from 150 to 300", 150, 300, false, 0, 165},
        {"a box above his head", 190, 300, false, 0, 0},
        {"the hero, his collision distance 20", 0, 0, true, 20, 145},
        {"the hero", 0, 0, true, 0, 130},
        {"another figure", 0, 0, false, 0, 130},
        {"a lintel of the level from 150 up", 150, 300, false, 0, 165, true},
        {"a lintel of the level above his head", 190, 300, false, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Stance(0, {500, 0, 0});
        scriptworldtest::FakeActor* body = nullptr;
        World* level = nullptr;
        if (c.level)
        {
            mWorld->RemoveActor(mWalkers[1]);
            Wall lintel = {800, 200, 200, 200};
            lintel.low = c.low, lintel.high = c.high;
            level = MakeWorld({lintel});
            ASSERT_NE(level, nullptr);
        }
        else if (c.high > 0.0f)
        {
            mWorld->RemoveActor(mWalkers[1]);
            body = Box(c.what, {500, 0, 230}, 300, 30, c.low, c.high);
        }
        else
        {
            Stance(1, {500, 0, 200});
            mWalkers[1]->mActorCollisionDistance = c.distance;
            if (c.hero)
                mWorld->SetHero(mWalkers[1]);
        }
        Take(0, AnimMoveCtrl::kModeActors | (level ? AnimMoveCtrl::kModeWalls : 0));
        if (level)
            mWalkers[0]->GetMoveController()->SetCollisionWorlds(level, nullptr);
        Go(0, {0, 0, 1});
        // He stops up to what he meets within a sixteenth of a frame's step.
        const float step = At(0).z;
        for (int f = 1; f < 80; ++f)
            Go(0, {0, 0, 1});
        if (c.stopsAt > 0.0f)
        {
            EXPECT_LE(At(0).z, c.stopsAt + 0.01f) << "into it";
            EXPECT_GT(At(0).z, c.stopsAt - step / 16.0f - 0.01f) << "stopped short";
        }
        else
            EXPECT_GT(At(0).z, 400.0f) << "did not walk on under it";
        mWorld->SetHero(nullptr);
        mWalkers[1]->mActorCollisionDistance = 0;
        if (level)
        {
            mWalkers[0]->GetMoveController()->SetCollisionWorlds(nullptr, nullptr);
            World::Destroy(level);
            mWorld->AddActor(mWalkers[1]);
        }
        if (body)
        {
            body->mNode->GetMoveCollisionSet().Clear();
            mWorld->RemoveActor(body);
            mWorld->AddActor(mWalkers[1]);
        }
    }
}

TEST_F(AnimMoveBodies, AnApproachJudgesEveryActorOfItsFamiliesNearIt)
{
    // A vehicle (its body a box in its movement set, 200 wide, 120 long, 150 high) drives +z in
    // approach mode at the hero standing in its way; a soldier stands beside the way, listed after
    // the hero: the vehicle stops at the hero's body. Then the vehicle made over the soldier touches
    // him where it stands, though his whole body is inside the box.
    AnimMoveCtrl* vehicle = mWalkers[0]->GetMoveController();
    W3dNode* node = mWalkers[0]->GetNode();
    const float box[6] = {100, 300, 60, -100, 0, -60};
    Atomic* atomic = CreateBoxGeometry(box);
    ASSERT_NE(atomic, nullptr);
    AtomicOwner::Get(atomic)->owner = node;
    ::Frame::AddChild(node->GetEngineFrame(), atomic->object.frame);
    node->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
    Place(0, {500, 0, 0});
    Stance(1, {500, 0, 300});
    mWalkers[1]->mFamily = HeroFamily;
    mWorld->SetHero(mWalkers[1]);
    scriptworldtest::FakeActor* soldier = Listed("soldier", {700, 0, 150});
    W3dCollisionNode* waist = nullptr;
    {
        ::Frame* frame = ::Frame::Create();
        ASSERT_NE(frame, nullptr);
        const Vector up = {0, 90, 0};
        ::Frame::Translate(frame, &up, 2);
        ::Frame::AddChild(soldier->mNode->GetEngineFrame(), frame);
        waist = W3dCollisionNode::CreateForFrame(frame, W3dCollisionNode::NewSphere(Sphere{{0, 0, 0}, 35.0f}), nullptr);
        ASSERT_NE(waist, nullptr);
        soldier->mNode->GetMoveCollisionSet().SetRoot(waist);
        mBodies.push_back(soldier);
    }
    ::Frame::SyncDirtyList();
    vehicle->Reset();
    vehicle->SetMode(AnimMoveCtrl::kModeApproach);
    vehicle->SetFamilyMask(HeroFamily | HeroEnemyFamily);
    vehicle->SetFlags(AnimMoveCtrl::kAlongDirection);
    vehicle->PlayAnim(mWalk, kAll, 0, 0, 1);
    bool stopped = false;
    for (int f = 0; f < 80; ++f)
    {
        Go(0, {0, 0, 1});
        stopped = stopped || (vehicle->GetFlags() & AnimMoveCtrl::kHitActor);
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(vehicle->GetTarget(), mWalkers[1]);
    // Its front (60 ahead of its node) stops at the hero's body, 35 round his place.
    EXPECT_LE(At(0).z + 60.0f, 300.0f - 35.0f + 0.01f) << "drove into the hero";
    EXPECT_GT(At(0).z + 60.0f, 300.0f - 35.0f - 7.0f) << "stopped short of him";

    const Vector over = {700, 0, 150};
    Place(0, over);
    EXPECT_TRUE(vehicle->TouchesApproachedHere());
    EXPECT_EQ(vehicle->GetTarget(), soldier);
    mWorld->SetHero(nullptr);
    node->GetMoveCollisionSet().Clear();
}

/// A yard of the level's own: quads of four corners in order round them, each with its face's
/// way (the ground up only, so that the ground snap stands on it; walls both ways).
struct Quad
{
    std::array<Vector, 4> corners;
    bool bothWays = true;
};

World* MakeQuadWorld(const std::vector<Quad>& quads)
{
    WorldDescription d;
    d.materials = {{{200, 0, 0, 255}}};
    d.listEntries = {0};
    WorldDescription::Leaf leaf;
    std::vector<std::array<uint16_t, 3>> triangles;
    for (const Quad& q : quads)
    {
        const auto base = uint16_t(leaf.positions.size() / 3);
        for (const Vector& c : q.corners)
            leaf.positions.insert(leaf.positions.end(), {c.x, c.y, c.z});
        std::vector<std::array<uint16_t, 3>> faces = {{0, 1, 2}, {0, 2, 3}};
        if (q.bothWays)
            faces.insert(faces.end(), {{0, 2, 1}, {0, 3, 2}});
        for (const auto& t : faces)
        {
            triangles.push_back({uint16_t(base + t[0]), uint16_t(base + t[1]), uint16_t(base + t[2])});
            leaf.triangles.push_back({uint16_t(base + t[0]), uint16_t(base + t[1]), uint16_t(base + t[2]), 0});
        }
    }
    leaf.extension = CollisionTreeWriter::WriteExtension(
        CollisionTreeWriter::WritePluginData(CollisionTreeWriter::Build(leaf.positions, triangles, 4)));
    d.leaves.push_back(leaf);
    d.box = {2000, 600, 2000, -2000, -100, -2000};
    return renderertest::ReadWorldChunk(WorldWriter::Write(d));
}

/// The ground (y = 0, facing up) over x and z within 2000.
Quad Ground(float y = 0.0f, float x0 = -2000, float z0 = -2000, float x1 = 2000, float z1 = 2000)
{
    return {{{{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}}}, false};
}

/// An upright wall from (x0, z0) to (x1, z1), from low to high, met from either side.
Quad Upright(float x0, float z0, float x1, float z1, float low, float high)
{
    return {{{{x0, low, z0}, {x0, high, z0}, {x1, high, z1}, {x1, low, z1}}}, true};
}

/// The faces of a closed solid, each facing out of it: an upright box from (x0, z0) to (x1, z1),
/// from low to high.
std::vector<Quad> Solid(float x0, float z0, float x1, float z1, float low, float high)
{
    const Vector c[8] = {{x0, low, z0}, {x1, low, z0}, {x1, low, z1}, {x0, low, z1},
                         {x0, high, z0}, {x1, high, z0}, {x1, high, z1}, {x0, high, z1}};
    const int faces[6][4] = {{4, 7, 6, 5}, {0, 1, 2, 3}, {0, 4, 5, 1}, {2, 6, 7, 3}, {0, 3, 7, 4}, {1, 5, 6, 2}};
    std::vector<Quad> quads;
    for (const auto& f : faces)
        quads.push_back({{{c[f[0]], c[f[1]], c[f[2]], c[f[3]]}}, false});
    return quads;
}

/// Walkers on the level's own ground: their ground snap and its test are the game's.
class AnimMoveYard : public AnimMoveBodies
{
protected:
    void SetUp() override
    {
        AnimMoveBodies::SetUp();
        if (HasFatalFailure())
            return;
        for (GroundActor* walker : mWalkers)
            mWorld->RemoveActor(walker);
        int32_t built = 0;
        W3dAnimObject* model = WalkerModel::Create(nullptr, &built);
        ASSERT_NE(model, nullptr);
        mFigure = new TsAnimActor();
        mFigure->AddRef();
        mFigure->SetModel(model);
        mWorld->AddActor(mFigure);
        // His stance: the content's sphere of 35 at his waist.
        ::Frame* waist = ::Frame::Create();
        const Vector up = {0, 90, 0};
        ::Frame::Translate(waist, &up, kCombineReplace);
        ::Frame::AddChild(mFigure->GetNode()->GetEngineFrame(), waist);
        mFigure->GetNode()->GetMoveCollisionSet().SetRoot(
            W3dCollisionNode::CreateForFrame(waist, W3dCollisionNode::NewSphere(Sphere{{0, 0, 0}, 35.0f}), nullptr));
    }
    void TearDown() override
    {
        AnimMoveCtrl::SetLevelGraph(nullptr);
        if (mGraph)
            mGraph->Release();
        if (mFigure)
        {
            mFigure->GetNode()->GetMoveCollisionSet().Clear();
            mWorld->RemoveActor(mFigure);
            mFigure->Release();
        }
        mLevel->SetMainWorld(mWallWorld);
        if (mYard)
            World::Destroy(mYard);
        for (GroundActor* walker : mWalkers)
            mWorld->AddActor(walker);
        AnimMoveBodies::TearDown();
    }
    /// The level's world becomes the yard.
    void Yard(const std::vector<Quad>& quads)
    {
        mYard = MakeQuadWorld(quads);
        ASSERT_NE(mYard, nullptr);
        mLevel->SetMainWorld(mYard);
    }
    /// The level's graph: the rectangle's cells, given to the controllers as the level gives it.
    void Graph(int32_t x0, int32_t z1, int32_t x1, int32_t z0)
    {
        mGraph = new TsAStarPathfinder();
        HbMChunkStream stream(
            new VectorStreamBuf(NavGraphWriter::Bytes(NavGraphWriter::FromRectangles({{x0, z1, x1, z0}}))));
        ASSERT_EQ(mGraph->LoadFromChunks(&stream), 1);
        AnimMoveCtrl::SetLevelGraph(mGraph);
    }
    Vector FigureAt() { return ::Frame::GetWorldMatrix(mFigure->GetNode()->GetEngineFrame())->pos; }
    /// A frame (0.05 s unless given) of his skill's animation going the way (zero: he stands): his
    /// own step.
    void Walk(Vector way, float seconds = 0.05f)
    {
        HbGameClock* clock = HbGameClock::Instance();
        clock->mGameTime += int64_t(double(seconds) * double(HbPerformanceFrequency()));
        clock->mStepSeconds = seconds;
        mFigure->GetMoveController()->SetDirection(&way);
        static_cast<W3dAnimObject*>(mFigure->GetNode())->GetMotor().Update();
        ::Frame::SyncDirtyList();
    }
    void Stand() { Walk({0, 0, 0}); }
    /// Puts him at a place, his controller reset to the mode and flags given (his walk along his
    /// direction, on its own channel, besides), his walk playing, standing for a frame.
    AnimMoveCtrl* StartWalking(const Vector& at, uint32_t mode, uint32_t flags = 0)
    {
        ::Frame::SetIdentity(mFigure->GetNode()->GetEngineFrame());
        ::Frame::Translate(mFigure->GetNode()->GetEngineFrame(), &at, kCombineReplace);
        ::Frame::SyncDirtyList();
        AnimMoveCtrl* controller = mFigure->GetMoveController();
        controller->Reset();
        controller->SetMode(mode);
        controller->SetFlags(AnimMoveCtrl::kAlongDirection | AnimMoveCtrl::kCurrentChannelOnly | flags);
        controller->PlayAnim(mWalk, kAll, 0, 0, 1);
        Stand();
        return controller;
    }

    TsAnimActor* mFigure = nullptr;
    World* mYard = nullptr;
    TsAStarPathfinder* mGraph = nullptr;
};

TEST_F(AnimMoveYard, AFigureIsPutOutOfABodyAlongAStraightWayClearOfOtherBodiesOnToGroundAndTheGraphThatKeepsHim)
{
    // A figure standing in his skill's own state, whatever its mode and flags (a guard at rest has
    // none), a crate made over him: he is put out of it in the frame that follows by the shortest
    // straight way that passes no wall and no other body and ends on ground he can stand on (and on
    // the level's graph, which keeps every walker but the hero), or he stays when there is none.
    // The yard: the ground at 0 west of x = 0; a roof 300 high east of it; a pillar 300 high round
    // (-1000, 1000), 100 wide; a wall along z = -585 west of x = -400; the tank's hull west of
    // x = -585 beside it; the graph over x and z within 300 round (-1000, -1000).
    Yard({Ground(0, -2000, -2000, 0, 2000), Ground(300, 0, -1000, 1000, 1000), Upright(0, -1000, 0, 1000, 0, 300),
          Ground(300, -1050, 950, -950, 1050), Upright(-1050, 950, -1050, 1050, 0, 300),
          Upright(-950, 950, -950, 1050, 0, 300), Upright(-1050, 950, -950, 950, 0, 300),
          Upright(-1050, 1050, -950, 1050, 0, 300), Upright(-1200, -585, -400, -585, 0, 300)});
    Graph(-1300, -700, -700, -1300);
    struct Case
    {
        const char* what;
        Vector at;        ///< where he stands
        uint32_t mode;    ///< his state's
        Vector crate;     ///< the crate's middle on the ground; half 40 wide each way, 100 high
        float half;       ///< its half width
        bool hull;        ///< the hull stands beside him, west of x = -565
        int32_t expected; ///< PutOutOf's answer after that frame: 0 out, -1 still in it
        Vector ends;      ///< where he ends
        float degrees = 0.0f; ///< the crate's turn
        float halfZ = 0.0f;   ///< its half length along its z, when not its half width
    } cases[] = {
        // West, the shortest way, leads over the roof's edge 20 off, with no ground for 300 below.
        {"at rest on a roof by its edge", {20, 300, 0}, AnimMoveCtrl::kModeWalls | AnimMoveCtrl::kModeActors,
         {40, 300, -10}, 40, false, 0, {20, 300, 65.1f}},
        // West leads into the hull, south into the wall; the way between them, 63 long, is free.
        {"in the corner of a wall and the hull", {-500, 0, -500}, AnimMoveCtrl::kModeWalls | AnimMoveCtrl::kModeActors,
         {-420, 0, -420}, 100, true, 0, {-544.8f, 0, -544.8f}},
        // A guard at rest: no mode, no flags. West leads off the graph.
        {"a guard at rest by the graph's edge", {-1280, 0, -1000}, 0, {-1260, 0, -1010}, 40, false, 0,
         {-1280, 0, -934.9f}},
        // Turned, its side through his middle (as a level made at random moves one on to a guard):
        // out across that side.
        {"a crate moved turned with its side through his middle", {-1080.67f, 0, -824.07f}, 0,
         {-1104.23f, 0, -800.51f}, 33.32f, false, 0, {-1055.85f, 0, -848.89f}, 45, 35.7f},
        // On a pillar's top: every way out leads off it.
        {"on a pillar's top", {-1000, 300, 1000}, AnimMoveCtrl::kModeWalls, {-1000, 300, 1000}, 60, false, -1,
         {-1000, 300, 1000}},
        // Off the ground, 50 up a ladder: he stays where his climb holds him.
        {"up a ladder", {-500, 50, 1500}, 0, {-500, 0, 1500}, 60, false, -1, {-500, 50, 1500}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AnimMoveCtrl* controller = StartWalking(c.at, c.mode);
        scriptworldtest::FakeActor* hull = c.hull ? Box("hull", {-720, 0, -400}, 135, 320, 0, 150) : nullptr;
        const float halfZ = c.halfZ > 0.0f ? c.halfZ : c.half;
        scriptworldtest::FakeActor* crate = Box("crate", c.crate, c.half, halfZ, 0, 100, c.degrees);
        // The frame that follows: his own step puts him out.
        Stand();
        EXPECT_EQ(controller->PutOutOf(nullptr, nullptr), c.expected) << "still in it (-1) or out (0)";
        EXPECT_NEAR(FigureAt().x, c.ends.x, 0.5f);
        EXPECT_NEAR(FigureAt().y, c.ends.y, 0.01f) << "not on the ground";
        EXPECT_NEAR(FigureAt().z, c.ends.z, 0.5f);
        if (c.expected == 0)
        {
            EXPECT_GE(Outside(FigureAt(), c.crate, c.half, halfZ, c.degrees), 35.0f - 0.01f) << "still in the crate";
            if (hull)
            {
                EXPECT_GE(Outside(FigureAt(), {-720, 0, -400}, 135, 320, 0), 35.0f - 0.01f) << "in the hull";
            }
            if (mGraph->IsPointOnGraph(c.at))
            {
                EXPECT_TRUE(mGraph->IsPointOnGraph(FigureAt())) << "off the graph";
            }
        }
        for (scriptworldtest::FakeActor* body : {crate, hull})
            if (body)
            {
                body->mNode->GetMoveCollisionSet().Clear();
                mWorld->RemoveActor(body);
            }
    }
}

TEST_F(AnimMoveYard, AFiguresBodyReachesHisHeadWhereHisPoseTakesItFlatTopped)
{
    // A figure walks +z at a slab across his way from its front at z = 200 to z = 400 (a crawl
    // space, a low window's lintel, an overhang), its underside at its height. His head is the
    // frame the level script names on his head's bone; his pose takes it down when he crouches.
    // He walks under a slab above his head and stops with his whole reach (35) from one below it,
    // however near his head; without a named head his body reaches twice his waist.
    struct Case
    {
        const char* what;
        float head;    ///< his head's height; 0 none named
        float slab;    ///< the slab's underside
        bool under;    ///< he walks under it
    } cases[] = {
        {"crouched, at a crawl space 140 high", 132, 140, true},
        {"crouched, at a window 125 high", 132, 125, false},
        {"standing, at the crawl space", 170, 140, false},
        {"standing, at an overhang just under his head", 170, 168, false},
        {"standing, at an overhang just over his head", 170, 172, true},
        {"no head named, at an overhang at 175", 0, 175, false},
        {"no head named, at an overhang at 185", 0, 185, true},
    };
    ::Frame* head = ::Frame::Create();
    ASSERT_NE(head, nullptr);
    ::Frame::AddChild(mFigure->GetNode()->GetEngineFrame(), head);
    auto* model = static_cast<W3dAnimObject*>(mFigure->GetNode());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<Quad> yard = Solid(-300, 200, 300, 400, c.slab, c.slab + 25);
        yard.push_back(Ground());
        Yard(yard);
        const Vector at = {0, c.head, 0};
        ::Frame::Translate(head, &at, kCombineReplace);
        model->SetShootFrame(1, c.head > 0.0f ? head : nullptr);
        ::Frame::SetIdentity(mFigure->GetNode()->GetEngineFrame());
        ::Frame::SyncDirtyList();
        AnimMoveCtrl* controller = mFigure->GetMoveController();
        controller->Reset();
        controller->SetMode(AnimMoveCtrl::kModeWalls);
        controller->SetFlags(AnimMoveCtrl::kAlongDirection | AnimMoveCtrl::kCurrentChannelOnly);
        controller->PlayAnim(mWalk, kAll, 0, 0, 1);
        // 120 a second, 6 a frame.
        for (int f = 0; f < 80; ++f)
            Walk({0, 0, 1});
        if (c.under)
            EXPECT_GT(FigureAt().z, 400.0f) << "held at " << FigureAt().z;
        else
        {
            EXPECT_LE(FigureAt().z, 200.0f - 35.0f + 0.01f) << "into it";
            EXPECT_GT(FigureAt().z, 200.0f - 35.0f - 6.0f / 16.0f - 0.01f) << "stopped short";
        }
        mLevel->SetMainWorld(mWallWorld);
        World::Destroy(mYard);
        mYard = nullptr;
    }

    // Crouched under a slab 165 high he stands up (the crouch's headroom rule lets him: 160 are
    // free), his head in it: he walks out from under it either way, and no further into it.
    std::vector<Quad> yard = Solid(-300, 200, 300, 400, 165, 190);
    yard.push_back(Ground());
    Yard(yard);
    for (const float way : {1.0f, -1.0f})
    {
        SCOPED_TRACE(way > 0 ? "out ahead" : "out back");
        model->SetShootFrame(1, head);
        const Vector crouched = {0, 132, 0};
        ::Frame::Translate(head, &crouched, kCombineReplace);
        const Vector under = {0, 0, 300};
        ::Frame::Translate(mFigure->GetNode()->GetEngineFrame(), &under, kCombineReplace);
        ::Frame::SyncDirtyList();
        AnimMoveCtrl* controller = mFigure->GetMoveController();
        controller->Reset();
        controller->SetMode(AnimMoveCtrl::kModeWalls);
        controller->SetFlags(AnimMoveCtrl::kAlongDirection | AnimMoveCtrl::kCurrentChannelOnly);
        controller->PlayAnim(mWalk, kAll, 0, 0, 1);
        Walk({0, 0, 0});
        const Vector standing = {0, 170, 0};
        ::Frame::Translate(head, &standing, kCombineReplace);
        for (int f = 0; f < 40; ++f)
            Walk({0, 0, way});
        EXPECT_TRUE(way > 0 ? FigureAt().z > 400.0f + 35.0f : FigureAt().z < 200.0f - 35.0f)
            << "held under it at " << FigureAt().z;
    }
    model->SetShootFrame(1, nullptr);
    ::Frame::RemoveChild(head);
    ::Frame::Destroy(head);
}

TEST_F(AnimMove, TheWalkableAreaEndsTheWalkAtItsEdgeAndNoGraphLetsItGo)
{
    auto* graph = new TsAStarPathfinder();
    HbMChunkStream stream(
        new VectorStreamBuf(NavGraphWriter::Bytes(NavGraphWriter::FromRectangles({{-50, 100, 50, -50}}))));
    ASSERT_EQ(graph->LoadFromChunks(&stream), 1);
    for (TsAStarPathfinder* level : {graph, static_cast<TsAStarPathfinder*>(nullptr)})
    {
        SCOPED_TRACE(level ? "graph" : "none");
        ::Frame::SetIdentity(mModel->GetEngineFrame());
        mController->Reset();
        AnimMoveCtrl::SetLevelGraph(level);
        mController->SetMode(AnimMoveCtrl::kModeWalkable);
        mController->SetFlags(AnimMoveCtrl::kSlideWalls | AnimMoveCtrl::kSlideActors);
        mController->PlayAnim(mWalk, kAll, 0, 0, 1);
        for (int i = 0; i < 40; ++i)
            Tick(0.05);
        if (level)
        {
            EXPECT_LE(Position().z, 100.0f);
            EXPECT_GT(Position().z, 90.0f) << "up to the edge";
            EXPECT_TRUE(mController->GetFlags() & AnimMoveCtrl::kOffWalkable);
        }
        else
            EXPECT_GT(Position().z, 200.0f);
    }
    AnimMoveCtrl::SetLevelGraph(nullptr);
    graph->Release();
}

TEST_F(AnimMoveYard, AFigureInAGuardWhenALeafIsMadeOverHimIsPutOutOfBothOrStays)
{
    // A script puts him against a wall (z = -585), 2.4 into a guard standing east of him, and a
    // door's leaf over him (across x, 10 thick, just north of his middle); a crate stands west.
    // Every way out of the leaf alone meets the wall, the crate or heads into the guard: he is put
    // out of the leaf and the guard together, east past the guard, on the ground; with a second
    // crate there, leaving both has no room and he stays (no jump later either).
    Yard({Ground(0, -2000, -2000, 0, 2000), Upright(-1200, -585, -400, -585, 0, 300)});
    const Vector at = {-700, 0, -549}, guard = {-632.4f, 0, -549}, leaf = {-700, 0, -530};
    const Vector west = {-830, 0, -549}, east = {-500, 0, -549};
    struct Case
    {
        const char* what;
        bool eastCrate;
        int32_t expected; ///< PutOutOf's answer after that frame: 0 out, -1 still in it
        float endsX;
    } cases[] = {
        {"room east past the guard", false, 0, -562.3f},
        {"a crate east past the guard", true, -1, at.x},
    };
    mWorld->AddActor(mWalkers[0]);
    Stance(0, guard);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AnimMoveCtrl* controller = StartWalking(at, AnimMoveCtrl::kModeWalls | AnimMoveCtrl::kModeActors);
        std::vector<scriptworldtest::FakeActor*> bodies = {Box("leaf", leaf, 60, 5, 0, 200),
                                                           Box("crate", west, 30, 60, 0, 100)};
        if (c.eastCrate)
            bodies.push_back(Box("crate", east, 40, 60, 0, 100));
        Stand();
        EXPECT_EQ(controller->PutOutOf(nullptr, nullptr), c.expected) << "still in it (-1) or out (0)";
        EXPECT_NEAR(FigureAt().x, c.endsX, 0.5f);
        EXPECT_NEAR(FigureAt().y, 0.0f, 0.01f) << "not on the ground";
        EXPECT_NEAR(FigureAt().z, at.z, 0.5f);
        if (c.expected == 0)
        {
            EXPECT_GE(Outside(FigureAt(), leaf, 60, 5, 0), 35.0f - 0.01f) << "still in the leaf";
            EXPECT_GE(std::hypot(FigureAt().x - guard.x, FigureAt().z - guard.z), 70.0f - 0.01f) << "in the guard";
        }
        // Standing on, he is never carried off in a later frame.
        const Vector before = FigureAt();
        Stand();
        EXPECT_LT(std::hypot(FigureAt().x - before.x, FigureAt().z - before.z), 0.01f) << "a jump";
        for (scriptworldtest::FakeActor* body : bodies)
        {
            body->mNode->GetMoveCollisionSet().Clear();
            mWorld->RemoveActor(body);
        }
    }
    mWorld->RemoveActor(mWalkers[0]);
}

TEST_F(AnimMoveYard, ABodyHeIsPutOutOfStopsHimLikeAnyOtherAfterwards)
{
    // A crate made over a walking figure: put out of it, he walks back at it and stops at its side,
    // as at any body: the bodies his way out passes are passed for that way alone.
    Yard({Ground(0, -2000, -2000, 2000, 2000)});
    const Vector at = {0, 0, 0}, middle = {30, 0, 0};
    AnimMoveCtrl* controller = StartWalking(at, AnimMoveCtrl::kModeWalls | AnimMoveCtrl::kModeActors);
    scriptworldtest::FakeActor* crate = Box("crate", middle, 40, 40, 0, 100);
    Stand();
    ASSERT_EQ(controller->PutOutOf(nullptr, nullptr), 0);
    ASSERT_GE(Outside(FigureAt(), middle, 40, 40, 0), 35.0f - 0.01f) << "not put out";
    const Vector back = {1, 0, 0};
    for (int32_t frame = 0; frame < 30; ++frame)
        Walk(back);
    EXPECT_GE(Outside(FigureAt(), middle, 40, 40, 0), 35.0f - 0.5f) << "walked back into the crate";
    EXPECT_GT(FigureAt().x, -80.0f) << "he did not walk back to it";
    crate->mNode->GetMoveCollisionSet().Clear();
    mWorld->RemoveActor(crate);
}

/// How far a figure's middle is from the platform's footprint, x and z within 200 of the middle.
float OffThePlatform(const Vector& p)
{
    return std::hypot(std::max(std::fabs(p.x) - 200.0f, 0.0f), std::max(std::fabs(p.z) - 200.0f, 0.0f));
}

TEST_F(AnimMoveYard, AFigureWalkingOffALedgeTheSnapTakesLandsBesideItsSide)
{
    // A platform 64 high, 400 wide, walked off its east edge square and 30 and 60 degrees off, a
    // frame of 1/60 s and of the drives' 1/15 s: he stays on its top while his foot is on it and
    // comes down on the ground beside it, never a frame with his legs (5 round his middle) in its
    // side, nor in the air.
    std::vector<Quad> yard = Solid(-200, -200, 200, 200, 0, 64);
    yard.push_back(Ground(0));
    Yard(yard);
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
        for (const float degrees : {0.0f, 30.0f, 60.0f})
        {
            SCOPED_TRACE(std::to_string(degrees) + " degrees off square, frames of " + std::to_string(seconds) + " s");
            const Vector start = {170, 64, 0};
            StartWalking(start, AnimMoveCtrl::kModeWalls, AnimMoveCtrl::kFollowGround | AnimMoveCtrl::kSlideWalls);
            const float r = degrees * kPi / 180.0f;
            const Vector way = {std::cos(r), 0, std::sin(r)};
            for (float t = 0.0f; t < 1.0f; t += seconds)
            {
                Walk(way, seconds);
                const Vector p = FigureAt();
                ASSERT_TRUE(std::fabs(p.y - 64.0f) < 0.01f || std::fabs(p.y) < 0.01f) << "in the air at " << p.y;
                if (p.y < 1.0f)
                {
                    ASSERT_GE(OffThePlatform(p), 5.0f) << "his legs in its side at " << p.x << " " << p.z;
                }
            }
            EXPECT_NEAR(FigureAt().y, 0.0f, 0.01f) << "never came down";
            EXPECT_GT(OffThePlatform(FigureAt()), 20.0f) << "held at the edge";
        }
}

TEST_F(AnimMoveYard, AFigureWhoseStepsTestNoWallsStepsUpARiseWhereHisLegsMeetItOrIsStoppedBeforeIt)
{
    // A guard's steps on his path test no walls. Walking east at a platform's west side (x = -200)
    // square and 30 and 60 degrees off, a frame of 1/60 s and of the drives' 1/15 s: a rise over his
    // step (64, and 68 by the snap's reach) he steps up on to where his legs meet it, never a frame
    // with them (5 round his middle) in its side; one past the snap's reach (76) stops him before
    // it, his legs clear of it.
    struct Rise
    {
        float high;
        bool stepsUp;
    };
    for (const Rise rise : {Rise{64, true}, Rise{68, true}, Rise{76, false}})
    {
        std::vector<Quad> yard = Solid(-200, -200, 200, 200, 0, rise.high);
        yard.push_back(Ground(0));
        Yard(yard);
        for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
            for (const float degrees : {0.0f, 30.0f, 60.0f})
            {
                SCOPED_TRACE(std::to_string(rise.high) + " high, " + std::to_string(degrees) +
                             " degrees off square, frames of " + std::to_string(seconds) + " s");
                const Vector start = {-260, 0, 0};
                StartWalking(start, AnimMoveCtrl::kModeActors,
                             AnimMoveCtrl::kFollowGround | AnimMoveCtrl::kSlideActors | AnimMoveCtrl::kKeepUnslid);
                const float r = degrees * kPi / 180.0f;
                const Vector way = {std::cos(r), 0, std::sin(r)};
                for (float t = 0.0f; t < 1.5f; t += seconds)
                {
                    Walk(way, seconds);
                    const Vector p = FigureAt();
                    ASSERT_TRUE(std::fabs(p.y - rise.high) < 0.01f || std::fabs(p.y) < 0.01f) << "in the air at " << p.y;
                    if (p.y < 1.0f)
                    {
                        ASSERT_GE(OffThePlatform(p), 5.0f) << "his legs in its side at " << p.x << " " << p.z;
                    }
                }
                if (rise.stepsUp)
                {
                    EXPECT_NEAR(FigureAt().y, rise.high, 0.01f) << "never stepped up";
                    EXPECT_LT(OffThePlatform(FigureAt()), 1.0f) << "not on its top";
                }
                else
                    EXPECT_LT(OffThePlatform(FigureAt()), 6.5f) << "stopped short of it";
            }
        World::Destroy(mYard);
        mYard = nullptr;
    }
}

TEST_F(AnimMoveYard, AFigurePlacedOnTheGroundBesideALedgeOrAWallLandsWhereHeStandsClear)
{
    // Every way a figure is set on the ground goes through his snap: a script's placement, a
    // stage's start, a skill's move. Placed with his middle 3 off a platform's east edge (64 high),
    // at its top's height or at the ground's, he stands at its top's height, his foot on its edge;
    // placed 3 off a
    // wall (a 300 high block north of it), he lands out of its side, clear by his chest's reach.
    std::vector<Quad> yard = Solid(-200, -200, 200, 200, 0, 64);
    const std::vector<Quad> wall = Solid(400, 300, 800, 500, 0, 300);
    yard.insert(yard.end(), wall.begin(), wall.end());
    yard.push_back(Ground(0));
    Yard(yard);
    struct Placed
    {
        const char* what;
        Vector at;
        float y;        ///< where he lands
        float clearOfX; ///< the face his middle must stand clear of: x = this for the ledge, else z = 300
        float clear;
    };
    const Placed cases[] = {
        {"at the top's height, 3 off its edge", {203, 64, 0}, 64.0f, 200.0f, -1.0f},
        {"at the ground's height, 3 off its edge", {203, 0, 0}, 64.0f, 200.0f, -1.0f},
        {"at the ground's height, 20 off its edge", {220, 0, 0}, 0.0f, 200.0f, 5.0f},
        {"on the ground 3 south of a tall wall", {600, 0, 297}, 0.0f, 0.0f, 15.0f},
    };
    for (const Placed& c : cases)
    {
        SCOPED_TRACE(c.what);
        ::Frame::SetIdentity(mFigure->GetNode()->GetEngineFrame());
        ::Frame::SyncDirtyList();
        AnimMoveCtrl* controller = mFigure->GetMoveController();
        controller->Reset();
        controller->SetMode(AnimMoveCtrl::kModeActors);
        ASSERT_EQ(mFigure->SetPositionOnGround(&c.at), 1);
        ::Frame::SyncDirtyList();
        const Vector p = FigureAt();
        EXPECT_NEAR(p.y, c.y, 0.01f);
        if (c.clearOfX > 0.0f && c.y < 1.0f)
            EXPECT_GE(OffThePlatform(p), c.clear) << "his legs in its side at " << p.x;
        else if (c.clearOfX > 0.0f)
            EXPECT_LT(OffThePlatform(p), 5.0f) << "his foot not on its top at " << p.x;
        else
            EXPECT_LE(p.z, 300.0f - c.clear) << "his chest in the wall at " << p.z;
    }
}

TEST_F(AnimMoveYard, AFigureAtRestByALedgeIsNeverPutOutOfABodyDownBesideItsSide)
{
    // At rest on the platform 40 from its east edge, a crate made over him whose east side stands 32
    // short of the edge: the shortest way out, east, would put him down on the ground 3 past the
    // edge with his legs in its side; he is put out another way, on its top.
    std::vector<Quad> yard = Solid(-200, -200, 200, 200, 0, 64);
    yard.push_back(Ground(0));
    Yard(yard);
    const Vector at = {160, 64, 0}, middle = {128, 64, -10};
    AnimMoveCtrl* controller = StartWalking(at, AnimMoveCtrl::kModeWalls | AnimMoveCtrl::kModeActors);
    scriptworldtest::FakeActor* crate = Box("crate", middle, 40, 40, 0, 100);
    Stand();
    EXPECT_EQ(controller->PutOutOf(nullptr, nullptr), 0) << "still in it";
    const Vector now = FigureAt();
    EXPECT_GE(Outside(now, middle, 40, 40, 0), 35.0f - 0.01f) << "still in the crate";
    EXPECT_NEAR(now.y, 64.0f, 0.01f) << "put down with his legs " << 5.0f - OffThePlatform(now) << " in its side";
    crate->mNode->GetMoveCollisionSet().Clear();
    mWorld->RemoveActor(crate);
}

TEST_F(AnimMoveYard, AFigureStandingBackFromAWallHisHeadReachesIntoIsNeverPutDownBesideALedge)
{
    // On the platform 10 from its east edge, his head reaching 40 west into a wall standing on its
    // top: he stands back east, out of it, as far as the platform lets him, never down on the
    // ground beside it with his legs in its side.
    std::vector<Quad> yard = Solid(-200, -200, 200, 200, 0, 64);
    yard.push_back(Ground(0));
    yard.push_back(Upright(150, -300, 150, 300, 64, 400));
    Yard(yard);
    ::Frame* head = ::Frame::Create();
    ASSERT_NE(head, nullptr);
    ::Frame::AddChild(mFigure->GetNode()->GetEngineFrame(), head);
    const Vector reach = {-40, 170, 0};
    ::Frame::Translate(head, &reach, kCombineReplace);
    auto* model = static_cast<W3dAnimObject*>(mFigure->GetNode());
    model->SetShootFrame(1, head);
    ::Frame::SetIdentity(mFigure->GetNode()->GetEngineFrame());
    const Vector at = {190, 64, 0};
    ::Frame::Translate(mFigure->GetNode()->GetEngineFrame(), &at, kCombineReplace);
    ::Frame::SyncDirtyList();
    AnimMoveCtrl* controller = mFigure->GetMoveController();
    controller->Reset();
    controller->SetMode(AnimMoveCtrl::kModeWalls);
    controller->SetFlags(AnimMoveCtrl::kAlongDirection | AnimMoveCtrl::kCurrentChannelOnly |
                         AnimMoveCtrl::kFollowGround);
    controller->PlayAnim(mWalk, kAll, 0, 0, 1);
    float farthest = at.x;
    for (int32_t frame = 0; frame < 10; ++frame)
    {
        Stand();
        const Vector p = FigureAt();
        farthest = std::max(farthest, p.x);
        ASSERT_NEAR(p.y, 64.0f, 0.01f) << "put down with his legs " << 5.0f - OffThePlatform(p) << " in its side";
    }
    EXPECT_GT(farthest, 195.0f) << "never stood back";
    model->SetShootFrame(1, nullptr);
    ::Frame::RemoveChild(head);
    ::Frame::Destroy(head);
}
} // namespace
