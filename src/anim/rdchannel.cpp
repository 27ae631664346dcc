// The channel base and the hierarchy cache.
#include "rdchannel.h"

#include "hbgrowarray.h"
#include "hierarchy.h"

// Runs a channel's callbacks, weight ramp and killed-profile exceptions, and lends out the
// hierarchies that channels pose privately. A channel released from inside its own step is only
// marked; EndStep then carries the release out. The callback table and the exception list are
// unordered arrays in which the last entry fills a removed one's place. The cache further down is
// one shared array with two counters, in use and reserved. When both reach zero, Release, Reserve
// and Unreserve destroy the array, and the next Cache call builds it anew.
HB_DEFINE_CLASS_DESC(RdChannel, HbRoot);
HB_DEFINE_CLASS_POOL(RdChannel::RdDisabledKilledProfile, "RdChannel::RdDisabledKilledProfile", 50);

// The current weight starts at 0 under a held ramp from 1 to 1, so the first UpdateWeight raises
// it to 1 unless SetWeightRamp was called before.
RdChannel::RdChannel(uint16_t channelId, int64_t now)
    : mId(channelId), mRampStart(now), mCreationTime(now), mLastUpdateTime(now)
{
    ClearEntryAfterLast();
}

RdChannel::~RdChannel()
{
    // The hierarchy is on loan from the cache, so it is given back rather than destroyed here.
    if (mHierarchy)
        RdHierarchyCache::Release(mHierarchy);
    mHierarchy = nullptr;
    for (int32_t i = 0; i < mDisabledCount; ++i)
        delete mDisabled[i];
    mDisabledCount = 0;
    mCallbackCount = 0;
}

void RdChannel::DeletingDestructor(int flags)
{
    // Callers further up the stack still use this object while a step runs, so destruction waits
    // for EndStep.
    if (mStepping > 0)
    {
        // Only the first release counts: its flags are kept and Silence runs once. Flags must be 0
        // or more, since a negative value means that no release is pending.
        if (mDeferredDeleteFlags < 0)
        {
            mDeferredDeleteFlags = flags;
            Silence();
        }
        return;
    }
    HbRoot::DeletingDestructor(flags);
}

bool RdChannel::EndStep()
{
    // With nested steps only the outermost one, which brings the counter to 0, may destroy the
    // channel.
    if (--mStepping > 0 || mDeferredDeleteFlags < 0)
        return false;
    HbRoot::DeletingDestructor(mDeferredDeleteFlags);
    return true;
}

void RdChannel::ClearEntryAfterLast()
{
    // A full table of kMaxCallbacks entries has no free slot to clear, so nothing is written then.
    if (mCallbackCount < kMaxCallbacks)
        mCallbacks[mCallbackCount] = {nullptr, nullptr, kClearedKey};
}

int RdChannel::Update(int64_t)
{
    // The base asks for its own removal, so a channel that is to stay must override this.
    return 0;
}

int RdChannel::AddTimedCallback(RdChannelCallback function, void* data, int64_t key)
{
    if (mCallbackCount >= kMaxCallbacks)
        return 0;
    mCallbacks[mCallbackCount++] = {function, data, key};
    ClearEntryAfterLast();
    return 1;
}

int32_t RdChannel::RemoveCallbackAt(int32_t index)
{
    if (index < 0 || index >= mCallbackCount)
        return index - 1;
    // The last entry fills the gap, so removal takes constant time but changes the table order.
    if (index != mCallbackCount - 1)
        mCallbacks[index] = mCallbacks[mCallbackCount - 1];
    --mCallbackCount;
    ClearEntryAfterLast();
    // The result is meant for a loop's index: after the loop's ++i the same slot is looked at
    // again, now holding the moved entry. With A, B, C and A removed at 0, the loop gets -1 and
    // goes on with C at 0.
    return index - 1;
}

int RdChannel::RemoveCallback(RdChannelCallback function, int64_t key)
{
    for (int32_t i = 0; i < mCallbackCount; ++i)
        if (mCallbacks[i].function == function && mCallbacks[i].key == key)
        {
            RemoveCallbackAt(i);
            return 1;
        }
    return 0;
}

void RdChannel::FireEvent(int64_t key, bool remove)
{
    for (int32_t i = 0; i < mCallbackCount && !IsReleasedInStep(); ++i)
    {
        if (mCallbacks[i].key != key)
            continue;
        // The entry is copied first because removal overwrites its slot, and because the callback
        // may itself add or remove entries.
        const Callback entry = mCallbacks[i];
        if (remove)
            i = RemoveCallbackAt(i);
        if (entry.function)
            entry.function(mId, entry.data);
    }
}

