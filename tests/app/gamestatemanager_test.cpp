// The game manager: the deferred switch of the current state, the order of the profile's
// requests, quitting, the graph it builds, the start-up and shut-down steps in order, the
// renderer's depth retries and its fatal end.
#include "gameprofile.h"
#include "gameservices.h"
#include "gameservicesdefaults.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "hbapplication.h"
#include "hbclock.h"
#include "hbexitlist.h"
#include "hbmoduleinit.h"
#include "resourcegroups.h"
#include "sectordatamanager.h"
#include "wrenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// Borrowed pointer to the running fixture's mSteps. Null turns recording off, which TearDown
// relies on before it starts cleaning up.
std::vector<std::string>* gSteps = nullptr;

// Installed as the service table's observe function. Being a plain function it cannot hold the
// fixture, so it finds the step list through gSteps.
void Record(const char* step)
{
    if (gSteps)
        gSteps->push_back(step);
}

// A state that may switch during its update.
class ScriptedState : public GameState
{
public:
    explicit ScriptedState(int32_t id) : GameState(id) {}
    // Only counts, while Enter also calls the base class. Tests compare this count to tell a state
    // that was left from one that was merely suspended.
    void Leave() override { ++leaves; }
    // Performs at most one scripted switch per value put in switchTo, then records what the
    // manager answers while the tick is still running.
    void Update() override
    {
        ++updates;
        if (switchTo)
        {
            // The exchange puts switchTo back to 0 before the switch happens, so a later update of
            // the same state does not switch again.
            SwitchTo(std::exchange(switchTo, 0));
            // Read here because the test body only regains control after Tick returns, when it
            // could no longer tell a switch seen at once from one seen at the tick's end.
            seenAfterSwitch = GameStateManager::Existing()->GetCurrentState();
        }
    }
    void Enter() override
    {
        GameState::Enter();
        ++enters;
    }
    // The id to switch to in the next update. 0 means stay, so a state with id 0 could not be
    // asked for this way.
    int32_t switchTo = 0;
    GameState* seenAfterSwitch = nullptr;
    int updates = 0;
    int enters = 0;
    int leaves = 0;
};

