// The save and load screen driven frame by frame through the game manager with injected menu keys
// on a stepped performance counter: save mode's cards with the new-file card last and its
// "Profile" name (never one a save has), an overwrite asked and answered both ways, backing out,
// a load that restores the profile and one whose save changed since the list, load mode with no
// saves, and each result held on the screen for 4 s of frames that take no input.
#include "framecheck.h"
#include "frontend_fixture.h"
#include "gamesavemanager.h"
#include "gamestatesaveload.h"
#include "hbclock.h"
#include "hbuserfolder.h"
#include "mosavepicture.h"
#include "w2dframedpanel.h"
#include "w2dlistgraphiccontainer.h"
#include "w2dsaveslotmenu.h"
#include "w2dsurfacegraphicitem.h"
#include "w2dtextgraphicitem.h"
#include "win32keyboard.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fetest
{
namespace gamestatesaveload_test
{
namespace
{
namespace fs = std::filesystem;

const int64_t kT0 = uitest::Ticks(50.0);
const int64_t kFrame = uitest::Ticks(1.0 / 60.0);
/// The drive mode's step: a quarter of a second of counter a frame.
const int64_t kDriveStep = 2500000;

std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SaveLoad : public FrontEndTest
{
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        if (HasFatalFailure())
            return;
        Texts({"TX_MENU_CONFIRM_NO_TXT", "TX_MENU_CONFIRM_YES_TXT", "TX_MENU_SAVE_NEW_FILE_TXT"});
        GameKeyHintBar()->CreateThemes();
        HbUserFolderSet("player");
        Win32TestSetPerformanceCounter(kT0);
        HbRealClock::Instance()->Tick();
        mInput = std::make_unique<uitest::InjectedInput>();
        HbInputManager* input = HbInputManager::Instance();
        input->PushCommandContext("Menu");
        const std::pair<const char*, const char*> bindings[] = {
            {"MENU_NEXT", "VK_DOWN"}, {"MENU_PREVIOUS", "VK_UP"},      {"MENU_CHOOSE", "VK_RETURN"},
            {"MENU_UP", "VK_BACK"},   {"MENU_NEXT_VALUE", "VK_RIGHT"}, {"MENU_PREVIOUS_VALUE", "VK_LEFT"},
        };
        for (const auto& [action, key] : bindings)
            ASSERT_TRUE(mInput->Bind(action, key));
        input->PopCommandContext("Menu");

        mCaller = new BareState(kGameStateMainMenu);
        mScreen = new GameState_SaveLoad();
        mSelect = new BareState(kGameStateSelectMission);
        mCaller->AddTransition(mScreen, 0);
        mScreen->AddTransition(mCaller, 0);
        mScreen->AddTransition(mSelect, 0);
        mSelect->AddTransition(mScreen, 0);
        mCaller->SetProfile(mProfile);
        // The saves are written with the fixture's bare state holding the profile.
        mManager->SetCurrentState(mState);
    }

    void TearDown() override
    {
        GameState* current = mManager->GetCurrentState();
        if (current && current != mState && current->IsEntered())
            current->Leave();
        mManager->SetCurrentState(nullptr);
        delete mCaller; // and the screen and the mission selection
        if (GameSaveManager* saves = GameSaveManager::Existing())
            saves->Release();
        HbUserFolderSet(std::string());
        mInput.reset();
        Win32TestUseRealPerformanceCounter();
        FrontEndTest::TearDown();
    }

    /// A save file of a profile of that name: its play time, the missions done (counted from 1)
    /// and the difficulty.
    fs::path MakeSave(const std::string& name, int32_t seconds, std::initializer_list<int32_t> done = {},
                      int32_t difficulty = 1)
    {
        const Kept saved = CopyOf(*mProfile);
        mProfile->profileName = name;
        mProfile->secondsBefore = seconds;
        mProfile->missionTable.Reset();
        for (int32_t mission : done)
            mProfile->missionTable.words[mission - 1] = 1;
        mProfile->missionTable.words[MissionTable::kDifficulty] = difficulty;
        mProfile->prefs.musicVolume = 0.5f;
        GameSaveManager* saves = GameSaveManager::Instance();
        EXPECT_EQ(saves->SaveCheckpoint(), 1);
        EXPECT_EQ(saves->SaveCurrentProfile(), 1);
        saves->Release();
        Restore(saved);
        return fs::path("player") / GameSaveManager::MakeFileName(name.c_str());
    }

    /// The profile's fields a save carries.
    struct Kept
    {
        std::string name;
        int32_t seconds;
        MissionTable missions;
        float music;
    };
    Kept CopyOf(const GameProfile& profile)
    {
        return {profile.profileName, profile.secondsBefore, profile.missionTable, profile.prefs.musicVolume};
    }
    void Restore(const Kept& kept)
    {
        mProfile->profileName = kept.name;
        mProfile->secondsBefore = kept.seconds;
        mProfile->missionTable = kept.missions;
        mProfile->prefs.musicVolume = kept.music;
    }

    /// The caller switches to the screen in the mode, with the state to go to after it.
    void Open(int32_t mode, int32_t next, int32_t writeFile = 1)
    {
        mProfile->saveLoadMode = mode;
        mProfile->saveLoadWord = next;
        mProfile->writeFile = writeFile;
        mManager->SetCurrentState(mCaller);
        ASSERT_EQ(mCaller->SwitchTo(kGameStateSaveLoad), 1);
        mManager->SetCurrentState(mScreen);
    }

    /// One game-manager tick a step (a sixtieth of a second) on, with the keys held for it.
    void Frame(std::initializer_list<uint8_t> keys = {}, int64_t step = kFrame)
    {
        Win32TestAdvancePerformanceCounter(step);
        HbRealClock::Instance()->Tick();
        for (uint8_t key : keys)
            mInput->Press(key);
        mManager->Tick();
        for (uint8_t key : keys)
            mInput->Lift(key);
    }
    /// Frames without keys for the seconds (menus open, moves end).
    void Idle(double seconds)
    {
        for (double t = 0.0; t < seconds; t += 1.0 / 60.0)
            Frame();
    }

    /// Frames at the step while the result just shown is held, choose and back-up pressed in
    /// turn: the message and the step stay as they are, the carousel and the question hidden,
    /// until the frame that goes on. How many frames that took, that one included.
    int ResultFrames(int64_t step)
    {
        EXPECT_EQ(mScreen->IsHolding(), 1) << "no result held";
        const std::string message = mScreen->GetMessage();
        const int32_t held = mScreen->GetStep();
        int frames = 0;
        while (mScreen->IsHolding() && frames < 1000)
        {
            Frame({frames % 2 ? uint8_t(VK_BACK) : uint8_t(VK_RETURN)}, step);
            ++frames;
            if (!mScreen->IsHolding())
                break;
            EXPECT_EQ(mScreen->GetMessage(), message) << "frame " << frames;
            EXPECT_EQ(mScreen->GetStep(), held) << "frame " << frames;
            EXPECT_TRUE(!mScreen->GetYesNoMenu() || !mScreen->GetYesNoMenu()->IsShown()) << "frame " << frames;
            EXPECT_EQ(Current(), kGameStateSaveLoad) << "frame " << frames;
        }
        return frames;
    }
    /// The result stayed 4 s on the real clock and went on in the first frame past them.
    static void ExpectFourSeconds(int frames, int64_t step)
    {
        EXPECT_GE(frames * step, uitest::Ticks(4.0)) << frames << " frames";
        EXPECT_LT((frames - 1) * step, uitest::Ticks(4.0)) << frames << " frames";
    }

    std::vector<std::string> CardNames() const
    {
        std::vector<std::string> names;
        W2dSaveSlotMenu* carousel = mScreen->GetCarousel();
        for (int32_t i = 0; carousel && i < carousel->GetEntryCount(); ++i)
        {
            auto* card = HbCastTo<MoSavePicture>(carousel->GetEntry(i)->GetLabel());
            names.push_back(card && card->GetNameText() ? card->GetNameText()->GetText() : "?");
        }
        return names;
    }

    /// Answers the question on screen: "no" is the current entry, "yes" one step down.
    void AnswerQuestion(bool yes)
    {
        ASSERT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepQuestion);
        Idle(0.5);
        if (yes)
        {
            Frame({VK_DOWN});
            Idle(0.2);
        }
        Frame({VK_RETURN});
    }

    std::unique_ptr<uitest::InjectedInput> mInput;
    BareState* mCaller = nullptr;
    GameState_SaveLoad* mScreen = nullptr;
    BareState* mSelect = nullptr;
};

TEST_F(SaveLoad, SaveModeWithTwoSavesShowsThreeCardsAndTheNewFileCardMakesProfile3)
{
    MakeSave("Ann", 100, {1, 2, 4});
    MakeSave("Bob", 200, {}, 2);
    mProfile->profileName = "Current";
    Open(GameState_SaveLoad::kModeSave, kGameStateSelectMission);
    EXPECT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepList);
    Frame();
    ASSERT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepChoose);
    EXPECT_EQ(CardNames(), (std::vector<std::string>{"Ann", "Bob", "TX_MENU_SAVE_NEW_FILE_TXT"}));
    EXPECT_EQ(mScreen->GetMessage(), "TX_MENU_SAVE_LOAD_SELECT_TXT");
    EXPECT_EQ(mScreen->IsThemePushed(), 1);
    EXPECT_EQ(GameKeyHintBar()->GetTopThemeId(), 4);
    // The picture of the last mission done with result 1, mission 1 not counted: missions 1, 2
    // and 4 give the fourth picture; none done, the first.
    auto card = [&](int32_t i) { return HbCastTo<MoSavePicture>(mScreen->GetCarousel()->GetEntry(i)->GetLabel()); };
    EXPECT_EQ(card(0)->GetPicture()->GetTextureId(), "FE_MISSION4_PIC_TEX");
    EXPECT_EQ(card(1)->GetPicture()->GetTextureId(), "FE_MISSION1_PIC_TEX");

    // The new-file card is one step back from the first.
    Frame({VK_LEFT});
    Idle(0.3);
    Frame({VK_RETURN});
    EXPECT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepPerform);
    EXPECT_EQ(mScreen->GetNewProfileFlag(), 1);
    Frame();
    EXPECT_EQ(mProfile->profileName, "Profile3");
    EXPECT_TRUE(fs::exists("player/Velmoran_Profile3.sav"));
    EXPECT_EQ(mScreen->GetMessage(), "TX_M5_1_3_TXT");
    EXPECT_EQ(mScreen->IsThemePushed(), 0);
    EXPECT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepEnd);
    ExpectFourSeconds(ResultFrames(kFrame), kFrame);
    EXPECT_EQ(Current(), kGameStateSelectMission);
    EXPECT_EQ(mProfile->writeFile, 0) << "cleared by Leave";
    EXPECT_EQ(mProfile->loadRequest, 0);
}

