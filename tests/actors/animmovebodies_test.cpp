// The bodies walkers meet: two walkers stopping or sliding apart, a vehicle's side however it is
// turned, a crate's side slid along and its corner come off, what a script made not collideable, a
// figure's waist sphere, nothing but a body in the level, and the approach mode's touch of the
// actors of its families.
#include "animmove_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace animmovetest
{
namespace
{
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

TEST_F(AnimMoveYard, AFigurePushedAtACratesSideSlidesAlongItAndAtItsCornerComesOffIt)
{
    // A crate 80 square round (0, 200), 100 high. A figure walks north at it (his sphere of 35 at
    // his waist), at 1/60 s and the drives' 1/15 s: square at its south face he stands; 30 degrees
    // off it he slides along it and on past its corner; straight at its south-west corner, within
    // a degree of head-on (the corner a little to his right), he comes off it west and goes on
    // north past it; never into the crate.
    Yard({Ground(0)});
    struct Case
    {
        const char* what;
        float x;       ///< where he starts, 400 south of the crate's middle
        float degrees; ///< his way, off north toward +x
        bool stands;
    } cases[] = {
        {"square at its south face", 0, 0, true},
        {"30 degrees off its south face", 0, -30, false},
        {"at its south-west corner, his middle 0.5 west of it", -40.5f, 0, false},
        {"at its south-west corner, his middle 0.2 west of it", -40.2f, 0, false},
    };
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.what << ", frames of " << seconds << " s");
            StartWalking({c.x, 0, -200}, AnimMoveCtrl::kModeActors,
                         AnimMoveCtrl::kSlideActors | AnimMoveCtrl::kFollowGround);
            scriptworldtest::FakeActor* crate = Box("crate", {0, 0, 200}, 40, 40, 0, 100);
            const float a = c.degrees * kPi / 180.0f;
            const Vector way = {std::sin(a), 0, std::cos(a)};
            Vector half = {0, 0, 0};
            for (float t = 0.0f; t < 8.0f; t += seconds)
            {
                Walk(way, seconds);
                ASSERT_GE(Outside(FigureAt(), {0, 0, 200}, 40, 40, 0), 35.0f - 0.01f)
                    << "into the crate at " << FigureAt().x << " " << FigureAt().z;
                if (t < 4.0f)
                    half = FigureAt();
            }
            const Vector end = FigureAt();
            if (c.stands)
            {
                EXPECT_NEAR(std::hypot(end.x - half.x, end.z - half.z), 0.0f, 1e-3f) << "moved on";
            }
            else
            {
                EXPECT_GT(end.z, 240.0f + 35.0f) << "held at the crate, ends at " << end.x << " " << end.z;
            }
            crate->mNode->GetMoveCollisionSet().Clear();
            mWorld->RemoveActor(crate);
        }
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
} // namespace
} // namespace animmovetest
