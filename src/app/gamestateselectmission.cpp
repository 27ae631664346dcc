// The mission selection: the campaign's seven missions, which of them are open, the selection's
// moves between missions and markers, the story, the launch with the bonus-hero question, and the
// confirmation before going back to the main menu.
#include "gamestateselectmission.h"

#include "boardcontrol.h"
#include "gameinputaction.h"
#include "gamekeyhintbar.h"
#include "gamemenu.h"
#include "gameprofile.h"
#include "gameservices.h"
#include "gamestatemanager.h"
#include "hbclock.h"
#include "hbcommand.h"
#include "hbfile.h"
#include "hbinputmanager.h"
#include "mocampaignmap.h"
#include "resourcegroups.h"
#include "stageentry.h"
#include "tsfmod.h"
#include "tssoundmodule.h"
#include "w2dgraphicmenu.h"
#include "w2dlistgraphiccontainer.h"
#include "w2dtextgraphicitem.h"

#include <cstdio>

// Update drives the screen as a small state machine over a fixed table of mission records. Enter
// works out from the profile which missions are open and puts the highest open one in mCurrent;
// the handlers then work from that index and tell the map object what to show. The back menu, a
// launch under way, the missing-content message and the map take input in that order of
// precedence, one of them per frame. A launch sets the profile's sector first and changes state on
// a later frame, after the hero question where that is asked.
HB_DEFINE_CLASS_DESC(GameState_SelectMission, GameState);

namespace
{
constexpr int32_t kCampaignWord = 14;
// A mission's second value sits kMissions words after its first, so mission 2 has its result in
// words[2] and its second value in words[kMissions + 2].
constexpr int32_t kSecondValues = MissionTable::kMissions;
const char* const kTitleMusic = "Z_TITLE_STDSB";
const char* const kUnplayableText = "TX_MISSION_UNPLAYABLE_TXT";
const Vector kMenuLayout = {0.8f, 0.0625f, 0.0f};

// Outlive the visits.
MissionRecord gRecords[MoCampaignMap::kMissions];
// Real-clock ticks at the first Update after an Enter or Resume; input is held back for a fixed
// time from here.
int64_t gInputDelayStart = 0;

struct RecordValues
{
    const char* sector;
    // Word indices into the profile's mission table. The word with a mission's own index holds
    // that mission's result, so a 2 here means that mission 2 must have one.
    int32_t prerequisites[3];
    // Indexed by Direction: up, right, down, left.
    int32_t neighbours[4];
};

// Missions 2 and 3 both open after mission 1, 4 and 5 need both 2 and 3, and 6 needs both 4 and 5.
// Each neighbour link has its opposite (0 goes right to 2, 2 goes left to 0), so keep both ends in
// step when changing one. The index is not the world number: index 4 is W7L1S01.
const RecordValues kRecordValues[MoCampaignMap::kMissions] = {
    {"W1L1S01", {-1, -1, -1}, {-1, 2, 1, -1}}, {"W2L1S01", {0, -1, -1}, {0, 3, -1, -1}},
    {"W3L1S01", {1, -1, -1}, {-1, 4, 3, 0}},   {"W4L1S01", {1, -1, -1}, {2, 5, -1, 1}},
    {"W7L1S01", {2, 3, -1}, {-1, -1, 5, 2}},   {"W8L1S01", {2, 3, -1}, {4, -1, 6, 3}},
    {"W9L1S01", {4, 5, -1}, {5, -1, -1, -1}},
};

// Puts every record back to its constant values and closes it. Enter must therefore run this
// before it decides which missions are open, not after.
void FillRecords()
{
    for (int32_t i = 0; i < MoCampaignMap::kMissions; ++i)
    {
        MissionRecord& record = gRecords[i];
        for (int32_t& prerequisite : record.prerequisites)
            prerequisite = -1;
        record.minimumProgress = 0;
        record.open = 0;
        const RecordValues& values = kRecordValues[i];
        record.sectorId = values.sector;
        for (int32_t k = 0; k < 3; ++k)
            record.prerequisites[k] = values.prerequisites[k];
        for (int32_t k = 0; k < 4; ++k)
            record.neighbours[k] = values.neighbours[k];
    }
}

// On the map, previous and next mean up and down, while next value and previous value mean right
// and left. MENU_UP does not move the selection: it steps back out of the story, a question or the
// map.
GameInputAction gUp{"MENU_UP"};
GameInputAction gChoose{"MENU_CHOOSE"};
GameInputAction gPrevious{"MENU_PREVIOUS"};
GameInputAction gNext{"MENU_NEXT"};
GameInputAction gNextValue{"MENU_NEXT_VALUE"};
GameInputAction gPreviousValue{"MENU_PREVIOUS_VALUE"};

/// The actions of one frame, each read once.
struct Pressed
{
    int32_t up, choose, previous, next, nextValue, previousValue;
};

// The braces are evaluated from left to right, so the order here must match the order of the
// members of Pressed.
Pressed ReadActions()
{
    return {gUp.IsTriggered(),   gChoose.IsTriggered(),    gPrevious.IsTriggered(),
            gNext.IsTriggered(), gNextValue.IsTriggered(), gPreviousValue.IsTriggered()};
}

int64_t RealNow()
{
    HbRealClock* clock = HbRealClock::Instance();
    return clock ? clock->mCurrentTime : 0;
}

// The cast is unchecked: the context must be the pointer that BuildConfirmation registered with
// the entries, which is the state itself.
GameState_SelectMission* SelectionOf(void* context)
{
    return static_cast<GameState_SelectMission*>(context);
}

/// The hero menu's entries: the hero chosen, then the label state on the next frame.
int32_t PlayWithHero(void* context, bool bonus)
{
    GameState_SelectMission* state = SelectionOf(context);
    if (!state)
        return 1;
    GameProfile* profile = state->GetProfile();
    if (profile)
    {
        if (bonus)
            profile->SelectBonusHero();
        else
            profile->SelectMainHero();
    }
    GameStateManager* manager = GameStateManager::Existing();
    GameState* current = manager ? manager->GetCurrentState() : nullptr;
    // The flag goes to the selection state that is current now, and to the state given as context
    // when the current one is of another kind.
    auto* selection = current ? HbCastTo<GameState_SelectMission>(current) : nullptr;
    (selection ? selection : state)->RequestLabel();
    if (profile)
        profile->GetMissions().Reset();
    return 1;
}
} // namespace

