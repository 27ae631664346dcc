// The movement controller: root motion taken off the animations, the bone probes, and the frame's
// step (turned, capped, guarded by the walls, the bodies and the walkable area it meets, slid along
// what stops it). The rules it applies around the figure are each in a file of their own, named in
// animmovectrl.h's banners.
#include "animmovectrl.h"

#include "animmove_local.h"
#include "collision.h"
#include "frame.h"
#include "hbarena.h"
#include "hbclock.h"
#include "quat.h"
#include "rdanim.h"
#include "rdanimchannel.h"
#include "rdanimmotor.h"
#include "rdprocchannel.h"
#include "rdskeleton.h"
#include "scriptworldmanager.h"
#include "stdkey.h"
#include "tsactor.h"
#include "tsastarpathfinder.h"
#include "w3danimobject.h"
#include "w3dcollision.h"
#include "w3dlevel.h"
#include "wscene.h"
#include "wvectorutil.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace animmove;

HB_DEFINE_CLASS_DESC(AnimMoveCtrl, HbRoot);
HB_DEFINE_CLASS_POOL(AnimMoveCtrl, "AnimMoveCtrl", AnimMoveCtrl::kPoolSize);

namespace
{
/// The rotation's angle about the vertical, degrees: the unsigned angle takes the sign of
/// its axis, so that a turn about the downward axis is a turn the other way.
float SignedYaw(const AnimQuat& rotation)
{
    Quat q = {rotation.x, rotation.y, rotation.z, rotation.w};
    Vector axis = {0, 0, 0};
    float angle = 0.0f;
    Quat::GetRotation(&q, &axis, &angle);
    return axis.y < 0.0f ? -angle : angle;
}

/// The level's graph, by handle: a graph freed without word reads as none.
HbHandlePtr gLevelGraph;

/// Collision-mask bits of an atomic that stop a probe line: any but the bit of a sphere over
/// a node's own bounding sphere.
constexpr uint8_t kProbeBlockingMask = uint8_t(~W3dCollisionNode::kBoundsSphereMask);

int32_t ProbeLineFilter(const W3dCollisionResult* candidate)
{
    // Probe lines pass what shots pass; an atomic's mask shares the flag byte.
    if (!W3dCollisionStopsShots(candidate))
        return 0;
    if (candidate->kind == W3dCollisionResult::kAtomicTriangle && !(candidate->Flags() & kProbeBlockingMask))
        return 0;
    return 1;
}

/// The probes of every controller share one arena, made on first use and kept to the end.
HbArena& ProbeArena()
{
    static HbArena arena;
    if (!arena.Exists())
        arena.Init(AnimMoveCtrl::kProbeArenaBytes);
    return arena;
}

/// -1, 0 or 1: an axis the loop does not move along gets no preset offset.
float Sign(float v)
{
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}
} // namespace

AnimMoveCtrl::AnimMoveCtrl(TsActor* actor) : mActor(actor)
{
    mModel = HbCastTo<W3dAnimObject>(actor ? actor->GetNode() : nullptr);
    if (!mModel)
        return;
    // The motor lives in the model: it must outlast the callbacks registered on it.
    mModel->AddRef();
    RdAnimMotor& motor = mModel->GetMotor();
    motor.SetBoneCallback(kRootBone, OnRootBone, this);
    motor.SetPostUpdateCallback(OnAfterBlend, this);
    motor.SetStillCallback(OnStill, this);
}

struct AnimMoveCtrl::BoneProbe
{
    int32_t enabled;
    int32_t kind;
    Frame* boneFrame;
    Vector lastPosition;
    Vector smoothedPush;
    float radius;
    Vector offset;
    float pushFactor;
    int32_t hit;

    /// A fresh probe on boneFrame.
    void Fill(Frame* frame, float probeRadius, float push, int32_t probeKind, const Vector* probeOffset)
    {
        *this = {};
        kind = probeKind;
        boneFrame = frame;
        radius = probeRadius;
        offset = probeOffset ? *probeOffset : Vector{0, 0, 0};
        pushFactor = push;
    }
};

