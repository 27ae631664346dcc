// RdAnimMotor: the animation engine of one animated model. It keeps ordered lists of
// animation and procedural channels, blends their keyframes bone by bone into the model
// hierarchy every frame, computes the bone matrices and turns locked bones towards their
// targets. Killed profiles let several controllers share the skeleton: a channel started
// later gives the profile's bones up unless it is exempt for the profile's owner.
#pragma once

#include "hbperclassfreelist.h"
#include "matrix.h"
#include "vector.h"

#include <cstdint>

struct Atomic;
struct Frame;
class HbRoot;
class RdAnimation;
class RdAnimChannel;
class RdChannel;
class RdModel;
class RdProcChannel;
class RdSkeleton;
struct RdBone;
class RdAnimMotor;

using RdProcCallback = void (*)(void* keyFrame, void* data);
/// Called with the channel's own interpolated keyframe of the bone, before the blend reads it.
using RdBoneCallback = void (*)(void* keyFrame, RdChannel* channel, void* data);
using RdPostHierarchyCallback = void (*)(RdModel* model, void* data);
using RdPostUpdateCallback = void (*)(RdAnimMotor* motor, void* data);
using RdAnimChannelFn = void (*)(RdAnimChannel* channel, void* data);

/// A bone turned towards a direction after the animation.
class RdLockedBones
{
    HB_DECLARE_CLASS_POOL();

public:
    /// 1. mode 0: target in the root bone's space, smoothed; 1: world direction, at once;
    /// 2: no turning. Without a direction the target comes from the bone frame.
    int SetTarget(const Vector* direction, int32_t mode);

    Vector mCurrent = {0, 0, 0};
    Vector mTarget = {0, 0, 0};
    int32_t mBoneId = 0;
    int32_t mBoneIndex = -1;
    Frame* mBoneFrame = nullptr;
    Frame* mRootFrame = nullptr;
    int32_t mMode = 2;
    float mRate = 100.0f;
};

class RdAnimMotor
{
public:
    static constexpr int32_t kMaxAnimChannels = 32;
    static constexpr int32_t kMaxProcChannels = 16;
    static constexpr int32_t kMaxKilledProfiles = 5;
    static constexpr int32_t kMaxLockedBones = 2;
    /// Private hierarchies a motor keeps ready in the cache from the time it takes its model:
    /// a move blending into the next while a third plays on part of the body, and one spare.
    static constexpr int32_t kReservedHierarchies = 4;
    /// The owner node's flag that the first update with animation channels sets.
    static constexpr uint32_t kReadyFlag = 0x20;

    struct RdKilledProfile
    {
        HB_DECLARE_CLASS_POOL();
        void* owner;
        int32_t profileId;
    };

    /// owner: the node that receives the animations' events (not referenced; may be null).
    explicit RdAnimMotor(HbRoot* owner);
    /// Channels, killed-profile and locked-bone records freed; models and skeleton released.
    ~RdAnimMotor();
    RdAnimMotor(const RdAnimMotor&) = delete;
    RdAnimMotor& operator=(const RdAnimMotor&) = delete;

    /// Where the first update with animation channels sets kReadyFlag (null: nowhere).
    void SetOwnerFlags(uint32_t* flags) { mOwnerFlags = flags; }
    Frame* GetRootFrame() const { return mRootFrame; }

    void SetSkeleton(RdSkeleton* skeleton);
    /// Needs the skeleton first (0 otherwise). The clump frame goes under the root frame and
    /// the model is bound to the skeleton; the first model added becomes current. 1.
    int AddModel(RdModel* model);
    RdSkeleton* GetSkeleton() const { return mSkeleton; }
    RdModel* GetModel() const { return mCurrentModel; }

    /// A new channel on the skeleton's profile, split along the killed profiles. Null without
    /// animation, skeleton, model or profile, or when kMaxAnimChannels play already.
    RdAnimChannel* PlayAnim(RdAnimation* animation, int32_t profileId, float startTime);
    RdAnimChannel* PlayAnimByName(const char* resourceId, int32_t profileId, float startTime);
    /// The profile's bones leave the channel and go on playing the same animation in step on
    /// a new channel (returned). The channel itself when it is left with no bones; null when
    /// nothing was split.
    RdChannel* SplitChannel(RdChannel* channel, int32_t profileId, void* owner);
    RdChannel* SplitChannelById(uint16_t channelId, int32_t profileId, void* owner);
    /// Null for a bone the skeleton lacks or when kMaxProcChannels run already.
    RdProcChannel* AddProcChannel(int32_t boneId, RdProcCallback callback, void* data);

    /// The ramp starts now. The id, or 0 when no channel has it.
    uint16_t RampChannelWeight(uint16_t channelId, float from, float to, int64_t duration);
    /// The longest fade FadeOutAllChannels takes, in seconds.
    static constexpr float kLongestFadeSeconds = 3600.0f;
    /// Every animation channel ramps from its weight to 0 over the time; 0, with nothing
    /// changed, for a time outside 0 to kLongestFadeSeconds (NaN included).
    int32_t FadeOutAllChannels(float seconds);

    /// 1 when found. Inside the motor's update the channel leaves the list once the channel
    /// being stepped has returned, so a callback may remove its own channel.
    int RemoveChannel(uint16_t channelId);
    void RemoveAllChannels();
    RdChannel* GetChannel(uint16_t channelId) const;
    int ForAllAnimChannels(RdAnimChannelFn fn, void* data);
    /// The engine frame of the bone (modelling reset to identity), or null.
    Frame* GetBoneFrame(int32_t boneId);
    /// 1 and where the bone stands in the world as the skin draws it (read only: no frame is
    /// attached or reset), else 0 (a bone the skeleton lacks, a model without its matrices).
    int GetBoneWorldPosition(int32_t boneId, Vector* out) const;

