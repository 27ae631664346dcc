// The interpreter's start and stop, its isolation, memory adapter, log and
// file-layer imports.
#include "hbmemory.h"
#include "hbpack.h"
#include "script_fixture.h"
#include "uthread.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using scripttest::Eval;
using scripttest::Exec;
using scripttest::ScriptTest;

namespace
{

// The interpreter is kept between tests; it is finalised once at the end so that
// leak checking sees an orderly shut-down.
class StopInterpreterAtEnd : public ::testing::Environment
{
public:
    // GoogleTest runs this once, after the last test of the program, so single tests may leave the
    // interpreter running.
    void TearDown() override { ScriptInterpreter::Stop(); }
};
// Initialising this variable registers the environment before the tests start. GoogleTest takes
// ownership of the object, so it is not deleted here.
[[maybe_unused]] ::testing::Environment* const gStopAtEnd =
    ::testing::AddGlobalTestEnvironment(new StopInterpreterAtEnd);

TEST_F(ScriptTest, RestartGivesAWorkingInterpreterWithTheHostPieces)
{
    // The class is a marker in the old __main__: if it were still there after the restart, the
    // namespace would have survived the stop.
    ASSERT_EQ(Exec("class First:\n    def value(self): return 7\n"), "");
    ScriptInterpreter::Stop();
    EXPECT_FALSE(ScriptInterpreter::IsStarted());
    ASSERT_EQ(ScriptInterpreter::Start(), 1);
    EXPECT_EQ(Eval("'First' in globals()"), "False");
    ASSERT_EQ(Exec("class Second:\n    def value(self): return 8\n"), "");
    EXPECT_EQ(Eval("Second().value()"), "8");
    // Eval already returns a repr, so the repr called in the expression adds the inner pair of
    // quotes.
    EXPECT_EQ(Eval("repr(vertex(1, 2, 3))"), "'<1.000000 2.000000 3.000000>'");
    EXPECT_EQ(Exec("import uthread"), "");
    EXPECT_EQ(ScriptInterpreter::Start(), 1) << "a second start while running is a no-op";
}

TEST_F(ScriptTest, FiveHundredRestartsInOneProcessEachGiveAWorkingInterpreter)
{
    // Each round uses what a level does: a microthread stepped until blocked (a greenlet
    // switch), a guarded call (the step watchdog's thread) and vertex().
    ASSERT_EQ(Exec("def ping():\n    return 1\n"), "");
    for (int round = 0; round < 500; ++round)
    {
        // Stopping at the head of the round means that each stop but the first meets a microthread
        // still blocked from the round before, and that the last interpreter is left running for
        // the count after the loop.
        ScriptInterpreter::Stop();
        ASSERT_EQ(ScriptInterpreter::Start(), 1) << "round " << round;
        // The semaphore starts at 0, so claim() blocks and step() returns with the microthread
        // unfinished. ping() looks up round_ when it is called, so its answer proves that this
        // round's namespace is the one in use.
        ASSERT_EQ(Exec("import uthread\n"
                       "s = uthread.semaphore(0)\n"
                       "def body():\n"
                       "    s.claim()\n"
                       "t = uthread.thread(body)\n"
                       "t.step()\n"
                       "v = vertex(1, 2, 3)\n"
                       "def ping():\n"
                       "    return round_\n"
                       "round_ = " +
                       std::to_string(round) + "\n"),
                  "")
            << "round " << round;
        // The dictionary lends this reference, so it is not released, while the result of the
        // guarded call is owned and must be.
        PyObject* ping = PyDict_GetItemString(scripttest::MainDict(), "ping");
        PyObject* result = UthreadGuardedCall(ping, nullptr);
        ASSERT_NE(result, nullptr) << "round " << round;
        EXPECT_EQ(PyLong_AsLong(result), round);
        Py_DECREF(result);
    }
    // 500 microthreads were blocked in all, so a count of 1 shows that each stop cleared away
    // those of its own interpreter.
    EXPECT_EQ(UthreadLiveCount(), 1) << "the blocked microthread of the last round";
}

// An exit handler runs before the microthreads and the vertex type go, so what it makes works;
// script code the finalisation runs after them (a __del__ of what it frees) is refused with a
// RuntimeError, never handed a type that is gone.
TEST_F(ScriptTest, ScriptCodeRunAsTheInterpreterStopsFindsTheHostPiecesOrAClearRefusal)
{
    // In made(), the one claim takes the semaphore from 1 to 0 and the step returns the argument
    // 4, which gives the "4 0" looked for in the log. In Late, the lambda reaches thread through
    // its closure, so assigning it after the lambda is fine. The bare except swallows any refusal,
    // so what is tested there is that the calls return at all.
    ASSERT_EQ(Exec("import atexit, uthread\n"
                   "def made():\n"
                   "    gate = uthread.semaphore(1)\n"
                   "    def body(a):\n"
                   "        gate.claim()\n"
                   "        return a\n"
                   "    print('at exit', uthread.thread(body, 4).step(), gate.claims, repr(vertex(1, 2, 3)),\n"
                   "          uthread.synchronizer(2) is not None)\n"
                   "atexit.register(made)\n"
                   "class Late:\n"
                   "    # Its own hold on the functions: the modules' names are gone by the time it goes.\n"
                   "    def __init__(self):\n"
                   "        body = lambda: 1\n"
                   "        self.makers = (uthread.semaphore, uthread.synchronizer, lambda: thread(body))\n"
                   "        thread = uthread.thread\n"
                   "    def __del__(self):\n"
                   "        for make in self.makers:\n"
                   "            try:\n"
                   "                make()\n"
                   "            except:\n"
                   "                pass\n"
                   "late = Late()\n"),
              "");
    // The exit handlers run inside Stop. The log file belongs to the fixture and stays open, so it
    // can still be read afterwards. The interpreter remains stopped until the next test's SetUp
    // starts it.
    ScriptInterpreter::Stop();
    const std::string log = LogText();
    EXPECT_NE(log.find("at exit 4 0 <1.000000 2.000000 3.000000> True\n"), std::string::npos) << log;
}

TEST_F(ScriptTest, IgnoresTheUsersPythonEnvironment)
{
    // Python looks at these variables when it starts, so a running interpreter would not show
    // whether they are ignored.
    ScriptInterpreter::Stop();
    ::setenv("PYTHONPATH", "/nonexistent/user/path", 1);
    ::setenv("PYTHONHOME", "/nonexistent/home", 1);
    // The answer is kept and checked only after both variables are removed, because a failed
    // ASSERT returns at once and would leave them set for later tests.
    int started = ScriptInterpreter::Start();
    ::unsetenv("PYTHONPATH");
    ::unsetenv("PYTHONHOME");
    ASSERT_EQ(started, 1);
    ASSERT_EQ(Exec("import sys"), "");
    EXPECT_EQ(Eval("sys.path[0]"), "''");
    EXPECT_EQ(Eval("any('nonexistent' in p for p in sys.path)"), "False");
    EXPECT_EQ(Eval("sys.flags.isolated"), "1");
    // The site module is what normally adds the site-packages directories. It must stay out, and
    // greenlet must be importable without it.
    EXPECT_EQ(Eval("'site' in sys.modules"), "False");
    EXPECT_EQ(Eval("__import__('greenlet').__name__"), "'greenlet'");
}

TEST_F(ScriptTest, MemoryAdapterAnswersZeroSizesAndAlignsTo16)
{
    struct Case
    {
        PyMemAllocatorDomain domain;
        const char* name;
    };
    // Python has three allocator domains, each with its own function table, so each is checked by
    // itself.
    for (Case c : {Case{PYMEM_DOMAIN_RAW, "raw"}, Case{PYMEM_DOMAIN_MEM, "mem"}, Case{PYMEM_DOMAIN_OBJ, "obj"}})
    {
        SCOPED_TRACE(c.name);
        PyMemAllocatorEx allocator{};
        // This fills in the domain's function pointers, and the calls below go straight through
        // them and not through Python's own wrappers.
        PyMem_GetAllocator(c.domain, &allocator);
        // Python requires a request for 0 bytes to give a real pointer, since it reads null as out
        // of memory. The block must also be usable as the start of a realloc.
        void* zero = allocator.malloc(allocator.ctx, 0);
        ASSERT_NE(zero, nullptr);
        void* grown = allocator.realloc(allocator.ctx, zero, 40);
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % 16, 0u);
        // The C library's realloc may free the block and return null for size 0. Python's rules do
        // not allow that, so the result is still a live block and has to be freed.
        void* shrunk = allocator.realloc(allocator.ctx, grown, 0);
        ASSERT_NE(shrunk, nullptr) << "a realloc to 0 bytes keeps a valid block";
        allocator.free(allocator.ctx, shrunk);

        auto* zeroed = static_cast<unsigned char*>(allocator.calloc(allocator.ctx, 7, 9));
        ASSERT_NE(zeroed, nullptr);
        int nonZero = 0;
        // 7 x 9 is 63 bytes, and each one is looked at.
        for (int i = 0; i < 63; ++i)
            nonZero += zeroed[i] != 0;
        EXPECT_EQ(nonZero, 0);
        allocator.free(allocator.ctx, zeroed);
        // The product does not fit in size_t. Null is the only right answer, as a block of the
        // wrapped size would be smaller than the caller believes.
        EXPECT_EQ(allocator.calloc(allocator.ctx, SIZE_MAX / 2, 3), nullptr) << "count x size overflow";
    }
}

