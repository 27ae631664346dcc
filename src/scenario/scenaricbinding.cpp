// The actor word of script objects, the argument checks every function shares and the level
// helpers.
#include "hbptr.h"
#include "rdanimmotor.h"
#include "rdnameidtable.h"
#include "scenario_local.h"
#include "scenaricmodule.h"
#include "scriptvertex.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "w3danimobject.h"
#include "w3dframe.h"
#include "wscene.h"

#include <string>
#include <unordered_map>

namespace
{
/// Script object -> weak handle of its actor. Made on first use and kept for the process (it
/// holds no interpreter object: the keys are only compared).
std::unordered_map<PyObject*, HbHandlePtr>& Bindings()
{
    // Allocated once and never deleted, so the table outlasts the destruction of static objects at
    // exit.
    static auto* bindings = new std::unordered_map<PyObject*, HbHandlePtr>();
    return *bindings;
}

// Removes entries whose actor is gone. erase already returns the next entry, so the iterator is
// advanced by hand only past live ones.
void DropDeadBindings()
{
    auto& bindings = Bindings();
    for (auto it = bindings.begin(); it != bindings.end();)
        it = it->second.IsValid() ? std::next(it) : bindings.erase(it);
}
} // namespace

// Sweeping on each bind keeps the table from filling up with dead actors. An object bound before
// is pointed at the new actor. Returns 0 and binds nothing when either argument is null.
int32_t ScenaricBindActor(PyObject* object, TsActor* actor)
{
    if (!object || !actor)
        return 0;
    DropDeadBindings();
    Bindings()[object].Assign(actor);
    return 1;
}

TsActor* ScenaricGetBoundActor(PyObject* object)
{
    auto& bindings = Bindings();
    auto it = object ? bindings.find(object) : bindings.end();
    if (it == bindings.end() || !it->second.IsValid())
        return nullptr;
    // The cast holds because ScenaricBindActor, which fills the table, stores only TsActor
    // objects.
    auto* actor = static_cast<TsActor*>(it->second.GetObject());
    // An actor that took another script object no longer answers for this one.
    return actor->GetScriptObject() == object ? actor : nullptr;
}

// Frees no actor, since the handles are weak; each script object has to be bound again afterwards.
void ScenaricBindingsReset()
{
    Bindings().clear();
}

// Does nothing for an object that was not bound. The actor's own script object pointer stays as it
// is.
void ScenaricUnbind(PyObject* object)
{
    Bindings().erase(object);
}

// On nullptr the TypeError is already set, so a caller can return nullptr at once.
TsActor* ScenaricActorArg(PyObject* object, const char* function)
{
    TsActor* actor = ScenaricGetBoundActor(object);
    if (!actor)
    {
        const std::string text = std::string(function) + " : the object is not bound to a live actor";
        PyErr_SetString(PyExc_TypeError, text.c_str());
    }
    return actor;
}

W3dNode* ScenaricNodeArg(PyObject* object, const char* function, TsActor** out)
{
    TsActor* actor = ScenaricActorArg(object, function);
    // Written before the checks, so a caller can tell the failures apart: a null actor means no
    // binding, an actor with a null result means no node.
    if (out)
        *out = actor;
    if (!actor)
        return nullptr;
    W3dNode* node = actor->GetNode();
    if (!node)
    {
        const std::string text = std::string(function) + " : the actor has no node";
        PyErr_SetString(PyExc_TypeError, text.c_str());
    }
    return node;
}

// Returns false without setting a Python error and leaves out untouched.
bool ScenaricVertexOf(PyObject* object, Vector* out)
{
    if (!object || !ScriptIsVertex(object))
        return false;
    const auto* v = reinterpret_cast<const ScriptVertex*>(object);
    *out = {v->x, v->y, v->z};
    return true;
}

PyObject* ScenaricNewVertex(const Vector& v, const char* failure)
{
    PyObject* vertex = ScriptNewVertex(v.x, v.y, v.z);
    if (!vertex)
    {
        // Replaces the error of the failed creation with the caller's text.
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, failure);
    }
    return vertex;
}

// Returns nullptr so that callers can raise and leave in one statement.
PyObject* ScenaricFail(const char* text)
{
    PyErr_SetString(PyExc_TypeError, text);
    return nullptr;
}

W3dFrame* ScenaricLevelRoot()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    WScene* scene = world ? world->GetScene() : nullptr;
    return scene ? scene->GetRoot() : nullptr;
}

void ScenaricPlaceInLevel(W3dNode* node)
{
    // A node that already belongs to a scene keeps its place.
    if (!node || node->GetScene())
        return;
    if (W3dFrame* root = ScenaricLevelRoot(); root && root != node)
        root->AddChild(node, nullptr);
}

Frame* ScenaricBoneFrame(W3dNode* node, const char* bone)
{
    auto* model = HbCastTo<W3dAnimObject>(node);
    NameIdTable* bones = NameIdTable::Bones();
    if (!model || !bones || !bone)
        return nullptr;
    const int32_t id = bones->FindIdByName(bone);
    // Ids of 0 and below count as an unknown bone and never reach the motor.
    return id <= 0 ? nullptr : model->GetMotor().GetBoneFrame(id);
}
