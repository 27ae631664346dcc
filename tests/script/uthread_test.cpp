// Microthreads: stepping, blocking on semaphores and synchronizers, errors, the
// generator, and their end at finalisation.
#include "script_fixture.h"
#include "uthread.h"

#include <cmath>
#include <cstdlib>
#include <vector>

using scripttest::Eval;
using scripttest::Exec;
using scripttest::HeldStepClock;
using scripttest::ScriptTest;

namespace
{

class UthreadTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // Exec gives the error text of a script, or an empty string when it ran without one, while
        // Eval gives the repr of a value. Each test therefore starts with an empty log list and
        // 200 steps set.
        ScriptTest::SetUp();
        ASSERT_EQ(Exec("import uthread\nuthread.setsteps(200)\nlog = []"), "");
    }
};

TEST_F(UthreadTest, StepRunsUntilBlockedThenToTheEnd)
{
    // The semaphore starts at 0, so claim() blocks. The first step stops there, the second finds
    // it still blocked, and after release() the third runs to the end and returns 2 + 3 = 5. Until
    // then step() answers uthread.working.
    ASSERT_EQ(Exec("s = uthread.semaphore(0)\n"
                   "def body(a, b):\n"
                   "    log.append('start')\n"
                   "    r = s.claim()\n"
                   "    log.append(('resumed', r))\n"
                   "    return a + b\n"
                   "t = uthread.thread(body, 2, 3)"),
              "");
    EXPECT_EQ(Eval("log"), "[]") << "creating runs nothing";
    EXPECT_EQ(Eval("t.step() is uthread.working"), "True");
    EXPECT_EQ(Eval("log"), "['start']");
    EXPECT_EQ(Eval("t.step() is uthread.working"), "True") << "blocked: nothing runs";
    EXPECT_EQ(Eval("log"), "['start']");
    ASSERT_EQ(Exec("s.release()"), "");
    EXPECT_EQ(Eval("t.step()"), "5");
    EXPECT_EQ(Eval("log"), "['start', ('resumed', None)]");
    EXPECT_EQ(Exec("t.step()"), "RuntimeError: trying to step a dead thread");
    // The release went straight to the waiting microthread, so it did not raise the count.
    EXPECT_EQ(Eval("s.claims"), "0");
}

