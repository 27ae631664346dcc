// The options pages and their callbacks: the preferences applied on every change, and a new
// video mode kept only once the player confirms it within the countdown.
#include "gamemenuoptions.h"

#include "gamemenu.h"
#include "gameprofile.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "hbclock.h"
#include "w2dmenu.h"
#include "w2dtextgraphicitem.h"
#include "wrenderer.h"

#include <cstdio>
#include <string>

namespace
{
// The value column of a choice or slider, as a part of the label layout's width.
constexpr float kVideoValueWidth = 0.2857143f;
constexpr float kValueWidth = 0.25641024f;

// One instance serves every build. The callbacks receive only a page, a label or a state, and find
// here whatever else they share.
struct Options
{
    bool textsLooked = false;
    // The yes/no choices are given pointers into these two strings, so the strings outlive the
    // function that builds the menus.
    std::string no;
    std::string yes;
    /// The confirmation page of the last options built, with one reference, and its title.
    W2dMenu* confirmPage = nullptr;
    std::string savedTitle;
    // Only the yes answer sets this to 1. While it is 0, closing the confirmation page brings the
    // previous mode back.
    int32_t confirmed = 0;
    // Taken as the video page opens; it is both what a new choice is compared with and what an
    // undo returns to.
    WDisplaySettings previous = {0, 0, 0, WDisplaySettings::kDepthNotSet};
    // Filled by OnVideoPageCheck and applied by OnVideoApply, so the check has to run first.
    WDisplaySettings selected = {0, 0, 0, WDisplaySettings::kDepthNotSet};
};

Options& Globals()
{
    static Options options;
    return options;
}

void SetConfirmPage(W2dMenu* page)
{
    Options& options = Globals();
    // The new reference is taken before the old one is dropped, so setting the page already held
    // cannot destroy it in between.
    if (page)
        page->AddRef();
    if (options.confirmPage)
        options.confirmPage->Release();
    options.confirmPage = page;
}

W2dTextGraphicItem* TitleOf(W2dMenu* page)
{
    return page ? HbCastTo<W2dTextGraphicItem>(page->GetTitle()) : nullptr;
}

/// The saved title followed by the seconds in brackets.
void ShowCountdown(W2dMenu* page, int32_t seconds)
{
    W2dTextGraphicItem* title = TitleOf(page);
    if (!title)
        return;
    // The longest 32-bit number takes 11 characters, so the suffix needs at most 17 bytes with its
    // terminator.
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), " ( %d )", seconds);
    // Built from the saved title and not from the text on screen, otherwise each second would add
    // another pair of brackets.
    title->SetText((Globals().savedTitle + suffix).c_str());
}

void ShowSavedTitle(W2dMenu* page)
{
    if (W2dTextGraphicItem* title = TitleOf(page))
        title->SetText(Globals().savedTitle.c_str());
}

/// Only the countdown's page is answered: a page of menus since cleared is not.
W2dMenu* CountdownPage(void* page)
{
    W2dMenu* held = Globals().confirmPage;
    // The argument is only compared, not dereferenced, so a pointer to a destroyed page does no
    // harm here.
    return held && held == page ? held : nullptr;
}

void SelectPrevious()
{
    if (WRenderer* renderer = WRenderer::Existing())
        renderer->SelectVideoMode(Globals().previous);
}

// Only the width shrinks: a label 0.7 wide gives a video value column of about 0.2, with the same
// height and third value.
Vector Scaled(const Vector& layout, float part)
{
    return {layout.x * part, layout.y, layout.z};
}
} // namespace

