// The level lifecycle: the scene made once by the first level, the level's objects held and
// let go in order when the level ends, actors kept across levels, the keyed callbacks, the
// scenario paths and the level callables held by the script world.
#include "scriptworld_fixture.h"

#include "hbresource.h"
#include "script_fixture.h"
#include "scriptinterpreter.h"
#include "tsevent.h"
#include "tssendevent.h"
#include "w3dlevel.h"
#include "wrenderer.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace scriptworldtest
{
namespace
{

// The resource factories take no arguments, so the world for a new level reaches MakeLevel through
// this variable. A test sets it to null to get a level with no world.
World* gLevelWorld = nullptr;

// Any resource that is not a level; logs its release under the name the test gives it.
class Thing : public HbRoot
{
public:
    ~Thing() override
    {
        // A thing without a name dies silently, so a test chooses which releases appear in the log
        // by naming them.
        if (!mName.empty())
            Log().push_back("released " + mName);
    }
    std::string mName;
};

HbRoot* MakeLevel()
{
    W3dLevel* level = W3dLevel::Create();
    level->SetMainWorld(gLevelWorld);
    return level;
}

HbRoot* MakeThing()
{
    return new Thing();
}

// The object must have come from MakeThing or be a Thing made elsewhere, because the cast is
// unchecked. A null object fails the test but only leaves this helper, and the caller goes on.
void Name(HbRoot* object, const char* name)
{
    ASSERT_NE(object, nullptr) << name;
    static_cast<Thing*>(object)->mName = name;
}

// A scenario database of two paths; "missing" names no mark.
struct Path
{
    std::vector<const char*> names;
};
Path gPaths[2] = {{{"m1", "missing", "m2"}}, {{"m2"}}};
// Only the addresses of these two serve as marks; their values are not read.
int gMarks[2];

// The hooks stand in for the scenario code with the tables above. The database handle is the array
// gPaths itself, a path handle is a pointer into it, and the index is not checked, so it must stay
// below the count of 2.
void InstallScenarioHooks(ScriptWorldHooks& h)
{
    h.createMarkSystem = [](const char* name, W3dLevel*) -> HbRoot* {
        auto* marks = new Thing();
        marks->mName = std::string("marks ") + name;
        return marks;
    };
    h.markSystemSetLevel = [](HbRoot*, W3dLevel* level) { Log().push_back(level ? "marks level" : "marks no level"); };
    h.markSystemDatabase = [](HbRoot*) -> void* { return gPaths; };
    h.databasePathCount = [](void*) -> int32_t { return 2; };
    h.databasePath = [](void* database, int32_t index) -> void* { return static_cast<Path*>(database) + index; };
    h.pathMarkNameCount = [](void* path) -> int32_t { return int32_t(static_cast<Path*>(path)->names.size()); };
    h.pathMarkName = [](void* path, int32_t index) { return static_cast<Path*>(path)->names[size_t(index)]; };
    // A null answer for an unknown name is part of the contract the tests rely on: the loader has
    // to skip that name and carry on with the rest of the path.
    h.databaseFindMark = [](void*, const char* name) -> void* {
        return std::strcmp(name, "m1") == 0 ? &gMarks[0] : std::strcmp(name, "m2") == 0 ? &gMarks[1] : nullptr;
    };
    // The log line names the path and mark by address, so "path 0 gets m2" means the first entry
    // of gPaths received the second mark.
    h.pathAddMark = [](void* path, void* mark) {
        Log().push_back(std::string("path ") + (path == &gPaths[0] ? "0" : "1") + " gets m" +
                        (mark == &gMarks[0] ? "1" : "2"));
    };
}

class ScriptWorldLevel : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        gLevelWorld = mWallWorld;
        // In these tests names such as _W1_TLV are built by the factory for their ending, while
        // names starting with NOWHERE fail to load.
        HbResourceManager::Instance()->RegisterType("TLV", MakeLevel);
        HbResourceManager::Instance()->RegisterType("TXX", MakeThing);
        // The level tests start before any level: no scene.
        mWorld->SetScene(nullptr);
        // With no scene, Make can no longer attach a node to the root, so actors in these tests
        // are made with kNoNode.
        mScene = nullptr;
        ASSERT_EQ(Exec("def begin():\n    note('begin')\n"
                       "def end():\n    note('end')\n"),
                  "");
    }
    void TearDown() override
    {
        // Cleared before the base fixture destroys the wall world, so no factory call can hand out
        // a dead pointer.
        gLevelWorld = nullptr;
        ScriptWorldTest::TearDown();
    }
    // Returns a borrowed reference, or null when the script has not defined the name.
    PyObject* Main(const char* name) { return PyDict_GetItemString(scripttest::MainDict(), name); }
    /// A nodeless listed actor whose release is logged; the list holds its only reference.
    FakeActor* ListedOnly(const char* name)
    {
        FakeActor* actor = Listed(name, {0, 0, 0}, HeroEnemyFamily, kNoNode);
        actor->mLogRelease = true;
        // Make has just put the actor at the back of mActors. The entry must go together with the
        // reference, or TearDown would release the actor a second time. The returned pointer is
        // good only while the actor stays listed.
        mActors.pop_back();
        actor->Release();
        return actor;
    }
};