TEST_F(UthreadTest, ThreadArgumentRules)
{
    ASSERT_EQ(Exec("def f(a, b=2):\n    return a + b\n"
                   "def g():\n    return f(1)\n"
                   "class Actor:\n    def act(self, n):\n        return (self.__class__.__name__, n)\n"),
              "");
    struct Case
    {
        const char* statement;
        const char* error;
    };
    // An empty error means that creation succeeds. The others fail at creation, before any step.
    // Defaults are not filled in for the microthread's own function: f takes a and b=2, yet one
    // argument is refused with "expected 2". Actor.act taken from the class is a plain function,
    // so self counts as one of its two arguments.
    const Case cases[] = {
        {"uthread.thread(f, 1)", "TypeError: not enough arguments; expected 2, got 1"},
        {"uthread.thread(f, 1, 2, 3)", "RuntimeError: eval_code3_setup failed line 2005"},
        {"uthread.thread(len, [])", "SystemError: bad args to uthread"},
        {"uthread.thread()", "SystemError: bad args to uthread"},
        {"uthread.thread(Actor.act, 1)", "TypeError: not enough arguments; expected 2, got 1"},
        {"uthread.thread(f, 1, 2)", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Exec(c.statement), c.error) << c.statement;
    // g needs no arguments itself and makes an ordinary call f(1), so b takes its default and the
    // result is 1 + 2 = 3.
    EXPECT_EQ(Eval("uthread.thread(g).step()"), "3") << "defaults apply to calls made inside";
    EXPECT_EQ(Eval("uthread.thread(Actor().act, 4).step()"), "('Actor', 4)") << "a bound method's instance comes first";
    EXPECT_EQ(Eval("uthread.thread(lambda *rest: rest, 1, 2).step()"), "(1, 2)");
}

TEST_F(UthreadTest, StepsSetToZeroRunNothing)
{
    ASSERT_EQ(Exec("def body():\n    log.append(1)\n    return 'done'\nt = uthread.thread(body)\nuthread.setsteps(0)"),
              "");
    // With no steps allowed, step() still answers working and the microthread stays alive, so it
    // can be run once the setting is raised.
    EXPECT_EQ(Eval("[t.step() is uthread.working for i in range(3)]"), "[True, True, True]");
    EXPECT_EQ(Eval("log"), "[]");
    // A setting of 1 is enough for the whole body to run in a single step.
    ASSERT_EQ(Exec("uthread.setsteps(1)"), "");
    EXPECT_EQ(Eval("t.step()"), "'done'");
    EXPECT_EQ(Eval("log"), "[1]");
    EXPECT_EQ(Exec("uthread.setsteps('x')"), "TypeError: 'str' object cannot be interpreted as an integer");
}

TEST_F(UthreadTest, ExceptionInAMicrothreadSurfacesFromStepAndKillsIt)
{
    ASSERT_EQ(Exec("def inner():\n    raise KeyError('lost')\n"
                   "def body():\n    log.append('in')\n    inner()\n"
                   "t = uthread.thread(body)"),
              "");
    // This is a borrowed reference that the main dictionary keeps alive, so it is not released
    // here.
    PyObject* thread = PyDict_GetItemString(scripttest::MainDict(), "t");
    ASSERT_NE(thread, nullptr);
    // Calling step through the C API shows the null result and the pending exception directly,
    // before any script code could handle them.
    PyObject* result = PyObject_CallMethod(thread, "step", nullptr);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(scripttest::TakeError(), "KeyError: 'lost'");
    EXPECT_EQ(Exec("t.step()"), "RuntimeError: trying to step a dead thread");
    // PyRun_SimpleString prints an uncaught exception itself and returns -1, so this time the text
    // is looked for in the log. It runs a new microthread with the same body, which is why 'in'
    // appears twice at the end.
    EXPECT_EQ(PyRun_SimpleString("uthread.thread(body).step()"), -1);
    EXPECT_NE(LogText().find("KeyError: 'lost'"), std::string::npos) << LogText();
    EXPECT_EQ(Eval("log"), "['in', 'in']");
}

TEST_F(UthreadTest, AnEndingMicrothreadLeavesNoErrorSet)
{
    ASSERT_EQ(Exec("def quick():\n    return 'quick'\nq = uthread.thread(quick)"), "");
    PyObject* result = PyObject_CallMethod(PyDict_GetItemString(scripttest::MainDict(), "q"), "step", nullptr);
    ASSERT_NE(result, nullptr);
    // A result returned together with a pending exception would break the C API's contract, so
    // this is checked before any other Python code runs.
    EXPECT_FALSE(PyErr_Occurred());
    Py_DECREF(result);

    // A blocked microthread is ended when its last reference goes: here the
    // semaphore is released from the waiting list first, which the step then
    // finds dead. The error of the code that drops it survives the ending.
    ASSERT_EQ(Exec("s = uthread.semaphore(0)\n"
                   "def body():\n    try:\n        s.claim()\n    finally:\n        log.append('finally')\n"
                   "t = uthread.thread(body)\nt.step()\nw = uthread.thread(body)"),
              "");
    // Here t is blocked inside its try block and w has not started. Comparing with a count taken
    // now keeps the check independent of other live microthreads.
    int before = UthreadLiveCount();
    EXPECT_EQ(Exec("def drop():\n    global w\n    w = None\n    raise ValueError('kept')\n"
                   "try:\n    drop()\nexcept ValueError as e:\n    log.append(str(e))"),
              "");
    EXPECT_EQ(UthreadLiveCount(), before - 1) << "an unstarted microthread just goes";
    // Dropping w adds no 'finally', because its body never entered the try block, and the
    // ValueError raised right after the drop arrives unchanged.
    EXPECT_EQ(Eval("log"), "['kept']");
    ASSERT_EQ(Exec("s.release()"), "");
    // The release made t runnable, so this step leaves claim(), runs the finally block and ends
    // with the body's None.
    EXPECT_EQ(Eval("t.step()"), "None");
    EXPECT_EQ(Eval("log"), "['kept', 'finally']");
    EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(UthreadTest, SemaphoreWakesWaitersFirstComeFirstServed)
{
    // Stepping the three in turn puts them on the waiting list in the order A, B, C.
    ASSERT_EQ(Exec("s = uthread.semaphore(0)\n"
                   "def waiter(name):\n    s.claim()\n    log.append(name)\n"
                   "ts = [uthread.thread(waiter, n) for n in 'ABC']\n"
                   "for t in ts: t.step()\n"),
              "");
    EXPECT_EQ(Eval("s.claims"), "0");
    for (const char* expected : {"['A']", "['A', 'B']", "['A', 'B', 'C']"})
    {
        // The microthreads are stepped in reverse, so the order of the log can come only from the
        // semaphore. After the first release C and B are stepped and stay blocked, then A logs its
        // name. A finished microthread has an empty framestack and is skipped, since stepping it
        // would raise an error.
        ASSERT_EQ(Exec("s.release()\nfor t in reversed(ts):\n    if t.framestack: t.step()"), "");
        EXPECT_EQ(Eval("log"), expected);
    }
    ASSERT_EQ(Exec("s.release()"), "");
    EXPECT_EQ(Eval("s.claims"), "1") << "no waiter left: the count goes up";
    EXPECT_EQ(Exec("s.claim()"), "") << "a free semaphore can be claimed anywhere";
    // The claim before this took the count from 1 to 0 without waiting. This one would have to
    // wait, which only a microthread can do, so it is refused and the count stays at 0.
    EXPECT_EQ(Exec("s.claim()"), "RuntimeError: claim() called outside a microthread");
    EXPECT_EQ(Eval("s.claims"), "0");
    EXPECT_EQ(Exec("uthread.semaphore(1, 2)"), "TypeError: no more than 1 argument");
    // Without an argument the semaphore starts with one free claim.
    EXPECT_EQ(Eval("uthread.semaphore().claims"), "1");
}

TEST_F(UthreadTest, SynchronizerThirdCallerReleasesTheTwoWaiters)
{
    ASSERT_EQ(Exec("y = uthread.synchronizer(3)\n"
                   "def member(name):\n    y.sync()\n    log.append(name)\n"
                   "a, b, c = (uthread.thread(member, n) for n in 'abc')\n"
                   "a.step(); b.step()"),
              "");
    // Both members are blocked in sync(), and each has added 1 to the count.
    EXPECT_EQ(Eval("(y.count, y.maxcount, log)"), "(2, 3, [])");
    EXPECT_EQ(Eval("c.step()"), "None") << "the third caller does not block";
    // The third call completes the group: the count returns to 0 and c runs on at once. The other
    // two are only made runnable, and log their names when they are next stepped.
    EXPECT_EQ(Eval("(y.count, log)"), "(0, ['c'])");
    EXPECT_EQ(Eval("(a.step(), b.step())"), "(None, None)");
    EXPECT_EQ(Eval("log"), "['c', 'a', 'b']");
    EXPECT_EQ(Exec("y.sync()"), "RuntimeError: sync() called outside a microthread");
    // The refused call outside a microthread did not add to the count.
    EXPECT_EQ(Eval("y.count"), "0");
}

TEST_F(UthreadTest, MicrothreadsEndedWhileTheyWaitInABarrierTakeBackTheirCount)
{
    // Stopping the interpreter ends the two members waiting at a barrier of three: each
    // ending takes back what its wait added, so the count the next sync() would test is
    // what the members still waiting left (1, then 0), not 2.
    ASSERT_EQ(Exec("y = uthread.synchronizer(3)\n"
                   "def member(name):\n    try:\n        y.sync()\n    finally:\n"
                   "        print('ended', name, 'count', y.count)\n"
                   "a, b = (uthread.thread(member, n) for n in 'ab')\n"
                   "a.step(); b.step()"),
              "");
    ASSERT_EQ(Eval("y.count"), "2");
    ScriptInterpreter::Stop();
    // The members print instead of appending to the log list, because the log text can still be
    // read after the interpreter and its objects are gone. Each prints after sync() has raised, so
    // the count shown already lacks its own share.
    const std::string log = LogText();
    const size_t first = log.find("count 1\n"), second = log.find("count 0\n");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(second, std::string::npos) << log;
    EXPECT_LT(first, second) << log;
    EXPECT_EQ(log.find("count 2"), std::string::npos) << log;
    // Leaves the interpreter running, as the test found it.
    ASSERT_EQ(ScriptInterpreter::Start(), 1);
}

TEST_F(UthreadTest, WichmannHillGenerator)
{
    // A zero seed makes all three parts of the state 0, and multiplying keeps them there, so each
    // draw is 0.0. The tuple is evaluated from left to right, so the seeding comes before the
    // draws.
    EXPECT_EQ(Eval("(uthread.setseed(0), [uthread.random() for i in range(5)])[1]"), "[0.0, 0.0, 0.0, 0.0, 0.0]");
    // Seeds from bits 24-31, 0-7 and 8-15 of 0x11AB0304: x 0x11, y 4, z 3.
    ASSERT_EQ(Exec("uthread.setseed(0x11AB0304)\nr = [uthread.random() for i in range(4)]"), "");
    // Bits 16-23, here 0xAB, are not used. For the first draw x becomes 17 * 171 = 2907, y 4 * 172
    // = 688 and z 3 * 170 = 510, so the result is 2907/30269 + 688/30307 + 510/30323, about
    // 0.1356.
    double x = 0x11, y = 4, z = 3;
    for (int i = 0; i < 4; ++i)
    {
        // The products stay far below the limit up to which a double holds whole numbers exactly,
        // so fmod gives the same remainders as integer arithmetic.
        x = std::fmod(x * 171, 30269);
        y = std::fmod(y * 172, 30307);
        z = std::fmod(z * 170, 30323);
        double expected = std::fmod(x / 30269 + y / 30307 + z / 30323, 1.0);
        PyObject* list = PyDict_GetItemString(scripttest::MainDict(), "r");
        EXPECT_DOUBLE_EQ(PyFloat_AsDouble(PyList_GetItem(list, i)), expected) << i;
    }
    EXPECT_EQ(Eval("0.0 <= uthread.random() < 1.0"), "True");
}

// A game function called from inside a microthread calls back into a script,
// then the microthread blocks and resumes as usual.
PyObject* GameCallback(PyObject*, PyObject* args)
{
    PyObject* callable = nullptr;
    if (!PyArg_ParseTuple(args, "O:GameCallback", &callable))
        return nullptr;
    // A null answer means the script raised an exception. It is left set and null is returned, so
    // the error carries on into the calling microthread.
    PyObject* answer = PyObject_CallNoArgs(callable);
    if (!answer)
        return nullptr;
    // The "O" format takes a reference of its own, so the one held here must be dropped
    // afterwards, whether or not the tuple could be built.
    PyObject* result = Py_BuildValue("(sO)", "game", answer);
    Py_DECREF(answer);
    return result;
}

TEST_F(UthreadTest, GameCallbackFromInsideAMicrothread)
{
    // The function object keeps a pointer to this definition and stays in the main dictionary
    // after the test returns, so the definition must be static.
    static PyMethodDef def = {"game_callback", GameCallback, METH_VARARGS, nullptr};
    PyObject* function = PyCFunction_New(&def, nullptr);
    ASSERT_EQ(PyDict_SetItemString(scripttest::MainDict(), "game_callback", function), 0);
    // The dictionary took its own reference, so the one from PyCFunction_New is given up.
    Py_DECREF(function);
    ASSERT_EQ(Exec("s = uthread.semaphore(0)\n"
                   "def body():\n    log.append(game_callback(lambda: 41 + 1))\n    s.claim()\n"
                   "    log.append(game_callback(lambda: 'again'))\n    return len(log)\n"
                   "t = uthread.thread(body)"),
              "");
    // The first step calls into C and back into a lambda, logs ('game', 42) and then blocks. The
    // second makes another such call after resuming, so a nested call is tried on both sides of a
    // block.
    EXPECT_EQ(Eval("t.step() is uthread.working"), "True");
    ASSERT_EQ(Exec("s.release()"), "");
    EXPECT_EQ(Eval("t.step()"), "2");
    EXPECT_EQ(Eval("log"), "[('game', 42), ('game', 'again')]");
}

TEST_F(UthreadTest, FrameStackOfABlockedMicrothread)
{
    ASSERT_EQ(Exec("s = uthread.semaphore(0)\n"
                   "def inner():\n    s.claim()\n"
                   "def outer():\n    inner()\n"
                   "t = uthread.thread(outer)"),
              "");
    EXPECT_EQ(Eval("(t.framestack, t.instruction_offset_stack)"), "([], [])") << "not started";
    ASSERT_EQ(Exec("t.step()"), "");
    // The innermost frame comes first, and the offsets in the next check follow the same order,
    // one for each frame.
    EXPECT_EQ(Eval("[f.f_code.co_name for f in t.framestack]"), "['inner', 'outer']");
    EXPECT_EQ(Eval("[o > 0 for o in t.instruction_offset_stack]"), "[True, True]");
    EXPECT_EQ(Eval("t.stack_pointer_offset_stack"), "[0, 0]") << "the value-stack depth is not exposed";
    EXPECT_EQ(Exec("t.nothing"), "AttributeError: 'uthread' object has no attribute 'nothing'");
    // The list lets me() find its own microthread through a global name that is looked up only
    // when it runs, after the microthread exists.
    ASSERT_EQ(Exec("def me():\n    return [f.f_code.co_name for f in mine[0].framestack]\n"
                   "mine = [uthread.thread(me)]"),
              "");
    EXPECT_EQ(Eval("mine[0].step()"), "['me']") << "a running microthread sees its own frames only";
}

TEST_F(UthreadTest, AMicrothreadStepsAnother)
{
    ASSERT_EQ(Exec("s = uthread.semaphore(0)\n"
                   "def worker():\n    s.claim()\n    return 'worked'\n"
                   "def scheduler(w):\n    first = w.step()\n    s.release()\n    return (first is uthread.working, "
                   "w.step())\n"
                   "w = uthread.thread(worker)\nsch = uthread.thread(scheduler, w)"),
              "");
    // The scheduler is itself in the middle of a step while it steps w twice: once up to the
    // block, then, after its own release(), to the end.
    EXPECT_EQ(Eval("sch.step()"), "(True, 'worked')");
    // The refused inner step raises inside the microthread, and since nothing there catches the
    // error it also comes out of the outer step.
    EXPECT_EQ(Exec("def self_step():\n    return me.step()\nme = uthread.thread(self_step)\nme.step()"),
              "RuntimeError: trying to step a running thread");
}

TEST_F(UthreadTest, AStepThatNeverEndsIsStoppedWithAMessage)
{
    HeldStepClock clock(40);
    // Loops that catch what stops them: the stop gets through "except Exception", bare
    // excepts, finally blocks, handlers that block and schedulers that step others.
    const struct
    {
        const char* name;
        const char* spin;
    } cases[] = {
        {"plain loop", "def spin():\n    n = 0\n    while True:\n        n += 1\n        tick()\n"},
        {"except Exception", "def spin():\n    while True:\n        try:\n            think()\n"
                             "        except Exception:\n            pass\n"},
        {"bare except", "def spin():\n    while True:\n        try:\n            think()\n"
                        "        except:\n            pass\n"},
        {"one-line handler", "def spin():\n    while True:\n        try: think()\n        except: pass\n"},
        {"loops in finally", "def spin():\n    while True:\n        try:\n            think()\n        finally:\n"
                             "            while True:\n                try:\n                    think()\n"
                             "                except BaseException:\n                    continue\n"},
        {"blocks in the handler", "def spin():\n    while True:\n        try:\n            think()\n"
                                  "        except:\n            s.claim()\n"},
        {"steps a catch-all", "def inner():\n    while True:\n        try: think()\n        except: pass\n"
                              "def spin():\n    t = uthread.thread(inner)\n    while True:\n        try:\n"
                              "            t.step()\n        except:\n            t = uthread.thread(inner)\n"},
    };
    // The spinning bodies look up these names when they run, so they are defined once for all
    // cases. The semaphore starts at 0, so claim() in a handler really has to wait.
    ASSERT_EQ(Exec("def think():\n    tick()\n    return 0\ns = uthread.semaphore(0)"), "");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Exec(c.spin), "");
        // The time is read from the held clock, so the check below shows that the stop did not
        // come before the full 40 ms.
        const int64_t start = HeldStepClock::Milliseconds();
        EXPECT_EQ(Exec("t = uthread.thread(spin)\nt.step()"),
                  "RuntimeError: microthread step ran longer than 40 ms and was stopped");
        EXPECT_GE(HeldStepClock::Milliseconds() - start, 40) << "stopped before its time";
        // The stop ends the microthread for good, even where its code catches every exception and
        // would have gone on looping.
        EXPECT_EQ(Exec("t.step()"), "RuntimeError: trying to step a dead thread");
        EXPECT_EQ(Eval("__import__('sys').gettrace()"), "None") << "the stop leaves no trace function behind";
    }
    // Seven stops in a row must not spoil later microthreads, neither in this interpreter nor,
    // below, in a restarted one.
    EXPECT_EQ(Eval("uthread.thread(lambda: 'alive').step()"), "'alive'");
    ScriptInterpreter::Stop();
    ASSERT_EQ(ScriptInterpreter::Start(), 1);
    // The restarted interpreter has a new main module in which the fixture's import was not run,
    // so the module is imported within the expression.
    EXPECT_EQ(Eval("__import__('uthread').thread(lambda: 'restarted').step()"), "'restarted'");
}

