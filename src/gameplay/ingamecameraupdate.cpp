// The follow camera's per-frame law: input, the running action, height, look point and its
// time-weighted history, yaw and pitch, transitions, turning back behind the actor, the look-
// ahead aim point, and the placing in front of obstacles; then the shake.
#include "camera.h"
#include "ingamecamera.h"
#include "ingamecamera_local.h"
#include "scriptworldmanager.h"
#include "spline.h"
#include "tsactor.h"
#include "w3dcollision.h"
#include "w3dlevel.h"
#include "w3dnode.h"
#include "wscene.h"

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
/// Held in by an obstacle, the camera sees a standing figure this tall and this wide whole with a
/// tenth of the frame's height spare, and stays this far under a ceiling.
constexpr float kFigureHeight = 190.0f;
constexpr float kFrameSpare = 0.9f;
constexpr float kFigureRadius = 50.0f;
/// A line of sight that meets nothing this long has left the level.
constexpr float kSightReach = 5000.0f;
constexpr float kCeilingMargin = 20.0f;
/// The camera never comes nearer than this behind the pivot: a push past it would turn the
/// view around.
constexpr float kLeastBehind = 10.0f;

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

/// A figure standing at the pivot as the lifted camera frames it: from `feet` below the pivot to
/// `top` above it, `back` toward the camera and `ahead` away from it.
struct Figure
{
    float feet, top, back, ahead;
};

/// From a camera at the horizontal distance and the height above the pivot: the lowest and the
/// highest angle (from the horizontal, up positive) of the figure's corners in the vertical plane
/// through the camera and the pivot.
void FigureAngles(float distance, float height, const Figure& figure, float* low, float* high)
{
    *low = 1e30f;
    *high = -1e30f;
    for (const float along : {distance - figure.back, distance + figure.ahead})
        for (const float up : {-figure.feet - height, figure.top - height})
        {
            const float angle = std::atan2(up, along);
            *low = std::min(*low, angle);
            *high = std::max(*high, angle);
        }
}

/// Whether the figure's corners fit between two angles the frame's height apart (the camera
/// looking at their middle).
bool FigureFits(float distance, float height, const Figure& figure, float halfAngle)
{
    float low = 0.0f, high = 0.0f;
    FigureAngles(distance, height, figure, &low, &high);
    return high - low <= 2.0f * halfAngle;
}

/// The height above the pivot, at least `from`, where the figure fits (bisected: the higher
/// the camera, the more it looks down along the figure).
float HeightToFit(float distance, float from, const Figure& figure, float halfAngle)
{
    if (FigureFits(distance, from, figure, halfAngle))
        return from;
    float low = from, high = from + 2.0f * kFigureHeight;
    if (!FigureFits(distance, high, figure, halfAngle))
        return high;
    for (int32_t i = 0; i < 16; ++i)
    {
        const float middle = 0.5f * (low + high);
        (FigureFits(distance, middle, figure, halfAngle) ? high : low) = middle;
    }
    return high;
}

/// Where a camera looking at the figure at the pivot (at the middle of its corners, as the lift
/// below turns it) sees through the frame's lower corners and the middles of its lower, left and
/// right edges. False when the camera stands over the pivot.
bool LowerEdges(const Vector& camera, const Vector& pivot, const Figure& figure, const Vector2& window, Vector out[5])
{
    Vector across;
    const Vector toward = Sub(pivot, camera);
    if (!Horizontal(toward, &across))
        return false;
    float low = 0.0f, high = 0.0f;
    FigureAngles(std::hypot(toward.x, toward.z), -toward.y, figure, &low, &high);
    const float middle = 0.5f * (low + high);
    const Vector at = Add(Scale(across, std::cos(middle)), Vector{0.0f, std::sin(middle), 0.0f});
    const Vector above = Add(Scale(across, -std::sin(middle)), Vector{0.0f, std::cos(middle), 0.0f});
    const Vector side = {across.z, 0.0f, -across.x};
    const Vector lower = Sub(at, Scale(above, window.y));
    out[0] = Add(lower, Scale(side, window.x));
    out[1] = Sub(lower, Scale(side, window.x));
    out[2] = lower;
    out[3] = Add(at, Scale(side, window.x));
    out[4] = Sub(at, Scale(side, window.x));
    return true;
}

