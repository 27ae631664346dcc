// The mission selection driven frame by frame through the game manager with injected menu keys:
// which missions the results open, the input delay after Enter and Resume, the moves between
// labels and markers, the story and the launch into the label state, the bonus-hero question,
// the artworks pushed from a marker, and the confirmation before the main menu; every visit
// leaves nothing on the screen.
#include "boardcontrol.h"
#include "fontwriter.h"
#include "framecheck.h"
#include "frontend_fixture.h"
#include "gamekeyhintbar.h"
#include "gamestateselectmission.h"
#include "hbcommand.h"
#include "hbinputmanager.h"
#include "hbresource.h"
#include "mocampaignmap.h"
#include "objective.h"
#include "tsfmod.h"
#include "w2dframedpanel.h"
#include "w2dgraphicmenu.h"
#include "w2dlistgraphiccontainer.h"
#include "w2dsurfacegraphicitem.h"
#include "w2dtextgraphicitem.h"
#include "win32keyboard.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fetest
{
namespace
{

const char* const kTitleMusic = "Z_TITLE_STDSB";
const int64_t kT0 = uitest::Ticks(200.0);

/// A console command that keeps the lines it was given.
class Recorder : public HbCommand
{
public:
    explicit Recorder(const char* name) : HbCommand(name, "") {}
    int Execute(const HbCommandArgs& args, int32_t) override
    {
        std::string line;
        for (int32_t i = 0; i < args.GetCount(); ++i)
            line += (i ? " " : "") + args.GetToken(i);
        lines.push_back(line);
        return 1;
    }
    std::vector<std::string> lines;
};

class SelectMission : public FrontEndTest
{
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        mClocks->SetReal(kT0);
        GameKeyHintBar()->CreateThemes();
        mSounds = std::make_unique<uitest::Sounds>(std::initializer_list<const char*>{kTitleMusic});
        ASSERT_TRUE(mSounds->Started());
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

        mSelect = new GameState_SelectMission();
        mSelect->SetProfile(mProfile);
        for (int32_t id : {kGameStateMainMenu, kGameStateStage, kGameStateCinematic, kGameStateLabel})
        {
            auto* target = new BareState(id);
            mSelect->AddTransition(target, 0);
            target->AddTransition(mSelect, 0);
        }
        mArtworks = new BareState(kGameStateArtworks);
        mSelect->AddTransition(mArtworks, 1);
        mArtworks->AddTransition(mSelect, 0);
        mManager->SetCurrentState(mSelect);
        // The lines are seen in place of the scenario command, which comes back at the end.
        HbCommandManager* commands = HbCommandManager::Instance();
        mScenarioSetSector = commands->FindCommand("set_sector");
        commands->Unregister("set_sector");
        mSetSector = std::make_unique<Recorder>("set_sector");
        // The first groups of every mission's first sector, so that each can be launched.
        for (int32_t i = 0; i < 7; ++i)
        {
            const std::string sector = SelectMissionRecord(i)->sectorId;
            GroupWriter::WriteText(sector.substr(0, 4) + ".scr", "");
            GroupWriter::WriteText(sector + ".scr", "");
        }
        mSurfacesBefore = SurfaceCount();
    }

    void TearDown() override
    {
        if (mSelect->GetMap() && mSelect->GetMap()->GetBackground())
            mSelect->Leave();
        mManager->SetCurrentState(nullptr);
        delete mSelect; // and every target
        mSetSector.reset();
        if (mScenarioSetSector)
            HbCommandManager::Instance()->Register("set_sector", mScenarioSetSector);
        mInput.reset();
        mSounds.reset();
        FrontEndTest::TearDown();
    }

    /// One game-manager tick at the time (seconds after kT0) with the keys held for it.
    void Frame(double at, std::initializer_list<uint8_t> keys = {})
    {
        mClocks->SetReal(kT0 + uitest::Ticks(at));
        for (uint8_t key : keys)
            mInput->Press(key);
        mManager->Tick();
        for (uint8_t key : keys)
            mInput->Lift(key);
    }

    /// Keys one after another, each followed by frames that let the menus' wipes finish; the time
    /// after them.
    double Keys(double at, std::initializer_list<uint8_t> keys)
    {
        for (uint8_t key : keys)
        {
            Frame(at, {key});
            at += 0.05;
            for (int i = 0; i < 8; ++i, at += 0.05)
                Frame(at);
        }
        return at;
    }

    /// Frames for half a second from the time; the time after them.
    double Wait(double at)
    {
        for (int i = 0; i < 10; ++i, at += 0.05)
            Frame(at);
        return at;
    }

    /// A campaign whose missions (numbered from 1) have results, entered at kT0 with its first frame.
    void Visit(std::initializer_list<int32_t> results, std::initializer_list<int32_t> succeeded = {})
    {
        mProfile->missionTable.Reset();
        for (int32_t mission : results)
            mProfile->missionTable.words[mission - 1] = 1;
        for (int32_t mission : succeeded)
            mProfile->missionTable.SetSecondValue(mission - 1, 1);
        mClocks->SetReal(kT0);
        mManager->SetCurrentState(mSelect);
        mSelect->Enter();
        Frame(0.0);
    }

    std::vector<int32_t> OpenMissions() const
    {
        std::vector<int32_t> open;
        for (int32_t i = 0; i < 7; ++i)
            if (SelectMissionRecord(i)->open)
                open.push_back(i + 1);
        return open;
    }

    /// The selection: the current mission's number, negative while its marker is selected.
    int32_t Selection() const
    {
        const int32_t mission = mSelect->GetCurrent() + 1;
        return mSelect->IsMarkerSelected() ? -mission : mission;
    }

    MoCampaignMap* Map() const { return mSelect->GetMap(); }

    std::unique_ptr<uitest::Sounds> mSounds;
    std::unique_ptr<uitest::InjectedInput> mInput;
    std::unique_ptr<Recorder> mSetSector;
    HbCommand* mScenarioSetSector = nullptr;
    GameState_SelectMission* mSelect = nullptr;
    BareState* mArtworks = nullptr;
    int32_t mSurfacesBefore = 0;
};

TEST_F(SelectMission, TheResultsOpenMissionsAndTheHighestOpenOneIsSelected)
{
    struct Case
    {
        std::initializer_list<int32_t> results;
        std::vector<int32_t> open;
        int32_t selected;
    };
    const Case cases[] = {
        {{}, {1}, 1},
        {{1, 2}, {1, 2, 3, 4}, 4},
        {{1, 2, 3}, {1, 2, 3, 4}, 4},
        {{1, 2, 3, 4}, {1, 2, 3, 4, 5, 6}, 6},
        // Each mission asks for its own prerequisites only.
        {{3, 4}, {1, 5, 6}, 6},
        {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6, 7}, 7},
    };
    for (const Case& c : cases)
    {
        Visit(c.results);
        EXPECT_EQ(OpenMissions(), c.open);
        EXPECT_EQ(Selection(), c.selected);
        EXPECT_FALSE(Map()->GetPicture(c.selected - 1)->IsHidden());
        EXPECT_FALSE(Map()->GetTitle(c.selected - 1)->IsHidden());
        EXPECT_EQ(HbInputManager::Instance()->GetCommandContextName(), "Menu");
        EXPECT_EQ(GameKeyHintBar()->GetTopThemeId(), MoCampaignMap::kKeyHintTheme);
        mSelect->Leave();
        EXPECT_EQ(SurfaceCount(), mSurfacesBefore) << "the visit leaves nothing on the screen";
        EXPECT_NE(GameKeyHintBar()->GetTopThemeId(), MoCampaignMap::kKeyHintTheme);
    }
    EXPECT_EQ(SelectMissionRecord(4)->sectorId, "W7L1S01");
    EXPECT_EQ(SelectMissionRecord(7), nullptr);
    EXPECT_EQ(SelectMissionRecord(-1), nullptr);
}

