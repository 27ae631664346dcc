// The follow camera's per-frame law: input, the running action, height, look point and its
// time-weighted history, yaw and pitch, transitions, turning back behind the actor, the look-
// ahead aim point, and the placing in front of obstacles; then the shake.
#include "animmovectrl.h"
#include "camera.h"
#include "collision.h"
#include "frame.h"
#include "heroinput.h"
#include "ingamecamera.h"
#include "ingamecamera_local.h"
#include "rdnameidtable.h"
#include "scriptworldmanager.h"
#include "spline.h"
#include "tsactor.h"
#include "tsanimactor.h"
#include "tsbodies.h"
#include "tsheroactor.h"
#include "w3danimobject.h"
#include "w3dcamera.h"
#include "w3dcollision.h"
#include "w3dlevel.h"
#include "w3dnode.h"
#include "world.h"
#include "wscene.h"
#include "wvectorutil.h"

#include <algorithm>

using namespace ingamecamera;

namespace
{
/// Seconds of history behind the look point, the look-ahead and the placed distance.
constexpr float kLookSpan = 0.15f;
constexpr float kAimSpan = 0.8f;
constexpr float kDistanceSpan = 1.5f;
/// Farther than this from the look point, the followed point is a teleport.
constexpr float kJump = 300.0f;
constexpr float kNearClipBlocked = 5.0f;
/// The push off a wall never brings the camera nearer than this behind the pivot (his figure's
/// reach and the lens's margin): pushed into him, it would have to leave him to his side or over
/// his head from a hand's breadth, and a push past the pivot would turn the view around.
constexpr float kLeastBehind = 44.0f;
/// The eye keeps this far from every face, so that the lens's near window never reaches into a
/// solid.
constexpr float kClearance = 8.0f;
/// Held in close, the camera rises over him and looks up no further than its distance lets it:
/// below this distance, by a share growing to 1 at the pivot.
constexpr float kCloseIn = 150.0f;
constexpr float kLowestPitch = -60.0f;
/// His figure, which the eye keeps out of: an upright column this wide each way of where he
/// stands (his body's stance and a unit), up to a standing or a crouched man's top; the eye goes
/// over it by a margin, rising across a band outside it as it comes in.
constexpr float kFigureRadius = 36.0f;
constexpr float kStandingTop = 185.0f;
constexpr float kCrouchedTop = 150.0f;
constexpr float kOverHead = 8.0f;
/// His drawn head's bone to the top of his hair.
constexpr float kCrown = 20.0f;
constexpr float kFigureBand = 20.0f;
/// The band over his top across which the step out to his side fades.
constexpr float kSideFade = 20.0f;
/// What going out ahead of him, or straight back over his shoulder, costs against a way to his
/// side.
constexpr float kAheadCost = 60.0f;
constexpr float kBackCost = 40.0f;
/// Held in close at the pivot, the eye stands this far to his side.
constexpr float kShoulder = 30.0f;
/// What going out of his figure to the other side than last costs against the nearer way.
constexpr float kOtherSide = 10.0f;
/// The anchor the camera's lines start from: the actor's body above his knees, which the
/// movement keeps out of every solid; his head this far above the look height, at most at a
/// standing figure's.
constexpr float kKnee = 40.0f;
constexpr float kHeadAboveLook = 40.0f;
constexpr float kHeadHeight = 170.0f;
/// How far off his axis his drawn head is taken as his (a lean, a turn on the spot).
constexpr float kDrawnHeadReach = 100.0f;
/// A game-time gap longer than this since the last update is a cut: the camera was out of use.
constexpr double kCutGap = 0.25;

float Finite0(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

W3dLevel* CurrentLevel()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    WScene* scene = world ? world->GetScene() : nullptr;
    return scene ? scene->GetLevel() : nullptr;
}

/// The nearest hit of the segment on the level's world and the collidable actors' volumes in
/// it, leaving out the followed actor.
bool SegmentHit(W3dLevel* level, const Vector& from, const Vector& to, const W3dNode* ignore,
                W3dCollisionResult* result)
{
    if (!level || !Finite(from) || !Finite(to))
    {
        result->Clear();
        return false;
    }
    return CollisionTestLine(level, &from, &to, ignore, nullptr, result, nullptr) != 0;
}

/// The point of the level's own faces nearest p within reach, measured to each face's nearest
/// point (an edge or a corner included, whichever side of the face p is on).
bool NearestLevelFace(W3dLevel* level, const Vector& p, float reach, Vector* nearest)
{
    World* world = level ? level->GetCollisionWorld() : nullptr;
    if (!world || !Finite(p))
        return false;
    struct Query
    {
        Vector p, nearest;
        float best;
    } query = {p, p, reach * reach};
    IntersectionPrimitive sphere;
    sphere.type = kIntersectSphere;
    sphere.data.sphere = {p, reach};
    World::ForAllTriangleIntersections(
        world, &sphere,
        [](IntersectionPrimitive*, WorldSector*, CollisionTriangle* triangle, float, void* data) -> CollisionTriangle*
        {
            auto* q = static_cast<Query*>(data);
            const Vector at =
                TriangleNearestPoint(&q->p, triangle->vertices[0], triangle->vertices[1], triangle->vertices[2]);
            const Vector d = Sub(at, q->p);
            if (Finite(at) && Dot(d, d) < q->best)
                q->best = Dot(d, d), q->nearest = at;
            return triangle;
        },
        &query);
    if (!(query.best < reach * reach))
        return false;
    *nearest = query.nearest;
    return true;
}

/// Bodies a camera's line is tested against besides the level: the actors near the pivot.
constexpr int32_t kMaxBodies = 200;
/// A body farther than this from where it stood at the last placement was put there: it is not
/// moving on.
constexpr float kBodyJump = 100.0f;

/// What the placement's lines are tested against, and the pivot they start from.
struct PlaceProbe
{
    W3dLevel* level = nullptr;
    const W3dNode* ignore = nullptr;
    /// The actors gathered near the pivot, nearest first.
    TsActor* bodies[kMaxBodies] = {};
    int32_t bodyCount = 0;
    /// A gathered body that moved since the last placement: where it stands and stood, each
    /// with its inverse. Its lines are tested against it moved on as far again too.
    struct Moving
    {
        int32_t body;
        Matrix now, nowInverse, before, beforeInverse;
    };
    std::vector<Moving> moving;
    Vector pivot = {0, 0, 0};

