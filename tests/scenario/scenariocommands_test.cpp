// The scenario commands over the wall level: sectors and the mission flow, the weak slots, the
// actor types, taking actors out and back, the hero's control, lists and carried objects, the
// sound and effect tables, texts, and lines with missing, extra or malformed tokens.
#include "fmod3testhooks.h"
#include "fxcontext.h"
#include "gameprofile.h"
#include "hbcommand.h"
#include "herostatemachine.h"
#include "kfxmanager.h"
#include "kfxmanagerimp.h"
#include "pnjmove.h"
#include "scenariocommands.h"
#include "scenariolevel_fixture.h"
#include "scenarioslots.h"
#include "sectordatamanager.h"
#include "skillids.h"
#include "tsfmod.h"
#include "tsheroactor.h"
#include "tsinventory.h"
#include "tsmarksystem.h"
#include "tsmotorskills.h"
#include "tsnoise.h"
#include "tstrigger.h"
#include "uisupport.h"
#include "w3danimobject.h"
#include "w3dframe.h"
#include "walkermodel.h"
#include "wscene.h"
#include "yoscenaricmark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace scenarictest
{
namespace
{
// Feeds single command lines to the scenario commands through Run and checks both the answer and
// what the line changed. Lines name their objects by slot number: one line puts an actor, sound,
// effect or trigger into a slot, and later lines find it there. Effects are read from the slots,
// the sound and effect tables, the profile's request fields and the hero's state machine, while
// calls into script leave notes that Notes() returns and empties. Hooks and backends installed by
// a test are shared by the program, so the test that sets them has to put them back.
constexpr int kDone = HbCommandManager::kDone;
// kFailed marks a refused line. kDone is no proof that anything happened: a line with an unknown
// form or a wrong number of tokens, such as "launch_sector 2 W1 L1 S02", often answers it too, so
// tests check the effects as well.
constexpr int kFailed = HbCommandManager::kFailed;

// Counts through Get, so a slot whose object has died counts as empty even if nobody cleared it.
int32_t FilledSlots()
{
    int32_t filled = 0;
    for (int32_t i = 0; i < ScenarioActorSlots::kCount; ++i)
        filled += ScenarioActorSlots::Get(i) ? 1 : 0;
    return filled;
}

// Adds nothing to the level fixture; it gives these tests a suite name of their own.
class ScenarioCommands : public ScenarioLevelTest
{
};

// Every row starts from the same marked profile, so each field shows whether the line wrote it or
// left it alone.
TEST_F(ScenarioCommands, LaunchSectorAndSetSectorFollowTheForwardAndBackwardRules)
{
    struct Case
    {
        const char* from;
        const char* line;
        const char* sector;
        // The value expected in forwardEntry; 9 is the value set before the run and means
        // untouched.
        int32_t forward;
        int32_t labelAfterMission;
        const char* startMark;
        // 1 when the launch was accepted. The loop also uses it to decide whether the sector left
        // must have been recorded.
        int32_t labelRequest;
    };
    // S01 to S02 of the same level counts as forward and gives 1; S02 to S01, W2 to W1, and S01 to
    // S0 give 0. Only the forward step raises labelAfterMission. A trailing space is no extra
    // token, while a sixth token makes the line do nothing. set_sector changes the sector id
    // alone.
    const Case cases[] = {
        {"W1L1S01", "launch_sector 0 W1 L1 S02 ", "W1L1S02", 1, 1, "", 1},
        {"W1L1S02", "launch_sector 0 W1 L1 S01 MK_A", "W1L1S01", 0, 0, "MK_A", 1},
        {"W2L1S01", "launch_sector 0 W1 L3 S05", "W1L3S05", 0, 0, "", 1},
        {"W1L2S01", "launch_sector 0 W1 L2 S0", "W1L2S0", 0, 0, "", 1},
        {"W1L1S01", "launch_sector 1 W1 L1 S02", "W1L1S01", 9, 0, "OLD", 0},
        {"W1L1S01", "launch_sector 0 W1 L1", "W1L1S01", 9, 0, "OLD", 0},
        {"W1L1S01", "launch_sector 0 W1 L1 S02 MK_A extra", "W1L1S01", 9, 0, "OLD", 0},
        {"W1L1S01", "set_sector 0 W8 L1 S01 ", "W8L1S01", 9, 0, "OLD", 0},
        {"W1L1S01", "set_sector 0 W8 L1", "W1L1S01", 9, 0, "OLD", 0},
        {"W1L1S01", "set_sector 1 W8 L1 S01", "W1L1S01", 9, 0, "OLD", 0},
    };
    for (const Case& c : cases)
    {
        mProfile->sectorId = c.from;
        mProfile->lastMissionSector = "";
        // 9 and "OLD" are values that no row writes, so a field left alone can be told from one
        // set to 0 or to an empty mark.
        mProfile->forwardEntry = 9;
        mProfile->labelAfterMission = 0;
        mProfile->startMark = "OLD";
        mProfile->labelRequest = 0;
        EXPECT_EQ(Run(c.line), kDone) << c.line;
        EXPECT_EQ(mProfile->sectorId, c.sector) << c.line;
        EXPECT_EQ(mProfile->forwardEntry, c.forward) << c.line;
        EXPECT_EQ(mProfile->labelAfterMission, c.labelAfterMission) << c.line;
        EXPECT_EQ(mProfile->startMark, c.startMark) << c.line;
        EXPECT_EQ(mProfile->labelRequest, c.labelRequest) << c.line;
        // An accepted launch records the sector being left, not the one entered; any other line
        // leaves the field empty.
        EXPECT_EQ(mProfile->lastMissionSector, c.labelRequest ? c.from : "") << c.line;
    }
}

TEST_F(ScenarioCommands, SlotsAreWeakBoundedAndKeepTheirFirstLiveObject)
{
    // A sound record serves here as a plain counted object. The AddRef calls give the test the one
    // reference on each, which lets it decide when they die.
    auto* a = new T3DSoundData();
    auto* b = new T3DSoundData();
    a->AddRef();
    b->AddRef();
    ScenarioActorSlots::Set(0, a);
    ScenarioActorSlots::Set(199, a);
    // Slots run from 0 to 199, so 200 and -1 are ignored, and the count of filled slots below
    // comes to 2.
    ScenarioActorSlots::Set(200, a);
    ScenarioActorSlots::Set(-1, a);
    ScenarioActorSlots::Set(0, b);
    EXPECT_EQ(ScenarioActorSlots::Get(0), a) << "a live slot keeps its object";
    EXPECT_EQ(ScenarioActorSlots::Get(199), a);
    EXPECT_EQ(ScenarioActorSlots::Get(200), nullptr);
    EXPECT_EQ(FilledSlots(), 2);
    EXPECT_EQ(ScenarioActorSlots::GetAs<T3DSoundData>(0), a);
    EXPECT_EQ(ScenarioActorSlots::GetAs<TsActor>(0), nullptr) << "the wrong class reads empty";
    ASSERT_NE(ScenarioActorSlots::GetDirection(0), nullptr);
    // No direction was ever given to this slot; it still reads as a vector with y = 1, not as
    // null.
    EXPECT_EQ(ScenarioActorSlots::GetDirection(0)->y, 1.0f);
    ScenarioActorSlots::SetPosition(199, {4, 5, 6});
    EXPECT_EQ(ScenarioActorSlots::GetPosition(199)->z, 6.0f);
    EXPECT_EQ(a->GetRefCount(), 1) << "slots hold no reference";

    // Drops the last reference, so a dies while slots 0 and 199 still name it.
    a->Release();
    EXPECT_EQ(ScenarioActorSlots::Get(0), nullptr) << "a dead object's slot reads empty";
    // The position (4, 5, 6) was stored for this slot, yet it reads null once the object is gone.
    EXPECT_EQ(ScenarioActorSlots::GetPosition(199), nullptr);
    ScenarioActorSlots::Set(0, b);
    EXPECT_EQ(ScenarioActorSlots::Get(0), b) << "a dead slot takes a new object";
    ScenarioActorSlots::Reset();
    EXPECT_EQ(FilledSlots(), 0);
    b->Release();
}

TEST_F(ScenarioCommands, ActorTypeLinesMakeTheirActorsAndRefuseWhatTheScriptRefuses)
{
    // Read in order: form 1, slot 7, variable door7, position (10, 0, 20), facing (0, 0, 1),
    // behaviour "open", package ending "sub", and a last 1 that puts the actor in the level. The
    // checks below take these one by one.
    EXPECT_EQ(Run("Door 1 7 door7 10 0 20 0 0 1 open sub 1"), kDone);
    TsActor* door = ScenarioActorSlots::GetAs<TsActor>(7);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door, Bound("door7"));
    EXPECT_EQ(door->mScenarioSlot, 7);
    EXPECT_EQ(door->mMustBeUpdated, 1);
    EXPECT_EQ(door->GetNode()->GetParent(), mScene->GetRoot());
    EXPECT_EQ(Eval("xyz(GetPosition(door7))"), "(10.0, 0.0, 20.0)");
    EXPECT_EQ(Eval("xyz(GetLookAt(door7))"), "(0.0, 0.0, 1.0)");
    EXPECT_EQ(ScenarioActorSlots::GetPosition(7)->z, 20.0f);
    // The order of the notes counts: the object is made first, and its start method is then called
    // with the behaviour.
    EXPECT_EQ(Notes(), (std::vector<std::string>{"made ClassDoor door7 Actors.Object.Door.sub", "main door7 open"}));

    // The slot's live actor is placed again, not made again.
    EXPECT_EQ(Run("Door 1 7 other 5 0 5 1 0 0 open sub 0"), kDone);
    // The name "other" is not used, since slot 7 already holds a live actor. The last token is 0
    // this time, so the actor leaves the scene and is no longer updated.
    EXPECT_EQ(ScenarioActorSlots::Get(7), door);
    EXPECT_EQ(door->mMustBeUpdated, 0);
    EXPECT_EQ(door->GetNode()->GetParent(), nullptr);
    EXPECT_EQ(Notes(), std::vector<std::string>{});

    EXPECT_EQ(Run("Door 1 8 door7 0 0 0 0 0 1 open sub 1"), kFailed) << "the variable exists";
    EXPECT_EQ(ScenarioActorSlots::Get(8), nullptr);
    // Name, data and class tokens have to be plain. One with a call, a quote or a name that is no
    // actor class answers kFailed, and the checks after these lines show that no variable was made
    // and no script method ran.
    EXPECT_EQ(Run("Bonus 2 9 evil 0 0 0 0 0 1 x sub 1 __import__('os').system('true')"), kFailed);
    EXPECT_EQ(Run("Bonus 1 9 evil');note('x 0 0 0 0 0 1 x sub 1"), kFailed);
    EXPECT_EQ(Run("Gard 1 9 evil 0 0 0 0 0 1 x a\"b 1"), kFailed) << "a quote in the data";
    EXPECT_EQ(Run("Gard 2 9 evil 0 0 0 0 0 1 x sub 1 NoSuchClass"), kFailed);
    EXPECT_EQ(Run("Gard 2 9 evil 0 0 0 0 0 1 x sub 1 print"), kFailed) << "a builtin is never called";
    EXPECT_EQ(Eval("'evil' in globals()"), "False");
    EXPECT_EQ(Notes(), std::vector<std::string>{}) << "nothing ran";
    EXPECT_EQ(ScenarioActorSlots::Get(9), nullptr);
    // The name door7 is taken, which makes a Door line fail; a MobileDof line answers kDone all
    // the same.
    EXPECT_EQ(Run("MobileDof 1 9 door7 0 0 0 0 0 1 x sub 1"), kDone) << "MobileDof answers 1 in every case";
    EXPECT_EQ(Run("MobileDof 0 9 dof 0 0 0 0 0 1 x sub 1"), kDone);

    // A class whose object keeps its actor in a body of its own: the line's actor is found by the name.
    ASSERT_EQ(Exec("class Shell:\n"
                   "    def __init__(self, name, data):\n"
                   "        self.actorName = name\n"
                   "        self.body = ClassBonusObject(name, data)\n"),
              "");
    EXPECT_EQ(Run("Bonus 2 16 shell 4 0 6 0 0 1 x sub 1 Shell"), kDone);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"made ClassBonusObject shell Actors.Object.Bonus.sub", "main shell x"}))
        << "the body takes the line's behaviour";
    ASSERT_NE(ScenarioActorSlots::Get(16), nullptr) << "the shell's body is the line's actor";
    // Bound looks up variables of __main__, so the inner body needs a name there before it can be
    // compared with the slot.
    ASSERT_EQ(Exec("body = shell.body"), "");
    EXPECT_EQ(ScenarioActorSlots::Get(16), Bound("body"));
    EXPECT_EQ(Eval("xyz(GetPosition(body))"), "(4.0, 0.0, 6.0)");

    // Form 2 names the class; a sector stored already skips the start method.
    SectorDataManager::Instance()->StoreSector("W1L1S01", nullptr);
    EXPECT_EQ(Run("ExplosiveObject 2 10 barrel 0 0 0 0 0 1 x sub 1 ClassBonusObject"), kDone);
    // Form 2 replaces the class but not the package, which stays the one of ExplosiveObject. No
    // "main" note follows, because the sector was stored before the line ran.
    EXPECT_EQ(Notes(), std::vector<std::string>{"made ClassBonusObject barrel Actors.Object.explosive.sub"});
    EXPECT_EQ(ScenarioActorSlots::Get(10), Bound("barrel"));
}

