// The moving bodies of the debris and the simple physics, their model holders and the level
// they move in.
#include "fxbody.h"

#include "clump.h"
#include "collision.h"
#include "frame.h"
#include "fxfade.h"
#include "fxservices.h"
#include "gamestatemanager.h"
#include "hbclock.h"
#include "hbptr.h"
#include "hbresource.h"
#include "matrix.h"
#include "w3dcollision.h"
#include "w3dframe.h"
#include "w3dlevel.h"
#include "w3dnode.h"
#include "watomicowner.h"
#include "world.h"
#include "wrenderer.h"
#include "wscene.h"

#include <cfloat>
#include <cmath>

// ---- The current level ---------------------------------------------------------------------------

W3dLevel* FxCurrentLevel()
{
    GameStateManager* manager = GameStateManager::Instance();
    if (!manager)
        return nullptr;
    HbHandlePtr handle;
    manager->GetLevelHandle(&handle);
    // The profile keeps the level alive; the copy only names it.
    return handle.IsValid() ? HbCastTo<W3dLevel>(handle.GetObject()) : nullptr;
}

W3dNode* FxLevelWorldNode()
{
    W3dLevel* level = FxCurrentLevel();
    WRenderer* renderer = WRenderer::Existing();
    WScene* scene = renderer ? renderer->GetScene() : nullptr;
    // The scene must be showing the current level; otherwise pieces would be attached to the tree
    // of another one.
    if (!level || !scene || scene->GetLevel() != level)
        return nullptr;
    return scene->GetRoot();
}

namespace
{
// The nearest hit so far, as a fraction of the probe line; FLT_MAX means no hit yet.
struct NearestHit
{
    float fraction = FLT_MAX;
};

CollisionTriangle* KeepNearestTriangle(IntersectionPrimitive*, WorldSector*, CollisionTriangle* triangle,
                                       float distance, void* data)
{
    auto* hit = static_cast<NearestHit*>(data);
    // Keeping the smallest fraction makes the result independent of the order in which triangles
    // are reported.
    if (distance < hit->fraction)
        hit->fraction = distance;
    return triangle;
}
} // namespace

int32_t FxGroundProbe(const float* point, float above, float below, float* height)
{
    W3dLevel* level = FxCurrentLevel();
    World* world = level ? level->GetCollisionWorld() : nullptr;
    if (!world)
        return 0;
    IntersectionPrimitive primitive = {};
    primitive.type = kIntersectLine;
    // The line runs straight down, so a fraction converts directly to a height. With the point at
    // 100, above 20 and below 80, a hit at 0.25 lies at 120 - 0.25 x 100 = 95.
    primitive.data.line.start = {point[0], point[1] + above, point[2]};
    primitive.data.line.end = {point[0], point[1] - below, point[2]};
    NearestHit hit;
    World::ForAllTriangleIntersections(world, &primitive, KeepNearestTriangle, &hit);
    // No hit leaves the output untouched, so the caller can keep its own ground height.
    if (hit.fraction == FLT_MAX)
        return 0;
    *height = point[1] + above - hit.fraction * (above + below);
    return 1;
}

// ---- Model holders -------------------------------------------------------------------------------

FxModelHolder::~FxModelHolder()
{
    // The physics holder's node is the game's: its Release only forgets it.
    Release();
}

// Meant for an empty holder: a node held before is overwritten, not released. On failure the
// holder's fields are unchanged.
int32_t FxModelHolder::Load(const char* name)
{
    HbResourceManager* resources = HbResourceManager::Instance();
    // The holder keeps the reference taken here; anything else goes back.
    HbRoot* resource = resources && name ? resources->AcquireResource(name) : nullptr;
    W3dNode* node = HbCastTo<W3dNode>(resource);
    // A resource of another kind, or a node without an engine frame, cannot be moved as a piece.
    if (!node || !node->GetEngineFrame())
    {
        if (resource)
            resource->Release();
        return 0;
    }
    node->SetFlags(node->GetFlags() | W3dNode::kVisible);
    mNode = node;
    mFrame = node->GetEngineFrame();
    const Sphere* bounds = node->GetBoundingSphere();
    // FxBody::Collide subtracts this from the centre to find the lowest point of the piece.
    mRadius = bounds ? bounds->radius : 0.0f;
    return 1;
}

void FxModelHolder::AddToWorld()
{
    W3dNode* world = FxLevelWorldNode();
    // Does nothing when the node already hangs there or no level is shown; in the latter case the
    // piece still moves and ages, only outside the world.
    if (mNode && world && mNode->GetParent() != world)
        world->AttachChild(mNode);
}

