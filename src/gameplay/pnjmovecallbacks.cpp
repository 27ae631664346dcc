// The soldier move skill's turning helpers and the callbacks its animation states run: walking
// the path, turning toward the target, aiming, firing, reloading and falling.
#include "pnjmove.h"

#include "animmovectrl.h"
#include "frame.h"
#include "hbclock.h"
#include "rdanimmotor.h"
#include "scripteventid.h"
#include "scriptworldmanager.h"
#include "skillids.h"
#include "tsanimactor.h"
#include "tsanimactorctrl.h"
#include "tsheroactor.h"
#include "tsmotorskills.h"
#include "tssendevent.h"
#include "tssenses.h"
#include "w3dnode.h"
#include "weaponshoot.h"
#include "wvectorutil.h"

#include <cmath>

namespace
{
// In degrees. PnjTurnToward leaves smaller errors alone, and TurnToPathTarget compares the applied
// turn with the same value, so the two agree on when a turn is finished.
constexpr float kAngleThreshold = 0.01f;
constexpr float kNear = 0.001f;
/// The faction bits of a family mask: a blocker sharing one with the shooter is a friend.
constexpr uint32_t kFactionMask = 0xFF00;
/// Below this share of the line of fire the obstacle is too close to shoot past.
constexpr float kCloseCollision = 0.5f;

// Length of the current frame in seconds. Without a clock it is 0, which makes the step in
// PnjTurnToward 0, so nobody turns.
float FrameSeconds()
{
    HbGameClock* clock = HbGameClock::Instance();
    return clock ? clock->mStepSeconds : 0.0f;
}

// Copies the world position of the actor's node. On false, for a null actor, a missing node or a
// missing position, the output is left unwritten, so callers must test the result before reading
// it.
bool PositionOf(TsActor* actor, Vector* out)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    const Vector* position = node ? node->GetWorldPosition() : nullptr;
    if (!position)
        return false;
    *out = *position;
    return true;
}

Frame* FrameOf(TsActor* actor)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    return node ? node->GetEngineFrame() : nullptr;
}

// World-space forward vector of the actor's frame; an actor without a frame counts as facing +z,
// so callers always get a usable direction.
Vector ForwardOf(TsActor* actor)
{
    Frame* frame = FrameOf(actor);
    return frame ? Frame::GetWorldMatrix(frame)->at : Vector{0.0f, 0.0f, 1.0f};
}

bool NearZero(const Vector& v)
{
    return std::fabs(v.x) <= kNear && std::fabs(v.y) <= kNear && std::fabs(v.z) <= kNear;
}

/// The horizontal part of the vector at unit length; false when it has none.
bool Planar(const Vector& v, Vector* out)
{
    // Length is taken before the output is written, so the input and output may be the same
    // vector, as PnjSide relies on. On false the output keeps its old value.
    const float length = std::sqrt(v.x * v.x + v.z * v.z);
    if (length <= 0.0f)
        return false;
    *out = {v.x / length, 0.0f, v.z / length};
    return true;
}

// Only for callbacks whose data is the skill. The death and neutralized callbacks receive a
// pointer to the fall bone-target index instead and must not use this cast.
PnjMoveMSState* SkillOf(void* data)
{
    return static_cast<PnjMoveMSState*>(data);
}

/// The soldier's aim target and its position; null when it has none.
TsActor* AimTarget(TsAnimActor* actor, Vector* position)
{
    TsActor* target = actor ? actor->GetTarget() : nullptr;
    if (!target || !PositionOf(target, position))
        return nullptr;
    return target;
}

// True while the movement controller flags the soldier as off the walkable area. A soldier without
// a controller never counts as having left it.
bool LeftTheGraph(TsAnimActor* actor)
{
    AnimMoveCtrl* controller = actor ? actor->GetMoveController() : nullptr;
    return controller && (controller->GetFlags() & AnimMoveCtrl::kOffWalkable);
}