// Each actor line makes its own class from its own package (form 1).
TEST_F(ScenarioCommands, EachActorLineMakesItsClassFromItsPackage)
{
    const struct
    {
        const char* line;
        const char* made;
    } cases[] = {
        {"Bonus 1 11 a11 0 0 0 0 0 1 idle sub 1", "made ClassBonusObject a11 Actors.Object.Bonus.sub"},
        {"Door 1 12 a12 0 0 0 0 0 1 idle sub 1", "made ClassDoor a12 Actors.Object.Door.sub"},
        {"Gard 1 13 a13 0 0 0 0 0 1 idle sub 1", "made ClassGardWithGraph a13 Actors.characters.sub"},
        {"ExplosiveObject 1 14 a14 0 0 0 0 0 1 idle sub 1", "made ClassExplosiveObject a14 Actors.Object.explosive.sub"},
        {"MobileDof 1 15 a15 0 0 0 0 0 1 idle sub 1", "made ClassMobileDof a15 Actors.Object.MobileDof.sub"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Run(c.line), kDone) << c.line;
        // Reading the notes also empties them, so each line is judged by its own notes alone.
        const std::vector<std::string> notes = Notes();
        ASSERT_FALSE(notes.empty()) << c.line;
        // Only the first note is compared, the one left by the constructor; the start method may
        // add its own after it.
        EXPECT_EQ(notes.front(), c.made) << c.line;
    }
}

// LaunchFX plays its effect once at the mark, along the mark's facing, from the shared record
// made afresh: what an earlier effect left on the record (an angle, a size) reaches no other.
TEST_F(ScenarioCommands, LaunchFXPlaysAtTheMarkAlongItsFacingFromAFreshRecord)
{
    // Keeps each effect number with a copy of its context. A copy is needed because the pointer
    // leads to a shared record that the next effect fills anew.
    struct Recorder : KfxManagerBackend
    {
        void SetCamera(Camera*) override {}
        void UpdateAll() override {}
        void RenderGroup(int32_t) override {}
        int32_t PlayOneShot(int32_t id, const FxContext* context) override
        {
            ids.push_back(id);
            contexts.push_back(*context);
            return 1;
        }
        std::vector<int32_t> ids;
        std::vector<FxContext> contexts;
    } recorder;
    // The recorder lives on this test's stack, so the previous backend goes back right after the
    // one Run, before any ASSERT could leave the test with the recorder still installed.
    KfxManagerBackend* previous = KfxManager::GetBackend();
    KfxManager::Install(&recorder);
    FxContext* shared = FxContextGet();
    // Leftovers of an earlier effect. The context played must show an angle of 0 and a scale of 1
    // instead of 45 and 3.
    shared->angle = 45.0f;
    shared->scale = 3.0f;
    const int32_t result = Run("LaunchFX 0 5 drop");
    KfxManager::Install(previous);
    EXPECT_EQ(result, kDone);
    ASSERT_EQ(recorder.ids, std::vector<int32_t>{5});
    const FxContext& played = recorder.contexts[0];
    // The drop mark stands at (50, 0, 60) facing -x.
    EXPECT_EQ(std::vector<float>(played.position, played.position + 3), (std::vector<float>{50, 0, 60}));
    EXPECT_EQ(std::vector<float>(played.direction, played.direction + 3), (std::vector<float>{-1, 0, 0}));
    EXPECT_EQ(played.angle, 0.0f);
    EXPECT_EQ(played.scale, 1.0f);
}

