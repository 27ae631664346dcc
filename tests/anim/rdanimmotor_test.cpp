// The motor: the blend of animation channels, channel ids, removal (also from inside a
// channel's own callback), the fixed tables' limits, killed profiles and locked bones, on a
// four-bone chain model made by the writers.
#include "anim_fixture.h"

#include "animation.h"
#include "clump.h"
#include "clumpwriter.h"
#include "frame.h"
#include "geometry.h"
#include "hbchunkstream.h"
#include "hierarchy.h"
#include "hierarchywriter.h"
#include "rdanim.h"
#include "rdanimchannel.h"
#include "rdanimmotor.h"
#include "rdanimrequest.h"
#include "hbptr.h"
#include "hbresource.h"
#include "hbclock.h"
#include "hbmemoryhook.h"
#include "rdmodel.h"
#include "rdprocchannel.h"
#include "rdprofile.h"
#include "rdskeleton.h"
#include "skeletonwriter.h"
#include "stdkey.h"
#include "stream.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

using animtest::AnimTest;

// Profile and bone ids of the name tables.
constexpr int32_t kAll = 1;
constexpr int32_t kHighPart = 2;
constexpr int32_t kLowPart = 3;
constexpr int32_t kHead = 12;
// These ids are not the bone indices 0 to 3 that Result and Turn take: the head has id 27 but
// index 3 in the test skeleton.
constexpr int32_t kDummyRootBone = 1;
constexpr int32_t kHeadBone = 27;

// A single triangle, so that the atomic of the chain clump has a geometry to refer to.
GeometryDescription Triangle()
{
    GeometryDescription d;
    d.format = kGeometryPositions;
    d.numVertices = 3;
    d.triangles = {{0, 1, 2, 0}};
    d.targets.push_back({{0, 0, 0, 1.0f}, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}});
    d.materials = {GeometryDescription::Material{}};
    d.listEntries = {0};
    return d;
}

/// The clump's frame, then a chain of four bones (DummyRootBone, Pelvis, Upper_Torso, Head),
/// one unit apart along y, an atomic on the head.
std::vector<uint8_t> ChainClump()
{
    ClumpDescription c;
    c.frames.resize(5);
    // Frame 0 is the clump's own, and each later frame hangs on the one before it. Element 10 of
    // the rows is the y translation: 0 for the first bone, 1 for the others.
    for (int i = 1; i < 5; ++i)
    {
        c.frames[i].parent = i - 1;
        c.frames[i].rows[10] = i == 1 ? 0.0f : 1.0f;
    }
    // The first bone's frame carries the node list of the whole hierarchy, the other bones only
    // their own id. The last node has the pop flag because the chain ends there.
    c.frames[1].extension = HierarchyWriter::FrameExtension(1, {{1, 0}, {2, 0}, {3, 0}, {4, kHierarchyPop}}, 0);
    for (int i = 2; i < 5; ++i)
        c.frames[i].extension = HierarchyWriter::FrameExtension(i);
    c.geometries = {Triangle()};
    ClumpDescription::Atomic a;
    a.frame = 4;
    c.atomics.push_back(a);
    return ClumpWriter::Write(c);
}

// The bytes are taken by value because the memory block points into them, and they must live until
// the stream is closed. The result is null if the stream does not open or holds no clump chunk.
Clump* ReadClump(std::vector<uint8_t> bytes)
{
    MemoryBlock block = {bytes.data(), uint32_t(bytes.size())};
    Stream* stream = Stream::Open(kStreamMemory, kStreamRead, &block);
    Clump* clump = nullptr;
    if (stream && Stream::FindChunk(stream, RdModel::kClumpChunk, nullptr, nullptr))
        clump = Clump::StreamRead(stream);
    if (stream)
        Stream::Close(stream, nullptr);
    return clump;
}

AnimQuat ZTurn(float degrees)
{
    // A quaternion holds half the angle, hence 360 and not 180 in the conversion to radians. For
    // 90 degrees half is pi/4, and z and w are both about 0.707.
    const float half = degrees * 3.14159265f / 360.0f;
    return {0, 0, std::sin(half), std::cos(half)};
}

// Fixture with a motor on a four-bone skeleton and a matching model. Tests play constant poses
// through it, move the clock with Step, call Update and then read the blended keys with Result and
// Turn or the placed bones from the frames.
class RdAnimMotorTest : public AnimTest
{
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked before going on.
        if (HasFatalFailure())
            return;
        auto* skeleton = new RdSkeleton();
        // By bone index HIGH_PART is 2 and 3, LOW_PART is 1 and HEAD is 3. The root bone, index 0,
        // is in none of these three, which the blend cases rely on.
        const std::vector<SkeletonProfileRow> profiles = {
            {"HIGH_PART", {"Upper_Torso", "Head"}}, {"LOW_PART", {"Pelvis"}}, {"HEAD", {"Head"}}};
        HbMChunkStream stream(new VectorStreamBuf(
            SkeletonWriter::Bytes({"DummyRootBone", "Pelvis", "Upper_Torso", "Head"}, &profiles)));
        skeleton->Read(&stream);
        ASSERT_EQ(skeleton->GetBoneCount(), 4);
        auto* model = new RdModel();
        ASSERT_EQ(model->SetClump(ReadClump(ChainClump())), 1);
        ASSERT_EQ(model->GetHierarchy()->nodeCount, 4);
        // The skeleton and the model are handed over to the motor; the fixture deletes neither
        // itself. Adding the model also reserves the motor's share of cached hierarchies.
        mMotor = std::make_unique<RdAnimMotor>(nullptr);
        mMotor->SetSkeleton(skeleton);
        ASSERT_EQ(mMotor->AddModel(model), 1);
    }
    void TearDown() override
    {
        // The motor goes first, so that its channels are gone before the poses they play are
        // released.
        mMotor.reset();
        for (RdAnimation* a : mAnims)
            a->Release();
        AnimTest::TearDown();
    }

    /// A resource that holds every bone at the turn about z and translation for 1 s.
    RdAnimation* Pose(float degrees, Vector t = {0, 0, 0}, float duration = 1.0f)
    {
        const AnimQuat q = ZTurn(degrees);
        std::vector<AnimationKeyRow> rows;
        // Each node gets two equal keys, at 0 and at the end, so the pose is the same at every
        // time between them and a result depends on the blend alone.
        for (int node = 0; node < 4; ++node)
            for (float time : {0.0f, duration})
                rows.push_back({node, time, {q.x, q.y, q.z, q.w}, {t.x, t.y, t.z}});
        std::vector<uint8_t> bytes = AnimationWriter::StdAnimation(rows, duration);
        MemoryBlock block = {bytes.data(), uint32_t(bytes.size())};
        Stream* stream = Stream::Open(kStreamMemory, kStreamRead, &block);
        uint32_t size = 0;
        Animation* animation = nullptr;
        if (stream && Stream::FindChunk(stream, Animation::kChunkType, &size, nullptr))
            animation = Animation::StreamRead(stream, size);
        if (stream)
            Stream::Close(stream, nullptr);
        auto* resource = new RdAnimation();
        EXPECT_EQ(resource->Setup(animation, "POSE", "pose.anm"), 1);
        // The fixture keeps one reference for each pose until TearDown, so a test may remove
        // channels and play the same pose again.
        resource->AddRef();
        mAnims.push_back(resource);
        return resource;
    }

    RdAnimChannel* Play(float degrees, int32_t profile, float weight = 1.0f, Vector t = {0, 0, 0})
    {
        RdAnimChannel* c = mMotor->PlayAnim(Pose(degrees, t), profile, 0.0f);
        EXPECT_NE(c, nullptr);
        // A ramp from the weight to the same weight over 0 ticks gives the channel a constant
        // weight. For 1 the ramp is left out.
        if (c && weight != 1.0f)
            mMotor->RampChannelWeight(c->GetId(), weight, weight, 0);
        return c;
    }

    // Gives the motor's output key of the bone with this index, not a copy. Update writes the
    // blend into it, and some tests write to it first to see what Update leaves alone.
    StdInterpFrame* Result(int bone)
    {
        return static_cast<StdInterpFrame*>(
            AnimInterpolator::GetInterpFrame(mMotor->GetModel()->GetHierarchy()->interpolator, bone));
    }

    /// The result's turn about z of the bone, in degrees.
    float Turn(int bone)
    {
        const AnimQuat& q = Result(bone)->q;
        // The angle formula below holds only for a pure turn about z, so x and y must be zero.
        EXPECT_NEAR(q.x, 0.0f, 1e-5f);
        EXPECT_NEAR(q.y, 0.0f, 1e-5f);
        return 2.0f * std::atan2(q.z, q.w) * 180.0f / 3.14159265f;
    }

    std::unique_ptr<RdAnimMotor> mMotor;
    std::vector<RdAnimation*> mAnims;
};