TEST_F(SelectMission, AFreshCampaignRefusesEveryDirection)
{
    Visit({});
    double at = 1.1;
    for (uint8_t key : {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT})
    {
        Frame(at += 0.1, {key});
        EXPECT_EQ(Selection(), 1) << int(key);
    }
    for (int32_t direction = 0; direction < 4; ++direction)
        EXPECT_EQ(mSelect->MoveSelection(direction), 0) << direction;
    EXPECT_FALSE(Map()->GetTitle(0)->IsHidden());
}

TEST_F(SelectMission, InputWaitsASecondAfterEnterAndAfterComingBackFromTheArtworks)
{
    Visit({1, 2, 3, 4}, {6});
    Frame(0.5, {VK_UP});
    Frame(0.9, {VK_BACK});
    EXPECT_EQ(Selection(), 6);
    EXPECT_EQ(mSelect->IsBackMenuOpen(), 0) << "back waits too";
    Frame(1.05, {VK_UP});
    EXPECT_EQ(Selection(), 5);
    Frame(1.1, {VK_DOWN});
    Frame(1.2, {VK_LEFT});
    ASSERT_EQ(Selection(), -6);

    // Choose on the marker: the sector is named but no mission starts; the artworks cover the map.
    mProfile->newMission = 1;
    Frame(1.3, {VK_RETURN});
    EXPECT_EQ(mSetSector->lines, std::vector<std::string>{"set_sector 0 W8 L1 S01"});
    EXPECT_EQ(mProfile->newMission, 0);
    EXPECT_EQ(mProfile->forwardEntry, 0);
    ASSERT_NE(mSelect->GetOverlayState(), nullptr);
    EXPECT_EQ(mSelect->GetOverlayState()->GetId(), kGameStateArtworks);
    EXPECT_EQ(mSelect->IsSuspended(), 1);
    EXPECT_TRUE(Map()->GetBackground()->IsHidden());
    EXPECT_TRUE(Map()->GetNamePanel(0)->IsHidden());
    EXPECT_TRUE(Map()->GetMarker(5)->IsHidden());
    EXPECT_TRUE(Map()->GetPathPiece(0)->IsHidden());

    Frame(2.0);
    TsFModStopAllChannels();
    mArtworks->SwitchTo(kGameStateSelectMission);
    EXPECT_GE(TsFModFindChannelBySoundName(kTitleMusic), 0) << "the title music again";
    Frame(3.0);
    EXPECT_EQ(Current(), kGameStateSelectMission);
    EXPECT_FALSE(Map()->GetBackground()->IsHidden());
    EXPECT_FALSE(Map()->GetMarker(5)->IsHidden());
    EXPECT_FALSE(Map()->GetTitle(5)->IsHidden());
    EXPECT_TRUE(Map()->GetPathPiece(17)->IsHidden()) << "mission 7 is closed";
    Frame(3.9, {VK_RIGHT});
    EXPECT_EQ(Selection(), -6);
    Frame(4.05, {VK_RIGHT});
    EXPECT_EQ(Selection(), 6);
}

