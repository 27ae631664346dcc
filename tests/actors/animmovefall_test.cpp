// The fall: a dead man's drawn head lies on the roof he died on, never out over a drop beside it of
// any depth a fall would leave him over, brought in no faster than a run and no farther than its
// ball needs; once his animations are gone he is still kept so; turned to lie along a narrow roof,
// his head never swings through a post beside it; a head his pose holds up lies over the step under
// it down a stair, and along a steep ramp as he fell; laid on a stair, or brought down a step under
// his feet, his body from his hips to his head, his head's ball and his limbs' are drawn over every
// nose, and coming down off a top on to a kerb, his head over the kerb from the frame he lands; laid
// with his head along a post's side, he is slid off it, or, his feet at an edge, turned off it;
// brought in over a kerb, he is raised over it no faster than a run; going off a top too small to
// lie on past a pillar, he goes off its edge even where his one way off brings his head against the
// pillar, and with his head over a lower ledge, he goes on until it falls clear of the ledge. A
// probe between two faces does not throw its figure back and forth.
#include "animationwriter.h"
#include "animmove_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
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
    /// Walks him (no input) at the step for the time given: the most his feet moved across in a
    /// frame.
    float Fastest(float seconds, float time)
    {
        float most = 0.0f;
        Vector last = FigureAt();
        for (int frame = 0; frame < int(std::lround(time / seconds)); ++frame)
        {
            Walk({0, 0, 0}, seconds);
            const Vector now = FigureAt();
            most = std::max(most, std::hypot(now.x - last.x, now.z - last.z));
            last = now;
        }
        return most;
    }
    /// The yard: a post's top 50 square about the origin, high as given, the solids beside it
    /// given, and the ground.
    void PostYard(float high, const std::vector<Quad>& beside = {})
    {
        std::vector<Quad> yard = Solid(-25, -25, 25, 25, 0, high);
        yard.insert(yard.end(), beside.begin(), beside.end());
        yard.push_back(Ground(0));
        Yard(yard);
    }
    /// The pose the rows key over the time given, read and held by the caller as well as by the
    /// channel that plays it; null where it was not read.
    static RdAnimation* Held(const std::vector<AnimationKeyRow>& rows, float seconds)
    {
        int32_t setUp = 0;
        RdAnimation* pose =
            WalkerModel::ReadAnimation(AnimationWriter::StdAnimation(rows, seconds), "POSE", "pose.anm", &setUp);
        if (setUp != 1 || !pose)
            return nullptr;
        pose->AddRef();
        return pose;
    }
    /// A pose of his four bones (each from the one before), read and held by the caller as well as
    /// by the channel that plays it; null where it was not read.
    static RdAnimation* HeldPose(const Vector (&bones)[4])
    {
        std::vector<AnimationKeyRow> rows;
        for (int node = 0; node < 4; ++node)
            for (const float time : {0.0f, 1.0f})
                rows.push_back({node, time, {0, 0, 0, 1}, {bones[node].x, bones[node].y, bones[node].z}});
        return Held(rows, 1.0f);
    }
    /// Hangs his head from his head bone, drawn tilted with him: the bone's frame, null where none.
    ::Frame* HeadOnItsBone()
    {
        ::Frame* bone = static_cast<W3dAnimObject*>(mFigure->GetNode())->GetMotor().GetBoneFrame(kHeadBone);
        if (bone)
        {
            ::Frame::RemoveChild(mHead->Get());
            ::Frame::AddChild(bone, mHead->Get());
        }
        return bone;
    }
    /// His pose holds his hips at the place given (about his feet, in his own frame, the bones
    /// after them a unit on) and his head, hung from his head bone and drawn tilted with him, at
    /// the other: the pose's channel plays on him, and the pose is also held by the caller. The
    /// head bone's frame, null where the pose was not read.
    ::Frame* PoseHipsAndHead(AnimMoveCtrl* controller, const Vector& hips, const Vector& head, RdAnimation** pose)
    {
        *pose = HeldPose({{0, 0, 0}, hips, {0, 0, -1}, {0, 0, -1}});
        if (!*pose)
            return nullptr;
        RdAnimMotor& motor = static_cast<W3dAnimObject*>(mFigure->GetNode())->GetMotor();
        if (!motor.GetBoneFrame(kHeadBone))
            return nullptr;
        controller->PlayAnim(*pose, kAll, 0, 0, 1);
        motor.Update();
        ::Frame::SyncDirtyList();
        ::Frame* bone = HeadOnItsBone();
        const Vector from = ::Frame::GetWorldMatrix(bone)->pos, at = FigureAt();
        mHead->At({head.x - (from.x - at.x), head.y - (from.y - at.y), head.z - (from.z - at.z)});
        ::Frame::SyncDirtyList();
        return bone;
    }
    /// He lies dead at the origin, his head hung a little up and ahead of his head bone, posed as
    /// he stands when he dies before the first frame and toppling after: pelvis, body and head
    /// bones (each from the one before) standing, swung forward and down in half a second (his
    /// body and his head reaching out as far as given halfway), lying on after. The pose, held by
    /// the caller as well as by the channel that plays it; null where it was not read.
    RdAnimation* ToppleDead(float body, float head, float aside = 0.0f)
    {
        RdAnimation* pose = Toppling(body, head, aside);
        if (!pose)
            return nullptr;
        mHead->At({0, 8, 4});
        LieDead({0, 0, 0}, {0, 8, 4})->PlayAnim(pose, kAll, 0, 0, 1);
        static_cast<W3dAnimObject*>(mFigure->GetNode())->GetMotor().Update();
        ::Frame::SyncDirtyList();
        return pose;
    }
    /// Lying, his head aside of his body's line by as much as given (his body lies straight ahead).
    static RdAnimation* Toppling(float body, float head, float aside = 0.0f)
    {
        std::vector<AnimationKeyRow> rows = {{0, 0.0f, {0, 0, 0, 1}, {0, 0, 0}}, {0, 3.0f, {0, 0, 0, 1}, {0, 0, 0}}};
        const float keys[3][3][3] = {{{0, 90, 0}, {0, 50, 0}, {0, 25, 0}},
                                     {{0, 80, 10}, {0, 25, body}, {0, 15, head}},
                                     {{0, 11, 0}, {0, 0, 45}, {aside, 0, 30}}};
        const float times[] = {0.0f, 0.25f, 0.5f, 3.0f};
        for (int node = 1; node < 4; ++node)
            for (int k = 0; k < 4; ++k)
            {
                const float* at = keys[std::min(k, 2)][node - 1];
                rows.push_back({node, times[k], {0, 0, 0, 1}, {at[0], at[1], at[2]}});
            }
        return Held(rows, 3.0f);
    }
    /// Takes the pose off him and lets it go, hangs his head from him again, and clears the yard.
    void Unpose(RdAnimation* pose)
    {
        static_cast<W3dAnimObject*>(mFigure->GetNode())->GetMotor().RemoveAllChannels();
        pose->Release();
        ::Frame::RemoveChild(mHead->Get());
        ::Frame::AddChild(mFigure->GetNode()->GetEngineFrame(), mHead->Get());
        mLevel->SetMainWorld(mWallWorld);
        World::Destroy(mYard);
        mYard = nullptr;
    }
    /// How he lies along tops (their height by z) laid dead at the place, his hips 20 behind his
    /// feet and his head 80 behind, 11 up, walked at the step for the time given: the most his hips
    /// or his head moved in a frame once laid (but as his feet came down, where those frames are
    /// excused), how deep his body drawn
    /// from his hips to his head (grazing 1) or his head's ball (6 round it, grazing 1) came into
    /// them, and where he and his head end. The pose is taken off him and the yard cleared after.
    struct Along
    {
        bool posed = false;
        float fastest = 0.0f, deepest = -1e9f;
        Vector at = {0, 0, 0}, head = {0, 0, 0};
    };
    template <typename Tops>
    Along LaidAlong(const Tops& topAt, const Vector& at, float seconds, float time, bool feetDownExcused = false)
    {
        Along along;
        RdAnimation* pose = nullptr;
        AnimMoveCtrl* controller = LieDead(at, at);
        if (!PoseHipsAndHead(controller, {0, 11, -20}, {0, 11, -80}, &pose))
            return along;
        RdAnimMotor& motor = static_cast<W3dAnimObject*>(mFigure->GetNode())->GetMotor();
        Vector lastHips = {0, 0, 0}, lastHead = {0, 0, 0}, lastAt = FigureAt();
        for (int n = 0; n < int(std::lround(time / seconds)); ++n)
        {
            Walk({0, 0, 0}, seconds);
            Vector hips;
            if (!motor.GetBoneWorldPosition(motor.GetSkeleton()->GetBone(1).id, &hips))
                break;
            const Vector head = HeadAt();
            if (n > 1 && (!feetDownExcused || FigureAt().y > lastAt.y - 0.5f))
                for (const auto& [now, was] : {std::pair{hips, lastHips}, std::pair{head, lastHead}})
                    along.fastest =
                        std::max(along.fastest, std::hypot(std::hypot(now.x - was.x, now.y - was.y), now.z - was.z));
            lastHips = hips, lastHead = head, lastAt = FigureAt();
            for (int k = 0; k <= 40; ++k)
            {
                const float t = float(k) / 40.0f;
                along.deepest = std::max(along.deepest, topAt(hips.z + (head.z - hips.z) * t) -
                                                            (hips.y + (head.y - hips.y) * t) - 1.0f);
            }
            for (const float side : {-5.0f, 0.0f, 5.0f})
                along.deepest = std::max(along.deepest, topAt(head.z + side) - head.y + 5.0f);
        }
        along.posed = true;
        along.at = FigureAt(), along.head = HeadAt();
        Unpose(pose);
        return along;
    }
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
            const float most = Fastest(seconds, 1.0f);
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

