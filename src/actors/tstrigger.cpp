// Triggers and their pool.
#include "tstrigger.h"

#include "hbclock.h"
#include "scriptworldmanager.h"
#include "w3dnode.h"

#include <Python.h>

#include <cmath>

W3dNode* TsActorsLevelRoot();

namespace
{
// Entries below count are non-null. last is the index taken most recently, and -1 makes the first
// search begin at 0. created can be true with fewer than 200 triggers.
struct Pool
{
    TsTrigger* triggers[TriggerManager::kCapacity] = {};
    int32_t count = 0;
    int32_t last = -1;
    bool created = false;
};
Pool gPool;

// The game clock must exist before a trigger is started or ticked.
int64_t Now()
{
    return HbGameClock::Instance()->mGameTime;
}

/// Far beyond any game (about 140 years at 1 GHz) and far below kUnlimited.
constexpr int64_t kMaxTicks = int64_t(1) << 52;
} // namespace

// ---- TsTrigger ------------------------------------------------------------------------------------

TsTrigger::TsTrigger()
{
    mFamily = TriggerFamily;
    BindScriptObject(Py_None);
}

void TsTrigger::Start(int32_t event, int32_t radius, int64_t period, int64_t life, uint32_t mask, int32_t lineTest,
                      float value)
{
    mEvent = event;
    mRadius = radius;
    mPeriod = period;
    const int64_t now = Now();
    // Comparing with kUnlimited - now avoids the overflow that now + life could cause. At time
    // 1000 a life of 500 ends at 1500; a negative life ends at 1000, so the next tick stops the
    // trigger before it sends.
    if (life == kUnlimited || life > kUnlimited - now)
        mEndTime = kUnlimited;
    else
        mEndTime = now + (life < 0 ? 0 : life);
    mMask = mask;
    mLineTest = lineTest;
    mValue = value;
    // Zero marks "nothing sent yet" and lets the first tick skip the period test.
    mLastSend = 0;
    mLive = 1;
    W3dNode* node = GetNode();
    // A node that already has a parent is left where it is; without a level root the node stays
    // unattached.
    if (node && !node->GetParent())
        if (W3dNode* root = TsActorsLevelRoot())
            root->AttachChild(node);
}

// Clearing mLive is what returns the trigger to the pool for TakeFreeTrigger. StopAll and Free
// also call this on triggers that are already stopped.
void TsTrigger::Stop()
{
    mEvent = 0;
    mPeriod = 0;
    mRadius = 0;
    mEndTime = 0;
    mMask = UndefinedFamily;
    mLineTest = 0;
    mValue = 0.0f;
    mLastSend = 0;
    mLive = 0;
    RemoveNodeFromParent();
}

void TsTrigger::Tick()
{
    const int64_t now = Now();
    // Tested before the send, so a tick at exactly the end time stops the trigger without a last
    // event.
    if (mEndTime != kUnlimited && now >= mEndTime)
    {
        Stop();
        return;
    }
    // The first tick after arming always sends, whatever the clock reads.
    if (mLastSend != 0 && now - mLastSend <= mPeriod)
        return;
    if (ScriptWorldManager* world = ScriptWorldManager::Instance())
        world->QueueEventsInRange(this, mRadius, mEvent, mMask, mLineTest, mValue);
    // A clock reading of 0 is stored as 1, since 0 would mean that nothing was sent. The time of
    // this tick is stored, so a late tick sends once and does not catch up on missed periods.
    mLastSend = now != 0 ? now : 1;
}

// ---- TriggerManager ------------------------------------------------------------------------------

int32_t TriggerManager::Create()
{
    // A repeated call builds nothing and reports whether the first one filled the pool.
    if (gPool.created)
        return gPool.count == kCapacity ? 1 : 0;
    gPool.created = true;
    gPool.last = -1;
    for (int32_t i = 0; i < kCapacity; ++i)
    {
        auto* trigger = new TsTrigger();
        if (!trigger)
            break;
        // The pool's own reference, given back in Free.
        trigger->AddRef();
        if (!trigger->GetNode())
        {
            trigger->Release();
            break;
        }
        gPool.triggers[gPool.count++] = trigger;
    }
    return gPool.count == kCapacity ? 1 : 0;
}