void FxModelHolder::RemoveFromWorld()
{
    if (!mNode)
        return;
    if (W3dNode* parent = mNode->GetParent())
        parent->RemoveChild(mNode);
    // Clears the rotation and scale of the last flight. Launch combines its random scale with
    // whatever the frame holds, so without this a recycled piece would change size further with
    // each use.
    Frame::SetIdentity(mFrame);
}

void FxModelHolder::Release()
{
    // Makes a second call harmless, since the first one clears mNode.
    if (!mNode)
        return;
    RemoveFromWorld();
    W3dNode* node = mNode;
    mNode = nullptr;
    mFrame = nullptr;
    node->Release();
}

void FxModelHolder::SetNode(W3dNode* node)
{
    mNode = node;
    mFrame = node ? node->GetEngineFrame() : nullptr;
    const Sphere* bounds = node ? node->GetBoundingSphere() : nullptr;
    mRadius = bounds ? bounds->radius : 0.0f;
}

void PhysicsModelHolder::SetNode(W3dNode* node)
{
    mNode = node;
    mFrame = node ? node->GetEngineFrame() : nullptr;
    // PhysicsBody::Collide tests the position itself, not a lowest point, so no radius is needed.
    mRadius = 0.0f;
}

W3dCollisionNode* PhysicsModelHolder::GetRoot(int32_t which) const
{
    if (!mNode)
        return nullptr;
    // 0 selects the movement set and any other value the shooting set; TestAtomic asks for both.
    return which == 0 ? mNode->GetMoveCollisionSet().GetRoot() : mNode->GetShootCollisionSet().GetRoot();
}

// ---- Bodies ----------------------------------------------------------------------------------------

namespace
{
/// u(a): uniform in [-a, a).
float Spread(float a)
{
    return a != 0.0f ? RandomFloatInRange(-a, a) : 0.0f;
}

void MoveFrameTo(Frame* frame, const float* p)
{
    if (!frame)
        return;
    frame->modelling.pos = {p[0], p[1], p[2]};
    Frame::UpdateObjects(frame);
}

// Only marks the body; the next Finish takes it out of the world. The fade holds a plain pointer
// to the body, so the body must outlive the fade or the fade must be cleared first.
void FadeOver(void* user)
{
    static_cast<FxBody*>(user)->state = FxBody::kFadeOver;
}
} // namespace

void FxBody::Launch(int64_t now, const Fx3dType& t, Fx3dLaunch& launch)
{
    state = kMoving;
    holder->AddToWorld();
    // A box launched at height 0 starts at 50 plus or minus 40, so between 10 and 90.
    for (int32_t i = 0; i < 3; ++i)
        start[i] = launch.position[i] + t.positionOffset[i] + Spread(t.positionSpread[i]);
    position[0] = start[0], position[1] = start[1], position[2] = start[2];
    Frame* frame = holder->GetFrame();
    MoveFrameTo(frame, start);
    // Integrate measures time from integrationStart, which each bounce resets, while Finish
    // measures the life from launchTime, which stays.
    launchTime = integrationStart = now;
    float d[3];
    for (int32_t i = 0; i < 3; ++i)
        d[i] = t.direction[i] + Spread(t.directionSpread[i]);
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const float speed = t.speed + Spread(t.speedSpread);
    // The spread changes only the direction; after normalising, the length comes from speed alone.
    // A zero direction gives no velocity, and the piece just falls.
    for (int32_t i = 0; i < 3; ++i)
        velocity[i] = length > 0.0f ? d[i] / length * speed : 0.0f;
    spin = t.spin + Spread(t.spinSpread);
    // Points into the type, which must therefore outlive the flight.
    spinAxis = t.spinAxis;
    Vector scale;
    scale.x = t.scale[0] + Spread(t.scaleSpread[0]);
    scale.y = t.scale[1] + Spread(t.scaleSpread[1]);
    scale.z = t.scale[2] + Spread(t.scaleSpread[2]);
    if (frame && (scale.x != 1.0f || scale.y != 1.0f || scale.z != 1.0f))
        Frame::Scale(frame, &scale, kCombinePreConcat);
    fadeStarted = 0;
    // A recycled piece starts afresh: its last fall says nothing about this one.
    previousDy = 0.0f;
    spinStep = 0.0f;
}

