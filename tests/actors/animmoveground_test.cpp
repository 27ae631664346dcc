// On the ground: the ground snap and its refusal, a figure walking off a ledge lands beside its side, a
// figure whose steps test no walls steps up a rise his legs meet or is stopped before it, and slides
// along a face he meets aslant; and a placement lands him clear of a ledge or a wall.
#include "animmove_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace animmovetest
{
namespace
{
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
    // wall (a 300 high block north of it), he lands out of its side, clear by his chest's reach;
    // only along a way he could walk, never into a crate beside him (he stays where the snap put
    // him).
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
        bool crate = false; ///< a crate south of him, its north side 37 from his middle
    };
    const Placed cases[] = {
        {"at the top's height, 3 off its edge", {203, 64, 0}, 64.0f, 200.0f, -1.0f},
        {"at the ground's height, 3 off its edge", {203, 0, 0}, 64.0f, 200.0f, -1.0f},
        {"at the ground's height, 20 off its edge", {220, 0, 0}, 0.0f, 200.0f, 5.0f},
        {"on the ground 3 south of a tall wall", {600, 0, 297}, 0.0f, 0.0f, 15.0f},
        {"on the ground 3 south of a tall wall, a crate just south of him", {600, 0, 297}, 0.0f, 0.0f, 3.0f, true},
    };
    for (const Placed& c : cases)
    {
        SCOPED_TRACE(c.what);
        ::Frame::SetIdentity(mFigure->GetNode()->GetEngineFrame());
        ::Frame::SyncDirtyList();
        AnimMoveCtrl* controller = mFigure->GetMoveController();
        controller->Reset();
        controller->SetMode(AnimMoveCtrl::kModeActors);
        scriptworldtest::FakeActor* crate = c.crate ? Box("crate", {600, 0, 240}, 40, 20, 0, 100) : nullptr;
        ASSERT_EQ(mFigure->SetPositionOnGround(&c.at), 1);
        ::Frame::SyncDirtyList();
        const Vector p = FigureAt();
        if (crate)
        {
            EXPECT_GE(Outside(p, {600, 0, 240}, 40, 20, 0), 35.0f - 0.01f) << "into the crate at " << p.z;
            crate->mNode->GetMoveCollisionSet().Clear();
            mWorld->RemoveActor(crate);
        }
        EXPECT_NEAR(p.y, c.y, 0.01f);
        if (c.clearOfX > 0.0f && c.y < 1.0f)
            EXPECT_GE(OffThePlatform(p), c.clear) << "his legs in its side at " << p.x;
        else if (c.clearOfX > 0.0f)
            EXPECT_LT(OffThePlatform(p), 5.0f) << "his foot not on its top at " << p.x;
        else
            EXPECT_LE(p.z, 300.0f - c.clear) << "his chest in the wall at " << p.z;
    }
}
TEST_F(AnimMoveYard, AFigureWhoseStepsTestNoWallsSlidesAlongAFaceHeMeetsAslantAndHeadOnStands)
{
    // A guard's steps on his path test no walls: what stops him is his body's rule (a step taking
    // him deeper into a face is not taken). As the wall test slides the hero, it slides him along
    // the face he meets, round a pillar's corner or a jamb's edge, at 144, 60 and 30 frames a second
    // and at the drives' 1/15 s; 5 degrees off square he slides along it as fast at each; walking
    // square at a face or straight at a corner, he stands still before it, never nearer than his
    // chest's reach (16 round his middle), never sliding off sideways. At a corner's reach beside
    // it, going past its face a hair away from it, he slides round the corner.
    std::vector<Quad> yard = Solid(-40, -40, 40, 40, 0, 250);
    yard.push_back(Ground(0));
    Yard(yard);
    struct Meeting
    {
        const char* what;
        Vector start, way;
        float passes; ///< how far along his way he ends at least (beyond the pillar, or along its face
                      ///< where he walks at it nearly square, x); 0: he stands where he met it
    };
    const float diagonal = std::sqrt(0.5f);
    const Meeting meetings[] = {
        {"along the north face 10 from it, his chest over the corner", {-150, 0, 50}, {1, 0, 0}, 200.0f},
        {"at the south face 30 degrees off square", {-120, 0, -150}, {0.5f, 0, 0.866f}, 200.0f},
        {"at the south face 5 degrees off square", {-20, 0, -150}, {0.0872f, 0, 0.9962f}, 20.0f},
        {"past the north-east corner at its reach, a hair away from the north face",
         {46.4f, 0, 54.7f},
         {-0.9988f, 0, 0.05f},
         200.0f},
        {"square at the south face", {0, 0, -150}, {0, 0, 1}, 0.0f},
        {"straight at the south-west corner", {-150, 0, -150}, {diagonal, 0, diagonal}, 0.0f},
    };
    for (const float seconds : {1.0f / 144.0f, 1.0f / 60.0f, 1.0f / 30.0f, 1.0f / 15.0f})
        for (const Meeting& m : meetings)
        {
            SCOPED_TRACE(std::string(m.what) + ", frames of " + std::to_string(seconds) + " s");
            StartWalking(m.start, AnimMoveCtrl::kModeActors,
                         AnimMoveCtrl::kFollowGround | AnimMoveCtrl::kSlideActors | AnimMoveCtrl::kKeepUnslid);
            for (float t = 0.0f; t < 3.0f; t += seconds)
            {
                Walk(m.way, seconds);
                const Vector p = FigureAt();
                const float off = std::hypot(std::max(std::fabs(p.x) - 40.0f, 0.0f), std::max(std::fabs(p.z) - 40.0f, 0.0f));
                ASSERT_GT(off, 15.9f) << "his chest in the pillar at " << p.x << " " << p.z;
            }
            const Vector end = FigureAt();
            const float along = (end.x - m.start.x) * m.way.x + (end.z - m.start.z) * m.way.z;
            const float aside = std::fabs((end.x - m.start.x) * m.way.z - (end.z - m.start.z) * m.way.x);
            if (m.passes > 0.0f)
                EXPECT_GT(std::fabs(m.way.x) < 0.1f ? end.x - m.start.x : along, m.passes)
                    << "held at " << end.x << " " << end.z;
            else
            {
                EXPECT_LT(aside, 0.5f) << "slid off to " << end.x << " " << end.z;
                EXPECT_EQ(mFigure->GetMoveController()->GetFlags(), AnimMoveCtrl::kGroundRefused);
            }
        }
}
} // namespace
} // namespace animmovetest
