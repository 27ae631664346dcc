// The animation motor, its killed profiles and locked bones.
#include "rdanimmotor.h"

#include "animation.h"
#include "clump.h"
#include "frame.h"
#include "geometry.h"
#include "hbclock.h"
#include "hbresource.h"
#include "hierarchy.h"
#include "matrix.h"
#include "quat.h"
#include "rdanim.h"
#include "rdanimchannel.h"
#include "rdeventmanager.h"
#include "rdmodel.h"
#include "rdprocchannel.h"
#include "rdprofile.h"
#include "rdskeleton.h"
#include "skin.h"
#include "stdkey.h"
#include "w3dcollision.h"
#include "wvectorutil.h"

#include <algorithm>
#include <cmath>

// Turns playing animations into one pose a frame. Channels are reached by 16-bit id, and each
// carries a set of bones. Update advances the animation channels, merges their keys into the
// current model's interpolator, runs the procedural channels on top, builds the bone matrices,
// then turns locked bones and builds the matrices again. A skeleton must be set before a model is
// added, and both must be there before a channel can start. Removals asked for while channels are
// being updated wait in a list until that loop is over, because releasing a channel reorders its
// array.
HB_DEFINE_CLASS_POOL(RdAnimMotor::RdKilledProfile, "RdAnimMotor::RdKilledProfile", 50);
HB_DEFINE_CLASS_POOL(RdLockedBones, "RdLockedBones", 50);

namespace
{

constexpr uint8_t kNoBone = 0xFF;

int64_t Now()
{
    HbGameClock* clock = HbGameClock::Instance();
    return clock ? clock->mGameTime : 0;
}

float StepSeconds()
{
    HbGameClock* clock = HbGameClock::Instance();
    return clock ? clock->mStepSeconds : 0.0f;
}

// Multiplies a row vector by the three axes and leaves out the position, so a direction changes
// space without being moved. TransformPoint further down is the same with the position added.
Vector TurnDirection(const Matrix& m, const Vector& v)
{
    return {v.x * m.right.x + v.y * m.up.x + v.z * m.at.x, v.x * m.right.y + v.y * m.up.y + v.z * m.at.y,
            v.x * m.right.z + v.y * m.up.z + v.z * m.at.z};
}

StdInterpFrame* Key(AnimInterpolator* interpolator, int32_t node)
{
    return static_cast<StdInterpFrame*>(AnimInterpolator::GetInterpFrame(interpolator, node));
}

AnimInterpolator* InterpolatorOf(const RdChannel* channel)
{
    Hierarchy* h = channel->GetHierarchy();
    return h ? h->interpolator : nullptr;
}

} // namespace

// A direction given by the caller is stored as it stands. ApplyLockedBones reads it in the space
// of the lock's root frame in mode 0 and as a world direction in mode 1. Without a direction, the
// one the bone faces now is taken.
int RdLockedBones::SetTarget(const Vector* direction, int32_t mode)
{
    mMode = mode;
    if (direction)
    {
        mTarget = *direction;
        return 1;
    }
    if (!mBoneFrame)
        return 1;
    const Matrix& world = *Frame::GetWorldMatrix(mBoneFrame);
    if (mode == 0)
    {
        Matrix inverse;
        Matrix::Invert(&inverse, &world);
        // The world direction goes back through the bone's own inverse, so for a plain rotation
        // the target comes out as (0, 0, 1). ApplyLockedBones then turns it by the root frame, and
        // the bone follows the root's facing.
        mTarget = TurnDirection(inverse, world.at);
        mCurrent = world.at;
    }
    else if (mode == 1)
        mTarget = world.at;
    return 1;
}

RdAnimMotor::RdAnimMotor(HbRoot* owner) : mRootFrame(Frame::Create()), mOwner(owner)
{
}

RdAnimMotor::~RdAnimMotor()
{
    // With the flag clear, RemoveAllChannels releases the channels at once; with it set, it would
    // only queue them, and nothing would flush the queue any more.
    mUpdating = 0;
    RemoveAllChannels();
    RdHierarchyCache::Unreserve(mReservedNodeCount, mReservedHierarchies);
    mReservedHierarchies = 0;
    for (int32_t i = 0; i < mKilledCount; ++i)
        delete mKilled[i];
    mKilledCount = 0;
    for (int32_t i = 0; i < mLockedCount; ++i)
        delete mLocked[i];
    mLockedCount = 0;
    if (RdModel* model = mFirstModel)
    {
        // The clump's frame is taken out from under the root frame before that is destroyed below,
        // since others may still hold the model.
        if (model->GetClump() && model->GetClump()->frame && model->GetClump()->frame->parent == mRootFrame)
            Frame::RemoveChild(model->GetClump()->frame);
        model->Release();
    }
    mFirstModel = mCurrentModel = nullptr;
    if (mSkeleton)
        mSkeleton->Release();
    mSkeleton = nullptr;
    if (mRootFrame)
    {
        if (mRootFrame->parent)
            Frame::RemoveChild(mRootFrame);
        Frame::Destroy(mRootFrame);
    }
}