TEST_F(SaveLoad, EachArrowBesideTheCardsPointsAwayFromThemAtTheRealFrameStepAndTheDrivesStep)
{
    // The arrows' picture points up: its upper half red, its lower half blue. Turned, the left
    // arrow shows the red half on its left and the right arrow on its right.
    constexpr uint32_t kRed = 0xFFE03020u, kBlue = 0xFF2040E0u;
    std::vector<uint32_t> texels(16 * 16);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = i < texels.size() / 2 ? kRed : kBlue;
    mResources->ImageTexture("FE_HIT_TEX", 16, 16, texels);
    RealFrames();
    // Two saves and the new file's card: the carousel turns both ways, and shows both arrows.
    MakeSave("Ann", 100);
    MakeSave("Bob", 200);
    for (const int64_t step : {kFrame, kDriveStep})
    {
        SCOPED_TRACE(step == kFrame ? "a sixtieth of a second" : "the drive's step");
        Open(GameState_SaveLoad::kModeSave, kGameStateSelectMission);
        // The arrows fade in over a second.
        for (int64_t t = 0; t < uitest::Ticks(1.5); t += step)
            Frame({}, step);
        int32_t width = 0, height = 0;
        const std::vector<uint32_t> actual = ReadScreen(&width, &height);
        ASSERT_EQ(actual.size(), size_t(width) * size_t(height));
        // The arrows' squares as the carousel placed them this frame, away from their edges and
        // from the line between the halves (the texture's filtering blurs those).
        std::vector<uint32_t> expected = actual;
        int compared = 0;
        const struct
        {
            W2dPictureItem* arrow;
            bool redOnTheRight;
        } arrows[] = {{W2dSaveSlotMenu::GetLeftArrow(), false}, {W2dSaveSlotMenu::GetRightArrow(), true}};
        for (const auto& a : arrows)
        {
            ASSERT_NE(a.arrow, nullptr);
            ASSERT_FALSE(a.arrow->IsHidden());
            Vector at{}, size{};
            a.arrow->GetPosition(&at);
            a.arrow->GetSize(&size);
            const float left = at.x * float(width), top = at.y * float(height);
            const float w = size.x * float(width), h = size.y * float(height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const float px = float(x) + 0.5f - left, py = float(y) + 0.5f - top;
                    if (px < 2.0f || px > w - 2.0f || py < 2.0f || py > h - 2.0f || std::fabs(px - w * 0.5f) < 4.0f)
                        continue;
                    expected[size_t(y) * size_t(width) + size_t(x)] = (px > w * 0.5f) == a.redOnTheRight ? kRed : kBlue;
                    ++compared;
                }
        }
        EXPECT_GT(compared, 1000);
        EXPECT_EQ(framecheck::CheckFrame(step == kFrame ? "app_save_load_arrows" : "app_save_load_arrows_drive", width,
                                         height, actual, expected, 8),
                  "");
        mScreen->Leave();
        mManager->SetCurrentState(mState);
    }
}

