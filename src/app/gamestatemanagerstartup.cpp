// The game manager's start-up, frame and shut-down, and the building of the state graph.
#include "gamesavemanager.h"
#include "gameservices.h"
#include "gamestatemanager.h"

#include "ammomanager.h"
#include "gameprofile.h"
#include "gamestateartworks.h"
#include "gamestatechooselanguage.h"
#include "gamestatecinematic.h"
#include "gamestatecredits.h"
#include "gamestatedebriefing.h"
#include "gamestategameover.h"
#include "gamestateintro.h"
#include "gamestateinventory.h"
#include "gamestatelabel.h"
#include "gamestatemainmenu.h"
#include "gamestatemap.h"
#include "gamestatepauselabel.h"
#include "gamestatesaveload.h"
#include "gamestateselectmission.h"
#include "gamestatestage.h"
#include "gamestatestagemenu.h"
#include "hbapplication.h"
#include "hbclock.h"
#include "hbcommand.h"
#include "hbdatamanager.h"
#include "hbfile.h"
#include "hbinputmanager.h"
#include "hbmath.h"
#include "hbmoduleinit.h"
#include "moveblendtables.h"
#include "resourcegroups.h"
#include "sectordatamanager.h"
#include "stageentry.h"
#include "w2dimagesurface.h"
#include "w2dsurfacelist.h"
#include "wrenderer.h"

#include <string>
#include <vector>

namespace
{
// The depth fields tried, in this order, for each of the two when the renderer will not
// start on the configured ones.
constexpr int32_t kDepths[] = {32, 24, 16};

// The fade overlay's layer: over every other 2D item.
constexpr int32_t kFadeLayer = 200;

// The thirteen modules the interpreter's start builds, in order.
constexpr const char* kScriptModules[] = {"map_states", "sap_states", "target_path", "he_map",   "he_sap",
                                          "pan_map",    "pan_sap",    "pan_action",  "anim_set", "anim",
                                          "fx",         "fx3d",       "physic"};

// The text and its line end go out as two separate outputs.
void Log(const char* text)
{
    HbCommandDebugOutput(text);
    HbCommandDebugOutput("\n");
}

// Gives the script service the form of a plain function, as AmmoRegisterScriptModules takes one to
// queue its modules with. The service table is looked up at each call.
int32_t QueueModule(const char* name)
{
    return GameServicesTable().scriptQueueModule(name);
}

// Stands in HbFileBeforeOpenHook from the start of the loading screen on, so that the file
// openings of the long loads drive its ticks.
void LoadingTickHook()
{
    GameServicesTable().loadingTick();
}

// Starts the renderer on the window state, trying the nine depth pairs when the configured
// one fails. 1 when it runs.
int32_t StartRenderer(GameServices& services)
{
    HbApplication* application = HbApplication::Get();
    static HbWindowState sNoWindow;
    // A reference, so the depths tried below are written into the application's own window state,
    // and the pair that works stays there. Without an application a static state takes its place.
    HbWindowState& window = application ? application->WindowState() : sNoWindow;
    if (services.rendererStart(window) == 1)
        return 1;
    // The second depth changes fastest: 32/32, 32/24, 32/16, then 24/32 and so on. When all nine
    // pairs fail, the window state is left at 16/16.
    for (int32_t first : kDepths)
    {
        for (int32_t second : kDepths)
        {
            window.colourDepth = first;
            window.zDepth = second;
            if (services.rendererStart(window) == 1)
                return 1;
        }
    }
    return 0;
}

// The world's state of the mission goes (the table of stageentry.cpp): the hero, the stored
// sectors and the global logical inventory, so nothing given in one mission is found by the
// boxes of the next.
void ResetWorld(GameProfile* profile)
{
    StageEntryWorldReset(profile);
}
} // namespace