// The pointer leads into the shared table, so it stays valid, but what it points to is rewritten
// by each Enter.
const MissionRecord* SelectMissionRecord(int32_t index)
{
    return index >= 0 && index < MoCampaignMap::kMissions ? &gRecords[index] : nullptr;
}

GameState_SelectMission::GameState_SelectMission() : GameState(kGameStateSelectMission)
{
    // The records' sectors are known before the first visit opens any of them.
    FillRecords();
}

GameState_SelectMission::~GameState_SelectMission()
{
    // A graph deleted while the map is shown takes its items with it.
    delete mMap;
    MenuReleaseItem(mUnplayable);
    ReleaseMenu(mBackMenuCurrent, mBackMenuRoot);
    ReleaseMenu(mHeroMenuCurrent, mHeroMenuRoot);
}

// ---- The visit --------------------------------------------------------------------------------------

void GameState_SelectMission::Enter()
{
    // The base entry marks the state entered: the manager sends a state never entered back to
    // the main menu as one still to be built.
    GameState::Enter();
    mJustEntered = 1;
    TsFModStopAllChannels();
    if (GameStateManager* manager = GameStateManager::Existing())
    {
        manager->StopLoadingScreen();
        manager->RemoveExtraItems();
    }

    // The state object and its map are reused between visits, so whatever the last one left is
    // cleared before the map is built again.
    mBackMenuOpen = 0;
    mLaunching = 0;
    mGoToLabel = 0;
    mMarkerSelected = 0;
    mDetailsShown = 0;
    if (mMap)
        mMap->ReleaseAll();
    ReleaseMenu(mBackMenuCurrent, mBackMenuRoot);
    ReleaseMenu(mHeroMenuCurrent, mHeroMenuRoot);
    mCurrent = 0;

    FillRecords();
    if (!mMap)
        mMap = new MoCampaignMap();
    if (mMap)
        mMap->Build(GameKeyHintBar());

    const GameProfile* profile = GetProfile();
    for (int32_t i = 0; i < MoCampaignMap::kMissions; ++i)
    {
        MissionRecord& record = gRecords[i];
        // Without a profile nothing opens and mCurrent stays 0. Otherwise each prerequisite word
        // must be in range and nonzero. With results in words 0 and 1 only, missions 0 to 3 open
        // and 4 to 6 stay closed.
        int32_t open = profile && profile->missionTable.words[kCampaignWord] >= record.minimumProgress ? 1 : 0;
        for (int32_t word : record.prerequisites)
            if (word != -1 &&
                (!profile || word < 0 || word >= MissionTable::kWords || !profile->missionTable.words[word]))
                open = 0;
        record.open = open;
        // The loop runs upwards, so the last open mission wins: with 0 to 3 open, the selection
        // starts on 3.
        if (open)
            mCurrent = i;
    }

    if (mMap)
    {
        // The display takes the open flags and the current mission, so it is entered after the
        // loop above has settled both.
        CampaignProgress progress;
        ReadProgress(&progress);
        mMap->EnterDisplay(progress, mCurrent);
    }
    TsFModPlaySoundAt(kTitleMusic, nullptr);
    // Balanced by the pop in Leave. Suspend and Resume leave this context alone.
    if (HbInputManager* input = HbInputManager::Instance())
        input->PushCommandContext("Menu");
}

