// Animation requests and the timed slots.
#include "rdanimrequest.h"

#include "hbclock.h"
#include "hbptr.h"
#include "hbresource.h"
#include "rdanim.h"
#include "rdanimchannel.h"
#include "rdanimmotor.h"

#include <cfloat>

namespace
{

// Plays a named animation on an actor through a copied table of hooks and arranges how it ends.
// AnimRequestPlay checks its input before touching the actor, fades out what the motor plays and
// starts the new channel; kind 0 then ends by a callback on that channel, kind 2 by a countdown in
// a slot. TimedAnimRequestsInit must have run before kind 2 can find a slot, and
// TimedAnimRequestsTick moves the countdowns on. Both endings ask the move machine for state 3.
AnimRequestHooks sHooks = {};
bool sHooked = false;

struct TimedSlot
{
    TsActor* actor = nullptr;
    HbHandlePtr channel;
    uint16_t channelId = 0;
    float delay = 0.0f;
    float elapsed = 0.0f;
    float fadeOut = 0.0f;
    int32_t free = 1;

    void Reset()
    {
        free = 1;
        delay = elapsed = fadeOut = 0.0f;
        actor = nullptr;
        channel.Reset();
        channelId = 0;
    }
};

TimedSlot* sSlots = nullptr;

/// The longest time a request may name: its times become 64-bit clock ticks.
constexpr float kLongestSeconds = 3600.0f;

bool IsTime(float seconds)
{
    // NaN fails both comparisons, so it is refused along with negative times.
    return seconds >= 0.0f && seconds <= kLongestSeconds;
}

bool IsFraction(float fraction)
{
    return fraction >= 0.0f && fraction <= 1.0f;
}

/// Only for times IsTime accepts.
int64_t ToTicks(float seconds)
{
    // Worked out in double and kept in 64 bits: at 10 MHz an hour is 36,000,000,000 ticks, too
    // many for 32 bits.
    return int64_t(double(seconds) * double(HbPerformanceFrequency()));
}

void AtSectionEnd(uint16_t, void* data)
{
    // Tested when the callback fires, as the table may have been emptied since the channel
    // started.
    if (sHooked && sHooks.requestMoveState)
        sHooks.requestMoveState(static_cast<TsActor*>(data), 3, 0);
}

} // namespace

void AnimRequestSetHooks(const AnimRequestHooks* hooks)
{
    sHooks = hooks ? *hooks : AnimRequestHooks{};
    sHooked = hooks != nullptr;
}