// Runs in a fresh working directory (no gprefs.dat) with the least service table and an
// observer; the renderer fixture's application object holds the window state.
class GameManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mOldDirectory = std::filesystem::current_path();
        // Made inside the working directory rather than the temporary folder: a death test's child
        // runs this set-up again in the parent's directory and exits without its tear-down, so its
        // directory goes with the parent's.
        mDirectory = mOldDirectory / ("gamemanager_test_" + std::to_string(getpid()) + "_" +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The process id and the test's name in the path keep test processes running at the same
        // time out of each other's files.
        std::filesystem::create_directories(mDirectory);
        std::filesystem::current_path(mDirectory);
        // The whole table is replaced first, which drops overrides left by an earlier test. The
        // observer has to be set after this line or the assignment would wipe it.
        GameServicesTable() = GameServicesLeast();
        GameServicesTable().observe = Record;
        gSteps = &mSteps;
        mManager = GameStateManager::Instance();
    }
    void TearDown() override
    {
        // Cleared before anything is released, so that steps reported by the clean-up below are
        // not added to the list.
        gSteps = nullptr;
        if (GameState* state = mManager->GetCurrentState())
        {
            // The manager lets go of the state before it is deleted, so it is not left with a
            // pointer to freed memory. Deleting one state takes the states reachable from it too.
            mManager->SetCurrentState(nullptr);
            delete state;
        }
        mManager->SetProfile(nullptr);
        ResourceGroupUnloadAll();
        // The language choice's 2D items made a renderer when the start-up had none.
        WRenderer::DestroyInstance();
        GameServicesTable() = GameServicesLeast();
        // The working directory goes back first, so that the process is not standing inside the
        // directory that the next line removes.
        std::filesystem::current_path(mOldDirectory);
        std::filesystem::remove_all(mDirectory);
    }

    // Stage (6) and the cinematic (17), main menu (1), label (18) and their ways, the stage
    // current, all sharing one profile.
    void BuildSmallGraph()
    {
        // The profile is reference counted and the fixture never deletes it. It goes when its
        // holders let go, which is why tests and TearDown hand the manager a null profile.
        mProfile = new GameProfile();
        mManager->SetProfile(mProfile);
        mStage = new ScriptedState(kGameStateStage);
        mCinematic = new ScriptedState(kGameStateCinematic);
        mMainMenu = new ScriptedState(kGameStateMainMenu);
        mLabel = new ScriptedState(kGameStateLabel);
        // The stage is also given a way to itself, so a stage request raised while the stage is
        // current has a transition to use. The 0 marks a switch that replaces the state, where 1
        // pushes an overlay.
        for (GameState* to : {static_cast<GameState*>(mCinematic), static_cast<GameState*>(mMainMenu),
                              static_cast<GameState*>(mLabel), static_cast<GameState*>(mStage)})
            mStage->AddTransition(to, 0);
        // The three other states only lead back to the stage. A request for anything else from one
        // of them is therefore undeclared, which the test of undeclared requests depends on.
        mCinematic->AddTransition(mStage, 0);
        mMainMenu->AddTransition(mStage, 0);
        mLabel->AddTransition(mStage, 0);
        mStage->SetProfile(mProfile);
        // Entered by hand, because SetCurrentState is given a state that is already running. The
        // stage's enter count therefore starts at 1 in each test that builds this graph.
        mStage->Enter();
        mManager->SetCurrentState(mStage);
    }

    std::filesystem::path mOldDirectory;
    std::filesystem::path mDirectory;
    std::vector<std::string> mSteps;
    GameStateManager* mManager = nullptr;
    // This and the four states below are set only by BuildSmallGraph and stay null in tests that
    // use BuildStates. The states belong to the graph, so the pointers dangle once it is deleted.
    GameProfile* mProfile = nullptr;
    ScriptedState* mStage = nullptr;
    ScriptedState* mCinematic = nullptr;
    ScriptedState* mMainMenu = nullptr;
    ScriptedState* mLabel = nullptr;
};

TEST_F(GameManagerTest, StateSwitchingInItsUpdateStaysCurrentUntilTheTickEnds)
{
    BuildSmallGraph();
    mStage->switchTo = kGameStateMainMenu;
    // Tick answers 1 while the game goes on and 0 when it has ended.
    ASSERT_EQ(mManager->Tick(), 1);
    EXPECT_EQ(mStage->seenAfterSwitch, mMainMenu) << "the new state answers from the moment of the switch";
    EXPECT_EQ(mMainMenu->enters, 1);
    EXPECT_EQ(mMainMenu->updates, 0) << "the new state's first update is in the next tick";
    EXPECT_EQ(mManager->GetCurrentState(), mMainMenu);
    ASSERT_EQ(mManager->Tick(), 1);
    EXPECT_EQ(mMainMenu->updates, 1);
    EXPECT_EQ(mStage->updates, 1);
}

TEST_F(GameManagerTest, GetCurrentStateAnswersThePendingStateFromTheSwitch)
{
    BuildSmallGraph();
    EXPECT_EQ(mManager->GetCurrentState(), mStage);
    // Switched from outside any tick, so the answer on the next line can only come from the
    // pending state and not from the end of a tick.
    mStage->SwitchTo(kGameStateLabel);
    EXPECT_EQ(mManager->GetCurrentState(), mLabel);
}