    /// The solid actors whose volumes stand within reach of the pivot (the horizontal distance,
    /// less their volume's radius, below the distance and a margin), the followed one left out:
    /// dead or alive, as walkers meet them (a wreck its script leaves solid too).
    void GatherBodies(TsActor* followed, float reach)
    {
        bodyCount = 0;
        ScriptWorldManager* world = ScriptWorldManager::Instance();
        if (!world)
            return;
        float distances[kMaxBodies];
        for (HbPtrListNode* item = world->GetActors().GetHead(); item && bodyCount < kMaxBodies; item = item->next)
        {
            auto* actor = static_cast<TsActor*>(item->value);
            if (!actor || actor == followed ||
                (!TsIsSolid(actor, TsBodySet::kShoot) && !TsIsSolid(actor, TsBodySet::kMove)))
                continue;
            W3dNode* node = actor->GetNode();
            float radius = -1.0f;
            Vector centre = {0, 0, 0};
            for (W3dCollisionTree* set : {&node->GetShootCollisionSet(), &node->GetMoveCollisionSet()})
                if (set->GetRoot() && set->IsEnabled())
                {
                    const Sphere* sphere = set->GetRoot()->GetWorldSphere();
                    if (sphere->radius > radius)
                        radius = sphere->radius, centre = sphere->centre;
                }
            if (radius < 0.0f)
                continue;
            const float dx = centre.x - pivot.x, dz = centre.z - pivot.z;
            const float d = std::sqrt(dx * dx + dz * dz) - radius;
            if (!(d < reach))
                continue;
            // Nearest first, in list order among equals.
            int32_t at = bodyCount++;
            for (; at > 0 && distances[at - 1] > d; --at)
            {
                bodies[at] = bodies[at - 1];
                distances[at] = distances[at - 1];
            }
            bodies[at] = actor;
            distances[at] = d;
        }
    }

    /// Whether the node is a gathered body's: its drawn model stands in the level's world, and the
    /// level's lines meet it where they meet its volumes.
    bool IsBody(const W3dNode* node) const
    {
        return std::any_of(bodies, bodies + bodyCount, [&](TsActor* body) { return body->GetNode() == node; });
    }

    /// Notes which gathered bodies moved since the poses of the last placement.
    template <typename Poses> void FindMoving(const Poses& poses)
    {
        moving.clear();
        for (int32_t i = 0; i < bodyCount; ++i)
        {
            Frame* frame = bodies[i]->GetNode()->GetEngineFrame();
            const auto pose =
                std::find_if(poses.begin(), poses.end(), [&](const auto& p) { return p.actor == bodies[i]; });
            if (!frame || pose == poses.end())
                continue;
            Moving m;
            m.body = i;
            m.now = *Frame::GetWorldMatrix(frame);
            m.before = pose->world;
            const float moved = Length(Sub(m.now.pos, m.before.pos));
            const float turned = std::max({Length(Sub(m.now.right, m.before.right)), Length(Sub(m.now.up, m.before.up)),
                                           Length(Sub(m.now.at, m.before.at))});
            // Still, or a jump rather than a move (put elsewhere, or another actor in its place).
            if ((moved < 0.01f && turned < 1e-4f) || moved > kBodyJump || !(turned < 0.5f))
                continue;
            Matrix::Invert(&m.nowInverse, &m.now);
            Matrix::Invert(&m.beforeInverse, &m.before);
            moving.push_back(m);
        }
    }

    /// The nearest hit of the segment on the level (its world and the volumes in it; left out
    /// without withLevel) and on the gathered actors' collision sets, a moving one's where it
    /// stands and moved on as far again.
    bool Hit(const Vector& from, const Vector& to, W3dCollisionResult* result, bool withLevel = true) const
    {
        bool hit = SegmentHit(withLevel ? level : nullptr, from, to, ignore, result);
        const Vector span = Sub(to, from);
        const float length = Length(span);
        if (!(length > 1e-5f))
            return hit;
        // The segment against the body where it stands; its normal turned by turn when given.
        const auto test = [&](W3dNode* node, const Vector& a, const Vector& b, const Moving* turn)
        {
            const float tested = Length(Sub(b, a));
            for (W3dCollisionTree* set : {&node->GetShootCollisionSet(), &node->GetMoveCollisionSet()})
            {
                if (!set->GetRoot() || !set->IsEnabled() || !(tested > 1e-5f))
                    continue;
                W3dCollisionQuery query;
                query.Reset();
                Vector ends[2] = {a, b};
                if (!set->CollideSegment(&query, ends, 0.0f) || query.hitType != W3dCollisionQuery::kDirectHit)
                    continue;
                // The query measures along its own end, past the segment's.
                const float along = query.distance * Length(Sub(ends[1], a)) / tested;
                if (along < 0.0f || along > 1.0f || (hit && along >= result->distance))
                    continue;
                Vector normal = query.normal;
                if (turn && Finite(normal))
                {
                    Vector local;
                    Vector::TransformVector(&local, &normal, &turn->beforeInverse);
                    Vector::TransformVector(&normal, &local, &turn->now);
                }
                hit = true;
                result->hit = 1;
                result->distance = along;
                result->normal = Finite(normal) && Length(normal) > 0.5f ? Scale(normal, 1.0f / Length(normal))
                                                                         : Scale(span, -1.0f / length);
                result->hitNode = node;
            }
        };
        for (int32_t i = 0; i < bodyCount; ++i)
            test(bodies[i]->GetNode(), from, to, nullptr);
        // Moved on as far again: the body's move D (from before to now) once more. The segment
        // taken back by D meets the body where it stands just where the segment meets it moved
        // on; a point p goes back to before(inverse of now(p)).
        for (const Moving& m : moving)
        {
            Vector ends[2];
            for (int32_t k = 0; k < 2; ++k)
            {
                Vector local;
                Vector::TransformPoint(&local, k ? &to : &from, &m.nowInverse);
                Vector::TransformPoint(&ends[k], &local, &m.before);
            }
            test(bodies[m.body]->GetNode(), ends[0], ends[1], &m);
        }
        return hit;
    }