TEST_F(SelectMission, MarkersSitLeftOfTheirLabels)
{
    Visit({1, 2, 3, 4}, {1, 6});
    struct Step
    {
        uint8_t key;
        int32_t selection; ///< negative: on the marker
    };
    const Step steps[] = {
        {VK_LEFT, -6},                 // a mission with its objectives done: left lands on the marker
        {VK_LEFT, 4},                  // and again on the left neighbour's label
        {VK_RIGHT, -6},                // right onto such a mission lands on its marker
        {VK_RIGHT, 6},                 // then on its label
        {VK_LEFT, -6},  {VK_DOWN, -6}, // no mission below: the marker is selected again
        {VK_UP, 5},                    // a move leaves the marker
        {VK_LEFT, 3},                  // without a marker, left just moves
        {VK_LEFT, 1},   {VK_RIGHT, 3}, {VK_LEFT, 1},
        {VK_UP, 1},     {VK_LEFT, -1}, {VK_LEFT, -1}, // no left neighbour: the marker again
        {VK_RIGHT, 1},
    };
    double at = 1.0;
    for (const Step& step : steps)
    {
        Frame(at += 0.1, {step.key});
        EXPECT_EQ(Selection(), step.selection) << "after the step to " << step.selection;
    }
    const Rgba white = {255, 255, 255, 255};
    Rgba colour = {};
    Map()->GetMarker(0)->GetCornerColours(&colour, &colour, &colour, &colour);
    EXPECT_EQ(colour.green, white.green);
    Frame(at += 0.1, {VK_LEFT});
    Map()->GetMarker(0)->GetCornerColours(&colour, &colour, &colour, &colour);
    EXPECT_EQ((std::vector<int>{colour.red, colour.green, colour.blue}), (std::vector<int>{255, 0, 0}));
}