TEST_F(ScenarioCommands, ActorsTakenOutOfTheLevelComeBackAtTheirStoredPlace)
{
    ASSERT_EQ(Run("Gard 1 3 guard 10 0 20 1 0 0 idle sub 1"), kDone);
    ASSERT_EQ(Run("Gard 1 4 other -10 0 0 1 0 0 idle sub 1"), kDone);
    TsActor* guard = Bound("guard");
    W3dNode* node = guard->GetNode();
    // Moves him away from the line's (10, 0, 20), so the place stored when he is taken out can be
    // seen to be his current one.
    ASSERT_EQ(Exec("SetPosition(guard, vertex(40, 0, 50))"), "");
    EXPECT_EQ(Run("SetActorState 0 1 3"), kDone);
    EXPECT_EQ(guard->mMustBeUpdated, 0);
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(ScenarioActorSlots::GetPosition(3)->x, 40.0f);
    // He is moved while out of the level. Neither the repeated take-out nor the return may pick up
    // (-99, 0, -99): the stored x stays 40, and coming back puts him there.
    ASSERT_EQ(Exec("SetPosition(guard, vertex(-99, 0, -99))"), "");
    EXPECT_EQ(Run("SetActorState 0 1 3"), kDone) << "already out: nothing";
    EXPECT_EQ(ScenarioActorSlots::GetPosition(3)->x, 40.0f);
    EXPECT_EQ(Run("SetActorState 0 2 3"), kDone);
    EXPECT_EQ(guard->mMustBeUpdated, 1);
    EXPECT_EQ(node->GetParent(), mScene->GetRoot());
    EXPECT_EQ(Eval("xyz(GetPosition(guard))"), "(40.0, 0.0, 50.0)");

    // Actions 3 and 4 are the list forms of 1 and 2: a count comes first, then that many slots.
    // Here the count is 2 and the slots are 3 and 4.
    EXPECT_EQ(Run("SetActorState 0 3 2 3 4"), kDone);
    EXPECT_EQ(guard->mMustBeUpdated + Bound("other")->mMustBeUpdated, 0);
    EXPECT_EQ(Run("SetActorState 0 4 3 3 4"), kFailed) << "three slots listed, two given";
    // Slot 4 is valid and comes first, but 200 is out of range. The line must be checked as a
    // whole before any actor is brought back.
    EXPECT_EQ(Run("SetActorState 0 4 2 4 200"), kFailed);
    // 2147483647 is the largest signed 32-bit number, so adding even one to this count would
    // overflow.
    EXPECT_EQ(Run("SetActorState 0 4 2147483647 3 4"), kFailed) << "a count near the limit";
    // Adding the four tokens that precede the list to 2147483644 gives 2147483648, one past the
    // limit, so a sum that includes them would wrap where the bare count does not.
    EXPECT_EQ(Run("SetActorState 0 4 2147483644 3 4"), kFailed);
    EXPECT_EQ(guard->mMustBeUpdated + Bound("other")->mMustBeUpdated, 0) << "a refused line changes nothing";
    EXPECT_EQ(Run("SetActorState 0 4 2 3 4"), kDone);
    EXPECT_EQ(guard->mMustBeUpdated + Bound("other")->mMustBeUpdated, 2);

    EXPECT_EQ(Run("SetActorPosition 0 3 drop"), kDone);
    EXPECT_EQ(Eval("xyz(GetPosition(guard))"), "(50.0, 0.0, 60.0)");
    EXPECT_EQ(Eval("xyz(GetLookAt(guard))"), "(-1.0, 0.0, 0.0)");
    // An unknown mark answers kDone and leaves the actor where the mark "drop" put him.
    EXPECT_EQ(Run("SetActorPosition 0 3 nowhere"), kDone);
    EXPECT_EQ(Eval("xyz(GetPosition(guard))"), "(50.0, 0.0, 60.0)");

    // A destroyed actor empties its slot: the next lines find nothing.
    ASSERT_EQ(Exec("guard.delete()"), "");
    EXPECT_EQ(ScenarioActorSlots::Get(3), nullptr);
    // The slot is in range but empty, which is no failure; only a slot outside the range is
    // refused.
    EXPECT_EQ(Run("SetActorState 0 2 3"), kDone);
}

TEST_F(ScenarioCommands, ASoldierPlacedByALineHasThatPlaceAsHisMoveSkillsHome)
{
    // The ids are pasted into the script text, so both sides use the same numbers. In the
    // constructor CreateActor has to come before SetFamily and NewAddSkill, which refuse an object
    // without a live actor.
    ASSERT_EQ(Exec("PNJMOVE = " + std::to_string(kMsPnjMoveId) +
                   "\n"
                   "class Soldier(ClassGardWithGraph):\n"
                   "    def __init__(self, name, data):\n"
                   "        self.actorName = name\n"
                   "        self.data = Data(data)\n"
                   "        self.currentBehaviourGenericName = None\n"
                   "        CreateActor(self, " +
                   std::to_string(kSoldierType) +
                   ")\n"
                   "        SetFamily(self, 32)\n"
                   "        NewAddSkill(self, PNJMOVE, None)\n"),
              "");
    ASSERT_EQ(Run("Gard 2 3 guard 10 0 20 1 0 0 idle sub 1 Soldier"), kDone);
    TsMotorSkills* skills = Bound("guard")->GetMotorSkills();
    ASSERT_NE(skills, nullptr);
    auto* move = HbCastTo<PnjMoveMSState>(skills->FindSkill(PnjMoveMSState::kName));
    ASSERT_NE(move, nullptr);
    // The skill was added in the constructor, which knows nothing of the line's position. A home
    // of (10, 20) in x and z therefore has to come from the placing that follows.
    EXPECT_EQ(move->mHomePosition.x, 10.0f);
    EXPECT_EQ(move->mHomePosition.z, 20.0f);
    // A line for the slot he holds places him again, and his home with him.
    ASSERT_EQ(Run("Gard 2 3 guard -5 0 7 1 0 0 idle sub 1 Soldier"), kDone);
    EXPECT_EQ(move->mHomePosition.x, -5.0f);
    EXPECT_EQ(move->mHomePosition.z, 7.0f);
    EXPECT_EQ(Eval("xyz(GetPosition(guard))"), "(-5.0, 0.0, 7.0)");
}

TEST_F(ScenarioCommands, ScriptLinesReachTheirActorsAndTheDirector)
{
    ASSERT_EQ(Exec("director = Directing()"), "");
    ASSERT_EQ(Run("Gard 1 3 guard 0 0 0 1 0 0 idle sub 1"), kDone);
    ASSERT_EQ(Run("Gard 1 4 enemy 0 0 0 1 0 0 idle sub 1"), kDone);
    // Throws away the notes left by making the two actors, so the list below holds only what the
    // script lines caused.
    Notes();
    const char* const lines[] = {
        "SetActorPath 0 3 route",
        "SetActorRestrictionPath 0 3 zone",
        "SetActorBhvScenaricCallBack 0 3 bhv cb",
        "SetEnemy 0 3 4",
        "SetSectorAlarm 0 1",
        "SetSectorRespawnBuffer 0 12",
        "SetSectorMusic 0 a b c d",
    };
    for (const char* line : lines)
        EXPECT_EQ(Run(line), kDone) << line;
    // Both path lines end in the same script method: the path fills its first list and the
    // restriction zone its second, with the other left empty.
    EXPECT_EQ(Notes(),
              (std::vector<std::string>{"path guard [route] []", "path guard [] [zone]", "callback guard [bhv] [cb]",
                                        "enemy guard enemy", "alarm 1", "buffer 12", "music [a] [b] [c] [d]"}));
    // Without the method the script call raises, and the error must come back as the line's
    // kFailed instead of being lost.
    ASSERT_EQ(Exec("del Saved.setEnemy"), "");
    EXPECT_EQ(Run("SetEnemy 0 3 4"), kFailed) << "the script call fails";
}

