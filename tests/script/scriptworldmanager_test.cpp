// The script world's start-up: the game modules in their order with their constants, the
// search path, the first script imported from a pack archive, its unload, and a stop
// followed by a new start.
#include "hbpack.h"
#include "hbresource.h"
#include "hbvariable.h"
#include "herostateregistry.h"
#include "script_fixture.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsactortyperegistry.h"
#include "tsfamilytable.h"
#include "tsskillregistry.h"

#include <Python.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using scripttest::Eval;
using scripttest::Exec;
using scripttest::ScriptTest;

namespace
{

// What the fills and registrations saw, while a test listens.
std::vector<std::string>* gSeen = nullptr;
// The manager of the running test. The skill and state registrations are plain functions without a
// user pointer, so they reach the world through this global. SetUp sets it, and TearDown clears it
// before the manager is deleted.
ScriptWorldManager* gWorld = nullptr;

// See walks this table and not sys.modules, so a recorded text names the modules in this order,
// whatever order they were made in. A change of order here has to be followed in the expected
// texts of the first test.
const char* const kWatched[] = {"location", "skills", "sound", "states", "pyactor_tools", "event",
                                "family",   "actors_type", "pend_a", "pend_null", "pend_b", "mark"};

// Appends one text to the listening test's list: the caller's label, then the watched modules that
// are in sys.modules at this moment. With location and skills present, a call for "skills" records
// "skills: location skills".
void See(const std::string& who)
{
    if (!gSeen)
        return;
    std::string text = who + ":";
    // The module dictionary and the items looked up in it are borrowed references, so nothing is
    // released here.
    PyObject* modules = PyImport_GetModuleDict();
    for (const char* name : kWatched)
        if (PyDict_GetItemString(modules, name))
            text += std::string(" ") + name;
    gSeen->push_back(text);
}

// The number is there to be recognised: when skills.walk() returns 42 in a script, the function
// added through TsSkillRegistry has arrived in the module as a callable.
PyObject* SkillWalk(PyObject*, PyObject*)
{
    return PyLong_FromLong(42);
}

int SkillRegistration()
{
    // The registration stays in the singleton for the rest of the program, while both globals are
    // null outside the tests of this fixture. It then adds nothing and still returns 1.
    if (gSeen && gWorld)
    {
        See("skills");
        gWorld->AddSkillConstant("SK_WALK", 3);
        TsSkillRegistry::Instance()->AddFunction("walk", SkillWalk);
    }
    return 1;
}

int StateRegistration()
{
    if (gSeen && gWorld)
    {
        // Recorded before the constant is added, so the text shows how far the start had come when
        // the states module asked for its constants.
        See("states");
        gWorld->AddStateConstant("HS_RUN", 7);
    }
    return 1;
}

/// A name of __main__ (borrowed), or null.
PyObject* MainItem(const char* name)
{
    return PyDict_GetItemString(scripttest::MainDict(), name);
}

// Shared by the pending modules. The label comes from the module itself and the registered
// argument is stored as ARG, so a module filled with another one's argument would show: pend_b has
// to read 6, not the 5 of pend_a.
void PendingFill(PyObject* module, int32_t argument)
{
    See(PyModule_GetName(module));
    PyObject* value = PyLong_FromLong(argument);
    // PyModule_AddObject takes over the reference when it succeeds, which is why value is not
    // released here.
    PyModule_AddObject(module, "ARG", value);
}

class ScriptWorldStart : public ScriptTest
{
protected:
    static void SetUpTestSuite()
    {
        // Callbacks of the singletons stay registered; they act only while a test listens. Once
        // a program: the suites derived from this one run this too, in any order.
        static bool registered = false;
        if (registered)
            return;
        registered = true;
        TsSkillRegistry::Instance()->AddRegistration(SkillRegistration);
        HeroStateRegistry::Instance()->AddRegistration(StateRegistration);
    }

