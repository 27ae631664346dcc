// The geometry functions of the module "scenaric": positions, facings, distances and angles of
// actors, vertices and marks, the look-at point, the ground and aim probes and the camera's
// view.
#include "frame.h"
#include "herostates.h"
#include "scenario_local.h"
#include "scenaricmodule.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsastarpathfinder.h"
#include "tscamera.h"
#include "tscameraregistry.h"
#include "tsmarksystem.h"
#include "tssenses.h"
#include "w3dframe.h"
#include "w3dlevel.h"
#include "wscene.h"
#include "wvectorutil.h"
#include "yoscenaricmark.h"

#include <cmath>
#include <string>

namespace
{
// The instance can be null, so callers test it before each use and fall back to a neutral answer
// or an error.
ScriptWorldManager* World()
{
    return ScriptWorldManager::Instance();
}

/// The square root of a positive value, else the value itself (0 for a sum of squares).
float RootOfPositive(float value)
{
    // A negative value gives 0 instead of a NaN from the root. Zero and NaN fail both comparisons
    // and come back unchanged.
    return value > 0.0f ? std::sqrt(value) : value < 0.0f ? 0.0f : value;
}

// Height is left out: (0, 0, 0) and (3, 50, 4) are 5 apart, from 3 * 3 + 4 * 4 = 25.
float HorizontalDistance(const Vector& a, const Vector& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return RootOfPositive(dx * dx + dz * dz);
}

/// The signed horizontal angle, seen from the node, between its facing and the point.
float AngleFromNode(W3dNode* node, const Vector& point)
{
    const Vector from = *node->GetWorldPosition();
    const Vector* at = node->GetWorldAt();
    // PointPlanarAngle takes points, not directions, so the facing is turned into a point one
    // facing vector ahead of the node.
    const Vector ahead = {from.x + at->x, from.y + at->y, from.z + at->z};
    return PointPlanarAngle(&from, &ahead, &point, nullptr);
}

/// The position of the mark named by the object; null with the error set.
const Vector* MarkPosition(PyObject* object)
{
    // Checked first so that a wrong type gives this module's message instead of the conversion's
    // own TypeError.
    if (!PyUnicode_Check(object))
    {
        ScenaricFail("A mark must be passed");
        return nullptr;
    }
    // The text is a buffer owned by the Python string, so it lasts as long as the object does and
    // must not be freed here.
    const char* name = PyUnicode_AsUTF8(object);
    if (!name)
        return nullptr;
    // Without a world, or with a mark system that fails the cast, the lookup ends in the same "can
    // not be found" error as an unknown name.
    auto* marks = World() ? HbCastTo<TsMarkSystem>(World()->GetMarkSystem()) : nullptr;
    YoScenaricMark* mark = marks ? marks->FindMark(name) : nullptr;
    if (!mark)
    {
        const std::string text = std::string("The mark ") + name + " can not be found!";
        ScenaricFail(text.c_str());
        return nullptr;
    }
    // The address lies inside the mark itself, so callers read it at once and do not keep it.
    return &mark->GetPosition();
}

/// The level's line test between the two points raised by 140 units, the node left out.
bool LineClear(const Vector& a, const Vector& b, W3dNode* ignore)
{
    WScene* scene = World() ? World()->GetScene() : nullptr;
    const Vector from = {a.x, a.y + 140.0f, a.z};
    const Vector to = {b.x, b.y + 140.0f, b.z};
    W3dCollisionResult result;
    // The result is scratch space for the call; just the hit or no hit answer is used.
    result.Clear();
    return !CollisionTestLine(scene ? scene->GetLevel() : nullptr, &from, &to, ignore, nullptr, &result, nullptr);
}

// A negative id means that no camera is current. Both view tests below turn the null into the
// answer 0.
W3dCamera* CurrentCamera()
{
    const int32_t id = TsCameraRegistry::GetCurrentCameraId();
    return id < 0 ? nullptr : TsCameraRegistry::GetCamera(id);
}

// ---- Positions and facings -----------------------------------------------------------------------

PyObject* GetPosition(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O:GetPosition", &object))
        return nullptr;
    // None gets its own message here, before the general argument check sees it.
    if (object == Py_None)
        return ScenaricFail("Actor is PyNone");
    W3dNode* node = ScenaricNodeArg(object, "GetPosition");
    return node ? ScenaricNewVertex(*node->GetWorldPosition(), "GetPosition : Cannot get actor's position") : nullptr;
}

// Returns the node's world facing as a vertex. It is a direction, not a point in the world that
// the actor looks at.
PyObject* GetLookAt(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O:GetOrientation", &object))
        return nullptr;
    if (object == Py_None)
        return ScenaricFail("Actor is PyNone");
    W3dNode* node = ScenaricNodeArg(object, "GetLookAt");
    return node ? ScenaricNewVertex(*node->GetWorldAt(), "GetLookAt : Cannot get actor's lookat") : nullptr;
}

/// A vertex, or the world position (at: the facing) of a bound actor's node.
bool PointOrActor(PyObject* object, Vector* out, bool facing)
{
    // A vertex is taken as it stands, whether the caller wants a point or a direction; `facing`
    // matters just for the actor case below.
    if (ScenaricVertexOf(object, out))
        return true;
    TsActor* other = ScenaricGetBoundActor(object);
    W3dNode* node = other ? other->GetNode() : nullptr;
    // An actor without a node fails in the same way as an object that is neither kind. The callers
    // raise the script error for both.
    if (!node)
        return false;
    *out = facing ? *node->GetWorldAt() : *node->GetWorldPosition();
    return true;
}

// Moves an actor to a vertex or to the place where another actor stands.
PyObject* SetPosition(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    PyObject* target = nullptr;
    if (!PyArg_ParseTuple(args, "OO:SetPosition", &object, &target))
        return nullptr;
    TsActor* actor = nullptr;
    W3dNode* node = ScenaricNodeArg(object, "SetPosition", &actor);
    if (!node)
        return nullptr;
    Vector point;
    // The target is resolved before anything is changed, so a bad one leaves the actor where it
    // was.
    if (!PointOrActor(target, &point, false))
        return ScenaricFail("Unknow type");
    // The node is put in the level first, then moved through the actor, and the hero code is told
    // last, when the new position is already set. That last call is made for whatever actor was
    // passed, not just for the hero.
    ScenaricPlaceInLevel(node);
    actor->SetPosition(&point);
    HeroPlacedByScript(actor);
    Py_RETURN_NONE;
}

// Turns a node along a direction. Another actor as the target lends its own facing, so the two end
// up facing the same way, not towards each other.
PyObject* SetOrientation(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    PyObject* target = nullptr;
    if (!PyArg_ParseTuple(args, "OO:SetPosition", &object, &target))
        return nullptr;
    W3dNode* node = ScenaricNodeArg(object, "SetOrientation");
    if (!node)
        return nullptr;
    Vector direction;
    if (!PointOrActor(target, &direction, true))
        return ScenaricFail("Unknow type");
    ScenaricPlaceInLevel(node);
    node->LookAlong(&direction);
    Py_RETURN_NONE;
}

// The vertex is used as a direction vector, not as angles. Unlike SetOrientation this takes no
// actor as the target, and it turns the engine frame directly instead of going through the node's
// LookAlong.
PyObject* SetAtEuler(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    PyObject* target = nullptr;
    if (!PyArg_ParseTuple(args, "OO:SetAtEuler", &object, &target))
        return nullptr;
    W3dNode* node = ScenaricNodeArg(object, "SetAtEuler");
    if (!node)
        return nullptr;
    Vector direction;
    if (!ScenaricVertexOf(target, &direction))
        return ScenaricFail("Unknow type");
    ScenaricPlaceInLevel(node);
    // A direction this close to zero has no usable length to normalise, so the facing is kept and
    // the call still succeeds, with the node already placed in the level. The test is made on each
    // component: (0.002, 0, 0) passes it and becomes (1, 0, 0).
    if (std::fabs(direction.x) <= 0.001f && std::fabs(direction.y) <= 0.001f && std::fabs(direction.z) <= 0.001f)
        Py_RETURN_NONE;
    Vector unit;
    Vector::Normalize(&unit, &direction);
    FrameLookAlong(node->GetEngineFrame(), &unit);
    Py_RETURN_NONE;
}

// Finds the named bone's frame in the actor's model and returns the translation of that frame's
// world matrix.
PyObject* GetActorBonePosition(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    const char* bone = nullptr;
    if (!PyArg_ParseTuple(args, "Os:GetActorBonePosition", &object, &bone))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "GetActorBonePosition");
    if (!actor)
        return nullptr;
    Frame* frame = ScenaricBoneFrame(actor->GetNode(), bone);
    const Matrix* world = frame ? Frame::GetWorldMatrix(frame) : nullptr;
    if (!world)
        return nullptr; // no node, not an animated model or no such bone: no message
    return ScenaricNewVertex(world->pos, "GetPosition : Cannot get actor's position");
}

