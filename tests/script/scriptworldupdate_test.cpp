// The per-frame script world: the queue's delivery order and de-duplication, a failing
// delivery that freezes the world, sensor rates and the entry they count from, distances and
// the wall that blocks sight, timers, the contextual action, skill errors, removals during a
// pass, range queries and the camera-collision list.
#include "scriptworld_fixture.h"

#include "hbclock.h"
#include "hbmemoryhook.h"
#include "script_fixture.h"
#include "tsevent.h"
#include "tssendevent.h"
#include "w3dcollision.h"
#include "w3dframe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace scriptworldtest
{
namespace
{

// Builds a queue entry from its four values. Sender and target may be null or any actor made by
// the test; the value is what a handler receives as its second argument.
TsSendEvent Event(int32_t id, TsActor* sender, TsActor* target, float value)
{
    TsSendEvent event;
    event.id = id;
    event.sender = sender;
    event.target = target;
    event.value = value;
    return event;
}

// Set by the one test that uses SendHit and cleared at its end. A function called from Python gets
// no pointer to the test, so the world and its actors are reached through these two.
ScriptWorldManager* gSendWorld = nullptr;
std::vector<FakeActor*>* gSendActors = nullptr;

// Gives the address as decimal digits, the form in which Python prints an integer, so that it can
// be compared with the text Eval returns for a sender's number.
std::string Hex(const void* pointer)
{
    return std::to_string(uintptr_t(pointer));
}

class ScriptWorldFrame : public ScriptWorldTest
{
};

TEST_F(ScriptWorldFrame, QueuedEventsAreDeliveredOldestThenNewestFirstOncePerIdAndTarget)
{
    FakeActor* target = Listed("T", {0, 0, 0});
    FakeActor* sender = Listed("S", {10, 0, 0});
    FakeActor* hero = Listed("H", {20, 0, 0}, HeroFamily);
    mWorld->SetHero(hero);
    const char* tags[] = {"A", "B", "C", "D"};
    // The four ids follow one another from kEventHit on, tagged A to D. The second half of the
    // test relies on this: there kEventUse is answered by B and kEventStrike by C.
    for (int32_t i = 0; i < 4; ++i)
        Register(target, kEventHit + i, ("rec('" + std::string(tags[i]) + "')").c_str(), 0.0f);
    // Only the first registration of an id is called.
    Register(target, kEventHit, "rec('second')", 0.0f);
    // The event's callback is a lambda without captures, so what it saw is handed back through
    // statics.
    static TsActor* sHeroSender = nullptr;
    static float sHeroValue = 0.0f;
    auto* heroEvent = new TsEvent();
    heroEvent->id = kEventHit;
    heroEvent->callback = [](TsActor* from, float value, TsActor*) {
        sHeroSender = from;
        sHeroValue = value;
    };
    ASSERT_EQ(hero->AddEvent(heroEvent), 1);

    for (int32_t i = 0; i < 4; ++i)
        mWorld->QueueEvent(Event(kEventHit + i, i == 1 ? nullptr : sender, target, float(i) + 0.5f));
    // Same id and same target as the first entry, so it is dropped together with its value of 99.
    // The next one has the same id but another target and is kept, and an id nobody registered is
    // queued too: 4 + 1 + 1 gives 6.
    mWorld->QueueEvent(Event(kEventHit, nullptr, target, 99.0f));
    mWorld->QueueEvent(Event(kEventHit, sender, hero, 7.0f));
    mWorld->QueueEvent(Event(kEventUse + 30, sender, target, 1.0f));
    EXPECT_EQ(mWorld->GetQueuedCount(), 6) << "the same id for the same target waits once";
    EXPECT_EQ(mWorld->GetQueuedEvent(0)->value, 0.5f) << "the first keeps its sender and value";

    Frame(0.02f);
    EXPECT_EQ(mWorld->GetQueuedCount(), 0);
    // The first in the queue goes first, then the rest from the back: after A come the
    // unregistered id and the hero's event, which write nothing here, then D, C and B.
    EXPECT_EQ(Eval("[entry[0] for entry in log]"), "['A', 'D', 'C', 'B']");
    EXPECT_EQ(Eval("log[0][1][:2]"), "('S', 0.5)");
    EXPECT_EQ(Eval("log[0][1][2]"), Hex(sender)) << "the sender's identity is its address";
    EXPECT_EQ(Eval("log[3][1][:2]"), "(None, 1.5)");
    // Without a sender the name is None, and the number is that of the None object and not 0.
    EXPECT_EQ(Eval("log[3][1][2] == id(None)"), "True");
    EXPECT_EQ(sHeroSender, sender) << "the hero's C callback";
    EXPECT_EQ(sHeroValue, 7.0f);

    // An event queued while the queue is delivered (here by the hero's callback) waits for the
    // next frame, behind what that flush still delivers.
    static ScriptWorldManager* sWorld = nullptr;
    static TsActor* sTarget = nullptr;
    sWorld = mWorld;
    sTarget = target;
    // The same registered event gets a new callback, which queues for the target while the flush
    // is running. The two statics stand in for captures.
    heroEvent->callback = [](TsActor*, float, TsActor*) { sWorld->QueueEvent(Event(kEventStrike, nullptr, sTarget, 0)); };
    Exec("log.clear()");
    mWorld->QueueEvent(Event(kEventHit, nullptr, hero, 0.0f));
    mWorld->QueueEvent(Event(kEventUse, nullptr, target, 0.0f));
    Frame(0.02f);
    // The hero's event is delivered first and queues the kEventStrike. The kEventUse that was
    // already waiting still comes in this frame, and C has to be missing until the next one.
    EXPECT_EQ(Eval("[entry[0] for entry in log]"), "['B']");
    ASSERT_EQ(mWorld->GetQueuedCount(), 1);
    EXPECT_EQ(mWorld->GetQueuedEvent(0)->id, kEventStrike);
    Frame(0.02f);
    EXPECT_EQ(Eval("[entry[0] for entry in log]"), "['B', 'C']");
}

std::vector<FakeActor*>* gStanding = nullptr;
// Counted up by the allocation hook, which takes no argument and so needs a global.
uint64_t gAllocations = 0;

// The trigger pool hands its 200 triggers out in turn, each the sender of its noise's events: once
// the level's callables are set each has its number, so a flush of an event from every one of them
// (a handler that keeps the number where it was kept) makes no new object, and each sender's
// number is its own address.
TEST_F(ScriptWorldFrame, TheStandingSendersEventsMakeNoNewObjectOnceTheLevelsCallablesAreSet)
{
    std::vector<FakeActor*> standing;
    // Made but not put on the world's list: a sender need not be listed for its events to be
    // delivered.
    for (int32_t i = 0; i < 200; ++i)
        standing.push_back(Make(("S" + std::to_string(i)).c_str(), {0, 0, 0}, HeroEnemyFamily, kNoNode));
    gStanding = &standing;
    // Answers null for an index outside the vector, which tells the caller that there is no sender
    // there.
    mWorld->Hooks().standingSender = [](int32_t index) -> const void*
    { return index >= 0 && index < int32_t(gStanding->size()) ? (*gStanding)[size_t(index)] : nullptr; };
    // The handler overwrites a single slot instead of appending, so it does not make a growing
    // list that would count as an allocation of its own.
    ASSERT_EQ(Exec("heard = [None]\n"
                   "def hear(args):\n"
                   "    heard[0] = args[2]\n"
                   "def begin(*args):\n"
                   "    pass\n"),
              "");
    mWorld->SetLevelCallbacks(PyDict_GetItemString(scripttest::MainDict(), "begin"), nullptr);
    FakeActor* target = Listed("T", {0, 0, 0});
    Register(target, kEventHit, "hear", 0.0f);
    // A first delivery warms what every call takes (its tuple, its value).
    mWorld->QueueEvent(Event(kEventHit, target, target, 1.0f));
    Frame(0.02f);
    // Installed after the warm-up frame, and the counter is set to zero just before the loop, so
    // only the 200 deliveries are measured.
    HbSetAllocationHook([] { ++gAllocations; });
    gAllocations = 0;
    for (FakeActor* sender : standing)
    {
        // One frame for each sender is needed: events of the same id for the same target wait
        // once, so 200 queued together would shrink to the first.
        mWorld->QueueEvent(Event(kEventHit, sender, target, 1.0f));
        Frame(0.02f);
    }
    // Removed before the checks, since Eval makes objects itself.
    HbSetAllocationHook(nullptr);
    EXPECT_EQ(gAllocations, 0u);
    EXPECT_EQ(Eval("heard[0]"), Hex(standing.back()));
    // The hook reads the local vector through gStanding, so it is taken out before the vector goes
    // out of scope.
    mWorld->Hooks().standingSender = nullptr;
}

// A script function that queues an event, as the scenario layer's "SendEvent".
PyObject* SendHit(PyObject*, PyObject* args)
{
    const char* name = nullptr;
    // On a wrong argument PyArg_ParseTuple has set the Python error, and returning null passes it
    // on to the script.
    if (!PyArg_ParseTuple(args, "s", &name))
        return nullptr;
    // Looks the name up among the actors made by the test, listed or not. An unknown name queues
    // nothing and is no error.
    for (FakeActor* actor : *gSendActors)
        if (actor->mName == name)
            gSendWorld->QueueEvent(Event(kEventHit, nullptr, actor, 0.0f));
    Py_RETURN_NONE;
}
// The function object keeps a pointer to this definition, so it has to have static storage and
// outlive the interpreter's use of it.
PyMethodDef gSendDef = {"send_hit", SendHit, METH_VARARGS, nullptr};

TEST_F(ScriptWorldFrame, TwoHandlersThatAnswerEachOtherExchangeOneEventPerFrame)
{
    gSendWorld = mWorld;
    gSendActors = &mActors;
    PyObject* function = PyCFunction_New(&gSendDef, nullptr);
    PyDict_SetItemString(scripttest::MainDict(), "send_hit", function);
    // The dictionary holds its own reference from here on.
    Py_DECREF(function);
    // Bounded so that a flush delivering its own events ends instead of freezing the test.
    ASSERT_EQ(Exec("def answer(other):\n"
                   "    def f(args):\n"
                   "        log.append(other)\n"
                   "        if len(log) < 1000:\n"
                   "            send_hit(other)\n"
                   "    return f\n"),
              "");
    FakeActor* ping = Listed("PING", {0, 0, 0});
    FakeActor* pong = Listed("PONG", {10, 0, 0});
    Register(ping, kEventHit, "answer('PONG')", 0.0f);
    Register(pong, kEventHit, "answer('PING')", 0.0f);
    mWorld->QueueEvent(Event(kEventHit, nullptr, ping, 0.0f));
    for (int32_t frame = 0; frame < 3; ++frame)
        Frame(0.02f);
    // PING's handler writes PONG and sends to it, PONG's writes PING and sends back. Three frames
    // give three entries with one event still waiting; a flush that also delivered what it had
    // just queued would run to the bound of 1000.
    EXPECT_EQ(Eval("len(log)"), "3");
    EXPECT_EQ(Eval("log[:3]"), "['PONG', 'PING', 'PONG']");
    EXPECT_EQ(mWorld->GetQueuedCount(), 1);
    EXPECT_EQ(ping->mUpdates, 3) << "every frame goes on past the flush";
    gSendWorld = nullptr;
    gSendActors = nullptr;
}

TEST_F(ScriptWorldFrame, ARaisingDeliveryFreezesTheWorldUntilTheLevelStartsAndIsThenDeliveredFirst)
{
    FakeActor* target = Listed("T", {0, 0, 0});
    FakeActor* other = Listed("O", {10, 0, 0});
    // The call is written down before the error is raised, so calls shows both the failed delivery
    // and the repeated one.
    ASSERT_EQ(Exec("calls = []\n"
                   "def once(args):\n"
                   "    calls.append(args[1])\n"
                   "    if len(calls) == 1:\n"
                   "        raise RuntimeError('first delivery fails')\n"
                   "def begin():\n"
                   "    pass\n"),
              "");
    Register(target, kEventHit, "once", 0.0f);
    Register(other, kEventUse, "rec('use')", 0.0f);
    static int sBoxes = 0, sTriggers = 0;
    // Set again on entry, because statics keep their values when the test is repeated in one
    // process.
    sBoxes = sTriggers = 0;
    mWorld->Hooks().eventBoxesUpdate = [](HbRoot*) { ++sBoxes; };
    mWorld->Hooks().triggersTickAll = [] { ++sTriggers; };
    mWorld->QueueEvent(Event(kEventHit, nullptr, target, 1.0f));
    mWorld->QueueEvent(Event(kEventUse, nullptr, other, 2.0f));

    Frame(0.02f);
    EXPECT_EQ(mWorld->GetScriptFailure(), 1);
    EXPECT_FALSE(PyErr_Occurred()) << "printed and cleared";
    EXPECT_NE(LogText().find("first delivery fails"), std::string::npos);
    // The error stops the flush at once: the failing event is not taken out, and the one behind it
    // has not been tried.
    ASSERT_EQ(mWorld->GetQueuedCount(), 2);
    EXPECT_EQ(mWorld->GetQueuedEvent(0)->id, kEventHit) << "the failing event stays first";
    EXPECT_EQ(target->mUpdates, 0);
    EXPECT_EQ(sBoxes, 1) << "the failing frame still runs the event boxes";

    for (int32_t i = 0; i < 3; ++i)
        Frame(0.02f);
    EXPECT_EQ(target->mUpdates + other->mUpdates, 0) << "frozen";
    EXPECT_EQ(sBoxes, 1);
    // The failing frame also ticked the triggers once. The three frozen frames add nothing to
    // either counter.
    EXPECT_EQ(sTriggers, 1);

    mWorld->SetLevelCallbacks(PyDict_GetItemString(scripttest::MainDict(), "begin"), nullptr);
    // Starting the level is what clears the failure. The queue is kept, so the next frame begins
    // with the event that failed.
    mWorld->StartLevelScript();
    EXPECT_EQ(mWorld->GetScriptFailure(), 0);
    Frame(0.02f);
    // The same value twice: the repeated delivery is the original event, and the other one behind
    // it arrives exactly once.
    EXPECT_EQ(Eval("calls"), "[1.0, 1.0]");
    EXPECT_EQ(Eval("log == [('use', (None, 2.0, id(None)))]"), "True");
    EXPECT_EQ(target->mUpdates, 1);
    EXPECT_EQ(sBoxes, 2);
}

TEST_F(ScriptWorldFrame, DistanceSensorsAreTestedAtMostEveryTenthOfASecondAndNeverWithTheClockStopped)
{
    FakeActor* owner = Listed("O", {-100, 0, 0});
    Listed("N", {-150, 0, 0});
    Register(owner, kEventDistanceIn, "rec('in')", 10000.0f);
    Register(owner, kEventSee, "rec('see')", 10000.0f);
    // The hook agrees to everything, so that timing alone decides when the sight sensor reports.
    mWorld->Hooks().seesActor = [](TsActor*, TsActor*, float) -> int32_t { return 1; };
    std::string seen;
    for (int32_t frame = 1; frame <= 8; ++frame)
    {
        Frame(0.05f);
        // Keeps the first letter of each tag: i for the distance sensor, s for the sight sensor.
        // The quotes come from Python's printed form of a string.
        seen += std::to_string(frame) + ":" + Eval("''.join(entry[0][0] for entry in log)") + " ";
        Exec("log.clear()");
    }
    // Tested when the game time passes the last test by more than the period.
    EXPECT_EQ(seen, "1:'' 2:'' 3:'i' 4:'' 5:'s' 6:'i' 7:'' 8:'' ");
    for (int32_t frame = 0; frame < 5; ++frame)
        Frame(0.0f);
    EXPECT_EQ(Eval("log"), "[]") << "the clock stopped";
    // 8 + 5 frames: a frame of length 0 still updates the actors and just leaves the sensors
    // untested.
    EXPECT_EQ(owner->mUpdates, 13);
}

TEST_F(ScriptWorldFrame, AnEntryStartsTheSensorsPeriodsAsTheClocksStartDoes)
{
    // The game clock has run on through an entry before; the next entry's registrations are
    // tested in the frames the first entry's were, not at once.
    for (int32_t frame = 0; frame < 20; ++frame)
        Frame(0.05f);
    // One second of game time has passed here. Counted from the clock's start, both sensors would
    // be overdue and report in the first frame; BeginEntry moves the start of their periods to
    // this moment.
    mWorld->BeginEntry();
    FakeActor* owner = Listed("O", {-100, 0, 0});
    Listed("N", {-150, 0, 0});
    Register(owner, kEventDistanceIn, "rec('in')", 10000.0f);
    Register(owner, kEventSee, "rec('see')", 10000.0f);
    mWorld->Hooks().seesActor = [](TsActor*, TsActor*, float) -> int32_t { return 1; };
    std::string seen;
    for (int32_t frame = 1; frame <= 6; ++frame)
    {
        Frame(0.05f);
        seen += std::to_string(frame) + ":" + Eval("''.join(entry[0][0] for entry in log)") + " ";
        Exec("log.clear()");
    }
    EXPECT_EQ(seen, "1:'' 2:'' 3:'i' 4:'' 5:'s' 6:'i' ");
}

TEST_F(ScriptWorldFrame, DistancesAndTheWallDecideWhichCandidatesAreReported)
{
    // The positions lie on the x axis, so the squared distances from the owner are easy to follow:
    // N is 50 away (2500), W 200 (40000) and F 800 (640000). The other two have no measurable
    // distance.
    FakeActor* owner = Listed("O", {-100, 0, 0});
    FakeActor* near = Listed("N", {-150, 0, 0});
    FakeActor* behindWall = Listed("W", {100, 0, 0}, HeroFriendFamily);
    FakeActor* far = Listed("F", {-900, 0, 0});
    FakeActor* nodeless = Listed("L", {0, 0, 0}, HeroEnemyFamily, kNoNode);
    FakeActor* outside = Listed("X", {-100, 0, 0}, HeroEnemyFamily, kOutside);
    // The limits are squared distances: 50000 is a little under 224 units. N and W lie inside it
    // and F outside, which is why the registration bound to F does not report.
    Register(owner, kEventDistanceIn, "rec('in')", 50000.0f);
    Register(owner, kEventDistanceInColl, "rec('coll')", 50000.0f);
    Register(owner, kEventDistanceOut, "rec('out')", 50000.0f);
    Register(owner, kEventDistanceIn, "rec('enemies')", 50000.0f, 0.0f, HeroEnemyFamily);
    Register(owner, kEventDistanceIn, "rec('fixed')", 50000.0f, 0.0f, UndefinedFamily, far);
    // Longer than the distance sensors' period, so all five registrations are due in this one
    // frame.
    Frame(0.2f);
    EXPECT_EQ(Eval("[(entry[0], entry[1][0]) for entry in log]"),
              "[('in', 'N'), ('in', 'W'), ('coll', 'N'), ('out', 'F'), ('enemies', 'N')]")
        << "a negative distance (no node, or outside the scene) never passes";

    const struct
    {
        const char* name;
        TsActor* a;
        TsActor* b;
        float distance;
    } distances[] = {
        {"itself", owner, owner, 0.0f},
        {"a neighbour", owner, near, 2500.0f},
        {"no node", owner, nodeless, -1.0f},
        {"outside the scene", owner, outside, -1.0f},
        {"outside the scene, itself", outside, outside, 0.0f},
    };
    // An actor is at distance 0 from itself even outside the scene, so the comparison of the two
    // pointers counts before the question whether they can be measured.
    for (const auto& d : distances)
        EXPECT_EQ(mWorld->GetActorDistance(d.a, d.b), d.distance) << d.name;
    mWorld->SetHero(near);
    EXPECT_EQ(mWorld->GetActorDistance(owner, near), 2500.0f) << "the hero's distance as the actor keeps it";
    EXPECT_EQ(mWorld->GetActorDistance(near, far), 562500.0f);
    EXPECT_EQ(mWorld->IsLineOfSightBlocked(owner, behindWall), 1);
    EXPECT_EQ(mWorld->IsLineOfSightBlocked(behindWall, owner), 1) << "from the other side";
    EXPECT_EQ(mWorld->IsLineOfSightBlocked(owner, far), 0);
    // A line that cannot be drawn counts as blocked, so an actor without a node is not seen.
    EXPECT_EQ(mWorld->IsLineOfSightBlocked(owner, nodeless), 1);

    // The floor lies 100 units below the actors.
    W3dCollisionResult result;
    Vector beside = {50, 0, 300};
    // A probe of 200 units reaches the floor and one of 50 falls short of it.
    EXPECT_EQ(mWorld->TestSegment(&result, &beside, nullptr, 200.0f), 1);
    EXPECT_NEAR(result.distance, 0.75f, 1e-4f);
    EXPECT_EQ(mWorld->TestSegment(&result, &beside, nullptr, 50.0f), 0);
}

TEST_F(ScriptWorldFrame, ATimerFiresPastItsPeriodAndStartsAgainFromThePeriod)
{
    FakeActor* owner = Listed("O", {0, 0, 0});
    Listed("C", {10, 0, 0});
    // Register returns the event, and the test reads its value directly: it holds the time left
    // and counts down from the period.
    TsEvent* timer = Register(owner, kEventTimer1, "rec('t')", 2.0f, 2.0f);
    TsEvent* lonely = Register(owner, kEventTimer2, "rec('lonely')", 2.0f, 2.0f, TriggerFamily);
    Frame(1.0f);
    Frame(1.0005f);
    EXPECT_EQ(Eval("log"), "[]") << "0.0005 s past is not yet past";
    // The sum is now 2.0015 s, and the timer fires. Together with the check before, this places
    // the tolerance between 0.0005 and 0.0015 s.
    Frame(0.001f);
    EXPECT_EQ(Eval("log"), "[('t',)]");
    // Carrying the 0.0015 s over would leave 1.9985.
    EXPECT_EQ(timer->value, 2.0f) << "the excess is dropped";
    Frame(1.0f);
    EXPECT_EQ(timer->value, 1.0f) << "once per frame, not once per candidate";
    EXPECT_EQ(lonely->value, 2.0f) << "no candidate of its family: it never counts down";
}

TEST_F(ScriptWorldFrame, OneContextualActionIsDeliveredPerFrame)
{
    FakeActor* hero = Make("H", {0, 0, 0}, HeroFamily);
    mWorld->SetHero(hero);
    mWorld->AddActor(hero);
    FakeActor* first = Listed("P", {10, 0, 0});
    FakeActor* second = Listed("Q", {20, 0, 0});
    // Both actors are well inside the limit and both would pass the hook. P stands first in the
    // list and takes the frame's one delivery, so Q is not called in either frame.
    Register(first, kEventContextAction, "rec('P')", 1e6f);
    Register(second, kEventContextAction, "rec('Q')", 1e6f);
    const struct
    {
        const char* name;
        int32_t hitPoints;
        bool hook;
        const char* expected;
    } cases[] = {
        {"the hero alive", 10, true, "[('P', ('H', None)), ('P', ('H', None))]"},
        {"the hero dead", 0, true, "[]"},
        {"no contextual test", 10, false, "[]"},
    };
    for (const auto& c : cases)
    {
        hero->mHitPoints = c.hitPoints;
        // The plus turns the lambda into a function pointer; without it the two branches of the
        // condition would have no common type.
        mWorld->Hooks().contextAction = c.hook ? +[](TsActor*, TsActor*, float) -> int32_t { return 1; } : nullptr;
        Frame(0.02f);
        // Read after the first of the two frames. It goes back to 0 in a frame without a delivery,
        // which the second and third cases show after the first has set it.
        EXPECT_EQ(mWorld->GetLastSensorKind(), c.hook && c.hitPoints > 0 ? kEventContextAction : 0) << c.name;
        Frame(0.02f);
        EXPECT_EQ(Eval("log"), c.expected) << c.name;
        Exec("log.clear()");
    }
    EXPECT_EQ(ListedNames(), "H P Q") << "the hero in front";
}

TEST_F(ScriptWorldFrame, ASkillErrorIsQueuedEveryFrameWhileItLasts)
{
    FakeActor* hero = Listed("H", {0, 0, 0}, HeroFamily);
    mWorld->SetHero(hero);
    hero->mHasSkills = true;
    // An error on the hero as well, to show that the world does not queue one for him: the count
    // after the first frame is 1, not 2.
    hero->mSkills.mError = 3;
    FakeActor* actor = Listed("A", {10, 0, 0});
    actor->mHasSkills = true;
    actor->mSkills.mError = 519;
    Register(actor, kEventSkillError, "rec('error')", 0.0f);
    // The error is found in the actors' pass, after the queue was flushed, so its event waits for
    // the next frame.
    Frame(0.02f);
    ASSERT_EQ(mWorld->GetQueuedCount(), 1);
    TsSendEvent* queued = mWorld->GetQueuedEvent(0);
    EXPECT_EQ(queued->id, kEventSkillError);
    EXPECT_EQ(queued->sender, actor);
    EXPECT_EQ(queued->target, actor);
    EXPECT_EQ(queued->value, 519.0f);
    Frame(0.02f);
    Frame(0.02f);
    // Three frames have run, but the first only queued: deliveries came in the second and the
    // third.
    EXPECT_EQ(Eval("[entry[1][:2] for entry in log]"), "[('A', 519.0), ('A', 519.0)]");
    actor->mSkills.mError = 0;
    // Still delivers the event queued in the third frame, although the error is gone by now. The
    // frame after it has nothing left.
    Frame(0.02f);
    Frame(0.02f);
    EXPECT_EQ(Eval("len(log)"), "3") << "the event of the last erring frame, then none";
    // One call for each of the five frames, with or without an error.
    EXPECT_EQ(actor->mSkills.mLooped.size(), 5u);
    EXPECT_EQ(actor->mSkills.mLooped[0], "walk");
    EXPECT_TRUE(hero->mSkills.mLooped.empty()) << "the hero's skills are not run by the script world";
    EXPECT_EQ(hero->mUpdates, 5);
}

// A script function that deletes actors by name, as the scenario layer's "DeleteActor".
ScriptWorldManager* gDeleteWorld = nullptr;
std::vector<FakeActor*>* gDeleteActors = nullptr;

// Returns what RemoveActor answered, so that the script's log shows whether the removal was
// carried out (1) or not (0). A name no actor has gives None.
PyObject* DeleteActor(PyObject*, PyObject* args)
{
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "s", &name))
        return nullptr;
    for (FakeActor* actor : *gDeleteActors)
        if (actor->mName == name)
            return PyLong_FromLong(gDeleteWorld->RemoveActor(actor));
    Py_RETURN_NONE;
}
PyMethodDef gDeleteDef = {"delete_actor", DeleteActor, METH_VARARGS, nullptr};

