// The campaign map: its items and where they lie, the entrance, the selection's look, the runners,
// and hiding, showing and releasing it all.
#include "mocampaignmap.h"

#include "boardcontrol.h"
#include "hbclock.h"
#include "w2dframedpanel.h"
#include "w2ditemeffect.h"
#include "w2dsurface.h"
#include "w2dsurfacegraphicitem.h"
#include "w2dtextgraphicitem.h"

#include <cmath>
#include <string>

// Builds the campaign screen from 2D items and drives it through a visit. Build makes the lasting
// items, and EnterDisplay sets their look for the player's progress and starts the timed fades.
// Update, called each frame, then advances the effects, the waiting name pulse and the runners
// that light the path pieces in turn. The selection methods swap titles, pictures and stories by
// mission index. The map holds a reference on the items in its slots until ReleaseAll gives them
// back, and a slot may be null when its item could not be made.
const Rgba MoCampaignMap::kNameColour = {252, 196, 121, 255};
const Rgba MoCampaignMap::kMarkerColour = {255, 255, 255, 255};
const Rgba MoCampaignMap::kMarkerSelectedColour = {255, 0, 0, 255};

namespace
{
const char* const kFont = "ID_ARIAL_BLACK_FONT";
// The left edge of the names of the first column, the titles and the pictures.
constexpr float kX0 = 0.083f + 0.03125f * 0.5f;
constexpr int32_t kTextLayer = MoCampaignMap::kHighestLayer;
constexpr float kCharHeight = 0.04f;
constexpr uint8_t kSelectedMinimumAlpha = 200;
const Rgba kStoryColour = {254, 168, 2, 255};
const Rgba kPathColour = {255, 255, 255, 100};
const Rgba kTickColour = {194, 255, 0, 255};
const Rgba kOpaqueWhite = {255, 255, 255, 255};
const Rgba kClearWhite = {255, 255, 255, 0};
// Where the fades of ticks and path pieces start. Its colour channels are zero as well, unlike
// kClearWhite, which the pictures use so that only their alpha changes.
const Rgba kNothing = {0, 0, 0, 0};

// The position tables share one mission index: 0 and 1 are the left column, 2 and 3 the middle
// one, 4 to 6 the right one.
const float kNameX[7] = {kX0, kX0, 0.382f, 0.382f, 0.681f, 0.681f, 0.681f};
const float kNameY[7] = {0.083f, 0.225f, 0.083f, 0.225f, 0.083f, 0.225f, 0.367f};
// Default places. BuildMarkers moves a marker further left when a long name needs the room, never
// to the right.
const float kMarkerX[7] = {0.055693f, 0.055693f, 0.354693f, 0.354693f, 0.653693f, 0.653693f, 0.653693f};
const float kMarkerY[7] = {0.033493f, 0.175493f, 0.033493f, 0.175493f, 0.033493f, 0.175493f, 0.317493f};
// A medal and a tick keep this far from the name's letters.
constexpr float kNameGap = 0.03125f / 8.0f;
constexpr float kMarkerWidth = 0.0625f;
// Default places too. BuildCompleteTicks only ever moves a tick further right.
const float kTickX[7] = {0.230673f, 0.230673f, 0.514048f, 0.514048f, 0.813048f, 0.813048f, 0.813048f};
const float kTickY[7] = {0.112957f, 0.254957f, 0.112957f, 0.254957f, 0.112957f, 0.254957f, 0.396957f};

const char* const kNameTexts[7] = {"TX_MISSION1_NAME_TXT", "TX_MISSION2_NAME_TXT", "TX_MISSION3_NAME_TXT",
                                   "TX_MISSION4_NAME_TXT", "TX_MISSION5_NAME_TXT", "TX_MISSION6_NAME_TXT",
                                   "TX_MISSION7_NAME_TXT"};
const char* const kTitleTexts[7] = {"TX_MISSION1_TITLE_TXT", "TX_MISSION2_TITLE_TXT", "TX_MISSION3_TITLE_TXT",
                                    "TX_MISSION4_TITLE_TXT", "TX_MISSION5_TITLE_TXT", "TX_MISSION6_TITLE_TXT",
                                    "TX_MISSION7_TITLE_TXT"};
const char* const kStoryTexts[7] = {"TX_W1_STORY_TXT", "TX_W2_STORY_TXT", "TX_W3_STORY_TXT", "TX_W4_STORY_TXT",
                                    "TX_W5_STORY_TXT", "TX_W6_STORY_TXT", "TX_W7_STORY_TXT"};
const char* const kPictureTextures[7] = {"FE_MISSION1_PIC_TEX", "FE_MISSION2_PIC_TEX", "FE_MISSION3_PIC_TEX",
                                         "FE_MISSION4_PIC_TEX", "FE_MISSION5_PIC_TEX", "FE_MISSION6_PIC_TEX",
                                         "FE_MISSION7_PIC_TEX"};

// The value is added to a corner number modulo 4, so 3 means one corner back: with kPrevious,
// corner 0 takes what corner 3 had.
enum Turn : int32_t
{
    kKeep = 0,
    kNext = 1,     ///< corner k takes what corner k + 1 had
    kPrevious = 3, ///< corner k takes what corner k - 1 had
};

struct PathPiece
{
    const char* texture;
    float x, y, width, height;
    Turn turn;
};

const char* const kLine = "FE_LINE_PATH_PIC_TEX";
const char* const kAngle = "FE_ANGLE_PATH_PIC_TEX";
const char* const kCross = "FE_CROSS_PATH_PIC_TEX";

// The order of the rows matters. IsPathPieceOpen decides by index range, with the two crosses
// closing the ranges at 8 and 16, the entrance fades the pieces in this order, and the runners
// travel along it.
const PathPiece kPieces[MoCampaignMap::kPathPieces] = {
    {kLine, 0.150941f, 0.154705f, 0.0625f, 0.0625f, kNext},
    {kLine, 0.150941f, 0.197767f, 0.0625f, 0.047f, kNext},
    {kLine, 0.272963f, 0.259968f, 0.02325f, 0.06f, kKeep},
    {kAngle, 0.290842f, 0.258373f, 0.0625f, 0.0625f, kNext},
    {kLine, 0.290842f, 0.23f, 0.0625f, 0.035997f, kNext},
    {kAngle, 0.290842f, 0.161085f, 0.0625f, 0.0785f, kPrevious},
    {kLine, 0.340297f, 0.15949f, 0.0625f, 0.082f, kKeep},
    {kLine, 0.379901f, 0.15949f, 0.0625f, 0.082f, kKeep},
    {kCross, 0.425693f, 0.1594f, 0.0625f, 0.083f, kPrevious},
    {kLine, 0.471485f, 0.15949f, 0.0625f, 0.082f, kKeep},
    {kLine, 0.509852f, 0.15949f, 0.0625f, 0.082f, kKeep},
    {kLine, 0.549456f, 0.15949f, 0.0625f, 0.082f, kKeep},
    {kLine, 0.58906f, 0.15949f, 0.0625f, 0.082f, kKeep},
    {kLine, 0.628664f, 0.15949f, 0.0625f, 0.082f, kKeep},
    {kLine, 0.668268f, 0.15949f, 0.0625f, 0.082f, kKeep},
    {kLine, 0.707872f, 0.15949f, 0.0625f, 0.082f, kKeep},
    {kCross, 0.753663f, 0.1594f, 0.0625f, 0.083f, kPrevious},
    {kLine, 0.799455f, 0.15949f, 0.0625f, 0.082f, kKeep},
    {kLine, 0.839059f, 0.15949f, 0.0625f, 0.082f, kKeep},
    {kAngle, 0.887327f, 0.161085f, 0.0625f, 0.0785f, kKeep},
    {kLine, 0.887327f, 0.22489f, 0.0625f, 0.0625f, kNext},
    {kLine, 0.887327f, 0.264753f, 0.0625f, 0.0625f, kNext},
    {kLine, 0.887327f, 0.304616f, 0.0625f, 0.0625f, kNext},
    {kLine, 0.887327f, 0.344479f, 0.0625f, 0.0625f, kNext},
    {kAngle, 0.887327f, 0.393939f, 0.0625f, 0.0625f, kNext},
    {kLine, 0.850248f, 0.393939f, 0.0461f, 0.0624f, kKeep},
};

// The index each runner lights at its first step. StartRunners reads the piece just before it, so
// no entry may be 0.
const int32_t kRunnerStart[MoCampaignMap::kRunners] = {1, 10, 17};

int64_t Ticks(double seconds)
{
    // Fractions of a tick are cut off. With a frequency of 1000000, half a second is 500000 ticks.
    return int64_t(seconds * double(HbPerformanceFrequency()));
}

int64_t Now()
{
    HbRealClock* clock = HbRealClock::Instance();
    // Without a clock the time stands at 0, so the runners see no time pass and stay where they
    // are.
    return clock ? clock->mCurrentTime : 0;
}

Rgba ColourOf(W2dGenericItem* item)
{
    // The corners start as opaque white, so one the call leaves unwritten still has a defined
    // value. Only corner 0 is returned, which suits items of a single colour.
    Rgba c0 = kOpaqueWhite, c1, c2, c3;
    c1 = c2 = c3 = c0;
    item->GetCornerColours(&c0, &c1, &c2, &c3);
    return c0;
}

/// A picture made the usual way: layer, surface, size, position, shown; one reference for the
/// map. Null when it cannot be made.
W2dPictureItem* MakePicture(const char* texture, int32_t layer, float x, float y, float width, float height)
{
    auto* picture = new W2dPictureItem(texture, -1.0f, nullptr);
    if (!picture)
        return nullptr;
    // This is the reference that ReleaseItem or DropReference gives back later.
    picture->AddRef();
    picture->SetPriority(layer);
    picture->Create();
    picture->SetSize({width, height, 0.0f});
    picture->SetPosition({x, y, 0.0f});
    picture->Show();
    return picture;
}

/// A text of the map's font, centred, in its layer; not referenced yet.
W2dTextGraphicItem* MakeText(const char* textId, float x, float y, float width, float height, const Rgba* colour)
{
    // The caller must either take a reference, as the titles and stories do, or hand the text to a
    // panel, as the names do.
    auto* text = new W2dTextGraphicItem(kFont, nullptr);
    if (!text)
        return nullptr;
    text->SetPriority(kTextLayer);
    text->Create();
    text->SetCharHeight(kCharHeight);
    text->SetJustify(0);
    text->SetSize({width, height, 0.0f});
    text->SetPosition({x, y, 0.0f});
    if (colour)
        text->SetColour(*colour);
    // The text is set after the character height and the size, because its lines are wrapped with
    // the height in force at that moment.
    text->SetText(GetLocalizedText(textId).c_str());
    text->Show();
    return text;
}

/// A colour fade of the seconds after the delay, attached to the item and begun on it.
void AttachFade(W2dGenericItem* item, double seconds, const Rgba& from, const Rgba& to, double delay, bool begin)
{
    // The function's own reference keeps the effect alive through AddEffect and Begin. Once it is
    // released, only the item's hold keeps the effect. With begin false the fade is attached but
    // not started here.
    auto* fade = new W2dColourFadeEffect(Ticks(seconds), &from, &to, Ticks(delay));
    if (!fade)
        return;
    fade->AddRef();
    if (item->AddEffect(fade) && begin)
        fade->Begin(item);
    fade->Release();
}

/// Off the screen and the map's reference dropped; the slot cleared first.
template <class Item> void ReleaseItem(Item*& slot)
{
    Item* held = slot;
    if (!held)
        return;
    // With the slot already null, nothing reached during the release can find the item through it,
    // and a second call does nothing.
    slot = nullptr;
    held->Release();
    // The qualified name bypasses any override, so this call drops the reference while the one
    // before it takes the item off the screen.
    held->HbRoot::Release();
}

/// The map's reference dropped on an item its panel takes off the screen.
template <class Item> void DropReference(Item*& slot)
{
    Item* held = slot;
    if (!held)
        return;
    slot = nullptr;
    held->HbRoot::Release();
}

void ShowItem(W2dGenericItem* item, int32_t shown)
{
    // Null is accepted, so callers can pass a slot without testing it first.
    if (!item)
        return;
    if (shown)
        item->Show();
    else
        item->Hide();
}
} // namespace

