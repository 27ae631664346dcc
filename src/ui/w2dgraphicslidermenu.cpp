// Slider rows: the gauges and arrows placed after the label, the value stepped by the value actions and
// the back gauge catching up with the front one half a second after a change.
#include "w2dgraphicslidermenu.h"

#include "hbclock.h"
#include "w2dsurfacegraphicitem.h"

// Runs a slider row, in which two arrows and two overlaid gauges follow a label and edit a float
// owned by someone else. The layout calls place and size the parts after the label, and the
// opening wipe reveals them column by column. Input steps the float, clamps it to the range and
// moves one gauge at once while the other waits. All drawing of the value goes through the same
// fraction of the range, so pointer and range must both be set before the gauges mean anything.
HB_DEFINE_CLASS_DESC(W2dGraphicSliderMenu, W2dGraphicMenu);

namespace
{
// Width of one frame column, which RevealRow multiplies by the column count; also the gap between
// label and left arrow.
constexpr float kTile = 0.03125f;
constexpr float kArrowSize = 0.0625f;
constexpr float kGaugeHeight = 0.0625f;
constexpr float kGaugeOffset = 0.015625f + 0.042495f;
constexpr float kRightArrowOffset = 0.15625f;
constexpr Rgba kFrontColour = {100, 150, 100, 150};
constexpr Rgba kNone = {0, 0, 0, 0};
// The gauges of a row that is not the current one.
constexpr Rgba kDimBack = {255, 255, 255, 90};
constexpr Rgba kDimFront = {100, 150, 100, 90};

// The reference taken here belongs to the caller, who gives it back through Drop. The gauge starts
// hidden, so nothing appears before the row is revealed or shown.
W2dGaugeItem* MakeGauge(int32_t priority)
{
    auto* gauge = new W2dGaugeItem("FE_OPTION_JAUGE_TEX", -1.0f, nullptr, 13);
    gauge->AddRef();
    gauge->SetPriority(priority);
    gauge->Create();
    gauge->SetSize({0.25f, kGaugeHeight, 0.0f});
    gauge->Hide();
    return gauge;
}

float WidthOf(W2dGenericItem* item)
{
    Vector size = {0.0f, 0.0f, 0.0f};
    if (item)
        item->GetSize(&size);
    return size.x;
}

// Both calls are needed: the qualified one reaches the root's Release instead of the item's own.
// The item must not be touched afterwards.
void Drop(W2dGenericItem* item)
{
    if (!item)
        return;
    item->Release();
    item->HbRoot::Release();
}

int64_t RealNow()
{
    HbRealClock* clock = HbRealClock::Instance();
    return clock ? clock->mCurrentTime : 0;
}
} // namespace

W2dPictureItem* MakeOptionArrow(bool left, int32_t lift)
{
    auto* arrow = new W2dPictureItem("FE_OPTION_JAUGE_ARROW_TEX", -1.0f, nullptr);
    arrow->AddRef();
    arrow->SetPriority(100 + lift);
    arrow->Create();
    arrow->SetSize({kArrowSize, kArrowSize, 0.0f});
    if (left)
    {
        // Mirrored: each corner takes the u of its horizontal neighbour.
        Vector2 c[4];
        arrow->GetCornerUVs(&c[0], &c[1], &c[2], &c[3]);
        // Only the u values swap and each corner keeps its v: with u 0 at corner 0 and 1 at corner
        // 1, corner 0 now gets 1 and corner 1 gets 0.
        arrow->SetCornerUVs(c[1].x, c[0].y, c[0].x, c[1].y, c[3].x, c[2].y, c[2].x, c[3].y);
    }
    arrow->Hide();
    return arrow;
}

// Without a parent no part is made, which is why the other methods test each pointer before using
// it.
W2dGraphicSliderMenu::W2dGraphicSliderMenu(W2dMenu* parent) : W2dGraphicMenu(parent)
{
    if (!parent)
        return;
    const int32_t lift = parent->GetLayerLift();
    mLeftArrow = MakeOptionArrow(true, lift);
    mRightArrow = MakeOptionArrow(false, lift);
    // The back gauge has the higher priority of the two, and its value is never left above the
    // front one's by a step, so the front gauge's extra length is what shows as the gap.
    mBackGauge = MakeGauge(90 + lift);
    mFrontGauge = MakeGauge(89 + lift);
    mFrontGauge->SetColour(kFrontColour);
}

W2dGraphicSliderMenu::~W2dGraphicSliderMenu()
{
    W2dGraphicSliderMenu::Clear();
    Drop(mLeftArrow);
    Drop(mRightArrow);
    Drop(mBackGauge);
    Drop(mFrontGauge);
}

template <typename F> void W2dGraphicSliderMenu::ForEachPart(F function)
{
    W2dGenericItem* parts[4] = {mLeftArrow, mRightArrow, mBackGauge, mFrontGauge};
    for (W2dGenericItem* part : parts)
        if (part)
            function(part);
}