TEST_F(RdAnimMotorTest, OneChannelShowsItsWholePoseWhateverItsProfileOrWeight)
{
    RdAnimChannel* c = Play(60.0f, kHead, 1.0f, {0, 2, 0});
    // After 0.1 s of this 1 s ramp the weight is about 0.1 and the profile covers only the head.
    // Still all four bones must show the full 60 degrees, because a lone channel is taken whole.
    mMotor->RampChannelWeight(c->GetId(), 0.0f, 1.0f, Ticks(1.0));
    Step(0.1);
    mMotor->Update();
    EXPECT_LT(c->GetWeight(), 0.5f);
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_NEAR(Turn(b), 60.0f, 1e-3f) << "bone " << b;
        EXPECT_NEAR(Result(b)->t.y, 2.0f, 1e-5f);
    }
}

// One pair of channels: the first holds every bone at 0 degrees, the second at 90, so an expected
// angle shows directly how much of the second channel got in.
struct BlendCase
{
    const char* name;
    int32_t secondProfile;
    float secondWeight;
    int32_t firstProfile;
    float expected[4]; ///< per bone; NAN: the buffer's earlier value
};

TEST_F(RdAnimMotorTest, LaterChannelsBlendOnlyOnSharedBones)
{
    // On a shared bone the second channel pulls the result by its weight: 0 + 0.5 * 90 = 45. In
    // the last row the two profiles share no bone, so the head takes the full 90 despite the
    // weight of 0.1, and bones 0 and 2, which are in neither profile, are not written.
    const BlendCase cases[] = {
        {"two full channels at 0.5", kAll, 0.5f, kAll, {45, 45, 45, 45}},
        {"upper body second: legs exact", kHighPart, 0.5f, kAll, {0, 0, 45, 45}},
        {"bones no one else animates: full even at 0.1", kHead, 0.1f, kLowPart, {NAN, 0, NAN, 90}},
    };
    for (const BlendCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        mMotor->RemoveAllChannels();
        // Neither channel holds -30 degrees, so a bone that still shows it was not touched by the
        // update.
        for (int b = 0; b < 4; ++b)
            Result(b)->q = ZTurn(-30.0f);
        Play(0.0f, test.firstProfile);
        Play(90.0f, test.secondProfile, test.secondWeight);
        Step(0.01);
        mMotor->Update();
        for (int b = 0; b < 4; ++b)
            EXPECT_NEAR(Turn(b), std::isnan(test.expected[b]) ? -30.0f : test.expected[b], 1e-3f) << "bone " << b;
    }
}

TEST_F(RdAnimMotorTest, ATransitionTurnsFromTheOldPoseToTheNewAsItsWeightRisesAndEndsWithoutAJump)
{
    // A move changing animation as the game does: every channel fades out while the new one
    // ramps in over 0.5 s. Bone by bone the pose goes from 0 to 90 degrees with the new
    // channel's weight, and the old channel's removal at the end changes nothing.
    for (double step : {1.0 / 60.0, 1.0 / 15.0})
    {
        SCOPED_TRACE(step);
        mMotor->RemoveAllChannels();
        // The 2 s poses outlast the 0.8 s watched below, so no animation reaches its end during
        // the transition.
        mMotor->PlayAnim(Pose(0.0f, {0, 0, 0}, 2.0f), kAll, 0.0f);
        Step(step);
        mMotor->Update();
        const int64_t start = mNow;
        // The fade comes before the new channel is played, so that it catches only the old one.
        mMotor->FadeOutAllChannels(0.5f);
        RdAnimChannel* next = mMotor->PlayAnim(Pose(90.0f, {0, 0, 0}, 2.0f), kAll, 0.0f);
        ASSERT_NE(next, nullptr);
        mMotor->RampChannelWeight(next->GetId(), 0.0f, 1.0f, Ticks(0.5));
        float previous = 0.0f;
        // The loop runs 0.3 s past the end of the ramp, so the frames after the old channel's
        // removal are checked as well.
        for (int frame = 0; mNow - start < Ticks(0.8); ++frame)
        {
            Step(step);
            mMotor->Update();
            // The expected share of the new pose: 0.25 s after the start it is 0.5, or 45 degrees,
            // and from 0.5 s on it stays 1. The old channel's own fading weight does not enter,
            // since it is the base of the blend.
            const double f = std::min(1.0, double(mNow - start) / double(Ticks(0.5)));
            for (int b = 0; b < 4; ++b)
                EXPECT_NEAR(Turn(b), 90.0 * f, 0.5) << "frame " << frame << " bone " << b;
            // No frame may turn further than its share of the ramp. At 1/60 s that is 90 / 30 = 3
            // degrees and at 1/15 s it is 12, each with half a degree of tolerance.
            EXPECT_LE(Turn(3) - previous, 90.0f * float(step / 0.5) + 0.5f) << "frame " << frame;
            previous = Turn(3);
        }
        EXPECT_EQ(mMotor->GetAnimChannelCount(), 1) << "the old channel is gone";
    }
}