AnimMoveCtrl::~AnimMoveCtrl()
{
    if (mProbes)
        ProbeArena().Free(mProbes);
    mProbes = nullptr;
    if (!mModel)
        return;
    RdAnimMotor& motor = mModel->GetMotor();
    uint16_t ids[RdAnimMotor::kMaxAnimChannels];
    int32_t count = 0;
    for (int32_t i = 0; i < motor.GetAnimChannelCount() && count < RdAnimMotor::kMaxAnimChannels; ++i)
    {
        RdChannel* channel = motor.GetAnimChannel(i);
        channel->RemoveCallback(OnLoop, RdChannel::kLoopEvent);
        ids[count++] = channel->GetId();
    }
    for (int32_t i = 0; i < count; ++i)
        motor.RemoveChannel(ids[i]);
    RemoveRootChannel();
    motor.SetBoneCallback(kRootBone, nullptr, nullptr);
    motor.SetPostUpdateCallback(nullptr, nullptr);
    motor.SetStillCallback(nullptr, nullptr);
    // Nothing holds his pose back once he has no controller to measure it.
    motor.SetDrawnShift(Vector{0, 0, 0});
    motor.SetDrawnTilt(Vector{0, 1, 0}, 0.0f);
    mModel->Release();
}

void AnimMoveCtrl::ClearFrame()
{
    mAccumulated = {0, 0, 0};
    mTurnAngle = 0.0f;
    mAnimYaw = 0.0f;
    mMaxStep = kNoMaximum;
    mStepScale = 1.0f;
    mReach = 0.0f;
}

void AnimMoveCtrl::RemoveRootChannel()
{
    if (mRootChannelId && mModel)
        mModel->GetMotor().RemoveChannel(mRootChannelId);
    mRootChannelId = 0;
}

void AnimMoveCtrl::SetLevelGraph(TsAStarPathfinder* graph)
{
    gLevelGraph.Assign(graph);
}

TsAStarPathfinder* AnimMoveCtrl::GetLevelGraph()
{
    return gLevelGraph.IsValid() ? static_cast<TsAStarPathfinder*>(gLevelGraph.GetObject()) : nullptr;
}

void AnimMoveCtrl::Reset()
{
    ClearFrame();
    mHeightLow = -kNoMaximum;
    mHeightHigh = kNoMaximum;
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    WScene* scene = world ? world->GetScene() : nullptr;
    if (W3dLevel* level = scene ? scene->GetLevel() : nullptr)
        SetCollisionWorlds(level->GetCollisionWorld(), level->GetMainWorld());
    mPreviousStep = {0, 0, 0};
    mLastStoodKnown = false;
    mPush = {0, 0, 0};
    mPushAtEdge = false;
    RemoveRootChannel();
    mMode = 0;
    mMoveFlags = 0;
    mFamilyMask = 0;
    mResultFlags = 0;
    mTouched.Reset();
    mLastDistance = 0.0f;
    mHeadAbove = -1.0f;
    mDown = false;
    // A stage entered again draws him as his animation poses him, no hold back kept from before.
    mLean = {0, 0, 0};
    mFallTurn = 0.0f;
    mFallSlide = {0, 0, 0};
    mFallOff = false;
    mFallSpeed = 0.0f;
    mFallKeyed = false;
    mFallHead = mFallHeadLast = 0.0f;
    mFalling = false;
    mFallPoints = 0;
    mFallSwing = mFallAhead = 0.0f;
    mFallDown = mFallDownOn = 1.0f;
    mFallHeadForeseen = false;
    mFallGoing = false;
    mFallLaid = false;
    mFallPlanWall = 0.0f;
    std::fill(std::begin(mFallPlanGaps), std::end(mFallPlanGaps), 0.0f);
    mFallDrawn = 0;
    mFallDrawnSwing = 0.0f;
    mFallDrawnDue = false;
    mFallLiftRaised = 0.0f;
    mFallDrawnUp = {0, 1, 0};
    mFallSlid = {0, 0, 0};
    mFallUp = {0, 1, 0};
    mFallLift = 0.0f;
    if (mModel)
    {
        mModel->GetMotor().SetDrawnShift(Vector{0, 0, 0});
        mModel->GetMotor().SetDrawnTilt(Vector{0, 1, 0}, 0.0f);
    }
}

