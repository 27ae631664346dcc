// The stage's entries through the game's own calls: the level script's start loads the scenario
// data the level's group holds, and the ways in (the pause menu's Retry served by the game
// manager, game over's Continue, a sector launch and its label page) enter the stage again. A load
// of the data again inside an entry keeps what play did to the marks; every entry starts them
// over, with each path bound once; every entry starts the sensors' periods and a respawn mark's
// wait, a return waiting out what its last visit left of it; no entry finds the sector items of
// another.
#include "gamemenu.h"
#include "gameprofile.h"
#include "gameservices.h"
#include "gamestatemanager.h"
#include "gamestatestage.h"
#include "groupwriter.h"
#include "hbclock.h"
#include "hbcommand.h"
#include "hbptr.h"
#include "hbresource.h"
#include "resourcegroups.h"
#include "scenaricmodule.h"
#include "scenariocommands.h"
#include "scenariodbwriter.h"
#include "script_fixture.h"
#include "scriptworld_fixture.h"
#include "sectordatamanager.h"
#include "stageentry.h"
#include "tsmarksystem.h"
#include "tsscenaricdatabase.h"
#include "tsscenaricmarks.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace
{
using namespace scriptworldtest;

/// A state the stage switches to and back from (game over, a label page): it does nothing.
class StandIn : public GameState
{
public:
    explicit StandIn(int32_t id) : GameState(id) {}
    void Leave() override {}
    void Update() override {}
};

W3dLevel* gLevel = nullptr;

/// The level script's LoadLevel: the test's level has no file, so the script shows the fixture's.
PyObject* ShowLevel(PyObject*, PyObject*)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (world && !world->GetScene())
    {
        auto* scene = new WScene();
        scene->SetLevel(gLevel);
        world->SetScene(scene);
    }
    Py_RETURN_NONE;
}
PyMethodDef gShowLevelDef = {"show_level", ShowLevel, METH_NOARGS, nullptr};

// The sector's level script: its start shows the level, loads the scenario data and says whether
// the sector's key is already there; a later phase of the level loads the data again; picking the
// key up puts it in the sector's inventory.
const char* const kLevelScript = "from scenaric import *\n"
                                 "def begin(*a):\n"
                                 "    show_level()\n"
                                 "    LoadScenaricData('ENTRY_SCE')\n"
                                 "    note('key %d' % IsItemInSectorLogicalInventory('KEY'))\n"
                                 "def phase():\n"
                                 "    LoadScenaricData('ENTRY_SCE')\n"
                                 "def found():\n"
                                 "    AddToSectorLogicalInventory('KEY')\n"
                                 "def end(*a):\n"
                                 "    pass\n";

