// The stage: entry loads the hero, level and sector groups in order into layers 0, 1 and 2;
// the first three frames restart a one-second fade; the actions and the profile's requests
// in their order, a launch dropped when the mission is lost; a save deferring a stage request;
// what leaving keeps, and the projectiles and casings it does not.
#include "ammomanager.h"
#include "ammunition.h"
#include "boardcontrol.h"
#include "boardcontroltheme_ingame.h"
#include "fmod3.h"
#include "fmod3testhooks.h"
#include "gamekeyhintbar.h"
#include "gameprofile.h"
#include "gameservices.h"
#include "gameservicesdefaults.h"
#include "gamestatemanager.h"
#include "gamestatestage.h"
#include "groupwriter.h"
#include "hbclock.h"
#include "hbcommand.h"
#include "hbfile.h"
#include "hbresource.h"
#include "hierarchy.h"
#include "kfxmanager.h"
#include "rdchannel.h"
#include "renderer_fixture.h"
#include "resourcegroups.h"
#include "scenariocommands.h"
#include "sectordatamanager.h"
#include "stdkey.h"
#include "tscamera.h"
#include "tscameraregistry.h"
#include "tsfmod.h"
#include "uisupport.h"
#include "w2dimagesurface.h"
#include "win32keyboard.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
std::vector<std::string>* gOpened = nullptr;
int32_t gHeroFirst = 0;
int32_t gTopTheme = 1;
int32_t gPad = 0;
std::string gTriggered;
int gBoardShown = 0;
int gHeroRestarts = 0;
/// The engine calls the stage makes, in order, and how often it looked an action up.
std::vector<std::string>* gCalls = nullptr;
int gFinds = 0;
/// Stand-ins for the three actions: only their addresses are used.
const char* const kActionNames[] = {"ESC", "MAP_BACK", "INVENTORY_OPEN"};
char gActionTokens[3];

HbInputAction* FindStandIn(const char* name)
{
    ++gFinds;
    for (int i = 0; i < 3; ++i)
        if (std::string(name) == kActionNames[i])
            return reinterpret_cast<HbInputAction*>(&gActionTokens[i]);
    return nullptr;
}

int32_t StandInTriggered(HbInputAction* action)
{
    for (int i = 0; i < 3; ++i)
        if (action == reinterpret_cast<HbInputAction*>(&gActionTokens[i]))
            return gTriggered == kActionNames[i] ? 1 : 0;
    return 0;
}

void Call(const char* name)
{
    if (gCalls)
        gCalls->push_back(name);
}

void Opened(const char* name)
{
    if (gOpened && std::string(name).ends_with(".scr"))
        gOpened->push_back(name);
}

class Target : public GameState
{
public:
    explicit Target(int32_t id) : GameState(id) {}
    void Leave() override {}
    void Update() override {}
};

/// The effect layer's calls the stage makes, in order (the camera only when it is let go).
class RecordedEffects : public KfxManagerBackend
{
public:
    void SetCamera(Camera* camera) override
    {
        if (!camera)
            calls.push_back("camera let go");
    }
    void UpdateAll() override {}
    void RenderGroup(int32_t) override {}
    void Prealloc() override { calls.push_back("prealloc"); }
    void ForEachEmitterReset() override { calls.push_back("emitters reset"); }
    void ResetRenderLists() override { calls.push_back("render lists emptied"); }
    std::vector<std::string> calls;
};

