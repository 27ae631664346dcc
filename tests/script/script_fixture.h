// Test helpers for the script host: an interpreter started once and kept, a log
// file per test, and small runners that report a script's result or its error.
#pragma once

#include "hbfile.h"
#include "scriptinterpreter.h"
#include "uthread.h"
#include "win32testhooks.h"

#include <Python.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace scripttest
{

/// The text of the pending error as "Type: message", cleared; empty when none.
inline std::string TakeError()
{
    if (!PyErr_Occurred())
        return {};
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string text = reinterpret_cast<PyTypeObject*>(type)->tp_name;
    if (PyObject* message = value ? PyObject_Str(value) : nullptr)
    {
        text += ": ";
        text += PyUnicode_AsUTF8(message);
        Py_DECREF(message);
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    PyErr_Clear();
    return text;
}

inline PyObject* MainDict()
{
    return PyModule_GetDict(PyImport_AddModule("__main__"));
}

/// Runs statements in __main__; "" when they ran, else the error they raised.
inline std::string Exec(const std::string& code)
{
    PyObject* result = PyRun_String(code.c_str(), Py_file_input, MainDict(), MainDict());
    Py_XDECREF(result);
    return result ? std::string() : TakeError();
}

/// The repr of an expression evaluated in __main__, or "!" + the error it raised.
inline std::string Eval(const std::string& expression)
{
    PyObject* result = PyRun_String(expression.c_str(), Py_eval_input, MainDict(), MainDict());
    if (!result)
        return std::string("!").append(TakeError());
    PyObject* text = PyObject_Repr(result);
    std::string repr = text ? PyUnicode_AsUTF8(text) : "!repr failed";
    Py_XDECREF(text);
    Py_DECREF(result);
    return repr;
}

/// The step watchdog's limit set to the milliseconds given, and its clock held still while this
/// lives and moved only by the scripts' tick() in __main__, a
/// millisecond a call: a step that ticks in an endless loop is stopped after the same script
/// work on any machine, and the interpreter's own work (an import) takes no time. The limit goes
/// back to the default at the end.
class HeldStepClock
{
public:
    explicit HeldStepClock(int limitMs)
    {
        UthreadSetStepTimeLimit(limitMs);
        sMs.store(0);
        UthreadSetStepClock(&Now);
        static PyMethodDef tick = {"tick", &Tick, METH_NOARGS, nullptr};
        PyObject* function = PyCFunction_New(&tick, nullptr);
        PyDict_SetItemString(MainDict(), "tick", function);
        Py_XDECREF(function);
    }
    ~HeldStepClock()
    {
        UthreadSetStepTimeLimit(kUthreadDefaultStepLimitMs);
        UthreadSetStepClock(nullptr);
        if (ScriptInterpreter::IsStarted() && PyDict_DelItemString(MainDict(), "tick") < 0)
            PyErr_Clear();
    }
    HeldStepClock(const HeldStepClock&) = delete;
    HeldStepClock& operator=(const HeldStepClock&) = delete;

    /// The milliseconds ticked since the clock was held.
    static int64_t Milliseconds() { return sMs.load(); }

private:
    static int64_t Now() { return sMs.load(); }
    static PyObject* Tick(PyObject*, PyObject*)
    {
        sMs.fetch_add(1);
        Py_RETURN_NONE;
    }
    static inline std::atomic<int64_t> sMs{0};
};

/// Every test starts with a running interpreter (started once, kept between
/// tests) whose output goes to a log file of the test's own.
class ScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mLog = HbFileWrapCrt(std::tmpfile());
        ASSERT_NE(mLog, nullptr);
        ScriptInterpreter::SetLogFiles(mLog, mLog);
        ASSERT_EQ(ScriptInterpreter::Start(), 1);
        ASSERT_FALSE(PyErr_Occurred());
    }

    void TearDown() override
    {
        EXPECT_FALSE(ScriptInterpreter::IsStarted() && PyErr_Occurred()) << TakeError();
        ScriptInterpreter::SetLogFiles(nullptr, nullptr);
        HbFileClose(mLog);
    }

    /// Everything written to the log so far.
    std::string LogText()
    {
        std::FILE* f = mLog->crt;
        std::fflush(f);
        long end = std::ftell(f);
        std::string text(static_cast<size_t>(end), '\0');
        std::rewind(f);
        size_t got = std::fread(text.data(), 1, text.size(), f);
        text.resize(got);
        std::fseek(f, end, SEEK_SET);
        return text;
    }

    HbFile* mLog = nullptr;
};

} // namespace scripttest