TEST_F(RdAnimMotorTest, RemovalMovesTheLastChannelFirstAndOverlaysBlendOnTopOfLaterChannels)
{
    RdAnimChannel* a = Play(0.0f, kAll);
    Play(30.0f, kAll, 0.5f);
    RdAnimChannel* c = Play(90.0f, kAll);
    // The ids are read before the removal, since the channel pointers should not be used after it.
    const uint16_t cId = c->GetId();
    const uint16_t aId = a->GetId();
    EXPECT_EQ(mMotor->RemoveChannel(aId), 1);
    EXPECT_EQ(mMotor->RemoveChannel(aId), 0);
    ASSERT_EQ(mMotor->GetAnimChannelCount(), 2);
    // The last channel fills the freed slot, so the order is now 90, then 30 at half weight: 90 +
    // 0.5 * (30 - 90) = 60. Had the order been kept, the 90 at full weight would have come last
    // and hidden the 30.
    EXPECT_EQ(mMotor->GetAnimChannel(0)->GetId(), cId);
    Step(0.01);
    mMotor->Update();
    EXPECT_NEAR(Turn(3), 60.0f, 1e-3f) << "from the former last (90) towards 30 by half";

    mMotor->RemoveAllChannels();
    Play(0.0f, kAll);
    // An ordinary second channel of this weight would give 45 degrees. The overlay waits for a
    // channel after it, and there is none.
    Play(90.0f, kAll, 0.5f)->mOverlay = 1;
    mMotor->Update();
    EXPECT_NEAR(Turn(2), 0.0f, 1e-3f) << "an overlay with nothing after it does nothing";

    mMotor->RemoveAllChannels();
    // The overlay is put on top of the later 0 degree channel: 0 + 0.5 * 90 = 45. Without the
    // overlay mark the later channel, at full weight, would leave 0.
    Play(90.0f, kAll, 0.5f)->mOverlay = 1;
    Play(0.0f, kAll);
    mMotor->Update();
    EXPECT_NEAR(Turn(2), 45.0f, 1e-3f) << "an overlay first goes on top of the next channel";
}

TEST_F(RdAnimMotorTest, ChannelIdsWrapToOneAndAreNeverZero)
{
    uint16_t last = 0;
    // The ids rise by one, so 65534 channels ending at 65535 mean that a new motor's first id is
    // 2. The next one would be 0 in 16 bits and has to become 1 instead.
    for (int i = 0; i < 65534; ++i)
    {
        RdProcChannel* p = mMotor->AddProcChannel(kHeadBone, nullptr, nullptr);
        ASSERT_NE(p, nullptr);
        last = p->GetId();
        // Removed at once, because the table of procedural channels is far smaller than the number
        // of ids to run through.
        mMotor->RemoveChannel(last);
    }
    EXPECT_EQ(last, 65535);
    EXPECT_EQ(mMotor->AddProcChannel(kHeadBone, nullptr, nullptr)->GetId(), 1);
    EXPECT_EQ(mMotor->AddProcChannel(kHeadBone, nullptr, nullptr)->GetId(), 2);
    // As no channel ever gets the id 0, it can stand for no channel, and both calls must find
    // nothing.
    EXPECT_EQ(mMotor->RemoveChannel(0), 0);
    EXPECT_EQ(mMotor->GetChannel(0), nullptr);
}

TEST_F(RdAnimMotorTest, WithoutAnimationChannelsOnlyTheHierarchyAndLockedBonesRun)
{
    int procCalls = 0;
    int postCalls = 0;
    mMotor->AddProcChannel(kHeadBone, [](void*, void* d) { ++*static_cast<int*>(d); }, &procCalls);
    mMotor->SetPostUpdateCallback([](RdAnimMotor*, void* d) { ++*static_cast<int*>(d); }, &postCalls);
    // Nothing has been played yet, so the update may call neither callback nor mark the motor as
    // started.
    mMotor->Update();
    EXPECT_EQ(procCalls + postCalls, 0);
    EXPECT_EQ(mMotor->IsStarted(), 0);

    uint32_t flags = 0;
    mMotor->SetOwnerFlags(&flags);
    RdAnimChannel* c = Play(0.0f, kAll);
    mMotor->Update();
    EXPECT_EQ(flags, RdAnimMotor::kReadyFlag);
    EXPECT_EQ(procCalls, 1);
    EXPECT_EQ(postCalls, 1);
    // From here on the motor has been started but has no animation channel, which is a different
    // state from the one at the top of the test.
    mMotor->RemoveChannel(c->GetId());

    const Vector target = {1, 0, 0};
    ASSERT_NE(mMotor->AddLockedBone(kHeadBone, &target, 1, 0.0f), nullptr);
    // Written by hand into the output key. With no channel to blend, nothing overwrites it, and
    // the bone's matrix must still be computed from it.
    Result(3)->t = {0, 7, 0};
    mMotor->Update();
    EXPECT_EQ(procCalls, 1);
    EXPECT_EQ(postCalls, 1);
    Hierarchy* h = mMotor->GetModel()->GetHierarchy();
    EXPECT_NEAR(h->nodes[3].frame->modelling.pos.y, 7.0f, 1e-5f) << "the matrices were computed";
    const Matrix* world = Frame::GetWorldMatrix(h->nodes[3].frame);
    EXPECT_NEAR(world->at.x, 1.0f, 1e-4f) << "the locked bone turned";
}

// A pose held back: the figure as drawn moves by the shift given in the world, and the keys stay
// as the blend left them; once given, the shift turns with the figure, and a shift of nothing
// draws the figure where its animation puts it.
TEST_F(RdAnimMotorTest, ADrawnShiftMovesTheWholeFigureTurnsWithItAndLeavesTheKeys)
{
    // Every bone is placed 1 above its parent by this pose, so the head is 4 above the figure's
    // frame.
    Play(0.0f, kAll, 1.0f, {0, 1, 0});
    Hierarchy* h = mMotor->GetModel()->GetHierarchy();
    // The figure is the clump's frame, the parent of the first bone's. Turning it turns all the
    // bones without changing a key.
    Frame* figure = h->rootFrame ? h->rootFrame->parent : nullptr;
    ASSERT_NE(figure, nullptr);
    const Vector up = {0, 1, 0};
    const auto head = [h] { return Frame::GetWorldMatrix(h->nodes[3].frame)->pos; };
    // The figure is turned first so that the space of the shift shows: a shift applied along the
    // figure's own axes would now move it along z, not along the world's x.
    Frame::Rotate(figure, &up, 90.0f, kCombineReplace);
    mMotor->Update();
    const Vector unshifted = head();
    const Vector key = Result(0)->t;
    mMotor->SetDrawnShift({10, 0, 0});
    mMotor->Update();
    const Vector shifted = head();
    EXPECT_NEAR(shifted.x - unshifted.x, 10.0f, 1e-3f);
    EXPECT_NEAR(shifted.y - unshifted.y, 0.0f, 1e-3f);
    EXPECT_NEAR(shifted.z - unshifted.z, 0.0f, 1e-3f);
    // The second bone has moved by the same 10, so the shift was applied at the root and not just
    // to the head.
    EXPECT_NEAR(Frame::GetWorldMatrix(h->nodes[1].frame)->pos.x - Frame::GetWorldMatrix(figure)->pos.x, 10.0f, 1e-3f)
        << "not the whole figure";
    // Compared exactly, because the key must not be written at all. A shift added to it would pile
    // up or be blended into later frames.
    EXPECT_EQ(Result(0)->t.x, key.x) << "the key kept the shift";
    EXPECT_EQ(Result(0)->t.z, key.z) << "the key kept the shift";

    // A further quarter turn takes the shift round with him.
    Frame::Rotate(figure, &up, 90.0f, kCombinePostConcat);
    // The shift is not given again. A quarter turn about y takes the 10 units from the x axis to
    // the z axis, so x is back at 0 while the distance is still 10.
    mMotor->Update();
    const Vector turned = head();
    mMotor->SetDrawnShift({0, 0, 0});
    mMotor->Update();
    const Vector back = head();
    EXPECT_NEAR(std::hypot(turned.x - back.x, turned.z - back.z), 10.0f, 1e-3f);
    EXPECT_NEAR(turned.x - back.x, 0.0f, 1e-3f) << "the shift did not turn with him";
    EXPECT_NEAR(turned.y - back.y, 0.0f, 1e-3f);
}