TEST_F(ScriptWorldLevel, TheFirstLevelMakesTheSceneAndANonLevelLeavesItWithoutOne)
{
    InstallScenarioHooks(mWorld->Hooks());
    // Splines load without a scene, but the graph, the event boxes and the scenario data are
    // refused until a level has made one.
    EXPECT_EQ(mWorld->LoadCinematicSplines("_CS_TXX"), 1) << "splines need no scene";
    EXPECT_EQ(mWorld->LoadAStar("_ANY_TXX"), 0) << "no scene";
    EXPECT_EQ(mWorld->LoadEventBoxes("_ANY_TXX"), 0) << "no scene";
    EXPECT_EQ(mWorld->LoadScenaricData("SCEN"), 0) << "no scene";

    ASSERT_EQ(mWorld->LoadLevel("_W1_TLV"), 1);
    WScene* scene = mWorld->GetScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(WRenderer::Instance()->GetScene(), scene);
    W3dLevel* first = scene->GetLevel();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetMainWorld(), mWallWorld);

    ASSERT_EQ(mWorld->LoadScenaricData("SCEN"), 1);
    EXPECT_EQ(mWorld->GetMarkSystem()->GetRefCount(), 1);
    // A second level reuses the scene and moves the existing mark system over: it is told to drop
    // the old level and then given the new one, which is the "no level", "level" pair in the log.
    ASSERT_EQ(mWorld->LoadLevel("_W2_TLV"), 1);
    EXPECT_EQ(mWorld->GetScene(), scene) << "made once";
    EXPECT_NE(scene->GetLevel(), nullptr);
    // The factory does produce an object for this name, but not a level. The call fails with the
    // scene already emptied, so a failed load does not bring back the level that was there.
    EXPECT_EQ(mWorld->LoadLevel("_NOT_A_LEVEL_TXX"), 0);
    EXPECT_EQ(scene->GetLevel(), nullptr) << "the old level left before the lookup";
    EXPECT_EQ(mWorld->LoadLevel("NOWHERE_TLV"), 0);
    // The scene still exists here, but it has no level. The refused load also releases the old
    // mark system, the last line in the expected log.
    EXPECT_EQ(mWorld->LoadScenaricData("SCEN"), 0) << "no level to mark";
    EXPECT_EQ(mWorld->GetMarkSystem(), nullptr);

    std::vector<std::string> expected = {
        "path 0 gets m1", "path 0 gets m2", "path 1 gets m2", // the missing mark is skipped
        "marks no level", "marks level",                        // the second level
        "marks no level",                                       // the non-level
        "released marks SCEN",
    };
    EXPECT_EQ(Log(), expected);

    // The hook is a lambda without captures, and statics are the locals it can still write to.
    static uint32_t sWanted = 0, sExcluded = 0;
    mWorld->Hooks().eventBoxesLoad = [](HbRoot*, uint32_t wanted, uint32_t excluded) {
        sWanted = wanted;
        sExcluded = excluded;
    };
    EXPECT_EQ(mWorld->LoadEventBoxes("_EB_TXX"), 1);
    EXPECT_EQ(sWanted, uint32_t(HeroFamily | HeroEnemyFamily));
    EXPECT_EQ(sExcluded, uint32_t(DofFamily));
    EXPECT_EQ(mWorld->LoadAStar("NOWHERE_TXX"), 0);
    EXPECT_EQ(mWorld->GetAStar(), nullptr);
}