class Stage : public renderertest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        Started();
        GameServicesTable() = GameServicesLeast();
        GameServices& services = GameServicesTable();
        services.heroInFirstState = [] { return gHeroFirst; };
        services.boardTopTheme = [] { return gTopTheme; };
        services.padPresent = [] { return gPad; };
        services.actionFind = FindStandIn;
        services.actionTriggered = StandInTriggered;
        services.freeListsPurge = [] { Call("purge"); };
        services.shadowsAttach = [] { Call("shadows attach"); };
        services.shadowsDetach = [] { Call("shadows detach"); };
        services.rendererPrepareClumps = [] { Call("prepare clumps"); };
        services.heroOnStageStart = [] { Call("hero stage start"); };
        services.heroOnSectorEnter = [] { Call("hero sector enter"); };
        services.soundStopAll = [] { Call("sounds stopped"); };
        services.boardShow = [] { ++gBoardShown; };
        services.heroRestart = [] { ++gHeroRestarts; };
        gHeroFirst = 0, gTopTheme = 1, gPad = 0, gBoardShown = 0, gHeroRestarts = 0, gFinds = 0;
        gCalls = nullptr;
        gTriggered.clear();
        ResourceGroupResetLayers();
        mManager = GameStateManager::Instance();
        mManager->Initialise();
        mProfile = mManager->GetProfile();
        ASSERT_NE(mProfile, nullptr);
        mProfile->sectorId = "W3L1S01";
        mStage = new GameState_Stage();
        for (int32_t id : {4, 5, 8, 11, 12, 13, 16, 18, 19})
        {
            auto* target = new Target(id);
            mStage->AddTransition(target, id == 4 || id == 8 || id == 11 || id == 16 || id == 19);
            target->AddTransition(mStage, 0);
        }
        mStage->SetProfile(mProfile);
        for (const char* group : {"HERO", "W3L1", "W3L1S01", "FRONTEND"})
            GroupWriter::WriteText(std::string(group) + ".scr", "");
    }
    void TearDown() override
    {
        if (mStage->IsEntered())
            mStage->Leave();
        delete mStage;
        mManager->Shutdown();
        ResourceGroupUnloadAll();
        RendererTest::TearDown();
    }

    static std::vector<std::string> Layer(int32_t layer)
    {
        std::vector<std::string> names;
        for (HbPtrListNode* node = ResourceGroupLayer(layer)->GetHead(); node; node = node->next)
            names.push_back(static_cast<ResourceGroup*>(node->value)->name);
        return names;
    }
    /// The state switched to, or the overlay pushed.
    int32_t Pending() const
    {
        if (mStage->GetPending())
            return mStage->GetPending()->GetId();
        return mStage->IsSuspended() && mStage->GetOverlayState() ? mStage->GetOverlayState()->GetId() : 0;
    }

    GameStateManager* mManager = nullptr;
    GameProfile* mProfile = nullptr;
    GameState_Stage* mStage = nullptr;
};

TEST_F(Stage, EnterLoadsHeroLevelAndSectorGroupsInOrder)
{
    ResourceGroupLoad("FRONTEND", 2);
    std::vector<std::string> opened;
    gOpened = &opened;
    HbFileNameHook = Opened;
    mStage->Enter();
    HbFileNameHook = nullptr;
    gOpened = nullptr;
    EXPECT_EQ(opened, (std::vector<std::string>{"HERO.scr", "W3L1.scr", "W3L1S01.scr"}));
    EXPECT_EQ(Layer(0), std::vector<std::string>{"HERO"});
    EXPECT_EQ(Layer(1), std::vector<std::string>{"W3L1"});
    EXPECT_EQ(Layer(2), std::vector<std::string>{"W3L1S01"});
    EXPECT_EQ(mStage->GetSectorName(), "W3L1S01");
    EXPECT_EQ(mProfile->stageEntered, 1);
    EXPECT_TRUE(mProfile->levelHandle.IsValid());

    // Leaving for the menu with the world reset drops every group the entry loaded.
    mProfile->worldResetRequest = 1;
    mStage->Leave();
    EXPECT_FALSE(mProfile->levelHandle.IsValid());
    for (int32_t layer = 0; layer < kResourceLayerCount; ++layer)
        EXPECT_TRUE(Layer(layer).empty()) << layer;
}

TEST_F(Stage, TheFirstThreeFramesRestartAOneSecondFadeAndTheBarShowsOnTheSecond)
{
    mStage->Enter();
    W2dFadingSurface* overlay = mManager->GetFadeOverlay();
    HbRealClock* clock = HbRealClock::Instance();
    for (int frame = 0; frame < 4; ++frame)
    {
        clock->mCurrentTime += 2 * HbPerformanceFrequency();
        mStage->Update();
        overlay->UpdateLevel();
        // A restarted fade is still running; the fourth frame's is long done.
        EXPECT_EQ(overlay->IsFadeDone(), frame == 3 ? 1 : 0) << frame;
        EXPECT_EQ(gBoardShown, frame >= 1 ? 1 : 0) << frame;
    }
    EXPECT_EQ(mStage->GetFrameCounter(), 3);
}

