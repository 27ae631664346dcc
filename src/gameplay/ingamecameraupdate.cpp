// The follow camera's per-frame law: input, the running action, height, look point and its
// time-weighted history, yaw and pitch, transitions, turning back behind the actor, the look-
// ahead aim point, and the placing in front of obstacles; then the shake.
#include "camera.h"
#include "collision.h"
#include "frame.h"
#include "ingamecamera.h"
#include "ingamecamera_local.h"
#include "scriptworldmanager.h"
#include "spline.h"
#include "tsactor.h"
#include "tsbodies.h"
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
/// The camera never comes nearer than this behind the pivot: a push past it would turn the
/// view around.
constexpr float kLeastBehind = 10.0f;
/// The eye keeps this far from every face, so that the lens's near window never reaches into a
/// solid.
constexpr float kClearance = 8.0f;
/// Held in looking up, the camera comes no nearer the pivot than this while a pitch leaves it
/// the room: nearer it sees little of him but his back.
constexpr float kRoom = 120.0f;
/// His figure as the held camera frames it: this wide each way of his middle, this far above his
/// head's middle.
constexpr float kFigureRadius = 25.0f;
constexpr float kHeadAboveTop = 15.0f;
/// A line of sight that meets nothing this long has left the level.
constexpr float kSightReach = 5000.0f;
/// A held camera's way back keeps this clear of the edges it passes.
constexpr float kEdgeMargin = 10.0f;
/// Held in, the view looks down at most this steeply, and up no further than the stick may.
constexpr float kTopPitch = 85.0f;
constexpr float kPitchGrid = 5.0f;
constexpr int32_t kPitchSamples = 30;
/// The anchor the camera's lines start from: the actor's body above his knees, which the
/// movement keeps out of every solid; his head this far above the look height, at most at a
/// standing figure's.
constexpr float kKnee = 40.0f;
constexpr float kHeadAboveLook = 40.0f;
constexpr float kHeadHeight = 170.0f;
/// The view eases to the pitch it is held at (rate % per 1/60 s): fast up, out of a wall's way,
/// slowly back down once the room opens.
constexpr float kHoldRate = 35.0f;
constexpr float kReleaseRate = 10.0f;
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
    Vector direction = {0, 0, 1};
    /// The length of the way back tested: the distance plus the lens's extent.
    float distance = 0.0f;
    float extent = 0.0f;
    /// His figure: where his feet stand, the height of its top; the frame's window as drawn.
    Vector feet = {0, 0, 0};
    float figureTop = 0.0f;
    Vector2 window = {1.0f, 1.0f};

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

    /// The nearest hit of the segment on the level (its world and the volumes in it) and on the
    /// gathered actors' collision sets, a moving one's where it stands and moved on as far again.
    bool Hit(const Vector& from, const Vector& to, W3dCollisionResult* result) const
    {
        bool hit = SegmentHit(level, from, to, ignore, result);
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
    /// The way back from the pivot looking down at the pitch.
    Vector Back(float pitch) const
    {
        const float r = pitch / kDegrees;
        return {-direction.x * std::cos(r), std::sin(r), -direction.z * std::cos(r)};
    }
};

