// Animation channels.
#include "rdanimchannel.h"

#include "animation.h"
#include "hbclock.h"
#include "hierarchy.h"
#include "rdanim.h"
#include "rdeventmanager.h"

// Plays one animation on a hierarchy taken from the cache for a model. Attach binds the hierarchy
// and restarts the clock times, then each Update adjusts the weight, runs the timed callbacks that
// are due and advances the interpolator. The interpolator calls back into OnLoop or OnEnd, which
// pass the loop or end on as events.
HB_DEFINE_CLASS_DESC(RdAnimChannel, RdChannel);
HB_DEFINE_CLASS_POOL(RdAnimChannel, "RdAnimChannel", 60);

RdAnimChannel::RdAnimChannel(uint16_t channelId, RdAnimation* animation, float startTime, int64_t now)
    : RdChannel(channelId, now), mAnimation(animation), mStartTime(startTime)
{
    if (mAnimation)
        mAnimation->AddRef();
}

RdAnimChannel::~RdAnimChannel()
{
    // The interpolator keeps this channel as a raw pointer for its callback, so the callback has
    // to go before the channel does.
    if (mHierarchy)
    {
        RdEventManager::Unregister(mHierarchy);
        AnimInterpolator::SetLoopCallback(mHierarchy->interpolator, nullptr, nullptr);
    }
    if (mAnimation)
        mAnimation->Release();
    mAnimation = nullptr;
    mSpeedFactor = -1.0f;
}

void RdAnimChannel::Attach(Hierarchy* modelHierarchy, int64_t now)
{
    // Callback keys count from mCreationTime, so attaching again restarts their timing.
    mCreationTime = mLastUpdateTime = now;
    if (mHierarchy)
    {
        RdEventManager::Unregister(mHierarchy);
        AnimInterpolator::SetLoopCallback(mHierarchy->interpolator, nullptr, nullptr);
        RdHierarchyCache::Release(mHierarchy);
    }
    mHierarchy = RdHierarchyCache::Acquire(modelHierarchy);
    // A channel without a hierarchy still updates its weight and callbacks, but plays nothing and
    // reports time 0.
    if (!mHierarchy)
        return;
    AnimInterpolator* interpolator = mHierarchy->interpolator;
    AnimInterpolator::SetLoopCallback(interpolator, mLoop ? OnLoop : OnEnd, this);
    AnimInterpolator::SetTimedCallback(interpolator, nullptr, 0.0f, nullptr);
    if (mAnimation && mAnimation->GetAnimation())
        AnimInterpolator::SetAnimation(interpolator, mAnimation->GetAnimation());
    AnimInterpolator::SetCurrentTime(interpolator, mStartTime);
}

int RdAnimChannel::Update(int64_t now)
{
    // Callbacks and event receivers run inside this step; the channel (and with it the
    // interpolator being stepped) outlives them even when one of them releases it.
    BeginStep();
    UpdateWeight(now);
    FireDue(now);
    // Read before the interpolator moves, so changes made by OnEnd in this step do not affect this
    // return value.
    const int alive = IsAlive();
    const float step = HbGameClock::Instance() ? HbGameClock::Instance()->mStepSeconds : 0.0f;
    if (step >= 0.0f && mHierarchy && mHierarchy->interpolator->animation && !IsReleasedInStep())
        AnimInterpolator::AddTime(mHierarchy->interpolator, step * mSpeedFactor);
    mLastUpdateTime = now;
    return EndStep() ? 0 : alive;
}

void RdAnimChannel::FireDue(int64_t now)
{
    const double ticksPerSecond = double(HbPerformanceFrequency());
    for (int32_t i = 0; i < mCallbackCount && !IsReleasedInStep(); ++i)
    {
        const int64_t key = mCallbacks[i].key;
        if (key < 0 || !(mSpeedFactor > 0.0f))
            continue;
        // The key is play time: at twice the speed it comes after half the clock time.
        const double stretched = double(key) / ticksPerSecond / double(mSpeedFactor) * ticksPerSecond;
        // Keeps the conversion below within 64 bits, since a very small speed factor can stretch a
        // key enormously.
        if (stretched >= 9.0e18)
            continue;
        const int64_t due = mCreationTime + int64_t(stretched);
        // Both ends are included: a key of 0 fires in the first update after Attach, and removing
        // the entry stops one due exactly at now from firing again next time.
        if (mLastUpdateTime <= due && due <= now)
        {
            // Copied and removed before the call, so the function may change the callback list.
            const Callback entry = mCallbacks[i];
            i = RemoveCallbackAt(i);
            if (entry.function)
                entry.function(mId, entry.data);
        }
    }
}

// Stops events and the loop or end callback but keeps the hierarchy and its position. SetLoop or
// Attach installs the callback again.
void RdAnimChannel::Silence()
{
    if (!mHierarchy)
        return;
    RdEventManager::Unregister(mHierarchy);
    AnimInterpolator::SetLoopCallback(mHierarchy->interpolator, nullptr, nullptr);
}

void RdAnimChannel::SetLoop(int loop)
{
    mLoop = loop;
    if (mHierarchy)
        AnimInterpolator::SetLoopCallback(mHierarchy->interpolator, loop ? OnLoop : OnEnd, this);
}

int RdAnimChannel::SetSpeed(float groundSpeed)
{
    // With a root speed of 2, a ground speed of 3 gives a factor of 1.5. An animation without root
    // speed keeps its factor.
    if (mAnimation && mAnimation->GetRootSpeed() > 0.0f)
        mSpeedFactor = groundSpeed / mAnimation->GetRootSpeed();
    return 1;
}

float RdAnimChannel::GetSpeed() const
{
    return mAnimation ? mAnimation->GetRootSpeed() * mSpeedFactor : 0.0f;
}

float RdAnimChannel::GetTime() const
{
    return mHierarchy ? mHierarchy->interpolator->currentTime : 0.0f;
}

int32_t RdAnimChannel::OnLoop(AnimInterpolator*, void* data)
{
    static_cast<RdAnimChannel*>(data)->FireEvent(kLoopEvent, false);
    return 1;
}

int32_t RdAnimChannel::OnEnd(AnimInterpolator* interpolator, void* data)
{
    auto* channel = static_cast<RdAnimChannel*>(data);
    channel->FireEvent(kEndEvent, true);
    // The channel is still used after the event's receivers ran, which relies on the BeginStep
    // guard in Update.
    channel->mActive = 0;
    // Hold the last frame; the jump to the end delivers no events.
    RdEventSet* set = channel->mAnimation ? channel->mAnimation->GetEventSet() : nullptr;
    if (set)
        set->mMuted = 1;
    if (interpolator->animation)
        AnimInterpolator::SetCurrentTime(interpolator, interpolator->animation->duration);
    // The event set belongs to the animation, which other channels may share, so the mute must not
    // outlast the jump.
    if (set)
        set->mMuted = 0;
    return 0;
}