TEST_F(Stage, ActionsWaitForTheHeroAndTheInGameDisplay)
{
    mStage->Enter();
    struct Case
    {
        const char* action;
        int32_t heroFirst;
        int32_t theme;
        int32_t pad;
        int32_t locked;
        int32_t expected;
    };
    const Case cases[] = {
        {"ESC", 1, 1, 0, 0, 0},
        {"ESC", 0, 1, 0, 0, 4},
        {"ESC", 0, 2, 0, 0, 0},
        {"MAP_BACK", 0, 1, 0, 0, 16},
        {"INVENTORY_OPEN", 1, 1, 1, 0, 8},
        {"INVENTORY_OPEN", 0, 1, 1, 1, 0},
        {"INVENTORY_OPEN", 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        gTriggered = c.action, gHeroFirst = c.heroFirst, gTopTheme = c.theme, gPad = c.pad;
        mStage->SetInventoryLocked(c.locked);
        mStage->Update();
        EXPECT_EQ(Pending(), c.expected) << c.action << " hero " << c.heroFirst << " theme " << c.theme;
        if (GameState* target = mStage->GetOverlayState(); target && mStage->IsSuspended())
        {
            target->SwitchTo(kGameStateStage);
            gTriggered.clear();
            mStage->Tick(); // clears pending
        }
    }
}

TEST_F(Stage, EntryAndLeavePurgeTheFreeListsAttachTheShadowsAndPrepareTheClumps)
{
    std::vector<std::string> calls;
    gCalls = &calls;
    mStage->Enter();
    EXPECT_EQ(calls, (std::vector<std::string>{"purge", "purge", "sounds stopped", "hero stage start", "shadows attach",
                                               "prepare clumps"}));
    // A hierarchy an animation channel still holds, and a spare one the level's motors left.
    const int32_t ids[2] = {0, 1};
    const uint32_t flags[2] = {0, kHierarchyPop};
    Hierarchy* model = Hierarchy::Create(2, flags, ids, kHierarchyUpdateModelling, int32_t(sizeof(StdInterpFrame)));
    ASSERT_NE(model, nullptr);
    Hierarchy* held = RdHierarchyCache::Acquire(model);
    RdHierarchyCache::Release(RdHierarchyCache::Acquire(model));
    ASSERT_EQ(RdHierarchyCache::GetCachedCount(), 2);
    calls.clear();
    mStage->Leave();
    EXPECT_EQ(calls, (std::vector<std::string>{"shadows detach", "purge"}));
    EXPECT_EQ(RdHierarchyCache::GetCachedCount(), 1) << "the spare hierarchy goes with the level";
    RdHierarchyCache::Release(held);
    EXPECT_EQ(RdHierarchyCache::GetCachedCount(), 0);
    Hierarchy::Destroy(model);
    gCalls = nullptr;
}

TEST_F(Stage, OnlyAnEntryFromACheckpointHealsAndArmsTheHero)
{
    // A load or a retry asks for the checkpoint: the hero is mended once, before his stage start.
    std::vector<std::string> calls;
    gCalls = &calls;
    for (const int32_t load : {1, 0, 1})
    {
        SCOPED_TRACE(load);
        calls.clear();
        mProfile->loadRequest = load;
        mStage->Enter();
        EXPECT_EQ(mProfile->loadRequest, 0);
        const auto mended = std::find(calls.begin(), calls.end(), "hero sector enter");
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "hero sector enter"), load);
        if (load)
        {
            EXPECT_LT(mended, std::find(calls.begin(), calls.end(), "hero stage start"));
        }
        mProfile->stageRequest = 1;
        mStage->Leave();
        mProfile->stageRequest = 0;
    }
    gCalls = nullptr;
    SectorDataManager::Instance()->ClearAll();
}

/// An active camera that notes when the stage settles it on the figures as posed.
class SettleNoter : public TsCamera
{
public:
    void SettleAfterPoses() override { Call("settle"); }
};

