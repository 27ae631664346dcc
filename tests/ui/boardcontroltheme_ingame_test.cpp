// The in-game head-up display: its items as built, the life cycle in and out of play, the alarm, the
// boss gauge, the message box, the health display with its hit markers and near-death sound, the
// ammunition display and the cross-hair, read through a test hero behind the gameplay contract.
#include "boardcontroltheme_ingame.h"
#include "hbclock.h"
#include "herohudaccess.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsfmod.h"
#include "tsinventory.h"
#include "tsweaponcontact.h"
#include "tsweaponshoot.h"
#include "framecheck.h"
#include "ui_fixture.h"
#include "w2dlistgraphiccontainer.h"
#include "w2dsurfacegraphicitem.h"
#include "w2dtextgraphicitem.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>

namespace uitest
{
namespace
{

// The sound bank of the fixture holds just these three, and the tests compare the list of played
// sounds with them.
const char* const kNearDeath = "SD_I_NEAR_DEATH_S2DSB";
const char* const kTextsOn = "SD_I_TEXTS_ON_S2DSB";
const char* const kTextsOff = "SD_I_TEXTS_OFF_S2DSB";

/// The hero as the gameplay layer will report it; a hit is seen for one frame, as the hero resets it.
class TestHero : public HeroHudAccess
{
public:
    HbRoot* GetItemInHand(HbRoot*) override { return item; }
    int32_t GetHitPoints(HbRoot*) override { return hitPoints; }
    int32_t GetMaxHitPoints(HbRoot*) override { return maxHitPoints; }
    int32_t GetLastHitDirection(HbRoot*) override { return hit; }
    int32_t GetHeroStateId(HbRoot*) override { return state; }
    // Answers 0 and leaves the output alone unless a test has switched the data on for this very
    // weapon. The tests that leave it off expect the counts to follow the weapon's own ammunition.
    int32_t GetWeaponDisplayData(HbRoot* weapon, WeaponDisplayData* out) override
    {
        if (!useData || weapon != dataWeapon)
            return 0;
        *out = data;
        return 1;
    }

    // Not owned here. The reference is held in the fixture's mItems, so switching items in a test
    // frees nothing.
    TsInventoryItem* item = nullptr;
    int32_t hitPoints = 100;
    int32_t maxHitPoints = 100;
    int32_t hit = kNoHit;
    int32_t state = 0;
    bool useData = false;
    // Compared by address with the weapon the display asks about, so it must be the actor inside
    // the item in hand, not the item.
    HbRoot* dataWeapon = nullptr;
    WeaponDisplayData data;
};

int32_t InPlay()
{
    return 1;
}

// A null item counts as not shown, so a picture that was never made fails a check instead of
// crashing it.
bool Shown(W2dGenericItem* item)
{
    return item && !item->IsHidden();
}

// Reads the first corner only. A difference between the four corners would go unseen.
Rgba Colour(W2dGenericItem* item)
{
    Rgba c[4];
    item->GetCornerColours(&c[0], &c[1], &c[2], &c[3]);
    return c[0];
}

::testing::AssertionResult Near(W2dGenericItem* item, float x, float y, float w, float h)
{
    // Position and size are compared within 1e-4 in screen fractions, far less than a pixel. The
    // third component is not looked at.
    Vector p = {}, s = {};
    item->GetPosition(&p);
    item->GetSize(&s);
    if (std::fabs(p.x - x) > 1e-4f || std::fabs(p.y - y) > 1e-4f || std::fabs(s.x - w) > 1e-4f ||
        std::fabs(s.y - h) > 1e-4f)
        return ::testing::AssertionFailure() << "at (" << p.x << ", " << p.y << ") size (" << s.x << ", " << s.y
                                             << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Is(const Rgba& c, int r, int g, int b, int a)
{
    if (c.red == r && c.green == g && c.blue == b && c.alpha == a)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ", "
                                         << int(c.alpha) << ")";
}

class InGameDisplay : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        const char* textures[] = {"FE_FRONT_01_TEX", "FE_FRONT_HURT_TEX", "FE_FRONT_DEATH_TEX", "FE_FRONT_02_TEX",
                                  "FE_GREEN_TEX",    "FE_HIT_TEX",        "FE_CHARGER_TEX",     "FE_BULLET_TEX",
                                  "FE_POINT_SIGHT_TEX", "FE_SIGHT_TEX",   "FE_RIFLE_TEX",       "FE_KNIFE_TEX",
                                  "BOSS_X_TEX",      "BOSS_Y_TEX"};
        // The pictures all have the same flat colour, so a drawn frame shows where a picture
        // stands but not which one it is. Draws tells them apart by their texture.
        for (const char* id : textures)
            mResources->SolidTexture(id, 8, 8, 0xFF40C060u);
        mResources->Text("INTERFACE_ICONES_DE_JEU_1_1_TXT", "Look");
        mResources->Text("FRONTEND_BOARDCONTROL_USE_TXT", "Use");
        mResources->Text("INTERFACE_ICONES_DE_JEU_2_1_TXT", "Take");
        mResources->Text("OBJECTIVE_TXT", "Find the key");
        mSounds = std::make_unique<Sounds>(std::initializer_list<const char*>{kNearDeath, kTextsOn, kTextsOff});
        ASSERT_TRUE(mSounds->Started());
        // Both clocks start at the same time, and Frame moves them by the same step, so an age is
        // the same on either.
        mClocks->SetGame(Ticks(100.0));
        mClocks->SetReal(Ticks(100.0));

        mWorld = std::make_unique<ScriptWorldManager>();
        mHeroActor = new TsActor();
        mWorld->SetHero(mHeroActor);
        // The access and the level check are static, so they outlast the theme and the test.
        // TearDown takes both back before mHero goes.
        HeroHudAccess::Install(&mHero);
        BoardControlTheme_InGame::SetLevelCheck(InPlay);

        mTheme = new BoardControlTheme_InGame();
        mTheme->AddRef();
        ASSERT_EQ(mTheme->Build(), 1);
        mTheme->Hide(); // as the bar builds a theme
    }

    void TearDown() override
    {
        // Empties the theme first, while the world, the hero access and the sounds it may still
        // use are there. After a test that released the theme itself, this call simply answers 0.
        mTheme->Release();
        // Drops the reference taken in SetUp. The line before only emptied the theme.
        mTheme->HbRoot::Release();
        // The hero lets go of the item before the references in mItems are given back, so it is
        // not left pointing at a freed one.
        mHero.item = nullptr;
        for (TsInventoryItem* item : mItems)
            item->Release();
        BoardControlTheme_InGame::SetLevelCheck(nullptr);
        HeroHudAccess::Install(nullptr);
        mWorld->SetHero(nullptr);
        mWorld.reset();
        mSounds.reset();
        UiTest::TearDown();
    }

    /// Game and real time move on together, then one update.
    void Frame(double seconds = 0.0)
    {
        // A step of zero is still a full update at an unchanged time. Tests use it to let the
        // display take in a change without any fade moving on.
        mClocks->AdvanceGame(Ticks(seconds));
        mClocks->AdvanceReal(Ticks(seconds));
        mTheme->Update();
        // Cleared after the update, so a hit is seen by exactly one. Left standing, it would look
        // like a new hit in every frame.
        mHero.hit = HeroHudAccess::kNoHit;
    }

    /// A hit taken now, seen by the display in the next frame.
    void Hit(int32_t hitPoints, int32_t direction)
    {
        // Takes effect in the next Frame. Nothing is passed to the display directly, which reads
        // both values through the hero access.
        mHero.hitPoints = hitPoints;
        mHero.hit = direction;
    }

    /// An inventory item for the actor with the icon texture; held by the test.
    TsInventoryItem* Item(TsActor* actor, const char* icon)
    {
        auto* item = new TsInventoryItem();
        item->AddRef();
        item->SetActor(actor);
        // The display takes its weapon icon from this slot, as the rifle and knife checks show.
        item->mTexts[1] = icon;
        mItems.push_back(item);
        return item;
    }

    /// Whether the picture draws the texture of the identifier (textures are shared by identifier).
    ::testing::AssertionResult Draws(W2dPictureItem* picture, const char* textureId)
    {
        // A throwaway picture is created for the identifier just to learn the address of its
        // texture.
        auto* reference = new W2dPictureItem(textureId, -1.0f, nullptr);
        reference->AddRef();
        reference->Create();
        ::Texture* expected = reference->GetSurface() ? reference->GetSurface()->GetTexture() : nullptr;
        ::Texture* actual = picture->GetSurface() ? picture->GetSurface()->GetTexture() : nullptr;
        // Empties the reference picture, and the next line drops it. The two texture pointers are
        // afterwards compared as addresses and not read through.
        reference->Release();
        reference->HbRoot::Release();
        // A missing expected texture fails, so two pictures without a texture do not pass as
        // equal.
        if (expected && actual == expected)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not " << textureId;
    }

    // Counts by the hidden flag, not by alpha. An icon waiting at alpha 0 for its fade still
    // counts, as in the test of HideAmmo.
    int ShownBullets() const
    {
        int n = 0;
        for (int i = 0; i < BoardControlTheme_InGame::kBullets; ++i)
            n += Shown(mTheme->GetBulletIcon(i));
        return n;
    }
    int ShownMagazines() const
    {
        int n = 0;
        for (int i = 0; i < BoardControlTheme_InGame::kMagazines; ++i)
            n += Shown(mTheme->GetMagazineIcon(i));
        return n;
    }
    // Twelve markers: three rings, 0 the innermost, by four sides. The tests meet index 0 for the
    // top, 1 for the right and 3 for the left.
    int ShownMarkers() const
    {
        int n = 0;
        for (int ring = 0; ring < 3; ++ring)
            for (int d = 0; d < 4; ++d)
                n += Shown(mTheme->GetHitMarker(ring, d));
        return n;
    }

    std::unique_ptr<Sounds> mSounds;
    std::unique_ptr<ScriptWorldManager> mWorld;
    TsActor* mHeroActor = nullptr;
    TestHero mHero;
    BoardControlTheme_InGame* mTheme = nullptr;
    std::vector<TsInventoryItem*> mItems;
};

TEST_F(InGameDisplay, BuildMakesEveryItemAsTheLayoutSays)
{
    // Expected place and size in screen fractions, colour, visibility and number of attached
    // effects. A few items stand for their group, such as the last bullet and the last magazine.
    struct Row
    {
        W2dGenericItem* item;
        float x, y, w, h;
        int r, g, b, a;
        bool shown;
        int effects;
    };
    // A theme just built, as the bar builds it before its first hide.
    auto* t = new BoardControlTheme_InGame();
    t->AddRef();
    ASSERT_EQ(t->Build(), 1);
    // Several items start off the screen for their slide-in. The face is at y -0.216 and ends 0.25
    // lower at 0.034, the alarm is one width left of the edge, and the weapon icon is at x 1.25.
    // Columns step evenly: bullet 31 stands at 0.114 + 31 * 0.008 = 0.362.
    const Row rows[] = {
        {t->GetFace(), 0.062f, -0.216f, 0.25f, 0.125f, 255, 255, 255, 255, true, 2},
        {t->GetHealthGauge(), 0.122201f, 0.086101f - 0.25f, 0.162598f, 0.0625f, 255, 255, 255, 255, true, 2},
        {t->GetLaggingGauge(), 0.122201f, 0.086101f - 0.25f, 0.162598f, 0.0625f, 255, 128, 153, 150, true, 2},
        {t->GetAlarmIndicator(), -0.0625f, 0.137f, 0.0625f, 0.0625f, 255, 255, 255, 255, true, 2},
        {t->GetBossGauge(), 0.122201f, 0.9f, 0.162598f, 0.0625f, 255, 255, 255, 255, false, 0},
        {t->GetMagazineIcon(4), 0.867f, 0.1f + 4 * 0.03125f, 0.0625f, 0.0625f, 255, 255, 255, 255, true, 2},
        {t->GetBulletIcon(31), 0.916f, 0.114f + 31 * 0.008f, 0.025f, 0.008f, 255, 255, 255, 255, true, 2},
        {t->GetSightCentre(), 0.5f - 0.015625f, 0.5f - 0.015625f, 0.03125f, 0.03125f, 248, 230, 127, 100, false, 0},
        {t->GetMessageFrame(), 0.1f, 0.7f, 0.8f, 0.1625f, 0, 0, 0, 150, true, 0},
        {t->GetHintCaption(), 0.284851f, 0.811802f, 0.378188f, 0.023453f, 252, 196, 121, 255, true, 0},
        {t->GetWeaponIcon(), 1.25f, 0.08f, 0.25f, 0.0625f, 255, 255, 255, 255, true, 3},
        {t->GetHitMarker(0, 0), 0.422f, 0.083f, 0.125f, 0.0625f, 255, 255, 255, 255, true, 0},
        {t->GetHitMarker(1, 1), 0.85f + 0.0625f, 0.4375f + 0.03125f, 0.03125f, 0.0625f, 255, 255, 255, 255, true, 0},
        {t->GetHitMarker(2, 3), 0.0875f - 0.03125f - 0.015625f, 0.4375f + 0.03125f + 0.015625f, 0.015625f,
         0.03125f, 255, 255, 255, 255, true, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.item->GetName() + " row " + std::to_string(&row - rows));
        ASSERT_NE(row.item, nullptr);
        EXPECT_TRUE(Near(row.item, row.x, row.y, row.w, row.h));
        EXPECT_TRUE(Is(Colour(row.item), row.r, row.g, row.b, row.a));
        EXPECT_EQ(Shown(row.item), row.shown);
        EXPECT_EQ(row.item->GetEffectCount(), row.effects);
    }
    // Fades attached inactive, the count icons' entry fades stopped at white.
    EXPECT_EQ(t->GetFace()->IsEffectActive(1), 0);
    EXPECT_EQ(t->GetAlarmIndicator()->IsEffectActive(0), 0);
    EXPECT_EQ(t->GetBulletIcon(0)->IsEffectStopped(0), 1);
    EXPECT_EQ(t->GetBulletIcon(0)->IsEffectActive(1), 0);
    EXPECT_EQ(t->GetWeaponIcon()->IsEffectActive(2), 0);
    EXPECT_EQ(t->GetHintText(2), "Use");
    // The value before any message. A message sets its own, 2 s for each of its lines.
    EXPECT_EQ(t->GetMessageList()->GetLifetime(), 4.0f);
    // The hero is whole at 100 of 100, so the lagging gauge starts full.
    EXPECT_FLOAT_EQ(t->GetLaggingValue(), 1.0f);
    // A built theme refuses a second build. Release has to come first.
    EXPECT_EQ(t->Build(), 0);
    EXPECT_EQ(t->Release(), 1);
    EXPECT_EQ(t->GetFace(), nullptr);
    t->HbRoot::Release();
}

TEST_F(InGameDisplay, PlayGatesShowAndTheLinkedObjectHidesTheDisplayAndStopsTheNearDeathSound)
{
    // Out of play, Show itself refuses, and the update does not bring the display up either.
    BoardControlTheme_InGame::SetLevelCheck([]() -> int32_t { return 0; });
    EXPECT_EQ(mTheme->Show(), 0);
    Frame();
    EXPECT_EQ(mTheme->GetState() & BoardControlTheme::kShown, 0u);

    BoardControlTheme_InGame::SetLevelCheck(InPlay);
    // 10 of 100 is below a fifth, so the first update in play both shows the display and starts
    // the warning sound.
    mHero.hitPoints = 10;
    Frame();
    EXPECT_NE(mTheme->GetState() & BoardControlTheme::kShown, 0u);
    EXPECT_TRUE(Shown(mTheme->GetFace()));
    EXPECT_NE(mTheme->GetNearDeathChannel(), -1);

    TsActor* linked = new TsActor();
    linked->AddRef();
    // While the hero has a linked object the next update hides the display and also ends the
    // near-death channel, although his health is still low.
    mHeroActor->mLinkedObject = linked;
    Frame();
    EXPECT_EQ(mTheme->GetState() & BoardControlTheme::kShown, 0u);
    EXPECT_FALSE(Shown(mTheme->GetFace()));
    EXPECT_EQ(mTheme->GetNearDeathChannel(), -1);
    // Cleared before the release, so the hero never points at a freed actor. The next update then
    // shows the display again.
    mHeroActor->mLinkedObject = nullptr;
    linked->Release();
    Frame();
    EXPECT_TRUE(Shown(mTheme->GetFace()));
}

TEST_F(InGameDisplay, TheAlarmBlinksBetweenWhiteAndRedAndSlidesInOnce)
{
    // The display must be up before the alarm is raised, so that the slide-in is seen from its
    // start.
    Frame();
    mTheme->SetAlarm(1);
    W2dPictureItem* alarm = mTheme->GetAlarmIndicator();
    EXPECT_EQ(alarm->IsEffectActive(0), 1);
    // Moves the slide-in part of the way, so that a restart by the second SetAlarm would show as a
    // jump back.
    Frame(0.2);
    Vector moved = {};
    alarm->GetPosition(&moved);
    mTheme->SetAlarm(1); // no second slide-in: the item is not put back to its start
    Vector after = {};
    alarm->GetPosition(&after);
    EXPECT_FLOAT_EQ(after.x, moved.x);

    Frame(0.4); // the first phase change: red
    EXPECT_TRUE(Is(Colour(alarm), 234, 83, 42, 255));
    Frame(0.51); // back to white
    EXPECT_TRUE(Is(Colour(alarm), 255, 255, 255, 255));
    // Half of a 0.5 s phase counted from the white frame just before. Halfway from (255, 255, 255)
    // to (234, 83, 42) is (244.5, 169, 148.5), rounded up to (245, 169, 149).
    Frame(0.25);
    EXPECT_TRUE(Is(Colour(alarm), 245, 169, 149, 255));
    // 0.51 s after the white frame, just past the phase, so the colour is fully red again.
    Frame(0.26);
    EXPECT_TRUE(Is(Colour(alarm), 234, 83, 42, 255));

    mTheme->SetAlarm(0);
    // Switching the alarm off leaves mode 1, not 0. Reset leaves the same value.
    EXPECT_EQ(mTheme->GetAlarmMode(), 1);
    EXPECT_EQ(alarm->IsEffectActive(0), 0);
}

TEST_F(InGameDisplay, TheBossGaugeKeepsItsFirstPictureAndHidesAtZero)
{
    Frame();
    mTheme->DrawBossHitPoints("BOSS_X_TEX", 0.5f);
    // The second name is ignored while a picture stands, but the value is taken: the gauge goes to
    // 0.25.
    mTheme->DrawBossHitPoints("BOSS_Y_TEX", 0.25f);
    ASSERT_NE(mTheme->GetBossPicture(), nullptr);
    EXPECT_EQ(mTheme->GetBossPicture()->GetTextureId(), "BOSS_X_TEX");
    EXPECT_FLOAT_EQ(mTheme->GetBossGauge()->GetValue(), 0.25f);
    EXPECT_TRUE(Shown(mTheme->GetBossGauge()));
    // Zero hides gauge and picture without dropping them, so the 0.3 that follows can show both
    // again. Reset is what drops the picture.
    mTheme->DrawBossHitPoints("BOSS_Y_TEX", 0.0f);
    EXPECT_FALSE(Shown(mTheme->GetBossGauge()));
    EXPECT_FALSE(Shown(mTheme->GetBossPicture()));
    mTheme->DrawBossHitPoints("BOSS_Y_TEX", 0.3f);
    EXPECT_TRUE(Shown(mTheme->GetBossGauge()));
    EXPECT_TRUE(Shown(mTheme->GetBossPicture()));
    mTheme->Reset();
    EXPECT_EQ(mTheme->GetBossPicture(), nullptr);
}

TEST_F(InGameDisplay, AMessageSizesTheBoxByItsLinesAndReplacesTheOneBefore)
{
    Frame();
    mSounds->Clear();
    mTheme->LogMessage("one\ntwo\nthree");
    W2dTimedListGraphicContainer* list = mTheme->GetMessageList();
    ASSERT_EQ(list->GetChildCount(), 1);
    Vector size = {};
    list->GetSize(&size);
    // Three lines of 0.04 make the list 0.12 high, and the frame below adds 0.01 for 0.13. The
    // lifetime is 3 * 2 s = 6 s.
    EXPECT_NEAR(size.y, 0.12f, 1e-5f);
    EXPECT_FLOAT_EQ(list->GetLifetime(), 6.0f);
    Vector frame = {};
    mTheme->GetMessageFrame()->GetSize(&frame);
    EXPECT_NEAR(frame.x, 0.8f, 1e-5f);
    EXPECT_NEAR(frame.y, 0.13f, 1e-5f);

    mTheme->LogMessageFromResource("OBJECTIVE_TXT");
    ASSERT_EQ(list->GetChildCount(), 1);
    EXPECT_EQ(HbCastTo<W2dTextGraphicItem>(list->GetChild(0))->GetText(), "Find the key");
    // An identifier without a text leaves the message that is up, rather than clearing it or
    // showing an empty one.
    mTheme->LogMessageFromResource("NO_SUCH_TXT");
    EXPECT_EQ(list->GetChildCount(), 1);
    Frame();
    EXPECT_TRUE(Shown(mTheme->GetMessageFrame()));

    mSounds->Clear();
    // The list empties and the sound plays within the call, but the frame box goes with the next
    // update. That is why a Frame stands before the last check.
    mTheme->ClearMessages();
    EXPECT_EQ(list->GetChildCount(), 0);
    EXPECT_EQ(mSounds->Played(), std::vector<std::string>{kTextsOff});
    Frame();
    EXPECT_FALSE(Shown(mTheme->GetMessageFrame()));
}

TEST_F(InGameDisplay, AMessagesLinesStandInsideItsBarUntilItExpires)
{
    // Every character of the ink font is a box one text height high on its baseline: the text's
    // ink shows exactly where its lines stand. One line and two, at the real frame step and the
    // drives' step, drawn until the message expires (2 s a line).
    mResources->InkFont(kW2dStandardFont);
    // Neither black nor the text colour, so both the half-transparent bar and the ink stand out
    // against it.
    constexpr uint32_t kGrey = 0xFF404040u;
    const struct
    {
        std::vector<const char*> lines;
        double step;
    } cases[] = {{{"THE GUARD"}, 1.0 / 60.0}, {{"THE GUARD"}, 0.25}, {{"FIRST", "SECOND"}, 1.0 / 60.0}};
    for (const auto& c : cases)
    {
        const int lines = int(c.lines.size());
        SCOPED_TRACE(std::to_string(lines) + " at " + std::to_string(c.step));
        std::string text;
        for (const char* line : c.lines)
            text += (text.empty() ? "" : "\n") + std::string(line);
        // Shows the display first. A message logged while it is hidden would wait, and its age
        // would not start here.
        Frame();
        mTheme->LogMessage(text.c_str());
        // It goes once its age passes the lifetime, in game-clock ticks.
        const int64_t lifetime = Ticks(2.0 * lines);
        // With one line and a step of 0.25 s, the age runs from 0.25 to 2.25 s. At 2.00 s it
        // equals the lifetime and the message is still up, and at 2.25 s it is gone.
        for (int64_t age = Ticks(c.step); age <= lifetime + Ticks(c.step); age += Ticks(c.step))
        {
            Frame(c.step);
            const bool up = age <= lifetime;
            // Skips drawing the frames in between, though their updates have run. For the 0.25 s
            // step the ages drawn are 0.25, 2.00 and 2.25 s.
            if (up && age > Ticks(c.step) && age + Ticks(c.step) <= lifetime)
                continue; // its first frame, its last and the one after are enough
            int32_t width = 0, height = 0;
            const std::vector<uint32_t> actual = DrawSurfaces(Screen(), kGrey, &width, &height);
            ASSERT_EQ(actual.size(), size_t(width) * size_t(height));
            // The bar (0.1, 0.7), 0.8 wide, 0.04 a line and 0.01 more, black at alpha 150; the
            // lines from its top, centred in the list 0.06 in from its sides. Above 0.6 the rest of
            // the display.
            Reference expected(width, height, kGrey);
            // The top 60 percent is copied from the drawn frame, so it matches by itself and the
            // comparison covers the message area alone.
            for (size_t i = 0; i < size_t(width) * size_t(0.6f * float(height)); ++i)
                expected.pixels[i] = actual[i];
            // Once the message has expired nothing is filled in: the lower part must be plain
            // background, without bar or text.
            if (up)
            {
                expected.Fill(0.1f, 0.7f, 0.8f, 0.04f * float(lines) + 0.01f, 0x000000, 150);
                expected.IgnoreEdges(0.1f, 0.7f, 0.8f, 0.04f * float(lines) + 0.01f, actual);
                for (int i = 0; i < lines; ++i)
                {
                    const std::string line = c.lines[size_t(i)];
                    const float letter = 0.04f * kInkFontWidth, y = 0.7f + 0.04f * float(i);
                    // The list is 0.8 - 2 * 0.06 = 0.68 wide and starts at 0.1 + 0.06 = 0.16. Half
                    // of the width the line leaves over goes before its first letter.
                    const float left = 0.16f + (0.68f - float(line.size()) * letter) / 2.0f; // centred
                    // A space draws no ink but keeps its place, because the position comes from
                    // the index in the line.
                    for (size_t j = 0; j < line.size(); ++j)
                        if (line[j] != ' ')
                        {
                            // The text colour is (252, 196, 121), the same as that of the hint
                            // caption.
                            expected.Fill(left + float(j) * letter, y, letter, 0.04f, 0xFCC479);
                            expected.IgnoreEdges(left + float(j) * letter, y, letter, 0.04f, actual);
                        }
                }
            }
            // The name carries the number of lines, the frame rate and the phase, for example
            // ui_hud_message_1_4_up for one line at 0.25 s.
            EXPECT_EQ(framecheck::CheckFrame("ui_hud_message_" + std::to_string(lines) + "_" +
                                                 std::to_string(int(1.0 / c.step)) + (up ? "_up" : "_gone"),
                                             width, height, actual, expected.pixels, 4),
                      "")
                << age;
        }
    }
}

TEST_F(InGameDisplay, AMessageLoggedWhileHiddenAppearsWhenTheDisplayIsNextShown)
{
    // Before the first show, as objective texts during stage entry.
    mTheme->LogMessage("Reach the gate");
    // Logged but not yet in the list. The first update shows the display and puts the message in.
    EXPECT_EQ(mTheme->GetMessageList()->GetChildCount(), 0);
    Frame();
    ASSERT_EQ(mTheme->GetMessageList()->GetChildCount(), 1);
    EXPECT_EQ(HbCastTo<W2dTextGraphicItem>(mTheme->GetMessageList()->GetChild(0))->GetText(), "Reach the gate");
    // Hidden under another theme: the message up goes, the newest hidden one waits.
    mTheme->Hide();
    mTheme->LogMessage("first");
    // Replaces "first" while both wait, so a long hidden stretch does not end in a queue of old
    // messages.
    mTheme->LogMessage("second");
    EXPECT_EQ(mTheme->GetMessageList()->GetChildCount(), 0);
    // Show alone delivers the waiting message. No update is needed.
    mTheme->Show();
    ASSERT_EQ(mTheme->GetMessageList()->GetChildCount(), 1);
    EXPECT_EQ(HbCastTo<W2dTextGraphicItem>(mTheme->GetMessageList()->GetChild(0))->GetText(), "second");
}

TEST_F(InGameDisplay, AHitFromTheLeftSpreadsTheMarkersAndTheLaggingGaugeFollowsAtTheEnd)
{
    Frame();
    EXPECT_EQ(ShownMarkers(), 0);
    EXPECT_TRUE(Draws(mTheme->GetFace(), "FE_FRONT_01_TEX"));
    Hit(50, HeroHudAccess::kHitLeft);
    // The hit time is the clock of this frame. The health gauge drops to 0.5 at once, while the
    // lagging one stays at 1.0 until the markers go.
    Frame(0.01);
    EXPECT_EQ(ShownMarkers(), 1);
    EXPECT_TRUE(Is(Colour(mTheme->GetHitMarker(0, 3)), 255, 255, 255, 255));
    EXPECT_TRUE(Draws(mTheme->GetFace(), "FE_FRONT_HURT_TEX"));
    EXPECT_FLOAT_EQ(mTheme->GetHealthGauge()->GetValue(), 0.5f);
    EXPECT_FLOAT_EQ(mTheme->GetLaggingGauge()->GetValue(), 1.0f);

    // Times since the frame that saw the hit, set close on either side of each change: the second
    // ring comes between 0.39 and 0.41 s, the third is there by 0.51, and all three go between
    // 0.74 and 0.76.
    const struct
    {
        double at;
        int markers;
    } steps[] = {{0.39, 1}, {0.41, 2}, {0.51, 3}, {0.74, 3}, {0.76, 0}};
    double now = 0.0;
    for (const auto& step : steps)
    {
        // Steps by the difference, so the clock stands at the listed time. From 0.39 to 0.41 it
        // moves by 0.02 s.
        Frame(step.at - now);
        now = step.at;
        SCOPED_TRACE(step.at);
        EXPECT_EQ(ShownMarkers(), step.markers);
        for (int ring = 0; ring < step.markers; ++ring)
            EXPECT_TRUE(Shown(mTheme->GetHitMarker(ring, 3)));
    }
    // The stored value falls in the same update that hides the markers. The gauge picture takes it
    // over one update later, hence the extra Frame.
    EXPECT_FLOAT_EQ(mTheme->GetLaggingValue(), 0.5f);
    Frame();
    EXPECT_FLOAT_EQ(mTheme->GetLaggingGauge()->GetValue(), 0.5f);
}

TEST_F(InGameDisplay, ASecondHitRestartsAtTheInnerRingOnItsSide)
{
    Frame();
    Hit(80, HeroHudAccess::kHitTop);
    Frame();
    Frame(0.3);
    // Comes 0.3 s after the first hit, while its marker is still up. The top marker has to go,
    // because the count below allows one marker in all.
    Hit(60, HeroHudAccess::kHitRight);
    Frame();
    EXPECT_EQ(mTheme->GetShownHitDirection(), HeroHudAccess::kHitRight);
    EXPECT_EQ(ShownMarkers(), 1);
    EXPECT_TRUE(Shown(mTheme->GetHitMarker(0, 1)));
    EXPECT_TRUE(Is(Colour(mTheme->GetHitMarker(0, 1)), 255, 255, 255, 255));
    Frame(0.2); // alpha falls with the time since this hit
    // 255 * (1 - 0.2 / 0.75) = 187. The 0.75 s fits the end of the markers in the test before.
    // Counted from the first hit, 0.5 s back, the alpha would be lower.
    EXPECT_TRUE(Is(Colour(mTheme->GetHitMarker(0, 1)), 255, 255, 255, 187));
}

TEST_F(InGameDisplay, TheNearDeathSoundPlaysOnceBelowAFifth)
{
    Frame();
    mSounds->Clear();
    // 19 of 100 is just under a fifth. The second Frame checks that a standing low health does not
    // start the sound again.
    mHero.hitPoints = 19;
    Frame();
    Frame();
    EXPECT_EQ(mSounds->Played(), std::vector<std::string>{kNearDeath});
    const int32_t warning = mTheme->GetNearDeathChannel();
    EXPECT_NE(warning, -1);
    // The warning over (a state switch stopped it), another sound takes its slot; the health
    // back over a fifth stops the warning, not that sound.
    TsFModStopChannel(warning);
    // Lets the sound layer handle the stop, so that the slot is free for the next sound.
    TsFModUpdate();
    ASSERT_EQ(TsFModStartSound(kTextsOn), warning) << "the freed slot is taken next";
    // Exactly a fifth already counts as recovered. The display forgets its channel here and must
    // not stop the sound that now uses the same slot number.
    mHero.hitPoints = 20;
    Frame();
    EXPECT_EQ(mTheme->GetNearDeathChannel(), -1);
    TsFModUpdate();
    EXPECT_EQ(TsFModSlotPlays(warning, kTextsOn), 1) << "another sound stopped as the warning";
    TsFModStopChannel(warning);
    TsFModUpdate();
    // A hero without a maximum counts as spent instead of dividing by zero.
    mHero.maxHitPoints = 0;
    Frame();
    EXPECT_FLOAT_EQ(mTheme->GetHealthGauge()->GetValue(), 0.0f);
    // With the health counted as zero the warning starts again, which gives the release below a
    // live channel to stop.
    const int32_t channel = mTheme->GetNearDeathChannel();
    ASSERT_NE(channel, -1);
    // The display released (the stage left) stops its sound with it.
    ASSERT_NE(TsFModGetChannel(channel), nullptr);
    EXPECT_EQ(mTheme->Release(), 1);
    EXPECT_EQ(mTheme->GetNearDeathChannel(), -1);
    TsFModUpdate();
    EXPECT_EQ(TsFModGetChannel(channel), nullptr);
}

TEST_F(InGameDisplay, FiveQuietSecondsFadeTheHealthGroupAndAimingBringsItBack)
{
    Frame();
    Frame(4.9);
    EXPECT_EQ(mTheme->IsHealthFaded(), 0);
    // 5.1 s of quiet in all, just past the five seconds. At 4.9 s the group was still up.
    Frame(0.2);
    EXPECT_EQ(mTheme->IsHealthFaded(), 1);
    EXPECT_EQ(mTheme->GetFace()->IsEffectActive(1), 1);
    // Longer than the fade, so the face is fully transparent, though still not hidden.
    Frame(1.1);
    EXPECT_EQ(Colour(mTheme->GetFace()).alpha, 0);
    // The state the display takes for aiming. It restores full white at once instead of fading
    // back in.
    mHero.state = 10;
    Frame();
    EXPECT_EQ(mTheme->IsHealthFaded(), 0);
    EXPECT_EQ(mTheme->GetFace()->IsEffectActive(1), 0);
    EXPECT_TRUE(Is(Colour(mTheme->GetFace()), 255, 255, 255, 255));
}

TEST_F(InGameDisplay, TheCountsFollowTheFirearmAndAContactWeaponKeepsOnlyItsIcon)
{
    auto* rifle = new TsWeaponShoot();
    rifle->mMagazineSize = 8;
    rifle->SetAmmo(32); // 8 in the weapon, 3 full magazines
    TsInventoryItem* rifleItem = Item(rifle, "FE_RIFLE_TEX");
    mHero.item = rifleItem;
    Frame();
    Frame();
    EXPECT_EQ(ShownBullets(), 8);
    EXPECT_EQ(ShownMagazines(), 3);
    EXPECT_TRUE(Shown(mTheme->GetWeaponIcon()));
    EXPECT_TRUE(Draws(mTheme->GetWeaponIcon(), "FE_RIFLE_TEX"));
    // The weapon's own count changes first, then the display is told, and the next update shows 7.
    --rifle->mMagazine; // one shot
    mTheme->OnAmmoChanged();
    Frame();
    EXPECT_EQ(ShownBullets(), 7);

    // Bullets and magazines go within one update, while the icon changes to the new weapon's
    // picture.
    auto* knife = new TsWeaponContact();
    mHero.item = Item(knife, "FE_KNIFE_TEX");
    Frame();
    EXPECT_EQ(ShownBullets(), 0);
    EXPECT_EQ(ShownMagazines(), 0);
    EXPECT_TRUE(Shown(mTheme->GetWeaponIcon()));
    EXPECT_TRUE(Draws(mTheme->GetWeaponIcon(), "FE_KNIFE_TEX"));

    mHero.item = Item(new TsActor(), "FE_KNIFE_TEX"); // not a weapon
    Frame();
    EXPECT_FALSE(Shown(mTheme->GetWeaponIcon()));
    mHero.item = nullptr;
    Frame();
    EXPECT_FALSE(Shown(mTheme->GetWeaponIcon()));
}

TEST_F(InGameDisplay, TheCountsAreBoundedWhateverTheWeaponReports)
{
    auto* gun = new TsWeaponShoot();
    mHero.item = Item(gun, "FE_RIFLE_TEX");
    mHero.useData = true;
    // The prepared data is handed out for this gun only. Without the match the display would get
    // no data from the hero.
    mHero.dataWeapon = gun;
    const struct
    {
        // A negative number of rounds stands for a full weapon: -1 with size 30 shows 30, and with
        // size 50 it stops at the 32 icons there are. Magazines stop at 5, so 7 shows 5, and -1
        // shows all 5 as well. Zero shows none.
        int rounds, size, magazines, bullets, shownMagazines;
    } cases[] = {{-1, 30, 2, 30, 2}, {0, 8, 4, 0, 4}, {40, 40, 7, 32, 5}, {5, 8, -1, 5, 5}, {-1, 50, 0, 32, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rounds << " " << c.size << " " << c.magazines);
        mHero.data.rounds = c.rounds;
        mHero.data.magazineSize = c.size;
        mHero.data.magazines = c.magazines;
        Frame();
        EXPECT_EQ(ShownBullets(), c.bullets);
        EXPECT_EQ(ShownMagazines(), c.shownMagazines);
    }
}

TEST_F(InGameDisplay, HideAmmoGivesOneEmptyFrameThenTheIconSlidesIn)
{
    auto* rifle = new TsWeaponShoot();
    rifle->mMagazineSize = 8;
    rifle->SetAmmo(8);
    mHero.item = Item(rifle, "FE_RIFLE_TEX");
    Frame();
    // Lets the icon and the counts of the first showing settle, so that what follows comes from
    // HideAmmo.
    Frame(1.0);
    mTheme->HideAmmo();
    EXPECT_FALSE(Shown(mTheme->GetWeaponIcon()));
    // The one empty frame. The icon is back at its start, x 1.25, but stays hidden until the
    // update after.
    Frame(0.02);
    EXPECT_FALSE(Shown(mTheme->GetWeaponIcon()));
    EXPECT_EQ(ShownBullets(), 0);
    Vector start = {};
    mTheme->GetWeaponIcon()->GetPosition(&start);
    EXPECT_FLOAT_EQ(start.x, 1.25f);
    Frame(0.02);
    EXPECT_TRUE(Shown(mTheme->GetWeaponIcon()));
    EXPECT_EQ(ShownBullets(), 8);
    // Caught in mid-slide: the icon has left 1.25 but has not reached 0.67.
    Frame(0.25);
    Vector sliding = {};
    mTheme->GetWeaponIcon()->GetPosition(&sliding);
    EXPECT_LT(sliding.x, 1.25f);
    EXPECT_GT(sliding.x, 0.67f);
    EXPECT_EQ(Colour(mTheme->GetBulletIcon(0)).alpha, 0); // the counts wait 0.5 s
}

TEST_F(InGameDisplay, TheSightSegmentsOpenByTheSpreadAndAContactWeaponHidesTheSight)
{
    mTheme->SetSightSpread(0.02f);
    // A corner is 0.05 wide and 0.05 * 640 / 480 = 0.0667 high, so 1/30 is half its height. Its
    // middle stands 0.06 above or below the centre of the screen.
    const float top = 0.5f - 1.0f / 30.0f - 0.06f;
    const float bottom = 0.5f - 1.0f / 30.0f + 0.06f;
    const float h = 0.05f * 640.0f / 480.0f;
    // The left corners end at the gap, 0.5 - 0.02 - 0.05 = 0.43, and the right ones begin at 0.5 +
    // 0.02 = 0.52.
    EXPECT_TRUE(Near(mTheme->GetSightSegment(BoardControlTheme_InGame::kUpperLeft), 0.43f, top, 0.05f, h));
    EXPECT_TRUE(Near(mTheme->GetSightSegment(BoardControlTheme_InGame::kUpperRight), 0.52f, top, 0.05f, h));
    EXPECT_TRUE(Near(mTheme->GetSightSegment(BoardControlTheme_InGame::kLowerLeft), 0.43f, bottom, 0.05f, h));
    EXPECT_TRUE(Near(mTheme->GetSightSegment(BoardControlTheme_InGame::kLowerRight), 0.52f, bottom, 0.05f, h));

    auto* rifle = new TsWeaponShoot();
    // With these two values the cross-hair shows its four corners but not the centre dot.
    rifle->mWeaponData[1] = 1;
    rifle->mWeaponData[2] = 0;
    mHero.item = Item(rifle, "FE_RIFLE_TEX");
    Frame();
    mTheme->ShowSight();
    EXPECT_EQ(mTheme->IsSightShown(), 1);
    EXPECT_TRUE(Shown(mTheme->GetSightSegment(0)));
    EXPECT_FALSE(Shown(mTheme->GetSightCentre()));
    // Kept across Hide: showing again brings the cross-hair back.
    mTheme->Hide();
    EXPECT_FALSE(Shown(mTheme->GetSightSegment(0)));
    mTheme->Show();
    EXPECT_TRUE(Shown(mTheme->GetSightSegment(0)));

    mHero.item = Item(new TsWeaponContact(), "FE_KNIFE_TEX");
    // For a contact weapon ShowSight does not merely do nothing: it takes away the sight left from
    // the rifle.
    mTheme->ShowSight();
    EXPECT_EQ(mTheme->IsSightShown(), 0);
    EXPECT_FALSE(Shown(mTheme->GetSightSegment(0)));
}

TEST_F(InGameDisplay, TheSightsCornersAndDotStayCentredOnItWhereverItStands)
{
    // Moved (the sight shows where a shot goes near a wall), the four corners keep to their
    // quarters round the sight's centre at the spread's gap, and the dot on it; whether the
    // spread or the centre comes first.
    const auto middleOf = [](W2dGenericItem* item)
    {
        // Takes the middle rather than the top left, so dot and corners can be compared with the
        // centre although their sizes differ.
        Vector p = {}, size = {};
        item->GetPosition(&p);
        item->GetSize(&size);
        return std::array<float, 2>{p.x + size.x / 2.0f, p.y + size.y / 2.0f};
    };
    // Ends where it began, so an offset that adds up from one move to the next would show in the
    // last row.
    const float centres[][2] = {{0.5f, 0.5f}, {0.3f, 0.7f}, {0.65f, 0.25f}, {0.5f, 0.5f}};
    for (const bool spreadFirst : {false, true})
        for (const auto& c : centres)
        {
            SCOPED_TRACE(std::to_string(c[0]) + " " + std::to_string(c[1]) + (spreadFirst ? " spread first" : ""));
            // The gap changes with the centre, 0.02 at x 0.5 and 0.016 at x 0.3, so a corner still
            // placed by the last row's spread is noticed.
            const float spread = 0.01f + c[0] * 0.02f;
            if (spreadFirst)
                mTheme->SetSightSpread(spread);
            mTheme->SetSightCentre(c[0], c[1]);
            if (!spreadFirst)
                mTheme->SetSightSpread(spread);
            EXPECT_EQ(mTheme->GetSightCentreX(), c[0]);
            EXPECT_EQ(mTheme->GetSightCentreY(), c[1]);
            const auto dot = middleOf(mTheme->GetSightCentre());
            EXPECT_NEAR(dot[0], c[0], 1e-5f);
            EXPECT_NEAR(dot[1], c[1], 1e-5f);
            const auto ul = middleOf(mTheme->GetSightSegment(BoardControlTheme_InGame::kUpperLeft));
            const auto ur = middleOf(mTheme->GetSightSegment(BoardControlTheme_InGame::kUpperRight));
            const auto ll = middleOf(mTheme->GetSightSegment(BoardControlTheme_InGame::kLowerLeft));
            const auto lr = middleOf(mTheme->GetSightSegment(BoardControlTheme_InGame::kLowerRight));
            // Each in its quarter, the four a rectangle about the centre.
            EXPECT_LT(ul[0], c[0]);
            EXPECT_LT(ul[1], c[1]);
            EXPECT_GT(lr[0], c[0]);
            EXPECT_GT(lr[1], c[1]);
            // The middles of opposite corners average to the centre. With the two checks on x and
            // y that follow, the four form a rectangle around it.
            EXPECT_NEAR(ul[0] + lr[0], 2.0f * c[0], 1e-5f);
            EXPECT_NEAR(ul[1] + lr[1], 2.0f * c[1], 1e-5f);
            EXPECT_NEAR(ur[0], lr[0], 1e-5f);
            EXPECT_NEAR(ur[1], ul[1], 1e-5f);
            EXPECT_NEAR(ll[0], ul[0], 1e-5f);
            EXPECT_NEAR(ll[1], lr[1], 1e-5f);
            // Apart by the spread's gap each side (the corner's half width and the gap).
            Vector size = {};
            mTheme->GetSightSegment(BoardControlTheme_InGame::kUpperLeft)->GetSize(&size);
            EXPECT_NEAR(c[0] - ul[0], size.x / 2.0f + spread, 1e-5f);
        }
}

TEST_F(InGameDisplay, ResetPutsTheGroupsBackToTheirStartAndReleaseEmptiesTheTheme)
{
    Frame();
    mTheme->SetAlarm(1);
    // Past the five quiet seconds, so the fade starts here. The next 1.5 s let it finish.
    Frame(6.0); // the health group fades and the alarm blinks
    Frame(1.5);
    ASSERT_EQ(mTheme->IsHealthFaded(), 1);
    mTheme->LogMessage("bye");
    mSounds->Clear();
    mTheme->Reset();
    EXPECT_EQ(mTheme->GetMessageList()->GetChildCount(), 0);
    EXPECT_EQ(mSounds->Played(), std::vector<std::string>{kTextsOff});
    EXPECT_EQ(mTheme->GetAlarmMode(), 1);
    EXPECT_TRUE(Is(Colour(mTheme->GetFace()), 255, 255, 255, 255));
    EXPECT_EQ(mTheme->GetFace()->IsEffectActive(1), 0);
    EXPECT_TRUE(Is(Colour(mTheme->GetLaggingGauge()), 255, 128, 153, 150));
    EXPECT_TRUE(Near(mTheme->GetFace(), 0.062f, -0.216f, 0.25f, 0.125f));
    // Unlike a fresh build, which puts the indicator off the left edge at -0.0625, Reset leaves it
    // at x 0.074 and makes it transparent.
    EXPECT_TRUE(Near(mTheme->GetAlarmIndicator(), 0.074f, 0.137f, 0.0625f, 0.0625f));
    EXPECT_EQ(Colour(mTheme->GetAlarmIndicator()).alpha, 0);
    EXPECT_TRUE(Near(mTheme->GetWeaponIcon(), 1.25f, 0.08f, 0.25f, 0.0625f));
    EXPECT_EQ(mTheme->GetWeaponIcon()->IsEffectActive(2), 0);
    EXPECT_EQ(mTheme->IsHealthFaded(), 1); // kept: the next hit or aim brings the group back

    EXPECT_EQ(mTheme->Release(), 1);
    EXPECT_EQ(mTheme->GetFace(), nullptr);
    EXPECT_EQ(mTheme->GetMessageList(), nullptr);
    EXPECT_EQ(mTheme->IsBuilt(), 0);
    // The second release finds nothing built and answers 0. TearDown depends on that in tests that
    // have already released the theme.
    EXPECT_EQ(mTheme->Release(), 0);
    mTheme->SetAlarm(1); // nothing to touch before the next build
    mTheme->SetSightSpread(0.1f);
    mTheme->HideAmmo();
    // A released theme can be built again. TearDown then releases this second build.
    EXPECT_EQ(mTheme->Build(), 1);
}

TEST_F(InGameDisplay, AnEntryAfterTheFirstShowsTheDisplayAsItsBuildDid)
{
    // The first seconds of an entry, the hero whole: the alarm raised, quiet until the health
    // group fades.
    const auto play = [this]
    {
        // The looks are gathered in one string, so that a whole entry can be compared with another
        // and a difference shows at which step it began.
        std::string seen;
        const auto look = [&]
        {
            const Rgba alarm = Colour(mTheme->GetAlarmIndicator());
            seen += std::to_string(ShownMarkers()) + (Draws(mTheme->GetFace(), "FE_FRONT_01_TEX") ? " face " : " hurt ") +
                    std::to_string(mTheme->GetLaggingGauge()->GetValue()) + " faded " +
                    std::to_string(mTheme->IsHealthFaded()) + " alarm " + std::to_string(alarm.green) + " | ";
        };
        Frame();
        mTheme->SetAlarm(1);
        // Adds up to 5.1 s: 0.3 and 0.6 s lie on either side of the alarm's first phase change,
        // and 4.9 and 5.1 s on either side of the health fade.
        for (double step : {0.0, 0.3, 0.3, 4.3, 0.2})
        {
            Frame(step);
            look();
        }
        return seen;
    };
    // The first entry, on the theme as SetUp built it, is the pattern for all the later ones.
    const std::string first = play();
    // What the visit before left: a hit being shown, the health group faded, the alarm in its
    // red phase. The next entry heals the hero (a Retry) and starts the display.
    const struct
    {
        const char* left;
        std::function<void()> before;
    } leaves[] = {{"a hit shown", [this] { Hit(30, HeroHudAccess::kHitLeft), Frame(0.1); }},
                  {"the health faded", [this] { Frame(6.0); }},
                  {"the alarm red", [this] { Frame(0.45); }}};
    for (const auto& [left, before] : leaves)
    {
        before();
        mTheme->Reset();
        // Healed before StartEntry, which takes the lagging gauge's start from the health at that
        // moment.
        mHero.hitPoints = 100;
        mTheme->StartEntry(HbGameClock::Instance()->mGameTime);
        EXPECT_EQ(play(), first) << "after " << left;
    }
    // The next mission builds it again: nothing of the last one's stays either.
    for (const auto& [left, before] : leaves)
    {
        before();
        // This way round uses neither Reset nor StartEntry. Release and Build alone must clear
        // what the last visit left, and the Hide puts the theme in the state SetUp gives it.
        ASSERT_EQ(mTheme->Release(), 1);
        mHero.hitPoints = 100;
        ASSERT_EQ(mTheme->Build(), 1);
        mTheme->Hide();
        EXPECT_EQ(play(), first) << "built again after " << left;
    }
}

TEST_F(InGameDisplay, AnEntryWithTheHeroHurtShowsHisHealthAndFaceAtOnceAndLagsAfterTheNextHit)
{
    // Carried hurt into a sector (a launch keeps his hit points): the lagging gauge starts at his
    // health, the face as it is for that health, each at its border.
    const struct
    {
        // The pairs stand at the borders of the faces: 60 still shows the whole face and 59 the
        // hurt one, 20 is still hurt and 19 gets the last one.
        int32_t hitPoints;
        const char* face;
    } entries[] = {{100, "FE_FRONT_01_TEX"}, {60, "FE_FRONT_01_TEX"}, {59, "FE_FRONT_HURT_TEX"},
                   {20, "FE_FRONT_HURT_TEX"}, {19, "FE_FRONT_DEATH_TEX"}};
    for (const auto& entry : entries)
    {
        SCOPED_TRACE(entry.hitPoints);
        Frame();
        mTheme->Reset();
        mHero.hitPoints = entry.hitPoints;
        mTheme->StartEntry(HbGameClock::Instance()->mGameTime);
        Frame();
        EXPECT_FLOAT_EQ(mTheme->GetLaggingValue(), float(entry.hitPoints) / 100.0f);
        EXPECT_TRUE(Draws(mTheme->GetFace(), entry.face));
        // The next hit lags behind as ever.
        Hit(entry.hitPoints - 5, HeroHudAccess::kHitLeft);
        Frame(0.1);
        // 0.1 s after the hit the lagging value still holds the health from before it.
        EXPECT_FLOAT_EQ(mTheme->GetLaggingValue(), float(entry.hitPoints) / 100.0f);
        // Runs past the end of the markers, so this hit is over before the next entry starts.
        Frame(1.0);
    }
}

TEST_F(InGameDisplay, OnAmmoChangedFindsThemeOneOfTheGameBar)
{
    BoardControl bar;
    // Find(nullptr) below reaches this bar without any further set-up, so creating the theme also
    // makes its bar the game's.
    BoardControlTheme_InGame::CreateTheme(&bar);
    BoardControlTheme_InGame* theme = BoardControlTheme_InGame::Find(nullptr);
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme, bar.GetTheme(BoardControlTheme_InGame::kThemeId));
    BoardControlTheme_InGame::OnAmmoChanged(nullptr);
    bar.DestroyAll();
    // The bar is a local object, so the static pointer to it has to be cleared before the test
    // ends.
    BoardControlTheme_InGame::SetGameBoardControl(nullptr);
    EXPECT_EQ(BoardControlTheme_InGame::Find(nullptr), nullptr);
    BoardControlTheme_InGame::OnAmmoChanged(nullptr); // no bar: nothing happens
}

} // namespace
} // namespace uitest

namespace uitest
{
namespace
{

TEST_F(InGameDisplay, TheDisplayInPlayDrawsTheHealthGroupAndTheMarkerOfAHit)
{
    Frame();
    Frame(1.0); // the slide-ins are over
    Hit(50, HeroHudAccess::kHitTop);
    // The hero carries nothing in this test, so no weapon icon or counts are drawn beside the
    // health group and the marker.
    Frame(0.01);
    int32_t width = 0, height = 0;
    std::vector<uint32_t> frame = DrawSurfaces(Screen(), kClear, &width, &height);
    ASSERT_EQ(frame.size(), size_t(width) * size_t(height));

    // Every texture is the same colour, so overlaps do not matter.
    const uint32_t colour = 0x40C060u;
    Reference expected(width, height, kClear);
    // The alarm indicator waits off the screen until the alarm goes on.
    const float rects[][4] = {{0.062f, 0.034f, 0.25f, 0.125f}, {0.422f, 0.083f, 0.125f, 0.0625f}};
    // The face has slid from y -0.216 down to 0.034, and the second rectangle is the inner top
    // marker at its built place.
    for (const auto& r : rects)
        expected.Fill(r[0], r[1], r[2], r[3], colour);
    for (const auto& r : rects)
        expected.IgnoreEdges(r[0], r[1], r[2], r[3], frame);
    // The gauges lie inside the face's rectangle.
    EXPECT_EQ(framecheck::CheckFrame("ingame_display_hit", width, height, frame, expected.pixels, 8), "");
}

} // namespace
} // namespace uitest