    void SetUp() override
    {
        ScriptTest::SetUp();
        mWorld = new ScriptWorldManager();
        gWorld = mWorld;
        gSeen = &mSeen;
        // Each test makes its own start, because the modules and the search path are built there:
        // hooks, pending modules and variables have to be set before StartScripting to have an
        // effect.
        mWorld->StopScripting();
        // A PYTHON_ROOT_PATH left by another test would change the last entry of sys.path.
        HbVariableClearAllForTest();
    }
    void TearDown() override
    {
        // The globals are cleared first, so a registration called from here on finds no listener
        // and touches neither mSeen nor the manager about to be deleted.
        gSeen = nullptr;
        gWorld = nullptr;
        mWorld->StopScripting();
        delete mWorld;
        HbVariableClearAllForTest();
        ScriptTest::TearDown();
    }

    std::vector<std::string> mSeen;
    ScriptWorldManager* mWorld = nullptr;
};

TEST_F(ScriptWorldStart, ModulesAreMadeInTheirOrderAndEachFillSeesTheEarlierOnes)
{
    // The table is a singleton that outlives the test, so the entry is added only if it is not
    // there yet. The expected texts below count on a family module.
    if (!TsFamilyTable::Instance()->FindByName("HeroFamily"))
        TsFamilyTable::Instance()->AddEntry("HeroFamily", 1);
    ScriptWorldHooks& hooks = mWorld->Hooks();
    hooks.fillSoundModule = [](PyObject*) { See("sound"); };
    hooks.fillActorToolsModule = [](PyObject*) { See("pyactor_tools"); };
    hooks.makeMarkModule = [] {
        // Recorded before the module exists, unlike the fills, which are handed a module that is
        // already in sys.modules. That is why the expected text for "mark" does not contain mark
        // itself.
        See("mark");
        PyObject* mark = PyModule_New("mark");
        PyDict_SetItemString(PyImport_GetModuleDict(), "mark", mark);
        // PyDict_SetItemString takes its own reference, so the one from PyModule_New is given
        // back.
        Py_DECREF(mark);
    };
    EXPECT_EQ(mWorld->RegisterPendingModule("pend_a", PendingFill, 5), 5);
    // A null fill stands between two working ones to show that it is passed over without ending
    // the round: pend_b is still made after it.
    mWorld->RegisterPendingModule("pend_null", nullptr, 0);
    mWorld->RegisterPendingModule("pend_b", PendingFill, 6);
    mWorld->StartScripting();
    ASSERT_EQ(mWorld->IsScriptingStarted(), 1);
    EXPECT_NE(mWorld->GetMainThreadState(), nullptr);

    // actors_type shows only when some test of this program registered a type before.
    std::string types = TsActorTypeRegistry::Instance()->GetCount() > 0 ? " actors_type" : "";
    // One text for each recorded call, in call order. Each fill sees its own module and the
    // earlier ones; event and family have no text of their own and show up first in the one of
    // pend_a, which places them between pyactor_tools and the pending modules.
    std::vector<std::string> expected = {
        "skills: location skills",
        "sound: location skills sound",
        "states: location skills sound states",
        "pyactor_tools: location skills sound states pyactor_tools",
        "pend_a: location skills sound states pyactor_tools event family" + types + " pend_a",
        "pend_b: location skills sound states pyactor_tools event family" + types + " pend_a pend_b",
        "mark: location skills sound states pyactor_tools event family" + types + " pend_a pend_b",
    };
    EXPECT_EQ(mSeen, expected);
    EXPECT_EQ(Eval("'pend_null' in __import__('sys').modules"), "False") << "a null fill makes no module";
    EXPECT_EQ(Eval("'mark' in __import__('sys').modules"), "True");
    EXPECT_EQ(Eval("__import__('pend_b').ARG"), "6");

    // One integer type: the constants are checked by value.
    ASSERT_EQ(Exec("import skills, states, event, location, sound, pyactor_tools"), "");
    // The registration adds only SK_WALK and walk, so the two MS_ constants have to come from the
    // start itself.
    EXPECT_EQ(Eval("(skills.MS_SUCCEEDED, skills.MS_FAILED, skills.SK_WALK, skills.walk())"), "(2, 8, 3, 42)");
    EXPECT_EQ(Eval("states.HS_RUN"), "7");
    // The last number counts the public names of the event module. A constant added to or taken
    // from it changes the 32, even if the six values before it stay right.
    EXPECT_EQ(Eval("(event.distanceIn, event.distanceInColl, event.timer4, event.contextAction, "
                   "event.skillError, event.block, len([n for n in dir(event) if not n.startswith('_')]))"),
              "(1, 15, 259, 513, 519, 524, 32)");
    EXPECT_EQ(Eval("[n for n in dir(sound) + dir(pyactor_tools) + dir(location) if not n.startswith('_')]"), "[]")
        << "modules whose owners fill nothing stay empty";
    EXPECT_EQ(Eval("__PythonWin__"), "0");

    // Registering after the start waits for the next one.
    mWorld->RegisterPendingModule("pend_late", PendingFill, 1);
    EXPECT_EQ(Eval("'pend_late' in __import__('sys').modules"), "False");
}

TEST_F(ScriptWorldStart, TheRootComesLastOnTheSearchPathOnce)
{
    // The setters are captureless lambdas held as plain function pointers. The third case sets the
    // right name with a real value, and the default root has to be used as if the variable were
    // absent.
    const struct
    {
        const char* name;
        void (*set)();
        const char* root;
    } cases[] = {
        {"no variable", [] {}, "s:\\code_scenarique"},
        {"a string variable", [] { HbSetStringVariable("PYTHON_ROOT_PATH", "roots\\game"); }, "roots\\game"},
        {"a variable of another type", [] { HbSetRealVariable("PYTHON_ROOT_PATH", 1.5f); }, "s:\\code_scenarique"},
    };
    for (const auto& c : cases)
    {
        // The root is read at the start, so each case stops, clears the variables, sets its own
        // and starts again. In another order it would see the root of the case before.
        mWorld->StopScripting();
        HbVariableClearAllForTest();
        c.set();
        mWorld->StartScripting();
        ASSERT_EQ(Exec("import sys\npath = list(sys.path)"), "") << c.name;
        // The interpreter's own library folders lie between the empty entry and the root.
        EXPECT_EQ(Eval("path[0]"), "''") << c.name;
        // The expected root goes through Python as a raw string, so both sides are compared in the
        // same printed form, with backslashes doubled: s:\code_scenarique reads
        // 's:\\code_scenarique' on either side.
        EXPECT_EQ(Eval("path[-1]"), Eval("r'" + std::string(c.root) + "'")) << c.name;
        EXPECT_EQ(Eval("path.count(path[-1])"), "1") << c.name;
        // The empty entry and the root alone would make 2; more than that shows that the library
        // folders were kept.
        EXPECT_GT(std::stoi(Eval("len(path)")), 2) << c.name;
    }
}

// The edge cases fix the rules: a path without a backslash is its own directory part, a dot in a
// folder name ends nothing, and just the last extension is cut, so "a\b.c.py" gives "b.c". After a
// trailing backslash the name is empty.
TEST(ScriptWorldPaths, DirectoryPartAndModuleName)
{
    const struct
    {
        const char* path;
        const char* directory;
        const char* name;
    } cases[] = {
        {"levels\\w1\\start.py", "levels\\w1", "start"},
        {"start.py", "start.py", "start"},
        {"levels\\w1.d\\start", "levels\\w1.d", "start"},
        {"a\\b.c.py", "a", "b.c"},
        {"", "", ""},
        {"levels\\", "levels", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ScriptGetDirectoryPart(c.path), c.directory) << c.path;
        EXPECT_EQ(ScriptGetModuleName(c.path), c.name) << c.path;
    }
}

// The first script from a pack archive; resource paths and the pack are undone afterwards.
class ScriptWorldImport : public ScriptWorldStart
{
protected:
    void SetUp() override
    {
        ScriptWorldStart::SetUp();
        // The process id keeps the folders of test programs running at the same time apart.
        mDir = std::filesystem::temp_directory_path() / ("script_world_" + std::to_string(::getpid()));
        std::filesystem::create_directories(mDir);
        mPack = (mDir / "START.PAK").string();
        HbPackArchive writer;
        ASSERT_TRUE(writer.Open(mPack.c_str(), "wb"));
        std::string source = "LEVEL_NAME = 'w1'\r\nlog = []\r\n"
                             "def begin():\r\n    log.append('begin')\r\n"
                             "def end():\r\n    log.append('end')\r\n";
        ASSERT_EQ(writer.AddEntry("levels\\w1\\start_level.py", source.data(), source.size()), 1);
        // The archive is closed before it is mounted, so that the mount reads a finished file.
        writer.Close();
        HbPackSet* set = HbPackSet::Instance();
        set->SetEnabled(1);
        ASSERT_EQ(set->Mount(mPack.c_str()), 1);
        mWorld->StartScripting();
    }
    void TearDown() override
    {
        for (const std::string& id : mIds)
            HbResourceManager::Instance()->RemovePath(id.c_str());
        HbPackSet* set = HbPackSet::Instance();
        // Takes down whatever is mounted, including a pack that a test mounted itself, before the
        // folder with the pack files is removed.
        while (set->GetMountedCount() > 0)
            set->Unmount(nullptr);
        set->SetEnabled(0);
        set->SetDiskFallback(0);
        std::error_code ignored;
        // The overload with an error code does not throw, so a file that cannot be removed does
        // not keep the base TearDown from running.
        std::filesystem::remove_all(mDir, ignored);
        ScriptWorldStart::TearDown();
    }
    // Resource paths live in a singleton. The id is remembered so that TearDown can remove it and
    // later tests do not find it declared.
    void Declare(const std::string& id, const std::string& path)
    {
        HbResourceManager::Instance()->AddPath(id.c_str(), path.c_str());
        mIds.push_back(id);
    }