TEST_F(GameManagerTest, OnlyTheFirstRaisedRequestIsServedPerTick)
{
    BuildSmallGraph();
    // Raised before the cinematic, yet served after it: what decides is the order in which the
    // manager checks the requests, not the order in which they were raised.
    mProfile->stageRequest = 1;
    mManager->RequestCinematic("INTRO_VIDEO", 1, kGameStateMainMenu);
    EXPECT_EQ(mProfile->cinematicVideo, "INTRO_VIDEO");
    EXPECT_EQ(mProfile->cinematicSkippable, 1);
    EXPECT_EQ(mProfile->stateAfterCinematic, kGameStateMainMenu);

    mManager->Tick();
    EXPECT_EQ(mManager->GetCurrentState(), mCinematic);
    EXPECT_EQ(mProfile->cinematicRequest, 0);
    EXPECT_EQ(mProfile->stageRequest, 1) << "served in the next tick";
    // The second tick starts in the cinematic, so the stage request is served through the
    // cinematic's own way to the stage.
    mManager->Tick();
    EXPECT_EQ(mManager->GetCurrentState(), mStage);
    EXPECT_EQ(mProfile->stageRequest, 0);
}

TEST_F(GameManagerTest, RequestWaitsWhileTheStateHasAlreadySwitched)
{
    BuildSmallGraph();
    // Both the scripted switch and the label request fall in the same tick. The state's own switch
    // wins, so the stage is left once and the label is never entered.
    mStage->switchTo = kGameStateMainMenu;
    mProfile->labelRequest = 1;
    mManager->Tick();
    EXPECT_EQ(mManager->GetCurrentState(), mMainMenu);
    EXPECT_EQ(mLabel->enters, 0);
    EXPECT_EQ(mStage->leaves, 1);
    EXPECT_EQ(mProfile->labelRequest, 1);
}

TEST_F(GameManagerTest, NoRequestIsServedWhileAnOverlayIsPushedOverTheState)
{
    struct Case
    {
        const char* name;
        // A pointer to the request's field, so that one test body can raise and read each of the
        // three requests.
        int32_t GameProfile::*request;
        int32_t target;
    };
    const Case cases[] = {{"stage", &GameProfile::stageRequest, kGameStateStage},
                          {"label", &GameProfile::labelRequest, kGameStateLabel},
                          {"cinematic", &GameProfile::cinematicRequest, kGameStateCinematic}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a new graph and profile, so the enter, leave and update counts below
        // start afresh.
        BuildSmallGraph();
        auto* pause = new ScriptedState(kGameStateStageMenu);
        // The 1 makes this an overlay: the stage is suspended beneath the pause menu instead of
        // being left.
        mStage->AddTransition(pause, 1);
        pause->AddTransition(mStage, 0);

        // The pause menu opens in the frame the request is raised.
        mStage->switchTo = kGameStateStageMenu;
        // The member access binds tighter than the pointer-to-member operator, so this reads as
        // the profile's field chosen by c.request.
        mProfile->*c.request = 1;
        mManager->Tick();
        EXPECT_EQ(mManager->GetCurrentState(), mStage);
        EXPECT_TRUE(mStage->IsSuspended());
        EXPECT_TRUE(pause->IsEntered());
        EXPECT_EQ(mStage->leaves, 0);
        EXPECT_EQ(mProfile->*c.request, 1) << "it waits for the overlay to go";
        // The stage is still the manager's current state, so this tick shows that the overlay gets
        // its update while the stage beneath it is suspended.
        mManager->Tick();
        EXPECT_EQ(pause->updates, 1) << "the pause menu still runs";

        // The pause menu closes; the request is served on the stage as it stands.
        pause->switchTo = kGameStateStage;
        // This tick only closes the overlay and resumes the stage. The request is served one tick
        // later, the fourth of the case: push, run, close, serve.
        mManager->Tick();
        EXPECT_FALSE(mStage->IsSuspended());
        mManager->Tick();
        EXPECT_EQ(mProfile->*c.request, 0);
        GameState* current = mManager->GetCurrentState();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->GetId(), c.target);
        EXPECT_EQ(mStage->leaves, 1);
        if (c.target == kGameStateStage)
        {
            // The first entry is the one in BuildSmallGraph and the second comes from the request.
            EXPECT_EQ(mStage->enters, 2) << "entered again, not resumed";
        }

        // Taken from the manager before the delete, so that neither the next case nor TearDown
        // finds a freed state as the current one.
        mManager->SetCurrentState(nullptr);
        delete mStage; // and every state reachable from it
        mManager->SetProfile(nullptr);
    }
}

