// The bodies walkers meet: other figures' columns and the sides of boxes and hulls, the touched actor
// and the push a step into one gives; the pieces a body's boxes are seen as from above; and the
// approach mode's touch.
#include "animmove_local.h"
#include "animmovectrl.h"
#include "clump.h"
#include "collision.h"
#include "frame.h"
#include "geometry.h"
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
    bool edge = false;
    const Vector way = ContactWay(before, corners[0], corners[1], corners[2], n, &distance, &edge);
    if (way.x * query->step.x + way.z * query->step.z < 0.0f)
    {
        query->hit = true;
        query->contact->Offer(distance, way, edge);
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
} // namespace

namespace animmove
{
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

bool StandsIn(const Piece& piece, const Capsule& c, float slack)
{
    if (piece.count == 0 || c.high + c.radius <= piece.low || c.low - c.radius >= piece.high)
        return false;
    const PieceContact contact = Against(piece, c.x, c.z);
    return contact.inside || contact.distance < c.radius - slack;
}
} // namespace animmove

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
    // Two dead men's figures stand where they stood, not where they are drawn lying: one's
    // slide to lie clear is never held by the other's (a corpse's column reaching a man who falls
    // beside it).
    const bool fallen = Fallen();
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
        if (AnimMoveCtrl* theirs = other->GetMoveController(); fallen && theirs && theirs->Fallen())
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
        mPushAtEdge = contact.edge;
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