void TriggerManager::Free()
{
    for (int32_t i = 0; i < gPool.count; ++i)
    {
        // Stopped first so that the node leaves the level before the pool drops its reference.
        gPool.triggers[i]->Stop();
        gPool.triggers[i]->Release();
        gPool.triggers[i] = nullptr;
    }
    gPool.count = 0;
    gPool.last = -1;
    gPool.created = false;
}

bool TriggerManager::IsCreated()
{
    return gPool.created;
}

// The trigger returned is not marked as taken; it counts as free until Start is called on it. The
// search wraps from 199 to 0 in a full pool, and an empty pool skips the loop and so the division
// by count.
TsTrigger* TriggerManager::TakeFreeTrigger()
{
    for (int32_t step = 0; step < gPool.count; ++step)
    {
        gPool.last = (gPool.last + 1) % gPool.count;
        TsTrigger* trigger = gPool.triggers[gPool.last];
        if (!trigger->IsLive())
            return trigger;
    }
    return nullptr;
}

// A trigger whose time is up stops itself inside Tick; the pool keeps its order, so the loop is
// not disturbed.
void TriggerManager::TickAll()
{
    for (int32_t i = 0; i < gPool.count; ++i)
        if (gPool.triggers[i]->IsLive())
            gPool.triggers[i]->Tick();
}

void TriggerManager::StopAll()
{
    for (int32_t i = 0; i < gPool.count; ++i)
        gPool.triggers[i]->Stop();
}

TsTrigger* TriggerManager::Get(int32_t index)
{
    return index >= 0 && index < gPool.count ? gPool.triggers[index] : nullptr;
}

int32_t TriggerManager::IndexOf(const TsActor* trigger)
{
    for (int32_t i = 0; trigger && i < gPool.count; ++i)
        if (gPool.triggers[i] == trigger)
            return i;
    return -1;
}

// Converted to the actor base first, so the number matches the actor pointer that standingSender
// hands out.
uint64_t TriggerManager::IdentityOf(const TsTrigger* trigger)
{
    return uint64_t(reinterpret_cast<uintptr_t>(static_cast<const TsActor*>(trigger)));
}

// Identity 0 is refused at once, as it would stand for a null pointer.
TsTrigger* TriggerManager::FindByIdentity(uint64_t identity)
{
    for (int32_t i = 0; identity && i < gPool.count; ++i)
        if (IdentityOf(gPool.triggers[i]) == identity)
            return gPool.triggers[i];
    return nullptr;
}

int32_t TriggerManager::GetLiveCount()
{
    int32_t live = 0;
    for (int32_t i = 0; i < gPool.count; ++i)
        live += gPool.triggers[i]->IsLive() ? 1 : 0;
    return live;
}

void TriggerManager::Install(ScriptWorldManager* world)
{
    if (!world)
        return;
    world->Hooks().triggersTickAll = TickAll;
    world->Hooks().triggersStopAll = StopAll;
    // Gives the pool's triggers by index, live or not, and null past the end.
    world->Hooks().standingSender = [](int32_t index) -> const void*
    { return index >= 0 && index < gPool.count ? static_cast<const TsActor*>(gPool.triggers[index]) : nullptr; };
}

int64_t TsTriggerSecondsToTicks(float seconds)
{
    // Written as a negated comparison so that a value that is no number also gives 0.
    if (!(seconds > 0.0f))
        return 0;
    const double ticks = double(seconds) * double(HbPerformanceFrequency());
    // Clamped before the cast, because a double too large for 64 bits has no defined conversion.
    // At a frequency of 1,000,000, half a second gives 500,000 ticks.
    return ticks >= double(kMaxTicks) ? kMaxTicks : int64_t(ticks);
}
