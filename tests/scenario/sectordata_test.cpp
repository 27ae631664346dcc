// The sector data: a sector's saved actors, respawn marks, one-shot boxes and running effects
// stored when it is left and put back on return, and the mission snapshot of a sector entry.
#include "eboxcontract.h"
#include "hbclock.h"
#include "hbcommand.h"
#include "hbhashmap.h"
#include "kfxmanager.h"
#include "kfxmanagerimp.h"
#include "logicalinventory.h"
#include "missionmanager.h"
#include "moveskillhooks.h"
#include "navgraphwriter.h"
#include "pnjmove.h"
#include "scenariolevel_fixture.h"
#include "scenarioslots.h"
#include "scriptworldmanager.h"
#include "sectordatamanager.h"
#include "skillids.h"
#include "tsmarksystem.h"
#include "tsmotorskills.h"
#include "tsscenaricmarks.h"
#include "w3dnode.h"
#include "wscene.h"
#include "yoeventbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace scenarictest
{
namespace
{
bool Has(const std::vector<std::string>& notes, const std::string& note)
{
    return std::find(notes.begin(), notes.end(), note) != notes.end();
}

class SectorData : public ScenarioLevelTest
{
protected:
    SectorDataManager& Sectors() { return *SectorDataManager::Instance(); }
};

TEST_F(SectorData, ReturningToASectorPutsItsSavedActorsBackAsTheyWere)
{
    ASSERT_EQ(Exec("guard = ClassGardWithGraph('guard', 'Actors.characters.g')\n"
                   "SetPosition(guard, vertex(10, 0, 20))\nSetAtEuler(guard, vertex(1, 0, 0))\n"
                   "guard.main('patrol')\n"
                   "door = ClassDoor('door', 'Actors.Object.Door.d')\nSetPosition(door, vertex(-30, 0, 5))\n"
                   "sleeper = ClassGardWithGraph('sleeper', 'Actors.characters.s')\n"
                   "SetPosition(sleeper, vertex(0, 0, -40))\nsleeper.main('sleep')\n"
                   "gone = ClassGardWithGraph('gone', 'Actors.characters.x')\ngone.delete()\n"
                   "late = ClassGardWithGraph('late', 'Actors.characters.l')\nSetPosition(late, vertex(40, 0, 50))\n"
                   "plain = Thing()\nCreateActor(plain, 9001)\n"),
              "");
    Bound("sleeper")->mMustBeUpdated = 0;
    EXPECT_EQ(Sectors().StoreSector("W1L1S01", nullptr), 3) << "no event-box set";
    const SectorDataManager::SectorData* stored = Sectors().FindSector("W1L1S01");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->actors.size(), 4u) << "saved-family script actors only";
    EXPECT_EQ(stored->actors.at("door").className, "ClassDoor");
    EXPECT_EQ(stored->actors.at("door").dataName, "Actors.Object.Door.d");
    EXPECT_EQ(stored->actors.at("door").behaviour, "");
    EXPECT_EQ(stored->actors.at("guard").behaviour, "patrol");
    EXPECT_EQ(stored->actors.at("sleeper").active, 0);

    // The level is loaded again: its script makes the guard, the sleeper and "gone" afresh, at
    // their start places; the door it does not make.
    ASSERT_EQ(Exec("for a in (guard, door, sleeper, late): a.delete()\n"
                   "guard = ClassGardWithGraph('guard', 'Actors.characters.g')\n"
                   "sleeper = ClassGardWithGraph('sleeper', 'Actors.characters.s')\n"
                   "gone = ClassGardWithGraph('gone', 'Actors.characters.x')\n"
                   "for a in (guard, sleeper, gone): SetPosition(a, vertex(0, 0, 0))\n"),
              "");
    ScenarioActorSlots::Set(5, Bound("guard"));
    Bound("guard")->mScenarioSlot = 5;
    Notes();

    ASSERT_EQ(Sectors().RestoreActors("W1L1S01"), 0);
    const std::vector<std::string> notes = Notes();
    EXPECT_TRUE(Has(notes, "made ClassDoor door Actors.Object.Door.d")) << "made again from its names";
    EXPECT_TRUE(Has(notes, "main guard patrol"));
    EXPECT_TRUE(Has(notes, "main sleeper sleep"));
    EXPECT_FALSE(Has(notes, "main door ")) << "an empty behaviour gets no main";
    EXPECT_TRUE(Has(notes, "delete gone")) << "no record: deleted again";
    EXPECT_EQ(Eval("'gone' in globals()"), "False");
    EXPECT_EQ(Eval("xyz(GetPosition(guard))"), "(10.0, 0.0, 20.0)");
    EXPECT_EQ(Eval("xyz(GetLookAt(guard))"), "(1.0, 0.0, 0.0)");
    EXPECT_EQ(Eval("xyz(GetPosition(door))"), "(-30.0, 0.0, 5.0)");
    ASSERT_NE(ScenarioActorSlots::GetPosition(5), nullptr);
    EXPECT_EQ(ScenarioActorSlots::GetPosition(5)->x, 10.0f) << "the actor's slot takes the place";
    EXPECT_EQ(Bound("sleeper")->mMustBeUpdated, 0);
    EXPECT_EQ(Bound("sleeper")->GetNode()->GetParent(), nullptr) << "an inactive actor leaves the scene";
    EXPECT_EQ(Bound("guard")->mMustBeUpdated, 1);
    EXPECT_EQ(Bound("guard")->GetNode()->GetParent(), mScene->GetRoot());

    // A later phase makes the late guard in a slot at his start: he takes over from the copy the
    // restore made, and his slot holds where the record left him (the level puts him back by it).
    ASSERT_EQ(Exec("late = ClassGardWithGraph('late', 'Actors.characters.l')\nSetPosition(late, vertex(0, 0, 0))"), "");
    ScenarioActorSlots::Set(6, Bound("late"));
    Bound("late")->mScenarioSlot = 6;
    ScenarioActorSlots::SetPosition(6, Vector{0, 0, 0});
    ASSERT_EQ(Sectors().RestoreArrivedActors("W1L1S01"), 0);
    EXPECT_EQ(Eval("xyz(GetPosition(late))"), "(40.0, 0.0, 50.0)");
    ASSERT_NE(ScenarioActorSlots::GetPosition(6), nullptr);
    EXPECT_EQ(ScenarioActorSlots::GetPosition(6)->z, 50.0f) << "the later guard's slot keeps where he was made";

    EXPECT_EQ(Sectors().RestoreActors("W9L9S09"), 3);
    EXPECT_EQ(Sectors().RestoreMarkStates("W9L9S09"), 3);
    EXPECT_EQ(Sectors().RestoreFxStates("W9L9S09"), 3);
}

TEST_F(SectorData, StoringASectorAgainKeepsOnlyTheSecondStateAndLongNamesAreKept)
{
    const std::string longName(60, 'n');
    ASSERT_EQ(Exec("guard = ClassGardWithGraph('guard', 'g')\nSetPosition(guard, vertex(1, 0, 0))\n"
                   "extra = ClassDoor('extra', 'e')\n" +
                   longName + " = ClassDoor('" + longName + "', '" + std::string(70, 'l') + "')\n"),
              "");
    Sectors().StoreSector("W1L1S01", nullptr);
    EXPECT_EQ(Sectors().FindSector("W1L1S01")->actors.count(longName), 1u) << "a long name is stored too";
    ASSERT_EQ(Exec("extra.delete()\nSetPosition(guard, vertex(2, 0, 0))"), "");
    Sectors().StoreSector("W1L1S01", nullptr);
    const SectorDataManager::SectorData* stored = Sectors().FindSector("W1L1S01");
    EXPECT_EQ(Sectors().GetSectorCount(), 1);
    EXPECT_EQ(stored->actors.count("extra"), 0u);
    EXPECT_EQ(stored->actors.at("guard").position.x, 2.0f);

    // Back in the sector: the long-named door lives on where it was.
    Notes();
    ASSERT_EQ(Sectors().RestoreActors("W1L1S01"), 0);
    EXPECT_FALSE(Has(Notes(), "delete " + longName));
    EXPECT_EQ(Eval("'" + longName + "' in globals()"), "True");
    EXPECT_NE(Bound(longName.c_str()), nullptr);
}

TEST_F(SectorData, ReturningToASectorRunsTheEffectsThatRanAndLeavesTheFinishedOnesStopped)
{
    // One effect of one emitter, its script a block of the defaults.
    const std::string script = mDirectory + "/sector_fx.txt";
    std::ofstream(script) << "{\n}\n";
    Declare("FX_SECTOR_SCR", script);
    KfxManagerImp effects;
    effects.SetDefinitionCount(2);
    effects.LoadDefinition(1, "FX_SECTOR_SCR");
    effects.LoadAll();
    ASSERT_EQ(effects.GetDefinition(1)->GetClassCount(), 1);
    effects.AssignRenderLists();
    KfxManagerBackend* previous = KfxManager::GetBackend();
    KfxManager::Install(&effects);

    // The level's lines made a smoke that runs and a fire put out; the sector is left so.
    ASSERT_EQ(Run("PlayFX 0 7 1 2 3 0 0 1 1 1"), HbCommandManager::kDone);
    ASSERT_EQ(Run("PlayFX 0 8 4 5 6 0 0 1 1 0"), HbCommandManager::kDone);
    ASSERT_EQ(ScenarioEffectTableGet(7)->IsFinished(), 0);
    ASSERT_EQ(ScenarioEffectTableGet(8)->IsFinished(), 1);
    Sectors().StoreSector("W1L1S01", nullptr);

    // The level is loaded again: its lines make both afresh as at its first start, the smoke
    // stopped and the fire burning.
    ScenarioLookupsReset();
    ASSERT_EQ(Run("PlayFX 0 7 1 2 3 0 0 1 1 0"), HbCommandManager::kDone);
    ASSERT_EQ(Run("PlayFX 0 8 4 5 6 0 0 1 1 1"), HbCommandManager::kDone);
    Sectors().RestoreSector("W1L1S01");
    ASSERT_NE(ScenarioEffectTableGet(7), nullptr);
    ASSERT_NE(ScenarioEffectTableGet(8), nullptr);
    EXPECT_EQ(ScenarioEffectTableGet(7)->IsFinished(), 0) << "the smoke that ran runs again";
    EXPECT_EQ(ScenarioEffectTableGet(8)->IsFinished(), 1) << "the fire put out stays out";

    ScenarioLookupsReset();
    KfxManager::Install(previous);
    effects.Shutdown();
}

TEST_F(SectorData, AnActiveSoldierOffThePathGraphIsStoredAtTheLastWaypointHeWalkedThrough)
{
    // The graph: x and z from -100 to 100.
    const std::string path = mDirectory + "/SECTOR_NAV.as";
    const std::vector<uint8_t> bytes = NavGraphWriter::Bytes(NavGraphWriter::FromRectangles({{-100, 100, 100, -100}}));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Declare("SECTOR_NAV_AS", path);
    ASSERT_EQ(mWorld->LoadAStar("SECTOR_NAV_AS"), 1);
    const MoveSkillHooks savedHooks = GetMoveSkillHooks();
    MoveSkillHooksInstall();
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
    const struct
    {
        const char* name;
        Vector walkedTo;  // the first waypoint of his walk, passed; none when x is 0
        Vector walkingTo; // the waypoint he walks to next; none when x is 0
        Vector standing;
        int32_t active;
        Vector stored;
    } cases[] = {
        {"offgraph", {50.5f, 0, 0}, {0, 0, 0}, {500, 0, 0}, 1, {50.5f, 0, 0}},
        {"ongraph", {50.5f, 0, 0}, {0, 0, 0}, {-30, 0, 0}, 1, {-30, 0, 0}},
        {"inactive", {50.5f, 0, 0}, {0, 0, 0}, {500, 0, 0}, 0, {500, 0, 0}},
        {"neverwalked", {0, 0, 0}, {0, 0, 0}, {500, 0, 0}, 1, {500, 0, 0}},
        {"waypointoff", {300.5f, 0, 0}, {0, 0, 0}, {500, 0, 0}, 1, {500, 0, 0}},
        {"secondleg", {50.5f, 0, 0}, {-60, 0, 20}, {500, 0, 0}, 1, {50.5f, 0, 0}},
    };
    for (const auto& c : cases)
    {
        const std::string name = c.name;
        ASSERT_EQ(Exec(name + " = Soldier('" + name + "', 's')"), "");
        TsActor* soldier = Bound(c.name);
        auto* move = HbCastTo<PnjMoveMSState>(soldier->GetMotorSkills()->FindSkill(PnjMoveMSState::kName));
        ASSERT_NE(move, nullptr);
        if (c.walkedTo.x != 0.0f)
        {
            // He stands half a unit short of his waypoint: one step takes it off his list.
            const Vector start = {c.walkedTo.x - 0.5f, 0, 0};
            soldier->GetNode()->SetWorldPosition(&start);
            ASSERT_EQ(move->SetTargetPosition(&c.walkedTo, MovePathFollower::kNoAstar), 1) << c.name;
            move->mPath.Step(nullptr);
            ASSERT_TRUE(move->mPath.HasLastWaypoint()) << c.name;
        }
        if (c.walkingTo.x != 0.0f)
        {
            ASSERT_EQ(move->SetTargetPosition(&c.walkingTo, MovePathFollower::kNoAstar), 1) << c.name;
            ASSERT_EQ(move->mPath.GetCurrentWaypoint()->x, c.walkingTo.x) << c.name;
        }
        soldier->GetNode()->SetWorldPosition(&c.standing);
        soldier->mMustBeUpdated = c.active;
    }
    Sectors().StoreSector("W1L1S01", nullptr);
    GetMoveSkillHooks() = savedHooks;
    const SectorDataManager::SectorData* stored = Sectors().FindSector("W1L1S01");
    ASSERT_NE(stored, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(stored->actors.count(c.name), 1u);
        const Vector& at = stored->actors.at(c.name).position;
        EXPECT_EQ(at.x, c.stored.x);
        EXPECT_EQ(at.z, c.stored.z);
    }
}

/// A set of real boxes in a row, one-shot unless modes say otherwise, every box enabled.
class FakeBoxes : public YoEBox
{
public:
    explicit FakeBoxes(int32_t count, const std::vector<int32_t>& modes = {})
    {
        for (int32_t i = 0; i < count; ++i)
        {
            const float centre[3] = {float(i) * 10.0f, 0.0f, 0.0f}, size[3] = {1.0f, 1.0f, 1.0f};
            AddBox(centre, size, size_t(i) < modes.size() ? modes[size_t(i)] : 0x10, {}, {}, {});
        }
        BuildIndex();
    }
};

TEST_F(SectorData, OneShotBoxesComeBackAsTheyWereAndOthersAreUntouched)
{
    std::vector<int32_t> modes(100, 0x10);
    modes[7] = 0x10 | 0x80;
    modes[9] = 0;
    FakeBoxes left(100, modes);
    for (int32_t i : {3, 7, 9, 35, 99})
        left.SetBoxEnabled(i, 0);
    ASSERT_EQ(Sectors().StoreSector("W1L1S01", &left), 0);
    EXPECT_EQ(Sectors().FindSector("W1L1S01")->boxSets.at("").words, 4);

    FakeBoxes reloaded(100, modes);
    EXPECT_EQ(Sectors().RestoreEventBoxBits("W1L1S01", &reloaded), 0);
    for (int32_t i = 0; i < 100; ++i)
        EXPECT_EQ(reloaded.IsBoxEnabled(i), i == 3 || i == 35 || i == 99 ? 0 : 1) << "box " << i;

    // A set whose count crosses a multiple of 32 restores nothing.
    FakeBoxes fewer(95);
    EXPECT_EQ(Sectors().RestoreEventBoxBits("W1L1S01", &fewer), 4);
    EXPECT_EQ(fewer.IsBoxEnabled(3), 1);
    EXPECT_EQ(Sectors().RestoreEventBoxBits("W1L1S01", nullptr), 2);
    EXPECT_EQ(Sectors().RestoreEventBoxBits("W9L9S09", &reloaded), 3);

    FakeBoxes many(992);
    EXPECT_EQ(Sectors().StoreSector("W1L1S02", &many), 4) << "32 words do not fit";
    FakeBoxes most(991);
    EXPECT_EQ(Sectors().StoreSector("W1L1S03", &most), 0);
}

TEST_F(SectorData, EachBoxSetKeepsItsOwnFlagsAndTheSetsNotCurrentWaitForTheScriptToLoadThem)
{
    // The visit let the level's set go with its first box spent, and a set too large to keep;
    // the yard's set is current at the leave with its second box spent.
    EBoxVisitEnd();
    FakeBoxes level(4), yard(3), large(992);
    level.SetBoxEnabled(0, 0);
    EBoxVisitRemember("LEVEL_YB", level);
    EBoxVisitRemember("LARGE_YB", large);
    yard.SetBoxEnabled(1, 0);
    EXPECT_EQ(Sectors().StoreSector("W1L1S01", &yard, "YARD_YB"), 4) << "the large set's flags are not kept";
    EBoxVisitEnd();
    const auto& kept = Sectors().FindSector("W1L1S01")->boxSets;
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept.at("LEVEL_YB").bits[0], 0xEu);
    EXPECT_EQ(kept.at("YARD_YB").bits[0], 0x5u);

    // Each set takes its own flags by its identifier; a set the sector never loaded keeps its file's.
    const auto flags = [](const YoEBox& set)
    {
        std::string text;
        for (int32_t i = 0; i < set.GetBoxCount(); ++i)
            text += set.IsBoxEnabled(i) ? '1' : '0';
        return text;
    };
    FakeBoxes levelAgain(4), other(4);
    EXPECT_EQ(Sectors().RestoreEventBoxBits("W1L1S01", &levelAgain, "LEVEL_YB"), 0);
    EXPECT_EQ(flags(levelAgain), "0111");
    EXPECT_EQ(Sectors().RestoreEventBoxBits("W1L1S01", &other, "OTHER_YB"), 0);
    EXPECT_EQ(flags(other), "1111");
    // The return's restore: with no set current, both wait in the visit for their load.
    Sectors().RestoreSector("W1L1S01");
    for (const char* id : {"LEVEL_YB", "YARD_YB"})
    {
        const EBoxSetFlags* waiting = EBoxVisitFind(id);
        ASSERT_NE(waiting, nullptr) << id;
        EXPECT_EQ(waiting->boxes, -1) << "taken as kept from an earlier visit";
    }
    FakeBoxes yardAgain(3);
    EXPECT_EQ(EBoxApplyFlags(yardAgain, *EBoxVisitFind("YARD_YB")), 0);
    EXPECT_EQ(flags(yardAgain), "101");
    EBoxVisitEnd();
}