TEST_F(GameManagerTest, UndeclaredRequestChangesNothingAndStaysRaised)
{
    BuildSmallGraph();
    mStage->switchTo = kGameStateLabel; // the label state declares no cinematic
    mManager->Tick();
    ASSERT_EQ(mManager->GetCurrentState(), mLabel);
    mProfile->cinematicRequest = 1;
    // The label has no transition to the cinematic, so the switch cannot happen, and the flag
    // stays up because only a request that was served is cleared.
    mManager->Tick();
    EXPECT_EQ(mManager->GetCurrentState(), mLabel);
    EXPECT_EQ(mProfile->cinematicRequest, 1);
    EXPECT_EQ(mCinematic->enters, 0);
}

TEST_F(GameManagerTest, QuitRequestEndsTheGameWithoutMakingTheSwitchCurrent)
{
    BuildSmallGraph();
    mStage->switchTo = kGameStateMainMenu;
    mProfile->quitRequest = 1;
    EXPECT_EQ(mManager->Tick(), 0);
    // The switch was made during the update and is still pending: the ending tick returned before
    // making the main menu current.
    EXPECT_EQ(mStage->GetPending(), mMainMenu);
    // Done by hand because the tick stopped between two states. Clearing the manager and deleting
    // from the stage leaves TearDown with no current state to delete.
    mManager->SetCurrentState(nullptr);
    delete mStage;
}

TEST_F(GameManagerTest, WorldResetRepeatsEachTickAndIsNotCleared)
{
    BuildSmallGraph();
    // Static so that the lambdas below can reach it without a capture, which would stop them
    // converting to function pointers. It is zeroed by hand as it outlives a single run of the
    // test.
    static int sHeroClears;
    sHeroClears = 0;
    GameServicesTable().scriptHasHero = [] { return int32_t{1}; };
    GameServicesTable().scriptClearHero = [] { ++sHeroClears; };
    *mProfile->globalInventory.FindOrInsert("KEY_RED") = nullptr;
    mProfile->worldResetRequest = 1;
    mManager->Tick();
    mManager->Tick();
    EXPECT_EQ(sHeroClears, 2);
    EXPECT_EQ(mProfile->worldResetRequest, 1);
    EXPECT_EQ(mProfile->globalInventory.Find("KEY_RED"), nullptr);
    EXPECT_EQ(mManager->GetCurrentState(), mStage);
}

TEST_F(GameManagerTest, TimedActionCompletesOnceAfterItsDuration)
{
    static int sTicks, sDone;
    sTicks = sDone = 0;
    GameTimedAction& action = mManager->GetTimedAction();
    // A start other than 0 marks the action as running, and completion puts it back to 0.
    action.start = 1;
    action.duration = 0;
    action.perTick = [](void*) { ++sTicks; };
    action.completion = [](void*) { ++sDone; };
    // Moves the clock on from the start value of 1, so that with a duration of 0 the action is
    // already due in the first tick.
    HbRealClock::Instance()->Tick();
    mManager->Tick();
    mManager->Tick();
    // The per-tick call still happens in the tick that completes the action, and the second tick
    // makes neither call.
    EXPECT_EQ(sTicks, 1);
    EXPECT_EQ(sDone, 1);
    EXPECT_EQ(action.start, 0);
}

