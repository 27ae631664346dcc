// Room for his figure: he has room to stand up where his whole standing figure (up to his head's top
// standing) meets no face of the level and no body; he rolls only where his reach turning over meets
// nothing and he has room to stand where the roll ends, and a roll is steered only that way.
#include "animmove_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace animmovetest
{
namespace
{

/// A figure whose head the level script named: a frame on him at the height given.
class AnimMoveRoom : public AnimMoveNamedHead
{
protected:
    void HeadAt(float y)
    {
        mHead->At({0, y, 0});
        ::Frame::SyncDirtyList();
    }
    /// The yard, and he at the world's middle facing +z: stood up (his head at 170) for a frame,
    /// then crouched (his head at 125) for longer than his head is held.
    AnimMoveCtrl* Crouched(const std::vector<Quad>& quads)
    {
        std::vector<Quad> yard = quads;
        yard.push_back(Ground());
        Yard(yard);
        HeadAt(170.0f);
        AnimMoveCtrl* controller = StartWalking({0, 0, 0}, AnimMoveCtrl::kModeWalls);
        HeadAt(125.0f);
        for (int f = 0; f < 30; ++f)
            Stand();
        return controller;
    }
    void Done()
    {
        mLevel->SetMainWorld(mWallWorld);
        World::Destroy(mYard);
        mYard = nullptr;
    }
    Vector Facing() { return ::Frame::GetWorldMatrix(mFigure->GetNode()->GetEngineFrame())->at; }
};

TEST_F(AnimMoveRoom, HeHasRoomToStandWhereHisWholeStandingFigureMeetsNoFaceAndNoBody)
{
    // Crouched at the world's middle (his head's top 137), his standing head's top 182: a slab
    // over him from its underside up, from z (its edge) on; a wall along x = 35 or 30 beside him.
    struct Case
    {
        const char* what;
        std::vector<Quad> yard;
        bool room;
    } cases[] = {
        {"in the open", {}, true},
        {"under a slab 140 high", Solid(-300, -300, 300, 300, 140, 170), false},
        {"under a slab 181 high", Solid(-300, -300, 300, 300, 181, 200), false},
        {"under a slab 184 high", Solid(-300, -300, 300, 300, 184, 200), true},
        {"his middle 8 short of a slab's edge 170 high", Solid(-300, 8, 300, 300, 170, 200), false},
        {"his middle 34 short of a slab's edge", Solid(-300, 34, 300, 300, 170, 200), false},
        {"his middle 36 short of a slab's edge", Solid(-300, 36, 300, 300, 170, 200), true},
        {"beside a wall his body touches", {Upright(35.2f, -300, 35.2f, 300, 0, 300)}, true},
        {"a wall 30 beside him", {Upright(30, -300, 30, 300, 0, 300)}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AnimMoveCtrl* controller = Crouched(c.yard);
        EXPECT_NEAR(controller->FigureTop(), 137.0f, 0.01f) << "his crouched figure";
        EXPECT_NEAR(controller->StandingTop(), 182.0f, 0.01f) << "his standing figure";
        EXPECT_EQ(controller->RoomToStand(), c.room);
        Done();
    }

    // A crate hung over him from 150 up: a body his standing figure meets.
    AnimMoveCtrl* controller = Crouched({});
    scriptworldtest::FakeActor* crate = Box("a crate over him", {0, 0, 0}, 200, 200, 150, 300);
    EXPECT_FALSE(controller->RoomToStand()) << "under the crate";
    EXPECT_TRUE(controller->RoomToStandAt(Vector{0, 0, 0}, true)) << "only what is over him: no body";
    crate->mNode->GetMoveCollisionSet().Clear();
    mWorld->RemoveActor(crate);
    EXPECT_TRUE(controller->RoomToStand()) << "the crate gone";
    Done();
}

TEST_F(AnimMoveRoom, HeRollsOnlyWhereHisReachMeetsNothingAndHeHasRoomToStandWhereTheRollEnds)
{
    // Facing +z: a wall across his way, or a slab whose edge is across it, so far ahead.
    struct Case
    {
        const char* what;
        std::vector<Quad> yard;
        bool met;
    } cases[] = {
        {"in the open", {}, false},
        {"a wall 60 ahead", {Upright(-300, 60, 300, 60, 0, 300)}, true},
        {"a wall 150 ahead, which stops the roll short of it", {Upright(-300, 150, 300, 150, 0, 300)}, false},
        {"a crawl space's slab 140 high 60 ahead", Solid(-300, 60, 300, 400, 140, 170), true},
        {"a crawl space's slab 140 high 10 ahead", Solid(-300, 10, 300, 400, 140, 170), true},
        {"a slab over his standing head 60 ahead", Solid(-300, 60, 300, 400, 190, 220), false},
        {"a slab 140 high that the roll ends short of, 150 ahead", Solid(-300, 150, 300, 400, 140, 170), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AnimMoveCtrl* controller = Crouched(c.yard);
        EXPECT_EQ(controller->ReachMetAhead(), c.met);
        Done();
    }
}

TEST_F(AnimMoveRoom, ARollIsSteeredOnlyWhereItsReachMeetsNothingAndHeHasRoomToStandWhereItEnds)
{
    // Turned a quarter to his right (+x) as he turns over: at a wall there, or under a slab there,
    // the turn is not taken; in the open it is.
    struct Case
    {
        const char* what;
        std::vector<Quad> yard;
        bool turns;
    } cases[] = {
        {"the open to his right", {}, true},
        {"a wall 60 to his right", {Upright(60, -300, 60, 300, 0, 300)}, false},
        {"a crawl space's slab 60 to his right", Solid(60, -300, 400, 300, 140, 170), false},
        {"a slab over his standing head 60 to his right", Solid(60, -300, 400, 300, 190, 220), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AnimMoveCtrl* controller = Crouched(c.yard);
        controller->SetReach(controller->TurningOverReach());
        controller->SetTurnAngle(90.0f);
        Stand();
        const Vector facing = Facing();
        if (c.turns)
            EXPECT_NEAR(std::fabs(facing.x), 1.0f, 0.01f) << "not turned: " << facing.x << " " << facing.z;
        else
            EXPECT_NEAR(facing.z, 1.0f, 0.01f) << "turned: " << facing.x << " " << facing.z;
        Done();
    }
}

TEST_F(AnimMoveRoom, WalkingUpAFloorRisingUnderACeilingHisHeadsTopIsHeldUnderIt)
{
    // A floor rising 17 degrees along +z from z = 0 under a flat ceiling 190 high: standing (his
    // head's top 182 over his feet) he walks in and is held where the floor has risen 8, within a
    // sixteenth of a step of it, at 60 and at 15 frames a second. Under a ceiling 280 high, and
    // under one stepped up 100 by 100 as the floor rises (215 over the floor where each step begins,
    // 184 where it ends), he walks up the whole of it.
    const float slope = std::tan(17.0f * 3.14159265f / 180.0f), rise = 300.0f * slope;
    const struct
    {
        const char* what;
        std::vector<Quad> ceiling;
        bool held;
    } cases[] = {
        {"a flat ceiling 190 high", Solid(-200, 0, 200, 400, 190, 220), true},
        {"a flat ceiling 280 high", Solid(-200, 0, 200, 400, 280, 310), false},
        {"a ceiling stepped up as the floor rises", [&]
         {
             std::vector<Quad> steps;
             for (int i = 0; i < 4; ++i)
             {
                 const float z0 = 100.0f * float(i), low = 215.0f + slope * std::min(z0, 300.0f);
                 const std::vector<Quad> step = Solid(-200, z0, 200, z0 + 100.0f, low, low + 30.0f);
                 steps.insert(steps.end(), step.begin(), step.end());
             }
             return steps;
         }(),
         false},
    };
    for (const auto& c : cases)
        for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
        {
            SCOPED_TRACE(testing::Message() << c.what << ", a frame " << seconds << " s");
            std::vector<Quad> yard = c.ceiling;
            yard.push_back({{{{-200, 0, 0}, {-200, rise, 300}, {200, rise, 300}, {200, 0, 0}}}, false});
            yard.push_back({{{{-200, rise, 300}, {-200, rise, 400}, {200, rise, 400}, {200, rise, 300}}}, false});
            yard.push_back(Ground(0.0f, -2000, -2000, 2000, 0));
            Yard(yard);
            HeadAt(170.0f);
            StartWalking({0, 0, -100}, AnimMoveCtrl::kModeWalls, AnimMoveCtrl::kFollowGround);
            float highest = -1e9f, step = 0.0f;
            for (int f = 0; f < int(6.0f / seconds); ++f)
            {
                const float z = FigureAt().z;
                Walk({0, 0, 1}, seconds);
                step = std::max(step, FigureAt().z - z);
                highest = std::max(highest, FigureAt().y + 182.0f);
            }
            if (c.held)
            {
                const float meets = (190.0f - 182.0f) / slope;
                EXPECT_LE(highest, 190.0f + 0.01f) << "his head's top into the ceiling";
                EXPECT_GT(FigureAt().z, meets - step / 16.0f - 0.5f) << "held short of where it meets his head";
            }
            else
                EXPECT_GT(FigureAt().z, 280.0f) << "held under a ceiling over his head";
            Done();
        }
}

} // namespace
} // namespace animmovetest
