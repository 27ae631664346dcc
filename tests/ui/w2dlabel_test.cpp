// Labels and artworks: the console lines that fill the lists, stepping through the slides with the
// pictures piling up (labels) or one at a time (artworks), the caption fades and the slide sounds.
#include "fmod3testhooks.h"
#include "framecheck.h"
#include "hbcommand.h"
#include "raster.h"
#include "tsfmod.h"
#include "ui_fixture.h"
#include "w2dlabel.h"
#include "w2dsurfacegraphicitem.h"
#include "w2dtextgraphicitem.h"

#include <memory>
#include <string>
#include <vector>

namespace uitest
{
namespace
{

const char* const kSoundA = "SD_SLIDE_A_S2DSB";
const char* const kSoundB = "SD_SLIDE_B_S2DSB";
// No slide in these tests names this sound; it plays the part of a sound started outside the
// lists.
const char* const kOther = "SD_OTHER_S2DSB";

// Reads one corner as a sample for the whole item; the fade checks compare its colour and alpha
// and leave corners 1 to 3 unread.
Rgba CornerZero(W2dGenericItem* item)
{
    Rgba c0, c1, c2, c3;
    item->GetCornerColours(&c0, &c1, &c2, &c3);
    return c0;
}

// The label and artwork lists are singletons, so slides added by one test would still be there in
// the next; TearDown empties both. Tests add slides through console lines with Run and Line, or
// directly with AddLabel.
class SlideTest : public UiTest
{
protected:
    void SetUp() override
    {
        // The base goes first because the lines below use its mResources and mClocks.
        UiTest::SetUp();
        // The half-turn test fills its reference picture with this same colour, without the alpha
        // byte, so the two must change together.
        mResources->SolidTexture("SLIDE_TEX", 8, 8, 0xFF40C060u);
        mResources->Text("CAPTION_ONE_TXT", "One");
        mResources->Text("CAPTION_TWO_TXT", "Two");
        mSounds = std::make_unique<Sounds>(std::initializer_list<const char*>{kSoundA, kSoundB, kOther});
        ASSERT_TRUE(mSounds->Started());
        // The real clock drives the caption fades. Tests move it on from 100 s with AdvanceReal.
        mClocks->SetReal(Ticks(100.0));
    }

    void TearDown() override
    {
        // Clearing a list also stops the sound of its current slide, so both lists are emptied
        // while the sounds are still up, and the sounds go before the base fixture.
        LabelList::Instance()->Clear();
        ArtworkList::Instance()->Clear();
        mSounds.reset();
        UiTest::TearDown();
    }

    static int Run(const std::string& line) { return HbCommandManager::Instance()->ExecuteLine(line.c_str()); }

    // Builds a line of exactly nine tokens: command, texture, sound, caption, x, y, width, height
    // and angle. For a slide without sound, pass INVALID_RESOURCE_ID, since an empty string would
    // leave just eight tokens.
    static std::string Line(const char* command, const char* sound, const char* caption)
    {
        return std::string(command) + " SLIDE_TEX " + sound + " " + caption + " 0.1 0.2 0.3 0.4 15";
    }

    /// A label made directly: a script line cannot carry an empty sound identifier.
    static void AddLabel(const char* sound, const char* caption)
    {
        auto* label = new Label();
        label->Init("SLIDE_TEX", sound, caption, {0.1f, 0.2f, 0.0f}, {0.3f, 0.4f, 0.0f}, 15.0f);
        LabelList::Instance()->Add(label);
    }