TEST_F(ScenarioCommands, MissionEndAndLabelLinesRaiseTheProfilesRequests)
{
    mProfile->sectorId = "W2L1S03";
    // The two numbers after the form ask for the mission end and the game over, and the last token
    // is the text to show. The sector recorded is the current one.
    EXPECT_EQ(Run("SetEndMission 0 1 0 TX_END"), kDone);
    EXPECT_EQ(mProfile->missionEndRequest, 1);
    EXPECT_EQ(mProfile->gameOverRequest, 0);
    EXPECT_EQ(mProfile->missionEndText, "TX_END");
    EXPECT_EQ(mProfile->lastMissionSector, "W2L1S03");
    EXPECT_EQ(mProfile->labelAfterMission, 1);
    // With no text token the text is emptied, so "TX_END" of the line before does not stay.
    EXPECT_EQ(Run("SetEndMission 0 0 1"), kDone);
    EXPECT_EQ(mProfile->gameOverRequest, 1);
    EXPECT_EQ(mProfile->missionEndText, "");
    EXPECT_EQ(Run("SetEndMission 1 0 0 x"), kDone);
    EXPECT_EQ(mProfile->gameOverRequest, 1) << "form 1 does nothing";

    // Cleared so that the 1 checked after EndMission is its own work and not left from
    // SetEndMission.
    mProfile->labelAfterMission = 0;
    mProfile->sectorId = "W3L1S01";
    // EndMission does not read its tokens. It writes a fixed text and takes back the game over
    // that the lines above had raised.
    EXPECT_EQ(Run("EndMission 7 any tokens at all"), kDone);
    EXPECT_EQ(mProfile->missionEndRequest, 1);
    EXPECT_EQ(mProfile->gameOverRequest, 0);
    EXPECT_EQ(mProfile->missionEndText, "prout prout");
    EXPECT_EQ(mProfile->lastMissionSector, "W3L1S01");
    EXPECT_EQ(mProfile->labelAfterMission, 1);

    // Without a second number the pause label is not requested; with a 1 it is.
    EXPECT_EQ(Run("LaunchLabel 0"), kDone);
    EXPECT_EQ(mProfile->pauseLabelRequest, 0);
    EXPECT_EQ(Run("LaunchLabel 0 1"), kDone);
    EXPECT_EQ(mProfile->pauseLabelRequest, 1);
}

// A state that stays where it is put: Decide answers its own code, so any change of state seen in
// a test comes from the command under test.
class CodeState : public HeroState
{
public:
    explicit CodeState(int32_t code) : HeroState(code) {}
    int32_t Decide(TsActor*) override { return GetCode(); }
};

TEST_F(ScenarioCommands, HeroControlFormsSwitchTheHerosStateMachine)
{
    EXPECT_EQ(Run("SetHeroControl 0 0"), kDone) << "no hero: nothing";
    auto* hero = static_cast<TsHeroActor*>(Create("john", kHeroType));
    ASSERT_NE(hero, nullptr);
    HeroStateMachine* machine = hero->GetStateMachine();
    ASSERT_NE(machine, nullptr);
    // The codes the command can switch to, plus 50 as a starting state that no form leads to, so a
    // line without effect shows as 50.
    for (int32_t code : {0, 1, 3, 50})
        machine->AddState(new CodeState(code));
    // When from and to are equal, the line is expected to leave the state alone.
    struct Case
    {
        int32_t from;
        const char* line;
        int32_t to;
    };
    // Form 0 with no number toggles: from 50 it goes to 0, and from 0 to 1. In form 1 a first 0
    // gives 0, while "1 0" gives 1 and "1 1" gives 3. Other numbers, a missing number in form 1
    // and form 2 change nothing, and surplus tokens after a valid number do no harm.
    const Case cases[] = {
        {50, "SetHeroControl 0 0", 0},    {50, "SetHeroControl 0 1", 1},   {50, "SetHeroControl 0 2", 50},
        {50, "SetHeroControl 0", 0},      {0, "SetHeroControl 0", 1},      {0, "SetHeroControl 0 1 1 1", 1},
        {50, "SetHeroControl 1 0", 0},    {50, "SetHeroControl 1 1 0", 1}, {50, "SetHeroControl 1 1 1", 3},
        {50, "SetHeroControl 1 1 2", 50}, {50, "SetHeroControl 1", 50},    {50, "SetHeroControl 2 0", 50},
    };
    for (const Case& c : cases)
    {
        machine->SetState(c.from);
        EXPECT_EQ(Run(c.line), kDone) << c.line;
        EXPECT_EQ(machine->GetCurrentCode(), c.to) << c.line;
    }
}

// A script putting the hero elsewhere while he climbs ends the climb (he would climb on where no
// ladder is); in any other state he keeps it.
TEST_F(ScenarioCommands, SetPositionOnTheHeroMidClimbEndsTheClimb)
{
    auto* hero = static_cast<TsHeroActor*>(Create("john", kHeroType));
    ASSERT_NE(hero, nullptr);
    // The model is the hero's node, so he needs one before SetPosition has something to move.
    hero->SetModel(W3dAnimObject::Create());
    HeroStateMachine* machine = hero->GetStateMachine();
    ASSERT_NE(machine, nullptr);
    // Seven climbing codes, 160 to 256 in steps of 16, must end in state 1. The codes 0, 2 and 13
    // are the counter-check: being moved must not disturb them.
    const struct
    {
        int32_t from, to;
    } cases[] = {{160, 1}, {176, 1}, {192, 1}, {208, 1}, {224, 1}, {240, 1}, {256, 1}, {0, 0}, {2, 2}, {13, 13}};
    for (const auto& c : cases)
        machine->AddState(new CodeState(c.from));
    // State 1 is where a climb ends, but it is no row's starting state, so the loop has not added
    // it.
    machine->AddState(new CodeState(1));
    for (const auto& c : cases)
    {
        machine->SetState(c.from);
        ASSERT_EQ(Exec("SetPosition(john, vertex(40, 0, 50))"), "") << c.from;
        EXPECT_EQ(machine->GetCurrentCode(), c.to) << "put elsewhere in state " << c.from;
        EXPECT_EQ(hero->GetNode()->GetWorldPosition()->x, 40.0f);
    }
}

TEST_F(ScenarioCommands, TablesHoldReferencesThatTheLevelsResetReleases)
{
    // The test holds a reference on kept but none on alone, so alone lives through the table only
    // and kept outlives the reset.
    auto* kept = new KFX();
    kept->AddRef();
    auto* alone = new KFX();
    ASSERT_EQ(ScenarioEffectTableAdd(4, kept), 1);
    ASSERT_EQ(ScenarioEffectTableAdd(5, alone), 1);
    // Entry 4 is taken, so the offer is refused; the table's hold on alone is still the one from
    // entry 5.
    EXPECT_EQ(ScenarioEffectTableAdd(4, alone), 0) << "an entry is filled once";
    EXPECT_EQ(ScenarioEffectTableAdd(120, kept), 0);
    // One reference is the test's and one the table's. The refused add to entry 120, past the
    // table's end, must not have added a third.
    EXPECT_EQ(kept->GetRefCount(), 2);
    EXPECT_EQ(ScenarioActorSlots::Get(4), kept);
    std::vector<int32_t> walked;
    ScenarioEffectTableForEach(
        [](KFX*, int32_t index, void* data)
        {
            static_cast<std::vector<int32_t>*>(data)->push_back(index);
            return 1;
        },
        &walked);
    // The walk skips empty entries and visits the filled ones in rising order.
    EXPECT_EQ(walked, (std::vector<int32_t>{4, 5}));

    // PlayFX puts a new effect in the table entry and the slot of its number, once.
    EXPECT_EQ(Run("PlayFX 0 7 1 2 3 0 0 1 5 1"), kDone);
    KFX* played = ScenarioEffectTableGet(7);
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(ScenarioActorSlots::Get(7), played);
    EXPECT_EQ(Run("PlayFX 0 7 1 2 3 0 0 1 5 0"), kDone);
    EXPECT_EQ(ScenarioEffectTableGet(7), played);
    EXPECT_EQ(ScenarioActorSlots::Get(7), played);
    EXPECT_EQ(Run("FXModifier 0 1 7"), kDone);

    ScenarioLookupsReset();
    EXPECT_EQ(ScenarioEffectTableGet(4), nullptr);
    // kept is still alive at this point, so its slot cannot have emptied by its death: the reset
    // clears the slots itself.
    EXPECT_EQ(ScenarioActorSlots::Get(4), nullptr);
    EXPECT_EQ(kept->GetRefCount(), 1) << "another holder keeps the effect alive";
    kept->Release();
    // The effect only the table held went with the reset (the leak check would say otherwise).
}