TEST_F(SelectMission, TheSecondChooseLaunchesTheMissionIntoTheLabelState)
{
    mProfile->worldResetRequest = 1;
    Visit({1});
    ASSERT_EQ(Selection(), 2);
    Frame(1.1, {VK_RETURN});
    EXPECT_EQ(mSelect->IsDetailsShown(), 1);
    EXPECT_FALSE(Map()->GetStory(1)->IsHidden());
    // Back leaves the story, not the map.
    Frame(1.2, {VK_BACK});
    EXPECT_EQ(mSelect->IsDetailsShown(), 0);
    EXPECT_TRUE(Map()->GetStory(1)->IsHidden());
    EXPECT_EQ(mSelect->IsBackMenuOpen(), 0);
    // Directions are ignored while the story shows.
    Frame(1.3, {VK_RETURN});
    Frame(1.4, {VK_UP});
    EXPECT_EQ(Selection(), 2);

    // An objective of the mission played before (left by an abort, which has no debriefing to
    // reset the missions): the launched mission starts without it.
    auto* left = new Objective();
    left->AddRef();
    mProfile->GetMissions().SetObjective(left);
    left->Release();
    ASSERT_EQ(mProfile->GetMissions().GetObjectiveCount(), 1);
    Frame(1.5, {VK_RETURN});
    EXPECT_EQ(mSelect->IsLaunching(), 1);
    EXPECT_EQ(mSetSector->lines, std::vector<std::string>{"set_sector 0 W2 L1 S01"});
    EXPECT_EQ(mProfile->GetMissions().GetObjectiveCount(), 0);
    EXPECT_EQ(mProfile->newMission, 1);
    EXPECT_EQ(mProfile->forwardEntry, 1);
    EXPECT_TRUE(Map()->GetStory(1)->IsHidden());
    EXPECT_TRUE(Map()->GetTitle(1)->IsHidden());
    EXPECT_TRUE(Map()->GetTitlePanel()->IsHidden());
    EXPECT_EQ(Current(), kGameStateSelectMission);

    // Without a campaign completed above easy, the next frame goes on without a question.
    Frame(1.6);
    EXPECT_EQ(Current(), kGameStateLabel);
    EXPECT_EQ(mSetSector->lines.size(), 2u);
    EXPECT_EQ(mProfile->heroGroup, GameProfile::kMainHeroGroup);
    EXPECT_EQ(mProfile->worldResetRequest, 0);
    EXPECT_EQ(SurfaceCount(), mSurfacesBefore);
    EXPECT_NE(HbInputManager::Instance()->GetCommandContextName(), "Menu");
}

