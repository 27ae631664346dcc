// The effect services: binds at the shared context, the script module "fx", and the
// start-up, tick and shut-down of the effect layer.
#include "fxservices.h"

#include "fx3d.h"
#include "fx3dtype.h"
#include "fxcontext.h"
#include "fxfade.h"
#include "fxphysics.h"
#include "kfxmanager.h"
#include "kfxmanagerimp.h"
#include "random.h"
#include "scriptvertex.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "w3dnode.h"

#include <Python.h>

#include <cctype>
#include <string>

// Binds to the effect held in the shared context, whatever context is passed in. Answers 0 for an
// id outside the table or when no effect has been set there.
int32_t FxBindDefinition(int32_t id, FxContext* context)
{
    (void)context;
    FxContext* shared = FxContextGet();
    if (id < 0 || id >= kFxEffectCount || !shared->effect)
        return 0;
    return KfxManager::BindDefinition(shared->effect, id, shared);
}

// Scales 31 random bits to the range: for a = 2, b = 6 and n = 1073741824 the result is 2 + 4 *
// 0.5 = 4. The largest n round up to 2147483648 as floats, so b itself can come out.
float RandomFloatInRange(float a, float b)
{
    const uint32_t n = Random::Next() & 0x7FFFFFFFu;
    return a + float(n) * (b - a) / 2147483648.0f;
}

// ---- Module "fx" ---------------------------------------------------------------------------------

namespace
{
} // namespace

// Walks the actor list and compares script objects by identity, so the cost grows with the number
// of actors. Null when there is no world or no match.
TsActor* FxActorOf(PyObject* object)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    for (HbPtrListNode* node = world ? world->GetActors().GetHead() : nullptr; node; node = node->next)
    {
        auto* actor = static_cast<TsActor*>(node->value);
        if (actor->GetScriptObject() == object)
            return actor;
    }
    return nullptr;
}

namespace
{
/// The node's first effect object that scripts made for it, or a new one it then owns.
/// Others' objects among the attachments (an impact's, a tank's tracks) are held elsewhere
/// too: emitters bound into one would outlive the node's frames they hang under.
KFX* NodeEffect(W3dNode* node)
{
    HbPtrArray& attachments = node->GetAttachments();
    for (int32_t i = 0; i < attachments.GetCount(); ++i)
        if (KFX* effect = HbCastTo<KFX>(static_cast<HbRoot*>(attachments[i])); effect && effect->mHolder == node)
            return effect;
    KFX* effect = new KFX();
    // The holder is the mark that the search above looks for, so the next Play on this node finds
    // and reuses this effect.
    effect->mHolder = node;
    if (!node->AddAttachment(effect))
    {
        // Nothing else refers to the effect yet, so it is deleted here.
        delete effect;
        return nullptr;
    }
    return effect;
}

// Plays an effect with the values the setters left in the shared context. It does not call Reset
// itself; scripts do that through ContextReset.
PyObject* Play(PyObject*, PyObject* args)
{
    int32_t id = 0;
    if (!PyArg_ParseTuple(args, "i", &id))
        return nullptr;
    // Tested before the range check, so that "no effect" is a silent no-op and cannot raise the
    // ValueError.
    if (id == kFxNoEffect)
        Py_RETURN_NONE;
    if (id < 0 || id >= kFxEffectCount)
    {
        PyErr_Format(PyExc_ValueError, "FxServicesPlay : effect id %d out of range", id);
        return nullptr;
    }
    FxContext* shared = FxContextGet();
    if (shared->node)
    {
        KFX* effect = NodeEffect(shared->node);
        if (!effect)
            Py_RETURN_NONE;
        // Set before the bind because FxBindDefinition takes its effect from the shared context.
        shared->effect = effect;
        KfxManager::BindDefinition(effect, id, shared);
        effect->Start();
    }
    else
    {
        // Without a node there is nothing to attach to, so the manager plays the effect from the
        // context alone.
        KfxManager::PlayOneShot(id, shared);
    }
    Py_RETURN_NONE;
}

PyObject* ContextReset(PyObject*, PyObject*)
{
    FxContextGet()->Reset();
    Py_RETURN_NONE;
}

/// The vertex's three floats into out; false with the error set otherwise.
bool ReadVertex(PyObject* args, float* out, const char* error)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O", &object))
        return false;
    // Must come before the cast below, which reads the object's memory as a ScriptVertex
    // unchecked.
    if (!ScriptIsVertex(object))
    {
        PyErr_SetString(PyExc_TypeError, error);
        return false;
    }
    auto* vertex = reinterpret_cast<ScriptVertex*>(object);
    out[0] = vertex->x, out[1] = vertex->y, out[2] = vertex->z;
    return true;
}

PyObject* SetPosition(PyObject*, PyObject* args)
{
    // Read into a local first, so a wrong argument leaves the context's position as it was.
    float v[3];
    if (!ReadVertex(args, v, "FxServicesContextSetPosition : Object is not a vertex"))
        return nullptr;
    FxContext* shared = FxContextGet();
    shared->position[0] = v[0], shared->position[1] = v[1], shared->position[2] = v[2];
    Py_RETURN_NONE;
}

PyObject* SetOrientation(PyObject*, PyObject* args)
{
    float v[3];
    if (!ReadVertex(args, v, "FxServicesContextSetOrientation : Object is not a vertex (vector)"))
        return nullptr;
    FxContext* shared = FxContextGet();
    // Stored as given; the vector is not normalised here.
    shared->direction[0] = v[0], shared->direction[1] = v[1], shared->direction[2] = v[2];
    Py_RETURN_NONE;
}