MoCampaignMap::MoCampaignMap() = default;

MoCampaignMap::~MoCampaignMap()
{
    ReleaseAll();
}

// A stretch of path opens with the missions it leads to: pieces 0 and 1 need mission index 1, 2 to
// 8 need both 2 and 3, 9 to 16 both 4 and 5, and the rest 6. With mission 2 open and 3 closed,
// piece 5 stays closed.
int32_t MoCampaignMap::IsPathPieceOpen(int32_t piece, const int32_t open[kMissions])
{
    if (piece < 2)
        return open[1] ? 1 : 0;
    if (piece < 9)
        return open[2] && open[3] ? 1 : 0;
    if (piece < 17)
        return open[4] && open[5] ? 1 : 0;
    return open[6] ? 1 : 0;
}

// Names have no slots of their own. Each is reached as the content of its panel, so a missing
// panel also means a null name.
W2dTextGraphicItem* MoCampaignMap::GetName(int32_t i) const
{
    W2dFramedPanel* panel = GetNamePanel(i);
    return panel ? HbCastTo<W2dTextGraphicItem>(panel->GetContent()) : nullptr;
}

// ---- Building ---------------------------------------------------------------------------------------

int32_t MoCampaignMap::Build(BoardControl* bar)
{
    mBackground = MakePicture("FE_INTRO_TEX", -100, 0.0f, 0.0f, 1.0f, 1.0f);

    // The names come first because the markers and ticks are placed by measuring their letters.
    for (int32_t i = 0; i < kMissions; ++i)
        if (W2dTextGraphicItem* name = MakeText(kNameTexts[i], kNameX[i], kNameY[i], 0.1875f, 0.0625f, &kNameColour))
            AddNamePanel({kNameX[i], kNameY[i], 0.0f}, {0.1875f, 0.0625f, 0.0f}, name);

    for (int32_t i = 0; i < kMissions; ++i)
    {
        // For titles other than the first this y lasts only if the first title or its panel is
        // missing. Otherwise the loop below moves them all to the first title's place.
        const float y = i == 0 ? 0.432287f : 0.483537f;
        W2dTextGraphicItem* title = MakeText(kTitleTexts[i], kX0, y, 0.5625f, 0.0625f, nullptr);
        if (!title)
            continue;
        // The map's own reference. The first title is also handed to the panel, which is why
        // ReleaseAll treats that title differently from the others.
        title->AddRef();
        title->Hide();
        mTitles[i] = title;
        if (i == 0)
        {
            mTitlePanel = new W2dFramedPanel();
            if (mTitlePanel)
            {
                mTitlePanel->AddRef();
                const Vector size = {0.5625f, 0.0625f, 0.0f};
                mTitlePanel->Build({kX0, 0.432287f, 0.0f}, title, 1, &size);
            }
        }
    }
    // The other titles show in the title panel's frame in place of the first: where the panel
    // put it, not on the frame's bottom edge.
    if (mTitles[0] && mTitlePanel)
    {
        Vector inFrame;
        mTitles[0]->GetPosition(&inFrame);
        for (int32_t i = 1; i < kMissions; ++i)
            if (mTitles[i])
                mTitles[i]->SetPosition(inFrame);
    }

    BuildPictures();
    BuildPathPieces();
    BuildMarkers();
    BuildCompleteTicks();
    if (bar)
        bar->PushTheme(kKeyHintTheme);
    // The result is 1 even if some items could not be made. Later methods test the slots before
    // using them.
    return 1;
}