void RdAnimMotor::SetSkeleton(RdSkeleton* skeleton)
{
    // The new reference is taken before the old one is dropped, so setting the skeleton already
    // held cannot bring its count to zero in between.
    if (skeleton)
        skeleton->AddRef();
    if (mSkeleton)
        mSkeleton->Release();
    mSkeleton = skeleton;
}

int RdAnimMotor::AddModel(RdModel* model)
{
    // Only the first model ever becomes current, and only it is detached and released at
    // the end: a second one would be left hanging under a destroyed root frame.
    if (!model || !mSkeleton || mFirstModel)
        return 0;
    model->AddRef();
    if (mRootFrame && model->GetClump() && model->GetClump()->frame)
        Frame::AddChild(mRootFrame, model->GetClump()->frame);
    mFirstModel = model;
    model->BindSkeleton(mSkeleton);
    mCurrentModel = model;
    if (Hierarchy* hierarchy = model->GetHierarchy())
    {
        mReservedNodeCount = hierarchy->nodeCount;
        // The count Reserve returns is kept with the node count, because the destructor must give
        // back the same number for the same size.
        mReservedHierarchies = RdHierarchyCache::Reserve(hierarchy, kReservedHierarchies);
    }
    return 1;
}

// 0 means "no channel" in RemoveChannel and GetChannel, so the counter steps over it when it
// wraps: 65535 is followed by 1.
uint16_t RdAnimMotor::NextChannelId()
{
    if (++mNextId == 0)
        mNextId = 1;
    return mNextId;
}

// Starts a channel on the bones of one profile and then carves the killed profiles out of it.
// Carving calls back into this method through SplitChannel, so one call can add several channels.
// Null comes back when there is no animation, skeleton, model hierarchy, known profile or free
// slot.
RdAnimChannel* RdAnimMotor::PlayAnim(RdAnimation* animation, int32_t profileId, float startTime)
{
    if (!animation || !mSkeleton || !mCurrentModel || !mCurrentModel->GetHierarchy())
        return nullptr;
    RdProfile* profile = mSkeleton->FindProfile(profileId);
    if (!profile || mAnimCount >= kMaxAnimChannels)
        return nullptr;
    // Held for the length of the call: the splits below and the event set still use the animation,
    // whatever happens to the channel's own reference. The Release at the end balances it.
    animation->AddRef();
    auto* channel = new RdAnimChannel(NextChannelId(), animation, startTime, Now());
    channel->AddRef();
    channel->SetBones(*profile);
    // New channels go last, and BlendChannels works in array order, so a new one is laid over
    // those already playing.
    mAnim[mAnimCount++] = channel;
    channel->Attach(mCurrentModel->GetHierarchy(), Now());
    // Each split takes a killed profile's bones out of this channel and may append another
    // channel, which goes through the same loop in its own PlayAnim call.
    for (int32_t i = 0; i < mKilledCount; ++i)
        SplitChannel(channel, mKilled[i]->profileId, mKilled[i]->owner);
    RdEventSet* set = animation->GetEventSet();
    // Events are registered under the channel's private hierarchy, so two channels playing the
    // same animation deliver theirs separately. The channel's destructor unregisters it.
    if (set && mOwner && channel->GetHierarchy())
        RdEventManager::Register(channel->GetHierarchy(), set, mOwner);
    animation->Release();
    return channel;
}

RdAnimChannel* RdAnimMotor::PlayAnimByName(const char* resourceId, int32_t profileId, float startTime)
{
    HbResourceManager* manager = HbResourceManager::Instance();
    if (!manager || !resourceId)
        return nullptr;
    // A failed cast gives null, which PlayAnim refuses.
    return PlayAnim(HbCastTo<RdAnimation>(manager->GetResource(resourceId)), profileId, startTime);
}

// Moves the profile's bones from a playing channel to a new one with the same animation, time,
// loop setting and speed, so the two can then be weighted or removed apart. Returns the new
// channel, the old one if it has no bones left, or null if nothing was split.
RdChannel* RdAnimMotor::SplitChannel(RdChannel* channel, int32_t profileId, void* owner)
{
    if (!channel || !channel->IsProfileEnabled(owner, profileId))
        return nullptr;
    auto* anim = HbCastTo<RdAnimChannel>(channel);
    if (!anim || !mSkeleton)
        return nullptr;
    RdProfile* profile = mSkeleton->FindProfile(profileId);
    if (!profile)
        return nullptr;
    // Works on a copy, so the channel keeps its bones unless RemoveBones reports a change.
    RdProfile bones = channel->GetBones();
    if (!bones.RemoveBones(*profile))
        return nullptr;
    channel->SetBones(bones);
    // A channel left empty starts no further one. This also ends the recursion with PlayAnim: a
    // piece started on a killed profile loses all its bones here when it meets that same profile.
    if (bones.mBoneCount == 0)
        return channel;
    // Started at the old channel's time, so that the new one's own splits are in step too.
    RdAnimChannel* split = PlayAnim(anim->GetAnimation(), profileId, anim->GetTime());
    if (!split)
        return nullptr;
    split->SetLoop(anim->GetLoop());
    // GetSpeed multiplies the root speed by the factor and SetSpeed divides by it again, so the
    // factor carries over: root speed 2 at factor 1.5 gives 3, and 3 / 2 is 1.5.
    split->SetSpeed(anim->GetSpeed());
    return split;
}