    /// Whether a face is within reach of the point, sought along the axes and the diagonals
    /// between them: a step beside or over a body (a crate's top, a hull's side) meets none of its
    /// faces, yet may end a hair off one. The gathered bodies' faces, and with withLevel the
    /// level's and the geometry in it that collides (a model's own, with no volumes of its own).
    bool FaceNear(const Vector& at, float reach, bool withLevel) const
    {
        if (bodyCount == 0 && !withLevel)
            return false;
        W3dCollisionResult hit;
        for (int32_t dx = -1; dx <= 1; ++dx)
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dz = -1; dz <= 1; ++dz)
                {
                    const Vector way = {float(dx), float(dy), float(dz)};
                    const float length = Length(way);
                    if (length > 0.5f && Hit(at, Add(at, Scale(way, reach / length)), &hit, withLevel))
                        return true;
                }
        return false;
    }
    /// Whether the point keeps the lens's margin from every face: the level's measured to their
    /// nearest points (met edge-on too), the volumes' in it and the bodies'.
    bool Clear(const Vector& at) const
    {
        Vector face;
        return !NearestLevelFace(level, at, kClearance - 1.0f, &face) && !FaceNear(at, kClearance - 1.0f, true);
    }

    /// From a point outside every solid, the segment's point `margin` short of the first face it
    /// meets (from itself when that is nearer), with the face's normal. A line entering a closed
    /// solid meets its face, so every point of the free part is outside them too.
    Vector FreeTo(const Vector& from, const Vector& to, float margin, Vector* normal = nullptr) const
    {
        W3dCollisionResult hit;
        if (!Hit(from, to, &hit))
            return to;
        if (normal && Finite(hit.normal))
            *normal = hit.normal;
        const float length = Length(Sub(to, from));
        const float free = std::clamp(hit.distance, 0.0f, 1.0f) * length - margin;
        return free > 0.0f && length > 1e-5f ? Add(from, Scale(Sub(to, from), free / length)) : from;
    }
    /// From a point outside every solid, a step of `length` along the unit `way`, ending `margin`
    /// off the first face it meets, measured square to the face: a step slanting in toward a
    /// wall stops as far from it as one straight at it.
    Vector FreeStep(const Vector& from, const Vector& way, float length, float margin) const
    {
        constexpr float kLeastSlant = 0.25f;
        const float reach = length + margin / kLeastSlant;
        W3dCollisionResult hit;
        if (!Hit(from, Add(from, Scale(way, reach)), &hit))
            return Add(from, Scale(way, length));
        const float slant = Finite(hit.normal) ? std::max(kLeastSlant, -Dot(way, hit.normal)) : 1.0f;
        const float free = std::min(length, std::clamp(hit.distance, 0.0f, 1.0f) * reach - margin / slant);
        return free > 0.0f ? Add(from, Scale(way, free)) : from;
    }
};

/// The eye out of the followed figure: a column about where his feet stand, radius wide, up to
/// his top. Below his top it goes out over his shoulder: to his side by the shortest way that is
/// free (the side it went last before the other), or straight back; from there the frame shows his
/// head and shoulder, where over his head it would show the top of his hair from a hand's breadth.
/// Over his top it is out already; the side step fades out across a band over it, so that the eye
/// moves smoothly as the view pitches. Where no side is free, it goes up over his head, else ahead
/// of him; every move goes only as far as it is free. Aiming, and out of another soldier, it goes
/// over the head first (rising across a band outside the column as it comes in): from beside his
/// head the line to the point he aims at would pass through it.
Vector OutOfFigure(const PlaceProbe& probe, Vector eye, const Vector& feet, float top, const Vector& direction,
                   int32_t* side, float radius, bool overShoulder)
{
    const float above = top + kOverHead;
    float dx = eye.x - feet.x, dz = eye.z - feet.z;
    const float apart = std::sqrt(dx * dx + dz * dz);
    float fade = 1.0f;
    if (overShoulder)
    {
        if (!(apart < radius) || eye.y >= above + kSideFade || eye.y < feet.y - kFigureBand)
            return eye;
        // Over his top, the share of the step to his side still taken.
        fade = eye.y > above ? (above + kSideFade - eye.y) / kSideFade : 1.0f;
    }
    else
    {
        // Over his head first, rising across a band outside his column as it comes in.
        if (!(apart < radius + kFigureBand) || eye.y >= above || eye.y < feet.y - kFigureBand)
            return eye;
        const float share = std::clamp((radius + kFigureBand - apart) / kFigureBand, 0.0f, 1.0f);
        eye = probe.FreeStep(eye, Vector{0.0f, 1.0f, 0.0f}, share * (above - eye.y), kClearance);
        if (apart >= radius || eye.y >= above - 0.01f)
            return eye;
        dx = eye.x - feet.x, dz = eye.z - feet.z;
    }
    const Vector right = {direction.z, 0.0f, -direction.x};
    // Past a wall's end, a slab's edge or over a body's top a step meets no face, yet may end a
    // hair off one: where the
    // eye cannot be both out of him and off the solids, it stays off the solids (in a wall it would
    // show what lies behind the wall; at his edge it shows his back).
    const auto clear = [&](const Vector& at) { return probe.Clear(at); };
    const Vector ways[4] = {right, Scale(right, -1.0f), Scale(direction, -1.0f), direction};
    const int32_t sides[4] = {1, -1, 0, 0};
    // Ahead of him the frame loses him: taken only where nothing else is free. Straight back over
    // his shoulder, his head stands in the middle of the frame: a side first.
    const float extra[4] = {0.0f, 0.0f, overShoulder ? kBackCost : 0.0f, kAheadCost};
    Vector best = eye, farthest = eye;
    float bestCost = 1e30f, farthestApart = apart;
    int32_t bestWay = -1;
    for (int32_t k = 0; k < 4; ++k)
    {
        // How far along the way the column's side is: |off + way t| = radius.
        const float along = dx * ways[k].x + dz * ways[k].z;
        const float t = -along + std::sqrt(std::max(0.0f, along * along - (apart * apart - radius * radius)));
        const Vector reached = probe.FreeStep(eye, ways[k], t + 0.5f, kClearance);
        const float rx = reached.x - feet.x, rz = reached.z - feet.z;
        const float out = std::sqrt(rx * rx + rz * rz);
        // The other side than last costs more, so that the eye straight behind him keeps its side.
        const float cost = t + extra[k] + (sides[k] != 0 && *side != 0 && sides[k] != *side ? kOtherSide : 0.0f);
        const Vector taken = Add(eye, Scale(Sub(reached, eye), fade));
        if (!clear(taken))
            continue;
        if (out >= radius - 0.01f && cost < bestCost)
            best = taken, bestCost = cost, bestWay = k;
        if (out > farthestApart)
            farthest = taken, farthestApart = out;
    }
    const auto took = [&](const Vector& at)
    {
        const float bx = at.x - eye.x, bz = at.z - eye.z;
        const float across = bx * right.x + bz * right.z;
        if (std::fabs(across) > 0.5f)
            *side = across > 0.0f ? 1 : -1;
        return at;
    };
    if (bestWay >= 0 && bestWay < 3)
        return took(best);
    // No side free: over his head, where that is free.
    const Vector up = probe.FreeStep(eye, Vector{0.0f, 1.0f, 0.0f}, above - eye.y, kClearance);
    if (up.y >= above - 0.01f && clear(up))
        return up;
    if (bestWay >= 0)
        return took(best);
    // Nowhere out: as far out as it goes off the solids.
    return farthest;
}
/// Whether the eye is in the column about the feet, radius wide, up to the top.
bool InColumn(const Vector& eye, const Vector& feet, float top, float radius)
{
    const float dx = eye.x - feet.x, dz = eye.z - feet.z;
    return dx * dx + dz * dz < radius * radius && eye.y < top && eye.y >= feet.y - kFigureBand;
}
bool DrawnHead(TsActor* actor, Vector* out);
float FigureHeight(TsActor* actor, const Vector& feet);
/// The eye out of every living soldier gathered: his collision volume is a sphere about his
/// middle, which leaves his head and his shoulders to the eye; his figure is a column like the
/// hero's. He too moves after the camera in the frame: placed, the column reaches round where he
/// stands and where his last move carries him; settled (posed), it stands where he is, and only an
/// eye inside it moves (outside, the placement's rise across the band was taken already).
Vector OutOfSoldiers(const PlaceProbe& probe, Vector camera, const Vector& direction, bool posed)
{
    for (int32_t i = 0; i < probe.bodyCount; ++i)
    {
        TsActor* other = probe.bodies[i];
        const Vector* feet = other->GetNode()->GetWorldPosition();
        if (Vector otherHead; feet && other->mHitPoints > 0 && DrawnHead(other, &otherHead))
        {
            Vector stride = {0.0f, 0.0f, 0.0f};
            for (const PlaceProbe::Moving& m : probe.moving)
                if (m.body == i)
                    stride = {m.now.pos.x - m.before.pos.x, 0.0f, m.now.pos.z - m.before.pos.z};
            const float top = feet->y + FigureHeight(other, *feet);
            if (posed && !InColumn(camera, *feet, top + kOverHead, kFigureRadius))
                continue;
            int32_t otherSide = 0;
            camera = OutOfFigure(probe, camera, Add(*feet, Scale(stride, 0.5f)), top, direction, &otherSide,
                                 kFigureRadius + 0.5f * Length(stride), false);
        }
    }
    return camera;
}