TEST_F(ScriptWorldFrame, ALevelEndedFromACallbackLetsTheActorsGoWhenThePassEnds)
{
    static ScriptWorldManager* sWorld = nullptr;
    sWorld = mWorld;
    // No path is declared for this id, so nothing is loaded, yet the world counts a script as
    // imported even when the import fails.
    mWorld->ImportScriptResource("NOSCRIPT_PY");
    ASSERT_EQ(Exec("def begin():\n    pass\n"), "");
    mWorld->SetLevelCallbacks(PyDict_GetItemString(scripttest::MainDict(), "begin"), nullptr);
    mWorld->StartLevelScript();
    FakeActor* hero = Listed("H", {0, 0, 0}, HeroFamily, kNoNode);
    mWorld->SetHero(hero);
    FakeActor* a = Listed("A", {0, 0, 0}, HeroEnemyFamily, kNoNode);
    FakeActor* b = Listed("B", {0, 0, 0}, HeroEnemyFamily, kNoNode);
    // The stage's end, reached from the first actor's queued event.
    auto* ending = new TsEvent();
    ending->id = kEventHit;
    ending->callback = [](TsActor*, float, TsActor*) { sWorld->EndLevel(); };
    ASSERT_EQ(hero->AddEvent(ending), 1);
    mWorld->QueueEvent(Event(kEventHit, a, hero, 0.0f));
    // Stands behind the ending event in the queue. It must not be delivered once the level has
    // ended, and the queue has to be empty after the frame.
    mWorld->QueueEvent(Event(kEventUse, b, a, 0.0f));
    Frame(0.02f);
    EXPECT_EQ(mWorld->IsLevelStarted(), 0);
    EXPECT_EQ(mWorld->GetActors().GetCount(), 0) << "gone once the pass ended";
    EXPECT_EQ(a->mUpdates + b->mUpdates, 0);
    EXPECT_EQ(mWorld->GetQueuedCount(), 0);
    // The reference left is the one the test holds; the list has given up its own.
    EXPECT_EQ(a->GetRefCount(), 1);
}

