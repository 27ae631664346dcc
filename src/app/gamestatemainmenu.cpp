// The main menu: its visit (a fresh campaign each time), its menu tree with the debug page of
// sector launchers, its callbacks and the hidden series that locks or unlocks the cheats.
#include "gamestatemainmenu.h"

#include "gameinputaction.h"
#include "gamekeyhintbar.h"
#include "gamemenu.h"
#include "gamemenuoptions.h"
#include "gameprofile.h"
#include "gamesavemanager.h"
#include "gameservices.h"
#include "gamestatemanager.h"
#include "hbclock.h"
#include "hbcommand.h"
#include "hbinputmanager.h"
#include "resourcegroups.h"
#include "stageentry.h"
#include "tssoundmodule.h"
#include "w2dgraphicmenu.h"
#include "w2ditemeffect.h"
#include "w2dsurfacegraphicitem.h"

#include <array>
#include <string>
#include <utility>

// Runs the title menu as one state of the game. Enter resets the mission data, builds the menu
// tree and puts up two pictures; Update draws, passes input to the current menu and then watches
// for the hidden series; Leave gives the items back. Choices act through callbacks, which ask the
// state manager for a video, switch the state they got as context, or run a console command. Two
// file-level flags carry news between visits: the series ends by re-entering this same state, and
// that next Enter flips the cheats before the tree is built, since the tree depends on them.
HB_DEFINE_CLASS_DESC(GameState_MainMenu, GameState);