// ---- Distances ----------------------------------------------------------------------------------------

PyObject* GetDistanceBetweenActors(PyObject*, PyObject* args)
{
    PyObject* a = nullptr;
    PyObject* b = nullptr;
    if (!PyArg_ParseTuple(args, "OO:GetDistanceBetweenActors", &a, &b))
        return nullptr;
    TsActor* first = ScenaricActorArg(a, "GetDistanceBetweenActors");
    // The second argument is looked at just when the first was accepted, so the error already set
    // for the first one stands.
    TsActor* second = first ? ScenaricActorArg(b, "GetDistanceBetweenActors") : nullptr;
    if (!second)
        return nullptr;
    // GetActorDistance yields a squared distance, hence the root below: 2500 becomes 50. The -1
    // for a missing world ends as 0.0, which a script cannot tell from two actors at the same
    // spot.
    const float squared = World() ? World()->GetActorDistance(first, second) : -1.0f;
    return PyFloat_FromDouble(squared > 0.0f ? std::sqrt(squared) : 0.0);
}

// Answers 0.0 when there is no world or no hero, so a script that tests for a small distance sees
// the hero as near in that case.
PyObject* GetDistanceToHero(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O:GetDistanceToHero", &object))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "GetDistanceToHero");
    if (!actor)
        return nullptr;
    TsActor* hero = World() ? World()->GetHero() : nullptr;
    const float squared = hero ? actor->GetDistanceSquaredTo(hero) : -1.0f;
    return PyFloat_FromDouble(squared > 0.0f ? std::sqrt(squared) : 0.0);
}

