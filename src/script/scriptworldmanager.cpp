// ScriptWorldManager: the object, the interpreter's start with the game modules in their
// fixed order, the first script's import and unload, and the stop.
#include "scriptworldmanager.h"

#include "hbclock.h"

#include "hbfile.h"
#include "hbresource.h"
#include "hbvariable.h"
#include "herostateregistry.h"
#include "scriptinterpreter.h"
#include "tsactor.h"
#include "tsactortyperegistry.h"
#include "tsfamilytable.h"
#include "tsscriptcall.h"
#include "tssendevent.h"
#include "tsskillregistry.h"
#include "uthread.h"
#include "w3dnode.h"
#include "wrenderer.h"
#include "wscene.h"

#include <Python.h>

#include <cstdio>
#include <cstring>

namespace
{
// Runs source text under the step watchdog, so that a console line or a module's top-level code
// that never ends cannot hold the game. Run in __main__'s names as PyRun_SimpleString runs it,
// whose own printing would end the process on a SystemExit.
bool RunSimpleStringGuarded(const char* text)
{
    PyObject* done = UthreadGuardedRun(
        [](void* data) -> PyObject* {
            PyObject* main = PyImport_AddModule("__main__"); // borrowed
            PyObject* names = main ? PyModule_GetDict(main) : nullptr;
            return names ? PyRun_String(static_cast<const char*>(data), Py_file_input, names, names) : nullptr;
        },
        const_cast<char*>(text));
    if (!done)
    {
        if (PyErr_Occurred())
            ScriptInterpreter::PrintAndClearError();
        return false;
    }
    Py_DECREF(done);
    return true;
}
} // namespace

namespace
{
ScriptWorldManager* gScriptWorld = nullptr;

const ScriptEventName kEventNames[] = {
    {"distanceIn", kEventDistanceIn},
    {"distanceInColl", kEventDistanceInColl},
    {"distanceOut", kEventDistanceOut},
    {"see", kEventSee},
    {"reload", kEventReload},
    {"sound", kEventSound},
    {"call", kEventCall},
    {"alert", kEventAlert},
    {"danger", kEventDanger},
    {"dialog", kEventDialog},
    {"collision", kEventCollision},
    {"hit", kEventHit},
    {"explo", kEventExplo},
    {"strike", kEventStrike},
    {"use", kEventUse},
    {"timer1", kEventTimer1},
    {"timer2", kEventTimer2},
    {"timer3", kEventTimer3},
    {"timer4", kEventTimer4},
    {"contextAction", kEventContextAction},
    {"contextTalk", kEventContextTalk},
    {"neutralise", kEventNeutralise},
    {"vibrations", kEventVibrations},
    {"MAPStateOver", kEventMapStateOver},
    {"SAPStateOver", kEventSapStateOver},
    {"skillError", kEventSkillError},
    {"death", kEventDeath},
    {"block", kEventBlock},
    {"strike1", kEventStrike1},
    {"strike2", kEventStrike2},
    {"strike3", kEventStrike3},
    {"strike4", kEventStrike4},
};

/// The start-up goes on after a failing step; the interpreter must not carry its error on.
void PrintPendingError()
{
    if (PyErr_Occurred())
        TsPrintScriptError();
}

int SetLong(PyObject* module, const char* name, long value)
{
    if (!module || !name)
        return -1;
    PyObject* number = PyLong_FromLong(value);
    int result = number ? PyDict_SetItemString(PyModule_GetDict(module), name, number) : -1;
    Py_XDECREF(number);
    PrintPendingError();
    return result;
}

// The script world that the program's static object is; tests make their own beside it.
ScriptWorldManager gProgramScriptWorld;
} // namespace

const ScriptEventName* ScriptEventNames(int32_t* count)
{
    if (count)
        *count = int32_t(sizeof(kEventNames) / sizeof(kEventNames[0]));
    return kEventNames;
}