void FxBody::Integrate(int64_t now, float stepSeconds)
{
    if (state != kMoving)
        return;
    float d[3];
    // Computed from the start of the current arc, not added to the last position, so rounding
    // errors do not build up from step to step.
    PhysicsDisplacement(now - integrationStart, velocity, d);
    for (int32_t i = 0; i < 3; ++i)
        position[i] = start[i] + d[i];
    // Degrees to turn in this step; Apply does the turning.
    spinStep = stepSeconds * spin;
}

// Starts a new arc from the current position, so the caller must have corrected position before
// the call.
void FxBody::Bounce(int64_t now, const float* move, float restitution)
{
    const int64_t step = HbGameClock::Instance()->mStep;
    const float length = std::sqrt(move[0] * move[0] + move[1] * move[1] + move[2] * move[2]);
    // A zero step leaves no time to spread the move over: the body stops instead.
    for (int32_t i = 0; i < 3; ++i)
        velocity[i] = 0.0f;
    if (step > 0 && length > 0.0f)
    {
        // Move over step time is the speed just before impact. A fall of 8 units in 1000 ticks
        // with restitution 0.5 rebounds at 0.5 / 1000 x 8 = 0.004 units per tick.
        const float factor = restitution / float(step);
        velocity[0] = move[0] * factor;
        // The absolute value turns the fall into a rise.
        velocity[1] = std::fabs(move[1]) * factor;
        velocity[2] = move[2] * factor;
    }
    integrationStart = now;
    start[0] = position[0], start[1] = position[1], start[2] = position[2];
    // Each bounce leaves a random share of the spin, possibly reversed, and never speeds it up.
    spin *= RandomFloatInRange(-1.0f, 1.0f);
}

void FxBody::Collide(int64_t now, const Fx3dType& t, Fx3dLaunch& launch)
{
    if (state != kMoving || !holder->GetFrame())
        return;
    // Apply has not run yet, so the frame still holds the position of the last step.
    const Vector& current = holder->GetFrame()->modelling.pos;
    const float move[3] = {position[0] - current.x, position[1] - current.y, position[2] - current.z};
    if (move[1] < 0.0f)
    {
        const float bottom = position[1] - holder->GetRadius();
        if (bottom < launch.ground)
        {
            // A piece that was not falling in the step before, yet is already below the ground,
            // has no room left to bounce and comes to rest. Launch sets previousDy to 0, so this
            // also holds for a first step. Apply skips resting pieces, so the frame keeps its last
            // position.
            if (previousDy >= 0.0f)
            {
                state = kResting;
                restTime = now;
                return;
            }
            // Lifts the piece until its lowest point touches: with ground 0, radius 5 and centre
            // 3, the bottom is -2 and the centre moves to 5. The move was measured before, so the
            // lift does not affect the rebound.
            position[1] += launch.ground - bottom;
            Bounce(now, move, t.restitution);
        }
    }
    previousDy = move[1];
}

void FxBody::Apply()
{
    Frame* frame = holder->GetFrame();
    if (state != kMoving || !frame)
        return;
    frame->modelling.pos = {position[0], position[1], position[2]};
    if (spinStep != 0.0f && spinAxis)
    {
        Vector axis = {spinAxis[0], spinAxis[1], spinAxis[2]};
        float degrees = spinStep;
        // A negative turn becomes a positive one about the opposite axis: -30 degrees about (1, 1,
        // 1) is 30 about (-1, -1, -1).
        if (spinStep < 0.0f)
        {
            axis = {-axis.x, -axis.y, -axis.z};
            degrees = -spinStep;
        }
        Frame::Rotate(frame, &axis, degrees, kCombinePreConcat);
    }
    Frame::UpdateObjects(frame);
}

void FxBody::Finish(int64_t now, const Fx3dType& t)
{
    // The fade is timed to end with the life: with a life of 2 s and a fade of 1 s it starts 1 s
    // after launch. Resting pieces fade as well, and moving ones go on moving meanwhile.
    if ((state == kMoving || state == kResting) && !fadeStarted && now - launchTime >= t.life - t.fadeDelay)
    {
        // Set first, so that each flight starts its fade only once.
        fadeStarted = 1;
        W3dNode* node = holder->GetNode();
        // A fade that cannot start has already run its callback.
        if (t.fadeDuration > 0.0f && node)
            FxFadeStart(HbHandlePtr(node), t.fadeDuration, FadeOver, this);
        else
            state = kFadeOver;
    }
    // A separate test, not an else: the state may have changed just above or between two steps.
    // kRemoved then tells StepLaunch to return the piece to its pool.
    if (state == kFadeOver)
    {
        holder->RemoveFromWorld();
        state = kRemoved;
    }
}

// ---- The physics collide -----------------------------------------------------------------------

