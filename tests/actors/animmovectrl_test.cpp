// The movement controller on a four-bone model made by the writers: root motion over loops, starts
// part-way, blend weights and the current channel, the step's flags, turns, the goal, what the
// controller leaves behind, the bone probes, the walkable area, and the guarded move that stops a
// walker at a wall and slides him along it.
#include "animmove_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace animmovetest
{
namespace
{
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
    // turned to the second way half way through, at 144, 60, 30 and 15 frames a second.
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
        // Within two degrees of head-on at a face (not at its edge) he stands, at any frame rate.
        {"1.5 degrees off head-on", 0, 1.5f, 1.5f, 0, true},
        // A few degrees past that he slides, as slowly at 144 frames a second as at 15.
        {"5 degrees off head-on", 0, 5, 5, 8, false},
        {"30 degrees off head-on", 0, 30, 30, 20, false},
        {"head-on, then 45 degrees off it", 0, 0, 45, 30, false},
        {"head-on with his middle past the box's corner", 400 + 5 - cx, 0, 0, 0, false},
    };
    for (float frame : {1.0f / 144.0f, 1.0f / 60.0f, 1.0f / 30.0f, 1.0f / 15.0f})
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

TEST_F(AnimMoveYard, WalkingAtASlantAlongASideWhoseLowStretchHisBodyOverhangsHeComesOffTheNextStretchsCorner)
{
    // The open side of a stair along z = 0: its first step (x 0 to 54, 65.6 high) is low enough for
    // his waist's sphere to overhang it, so he comes 3.6 nearer its side than the second step's
    // (x -400 to 0, 131 high) lets him stand. Walking north-west at the side, 29 degrees off head-on,
    // on a line that meets the second step's corner within a degree or two of head-on (its edge
    // met that near head-on, as a face would be), he comes off the corner and goes on west along
    // the side (walking, not running, the corner's edge turns his way off it slowly at first, and
    // faster each frame), never into a step, at 1/60 s and the drives' 1/15 s. So too at the
    // corner of a block over the ground from 120 up, which only his body above his waist meets.
    struct Side
    {
        const char* what;
        bool firstStep;
        float low, high; ///< the second stretch's
    } sides[] = {
        {"a stair's side", true, 0, 131},
        {"a block's side from 120 up", false, 120, 300},
    };
    const float a = 29.0f * kPi / 180.0f;
    const Vector way = {-std::sin(a), 0, std::cos(a)}, right = {std::cos(a), 0, std::sin(a)};
    for (const Side& side : sides)
    {
        std::vector<Quad> yard = Solid(-400, 0, 0, 170, side.low, side.high);
        if (side.firstStep)
            for (const Quad& q : Solid(0, 0, 54, 170, 0, 65.6f))
                yard.push_back(q);
        yard.push_back(Ground(0));
        Yard(yard);
        // How far the second stretch's corner stands to his right of his line.
        for (const float off : {0.7f, 0.2f})
            for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
            {
                SCOPED_TRACE(testing::Message()
                             << side.what << ", the corner " << off << " to his right, frames of " << seconds << " s");
                const Vector start = {-way.x * 160.0f - right.x * off, 0, -way.z * 160.0f - right.z * off};
                StartWalking(start, AnimMoveCtrl::kModeWalls, AnimMoveCtrl::kFollowGround | AnimMoveCtrl::kSlideWalls);
                for (float t = 0.0f; t < 4.0f; t += seconds)
                {
                    Walk(way, seconds);
                    const Vector p = FigureAt();
                    // His waist's sphere (35 round 90 over his feet) out of the first step, his body
                    // 35 clear of the second stretch.
                    const float dx1 = std::max({0.0f - p.x, p.x - 54.0f, 0.0f}), dz = std::max(0.0f - p.z, 0.0f);
                    const float dx2 = std::max({-400.0f - p.x, p.x - 0.0f, 0.0f});
                    ASSERT_TRUE(p.z < 0.0f) << "on the stair at " << p.x << " " << p.z;
                    if (side.firstStep)
                    {
                        ASSERT_GE(std::sqrt(dx1 * dx1 + dz * dz + std::pow(90.0f - 65.6f, 2.0f)), 35.0f - 0.01f)
                            << "into the first step at " << p.x << " " << p.z;
                    }
                    ASSERT_GE(std::hypot(dx2, dz), 35.0f - 0.01f) << "into the second stretch at " << p.x << " " << p.z;
                }
                EXPECT_LT(FigureAt().x, -50.0f) << "never went on along the side";
            }
        World::Destroy(mYard);
        mYard = nullptr;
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
} // namespace
} // namespace animmovetest