int32_t AnimRequestPlay(TsActor* actor, const char* resourceId, int32_t kind, uint32_t flags, float blendIn,
                        float blendOut, float startFraction, float endFraction, float duration)
{
    HbResourceManager* manager = HbResourceManager::Instance();
    auto* animation = manager && resourceId ? HbCastTo<RdAnimation>(manager->GetResource(resourceId)) : nullptr;
    if (!animation)
        return 3;
    // A shared resource stays cached at no reference: held here so that one no channel took
    // goes when the request is over.
    animation->AddRef();
    struct Hold
    {
        RdAnimation* animation;
        ~Hold() { animation->Release(); }
    } hold{animation};
    if (!sHooked || !sHooks.playAnim)
        return 2;
    const float d = animation->GetDuration();
    // Refused before anything changes: every time below is turned into ticks.
    if (!IsTime(blendIn) || !IsTime(blendOut) || (kind == 2 && !IsTime(duration)) || !IsFraction(startFraction) ||
        !IsFraction(endFraction) || !IsTime(d))
        return 4;
    float start = d / 2.0f;
    float end = d;
    // The fractions count only when start is not above end and their sum is at most 1; otherwise
    // the second half plays. With d = 4, 0.25 and 0.5 give seconds 1 to 2, while 0.5 and 0.75 give
    // 2 to 4.
    if (startFraction <= endFraction && startFraction + endFraction <= 1.0f)
    {
        start = d * startFraction;
        end = d * endFraction;
    }
    const float length = end - start;

    int32_t flag = 0;
    TimedSlot* slot = nullptr;
    if (kind == 0)
    {
        if (blendIn + blendOut > length)
            blendIn = blendOut = length / 2.0f;
    }
    else if (kind == 1)
        flag = 1;
    else if (kind == 2)
    {
        flag = 1;
        if (blendIn + blendOut > duration)
            blendIn = blendOut = duration / 2.0f;
        for (int32_t i = 0; sSlots && i < kTimedAnimSlotCount && !slot; ++i)
            if (sSlots[i].free)
                slot = &sSlots[i];
        // Also reached when the slots were not made. No hook has run yet, so the actor is left as
        // it was.
        if (!slot)
            return 1;
        slot->actor = actor;
        slot->free = 0;
        // The halving above keeps this from going negative: 5 s with blends of 0.5 and 1 waits 3.5
        // s, while blends of 3 and 3 become 2.5 each and wait 0.
        slot->delay = duration - blendIn - blendOut;
    }

    if (sHooks.playTimedAnim)
        sHooks.playTimedAnim(actor, nullptr);
    if (sHooks.setMoveRecord)
        sHooks.setMoveRecord(actor, flags | 0x1000u, FLT_MAX);
    // Must come before playAnim: the ramp takes in every animation channel of the motor and would
    // fade the new one too.
    if (RdAnimMotor* motor = sHooks.getMotor ? sHooks.getMotor(actor) : nullptr)
        motor->FadeOutAllChannels(blendIn);

    if (!HbCastTo<RdAnimation>(manager->GetResource(resourceId)))
        return 2;
    HbHandlePtr handle;
    sHooks.playAnim(actor, &handle, animation, 1, ToTicks(blendIn), ToTicks(start), flag);
    auto* channel = handle.IsValid() ? HbCastTo<RdAnimChannel>(handle.GetObject()) : nullptr;
    if (!channel)
        return 2;
    if (slot)
    {
        slot->channelId = channel->GetId();
        slot->channel.AssignFrom(handle);
        slot->fadeOut = blendOut;
    }
    if (kind == 0)
        channel->AddTimedCallback(AtSectionEnd, actor, ToTicks(end));
    return 0;
}

void TimedAnimRequestsInit()
{
    if (!sSlots)
        sSlots = new TimedSlot[kTimedAnimSlotCount];
    for (int32_t i = 0; i < kTimedAnimSlotCount; ++i)
        sSlots[i].Reset();
}

void TimedAnimRequestsTick()
{
    if (!sSlots)
        return;
    HbGameClock* clock = HbGameClock::Instance();
    const float dt = clock ? clock->mStepSeconds : 0.0f;
    for (int32_t i = 0; i < kTimedAnimSlotCount; ++i)
    {
        TimedSlot& slot = sSlots[i];
        if (!slot.actor)
            continue;
        // The channel went before its time, or the start failed after the slot was taken: the slot
        // is given back with no fade and no state request.
        if (!slot.channel.IsValid())
        {
            slot.channel.Reset();
            if (!slot.free)
                slot.Reset();
            continue;
        }
        if (slot.free)
            continue;
        slot.elapsed += dt;
        if (slot.elapsed < slot.delay)
            continue;
        if (sHooked && sHooks.fadeOutChannel)
            sHooks.fadeOutChannel(slot.actor, &slot.channelId, ToTicks(slot.fadeOut));
        slot.channelId = 0;
        if (sHooked && sHooks.requestMoveState)
            sHooks.requestMoveState(slot.actor, 3, 0);
        // Comes last because both hooks above still read the slot. The slot is free again as the
        // fade begins, not when it ends.
        slot.Reset();
    }
}

void TimedAnimRequestsFree()
{
    delete[] sSlots;
    sSlots = nullptr;
}

int32_t TimedAnimRequestsInUse()
{
    int32_t n = 0;
    for (int32_t i = 0; sSlots && i < kTimedAnimSlotCount; ++i)
        n += sSlots[i].free ? 0 : 1;
    return n;
}