/// How well the camera sees him from its place looking down at the pitch: 1 or more when well
/// enough. Its place is where its own placing puts it: the distance times the share of the way
/// back (the extent included) left free, pushed off what stops it. With its whole distance it
/// does; held in by a floor behind it (looking up) it needs to stand no nearer than kRoom; held
/// in by anything else, his figure whole in its frame. Where the view is held at a pitch other
/// than the one asked, its frame must also not show past the level's edge: it stands nearer
/// (reach says how far out it may).
float SightAt(const PlaceProbe& probe, float pitch, bool held, float* reach = nullptr)
{
    W3dCollisionResult hit;
    const Vector back = probe.Back(pitch);
    const Vector end = Add(probe.pivot, Scale(back, probe.distance + probe.extent));
    bool met = probe.Hit(probe.pivot, end, &hit);
    // Held, the way back keeps clear of an edge it passes by a margin each way: a view that only
    // grazes a wall's top looks at him along its edge.
    const Vector right = {probe.direction.z, 0.0f, -probe.direction.x};
    const Vector up = Cross(Scale(back, -1.0f), right);
    for (const Vector side : {up, Scale(up, -1.0f), right, Scale(right, -1.0f)})
    {
        W3dCollisionResult edge;
        const Vector shift = Scale(side, kEdgeMargin);
        if (held && probe.Hit(Add(probe.pivot, shift), Add(end, shift), &edge) && (!met || edge.distance < hit.distance))
        {
            met = true;
            hit.distance = edge.distance;
            hit.normal = edge.normal;
        }
    }
    const float room = probe.distance * (met ? std::clamp(hit.distance, 0.0f, 1.0f) : 1.0f);
    if (reach)
        *reach = room;
    const bool free = !met || room >= 0.9f * probe.distance;
    if (free && !held)
        return 2.0f;
    const Vector normal = met && Finite(hit.normal) ? hit.normal : Vector{0.0f, 0.0f, 0.0f};
    if (!free && normal.y > 0.7f)
        return room / std::min(kRoom, 0.9f * probe.distance);
    // The eye and its frame: looking along the pitch, upright.
    const Vector at = Scale(back, -1.0f);
    const auto eyeAt = [&](float distance) { return Add(Add(probe.pivot, Scale(back, distance)), Scale(normal, 30.0f)); };
    // Held, never where its frame looks down past the level's edge (over a wall at the level's
    // end, at what lies beyond): it stays nearer, as far out as it sees only the level.
    const auto seesPast = [&](const Vector& eye)
    {
        for (const float sx : {-1.0f, 0.0f, 1.0f})
            for (const float sy : {-1.0f, 0.0f})
            {
                const Vector ray = Add(at, Add(Scale(right, sx * probe.window.x), Scale(up, sy * probe.window.y)));
                W3dCollisionResult ground;
                if ((sx != 0.0f || sy != 0.0f) && ray.y < 0.0f &&
                    !SegmentHit(probe.level, eye, Add(eye, Scale(ray, kSightReach / Length(ray))), probe.ignore, &ground))
                    return true;
            }
        return false;
    };
    float distance = room;
    const float nearest = std::min(room, kRoom * 0.5f);
    if (seesPast(eyeAt(distance)) && !seesPast(eyeAt(nearest)))
    {
        float inside = nearest;
        for (int32_t i = 0; i < 5; ++i)
        {
            const float middle = 0.5f * (inside + distance);
            (seesPast(eyeAt(middle)) ? distance : inside) = middle;
        }
        distance = inside;
        if (reach)
            *reach = distance;
    }
    if (free && distance == room)
        return 2.0f;
    const Vector eye = eyeAt(distance);
    float worst = 0.0f;
    for (const float x : {-kFigureRadius, kFigureRadius})
        for (const float y : {probe.feet.y, probe.figureTop})
            for (const float z : {-kFigureRadius, kFigureRadius})
            {
                const Vector d = Sub(Vector{probe.feet.x + x, y, probe.feet.z + z}, eye);
                const float depth = Dot(d, at);
                if (!(depth > 1.0f))
                    return 0.0f;
                worst = std::max({worst, std::fabs(Dot(d, up)) / depth / probe.window.y,
                                  std::fabs(Dot(d, right)) / depth / probe.window.x});
            }
    return worst > 0.0f ? 1.0f / worst : 2.0f;
}