/// Where his head was last drawn, when his figure has one: a turn on the spot or a lean carries
/// it well off the line over his feet, and it is his head the player must see.
bool DrawnHead(TsActor* actor, Vector* out)
{
    auto* animated = HbCastTo<TsAnimActor>(actor);
    W3dAnimObject* model = animated ? animated->GetModel() : nullptr;
    if (!model)
        return false;
    // The bone's id never changes; looked up once (the lookup copies names).
    static int32_t headBone = 0;
    if (headBone == 0)
        if (NameIdTable* bones = NameIdTable::Bones())
            headBone = bones->FindIdByName("Head");
    return headBone != 0 && model->GetMotor().GetBoneWorldPosition(headBone, out) && Finite(*out);
}

/// Whether the followed actor crouches (crouched or crouched and moving, as his posture says).
/// The posture value is what enemies' eyes read, and the hero's states that do not set it (a
/// ladder's, a script's hand) keep the one before: a crouch walk on to a ladder's top left him
/// "crouched" on it, standing; for the hero his own crouch decides as well.
bool Crouches(TsActor* actor)
{
    if (!actor || (actor->mPostureClass != 3 && actor->mPostureClass != 4))
        return false;
    return !HbCastTo<TsHeroActor>(actor) || HeroIsCrouched() != 0;
}

/// His figure's height over his feet. A figure's is the one answer the movement rules keep: up to
/// the top of his drawn head, as high as his pose took it in the last second. Another's: a crouched
/// man's while he crouches, a standing man's otherwise, and never under his head as last drawn: a
/// move into a crouch takes its stance at once and his head down over some frames, a step on to a
/// ladder bends him.
float FigureHeight(TsActor* actor, const Vector& feet)
{
    if (!actor)
        return kStandingTop;
    if (const AnimMoveCtrl* controller = actor->GetMoveController())
        if (const float top = controller->FigureTop(); top > 0.0f)
            return top;
    float height = Crouches(actor) ? kCrouchedTop : kStandingTop;
    Vector head;
    if (DrawnHead(actor, &head) && InColumn(head, feet, feet.y + kStandingTop, kFigureRadius))
        height = std::max(height, head.y - feet.y + kCrown);
    return height;
}
} // namespace

void CameraFollow::ServeAction(float dt, float x, float y)
{
    CameraFollowModule& m = Module();
    CameraFollowState& s = mState;
    switch (m.action)
    {
    case 1:
    case 2:
        if (x != 0.0f || y != 0.0f)
        {
            EndAction();
            return;
        }
        if (m.action == 2 && m.actionTimer >= 0.0f)
        {
            m.actionTimer -= dt;
            if (m.actionTimer <= 0.0f)
                EndAction();
        }
        return;
    case 6:
    {
        Vector target = s.targetPoint;
        if (s.targetKind == CameraFollowPlacement::kTargetActor)
        {
            auto* actor = mTarget.IsValid() ? static_cast<TsActor*>(mTarget.GetObject()) : nullptr;
            W3dNode* node = actor ? actor->GetNode() : nullptr;
            const Vector* p = node ? node->GetWorldPosition() : nullptr;
            if (!p)
            {
                // The target went: nothing left to look at.
                EndAction();
                return;
            }
            target = *p;
        }
        Vector toward;
        if (Horizontal(Sub(target, FollowedPosition()), &toward))
        {
            s.turnTarget = toward;
            s.transitions |= kTurn;
        }
        return;
    }
    case 7:
    {
        if (!s.hasAimPoint)
            return;
        m.aimTurnSeconds += dt;
        Vector toward;
        if (Horizontal(Sub(s.aimTurnPoint, s.aimPoint), &toward) && Gap(toward, s.direction) >= 0.015f &&
            m.aimTurnSeconds < 2.0f)
        {
            s.turnTarget = toward;
            return;
        }
        if (s.transitions & kTurn)
        {
            s.transitions &= ~kTurn;
            mEndedThisFrame = 1;
        }
        s.hasAimPoint = 0;
        return;
    }
    default:
        return;
    }
}