TEST_F(SelectMission, AfterACampaignCompletedAboveEasyTheHeroIsAskedFor)
{
    struct Case
    {
        std::initializer_list<uint8_t> answer;
        const char* hero;
    };
    for (const Case& c :
         {Case{{VK_RETURN}, GameProfile::kMainHeroGroup}, Case{{VK_DOWN, VK_RETURN}, GameProfile::kBonusHeroGroup}})
    {
        mProfile->heroGroup = "OTHER";
        Visit({1, 2, 3, 4, 5, 6, 7});
        mProfile->missionTable.words[MissionTable::kCompletedDifficulty] = 2;
        Frame(1.1, {VK_RETURN});
        Frame(1.2, {VK_RETURN});
        ASSERT_EQ(mSelect->IsLaunching(), 1);
        double at = Wait(1.3);
        ASSERT_NE(mSelect->GetHeroMenu(), nullptr);
        EXPECT_EQ(Current(), kGameStateSelectMission) << "the question waits for an answer";

        // Back cancels to the map; the question comes again on the next launch.
        Frame(at += 0.1, {VK_BACK});
        EXPECT_EQ(mSelect->IsLaunching(), 0);
        EXPECT_EQ(mSelect->IsDetailsShown(), 0);
        EXPECT_FALSE(Map()->GetTitle(6)->IsHidden());
        EXPECT_FALSE(Map()->GetTitlePanel()->IsHidden());
        Frame(at += 0.1, {VK_RETURN});
        Frame(at += 0.1, {VK_RETURN});
        at = Wait(at + 0.1);
        EXPECT_EQ(mSetSector->lines.back(), "set_sector 0 W9 L1 S01");
        at = Keys(at, c.answer);
        EXPECT_EQ(Current(), kGameStateLabel) << c.hero;
        EXPECT_EQ(mProfile->heroGroup, c.hero);
        EXPECT_EQ(SurfaceCount(), mSurfacesBefore);
    }
}

TEST_F(SelectMission, BackAsksBeforeReturningToTheMainMenu)
{
    Visit({1});
    double at = Keys(1.1, {VK_BACK});
    EXPECT_EQ(mSelect->IsBackMenuOpen(), 1);
    ASSERT_NE(mSelect->GetBackMenu(), nullptr);
    EXPECT_TRUE(Map()->GetTitlePanel()->IsHidden());
    EXPECT_TRUE(Map()->GetTitle(1)->IsHidden());
    EXPECT_EQ(GameKeyHintBar()->GetTopThemeId(), 4);

    // Back again, or its no entry, closes it; the map's title comes back.
    at = Keys(at, {VK_BACK});
    EXPECT_EQ(mSelect->IsBackMenuOpen(), 0);
    EXPECT_FALSE(Map()->GetTitlePanel()->IsHidden());
    EXPECT_FALSE(Map()->GetTitle(1)->IsHidden());
    at = Keys(at, {VK_BACK, VK_RETURN});
    EXPECT_EQ(mSelect->IsBackMenuOpen(), 0);
    EXPECT_EQ(Current(), kGameStateSelectMission);
    EXPECT_EQ(Selection(), 2) << "the map takes input again";
    Frame(at, {VK_UP});
    EXPECT_EQ(Selection(), 1);

    at = Keys(at + 0.1, {VK_BACK, VK_DOWN, VK_RETURN});
    EXPECT_EQ(Current(), kGameStateMainMenu);
    EXPECT_EQ(GameKeyHintBar()->GetStackDepth(), 0) << "no key hints left behind";
    EXPECT_EQ(SurfaceCount(), mSurfacesBefore);
    EXPECT_EQ(mSelect->GetBackMenu(), nullptr);
    EXPECT_NE(GameKeyHintBar()->GetTopThemeId(), MoCampaignMap::kKeyHintTheme);
}

TEST_F(SelectMission, AGraphDeletedWhileTheMapShowsTakesItsItemsAlong)
{
    Visit({1, 2});
    Keys(1.1, {VK_BACK});
    mManager->SetCurrentState(nullptr);
    delete mSelect;
    mSelect = new GameState_SelectMission();
    EXPECT_EQ(SurfaceCount(), mSurfacesBefore);
}