// The figures and bodies move as the scene is animated, after the cameras are placed: the active
// cameras settle on them as posed before the scene is drawn.
TEST_F(Stage, AFrameOfPlayAnimatesTheSceneBeforeItDrawsIt)
{
    GameServices& services = GameServicesTable();
    services.rendererBeginFrame = [] { Call("begin"); };
    services.rendererUpdateFrame = [] { Call("update"); };
    services.rendererRenderScene = [] { Call("scene"); };
    services.rendererEndFrame = [] { Call("end"); };
    mStage->Enter();
    WScene* scene = new WScene();
    scene->AddRef();
    auto* noter = new SettleNoter();
    ASSERT_NE(noter->GetCamera(), nullptr);
    const int32_t id = TsCameraRegistry::AddCamera(noter, scene);
    TsCameraRegistry::ActivateCamera(id);
    std::vector<std::string> calls;
    gCalls = &calls;
    mStage->Update();
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "update", "settle", "scene", "end"}));
    gCalls = nullptr;
    EXPECT_EQ(TsCameraRegistry::RemoveCamera(id), 0);
    scene->Release();
}

TEST_F(Stage, ActionsAreLookedUpOncePerSetOfBindings)
{
    mStage->Enter();
    for (int frame = 0; frame < 5; ++frame)
        mStage->Update();
    EXPECT_LE(gFinds, 3) << "once per action, not once per frame";
    const int before = gFinds;
    // A rebinding makes new actions: each is looked up again, once.
    uitest::InjectedInput input;
    ASSERT_TRUE(input.Bind("ZZ_STAGE_REBOUND", "VK_F9"));
    gPad = 1;
    for (int frame = 0; frame < 5; ++frame)
        mStage->Update();
    EXPECT_EQ(gFinds, before + 3);
    gTriggered = "ESC";
    mStage->Update();
    EXPECT_EQ(Pending(), kGameStateStageMenu) << "the cached action still answers";

    // The next visit looks them up again: the last visit's may be gone with their controllers.
    mStage->Leave();
    gTriggered.clear();
    const int visited = gFinds;
    mStage->Enter();
    mStage->Update();
    EXPECT_EQ(gFinds, visited + 3);
}

TEST_F(Stage, TheGameInstallsTheInGameDisplayAsThemeOneAndItsActionsFireUnderIt)
{
    // The game's own key-hint bar entries and action look-ups, on the game's bar.
    GameServicesInstallDefaults();
    const GameServices defaults = GameServicesTable();
    GameServicesTable() = GameServicesLeast();
    GameServices& services = GameServicesTable();
    services.boardBuildInGame = defaults.boardBuildInGame;
    services.boardShow = defaults.boardShow;
    services.boardHide = defaults.boardHide;
    services.boardPopAll = defaults.boardPopAll;
    services.boardTopTheme = defaults.boardTopTheme;
    services.boardResetInGame = defaults.boardResetInGame;
    services.boardReleaseInGame = defaults.boardReleaseInGame;
    services.actionFind = defaults.actionFind;
    services.actionTriggered = defaults.actionTriggered;
    BoardControl* bar = GameKeyHintBar();
    ASSERT_NE(bar, nullptr);
    bar->CreateThemes();
    ASSERT_NE(HbCastTo<BoardControlTheme_InGame>(bar->GetTheme(1)), nullptr);
    EXPECT_EQ(BoardControlTheme_InGame::Find(), bar->GetTheme(1)) << "found without the bar at hand";

    uitest::InjectedInput input;
    ASSERT_TRUE(input.Bind("ESC", "VK_ESCAPE"));
    mStage->Enter();
    EXPECT_EQ(bar->GetTheme(1)->IsBuilt(), 1) << "built by the entry";
    input.Press(VK_ESCAPE);
    input.Frame();
    mStage->Update();
    EXPECT_EQ(Pending(), 0) << "no action while the in-game display is not on top";
    // The level script shows the in-game display.
    ASSERT_EQ(bar->PushTheme(1), 1);
    mStage->Update();
    EXPECT_EQ(Pending(), kGameStateStageMenu);
    input.Lift(VK_ESCAPE);
    mStage->GetOverlayState()->SwitchTo(kGameStateStage);
    mStage->Leave();
    EXPECT_EQ(bar->GetStackDepth(), 0) << "the leave pops every theme";
    EXPECT_EQ(bar->GetTheme(1)->IsBuilt(), 1) << "kept for the next sector, a retry or Continue";
    // The mission's end lets it go with the level.
    mStage->Enter();
    mProfile->worldResetRequest = 1;
    mStage->Leave();
    EXPECT_EQ(bar->GetTheme(1)->IsBuilt(), 0);
    bar->DestroyAll();
}