TEST_F(AnimMoveFall, ADeadManWhoseHeadsBallJustPassesARoofsEdgeIsBroughtInOnlyAsFarAsItNeeds)
{
    // Laid on a roof, his head 80 out behind him or beside him, its middle 2 to 10 short of the
    // roof's edge and its ball (12 round it) past it by 10 to 2: he is brought in until the ball is
    // over the roof, no farther than that and a clearance, at 1/60 s and at the drives' 1/15 s.
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
        for (const bool beside : {false, true})
            for (const float inside : {2.0f, 6.0f, 10.0f})
            {
                SCOPED_TRACE(std::string(beside ? "beside him, " : "behind him, ") + "its middle " +
                             std::to_string(int(inside)) + " short of the edge, frames of " +
                             std::to_string(int(std::lround(1.0f / seconds))) + " a second");
                std::vector<Quad> yard = Solid(-200, -200, 200, 200, 0, 60);
                yard.push_back(Ground(0));
                Yard(yard);
                const float feet = -200 + inside + 80;
                if (beside)
                    LieDead({feet, 60, 0}, {-80, 11, 0});
                else
                    LieDead({0, 60, feet}, {0, 11, -80});
                for (int frame = 0; frame < int(1.0f / seconds); ++frame)
                    Walk({0, 0, 0}, seconds);
                const float near = (beside ? HeadAt().x : HeadAt().z) - 12.0f;
                EXPECT_GE(near, -200.0f) << "his head's ball over the drop";
                EXPECT_LE(near, -200.0f + 1.5f) << "brought in farther than his head's ball needs";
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
        PostYard(high);
        LieDead({0, high, 0}, {0, 11, -80});
        const float most = Fastest(1.0f / 30.0f, 2.0f);
        EXPECT_LE(most, kRun / 30.0f + 0.01f) << "faster than a run";
        EXPECT_NEAR(FigureAt().y, 0.0f, 0.5f) << "left lying on a top he cannot lie on";
        mLevel->SetMainWorld(mWallWorld);
        World::Destroy(mYard);
        mYard = nullptr;
    }
}

TEST_F(AnimMoveFall, ADeadManOnATopWhoseOneWayOffPassesAPillarGoesOffAllTheSame)
{
    // As above, off a post's top 65 high, his head 80 out; a pillar stands beside the one way off,
    // 10 past where his head lies. Its face 14 to his head's side (clear of his head's size, 12),
    // he goes off past it and no frame draws his head's ball (6 as drawn) more than a graze (1)
    // into it; 4 to its side, his way off brings his head against it, but with no other way off he
    // goes off all the same rather than lie out over the drop for good. Each lies on the ground
    // below, at 1/60 s and at the drives' 1/15 s.
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
        for (const float face : {14.0f, 4.0f})
        {
            SCOPED_TRACE("the pillar's face " + std::to_string(int(face)) + " to the side, frames of " +
                         std::to_string(int(std::lround(1.0f / seconds))) + " a second");
            PostYard(65, Solid(face, -100, face + 40, -90, 0, 250));
            LieDead({0, 65, 0}, {0, 11, -80});
            float deepest = -1e9f;
            for (int frame = 0; frame < int(2.0f / seconds); ++frame)
            {
                Walk({0, 0, 0}, seconds);
                const Vector head = HeadAt();
                if (head.z > -106.0f && head.z < -84.0f && head.x < face + 46.0f)
                    deepest = std::max(deepest, head.x + 6.0f - face);
            }
            if (face > 12.0f)
            {
                EXPECT_LE(deepest, 1.0f) << "his head drawn into the pillar";
            }
            EXPECT_NEAR(FigureAt().y, 0.0f, 0.5f) << "left lying on a top he cannot lie on";
            mLevel->SetMainWorld(mWallWorld);
            World::Destroy(mYard);
            mYard = nullptr;
        }
}

TEST_F(AnimMoveFall, ADeadManComingDownOffATopWithHisHeadOverAKerbLandsWithItOverTheKerb)
{
    // As above, his head drawn as his pose holds it, off a post's top 65 or 150 high, but a kerb 8
    // high stands on the ground where his head comes down: no frame draws his head's ball (6 as
    // drawn, grazing 1) in the kerb, at 1/60 s and at the drives' 1/15 s.
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
        for (const float high : {65.0f, 150.0f})
        {
            SCOPED_TRACE("a post " + std::to_string(int(high)) + " high, frames of " +
                         std::to_string(int(std::lround(1.0f / seconds))) + " a second");
            PostYard(high, Solid(-40, -140, 40, -95, 0, 8));
            RdAnimation* pose = nullptr;
            AnimMoveCtrl* controller = LieDead({0, high, 0}, {0, high, 0});
            ASSERT_NE(PoseHipsAndHead(controller, {0, 11, -20}, {0, 11, -80}, &pose), nullptr);
            float deepest = -1e9f;
            for (int frame = 0; frame < int(2.0f / seconds); ++frame)
            {
                Walk({0, 0, 0}, seconds);
                const Vector head = HeadAt();
                if (head.x > -45.0f && head.x < 45.0f && head.z > -145.0f && head.z < -90.0f)
                    deepest = std::max(deepest, 8.0f - (head.y - 5.0f));
            }
            EXPECT_LE(deepest, 0.0f) << "his head drawn into the kerb";
            EXPECT_NEAR(FigureAt().y, 0.0f, 0.5f) << "left lying on a top he cannot lie on";
            EXPECT_LT(HeadAt().z, -95.0f) << "his head not over the kerb: the case shows nothing";
            Unpose(pose);
        }
}