TEST_F(SelectMission, AMissionWithoutItsContentIsRefusedInTheMessageFrameAndTheMapStays)
{
    std::filesystem::remove("W2L1S01.scr");
    Visit({1});
    ASSERT_EQ(Selection(), 2);
    double at = 1.1;
    Frame(at, {VK_RETURN}); // the story
    Frame(at += 1.0 / 60.0, {VK_RETURN});
    EXPECT_TRUE(mSetSector->lines.empty()) << "nothing is launched";
    EXPECT_EQ(mSelect->IsLaunching(), 0);
    W2dMessageList* message = mSelect->GetUnplayableMessage();
    ASSERT_NE(message, nullptr);
    ASSERT_EQ(message->GetChildCount(), 1);
    auto* frame = HbCastTo<W2dFramedPanel>(message->GetChild(0));
    ASSERT_NE(frame, nullptr) << "the game's message frame";
    auto* text = HbCastTo<W2dTextGraphicItem>(frame->GetContent());
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->GetText().find("cannot be played"), std::string::npos) << text->GetText();
    EXPECT_NE(text->GetText().find("W2L1S01"), std::string::npos);
    EXPECT_FALSE(frame->IsHidden());
    EXPECT_TRUE(Map()->GetStory(1)->IsHidden()) << "the message is not drawn over the story";
    // It stays, at the real frame step, until a key answers it; the map is still there.
    for (int i = 0; i < 120; ++i)
        Frame(at += 1.0 / 60.0);
    EXPECT_EQ(Current(), kGameStateSelectMission);
    ASSERT_EQ(mSelect->GetUnplayableMessage(), message);
    Frame(at += 1.0 / 60.0, {VK_BACK});
    EXPECT_EQ(mSelect->GetUnplayableMessage(), nullptr);
    EXPECT_EQ(mSelect->IsDetailsShown(), 1);
    EXPECT_FALSE(Map()->GetStory(1)->IsHidden());

    // With its content back the same mission launches.
    GroupWriter::WriteText("W2L1S01.scr", "");
    Frame(at += 1.0 / 60.0, {VK_RETURN});
    EXPECT_EQ(mSetSector->lines, std::vector<std::string>{"set_sector 0 W2 L1 S01"});
    EXPECT_EQ(mSelect->IsLaunching(), 1);
}

TEST_F(SelectMission, TheRefusalIsReadOnTheScreenInItsFrameAndNamedOnStderr)
{
    // Drawn for real, the message's letters solid white boxes.
    RealFrames();
    mResources->InkFont(kW2dStandardFont);
    std::filesystem::remove("W2L1.scr");
    Visit({1});
    double at = 1.1;
    for (double step : {1.0 / 60.0, 0.25})
    {
        SCOPED_TRACE(step);
        Frame(at += step, {VK_RETURN}); // the story
        testing::internal::CaptureStderr();
        Frame(at += step, {VK_RETURN});
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("W2L1S01"), std::string::npos) << err;
        EXPECT_NE(err.find("W2L1 "), std::string::npos) << "the missing group: " << err;
        W2dMessageList* message = mSelect->GetUnplayableMessage();
        ASSERT_NE(message, nullptr);
        auto* frame = HbCastTo<W2dFramedPanel>(message->GetChild(0));
        ASSERT_NE(frame, nullptr);
        auto* text = HbCastTo<W2dTextGraphicItem>(frame->GetContent());
        ASSERT_NE(text, nullptr);
        // For as long as one waits, the whole frame and its text's box stand on the screen.
        for (int i = 0; i < 8; ++i)
            Frame(at += step);
        EXPECT_EQ(FramedTextOffTheScreen(frame, text), "");
        Vector p;
        frame->GetPosition(&p);
        const float u = W2dFramedPanel::kTile;

        // Read back: the text's ink, what its showing changes (red over this fixture's white
        // untextured pictures), lies in the frame's inside, between its edges and posts.
        text->SetColour({255, 0, 0, 255});
        Frame(at += step);
        int32_t width = 0, height = 0;
        const std::vector<uint32_t> shown = ReadScreen(&width, &height);
        ASSERT_EQ(shown.size(), size_t(width) * size_t(height));
        framecheck::SavePng("app_select_mission_refused", width, height, shown);
        text->Hide();
        Frame(at += step);
        const std::vector<uint32_t> hidden = ReadScreen(&width, &height);
        ASSERT_EQ(hidden.size(), shown.size());
        text->Show();
        int inside = 0, outside = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                if (shown[size_t(y * width + x)] == hidden[size_t(y * width + x)])
                    continue;
                const float fx = (float(x) + 0.5f) / float(width), fy = (float(y) + 0.5f) / float(height);
                const bool in = fx > p.x && fx < p.x + frame->GetInsideWidth() - u && fy > p.y + u &&
                                fy < p.y + frame->GetInsideHeight();
                ++(in ? inside : outside);
            }
        EXPECT_GT(inside, 100) << "the message's letters";
        EXPECT_EQ(outside, 0);
        Frame(at += step, {VK_BACK});
        EXPECT_EQ(mSelect->GetUnplayableMessage(), nullptr);
        Frame(at += step, {VK_BACK}); // the story closes
    }
}