TEST_F(ScriptWorldLevel, WhatTheLevelCouldNotLoadAndTheStartsExceptionAreRecordedByFile)
{
    InstallScenarioHooks(mWorld->Hooks());
    HbResourceManager* resources = HbResourceManager::Instance();
    // A name with a registered path is reported as path plus name, while one without a path, such
    // as NOWHERE_TXX, is reported by name alone.
    resources->AddPath("NOWHERE_TLV", "w9\\level.wl");
    ASSERT_EQ(Exec("def broken():\n    note('begin')\n    raise ValueError('no mark MK_START')\n"), "");
    mWorld->SetLevelCallbacks(Main("broken"), nullptr);
    // The start comes before the failing loads because it clears the record, as the second half of
    // this test shows. Run after them, it would wipe the faults checked below.
    mWorld->StartLevelScript();
    EXPECT_EQ(mWorld->LoadLevel("NOWHERE_TLV"), 0);
    EXPECT_EQ(mWorld->LoadLevel("_NOT_A_LEVEL_TXX"), 0);
    EXPECT_EQ(mWorld->LoadAStar("NOWHERE_TXX"), 0);
    EXPECT_EQ(mWorld->LoadEventBoxes("NOWHERE_TXX"), 0);
    EXPECT_EQ(mWorld->LoadCinematicSplines("NOWHERE_SDB"), 0);
    mWorld->Hooks().createMarkSystem = [](const char*, W3dLevel*) -> HbRoot* { return nullptr; };
    EXPECT_EQ(mWorld->LoadScenaricData("SCEN"), 0);
    // A graph of no cell loads, and is a fault.
    mWorld->Hooks().graphCellCount = [](HbRoot*) -> int32_t { return 0; };
    EXPECT_EQ(mWorld->LoadAStar("_AS_TXX"), 1);
    // Faults are kept in the order they happened and repeats are not merged: NOWHERE_TXX appears
    // twice, once for the graph and once for the event boxes.
    const std::vector<std::string> expected = {
        "the level script failed: ValueError: no mark MK_START",
        "w9\\level.wl (NOWHERE_TLV) cannot be loaded",
        "_NOT_A_LEVEL_TXX is not a level",
        "NOWHERE_TXX cannot be loaded",
        "NOWHERE_TXX cannot be loaded",
        "NOWHERE_SDB cannot be loaded",
        "SCEN has no level to lie on",
        "_AS_TXX holds no navigation cell",
    };
    EXPECT_EQ(mWorld->TakeLevelFaults(), expected);
    EXPECT_TRUE(mWorld->TakeLevelFaults().empty()) << "taken once";

    // A level of no world loads, and is a fault; the next start forgets the old record.
    gLevelWorld = nullptr;
    // A return of 1 does not mean a clean load, since a level with no world succeeds and still
    // leaves a fault.
    EXPECT_EQ(mWorld->LoadLevel("_EMPTY_TLV"), 1);
    mWorld->SetLevelCallbacks(Main("begin"), nullptr);
    mWorld->StartLevelScript();
    EXPECT_TRUE(mWorld->TakeLevelFaults().empty());
    EXPECT_EQ(mWorld->LoadLevel("_EMPTY_TLV"), 1);
    EXPECT_EQ(mWorld->TakeLevelFaults(), std::vector<std::string>{"_EMPTY_TLV holds no world to show"});
    // The resource manager is shared between tests, so the path would otherwise stay registered
    // for the next one.
    resources->RemovePath("NOWHERE_TLV");
}