void CameraFollow::ApplyPlacement()
{
    CameraFollowModule& m = Module();
    CameraFollowState& s = mState;
    const CameraFollowHooks& hooks = Hooks();
    const int32_t pad = PadPresent();

    // 1. The pad's turn behind; the frame time.
    if (pad && hooks.action("CAMERA_BEHIND"))
        Behind();
    const float dt = FrameSeconds();
    mEndedThisFrame = 0;
    // Back in use after another camera (a shot, the pause menu): a cut.
    const double now = GameSeconds();
    if (mLastUpdate >= 0.0 && now - mLastUpdate > kCutGap)
        mCut = 1;
    mLastUpdate = now;

    // 2. The followed point.
    s.previousLookPoint = s.lookPoint;
    const Vector followed = FollowedPosition();
    Vector t = followed;

    // 3. The stick, as degrees per frame at 60 frames per second.
    float stick[2] = {0.0f, 0.0f};
    hooks.stick(pad, stick);
    float x = pad ? stick[0] : -stick[0];
    float y = pad ? -stick[1] : stick[1];
    x = Finite0(x);
    y = Finite0(y);
    if (pad)
    {
        if (m.zoomed && mStickCurve && mStickCurve->GetBuiltCount() > 0)
        {
            float shaped = 0.0f;
            mStickCurve->Sample(std::min(1.0f, std::fabs(x)), &shaped);
            x = x < 0.0f ? -shaped : shaped;
        }
        x *= dt / kFrameSeconds;
        y *= dt / kFrameSeconds;
    }

    // 4. The running camera action.
    ServeAction(dt, x, y);

    // The aim's turn holds the stick off while it eases the pitch by the aim's step or swings to
    // the enemy; a mouse move is a turn asked once, which would be lost: it takes the pitch, or the
    // heading, over from the ease, from where the view stands. Also when the move itself ended an
    // action whose end started the aim's turn (the preset taken again unzooms or zooms).
    if (!pad && m.action == 7)
    {
        const auto takeOver = [&](int32_t* stick, uint32_t transition)
        {
            *stick = 1;
            if (s.transitions & transition)
            {
                s.transitions &= ~transition;
                mEndedThisFrame = 1;
            }
        };
        if (y != 0.0f && !s.stickPitch)
            takeOver(&s.stickPitch, kPitch);
        if (x != 0.0f && !s.stickYaw)
        {
            takeOver(&s.stickYaw, kTurn);
            s.hasAimPoint = 0;
        }
    }

    // 5. The height above the actor and the pivot offset.
    s.currentHeight += (s.height - s.currentHeight) * FrameFactor(dt, s.heightRate);
    t.y += s.currentHeight - s.headDrop;
    t = Add(t, Add(Add(Scale(s.pivotRight, s.pivotOffset.x), Scale(s.pivotUp, s.pivotOffset.y)),
                   Scale(s.pivotAt, s.pivotOffset.z)));

    // 6. How long the followed point has kept moving.
    if (mHasLastFollowed && Length(Sub(t, mLastFollowed)) > dt)
        s.lookSpeedSeconds += dt;
    else
        s.lookSpeedSeconds = 0.0f;
    mLastFollowed = t;
    mHasLastFollowed = 1;

    // 7. Strafe.
    float strafeGoal = 0.0f;
    if (s.strafeOn)
    {
        if (hooks.action("CAMERA_STRAF_RIGHT"))
            strafeGoal = -80.0f;
        else if (hooks.action("CAMERA_STRAF_LEFT"))
            strafeGoal = 80.0f;
    }
    s.strafe += (strafeGoal - s.strafe) * FrameFactor(dt, 15.0f);
    if (strafeGoal == 0.0f && std::fabs(s.strafe) < 0.01f)
        s.strafe = 0.0f;

    // 8. Pitch. The limits stop the stick; a pitch an action or a hold put beyond them stays
    // there until the stick moves it back (a clamp would turn it against the stick).
    const float pitchStep = Finite0(s.pitchBias + (s.stickPitch ? m.pitchRate * y : 0.0f));
    if (pitchStep > 0.0f)
        s.pitch = std::min(s.pitch + pitchStep, std::max(s.pitchHigh, s.pitch));
    else if (pitchStep < 0.0f)
        s.pitch = std::max(s.pitch + pitchStep, std::min(s.pitchLow, s.pitch));

    // 9. Yaw. The pad's stick and the bias set a turning speed, eased in and out.
    const float padTurn = pad && s.stickYaw ? m.yawRate * x : 0.0f;
    const float yawGoal = 0.41f * Finite0(s.yawBias + padTurn);
    const float yawRate = std::fabs(yawGoal) < std::fabs(s.stickYawSpeed) ? s.yawSlowingRate
                          : pad                                           ? s.yawSpeedingRate
                                                                          : 100.0f;
    s.stickYawSpeed += (yawGoal - s.stickYawSpeed) * FrameFactor(dt, yawRate);
    if (std::fabs(s.stickYawSpeed) < 0.001f)
        s.stickYawSpeed = 0.0f;
    // The mouse turns the view by an angle for each count, whatever the frame rate: the angle a
    // move of one frame at the reference rate turns, its speed easing out at the slowing rate.
    // It is spent over the next frames at that rate, compounded over the frame's time, so a move
    // turns as far in one long frame as spread over many short ones.
    const float slowing = std::max(FrameFactor(kFrameSeconds, s.yawSlowingRate), 0.001f);
    if (!pad && s.stickYaw)
        s.mouseYawLeft += 0.41f * Finite0(m.yawRate * x) / slowing;
    const float spent = s.mouseYawLeft * (1.0f - std::pow(1.0f - slowing, dt / kFrameSeconds));
    s.mouseYawLeft = std::fabs(s.mouseYawLeft - spent) < 0.001f ? 0.0f : s.mouseYawLeft - spent;
    const float turn = s.stickYawSpeed + spent;
    // The speed the aim and the turn behind read: degrees a frame at the reference rate.
    s.yawSpeed = dt > 0.0f ? turn * kFrameSeconds / dt : turn;
    Vector turned;
    if (Horizontal(TurnY(s.direction, turn), &turned))
        s.direction = turned;

    // 10. The look point: a jump on a teleport, else the mean of the last 0.15 s.
    if (Length(Sub(t, s.lookPoint)) > kJump)
    {
        s.lookPoint = t;
        mLookRing.Fill(t);
        mCut = 1;
    }
    else if (dt > 0.0f)
    {
        mLookRing.Push(t, 0);
        mLookRing.GetAverage(&s.lookPoint, kLookSpan);
    }

    // 11. Transitions.
    const uint32_t running = s.transitions;
    if (s.transitions & kTurn)
    {
        s.direction = Slerp(s.direction, s.turnTarget, FrameFactor(dt, s.turnRate));
        if (Gap(s.direction, s.turnTarget) < 0.03f)
            s.transitions &= ~kTurn;
    }
    if (s.transitions & kPitch)
    {
        if (s.pitch == s.pitchLow)
            s.pitch = s.pitchTarget;
        else
            s.pitch += (s.pitchTarget - s.pitch) * FrameFactor(dt, s.pitchRate);
        if (std::fabs(s.pitchTarget - s.pitch) < 0.1f)
            s.transitions &= ~kPitch;
    }
    if ((s.transitions & kDistance) && std::fabs(s.currentDistance - s.distanceTarget) < 0.1f)
        s.transitions &= ~kDistance;
    if ((s.transitions & kHeight) && std::fabs(s.currentHeight - s.height) < 0.1f)
        s.transitions &= ~kHeight;
    if (running & ~s.transitions)
        mEndedThisFrame = 1;

    // 12. Turning back behind the actor and pitching back to rest.
    const bool behindTimed = s.behindTimer > 0.0f;
    if (behindTimed || (s.autoBehind && std::fabs(s.yawSpeed) < 0.01f && s.lookSpeedSeconds > 1.0f))
    {
        Vector goal;
        if (Horizontal(behindTimed ? s.storedFacing : FollowedFacing(), &goal))
        {
            if (Dot(s.direction, goal) < -0.9999f)
                s.direction = TurnY(s.direction, 2.0f);
            s.direction = Slerp(s.direction, goal, FrameFactor(dt, behindTimed ? 12.0f : 2.5f));
            if (Gap(s.direction, goal) < 0.03f)
                s.behindTimer = 0.0f;
            else
                s.behindTimer = std::max(0.0f, s.behindTimer - dt);
        }
        else
            s.behindTimer = 0.0f;
    }
    const bool pitchTimed = s.pitchBackTimer > 0.0f;
    if (pitchTimed || (s.autoPitch && std::fabs(pitchStep) < 0.01f && s.lookSpeedSeconds > 1.0f))
    {
        s.pitch += (s.restPitch - s.pitch) * FrameFactor(dt, pitchTimed ? 12.0f : 3.0f);
        if (std::fabs(s.restPitch - s.pitch) < 0.1f)
            s.pitchBackTimer = 0.0f;
        else
            s.pitchBackTimer = std::max(0.0f, s.pitchBackTimer - dt);
    }

    // 13. The aim point ahead of the look point (the pivot looks along the direction at the
    // view's pitch, which the obstacles decide below).
    const float lead = Length(Sub(s.lookPoint, t));
    if (dt > 0.0f)
        mAimRing.Push(Scale(Sub(s.lookPoint, s.previousLookPoint), 0.4f * lead), 0);
    Vector ahead;
    mAimRing.GetAverage(&ahead, kAimSpan);
    s.aimPoint = Add(s.lookPoint, Scale(ahead, lead / 200.0f));
    if (!Finite(s.aimPoint))
        s.aimPoint = s.lookPoint;

    // 14. The distance, then the obstacles place the camera.
    s.distanceTarget = s.distance;
    s.currentDistance += (s.distanceTarget - s.currentDistance) * FrameFactor(dt, 7.0f);
    PlaceAfterObstacles(dt, followed);

    // 15. The lens.
    s.currentFocal += (s.focalTarget - s.currentFocal) * FrameFactor(dt, 10.0f);
    if (std::fabs(s.currentFocal - s.focalTarget) > 0.2f)
        SetFocalLength(s.currentFocal);

    // 16. Every transition over.
    if (mEndedThisFrame && s.transitions == 0)
        OnTransitionsEnded();

    // 17. The shake.
    SetBaseMatrix(s.pivotRight, s.pivotUp, s.pivotAt, s.position);
    PlayShake();
}