RdChannel* RdAnimMotor::SplitChannelById(uint16_t channelId, int32_t profileId, void* owner)
{
    RdChannel* channel = GetChannel(channelId);
    return channel ? SplitChannel(channel, profileId, owner) : nullptr;
}

// A procedural channel drives a single bone of the model's own hierarchy. Its id comes from the
// same counter as those of animation channels, so GetChannel and RemoveChannel take either kind.
RdProcChannel* RdAnimMotor::AddProcChannel(int32_t boneId, RdProcCallback callback, void* data)
{
    const RdBone* bone = mSkeleton ? mSkeleton->FindBone(boneId) : nullptr;
    Hierarchy* h = mCurrentModel ? mCurrentModel->GetHierarchy() : nullptr;
    if (!bone || !h || mProcCount >= kMaxProcChannels)
        return nullptr;
    auto* channel = new RdProcChannel(NextChannelId(), Now());
    channel->AddRef();
    RdProfile bones;
    bones.mMaxBoneCount = std::min<int32_t>(h->nodeCount, RdProfile::kMaxBones);
    bones.AddBone(bone->index);
    channel->SetBones(bones);
    mProc[mProcCount++] = channel;
    channel->Attach(h, Now());
    channel->SetFunction(callback, data);
    return channel;
}

// The duration is in game clock ticks, not seconds. Returns the id it was given, or 0 when no
// channel has it.
uint16_t RdAnimMotor::RampChannelWeight(uint16_t channelId, float from, float to, int64_t duration)
{
    RdChannel* channel = GetChannel(channelId);
    if (!channel)
        return 0;
    channel->SetWeightRamp(from, to, Now(), duration);
    return channelId;
}

int32_t RdAnimMotor::FadeOutAllChannels(float seconds)
{
    // The time becomes 64-bit clock ticks: NaN, negative times and times beyond an hour are
    // refused with nothing changed.
    if (!(seconds >= 0.0f && seconds <= kLongestFadeSeconds))
        return 0;
    // The product is made in double because a float holds only about seven digits. At 10,000,000
    // ticks a second, 0.5 s becomes 5,000,000.
    const int64_t duration = int64_t(double(seconds) * double(HbPerformanceFrequency()));
    for (int32_t i = 0; i < mAnimCount; ++i)
        if (mAnim[i]->GetId() != 0)
            mAnim[i]->SetWeightRamp(mAnim[i]->GetWeight(), 0.0f, Now(), duration);
    return 1;
}

// The last channel moves into the gap, so the order of the array is not kept, and a loop that
// removes at i must look at i again. The slot and the count are put right before Release, because
// the channel's destructor may run callbacks that call the motor.
void RdAnimMotor::RemoveAnimAt(int32_t index)
{
    RdChannel* channel = mAnim[index];
    mAnim[index] = mAnim[--mAnimCount];
    mAnim[mAnimCount] = nullptr;
    channel->Release();
}

void RdAnimMotor::RemoveProcAt(int32_t index)
{
    RdChannel* channel = mProc[index];
    mProc[index] = mProc[--mProcCount];
    mProc[mProcCount] = nullptr;
    channel->Release();
}

int RdAnimMotor::RemoveChannel(uint16_t channelId)
{
    if (channelId == 0)
        return 0;
    // Update is walking the arrays by index, so the removal is put off: ids wait in mPending for
    // FlushPendingRemovals.
    if (mUpdating)
    {
        if (!GetChannel(channelId))
            return 0;
        for (int32_t i = 0; i < mPendingCount; ++i)
            if (mPending[i] == channelId)
                return 0; // already on its way out
        if (mPendingCount < int32_t(std::size(mPending)))
            mPending[mPendingCount++] = channelId;
        return 1;
    }
    for (int32_t i = 0; i < mAnimCount; ++i)
        if (mAnim[i]->GetId() == channelId)
            return RemoveAnimAt(i), 1;
    for (int32_t i = 0; i < mProcCount; ++i)
        if (mProc[i]->GetId() == channelId)
            return RemoveProcAt(i), 1;
    return 0;
}

void RdAnimMotor::RemoveAllChannels()
{
    if (mUpdating)
    {
        for (int32_t i = 0; i < mAnimCount; ++i)
            RemoveChannel(mAnim[i]->GetId());
        for (int32_t i = 0; i < mProcCount; ++i)
            RemoveChannel(mProc[i]->GetId());
        return;
    }
    // The count is read afresh on each turn, since an end callback run by a release may itself
    // remove channels.
    while (mAnimCount > 0)
        RemoveAnimAt(mAnimCount - 1);
    while (mProcCount > 0)
        RemoveProcAt(mProcCount - 1);
}

// Must run with mUpdating clear; otherwise RemoveChannel would put each id straight back and the
// loop would not end. An id whose channel has meanwhile died by itself is simply not found.
void RdAnimMotor::FlushPendingRemovals()
{
    // A destructor's end callbacks may ask for more removals; they go straight through.
    while (mPendingCount > 0)
    {
        const uint16_t id = mPending[--mPendingCount];
        RemoveChannel(id);
    }
}