void GameState_SelectMission::ReadProgress(CampaignProgress* progress) const
{
    const GameProfile* profile = GetProfile();
    for (int32_t i = 0; i < MoCampaignMap::kMissions; ++i)
    {
        progress->open[i] = gRecords[i].open;
        progress->succeeded[i] = SecondValue(i) ? 1 : 0;
        progress->done[i] = profile && profile->missionTable.words[i] ? 1 : 0;
    }
}

int32_t GameState_SelectMission::SecondValue(int32_t mission) const
{
    const GameProfile* profile = GetProfile();
    if (!profile || mission < 0 || mission >= MissionTable::kMissions)
        return 0;
    return profile->missionTable.words[kSecondValues + mission];
}

void GameState_SelectMission::Suspend()
{
    GameState::Suspend();
    if (mMap)
        mMap->HideAll();
}

void GameState_SelectMission::Resume()
{
    // Makes the next Update restart the input delay, so the key that closed the other screen is
    // not taken at once by the map.
    mJustEntered = 1;
    GameState::Resume();
    if (mMap)
    {
        CampaignProgress progress;
        ReadProgress(&progress);
        mMap->ShowAll(progress, mCurrent);
    }
    TsFModPlaySoundAt(kTitleMusic, nullptr);
}

void GameState_SelectMission::Leave()
{
    MenuReleaseItem(mUnplayable);
    if (mMap)
        mMap->ReleaseAll();
    ReleaseMenu(mBackMenuCurrent, mBackMenuRoot);
    ReleaseMenu(mHeroMenuCurrent, mHeroMenuRoot);
    if (HbInputManager* input = HbInputManager::Instance())
        input->PopCommandContext("Menu");
    if (BoardControl* bar = GameKeyHintBar())
        bar->PopTheme(MoCampaignMap::kKeyHintTheme);
    // A stage running under an overlay switches to this screen while the request is set. Left set,
    // it would send the next stage back here too.
    if (GameProfile* profile = GetProfile())
        profile->worldResetRequest = 0;
}

// ---- The frame ----------------------------------------------------------------------------------------

