// The head kept out: a figure standing back from a wall his head reaches into stands back on the
// ground he stands on, never down beside a ledge.
#include "animmove_fixture.h"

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
    ::Frame* head = ::Frame::Create();
    ASSERT_NE(head, nullptr);
    ::Frame::AddChild(mFigure->GetNode()->GetEngineFrame(), head);
    const Vector reach = {-40, 170, 0};
    ::Frame::Translate(head, &reach, kCombineReplace);
    auto* model = static_cast<W3dAnimObject*>(mFigure->GetNode());
    model->SetShootFrame(1, head);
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
    model->SetShootFrame(1, nullptr);
    ::Frame::RemoveChild(head);
    ::Frame::Destroy(head);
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
    ::Frame* head = ::Frame::Create();
    ASSERT_NE(head, nullptr);
    ::Frame::AddChild(mFigure->GetNode()->GetEngineFrame(), head);
    const Vector reach = {0, 158, 52};
    ::Frame::Translate(head, &reach, kCombineReplace);
    auto* model = static_cast<W3dAnimObject*>(mFigure->GetNode());
    model->SetShootFrame(1, head);
    AnimMoveCtrl* controller = StartWalking({0, 0, 0}, AnimMoveCtrl::kModeWalls, AnimMoveCtrl::kFollowGround);
    (void)controller;
    for (int32_t frame = 0; frame < 10; ++frame)
        Stand();
    const float out = 48.0f - std::sqrt(12.0f * 12.0f - 9.0f * 9.0f);
    EXPECT_LE(FigureAt().z + 52.0f, out + 0.6f) << "his head's ball still in the lintel's edge";
    EXPECT_GT(FigureAt().z + 52.0f, out - 3.0f) << "stood back further than his head needs";
    model->SetShootFrame(1, nullptr);
    ::Frame::RemoveChild(head);
    ::Frame::Destroy(head);
}
} // namespace
} // namespace animmovetest