TEST_F(AnimMoveFall, ADeadManGoingOffATopWithHisHeadOverALowerLedgeGoesOnUntilItFallsClearOfTheLedge)
{
    // Off a post's top 150 high, his pose holding his hips 70 out ahead of his feet and his head 30
    // behind: he goes off ahead, his head last. Past the post's edge his head comes over a ledge
    // 100 high beyond it, lower than he lay by more than a drop, 35 or 115 across: he goes on until
    // his head is past the ledge too, and no farther, and no frame draws his head's ball (6 as
    // drawn, grazing 1) in it as he falls, at 1/60 s and at the drives' 1/15 s.
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
        for (const float across : {35.0f, 115.0f})
        {
            SCOPED_TRACE("a ledge " + std::to_string(int(across)) + " across, " +
                         std::to_string(int(std::lround(1.0f / seconds))) + " frames a second");
            PostYard(150, Solid(-40, 25, 40, 25 + across, 0, 100));
            RdAnimation* pose = nullptr;
            AnimMoveCtrl* controller = LieDead({0, 150, 0}, {0, 150, 0});
            ASSERT_NE(PoseHipsAndHead(controller, {0, 11, 70}, {0, 11, -30}, &pose), nullptr);
            float deepest = -1e9f, most = 0.0f;
            Vector last = FigureAt();
            for (int frame = 0; frame < int(3.0f / seconds); ++frame)
            {
                Walk({0, 0, 0}, seconds);
                const Vector head = HeadAt(), now = FigureAt();
                most = std::max(most, std::hypot(now.x - last.x, now.z - last.z));
                last = now;
                if (head.x > -45.0f && head.x < 45.0f && head.z > 20.0f && head.z < 30.0f + across)
                    deepest = std::max(deepest, 100.0f - (head.y - 5.0f));
            }
            EXPECT_LE(deepest, 0.0f) << "his head drawn into the ledge";
            // Its ball (12) and a clearance past the ledge, and a slide's step (10) at most more.
            EXPECT_LE(HeadAt().z, 25.0f + across + 12.5f + 10.0f + 1.0f) << "gone on farther than his head needs";
            EXPECT_NEAR(FigureAt().y, 0.0f, 0.5f) << "not on the ground below";
            EXPECT_LE(most, kRun * seconds + 0.01f) << "faster than a run";
            Unpose(pose);
        }
}