// The result is not clamped here; it stays within 0 to 1 because SetRange and HandleValueInput
// clamp the value itself. A value of 25 in a range of 0 to 100 gives 0.25.
float W2dGraphicSliderMenu::Fraction() const
{
    // An empty range shows an empty gauge rather than dividing by zero.
    if (!mValue || !(mMaximum > mMinimum))
        return 0.0f;
    return (*mValue - mMinimum) / (mMaximum - mMinimum);
}

// Without a value pointer only the limits and step are stored; clamping and gauge updates need
// SetValuePointer to have come first. An empty or reversed range leaves the value alone.
void W2dGraphicSliderMenu::SetRange(float minimum, float maximum, float step)
{
    mMinimum = minimum;
    mMaximum = maximum;
    mStep = step;
    if (!mValue)
        return;
    if (maximum > minimum)
    {
        if (*mValue < minimum)
            *mValue = minimum;
        if (*mValue > maximum)
            *mValue = maximum;
    }
    float f = Fraction();
    if (mBackGauge)
        mBackGauge->SetValue(f);
    if (mFrontGauge)
        mFrontGauge->SetValue(f);
}

// The first non-null pointer stays for good and later calls are ignored. The float is written
// through directly, so it must outlive its use by this menu.
void W2dGraphicSliderMenu::SetValuePointer(float* value)
{
    if (!mValue)
        mValue = value;
}

// The label gets what the row has left after the gauge and both arrows, the left arrow's width
// standing for either. A row 0.6 wide with a 0.1625 gauge leaves 0.6 - 0.1625 - 0.125 = 0.3125.
// GetLabelWidth adds the same amounts back.
void W2dGraphicSliderMenu::SetLabelSize(const Vector& size)
{
    if (GetLabel())
        GetLabel()->SetSize({size.x - mGaugeWidth - 2.0f * WidthOf(mLeftArrow), size.y, size.z});
}

void W2dGraphicSliderMenu::SetLabelPosition(const Vector& p)
{
    W2dGraphicMenu::SetLabelPosition(p);
    float w = WidthOf(GetLabel());
    // The label's text is drawn inside its row's box, so the arrows and gauges (each a row high)
    // stand on the row itself.
    Vector arrow = {p.x + w + kTile, p.y, p.z};
    Vector gauge = {arrow.x + kGaugeOffset, arrow.y, p.z};
    if (mLeftArrow)
        mLeftArrow->SetPosition(arrow);
    // The opening wipe grows the gauges by their width (a picture's width keeps its aspect): an
    // open row has them at their full size again.
    for (W2dGaugeItem* item : {mBackGauge, mFrontGauge})
        if (item)
        {
            item->SetPosition(gauge);
            if (mGaugeWidth > 0.0f)
                item->SetSize({mGaugeWidth, kGaugeHeight, 0.0f});
        }
    if (mRightArrow)
        mRightArrow->SetPosition({gauge.x + kRightArrowOffset, gauge.y, p.z});
}

void W2dGraphicSliderMenu::SetLabelColour(const Rgba& c)
{
    W2dGraphicMenu::SetLabelColour(c);
    // Alpha acts as a switch: from 80 up the parts turn fully opaque, below it they become fully
    // transparent. The front gauge is recoloured last because the loop has just overwritten its
    // own tint.
    if (c.alpha >= 80)
    {
        Rgba opaque = {c.red, c.green, c.blue, 255};
        ForEachPart([&](W2dGenericItem* part) { part->SetColour(opaque); });
        if (mFrontGauge)
            mFrontGauge->SetColour(kFrontColour);
    }
    else
        ForEachPart([](W2dGenericItem* part) { part->SetColour(kNone); });
}

void W2dGraphicSliderMenu::SetGaugeWidth(const Vector& size)
{
    // Only x counts; a width of 0.25 gives gauges of about 0.1625.
    mGaugeWidth = 0.650004f * size.x;
    for (W2dGaugeItem* gauge : {mBackGauge, mFrontGauge})
        if (gauge)
            gauge->SetSize({mGaugeWidth, kGaugeHeight, 0.0f});
}

float W2dGraphicSliderMenu::GetLabelWidth()
{
    return W2dGraphicMenu::GetLabelWidth() + mGaugeWidth + 2.0f * WidthOf(mLeftArrow);
}

void W2dGraphicSliderMenu::Show()
{
    W2dGraphicMenu::Show();
    ForEachPart([](W2dGenericItem* part) { part->Show(); });
}

void W2dGraphicSliderMenu::ShowLabel()
{
    W2dGraphicMenu::ShowLabel();
    ForEachPart([](W2dGenericItem* part) { part->Show(); });
}

void W2dGraphicSliderMenu::Hide()
{
    W2dGraphicMenu::Hide();
    ForEachPart([](W2dGenericItem* part) { part->Hide(); });
}

