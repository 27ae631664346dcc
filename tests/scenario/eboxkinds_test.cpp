// The event-box action and condition kinds: their file layouts read back and written again,
// what each action does and what each condition answers, against the script world's actors,
// the profile's missions and the logical inventories.
#include "eboxactions.h"
#include "eboxconditions.h"
#include "eventboxwriter.h"
#include "hbchunkstream.h"
#include "hbclock.h"
#include "logicalinventory.h"
#include "missions_fixture.h"
#include "scenaricmodule.h"
#include "skeletonwriter.h"
#include "tsinventory.h"
#include "w3dnode.h"

#include <Python.h>

namespace missiontest
{
namespace eboxkinds_test
{
namespace
{

namespace
{
using Kinds = EBoxKinds;

/// One box of every kind: the twelve conditions, the nine actions, one else-action.
EBoxEntry EveryKind()
{
    // The tests find entries by position, for instance condition 8 for the sector count and action
    // 7 for the camera, so reordering or inserting an entry means changing the indices and key
    // tables that go with it.
    EBoxEntry box;
    box.size[0] = box.size[1] = box.size[2] = 10;
    box.conditions = {
        Kinds::ObjectiveDone(0, 3),
        Kinds::ActorBehaviour(1, "ACTORINBOX", "patrol"),
        Kinds::Named("EBXPHYSINVCOND", 1, "key"),
        Kinds::Named("EBXGLOBALLOGINVCOND", 1, "coin"),
        Kinds::Named("EBXSECTORLOGINVCOND", 0, "gem"),
        Kinds::Named("EBOXOBJECTUSECONDITION", 1, "lever"),
        Kinds::Occurrences("EBXPHYSINVOCCCOND", 1, "ammo", 1, 2),
        Kinds::Occurrences("EBXGLLOGINVOCCCOND", 1, "coin", 2, 3),
        Kinds::Occurrences("EBXSECTLOGINVOCCCOND", 0, "gem", 0, 4),
        Kinds::Named("EBXACTNAMECOND", 1, "TheHero"),
        Kinds::Named("EBXACTTYPECOND", 1, "Gard"),
        Kinds::LookAt(1, 0, 2, "guard", "MK_DOOR", 0.5f),
    };
    // The arguments differ from kind to kind, so a field read from the wrong place shows up as a
    // wrong value; only the first behaviour has strings, reals and integers together.
    box.actions = {
        Kinds::Behaviour(0.5f, "guard", "attack", {"a", "b"}, {1.5f}, {7, 8}),
        Kinds::Inventory("EBXPHYSINVENADDACTION", 0, "key"),
        Kinds::PhysicalRemove(0, "key", "pocket"),
        Kinds::Inventory("EBXGLLOGINVADDACTION", 0, "coin"),
        Kinds::Inventory("EBXGLLOGINVREMOVEACTION", 0, "coin"),
        Kinds::Inventory("EBXSECTLOGINVENADDACTION", 0, "gem"),
        Kinds::Inventory("EBXSECTLOGINVREMOVEACTION", 1.0f, "gem"),
        Kinds::Camera(0, "shot", 3.0f, 40.0f),
        Kinds::Command(0, "SetObjective 0 0 1 2"),
    };
    box.elseActions = {Kinds::Behaviour(0, "guard", "idle")};
    return box;
}

// Puts a chunk stream over bytes in memory, so a set can be read without a file on disk. The
// buffer goes to the stream as a raw pointer and nothing here deletes it.
struct Reader
{
    explicit Reader(const std::vector<uint8_t>& bytes) : stream(new VectorStreamBuf(bytes)) {}
    HbMChunkStream stream;
};

// Adds to the mission fixture one event-box set under test and a way to make scripted actors.
// Tests that evaluate a condition or execute an action directly never call Load and leave the set
// null.
class EBoxKindsTest : public MissionTest
{
protected:
    void TearDown() override
    {
        // The set is let go before the base class takes its own state down, so the boxes do not
        // outlive the mission fixture through this reference.
        if (mSet)
            mSet->Release();
        MissionTest::TearDown();
    }
    /// Reads the boxes into the test's set; 1 when read.
    int32_t Load(const std::vector<EBoxEntry>& boxes)
    {
        // A second Load in one test gives back the reference to the earlier set before the pointer
        // is overwritten.
        if (mSet)
            mSet->Release();
        mSet = new YoEBox();
        mSet->AddRef();
        Reader reader(EventBoxWriter::Bytes(boxes));
        return mSet->Read(&reader.stream);
    }
    /// A listed actor of that name whose script class is given; its calls go to the list "calls".
    TsActor* Actor(const std::string& name, const std::string& className)
    {
        // The list is fetched from the globals if it is already there, so several actors made in
        // one test share it and a later one does not wipe earlier calls. The name serves both as
        // the script variable, by which the actor is looked up afterwards, and as actorName, by
        // which the actions and conditions find it. Exec answers an empty text when the script ran
        // without an error.
        EXPECT_EQ(Exec("calls = globals().get('calls', [])\n"
                       "class " +
                       className +
                       ":\n"
                       "    def requestBehaviourFromScenaric(self, *args):\n"
                       "        calls.append(args)\n" +
                       name + " = " + className + "()\n" + name + ".actorName = '" + name + "'\n" + "CreateActor(" +
                       name + ", " + std::to_string(scenarictest::kTestActorType) + ")\n"),
                  "");
        TsActor* actor = Bound(name.c_str());
        // A behaviour request reaches the script only while this flag is set, so a new actor is
        // put in play here; a test that wants it out of play clears the flag itself.
        if (actor)
            actor->mMustBeUpdated = 1;
        return actor;
    }
    // Holds one reference from Load until the next Load or TearDown; null before the first Load.
    YoEBox* mSet = nullptr;
};

TEST_F(EBoxKindsTest, EveryKindReadsItsLayoutAndWritesItAgainByteForByte)
{
    // Kept as the reference for the comparison at the end: the set read from these bytes has to
    // write exactly the same ones.
    const std::vector<uint8_t> bytes = EventBoxWriter::Bytes({EveryKind()});
    ASSERT_EQ(Load({EveryKind()}), 1);
    const EventBox* box = mSet->GetBox(0);
    // The counts are asserted, not just expected, because the loops and casts below index up to
    // these numbers.
    ASSERT_EQ(box->conditions.count, 12);
    ASSERT_EQ(box->actions.count, 9);
    ASSERT_EQ(box->elseActions.count, 1);
    const char* const conditionKeys[] = {"EBXOBJECTIFCOND",     "EBOXACTORBHVCOND",    "EBXPHYSINVCOND",
                                         "EBXGLOBALLOGINVCOND", "EBXSECTORLOGINVCOND", "EBOXOBJECTUSECONDITION",
                                         "EBXPHYSINVOCCCOND",   "EBXGLLOGINVOCCCOND",  "EBXSECTLOGINVOCCCOND",
                                         "EBXACTNAMECOND",      "EBXACTTYPECOND",      "EBXLOOKATCOND"};
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(box->conditions[i]->GetTypeKey(), conditionKeys[i]);
    const char* const actionKeys[] = {"EBXBHVACTION",
                                      "EBXPHYSINVENADDACTION",
                                      "EBXPHYSINVREMOVEACTION",
                                      "EBXGLLOGINVADDACTION",
                                      "EBXGLLOGINVREMOVEACTION",
                                      "EBXSECTLOGINVENADDACTION",
                                      "EBXSECTLOGINVREMOVEACTION",
                                      "SCECAMERAACTION",
                                      "SCEEXECHBCMD"};
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(box->actions[i]->GetTypeKey(), actionKeys[i]);

    // The static casts are chosen by position and check nothing themselves; the key comparisons
    // above show that each entry has the expected kind.
    auto* behaviour = static_cast<EBoxActorBhvAction*>(box->actions[0]);
    EXPECT_FLOAT_EQ(behaviour->mDelay, 0.5f);
    EXPECT_EQ(behaviour->mName, "guard");
    EXPECT_EQ(behaviour->mBehaviour, "attack");
    EXPECT_EQ(behaviour->mStrings, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(behaviour->mIntegers, (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(static_cast<EBoxPhysicalInventoryRemoveAction*>(box->actions[2])->mSecondName, "pocket");
    auto* camera = static_cast<ScenaricCameraStateAction*>(box->actions[7]);
    EXPECT_EQ(camera->mName, "shot");
    EXPECT_FLOAT_EQ(camera->mSecond, 40.0f);
    EXPECT_EQ(static_cast<ExecuteHbCommandAction*>(box->actions[8])->GetLine(), "SetObjective 0 0 1 2");
    // The command name at the start of the line was resolved to a registered command; an action
    // with no line keeps a null command, as the next test shows.
    EXPECT_NE(static_cast<ExecuteHbCommandAction*>(box->actions[8])->GetCommand(), nullptr);
    // ObjectiveDone(0, 3) stores its 0 as the expected result and its 3 as the objective's index,
    // so the two values cannot be swapped unnoticed.
    EXPECT_EQ(static_cast<EBoxObjectifCondition*>(box->conditions[0])->mIndex, 3);
    EXPECT_EQ(box->conditions[0]->mExpected, 0);
    // Entry 8 was built with the trailing arguments 0 and 4; the last one is the count that the
    // items are compared with.
    auto* occurrences = static_cast<EBoxOccurencesCondition*>(box->conditions[8]);
    EXPECT_EQ(occurrences->mName, "gem");
    EXPECT_EQ(occurrences->mCount, 4);
    auto* look = static_cast<EBoxLookAtCondition*>(box->conditions[11]);
    EXPECT_EQ(look->mTargetKind, 2);
    EXPECT_EQ(look->mTargetName, "MK_DOOR");
    EXPECT_FLOAT_EQ(look->mThreshold, 0.5f);

    // The pointer is kept beside the stream because the written bytes are read from the buffer
    // afterwards, while the writer is still in scope.
    auto* out = new VectorStreamBuf();
    HbMChunkStream writer(out);
    ASSERT_EQ(mSet->Write(&writer), 1);
    EXPECT_EQ(out->Bytes(), bytes);
}

TEST_F(EBoxKindsTest, OptionalChunksMayBeMissingAndALongParameterListIsRefused)
{
    EBoxEntry box;
    // The first three actions lack optional data, the fourth is the one to be refused, and the
    // fifth is well formed and only shows whether reading goes on after a refusal.
    box.actions = {Kinds::BareBehaviour(0, "guard", "run"), EBoxObjectEntry::Action("SCECAMERAACTION", 0),
                   EBoxObjectEntry::Action("SCEEXECHBCMD", 0), Kinds::Behaviour(0, "guard", "bad", {"x"}, {}, {}, 200),
                   Kinds::Inventory("EBXGLLOGINVADDACTION", 0, "after")};
    ASSERT_EQ(Load({box}), 1);
    const EventBox* read = mSet->GetBox(0);
    // Five actions were written and three remain: the refusal at the fourth also loses the fifth,
    // yet the set as a whole still counts as read.
    ASSERT_EQ(read->actions.count, 3) << "the refused action ends its sub-chunk";
    EXPECT_EQ(static_cast<EBoxActorBhvAction*>(read->actions[0])->mBehaviour, "run");
    auto* camera = static_cast<ScenaricCameraStateAction*>(read->actions[1]);
    // With no chunk to read, the camera action keeps its defaults of 2 and 25.
    EXPECT_EQ(camera->mFirst, 2.0f);
    EXPECT_EQ(camera->mSecond, 25.0f);
    EXPECT_EQ(static_cast<ExecuteHbCommandAction*>(read->actions[2])->GetCommand(), nullptr);
    EXPECT_EQ(read->actions[2]->Execute(), 0);
}

TEST_F(EBoxKindsTest, MutatedSetsOfEveryKindReadOrAreRefusedSafely)
{
    // Every byte is replaced in turn by 0x00, 0x80, 0xFF and itself with the lowest bit flipped.
    // Where the byte already was one of the first three values the copy is unchanged, so the run
    // also contains intact files.
    const std::vector<uint8_t> good = EventBoxWriter::Bytes({EveryKind()});
    int32_t read = 0;
    for (size_t at = 0; at < good.size(); ++at)
        for (uint8_t value : {uint8_t(0x00), uint8_t(0x80), uint8_t(0xFF), uint8_t(good[at] ^ 0x01)})
        {
            std::vector<uint8_t> bytes = good;
            bytes[at] = value;
            // Each variant gets a set of its own, so nothing left by a refused read can affect the
            // next. Releasing it also exercises the freeing of a set that was only partly read.
            auto* set = new YoEBox();
            set->AddRef();
            Reader reader(bytes);
            read += set->Read(&reader.stream);
            set->Release();
        }
    // Cuts the file at lengths 0, 7, 14 and so on, beginning with an empty one. The result is
    // ignored, since a cut may be read or refused; what counts is that reading and releasing
    // finish.
    for (size_t cut = 0; cut < good.size(); cut += 7)
    {
        auto* set = new YoEBox();
        set->AddRef();
        Reader reader(std::vector<uint8_t>(good.begin(), good.begin() + cut));
        set->Read(&reader.stream);
        set->Release();
    }
    // Guards against a reader that refuses everything, which would otherwise get through the loops
    // unnoticed.
    EXPECT_GT(read, 0);
}

TEST_F(EBoxKindsTest, BehaviourRequestsReachTheActorsScriptWithTheirParameters)
{
    ASSERT_NE(Actor("guard", "Guard"), nullptr);
    struct Case
    {
        std::vector<std::string> strings;
        std::vector<float> reals;
        std::vector<int32_t> integers;
        const char* call;
    };
    // Without parameters the script gets two arguments. With any, a third holds three slots in the
    // order strings, reals, integers, and an empty slot is the text 'None', not the Python object.
    // Strings form a flat tuple, while each number is wrapped in its own: 4 and 5 arrive as ((4,),
    // (5,)).
    const Case cases[] = {
        {{}, {}, {}, "(0, 'go')"},
        {{"a", "b"}, {}, {}, "(0, 'go', (('a', 'b'), 'None', 'None'))"},
        {{}, {1.5f}, {}, "(0, 'go', ('None', ((1.5,),), 'None'))"},
        {{}, {}, {4, 5}, "(0, 'go', ('None', 'None', ((4,), (5,))))"},
    };
    for (const Case& c : cases)
    {
        EBoxActorBhvAction action;
        action.mName = "guard";
        action.mBehaviour = "go";
        action.mStrings = c.strings;
        action.mReals = c.reals;
        action.mIntegers = c.integers;
        // Empties the list in place, so that calls[0] below is the request of this case and not of
        // an earlier one.
        ASSERT_EQ(Exec("del calls[:]"), "");
        EXPECT_EQ(action.Execute(), 0);
        EXPECT_EQ(Eval("calls[0]"), c.call);
    }
    EBoxActorBhvAction nobody;
    nobody.mName = "nobody";
    // An actor that cannot be found gives 4, where a delivered request gives 0, and no Python
    // error may be left pending by the failed search.
    EXPECT_EQ(nobody.Execute(), 4);
    EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(EBoxKindsTest, AnActorOutOfPlayTakesNoBehaviourRequest)
{
    TsActor* guard = Actor("guard", "Guard");
    ASSERT_NE(guard, nullptr);
    EBoxActorBhvAction action;
    action.mName = "guard";
    action.mBehaviour = "go";
    // What taking the actor out of the level does (the scenario command SetActorState).
    guard->mMustBeUpdated = 0;
    // The answer is 0 whether or not the request was delivered, so only the recorded calls tell
    // the two apart.
    EXPECT_EQ(action.Execute(), 0);
    EXPECT_EQ(Eval("len(calls)"), "0");
    guard->mMustBeUpdated = 1;
    EXPECT_EQ(action.Execute(), 0);
    EXPECT_EQ(Eval("calls"), "[(0, 'go')]");
}

TEST_F(EBoxKindsTest, LogicalInventoryActionsAndConditionsCountItems)
{
    EBoxGlobalLogicalInventoryAddAction add;
    add.mName = "coin";
    EBoxGlobalLogicalInventoryRemoveAction remove;
    remove.mName = "coin";
    EBoxGlobalLogicalInventoryCondition has;
    has.mName = "coin";
    EBoxGlobalLogicalInventoryOccurencesCondition count;
    count.mName = "coin";
    struct Case
    {
        int32_t mode, count, items, result;
    };
    // The rows give mode 0 as fewer than the count, 1 as more and 2 as equal; other modes answer
    // 0. So {0, 2, 1, 1} passes because 1 < 2, {0, 2, 2, 0} fails because 2 < 2 is false, and {-1,
    // 5, 1, 0} fails although 1 < 5.
    const Case cases[] = {{1, 0, 1, 1}, {1, 0, 0, 0}, {2, 0, 0, 1}, {2, 2, 2, 1},
                          {0, 2, 1, 1}, {0, 2, 2, 0}, {3, 0, 0, 0}, {-1, 5, 1, 0}};
    for (const Case& c : cases)
    {
        // Items add up from one execution to the next, so each case has to start from an empty
        // inventory for its item number to be right.
        mProfile->globalInventory.RemoveAll();
        for (int32_t i = 0; i < c.items; ++i)
            EXPECT_EQ(add.Execute(), 1);
        count.mMode = c.mode;
        count.mCount = c.count;
        EXPECT_EQ(count.Evaluate(nullptr), c.result) << c.mode << " " << c.count << " with " << c.items;
        // The plain condition answers the number held, not just yes or no: after two adds it gives
        // 2.
        EXPECT_EQ(has.Evaluate(nullptr), c.items);
    }
    mProfile->globalInventory.RemoveAll();
    add.Execute();
    has.mExpected = 1;
    EXPECT_EQ(has.Passes(nullptr), 1);
    remove.Execute();
    EXPECT_EQ(has.Passes(nullptr), 0) << "removed at count 1";
    EXPECT_EQ(remove.Execute(), 1) << "an absent item changes nothing";
    EXPECT_EQ(mProfile->globalInventory.GetCount(), 0);

    // The sector inventory exists only in the mission state.
    EBoxSectorLogicalInventoryAddAction sectorAdd;
    sectorAdd.mName = "gem";
    EBoxSectorLogicalInventoryCondition sectorHas;
    sectorHas.mName = "gem";
    EBoxSectorLogicalInventoryOccurencesCondition sectorCount;
    sectorCount.mName = "gem";
    sectorCount.mMode = 2;
    // The fixture starts in the mission state, so this add succeeds; the same call gives 0 once
    // the menu state is current.
    EXPECT_EQ(sectorAdd.Execute(), 1);
    EXPECT_EQ(sectorHas.Evaluate(nullptr), 1);
    Stage menu(kGameStateMainMenu);
    // The menu gets the same profile, so the only thing lost is the sector inventory and the
    // global add further down can still succeed.
    menu.SetProfile(mProfile);
    GameStateManager::Instance()->SetCurrentState(&menu);
    EXPECT_EQ(sectorAdd.Execute(), 0);
    EXPECT_EQ(sectorHas.Evaluate(nullptr), 0);
    // Whatever the count is, 0 items would be fewer, more or equal, so one of the three modes
    // would answer 1 if a missing inventory were treated as an empty one. All three have to answer
    // 0.
    for (int32_t mode : {0, 1, 2})
    {
        sectorCount.mMode = mode;
        EXPECT_EQ(sectorCount.Evaluate(nullptr), 0) << mode;
    }
    EXPECT_EQ(add.Execute(), 1) << "the global one needs only a profile";
    // The manager must stop pointing at the local menu stage before it goes out of scope; the
    // fixture's own stage is put back at the end.
    GameStateManager::Instance()->SetCurrentState(nullptr);
    EXPECT_EQ(add.Execute(), 0);
    EXPECT_EQ(has.Evaluate(nullptr), 0);
    // Neither of these kinds looks at the game: even with no current state, object use passes as
    // constructed, and the carried count fails only because its expected result is 0.
    EXPECT_EQ(EBoxObjectUseCondition().Passes(nullptr), 1);
    EBoxPhysicalInventoryOccurencesCondition physical;
    physical.mExpected = 0;
    EXPECT_EQ(physical.Passes(nullptr), 0);
    GameStateManager::Instance()->SetCurrentState(&mStage);
}

/// The names an inventory holds, in order.
std::string Pocket(TsInventory* inventory)
{
    std::string names;
    // The callback captures nothing, so the text being built travels through the data pointer.
    inventory->ForEach(
        [](TsInventoryItem* item, void* data)
        {
            auto* text = static_cast<std::string*>(data);
            *text += (text->empty() ? "" : " ") + item->mName;
            return 1;
        },
        &names);
    return names;
}

// Makes an item that belongs to no inventory yet; the caller passes it straight to a pocket's Add
// and keeps no pointer to it.
TsInventoryItem* Item(const char* name)
{
    auto* item = new TsInventoryItem();
    item->mName = name;
    return item;
}

TEST_F(EBoxKindsTest, TheCarriedItemConditionSearchesTheHerosPocketsAndTheFieldsOnlyKindsChangeNothing)
{
    // The access functions below are lambdas without captures, so they can reach the pockets only
    // through static storage. That storage outlives the test, which is why the pointers are set to
    // null at the end.
    static TsInventory* pockets[2] = {};
    for (TsInventory*& pocket : pockets)
    {
        pocket = new TsInventory();
        pocket->AddRef();
    }
    ScenaricSetHeroAccess({[](TsActor*) { return pockets[0]; }, [](TsActor*) { return pockets[1]; }, nullptr});
    pockets[0]->Add(Item("key"));
    pockets[1]->Add(Item("rifle"));
    EBoxPhysicalInventoryCondition carried;
    // Without a hero nothing is carried.
    carried.mName = "key";
    EXPECT_EQ(carried.Evaluate(nullptr), 0);
    TsActor* hero = Actor("TheHero", "Hero");
    ASSERT_NE(hero, nullptr);
    mWorld->SetHero(hero);
    // One item from each pocket shows that both are searched; an item in neither and an empty name
    // both answer 0.
    const struct
    {
        const char* item;
        int32_t result;
    } cases[] = {{"key", 1}, {"rifle", 1}, {"map", 0}, {"", 0}};
    for (const auto& c : cases)
    {
        carried.mName = c.item;
        EXPECT_EQ(carried.Evaluate(nullptr), c.result) << c.item;
    }

    // The physical-inventory and camera actions and the object-use and carried-count
    // conditions only carry their fields: the box passes whatever they name, and after the
    // delay only the witness has done anything.
    EBoxEntry box;
    box.size[0] = box.size[1] = box.size[2] = 10;
    box.conditions = {Kinds::Named("EBOXOBJECTUSECONDITION", 1, "lever"),
                      Kinds::Occurrences("EBXPHYSINVOCCCOND", 1, "key", 1, 5)};
    box.actions = {Kinds::Inventory("EBXPHYSINVENADDACTION", 0.5f, "map"), Kinds::PhysicalRemove(0.5f, "key", "rifle"),
                   Kinds::Camera(0.5f, "shot", 3.0f, 40.0f), Kinds::Inventory("EBXGLLOGINVADDACTION", 0.5f, "witness")};
    // The two copies differ from the first box only in their condition, whose expected result is
    // 0. They have no else-actions, so a refused box must leave the queue empty.
    EBoxEntry refused = box;
    refused.conditions = {Kinds::Named("EBOXOBJECTUSECONDITION", 0, "lever")};
    EBoxEntry uncounted = box;
    uncounted.conditions = {Kinds::Occurrences("EBXPHYSINVOCCCOND", 0, "key", 1, 5)};
    ASSERT_EQ(Load({box, refused, uncounted}), 1);
    mProfile->globalInventory.RemoveAll();
    // Taken as a baseline, because the sector inventory only has to stay as it was, not be empty.
    const int32_t sectorItems = mStage.mInventory.GetCount();
    EXPECT_EQ(mSet->RunBox(mSet->GetBox(1), hero), 0) << "object use fails with expected result 0";
    EXPECT_EQ(mSet->RunBox(mSet->GetBox(2), hero), 0) << "the carried count fails with expected result 0";
    EXPECT_EQ(mSet->GetDelayedActions()->GetPendingCount(), 0);
    ASSERT_EQ(mSet->RunBox(mSet->GetBox(0), hero), 1);
    // All four actions have a delay of half a second, so none runs at once and each one waits in
    // the queue.
    EXPECT_EQ(mSet->GetDelayedActions()->GetPendingCount(), 4);
    // One second expressed in clock ticks, past the half second that the actions wait.
    mSet->RunDue(HbPerformanceFrequency());
    EXPECT_EQ(mSet->GetDelayedActions()->GetPendingCount(), 0);
    EXPECT_EQ(LogicalInventoryCount(mProfile->globalInventory, "witness"), 1) << "the actions ran";
    EXPECT_EQ(mProfile->globalInventory.GetCount(), 1);
    EXPECT_EQ(mStage.mInventory.GetCount(), sectorItems);
    EXPECT_EQ(Pocket(pockets[0]), "key");
    EXPECT_EQ(Pocket(pockets[1]), "rifle");

    // The hero and the access functions go first, so nothing can ask for a pocket after its
    // reference has been given back.
    mWorld->SetHero(nullptr);
    ScenaricSetHeroAccess({});
    for (TsInventory*& pocket : pockets)
    {
        pocket->Release();
        pocket = nullptr;
    }
}

TEST_F(EBoxKindsTest, ActorConditionsTestTheActorInTheBox)
{
    TsActor* guard = Actor("guard", "ClassGardWithGraph");
    TsActor* plain = Actor("plainguard", "Gard");
    TsActor* hero = Actor("TheHero", "Hero");
    ASSERT_TRUE(guard && plain && hero);
    // This script attribute is what the behaviour condition compares; the plain guard does not get
    // it and so fails the same test below.
    ASSERT_EQ(Exec("guard.currentBehaviourGenericName = 'patrol'"), "");
    EBoxActorTypeCondition type;
    type.mName = "Gard";
    EBoxActorNameCondition name;
    name.mName = "TheHero";
    // The name ACTORINBOX stands for whichever actor is handed to Evaluate, while any other name
    // is looked up in the world. That is why the second condition below can be answered with no
    // actor in the box.
    EBoxActorBehaviourCondition inBox;
    inBox.mName = "ACTORINBOX";
    inBox.mBehaviour = "patrol";
    EBoxActorBehaviourCondition byName;
    byName.mName = "guard";
    byName.mBehaviour = "patrol";
    EXPECT_EQ(type.Evaluate(guard), 1);
    EXPECT_EQ(type.Evaluate(plain), 0) << "Gard stands for ClassGardWithGraph";
    type.mName = "TheHero";
    EXPECT_EQ(type.Evaluate(hero), 1);
    EXPECT_EQ(type.Evaluate(guard), 0);
    EXPECT_EQ(name.Evaluate(hero), 1);
    EXPECT_EQ(name.Evaluate(guard), 0);
    EXPECT_EQ(inBox.Evaluate(guard), 1);
    EXPECT_EQ(inBox.Evaluate(plain), 0);
    EXPECT_EQ(byName.Evaluate(nullptr), 1);
    byName.mBehaviour = "Patrol";
    EXPECT_EQ(byName.Evaluate(nullptr), 0) << "case counts";
    // The condition that looks its actor up by name is left out, since it does not depend on the
    // actor in the box.
    for (YoEBoxACondition* condition : std::initializer_list<YoEBoxACondition*>{&type, &name, &inBox})
        EXPECT_EQ(condition->Evaluate(nullptr), 0) << condition->GetTypeKey() << " without an actor in the box";
}

TEST_F(EBoxKindsTest, LookAtComparesTheHorizontalFacingWithTheThreshold)
{
    TsActor* source = Actor("watcher", "Watcher");
    TsActor* target = Actor("walker", "Walker");
    ASSERT_TRUE(source && target);
    // The watcher faces +z from the origin.
    const Vector origin = {0, 0, 0};
    source->GetNode()->SetWorldPosition(&origin);
    struct Case
    {
        Vector at;
        float threshold;
        int32_t result;
    };
    // The value compared is the cosine between the facing and the direction to the target with
    // height ignored, and it must exceed the threshold. (10, 0, 10) is 45 degrees off, about
    // 0.707, so it passes 0.7 but not 0.9. (10, 0, 0) gives 0, which is not above 0. A target
    // straight overhead has no horizontal direction and counts as 0, so it passes only the
    // threshold -0.1.
    const Case cases[] = {
        {{0, 5, 10}, 0.9f, 1},  {{10, 0, 10}, 0.9f, 0}, {{10, 0, 10}, 0.7f, 1}, {{10, 0, 0}, 0.0f, 0},
        {{0, 0, -10}, 0.0f, 0}, {{0, 20, 0}, 0.0f, 0},  {{0, 20, 0}, -0.1f, 1},
    };
    const Vector* facing = source->GetNode()->GetWorldAt();
    ASSERT_NE(facing, nullptr);
    for (const Case& c : cases)
    {
        // The cases are written for a watcher facing +z; mirror them for one facing -z.
        Vector at = c.at;
        if (facing->z < 0)
            at.z = -at.z;
        target->GetNode()->SetWorldPosition(&at);
        EBoxLookAtCondition look;
        // Source kind 0 finds the actor by name; target kind 1 takes the actor handed to Evaluate.
        look.mSourceKind = 0;
        look.mSourceName = "watcher";
        look.mTargetKind = 1;
        look.mThreshold = c.threshold;
        EXPECT_EQ(look.Evaluate(target), c.result) << at.x << "," << at.y << "," << at.z << " > " << c.threshold;
    }
    EBoxLookAtCondition self;
    self.mSourceKind = 1;
    self.mTargetKind = 1;
    // No cosine is as low as -2, so the comparison would pass for any valid pair; an answer of 0
    // here and below comes from an end that was rejected.
    self.mThreshold = -2.0f;
    EXPECT_EQ(self.Evaluate(source), 0) << "an actor looking at itself";
    EXPECT_EQ(self.Evaluate(nullptr), 0);
    EBoxLookAtCondition nothing;
    nothing.mSourceKind = 5;
    nothing.mTargetKind = 5;
    nothing.mThreshold = -2.0f;
    EXPECT_EQ(nothing.Evaluate(nullptr), 0) << "neither end is an actor";
    EBoxLookAtCondition mark;
    mark.mSourceName = "watcher";
    mark.mTargetKind = 2;
    mark.mTargetName = "MK_NOWHERE";
    mark.mThreshold = -2.0f;
    EXPECT_EQ(mark.Evaluate(nullptr), 0) << "an unknown mark";
}

TEST_F(EBoxKindsTest, ObjectiveConditionsAndCommandActionsMeetTheMissions)
{
    // Creates a single objective, number 0, so index 1 below is already outside the list.
    ASSERT_EQ(RunMission("BeginCreateMission 1 T\nCreateObjective 0 W1L1S01 1 1 D C\n"
                         "AddObjectiveAction 2 none none none M\nAddObjective\n"),
              1);
    EBoxObjectifCondition done;
    done.mIndex = 0;
    done.mExpected = 0;
    EXPECT_EQ(done.Passes(nullptr), 1) << "expected 0 passes while the objective is not done";
    ExecuteHbCommandAction command;
    // The command changes the same objective that the condition watches, so the condition's answer
    // turns round without being told.
    command.SetName("SetObjective 0 0 0 2");
    EXPECT_EQ(command.Execute(), 1);
    EXPECT_EQ(done.Passes(nullptr), 0);
    done.mExpected = 1;
    EXPECT_EQ(done.Passes(nullptr), 1);
    // -2147483647 - 1 is the lowest 32-bit integer, written so that the literal itself does not
    // overflow. Together with -1, 20 and 1 it covers indices on both sides of the list.
    for (int32_t index : {-1, -2147483647 - 1, 20, 1})
    {
        done.mIndex = index;
        EXPECT_EQ(done.Evaluate(nullptr), 0) << index;
    }
    ExecuteHbCommandAction unknown;
    unknown.SetName("NoSuchCommand 1 2");
    EXPECT_EQ(unknown.Execute(), 0);
    // The second run shows that a failed lookup gives the same answer each time.
    EXPECT_EQ(unknown.Execute(), 0);
    unknown.SetName("");
    EXPECT_EQ(unknown.Execute(), 0);
    // A command that goes away after the line was read is not called.
    struct Counting : HbCommand
    {
        Counting() : HbCommand("ebox_kinds_test_count", "") {}
        // Returning the run number makes the first call answer 1, so the check on Execute also
        // shows that the command's own result is passed on.
        int Execute(const HbCommandArgs&, int32_t) override { return ++runs; }
        int runs = 0;
    };
    // Declared outside the block so that the action outlives the command it refers to, which is
    // destroyed at the closing brace.
    ExecuteHbCommandAction counted;
    {
        Counting command;
        counted.SetName("ebox_kinds_test_count 1");
        EXPECT_EQ(counted.Execute(), 1);
        EXPECT_EQ(command.runs, 1);
    }
    EXPECT_EQ(counted.Execute(), 0);
    // The fields-only kinds run without an effect.
    EXPECT_EQ(ScenaricCameraStateAction().Execute(), 0);
    EXPECT_EQ(EBoxPhysicalInventoryAddAction().Execute(), 0);
    EXPECT_EQ(EBoxPhysicalInventoryRemoveAction().Execute(), 0);
    GameStateManager::Instance()->SetCurrentState(nullptr);
    // Index 0 is the objective that was found done above, so an answer of 0 now can only come from
    // the missing game state.
    done.mIndex = 0;
    EXPECT_EQ(done.Evaluate(nullptr), 0) << "no profile";
    GameStateManager::Instance()->SetCurrentState(&mStage);
}
} // namespace

} // namespace
} // namespace eboxkinds_test
} // namespace missiontest
