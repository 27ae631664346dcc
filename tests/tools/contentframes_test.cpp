// The set's texts in the game's framed containers: every framed text of every language, drawn
// with the set's own font and frame textures through the campaign map, the save card, the
// message frame and the framed menus, keeps every glyph pixel inside its frame (clear of the
// border pieces) and on one line where its frame has one.
#include "contentset.h"
#include "framecheck.h"
#include "gamecommands.h"
#include "gamemenu.h"
#include "hbclock.h"
#include "mocampaignmap.h"
#include "mosavepicture.h"
#include "renderer_fixture.h"
#include "resourcegroups.h"
#include "tsfmod.h"
#include "uisupport.h"
#include "w2dframedpanel.h"
#include "w2dgraphicmenu.h"
#include "w2dlistgraphiccontainer.h"
#include "w2dtextgraphicitem.h"
#include "w2dtextsurface.h"
#include "wrenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr float u = W2dFramedPanel::kTile;
constexpr uint32_t kClear = 0xFF000000u;
// Ink nearer than this to a post touches it; a one-line frame is one tile high, its letters
// almost as high, so above and below the ink only keeps off the edges.
constexpr int kClearance = 2;

/// The screen rectangle a text must keep its ink in, in fractions.
struct Inside
{
    float x0, y0, x1, y1;
};

/// The inside of a framed panel: under the top edge, above the bottom one, between the posts.
Inside PanelInside(W2dFramedPanel* panel)
{
    Vector at;
    panel->GetPosition(&at);
    return {at.x, at.y + u, at.x + panel->GetInsideWidth() - u, at.y + panel->GetInsideHeight()};
}

/// What one case draws: the text, the inside its ink must keep to, and whether it is one line.
struct Framed
{
    std::string what;
    W2dTextGraphicItem* text;
    Inside inside;
    bool oneLine;
};

class ContentFrames : public renderertest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        mRenderer = Started();
        ASSERT_NE(mRenderer, nullptr);
        ASSERT_EQ(ContentWrite("set"), "");
        ASSERT_EQ(chdir("set"), 0);
        ASSERT_EQ(TsFModStart(), 0);
        ResourceGroupResetLayers();
        GameCommandsReset();
        // The fonts and the frames' textures, then the map's and the cards' pictures.
        ResourceGroupLoad("PERMANENT", 0);
        ResourceGroupLoad("FRONTEND", 2);
    }
    void TearDown() override
    {
        ResourceGroupUnloadAll();
        GameCommandsReset();
        TsFModClose();
        EXPECT_EQ(chdir(".."), 0);
        RendererTest::TearDown();
    }

    /// The texts' ink: the pixels their showing changes. Empty when nothing could be drawn.
    std::vector<bool> Ink(const std::vector<Framed>& texts, int32_t* width, int32_t* height)
    {
        for (const Framed& framed : texts)
            framed.text->Show();
        const std::vector<uint32_t> shown = uitest::DrawSurfaces(mRenderer->GetSurfaceList(), kClear, width, height);
        for (const Framed& framed : texts)
            framed.text->Hide();
        const std::vector<uint32_t> hidden = uitest::DrawSurfaces(mRenderer->GetSurfaceList(), kClear, width, height);
        for (const Framed& framed : texts)
            framed.text->Show();
        std::vector<bool> ink;
        if (shown.size() != hidden.size())
            return ink;
        for (size_t i = 0; i < shown.size(); ++i)
            ink.push_back(shown[i] != hidden[i]);
        mLast = shown;
        return ink;
    }

    /// Texts drawn at once, each in a frame of its own far from the others: "" when every one
    /// has ink inside its frame, clear of the frame's edges, none outside, and (for a one-line
    /// frame) one line; else what is wrong, a line each.
    std::string Check(const std::vector<Framed>& texts)
    {
        std::string problems;
        for (const Framed& framed : texts)
        {
            const auto* surface = framed.text ? dynamic_cast<const W2dTextSurface*>(framed.text->GetSurface()) : nullptr;
            if (!surface)
                return framed.what + ": no text\n";
            if (framed.oneLine && surface->GetLineCount() > 1)
                problems += framed.what + ": wraps to " + std::to_string(surface->GetLineCount()) + " lines\n";
        }
        int32_t width = 0, height = 0;
        const std::vector<bool> ink = Ink(texts, &width, &height);
        if (ink.empty())
            return "not drawn\n";
        struct Box
        {
            int x0, y0, x1, y1, ink;
        };
        std::vector<Box> boxes;
        for (const Framed& framed : texts)
            boxes.push_back({int(framed.inside.x0 * float(width)) + kClearance, int(framed.inside.y0 * float(height)),
                             int(framed.inside.x1 * float(width)) - kClearance,
                             int(std::ceil(framed.inside.y1 * float(height))), 0});
        int outside = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                if (!ink[size_t(y * width + x)])
                    continue;
                bool in = false;
                for (Box& box : boxes)
                    if (x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1)
                    {
                        ++box.ink;
                        in = true;
                        break;
                    }
                if (!in && outside++ == 0)
                    firstX = x, firstY = y;
            }
        for (size_t i = 0; i < texts.size(); ++i)
            if (boxes[i].ink == 0)
                problems += texts[i].what + ": no ink inside its frame\n";
        if (outside > 0)
        {
            // Whose frame the first stray pixel lies nearest names the text.
            size_t nearest = 0;
            int best = -1;
            for (size_t i = 0; i < boxes.size(); ++i)
            {
                const int dx = std::max({boxes[i].x0 - firstX, 0, firstX - boxes[i].x1});
                const int dy = std::max({boxes[i].y0 - firstY, 0, firstY - boxes[i].y1});
                if (best < 0 || dx + dy < best)
                    best = dx + dy, nearest = i;
            }
            const std::string name = "content_frames_" + std::to_string(mFailures++);
            framecheck::SavePng(name, width, height, mLast);
            const Box& box = boxes[nearest];
            problems += texts[nearest].what + ": " + std::to_string(outside) + " ink pixels outside the frames, the first at " +
                        std::to_string(firstX) + ", " + std::to_string(firstY) + " beside the inside [" +
                        std::to_string(box.x0) + ", " + std::to_string(box.x1) + ") x [" + std::to_string(box.y0) +
                        ", " + std::to_string(box.y1) + ") (" + name + ".png)\n";
        }
        return problems;
    }

    WRenderer* mRenderer = nullptr;
    std::vector<uint32_t> mLast;
    int mFailures = 0;
};

