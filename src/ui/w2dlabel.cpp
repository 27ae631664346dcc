// Labels and artworks, their lists and the console commands that fill them.
#include "w2dlabel.h"

#include "hbclock.h"
#include "hbcommand.h"
#include "hbmath.h"
#include "raster.h"
#include "tsfmod.h"
#include "tssoundmodule.h"
#include "w2ditemeffect.h"
#include "w2dsurfacegraphicitem.h"
#include "w2dtextgraphicitem.h"

#include <cfloat>
#include <cstring>

// Plays slides made of a picture, a caption and perhaps a sound. The console commands turn a line
// of text into a record and add it to its list; ShowFirst and ShowNext then walk the list through
// mCurrent, and UpdateCurrent animates the slide it points at. Each list lends its sound slot and
// last caption to Show, so a slide can stop the sound before it and tell a repeated caption.
// Labels build their picture with the record and leave it on screen as the walk goes on, while
// artworks build theirs when shown and drop it at the next step.
HB_DEFINE_CLASS_DESC(Label, HbRoot);
HB_DEFINE_CLASS_DESC(Artwork, HbRoot);

namespace
{

constexpr Rgba kClear = {0, 0, 0, 0};
constexpr Rgba kWhite = {255, 255, 255, 255};
const char* const kNoSound = "INVALID_RESOURCE_ID";

/// A 0.5 s fade from transparent to white, begun (the item turns transparent) and switched off until shown.
void AttachIdleFade(W2dGenericItem* item)
{
    // Half a second in ticks: a frequency of 10,000,000 gives 5,000,000.
    auto* fade = new W2dColourFadeEffect(int64_t(double(HbPerformanceFrequency()) * 0.5), &kClear, &kWhite, 0);
    item->AddEffect(fade);
    fade->Begin(item);
    // The fade is the first effect added to a new item, so it has index 0; the Show methods switch
    // it on by that index.
    item->SetEffectActive(0, 0);
}

W2dTextGraphicItem* BuildCaption(const char* captionTextId)
{
    auto* caption = new W2dTextGraphicItem(kW2dStandardFont, nullptr);
    caption->SetPriority(100);
    caption->Create();
    caption->SetSize({0.8f, 0.2f, 0.0f});
    caption->SetCharHeight(0.04f);
    caption->SetJustify(0);
    caption->SetPosition({0.1f, 0.7f, 0.0f});
    caption->Show();
    // The argument is a text's id, so later caption comparisons are made on the localized words.
    caption->SetText(GetLocalizedText(captionTextId).c_str());
    caption->Hide();
    AttachIdleFade(caption);
    return caption;
}

W2dBlendedPictureItem* BuildPicture(const char* textureId, int32_t priority, const Vector& position, const Vector& size,
                                    float angle)
{
    auto* picture = new W2dBlendedPictureItem(textureId, -1.0f, nullptr);
    picture->SetPriority(priority);
    picture->Create();
    picture->SetSize({size.x, size.y, 0.0f});
    picture->SetPosition({position.x, position.y, 0.0f});
    picture->Hide();
    // The centre is the picture's middle in screen terms, so the angle does not shift it: x 0.2
    // with width 0.4 gives 0.4. It must follow any change of place or size.
    picture->SetRotationCentre(position.x + size.x * 0.5f, position.y + size.y * 0.5f);
    picture->SetRotation(angle);
    AttachIdleFade(picture);
    return picture;
}

/// Stops the slide sound the slot was kept for, when the slot still plays it: once that sound
/// ended the slot may hold another's (a menu's step, the music).
void StopSound(int32_t* channel, std::string* playing)
{
    if (TsFModSlotPlays(*channel, playing->c_str()))
        TsFModStopChannel(*channel);
    *channel = -1;
    // Forgotten even when the slot was not stopped, so a later call cannot match a sound this slot
    // no longer holds.
    playing->clear();
}

void StartSound(const std::string& soundId, int32_t* channel, std::string* playing)
{
    StopSound(channel, playing);
    *channel = TsFModPlaySoundAt(soundId.c_str(), nullptr);
    // The name is kept only for a sound that started; after a failure the slot is -1 and the name
    // empty, as StopSound left them.
    if (*channel != -1)
        *playing = soundId;
}

/// A repeated caption fades in again; a new one appears at once in white.
void ShowCaption(W2dTextGraphicItem* caption, const std::string& lastCaption)
{
    // The list clears the last caption before its first slide, so a first caption with words takes
    // the path below.
    if (caption->GetText() == lastCaption)
    {
        caption->SetEffectActive(0, 1);
        caption->Show();
        return;
    }
    // The idle fade left the caption transparent, so without this colour it would be shown but not
    // seen.
    caption->SetCornerColours(kWhite, kWhite, kWhite, kWhite);
    caption->Show();
}

// Calls the item's own Release, then HbRoot's by its qualified name. The pointer is cleared, so a
// second Drop does nothing and a null test tells that the item is gone.
template <typename T> void Drop(T*& item)
{
    if (!item)
        return;
    item->Release();
    item->HbRoot::Release();
    item = nullptr;
}

float ParseReal(const std::string& text)
{
    double value = HbAtoF(text.c_str());
    // Written as a negated test so that NaN enters as well and becomes 0, while a value such as
    // 1e60 becomes FLT_MAX. Casting a double outside the float range would be undefined.
    if (!(value <= FLT_MAX))
        return value > 0.0 ? FLT_MAX : 0.0f;
    if (value < -FLT_MAX)
        return -FLT_MAX;
    return float(value);
}

/// The nine-token line both commands share; false for any other count.
struct SlideLine
{
    Vector position;
    Vector size;
    float angle;
};

// Reads place, size and angle from tokens 4 to 8; the callers take 1 to 3 as texture, sound and
// caption. On false the line is not filled and must not be used.
bool ReadSlideLine(const HbCommandArgs& args, SlideLine* line)
{
    if (args.GetCount() != 9)
        return false;
    line->position = {ParseReal(args.GetToken(4)), ParseReal(args.GetToken(5)), 0.0f};
    line->size = {ParseReal(args.GetToken(6)), ParseReal(args.GetToken(7)), 0.0f};
    line->angle = ParseReal(args.GetToken(8));
    return true;
}

class CreateLabelCommand : public HbCommand
{
public:
    CreateLabelCommand() : HbCommand("CreateLabel", "Creates a label and adds it to the labels list") {}
    int Execute(const HbCommandArgs& args, int32_t) override
    {
        SlideLine line;
        LabelList* list = LabelList::Instance();
        // Checked before anything is made, so a bad line or an absent list leaves nothing to
        // release.
        if (!ReadSlideLine(args, &line) || !list)
            return 0;
        auto* label = new Label();
        label->Init(args.GetToken(1).c_str(), args.GetToken(2).c_str(), args.GetToken(3).c_str(), line.position,
                    line.size, line.angle);
        // The record's creation reference is not released here; the list's Clear does that.
        list->Add(label);
        return 1;
    }
};

class CreateArtworkCommand : public HbCommand
{
public:
    CreateArtworkCommand() : HbCommand("CreateArtwork", "Creates a artwork and adds it to the artworks list") {}
    int Execute(const HbCommandArgs& args, int32_t) override
    {
        SlideLine line;
        ArtworkList* list = ArtworkList::Instance();
        if (!ReadSlideLine(args, &line) || !list)
            return 0;
        auto* artwork = new Artwork();
        artwork->Init(args.GetToken(1).c_str(), args.GetToken(2).c_str(), args.GetToken(3).c_str(), line.position,
                      line.size, line.angle);
        list->Add(artwork);
        return 1;
    }
};

CreateLabelCommand gCreateLabelCommand;
CreateArtworkCommand gCreateArtworkCommand;

// Gives null for a negative index, which skips the loop and fails the last test, and for one past
// the end: index 3 in a list of three stops on a null node.
HbPtrListNode* NodeAt(const HbPtrList& list, int32_t index)
{
    HbPtrListNode* node = list.GetHead();
    for (; node && index > 0; --index)
        node = node->next;
    return index == 0 ? node : nullptr;
}

} // namespace