TEST_F(Stage, GameOverBeatsMissionEndAndASaveDefersTheStageRequest)
{
    mStage->Enter();
    mProfile->gameOverRequest = 1;
    mProfile->missionEndRequest = 1;
    mStage->Update();
    EXPECT_EQ(Pending(), 5);
    EXPECT_EQ(mProfile->gameOverRequest, 0);
    EXPECT_EQ(mProfile->missionEndRequest, 1);
    EXPECT_EQ(gHeroRestarts, 1);
    mStage->Enter();
    mProfile->missionEndRequest = 0;

    mStage->RequestSave();
    mProfile->stageRequest = 1;
    mStage->Update();
    EXPECT_EQ(Pending(), 11);
    EXPECT_EQ(mProfile->stageRequest, 0);
    EXPECT_EQ(mStage->GetDeferredStageRequest(), 1);
    mStage->GetOverlayState()->SwitchTo(kGameStateStage);
    EXPECT_EQ(mStage->IsSuspended(), 0);
    mStage->Update();
    EXPECT_EQ(mProfile->stageRequest, 1);
    EXPECT_EQ(mStage->GetDeferredStageRequest(), 0);
}

TEST_F(Stage, LeavingForASectorStoresItAndKeepsTheInventoryLeavingForTheMenuClearsIt)
{
    mStage->Enter();
    *mProfile->globalInventory.FindOrInsert("KEY_RED") = mProfile;
    mProfile->stageRequest = 1;
    mStage->Leave();
    EXPECT_EQ(SectorDataManager::Instance()->HasSector("W3L1S01"), 1);
    EXPECT_EQ(mProfile->globalInventory.GetCount(), 1);

    mProfile->stageRequest = 0;
    mProfile->sectorId = "W3L1S02";
    GroupWriter::WriteText("W3L1S02.scr", "");
    mStage->Enter();
    mStage->Leave();
    EXPECT_EQ(SectorDataManager::Instance()->HasSector("W3L1S02"), 0);
    EXPECT_EQ(mProfile->globalInventory.GetCount(), 0);
    SectorDataManager::Instance()->ClearAll();
}

TEST_F(Stage, ALoopingSoundPlaysOnUntilTheSwitchToTheNextSectorStopsIt)
{
    // A looping sound plays however long the sector lasts; the switch to the next sector silences it at once,
    // without waiting out the sound layer's time limit for sounds that end by themselves. Its sample outlives
    // the switch, as the sounds of the hero's weapons do: letting the channel go would not silence it.
    uitest::Sounds sounds({});
    sounds.DeclareLooping("SD_LOOPING_S2DSB", 0.2);
    ASSERT_TRUE(sounds.Started());
    HbRoot* sample = HbResourceManager::Instance()->AcquireResource("SD_LOOPING_S2DSB");
    ASSERT_NE(sample, nullptr);
    mStage->Enter();
    fmod3test::SetUpdateStep(0.1);
    const int32_t slot = TsFModStartSound("SD_LOOPING_S2DSB");
    ASSERT_GE(slot, 0);
    const int channel = TsFModGetChannel(slot)->mFmodChannel;
    for (int i = 0; i < 10; ++i)
        TsFModUpdate();
    EXPECT_NE(FSOUND_IsPlaying(channel), 0) << "five times its length, it plays on";
    EXPECT_EQ(TsFModFindChannelBySoundName("SD_LOOPING_S2DSB"), slot);

    const size_t updates = fmod3test::CountCalls("FSOUND_Update");
    mProfile->stageRequest = 1;
    mStage->Leave();
    mProfile->stageRequest = 0;
    mProfile->sectorId = "W3L1S02";
    GroupWriter::WriteText("W3L1S02.scr", "");
    mStage->Enter();
    EXPECT_EQ(FSOUND_IsPlaying(channel), 0) << "still heard in the next sector";
    EXPECT_EQ(TsFModFindChannelBySoundName("SD_LOOPING_S2DSB"), -1);
    EXPECT_LE(fmod3test::CountCalls("FSOUND_Update") - updates, 8u);
    mStage->Leave();
    SectorDataManager::Instance()->ClearAll();
    fmod3test::SetUpdateStep(-1.0);
    sample->Release();
}