TEST_F(ScriptTest, ScriptObjectsLiveInTheFrameworksScriptMemory)
{
    if (HbUsesSystemAllocator())
        GTEST_SKIP() << "the system allocator serves every block: no memory is the framework's";
    // Small objects sit in the small-object allocator's arenas, large ones are blocks of
    // their own: both are script memory. The large one stays modest: the arena is the process's,
    // and each stop of the interpreter leaves a few kilobytes of its runtime behind, so that
    // after the five hundred restarts of another test only some hundred kilobytes are left (a
    // block the arena cannot hold is the heap's, as it should be).
    ASSERT_EQ(Exec("small = [float(i) for i in range(2000)]\nlarge = bytearray(16000)"), "");
    // Both references are borrowed and stay valid only until the del at the end of the test.
    PyObject* small = PyDict_GetItemString(scripttest::MainDict(), "small");
    PyObject* large = PyDict_GetItemString(scripttest::MainDict(), "large");
    ASSERT_TRUE(small && large);
    // The addresses checked are those of the first and last float objects, not of the list's own
    // storage.
    for (Py_ssize_t i : {Py_ssize_t(0), Py_ssize_t(1999)})
        EXPECT_EQ(HbMemoryWhere(PyList_GET_ITEM(small, i)), HbMemorySource::Script) << i;
    // The address taken is that of the 16000-byte buffer. The bytearray object itself is small and
    // would only test the small-object arenas again.
    EXPECT_EQ(HbMemoryWhere(PyByteArray_AS_STRING(large)), HbMemorySource::Script);
    ASSERT_EQ(Exec("del small, large"), "");
}