// Frames one mission name, shrinks it if it is too wide, gives it a dormant pulse and stores the
// panel in the first empty slot. Names must therefore be added in mission order for slot i to
// belong to mission i.
void MoCampaignMap::AddNamePanel(const Vector& position, const Vector& size, W2dTextGraphicItem* text)
{
    auto* panel = new W2dFramedPanel();
    if (!panel)
    {
        // Nobody holds the text yet: it goes at once.
        text->AddRef();
        ReleaseItem(text);
        return;
    }
    panel->AddRef();
    // A name wider than the inside between its frame's posts (clear of each by a quarter tile)
    // is drawn smaller, on one line, so that it stays inside; the pulse then breathes about the
    // smaller height.
    const float inside = std::ceil(size.x / W2dFramedPanel::kTile - 1e-4f) * W2dFramedPanel::kTile -
                         W2dFramedPanel::kTile * 1.5f;
    // The inside is the width in whole tiles less one and a half: 6 tiles leave 4.5. The 1e-4
    // keeps a quotient of 6.00001 from being rounded up to 7.
    const float textWidth = text->GetTextWidth();
    float charHeight = 0.0f;
    text->GetCharHeight(&charHeight);
    if (textWidth > inside && charHeight > 0.0f)
    {
        // Width is taken to scale with height: a height of 0.04 with a text 0.2 wide and an inside
        // of 0.15 gives 0.03.
        text->SetCharHeight(charHeight * inside / textWidth);
        // The lines were wrapped at the first height: wrapped again at the smaller one.
        const std::string name = text->GetText();
        text->SetText(name.c_str());
    }
    panel->Build(position, text, 1, &size);
    // The pulse is created after the height has been settled, since it works from the text it is
    // given.
    if (auto* pulse = new W2dTextPulseEffect(Ticks(0.77), 0.87f, text))
    {
        // The selected name is the one the player reads: it breathes, it does not fade away.
        pulse->SetMinimumAlpha(kSelectedMinimumAlpha);
        pulse->AddRef();
        text->AddEffect(pulse);
        // Attached but switched off. StartWaitingPulse turns it on for the selected name.
        text->SetEffectActive(kNamePulse, 0);
        pulse->Release();
    }
    for (W2dFramedPanel*& slot : mNamePanels)
        if (!slot)
        {
            slot = panel;
            break;
        }
    panel->Show();
}