TEST_F(UthreadTest, AStepIsTimedByItsOwnWorkNotByTheTimeTheMachineGivesOthers)
{
    // The game's own clock: a step that waits (as the game's thread does on a machine loaded with
    // other work) is not stopped for the wait, and one that works past the limit still is.
    struct Limit
    {
        // The destructor puts the default limit back even when an ASSERT leaves the test early.
        // Otherwise later tests would run with 100 ms.
        Limit() { UthreadSetStepTimeLimit(100); }
        ~Limit() { UthreadSetStepTimeLimit(kUthreadDefaultStepLimitMs); }
    } limit;
    ASSERT_EQ(Exec("import time\n"
                   "def waits():\n    time.sleep(0.4)\n    n = 0\n    for i in range(1000):\n        n += i\n"
                   "    return n\n"
                   "def works():\n    n = 0\n    while True:\n        n += 1\n"),
              "");
    // The sleep of 400 ms is four times the limit, yet the step finishes and returns the sum of 0
    // to 999, which is 499500.
    EXPECT_EQ(Eval("uthread.thread(waits).step()"), "499500");
    EXPECT_EQ(Exec("uthread.thread(works).step()"),
              "RuntimeError: microthread step ran longer than 100 ms and was stopped");
    EXPECT_EQ(Eval("uthread.thread(waits).step()"), "499500") << "the next step starts its own time";
}