// Works on two vertices alone and needs no world or actor. Each argument has its own message, so a
// script error tells which one was wrong.
PyObject* GetDistanceBetweenVertex(PyObject*, PyObject* args)
{
    PyObject* a = nullptr;
    PyObject* b = nullptr;
    if (!PyArg_ParseTuple(args, "OO:GetDistanceBetweenVertex", &a, &b))
        return nullptr;
    Vector p, q;
    if (!ScenaricVertexOf(a, &p))
        return ScenaricFail("Unknow type object 1");
    if (!ScenaricVertexOf(b, &q))
        return ScenaricFail("Unknow type object 2");
    return PyFloat_FromDouble(VectorDistance(&p, &q));
}

// Compares the nodes' world positions in x and z, so two actors on different floors, one above the
// other, are 0 apart.
PyObject* GetHorizontalDistanceBetweenActors(PyObject*, PyObject* args)
{
    PyObject* a = nullptr;
    PyObject* b = nullptr;
    if (!PyArg_ParseTuple(args, "OO:GetHorizontalDistanceBetweenActors", &a, &b))
        return nullptr;
    W3dNode* first = ScenaricNodeArg(a, "GetHorizontalDistanceBetweenActors");
    W3dNode* second = first ? ScenaricNodeArg(b, "GetHorizontalDistanceBetweenActors") : nullptr;
    if (!second)
        return nullptr;
    // Copied because GetWorldPosition hands out a pointer; the first position is then fixed before
    // the second node is asked for its own.
    const Vector p = *first->GetWorldPosition();
    return PyFloat_FromDouble(HorizontalDistance(p, *second->GetWorldPosition()));
}