// Brings the services up one after another, each announced by name through GameServicesStep just
// before it runs. The renderer comes early because a failure there ends the start; scripts are
// queued before the interpreter starts; the states are built near the end, and the preferences
// come last because the profile holding them is made with the states. Returns 0 when the renderer
// or the loading of the preferences fails, otherwise what applying the preferences answers.
int32_t GameStateManager::Initialise()
{
    GameServices& services = GameServicesTable();
    GameServicesStep("HbDataManager::Create");
    HbDataManager::Create();
    GameServicesStep("HbInputManager::Instance");
    HbInputManager* input = HbInputManager::Instance();
    GameServicesStep("WRenderer::Start");
    if (!StartRenderer(services))
    {
        // A game without a renderer cannot run: say so, and do not end as a success.
        services.fatalBox("Renderer Initialisation failed !!", "Fatal error", 0x1030);
        services.exitProgram(1);
        // Reached if the exit service returns; nothing further is then started without a renderer.
        return 0;
    }
    GameServicesStep("HbBuildSinCosTables");
    HbBuildSinCosTables();
    GameServicesStep("W2dSurfaceCreateBrush");
    services.brushCreate();
    GameServicesStep("TsCameraRegistry::Reset");
    services.cameraRegistryReset();
    GameServicesStep("TsFModStart");
    services.soundStart();
    GameServicesStep("TsVideoCreateMutex");
    services.videoCreateMutex();
    GameServicesStep("TsFamilyTable::Instance");
    services.familyTableCreate();
    GameServicesStep("TsActorTypeRegistry::Instance");
    services.actorTypeRegistryCreate();
    GameServicesStep("GameSaveManager::Instance");
    // Called to have the manager exist from here on; the result is not needed. The same goes for
    // the sector data manager below.
    GameSaveManager::Instance();
    GameServicesStep("SectorDataManager::Instance");
    SectorDataManager::Instance();
    GameServicesStep("AnimSystemInit");
    services.animSystemInit();
    GameServicesStep("HbInputManager::ExecuteBindingFile");
    // Empties the failure list first, so that what is taken after the binding file has run comes
    // from that file alone.
    HbTakeScriptFailures();
    // 0 without an input manager. The result decides nothing but the log line further down; the
    // start goes on either way.
    const int bindings = input ? input->ExecuteBindingFile("commands.scr") : 0;
    // Keys bound only in part leave the player stuck on the first screen.
    if (const std::vector<std::string> failures = HbTakeScriptFailures(); !failures.empty())
        ResourceGroupReportFailures("commands.scr", failures);
    GameServicesStep("HbInputManager::Update");
    if (input)
        input->Update();
    GameServicesStep("WRenderer::BeginFrame");
    services.rendererBeginFrame();
    GameServicesStep("TimedAnimRequestsInit");
    services.timedAnimRequestsInit();
    GameServicesStep("ScriptWorldManager::RegisterPendingModule");
    // These calls only queue the names. The interpreter works the queue off in scriptStart below,
    // so a module added to the table needs no further step here.
    for (const char* name : kScriptModules)
        services.scriptQueueModule(name);
    GameServicesStep("AmmoGeometryDeclareRows");
    AmmoGeometryDeclareRows();
    // The ammunition's modules join the same queue behind the thirteen, and must do so before
    // scriptStart.
    AmmoRegisterScriptModules(QueueModule);
    GameServicesStep("ScriptWorldManager::StartScripting");
    services.scriptStart();
    GameServicesStep("GameStateManager::StartLoadingScreen");
    services.loadingScreenStart();
    // Set once the loading screen is up and before the first large group is loaded, whose file
    // openings then keep the screen moving.
    HbFileBeforeOpenHook = LoadingTickHook;
    GameServicesStep("ResourceGroupLoad");
    services.resourceGroupLoad("PERMANENT", 0);
    Log("Preloading PERMANENT Done");
    GameServicesStep("WShadows::Init");
    services.shadowsInit();
    GameServicesStep("AmmoManager::Preallocate");
    AmmoManager::Preallocate();
    GameServicesStep("Fx3dInitTypeRecords");
    services.physicsSetGravity();
    services.fx3dInitTypeRecords();
    GameServicesStep("AnimSetLoadAll");
    services.animSetLoadAll();
    GameServicesStep("MoveBlendTablesInit");
    // These three tables have their counterparts in Shutdown, in the step "MoveTablesFree"; a
    // table added here needs its free there.
    PnjMoveBlendTablesInit();
    HeroMoveBlendTablesInit();
    HeroTurnCurveInit();
    GameServicesStep("BoardControl::CreateThemes");
    services.boardCreateThemes();
    GameServicesStep("TsGroundTypesLoad");
    services.groundTypesLoad();
    // A failed binding file is logged and the start carries on.
    Log(bindings ? "Controler Initialisation Done" : "Controler Initialisation Failed");
    GameServicesStep("CreateFadeOverlay");
    // Made before BuildStates, so the overlay is there when the first state is entered.
    CreateFadeOverlay();
    GameServicesStep("TriggerManager::Create");
    services.triggersCreate();
    GameServicesStep("ScriptWorldManager::ImportScriptResource");
    // The interpreter has to be running for this import, so it cannot move above scriptStart.
    services.scriptImportResource("START_PY");
    GameServicesStep("GameStateManager::StopLoadingScreen");
    Log("StopTickLoadingScreen");
    // The loading screen is down before BuildStates enters the first state.
    services.loadingScreenStop();
    Log("StopTickLoadingScreen Done");
    GameServicesStep("GameStateManager::BuildStates");
    BuildStates();
    GameServicesStep("GamePrefs::Load");
    // The profile exists only since BuildStates has run, and is reached through the state it made
    // current.
    GameState* state = GetCurrentState();
    GameProfile* profile = state ? state->GetProfile() : nullptr;
    // Preferences that cannot be loaded are not applied, and the start answers 0.
    if (!profile || !profile->prefs.Load())
        return 0;
    return profile->prefs.Apply();
}