TEST_F(UthreadTest, NoMicrothreadOutlivesFinalisation)
{
    // Four ways to meet the end: two bodies that clean up and leave, one that claims again in its
    // finally block, and one that catches everything and loops back to claim(). All of them wait
    // on a semaphore at 0, and keep holds them until Stop.
    ASSERT_EQ(Exec("s = uthread.semaphore(0)\n"
                   "def body(name):\n    try:\n        s.claim()\n    finally:\n        print('ended', name)\n"
                   "def stubborn():\n    try:\n        s.claim()\n    finally:\n        s.claim()\n"
                   "def catchall():\n    while True:\n        try:\n            s.claim()\n        except:\n"
                   "            tick()\n"
                   "keep = [uthread.thread(body, n) for n in ('first', 'second')] + [uthread.thread(stubborn)]\n"
                   "keep.append(uthread.thread(catchall))\n"
                   "for t in keep: t.step()"),
              "");
    EXPECT_GE(UthreadLiveCount(), 4);
    // Ending code has the step's time limit: a catch-all loop around claim() is abandoned,
    // whether the last release() or Stop ends it.
    {
        // The clock's scope also covers Stop below, so the looping microthread in keep is ended
        // under the 40 ms limit too.
        HeldStepClock clock(40);
        // After del c only the waiting list of r still refers to the microthread.
        ASSERT_EQ(Exec("r = uthread.semaphore(0)\n"
                       "def catchall_r():\n    while True:\n        try:\n            r.claim()\n        except:\n"
                       "            tick()\n"
                       "c = uthread.thread(catchall_r)\nc.step()\ndel c"),
                  "");
        int before = UthreadLiveCount();
        // Taking the microthread off the list drops its last reference, so it is ended inside this
        // call. Its loop catches what ends it and claims again until the time is up. The caller of
        // release() gets no error, and the message goes to the log.
        EXPECT_EQ(Exec("r.release()"), "") << "the waiting list held the last reference";
        EXPECT_EQ(UthreadLiveCount(), before - 1);
        EXPECT_NE(LogText().find("uthread: a microthread would not end and was abandoned"), std::string::npos);
        ScriptInterpreter::Stop();
    }
    // Even the two that resist being ended are gone from the count once Stop returns.
    EXPECT_EQ(UthreadLiveCount(), 0);
    std::string log = LogText();
    EXPECT_NE(log.find("ended first"), std::string::npos) << log;
    EXPECT_NE(log.find("ended second"), std::string::npos) << log;
    // This comes from claiming again while being ended, as stubborn does in its finally block: the
    // call is refused instead of blocking a second time.
    EXPECT_NE(log.find("RuntimeError: claim() called by a microthread that is being ended"), std::string::npos) << log;
    ASSERT_EQ(ScriptInterpreter::Start(), 1);
    // The names from before the stop are gone, so the module is imported and the semaphore made
    // anew.
    ASSERT_EQ(
        Exec("import uthread\ns = uthread.semaphore(0)\n"
             "def again():\n    s.claim()\n    return 'new life'\nt = uthread.thread(again)\nt.step()\ns.release()"),
        "");
    EXPECT_EQ(Eval("t.step()"), "'new life'");
    // The microthread has finished, but its object still counts as long as the name t refers to
    // it.
    EXPECT_EQ(UthreadLiveCount(), 1);
}

