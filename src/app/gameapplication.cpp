// The game's application hooks.
#include "gameapplication.h"

#include "gamedrive.h"
#include "gameservices.h"
#include "gamestatemanager.h"
#include "hbclock.h"
#include "hbcommand.h"
#include "hbmoduleinit.h"
#include "hbpack.h"
#include "hbptr.h"
#include "hbrandom.h"
#include "hbresource.h"
#include "hbvariable.h"

int32_t GameApplication::PreWindowInit()
{
    GameServicesTable().effectModuleInits();
    HbHandlesManager::Instance();
    HbCommandManager::Instance();
    HbVariableStore::Instance();
    return 0;
}

int32_t GameApplication::Configure()
{
    if (HbCommandManager* commands = HbCommandManager::Instance())
        commands->ExecuteLine("execute variable.scr");
    ConfigureDisplay(WindowState());
    return 0;
}

void GameApplication::ConfigureDisplay(HbWindowState& state)
{
    RequestDisplay(state);
    ShowCursor(FALSE);
}

void GameApplication::RequestDisplay(HbWindowState& state)
{
    state.requestedWidth = 640;
    state.requestedHeight = 480;
    state.colourDepth = 16;
    state.zDepth = 32;
    // The graphics device draws into the game's window and never takes the screen: on a display
    // the game asks for a window, which the desktop's mode (and its depth) draws; a full-screen
    // mode there would be drawn in a window all the same, while the options showed it as a
    // 16-bit full screen.
    if (Win32HasDisplay())
        state.flags &= ~HbWindowState::kFullScreen;
    else
        state.flags |= HbWindowState::kFullScreen;
}

int32_t GameApplication::Init()
{
    HbRunModuleInits();
    HbPackSet* packs = HbPackSet::Instance();
    if (HbGameClock* clock = HbGameClock::Instance())
    {
        clock->Reset();
        clock->Start();
    }
    HbRealClock::Instance();
    HbRandom::Instance();
    if (packs)
        packs->AddExcludedExtension("sav");
    if (HbResourceManager* resources = HbResourceManager::Instance())
        resources->SetActive();
    GameServices& services = GameServicesTable();
    services.resourceGroupResetLayers();
    if (packs)
        packs->SetEnabled(0);
    services.resourceGroupMountPak("GLOBAL");
    if (GameStateManager* manager = GameStateManager::Instance())
        manager->Initialise();
    return 0;
}

namespace
{
bool sEndWithFailure = false;
} // namespace

void GameApplication::EndWithFailure()
{
    sEndWithFailure = true;
}

bool GameApplication::EndedWithFailure()
{
    return sEndWithFailure;
}

int32_t GameApplication::Tick()
{
    GameDriveBeforeFrame();
    if (HbRealClock* clock = HbRealClock::Instance())
        clock->Tick();
    GameStateManager* manager = GameStateManager::Existing();
    const int32_t goOn = manager ? manager->Tick() : 0;
    GameDriveAfterFrame();
    if (!goOn || sEndWithFailure || (mFrameBound > 0 && ++mFrames >= mFrameBound))
    {
        mEndedByTick = true;
        WindowState().flags |= HbWindowState::kQuit;
        PostQuitMessage(0);
    }
    return 0;
}

int GameApplication::ExitStatus(int shellCode) const
{
    if (sEndWithFailure)
        return 1;
    return mEndedByTick ? 0 : shellCode;
}

int32_t GameApplication::Shutdown()
{
    if (GameStateManager* manager = GameStateManager::Existing())
        manager->Shutdown();
    return 0;
}
