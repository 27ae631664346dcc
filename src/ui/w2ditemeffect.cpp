// The ten item effects. Every step is a few operations and virtual calls on the item; none allocates.
#include "w2ditemeffect.h"

#include "hbclock.h"
#include "w2dgenericitem.h"
#include "w2dsurfacegraphicitem.h"
#include "w2dtextgraphicitem.h"

#include <cstdint>

// Animates 2D items from the real clock: a step works out how much time has passed and sets the
// item's place, size, colour, turn or visibility. In the timed runs mStarted says whether a start
// time was taken, so the first Update only stamps the time and later ones act. One-shot runs clear
// mRunning at their end, while the cyclic ones take a new start time and go on. The pulses, slide
// and offset moves compute from a state saved by the constructor or Begin, so that state must be
// read before the first step; step move and spin add to what the item holds now.
int64_t W2dItemEffect::Now()
{
    // Without a clock the time stays 0, so elapsed times do not grow and the timed effects stand
    // still.
    HbRealClock* clock = HbRealClock::Instance();
    return clock ? clock->mCurrentTime : 0;
}

// Divides as reals so that parts of a second survive: with 10,000,000 ticks a second, 2,500,000
// ticks give 0.25, where an integer division would give 0.
double W2dItemEffect::Seconds(int64_t ticks)
{
    return double(ticks) / double(HbPerformanceFrequency());
}

namespace
{
void SetAllCorners(W2dGenericItem* item, const Rgba& colour)
{
    item->SetCornerColours(colour, colour, colour, colour);
}

/// The item's colour read into one value (the last corner read wins).
Rgba ReadColour(W2dGenericItem* item)
{
    Rgba colour = {255, 255, 255, 255};
    item->GetCornerColours(&colour, &colour, &colour, &colour);
    return colour;
}
} // namespace

// ---- Blink ----------------------------------------------------------------------------------------------

void W2dBlinkEffect::Update(W2dGenericItem* item)
{
    int64_t now = Now();
    // mLastToggle and mShown both start at 0, so the first toggle comes once the clock itself is
    // past one period, and it shows the item.
    if (now <= mLastToggle + mPeriod)
        return;
    mShown ^= 1;
    // Takes the present time, not the last toggle plus the period, so a late frame delays the next
    // toggle instead of causing a burst to catch up.
    mLastToggle = now;
    if (mShown)
        item->Show();
    else
        item->Hide();
}

// ---- Step move ------------------------------------------------------------------------------------------

void W2dStepMoveEffect::Update(W2dGenericItem* item)
{
    Vector position;
    item->GetPosition(&position);
    // Compares the stamp taken by Tick, not the time now, so items updated after the same Tick all
    // decide alike, and none of them uses up the step for the others.
    if (mTimeStamp - mLastStep > mDelay)
    {
        position.x += mStep.x;
        position.y += mStep.y;
        position.z += mStep.z;
        item->SetPosition(position);
    }
    // Tested whether or not the item moved, so an item at or above y 0 that was shown again is
    // hidden at its next update.
    if (position.y <= 0.0f)
        item->Hide();
}

// The old stamp is handled before the new one is taken; the other way round mLastStep would catch
// up before any item saw the step. With a delay of 100, a stamp of 150 lets the items move; the
// next Tick stores 150 as the last step and stamps 166, and 16 is not over 100, so they rest.
void W2dStepMoveEffect::Tick()
{
    if (mTimeStamp - mLastStep > mDelay)
        mLastStep = mTimeStamp;
    mTimeStamp = Now();
}

// ---- Height pulse ---------------------------------------------------------------------------------------

W2dHeightPulseEffect::W2dHeightPulseEffect(int64_t halfPeriod, float minimumFactor, W2dGenericItem* item)
    : mMinimumFactor(minimumFactor), mHalfPeriod(halfPeriod), mCycleStart(Now())
{
    if (item)
    {
        item->GetSize(&mStartSize);
        item->GetPosition(&mStartPosition);
    }
}

void W2dHeightPulseEffect::Update(W2dGenericItem* item)
{
    double t = Seconds(Now() - mCycleStart);
    double half = Seconds(mHalfPeriod);
    double h0 = mStartSize.y;
    double f = mMinimumFactor;
    double h;
    // The first half shrinks linearly to the factor and the second grows back. For height 0.2,
    // factor 0.5 and a half of 1 s, the height is 0.15 at 0.5 s, 0.1 at 1 s and 0.15 again at 1.5
    // s.
    if (half > 0.0 && t < half)
        h = h0 * (1.0 - (1.0 - f) * t / half);
    else if (half > 0.0 && t - half < half)
        h = h0 * ((1.0 - f) * (t - half) / half + f);
    else
    {
        // The cycle's last height stays for this frame. A half period of 0 or less ends here on
        // each call, which also keeps it out of the divisions above.
        mCycleStart = Now();
        return;
    }
    item->SetSize({mStartSize.x, float(h), mStartSize.z});
    Vector position;
    item->GetPosition(&position);
    // Half of the lost height is added to y to hold the middle: 0.2 shrunk to 0.15 moves it by
    // 0.025. The x and z are the item's present ones, but y starts from the saved place, so a
    // vertical move by the owner is overwritten.
    position.y = float(mStartPosition.y + (h0 - h) * 0.5);
    item->SetPosition(position);
}