// HandleValueInput brings the arrows and full colours back when it next runs for this row.
void W2dGraphicSliderMenu::Deselect()
{
    if (mLeftArrow)
        mLeftArrow->Hide();
    if (mRightArrow)
        mRightArrow->Hide();
    // The opening wipe leaves the parts clear; an open row that is not the current one shows
    // its gauges dimmed.
    if (mBackGauge)
        mBackGauge->SetColour(kDimBack);
    if (mFrontGauge)
        mFrontGauge->SetColour(kDimFront);
}

// Both gauges jump to the value together, skipping the half-second lag, which suits a value
// changed from outside.
void W2dGraphicSliderMenu::SyncValue()
{
    float f = Fraction();
    for (W2dGaugeItem* gauge : {mBackGauge, mFrontGauge})
        if (gauge && gauge->GetValue() != f)
            gauge->SetValue(f);
}

// Everything is hidden first, then parts return as the drawn width passes the label. With a label
// of 0.3, 12 columns leave 0.075, enough for the left arrow alone; 16 leave 0.2, so the right
// arrow and gauges appear too, the gauges 0.1375 wide.
void W2dGraphicSliderMenu::RevealRow(int32_t row, int32_t columns)
{
    ForEachPart([](W2dGenericItem* part) { part->Hide(); });
    W2dGraphicMenu::RevealRow(row, columns);
    float x = float(columns) * kTile - WidthOf(GetLabel());
    if (x > kArrowSize && mLeftArrow)
        mLeftArrow->Show();
    if (x - kArrowSize > kArrowSize)
    {
        if (mRightArrow)
            mRightArrow->Show();
        for (W2dGaugeItem* gauge : {mBackGauge, mFrontGauge})
            if (gauge)
            {
                gauge->SetWidth(x - kArrowSize);
                gauge->Show();
            }
    }
}

// A part crossing either limit is hidden whole, not cut. Nothing is shown here, so it has to run
// after RevealRow.
void W2dGraphicSliderMenu::KeepRowWithin(float left, float right)
{
    W2dGraphicMenu::KeepRowWithin(left, right);
    ForEachPart(
        [left, right](W2dGenericItem* part)
        {
            Vector at, size;
            part->GetPosition(&at);
            part->GetSize(&size);
            if (at.x < left || at.x + size.x > right)
                part->Hide();
        });
}

void W2dGraphicSliderMenu::HandleValueInput()
{
    if (!mValue)
        return;
    // Function statics, so every slider menu shares these two caches.
    static ActionCache nextCache;
    static ActionCache previousCache;
    if (IsActionTriggered(nextCache, "MENU_NEXT_VALUE"))
    {
        // The state is set to itself, leaving the menu where it is; the half-second test further
        // down counts from the state's time.
        SetState(GetState());
        *mValue += mStep;
        if (*mValue > mMaximum)
            *mValue = mMaximum;
        // Sent after clamping, so a listener reading the value sees it in range: 0.95 plus a step
        // of 0.1 with a maximum of 1 is already 1.
        Notify(kChoose);
        if (mFrontGauge)
            mFrontGauge->SetValue(Fraction());
    }
    else if (IsActionTriggered(previousCache, "MENU_PREVIOUS_VALUE"))
    {
        SetState(GetState());
        *mValue -= mStep;
        if (*mValue < mMinimum)
            *mValue = mMinimum;
        Notify(kChoose);
        if (mBackGauge)
            mBackGauge->SetValue(Fraction());
    }
    // The current row's parts in full colour.
    for (W2dGenericItem* part : {static_cast<W2dGenericItem*>(mLeftArrow), static_cast<W2dGenericItem*>(mRightArrow),
                                 static_cast<W2dGenericItem*>(mBackGauge)})
        if (part)
            part->SetColour({255, 255, 255, 255});
    if (mFrontGauge)
        mFrontGauge->SetColour(kFrontColour);
    float f = Fraction();
    // A change shows as the gap between the gauges for half a second, then the other one follows.
    bool settled = double(RealNow() - GetStateTime()) > 0.5 * double(HbPerformanceFrequency());
    // A rise moves the front gauge first and a fall the back one, so each test catches up one
    // direction. Going from 0.5 to 0.6 leaves the back gauge at 0.5 until the wait is over.
    if (settled && mBackGauge && mBackGauge->GetValue() < f)
        mBackGauge->SetValue(f);
    if (settled && mFrontGauge && mFrontGauge->GetValue() > f)
        mFrontGauge->SetValue(f);
    // An arrow disappears when the value can go no further its way: the left at the minimum, the
    // right at the maximum.
    if (mLeftArrow)
        f > 0.0f ? (void)mLeftArrow->Show() : mLeftArrow->Hide();
    if (mRightArrow)
        f < 1.0f ? (void)mRightArrow->Show() : mRightArrow->Hide();
}