TEST_F(ScriptWorldFrame, ActorsDeletedFromACallbackLeaveAfterTheirTurnAndLaterOnesBeforeIt)
{
    gDeleteWorld = mWorld;
    gDeleteActors = &mActors;
    PyObject* function = PyCFunction_New(&gDeleteDef, nullptr);
    PyDict_SetItemString(scripttest::MainDict(), "delete_actor", function);
    Py_DECREF(function);
    ASSERT_EQ(Exec("def purge(args):\n"
                   "    log.append((delete_actor('A'), delete_actor('B'), delete_actor('Z')))\n"),
              "");
    FakeActor* a = Listed("A", {0, 0, 0});
    FakeActor* b = Listed("B", {10, 0, 0});
    FakeActor* c = Listed("C", {20, 0, 0});
    FakeActor* d = Listed("D", {30, 0, 0});
    Make("Z", {0, 0, 0});
    // A's callback removes A itself and B, the node the pass takes next.
    Register(a, kEventDistanceIn, "purge", 1e6f, 0.0f, UndefinedFamily, c);
    Register(b, kEventDistanceIn, "rec('never')", 1e6f);
    Frame(0.2f);
    EXPECT_EQ(Eval("log"), "[(0, 0, 0)]") << "deferred during the pass";
    EXPECT_EQ(ListedNames(), "C D");
    EXPECT_EQ(a->mUpdates, 1) << "the current actor finishes its turn";
    EXPECT_EQ(b->mUpdates, 0) << "a later actor leaves before its turn";
    EXPECT_EQ(c->mUpdates + d->mUpdates, 2);
    EXPECT_EQ(a->mRegistered + b->mRegistered, 0);
    EXPECT_EQ(a->GetRefCount(), 1) << "the list's reference is gone";

    // Deleted and added again within one walk, an actor stays.
    mWorld->ForEachActor(
        [](TsActor* actor, void* world, void*) -> int32_t {
            auto* scriptWorld = static_cast<ScriptWorldManager*>(world);
            EXPECT_EQ(scriptWorld->RemoveActor(actor), 0);
            if (static_cast<FakeActor*>(actor)->mName == "C")
                scriptWorld->AddActor(actor);
            return 1;
        },
        mWorld, nullptr);
    EXPECT_EQ(ListedNames(), "C");
    // D has just left the list but lives on through the test's reference, and it has to be listed
    // again for the immediate removal below.
    mWorld->AddActor(d);

    // Outside a pass the removal is immediate and drops the actor's queued events.
    mWorld->QueueEvent(Event(kEventHit, c, d, 1.0f));
    mWorld->QueueEvent(Event(kEventHit, d, c, 1.0f));
    mWorld->QueueEvent(Event(kEventUse, nullptr, c, 1.0f));
    EXPECT_EQ(mWorld->RemoveActor(d), 1);
    // D is the target of the first event and the sender of the second, so both go. The one from
    // nobody to C has nothing to do with D and stays.
    EXPECT_EQ(mWorld->GetQueuedCount(), 1);
    EXPECT_EQ(mWorld->RemoveActor(d), 0) << "not listed";
    EXPECT_EQ(mWorld->AddActor(c), 0) << "already listed";
    gDeleteWorld = nullptr;
    gDeleteActors = nullptr;
}