class StageEntries : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScenaricModuleInstall();
        ScriptWorldTest::SetUp();
        gLevel = mLevel;
        GameServicesTable() = GameServicesLeast();
        GameServicesTable().scenarioLevelStart = ScenarioCommandsLevelStart;
        GameServicesTable().scenarioLevelEnd = ScenarioCommandsLevelEnd;
        GameServicesTable().scenarioHeroReady = ScenarioCommandsHeroReady;
        mManager = GameStateManager::Instance();
        mManager->Initialise();
        mOwnState = mManager->GetCurrentState();
        mProfile = mManager->GetProfile();
        ASSERT_NE(mProfile, nullptr);
        TsMarkSystemInstall(mWorld);

        // The level's database, its sections in the reader's order: a path through an alarm, an
        // ambush, a post, a search and a respawn mark of two uses. The level's group holds it over
        // the entries, as the game's does.
        using W = ScenarioDbWriter;
        const auto mark = [](const char* id, const char* name, std::vector<ScenarioValue> extras = {})
        {
            ScenarioMarkEntry entry;
            entry.identifier = id;
            entry.name = name;
            entry.extras = std::move(extras);
            return entry;
        };
        const std::vector<ScenarioSection> sections = {
            {9, {mark("EN_AL_ALARMMARK", "alarm")}},
            {10, {mark("EN_AM_AMBUSHMARK", "ambush", W::Ambush(3))}},
            {1, {mark("EN_PO_ATTACKMARK", "post")}},
            {15, {mark("EN_SE_SEARCHMARK", "search")}},
            {17,
             {mark("EN_RE_RESPAWNMARK", "respawn", W::Respawn(0, 0, 0.0f, 2)),
              mark("EN_RF_RESPAWNMARK", "reinforcement", W::Respawn(0, 0, 10.0f, 2))}},
            {2, {}, {{"EN_WA_YOSCENARICPATH", "watch", {"alarm", "ambush", "post", "search", "respawn"}}}}};
        const std::vector<uint8_t> bytes = W::Bytes(sections);
        std::ofstream(kDatabase, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        for (const char* id : {"EN_PO_ATTACKMARK", "EN_AL_ALARMMARK", "EN_AM_AMBUSHMARK", "EN_SE_SEARCHMARK",
                               "EN_RE_RESPAWNMARK", "EN_RF_RESPAWNMARK", "EN_WA_YOSCENARICPATH"})
            Declare(id);
        for (const char* group : {"HERO", "W3L1S01", "W3L1S02", "FRONTEND"})
            GroupWriter::WriteText(std::string(group) + ".scr", "");
        GroupWriter::WriteText("W3L1.scr", std::string("add_ressource ENTRY_SCE ") + kDatabase + "\r\n");
        ResourceGroupUnloadAll();
        ResourceGroupResetLayers();

        ASSERT_EQ(Exec(kLevelScript), "");
        PyObject* show = PyCFunction_New(&gShowLevelDef, nullptr);
        PyDict_SetItemString(scripttest::MainDict(), "show_level", show);
        Py_XDECREF(show);
        mWorld->ImportScriptResource("NOSCRIPT_PY");
        PyObject* main = scripttest::MainDict();
        mWorld->SetLevelCallbacks(PyDict_GetItemString(main, "begin"), PyDict_GetItemString(main, "end"));
        // The level script shows its level itself.
        mWorld->SetScene(nullptr);
        mScene = nullptr;

        // The stage, the game-over screen and the label page between sectors, as the game's graph
        // joins them.
        mStage = new GameState_Stage();
        mStage->SetProfile(mProfile);
        mStage->AddTransition(mStage, 0);
        for (int32_t id : {kGameStateGameOver, kGameStateLabel})
        {
            auto* between = new StandIn(id);
            mStage->AddTransition(between, 0);
            between->AddTransition(mStage, 0);
        }
        mProfile->sectorId = "W3L1S01";
        mProfile->missionTable.words[MissionTable::kDifficulty] = 1;
    }

    void TearDown() override
    {
        if (GameState* current = mManager->GetCurrentState(); current && current->IsEntered())
            current->Leave();
        mManager->SetCurrentState(mOwnState);
        delete mStage;
        if (SectorDataManager* sectors = SectorDataManager::Existing())
            sectors->ClearAll();
        mManager->Shutdown();
        ResourceGroupUnloadAll();
        GameServicesTable() = GameServicesLeast();
        for (const std::string& id : mIds)
            HbResourceManager::Instance()->RemovePath(id.c_str());
        std::remove(kDatabase);
        gLevel = nullptr;
        ScriptWorldTest::TearDown();
    }

    void Declare(const char* id)
    {
        HbResourceManager::Instance()->AddPath(id, kDatabase);
        mIds.push_back(id);
    }

    /// The first entry, as the main menu's switch makes it.
    void EnterFirst()
    {
        mManager->SetCurrentState(mStage);
        mStage->Enter();
    }

    /// One frame of the game manager: the current state's update, then the requests it serves.
    void Tick()
    {
        mManager->Tick();
        ASSERT_EQ(mStage->IsRefused(), 0);
    }

    TsScenaricDataBase* Database()
    {
        TsMarkSystem* system = TsGetMarkSystem();
        return system ? system->GetDatabase() : nullptr;
    }
    YoScenaricMark* Mark(const char* name) { return Database()->FindMark(name); }
    RespawnMark* Respawn() { return static_cast<RespawnMark*>(Mark("respawn")); }
    /// The watch path's lists: "marks alarm ambush search respawn".
    std::string Bound()
    {
        const YoScenaricPath* path = Database()->FindPath("watch");
        std::string counts;
        for (const HbPtrArray* list :
             {&path->mMarks, &path->mAlarmMarks, &path->mAmbushMarks, &path->mSearchMarks, &path->mRespawnMarks})
            counts += (counts.empty() ? "" : " ") + std::to_string(list->GetCount());
        return counts;
    }
    /// What a guard's play does to the marks: the post held, the alarm locked, a respawn spent.
    void Play()
    {
        ASSERT_EQ(HbCommandManager::Instance()->ExecuteLine("SetMarkLock 0 0 post"), HbCommandManager::kDone);
        Mark("alarm")->mLockCount = 1;
        Respawn()->Use(0);
    }

    static constexpr const char* kDatabase = "stage_entry.sce";
    GameStateManager* mManager = nullptr;
    GameState* mOwnState = nullptr;
    GameProfile* mProfile = nullptr;
    GameState_Stage* mStage = nullptr;
    std::vector<std::string> mIds;
};