// At exit the memory under the interpreter may already be gone (the framework heap is a
// static object too): from then on nothing may reach into the interpreter, whose watchdog
// thread still runs when the program ends without stopping it.
void* TrapMalloc(void*, size_t)
{
    // _Exit ends the process at once, without running further exit handlers or destructors. Code 3
    // tells a touched allocator apart from the setup failures 4 and 5 in the test below.
    std::_Exit(3);
}
void* TrapCalloc(void*, size_t, size_t)
{
    std::_Exit(3);
}
void* TrapRealloc(void*, void*, size_t)
{
    std::_Exit(3);
}
void TrapFree(void*, void*)
{
    // Freeing counts as well: giving memory back late would also reach into a heap that may be
    // gone.
    std::_Exit(3);
}

TEST(UthreadExit, AProgramEndingWithTheInterpreterRunningLeavesItAlone)
{
    // In this style the child process runs the test program afresh instead of continuing from a
    // plain fork, so threads started by earlier tests play no part in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child starts the interpreter itself and exits without stopping it. Code 0 is reached
    // only if nothing asks the trapped allocators for anything during the exit.
    EXPECT_EXIT(
        {
            if (ScriptInterpreter::Start() != 1 || scripttest::Exec("def ping():\n    return 1\n") != "")
                std::_Exit(4);
            // A guarded call starts the watchdog's thread.
            PyObject* result = UthreadGuardedCall(PyDict_GetItemString(scripttest::MainDict(), "ping"), nullptr);
            if (!result)
                std::_Exit(5);
            Py_DECREF(result);
            std::atexit(
                []
                {
                    // Exit handlers run in reverse order of registration. This one is registered
                    // after the interpreter and the watchdog have started, so the traps are in
                    // place before handlers registered earlier get their turn. All three allocator
                    // domains are replaced, so a request through any of them ends the process with
                    // 3.
                    PyMemAllocatorEx trap{nullptr, TrapMalloc, TrapCalloc, TrapRealloc, TrapFree};
                    for (PyMemAllocatorDomain domain : {PYMEM_DOMAIN_RAW, PYMEM_DOMAIN_MEM, PYMEM_DOMAIN_OBJ})
                        PyMem_SetAllocator(domain, &trap);
                });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