TEST_F(SaveLoad, ANewSaveNeverTakesTheNameOfAnExistingOne)
{
    MakeSave("Ann", 10);
    MakeSave("Profile3", 20);
    const std::string third = Bytes("player/Velmoran_Profile3.sav");
    Open(GameState_SaveLoad::kModeSave, kGameStateSelectMission);
    Frame();
    Frame({VK_LEFT});
    Idle(0.3);
    Frame({VK_RETURN});
    Frame();
    EXPECT_EQ(mProfile->profileName, "Profile4");
    EXPECT_EQ(Bytes("player/Velmoran_Profile3.sav"), third);
    EXPECT_TRUE(fs::exists("player/Velmoran_Profile4.sav"));
}

TEST_F(SaveLoad, ANewSaveNameIsTakenWhateverTheCaseOfTheSaveOrFileHoldingIt)
{
    // Listed: Ann and a save whose profile is "PROFILE3" (its file renamed); not listed: a
    // file that does not decode, whose name differs from "Profile4"'s file only in case.
    MakeSave("Ann", 10);
    fs::rename(MakeSave("PROFILE3", 20), "player/Velmoran_x.sav");
    std::ofstream("player/VELMORAN_PROFILE4.SAV", std::ios::binary) << "keep";
    Open(GameState_SaveLoad::kModeSave, kGameStateSelectMission);
    Frame();
    Frame({VK_LEFT});
    Idle(0.3);
    Frame({VK_RETURN});
    Frame();
    EXPECT_EQ(mProfile->profileName, "Profile5");
    EXPECT_EQ(Bytes("player/VELMORAN_PROFILE4.SAV"), "keep");
    EXPECT_TRUE(fs::exists("player/Velmoran_Profile5.sav"));
}