void GameState_SelectMission::Update()
{
    // Comes before any drawing or input, so the frame after the hero is chosen does nothing but
    // switch.
    if (mGoToLabel)
    {
        SwitchTo(kGameStateLabel);
        return;
    }
    GameServices& services = GameServicesTable();
    services.rendererBeginFrame();
    services.rendererEndFrame();
    if (mMap)
        mMap->Update();

    const int64_t now = RealNow();
    // The delay is stamped on the first frame and not in Enter, so the time spent building the map
    // does not use it up.
    if (mJustEntered)
    {
        mJustEntered = 0;
        gInputDelayStart = now;
    }
    // The delay is turned from seconds into clock ticks: 1.0 s at 10,000,000 ticks a second
    // ignores input until 10,000,000 ticks have passed. The map's animations were already updated
    // above and go on meanwhile.
    if (now - gInputDelayStart < int64_t(kSelectMissionInputDelaySeconds * double(HbPerformanceFrequency())))
        return;

    if (mBackMenuOpen)
    {
        HandleBackMenu();
        return;
    }
    if (mLaunching)
    {
        HandleLaunching();
        return;
    }
    // Read after the menu branches have returned, because those handlers read their own actions.
    const Pressed pressed = ReadActions();
    // The key that dismisses the message has no other effect, since the frame ends here.
    if (mUnplayable)
    {
        // The message stays until the player answers it with any key.
        if (pressed.up || pressed.choose || pressed.previous || pressed.next || pressed.nextValue ||
            pressed.previousValue)
            HideUnplayable();
        return;
    }
    // While the story is shown the directions are ignored, so mCurrent cannot move away from the
    // mission the story belongs to.
    if (!mDetailsShown)
    {
        if (pressed.previous || pressed.next)
        {
            // Up first, then down, each on its own press.
            for (int32_t direction : {int32_t(kUp), int32_t(kDown)})
            {
                if (!(direction == kUp ? pressed.previous : pressed.next))
                    continue;
                if (mMarkerSelected)
                {
                    // The marker calls act on mCurrent, so the marker is deselected before the
                    // move. When there is no open neighbour, the selection has not moved and the
                    // marker is selected again.
                    DeselectMarker();
                    if (!MoveSelection(direction))
                        SelectMarker();
                }
                else
                {
                    MoveSelection(direction);
                }
            }
        }
        if (pressed.nextValue)
        {
            // The marker lies left of its label: going right reaches the marker before the label.
            if (mMarkerSelected)
                DeselectMarker();
            else if (MoveSelection(kRight) && SecondValue(mCurrent))
                SelectMarker();
        }
        if (pressed.previousValue)
        {
            // The way left is the reverse: from a label to its own marker, then to the label of
            // the left neighbour. A mission without a second value has no marker stop and is left
            // at once.
            if (!SecondValue(mCurrent))
            {
                MoveSelection(kLeft);
            }
            else if (mMarkerSelected)
            {
                DeselectMarker();
                if (!MoveSelection(kLeft))
                    SelectMarker();
            }
            else
            {
                SelectMarker();
            }
        }
    }
    // Choose wins when both are pressed, and acts on the selection as the directions of this same
    // frame have left it.
    if (pressed.choose)
        HandleChoose();
    else if (pressed.up)
        HandleUp();
}

// Either file is enough for a group to count as present. Only existence is tested here; a group
// that is there but damaged is refused later, by the stage's entry.
std::string SelectMissionMissingGroup(const std::string& sectorId)
{
    const std::string level = GroupNameGetWorldPart(sectorId.c_str()) + GroupNameGetLevelPart(sectorId.c_str());
    for (const std::string& group : {level, sectorId})
        if (!HbFileExists(ResourceGroupScriptName(group.c_str()).c_str()) &&
            !HbFileExists(ResourceGroupPakName(group.c_str()).c_str()))
            return group;
    return std::string();
}


