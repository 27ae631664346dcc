// The fall: a dead man's drawn head lies on the roof he died on, never out over a drop beside it of
// any depth a fall would leave him over, brought in no faster than a run; and once his animations
// are gone he is still kept so; a head his pose holds up lies over the step under it down a stair. A
// probe between two faces does not throw its figure back and forth.
#include "animationwriter.h"
#include "animmove_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace animmovetest
{
namespace
{
/// A run's pace (units a second): how far a dead man goes in a frame at most.
constexpr float kRun = 300.0f;

class AnimMoveFall : public AnimMoveNamedHead
{
protected:
    /// He lies dead at the place, his head drawn where his fall laid it (about his feet, in his
    /// own frame), laid down as a dying state lays a soldier.
    AnimMoveCtrl* LieDead(const Vector& at, const Vector& head)
    {
        mHead->At(head);
        AnimMoveCtrl* controller = StartWalking(at, AnimMoveCtrl::kModeWalls);
        controller->SetDown();
        return controller;
    }
    Vector HeadAt() { return mHead->InWorld(); }
};

TEST_F(AnimMoveFall, ADeadManBesideADropOfAnyDepthLiesOnTheRoofHeDiedOnBroughtInAtARunsPace)
{
    // Laid on a roof 30 from its edge, his head 80 out behind him over the edge: beside a drop of
    // a step's height (35) he lies as he fell, over the step; beside any deeper one (45 to 65,
    // within the ground search's reach, and 150, past it) he is brought in over frames until his
    // head's ball lies over the roof, no frame carrying him farther than a run, at 1/60 s and at
    // the drives' 1/15 s.
    struct Case
    {
        float drop;
        bool in;
    } cases[] = {{35.0f, false}, {45.0f, true}, {55.0f, true}, {65.0f, true}, {150.0f, true}};
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
        for (const Case& c : cases)
        {
            SCOPED_TRACE("a drop " + std::to_string(int(c.drop)) + " deep, frames of " +
                         std::to_string(int(std::lround(1.0f / seconds))) + " a second");
            std::vector<Quad> yard = Solid(-200, -200, 200, 200, 0, c.drop);
            yard.push_back(Ground(0));
            Yard(yard);
            const Vector at = {0, c.drop, -170};
            LieDead(at, {0, 11, -80});
            float most = 0.0f;
            Vector last = FigureAt();
            for (int frame = 0; frame < int(1.0f / seconds); ++frame)
            {
                Walk({0, 0, 0}, seconds);
                const Vector now = FigureAt();
                most = std::max(most, std::hypot(now.x - last.x, now.z - last.z));
                last = now;
            }
            EXPECT_LE(most, kRun * seconds + 0.01f) << "faster than a run";
            EXPECT_NEAR(FigureAt().y, c.drop, 0.01f) << "off the roof";
            if (c.in)
                EXPECT_GE(HeadAt().z - 12.0f, -200.0f) << "his head over the drop";
            else
                EXPECT_NEAR(FigureAt().z, at.z, 0.01f) << "moved off a step he lies over";
            mLevel->SetMainWorld(mWallWorld);
            World::Destroy(mYard);
            mYard = nullptr;
        }
}

TEST_F(AnimMoveFall, ADeadManOnATopTooSmallToLieOnGoesOffItsEdgeAndLiesOnTheGroundBelow)
{
    // Laid on a post's top 50 square, his head 80 out: no slide or turn lets him lie on it, so he
    // goes off its edge at a run and comes down on the ground, whether the drop is within the
    // ground search's reach (45, 65) or past it (150).
    for (const float high : {45.0f, 65.0f, 150.0f})
    {
        SCOPED_TRACE("a post " + std::to_string(int(high)) + " high");
        std::vector<Quad> yard = Solid(-25, -25, 25, 25, 0, high);
        yard.push_back(Ground(0));
        Yard(yard);
        LieDead({0, high, 0}, {0, 11, -80});
        float most = 0.0f;
        Vector last = FigureAt();
        for (int frame = 0; frame < 60; ++frame)
        {
            Walk({0, 0, 0}, 1.0f / 30.0f);
            const Vector now = FigureAt();
            most = std::max(most, std::hypot(now.x - last.x, now.z - last.z));
            last = now;
        }
        EXPECT_LE(most, kRun / 30.0f + 0.01f) << "faster than a run";
        EXPECT_NEAR(FigureAt().y, 0.0f, 0.5f) << "left lying on a top he cannot lie on";
        mLevel->SetMainWorld(mWallWorld);
        World::Destroy(mYard);
        mYard = nullptr;
    }
}

TEST_F(AnimMoveFall, ADeadManWhoseAnimationsAreGoneIsStillBroughtInOffADropHeLiesOver)
{
    // His dying state over, it takes his animations off; put out over a roof's edge then (a return
    // to the sector restoring him there, a script's placing), he is still brought in over frames.
    std::vector<Quad> yard = Solid(-200, -200, 200, 200, 0, 60);
    yard.push_back(Ground(0));
    Yard(yard);
    LieDead({0, 60, 0}, {0, 11, -80});
    Walk({0, 0, 0});
    auto* model = static_cast<W3dAnimObject*>(mFigure->GetNode());
    model->GetMotor().RemoveAllChannels();
    const Vector out = {0, 0, -170};
    ::Frame::Translate(mFigure->GetNode()->GetEngineFrame(), &out, kCombinePostConcat);
    ::Frame::SyncDirtyList();
    for (int frame = 0; frame < 20; ++frame)
    {
        const Vector before = FigureAt();
        Walk({0, 0, 0}, 0.05f);
        EXPECT_LE(std::hypot(FigureAt().x - before.x, FigureAt().z - before.z), kRun * 0.05f + 0.01f);
    }
    EXPECT_GE(HeadAt().z - 12.0f, -200.0f) << "left lying over the drop";
}

TEST_F(AnimMoveFall, ADeadManWhosePoseHoldsHisHeadUpLiesWithItOverTheStepBelowHim)
{
    // A stair going down behind him, rises of 30: he lies on its top step (60 high), his hips and
    // body 35 behind his feet on it too, his pose holding his head up 32 (a crouched man's death)
    // and 90 out behind him over the step two rises below. Turned along the plane that fits what
    // is under him and lifted until his body lies on the top step, his head would be drawn far
    // over the step under it; laid, it is drawn no more than a lying head over a stair's step (40)
    // over what is under it, and never into it.
    std::vector<Quad> yard;
    const float edges[] = {200.0f, -40.0f, -65.0f, -110.0f, -200.0f};
    for (int k = 0; k < 4; ++k)
    {
        const std::vector<Quad> step = Solid(-200, edges[k + 1], 200, edges[k], 0, 60.0f - 30.0f * float(k));
        yard.insert(yard.end(), step.begin(), step.end());
    }
    yard.push_back(Ground(-90));
    Yard(yard);
    // His pose: his hips and body lying 35 behind his feet, 11 up.
    std::vector<AnimationKeyRow> rows;
    const float bones[4][3] = {{0, 0, 0}, {0, 11, -35}, {0, 0, -1}, {0, 0, -1}};
    for (int node = 0; node < 4; ++node)
        for (const float time : {0.0f, 1.0f})
            rows.push_back({node, time, {0, 0, 0, 1}, {bones[node][0], bones[node][1], bones[node][2]}});
    int32_t setUp = 0;
    RdAnimation* pose =
        WalkerModel::ReadAnimation(AnimationWriter::StdAnimation(rows, 1.0f), "POSE", "pose.anm", &setUp);
    ASSERT_EQ(setUp, 1);
    // Held by the test as well as by the channel that plays it.
    pose->AddRef();
    // His head hangs from his head bone, drawn tilted with him; it comes down from standing to
    // where his pose holds it, and stays there.
    RdAnimMotor& motor = static_cast<W3dAnimObject*>(mFigure->GetNode())->GetMotor();
    ::Frame* bone = motor.GetBoneFrame(kHeadBone);
    ASSERT_NE(bone, nullptr);
    ::Frame::RemoveChild(mHead->Get());
    ::Frame::AddChild(bone, mHead->Get());
    AnimMoveCtrl* controller = LieDead({0, 60, 0}, {0, 90, 0});
    controller->PlayAnim(pose, kAll, 0, 0, 1);
    const auto hold = [&](const Vector& head)
    {
        const Vector from = ::Frame::GetWorldMatrix(bone)->pos, at = FigureAt();
        const Vector local = {head.x - (from.x - at.x), head.y - (from.y - at.y), head.z - (from.z - at.z)};
        mHead->At(local);
        ::Frame::SyncDirtyList();
    };
    Walk({0, 0, 0}, 1.0f / 15.0f);
    hold({0, 90, 0});
    Walk({0, 0, 0}, 1.0f / 15.0f);
    hold({0, 32, -90});
    for (int frame = 0; frame < 60; ++frame)
        Walk({0, 0, 0}, 1.0f / 15.0f);
    const Vector head = HeadAt();
    float under = 0.0f;
    for (int k = 0; k < 4; ++k)
        if (head.z <= edges[k] && head.z > edges[k + 1])
            under = 60.0f - 30.0f * float(k);
    EXPECT_LE(head.y - under, 40.0f) << "his head held up over the step under it, at " << head.z;
    EXPECT_GE(head.y - under, 6.0f) << "his head into the step under it, at " << head.z;
    motor.RemoveAllChannels();
    pose->Release();
}

TEST_F(AnimMoveFall, ADeadManTopplingAgainstAPostMovesNoFasterThanHisDrawnBodySwings)
{
    // He topples forward on ground rising toward a post ahead of him, his head and body swinging
    // down faster than a run: his drawn body is tilted along the rise, his head held back out of
    // the post's face while it stands over his waist (reaching far out, held back by more each
    // frame as it swings on in) and let go as it comes down, and the fall slides him back off the
    // post. Each frame his place moves no farther than a run or than his drawn body (his head and
    // bones as drawn, the hold's shift with them) swings about it in his own frame, this frame's
    // swing or the last's, at 1/60 s and at the drives' 1/15 s.
    struct Case
    {
        /// How far his body and his head reach out ahead halfway down.
        float body, head;
        float rise, post;
    } cases[] = {{40, 25, 0.25f, 30}, {40, 25, 0.25f, 40}, {40, 25, 0.3f, 40}, {40, 25, 0.4f, 40},
                 {40, 25, 0.4f, 50},  {50, 70, 0.1f, 40},  {50, 70, 0.2f, 40}, {50, 70, 0.3f, 30}};
    RdAnimMotor& motor = static_cast<W3dAnimObject*>(mFigure->GetNode())->GetMotor();
    ::Frame* bone = motor.GetBoneFrame(kHeadBone);
    ASSERT_NE(bone, nullptr);
    ::Frame::RemoveChild(mHead->Get());
    ::Frame::AddChild(bone, mHead->Get());
    const RdSkeleton* skeleton = motor.GetSkeleton();
    ASSERT_NE(skeleton, nullptr);
    // His head and bones as drawn, about his place in his own frame.
    const auto drawn = [&]()
    {
        const Matrix& own = *::Frame::GetWorldMatrix(mFigure->GetNode()->GetEngineFrame());
        std::vector<Vector> parts;
        const auto add = [&](const Vector& p)
        {
            const Vector off = {p.x - own.pos.x, p.y - own.pos.y, p.z - own.pos.z};
            parts.push_back({off.x * own.right.x + off.z * own.right.z, off.y, off.x * own.at.x + off.z * own.at.z});
        };
        add(HeadAt());
        for (int32_t i = 1; i < skeleton->GetBoneCount(); ++i)
        {
            Vector p;
            if (motor.GetBoneWorldPosition(skeleton->GetBone(i).id, &p))
                add(p);
        }
        return parts;
    };
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
        for (const Case& c : cases)
        {
            SCOPED_TRACE("reaching " + std::to_string(int(c.body)) + " and " + std::to_string(int(c.head)) +
                         " out, a rise of " + std::to_string(c.rise) + " to a post " + std::to_string(int(c.post)) +
                         " ahead, frames of " + std::to_string(int(std::lround(1.0f / seconds))) + " a second");
            std::vector<Quad> yard = Solid(-30, c.post, 30, c.post + 60, -1000, 1000);
            const float y = 2000.0f * c.rise;
            yard.push_back({{{{-2000, -y, -2000}, {-2000, y, 2000}, {2000, y, 2000}, {2000, -y, -2000}}}, false});
            Yard(yard);
            // His pose: pelvis, body and head bones (each from the one before) standing, swung
            // forward and down in half a second, lying on after.
            std::vector<AnimationKeyRow> rows = {{0, 0.0f, {0, 0, 0, 1}, {0, 0, 0}},
                                                 {0, 3.0f, {0, 0, 0, 1}, {0, 0, 0}}};
            const float keys[3][3][3] = {{{0, 90, 0}, {0, 50, 0}, {0, 25, 0}},
                                         {{0, 80, 10}, {0, 25, c.body}, {0, 15, c.head}},
                                         {{0, 11, 0}, {0, 0, 45}, {0, 0, 30}}};
            const float times[] = {0.0f, 0.25f, 0.5f, 3.0f};
            for (int node = 1; node < 4; ++node)
                for (int k = 0; k < 4; ++k)
                {
                    const float* at = keys[std::min(k, 2)][node - 1];
                    rows.push_back({node, times[k], {0, 0, 0, 1}, {at[0], at[1], at[2]}});
                }
            int32_t setUp = 0;
            RdAnimation* pose =
                WalkerModel::ReadAnimation(AnimationWriter::StdAnimation(rows, 3.0f), "POSE", "pose.anm", &setUp);
            ASSERT_EQ(setUp, 1);
            // Held by the test as well as by the channel that plays it.
            pose->AddRef();
            mHead->At({0, 8, 4});
            AnimMoveCtrl* controller = LieDead({0, 0, 0}, {0, 8, 4});
            controller->PlayAnim(pose, kAll, 0, 0, 1);
            std::vector<Vector> before = drawn();
            Vector last = FigureAt();
            float lastSwing = 0.0f;
            for (int frame = 0; frame < int(1.5f / seconds); ++frame)
            {
                Walk({0, 0, 0}, seconds);
                const std::vector<Vector> now = drawn();
                float swing = 0.0f;
                for (size_t k = 0; k < now.size() && k < before.size(); ++k)
                    swing = std::max(swing, std::hypot(std::hypot(now[k].x - before[k].x, now[k].y - before[k].y),
                                                       now[k].z - before[k].z));
                const float moved = std::hypot(FigureAt().x - last.x, FigureAt().z - last.z);
                EXPECT_LE(moved, std::max(kRun * seconds, std::max(swing, lastSwing)) + 0.01f)
                    << "frame " << frame << ": faster than his drawn body swings";
                before = now, last = FigureAt(), lastSwing = swing;
            }
            EXPECT_LT(FigureAt().z, -5.0f) << "never slid back off the post";
            motor.RemoveAllChannels();
            pose->Release();
            mLevel->SetMainWorld(mWallWorld);
            World::Destroy(mYard);
            mYard = nullptr;
        }
}

TEST_F(AnimMoveWall, ASphereProbeBetweenTwoWallsNeverThrowsItsFigureBackAndForth)
{
    // A corridor 82 wide and a probe of radius 40 on his head: nudged 2 toward one wall, the probe
    // pushes him off it, and then, at the drives' step where nothing eases its push, off the other
    // wall by twice as far, and back: it lets go instead of throwing him further each frame.
    World* corridor = MakeWorld({{-41, -1000, -41, 1000}, {41, 1000, 41, -1000}});
    ASSERT_NE(corridor, nullptr);
    mController->SetCollisionWorlds(corridor, nullptr);
    mController->PlayAnim(mWalk, kAll, 0, 0, 1);
    const int32_t index = mController->AddBoneTarget(kHeadBone, 40.0f, 2.0f, AnimMoveCtrl::kProbeSphere, nullptr);
    ASSERT_GE(index, 0);
    mController->SetBoneTarget(index, nullptr);
    Tick(1.0 / 15.0);
    const Vector nudge = {2, 0, 0};
    ::Frame::Translate(mModel->GetEngineFrame(), &nudge, kCombinePostConcat);
    float widest = 0.0f;
    for (int i = 0; i < 30; ++i)
    {
        Tick(1.0 / 15.0);
        widest = std::max(widest, std::fabs(Position().x));
    }
    EXPECT_LT(widest, 10.0f) << "thrown back and forth";
    mController->SetCollisionWorlds(mWorld, nullptr);
    World::Destroy(corridor);
}
} // namespace
} // namespace animmovetest