TEST_F(GameManagerTest, BuildStatesMakesTheDeclaredGraphWithTheLanguageChoiceFirst)
{
    mManager->BuildStates();
    GameState* language = mManager->GetCurrentState();
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->GetId(), kGameStateChooseLanguage);
    EXPECT_TRUE(language->IsEntered());
    ASSERT_NE(language->GetProfile(), nullptr);
    EXPECT_EQ(language->GetProfile(), mManager->GetProfile());
    EXPECT_EQ(language->GetProfile()->GetRefCount(), 2);

    // Walk the graph: sixteen states, each id once, persistent ones 8 and 16, and the
    // cinematic able to reach the stage.
    std::vector<GameState*> seen{language};
    // Walked by index because the vector grows inside the loop, which would invalidate iterators.
    // A target is added only when not yet seen, so the walk ends despite the graph's cycles.
    for (size_t i = 0; i < seen.size(); ++i)
        for (int32_t t = 0; t < seen[i]->GetTransitionCount(); ++t)
        {
            GameState* target = seen[i]->GetTransition(t)->target;
            if (std::find(seen.begin(), seen.end(), target) == seen.end())
                seen.push_back(target);
        }
    ASSERT_EQ(seen.size(), 16u);
    for (GameState* state : seen)
    {
        const bool persistent = state->GetId() == kGameStateMap || state->GetId() == kGameStateInventory;
        EXPECT_EQ(state->IsPersistent(), persistent ? 1 : 0) << state->GetId();
        if (state->GetId() == kGameStateCinematic)
        {
            EXPECT_NE(state->FindTransition(kGameStateStage), nullptr);
        }
        if (state->GetId() == kGameStateStage)
        {
            // Asserted, not just expected, since the loop below indexes twelve transitions.
            ASSERT_EQ(state->GetTransitionCount(), 12);
            int overlays = 0;
            for (int32_t t = 0; t < 12; ++t)
                overlays += state->GetTransition(t)->overlay;
            // The overlay field is 0 or 1, so the sum counts the pushes: 5 of the 12 transitions
            // suspend the stage and the other 7 replace it.
            EXPECT_EQ(overlays, 5);
            EXPECT_EQ(state->FindTransition(kGameStateMap)->overlay, 1);
        }
    }
}

TEST_F(GameManagerTest, StartUpRunsItsThirtyFiveStepsInOrder)
{
    // The names the observer has to report, in order. The loading screen is up from step 21 to
    // step 33, so loading steps moved outside that pair would run without it.
    static const char* const kExpected[] = {
        "HbDataManager::Create",
        "HbInputManager::Instance",
        "WRenderer::Start",
        "HbBuildSinCosTables",
        "W2dSurfaceCreateBrush",
        "TsCameraRegistry::Reset",
        "TsFModStart",
        "TsVideoCreateMutex",
        "TsFamilyTable::Instance",
        "TsActorTypeRegistry::Instance",
        "GameSaveManager::Instance",
        "SectorDataManager::Instance",
        "AnimSystemInit",
        "HbInputManager::ExecuteBindingFile",
        "HbInputManager::Update",
        "WRenderer::BeginFrame",
        "TimedAnimRequestsInit",
        "ScriptWorldManager::RegisterPendingModule",
        "AmmoGeometryDeclareRows",
        "ScriptWorldManager::StartScripting",
        "GameStateManager::StartLoadingScreen",
        "ResourceGroupLoad",
        "WShadows::Init",
        "AmmoManager::Preallocate",
        "Fx3dInitTypeRecords",
        "AnimSetLoadAll",
        "MoveBlendTablesInit",
        "BoardControl::CreateThemes",
        "TsGroundTypesLoad",
        "CreateFadeOverlay",
        "TriggerManager::Create",
        "ScriptWorldManager::ImportScriptResource",
        "GameStateManager::StopLoadingScreen",
        "GameStateManager::BuildStates",
        "GamePrefs::Load",
    };
    static std::vector<std::string> sModules;
    sModules.clear();
    GameServicesTable().scriptQueueModule = [](const char* name)
    {
        sModules.push_back(name);
        return int32_t{1};
    };

    // The answer reflects the missing preferences file, not a failed start-up: all the steps still
    // run.
    EXPECT_EQ(mManager->Initialise(), 0) << "no gprefs.dat";
    // Asserted so that the loop below cannot index past the end of the expected list.
    ASSERT_EQ(mSteps.size(), std::size(kExpected));
    for (size_t i = 0; i < mSteps.size(); ++i)
        EXPECT_EQ(mSteps[i], kExpected[i]) << "step " << i + 1;
    const std::vector<std::string> modules = {"map_states", "sap_states", "target_path", "he_map",   "he_sap",
                                              "pan_map",    "pan_sap",    "pan_action",  "anim_set", "anim",
                                              "fx",         "fx3d",       "physic",      "casing",   "projectil"};
    EXPECT_EQ(sModules, modules);
    EXPECT_EQ(mManager->GetCurrentState()->GetId(), kGameStateChooseLanguage);
    ASSERT_NE(mManager->GetFadeOverlay(), nullptr);
    EXPECT_FALSE(std::filesystem::exists("gprefs.dat")) << "nothing written without the file";
    mManager->Shutdown();
}