void GameState_SelectMission::ShowUnplayable(const std::string& sectorId)
{
    // Takes away an earlier message first, so that its reference is not lost when the field is
    // overwritten.
    HideUnplayable();
    auto* list = new W2dMessageList("");
    if (!list)
        return;
    list->AddRef();
    list->SetReversed(0);
    // A list stacks its messages up from its bottom edge by their heights, and a framed message
    // measures a whole screen (1 x 1, as any item): a list one screen high puts the message's
    // frame at the list's own place, here over the picture panel whose story it hides.
    list->SetPosition({0.1f, 0.5625f, 0.0f});
    list->SetSize({0.8f, 1.0f, 0.0f});
    list->Create();
    list->SetJustify(0);
    list->SetTextSize(0.04f);
    const Rgba white = {255, 255, 255, 255};
    list->SetStartColour(white);
    list->SetEndColour(white);
    // The language's text when it has one; the game's own words otherwise.
    std::string text = GetLocalizedText(kUnplayableText);
    if (text.empty() || text == kUnplayableText)
        text = "This mission cannot be played: its content (" + sectorId + ") is missing.";
    list->AddMessage(text.c_str());
    mUnplayable = list;
    // The story gives way to the message; HideUnplayable brings it back according to
    // mDetailsShown.
    if (mMap)
        mMap->ShowStory(mCurrent, 0);
}

void GameState_SelectMission::HideUnplayable()
{
    // Tested before the release, so that the story is touched only when a message was really up.
    if (mUnplayable && mMap)
        mMap->ShowStory(mCurrent, mDetailsShown);
    MenuReleaseItem(mUnplayable);
}

void GameState_SelectMission::HandleChoose()
{
    const MissionRecord& record = gRecords[mCurrent];
    if (!record.open)
        return;
    if (!mDetailsShown)
    {
        if (mMarkerSelected)
        {
            // The artworks of a completed mission: the sector names them, no mission starts.
            LaunchMission(record.sectorId);
            // LaunchMission has just marked a new mission going forward. Both marks are taken
            // back, or the next stage entry would run the mission file as if a mission had begun.
            if (GameProfile* profile = GetProfile())
            {
                profile->newMission = 0;
                profile->forwardEntry = 0;
            }
            SwitchTo(kGameStateArtworks);
            return;
        }
        mDetailsShown = 1;
        if (mMap)
            mMap->ShowDetails(mCurrent);
        return;
    }
    // Checked before the display or the profile changes, so a refusal leaves the player on the
    // open story.
    if (const std::string missing = SelectMissionMissingGroup(record.sectorId); !missing.empty())
    {
        // Launching would only lead through the label and the stage back to the main menu.
        std::fprintf(stderr, "Velmoran: the sector \"%s\" cannot be played: its group %s is missing; refused\n",
                     record.sectorId.c_str(), missing.c_str());
        std::fflush(stderr);
        ShowUnplayable(record.sectorId);
        return;
    }
    if (mMap)
    {
        mMap->ShowStory(mCurrent, 0);
        mMap->StopPicture(mCurrent);
    }
    // The sector must be set here: the hero question's entries do not call LaunchMission again.
    // The state change itself waits for HandleLaunching on a later frame.
    LaunchMission(record.sectorId);
    mLaunching = 1;
    if (mMap)
    {
        mMap->ShowTitlePanel(0);
        mMap->ShowOnlyTitle(-1);
    }
}

void GameState_SelectMission::HandleUp()
{
    // The first press closes the story; the next one, with no story open, brings up the question
    // about leaving.
    if (mDetailsShown)
    {
        mDetailsShown = 0;
        if (mMap)
            mMap->HideDetails(mCurrent);
        return;
    }
    if (mMap)
        mMap->ShowTitlePanel(0);
    mBackMenuOpen = 1;
    // A back menu closed earlier in the visit is kept and shown again. The hero menu is released
    // before a new one is built.
    if (!mBackMenuRoot)
    {
        ReleaseHeroMenu();
        BuildBackMenu();
    }
    if (mBackMenuCurrent)
        mBackMenuCurrent->Show();
    if (mMap)
        mMap->ShowOnlyTitle(-1);
    mLaunching = 0;
}

void GameState_SelectMission::HandleBackMenu()
{
    if (!mBackMenuCurrent)
    {
        ReleaseHeroMenu();
        BuildBackMenu();
        return;
    }
    if (gUp.IsTriggered())
    {
        CloseBackMenu();
        return;
    }
    W2dMenu* next = mBackMenuCurrent->HandleInput();
    // The yes entry has left the state: nothing of the visit is left.
    if (GetPending())
        return;
    // HandleInput names the menu to be current from now on; none means back to the root.
    mBackMenuCurrent = next ? HbCastTo<W2dGraphicMenu>(next) : mBackMenuRoot;
}