TEST_F(AnimMoveFall, ADeadManGoingOffATopNeverSlidesAPartIntoARampBeyondIt)
{
    // Off a post's top 150 high, his pose holding his hips 70 out ahead of his feet and his head 30
    // behind, as above; beyond the post ahead of him a ramp rises from 100 high 35 past its edge,
    // to 300. Going off ahead, his hips come over the ramp, and on until nothing is under them
    // would be slid into its slope, which no upright face stops. That way off is none, as one a
    // wall stops: no frame draws his hips' or his head's ball (12) into the ramp, and he lies on
    // the post's top, at 1/60 s and at the drives' 1/15 s.
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
    {
        SCOPED_TRACE(std::to_string(int(std::lround(1.0f / seconds))) + " frames a second");
        constexpr float z0 = 60.0f, z1 = 260.0f, low = 100.0f, high = 300.0f;
        const auto top = [&](float z) { return low + (high - low) * (z - z0) / (z1 - z0); };
        const Vector c[8] = {{-60, 0, z0},   {60, 0, z0},   {60, 0, z1},    {-60, 0, z1},
                             {-60, low, z0}, {60, low, z0}, {60, high, z1}, {-60, high, z1}};
        const int faces[6][4] = {{4, 7, 6, 5}, {0, 1, 2, 3}, {0, 4, 5, 1}, {2, 6, 7, 3}, {0, 3, 7, 4}, {1, 5, 6, 2}};
        std::vector<Quad> ramp;
        for (const auto& f : faces)
            ramp.push_back({{{c[f[0]], c[f[1]], c[f[2]], c[f[3]]}}, false});
        PostYard(150, ramp);
        RdAnimation* pose = nullptr;
        AnimMoveCtrl* controller = LieDead({0, 150, 0}, {0, 150, 0});
        ASSERT_NE(PoseHipsAndHead(controller, {0, 11, 70}, {0, 11, -30}, &pose), nullptr);
        RdAnimMotor& motor = static_cast<W3dAnimObject*>(mFigure->GetNode())->GetMotor();
        float deepest = -1e9f;
        for (int frame = 0; frame < int(3.0f / seconds); ++frame)
        {
            Walk({0, 0, 0}, seconds);
            Vector hips;
            ASSERT_TRUE(motor.GetBoneWorldPosition(motor.GetSkeleton()->GetBone(1).id, &hips));
            // How far each ball comes into the ramp, square to its slope.
            for (const Vector& p : {hips, HeadAt()})
                if (p.x > -72.0f && p.x < 72.0f && p.z > z0 - 12.0f && p.z < z1)
                    deepest = std::max(deepest, p.z < z0 ? std::min(p.z + 12.0f - z0, low - p.y)
                                                         : 12.0f - (p.y - top(p.z)) / std::sqrt(2.0f));
        }
        EXPECT_LE(deepest, 1.0f) << "a part of him drawn into the ramp";
        EXPECT_NEAR(FigureAt().y, 150.0f, 0.5f) << "not on the post's top";
        Unpose(pose);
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

TEST_F(AnimMoveFall, ADeadManFallenBesideAnotherLiesAsHeWouldAloneWhereverTheOtherStood)
{
    // Laid on a roof 30 from its edge, his head 80 out behind him over the drop, another dead man
    // lying still where his figure (the stance's 35 round his place) reaches this one's, ahead in
    // the way in, ahead and across, or beside: he lies as he does alone, slid in until his head's
    // ball is over the roof, at 1/60 s and at the drives' 1/15 s. A dead man's figure stands where
    // he stood, not where he is drawn lying. A living man standing in the way in still holds him:
    // he is never slid nearer him than he fell.
    const Vector others[] = {{0, 60, -110}, {45, 60, -130}, {-60, 60, -165}};
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
    {
        std::vector<Quad> yard = Solid(-200, -200, 200, 200, 0, 60);
        yard.push_back(Ground(0));
        const auto lie = [&](const Vector* other, bool dead = true)
        {
            Yard(yard);
            if (other)
            {
                Stance(0, *other);
                mWalkers[0]->GetMoveController()->Reset();
                if (dead)
                    mWalkers[0]->GetMoveController()->SetDown();
                mWorld->AddActor(mWalkers[0]);
            }
            LieDead({0, 60, -170}, {0, 11, -80});
            for (int frame = 0; frame < int(1.0f / seconds); ++frame)
                Walk({0, 0, 0}, seconds);
            const std::pair<Vector, Vector> lay = {FigureAt(), HeadAt()};
            if (other)
                mWorld->RemoveActor(mWalkers[0]);
            mLevel->SetMainWorld(mWallWorld);
            World::Destroy(mYard);
            mYard = nullptr;
            return lay;
        };
        const auto [alone, aloneHead] = lie(nullptr);
        EXPECT_GE(aloneHead.z - 12.0f, -200.0f) << "his head over the drop, alone";
        for (const Vector& other : others)
        {
            SCOPED_TRACE("the other at " + std::to_string(int(other.x)) + " " + std::to_string(int(other.z)) +
                         ", frames of " + std::to_string(int(std::lround(1.0f / seconds))) + " a second");
            const auto [at, head] = lie(&other);
            EXPECT_NEAR(at.x, alone.x, 0.5f) << "lies elsewhere than alone";
            EXPECT_NEAR(at.z, alone.z, 0.5f) << "lies elsewhere than alone";
            EXPECT_NEAR(head.x, aloneHead.x, 0.5f) << "his head elsewhere than alone";
            EXPECT_NEAR(head.z, aloneHead.z, 0.5f) << "his head elsewhere than alone";
        }
        SCOPED_TRACE("a living man in the way in, frames of " + std::to_string(int(std::lround(1.0f / seconds))) +
                     " a second");
        const Vector held = lie(&others[0], false).first;
        EXPECT_GE(std::hypot(held.x - others[0].x, held.z - others[0].z), 60.0f - 0.5f) << "slid into a living man";
    }
}

TEST_F(AnimMoveFall, ADeadManTurnedToLieOnANarrowRoofNeverSwingsHisHeadThroughAPostBesideIt)
{
    // Laid across a roof 60 deep (its edges 40 behind and 20 ahead of his feet), his head 80 out
    // behind him over the drop: sliding in does not clear it, so he is turned to lie along the
    // roof. A post stands beside the roof's edge where his head would swing past turning one way
    // (east): he lies along the roof, and on the way no frame draws his head into the post.
    std::vector<Quad> yard = Solid(-300, -40, 300, 20, 0, 60);
    const std::vector<Quad> post = Solid(40, -75, 75, -45, 0, 250);
    yard.insert(yard.end(), post.begin(), post.end());
    yard.push_back(Ground(0));
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
    {
        SCOPED_TRACE(std::to_string(int(std::lround(1.0f / seconds))) + " frames a second");
        Yard(yard);
        LieDead({0, 60, 0}, {0, 11, -80});
        float worst = -1e9f;
        for (int frame = 0; frame < int(2.0f / seconds); ++frame)
        {
            Walk({0, 0, 0}, seconds);
            const Vector head = HeadAt();
            // How far into the post his head's middle comes (negative: how far off it).
            const float dx = std::max({40.0f - head.x, 0.0f, head.x - 75.0f});
            const float dz = std::max({-75.0f - head.z, 0.0f, head.z + 45.0f});
            const float into = dx > 0.0f || dz > 0.0f
                                   ? -std::hypot(dx, dz)
                                   : std::min({head.x - 40.0f, 75.0f - head.x, head.z + 75.0f, -45.0f - head.z});
            worst = std::max(worst, into);
        }
        EXPECT_LT(worst, -6.0f) << "his head drawn into the post";
        EXPECT_GE(HeadAt().z - 12.0f, -40.0f) << "his head left over the drop";
        EXPECT_NEAR(FigureAt().y, 60.0f, 0.01f) << "off the roof";
        mLevel->SetMainWorld(mWallWorld);
        World::Destroy(mYard);
        mYard = nullptr;
    }
}

TEST_F(AnimMoveFall, ADeadManLaidWithHisHeadAlongAPostsSideIsSlidOffItAtARunsPace)
{
    // Laid on a roof 60 high, his head 80 out behind him, a post's side running along the line out
    // to it 3 to its west or its east (the line from his axis never meets it): his head's ball (12
    // round it) is slid off the post's side until its drawn head (6) is clear of it, no farther
    // than the ball and a clearance ask, no frame carrying him farther than a run, at 1/60 s and
    // at the drives' 1/15 s.
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
        for (const float side : {-1.0f, 1.0f})
        {
            SCOPED_TRACE(std::string(side < 0.0f ? "the post west" : "the post east") + ", frames of " +
                         std::to_string(int(std::lround(1.0f / seconds))) + " a second");
            // The post's face toward his head stands at x = 3 * side, the post beyond it.
            std::vector<Quad> yard = side < 0.0f ? Solid(-60, -120, -3, -60, 0, 200) : Solid(3, -120, 60, -60, 0, 200);
            const std::vector<Quad> roof = Solid(-200, -200, 200, 200, 0, 60);
            yard.insert(yard.end(), roof.begin(), roof.end());
            yard.push_back(Ground(0));
            Yard(yard);
            LieDead({0, 60, 0}, {0, 11, -80});
            const float most = Fastest(seconds, 1.0f);
            // How far his head's middle stands off the post's side.
            const float off = -side * HeadAt().x + 3.0f;
            EXPECT_GE(off, 6.0f) << "his drawn head in the post's side";
            EXPECT_GE(off, 12.0f) << "his head's ball left in the post's side";
            EXPECT_LE(off, 12.0f + 1.5f) << "slid farther than his head's ball needs";
            EXPECT_NEAR(HeadAt().z, -80.0f, 0.5f) << "slid along the post";
            EXPECT_NEAR(FigureAt().y, 60.0f, 0.01f) << "off the roof";
            EXPECT_LE(most, kRun * seconds + 0.01f) << "faster than a run";
            mLevel->SetMainWorld(mWallWorld);
            World::Destroy(mYard);
            mYard = nullptr;
        }
}

TEST_F(AnimMoveFall, ADeadManLaidWithHisHeadAlongAPostsSideAndHisFeetAtAnEdgeIsTurnedOffThePost)
{
    // As above, the post's side 3 east of the line out to his head, but the roof's edge 5 west of
    // his feet (the roof reaching farther west only behind him, beyond 2): no slide takes his
    // head off the post and keeps his feet on the roof. He is turned about his feet, away from
    // the post, his head brought on to the roof behind him, at 1/60 s and at the drives' 1/15 s:
    // on a wide roof, and on a narrow one (20 east of him, 30 west behind him, ending 30 past his
    // feet) where an eighth of a turn or more either way, or round, lays his head over the drop.
    struct Roof
    {
        float x0, z0, x1, z1;
    };
    struct Case
    {
        const char* name;
        std::array<Roof, 2> roofs;
    };
    const Case cases[] = {
        {"a wide roof", {{{-5, -200, 200, 200}, {-200, -200, -5, -2}}}},
        {"a narrow roof", {{{-5, -200, 20, 30}, {-30, -200, -5, -2}}}},
    };
    for (const Case& c : cases)
        for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(int(std::lround(1.0f / seconds))) +
                         " frames a second");
            std::vector<Quad> yard = Solid(3, -120, 60, -60, 0, 200);
            for (const Roof& r : c.roofs)
            {
                const std::vector<Quad> roof = Solid(r.x0, r.z0, r.x1, r.z1, 0, 60);
                yard.insert(yard.end(), roof.begin(), roof.end());
            }
            yard.push_back(Ground(0));
            Yard(yard);
            LieDead({0, 60, 0}, {0, 11, -80});
            const float most = Fastest(seconds, 2.0f);
            const Vector head = HeadAt();
            // How far his head's middle stands off the post (its side, or past its corner).
            const float dx = std::max({3.0f - head.x, 0.0f, head.x - 60.0f});
            const float dz = std::max({-120.0f - head.z, 0.0f, head.z + 60.0f});
            EXPECT_GE(std::hypot(dx, dz), 6.0f) << "his drawn head in the post";
            // His drawn head (6 round it) over the roof.
            const auto over = [&](float x, float z)
            {
                for (const Roof& r : c.roofs)
                    if (x >= r.x0 && x <= r.x1 && z >= r.z0 && z <= r.z1)
                        return true;
                return false;
            };
            EXPECT_TRUE(over(head.x - 6.0f, head.z) && over(head.x + 6.0f, head.z) && over(head.x, head.z - 6.0f) &&
                        over(head.x, head.z + 6.0f))
                << "his head out over the drop at " << head.x << " " << head.z;
            EXPECT_NEAR(FigureAt().y, 60.0f, 0.01f) << "off the roof";
            EXPECT_GE(FigureAt().x, -5.0f) << "his feet over the drop";
            EXPECT_LE(most, kRun * seconds + 0.01f) << "faster than a run";
        }
    mLevel->SetMainWorld(mWallWorld);
    World::Destroy(mYard);
    mYard = nullptr;
}