TEST_F(GameManagerTest, RendererRetriesTheNineDepthPairsUntilOneStarts)
{
    struct Case
    {
        int32_t colour, z;
        size_t calls;
    };
    static std::vector<std::pair<int32_t, int32_t>> sTried;
    static Case sWorking;
    // Each case names the one pair that works and the number of calls to reach it. The first call
    // tries the window's own 16/32. The retries then begin 32/32, 32/24, so 24/24 is call 6 and
    // 16/16 call 10: one first try and nine retries.
    for (Case c : {Case{16, 32, 1}, Case{32, 32, 2}, Case{24, 24, 6}, Case{16, 16, 10}})
    {
        // The program's application object (the renderer fixture's) holds the window state.
        ASSERT_NE(HbApplication::Get(), nullptr);
        HbWindowState& window = HbApplication::Get()->WindowState();
        // Set again for each case, because the retries write the pair being tried into this same
        // window state.
        window.colourDepth = 16;
        window.zDepth = 32;
        sTried.clear();
        sWorking = c;
        // Records each pair and succeeds only for the case's working one. It reads statics because
        // a function pointer cannot carry captures.
        GameServicesTable().rendererStart = [](HbWindowState& window)
        {
            sTried.emplace_back(window.colourDepth, window.zDepth);
            return window.colourDepth == sWorking.colour && window.zDepth == sWorking.z ? int32_t{1} : int32_t{0};
        };
        static int sBoxes;
        sBoxes = 0;
        GameServicesTable().fatalBox = [](const char*, const char*, uint32_t) { ++sBoxes; };
        mManager->Initialise();
        EXPECT_EQ(sTried.size(), c.calls) << c.colour << "/" << c.z;
        // The last pair tried is the working one, so no more are tried after a success.
        EXPECT_EQ(sTried.back(), std::make_pair(c.colour, c.z));
        EXPECT_EQ(sBoxes, 0);
        // Takes the started game down again so that the next case can initialise from the
        // beginning.
        mManager->Shutdown();
    }
    // The list is still that of the last case, 16/16, which went through all ten calls, so these
    // entries exist.
    EXPECT_EQ(sTried[1], std::make_pair(32, 32));
    EXPECT_EQ(sTried[2], std::make_pair(32, 24));
}

