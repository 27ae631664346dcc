// The save and load screen: its items, the step sequence (list, choose, question, perform, not
// done, end), the cards of the carousel, the load and the save through the save manager, and the
// wait that shows a result.
#include "gamestatesaveload.h"

#include "boardcontrol.h"
#include "gameinputaction.h"
#include "gamekeyhintbar.h"
#include "gamemenu.h"
#include "gameprofile.h"
#include "gameservices.h"
#include "gamestatemanager.h"
#include "hbclock.h"
#include "hbinputmanager.h"
#include "mosavepicture.h"
#include "stageentry.h"
#include "w2dgraphicmenu.h"
#include "w2dlistgraphiccontainer.h"
#include "w2dsaveslotmenu.h"
#include "w2dsurfacegraphicitem.h"
#include "w2dtextgraphicitem.h"

#include <cstdio>
#include <strings.h>

namespace
{
// The state whose cards the carousel's callbacks reach; set while it is entered.
GameState_SaveLoad* gActive = nullptr;
// Stamp of the save whose card was chosen last. Load compares it with the header it reads again,
// to notice a save that changed after the list was made.
int32_t gChosenStamp = 0;

constexpr int32_t kTheme = 4;
constexpr float kCardWidth = 0.21875f;
constexpr float kCardGap = 0.27875f;
constexpr float kCardY = 0.29375f;

GameInputAction gMenuUp{"MENU_UP"};

int64_t Now()
{
    HbRealClock* clock = HbRealClock::Instance();
    return clock ? clock->mCurrentTime : 0;
}

int32_t OnYes(void* state)
{
    if (auto* owner = static_cast<GameState_SaveLoad*>(state))
        owner->Answer(1);
    return 1;
}

int32_t OnNo(void* state)
{
    if (auto* owner = static_cast<GameState_SaveLoad*>(state))
        owner->Answer(0);
    return 1;
}

/// The card's picture: the last of missions 2 to 7 whose result is 1, else the first.
int32_t PictureIndex(const MissionTable& missions)
{
    // The loop does not stop at the first hit, so the highest index wins: words 2 and 5 both at 1
    // give 5, and no hit gives 0.
    int32_t index = 0;
    for (int32_t i = 1; i <= 6; ++i)
        if (missions.words[i] == 1)
            index = i;
    return index;
}

int64_t SecondsToTicks(double seconds)
{
    // At a frequency of 10,000,000 ticks a second, 2.5 seconds become 25,000,000 ticks; a fraction
    // of a tick is cut off.
    return static_cast<int64_t>(seconds * static_cast<double>(HbPerformanceFrequency()));
}
} // namespace

GameState_SaveLoad::GameState_SaveLoad() : GameState(kGameStateSaveLoad) {}

GameState_SaveLoad::~GameState_SaveLoad()
{
    // A graph deleted while the screen is up takes its items with it.
    ReleaseItems();
    // SaveCardChosen reaches the state through this pointer, so it must not outlive the object.
    if (gActive == this)
        gActive = nullptr;
}

int32_t GameState_SaveLoad::Mode() const
{
    GameProfile* profile = GetProfile();
    return profile ? profile->saveLoadMode : 0;
}

// ---- Enter and leave -------------------------------------------------------------------------------