TEST_F(SectorData, RespawnMarkStatesComeBackWithTheSector)
{
    auto* one = static_cast<RespawnMark*>(TsGetMarkSystem()->FindMark("r_one"));
    auto* two = static_cast<RespawnMark*>(TsGetMarkSystem()->FindMark("r_two"));
    one->mRemainingUses = 1;
    one->mHeld = 1;
    Sectors().StoreSector("W1L1S01", nullptr);
    one->mRemainingUses = 3;
    one->mHeld = 0;
    two->mUnlimited = 0;
    EXPECT_EQ(Sectors().RestoreMarkStates("W1L1S01"), 0);
    EXPECT_EQ(one->mRemainingUses, 1);
    EXPECT_EQ(one->mHeld, 1);
    EXPECT_EQ(two->mUnlimited, 1);
    EXPECT_EQ(two->mRemainingUses, -1) << "an unlimited mark's uses read -1";

    // Used half a second before the leave, it waits out the rest of its 2 s from the return's
    // start, however long the player was away.
    HbGameClock* clock = HbGameClock::Instance();
    const int64_t second = HbPerformanceFrequency();
    one->Use(1);
    clock->mGameTime += second / 2;
    Sectors().StoreSector("W1L1S01", nullptr);
    clock->mGameTime += 100 * second;
    ScriptWorldManager::Instance()->BeginEntry();
    EXPECT_EQ(Sectors().RestoreMarkStates("W1L1S01"), 0);
    clock->mGameTime += second * 14 / 10;
    EXPECT_EQ(one->IsUsable(0), 0);
    clock->mGameTime += second / 10;
    EXPECT_EQ(one->IsUsable(0), 1);
}