TEST_F(ScriptWorldFrame, ARegistrationOnAnActorThatLeavesTheWorldIsDroppedAndNeverReadsItAgain)
{
    // Deleted by name, or let go by the level's end: either way the world held the last
    // reference the test leaves.
    for (bool levelEnd : {false, true})
    {
        if (levelEnd)
        {
            mWorld->ImportScriptResource("NOSCRIPT_PY");
            ASSERT_EQ(Exec("def begin():\n    pass\n"), "");
            mWorld->SetLevelCallbacks(PyDict_GetItemString(scripttest::MainDict(), "begin"), nullptr);
            mWorld->StartLevelScript();
            // The watcher is kept across levels.
            mWorld->Hooks().isScriptStored = [](TsActor* actor) -> int32_t
            { return static_cast<FakeActor*>(actor)->mName == "W"; };
        }
        FakeActor* watcher = Listed("W", {0, 0, 0});
        FakeActor* target = Listed("T", {10, 0, 0});
        // Makes the actor write to the test's log when its last reference goes, which is how its
        // end can be seen without touching it.
        target->mLogRelease = true;
        TsEvent* event = Register(watcher, kEventDistanceIn, "rec('in')", 1e6f, 0.0f, UndefinedFamily, target);
        Frame(0.2f);
        ASSERT_EQ(Eval("log"), "[('in', ('T',))]");
        // Taken out of the test's own list before the reference is given up, so that nothing
        // reaches the actor through that list after it is gone. It lives on by the world's
        // reference until the branch below.
        mActors.erase(std::find(mActors.begin(), mActors.end(), target));
        target->Release();
        if (levelEnd)
            mWorld->EndLevel();
        else
            mWorld->RemoveActor(target);
        // The event is only switched off here and can still be read. The frame further down purges
        // it, after which this pointer must not be used.
        EXPECT_EQ(event->active, 0) << (levelEnd ? "level end" : "deleted");
        EXPECT_NE(std::find(Log().begin(), Log().end(), "released T"), Log().end()) << "nothing holds it any more";
        EXPECT_EQ(ListedNames(), "W");
        Exec("log.clear()");
        Frame(0.2f);
        EXPECT_EQ(Eval("log"), "[]");
        EXPECT_EQ(watcher->FindEvent(kEventDistanceIn), nullptr) << "purged after the watcher's pass";
        // The second round lists a watcher of the same name and expects to find it alone.
        mWorld->RemoveActor(watcher);
    }
}