void AnimMoveCtrl::SetDirection(const Vector* direction)
{
    const float length = direction ? Length(*direction) : 0.0f;
    mDirection =
        length > 0.0f ? Vector{direction->x / length, direction->y / length, direction->z / length} : Vector{0, 0, 0};
}

void AnimMoveCtrl::SetGoal(const Vector* point)
{
    if (!point)
        return;
    mGoal = {point->x, 0.0f, point->z};
    mMoveFlags |= kStopOnGoal;
}

TsActor* AnimMoveCtrl::GetTarget()
{
    return mTouched.IsValid() ? static_cast<TsActor*>(mTouched.GetObject()) : nullptr;
}

TsActor* AnimMoveCtrl::GetActor()
{
    return mActor.IsValid() ? static_cast<TsActor*>(mActor.GetObject()) : nullptr;
}

int32_t AnimMoveCtrl::IsBoneTargetSet(int32_t index) const
{
    return index >= 0 && index < mProbeCount ? mProbes[index].enabled : 0;
}

int32_t AnimMoveCtrl::AddBoneTarget(int32_t boneId, float radius, float pushFactor, int32_t kind, const Vector* offset)
{
    Frame* boneFrame = mModel ? mModel->GetBoneFrame(boneId) : nullptr;
    if (!boneFrame || mProbeCount >= kMaxBoneTargets)
        return -1;
    if (!mProbes)
    {
        // The arena is shared by every controller and has no overflow: when it is full the
        // probe is refused.
        mProbes = static_cast<BoneProbe*>(ProbeArena().Alloc(sizeof(BoneProbe) * kMaxBoneTargets));
        if (!mProbes)
            return -1;
    }
    mProbes[mProbeCount].Fill(boneFrame, radius, pushFactor, kind, offset);
    return mProbeCount++;
}

int32_t AnimMoveCtrl::ReplaceBoneTarget(int32_t index, int32_t boneId, float radius, float pushFactor, int32_t kind,
                                        const Vector* offset)
{
    Frame* boneFrame = mModel ? mModel->GetBoneFrame(boneId) : nullptr;
    if (index < 0 || index >= mProbeCount || !boneFrame)
        return -1;
    mProbes[index].Fill(boneFrame, radius, pushFactor, kind, offset);
    return index;
}

void AnimMoveCtrl::SetBoneTarget(int32_t index, const Vector* offset)
{
    if (index < 0 || index >= mProbeCount)
        return;
    BoneProbe& probe = mProbes[index];
    probe.enabled = 1;
    probe.lastPosition = Frame::GetWorldMatrix(probe.boneFrame)->pos;
    if (offset)
        probe.offset = *offset;
}

void AnimMoveCtrl::ClearBoneTarget(int32_t index)
{
    if (index >= 0 && index < mProbeCount)
        mProbes[index].enabled = 0;
}

void AnimMoveCtrl::ClearBoneTargets()
{
    for (int32_t i = 0; i < mProbeCount; ++i)
    {
        mProbes[i].enabled = 0;
        mProbes[i].hit = 0;
    }
}

int32_t AnimMoveCtrl::IsBoneTargetHit(int32_t index) const
{
    return index >= 0 && index < mProbeCount ? mProbes[index].hit : 0;
}

const Vector* AnimMoveCtrl::GetBoneTargetOffset(int32_t index) const
{
    return index >= 0 && index < mProbeCount ? &mProbes[index].offset : nullptr;
}

const Vector* AnimMoveCtrl::GetBoneTargetPush(int32_t index) const
{
    return index >= 0 && index < mProbeCount ? &mProbes[index].smoothedPush : nullptr;
}