TEST_F(ScriptWorldLevel, EndingALevelLetsGoInOrderOnceAndKeepsStoredActorsInPlace)
{
    ScriptWorldHooks& h = mWorld->Hooks();
    InstallScenarioHooks(h);
    h.eventBoxesFreeIndex = [](HbRoot*) { Log().push_back("boxes index freed"); };
    h.stopAllSoundChannels = [] { Log().push_back("sounds stopped"); };
    h.triggersStopAll = [] { Log().push_back("triggers stopped"); };
    // Actors whose name starts with S count as stored by the script. S1 and S2 should survive the
    // level's end, and b and d should not.
    h.isScriptStored = [](TsActor* actor) -> int32_t { return static_cast<FakeActor*>(actor)->mName[0] == 'S'; };
    // The arguments are the callback, the value passed to it and its key. The level's end runs key
    // 1 only, so "key1 2" is expected and no line from key 0.
    mWorld->AddKeyCallback([](intptr_t a) { Log().push_back("key0 " + std::to_string(a)); }, 1, 0);
    mWorld->AddKeyCallback([](intptr_t a) { Log().push_back("key1 " + std::to_string(a)); }, 2, 1);

    mWorld->ImportScriptResource("NOSCRIPT_PY");
    ASSERT_EQ(mWorld->LoadLevel("_W1_TLV"), 1);
    ASSERT_EQ(mWorld->LoadScenaricData("SCEN"), 1);
    ASSERT_EQ(mWorld->LoadAStar("_AS_TXX"), 1);
    ASSERT_EQ(mWorld->LoadEventBoxes("_EB_TXX"), 1);
    ASSERT_EQ(mWorld->LoadCinematicSplines("_CS_TXX"), 1);
    Name(mWorld->GetAStar(), "astar");
    Name(mWorld->GetEventBoxes(), "boxes");
    Name(mWorld->GetCinematicSplines(), "splines");
    // Stored and other actors alternate in the list, so removing b and d has to work around the
    // ones that stay and leave S1 before S2.
    ListedOnly("S1");
    FakeActor* b = ListedOnly("b");
    ListedOnly("S2");
    ListedOnly("d");
    mWorld->QueueEvent(TsSendEvent{});
    TsSendEvent toB;
    toB.id = kEventHit;
    toB.target = b;
    // One queued event has no target and one points at b, which is about to be freed. Both must
    // leave the queue with the level, so that nothing is delivered to a dead actor.
    mWorld->QueueEvent(toB);
    mWorld->SetLevelCallbacks(Main("begin"), Main("end"));
    mWorld->StartLevelScript();
    EXPECT_EQ(mWorld->IsLevelStarted(), 1);
    Log().clear();

    mWorld->EndLevel();
    // The script's end callable comes first, while the actors and level data still exist. The
    // actors go next, then the marks, graph, boxes and splines, with the boxes' index freed before
    // the boxes. Sounds, triggers and the key callbacks come last.
    std::vector<std::string> expected = {
        "end",
        "released b",
        "released d",
        "released marks SCEN",
        "released astar",
        "boxes index freed",
        "released boxes",
        "released splines",
        "sounds stopped",
        "triggers stopped",
        "key1 2",
    };
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(ListedNames(), "S1 S2");
    EXPECT_EQ(mWorld->GetQueuedCount(), 0);
    EXPECT_EQ(mWorld->GetScene(), nullptr);
    EXPECT_EQ(WRenderer::Instance()->GetScene(), nullptr);
    EXPECT_EQ(mWorld->IsLevelStarted(), 0);

    Log().clear();
    // The first call left the level not started, so the repeat must not run the callable or the
    // hooks again.
    mWorld->EndLevel();
    EXPECT_TRUE(Log().empty()) << "a second end does nothing";
}

/// A listed actor that keeps a reference on another, as a hand keeps what it holds, and lets go
/// of it as it leaves the world.
class HoldingActor : public FakeActor
{
public:
    // By the time this destructor runs, the overridden method still resolves to this class, so
    // whatever is held is released here if the actor never left the world by the usual way.
    ~HoldingActor() override { LetGoOfHeldActors(); }
    void Hold(TsActor* actor)
    {
        // Needs a non-null actor. The extra reference keeps that actor alive even after the world
        // has dropped it from its list.
        actor->AddRef();
        mHeld = actor;
    }
    void LetGoOfHeldActors() override
    {
        FakeActor::LetGoOfHeldActors();
        if (mHeld)
            mHeld->Release();
        // Clearing the pointer makes a second call harmless: the method may run once as the actor
        // leaves the world and again from the destructor.
        mHeld = nullptr;
    }
    TsActor* mHeld = nullptr;
};

