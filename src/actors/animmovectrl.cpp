// The animation-driven movement controller: root motion and the per-frame step.
#include "animmovectrl.h"

#include "clump.h"
#include "collision.h"
#include "frame.h"
#include "geometry.h"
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
#include "tsbodies.h"
#include "w3danimobject.h"
#include "w3dcollision.h"
#include "w3dlevel.h"
#include "world.h"
#include "wscene.h"
#include "wvectorutil.h"

#include <algorithm>
#include <cmath>

HB_DEFINE_CLASS_DESC(AnimMoveCtrl, HbRoot);
HB_DEFINE_CLASS_POOL(AnimMoveCtrl, "AnimMoveCtrl", AnimMoveCtrl::kPoolSize);

namespace
{
const Vector kUp = {0, 1, 0};

float Length(const Vector& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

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

float Dot(const Vector& a, const Vector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector Normalised(const Vector& v)
{
    const float length = Length(v);
    return length > 0.0f ? Vector{v.x / length, v.y / length, v.z / length} : Vector{0, 0, 0};
}

Vector Sub(const Vector& a, const Vector& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vector Sum(const Vector& a, const Vector& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vector Scaled(const Vector& v, float k)
{
    return {v.x * k, v.y * k, v.z * k};
}

/// Where a node's bounding sphere's middle stands in the world, moved by offset: the sphere's
/// middle is in the node's own space, and turns with it (a door's, off its hinge).
Vector BoundsMiddle(W3dNode* node, const Vector& offset)
{
    Vector middle;
    Vector::TransformPoint(&middle, &node->GetBoundingSphere()->centre, Frame::GetWorldMatrix(node->GetEngineFrame()));
    return Sum(middle, offset);
}

/// How far behind a body's face a walker's middle stands before the face no longer meets him: a
/// rounding error's worth, so that a walker sliding on its plane still meets it.
constexpr float kBehindFace = 0.05f;

/// Which way a wall-like face pushes a walker whose sphere's centre stands at centre before his
/// step: out, horizontally, from the face's point nearest the centre. Before the face itself that
/// is its normal; beside an edge (a corner he rounds, or the end of a face behind another) the
/// way turns round the edge, so that he slides round a corner and a face hidden behind the one
/// he meets does not hold him. Taken from where he stands, not where the step would take him, a
/// step that would carry his middle through the face still meets it. Straight above or below
/// the point, the face's normal; so too with his middle in the face's plane over its width (a body
/// made with its side through him), where the way from a triangle's edge would run along the face (the other
/// half of a face cut in two) or be a rounding error's.
Vector ContactWay(const Vector& centre, const Vector& a, const Vector& b, const Vector& c, const Vector& normal,
                  float* distance)
{
    const Vector out = Sub(centre, TriangleNearestPoint(&centre, &a, &b, &c));
    *distance = Length(out);
    const Vector flat = {out.x, 0.0f, out.z};
    const Vector side = Normalised(Vector{normal.x, 0.0f, normal.z});
    // In the face's plane only over the face's own width: beside a thin wall's end, in its end
    // face's plane, the way round the end is his.
    const Vector along = {-side.z, 0.0f, side.x};
    const float u = Dot(centre, along), ua = Dot(a, along), ub = Dot(b, along), uc = Dot(c, along);
    const bool inFace = std::fabs(Dot(Sub(centre, a), side)) <= kBehindFace &&
                        u >= std::min({ua, ub, uc}) - kBehindFace && u <= std::max({ua, ub, uc}) + kBehindFace;
    if (Length(flat) > 0.05f * *distance && Length(flat) > 1e-4f && !inFace)
        return Normalised(flat);
    return side;
}

/// Whether a body's face (a side of one of its atomics, which face out of it) stands with its
/// back to a walker whose middle is at centre: he stands inside what it bounds (the body came
/// over him), and it never holds him. Its way from its nearest point would point into the body,
/// and refuse every step out of it. The level's faces are met from either side.
bool FacesAway(const Vector& centre, const Vector& a, const Vector& normal)
{
    return Dot(Sub(centre, a), Normalised(Vector{normal.x, 0.0f, normal.z})) < -kBehindFace;
}

/// The push of a test: the way out of the face met nearest the walker. Several faces may be met
/// at once (two boxes meeting, a face cut in triangles, the end of a face behind another); the
/// nearest is the one the walker stands against, and sliding along it brings him to the next.
struct NearestContact
{
    static constexpr int32_t kMost = 8;
    float distance = 3.4028235e38f;
    Vector way = {0, 0, 0};
    /// The faces met, nearest kept when more are.
    float distances[kMost];
    Vector ways[kMost];
    int32_t count = 0;

    void Offer(float at, const Vector& out)
    {
        if (at < distance)
        {
            distance = at;
            way = out;
        }
        int32_t slot = count < kMost ? count++ : -1;
        for (int32_t i = 0; slot < 0 && i < kMost; ++i)
            if (distances[i] > at)
                slot = i;
        if (slot >= 0)
        {
            distances[slot] = at;
            ways[slot] = out;
        }
    }
    /// The way out of the nearest other face met whose way turns from the nearest's (the second
    /// face of a corner he stands in); zero when none.
    Vector Other() const
    {
        float best = 3.4028235e38f;
        Vector other = {0, 0, 0};
        for (int32_t i = 0; i < count; ++i)
            if (distances[i] < best && Dot(ways[i], way) < 0.996f)
            {
                best = distances[i];
                other = ways[i];
            }
        return other;
    }
};

/// A body met as a whole: the upright run of its middles (at x, z, from low up to high) and the
/// radius round it. A figure's is its body from its feet to its head; a sphere's is a point.
struct Capsule
{
    float x, z, low, high, radius;
};

Capsule SphereCapsule(const Sphere& s)
{
    return {s.centre.x, s.centre.z, s.centre.y, s.centre.y, s.radius};
}

/// How far apart two bodies' middles are where they come nearest.
float Apart(const Capsule& a, const Capsule& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    const float gap = std::max({0.0f, b.low - a.high, a.low - b.high});
    return std::sqrt(dx * dx + dz * dz + gap * gap);
}

bool Meet(const Capsule& a, const Capsule& b)
{
    return Apart(a, b) < a.radius + b.radius;
}

/// The column at the capsule's place and radius from the feet up to the head.
void Stand(Capsule* c, float feet, float head)
{
    c->low = std::min(c->low, feet + c->radius);
    c->high = std::max(c->high, head - c->radius);
    if (c->high < c->low)
        c->high = c->low = 0.5f * (feet + head);
}

/// A figure's body: each sphere of its movement set that holds no other volume (a waist, as the
/// level scripts hang one on every figure) stands for an upright column at its place from the
/// figure's feet (its node) to its head. His head is where his pose puts it: the model's second
/// shooting frame, which the level scripts name on the head's bone (lower crouched, rolling or
/// lying); without one, twice as high as its lowest sphere's middle, its waist. Its highest
/// sphere's top, when higher, bounds it too. None when its set holds no such sphere: its body is
/// then its set's other volumes, or its bounds.
struct FigureBody
{
    static constexpr int32_t kMaxColumns = 8;
    Capsule columns[kMaxColumns];
    /// Where each column's sphere hangs (its middle's height).
    float middles[kMaxColumns];
    int32_t count = 0;
    float feet = 0.0f;
    float head = 0.0f;
};

/// The height of the figure's head as his pose puts it, when the scripts named it: the model's
/// second shooting frame.
bool HeadHeight(W3dNode* node, float* y)
{
    auto* model = HbCastTo<W3dAnimObject>(node);
    Frame* head = model ? model->GetShootFrame(1) : nullptr;
    if (!head)
        return false;
    *y = Frame::GetWorldMatrix(head)->pos.y;
    return true;
}

/// The lowest of the figure's waist spheres' middles: where his body stops being his legs.
float LowestMiddle(const FigureBody& me)
{
    float waist = 3.4028235e38f;
    for (int32_t k = 0; k < me.count; ++k)
        waist = std::min(waist, me.middles[k]);
    return waist;
}

/// held: the figure's controller, which holds his head's height over the gait's bob.
void FigureOf(W3dNode* node, const Vector& offset, FigureBody* out, const AnimMoveCtrl* held)
{
    out->count = 0;
    Frame* frame = node ? node->GetEngineFrame() : nullptr;
    if (!frame)
        return;
    const W3dCollisionNode* root = node->GetMoveCollisionSet().GetRoot();
    out->feet = Frame::GetWorldMatrix(frame)->pos.y + offset.y;
    out->head = out->feet;
    float waist = 3.4028235e38f;
    for (W3dCollisionNode* v = const_cast<W3dCollisionNode*>(root); v && out->count < FigureBody::kMaxColumns;
         v = W3dCollisionNode::NextInSubtree(root, v))
        if (TsIsWaist(v))
        {
            const Sphere s = *v->GetWorldSphere();
            const float y = s.centre.y + offset.y;
            out->middles[out->count] = y;
            out->columns[out->count++] = {s.centre.x + offset.x, s.centre.z + offset.z, y, y, s.radius};
            out->head = std::max(out->head, y + s.radius);
            waist = std::min(waist, y);
        }
    if (!out->count)
        return;
    float head = 0.0f;
    if (held && held->GetHeadAbove() >= 0.0f)
        out->head = std::max(out->head, out->feet + held->GetHeadAbove());
    else if (HeadHeight(node, &head))
        out->head = std::max(out->head, head + offset.y);
    else
        out->head = std::max(out->head, out->feet + 2.0f * (waist - out->feet));
    for (int32_t i = 0; i < out->count; ++i)
        Stand(&out->columns[i], out->feet, out->head);
}

/// Spheres along the capsule, close enough that its side between two of them stands nearly its
/// radius out.
void SpheresAlong(const Capsule& c, Sphere* out, int32_t* count, int32_t most)
{
    const float spacing = std::max(0.5f * c.radius, 1.0f);
    const int32_t n = std::min(most - *count, 1 + int32_t(std::ceil((c.high - c.low) / spacing)));
    for (int32_t i = 0; i < n; ++i)
    {
        const float y = n > 1 ? c.low + (c.high - c.low) * float(i) / float(n - 1) : 0.5f * (c.low + c.high);
        out[(*count)++] = {{c.x, y, c.z}, c.radius};
    }
}

/// Bits of a special wall (a ladder's top or foot) in the colour's third byte, apart from the
/// surface's flags.
constexpr uint8_t kSpecialWallBits = 0x80 | 0x10;

/// What a wall query gathers: the horizontal step it faces, the nearest wall met and the last
/// special wall counted (a ladder's face among plain walls is met whatever order the tree gives
/// the triangles in).
struct WallQuery
{
    /// The controller asking: it tells where the level's solids stand.
    const AnimMoveCtrl* self;
    Vector step;
    /// Faces met only below this height (a figure's head).
    float top;
    NearestContact contact;
    int32_t hits;
    /// The faces met with his middle behind them: inside a solid of the level those never hold
    /// him; a face met from behind outside one (a wall's back) holds him as any other.
    NearestContact behind;
    int32_t behindHits;
    bool special;
    Vector specialNormal;
    Vector specialPoints[3];
    Rgba specialColour;
};

CollisionTriangle* OnWallTriangle(IntersectionPrimitive* primitive, WorldSector* sector, CollisionTriangle* triangle,
                                  float, void* data)
{
    auto* query = static_cast<WallQuery*>(data);
    const Vector n = Normalised(triangle->normal);
    if (std::fabs(n.y) >= 0.1f || !triangle->vertices[0] || !triangle->vertices[1] || !triangle->vertices[2])
        return triangle;
    // Only walls count, and only where the step runs into them.
    const Vector& at = primitive->data.sphere.centre;
    const Vector before = {at.x - query->step.x, at.y - query->step.y, at.z - query->step.z};
    const Vector nearest =
        TriangleNearestPoint(&before, triangle->vertices[0], triangle->vertices[1], triangle->vertices[2]);
    if (nearest.y > query->top + kBehindFace)
        return triangle;
    float distance = 0.0f;
    const Vector way =
        ContactWay(before, *triangle->vertices[0], *triangle->vertices[1], *triangle->vertices[2], n, &distance);
    if (way.x * query->step.x + way.z * query->step.z >= 0.0f)
        return triangle;
    if (FacesAway(before, *triangle->vertices[0], n))
    {
        // Seen from behind above his middle, a face of a solid that stands over him (he stood up
        // or came out of a roll under a slab his head now reaches into) never holds him walking
        // out from under it; the solid is judged where it stands just behind the face.
        if (nearest.y > before.y + kBehindFace)
        {
            const Vector flat = Normalised(Vector{n.x, 0.0f, n.z});
            const Vector under = {nearest.x - flat.x, nearest.y + 1.0f, nearest.z - flat.z};
            if (query->self && query->self->InsideLevelSolid(under))
                return triangle;
        }
        query->behind.Offer(distance, way);
        ++query->behindHits;
    }
    else
    {
        query->contact.Offer(distance, way);
        ++query->hits;
    }
    const Rgba colour = CollisionTriangleGetMaterialColor(sector, triangle->index);
    if (!(colour.blue & kSpecialWallBits))
        return triangle;
    query->special = true;
    query->specialNormal = n;
    for (int32_t i = 0; i < 3; ++i)
        query->specialPoints[i] = triangle->vertices[i] ? *triangle->vertices[i] : Vector{0, 0, 0};
    query->specialColour = colour;
    return triangle;
}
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
    // Nothing holds his pose back once he has no controller to measure it.
    motor.SetDrawnShift(Vector{0, 0, 0});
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
    if (mModel)
        mModel->GetMotor().SetDrawnShift(Vector{0, 0, 0});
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

namespace
{
/// How far his legs and, above his waist, his chest reach out from his middle: a drop never lands
/// him with a face that stands over his knees nearer than these.
constexpr float kLegsReach = 6.0f;
constexpr float kChestReach = 16.0f;
/// How far over a ledge's side the ground he is held on is looked for.
constexpr float kLedgeFoot = 0.5f;

/// The nearest wall face to an upright line (at x, z) over a band of heights: its reach out from
/// the line at each height (legs up to the waist, chest above), and the face met furthest inside it.
struct LedgeQuery
{
    float x, z;
    float low, waist, high;
    /// The most a face stands inside his reach, where (its nearest point's x, z) and its normal.
    float depth;
    float nearestX, nearestZ;
    float distance;
    Vector normal;
    bool legs;
};

/// The horizontal distance from (x, z) to the triangle's part between the heights low and high,
/// and its nearest point there; false when no part of it lies between them.
bool BandDistance(const Vector* const corners[3], float low, float high, float x, float z, float* distance,
                  float* nearestX, float* nearestZ)
{
    // The triangle clipped by the two heights: at most five corners.
    Vector polygon[8], clipped[8];
    int32_t count = 3;
    for (int32_t i = 0; i < 3; ++i)
        polygon[i] = *corners[i];
    for (int32_t side = 0; side < 2; ++side)
    {
        const auto keeps = [&](const Vector& v) { return side == 0 ? v.y >= low : v.y <= high; };
        const float level = side == 0 ? low : high;
        int32_t kept = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            const Vector& a = polygon[i];
            const Vector& b = polygon[(i + 1) % count];
            if (keeps(a))
                clipped[kept++] = a;
            if (keeps(a) != keeps(b))
            {
                const float t = (level - a.y) / (b.y - a.y);
                clipped[kept++] = {a.x + (b.x - a.x) * t, level, a.z + (b.z - a.z) * t};
            }
        }
        count = kept;
        for (int32_t i = 0; i < count; ++i)
            polygon[i] = clipped[i];
        if (!count)
            return false;
    }
    // Seen from above: inside the clipped part (a face leaning over him), or the nearest of its
    // sides.
    bool inside = count >= 3;
    float sign = 0.0f;
    float best = 3.4028235e38f;
    for (int32_t i = 0; i < count; ++i)
    {
        const Vector& a = polygon[i];
        const Vector& b = polygon[(i + 1) % count];
        const float ex = b.x - a.x, ez = b.z - a.z;
        const float cross = ex * (z - a.z) - ez * (x - a.x);
        if (std::fabs(cross) > 1e-4f)
        {
            if (sign != 0.0f && (cross > 0.0f) != (sign > 0.0f))
                inside = false;
            sign = cross;
        }
        const float length = ex * ex + ez * ez;
        const float t = length > 0.0f ? std::clamp(((x - a.x) * ex + (z - a.z) * ez) / length, 0.0f, 1.0f) : 0.0f;
        const float px = a.x + ex * t, pz = a.z + ez * t;
        const float d = std::hypot(x - px, z - pz);
        if (d < best)
        {
            best = d;
            *nearestX = px;
            *nearestZ = pz;
        }
    }
    if (inside && sign != 0.0f)
    {
        best = 0.0f;
        *nearestX = x;
        *nearestZ = z;
    }
    *distance = best;
    return true;
}

CollisionTriangle* OnLedgeTriangle(IntersectionPrimitive*, WorldSector*, CollisionTriangle* triangle, float, void* data)
{
    auto* query = static_cast<LedgeQuery*>(data);
    const Vector n = Normalised(triangle->normal);
    if (std::fabs(n.y) >= 0.1f || !triangle->vertices[0] || !triangle->vertices[1] || !triangle->vertices[2])
        return triangle;
    const Vector* const corners[3] = {triangle->vertices[0], triangle->vertices[1], triangle->vertices[2]};
    const float bands[2][3] = {{query->low, std::min(query->waist, query->high), kLegsReach},
                               {std::max(query->waist, query->low), query->high, kChestReach}};
    for (const auto& band : bands)
    {
        float distance = 0.0f, px = 0.0f, pz = 0.0f;
        if (band[1] <= band[0] || !BandDistance(corners, band[0], band[1], query->x, query->z, &distance, &px, &pz))
            continue;
        if (band[2] - distance > query->depth)
        {
            query->depth = band[2] - distance;
            query->distance = distance;
            query->nearestX = px;
            query->nearestZ = pz;
            query->normal = n;
            query->legs = band[2] == kLegsReach;
        }
    }
    return triangle;
}
} // namespace

bool AnimMoveCtrl::ApplyStep(const Vector& step, Vector* taken)
{
    if (!(mMoveFlags & kFollowGround))
    {
        Frame::Translate(mModel->GetEngineFrame(), &step, 2);
        return true;
    }
    TsActor* actor = GetActor();
    Frame* frame = mModel->GetEngineFrame();
    const Matrix before = frame->modelling;
    const float tested = Frame::GetWorldMatrix(frame)->pos.y + step.y;
    const bool walled = (mMode & kModeWalls) && !(mMode & kModeApproach);
    if (actor && SetOnGround(actor, step, before, tested, walled, false))
        return true;
    // With no wall test to take him up to what stops him, he goes the share of the step that is
    // clear (to a sixteenth of it), as a walker whose walls are tested does.
    for (float share = 0.5f; actor && !walled && share >= 1.0f / 16.0f; share *= 0.5f)
    {
        const Vector part = Scaled(step, share);
        if (SetOnGround(actor, part, before, Frame::GetWorldMatrix(frame)->pos.y + part.y, false, false))
        {
            if (taken)
                *taken = part;
            return true;
        }
    }
    mResultFlags |= kGroundRefused;
    return false;
}

int32_t AnimMoveCtrl::PlaceOnGround(const Vector* offset)
{
    TsActor* actor = GetActor();
    Frame* frame = mModel ? mModel->GetEngineFrame() : nullptr;
    // The rule's own snaps come back here through the actor: they are the line under his middle.
    if (!actor || !frame || mSettling)
        return actor ? actor->TsActor::SnapToGround(offset) : 0;
    const Vector step = offset ? *offset : Vector{0, 0, 0};
    const Matrix before = frame->modelling;
    return SetOnGround(actor, step, before, Frame::GetWorldMatrix(frame)->pos.y + step.y, false, true) ? 1 : 0;
}

bool AnimMoveCtrl::LegsInLedge(const Vector& offset, float tested, LedgeContact* contact) const
{
    // The wall test met the faces at the height he stepped at, from his body's lowest sphere up:
    // a drop brings that band down, and the side of the ledge he left (or a low thing on it) may
    // stand in his legs at the new height, where no wall test looked.
    FigureBody figure;
    FigureOf(mModel, offset, &figure, this);
    if (!figure.count)
        return false;
    float lowest = 3.4028235e38f;
    for (int32_t k = 0; k < figure.count; ++k)
        lowest = std::min(lowest, figure.middles[k] - figure.columns[k].radius);
    return FaceInBody(offset, -3.4028235e38f, tested + lowest - figure.feet, contact);
}

bool AnimMoveCtrl::FaceInBody(const Vector& offset, float from, float to, LedgeContact* contact) const
{
    FigureBody figure;
    FigureOf(mModel, offset, &figure, this);
    if (!figure.count || !mStaticWorld)
        return false;
    float lowest = 3.4028235e38f, waist = 3.4028235e38f;
    for (int32_t k = 0; k < figure.count; ++k)
    {
        lowest = std::min(lowest, figure.middles[k] - figure.columns[k].radius);
        waist = std::min(waist, figure.middles[k]);
    }
    LedgeQuery query = {};
    query.low = std::max(lowest, from);
    query.waist = waist;
    query.high = std::min(to, figure.head);
    if (query.high - query.low <= 0.01f)
        return false;
    for (int32_t k = 0; k < figure.count && query.depth <= 0.0f; ++k)
    {
        query.x = figure.columns[k].x;
        query.z = figure.columns[k].z;
        const float half = 0.5f * (query.high - query.low);
        IntersectionPrimitive column;
        column.type = kIntersectSphere;
        column.data.sphere.centre = {query.x, query.low + half, query.z};
        column.data.sphere.radius = std::sqrt(half * half + kChestReach * kChestReach);
        World::ForAllTriangleIntersections(mStaticWorld, &column, OnLedgeTriangle, &query);
    }
    if (query.depth <= 0.0f)
        return false;
    if (contact)
    {
        contact->feet = figure.feet;
        contact->stepUp = lowest - figure.feet;
        contact->distance = query.distance;
        contact->depth = query.depth;
        contact->legs = query.legs;
        // Which way the ledge lies from his middle: to the face's nearest point, or back through
        // the face when his middle stands on it.
        contact->across = Vector{query.nearestX - query.x, 0.0f, query.nearestZ - query.z};
        if (query.distance > 1e-3f)
            contact->across = Scaled(contact->across, 1.0f / query.distance);
        else
            contact->across = Normalised(Vector{-query.normal.x, 0.0f, -query.normal.z});
    }
    return true;
}

bool AnimMoveCtrl::BodyInFaces(float tested, bool walled, LedgeContact* contact) const
{
    constexpr float kAll = 3.4028235e38f;
    const Vector here = {0, 0, 0};
    if (!walled)
        return FaceInBody(here, -kAll, kAll, contact);
    // The wall test looked from his lowest sphere to his head at the height tested.
    FigureBody figure;
    FigureOf(mModel, here, &figure, this);
    if (!figure.count)
        return false;
    const float moved = figure.feet - tested;
    float lowest = 3.4028235e38f;
    for (int32_t k = 0; k < figure.count; ++k)
        lowest = std::min(lowest, figure.middles[k] - figure.columns[k].radius);
    if (moved < 0.0f)
        return FaceInBody(here, -kAll, lowest - moved, contact);
    return moved > 0.0f && FaceInBody(here, figure.head - moved, kAll, contact);
}

bool AnimMoveCtrl::SetOnGround(TsActor* actor, const Vector& step, const Matrix& before, float tested, bool walled,
                               bool placed)
{
    const bool was = mSettling;
    mSettling = true;
    const bool set = SettleOnGround(actor, step, before, tested, walled, placed);
    mSettling = was;
    return set;
}

bool AnimMoveCtrl::SettleOnGround(TsActor* actor, const Vector& step, const Matrix& before, float tested, bool walled,
                                  bool placed)
{
    Frame* frame = mModel->GetEngineFrame();
    if (!actor->SnapToGround(&step))
        return false;
    LedgeContact contact;
    if (!BodyInFaces(tested, walled, &contact))
        return true;
    const Matrix landed = frame->modelling;
    // A face in his legs whose top is ground he reaches stands under his foot: he stays on the top
    // of a ledge he came down from until he has walked clear of its side, and steps up on to a rise
    // where his legs meet it. The top is ground he could step on to from where his step was tested
    // (his own step's rise where his walls were tested, the snap's reach else).
    if (contact.legs && Length(contact.across) > 0.0f)
    {
        Frame::Transform(frame, &before, kCombineReplace);
        const Vector over = Scaled(contact.across, contact.distance + kLedgeFoot);
        const Vector onTop = Sum(step, over);
        const float reach = walled ? contact.stepUp : TsActor::kSnapHalfHeight;
        float top = 0.0f;
        if (actor->FindGround(&onTop, &top) && top >= contact.feet + contact.stepUp && top <= tested + reach &&
            actor->SnapToGround(&onTop))
        {
            const Vector back = {-over.x, 0.0f, -over.z};
            Frame::Translate(frame, &back, 2);
            if (!BodyInFaces(tested, walled, nullptr))
                return true;
        }
    }
    if (placed)
    {
        // A placement lands beside what it would stand in: out of its side by what his reach lacks,
        // a few faces over; where none is clear, where the snap put him.
        constexpr int32_t kTries = 3;
        Frame::Transform(frame, &landed, kCombineReplace);
        LedgeContact met = contact;
        for (int32_t i = 0; i < kTries && Length(met.across) > 0.0f; ++i)
        {
            const float reach = met.legs ? kLegsReach : kChestReach;
            const Vector out = Scaled(met.across, -(reach - met.distance + kLedgeFoot));
            if (!actor->SnapToGround(&out))
                break;
            if (!BodyInFaces(tested, false, &met))
                return true;
        }
        Frame::Transform(frame, &landed, kCombineReplace);
        return true;
    }
    // A step that meets no walls (a guard on his path) goes on where it leaves him no deeper in a
    // face than he stood before it: what he came to stand in by other means never holds him.
    Frame::Transform(frame, &before, kCombineReplace);
    if (!walled)
    {
        LedgeContact was;
        const float depth = BodyInFaces(tested, false, &was) ? was.depth : 0.0f;
        if (contact.depth <= depth + 0.01f)
        {
            Frame::Transform(frame, &landed, kCombineReplace);
            return true;
        }
    }
    // No ground to stand on clear of the face: the step is not taken.
    Frame::Transform(frame, &before, kCombineReplace);
    return false;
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
        BlendVectorByFrameTime(&probe.smoothedPush, &step, 50.0f, frameSeconds, &probe.smoothedPush);
        // The smoothed push moves the actor now, before its own step: the probe eases off a
        // wall instead of jerking.
        if (Length(probe.smoothedPush) > 0.0f)
            ApplyStep(probe.smoothedPush);
    }
}

void AnimMoveCtrl::HoldHead()
{
    float head = 0.0f;
    Frame* frame = mModel ? mModel->GetEngineFrame() : nullptr;
    if (!frame || !HeadHeight(mModel, &head))
    {
        mHeadAbove = -1.0f;
        return;
    }
    const float above = std::max(0.0f, head - Frame::GetWorldMatrix(frame)->pos.y);
    const int64_t now = HbGameClock::Instance()->mGameTime;
    const auto hold = int64_t(kHeadHoldSeconds * double(HbPerformanceFrequency()));
    if (mHeadAbove < 0.0f || above >= mHeadAbove || now - mHeadAboveAt > hold || now < mHeadAboveAt)
    {
        mHeadAbove = above;
        mHeadAboveAt = now;
    }
}

void AnimMoveCtrl::Step()
{
    HoldHead();
    // A body that came over him since his last step (made, moved, turned or swung there) puts him
    // out of it first.
    PutOutOfBodies();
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
            if (ReachMeets(facing, mReach) || (over && ReachMeets(Scaled(facing, -1.0f), mReach)))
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
    mPreviousStep = {0, 0, 0};
    if (length > 0.0f && ApplyStep(world, &world))
    {
        mLastDistance = Length(world);
        mPreviousStep = world;
        // A step that meets no bodies (a climb off a ladder's top, a script's move) may carry him
        // into one: he is put out of it in the frame he steps there, never seen standing in it.
        if (!(mMode & kModeActors))
            PutOutOfBodies();
    }
    KeepHeadOut(asked);
    mLastStood = Frame::GetWorldMatrix(frame)->pos;
    mLastStoodKnown = true;
    ClearFrame();
}

bool AnimMoveCtrl::TestWallSphere(const Sphere& bounds, const Vector& step, Vector* push, bool record, Vector* other,
                                  float top)
{
    if (!mStaticWorld)
        return false;
    IntersectionPrimitive sphere;
    sphere.type = kIntersectSphere;
    sphere.data.sphere = bounds;
    WallQuery query = {};
    query.self = this;
    query.step = step;
    query.top = top;
    World::ForAllTriangleIntersections(mStaticWorld, &sphere, OnWallTriangle, &query);
    if (query.behindHits)
    {
        const Vector before = Sub(bounds.centre, step);
        if (!InsideLevelSolid(before))
        {
            for (int32_t i = 0; i < query.behind.count; ++i)
                query.contact.Offer(query.behind.distances[i], query.behind.ways[i]);
            query.hits += query.behindHits;
        }
    }
    if (!query.hits)
        return false;
    *push = query.contact.way;
    if (other)
        *other = query.contact.Other();
    if (record && query.special)
    {
        mWall.set = 1;
        mWall.normal = query.specialNormal;
        for (int32_t i = 0; i < 3; ++i)
            mWall.points[i] = query.specialPoints[i];
        mWall.colour[0] = query.specialColour.red;
        mWall.colour[1] = query.specialColour.green;
        mWall.colour[2] = query.specialColour.blue;
        mWall.colour[3] = query.specialColour.alpha;
    }
    return true;
}

namespace
{
/// Counts the faces a line crosses.
CollisionTriangle* CountCrossing(IntersectionPrimitive*, WorldSector*, CollisionTriangle* triangle, float, void* data)
{
    ++*static_cast<int32_t*>(data);
    return triangle;
}
} // namespace

bool AnimMoveCtrl::InsideLevelSolid(const Vector& point) const
{
    if (!mStaticWorld)
        return false;
    // A line meets only the faces it runs against: from far off to the point it crosses the faces
    // by which it goes into solids, from the point out those by which it comes out of them going
    // back. Each solid it passes through whole counts once in each; one that holds the point only
    // going in. A face the level meets from both sides (two) counts in both. A little off the
    // point's height, so as not to run along a top; out only just past the level, since a line's
    // ends are met within a share of its length.
    const Vector at = {point.x, point.y + 0.37f, point.z};
    const Vector far = {std::max(point.x, mStaticWorld->box.sup.x) + 100.0f, point.y + 0.37f, point.z + 0.73f};
    IntersectionPrimitive line;
    line.type = kIntersectLine;
    int32_t in = 0, out = 0;
    line.data.line = {far, at};
    World::ForAllTriangleIntersections(mStaticWorld, &line, CountCrossing, &in);
    line.data.line = {at, far};
    World::ForAllTriangleIntersections(mStaticWorld, &line, CountCrossing, &out);
    return in > out;
}

namespace
{
struct FineSpheres
{
    const W3dCollisionNode* nodes[64];
    int32_t count;
};

void CollectFineSpheres(W3dCollisionNode* root, FineSpheres* out)
{
    for (W3dCollisionNode* volume = root; volume && out->count < 64;
         volume = W3dCollisionNode::NextInSubtree(root, volume))
        if (volume->kind & W3dCollisionNode::kFrameSphere)
            out->nodes[out->count++] = volume;
}
} // namespace

bool AnimMoveCtrl::TestFineSpheres(const Vector& offset, const Vector& step, bool* found)
{
    FineSpheres fine;
    fine.count = 0;
    CollectFineSpheres(mModel->GetMoveCollisionSet().GetRoot(), &fine);
    *found = fine.count > 0;
    if (!fine.count)
        return false;
    // The spheres hang on the model's bones: the node goes to the candidate place for the
    // test and comes back after it.
    Frame* frame = mModel->GetEngineFrame();
    const Matrix saved = frame->modelling;
    Frame::Translate(frame, &offset, 2);
    bool hit = false;
    for (int32_t i = 0; i < fine.count && !hit; ++i)
    {
        const Sphere sphere = *fine.nodes[i]->GetWorldSphere();
        Vector push = {0, 0, 0}, other = {0, 0, 0};
        // What this sphere touches is what the body touches: its special wall is recorded.
        if (TestWallSphere(sphere, step, &push, true, &other))
        {
            mPush = push;
            mPushOther = other;
            hit = true;
        }
    }
    // A figure's body goes on up to its head: a lintel or an overhang above its waist stops it.
    // What is below its waist's sphere it steps on to, as the ground lets it. What the head meets
    // marks no special wall: the spheres at the waist say what he stands against.
    FigureBody figure;
    FigureOf(mModel, Vector{0, 0, 0}, &figure, this);
    // Above the waist his body is upright and flat-topped: spheres up to his head, met only by the
    // faces that reach below it, so that he keeps his whole reach from an overhang just under his
    // head's height and walks under one just over it.
    for (int32_t k = 0; k < figure.count && !hit; ++k)
    {
        const float head = figure.head;
        if (head <= figure.middles[k])
            continue;
        Capsule upper = figure.columns[k];
        upper.high = head;
        upper.low = std::min(figure.middles[k] + 0.5f * upper.radius, head);
        constexpr int32_t kMost = 16;
        Sphere spheres[kMost];
        int32_t count = 0;
        SpheresAlong(upper, spheres, &count, kMost);
        for (int32_t i = 0; i < count && !hit; ++i)
        {
            Vector push = {0, 0, 0}, other = {0, 0, 0};
            if (TestWallSphere(spheres[i], step, &push, false, &other, head))
            {
                mPush = push;
                mPushOther = other;
                hit = true;
            }
        }
    }
    Frame::Transform(frame, &saved, kCombineReplace);
    return hit;
}

bool AnimMoveCtrl::TestWalls(const Vector& from, const Vector& step)
{
    if (!mStaticWorld || !mModel)
        return false;
    const Sphere* bounds = mModel->GetBoundingSphere();
    Sphere sphere;
    sphere.centre = BoundsMiddle(mModel, Sum(from, step));
    sphere.radius = bounds->radius;
    Vector push = {0, 0, 0}, other = {0, 0, 0};
    // The whole body's sphere only says that a wall is near; it records no special wall, which
    // the finer spheres do when they meet it (a ladder's face 40 to 70 away from the hero is
    // not touched). A figure's body reaches its head, which the model's bounds need not.
    FigureBody figure;
    FigureOf(mModel, Vector{0, 0, 0}, &figure, this);
    if (figure.count)
    {
        bool found = false;
        return TestFineSpheres(Sum(from, step), step, &found);
    }
    if (!TestWallSphere(sphere, step, &push, false, &other))
        return false;
    mPush = push;
    mPushOther = other;
    // The whole body's sphere met a wall: the finer spheres, when the model has them, decide.
    bool found = false;
    const bool fineHit = TestFineSpheres(Sum(from, step), step, &found);
    // Without finer spheres the body's sphere is what touches.
    if (!found)
        TestWallSphere(sphere, step, &push, true);
    return !found || fineHit;
}

namespace
{
/// Whether the node has something a walker can meet: placed in a scene, with a movement
/// collision tree or a model.
bool HasBodyInLevel(W3dNode* node)
{
    return node->GetScene() && NodeHasBody(node, node->GetMoveCollisionSet());
}

/// What a walker's body is at a candidate place: his figure's columns, or without any his whole
/// model's bounds; and the spheres along them that the sides of a body's faces are met by.
struct WalkerBody
{
    FigureBody figure;
    static constexpr int32_t kMaxSpheres = 24;
    Sphere spheres[kMaxSpheres];
    int32_t count = 0;
};

void WalkerBodyOf(W3dNode* model, const Vector& offset, WalkerBody* out, const AnimMoveCtrl* held)
{
    FigureOf(model, offset, &out->figure, held);
    if (!out->figure.count)
    {
        out->figure.columns[0] = SphereCapsule({BoundsMiddle(model, offset), model->GetBoundingSphere()->radius});
        out->figure.count = 1;
    }
    out->count = 0;
    for (int32_t i = 0; i < out->figure.count; ++i)
        SpheresAlong(out->figure.columns[i], out->spheres, &out->count, WalkerBody::kMaxSpheres);
}

/// Another actor's body as a walker meets it: the columns of a figure (the hero's of his
/// collision distance when a script gave him one), or one sphere (a model's bounds); and the
/// sides of its movement set's atomics.
struct OtherBody
{
    FigureBody figure;
    const W3dCollisionNode* tree = nullptr;
};

/// The hero stands for his own body: his figure's columns, or one at his place up to his model's
/// top, of his collision distance when a script gave him one.
void HeroBodyOf(TsActor* hero, W3dNode* node, OtherBody* out)
{
    FigureOf(node, Vector{0, 0, 0}, &out->figure, hero->GetMoveController());
    const Sphere* bounds = node->GetBoundingSphere();
    if (!out->figure.count)
    {
        const Vector& at = Frame::GetWorldMatrix(node->GetEngineFrame())->pos;
        out->figure.feet = at.y;
        out->figure.head = std::max(at.y, BoundsMiddle(node, Vector{0, 0, 0}).y + bounds->radius);
        const float middle = 0.5f * (out->figure.feet + out->figure.head);
        out->figure.columns[0] = {at.x, at.z, middle, middle, bounds->radius};
        out->figure.count = 1;
    }
    for (int32_t i = 0; i < out->figure.count; ++i)
    {
        Capsule& c = out->figure.columns[i];
        if (hero->mActorCollisionDistance > 0)
            c.radius = float(hero->mActorCollisionDistance);
        c.low = c.high = 0.5f * (c.low + c.high);
        Stand(&c, out->figure.feet, out->figure.head);
    }
    out->tree = nullptr;
}

/// The horizontal way from a body's middle out to the walker's, when the walker's step heads into
/// it (zero otherwise).
Vector AwayFrom(float bodyX, float bodyZ, float walkerX, float walkerZ, const Vector& step)
{
    const Vector out = Normalised(Vector{walkerX - bodyX, 0.0f, walkerZ - bodyZ});
    return out.x * step.x + out.z * step.z < 0.0f ? out : Vector{0, 0, 0};
}

struct Candidate
{
    TsActor* actor;
    float distance;
    OtherBody body;
};

struct BodyQuery
{
    const Sphere* sphere;
    Vector step;
    /// The model's frame: a body's triangles come in its own space, turned and moved with it.
    const Matrix* world;
    NearestContact* contact;
    bool hit;
};

CollisionTriangle* OnBodyTriangle(IntersectionPrimitive*, CollisionTriangle* triangle, float, void* data)
{
    auto* query = static_cast<BodyQuery*>(data);
    if (!triangle->vertices[0] || !triangle->vertices[1] || !triangle->vertices[2])
        return triangle;
    Vector n = triangle->normal;
    Vector corners[3];
    for (int32_t i = 0; i < 3; ++i)
        corners[i] = *triangle->vertices[i];
    if (query->world)
    {
        const Vector local = n;
        Vector::TransformVector(&n, &local, query->world);
        for (Vector& corner : corners)
        {
            const Vector at = corner;
            Vector::TransformPoint(&corner, &at, query->world);
        }
    }
    n = Normalised(n);
    // As for the level's walls: a side, met where the step runs into it.
    if (std::fabs(n.y) >= 0.1f)
        return triangle;
    const Vector& at = query->sphere->centre;
    const Vector before = {at.x - query->step.x, at.y - query->step.y, at.z - query->step.z};
    if (FacesAway(before, corners[0], n))
        return triangle;
    float distance = 0.0f;
    const Vector way = ContactWay(before, corners[0], corners[1], corners[2], n, &distance);
    if (way.x * query->step.x + way.z * query->step.z < 0.0f)
    {
        query->hit = true;
        query->contact->Offer(distance, way);
    }
    return triangle;
}

void TestBodyAtomic(Atomic* atomic, void* data)
{
    auto* query = static_cast<BodyQuery*>(data);
    Frame* frame = atomic->object.frame;
    query->world = frame ? Frame::GetWorldMatrix(frame) : nullptr;
    IntersectionPrimitive sphere;
    sphere.type = kIntersectSphere;
    sphere.data.sphere = *query->sphere;
    Atomic::ForAllIntersections(atomic, &sphere, OnBodyTriangle, query);
}

/// Whether one of the walker's spheres meets, facing the step, a wall-like side of the tree's
/// atomics; the nearest met gives the push.
bool TouchesSides(const W3dCollisionNode* root, const WalkerBody& walker, const Vector& step, NearestContact* contact)
{
    bool hit = false;
    for (W3dCollisionNode* v = const_cast<W3dCollisionNode*>(root); v; v = W3dCollisionNode::NextInSubtree(root, v))
        if (v->kind & (W3dCollisionNode::kAtomic | W3dCollisionNode::kNode))
            for (int32_t i = 0; i < walker.count; ++i)
            {
                BodyQuery query = {&walker.spheres[i], step, nullptr, contact, false};
                v->ForAllAtomics(TestBodyAtomic, &query);
                hit = hit || query.hit;
            }
    return hit;
}

/// Whether one of the walker's columns meets one of the body's as the step heads into it, pushed
/// out from its middle; the nearest met gives the push. A walker already within it may leave.
bool TouchesColumns(const FigureBody& body, const WalkerBody& walker, const Vector& step, NearestContact* contact)
{
    bool hit = false;
    for (int32_t i = 0; i < body.count; ++i)
        for (int32_t k = 0; k < walker.figure.count; ++k)
        {
            const Capsule& other = body.columns[i];
            const Capsule& mine = walker.figure.columns[k];
            if (!Meet(other, mine))
                continue;
            const Vector out = AwayFrom(other.x, other.z, mine.x, mine.z, step);
            if (Length(out) == 0.0f)
                continue;
            hit = true;
            contact->Offer(std::hypot(mine.x - other.x, mine.z - other.z) - other.radius, out);
        }
    return hit;
}

/// An atomic's body seen from above: its sides (its wall-like faces: where each runs on the
/// ground, its outward normal and the heights it spans) and the heights the whole spans. Enough
/// for a box (or a box's turned copy), which is what scripts give bodies; null sides for more.
struct Piece
{
    static constexpr int32_t kMaxSides = 24;
    struct Side
    {
        float ax, az, bx, bz; ///< its ends on the ground
        float nx, nz;         ///< its outward normal
    };
    Side sides[kMaxSides];
    int32_t count = 0;
    float low = 3.4028235e38f, high = -3.4028235e38f;
    bool whole = true;
};

void PieceOf(Atomic* atomic, Piece* out)
{
    *out = Piece{};
    Geometry* g = atomic ? atomic->geometry : nullptr;
    if (!g || g->numMorphTargets < 1 || !g->morphTargets || !g->morphTargets[0].positions || !g->triangles)
    {
        out->whole = false;
        return;
    }
    const Vector* positions = g->morphTargets[0].positions;
    Frame* frame = atomic->object.frame;
    const Matrix* world = frame ? Frame::GetWorldMatrix(frame) : nullptr;
    for (int32_t i = 0; i < g->numTriangles; ++i)
    {
        Vector v[3];
        bool valid = true;
        for (int32_t k = 0; k < 3; ++k)
        {
            const uint16_t index = g->triangles[i].vertex[k];
            if (index >= g->numVertices)
            {
                valid = false;
                break;
            }
            v[k] = positions[index];
            if (world)
            {
                const Vector local = v[k];
                Vector::TransformPoint(&v[k], &local, world);
            }
        }
        if (!valid)
            continue;
        for (const Vector& p : v)
        {
            out->low = std::min(out->low, p.y);
            out->high = std::max(out->high, p.y);
        }
        const Vector ab = Sub(v[1], v[0]), ac = Sub(v[2], v[0]);
        const Vector n =
            Normalised(Vector{ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x});
        if (std::fabs(n.y) >= 0.1f || Length(n) == 0.0f)
            continue;
        if (out->count >= Piece::kMaxSides)
        {
            out->whole = false;
            continue;
        }
        const Vector h = Normalised(Vector{n.x, 0.0f, n.z});
        // Its run on the ground: the corners' extent along it.
        const float tx = -h.z, tz = h.x;
        float from = 3.4028235e38f, to = -3.4028235e38f;
        for (const Vector& p : v)
        {
            const float t = (p.x - v[0].x) * tx + (p.z - v[0].z) * tz;
            from = std::min(from, t);
            to = std::max(to, t);
        }
        out->sides[out->count++] = {
            v[0].x + tx * from, v[0].z + tz * from, v[0].x + tx * to, v[0].z + tz * to, h.x, h.z};
    }
    out->whole = out->whole && out->count > 0;
}

/// Where a circle at (x, z) of the radius stands against the piece: whether its middle is inside
/// (behind every side), and its middle's distance from the nearest side and that side's point.
struct PieceContact
{
    bool inside = false;
    float distance = 3.4028235e38f;
    float nearX = 0.0f, nearZ = 0.0f;
};

PieceContact Against(const Piece& piece, float x, float z)
{
    PieceContact c;
    c.inside = piece.count > 0;
    for (int32_t i = 0; i < piece.count; ++i)
    {
        const Piece::Side& s = piece.sides[i];
        if ((x - s.ax) * s.nx + (z - s.az) * s.nz >= 0.0f)
            c.inside = false;
        const float ex = s.bx - s.ax, ez = s.bz - s.az;
        const float length = ex * ex + ez * ez;
        const float t = length > 0.0f ? std::clamp(((x - s.ax) * ex + (z - s.az) * ez) / length, 0.0f, 1.0f) : 0.0f;
        const float px = s.ax + ex * t, pz = s.az + ez * t;
        const float d = std::hypot(x - px, z - pz);
        if (d < c.distance)
            c = {c.inside, d, px, pz};
    }
    return c;
}

/// Whether the column stands in the piece: the heights meet, and its middle is inside or nearer
/// a side than its radius (less the slack).
bool StandsIn(const Piece& piece, const Capsule& c, float slack)
{
    if (piece.count == 0 || c.high + c.radius <= piece.low || c.low - c.radius >= piece.high)
        return false;
    const PieceContact contact = Against(piece, c.x, c.z);
    return contact.inside || contact.distance < c.radius - slack;
}

/// What putting a walker out of the bodies he stands in gathers: the pieces he stands in.
struct PutOut
{
    static constexpr int32_t kMaxPieces = 8;
    static constexpr float kClearance = 0.1f;
    const FigureBody* me = nullptr;
    Piece pieces[kMaxPieces];
    int32_t pieceCount = 0;

    static void OfAtomic(Atomic* atomic, void* data)
    {
        auto* self = static_cast<PutOut*>(data);
        if (self->pieceCount >= kMaxPieces)
            return;
        Piece& piece = self->pieces[self->pieceCount];
        PieceOf(atomic, &piece);
        if (!piece.whole)
            return;
        for (int32_t k = 0; k < self->me->count; ++k)
            if (StandsIn(piece, self->me->columns[k], 0.0f))
            {
                ++self->pieceCount;
                return;
            }
    }
};

/// How far the column must go along the unit way (dx, dz) to stand clear of the piece, its side
/// the clearance beyond its reach: 0 when it stands clear already, and an endless way when it
/// never does (a degenerate piece).
float ExitAlong(const Piece& piece, const Capsule& c, float dx, float dz)
{
    const auto in = [&](float t)
    {
        const PieceContact at = Against(piece, c.x + dx * t, c.z + dz * t);
        return at.inside || at.distance < c.radius + PutOut::kClearance;
    };
    if (!in(0.0f))
        return 0.0f;
    // The piece grown by his reach is convex: he is in it over one stretch of the way, which ends
    // between the last length found in and the first found out.
    float low = 0.0f, high = 64.0f;
    while (in(high))
    {
        low = high;
        high *= 2.0f;
        if (high > 1e5f)
            return 3.4028235e38f;
    }
    for (int32_t i = 0; i < 24 && high - low > 0.01f; ++i)
    {
        const float middle = 0.5f * (low + high);
        (in(middle) ? low : high) = middle;
    }
    return high;
}
} // namespace

bool AnimMoveCtrl::TestActors(const Vector& from, const Vector& step)
{
    TsActor* self = GetActor();
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    const float length = Length(step);
    if (length <= 0.0f || !self || !world || !mModel)
        return false;
    WalkerBody walker;
    WalkerBodyOf(mModel, Sum(from, step), &walker, this);
    TsActor* hero = world->GetHero();
    // Candidates nearest first; the list is bounded like the script world's own.
    constexpr int32_t kMaxCandidates = 200;
    // Kept between calls: a frame tests many places, and the list is too large for a stack.
    static Candidate candidates[kMaxCandidates];
    int32_t count = 0;
    for (const HbPtrListNode* node = world->GetActors().GetHead(); node && count < kMaxCandidates; node = node->next)
    {
        auto* other = static_cast<TsActor*>(node->value);
        // What is solid to everyone: not what a script made not collideable (a dead guard, a
        // weapon in a hand), nor a bare frame (a director, a pick-up place), nor a node placed in
        // no scene.
        if (!other || other == self || !TsIsSolid(other, TsBodySet::kMove) ||
            std::find(mLeaving, mLeaving + mLeavingCount, other) != mLeaving + mLeavingCount)
            continue;
        W3dNode* otherNode = other->GetNode();
        Candidate& c = candidates[count];
        c.actor = other;
        c.body = OtherBody{};
        // The volumes walkers meet as wholes, and what bounds the rest.
        Capsule bounds = {0, 0, 0, 0, -1.0f};
        if (other == hero)
            HeroBodyOf(other, otherNode, &c.body);
        else
        {
            const W3dCollisionNode* tree = otherNode->GetMoveCollisionSet().GetRoot();
            FigureOf(otherNode, Vector{0, 0, 0}, &c.body.figure, other->GetMoveController());
            c.body.tree = tree;
            if (tree)
                bounds = SphereCapsule(*tree->GetWorldSphere());
            else
            {
                // A model without a collision tree: its bounds, one sphere.
                c.body.figure.columns[0] =
                    SphereCapsule({BoundsMiddle(otherNode, Vector{0, 0, 0}), otherNode->GetBoundingSphere()->radius});
                c.body.figure.count = 1;
            }
        }
        c.distance = 3.4028235e38f;
        bool overlaps = false;
        for (int32_t k = 0; k < walker.figure.count; ++k)
        {
            const Capsule& mine = walker.figure.columns[k];
            for (int32_t i = 0; i < c.body.figure.count; ++i)
            {
                c.distance = std::min(c.distance, Apart(mine, c.body.figure.columns[i]));
                overlaps = overlaps || Meet(mine, c.body.figure.columns[i]);
            }
            if (bounds.radius >= 0.0f)
            {
                c.distance = std::min(c.distance, Apart(mine, bounds));
                overlaps = overlaps || Meet(mine, bounds);
            }
        }
        if (overlaps)
            ++count;
    }
    if (!count)
        return false;
    std::sort(candidates, candidates + count,
              [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    for (int32_t i = 0; i < count; ++i)
    {
        const Candidate& hit = candidates[i];
        NearestContact contact;
        // A figure's columns and a sphere stop him where the step heads into them; a body of
        // atomics only at its sides.
        const bool columns = TouchesColumns(hit.body.figure, walker, step, &contact);
        const bool sides = hit.body.tree && TouchesSides(hit.body.tree, walker, step, &contact);
        if (!columns && !sides)
            continue;
        mTouched.Assign(hit.actor);
        mPush = contact.way;
        mPushOther = contact.Other();
        return true;
    }
    return false;
}

namespace
{
struct ApproachQuery
{
    IntersectionPrimitive* sphere;
    bool hit;
};

CollisionTriangle* OnAnyTriangle(IntersectionPrimitive*, CollisionTriangle*, float, void* data)
{
    static_cast<ApproachQuery*>(data)->hit = true;
    return nullptr;
}

/// A sphere met by an atomic: one of its triangles crosses it, or (a body wholly inside a box)
/// the atomic's sides stand round its middle.
void TestSetAtomic(Atomic* atomic, void* data)
{
    auto* query = static_cast<ApproachQuery*>(data);
    if (query->hit)
        return;
    Atomic::ForAllIntersections(atomic, query->sphere, OnAnyTriangle, query);
    if (query->hit)
        return;
    Piece piece;
    PieceOf(atomic, &piece);
    const Sphere& s = query->sphere->data.sphere;
    query->hit = piece.whole && s.centre.y + s.radius > piece.low && s.centre.y - s.radius < piece.high &&
                 Against(piece, s.centre.x, s.centre.z).inside;
}

int32_t TestAtomic(W3dNode*, Atomic* atomic, void* data)
{
    TestSetAtomic(atomic, data);
    return static_cast<ApproachQuery*>(data)->hit ? 0 : 1;
}

/// Whether the mover's movement set holds an atomic: its collision shapes (a tank's hull box)
/// then stand for its body, else the model's own atomics do.
void CountAtomic(Atomic*, void* data)
{
    ++*static_cast<int32_t*>(data);
}

void TestMoverAtomics(W3dNode* mover, ApproachQuery* query)
{
    const W3dCollisionNode* root = mover->GetMoveCollisionSet().GetRoot();
    int32_t atomics = 0;
    for (W3dCollisionNode* v = const_cast<W3dCollisionNode*>(root); v; v = W3dCollisionNode::NextInSubtree(root, v))
        v->ForAllAtomics(CountAtomic, &atomics);
    if (!atomics)
    {
        mover->ForAllAtomics(TestAtomic, query);
        return;
    }
    for (W3dCollisionNode* v = const_cast<W3dCollisionNode*>(root); v && !query->hit;
         v = W3dCollisionNode::NextInSubtree(root, v))
        v->ForAllAtomics(TestSetAtomic, query);
}
} // namespace

bool AnimMoveCtrl::ApproachMeets(TsActor* touched, const Vector& step)
{
    // The touched actor's body where the step would bring the mover (the body moved back by the
    // step instead), against the mover's own collision shapes (its movement set's atomics, else
    // its model's): a figure's body from its feet to its head (the hero's of his collision
    // distance when a script gave him one), or one sphere at chest height with its collision
    // radius (its bounds' without one).
    W3dNode* touchedNode = touched->GetNode();
    const Vector back = {-step.x, -step.y, -step.z};
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    OtherBody body;
    if (world && touched == world->GetHero())
        HeroBodyOf(touched, touchedNode, &body);
    else
        FigureOf(touchedNode, Vector{0, 0, 0}, &body.figure, touched->GetMoveController());
    WalkerBody spheres;
    spheres.figure = body.figure;
    if (!spheres.figure.count)
    {
        const Vector& p = Frame::GetWorldMatrix(touchedNode->GetEngineFrame())->pos;
        const float radius = touched->mActorCollisionDistance > 0 ? float(touched->mActorCollisionDistance)
                                                                  : touchedNode->GetBoundingSphere()->radius;
        spheres.figure.columns[0] = SphereCapsule({{p.x, p.y + 100.0f, p.z}, radius});
        spheres.figure.count = 1;
    }
    for (int32_t i = 0; i < spheres.figure.count; ++i)
    {
        Capsule& c = spheres.figure.columns[i];
        c.x += back.x, c.z += back.z, c.low += back.y, c.high += back.y;
        SpheresAlong(c, spheres.spheres, &spheres.count, WalkerBody::kMaxSpheres);
    }
    for (int32_t i = 0; i < spheres.count; ++i)
    {
        IntersectionPrimitive sphere;
        sphere.type = kIntersectSphere;
        sphere.data.sphere = spheres.spheres[i];
        ApproachQuery query = {&sphere, false};
        TestMoverAtomics(mModel, &query);
        if (query.hit)
            return true;
    }
    return false;
}

bool AnimMoveCtrl::TouchesApproached(const Vector& step)
{
    TsActor* self = GetActor();
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    Frame* frame = mModel ? mModel->GetEngineFrame() : nullptr;
    if (!self || !world || !frame)
        return false;
    // The mover's bounds: its movement set's when that holds its collision shapes, else its model's.
    Capsule mover = SphereCapsule({BoundsMiddle(mModel, step), mModel->GetBoundingSphere()->radius});
    const W3dCollisionNode* set = mModel->GetMoveCollisionSet().GetRoot();
    int32_t shapes = 0;
    for (W3dCollisionNode* v = const_cast<W3dCollisionNode*>(set); v; v = W3dCollisionNode::NextInSubtree(set, v))
        v->ForAllAtomics(CountAtomic, &shapes);
    if (shapes)
    {
        mover = SphereCapsule(*set->GetWorldSphere());
        mover.x += step.x, mover.z += step.z, mover.low += step.y, mover.high += step.y;
    }
    // Every actor of the families whose body or bounds meet the mover's, nearest first: each is
    // judged, so that one beside the way does not hide one in it.
    constexpr int32_t kMaxCandidates = 200;
    struct Near
    {
        TsActor* actor;
        float distance;
    };
    Near near[kMaxCandidates];
    int32_t count = 0;
    for (const HbPtrListNode* node = world->GetActors().GetHead(); node && count < kMaxCandidates; node = node->next)
    {
        auto* other = static_cast<TsActor*>(node->value);
        W3dNode* otherNode = other ? other->GetNode() : nullptr;
        Frame* otherFrame = otherNode ? otherNode->GetEngineFrame() : nullptr;
        if (other == self || !otherFrame || !(other->mFamily & mFamilyMask) || !HasBodyInLevel(otherNode))
            continue;
        const Capsule bounds =
            SphereCapsule({BoundsMiddle(otherNode, Vector{0, 0, 0}), otherNode->GetBoundingSphere()->radius});
        float d = Apart(bounds, mover);
        bool meets = Meet(bounds, mover);
        FigureBody figure;
        FigureOf(otherNode, Vector{0, 0, 0}, &figure, other->GetMoveController());
        for (int32_t k = 0; k < figure.count; ++k)
        {
            d = std::min(d, Apart(figure.columns[k], mover));
            meets = meets || Meet(figure.columns[k], mover);
        }
        if (meets)
            near[count++] = {other, d};
    }
    if (!count)
        return false;
    std::sort(near, near + count, [](const Near& a, const Near& b) { return a.distance < b.distance; });
    for (int32_t i = 0; i < count; ++i)
        if (ApproachMeets(near[i].actor, step))
        {
            mTouched.Assign(near[i].actor);
            mResultFlags |= kHitActor;
            return true;
        }
    mTouched.Assign(near[0].actor);
    return false;
}

bool AnimMoveCtrl::TouchesApproachedHere()
{
    mResultFlags &= ~kHitActor;
    mTouched.Reset();
    return TouchesApproached(Vector{0, 0, 0});
}

namespace
{
/// His middle within this of a piece's middle stands on neither side of it: every side he leaves
/// it by is his own (a rounding error's sign would else close about half the ways out of a body
/// made with its middle on his).
constexpr float kMiddleSlack = 0.1f;

/// Whether putting the column out of the piece by the way would carry it through the piece: his
/// middle's way leaves it by a side that looks away from him (seen from its middle), so he would
/// come out on its far side (through a door's leaf swung onto him, say) rather than on his own or
/// round its end; or, his middle outside it, the way crosses it.
bool Through(const Piece& piece, const Capsule& c, const Vector& way)
{
    const float length = std::hypot(way.x, way.z);
    if (length <= 0.0f || piece.count == 0)
        return false;
    const float dx = way.x / length, dz = way.z / length;
    // The stretch of his middle's way inside the piece (every side's inner half-plane).
    float enter = -3.4028235e38f, leave = 3.4028235e38f;
    int32_t by = -1;
    float middleX = 0.0f, middleZ = 0.0f;
    for (int32_t s = 0; s < piece.count; ++s)
    {
        const Piece::Side& side = piece.sides[s];
        middleX += 0.5f * (side.ax + side.bx) / float(piece.count);
        middleZ += 0.5f * (side.az + side.bz) / float(piece.count);
        const float before = (c.x - side.ax) * side.nx + (c.z - side.az) * side.nz;
        const float along = dx * side.nx + dz * side.nz;
        if (std::fabs(along) < 1e-6f)
        {
            if (before > 0.0f)
                return false;
            continue;
        }
        const float t = -before / along;
        if (along < 0.0f)
            enter = std::max(enter, t);
        else if (t < leave)
        {
            leave = t;
            by = s;
        }
    }
    if (enter > leave || leave < 0.0f || enter > length)
        return false;
    if (enter > 0.0f)
        return true;
    if (by < 0)
        return false;
    const Piece::Side& side = piece.sides[by];
    return (c.x - middleX) * side.nx + (c.z - middleZ) * side.nz < -kMiddleSlack;
}
} // namespace

void AnimMoveCtrl::PutOutOfBodies()
{
    PutOutOf(nullptr, nullptr);
}

namespace
{
/// Ways a walker is put out along: every this many degrees round him, and across each side of
/// the pieces he stands in.
constexpr int32_t kWayTurns = 24;
// Each twice: out of the bodies alone, and out of the figures he stands in as well.
constexpr int32_t kMaxWays = 2 * (kWayTurns + PutOut::kMaxPieces * Piece::kMaxSides * 2);
/// His feet within this of the ground the ground snap finds under him: he stands on it. Off it
/// (climbing, in the air) he has no ground to be put on.
constexpr float kOnGround = 10.0f;

/// The movement volumes of another actor that is solid to walkers and whose bounds come near the
/// figure's columns; null for any other actor.
const W3dCollisionNode* NearBody(const FigureBody& me, const TsActor* self, TsActor* other)
{
    if (!other || other == self || !TsIsSolid(other, TsBodySet::kMove))
        return nullptr;
    const W3dCollisionNode* root = other->GetNode()->GetMoveCollisionSet().GetRoot();
    if (!root)
        return nullptr;
    const Capsule bounds = SphereCapsule(*root->GetWorldSphere());
    for (int32_t k = 0; k < me.count; ++k)
        if (Meet(me.columns[k], bounds))
            return root;
    return nullptr;
}
} // namespace

int32_t AnimMoveCtrl::PutOutOf(const TsActor* only, const Vector* moving)
{
    TsActor* self = GetActor();
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (!self || !world || !mModel)
        return 0;
    // Every figure, whatever his state: at rest, walking, crouched, aiming, rolling, dying or put
    // there by a script. A figure a script made not collideable (a dead guard) meets nothing.
    FigureBody me;
    FigureOf(mModel, Vector{0, 0, 0}, &me, this);
    if (!me.count || !TsIsSolid(self, TsBodySet::kMove))
        return 0;
    // The pieces of the bodies he stands in.
    int32_t leaving = 0;
    PutOut out;
    out.me = &me;
    for (const HbPtrListNode* node = world->GetActors().GetHead(); node && out.pieceCount < PutOut::kMaxPieces;
         node = node->next)
    {
        auto* other = static_cast<TsActor*>(node->value);
        const W3dCollisionNode* root = only && other != only ? nullptr : NearBody(me, self, other);
        if (!root)
            continue;
        const int32_t before = out.pieceCount;
        for (W3dCollisionNode* v = const_cast<W3dCollisionNode*>(root); v; v = W3dCollisionNode::NextInSubtree(root, v))
            if (v->kind & (W3dCollisionNode::kAtomic | W3dCollisionNode::kNode))
                v->ForAllAtomics(PutOut::OfAtomic, &out);
        if (out.pieceCount > before && leaving < kMaxLeaving)
            mLeaving[leaving++] = other;
    }
    const int32_t pieceCount = out.pieceCount;
    const Piece* pieces = out.pieces;
    if (!pieceCount)
        return 0;
    // A figure he already stands in (a guard a script put him against) would hold every way out
    // that passes him: put out of a body made over him, he leaves such a figure too.
    const int32_t piecesLeaving = leaving;
    constexpr int32_t kMaxStoodIn = 32;
    Capsule stoodIn[kMaxStoodIn];
    int32_t stoodInCount = 0;
    if (!moving)
        for (const HbPtrListNode* node = world->GetActors().GetHead(); node && leaving < kMaxLeaving;
             node = node->next)
        {
            auto* other = static_cast<TsActor*>(node->value);
            if (!other || other == self || (only && other == only) || !TsIsSolid(other, TsBodySet::kMove) ||
                std::find(mLeaving, mLeaving + leaving, other) != mLeaving + leaving)
                continue;
            OtherBody body;
            if (other == world->GetHero())
                HeroBodyOf(other, other->GetNode(), &body);
            else
                FigureOf(other->GetNode(), Vector{0, 0, 0}, &body.figure, other->GetMoveController());
            bool in = false;
            for (int32_t i = 0; i < body.figure.count; ++i)
                for (int32_t k = 0; k < me.count; ++k)
                    in = in || Meet(me.columns[k], body.figure.columns[i]);
            if (!in || stoodInCount + body.figure.count > kMaxStoodIn)
                continue;
            for (int32_t i = 0; i < body.figure.count; ++i)
                stoodIn[stoodInCount++] = body.figure.columns[i];
            mLeaving[leaving++] = other;
        }
    const auto inFigure = [&](const Vector& way, float slack)
    {
        for (int32_t i = 0; i < stoodInCount; ++i)
            for (int32_t k = 0; k < me.count; ++k)
            {
                Capsule moved = me.columns[k];
                moved.x += way.x, moved.z += way.z;
                if (Apart(moved, stoodIn[i]) < moved.radius + stoodIn[i].radius + slack)
                    return true;
            }
        return false;
    };
    const Vector at = Frame::GetWorldMatrix(mModel->GetEngineFrame())->pos;
    // He is put out on to ground: off it (climbing a ladder, in the air) he stays.
    float ground = 0.0f;
    if (!self->FindGround(nullptr, &ground) || std::fabs(ground - at.y) > kOnGround)
        return -1;

    // The ways out, the shortest first. A body moving onto him pushes him across its side ahead of
    // it, out past that side's line; one made, put or turned over him lets him out straight along
    // any way round him or across any side, as far as takes every column out of every piece he
    // stands in (out of both bodies of a corner he stands in, say).
    Vector ways[kMaxWays];
    int32_t wayCount = 0;
    const auto add = [&](float dx, float dz, float length)
    {
        if (length > 0.0f && length < 1e5f && wayCount < kMaxWays)
            ways[wayCount++] = {dx * length, 0.0f, dz * length};
    };
    const auto offer = [&](float dx, float dz)
    {
        float length = 0.0f;
        for (int32_t p = 0; p < pieceCount; ++p)
            for (int32_t k = 0; k < me.count; ++k)
                if (StandsIn(pieces[p], me.columns[k], 0.0f))
                    length = std::max(length, ExitAlong(pieces[p], me.columns[k], dx, dz));
        add(dx, dz, length);
        // And as far as takes him out of the figures he stands in as well (their columns upright:
        // a circle's way out along the line).
        const float piecesOnly = length;
        for (int32_t i = 0; i < stoodInCount; ++i)
            for (int32_t k = 0; k < me.count; ++k)
            {
                const Capsule& c = me.columns[k];
                if (!Meet(c, stoodIn[i]))
                    continue;
                const float ox = c.x - stoodIn[i].x, oz = c.z - stoodIn[i].z;
                const float reach = c.radius + stoodIn[i].radius + PutOut::kClearance;
                const float along = ox * dx + oz * dz;
                const float across = ox * ox + oz * oz - along * along;
                length = std::max(length, -along + std::sqrt(std::max(0.0f, reach * reach - across)));
            }
        if (length > piecesOnly)
            add(dx, dz, length);
    };
    if (moving)
        for (int32_t p = 0; p < pieceCount; ++p)
            for (int32_t k = 0; k < me.count; ++k)
            {
                const Capsule& c = me.columns[k];
                if (!StandsIn(pieces[p], c, 0.0f))
                    continue;
                const PieceContact near = Against(pieces[p], c.x, c.z);
                if (!near.inside && near.distance > 0.0f)
                    add((c.x - near.nearX) / near.distance, (c.z - near.nearZ) / near.distance,
                        c.radius - near.distance + PutOut::kClearance);
                for (int32_t s = 0; s < pieces[p].count; ++s)
                {
                    const Piece::Side& side = pieces[p].sides[s];
                    const float before = (c.x - side.ax) * side.nx + (c.z - side.az) * side.nz;
                    add(side.nx, side.nz, c.radius - before + PutOut::kClearance);
                }
            }
    else
    {
        for (int32_t i = 0; i < kWayTurns; ++i)
        {
            const float a = 2.0f * 3.14159265f * float(i) / float(kWayTurns);
            offer(std::sin(a), std::cos(a));
        }
        for (int32_t p = 0; p < pieceCount; ++p)
            for (int32_t s = 0; s < pieces[p].count; ++s)
                offer(pieces[p].sides[s].nx, pieces[p].sides[s].nz);
    }
    std::sort(ways, ways + wayCount, [](const Vector& a, const Vector& b) { return Length(a) < Length(b); });

    // What the tests along a way touch is no step's: the skills read the last step's results.
    const uint32_t flags = mResultFlags;
    const HbHandlePtr touched = mTouched;
    const Vector push = mPush, pushOther = mPushOther;
    const WallRecord wall = mWall;
    // A walker the level's graph keeps (every one but the player's hero) stays on it.
    const bool keepsToArea = self != world->GetHero() && IsWalkable(at);
    float spacing = 3.4028235e38f;
    for (int32_t k = 0; k < me.count; ++k)
        spacing = std::min(spacing, std::max(0.5f * me.columns[k].radius, 1.0f));
    int32_t result = -1;
    // The bodies he stands in hold him nowhere along his way out: each way leaves every one of
    // them on his side of it, whichever of their sides he starts in.
    for (int32_t i = 0; i < wayCount && result < 0; ++i)
    {
        const Vector& way = ways[i];
        const float length = std::hypot(way.x, way.z);
        // A body moving onto him pushes him ahead of it, never back through it nor round its end,
        // and no further in a frame than it came (its end, farther out than its middle, twice as
        // far at most): else he has no room.
        if (moving)
        {
            const float pushed = std::hypot(moving->x, moving->z);
            if (way.x * moving->x + way.z * moving->z < 0.5f * pushed * length ||
                length > 2.0f * pushed + 2.0f * PutOut::kClearance)
                continue;
        }
        // Out of every body he stood in on his own side of it, along a way that meets no wall and
        // no other body, on to ground he can stand on (and the graph's area when it keeps him).
        bool clear = true;
        for (int32_t p = 0; p < pieceCount && clear; ++p)
            for (int32_t k = 0; k < me.count && clear; ++k)
            {
                Capsule moved = me.columns[k];
                clear = !(StandsIn(pieces[p], moved, 0.0f) && Through(pieces[p], moved, way));
                moved.x += way.x, moved.z += way.z;
                clear = clear && !StandsIn(pieces[p], moved, 0.5f * PutOut::kClearance);
            }
        if (!clear || (keepsToArea && !IsWalkable(Vector{at.x + way.x, at.y, at.z + way.z})))
            continue;
        const int32_t steps = std::max(1, int32_t(std::ceil(length / spacing)));
        const auto passes = [&](int32_t leavingCount)
        {
            mLeavingCount = leavingCount;
            Vector from = {0, 0, 0};
            for (int32_t n = 1; n <= steps; ++n)
            {
                const Vector to = Scaled(way, float(n) / float(steps));
                if (TestWalls(from, Sub(to, from)) || TestActors(from, Sub(to, from)))
                    return false;
                from = to;
            }
            return true;
        };
        // A figure he stands in stops this way like any body; a way that ends out of every one of
        // them may pass them.
        clear = passes(piecesLeaving) ||
                (stoodInCount && !inFigure(way, -0.5f * PutOut::kClearance) && passes(leaving));
        float height = 0.0f;
        if (!clear || !self->FindGround(&way, &height) || LegsInLedge(Vector{way.x, height - at.y, way.z}, at.y))
            continue;
        const Vector put = {way.x, height - at.y, way.z};
        Frame::Translate(mModel->GetEngineFrame(), &put, 2);
        result = 1;
    }
    mLeavingCount = 0;
    mResultFlags = flags;
    mTouched = touched;
    mPush = push;
    mPushOther = pushOther;
    mWall = wall;
    return result;
}

namespace
{
/// What his drawn head keeps clear round its bone: the head's own size.
constexpr float kHeadRadius = 12.0f;
/// How far past touching he stands back, so a rounding error does not touch again next frame.
constexpr float kHeadClearance = 0.5f;
/// How far over and under the head's middle its upper and lower part are tested.
constexpr float kHeadBand = 8.0f;

/// The pieces of the bodies his head's reach comes near.
struct HeadPieces
{
    static constexpr int32_t kMost = 8;
    Piece pieces[kMost];
    int32_t count = 0;

    static void OfAtomic(Atomic* atomic, void* data)
    {
        auto* self = static_cast<HeadPieces*>(data);
        if (self->count >= kMost)
            return;
        PieceOf(atomic, &self->pieces[self->count]);
        if (self->pieces[self->count].whole)
            ++self->count;
    }
};
/// How finely his head's way out from his axis is tried against the bodies.
constexpr float kHeadSpacing = 2.0f;
/// He stands back no faster than he runs (units a second): a quick step back, spread over frames
/// at any frame step, never a jump.
constexpr float kStandBackSpeed = 300.0f;
constexpr float kPi = 3.14159265f;
/// The slants (degrees) off straight back he tries standing back along, in turn.
constexpr float kStandBackSlants[] = {0.0f, 30.0f, -30.0f, 60.0f, -60.0f};
/// A face whose normal leans out at least this much (its flat part's length) stands upright.
constexpr float kUprightFace = 0.5f;
/// A step shorter than this along his head's way is a stance's sway, not a walk.
constexpr float kAskedNoise = 0.05f;
} // namespace

Vector AnimMoveCtrl::HeadLean(const Vector& asked)
{
    // His head is measured where his animation puts it; a hold back is set again below where it
    // is still needed.
    if (mModel)
        mModel->GetMotor().SetDrawnShift(Vector{0, 0, 0});
    TsActor* self = GetActor();
    Frame* frame = mModel ? mModel->GetEngineFrame() : nullptr;
    Frame* headFrame = mModel ? mModel->GetShootFrame(1) : nullptr;
    if (!self || !frame || !headFrame || !TsIsSolid(self, TsBodySet::kMove))
        return Vector{0, 0, 0};
    FigureBody me;
    FigureOf(mModel, Vector{0, 0, 0}, &me, this);
    if (!me.count)
        return Vector{0, 0, 0};
    // The pose as this frame draws it: the blend is done, the bones not yet placed from it.
    mModel->GetMotor().UpdateHierarchy();
    const Vector at = Frame::GetWorldMatrix(frame)->pos;
    const Vector head = Frame::GetWorldMatrix(headFrame)->pos;
    float radius = 0.0f;
    for (int32_t k = 0; k < me.count; ++k)
        radius = std::max(radius, me.columns[k].radius);
    const float waist = LowestMiddle(me);
    const float reach = std::hypot(head.x - at.x, head.z - at.z);
    // A head inside his own column is kept out with it; a lying figure's head (dying, dead) is
    // where the fall put it, no stance he stands back from.
    if (reach + kHeadRadius <= radius || head.y <= waist)
        return Vector{0, 0, 0};
    const Vector out = {(head.x - at.x) / reach, 0.0f, (head.z - at.z) / reach};
    // The bodies walkers meet (what is solid to them) near his head's way out, and near it once
    // he has stood back (no farther than a run goes in a frame).
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    HeadPieces near;
    if (world)
    {
        const Vector middle = Sum(at, Scaled(out, 0.5f * reach));
        const float standBack = kStandBackSpeed * HbGameClock::Instance()->mStepSeconds;
        const Capsule span = {middle.x, middle.z, head.y, head.y, 0.5f * reach + kHeadRadius + standBack};
        for (const HbPtrListNode* node = world->GetActors().GetHead(); node && near.count < HeadPieces::kMost;
             node = node->next)
        {
            auto* other = static_cast<TsActor*>(node->value);
            if (!other || other == self || !TsIsSolid(other, TsBodySet::kMove))
                continue;
            const W3dCollisionNode* root = other->GetNode()->GetMoveCollisionSet().GetRoot();
            if (!root || !Meet(span, SphereCapsule(*root->GetWorldSphere())))
                continue;
            for (W3dCollisionNode* v = const_cast<W3dCollisionNode*>(root); v;
                 v = W3dCollisionNode::NextInSubtree(root, v))
                if (v->kind & (W3dCollisionNode::kAtomic | W3dCollisionNode::kNode))
                    v->ForAllAtomics(HeadPieces::OfAtomic, &near);
        }
    }
    // How far his head (reaching out along out from over where he stands) is in a face or a body,
    // and the way out of it: out of a wall square to it, only as far as his head is in; out of
    // anything else, straight back from where his head reaches.
    const auto measure = [&](const Vector& stands, Vector* away)
    {
        const Vector from = {stands.x, head.y, stands.z};
        // How far out from his axis his head's middle may come: the level's faces met by lines
        // out to the head's far side, and the bodies met by the head carried out along it.
        float free = reach;
        *away = Scaled(out, -1.0f);
        float depth = 0.0f;
        // The line through the head's middle, and lines across its upper and lower part, where
        // the ball is narrower: a lintel or a slab's edge just over the head's bone still meets
        // the head. A line that starts inside a solid (he stands under a slab lower than his
        // head's top) finds no way out by standing back, and is left out.
        for (const float rise : {0.0f, kHeadBand, -kHeadBand})
        {
            const float half = std::sqrt(kHeadRadius * kHeadRadius - rise * rise);
            const Vector start = {from.x, from.y + rise, from.z};
            if (rise != 0.0f && InsideLevelSolid(start))
                continue;
            const Vector to = Sum(start, Scaled(out, reach + half));
            W3dCollisionResult hit;
            if (!CollisionTestLineEx(nullptr, mStaticWorld, &start, &to, mModel, nullptr, &hit, nullptr) || !hit.hit)
                continue;
            const float along = hit.distance * (reach + half);
            if (along - half >= reach)
                continue;
            Vector n = {hit.normal.x, 0.0f, hit.normal.z};
            const float flat = Length(n);
            // Across the head only an upright face counts: a slab's underside is the middle line's.
            if (rise != 0.0f && flat <= kUprightFace)
                continue;
            free = std::min(free, along - half);
            Vector way = Scaled(out, -1.0f);
            float in = reach - (along - half);
            // An upright face: its side toward him, and how far in the head's ball stands.
            if (flat > kUprightFace)
            {
                n = Scaled(n, (Dot(n, out) > 0.0f ? -1.0f : 1.0f) / flat);
                const float square = -Dot(out, n);
                way = n;
                in = half - (along - reach) * square;
            }
            if (in > depth)
            {
                depth = in;
                *away = way;
            }
        }
        for (float t = 0.0f; t <= free && near.count; t += kHeadSpacing)
        {
            const Vector c = Sum(from, Scaled(out, t));
            const Capsule ball = {c.x, c.z, c.y, c.y, kHeadRadius};
            bool in = false;
            for (int32_t p = 0; p < near.count && !in; ++p)
                in = StandsIn(near.pieces[p], ball, 0.0f);
            if (in)
            {
                free = std::max(0.0f, t - kHeadSpacing);
                *away = Scaled(out, -1.0f);
                depth = reach - free;
            }
        }
        return depth;
    };
    Vector away = {0, 0, 0};
    float depth = measure(at, &away);
    if (depth <= 0.0f)
        return Vector{0, 0, 0};
    // Standing back at a slant, or out of a face he does not meet square, may leave his head in
    // by another amount: measured again where he stands.
    if (StandBack(asked, out, away, depth, radius, world))
        depth = measure(Frame::GetWorldMatrix(frame)->pos, &away);
    // Where he has no room to stand back (a door's leaf swung on to him, a jamb or a soldier
    // behind him), or not enough this frame, his pose holds its lean back instead: at most until
    // his head is over his own column, which nothing solid stands in.
    const float lean = std::min(depth + kHeadClearance, reach + kHeadRadius - radius);
    return depth > 0.0f && lean > 0.0f ? Scaled(away, lean) : Vector{0, 0, 0};
}

void AnimMoveCtrl::KeepHeadOut(const Vector& asked)
{
    const Vector wanted = HeadLean(asked);
    // A hold back no longer needed (his head clear again, or lying as he falls dead) is let go no
    // faster than a run: the figure never jumps back in a frame. One still needed holds at once.
    Vector shown = wanted;
    const float release = kStandBackSpeed * HbGameClock::Instance()->mStepSeconds;
    const Vector left = Sub(wanted, mLean);
    if (Length(wanted) < Length(mLean) && Length(left) > release)
        shown = Sum(mLean, Scaled(left, release / Length(left)));
    mLean = shown;
    if (mModel)
        mModel->GetMotor().SetDrawnShift(shown);
}

bool AnimMoveCtrl::StandBack(const Vector& asked, const Vector& out, const Vector& away, float depth, float radius,
                             ScriptWorldManager* world)
{
    // A step of his own the way his head reaches is the walk's: its own test stops his body, and
    // standing back against it would make him creep back while the player pushes on.
    if (Dot(asked, out) > kAskedNoise)
        return false;
    TsActor* self = GetActor();
    Frame* frame = mModel->GetEngineFrame();
    const Vector at = Frame::GetWorldMatrix(frame)->pos;
    // Whatever moved him since his last frame (his own step, a leaf swinging on to him, a put-out)
    // counts toward the run's pace: together they never carry him farther in a frame than a run.
    const float moved = mLastStoodKnown ? std::hypot(at.x - mLastStood.x, at.z - mLastStood.z) : 0.0f;
    const float most = kStandBackSpeed * HbGameClock::Instance()->mStepSeconds - moved;
    if (most <= 0.0f)
        return false;
    // He stands back on the ground, as a walking step that long would be tested: never into a
    // wall or a body, never off the ground, and a walker the level's graph keeps stays on it.
    // Straight back first; where that is shut (a door's frame beside him), slanted off it, as
    // much longer as the slant asks; never against his own step. With less room he goes back
    // as far as it leaves him, and with none he stays.
    float ground = 0.0f;
    if (!self->FindGround(nullptr, &ground) || std::fabs(ground - at.y) > kOnGround)
        return false;
    const bool keepsToArea = world && self != world->GetHero() && IsWalkable(at);
    const uint32_t flags = mResultFlags;
    const HbHandlePtr touched = mTouched;
    const Vector push = mPush, pushOther = mPushOther;
    const WallRecord wall = mWall;
    const float spacing = std::max(0.5f * radius, 1.0f);
    bool stood = false;
    for (const float slant : kStandBackSlants)
    {
        const float c = std::cos(slant * kPi / 180.0f), s = std::sin(slant * kPi / 180.0f);
        const Vector dir = {away.x * c - away.z * s, 0.0f, away.x * s + away.z * c};
        if (Dot(asked, dir) < -kAskedNoise)
            continue;
        const float length = std::min((depth + kHeadClearance) / c, most);
        for (float share = 1.0f; share > 0.1f && !stood; share *= 0.5f)
        {
            const Vector way = Scaled(dir, length * share);
            const int32_t steps = std::max(1, int32_t(std::ceil(length * share / spacing)));
            bool clear = !keepsToArea || IsWalkable(Sum(at, way));
            Vector gone = {0, 0, 0};
            for (int32_t n = 1; n <= steps && clear; ++n)
            {
                const Vector next = Scaled(way, float(n) / float(steps));
                const Vector step = Sub(next, gone);
                clear = !TestWalls(gone, step) && !TestActors(gone, step);
                gone = next;
            }
            float height = 0.0f;
            if (!clear || !self->FindGround(&way, &height) || LegsInLedge(Vector{way.x, height - at.y, way.z}, at.y))
                continue;
            const Vector put = {way.x, height - at.y, way.z};
            Frame::Translate(frame, &put, 2);
            stood = true;
        }
        if (stood)
            break;
    }
    mResultFlags = flags;
    mTouched = touched;
    mPush = push;
    mPushOther = pushOther;
    mWall = wall;
    return stood;
}

Vector AnimMoveCtrl::Facing() const
{
    Frame* frame = mModel ? mModel->GetEngineFrame() : nullptr;
    if (!frame)
        return Vector{0, 0, 0};
    const Vector local = {0.0f, 0.0f, 1.0f};
    Vector world = {0, 0, 0};
    Vector::TransformVector(&world, &local, Frame::GetWorldMatrix(frame));
    return Normalised(Vector{world.x, 0.0f, world.z});
}

float AnimMoveCtrl::TurningOverReach() const
{
    FigureBody me;
    FigureOf(mModel, Vector{0, 0, 0}, &me, nullptr);
    if (!me.count)
        return 0.0f;
    return std::max(0.0f, LowestMiddle(me) - me.feet) + kHeadRadius;
}

bool AnimMoveCtrl::ReachMetAhead() const
{
    return ReachMeets(Facing(), TurningOverReach());
}

bool AnimMoveCtrl::ReachMeets(const Vector& way, float reach) const
{
    TsActor* self = const_cast<AnimMoveCtrl*>(this)->GetActor();
    Frame* frame = mModel ? mModel->GetEngineFrame() : nullptr;
    if (!self || !frame || reach <= 0.0f || Length(way) <= 0.0f || !TsIsSolid(self, TsBodySet::kMove))
        return false;
    FigureBody me;
    FigureOf(mModel, Vector{0, 0, 0}, &me, this);
    if (!me.count)
        return false;
    const float waist = LowestMiddle(me);
    const Vector at = Frame::GetWorldMatrix(frame)->pos;
    // The bodies near the reach's way: the pieces of their boxes and hulls, and the figures'
    // columns.
    HeadPieces near;
    constexpr int32_t kMostFigures = 4;
    FigureBody figures[kMostFigures];
    int32_t figureCount = 0;
    if (ScriptWorldManager* world = ScriptWorldManager::Instance())
    {
        const Vector middle = Sum(at, Scaled(way, 0.5f * reach));
        const Capsule span = {middle.x, middle.z, me.feet, waist, 0.5f * reach};
        for (const HbPtrListNode* node = world->GetActors().GetHead(); node; node = node->next)
        {
            auto* other = static_cast<TsActor*>(node->value);
            if (!other || other == self || !TsIsSolid(other, TsBodySet::kMove))
                continue;
            const W3dCollisionNode* root = other->GetNode()->GetMoveCollisionSet().GetRoot();
            if (!root || !Meet(span, SphereCapsule(*root->GetWorldSphere())))
                continue;
            if (figureCount < kMostFigures)
            {
                FigureOf(other->GetNode(), Vector{0, 0, 0}, &figures[figureCount], other->GetMoveController());
                if (figures[figureCount].count)
                    ++figureCount;
            }
            for (W3dCollisionNode* v = const_cast<W3dCollisionNode*>(root); v && near.count < HeadPieces::kMost;
                 v = W3dCollisionNode::NextInSubtree(root, v))
                if (v->kind & (W3dCollisionNode::kAtomic | W3dCollisionNode::kNode))
                    v->ForAllAtomics(HeadPieces::OfAtomic, &near);
        }
    }
    const float heights[] = {waist, 0.5f * (me.feet + waist)};
    for (const float y : heights)
    {
        const Vector from = {at.x, y, at.z};
        const Vector to = Sum(from, Scaled(way, reach));
        W3dCollisionResult hit;
        // Only an upright face stops it: a ramp or a floor he rolls over is no wall.
        if (mStaticWorld &&
            CollisionTestLineEx(nullptr, mStaticWorld, &from, &to, mModel, nullptr, &hit, nullptr) && hit.hit &&
            Length(Vector{hit.normal.x, 0.0f, hit.normal.z}) > kUprightFace)
            return true;
        for (float t = 0.0f; t <= reach - kHeadRadius && (near.count || figureCount); t += kHeadSpacing)
        {
            const Vector c = Sum(from, Scaled(way, t));
            const Capsule ball = {c.x, c.z, c.y, c.y, kHeadRadius};
            for (int32_t p = 0; p < near.count; ++p)
                if (StandsIn(near.pieces[p], ball, 0.0f))
                    return true;
            for (int32_t g = 0; g < figureCount; ++g)
                for (int32_t k = 0; k < figures[g].count; ++k)
                    if (Meet(figures[g].columns[k], ball))
                        return true;
        }
    }
    return false;
}

bool AnimMoveCtrl::BodyOnWay(const Vector& way) const
{
    TsActor* self = const_cast<AnimMoveCtrl*>(this)->GetActor();
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (!self || !world || !mModel || !TsIsSolid(self, TsBodySet::kMove))
        return false;
    FigureBody me;
    FigureOf(mModel, Vector{0, 0, 0}, &me, this);
    if (!me.count)
        return false;
    float spacing = 3.4028235e38f;
    for (int32_t k = 0; k < me.count; ++k)
        spacing = std::min(spacing, std::max(0.5f * me.columns[k].radius, 1.0f));
    const int32_t steps = std::max(1, int32_t(std::ceil(Length(way) / spacing)));
    for (int32_t n = 1; n <= steps; ++n)
    {
        FigureOf(mModel, Scaled(way, float(n) / float(steps)), &me, this);
        for (const HbPtrListNode* node = world->GetActors().GetHead(); node; node = node->next)
        {
            const W3dCollisionNode* root = NearBody(me, self, static_cast<TsActor*>(node->value));
            if (!root)
                continue;
            PutOut in;
            in.me = &me;
            for (W3dCollisionNode* v = const_cast<W3dCollisionNode*>(root); v && !in.pieceCount;
                 v = W3dCollisionNode::NextInSubtree(root, v))
                if (v->kind & (W3dCollisionNode::kAtomic | W3dCollisionNode::kNode))
                    v->ForAllAtomics(PutOut::OfAtomic, &in);
            if (in.pieceCount)
                return true;
        }
    }
    return false;
}

bool AnimMoveCtrl::IsWalkable(const Vector& position) const
{
    TsAStarPathfinder* graph = GetLevelGraph();
    return !graph || graph->IsPointOnGraph(position);
}

uint32_t AnimMoveCtrl::TestPosition(const Vector& step, const Vector& from)
{
    mPush = {0, 0, 0};
    mPushOther = {0, 0, 0};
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
/// A slide shorter than this in a frame, or than this share of the step (two degrees off
/// head-on), is none: pushed head-on into a face a walker stands still instead of inching along
/// it or backing off it, at any frame rate.
constexpr float kMinSlide = 0.1f;
constexpr float kMinSlideShare = 0.035f;
/// What a slide keeps clear of the face it runs along in a frame. Exactly along the face, a
/// rounding error could head the slid step into it, and the wall test counts faces a step
/// heads into: a walker grazing a face would stick on it.
constexpr float kSlideClearance = 0.01f;
/// Halvings of a step that meets something, to find how far the walker goes before it meets it.
constexpr int32_t kApproachHalvings = 4;
/// Faces a step may be slid along in a frame.
constexpr int32_t kSlideTurns = 3;

/// The step along the face whose horizontal normal is n (unit): along, the part into the face
/// taken away; slid, along with the clearance added. False when what is left is no slide (a
/// head-on push, or a step that does not head into the face at all).
bool SlideAlong(const Vector& step, const Vector& n, Vector* slid, Vector* along)
{
    const float into = n.x * step.x + n.z * step.z;
    if (into >= 0.0f)
        return false;
    *along = {step.x - n.x * into, step.y, step.z - n.z * into};
    const float length = std::sqrt(along->x * along->x + along->z * along->z);
    if (length < kMinSlide || length < kMinSlideShare * std::sqrt(step.x * step.x + step.z * step.z))
        return false;
    *slid = {along->x + n.x * kSlideClearance, along->y, along->z + n.z * kSlideClearance};
    return true;
}

float HorizontalDot(const Vector& a, const Vector& b)
{
    return a.x * b.x + a.z * b.z;
}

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
        // Pushed between the two faces of a corner he stands in, he stands in it: along either face
        // the push leads back into the other.
        const bool cornered = Between(*step, push, Normalised(Vector{mPushOther.x, 0.0f, mPushOther.z}));
        Vector slid, along;
        const bool slides = Length(push) > 0.0f && !cornered && !(turn > 0 && HorizontalDot(lastPush, push) <= 0.0f) &&
                            SlideAlong(rest, push, &slid, &along) && HorizontalDot(slid, *step) > 0.0f &&
                            !((mMoveFlags & kKeepUnslid) && outside(Sum(gone, slid)));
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

namespace
{
/// What a lying figure's limbs keep clear round their bones, and his head round its own.
constexpr float kLimbRadius = 6.0f;
/// How far past touching a face or a body a dead figure slides, so rounding does not touch again.
constexpr float kFallClearance = 0.5f;
/// Ground lower than his feet by more than this under a part of him is a drop he would lie over.
constexpr float kFallDrop = 40.0f;
/// How finely the way back from a drop or out of a body is tried.
constexpr float kFallSpacing = 4.0f;
/// How finely a slide is tested against the walls on its way.
constexpr float kFallSlideSpacing = 10.0f;
/// The most drawn points of a figure judged.
constexpr int32_t kMostFallPoints = 40;
/// The farthest out from his axis a lying figure's drawn parts reach.
constexpr float kFallMostReach = 250.0f;
/// How fast a falling figure turns to lie across the way he has no room along (radians a
/// second): a quarter turn over a fall's last fifth of a second, never in one frame.
constexpr float kFallTurnSpeed = 2.5f * kPi;
} // namespace

struct AnimMoveCtrl::FallBodies
{
    HeadPieces pieces;
};

float AnimMoveCtrl::FallNeed(const FallPoint* points, int32_t count, const Vector& at, float turn, Vector* need,
                             const FallBodies& bodies)
{
    TsActor* self = GetActor();
    const float c = std::cos(turn), s = std::sin(turn);
    float most = 0.0f;
    *need = {0, 0, 0};
    for (int32_t k = 0; k < count; ++k)
    {
        // The part where this frame draws it, his figure turned about his axis by turn.
        const float dx = points[k].at.x - at.x, dz = points[k].at.z - at.z;
        const Vector p = {at.x + dx * c - dz * s, points[k].at.y, at.z + dx * s + dz * c};
        const float r = points[k].radius;
        const float reach = std::hypot(p.x - at.x, p.z - at.z);
        if (reach < 0.01f)
            continue;
        const Vector out = {(p.x - at.x) / reach, 0.0f, (p.z - at.z) / reach};
        // Out from his axis at the part's height to the part's far side: the level's faces
        // between, from the side he stands on (an axis inside a solid finds no way out by a slide).
        const Vector from = {at.x, p.y, at.z};
        const Vector to = Sum(p, Scaled(out, r));
        W3dCollisionResult hit;
        if (!InsideLevelSolid(from) &&
            CollisionTestLineEx(nullptr, mStaticWorld, &from, &to, mModel, nullptr, &hit, nullptr) && hit.hit)
        {
            Vector n = {hit.normal.x, 0.0f, hit.normal.z};
            const float flat = Length(n);
            if (flat > kUprightFace)
            {
                n = Scaled(n, (Dot(n, out) > 0.0f ? -1.0f : 1.0f) / flat);
                const Vector met = Sum(from, Scaled(Sub(to, from), hit.distance));
                const float m = r + kFallClearance - Dot(Sub(p, met), n);
                if (m > most)
                    most = m, *need = Scaled(n, m);
            }
        }
        // The bodies walkers meet, and the ground: back toward his axis until the part is out of
        // every body and over ground as high as his own (less a step).
        const auto clear = [&](float back)
        {
            const Vector q = Sum(p, Scaled(out, -back));
            const Capsule ball = {q.x, q.z, q.y, q.y, r};
            for (int32_t i = 0; i < bodies.pieces.count; ++i)
                if (StandsIn(bodies.pieces.pieces[i], ball, 0.0f))
                    return false;
            if (back >= reach)
                return true;
            // The ground under the part's far side: all of it lies over his floor.
            const Vector under = {q.x + out.x * r - at.x, 0.0f, q.z + out.z * r - at.z};
            float ground = 0.0f;
            return self->FindGround(&under, &ground) && ground >= at.y - kFallDrop;
        };
        if (clear(0.0f))
            continue;
        float back = kFallSpacing;
        while (back < reach && !clear(back))
            back += kFallSpacing;
        if (back > most)
            most = back, *need = Scaled(out, -back);
    }
    return most;
}

bool AnimMoveCtrl::FallSlides(const Vector& need, float* height)
{
    TsActor* self = GetActor();
    const Vector at = Frame::GetWorldMatrix(mModel->GetEngineFrame())->pos;
    if (!self->FindGround(&need, height) || std::fabs(*height - at.y) > kOnGround)
        return false;
    const uint32_t flags = mResultFlags;
    const Vector push = mPush, pushOther = mPushOther;
    const WallRecord wall = mWall;
    const HbHandlePtr touched = mTouched;
    const int32_t steps = std::max(1, int32_t(std::ceil(Length(need) / kFallSlideSpacing)));
    bool clear = true;
    Vector gone = {0, 0, 0};
    for (int32_t n = 1; n <= steps && clear; ++n)
    {
        const Vector next = Scaled(need, float(n) / float(steps));
        // Never into a body his column meets (a crate he fell against): its put-out would throw him
        // straight back next frame.
        const Vector step = Sub(next, gone);
        clear = !TestWalls(gone, step) && !TestActors(gone, step);
        gone = next;
    }
    mResultFlags = flags;
    mPush = push;
    mPushOther = pushOther;
    mWall = wall;
    mTouched = touched;
    return clear;
}

void AnimMoveCtrl::KeepFallOut()
{
    TsActor* self = GetActor();
    Frame* frame = mModel ? mModel->GetEngineFrame() : nullptr;
    // A soldier or the hero fallen (the figures the shots and the camera leave out as dead too), or
    // one a dying state laid down.
    if (!self || !frame || !mStaticWorld || !(TsHasFallen(self) || mDown))
    {
        mFallTurn = 0.0f;
        return;
    }
    // A turn to lie across the way goes on to its end first, a share of it each frame.
    if (mFallTurn != 0.0f)
    {
        const float most = kFallTurnSpeed * HbGameClock::Instance()->mStepSeconds;
        const float turn = std::clamp(mFallTurn, -most, most);
        Frame::Rotate(frame, &kUp, -turn * 180.0f / kPi, 1);
        mFallTurn -= turn;
        return;
    }
    RdAnimMotor& motor = mModel->GetMotor();
    const RdSkeleton* skeleton = motor.GetSkeleton();
    if (!skeleton)
        return;
    // The pose as this frame draws it.
    motor.UpdateHierarchy();
    FallPoint points[kMostFallPoints];
    int32_t count = 0;
    if (Frame* head = mModel->GetShootFrame(1))
        points[count++] = {Frame::GetWorldMatrix(head)->pos, kHeadRadius};
    for (int32_t i = 0; i < skeleton->GetBoneCount() && count < kMostFallPoints; ++i)
    {
        Vector bone;
        if (skeleton->GetBone(i).id != kRootBone && motor.GetBoneWorldPosition(skeleton->GetBone(i).id, &bone))
            points[count++] = {bone, kLimbRadius};
    }
    Vector at = Frame::GetWorldMatrix(frame)->pos;
    float span = 0.0f;
    for (int32_t k = 0; k < count; ++k)
        span = std::max(span, std::hypot(points[k].at.x - at.x, points[k].at.z - at.z) + points[k].radius);
    // Bones farther out than a man is tall are no pose the game drew (a model no animation has
    // posed yet): nothing to keep out.
    if (span > kFallMostReach)
        return;
    // The bodies walkers meet within his reach (a crate, a door's leaf, a wreck).
    FallBodies bodies;
    HeadPieces& near = bodies.pieces;
    if (ScriptWorldManager* world = ScriptWorldManager::Instance())
    {
        const Capsule reach = {at.x, at.z, at.y, at.y + span, span};
        for (const HbPtrListNode* node = world->GetActors().GetHead(); node && near.count < HeadPieces::kMost;
             node = node->next)
        {
            auto* other = static_cast<TsActor*>(node->value);
            if (!other || other == self || !TsIsSolid(other, TsBodySet::kMove) || !other->GetNode())
                continue;
            const W3dCollisionNode* root = other->GetNode()->GetMoveCollisionSet().GetRoot();
            if (!root || !Meet(reach, SphereCapsule(*root->GetWorldSphere())))
                continue;
            for (W3dCollisionNode* v = const_cast<W3dCollisionNode*>(root); v;
                 v = W3dCollisionNode::NextInSubtree(root, v))
                if (v->kind & (W3dCollisionNode::kAtomic | W3dCollisionNode::kNode))
                    v->ForAllAtomics(HeadPieces::OfAtomic, &near);
        }
    }
    // Twice: a slide out of one face may bring another part of him to a second (a corner).
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        Vector need;
        if (FallNeed(points, count, at, 0.0f, &need, bodies) <= 0.0f)
            return;
        float height = 0.0f;
        Vector after;
        if (FallSlides(need, &height))
        {
            // A slide that only brings another part of him into what is across from it is no way
            // out: the fall turns instead.
            const Vector put = {need.x, height - at.y, need.z};
            FallPoint moved[kMostFallPoints];
            for (int32_t k = 0; k < count; ++k)
                moved[k] = {Sum(points[k].at, put), points[k].radius};
            if (FallNeed(moved, count, Sum(at, put), 0.0f, &after, bodies) <= 0.0f || Dot(after, need) >= 0.0f)
            {
                Frame::Translate(frame, &put, 2);
                for (int32_t k = 0; k < count; ++k)
                    points[k] = moved[k];
                at = Sum(at, put);
                continue;
            }
        }
        // No room to lie this way: he falls across it, a quarter turn either side, where that way
        // meets nothing.
        for (const float turn : {0.5f * kPi, -0.5f * kPi})
            if (FallNeed(points, count, at, turn, &after, bodies) <= 0.0f)
            {
                // The frame turns the other way round y from the turn its parts were tried at,
                // over frames (the figure never spins round in one).
                const float most = kFallTurnSpeed * HbGameClock::Instance()->mStepSeconds;
                const float now = std::clamp(turn, -most, most);
                Frame::Rotate(frame, &kUp, -now * 180.0f / kPi, 1);
                mFallTurn = turn - now;
                return;
            }
        return;
    }
}
