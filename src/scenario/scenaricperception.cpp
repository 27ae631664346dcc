// The perception and trigger functions of the module "scenaric": noise levels and rows of the
// noise table, the sight of actors, and triggers dropped in the level and named by their identity.
#include "hbclock.h"
#include "scenario_local.h"
#include "tsactor.h"
#include "tsnoise.h"
#include "tstrigger.h"
#include "w3dnode.h"

namespace
{
PyObject* SetActorSoundLevel(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    int row = 0;
    if (!PyArg_ParseTuple(args, "Oi:SetActorSoundLevel", &object, &row))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "SetActorSoundLevel");
    if (!actor)
        return nullptr;
    actor->SetSoundLevel(row);
    Py_RETURN_NONE;
}

PyObject* GetActorSoundLevel(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O:GetActorSoundLevel", &object))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "GetActorSoundLevel");
    if (!actor)
        return nullptr;
    return PyLong_FromLong(long(actor->GetSoundLevel()));
}

/// A function of one row number answering an integer.
template <typename Result, Result (*Query)(int32_t)> PyObject* RowQuery(PyObject* args, const char* format)
{
    int row = 0;
    if (!PyArg_ParseTuple(args, format, &row))
        return nullptr;
    return PyLong_FromLong(long(Query(row)));
}

#define SCENARIC_ROW(Name, Result, Query)                                                                              \
    PyObject* Name(PyObject*, PyObject* args)                                                                          \
    {                                                                                                                  \
        return RowQuery<Result, Query>(args, "i:" #Name);                                                              \
    }
SCENARIC_ROW(GetSoundLevel, int32_t, TsGetSoundLevel)
SCENARIC_ROW(GetSoundRadius, int32_t, TsGetSoundRadius)
SCENARIC_ROW(IsSoundTypeNORMAL, bool, TsSoundLevelIsNormal)
SCENARIC_ROW(IsSoundTypeSUSPECT, bool, TsSoundLevelIsSuspect)
SCENARIC_ROW(IsSoundTypeALARM, bool, TsSoundLevelIsAlarm)
SCENARIC_ROW(IsSoundTypeDANGER, bool, TsSoundLevelIsDanger)
SCENARIC_ROW(IsSoundLevelNONE, bool, TsSoundLevelIsNone)
SCENARIC_ROW(IsSoundLevelLIGHT, bool, TsSoundLevelIsLight)
SCENARIC_ROW(IsSoundLevelMEDIUM, bool, TsSoundLevelIsMedium)
SCENARIC_ROW(IsSoundLevelHEAVY, bool, TsSoundLevelIsHeavy)
SCENARIC_ROW(IsSoundLevelSATURATE, bool, TsSoundLevelIsSaturate)
#undef SCENARIC_ROW

PyObject* SetActorVisibilityAngle(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    float a = 0.0f, b = 0.0f, c = 0.0f;
    if (!PyArg_ParseTuple(args, "Offf:SetActorVisibilityAngle", &object, &a, &b, &c))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "SetActorVisibilityAngle");
    if (!actor)
        return nullptr;
    actor->SetVisibilityAngles(a, b, c, actor->mSightAngles[3]);
    Py_RETURN_NONE;
}

PyObject* SetActorVisibilityDistance(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    int band = 0, row = 0;
    PyObject* tuple = nullptr;
    if (!PyArg_ParseTuple(args, "OiiO:SetActorVisibilityDistance", &object, &band, &row, &tuple))
        return nullptr;
    // The distances first: their conversions may run script code that deletes the actor.
    float d[TsActor::kClasses] = {};
    // The tuple parser takes nothing else: another object would be the interpreter's own fault.
    if (!PyTuple_Check(tuple))
    {
        PyErr_SetString(PyExc_TypeError, "SetActorVisibilityDistance : the distances must be a tuple of five reals");
        return nullptr;
    }
    if (!PyArg_ParseTuple(tuple, "fffff:SetActorVisibilityDistanceTuple", &d[0], &d[1], &d[2], &d[3], &d[4]))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "SetActorVisibilityDistance");
    if (!actor)
        return nullptr;
    actor->SetVisibilityDistances(band, row, d);
    Py_RETURN_NONE;
}

PyObject* SetActorVisibilityDistanceMultiplier(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    float multiplier = 0.0f;
    if (!PyArg_ParseTuple(args, "Of:SetActorVisibilityDistanceMultiplier", &object, &multiplier))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "SetActorVisibilityDistanceMultiplier");
    if (!actor)
        return nullptr;
    actor->mSightMultiplier = multiplier;
    Py_RETURN_NONE;
}

// ---- Triggers ----------------------------------------------------------------------------------------
//
// A script names a trigger by one identity: the number DropTrigger returns is the one the
// trigger's events hand their listeners as their sender's (its address, 64 bits wide), so a
// listener may ask where the noise it heard was, whoever made it (a footstep, a shot, a script).
// A trigger that has stopped is still where it stopped until it is taken again: destroying it
// does nothing and its position is where its noise was, as scripts tidy up triggers whose life
// may have ended and a second listener may ask after the first destroyed it. A number that names
// none of the pool's triggers is refused.