void GameState_SelectMission::HandleLaunching()
{
    // The hero question is asked only when the stored completed difficulty is above 0. At 0 or
    // below, or without a profile, the label state follows directly.
    const GameProfile* profile = GetProfile();
    if (!profile || profile->missionTable.words[MissionTable::kCompletedDifficulty] <= 0)
    {
        LaunchMission(gRecords[mCurrent].sectorId);
        SwitchTo(kGameStateLabel);
        return;
    }
    if (!mHeroMenuCurrent)
    {
        ReleaseBackMenu();
        BuildHeroMenu();
        return;
    }
    // Backing out returns to the map with the story closed. The hero menu is only hidden, so a
    // later launch finds it already built.
    if (gUp.IsTriggered())
    {
        mLaunching = 0;
        mDetailsShown = 0;
        mHeroMenuCurrent->Hide();
        if (mMap)
        {
            mMap->ShowTitlePanel(1);
            mMap->ShowOnlyTitle(mCurrent);
        }
        return;
    }
    W2dMenu* next = mHeroMenuCurrent->HandleInput();
    if (GetPending())
        return;
    mHeroMenuCurrent = next ? HbCastTo<W2dGraphicMenu>(next) : mHeroMenuRoot;
}

// ---- The selection ----------------------------------------------------------------------------------

int32_t GameState_SelectMission::MoveSelection(int32_t direction)
{
    // A closed neighbour stops the move; it is not skipped. From mission 1, right gives
    // neighbours[1] = 3, and if 3 is closed the result is 0 and nothing has changed.
    if (direction < 0 || direction > 3)
        return 0;
    const int32_t next = gRecords[mCurrent].neighbours[direction];
    if (next < 0 || next >= MoCampaignMap::kMissions || !gRecords[next].open)
        return 0;
    const int32_t from = mCurrent;
    mCurrent = next;
    if (mMap)
        mMap->MoveSelection(from, next);
    return 1;
}

void GameState_SelectMission::LaunchMission(const std::string& sectorId)
{
    const std::string line = "set_sector 0 " + GroupNameGetWorldPart(sectorId.c_str()) + " " +
                             GroupNameGetLevelPart(sectorId.c_str()) + " " + GroupNameGetSectorPart(sectorId.c_str()) +
                             " ";
    // Whatever the command answers: a refused line leaves the profile's sector as it was.
    if (HbCommandManager* commands = HbCommandManager::Instance())
        commands->ExecuteLine(line.c_str());
    StageEntryNewMission(GetProfile());
}

void GameState_SelectMission::SelectMarker()
{
    if (mMap)
        mMap->SetMarkerSelected(mCurrent, 1);
    mMarkerSelected = 1;
}

void GameState_SelectMission::DeselectMarker()
{
    // Must run before mCurrent changes, or the map would be told to deselect the marker of the
    // wrong mission.
    if (mMap)
        mMap->SetMarkerSelected(mCurrent, 0);
    mMarkerSelected = 0;
}

// ---- The confirmation menus -------------------------------------------------------------------------