PyObject* SetAngle(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O", &object))
        return nullptr;
    // Only a float or a subclass passes: a script must write 90.0, since the integer 90 raises the
    // TypeError.
    if (!PyFloat_Check(object))
    {
        PyErr_SetString(PyExc_TypeError, "FxServicesContextSetAngle : Object is not a Float");
        return nullptr;
    }
    FxContextGet()->angle = float(PyFloat_AsDouble(object));
    Py_RETURN_NONE;
}

PyObject* SetNode(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O", &object))
        return nullptr;
    TsActor* actor = FxActorOf(object);
    if (!actor)
    {
        PyErr_SetString(PyExc_TypeError, "FxServicesContextSetNode : Object is not an actor");
        return nullptr;
    }
    W3dNode* node = actor->GetNode();
    if (!node)
    {
        PyErr_SetString(PyExc_ValueError, "FxServicesContextSetNode : Actor has no node");
        return nullptr;
    }
    // Both checks are done by now, so node and frame change together or not at all. Once the node
    // is set, Play attaches its effect to it instead of playing a one-shot.
    FxContext* shared = FxContextGet();
    shared->node = node;
    shared->frame.Set(node->GetEngineFrame(), node);
    Py_RETURN_NONE;
}

PyMethodDef kFxMethods[] = {
    {"Play", Play, METH_VARARGS, nullptr},
    {"ContextReset", ContextReset, METH_VARARGS, nullptr},
    {"SetPosition", SetPosition, METH_VARARGS, nullptr},
    {"SetOrientation", SetOrientation, METH_VARARGS, nullptr},
    {"SetAngle", SetAngle, METH_VARARGS, nullptr},
    {"SetNode", SetNode, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
} // namespace

// Adds the table's functions to the module's dictionary, stopping at the first failure; those
// already added stay. Errors are cleared, so the caller sees only false and no Python exception is
// left pending.
bool FxAddFunctions(PyObject* module, PyMethodDef* methods)
{
    PyObject* dictionary = module ? PyModule_GetDict(module) : nullptr;
    if (!dictionary)
    {
        PyErr_Clear();
        return false;
    }
    for (PyMethodDef* method = methods; method->ml_name; ++method)
    {
        PyObject* function = PyCFunction_New(method, nullptr);
        if (!function || PyDict_SetItemString(dictionary, method->ml_name, function) != 0)
        {
            Py_XDECREF(function);
            PyErr_Clear();
            return false;
        }
        // The dictionary holds its own reference, so the one from PyCFunction_New is dropped here,
        // as it is on the failure path.
        Py_DECREF(function);
    }
    return true;
}

void FxModuleFill(PyObject* module, int32_t)
{
    if (!FxAddFunctions(module, kFxMethods))
        return;
    // "FX_KI_IMPACT_6_SCR" gives id_impact_6.
    for (int32_t id = 0; id < kFxEffectCount; ++id)
    {
        std::string name = FxEffectScriptName(id);
        // Cuts 6 characters in front and 4 behind: the 18 of the example leave the 8 of
        // "IMPACT_6". Names must have at least 10 characters for this to work.
        name = "id_" + name.substr(6, name.size() - 6 - 4);
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // Scripts pass these constants to Play as effect ids.
        if (PyModule_AddIntConstant(module, name.c_str(), id) != 0)
        {
            PyErr_Clear();
            return;
        }
    }
}

// ---- Services ------------------------------------------------------------------------------------

void FxServicesInstall()
{
    KfxManagerImp& manager = KfxManagerImp::Instance();
    // The test lets this be called again without installing the same backend twice.
    if (KfxManager::GetBackend() != &manager)
        KfxManager::Install(&manager);
}

void Fx3dInitTypeRecords()
{
    // The backend goes in first, so whatever the loading below asks of KfxManager finds it.
    FxServicesInstall();
    FxLoadEffectScripts();
    KfxManagerImp::Instance().LoadAll();
    Fx3dFillTypes();
}

void FxServicesTick()
{
    // Fade progress comes from game time, not from the number of calls, so an extra tick does not
    // speed a fade up.
    FxFadeStep();
}

void FxServicesStageEnter()
{
    Fx3dAllocateAll();
    // Fills the type that woken bodies are launched with, so it must run before the stage's first
    // PhysicsSetDirty.
    PhysicsInitConstants();
}

void FxServicesStageStep()
{
    Fx3dStep();
    PhysicsStep();
}

void FxServicesStageLeave()
{
    // Fades go first, while their objects may still exist: this unhooks live nodes from the fade
    // records and drops the callbacks, so none runs after the debris is freed.
    FxFadeClearAll();
    Fx3dFreeAll();
    PhysicsFreeBodies();
}

void FxServicesShutdown()
{
    FxFadeClearAll();
    Fx3dFreeAll();
    // Unlike leaving a stage, this deletes active entries too, as no later step will return them
    // to the idle stack.
    PhysicsFreeAll();
    // A different backend is left in place. Shutdown goes through KfxManager, so it comes before
    // the backend is taken out.
    if (KfxManager::GetBackend() == &KfxManagerImp::Instance())
    {
        KfxManager::Shutdown();
        KfxManager::Install(nullptr);
    }
}