TEST_F(ScriptWorldLevel, TheLevelsEndFreesActorsThatHoldEachOtherWhateverTheirOrder)
{
    // A watcher whose registration names a figure that holds the watcher, listed before it: the
    // watcher leaves first, and only its letting go of its registration's target frees the two.
    mWorld->ImportScriptResource("NOSCRIPT_PY");
    ASSERT_EQ(Exec("def watch(*args):\n    pass\n"), "");
    // No reference is taken for the test and neither actor goes into mActors, so after AddActor
    // their lives depend on the list and on each other.
    auto* watcher = new FakeActor();
    auto* figure = new HoldingActor();
    for (auto [actor, name] : {std::pair<FakeActor*, const char*>{watcher, "watcher"}, {figure, "figure"}})
    {
        actor->mName = name;
        actor->mLogRelease = true;
        mWorld->AddActor(actor);
    }
    // This closes the circle: the watcher's registration refers to the figure, and the next line
    // makes the figure hold the watcher. Dropping the list's references alone would leave both
    // alive.
    Register(watcher, kEventSee, "watch", 0.0f, 0.0f, UndefinedFamily, figure);
    figure->Hold(watcher);
    mWorld->SetLevelCallbacks(Main("begin"), Main("end"));
    mWorld->StartLevelScript();
    ASSERT_EQ(mWorld->IsLevelStarted(), 1);
    Log().clear();
    mWorld->EndLevel();
    // The watcher leaves the list first but lives on in the figure's hand. When the figure leaves,
    // it lets go, so the watcher is freed first and the figure right after it.
    const std::vector<std::string> freed = {"end", "released watcher", "released figure"};
    EXPECT_EQ(Log(), freed);
}

TEST_F(ScriptWorldLevel, AfterAScriptFailureTheEndCallableIsSkippedAndTheRestIsDone)
{
    mWorld->Hooks().triggersStopAll = [] { Log().push_back("triggers stopped"); };
    mWorld->ImportScriptResource("NOSCRIPT_PY");
    ASSERT_EQ(Exec("def fail(args):\n    raise RuntimeError('no')\n"), "");
    FakeActor* actor = Listed("T", {0, 0, 0}, HeroEnemyFamily, kNoNode);
    // The callable raises as soon as a hit reaches the actor. Queueing the event and running one
    // frame below delivers it and sets the script failure flag.
    Register(actor, kEventHit, "fail", 0.0f);
    mWorld->SetLevelCallbacks(Main("begin"), Main("end"));
    mWorld->StartLevelScript();
    TsSendEvent hit;
    hit.id = kEventHit;
    hit.target = actor;
    mWorld->QueueEvent(hit);
    Frame(0.02f);
    ASSERT_EQ(mWorld->GetScriptFailure(), 1);
    // Emptied after the failure, so the comparison below would show an "end" line if the callable
    // still ran.
    Log().clear();
    mWorld->EndLevel();
    EXPECT_EQ(Log(), std::vector<std::string>{"triggers stopped"});
    // The actor leaves the world's list even after a failure. The test's own reference keeps the
    // object itself alive until TearDown.
    EXPECT_EQ(mWorld->GetActors().GetCount(), 0);
}

TEST_F(ScriptWorldLevel, RemovingAKeyCallbackRemovesItsFirstRecordOnly)
{
    auto f = [](intptr_t a) { Log().push_back("f " + std::to_string(a)); };
    auto g = [](intptr_t a) { Log().push_back("g " + std::to_string(a)); };
    ScriptWorldManager::KeyCallback unknown = [](intptr_t) {};
    // Here 0 means success, the reverse of the Load methods, and removing a callback that was
    // never added gives 1.
    EXPECT_EQ(mWorld->AddKeyCallback(f, 1, 0), 0);
    mWorld->AddKeyCallback(g, 2, 1);
    mWorld->AddKeyCallback(f, 3, 1);
    // f is registered twice, with key 0 and with key 1. Removal takes the earlier record, so
    // running key 0 logs nothing and key 1 logs "g 2" and then "f 3".
    EXPECT_EQ(mWorld->RemoveKeyCallback(f), 0);
    EXPECT_EQ(mWorld->GetKeyCallbackCount(), 2);
    mWorld->RunKeyCallbacks(0);
    mWorld->RunKeyCallbacks(1);
    EXPECT_EQ(Log(), (std::vector<std::string>{"g 2", "f 3"}));
    EXPECT_EQ(mWorld->RemoveKeyCallback(unknown), 1);
}