    std::filesystem::path mDir;
    std::string mPack;
    std::vector<std::string> mIds;
};

TEST_F(ScriptWorldImport, TheFirstScriptComesFromAPackIntoMainAndItsFolderJoinsThePathOnce)
{
    Declare("START_PY", "levels\\w1\\start_level.py");
    mWorld->ImportScriptResource("START_PY");
    // The second import of the same id is what the count of 1 for the folder below is about.
    mWorld->ImportScriptResource("START_PY");
    EXPECT_EQ(mWorld->IsScriptImported(), 1);
    EXPECT_EQ(mWorld->GetFirstScriptId(), "START_PY");
    // The script's names are read without a module prefix: the import puts them into __main__
    // besides entering start_level in sys.modules.
    EXPECT_EQ(Eval("LEVEL_NAME"), "'w1'") << LogText();
    EXPECT_EQ(Eval("__import__('sys').path.count('levels\\\\w1')"), "1");
    EXPECT_EQ(Eval("'start_level' in __import__('sys').modules"), "True");

    // Unloading ends the started level first.
    mWorld->SetLevelCallbacks(MainItem("begin"), MainItem("end"));
    mWorld->StartLevelScript();
    EXPECT_EQ(mWorld->IsLevelStarted(), 1);
    mWorld->UnloadScriptModule();
    EXPECT_EQ(mWorld->IsLevelStarted(), 0);
    // The log is read after the unload, so the names copied into __main__ outlive the module, and
    // end ran exactly once.
    EXPECT_EQ(Eval("log"), "['begin', 'end']");
    EXPECT_EQ(mWorld->IsScriptImported(), 0);
    EXPECT_EQ(Eval("'start_level' in __import__('sys').modules"), "False");
    EXPECT_EQ(Eval("__import__('sys').path.count('levels\\\\w1')"), "1") << "the folder stays";
    mWorld->UnloadScriptModule();
    EXPECT_EQ(Eval("log"), "['begin', 'end']") << "a second unload does nothing";

    // Stop, start, import again: a fresh interpreter takes the script again.
    mWorld->StopScripting();
    EXPECT_EQ(mWorld->IsScriptingStarted(), 0);
    EXPECT_EQ(mWorld->GetMainThreadState(), nullptr);
    mWorld->StartScripting();
    // Shows that __main__ is new after the restart; otherwise the next check could pass on names
    // left from the first import.
    EXPECT_EQ(Eval("'LEVEL_NAME' in globals()"), "False");
    mWorld->ImportScriptResource("START_PY");
    EXPECT_EQ(Eval("(LEVEL_NAME, log)"), "('w1', [])");
}

TEST_F(ScriptWorldImport, ALongScriptIsReadToItsLastLineFromTheDiskAndFromAPack)
{
    // Scripts whose size crosses the reading's chunks and the file layer's buffers: a name the
    // last line defines is there after the import, whether the file lies loose or in a pack.
    const size_t sizes[] = {4095, 4096, 4097, 8192, 8193, 12289, 70001};
    // Written as the fixture's pack is, with no pack mounted.
    HbPackSet* set = HbPackSet::Instance();
    // Takes down the fixture's pack, the only one mounted here, before the pack layer is switched
    // off.
    set->Unmount(nullptr);
    set->SetEnabled(0);
    HbPackArchive writer;
    const std::string pack = (mDir / "LONG.PAK").string();
    ASSERT_TRUE(writer.Open(pack.c_str(), "wb"));
    std::filesystem::create_directories(mDir / "levels" / "w2");
    std::vector<std::pair<std::string, std::string>> scripts; // id, the name its last line defines
    for (size_t size : sizes)
        for (bool packed : {false, true})
        {
            const std::string tag = std::to_string(size) + (packed ? "_packed" : "_loose");
            const std::string last = "TAIL_" + tag + " = " + std::to_string(size) + "\r\n";
            std::string source = "HEAD_" + tag + " = 1\r\n";
            // Fills up with comment lines to the exact size. For 4095 loose, head and tail take 21
            // and 24 bytes, leaving 4050: 57 lines of 70 bytes and one of 60. The newline is
            // counted in each line, so even a rest of 1 byte comes out right, as a bare newline.
            while (source.size() + last.size() < size)
                source += std::string(std::min<size_t>(70, size - source.size() - last.size()) - 1, '#') + "\n";
            source += last;
            ASSERT_EQ(source.size(), size);
            const std::string file = "long_" + tag + ".py";
            if (packed)
            {
                ASSERT_EQ(writer.AddEntry(("levels\\w3\\" + file).c_str(), source.data(), source.size()), 1);
                Declare("LONG_" + tag, "levels\\w3\\" + file);
            }
            else
            {
                // Binary mode keeps the line ends as written, so the size on disk is the one
                // tested. The temporary stream closes at the end of the statement, before the file
                // is imported.
                std::ofstream(mDir / "levels" / "w2" / file, std::ios::binary) << source;
                Declare("LONG_" + tag, mDir.string() + "\\levels\\w2\\" + file);
            }
            scripts.emplace_back("LONG_" + tag, "TAIL_" + tag);
        }
    writer.Close();
    // As the game's resource groups mount theirs: what no pack holds is read from the disk.
    set->SetEnabled(1);
    set->SetDiskFallback(1);
    ASSERT_EQ(set->Mount(pack.c_str()), 1);
    for (const auto& [id, tail] : scripts)
    {
        SCOPED_TRACE(id);
        mWorld->ImportScriptResource(id.c_str());
        EXPECT_EQ(Eval("'" + tail + "' in globals()"), "True") << LogText();
        mWorld->UnloadScriptModule();
    }
}

TEST_F(ScriptWorldImport, UnusableModuleNamesAreRefusedAndFailuresLeaveNoErrorSet)
{
    // One character over the limit is refused before any import is tried, while a name of exactly
    // the limit passes that check and fails later, because no such module exists.
    const std::string longName(kScriptMaxModuleNameLength + 1, 'm');
    const std::string fitting(kScriptMaxModuleNameLength, 'f');
    const struct
    {
        const char* id;
        std::string path; ///< empty: not declared
        const char* logged;
    } cases[] = {
        {"NOFILE_PY", "", "no usable module name"},
        {"LONG_PY", "levels\\" + longName + ".py", "no usable module name"},
        {"FITTING_PY", "levels\\" + fitting + ".py", "ModuleNotFoundError"},
        {"MISSING_PY", "levels\\w9\\absent.py", "ModuleNotFoundError"},
    };
    for (const auto& c : cases)
    {
        if (!c.path.empty())
            Declare(c.id, c.path);
        // The search for the message starts at this offset. Two cases expect the same text as the
        // one before them, which would otherwise satisfy them.
        size_t before = LogText().size();
        mWorld->ImportScriptResource(c.id);
        EXPECT_FALSE(PyErr_Occurred()) << c.id;
        EXPECT_EQ(mWorld->IsScriptImported(), 1) << c.id << ": set even when the import failed";
        EXPECT_NE(LogText().find(c.logged, before), std::string::npos) << c.id << "\n" << LogText();
        // The module is not in sys.modules: its removal's error is printed and cleared.
        mWorld->UnloadScriptModule();
        EXPECT_FALSE(PyErr_Occurred()) << c.id;
        EXPECT_EQ(mWorld->IsScriptImported(), 0) << c.id;
    }
}

// PyErr_Print ends the process on a SystemExit, so the SystemExit cases also show that RunString
// handles it otherwise: the test itself would not get past them.
TEST_F(ScriptWorldStart, RunStringReportsWhetherTheTextRan)
{
    mWorld->StartScripting();
    EXPECT_TRUE(mWorld->RunString("ran_here = 1"));
    EXPECT_EQ(Eval("ran_here"), "1");
    // A failing text is printed and cleared, whatever it raised: a SystemExit too (the process
    // goes on), also from an exception hook a script set.
    const struct
    {
        const char* text;
        const char* printed;
    } failing[] = {
        {"raise ValueError('no')", "ValueError: no"},
        {"import sys\nsys.exit(3)", "SystemExit: 3"},
        {"raise SystemExit('leaving')", "SystemExit: leaving"},
        {"import sys\ndef _hook(*args):\n    raise SystemExit(5)\nsys.excepthook = _hook\nraise KeyError('hooked')",
         "KeyError: 'hooked'"},
    };
    // The case with the hook has to stay last, since the hook remains installed after its text has
    // failed and would handle the errors of any case behind it.
    for (const auto& f : failing)
    {
        EXPECT_FALSE(mWorld->RunString(f.text)) << f.text;
        EXPECT_FALSE(PyErr_Occurred()) << f.text;
        EXPECT_NE(LogText().find(f.printed), std::string::npos) << f.text << "\n" << LogText();
    }
    EXPECT_NE(LogText().find("Error in sys.excepthook:"), std::string::npos) << LogText();
    // Puts the interpreter's own hook back and shows that texts still run after the failures.
    EXPECT_TRUE(mWorld->RunString("import sys\nsys.excepthook = sys.__excepthook__\nran_after = 2"));
    EXPECT_EQ(Eval("ran_after"), "2");
}

} // namespace