TEST_F(SelectMission, TheSelectedNameStaysLegibleWhileItPulsesAtTheRealFrameStepAndTheDrivesStep)
{
    for (double step : {1.0 / 60.0, 0.25})
    {
        SCOPED_TRACE(step);
        Visit({1, 2, 3, 4});
        // The selected name once the entrance has faded every name in (the last by 2.1 s), while the
        // player waits and after a move to another name.
        uint8_t faintest = 255;
        float lowest = 1e9f, highest = 0.0f;
        int32_t names = 0, last = -1;
        double at = 0.0;
        for (int32_t frame = 0; at < 7.0; ++frame)
        {
            at += step;
            if (frame == int32_t(3.0 / step))
                Frame(at, {VK_UP});
            else
                Frame(at);
            if (at < 2.2 || mSelect->IsMarkerSelected())
                continue;
            W2dTextGraphicItem* name = Map()->GetName(mSelect->GetCurrent());
            ASSERT_NE(name, nullptr);
            names += mSelect->GetCurrent() != last ? 1 : 0;
            last = mSelect->GetCurrent();
            Rgba c[4];
            name->GetCornerColours(&c[0], &c[1], &c[2], &c[3]);
            for (const Rgba& corner : c)
                faintest = std::min(faintest, corner.alpha);
            float height = 0.0f;
            name->GetCharHeight(&height);
            lowest = std::min(lowest, height);
            highest = std::max(highest, height);
        }
        EXPECT_EQ(names, 2) << "the selection moved";
        EXPECT_LT(lowest, highest * 0.95f) << "the name pulses";
        EXPECT_GE(faintest, 200) << "the name the player reads fades no lower";
        mSelect->Leave();
    }
}

TEST_F(SelectMission, TheCurrentNamePulsesOnceItsPanelHasFadedInAndANameSelectedLaterPulsesAtTheRealFrameStepAndTheDrivesStep)
{
    for (double step : {1.0 / 60.0, 0.25})
    {
        SCOPED_TRACE(step);
        Visit({1, 2, 3, 4});
        const int32_t first = mSelect->GetCurrent();
        W2dFramedPanel* panel = Map()->GetNamePanel(first);
        W2dTextGraphicItem* name = Map()->GetName(first);
        ASSERT_TRUE(panel && name);
        float full = 0.0f;
        name->GetCharHeight(&full);
        // The entrance: the current name keeps still while its panel fades in, and pulses from the frame the
        // panel is whole on.
        double at = 0.0, pulsedAt = -1.0, wholeAt = -1.0;
        for (; at < 3.0; at += step)
        {
            Frame(at);
            const bool whole = panel->AreEffectsStopped() != 0;
            const bool pulsing = name->IsEffectActive(MoCampaignMap::kNamePulse) != 0;
            wholeAt = whole && wholeAt < 0.0 ? at : wholeAt;
            pulsedAt = pulsing && pulsedAt < 0.0 ? at : pulsedAt;
            if (!whole)
            {
                float height = 0.0f;
                name->GetCharHeight(&height);
                ASSERT_FALSE(pulsing) << "at " << at << ", before the panel is whole";
                ASSERT_EQ(height, full) << "at " << at;
            }
        }
        ASSERT_GT(wholeAt, 0.0) << "the panel faded in";
        EXPECT_EQ(pulsedAt, wholeAt) << "the name pulses from the frame its panel is whole";

        // Once every panel is up, a move: the name moved to pulses, the one left keeps still.
        Frame(at += step, {VK_UP});
        const int32_t second = mSelect->GetCurrent();
        ASSERT_NE(second, first);
        W2dTextGraphicItem* moved = Map()->GetName(second);
        float lowest = 1e9f, highest = 0.0f;
        for (const double end = at + 2.0; at < end; at += step)
        {
            Frame(at);
            float height = 0.0f, left = 0.0f;
            moved->GetCharHeight(&height);
            lowest = std::min(lowest, height);
            highest = std::max(highest, height);
            name->GetCharHeight(&left);
            ASSERT_EQ(left, full) << "the name left pulses on at " << at;
            ASSERT_FALSE(name->IsEffectActive(MoCampaignMap::kNamePulse));
        }
        EXPECT_TRUE(moved->IsEffectActive(MoCampaignMap::kNamePulse));
        EXPECT_LT(lowest, highest * 0.95f) << "the name moved to pulses";
        mSelect->Leave();
    }
}