namespace
{
// Outlive the visits: the first update of a visit resets the profile, and a completed hidden
// series is taken up by the next Enter.
int32_t gFirstUpdate = 0;
int32_t gUnlock = 0;

const Vector kLayout = {1.0f, 0.0625f, 0.0f};
// The title banner across the top of the screen.
const Vector kBannerPosition = {0.0f, 0.021f, 0.0f};
const Vector kBannerSize = {1.0f, 0.25f, 0.0f};
constexpr float kFrameTile = 0.03125f;

/// A page whose centred frame would reach up into the title banner (the debug page's nine rows)
/// stands with its frame's top edge right under the banner instead.
void KeepUnderBanner(W2dGraphicMenu* menu)
{
    if (!menu)
        return;
    Vector at = menu->GetPosition();
    // 0.021 + 0.25 + 0.03125 gives 0.30225: a menu standing at 0.25 is moved down to that, one at
    // 0.359 stays where it is. The added tile leaves room for the frame's upper edge.
    const float lowest = kBannerPosition.y + kBannerSize.y + kFrameTile;
    if (at.y < lowest)
    {
        at.y = lowest;
        menu->SetPosition(at);
    }
    // The whole tree is walked, since each page has a position of its own. Plain entries fail the
    // kind check and are passed over; the cast below relies on that check.
    for (int32_t i = 0; i < menu->GetEntryCount(); ++i)
        if (W2dMenu* entry = menu->GetEntry(i); entry && HbClassDesc::IsKindOf(entry, &W2dGraphicMenu::sClassDesc))
            KeepUnderBanner(static_cast<W2dGraphicMenu*>(entry));
}

/// The debug page's launchers, in menu order: the world and level pages they sit on, the label
/// (the sector number without its leading zero) and the sector launched.
struct Launcher
{
    // Compared as text with the row before when the pages are built, so the rows of one world, and
    // within it of one level, must stand together. A group split in two would get two pages of the
    // same name.
    const char* world;
    const char* level;
    const char* label;
    // Handed to MenuLaunchSector, which splits it into its world, level and sector parts, so the
    // zero in "S01" has to stay here even though the label drops it.
    const char* sector;
};

constexpr Launcher kLaunchers[] = {
    {"W1", "W1L1", "W1L1S1", "W1L1S01"}, {"W1", "W1L1", "W1L1S2", "W1L1S02"}, {"W1", "W1L1", "W1L1S3", "W1L1S03"},
    {"W1", "W1L1", "W1L1S4", "W1L1S04"}, {"W1", "W1L1", "W1L1S5", "W1L1S05"}, {"W1", "W1L1", "W1L1S6", "W1L1S06"},
    {"W2", "W2L1", "W2L1S1", "W2L1S01"}, {"W2", "W2L1", "W2L1S2", "W2L1S02"}, {"W2", "W2L1", "W2L1S3", "W2L1S03"},
    {"W2", "W2L1", "W2L1S4", "W2L1S04"}, {"W2", "W2L1", "W2L1S5", "W2L1S05"}, {"W2", "W2L1", "W2L1S6", "W2L1S06"},
    {"W2", "W2L2", "W2L2S1", "W2L2S01"}, {"W3", "W3L1", "W3L1S1", "W3L1S01"}, {"W3", "W3L1", "W3L1S2", "W3L1S02"},
    {"W3", "W3L1", "W3L1S3", "W3L1S03"}, {"W3", "W3L1", "W3L1S4", "W3L1S04"}, {"W3", "W3L1", "W3L1S5", "W3L1S05"},
    {"W3", "W3L1", "W3L1S6", "W3L1S06"}, {"W4", "W4L1", "W4L1S1", "W4L1S01"}, {"W4", "W4L1", "W4L1S2", "W4L1S02"},
    {"W4", "W4L1", "W4L1S3", "W4L1S03"}, {"W4", "W4L1", "W4L1S4", "W4L1S04"}, {"W7", "W7L1", "W7L1S1", "W7L1S01"},
    {"W7", "W7L1", "W7L1S2", "W7L1S02"}, {"W7", "W7L1", "W7L1S3", "W7L1S03"}, {"W7", "W7L1", "W7L1S5", "W7L1S05"},
    {"W7", "W7L2", "W7L2S1", "W7L2S01"}, {"W7", "W7L2", "W7L2S2", "W7L2S02"}, {"W8", "W8L1", "W8L1S1", "W8L1S01"},
    {"W8", "W8L1", "W8L1S2", "W8L1S02"}, {"W8", "W8L1", "W8L1S3", "W8L1S03"}, {"W8", "W8L1", "W8L1S4", "W8L1S04"},
    {"W8", "W8L1", "W8L1S5", "W8L1S05"}, {"W8", "W8L2", "W8L2S1", "W8L2S01"}, {"W8", "W8L2", "W8L2S2", "W8L2S02"},
    {"W8", "W8L2", "W8L2S5", "W8L2S05"}, {"W9", "W9L1", "W9L1S1", "W9L1S01"}, {"W9", "W9L1", "W9L1S2", "W9L1S02"},
};
constexpr size_t kLauncherCount = sizeof(kLaunchers) / sizeof(kLaunchers[0]);
// A row added or dropped stops the build here until the number is changed with it. The callback
// array needs no care, as its size comes from kLauncherCount.
static_assert(kLauncherCount == 39);

/// One choose callback per sector, each knowing its own id.
template <size_t I> int32_t SectorLaunchCallback(void*)
{
    // The row is fixed by the template argument, so the entry needs no context. Index 3, for
    // instance, is shown as "W1L1S4" and launches "W1L1S04".
    return MenuLaunchSector(kLaunchers[I].sector);
}

// Expands the indices 0 to 38 into one callback each, in table order. That keeps
// kLaunchCallbacks[i] paired with kLaunchers[i], which the loop in BuildMenus relies on.
template <size_t... I> constexpr auto LaunchCallbacks(std::index_sequence<I...>)
{
    return std::array<W2dMenuCallback, sizeof...(I)>{SectorLaunchCallback<I>...};
}

const auto kLaunchCallbacks = LaunchCallbacks(std::make_index_sequence<kLauncherCount>{});

// For callbacks that get no state as context. Null when there is no manager, no current state or
// no profile on it.
GameProfile* CurrentProfile()
{
    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    return state ? state->GetProfile() : nullptr;
}

GameProfile* ProfileOf(void* state)
{
    auto* owner = static_cast<GameState*>(state);
    return owner ? owner->GetProfile() : nullptr;
}

// The profile of the manager's current state comes first; the one of the state passed as context
// serves when that gives none. Without either the difficulty is not stored, but the video is still
// requested.
int32_t ChooseDifficulty(void* state, int32_t difficulty)
{
    GameProfile* profile = CurrentProfile();
    if (!profile)
        profile = ProfileOf(state);
    if (profile)
        profile->missionTable.words[MissionTable::kDifficulty] = difficulty;
    if (GameStateManager* manager = GameStateManager::Existing())
        manager->RequestCinematic("FE_VIDEO_INTRO_VID", 1, kGameStateSelectMission);
    return 0;
}

GameInputAction gNextValue{"MENU_NEXT_VALUE"};
GameInputAction gPreviousValue{"MENU_PREVIOUS_VALUE"};
GameInputAction gEscape{"MENU_ESC"};

// The picture comes back created and shown, with one reference taken for the caller. The members
// that receive it give it up in ReleaseItems.
W2dPictureItem* MakePicture(const char* textureId, int32_t layer, const Vector& size, const Vector& position)
{
    auto* picture = new W2dPictureItem(textureId, -1.0f, nullptr);
    if (!picture)
        return nullptr;
    picture->AddRef();
    picture->SetPriority(layer);
    picture->Create();
    picture->SetSize(size);
    picture->SetPosition(position);
    picture->Show();
    return picture;
}
} // namespace

