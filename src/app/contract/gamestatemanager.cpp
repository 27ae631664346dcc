// The game manager's singleton and the operations the layers under the game use.
#include "gamestatemanager.h"

#include "gameprofile.h"
#include "gamestate.h"
#include "hbcommand.h"
#include "hbexitlist.h"
#include "hbmemory.h"
#include "hbptr.h"
#include "w2dimagesurface.h"
#include "w2dsurfacelist.h"
#include "win32.h"
#include "wrenderer.h"

#include <cstdio>

namespace
{
// Gives the layers under the game one shared manager, which Instance creates on demand, Existing
// only looks up and the exit list destroys. The fades and the loading picture's removal reach the
// 2D list through SurfaceList, which may give null. The level handle and the cinematic request go
// through GetCurrentState, so they follow a state switched to earlier in the same frame.
GameStateManager* gInstance = nullptr;

// The allocation still answers null to its caller; the text is only logged.
void OnAllocationFailure(size_t size)
{
    // A stack buffer, so the report needs no heap block of its own; the longest text, with an
    // 11-character number, takes 27 bytes including the terminator.
    char text[48];
    std::snprintf(text, sizeof(text), "Malloc Failed %d\n", static_cast<int>(size));
    HbCommandDebugOutput(text);
}

W2dSurfaceList* SurfaceList()
{
    WRenderer* renderer = WRenderer::Existing();
    return renderer ? renderer->GetSurfaceList() : nullptr;
}
} // namespace

GameStateManager::GameStateManager()
{
    HbSetOutOfMemoryHandler(OnAllocationFailure);
}

GameStateManager::~GameStateManager()
{
    ShowCursor(TRUE);
    // Cleared only while it is still this manager's handler, so one installed later by other code
    // stays in place.
    if (HbGetOutOfMemoryHandler() == OnAllocationFailure)
        HbSetOutOfMemoryHandler(nullptr);
}

GameStateManager* GameStateManager::Instance()
{
    if (!gInstance)
    {
        // None is made again once the exit list has run.
        if (HbExitList::HasRun())
            return nullptr;
        gInstance = new GameStateManager();
        if (gInstance)
            HbExitList::Add(&GameStateManager::DestroyInstance);
    }
    return gInstance;
}

GameStateManager* GameStateManager::Existing()
{
    return gInstance;
}

void GameStateManager::DestroyInstance()
{
    delete gInstance;
    gInstance = nullptr;
}

GameState* GameStateManager::GetCurrentState() const
{
    if (!mCurrentState)
        return nullptr;
    // After a switch from state A to B, A stays in mCurrentState with B pending, and B is the
    // answer.
    GameState* pending = mCurrentState->GetPending();
    return pending ? pending : mCurrentState;
}

HbHandlePtr* GameStateManager::GetLevelHandle(HbHandlePtr* handle) const
{
    GameState* state = GetCurrentState();
    if (state)
        return state->GetLevelHandle(handle);
    if (handle)
        handle->Reset();
    return handle;
}

void GameStateManager::FadeIn(int64_t duration, int32_t restart)
{
    if (!mFadeOverlay)
        return;
    // The stage fades in on several frames running: the overlay is listed once.
    W2dSurfaceList* list = SurfaceList();
    if (list && !mFadeOverlay->IsInserted())
        list->Insert(mFadeOverlay);
    mFadeOut = 0;
    // With restart the fade begins from fully shown; otherwise the overlay's present state is left
    // as it is.
    if (restart)
        mFadeOverlay->SetShown(1);
    mFadeOverlay->SetFadeDuration(duration);
    mFadeOverlay->Hide();
}

void GameStateManager::FadeOut(int64_t duration, int32_t restart)
{
    if (!mFadeOverlay)
        return;
    W2dSurfaceList* list = SurfaceList();
    if (list && !mFadeOverlay->IsInserted())
        list->Insert(mFadeOverlay);
    mFadeOut = 1;
    if (restart)
        mFadeOverlay->SetShown(0);
    mFadeOverlay->SetFadeDuration(duration);
    mFadeOverlay->Show();
}

void GameStateManager::RequestCinematic(const char* video, int32_t skippable, int32_t nextState)
{
    GameState* state = GetCurrentState();
    // The manager's own profile is used only when there is no state; a state without a profile
    // makes the request do nothing.
    GameProfile* profile = state ? state->GetProfile() : mProfile;
    if (!profile)
        return;
    profile->cinematicVideo = video ? video : "";
    profile->cinematicSkippable = skippable;
    profile->stateAfterCinematic = nextState;
    profile->cinematicRequest = 1;
}

void GameStateManager::RemoveExtraItems()
{
    if (!mLoadingPicture)
        return;
    // Taken off the list before the release, so the list does not keep a picture this manager has
    // given up.
    if (W2dSurfaceList* list = SurfaceList())
        list->Remove(mLoadingPicture);
    mLoadingPicture->Release();
    mLoadingPicture = nullptr;
}

void GameStateManager::SetProfile(GameProfile* profile)
{
    // The new reference is taken first: setting the profile already held goes from 1 to 2 and back
    // to 1, whereas releasing first would reach 0.
    if (profile)
        profile->AddRef();
    if (mProfile)
        mProfile->Release();
    mProfile = profile;
}