void W2dHeightPulseEffect::Begin(W2dGenericItem* item)
{
    item->GetPosition(&mStartPosition);
    item->GetSize(&mStartSize);
}

// The cycle's start time is left alone, so the next Update goes on from the phase the clock has
// reached.
void W2dHeightPulseEffect::Restart(W2dGenericItem* item)
{
    item->SetSize(mStartSize);
    item->SetPosition(mStartPosition);
}

// ---- Colour fade ------------------------------------------------------------------------------------------

W2dColourFadeEffect::W2dColourFadeEffect(int64_t duration, const Rgba* startColour, const Rgba* endColour,
                                         int64_t delay)
    : mStart(*startColour), mEnd(*endColour), mDuration(duration), mDelay(delay)
{
}

void W2dColourFadeEffect::Update(W2dGenericItem* item)
{
    if (!mStarted)
    {
        mStarted = 1;
        mStartTime = Now();
        return;
    }
    // This fade converts with the frequency as a 32-bit real.
    float frequency = float(HbPerformanceFrequency());
    float elapsed = float(Now() - mStartTime) / frequency;
    float delay = float(mDelay) / frequency;
    // Nothing is set during the delay; the item keeps the colour Begin or Restart gave it.
    if (elapsed <= delay)
        return;
    float t = elapsed - delay;
    float duration = float(mDuration) / frequency;
    // Here t is above 0, so a duration of 0 ends at once and does not reach the division below.
    if (t >= duration)
    {
        mStarted = 0;
        SetAllCorners(item, mEnd);
        mRunning = 0;
        return;
    }
    float p = t / duration;
    // The difference is taken signed, so a channel can fall as well as rise, and the result is cut
    // to a whole number: 0 to 255 at p = 0.5 gives 127.
    auto mix = [p](uint8_t from, uint8_t to) { return uint8_t(int32_t(p * float(int32_t(to) - from) + from)); };
    Rgba colour = {mix(mStart.red, mEnd.red), mix(mStart.green, mEnd.green), mix(mStart.blue, mEnd.blue),
                   mix(mStart.alpha, mEnd.alpha)};
    SetAllCorners(item, colour);
}

void W2dColourFadeEffect::Begin(W2dGenericItem* item)
{
    item->SetColour(mStart);
}

// Clearing mStarted makes the next Update take a new start time, so the delay runs again too.
void W2dColourFadeEffect::Restart(W2dGenericItem* item)
{
    mStarted = 0;
    item->SetColour(mStart);
    mRunning = 1;
}

// Jumps to the end colour, so an item stopped in the middle of a fade looks as if the fade had
// finished.
void W2dColourFadeEffect::Stop(W2dGenericItem* item)
{
    mRunning = 0;
    mStarted = 0;
    SetAllCorners(item, mEnd);
}

// ---- Slide in -------------------------------------------------------------------------------------------

W2dSlideInEffect::W2dSlideInEffect(int64_t duration, const Vector* startPosition, W2dGenericItem* item)
    : mStart(*startPosition), mDuration(duration)
{
    // The target and size are read only here, and before the item is moved, or the target would be
    // the start itself. Without an item both stay zero.
    if (item)
    {
        item->GetPosition(&mTarget);
        item->GetSize(&mSize);
        item->SetPosition(mStart);
    }
}

void W2dSlideInEffect::Update(W2dGenericItem* item)
{
    if (!mStarted)
    {
        item->SetPosition(mStart);
        // The size is set again with each step, so a size given by others during the slide does
        // not last.
        item->SetSize(mSize);
        mStarted = 1;
        mStartTime = Now();
        return;
    }
    double t = Seconds(Now() - mStartTime);
    double duration = Seconds(mDuration);
    if (t < duration)
    {
        double k = t / duration;
        Vector position = {float(mStart.x + (mTarget.x - mStart.x) * k), float(mStart.y + (mTarget.y - mStart.y) * k),
                           float(mStart.z + (mTarget.z - mStart.z) * k)};
        item->SetPosition(position);
        item->SetSize(mSize);
        return;
    }
    mStarted = 0;
    // Sets the exact target, since the last step before the end stops short of it.
    item->SetPosition(mTarget);
    item->SetSize(mSize);
    mRunning = 0;
}