TEST_F(ScenarioCommands, Create3DSoundReusesItsRecordAndSoundModifierKeepsTheChannel)
{
    uitest::Sounds sounds({"SD_A_S3DSB", "SD_B_S3DSB"});
    ASSERT_TRUE(sounds.Started());
    EXPECT_EQ(Run("Create3DSound 0 5 1 2 3 0 0 0 SD_A_S3DSB"), kDone);
    T3DSoundData* first = ScenarioActorSlots::GetAs<T3DSoundData>(5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ScenarioSoundTableGet(5), first);
    // -1 means that no channel is playing: creating the record does not start its sound.
    EXPECT_EQ(first->mChannel, -1);
    EXPECT_EQ(Run("Create3DSound 0 5 4 5 6 0 0 0 SD_B_S3DSB"), kDone);
    EXPECT_EQ(ScenarioActorSlots::Get(5), first) << "the slot's record is reused";
    EXPECT_EQ(first->mSound, "SD_B_S3DSB");
    EXPECT_EQ(first->mPosition.z, 6.0f);

    // With the slot emptied, a new record fills it; the table keeps its first entry.
    ScenarioActorSlots::Reset();
    EXPECT_EQ(Run("Create3DSound 0 5 70 -8 9 0 0 0 SD_A_S3DSB"), kDone);
    T3DSoundData* second = ScenarioActorSlots::GetAs<T3DSoundData>(5);
    ASSERT_NE(second, nullptr);
    // The table's reference keeps the first record alive, so the new one cannot have been given
    // its address and the comparison means something.
    EXPECT_NE(second, first);
    EXPECT_EQ(ScenarioSoundTableGet(5), first);
    EXPECT_EQ(Run("Create3DSound 0 150 0 0 0 0 0 0 SD_A_S3DSB"), kFailed) << "beyond the sound table";

    EXPECT_EQ(Run("SoundModifier 0 0 5"), kDone);
    // Remembered so that a second start can be shown to keep the same channel.
    const int32_t channel = second->mChannel;
    ASSERT_GE(channel, 0);
    EXPECT_EQ(Run("SoundModifier 0 0 5"), kDone);
    // Heard from where the line put it: the channel's place goes to the library as it starts (in
    // the library's space, z the other way).
    const int fmodChannel = TsFModGetChannel(channel)->mFmodChannel;
    // The line put the sound at (70, -8, 9), so the library must have been handed (70, -8, -9).
    // The whole call list is searched, because other calls may come before or after this one.
    const std::vector<std::string> placed = fmod3test::CallArgs("FSOUND_3D_SetAttributes");
    EXPECT_NE(std::find(placed.begin(), placed.end(), std::to_string(fmodChannel) + ", (70, -8, -9), null"),
              placed.end());
    EXPECT_EQ(second->mChannel, channel) << "a playing record is not started twice";
    // One entry for two start lines: the second found the record playing.
    EXPECT_EQ(sounds.Played(), std::vector<std::string>{"SD_A_S3DSB"});
    EXPECT_EQ(Run("SoundModifier 0 1 5"), kDone);
    EXPECT_EQ(second->mChannel, -1);
    EXPECT_EQ(Run("SoundModifier 0 0 5"), kDone);
    EXPECT_GE(second->mChannel, 0) << "stopped, it starts again";

    // Played out (or stopped by a state switch), its slot taken by another sound: a start plays
    // the record's sound again, and a stop leaves the other playing.
    const int32_t played = second->mChannel;
    // Sets up a stale channel number: the stop and the update free the slot, and the next sound
    // started takes it. The record still carries that number although another sound plays there,
    // so the number alone cannot tell whether the record is playing.
    TsFModStopChannel(played);
    TsFModUpdate();
    ASSERT_EQ(TsFModStartSound("SD_B_S3DSB"), played) << "the freed slot is taken next";
    EXPECT_EQ(Run("SoundModifier 0 0 5"), kDone);
    EXPECT_EQ(TsFModSlotPlays(second->mChannel, "SD_A_S3DSB"), 1) << "the played-out sound not started again";
    EXPECT_EQ(Run("SoundModifier 0 1 5"), kDone);
    // The update lets the stop take effect before the channels are searched by name.
    TsFModUpdate();
    EXPECT_EQ(TsFModFindChannelBySoundName("SD_A_S3DSB"), -1) << "the record's sound not stopped";
    EXPECT_EQ(TsFModSlotPlays(played, "SD_B_S3DSB"), 1) << "the other sound stopped";
    TsFModStopChannel(played);
}