HbHandlePtr AnimMoveCtrl::PlayAnim(RdAnimation* animation, int32_t profileId, int64_t blendIn, int64_t start,
                                   int32_t loop)
{
    ClearFrame();
    if (!mModel)
        return HbHandlePtr();
    RdAnimMotor& motor = mModel->GetMotor();
    const double frequency = double(HbPerformanceFrequency());
    const float startSeconds = float(double(start) / frequency);
    RdAnimChannel* channel = motor.PlayAnim(animation, profileId, startSeconds);
    if (!channel)
        return HbHandlePtr();
    mCurrentChannelId = channel->GetId();
    motor.RampChannelWeight(mCurrentChannelId, 0.0f, 1.0f, blendIn);

    // Started part-way: the root already stands where the skipped time took it.
    channel->mLastRootPosition = {0, 0, 0};
    if (start > 0)
    {
        const float travelled = startSeconds * animation->GetRootSpeed();
        const Vector& loopOffset = animation->GetRootDelta();
        if (mMoveFlags & kPresetRootX)
            channel->mLastRootPosition.x = Sign(loopOffset.x) * travelled;
        if (mMoveFlags & kPresetRootY)
            channel->mLastRootPosition.y = Sign(loopOffset.y) * travelled;
        if (mMoveFlags & kPresetRootZ)
            channel->mLastRootPosition.z = Sign(loopOffset.z) * travelled;
    }
    channel->mLastRootYaw = 0.0f;

    channel->SetLoop(loop);
    if (loop)
    {
        channel->RemoveCallback(OnLoop, RdChannel::kLoopEvent);
        channel->AddTimedCallback(OnLoop, this, RdChannel::kLoopEvent);
    }

    // The pose keeps the skeleton in place: the root bone always plays the identity.
    RemoveRootChannel();
    if (const RdBone* bone = motor.GetSkeleton() ? motor.GetSkeleton()->FindBone(kRootBone) : nullptr)
    {
        RdProfile bones = channel->GetBones();
        bones.AddBone(bone->index);
        channel->SetBones(bones);
    }
    if (RdProcChannel* root = motor.AddProcChannel(kRootBone, ClearRootBone, nullptr))
        mRootChannelId = root->GetId();
    return HbHandlePtr(channel);
}

void AnimMoveCtrl::ClearRootBone(void* keyFrame, void*)
{
    auto* frame = static_cast<StdInterpFrame*>(keyFrame);
    if (!frame)
        return;
    frame->q = {0, 0, 0, 1};
    frame->t = {0, 0, 0};
}

void AnimMoveCtrl::OnLoop(uint16_t channelId, void* data)
{
    auto* self = static_cast<AnimMoveCtrl*>(data);
    RdChannel* found = self && self->mModel ? self->mModel->GetMotor().GetChannel(channelId) : nullptr;
    auto* channel = HbCastTo<RdAnimChannel>(found);
    if (!channel)
        return;
    const RdAnimation* animation = channel->GetAnimation();
    // A turning loop starts over at its first angle: the yaw goes on from there.
    const StdKeyFrame* first = animation ? animation->GetFirstRootKeyFrame() : nullptr;
    const StdKeyFrame* last = animation ? animation->GetLastRootKeyFrame() : nullptr;
    if (first && last)
        channel->mLastRootYaw -= SignedYaw(last->q) - SignedYaw(first->q);
    const Vector offset = animation ? animation->GetRootDelta() : Vector{0, 0, 0};
    if (offset.x == 0.0f && offset.y == 0.0f && offset.z == 0.0f)
    {
        channel->mLastRootPosition = {0, 0, 0};
        return;
    }
    channel->mLastRootPosition.x -= offset.x;
    channel->mLastRootPosition.y -= offset.y;
    channel->mLastRootPosition.z -= offset.z;
}

void AnimMoveCtrl::OnRootBone(void* keyFrame, RdChannel* channel, void* data)
{
    static_cast<AnimMoveCtrl*>(data)->RootMotion(keyFrame, channel);
}

