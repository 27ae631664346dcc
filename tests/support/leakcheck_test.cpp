// The sanitizer build's leak check sees through the interpreter: what a function called by a
// script leaves behind is reported though the interpreter's frames are on its stack, with the
// suppressions the tests run under (tests/lsan.supp), also when the script code runs inside the
// interpreter's finalisation (an exit handler, a __del__ of the modules' teardown).
#include "hbmemory.h"
#include "scriptinterpreter.h"
#include "scriptvertex.h"

#include <Python.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

#if defined(__SANITIZE_ADDRESS__)
// Set in the child run only: the script below calls the planted faults.
constexpr const char* kPlantSwitch = "HB_PLANT_SCRIPT_LEAK";

PyObject* PlantedBlockLeak(PyObject*, PyObject*)
{
    void* volatile block = HbOperatorNew(77);
    static_cast<void>(block);
    Py_RETURN_NONE;
}

// Keeps one reference too many of the object it hands to the script.
PyObject* PlantedReferenceLeak(PyObject*, PyObject*)
{
    PyObject* vertex = ScriptNewVertex(1.0f, 2.0f, 3.0f);
    Py_XINCREF(vertex);
    return vertex;
}

// Called from a script's exit handler and from a __del__ that the modules' teardown runs: both
// run inside the interpreter's finalisation.
PyObject* PlantedExitLeak(PyObject*, PyObject*)
{
    void* volatile block = HbOperatorNew(55);
    static_cast<void>(block);
    Py_RETURN_NONE;
}

// A function registered as an exit handler itself: no script frame runs around it.
PyObject* PlantedHandlerLeak(PyObject*, PyObject*)
{
    void* volatile block = HbOperatorNew(44);
    static_cast<void>(block);
    Py_RETURN_NONE;
}

PyObject* PlantedDelLeak(PyObject*, PyObject*)
{
    void* volatile block = HbOperatorNew(33);
    static_cast<void>(block);
    Py_RETURN_NONE;
}

PyMethodDef gPlanted[] = {
    {"planted_block_leak", PlantedBlockLeak, METH_NOARGS, nullptr},
    {"planted_reference_leak", PlantedReferenceLeak, METH_NOARGS, nullptr},
    {"planted_exit_leak", PlantedExitLeak, METH_NOARGS, nullptr},
    {"planted_del_leak", PlantedDelLeak, METH_NOARGS, nullptr},
    {"planted_handler_leak", PlantedHandlerLeak, METH_NOARGS, nullptr},
};

void RunPlantedLeaks()
{
    ASSERT_EQ(ScriptInterpreter::Start(), 1);
    PyObject* main = PyModule_GetDict(PyImport_AddModule("__main__"));
    for (PyMethodDef& method : gPlanted)
    {
        PyObject* function = PyCFunction_New(&method, nullptr);
        ASSERT_NE(function, nullptr);
        ASSERT_EQ(PyDict_SetItemString(main, method.ml_name, function), 0);
        Py_DECREF(function);
    }
    PyObject* result = PyRun_String("for _ in range(30):\n"
                                    "    planted_block_leak()\n"
                                    "v = planted_reference_leak()\n"
                                    "del v\n"
                                    "import atexit\n"
                                    "def at_exit():\n"
                                    "    for _ in range(20):\n"
                                    "        planted_exit_leak()\n"
                                    "atexit.register(at_exit)\n"
                                    "for _ in range(5):\n"
                                    "    atexit.register(planted_handler_leak)\n"
                                    "class Held:\n"
                                    "    def __del__(self):\n"
                                    "        for _ in range(10):\n"
                                    "            planted_del_leak()\n"
                                    "held = Held()\n",
                                    Py_file_input, main, main);
    EXPECT_NE(result, nullptr);
    Py_XDECREF(result);
    ScriptInterpreter::Stop();
}
#endif

TEST(LeakCheck, ABlockOrAnObjectThatAFunctionCalledByAScriptLeavesBehindIsReported)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the leak check belongs to the sanitizer build";
#else
    if (std::getenv(kPlantSwitch))
    {
        RunPlantedLeaks();
        return;
    }
    // This test again in a process of its own (no shard, no shuffle, no exit marker of the
    // parent's), whose leak report at exit is read here. The interpreter is built without frame
    // pointers: the child's stacks are unwound from the debug information, so that they reach
    // through the interpreter's frames to the planted functions and the test.
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string command = std::string("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX -u GTEST_SHUFFLE ") +
                                "-u TEST_PREMATURE_EXIT_FILE " + kPlantSwitch + "=1 ASAN_OPTIONS='" +
                                (options ? options : "") + ":fast_unwind_on_malloc=0' '" + self +
                                "' --gtest_filter=LeakCheck.* 2>&1";
    std::FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string report;
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, child)) > 0;)
        report.append(chunk, got);
    const int status = pclose(child);
    ASSERT_TRUE(WIFEXITED(status)) << report;
    EXPECT_NE(WEXITSTATUS(status), 0) << report;
    EXPECT_THAT(report, testing::HasSubstr("[  PASSED  ] 1 test")) << "the child's script ran";
    // Each leak the report lists: its size and the stack it was allocated from.
    std::vector<std::string> leaks;
    for (size_t at = report.find("leak of "); at != std::string::npos;)
    {
        const size_t next = report.find("leak of ", at + 1);
        leaks.push_back(report.substr(at, next - at));
        at = next;
    }
    const auto listed = [&](std::initializer_list<const char*> needles)
    {
        for (const std::string& leak : leaks)
        {
            bool all = true;
            for (const char* needle : needles)
                all = all && leak.find(needle) != std::string::npos;
            if (all)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(listed({"2310 byte(s) in 30 object(s)", "PlantedBlockLeak", "libpython", "RunPlantedLeaks"})) << report;
    EXPECT_TRUE(listed({"in 1 object(s)", "ScriptNewVertex", "PlantedReferenceLeak", "libpython"})) << report;
    // Script code run by the finalisation is checked as any other.
    EXPECT_TRUE(listed({"1100 byte(s) in 20 object(s)", "PlantedExitLeak", "libpython"})) << report;
    EXPECT_TRUE(listed({"330 byte(s) in 10 object(s)", "PlantedDelLeak", "libpython"})) << report;
    EXPECT_TRUE(listed({"220 byte(s) in 5 object(s)", "PlantedHandlerLeak", "libpython"})) << report;
#endif
}

} // namespace