// A body drawn lying on sloping ground: the figure as drawn turns about the foot of its frame so
// that its up stands along the up given, and rises by the lift, its bones with its root; the keys
// stay as the blend left them; the tilt turns with the figure; up with no lift draws it as posed.
TEST_F(RdAnimMotorTest, ADrawnTiltTurnsTheWholeFigureAboutItsFootRaisesItAndLeavesTheKeys)
{
    Play(0.0f, kAll, 1.0f, {0, 1, 0});
    Hierarchy* h = mMotor->GetModel()->GetHierarchy();
    Frame* figure = h->rootFrame ? h->rootFrame->parent : nullptr;
    ASSERT_NE(figure, nullptr);
    const auto head = [h] { return Frame::GetWorldMatrix(h->nodes[3].frame)->pos; };
    const auto foot = [figure] { return Frame::GetWorldMatrix(figure)->pos; };
    mMotor->Update();
    const Vector upright = head();
    ASSERT_NEAR(upright.y - foot().y, 4.0f, 1e-3f);
    // A copy, not the pointer, since Result gives the live buffer and the later comparison would
    // otherwise compare it with itself.
    const StdInterpFrame key = *Result(0);
    // Up leaning 30 degrees toward +x: the head, 4 over his foot, goes 2 along x and 3.46 up,
    // then the lift raises it 5.
    const float s = 0.5f, c = std::sqrt(3.0f) / 2.0f;
    // The sine and cosine of 30 degrees make a unit vector leaning toward +x. The head lands at 4
    // * 0.5 = 2 along x and 4 * 0.866 + 5 = 8.46 up.
    mMotor->SetDrawnTilt({s, c, 0}, 5.0f);
    mMotor->Update();
    Vector tilted = head();
    EXPECT_NEAR(tilted.x - foot().x, 4.0f * s, 1e-3f);
    EXPECT_NEAR(tilted.y - foot().y, 4.0f * c + 5.0f, 1e-3f);
    EXPECT_NEAR(tilted.z - foot().z, 0.0f, 1e-3f);
    // The second bone is 2 above the foot, so the same lean takes it 2 * 0.5 = 1 along x.
    const Vector pelvis = Frame::GetWorldMatrix(h->nodes[1].frame)->pos;
    EXPECT_NEAR(pelvis.x - foot().x, 2.0f * s, 1e-3f) << "not the whole figure";
    EXPECT_EQ(Result(0)->t.x, key.t.x) << "the key kept the tilt";
    EXPECT_EQ(Result(0)->t.y, key.t.y) << "the key kept the tilt";
    EXPECT_EQ(Result(0)->q.w, key.q.w) << "the key kept the tilt";
    // A shift moves the figure so tilted.
    mMotor->SetDrawnShift({0, 0, 10});
    mMotor->Update();
    EXPECT_NEAR(head().z - foot().z, 10.0f, 1e-3f);
    EXPECT_NEAR(head().x - foot().x, 4.0f * s, 1e-3f);
    mMotor->SetDrawnShift({0, 0, 0});

    // A quarter turn of the figure about y takes the lean round with it: it leans toward -z now.
    const Vector up = {0, 1, 0};
    Frame::Rotate(figure, &up, 90.0f, kCombineReplace);
    // The tilt is not given again either. The distance from the foot's vertical stays 2 and the
    // height stays 8.46, so only the direction of the lean has changed.
    mMotor->Update();
    tilted = head();
    EXPECT_NEAR(std::hypot(tilted.x - foot().x, tilted.z - foot().z), 4.0f * s, 1e-3f);
    EXPECT_NEAR(tilted.y - foot().y, 4.0f * c + 5.0f, 1e-3f);
    mMotor->SetDrawnTilt({0, 1, 0}, 0.0f);
    mMotor->Update();
    EXPECT_NEAR(head().y - foot().y, 4.0f, 1e-3f) << "upright with no lift is the pose";
    EXPECT_NEAR(std::hypot(head().x - foot().x, head().z - foot().z), 0.0f, 1e-3f);
}

// A figure whose animations are all gone (a dead man's, once his dying state is over) still has
// what keeps it where it lies run each frame, before its bones are placed; a figure still playing
// has its post-update callback only, and one never started neither.
TEST_F(RdAnimMotorTest, AStartedMotorWithNoAnimationLeftCallsItsStillCallbackBeforeTheBonesArePlaced)
{
    // Counts the calls of each callback. The motor is in it so that a test can name it, while the
    // callback itself uses the one it is handed.
    struct Seen
    {
        RdAnimMotor* motor;
        int still = 0, post = 0;
    } seen = {mMotor.get()};
    mMotor->SetStillCallback(
        [](RdAnimMotor* motor, void* d)
        {
            auto* x = static_cast<Seen*>(d);
            ++x->still;
            // Tilted in the call, the bones placed after it show the tilt.
            motor->SetDrawnTilt({1, 0, 0}, 0.0f);
        },
        &seen);
    mMotor->SetPostUpdateCallback([](RdAnimMotor*, void* d) { ++static_cast<Seen*>(d)->post; }, &seen);
    // No channel has ever been played, so the motor counts as never started, and having no
    // animation left does not yet apply.
    mMotor->Update();
    EXPECT_EQ(seen.still, 0) << "never started";
    RdAnimChannel* c = Play(0.0f, kAll, 1.0f, {0, 1, 0});
    mMotor->Update();
    EXPECT_EQ(seen.still, 0);
    EXPECT_EQ(seen.post, 1);
    mMotor->RemoveChannel(c->GetId());
    mMotor->Update();
    EXPECT_EQ(seen.still, 1);
    EXPECT_EQ(seen.post, 1);
    Hierarchy* h = mMotor->GetModel()->GetHierarchy();
    // The callback tilts up onto +x, so the head, 4 above the foot, must lie 4 along x and at
    // height 0 after this same Update. Had the bones been placed first, it would still stand
    // upright.
    const Vector head = Frame::GetWorldMatrix(h->nodes[3].frame)->pos;
    const Vector foot = Frame::GetWorldMatrix(h->rootFrame->parent)->pos;
    EXPECT_NEAR(head.x - foot.x, 4.0f, 1e-3f) << "the bones were placed before the call";
    EXPECT_NEAR(head.y - foot.y, 0.0f, 1e-3f);
    // A null callback switches the call off, so the next update leaves the count at 1.
    mMotor->SetStillCallback(nullptr, nullptr);
    mMotor->Update();
    EXPECT_EQ(seen.still, 1);
}

