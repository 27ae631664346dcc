// The path follower on a fake graph over the script world's scene, and the headroom test
// under the wall world's floor.
#include "ceiling_fixture.h"
#include "gameplay_fixture.h"
#include "movepathfollower.h"
#include "newcount.h"
#include "scriptworld_fixture.h"
#include "w3dlevel.h"
#include "world.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
using namespace gameplaytest;
using namespace scriptworldtest;

// The services stand for the graph, the distance walked and the steering goal; the tests set them
// and read them back between calls to the follower.
class PathFollower : public ScriptWorldTest
{
protected:
    Services mServices;
};

TEST_F(PathFollower, StatesFromStartToArrivalDroppingAndMergingWaypoints)
{
    FakeActor* actor = Make("walker", {0.0f, 0.0f, 0.0f});
    MovePathFollower follower(actor);
    mServices.mGraph.mPath = {
        {0.05f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}, {200.0f, 0.0f, 0.0f}, {205.0f, 0.0f, 0.0f}, {300.0f, 0.0f, 0.0f}};
    const Vector goal = {300.0f, 0.0f, 0.0f};
    follower.SetTargetPosition(&goal);
    EXPECT_EQ(follower.GetState(), MovePathFollower::kTargetSet);
    // The second argument is the distance at which the target counts as reached.
    ASSERT_EQ(follower.Start(MovePathFollower::kAstar, 1.0f), 1);
    EXPECT_EQ(follower.GetState(), MovePathFollower::kMoving);
    EXPECT_EQ(mServices.mGraph.mSearches, 1);
    EXPECT_EQ(follower.GetWaypointCount(), 4) << "the first waypoint within 0.1 is dropped";
    EXPECT_FLOAT_EQ(follower.GetCurrentWaypoint()->x, 100.0f);
    EXPECT_FLOAT_EQ(follower.GetLegLength(), 100.0f);
    EXPECT_FLOAT_EQ(mServices.mGoal.x, 100.0f) << "the controller steers to it";

    float angle = 55.0f;
    // The distance reported for one step, not a running total: 50 here and 49 next make 99 on the
    // leg of 100.
    mServices.mMoved = 50.0f;
    EXPECT_EQ(follower.Step(&angle), MovePathFollower::kMoving);
    EXPECT_EQ(angle, 0.0f);
    // 99 of the 100 units are enough; 200 and 205 are passed as one.
    mServices.mMoved = 49.0f;
    EXPECT_EQ(follower.Step(&angle), MovePathFollower::kNewWaypoint);
    // Reaching 100 would make 200 the next waypoint, but 205 lies just 5 beyond it, so 200 is
    // recorded as the last one and 205 becomes current. With 300 that leaves two.
    EXPECT_FLOAT_EQ(follower.GetCurrentWaypoint()->x, 205.0f);
    EXPECT_FLOAT_EQ(follower.GetLastWaypoint()->x, 200.0f);
    EXPECT_EQ(follower.GetWaypointCount(), 2);
    // The magnitude alone is checked, so the test does not fix which way a turn is signed.
    EXPECT_NEAR(std::fabs(angle), 90.0f, 1e-3f) << "facing +z, the waypoint lies along +x";
    // Longer than either leg left, so one step passes 205 and the next passes 300, the end of the
    // path.
    mServices.mMoved = 300.0f;
    EXPECT_EQ(follower.Step(&angle), MovePathFollower::kNewWaypoint);
    EXPECT_EQ(follower.Step(&angle), MovePathFollower::kArrived);
    EXPECT_EQ(follower.GetWaypointCount(), 0);
    angle = 123.0f;
    EXPECT_EQ(follower.Step(&angle), MovePathFollower::kArrived);
    EXPECT_EQ(angle, 123.0f) << "an arrived follower leaves the angle alone";
}

TEST_F(PathFollower, PlanningAndWalkingPathAfterPathAllocatesNothing)
{
    // A guard on his round plans a new path every few seconds: over a long run he walks far more
    // waypoints than one block of a deque holds.
    FakeActor* actor = Make("walker", {0.0f, 0.0f, 0.0f});
    MovePathFollower follower(actor);
    mServices.mGraph.mPath = {
        {100.0f, 0.0f, 0.0f}, {200.0f, 0.0f, 0.0f}, {300.0f, 0.0f, 0.0f}, {400.0f, 0.0f, 0.0f}, {500.0f, 0.0f, 0.0f}};
    const Vector goal = {500.0f, 0.0f, 0.0f};
    // Each leg is 100, so every step passes its waypoint and a round of five waypoints ends well
    // within the ten steps allowed. A hundred rounds walk 500 waypoints through one follower.
    mServices.mMoved = 1000.0f;
    int32_t arrived = 0;
    newcount::gNews = 0;
    // Counting starts after the actor, the follower and the path are made, so their allocations
    // are left out. It stops before the checks, which may allocate themselves.
    newcount::gCounting = true;
    for (int round = 0; round < 100; ++round)
    {
        follower.SetTargetPosition(&goal);
        // Leaves the loop instead of asserting, so counting is still switched off below and the
        // failure shows as fewer than 100 arrivals.
        if (follower.Start(MovePathFollower::kAstar, 1.0f) != 1)
            break;
        for (int step = 0; step < 10; ++step)
            if (follower.Step(nullptr) == MovePathFollower::kArrived)
            {
                ++arrived;
                break;
            }
    }
    newcount::gCounting = false;
    EXPECT_EQ(arrived, 100);
    EXPECT_EQ(newcount::gNews.load(), 0);
}

