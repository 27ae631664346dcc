// TsCallScriptObject.
#include "tsscriptcall.h"

#include <Python.h>

// Calls Python callables for game code, directly or through an installed guard, and prints the
// errors such calls leave pending. The guarded route packs callable and argument into one record
// and hands it, with a thunk, to the guard, which reaches the plain call through that thunk. All
// guarded calls share the one guard pointer, and while it is null they run directly. A null result
// may leave an error set, which the caller prints or clears before calling into Python again.
PyObject* TsCallScriptObject(PyObject* callable, PyObject* argument)
{
    if (!callable || !Py_IsInitialized())
        return nullptr;
    return argument ? PyObject_CallOneArg(callable, argument) : PyObject_CallNoArgs(callable);
}

namespace
{
TsScriptGuardedRun gGuard = nullptr;

struct CallArgs
{
    PyObject* callable;
    PyObject* argument;
};

PyObject* CallThunk(void* data)
{
    const CallArgs* call = static_cast<const CallArgs*>(data);
    return TsCallScriptObject(call->callable, call->argument);
}
} // namespace

void TsSetScriptGuard(TsScriptGuardedRun guard)
{
    gGuard = guard;
}

PyObject* TsRunScriptGuarded(PyObject* (*call)(void* data), void* data)
{
    return gGuard ? gGuard(call, data) : call(data);
}

PyObject* TsCallScriptObjectGuarded(PyObject* callable, PyObject* argument)
{
    if (!callable || !Py_IsInitialized())
        return nullptr;
    // The record lives on this stack frame, so a guard has to finish with it before it returns.
    CallArgs call{callable, argument};
    return TsRunScriptGuarded(CallThunk, &call);
}

void TsPrintScriptError()
{
    if (!Py_IsInitialized() || !PyErr_Occurred())
        return;
    // What PyErr_Print does, without its exit on a SystemExit (from the error, or from a hook a
    // script set): the last error noted in sys, then the hook (by default the traceback
    // printer), or the printer when the hook fails.
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    // A fetched error may still be a class with a raw value; normalizing makes it the exception
    // instance that hooks expect.
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback && value)
        PyException_SetTraceback(value, traceback);
    // None stands in for a missing part because a null would end the hook's argument list early.
    PyObject* shownValue = value ? value : Py_None;
    PyObject* shownTraceback = traceback ? traceback : Py_None;
    PySys_SetObject("last_type", type);
    PySys_SetObject("last_value", shownValue);
    PySys_SetObject("last_traceback", shownTraceback);
    // Storing the sys attributes can itself fail, and the hook must not be called with an error
    // pending.
    PyErr_Clear();
    PyObject* hook = PySys_GetObject("excepthook"); // borrowed
    PyObject* result = hook ? PyObject_CallFunctionObjArgs(hook, type, shownValue, shownTraceback, nullptr) : nullptr;
    if (result)
        Py_DECREF(result);
    else
    {
        if (PyErr_Occurred())
        {
            PyObject* hookType = nullptr;
            PyObject* hookValue = nullptr;
            PyObject* hookTraceback = nullptr;
            PyErr_Fetch(&hookType, &hookValue, &hookTraceback);
            PyErr_NormalizeException(&hookType, &hookValue, &hookTraceback);
            PySys_WriteStderr("Error in sys.excepthook:\n");
            PyErr_Display(hookType, hookValue ? hookValue : Py_None, hookTraceback ? hookTraceback : Py_None);
            PySys_WriteStderr("\nOriginal exception was:\n");
            Py_XDECREF(hookType);
            Py_XDECREF(hookValue);
            Py_XDECREF(hookTraceback);
        }
        PyErr_Display(type, shownValue, shownTraceback);
    }
    PyErr_Clear();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
}