TEST_F(SaveLoad, OverwritingAsksFirstNoReturnsToTheCardsAndYesOverwrites)
{
    const fs::path ann = MakeSave("Ann", 100);
    const std::string before = Bytes(ann);
    mProfile->profileName = "Current";
    mProfile->secondsBefore = 500;
    Open(GameState_SaveLoad::kModeSave, kGameStateSelectMission);
    Frame();
    Frame({VK_RETURN});
    ASSERT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepConfirmOverwrite);
    EXPECT_EQ(mProfile->profileName, "Ann") << "the profile takes the name of the save it would overwrite";
    EXPECT_EQ(mScreen->GetNewProfileFlag(), 0);
    Frame();
    EXPECT_EQ(mScreen->GetMessage(), "TX_M5_1_2_TXT");
    EXPECT_EQ(mScreen->IsThemePushed(), 1);
    // The question's frame and its text's box stand on the screen.
    ASSERT_NE(mScreen->GetMessageLine(), nullptr);
    auto* frame = HbCastTo<W2dFramedPanel>(mScreen->GetMessageLine()->GetChild(0));
    ASSERT_NE(frame, nullptr);
    auto* text = HbCastTo<W2dTextGraphicItem>(frame->GetContent());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(FramedTextOffTheScreen(frame, text), "");

    AnswerQuestion(false);
    EXPECT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepBackToCards);
    Frame();
    EXPECT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepChoose);
    EXPECT_EQ(mScreen->GetMessage(), "TX_MENU_SAVE_LOAD_SELECT_TXT");
    EXPECT_EQ(Bytes(ann), before) << "nothing saved";
    EXPECT_EQ(Current(), kGameStateSaveLoad);

    Frame({VK_RETURN});
    Frame();
    AnswerQuestion(true);
    EXPECT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepPerform);
    Frame();
    SaveHeader header;
    ASSERT_EQ(GameSaveManager::Instance()->ReadSaveHeader(ann.filename().c_str(), header, -1), 1);
    EXPECT_EQ(header.playSeconds, 500);
    ExpectFourSeconds(ResultFrames(kFrame), kFrame);
    EXPECT_EQ(Current(), kGameStateSelectMission);
}