RdChannel* RdAnimMotor::GetChannel(uint16_t channelId) const
{
    if (channelId == 0)
        return nullptr;
    for (int32_t i = 0; i < mAnimCount; ++i)
        if (mAnim[i]->GetId() == channelId)
            return mAnim[i];
    for (int32_t i = 0; i < mProcCount; ++i)
        if (mProc[i]->GetId() == channelId)
            return mProc[i];
    return nullptr;
}

int RdAnimMotor::ForAllAnimChannels(RdAnimChannelFn fn, void* data)
{
    for (int32_t i = 0; i < mAnimCount; ++i)
        if (auto* channel = HbCastTo<RdAnimChannel>(mAnim[i]))
            fn(channel, data);
    return 1;
}

// Looks the bone up by node id, not by index, and gives the node a frame on first use. The frame
// found is reset to identity on each call, so its earlier local transform is lost.
Frame* RdAnimMotor::GetBoneFrame(int32_t boneId)
{
    Hierarchy* h = mCurrentModel ? mCurrentModel->GetHierarchy() : nullptr;
    if (!h)
        return nullptr;
    for (int32_t i = 0; i < h->nodeCount; ++i)
    {
        if (h->nodes[i].nodeId != boneId)
            continue;
        if (!h->nodes[i].frame)
            Hierarchy::AttachNode(h, i);
        Frame* frame = h->nodes[i].frame;
        if (frame)
            Frame::SetIdentity(frame);
        return frame;
    }
    return nullptr;
}

// There is one callback slot for the whole motor. A second callback is ignored until the first is
// cleared by passing a null function with the same bone.
void RdAnimMotor::SetBoneCallback(int32_t boneId, RdBoneCallback fn, void* data)
{
    const RdBone* bone = mSkeleton ? mSkeleton->FindBone(boneId) : nullptr;
    if (!bone)
        return;
    if (fn)
    {
        if (mBoneCallbackIndex != -1)
            return;
        mBoneCallback = fn;
        mBoneCallbackData = data;
        mBoneCallbackIndex = bone->index;
    }
    else if (mBoneCallbackIndex == bone->index)
    {
        mBoneCallback = nullptr;
        mBoneCallbackData = data;
        mBoneCallbackIndex = -1;
    }
}

// Takes effect in PlayAnim: channels started from now on are split by this profile, while those
// already playing keep their bones unless SplitChannel is called for them.
int RdAnimMotor::AddKilledProfile(void* owner, int32_t profileId)
{
    if (mKilledCount >= kMaxKilledProfiles)
        return 0;
    auto* record = new RdKilledProfile{owner, profileId};
    mKilled[mKilledCount++] = record;
    return 1;
}

int RdAnimMotor::RemoveKilledProfile(void* owner, int32_t profileId)
{
    for (int32_t i = 0; i < mKilledCount; ++i)
    {
        if (mKilled[i]->owner != owner || mKilled[i]->profileId != profileId)
            continue;
        // The channels drop their own entry for this pair along with the motor's record.
        for (int32_t c = 0; c < mAnimCount; ++c)
            mAnim[c]->RemoveDisabledKilledProfile(owner, profileId);
        delete mKilled[i];
        mKilled[i] = mKilled[--mKilledCount];
        mKilled[mKilledCount] = nullptr;
        return 1;
    }
    return 0;
}

// Marks the pair as disabled on one channel, provided the motor holds such a record. SplitChannel
// asks the channel about the same pair before it takes any bones.
int RdAnimMotor::ApplyKilledProfile(void* owner, uint16_t channelId, int32_t profileId)
{
    RdChannel* channel = GetChannel(channelId);
    if (!channel)
        return 0;
    for (int32_t i = 0; i < mKilledCount; ++i)
        if (mKilled[i]->owner == owner && mKilled[i]->profileId == profileId)
            return channel->AddDisabledKilledProfile(owner, profileId), 1;
    return 0;
}

RdLockedBones* RdAnimMotor::AddLockedBone(int32_t boneId, const Vector* direction, int32_t mode, float value)
{
    const RdBone* bone = mSkeleton ? mSkeleton->FindBone(boneId) : nullptr;
    if (!bone || mLockedCount >= kMaxLockedBones)
        return nullptr;
    // This resets the bone's frame to identity, so SetTarget below, when no direction is given,
    // captures the facing the bone has from its parents alone.
    Frame* boneFrame = GetBoneFrame(boneId);
    if (!boneFrame)
        return nullptr;
    auto* record = new RdLockedBones;
    record->mBoneFrame = boneFrame;
    record->mRootFrame = GetBoneFrame(1);
    record->mBoneId = bone->id;
    record->mBoneIndex = bone->index;
    record->SetTarget(direction, mode);
    // A value of 0 gives rate 100, which ApplyLockedBones treats as turning at once; 30 gives 70,
    // and the bone approaches its target over several frames.
    record->mRate = 100.0f - value;
    mLocked[mLockedCount++] = record;
    return record;
}