/// Every text id a framed menu of the game shows as an entry or a title.
const char* const kMenuTexts[] = {
    "TX_MENU_MAIN_NEW_TXT", "TX_MENU_MAIN_LOAD_TXT", "TX_MENU_MAIN_OPTIONS_TXT", "TX_MENU_MAIN_QUIT_TXT",
    "TX_MENU_DIFFICULTY_TXT", "TX_MENU_DIFFICULTY_EASY_TXT", "TX_MENU_DIFFICULTY_NORMAL_TXT",
    "TX_MENU_DIFFICULTY_HARD_TXT", "TX_MENU_PAUSE_CONTINUE_TXT", "TX_MENU_PAUSE_RETRY_TXT", "TX_MENU_PAUSE_QUIT_TXT",
    "TX_MENU_PAUSE_YES_TXT", "TX_MENU_PAUSE_NO_TXT", "TX_MENU_CONFIRM_YES_TXT", "TX_MENU_CONFIRM_NO_TXT",
    "TX_MENU_COMMON_BACK_TXT", "TX_MENU_COMMON_BACK_TO_MAIN_TXT", "TX_MENU_PLAY_VOZUV_TXT",
    "TX_MENU_ABORT_MISSION_TXT", "TX_MENU_GAMEOVER_HERO_IS_DEAD_TXT", "TX_MENU_GAMEOVER_VOZUV_TXT",
    "TX_MENU_VIDEO_OPTIONS_TXT", "TX_MENU_VIDEO_RESOLUTION_TXT", "TX_MENU_VIDEO_COLOR_TXT",
    "TX_MENU_VIDEO_FULLSCREEN_TXT", "TX_MENU_VIDEO_APPLY_TXT", "TX_MENU_OPTIONS_AUDIO_TXT",
    "TX_MENU_OPTIONS_MUSIC_TXT", "TX_MENU_OPTIONS_SOUND_TXT", "TX_MENU_OPTIONS_CONTROLS_TXT",
    "TX_MENU_OPTIONS_MOUSE_TXT", "TX_MENU_OPTIONS_AXE_X_TXT", "TX_MENU_OPTIONS_AXE_Y_TXT",
    "TX_MENU_CHEAT_UNLIMITED_TXT", "TX_SAVE_TXT", "TX_NOT_SAVE_TXT", "TX_CONFIRM_TXT", "TX_SHOOT_HELPER_TXT"};

/// Every text id the game shows in a message frame.
const char* const kMessageTexts[] = {"TX_MISSION_UNPLAYABLE_TXT", "TX_MENU_SAVE_LOAD_SELECT_TXT",
                                     "TX_MENU_SAVE_LOAD_RETRY_TXT", "TX_M5_1_2_TXT", "TX_M5_1_3_TXT",
                                     "TX_M5_1_4_TXT", "TX_M6_0_8_TXT", "TX_M6_0_9_TXT", "TX_PCM5_0_9_TXT",
                                     "TX_PCM6_0_2_TXT", "TX_PCM6_0_7_TXT"};

