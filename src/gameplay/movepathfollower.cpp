// MovePathFollower and the headroom test.
#include "movepathfollower.h"

#include "animmovectrl.h"

#include "collision.h"
#include "frame.h"
#include "moveskillhooks.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "w3dlevel.h"
#include "w3dnode.h"
#include "world.h"
#include "wscene.h"
#include "wvectorutil.h"

#include <cmath>

// Leads an actor along a list of waypoints and, separately, tests whether an actor has room to
// stand. A target must be set first; Start then plans the list over the graph supplied by the move
// skill hooks, and SelectWaypoint turns its front into the current leg. Step, run after the actor
// has moved, adds up the distance walked and goes on to the next waypoint or reports arrival.
// mState ties these calls together: Step does nothing while it is idle, failed or arrived.
HB_DEFINE_CLASS_DESC(MovePathFollower, HbRoot);

namespace
{
// On failure the output stays untouched. Callers rely on this: they preset a zero vector or keep
// the position they already had.
bool PositionOf(TsActor* actor, Vector* out)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    const Vector* position = node ? node->GetWorldPosition() : nullptr;
    if (!position)
        return false;
    *out = *position;
    return true;
}

Vector ForwardOf(TsActor* actor)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    Frame* frame = node ? node->GetEngineFrame() : nullptr;
    return frame ? Frame::GetWorldMatrix(frame)->at : Vector{0.0f, 0.0f, 1.0f};
}

float PlanarDistance(const Vector& a, const Vector& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

float Distance(const Vector& a, const Vector& b)
{
    return VectorDistance(&a, &b);
}
} // namespace

void MovePathFollower::SetTargetActor(TsActor* target)
{
    mTargetActor.Assign(target);
    // A target without a node leaves the previous goal position in place.
    PositionOf(target, &mTargetPosition);
    mState = kTargetSet;
}

void MovePathFollower::SetTargetPosition(const Vector* point)
{
    if (point)
        mTargetPosition = *point;
    mTargetActor.Reset();
    mState = kTargetSet;
}

int32_t MovePathFollower::Start(int32_t pathMode, float arrivalDistance)
{
    // Tested before the state is overwritten: a follower never given a target must not
    // plan towards the origin.
    const bool targetSet = mState != kIdle;
    mPathMode = pathMode;
    mArrivalDistance = arrivalDistance;
    // Failed until Plan succeeds, so that every early return leaves a state in which Step does
    // nothing.
    mState = kFailed;
    mTravelled = 0.0f;
    if (!targetSet || !mActor)
        return 0;
    return Plan();
}

int32_t MovePathFollower::Plan()
{
    MovePathGraph* graph = GetMoveSkillHooks().getPathGraph ? GetMoveSkillHooks().getPathGraph() : nullptr;
    // The graph is required in every mode, even kNoAstar, which never queries it.
    if (!mActor || !graph)
    {
        mState = kFailed;
        return 0;
    }
    mWaypoints.clear();
    mTravelled = 0.0f;
    Vector position = {0.0f, 0.0f, 0.0f};
    PositionOf(mActor, &position);
    switch (mPathMode)
    {
    case kAstar:
        BuildAstarPath();
        break;
    case kNoAstar:
        mWaypoints.push_back(mTargetPosition);
        break;
    case kLineAstar:
        // No search is made here: when the straight line is not walkable the list stays empty and
        // the plan fails.
        if (graph->IsStraightWalkable(&position, &mTargetPosition))
            mWaypoints.push_back(mTargetPosition);
        break;
    default:
        break;
    }
    if (!mWaypoints.empty())
    {
        // A first waypoint under the actor's feet would give a leg without a usable direction. If
        // it was the only one, the plan ends as failed, not arrived.
        if (Distance(position, mWaypoints.front()) < kDropFirstDistance)
            mWaypoints.pop_front();
        if (!mWaypoints.empty())
        {
            SelectWaypoint();
            mState = kMoving;
            return 1;
        }
    }
    mState = kFailed;
    return 0;
}

void MovePathFollower::BuildAstarPath()
{
    MovePathGraph* graph = GetMoveSkillHooks().getPathGraph();
    Vector start = {0.0f, 0.0f, 0.0f};
    PositionOf(mActor, &start);
    // An actor standing off the graph plans from the nearest graph point within 100 units; with
    // none in reach the list stays empty and Plan fails.
    if (!graph->IsPointOnGraph(&start))
    {
        Vector nearest;
        if (!graph->FindNearestPoint(&start, kNearestGraphDistance, &nearest))
            return;
        start = nearest;
    }
    mWaypoints.clear();
    Vector goal = mTargetPosition;
    if (TsActor* target = TargetActor())
        PositionOf(target, &goal);
    graph->ResetSearch();
    const Vector forward = ForwardOf(mActor);
    if (graph->IsPointOnGraph(&start) && graph->FindPath(&start, &goal, &forward, 0))
        for (int32_t i = 0; i < graph->GetResultCount(); ++i)
            mWaypoints.push_back(graph->GetResultPoint(i));
    // The remembered goal moves to the target's present place only once a path was found; it is
    // what remains if the target dies later.
    if (TsActor* target = TargetActor(); target && !mWaypoints.empty())
        PositionOf(target, &mTargetPosition);
}

TsActor* MovePathFollower::TargetActor()
{
    if (!mTargetActor.IsValid())
        return nullptr;
    return HbCastTo<TsActor>(mTargetActor.GetObject());
}