// The mixed form of the horizontal distance: an actor's node against a plain vertex. An actor as
// the second argument is refused.
PyObject* GetHorizontalDistanceBetweenActorAndVertex(PyObject*, PyObject* args)
{
    PyObject* a = nullptr;
    PyObject* b = nullptr;
    if (!PyArg_ParseTuple(args, "OO:GetHorizontalDistanceBetweenActorAndVertex", &a, &b))
        return nullptr;
    W3dNode* node = ScenaricNodeArg(a, "GetHorizontalDistanceBetweenActorAndVertex");
    if (!node)
        return nullptr;
    Vector point;
    if (!ScenaricVertexOf(b, &point))
        return ScenaricFail("A vertex must be passed");
    return PyFloat_FromDouble(HorizontalDistance(*node->GetWorldPosition(), point));
}

// The mark is given by name and looked up on each call through MarkPosition, which sets the error
// for a wrong type or an unknown name.
PyObject* GetHorizontalDistanceBetweenActorAndMark(PyObject*, PyObject* args)
{
    PyObject* a = nullptr;
    PyObject* b = nullptr;
    if (!PyArg_ParseTuple(args, "OO:GetHorizontalDistanceBetweenActorAndMark", &a, &b))
        return nullptr;
    W3dNode* node = ScenaricNodeArg(a, "GetHorizontalDistanceBetweenActorAndMark");
    // Skipped when the actor was refused, so that its error is not replaced by one about the mark.
    const Vector* mark = node ? MarkPosition(b) : nullptr;
    if (!mark)
        return nullptr;
    return PyFloat_FromDouble(HorizontalDistance(*node->GetWorldPosition(), *mark));
}

// ---- Angles ----------------------------------------------------------------------------------------------

PyObject* AngleBetweenActors(PyObject* args, const char* format, const char* function)
{
    // Shared body of the two actor-to-actor angle functions. `format` carries the script name for
    // parsing errors and `function` the one for argument errors.
    PyObject* a = nullptr;
    PyObject* b = nullptr;
    if (!PyArg_ParseTuple(args, format, &a, &b))
        return nullptr;
    W3dNode* first = ScenaricNodeArg(a, function);
    W3dNode* second = first ? ScenaricNodeArg(b, function) : nullptr;
    if (!second)
        return nullptr;
    // The angle is measured from the first actor's facing, so swapping the arguments asks a
    // different question and not just for the opposite sign.
    return PyFloat_FromDouble(AngleFromNode(first, *second->GetWorldPosition()));
}

PyObject* GetAngleBetweenActors(PyObject*, PyObject* args)
{
    return AngleBetweenActors(args, "OO:GetAngleBetweenActors", "GetAngleBetweenActors");
}

// Gives the same value as GetAngleBetweenActors, since both go through one body and that works in
// the plane; the two differ just in the names shown in errors.
PyObject* GetHorizontalAngleBetweenActors(PyObject*, PyObject* args)
{
    return AngleBetweenActors(args, "OO:GetHorizontalAngleBetweenActors", "GetHorizontalAngleBetweenActors");
}

// Same measure as between actors, with the vertex as the point looked at from the node.
PyObject* GetHorizontalAngleBetweenActorAndVertex(PyObject*, PyObject* args)
{
    PyObject* a = nullptr;
    PyObject* b = nullptr;
    if (!PyArg_ParseTuple(args, "OO:GetHorizontalAngleBetweenActorAndVertex", &a, &b))
        return nullptr;
    W3dNode* node = ScenaricNodeArg(a, "GetHorizontalAngleBetweenActorAndVertex");
    if (!node)
        return nullptr;
    Vector point;
    if (!ScenaricVertexOf(b, &point))
        return ScenaricFail("A vertex must be passed");
    return PyFloat_FromDouble(AngleFromNode(node, point));
}