// Every entry goes to the menu on top of the stack, so each sub-menu pushed here needs its own
// pop. The last pop leaves the caller's menu on top again.
int32_t MenuBuildOptions(GameState* state, W2dMenu*, const Vector& layout, int32_t)
{
    Options& options = Globals();
    if (!options.textsLooked)
    {
        options.no = GetLocalizedText("TX_MENU_PAUSE_NO_TXT");
        options.yes = GetLocalizedText("TX_MENU_PAUSE_YES_TXT");
        options.textsLooked = true;
    }
    const char* const noYes[2] = {options.no.c_str(), options.yes.c_str()};
    const Vector videoValue = Scaled(layout, kVideoValueWidth);
    const Vector value = Scaled(layout, kValueWidth);
    // Without a profile the controls and audio pages are still made, but stay empty, and the
    // cheats page is left out.
    GameProfile* profile = state ? state->GetProfile() : nullptr;
    WRenderer* renderer = WRenderer::Existing();

    MenuAddSubMenu("TX_MENU_MAIN_OPTIONS_TXT", 4, "", nullptr);

    MenuAddSubMenu("TX_MENU_VIDEO_OPTIONS_TXT", 2, "", OnVideoMenuOpen);
    // Remembered now because the apply page soon becomes the current menu, while the check
    // callback is set only after that page is popped.
    W2dMenu* videoPage = MenuBuildCurrent();
    if (renderer)
    {
        WVideoModeList& modes = renderer->GetVideoModes();
        MenuAddNamedSlider("Gamma", value, &renderer->GetPrefs().wantedGamma, OnOptionChanged, state, 0.6f, 2.5f, 0.1f);
        // Only the pointers are local; the names come from the renderer's list. The loop relies on
        // sizeCount staying within kCapacity.
        const char* sizes[WVideoModeList::kCapacity];
        for (int32_t i = 0; i < modes.sizeCount; ++i)
            sizes[i] = modes.sizeNames[i];
        // No callback is given: a press only moves the index in the mode list, and the display
        // stays as it is until the apply page opens.
        MenuAddChoice("TX_MENU_VIDEO_RESOLUTION_TXT", sizes, modes.sizeCount, videoValue, &modes.currentSize, nullptr,
                      nullptr, nullptr, nullptr);
        const char* depths[WVideoModeList::kCapacity];
        for (int32_t i = 0; i < modes.depthCount; ++i)
            depths[i] = modes.depthNames[i];
        MenuAddChoice("TX_MENU_VIDEO_COLOR_TXT", depths, modes.depthCount, videoValue, &modes.currentDepth, nullptr,
                      nullptr, nullptr, nullptr);
        // On a display the game draws in a window: full screen is not offered.
        MenuAddChoice("TX_MENU_VIDEO_FULLSCREEN_TXT", noYes, modes.fullScreenOffered ? 2 : 1, videoValue,
                      &modes.fullScreen, nullptr, nullptr, nullptr, nullptr);
    }
    MenuAddSubMenu("TX_MENU_VIDEO_APPLY_TXT", 4, "TX_CONFIRM_TXT", OnVideoApply);
    W2dMenu* page = MenuBuildCurrent();
    MenuAddEntry("TX_MENU_PAUSE_NO_TXT", OnConfirmNo, page);
    MenuAddEntry("TX_MENU_PAUSE_YES_TXT", OnConfirmYes, page);
    SetConfirmPage(page);
    // The title is saved before the seconds are added, otherwise they would become part of the
    // text that ShowSavedTitle restores.
    if (W2dTextGraphicItem* title = TitleOf(page))
    {
        options.savedTitle = title->GetText();
        ShowCountdown(page, kVideoConfirmSeconds);
    }
    page->SetCallback(OnVideoConfirmClose, page, W2dMenu::kBack);
    MenuBuildPop();
    videoPage->SetCallback(OnVideoPageCheck, videoPage, W2dMenu::kConfirm);
    MenuBuildPop();

    MenuAddSubMenu("TX_MENU_OPTIONS_CONTROLS_TXT", 2, "", nullptr);
    if (profile)
    {
        GamePrefs& prefs = profile->prefs;
        MenuAddChoice("TX_MENU_OPTIONS_AXE_X_TXT", noYes, 2, value, &prefs.invertX, nullptr, nullptr, OnOptionChanged,
                      state);
        MenuAddChoice("TX_MENU_OPTIONS_AXE_Y_TXT", noYes, 2, value, &prefs.invertY, nullptr, nullptr, OnOptionChanged,
                      state);
        MenuAddSlider("TX_MENU_OPTIONS_MOUSE_TXT", value, &prefs.mouseSensitivity, OnOptionChanged, state, 0.0f, 3.0f,
                      0.1f);
    }
    MenuBuildPop();

    MenuAddSubMenu("TX_MENU_OPTIONS_AUDIO_TXT", 2, "", nullptr);
    if (profile)
    {
        GamePrefs& prefs = profile->prefs;
        MenuAddSlider("TX_MENU_OPTIONS_SOUND_TXT", value, &prefs.soundVolume, OnOptionChanged, state, 0.0f, 1.0f, 0.1f);
        MenuAddSlider("TX_MENU_OPTIONS_MUSIC_TXT", value, &prefs.musicVolume, OnOptionChanged, state, 0.0f, 1.0f, 0.1f);
    }
    MenuBuildPop();

    // A completed difficulty above 0 opens this page with the ammunition choice alone; the second
    // choice also needs cheatsUnlocked.
    if (profile && (profile->cheatsUnlocked || profile->missionTable.words[MissionTable::kCompletedDifficulty] > 0))
    {
        MenuAddNamedSubMenu("Cheats", 2, nullptr);
        MenuAddChoice("TX_MENU_CHEAT_UNLIMITED_TXT", noYes, 2, value, &profile->unlimitedAmmo, nullptr, nullptr,
                      OnOptionChanged, state);
        if (profile->cheatsUnlocked)
            MenuAddNamedChoice("GOD", noYes, 2, value, &profile->godMode, nullptr, nullptr, OnOptionChanged, state);
        MenuBuildPop();
    }

    MenuBuildPop();
    return 1;
}