void CameraFollow::PlaceAfterObstacles(float dt, const Vector& followed)
{
    CameraFollowState& s = mState;
    W3dLevel* level = CurrentLevel();
    TsActor* actor = GetFollowed();
    const W3dNode* ignore = actor ? actor->GetNode() : nullptr;
    W3dCollisionResult hit;

    // The space above a crouched actor.
    const bool crouched = Crouches(actor);
    bool blocked = false;
    if (crouched)
        blocked = SegmentHit(level, Vector{followed.x, followed.y + 10.0f, followed.z},
                             Vector{followed.x, followed.y + 150.0f, followed.z}, ignore, &hit);
    if (blocked != (s.headBlocked != 0))
    {
        if (blocked)
        {
            s.savedNearClip = GetCamera()->nearPlane;
            SetNearClipPlane(kNearClipBlocked);
        }
        else
            SetNearClipPlane(s.savedNearClip);
        s.headBlocked = blocked ? 1 : 0;
    }
    const float drop = blocked ? std::max(0.0f, s.currentHeight - 95.0f) : 0.0f;
    s.headDrop += (drop - s.headDrop) * FrameFactor(dt, 20.0f);
    if (!blocked && std::fabs(s.headDrop) < 0.1f)
        s.headDrop = 0.0f;

    // Every line starts from the actor's body, which his movement keeps out of the solids: up
    // from his knees to the look height (the anchor) and to his head, then over to the pivot,
    // which the look point's easing and the look-ahead may carry past a wall's face.
    PlaceProbe probe;
    probe.level = level;
    probe.ignore = ignore;
    probe.pivot = Finite(s.aimPoint) ? s.aimPoint : followed;
    if (level)
        probe.GatherBodies(actor, s.currentDistance + 50.0f);
    probe.FindMoving(mBodyPoses);
    const Vector knee = {followed.x, followed.y + kKnee, followed.z};
    const float look = followed.y + std::max(kKnee, s.currentHeight - s.headDrop);
    const Vector anchor = probe.FreeTo(knee, Vector{followed.x, look, followed.z}, kClearance);
    const float headHeight = std::min(kHeadHeight, s.currentHeight - s.headDrop + kHeadAboveLook);
    const Vector head =
        probe.FreeTo(knee, Vector{followed.x, followed.y + std::max(kKnee, headHeight), followed.z}, kClearance);
    const Vector pivot = Finite(s.aimPoint) ? probe.FreeTo(anchor, s.aimPoint, kClearance) : anchor;
    probe.pivot = pivot;
    // His head as drawn, reached from the one over his feet as far as that is free (a head bent
    // into a wall is seen at the wall's face); within a stride of his axis, else the axis's.
    Vector drawn = head;
    if (Vector bone;
        DrawnHead(actor, &bone) && Length(Vector{bone.x - followed.x, 0.0f, bone.z - followed.z}) < kDrawnHeadReach)
        drawn = probe.FreeTo(head, bone, kClearance);
    const float extent = 2.0f * GetViewWindow().y * GetFocalLength();

    // The view looks along the direction at the pitch.
    const auto lookAt = [&](float pitch)
    {
        const float r = pitch / kDegrees;
        s.pivotAt = {s.direction.x * std::cos(r), -std::sin(r), s.direction.z * std::cos(r)};
        s.pivotRight = {s.direction.z, 0.0f, -s.direction.x};
        s.pivotUp = Cross(s.pivotAt, s.pivotRight);
    };
    // The share of the way back from the pivot (the distance and the lens's extent) left free.
    const auto freeBack = [&](W3dCollisionResult* result)
    {
        const Vector desired = Sub(pivot, Scale(s.pivotAt, s.currentDistance + extent));
        return probe.Hit(pivot, desired, result) ? std::clamp(result->distance, 0.0f, 1.0f) : 1.0f;
    };
    lookAt(s.pitch);
    const float free = freeBack(&hit);
    const bool wall = free < 1.0f;
    s.freeFraction += (free - s.freeFraction) * FrameFactor(dt, 50.0f);
    // Eased out, but in at once: a turn that swings the way back into a wall would otherwise
    // leave the camera past the wall's face for the frames the easing takes (at 1/60 s).
    s.freeFraction = mCut ? free : std::min(s.freeFraction, free);
    const Vector pushGoal = wall && Finite(hit.normal) ? Scale(hit.normal, 30.0f) : Vector{0.0f, 0.0f, 0.0f};
    s.push = mCut ? pushGoal : Add(s.push, Scale(Sub(pushGoal, s.push), FrameFactor(dt, 10.0f)));

    // In at once, out slowly.
    const float distance = s.currentDistance * s.freeFraction;
    if (mCut)
        mDistanceRing.Fill(distance);
    const float mean = mDistanceRing.GetAverage(kDistanceSpan);
    float placed = mean;
    if (distance < mean - 0.05f)
    {
        placed = distance;
        if (distance < mean - 5.0f)
            mDistanceRing.Fill(distance);
        else if (dt > 0.0f)
            mDistanceRing.Push(distance, 0);
    }
    else if (dt > 0.0f)
    {
        mDistanceRing.Push(distance, 0);
        placed = mDistanceRing.GetAverage(kDistanceSpan);
    }
    if (!std::isfinite(placed))
    {
        placed = s.currentDistance;
        mDistanceRing.Fill(placed);
    }
    placed = std::min(placed, distance);

    // Held in close (and not crouched under something), the camera rises over him and looks up
    // no further than its distance lets it; a pitch below that is raised to it, and the way back
    // is measured again at the pitch raised.
    // Raised, the way back is shorter again: a few rounds settle the pitch where the limit its own
    // distance gives holds it. Out of close, a pitch an action put below the limit stays there.
    float rise = 0.0f;
    bool close = false;
    for (int32_t round = 0; round < 4; ++round)
    {
        close = !blocked && placed < kCloseIn && s.maxHeight > s.height;
        const float w = close ? 1.0f - placed / kCloseIn : 0.0f;
        rise = w * std::fabs(s.maxHeight + 20.0f - s.height);
        s.pitchLow = close ? std::max(kLowestPitch, (1.0f - w) * -90.0f) : kLowestPitch;
        if (!close || !(s.pitch < s.pitchLow - 0.01f))
            break;
        s.pitch = s.pitchLow;
        lookAt(s.pitch);
        W3dCollisionResult again;
        placed = std::min(placed, s.currentDistance * freeBack(&again));
    }
    if (close && s.pitch < s.pitchLow)
    {
        s.pitch = s.pitchLow;
        lookAt(s.pitch);
    }
    s.placedDistance = placed;

    // The push off a wall never carries the camera into his figure nor past the pivot.
    Vector push = s.push;
    Vector back;
    if (Horizontal(s.pivotAt, &back))
    {
        const float least = std::min(kLeastBehind, placed * Dot(s.pivotAt, back));
        const float behind = placed * Dot(s.pivotAt, back) - Dot(push, back);
        if (behind < least)
            push = Sub(push, Scale(back, least - behind));
    }
    // On the free way back; every move off it goes only as far as it is free.
    const Vector onLine = Sub(pivot, Scale(s.pivotAt, placed));
    Vector camera = probe.FreeTo(onLine, Add(onLine, push), kClearance);
    if (rise > 0.0f)
        camera = probe.FreeTo(camera, Add(camera, Vector{0.0f, rise, 0.0f}), kClearance);
    // Held in close, straight behind him his head would stand in the middle of the frame, the
    // nearer the larger: the eye moves over his shoulder by the same share, to the side it last
    // went out of his figure, or the other where that is freer. Not aiming: the line to the point
    // he aims at would pass through his head.
    if (rise > 0.0f && !Module().zoomed)
    {
        const float reach = (1.0f - placed / kCloseIn) * kShoulder;
        const float way = mSide < 0 ? -1.0f : 1.0f;
        Vector best = camera;
        float bestGone = 0.0f;
        for (const float side : {way, -way})
        {
            const Vector to = probe.FreeStep(camera, Scale(s.pivotRight, side), reach, kClearance);
            const float gone = Length(Sub(to, camera));
            if (gone > bestGone + 1.0f && probe.Clear(to))
                best = to, bestGone = gone;
        }
        camera = best;
    }

    // The strafe offset, short of a wall at the side.
    if (s.strafe != 0.0f)
    {
        const float side = s.strafe + std::copysign(GetViewWindow().x * GetFocalLength(), s.strafe);
        const Vector end = Add(camera, Scale(s.pivotRight, side));
        const float share = probe.Hit(camera, end, &hit) ? std::clamp(hit.distance, 0.0f, 1.0f) : 1.0f;
        camera = probe.FreeTo(camera, Add(camera, Scale(s.pivotRight, s.strafe * share)), kClearance);
    }

    // His head and the point it looks at in sight: where a solid stands between the eye and either,
    // the eye comes in along its way from the pivot until it sees both, and a margin further.
    const auto sees = [&](const Vector& at)
    { return !probe.Hit(head, at, &hit) && !probe.Hit(drawn, at, &hit) && !probe.Hit(pivot, at, &hit); };
    if (level && !sees(camera))
    {
        float seen = 0.0f, unseen = 1.0f;
        for (int32_t i = 0; i < 6; ++i)
        {
            const float middle = 0.5f * (seen + unseen);
            (sees(Add(pivot, Scale(Sub(camera, pivot), middle))) ? seen : unseen) = middle;
        }
        const float length = Length(Sub(camera, pivot));
        if (length > 1e-3f)
            seen = std::max(0.0f, seen - kClearance / length);
        camera = Add(pivot, Scale(Sub(camera, pivot), seen));
    }

    // Clear of every face by the lens's margin: a face nearer than it pushes the eye off along
    // its normal, as far as that is free. Sought along the axes and the diagonals between them:
    // an eye just past a slab's edge or a wall's corner has the solid along none of the axes.
    for (int32_t dx = -1; dx <= 1; ++dx)
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dz = -1; dz <= 1; ++dz)
            {
                const Vector way = {float(dx), float(dy), float(dz)};
                const float length = Length(way);
                if (!(length > 0.5f))
                    continue;
                if (probe.Hit(camera, Add(camera, Scale(way, kClearance / length)), &hit) && Finite(hit.normal))
                {
                    const float gap = std::clamp(hit.distance, 0.0f, 1.0f) * kClearance;
                    camera = probe.FreeTo(camera, Add(camera, Scale(hit.normal, kClearance - gap)), 0.5f);
                }
            }
    // The level's faces measured to their nearest points, from either side: a face met edge-on
    // (a ladder's top a hair thick, a thin wall's end) lies along none of those ways, and a line
    // meets a face from its front only.
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        Vector nearest;
        if (!NearestLevelFace(level, camera, kClearance, &nearest))
            break;
        const Vector away = Sub(camera, nearest);
        const float gap = Length(away);
        if (!(gap > 1e-3f))
            break;
        camera = probe.FreeTo(camera, Add(camera, Scale(away, (kClearance - gap) / gap)), 0.5f);
    }
    // Out of his own figure: the frame shows him from outside, moved on as far again as he last
    // moved (he moves after the camera in the frame): a column round both places, up to his top
    // at the higher.
    Vector moved = mCut ? Vector{0.0f, 0.0f, 0.0f} : Sub(followed, mLastFeet);
    if (!(Length(moved) < kBodyJump))
        moved = {0.0f, 0.0f, 0.0f};
    mLastFeet = followed;
    const float climbed = std::max(0.0f, moved.y);
    moved.y = 0.0f;
    camera = OutOfFigure(probe, camera, Add(followed, Scale(moved, 0.5f)),
                         followed.y + climbed + FigureHeight(actor, followed), s.direction, &mSide,
                         kFigureRadius + 0.5f * Length(moved), !Module().zoomed);
    camera = OutOfSoldiers(probe, camera, s.direction, false);
    s.position = Finite(camera) ? camera : pivot;
    mPlacedPivot = pivot;
    mToSettle = 1;
    mBodyPoses.clear();
    for (int32_t i = 0; i < probe.bodyCount; ++i)
        if (Frame* frame = probe.bodies[i]->GetNode()->GetEngineFrame())
            mBodyPoses.push_back({probe.bodies[i], *Frame::GetWorldMatrix(frame)});
    mCut = 0;
}