void AnimMoveCtrl::RootMotion(void* keyFrame, RdChannel* channel)
{
    auto* animChannel = HbCastTo<RdAnimChannel>(channel);
    if (!animChannel || !keyFrame || !GetActor())
        return;
    if ((mMoveFlags & kCurrentChannelOnly) && channel->GetId() != mCurrentChannelId)
        return;
    auto* frame = static_cast<StdInterpFrame*>(keyFrame);
    Vector& last = animChannel->mLastRootPosition;
    Vector d = {frame->t.x - last.x, frame->t.y - last.y, frame->t.z - last.z};
    last = frame->t;
    frame->t = {0, 0, 0};
    const float weight = channel->GetWeight();
    if ((mMoveFlags & kWeightRootMotion) && weight >= 0.0f && weight < 1.0f)
        d = {d.x * weight, d.y * weight, d.z * weight};
    mAccumulated = {mAccumulated.x + d.x, mAccumulated.y + d.y, mAccumulated.z + d.z};

    if (!(mMoveFlags & kApplyYaw))
        return;
    const float angle = SignedYaw(frame->q);
    if (angle == 0.0f)
        return;
    const Vector& a = mAccumulated;
    if (std::fabs(a.x) > 0.001f || std::fabs(a.y) > 0.001f || std::fabs(a.z) > 0.001f)
    {
        // Into the turned frame; what goes sideways there is dropped.
        const float radians = angle * 3.14159265f / 180.0f;
        const float c = std::cos(radians);
        const float s = std::sin(radians);
        mAccumulated = {0.0f, a.y, -a.x * s + a.z * c};
    }
    mAnimYaw = angle - animChannel->mLastRootYaw;
    animChannel->mLastRootYaw = angle;
}

void AnimMoveCtrl::OnAfterBlend(RdAnimMotor*, void* data)
{
    static_cast<AnimMoveCtrl*>(data)->Step();
}

void AnimMoveCtrl::OnStill(RdAnimMotor*, void* data)
{
    static_cast<AnimMoveCtrl*>(data)->KeepStillFallOut();
}

void AnimMoveCtrl::RunBoneProbes()
{
    const float frameSeconds = HbGameClock::Instance()->mStepSeconds;
    for (int32_t i = 0; i < mProbeCount; ++i)
    {
        BoneProbe& probe = mProbes[i];
        if (!probe.enabled)
            continue;
        probe.hit = 0;
        const Matrix* boneMatrix = Frame::GetWorldMatrix(probe.boneFrame);
        const Vector bone = boneMatrix->pos;
        Vector o = {0, 0, 0};
        if (probe.offset.x != 0.0f || probe.offset.y != 0.0f || probe.offset.z != 0.0f)
            Vector::TransformVector(&o, &probe.offset, boneMatrix);
        if (probe.kind == kProbeLine)
        {
            const Vector from = {bone.x, bone.y + o.y, bone.z};
            const Vector to = {bone.x + o.x, bone.y + o.y, bone.z + o.z};
            W3dCollisionResult result;
            if (CollisionTestLineEx(mDynamicWorld, mStaticWorld, &from, &to, mModel, nullptr, &result, ProbeLineFilter))
                probe.hit = 1;
            continue;
        }
        // The bone's horizontal motion since the last frame: what a wall pushes back.
        const Vector v = {bone.x - probe.lastPosition.x, 0.0f, bone.z - probe.lastPosition.z};
        probe.lastPosition = bone;
        Sphere sphere;
        sphere.centre = {bone.x + o.x, bone.y + o.y, bone.z + o.z};
        sphere.radius = probe.radius;
        Vector push = {0, 0, 0};
        Vector step = {0, 0, 0};
        if (TestWallSphere(sphere, v, &push, false))
        {
            probe.hit = 1;
            const Vector u = Normalised(v);
            const Vector n = Normalised(push);
            const float force = -Dot(u, n) * probe.pushFactor;
            if (force > 0.0f)
            {
                const float amount = force * Length(v);
                step = {n.x * amount, n.y * amount, n.z * amount};
            }
        }
        // A push back the way the last one came is a probe between faces on both sides of it (a
        // stair's risers round a fallen man's arm): its motion is its own last push, and
        // answering it would throw him back and forth further each frame. It lets go instead.
        if (Dot(step, probe.smoothedPush) < 0.0f)
            step = probe.smoothedPush = {0, 0, 0};
        BlendVectorByFrameTime(&probe.smoothedPush, &step, 50.0f, frameSeconds, &probe.smoothedPush);
        // The smoothed push moves the actor now, before its own step: the probe eases off a
        // wall instead of jerking. A dead man is moved by his fall alone, which keeps every part
        // of him off the walls: his probe would take the fall's own slides for his bone going
        // into a wall and push him back each frame.
        if (Length(probe.smoothedPush) > 0.0f && !Fallen())
            ApplyStep(probe.smoothedPush);
    }
}