TEST_F(StageEntries, TheLevelScriptLoadingItsDataAgainFindsTheMarksAsPlayLeftThem)
{
    EnterFirst();
    ASSERT_NE(Database(), nullptr);
    // Difficulty 1 gives the respawn mark twice its file's uses.
    ASSERT_EQ(Respawn()->GetRemainingUses(), 4);
    EXPECT_EQ(Bound(), "5 1 1 1 1");
    const int32_t references = Mark("alarm")->GetRefCount();
    Play();

    // A later phase of the level loads its data again: a new mark system over the held database.
    // Watched by a handle: the new system may take the old one's block.
    HbHandlePtr before(TsGetMarkSystem());
    ASSERT_EQ(before.IsValid(), 1);
    ASSERT_EQ(Exec("phase()"), "");
    ASSERT_EQ(before.IsValid(), 0) << "the load made a new mark system";
    ASSERT_NE(TsGetMarkSystem(), nullptr);
    EXPECT_EQ(Mark("post")->mHeld, 1) << "a mark a living guard holds stays his";
    EXPECT_EQ(Mark("alarm")->mLockCount, 1);
    EXPECT_EQ(Respawn()->GetRemainingUses(), 3) << "the uses spent and the difficulty's fit stay";
    EXPECT_EQ(Bound(), "5 1 1 1 1") << "the path bound once";
    EXPECT_EQ(Mark("alarm")->GetRefCount(), references);
}

TEST_F(StageEntries, EveryWayBackIntoTheSectorFindsTheMarksFreeFittedAndBoundOnce)
{
    EnterFirst();
    const int32_t references = Mark("alarm")->GetRefCount();
    const HbRoot* database = Database();
    // Retry from the pause menu: the game manager serves the stage request.
    Play();
    StageEntryRetry(mProfile);
    Tick();
    // Game over, then Continue from its screen.
    const auto afterRetry =
        std::make_tuple(Mark("post")->mHeld, Mark("alarm")->mLockCount, Respawn()->GetRemainingUses(), Bound());
    Play();
    mProfile->gameOverRequest = 1;
    Tick();
    GameState* gameOver = mManager->GetCurrentState();
    ASSERT_EQ(gameOver->GetId(), kGameStateGameOver);
    MenuOnRestartSector(gameOver);
    Tick();
    ASSERT_EQ(mManager->GetCurrentState(), mStage);
    const auto afterContinue =
        std::make_tuple(Mark("post")->mHeld, Mark("alarm")->mLockCount, Respawn()->GetRemainingUses(), Bound());

    EXPECT_EQ(Database(), database) << "the level's group kept it";
    for (const auto& [way, found] : {std::pair{"Retry", afterRetry}, {"Continue", afterContinue}})
    {
        const auto& [held, locked, uses, bound] = found;
        EXPECT_EQ(held, 0) << way;
        EXPECT_EQ(locked, 0) << way;
        EXPECT_EQ(uses, 4) << way << ": the file's two uses fitted once";
        EXPECT_EQ(bound, "5 1 1 1 1") << way << ": every list of the path bound once";
    }
    EXPECT_EQ(Mark("alarm")->GetRefCount(), references);
}

TEST_F(StageEntries, EveryWayInCountsTheSensorsPeriodsFromItsOwnStart)
{
    HbGameClock* clock = HbGameClock::Instance();
    EnterFirst();
    for (const char* way : {"Retry", "Continue"})
    {
        // The clock ran on through the visit before.
        clock->mGameTime += 30 * HbPerformanceFrequency();
        const int64_t before = clock->mGameTime;
        if (std::string(way) == "Retry")
            StageEntryRetry(mProfile);
        else
        {
            mProfile->gameOverRequest = 1;
            Tick();
            MenuOnRestartSector(mManager->GetCurrentState());
        }
        Tick();
        ASSERT_EQ(mManager->GetCurrentState(), mStage) << way;
        EXPECT_GE(mWorld->GetEntryStart(), before) << way;
        EXPECT_LE(mWorld->GetEntryStart(), clock->mGameTime) << way;
    }
}