TEST_F(Stage, ALaunchInTheFrameTheMissionIsLostGoesAndTheSectorIsNotStoredForIt)
{
    // Each entry keeps the sector as entered; the script launches another sector and the hero
    // dies in one frame: game over, with the sector's names back as entered and nothing stored
    // (a sector left for another is kept for the return). The second entry is the retry.
    ScenarioCommandsRegisteredCount();
    mProfile->startMark = "MK_HERO_START02";
    // The console's commands reach the profile through the manager's current state.
    GameState* const current = mManager->GetCurrentState();
    for (int visit = 0; visit < 2; ++visit)
    {
        SCOPED_TRACE(visit);
        mStage->Enter();
        mManager->SetCurrentState(mStage);
        *mProfile->globalInventory.FindOrInsert("KEY_RED") = mProfile;
        ASSERT_EQ(HbCommandManager::Instance()->ExecuteLine("launch_sector 0 W3 L1 S02 MK_ELSEWHERE"),
                  HbCommandManager::kDone);
        mProfile->gameOverRequest = 1;
        mStage->Update();
        EXPECT_EQ(Pending(), 5);
        EXPECT_EQ(mProfile->labelRequest, 0);
        EXPECT_EQ(mProfile->sectorId, "W3L1S01");
        EXPECT_EQ(mProfile->startMark, "MK_HERO_START02");
        mStage->Leave();
        mManager->SetCurrentState(current);
        EXPECT_EQ(SectorDataManager::Instance()->HasSector("W3L1S01"), 0);
        EXPECT_EQ(mProfile->globalInventory.GetCount(), 0);
    }
    SectorDataManager::Instance()->ClearAll();
}

TEST_F(Stage, ALockLeftByTheLastVisitIsGoneWhenTheSectorIsEnteredAgain)
{
    gPad = 1;
    for (const char* how : {"retry", "new mission"})
    {
        SCOPED_TRACE(how);
        mStage->Enter();
        // The hero's death locks the wheel; the stage is left before anything unlocks it.
        mStage->SetInventoryLocked(1);
        mProfile->stageRequest = std::string(how) == "retry" ? 1 : 0;
        mProfile->worldResetRequest = mProfile->stageRequest ? 0 : 1;
        mStage->Leave();
        mProfile->stageRequest = 0;
        mProfile->worldResetRequest = 0;

        mStage->Enter();
        gTriggered = "INVENTORY_OPEN";
        mStage->Update();
        EXPECT_EQ(Pending(), kGameStateInventory);
        ASSERT_TRUE(mStage->IsSuspended());
        mStage->GetOverlayState()->SwitchTo(kGameStateStage);
        gTriggered.clear();
        mStage->Tick();
        mStage->Leave();
    }
    SectorDataManager::Instance()->ClearAll();
}

TEST_F(Stage, ANewVisitStartsItsOwnFadeAndServesNoneOfTheLastVisitsRequests)
{
    // The last visit ran its fade, then a save came with a sector change (deferred behind it) and a
    // second save was asked for; the stage was left before the save screen served either.
    mStage->Enter();
    for (int frame = 0; frame < 3; ++frame)
        mStage->Update();
    mStage->RequestSave();
    mProfile->stageRequest = 1;
    mStage->Update();
    ASSERT_EQ(mStage->GetDeferredStageRequest(), 1);
    mStage->GetOverlayState()->SwitchTo(kGameStateStage);
    mStage->RequestSave();
    mStage->Leave();
    mProfile->stageRequest = 0;

    mStage->Enter();
    EXPECT_EQ(mStage->GetFrameCounter(), 0);
    mStage->Update();
    EXPECT_EQ(mStage->GetFrameCounter(), 1) << "the fade starts over";
    EXPECT_EQ(Pending(), 0) << "no save screen";
    EXPECT_EQ(mProfile->stageRequest, 0) << "no sector change";
    SectorDataManager::Instance()->ClearAll();
}