void CameraFollow::SettleAfterPoses()
{
    if (!mToSettle)
        return;
    mToSettle = 0;
    CameraFollowState& s = mState;
    W3dLevel* level = CurrentLevel();
    TsActor* actor = GetFollowed();
    if (!level || !Finite(s.position) || !Finite(mPlacedPivot))
        return;
    PlaceProbe probe;
    probe.level = level;
    probe.ignore = actor ? actor->GetNode() : nullptr;
    probe.pivot = mPlacedPivot;
    probe.GatherBodies(actor, s.currentDistance + 50.0f);
    Vector camera = s.position;
    // A body that moved on to the way from the pivot (a crate a script put there, a hull driven
    // across): the eye comes in in front of it, unless the level's own face stands nearer (the
    // placement left the eye round a corner of it). The body's own drawn faces, which the level's
    // line meets too, are no face of the level's.
    W3dCollisionResult hit, wall;
    const float length = Length(Sub(camera, mPlacedPivot));
    if (length > 1e-3f && probe.Hit(mPlacedPivot, camera, &hit, false) &&
        !(SegmentHit(level, mPlacedPivot, camera, probe.ignore, &wall) && wall.distance < hit.distance &&
          !probe.IsBody(wall.hitNode)))
    {
        const float free = std::max(0.0f, std::clamp(hit.distance, 0.0f, 1.0f) * length - kClearance);
        camera = Add(mPlacedPivot, Scale(Sub(camera, mPlacedPivot), free / length));
    }
    // The bodies' faces kept at the lens's margin, as the placement keeps the level's.
    for (int32_t dx = -1; dx <= 1; ++dx)
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dz = -1; dz <= 1; ++dz)
            {
                const Vector way = {float(dx), float(dy), float(dz)};
                const float reach = Length(way);
                if (reach > 0.5f &&
                    probe.Hit(camera, Add(camera, Scale(way, kClearance / reach)), &hit, false) && Finite(hit.normal))
                {
                    const float gap = std::clamp(hit.distance, 0.0f, 1.0f) * kClearance;
                    camera = probe.FreeTo(camera, Add(camera, Scale(hit.normal, kClearance - gap)), 0.5f);
                }
            }
    // His figure where he now stands: only an eye inside it moves (over it, the placement took
    // the step to his side it meant).
    if (actor)
    {
        const Vector feet = FollowedPosition();
        const float top = feet.y + FigureHeight(actor, feet);
        if (InColumn(camera, feet, top + kOverHead, kFigureRadius))
            camera = OutOfFigure(probe, camera, feet, top, s.direction, &mSide, kFigureRadius, !Module().zoomed);
    }
    camera = OutOfSoldiers(probe, camera, s.direction, true);
    if (!Finite(camera) || Length(Sub(camera, s.position)) < 1e-4f)
        return;
    s.position = camera;
    SetBaseMatrix(s.pivotRight, s.pivotUp, s.pivotAt, s.position);
    PlayShake();
}