void AnimMoveCtrl::Step()
{
    HoldHead();
    // A body that came over him since his last step (made, moved, turned or swung there) puts him
    // out of it first (a dead man at a run's pace).
    FallPutOut();
    mLastDistance = 0.0f;
    mResultFlags = 0;
    mTouched.Reset();
    mWall.set = 0;
    Frame* frame = mModel ? mModel->GetEngineFrame() : nullptr;
    if (!frame)
    {
        ClearFrame();
        mHeightLow = -kNoMaximum;
        mHeightHigh = kNoMaximum;
        return;
    }
    RunBoneProbes();
    KeepFallOut();

    Vector step = mAccumulated;
    if (mMoveFlags & kReverseStep)
        step = {-step.x, -step.y, -step.z};
    float length = Length(step);
    const Vector dir = length > 0.0f ? Vector{step.x / length, step.y / length, step.z / length} : Vector{0, 0, 0};
    if (mMoveFlags & kScaleStep)
        length *= mStepScale;
    length = std::min(length, mMaxStep);
    if (mMoveFlags & kStopOnGoal)
    {
        const Matrix* m = Frame::GetWorldMatrix(frame);
        const float dx = mGoal.x - m->pos.x;
        const float dz = mGoal.z - m->pos.z;
        length = std::min(length, std::sqrt(dx * dx + dz * dz));
    }

    if ((mMoveFlags & kApplyYaw) && std::fabs(mAnimYaw) > 0.001f)
        Frame::Rotate(frame, &kUp, mAnimYaw, 1);
    else if (std::fabs(mTurnAngle) > 0.001f)
    {
        Frame::Rotate(frame, &kUp, mTurnAngle, 1);
        // Turning over, a turn swings his reach round him: not into a face or a body, ahead, or
        // behind him once his head has gone over (it comes up there).
        if (mReach > 0.0f)
        {
            Frame* headFrame = mModel->GetShootFrame(1);
            const Vector facing = Facing();
            const Vector at = Frame::GetWorldMatrix(frame)->pos;
            const Vector head = headFrame ? Frame::GetWorldMatrix(headFrame)->pos : at;
            const bool over = (head.x - at.x) * facing.x + (head.z - at.z) * facing.z < 0.0f;
            if (ReachMeets(facing, mReach) || (over && ReachMeets(Scaled(facing, -1.0f), mReach)) ||
                !RoomToLand(facing))
                Frame::Rotate(frame, &kUp, -mTurnAngle, 1);
        }
    }

    Vector world = {0, 0, 0};
    if (length > 0.0f)
    {
        if (mMoveFlags & kAlongDirection)
            world = {mDirection.x * length, mDirection.y * length, mDirection.z * length};
        else
        {
            const Vector local = {dir.x * length, dir.y * length, dir.z * length};
            Vector::TransformVector(&world, &local, Frame::GetWorldMatrix(frame));
        }
    }

    if (length > 0.0f && (mHeightLow > -kNoMaximum || mHeightHigh < kNoMaximum))
    {
        const float y = Frame::GetWorldMatrix(frame)->pos.y;
        world.y = std::clamp(y + world.y, std::min(mHeightLow, y), std::max(mHeightHigh, y)) - y;
        length = Length(world);
    }
    mHeightLow = -kNoMaximum;
    mHeightHigh = kNoMaximum;
    const Vector asked = length > 0.0f ? Vector{world.x, 0.0f, world.z} : Vector{0, 0, 0};

    if (mMode & kModeApproach)
    {
        if (TouchesApproached(world))
            length = 0.0f;
    }
    else if (length > 0.0f && !GuardedMove(&world))
        length = 0.0f;
    // The ground's slide reads the step he took last frame, as the wall test's does.
    const bool applied = length > 0.0f && ApplyStep(world, &world);
    mPreviousStep = {0, 0, 0};
    if (applied)
    {
        mLastDistance = Length(world);
        mPreviousStep = world;
        // A step that meets no bodies (a climb off a ladder's top, a script's move) may carry him
        // into one: he is put out of it in the frame he steps there, never seen standing in it.
        if (!(mMode & kModeActors))
            PutOutOfBodies();
    }
    KeepHeadOut(asked);
    // His drawn parts as this frame draws a dead man, his head's hold set.
    KeepFallDrawn();
    mLastStood = Frame::GetWorldMatrix(frame)->pos;
    mLastStoodKnown = true;
    ClearFrame();
}