W2dGraphicMenu* GameState_SelectMission::BuildConfirmation(const char* titleId, int32_t (*onNo)(void*),
                                                           int32_t (*onYes)(void*), int32_t back)
{
    auto* menu = new W2dGraphicMenu(nullptr);
    if (!menu)
        return nullptr;
    // This reference passes to the caller, which keeps the menu in its root field until
    // ReleaseMenu gives it back.
    menu->AddRef();
    // A question stands over the whole map: its lowest items above the map's highest.
    menu->SetLayerLift(MoCampaignMap::kHighestLayer + 1 - W2dGraphicMenu::kLowestLayer);
    // The entries name no menu: they go to the one opened here, so no other menu may be built
    // before MenuBuildEnd.
    MenuBuildBegin(menu, kMenuLayout);
    MenuAddEntry("TX_MENU_CONFIRM_NO_TXT", onNo, this);
    MenuAddEntry("TX_MENU_CONFIRM_YES_TXT", onYes, this);
    MenuBuildEnd();
    // Only the back question asks for this; the hero question is built without the key-hint bar.
    if (back)
    {
        menu->SetBoardControl(GameKeyHintBar());
        menu->SetBoardThemeId(4);
    }
    menu->SetTitleText(titleId, kMenuLayout);
    menu->SetPosition({0.1f, 0.3325f, 0.0f});
    menu->SetStep({0.0f, 0.0625f, 0.0f});
    menu->SetProperty(1, MenuEntryHighlight);
    menu->SetProperty(0, MenuEntryDim);
    menu->BuildFrame(0);
    return menu;
}

// Leaves the menu hidden, with root and current the same; HandleUp shows it after building.
void GameState_SelectMission::BuildBackMenu()
{
    ReleaseBackMenu();
    W2dGraphicMenu* menu =
        BuildConfirmation("TX_MENU_COMMON_BACK_TO_MAIN_TXT", MenuOnCloseBackMenu, MenuOnBackToMainMenu, 1);
    mBackMenuCurrent = mBackMenuRoot = menu;
    if (!menu)
        return;
    menu->HandleInput();
    menu->Show();
    menu->Hide();
}

void GameState_SelectMission::BuildHeroMenu()
{
    ReleaseHeroMenu();
    // Both answers go on with the launch: no plays the main hero, yes the bonus hero. Only the up
    // action backs out.
    W2dGraphicMenu* menu = BuildConfirmation("TX_MENU_PLAY_VOZUV_TXT", MenuOnPlayMainHero, MenuOnPlayBonusHero, 0);
    mHeroMenuCurrent = mHeroMenuRoot = menu;
    if (!menu)
        return;
    menu->Show();
    menu->HandleInput();
    menu->Hide();
}

// Does nothing when the root is null, so it may be called repeatedly. Both fields are cleared
// before the tree is taken down, so neither is left pointing at a released menu.
void GameState_SelectMission::ReleaseMenu(W2dGraphicMenu*& current, W2dGraphicMenu*& root)
{
    W2dGraphicMenu* held = root;
    current = nullptr;
    root = nullptr;
    if (!held)
        return;
    // The tree goes from its top, whichever of its menus was current.
    W2dMenu* top = held;
    while (top->GetParent())
        top = top->GetParent();
    top->Clear();
    top->Release();
}

void GameState_SelectMission::ReleaseBackMenu()
{
    ReleaseMenu(mBackMenuCurrent, mBackMenuRoot);
}

void GameState_SelectMission::ReleaseHeroMenu()
{
    ReleaseMenu(mHeroMenuCurrent, mHeroMenuRoot);
}

// Reached by the up action and by the no entry. The menu is hidden and not released, because in
// the second case its HandleInput is still running.
void GameState_SelectMission::CloseBackMenu()
{
    mBackMenuOpen = 0;
    if (mBackMenuCurrent)
        mBackMenuCurrent->Hide();
    if (mMap)
    {
        mMap->ShowTitlePanel(1);
        mMap->ShowOnlyTitle(mCurrent);
    }
}

// ---- Menu callbacks ---------------------------------------------------------------------------------

int32_t MenuOnBackToMainMenu(void* state)
{
    // The switch makes GetPending answer, which is how HandleBackMenu knows not to touch its menu
    // fields afterwards.
    if (GameState_SelectMission* selection = SelectionOf(state))
        selection->SwitchTo(kGameStateMainMenu);
    return 0;
}

int32_t MenuOnCloseBackMenu(void* state)
{
    if (GameState_SelectMission* selection = SelectionOf(state))
        selection->CloseBackMenu();
    return 1;
}

int32_t MenuOnPlayMainHero(void* state)
{
    return PlayWithHero(state, false);
}

int32_t MenuOnPlayBonusHero(void* state)
{
    return PlayWithHero(state, true);
}