    void SetBoneCallback(int32_t boneId, RdBoneCallback fn, void* data);
    void SetPostUpdateCallback(RdPostUpdateCallback fn, void* data)
    {
        mPostUpdate = fn;
        mPostUpdateData = data;
    }
    /// Called as fn(motor, data) in each update of a started motor with no animation channel left
    /// (a figure whose dying state took its animations off), before the bones are placed: what
    /// keeps a still figure where it lies still runs.
    void SetStillCallback(RdPostUpdateCallback fn, void* data)
    {
        mStill = fn;
        mStillData = data;
    }
    void SetPostHierarchyCallback(RdPostHierarchyCallback fn, void* data)
    {
        mPostHierarchy = fn;
        mPostHierarchyData = data;
    }

    /// 1, or 0 when kMaxKilledProfiles are held already.
    int AddKilledProfile(void* owner, int32_t profileId);
    /// 1 when the record was found (channels drop their exemptions for it), else 0.
    int RemoveKilledProfile(void* owner, int32_t profileId);
    /// 1 when the channel exists and the record is held: the channel becomes exempt.
    int ApplyKilledProfile(void* owner, uint16_t channelId, int32_t profileId);
    int32_t GetKilledProfileCount() const { return mKilledCount; }

    /// rate = 100 - value. Null for a bone the model lacks or when kMaxLockedBones are held.
    RdLockedBones* AddLockedBone(int32_t boneId, const Vector* direction, int32_t mode, float value);
    int RemoveLockedBone(int32_t boneId);
    int32_t GetLockedBoneCount() const { return mLockedCount; }

    /// Debug: a box collision atomic (on a frame of its own, the caller's) around the skinned
    /// vertices the bone moves, in the bone's space, always holding the bone's origin; shift
    /// moves both corners, grow widens both ways. The vertices come from the model's first
    /// skinned atomic of at most one morph target (none: the origin alone). Null without a
    /// model clump or for a bone the skeleton lacks.
    Atomic* BuildBoneBox(int32_t boneId, const Vector* grow, const Vector* shift);

    /// Once per frame: channels, blend, procedural channels, matrices, locked bones.
    void Update();
    void UpdateHierarchy();
    /// The figure as drawn moved by a shift, its bones with its root, from the next placing of the
    /// bones until set again: a pose held back from what its animation would carry it into. Given
    /// in the world as the figure stands now, it is kept in the figure's own space, and turns with
    /// it. The blended keys are left as the animations leave them.
    void SetDrawnShift(const Vector& world);
    /// The figure as drawn turned about the foot of the frame its root hangs from (where he stands)
    /// so that what is up for it stands along up, then raised by lift along the world's up, its
    /// bones with its root, from the next placing of the bones until set again: a body lying on
    /// ground that slopes. Both are given in the world as the figure stands now and kept in the
    /// figure's own space, turning with it; up (0, 1, 0) and lift 0 draw it as its animations
    /// pose it. The shift (SetDrawnShift) moves the figure so turned.
    void SetDrawnTilt(const Vector& up, float lift);
    /// The shift as set now, in the space of the frame the root hangs from (the figure's own).
    const Vector& GetDrawnShift() const { return mDrawnShift; }

    int32_t GetAnimChannelCount() const { return mAnimCount; }
    RdChannel* GetAnimChannel(int32_t index) const { return mAnim[index]; }
    int32_t GetProcChannelCount() const { return mProcCount; }
    int IsStarted() const { return mStarted; }

private:
    uint16_t NextChannelId();
    void RemoveAnimAt(int32_t index);
    void RemoveProcAt(int32_t index);
    void FlushPendingRemovals();
    void ApplyBoneCallback(RdChannel* channel);
    void BlendChannels();
    void ApplyLockedBones();

    RdModel* mFirstModel = nullptr;
    RdModel* mCurrentModel = nullptr;
    Frame* mRootFrame = nullptr;
    RdSkeleton* mSkeleton = nullptr;
    int32_t mStarted = 0;
    RdPostHierarchyCallback mPostHierarchy = nullptr;
    void* mPostHierarchyData = nullptr;
    Vector mDrawnShift = {0, 0, 0}; ///< in the space of the frame the root hangs from
    Matrix mDrawnTilt = {};         ///< the turn and lift, in that space
    bool mTilted = false;
    RdBoneCallback mBoneCallback = nullptr;
    void* mBoneCallbackData = nullptr;
    int32_t mBoneCallbackIndex = -1;
    RdLockedBones* mLocked[kMaxLockedBones] = {};
    int32_t mLockedCount = 0;
    RdChannel* mAnim[kMaxAnimChannels] = {};
    int32_t mAnimCount = 0;
    RdChannel* mProc[kMaxProcChannels] = {};
    int32_t mProcCount = 0;
    uint16_t mNextId = 1;
    int32_t mReservedNodeCount = 0;
    int32_t mReservedHierarchies = 0;
    RdPostUpdateCallback mPostUpdate = nullptr;
    RdPostUpdateCallback mStill = nullptr;
    void* mStillData = nullptr;
    void* mPostUpdateData = nullptr;
    RdKilledProfile* mKilled[kMaxKilledProfiles] = {};
    int32_t mKilledCount = 0;
    HbRoot* mOwner;
    uint32_t* mOwnerFlags = nullptr;
    // Removals asked for while channels step wait here until the step is over.
    int32_t mUpdating = 0;
    uint16_t mPending[kMaxAnimChannels + kMaxProcChannels] = {};
    int32_t mPendingCount = 0;
};