TEST_F(RdAnimMotorTest, AChannelRemovedFromItsOwnEndCallbackLeavesAfterItsStep)
{
    struct Ctx
    {
        RdAnimMotor* motor;
        int answer;
    } ctx = {mMotor.get(), -1};
    // The animation lasts 0.1 s, so the single step of 0.5 s below passes its end and fires the
    // end event inside Update.
    RdAnimChannel* c = mMotor->PlayAnim(Pose(10.0f, {0, 0, 0}, 0.1f), kAll, 0.0f);
    ASSERT_NE(c, nullptr);
    Play(20.0f, kHead);
    c->AddTimedCallback(
        [](uint16_t id, void* d)
        {
            auto* x = static_cast<Ctx*>(d);
            // The first call must answer 1 even though the channel is still being stepped. The
            // second asks for the same removal again before the first has been carried out, and
            // must do no harm.
            x->answer = x->motor->RemoveChannel(id);
            x->motor->RemoveChannel(id);
        },
        &ctx, RdChannel::kEndEvent);
    // Read before the update, because the channel may be gone after it.
    const uint16_t id = c->GetId();
    Step(0.5);
    mMotor->Update();
    EXPECT_EQ(ctx.answer, 1);
    EXPECT_EQ(mMotor->GetChannel(id), nullptr);
    // The head's channel is the only one left. It was behind the removed one in the table, and its
    // 20 degrees show that the update still reached it.
    EXPECT_EQ(mMotor->GetAnimChannelCount(), 1);
    EXPECT_NEAR(Turn(3), 20.0f, 1e-3f);
}

TEST_F(RdAnimMotorTest, FullTablesRefuseMore)
{
    for (int i = 0; i < RdAnimMotor::kMaxAnimChannels; ++i)
        ASSERT_NE(mMotor->PlayAnim(Pose(0.0f), kAll, 0.0f), nullptr);
    EXPECT_EQ(mMotor->PlayAnim(Pose(0.0f), kAll, 0.0f), nullptr);
    for (int i = 0; i < RdAnimMotor::kMaxProcChannels; ++i)
        ASSERT_NE(mMotor->AddProcChannel(kHeadBone, nullptr, nullptr), nullptr);
    EXPECT_EQ(mMotor->AddProcChannel(kHeadBone, nullptr, nullptr), nullptr);
    // Each id is different, so every call needs a record of its own until the table is full.
    for (int i = 0; i < RdAnimMotor::kMaxKilledProfiles; ++i)
        EXPECT_EQ(mMotor->AddKilledProfile(this, 100 + i), 1);
    EXPECT_EQ(mMotor->AddKilledProfile(this, 200), 0);
    EXPECT_NE(mMotor->AddLockedBone(kHeadBone, nullptr, 2, 0.0f), nullptr);
    EXPECT_NE(mMotor->AddLockedBone(kDummyRootBone, nullptr, 2, 0.0f), nullptr);
    // Two locked bones fill the table, so the third call gets nothing and the count stays at 2.
    EXPECT_EQ(mMotor->AddLockedBone(kHeadBone, nullptr, 2, 0.0f), nullptr);
    EXPECT_EQ(mMotor->GetLockedBoneCount(), 2);
    EXPECT_EQ(mMotor->PlayAnim(Pose(0.0f), 99, 0.0f), nullptr) << "a profile the skeleton lacks";
    EXPECT_EQ(mMotor->AddProcChannel(500, nullptr, nullptr), nullptr) << "a bone the skeleton lacks";
}

TEST_F(RdAnimMotorTest, DestructionReturnsKilledProfileAndLockedBoneRecords)
{
    ASSERT_EQ(mMotor->AddKilledProfile(this, kHead), 1);
    ASSERT_EQ(mMotor->AddKilledProfile(this, kLowPart), 1);
    ASSERT_NE(mMotor->AddLockedBone(kHeadBone, nullptr, 2, 0.0f), nullptr);
    ASSERT_NE(mMotor->AddLockedBone(kDummyRootBone, nullptr, 2, 0.0f), nullptr);
    // The pools are asked for only after records have been taken from them, so that both exist.
    HbPerClassFreeList* killed = RdAnimMotor::RdKilledProfile::sClassPool.Get();
    HbPerClassFreeList* locked = RdLockedBones::sClassPool.Get();
    ASSERT_NE(killed, nullptr);
    ASSERT_NE(locked, nullptr);
    // The test compares with these counts rather than with zero, since the pools belong to the
    // classes and not to this motor. Each of them must get two records back.
    const int32_t killedUsed = killed->GetUsedCount();
    const int32_t lockedUsed = locked->GetUsedCount();
    mMotor.reset();
    EXPECT_EQ(killed->GetUsedCount(), killedUsed - 2);
    EXPECT_EQ(locked->GetUsedCount(), lockedUsed - 2);
}

// At file scope because the allocation hook is a lambda without captures.
int gMotorAllocations = 0;

TEST_F(RdAnimMotorTest, AMotorKeepsItsShareOfHierarchiesReadyAndGivesItBackWhenItGoes)
{
    // Taking the model made the motor's share; channels blending in and out take from it, so a
    // move started mid-level allocates nothing. One more than the share makes one more.
    EXPECT_EQ(RdHierarchyCache::GetReservedCount(), RdAnimMotor::kReservedHierarchies);
    EXPECT_EQ(RdHierarchyCache::GetCachedCount(), RdAnimMotor::kReservedHierarchies);
    // One pose more than the share, all made before the hook is set, since making a pose allocates
    // and would spoil the count.
    std::vector<RdAnimation*> poses;
    for (int i = 0; i <= RdAnimMotor::kReservedHierarchies; ++i)
        poses.push_back(Pose(10.0f * float(i)));
    mMotor->RemoveChannel(mMotor->PlayAnim(poses[0], kAll, 0.0f)->GetId()); // the channel pool's first block
    HbSetAllocationHook([] { ++gMotorAllocations; });
    // Several rounds, so that hierarchies given back by removed channels are taken again and not
    // just used once.
    for (int round = 0; round < 3; ++round)
    {
        std::vector<uint16_t> ids;
        for (int i = 0; i < RdAnimMotor::kReservedHierarchies; ++i)
            ids.push_back(mMotor->PlayAnim(poses[size_t(i)], i % 2 ? kHighPart : kAll, 0.0f)->GetId());
        mMotor->Update();
        for (uint16_t id : ids)
            mMotor->RemoveChannel(id);
    }
    // The hook comes off before the checks, so that only the playing, updating and removing is
    // counted.
    HbSetAllocationHook(nullptr);
    EXPECT_EQ(gMotorAllocations, 0);
    EXPECT_EQ(RdHierarchyCache::GetCachedCount(), RdAnimMotor::kReservedHierarchies);

    // One channel more than the share cannot be served from it, so exactly one more hierarchy is
    // made.
    for (RdAnimation* pose : poses)
        mMotor->PlayAnim(pose, kAll, 0.0f);
    EXPECT_EQ(RdHierarchyCache::GetCachedCount(), RdAnimMotor::kReservedHierarchies + 1);
    // The channels must go before the purge, so that their hierarchies are free. The purge then
    // drops the one beyond the reserved share.
    mMotor->RemoveAllChannels();
    RdHierarchyCache::Purge();
    EXPECT_EQ(RdHierarchyCache::GetCachedCount(), RdAnimMotor::kReservedHierarchies)
        << "the level's purge keeps the share of a motor still alive";

    // A second motor of a model of the same layout adds its share; each going takes its own back.
    auto second = std::make_unique<RdAnimMotor>(nullptr);
    second->SetSkeleton(mMotor->GetSkeleton());
    auto* model = new RdModel();
    ASSERT_EQ(model->SetClump(ReadClump(ChainClump())), 1);
    ASSERT_EQ(second->AddModel(model), 1);
    EXPECT_EQ(RdHierarchyCache::GetReservedCount(), 2 * RdAnimMotor::kReservedHierarchies);
    RdAnimChannel* held = second->PlayAnim(poses[0], kAll, 0.0f);
    // This reference lets the channel outlive its motor, which keeps one hierarchy in use after
    // both shares have been given back.
    held->AddRef();
    second.reset();
    EXPECT_EQ(RdHierarchyCache::GetReservedCount(), RdAnimMotor::kReservedHierarchies);
    mMotor.reset();
    EXPECT_EQ(RdHierarchyCache::GetReservedCount(), 0);
    EXPECT_EQ(RdHierarchyCache::GetCachedCount(), 1) << "a channel still held keeps its hierarchy";
    held->Release();
    EXPECT_EQ(RdHierarchyCache::GetCachedCount(), 0) << "with none held or reserved the cache empties";
}

