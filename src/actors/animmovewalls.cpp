// What stops a step among the level's faces: the wall test of a figure's spheres up to his head (or
// of a model's bounds and finer spheres), the way out a face gives him, the special walls (a
// ladder's) it records, and whether a point stands inside a closed solid of the level.
#include "animmove_local.h"
#include "animmovectrl.h"
#include "collision.h"
#include "frame.h"
#include "w3danimobject.h"
#include "w3dcollision.h"
#include "world.h"
#include "wvectorutil.h"

#include <algorithm>
#include <cmath>

using namespace animmove;

namespace
{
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
    bool edge = false;
    const Vector way =
        ContactWay(before, *triangle->vertices[0], *triangle->vertices[1], *triangle->vertices[2], n, &distance, &edge);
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
        query->behind.Offer(distance, way, edge);
        ++query->behindHits;
    }
    else
    {
        query->contact.Offer(distance, way, edge);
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
} // namespace

namespace animmove
{
Vector ContactWay(const Vector& centre, const Vector& a, const Vector& b, const Vector& c, const Vector& normal,
                  float* distance, bool* edge)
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
    {
        const Vector way = Normalised(flat);
        // The level's faces are met from either side: a way along the normal either way is the
        // face's own.
        if (edge)
            *edge = std::fabs(Dot(way, side)) < kFaceWay;
        return way;
    }
    if (edge)
        *edge = false;
    return side;
}
} // namespace animmove

bool AnimMoveCtrl::TestWallSphere(const Sphere& bounds, const Vector& step, Vector* push, bool record, Vector* other,
                                  float top, bool* edge)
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
        // Only a walker who stands in the solid walks out of it (a script put him there): a way
        // he is carried along that went into one (up a slope no wall test meets) is held by it
        // from inside as from out.
        const Vector before = Sub(bounds.centre, step);
        if (!InsideLevelSolid(before) || !InsideLevelSolid(Sub(before, mTestedFrom)))
        {
            for (int32_t i = 0; i < query.behind.count; ++i)
                query.contact.Offer(query.behind.distances[i], query.behind.ways[i], query.behind.edges[i]);
            query.hits += query.behindHits;
        }
    }
    if (!query.hits)
        return false;
    *push = query.contact.way;
    if (other)
        *other = query.contact.Other();
    if (edge)
        *edge = query.contact.edge;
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
        bool edge = false;
        // What this sphere touches is what the body touches: its special wall is recorded.
        if (TestWallSphere(sphere, step, &push, true, &other, kNoMaximum, &edge))
        {
            mPush = push;
            mPushOther = other;
            mPushAtEdge = edge;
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
            bool edge = false;
            if (TestWallSphere(spheres[i], step, &push, false, &other, head, &edge))
            {
                mPush = push;
                mPushOther = other;
                mPushAtEdge = edge;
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
    // Tested from off where he stands (along a way he is carried): where he stands says whether
    // he walks out of a solid of the level.
    const Vector held = mTestedFrom;
    mTestedFrom = from;
    const bool hit = TestWallsFrom(from, step);
    mTestedFrom = held;
    return hit;
}

bool AnimMoveCtrl::TestWallsFrom(const Vector& from, const Vector& step)
{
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
    bool edge = false;
    if (!TestWallSphere(sphere, step, &push, false, &other, kNoMaximum, &edge))
        return false;
    mPush = push;
    mPushOther = other;
    mPushAtEdge = edge;
    // The whole body's sphere met a wall: the finer spheres, when the model has them, decide.
    bool found = false;
    const bool fineHit = TestFineSpheres(Sum(from, step), step, &found);
    // Without finer spheres the body's sphere is what touches.
    if (!found)
        TestWallSphere(sphere, step, &push, true);
    return !found || fineHit;
}
