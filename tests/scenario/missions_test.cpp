// Missions: the mission file's commands, running it once per world, completing actions and
// objectives, objectives that wait for others, markers and sector entry.
#include "hbcommand.h"
#include "missions_fixture.h"

#include <climits>
#include <string>

namespace missiontest
{
namespace missions_test
{
namespace
{

namespace
{

// Objective 0 fills action slots 0 and 2 and leaves 1 empty, so tests can check that a gap does no
// harm. Objective 1 lies in another sector and needs objective 0. The category is written one
// higher than it is stored: the file's 1 reads back as 0.
const char* const kTwoObjectives = "BeginCreateMission 3 TX_TITLE\n"
                                   "SetSignaleticForAllObjectiveActions SIGNAL\n"
                                   "CreateObjective 0 W1L1S01 1 1 TX_D0 TX_DONE0\n"
                                   "AddObjectiveAction 0 MK_A none none TX_MSG0\n"
                                   "AddObjectiveAction 2 none none none INVALID_RESOURCE_ID\n"
                                   "AddObjective\n"
                                   "CreateObjective 1 W1L1S02 2 1 INVALID_RESOURCE_ID TX_DONE1\n"
                                   "AddNeededObjective 0\n"
                                   "AddObjectiveAction 0 MK_B none none TX_MSG1\n"
                                   "AddObjective\n"
                                   "EndCreateMission\n";

TEST_F(MissionTest, TheMissionFileBuildsItsObjectivesOncePerWorldAndAgainAfterAReset)
{
    FxModule("_fx.SIGNAL = 7");
    // Set before the run, because the point is expected right after building, without any sector
    // entry.
    Seen().marks["MK_A"] = {100, 2, 3};
    ASSERT_EQ(RunMission(kTwoObjectives), 1);
    EXPECT_EQ(Missions().GetMissionNumber(), 3);
    EXPECT_EQ(Missions().GetTitleText(), "TX_TITLE");
    ASSERT_EQ(Missions().GetObjectiveCount(), 2);
    Objective* first = Missions().GetObjective(0);
    EXPECT_EQ(first->GetCategory(), 0);
    EXPECT_EQ(first->IsActive(), 1);
    EXPECT_EQ(first->GetDescriptionText(), "TX_D0");
    ObjectiveAction* reach = first->GetAction(0);
    ASSERT_NE(reach, nullptr);
    EXPECT_EQ(reach->mPoint[0], 100.0f) << "the point comes from the mark";
    EXPECT_EQ(reach->mEffectId, 7);
    EXPECT_NE(reach->GetMarker(), nullptr);
    // Actions keep the slot number given in the file; they are not packed together, so slot 1
    // stays null between 0 and 2.
    EXPECT_EQ(first->GetAction(1), nullptr);
    // INVALID_RESOURCE_ID in the file becomes an empty text, here for a message and below for a
    // description.
    EXPECT_EQ(first->GetAction(2)->mMessageText, "");
    Objective* second = Missions().GetObjective(1);
    EXPECT_EQ(second->GetDescriptionText(), "");
    EXPECT_EQ(second->IsActive(), 0) << "it waits for the first";
    // An action follows the active state of its objective, so a waiting objective has inactive
    // actions.
    EXPECT_EQ(second->GetAction(0)->mActive, 0);
    // Both construction pointers must be null once the run is over, or later commands would find a
    // mission still being built.
    EXPECT_EQ(MissionManager::Building(), nullptr);
    EXPECT_EQ(MissionManager::BuildingObjective(), nullptr);

    // The next sector of the same world keeps the objectives as they are.
    first->mCategory = 5;
    // The file is now empty, yet the answer is still 1. The same objective pointer and the
    // category 5 set by hand show that nothing was rebuilt.
    EXPECT_EQ(RunMission("", "W1L1S02"), 1);
    EXPECT_EQ(Missions().GetObjective(0), first);
    EXPECT_EQ(first->GetCategory(), 5);
    // A reset forgets the world: the file runs again.
    Missions().Reset();
    EXPECT_EQ(Missions().GetObjectiveCount(), 0);
    EXPECT_EQ(Seen().liveMarkers, 0) << "the markers go with their actions";
    ASSERT_EQ(RunMission(kTwoObjectives, "W1L1S02"), 1);
    EXPECT_EQ(Missions().GetObjective(0)->GetCategory(), 0);
    // Another world runs it afresh; an unknown file answers 0 and leaves no objective.
    for (const std::string& id : mDeclared)
        HbResourceManager::Instance()->RemovePath(id.c_str());
    // The ids were just removed, so TearDown has none left to remove.
    mDeclared.clear();
    // Set directly rather than through RunMission, which would declare the file again and make it
    // known.
    Seen().sector = "W2L1S01";
    EXPECT_EQ(Missions().RunMissionFile("MISSION_OBJECTIVES_SCR"), 0);
    EXPECT_EQ(Missions().GetObjectiveCount(), 0);
}

// Follows one mission from sector entry to its last objective. CompleteAction does the chain of
// work: it marks the action, hides its marker, shows its message, and once the objective is
// finished shows the closing text and activates the objective that waited for it.
TEST_F(MissionTest, CompletingActionsFinishesTheObjectiveAndActivatesTheOneWaitingForIt)
{
    FxModule("_fx.SIGNAL = 7");
    ASSERT_EQ(RunMission(kTwoObjectives), 1);
    Missions().OnEnterSector("W1L1S01");
    // Only the current sector's active actions show their markers.
    EXPECT_EQ(Seen().markers, (std::vector<std::string>{"show 7 0", "show 7 0"}));
    Seen().markers.clear();

    struct Case
    {
        int32_t objective, action, result;
    };
    // The third number is the expected answer: 1 for an objective that is not active, 2 for an
    // action slot that is empty or out of range, 3 for an objective index that does not exist.
    // Negative indexes are covered for both.
    const Case refused[] = {{1, 0, 1}, {0, 1, 2}, {0, 15, 2}, {0, -1, 2}, {20, 0, 3}, {-1, 0, 3}, {5, 0, 3}};
    for (const Case& c : refused)
        EXPECT_EQ(Missions().CompleteAction(c.objective, c.action), c.result) << c.objective << "," << c.action;
    EXPECT_TRUE(Seen().texts.empty());
    EXPECT_EQ(Missions().GetObjective(1)->GetAction(0)->mDone, 0) << "an inactive objective changes nothing";

    EXPECT_EQ(Missions().CompleteAction(0, 0), 0);
    // The repeat still answers 0, but it adds no second text and no second hide, as the two lists
    // below show.
    EXPECT_EQ(Missions().CompleteAction(0, 0), 0) << "twice: done already";
    EXPECT_EQ(Missions().IsObjectiveDone(0), 0) << "slot 2 is still to do";
    EXPECT_EQ(Seen().texts, std::vector<std::string>{"TX_MSG0"}) << "the message shows once";
    EXPECT_EQ(Seen().markers, std::vector<std::string>{"hide 7"});
    EXPECT_EQ(Missions().CompleteAction(0, 2), 0);
    EXPECT_EQ(Missions().IsObjectiveDone(0), 1) << "the empty slot 1 does not hold it back";
    EXPECT_EQ(Missions().GetObjective(0)->IsActive(), 0);
    // Slot 2 has an empty message, so TX_DONE0 follows TX_MSG0 directly with no blank entry
    // between them.
    EXPECT_EQ(Seen().texts, (std::vector<std::string>{"TX_MSG0", "TX_DONE0"}));

    // The waiting objective lies in another sector: active, but its marker waits for the entry.
    Objective* second = Missions().GetObjective(1);
    EXPECT_EQ(second->IsActive(), 1);
    EXPECT_EQ(second->GetAction(0)->mActive, 1);
    // The second hide belongs to slot 2. No "show" follows, because objective 1 lies in W1L1S02
    // and the current sector is W1L1S01.
    EXPECT_EQ(Seen().markers, (std::vector<std::string>{"hide 7", "hide 7"}));
    Seen().markers.clear();
    Missions().OnEnterSector("W1L1S02");
    // No "hide" comes first, since both earlier markers were already hidden when their actions
    // were completed. MK_B has no mark in this test, so x stays 0.
    EXPECT_EQ(Seen().markers, std::vector<std::string>{"show 7 0"});
    EXPECT_EQ(Missions().CompleteAction(1, 0), 0);
    EXPECT_EQ(Missions().IsObjectiveDone(1), 1);
    // Indexes outside the list answer 0, not done.
    EXPECT_EQ(Missions().IsObjectiveDone(-3), 0);
    EXPECT_EQ(Missions().IsObjectiveDone(99), 0);
}

// Both objectives share the sector, so activation alone has to bring up the second marker, without
// another sector entry.
TEST_F(MissionTest, AWaitingObjectiveOfTheCurrentSectorShowsItsMarkersWhenActivated)
{
    FxModule("_fx.SIGNAL = 2");
    ASSERT_EQ(RunMission("BeginCreateMission 1 T\nSetSignaleticForAllObjectiveActions SIGNAL\n"
                         "CreateObjective 0 W1L1S01 1 1 D C\nAddObjectiveAction 0 none none none M\nAddObjective\n"
                         "CreateObjective 1 W1L1S01 1 1 D C\nAddNeededObjective 0\n"
                         "AddObjectiveAction 0 none none none M\nAddObjective\nEndCreateMission\n"),
              1);
    Missions().OnEnterSector("W1L1S01");
    EXPECT_EQ(Seen().markers, std::vector<std::string>{"show 2 0"}) << "the waiting one shows nothing";
    Seen().markers.clear();
    ASSERT_EQ(Missions().CompleteAction(0, 0), 0);
    // The finished action's marker goes before the new one appears; both use effect 2, so the
    // order tells them apart.
    EXPECT_EQ(Seen().markers, (std::vector<std::string>{"hide 2", "show 2 0"}));
}

TEST_F(MissionTest, AnObjectiveThatNeedsTwoOthersOpensWhenTheSecondOfThemIsDone)
{
    FxModule("_fx.SIGNAL = 2");
    Seen().marks["MK_C"] = {300, 0, 0};
    // Runs both orders of completion, since the last objective has to open on the second need
    // whichever one that is.
    for (const bool firstFirst : {true, false})
    {
        SCOPED_TRACE(firstFirst ? "the first objective done first" : "the second objective done first");
        // Without the reset the second round would stay in the same world and keep the finished
        // objectives of the first instead of running the file.
        Missions().Reset();
        ASSERT_EQ(RunMission("BeginCreateMission 1 T\nSetSignaleticForAllObjectiveActions SIGNAL\n"
                             "CreateObjective 0 W1L1S01 1 1 D C\nAddObjectiveAction 0 none none none M\nAddObjective\n"
                             "CreateObjective 1 W1L1S01 1 1 D C\nAddObjectiveAction 0 none none none M\nAddObjective\n"
                             "CreateObjective 2 W1L1S01 1 1 D C\nAddNeededObjective 0\nAddNeededObjective 1\n"
                             "AddObjectiveAction 0 MK_C none none M\nAddObjective\nEndCreateMission\n"),
                  1);
        Missions().OnEnterSector("W1L1S01");
        Objective* last = Missions().GetObjective(2);
        ASSERT_EQ(last->IsActive(), 0);
        Seen().markers.clear();
        ASSERT_EQ(Missions().CompleteAction(firstFirst ? 0 : 1, 0), 0);
        EXPECT_EQ(last->IsActive(), 0) << "one of the two is still to do";
        EXPECT_EQ(last->GetAction(0)->mActive, 0);
        EXPECT_EQ(Missions().CompleteAction(2, 0), 1) << "refused while it waits";
        // One hide for the action just completed; the refused call on objective 2 added nothing.
        EXPECT_EQ(Seen().markers, std::vector<std::string>{"hide 2"});
        ASSERT_EQ(Missions().CompleteAction(firstFirst ? 1 : 0, 0), 0);
        EXPECT_EQ(last->IsActive(), 1);
        // Traced for one round: the first completion gives "hide 2", the second gives "hide 2" and
        // then opens objective 2, whose mark MK_C puts x at 300. The two plain actions have x 0,
        // so the last entry can only be the objective that waited.
        EXPECT_EQ(Seen().markers, (std::vector<std::string>{"hide 2", "hide 2", "show 2 300"}));
    }
}

// Each row runs a one-objective mission with one action line, then checks whether an action was
// stored, whether it has a marker, and which actor and argument it kept.
TEST_F(MissionTest, ObjectiveActionTokensDecideWhatIsBuilt)
{
    struct Case
    {
        const char* signal;
        const char* line;
        bool stored;
        bool marker;
        const char* actor;
        const char* argument;
    };
    // Signal 59 still gives a marker while 60 and -5 store the action without one. An actor
    // without an argument is not stored; with "open" it is, but gets no marker even under signal
    // 5. Slots 15 and -1 and a line short of its last token store nothing.
    const Case cases[] = {
        {"5", "AddObjectiveAction 0 none none none M", true, true, "", ""},
        {"59", "AddObjectiveAction 0 none none none M", true, true, "", ""},
        {"60", "AddObjectiveAction 0 none none none M", true, false, "", ""},
        {"-5", "AddObjectiveAction 0 none none none M", true, false, "", ""},
        {"5", "AddObjectiveAction 0 none Guard none M", false, false, "", ""},
        {"5", "AddObjectiveAction 0 none Guard open M", true, false, "Guard", "open"},
        {"5", "AddObjectiveAction 15 none none none M", false, false, "", ""},
        {"5", "AddObjectiveAction -1 none none none M", false, false, "", ""},
        {"5", "AddObjectiveAction 0 none none none", false, false, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.line) + " with signal " + c.signal);
        // Needed for each row: the sector does not change, so without it only the first row's file
        // would run.
        Missions().Reset();
        FxModule(std::string("_fx.SIGNAL = ") + c.signal);
        // The text has no EndCreateMission, and the run still answers 1 with the objective in
        // place.
        ASSERT_EQ(RunMission(std::string("BeginCreateMission 1 T\nSetSignaleticForAllObjectiveActions SIGNAL\n"
                                         "CreateObjective 0 W1L1S01 1 1 D C\n") +
                             c.line + "\nAddObjective\n"),
                  1);
        Objective* objective = Missions().GetObjective(0);
        ASSERT_NE(objective, nullptr);
        int32_t filled = 0;
        // Looks at every slot, not just slot 0, so an action refused for its index is also caught
        // if it lands in some other slot.
        for (int32_t i = 0; i < Objective::kMaxActions; ++i)
            filled += objective->GetAction(i) ? 1 : 0;
        EXPECT_EQ(filled, c.stored ? 1 : 0);
        ObjectiveAction* action = objective->GetAction(0);
        if (!action)
            continue;
        EXPECT_EQ(action->GetMarker() != nullptr, c.marker);
        EXPECT_EQ(action->mActorName, c.actor);
        EXPECT_EQ(action->mArgument, c.argument);
    }
    // An actor's action tells the actor at sector entry and never shows a marker.
    Seen().markers.clear();
    Seen().actors.clear();
    Missions().Reset();
    // SIGNAL is still 5 from the last row, a value that gives a marker to an action without an
    // actor, so the empty marker list below is due to the actor.
    ASSERT_EQ(RunMission("BeginCreateMission 1 T\nSetSignaleticForAllObjectiveActions SIGNAL\n"
                         "CreateObjective 0 W1L1S01 1 1 D C\nAddObjectiveAction 0 none Guard open M\nAddObjective\n"),
              1);
    Missions().OnEnterSector("W1L1S01");
    EXPECT_EQ(Seen().actors, std::vector<std::string>{"Guard(open)"});
    EXPECT_TRUE(Seen().markers.empty());
}

TEST_F(MissionTest, NumbersBeyondThirtyTwoBitsReadAsTheNearestLimit)
{
    // Too large a number stops at the limit: 99999999999 reads as 2147483647. The category is then
    // stored one lower, 2147483646, but INT32_MIN stays where it is instead of wrapping round to a
    // positive value. Trailing letters are ignored, so "4x" reads as 4.
    const struct
    {
        const char* mission;
        const char* category;
        int32_t number;
        int32_t objectiveCategory;
    } cases[] = {
        {"99999999999", "99999999999", INT32_MAX, INT32_MAX - 1},
        {"-99999999999", "-2147483648", INT32_MIN, INT32_MIN},
        {"4x", "-99999999999", 4, INT32_MIN},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mission);
        Missions().Reset();
        ASSERT_EQ(RunMission(std::string("BeginCreateMission ") + c.mission + " T\nCreateObjective 0 W1L1S01 " +
                             c.category + " 1 D C\nAddObjective\n"),
                  1);
        EXPECT_EQ(Missions().GetMissionNumber(), c.number);
        ASSERT_NE(Missions().GetObjective(0), nullptr);
        EXPECT_EQ(Missions().GetObjective(0)->GetCategory(), c.objectiveCategory);
    }
}

TEST_F(MissionTest, CommandsWithoutAMissionUnderConstructionDoNothing)
{
    HbCommandManager* commands = HbCommandManager::Instance();
    // The last two lines are each one token short. All seven still answer kDone: having nothing to
    // build on is not a failed line, and the checks below show that nothing changed.
    for (const char* line : {"BeginCreateMission 4 T", "AddObjectiveAction 0 none none none M", "AddNeededObjective 1",
                             "AddObjective", "EndCreateMission", "CreateObjective 0 W1 1 1 D", "BeginCreateMission 4"})
        EXPECT_EQ(commands->ExecuteLine(line), HbCommandManager::kDone) << line;
    EXPECT_EQ(Missions().GetMissionNumber(), 0);
    EXPECT_EQ(Missions().GetObjectiveCount(), 0);
    // An objective built outside a file run is dropped by the next AddObjective.
    EXPECT_EQ(commands->ExecuteLine("CreateObjective 0 W1 1 1 D C"), HbCommandManager::kDone);
    EXPECT_EQ(commands->ExecuteLine("AddObjective"), HbCommandManager::kDone);
    // The dropped objective must not remain under construction, or a later command could add to
    // it.
    EXPECT_EQ(MissionManager::BuildingObjective(), nullptr);
    // A name the module "fx" does not hold as an integer fails the line.
    FxModule("_fx.TEXT = 'x'");
    // TEXT exists but is a string, MISSING does not exist; both fail the line in the same way.
    EXPECT_EQ(commands->ExecuteLine("SetSignaleticForAllObjectiveActions TEXT"), HbCommandManager::kFailed);
    EXPECT_EQ(commands->ExecuteLine("SetSignaleticForAllObjectiveActions MISSING"), HbCommandManager::kFailed);
}

// Marks may move between two entries into the same sector, so entry looks them up again rather
// than trusting the points read when the mission was built.
TEST_F(MissionTest, SectorEntryReadsThePointsAgainAndHidesEveryMarkerFirst)
{
    FxModule("_fx.SIGNAL = 4");
    Seen().marks["MK_A"] = {10, 0, 0};
    ASSERT_EQ(RunMission(kTwoObjectives), 1);
    Missions().OnEnterSector("W1L1S01");
    Seen().markers.clear();
    Seen().marks["MK_A"] = {20, 0, 0};
    Seen().marks["MK_B"] = {30, 0, 0};
    Missions().OnEnterSector("W1L1S01");
    // Both hides come before the first show. Slot 0 then shows at the new x of 20, and slot 2,
    // which names no mark, shows at 0.
    EXPECT_EQ(Seen().markers, (std::vector<std::string>{"hide 4", "hide 4", "show 4 20", "show 4 0"}));
    EXPECT_EQ(Missions().GetObjective(0)->GetAction(0)->mPoint[0], 20.0f);
    EXPECT_EQ(Missions().GetObjective(1)->GetAction(0)->mPoint[0], 0.0f) << "another sector's points stay";
    // An unknown mark leaves the point as it was.
    Seen().marks.clear();
    // The mark is gone, so the lookup answers 0 and the 20 read at the previous entry has to
    // survive.
    Missions().OnEnterSector("W1L1S01");
    EXPECT_EQ(Missions().GetObjective(0)->GetAction(0)->mPoint[0], 20.0f);
}

// A script knows an action only by its actor's name, and both objectives use "Guard". The current
// sector, W1L1S01 by RunMission's default, decides which of them is meant.
TEST_F(MissionTest, AScriptReportsANamedActionOfItsSector)
{
    ASSERT_EQ(RunMission("BeginCreateMission 1 T\nCreateObjective 0 W1L1S01 1 1 D C\n"
                         "AddObjectiveAction 1 none Guard open M\nAddObjective\n"
                         "CreateObjective 1 W1L1S02 1 1 D C\nAddObjectiveAction 0 none Guard open M\nAddObjective\n"),
              1);
    // The empty result means that neither call raised an error, so a name no action carries is
    // simply passed over.
    ASSERT_EQ(Exec("LaunchObjectiveSuccess('Guard')\nLaunchObjectiveSuccess('Nobody')"), "");
    EXPECT_EQ(Missions().IsObjectiveDone(0), 1);
    EXPECT_EQ(Missions().IsObjectiveDone(1), 0) << "another sector's action of that name";
    // The scenario command reports by index, and switches an objective on.
    HbCommandManager* commands = HbCommandManager::Instance();
    // With 0 as the second number the line completes an action, named by objective and then slot:
    // "0 0 1 3" is slot 3 of objective 1. With 1 as the second number, as in "0 1 1" further down,
    // it switches objective 1 on.
    EXPECT_EQ(commands->ExecuteLine("SetObjective 0 0 1 3"), HbCommandManager::kFailed) << "no such action";
    EXPECT_EQ(commands->ExecuteLine("SetObjective 0 0 7 0"), HbCommandManager::kFailed) << "no such objective";
    // Objective 1 needs no other and so starts active; it is switched off by hand to reach the
    // inactive case.
    Missions().GetObjective(1)->SetActive(0, 0);
    EXPECT_EQ(commands->ExecuteLine("SetObjective 0 0 1 0"), HbCommandManager::kDone) << "inactive: answered";
    EXPECT_EQ(Missions().IsObjectiveDone(1), 0);
    // Switching the objective on also activates its action, which is why the same completion line
    // that had no effect before now finishes it.
    EXPECT_EQ(commands->ExecuteLine("SetObjective 0 1 1"), HbCommandManager::kDone);
    EXPECT_EQ(Missions().GetObjective(1)->GetAction(0)->mActive, 1);
    EXPECT_EQ(commands->ExecuteLine("SetObjective 0 0 1 0"), HbCommandManager::kDone);
    EXPECT_EQ(Missions().IsObjectiveDone(1), 1);
}

TEST_F(MissionTest, AnActionsActorMadeAgainIsToldWhileTheOneToldBeforeIsStillHeld)
{
    // The game's services: the script world's actor of the action's name is told.
    MissionManager::SetServices(mSaved);
    ASSERT_EQ(RunMission("BeginCreateMission 1 T\nCreateObjective 0 W1L1S01 1 1 D C\n"
                         "AddObjectiveAction 0 none guard open M\nAddObjective\nEndCreateMission\n"),
              1);
    // The instance registers itself as an actor named "guard", matching the action, and counts in
    // told how often the mission code calls it.
    ASSERT_EQ(Exec("class Guard:\n"
                   "    def __init__(self):\n"
                   "        self.actorName = 'guard'\n"
                   "        self.told = 0\n"
                   "        CreateActor(self, " + std::to_string(scenarictest::kTestActorType) + ")\n"
                   "    def initObjectiveFromObjectiveManager(self, argument):\n"
                   "        self.told += 1\n"
                   "first = Guard()\n"),
              "");
    // Holds the first guard later, so that his object still exists after DeleteActor and cannot be
    // mistaken for simply gone.
    Create("holder", scenarictest::kSoldierType);
    Missions().OnEnterSector("W1L1S01");
    ASSERT_EQ(Eval("first.told"), "1");
    // The told guard leaves the world while a figure's hand still holds him; another of his name
    // comes, and the data loaded next tell him.
    ASSERT_EQ(Exec("SetObjectInHand(holder, first)\nDeleteActor(first)\nagain = Guard()"), "");
    Missions().OnSectorDataLoaded();
    EXPECT_EQ(Eval("again.told"), "1") << "the one made again was taken for the one told";
    Missions().OnSectorDataLoaded();
    // Loading again tells nobody twice: each guard was told once, the first at sector entry and
    // the second at the first load.
    EXPECT_EQ(Eval("(first.told, again.told)"), "(1, 1)");
    // Empties the hand, which lets go of the first guard, and takes the second out of the world.
    ASSERT_EQ(Exec("SetObjectInHand(holder, None)\nDeleteActor(again)"), "");
}

// Restoring sets the action states directly, without CompleteAction, so the objective's own state
// and its needs have to be worked out afterwards. This must not trigger the activation that normal
// play would.
TEST_F(MissionTest, RestoredActionStatesRecomputeObjectivesWithoutActivatingWaitingOnes)
{
    ASSERT_EQ(RunMission(kTwoObjectives), 1);
    Objective* first = Missions().GetObjective(0);
    Objective* second = Missions().GetObjective(1);
    first->GetAction(0)->SetState(0, 1);
    // Slots 0 and 2 are the only filled ones; with both marked done the empty slot 1 does not keep
    // the objective open.
    first->GetAction(2)->SetState(0, 1);
    first->RecomputeState();
    EXPECT_EQ(first->IsDone(), 1);
    EXPECT_EQ(first->IsActive(), 0);
    // The list holds the objectives that are done. With 0 in it the only need is satisfied, yet
    // the objective stays inactive: recomputing records the need and leaves activation alone.
    second->RecomputeNeeded({0});
    EXPECT_EQ(second->mNeeded[0].satisfied, 1);
    EXPECT_EQ(second->IsActive(), 0);
    // The need is worked out afresh from each list, so an empty one clears what the call before
    // had set.
    second->RecomputeNeeded({});
    EXPECT_EQ(second->mNeeded[0].satisfied, 0);
    // With no actions at all there is nothing left to do, so recomputing counts the objective as
    // done.
    Objective empty;
    empty.RecomputeState();
    EXPECT_EQ(empty.IsDone(), 1);
}
} // namespace

} // namespace
} // namespace missions_test
} // namespace missiontest