// Same measure again, with the named mark's position as the point.
PyObject* GetHorizontalAngleBetweenActorAndMark(PyObject*, PyObject* args)
{
    PyObject* a = nullptr;
    PyObject* b = nullptr;
    if (!PyArg_ParseTuple(args, "OO:GetHorizontalAngleBetweenActorAndMark", &a, &b))
        return nullptr;
    W3dNode* node = ScenaricNodeArg(a, "GetHorizontalAngleBetweenActorAndMark");
    const Vector* mark = node ? MarkPosition(b) : nullptr;
    if (!mark)
        return nullptr;
    return PyFloat_FromDouble(AngleFromNode(node, *mark));
}

// Takes both vertices as directions, so no position or facing of an actor enters into it. One
// message covers a bad first or second argument.
PyObject* GetHorizontalAngleBetweenVectors(PyObject*, PyObject* args)
{
    PyObject* a = nullptr;
    PyObject* b = nullptr;
    if (!PyArg_ParseTuple(args, "OO:GetHorizontalAngleBetweenVectors", &a, &b))
        return nullptr;
    Vector p, q;
    if (!ScenaricVertexOf(a, &p) || !ScenaricVertexOf(b, &q))
        return ScenaricFail("2 vertor must be passed");
    return PyFloat_FromDouble(VectorPlanarAngle(&p, &q, nullptr));
}

// ---- Probes ----------------------------------------------------------------------------------------------

PyObject* GetALookAtPoint(PyObject*, PyObject* args)
{
    // Finds a point for the actor to look at on the way to the target. The target itself is the
    // answer when it is in clear view or when no route can be found; otherwise a point on the
    // route is picked, preferring a far one that is in view.
    PyObject* object = nullptr;
    PyObject* target = nullptr;
    if (!PyArg_ParseTuple(args, "OO:GetALookAtPoint", &object, &target))
        return nullptr;
    W3dNode* node = ScenaricNodeArg(object, "GetALookAtPoint");
    if (!node)
        return nullptr;
    Vector goal;
    if (!ScenaricVertexOf(target, &goal))
        return ScenaricFail("GetALookAtPoint : A vertex is invalid");
    const Vector from = *node->GetWorldPosition();
    auto* graph = World() ? HbCastTo<TsAStarPathfinder>(World()->GetAStar()) : nullptr;
    // The line is tested first, so a target in view costs no path search.
    if (LineClear(from, goal, node) || !graph)
    {
        // `target` is borrowed from the argument tuple, and the caller will own what is returned,
        // so a reference must be added.
        Py_INCREF(target);
        return target;
    }
    // The pathfinder belongs to the world and is not private to this call, so its last cell and
    // search state are reset before it is queried.
    graph->SetLastCell(-1);
    graph->SetSearchState(0);
    const Vector direction = {goal.x - from.x, goal.y - from.y, goal.z - from.z};
    // The order matters: the path is searched just for a start on the graph, and its size is read
    // just after a successful search. At least two points are required because index 1 is read
    // below.
    if (!graph->IsPointOnGraph(from) || !graph->FindPath(from, goal, &direction) || graph->GetPath().size() < 2)
    {
        Py_INCREF(target);
        return target;
    }
    // This refers to the pathfinder's own vector, so no other search may be run on it while the
    // points are being picked.
    const std::vector<Vector>& path = graph->GetPath();
    const size_t n = path.size();
    // Takes x and z from the path but the height from the actor, so the sight lines below run
    // level and the returned point is at the actor's own height.
    auto at = [&](size_t i) { return Vector{path[i].x, from.y, path[i].z}; };
    // The fallback is the first step after the start, and it is used without a line test.
    Vector chosen = at(1);
    // With four points or more, n / 4 is at least 1, so the start point is not picked. For n = 8,
    // index 4 is tested first; if it is clear, 6 is tried and 4 kept if 6 is blocked. If 4 is
    // blocked, 2 is tried, and failing that index 1 stays. At most two more line tests are made.
    if (n >= 4)
    {
        const Vector a = at(n / 2);
        if (LineClear(from, a, node))
        {
            // Multiplying before dividing keeps the index nearer to three quarters: n = 7 gives 5,
            // while 7 / 4 * 3 would give 3.
            const Vector b = at(3 * n / 4);
            chosen = LineClear(from, b, node) ? b : a;
        }
        else if (const Vector c = at(n / 4); LineClear(from, c, node))
            chosen = c;
    }
    return ScenaricNewVertex(chosen, "GetALookAtPoint : A vertex is invalid");
}