void GameState_SaveLoad::Enter()
{
    GameState::Enter();
    // Drops whatever an earlier showing left, so the pointers below can be overwritten without
    // losing a reference.
    ReleaseItems();
    for (StepEntry& entry : mSteps)
        entry = StepEntry();
    // Each pair is the step after "yes" and the step after "no". Ask copies the pair of the asking
    // step into kStepQuestion: from kStepConfirmOverwrite, "yes" leads to kStepPerform and "no" to
    // kStepBackToCards.
    mSteps[kStepList] = {kStepChoose, kStepEnd};
    mSteps[kStepConfirmOverwrite] = {kStepPerform, kStepBackToCards};
    mSteps[kStepPerform] = {kStepEnd, kStepNotDone};
    mSteps[kStepNotDone] = {kStepEnd, kStepList};
    mStep = kStepList;
    gActive = this;

    MenuCreateFullScreenPicture(&mBackground, "FE_INTRO_TEX");
    BuildMessageList();

    mYesNo = new W2dGraphicMenu(nullptr);
    if (mYesNo)
    {
        mYesNo->AddRef();
        MenuBuildBegin(mYesNo, {0.8f, 0.0625f, 0.0f});
        // "No" is added first, which makes it index 0, the entry Ask selects. Swapping these two
        // lines would make "yes" the preselected answer.
        MenuAddEntry("TX_MENU_CONFIRM_NO_TXT", OnNo, this);
        MenuAddEntry("TX_MENU_CONFIRM_YES_TXT", OnYes, this);
        MenuBuildEnd();
        mYesNo->SetPosition({0.1f, 0.36f, 0.0f});
        mYesNo->SetStep({0.0f, 0.0625f, 0.0f});
        mYesNo->SetProperty(1, MenuEntryHighlight);
        mYesNo->SetProperty(0, MenuEntryDim);
        mYesNo->BuildFrame(2);
        mYesNo->HandleInput();
        mYesNo->Hide();
    }
    // Holds no reference of its own: it follows the menu that HandleInput returns and falls back
    // to mYesNo.
    mYesNoCurrent = mYesNo;

    mCarousel = new W2dSaveSlotMenu(nullptr);
    if (mCarousel)
    {
        mCarousel->AddRef();
        // The step is 0.21875 + 0.27875 = 0.4975, so the first place starts at 0.5 - 0.109375 -
        // 0.4975 = -0.106875 and the next at 0.390625, which puts that card's middle at 0.5.
        const float step = kCardWidth + kCardGap;
        mCarousel->SetStep({step, 0.0f, 0.0f});
        // The current card, one step right of the first place, sits centred.
        mCarousel->SetPosition({0.5f - kCardWidth * 0.5f - step, kCardY, 0.0f});
    }

    mLastResult = 0;
    mHoldUntil = 0;
    mHolding = 0;
    gChosenStamp = 0;
    mNewProfile = 0;
    // -1 means no answer yet; 0 is "no" and 1 is "yes".
    mAnswer = -1;
    if (HbInputManager* input = HbInputManager::Instance())
        input->PushCommandContext("Menu");
}

void GameState_SaveLoad::BuildMessageList()
{
    MenuReleaseItem(mMessages);
    mMessages = new W2dMessageList("");
    if (!mMessages)
        return;
    mMessages->AddRef();
    mMessages->SetReversed(0);
    mMessages->SetPosition({0.1f, 0.8375f, 0.0f});
    mMessages->SetSize({0.8f, 0.1875f, 0.0f});
    mMessages->Create();
    mMessages->SetJustify(0);
    mMessages->SetTextSize(0.04f);
    const Rgba white = {255, 255, 255, 255};
    mMessages->SetStartColour(white);
    mMessages->SetEndColour(white);
}

void GameState_SaveLoad::Leave()
{
    if (HbInputManager* input = HbInputManager::Instance())
        input->PopCommandContext("Menu");
    PopTheme();
    ReleaseItems();
    // Save reads this flag to decide on the second write, so it has to be set again before each
    // showing that needs it.
    if (GameProfile* profile = GetProfile())
        profile->writeFile = 0;
    // Emptied after ReleaseItems, because the card entries carry pointers into this list.
    mSaves.clear();
    if (gActive == this)
        gActive = nullptr;
}

void GameState_SaveLoad::ReleaseItems()
{
    // Cleared first, as it may point at the menu released just below.
    mYesNoCurrent = nullptr;
    if (W2dGraphicMenu* menu = mYesNo)
    {
        // Each member is nulled before its object is cleared and released, so Enter, Leave and the
        // destructor can all call this in turn without a double release.
        mYesNo = nullptr;
        menu->Clear();
        menu->Release();
    }
    if (W2dSaveSlotMenu* carousel = mCarousel)
    {
        mCarousel = nullptr;
        carousel->Clear();
        carousel->Release();
    }
    MenuReleaseItem(mMessages);
    MenuReleaseItem(mBackground);
    MenuReleaseItem(mProfileCard);
    mMessage.clear();
}

// ---- Messages and questions --------------------------------------------------------------------------