TEST_F(Stage, EveryEntryResetsTheEmittersAndEveryLeaveLetsGoOfTheEffectsCamerasAndHeroOfTheVisit)
{
    RecordedEffects effects;
    KfxManagerBackend* const previous = KfxManager::GetBackend();
    KfxManager::Install(&effects);
    GameServicesTable().camerasFree = [] { Call("camera shots freed"); };
    GameServicesTable().heroOnSectorLeave = [] { Call("hero leaves the sector"); };
    WScene* scene = new WScene();
    scene->AddRef();
    std::vector<std::string> calls;
    for (const int32_t missionOver : {0, 1})
    {
        SCOPED_TRACE(missionOver);
        effects.calls.clear();
        mStage->Enter();
        EXPECT_EQ(effects.calls, (std::vector<std::string>{"emitters reset", "prealloc"}));
        // The level script's cameras, and the effects' camera.
        for (int32_t* id : {&mProfile->followCamera, &mProfile->secondCamera})
            *id = TsCameraRegistry::AddCamera(TsCamera::Create(), scene);
        auto* view = TsCamera::Create();
        view->AddRef();
        KfxManager::SetCamera(view->GetCamera());
        effects.calls.clear();
        gCalls = &calls;
        calls.clear();
        mProfile->worldResetRequest = missionOver;
        mStage->Leave();
        gCalls = nullptr;
        const std::vector<std::string> left = {"camera let go", "render lists emptied"};
        std::vector<std::string> expected = left;
        if (missionOver)
            expected.push_back("emitters reset");
        EXPECT_EQ(effects.calls, expected);
        EXPECT_EQ(KfxManager::GetCamera(), nullptr);
        EXPECT_EQ(calls, (std::vector<std::string>{"shadows detach", "camera shots freed", "hero leaves the sector",
                                                   "purge"}));
        EXPECT_EQ(mProfile->followCamera, -1);
        EXPECT_EQ(mProfile->secondCamera, -1);
        EXPECT_EQ(TsCameraRegistry::GetActiveCount() + TsCameraRegistry::GetInactiveCount(), 0);
        view->Release();
    }
    mProfile->worldResetRequest = 0;
    scene->Release();
    KfxManager::Install(previous);
}

TEST_F(Stage, AMissionsEndDropsWhatItsLastFrameAskedForRestartsTheHeroAndRaisesTheWorldReset)
{
    ScenarioCommandsRegisteredCount();
    GameState* const current = mManager->GetCurrentState();
    mStage->Enter();
    mManager->SetCurrentState(mStage);
    // In the mission's last frame the script launches the next sector and asks for middle pages.
    ASSERT_EQ(HbCommandManager::Instance()->ExecuteLine("launch_sector 0 W3 L1 S02 MK_ELSEWHERE"),
              HbCommandManager::kDone);
    mProfile->pauseLabelRequest = 1;
    mProfile->missionEndRequest = 1;
    mStage->Update();
    mManager->SetCurrentState(current);
    EXPECT_EQ(Pending(), kGameStateLabel) << "the closing pages";
    EXPECT_EQ(mProfile->missionEndRequest, 0);
    EXPECT_EQ(mProfile->worldResetRequest, 1);
    EXPECT_EQ(gHeroRestarts, 1);
    EXPECT_EQ(mProfile->labelRequest, 0);
    EXPECT_EQ(mProfile->pauseLabelRequest, 0);
    EXPECT_EQ(mProfile->sectorId, "W3L1S01");
    EXPECT_EQ(mProfile->lastMissionSector, "W3L1S01");
    mProfile->worldResetRequest = 0;
}