bool AnimMoveCtrl::IsWalkable(const Vector& position) const
{
    TsAStarPathfinder* graph = GetLevelGraph();
    return !graph || graph->IsPointOnGraph(position);
}

AnimMoveCtrl::StepResults AnimMoveCtrl::KeepStepResults() const
{
    StepResults kept;
    kept.flags = mResultFlags;
    kept.touched = mTouched;
    kept.push = mPush;
    kept.pushOther = mPushOther;
    kept.pushAtEdge = mPushAtEdge;
    kept.wall = mWall;
    return kept;
}

void AnimMoveCtrl::PutBackStepResults(const StepResults& kept)
{
    mResultFlags = kept.flags;
    mTouched = kept.touched;
    mPush = kept.push;
    mPushOther = kept.pushOther;
    mPushAtEdge = kept.pushAtEdge;
    mWall = kept.wall;
}

uint32_t AnimMoveCtrl::TestPosition(const Vector& step, const Vector& from)
{
    mPush = {0, 0, 0};
    mPushOther = {0, 0, 0};
    mPushAtEdge = false;
    Frame* frame = mModel ? mModel->GetEngineFrame() : nullptr;
    if (!frame)
        return 0;
    const Vector& at = Frame::GetWorldMatrix(frame)->pos;
    const Vector position = {at.x + from.x + step.x, at.y + from.y + step.y, at.z + from.z + step.z};
    uint32_t flags = 0;
    if ((mMode & kModeWalls) && TestWalls(from, step))
        flags |= kHitWall;
    // Actors only count where no wall stood in the way.
    if ((mMode & kModeActors) && !(flags & kHitWall) && TestActors(from, step))
        flags |= kHitActor;
    if ((mMode & kModeWalkable) && !IsWalkable(position))
        flags |= kOffWalkable;
    return flags;
}

namespace
{
/// Halvings of a step that meets something, to find how far the walker goes before it meets it.
constexpr int32_t kApproachHalvings = 4;

/// Whether the step heads between two faces whose horizontal ways out are a and b: it is -(j a + k b)
/// with j and k above 0.
bool Between(const Vector& step, const Vector& a, const Vector& b)
{
    const float det = a.x * b.z - a.z * b.x;
    if (std::fabs(det) < 1e-3f)
        return false;
    const float j = -(step.x * b.z - step.z * b.x) / det;
    const float k = -(a.x * step.z - a.z * step.x) / det;
    return j > 0.0f && k > 0.0f;
}

/// Whether the move goes along the face whose horizontal normal is n (more than toward it) the
/// other way from the step.
bool BackAlong(const Vector& move, const Vector& n, const Vector& step)
{
    const Vector along = {-n.z, 0.0f, n.x};
    const float moved = HorizontalDot(move, along), pushed = HorizontalDot(step, along);
    return std::fabs(moved) > std::fabs(HorizontalDot(move, n)) && moved * pushed < 0.0f;
}

/// The step round the corner's edge whose way out is n (unit), as SlideAlong along a face: any
/// slide is one, however near head-on. Each frame of it turns the edge's way further from his
/// push, so he comes off the corner instead of standing on it for good (walking at a slant along
/// a wall whose low stretch his body overhangs, at the next stretch's corner). False for a step
/// that does not head into it, or one exactly at it.
bool SlideRound(const Vector& step, const Vector& n, Vector* slid, Vector* along)
{
    const float into = n.x * step.x + n.z * step.z;
    if (into >= 0.0f)
        return false;
    *along = {step.x - n.x * into, step.y, step.z - n.z * into};
    if (along->x == 0.0f && along->z == 0.0f)
        return false;
    *slid = {along->x + n.x * kSlideClearance, along->y, along->z + n.z * kSlideClearance};
    return true;
}
} // namespace