// ---- Label -------------------------------------------------------------------------------------------

void Label::Init(const char* textureId, const char* soundId, const char* captionTextId, const Vector& position,
                 const Vector& size, float angle)
{
    mPicture = BuildPicture(textureId, 99, position, size, angle);
    // A std::string cannot be made from a null pointer, so null becomes empty, which Show takes as
    // no sound.
    mSoundId = soundId ? soundId : "";
    mCaption = BuildCaption(captionTextId);
}

void Label::Show(int32_t* channel, std::string* playing, const std::string& lastCaption)
{
    // A label without a sound leaves the slot alone, so the previous label's sound plays on.
    if (!mSoundId.empty())
        StartSound(mSoundId, channel, playing);
    if (mPicture)
    {
        mPicture->Show();
        mPicture->SetEffectActive(0, 1);
    }
    if (mCaption)
        ShowCaption(mCaption, lastCaption);
}

void Label::ReleaseItems()
{
    Drop(mPicture);
    Drop(mCaption);
}

Label* LabelList::GetAt(int32_t index) const
{
    HbPtrListNode* node = NodeAt(mRecords, index);
    return node ? static_cast<Label*>(node->value) : nullptr;
}

bool LabelList::ShowFirst()
{
    // The walk's state is reset before the test, so an empty list leaves no current label behind.
    mLastCaption.clear();
    mCurrent = nullptr;
    HbPtrListNode* first = mRecords.GetHead();
    if (!first)
        return false;
    auto* label = static_cast<Label*>(first->value);
    label->Show(&mChannel, &mPlaying, mLastCaption);
    // Read without a null test: a record must have been through Init before it is shown.
    mLastCaption = label->GetCaption()->GetText();
    mCurrent = first;
    return true;
}

