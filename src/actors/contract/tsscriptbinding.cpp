// The binding of actors to their script objects.
#include "tsscriptbinding.h"

#include "tsactor.h"

#include "tsscriptcall.h"

#include <Python.h>

#include <cstring>

namespace
{
// Ties actors to Python objects kept as variables of the __main__ module, under the name in their
// actorName attribute. Scripts reach it through the functions PyActorToolsInit adds to a module;
// native code uses the other entry points to test, remove, call, compare and create. The main
// module comes from TsScriptMainModule, which gives null while the interpreter is stopped. Failed
// lookups clear the Python error and come back as a number: the operations answer 0 for success,
// the yes-no tests 0 for no. Exceptions raised by called script code are printed.
PyObject* MainDict()
{
    PyObject* main = TsScriptMainModule();
    return main ? PyModule_GetDict(main) : nullptr;
}

/// A new reference on the str attribute, or null (no error left set).
PyObject* StrAttr(PyObject* object, const char* name)
{
    PyObject* value = object ? PyObject_GetAttrString(object, name) : nullptr;
    if (!value)
    {
        PyErr_Clear();
        return nullptr;
    }
    // An attribute of another type counts as missing, so an actorName of 5 reads the same as none.
    if (!PyUnicode_Check(value))
    {
        Py_DECREF(value);
        return nullptr;
    }
    return value;
}

// None counts as no script object, so callers need no separate test for it.
bool IsBound(TsActor* actor)
{
    return actor && actor->GetScriptObject() && actor->GetScriptObject() != Py_None;
}

/// Python 3 has no separate instance type: an instance is an object with a __dict__ that
/// is neither a class nor a module.
bool IsInstance(PyObject* object)
{
    if (!object || PyType_Check(object) || PyModule_Check(object))
        return false;
    // Null for objects without room for instance attributes, such as an int or a str.
    PyObject** dict = _PyObject_GetDictPtr(object);
    return dict != nullptr;
}

bool IsIdentifier(const char* text)
{
    if (!text || !*text)
        return false;
    PyObject* name = PyUnicode_FromString(text);
    // Fails on text that is not valid UTF-8, which is then no identifier.
    if (!name)
    {
        PyErr_Clear();
        return false;
    }
    int ok = PyUnicode_IsIdentifier(name);
    Py_DECREF(name);
    return ok == 1;
}

/// The data text names a class: a quote, backslash or line break never belongs in it.
bool IsPlainData(const char* text)
{
    return !text || !std::strpbrk(text, "\"\\\r\n");
}

/// A class made by a class statement of the game's own scripts: the main module's, or a module
/// the script host's finder loaded. Builtins, extension types, the standard library's classes,
/// modules and other callables are not: save files and command lines name what is made.
bool IsGameScriptClass(PyObject* cls)
{
    // A class statement makes a heap type, while types built statically in C lack the flag.
    // Extension modules can make heap types too, hence the module test that follows.
    if (!cls || !PyType_Check(cls) || !(reinterpret_cast<PyTypeObject*>(cls)->tp_flags & Py_TPFLAGS_HEAPTYPE))
        return false;
    PyObject* moduleName = StrAttr(cls, "__module__");
    const char* name = moduleName ? PyUnicode_AsUTF8(moduleName) : nullptr;
    bool ours = false;
    if (name && std::strcmp(name, "__main__") == 0)
        ours = true;
    else if (name)
    {
        PyObject* module = PyDict_GetItemString(PyImport_GetModuleDict(), name);
        PyObject* spec = module ? PyObject_GetAttrString(module, "__spec__") : nullptr;
        PyObject* loader = spec && spec != Py_None ? PyObject_GetAttrString(spec, "loader") : nullptr;
        ours = loader && std::strcmp(Py_TYPE(loader)->tp_name, "HbScriptFinder") == 0;
        Py_XDECREF(loader);
        Py_XDECREF(spec);
    }
    // Released only now because name points into this string's own buffer.
    Py_XDECREF(moduleName);
    // A module without __spec__, or a spec without a loader, leaves an AttributeError that must
    // not reach the caller.
    PyErr_Clear();
    return ours;
}

// One counter serves all actors: while a delete method runs, TsActorScriptDelete answers 4 for
// another actor as well, without calling its method.
int32_t gDeleteDepth = 0;

PyObject* StorePyActor(PyObject*, PyObject* args)
{
    PyObject* instance = nullptr;
    if (!PyArg_ParseTuple(args, "O:StorePyActor", &instance))
        return nullptr;
    if (!IsInstance(instance))
    {
        PyErr_SetString(PyExc_TypeError, "StorePyActor : The pyobject is not a py actor");
        return nullptr;
    }
    PyObject* name = StrAttr(instance, "actorName");
    PyObject* dict = MainDict();
    if (name && dict)
    {
        int present = PyDict_Contains(dict, name);
        // The first holder of a name keeps it. The script gets 1 even when the name was taken or
        // the instance has no string actorName, so 1 does not prove that this instance was stored.
        if (present == 0 && PyDict_SetItem(dict, name, instance) < 0)
        {
            Py_DECREF(name);
            return nullptr;
        }
        PyErr_Clear();
    }
    Py_XDECREF(name);
    return PyLong_FromLong(1);
}

PyObject* RemovePyActor(PyObject*, PyObject* args)
{
    PyObject* instance = nullptr;
    if (!PyArg_ParseTuple(args, "O:RemovePyActor", &instance))
        return nullptr;
    if (!IsInstance(instance))
    {
        PyErr_SetString(PyExc_TypeError, "RemovePyActor : The pyobject is not a py actor");
        return nullptr;
    }
    if (!TsScriptIsStored(instance))
        return PyLong_FromLong(0);
    // Turns the status code round for scripts: 0 from TsScriptUnstore becomes 1, and each failure
    // code becomes 0.
    return PyLong_FromLong(TsScriptUnstore(instance) == 0 ? 1 : 0);
}

PyObject* IsNameExist(PyObject*, PyObject* args)
{
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "s:IsNameExist", &name))
        return nullptr;
    return PyLong_FromLong(TsScriptNameExists(name));
}