void GameState_SaveLoad::ShowMessage(const char* textId)
{
    mMessage = textId;
    if (!mMessages)
        return;
    mMessages->RemoveAllChildren();
    mMessages->AddMessage(MessageFormat(GetLocalizedText(textId), 0, 0, 0, nullptr).c_str());
}

void GameState_SaveLoad::ClearMessage()
{
    mMessage.clear();
    if (mMessages)
        mMessages->RemoveAllChildren();
}

void GameState_SaveLoad::PushTheme()
{
    // The flag pairs one push with one pop. Ask may run while the theme pushed for the cards is
    // still up; the second push is then skipped, and the single PopTheme after the answer is
    // enough.
    if (mThemePushed)
        return;
    if (BoardControl* bar = GameKeyHintBar(); bar && bar->PushTheme(kTheme))
        mThemePushed = 1;
}

void GameState_SaveLoad::PopTheme()
{
    if (!mThemePushed)
        return;
    mThemePushed = 0;
    if (BoardControl* bar = GameKeyHintBar())
        bar->PopTheme(kTheme);
}

void GameState_SaveLoad::Ask()
{
    PushTheme();
    // Must run before mStep changes, since the answers belong to the step that asks.
    mSteps[kStepQuestion] = mSteps[mStep];
    mStep = kStepQuestion;
    mAnswer = -1;
    if (mYesNo)
    {
        // "No" first: a stray choose press keeps what is there.
        mYesNo->SetCurrentIndex(0);
        mYesNo->Show();
    }
    mYesNoCurrent = mYesNo;
}

// ---- Cards ---------------------------------------------------------------------------------------------

void GameState_SaveLoad::AddCard(const SaveHeader* record)
{
    // A null record makes the card for a new save, which shows the running profile's play time and
    // difficulty instead of stored ones.
    GameProfile* profile = GetProfile();
    if (!mCarousel || !profile)
        return;
    auto* card = new MoSavePicture("");
    if (!card)
        return;
    card->AddRef();
    if (record)
    {
        card->Build(PictureIndex(record->missions));
        card->SetName(record->profileName.c_str());
        card->SetPlayTime(SecondsToTicks(record->playSeconds));
        card->ShowHighlight(1);
        card->SetDifficulty(record->missions.words[MissionTable::kDifficulty]);
    }
    else
    {
        card->Build(0);
        card->SetName(GetLocalizedText("TX_MENU_SAVE_NEW_FILE_TXT").c_str());
        card->SetPlayTime(SecondsToTicks(profile->GetPlayTime()));
        card->SetDifficulty(profile->missionTable.words[MissionTable::kDifficulty]);
    }
    // A plain menu entry carries the card: a carousel's own Clear would take the shared arrows
    // away with every card removed.
    if (auto* entry = new W2dMenu(mCarousel))
    {
        entry->AddRef();
        entry->SetLabel(card);
        // The callback keeps the address of an element of mSaves, or null for the new save. The
        // list must therefore not grow or be cleared while entries exist.
        entry->SetCallback(SaveCardChosen, const_cast<SaveHeader*>(record), W2dMenu::kChoose);
        mCarousel->AddEntry(entry);
        entry->Release();
    }
    card->HbRoot::Release();
}

void GameState_SaveLoad::UpdateProfileCard()
{
    GameProfile* profile = GetProfile();
    if (!profile)
        return;
    if (mProfileCard)
    {
        // A further attempt in the same showing reuses the card, which a failed save has hidden;
        // the name is set again because another card may have been chosen since.
        mProfileCard->SetName(profile->profileName.c_str());
        mProfileCard->Show();
        return;
    }
    mProfileCard = new MoSavePicture("");
    if (!mProfileCard)
        return;
    mProfileCard->AddRef();
    mProfileCard->Build(PictureIndex(profile->missionTable));
    Vector size = {kCardWidth, 0.0f, 0.0f};
    // The height comes from the built card; the width is then forced to kCardWidth.
    mProfileCard->GetSize(&size);
    size.x = kCardWidth;
    mProfileCard->SetSize(size);
    // 0.5 - 0.109375 = 0.390625, the same place as the carousel's centred card.
    mProfileCard->SetPosition({0.5f - kCardWidth * 0.5f, kCardY, 0.0f});
    mProfileCard->ShowHighlight(1);
    mProfileCard->SetName(profile->profileName.c_str());
    mProfileCard->SetDifficulty(profile->missionTable.words[MissionTable::kDifficulty]);
    mProfileCard->SetPlayTime(SecondsToTicks(profile->GetPlayTime()));
    mProfileCard->Show();
}

