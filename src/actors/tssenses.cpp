// The senses: sight, line of fire, camera view, and the sensor tests they give the script world.
#include "tssenses.h"

#include "camera.h"
#include "clump.h"
#include "frame.h"
#include "hbinputaction.h"
#include "hbinputmanager.h"
#include "matrix.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsactorlayer.h"
#include "tsskillregistry.h"
#include "w3dcamera.h"
#include "w3dcollision.h"
#include "w3dlevel.h"
#include "w3dnode.h"
#include "wscene.h"
#include "wvectorutil.h"

#include <Python.h>

#include <cmath>

namespace
{
/// How far above a node's origin a line of fire starts or ends without a frame for it.
constexpr float kChestHeight = 100.0f;
/// The margin added to the camera's view on every side, radians.
constexpr float kViewMargin = 0.1f;

// Handed to CollisionTestLine by both the sight test and the fire test, so whatever stops a shot
// also blocks a view.
int32_t SolidSurface(const W3dCollisionResult* candidate)
{
    return W3dCollisionStopsShots(candidate);
}

// Reads the flags without a null test, so callers check the node first.
bool IsVisible(W3dNode* node)
{
    return (node->GetFlags() & W3dNode::kVisible) != 0;
}

// The frame must not be null; callers fall back to a node position or a raised engine frame before
// they get here.
Vector WorldPosition(Frame* frame)
{
    return Frame::GetWorldMatrix(frame)->pos;
}

/// The level the node is placed in, or null.
W3dLevel* LevelOf(W3dNode* node)
{
    WScene* scene = node ? node->GetScene() : nullptr;
    return scene ? scene->GetLevel() : nullptr;
}

/// Where others look at the actor: its first element frame, else its node.
Vector SightPoint(W3dNode* node)
{
    if (Frame* element = node->GetShootCollisionSet().GetElementFrame(0))
        return WorldPosition(element);
    return *node->GetWorldPosition();
}


/// Both arguments' actors, or false with the script error set.
bool ParseTwoActors(PyObject* args, const char* format, TsActor** first, TsActor** second)
{
    PyObject* a = nullptr;
    PyObject* b = nullptr;
    // The references parsed with "O" are borrowed, so no path here releases them. On failure
    // PyArg_ParseTuple has already set the script error.
    if (!PyArg_ParseTuple(args, format, &a, &b))
        return false;
    *first = TsFindActorOfScriptObject(a);
    if (!*first)
    {
        PyErr_SetString(PyExc_TypeError, "This object is not an actor (parameter 1)");
        return false;
    }
    *second = TsFindActorOfScriptObject(b);
    if (!*second)
    {
        PyErr_SetString(PyExc_TypeError, "This object is not an actor");
        return false;
    }
    return true;
}

PyObject* DoesActorCanShootActor(PyObject*, PyObject* args)
{
    TsActor* shooter = nullptr;
    TsActor* target = nullptr;
    if (!ParseTwoActors(args, "OO:DoesActorCanShootActor", &shooter, &target))
        return nullptr;
    int32_t flags = 0;
    float fraction = 1.0f;
    // The return value is dropped, so a script sees (0, 1.0) for a free line and also for a test
    // that could not be made, such as a hidden target.
    TsCanShootActor(shooter, target, &flags, &fraction);
    return Py_BuildValue("(if)", flags, fraction);
}

PyObject* DoesActorSeesActor(PyObject*, PyObject* args)
{
    TsActor* observer = nullptr;
    TsActor* target = nullptr;
    if (!ParseTwoActors(args, "OO:DoesActorSeesActor", &observer, &target))
        return nullptr;
    W3dNode* a = observer->GetNode();
    W3dNode* b = target->GetNode();
    int32_t seen = 0;
    // Adds conditions that TsActorSeesActor does not test: both actors must be active and the
    // observer's own node visible. A pair that fails them answers 0 without a script error. The
    // null tests stand before IsVisible because it reads the node.
    if (observer->mActive && target->mActive && a && b && IsVisible(a) && IsVisible(b))
        seen = TsActorSeesActor(observer, target);
    return PyLong_FromLong(seen);
}

// Queued by TsSensesInstall. It answers 0 without a registry, before either function is added.
int Register()
{
    TsSkillRegistry* registry = TsSkillRegistry::Instance();
    if (!registry)
        return 0;
    registry->AddSkillFunction(DoesActorCanShootActor, "DoesActorCanShootActor",
                               "test whether the first actor can shoot the second one", __FILE__, __LINE__);
    registry->AddSkillFunction(DoesActorSeesActor, "DoesActorSeesActor",
                               "test whether the first actor sees the second one", __FILE__, __LINE__);
    return 1;
}

// The float the hook receives is ignored: the range comes from the observer's own sight distance
// for the angle and the target's classes.
int32_t SeesHook(TsActor* observer, TsActor* target, float)
{
    return TsActorSeesActor(observer, target);
}

// Set only once AddRegistration accepts, so a refused attempt is repeated at the next
// TsSensesInstall and an accepted one is not queued twice.
bool gQueued = false;
// Result of the last lookup; null when the action was not found.
HbInputAction* gContextAction = nullptr;
uint32_t gContextBindings = 0;
// Tells "not looked up yet" from "looked up and not found". A missing action is therefore not
// searched for at every test, but only after the binding counter moves.
bool gContextLooked = false;
} // namespace