// Makes one picture per mission, each with a fade out and a fade in. Picture 0 becomes the content
// of the framed panel, which gives it its size and place there. The others stay loose items with
// coordinates of their own.
void MoCampaignMap::BuildPictures()
{
    for (int32_t i = 0; i < kMissions; ++i)
    {
        const float x = i == 0 ? kX0 : -0.000125f;
        const float y = i == 0 ? 0.53125f : 0.453125f;
        W2dPictureItem* picture = MakePicture(kPictureTextures[i], 90, x, y, 1.01f, 0.5f);
        if (!picture)
            continue;
        mPictures[i] = picture;
        if (i == 0)
        {
            picture->Hide();
            mPicturePanel = new W2dFramedPanel();
            if (mPicturePanel)
            {
                mPicturePanel->AddRef();
                const Vector size = {0.84375f, 0.3125f, 0.0f};
                mPicturePanel->Build({kX0, 0.53125f, 0.0f}, picture, 1, &size);
            }
        }
        AttachFade(picture, 0.2, kOpaqueWhite, kClearWhite, 0.0, true);
        if (i != 0)
            picture->SetColour(kClearWhite);
        AttachFade(picture, 0.2, kClearWhite, kOpaqueWhite, 0.0, true);
        // Both fades were begun while being attached, so they are stopped here and the picture is
        // hidden until the selection activates one of them.
        picture->Hide();
        picture->StopEffects();
    }
}

// Lays out the path. A few textures serve every direction, because a piece is turned by moving its
// texture coordinates round the corners while its rectangle stays put.
void MoCampaignMap::BuildPathPieces()
{
    for (int32_t i = 0; i < kPathPieces; ++i)
    {
        const PathPiece& p = kPieces[i];
        W2dPictureItem* piece = MakePicture(p.texture, 6, p.x, p.y, p.width, p.height);
        if (!piece)
            continue;
        mPathPieces[i] = piece;
        // This translucent colour is the resting look: StartEntrance reads it back as the end of
        // its fade, and the runners restore it after lighting a piece.
        piece->SetColour(kPathColour);
        if (p.turn == kKeep)
            continue;
        Vector2 old[4];
        piece->GetCornerUVs(&old[0], &old[1], &old[2], &old[3]);
        Vector2 c[4];
        // Reads from the saved corners, so none is overwritten before it is used. With kNext,
        // corner 0 takes old corner 1 and corner 3 takes old corner 0.
        for (int32_t k = 0; k < 4; ++k)
            c[k] = old[(k + int32_t(p.turn)) % 4];
        piece->SetCornerUVs(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y);
    }
}