TEST_F(Stage, EveryEntryEmptiesTheSectorInventoryThatBoxesSee)
{
    // The manager runs the fixture's states for a while; its own graph comes back for the
    // shut-down, and the fixture deletes the stage.
    struct Detach
    {
        GameStateManager* manager;
        GameState* own;
        ~Detach() { manager->SetCurrentState(own); }
    } detach{mManager, mManager->GetCurrentState()};
    mManager->SetCurrentState(mStage);
    mStage->Enter();
    StringHashMap* sector = mStage->GetSectorLogicalInventory();
    ASSERT_NE(sector, nullptr);
    *sector->FindOrInsert("KEY_RED") = mProfile;

    // A sector change within the mission: the next sector's boxes do not see it.
    mStage->AddTransition(mStage, 0);
    mProfile->stageRequest = 1;
    mManager->Tick();
    ASSERT_EQ(mManager->GetCurrentState(), mStage);
    ASSERT_EQ(mProfile->stageRequest, 0) << "served";
    EXPECT_EQ(sector->GetCount(), 0);
    *sector->FindOrInsert("KEY_RED") = mProfile;

    // The mission is given up: the stage goes to the mission selection with the world reset,
    // and the manager resets the world there; the next mission's stage starts without it.
    mProfile->worldResetRequest = 1;
    ASSERT_EQ(mStage->SwitchTo(kGameStateSelectMission), 1);
    GameState* select = mStage->GetPending();
    ASSERT_NE(select, nullptr);
    mManager->SetCurrentState(select);
    mManager->Tick();
    mProfile->worldResetRequest = 0;
    ASSERT_EQ(select->SwitchTo(kGameStateStage), 1);
    mManager->SetCurrentState(mStage);
    EXPECT_EQ(mStage->GetSectorLogicalInventory()->GetCount(), 0);
}

TEST_F(Stage, ADamagedGroupRefusesTheSectorByNameAndTheFirstFrameGoesBackToTheMainMenu)
{
    auto* menu = new Target(kGameStateMainMenu);
    mStage->AddTransition(menu, 0);
    struct Damage
    {
        const char* group;
        const char* script; ///< null: no script at all
        const char* named;
    };
    const Damage cases[] = {
        {"HERO", nullptr, "HERO.scr: cannot be read"},
        // A first line that holds whether or not an interpreter runs (a module to import would
        // not be found by a running one).
        {"W3L1", "add_ressource_set_mode 3\r\nno_such_command 1\r\n", "W3L1.scr line 2: no_such_command"},
    };
    for (const Damage& c : cases)
    {
        SCOPED_TRACE(c.group);
        const std::string script = std::string(c.group) + ".scr";
        if (c.script)
            GroupWriter::WriteText(script, c.script);
        else
            std::remove(script.c_str());
        mProfile->stageRequest = 1;
        testing::internal::CaptureStderr();
        mStage->Enter();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(
            err.find("the sector \"W3L1S01\" cannot be played: " + std::string(c.named) + "; back to the main menu"),
            std::string::npos)
            << err;
        EXPECT_EQ(mStage->IsRefused(), 1);
        EXPECT_EQ(mProfile->stageEntered, 0);
        EXPECT_FALSE(mProfile->levelHandle.IsValid()) << "the level script never ran";
        mStage->Update();
        EXPECT_EQ(Pending(), kGameStateMainMenu);
        mStage->Leave();
        // Nothing of the sector stays: no group, no stored sector.
        for (int32_t layer = 0; layer < kResourceLayerCount; ++layer)
            EXPECT_TRUE(Layer(layer).empty()) << layer;
        EXPECT_EQ(SectorDataManager::Instance()->HasSector("W3L1S01"), 0);
        EXPECT_EQ(mStage->IsRefused(), 0);
        GroupWriter::WriteText(script, "");
    }
}

TEST_F(Stage, LeavingFreesEveryProjectileImpactAndCasingInFlight)
{
    AmmoGeometryDeclareRows();
    ASSERT_EQ(AmmoManager::Preallocate(), 1);
    mStage->Enter();
    for (int32_t i = 0; i < 3; ++i)
    {
        ASSERT_NE(Ammunition::TakeProjectile(), nullptr);
        ASSERT_NE(Ammunition::TakeCasing(), nullptr);
    }
    ASSERT_NE(Ammunition::TakeImpact(), nullptr);
    ASSERT_EQ(Ammunition::LiveProjectiles(), 3);
    mStage->Leave();
    EXPECT_EQ(Ammunition::LiveProjectiles(), 0);
    EXPECT_EQ(Ammunition::LiveCasings(), 0);
    EXPECT_EQ(Ammunition::LiveImpacts(), 0);
    AmmoManagerShutdown();
}
} // namespace