TEST_F(RdAnimMotorTest, AShareGivenBackWhileItsHierarchiesAreInUseKeepsThemUntilTheyComeBack)
{
    auto second = std::make_unique<RdAnimMotor>(nullptr);
    second->SetSkeleton(mMotor->GetSkeleton());
    auto* model = new RdModel();
    ASSERT_EQ(model->SetClump(ReadClump(ChainClump())), 1);
    ASSERT_EQ(second->AddModel(model), 1);
    const int32_t share = RdAnimMotor::kReservedHierarchies;
    ASSERT_EQ(RdHierarchyCache::GetCachedCount(), 2 * share);
    // Both shares in use, then the first share's ones come back: the second motor's share
    // given back takes the free ones, not the ones still in use.
    std::vector<RdAnimChannel*> channels;
    // The first motor alone takes as many hierarchies as both shares together, and the cached
    // count does not grow, so a share is a number kept ready and not a set tied to one motor.
    for (int i = 0; i < 2 * share; ++i)
        channels.push_back(mMotor->PlayAnim(Pose(10.0f * float(i)), kAll, 0.0f));
    ASSERT_EQ(RdHierarchyCache::GetCachedCount(), 2 * share);
    for (int i = 0; i < share; ++i)
        mMotor->RemoveChannel(channels[size_t(i)]->GetId());
    // At this point half of the hierarchies are free and half in use. Giving back one share
    // removes the free half, which leaves exactly the ones in use.
    second.reset();
    EXPECT_EQ(RdHierarchyCache::GetReservedCount(), share);
    EXPECT_EQ(RdHierarchyCache::GetCachedCount(), share) << "no spare left behind";
    EXPECT_EQ(RdHierarchyCache::GetInUseCount(), share);

    // The last share given back while all its hierarchies are in use keeps them.
    for (int i = share; i < 2 * share; ++i)
        channels[size_t(i)]->AddRef();
    // The references just taken keep the channels alive without their motor. Nothing is reserved
    // any more, but no hierarchy may be freed under a channel.
    mMotor.reset();
    EXPECT_EQ(RdHierarchyCache::GetReservedCount(), 0);
    EXPECT_EQ(RdHierarchyCache::GetCachedCount(), share);
    // Hierarchies that come back are not freed one by one: the count stays at the full share
    // before each release and drops to 0 only after the last.
    for (int i = share; i < 2 * share; ++i)
    {
        EXPECT_EQ(RdHierarchyCache::GetCachedCount(), share) << "the cache stays under the rest";
        channels[size_t(i)]->Release();
    }
    EXPECT_EQ(RdHierarchyCache::GetCachedCount(), 0) << "with none held or reserved the cache empties";
}

TEST_F(RdAnimMotorTest, AShareGivenBackWhileInUseIsNoLongerReservedWhenItComesBack)
{
    // Two soldiers of one layout; the first blends through both shares when the second goes.
    // The second's share then ends on hierarchies still in use: once they come back they are
    // spares like any other, and the level's purge leaves only the first soldier's share.
    auto second = std::make_unique<RdAnimMotor>(nullptr);
    second->SetSkeleton(mMotor->GetSkeleton());
    auto* model = new RdModel();
    ASSERT_EQ(model->SetClump(ReadClump(ChainClump())), 1);
    ASSERT_EQ(second->AddModel(model), 1);
    const int32_t share = RdAnimMotor::kReservedHierarchies;
    std::vector<uint16_t> ids;
    for (int i = 0; i < 2 * share; ++i)
        ids.push_back(mMotor->PlayAnim(Pose(10.0f * float(i)), kAll, 0.0f)->GetId());
    ASSERT_EQ(RdHierarchyCache::GetCachedCount(), 2 * share);
    // No hierarchy is free at this moment, so the reservation shrinks at once while the cached
    // count stays at two shares.
    second.reset();
    EXPECT_EQ(RdHierarchyCache::GetReservedCount(), share);
    EXPECT_EQ(RdHierarchyCache::GetCachedCount(), 2 * share) << "all in use";
    for (uint16_t id : ids)
        mMotor->RemoveChannel(id);
    EXPECT_EQ(RdHierarchyCache::GetInUseCount(), 0);
    // All are free now. Only one share is still reserved, so the purge must drop the other,
    // including those that the second motor's share once covered.
    RdHierarchyCache::Purge();
    EXPECT_EQ(RdHierarchyCache::GetCachedCount(), share) << "the level's purge keeps the live motor's share only";
    EXPECT_EQ(RdHierarchyCache::GetReservedCount(), share);

    // The first soldier's share taken and given back again: nothing stays behind.
    for (int i = 0; i < share; ++i)
        mMotor->PlayAnim(Pose(5.0f * float(i)), kAll, 0.0f);
    EXPECT_EQ(RdHierarchyCache::GetCachedCount(), share) << "taken from the share";
    // The motor's channels go with it, so their hierarchies come back and, with nothing reserved,
    // the cache ends up empty.
    mMotor.reset();
    EXPECT_EQ(RdHierarchyCache::GetCachedCount(), 0);
    EXPECT_EQ(RdHierarchyCache::GetReservedCount(), 0);
}