void MenuOptionsRelease()
{
    Options& options = Globals();
    if (GameStateManager* manager = GameStateManager::Existing())
    {
        GameTimedAction& action = manager->GetTimedAction();
        // The manager's timed action can belong to something else, so it is cleared only when its
        // step is this countdown's.
        if (action.start && action.perTick == OnVideoConfirmTick)
        {
            action = GameTimedAction();
            // After a yes whose page has not closed yet, the new mode stays.
            if (!options.confirmed)
                SelectPrevious();
        }
    }
    SetConfirmPage(nullptr);
    // The next build looks the texts up again: the language may have changed since.
    options.textsLooked = false;
}

// ---- The pages' callbacks ---------------------------------------------------------------------------

int32_t OnOptionChanged(void* state)
{
    auto* owner = static_cast<GameState*>(state);
    if (owner && owner->GetProfile())
        owner->GetProfile()->prefs.Apply();
    return 1;
}

void OnVideoMenuOpen(W2dGenericItem*)
{
    // Assigning an empty action drops whatever was timed, along with its completion.
    if (GameStateManager* manager = GameStateManager::Instance())
        manager->GetTimedAction() = GameTimedAction();
    if (WRenderer* renderer = WRenderer::Existing())
    {
        // The list must return to the present mode first. GetDisplaySettings reports what the list
        // has picked, so the other order would keep an abandoned choice as the mode to go back to.
        renderer->FindCurrentVideoMode();
        renderer->GetDisplaySettings(&Globals().previous);
    }
}

int32_t OnVideoPageCheck(void*)
{
    Options& options = Globals();
    if (WRenderer* renderer = WRenderer::Existing())
        renderer->GetDisplaySettings(&options.selected);
    // The settings read here stay in selected, and OnVideoApply uses them when the confirmation
    // page opens.
    return options.selected == options.previous ? 0 : 1;
}

void OnVideoApply(W2dGenericItem* label)
{
    Options& options = Globals();
    W2dMenu* page = options.confirmPage;
    // The callback gets a label and no page, so the label tells whether it is the held page that
    // opens.
    if (!page || page->GetLabel() != label)
        return;
    if (WRenderer* renderer = WRenderer::Existing())
        renderer->SelectVideoMode(options.selected);
    if (GameStateManager* manager = GameStateManager::Instance())
    {
        GameTimedAction& action = manager->GetTimedAction();
        HbRealClock* clock = HbRealClock::Instance();
        action.start = clock ? clock->mCurrentTime : 0;
        // The duration is in clock ticks: at 1000000 ticks a second, 9 seconds make 9000000.
        action.duration = kVideoConfirmSeconds * HbPerformanceFrequency();
        action.perTick = OnVideoConfirmTick;
        action.perTickArgument = page;
        action.completion = OnVideoConfirmTimeout;
        action.completionArgument = page;
    }
    // A yes from an earlier confirmation is still recorded; left at 1, it would keep this mode
    // without an answer.
    options.confirmed = 0;
}

void OnVideoConfirmTick(void* page)
{
    W2dMenu* held = CountdownPage(page);
    GameStateManager* manager = GameStateManager::Existing();
    HbRealClock* clock = HbRealClock::Instance();
    if (!held || !manager || !clock)
        return;
    const GameTimedAction& action = manager->GetTimedAction();
    // The division drops the fraction and the 1 added below rounds up: half a second in, 8.5
    // seconds remain, giving 8 and showing 9. In the last second the title shows 1.
    const int64_t remaining = (action.start + action.duration - clock->mCurrentTime) / HbPerformanceFrequency();
    ShowCountdown(held, int32_t(remaining) + 1);
}

void OnVideoConfirmTimeout(void* page)
{
    Globals().confirmed = 0;
    // Running out of time counts as a no, provided the page is still the one held.
    if (W2dMenu* held = CountdownPage(page))
        OnConfirmNo(held);
}

int32_t OnConfirmYes(void* page)
{
    // The answer is recorded before the page is asked to close, because OnVideoConfirmClose reads
    // it to decide whether the mode stays.
    Globals().confirmed = 1;
    if (auto* menu = static_cast<W2dMenu*>(page))
        menu->mBackRequested = 1;
    return 1;
}

int32_t OnConfirmNo(void* page)
{
    Globals().confirmed = 0;
    if (auto* menu = static_cast<W2dMenu*>(page))
    {
        menu->mBackRequested = 1;
        // Takes the seconds off the title.
        ShowSavedTitle(menu);
    }
    return 1;
}

int32_t OnVideoConfirmClose(void* page)
{
    // The page closes on an answer as well as on the timeout: a countdown left running would
    // answer a later confirmation with "no" the moment it opened.
    if (GameStateManager* manager = GameStateManager::Existing())
    {
        GameTimedAction& action = manager->GetTimedAction();
        // Both the step and its page must match, so a timed action of another kind or for another
        // page keeps running.
        if (action.perTick == OnVideoConfirmTick && action.perTickArgument == page)
            action = GameTimedAction();
    }
    // This also covers leaving the page without an answer, since OnVideoApply set the flag to 0.
    if (!Globals().confirmed)
        SelectPrevious();
    return 1;
}
