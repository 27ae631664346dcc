// The actor layer over a running script world: the actor base's ground snap, sight bands
// and decaying noise; subscriptions and queued events; the script binding and the module
// pyactor_tools; the family and skill modules; save records and their mutated-input sweep.
#include "collisiontreewriter.h"
#include "eboxcontract.h"
#include "frame.h"
#include "hbclock.h"
#include "hbsavefile.h"
#include "script_fixture.h"
#include "scriptworld_fixture.h"
#include "tsactorlayer.h"
#include "tsactorsaverecord.h"
#include "tsevent.h"
#include "tsfamilytable.h"
#include "tsmotorskills.h"
#include "tsscriptbinding.h"
#include "tssendevent.h"
#include "tsskillregistry.h"
#include "uthread.h"
#include "w3dframe.h"
#include "w3dlevel.h"
#include "world.h"
#include "worldwriter.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace scriptworldtest
{
namespace tsactorlayer_test
{
namespace
{

namespace
{

/// One floor triangle at y 0 around the origin, and one slope at x 5000 whose normal has y
/// 0.25, in both windings.
World* MakeSnapWorld()
{
    WorldDescription d;
    d.materials = {{{200, 0, 0, 255}}};
    d.listEntries = {0};
    WorldDescription::Leaf leaf;
    const float s = 3.8729833f; // sqrt(1 - 0.25^2) / 0.25
    // The slope falls by 200 * s over 200 units of x, so its normal is along (s, 1, 0). With s
    // squared equal to 15, its unit y is 1 / sqrt(16) = 0.25. The surface passes through y 0 at x
    // 5000, where the test stands its actor.
    leaf.positions = {-1000, 0,       -1000, -1000, 0,       2000, 2000, 0, -1000,
                      4900,  100 * s, -100,  4900,  100 * s, 100,  5100, -100 * s, 0};
    // The last two triangles share their corners in opposite order, so the slope can be hit from
    // either side.
    std::vector<std::array<uint16_t, 3>> triangles = {{0, 1, 2}, {3, 4, 5}, {3, 5, 4}};
    for (const auto& t : triangles)
        leaf.triangles.push_back({t[0], t[1], t[2], 0});
    // The collision tree is built from the same positions and triangle list as the leaf, so both
    // must change together.
    leaf.extension = CollisionTreeWriter::WriteExtension(
        CollisionTreeWriter::WritePluginData(CollisionTreeWriter::Build(leaf.positions, triangles, 4)));
    d.leaves.push_back(leaf);
    // The upper corner comes first and the lower one second, and the box has to enclose every
    // position in the leaf.
    d.box = {6000, 1000, 3000, -2000, -1000, -2000};
    // The description is written out and read back, so the test gets a world that came through the
    // normal loading path. The caller owns it and must destroy it.
    return renderertest::ReadWorldChunk(WorldWriter::Write(d));
}

class ActorLayer : public ScriptWorldTest
{
protected:
    // Moves the game clock by hand, so decay can be tested without waiting. The added 0.5 rounds
    // to the nearest tick instead of cutting the fraction off.
    void AdvanceSeconds(double seconds)
    {
        HbGameClock::Instance()->mGameTime += int64_t(seconds * double(HbPerformanceFrequency()) + 0.5);
    }
};

// ---- The actor base ---------------------------------------------------------------------------

TEST_F(ActorLayer, SnapDropsOntoFlatGroundAndRefusesASteepSlope)
{
    World* snap = MakeSnapWorld();
    ASSERT_NE(snap, nullptr);
    mLevel->SetMainWorld(snap);
    FakeActor* flat = Make("flat", {0, 30, 0});
    EXPECT_EQ(flat->SnapToGround(), 1);
    EXPECT_NEAR(flat->mNode->GetWorldPosition()->y, 0.0f, 1e-3f);
    // The test ray runs from 70 above the actor to 70 below. From y 30 it starts at 100 and is 140
    // long, so the floor at y 0 is met at 100/140 of its length.
    EXPECT_NEAR(flat->mCollision.distance, 100.0f / 140.0f, 1e-4f);

    FakeActor* slope = Make("slope", {5000, 30, 0});
    EXPECT_EQ(slope->SnapToGround(), 0);
    EXPECT_TRUE(slope->mCollision.hit) << "the slope was hit, and refused";
    // The slope exists in both windings, so the sign of the normal depends on which triangle was
    // hit; only its size is compared.
    EXPECT_NEAR(std::fabs(slope->mCollision.normal.y), 0.25f, 1e-3f);
    // A refused snap must leave the actor where it stood.
    EXPECT_FLOAT_EQ(slope->mNode->GetWorldPosition()->y, 30.0f);

    FakeActor* high = Make("high", {0, 200, 0});
    EXPECT_EQ(high->SnapToGround(), 0) << "the ground is beyond the 70-unit reach";
    high->mGroundTestFlags = 0;
    // Even a caller's longer drop of 180 finds nothing once the ground test flags are cleared,
    // because they choose what is collided with.
    Vector down = {0, -180, 0};
    EXPECT_EQ(high->SnapToGround(&down), 0) << "no collision chosen";
    // The level gets its former world back before this one is destroyed; otherwise it would keep a
    // pointer to freed memory.
    mLevel->SetMainWorld(mWallWorld);
    World::Destroy(snap);
}

TEST_F(ActorLayer, AttachAndDetachKeepTheWorldPlacement)
{
    FakeActor* carrier = Make("carrier", {100, 0, 0});
    FakeActor* load = Make("load", {10, 20, 30});
    ASSERT_EQ(load->AttachTo(carrier), 1);
    // Frames changed by the attach are brought up to date before their world positions are read.
    Frame::SyncDirtyList();
    EXPECT_EQ(load->mNode->GetParent(), carrier->mNode);
    const Vector* at = load->mNode->GetWorldPosition();
    EXPECT_NEAR(at->x, 10, 1e-3f);
    EXPECT_NEAR(at->z, 30, 1e-3f);
    // The load stayed at world x 10 under a carrier at 100, which makes its offset -90. With the
    // carrier at 150 it must therefore be at 60.
    Vector moved = {150, 0, 0};
    carrier->mNode->SetWorldPosition(&moved);
    Frame::SyncDirtyList();
    EXPECT_NEAR(load->mNode->GetWorldPosition()->x, 60, 1e-3f) << "it follows its carrier";
    ASSERT_EQ(load->DetachToWorld(), 1);
    Frame::SyncDirtyList();
    EXPECT_EQ(load->mNode->GetParent(), mScene->GetRoot());
    EXPECT_NEAR(load->mNode->GetWorldPosition()->x, 60, 1e-3f);
    EXPECT_NEAR(load->mNode->GetWorldPosition()->y, 20, 1e-3f);
    // With no node there is nothing to hang anywhere, so both calls answer 0.
    TsActor nodeless;
    EXPECT_EQ(nodeless.AttachTo(carrier), 0);
    EXPECT_EQ(nodeless.DetachToWorld(), 0);
}

TEST_F(ActorLayer, SightBandsAndClasses)
{
    TsActor actor;
    EXPECT_FLOAT_EQ(actor.GetSightDistance(0, actor.mVisibilityClass, actor.mPostureClass), 2000);
    // An angle of exactly 20 still belongs to the first band and 20.01 to the next. The sign is
    // ignored, so -55 reads like 55. Visibility class 4 is outside the table and gives 0 at any of
    // the angles tried.
    struct Case
    {
        float angle;
        int32_t visibility;
        float expected;
    } cases[] = {{20, 0, 2000}, {20.01f, 0, 1000}, {-55, 0, 600}, {70.5f, 0, 130}, {0, 4, 0}, {80, 4, 0}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(actor.GetSightDistance(c.angle, c.visibility, 0), c.expected) << c.angle;
    // A row holds one distance for each posture class. Class 4 reads the last value, 5, and the
    // multiplier of 2 makes it 10.
    float row[5] = {1, 2, 3, 4, 5};
    actor.SetVisibilityDistances(4, 0, row);
    actor.SetVisibilityDistances(0, -1, row);
    EXPECT_FLOAT_EQ(actor.GetSightDistance(0, 0, 0), 2000) << "rows outside the table are ignored";
    actor.SetVisibilityDistances(0, 0, row);
    actor.mSightMultiplier = 2.0f;
    EXPECT_FLOAT_EQ(actor.GetSightDistance(0, 0, 4), 10);
    actor.SetMaxHitPoints(50);
    // Hit points are capped at the maximum, so 80 becomes 50.
    actor.SetHitPoints(80);
    EXPECT_EQ(actor.mHitPoints, 50);
}

TEST_F(ActorLayer, NoiseDecaysOnTheGameClock)
{
    TsActor actor;
    HbGameClock::Instance()->mGameTime = 1000;
    // The argument is a row of the noise table and not a level; row 11 reads as 100.
    EXPECT_EQ(actor.SetSoundLevel(11), 1);
    EXPECT_EQ(actor.GetSoundLevel(), 100u);
    AdvanceSeconds(2.5);
    // The level falls by 20 a second: 2.5 seconds take 100 down to 50. A further 3.5 seconds would
    // take it below zero, so it stops at 0.
    EXPECT_EQ(actor.GetSoundLevel(), 50u);
    AdvanceSeconds(3.5);
    EXPECT_EQ(actor.GetSoundLevel(), 0u);
    int64_t stamp = actor.mNoiseStamp;
    AdvanceSeconds(1);
    EXPECT_EQ(actor.GetSoundLevel(), 0u);
    EXPECT_EQ(actor.mNoiseStamp, stamp) << "a silent actor's stamp stays";

    actor.SetSoundLevel(12);
    AdvanceSeconds(3);
    actor.SetSoundLevel(1);
    EXPECT_EQ(actor.GetSoundLevel(), 40u) << "25 is below the decayed 40";
    actor.SetSoundLevel(8);
    // A new noise replaces the current one only when it is louder. Row 8 gives 75, above the
    // decayed 40, while row 1 did not get through.
    EXPECT_EQ(actor.GetSoundLevel(), 75u);
    actor.SetSoundLevel(99);
    actor.SetSoundLevel(-3);
    EXPECT_EQ(actor.GetSoundLevel(), 75u) << "rows outside the table read as silence";
}

TEST_F(ActorLayer, UnplacedActorsAreOutOfRange)
{
    // Both actors are given the same position, so a plain computation would answer 0, the closest
    // possible. The negative result marks the pair as not measurable, and a caller must test the
    // sign before comparing against a range.
    FakeActor* placed = Make("placed", {0, 0, 0});
    FakeActor* loose = Make("loose", {0, 0, 0}, HeroEnemyFamily, kOutside);
    EXPECT_LT(placed->GetDistanceSquaredTo(loose), 0.0f);
    EXPECT_LT(mWorld->GetActorDistance(placed, loose), 0.0f);
}

// ---- Subscriptions and the queue ------------------------------------------------------------------

TEST_F(ActorLayer, SubscriptionsAreFoundReplacedDeactivatedAndPurged)
{
    FakeActor* owner = Make("owner", {0, 0, 0});
    // PyRun_String returns a new reference that the test owns and drops at its end. That makes the
    // reference count below exact.
    PyObject* first = PyRun_String("rec('first')", Py_eval_input, scripttest::MainDict(), scripttest::MainDict());
    PyObject* second = PyRun_String("rec('second')", Py_eval_input, scripttest::MainDict(), scripttest::MainDict());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(TsActorSubscribe(owner, kEventDistanceIn, 0, first, 10, nullptr), 1);
    EXPECT_EQ(TsActorSubscribe(owner, kEventDistanceIn, HeroFamily, second, 20, nullptr), 1);
    EXPECT_EQ(TsActorSubscribe(owner, kEventTimer1, 0, Py_None, 2, nullptr), 0) << "None is not callable";
    ASSERT_EQ(owner->GetEvents().GetCount(), 1) << "re-subscribing reuses the subscription";
    TsEvent* event = owner->FindEvent(kEventDistanceIn);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->callable, second);
    // A distance subscription stores the square of its range, 20 * 20 = 400, so it can be compared
    // with squared distances.
    EXPECT_FLOAT_EQ(event->value, 400);
    EXPECT_EQ(event->familyMask, uint32_t(HeroFamily));
    EXPECT_EQ(Py_REFCNT(first), 1) << "the replaced callable was let go";
    TsActorSubscribe(owner, kEventTimer2, 0, first, 2, nullptr);
    // For a timer the same argument is a period in seconds and is kept unsquared.
    EXPECT_FLOAT_EQ(owner->FindEvent(kEventTimer2)->period, 2);

    // The call returns the subscription after the one it switched off, which lets a caller go on
    // walking the list. With no active match it returns null, as the repeated call shows.
    EXPECT_NE(owner->DeactivateEvent(kEventDistanceIn), nullptr) << "the timer follows it";
    EXPECT_EQ(owner->FindEvent(kEventDistanceIn), nullptr);
    EXPECT_EQ(owner->DeactivateEvent(kEventDistanceIn), nullptr);
    // A deactivated subscription is no longer found but stays in the list until it is purged. Only
    // the timer is left afterwards.
    owner->PurgeEvents();
    EXPECT_EQ(owner->GetEvents().GetCount(), 1);
    Py_DECREF(first);
    Py_DECREF(second);
}

TEST_F(ActorLayer, PoolsSpillToTheHeapAndADestroyedActorReturnsItsSubscriptions)
{
    auto* actor = new TsActor();
    actor->AddRef();
    // Set by hand so that the actor's destruction has these bits to free as well.
    actor->mEBoxBits = EBoxActorBitsNew();
    ASSERT_NE(actor->mEBoxBits, nullptr);
    EXPECT_EQ(actor->mEBoxBits->stamp, -1);
    std::vector<TsSendEvent*> sent;
    // None of the records is freed while the loop runs, so the last ten requests cannot be met by
    // the pool and have to come from the heap.
    for (int32_t i = 0; i < TsSendEvent::kPoolSize + 10; ++i)
        sent.push_back(TsSendEvent::Allocate());
    for (TsSendEvent* event : sent)
        ASSERT_NE(event, nullptr);
    for (int32_t i = 0; i < TsEvent::kPoolSize + 10; ++i)
    {
        auto* event = new TsEvent();
        event->callback = [](TsActor*, float, TsActor*) {};
        event->id = i;
        ASSERT_EQ(actor->AddEvent(event), 1);
    }
    // This id lies beyond the pool size, so its subscription was one of the later ones, and it
    // must be found like the rest.
    EXPECT_NE(actor->FindEvent(TsEvent::kPoolSize + 5), nullptr);
    // Free has to take records from the pool and from the heap alike; the caller does not say
    // which kind it returns.
    for (TsSendEvent* event : sent)
        TsSendEvent::Free(event);
    actor->Release(); // the sanitizers report any subscription or record it kept
}

TEST_F(ActorLayer, TheQueueDropsDuplicatesAndServesFromItsEndAfterTheFirst)
{
    FakeActor* target = Listed("target", {0, 0, 0});
    // The handler notes the second argument, which is the event's value. The values are numbered
    // in order of queueing, so the list shows the order of delivery.
    ASSERT_EQ(Exec("got = []\ndef hear(args): got.append(args[1])\n"), "");
    // PyDict_GetItemString returns a borrowed reference, so there is nothing to release here.
    PyObject* hear = PyDict_GetItemString(scripttest::MainDict(), "hear");
    for (int32_t id : {kEventHit, kEventUse, kEventStrike})
        ASSERT_EQ(TsActorSubscribe(target, id, 0, hear, 1, nullptr), 1);
    float value = 1;
    // The second kEventHit has the same id and target as the first and is dropped, although its
    // value is 4 and not 1. Three events stay queued.
    for (int32_t id : {kEventHit, kEventUse, kEventStrike, kEventHit})
    {
        TsSendEvent event;
        event.id = id;
        event.target = target;
        event.value = value++;
        mWorld->QueueEvent(event);
    }
    EXPECT_EQ(mWorld->GetQueuedCount(), 3);
    Frame(0.016f);
    // The first event queued is served first and the rest from the end backwards: 1, then 3, then
    // 2.
    EXPECT_EQ(Eval("got"), "[1.0, 3.0, 2.0]");
}

// ---- Script binding -------------------------------------------------------------------------------

class ActorBinding : public ActorLayer
{
protected:
    // Builds pyactor_tools directly into the main namespace, without the world's start of
    // scripting. The dictionary takes its own reference to the module, so the one from
    // PyModule_New is dropped.
    void SetUp() override
    {
        ActorLayer::SetUp();
        PyObject* tools = PyModule_New("pyactor_tools");
        ASSERT_EQ(PyActorToolsInit(tools), 1);
        PyDict_SetItemString(scripttest::MainDict(), "pyactor_tools", tools);
        Py_DECREF(tools);
        // Guard has the attributes that the native side reads by name: actorName, data and
        // currentBehaviourGenericName. boom is there for the path where a script method raises.
        ASSERT_EQ(Exec("class Guard:\n"
                       "    def __init__(self, name, data='d'):\n"
                       "        self.actorName = name\n"
                       "        self.data = data\n"
                       "        self.currentBehaviourGenericName = 'patrol'\n"
                       "    def ping(self, *args): log.append(('ping',) + args)\n"
                       "    def boom(self): raise ValueError('boom')\n"
                       "class ClassGardWithGraph(Guard): pass\n"),
                  "");
    }
    // Returns an actor with one reference that the caller must release. The local reference to the
    // instance is dropped after binding, so for an expression such as Guard('hero') the binding
    // alone keeps it alive.
    TsActor* Bound(const char* expression)
    {
        auto* actor = new TsActor();
        actor->AddRef();
        PyObject* object = PyRun_String(expression, Py_eval_input, scripttest::MainDict(), scripttest::MainDict());
        EXPECT_NE(object, nullptr) << scripttest::TakeError();
        actor->BindScriptObject(object);
        Py_XDECREF(object);
        return actor;
    }
};

TEST_F(ActorBinding, TheModuleStoresRemovesAndAsksNames)
{
    // An actor is stored as a global under its actorName. The second Guard with the name g1 also
    // gets 1, but it does not replace the first, so the return value alone does not prove that
    // this object was stored.
    ASSERT_EQ(Exec("g = Guard('g1')\nfirst = pyactor_tools.StorePyActor(g)\n"
                   "other = Guard('g1')\nagain = pyactor_tools.StorePyActor(other)\n"),
              "");
    EXPECT_EQ(Eval("(first, again, g1 is g)"), "(1, 1, True)") << "an existing global stays";
    EXPECT_EQ(Eval("(pyactor_tools.IsNameExist('g1'), pyactor_tools.IsNameExist('nobody'))"), "(1, 0)");
    EXPECT_EQ(Eval("pyactor_tools.RemovePyActor(g)"), "1");
    EXPECT_EQ(Eval("pyactor_tools.RemovePyActor(g)"), "0") << "no longer stored";
    EXPECT_EQ(Eval("pyactor_tools.StorePyActor(3)"), "!TypeError: StorePyActor : The pyobject is not a py actor");
    // Eval gives an exception back as text starting with an exclamation mark. The class itself is
    // refused here, because an instance is expected.
    EXPECT_EQ(Eval("pyactor_tools.RemovePyActor(Guard)")[0], '!');
}

TEST_F(ActorBinding, NativeCallsAnswerTheirCodesAndSpreadTuples)
{
    TsActor* actor = Bound("Guard('hero')");
    EXPECT_EQ(actor->GetName(), "hero");
    // Null means a call without arguments, a tuple is spread into separate arguments, and any
    // other object is passed as the one argument.
    EXPECT_EQ(TsActorCallScriptMethod(actor, "ping", nullptr), 0);
    PyObject* pair = Py_BuildValue("(is)", 4, "x");
    EXPECT_EQ(TsActorCallScriptMethod(actor, "ping", pair), 0);
    PyObject* one = PyLong_FromLong(9);
    EXPECT_EQ(TsActorCallScriptMethod(actor, "ping", one), 0);
    EXPECT_EQ(Eval("log"), "[('ping',), ('ping', 4, 'x'), ('ping', 9)]");
    // A missing method answers 3 and a method that raises answers 4. In the second case the Python
    // error is also cleared, so it cannot surface in some later, unrelated call.
    EXPECT_EQ(TsActorCallScriptMethod(actor, "missing", nullptr), 3);
    EXPECT_EQ(TsActorCallScriptMethod(actor, "boom", nullptr), 4);
    EXPECT_FALSE(PyErr_Occurred());
    EXPECT_EQ(TsActorScriptDelete(actor), 3) << "no delete method";
    EXPECT_EQ(TsActorBehaviourNameEquals(actor, "patrol"), 1);
    // The whole name has to match; a leading part is not enough.
    EXPECT_EQ(TsActorBehaviourNameEquals(actor, "patro"), 0);
    std::string name;
    EXPECT_EQ(TsActorGetBehaviourName(actor, name), 0);
    EXPECT_EQ(name, "patrol");
    EXPECT_EQ(TsActorCheckScriptClass(actor, "Guard"), 1);
    EXPECT_EQ(TsActorCheckScriptClass(actor, "TheHero"), 0);
    EXPECT_EQ(TsActorGetScriptName(actor, name), 1) << "not stored in __main__";
    Py_DECREF(pair);
    Py_DECREF(one);
    actor->Release();

    TsActor* gard = Bound("ClassGardWithGraph('TheHero')");
    // "Gard" matches although the class is called ClassGardWithGraph, so this is not a plain
    // comparison of class names. "TheHero" matches here as well, where the actor bears that name.
    EXPECT_EQ(TsActorCheckScriptClass(gard, "Gard"), 1);
    EXPECT_EQ(TsActorCheckScriptClass(gard, "TheHero"), 1);
    gard->Release();
}

TEST_F(ActorBinding, CreatingFromSaveTextsCallsTheClassAndRefusesInjection)
{
    EXPECT_EQ(TsCreateScriptObject("Guard", "g2", "Data1"), 0);
    EXPECT_EQ(Eval("(g2.actorName, g2.data)"), "('g2', 'Data1')");
    // A name already in use answers 2, which a caller can tell apart from the 4 for texts that are
    // refused.
    EXPECT_EQ(TsCreateScriptObject("Guard", "g2", "Data2"), 2);
    // The texts come from a save and must stay data. The rows try a closing quote with further
    // statements, a bare line break, an assignment inside the name, a call inside the class name,
    // and a class that does not exist.
    const char* bad[][3] = {{"Guard", "g3", "x\")\nimport os\n#"},
                            {"Guard", "g4", "a\nb"},
                            {"Guard", "g5 = 1; g6", "d"},
                            {"Guard(1)", "g7", "d"},
                            {"Missing", "g8", "d"}};
    for (const auto& c : bad)
    {
        EXPECT_EQ(TsCreateScriptObject(c[0], c[1], c[2]), 4) << c[1];
        EXPECT_FALSE(PyErr_Occurred());
    }
    // None of the names may have appeared, nor os, which the first row would have imported had its
    // text been run as code.
    EXPECT_EQ(Eval("[n for n in ('g3', 'g4', 'g5', 'g6', 'g7', 'g8', 'os') if n in globals()]"), "[]");
}

TEST_F(ActorBinding, DestroyingTheActorUnstoresItsInstance)
{
    // The script keeps its own name for the instance, so the object outlives the actor and only
    // the global 'kept' has to disappear.
    ASSERT_EQ(Exec("keep = Guard('kept')\npyactor_tools.StorePyActor(keep)\n"), "");
    TsActor* actor = Bound("keep");
    EXPECT_EQ(TsActorIsScriptStored(actor), 1);
    actor->Release();
    EXPECT_EQ(Eval("'kept' in globals()"), "False");

    // Respawned under the same name: the old instance's death leaves the new one stored.
    ASSERT_EQ(Exec("old = Guard('respawned')\npyactor_tools.StorePyActor(old)\n"), "");
    TsActor* dying = Bound("old");
    // The old instance is removed before the new one is stored, because StorePyActor leaves a name
    // that is already taken as it is.
    ASSERT_EQ(Exec("new = Guard('respawned')\npyactor_tools.RemovePyActor(old)\npyactor_tools.StorePyActor(new)\n"),
              "");
    // Unstoring has to check that the global is this very instance. Going by the name alone would
    // remove the new one.
    dying->Release();
    EXPECT_EQ(Eval("globals().get('respawned') is new"), "True");
}

TEST_F(ActorBinding, RequestsReachListedActorsByName)
{
    // The method that requests are sent to is added to the class afterwards, which also reaches
    // instances created later through Bound.
    ASSERT_EQ(Exec("def req(self, *args): log.append(args)\nGuard.requestBehaviourFromScenaric = req\n"), "");
    TsActor* actor = Bound("Guard('walker')");
    EXPECT_EQ(TsActorByNameCallScript("walker", "run", nullptr), 4) << "not in the world";
    mWorld->AddActor(actor);
    EXPECT_EQ(TsFindActorByName("walker"), actor);
    EXPECT_EQ(TsActorByNameCallScript("walker", "run", Py_None), 0);
    // The script method receives a 0, the request name and the argument. Py_None arrives as a real
    // None and is not left out.
    EXPECT_EQ(Eval("log"), "[(0, 'run', None)]");
    EXPECT_EQ(TsActorByNameBehaviourNameEquals("walker", "patrol"), 1);
    mWorld->RemoveActor(actor);
    actor->Release();
}

// ---- Families, skills and save records --------------------------------------------------------------

TEST_F(ActorLayer, FamiliesArePublishedAndValueThreeIsRefused)
{
    TsRegisterFamilies();
    TsFamilyTable* table = TsFamilyTable::Instance();
    ASSERT_EQ(table->PublishToModule("family"), 1);
    // Names with leading double underscores are filtered out, as Python puts some of its own into
    // every module.
    EXPECT_EQ(Eval("len([v for k, v in vars(__import__('family')).items() if not k.startswith('__')])"), "18");
    EXPECT_EQ(Eval("(__import__('family').faction7, __import__('family').CameraCollFamily)"), "(32768, 131072)");
    // Value 3 is answered with 1 although no entry is made; the lookup shows the refusal, not the
    // result. A name already in the table does answer 0.
    EXPECT_EQ(table->AddEntry("Mixed", 3), 1);
    EXPECT_EQ(table->FindByName("Mixed"), nullptr);
    EXPECT_EQ(table->AddEntry("HeroFamily", 1), 0);
}

TEST_F(ActorLayer, TheScriptHostRestartsFiveHundredTimesInOneProcess)
{
    // Each round what a level's scripts touch: every module of the actor layer, a skills
    // function kept in a name, a microthread switched to and blocked, a guarded call.
    TsActorsInstall(mWorld);
    for (int round = 0; round < 500; ++round)
    {
        mWorld->StopScripting();
        mWorld->StartScripting();
        ASSERT_TRUE(ScriptInterpreter::IsStarted()) << "round " << round;
        // The semaphore starts at zero, so t.step() runs body up to the claim and leaves the
        // microthread blocked there. The next stop then has to tear down an interpreter with a
        // suspended thread and a kept native function.
        ASSERT_EQ(Exec("import uthread, skills, sound, pyactor_tools, event, family, actors_type\n"
                       "s = uthread.semaphore(0)\n"
                       "def body():\n"
                       "    s.claim()\n"
                       "t = uthread.thread(body)\n"
                       "t.step()\n"
                       "nothing = skills.TsNothingToDo\n"
                       "def ping():\n"
                       "    nothing(1)\n"
                       "    return pyactor_tools.IsNameExist('ping') + skills.MS_FAILED\n"),
                  "")
            << "round " << round;
        PyObject* result = UthreadGuardedCall(PyDict_GetItemString(scripttest::MainDict(), "ping"), nullptr);
        ASSERT_NE(result, nullptr) << "round " << round;
        // IsNameExist('ping') gives 1 and MS_FAILED is 8, which makes 9.
        EXPECT_EQ(PyLong_AsLong(result), 9);
        Py_DECREF(result);
    }
}

TEST_F(ActorLayer, ASkillsFunctionKeptByAScriptOutlivesTheNextStartOfTheWorld)
{
    // The functions of "skills" read their rows from the registry's table: a world started
    // again in the same interpreter must not free the rows a kept function still reads.
    TsActorsInstall(mWorld);
    mWorld->StartScripting();
    ASSERT_EQ(Exec("import skills\nkeep = skills.TsNothingToDo\n"), "");
    // Scripting is started again without a stop in between, so the name keep from the first start
    // still exists in the main namespace.
    mWorld->StartScripting();
    // A built-in function object points to its method row and does not copy it. Reading the name
    // through m_ml therefore touches the row itself, which would be freed memory if the restart
    // had dropped the old table.
    auto* kept = reinterpret_cast<PyCFunctionObject*>(PyDict_GetItemString(scripttest::MainDict(), "keep"));
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept->m_ml->ml_name, "TsNothingToDo");
    EXPECT_EQ(Eval("keep(1)"), "None");
    mWorld->Hooks().fillActorToolsModule = nullptr;
}

TEST_F(ActorLayer, TheSkillsModuleHoldsTheConstantsAndTheTrivialSkill)
{
    TsActorsInstall(mWorld);
    mWorld->StartScripting();
    EXPECT_EQ(Eval("__import__('skills').MS_SUCCEEDED, __import__('skills').MS_FAILED, "
                   "__import__('skills').MS_NOTHING_TO_DO"),
              "(2, 8, 52428)");
    EXPECT_EQ(Eval("__import__('skills').TsNothingToDo(1)"), "None");
    EXPECT_EQ(Eval("__import__('pyactor_tools').IsNameExist('note')"), "1");
    TsSkillRegistry* registry = TsSkillRegistry::Instance();
    EXPECT_EQ(registry->GetSkillId("MS_NOTHING_TO_DO"), 52428);
    // Unknown names give kNoSkill, and an id without a skill, such as 1234 below, gives no state
    // object.
    EXPECT_EQ(registry->GetSkillId("MS_NONE"), TsSkillRegistry::kNoSkill);
    EXPECT_STREQ(registry->GetSkillName(52428), "MS_NOTHING_TO_DO");
    EXPECT_EQ(registry->CreateSkillState(1234, nullptr, Py_None), nullptr);

    struct Skilled : TsActor
    {
        Skilled() : skills(this) {}
        // The skills have to be left here, while the member still exists and GetMotorSkills still
        // resolves to this class. By the time the base destructor runs, neither would hold.
        ~Skilled() override { ExitMotorSkills(); }
        TsMotorSkills* GetMotorSkills() override { return &skills; }
        TsMotorSkills skills;
    } actor;
    TsMotorSkill* nothing = registry->CreateSkillState(52428, &actor, Py_None);
    ASSERT_NE(nothing, nullptr);
    actor.skills.AddSkill(nothing);
    // Before the first loop the changing skill is still the default one; looping the new skill by
    // name is what changes it.
    EXPECT_STREQ(TsActorGetChangingSkillName(&actor), "MS_DO_NOTHING");
    EXPECT_EQ(actor.skills.LoopSkill("MS_NOTHING_TO_DO"), 0);
    EXPECT_TRUE(actor.skills.mFlags & TsMotorSkills::kSucceeded);
    EXPECT_STREQ(TsActorGetChangingSkillName(&actor), "MS_NOTHING_TO_DO") << "the skill it changed to";
    TsActor skillless;
    EXPECT_EQ(TsActorGetChangingSkillName(&skillless), nullptr);
    EXPECT_EQ(skillless.GetLinkedObject(), nullptr);
    mWorld->Hooks().fillActorToolsModule = nullptr;
}

TEST_F(ActorBinding, SaveRecordsRoundTripAndSurviveMutation)
{
    // The class itself is passed as the data, and the record stores it by its name. That is why
    // dataName reads "Guard" below.
    TsActor* actor = Bound("Guard('saved', Guard)");
    HbSaveFile save;
    ASSERT_EQ(actor->Save(&save), 1);
    // Writing has to be closed before the file can be opened for reading.
    save.EndAccess();
    ASSERT_EQ(save.BeginRead(), 1);
    TsActorSaveRecord record;
    ASSERT_EQ(record.Read(&save), 1);
    EXPECT_EQ(record.className, "Guard");
    EXPECT_EQ(record.actorName, "saved");
    EXPECT_EQ(record.dataName, "Guard");
    actor->Release();

    // Sixteen bytes cannot hold the 32 characters of the name, so the write must fail partway and
    // Save must say so.
    HbSaveFile tiny(16);
    TsActor* wordy = Bound("Guard('a_name_longer_than_sixteen_bytes')");
    EXPECT_EQ(wordy->Save(&tiny), 0) << "a failed write is reported";
    wordy->Release();
    TsActor unbound;
    EXPECT_EQ(unbound.Save(&save), 0);

    // Mutations of the written bytes: every read stays bounded by the buffer.
    HbMemoryStreamBuf* buffer = save.GetMemoryBuffer();
    // Takes a copy of the first 64 bytes, so that each round starts from the intact record and
    // damage does not add up.
    std::vector<uint8_t> original(buffer->GetData(), buffer->GetData() + 64);
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(50);
    for (int32_t round = 0; round < 3000; ++round)
    {
        std::vector<uint8_t> bytes = original;
        // One to four bytes change in each round. About a third of them become zero, which hits
        // terminators and length fields more often than even random values would.
        for (int32_t n = random() % 4 + 1; n > 0; --n)
            bytes[random() % bytes.size()] = uint8_t(random() % 3 == 0 ? 0 : random());
        // The previous round left the file open for reading, so access is ended before the buffer
        // is rewound and overwritten.
        save.EndAccess();
        buffer->Seek(0, 0);
        buffer->Write(bytes.data(), bytes.size());
        ASSERT_EQ(save.BeginRead(), 1);
        TsActorSaveRecord mutated;
        // A successful read cannot have produced more text than the buffer holds, and a failed one
        // must leave the class and actor names empty rather than half filled.
        if (mutated.Read(&save))
            EXPECT_LE(mutated.className.size() + mutated.actorName.size() + mutated.dataName.size(),
                      size_t(buffer->GetCapacity()));
        else
            EXPECT_TRUE(mutated.className.empty() && mutated.actorName.empty());
    }
}

// There are two functions with the same behaviour so that the rows of the two tables have
// different pointers to compare.
PyObject* SkillFunctionA(PyObject*, PyObject*)
{
    Py_RETURN_NONE;
}

PyObject* SkillFunctionB(PyObject*, PyObject*)
{
    Py_RETURN_NONE;
}

TEST(SkillRegistry, AMethodTableOutlivesTheNextBuildBecauseModuleFunctionsPointIntoIt)
{
    // A registry local to the test, so clearing it does not disturb the shared instance.
    TsSkillRegistry registry;
    ASSERT_EQ(registry.AddFunction("first", SkillFunctionA), 1);
    PyMethodDef* first = registry.BuildMethodTable();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(registry.BuildMethodTable(), first) << "unchanged functions keep their table";
    // Clear drops the functions but must keep the table already handed out, since function objects
    // may still point to its rows.
    registry.Clear();
    ASSERT_EQ(registry.AddFunction("second", SkillFunctionB), 1);
    PyMethodDef* second = registry.BuildMethodTable();
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second[0].ml_name, "second");
    // A function object the last interpreter made still reads its row.
    EXPECT_STREQ(first[0].ml_name, "first");
    EXPECT_EQ(first[0].ml_meth, SkillFunctionA);
    // With one function in the table, row 1 is the closing entry with a null name, by which Python
    // finds the end.
    EXPECT_EQ(first[1].ml_name, nullptr);
}

} // namespace

} // namespace
} // namespace tsactorlayer_test
} // namespace scriptworldtest