void W2dSlideInEffect::Restart(W2dGenericItem* item)
{
    mRunning = 1;
    mStarted = 0;
    item->SetPosition(mStart);
}

void W2dSlideInEffect::Stop(W2dGenericItem* item)
{
    mRunning = 0;
    mStarted = 0;
    item->SetPosition(mTarget);
}

// ---- Spin ---------------------------------------------------------------------------------------------------

void W2dSpinEffect::Begin(W2dSurfaceGraphicItem* item)
{
    // This overload is not the virtual Begin: a call through the base class does not reach it. If
    // it is left out, mLastTime is 0 and the first step turns by the clock's whole time.
    mStartRotation = item ? item->GetRotation() : 0.0f;
    mLastTime = Now();
}

void W2dSpinEffect::Update(W2dGenericItem* item)
{
    int64_t now = Now();
    int64_t elapsed = now - mLastTime;
    mLastTime = now;
    // A period of 0 or less would divide by zero: it does not turn.
    if (mPeriod <= 0)
        return;
    W2dSurfaceGraphicItem* surfaceItem = HbCastTo<W2dSurfaceGraphicItem>(item);
    if (!surfaceItem)
        return;
    // Whole degrees by integer division: a period of 1000 ticks and 20 elapsed give 7200 / 1000 =
    // 7.
    int64_t angle = (elapsed * 360) / mPeriod;
    float rotation = surfaceItem->GetRotation() + float(angle);
    // A loop, because a long gap between updates can add several turns; exactly 360 is left as it
    // is.
    while (rotation > 360.0f)
        rotation -= 360.0f;
    surfaceItem->SetRotation(rotation);
}

void W2dSpinEffect::Restart(W2dGenericItem* item)
{
    if (W2dSurfaceGraphicItem* surfaceItem = HbCastTo<W2dSurfaceGraphicItem>(item))
        surfaceItem->SetRotation(mStartRotation);
}

// ---- Position fade ----------------------------------------------------------------------------------------

W2dPositionFadeEffect::W2dPositionFadeEffect(const Vector* from, const Vector* to)
    : mFrom(*from), mTo(*to), mDelta{to->x - from->x, to->y - from->y, to->z - from->z}
{
}

void W2dPositionFadeEffect::Update(W2dGenericItem* item)
{
    // Another fade has already claimed this frame, and its alpha must stand.
    if (item->IsColourSetThisFrame())
        return;
    Rgba colour = ReadColour(item);
    Vector position;
    item->GetPosition(&position);
    float dy = mDelta.y;
    float d = position.y - mFrom.y;
    float e = position.y - mTo.y;
    float alpha;
    // Before its start the fade leaves the item opaque without claiming the frame: a second fade
    // further along (a line fading in at the bottom and out at the top) still acts on it.
    bool claims = true;
    // Strictly between the two positions, for either direction. From y 0.8 to 0.2 with the item at
    // 0.5, d / dy is -0.3 / -0.6 = 0.5, so alpha is 127.5, stored as 127. At y 0.9 the next branch
    // makes it opaque.
    if ((dy < 0.0f && d < 0.0f && e > 0.0f) || (dy > 0.0f && d > 0.0f && e < 0.0f))
        alpha = 255.0f * (1.0f - d / dy);
    else if ((dy <= 0.0f && d > 0.0f) || (dy > 0.0f && d < 0.0f))
    {
        alpha = 255.0f;
        claims = false;
    }
    else
        alpha = 0.0f;
    // The effects set this flag but do not clear it; while it stays set, their position fades skip
    // the item.
    if (claims)
        item->SetColourSetThisFrame(1);
    colour.alpha = uint8_t(int32_t(alpha));
    SetAllCorners(item, colour);
}

void W2dPositionFadeEffect::Begin(W2dGenericItem* item)
{
    mSavedAlpha = ReadColour(item).alpha;
}

// Only the alpha goes back to the saved one; red, green and blue stay as they are now.
void W2dPositionFadeEffect::Restart(W2dGenericItem* item)
{
    Rgba colour = ReadColour(item);
    colour.alpha = mSavedAlpha;
    SetAllCorners(item, colour);
}

// ---- Move by ------------------------------------------------------------------------------------------------

void W2dMoveByEffect::Update(W2dGenericItem* item)
{
    if (!mStarted)
    {
        mStarted = 1;
        mStartTime = Now();
        return;
    }
    double t = Seconds(Now() - mStartTime);
    double duration = Seconds(mDuration);
    if (t < duration)
    {
        double k = t / duration;
        item->SetPosition(
            {float(mStart.x + mOffset.x * k), float(mStart.y + mOffset.y * k), float(mStart.z + mOffset.z * k)});
        return;
    }
    mStarted = 0;
    // The next run goes on from here: a start of 0.1 with an offset of 0.2 ends at 0.3, and
    // another run would end at 0.5.
    mStart = {mStart.x + mOffset.x, mStart.y + mOffset.y, mStart.z + mOffset.z};
    item->SetPosition(mStart);
    mRunning = 0;
}

