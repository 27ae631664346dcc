// The head kept out: his drawn head (raising a rifle facing a wall, turning to it, a leaf swung on to
// him) kept out of a wall or a body: he stands back, no faster than a run, and where that leaves his
// head in, his pose holds its lean back for the frame.
#include "animmove_local.h"
#include "animmovectrl.h"
#include "collision.h"
#include "frame.h"
#include "hbclock.h"
#include "rdanimmotor.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsbodies.h"
#include "w3danimobject.h"
#include "w3dcollision.h"
#include "world.h"
#include "wvectorutil.h"

#include <algorithm>
#include <cmath>

using namespace animmove;

namespace
{
/// How far past touching he stands back, so a rounding error does not touch again next frame.
constexpr float kHeadClearance = 0.5f;
/// How far over and under the head's middle its upper and lower part are tested.
constexpr float kHeadBand = 8.0f;
/// He stands back no faster than he runs (units a second): a quick step back, spread over frames
/// at any frame step, never a jump.
constexpr float kStandBackSpeed = 300.0f;
/// The slants (degrees) off straight back he tries standing back along, in turn.
constexpr float kStandBackSlants[] = {0.0f, 30.0f, -30.0f, 60.0f, -60.0f};
/// A step shorter than this along his head's way is a stance's sway, not a walk.
constexpr float kAskedNoise = 0.05f;
/// A face the head's ball is never measured against.
constexpr float kNoFace = 1e9f;

/// The level's faces other than upright ones (a lintel's or a slab's underside, a ledge's top), and
/// the corners of upright ones, near the head's ball and its way back toward his axis, and how far
/// back along that way the ball goes before it is out of them all. Backing it out by how deep it
/// is does not clear an edge it meets slanted or from beside it (a slab's edge flush with the wall
/// he faces, a lintel just over the head's middle, a post's corner): the ball must go until its
/// middle is its radius from the edge. The upright faces across its way are the lines'.
struct HeadBall
{
    static constexpr int32_t kMost = 32;
    Vector corners[kMost][3] = {};
    /// An upright face's way along it, level, and how far along that way it stretches: the ball
    /// meets it only past its end (a pillar's or a post's corner the lines pass beside).
    Vector along[kMost] = {};
    float from[kMost] = {}, to[kMost] = {};
    bool upright[kMost] = {};
    int32_t count = 0;
    /// Toppling, no line out from his axis measures a face beside his head: an upright face is met
    /// along its whole stretch; and his head comes down on to tops, met by the fall's ground.
    bool toppling = false;

    static CollisionTriangle* OnTriangle(IntersectionPrimitive*, WorldSector*, CollisionTriangle* triangle, float,
                                         void* data)
    {
        auto* self = static_cast<HeadBall*>(data);
        if (!triangle->vertices[0] || !triangle->vertices[1] || !triangle->vertices[2] || self->count >= kMost)
            return triangle;
        const Vector n = Normalised(triangle->normal);
        if (self->toppling && n.y >= kGroundFace)
            return triangle;
        const int32_t t = self->count;
        const float flat = Length(Vector{n.x, 0.0f, n.z});
        self->upright[t] = flat > kUprightFace;
        for (int i = 0; i < 3; ++i)
            self->corners[t][i] = *triangle->vertices[i];
        if (self->upright[t])
        {
            self->along[t] = {-n.z / flat, 0.0f, n.x / flat};
            self->from[t] = self->to[t] = Dot(self->corners[t][0], self->along[t]);
            for (int i = 1; i < 3; ++i)
            {
                const float u = Dot(self->corners[t][i], self->along[t]);
                self->from[t] = std::min(self->from[t], u), self->to[t] = std::max(self->to[t], u);
            }
        }
        ++self->count;
        return triangle;
    }

    float Distance(int32_t t, const Vector& p) const
    {
        // Over an upright face's own stretch the lines measure it, square to it.
        if (upright[t])
        {
            const float u = Dot(p, along[t]);
            if (!toppling && u >= from[t] - kBehindFace && u <= to[t] + kBehindFace)
                return kNoFace;
        }
        return Length(Sub(p, TriangleNearestPoint(&p, &corners[t][0], &corners[t][1], &corners[t][2])));
    }

    /// How far from centre along way (level, of unit length) the ball's middle goes before no face
    /// is nearer it than the head's size; 0 when none is now. A face the ball does not leave within
    /// most (a slab over his own column too) is no way out by standing back, and is left out.
    float Backing(const Vector& centre, const Vector& way, float most) const
    {
        const auto at = [&](float s) { return Sum(centre, Scaled(way, s)); };
        float s = 0.0f;
        // Each face's distance along the way is convex: the ball once past a face's stretch never
        // meets it again, so each pass leaves one face behind for good.
        for (int32_t pass = 0; pass <= count; ++pass)
        {
            int32_t met = -1;
            for (int32_t t = 0; t < count && met < 0; ++t)
                if (Distance(t, at(s)) < kHeadRadius && Distance(t, at(most)) >= kHeadRadius)
                    met = t;
            if (met < 0)
                return s;
            float in = s, out = most;
            for (int step = 0; step < 24; ++step)
            {
                const float mid = 0.5f * (in + out);
                (Distance(met, at(mid)) < kHeadRadius ? in : out) = mid;
            }
            s = out;
        }
        return s;
    }
};
} // namespace