// Fires the timed entries whose moment lies after the last update and not after now, each removed
// before its call. Created at 1000, an entry with key 50 is due at 1050 and fires in the update
// from 1040 to 1060. The last update time is only read here, so the caller has to advance it
// afterwards.
void RdChannel::FireDue(int64_t now)
{
    for (int32_t i = 0; i < mCallbackCount && !IsReleasedInStep(); ++i)
    {
        const int64_t due = mCreationTime + mCallbacks[i].key;
        // Event keys are negative, which puts their due time before the creation time, so they
        // stay out of this window and are left to FireEvent.
        if (mLastUpdateTime < due && due <= now)
        {
            const Callback entry = mCallbacks[i];
            i = RemoveCallbackAt(i);
            if (entry.function)
                entry.function(mId, entry.data);
        }
    }
}

void RdChannel::SetWeightRamp(float from, float to, int64_t start, int64_t duration)
{
    mFromWeight = from;
    mToWeight = to;
    mRampStart = start;
    mRampDuration = duration;
}

// Interpolates linearly while the ramp runs. From 0 to 1, starting at 1000 over 200 ticks, now
// 1050 gives f = 0.25 and a weight of 0.25; at 1300 f is 1.5, so the ramp has ended and the weight
// is 1.
void RdChannel::UpdateWeight(int64_t now)
{
    if (mRampDuration > 0)
    {
        const long double f = (long double)(now - mRampStart) / (long double)mRampDuration;
        if (f <= 1.0L && float(f) >= 0.0f)
        {
            mCurrentWeight = mFromWeight + float(f) * (mToWeight - mFromWeight);
            return;
        }
    }
    // Ended (or no ramp): hold the end value from now on.
    mRampStart = now;
    // Equal ends make every later interpolation yield the same value, and they let IsAlive tell a
    // channel faded to 0 from one still rising from 0.
    mFromWeight = mToWeight;
    mRampDuration = kHoldDuration;
    mCurrentWeight = mToWeight;
}

int RdChannel::AddDisabledKilledProfile(void* owner, int32_t profileId)
{
    // Refusing a pair already listed keeps the list free of duplicates, so one removal is enough
    // to enable the profile again.
    if (!IsProfileEnabled(owner, profileId) || mDisabledCount >= kMaxDisabledProfiles)
        return 0;
    auto* record = new RdDisabledKilledProfile();
    if (!record)
        return 0;
    record->owner = owner;
    record->profileId = profileId;
    mDisabled[mDisabledCount++] = record;
    return 1;
}

int RdChannel::RemoveDisabledKilledProfile(void* owner, int32_t profileId)
{
    for (int32_t i = 0; i < mDisabledCount; ++i)
        if (mDisabled[i]->owner == owner && mDisabled[i]->profileId == profileId)
        {
            delete mDisabled[i];
            // If the removed record was itself the last one, this copies a stale pointer onto
            // itself, and the next line clears it.
            mDisabled[i] = mDisabled[--mDisabledCount];
            mDisabled[mDisabledCount] = nullptr;
            return 1;
        }
    return 0;
}

int RdChannel::IsProfileEnabled(void* owner, int32_t profileId) const
{
    for (int32_t i = 0; i < mDisabledCount; ++i)
        if (mDisabled[i]->owner == owner && mDisabled[i]->profileId == profileId)
            return 0;
    return 1;
}

// ---- Hierarchy cache -------------------------------------------------------------------------

namespace
{
struct CacheEntry
{
    int32_t nodeCount;
    int32_t inUse;
    Hierarchy* hierarchy;
    // Set for entries made by Reserve; it survives Acquire and Release, and only Unreserve clears
    // it.
    int32_t reserved = 0;
};
HbGrowArray<CacheEntry>* sCache = nullptr;
int32_t sInUse = 0;
int32_t sReserved = 0;

HbGrowArray<CacheEntry>* Cache()
{
    if (!sCache)
        sCache = new HbGrowArray<CacheEntry>();
    return sCache;
}

void DestroyCache()
{
    if (!sCache)
        return;
    for (int32_t i = 0; i < sCache->GetCount(); ++i)
        if ((*sCache)[i].hierarchy)
        {
            (*sCache)[i].hierarchy->rootFrame = nullptr;
            Hierarchy::Destroy((*sCache)[i].hierarchy);
        }
    delete sCache;
    sCache = nullptr;
}

// Makes a hierarchy with the model's layout and room for its key frame size, or the standard size
// when the model has no interpolator. The caller binds it to frames.
Hierarchy* CreateLike(Hierarchy* model)
{
    Hierarchy* h = Hierarchy::CreateFromHierarchy(model, kHierarchyUpdateModelling,
                                                  model->interpolator ? model->interpolator->maxInterpKeyFrameSize
                                                                      : int32_t(sizeof(StdInterpFrame)));
    if (h)
        h->flags = kHierarchyUpdateModelling;
    return h;
}

// Destroys the entry at index, closing up the array.
void RemoveEntry(int32_t index)
{
    CacheEntry& entry = (*sCache)[index];
    // The root frame belongs to a model, so the link is cut before the hierarchy is destroyed.
    entry.hierarchy->rootFrame = nullptr;
    Hierarchy::Destroy(entry.hierarchy);
    const int32_t last = sCache->GetCount() - 1;
    (*sCache)[index] = (*sCache)[last];
    sCache->SetSize(last);
}
} // namespace