void W2dMoveByEffect::Begin(W2dGenericItem* item)
{
    item->GetPosition(&mStart);
    mStartTime = Now();
}

// Takes the item's present place as the new start instead of moving it back. The running flag is
// not touched.
void W2dMoveByEffect::Restart(W2dGenericItem* item)
{
    item->GetPosition(&mStart);
    mStarted = 0;
}

// ---- Move and back -------------------------------------------------------------------------------------------

void W2dMoveAndBackEffect::Update(W2dGenericItem* item)
{
    if (!mStarted)
    {
        mStarted = 1;
        mStartTime = Now();
        return;
    }
    int64_t elapsed = Now() - mStartTime;
    // Divided as reals: as integers the fraction is always 0 and nothing would move.
    double k;
    // With a half period of 100 ticks, 50 elapsed gives k = 0.5 on the way out and 150 gives 0.5
    // on the way back. A half period of 0 fails both tests, so it is not divided by.
    if (elapsed < mHalfPeriod)
        k = double(elapsed) / double(mHalfPeriod);
    else if (elapsed - mHalfPeriod < mHalfPeriod)
        k = 1.0 - double(elapsed - mHalfPeriod) / double(mHalfPeriod);
    else
    {
        mStartTime = Now();
        return;
    }
    item->SetPosition(
        {float(mStart.x + mOffset.x * k), float(mStart.y + mOffset.y * k), float(mStart.z + mOffset.z * k)});
}

void W2dMoveAndBackEffect::Begin(W2dGenericItem* item)
{
    item->GetPosition(&mStart);
}

void W2dMoveAndBackEffect::Restart(W2dGenericItem* item)
{
    item->SetPosition(mStart);
    mStarted = 0;
}

// ---- Text pulse ---------------------------------------------------------------------------------------------

W2dTextPulseEffect::W2dTextPulseEffect(int64_t halfPeriod, float minimumFactor, W2dTextGraphicItem* item)
    : mMinimumFactor(minimumFactor), mHalfPeriod(halfPeriod), mCycleStart(Now())
{
    if (item)
    {
        item->GetCharHeight(&mStartHeight);
        item->GetPosition(&mStartPosition);
    }
}

void W2dTextPulseEffect::Update(W2dGenericItem* item)
{
    // An item that is not a text is left untouched.
    W2dTextGraphicItem* text = HbCastTo<W2dTextGraphicItem>(item);
    if (!text)
        return;
    double t = Seconds(Now() - mCycleStart);
    double half = Seconds(mHalfPeriod);
    double h0 = mStartHeight;
    double f = mMinimumFactor;
    double h, alpha;
    // Height and alpha run together: height 0.04, factor 0.5 and a half of 1 s give 0.03 and alpha
    // 127 at 0.5 s.
    if (half > 0.0 && t < half)
    {
        h = h0 * (1.0 - (1.0 - f) * t / half);
        alpha = 255.0 - 255.0 * t / half;
    }
    else if (half > 0.0 && t - half < half)
    {
        h = h0 * ((1.0 - f) * (t - half) / half + f);
        alpha = 255.0 * (t - half) / half;
    }
    else
    {
        mCycleStart = Now();
        return;
    }
    text->SetCharHeight(float(h));
    Vector position;
    text->GetPosition(&position);
    // A menu gives its labels their rows after the pulse is attached and places them again
    // each frame: the pulse shifts the item from where its owner put it last.
    if (!mPlaced || position.y != mPlacedY)
        mStartPosition.y = position.y;
    position.y = float(mStartPosition.y + (h0 - h) * 0.5);
    text->SetPosition(position);
    // Kept as the item reports it: a surface may store the place rounded, and a rounded place
    // taken for the owner's would start the next shift from the shifted place, frame after frame.
    text->GetPosition(&position);
    mPlacedY = position.y;
    mPlaced = 1;
    Rgba colour = ReadColour(text);
    int32_t a = int32_t(alpha);
    // The floor holds the text readable near the turn: at nine tenths of the first half alpha
    // would be 25, and the default floor makes it 50.
    colour.alpha = uint8_t(a < mMinimumAlpha ? mMinimumAlpha : (a > 255 ? 255 : a));
    SetAllCorners(text, colour);
}

// Only the character height is put back; the place and alpha keep their last values until another
// step.
void W2dTextPulseEffect::Restart(W2dGenericItem* item)
{
    if (W2dTextGraphicItem* text = HbCastTo<W2dTextGraphicItem>(item))
        text->SetCharHeight(mStartHeight);
}