TEST_F(ScriptTest, OutputAndErrorsLandInTheLogAndTheProgramGoesOn)
{
    // PyRun_SimpleString prints an uncaught error to sys.stderr and returns -1, which is what
    // brings the traceback into the log. Exec would fetch and clear the error instead.
    EXPECT_EQ(PyRun_SimpleString("print('hello from a script')"), 0);
    EXPECT_EQ(PyRun_SimpleString("raise ValueError('level script broke')"), -1);
    EXPECT_EQ(PyRun_SimpleString("import no_such_level_script"), -1);
    // The doubled backslash leaves the escape for Python to read. A real NUL in the C++ literal
    // would cut the script short at that point.
    EXPECT_EQ(PyRun_SimpleString("import sys\nsys.stderr.write('direct\\0text\\n')"), 0);
    EXPECT_FALSE(PyErr_Occurred());
    std::string log = LogText();
    EXPECT_NE(log.find("hello from a script\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ValueError: level script broke"), std::string::npos) << log;
    EXPECT_NE(log.find("ModuleNotFoundError: No module named 'no_such_level_script'"), std::string::npos) << log;
    // The length is given because the string would otherwise end at the NUL: 6 + 1 + 4 + 1 = 12
    // bytes.
    EXPECT_NE(log.find(std::string("direct\0text\n", 12)), std::string::npos) << "bytes after a NUL are kept";
    EXPECT_EQ(Eval("1 + 1"), "2");
}

