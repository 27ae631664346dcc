// The level's faces a step meets: a wall the step leaves or a floor does not stop it, a walker put
// inside a solid walks out of it, a model's bounds turned with its node, the finer spheres deciding
// and the special walls recorded where what touches meets them.
#include "animmove_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace animmovetest
{
namespace
{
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
} // namespace
} // namespace animmovetest