// Gives the left and right ends of a name's letters. On false, for instance when the name is
// missing, the outputs must not be used, and the callers then keep their default places.
bool MoCampaignMap::NameSpan(int32_t mission, float* left, float* right) const
{
    W2dTextGraphicItem* name = GetName(mission);
    return name && name->GetTextSpan(left, right);
}

// Places the medals beside the names, so it needs the name panels built and the letters at their
// final height.
void MoCampaignMap::BuildMarkers()
{
    for (int32_t i = 0; i < kMissions; ++i)
    {
        // The resource id has no type suffix: it is looked up by id.
        mMarkers[i] = MakePicture("FE_MISSION_SUCCEEDED", kTextLayer, 0.0f, 0.0f, kMarkerWidth, 0.125f);
        if (!mMarkers[i])
            continue;
        // Left of the name's first letter, however long the name is in the language.
        float x = kMarkerX[i], left = 0.0f, right = 0.0f;
        // The gap and the marker take 0.0664 together. For mission 0, letters starting at 0.11
        // move the marker to about 0.0436, while letters starting at 0.15 would allow 0.0836 and
        // the default 0.055693 stays.
        if (NameSpan(i, &left, &right) && left - kNameGap - kMarkerWidth < x)
            x = left - kNameGap - kMarkerWidth;
        mMarkers[i]->SetPosition({x, kMarkerY[i], 0.0f});
    }
}

void MoCampaignMap::BuildCompleteTicks()
{
    for (int32_t i = 0; i < kMissions; ++i)
    {
        // Right of the name's last letter, however long the name is in the language.
        float x = kTickX[i], left = 0.0f, right = 0.0f;
        // For mission 0, letters ending at 0.24 push the tick to about 0.2439, while letters
        // ending at 0.2 leave it at 0.230673.
        if (NameSpan(i, &left, &right) && right + kNameGap > x)
            x = right + kNameGap;
        mTicks[i] = MakePicture("FE_COMPLETE_TEX", kTextLayer, x, kTickY[i], 0.03125f, 0.03125f);
        if (mTicks[i])
            mTicks[i]->SetColour(kTickColour);
    }
}

void MoCampaignMap::BuildStoryTexts()
{
    for (int32_t i = 0; i < kMissions; ++i)
    {
        // EnterDisplay calls this on each entry, so the previous text is released before a new one
        // takes its slot. The text is also looked up again each time.
        ReleaseItem(mStories[i]);
        W2dTextGraphicItem* story = MakeText(kStoryTexts[i], 0.09901f, 0.59295f, 0.814249f, 0.3125f, &kStoryColour);
        if (!story)
            continue;
        story->AddRef();
        story->Hide();
        mStories[i] = story;
    }
}

// ---- The visit ----------------------------------------------------------------------------------------

void MoCampaignMap::HideClosedPaths(const int32_t open[kMissions])
{
    // This only hides pieces and never shows one, so ShowAll shows them all before calling it.
    for (int32_t i = 0; i < kPathPieces; ++i)
        if (mPathPieces[i] && !IsPathPieceOpen(i, open))
            mPathPieces[i]->Hide();
}

void MoCampaignMap::ShowMarkersAndTicks(const CampaignProgress& progress)
{
    for (int32_t i = 0; i < kMissions; ++i)
    {
        ShowItem(mMarkers[i], progress.succeeded[i]);
        ShowItem(mTicks[i], progress.done[i]);
    }
}