float AnimMoveCtrl::FreeShare(const Vector& step, const Vector& from, float* metShare)
{
    float free = 0.0f, met = 1.0f;
    for (int32_t i = 0; i < kApproachHalvings; ++i)
    {
        const float half = (free + met) * 0.5f;
        if (TestPosition(Scaled(step, half), from))
            met = half;
        else
            free = half;
    }
    *metShare = met;
    return free;
}

bool AnimMoveCtrl::GuardedMove(Vector* step)
{
    if (Length(*step) <= 0.0f)
        return true;
    const uint32_t first = TestPosition(*step);
    if (!first)
        return true;
    mResultFlags |= first;
    // What the walker may slide along: walls with 0x20, actors with 0x40, never off the area.
    const auto maySlide = [this](uint32_t flags)
    {
        return !(flags & kOffWalkable) && !((flags & kHitActor) && !(mMoveFlags & kSlideActors)) &&
               !((flags & kHitWall) && !(mMoveFlags & kSlideWalls));
    };
    const Vector& at = Frame::GetWorldMatrix(mModel->GetEngineFrame())->pos;
    auto outside = [&](const Vector& s) { return !IsWalkable(Vector{at.x + s.x, at.y + s.y, at.z + s.z}); };
    // He goes up to what he meets (the part of the step that meets nothing, to a sixteenth of it)
    // and slides the rest along it, the face taken where he touches it; along it he may meet the
    // next, and so on, a few times. He stops against what he meets at any frame rate, rounds a
    // corner or a jamb's edge where he touches it, and never steps into a solid.
    Vector gone = {0, 0, 0};
    Vector ahead = *step;
    Vector lastPush = {0, 0, 0};
    uint32_t met = first;
    const float seconds = HbGameClock::Instance()->mStepSeconds;
    for (int32_t turn = 0; turn < kSlideTurns; ++turn)
    {
        float metShare = 1.0f;
        const float freeShare = FreeShare(ahead, gone, &metShare);
        const Vector near = Scaled(ahead, freeShare);
        const Vector rest = Sub(ahead, near);
        gone = Sum(gone, near);
        // What he touches there: the faces the least part of the step that meets something meets.
        if (!maySlide(met) || !TestPosition(Scaled(ahead, metShare - freeShare), gone))
            break;
        // Two actors at one point give no direction to slide along; a corner of 90 degrees or
        // sharper, whose faces point apart, holds him. The slide still goes the way he is pushed,
        // and stays on the walkable area with 0x80: the unslid step heads into what stopped him,
        // and is never taken.
        const Vector push = Normalised(Vector{mPush.x, 0.0f, mPush.z});
        const bool edge = mPushAtEdge;
        // Pushed between the two faces of a corner he stands in, he stands in it: along either face
        // the push leads back into the other.
        const bool cornered = Between(*step, push, Normalised(Vector{mPushOther.x, 0.0f, mPushOther.z}));
        Vector slid, along;
        const bool slides =
            Length(push) > 0.0f && !cornered && !(turn > 0 && HorizontalDot(lastPush, push) <= 0.0f) &&
            (edge ? SlideRound(rest, push, &slid, &along) : SlideAlong(rest, push, seconds, &slid, &along)) &&
            HorizontalDot(along, *step) > 0.0f && !((mMoveFlags & kKeepUnslid) && outside(Sum(gone, slid)));
        if (!slides)
        {
            // Held in a corner by the face the last slide went up to. Along that face he only goes
            // the way he is pushed: in a corner wider than a square the slide along the first face
            // (a sixteenth of a step off it) meets the second past the corner's middle, and he
            // would come back along it the next frame.
            if (turn > 0 && BackAlong(near, push, *step))
                gone = Sub(gone, near);
            break;
        }
        lastPush = push;
        met = TestPosition(slid, gone);
        if (!met)
        {
            gone = Sum(gone, slid);
            break;
        }
        ahead = slid;
    }
    // A slide that turns back on the step he took last frame would shake him between two faces;
    // the previous step is none after a frame he stood still.
    if ((first & kHitWall) && HorizontalDot(gone, mPreviousStep) < 0.0f)
        gone = {0, 0, 0};
    *step = gone;
    return Length(gone) > 0.0f;
}
