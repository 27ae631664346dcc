// A frame's scene and how the hero's body meets it (walkerscene.h), on a small yard: the bodies
// and figures the trace's actors make, what he stands on, what he stands in and whether he has
// room ahead.
#include "walkerscene.h"

#include "levelcontent.h"
#include "tankcontent.h"

#include <gtest/gtest.h>

namespace e2etest::walker
{
namespace walkerscene_test
{
namespace
{

Box Block3(const char* what, float x0, float y0, float z0, float x1, float y1, float z1)
{
    const float lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
    return Rect(what, lo, hi);
}

/// Ground, a step (20), a rise he steps up on (50), one he does not (70), a wall, a roof (a block
/// 300 high) and a ladder.
Level Yard()
{
    Level level;
    level.name = "the yard";
    level.boxes = {Block3("ground", -1000, -20, -1000, 1000, 0, 1000),
                   Block3("step", 0, 0, 0, 100, 20, 100),
                   Block3("rise", 200, 0, 0, 300, 50, 100),
                   Block3("ledge", 400, 0, 0, 500, 70, 100),
                   Block3("wall", -300, 0, 300, 300, 200, 320),
                   Block3("roof", -600, 0, -600, -400, 300, -400),
                   Block3("ladder", -420, 0, -390, -380, 300, -380)};
    return level;
}

Other Actor(const char* name, float x, float z, V2 right, int hp = 0, const char* skill = "")
{
    Other o;
    o.name = name, o.placed = true, o.at[0] = x, o.at[2] = z, o.right = right, o.hp = hp, o.skill = skill;
    return o;
}

// The first sector's door blocks from its hinge along its node's x axis while it stands shut and
// not once turned open; a made level's door blocks whichever way it stands; the tank's hull stands
// about its node; a living soldier is a figure, a dead one, an unplaced one or another skill none.
TEST(WalkerScene, TheTracesActorsStandInTheSceneAsTheirBodiesAndFigures)
{
    const Level sample = SampleLevel();
    Seen seen;
    seen.others = {Actor("DOOR01", kLevelDoorHinge[0], kLevelDoorHinge[2], {1.0f, 0.0f}),
                   Actor("GUARD01", 0.0f, -50.0f, {1.0f, 0.0f}, 60, "MS_PNJMOVE"),
                   Actor("GUARD02", 50.0f, -50.0f, {1.0f, 0.0f}, 0, "MS_PNJMOVE"),
                   Actor("pistol", 0.0f, 0.0f, {1.0f, 0.0f}, 10, "MS_DO_NOTHING")};
    Other unplaced = Actor("GUARD03", 0.0f, 0.0f, {1.0f, 0.0f}, 60, "MS_PNJMOVE");
    unplaced.placed = false;
    seen.others.push_back(unplaced);
    Scene scene = SceneOf(seen, sample);
    ASSERT_EQ(scene.blocks.size(), 1u);
    EXPECT_EQ(scene.blocks[0].actor, "DOOR01");
    EXPECT_NEAR(scene.blocks[0].middle.x, kLevelDoorHinge[0] + kLevelDoorWidth * 0.5f, 1e-3f);
    EXPECT_NEAR(scene.blocks[0].high, kLevelDoorHeight, 1e-3f);
    EXPECT_NEAR(scene.blocks[0].Distance({0.0f, kLevelDoorHinge[2] - 25.0f}), 25.0f - kLevelDoorThickness * 0.5f,
                1e-3f);
    ASSERT_EQ(scene.figures.size(), 1u);
    EXPECT_EQ(scene.figures[0].name, "GUARD01");

    seen.others = {Actor("DOOR01", kLevelDoorHinge[0], kLevelDoorHinge[2], {0.0f, 1.0f})};
    EXPECT_TRUE(SceneOf(seen, sample).blocks.empty()) << "the first sector's door open";
    Level made = sample;
    made.bodies[0].whileShutOnly = false;
    EXPECT_EQ(SceneOf(seen, made).blocks.size(), 1u) << "a made level's door open";

    const Level sectors = SectorsLevel();
    seen.others = {Actor("TANK", 950.0f, 500.0f, {0.0f, 1.0f}, 1000, "MS_PANZERMOVE")};
    scene = SceneOf(seen, sectors);
    ASSERT_EQ(scene.blocks.size(), 1u);
    EXPECT_NEAR(scene.blocks[0].middle.x, 950.0f, 1e-3f);
    // Turned a quarter, its length lies along x.
    EXPECT_NEAR(scene.blocks[0].Distance({950.0f + kTankHalfLength + 10.0f, 500.0f}), 10.0f, 1e-3f);
    EXPECT_NEAR(scene.blocks[0].Distance({950.0f, 500.0f + kTankHalfWidth + 10.0f}), 10.0f, 1e-3f);
    EXPECT_NEAR(scene.blocks[0].high, kTankHullHeight, 1e-3f);
}

// He stands on the highest top no more than a step above his feet, his feet reaching a little
// past its edge; his body stands in a wall nearer than its width, in a rise he cannot step on only
// by his legs, in a step never; climbing, in no ladder; in a soldier nearer than a figure.
TEST(WalkerScene, WhatHeStandsOnAndWhatHeStandsIn)
{
    const Level yard = Yard();
    EXPECT_FLOAT_EQ(Support(yard, {50.0f, 50.0f}, 0.0f), 20.0f);
    EXPECT_FLOAT_EQ(Support(yard, {110.0f, 50.0f}, 0.0f), 20.0f) << "his feet reach past the edge";
    EXPECT_FLOAT_EQ(Support(yard, {110.0f, 50.0f}, 0.0f, true), 0.0f) << "not his middle";
    EXPECT_FLOAT_EQ(Support(yard, {250.0f, 50.0f}, 0.0f), 0.0f) << "a rise over a step is no floor";
    EXPECT_FLOAT_EQ(Support(yard, {250.0f, 50.0f}, 50.0f), 50.0f);
    EXPECT_LT(Support(yard, {5000.0f, 0.0f}, 0.0f), -1e8f) << "off the yard";

    struct Row
    {
        const char* where;
        V2 p;
        float y;
        bool climbing, figures;
        const char* inside;
        float depth;
    };
    const Row rows[] = {
        {"before the wall", {0.0f, 290.0f}, 0.0f, false, true, "wall", 5.0f},
        {"farther from the wall", {0.0f, 280.0f}, 0.0f, false, true, "", 0.0f},
        {"on the wall", {0.0f, 310.0f}, 200.0f, false, true, "", 0.0f},
        {"at the step", {-1.0f, 50.0f}, 0.0f, false, true, "", 0.0f},
        {"at the rise", {199.0f, 50.0f}, 0.0f, false, true, "", 0.0f},
        {"at the ledge", {397.0f, 50.0f}, 0.0f, false, true, "ledge", 2.0f},
        {"beside the ledge", {390.0f, 50.0f}, 0.0f, false, true, "", 0.0f},
        {"between the ladder's rails", {-400.0f, -385.0f}, 100.0f, false, true, "ladder", 15.0f},
        {"climbing it", {-400.0f, -375.0f}, 100.0f, true, true, "", 0.0f},
        {"in the soldier", {700.0f, 700.0f}, 0.0f, false, true, "GUARD", 15.0f},
        {"where the walker put the soldier", {700.0f, 700.0f}, 0.0f, false, false, "", 0.0f},
    };
    Scene scene;
    scene.figures.push_back({"GUARD", {720.0f, 700.0f}, 0.0f});
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.where);
        float depth = 0.0f;
        EXPECT_EQ(InsideOf(yard, scene, row.p, row.y, &depth, row.climbing, row.figures), row.inside);
        if (*row.inside)
        {
            EXPECT_NEAR(depth, row.depth, 1e-3f);
        }
    }
}

// Pushed into open ground he has room; head-on into a wall, a body or a soldier, over a roof's
// edge, or along a face into a corner he has none; at a slant into a wall with nothing ahead along
// it he has.
TEST(WalkerScene, RoomAheadIsOpenGroundOrAFaceMetAtASlantWithNothingAlongIt)
{
    const Level yard = Yard();
    const Scene none;
    EXPECT_EQ(RoomAhead(yard, none, {0.0f, -200.0f}, 0.0f, Dir(0.0f)), "nothing ahead");
    EXPECT_EQ(RoomAhead(yard, none, {0.0f, 260.0f}, 0.0f, Dir(0.0f)), "");
    EXPECT_NE(RoomAhead(yard, none, {0.0f, 260.0f}, 0.0f, Dir(45.0f)).find("wall met at 45 degrees"),
              std::string::npos);
    EXPECT_EQ(RoomAhead(yard, none, {0.0f, 260.0f}, 0.0f, Dir(10.0f)), "") << "near head-on";
    EXPECT_EQ(RoomAhead(yard, none, {-420.0f, -500.0f}, 300.0f, Dir(90.0f)), "") << "the roof's edge";
    // Into the corner of the wall and a pillar: along the pillar he meets the wall.
    Level corner = yard;
    corner.boxes.push_back(Block3("pillar", 260.0f, 0.0f, 200.0f, 300.0f, 200.0f, 300.0f));
    EXPECT_EQ(RoomAhead(corner, none, {240.0f, 260.0f}, 0.0f, Dir(60.0f)), "");
    Blocker blocker;
    ASSERT_TRUE(Blocked(yard, none, {0.0f, 260.0f}, {0.0f, 290.0f}, 0.0f, &blocker));
    EXPECT_EQ(blocker.what, "wall");
    EXPECT_LT(AngleBetween(blocker.normal, {0.0f, -1.0f}), 0.1f);
    EXPECT_FALSE(Blocked(yard, none, {0.0f, 260.0f}, {0.0f, 290.0f}, 0.0f, nullptr, "wall"));
    // A body or a soldier ahead stops him as a solid does.
    Scene bodies;
    bodies.blocks.push_back({"the door's leaf", {0.0f, -150.0f}, {1.0f, 0.0f}, {60.0f, 5.0f}, 0.0f, 228.0f, "DOOR"});
    EXPECT_EQ(RoomAhead(yard, bodies, {0.0f, -200.0f}, 0.0f, Dir(0.0f)), "");
    ASSERT_TRUE(Blocked(yard, bodies, {0.0f, -200.0f}, {0.0f, -170.0f}, 0.0f, &blocker));
    EXPECT_EQ(blocker.what, "the door's leaf");
    EXPECT_LT(AngleBetween(blocker.normal, {0.0f, -1.0f}), 0.1f);
    Scene soldier;
    soldier.figures.push_back({"GUARD", {0.0f, -130.0f}, 0.0f});
    ASSERT_TRUE(Blocked(yard, soldier, {0.0f, -200.0f}, {0.0f, -170.0f}, 0.0f, &blocker));
    EXPECT_EQ(blocker.what, "GUARD");
    EXPECT_EQ(RoomAhead(yard, soldier, {0.0f, -300.0f}, 0.0f, Dir(0.0f)), "nothing ahead");
}

} // namespace
} // namespace walkerscene_test
} // namespace e2etest::walker
