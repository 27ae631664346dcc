// Out of a body: a body that comes over a figure puts him out of it the shortest way free of walls and
// other bodies, on to ground and the graph that keeps him; out of a guard he stood in too; never
// down beside a ledge, and only along a way he could walk (never through a wedge he enters by its
// slope).
#include "animmove_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace animmovetest
{
namespace
{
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
/// A wedge's faces, each facing out of it: over x0..x1 and z0..z1, its top sloping from near high at
/// z0 to far high at crest, level from there to z1; with its bottom, or with the ground closing it.
std::vector<Quad> Wedge(float x0, float z0, float x1, float z1, float near, float far, bool bottom, float crest)
{
    const auto at = [](float x, float y, float z) { return Vector{x, y, z}; };
    std::vector<Quad> quads = {
        {{at(x0, near, z0), at(x0, far, crest), at(x1, far, crest), at(x1, near, z0)}, false},
        {{at(x0, 0, z0), at(x0, near, z0), at(x1, near, z0), at(x1, 0, z0)}, false},
        {{at(x1, 0, z1), at(x1, far, z1), at(x0, far, z1), at(x0, 0, z1)}, false},
        {{at(x0, 0, z0), at(x0, 0, crest), at(x0, far, crest), at(x0, near, z0)}, false},
        {{at(x1, 0, z0), at(x1, near, z0), at(x1, far, crest), at(x1, 0, crest)}, false},
    };
    if (crest < z1)
        for (const Quad& q :
             std::vector<Quad>{{{at(x0, far, crest), at(x0, far, z1), at(x1, far, z1), at(x1, far, crest)}, false},
                               {{at(x0, 0, crest), at(x0, 0, z1), at(x0, far, z1), at(x0, far, crest)}, false},
                               {{at(x1, 0, crest), at(x1, far, crest), at(x1, far, z1), at(x1, 0, z1)}, false}})
            quads.push_back(q);
    if (bottom)
        quads.push_back({{at(x0, 0, z0), at(x1, 0, z0), at(x1, 0, z1), at(x0, 0, z1)}, false});
    return quads;
}

TEST_F(AnimMoveYard, AFigureIsPutOutOfABodyOnlyAlongAWayHeCouldWalkNeverThroughAWedgeHeEntersByItsSlope)
{
    // He stands in a niche (walls at x = -60 and 60 from z = -100 to 40, one across it at z = -100)
    // whose north end is a wedge's near side (x -200 to 200 from z = 40): 18 high there, below his
    // body's sphere, its top sloping up north. Two crates are made over him, their middles 5 south
    // of his: one 80 square, one 80 wide from z = -300 to 290. Every way out but north leads into a
    // wall; north, the ways out of both crates (325, and 290 either side) run through the wedge
    // and end past its far side. He takes one only where he could walk it (up a slope he stands
    // on, down no more than the snap reaches), or else stays; where the niche is open east, he is
    // put out that way. A trench past the snap's reach in the wedge's place holds him as well.
    struct Case
    {
        const char* what;
        float deep;    ///< the wedge's depth, north from z = 40
        float far;     ///< its height at its far side
        float crest;   ///< how far on its slope ends in a level top (0: at its far side)
        bool bottom;   ///< its bottom closed (else the ground under it is found from inside it)
        bool eastOpen; ///< no east wall
        int32_t expected;
        const char* where;   ///< "" where he stood, "east" out of the niche that way, "beyond" past the wedge
        bool trench = false; ///< a trench 90 deep (past the snap's reach) across the way instead
    } cases[] = {
        // Deep enough that his whole body is inside it before its far side is near: its far side
        // met from behind would not hold a walker who stood inside it.
        {"a slope he could walk up, 271 and upright at its far side 160 on", 160, 271, 0, true, false, -1, ""},
        {"a slope just short of upright to a level top 250 high, upright 210 on", 210, 250, 33, true, false, -1, ""},
        // Its bottom open, the snap's line over the slope starts inside it and finds the ground
        // under it: inside it, his body is held by its far side (met from behind), for he does
        // not stand in it.
        {"that slope and level top, its bottom open", 210, 250, 33, false, false, -1, ""},
        {"a slope too steep to stand on, 271 at its far side 50 on", 50, 271, 0, true, false, -1, ""},
        {"a slope too steep to stand on, 271 at its far side 50 on, the niche open east", 50, 271, 0, true, true, 0,
         "east"},
        {"a ramp he walks over, 60 at its far side", 100, 60, 0, true, false, 0, "beyond"},
        {"a trench 100 wide and 90 deep in its place, the ground beyond it", 100, 0, 0, true, false, -1, "", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<Quad> yard;
        if (c.trench)
            yard = {Ground(0, -2000, -2000, 2000, 40), Ground(-90, -2000, 40, 2000, 40 + c.deep),
                    Ground(0, -2000, 40 + c.deep, 2000, 2000), Upright(-2000, 40, 2000, 40, -90, 0),
                    Upright(-2000, 40 + c.deep, 2000, 40 + c.deep, -90, 0)};
        else
        {
            yard = Wedge(-200, 40, 200, 40 + c.deep, 18, c.far, c.bottom, 40 + (c.crest > 0 ? c.crest : c.deep));
            yard.push_back(Ground(0));
        }
        yard.push_back(Upright(-60, -100, -60, 40, 0, 300));
        yard.push_back(Upright(-60, -100, 60, -100, 0, 300));
        if (!c.eastOpen)
            yard.push_back(Upright(60, -100, 60, 40, 0, 300));
        Yard(yard);
        AnimMoveCtrl* controller = StartWalking({0, 0, 0}, AnimMoveCtrl::kModeWalls | AnimMoveCtrl::kModeActors);
        struct Made
        {
            Vector at;
            float halfX, halfZ;
        };
        const std::vector<Made> made = {{{0, 0, -5}, 40, 40}, {{0, 0, -5}, 40, 295}};
        std::vector<scriptworldtest::FakeActor*> crates;
        for (const Made& m : made)
            crates.push_back(Box("crate", m.at, m.halfX, m.halfZ, 0, 100));
        Stand();
        EXPECT_EQ(controller->PutOutOf(nullptr, nullptr), c.expected) << "still in them (-1) or out (0)";
        const Vector p = FigureAt();
        if (c.expected < 0)
        {
            EXPECT_NEAR(std::hypot(p.x, p.z), 0.0f, 0.01f) << "moved to " << p.x << " " << p.z;
        }
        else
        {
            for (const Made& m : made)
                EXPECT_GE(Outside(p, m.at, m.halfX, m.halfZ, 0), 35.0f - 0.01f)
                    << "in a crate at " << p.x << " " << p.z;
            EXPECT_NEAR(p.y, 0.0f, 0.01f) << "not on the ground";
            if (std::string(c.where) == "east")
            {
                EXPECT_GT(p.x, 60.0f) << "not out of the niche east at " << p.x << " " << p.z;
                EXPECT_LT(p.z, 40.0f - 35.0f) << "on the wedge at " << p.x << " " << p.z;
            }
            else
            {
                EXPECT_GT(p.z, 40 + c.deep + 6.0f) << "not past the ramp at " << p.x << " " << p.z;
            }
        }
        for (scriptworldtest::FakeActor* crate : crates)
        {
            crate->mNode->GetMoveCollisionSet().Clear();
            mWorld->RemoveActor(crate);
        }
        World::Destroy(mYard);
        mYard = nullptr;
    }
}
} // namespace
} // namespace animmovetest