int32_t Collect(TsActor* actor, void* user, const float* distance)
{
    // Writes name and squared distance, cut to a whole number, in the order of the reports. The
    // query goes on to the next actor after an answer of 1.
    auto* names = static_cast<std::string*>(user);
    *names += static_cast<FakeActor*>(actor)->mName + "=" + std::to_string(int64_t(*distance)) + " ";
    return 1;
}

TEST_F(ScriptWorldFrame, RangeQueriesMeasureInSixtyFourBitsAndLeaveOutWhatTheyCannotMeasure)
{
    FakeActor* centre = Listed("C", {-100, 0, 0});
    Listed("N", {-150, 0, 0});
    Listed("W", {100, 0, 0}, HeroFriendFamily);
    // The square is 4899930000.25, more than 32 bits can hold; as a float it becomes 4899930112,
    // the number expected below. The radius squared, 4900000000, would wrap to 605032704 in 32
    // bits and leave this actor out, while 69999 squared is 4899860001 and rightly does.
    Listed("FAR", {-100 - 69999.5f, 0, 0});
    Listed("L", {0, 0, 0}, HeroEnemyFamily, kNoNode);
    Listed("X", {-100, 0, 0}, HeroEnemyFamily, kOutside);
    const struct
    {
        const char* name;
        int32_t radius;
        uint32_t mask;
        int32_t sight;
        const char* expected;
    } cases[] = {
        {"70,000 units", 70000, UndefinedFamily, 0, "N=2500 W=40000 FAR=4899930112 "},
        {"half a unit short of the far one", 69999, UndefinedFamily, 0, "N=2500 W=40000 "},
        {"in sight", 70000, UndefinedFamily, 1, "N=2500 FAR=4899930112 "},
        {"friends", 70000, HeroFriendFamily, 0, "W=40000 "},
        {"a negative radius", -70000, UndefinedFamily, 0, ""},
    };
    for (const auto& c : cases)
    {
        std::string names;
        EXPECT_EQ(mWorld->QueryActorsInRange(Collect, &names, centre, c.radius, c.mask, c.sight), 1);
        EXPECT_EQ(names, c.expected) << c.name;
    }
    mWorld->QueueEventsInRange(centre, 70000, kEventAlert, UndefinedFamily, 1, 4.0f);
    // N and FAR. W is in range but behind the wall, and the centre does not receive its own event.
    ASSERT_EQ(mWorld->GetQueuedCount(), 2);
    EXPECT_EQ(mWorld->GetQueuedEvent(1)->sender, centre);
    EXPECT_EQ(mWorld->GetQueuedEvent(1)->value, 4.0f);
}