// Probes the vertical line through a vertex, `height` units up and down, and returns the pair (hit
// point, surface normal), or None when nothing is hit.
PyObject* GetGroundCollisionInfos(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    int height = 0;
    PyObject* ignored = nullptr;
    if (!PyArg_ParseTuple(args, "OiO:GetGroundCollisionInfos", &object, &height, &ignored))
        return nullptr;
    Vector point;
    if (!ScenaricVertexOf(object, &point))
        return ScenaricFail("GetGroundCollisionInfos : Object is not a vertex");
    W3dNode* ignore = nullptr;
    // The third argument must be passed, but None is accepted and means that no node is left out
    // of the test.
    if (ignored != Py_None)
    {
        TsActor* actor = ScenaricActorArg(ignored, "GetGroundCollisionInfos");
        if (!actor)
            return nullptr;
        ignore = actor->GetNode();
    }
    W3dCollisionResult result;
    result.Clear();
    // No hit is a normal answer and not an error, so scripts must check for None before unpacking
    // the pair.
    if (!World() || !World()->TestSegment(&result, &point, ignore, float(height)))
        Py_RETURN_NONE;
    const float h = float(height);
    // The distance is read as a fraction of the segment from y + h down to y - h. With y = 100, h
    // = 50 and a distance of 0.25 the hit is at 100 + 50 - 25 = 125; a distance of 0.5 gives the
    // vertex's own height.
    const Vector hit = {point.x, point.y + h - 2.0f * h * result.distance, point.z};
    PyObject* hitVertex = ScenaricNewVertex(hit, "GetGroundCollisionInfos : Cannot make a vertex");
    // Each step runs just if the one before it succeeded, so the first error set is the one the
    // script sees.
    PyObject* normal = hitVertex ? ScenaricNewVertex(result.normal, "GetGroundCollisionInfos : Cannot make a vertex")
                                 : nullptr;
    PyObject* pair = normal ? PyTuple_Pack(2, hitVertex, normal) : nullptr;
    // PyTuple_Pack takes its own references, so both local ones are dropped here, and the X form
    // copes with a vertex that was not made.
    Py_XDECREF(hitVertex);
    Py_XDECREF(normal);
    return pair;
}

// Finds the surface near a vertex and returns a point 130 units above it, keeping x and z.
PyObject* GetAimPosition(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O:GetAimPosition", &object))
        return nullptr;
    Vector point;
    if (!ScenaricVertexOf(object, &point))
        return ScenaricFail("GetAimPosition : Object is not a vertex");
    // The probe reaches 100 units either side of this centre, so it runs from 20 above the vertex
    // to 180 below it.
    const Vector centre = {point.x, point.y - 80.0f, point.z};
    W3dCollisionResult result;
    result.Clear();
    if (!World() || !World()->TestSegment(&result, &centre, nullptr, 100.0f))
    {
        // With no surface in reach the script gets its own vertex object back, not a copy, with a
        // reference added for the caller.
        Py_INCREF(object);
        return object;
    }
    // The first three terms give the hit height and 130 is added to it. For a vertex at y = 200
    // the centre is 120; a distance of 0.9 puts the hit at 120 + 100 - 180 = 40 and the result at
    // 170.
    const Vector aim = {point.x, centre.y + 100.0f - 200.0f * result.distance + 130.0f, point.z};
    return ScenaricNewVertex(aim, "GetAimPosition : Cannot make a vertex");
}