// Starts a visit on items that Build has made. It sets the resting colours and visibility first
// and attaches the fades afterwards, because the fades read their end colours from the items. A
// current mission out of range becomes mission 0.
void MoCampaignMap::EnterDisplay(const CampaignProgress& progress, int32_t current)
{
    if (!Valid(current))
        current = 0;
    for (int32_t i = 0; i < kMissions; ++i)
        if (W2dTextGraphicItem* name = GetName(i))
        {
            Rgba colour = kNameColour;
            // Closed missions stay readable but dim. The name fade made further down starts from
            // this alpha.
            colour.alpha = progress.open[i] ? 255 : 80;
            name->SetColour(colour);
        }

    if (mPicturePanel)
    {
        mPicturePanel->Show();
        // The panel's content is picture 0, which must not show unless mission 0 is current. The
        // current picture is shown right after.
        if (W2dGenericItem* content = mPicturePanel->GetContent())
            content->Hide();
    }
    if (W2dPictureItem* picture = mPictures[current])
    {
        picture->Show();
        picture->SetEffectActive(kPictureFadeIn, 1);
    }
    ShowTitlePanel(1);
    if (mTitles[current])
        mTitles[current]->Show();

    HideClosedPaths(progress.open);
    for (int32_t i = 0; i < kMissions; ++i)
        ShowItem(mMarkers[i], progress.succeeded[i]);
    BuildStoryTexts();
    ShowStory(current, 0);
    // The runners record a piece's resting colour, so they must read it before StartEntrance
    // begins fades from clear on the same pieces.
    StartRunners();
    StartEntrance();
    // The current name pulses once its panel has faded in: the pulse keeps a name legible, and a
    // name legible before its panel shows stands alone on the background.
    mPulseWaiting = current;

    // Counting from 1 gives the first panel a delay too. Panel 1 waits 0.1 s and fades for 0.2 s,
    // while panel 7 waits 0.7 s and fades for 1.4 s.
    for (int32_t k = 1; k <= kMissions; ++k)
    {
        W2dFramedPanel* panel = mNamePanels[k - 1];
        if (!panel)
            continue;
        if (W2dTextGraphicItem* name = GetName(k - 1))
        {
            Rgba from = ColourOf(name);
            Rgba to = from;
            to.alpha = 255;
            // Brings a closed name from alpha 80 to 255 in half a second. It is not begun here,
            // because MoveSelection switches it on when the name is selected.
            AttachFade(name, 0.5, from, to, 0.0, false);
            name->SetEffectActive(kNameFade, 0);
        }
        // The name fades in with its panel in its own colour: from black it would show dark
        // letters over a panel still clear.
        const Rgba shown = ColourOf(panel);
        Rgba clear = shown;
        clear.alpha = 0;
        AttachFade(panel, 2 * k * 0.1, clear, shown, k * 0.1, true);
    }
    for (int32_t k = 1; k <= kMissions; ++k)
        if (W2dPictureItem* tick = mTicks[k - 1])
        {
            // Ticks of unfinished missions get the fade as well, and the next line keeps them
            // hidden. Tick 3 waits 0.3 s and fades for 0.9 s.
            AttachFade(tick, 3 * k * 0.1, kNothing, ColourOf(tick), k * 0.1, true);
            ShowItem(tick, progress.done[k - 1]);
        }
}

// Delay and length both grow with the piece number: piece 10 waits 1 s and fades for 1 s. The last
// piece therefore finishes last, which StepRunners relies on.
void MoCampaignMap::StartEntrance()
{
    // The pieces start clear, so the paths draw themselves one piece after another.
    for (int32_t k = 1; k <= kPathPieces; ++k)
        if (W2dPictureItem* piece = mPathPieces[k - 1])
            AttachFade(piece, k * 0.1, kNothing, ColourOf(piece), k * 0.1, true);
}

// Holds two shared paths per piece, full size in slot 2i and three-quarter size in slot 2i + 1, so
// piece 3 uses slots 6 and 7.
void MoCampaignMap::KeepRunnerPaths()
{
    // Surfaces share their rectangle paths by size and free a path with its last user. A runner
    // resizes a piece at every step, so without a hold of the map's own each step would make and
    // free a path.
    DropRunnerPaths();
    for (int32_t i = 0; i < kPathPieces; ++i)
    {
        W2dPictureItem* piece = mPathPieces[i];
        W2dSurface* surface = piece ? piece->GetSurface() : nullptr;
        if (!surface)
            continue;
        Vector size;
        piece->GetSize(&size);
        mKeptPaths[2 * i] = W2dSurfacePathCache::Acquire(surface->GetWidth(), surface->GetHeight());
        // Resized only to learn the surface's dimensions at that size, then put back. The factor
        // must match the one in StepRunners, or the held path is not the one a runner uses.
        piece->SetSize({size.x * 0.75f, size.y * 0.75f, size.z});
        mKeptPaths[2 * i + 1] = W2dSurfacePathCache::Acquire(surface->GetWidth(), surface->GetHeight());
        piece->SetSize(size);
    }
}

void MoCampaignMap::DropRunnerPaths()
{
    for (Path2d*& path : mKeptPaths)
    {
        W2dSurfacePathCache::Release(path);
        // Cleared so that a later call cannot give the same hold back twice.
        path = nullptr;
    }
}

// Sets each runner just before its first piece. runner.piece is the next index to light, and the
// saved look belongs to the piece before it, because the first step begins by restoring that
// piece.
void MoCampaignMap::StartRunners()
{
    KeepRunnerPaths();
    const int64_t now = Now();
    for (int32_t r = 0; r < kRunners; ++r)
    {
        Runner& runner = mRunners[r];
        runner.piece = kRunnerStart[r];
        runner.lastStep = now;
        if (W2dPictureItem* piece = mPathPieces[runner.piece - 1])
        {
            piece->GetSize(&runner.savedSize);
            piece->GetPosition(&runner.savedPosition);
            runner.savedColour = ColourOf(piece);
        }
    }
}