/// The map's names in a font whose letters are half as wide as high, the second one long.
class SelectMissionNames : public SelectMission
{
protected:
    void SetUp() override
    {
        SelectMission::SetUp();
        if (HasFatalFailure())
            return;
        std::vector<OutlineGlyph> glyphs;
        for (uint32_t code = 32; code < 127; ++code)
            glyphs.push_back({code, {}, 0.5f});
        std::filesystem::create_directories("fonts");
        ASSERT_TRUE(FontWriter::WriteText("fonts/Half.met", FontWriter::Metrics3("Half", glyphs)));
        HbResourceManager::Instance()->AddPath("ID_ARIAL_BLACK_FONT", "fonts\\Half.met");
        mResources->Text("TX_MISSION1_NAME_TXT", "Dock");
        mResources->Text("TX_MISSION2_NAME_TXT", "The Long Night Crossing");
    }
    void TearDown() override
    {
        SelectMission::TearDown();
        HbResourceManager* manager = HbResourceManager::Instance();
        while (manager->GetPathCount("ID_ARIAL_BLACK_FONT") > 0)
            manager->RemovePath("ID_ARIAL_BLACK_FONT");
    }
};

TEST_F(SelectMissionNames, TheNamesStayInTheirFramesAtTheRealFrameStepAndTheDrivesStep)
{
    for (double step : {1.0 / 60.0, 0.25})
    {
        SCOPED_TRACE(step);
        Visit({1});
        ASSERT_EQ(Selection(), 2);
        Vector placed[2];
        for (int32_t i = 0; i < 2; ++i)
            Map()->GetName(i)->GetPosition(&placed[i]);
        // The selected name pulses while the player waits, reads the story and waits again.
        double at = 0.0;
        for (int32_t frame = 0; at < 9.0; ++frame)
        {
            at += step;
            Frame(at, {});
            if (frame == int32_t(2.0 / step))
                Frame(at += step, {VK_RETURN});
            for (int32_t i = 0; i < 2; ++i)
            {
                W2dTextGraphicItem* name = Map()->GetName(i);
                Vector now, box;
                name->GetPosition(&now);
                name->GetSize(&box);
                ASSERT_LE(name->GetTextWidth(), box.x + 1e-5f) << "name " << i + 1 << " at " << at;
                ASSERT_NEAR(now.x, placed[i].x, 1e-5f) << "name " << i + 1 << " at " << at;
                // The pulse shrinks the letters by at most 13 % about their middle.
                ASSERT_NEAR(now.y, placed[i].y, 0.04f * 0.13f) << "name " << i + 1 << " at " << at;
            }
        }
        EXPECT_EQ(mSelect->IsDetailsShown(), 1);
        mSelect->Leave();
    }
}

} // namespace
} // namespace fetest