// Figures and noises have their place at their feet: standing on the floor (at y -100), a line of
// sight passes over it to whoever stands in the open, and only the wall stops it, for the sensor of
// a free line and for the range queries in sight alike (a line taken under the other's feet would
// meet the floor every time).
TEST_F(ScriptWorldFrame, ActorsStandingOnTheFloorSeeEachOtherOverItAndNotThroughTheWall)
{
    FakeActor* owner = Listed("O", {-100, -100, 0});
    FakeActor* open = Listed("N", {-600, -100, 300});
    FakeActor* walled = Listed("W", {300, -100, 0});
    // The limit is 1000 units squared. N is at 500² + 300² = 340000 and W at 400² = 160000, so
    // both are near enough and the wall alone decides.
    Register(owner, kEventDistanceInColl, "rec('coll')", 1000000.0f);
    Frame(0.2f);
    EXPECT_EQ(Eval("[entry[1][0] for entry in log]"), "['N']");
    for (FakeActor* from : {owner, open, walled})
        for (FakeActor* to : {owner, open, walled})
            if (from != to)
            {
                // Goes through the six ordered pairs, so each line is tested from both ends. The
                // wall separates W from the other two, and a line is blocked exactly when W is one
                // of its ends.
                EXPECT_EQ(mWorld->IsLineOfSightBlocked(from, to), from == walled || to == walled ? 1 : 0)
                    << from->mName << " to " << to->mName;
            }
    std::string names;
    EXPECT_EQ(mWorld->QueryActorsInRange(Collect, &names, owner, 2000, UndefinedFamily, 1), 1);
    EXPECT_EQ(names, "N=340000 ");
}