// Moves each runner one piece on: the piece it lit last gets its saved look back, then the next
// one is saved, shrunk and made opaque. The runners share one start time and step in the same
// frame, so their distances hold and none saves a piece that another has lit.
void MoCampaignMap::StepRunners()
{
    W2dPictureItem* last = mPathPieces[kPathPieces - 1];
    // The last piece ends its entrance fade last, so once it has stopped the runners no longer
    // compete with the fades for the colours.
    if (last && !last->AreEffectsStopped())
        return;
    const int64_t now = Now();
    const int64_t step = Ticks(kRunnerStepSeconds);
    for (Runner& runner : mRunners)
    {
        // At most one step per call, however late the frame is, so a long pause does not make a
        // runner jump.
        if (now - runner.lastStep <= step)
            continue;
        // The path is a ring for the runners: before index 0 comes the last piece.
        const int32_t before = runner.piece == 0 ? kPathPieces - 1 : runner.piece - 1;
        if (W2dPictureItem* piece = mPathPieces[before])
        {
            piece->SetSize(runner.savedSize);
            piece->SetPosition(runner.savedPosition);
            piece->SetColour(runner.savedColour);
        }
        if (W2dPictureItem* piece = mPathPieces[runner.piece])
        {
            piece->GetSize(&runner.savedSize);
            piece->GetPosition(&runner.savedPosition);
            runner.savedColour = ColourOf(piece);
            const Vector lit = {runner.savedSize.x * 0.75f, runner.savedSize.y * 0.75f, runner.savedSize.z};
            piece->SetSize(lit);
            // Half of the lost size is added on each axis to keep the piece centred: a width of
            // 0.0625 shrinks to 0.046875 and x moves by 0.0078125.
            piece->SetPosition({runner.savedPosition.x + (runner.savedSize.x - lit.x) * 0.5f,
                                runner.savedPosition.y + (runner.savedSize.y - lit.y) * 0.5f, runner.savedPosition.z});
            Rgba colour = runner.savedColour;
            colour.alpha = 255;
            piece->SetColour(colour);
        }
        // Advances even when the piece is missing, so a gap in the path does not hold the runner
        // up.
        runner.piece = runner.piece + 1 == kPathPieces ? 0 : runner.piece + 1;
        runner.lastStep = now;
    }
}

// Advances one frame. The panels are updated before StartWaitingPulse and the pieces before
// StepRunners, since both look at whether those effects have stopped and can then react in the
// same frame.
void MoCampaignMap::Update()
{
    for (int32_t i = 0; i < kMissions; ++i)
        if (W2dTextGraphicItem* name = GetName(i))
            name->Update();
    for (W2dFramedPanel* panel : mNamePanels)
        if (panel)
            panel->Update();
    StartWaitingPulse();
    for (W2dPictureItem* tick : mTicks)
        if (tick)
            tick->Update();
    for (W2dPictureItem* piece : mPathPieces)
        if (piece)
            piece->Update();
    StepRunners();
    for (W2dPictureItem* picture : mPictures)
        if (picture)
            picture->Update();
}

// Starts the pulse of the mission in mPulseWaiting once its panel's effects have stopped. A
// missing panel causes no wait. The value -1 means that nothing waits, and it is set again as soon
// as the request has been dealt with.
void MoCampaignMap::StartWaitingPulse()
{
    if (!Valid(mPulseWaiting))
        return;
    W2dFramedPanel* panel = mNamePanels[mPulseWaiting];
    if (panel && !panel->AreEffectsStopped())
        return;
    if (W2dTextGraphicItem* name = GetName(mPulseWaiting))
        name->SetEffectActive(kNamePulse, 1);
    mPulseWaiting = -1;
}

// Takes everything off the screen but keeps the items and their references, so ShowAll can bring
// the map back without building it again.
void MoCampaignMap::HideAll()
{
    ShowItem(mBackground, 0);
    ShowItem(mTitlePanel, 0);
    ShowItem(mPicturePanel, 0);
    for (int32_t i = 0; i < kMissions; ++i)
    {
        ShowItem(mNamePanels[i], 0);
        ShowItem(mTitles[i], 0);
        ShowItem(mPictures[i], 0);
        ShowItem(mMarkers[i], 0);
        ShowItem(mStories[i], 0);
        ShowItem(mTicks[i], 0);
    }
    for (W2dPictureItem* piece : mPathPieces)
        ShowItem(piece, 0);
}

// Brings the map back after HideAll without replaying the entrance. Groups are shown whole and
// then narrowed to what the selection and the progress allow. The stories are left as they are,
// hidden after HideAll.
void MoCampaignMap::ShowAll(const CampaignProgress& progress, int32_t current)
{
    ShowItem(mBackground, 1);
    ShowItem(mTitlePanel, 1);
    ShowItem(mPicturePanel, 1);
    for (W2dFramedPanel* panel : mNamePanels)
        ShowItem(panel, 1);
    ShowOnlyTitle(current);
    // Hides picture 0 as well, the panel's content, before the current one is shown. An invalid
    // current leaves no picture on screen.
    for (W2dPictureItem* picture : mPictures)
        ShowItem(picture, 0);
    if (Valid(current))
        ShowItem(mPictures[current], 1);
    for (W2dPictureItem* piece : mPathPieces)
        ShowItem(piece, 1);
    HideClosedPaths(progress.open);
    ShowMarkersAndTicks(progress);
}