std::string ScriptGetDirectoryPart(const char* path)
{
    if (!path)
        return {};
    const char* slash = std::strrchr(path, '\\');
    return slash ? std::string(path, size_t(slash - path)) : std::string(path);
}

std::string ScriptGetModuleName(const char* path)
{
    if (!path)
        return {};
    const char* slash = std::strrchr(path, '\\');
    const char* start = slash ? slash + 1 : path;
    const char* dot = std::strrchr(start, '.');
    return dot ? std::string(start, size_t(dot - start)) : std::string(start);
}

// ---- The object ----------------------------------------------------------------------------------

namespace
{
/// The last entry number given: a new world's first entry is new to every database too.
uint64_t gLastEntry = 0;
} // namespace

void ScriptWorldManager::BeginEntry()
{
    mEntry = ++gLastEntry;
    HbGameClock* clock = HbGameClock::Instance();
    mEntryStart = clock ? clock->mGameTime : 0;
}

ScriptWorldManager::ScriptWorldManager()
{
    mEntry = ++gLastEntry;
    mPrevious = gScriptWorld;
    gScriptWorld = this;
    // An actor the world does not hold (a weapon, one taken out of the world) may still be
    // named by a queued event when it goes.
    TsActor::SetDeathHook(
        [](TsActor* actor)
        {
            if (gScriptWorld)
                gScriptWorld->DropQueuedEventsOf(actor);
        });
}

ScriptWorldManager::~ScriptWorldManager()
{
    if (mScene)
        SetScene(nullptr);
    ReleaseEventBoxes();
    ClearQueue();
    mQueue.RemoveAll();
    // The actors' storage belongs to the exiting program: the list lets go of its nodes only.
    while (!mActors.IsEmpty())
        mActors.PopFront();
    if (Py_IsInitialized())
        ReleaseLevelCallables();
    if (gScriptWorld == this)
        gScriptWorld = mPrevious;
}

ScriptWorldManager* ScriptWorldManager::Instance()
{
    return gScriptWorld;
}

// ---- Start-up ------------------------------------------------------------------------------------

int32_t ScriptWorldManager::RegisterPendingModule(const char* name, ModuleFill fill, int32_t argument)
{
    mPendingModules.Add(PendingModule{name, fill, argument});
    return argument;
}

PyObject* ScriptWorldManager::CreateModule(const char* name)
{
    PyObject* module = PyModule_New(name);
    if (module)
    {
        PyDict_SetItemString(PyImport_GetModuleDict(), name, module);
        // sys.modules holds the only reference.
        Py_DECREF(module);
    }
    PrintPendingError();
    return module;
}

void ScriptWorldManager::AppendRootPath()
{
    std::string root;
    if (!HbGetStringVariable("PYTHON_ROOT_PATH", root))
        root = "s:\\code_scenarique";
    PyObject* path = PySys_GetObject("path");
    PyObject* entry = PyUnicode_FromString(root.c_str());
    if (path && entry)
        PyList_Append(path, entry);
    Py_XDECREF(entry);
    PrintPendingError();
}