TEST_F(ScriptTest, ScenaricImportFailsCleanlyUntilItsOwnerInstallsIt)
{
    ScriptInterpreter::SetScenaricInit(nullptr);
    EXPECT_EQ(Exec("import scenaric"), "ImportError: the scenaric module is not available");
    // The definition is static because a module keeps pointing at it for as long as it lives, and
    // because a lambda without captures can then use it.
    static PyModuleDef def = {
        PyModuleDef_HEAD_INIT, "scenaric", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};
    ScriptInterpreter::SetScenaricInit([]() -> PyObject* { return PyModule_Create(&def); });
    // The failed import above must leave nothing behind, or this one would not get as far as the
    // new init function.
    EXPECT_EQ(Exec("import scenaric"), "");
    EXPECT_EQ(Eval("scenaric.__name__"), "'scenaric'");
    ScriptInterpreter::SetScenaricInit(nullptr);
}

// Level scripts: a pack archive under a backslash path, and a disk file whose
// name differs in case from the import.
class ScriptImportTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // The base comes first so that the interpreter and its log are ready. The process id in
        // the directory name keeps test programs running side by side apart.
        ScriptTest::SetUp();
        mDir = std::filesystem::temp_directory_path() / ("script_import_" + std::to_string(::getpid()));
        std::filesystem::create_directories(mDir / "Levels" / "W1");
    }
    void TearDown() override
    {
        // The pack set is shared by the whole process, so everything mounted is taken off and the
        // switches are put back, or later imports could be served from this archive.
        HbPackSet* set = HbPackSet::Instance();
        while (set->GetMountedCount() > 0)
            set->Unmount(nullptr);
        set->SetEnabled(0);
        set->SetDiskFallback(0);
        // The interpreter outlives the test, so its path entries and loaded modules must go, or a
        // later import would be answered from sys.modules without reading a file. The slice
        // assignment keeps the same list object.
        Exec("import sys\nsys.path[:] = [p for p in sys.path if 'script_import_' not in p and 'packlevels' not in p]\n"
             "for m in ('packed_level', 'mixed_case', 'crlf_level'): sys.modules.pop(m, None)");
        std::error_code ignored;
        std::filesystem::remove_all(mDir, ignored);
        // The base goes last because it closes the log, and the script above may still write to
        // it.
        ScriptTest::TearDown();
    }
    std::filesystem::path mDir;
};