// The line runs from the eye frame, or the node's position without one, to the target's
// SightPoint. A missing node counts as blocked, which TsActorSeesActor turns into "not seen".
int32_t TsActorSightLineBlocked(TsActor* observer, TsActor* target)
{
    W3dNode* from = observer ? observer->GetNode() : nullptr;
    W3dNode* to = target ? target->GetNode() : nullptr;
    if (!from || !to)
        return 1;
    Frame* eye = from->GetShootCollisionSet().GetEyeFrame();
    const Vector start = eye ? WorldPosition(eye) : *from->GetWorldPosition();
    const Vector end = SightPoint(to);
    W3dCollisionResult result;
    // The level is taken from the target's node, not the observer's.
    return CollisionTestLine(LevelOf(to), &start, &end, from, to, &result, SolidSurface);
}

// The tests run from cheap to costly: visibility, sight range for the view angle, distance, and
// last the collision line. An actor rejected early costs no line test.
int32_t TsActorSeesActor(TsActor* observer, TsActor* target)
{
    W3dNode* eyeNode = observer ? observer->GetNode() : nullptr;
    W3dNode* targetNode = target ? target->GetNode() : nullptr;
    if (targetNode && !IsVisible(targetNode))
        return 0;
    if (!eyeNode || !targetNode)
        return 0;
    // Facing: the first element frame's at vector; a node without element frames faces
    // along its own.
    const Vector eye = *eyeNode->GetWorldPosition();
    Frame* element = eyeNode->GetShootCollisionSet().GetElementFrame(0);
    const Vector at = element ? Frame::GetWorldMatrix(element)->at : *eyeNode->GetWorldAt();
    // PointPlanarAngle is given points, so the facing direction becomes a point one at vector
    // ahead of the eye: eye (10, 0, 5) with at (0, 0, 1) gives (10, 0, 6).
    const Vector facing = {eye.x + at.x, eye.y + at.y, eye.z + at.z};
    const Vector there = *targetNode->GetWorldPosition();
    const float angle = PointPlanarAngle(&eye, &facing, &there, nullptr);
    const float sight = observer->GetSightDistance(angle, target->mVisibilityClass, target->mPostureClass);
    // A range of about zero means the observer has no sight at this angle for this kind of target.
    // The tolerance also catches values that are not exactly 0.
    if (std::fabs(sight) <= 0.001f)
        return 0;
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    const float distance = world ? world->GetActorDistance(observer, target) : -1.0f;
    // A negative distance means an actor is not placed: nothing to see.
    if (distance < 0.0f)
        return 0;
    // The distance is a squared one, so the range is squared to match: a range of 20 lets 400 pass
    // and rejects 401. A range of -1 means no limit and must be tested first, since squaring it
    // would turn it into a range of 1.
    if (sight != -1.0f && distance > sight * sight)
        return 0;
    return TsActorSightLineBlocked(observer, target) ? 0 : 1;
}

// Both outputs are set before any test, so each early exit leaves them at 1.0 and 0. The return
// value 0 does not tell a free line from a test that did not apply.
int32_t TsCanShootActor(TsActor* shooter, TsActor* target, int32_t* flags, float* fraction)
{
    *fraction = 1.0f;
    *flags = 0;
    W3dNode* from = shooter ? shooter->GetNode() : nullptr;
    W3dNode* to = target ? target->GetNode() : nullptr;
    if (!from || !to || !IsVisible(to))
        return 0;
    Vector start;
    Atomic* muzzle = from->GetShootCollisionSet().GetShootAtomic();
    // The muzzle atomic can exist without a frame. The shot then starts 100 above the shooter's
    // engine frame: a frame at y 20 gives a start at y 120.
    if (muzzle && muzzle->object.frame)
        start = WorldPosition(muzzle->object.frame);
    else if (Frame* frame = from->GetEngineFrame())
    {
        start = WorldPosition(frame);
        start.y += kChestHeight;
    }
    else
        return 0;
    // Without an aim frame the target is aimed at as the shooter aims from: chest height.
    Vector end;
    if (Frame* aim = to->GetShootCollisionSet().GetAimFrame())
        end = WorldPosition(aim);
    else if (Frame* frame = to->GetEngineFrame())
    {
        end = WorldPosition(frame);
        end.y += kChestHeight;
    }
    else
        return 0;
    // The target's level stands in only when the shooter's node has none.
    W3dLevel* level = LevelOf(from) ? LevelOf(from) : LevelOf(to);
    W3dCollisionResult result;
    if (!CollisionTestLine(level, &start, &end, from, to, &result, SolidSurface))
        return 0;
    *fraction = result.distance;
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    // A hit node that belongs to an actor reports that actor's family bits; otherwise flags hold
    // one byte of the surface colour. Without a script world no actor can be looked up, so the
    // surface byte is reported for actors too.
    TsActor* blocker = world ? world->ActorOfNode(result.hitNode) : nullptr;
    *flags = blocker ? int32_t(blocker->mFamily) : int32_t(result.color[TsActor::kSurfaceFlagByte]);
    return 1;
}