int RdAnimMotor::RemoveLockedBone(int32_t boneId)
{
    const RdBone* bone = mSkeleton ? mSkeleton->FindBone(boneId) : nullptr;
    if (!bone)
        return 0;
    for (int32_t i = 0; i < mLockedCount; ++i)
    {
        if (mLocked[i]->mBoneIndex != bone->index)
            continue;
        delete mLocked[i];
        mLocked[i] = mLocked[--mLockedCount];
        mLocked[mLockedCount] = nullptr;
        return 1;
    }
    return 0;
}

// Hands the callback the bone's key in the channel's own interpolator just before that channel is
// blended, so a change to it counts with that channel's weight. Channels that do not carry the
// bone are passed over: bone index 5 is bit 0x20 of the mask.
void RdAnimMotor::ApplyBoneCallback(RdChannel* channel)
{
    if (mBoneCallbackIndex < 0 || !mBoneCallback || mBoneCallbackIndex >= RdProfile::kMaxBones)
        return;
    if (!(channel->GetBones().mMask & (uint64_t(1) << mBoneCallbackIndex)))
        return;
    AnimInterpolator* interpolator = InterpolatorOf(channel);
    if (interpolator && mBoneCallbackIndex < interpolator->nodeCount)
        mBoneCallback(AnimInterpolator::GetInterpFrame(interpolator, mBoneCallbackIndex), channel, mBoneCallbackData);
}

// Merges the channels into the model's interpolator in array order. A bone takes the key of the
// first channel that carries it whole, and later channels blend over it by weight. Both done and
// each profile's mBones must be in ascending order, as the merge walks them side by side.
void RdAnimMotor::BlendChannels()
{
    Hierarchy* model = mCurrentModel ? mCurrentModel->GetHierarchy() : nullptr;
    if (mAnimCount == 0 || !model || !model->interpolator)
        return;
    AnimInterpolator* result = model->interpolator;
    // A single channel is copied whole; neither its weight nor its bone list matters.
    if (mAnimCount == 1)
    {
        ApplyBoneCallback(mAnim[0]);
        if (AnimInterpolator* own = InterpolatorOf(mAnim[0]))
            AnimInterpolator::CopyState(result, own);
        return;
    }
    uint8_t done[RdProfile::kMaxBones];
    uint8_t next[RdProfile::kMaxBones];
    std::fill(std::begin(done), std::end(done), kNoBone);
    int32_t doneCount = 0;
    int32_t overlay = mAnim[0]->mOverlay ? 0 : -1;
    for (int32_t i = 0; i < mAnimCount; ++i)
    {
        RdChannel* c = mAnim[i];
        // An overlay is not merged in its turn. It is remembered, replacing any earlier one, and
        // laid over the result after each ordinary channel that follows.
        if (c->mOverlay)
        {
            overlay = i;
            continue;
        }
        ApplyBoneCallback(c);
        AnimInterpolator* own = InterpolatorOf(c);
        if (!own)
            continue;
        const RdProfile& bones = c->GetBones();
        // The limit keeps the keys within both interpolators and the bone numbers within the done
        // and next arrays.
        const int32_t n = std::min({result->nodeCount, own->nodeCount, RdProfile::kMaxBones});
        if (i == 0)
        {
            doneCount = 0;
            for (int32_t k = 0; k < bones.mBoneCount; ++k)
            {
                const int32_t b = bones.mBones[k];
                if (b >= n)
                    continue;
                Key(result, b)->q = Key(own, b)->q;
                Key(result, b)->t = Key(own, b)->t;
                done[doneCount++] = uint8_t(b);
            }
        }
        else
        {
            const float w = c->GetWeight();
            int32_t nextCount = 0;
            int32_t a = 0;
            int32_t l = 0;
            // With done {0, 1, 2}, bones {1, 2, 3} and weight 0.25: bone 0 stays, 1 and 2 are
            // blended at 0.25, 3 is copied whole, and done becomes {0, 1, 2, 3}. When only an
            // overlay came before, done is empty and all of the channel's bones are copied.
            for (int32_t b = 0; b < n; ++b)
            {
                const bool inDone = a < doneCount && done[a] == b;
                const bool inBones = l < bones.mBoneCount && bones.mBones[l] == b;
                if (inDone)
                    ++a;
                if (inBones)
                    ++l;
                if (inDone && inBones)
                    StdKeyFrame::Blend(Key(result, b), Key(result, b), Key(own, b), w);
                else if (inBones)
                {
                    Key(result, b)->q = Key(own, b)->q;
                    Key(result, b)->t = Key(own, b)->t;
                }
                else if (!inDone)
                    continue;
                next[nextCount++] = uint8_t(b);
            }
            // Bones this channel did not touch stay in the list, so a later channel still blends
            // with them.
            std::copy(next, next + nextCount, done);
            std::fill(done + nextCount, std::end(done), kNoBone);
            doneCount = nextCount;
        }
        if (overlay >= 0)
        {
            RdChannel* o = mAnim[overlay];
            ApplyBoneCallback(o);
            AnimInterpolator* oi = InterpolatorOf(o);
            if (!oi)
                continue;
            const RdProfile& ob = o->GetBones();
            const int32_t on = std::min(result->nodeCount, oi->nodeCount);
            // Overlay bones are not added to done, so a later ordinary channel that is the first
            // to carry such a bone replaces the key instead of blending with it.
            for (int32_t k = 0; k < ob.mBoneCount; ++k)
                if (ob.mBones[k] < on)
                    StdKeyFrame::Blend(Key(result, ob.mBones[k]), Key(result, ob.mBones[k]), Key(oi, ob.mBones[k]),
                                       o->GetWeight());
        }
    }
}

