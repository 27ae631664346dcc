// Room for his figure: room to stand up where he stands (his figure standing upright meets no face of
// the level and no body), how deep a face over him comes into his figure (a ceiling his head meets as
// the floor rises), how far a roll reaches out from his axis, and whether that reach, ahead of him or
// behind once his head has gone over, meets an upright face of the level or a body, and whether he has
// room to stand where the roll puts him.
#include "animmove_local.h"
#include "animmovectrl.h"
#include "collision.h"
#include "frame.h"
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
/// Standing up, a face nearer a column's sphere's middle than its radius less this stands in his
/// figure: a face he was held off by the walls test, to a rounding, does not.
constexpr float kRoomTouch = 0.5f;

/// The faces of the level in a column of a figure (upright at x, z, of the radius, from low up to
/// high): all of them, met by the column flat-topped as the walls test meets them, or only those
/// that look down on him (a ceiling, a slab's underside), met by the column's rounded top (his head's
/// top is at his axis, his shoulders lower); how deep the deepest comes in.
struct RoomQuery
{
    float x, z, radius;
    float low, high;
    bool overOnly;
    float depth;
};

CollisionTriangle* OnRoomTriangle(IntersectionPrimitive* primitive, WorldSector*, CollisionTriangle* triangle, float,
                                  void* data)
{
    auto* query = static_cast<RoomQuery*>(data);
    if (!triangle->vertices[0] || !triangle->vertices[1] || !triangle->vertices[2])
        return triangle;
    if (query->overOnly && Normalised(triangle->normal).y > -0.1f)
        return triangle;
    const Vector& centre = primitive->data.sphere.centre;
    const Vector nearest =
        TriangleNearestPoint(&centre, triangle->vertices[0], triangle->vertices[1], triangle->vertices[2]);
    if (nearest.y < query->low || nearest.y > query->high)
        return triangle;
    if (query->overOnly)
    {
        query->depth = std::max(query->depth, query->radius - Length(Sub(centre, nearest)));
        return triangle;
    }
    const float across = std::hypot(nearest.x - query->x, nearest.z - query->z);
    if (across < query->radius)
        query->depth = std::max(query->depth, std::min(query->radius - across, query->high - nearest.y));
    return triangle;
}
} // namespace

float AnimMoveCtrl::FacesInFigure(const FigureBody& me, bool overOnly, float touch) const
{
    if (!mStaticWorld || !me.count)
        return 0.0f;
    float depth = 0.0f;
    for (int32_t k = 0; k < me.count; ++k)
    {
        // His column from his waist up to his head's top: spheres along it near enough each other
        // that every point of it is within the one gathered round the nearest; rounded, their
        // middles up to a radius under his top.
        const Capsule& c = me.columns[k];
        RoomQuery query = {c.x, c.z, c.radius, me.middles[k], me.head, overOnly, 0.0f};
        const float top = overOnly ? me.head - c.radius : me.head;
        const Capsule column = {c.x, c.z, std::min(me.middles[k], top), top, c.radius};
        constexpr int32_t kMost = 16;
        Sphere spheres[kMost];
        int32_t count = 0;
        SpheresAlong(column, spheres, &count, kMost);
        const float spacing = count > 1 ? (column.high - column.low) / float(count - 1) : 0.0f;
        for (int32_t i = 0; i < count; ++i)
        {
            IntersectionPrimitive ball;
            ball.type = kIntersectSphere;
            ball.data.sphere = {spheres[i].centre, overOnly ? c.radius : std::hypot(c.radius, 0.5f * spacing)};
            World::ForAllTriangleIntersections(mStaticWorld, &ball, OnRoomTriangle, &query);
        }
        depth = std::max(depth, query.depth);
    }
    return std::max(0.0f, depth - touch);
}

bool AnimMoveCtrl::RoomToStand() const
{
    return RoomToStandAt(Vector{0, 0, 0}, false);
}

bool AnimMoveCtrl::RoomToStandAt(const Vector& way, bool overOnly) const
{
    TsActor* self = const_cast<AnimMoveCtrl*>(this)->GetActor();
    FigureBody me;
    FigureOf(mModel, Vector{0, 0, 0}, &me, this);
    if (!self || !me.count || !TsIsSolid(self, TsBodySet::kMove))
        return true;
    const float standing = StandingTop();
    // Away from where he stands, on the ground there.
    Vector there = way;
    if (Length(Vector{way.x, 0.0f, way.z}) > 0.0f)
    {
        float ground = 0.0f;
        if (self->FindGround(&way, &ground))
            there.y = ground - me.feet;
        FigureOf(mModel, there, &me, this);
    }
    StandingFigure(&me, me.feet + standing);
    if (overOnly)
        return FacesInFigure(me, true, kRoomTouch) <= 0.0f;
    return FacesInFigure(me, false, kRoomTouch) <= 0.0f && !FigureInBodies(me, self);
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
    return ReachMeets(Facing(), TurningOverReach()) || !RoomToLand(Facing());
}

bool AnimMoveCtrl::RoomToLand(const Vector& way) const
{
    // A roll carries him about as far as it reaches, and stands him up at its end: there, however
    // far short of it he comes out of it, nothing over him may come into his standing figure. A
    // wall or a body ahead stops the roll short of it, where he stands up clear of it.
    const float reach = TurningOverReach();
    for (const float share : {0.7f, 0.85f, 1.0f})
        if (!RoomToStandAt(Scaled(way, share * reach), true))
            return false;
    return true;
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