TEST_F(StageEntries, EachWayInWaitsARespawnMarksDelayFromItsOwnStartAndAReturnWaitsOutWhatItsLastVisitLeft)
{
    HbGameClock* clock = HbGameClock::Instance();
    HbCommandManager* commands = HbCommandManager::Instance();
    const int64_t second = HbPerformanceFrequency();
    RespawnMark* mark = nullptr;
    // Whether the mark can be used that many seconds into the entry.
    const auto usableAt = [&](double seconds)
    {
        clock->mGameTime = mWorld->GetEntryStart() + int64_t(seconds * double(second));
        return mark->IsUsable(0);
    };
    EnterFirst();
    // Each visit plays 40 s, uses the mark and leaves a second later. The first sector left for
    // the next keeps in its record the uses left and the second since the use; coming back, and a
    // Retry after that, wait the rest of the delay with the record's uses.
    const struct
    {
        const char* way;
        double wait;
        int32_t uses;
    } ways[] = {{"the first entry", 10.0, 4},  {"Retry", 10.0, 4},           {"Continue", 10.0, 4},
                {"the next sector", 10.0, 4}, {"back to the first", 9.0, 3}, {"Retry after coming back", 9.0, 3}};
    for (const auto& [way, wait, uses] : ways)
    {
        const std::string name = way;
        if (name == "Retry" || name == "Retry after coming back")
            StageEntryRetry(mProfile);
        else if (name == "Continue")
        {
            mProfile->gameOverRequest = 1;
            Tick();
            MenuOnRestartSector(mManager->GetCurrentState());
        }
        else if (name != "the first entry")
        {
            const std::string sector = name == "the next sector" ? "S02" : "S01";
            ASSERT_EQ(commands->ExecuteLine(("launch_sector 0 W3 L1 " + sector).c_str()), HbCommandManager::kDone);
            Tick();
            ASSERT_EQ(mManager->GetCurrentState()->GetId(), kGameStateLabel) << way;
            mProfile->RequestStage("", "");
        }
        if (name != "the first entry")
            Tick();
        ASSERT_EQ(mManager->GetCurrentState(), mStage) << way;
        mark = static_cast<RespawnMark*>(Mark("reinforcement"));
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->GetRemainingUses(), uses) << way;
        // The frame the clock takes between the leave and the entry is within 0.1 s.
        EXPECT_EQ(usableAt(0.0), 0) << way;
        EXPECT_EQ(usableAt(wait - 0.2), 0) << way;
        EXPECT_EQ(usableAt(wait), 1) << way;
        usableAt(40.0);
        mark->Use(0);
        usableAt(41.0);
    }
    EXPECT_EQ(mStage->GetSectorName(), "W3L1S01");
}

TEST_F(StageEntries, NoEntryFindsTheSectorItemsOfAnother)
{
    HbCommandManager* commands = HbCommandManager::Instance();
    auto found = [this] { return Log().empty() ? std::string("no start") : Log().back(); };
    EnterFirst();
    EXPECT_EQ(found(), "key 0");

    // Each way in after the key was picked up, in turn: Retry, Continue after a loss, the next
    // sector through its label page, and back to the first sector the same way.
    const char* ways[] = {"Retry", "Continue", "the next sector", "back to the first"};
    for (const char* way : ways)
    {
        ASSERT_EQ(Exec("found()"), "") << way;
        ASSERT_EQ(Eval("IsItemInSectorLogicalInventory('KEY')"), "1") << way;
        Log().clear();
        const std::string name = way;
        if (name == "Retry")
            StageEntryRetry(mProfile);
        else if (name == "Continue")
        {
            mProfile->gameOverRequest = 1;
            Tick();
            MenuOnRestartSector(mManager->GetCurrentState());
        }
        else
        {
            const std::string sector = name == "the next sector" ? "S02" : "S01";
            ASSERT_EQ(commands->ExecuteLine(("launch_sector 0 W3 L1 " + sector).c_str()), HbCommandManager::kDone);
            Tick();
            ASSERT_EQ(mManager->GetCurrentState()->GetId(), kGameStateLabel) << way;
            mProfile->RequestStage("", "");
        }
        Tick();
        ASSERT_EQ(mManager->GetCurrentState(), mStage) << way;
        EXPECT_EQ(found(), "key 0") << way;
    }
    EXPECT_EQ(mStage->GetSectorName(), "W3L1S01");
}
} // namespace