TEST_F(ScriptWorldLevel, LevelCallablesAreHeldUntilReplacedOrUnloaded)
{
    // __del__ runs as soon as the last reference goes, so a "gone" line in the log marks the exact
    // moment the script world let go.
    ASSERT_EQ(Exec("class Callable:\n"
                   "    def __init__(self, name): self.name = name\n"
                   "    def __call__(self): note('called ' + self.name)\n"
                   "    def __del__(self): note('gone ' + self.name)\n"),
              "");
    PyObject* first = PyRun_String("Callable('first')", Py_eval_input, scripttest::MainDict(), scripttest::MainDict());
    ASSERT_NE(first, nullptr);
    mWorld->SetLevelCallbacks(first, first);
    // The test gives up its reference at once. If the script world had only borrowed the object,
    // the call below would use freed memory.
    Py_DECREF(first);
    mWorld->StartLevelScript();
    EXPECT_EQ(Log(), std::vector<std::string>{"called first"}) << "the script world's reference kept it";

    PyObject* second = PyRun_String("Callable('second')", Py_eval_input, scripttest::MainDict(), scripttest::MainDict());
    // The first object fills both the start and the end slot. It is gone only when the two are
    // replaced, the end slot by null.
    mWorld->SetLevelCallbacks(second, nullptr);
    Py_DECREF(second);
    EXPECT_EQ(Log().back(), "gone first");

    mWorld->ImportScriptResource("NOSCRIPT_PY");
    Log().clear();
    mWorld->UnloadScriptModule();
    // With the end slot empty, unloading has nothing to call, yet it must still release the start
    // callable.
    EXPECT_EQ(Log(), std::vector<std::string>{"gone second"}) << "no end callable; the start callable let go";
}

// The Python function is made without a self object, so the world reaches it through this pointer,
// which the test sets and clears.
ScriptWorldManager* gClosing = nullptr;

/// What a level script's exit handler may do as the game closes: load the level's data again,
/// with the level itself when asked (load_at_close(True)).
PyObject* LoadAtClose(PyObject*, PyObject* args)
{
    int withLevel = 0;
    // The "p" format takes any object and stores its truth value as 0 or 1.
    if (!PyArg_ParseTuple(args, "p:load_at_close", &withLevel) || !gClosing)
        return nullptr;
    ScriptWorldManager* world = gClosing;
    // Each load returns 1 on success, so the sum tells how many worked: 5 with the level, 4
    // without it.
    const int32_t loaded = (withLevel ? world->LoadLevel("_W1_TLV") : 0) + world->LoadScenaricData("SCEN") +
                           world->LoadAStar("_AS_TXX") + world->LoadEventBoxes("_EB_TXX") +
                           world->LoadCinematicSplines("_CS_TXX");
    Log().push_back("loaded at close " + std::to_string(loaded));
    // Loaded things start without a name. Naming them here is what makes their release show in the
    // log when the stop lets them go.
    Name(world->GetAStar(), "astar");
    Name(world->GetEventBoxes(), "boxes");
    Name(world->GetCinematicSplines(), "splines");
    Py_RETURN_NONE;
}

PyMethodDef gLoadAtCloseDef = {"load_at_close", LoadAtClose, METH_VARARGS, nullptr};