GameState_MainMenu::GameState_MainMenu() : GameState(kGameStateMainMenu) {}

GameState_MainMenu::~GameState_MainMenu()
{
    // A graph deleted while the menu is shown takes its items with it.
    ReleaseItems();
}

// ---- The visit --------------------------------------------------------------------------------------

void GameState_MainMenu::Enter()
{
    GameProfile* profile = GetProfile();
    if (profile)
    {
        // The reset must come first: the difficulty applied to the preferences is then the one a
        // fresh table holds, not the one of the campaign before.
        profile->missionTable.Reset();
        profile->prefs.ApplyDifficulty(profile->missionTable.words[MissionTable::kDifficulty]);
    }
    // Nothing is released here, these are plain assignments. What an earlier visit held must
    // already have been given up by its Leave.
    mCurrentMenu = nullptr;
    mRootMenu = nullptr;
    mBackground = nullptr;
    mTitle = nullptr;
    // Has to be settled before BuildMenus, which reads cheatsUnlocked to decide on the debug page.
    // After a completed series the word flips, 0 to 1 or 1 to 0, and god mode and ammo are left
    // alone; on an ordinary visit all three are cleared.
    if (gUnlock)
    {
        gUnlock = 0;
        if (profile)
            profile->cheatsUnlocked = profile->cheatsUnlocked == 0 ? 1 : 0;
    }
    else if (profile)
    {
        profile->godMode = 0;
        profile->unlimitedAmmo = 0;
        profile->cheatsUnlocked = 0;
    }
    ResourceGroupLoad("FRONTEND", 2);
    TsFModPlaySoundAt("Z_TITLE_STDSB", nullptr);
    GameState::Enter();
    BuildMenus();

    // Layer -100 puts the backdrop under the title, which has layer 2.
    mBackground = MakePicture("FE_INTRO_TEX", -100, {1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    mTitle = MakePicture("FE_INTRO_TITLE_TEX", 2, kBannerSize, kBannerPosition);
    if (mTitle)
    {
        // The start height is minus the banner's own height of 0.25, and the slide gets one
        // second's worth of clock ticks.
        const Vector start = {0.0f, -0.25f, 0.0f};
        if (auto* slide = new W2dSlideInEffect(HbPerformanceFrequency(), &start, mTitle))
            mTitle->AddEffect(slide);
        mTitle->StartEffects();
    }

    HbRealClock* clock = HbRealClock::Instance();
    mEnterTime = clock ? clock->mCurrentTime : 0;
    if (GameSaveManager* saves = GameSaveManager::Existing())
        saves->Release();
    if (profile)
        profile->GetMissions().Reset();
    // A series left half done in an earlier visit does not count in this one.
    for (int32_t& slot : mSequence)
        slot = 0;
    // Paired with the pop in Leave; both must name the same context.
    if (HbInputManager* input = HbInputManager::Instance())
        input->PushCommandContext("Menu");
    gFirstUpdate = 1;
}

// The MenuAdd calls work on a current page kept by the builder: adding a sub-menu goes down into
// it, and MenuBuildPop comes back up. Every sub-menu opened here needs its pop, or the entries
// after it land on the wrong page.
void GameState_MainMenu::BuildMenus()
{
    mRootMenu = new W2dGraphicMenu(nullptr);
    if (!mRootMenu)
        return;
    mRootMenu->AddRef();
    // A borrowed pointer; the reference just taken belongs to mRootMenu.
    mCurrentMenu = mRootMenu;
    MenuBuildBegin(mRootMenu, kLayout);

    GameProfile* profile = GetProfile();
    if (profile && profile->cheatsUnlocked)
    {
        MenuAddNamedSubMenu("DEBUG", -1, nullptr);
        const char* world = nullptr;
        const char* level = nullptr;
        for (size_t i = 0; i < kLauncherCount; ++i)
        {
            const Launcher& launcher = kLaunchers[i];
            // A page is opened where the name changes. The first row opens W1 and W1L1; "W2L1S1"
            // closes both and opens W2 and W2L1; "W2L2S1" closes W2L1 alone. The world is looked
            // at only when the level changes, which is enough because a level's name starts with
            // its world.
            if (!level || std::string(level) != launcher.level)
            {
                if (level)
                    MenuBuildPop();
                if (!world || std::string(world) != launcher.world)
                {
                    if (world)
                        MenuBuildPop();
                    MenuAddNamedSubMenu(launcher.world, -1, nullptr);
                    world = launcher.world;
                }
                MenuAddNamedSubMenu(launcher.level, -1, nullptr);
                level = launcher.level;
            }
            MenuAddNamedEntry(launcher.label, kLaunchCallbacks[i], nullptr);
        }
        // The loop leaves the last level and world pages open; these two pops close them. The
        // videos thus land on the debug page itself, which has nine rows: seven worlds and two
        // videos.
        MenuBuildPop();
        MenuBuildPop();
        MenuAddNamedEntry("Video Intro", MenuOnVideoIntro, nullptr);
        MenuAddNamedEntry("Video Outro", MenuOnVideoOutro, nullptr);
        MenuBuildPop();
    }

    MenuAddSubMenu("TX_MENU_MAIN_NEW_TXT", 4, "TX_MENU_DIFFICULTY_TXT", nullptr);
    MenuAddEntry("TX_MENU_DIFFICULTY_EASY_TXT", MenuOnDifficultyEasy, this);
    MenuAddEntry("TX_MENU_DIFFICULTY_NORMAL_TXT", MenuOnDifficultyNormal, this);
    MenuAddEntry("TX_MENU_DIFFICULTY_HARD_TXT", MenuOnDifficultyHard, this);
    MenuBuildPop();
    MenuAddEntry("TX_MENU_MAIN_LOAD_TXT", MenuOnLoadGame, this);
    MenuBuildOptions(this, mRootMenu, kLayout, 0);
    mRootMenu->SetBoardThemeId(5);
    MenuAddSubMenu("TX_MENU_MAIN_QUIT_TXT", -1, "", nullptr);
    // This entry gets the quit page as its context, not the state. MenuBuildCurrent must therefore
    // be asked while that page is still the open one.
    MenuAddEntry("TX_MENU_CONFIRM_NO_TXT", MenuOnConfirmNo, MenuBuildCurrent());
    MenuAddEntry("TX_MENU_CONFIRM_YES_TXT", MenuOnQuitGame, this);
    MenuBuildPop();
    MenuBuildEnd();

    mRootMenu->SetPosition({0.0f, 0.359f, 0.0f});
    mRootMenu->SetStep({0.0f, 0.0625f, 0.0f});
    mRootMenu->BuildFrame(2);
    // Has to follow SetPosition and BuildFrame, because it corrects the positions it finds.
    KeepUnderBanner(mRootMenu);
    mRootMenu->SetProperty(1, MenuEntryHighlight);
    mRootMenu->SetProperty(0, MenuEntryDim);
    mRootMenu->SetBoardControl(GameKeyHintBar());
    // One input pass is run on the shown menu, which is then hidden again. The menu it returns is
    // dropped, so mCurrentMenu stays the root.
    mRootMenu->Show();
    mRootMenu->HandleInput();
    mRootMenu->Hide();
    mMenusBuilt = 1;
}

void GameState_MainMenu::Update()
{
    GameProfile* profile = GetProfile();
    if (gFirstUpdate)
    {
        gFirstUpdate = 0;
        if (profile)
        {
            // Nothing of a game before stays: a sector refused mid-mission comes back here with its
            // mission's world (sector records, carried items, the hero) never reset.
            StageEntryWorldReset(profile);
            // Enter has already reset this table; it is done again here, after the world reset and
            // before the hero is selected.
            profile->missionTable.Reset();
            profile->SelectMainHero();
            profile->DropPendingRequests();
            profile->newMission = 0;
            profile->loadRequest = 0;
            profile->campaignComplete = 0;
            profile->forwardEntry = 0;
            // The manager does not clear this word when it serves it, and would repeat the world
            // reset on each tick while it is raised.
            profile->worldResetRequest = 0;
        }
    }
    GameServices& services = GameServicesTable();
    services.rendererBeginFrame();
    services.rendererEndFrame();
    if (mTitle)
        mTitle->Update();

    if (mCurrentMenu)
    {
        HbRealClock* clock = HbRealClock::Instance();
        const int64_t now = clock ? clock->mCurrentTime : 0;
        // Seconds times ticks per second: at 10,000,000 ticks a second the hold is 20,000,000. The
        // comparison includes the end, so an update at exactly two seconds is still held.
        const auto hold = int64_t(double(HbPerformanceFrequency()) * kMainMenuInputHoldSeconds);
        if (now - mEnterTime <= hold)
        {
            // The opening wipe starts only once the hold is over.
            mCurrentMenu->SetState(W2dMenu::kOpening);
        }
        else
        {
            // Returns the menu that takes input from the next update on, which may be a sub-menu
            // or null.
            W2dMenu* next = mCurrentMenu->HandleInput();
            // A callback may have left the state (the load entry): nothing of the visit is left.
            if (!IsEntered() || GetPending())
                return;
            if (mMenusBuilt)
            {
                // Only framed menus are in the tree; anything else hands input back to the root.
                auto* framed = next ? HbCastTo<W2dGraphicMenu>(next) : nullptr;
                mCurrentMenu = framed ? framed : mRootMenu;
            }
        }
    }
    // Reached during the hold too, so presses of the series count while the menu is still closed
    // to input.
    WatchSequence();
}

// Each accepted press sets one slot, and the first empty slot tells which press is due. Escape
// empties the slots but does not end the call, so a value press in the same update can still count
// as the first.
void GameState_MainMenu::WatchSequence()
{
    if (gEscape.IsTriggered())
        for (int32_t& slot : mSequence)
            slot = 0;
    const int32_t next = gNextValue.IsTriggered();
    const int32_t previous = gPreviousValue.IsTriggered();
    if (!next && !previous)
        return;
    int32_t position = 0;
    while (position < kMainMenuCheatSequenceLength && mSequence[position])
        ++position;
    if (position == kMainMenuCheatSequenceLength)
        return;
    // When both actions come in one update, the one that is due counts and the other is ignored.
    const bool match = kMainMenuCheatSequence[position] == kMainMenuPressNextValue ? next != 0 : previous != 0;
    if (!match)
    {
        // The wrong press is not taken as a new start. Three times "previous" fails on the third,
        // where "next" is due, and leaves the progress at 0, not 1.
        for (int32_t& slot : mSequence)
            slot = 0;
        return;
    }
    mSequence[position] = 1;
    if (position < kMainMenuCheatSequenceLength - 1)
        return;
    GameProfile* profile = GetProfile();
    // The word still has its old value here, as the next Enter flips it. One sound therefore goes
    // with locking, the other with unlocking.
    TsFModPlaySoundAt(profile && profile->cheatsUnlocked ? "SD_I_SELECT_S2DSB" : "SD_I_SELECT_WEAPON_S2DSB", nullptr);
    for (int32_t& slot : mSequence)
        slot = 0;
    // Must be raised before the switch, or the Enter it leads to would take the visit for an
    // ordinary one and clear the cheats.
    gUnlock = 1;
    SwitchTo(kGameStateMainMenu);
}

void GameState_MainMenu::Leave()
{
    if (HbInputManager* input = HbInputManager::Instance())
        input->PopCommandContext("Menu");
    ReleaseItems();
    MenuOptionsRelease();
    mMenusBuilt = 0;
}

void GameState_MainMenu::ReleaseItems()
{
    MenuReleaseItem(mBackground);
    MenuReleaseItem(mTitle);
    // Dropped before the root goes, as it may point to a page inside that tree.
    mCurrentMenu = nullptr;
    if (W2dGraphicMenu* root = mRootMenu)
    {
        // The tree is emptied first, then the reference taken in BuildMenus is given back. With
        // the pointer nulled, the destructor can run this again after Leave.
        root->Clear();
        root->Release();
        mRootMenu = nullptr;
    }
}

// Counts the filled slots from the front. Between updates the result is 0 to 5, since the sixth
// press empties them all.
int32_t GameState_MainMenu::GetSequenceProgress() const
{
    int32_t count = 0;
    while (count < kMainMenuCheatSequenceLength && mSequence[count])
        ++count;
    return count;
}

// ---- Menu callbacks ---------------------------------------------------------------------------------

int32_t MenuOnDifficultyEasy(void* state)
{
    return ChooseDifficulty(state, 0);
}

int32_t MenuOnDifficultyNormal(void* state)
{
    return ChooseDifficulty(state, 1);
}

int32_t MenuOnDifficultyHard(void* state)
{
    return ChooseDifficulty(state, 2);
}

// The return from the video is an ordinary visit, so Enter locks the cheats and the debug page is
// gone until the series is entered again.
int32_t MenuOnVideoIntro(void*)
{
    if (GameStateManager* manager = GameStateManager::Existing())
        manager->RequestCinematic("FE_VIDEO_INTRO_VID", 1, kGameStateMainMenu);
    return 0;
}

int32_t MenuOnVideoOutro(void*)
{
    if (GameStateManager* manager = GameStateManager::Existing())
        manager->RequestCinematic("FE_VIDEO_OUTRO_VID", 1, kGameStateMainMenu);
    return 0;
}

int32_t MenuOnLoadGame(void* state)
{
    auto* owner = static_cast<GameState*>(state);
    if (!owner)
        return 0;
    // Mode and return state are written before the switch, so that the state switched to finds
    // them.
    if (GameProfile* profile = owner->GetProfile())
    {
        profile->saveLoadMode = 1;
        profile->saveLoadWord = kGameStateSelectMission;
    }
    owner->SwitchTo(kGameStateSaveLoad);
    return 0;
}

int32_t MenuLaunchSector(const char* sectorId)
{
    const std::string line = "launch_sector 0 " + GroupNameGetWorldPart(sectorId) + " " +
                             GroupNameGetLevelPart(sectorId) + " " + GroupNameGetSectorPart(sectorId) + " ";
    // Whatever the command answers: without a label request the menu simply stays.
    if (HbCommandManager* commands = HbCommandManager::Instance())
        commands->ExecuteLine(line.c_str());
    // Done after the command has run, so these values stand over whatever it left in the profile.
    // With the label word at 0 the label group is named without "end": the opening pages are
    // meant, not the closing ones.
    if (GameProfile* profile = CurrentProfile())
    {
        profile->labelAfterMission = 0;
        profile->forwardEntry = 1;
        profile->GetMissions().Reset();
    }
    return 0;
}