bool LabelList::ShowNext()
{
    if (!mCurrent)
        return false;
    auto* label = static_cast<Label*>(mCurrent->value);
    // An empty caption does not replace the last one, so in the row "A", empty, "A" the third
    // still counts as a repeat and fades in.
    if (!label->GetCaption()->GetText().empty())
        mLastCaption = label->GetCaption()->GetText();
    // Only the current label is updated, so a fade still running would freeze here; stopping it
    // sets the picture to its full end colour.
    label->GetPicture()->StopAllEffects();
    // On the last label mCurrent stays and the caption remains visible, so UpdateCurrent keeps
    // working and further calls return false again.
    if (!mCurrent->next)
        return false;
    mCurrent = mCurrent->next;
    label->GetCaption()->Hide();
    static_cast<Label*>(mCurrent->value)->Show(&mChannel, &mPlaying, mLastCaption);
    return true;
}

void LabelList::UpdateCurrent()
{
    if (!mCurrent)
        return;
    auto* label = static_cast<Label*>(mCurrent->value);
    label->GetPicture()->Update();
    label->GetCaption()->Update();
}

// Each record's items go before the record, whose release may destroy it. mCurrent is cleared
// last, since it would otherwise point at a removed node.
void LabelList::Clear()
{
    StopSound(&mChannel, &mPlaying);
    for (HbPtrListNode* node = mRecords.GetHead(); node; node = node->next)
    {
        auto* label = static_cast<Label*>(node->value);
        label->ReleaseItems();
        label->HbRoot::Release();
    }
    mRecords.RemoveAll();
    mCurrent = nullptr;
}

// ---- Artwork -----------------------------------------------------------------------------------------

void Artwork::Init(const char* textureId, const char* soundId, const char* captionTextId, const Vector& position,
                   const Vector& size, float angle)
{
    // The picture's data is only stored here, for Show to build from; the caption is built at
    // once.
    mSize = {size.x, size.y, 0.0f};
    mPosition = {position.x, position.y, 0.0f};
    mAngle = angle;
    mTextureId = textureId ? textureId : "";
    mSoundId = soundId ? soundId : "";
    mCaption = BuildCaption(captionTextId);
}

void Artwork::Show(int32_t* channel, std::string* playing, const std::string& lastCaption)
{
    // A silent artwork is marked by this name, not by an empty id, and leaves the slot as it was.
    if (mSoundId != kNoSound)
        StartSound(mSoundId, channel, playing);
    // Built on the first show and again after ReleasePicture; a picture still held is used as it
    // is.
    if (!mPicture)
        mPicture = BuildPicture(mTextureId.c_str(), 90, mPosition, mSize, mAngle);
    mPicture->Show();
    mPicture->SetEffectActive(0, 1);
    if (mCaption)
        ShowCaption(mCaption, lastCaption);
}

void Artwork::ReleasePicture()
{
    Drop(mPicture);
}

void Artwork::ReleaseItems()
{
    Drop(mPicture);
    Drop(mCaption);
}

Artwork* ArtworkList::GetAt(int32_t index) const
{
    HbPtrListNode* node = NodeAt(mRecords, index);
    return node ? static_cast<Artwork*>(node->value) : nullptr;
}

bool ArtworkList::ShowFirst()
{
    mLastCaption.clear();
    mCurrent = nullptr;
    HbPtrListNode* first = mRecords.GetHead();
    if (!first)
        return false;
    auto* artwork = static_cast<Artwork*>(first->value);
    artwork->Show(&mChannel, &mPlaying, mLastCaption);
    mLastCaption = artwork->GetCaption()->GetText();
    mCurrent = first;
    return true;
}

bool ArtworkList::ShowNext()
{
    if (!mCurrent)
        return false;
    auto* artwork = static_cast<Artwork*>(mCurrent->value);
    // Unlike the labels' walk, an empty caption is stored too, so it breaks a run of repeats.
    mLastCaption = artwork->GetCaption()->GetText();
    if (artwork->GetPicture())
        artwork->GetPicture()->StopAllEffects();
    // Moves on before the end is tested, so past the last artwork mCurrent is null, its caption
    // and picture are gone and UpdateCurrent does nothing.
    mCurrent = mCurrent->next;
    artwork->GetCaption()->Hide();
    // At most the shown artwork keeps its picture during the walk; the record stays in the list
    // and can build it again.
    artwork->ReleasePicture();
    if (!mCurrent)
        return false;
    static_cast<Artwork*>(mCurrent->value)->Show(&mChannel, &mPlaying, mLastCaption);
    return true;
}

void ArtworkList::UpdateCurrent()
{
    if (!mCurrent)
        return;
    auto* artwork = static_cast<Artwork*>(mCurrent->value);
    // The picture may be absent, as it exists only between Show and its release.
    if (artwork->GetPicture())
        artwork->GetPicture()->Update();
    artwork->GetCaption()->Update();
}

// Works for artworks shown or not, since Drop passes over a picture that was not built. The last
// caption is left for ShowFirst to clear.
void ArtworkList::Clear()
{
    StopSound(&mChannel, &mPlaying);
    for (HbPtrListNode* node = mRecords.GetHead(); node; node = node->next)
    {
        auto* artwork = static_cast<Artwork*>(node->value);
        artwork->ReleaseItems();
        artwork->HbRoot::Release();
    }
    mRecords.RemoveAll();
    mCurrent = nullptr;
}