// Judged by what is heard: the sound layer renders into memory, and each volume is the loudness
// of the sound's tone against its loudness at full volume, on the byte scale the lines give.
TEST_F(ScenarioCommands, MusicModifierFadesFromItsStartToItsTargetOnTheRealClock)
{
    uitest::Sounds sounds({});
    sounds.DeclareLooping("SD_M_S2DSB", 0.5);
    ASSERT_TRUE(sounds.Listen());
    uitest::Clocks clocks;
    // Times in this test are offsets from t0, so each case can start again by setting the clock
    // back to it.
    const int64_t t0 = uitest::Ticks(100.0);
    clocks.SetReal(t0);
    // The loudness of the sound's tone over an update's tenth of a second, the update before it
    // (a twentieth) letting the output reach its volume; the real clock, which the fades run on,
    // stands still meanwhile.
    const auto loudness = [](int32_t slot)
    {
        fmod3test::SetUpdateStep(0.05);
        TsFModUpdate();
        // Discards what the settling update rendered, so only the tenth of a second that follows
        // is measured.
        fmod3test::TakeRendered();
        fmod3test::SetUpdateStep(0.1);
        TsFModUpdate();
        fmod3test::SetUpdateStep(0.0);
        return TsFModGetChannel(slot) ? uitest::ToneAmplitude(fmod3test::TakeRendered(), 0, 440.0, fmod3test::MixRate())
                                      : 0.0;
    };
    // Measured at full volume. Dividing by it cancels the tone's own strength and leaves the
    // volume.
    const int32_t reference = TsFModStartSound("SD_M_S2DSB");
    ASSERT_GE(reference, 0);
    const double full = loudness(reference);
    // The reference is a divisor below, so a silent one would make every volume meaningless.
    ASSERT_GT(full, 0.05);
    TsFModStopChannel(reference);
    fmod3test::SetUpdateStep(0.0); // the clock's updates move the fades only
    // Lets the stopped reference go, so that a search by name finds the channel of the fade and
    // not this one.
    TsFModUpdate();
    // Moves the real clock and updates once so the fade sets its volume for that moment, then
    // measures with the clock at rest. Half the full loudness gives 255 * 0.5, about 128; -1 means
    // that no channel plays the sound.
    auto volumeAt = [&](double seconds)
    {
        clocks.SetReal(t0 + uitest::Ticks(seconds));
        TsFModUpdate();
        const int32_t slot = TsFModFindChannelBySoundName("SD_M_S2DSB");
        return slot < 0 ? -1 : int(std::lround(255.0 * loudness(slot) / full));
    };
    // One fade of two seconds with the volumes expected along it.
    struct Case
    {
        const char* line;
        int quarter, half, end; ///< the volume a quarter and half of the way and past the end; -1 gone
    };
    // The numbers after the sound are start, target and seconds. From 1 to 0.5, a quarter of the
    // way is 0.875 * 255 = 223, half is 0.75 * 255 = 191 and the end 127. The order of rows
    // matters: mode 1 fades a sound already playing, so the third row needs the channel the second
    // leaves at full volume, and the fourth needs the third's.
    const Case cases[] = {
        {"MusicModifier 0 0 SD_M_S2DSB 1 0 2", 191, 127, -1},    // started, faded out and stopped
        {"MusicModifier 0 0 SD_M_S2DSB 0 1 2", 63, 127, 255},    // started, faded in
        {"MusicModifier 0 1 SD_M_S2DSB 1 0.5 2", 223, 191, 127}, // the playing one, down to half
        {"MusicModifier 0 1 SD_M_S2DSB 0.5 0 2", 95, 63, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        clocks.SetReal(t0);
        ASSERT_EQ(Run(c.line), kDone);
        ASSERT_GE(TsFModFindChannelBySoundName("SD_M_S2DSB"), 0);
        // The value is not used; the call gives the fade its first update at the moment it starts.
        volumeAt(0.0);
        EXPECT_NEAR(volumeAt(0.5), c.quarter, 3);
        EXPECT_NEAR(volumeAt(1.0), c.half, 3);
        // The first update past the two seconds completes the fade and its reading is dropped. The
        // one at 2.2 sees the settled result, including a channel that has gone.
        volumeAt(2.1);
        EXPECT_NEAR(volumeAt(2.2), c.end, 3);
    }
    EXPECT_EQ(Run("MusicModifier 0 1 SD_M_S2DSB 0 1 2"), kDone) << "nothing playing: nothing to fade";
    EXPECT_EQ(TsFModFindChannelBySoundName("SD_M_S2DSB"), -1);
    fmod3test::SetUpdateStep(-1.0);
}

TEST_F(ScenarioCommands, TriggerLinesTakeAFreeTriggerAndArmIt)
{
    // Lines take their triggers from the manager's supply, so before TriggerManager::Create there
    // is none to hand out.
    EXPECT_EQ(Run("SoundTriggerCreate 0 0 6 1 2 3"), kFailed) << "no trigger to take";
    ASSERT_EQ(TriggerManager::Create(), 1);
    EXPECT_EQ(Run("SoundTriggerCreate 0 0 6 1 2 3"), kDone);
    auto* trigger = ScenarioActorSlots::GetAs<TsTrigger>(6);
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->GetNode()->GetWorldPosition()->z, 3.0f);
    EXPECT_EQ(Run("SoundTriggerCreate 0 0 6 4 5 6"), kDone);
    EXPECT_EQ(ScenarioActorSlots::Get(6), trigger) << "the slot's trigger is moved, not another taken";

    // The 3 is used twice, for the radius through TsGetSoundRadius and as the value the event
    // carries. The 1 before it switches the line test on.
    EXPECT_EQ(Run("SoundTriggerUpdate 0 0 6 0.5 1 3 2"), kDone);
    EXPECT_TRUE(trigger->IsLive());
    EXPECT_EQ(trigger->GetEvent(), 21);
    EXPECT_EQ(trigger->GetRadius(), TsGetSoundRadius(3));
    EXPECT_EQ(trigger->GetMask(), uint32_t(HeroEnemyFamily));
    EXPECT_EQ(trigger->GetLineTest(), 1);
    EXPECT_EQ(trigger->GetValue(), 3.0f);
    // The token before the slot picks the action: 2 stops the trigger's updating and 3 ends its
    // life, while 1 arms it with no end time.
    EXPECT_EQ(Run("SoundTriggerUpdate 0 2 6"), kDone);
    EXPECT_EQ(trigger->mMustBeUpdated, 0);
    EXPECT_EQ(Run("SoundTriggerUpdate 0 3 6"), kDone);
    EXPECT_FALSE(trigger->IsLive());
    EXPECT_EQ(Run("SoundTriggerUpdate 0 1 6 0.5 0 2"), kDone);
    EXPECT_EQ(trigger->GetEndTime(), TsTrigger::kUnlimited);

    // Here the action follows the slot: 0 arms and 3 ends. The radius is cut and not rounded, so
    // 250.7 becomes 250.
    EXPECT_EQ(Run("TriggerUpdate 0 0 6 0 1 250.7 9"), kDone);
    EXPECT_EQ(trigger->GetEvent(), 4);
    EXPECT_EQ(trigger->GetRadius(), 250);
    EXPECT_EQ(trigger->GetMask(), 0u);
    EXPECT_EQ(trigger->GetValue(), 9.0f);
    EXPECT_EQ(Run("TriggerUpdate 0 0 6 3"), kDone);
    EXPECT_FALSE(trigger->IsLive());
    TriggerManager::Free();
    EXPECT_EQ(ScenarioActorSlots::Get(6), nullptr) << "a freed trigger empties its slot";
}

// The carried items that the hero hooks answer with. The hooks capture nothing, so they reach this
// record through sLists.
struct Lists
{
    TsInventory* inventory = nullptr;
    TsInventory* equipment = nullptr;
    // Names the item in the hero's hand. The hook returns a pointer into this string, which holds
    // only until the string changes.
    std::string inHand;
    // Counts how often the command asked for the previous weapon.
    int32_t previous = 0;
};
// Set before a hook can run, and cleared after the hooks have been reset; in between it points at
// a record on the running test's stack.
Lists* sLists = nullptr;

// Makes an item for an actor that exists already. The caller passes it straight to a list's Add
// and keeps no pointer.
TsInventoryItem* Item(const char* name, TsActor* actor)
{
    auto* item = new TsInventoryItem();
    item->mName = name;
    item->SetActor(actor);
    return item;
}