void ScriptWorldManager::StartScripting()
{
    if (!ScriptInterpreter::Start())
    {
        HbFilePuts("Fatal Python error: the interpreter did not start\n", ScriptInterpreter::GetErrorLog());
        return;
    }
    mMainThreadState = PyThreadState_Get();

    mLocation = CreateModule("location");

    mSkills = CreateModule("skills");
    TsSkillRegistry* skills = TsSkillRegistry::Instance();
    if (skills)
        skills->RunRegistrations();
    PrintPendingError();
    SetLong(mSkills, "MS_SUCCEEDED", kMsSucceeded);
    SetLong(mSkills, "MS_FAILED", kMsFailed);
    if (PyMethodDef* table = skills ? skills->BuildMethodTable() : nullptr; table && mSkills)
        PyModule_AddFunctions(mSkills, table);
    PrintPendingError();

    mSound = CreateModule("sound");
    if (mSound && mHooks.fillSoundModule)
        mHooks.fillSoundModule(mSound);
    PrintPendingError();

    mStates = CreateModule("states");
    if (HeroStateRegistry* states = HeroStateRegistry::Instance())
        states->RunRegistrations();
    PrintPendingError();

    mActorTools = CreateModule("pyactor_tools");
    if (mActorTools && mHooks.fillActorToolsModule)
        mHooks.fillActorToolsModule(mActorTools);
    PrintPendingError();

    if (PyObject* events = CreateModule("event"))
    {
        int32_t count = 0;
        const ScriptEventName* names = ScriptEventNames(&count);
        for (int32_t i = 0; i < count; ++i)
            SetLong(events, names[i].name, names[i].id);
    }

    if (TsFamilyTable* families = TsFamilyTable::Instance())
        families->PublishToModule("family");
    if (TsActorTypeRegistry* types = TsActorTypeRegistry::Instance())
        types->PublishToModule("actors_type");
    PrintPendingError();

    for (int32_t i = 0; i < mPendingModules.GetCount(); ++i)
    {
        const PendingModule& pending = mPendingModules[i];
        if (!pending.fill || !pending.name)
            continue;
        if (PyObject* module = CreateModule(pending.name))
            pending.fill(module, pending.argument);
        PrintPendingError();
    }
    mPendingModules.RemoveAll();

    if (PyObject* builtins = PyEval_GetBuiltins())
    {
        PyObject* zero = PyLong_FromLong(0);
        if (zero)
            PyDict_SetItemString(builtins, "__PythonWin__", zero);
        Py_XDECREF(zero);
    }
    PrintPendingError();

    AppendRootPath();

    if (mHooks.makeMarkModule)
        mHooks.makeMarkModule();
    PrintPendingError();

    mScriptingStarted = 1;
}

void ScriptWorldManager::ImportScriptResource(const char* id)
{
    if (!id)
        return;
    if (mFirstScriptId != id)
        mFirstScriptId = id;
    HbResourceManager* resources = HbResourceManager::Instance();
    // GetPath answers one shared string: keep a copy.
    std::string path = resources ? resources->GetPath(id) : "";
    std::string directory = ScriptGetDirectoryPart(path.c_str());
    std::string name = ScriptGetModuleName(path.c_str());
    mScriptImported = 1;
    if (!ScriptInterpreter::IsStarted())
        return;

    if (PyObject* sysPath = PySys_GetObject("path"); sysPath && PyList_Check(sysPath))
    {
        bool present = false;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(sysPath) && !present; ++i)
        {
            const char* entry = PyUnicode_Check(PyList_GET_ITEM(sysPath, i))
                                    ? PyUnicode_AsUTF8(PyList_GET_ITEM(sysPath, i))
                                    : nullptr;
            present = entry && directory == entry;
        }
        PrintPendingError();
        if (!present)
        {
            PyObject* entry = PyUnicode_FromString(directory.c_str());
            if (entry)
                PyList_Append(sysPath, entry);
            Py_XDECREF(entry);
            PrintPendingError();
        }
    }

    if (name.empty() || name.size() > size_t(kScriptMaxModuleNameLength))
    {
        char message[160];
        std::snprintf(message, sizeof(message), "ImportScriptResource: %s has no usable module name (%zu characters)\n",
                      id, name.size());
        HbFilePuts(message, ScriptInterpreter::GetErrorLog());
        return;
    }
    char command[256];
    std::snprintf(command, sizeof(command), "from %s import *\n", name.c_str());
    RunSimpleStringGuarded(command);
}

void ScriptWorldManager::UnloadScriptModule()
{
    if (!mScriptImported)
        return;
    if (mLevelStarted)
        EndLevel();
    if (ScriptInterpreter::IsStarted())
    {
        HbResourceManager* resources = HbResourceManager::Instance();
        std::string path = resources ? resources->GetPath(mFirstScriptId.c_str()) : "";
        std::string name = ScriptGetModuleName(path.c_str());
        if (!name.empty())
            PyDict_DelItemString(PyImport_GetModuleDict(), name.c_str());
        PrintPendingError();
        ReleaseLevelCallables();
    }
    mScriptImported = 0;
}