TEST_F(SaveLoad, AQuestionAfterAYesStartsOnNoSoAStrayChooseKeepsThePlayerOnTheScreen)
{
    // Yes to the overwrite, but the save's file has become a folder since the list was read:
    // the save fails and the screen asks whether to go on without saving.
    MakeSave("Ann", 100);
    Open(GameState_SaveLoad::kModeSave, kGameStateSelectMission);
    Frame();
    Frame({VK_RETURN});
    Frame();
    AnswerQuestion(true);
    ASSERT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepPerform);
    fs::remove("player/Velmoran_Ann.sav");
    fs::create_directories("player/Velmoran_Ann.sav");
    Frame();
    EXPECT_EQ(mScreen->GetMessage(), "TX_PCM5_0_9_TXT");
    ResultFrames(kFrame);
    ASSERT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepQuestion);
    EXPECT_EQ(mScreen->GetMessage(), "TX_M5_1_4_TXT");
    Idle(0.5);
    Frame({VK_RETURN});
    EXPECT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepList) << "no: the saves again";
    Frame();
    EXPECT_EQ(Current(), kGameStateSaveLoad);
}

TEST_F(SaveLoad, TheQuestionsAnswersAreOnTheirRowsFromTheFirstFrameTheyShow)
{
    // The overwrite question, asked twice: every frame at the real frame step, from the one the
    // question shows in.
    MakeSave("Ann", 100);
    Open(GameState_SaveLoad::kModeSave, kGameStateSelectMission);
    Frame();
    // The answers seen over a run of frames.
    auto watch = [&](int frames, std::initializer_list<uint8_t> first)
    {
        int seen = 0;
        for (int i = 0; i < frames; ++i)
        {
            if (i == 0)
                Frame(first);
            else
                Frame();
            EXPECT_EQ(AnswerOffItsRow(mScreen->GetYesNoMenu(), &seen), "") << "frame " << i;
        }
        return seen;
    };
    EXPECT_GT(watch(40, {VK_RETURN}), 0);
    ASSERT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepQuestion);
    EXPECT_EQ(mScreen->GetMessage(), "TX_M5_1_2_TXT");
    watch(20, {VK_RETURN}); // no: back to the cards
    EXPECT_GT(watch(40, {VK_RETURN}), 0); // asked again
    ASSERT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepQuestion);
}