// Does nothing until Update has run once with an animation channel. With locked bones it runs
// twice a frame, and the post-hierarchy callback with it.
void RdAnimMotor::UpdateHierarchy()
{
    if (!mStarted || !mCurrentModel)
        return;
    Hierarchy* h = mCurrentModel->GetHierarchy();
    if (h && h->interpolator)
    {
        // The tilt and the shift go on the root's key only while the bones are placed from it:
        // the next blend starts from the animations' own keys.
        StdInterpFrame* root = nullptr;
        Vector kept = {0, 0, 0};
        AnimQuat keptTurn = {0, 0, 0, 1};
        const bool shifted = mDrawnShift.x != 0.0f || mDrawnShift.y != 0.0f || mDrawnShift.z != 0.0f;
        if ((shifted || mTilted) && h->nodeCount > 0)
        {
            root = Key(h->interpolator, 0);
            kept = root->t;
            keptTurn = root->q;
            if (mTilted)
            {
                // The root's own matrix, then the tilt about the frame it hangs from.
                Matrix own;
                Matrix tilted;
                StdKeyFrame::Apply(&own, root);
                Matrix::Multiply(&tilted, &own, &mDrawnTilt);
                Quat q;
                Quat::FromMatrix(&q, &tilted);
                root->q = {q.x, q.y, q.z, q.w};
                root->t = tilted.pos;
            }
            // Added after the tilt, so the shift itself is not turned.
            root->t = {root->t.x + mDrawnShift.x, root->t.y + mDrawnShift.y, root->t.z + mDrawnShift.z};
        }
        Hierarchy::UpdateMatrices(h);
        // The key is put back because no blend rewrites it while nothing plays: left in, the shift
        // would add up frame by frame, and again in the second call from ApplyLockedBones.
        if (root)
        {
            root->t = kept;
            root->q = keptTurn;
        }
    }
    if (mPostHierarchy)
        mPostHierarchy(mCurrentModel, mPostHierarchyData);
}

// The shift is converted once, here, with the parent as it stands now; after the parent turns it
// has to be set again. Without a parent frame it is used as given.
void RdAnimMotor::SetDrawnShift(const Vector& world)
{
    mDrawnShift = world;
    Hierarchy* h = mCurrentModel ? mCurrentModel->GetHierarchy() : nullptr;
    Frame* parent = h && h->rootFrame ? h->rootFrame->parent : nullptr;
    if (!parent)
        return;
    // The root's key is in the space of the frame it hangs from.
    const Matrix& m = *Frame::GetWorldMatrix(parent);
    const auto along = [&world](const Vector& axis)
    {
        const float size = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
        // Dividing by the squared length also undoes the axis's scale: for right = (2, 0, 0) and a
        // shift of 3 along x, 6 / 4 = 1.5, which the parent stretches back to 3. An axis of no
        // length gives 0.
        return size > 0.0f ? (world.x * axis.x + world.y * axis.y + world.z * axis.z) / size : 0.0f;
    };
    mDrawnShift = {along(m.right), along(m.up), along(m.at)};
}

void RdAnimMotor::SetDrawnTilt(const Vector& up, float lift)
{
    // Cleared first, so each early return below leaves the model without a tilt. One of them is an
    // up of straight +y with no lift, which needs no matrix.
    mTilted = false;
    Hierarchy* h = mCurrentModel ? mCurrentModel->GetHierarchy() : nullptr;
    Frame* parent = h && h->rootFrame ? h->rootFrame->parent : nullptr;
    const float size = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
    if (!parent || !(size > 0.0f) || (up.x == 0.0f && up.z == 0.0f && up.y > 0.0f && lift == 0.0f))
        return;
    // Into the space of the frame the root hangs from, as the shift is.
    const Matrix& m = *Frame::GetWorldMatrix(parent);
    const auto along = [](const Vector& v, const Vector& axis)
    {
        const float length = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
        return length > 0.0f ? (v.x * axis.x + v.y * axis.y + v.z * axis.z) / length : 0.0f;
    };
    Vector n = {along(up, m.right), along(up, m.up), along(up, m.at)};
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(length > 0.0f))
        return;
    n = {n.x / length, n.y / length, n.z / length};
    // The turn about the axis square to up and n that takes up to n (Rodrigues), each row the
    // image of an axis of that space.
    const Vector axis = {n.z, 0.0f, -n.x};
    const float s = std::sqrt(axis.x * axis.x + axis.z * axis.z), c = n.y;
    const auto turned = [&](const Vector& v)
    {
        // With n along the vertical the axis has no length to divide by, so vectors are left
        // unturned.
        if (!(s > 1e-6f))
            return v;
        const Vector k = {axis.x / s, 0.0f, axis.z / s};
        const float kv = k.x * v.x + k.z * v.z;
        const Vector cross = {k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
        return Vector{v.x * c + cross.x * s + k.x * kv * (1.0f - c), v.y * c + cross.y * s,
                      v.z * c + cross.z * s + k.z * kv * (1.0f - c)};
    };
    mDrawnTilt = Matrix{};
    mDrawnTilt.right = turned(Vector{1, 0, 0});
    mDrawnTilt.up = turned(Vector{0, 1, 0});
    mDrawnTilt.at = turned(Vector{0, 0, 1});
    // The lift is along world y, so it too is brought into the parent's space. It sits in the
    // position row and is therefore added after the turn.
    const Vector raise = {0.0f, lift, 0.0f};
    mDrawnTilt.pos = {along(raise, m.right), along(raise, m.up), along(raise, m.at)};
    mDrawnTilt.flags = 0;
    mTilted = true;
}