void GameStateManager::CreateFadeOverlay()
{
    // Covers the whole screen, from 0 to 1 both ways, with a fade length of one second in clock
    // ticks.
    auto* overlay = new W2dFadingSurface(nullptr, HbPerformanceFrequency(), 0, 0.0f, 0.0f, 1.0f, 1.0f, kFadeLayer);
    if (!overlay)
        return;
    // The manager's own reference, given back in Shutdown. Tick may take the overlay out of the
    // surface list many times in between without losing it.
    overlay->AddRef();
    overlay->SetShown(0);
    const Rgba black = {0, 0, 0, 255};
    // All four corners get the same opaque black, so the surface has no gradient.
    overlay->SetColor(&black, &black, &black, &black);
    mFadeOverlay = overlay;
    // At 0 a finished fade lets Tick take the overlay off the list; while it is set, the overlay
    // stays up.
    mFadeOut = 0;
}

// Makes one object of each state and links them by transitions. Just the current state is stored
// in the manager; the others are reached through the links, so a new state needs at least one row
// leading to it. The game begins with the language choice.
void GameStateManager::BuildStates()
{
    auto* mainMenu = new GameState_MainMenu();
    auto* stageMenu = new GameState_StageMenu();
    auto* gameOver = new GameState_GameOver();
    auto* stage = new GameState_Stage();
    auto* intro = new GameState_Intro();
    auto* inventory = new GameState_Inventory();
    auto* language = new GameState_ChooseLanguage();
    auto* credits = new GameState_Credits();
    auto* saveLoad = new GameState_SaveLoad();
    auto* selectMission = new GameState_SelectMission();
    auto* debriefing = new GameState_Debriefing();
    auto* map = new GameState_Map();
    auto* cinematic = new GameState_Cinematic();
    auto* label = new GameState_Label();
    auto* pauseLabel = new GameState_PauseLabel();
    auto* artworks = new GameState_Artworks();

    struct Declared
    {
        GameState* from;
        GameState* to;
        // 1 where the target runs over the state it came from, which stays suspended below: the
        // stage with its menu, inventory, map, save screen or pause label, and the mission
        // selection with the artworks.
        int32_t overlay;
    };
    const Declared declared[] = {
        {selectMission, mainMenu, 0},
        {selectMission, stage, 0},
        {selectMission, cinematic, 0},
        {selectMission, artworks, 1},
        {saveLoad, selectMission, 0},
        {saveLoad, stage, 0},
        {saveLoad, mainMenu, 0},
        {saveLoad, debriefing, 0},
        {saveLoad, credits, 0},
        {saveLoad, intro, 0},
        {mainMenu, selectMission, 0},
        {mainMenu, saveLoad, 0},
        {mainMenu, stage, 0},
        {mainMenu, credits, 0},
        {mainMenu, intro, 0},
        {mainMenu, cinematic, 0},
        {mainMenu, label, 0},
        {mainMenu, mainMenu, 0},
        {selectMission, label, 0},
        {stageMenu, stage, 0},
        {stage, mainMenu, 0},
        {stage, stage, 0},
        {stage, gameOver, 0},
        {stage, debriefing, 0},
        {stage, stageMenu, 1},
        {stage, saveLoad, 1},
        {stage, label, 0},
        {stage, inventory, 1},
        {stage, pauseLabel, 1},
        {stage, selectMission, 0},
        {stage, map, 1},
        {stage, cinematic, 0},
        {map, stage, 0},
        {credits, selectMission, 0},
        {intro, mainMenu, 0},
        {intro, language, 0},
        {inventory, stage, 0},
        {gameOver, mainMenu, 0},
        {gameOver, stage, 0},
        {gameOver, selectMission, 0},
        {debriefing, saveLoad, 0},
        {debriefing, selectMission, 0},
        {debriefing, cinematic, 0},
        {language, saveLoad, 0},
        {language, intro, 0},
        {cinematic, mainMenu, 0},
        {cinematic, selectMission, 0},
        {cinematic, credits, 0},
        {cinematic, saveLoad, 0},
        {label, stage, 0},
        {label, debriefing, 0},
        {pauseLabel, stage, 0},
        {artworks, selectMission, 0},
        // The cinematic may lead to the stage (the stage request, or a video whose next state
        // is the stage); the graph declares that way too.
        {cinematic, stage, 0},
    };
    // A row counts for its own direction alone: {stage, map} needs {map, stage} beside it for the
    // way back. The main menu even has a row to itself, for its hidden series.
    for (const Declared& d : declared)
        d.from->AddTransition(d.to, d.overlay);
    map->SetPersistent(1);
    inventory->SetPersistent(1);

    // The first state is entered before it is given the profile, so its Enter cannot count on
    // finding the one made below.
    mCurrentState = language;
    language->Enter();

    auto* profile = new GameProfile();
    // Both need it: the manager keeps the profile for Shutdown, while Tick and ServeRequests read
    // it through the current state.
    SetProfile(profile);
    language->SetProfile(profile);
}