TEST_F(RdAnimMotorTest, KilledProfilesSplitLaterChannelsUnlessExempt)
{
    // Only the address matters: it tells the motor whose killed profile a record is.
    int owner = 0;
    EXPECT_EQ(mMotor->AddKilledProfile(&owner, kHead), 1);
    RdAnimChannel* full = mMotor->PlayAnim(Pose(30.0f, {0, 0, 0}, 2.0f), kAll, 0.5f);
    ASSERT_NE(full, nullptr);
    // The mask has one bit per bone index. 0x7 is bones 0 to 2, with bit 3, the head, taken out.
    EXPECT_EQ(full->GetBones().mMask & 0xF, 0x7u) << "all but the head";
    ASSERT_EQ(mMotor->GetAnimChannelCount(), 2);
    // Splitting puts the killed bones into a second channel. That channel falls under the same
    // killed profile, so it ends with no bones, but it starts at the same 0.5 s.
    RdChannel* part = mMotor->GetAnimChannel(1);
    EXPECT_EQ(part->GetBones().mBoneCount, 0) << "the head's channel was itself split";
    EXPECT_FLOAT_EQ(static_cast<RdAnimChannel*>(part)->GetTime(), 0.5f) << "in step";

    RdAnimChannel* head = Play(90.0f, kHead);
    EXPECT_EQ(head->GetBones().mBoneCount, 0);
    EXPECT_EQ(mMotor->ApplyKilledProfile(&owner, head->GetId(), kLowPart), 0) << "no such record";
    // The record is taken away while the channel is played and then added again. Only later
    // channels are split, so this one still has its head bone and can be made exempt before
    // SplitChannel is called.
    EXPECT_EQ(mMotor->RemoveKilledProfile(&owner, kHead), 1);
    head = Play(90.0f, kHead);
    EXPECT_EQ(mMotor->AddKilledProfile(&owner, kHead), 1);
    EXPECT_EQ(mMotor->ApplyKilledProfile(&owner, head->GetId(), kHead), 1);
    // Null means that nothing was split off, because the exemption of this owner and profile
    // applies.
    EXPECT_EQ(mMotor->SplitChannel(head, kHead, &owner), nullptr);
    EXPECT_EQ(head->GetBones().mBoneCount, 1) << "an exempt channel keeps the profile's bones";

    EXPECT_EQ(mMotor->RemoveKilledProfile(&owner, kLowPart), 0);
    EXPECT_EQ(head->IsProfileEnabled(&owner, kHead), 0) << "a missing record leaves exemptions alone";
    // Removing the real record also clears the exemption made for it, so the profile counts as
    // enabled for the channel again.
    EXPECT_EQ(mMotor->RemoveKilledProfile(&owner, kHead), 1);
    EXPECT_EQ(head->IsProfileEnabled(&owner, kHead), 1);
}

TEST_F(RdAnimMotorTest, LockedBonesTurnAtOnceOrTenPercentPerSixtiethAtValueNinety)
{
    EXPECT_EQ(mMotor->AddLockedBone(500, nullptr, 0, 0.0f), nullptr);
    EXPECT_EQ(mMotor->RemoveLockedBone(kHeadBone), 0);
    // Every bone turns by 90 degrees, the root included, so a target taken in the root's space
    // differs from the same target in the world.
    Play(90.0f, kAll);
    const Vector target = {1, 0, 0};
    ASSERT_NE(mMotor->AddLockedBone(kHeadBone, &target, 0, 0.0f), nullptr);
    Step(1.0 / 60.0);
    mMotor->Update();
    Hierarchy* h = mMotor->GetModel()->GetHierarchy();
    const Matrix* root = Frame::GetWorldMatrix(h->nodes[0].frame);
    const Matrix* head = Frame::GetWorldMatrix(h->nodes[3].frame);
    EXPECT_NEAR(std::fabs(root->right.y), 1.0f, 1e-4f) << "the root is turned";
    // The head's at axis must equal the root's right axis, which is the target (1, 0, 0) turned by
    // the root. With the value 0.0 it gets there in a single update.
    EXPECT_NEAR(head->at.x, root->right.x, 1e-4f);
    EXPECT_NEAR(head->at.y, root->right.y, 1e-4f);
    EXPECT_NEAR(head->at.z, root->right.z, 1e-4f);
    EXPECT_EQ(mMotor->RemoveLockedBone(kHeadBone), 1);

    RdLockedBones* lock = mMotor->AddLockedBone(kHeadBone, &target, 0, 90.0f);
    ASSERT_NE(lock, nullptr);
    EXPECT_FLOAT_EQ(lock->mRate, 10.0f);
    // A start direction away from the target, so that a partial step can be measured.
    lock->mCurrent = {0, 0, 1};
    const Vector w = root->right; // the root's x axis: the target turned by the root
    // One update moves the direction a tenth of the way: 0.9 * (0, 0, 1) + 0.1 * w. The result is
    // not brought back to unit length, so the components can be compared directly.
    mMotor->Update();
    EXPECT_NEAR(lock->mCurrent.x, 0.1f * w.x, 1e-4f);
    EXPECT_NEAR(lock->mCurrent.y, 0.1f * w.y, 1e-4f);
    EXPECT_NEAR(lock->mCurrent.z, 0.9f + 0.1f * w.z, 1e-4f);
}

/// An actor layer of one actor: the motor of the fixture, and what the hooks were asked.
class AnimRequestTest : public RdAnimMotorTest
{
protected:
    // The start values are ones a test can tell from a real call, such as -1 for ticks, so an
    // untouched field shows that its hook was not called.
    struct Log
    {
        RdAnimMotor* motor = nullptr;
        int64_t blendIn = -1;
        int64_t start = -1;
        int32_t flag = -1;
        int32_t cancels = 0;
        uint32_t moveFlags = 0;
        float endTime = 0.0f;
        int32_t moveState = 0;
        int64_t fadeTicks = -1;
        uint16_t fadedId = 0;
    };
    // The hooks are lambdas without captures, so they reach the running test's log through this
    // static pointer.
    static Log* sLog;

    void SetUp() override
    {
        RdAnimMotorTest::SetUp();
        if (HasFatalFailure())
            return;
        sLog = &mLog;
        mLog.motor = mMotor.get();
        // A 2 s animation file the resource manager loads.
        std::vector<AnimationKeyRow> rows;
        for (int node = 0; node < 4; ++node)
            for (float time : {0.0f, 2.0f})
                rows.push_back({node, time, {0, 0, 0, 1}, {0, 0, 0}});
        const std::vector<uint8_t> bytes = AnimationWriter::StdAnimation(rows, 2.0f);
        animtest::WriteText("req.anm", std::string(bytes.begin(), bytes.end()));
        HbResourceManager::Instance()->AddPath("REQ_ANM", "req.anm");
        // Static, because the hooks are handed over by address and are used long after SetUp has
        // returned.
        static const AnimRequestHooks hooks = {
            [](TsActor*, HbHandlePtr* channel, RdAnimation* animation, int32_t, int64_t blendIn, int64_t start,
               int32_t flag)
            {
                sLog->blendIn = blendIn;
                sLog->start = start;
                sLog->flag = flag;
                // The start comes in ticks and PlayAnim takes seconds, hence the division by the
                // clock's frequency.
                RdAnimChannel* c =
                    sLog->motor->PlayAnim(animation, 1, float(double(start) / double(HbPerformanceFrequency())));
                if (c)
                    sLog->motor->RampChannelWeight(c->GetId(), 0.0f, 1.0f, blendIn);
                // Assigned even when the motor refused the channel, so the handle then holds null
                // and not an older channel.
                channel->Assign(c);
            },
            [](TsActor*, void* request) { sLog->cancels += request ? 0 : 1; },
            [](TsActor*, uint32_t flags, float endTime)
            {
                sLog->moveFlags = flags;
                sLog->endTime = endTime;
            },
            [](TsActor*, int32_t state, int32_t) { sLog->moveState = state; },
            [](TsActor*, uint16_t* id, int64_t ticks)
            {
                // The id is logged before the hook sets it to 0 in the caller's variable.
                sLog->fadedId = *id;
                sLog->fadeTicks = ticks;
                sLog->motor->RampChannelWeight(*id, 1.0f, 0.0f, ticks);
                *id = 0;
            },
            [](TsActor*) { return sLog->motor; },
        };
        AnimRequestSetHooks(&hooks);
        TimedAnimRequestsInit();
    }
    void TearDown() override
    {
        // The timed requests go first, while the hooks and the motor they refer to are still
        // there.
        TimedAnimRequestsFree();
        AnimRequestSetHooks(nullptr);
        HbResourceManager::Instance()->RemovePath("REQ_ANM");
        RdAnimMotorTest::TearDown();
    }