TEST_F(AnimMoveFall, ADeadManLaidWithHisHeadByAPostsCornerIsSlidOffTheSideItLiesAgainst)
{
    // Laid on a roof 60 high, his head 80 out behind him and 8 east, just past the east side of a
    // post (x -60 to 7.5, z -150 to -70) whose near corner the line out to it passes: its ball (12
    // round it) lies 11.5 into the post's side. The roof ends 10 behind his feet and 30 east of
    // them, where any turn lays his head over the drop, and back along his line past the corner
    // takes his feet off it; on a roof that also ends short of his head's ball (5 behind his feet,
    // 85 ahead), every way back over the roof leaves his feet over the drop and the one way off
    // it goes through the post. He is slid east off the side, as far as the ball asks, his feet
    // on the roof, his head never brought nearer the post than it was laid nor farther out over
    // the drop, no frame faster than a run; at 1/60 s and at the drives' 1/15 s.
    struct Case
    {
        const char* name;
        float z0, z1;
    };
    const Case cases[] = {{"a roof under his head", -200, 10}, {"a roof ending short of his head's ball", -85, 5}};
    for (const Case& c : cases)
        for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(int(std::lround(1.0f / seconds))) +
                         " frames a second");
            std::vector<Quad> yard = Solid(-60, -150, 7.5f, -70, 0, 200);
            const std::vector<Quad> roof = Solid(-60, c.z0, 30, c.z1, 0, 60);
            yard.insert(yard.end(), roof.begin(), roof.end());
            yard.push_back(Ground(0));
            Yard(yard);
            LieDead({0, 60, 0}, {8, 11, -80});
            float nearest = 1e9f, most = 0.0f;
            Vector last = FigureAt();
            for (int frame = 0; frame < int(2.0f / seconds); ++frame)
            {
                Walk({0, 0, 0}, seconds);
                const Vector head = HeadAt(), now = FigureAt();
                const float dx = std::max({-60.0f - head.x, 0.0f, head.x - 7.5f});
                const float dz = std::max({-150.0f - head.z, 0.0f, head.z + 70.0f});
                nearest = std::min(nearest, dx > 0.0f || dz > 0.0f ? std::hypot(dx, dz) : 0.0f);
                most = std::max(most, std::hypot(now.x - last.x, now.z - last.z));
                last = now;
            }
            const Vector head = HeadAt();
            EXPECT_GE(nearest, 0.5f - 0.01f) << "his head brought into the post";
            EXPECT_GE(head.x - 7.5f, 12.0f) << "his head's ball left in the post's side";
            EXPECT_LE(head.x - 7.5f, 12.0f + 1.5f) << "slid farther than his head's ball needs";
            EXPECT_GE(head.z, -80.5f) << "his head farther out over the drop";
            EXPECT_NEAR(FigureAt().y, 60.0f, 0.01f) << "off the roof";
            EXPECT_LE(FigureAt().z, c.z1) << "his feet over the drop";
            EXPECT_LE(most, kRun * seconds + 0.01f) << "faster than a run";
            mLevel->SetMainWorld(mWallWorld);
            World::Destroy(mYard);
            mYard = nullptr;
        }
}