TEST_F(SaveLoad, BackingOutAsksWhetherToGoOnAndALoadNotDoneGoesBackToTheCaller)
{
    MakeSave("Ann", 100);
    const struct
    {
        int32_t mode;
        int32_t next;
        const char* question;
        int32_t after;
    } cases[] = {
        {GameState_SaveLoad::kModeSave, kGameStateMainMenu, "TX_M5_1_4_TXT", kGameStateSelectMission},
        {GameState_SaveLoad::kModeLoad, kGameStateSelectMission, "TX_M6_0_9_TXT", kGameStateMainMenu},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        Open(c.mode, c.next);
        Frame();
        Frame({VK_BACK});
        EXPECT_EQ(mProfile->saveLoadWord, kGameStateSelectMission);
        EXPECT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepNotDone);
        Frame();
        EXPECT_EQ(mScreen->GetMessage(), c.question);
        AnswerQuestion(true);
        Frame();
        EXPECT_EQ(Current(), c.after);
        EXPECT_EQ(mProfile->loadRequest, 0);
        mManager->GetCurrentState()->Leave();
    }
    // "No" lists the saves again.
    Open(GameState_SaveLoad::kModeSave, kGameStateSelectMission);
    Frame();
    Frame({VK_BACK});
    Frame();
    AnswerQuestion(false);
    EXPECT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepList);
    Frame();
    EXPECT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepChoose);
    EXPECT_EQ(CardNames().size(), 2u);
}

TEST_F(SaveLoad, ALoadTakesTheSaveIntoTheProfileAndAChangedSaveFails)
{
    MissionManager& missions = mProfile->GetMissions();
    auto objective = [&missions](int32_t id, int32_t done)
    {
        auto* made = new Objective();
        made->mId = id;
        made->mDone = done;
        made->AddRef();
        missions.SetObjective(made);
        made->Release();
    };
    missions.mNumber = 3;
    objective(0, 1);
    objective(3, 0);
    MakeSave("Ann", 3700, {1, 2}, 2);
    // The mission in play when the load comes: another one.
    missions.Reset();
    missions.mNumber = 5;
    objective(1, 0);
    mProfile->profileName = "Current";
    mProfile->prefs.musicVolume = 1.0f;
    Open(GameState_SaveLoad::kModeLoad, kGameStateSelectMission);
    Frame();
    EXPECT_EQ(CardNames(), std::vector<std::string>{"Ann"}) << "no new-file card when loading";
    Frame({VK_RETURN});
    EXPECT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepPerform);
    EXPECT_EQ(mProfile->saveKey, "Velmoran_Ann.sav");
    Frame();
    EXPECT_EQ(mScreen->GetMessage(), "TX_M6_0_8_TXT");
    EXPECT_EQ(mProfile->profileName, "Ann");
    EXPECT_EQ(mProfile->secondsBefore, 3700);
    EXPECT_EQ(mProfile->prefs.musicVolume, 0.5f);
    EXPECT_EQ(mProfile->missionTable.words[1], 1);
    EXPECT_EQ(mProfile->missionTable.words[MissionTable::kDifficulty], 2);
    EXPECT_EQ(missions.GetMissionNumber(), 3);
    EXPECT_EQ(missions.GetObjectiveCount(), 2);
    EXPECT_EQ(missions.IsObjectiveDone(0), 1);
    ASSERT_NE(missions.GetObjective(3), nullptr);
    EXPECT_EQ(missions.IsObjectiveDone(3), 0);
    EXPECT_EQ(missions.GetObjective(1), nullptr) << "the save's objectives, not the ones in play";
    ExpectFourSeconds(ResultFrames(kFrame), kFrame);
    EXPECT_EQ(mProfile->loadRequest, 1);
    EXPECT_EQ(Current(), kGameStateSelectMission);
    EXPECT_NE(GameSaveManager::Instance()->GetStream(), nullptr) << "the hero's part waits for the stage";
    mSelect->Leave();

    // The same save written again after the list was read: its stamp differs.
    mProfile->loadRequest = 0;
    mProfile->profileName = "Current";
    Open(GameState_SaveLoad::kModeLoad, kGameStateSelectMission);
    Frame();
    Frame({VK_RETURN});
    ASSERT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepPerform);
    mManager->SetCurrentState(mState);
    HbRealClock::Instance()->mCurrentTime += 12345;
    MakeSave("Ann", 3800);
    mManager->SetCurrentState(mScreen);
    Frame();
    EXPECT_EQ(mScreen->GetMessage(), "TX_PCM6_0_7_TXT");
    EXPECT_EQ(mScreen->GetLastResult(), 0);
    EXPECT_EQ(mProfile->secondsBefore, 3700) << "not the changed save's";
    ResultFrames(kFrame);
    EXPECT_EQ(mScreen->GetMessage(), "TX_M6_0_9_TXT");
    AnswerQuestion(true);
    Frame();
    EXPECT_EQ(Current(), kGameStateMainMenu) << "back to the caller";
    EXPECT_EQ(mProfile->loadRequest, 0);
}