// Answers 1 or 0 for the current camera; having no current camera counts as not in view.
PyObject* IsActorInCameraFov(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O:IsActorInCameraFov", &object))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "IsActorInCameraFov");
    if (!actor)
        return nullptr;
    W3dCamera* camera = CurrentCamera();
    return PyLong_FromLong(camera && TsIsActorInCameraFov(camera, actor) ? 1 : 0);
}

// Takes the centre and the radius as four plain numbers instead of a vertex object.
PyObject* IsSphereInCameraFov(PyObject*, PyObject* args)
{
    Sphere sphere = {};
    if (!PyArg_ParseTuple(args, "ffff:IsSphereInCameraFov", &sphere.centre.x, &sphere.centre.y, &sphere.centre.z,
                          &sphere.radius))
        return nullptr;
    W3dCamera* camera = CurrentCamera();
    Camera* engine = camera ? camera->GetCamera() : nullptr;
    // Any result of the frustum test other than 0 counts as in view. A missing camera, or one
    // without an engine camera, answers 0.
    return PyLong_FromLong(engine && Camera::FrustumTestSphere(engine, &sphere) != 0 ? 1 : 0);
}

// Python keeps pointers into this table for the functions it makes from it, so the table must
// outlive the module; static storage ensures that. The all-null entry marks the end and has to
// stay last, since entries after it would not be read.
PyMethodDef gMethods[] = {
    {"GetPosition", GetPosition, METH_VARARGS, nullptr},
    {"GetLookAt", GetLookAt, METH_VARARGS, nullptr},
    {"SetPosition", SetPosition, METH_VARARGS, nullptr},
    {"SetOrientation", SetOrientation, METH_VARARGS, nullptr},
    {"SetAtEuler", SetAtEuler, METH_VARARGS, nullptr},
    {"GetActorBonePosition", GetActorBonePosition, METH_VARARGS, nullptr},
    {"GetDistanceBetweenActors", GetDistanceBetweenActors, METH_VARARGS, nullptr},
    {"GetDistanceToHero", GetDistanceToHero, METH_VARARGS, nullptr},
    {"GetDistanceBetweenVertex", GetDistanceBetweenVertex, METH_VARARGS, nullptr},
    {"GetHorizontalDistanceBetweenActors", GetHorizontalDistanceBetweenActors, METH_VARARGS, nullptr},
    {"GetHorizontalDistanceBetweenActorAndVertex", GetHorizontalDistanceBetweenActorAndVertex, METH_VARARGS, nullptr},
    {"GetHorizontalDistanceBetweenActorAndMark", GetHorizontalDistanceBetweenActorAndMark, METH_VARARGS, nullptr},
    {"GetAngleBetweenActors", GetAngleBetweenActors, METH_VARARGS, nullptr},
    {"GetHorizontalAngleBetweenActors", GetHorizontalAngleBetweenActors, METH_VARARGS, nullptr},
    {"GetHorizontalAngleBetweenActorAndVertex", GetHorizontalAngleBetweenActorAndVertex, METH_VARARGS, nullptr},
    {"GetHorizontalAngleBetweenActorAndMark", GetHorizontalAngleBetweenActorAndMark, METH_VARARGS, nullptr},
    {"GetHorizontalAngleBetweenVectors", GetHorizontalAngleBetweenVectors, METH_VARARGS, nullptr},
    {"GetALookAtPoint", GetALookAtPoint, METH_VARARGS, nullptr},
    {"GetGroundCollisionInfos", GetGroundCollisionInfos, METH_VARARGS, nullptr},
    {"GetAimPosition", GetAimPosition, METH_VARARGS, nullptr},
    {"IsActorInCameraFov", IsActorInCameraFov, METH_VARARGS, nullptr},
    {"IsSphereInCameraFov", IsSphereInCameraFov, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
} // namespace

// Hands out the static table itself, so the caller must not free it.
PyMethodDef* ScenaricGeometryMethods()
{
    return gMethods;
}
