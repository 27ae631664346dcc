// The script world tests' fixture.
#include "scriptworld_fixture.h"

#include "collisiontreewriter.h"
#include "frame.h"
#include "hbclock.h"
#include "hbfile.h"
#include "script_fixture.h"
#include "scriptinterpreter.h"
#include "tsevent.h"
#include "w3dframe.h"
#include "w3dlevel.h"
#include "world.h"
#include "worldwriter.h"
#include "wscene.h"

#include <cstdio>

namespace scriptworldtest
{

// The static inside the function is built on first use and then shared by the hooks, the fakes'
// destructors and the scripts' note(). It outlives a single test, so SetUp empties it.
std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

namespace
{
PyObject* Note(PyObject*, PyObject* args)
{
    const char* text = nullptr;
    // On a wrong argument the parser has already set the Python exception, and returning null
    // passes it on to the calling script.
    if (!PyArg_ParseTuple(args, "s:note", &text))
        return nullptr;
    // The text belongs to the Python string, so the log keeps its own copy.
    Log().push_back(text);
    Py_RETURN_NONE;
}

// Python's function object keeps a pointer to this record and does not copy it, so it has to live
// as long as the interpreter may call note.
PyMethodDef gNoteDef = {"note", Note, METH_VARARGS, nullptr};
} // namespace

// The description is written to bytes and read back, so the tests run on a world that went through
// the reader. The fixture destroys the result in TearDown.
World* MakeWallWorld()
{
    WorldDescription d;
    d.materials = {{{200, 0, 0, 255}}};
    d.listEntries = {0};
    WorldDescription::Leaf leaf;
    // Corners 0 to 3 are the wall and 4 to 7 the floor, which is how the triangle indices below
    // refer to them.
    leaf.positions = {0,     -200, -1000, 0,    400,  -1000, 0,    -200, 1000, 0,    400, 1000,
                      -1000, -100, -1000, -1000, -100, 1000, 1000, -100, -1000, 1000, -100, 1000};
    // The wall in both windings, so it blocks lines from either side; the floor faces up.
    std::vector<std::array<uint16_t, 3>> triangles = {{0, 1, 2}, {2, 1, 3}, {0, 2, 1}, {2, 3, 1},
                                                      {4, 5, 6}, {6, 5, 7}};
    for (const auto& t : triangles)
        leaf.triangles.push_back({t[0], t[1], t[2], 0});
    // The tree is built from the same positions and triangles, in the same order, as the leaf
    // itself. Change one without the other and lines would be tested against geometry the leaf
    // does not have.
    leaf.extension = CollisionTreeWriter::WriteExtension(
        CollisionTreeWriter::WritePluginData(CollisionTreeWriter::Build(leaf.positions, triangles, 4)));
    d.leaves.push_back(leaf);
    // The largest corner comes first, then the smallest. It has to enclose the wall's full height,
    // from -200 to 400.
    d.box = {1000, 400, 1000, -1000, -200, -1000};
    return renderertest::ReadWorldChunk(WorldWriter::Write(d));
}

World* MakeCoverWorld()
{
    WorldDescription d;
    d.materials = {{{200, 0, 0, 255}}}; // no surface flags: every face stops lines
    d.listEntries = {0};
    WorldDescription::Leaf leaf;
    std::vector<std::array<uint16_t, 3>> triangles;
    // A rectangle of four corners in order round it, in both windings.
    const auto quad = [&](std::array<std::array<float, 3>, 4> corners)
    {
        // Taken before the corners are added, so it is the index of the quad's first one. For the
        // second quad 12 floats are already stored, base is 4, and the triangle {0, 2, 3} becomes
        // {4, 6, 7}.
        const auto base = uint16_t(leaf.positions.size() / 3);
        for (const auto& c : corners)
            leaf.positions.insert(leaf.positions.end(), c.begin(), c.end());
        for (std::array<uint16_t, 3> t : {std::array<uint16_t, 3>{0, 1, 2}, std::array<uint16_t, 3>{0, 2, 3},
                                          std::array<uint16_t, 3>{0, 2, 1}, std::array<uint16_t, 3>{0, 3, 2}})
            triangles.push_back({uint16_t(base + t[0]), uint16_t(base + t[1]), uint16_t(base + t[2])});
    };
    quad({{{-2000, 0, -2000}, {-2000, 0, 2000}, {2000, 0, 2000}, {2000, 0, -2000}}});
    quad({{{0, 0, -200}, {0, 60, -200}, {0, 60, 200}, {0, 0, 200}}});
    quad({{{0, 0, 800}, {0, 300, 800}, {0, 300, 1200}, {0, 0, 1200}}});
    quad({{{0, 0, -1200}, {0, 100, -1200}, {0, 100, -800}, {0, 0, -800}}});
    // The top of the rise shares its front edge, at x = 0 and y = 100, with the face added just
    // before, so no line slips between them.
    quad({{{0, 100, -1200}, {0, 100, -800}, {2000, 100, -800}, {2000, 100, -1200}}});
    for (const auto& t : triangles)
        leaf.triangles.push_back({t[0], t[1], t[2], 0});
    leaf.extension = CollisionTreeWriter::WriteExtension(
        CollisionTreeWriter::WritePluginData(CollisionTreeWriter::Build(leaf.positions, triangles, 4)));
    d.leaves.push_back(leaf);
    d.box = {2000, 300, 2000, -2000, 0, -2000};
    return renderertest::ReadWorldChunk(WorldWriter::Write(d));
}

FakeActor::~FakeActor()
{
    // Logged before the node goes, and only on request, so tests that do not ask for it see no
    // extra lines.
    if (mLogRelease)
        Log().push_back("released " + mName);
    if (mNode)
    {
        // The node is unlinked first, so the scene does not go on showing a node whose actor is
        // gone. A node made outside the scene has no parent, and only the actor's reference is
        // dropped.
        if (W3dNode* parent = mNode->GetParent())
            parent->RemoveChild(mNode);
        mNode->Release();
    }
}

W3dNode* FakeActor::GetNode()
{
    return mNode;
}

void ScriptWorldTest::SetUp()
{
    SceneTest::SetUp();
    Log().clear();
    // Both of the interpreter's logs go to one temporary file, set before the start so that it is
    // in place for whatever the start writes.
    mScriptLog = HbFileWrapCrt(std::tmpfile());
    ASSERT_NE(mScriptLog, nullptr);
    ScriptInterpreter::SetLogFiles(mScriptLog, mScriptLog);
    ASSERT_EQ(ScriptInterpreter::Start(), 1);
    PyObject* note = PyCFunction_New(&gNoteDef, nullptr);
    PyDict_SetItemString(scripttest::MainDict(), "note", note);
    Py_XDECREF(note);
    // rec makes a recording callable: rec('a')(1, 2) appends ('a', 1, 2) to the script's list log.
    ASSERT_EQ(Exec("log = []\n"
                   "def rec(tag):\n"
                   "    def f(*args):\n"
                   "        log.append((tag,) + args)\n"
                   "    return f\n"),
              "");

    HbGameClock* clock = HbGameClock::Instance();
    // The clock is a single instance shared by the tests, so each one has to begin from zero
    // again.
    clock->mGameTime = 0;
    clock->mStepSeconds = 0.0f;

    mWorld = new ScriptWorldManager();
    mWallWorld = MakeWallWorld();
    ASSERT_NE(mWallWorld, nullptr);
    mLevel = W3dLevel::Create();
    mLevel->AddRef();
    mLevel->SetMainWorld(mWallWorld);
    mScene = new WScene();
    mScene->SetLevel(mLevel);
    mWorld->SetScene(mScene);
}

void ScriptWorldTest::TearDown()
{
    // The head is read anew each round because RemoveActor takes it off the list.
    while (mWorld->GetActors().GetHead())
        mWorld->RemoveActor(static_cast<TsActor*>(mWorld->GetActors().GetHead()->value));
    mWorld->SetHero(nullptr);
    for (FakeActor* actor : mActors)
        actor->Release();
    mActors.clear();
    // The world lets go of the scene before it is deleted, and the wall world is destroyed only
    // after the level that shows it has been released.
    mWorld->SetScene(nullptr);
    delete mWorld;
    if (mLevel)
        mLevel->Release();
    if (mWallWorld)
        World::Destroy(mWallWorld);
    EXPECT_FALSE(PyErr_Occurred()) << scripttest::TakeError();
    // The names are gathered in a list first, since deleting from globals() while walking it would
    // raise an error.
    Exec("for name in [n for n in globals() if not n.startswith('__')]: del globals()[name]");
    // The interpreter must forget the file before it is closed below, or later output would go to
    // a closed file.
    ScriptInterpreter::SetLogFiles(nullptr, nullptr);
    HbFileClose(mScriptLog);
    SceneTest::TearDown();
    // Garbage of this test is collected before the next one builds its modules again: left for a
    // later collection, it crashed the interpreter after a few dozen tests.
    PyGC_Collect();
}

FakeActor* ScriptWorldTest::Make(const char* name, Vector at, uint32_t family, Placement placement)
{
    auto* actor = new FakeActor();
    // This is the test's own reference. The entry in mActors records it, and TearDown releases one
    // reference for each entry.
    actor->AddRef();
    actor->mName = name;
    actor->mFamily = family;
    PyObject* script = PyUnicode_FromString(name);
    actor->SetScriptObject(script);
    Py_XDECREF(script);
    if (placement != kNoNode)
    {
        actor->mNode = W3dFrame::Create();
        actor->mNode->AddRef();
        actor->mNode->SetWorldPosition(&at);
        if (placement == kInScene)
            mScene->GetRoot()->AttachChild(actor->mNode);
        // The sync comes last so that it covers both the new position and the attachment to the
        // root.
        Frame::SyncDirtyList();
    }
    mActors.push_back(actor);
    return actor;
}

FakeActor* ScriptWorldTest::Listed(const char* name, Vector at, uint32_t family, Placement placement)
{
    FakeActor* actor = Make(name, at, family, placement);
    mWorld->AddActor(actor);
    return actor;
}

TsEvent* ScriptWorldTest::Register(FakeActor* owner, int32_t id, const char* callable, float value, float period,
                                   uint32_t mask, TsActor* target)
{
    auto* event = new TsEvent();
    event->id = id;
    event->value = value;
    event->period = period;
    event->familyMask = mask;
    PyObject* object = PyRun_String(callable, Py_eval_input, scripttest::MainDict(), scripttest::MainDict());
    // The helper returns a value, so it cannot use ASSERT: a bad expression marks the test as
    // failed and the helper runs on.
    EXPECT_NE(object, nullptr) << callable << ": " << scripttest::TakeError();
    event->SetCallable(object);
    Py_XDECREF(object);
    event->SetTarget(target);
    EXPECT_EQ(owner->AddEvent(event), 1);
    return event;
}

void ScriptWorldTest::Frame(float seconds)
{
    HbGameClock* clock = HbGameClock::Instance();
    clock->mStepSeconds = seconds;
    // Adding 0.5 rounds to the nearest tick. With 10,000,000 ticks a second, 0.02f is a little
    // under 0.02 and gives 199999.996, which would be cut to 199999 but now becomes 200000. The
    // clock moves before Update, so the frame sees the new time.
    clock->mGameTime += int64_t(double(seconds) * double(HbPerformanceFrequency()) + 0.5);
    mWorld->Update();
}

std::string ScriptWorldTest::Exec(const std::string& code)
{
    return scripttest::Exec(code);
}

std::string ScriptWorldTest::Eval(const std::string& expression)
{
    return scripttest::Eval(expression);
}

std::string ScriptWorldTest::ListedNames()
{
    std::string names;
    // The cast relies on the tests listing only FakeActor objects or classes derived from it.
    for (HbPtrListNode* node = mWorld->GetActors().GetHead(); node; node = node->next)
        names += (names.empty() ? "" : " ") + static_cast<FakeActor*>(node->value)->mName;
    return names;
}

std::string ScriptWorldTest::LogText()
{
    std::FILE* f = mScriptLog->crt;
    // A stream has to be flushed or repositioned between writing and reading. The position after
    // the flush is the length of the log, and the seek at the end returns there so that later
    // output is appended.
    std::fflush(f);
    long end = std::ftell(f);
    std::string text(size_t(end), '\0');
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fseek(f, end, SEEK_SET);
    return text;
}

} // namespace scriptworldtest