// Must outlive the module, since the function objects made from it keep pointers into this table.
// The null row ends it.
PyMethodDef gActorTools[] = {
    {"StorePyActor", StorePyActor, METH_VARARGS, nullptr},
    {"RemovePyActor", RemovePyActor, METH_VARARGS, nullptr},
    {"IsNameExist", IsNameExist, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
} // namespace

PyObject* TsScriptMainModule()
{
    if (!Py_IsInitialized())
        return nullptr;
    // A borrowed reference, looked up without creating the module when it is absent.
    PyObject* main = PyDict_GetItemString(PyImport_GetModuleDict(), "__main__");
    return main && PyModule_Check(main) ? main : nullptr;
}

int32_t TsScriptNameExists(const char* name)
{
    PyObject* main = TsScriptMainModule();
    if (!main || !name)
        return 0;
    // Tests attributes, not just stored actors: __name__ counts as taken, while a builtin such as
    // print does not unless a script has bound that name in the main module.
    int has = PyObject_HasAttrString(main, name);
    return has ? 1 : 0;
}

// Tests only that the name is in use, not that it leads to this instance; a different object under
// the same actorName also gives 1.
int32_t TsScriptIsStored(PyObject* instance)
{
    PyObject* main = TsScriptMainModule();
    PyObject* name = instance ? PyObject_GetAttrString(instance, "actorName") : nullptr;
    if (!name)
    {
        PyErr_Clear();
        return 0;
    }
    int has = main ? PyObject_HasAttr(main, name) : 0;
    Py_DECREF(name);
    return has ? 1 : 0;
}

int32_t TsActorIsScriptStored(TsActor* actor)
{
    if (!IsBound(actor))
        return 0;
    PyObject* name = StrAttr(actor->GetScriptObject(), "actorName");
    PyObject* main = TsScriptMainModule();
    int has = name && main ? PyObject_HasAttr(main, name) : 0;
    Py_XDECREF(name);
    return has ? 1 : 0;
}

// Answers 1 when the name is not in use, 3 when actorName cannot be read, 4 when the deletion
// fails and 0 otherwise. With onlyItself set, 0 may also mean that the name belonged to another
// instance and was left alone.
int32_t TsScriptUnstore(PyObject* instance, bool onlyItself)
{
    if (!TsScriptIsStored(instance))
        return 1;
    PyObject* name = PyObject_GetAttrString(instance, "actorName");
    if (!name)
    {
        PyErr_Clear();
        return 3;
    }
    PyObject* dict = MainDict();
    int failed = -1;
    // Only its own when asked: the name may hold another instance by now (a respawn under the
    // same name).
    if (dict && onlyItself && PyDict_GetItemWithError(dict, name) != instance)
        failed = 0;
    else if (dict)
        failed = PyDict_DelItem(dict, name);
    Py_DECREF(name);
    if (failed)
    {
        PyErr_Clear();
        return 4;
    }
    return 0;
}

// Answers 3 when there is nothing to call, 4 when the call gave no result and 0 when it ran; the
// method's return value is discarded.
int32_t TsActorCallScriptMethod(TsActor* actor, const char* method, PyObject* argument)
{
    if (!IsBound(actor) || !method)
        return 3;
    PyObject* function = PyObject_GetAttrString(actor->GetScriptObject(), method);
    if (!function)
    {
        PyErr_Clear();
        return 3;
    }
    PyObject* result = nullptr;
    // A tuple is spread over the parameters: (a, b) calls method(a, b). To pass a tuple as one
    // argument, wrap it in another tuple.
    if (argument && PyTuple_Check(argument))
    {
        PyObject* call[2] = {function, argument};
        result = TsRunScriptGuarded(
            [](void* data)
            {
                PyObject** c = static_cast<PyObject**>(data);
                return PyObject_Call(c[0], c[1], nullptr);
            },
            call);
    }
    else
        result = TsCallScriptObjectGuarded(function, argument);
    Py_DECREF(function);
    if (!result)
    {
        // The guarded call can come back null with no exception set, and then there is nothing to
        // print.
        if (PyErr_Occurred())
            TsPrintScriptError();
        return 4;
    }
    Py_DECREF(result);
    return 0;
}

int32_t TsActorScriptDelete(TsActor* actor)
{
    // A delete method that deletes its actor again would recurse without end.
    if (gDeleteDepth > 0)
        return 4;
    ++gDeleteDepth;
    int32_t result = TsActorCallScriptMethod(actor, "delete", nullptr);
    --gDeleteDepth;
    return result;
}

int32_t TsActorScriptAttrEquals(TsActor* actor, const char* attribute, const char* text)
{
    if (!IsBound(actor) || !attribute || !text)
        return 0;
    PyObject* value = StrAttr(actor->GetScriptObject(), attribute);
    Py_ssize_t length = 0;
    const char* utf8 = value ? PyUnicode_AsUTF8AndSize(value, &length) : nullptr;
    // The lengths are compared first, so a script string with an embedded null character never
    // equals its shorter C prefix.
    bool equal = utf8 && size_t(length) == std::strlen(text) && std::memcmp(utf8, text, size_t(length)) == 0;
    Py_XDECREF(value);
    PyErr_Clear();
    return equal ? 1 : 0;
}

int32_t TsActorBehaviourNameEquals(TsActor* actor, const char* text)
{
    return TsActorScriptAttrEquals(actor, "currentBehaviourGenericName", text);
}

// Answers 0 with the name in out, or 1 with out empty.
int32_t TsActorGetBehaviourName(TsActor* actor, std::string& out)
{
    out.clear();
    PyObject* value = IsBound(actor) ? StrAttr(actor->GetScriptObject(), "currentBehaviourGenericName") : nullptr;
    const char* utf8 = value ? PyUnicode_AsUTF8(value) : nullptr;
    if (utf8)
        out = utf8;
    Py_XDECREF(value);
    PyErr_Clear();
    return utf8 ? 0 : 1;
}

int32_t TsActorNameEquals(TsActor* actor, const char* text)
{
    // Compares the name kept in the actor, not the script object's present actorName, so it needs
    // no interpreter.
    return actor && text && actor->GetName() == text ? 1 : 0;
}

int32_t TsActorGetScriptName(TsActor* actor, std::string& out)
{
    out.clear();
    if (!IsBound(actor))
        return 1;
    PyObject* name = StrAttr(actor->GetScriptObject(), "actorName");
    if (!name)
        return 3;
    const char* utf8 = PyUnicode_AsUTF8(name);
    int32_t result = 1;
    // A name counts only while the main module has it; an actor whose variable is gone gives 1 and
    // an empty out, while one without a string actorName gives 3.
    if (utf8 && TsScriptNameExists(utf8))
    {
        out = utf8;
        result = 0;
    }
    Py_DECREF(name);
    PyErr_Clear();
    return result;
}

int32_t TsActorCheckScriptClass(TsActor* actor, const char* className)
{
    if (!actor || !className)
        return 0;
    // The hero is known by actor name, not class, so this answer needs no script object.
    if (std::strcmp(className, "TheHero") == 0)
        return actor->GetName() == "TheHero" ? 1 : 0;
    // Asking for Gard compares with ClassGardWithGraph, so a script class really called Gard does
    // not match. The comparison is exact, and base classes are not considered.
    if (std::strcmp(className, "Gard") == 0)
        className = "ClassGardWithGraph";
    if (!IsBound(actor))
        return 0;
    PyObject* type = PyObject_GetAttrString(actor->GetScriptObject(), "__class__");
    PyObject* name = type ? StrAttr(type, "__name__") : nullptr;
    const char* utf8 = name ? PyUnicode_AsUTF8(name) : nullptr;
    int32_t result = utf8 && std::strcmp(utf8, className) == 0 ? 1 : 0;
    Py_XDECREF(name);
    Py_XDECREF(type);
    PyErr_Clear();
    return result;
}

int32_t TsCreateScriptObject(const char* className, const char* variable, const char* data)
{
    PyObject* dict = MainDict();
    if (!dict || !variable || !className)
        return 4;
    // Tested before the names are checked, so a taken variable gives 2 even with an unusable class
    // name; every other failure gives 4.
    if (TsScriptNameExists(variable))
        return 2;
    // The names come from save files: never run them as source, call the class instead.
    if (!IsIdentifier(className) || !IsIdentifier(variable) || !IsPlainData(data))
        return 4;
    PyObject* cls = PyDict_GetItemString(dict, className);
    if (!IsGameScriptClass(cls))
        return 4;
    // Held across the call: the class's own code may rebind the name.
    Py_INCREF(cls);
    struct Make
    {
        PyObject* cls;
        const char* variable;
        const char* data;
    } make{cls, variable, data ? data : ""};
    PyObject* instance = TsRunScriptGuarded(
        [](void* m)
        {
            const Make* k = static_cast<const Make*>(m);
            // Calls the class with two strings, as in cls(variable, data); null data has become an
            // empty string by then.
            return PyObject_CallFunction(k->cls, "ss", k->variable, k->data);
        },
        &make);
    Py_DECREF(cls);
    if (!instance)
    {
        if (PyErr_Occurred())
            TsPrintScriptError();
        return 4;
    }
    // Overwrites whatever the constructor itself may have put under this name. The dictionary
    // takes its own reference, so the one from the call is dropped next.
    int failed = PyDict_SetItemString(dict, variable, instance);
    Py_DECREF(instance);
    if (failed)
    {
        PyErr_Clear();
        return 4;
    }
    return 0;
}

int32_t PyActorToolsInit(PyObject* module)
{
    // Asking a non-module object for its dictionary gives null and sets an error, so a wrong
    // object ends here with 0.
    if (!module || !PyModule_GetDict(module))
    {
        PyErr_Clear();
        return 0;
    }
    if (PyModule_AddFunctions(module, gActorTools) < 0)
    {
        PyErr_Clear();
        return 0;
    }
    return 1;
}