// Gives back everything the map holds. Each slot is cleared on the way, so it can run again, as it
// does from the destructor.
void MoCampaignMap::ReleaseAll()
{
    mPulseWaiting = -1;
    DropRunnerPaths();
    ReleaseItem(mBackground);
    for (W2dPictureItem*& piece : mPathPieces)
        ReleaseItem(piece);
    for (W2dPictureItem*& marker : mMarkers)
        ReleaseItem(marker);
    for (W2dPictureItem*& tick : mTicks)
        ReleaseItem(tick);
    // Title 1 and picture 1 go with their panels; the map only lets go of them.
    ReleaseItem(mTitlePanel);
    // Empties slot 0 after the panel has gone, so the loop that follows passes over this title.
    // Picture 0 is handled in the same way.
    DropReference(mTitles[0]);
    for (W2dTextGraphicItem*& title : mTitles)
        ReleaseItem(title);
    ReleaseItem(mPicturePanel);
    DropReference(mPictures[0]);
    for (W2dPictureItem*& picture : mPictures)
        ReleaseItem(picture);
    for (W2dFramedPanel*& panel : mNamePanels)
        ReleaseItem(panel);
    for (W2dTextGraphicItem*& story : mStories)
        ReleaseItem(story);
}

// ---- The selection ----------------------------------------------------------------------------------

void MoCampaignMap::MoveSelection(int32_t from, int32_t to)
{
    // Both missions must be valid, or the old selection keeps its look entirely.
    if (!Valid(from) || !Valid(to))
        return;
    ShowItem(mTitles[from], 0);
    // The old picture is faded out, not hidden, so it can blend with the new one.
    if (mPictures[from])
        mPictures[from]->SetEffectActive(kPictureFadeOut, 1);
    if (W2dTextGraphicItem* name = GetName(from))
    {
        name->RestartEffect(kNamePulse);
        name->SetEffectActive(kNamePulse, 0);
        name->RestartEffect(kNameFade);
        name->SetEffectActive(kNameFade, 0);
    }
    // Cancels a pulse still waiting for its panel, which would otherwise start on a name no longer
    // selected.
    if (mPulseWaiting == from)
        mPulseWaiting = -1;
    if (W2dTextGraphicItem* name = GetName(to))
    {
        name->RestartEffect(kNamePulse);
        // Goes through the waiting slot so that a panel still fading in delays the pulse. If the
        // panel is settled, the next call starts it at once, otherwise a later Update does.
        mPulseWaiting = to;
        StartWaitingPulse();
        name->RestartEffect(kNameFade);
        name->SetEffectActive(kNameFade, 1);
    }
    if (mPictures[to])
    {
        mPictures[to]->SetEffectActive(kPictureFadeIn, 1);
        mPictures[to]->Show();
    }
    ShowItem(mTitles[to], 1);
}

void MoCampaignMap::SetMarkerSelected(int32_t mission, int32_t selected)
{
    if (W2dPictureItem* marker = GetMarker(mission))
        marker->SetColour(selected ? kMarkerSelectedColour : kMarkerColour);
}

// Swaps the mission's picture for its story, the picture by a fade and the story at once. The
// effects on the name panels and path pieces are stopped as well.
void MoCampaignMap::ShowDetails(int32_t mission)
{
    if (W2dPictureItem* picture = GetPicture(mission))
        picture->SetEffectActive(kPictureFadeOut, 1);
    ShowStory(mission, 1);
    for (W2dFramedPanel* panel : mNamePanels)
        if (panel)
            panel->StopAllEffects();
    for (W2dPictureItem* piece : mPathPieces)
        if (piece)
            piece->StopAllEffects();
}

// Fades the picture back in and hides the story. It does not restart the panel and piece effects
// that ShowDetails stopped.
void MoCampaignMap::HideDetails(int32_t mission)
{
    if (W2dPictureItem* picture = GetPicture(mission))
        picture->SetEffectActive(kPictureFadeIn, 1);
    ShowStory(mission, 0);
}

// After showing the panel the caller still has to show the title it wants, as EnterDisplay does,
// because the panel's content is left hidden.
void MoCampaignMap::ShowTitlePanel(int32_t shown)
{
    if (!mTitlePanel)
        return;
    ShowItem(mTitlePanel, shown);
    // The panel's own title is one of the titles: the selection decides whether it shows.
    if (shown)
        ShowItem(mTitlePanel->GetContent(), 0);
}

void MoCampaignMap::ShowOnlyTitle(int32_t mission)
{
    // All titles share one place in the frame, so the others must be hidden or they would overlap
    // the chosen one.
    for (W2dTextGraphicItem* title : mTitles)
        ShowItem(title, 0);
    ShowItem(GetTitle(mission), 1);
}

void MoCampaignMap::ShowStory(int32_t mission, int32_t shown)
{
    ShowItem(GetStory(mission), shown);
}

// Ends the picture's fades without changing whether it is shown.
void MoCampaignMap::StopPicture(int32_t mission)
{
    if (W2dPictureItem* picture = GetPicture(mission))
        picture->StopAllEffects();
}