void ScriptWorldManager::StopScripting()
{
    if (ScriptInterpreter::IsStarted())
        ReleaseLevelCallables();
    // The exit handlers and what the finalisation runs may load level data (a level, its graph,
    // marks, boxes, splines) after the level's end: what they loaded goes here, while the
    // renderer that draws the scene still runs, not at the process's exit. What was held before
    // (a world whose scripting restarts on its scene) stays.
    const WScene* scene = mScene;
    const HbRoot* splines = mSplines;
    const HbRoot* boxes = mEventBoxes;
    const HbRoot* marks = mMarkSystem;
    const HbRoot* graph = mAStar;
    ScriptInterpreter::Stop();
    if (mSplines != splines)
        ReleaseHeld(mSplines);
    if (mScene != scene)
        SetScene(nullptr);
    if (mEventBoxes != boxes)
        ReleaseEventBoxes();
    if (mMarkSystem != marks)
        ReleaseHeld(mMarkSystem);
    if (mAStar != graph)
        ReleaseAStar();
    // The module "skills" points into the registry's method table until the interpreter has
    // finished: the table goes after it.
    if (TsSkillRegistry* skills = TsSkillRegistry::Instance())
        skills->Clear();
    mMainThreadState = nullptr;
    mSkills = mLocation = mStates = mActorTools = mSound = nullptr;
    mScriptingStarted = 0;
}

int ScriptWorldManager::AddSkillConstant(const char* name, int32_t value)
{
    return SetLong(mSkills, name, value);
}

int ScriptWorldManager::AddStateConstant(const char* name, int32_t value)
{
    return SetLong(mStates, name, value);
}

bool ScriptWorldManager::RunString(const char* text)
{
    if (!text || !ScriptInterpreter::IsStarted())
        return false;
    return RunSimpleStringGuarded(text);
}

void ScriptWorldManager::ReleaseLevelCallables()
{
    PyObject* start = mLevelStart;
    PyObject* end = mLevelEnd;
    mLevelStart = mLevelEnd = nullptr;
    Py_XDECREF(start);
    Py_XDECREF(end);
    for (Identity& identity : mIdentities)
    {
        PyObject* number = identity.number;
        identity = Identity{};
        Py_XDECREF(number);
    }
}

PyObject* ScriptWorldManager::SenderIdentity(const void* sender)
{
    // Open addressing on the address: a sender's number is found within a few slots of its
    // home; when that run is full, the home slot's number makes way.
    constexpr int32_t kProbes = 16;
    const uint64_t key = uint64_t(reinterpret_cast<uintptr_t>(sender)) >> 3;
    const int32_t home = int32_t((key * 0x9E3779B97F4A7C15ull) >> 54) & (kIdentities - 1);
    Identity* free = nullptr;
    for (int32_t probe = 0; probe < kProbes; ++probe)
    {
        Identity& identity = mIdentities[(home + probe) & (kIdentities - 1)];
        if (identity.number && identity.sender == sender)
        {
            Py_INCREF(identity.number);
            return identity.number;
        }
        if (!identity.number && !free)
            free = &identity;
    }
    PyObject* number = PyLong_FromVoidPtr(const_cast<void*>(sender));
    if (!number)
        return nullptr;
    Identity& slot = free ? *free : mIdentities[home];
    PyObject* old = slot.number;
    slot = {sender, number};
    Py_XDECREF(old);
    Py_INCREF(number);
    return number;
}

TsActor* ScriptWorldManager::ActorOfNode(W3dNode* node) const
{
    for (; node; node = node->GetParent())
    {
        if (mHero && mHero->GetNode() == node)
            return mHero;
        for (const HbPtrListNode* entry = mActors.GetHead(); entry; entry = entry->next)
            if (auto* actor = static_cast<TsActor*>(entry->value); actor->GetNode() == node)
                return actor;
    }
    return nullptr;
}