TEST_F(AnimMoveFall, ADeadManTurnedToLieClearSwingsNoPartOutOverADropItDidNotLieOver)
{
    // Laid on a roof 60 high that ends 65 behind his feet and 10 ahead, his hips 20 behind him and
    // 10 west, his head 80 behind, out over the drop 15: sliding in takes his feet off, and an
    // eighth of a turn east lays him clear. A pit in the roof lies where his hips swing through on
    // that turn, off his head's line: his head lay farther out over the drop than his hips go over
    // the pit, but no part goes out over a drop it did not lie over. His hips are never over the
    // pit, and he lies clear (on the roof or, gone off it, on the ground below), no frame faster
    // than a run; at 1/60 s and at the drives' 1/15 s. So too with his hips held up 45 by his pose
    // (no part he lies on, but one kept over what he lies on).
    for (const float hipsUp : {11.0f, 45.0f})
        for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
        {
            SCOPED_TRACE(std::to_string(int(std::lround(1.0f / seconds))) + " frames a second, hips " +
                         std::to_string(int(hipsUp)) + " up");
            constexpr float px0 = -8.0f, px1 = -2.0f, pz0 = -26.0f, pz1 = -17.0f;
            std::vector<Quad> yard;
            for (const std::array<float, 4>& r : {std::array<float, 4>{-200, -65, px0, 10},
                                                  {px1, -65, 200, 10},
                                                  {px0, -65, px1, pz0},
                                                  {px0, pz1, px1, 10}})
            {
                const std::vector<Quad> roof = Solid(r[0], r[1], r[2], r[3], 0, 60);
                yard.insert(yard.end(), roof.begin(), roof.end());
            }
            yard.push_back(Ground(0));
            Yard(yard);
            RdAnimation* pose = nullptr;
            AnimMoveCtrl* controller = LieDead({0, 60, 0}, {0, 60, 0});
            ASSERT_NE(PoseHipsAndHead(controller, {-10, hipsUp, -20}, {0, 11, -80}, &pose), nullptr);
            RdAnimMotor& motor = static_cast<W3dAnimObject*>(mFigure->GetNode())->GetMotor();
            float most = 0.0f, overPit = -1e9f;
            Vector last = FigureAt();
            for (int frame = 0; frame < int(3.0f / seconds); ++frame)
            {
                Walk({0, 0, 0}, seconds);
                Vector hips;
                ASSERT_TRUE(motor.GetBoneWorldPosition(motor.GetSkeleton()->GetBone(1).id, &hips));
                // How far into the pit his hips' middle comes while he is on the roof (negative: how
                // far off it).
                const float dx = std::max({px0 - hips.x, 0.0f, hips.x - px1});
                const float dz = std::max({pz0 - hips.z, 0.0f, hips.z - pz1});
                if (FigureAt().y > 59.0f)
                    overPit =
                        std::max(overPit, dx > 0.0f || dz > 0.0f
                                              ? -std::hypot(dx, dz)
                                              : std::min({hips.x - px0, px1 - hips.x, hips.z - pz0, pz1 - hips.z}));
                const Vector now = FigureAt();
                most = std::max(most, std::hypot(now.x - last.x, now.z - last.z));
                last = now;
            }
            EXPECT_LT(overPit, 0.0f) << "his hips swung out over the pit";
            const Vector at = FigureAt(), head = HeadAt();
            if (at.y > 59.0f)
                EXPECT_GE(head.z - 6.0f, -65.0f) << "his drawn head left over the drop";
            else
                EXPECT_NEAR(at.y, 0.0f, 0.01f) << "neither on the roof nor on the ground";
            EXPECT_LE(most, kRun * seconds + 0.01f) << "faster than a run";
            Unpose(pose);
        }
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
    RdAnimation* pose = HeldPose({{0, 0, 0}, {0, 11, -35}, {0, 0, -1}, {0, 0, -1}});
    ASSERT_NE(pose, nullptr);
    // His head hangs from his head bone, drawn tilted with him; it comes down from standing to
    // where his pose holds it, and stays there.
    RdAnimMotor& motor = static_cast<W3dAnimObject*>(mFigure->GetNode())->GetMotor();
    ::Frame* bone = HeadOnItsBone();
    ASSERT_NE(bone, nullptr);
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

TEST_F(AnimMoveFall, ADeadManWhosePoseHoldsHisHeadUpLiesStillAlongASteepRampBesideItsOpenSide)
{
    // A ramp rising 0.88 (41 degrees) to the north, its open east side 66 east of his feet, the
    // ground 150 or more below it. He lies along it as he fell, his hips 45 down it, his pose
    // holding his body and his head up 30 (a crouched man's death), his head 60 up it and 34 east.
    // His head stands 32 over the ramp square to it, as a lying head over a stair's step may: he
    // lies where he is, never turned round with his head swung out past the open side, at 1/60 s
    // and at the drives' 1/15 s.
    constexpr float kRise = 0.88f, kFoot = 150.0f, kSide = 66.0f;
    const auto rampAt = [&](float z) { return kFoot + kRise * z; };
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
    {
        SCOPED_TRACE(seconds);
        std::vector<Quad> yard;
        yard.push_back({{{{-300, rampAt(-170), -170},
                          {-300, rampAt(300), 300},
                          {kSide, rampAt(300), 300},
                          {kSide, rampAt(-170), -170}}},
                        false});
        yard.push_back(
            {{{{kSide, 0, -170}, {kSide, rampAt(-170), -170}, {kSide, rampAt(300), 300}, {kSide, 0, 300}}}, true});
        yard.push_back(Ground(0));
        Yard(yard);
        // His pose (each bone from the one before): hips 45 down the ramp, body and head bone up it.
        RdAnimation* pose = HeldPose({{0, 0, 0}, {0, 30, -45}, {20, 0, 80}, {14, 2, 25}});
        ASSERT_NE(pose, nullptr);
        RdAnimMotor& motor = static_cast<W3dAnimObject*>(mFigure->GetNode())->GetMotor();
        ::Frame* bone = HeadOnItsBone();
        ASSERT_NE(bone, nullptr);
        AnimMoveCtrl* controller = LieDead({0, kFoot, 0}, {0, 0, 0});
        controller->PlayAnim(pose, kAll, 0, 0, 1);
        // His head comes down from standing to where his pose holds it.
        const Vector from = ::Frame::GetWorldMatrix(bone)->pos;
        mHead->At({-from.x, kFoot + 90.0f - from.y, -from.z});
        ::Frame::SyncDirtyList();
        Walk({0, 0, 0}, seconds);
        mHead->At({0, 0, 0});
        ::Frame::SyncDirtyList();
        const Vector facing = ::Frame::GetWorldMatrix(mFigure->GetNode()->GetEngineFrame())->at;
        float farthestEast = -1e9f, highest = 0.0f, lowest = 1e9f;
        const int frames = int(std::lround(4.0f / seconds));
        for (int frame = 0; frame < frames; ++frame)
        {
            Walk({0, 0, 0}, seconds);
            const Vector head = HeadAt();
            farthestEast = std::max(farthestEast, head.x);
            // Once he lies (the last second): each part of him over the ramp, square to it, no
            // higher than a held-up head, his head's ball out of it.
            const bool lies = frame >= frames - int(std::lround(1.0f / seconds));
            const auto over = [&](const Vector& p) { return (p.y - rampAt(p.z)) / std::sqrt(1.0f + kRise * kRise); };
            if (lies)
                highest = std::max(highest, over(head)), lowest = std::min(lowest, over(head));
            for (int k = 1; k < motor.GetSkeleton()->GetBoneCount(); ++k)
            {
                Vector at;
                if (!motor.GetBoneWorldPosition(motor.GetSkeleton()->GetBone(k).id, &at))
                    continue;
                farthestEast = std::max(farthestEast, at.x);
                if (lies)
                    highest = std::max(highest, over(at));
            }
        }
        EXPECT_LE(farthestEast, kSide) << "a part of him drawn out past the ramp's open side";
        EXPECT_LE(highest, 45.0f) << "a part of him held up off the ramp";
        EXPECT_GE(lowest, 6.0f) << "his head into the ramp";
        const Vector now = ::Frame::GetWorldMatrix(mFigure->GetNode()->GetEngineFrame())->at;
        EXPECT_GT(now.x * facing.x + now.z * facing.z, 0.9f) << "turned round from how he fell";
        Unpose(pose);
    }
}

TEST_F(AnimMoveFall, ADeadManLaidOnAStairLiesWithHisBodyFromHisHipsToHisHeadOverEveryNose)
{
    // He lies on a step 90 high, his hips 20 behind his feet and his head 80 behind. A step down
    // behind him whose nose is well short of his head: tilted along the plane that fits what is
    // under him and lifted until his hips and head lie on their steps, his body drawn straight
    // from his hips to his head would cut through that nose. A kerb beside his head, its top under
    // his head's ball: his head would be drawn into its side; one beside his hips, its top under
    // their ball. From the frame he is laid, his body is drawn over every nose and his head's ball
    // and his hips' out of every step.
    struct Box
    {
        float x0, z0, x1, z1, top;
    };
    struct Case
    {
        const char* what;
        std::vector<Box> boxes;
    } cases[] = {
        {"a step down 38, its nose 62 behind him", {{-200, -62, 200, 200, 90}, {-200, -200, 200, -62, 52}}},
        {"a step down 30, its nose 66 behind him", {{-200, -66, 200, 200, 90}, {-200, -200, 200, -66, 60}}},
        {"a kerb 8 high whose side is 4 beside his head", {{-200, -200, 200, 200, 90}, {4, -200, 200, -40, 98}}},
        {"a kerb 10 high whose side is 2 beside his hips", {{-200, -200, 200, 200, 90}, {2, -30, 200, -10, 100}}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<Quad> yard;
        for (const Box& b : c.boxes)
        {
            const std::vector<Quad> solid = Solid(b.x0, b.z0, b.x1, b.z1, 0, b.top);
            yard.insert(yard.end(), solid.begin(), solid.end());
        }
        yard.push_back(Ground(0));
        Yard(yard);
        const auto topAt = [&](float x, float z)
        {
            float top = 0.0f;
            for (const Box& b : c.boxes)
                if (x >= b.x0 && x <= b.x1 && z >= b.z0 && z <= b.z1)
                    top = std::max(top, b.top);
            return top;
        };
        RdAnimation* pose = nullptr;
        AnimMoveCtrl* controller = LieDead({0, 90, 0}, {0, 90, 0});
        ASSERT_NE(PoseHipsAndHead(controller, {0, 11, -20}, {0, 11, -80}, &pose), nullptr);
        RdAnimMotor& motor = static_cast<W3dAnimObject*>(mFigure->GetNode())->GetMotor();
        float deepest = -1e9f;
        for (int frame = 0; frame < 40; ++frame)
        {
            Walk({0, 0, 0}, 1.0f / 15.0f);
            Vector hips;
            ASSERT_TRUE(motor.GetBoneWorldPosition(motor.GetSkeleton()->GetBone(1).id, &hips));
            const Vector head = HeadAt();
            // The line (grazing 1), and the head's ball (6 round it, grazing 1).
            for (int n = 0; n <= 40; ++n)
            {
                const float t = float(n) / 40.0f;
                const Vector p = {hips.x + (head.x - hips.x) * t, hips.y + (head.y - hips.y) * t,
                                  hips.z + (head.z - hips.z) * t};
                deepest = std::max(deepest, topAt(p.x, p.z) - p.y - 1.0f);
            }
            for (const auto& side : {std::array<float, 2>{0, 0}, {5, 0}, {-5, 0}, {0, 5}, {0, -5}})
                deepest = std::max(deepest, topAt(head.x + side[0], head.z + side[1]) - head.y + 5.0f);
            // His hips' ball as drawn (4 round them, grazing 1), once he lies still.
            for (const auto& side : {std::array<float, 2>{0, 0}, {3, 0}, {-3, 0}, {0, 3}, {0, -3}})
                if (frame > 0)
                    deepest = std::max(deepest, topAt(hips.x + side[0], hips.z + side[1]) - hips.y + 3.0f);
        }
        EXPECT_LE(deepest, 0.0f) << "his drawn body in a step";
        EXPECT_NEAR(FigureAt().y, 90.0f, 0.01f) << "off the step he lies on";
        Unpose(pose);
    }
}

TEST_F(AnimMoveFall, ADeadManSlidInOffADropDownAStepUnderHisFeetKeepsHisBodyOverTheStepHeLiesOn)
{
    // He lies on a step 100 high, its nose 25 ahead of his feet and its back edge 60 behind them,
    // his head 80 behind him out over the drop there: he is brought in, at a run, and his feet go
    // down on to the step below (70 high) while his body from his hips to his head still lies over
    // the step above. It is drawn over it, his head's ball out of it, in every frame: never taken
    // down into it with his feet before his lift is measured again. Lifted at once, it lends his
    // next moves no pace: no part of him goes faster than a run but as his feet go down. At 1/60 s
    // and at the drives' 1/15 s.
    const auto topAt = [](float z) { return z < -60.0f ? 0.0f : z < 25.0f ? 100.0f : 70.0f; };
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
    {
        SCOPED_TRACE("frames of " + std::to_string(int(std::lround(1.0f / seconds))) + " a second");
        std::vector<Quad> yard = Solid(-200, -60, 200, 25, 0, 100);
        const std::vector<Quad> below = Solid(-200, 25, 200, 200, 0, 70);
        yard.insert(yard.end(), below.begin(), below.end());
        yard.push_back(Ground(0));
        Yard(yard);
        const Along along = LaidAlong(topAt, {0, 100, 0}, seconds, 1.0f, true);
        ASSERT_TRUE(along.posed);
        EXPECT_LE(along.deepest, 0.0f) << "his drawn body or his head's ball in the step he lies on";
        EXPECT_LE(along.fastest, kRun * seconds * 1.05f + 0.5f) << "a part of him faster than a run";
        EXPECT_NEAR(along.at.y, 70.0f, 0.01f) << "not brought down the step";
    }
}

TEST_F(AnimMoveFall, ADeadManBroughtInOverAKerbIsRaisedOverItNoFasterThanARun)
{
    // A roof 100 high, its edge 70 behind him, his hips 20 behind him and his head 80 behind, out
    // over the drop; a kerb 30 deep across the roof just ahead of his feet. He is brought in over
    // it, his body from his hips to his head coming over its near side: drawn over it in every
    // frame, raised to it no faster than a run, never thrown up its height at once. At 1/60 s and
    // at the drives' 1/15 s, kerbs of 10, 20 and 30.
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
        for (const float kerb : {10.0f, 20.0f, 30.0f})
        {
            SCOPED_TRACE("a kerb " + std::to_string(int(kerb)) + " high, frames of " +
                         std::to_string(int(std::lround(1.0f / seconds))) + " a second");
            const auto topAt = [&](float z) {
                return z < -200.0f ? 0.0f : z >= -110.0f && z < -80.0f ? 100.0f + kerb : 100.0f;
            };
            std::vector<Quad> yard = Solid(-200, -200, 200, 200, 0, 100);
            const std::vector<Quad> edge = Solid(-200, -110, 200, -80, 0, 100.0f + kerb);
            yard.insert(yard.end(), edge.begin(), edge.end());
            yard.push_back(Ground(0));
            Yard(yard);
            const Along along = LaidAlong(topAt, {0, 100, -130}, seconds, 2.0f);
            ASSERT_TRUE(along.posed);
            EXPECT_LE(along.deepest, 0.0f) << "his drawn body or his head's ball in the kerb";
            EXPECT_LE(along.fastest, kRun * seconds * 1.05f + 0.5f) << "a part of him faster than a run";
            // His drawn head (6 round its point) over the roof, to a graze.
            EXPECT_GE(along.head.z - 6.0f, -201.0f) << "his head over the drop";
        }
}

TEST_F(AnimMoveFall, ADeadManSlidInOffADropUpAStepUnderHisFeetIsNotThrownUpWithThem)
{
    // He lies on a step 70 high, the next step (100 high) 25 ahead of his feet and the step's back
    // edge 60 behind them, his head 80 behind him out over the drop there: he is brought in, at a
    // run, and his feet come up on to the step ahead. His body is not thrown up the step's rise
    // with them: no part of him goes faster than a run in any frame, and his drawn body and his
    // head's ball stay out of the steps. At 1/60 s and at the drives' 1/15 s.
    const auto topAt = [](float z) { return z < -60.0f ? 0.0f : z < 25.0f ? 70.0f : 100.0f; };
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
    {
        SCOPED_TRACE("frames of " + std::to_string(int(std::lround(1.0f / seconds))) + " a second");
        std::vector<Quad> yard = Solid(-200, -60, 200, 25, 0, 70);
        const std::vector<Quad> above = Solid(-200, 25, 200, 200, 0, 100);
        yard.insert(yard.end(), above.begin(), above.end());
        yard.push_back(Ground(0));
        Yard(yard);
        const Along along = LaidAlong(topAt, {0, 70, 0}, seconds, 1.0f);
        ASSERT_TRUE(along.posed);
        EXPECT_LE(along.deepest, 0.0f) << "his drawn body or his head's ball in a step";
        EXPECT_LE(along.fastest, kRun * seconds * 1.05f + 0.5f) << "a part of him faster than a run";
        EXPECT_NEAR(along.at.y, 100.0f, 0.01f) << "not brought up the step";
    }
}

TEST_F(AnimMoveFall, ADeadManTopplingAgainstAPostMovesNoFasterThanHisDrawnBodySwings)
{
    // He topples forward on ground rising toward a post ahead of him, his head and body swinging
    // down faster than a run: his drawn body is tilted along the rise, his head held back out of
    // the post's face while it stands over his waist (reaching far out, held back by more each
    // frame as it swings on in) and let go as it comes down, and the fall slides him back off the
    // post. Each frame his place moves no farther than a run or than his drawn body (his head and
    // bones as drawn, the hold's shift with them) swings about it in his own frame, this frame's
    // swing or the last's, at 1/60 s and at the drives' 1/15 s. On flat ground with a step down
    // just behind him, his feet go down it as he is slid back while his body still swings down:
    // the body kept up over the step is no swing either.
    struct Case
    {
        /// How far his body and his head reach out ahead halfway down.
        float body, head;
        float rise, post;
        /// How deep the step down behind him is (none: the rising ground).
        float step = 0.0f;
    } cases[] = {{40, 25, 0.25f, 30},    {40, 25, 0.25f, 40},   {40, 25, 0.3f, 40}, {40, 25, 0.4f, 40},
                 {40, 25, 0.4f, 50},     {50, 70, 0.1f, 40},    {50, 70, 0.2f, 40}, {50, 70, 0.3f, 30},
                 {40, 25, 0.0f, 30, 20}, {50, 70, 0.0f, 40, 20}};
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
                         " ahead, a step of " + std::to_string(int(c.step)) + " behind, frames of " +
                         std::to_string(int(std::lround(1.0f / seconds))) + " a second");
            std::vector<Quad> yard = Solid(-30, c.post, 30, c.post + 60, -1000, 1000);
            if (c.step > 0.0f)
            {
                const std::vector<Quad> top = Solid(-300, -8, 300, 300, -c.step, 0);
                yard.insert(yard.end(), top.begin(), top.end());
                yard.push_back(Ground(-c.step));
            }
            else
            {
                const float y = 2000.0f * c.rise;
                yard.push_back({{{{-2000, -y, -2000}, {-2000, y, 2000}, {2000, y, 2000}, {2000, -y, -2000}}}, false});
            }
            Yard(yard);
            RdAnimation* pose = ToppleDead(c.body, c.head);
            ASSERT_NE(pose, nullptr);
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

TEST_F(AnimMoveFall, ADeadManTopplingPastAPostsCornerKeepsHisHeadOffIt)
{
    // He topples forward on flat ground, his head swinging down out ahead of him past the corner of
    // a post beside his line (the line out from his axis to his head misses the post; his head's
    // ball does not): each frame his head's middle stays farther from the post than his head's
    // drawn size, at 1/60 s and at the drives' 1/15 s, slid back or aside as is shorter.
    RdAnimMotor& motor = static_cast<W3dAnimObject*>(mFigure->GetNode())->GetMotor();
    ASSERT_NE(HeadOnItsBone(), nullptr);
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
        for (const float beside : {3.0f, 5.0f, -4.0f})
        {
            SCOPED_TRACE("the post's corner " + std::to_string(beside) + " beside his line, frames of " +
                         std::to_string(int(std::lround(1.0f / seconds))) + " a second");
            const float x0 = beside > 0.0f ? beside : -60.0f, x1 = beside > 0.0f ? 60.0f : beside;
            std::vector<Quad> yard = Solid(x0, 50, x1, 110, -1000, 1000);
            yard.push_back(Ground(0));
            Yard(yard);
            RdAnimation* pose = ToppleDead(40, 25);
            ASSERT_NE(pose, nullptr);
            float nearest = 1e9f;
            for (int frame = 0; frame < int(1.5f / seconds); ++frame)
            {
                Walk({0, 0, 0}, seconds);
                const Vector head = HeadAt();
                const float dx = std::max({x0 - head.x, 0.0f, head.x - x1});
                const float dz = std::max({50.0f - head.z, 0.0f, head.z - 110.0f});
                nearest = std::min(nearest, std::hypot(dx, dz));
            }
            EXPECT_GT(nearest, 6.0f) << "his head drawn into the post's corner";
            motor.RemoveAllChannels();
            pose->Release();
            mLevel->SetMainWorld(mWallWorld);
            World::Destroy(mYard);
            mYard = nullptr;
        }
}

TEST_F(AnimMoveFall, ADeadManWhoseHeadSwingsAsideIntoAPostAsHeTopplesKeepsItOut)
{
    // He topples forward on flat ground, his head swinging down and aside toward a post beside his
    // line, as far in a frame at the drives' 1/15 s as his head is wide, and at 1/60 s faster aside
    // than a slide back along his line would draw it off the post: each frame his head's middle
    // stays farther from the post than his head's drawn size, at 1/60 s and at 1/15 s.
    struct Case
    {
        float aside;
        /// The post's near corner: along his line, and aside of it (on his left where less than 0).
        float z0, x0;
    } cases[] = {{40, 30, 20}, {-40, 30, -20}, {50, 20, 30}, {60, 35, 25},
                 {40, 40, 25}, {80, 30, 20},   {60, 30, 20}, {50, 20, 15}};
    ASSERT_NE(HeadOnItsBone(), nullptr);
    RdAnimMotor& motor = static_cast<W3dAnimObject*>(mFigure->GetNode())->GetMotor();
    for (const float seconds : {1.0f / 60.0f, 1.0f / 15.0f})
        for (const Case& c : cases)
        {
            SCOPED_TRACE("his head " + std::to_string(int(c.aside)) + " aside, the post from " +
                         std::to_string(int(c.x0)) + " " + std::to_string(int(c.z0)) + ", frames of " +
                         std::to_string(int(std::lround(1.0f / seconds))) + " a second");
            const float x0 = c.x0 > 0.0f ? c.x0 : c.x0 - 60.0f, x1 = x0 + 60.0f;
            std::vector<Quad> yard = Solid(x0, c.z0, x1, c.z0 + 60.0f, -1000, 1000);
            yard.push_back(Ground(0));
            Yard(yard);
            RdAnimation* pose = ToppleDead(40, 25, c.aside);
            ASSERT_NE(pose, nullptr);
            float nearest = 1e9f;
            int at = -1;
            for (int frame = 0; frame < int(1.5f / seconds); ++frame)
            {
                Walk({0, 0, 0}, seconds);
                const Vector head = HeadAt();
                const float dx = std::max({x0 - head.x, 0.0f, head.x - x1});
                const float dz = std::max({c.z0 - head.z, 0.0f, head.z - c.z0 - 60.0f});
                if (std::hypot(dx, dz) < nearest)
                    nearest = std::hypot(dx, dz), at = frame;
            }
            EXPECT_GT(nearest, 6.0f) << "his head drawn into the post in frame " << at;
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