Hierarchy* RdHierarchyCache::Acquire(Hierarchy* model)
{
    HbGrowArray<CacheEntry>* cache = Cache();
    if (!model || !cache)
        return nullptr;
    for (int32_t i = 0; i < cache->GetCount(); ++i)
    {
        CacheEntry& entry = (*cache)[i];
        // Only the node count is compared, so a hierarchy made for one model may serve another
        // with the same number of nodes; the frames are bound afresh on each loan.
        if (entry.nodeCount == model->nodeCount && !entry.inUse && entry.hierarchy)
        {
            entry.inUse = 1;
            entry.hierarchy->rootFrame = model->rootFrame;
            Hierarchy::AttachFrames(entry.hierarchy);
            ++sInUse;
            return entry.hierarchy;
        }
    }
    Hierarchy* h = CreateLike(model);
    if (!h)
        return nullptr;
    h->rootFrame = model->rootFrame;
    Hierarchy::AttachFrames(h);
    // Entries made here are not reserved, so once released they can be purged.
    if (cache->Add(CacheEntry{model->nodeCount, 1, h}) < 0)
    {
        h->rootFrame = nullptr;
        Hierarchy::Destroy(h);
        return nullptr;
    }
    ++sInUse;
    return h;
}

void RdHierarchyCache::Release(Hierarchy* hierarchy)
{
    if (!sCache || !hierarchy)
        return;
    for (int32_t i = 0; i < sCache->GetCount(); ++i)
    {
        CacheEntry& entry = (*sCache)[i];
        // A hierarchy that is not on loan from the cache matches nothing, and the counter stays as
        // it was.
        if (entry.inUse && entry.hierarchy == hierarchy)
        {
            entry.inUse = 0;
            hierarchy->rootFrame = nullptr;
            --sInUse;
            break;
        }
    }
    if (sInUse == 0 && sReserved == 0)
        DestroyCache();
}

int32_t RdHierarchyCache::Reserve(Hierarchy* model, int32_t count)
{
    HbGrowArray<CacheEntry>* cache = Cache();
    if (!model || !cache)
        return 0;
    int32_t made = 0;
    for (; made < count; ++made)
    {
        Hierarchy* h = CreateLike(model);
        if (!h)
            break;
        // Reserved entries start free and without a root frame; Acquire supplies one when a
        // channel takes them.
        if (cache->Add(CacheEntry{model->nodeCount, 0, h, 1}) < 0)
        {
            Hierarchy::Destroy(h);
            break;
        }
    }
    // Only those really made are counted. If 3 are asked for and the third fails, 2 are returned,
    // and the caller should pass 2 to Unreserve.
    sReserved += made;
    // When nothing could be made and nothing is in use, the empty array goes too.
    if (sInUse == 0 && sReserved == 0)
        DestroyCache();
    return made;
}

void RdHierarchyCache::Unreserve(int32_t nodeCount, int32_t count)
{
    if (!sCache)
        return;
    // The free reserved ones go first; one in use stays cached until it is given back.
    for (int32_t pass = 0; pass < 2 && count > 0; ++pass)
        for (int32_t i = sCache->GetCount() - 1; i >= 0 && count > 0; --i)
        {
            CacheEntry& entry = (*sCache)[i];
            if (!entry.reserved || entry.nodeCount != nodeCount || (pass == 0 && entry.inUse))
                continue;
            // An entry in use merely loses its mark in the second pass and becomes an ordinary
            // cached one.
            entry.reserved = 0;
            --sReserved;
            --count;
            if (!entry.inUse)
                RemoveEntry(i);
        }
    if (sInUse == 0 && sReserved == 0)
        DestroyCache();
}

void RdHierarchyCache::Purge()
{
    if (!sCache)
        return;
    // Survivors are moved down over the gaps, so kept never exceeds i and no unread entry is
    // overwritten.
    int32_t kept = 0;
    for (int32_t i = 0; i < sCache->GetCount(); ++i)
    {
        CacheEntry entry = (*sCache)[i];
        if (!entry.inUse && !entry.reserved)
        {
            if (entry.hierarchy)
                Hierarchy::Destroy(entry.hierarchy);
            continue;
        }
        (*sCache)[kept++] = entry;
    }
    if (kept == 0)
        DestroyCache();
    else
        sCache->SetSize(kept);
}

int32_t RdHierarchyCache::GetInUseCount()
{
    return sInUse;
}

int32_t RdHierarchyCache::GetCachedCount()
{
    return sCache ? sCache->GetCount() : 0;
}

int32_t RdHierarchyCache::GetReservedCount()
{
    return sReserved;
}
