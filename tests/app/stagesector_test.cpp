// Leaving a sector and coming back through the stage: the first sector's saved actors, its
// one-shot event boxes and its respawn mark come back as the player left them, the sector
// between stores nothing of its own into the first, and a load request rolls the global
// logical inventory back to the last entry; a sector left through a launched sector's label page
// is kept as well, the objective actions done on the first visit stay done on the next, and an
// objective the mission file writes inactive waits for the level script to switch it on. Saved
// actors, numbered effects, marks and actors of objective actions that a later phase of the level
// makes take what the entry gave the others, once, as they come, and so do the marks of the data
// a saved actor's behaviour loads as the record gives it back. The guard a later phase makes on a
// return takes over from the copy the restore made for him (told of his objective, where play left
// the copy, gone again when play killed it) however the level script keeps him, and so does one a
// command line makes in his slot; a command line's guard gets his behaviour unless the record gives
// him his, and is the one the line sets up, not another of his name; and every entry tells its
// objectives' actors again.
#include "eboxcontract.h"
#include "eventboxwriter.h"
#include "gameprofile.h"
#include "gameservices.h"
#include "gamestatemanager.h"
#include "gamestatestage.h"
#include "groupwriter.h"
#include "hbcommand.h"
#include "hbresource.h"
#include "kfxmanagerimp.h"
#include "logicalinventory.h"
#include "mapview.h"
#include "missionmanager.h"
#include "missionwriter.h"
#include "objective.h"
#include "resourcegroups.h"
#include "scenaricmodule.h"
#include "scenariocommands.h"
#include "scenariodbwriter.h"
#include "scenarioslots.h"
#include "script_fixture.h"
#include "scriptworld_fixture.h"
#include "sectordatamanager.h"
#include "stageentry.h"
#include "tsactortyperegistry.h"
#include "tseventboxes.h"
#include "tsmarksystem.h"
#include "tsscenaricmarks.h"
#include "tsscriptbinding.h"
#include "w3dframe.h"
#include "wscene.h"
#include "yoeventbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace scriptworldtest
{
namespace stagesector_test
{
namespace
{

namespace
{

constexpr int32_t kLevelActorType = 9101;
constexpr int32_t kBoxes = 40;

/// A level actor placed by a frame node.
class LevelActor : public TsActor
{
public:
    LevelActor()
    {
        mNode = W3dFrame::Create();
        mNode->AddRef();
    }
    ~LevelActor() override
    {
        if (W3dNode* parent = mNode->GetParent())
            parent->RemoveChild(mNode);
        mNode->Release();
    }
};

class LevelActorFactory : public TsActorFactory
{
public:
    TsActor* Create() override
    {
        auto* actor = new LevelActor();
        actor->AddRef();
        return actor;
    }
};

/// A sector's event-box set as its file gives it at every load: 40 one-shot boxes, enabled.
class SectorBoxes : public YoEBox
{
public:
    SectorBoxes()
    {
        for (int32_t i = 0; i < kBoxes; ++i)
        {
            const float centre[3] = {float(i) * 100.0f, 0.0f, 0.0f}, size[3] = {10.0f, 10.0f, 10.0f};
            AddBox(centre, size, 0x10, {}, {}, {});
        }
        BuildIndex();
    }
    int Load(HbStream*, const char*) override { return 1; }
    int IsShared() const override { return 0; }
};
HB_REGISTER_RESOURCE_TYPE(SectorBoxes, "TBOX");

const char* const kLevelScript = "from scenaric import *\n"
                                 "class Data:\n"
                                 "    def __init__(self, name):\n"
                                 "        self.__name__ = name\n"
                                 "class Guard:\n"
                                 "    def __init__(self, name, data):\n"
                                 "        self.actorName = name\n"
                                 "        self.data = Data(data)\n"
                                 "        self.currentBehaviourGenericName = None\n"
                                 "        CreateActor(self, 9101)\n"
                                 "        SetFamily(self, 32)\n"
                                 "    def main(self, behaviour):\n"
                                 "        self.currentBehaviourGenericName = behaviour\n"
                                 "        note('main %s %s' % (self.actorName, behaviour))\n"
                                 "    def initObjectiveFromObjectiveManager(self, argument):\n"
                                 "        note('objective %s %s' % (self.actorName, argument))\n"
                                 "    def delete(self):\n"
                                 "        note('delete ' + self.actorName)\n"
                                 "        globals().pop(self.actorName, None)\n"
                                 "        DeleteActor(self)\n"
                                 "level_actors = {'W3L1S01': ['guard', 'crate'], 'W3L1S02': ['sentry']}\n"
                                 "level_scripts = {}\n"
                                 "level_boxes = {}\n"
                                 "def begin(*a):\n"
                                 "    # The hero first: kept in saves, stored under no name of the script.\n"
                                 "    Guard('Hero', 'Actors.characters.hero')\n"
                                 "    for n in level_actors[sector]:\n"
                                 "        globals()[n] = Guard(n, 'Actors.characters.' + n)\n"
                                 "        SetPosition(globals()[n], vertex(0, 0, 0))\n"
                                 "    if sector in level_scripts:\n"
                                 "        RunScript(level_scripts[sector])\n"
                                 "    if sector in level_boxes:\n"
                                 "        LoadEventBoxes(level_boxes[sector])\n"
                                 "late_actors = {}\n"
                                 "late_scripts = {}\n"
                                 "def phase():\n"
                                 "    for n in late_actors.get(sector, []):\n"
                                 "        globals()[n] = Guard(n, 'Actors.characters.' + n)\n"
                                 "        SetPosition(globals()[n], vertex(0, 0, 0))\n"
                                 "    if sector in late_scripts:\n"
                                 "        RunScript(late_scripts[sector])\n"
                                 "def end(*a):\n"
                                 "    for v in [v for v in globals().values() if isinstance(v, Guard)]:\n"
                                 "        v.delete()\n"
                                 "def where(n):\n"
                                 "    p = GetPosition(globals()[n])\n"
                                 "    return (round(p.x), round(p.y), round(p.z))\n";

class StageSectors : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScenaricModuleInstall();
        ScriptWorldTest::SetUp();
        static bool registered = false;
        if (!registered)
        {
            registered = true;
            TsActorTypeRegistry::Instance()->Register(new LevelActorFactory(), "STAGE_SECTOR_ACTOR", kLevelActorType);
        }
        GameServicesTable() = GameServicesLeast();
        GameServicesTable().scenarioLevelStart = ScenarioCommandsLevelStart;
        GameServicesTable().scenarioLevelEnd = ScenarioCommandsLevelEnd;
        GameServicesTable().scenarioHeroReady = ScenarioCommandsHeroReady;
        mManager = GameStateManager::Instance();
        mManager->Initialise();
        mProfile = mManager->GetProfile();
        ASSERT_NE(mProfile, nullptr);
        TsMarkSystemInstall(mWorld);
        for (const char* group : {"HERO", "W3L1", "W3L1S01", "W3L1S02", "FRONTEND"})
            GroupWriter::WriteText(std::string(group) + ".scr", "");
        ResourceGroupUnloadAll();
        ResourceGroupResetLayers();
        // Each sector's scenario database: one respawn mark of two uses (the first sector's off
        // the level's origin).
        for (const char* sector : {"A", "B"})
        {
            ScenarioMarkEntry respawn;
            respawn.identifier = std::string("R") + sector + "_RESPAWNMARK";
            respawn.name = std::string("respawn_") + sector;
            respawn.extras = ScenarioDbWriter::Respawn(0, 0, 1.0f, 2);
            if (std::string(sector) == "A")
                respawn.SetPosition(100.0f, 0.0f, 200.0f);
            const std::vector<uint8_t> bytes = ScenarioDbWriter::Bytes({{17, {respawn}}});
            const std::string path = std::string("stage_sector_") + sector + ".sce";
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            Declare(std::string(sector) + "_SCE", path);
            Declare(respawn.identifier, path);
            mFiles.push_back(path);
        }
        std::ofstream("stage_sector.tbox").put('\n');
        mFiles.push_back("stage_sector.tbox");
        Declare("SECTOR_TBOX", "stage_sector.tbox");
        ASSERT_EQ(Exec(kLevelScript), "");
        mStage = new GameState_Stage();
        mStage->SetProfile(mProfile);
    }

    void TearDown() override
    {
        if (mStage->IsEntered())
            mStage->Leave();
        mScene = nullptr; // went with the last level
        delete mStage;
        if (SectorDataManager* sectors = SectorDataManager::Existing())
            sectors->ClearAll();
        mManager->Shutdown();
        ResourceGroupUnloadAll();
        GameServicesTable() = GameServicesLeast();
        for (const std::string& id : mIds)
            HbResourceManager::Instance()->RemovePath(id.c_str());
        for (const std::string& file : mFiles)
            std::remove(file.c_str());
        ScriptWorldTest::TearDown();
    }

    void Declare(const std::string& id, const std::string& path)
    {
        HbResourceManager::Instance()->AddPath(id.c_str(), path.c_str());
        mIds.push_back(id);
    }

    /// The level of the sector loaded as its groups would load it (with its scenario data unless
    /// null, and the sector's test box set unless the level script loads its own), then the
    /// stage entered.
    void Enter(const char* sector, const char* database, bool testBoxes = true)
    {
        if (!mWorld->GetScene())
        {
            mScene = new WScene();
            mScene->SetLevel(mLevel);
            mWorld->SetScene(mScene);
        }
        ASSERT_EQ(Exec(std::string("sector = '") + sector + "'"), "");
        mWorld->ImportScriptResource("NOSCRIPT_PY");
        PyObject* main = scripttest::MainDict();
        mWorld->SetLevelCallbacks(PyDict_GetItemString(main, "begin"), PyDict_GetItemString(main, "end"));
        if (database)
        {
            ASSERT_EQ(mWorld->LoadScenaricData(database), 1);
        }
        if (testBoxes)
        {
            ASSERT_EQ(mWorld->LoadEventBoxes("SECTOR_TBOX"), 1);
        }
        mProfile->sectorId = sector;
        mStage->Enter();
    }

    /// Leaves for another sector (the stage request keeps the sector's state).
    void Leave()
    {
        mProfile->stageRequest = 1;
        mStage->Leave();
        mProfile->stageRequest = 0;
    }

    SectorBoxes* Boxes() { return HbCastTo<SectorBoxes>(mWorld->GetEventBoxes()); }
    RespawnMark* Respawn(const char* name) { return static_cast<RespawnMark*>(TsGetMarkSystem()->FindMark(name)); }

    GameStateManager* mManager = nullptr;
    GameProfile* mProfile = nullptr;
    GameState_Stage* mStage = nullptr;
    std::vector<std::string> mIds;
    std::vector<std::string> mFiles;
};

TEST_F(StageSectors, ComingBackToASectorRestoresItsActorsBoxesMarksAndTheInventoryOfTheLastEntry)
{
    Enter("W3L1S01", "A_SCE");
    ASSERT_NE(Boxes(), nullptr);
    ASSERT_EQ(Eval("where('guard')"), "(0, 0, 0)");
    // Played: the guard walks off on patrol, the crate is destroyed, two one-shot boxes fire, the
    // respawn mark is used once and a key is picked up.
    ASSERT_EQ(Exec("SetPosition(guard, vertex(30, 0, 40))\nguard.main('patrol')\ncrate.delete()"), "");
    Boxes()->SetBoxEnabled(2, 0);
    Boxes()->SetBoxEnabled(35, 0);
    Respawn("respawn_A")->mRemainingUses = 1;
    LogicalInventoryAdd(mProfile->globalInventory, "KEY");
    Leave();
    EXPECT_EQ(Eval("[n for n in ('guard', 'crate') if n in globals()]"), "[]") << "the level's end took them";

    Enter("W3L1S02", "B_SCE");
    EXPECT_EQ(Eval("where('sentry')"), "(0, 0, 0)");
    EXPECT_EQ(Boxes()->IsBoxEnabled(2), 1) << "a sector never left keeps its file's flags";
    LogicalInventoryAdd(mProfile->globalInventory, "MAP");
    Leave();

    Log().clear();
    Enter("W3L1S01", "A_SCE");
    const std::vector<std::string> notes = Log();
    EXPECT_NE(std::find(notes.begin(), notes.end(), "main guard patrol"), notes.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(), "delete crate"), notes.end())
        << "made by the level, gone when left";
    EXPECT_EQ(Eval("where('guard')"), "(30, 0, 40)");
    EXPECT_EQ(Eval("'crate' in globals()"), "False");
    for (int32_t i = 0; i < kBoxes; ++i)
        EXPECT_EQ(Boxes()->IsBoxEnabled(i), i == 2 || i == 35 ? 0 : 1) << "box " << i;
    EXPECT_EQ(Respawn("respawn_A")->mRemainingUses, 1);
    EXPECT_EQ(LogicalInventoryCount(mProfile->globalInventory, "KEY"), 1);
    EXPECT_EQ(LogicalInventoryCount(mProfile->globalInventory, "MAP"), 1);

    // A retry of this entry: what was picked up since goes, the sector comes back again.
    LogicalInventoryAdd(mProfile->globalInventory, "GUN");
    Leave();
    mProfile->loadRequest = 1;
    Enter("W3L1S01", "A_SCE");
    EXPECT_EQ(mProfile->loadRequest, 0);
    EXPECT_EQ(LogicalInventoryCount(mProfile->globalInventory, "GUN"), 0);
    EXPECT_EQ(LogicalInventoryCount(mProfile->globalInventory, "KEY"), 1);
    EXPECT_EQ(mProfile->globalInventory.GetCount(), 2);
    EXPECT_EQ(Eval("where('guard')"), "(30, 0, 40)");
    EXPECT_EQ(Boxes()->IsBoxEnabled(35), 0);
}
TEST_F(StageSectors, ASectorLeftThroughALaunchedSectorsLabelPageComesBackAsItWasLeft)
{
    HbCommandManager* commands = HbCommandManager::Instance();
    Enter("W3L1S01", "A_SCE");
    ASSERT_EQ(Exec("SetPosition(guard, vertex(30, 0, 40))"), "");
    LogicalInventoryAdd(mProfile->globalInventory, "KEY");
    // The level script launches the next sector: the stage leaves for its label page.
    ASSERT_EQ(commands->ExecuteLine("launch_sector 0 W3 L1 S02"), HbCommandManager::kDone);
    ASSERT_EQ(mProfile->labelRequest, 1);
    mStage->Leave();
    mProfile->labelRequest = 0;
    EXPECT_EQ(SectorDataManager::Instance()->HasSector("W3L1S01"), 1);
    EXPECT_EQ(LogicalInventoryCount(mProfile->globalInventory, "KEY"), 1) << "carried on to the next sector";

    Enter("W3L1S02", "B_SCE");
    ASSERT_EQ(commands->ExecuteLine("launch_sector 0 W3 L1 S01"), HbCommandManager::kDone);
    mStage->Leave();
    mProfile->labelRequest = 0;
    Enter("W3L1S01", "A_SCE");
    EXPECT_EQ(Eval("where('guard')"), "(30, 0, 40)");
    EXPECT_EQ(LogicalInventoryCount(mProfile->globalInventory, "KEY"), 1);
}

TEST_F(StageSectors, ASectorsEffectsComeBackRunningOrStoppedAsTheyWereLeft)
{
    // One effect of one endless emitter that starts late (a fire still without flames for a
    // while); the first sector's lines make a smoke not yet lit and a fire burning at every start
    // of its level.
    std::ofstream("stage_sector_fx.txt") << "{\nStartTime 5\n}\n";
    std::ofstream("stage_sector_fx.scr") << "PlayFX 0 7 1 2 3 0 0 1 1 0\nPlayFX 0 8 4 5 6 0 0 1 1 1\n";
    for (const char* file : {"stage_sector_fx.txt", "stage_sector_fx.scr"})
        mFiles.push_back(file);
    Declare("FX_SECTOR_SCR", "stage_sector_fx.txt");
    Declare("SECTOR_FX_SCR", "stage_sector_fx.scr");
    KfxManagerImp effects;
    effects.SetDefinitionCount(2);
    effects.LoadDefinition(1, "FX_SECTOR_SCR");
    effects.LoadAll();
    effects.AssignRenderLists();
    KfxManagerBackend* const previous = KfxManager::GetBackend();
    KfxManager::Install(&effects);
    ASSERT_EQ(Exec("level_scripts['W3L1S01'] = 'SECTOR_FX_SCR'"), "");

    Enter("W3L1S01", "A_SCE");
    ASSERT_NE(ScenarioEffectTableGet(7), nullptr);
    ASSERT_EQ(ScenarioEffectTableGet(7)->IsFinished(), 1);
    ASSERT_EQ(ScenarioEffectTableGet(8)->IsFinished(), 0);
    // Played: the smoke lit, the fire put out, a few frames of the effects (the smoke without a
    // particle yet); then the next sector and back.
    ScenarioEffectTableGet(7)->Start();
    ScenarioEffectTableGet(8)->Stop();
    for (int32_t frame = 0; frame < 10; ++frame)
        effects.UpdateAllBy(1.0f / 60.0f);
    EXPECT_EQ(ScenarioEffectTableGet(7)->IsFinished(), 0) << "the lit smoke went out before it smoked";
    Leave();
    Enter("W3L1S02", "B_SCE");
    Leave();
    Enter("W3L1S01", "A_SCE");
    ASSERT_NE(ScenarioEffectTableGet(7), nullptr);
    EXPECT_EQ(ScenarioEffectTableGet(7)->IsFinished(), 0) << "the smoke that ran runs again";
    EXPECT_EQ(ScenarioEffectTableGet(8)->IsFinished(), 1) << "the fire put out stays out";

    mStage->Leave();
    KfxManager::Install(previous);
    effects.Shutdown();
}

TEST_F(StageSectors, SavedActorsAndEffectsALaterPhaseMakesTakeTheSectorsRecordOnceAsTheyCome)
{
    // The first sector's level makes the crate at its start; a later phase makes the guard and
    // runs lines that make a smoke not yet lit and a fire burning.
    std::ofstream("stage_sector_fx.txt") << "{\n}\n";
    std::ofstream("stage_sector_fx.scr") << "PlayFX 0 7 1 2 3 0 0 1 1 0\nPlayFX 0 8 4 5 6 0 0 1 1 1\n";
    for (const char* file : {"stage_sector_fx.txt", "stage_sector_fx.scr"})
        mFiles.push_back(file);
    Declare("FX_SECTOR_SCR", "stage_sector_fx.txt");
    Declare("SECTOR_FX_SCR", "stage_sector_fx.scr");
    KfxManagerImp effects;
    effects.SetDefinitionCount(2);
    effects.LoadDefinition(1, "FX_SECTOR_SCR");
    effects.LoadAll();
    effects.AssignRenderLists();
    KfxManagerBackend* const previous = KfxManager::GetBackend();
    KfxManager::Install(&effects);
    ASSERT_EQ(Exec("level_actors['W3L1S01'] = ['crate']\nlate_actors['W3L1S01'] = ['guard']\n"
                   "late_scripts['W3L1S01'] = 'SECTOR_FX_SCR'"),
              "");
    const auto running = [](int32_t slot)
    {
        KFX* effect = ScenarioEffectTableGet(slot);
        return effect ? 1 - effect->IsFinished() : -1;
    };
    const auto count = [](const std::string& note) { return std::count(Log().begin(), Log().end(), note); };

    Enter("W3L1S01", "A_SCE");
    ASSERT_EQ(Exec("phase()"), "");
    mStage->Update();
    // Played: the guard walks off on patrol, the smoke lit, the fire put out.
    ASSERT_EQ(Exec("SetPosition(guard, vertex(30, 0, 40))\nguard.main('patrol')"), "");
    ScenarioEffectTableGet(7)->Start();
    ScenarioEffectTableGet(8)->Stop();
    Leave();
    Enter("W3L1S02", "B_SCE");
    Leave();

    // Back, then a retry there, then another whose phase runs its lines a frame after it makes
    // the guard: the phase's guard and effects come as the level makes them and take the record
    // with the frame that made them, once.
    const struct
    {
        const char* way;
        bool linesLater;
    } ways[] = {{"back", false}, {"a retry", false}, {"a retry, the lines a frame later", true}};
    for (const auto& [way, linesLater] : ways)
    {
        SCOPED_TRACE(way);
        if (std::string(way) != "back")
        {
            StageEntryRetry(mProfile);
            mStage->Leave();
            mProfile->stageRequest = 0;
        }
        Enter("W3L1S01", "A_SCE");
        Log().clear();
        ASSERT_EQ(Exec(linesLater ? "late_scripts.pop('W3L1S01')\nphase()" : "phase()"), "");
        EXPECT_EQ(Eval("where('guard')"), "(0, 0, 0)");
        if (linesLater)
        {
            mStage->Update();
            EXPECT_EQ(Eval("where('guard')"), "(30, 0, 40)");
            EXPECT_EQ(running(7), -1);
            // A frame where only the numbered effects come.
            ASSERT_EQ(Exec("RunScript('SECTOR_FX_SCR')"), "");
        }
        EXPECT_EQ(running(7), 0);
        EXPECT_EQ(running(8), 1);
        mStage->Update();
        EXPECT_EQ(Eval("where('guard')"), "(30, 0, 40)");
        EXPECT_EQ(count("main guard patrol"), 1);
        int32_t guards = 0;
        for (HbPtrListNode* node = mWorld->GetActors().GetHead(); node; node = node->next)
            guards += TsActorScriptAttrEquals(static_cast<TsActor*>(node->value), "actorName", "guard");
        EXPECT_EQ(guards, 1) << "the one the restore made for the phase went";
        EXPECT_EQ(running(7), 1) << "the smoke that ran runs again";
        EXPECT_EQ(running(8), 0) << "the fire put out stays out";
        // Play goes on: the guard moves, the smoke goes out, an effect the record does not hold
        // comes in one frame and an actor it does not name in the next; neither frame gives the
        // record again.
        ASSERT_EQ(Exec("SetPosition(guard, vertex(5, 0, 5))"), "");
        ScenarioEffectTableGet(7)->Stop();
        ASSERT_EQ(HbCommandManager::Instance()->ExecuteLine("PlayFX 0 9 1 2 3 0 0 1 1 1"), HbCommandManager::kDone);
        mStage->Update();
        ASSERT_EQ(Exec("extra = Guard('extra', 'Actors.characters.extra')"), "");
        mStage->Update();
        EXPECT_EQ(Eval("where('guard')"), "(5, 0, 5)");
        EXPECT_EQ(count("main guard patrol"), 1);
        EXPECT_EQ(running(7), 0);
        EXPECT_EQ(running(9), 1);
        EXPECT_EQ(Eval("'extra' in globals()"), "True") << "an actor the record does not name stays";
    }

    mStage->Leave();
    KfxManager::Install(previous);
    effects.Shutdown();
}

TEST_F(StageSectors, NumberedEffectsAVisitNeverLitKeepTheirRecordForTheNextReturn)
{
    // The first sector's later phase runs lines that make a smoke not yet lit and a fire burning.
    std::ofstream("stage_sector_fx.txt") << "{\n}\n";
    std::ofstream("stage_sector_fx.scr") << "PlayFX 0 7 1 2 3 0 0 1 1 0\nPlayFX 0 8 4 5 6 0 0 1 1 1\n";
    for (const char* file : {"stage_sector_fx.txt", "stage_sector_fx.scr"})
        mFiles.push_back(file);
    Declare("FX_SECTOR_SCR", "stage_sector_fx.txt");
    Declare("SECTOR_FX_SCR", "stage_sector_fx.scr");
    KfxManagerImp effects;
    effects.SetDefinitionCount(2);
    effects.LoadDefinition(1, "FX_SECTOR_SCR");
    effects.LoadAll();
    effects.AssignRenderLists();
    KfxManagerBackend* const previous = KfxManager::GetBackend();
    KfxManager::Install(&effects);
    ASSERT_EQ(Exec("late_scripts['W3L1S01'] = 'SECTOR_FX_SCR'"), "");
    const auto running = [](int32_t slot)
    {
        KFX* effect = ScenarioEffectTableGet(slot);
        return effect ? 1 - effect->IsFinished() : -1;
    };
    const auto elsewhere = [this]
    {
        Leave();
        Enter("W3L1S02", "B_SCE");
        Leave();
    };
    // Played: the smoke lit, the fire put out. Then a visit left before the phase, and one after.
    Enter("W3L1S01", "A_SCE");
    ASSERT_EQ(Exec("phase()"), "");
    mStage->Update();
    ScenarioEffectTableGet(7)->Start();
    ScenarioEffectTableGet(8)->Stop();
    elsewhere();
    Enter("W3L1S01", "A_SCE");
    EXPECT_EQ(running(7), -1) << "the phase has not run";
    elsewhere();
    Enter("W3L1S01", "A_SCE");
    ASSERT_EQ(Exec("phase()"), "");
    mStage->Update();
    EXPECT_EQ(running(7), 1) << "the smoke lit two visits before";
    EXPECT_EQ(running(8), 0) << "the fire put out two visits before";

    mStage->Leave();
    KfxManager::Install(previous);
    effects.Shutdown();
}

TEST_F(StageSectors, ScenarioDataASavedActorsRestoredBehaviourLoadsTakesTheSectorsRecord)
{
    // The first sector's level script loads no scenario data: its guard's watch loads it, so a
    // return loads it while the record gives the guard his behaviour back.
    ASSERT_EQ(Exec("_main = Guard.main\n"
                   "def watch(self, behaviour):\n"
                   "    _main(self, behaviour)\n"
                   "    if behaviour == 'watch':\n"
                   "        LoadScenaricData('A_SCE')\n"
                   "Guard.main = watch"),
              "");
    Enter("W3L1S01", nullptr);
    ASSERT_EQ(Exec("guard.main('watch')"), "");
    ASSERT_NE(Respawn("respawn_A"), nullptr);
    const int32_t uses = Respawn("respawn_A")->mRemainingUses;
    Respawn("respawn_A")->mRemainingUses = uses - 1;
    Leave();
    Enter("W3L1S02", "B_SCE");
    Leave();

    Log().clear();
    Enter("W3L1S01", nullptr);
    EXPECT_EQ(std::count(Log().begin(), Log().end(), "main guard watch"), 1);
    ASSERT_NE(Respawn("respawn_A"), nullptr);
    EXPECT_EQ(Respawn("respawn_A")->mRemainingUses, uses - 1) << "the use spent before the leave stays spent";
}

/// The listed actor the script's variable of that name holds, or null.
TsActor* Saved(const char* name)
{
    PyObject* value = PyDict_GetItemString(scripttest::MainDict(), name);
    for (HbPtrListNode* node = ScriptWorldManager::Instance()->GetActors().GetHead(); value && node; node = node->next)
        if (static_cast<TsActor*>(node->value)->GetScriptObject() == value)
            return static_cast<TsActor*>(node->value);
    return nullptr;
}

TEST_F(StageSectors, ASavedActorALaterPhaseMakesComesBackGoneInactiveOrAsMadeAsTheLeaveFoundIt)
{
    // The first sector's level makes nobody at its start: a later phase makes the guard, the
    // crate (a kept pick-up) and the dog.
    ASSERT_EQ(Exec("level_actors['W3L1S01'] = []\nlate_actors['W3L1S01'] = ['guard', 'crate', 'dog']"), "");
    const auto count = [](const std::string& note) { return std::count(Log().begin(), Log().end(), note); };
    const auto elsewhere = [this]
    {
        Leave();
        Enter("W3L1S02", "B_SCE");
        Leave();
    };
    Enter("W3L1S01", "A_SCE");
    ASSERT_EQ(Exec("phase()"), "");
    mStage->Update();
    // Played: the crate taken, the dog killed and removed, the guard taken out of play by the
    // level's lines (his slot's actor put out of the scene).
    ASSERT_EQ(Exec("crate.delete()\ndog.delete()"), "");
    ScenarioActorSlots::Set(20, Saved("guard"));
    Saved("guard")->mScenarioSlot = 20;
    ASSERT_EQ(HbCommandManager::Instance()->ExecuteLine("SetActorState 0 1 20"), HbCommandManager::kDone);
    ASSERT_EQ(Saved("guard")->mMustBeUpdated, 0);
    elsewhere();

    // Back, the phase once in each visit: the first leaves before it, and what was gone stays
    // gone all the same; the second finds a newcomer the record never saw.
    const struct
    {
        const char* visit;
        bool phase;
    } visits[] = {{"back, left before the phase", false}, {"back again", true}, {"back once more", true}};
    for (const auto& [visit, phase] : visits)
    {
        SCOPED_TRACE(visit);
        Log().clear();
        Enter("W3L1S01", "A_SCE");
        if (phase)
        {
            if (std::string(visit) == "back once more")
            {
                ASSERT_EQ(Exec("late_actors['W3L1S01'].append('cat')"), "");
            }
            ASSERT_EQ(Exec("phase()"), "");
            mStage->Update();
            for (const char* gone : {"crate", "dog"})
            {
                EXPECT_EQ(Eval("'" + std::string(gone) + "' in globals()"), "False") << gone << " came back";
                EXPECT_EQ(count(std::string("delete ") + gone), 1) << gone;
            }
            ASSERT_NE(Saved("guard"), nullptr);
            EXPECT_EQ(Saved("guard")->mMustBeUpdated, 0) << "the guard came back in play";
            EXPECT_EQ(Saved("guard")->GetNode()->GetParent(), nullptr);
            if (std::string(visit) == "back once more")
            {
                EXPECT_NE(Saved("cat"), nullptr) << "one the leave never saw stays as made";
            }
            // Made again in play: the record's word is given once per entry.
            ASSERT_EQ(Exec("crate = Guard('crate', 'Actors.characters.crate')"), "");
            mStage->Update();
            EXPECT_NE(Saved("crate"), nullptr);
            ASSERT_EQ(Exec("crate.delete()"), "");
        }
        elsewhere();
    }
}

TEST_F(StageSectors, TwoDatabasesOfAVisitKeepEachItsOwnRespawnMarksOfTheSameName)
{
    // A second database of the first sector whose respawn mark has the name of the first's.
    ScenarioMarkEntry respawn;
    respawn.identifier = "RC_RESPAWNMARK";
    respawn.name = "respawn_A";
    respawn.extras = ScenarioDbWriter::Respawn(0, 0, 1.0f, 5);
    respawn.SetPosition(100.0f, 0.0f, 200.0f);
    const std::vector<uint8_t> bytes = ScenarioDbWriter::Bytes({{17, {respawn}}});
    std::ofstream("stage_sector_C.sce", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    mFiles.push_back("stage_sector_C.sce");
    Declare("C_SCE", "stage_sector_C.sce");
    Declare(respawn.identifier, "stage_sector_C.sce");
    // The level's group keeps both over the visits.
    GroupWriter::WriteText("W3L1.scr",
                           "add_ressource A_SCE stage_sector_A.sce\r\nadd_ressource C_SCE stage_sector_C.sce\r\n");

    // Each database current at the leave in turn, the other let go in the visit.
    for (const bool firstCurrent : {false, true})
    {
        SCOPED_TRACE(firstCurrent ? "the first current at the leave" : "the second current at the leave");
        StageEntryWorldReset(mProfile);
        // The level script loads the first database, then the second.
        Enter("W3L1S01", nullptr);
        ASSERT_EQ(Exec("LoadScenaricData('A_SCE')"), "");
        // A use of each spent (their counts fitted to the difficulty as they came).
        const int32_t first = --Respawn("respawn_A")->mRemainingUses;
        ASSERT_EQ(Exec("LoadScenaricData('C_SCE')"), "");
        const int32_t second = --Respawn("respawn_A")->mRemainingUses;
        ASSERT_NE(first, second);
        if (firstCurrent)
        {
            ASSERT_EQ(Exec("LoadScenaricData('A_SCE')"), "");
        }
        Leave();
        Enter("W3L1S02", "B_SCE");
        Leave();

        Enter("W3L1S01", nullptr);
        ASSERT_EQ(Exec("LoadScenaricData('A_SCE')"), "");
        EXPECT_EQ(Respawn("respawn_A")->mRemainingUses, first) << "the first database's mark";
        ASSERT_EQ(Exec("LoadScenaricData('C_SCE')"), "");
        EXPECT_EQ(Respawn("respawn_A")->mRemainingUses, second) << "the second database's mark";
        Leave();
    }
}

TEST_F(StageSectors, AnObjectivesActorWhoseTellingLoadsScenarioDataIsToldOnce)
{
    // The guard's action; told of it, the guard loads the sector's data, once.
    const std::string mission = "mission_told_once.scr";
    std::ofstream(mission) << "BeginCreateMission 1 T\nCreateObjective 0 W3L1S01 1 1 D C\n"
                              "AddObjectiveAction 0 none guard open M\nAddObjective\nEndCreateMission\n";
    mFiles.push_back(mission);
    Declare("MISSION_OBJECTIVES_SCR", mission);
    ASSERT_EQ(Exec("_told = Guard.initObjectiveFromObjectiveManager\n"
                   "def told(self, argument):\n"
                   "    _told(self, argument)\n"
                   "    if not getattr(self, 'loaded', 0):\n"
                   "        self.loaded = 1\n"
                   "        LoadScenaricData('A_SCE')\n"
                   "Guard.initObjectiveFromObjectiveManager = told"),
              "");
    const auto count = [](const std::string& note) { return std::count(Log().begin(), Log().end(), note); };
    // The guard made at the level's start (told as the sector is entered) or by a later phase
    // (told as he comes).
    for (const bool late : {false, true})
    {
        SCOPED_TRACE(late ? "made later" : "made at the start");
        ASSERT_EQ(Exec(late ? "level_actors['W3L1S01'] = []\nlate_actors['W3L1S01'] = ['guard']"
                            : "level_actors['W3L1S01'] = ['guard']\nlate_actors['W3L1S01'] = []"),
                  "");
        mProfile->GetMissions().Reset();
        mProfile->newMission = 1;
        Log().clear();
        Enter("W3L1S01", nullptr);
        ASSERT_EQ(Exec("phase()"), "");
        mStage->Update();
        mStage->Update();
        EXPECT_EQ(count("objective guard open"), 1) << "told once, as he is found";
        ASSERT_NE(Respawn("respawn_A"), nullptr) << "the data the telling loaded";
        mStage->Leave();
    }
    // Made by the later phase and gone when the player left: on the return the record's word
    // reaches him before his objective does, and nobody tells a guard deleted again.
    mProfile->GetMissions().Reset();
    mProfile->newMission = 1;
    Enter("W3L1S01", "A_SCE");
    ASSERT_EQ(Exec("phase()"), "");
    mStage->Update();
    ASSERT_EQ(Exec("guard.delete()"), "");
    Leave();
    Enter("W3L1S02", "B_SCE");
    Leave();
    Log().clear();
    Enter("W3L1S01", "A_SCE");
    ASSERT_EQ(Exec("phase()"), "");
    mStage->Update();
    EXPECT_EQ(count("delete guard"), 1);
    EXPECT_EQ(count("objective guard open"), 0) << "told before the record deleted him again";
    mProfile->GetMissions().Reset();
}

TEST_F(StageSectors, DataARestoredBehaviourLoadsTellNoObjectivesActorTheRecordHasStillToDelete)
{
    // The dog's action; the guard's watch loads the sector's data. A later phase makes both, so
    // one pass of the record reaches them on the return: the guard's watch loads the data while
    // the dog, gone when the player left, waits to be deleted again.
    const std::string mission = "mission_gone_dog.scr";
    std::ofstream(mission) << "BeginCreateMission 1 T\nCreateObjective 0 W3L1S01 1 1 D C\n"
                              "AddObjectiveAction 0 none dog open M\nAddObjective\nEndCreateMission\n";
    mFiles.push_back(mission);
    Declare("MISSION_OBJECTIVES_SCR", mission);
    ASSERT_EQ(Exec("_main = Guard.main\n"
                   "def watch(self, behaviour):\n"
                   "    _main(self, behaviour)\n"
                   "    if behaviour == 'watch':\n"
                   "        LoadScenaricData('A_SCE')\n"
                   "Guard.main = watch\n"
                   "level_actors['W3L1S01'] = []\n"
                   "late_actors['W3L1S01'] = ['guard', 'dog']"),
              "");
    const auto count = [](const std::string& note) { return std::count(Log().begin(), Log().end(), note); };
    mProfile->GetMissions().Reset();
    mProfile->newMission = 1;
    Log().clear();
    Enter("W3L1S01", nullptr);
    ASSERT_EQ(Exec("phase()"), "");
    mStage->Update();
    ASSERT_EQ(count("objective dog open"), 1);
    ASSERT_EQ(Exec("guard.main('watch')\ndog.delete()"), "");
    Leave();
    Enter("W3L1S02", "B_SCE");
    Leave();

    Log().clear();
    Enter("W3L1S01", nullptr);
    ASSERT_EQ(Exec("phase()"), "");
    mStage->Update();
    mStage->Update();
    // The guard the restore made for the level, then the phase's own that replaces him.
    EXPECT_EQ(count("main guard watch"), 2);
    EXPECT_NE(Respawn("respawn_A"), nullptr) << "the data the watch loads";
    EXPECT_EQ(count("delete dog"), 1);
    EXPECT_EQ(count("objective dog open"), 0) << "told while the record's pass had him still to delete";
    mProfile->GetMissions().Reset();
}

TEST_F(StageSectors, ObjectiveActionsFindTheMarksAndActorsALaterPhaseLoads)
{
    // The guard's action and a marked action of the first sector, whose scenario data and guard
    // the level script loads only in a later phase.
    ASSERT_EQ(Exec("import sys, types\n_fx = types.ModuleType('fx')\n_fx.SIGNAL = 3\nsys.modules['fx'] = _fx\n"), "");
    const std::string mission = "mission_late_phase.scr";
    std::ofstream(mission) << "BeginCreateMission 1 T\nSetSignaleticForAllObjectiveActions SIGNAL\n"
                              "CreateObjective 0 W3L1S01 1 1 D C\n"
                              "AddObjectiveAction 0 none guard open M\n"
                              "AddObjectiveAction 1 respawn_A none none M\n"
                              "AddObjective\nEndCreateMission\n";
    mFiles.push_back(mission);
    Declare("MISSION_OBJECTIVES_SCR", mission);
    ASSERT_EQ(Exec("level_actors['W3L1S01'] = []\nlate_actors['W3L1S01'] = ['guard']"), "");
    mProfile->GetMissions().Reset();
    mProfile->newMission = 1;
    const auto count = [](const std::string& note) { return std::count(Log().begin(), Log().end(), note); };

    Log().clear();
    Enter("W3L1S01", nullptr);
    Objective* objective = mProfile->GetMissions().GetObjective(0);
    ASSERT_NE(objective, nullptr);
    ObjectiveAction* marked = objective->GetAction(1);
    ASSERT_NE(marked->GetMarker(), nullptr);
    ASSERT_EQ(marked->mMarkerShown, 1);
    EXPECT_EQ(count("objective guard open"), 0) << "no guard yet";

    ASSERT_EQ(Exec("LoadScenaricData('A_SCE')\nphase()"), "");
    float at[3] = {};
    ASSERT_EQ(marked->GetMarker()->GetWorldPosition(at), 1);
    EXPECT_EQ(std::vector<float>(at, at + 3), (std::vector<float>{100.0f, 0.0f, 200.0f})) << "the marker at its mark";
    mStage->Update();
    EXPECT_EQ(count("objective guard open"), 1) << "the guard told as it comes";
    ASSERT_EQ(Exec("phase()"), "");
    mStage->Update();
    EXPECT_EQ(count("objective guard open"), 1) << "once per entry";
    mProfile->GetMissions().Reset();
    ASSERT_EQ(Exec("del sys.modules['fx']"), "");
}

TEST_F(StageSectors, TheGuardALaterPhaseMakesOnAReturnTakesOverFromTheCopyTheRestoreMadeForHim)
{
    // The guard's action; a later phase makes the guard. Told of his objective, a guard counts it
    // on himself: whatever the telling sets up is his own.
    const std::string mission = "mission_copy.scr";
    std::ofstream(mission) << "BeginCreateMission 1 T\nCreateObjective 0 W3L1S01 1 1 D C\n"
                              "AddObjectiveAction 0 none guard open M\nAddObjective\nEndCreateMission\n";
    mFiles.push_back(mission);
    Declare("MISSION_OBJECTIVES_SCR", mission);
    ASSERT_EQ(Exec("_told = Guard.initObjectiveFromObjectiveManager\n"
                   "def told(self, argument):\n"
                   "    _told(self, argument)\n"
                   "    self.told = getattr(self, 'told', 0) + 1\n"
                   "Guard.initObjectiveFromObjectiveManager = told\n"
                   "level_actors['W3L1S01'] = []\nlate_actors['W3L1S01'] = ['guard']"),
              "");
    const auto count = [](const std::string& note) { return std::count(Log().begin(), Log().end(), note); };
    const auto guards = [this]
    {
        int32_t listed = 0;
        for (HbPtrListNode* node = mWorld->GetActors().GetHead(); node; node = node->next)
            listed += TsActorScriptAttrEquals(static_cast<TsActor*>(node->value), "actorName", "guard");
        return listed;
    };
    mProfile->GetMissions().Reset();
    mProfile->newMission = 1;
    Enter("W3L1S01", "A_SCE");
    ASSERT_EQ(Exec("phase()"), "");
    mStage->Update();
    ASSERT_EQ(Eval("guard.told"), "1");
    ASSERT_EQ(Exec("SetPosition(guard, vertex(30, 0, 40))\nguard.main('patrol')"), "");

    // Each a way back in, then the phase: the restore's copy of the guard stands for the level's
    // own until the phase makes him, and what the copy was given or became in play is his.
    const struct
    {
        const char* way;
        const char* play;  ///< before the phase, on the copy
        const char* where; ///< the phase's guard, or empty: gone
    } ways[] = {
        {"back", "", "(30, 0, 40)"},
        {"a retry", "", "(30, 0, 40)"},
        {"back, the copy moved", "SetPosition(guard, vertex(50, 0, 60))", "(50, 0, 60)"},
        {"back, the copy killed", "guard.delete()", ""},
    };
    for (const auto& [way, play, where] : ways)
    {
        SCOPED_TRACE(way);
        if (std::string(way) == "a retry")
        {
            StageEntryRetry(mProfile);
            mStage->Leave();
            mProfile->stageRequest = 0;
        }
        else
        {
            Leave();
            Enter("W3L1S02", "B_SCE");
            Leave();
        }
        Log().clear();
        Enter("W3L1S01", "A_SCE");
        ASSERT_EQ(Eval("guard.told"), "1") << "the copy, told as the sector is entered";
        ASSERT_EQ(Exec(play), "");
        ASSERT_EQ(Exec("phase()"), "");
        mStage->Update();
        if (!*where)
        {
            EXPECT_EQ(Eval("'guard' in globals()"), "False") << "killed in this visit, he stands again";
            EXPECT_EQ(count("delete guard"), 2) << "the copy, then the phase's";
            EXPECT_EQ(guards(), 0);
            continue;
        }
        EXPECT_EQ(Eval("where('guard')"), where) << "the phase's guard";
        EXPECT_EQ(Eval("guard.currentBehaviourGenericName"), "'patrol'");
        EXPECT_EQ(Eval("getattr(guard, 'told', 0)"), "1") << "the guard the player meets was never told";
        EXPECT_EQ(count("objective guard open"), 2) << "the copy and the phase's guard, once each";
        EXPECT_EQ(guards(), 1) << "the copy went";
    }
    mStage->Leave();
    mProfile->GetMissions().Reset();
}

TEST_F(StageSectors, TheGuardALaterPhaseMakesOnAReturnTakesOverFromTheCopyHoweverTheScriptKeepsHim)
{
    // The guard's action; a later phase makes the guard, whose class keeps each one it makes as
    // the row says (the restore's copy too: it is made by the same class).
    const std::string mission = "mission_kept.scr";
    std::ofstream(mission) << "BeginCreateMission 1 T\nCreateObjective 0 W3L1S01 1 1 D C\n"
                              "AddObjectiveAction 0 none guard open M\nAddObjective\nEndCreateMission\n";
    mFiles.push_back(mission);
    Declare("MISSION_OBJECTIVES_SCR", mission);
    // The actors' tools module, filled as the game's script start fills it.
    PyObject* tools = PyModule_New("pyactor_tools");
    ASSERT_EQ(PyActorToolsInit(tools), 1);
    PyDict_SetItemString(PyImport_GetModuleDict(), "pyactor_tools", tools);
    Py_DECREF(tools);
    ASSERT_EQ(Exec("import pyactor_tools\n"
                   "guards = []\n"
                   "keep = ''\n"
                   "class Kept(Guard):\n"
                   "    def __init__(self, name, data):\n"
                   "        Guard.__init__(self, name, data)\n"
                   "        if 'list' in keep:\n"
                   "            guards.append(self)\n"
                   "        if 'store' in keep:\n"
                   "            pyactor_tools.StorePyActor(self)\n"
                   "        else:\n"
                   "            globals()[name] = self\n"
                   "def phase():\n"
                   "    SetPosition(Kept('guard', 'Actors.characters.guard'), vertex(0, 0, 0))\n"
                   "level_actors['W3L1S01'] = []"),
              "");
    const auto count = [](const std::string& note) { return std::count(Log().begin(), Log().end(), note); };
    const auto guards = [this]
    {
        int32_t listed = 0;
        for (HbPtrListNode* node = mWorld->GetActors().GetHead(); node; node = node->next)
            listed += TsActorScriptAttrEquals(static_cast<TsActor*>(node->value), "actorName", "guard");
        return listed;
    };
    const auto elsewhere = [this]
    {
        Leave();
        Enter("W3L1S02", "B_SCE");
        Leave();
    };
    const struct
    {
        const char* way;
        const char* keep;
    } ways[] = {
        {"the main module's variable", "variable"},
        {"the storing call", "store"},
        {"a list of its own and the storing call", "list store"},
    };
    for (const auto& [way, keep] : ways)
    {
        SCOPED_TRACE(way);
        ASSERT_EQ(Exec(std::string("keep = '") + keep + "'\ndel guards[:]"), "");
        StageEntryWorldReset(mProfile);
        mProfile->GetMissions().Reset();
        mProfile->newMission = 1;
        Enter("W3L1S01", "A_SCE");
        ASSERT_EQ(Exec("phase()"), "");
        mStage->Update();
        ASSERT_EQ(Exec("SetPosition(guard, vertex(30, 0, 40))\nguard.main('patrol')"), "");
        elsewhere();

        // Back: the restore's copy stands for the phase's guard until the phase makes him, then
        // he is the one guard there, where play left the copy, doing what it did, held by the
        // script's name, told of his objective as the copy was.
        Log().clear();
        Enter("W3L1S01", "A_SCE");
        ASSERT_EQ(count("objective guard open"), 1) << "the copy, told as the sector is entered";
        ASSERT_EQ(Exec("phase()"), "");
        mStage->Update();
        EXPECT_EQ(guards(), 1) << "the copy stayed beside the phase's guard";
        ASSERT_NE(Saved("guard"), nullptr) << "the script's name holds no guard of the level";
        EXPECT_EQ(Eval("where('guard')"), "(30, 0, 40)");
        EXPECT_EQ(Eval("guard.currentBehaviourGenericName"), "'patrol'");
        EXPECT_EQ(count("objective guard open"), 2) << "the copy at the entry, then the phase's guard";

        // Kept in his turn: the next return finds him where the player leaves him now.
        ASSERT_EQ(Exec("SetPosition(guard, vertex(50, 0, 60))"), "");
        elsewhere();
        Enter("W3L1S01", "A_SCE");
        ASSERT_EQ(Exec("phase()"), "");
        mStage->Update();
        EXPECT_EQ(guards(), 1);
        EXPECT_EQ(Eval("where('guard')"), "(50, 0, 60)");
        mStage->Leave();
    }
    mProfile->GetMissions().Reset();
}

TEST_F(StageSectors, ALevelsOwnListOfItsGuardsHoldsTheGuardThePlayerMeetsOnAReturn)
{
    // The level keeps every guard its class makes in a list of its own, which his delete leaves:
    // the restore's copy, made with that class, is listed too. A later phase (its script or a
    // box's line) makes the guard; on a way back in, once the level's own took over from the copy,
    // the list holds him alone, and an order to every guard in it reaches a guard of the level.
    ASSERT_EQ(Exec("roll = []\n"
                   "class Rolled(Guard):\n"
                   "    def __init__(self, name, data):\n"
                   "        Guard.__init__(self, name, data)\n"
                   "        roll.append(self)\n"
                   "    def delete(self):\n"
                   "        if self in roll:\n"
                   "            roll.remove(self)\n"
                   "        if keeps:\n"
                   "            note('delete ' + self.actorName)\n"
                   "        else:\n"
                   "            Guard.delete(self)\n"
                   "keeps = False\n"
                   "def by_script():\n"
                   "    globals()['guard'] = Rolled('guard', 'Actors.characters.guard')\n"
                   "    SetPosition(guard, vertex(0, 0, 0))\n"
                   "level_actors['W3L1S01'] = []"),
              "");
    const auto byLine = []
    {
        return HbCommandManager::Instance()->ExecuteLine("Gard 2 20 guard 5 0 5 0 0 1 patrol x 1 Rolled") ==
               HbCommandManager::kDone;
    };
    const auto count = [](const std::string& note) { return std::count(Log().begin(), Log().end(), note); };
    const auto guards = [this]
    {
        int32_t listed = 0;
        for (HbPtrListNode* node = mWorld->GetActors().GetHead(); node; node = node->next)
            listed += TsActorScriptAttrEquals(static_cast<TsActor*>(node->value), "actorName", "guard");
        return listed;
    };
    const struct
    {
        const char* way;
        bool line;  ///< the line makes him, not the phase's script
        bool retry; ///< back by a retry, not from the second sector
        bool keeps; ///< the level's delete leaves its actor be
    } ways[] = {{"the phase's script, back", false, false, false},
                {"the phase's script, a retry", false, true, false},
                {"a box's line, back", true, false, false},
                {"the phase's script, back, a delete that leaves its actor be", false, false, true}};
    for (const auto& [way, line, retry, keeps] : ways)
    {
        SCOPED_TRACE(way);
        ASSERT_EQ(Exec(std::string("keeps = ") + (keeps ? "True" : "False")), "");
        StageEntryWorldReset(mProfile);
        Enter("W3L1S01", "A_SCE");
        ASSERT_TRUE(line ? byLine() : Exec("by_script()").empty());
        mStage->Update();
        if (retry)
        {
            // A retry gives back the record of the last return: one is made first.
            Leave();
            Enter("W3L1S02", "B_SCE");
            Leave();
            Enter("W3L1S01", "A_SCE");
            ASSERT_TRUE(line ? byLine() : Exec("by_script()").empty());
            mStage->Update();
        }
        ASSERT_EQ(Exec("SetPosition(guard, vertex(30, 0, 40))"), "");
        if (retry)
        {
            StageEntryRetry(mProfile);
            mStage->Leave();
            mProfile->stageRequest = 0;
        }
        else
        {
            Leave();
            Enter("W3L1S02", "B_SCE");
            Leave();
        }
        ASSERT_EQ(Eval("roll"), "[]") << "the level's end deleted its guards";
        Log().clear();
        Enter("W3L1S01", "A_SCE");
        ASSERT_EQ(Eval("len(roll)"), "1") << "the restore's copy, listed";
        ASSERT_TRUE(line ? byLine() : Exec("by_script()").empty());
        mStage->Update();
        EXPECT_EQ(Eval("len(roll)"), "1") << Eval("roll");
        EXPECT_EQ(Eval("roll[0] is guard"), "True");
        EXPECT_EQ(count("delete guard"), 1) << "the copy left through its delete, once";
        EXPECT_EQ(guards(), 1) << "the copy stayed beside the level's own";
        EXPECT_EQ(Exec("[SetPosition(g, vertex(60, 0, 70)) for g in roll]"), "") << "an order to every guard";
        EXPECT_EQ(Eval("where('guard')"), "(60, 0, 70)");
        mStage->Leave();
    }
}

TEST_F(StageSectors, AGuardTheLevelsStartKeepsInAListOfItsOwnTakesTheRecordHimselfOnAReturn)
{
    // The level's start makes the guard and keeps him in a list of its own; play names him (the
    // level's variable of his name), so the sector's record does. On a return the start makes him
    // again, listed under no name of the script: he takes the record himself, no copy beside him,
    // and the level's orders through its list reach him.
    ASSERT_EQ(Exec("level_actors['W3L1S01'] = []\n"
                   "_listed_begin = begin\n"
                   "def begin(*a):\n"
                   "    global kept\n"
                   "    _listed_begin(*a)\n"
                   "    if sector == 'W3L1S01':\n"
                   "        kept = [Guard('guard', 'Actors.characters.guard')]\n"
                   "        SetPosition(kept[0], vertex(0, 0, 0))"),
              "");
    const auto guards = [this]
    {
        int32_t listed = 0;
        for (HbPtrListNode* node = mWorld->GetActors().GetHead(); node; node = node->next)
            listed += TsActorScriptAttrEquals(static_cast<TsActor*>(node->value), "actorName", "guard");
        return listed;
    };
    Enter("W3L1S01", "A_SCE");
    ASSERT_EQ(Exec("guard = kept[0]\nSetPosition(guard, vertex(30, 0, 40))\nguard.main('patrol')"), "");
    Leave();
    Enter("W3L1S02", "B_SCE");
    Leave();

    // As the entry plays, and after its first frame.
    Enter("W3L1S01", "A_SCE");
    EXPECT_EQ(guards(), 1) << "a copy stands beside the guard of the level's list";
    EXPECT_EQ(Eval("guard is kept[0]"), "True");
    mStage->Update();
    EXPECT_EQ(guards(), 1) << "a copy stands beside the guard of the level's list";
    EXPECT_EQ(Exec("[SetPosition(g, vertex(60, 0, 70)) for g in kept]"), "") << "an order through the list";
    EXPECT_EQ(Eval("(lambda p: (round(p.x), round(p.z)))(GetPosition(kept[0]))"), "(60, 70)");
    EXPECT_EQ(Eval("kept[0].currentBehaviourGenericName"), "'patrol'") << "the record's word went to him";
    EXPECT_EQ(Eval("guard is kept[0]"), "True");
    // Another kept actor a later phase makes: the record's pass over the arrivals leaves him be.
    ASSERT_EQ(Exec("late_actors['W3L1S01'] = ['crate']\nphase()"), "");
    mStage->Update();
    EXPECT_EQ(guards(), 1);
    EXPECT_EQ(Exec("[SetPosition(g, vertex(80, 0, 90)) for g in kept]"), "") << "an order through the list";
    EXPECT_EQ(Eval("guard is kept[0]"), "True");
    mStage->Leave();
}

TEST_F(StageSectors, EveryWayBackInTellsTheObjectivesActorOfHisActionAgain)
{
    // The guard's action; the level makes the guard at its start, so each entry has a new one.
    const std::string mission = "mission_told_again.scr";
    std::ofstream(mission) << "BeginCreateMission 1 T\nCreateObjective 0 W3L1S01 1 1 D C\n"
                              "AddObjectiveAction 0 none guard open M\nAddObjective\nEndCreateMission\n";
    mFiles.push_back(mission);
    Declare("MISSION_OBJECTIVES_SCR", mission);
    const auto count = [](const std::string& note) { return std::count(Log().begin(), Log().end(), note); };
    mProfile->GetMissions().Reset();
    mProfile->newMission = 1;
    for (const char* way : {"the first entry", "back", "a retry"})
    {
        SCOPED_TRACE(way);
        if (std::string(way) == "back")
        {
            Leave();
            Enter("W3L1S02", "B_SCE");
            Leave();
        }
        else if (std::string(way) == "a retry")
        {
            StageEntryRetry(mProfile);
            mStage->Leave();
            mProfile->stageRequest = 0;
        }
        Log().clear();
        Enter("W3L1S01", "A_SCE");
        EXPECT_EQ(count("objective guard open"), 1);
    }
    mStage->Leave();
    mProfile->GetMissions().Reset();
}

TEST_F(StageSectors, AGuardACommandLineMakesAfterTheEntryHasHisBehaviourOnAReturn)
{
    // A box's line makes the dog on patrol in his slot; the level makes nobody else.
    const auto line = []
    { return HbCommandManager::Instance()->ExecuteLine("Gard 2 20 dog 5 0 5 0 0 1 patrol x 1 Guard"); };
    const auto count = [](const std::string& note) { return std::count(Log().begin(), Log().end(), note); };
    const auto elsewhere = [this]
    {
        Leave();
        Enter("W3L1S02", "B_SCE");
        Leave();
    };
    ASSERT_EQ(Exec("level_actors['W3L1S01'] = []"), "");
    // Left before the line ran: the record never named him.
    Enter("W3L1S01", "A_SCE");
    elsewhere();

    Log().clear();
    Enter("W3L1S01", "A_SCE");
    ASSERT_EQ(line(), HbCommandManager::kDone);
    mStage->Update();
    EXPECT_EQ(Eval("dog.currentBehaviourGenericName"), "'patrol'") << "one the record never named";
    EXPECT_EQ(count("main dog patrol"), 1);
    // Killed, and made again by the line: a new dog, on patrol.
    ASSERT_EQ(Exec("dog.main('watch')\ndog.delete()"), "");
    ASSERT_EQ(line(), HbCommandManager::kDone);
    mStage->Update();
    EXPECT_EQ(Eval("dog.currentBehaviourGenericName"), "'patrol'");
    EXPECT_EQ(Eval("where('dog')"), "(5, 0, 5)");
    ASSERT_EQ(Exec("dog.main('watch')\nSetPosition(dog, vertex(30, 0, 40))"), "");
    elsewhere();

    // The record names him now: the restore makes him as he was left; killed, the line's dog is the
    // one the record spoke of, gone again, given no behaviour of the line's.
    Log().clear();
    Enter("W3L1S01", "A_SCE");
    EXPECT_EQ(Eval("where('dog')"), "(30, 0, 40)");
    EXPECT_EQ(Eval("dog.currentBehaviourGenericName"), "'watch'");
    ASSERT_EQ(Exec("dog.delete()"), "");
    ASSERT_EQ(line(), HbCommandManager::kDone);
    mStage->Update();
    EXPECT_EQ(Eval("'dog' in globals()"), "False");
    EXPECT_EQ(count("main dog patrol"), 0);
    // Made again after that: play's own.
    ASSERT_EQ(line(), HbCommandManager::kDone);
    mStage->Update();
    EXPECT_EQ(Eval("dog.currentBehaviourGenericName"), "'patrol'");
    EXPECT_EQ(count("main dog patrol"), 1);

    // Killed before the sector was left, the record names him only as gone: the line's dog on the
    // next return is gone again, never given the line's behaviour.
    ASSERT_EQ(Exec("dog.delete()"), "");
    elsewhere();
    Log().clear();
    Enter("W3L1S01", "A_SCE");
    ASSERT_EQ(line(), HbCommandManager::kDone);
    mStage->Update();
    EXPECT_EQ(Eval("'dog' in globals()"), "False");
    EXPECT_EQ(count("main dog patrol"), 0);
    mStage->Leave();
}

TEST_F(StageSectors, AGuardALaterPhasesLineMakesInHisSlotOnAReturnComesBackInPlayWhereTheRecordLeftHim)
{
    // The phase's line makes the guard on patrol in his slot; the level makes nobody else.
    const auto line = []
    { return HbCommandManager::Instance()->ExecuteLine("Gard 2 20 guard 5 0 5 0 0 1 patrol x 1 Guard"); };
    const auto state = [](const char* mode)
    { return HbCommandManager::Instance()->ExecuteLine((std::string("SetActorState 0 ") + mode + " 20").c_str()); };
    const auto guards = [this]
    {
        int32_t listed = 0;
        for (HbPtrListNode* node = mWorld->GetActors().GetHead(); node; node = node->next)
            listed += TsActorScriptAttrEquals(static_cast<TsActor*>(node->value), "actorName", "guard");
        return listed;
    };
    ASSERT_EQ(Exec("level_actors['W3L1S01'] = []"), "");
    Enter("W3L1S01", "A_SCE");
    ASSERT_EQ(line(), HbCommandManager::kDone);
    mStage->Update();
    // Played: he walks off, and the level takes him out of play there.
    ASSERT_EQ(Exec("SetPosition(guard, vertex(30, 0, 40))"), "");
    ASSERT_EQ(state("1"), HbCommandManager::kDone);
    Leave();
    Enter("W3L1S02", "B_SCE");
    Leave();

    // Back: the phase's line makes him in his slot in place of the restore's copy; he is out of
    // play as the record left him, and put back by his slot he stands where he was taken out. A
    // line whose class cannot make him leaves the copy his name.
    Enter("W3L1S01", "A_SCE");
    ASSERT_EQ(Exec("class Broken:\n    def __init__(self, name, data):\n        raise ValueError(name)"), "");
    EXPECT_EQ(HbCommandManager::Instance()->ExecuteLine("Gard 2 20 guard 5 0 5 0 0 1 patrol x 1 Broken"),
              HbCommandManager::kFailed);
    EXPECT_NE(Saved("guard"), nullptr) << "the refused line took the copy's name";
    ASSERT_EQ(line(), HbCommandManager::kDone) << "the line refused: the copy holds his name";
    mStage->Update();
    EXPECT_EQ(guards(), 1);
    ASSERT_NE(Saved("guard"), nullptr);
    EXPECT_EQ(ScenarioActorSlots::Get(20), Saved("guard")) << "his slot names no guard of the level";
    EXPECT_EQ(Saved("guard")->mMustBeUpdated, 0) << "the line's guard came in play";
    EXPECT_EQ(Saved("guard")->GetNode()->GetParent(), nullptr);
    ASSERT_EQ(state("2"), HbCommandManager::kDone);
    EXPECT_EQ(Saved("guard")->mMustBeUpdated, 1);
    EXPECT_NE(Saved("guard")->GetNode()->GetParent(), nullptr);
    EXPECT_EQ(Eval("where('guard')"), "(30, 0, 40)") << "put back where the line made him";
    EXPECT_EQ(Eval("guard.currentBehaviourGenericName"), "'patrol'");
    mStage->Leave();
}

TEST_F(StageSectors, ACommandLinePlacesTheGuardItMakesNotAnotherOfHisName)
{
    // The level keeps a guard in a list of its own, under no name of the script; a box's line makes
    // another of his name in a slot.
    ASSERT_EQ(Exec("level_actors['W3L1S01'] = []"), "");
    Enter("W3L1S01", "A_SCE");
    ASSERT_EQ(Exec("kept = [Guard('guard', 'Actors.characters.guard')]\nSetPosition(kept[0], vertex(0, 0, 0))"), "");
    ASSERT_EQ(HbCommandManager::Instance()->ExecuteLine("Gard 2 20 guard 5 0 5 0 0 1 patrol x 1 Guard"),
              HbCommandManager::kDone);
    mStage->Update();
    ASSERT_NE(Saved("guard"), nullptr);
    EXPECT_EQ(ScenarioActorSlots::Get(20), Saved("guard"));
    EXPECT_EQ(Eval("where('guard')"), "(5, 0, 5)");
    EXPECT_EQ(Eval("guard.currentBehaviourGenericName"), "'patrol'");
    const std::string kept = Eval("(lambda p: (round(p.x), round(p.z)))(GetPosition(kept[0]))");
    EXPECT_EQ(kept, "(0, 0)") << "the line placed the guard the level keeps";
    EXPECT_EQ(Eval("kept[0].currentBehaviourGenericName"), "None");
    mStage->Leave();
}

TEST_F(StageSectors, DataAnObjectivesActorLoadsAsHeIsToldAtTheEntryPlaceTheSectorsMarkers)
{
    // A marked action at the first sector's respawn mark, then the guard's, whose telling loads
    // the sector's data: the walk that tells him shows the marker before its mark is loaded.
    ASSERT_EQ(Exec("import sys, types\n_fx = types.ModuleType('fx')\n_fx.SIGNAL = 3\nsys.modules['fx'] = _fx\n"), "");
    const std::string mission = "mission_told_data.scr";
    std::ofstream(mission) << "BeginCreateMission 1 T\nSetSignaleticForAllObjectiveActions SIGNAL\n"
                              "CreateObjective 0 W3L1S01 1 1 D C\n"
                              "AddObjectiveAction 0 respawn_A none none M\n"
                              "AddObjectiveAction 1 none guard open M\n"
                              "AddObjective\nEndCreateMission\n";
    mFiles.push_back(mission);
    Declare("MISSION_OBJECTIVES_SCR", mission);
    ASSERT_EQ(Exec("_told = Guard.initObjectiveFromObjectiveManager\n"
                   "def told(self, argument):\n"
                   "    _told(self, argument)\n"
                   "    LoadScenaricData('A_SCE')\n"
                   "Guard.initObjectiveFromObjectiveManager = told"),
              "");
    mProfile->GetMissions().Reset();
    mProfile->newMission = 1;
    Enter("W3L1S01", nullptr);
    ObjectiveAction* marked = mProfile->GetMissions().GetObjective(0)->GetAction(0);
    ASSERT_NE(marked->GetMarker(), nullptr);
    ASSERT_EQ(marked->mMarkerShown, 1);
    float at[3] = {};
    ASSERT_EQ(marked->GetMarker()->GetWorldPosition(at), 1);
    EXPECT_EQ(std::vector<float>(at, at + 3), (std::vector<float>{100.0f, 0.0f, 200.0f})) << "the marker at its mark";
    mStage->Leave();
    mProfile->GetMissions().Reset();
    ASSERT_EQ(Exec("del sys.modules['fx']"), "");
}

TEST_F(StageSectors, ObjectiveActionsDoneOnTheFirstVisitStayDoneOnTheNext)
{
    // The guard's action, a marked action and one still to do, all of the first sector. Its
    // level script switches the objective on whenever the sector starts.
    ASSERT_EQ(Exec("import sys, types\n_fx = types.ModuleType('fx')\n_fx.SIGNAL = 3\nsys.modules['fx'] = _fx\n"), "");
    const std::string mission = "mission_second_visit.scr";
    std::ofstream(mission) << "BeginCreateMission 1 T\nSetSignaleticForAllObjectiveActions SIGNAL\n"
                              "CreateObjective 0 W3L1S01 1 1 D C\n"
                              "AddObjectiveAction 0 none guard open M\n"
                              "AddObjectiveAction 1 none none none M\n"
                              "AddObjectiveAction 2 none none none M\n"
                              "AddObjective\nEndCreateMission\n";
    const std::string switchOn = "objective_on.scr";
    std::ofstream(switchOn) << "SetObjective 0 1 0\n";
    for (const std::string& file : {mission, switchOn})
        mFiles.push_back(file);
    Declare("MISSION_OBJECTIVES_SCR", mission);
    Declare("OBJECTIVE_ON_SCR", switchOn);
    ASSERT_EQ(Exec("level_scripts['W3L1S01'] = 'OBJECTIVE_ON_SCR'"), "");
    // A new mission as the mission choice starts it: no world's objectives kept.
    mProfile->GetMissions().Reset();
    mProfile->newMission = 1;

    Log().clear();
    Enter("W3L1S01", "A_SCE");
    Objective* objective = mProfile->GetMissions().GetObjective(0);
    ASSERT_NE(objective, nullptr);
    ObjectiveAction* marked = objective->GetAction(1);
    ASSERT_NE(marked->GetMarker(), nullptr);
    EXPECT_EQ(std::count(Log().begin(), Log().end(), "objective guard open"), 1);
    EXPECT_EQ(marked->mMarkerShown, 1);
    // Played: the guard dealt with, the marked place reached.
    ASSERT_EQ(Exec("LaunchObjectiveSuccess('guard')"), "");
    ASSERT_EQ(HbCommandManager::Instance()->ExecuteLine("SetObjective 0 0 0 1"), HbCommandManager::kDone);
    ASSERT_EQ(objective->GetAction(0)->mDone, 1);
    ASSERT_EQ(marked->mDone, 1);
    EXPECT_EQ(marked->mMarkerShown, 0);
    Leave();
    Enter("W3L1S02", "B_SCE");
    Leave();

    Log().clear();
    Enter("W3L1S01", "A_SCE");
    EXPECT_EQ(std::count(Log().begin(), Log().end(), "objective guard open"), 0)
        << "the guard is not set up again for an action done";
    EXPECT_EQ(marked->mMarkerShown, 0) << "a done action shows no marker";
    EXPECT_EQ(objective->GetAction(2)->mMarkerShown, 1) << "the one still to do does";
    EXPECT_EQ(objective->IsDone(), 0);

    // The last action done, then the pause menu's Retry: back to this entry's snapshot, the last
    // action to do again and its marker shown, the first two still done.
    ASSERT_EQ(HbCommandManager::Instance()->ExecuteLine("SetObjective 0 0 0 2"), HbCommandManager::kDone);
    ASSERT_EQ(objective->GetAction(2)->mDone, 1);
    StageEntryRetry(mProfile);
    mStage->Leave();
    mProfile->stageRequest = 0;
    Enter("W3L1S01", "A_SCE");
    EXPECT_EQ(objective->GetAction(0)->mDone, 1);
    EXPECT_EQ(marked->mDone, 1);
    EXPECT_EQ(objective->GetAction(2)->mDone, 0);
    EXPECT_EQ(objective->GetAction(2)->mMarkerShown, 1);
    // Back to the menu: the world's objectives and the effects module go.
    mProfile->GetMissions().Reset();
    ASSERT_EQ(Exec("del sys.modules['fx']"), "");
}

// A mission whose second objective its file writes inactive (nothing it waits for): at the
// stage's entry its marker stays hidden, on the map too, and an action done before it is switched
// on does not count; the level script switches it on, and then it shows and counts.
TEST_F(StageSectors, AnObjectiveWrittenInactiveWaitsForTheScriptToSwitchItOn)
{
    ASSERT_EQ(Exec("import sys, types\n_fx = types.ModuleType('fx')\n_fx.SIGNAL = 3\nsys.modules['fx'] = _fx\n"), "");
    MissionDescription description;
    description.title = "T";
    description.signaletic = "SIGNAL";
    MissionObjectiveEntry reach;
    reach.sector = "W3L1S01";
    reach.actions = {{0, "", "", "", "M"}};
    MissionObjectiveEntry later = reach;
    later.id = 1;
    later.active = false;
    description.objectives = {reach, later};
    const std::string mission = "mission_inactive.scr";
    std::ofstream(mission) << MissionWriter::Write(description);
    const std::string switchOn = "objective_one_on.scr";
    std::ofstream(switchOn) << "SetObjective 0 1 1\n";
    for (const std::string& file : {mission, switchOn})
        mFiles.push_back(file);
    Declare("MISSION_OBJECTIVES_SCR", mission);
    Declare("OBJECTIVE_ONE_ON_SCR", switchOn);
    mProfile->GetMissions().Reset();
    mProfile->newMission = 1;

    Enter("W3L1S01", "A_SCE");
    MissionManager& missions = mProfile->GetMissions();
    ASSERT_EQ(missions.GetObjectiveCount(), 2);
    Objective* first = missions.GetObjective(0);
    Objective* second = missions.GetObjective(1);
    EXPECT_EQ(first->IsActive(), 1);
    EXPECT_EQ(first->GetAction(0)->mMarkerShown, 1);
    EXPECT_EQ(second->IsActive(), 0);
    EXPECT_EQ(second->GetAction(0)->mActive, 0);
    EXPECT_EQ(second->GetAction(0)->mMarkerShown, 0) << "an inactive objective shows no marker";
    {
        MapView map;
        map.Build(&missions);
        ASSERT_EQ(map.GetMarkerCount(), 2);
        EXPECT_EQ(map.GetMarker(0).visible, 1);
        EXPECT_EQ(map.GetMarker(1).visible, 0) << "nor on the map";
    }
    // Done before it is on: refused, nothing done.
    EXPECT_EQ(HbCommandManager::Instance()->ExecuteLine("SetObjective 0 0 1 0"), HbCommandManager::kDone);
    EXPECT_EQ(second->GetAction(0)->mDone, 0);
    EXPECT_EQ(second->IsDone(), 0);

    // The level script switches it on: shown in the stage and on the map, and its action counts.
    ASSERT_EQ(Exec("RunScript('OBJECTIVE_ONE_ON_SCR')"), "");
    EXPECT_EQ(second->IsActive(), 1);
    EXPECT_EQ(second->GetAction(0)->mMarkerShown, 1);
    {
        MapView map;
        map.Build(&missions);
        ASSERT_EQ(map.GetMarkerCount(), 2);
        EXPECT_EQ(map.GetMarker(1).visible, 1);
    }
    ASSERT_EQ(HbCommandManager::Instance()->ExecuteLine("SetObjective 0 0 1 0"), HbCommandManager::kDone);
    EXPECT_EQ(second->IsDone(), 1);
    missions.Reset();
    ASSERT_EQ(Exec("del sys.modules['fx']"), "");
}

TEST_F(StageSectors, EachBoxSetTheSectorLoadedComesBackWithItsOwnFlags)
{
    // The level script loads the level's set at every entry and switches to the yard's while
    // the sector is played; each set's boxes are one-shot (entered, once).
    TsEventBoxesInstall(mWorld);
    for (const auto& [id, count] : {std::pair{"STAGE_LEVEL_YB", 4}, {"STAGE_YARD_YB", 3}})
    {
        std::vector<EBoxEntry> boxes(static_cast<size_t>(count));
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            boxes[i].centre[0] = float(i) * 100.0f;
            boxes[i].size[0] = boxes[i].size[1] = boxes[i].size[2] = 10.0f;
            boxes[i].mode = 0x12;
        }
        const std::string path = std::string(id) + ".yb";
        const std::vector<uint8_t> bytes = EventBoxWriter::Bytes(boxes);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        mFiles.push_back(path);
        Declare(id, path);
    }
    ASSERT_EQ(Exec("level_boxes['W3L1S01'] = 'STAGE_LEVEL_YB'"), "");
    const auto set = [this] { return HbCastTo<YoEBox>(mWorld->GetEventBoxes()); };
    const auto run = [&set](int32_t box) { ASSERT_EQ(set()->RunBox(set()->GetBox(box), nullptr), 1); };
    const auto flags = [this, &set](const char* id)
    {
        EXPECT_EQ(mWorld->GetEventBoxesId(), id);
        std::string text;
        for (int32_t i = 0; set() && i < set()->GetBoxCount(); ++i)
            text += set()->IsBoxEnabled(i) ? '1' : '0';
        return text;
    };

    Enter("W3L1S01", "A_SCE", false);
    run(0);
    ASSERT_EQ(Exec("LoadEventBoxes('STAGE_YARD_YB')"), "");
    run(1);
    Leave(); // with the yard's set current

    Enter("W3L1S01", "A_SCE", false);
    EXPECT_EQ(flags("STAGE_LEVEL_YB"), "0111") << "the level's set as it was let go, not the yard's flags";
    run(2);
    ASSERT_EQ(Exec("LoadEventBoxes('STAGE_YARD_YB')"), "");
    EXPECT_EQ(flags("STAGE_YARD_YB"), "101") << "the yard's set as it was left";
    ASSERT_EQ(Exec("LoadEventBoxes('STAGE_LEVEL_YB')"), "");
    EXPECT_EQ(flags("STAGE_LEVEL_YB"), "0101") << "loaded again in the visit";
    Leave(); // with the level's set current, the yard's let go

    // A visit that never loads the yard's set keeps its flags for the next.
    Enter("W3L1S01", "A_SCE", false);
    EXPECT_EQ(flags("STAGE_LEVEL_YB"), "0101");
    Leave();
    Enter("W3L1S01", "A_SCE", false);
    ASSERT_EQ(Exec("LoadEventBoxes('STAGE_YARD_YB')"), "");
    EXPECT_EQ(flags("STAGE_YARD_YB"), "101");
}
} // namespace

} // namespace
} // namespace stagesector_test
} // namespace scriptworldtest
