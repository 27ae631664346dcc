// MovePathFollower: the waypoint follower over the level's path graph that the soldier and
// tank move skills embed (path modes Astar, NoAstar and LineAstar), and the headroom test of
// the hero's crouch input.
#pragma once

#include "hbptr.h"
#include "hbroot.h"
#include "vector.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TsActor;

/// The waypoints still to walk, first in front. Unlike a deque, it keeps its storage when
/// waypoints are taken off the front or the path is planned again: a soldier who plans a new
/// path every few seconds allocates only when a path is longer than any before it.
class MoveWaypointQueue
{
public:
    MoveWaypointQueue() { mPoints.reserve(kReserved); }
    bool empty() const { return mFirst == mPoints.size(); }
    size_t size() const { return mPoints.size() - mFirst; }
    const Vector& front() const { return mPoints[mFirst]; }
    const Vector& operator[](size_t i) const { return mPoints[mFirst + i]; }
    void push_back(const Vector& point) { mPoints.push_back(point); }
    void pop_front()
    {
        if (++mFirst >= mPoints.size())
            clear();
    }
    void clear()
    {
        mPoints.clear();
        mFirst = 0;
    }

private:
    static constexpr size_t kReserved = 64;
    std::vector<Vector> mPoints;
    size_t mFirst = 0;
};

class MovePathFollower : public HbRoot
{
    HB_DECLARE_CLASS_DESC();

public:
    enum PathMode : int32_t
    {
        kAstar = 0,
        kNoAstar = 1,
        kLineAstar = 2,
    };
    enum State : int32_t
    {
        kIdle = 0,
        kTargetSet = 1,
        kMoving = 3,
        kFailed = 4,
        kArrived = 5,
        kNewWaypoint = 6,
    };
    static constexpr float kDropFirstDistance = 0.1f;
    static constexpr float kMergeDistance = 10.0f;
    static constexpr float kNearestGraphDistance = 100.0f;
    static constexpr float kReachMargin = 1.0f;

    /// The follower of the actor (not referenced), idle.
    explicit MovePathFollower(TsActor* actor = nullptr) : mActor(actor) {}

    void SetActor(TsActor* actor) { mActor = actor; }
    /// The goal follows the actor (its position now), held by a handle: a target that dies
    /// leaves the goal where it last stood; state 1.
    void SetTargetActor(TsActor* target);
    /// The goal is the point; no target actor; state 1.
    void SetTargetPosition(const Vector* point);
    const Vector* GetTargetPosition() const { return &mTargetPosition; }
    /// Plans with the mode and arrival distance. 1 moving, 0 failed (state 4). A follower
    /// without a target answers 0 in state 4.
    int32_t Start(int32_t pathMode, float arrivalDistance);
    /// One frame after the actor moved; the new state. The angle, when asked, receives the
    /// turn toward a newly selected waypoint (0 otherwise); idle, failed and arrived states
    /// come back unchanged and leave it alone.
    int32_t Step(float* angle);
    /// The signed horizontal angle (degrees) from the actor's forward vector to the point.
    static float AngleToPoint(const Vector* point, TsActor* actor);
    /// A walker moved off his line to the current waypoint by more than offLine (slid round a
    /// corner or a body, pushed out of one) heads for it from where he stands: the waypoint is
    /// selected again (its leg and direction from here, the controller's goal). Whether it was;
    /// never while not moving along a path.
    bool Realign(float offLine);
    /// The horizontal distance from the actor to the current waypoint.
    float DistanceToWaypoint();

    int32_t GetState() const { return mState; }
    int32_t GetWaypointCount() const { return int32_t(mWaypoints.size()); }
    const Vector* GetCurrentWaypoint() const { return &mCurrentWaypoint; }
    const Vector* GetLastWaypoint() const { return &mLastWaypoint; }
    /// False until a waypoint was taken off the list: the last waypoint is no place before.
    bool HasLastWaypoint() const { return mHasLastWaypoint; }
    /// The unit direction from where the actor stood to the current waypoint when it was
    /// selected.
    const Vector* GetDirection() const { return &mDirection; }
    float GetLegLength() const { return mLegLength; }
    float GetTravelled() const { return mTravelled; }

private:
    int32_t Plan();
    void BuildAstarPath();
    void SelectWaypoint();
    void NextWaypoint();
    /// The target actor while it lives, else null.
    TsActor* TargetActor();

    TsActor* mActor = nullptr;
    HbHandlePtr mTargetActor;
    Vector mTargetPosition = {0.0f, 0.0f, 0.0f};
    float mArrivalDistance = 1.0f;
    MoveWaypointQueue mWaypoints;
    Vector mCurrentWaypoint = {0.0f, 0.0f, 0.0f};
    Vector mDirection = {0.0f, 0.0f, 1.0f};
    float mLegLength = 0.0f;
    float mTravelled = 0.0f;
    int32_t mPathMode = kAstar;
    int32_t mState = kIdle;
    Vector mLastWaypoint = {0.0f, 0.0f, 0.0f};
    bool mHasLastWaypoint = false;
};

/// The free height the hero needs to stand up, for an actor without a figure.
constexpr float kMoveHeadroomHeight = 160.0f;
/// Whether the actor has room to stand up where he stands: for a figure, his figure standing upright
/// meets nothing (AnimMoveCtrl::RoomToStand); for another actor, no triangle of the level's main
/// world crosses the vertical segment from his world position to 160 units above it; true without
/// a level or a node.
bool MoveHeadroomClear(TsActor* actor);