    // The address serves only as a non-null handle. The hooks ignore it, so it is never used as a
    // real actor.
    TsActor* Actor() { return reinterpret_cast<TsActor*>(&mLog); }
    Log mLog;
};

AnimRequestTest::Log* AnimRequestTest::sLog = nullptr;

TEST_F(AnimRequestTest, MissingAnimationsAndAMissingActorLayerAreRefused)
{
    // An animation name without a resource answers 3. With a known name but no hooks set, the
    // answer is 2.
    EXPECT_EQ(AnimRequestPlay(Actor(), "NONE_ANM", 1, 0, 0.1f, 0.1f, 0.0f, 1.0f, 0.0f), 3);
    AnimRequestSetHooks(nullptr);
    EXPECT_EQ(AnimRequestPlay(Actor(), "REQ_ANM", 1, 0, 0.1f, 0.1f, 0.0f, 1.0f, 0.0f), 2);
}

struct SectionCase
{
    float start, end;
    double expectedStart, expectedEnd; ///< seconds of the 2 s animation
};

TEST_F(AnimRequestTest, FractionsPickTheSectionAndKindZeroEndsItWithAMoveStateRequest)
{
    // The first and third rows are plain products with the 2 s length: 0.25 and 0.5 give 0.5 s and
    // 1.0 s. The second row expects 1.0 s to 2.0 s instead, so it pins a result that the fractions
    // alone do not give.
    const SectionCase cases[] = {{0.0f, 1.0f, 0.0, 2.0}, {0.2f, 0.9f, 1.0, 2.0}, {0.25f, 0.5f, 0.5, 1.0}};
    for (const SectionCase& test : cases)
    {
        SCOPED_TRACE(test.start);
        mMotor->RemoveAllChannels();
        // The log lives as long as the test, so the state 3 of the previous row has to be cleared.
        mLog.moveState = 0;
        ASSERT_EQ(AnimRequestPlay(Actor(), "REQ_ANM", 0, 16, 0.1f, 0.1f, test.start, test.end, 0.0f), 0);
        EXPECT_EQ(mLog.start, Ticks(test.expectedStart));
        EXPECT_EQ(mLog.flag, 0);
        // The 16 given in the request is 0x10 and comes back in the move flags together with
        // 0x1000.
        EXPECT_EQ(mLog.moveFlags, 0x1010u);
        EXPECT_EQ(mLog.endTime, 3.4028235e38f);
        RdChannel* c = mMotor->GetAnimChannel(0);
        // Kind 0 ends the section through one timed callback on the channel itself, which is why
        // only Update is needed below and not the tick of the timed requests.
        ASSERT_EQ(c->GetCallbackCount(), 1);
        // Due at the section's end, counted from the channel's creation.
        Step(test.expectedEnd - 0.05);
        mMotor->Update();
        EXPECT_EQ(mLog.moveState, 0);
        // The two steps straddle the end by 0.05 s. In the third row the state is still 0 at 0.95
        // s and must be 3 at 1.05 s.
        Step(0.1);
        mMotor->Update();
        EXPECT_EQ(mLog.moveState, 3);
    }
    EXPECT_GE(mLog.cancels, 3);
}

TEST_F(AnimRequestTest, BlendsLongerThanTheSectionShareIt)
{
    RdAnimChannel* old = Play(0.0f, kAll);
    mMotor->Update();
    // The section is 0.75 * 2 s = 1.5 s long, but the two blends of 1 s want 2 s. Each is cut to
    // half the section, 0.75 s.
    ASSERT_EQ(AnimRequestPlay(Actor(), "REQ_ANM", 0, 0, 1.0f, 1.0f, 0.0f, 0.75f, 0.0f), 0);
    EXPECT_EQ(mLog.blendIn, Ticks(0.75)) << "a 1.5 s section: 0.75 s each";
    // Half of the 0.75 s blend-in, so the old channel must be half faded too.
    Step(0.375);
    mMotor->Update();
    EXPECT_NEAR(old->GetWeight(), 0.5f, 1e-3f) << "what played fades out over the blend-in";
}

TEST_F(AnimRequestTest, TimedRequestsFadeAfterTheirDelayAndHoldTwentySlots)
{
    ASSERT_EQ(AnimRequestPlay(Actor(), "REQ_ANM", 2, 0, 0.5f, 0.5f, 0.0f, 1.0f, 2.0f), 0);
    EXPECT_EQ(mLog.flag, 1);
    const uint16_t id = mMotor->GetAnimChannel(0)->GetId();
    EXPECT_EQ(TimedAnimRequestsInUse(), 1);
    // At 0.6 s the fade must not have started. The next 0.4 s bring the countdown to 1 s, and then
    // the fade, the move state and the freeing of the slot come in the same tick.
    Step(0.6);
    TimedAnimRequestsTick();
    EXPECT_EQ(mLog.fadeTicks, -1);
    Step(0.4);
    TimedAnimRequestsTick();
    EXPECT_EQ(mLog.fadedId, id) << "after 1 s of countdown";
    EXPECT_EQ(mLog.fadeTicks, Ticks(0.5));
    EXPECT_EQ(mLog.moveState, 3);
    EXPECT_EQ(TimedAnimRequestsInUse(), 0);

    mMotor->RemoveAllChannels();
    for (int i = 0; i < kTimedAnimSlotCount; ++i)
        ASSERT_EQ(AnimRequestPlay(Actor(), "REQ_ANM", 2, 0, 0.1f, 0.1f, 0.0f, 1.0f, 5.0f), 0);
    // Every slot is waiting, so one more timed request is refused with 1.
    EXPECT_EQ(AnimRequestPlay(Actor(), "REQ_ANM", 2, 0, 0.1f, 0.1f, 0.0f, 1.0f, 5.0f), 1);
    // Removing the channel does not free its slot by itself. The next tick finds the channel gone
    // and frees it long before the 5 s are over, so a new request fits again.
    ASSERT_EQ(mMotor->RemoveChannel(mMotor->GetAnimChannel(3)->GetId()), 1);
    Step(0.01);
    TimedAnimRequestsTick();
    EXPECT_EQ(TimedAnimRequestsInUse(), kTimedAnimSlotCount - 1) << "the slot of a dead channel is freed";
    EXPECT_EQ(AnimRequestPlay(Actor(), "REQ_ANM", 2, 0, 0.1f, 0.1f, 0.0f, 1.0f, 5.0f), 0);
}

} // namespace