TEST_F(SaveLoad, EachResultStaysFourSecondsTakingNoInputAtTheFrameStepAndTheDrivesStep)
{
    // Load mode with only saves that cannot be read (garbled, cut short, empty): no saved game.
    // A load whose save was cut short after the list was read, and a save the player's folder
    // refuses (a folder in the way of its file): each result, then the not-done question.
    const std::string good = Bytes(MakeSave("Ann", 100));
    std::string garbled = good;
    for (size_t i = 0; i < 4; ++i)
        garbled[i] = char(0x7F);
    for (const int64_t step : {kFrame, kDriveStep})
    {
        SCOPED_TRACE(step == kFrame ? "a sixtieth of a second a frame" : "the drives' step");
        fs::remove_all("player");
        fs::create_directories("player");
        std::ofstream("player/Velmoran_Gar.sav", std::ios::binary) << garbled;
        std::ofstream("player/Velmoran_Cut.sav", std::ios::binary) << good.substr(0, 1000);
        std::ofstream("player/Velmoran_Nil.sav", std::ios::binary);

        Open(GameState_SaveLoad::kModeLoad, kGameStateSelectMission);
        Frame({}, step);
        EXPECT_EQ(mScreen->GetMessage(), "TX_PCM6_0_2_TXT");
        ExpectFourSeconds(ResultFrames(step), step);
        EXPECT_EQ(Current(), kGameStateMainMenu) << "back to the caller";
        EXPECT_EQ(mProfile->loadRequest, 0);
        EXPECT_EQ(mScreen->GetCarousel(), nullptr) << "released by Leave";
        EXPECT_EQ(GameKeyHintBar()->GetTopThemeId(), 0);

        std::ofstream("player/Velmoran_Ann.sav", std::ios::binary) << good;
        Open(GameState_SaveLoad::kModeLoad, kGameStateSelectMission);
        Frame();
        ASSERT_EQ(CardNames(), std::vector<std::string>{"Ann"});
        Frame({VK_RETURN});
        ASSERT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepPerform);
        fs::resize_file("player/Velmoran_Ann.sav", 1000);
        Frame({}, step);
        EXPECT_EQ(mScreen->GetMessage(), "TX_PCM6_0_7_TXT");
        ExpectFourSeconds(ResultFrames(step), step);
        EXPECT_EQ(mScreen->GetMessage(), "TX_M6_0_9_TXT");
        EXPECT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepQuestion);
        mScreen->Leave();

        fs::create_directories("player/Velmoran_Profile1.sav");
        Open(GameState_SaveLoad::kModeSave, kGameStateSelectMission);
        Frame();
        ASSERT_EQ(CardNames(), std::vector<std::string>{"TX_MENU_SAVE_NEW_FILE_TXT"});
        Frame({VK_RETURN});
        ASSERT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepPerform);
        Frame({}, step);
        EXPECT_EQ(mScreen->GetMessage(), "TX_PCM5_0_9_TXT");
        ExpectFourSeconds(ResultFrames(step), step);
        EXPECT_EQ(mScreen->GetMessage(), "TX_M5_1_4_TXT");
        EXPECT_EQ(mScreen->GetStep(), GameState_SaveLoad::kStepQuestion);
        mScreen->Leave();
    }
}

} // namespace
} // namespace gamestatesaveload_test
} // namespace fetest