// One frame of the game: the timed action, the finished fade, the services and input, the current
// state, then the requests and the change of state. Returns 0 when the profile asks to quit,
// otherwise 1.
int32_t GameStateManager::Tick()
{
    GameServices& services = GameServicesTable();
    // A start of 0 means that no action is set.
    if (mTimedAction.start > 0)
    {
        if (mTimedAction.perTick)
            mTimedAction.perTick(mTimedAction.perTickArgument);
        HbRealClock* clock = HbRealClock::Instance();
        // Strictly later than the end: with start 1000 and duration 500 the action completes on
        // the first tick past 1500. The per-tick call has run once more in that same tick. Without
        // a clock the action does not complete.
        if (clock && clock->mCurrentTime > mTimedAction.start + mTimedAction.duration)
        {
            if (mTimedAction.completion)
                mTimedAction.completion(mTimedAction.completionArgument);
            // Cleared after the completion has returned, so an action the completion itself had
            // put there would be cleared too.
            mTimedAction = GameTimedAction();
        }
    }
    if (mFadeOverlay && mFadeOverlay->IsFadeDone() && !mFadeOut && mFadeOverlay->IsInserted())
    {
        // The overlay only leaves the renderer's list; the object stays for the next fade.
        if (WRenderer* renderer = WRenderer::Existing(); renderer && renderer->GetSurfaceList())
            renderer->GetSurfaceList()->Remove(mFadeOverlay);
    }
    services.fxServicesTick();
    services.soundUpdate();
    // Before the state's tick, so that the state works with the presses of this frame.
    if (HbInputManager* input = HbInputManager::Instance())
        input->Update();
    services.boardUpdate();
    if (mCurrentState)
        mCurrentState->Tick();
    // After the state's tick, so a request raised during it can be served in the same frame.
    ServeRequests();
    GameState* state = mCurrentState;
    GameProfile* profile = state ? state->GetProfile() : nullptr;
    // Looked at before the change of state: on quitting, mCurrentState still is the state that ran
    // this frame, and Shutdown leaves that one.
    if (profile && profile->quitRequest)
        return 0;
    // The one place in the frame where the current state changes. A state switched to gets its
    // first tick in the next frame, even if the request was served just now.
    if (state && state->GetPending())
        mCurrentState = state->GetPending();
    return 1;
}

// Serves at most one request per tick, in a fixed order: cinematic, label, stage, world reset.
// With a cinematic and a label both raised, the cinematic goes first and the label word stays up.
// A word is cleared only when SwitchTo accepts, so a refused switch is tried again on the next
// tick.
void GameStateManager::ServeRequests()
{
    GameState* state = mCurrentState;
    GameProfile* profile = state ? state->GetProfile() : nullptr;
    // A state that switched during its update has already left: a request served now would
    // leave it twice and enter two states. The request waits for the next tick.
    if (!profile || state->GetPending())
        return;
    // Under an overlay (the pause menu over the stage) the state is suspended: a switch now
    // would resume it instead of entering the target and leave the overlay running forever.
    // The request waits until the overlay has gone.
    const bool switching = profile->cinematicRequest || profile->labelRequest || profile->stageRequest;
    // A world reset alone is not held back here, since it switches no state.
    if (switching && state->IsSuspended())
        return;
    if (profile->cinematicRequest)
    {
        if (state->SwitchTo(kGameStateCinematic))
            profile->cinematicRequest = 0;
    }
    else if (profile->labelRequest)
    {
        if (state->SwitchTo(kGameStateLabel))
            profile->labelRequest = 0;
    }
    else if (profile->stageRequest)
    {
        if (state->SwitchTo(kGameStateStage))
            profile->stageRequest = 0;
    }
    else if (profile->worldResetRequest)
    {
        // Stays raised: the state that goes on from the reset clears it.
        ResetWorld(profile);
    }
}