float AnimMoveCtrl::HeadBallBacking(const Vector& centre, const Vector& way, float most, bool toppling) const
{
    if (!mStaticWorld || most <= 0.0f)
        return 0.0f;
    HeadBall ball;
    ball.toppling = toppling;
    IntersectionPrimitive sphere;
    sphere.type = kIntersectSphere;
    sphere.data.sphere = {Sum(centre, Scaled(way, 0.5f * most)), 0.5f * most + kHeadRadius};
    World::ForAllTriangleIntersections(mStaticWorld, &sphere, HeadBall::OnTriangle, &ball);
    return ball.Backing(centre, way, most);
}

Vector AnimMoveCtrl::HeadLean(const Vector& asked, Vector* headAt, Vector* outAt)
{
    *headAt = *outAt = Vector{0, 0, 0};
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
        // The head's ball where it is drawn: an underside it comes into between the lines (a
        // lintel's just under the head's top) or a corner beside them (a post's the lines pass)
        // holds it as well, as far back as the ball must go.
        const Vector centre = Sum(from, Scaled(out, reach));
        const float back = InsideLevelSolid(centre) ? 0.0f : HeadBallBacking(centre, Scaled(out, -1.0f), reach);
        if (back > depth)
        {
            depth = back;
            *away = Scaled(out, -1.0f);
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
    *headAt = head;
    *outAt = out;
    Vector away = {0, 0, 0};
    float depth = measure(at, &away);
    if (depth <= 0.0f)
        return Vector{0, 0, 0};
    // Standing back at a slant, or out of a face he does not meet square, may leave his head in
    // by another amount: measured again where he stands. A dead man coming down is moved by his
    // fall alone, which keeps his head and every other part of him out of what is near: standing
    // him back as well would carry him back against the way it slides him.
    if (!mFalling && StandBack(asked, out, away, depth, world))
    {
        const Vector stands = Frame::GetWorldMatrix(frame)->pos;
        *headAt = Sum(head, Sub(stands, at));
        depth = measure(stands, &away);
    }
    // Where he has no room to stand back (a door's leaf swung on to him, a jamb or a soldier
    // behind him), or not enough this frame, his pose holds its lean back instead: at most until
    // his head is over his own column, which nothing solid stands in.
    const float lean = std::min(depth + kHeadClearance, reach + kHeadRadius - radius);
    return depth > 0.0f && lean > 0.0f ? Scaled(away, lean) : Vector{0, 0, 0};
}

void AnimMoveCtrl::KeepHeadOut(const Vector& asked)
{
    Vector head = {0, 0, 0}, out = {0, 0, 0};
    const Vector wanted = HeadLean(asked, &head, &out);
    // A hold back no longer needed (his head clear again, or lying as he falls dead) is let go no
    // faster than a run: the figure never jumps back in a frame. One still needed holds at once.
    Vector shown = wanted;
    const float release = kStandBackSpeed * HbGameClock::Instance()->mStepSeconds;
    const Vector left = Sub(wanted, mLean);
    if (Length(wanted) < Length(mLean) && Length(left) > release)
    {
        shown = Sum(mLean, Scaled(left, release / Length(left)));
        // Let go on the way between two holds that are clear, the head may pass under an
        // underside's edge (turning away past a slab's corner, the hold eases him back toward it):
        // there it is held back out of it.
        const Vector drawn = Sum(head, shown);
        if (mModel && Dot(out, out) > 0.0f && !InsideLevelSolid(drawn))
        {
            const Vector at = Frame::GetWorldMatrix(mModel->GetEngineFrame())->pos;
            const float back = HeadBallBacking(drawn, Scaled(out, -1.0f), Dot(Sub(drawn, at), out));
            if (back > 0.0f)
                shown = Sum(shown, Scaled(out, -(back + kHeadClearance)));
        }
    }
    mLean = shown;
    if (mModel)
        mModel->GetMotor().SetDrawnShift(shown);
}

bool AnimMoveCtrl::StandBack(const Vector& asked, const Vector& out, const Vector& away, float depth,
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
    // He stands back on the ground along a way he could walk (WayOut): never into a wall or a
    // body, never off the ground, and a walker the level's graph keeps stays on it. Straight back
    // first; where that is shut (a door's frame beside him), slanted off it, as much longer as the
    // slant asks; never against his own step. With less room he goes back as far as it leaves
    // him, and with none he stays.
    float ground = 0.0f;
    if (!self->FindGround(nullptr, &ground) || std::fabs(ground - at.y) > kOnGround)
        return false;
    const bool keepsToArea = world && self != world->GetHero() && IsWalkable(at);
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
            Vector put = {0, 0, 0};
            if (!WayOut(Scaled(dir, length * share), keepsToArea, &put))
                continue;
            Frame::Translate(frame, &put, 2);
            stood = true;
        }
        if (stood)
            break;
    }
    return stood;
}