TEST_F(ScriptImportTest, ImportsAModuleFromAPackArchiveUnderABackslashPath)
{
    std::string pack = (mDir / "LEVELS.PAK").string();
    {
        HbPackArchive writer;
        ASSERT_TRUE(writer.Open(pack.c_str(), "wb"));
        // The lines end in CR LF, so the import also has to cope with Windows line endings in
        // packed source.
        std::string source = "GREETING = 'from the pack'\r\ndef twice(x):\r\n    return 2 * x\r\n";
        ASSERT_EQ(writer.AddEntry("packlevels\\w1l1\\packed_level.py", source.data(), source.size()), 1);
        // The archive is closed before it is mounted, so that the reader finds it complete.
        writer.Close();
    }
    HbPackSet* set = HbPackSet::Instance();
    set->SetEnabled(1);
    ASSERT_EQ(set->Mount(pack.c_str()), 1);
    // Four backslashes here are two in the script and one in the path entry, which then matches
    // the entry name packlevels\w1l1\packed_level.py.
    ASSERT_EQ(Exec("import sys\nsys.path.append('packlevels\\\\w1l1')\nimport packed_level"), "");
    EXPECT_EQ(Eval("packed_level.GREETING"), "'from the pack'");
    EXPECT_EQ(Eval("packed_level.twice(21)"), "42");
    // The repr doubles each backslash again, so the module's file name has single ones.
    EXPECT_EQ(Eval("packed_level.__file__"), "'packlevels\\\\w1l1\\\\packed_level.py'");
}

TEST_F(ScriptImportTest, ImportsFromDiskWithBackslashesAndAnyCase)
{
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the import.
    std::ofstream(mDir / "Levels" / "W1" / "Mixed_Case.py") << "VALUE = 5\n";
    // The directories were created as Levels and W1 and the file as Mixed_Case.py, so separators
    // and case both differ from what the import asks for.
    std::string entry = mDir.string() + "\\levels\\w1";
    ASSERT_EQ(Exec("import sys\nsys.path.append(r'" + entry + "')\nimport mixed_case"), "");
    EXPECT_EQ(Eval("mixed_case.VALUE"), "5");
    EXPECT_EQ(Exec("import level_that_is_nowhere"), "ModuleNotFoundError: No module named 'level_that_is_nowhere'");
}

// Mutated and truncated script files reach the interpreter only as whole byte
// strings: each import either works or fails with a clean error.
TEST_F(ScriptImportTest, MutatedScriptFilesFailCleanly)
{
    std::string entry = mDir.string() + "\\levels\\w1";
    // A third of the 300 rounds cut the source to a random length, from empty to whole, and the
    // others overwrite one to four bytes; the seed is fixed. The module is dropped from
    // sys.modules each time, otherwise the import would return the earlier one and never read the
    // new file. Anything not derived from Exception would escape the loop and fail the Exec.
    ASSERT_EQ(
        Exec(
            "import sys, random\nsys.path.append(r'" + entry +
            "')\n"
            "source = b'import sys\\r\\nVALUE = [1, 2.5, \\'text\\']\\r\\ndef f(a, *b):\\r\\n    return (a, b)\\r\\n'\n"
            "path = r'" +
            (mDir / "Levels" / "W1" / "crlf_level.py").string() +
            "'\n"
            "rng = random.Random(7)\n"
            "outcomes = set()\n"
            "for i in range(300):\n"
            "    data = bytearray(source)\n"
            "    if i % 3 == 0:\n"
            "        data = data[:rng.randrange(len(data) + 1)]\n"
            "    else:\n"
            "        for k in range(1 + i % 4):\n"
            "            data[rng.randrange(len(data))] = rng.randrange(256)\n"
            "    open(path, 'wb').write(bytes(data))\n"
            "    sys.modules.pop('crlf_level', None)\n"
            "    try:\n"
            "        __import__('crlf_level')\n"
            "        outcomes.add('ok')\n"
            "    except Exception as e:\n"
            "        outcomes.add(type(e).__name__)\n"
            "open(path, 'wb').write(source)\n"
            "sys.modules.pop('crlf_level', None)\n"
            "import crlf_level\n"),
        "");
    // The undamaged source is imported last, which shows that the failed imports left the importer
    // working and that no stale module is served.
    EXPECT_EQ(Eval("crlf_level.f(1, 2)"), "(1, (2,))");
    // Both outcomes have to occur, otherwise the damage was too mild or too heavy to test both
    // ways.
    EXPECT_EQ(Eval("'ok' in outcomes and 'SyntaxError' in outcomes"), "True");
}

} // namespace
