// The stage's entries through the game's own calls: the level script's start loads the scenario
// data the level's group holds, and the ways in (the pause menu's Retry served by the game
// manager, game over's Continue, a sector launch and its label page) enter the stage again. A load
// of the data again inside an entry keeps what play did to the marks; every entry starts them
// over, with each path bound once; every entry starts the sensors' periods and a respawn mark's
// wait, a return waiting out what its last visit left of it; data a later phase loads for the
// first time are fitted to the difficulty and given the sector's record as they come, once; the
// in-game display counts from every entry's start; no entry finds the sector items of another; the
// animated textures and UV animations of the level's resources play at every entry from its start,
// before the level script may stop one, a sector's going with its group and the level's with the
// mission.
#include "boardcontrol.h"
#include "boardcontroltheme_ingame.h"
#include "clump.h"
#include "clumpwriter.h"
#include "gamekeyhintbar.h"
#include "gamemenu.h"
#include "gameprofile.h"
#include "gameservices.h"
#include "gameservicesdefaults.h"
#include "gamestatemanager.h"
#include "gamestatestage.h"
#include "geometry.h"
#include "groupwriter.h"
#include "hbclock.h"
#include "hbcommand.h"
#include "hbptr.h"
#include "hbresource.h"
#include "image.h"
#include "levelwriter.h"
#include "material.h"
#include "matrix.h"
#include "pngimage.h"
#include "resourcegroups.h"
#include "scenaricmodule.h"
#include "scenariocommands.h"
#include "scenariodbwriter.h"
#include "script_fixture.h"
#include "scriptworld_fixture.h"
#include "sectordatamanager.h"
#include "stageentry.h"
#include "texture.h"
#include "tsmarksystem.h"
#include "tsscenaricdatabase.h"
#include "tsscenaricmarks.h"
#include "uvanim.h"
#include "uvanimwriter.h"
#include "w3dcamera.h"
#include "w3dobject.h"
#include "wanimatedtextureset.h"
#include "win32testhooks.h"
#include "world.h"
#include "worldwriter.h"
#include "wrenderer.h"
#include "wscene.h"
#include "wuvanimregistry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace scriptworldtest
{
namespace stageentry_test
{
namespace
{

namespace
{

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

// The sector's level script: its start shows the level, loads the scenario data (unless LATE),
// shows the in-game display (when SHOW), runs the command files of LINES and says whether the
// sector's key is already there; a later phase of the level loads the data again, or other data;
// picking the key up puts it in the sector's inventory.
const char* const kLevelScript = "from scenaric import *\n"
                                 "LATE = 0\n"
                                 "SHOW = 0\n"
                                 "LINES = []\n"
                                 "def begin(*a):\n"
                                 "    show_level()\n"
                                 "    if not LATE:\n"
                                 "        LoadScenaricData('ENTRY_SCE')\n"
                                 "    if SHOW:\n"
                                 "        ShowInGameBoardControl()\n"
                                 "    for lines in LINES:\n"
                                 "        RunScript(lines)\n"
                                 "    note('key %d' % IsItemInSectorLogicalInventory('KEY'))\n"
                                 "def phase(data='ENTRY_SCE'):\n"
                                 "    LoadScenaricData(data)\n"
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
        // A second database of the level, for a later phase: one respawn mark of two uses.
        const std::vector<uint8_t> second =
            W::Bytes({{17, {mark("EN_LA_RESPAWNMARK", "later", W::Respawn(0, 0, 10.0f, 2))}}});
        std::ofstream(kSecondDatabase, std::ios::binary)
            .write(reinterpret_cast<const char*>(second.data()), second.size());
        Declare("EN_LA_RESPAWNMARK");
        for (const char* group : {"HERO", "W3L1S01", "W3L1S02", "FRONTEND"})
            GroupWriter::WriteText(std::string(group) + ".scr", "");
        GroupWriter::WriteText("W3L1.scr", std::string("add_ressource ENTRY_SCE ") + kDatabase +
                                               "\r\nadd_ressource SECOND_SCE " + kSecondDatabase + "\r\n");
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
        std::remove(kSecondDatabase);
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
    static constexpr const char* kSecondDatabase = "stage_entry_second.sce";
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

TEST_F(StageEntries, DataTheLevelScriptLoadsAfterItsStartTakeTheDifficultyAndTheSectorsRecordOncePerEntry)
{
    HbGameClock* clock = HbGameClock::Instance();
    HbCommandManager* commands = HbCommandManager::Instance();
    const int64_t second = HbPerformanceFrequency();
    const auto at = [&](double seconds)
    { clock->mGameTime = mWorld->GetEntryStart() + int64_t(seconds * double(second)); };
    const auto respawn = [&](const char* name) { return static_cast<RespawnMark*>(Mark(name)); };
    const auto launch = [&](const char* sector)
    {
        ASSERT_EQ(commands->ExecuteLine((std::string("launch_sector 0 W3 L1 ") + sector).c_str()),
                  HbCommandManager::kDone);
        Tick();
        ASSERT_EQ(mManager->GetCurrentState()->GetId(), kGameStateLabel) << sector;
        mProfile->RequestStage("", "");
        Tick();
        ASSERT_EQ(mManager->GetCurrentState(), mStage) << sector;
    };
    // The level script's start loads no scenario data: a later phase of the level loads the
    // level's, one after it a database the level had not loaded yet.
    ASSERT_EQ(Exec("LATE = 1"), "");
    // The difficulty, and what it makes of a mark of two uses.
    const struct
    {
        int32_t difficulty;
        int32_t uses;
    } fits[] = {{0, 2}, {1, 4}, {2, -1}};
    for (const auto& [difficulty, uses] : fits)
    {
        SCOPED_TRACE("difficulty " + std::to_string(difficulty));
        mProfile->missionTable.words[MissionTable::kDifficulty] = difficulty;
        const int32_t spent = uses < 0 ? -1 : uses - 1;
        // A mission of its own: the first visit uses a mark of each database and leaves for the
        // next sector 6 s and 1 s after.
        if (mStage->IsEntered())
            mStage->Leave();
        SectorDataManager::Instance()->ClearAll();
        EnterFirst();
        EXPECT_EQ(Database(), nullptr);
        at(5.0);
        ASSERT_EQ(Exec("phase()"), "");
        EXPECT_EQ(respawn("reinforcement")->GetRemainingUses(), uses) << "fitted as it comes";
        at(40.0);
        respawn("reinforcement")->Use(0);
        at(44.0);
        ASSERT_EQ(Exec("phase('SECOND_SCE')"), "");
        EXPECT_EQ(respawn("later")->GetRemainingUses(), uses) << "a database loaded first after another";
        at(45.0);
        respawn("later")->Use(0);
        at(46.0);
        launch("S02");

        // Back, then Retry and Continue there: each finds, whenever the phases load, the marks
        // as the leave left them, once.
        for (const char* way : {"back to the first", "Retry after coming back", "Continue after coming back"})
        {
            SCOPED_TRACE(way);
            const std::string name = way;
            if (name == "back to the first")
                launch("S01");
            else if (name == "Retry after coming back")
            {
                StageEntryRetry(mProfile);
                Tick();
            }
            else
            {
                mProfile->gameOverRequest = 1;
                Tick();
                MenuOnRestartSector(mManager->GetCurrentState());
                Tick();
            }
            ASSERT_EQ(mManager->GetCurrentState(), mStage);
            EXPECT_EQ(Database(), nullptr);
            at(3.0);
            ASSERT_EQ(Exec("phase()"), "");
            RespawnMark* reinforcement = respawn("reinforcement");
            EXPECT_EQ(reinforcement->GetRemainingUses(), spent);
            // Used 6 s before the leave: the rest of its 10 s from the entry's start.
            at(3.8);
            EXPECT_EQ(reinforcement->IsUsable(0), 0);
            at(4.0);
            EXPECT_EQ(reinforcement->IsUsable(0), 1);
            ASSERT_EQ(Exec("phase('SECOND_SCE')"), "");
            RespawnMark* later = respawn("later");
            EXPECT_EQ(later->GetRemainingUses(), spent);
            at(8.8);
            EXPECT_EQ(later->IsUsable(0), 0);
            at(9.0);
            EXPECT_EQ(later->IsUsable(0), 1);
            // Used in this entry, then loaded again: play's use stays.
            at(10.0);
            later->Use(0);
            ASSERT_EQ(Exec("phase('SECOND_SCE')"), "");
            at(15.0);
            EXPECT_EQ(respawn("later")->IsUsable(0), 0) << "the record given once";
            EXPECT_EQ(respawn("later")->GetRemainingUses(), uses < 0 ? -1 : uses - 2);
        }
        // A visit that never reaches the second phase keeps that database's marks for the next
        // return, their time since the use counting on through it.
        at(20.0);
        launch("S02");
        launch("S01");
        at(1.0);
        ASSERT_EQ(Exec("phase()"), "");
        at(5.0);
        launch("S02");
        launch("S01");
        at(1.0);
        ASSERT_EQ(Exec("phase('SECOND_SCE')"), "");
        EXPECT_EQ(respawn("later")->GetRemainingUses(), uses < 0 ? -1 : uses - 2);
        EXPECT_EQ(respawn("later")->IsUsable(1), 1) << "used 15 s of play before (its uses aside)";
    }
}

TEST_F(StageEntries, DataTheLevelsStartLetsGoAgainLeaveTheRecordNothingAndComeBackFitted)
{
    HbCommandManager* commands = HbCommandManager::Instance();
    const auto launch = [&](const char* sector)
    {
        ASSERT_EQ(commands->ExecuteLine((std::string("launch_sector 0 W3 L1 ") + sector).c_str()),
                  HbCommandManager::kDone);
        Tick();
        mProfile->RequestStage("", "");
        Tick();
        ASSERT_EQ(mManager->GetCurrentState(), mStage) << sector;
    };
    // The level's start loads the second database and lets it go again for the level's; a later
    // phase loads the second. The difficulty doubles a mark's two uses.
    ASSERT_EQ(Exec("_show = show_level\n"
                   "def show_level():\n"
                   "    _show()\n"
                   "    LoadScenaricData('SECOND_SCE')"),
              "");
    EnterFirst();
    ASSERT_EQ(Database()->FindMark("later"), nullptr);
    launch("S02");
    launch("S01");
    ASSERT_EQ(Exec("phase('SECOND_SCE')"), "");
    EXPECT_EQ(static_cast<RespawnMark*>(Mark("later"))->GetRemainingUses(), 4)
        << "the visit before never played it: fitted as it comes";
}

TEST_F(StageEntries, EveryWayInCountsTheInGameDisplaysTimesFromItsOwnStart)
{
    // The game's key-hint bar with its in-game display, which the first entry builds and the
    // level script shows; a hero in the world.
    GameServicesInstallDefaults();
    const GameServices defaults = GameServicesTable();
    GameServices& services = GameServicesTable();
    services = GameServicesLeast();
    services.scenarioLevelStart = ScenarioCommandsLevelStart;
    services.scenarioLevelEnd = ScenarioCommandsLevelEnd;
    services.scenarioHeroReady = ScenarioCommandsHeroReady;
    services.boardBuildInGame = defaults.boardBuildInGame;
    services.boardShow = defaults.boardShow;
    services.boardHide = defaults.boardHide;
    services.boardPopAll = defaults.boardPopAll;
    services.boardTopTheme = defaults.boardTopTheme;
    services.boardResetInGame = defaults.boardResetInGame;
    services.boardReleaseInGame = defaults.boardReleaseInGame;
    services.boardUpdate = defaults.boardUpdate;
    services.keyHintBar = defaults.keyHintBar;
    BoardControl* bar = GameKeyHintBar();
    ASSERT_NE(bar, nullptr);
    bar->CreateThemes();
    auto* display = HbCastTo<BoardControlTheme_InGame>(bar->GetTheme(BoardControlTheme_InGame::kThemeId));
    ASSERT_NE(display, nullptr);
    mWorld->SetHero(Listed("HERO", {0, 0, 0}, HeroFamily, kNoNode));
    ASSERT_EQ(Exec("SHOW = 1"), "");

    // The health group shows for 5 s after the entry's start, and after each way in as after the
    // first; the clock runs on between them.
    HbGameClock* clock = HbGameClock::Instance();
    const int64_t second = HbPerformanceFrequency();
    const auto fadedAt = [&](double seconds)
    {
        clock->mGameTime = mWorld->GetEntryStart() + int64_t(seconds * double(second));
        Tick();
        return display->IsHealthFaded();
    };
    clock->mGameTime += 100 * second;
    EnterFirst();
    for (const char* way : {"the first entry", "Retry", "Continue"})
    {
        const std::string name = way;
        if (name == "Retry")
            StageEntryRetry(mProfile);
        else if (name == "Continue")
        {
            mProfile->gameOverRequest = 1;
            Tick();
            MenuOnRestartSector(mManager->GetCurrentState());
        }
        if (name != "the first entry")
            Tick();
        ASSERT_EQ(mManager->GetCurrentState(), mStage) << way;
        ASSERT_EQ(display->IsBuilt(), 1) << way;
        EXPECT_EQ(fadedAt(1.0), 0) << way;
        EXPECT_EQ(fadedAt(4.8), 0) << way;
        EXPECT_EQ(fadedAt(5.2), 1) << way;
        clock->mGameTime += 30 * second;
    }
    mStage->Leave();
    mWorld->SetHero(nullptr);
    bar->DestroyAll();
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

// ---- Animated textures and UV animations ------------------------------------------------------------

/// The material's texture and the offset its UV animation gives, as the frame left them.
std::string Shown(Material* material)
{
    char offset[32];
    const Matrix* uv = UVAnimMaterial::GetChannelMatrix(material, 0);
    std::snprintf(offset, sizeof(offset), " %.3f", uv ? uv->pos.x : -1.0f);
    return std::string(material->texture ? material->texture->name : "none") + offset;
}

/// The first material of the resource the group made: a world's, or an object's first atomic's.
Material* MaterialOf(const char* group, const char* id)
{
    const ResourceGroup* loaded = ResourceGroupFind(group);
    for (HbPtrListNode* node = loaded ? loaded->resources.GetHead() : nullptr; node; node = node->next)
    {
        const auto* record = static_cast<const ResourceRecord*>(node->value);
        if (record->id != id)
            continue;
        if (const auto* world = HbCastTo<W3dWorld>(record->object); world && world->GetWorld())
            return world->GetWorld()->materials.materials[0];
        if (const auto* object = HbCastTo<W3dObject>(record->object); object && object->GetClump())
        {
            Atomic* first = nullptr;
            Clump::ForAllAtomics(
                object->GetClump(),
                [](Atomic* atomic, void* data) -> Atomic*
                {
                    *static_cast<Atomic**>(data) = atomic;
                    return nullptr;
                },
                &first);
            return first ? first->geometry->materials.materials[0] : nullptr;
        }
    }
    return nullptr;
}

/// A resource of the content set whose material shows textures\<first>.png, plays the UV
/// animation "scroll" of its ".uva" file and is animated by the entry of its ".wat" list: the
/// group script's lines that declare it and its data container.
std::string AnimatedResource(const char* id, const char* file, const char* entry,
                             const std::vector<const char*>& frames)
{
    GeometryDescription::Material material;
    material.texture = frames.front();
    material.extension = UVAnimWriter::MaterialExtension({"scroll"});
    const std::vector<uint8_t> effect = GeometryWriter::WriteMatFxUVTransform();
    material.extension.insert(material.extension.end(), effect.begin(), effect.end());
    const std::vector<float> quad = {0, 0, 5, 1, 0, 5, 0, 1, 5, 1, 1, 5};
    std::vector<uint8_t> bytes;
    const std::string name = file;
    const bool world = name.ends_with(".bsp");
    if (world)
    {
        WorldDescription d;
        d.materials = {material};
        d.listEntries = {0};
        WorldDescription::Leaf leaf;
        leaf.positions = quad;
        leaf.triangles = {{0, 2, 1, 0}, {1, 2, 3, 0}};
        d.leaves = {leaf};
        bytes = WorldWriter::Write(d);
    }
    else
    {
        GeometryDescription g;
        g.numVertices = 4;
        GeometryDescription::MorphTarget target;
        target.positions = quad;
        target.sphere = {0.5f, 0.5f, 5, 1};
        g.targets = {target};
        g.triangles = {{0, 2, 1, 0}, {1, 2, 3, 0}};
        g.materials = {material};
        g.listEntries = {0};
        ClumpDescription c;
        c.frames = {ClumpDescription::Frame{}};
        c.geometries = {g};
        c.atomics = {ClumpDescription::Atomic{}};
        bytes = ClumpWriter::Write(c);
    }
    const std::string stem = name.substr(0, name.find('.'));
    const auto write = [](const std::string& path, const std::vector<uint8_t>& data)
    { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size()); };
    write(file, bytes);
    // A scroll of one texture width a second, looping.
    UVAnimDescription scroll;
    scroll.name = "scroll";
    scroll.keys = {{0, 0, {1, 0, 0, 1, 0, 0}}, {0, 1, {1, 0, 0, 1, 1, 0}}};
    write(stem + ".uva", UVAnimWriter::Dictionary({scroll}));
    WatDescription body;
    body.version = 1;
    for (size_t i = 0; i < frames.size(); ++i)
        body.frames.push_back({frames[i], float(100 * (i + 1))});
    WatListDescription list;
    list.entries.push_back({false, entry, 1, body});
    write(stem + ".wat", WatWriter::WriteList(list));
    return std::string("DataContainerBegin ") + id + "\r\nSetBoolean LOAD_UVA TRUE\r\nSetBoolean LOAD_WAT TRUE\r\n" +
           "DataContainerEnd\r\nadd_ressource " + id + " " + file + "\r\n";
}

TEST_F(StageEntries, EveryWayInPlaysTheAnimationsFromItsStartAndTheSectorsGoWithTheirGroup)
{
    // Three flat frames; the level's world and an object of the level's group, and an object of
    // the first sector's, each animated.
    std::filesystem::create_directories("textures");
    for (int32_t i = 0; i < 3; ++i)
    {
        Image* image = Image::Create(4, 4, 32);
        Image::AllocatePixels(image);
        std::fill(image->pixels, image->pixels + 4 * image->stride, uint8_t(60 * i + 30));
        ASSERT_EQ(Png::WriteImage(image, ("textures/anim" + std::to_string(i) + ".png").c_str()), image);
        Image::Destroy(image);
    }
    GroupWriter::WriteText("W3L1.scr",
                           std::string("add_ressource ENTRY_SCE ") + kDatabase + "\r\n" +
                               AnimatedResource("W3L1_WATER_WW", "water.bsp", "water", {"anim0", "anim1", "anim2"}) +
                               AnimatedResource("W3L1_FLAG_WO", "flag.dff", "flag", {"anim1", "anim2"}));
    GroupWriter::WriteText("W3L1S01.scr",
                           AnimatedResource("W3L1S01_CRATE_WO", "crate.dff", "crate", {"anim2", "anim0"}));
    // The level script stops the flag's texture at its second frame as it starts.
    std::ofstream("stop_flag.scr") << "AnimatedMaterial 0 4 flag 1\n";
    HbResourceManager::Instance()->AddPath("STOP_FLAG_SCR", "stop_flag.scr");
    mIds.push_back("STOP_FLAG_SCR");
    ASSERT_EQ(Exec("LINES = ['STOP_FLAG_SCR']"), "");

    // The frame animates what it draws only through a camera; the game clock steps 50 ms a frame
    // of play.
    GameServicesTable().rendererUpdateFrame = [] { WRenderer::Instance()->UpdateFrame(); };
    struct Frames
    {
        Frames() : camera(W3dCamera::Create())
        {
            camera->AddRef();
            WRenderer::Instance()->SetCamera(camera);
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            Win32TestSetPerformanceCounter(now.QuadPart);
        }
        ~Frames()
        {
            WRenderer::Instance()->SetCamera(nullptr);
            camera->Release();
            Win32TestUseRealPerformanceCounter();
        }
        W3dCamera* camera;
    } frames;
    HbGameClock::Instance()->Reset();
    HbGameClock::Instance()->Start();
    const int64_t step = HbPerformanceFrequency() / 20;
    WAnimatedTextureSet* set = WRenderer::Instance()->GetAnimatedTextures();
    const char* const level[] = {"W3L1_WATER_WW", "W3L1_FLAG_WO"};

    // Each resource's texture and offset as the entry leaves them, then at every frame of 0.7 s
    // of play.
    const auto play = [&](bool sector)
    {
        std::map<std::string, std::string> shown;
        for (int32_t frame = 0; frame <= 14; ++frame)
        {
            if (frame > 0)
            {
                Win32TestAdvancePerformanceCounter(step);
                Tick();
            }
            for (const char* id : level)
                shown[id] += Shown(MaterialOf("W3L1", id)) + "\n";
            if (sector)
                shown["crate"] += Shown(MaterialOf("W3L1S01", "W3L1S01_CRATE_WO")) + "\n";
        }
        return shown;
    };
    EnterFirst();
    const std::map<std::string, std::string> first = play(true);
    ASSERT_EQ(first.size(), 3u);
    // Frames of 100, 200 and 300 ms from the entry's start; the scroll a width a second.
    const std::string water = first.at("W3L1_WATER_WW");
    EXPECT_EQ(water.substr(0, water.find('\n', 12)), "anim0 0.000\nanim0 0.050");
    EXPECT_NE(water.find("anim1 0.300\nanim2 0.350"), std::string::npos) << water;
    EXPECT_NE(water.find("anim2 0.600\nanim0 0.650"), std::string::npos) << water;
    EXPECT_NE(first.at("crate").find("anim0 0.300\nanim2 0.350"), std::string::npos) << first.at("crate");
    const std::string flag = first.at("W3L1_FLAG_WO");
    EXPECT_EQ(std::count(flag.begin(), flag.end(), '\n'), 15);
    for (size_t at = 0; at < flag.size(); at = flag.find('\n', at) + 1)
        EXPECT_EQ(flag.substr(at, 6), "anim2 ") << "stopped by the level script at its start: " << flag;
    EXPECT_EQ(UVAnimRegistryCount(), 3);
    EXPECT_EQ(set->GetCount(), 3);

    HbCommandManager* commands = HbCommandManager::Instance();
    for (const char* way : {"Retry", "Continue", "the next sector", "back to the first"})
    {
        const std::string name = way;
        Win32TestAdvancePerformanceCounter(step);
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
        const bool sector = name != "the next sector";
        // The first sector's object went with its group; the level's stay.
        EXPECT_EQ(set->Find("crate") != nullptr, sector) << way;
        EXPECT_EQ(UVAnimRegistryCount(), sector ? 3 : 2) << way;
        EXPECT_EQ(UVAnimDictionaryCount(), sector ? 3 : 2) << way;
        EXPECT_EQ(set->GetCount(), sector ? 3 : 2) << way;
        const std::map<std::string, std::string> again = play(sector);
        for (const auto& [id, shown] : again)
            EXPECT_EQ(shown, first.at(id)) << way << ": " << id;
    }

    // The mission's end lets go of the level's with its group.
    mProfile->labelAfterMission = 1;
    mProfile->missionEndRequest = 1;
    Tick();
    ASSERT_EQ(mManager->GetCurrentState()->GetId(), kGameStateLabel);
    EXPECT_EQ(ResourceGroupFind("W3L1"), nullptr);
    EXPECT_EQ(UVAnimRegistryCount(), 0);
    EXPECT_EQ(UVAnimDictionaryCount(), 0);
    EXPECT_EQ(set->GetCount(), 0);
}
} // namespace

} // namespace
} // namespace stageentry_test
} // namespace scriptworldtest