// Snaps the actor's node to the direction in one frame, with no turn rate. The direction keeps its
// vertical part and is scaled to unit length here.
void LookAlong(TsAnimActor* actor, const Vector& direction)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    // A direction within 0.001 of zero on every axis has no usable heading, and a true zero would
    // divide by zero below; the current heading is kept instead.
    if (!node || NearZero(direction))
        return;
    Vector unit = direction;
    const float length = std::sqrt(unit.x * unit.x + unit.y * unit.y + unit.z * unit.z);
    unit = {unit.x / length, unit.y / length, unit.z / length};
    node->LookAlong(&unit);
}

// Turns the body to the aim target at once, unlike PnjTurnToward, which is bounded by a rate.
// Without a target, a frame or a position the heading stays as it is.
void FaceAimTarget(TsAnimActor* actor)
{
    Vector target, position;
    Frame* frame = FrameOf(actor);
    if (!frame || !AimTarget(actor, &target) || !PositionOf(actor, &position))
        return;
    const Vector direction = {target.x - position.x, target.y - position.y, target.z - position.z};
    FrameFaceDirectionPlanar(frame, &direction);
}

} // namespace

// ---- Turning --------------------------------------------------------------------------------

float PnjAngleTo(TsActor* actor, const Vector* point)
{
    Vector position;
    if (!point || !PositionOf(actor, &position))
        return 0.0f;
    if (std::fabs(point->x - position.x) <= kNear && std::fabs(point->y - position.y) <= kNear &&
        std::fabs(point->z - position.z) <= kNear)
        return 0.0f;
    return MovePathFollower::AngleToPoint(point, actor);
}

float PnjTurnToward(TsActor* actor, const Vector* point, float rate, float threshold)
{
    float angle = PnjAngleTo(actor, point);
    if (std::fabs(angle) <= threshold)
        return 0.0f;
    const float step = FrameSeconds() * rate;
    // Clamps the turn to one frame's share in either direction. At 400 degrees per second and a
    // 0.02 second frame the step is 8, so an error of 30 turns 8, one of -30 turns -8, and one of
    // 5 turns the full 5 without overshooting.
    angle = std::fmax(-step, std::fmin(step, angle));
    static const Vector kUp = {0.0f, 1.0f, 0.0f};
    if (Frame* frame = FrameOf(actor))
        Frame::Rotate(frame, &kUp, angle, kCombinePreConcat);
    return angle;
}

float PnjTurnRate(TsActor* target, TsActor* actor)
{
    constexpr float kRateAtUnit = 25000.0f;
    Vector a, b;
    if (!PositionOf(target, &a) || !PositionOf(actor, &b))
        return kRateAtUnit;
    const float distance = VectorDistance(&a, &b);
    // The farther the target, the slower the turn: 250 degrees per second at distance 100, 500 at
    // distance 50. The zero test guards the division when both stand on the same spot.
    return distance > 0.0f ? kRateAtUnit / distance : kRateAtUnit;
}

int32_t PnjSide(TsActor* actor, const Vector* point, float tolerance)
{
    Vector position;
    if (!point || !PositionOf(actor, &position))
        return 1;
    Vector direction = {point->x - position.x, 0.0f, point->z - position.z};
    Vector forward = ForwardOf(actor);
    Planar(direction, &direction);
    Planar(forward, &forward);
    if (std::fabs(direction.x - forward.x) <= tolerance && std::fabs(direction.z - forward.z) <= tolerance)
        return 1;
    // The sign of the horizontal cross product gives the side. Facing (0, 1) in x and z, a point
    // toward (-1, 0) gives -1, so 2 for left; one toward (1, 0) gives 1, so 3. A point exactly
    // behind gives 0 and counts as right.
    return direction.x * forward.z - forward.x * direction.z < 0.0f ? 2 : 3;
}

// ---- Callbacks ------------------------------------------------------------------------------