int32_t GameState_SaveLoad::CardChosen(const SaveHeader* record)
{
    GameProfile* profile = GetProfile();
    if (!profile)
        return 0;
    // Choosing only fills in the profile and moves mStep; the load or save itself runs in a later
    // step of Update.
    if (Mode() == kModeLoad && record)
    {
        profile->sectorId.clear();
        profile->saveKey = record->fileName;
        profile->profileName = record->profileName;
        profile->secondsBefore = record->playSeconds;
        gChosenStamp = record->stamp;
    }
    else if (Mode() == kModeSave && record)
    {
        if (mStep == kStepChoose)
        {
            // Leaving kStepChoose here also makes the test further down fail, so an overwrite goes
            // through the question rather than straight to kStepPerform.
            mStep = kStepConfirmOverwrite;
            mNewProfile = 0;
        }
        // The current profile takes the name of the save it will overwrite.
        profile->saveKey = record->fileName;
        profile->profileName = record->profileName;
        gChosenStamp = record->stamp;
    }
    // Reached with the step unchanged by a load or by the new-save card. mNewProfile is set for
    // both, but kStepPerform reads it just when saving.
    if (mStep == kStepChoose)
    {
        mNewProfile = 1;
        mStep = kStepPerform;
    }
    return 1;
}

std::string GameState_SaveLoad::NewProfileName() const
{
    GameSaveManager* saves = GameSaveManager::Instance();
    // Starts one past the number of listed saves: with three saves the first try is "Profile4",
    // then "Profile5" if that is taken. There is no upper limit; the loop ends at the first free
    // name.
    for (size_t number = mSaves.size() + 1;; ++number)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "%s%zu", "Profile", number);
        // Taken when a listed save has the name or any file (even one that does not decode) has
        // its file name: that file would be overwritten. The write finds files without regard
        // to case, so names are compared so too.
        bool taken = false;
        for (const SaveHeader& save : mSaves)
            taken = taken || strcasecmp(save.profileName.c_str(), name) == 0;
        int32_t hasData = 0;
        // A file that is found counts as taken whatever hasData says.
        taken = taken || (saves && saves->FindSave(GameSaveManager::MakeFileName(name).c_str(), -1, &hasData));
        if (!taken)
            return name;
    }
}

// ---- Load and save ---------------------------------------------------------------------------------------

int32_t GameState_SaveLoad::Load()
{
    GameProfile* profile = GetProfile();
    GameSaveManager* saves = GameSaveManager::Instance();
    if (!profile || !saves)
        return 0;
    const char* key = profile->saveKey.c_str();
    int32_t hasData = 0;
    SaveHeader header;
    // The order matters: the header is read once the save is known to hold data, and its stamp is
    // compared once that read has succeeded.
    const bool chosen = saves->FindSave(key, profile->saveLoadSlot, &hasData) && hasData &&
                        saves->ReadSaveHeader(key, header, profile->saveLoadSlot) && header.stamp == gChosenStamp;
    if (!chosen)
    {
        // The save changed or went since the list was read.
        ShowMessage("TX_PCM6_0_7_TXT");
        HoldResult();
        return 0;
    }
    const int32_t loaded = saves->LoadProfile(key);
    ShowMessage(loaded ? "TX_M6_0_8_TXT" : "TX_PCM6_0_7_TXT");
    HoldResult();
    if (!loaded)
        return 0;
    // From here on the profile is changed; every failure above returns first, leaving its play
    // time, preferences and missions as this function found them.
    const SaveHeader& record = saves->GetHeader();
    profile->sectorId.clear();
    HbGameClock* clock = HbGameClock::Instance();
    // Play time is split in two: the start mark moves to the game clock's present counter, and the
    // seconds played earlier come from the save.
    profile->playStart = clock ? clock->mLastCounterValue : 0;
    profile->secondsBefore = record.playSeconds;
    // The whole preferences block is replaced by the saved one, so this field is carried across by
    // hand and put back before Apply.
    const int32_t reserved = profile->prefs.reserved;
    profile->prefs = record.prefs;
    profile->prefs.reserved = reserved;
    profile->prefs.Apply();
    profile->missionTable = record.missions;
    GameSaveManager::RestoreMissions(record, profile->GetMissions());
    return 1;
}