TEST_F(PathFollower, TargetActorInReachArrivesWithWaypointsLeft)
{
    FakeActor* actor = Make("walker", {0.0f, 0.0f, 0.0f});
    FakeActor* target = Make("target", {3.0f, 0.0f, 0.0f});
    MovePathFollower follower(actor);
    mServices.mGraph.mPath = {{100.0f, 0.0f, 0.0f}, {200.0f, 0.0f, 0.0f}};
    follower.SetTargetActor(target);
    EXPECT_FLOAT_EQ(follower.GetTargetPosition()->x, 3.0f);
    // The target stands 3 away and the reach is 5, so the first Step arrives although the
    // waypoints at 100 and 200 have not been walked, and it drops them.
    ASSERT_EQ(follower.Start(MovePathFollower::kAstar, 5.0f), 1);
    EXPECT_FLOAT_EQ(mServices.mGraph.mGoal.x, 3.0f) << "the search goes to the target actor";
    EXPECT_EQ(follower.GetWaypointCount(), 2);
    float angle = 55.0f;
    EXPECT_EQ(follower.Step(&angle), MovePathFollower::kArrived);
    EXPECT_EQ(follower.GetWaypointCount(), 0);
    // The step that arrives writes 0, unlike a step taken after arrival, which leaves the angle as
    // it was.
    EXPECT_EQ(angle, 0.0f);
}

TEST_F(PathFollower, PathModesAndFailures)
{
    FakeActor* actor = Make("walker", {0.0f, 0.0f, 0.0f});
    MovePathFollower follower(actor);
    const Vector onGraph = {400.0f, 0.0f, 50.0f};
    const Vector offGraph = {5000.0f, 0.0f, 0.0f};

    // A follower never given a target fails without planning.
    EXPECT_EQ(follower.Start(MovePathFollower::kNoAstar, 1.0f), 0);
    EXPECT_EQ(follower.GetState(), MovePathFollower::kFailed);

    follower.SetTargetPosition(&onGraph);
    ASSERT_EQ(follower.Start(MovePathFollower::kNoAstar, 1.0f), 1);
    // Without a search the target itself is the one waypoint, which its z of 50 confirms.
    EXPECT_EQ(follower.GetWaypointCount(), 1);
    EXPECT_FLOAT_EQ(follower.GetCurrentWaypoint()->z, 50.0f);
    EXPECT_EQ(mServices.mGraph.mSearches, 0);

    follower.SetTargetPosition(&onGraph);
    EXPECT_EQ(follower.Start(MovePathFollower::kLineAstar, 1.0f), 1);
    follower.SetTargetPosition(&offGraph);
    // The same mode that just accepted onGraph refuses this target, and the follower stays failed:
    // Step reports it and does not touch the angle.
    EXPECT_EQ(follower.Start(MovePathFollower::kLineAstar, 1.0f), 0);
    EXPECT_EQ(follower.GetState(), MovePathFollower::kFailed);
    float angle = 7.0f;
    EXPECT_EQ(follower.Step(&angle), MovePathFollower::kFailed);
    EXPECT_EQ(angle, 7.0f);

    // No path found, and no graph at all.
    follower.SetTargetPosition(&onGraph);
    // This test never fills the fake graph's path, so the search has nothing to return.
    EXPECT_EQ(follower.Start(MovePathFollower::kAstar, 1.0f), 0);
    mServices.mHasGraph = false;
    follower.SetTargetPosition(&onGraph);
    // The mode that needs no search succeeded above, so it is the absence of the graph that makes
    // it fail here.
    EXPECT_EQ(follower.Start(MovePathFollower::kNoAstar, 1.0f), 0);
    EXPECT_EQ(follower.GetState(), MovePathFollower::kFailed);
}

TEST_F(PathFollower, HeadroomUnderACeiling)
{
    World* ceilings = MakeCeilingWorld();
    ASSERT_NE(ceilings, nullptr);
    mLevel->SetMainWorld(ceilings);
    FakeActor* low = Make("low", {-500.0f, 0.0f, 0.0f});
    FakeActor* high = Make("high", {500.0f, 0.0f, 0.0f});
    // The two actors bracket the limit, which lies between 150 and 170. No actor at all counts as
    // clear.
    EXPECT_FALSE(MoveHeadroomClear(low)) << "a ceiling 150 above";
    EXPECT_TRUE(MoveHeadroomClear(high)) << "a ceiling 170 above";
    EXPECT_TRUE(MoveHeadroomClear(nullptr));
    // The level gets its own world back before the ceiling world is destroyed, so it is not left
    // pointing at freed memory.
    mLevel->SetMainWorld(mWallWorld);
    World::Destroy(ceilings);
}

} // namespace