// The close: what an exit handler loads as the interpreter stops goes with the stop, while the
// renderer still runs; what the world held before the stop (a world whose scripting starts
// again on its scene) stays.
TEST_F(ScriptWorldLevel, TheStopReleasesWhatTheExitHandlersLoadedAndKeepsWhatWasHeldBefore)
{
    InstallScenarioHooks(mWorld->Hooks());
    gClosing = mWorld;
    // The cases cover what is held before the stop against what the exit handler loads, including
    // the mix where the scene is old and its data new.
    const struct
    {
        const char* name;
        bool levelBefore;    ///< the level loaded before the stop
        bool dataBefore;     ///< its data too
        const char* handler; ///< the exit handler's call, or none
    } cases[] = {
        {"all held before, nothing loaded at the close", true, true, nullptr},
        {"nothing held before, all loaded at the close", false, false, "load_at_close(True)"},
        {"the level held before, its data loaded at the close", true, false, "load_at_close(False)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.levelBefore)
        {
            ASSERT_EQ(mWorld->LoadLevel("_W1_TLV"), 1);
        }
        if (c.dataBefore)
        {
            ASSERT_EQ(mWorld->LoadScenaricData("SCEN") + mWorld->LoadAStar("_AS_TXX") +
                          mWorld->LoadEventBoxes("_EB_TXX") + mWorld->LoadCinematicSplines("_CS_TXX"),
                      4);
            Name(mWorld->GetAStar(), "astar");
            Name(mWorld->GetEventBoxes(), "boxes");
            Name(mWorld->GetCinematicSplines(), "splines");
        }
        WScene* scene = mWorld->GetScene();
        // Taken before the stop, so the case without a handler can check that the same objects are
        // still held, not merely equal ones.
        const HbRoot* held[] = {mWorld->GetMarkSystem(), mWorld->GetAStar(), mWorld->GetEventBoxes(),
                                mWorld->GetCinematicSplines()};
        if (c.handler)
        {
            PyObject* load = PyCFunction_New(&gLoadAtCloseDef, nullptr);
            // Put into __main__ again for each case that needs it, because the previous round
            // stopped and restarted the interpreter.
            PyDict_SetItemString(scripttest::MainDict(), "load_at_close", load);
            Py_XDECREF(load);
            // The lambda delays the call until the interpreter runs its exit handlers during the
            // stop.
            ASSERT_EQ(Exec(std::string("import atexit\natexit.register(lambda: ") + c.handler + ")"), "");
        }
        Log().clear();

        mWorld->StopScripting();
        // The state is saved before the restart and asserted after it, so a failed check still
        // leaves TearDown a running interpreter.
        const bool stopped = !ScriptInterpreter::IsStarted();
        // The next case, and the fixture's end, on a running interpreter.
        ASSERT_EQ(ScriptInterpreter::Start(), 1);
        ASSERT_TRUE(stopped);
        std::vector<std::string> seen;
        // The hooks also log path and level lines during the loads. Only the load count and the
        // releases matter here.
        std::copy_if(Log().begin(), Log().end(), std::back_inserter(seen),
                     [](const std::string& line)
                     { return line.rfind("loaded at close", 0) == 0 || line.rfind("released", 0) == 0; });
        if (c.handler)
        {
            // Each of them went, the scene too unless it was there before.
            const std::vector<std::string> expected = {c.levelBefore ? "loaded at close 4" : "loaded at close 5",
                                                       "released marks SCEN", "released astar", "released boxes",
                                                       "released splines"};
            // The order of the releases is left open by sorting them, but the first line stays
            // where it is: the load must be logged before anything is released.
            std::sort(seen.begin() + 1, seen.end());
            std::vector<std::string> sorted = expected;
            std::sort(sorted.begin() + 1, sorted.end());
            EXPECT_EQ(seen, sorted) << LogText();
            EXPECT_EQ(mWorld->GetMarkSystem(), nullptr);
            EXPECT_EQ(mWorld->GetAStar(), nullptr);
            EXPECT_EQ(mWorld->GetEventBoxes(), nullptr);
            EXPECT_EQ(mWorld->GetCinematicSplines(), nullptr);
        }
        else
        {
            EXPECT_TRUE(seen.empty()) << LogText();
            EXPECT_EQ(mWorld->GetMarkSystem(), held[0]);
            EXPECT_EQ(mWorld->GetAStar(), held[1]);
            EXPECT_EQ(mWorld->GetEventBoxes(), held[2]);
            EXPECT_EQ(mWorld->GetCinematicSplines(), held[3]);
        }
        // The scene is the one seen before the stop, which is null in the case where the handler
        // itself loaded the level, so that scene must be gone from the renderer as well.
        EXPECT_EQ(mWorld->GetScene(), scene);
        EXPECT_EQ(WRenderer::Instance()->GetScene(), scene);

        // The next case on a world without a level.
        mWorld->SetScene(nullptr);
    }
    // TearDown deletes the world next, and the pointer must not outlive it.
    gClosing = nullptr;
}

} // namespace
} // namespace scriptworldtest