void GameState_SaveLoad::HoldResult()
{
    // The caller may set the next step at once; Update keeps drawing and does not run that step
    // until this time is reached.
    mHoldUntil = Now() + SecondsToTicks(kResultSeconds);
    mHolding = 1;
}

int32_t GameState_SaveLoad::Save()
{
    GameProfile* profile = GetProfile();
    GameSaveManager* saves = GameSaveManager::Instance();
    // The checkpoint comes first, and the profile is written after it only if it succeeded and
    // writeFile is set. A nonzero result also proves that saves is not null.
    int32_t result = saves ? saves->SaveCheckpoint() : 0;
    if (result && profile && profile->writeFile)
        result = saves->SaveCurrentProfile();
    ShowMessage(result ? "TX_M5_1_3_TXT" : "TX_PCM5_0_9_TXT");
    HoldResult();
    return result;
}

// ---- The frame ---------------------------------------------------------------------------------------------

void GameState_SaveLoad::SwitchBack()
{
    // Falls through to the main menu when there is no previous state or the switch to it is
    // refused.
    GameState* previous = GetPrevious();
    if (previous && SwitchTo(previous->GetId()))
        return;
    // Never left without a way out.
    SwitchTo(kGameStateMainMenu);
}

void GameState_SaveLoad::Update()
{
    // Each call draws a frame and then runs at most one step. A step picks its successor by
    // setting mStep, which the next call acts on, or the first one after a held result.
    GameServices& services = GameServicesTable();
    services.rendererBeginFrame();
    services.rendererEndFrame();
    // A result on the screen: drawn, and nothing read or done until its time has passed.
    if (mHolding)
    {
        if (Now() < mHoldUntil)
            return;
        mHolding = 0;
    }
    GameProfile* profile = GetProfile();
    const int32_t mode = Mode();

    switch (mStep)
    {
    case kStepQuestion:
    {
        if (mCarousel)
            mCarousel->Hide();
        int32_t answer = -1;
        // Going up counts as "no" and skips the menu's own input for this frame.
        if (gMenuUp.IsTriggered())
            answer = 0;
        else if (mYesNoCurrent)
        {
            // Reset just before the input is handled, so an answer read below was given in this
            // frame.
            mAnswer = -1;
            W2dMenu* next = mYesNoCurrent->HandleInput();
            auto* framed = next ? HbCastTo<W2dGraphicMenu>(next) : nullptr;
            // A null result or a menu of another class sends the input back to mYesNo.
            mYesNoCurrent = framed ? framed : mYesNo;
            answer = mAnswer;
        }
        if (answer < 0)
            break;
        if (mYesNo)
            mYesNo->Hide();
        // After a failed save, for example, the pair copied from kStepNotDone gives kStepEnd for
        // "yes" and kStepList for "no".
        mStep = answer ? mSteps[kStepQuestion].yes : mSteps[kStepQuestion].no;
        PopTheme();
        break;
    }
    case kStepChoose:
        if (mYesNo)
            mYesNo->Hide();
        if (gMenuUp.IsTriggered())
        {
            // Names the state kStepEnd switches to if the player confirms leaving a save; a load
            // that was not done ignores it and goes back to the caller.
            if (profile)
                profile->saveLoadWord = kGameStateSelectMission;
            if (mCarousel)
                mCarousel->Hide();
            mStep = kStepNotDone;
            break;
        }
        // Choosing a card in here calls SaveCardChosen, which may already move mStep on.
        if (mCarousel)
            mCarousel->HandleInput();
        break;
    case kStepList:
    {
        // The cards go before the records they point at.
        if (mCarousel)
            mCarousel->RemoveAllEntries();
        mSaves.clear();
        if (GameSaveManager* saves = GameSaveManager::Instance())
            saves->ListSaves(mSaves, profile ? profile->saveLoadSlot : -1);
        // Nothing to load: the message is held, and as mLastResult is still 0, kStepEnd then
        // returns to the caller. When saving, an empty list is fine, as the new-save card follows.
        if (mSaves.empty() && mode == kModeLoad)
        {
            ShowMessage("TX_PCM6_0_2_TXT");
            HoldResult();
            mStep = kStepEnd;
            break;
        }
        // Runs after the list is complete, because growing it could move the records the cards
        // point at.
        for (const SaveHeader& save : mSaves)
            AddCard(&save);
        if (mode == kModeSave)
            AddCard(nullptr);
        ClearMessage();
        if (mCarousel)
            mCarousel->Show();
        PushTheme();
        ShowMessage("TX_MENU_SAVE_LOAD_SELECT_TXT");
        mStep = kStepChoose;
        break;
    }
    case kStepConfirmOverwrite:
        ShowMessage("TX_M5_1_2_TXT");
        Ask();
        break;
    case kStepPerform:
        // The theme is still up after a direct choice and already gone after a question; PopTheme
        // copes with both.
        PopTheme();
        if (mCarousel)
            mCarousel->Hide();
        if (mYesNo)
            mYesNo->Hide();
        if (mode == kModeLoad)
            mLastResult = Load();
        else
        {
            // The name has to be settled before the card shows it and the save uses it.
            if (mNewProfile && profile)
                profile->profileName = NewProfileName();
            UpdateProfileCard();
            mLastResult = Save();
        }
        if (mLastResult)
            mStep = kStepEnd;
        else
        {
            // The failure message is held first; after that kStepNotDone puts its question.
            mStep = kStepNotDone;
            if (mProfileCard)
                mProfileCard->Hide();
        }
        break;
    case kStepNotDone:
        if (mLastResult == 1)
        {
            mStep = kStepEnd;
            break;
        }
        ShowMessage(mode == kModeLoad ? "TX_M6_0_9_TXT" : "TX_M5_1_4_TXT");
        Ask();
        break;
    case kStepEnd:
    {
        if (mode == kModeLoad)
        {
            // A load that was not done always goes back to the caller.
            if (mLastResult == 0)
            {
                SwitchBack();
                return;
            }
            // Only a load that succeeded gets here, with the profile already filled by Load.
            StageEntryLoadSave(profile);
        }
        // 0 returns to the caller, the stage is asked for through the profile, and another id is
        // switched to directly, with the caller as the fallback. A nonzero value implies a
        // profile, so the stage branch can use it unchecked.
        const int32_t next = profile ? profile->saveLoadWord : 0;
        if (next == 0)
            SwitchBack();
        else if (next == kGameStateStage)
            profile->RequestStage("", "");
        else if (!SwitchTo(next))
            SwitchBack();
        return;
    }
    case kStepBackToCards:
        // Shows the same cards again without reading the saves anew, unlike kStepList.
        ShowMessage("TX_MENU_SAVE_LOAD_SELECT_TXT");
        PushTheme();
        if (mCarousel)
            mCarousel->Show();
        mStep = kStepChoose;
        break;
    default:
        // A step without actions would hold the screen for ever.
        mStep = kStepEnd;
        break;
    }
}

// ---- Callbacks -------------------------------------------------------------------------------------------

int32_t SaveCardChosen(void* record)
{
    GameStateManager* manager = GameStateManager::Existing();
    GameState* current = manager ? manager->GetCurrentState() : nullptr;
    // A choice counts only while the entered screen is also the manager's current state and has a
    // profile; otherwise 0 is returned and nothing changes.
    if (!gActive || current != gActive || !current->GetProfile())
        return 0;
    return gActive->CardChosen(static_cast<const SaveHeader*>(record));
}

int32_t SaveLoadChosenStamp()
{
    // Enter sets it to 0 and choosing a listed save replaces it. Leave does not clear it, so it
    // can still be read after the screen has closed.
    return gChosenStamp;
}