// A line of sight runs body to body, both ends at a figure's middle above its feet: a guard sees
// the hero over a crate's side or the edge of a rise, from either side of it, as the near-and-in-
// sight sensor, the in-sight range query and the in-sight events (a dropped trigger's) all judge
// it; only a wall higher than a figure hides him.
TEST_F(ScriptWorldFrame, AGuardSeesTheHeroOverLowCoverAndRisesAndNotThroughAHighWall)
{
    World* cover = MakeCoverWorld();
    ASSERT_NE(cover, nullptr);
    // Replaces the wall world for this test; the actors made below are placed in the cover world.
    mLevel->SetMainWorld(cover);
    const struct
    {
        const char* name;
        Vector guard, hero;
        bool seen;
    } cases[] = {
        {"the hero crouched behind a crate's side", {-400, 0, 0}, {50, 0, 0}, true},
        {"the guard behind the crate's side", {50, 0, 0}, {-400, 0, 0}, true},
        {"the hero at the foot of the rise the guard stands on", {600, 100, -1000}, {-300, 0, -1000}, true},
        {"the hero on the rise, the guard below it", {-300, 0, -1000}, {600, 100, -1000}, true},
        {"a wall higher than a figure between them", {-400, 0, 1000}, {50, 0, 1000}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeActor* guard = Listed("GUARD", c.guard, HeroEnemyFamily);
        FakeActor* hero = Listed("HERO", c.hero, HeroFamily);
        // The sensor's limit is a squared distance, 2000², the same reach as the radius of 2000
        // given to the queries below. The three ways of asking can then differ in sight alone.
        Register(guard, kEventDistanceInColl, "rec('near')", 4000000.0f, 0.0f, UndefinedFamily, hero);
        Frame(0.2f);
        EXPECT_EQ(Eval("[entry[0] for entry in log]"), c.seen ? "['near']" : "[]") << "the near and in sight sensor";
        Exec("log.clear()");
        std::string names;
        // Asked from the hero, so the line runs opposite to that of the guard's sensor and has to
        // give the same answer.
        EXPECT_EQ(mWorld->QueryActorsInRange(Collect, &names, hero, 2000, HeroEnemyFamily, 1), 1);
        // An empty result gives npos and so counts as not seen; otherwise the text has to begin
        // with the guard.
        EXPECT_EQ(names.rfind("GUARD=", 0) == 0, c.seen) << "the in-sight range query: " << names;
        // The difference is checked, not the total, so events already waiting do not matter.
        const int32_t queued = mWorld->GetQueuedCount();
        mWorld->QueueEventsInRange(hero, 2000, kEventAlert, HeroEnemyFamily, 1, 1.0f);
        EXPECT_EQ(mWorld->GetQueuedCount() - queued, c.seen ? 1 : 0) << "the in-sight events";
        EXPECT_EQ(mWorld->IsLineOfSightBlocked(guard, hero), c.seen ? 0 : 1);
        // Removing the guard also drops the alert queued for him, so the next case does not
        // inherit it.
        mWorld->RemoveActor(guard);
        mWorld->RemoveActor(hero);
        Frame(0.2f);
    }
    // The wall world goes back in before the cover is destroyed, so the level does not point to a
    // destroyed world.
    mLevel->SetMainWorld(mWallWorld);
    World::Destroy(cover);
}

TEST_F(ScriptWorldFrame, AtMostTwoHundredActorsAvoidTheCamera)
{
    // A body: a sphere of 40 as the movement set (the volume owns its frame).
    auto withBody = [](FakeActor* actor)
    {
        ::Frame* frame = ::Frame::Create();
        // The global qualifier is needed because inside the fixture the plain name Frame means the
        // method that runs one frame.
        actor->mNode->GetMoveCollisionSet().SetRoot(
            W3dCollisionNode::CreateForFrame(frame, W3dCollisionNode::NewSphere(Sphere{{0, 0, 0}, 40.0f}), nullptr));
        return actor;
    };
    // A bare frame of the family (a script's dummy) comes first: it has nothing to meet.
    FakeActor* bare = Listed("bare", {0, 0, 4}, CameraCollFamily);
    // Five more than the list takes: A0 to A199 fill it, and A200 to A204 are left out.
    for (int32_t i = 0; i < 205; ++i)
        withBody(Listed(("A" + std::to_string(i)).c_str(), {float(i), 0, 0}, CameraCollFamily));
    FakeActor* hidden = withBody(Listed("hidden", {0, 0, 5}, CameraCollFamily));
    hidden->mNode->Hide();
    FakeActor* plain = Listed("plain", {0, 0, 6});
    Frame(0.02f);
    ASSERT_EQ(mWorld->GetCameraCollisionCount(), ScriptWorldManager::kMaxCameraCollisionActors);
    EXPECT_EQ(static_cast<FakeActor*>(mWorld->GetCameraCollisionActor(0))->mName, "A0") << "not the bare frame";
    EXPECT_EQ(static_cast<FakeActor*>(mWorld->GetCameraCollisionActor(199))->mName, "A199");
    // Being left off the camera's list, or not belonging to its family, does not cost an actor its
    // update.
    EXPECT_EQ(bare->mUpdates, 1);
    EXPECT_EQ(plain->mUpdates, 1);
    // One taken out of the world leaves the list with it, before the next frame fills it again.
    TsActor* first = mWorld->GetCameraCollisionActor(0);
    ASSERT_EQ(mWorld->RemoveActor(first), 1);
    EXPECT_EQ(mWorld->GetCameraCollisionCount(), ScriptWorldManager::kMaxCameraCollisionActors - 1);
    // The count alone would not show which entry went, so the remaining ones are compared with the
    // removed actor; the pointer is only compared, not read.
    for (int32_t i = 0; i < mWorld->GetCameraCollisionCount(); ++i)
        EXPECT_NE(mWorld->GetCameraCollisionActor(i), first);
}

} // namespace
} // namespace scriptworldtest