TEST_F(GameManagerTest, NineRendererFailuresShowTheFatalBoxAndExitNonZero)
{
    // The service table here unloads nothing: the group the language choice loaded at the
    // start-up goes by hand.
    ResourceGroupUnloadAll();
    // In this style the child process starts the test program again and runs this test from its
    // beginning up to the death test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Brings in the real fatal box and exit, which the child needs in order to print the message
    // and end with code 1. The failing renderer is installed after it, or this call would
    // overwrite it.
    GameServicesInstallDefaults();
    GameServicesTable().rendererStart = [](HbWindowState&) { return int32_t{0}; };
    // Initialise runs only in the child here, so this process's manager is unchanged. The text is
    // matched against what the child writes to its error stream.
    EXPECT_EXIT(mManager->Initialise(), ::testing::ExitedWithCode(1), "Renderer Initialisation failed !!");

    static std::string sText, sTitle;
    static uint32_t sStyle;
    GameServicesTable().fatalBox = [](const char* text, const char* title, uint32_t style)
    {
        sText = text;
        sTitle = title;
        sStyle = style;
    };
    // An exit that returns lets the failure path be followed in this process: Initialise itself
    // then has to stop and answer 0 without running later steps.
    GameServicesTable().exitProgram = [](int32_t) {};
    mSteps.clear();
    EXPECT_EQ(mManager->Initialise(), 0);
    EXPECT_EQ(sText, "Renderer Initialisation failed !!");
    EXPECT_EQ(sTitle, "Fatal error");
    EXPECT_EQ(sStyle, 0x1030u);
    EXPECT_EQ(mSteps.back(), "WRenderer::Start") << "nothing runs after the failure";
}

TEST_F(GameManagerTest, ShutDownRunsInOrderAndLeavesTheExitListEmptyAtExit)
{
    mManager->Initialise();
    GameProfile* profile = mManager->GetProfile();
    *profile->globalInventory.FindOrInsert("KEY_RED") = nullptr;
    // Drops the start-up steps, so the comparison below covers the shut-down alone.
    mSteps.clear();
    EXPECT_EQ(mManager->Shutdown(), 1);
    // The states are left before the world is reset and the profile released, and the renderer
    // stops only after the steps that free game data. The shutting-down mark comes last.
    const std::vector<std::string> expected = {
        "GameStateManager::RemoveExtraItems",
        "ScriptWorldManager::UnloadScriptModule",
        "LeaveStates",
        "ResetWorld",
        "ReleaseProfile",
        "TriggerManager::Free",
        "ResourceGroupUnloadAll",
        "ScriptWorldManager::StopScripting",
        "TsCameraRegistry::Clear",
        "AmmoManagerShutdown",
        "ReleaseFadeOverlay",
        "TsGroundTypesFree",
        "BoardControl::DestroyAll",
        "FxServicesShutdown",
        "TimedAnimRequestsFree",
        "AnimSetFreeAll",
        "MoveTablesFree",
        "AnimSystemShutdown",
        "HbInputManager::ReleaseControllers",
        "TsFModClose",
        "W2dSurfaceDestroyBrush",
        "HbDataManager::Destroy",
        "GameSaveManager::Release",
        "WRenderer::Stop",
        "HbSetShuttingDown",
    };
    EXPECT_EQ(mSteps, expected);
    EXPECT_EQ(mManager->GetCurrentState(), nullptr);
    EXPECT_EQ(mManager->GetProfile(), nullptr);
    EXPECT_EQ(mManager->GetFadeOverlay(), nullptr);
    EXPECT_EQ(HbIsShuttingDown(), 1);

    // The service table here unloads nothing: the group the language choice loaded at the
    // start-up goes by hand.
    ResourceGroupUnloadAll();
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    // The exit list is run in the child only, since it destroys singletons, the manager among
    // them, that TearDown still uses here. The child exits with 0 if the list is empty and both
    // singletons are gone, otherwise with 2. The empty pattern accepts any output.
    EXPECT_EXIT(
        {
            HbExitList::RunAll();
            std::exit(HbExitList::Count() == 0 && !GameStateManager::Existing() && !SectorDataManager::Existing() ? 0
                                                                                                                  : 2);
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace
