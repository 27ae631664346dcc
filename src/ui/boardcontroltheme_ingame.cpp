/*
 * Builds the in-mission display and drives it: health gauges and face, alarm, hit markers,
 * ammunition icons, cross-hair, boss gauge and messages. Build creates the items and parks their
 * effects. Update then decides each tick whether play is on, shows or hides the whole set, and
 * passes the hero's weapon and health through UpdateAmmo and UpdateHealth into the items. Effects
 * are addressed by the order in which Build attached them, so changing that order breaks the
 * numbers used in Reset, SetAlarm and the update methods. Fades and blinks are timed by game clock
 * stamps kept in members.
 */
#include "boardcontroltheme_ingame.h"

#include "hbclock.h"
#include "herohudaccess.h"
#include "raster.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsfmod.h"
#include "tsinventory.h"
#include "tssoundmodule.h"
#include "tsweapon.h"
#include "tsweaponshoot.h"
#include "ui_local.h"
#include "vector.h"
#include "w2ditemeffect.h"
#include "w2dlistgraphiccontainer.h"
#include "w2dsurfacegraphicitem.h"
#include "w2dtextgraphicitem.h"
#include "w2dtextsurface.h"
#include "w3dframe.h"
#include "wrenderer.h"

#include <algorithm>

HB_DEFINE_CLASS_DESC(BoardControlTheme_InGame, BoardControlTheme);

namespace
{
constexpr Rgba kWhite = {255, 255, 255, 255};
constexpr Rgba kClearBlack = {0, 0, 0, 0};
constexpr Rgba kLaggingColour = {255, 128, 153, 150};
constexpr Rgba kSightColour = {248, 230, 127, 100};
constexpr Rgba kFrameColour = {0, 0, 0, 150};
constexpr Rgba kTextColour = {252, 196, 121, 255};
constexpr Rgba kAlarmRed = {234, 83, 42, 255};

const char* const kFaceTexture = "FE_FRONT_01_TEX";
const char* const kHurtTexture = "FE_FRONT_HURT_TEX";
const char* const kDeathTexture = "FE_FRONT_DEATH_TEX";
const char* const kNearDeathSound = "SD_I_NEAR_DEATH_S2DSB";

// Hero states in which the hero aims: the health group stays up.
constexpr int32_t kFirstAimState = 9;
// Both ends of the range count as aiming, so Update tests with >= and <=.
constexpr int32_t kLastAimState = 12;

// A plain pointer with no reference taken: the bar must outlive its use here or be replaced
// through SetGameBoardControl.
BoardControl* gGameBar = nullptr;

int32_t DefaultLevelCheck()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    return world && world->IsLevelStarted() ? 1 : 0;
}

BoardControlTheme_InGame::LevelCheck gLevelCheck = DefaultLevelCheck;

int64_t Now()
{
    return HbGameClock::Instance()->mGameTime;
}

double Seconds(int64_t ticks)
{
    return double(ticks) / double(HbPerformanceFrequency());
}

int64_t Ticks(double seconds)
{
    return int64_t(seconds * double(HbPerformanceFrequency()));
}

/// The window's width over its height; 4/3 when there is no window.
float ScreenRatio()
{
    WRenderer* renderer = WRenderer::Instance();
    if (!renderer)
        return 4.0f / 3.0f;
    WDisplaySettings settings = {};
    renderer->GetDisplaySettings(&settings);
    // Guards the division below as well as meaningless sizes. A 1920 by 1080 window gives about
    // 1.78.
    if (settings.width <= 0 || settings.height <= 0)
        return 4.0f / 3.0f;
    return float(settings.width) / float(settings.height);
}

// Takes the reference that the theme's members keep on their items until Release passes them to
// Drop.
template <typename T> T* Hold(T* item)
{
    item->AddRef();
    return item;
}

using uiitems::Drop;
using uiitems::HideItem;
using uiitems::ShowItem;

/// Priority, Create, size, position, colour and visibility, in the build's order.
template <typename T> T* Place(T* item, int32_t priority, float w, float h, float x, float y, const Rgba& colour,
                               bool shown)
{
    Hold(item);
    item->SetPriority(priority);
    item->Create();
    item->SetSize({w, h, 0.0f});
    item->SetPosition({x, y, 0.0f});
    item->SetColour(colour);
    if (shown)
        item->Show();
    else
        item->Hide();
    return item;
}

W2dPictureItem* Picture(const char* texture, int32_t priority, float w, float h, float x, float y,
                        const Rgba& colour, bool shown)
{
    return Place(new W2dPictureItem(texture, -1.0f, nullptr), priority, w, h, x, y, colour, shown);
}

W2dGaugeItem* Gauge(float y, const Rgba& colour, bool shown)
{
    // Every gauge shares one size and x, so callers choose only the height on screen, the colour
    // and the visibility.
    return Place(new W2dGaugeItem("FE_GREEN_TEX", -1.0f, nullptr, 13), 99, 0.162598f, 0.0625f, 0.122201f, y,
                 colour, shown);
}

void AttachSlideIn(W2dGenericItem* item, float x, float y)
{
    // The item must already stand at its final place; only the starting point is given here, and
    // the slide lasts half a second.
    Vector start = {x, y, 0.0f};
    item->AddEffect(new W2dSlideInEffect(Ticks(0.5), &start, item));
}

/// A colour fade attached with its Begin (the item takes the start colour); its index.
int32_t AttachFade(W2dGenericItem* item, const Rgba& from, const Rgba& to, double delay)
{
    auto* fade = new W2dColourFadeEffect(Ticks(1.0), &from, &to, Ticks(delay));
    item->AddEffect(fade);
    fade->Begin(item);
    // The index is valid because the fade was the last effect added. Build uses it to switch off
    // fades that must wait for a later RestartEffect.
    return item->GetEffectCount() - 1;
}

/// New corner i takes the coordinates of old corner order[i].
void PermuteCorners(W2dPictureItem* item, const int32_t order[4])
{
    // All four old corners are copied out before any is written, so the permutation cannot read a
    // coordinate it has already replaced.
    Vector2 old[4];
    item->GetCornerUVs(&old[0], &old[1], &old[2], &old[3]);
    const Vector2& a = old[order[0]];
    const Vector2& b = old[order[1]];
    const Vector2& c = old[order[2]];
    const Vector2& d = old[order[3]];
    item->SetCornerUVs(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y);
}

void SetAllCorners(W2dGenericItem* item, const Rgba& colour)
{
    item->SetCornerColours(colour, colour, colour, colour);
}

// Hit markers, ring by ring within each direction: size and top-left position.
struct MarkerPlace
{
    float w, h, x, y;
};
// These offsets equal the sizes of the smaller rings, so each ring starts where the previous one
// ends and stays centred on it. In the top row the centres agree: 0.422 + 0.0625 and 0.45325 +
// 0.03125 both give 0.4845.
constexpr float kR1 = 0.03125f;
constexpr float kR2 = 0.015625f;
// Rows run top, right, bottom, left, and within a row the rings halve in size and move outwards.
// The row number is the hit direction used by UpdateHealth, so rows must not be reordered.
constexpr MarkerPlace kMarkerPlaces[4][3] = {
    {{0.125f, 0.0625f, 0.422f, 0.083f},
     {0.0625f, 0.03125f, 0.422f + kR1, 0.083f - kR1},
     {0.03125f, 0.015625f, 0.422f + kR1 + kR2, 0.083f - kR1 - kR2}},
    {{0.0625f, 0.125f, 0.85f, 0.4375f},
     {0.03125f, 0.0625f, 0.85f + 0.0625f, 0.4375f + kR1},
     {0.015625f, 0.03125f, 0.85f + 0.0625f + kR1, 0.4375f + kR1 + kR2}},
    {{0.125f, 0.0625f, 0.422f, 0.8545f},
     {0.0625f, 0.03125f, 0.422f + kR1, 0.8545f + 0.0625f},
     {0.03125f, 0.015625f, 0.422f + kR1 + kR2, 0.8545f + 0.0625f + kR1}},
    {{0.0625f, 0.125f, 0.0875f, 0.4375f},
     {0.03125f, 0.0625f, 0.0875f - kR1, 0.4375f + kR1},
     {0.015625f, 0.03125f, 0.0875f - kR1 - kR2, 0.4375f + kR1 + kR2}},
};

/// The display data of the hero's weapon: the gameplay reader first, else the actor layer's firearm.
int32_t ShootingData(TsActor* actor, WeaponDisplayData* data)
{
    if (HeroHudAccess::Get()->GetWeaponDisplayData(actor, data))
        return 1;
    auto* shoot = HbCastTo<TsWeaponShoot>(actor);
    if (!shoot)
        return 0;
    data->rounds = shoot->mMagazine;
    data->magazineSize = shoot->mMagazineSize;
    data->magazines = shoot->mStock;
    data->showSegments = shoot->mWeaponData[1];
    data->showCentre = shoot->mWeaponData[2];
    return 1;
}

/// The physical actor of the hero's item in hand, or null.
TsActor* WeaponActorInHand(HbRoot* hero)
{
    auto* item = HbCastTo<TsInventoryItem>(HeroHudAccess::Get()->GetItemInHand(hero));
    return item ? item->GetActor() : nullptr;
}
} // namespace

// ---- Construction ---------------------------------------------------------------------------------------

BoardControlTheme_InGame::BoardControlTheme_InGame()
{
    // The frame belongs to the object and not to a build: Release leaves it alone and only the
    // destructor gives its reference back.
    mObjectFrame = W3dFrame::Create();
    if (mObjectFrame)
        mObjectFrame->AddRef();
}

BoardControlTheme_InGame::~BoardControlTheme_InGame()
{
    if (mObjectFrame)
        mObjectFrame->HbRoot::Release();
    mHeldItem.Reset();
}

// ---- Reaching the theme -----------------------------------------------------------------------------------

void BoardControlTheme_InGame::SetGameBoardControl(BoardControl* bar)
{
    gGameBar = bar;
}

BoardControl* BoardControlTheme_InGame::GetGameBoardControl()
{
    return gGameBar;
}

BoardControlTheme_InGame* BoardControlTheme_InGame::Find(BoardControl* bar)
{
    // A null bar means the registered game bar. The result is null when that is missing too, so
    // callers have to test it.
    if (!bar)
        bar = gGameBar;
    return bar ? HbCastTo<BoardControlTheme_InGame>(bar->GetTheme(kThemeId)) : nullptr;
}

void BoardControlTheme_InGame::OnAmmoChanged(BoardControlTheme_InGame* theme)
{
    if (!theme)
        theme = Find(nullptr);
    if (theme)
        theme->OnAmmoChanged();
}

void BoardControlTheme_InGame::SetLevelCheck(LevelCheck check)
{
    // Null restores the default check, which keeps gLevelCheck callable without a test in
    // IsInPlay.
    gLevelCheck = check ? check : DefaultLevelCheck;
}

void BoardControlTheme_InGame::CreateTheme(BoardControl* bar)
{
    auto* theme = new BoardControlTheme_InGame();
    // A theme the bar refuses is deleted here, but the bar still becomes the game bar below.
    if (!bar->RegisterTheme(kThemeId, theme))
        delete theme;
    SetGameBoardControl(bar);
}

int32_t BoardControlTheme_InGame::IsInPlay() const
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    TsActor* hero = world ? world->GetHero() : nullptr;
    // A hero with a linked object counts as out of play, which makes Update hide the whole
    // display.
    if (!hero || hero->mLinkedObject)
        return 0;
    return gLevelCheck();
}

// ---- Life cycle -------------------------------------------------------------------------------------------

int32_t BoardControlTheme_InGame::Build()
{
    if (!BoardControlTheme::Build())
        return 0;

    mHintTexts[0].clear();
    mHintTexts[1] = GetLocalizedText("INTERFACE_ICONES_DE_JEU_1_1_TXT");
    mHintTexts[2] = GetLocalizedText("FRONTEND_BOARDCONTROL_USE_TXT");
    mHintTexts[3] = GetLocalizedText("INTERFACE_ICONES_DE_JEU_2_1_TXT");

    mFace = Picture(kFaceTexture, 100, 0.25f, 0.125f, 0.062f, 0.034f, kWhite, true);
    // Slide-ins are attached first and become effect 0; the fades added further down become effect
    // 1. The face and both gauges start exactly 0.25 above their places (0.034 - 0.25 = -0.216),
    // so they travel as one group.
    AttachSlideIn(mFace, 0.062f, -0.216f);
    mHealthGauge = Gauge(0.086101f, kWhite, true);
    AttachSlideIn(mHealthGauge, 0.122201f, 0.086101f - 0.25f);
    // Lies exactly over the health gauge. It keeps the value from before a hit while the other
    // drops, so the difference shows the loss.
    mLaggingGauge = Gauge(0.086101f, kWhite, true);
    AttachSlideIn(mLaggingGauge, 0.122201f, 0.086101f - 0.25f);
    mLaggingGauge->SetColour(kLaggingColour);
    mAlarm = Picture("FE_FRONT_02_TEX", 100, 0.0625f, 0.0625f, 0.074f, 0.137f, kWhite, true);
    AttachSlideIn(mAlarm, -0.0625f, 0.137f);
    // The alarm's slide waits until SetAlarm restarts it.
    mAlarm->SetEffectActive(0, 0);
    mBossGauge = Gauge(0.9f, kWhite, true);
    mBossGauge->Hide();

    // The fades out are attached but switched off, otherwise the group would begin to vanish as
    // soon as it is built.
    mFace->SetEffectActive(AttachFade(mFace, kWhite, kClearBlack, 0.0), 0);
    mHealthGauge->SetEffectActive(AttachFade(mHealthGauge, kWhite, kClearBlack, 0.0), 0);
    mLaggingGauge->SetEffectActive(AttachFade(mLaggingGauge, kLaggingColour, kClearBlack, 0.0), 0);
    mAlarm->SetEffectActive(AttachFade(mAlarm, kWhite, kClearBlack, 0.5), 0);
    int64_t now = Now();
    mAlarmBlinkTime = now;

    for (int32_t direction = 0; direction < 4; ++direction)
        for (int32_t ring = 0; ring < 3; ++ring)
        {
            const MarkerPlace& p = kMarkerPlaces[direction][ring];
            W2dPictureItem* marker = Picture("FE_HIT_TEX", 100, p.w, p.h, p.x, p.y, kWhite, true);
            // The texture fits direction 0 as it is. Each further direction shifts the corners by
            // one: direction 1 uses the order {1, 2, 3, 0}, direction 2 uses {2, 3, 0, 1}.
            if (direction > 0)
            {
                int32_t order[4];
                for (int32_t i = 0; i < 4; ++i)
                    order[i] = (i + direction) % 4;
                PermuteCorners(marker, order);
            }
            // Stored ring by ring, four directions to a ring. UpdateHealth computes the same
            // index, so ring 2 of direction 1 is entry 9.
            mMarkers[ring * 4 + direction] = marker;
        }
    mLastHitTime = mHealthDisplayTime = mAmmoTime = now;
    mLaggingValue = 1.0f;
    // Built again for the next mission: nothing of the last one's hits, fade or blink stays.
    mLaggingFromHealth = 0;
    mShownHitDirection = kNoDirection;
    mHealthFaded = 0;
    mAlarmPhase = 0;

    // Magazines are spaced at half their height and overlap, the fifth starting at 0.225. Bullets
    // are spaced at exactly their height, so the column has no gaps and the last of 32 starts at
    // 0.362.
    for (int32_t k = 0; k < kMagazines; ++k)
        mMagazineIcons[k] = Picture("FE_CHARGER_TEX", 100, 0.0625f, 0.0625f, 0.867f, 0.1f + float(k) * 0.03125f,
                                    kWhite, true);
    for (int32_t i = 0; i < kBullets; ++i)
        mBulletIcons[i] = Picture("FE_BULLET_TEX", 100, 0.025f, 0.008f, 0.916f, 0.114f + float(i) * 0.008f, kWhite,
                                  true);
    // On these icons effect 0 is the fade in and effect 1 the fade out. The fade in is stopped
    // before the second is attached, and the Begin of the second leaves the icon white.
    auto countFades = [](W2dPictureItem* icon) {
        AttachFade(icon, kClearBlack, kWhite, 0.5);
        icon->StopAllEffects();
        icon->SetEffectActive(AttachFade(icon, kWhite, kClearBlack, 0.0), 0);
    };
    for (W2dPictureItem* icon : mMagazineIcons)
        countFades(icon);
    for (W2dPictureItem* icon : mBulletIcons)
        countFades(icon);

    mSightCentre = Picture("FE_POINT_SIGHT_TEX", 100, 0.03125f, 0.03125f, 0.5f, 0.5f, kSightColour, false);
    // One texture serves all four quarters of the cross-hair; each row rearranges its corners for
    // one of them.
    static constexpr int32_t kSegmentCorners[4][4] = {{1, 0, 3, 2}, {0, 1, 2, 3}, {2, 3, 0, 1}, {3, 2, 1, 0}};
    float ratio = ScreenRatio();
    for (int32_t s = 0; s < 4; ++s)
    {
        // Sizes are fractions of the window, so the height is multiplied by the window's ratio to
        // look square. At 16:9 this is 0.05 wide and about 0.089 high, the same number of pixels
        // both ways.
        mSegments[s] = Place(new W2dBlendedPictureItem("FE_SIGHT_TEX", -1.0f, nullptr), 100, 0.05f, 0.05f * ratio,
                             0.5f, 0.5f, kSightColour, true);
        mSegments[s]->SetBlendFactors(5, 2);
        PermuteCorners(mSegments[s], kSegmentCorners[s]);
    }
    // Needs the segments created above, because placing them reads the size of the first one. The
    // spread is then set to zero so that an earlier mission's value does not remain.
    SetSightCentre(0.5f, 0.5f);
    SetSightSpread(0.0f);

    mMessageBox[0] = 0.1f;
    mMessageBox[1] = 0.7f;
    mMessageBox[2] = 0.0f;
    mMessageFrame = Picture("", -4, 0.8f, 0.1625f, mMessageBox[0], mMessageBox[1], kFrameColour, true);
    mMessages = Hold(new W2dTimedListGraphicContainer(""));
    mMessages->SetLifetime(4.0f);
    mMessages->Create();
    mMessages->SetReversed(0);
    mMessages->SetFixedRows(0);
    // The text surface stands its first line on a baseline one text height under its top, so the
    // list starts at the frame's top: the lines' baselines fall at 0.74, 0.78... inside the frame,
    // which reaches 0.01 under the last one.
    mMessages->SetPosition({0.16f, mMessageBox[1], 0.0f});
    // The list is 0.12 narrower than the frame and starts 0.06 to its right, giving equal side
    // margins. LogMessage relies on the same 0.12 when it resizes the frame.
    mMessages->SetSize({0.68f, 0.1625f, 0.0f});
    mMessages->Hide();

    mHintCaption = Hold(new W2dTextGraphicItem(kW2dStandardFont, nullptr));
    mHintCaption->SetPriority(100);
    mHintCaption->Create();
    mHintCaption->SetCharHeight(0.03f);
    mHintCaption->SetJustify(0);
    mHintCaption->SetSize({0.378188f, 0.023453f, 0.0f});
    mHintCaption->SetPosition({0.284851f, 0.811802f, 0.0f});
    mHintCaption->SetColour({252, 196, 121, 255});
    mHintCaption->Show();

    mHeldItem.Reset();
    mObjectState = 0;
    mNearDeathChannel = -1;

    mWeaponIcon = Picture("", 100, 0.25f, 0.0625f, 0.67f, 0.08f, kWhite, true);
    // This icon has three effects: slide 0, fade in 1, fade out 2. Its fade out therefore has a
    // different number from that of the count icons, where it is 1.
    AttachSlideIn(mWeaponIcon, 1.25f, 0.08f);
    AttachFade(mWeaponIcon, kClearBlack, kWhite, 0.0);
    mWeaponIcon->SetEffectActive(AttachFade(mWeaponIcon, kWhite, kClearBlack, 0.0), 0);
    return 1;
}

int32_t BoardControlTheme_InGame::Show()
{
    if (!IsInPlay() || !IsBuilt())
        return 0;
    // Must be set before the pending message is logged below, or LogMessage would store the text
    // again instead of showing it.
    mState |= kShown;
    ShowItem(mMessages);
    ShowItem(mWeaponIcon);
    ShowItem(mMessageFrame);
    ShowItem(mHealthGauge);
    ShowItem(mLaggingGauge);
    ShowItem(mFace);
    for (W2dPictureItem* marker : mMarkers)
        ShowItem(marker);
    for (W2dPictureItem* icon : mMagazineIcons)
        ShowItem(icon);
    for (W2dPictureItem* icon : mBulletIcons)
        ShowItem(icon);
    ShowItem(mHintCaption);
    ShowItem(mAlarm);
    // The cross-hair is not simply shown with the rest, because the weapon in hand decides which
    // of its parts are visible.
    if (mSightShown)
        ShowSight();
    if (mHasPendingMessage)
    {
        mHasPendingMessage = 0;
        // The text is swapped into a local so that the pending member is already empty while
        // LogMessage runs.
        std::string text;
        text.swap(mPendingMessage);
        LogMessage(text.c_str());
    }
    return 1;
}

int32_t BoardControlTheme_InGame::Hide()
{
    // Comes before the test for a built display, so the warning sound ends even when there are no
    // items to hide.
    StopNearDeath();
    if (!IsBuilt())
        return 0;
    mState &= ~uint32_t(kShown);
    HideItem(mMessages);
    HideItem(mWeaponIcon);
    HideItem(mMessageFrame);
    HideItem(mHealthGauge);
    HideItem(mLaggingGauge);
    HideItem(mFace);
    HideItem(mBossGauge);
    HideItem(mBossPicture);
    for (W2dPictureItem* marker : mMarkers)
        HideItem(marker);
    for (W2dPictureItem* icon : mMagazineIcons)
        HideItem(icon);
    for (W2dPictureItem* icon : mBulletIcons)
        HideItem(icon);
    // The cross-hair's items are hidden but mSightShown is kept, so the next Show can bring it
    // back. HideSight is the call that cancels it.
    for (W2dBlendedPictureItem* segment : mSegments)
        HideItem(segment);
    HideItem(mSightCentre);
    HideItem(mHintCaption);
    HideItem(mAlarm);
    return 1;
}

int32_t BoardControlTheme_InGame::Update()
{
    // Being out of play is a normal result and returns 1; 0 is kept for a missing hero or a
    // display that is not built.
    if (!IsInPlay())
    {
        if (mState & kShown)
            Hide();
        StopNearDeath();
        return 1;
    }
    if (!(mState & kShown))
        Show();
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    TsActor* hero = world ? world->GetHero() : nullptr;
    if (!hero || !IsBuilt())
        return 0;
    int64_t now = Now();

    // The object display: nothing is ever queued, so it stays in its idle state.
    mObjectState = 0;

    UpdateAmmo();
    UpdateHealth(hero, now);

    if (Seconds(now - mAmmoTime) > 5.0 && !mAmmoFade)
    {
        for (W2dPictureItem* icon : mMagazineIcons)
            icon->RestartEffect(1);
        for (W2dPictureItem* icon : mBulletIcons)
            icon->RestartEffect(1);
        mWeaponIcon->RestartEffect(2);
        mAmmoFade = 1;
    }

    UpdateAlarm();

    mMessages->Update();
    // Read after the list's own update, so the frame follows the current number of messages and no
    // empty box stays on screen.
    if (mMessages->GetChildCount() > 0)
        mMessageFrame->Show();
    else
        mMessageFrame->Hide();

    if (mAmmoFade)
    {
        mAmmoRedisplay = 1;
        mAmmoFade = 0;
    }
    mAmmoTime = now;

    int32_t state = HeroHudAccess::Get()->GetHeroStateId(hero);
    // Passing 1 also renews the display time, so the five-second wait in UpdateHealth does not run
    // out while the hero aims.
    if (state >= kFirstAimState && state <= kLastAimState)
        RestoreHealthDisplay(1);

    // Updated last, so effects restarted earlier in this tick already run. The weapon and count
    // icons get their update in UpdateAmmo instead.
    mFace->Update();
    mHealthGauge->Update();
    mLaggingGauge->Update();
    mAlarm->Update();
    return 1;
}

void BoardControlTheme_InGame::Reset()
{
    // The items are tested one by one because Reset may be called when nothing is built.
    if (mMessages)
        ClearMessages();
    mHasPendingMessage = 0;
    mPendingMessage.clear();
    if (mWeaponIcon)
    {
        mWeaponIcon->RestartEffect(0);
        // Restarting the fade out and switching it off at once returns the icon to the fade's
        // opening colour without letting it disappear. The same pair is used for the other items
        // below.
        mWeaponIcon->RestartEffect(2);
        mWeaponIcon->SetEffectActive(2, 0);
    }
    mAlarmMode = 1;
    mObjectState = 0;
    mHeldItem.Reset();
    W2dGenericItem* health[3] = {mFace, mHealthGauge, mLaggingGauge};
    for (W2dGenericItem* item : health)
        if (item)
            item->RestartEffect(0);
    for (W2dGenericItem* item : health)
        if (item)
        {
            item->RestartEffect(1);
            item->SetEffectActive(1, 0);
        }
    if (mAlarm)
    {
        mAlarm->RestartEffects();
        mAlarm->StopAllEffects();
    }
    HideItem(mBossGauge);
    HideItem(mBossPicture);
    auto resetFade = [](W2dPictureItem* icon) {
        if (icon)
        {
            icon->RestartEffect(1);
            icon->SetEffectActive(1, 0);
        }
    };
    for (W2dPictureItem* icon : mMagazineIcons)
        resetFade(icon);
    for (W2dPictureItem* icon : mBulletIcons)
        resetFade(icon);
    // DrawBossHitPoints reads its texture name only when it creates the picture, so dropping it
    // here lets the next boss have a different one.
    Drop(mBossPicture);
}

int32_t BoardControlTheme_InGame::Release()
{
    if (!IsBuilt())
        return 0;
    // Has to come before the drops, since it still works on the items.
    Reset();
    Drop(mMessageFrame);
    // The loop binds by reference so that Drop acts on the member and not on a copy of the
    // pointer.
    for (W2dPictureItem*& icon : mMagazineIcons)
        Drop(icon);
    Drop(mHealthGauge);
    Drop(mLaggingGauge);
    Drop(mFace);
    Drop(mBossGauge);
    Drop(mBossPicture);
    Drop(mAlarm);
    for (W2dPictureItem*& marker : mMarkers)
        Drop(marker);
    for (W2dPictureItem*& icon : mBulletIcons)
        Drop(icon);
    Drop(mSightCentre);
    for (W2dBlendedPictureItem*& segment : mSegments)
        Drop(segment);
    Drop(mMessages);
    Drop(mHintCaption);
    StopNearDeath();
    Drop(mWeaponIcon);
    return BoardControlTheme::Release();
}

int32_t BoardControlTheme_InGame::QueueObjectDisplay(HbRoot*)
{
    return 1;
}

int32_t BoardControlTheme_InGame::QueueItemDisplay(const char*)
{
    return 1;
}

// ---- Alarm and boss gauge -----------------------------------------------------------------------------------

void BoardControlTheme_InGame::SetAlarm(int32_t on)
{
    // Without an item only the mode is recorded. Build does not change it, so an alarm raised
    // early starts blinking once the item exists.
    if (!mAlarm)
    {
        mAlarmMode = on ? 2 : 1;
        return;
    }
    if (on)
    {
        // Only the change to alarm replays the slide; repeated calls with the alarm already on
        // leave it undisturbed.
        if (mAlarmMode != 2)
        {
            mAlarm->RestartEffect(0);
            mAlarm->RestartEffect(1);
            mAlarm->SetEffectActive(1, 0);
        }
        mAlarmMode = 2;
        return;
    }
    mAlarmMode = 1;
    // The slide is switched off and the fade out started. That fade was built with a half-second
    // delay, so the icon stays a moment before it goes.
    mAlarm->SetEffectActive(0, 0);
    mAlarm->RestartEffect(1);
}

void BoardControlTheme_InGame::UpdateAlarm()
{
    if (mAlarmMode != 2 || !mAlarm)
        return;
    int64_t now = Now();
    double e = Seconds(now - mAlarmBlinkTime);
    Rgba colour;
    // Each phase lasts half a second: phase 0 runs from white to red, phase 1 back again. At the
    // change the exact end colour is set, so rounding in the steps does not carry over.
    if (e > 0.5)
    {
        mAlarmBlinkTime = now;
        colour = mAlarmPhase == 1 ? kWhite : kAlarmRed;
        mAlarmPhase = mAlarmPhase == 1 ? 0 : 1;
    }
    else
    {
        // Scales half a second to 0..1. The ranges 21, 172 and 213 are the differences between
        // white and kAlarmRed. In phase 0 at 0.25 seconds t is 0.5, the steps are 10, 86 and 106,
        // and the colour is (245, 169, 149).
        double t = 2.0 * e;
        auto step = [t](int32_t range) { return int32_t(double(range) * t); };
        if (mAlarmPhase == 0)
            colour = {uint8_t(255 - step(21)), uint8_t(255 - step(172)), uint8_t(255 - step(213)), 255};
        else
            colour = {uint8_t(234 + step(21)), uint8_t(83 + step(172)), uint8_t(42 + step(213)), 255};
    }
    SetAllCorners(mAlarm, colour);
}

void BoardControlTheme_InGame::DrawBossHitPoints(const char* textureId, float fraction)
{
    if (!mBossGauge)
        return;
    // Created on the first call. Later calls ignore textureId until Reset has dropped the picture.
    if (!mBossPicture)
    {
        mBossPicture = Hold(new W2dPictureItem(textureId ? textureId : "", -1.0f, nullptr));
        mBossPicture->SetPriority(100);
        mBossPicture->Create();
        mBossPicture->SetSize({0.25f, 0.125f, 0.0f});
        // Keeps the same distance to its gauge as the hero's face does: 0.086101 - 0.034 =
        // 0.052101, and 0.9 - 0.052101 = 0.847899.
        mBossPicture->SetPosition({0.062f, 0.847899f, 0.0f});
        mBossPicture->Show();
    }
    mBossGauge->SetValue(fraction);
    // Zero or less removes both items, so a defeated boss leaves no empty gauge behind.
    if (fraction > 0.0f)
    {
        mBossGauge->Show();
        mBossPicture->Show();
    }
    else
    {
        mBossGauge->Hide();
        mBossPicture->Hide();
    }
}

// ---- Messages -------------------------------------------------------------------------------------------------

void BoardControlTheme_InGame::LogMessage(const char* text)
{
    if (!mMessages || !text)
        return;
    // Only the latest text is kept while hidden; an earlier pending one is overwritten.
    if (!(mState & kShown))
    {
        // Shown later: objective texts arrive during stage entry, before the display is up.
        mMessages->RemoveAllChildren();
        mPendingMessage = text;
        mHasPendingMessage = 1;
        return;
    }
    auto* item = Hold(new W2dTextGraphicItem(kW2dStandardFont, nullptr));
    // Messages replace each other, so the list holds at most the one added below.
    mMessages->RemoveAllChildren();
    Vector size = {};
    Vector position = {};
    mMessages->GetSize(&size);
    mMessages->GetPosition(&position);
    if (size.y == 0.0f)
        size.y = 0.08f;
    item->Create();
    item->SetSize({size.x, size.y, 0.0f});
    item->SetJustify(0);
    item->SetCharHeight(0.04f);
    item->SetText(text);
    auto* surface = static_cast<W2dTextSurface*>(item->GetSurface());
    // At least one line, so that the message still expires.
    int32_t lines = std::max(surface ? surface->GetLineCount() : 0, 1);
    // List, frame and lifetime all follow from the line count. Three lines give a height of 0.12,
    // a lifetime of 6 and, with the list 0.68 wide, a frame of 0.8 by 0.13.
    float height = 0.04f * float(lines);
    item->SetSize({size.x, height, 0.0f});
    mMessages->SetSize({size.x, height, 0.0f});
    mMessages->SetLifetime(2.0f * float(lines));
    item->SetColour(kTextColour);
    mMessageFrame->SetSize({size.x + 0.12f, height + 0.01f, 0.0f});
    mMessages->AddChild(item);
    // Gives up the reference taken by Hold above, leaving the item to the list.
    item->HbRoot::Release();
}

void BoardControlTheme_InGame::LogMessageFromResource(const char* textId)
{
    std::string text = GetLocalizedText(textId);
    // An empty result is ignored, because passing it on would remove the message now on screen.
    if (!text.empty())
        LogMessage(text.c_str());
}

void BoardControlTheme_InGame::ClearMessages()
{
    // Each call removes one child; the loop ends at the first call that reports nothing removed.
    while (mMessages && mMessages->RemoveChildByName(""))
    {
    }
}

// ---- Health and hit markers -----------------------------------------------------------------------------------

void BoardControlTheme_InGame::StopNearDeath()
{
    // Kept past the warning's end, the slot may hold another sound by now.
    if (TsFModSlotPlays(mNearDeathChannel, kNearDeathSound))
        TsFModStopChannel(mNearDeathChannel);
    // -1 means that no warning is running, the condition under which UpdateHealth may start one.
    mNearDeathChannel = -1;
}

void BoardControlTheme_InGame::RestoreHealthDisplay(int32_t stamp)
{
    // Acts only after a fade out. Aiming and hits call this tick after tick, and without the flag
    // the slide would start over each time.
    if (mHealthFaded && mFace)
    {
        W2dGenericItem* health[3] = {mHealthGauge, mLaggingGauge, mFace};
        for (W2dGenericItem* item : health)
            item->RestartEffect(0);
        for (W2dGenericItem* item : health)
        {
            item->RestartEffect(1);
            item->SetEffectActive(1, 0);
        }
        mHealthFaded = 0;
    }
    // With 0 the idle time is left as it was; the hit display in UpdateHealth uses this.
    if (stamp)
        mHealthDisplayTime = Now();
}

void BoardControlTheme_InGame::StartEntry(int64_t start)
{
    if (!IsBuilt())
        return;
    // All timers get the entry's start time, so time spent before it does not count towards a fade
    // or a blink.
    mAlarmBlinkTime = mLastHitTime = mHealthDisplayTime = mAmmoTime = start;
    mAlarmPhase = 0;
    mShownHitDirection = kNoDirection;
    mHealthFaded = 0;
    // The hero's health is not read here; the flag makes the next UpdateHealth take it over as the
    // lagging value, so old damage is not shown as a new loss.
    mLaggingFromHealth = 1;
    for (W2dPictureItem* marker : mMarkers)
        if (marker)
            marker->Hide();
}

void BoardControlTheme_InGame::UpdateHealth(HbRoot* hero, int64_t now)
{
    HeroHudAccess* access = HeroHudAccess::Get();
    int32_t hitPoints = access->GetHitPoints(hero);
    int32_t maximum = access->GetMaxHitPoints(hero);
    // A hero without a maximum counts as spent rather than dividing by zero.
    float f = maximum > 0 ? float(double(hitPoints) / double(maximum)) : 0.0f;
    if (mLaggingFromHealth)
    {
        // The health this entry starts with, its face as a hit that has ended leaves it.
        mLaggingFromHealth = 0;
        // With both values equal, the branches further down leave the face alone, which is why its
        // texture is chosen here. A fraction of 0.45 gives the hurt face.
        mLaggingValue = f;
        mFace->SetTexture(f < 0.2f ? kDeathTexture : f < 0.6f ? kHurtTexture : kFaceTexture);
    }
    mHealthGauge->SetValue(f);
    mLaggingGauge->SetValue(mLaggingValue);

    if (f < 0.2f)
    {
        // The channel number keeps the sound from being started again in each tick spent below a
        // fifth of full health.
        if (mNearDeathChannel == -1)
            mNearDeathChannel = TsFModPlaySoundAt(kNearDeathSound, nullptr);
        // The face changes only while the lagging value differs from the health, which spares
        // setting the same texture on quiet ticks.
        if (mLaggingValue != f)
            mFace->SetTexture(kDeathTexture);
    }
    else
    {
        StopNearDeath();
        if (mLaggingValue != f)
            mFace->SetTexture(f < 0.6f ? kHurtTexture : kFaceTexture);
    }

    // All markers are cleared first, so when a hit from another side replaces the current one, the
    // old side does not stay lit.
    for (W2dPictureItem* marker : mMarkers)
    {
        marker->Hide();
        SetAllCorners(marker, kWhite);
    }

    int32_t d = access->GetLastHitDirection(hero);
    // Each reported hit restarts the timer, and the newest direction wins. The range check also
    // protects the marker index, where a larger direction would run into the next ring.
    if (d >= 0 && d < kNoDirection)
    {
        mShownHitDirection = d;
        mLastHitTime = now;
    }
    float e = float(Seconds(now - mLastHitTime));
    if (mShownHitDirection < kNoDirection)
    {
        RestoreHealthDisplay(0);
        const float k = 4.0f / 3.0f;
        // Falls from 255 to 0 over 0.75 seconds, exactly when the last ring ends. At 0.3 seconds
        // it is about 153. Later values would be negative, but then no ring is drawn.
        uint8_t alpha = uint8_t(int32_t(255.0f - e * 255.0f * k));
        // Rings are added outwards over time: one before 0.4 seconds, two before 0.5, three before
        // 0.75, then none. At 0.45 two rings show with an alpha of about 102.
        int32_t rings = e < 0.4f ? 1 : e < 0.5f ? 2 : e < 0.75f ? 3 : 0;
        for (int32_t ring = 0; ring < rings; ++ring)
        {
            W2dPictureItem* marker = mMarkers[ring * 4 + mShownHitDirection];
            SetAllCorners(marker, {255, 255, 255, alpha});
            marker->Show();
        }
        // The hit is over: the lagging gauge drops to the present health in one step, and the idle
        // branch below can be reached again.
        if (rings == 0)
        {
            mLaggingValue = f;
            mShownHitDirection = kNoDirection;
        }
    }
    else if (Seconds(now - mHealthDisplayTime) > 5.0 && !mHealthFaded)
    {
        // Starts the fade out of the whole group after five idle seconds. The flag set below keeps
        // it from restarting each tick and tells RestoreHealthDisplay that there is something to
        // undo.
        mHealthGauge->RestartEffect(1);
        mLaggingGauge->RestartEffect(1);
        mFace->RestartEffect(1);
        mHealthFaded = 1;
    }
}

// ---- Ammunition and cross-hair ---------------------------------------------------------------------------------

void BoardControlTheme_InGame::HideCounts()
{
    for (W2dPictureItem* icon : mMagazineIcons)
        icon->Hide();
    for (W2dPictureItem* icon : mBulletIcons)
        icon->Hide();
}

void BoardControlTheme_InGame::UpdateAmmo()
{
    if (!mWeaponIcon)
        return;
    // This tick only restarts the entrance effects and leaves; the icons' contents are worked out
    // again from the next call.
    if (mAmmoRedisplay)
    {
        mWeaponIcon->RestartEffect(0);
        mWeaponIcon->RestartEffect(1);
        for (W2dPictureItem* icon : mMagazineIcons)
            icon->RestartEffect(0);
        for (W2dPictureItem* icon : mBulletIcons)
            icon->RestartEffect(0);
        mAmmoRedisplay = 0;
        return;
    }
    for (W2dPictureItem* icon : mMagazineIcons)
        icon->Update();
    for (W2dPictureItem* icon : mBulletIcons)
        icon->Update();
    mWeaponIcon->Update();

    ScriptWorldManager* world = ScriptWorldManager::Instance();
    TsActor* hero = world ? world->GetHero() : nullptr;
    auto* item = HbCastTo<TsInventoryItem>(HeroHudAccess::Get()->GetItemInHand(hero));
    if (!item)
    {
        // The remembered item is kept, so taking the same one in hand again needs no new texture.
        mWeaponIcon->Hide();
        HideCounts();
        return;
    }
    TsActor* actor = item->GetActor();
    if (!actor || !HbCastTo<TsWeapon>(actor))
    {
        mWeaponIcon->Hide();
        // Recording an item that is not a weapon makes the comparison below fail when a weapon
        // returns, so its picture is set again.
        mHeldItem.Assign(item);
        HideCounts();
        return;
    }
    WeaponDisplayData data;
    if (ShootingData(actor, &data))
    {
        // Icons for at most 32 rounds and 5 magazines; an unlimited stock shows all five.
        int32_t n = data.rounds < 0 ? data.magazineSize : data.rounds;
        // Negative rounds stand for a full magazine: -1 with a magazine size of 30 shows 30
        // bullets. The clamp keeps larger magazines within the icon array.
        n = std::clamp(n, 0, int32_t(kBullets));
        for (int32_t i = 0; i < kBullets; ++i)
        {
            if (i < n)
                mBulletIcons[i]->Show();
            else
                mBulletIcons[i]->Hide();
        }
        for (W2dPictureItem* icon : mMagazineIcons)
            icon->Hide();
        // Only -1 means unlimited. A stock of 7 is cut to five icons, and other negative values
        // show none.
        int32_t m = data.magazines == -1 || data.magazines > kMagazines ? kMagazines : std::max(data.magazines, 0);
        for (int32_t k = 0; k < m; ++k)
            mMagazineIcons[k]->Show();
    }
    else
    {
        HideCounts();
    }
    // The texture is chosen only when the item changes, not in each tick.
    if (mHeldItem.GetObject() != item)
    {
        // A weapon put in the hero's list carries no icon of its own: its picture is the one named
        // after it, as the weapon wheel's pictures are ("WEAPON_<name>_TEX").
        if (item->mTexts[1].empty())
            mWeaponIcon->SetTexture(("WEAPON_" + item->mName + "_TEX").c_str());
        else
            mWeaponIcon->SetTexture(item->mTexts[1].c_str());
        mHeldItem.Assign(item);
    }
    mWeaponIcon->Show();
}

void BoardControlTheme_InGame::HideAmmo()
{
    HideItem(mWeaponIcon);
    for (W2dPictureItem* icon : mBulletIcons)
        HideItem(icon);
    for (W2dPictureItem* icon : mMagazineIcons)
        HideItem(icon);
    // The next UpdateAmmo replays the entrance, and the one after it can show the icons again.
    mAmmoRedisplay = 1;
    mAmmoTime = Now();
    mAmmoFade = 0;
}

void BoardControlTheme_InGame::OnAmmoChanged()
{
    if (mAmmoFade)
    {
        mAmmoRedisplay = 1;
        mAmmoFade = 0;
    }
    mAmmoTime = Now();
}

void BoardControlTheme_InGame::ShowSight()
{
    mSightShown = 1;
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    TsActor* weapon = WeaponActorInHand(world ? world->GetHero() : nullptr);
    WeaponDisplayData data;
    if (!weapon || !ShootingData(weapon, &data))
    {
        // Also clears the flag set above, so a later Show does not retry; ShowSight has to be
        // called again once a weapon is in hand.
        HideSight();
        return;
    }
    for (W2dBlendedPictureItem* segment : mSegments)
    {
        if (!segment)
            continue;
        if (data.showSegments)
            segment->Show();
        else
            segment->Hide();
    }
    if (mSightCentre)
    {
        if (data.showCentre)
            mSightCentre->Show();
        else
            mSightCentre->Hide();
    }
}

void BoardControlTheme_InGame::HideSight()
{
    mSightShown = 0;
    for (W2dBlendedPictureItem* segment : mSegments)
        HideItem(segment);
    HideItem(mSightCentre);
}

void BoardControlTheme_InGame::SetSightSpread(float spread)
{
    // The first segment stands for all four, as Build creates them together. A spread given before
    // that is dropped, not remembered.
    if (!mSegments[kUpperLeft])
        return;
    mSightSpread = spread;
    Vector size = {};
    mSegments[kUpperLeft]->GetSize(&size);
    float w = size.x;
    float h = size.y;
    // Distance from the aim point to the middle of a segment. With a width of 0.05 and no spread
    // it is 0.025, so the segments meet at the aim point; a spread of 0.01 leaves a gap of 0.02
    // between left and right.
    float a = w / 2.0f + spread;
    // The vertical distance is scaled by the window's ratio, like the segment height in Build, so
    // the cross-hair opens equally in both directions.
    float b = ScreenRatio() * a;
    const float x = mSightAt[0], y = mSightAt[1];
    // Positions are top-left corners, hence the half size taken off in each. For an aim point at
    // 0.5 without spread, the left segments start at 0.45 and the right ones at 0.5.
    mSegments[kUpperLeft]->SetPosition({x - w / 2.0f - a, y - h / 2.0f - b, 0.0f});
    mSegments[kUpperRight]->SetPosition({x - w / 2.0f + a, y - h / 2.0f - b, 0.0f});
    mSegments[kLowerRight]->SetPosition({x - w / 2.0f + a, y - h / 2.0f + b, 0.0f});
    mSegments[kLowerLeft]->SetPosition({x - w / 2.0f - a, y - h / 2.0f + b, 0.0f});
}

void BoardControlTheme_InGame::SetSightCentre(float x, float y)
{
    mSightAt[0] = x;
    mSightAt[1] = y;
    if (mSightCentre)
    {
        Vector size = {};
        mSightCentre->GetSize(&size);
        // Moves the corner back by half the size so that the middle lies on the aim point: 0.5 -
        // 0.015625 = 0.484375.
        mSightCentre->SetPosition({x - size.x / 2.0f, y - size.y / 2.0f, 0.0f});
    }
    // The segments are placed relative to the aim point, so they are laid out again with the
    // spread they already had.
    SetSightSpread(mSightSpread);
}