namespace PnjCallbacks
{
// Keeps its state running while a turn is still being applied. With 20 degrees to go and a step of
// 8, it turns 8, 8 and 4, returning 1 each time, then finds nothing left to turn and returns 0.
int32_t TurnToPathTarget(AnimPlayerState*, TsAnimActor* actor, void* data)
{
    PnjMoveMSState* skill = SkillOf(data);
    if (skill->mPath.GetState() == MovePathFollower::kIdle)
        return 0;
    skill->mPath.Step(nullptr);
    const Vector target = *skill->mPath.GetTargetPosition();
    Vector position;
    // Only x and z are compared, because a target straight above or below has no horizontal
    // heading to turn to. PnjAngleTo's own test needs all three axes to match, so it would not
    // catch that case.
    if (!PositionOf(actor, &position) ||
        (std::fabs(target.x - position.x) <= kNear && std::fabs(target.z - position.z) <= kNear))
        return 0;
    const float angle = PnjTurnToward(actor, &target, skill->mTurnRate, kAngleThreshold);
    return std::fabs(angle) > kAngleThreshold ? 1 : 0;
}

// Sets the heading in one step on entering a state. An idle follower has no path in progress, so
// the soldier then keeps the heading he has.
int32_t FacePathDirection(AnimPlayerState*, AnimPlayerState*, TsAnimActor* actor, void* data)
{
    PnjMoveMSState* skill = SkillOf(data);
    if (skill->mPath.GetState() != MovePathFollower::kIdle)
        LookAlong(actor, *skill->mPath.GetDirection());
    return 1;
}

/// Whether his walk has come no nearer its point (or, a strafe or with no path to follow, gone
/// nowhere) for a while: then he cannot get there, and the skill fails with what stopped him (the
/// level, or a body) for the script to go on from.
static bool CannotReach(PnjMoveMSState* skill, TsAnimActor* actor, bool alongPath)
{
    AnimMoveCtrl* controller = actor->GetMoveController();
    const uint32_t flags = controller ? controller->GetFlags() : 0;
    // A body takes precedence over a wall or refused ground when the controller flags both in the
    // same frame, since the script gets a different error code for it.
    const WalkProgress::Stop stop = (flags & AnimMoveCtrl::kHitActor) ? WalkProgress::kBody
                                    : (flags & (AnimMoveCtrl::kHitWall | AnimMoveCtrl::kGroundRefused))
                                        ? WalkProgress::kWorld
                                        : WalkProgress::kNothing;
    // Marks the walk as watched this frame even if the position lookup below fails.
    skill->mProgressWatched = true;
    const int32_t path = skill->mPath.GetState();
    Vector position;
    if (!PositionOf(actor, &position))
        return false;
    // While the follower is moving or has just taken a waypoint, progress is measured by the
    // distance left to that waypoint. A strafe, or a walk in another path state, has no such
    // distance, so only the change of position counts.
    const bool held = alongPath && (path == MovePathFollower::kMoving || path == MovePathFollower::kNewWaypoint)
                          ? skill->mProgress.Toward(skill->mPath.DistanceToWaypoint(), position, FrameSeconds(), stop)
                          : skill->mProgress.Going(position, FrameSeconds(), stop);
    if (!held)
        return false;
    // Uses the stop the tracker recorded, not just this frame's flags. Anything other than a body,
    // including no known obstacle, is reported as a collision with the world.
    skill->Fail(skill->mProgress.StoppedBy() == WalkProgress::kBody ? kMsErrorMoveActorColl : kMsErrorMoveWorldColl);
    // Cleared after the report, so that the next walk does not inherit the time this one spent
    // stuck.
    skill->mProgress.Restart();
    return true;
}

/// The path step shared by the walking and aiming walks: 0 once arrived, or once he cannot get
/// there.
static int32_t StepPath(PnjMoveMSState* skill, TsAnimActor* actor, bool face)
{
    switch (skill->mPath.Step(nullptr))
    {
    case MovePathFollower::kFailed:
        skill->Fail(kMsErrorMoveNoPath);
        break;
    case MovePathFollower::kArrived:
        skill->Succeed();
        return 0;
    case MovePathFollower::kNewWaypoint:
        // The distance jumps up when the waypoint changes, for example from 1 left on the old one
        // to 300 on the next. Without a restart the tracker would compare the new distance with
        // the old and see no approach.
        skill->mProgress.Restart();
        if (face)
            LookAlong(actor, *skill->mPath.GetDirection());
        break;
    default:
        break;
    }
    // Slid round a corner or a body, or pushed off his line, he heads for his waypoint from where
    // he stands.
    if (skill->mPath.Realign(PnjMoveMSState::kOffLine) && face)
        LookAlong(actor, *skill->mPath.GetDirection());
    return CannotReach(skill, actor, true) ? 0 : 1;
}

int32_t FollowPath(AnimPlayerState*, TsAnimActor* actor, void* data)
{
    PnjMoveMSState* skill = SkillOf(data);
    if (LeftTheGraph(actor))
        skill->Fail(kMsErrorMoveOutAstar);
    return StepPath(skill, actor, true);
}

// Walks the path with the body on the target. StepPath gets false for facing, because turning
// along each new path leg would undo FaceAimTarget.
int32_t WalkAimUpdate(AnimPlayerState*, TsAnimActor* actor, void* data)
{
    PnjMoveMSState* skill = SkillOf(data);
    skill->mLookAt.Update();
    // The controller moves the soldier along the path while his body faces the target: the
    // walk-aim animation chosen says which way the legs go.
    if (AnimMoveCtrl* controller = actor->GetMoveController())
        controller->SetDirection(skill->mPath.GetDirection());
    FaceAimTarget(actor);
    if (LeftTheGraph(actor))
        skill->Fail(kMsErrorMoveOutAstar);
    return StepPath(skill, actor, false);
}

int32_t StrafeUpdate(AnimPlayerState*, TsAnimActor* actor, void* data)
{
    FaceAimTarget(actor);
    if (LeftTheGraph(actor))
    {
        SkillOf(data)->Fail(kMsErrorMoveOutAstar);
        return 0;
    }
    // A strafe that goes nowhere ends, as one that leaves the graph does.
    return CannotReach(SkillOf(data), actor, false) ? 0 : 1;
}

// The lighter strafe callback: it ends the state off the walkable area, but neither faces the
// target nor watches progress as StrafeUpdate does.
int32_t StrafeCheck(AnimPlayerState*, TsAnimActor* actor, void* data)
{
    if (LeftTheGraph(actor))
    {
        SkillOf(data)->Fail(kMsErrorMoveOutAstar);
        return 0;
    }
    return 1;
}

int32_t AimEnter(AnimPlayerState*, AnimPlayerState*, TsAnimActor*, void* data)
{
    PnjMoveMSState* skill = SkillOf(data);
    skill->mLookAt.Start(PnjMoveMSState::kLookAtBone);
    // A walking aim may have left 73, 76, 79 or 82 here through ChooseWalkAimAnim; a new aim
    // starts again from the default shot.
    skill->mShootAnim = PnjMoveMSState::kDefaultShootAnim;
    return 1;
}

int32_t AimLeave(AnimPlayerState*, TsAnimActor*, void* data)
{
    SkillOf(data)->mLookAt.Stop();
    return 1;
}

// Shared by both aim updates: a fixed 400 degrees per second, or the distance-based rate of
// PnjTurnRate. The look-at is updated even without a target, and the result is always 1, so aiming
// never ends its own state.
static int32_t AimWithRate(TsAnimActor* actor, PnjMoveMSState* skill, bool fixedRate)
{
    Vector position;
    if (TsActor* target = AimTarget(actor, &position))
        PnjTurnToward(actor, &position, fixedRate ? PnjMoveMSState::kTurnRate : PnjTurnRate(target, actor),
                      kAngleThreshold);
    skill->mLookAt.Update();
    return 1;
}

int32_t AimUpdate(AnimPlayerState*, TsAnimActor* actor, void* data)
{
    return AimWithRate(actor, SkillOf(data), false);
}

int32_t AimOnceUpdate(AnimPlayerState*, TsAnimActor* actor, void* data)
{
    return AimWithRate(actor, SkillOf(data), true);
}

int32_t ChooseAimAnim(AnimPlayerState* state, TsAnimActor* actor, void*)
{
    Vector position;
    if (!AimTarget(actor, &position))
        return state->mAnimState;
    // A tolerance of 0.1 on each axis accepts a target roughly 6 to 8 degrees off the forward
    // direction, depending on the heading. Beyond that the left or right animation is chosen;
    // without a target the current one stays.
    switch (PnjSide(actor, &position, 0.1f))
    {
    case 2:
        return 8;
    case 3:
        return 9;
    default:
        return 1;
    }
}

// Picks the walk by the angle between the path and the target, and stores the matching shot and
// reload animations for ChooseShootAnim and ChooseReloadAnim.
int32_t ChooseWalkAimAnim(AnimPlayerState* state, TsAnimActor* actor, void* data)
{
    PnjMoveMSState* skill = SkillOf(data);
    // In static state 7 the current animation is kept, and so are the stored shot and reload
    // indices.
    if (TsAnimActorIsInStaticState(actor, 7))
        return state->mAnimState;
    Vector target, position;
    if (!AimTarget(actor, &target) || !PositionOf(actor, &position))
        return 0;
    // Each walk animation is followed by its shot and its reload, so 75 stores 76 and 77. New walk
    // indices must keep this grouping of three.
    auto pick = [skill](int32_t walk)
    {
        skill->mShootAnim = walk + 1;
        skill->mReloadAnim = walk + 2;
        return walk;
    };
    const Vector path = *skill->mPath.GetDirection();
    const Vector toTarget = {target.x - position.x, 0.0f, target.z - position.z};
    Vector p, t;
    if (NearZero(path) || NearZero(toTarget) || !Planar(path, &p) || !Planar(toTarget, &t))
        return pick(72);
    const float dot = p.x * t.x + p.z * t.z;
    // Both vectors have unit length, so the dot product is the cosine of the angle: above 0.5 the
    // target is within 60 degrees of the path, below -0.5 it is more than 120 degrees off, and the
    // rest is sideways.
    if (dot > 0.5f)
        return pick(72);
    if (dot < -0.5f)
        return pick(81);
    // Sideways: the same side rule as PnjSide with the path as forward. A target on the
    // right of the walking direction (side 3) takes 75, on the left (side 2) 78.
    return pick(t.x * p.z - p.x * t.z < 0.0f ? 78 : 75);
}

// The stored index belongs to a walking aim, so it is used only while the move player is in state
// 22; otherwise the standing default applies, whatever an earlier walk stored.
int32_t ChooseShootAnim(AnimPlayerState*, TsAnimActor* actor, void* data)
{
    return TsAnimActorIsInMoveState(actor, 22) ? SkillOf(data)->mShootAnim : PnjMoveMSState::kDefaultShootAnim;
}

int32_t ChooseReloadAnim(AnimPlayerState*, TsAnimActor* actor, void* data)
{
    return TsAnimActorIsInMoveState(actor, 22) ? SkillOf(data)->mReloadAnim : PnjMoveMSState::kDefaultReloadAnim;
}

int32_t ShootEnter(AnimPlayerState*, AnimPlayerState*, TsAnimActor* actor, void* data)
{
    PnjMoveMSState* skill = SkillOf(data);
    auto* weapon = HbCastTo<WeaponShoot>(actor->GetWeapon());
    if (!weapon)
        return 0;
    Vector target;
    // The weapon is pointed before Fire is called, so this shot already uses the target's current
    // position. Without a target it fires as it is held.
    if (AimTarget(actor, &target))
        TsAnimActorAimWeaponAt(actor, &target);
    switch (weapon->Fire(skill->mShotFactor, skill->mShotWideHit))
    {
    case 0:
        skill->Fail(kMsErrorCanNotShootNoAmmo);
        return 0;
    case 2:
        skill->Fail(kMsErrorCanNotShootRearm);
        return 0;
    default:
        break;
    }
    // When the shot leaves the magazine empty, the soldier sends himself a reload event. Nothing
    // is reloaded here; ReloadLeave makes that call.
    if (weapon->mMagazine == 0)
        if (ScriptWorldManager* world = ScriptWorldManager::Instance())
        {
            TsSendEvent reload;
            reload.id = kEventReload;
            reload.sender = actor;
            reload.target = actor;
            world->QueueEvent(reload);
        }
    return 1;
}

int32_t ShootRepeat(AnimPlayerState*, TsAnimActor* actor, void* data)
{
    PnjMoveMSState* skill = SkillOf(data);
    int32_t families = 0;
    float factor = 1.0f;
    if (!TsCanShootActor(actor, actor->GetTarget(), &families, &factor))
        return 1;
    // A shared low bit alone does not make a friend. Families 0x0102 and 0x0104 share 0x0100 and
    // count as friends; 0x0102 and 0x0202 share only 0x0002, which the mask drops. Tested before
    // the distance, so a friend close by gives the must-move error.
    if (uint32_t(families) & actor->mFamily & kFactionMask)
    {
        skill->Fail(kMsErrorCanNotShootMustMove);
        return 0;
    }
    if (factor < kCloseCollision)
    {
        skill->Fail(kMsErrorCanNotShootCloseCollision);
        return 0;
    }
    return 1;
}

int32_t ShootLeave(AnimPlayerState*, TsAnimActor* actor, void*)
{
    auto* weapon = HbCastTo<WeaponShoot>(actor->GetWeapon());
    if (!weapon)
        return 0;
    // The end of the burst: the weapon's end-of-fire operation.
    weapon->SpareOperation();
    return 1;
}

int32_t ReloadEnter(AnimPlayerState*, AnimPlayerState*, TsAnimActor* actor, void* data)
{
    auto* weapon = HbCastTo<TsWeaponShoot>(actor->GetWeapon());
    if (!weapon)
        return 0;
    SkillOf(data)->mReloadChannel = weapon->PlayRandomSound(TsWeapon::kReloadSounds, 1);
    return 1;
}

// The reload takes effect on leaving the state; ReloadEnter only starts the sound.
int32_t ReloadLeave(AnimPlayerState*, TsAnimActor* actor, void*)
{
    auto* weapon = HbCastTo<TsWeaponShoot>(actor->GetWeapon());
    if (!weapon)
        return 0;
    weapon->Reload();
    return 1;
}

static void SetFall(TsAnimActor* actor, void* data, bool on)
{
    // The data points to the index itself, so the value is read when the callback runs. Null data
    // or a negative index means no bone target, and only SetDown applies.
    const int32_t index = data ? *static_cast<int32_t*>(data) : -1;
    AnimMoveCtrl* controller = actor ? actor->GetMoveController() : nullptr;
    // Laid down, he lies clear of solids with or without a fall bone on his skeleton.
    if (controller && on)
        controller->SetDown();
    if (!controller || index < 0)
        return;
    if (on)
        controller->SetBoneTarget(index, nullptr);
    else
        controller->ClearBoneTarget(index);
}

int32_t DeathEnter(AnimPlayerState*, AnimPlayerState*, TsAnimActor* actor, void* data)
{
    SetFall(actor, data, true);
    return 1;
}

int32_t DeathLeave(AnimPlayerState*, TsAnimActor* actor, void* data)
{
    // The bone target is released before the motor's channels are removed. SetFall accepts a
    // missing controller, and the motor is tested separately.
    SetFall(actor, data, false);
    if (RdAnimMotor* motor = actor->GetAnimMotor())
        motor->RemoveAllChannels();
    return 1;
}

static TsHeroActor* Hero()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    return world ? HbCastTo<TsHeroActor>(world->GetHero()) : nullptr;
}

int32_t NeutralizedEnter(AnimPlayerState*, AnimPlayerState*, TsAnimActor* actor, void* data)
{
    // The hero's handle refers to this soldier while he is neutralized, and NeutralizedLeave
    // resets it. Without a hero the soldier still falls.
    if (TsHeroActor* hero = Hero())
        hero->mHandle.Assign(actor);
    SetFall(actor, data, true);
    return 1;
}

int32_t NeutralizedLeave(AnimPlayerState*, TsAnimActor* actor, void* data)
{
    if (TsHeroActor* hero = Hero())
        hero->mHandle.Reset();
    SetFall(actor, data, false);
    return 1;
}
} // namespace PnjCallbacks