// Needs the matrices from UpdateHierarchy, and overrides the blended rotation of each locked bone.
// Mode 0 keeps a direction relative to the root frame, mode 1 one fixed in the world.
void RdAnimMotor::ApplyLockedBones()
{
    if (mLockedCount == 0)
        return;
    Hierarchy* h = mCurrentModel ? mCurrentModel->GetHierarchy() : nullptr;
    for (int32_t i = 0; i < mLockedCount; ++i)
    {
        RdLockedBones* lock = mLocked[i];
        if (lock->mMode == 0)
        {
            const Vector w =
                lock->mRootFrame ? TurnDirection(*Frame::GetWorldMatrix(lock->mRootFrame), lock->mTarget) : lock->mTarget;
            if (lock->mRate < 100.0f)
            {
                // mCurrent carries the direction from frame to frame, and the step time goes in so
                // that the approach depends on time and not on frame rate.
                BlendVectorByFrameTime(&lock->mCurrent, &w, lock->mRate, StepSeconds(), &lock->mCurrent);
                FrameLookAlong(lock->mBoneFrame, &lock->mCurrent);
            }
            else
                FrameLookAlong(lock->mBoneFrame, &w);
        }
        else if (lock->mMode == 1)
            FrameLookAlong(lock->mBoneFrame, &lock->mTarget);
        // The matrices are built from the keys, so the frame's rotation is copied into the bone's
        // key; the translation there is left alone.
        if (h && h->interpolator && lock->mBoneIndex >= 0 && lock->mBoneIndex < h->interpolator->nodeCount)
        {
            Quat q;
            Quat::FromMatrix(&q, &lock->mBoneFrame->modelling);
            StdInterpFrame* key = Key(h->interpolator, lock->mBoneIndex);
            key->q = {q.x, q.y, q.z, q.w};
        }
    }
    // The second build brings the locked rotations into the matrices, including those of the bones
    // below.
    UpdateHierarchy();
}

// Procedural channels and the post-update callback run only in frames that begin with an animation
// channel. Without one, a motor that has started calls the still callback instead, and the model
// keeps its last keys.
void RdAnimMotor::Update()
{
    if (mAnimCount > 0)
    {
        if (!mStarted)
        {
            mStarted = 1;
            if (mOwnerFlags)
                *mOwnerFlags |= kReadyFlag;
        }
        const int64_t now = Now();
        mUpdating = 1;
        // The index stays put after a removal because the last channel has moved into that slot.
        // The count is read on each turn, so a channel started by a callback is updated in the
        // same frame.
        for (int32_t i = 0; i < mAnimCount;)
        {
            if (mAnim[i]->Update(now))
                ++i;
            else
                RemoveAnimAt(i);
        }
        mUpdating = 0;
        FlushPendingRemovals();
        // Comes before the procedural channels: whatever they write to the model's keys would
        // otherwise be overwritten by the blend.
        BlendChannels();
        mUpdating = 1;
        for (int32_t i = 0; i < mProcCount;)
        {
            if (mProc[i]->Update(now))
                ++i;
            else
                RemoveProcAt(i);
        }
        mUpdating = 0;
        FlushPendingRemovals();
        if (mPostUpdate)
            mPostUpdate(this, mPostUpdateData);
    }
    else if (mStarted && mStill)
        mStill(this, mStillData);
    UpdateHierarchy();
    ApplyLockedBones();
}

// ---- Debug ------------------------------------------------------------------------------------------

namespace
{

Vector TransformPoint(const Matrix& m, const Vector& p)
{
    return {p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x,
            p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y,
            p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z};
}

/// The node's world matrix as the skin pipeline takes it: the hierarchy's array, else the
/// node's frame.
const Matrix* NodeWorldMatrix(Hierarchy* h, int32_t index)
{
    if (index < 0 || index >= h->nodeCount)
        return nullptr;
    // With kHierarchyLocalSpace set the array does not hold world matrices, so the node's frame is
    // used instead.
    if (h->matrices && !(h->flags & kHierarchyLocalSpace))
        return &h->matrices[index];
    if (!h->nodes[index].frame)
        Hierarchy::AttachNode(h, index);
    Frame* frame = h->nodes[index].frame;
    return frame ? Frame::GetWorldMatrix(frame) : nullptr;
}

Atomic* FirstSkinnedAtomic(Atomic* atomic, void* data)
{
    Geometry* g = atomic->geometry;
    if (g && g->numMorphTargets <= 1 && SkinGeometry::GetSkin(g))
    {
        *static_cast<Atomic**>(data) = atomic;
        // A null return ends the walk at the first match; returning the atomic goes on to the
        // next.
        return nullptr;
    }
    return atomic;
}

} // namespace