TEST_F(ScenarioCommands, DroppingAnItemAtAMarkCallsItsScriptAndFallsBackToAnotherWeapon)
{
    EXPECT_EQ(Run("SetPhysicalInventoryAction 0 2 medkit drop 3"), kFailed) << "no hero";
    ASSERT_NE(Create("john", kHeroType), nullptr);
    Lists lists;
    lists.inventory = new TsInventory();
    lists.equipment = new TsInventory();
    lists.inventory->AddRef();
    lists.equipment->AddRef();
    sLists = &lists;
    // A reference to the shared hooks, so these assignments take effect at once and last until the
    // record is overwritten with a fresh one.
    ScenarioHeroHooks& hooks = ScenarioGetHeroHooks();
    hooks.inventory = [](TsActor*) { return sLists->inventory; };
    hooks.equipment = [](TsActor*) { return sLists->equipment; };
    hooks.itemInHand = [](TsActor*) { return sLists->inHand.c_str(); };
    hooks.previousWeaponInHand = [](TsActor*) { ++sLists->previous; };
    // medkit, rifle, knife and flask have a script class that can drop them, while loose is a bare
    // Thing that cannot. The flask has no variable of its own name, so looking it up by name would
    // not find it.
    ASSERT_EQ(Exec("medkit = ClassBonusObject('medkit', 'm')\nrifle = ClassBonusObject('rifle', 'r')\n"
                   "knife = ClassBonusObject('knife', 'k')\nloose = Thing()\nCreateActor(loose, 9001)\n"
                   "kept = [ClassBonusObject('flask', 'f')]\nheld = kept[0]"),
              "");
    lists.inventory->Add(Item("medkit", Bound("medkit")));
    // A pick-up the level keeps in a list of its own, under no name of the script ("held" is not his).
    lists.inventory->Add(Item("flask", Bound("held")));
    lists.equipment->Add(Item("rifle", Bound("rifle")));
    lists.equipment->Add(Item("knife", Bound("knife")));
    lists.equipment->Add(Item("loose", Bound("loose")));
    // Only the loss of the rifle may call for the previous weapon.
    lists.inHand = "rifle";
    Notes();

    // Action 2 takes the item out and drops it at the mark. The script receives the mark's
    // position, its facing and the last token, here 3.
    EXPECT_EQ(Run("SetPhysicalInventoryAction 0 2 medkit drop 3"), kDone);
    EXPECT_EQ(Notes(), std::vector<std::string>{"drop medkit (50.0, 0.0, 60.0) (-1.0, 0.0, 0.0) 3"});
    EXPECT_FALSE(lists.inventory->Contains("medkit"));
    EXPECT_EQ(lists.previous, 0);
    EXPECT_EQ(Run("SetPhysicalInventoryAction 0 2 rifle drop 1"), kDone);
    EXPECT_EQ(lists.previous, 1) << "the item in hand goes: the previous weapon is taken";
    EXPECT_EQ(Notes(), std::vector<std::string>{"drop rifle (50.0, 0.0, 60.0) (-1.0, 0.0, 0.0) 1"});
    EXPECT_EQ(Run("SetPhysicalInventoryAction 0 2 flask drop 2"), kDone);
    EXPECT_EQ(Notes(), std::vector<std::string>{"drop flask (50.0, 0.0, 60.0) (-1.0, 0.0, 0.0) 2"})
        << "one the level keeps in a list is dropped too";
    EXPECT_EQ(Run("SetPhysicalInventoryAction 0 2 knife nowhere 1"), kDone) << "no mark: taken, not dropped";
    EXPECT_FALSE(lists.equipment->Contains("knife"));
    EXPECT_EQ(Run("SetPhysicalInventoryAction 0 2 loose drop 1"), kFailed) << "its script drops nothing";
    EXPECT_EQ(Run("SetPhysicalInventoryAction 0 2 nothing drop 1"), kFailed);
    // Still 1: the flask, the knife and the two failed lines took nothing out of his hand.
    EXPECT_EQ(lists.previous, 1);
    EXPECT_EQ(Notes(), std::vector<std::string>{});

    // The first drop took the medkit out of the inventory, so this copy in the equipment is the
    // only one that action 0 can find.
    lists.equipment->Add(Item("medkit", Bound("medkit")));
    EXPECT_EQ(Run("SetPhysicalInventoryAction 0 0 medkit"), kDone);
    EXPECT_FALSE(lists.equipment->Contains("medkit")) << "removed from the equipment when not in the inventory";

    // The hooks go first, then the pointer they read, then the lists, so at no moment can a hook
    // reach a list that has been released.
    ScenarioGetHeroHooks() = ScenarioHeroHooks{};
    sLists = nullptr;
    lists.inventory->Release();
    lists.equipment->Release();
}

TEST_F(ScenarioCommands, AnItemWhoseListWasItsLastHolderIsDroppedWhole)
{
    ASSERT_NE(Create("john", kHeroType), nullptr);
    Lists lists;
    lists.inventory = new TsInventory();
    lists.inventory->AddRef();
    sLists = &lists;
    ScenarioGetHeroHooks().inventory = [](TsActor*) { return sLists->inventory; };
    ASSERT_EQ(Exec("medkit = ClassBonusObject('medkit', 'm')"), "");
    // The item keeps its actor alive, which matters once the world lets go of it below.
    lists.inventory->Add(Item("medkit", Bound("medkit")));
    // The world lets go of the actor it carries: the list holds it alone.
    ASSERT_EQ(Exec("DeleteActor(medkit)"), "");
    Notes();

    // Taking the item off the list gives up the last hold on its actor, yet the script is called
    // with that actor afterwards. It must therefore be kept alive until the drop is done.
    EXPECT_EQ(Run("SetPhysicalInventoryAction 0 2 medkit drop 3"), kDone);
    EXPECT_EQ(Notes(), std::vector<std::string>{"drop medkit (50.0, 0.0, 60.0) (-1.0, 0.0, 0.0) 3"});
    EXPECT_FALSE(lists.inventory->Contains("medkit"));

    ScenarioGetHeroHooks() = ScenarioHeroHooks{};
    sLists = nullptr;
    lists.inventory->Release();
}

// The text hooks capture nothing, so they write to the running test's vector through this pointer.
std::vector<std::string>* sTexts = nullptr;

TEST_F(ScenarioCommands, TextLinesGoToTheDisplay)
{
    std::vector<std::string> texts;
    sTexts = &texts;
    ScenarioGetHudHooks().logText = [](const char* id) { sTexts->push_back(id); };
    ScenarioGetHudHooks().clearTexts = [] { sTexts->push_back("(cleared)"); };
    // Seven lines give four entries. DisplayText shows in form 0 only, the inventory line logs its
    // last token in form 1 only, and EraseText with extra tokens does nothing.
    const char* const lines[] = {
        "DisplayText 0 TX_HELLO",
        "DisplayText 0 TX_TUTORIAL_02_MAP_TXT",
        "DisplayText 1 TX_NOT_SHOWN",
        "SetPhysicalInventoryAction 1 1 a b TX_PICKED",
        "SetPhysicalInventoryAction 0 1 a b TX_NOT_LOGGED",
        "EraseText 0",
        "EraseText 0 1 2",
    };
    for (const char* line : lines)
        EXPECT_EQ(Run(line), kDone) << line;
    // The tutorial map's id is exchanged for its WIN32 variant on the way to the display; other
    // ids pass unchanged.
    EXPECT_EQ(texts, (std::vector<std::string>{"TX_HELLO", "TX_TUTORIAL_02_MAP_WIN32_TXT", "TX_PICKED", "(cleared)"}));
    // Reset before the pointer is cleared, since the hooks would otherwise write through null.
    ScenarioResetHudHooks();
    sTexts = nullptr;
}

TEST_F(ScenarioCommands, AnObjectOnBone27IsTheHerosCarriedObjectUntilDetached)
{
    auto* hero = static_cast<TsHeroActor*>(Create("john", kHeroType));
    ASSERT_NE(hero, nullptr);
    // A model with named bones is needed, since the attach lines look bones up by name.
    W3dAnimObject* model = WalkerModel::Create(nullptr);
    ASSERT_NE(model, nullptr);
    hero->SetModel(model);
    ASSERT_EQ(hero->GetNode(), model);
    W3dFrame* crate = W3dFrame::Create();
    W3dFrame* hat = W3dFrame::Create();
    // The slots hold no reference, so without these the detach lines could destroy the nodes the
    // test goes on to inspect.
    crate->AddRef();
    hat->AddRef();
    ScenarioActorSlots::Set(4, crate);
    ScenarioActorSlots::Set(5, hat);

    EXPECT_EQ(Run("AttachObjectOnActor 0 0 4 Head"), kDone);
    EXPECT_EQ(crate->GetParent(), model);
    // Attaching also makes the node visible.
    EXPECT_NE(crate->GetFlags() & W3dNode::kVisible, 0u);
    EXPECT_EQ(ScenarioGetCarriedBone(hero), kScenarioCarriedObjectBone);
    EXPECT_EQ(ScenarioGetCarriedNode(hero), crate);
    // Pelvis is an ordinary bone, found again below as bone 3, so the crate on the head remains
    // the carried object.
    EXPECT_EQ(Run("AttachObjectOnActor 0 0 5 Pelvis"), kDone);
    EXPECT_EQ(hat->GetParent(), model);
    EXPECT_EQ(ScenarioGetCarriedNode(hero), crate) << "another bone is no carried object";
    EXPECT_EQ(Run("AttachObjectOnActor 0 0 4 Pelvis"), kDone) << "a hung node stays where it is";
    // The crate was asked to go to the same bone as the hat; finding the hat still there shows
    // that nothing was displaced.
    EXPECT_EQ(model->GetAttachedNode(3), hat);

    // Mode 1 hangs a node on a bone of the slot's actor; it is no carried object of the hero.
    W3dFrame* badge = W3dFrame::Create();
    badge->AddRef();
    ScenarioActorSlots::Set(6, badge);
    ScenarioActorSlots::Set(2, hero);
    // Slot 6 holds the node to hang and slot 2 the actor that takes it. The node exists already,
    // so the model name can be NONE.
    EXPECT_EQ(Run("AttachedObjectCreate 0 1 6 0 0 0 0 0 0 NONE 2 Upper_Torso"), kDone);
    EXPECT_EQ(badge->GetParent(), model);
    EXPECT_EQ(ScenarioGetCarriedNode(hero), crate);
    EXPECT_EQ(Run("DetachObjectFromActor 0 6"), kDone);
    EXPECT_EQ(badge->GetParent(), nullptr);
    badge->Release();

    // Detaching something other than the crate must not clear the record of the carried object.
    EXPECT_EQ(Run("DetachObjectFromActor 0 5"), kDone);
    EXPECT_EQ(hat->GetParent(), nullptr);
    EXPECT_EQ(ScenarioGetCarriedNode(hero), crate);
    EXPECT_EQ(Run("DetachObjectFromActor 0 4"), kDone);
    EXPECT_EQ(crate->GetParent(), nullptr);
    // -1 means that the hero carries nothing.
    EXPECT_EQ(ScenarioGetCarriedBone(hero), -1);
    EXPECT_EQ(Run("AttachObjectOnActor 0 0 200 Head"), kFailed);
    crate->Release();
    hat->Release();
}

