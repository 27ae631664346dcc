// The fall: a dead or downed figure's drawn body (his head and every bone his pose draws) kept out of
// the level's faces and the bodies walkers meet, and over ground: slid out along the ground he lies
// on, or, with no room that way, turned over frames to lie across it.
#include "animmove_local.h"
#include "animmovectrl.h"
#include "collision.h"
#include "frame.h"
#include "hbclock.h"
#include "rdanimmotor.h"
#include "rdskeleton.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsbodies.h"
#include "w3danimobject.h"
#include "w3dcollision.h"

#include <algorithm>
#include <cmath>

using namespace animmove;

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