// Starts a leg from where the actor stands now. Heights are flattened first, so from (0, 5, 0) to
// (3, 9, 4) the leg is 5 long and the direction (0.6, 0, 0.8). A leg of zero length keeps a zero
// direction instead of dividing by zero.
void MovePathFollower::SelectWaypoint()
{
    mCurrentWaypoint = mWaypoints.front();
    mCurrentWaypoint.y = 0.0f;
    Vector position = {0.0f, 0.0f, 0.0f};
    PositionOf(mActor, &position);
    position.y = 0.0f;
    mLegLength = PlanarDistance(position, mCurrentWaypoint);
    mTravelled = 0.0f;
    Vector direction = {mCurrentWaypoint.x - position.x, mCurrentWaypoint.y - position.y,
                        mCurrentWaypoint.z - position.z};
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (length > 0.0f)
        direction = {direction.x / length, direction.y / length, direction.z / length};
    mDirection = direction;
    if (GetMoveSkillHooks().setMoveGoal)
        GetMoveSkillHooks().setMoveGoal(mActor, &mCurrentWaypoint);
}

void MovePathFollower::NextWaypoint()
{
    if (mWaypoints.empty())
        return;
    mLastWaypoint = mWaypoints.front();
    mHasLastWaypoint = true;
    mWaypoints.pop_front();
    if (!mWaypoints.empty())
    {
        SelectWaypoint();
        mState = kNewWaypoint;
    }
    // Skips one waypoint when the one after it lies within 10 units of it: with points at x = 0, 4
    // and 30 left, the walker heads straight for 4. Needing two entries means the final waypoint
    // is never skipped.
    if (mWaypoints.size() >= 2 && Distance(mCurrentWaypoint, mWaypoints[1]) < kMergeDistance)
    {
        mLastWaypoint = mWaypoints.front();
        mWaypoints.pop_front();
        SelectWaypoint();
    }
}

int32_t MovePathFollower::Step(float* angle)
{
    if (mState == kIdle || mState == kFailed || mState == kArrived)
        return mState;
    mState = kMoving;
    if (GetMoveSkillHooks().getMovedDistance)
        mTravelled += GetMoveSkillHooks().getMovedDistance(mActor);

    int32_t result = kMoving;
    Vector position, target;
    TsActor* targetActor = TargetActor();
    // The arrival distance counts only for a living target actor; a fixed point is reached by
    // walking out its last leg.
    if (targetActor && PositionOf(mActor, &position) && PositionOf(targetActor, &target) &&
        PlanarDistance(position, target) < mArrivalDistance)
    {
        mWaypoints.clear();
        result = kArrived;
    }
    else if (mTravelled >= mLegLength - kReachMargin)
    {
        NextWaypoint();
        result = mWaypoints.empty() ? kArrived : kNewWaypoint;
    }
    mState = result;
    if (angle)
        *angle = result == kNewWaypoint ? AngleToPoint(&mCurrentWaypoint, mActor) : 0.0f;
    return result;
}

bool MovePathFollower::Realign(float offLine)
{
    Vector position;
    if ((mState != kMoving && mState != kNewWaypoint) || mWaypoints.empty() || !PositionOf(mActor, &position))
        return false;
    // How far he stands to the side of the line along the direction to the waypoint.
    const float dx = mCurrentWaypoint.x - position.x, dz = mCurrentWaypoint.z - position.z;
    // The cross product with a unit direction is the sideways distance: direction (0, 0, 1) and a
    // waypoint 3 across and 20 ahead give 3. A zero direction gives 0 and never realigns.
    if (std::fabs(mDirection.x * dz - mDirection.z * dx) <= offLine)
        return false;
    SelectWaypoint();
    return true;
}

float MovePathFollower::DistanceToWaypoint()
{
    Vector position;
    return PositionOf(mActor, &position) ? PlanarDistance(position, mCurrentWaypoint) : 0.0f;
}

float MovePathFollower::AngleToPoint(const Vector* point, TsActor* actor)
{
    Vector position = {0.0f, 0.0f, 0.0f};
    if (!point || !PositionOf(actor, &position))
        return 0.0f;
    const Vector forward = ForwardOf(actor);
    // Both vectors lose their height, so a slope or a pitched actor does not alter the turn.
    const Vector toPoint = {point->x - position.x, 0.0f, point->z - position.z};
    const Vector flatForward = {forward.x, 0.0f, forward.z};
    return VectorPlanarAngle(&flatForward, &toPoint, nullptr);
}

// ---- Headroom --------------------------------------------------------------------------------

namespace
{
CollisionTriangle* NoteHit(IntersectionPrimitive*, WorldSector*, CollisionTriangle* triangle, float, void* data)
{
    *static_cast<bool*>(data) = true;
    // Null stops the walk: one triangle is enough.
    return nullptr;
}
} // namespace

// Figures with a standing height answer through their controller; others get a single vertical
// line test. Whatever is missing for that test, be it position, scene or level, counts as clear.
bool MoveHeadroomClear(TsActor* actor)
{
    // A figure's room to stand is his whole figure's, standing upright where he stands.
    if (const AnimMoveCtrl* controller = actor ? actor->GetMoveController() : nullptr;
        controller && controller->StandingTop() > 0.0f)
        return controller->RoomToStand();
    Vector position;
    if (!PositionOf(actor, &position))
        return true;
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    WScene* scene = world ? world->GetScene() : nullptr;
    W3dLevel* level = scene ? scene->GetLevel() : nullptr;
    World* main = level ? level->GetMainWorld() : nullptr;
    if (!main)
        return true;
    IntersectionPrimitive line;
    line.type = kIntersectLine;
    line.data.line.start = position;
    // The segment starts at the actor's own position, so at height 20 it reaches up to 180.
    line.data.line.end = {position.x, position.y + kMoveHeadroomHeight, position.z};
    bool hit = false;
    World::ForAllTriangleIntersections(main, &line, NoteHit, &hit);
    return !hit;
}