TEST_F(ScenarioCommands, MarkLocksReachMarksAndEveryMarkOfAPath)
{
    TsMarkSystem* marks = TsGetMarkSystem();
    // Mode 0 locks a single mark and 1 frees it; 2 and 3 do the same for every mark of a path. The
    // path "gate" has the marks gate_a and gate_b.
    EXPECT_EQ(Run("SetMarkLock 0 0 drop"), kDone);
    EXPECT_EQ(marks->FindMark("drop")->mHeld, 1);
    EXPECT_EQ(Run("SetMarkLock 0 2 gate"), kDone);
    EXPECT_EQ(marks->FindMark("gate_a")->mHeld + marks->FindMark("gate_b")->mHeld, 2);
    EXPECT_EQ(Run("SetMarkLock 0 1 drop x"), kDone) << "five tokens: nothing";
    EXPECT_EQ(marks->FindMark("drop")->mHeld, 1);
    EXPECT_EQ(Run("SetMarkLock 0 1 drop"), kDone);
    EXPECT_EQ(Run("SetMarkLock 0 3 gate"), kDone);
    EXPECT_EQ(marks->FindMark("drop")->mHeld + marks->FindMark("gate_a")->mHeld + marks->FindMark("gate_b")->mHeld, 0);
    // A mark that does not exist is passed over without failing the line.
    EXPECT_EQ(Run("SetMarkLock 0 0 nowhere"), kDone);
}

TEST_F(ScenarioCommands, MissingExtraAndMalformedTokensAnswerTheirErrorAndChangeNothing)
{
    // The director exists so that a line which wrongly got through to it would leave a note.
    ASSERT_EQ(Exec("director = Directing()"), "");
    Notes();
    struct Case
    {
        const char* line;
        int answer;
    };
    // A wrong token count or an unknown form is mostly passed over with kDone, as in "SetActorPath
    // 0 3", while a slot out of range fails, as in "SetActorPath 0 -1 a". Short actor lines fail
    // too, except MobileDof, which answers kDone. The fade lines with nan, 99999999999 and 1e300
    // check that extreme numbers do not make a line fail.
    const Case cases[] = {
        {"launch_sector", kDone},
        {"launch_sector 2 W1 L1 S02", kDone},
        {"set_sector 0 W1 L1 S02 extra", kDone},
        {"AnimatedMaterial 0 0", kDone},
        {"AnimatedMaterial 0 0 NO_SUCH_TEXTURE 1", kFailed},
        {"SetActorPath 0 3", kDone},
        {"SetActorPath 0 3 a b", kDone},
        {"SetActorPath 0 -1 a", kFailed},
        {"SetActorBhvScenaricCallBack 0 3 a", kDone},
        {"PlayAnim 0 0 0 3 ANIM_ANM 0.1 0 100 1", kDone},
        {"PlayAnim 1 0 0 3 ANIM_ANM 0.1", kDone},
        {"PlayAnim 1 0 0 999 ANIM_ANM 0.1 0 100 1", kFailed},
        {"Bonus 1 3 box 0 0 0 0 0", kFailed},
        {"Bonus 0 3 box 0 0 0 0 0 1 x sub 1", kFailed},
        {"Door 1 200 box 0 0 0 0 0 1 x sub 1", kFailed},
        {"Door 1 -5 box 0 0 0 0 0 1 x sub 1", kFailed},
        {"Gard 1 3 0box 0 0 0 0 0 1 x sub 1", kFailed},
        {"MobileDof 1 3", kDone},
        {"WObject 0 3 0 0 0 0 0 1 NO_SUCH_MODEL", kDone},
        {"WObject 0 3 0 0 0 0 0 1", kDone},
        {"SoundTriggerCreate 0 0 3 1", kDone},
        {"SoundTriggerCreate 0 0 300 1 2 3", kFailed},
        {"SoundTriggerUpdate 0 0", kDone},
        {"SoundTriggerUpdate 0 0 3 1 0 2 5", kDone},
        {"TriggerUpdate 0 1 3 0", kDone},
        {"TriggerUpdate 0 0 3000 0", kFailed},
        {"Play2DSound 0", kDone},
        {"MusicModifier 0 0 SD_X_S2DSB 1 0", kDone},
        {"SetSectorMusic 0 a b c", kDone},
        {"Create3DSound 0 5 1 2 3 0 0 0", kDone},
        {"Create3DSound 0 -1 1 2 3 0 0 0 SD", kFailed},
        {"LaunchFX 0 3", kDone},
        {"LaunchFX 0 3 nowhere", kDone},
        {"PlayFX 0 7 0 0 0 0 0 1 3", kDone},
        {"PlayFX 0 120 0 0 0 0 0 1 3 1", kFailed},
        {"FXModifier 0 0", kDone},
        {"FXModifier 0 0 -3", kFailed},
        {"SoundModifier 0 0", kDone},
        {"SoundModifier 0 0 200", kFailed},
        {"SetActorState", kDone},
        {"SetActorState 0 7 3", kDone},
        {"SetActorState 0 3 -1", kFailed},
        {"SetActorState 0 1 250", kFailed},
        {"SetActorPosition 0 3", kDone},
        {"SetActorPosition 0 999 drop", kFailed},
        {"SetEndMission 0", kDone},
        {"SetPhysicalInventoryAction", kDone},
        {"LaunchLabel 0 1 2", kDone},
        {"FadeIn 0 255 0 0", kDone},
        {"FadeOut 0 255 0 0 1 2", kDone},
        {"FadeIn 0 255 0 0 nan", kDone},
        {"FadeOut 0 0 0 99999999999 1e300", kDone},
        {"SetSectorAlarm 0", kDone},
        {"SetSectorRespawnBuffer 0 1 2", kDone},
        {"SetMarkLock 0 0 drop x", kDone},
        {"SetEnemy 0 3", kDone},
        {"SetEnemy 0 3 4 5", kDone},
        {"SetEnemy 0 3 -4", kFailed},
        {"SetObjective 0 1 0 0 0", kDone},
        {"SetObjective 0 1 0", kFailed},
        {"AttachedObjectCreate 0 0 3", kDone},
        {"AttachedObjectCreate 0 0 -3", kFailed},
        {"AttachObjectOnActor 0 1 3 999 Head", kDone},
        {"DetachObjectFromActor 0", kDone},
        {"DetachObjectFromActor 0 777", kFailed},
        {"SetHeroControl", kDone},
    };
    // Slots and notes are checked after each line and not once at the end, so a failure names the
    // line that left something behind.
    for (const Case& c : cases)
    {
        EXPECT_EQ(Run(c.line), c.answer) << c.line;
        EXPECT_EQ(FilledSlots(), 0) << c.line;
        EXPECT_EQ(Notes(), std::vector<std::string>{}) << c.line;
    }
    EXPECT_EQ(mProfile->sectorId, "W1L1S01");
    // The three requests are summed, so one raised by any of the lines shows up here.
    EXPECT_EQ(mProfile->labelRequest + mProfile->missionEndRequest + mProfile->pauseLabelRequest, 0);
    // box is the name used by the refused actor lines, none of which may have created the
    // variable.
    EXPECT_EQ(Eval("'box' in globals()"), "False");
}
} // namespace
} // namespace scenarictest
