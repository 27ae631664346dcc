// The level as the content describes it (walkerlevel.h): solids from their corners either way
// round, a ramp's sloping top, the sides other solids cover, and the levels made from the content
// tool's descriptions (the first sector, the test sectors, a made level's every kind of thing).
#include "walkerlevel.h"

#include "levelcontent.h"
#include "tankcontent.h"

#include <gtest/gtest.h>

namespace e2etest::walker
{
namespace walkerlevel_test
{
namespace
{

// A square given either way round is held clockwise: every side's normal looks out of it, and
// the point of its footprint nearest a point, the distance to it and the part of a line in it
// follow from that; a ramp's top rises along its slope and stays at its edge's height beyond it.
TEST(WalkerLevel, ASolidIsHeldTheSameWhicheverWayItsCornersGoRoundAndARampsTopSlopes)
{
    const std::vector<V2> square = {{0.0f, 0.0f}, {0.0f, 100.0f}, {100.0f, 100.0f}, {100.0f, 0.0f}};
    for (const bool reversed : {false, true})
    {
        SCOPED_TRACE(reversed ? "anticlockwise" : "clockwise");
        std::vector<V2> corners = square;
        if (reversed)
            std::reverse(corners.begin(), corners.end());
        const Box b = Prism("block", corners, 0.0f, {50.0f});
        for (size_t i = 0; i < b.Sides(); ++i)
        {
            const V2 middle = (b.Corner(i) + b.Corner(i + 1)) * 0.5f;
            EXPECT_GT(Dot(middle - V2{50.0f, 50.0f}, b.Normal(i)), 49.0f) << "side " << i;
        }
        EXPECT_TRUE(b.Inside({50.0f, 50.0f}));
        EXPECT_FALSE(b.Inside({-1.0f, 50.0f}));
        EXPECT_TRUE(b.Inside({-1.0f, 50.0f}, 2.0f));
        EXPECT_FLOAT_EQ(FootprintDistance(b, {-30.0f, 50.0f}), 30.0f);
        EXPECT_FLOAT_EQ(FootprintDistance(b, {130.0f, 140.0f}), 50.0f);
        EXPECT_FLOAT_EQ(FootprintDistance(b, {20.0f, 20.0f}), 0.0f);
        float t0 = 0.0f, t1 = 0.0f;
        ASSERT_TRUE(b.Clip({-100.0f, 50.0f}, {300.0f, 0.0f}, &t0, &t1));
        EXPECT_NEAR(t0, 1.0f / 3.0f, 1e-5f);
        EXPECT_NEAR(t1, 2.0f / 3.0f, 1e-5f);
        EXPECT_FALSE(b.Clip({-100.0f, 150.0f}, {300.0f, 0.0f}, &t0, &t1));
        EXPECT_FLOAT_EQ(b.Top({50.0f, 50.0f}), 50.0f);
    }
    // Up from 0 at x = 0 to 100 at x = 100.
    const Box ramp = Prism("ramp", square, 0.0f, {0.0f, 0.0f, 100.0f, 100.0f});
    EXPECT_FLOAT_EQ(ramp.high, 100.0f);
    EXPECT_NEAR(ramp.Top({25.0f, 50.0f}), 25.0f, 1e-3f);
    EXPECT_NEAR(ramp.Top({75.0f, 10.0f}), 75.0f, 1e-3f);
    EXPECT_NEAR(ramp.Top({150.0f, 50.0f}), 100.0f, 1e-3f);
    EXPECT_NEAR(ramp.Top({-50.0f, 50.0f}), 0.0f, 1e-3f);
}

// A side is free where no other solid stands against it over its height: the ground under it and
// a solid lower than its bottom cut nothing; a solid against its middle leaves its two ends.
TEST(WalkerLevel, ASidesFreeSpansAreWhereNoOtherSolidCoversIt)
{
    const float groundLow[3] = {-500.0f, -20.0f, -500.0f}, groundHigh[3] = {500.0f, 0.0f, 500.0f};
    const float wallLow[3] = {0.0f, 0.0f, 0.0f}, wallHigh[3] = {20.0f, 200.0f, 300.0f};
    const float crateLow[3] = {20.0f, 0.0f, 100.0f}, crateHigh[3] = {60.0f, 80.0f, 160.0f};
    const float pitLow[3] = {20.0f, -100.0f, 200.0f}, pitHigh[3] = {60.0f, 0.5f, 260.0f};
    const std::vector<Box> boxes = {Rect("ground", groundLow, groundHigh), Rect("wall", wallLow, wallHigh),
                                    Rect("crate", crateLow, crateHigh), Rect("pit", pitLow, pitHigh)};
    const Box& wall = boxes[1];
    size_t east = wall.Sides();
    for (size_t side = 0; side < wall.Sides(); ++side)
        if (wall.Normal(side).x > 0.99f)
            east = side;
    ASSERT_LT(east, wall.Sides());
    const auto spans = FreeSpans(boxes, 1, east);
    ASSERT_EQ(spans.size(), 2u);
    // Measured from the side's first corner, whichever end that is.
    const float covered[2] = {std::min(spans[0].second, spans[1].second), std::max(spans[0].first, spans[1].first)};
    const bool fromNorth = wall.Corner(east).z > 150.0f;
    EXPECT_NEAR(covered[0], fromNorth ? 140.0f : 100.0f, 0.01f);
    EXPECT_NEAR(covered[1], fromNorth ? 200.0f : 160.0f, 0.01f);
    EXPECT_NEAR(spans[0].first, 0.0f, 0.01f);
    EXPECT_NEAR(spans[1].second, 300.0f, 0.01f);
    // Its other sides are free whole.
    for (size_t side = 0; side < wall.Sides(); ++side)
        if (side != east)
        {
            EXPECT_EQ(FreeSpans(boxes, 1, side).size(), 1u) << side;
        }
}

// The first sector's ladder is climbed on a side no solid covers, with open ground before it; the
// door's leaf blocks only shut; the test sectors add the fence and the tank's hull, and no door.
TEST(WalkerLevel, TheFirstSectorAndTheTestSectorsHoldTheirLaddersBodiesAndFence)
{
    const std::vector<Level> levels = WalkerLevels({});
    ASSERT_EQ(levels.size(), 2u);
    const Level& sample = levels[0];
    ASSERT_EQ(sample.ladders.size(), 1u);
    const Ladder& ladder = sample.ladders[0];
    EXPECT_GT(ladder.top - ladder.foot, 100.0f);
    EXPECT_GT(ladder.half, 10.0f);
    const V2 before = ladder.middle + ladder.normal * 60.0f;
    for (const Box& b : sample.boxes)
        if (b.what != "ground")
        {
            EXPECT_GT(FootprintDistance(b, before), 30.0f) << b.what;
        }
    EXPECT_TRUE(
        std::any_of(sample.boxes.begin(), sample.boxes.end(), [](const Box& b) { return b.what == "ladder's top"; }));
    ASSERT_EQ(sample.bodies.size(), 1u);
    EXPECT_EQ(sample.bodies[0].actor, "DOOR01");
    EXPECT_TRUE(sample.bodies[0].hinged && sample.bodies[0].whileShutOnly);
    EXPECT_FLOAT_EQ(sample.bodies[0].half[0] * 2.0f, kLevelDoorWidth);

    const Level& sectors = levels[1];
    EXPECT_TRUE(sectors.sectors && !sectors.random);
    ASSERT_EQ(sectors.bodies.size(), 1u);
    EXPECT_EQ(sectors.bodies[0].actor, "TANK");
    EXPECT_FLOAT_EQ(sectors.bodies[0].half[1], kTankHalfLength);
    EXPECT_EQ(sectors.boxes.size(), sample.boxes.size() + 1);
    EXPECT_EQ(sectors.boxes.back().what, "fence");
}

// A made level as its description says: its shapes and each ladder's top as solids, its ladders,
// the tank's hull, each door's leaf from its hinge and its doorway, each crate as a body and as
// timed, and the parking places across the tank's square.
TEST(WalkerLevel, AMadeLevelHoldsEveryThingItsDescriptionNames)
{
    RandomLevel made;
    made.seed = 7;
    made.half = 1000.0f;
    LevelShape tower;
    tower.what = "tower";
    tower.corners = {{0.0f, 0.0f}, {0.0f, 200.0f}, {200.0f, 200.0f}, {200.0f, 0.0f}};
    tower.tops = {300.0f};
    made.shapes.push_back(tower);
    LevelPanel top;
    top.corners = {{{0.0f, 300.0f, 0.0f}, {100.0f, 300.0f, 0.0f}, {100.0f, 330.0f, 0.0f}, {0.0f, 330.0f, 0.0f}}};
    made.panels.push_back(top);
    made.ladders.push_back({"the tower's ladder", {50.0f, 0.0f}, {0.0f, -1.0f}, 40.0f, 0.0f, 300.0f});
    made.doors.push_back({"DOOR1", {500.0f, 0.0f, 0.0f}, 0.0f});
    made.bodies.push_back({"CRATE1",
                           "a low crate",
                           {-300.0f, 0.0f, 100.0f},
                           30.0f,
                           {60.0f, 50.0f, 80.0f},
                           3.0f,
                           true,
                           {-300.0f, 0.0f, 300.0f}});
    made.tankAt = {-500.0f, -500.0f};
    made.tankHeading = 90.0f;
    made.tankSquare = 640.0f;

    const Level level = MadeLevel(made, "a made level");
    EXPECT_TRUE(level.random && !level.sectors);
    EXPECT_EQ(level.seed, 7u);
    ASSERT_EQ(level.boxes.size(), 2u);
    EXPECT_EQ(level.boxes[0].what, "tower");
    EXPECT_EQ(level.boxes[1].what, "the tower's ladder's top");
    EXPECT_FLOAT_EQ(level.boxes[1].low, 300.0f);
    EXPECT_FLOAT_EQ(level.boxes[1].high, 330.0f);
    EXPECT_FLOAT_EQ(level.low.x, -960.0f);
    EXPECT_FLOAT_EQ(level.low.z, -960.0f);
    EXPECT_FLOAT_EQ(level.high.x, 960.0f);
    EXPECT_FLOAT_EQ(level.high.z, 960.0f);
    ASSERT_EQ(level.ladders.size(), 1u);
    EXPECT_FLOAT_EQ(level.ladders[0].normal.z, -1.0f);
    EXPECT_FLOAT_EQ(level.ladders[0].top, 300.0f);
    ASSERT_EQ(level.bodies.size(), 3u);
    EXPECT_EQ(level.bodies[0].actor, "TANK");
    EXPECT_EQ(level.bodies[1].actor, "DOOR1");
    EXPECT_TRUE(level.bodies[1].hinged && !level.bodies[1].whileShutOnly);
    EXPECT_EQ(level.bodies[2].what, "a low crate (CRATE1)");
    EXPECT_FLOAT_EQ(level.bodies[2].half[1], 40.0f);
    EXPECT_FLOAT_EQ(level.bodies[2].height, 50.0f);
    // The doorway's middle: half the leaf's width to the right of a door facing north, its way north.
    ASSERT_EQ(level.doorways.size(), 1u);
    EXPECT_NEAR(level.doorways[0].first.x, 500.0f + kLevelDoorWidth * 0.5f, 1e-3f);
    EXPECT_NEAR(level.doorways[0].second.z, 1.0f, 1e-5f);
    ASSERT_EQ(level.timed.size(), 1u);
    EXPECT_TRUE(level.timed[0].moves);
    EXPECT_FLOAT_EQ(level.timed[0].to.z, 300.0f);
    EXPECT_FLOAT_EQ(level.timed[0].made, 3.0f);
    EXPECT_FLOAT_EQ(level.parkings[0].x, -700.0f);
    EXPECT_FLOAT_EQ(level.parkings[1].z, -300.0f);
    ASSERT_TRUE(level.made);
    EXPECT_EQ(level.made->seed, 7u);
}

} // namespace
} // namespace walkerlevel_test
} // namespace e2etest::walker