// Reads the array left by the last matrix build, so the position is that of the last update. On
// failure it returns 0 and leaves out untouched.
int RdAnimMotor::GetBoneWorldPosition(int32_t boneId, Vector* out) const
{
    Hierarchy* h = mCurrentModel ? mCurrentModel->GetHierarchy() : nullptr;
    const RdBone* bone = mSkeleton ? mSkeleton->FindBone(boneId) : nullptr;
    if (!h || !bone || !out || !h->matrices || (h->flags & kHierarchyLocalSpace) || bone->index < 0 ||
        bone->index >= h->nodeCount)
        return 0;
    *out = h->matrices[bone->index].pos;
    return 1;
}

// Makes a box, in the bone's own space, around the vertices the bone moves in the present pose.
// Without a usable skin it is just a point at the bone's origin, shifted and grown as asked.
Atomic* RdAnimMotor::BuildBoneBox(int32_t boneId, const Vector* grow, const Vector* shift)
{
    Clump* clump = mCurrentModel ? mCurrentModel->GetClump() : nullptr;
    Hierarchy* h = mCurrentModel ? mCurrentModel->GetHierarchy() : nullptr;
    const RdBone* bone = mSkeleton ? mSkeleton->FindBone(boneId) : nullptr;
    if (!clump || !h || !bone)
        return nullptr;
    const Matrix* boneWorld = NodeWorldMatrix(h, bone->index);
    if (!boneWorld)
        return nullptr;
    Matrix toBone;
    Matrix::Invert(&toBone, boneWorld);

    // Starting from zero keeps the bone's origin inside the box: vertices from 0.2 to 0.5 along x
    // give 0 to 0.5.
    float box[6] = {0, 0, 0, 0, 0, 0}; // max x, y, z, min x, y, z
    Atomic* skinned = nullptr;
    Clump::ForAllAtomics(clump, FirstSkinnedAtomic, &skinned);
    Geometry* g = skinned ? skinned->geometry : nullptr;
    const Skin* skin = g ? SkinGeometry::GetSkin(g) : nullptr;
    const Vector* positions = g && g->numMorphTargets > 0 ? g->morphTargets[0].positions : nullptr;
    // A skin read for fewer vertices than the geometry holds covers only its own.
    const int32_t count = skin && positions && skin->vertexBoneIndices && skin->vertexWeights
                              ? std::min(g->numVertices, skin->vertexCount)
                              : 0;
    for (int32_t v = 0; v < count; ++v)
    {
        const uint32_t bones = skin->vertexBoneIndices[v];
        const float* weights = skin->vertexWeights + 4 * v;
        bool moved = false;
        // Four bone indices are packed in one word, lowest byte first: 0x0302 is bone 2 in slot 0
        // and bone 3 in slot 1. The weight is tested too, because an unused slot also reads as
        // some bone.
        for (int32_t k = 0; k < 4; ++k)
            if (int32_t((bones >> (8 * k)) & 0xFF) == bone->index && weights[k] > 0.0f)
                moved = true;
        if (!moved)
            continue;
        Vector sum = {0, 0, 0};
        for (int32_t k = 0; k < 4; ++k)
        {
            const int32_t b = int32_t((bones >> (8 * k)) & 0xFF);
            const Matrix* world = weights[k] != 0.0f ? NodeWorldMatrix(h, b) : nullptr;
            // A bone number past the skin's own count has no inverse matrix to read.
            if (!world || b >= skin->boneCount)
                continue;
            // The inverse matrix takes the stored vertex into the bone's space and the bone's
            // world matrix places it in the present pose; the weighted sum over the slots is the
            // skinned position.
            const Vector p = TransformPoint(*world, TransformPoint(skin->inverseMatrices[b], positions[v]));
            sum = {sum.x + weights[k] * p.x, sum.y + weights[k] * p.y, sum.z + weights[k] * p.z};
        }
        const Vector local = TransformPoint(toBone, sum);
        const float c[3] = {local.x, local.y, local.z};
        for (int32_t a = 0; a < 3; ++a)
        {
            box[a] = std::max(box[a], c[a]);
            box[3 + a] = std::min(box[3 + a], c[a]);
        }
    }
    // Shift moves both sides, grow pushes them apart: 0 to 0.5 with shift 0.1 and grow 0.2 becomes
    // -0.1 to 0.8.
    if (shift)
    {
        const float s[3] = {shift->x, shift->y, shift->z};
        for (int32_t a = 0; a < 3; ++a)
        {
            box[a] += s[a];
            box[3 + a] += s[a];
        }
    }
    if (grow)
    {
        const float d[3] = {grow->x, grow->y, grow->z};
        for (int32_t a = 0; a < 3; ++a)
        {
            box[a] += d[a];
            box[3 + a] -= d[a];
        }
    }
    return CreateBoxGeometry(box);
}