TEST_F(ContentFrames, EveryFramedTextOfEveryLanguageKeepsItsInkInsideItsFrame)
{
    for (size_t language = 0; language < ContentLanguages().size(); ++language)
    {
        const std::string group = ContentLanguages()[language];
        SCOPED_TRACE(group);
        ASSERT_EQ(ResourceGroupLoad(group.c_str(), 0), 0);

        // The campaign map: the seven names in their frames, and every mission's title where the
        // title panel shows it.
        {
            MoCampaignMap map;
            ASSERT_EQ(map.Build(nullptr), 1);
            W2dFramedPanel* titlePanel = map.GetTitlePanel();
            ASSERT_NE(titlePanel, nullptr);
            map.ShowOnlyTitle(-1);
            std::vector<Framed> names;
            for (int32_t i = 0; i < MoCampaignMap::kMissions; ++i)
            {
                W2dFramedPanel* panel = map.GetNamePanel(i);
                ASSERT_NE(panel, nullptr);
                names.push_back({"name " + std::to_string(i + 1), map.GetName(i), PanelInside(panel), true});
            }
            EXPECT_EQ(Check(names), "");
            for (Framed& name : names)
                name.text->Hide();
            for (int32_t i = 0; i < MoCampaignMap::kMissions; ++i)
            {
                map.ShowOnlyTitle(i);
                EXPECT_EQ(Check({{"title " + std::to_string(i + 1), map.GetTitle(i), PanelInside(titlePanel), true}}),
                          "");
            }
            map.ReleaseAll();
        }

        // The save card: the new save's name, each difficulty and the longest play time.
        {
            auto* card = new MoSavePicture("");
            card->AddRef();
            ASSERT_EQ(card->Build(0), 1);
            card->Show();
            ASSERT_EQ(card->GetChildCount(), 4);
            // The picture's panel first, then the name's, the difficulty's and the play time's.
            std::vector<Framed> texts;
            for (int32_t i = 1; i < 4; ++i)
            {
                auto* panel = dynamic_cast<W2dFramedPanel*>(card->GetChild(i));
                ASSERT_NE(panel, nullptr);
                texts.push_back({"card text " + std::to_string(i), HbCastTo<W2dTextGraphicItem>(panel->GetContent()),
                                 PanelInside(panel), true});
            }
            card->SetPlayTime(int64_t(9999) * 3600 * HbPerformanceFrequency());
            for (int32_t difficulty = 0; difficulty < 3; ++difficulty)
            {
                SCOPED_TRACE(difficulty);
                ASSERT_EQ(card->SetDifficulty(difficulty), 1);
                EXPECT_EQ(Check(texts), "");
            }
            card->Release();
            card->HbRoot::Release();
        }

        // The message frame as the campaign map and the save screen show it, two at a time.
        for (size_t i = 0; i < std::size(kMessageTexts); i += 2)
        {
            std::vector<W2dMessageList*> lists;
            std::vector<Framed> texts;
            for (size_t k = i; k < std::min(i + 2, std::size(kMessageTexts)); ++k)
            {
                auto* list = new W2dMessageList("");
                list->AddRef();
                list->SetPosition({0.1f, k == i ? 0.0625f : 0.5625f, 0.0f});
                list->SetSize({0.8f, 1.0f, 0.0f});
                list->Create();
                list->SetJustify(0);
                list->Show();
                ASSERT_EQ(list->AddMessage(GetLocalizedText(kMessageTexts[k]).c_str()), 1);
                auto* panel = dynamic_cast<W2dFramedPanel*>(list->GetChild(0));
                ASSERT_NE(panel, nullptr);
                texts.push_back({kMessageTexts[k], HbCastTo<W2dTextGraphicItem>(panel->GetContent()),
                                 PanelInside(panel), false});
                lists.push_back(list);
            }
            EXPECT_EQ(Check(texts), "");
            for (W2dMessageList* list : lists)
            {
                list->Release();
                list->HbRoot::Release();
            }
        }

        // The framed menus' texts as the answers of an opened question, ten to a page: each stays
        // in its row between the frame's posts. A title is as wide and as high as an answer.
        for (size_t i = 0; i < std::size(kMenuTexts); i += 10)
        {
            auto* menu = new W2dGraphicMenu(nullptr);
            menu->AddRef();
            MenuBuildBegin(menu, {0.8f, 0.0625f, 0.0f});
            const size_t end = std::min(i + 10, std::size(kMenuTexts));
            for (size_t k = i; k < end; ++k)
                MenuAddEntry(kMenuTexts[k], nullptr, nullptr);
            MenuBuildEnd();
            menu->SetStep({0.0f, 0.0625f, 0.0f});
            ASSERT_EQ(menu->BuildFrame(2), 1);
            menu->SetState(W2dMenu::kOpen);
            menu->Show();
            menu->HandleInput();
            const Vector at = menu->GetPosition();
            std::vector<Framed> texts;
            for (size_t k = i; k < end; ++k)
            {
                auto* entry = HbCastTo<W2dGraphicMenu>(menu->GetEntry(int32_t(k - i)));
                ASSERT_NE(entry, nullptr);
                const float y = at.y + float(k - i) * 0.0625f;
                texts.push_back({kMenuTexts[k], HbCastTo<W2dTextGraphicItem>(entry->GetLabel()),
                                 {at.x, y, at.x + menu->GetWidth(), y + 0.0625f}, true});
            }
            EXPECT_EQ(Check(texts), "");
            menu->Clear();
            menu->Release();
        }
        ResourceGroupUnload(group.c_str());
    }
}

} // namespace