/// Whether a camera lifted by `up` would see past the level: a line down from it through a
/// lower corner or the middle of a lower or side edge of its frame meets nothing (a line level
/// or up may see the sky over the far walls).
bool SeesBeyond(W3dLevel* level, const Vector& camera, float up, const Vector& pivot, const Figure& figure,
                const Vector2& window, const W3dNode* ignore)
{
    Vector edges[5];
    const Vector from = {camera.x, camera.y + up, camera.z};
    if (!LowerEdges(from, pivot, figure, window, edges))
        return false;
    W3dCollisionResult hit;
    for (const Vector& edge : edges)
    {
        const float length = Length(edge);
        if (!(edge.y < 0.0f))
            continue;
        if (!(length > 1e-5f) || !SegmentHit(level, from, Add(from, Scale(edge, kSightReach / length)), ignore, &hit))
            return true;
    }
    return false;
}

/// The highest lift up to `reach` from which the camera sees nothing past the level (bisected:
/// the higher it goes, the more it sees over the walls round it); 0 when it does without one.
float LiftInsideTheLevel(W3dLevel* level, const Vector& camera, const Vector& pivot, const Figure& figure,
                         const Vector2& window, float reach, const W3dNode* ignore)
{
    if (!level || SeesBeyond(level, camera, 0.0f, pivot, figure, window, ignore))
        return 0.0f;
    if (!SeesBeyond(level, camera, reach, pivot, figure, window, ignore))
        return reach;
    float low = 0.0f, high = reach;
    for (int32_t i = 0; i < 10; ++i)
    {
        const float middle = 0.5f * (low + high);
        (SeesBeyond(level, camera, middle, pivot, figure, window, ignore) ? high : low) = middle;
    }
    return low;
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

    // 8. Pitch.
    const float pitchStep = s.pitchBias + (s.stickPitch ? m.pitchRate * y : 0.0f);
    s.pitch = std::clamp(s.pitch + Finite0(pitchStep), s.pitchLow, s.pitchHigh);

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

    // 13. The pivot looks along the direction, pitched, from the aim point ahead of the look point.
    const float pitch = s.pitch / kDegrees;
    s.pivotAt = {s.direction.x * std::cos(pitch), -std::sin(pitch), s.direction.z * std::cos(pitch)};
    s.pivotRight = {s.direction.z, 0.0f, -s.direction.x};
    s.pivotUp = Cross(s.pivotAt, s.pivotRight);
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
    s.aimAt = s.pivotAt;
    s.offAim = 0;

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

    // Back from the pivot to the distance, plus the lens's extent.
    const Vector pivot = s.aimPoint;
    const float extent = 2.0f * GetViewWindow().y * GetFocalLength();
    const Vector desired = Sub(pivot, Scale(s.pivotAt, s.currentDistance + extent));
    const bool wall = SegmentHit(level, pivot, desired, ignore, &hit);
    const float free = wall ? std::clamp(hit.distance, 0.0f, 1.0f) : 1.0f;
    s.freeFraction += (free - s.freeFraction) * FrameFactor(dt, 50.0f);
    // Eased out, but in at once: a turn that swings the way back into a wall would otherwise
    // leave the camera past the wall's face for the frames the easing takes (at 1/60 s).
    s.freeFraction = std::min(s.freeFraction, free);
    const Vector pushGoal = wall && Finite(hit.normal) ? Scale(hit.normal, 30.0f) : Vector{0.0f, 0.0f, 0.0f};
    s.push = Add(s.push, Scale(Sub(pushGoal, s.push), FrameFactor(dt, 10.0f)));

    // In at once, out slowly.
    const float distance = s.currentDistance * s.freeFraction;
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
    s.placedDistance = placed;

    // Near the actor the camera rises and may look up less.
    s.rise = 0.0f;
    if (!blocked && placed < 150.0f && s.maxHeight > s.height)
    {
        const float w = 1.0f - placed / 150.0f;
        s.rise = w * std::fabs(s.maxHeight + 20.0f - s.height);
        s.pitchLow = std::max(-60.0f, (1.0f - w) * -90.0f);
        if (s.pitch < s.pitchLow)
            s.pitch = s.pitchLow;
    }
    else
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
    Vector camera = Add(Sub(pivot, Scale(s.pivotAt, placed)), push);
    camera.y += s.rise;

    // Held in by an obstacle, the camera goes up over the actor until a standing figure fits in
    // the frame, short of a ceiling and of the height from which its frame would see past the
    // level: from high over a wall close behind him it looks down at him rather than at the wall
    // or from inside his head, and never over the level's walls at what lies beyond them; it
    // also goes back up to its distance from the look point. Zoomed it does none of this: he
    // aims along its line, so it keeps that line and comes in closer instead.
    const bool zoomed = Module().zoomed != 0;
    const bool keepInView = !blocked && Finite(camera);
    const float feet = std::max(0.0f, pivot.y - followed.y);
    const Figure figure = {feet, std::max(0.0f, kFigureHeight - feet), kFigureRadius, kFigureRadius};
    if (zoomed)
    {
        // Zooming in, it comes down to the aim's line at once rather than aiming from on high.
        s.lift = 0.0f;
    }
    else
    {
        float liftGoal = 0.0f;
        if (keepInView && placed < s.currentDistance - 0.5f)
        {
            const float distance = std::hypot(pivot.x - camera.x, pivot.z - camera.z);
            const float height = camera.y - pivot.y;
            const float keep = s.currentDistance;
            const float nearHeight = std::max(height, std::sqrt(std::max(0.0f, keep * keep - distance * distance)));
            const float halfAngle = std::atan(kFrameSpare * GetViewWindow().y);
            liftGoal = HeightToFit(distance, nearHeight, figure, halfAngle) - height;
        }
        float ceiling = liftGoal;
        if (keepInView && std::max(liftGoal, s.lift) > 0.0f)
        {
            const float reach = std::max(liftGoal, s.lift) + kCeilingMargin;
            if (SegmentHit(level, camera, Vector{camera.x, camera.y + reach, camera.z}, ignore, &hit))
                ceiling = std::max(0.0f, std::clamp(hit.distance, 0.0f, 1.0f) * reach - kCeilingMargin);
            else
                ceiling = reach;
            // The frame as drawn: the lens's window widened to the screen's shape.
            const Vector2 window = {GetViewWindow().x * kAspect, GetViewWindow().y};
            ceiling = std::min(ceiling, LiftInsideTheLevel(level, camera, pivot, figure, window, reach, ignore));
        }
        liftGoal = std::min(liftGoal, ceiling);
        s.lift += (liftGoal - s.lift) * FrameFactor(dt, liftGoal > s.lift ? 50.0f : 10.0f);
        s.lift = std::min(s.lift, ceiling);
        if (!std::isfinite(s.lift) || (liftGoal == 0.0f && s.lift < 0.01f))
            s.lift = 0.0f;
    }
    camera.y += s.lift;

    // The strafe offset, short of a wall at the side.
    Vector shift = {0.0f, 0.0f, 0.0f};
    if (s.strafe != 0.0f)
    {
        const float side = s.strafe + std::copysign(GetViewWindow().x * GetFocalLength(), s.strafe);
        const Vector end = Add(camera, Scale(s.pivotRight, side));
        const float share = SegmentHit(level, camera, end, ignore, &hit) ? std::clamp(hit.distance, 0.0f, 1.0f) : 1.0f;
        shift = Scale(s.pivotRight, s.strafe * share);
        camera = Add(camera, shift);
    }
    s.position = Finite(camera) ? camera : pivot;

    // Moved off the pivot's line by an obstacle, the camera looks at the pivot (as moved
    // sideways by the strafe) from where it is; risen over the actor, upright at the middle of
    // his figure. Zoomed, never: it keeps the line he aims along.
    const bool moved = s.lift != 0.0f || push.x != 0.0f || push.y != 0.0f || push.z != 0.0f || s.rise != 0.0f;
    if (keepInView && !zoomed && moved)
    {
        Vector toward = Sub(Add(pivot, shift), s.position);
        Vector flat;
        Vector upright = s.pivotRight;
        if (s.lift != 0.0f && Horizontal(toward, &flat))
        {
            // Upright, as the lift measured what its frame sees.
            float low = 0.0f, high = 0.0f;
            FigureAngles(std::hypot(toward.x, toward.z), -toward.y, figure, &low, &high);
            const float middle = 0.5f * (low + high);
            toward = Add(Scale(flat, std::cos(middle)), Vector{0.0f, std::sin(middle), 0.0f});
            upright = {flat.z, 0.0f, -flat.x};
        }
        const float length = Length(toward);
        if (length > 1e-3f && std::isfinite(length))
        {
            const Vector at = Scale(toward, 1.0f / length);
            const Vector right = Sub(upright, Scale(at, Dot(at, upright)));
            const float across = Length(right);
            if (across > 1e-3f)
            {
                s.pivotAt = at;
                s.pivotRight = Scale(right, 1.0f / across);
                s.pivotUp = Cross(s.pivotAt, s.pivotRight);
                s.offAim = 1;
            }
        }
    }
}