/// The pitch nearest the one given at which the camera sees him well enough, from the low limit
/// up to the steepest look down.
float PitchWithRoom(const PlaceProbe& probe, float pitch, float low)
{
    // The pitches from which it does form a set fixed by where the camera stands and which way it
    // looks; the pitch given goes to the nearest of them. That is monotone: a pitch asked further
    // up never looks further down, however the obstacles lie.
    if (!probe.level || SightAt(probe, pitch, false) >= 1.0f)
        return pitch;
    float sights[kPitchSamples];
    float best = 0.0f;
    for (int32_t i = 0; i < kPitchSamples; ++i)
    {
        sights[i] = SightAt(probe, low + kPitchGrid * float(i), true);
        best = std::max(best, sights[i]);
    }
    // Nowhere well enough: the pitches that come nearest to it.
    const float need = best >= 1.0f ? 1.0f : 0.9f * best;
    const auto at = [low](int32_t i) { return low + kPitchGrid * float(i); };
    float nearest = pitch, gap = 1e30f;
    for (int32_t i = 0; i < kPitchSamples; ++i)
    {
        if (sights[i] < need || at(i) > kTopPitch)
            continue;
        // The edge of a run of pitches that do, on the side of the pitch given.
        const bool above = at(i) > pitch;
        const int32_t next = above ? i - 1 : i + 1;
        const bool inGrid = next >= 0 && next < kPitchSamples;
        if (inGrid && sights[next] >= need && (above ? at(next) > pitch : at(next) < pitch))
            continue;
        float inside = at(i);
        float outside = inGrid ? at(next) : inside;
        if ((outside - pitch) * (inside - pitch) < 0.0f)
            outside = pitch;
        for (int32_t k = 0; k < 4 && outside != inside; ++k)
        {
            const float middle = 0.5f * (inside + outside);
            (SightAt(probe, middle, true) >= need ? inside : outside) = middle;
        }
        const float d = std::fabs(inside - pitch);
        if (d < gap || (d == gap && inside > nearest))
            nearest = inside, gap = d;
    }
    return gap < 1e29f ? nearest : pitch;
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
    PlaceAfterObstacles(dt, followed, pitchStep);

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

void CameraFollow::PlaceAfterObstacles(float dt, const Vector& followed, float pitchStep)
{
    CameraFollowState& s = mState;
    W3dLevel* level = CurrentLevel();
    TsActor* actor = GetFollowed();
    const W3dNode* ignore = actor ? actor->GetNode() : nullptr;
    const bool zoomed = Module().zoomed != 0;
    W3dCollisionResult hit;

    // The space above a crouching or crawling actor.
    bool blocked = false;
    if (actor)
    {
        const int32_t state = Hooks().moveState(actor);
        if (state == 3 || state == 4)
            blocked = SegmentHit(level, Vector{followed.x, followed.y + 10.0f, followed.z},
                                 Vector{followed.x, followed.y + 150.0f, followed.z}, ignore, &hit);
    }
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
    const Vector head = probe.FreeTo(knee, Vector{followed.x, followed.y + std::max(kKnee, headHeight), followed.z},
                                     kClearance);
    const Vector pivot = Finite(s.aimPoint) ? probe.FreeTo(anchor, s.aimPoint, kClearance) : anchor;
    probe.pivot = pivot;
    probe.direction = s.direction;
    probe.distance = s.currentDistance;
    probe.extent = 2.0f * GetViewWindow().y * GetFocalLength();
    probe.feet = followed;
    probe.figureTop = head.y + kHeadAboveTop;
    probe.window = {GetViewWindow().x * W3dCamera::kAspect, GetViewWindow().y};

    // The view's pitch: the one asked for where the camera has room behind him at it; else the
    // nearest that gives it room (held in by a wall it looks down on him from higher, with the
    // ground behind it looks up no further). Zoomed it keeps the line he aims along and comes in
    // closer instead. A move of the stick moves the view its own way or not at all; without
    // one the view eases to where it is held, fast up out of a wall's way, slowly back down.
    const float previousView = s.viewPitch;
    if (zoomed || !level)
        s.viewPitch = s.pitch;
    else if (pitchStep != 0.0f && !mCut)
    {
        float asked = previousView + pitchStep;
        asked = pitchStep > 0.0f ? std::min(asked, std::max(s.pitchHigh, previousView))
                                 : std::max(asked, std::min(s.pitchLow, previousView));
        const float view = PitchWithRoom(probe, asked, s.pitchLow);
        s.viewPitch = pitchStep > 0.0f ? std::max(view, previousView) : std::min(view, previousView);
        // Moved, the view is what the player now asks for; held, his asking builds up and takes
        // the view there once the room opens.
        if (s.viewPitch != previousView)
            s.pitch = s.viewPitch;
    }
    else
    {
        // A view that looked where asked goes on doing so (a transition's easing is the only
        // one); a view held off it eases.
        const float goal = PitchWithRoom(probe, s.pitch, s.pitchLow);
        if (mCut || (goal == s.pitch && std::fabs(previousView - mLastPitch) < 0.01f))
            s.viewPitch = goal;
        else
        {
            s.viewPitch += (goal - previousView) * FrameFactor(dt, goal > previousView ? kHoldRate : kReleaseRate);
            if (std::fabs(goal - s.viewPitch) < 0.05f)
                s.viewPitch = goal;
        }
    }
    if (!std::isfinite(s.viewPitch))
        s.viewPitch = s.pitch;
    const float viewRadians = s.viewPitch / kDegrees;
    s.pivotAt = {s.direction.x * std::cos(viewRadians), -std::sin(viewRadians), s.direction.z * std::cos(viewRadians)};
    s.pivotRight = {s.direction.z, 0.0f, -s.direction.x};
    s.pivotUp = Cross(s.pivotAt, s.pivotRight);
    const float aimRadians = s.pitch / kDegrees;
    s.aimAt = {s.direction.x * std::cos(aimRadians), -std::sin(aimRadians), s.direction.z * std::cos(aimRadians)};
    s.offAim = !zoomed && std::fabs(s.viewPitch - s.pitch) > 0.01f ? 1 : 0;

    // Back from the pivot to the distance, plus the lens's extent.
    const Vector desired = Sub(pivot, Scale(s.pivotAt, s.currentDistance + probe.extent));
    const bool wall = probe.Hit(pivot, desired, &hit);
    const float free = wall ? std::clamp(hit.distance, 0.0f, 1.0f) : 1.0f;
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
    // Held at a pitch other than the one asked: no farther out than its frame sees only the level.
    if (s.offAim && level)
    {
        float reach = placed;
        SightAt(probe, s.viewPitch, true, &reach);
        placed = std::min(placed, reach);
    }
    s.placedDistance = placed;
    s.pitchLow = -60.0f;

    // The push off a wall never carries the camera up to the pivot or past it.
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

    // The strafe offset, short of a wall at the side.
    if (s.strafe != 0.0f)
    {
        const float side = s.strafe + std::copysign(GetViewWindow().x * GetFocalLength(), s.strafe);
        const Vector end = Add(camera, Scale(s.pivotRight, side));
        const float share = probe.Hit(camera, end, &hit) ? std::clamp(hit.distance, 0.0f, 1.0f) : 1.0f;
        camera = probe.FreeTo(camera, Add(camera, Scale(s.pivotRight, s.strafe * share)), kClearance);
    }

    // His head in sight: where a solid stands between, the eye comes in along its way from the
    // pivot until it sees him, and a margin further.
    if (level && probe.Hit(head, camera, &hit))
    {
        float seen = 0.0f, unseen = 1.0f;
        for (int32_t i = 0; i < 6; ++i)
        {
            const float middle = 0.5f * (seen + unseen);
            const Vector at = Add(pivot, Scale(Sub(camera, pivot), middle));
            (!probe.Hit(head, at, &hit) && !probe.Hit(pivot, at, &hit) ? seen : unseen) = middle;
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
    s.position = Finite(camera) ? camera : pivot;
    mBodyPoses.clear();
    for (int32_t i = 0; i < probe.bodyCount; ++i)
        if (Frame* frame = probe.bodies[i]->GetNode()->GetEngineFrame())
            mBodyPoses.push_back({probe.bodies[i], *Frame::GetWorldMatrix(frame)});
    mLastPitch = s.pitch;
    mCut = 0;
}