namespace
{
// What the atomic and triangle callbacks share: the line, the body's own holder to be skipped, and
// the nearest fraction.
struct AtomicQuery
{
    IntersectionPrimitive* primitive;
    const PhysicsModelHolder* holder;
    float fraction = FLT_MAX;
};

CollisionTriangle* KeepNearestAtomicTriangle(IntersectionPrimitive*, CollisionTriangle* triangle, float distance,
                                             void* data)
{
    auto* query = static_cast<AtomicQuery*>(data);
    if (distance < query->fraction)
        query->fraction = distance;
    return triangle;
}

Atomic* TestAtomic(IntersectionPrimitive* primitive, WorldSector*, Atomic* atomic, float, void* data)
{
    auto* query = static_cast<AtomicQuery*>(data);
    W3dNode* owner = AtomicOwner::GetOwner(atomic);
    // Without skipping its own node, the body would land on itself.
    if (!owner || owner == query->holder->GetNode())
        return atomic;
    // The roots of the body's two collision sets have atomics of their own, which must not stop it
    // either.
    for (int32_t i = 0; i < 2; ++i)
        if (W3dCollisionNode* root = query->holder->GetRoot(i); root && root->atomic == atomic)
            return atomic;
    Atomic::ForAllIntersections(atomic, primitive, KeepNearestAtomicTriangle, query);
    return atomic;
}

/// 0.01 per tick at the first game's counter: 30 units per second.
constexpr float kRestSpeedPerSecond = 30.0f;
} // namespace

void PhysicsBody::ClearBounces()
{
    // The old speeds may stay in mBounces: with the count at 0, each slot is written again before
    // it is ever subtracted.
    mBounceCount = mBounceNext = 0;
    mAverage = 0.0f;
}

void PhysicsBody::Collide(int64_t now, const Fx3dType& t, Fx3dLaunch& launch)
{
    Frame* frame = holder->GetFrame();
    if (state != kMoving || !frame)
        return;
    const Vector& current = frame->modelling.pos;
    const float move[3] = {position[0] - current.x, position[1] - current.y, position[2] - current.z};
    float ground = launch.ground;
    if (move[1] < 0.0f)
    {
        W3dLevel* level = FxCurrentLevel();
        World* world = level ? level->GetMainWorld() : nullptr;
        if (world)
        {
            IntersectionPrimitive primitive = {};
            primitive.type = kIntersectLine;
            // Starts 10 above the last position, so a surface at or slightly above the body is
            // still found.
            primitive.data.line.start = {current.x, current.y + 10.0f, current.z};
            primitive.data.line.end = {position[0], position[1], position[2]};
            AtomicQuery query{&primitive, static_cast<const PhysicsModelHolder*>(holder)};
            World::ForAllAtomicIntersections(world, &primitive, TestAtomic, &query);
            if (query.fraction != FLT_MAX)
            {
                const float startY = current.y + 10.0f;
                // With the last height 50 and the new one 40, the line runs from 60 to 40; a hit
                // at 0.25 gives 60 - 20 x 0.25 = 55.
                const float height = startY - std::fabs(startY - position[1]) * query.fraction;
                // The higher surface counts; the launch's ground remains the lowest limit.
                if (height > ground)
                    ground = height;
            }
        }
    }
    if (position[1] < ground)
    {
        // Mirrors the position at the ground, so the depth of the overshoot becomes height: ground
        // 0 and position -3 give 3.
        position[1] = 2.0f * ground - position[1];
        Bounce(now, move, t.restitution);
        const float speed = std::fabs(velocity[1]);
        // Once the ring is full, mBounceNext names the oldest speed, whose share leaves the
        // average before the slot is overwritten.
        if (mBounceCount == kBounceCount)
            mAverage -= mBounces[mBounceNext] / kBounceCount;
        else
            ++mBounceCount;
        mBounces[mBounceNext] = speed;
        mBounceNext = (mBounceNext + 1) % kBounceCount;
        mAverage += speed / kBounceCount;
        const int64_t frequency = HbPerformanceFrequency();
        // In units per tick, like velocity: at 3000 ticks per second this is 0.01.
        const float threshold = kRestSpeedPerSecond / float(frequency > 0 ? frequency : 1);
        // Until the ring is full the average lacks shares and reads too low, so the count is
        // tested as well.
        if (mBounceCount >= kBounceCount && mAverage < threshold)
        {
            // Goes straight to removed: Finish then neither fades the node nor takes it out of the
            // world.
            state = kRemoved;
            restTime = now;
            return;
        }
    }
    previousDy = move[1];
}