    std::unique_ptr<Sounds> mSounds;
};

TEST_F(SlideTest, CreateLabelNeedsExactlyNineTokens)
{
    struct Case
    {
        const char* line;
        int result;
        // Running total, not a count per line: the list is not emptied between cases, so the order
        // of the rows matters.
        int32_t count;
    };
    // The lines have 8, 10, 9 and 9 tokens. The first two must fail and add nothing, the others
    // bring the count to 1 and then 2.
    const Case cases[] = {
        {"CreateLabel SLIDE_TEX S CAPTION_ONE_TXT 0.1 0.2 0.3 0.4", HbCommandManager::kFailed, 0},
        {"CreateLabel SLIDE_TEX S CAPTION_ONE_TXT 0.1 0.2 0.3 0.4 5 6", HbCommandManager::kFailed, 0},
        {"CreateLabel SLIDE_TEX S CAPTION_ONE_TXT 0.1 0.2 0.3 0.4 5", HbCommandManager::kDone, 1},
        {"CreateLabel SLIDE_TEX S CAPTION_TWO_TXT 0.1 0.2 0.3 0.4 5", HbCommandManager::kDone, 2},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        EXPECT_EQ(LabelList::Instance()->GetCount(), c.count) << c.line;
    }
    // Appended at the end, geometry read from the line.
    Label* last = LabelList::Instance()->GetAt(1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetCaption()->GetText(), "Two");
    Vector position, size;
    last->GetPicture()->GetPosition(&position);
    last->GetPicture()->GetSize(&size);
    EXPECT_FLOAT_EQ(position.x, 0.1f);
    EXPECT_FLOAT_EQ(position.y, 0.2f);
    EXPECT_FLOAT_EQ(size.x, 0.3f);
    EXPECT_FLOAT_EQ(size.y, 0.4f);
    // Creating a label shows nothing; picture and caption exist but stay hidden until the list
    // steps to them.
    EXPECT_TRUE(last->GetPicture()->IsHidden());
    EXPECT_TRUE(last->GetCaption()->IsHidden());
}

TEST_F(SlideTest, ATurnedLabelTurnsAboutItsCentreAndItsCaptionIsCentredUnderIt)
{
    // Half a turn about the picture's own centre leaves it where it stands; the caption's letters,
    // in a font whose letters are boxes of ink, stand centred in the caption's box.
    mResources->InkFont(kW2dStandardFont);
    ASSERT_EQ(Run("CreateLabel SLIDE_TEX " + std::string(kSoundA) + " CAPTION_ONE_TXT 0.1 0.2 0.3 0.4 180"),
              HbCommandManager::kDone);
    LabelList* list = LabelList::Instance();
    ASSERT_TRUE(list->ShowFirst());
    list->UpdateCurrent();
    // The first update starts the fade's clock and the second, a second later, finds it finished,
    // so the frame is compared at full opacity.
    mClocks->AdvanceReal(Ticks(1.0));
    list->UpdateCurrent();
    int32_t width = 0, height = 0;
    std::vector<uint32_t> actual = DrawSurfaces(Screen(), kClear, &width, &height);
    // Checked before the comparison, which relies on a 640 by 480 frame.
    ASSERT_EQ(actual.size(), 640u * 480u);
    Reference expected(width, height, kClear);
    expected.Fill(0.1f, 0.2f, 0.3f, 0.4f, 0x40C060);
    const float letters = 3 * 0.04f * kInkFontWidth;
    // The caption box is 0.8 wide and 0.2 high with its corner at (0.1, 0.7). Letters 0.04 high
    // therefore start at 0.7 + 0.08 = 0.78, and whatever their width they are centred on x = 0.5.
    const float x = 0.1f + (0.8f - letters) / 2, y = 0.7f + (0.2f - 0.04f) / 2;
    expected.Fill(x, y, letters, 0.04f, 0xFFFFFF);
    expected.IgnoreEdges(0.1f, 0.2f, 0.3f, 0.4f, actual);
    // The letters run from 0.78 to 0.82 of 480 rows, which is 374.4 to 393.6, so their edges fall
    // inside pixels and are left out of the comparison.
    expected.IgnoreEdges(x, y, letters, 0.04f, actual);
    EXPECT_EQ(framecheck::CheckFrame("ui_label_half_turn", width, height, actual, expected.pixels, 3), "");
}

TEST_F(SlideTest, LabelsPileUpPicturesAndKeepOnlyTheLastCaption)
{
    // On an empty list both calls answer false, so a caller can use the answer as its loop
    // condition.
    EXPECT_FALSE(LabelList::Instance()->ShowFirst());
    EXPECT_FALSE(LabelList::Instance()->ShowNext());
    const char* captions[] = {"CAPTION_ONE_TXT", "CAPTION_TWO_TXT", "CAPTION_ONE_TXT"};
    for (const char* caption : captions)
        ASSERT_EQ(Run(Line("CreateLabel", kSoundA, caption)), HbCommandManager::kDone);
    LabelList* list = LabelList::Instance();
    ASSERT_TRUE(list->ShowFirst());
    EXPECT_TRUE(list->ShowNext());
    EXPECT_TRUE(list->ShowNext());
    // Stepping past the last label answers false and takes nothing down: the loop below still
    // finds all three pictures and the last caption shown.
    EXPECT_FALSE(list->ShowNext());
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(list->GetAt(i)->GetPicture()->IsHidden()) << i;
        EXPECT_EQ(list->GetAt(i)->GetCaption()->IsHidden() != 0, i != 2) << i;
    }
}

TEST_F(SlideTest, RepeatedCaptionFadesInNewCaptionShowsAtOnce)
{
    for (const char* caption : {"CAPTION_ONE_TXT", "CAPTION_ONE_TXT", "CAPTION_TWO_TXT"})
        AddLabel("", caption);
    LabelList* list = LabelList::Instance();
    ASSERT_TRUE(list->ShowFirst());
    ASSERT_TRUE(list->ShowNext());
    W2dTextGraphicItem* repeated = list->GetAt(1)->GetCaption();
    // Checked before any update: a caption equal to the one before it starts fully transparent.
    EXPECT_EQ(CornerZero(repeated).alpha, 0);
    list->UpdateCurrent(); // the fade starts its clock
    mClocks->AdvanceReal(Ticks(0.25));
    list->UpdateCurrent();
    // A quarter of a second brings alpha to about half of 255, which puts the whole fade at half a
    // second.
    EXPECT_NEAR(CornerZero(repeated).alpha, 127, 2);
    // 0.55 s in total, past the end of the fade; alpha must stop at 255 and not run over.
    mClocks->AdvanceReal(Ticks(0.3));
    list->UpdateCurrent();
    EXPECT_EQ(CornerZero(repeated).alpha, 255);

    ASSERT_TRUE(list->ShowNext());
    // Read straight after ShowNext with no update between, so the full white cannot come from a
    // fade.
    Rgba fresh = CornerZero(list->GetAt(2)->GetCaption());
    EXPECT_EQ(fresh.red, 255);
    EXPECT_EQ(fresh.green, 255);
    EXPECT_EQ(fresh.blue, 255);
    EXPECT_EQ(fresh.alpha, 255);
    EXPECT_FALSE(list->GetAt(2)->GetCaption()->IsHidden());
}

TEST_F(SlideTest, SlideWithoutSoundLeavesThePreviousSoundPlaying)
{
    AddLabel(kSoundA, "CAPTION_ONE_TXT");
    AddLabel("", "CAPTION_TWO_TXT");
    AddLabel(kSoundB, "CAPTION_TWO_TXT");
    for (const char* sound : {kSoundA, "INVALID_RESOURCE_ID", kSoundB})
        ASSERT_EQ(Run(Line("CreateArtwork", sound, "CAPTION_ONE_TXT")), HbCommandManager::kDone);
    // Shared by both list types, hence the auto parameter. A failed ASSERT leaves the lambda
    // alone, so the second list is still checked.
    auto check = [this](auto* list, const char* command)
    {
        // Drops what the previous run played, so the expected names start from this list's first
        // slide.
        mSounds->Clear();
        ASSERT_TRUE(list->ShowFirst());
        int32_t channel = list->GetChannel();
        EXPECT_NE(channel, -1) << command;
        ASSERT_TRUE(list->ShowNext());
        // The silent second slide keeps the channel of the first, which is how the third slide
        // still knows what to stop.
        EXPECT_EQ(list->GetChannel(), channel) << command;
        EXPECT_EQ(mSounds->Played(), std::vector<std::string>{kSoundA}) << command;
        ASSERT_TRUE(list->ShowNext());
        EXPECT_EQ(mSounds->Played(), (std::vector<std::string>{kSoundA, kSoundB})) << command;
        list->Clear();
        EXPECT_EQ(list->GetChannel(), -1) << command;
        EXPECT_EQ(list->GetCount(), 0) << command;
    };
    check(LabelList::Instance(), "labels");
    check(ArtworkList::Instance(), "artworks");
}

// A slide's sound over (a state switch stopped it, or it played out), another sound takes its
// slot: the next slide and the list's end stop the slide's sound only, never that one.
TEST_F(SlideTest, TheNextSlideAndTheEndStopTheSlidesSoundNotOneThatTookItsSlot)
{
    for (const char* sound : {kSoundA, kSoundB, kSoundA})
    {
        AddLabel(sound, "CAPTION_ONE_TXT");
        ASSERT_EQ(Run(Line("CreateArtwork", sound, "CAPTION_ONE_TXT")), HbCommandManager::kDone);
    }
    auto check = [](auto* list, const char* command)
    {
        SCOPED_TRACE(command);
        ASSERT_TRUE(list->ShowFirst());
        const int32_t slide = list->GetChannel();
        ASSERT_NE(slide, -1);
        // The stop and the update free the slot behind the list's back: the list still remembers
        // this number when kOther takes it over.
        TsFModStopChannel(slide);
        TsFModUpdate();
        ASSERT_EQ(TsFModStartSound(kOther), slide) << "the freed slot is taken next";
        ASSERT_TRUE(list->ShowNext());
        const int32_t next = list->GetChannel();
        // The slot is occupied by kOther, so the second slide's sound has to land in another one.
        EXPECT_NE(next, slide);
        TsFModUpdate();
        EXPECT_EQ(TsFModSlotPlays(slide, kOther), 1) << "the next slide stopped the other sound";
        EXPECT_EQ(TsFModSlotPlays(next, kSoundB), 1);
        // Still playing, the slide's sound is stopped by the next slide's.
        fmod3test::ClearCallLog();
        ASSERT_TRUE(list->ShowNext());
        // Exactly one stop is allowed, and for the right sound. The log holds FMOD's channel
        // numbers, so the slot index is translated first.
        EXPECT_EQ(fmod3test::CallArgs("FSOUND_StopSound"),
                  std::vector<std::string>{std::to_string(TsFModGetChannel(next)->mFmodChannel)});
        list->Clear();
        TsFModUpdate();
        EXPECT_EQ(TsFModSlotPlays(slide, kOther), 1) << "the list's end stopped the other sound";
        EXPECT_EQ(TsFModSlotPlays(next, kSoundB), 0) << "the list's end left its own sound playing";
        // Ends kOther, which the list rightly left playing, so that the run for the other list
        // does not start with it still in a slot.
        TsFModStopChannel(slide);
        TsFModUpdate();
    };
    check(LabelList::Instance(), "labels");
    check(ArtworkList::Instance(), "artworks");
}

TEST_F(SlideTest, ArtworksShowOnePictureAtATimeAndRebuildIt)
{
    for (const char* caption : {"CAPTION_ONE_TXT", "CAPTION_TWO_TXT"})
        ASSERT_EQ(Run(Line("CreateArtwork", "INVALID_RESOURCE_ID", caption)), HbCommandManager::kDone);
    EXPECT_EQ(Run("CreateArtwork SLIDE_TEX"), HbCommandManager::kFailed);
    ArtworkList* list = ArtworkList::Instance();
    ASSERT_EQ(list->GetCount(), 2);
    Artwork* first = list->GetAt(0);
    Artwork* second = list->GetAt(1);
    // Unlike a label, an artwork has no picture object until it is shown.
    EXPECT_EQ(first->GetPicture(), nullptr);

    ASSERT_TRUE(list->ShowFirst());
    ASSERT_NE(first->GetPicture(), nullptr);
    EXPECT_FALSE(first->GetPicture()->IsHidden());
    ASSERT_TRUE(list->ShowNext());
    // Moving on drops the picture object itself, while the caption object stays and is just
    // hidden.
    EXPECT_EQ(first->GetPicture(), nullptr);
    EXPECT_TRUE(first->GetCaption()->IsHidden());
    ASSERT_NE(second->GetPicture(), nullptr);
    Vector position;
    second->GetPicture()->GetPosition(&position);
    EXPECT_FLOAT_EQ(position.x, 0.1f);

    // Stepping past the end answers false but, unlike with labels, also takes down the last slide.
    EXPECT_FALSE(list->ShowNext());
    EXPECT_EQ(second->GetPicture(), nullptr);
    EXPECT_TRUE(second->GetCaption()->IsHidden());
    EXPECT_FALSE(list->ShowNext());

    // After running off the end the list can start over, and the first picture is built anew.
    ASSERT_TRUE(list->ShowFirst());
    ASSERT_NE(first->GetPicture(), nullptr);
    EXPECT_FALSE(first->GetPicture()->IsHidden());
    EXPECT_FALSE(first->GetCaption()->IsHidden());
}

TEST_F(SlideTest, MalformedLinesAreRefusedWithoutHarm)
{
    const std::string longToken(400, 'X');
    // Two lines for each command have nine tokens and are accepted despite their content: the one
    // with 400-character names, and the one with unknown names and numbers that are not numeric,
    // out of range or nan. The rest have the wrong token count.
    const std::string lines[] = {
        "CreateLabel",
        "CreateArtwork",
        "CreateLabel SLIDE_TEX",
        "CreateArtwork SLIDE_TEX S CAPTION_ONE_TXT 1 2 3",
        "CreateLabel " + longToken + " " + longToken + " " + longToken + " 1 2 3 4 5",
        "CreateArtwork " + longToken + " " + longToken + " " + longToken + " 1 2 3 4 5",
        "CreateLabel NO_TEX NO_SOUND NO_TXT x y 1e999 -1e999 nan",
        "CreateArtwork NO_TEX NO_SOUND NO_TXT x y 1e999 -1e999 nan",
        "CreateLabel a b c d e f g h i j k l m n o p q r s t u v w x y z",
    };
    for (const std::string& line : lines)
    {
        int result = Run(line);
        // Either answer will do here; the counts at the end settle how many lines were accepted.
        EXPECT_TRUE(result == HbCommandManager::kDone || result == HbCommandManager::kFailed) << line;
    }
    // Every accepted slide can still be shown, stepped through and cleared.
    for (bool more = LabelList::Instance()->ShowFirst(); more; more = LabelList::Instance()->ShowNext())
        LabelList::Instance()->UpdateCurrent();
    for (bool more = ArtworkList::Instance()->ShowFirst(); more; more = ArtworkList::Instance()->ShowNext())
        ArtworkList::Instance()->UpdateCurrent();
    EXPECT_EQ(LabelList::Instance()->GetCount(), 2);
    EXPECT_EQ(ArtworkList::Instance()->GetCount(), 2);
}

} // namespace
} // namespace uitest