// Takes down what Initialise and BuildStates put up. The states go first, while scripts,
// resources, sound and renderer still run, because leaving them may need these; the renderer is
// the last service to stop. Missing parts are skipped, and the answer is 1 in every case.
int32_t GameStateManager::Shutdown()
{
    GameServices& services = GameServicesTable();
    GameServicesStep("GameStateManager::RemoveExtraItems");
    RemoveExtraItems();
    GameServicesStep("ScriptWorldManager::UnloadScriptModule");
    services.scriptUnloadModule();
    GameServicesStep("LeaveStates");
    // Raised before the states are left, so it is visible to them while they leave.
    if (mProfile)
        mProfile->worldResetRequest = 1;
    if (mCurrentState)
    {
        // Overlays up over the state (a sector's middle pages, the artworks) hold pages and pictures too.
        mCurrentState->LeaveWithOverlays();
        // Deleted only after it and its overlays have been left; the pointer is then nulled so
        // that nothing reaches the deleted state through the manager.
        delete mCurrentState;
        mCurrentState = nullptr;
    }
    // A state that leaves for a load (the game-over screen) puts the loading picture up again.
    RemoveExtraItems();
    GameServicesStep("ResetWorld");
    // Needs the profile, so it must come before SetProfile takes it away.
    ResetWorld(mProfile);
    GameServicesStep("ReleaseProfile");
    SetProfile(nullptr);
    GameServicesStep("TriggerManager::Free");
    services.triggersFree();
    GameServicesStep("ResourceGroupUnloadAll");
    // Follows the leaving of the states, whose pages and pictures may still use loaded resources.
    services.resourceGroupUnloadAll();
    GameServicesStep("ScriptWorldManager::StopScripting");
    services.scriptStop();
    GameServicesStep("TsCameraRegistry::Clear");
    services.cameraRegistryClear();
    GameServicesStep("AmmoManagerShutdown");
    AmmoManagerShutdown();
    GameServicesStep("ReleaseFadeOverlay");
    // Has to happen while the renderer still exists: the overlay is taken off its surface list
    // first, and then the reference from CreateFadeOverlay is given back.
    if (mFadeOverlay)
    {
        if (WRenderer* renderer = WRenderer::Existing(); renderer && renderer->GetSurfaceList())
            renderer->GetSurfaceList()->Remove(mFadeOverlay);
        mFadeOverlay->Release();
        mFadeOverlay = nullptr;
    }
    GameServicesStep("TsGroundTypesFree");
    services.groundTypesFree();
    GameServicesStep("BoardControl::DestroyAll");
    services.boardDestroyAll();
    GameServicesStep("FxServicesShutdown");
    services.fxServicesShutdown();
    GameServicesStep("TimedAnimRequestsFree");
    services.timedAnimRequestsFree();
    GameServicesStep("AnimSetFreeAll");
    services.animSetFreeAll();
    GameServicesStep("MoveTablesFree");
    // The counterparts of the three inits in the step "MoveBlendTablesInit".
    PnjMoveTablesFree();
    HeroMoveTablesFree();
    HeroTurnCurveFree();
    GameServicesStep("AnimSystemShutdown");
    services.animSystemShutdown();
    GameServicesStep("HbInputManager::ReleaseControllers");
    if (HbInputManager* input = HbInputManager::Instance())
        input->ReleaseControllers();
    GameServicesStep("TsFModClose");
    services.soundClose();
    GameServicesStep("W2dSurfaceDestroyBrush");
    services.brushDestroy();
    services.shadowsShutdown();
    GameServicesStep("HbDataManager::Destroy");
    HbDataManager::Destroy();
    GameServicesStep("GameSaveManager::Release");
    // The main menu's Enter releases the save manager too, so there may be none left at this
    // point.
    if (GameSaveManager* saves = GameSaveManager::Existing())
        saves->Release();
    GameServicesStep("WRenderer::Stop");
    // Kept behind the steps that free surfaces, brush and shadows.
    services.rendererStop();
    GameServicesStep("HbSetShuttingDown");
    HbSetShuttingDown();
    return 1;
}
