// The head kept out: a figure standing back from a wall his head reaches into stands back on the
// ground he stands on, never down beside a ledge; a head beside a post's corner is stood back out
// of it; aimed and turning under a slab's or a lintel's edge, his drawn head's top stays out of it.
#include "animmove_fixture.h"
#include "rdnameidtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace animmovetest
{
namespace
{
TEST_F(AnimMoveYard, AFigureStandingBackFromAWallHisHeadReachesIntoIsNeverPutDownBesideALedge)
{
    // On the platform 10 from its east edge, his head reaching 40 west into a wall standing on its
    // top: he stands back east, out of it, as far as the platform lets him, never down on the
    // ground beside it with his legs in its side.
    std::vector<Quad> yard = Solid(-200, -200, 200, 200, 0, 64);
    yard.push_back(Ground(0));
    yard.push_back(Upright(150, -300, 150, 300, 64, 400));
    Yard(yard);
    const DrawnHead head(mFigure, {-40, 170, 0});
    ASSERT_TRUE(head.Made());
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
}

TEST_F(AnimMoveYard, AHeadReachingUnderALintelWhoseUndersideIsJustUnderItsTopIsStoodBackOutOfIt)
{
    // His head drawn 52 out ahead of him at 158 (an aimed stance's), under a lintel whose near face
    // stands 4 short of the head's middle and whose underside is 9 over it: no line across the head
    // meets the lintel (the middle and the upper one pass under it), but the head's ball is 3 into
    // its edge. He stands back until the ball is out of it.
    std::vector<Quad> yard = Solid(-100, 48, 100, 68, 167, 250);
    yard.push_back(Ground(0));
    Yard(yard);
    const DrawnHead head(mFigure, {0, 158, 52});
    ASSERT_TRUE(head.Made());
    AnimMoveCtrl* controller = StartWalking({0, 0, 0}, AnimMoveCtrl::kModeWalls, AnimMoveCtrl::kFollowGround);
    (void)controller;
    for (int32_t frame = 0; frame < 10; ++frame)
        Stand();
    const float out = 48.0f - std::sqrt(12.0f * 12.0f - 9.0f * 9.0f);
    EXPECT_LE(FigureAt().z + 52.0f, out + 0.6f) << "his head's ball still in the lintel's edge";
    EXPECT_GT(FigureAt().z + 52.0f, out - 3.0f) << "stood back further than his head needs";
}

TEST_F(AnimMoveYard, AHeadReachingBesideAPostsCornerIsStoodBackOutOfIt)
{
    // His head drawn 52 out ahead of him at 158, beside a post's corner: the line out to the head
    // passes the post, but the head's ball comes into its corner. He stands back until the ball is
    // out of it (its middle 12 from the corner's edge), whichever side the post stands; a post
    // whose corner the ball does not reach never moves him.
    struct Case
    {
        const char* what;
        float x0, x1, z0; ///< the post's west and east side, its near face
        bool in;
    } cases[] = {
        {"east of his head", 6, 100, 56, true},
        {"west of his head", -100, -6, 56, true},
        {"clear of his head", 10, 100, 62, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("a post ") + c.what);
        std::vector<Quad> yard = Solid(c.x0, c.z0, c.x1, c.z0 + 100, 0, 250);
        yard.push_back(Ground(0));
        Yard(yard);
        const DrawnHead head(mFigure, {0, 158, 52});
        ASSERT_TRUE(head.Made());
        StartWalking({0, 0, 0}, AnimMoveCtrl::kModeWalls, AnimMoveCtrl::kFollowGround);
        for (int32_t frame = 0; frame < 10; ++frame)
            Stand();
        const float side = std::min(std::fabs(c.x0), std::fabs(c.x1));
        const float clear = c.z0 - std::sqrt(12.0f * 12.0f - side * side);
        if (c.in)
        {
            EXPECT_LE(FigureAt().z + 52.0f, clear + 0.6f) << "his head's ball still in the post's corner";
            EXPECT_GT(FigureAt().z + 52.0f, clear - 3.0f) << "stood back further than his head needs";
        }
        else
            EXPECT_NEAR(FigureAt().z, 0.0f, 0.01f) << "stood back from a post his head does not reach";
        mLevel->SetMainWorld(mWallWorld);
        World::Destroy(mYard);
        mYard = nullptr;
    }
}

/// How far a ball of 12 round p comes into the box (x, y, z from low to high); negative when clear.
float BallInto(const Vector& p, const float low[3], const float high[3])
{
    const float at[3] = {p.x, p.y, p.z};
    float gap = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float d = std::max({low[i] - at[i], 0.0f, at[i] - high[i]});
        gap += d * d;
    }
    return 12.0f - std::sqrt(gap);
}

TEST_F(AnimMoveYard, AimedAndTurningUnderASlabsOrALintelsEdgeHisDrawnHeadsTopStaysOutOfIt)
{
    // Aimed, his head is drawn 47 ahead of his feet at 158 (its top at 170); the view turns him in
    // place, sweeping his head along an underside's edge flush with the upright face he stands
    // before: a crawl space's slab on its wall, his head past the wall's end and beside its side;
    // a low window's lintel between two walls, his head past the lintel's face. Backing the ball
    // out by how deep it is leaves it in the edge: his drawn head's ball never comes into the
    // underside, however fast he turns, at any frame step, with room to stand back or none (a wall
    // at his back). Where the underside is over his head's top he never moves.
    struct Shape
    {
        const char* what;
        float face;  ///< the upright face's z before him (his head's middle 47 out)
        float under; ///< the underside's height
    } shapes[] = {
        {"over his head's top", 45.0f, 171.0f},
        {"just under his head's top", 45.0f, 169.0f},
        {"his head's middle just past the edge, just under the underside", 45.0f, 159.6f},
        {"his head's middle well under it", 37.0f, 162.0f},
    };
    const int rates[] = {15, 30, 60, 144};
    const float turns[] = {40.0f, 400.0f}; // degrees a second
    const int32_t root = NameIdTable::Bones()->FindIdByName("DummyRootBone");
    auto* model = static_cast<W3dAnimObject*>(mFigure->GetNode());
    ::Frame* bone = model->GetMotor().GetBoneFrame(root);
    ASSERT_NE(bone, nullptr);
    // His head hangs from his root bone, so the pose's hold back moves it as it is drawn.
    const DrawnHead head(mFigure, {0, 158, 47}, bone);
    ASSERT_TRUE(head.Made());
    const Vector up = {0, 1, 0};
    for (const bool slab : {true, false})
        for (const Shape& shape : shapes)
            for (const bool room : {true, false})
            {
                // The crawl space's west wall from x = 3 eastward (he stands 3 west of its side), its
                // slab over it; or the lintel over the opening from x = -60 to 60 between two walls.
                float low[3], high[3];
                std::vector<Quad> yard;
                if (slab)
                {
                    const float l[3] = {3, shape.under, shape.face}, h[3] = {183, shape.under + 30, 400};
                    std::copy(l, l + 3, low), std::copy(h, h + 3, high);
                    for (const Quad& q : Solid(3, shape.face, 23, 400, 0, shape.under))
                        yard.push_back(q);
                }
                else
                {
                    const float l[3] = {-60, shape.under, shape.face}, h[3] = {60, 250, shape.face + 20};
                    std::copy(l, l + 3, low), std::copy(h, h + 3, high);
                    for (const float x : {-260.0f, 60.0f})
                        for (const Quad& q : Solid(x, shape.face, x + 200, shape.face + 20, 0, 250))
                            yard.push_back(q);
                }
                for (const Quad& q : Solid(low[0], low[2], high[0], high[2], low[1], high[1]))
                    yard.push_back(q);
                if (!room)
                    for (const Quad& q : Solid(-200, -56, 200, -36, 0, 250))
                        yard.push_back(q);
                yard.push_back(Ground());
                for (const int rate : rates)
                    for (const float turn : turns)
                    {
                        SCOPED_TRACE(std::string(slab ? "a crawl space's slab, " : "a low window's lintel, ") +
                                     shape.what + (room ? "" : ", no room behind him") + ", " + std::to_string(rate) +
                                     " frames a second, turning " + std::to_string(int(turn)) + " degrees a second");
                        Yard(yard);
                        StartWalking({0, 0, 0}, AnimMoveCtrl::kModeWalls, AnimMoveCtrl::kFollowGround);
                        ::Frame* frame = mFigure->GetNode()->GetEngineFrame();
                        // From 30 degrees west of straight ahead to 30 east and back.
                        const float step = turn / float(rate);
                        const int frames = int(std::ceil(120.0f / step));
                        float yaw = 0.0f, worst = 0.0f;
                        int worstFrame = -1;
                        float farthest = 0.0f;
                        for (int f = 0; f <= frames; ++f)
                        {
                            const float want = f * step < 30.0f   ? -f * step
                                               : f * step < 90.0f ? f * step - 60.0f
                                                                  : 120.0f - f * step;
                            const Vector at = FigureAt();
                            const Vector back = {-at.x, -at.y, -at.z};
                            ::Frame::Translate(frame, &back, kCombinePostConcat);
                            ::Frame::Rotate(frame, &up, want - yaw, kCombinePostConcat);
                            ::Frame::Translate(frame, &at, kCombinePostConcat);
                            yaw = want;
                            Walk({0, 0, 0}, 1.0f / float(rate));
                            const Vector drawn = head.InWorld();
                            const float into = BallInto(drawn, low, high);
                            if (into > worst)
                                worst = into, worstFrame = f;
                            farthest = std::max(farthest, std::hypot(FigureAt().x, FigureAt().z));
                        }
                        EXPECT_LE(worst, 0.05f)
                            << "his head's top " << worst << " into the underside at frame " << worstFrame;
                        if (!slab && shape.under > 170.0f)
                        {
                            EXPECT_LT(farthest, 0.01f) << "stood back from an underside over his head";
                        }
                        mLevel->SetMainWorld(mWallWorld);
                        World::Destroy(mYard);
                        mYard = nullptr;
                    }
            }
}
} // namespace
} // namespace animmovetest