/// The pool's trigger the argument names, or null with the error set.
TsTrigger* TriggerArg(PyObject* args)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O:GetTriggerPos", &object))
        return nullptr;
    PyObject* number = PyNumber_Index(object);
    if (!number)
        return nullptr;
    // Negative or wider than 64 bits: the conversion's error is let go, and its answer names no trigger.
    const unsigned long long identity = PyLong_AsUnsignedLongLong(number);
    Py_DECREF(number);
    PyErr_Clear();
    TsTrigger* trigger = TriggerManager::FindByIdentity(identity);
    if (!trigger)
        ScenaricFail("GetTriggerPos : Actor is not a TsTrigger");
    return trigger;
}

int64_t SecondsToTicks(float seconds)
{
    // Truncated to 64 bits, kept far from overflow when added to the clock.
    const double ticks = double(seconds) * double(HbPerformanceFrequency());
    constexpr double kMax = 4.0e18;
    return ticks >= kMax ? int64_t(kMax) : int64_t(ticks);
}

PyObject* DropTrigger(PyObject*, PyObject* args)
{
    PyObject* position = nullptr;
    int event = 0, radius = 0, mask = 0, lineTest = 0;
    float period = 0.0f, life = 0.0f, value = 0.0f;
    if (!PyArg_ParseTuple(args, "Oiiffiif:TsActorGetPos", &position, &event, &radius, &period, &life, &mask, &lineTest,
                          &value))
        return nullptr;
    Vector at;
    if (!ScenaricVertexOf(position, &at))
        return ScenaricFail("DropTrigger : Position is not a vertex !");
    if (event <= 0)
        return ScenaricFail("DropTrigger : Invalid Event To Send");
    if (radius < 0)
        return ScenaricFail("DropTrigger : Invalid Distance");
    if (!(period >= 0.0f))
        return ScenaricFail("DropTrigger : Invalid send frequency");
    if (!(life >= 0.0f))
        return ScenaricFail("DropTrigger : Invalid life duration");
    if (lineTest != 0 && lineTest != 1)
        return ScenaricFail("DropTrigger : Invalid collideable flag");
    TsTrigger* trigger = TriggerManager::TakeFreeTrigger();
    if (!trigger)
        return ScenaricFail("DropTrigger : Can't generate a valid Trigger. Check that there is not too many launched "
                            "trigger, or increase TriggerManager capacity");
    if (!trigger->GetNode())
        return ScenaricFail("DropTrigger : Trigger has no W3dNode");
    trigger->Start(event, radius, SecondsToTicks(period), SecondsToTicks(life), uint32_t(mask), lineTest, value);
    trigger->SetPosition(&at);
    return PyLong_FromUnsignedLongLong(TriggerManager::IdentityOf(trigger));
}

PyObject* DestroyTrigger(PyObject*, PyObject* args)
{
    TsTrigger* trigger = TriggerArg(args);
    if (!trigger)
        return nullptr;
    if (trigger->IsLive())
        trigger->Stop();
    Py_RETURN_NONE;
}

PyObject* GetTriggerPos(PyObject*, PyObject* args)
{
    TsTrigger* trigger = TriggerArg(args);
    if (!trigger)
        return nullptr;
    W3dNode* node = trigger->GetNode();
    if (!node)
        return ScenaricFail("GetPosition : Cannot get actor's position");
    return ScenaricNewVertex(*node->GetWorldPosition(), "GetPosition : Cannot get actor's position");
}

PyMethodDef gMethods[] = {
    {"SetActorSoundLevel", SetActorSoundLevel, METH_VARARGS, ""},
    {"GetActorSoundLevel", GetActorSoundLevel, METH_VARARGS, ""},
    {"GetSoundLevel", GetSoundLevel, METH_VARARGS, ""},
    {"GetSoundRadius", GetSoundRadius, METH_VARARGS, ""},
    {"IsSoundTypeNORMAL", IsSoundTypeNORMAL, METH_VARARGS, ""},
    {"IsSoundTypeSUSPECT", IsSoundTypeSUSPECT, METH_VARARGS, ""},
    {"IsSoundTypeALARM", IsSoundTypeALARM, METH_VARARGS, ""},
    {"IsSoundTypeDANGER", IsSoundTypeDANGER, METH_VARARGS, ""},
    {"IsSoundLevelNONE", IsSoundLevelNONE, METH_VARARGS, ""},
    {"IsSoundLevelLIGHT", IsSoundLevelLIGHT, METH_VARARGS, ""},
    {"IsSoundLevelMEDIUM", IsSoundLevelMEDIUM, METH_VARARGS, ""},
    {"IsSoundLevelHEAVY", IsSoundLevelHEAVY, METH_VARARGS, ""},
    {"IsSoundLevelSATURATE", IsSoundLevelSATURATE, METH_VARARGS, ""},
    {"SetActorVisibilityAngle", SetActorVisibilityAngle, METH_VARARGS, ""},
    {"SetActorVisibilityDistance", SetActorVisibilityDistance, METH_VARARGS, ""},
    {"SetActorVisibilityDistanceMultiplier", SetActorVisibilityDistanceMultiplier, METH_VARARGS, ""},
    {"DropTrigger", DropTrigger, METH_VARARGS, ""},
    {"DestroyTrigger", DestroyTrigger, METH_VARARGS, ""},
    {"GetTriggerPos", GetTriggerPos, METH_VARARGS, ""},
    {nullptr, nullptr, 0, nullptr},
};
} // namespace

PyMethodDef* ScenaricPerceptionMethods()
{
    return gMethods;
}