// Takes the vector from the frame to the point and requires a dot product of at least 0 with each
// normal. There is no near or far limit, and the world argument plays no part in the result.
int32_t TsSensesIsInFrustum(Frame* frame, const Vector* point, World*, const Vector normals[4])
{
    const Matrix* matrix = Frame::GetWorldMatrix(frame);
    const Vector d = {point->x - matrix->pos.x, point->y - matrix->pos.y, point->z - matrix->pos.z};
    for (int32_t i = 0; i < 4; ++i)
    {
        Vector n;
        // The normals are directions, so they are only turned into world space; the frame's
        // position was already subtracted from the point.
        Vector::TransformVector(&n, &normals[i], matrix);
        if (n.x * d.x + n.y * d.y + n.z * d.z < 0.0f)
            return 0;
    }
    return 1;
}

// Tests the node's position as a single point, without regard to the actor's size or to walls
// between it and the camera.
int32_t TsIsActorInCameraFov(W3dCamera* camera, TsActor* actor)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    auto* engine = camera ? static_cast<Camera*>(camera->GetEngineObject()) : nullptr;
    Frame* frame = camera ? camera->GetEngineFrame() : nullptr;
    if (!node || !node->GetScene() || !engine || !frame)
        return 0;
    // The view window is the half width at depth 1, so its arctangent is half the view angle. A
    // window of 1 gives 0.785, and 0.885 with the margin.
    const float a = std::atan2(engine->viewWindow.x, 1.0f) + kViewMargin;
    const float b = std::atan2(engine->viewWindow.y, 1.0f) + kViewMargin;
    // Each normal points into the view. With a at 0.885 the first is about (0.633, 0, 0.774): a
    // point at x -1.2 and depth 1 gives 0.014 and is inside, though without the margin it would be
    // out.
    const Vector normals[4] = {{std::cos(a), 0.0f, std::sin(a)},
                               {-std::cos(a), 0.0f, std::sin(a)},
                               {0.0f, std::cos(b), std::sin(b)},
                               {0.0f, -std::cos(b), std::sin(b)}};
    WScene* scene = node->GetScene();
    W3dLevel* level = scene ? scene->GetLevel() : nullptr;
    return TsSensesIsInFrustum(frame, node->GetWorldPosition(), level ? level->GetMainWorld() : nullptr, normals);
}

int32_t TsEventTestContextAction(TsActor* owner, TsActor* other, float squaredDistance)
{
    HbInputManager* input = HbInputManager::Instance();
    if (!input)
        return 0;
    // Looked up again whenever the controller bindings change.
    const uint32_t bindings = HbInputManager::BindingCounter();
    // The counter is compared at each test, so a cached action is not used past a change of
    // bindings.
    if (!gContextLooked || bindings != gContextBindings)
    {
        gContextAction = input->FindAction("CMD_CONTEXTUAL_ACTION");
        gContextBindings = bindings;
        gContextLooked = true;
    }
    // The trigger is tested first, so the distance is asked for only while the action fires.
    if (!gContextAction || !gContextAction->IsTriggered())
        return 0;
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    const float distance = world ? world->GetActorDistance(other, owner) : -1.0f;
    // The lower bound is needed because -1 stands for "no distance" and would otherwise pass as a
    // very near actor.
    return distance >= 0.0f && distance <= squaredDistance;
}

// Either argument may be null and its half is then skipped. The hooks are written at each call, so
// a new script world gets them too, while the registration is queued once.
void TsSensesInstall(ScriptWorldManager* world, TsSkillRegistry* registry)
{
    if (registry && !gQueued)
        gQueued = registry->AddRegistration(Register) != 0;
    if (world)
    {
        world->Hooks().seesActor = SeesHook;
        world->Hooks().contextAction = TsEventTestContextAction;
    }
}