TEST_F(SectorData, AMissionSnapshotRestoresActionStatesAndStopsAtAMissingAction)
{
    // Objective 1 waits for objective 0; each has one action, objective 0 a second in slot 3.
    MissionManager missions;
    for (int32_t id : {0, 1})
    {
        auto* objective = new Objective();
        objective->mId = id;
        objective->mActive = id == 0 ? 1 : 0;
        for (int32_t slot : {0, 3})
            if (slot == 0 || id == 0)
            {
                auto* action = new ObjectiveAction();
                action->mId = slot;
                action->mActive = objective->mActive;
                objective->SetAction(slot, action);
            }
        if (id == 1)
            objective->AddNeeded(0);
        missions.SetObjective(objective);
    }
    missions.GetObjective(0)->GetAction(0)->SetState(0, 1);
    missions.GetObjective(0)->GetAction(3)->SetState(0, 1);
    ASSERT_EQ(Sectors().SaveObjectiveActions(&missions), 0);
    ASSERT_EQ(Sectors().GetObjectiveStates().size(), 3u);
    EXPECT_EQ(Sectors().GetObjectiveStates()[1].action, 3);

    // Played on: everything undone; the restore brings the snapshot back and recomputes.
    missions.GetObjective(0)->GetAction(0)->SetState(1, 0);
    missions.GetObjective(0)->GetAction(3)->SetState(1, 0);
    EXPECT_EQ(Sectors().RestoreObjectiveActions(&missions), 0);
    EXPECT_EQ(missions.IsObjectiveDone(0), 1);
    EXPECT_EQ(missions.GetObjective(0)->IsActive(), 0);
    EXPECT_EQ(missions.GetObjective(1)->mNeeded[0].satisfied, 1);
    EXPECT_EQ(missions.GetObjective(1)->IsActive(), 0) << "a restore activates nothing";

    // An action that no longer exists stops the restore; the entries before it stay applied.
    missions.GetObjective(0)->GetAction(0)->SetState(1, 0);
    missions.GetObjective(0)->SetAction(3, nullptr);
    EXPECT_EQ(Sectors().RestoreObjectiveActions(&missions), 3);
    EXPECT_EQ(missions.GetObjective(0)->GetAction(0)->mDone, 1);
}

TEST_F(SectorData, TheLogicalInventorySnapshotIsCopiedBackCountForCount)
{
    StringHashMap inventory(17, 10);
    LogicalInventoryAdd(inventory, "key");
    LogicalInventoryAdd(inventory, "key");
    LogicalInventoryAdd(inventory, "card");
    EXPECT_EQ(LogicalInventoryAdd(inventory, ""), 0);
    ASSERT_EQ(Sectors().StoreLogicalInventory(inventory), 0);
    LogicalInventoryAdd(inventory, "map");
    LogicalInventoryAdd(inventory, "key");
    ASSERT_EQ(Sectors().CopyLogicalInventory(inventory), 0);
    EXPECT_EQ(LogicalInventoryCount(inventory, "key"), 2);
    EXPECT_EQ(LogicalInventoryCount(inventory, "card"), 1);
    EXPECT_EQ(LogicalInventoryCount(inventory, "map"), 0);
    EXPECT_EQ(inventory.GetCount(), 2);
    Sectors().ClearAll();
    ASSERT_EQ(Sectors().CopyLogicalInventory(inventory), 0);
    EXPECT_EQ(inventory.GetCount(), 0);
}
} // namespace
} // namespace scenarictest
