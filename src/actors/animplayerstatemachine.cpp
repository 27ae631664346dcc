// The animation player state machine, the state base class and the request stack.
#include "animplayerstatemachine.h"

#include "fmod3.h"
#include "hbclock.h"
#include "hbhashmap.h"
#include "hbinputaction.h"
#include "hbinputmanager.h"
#include "hbresource.h"
#include "rdanim.h"
#include "rdanimchannel.h"
#include "rdanimmotor.h"
#include "scriptworldmanager.h"
#include "tsanimactor.h"
#include "tsfmod.h"
#include "tsfmodsound.h"
#include "tsheroactor.h"
#include "tssendevent.h"
#include "tsweapon.h"
#include "tsweaponshoot.h"
#include "w3dnode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Each state owns one animation run on an actor's weapon, and a machine moves between indexed
// states. A request is only a number until TryTransition checks delays, minimum times and the
// lock; DoTransition then enters the new state, leaves the old one, fades its channel and plays
// the new one. Channel callbacks and the state's timer set mStatus, and the machine's Update reads
// that to go on to mNext. States find their channel through the machine's handle table, indexed by
// animation, so two states with the same animation share one channel. The request stack feeds the
// machine one timed request at a time. Init must run before states are put into a machine, as it
// empties the slots.
HB_DEFINE_CLASS_DESC(AnimPlayerState, HbRoot);
HB_DEFINE_CLASS_DESC(AnimPlayerStateMachine, HbRoot);
HB_DEFINE_CLASS_POOL(AnimPlayerRequestStack::Request, "AnimPlayerRequest", AnimPlayerRequestStack::Request::kPoolSize);

namespace
{
constexpr float kDefaultBlend = 0.1f;

int64_t Now()
{
    HbGameClock* clock = HbGameClock::Instance();
    return clock ? clock->mGameTime : 0;
}

int64_t EntryStart()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    return world ? world->GetEntryStart() : 0;
}

/// Times reach the players already checked by their sources; kept within an hour either way
/// (the sign kept, NaN as 0), so that no value is out of a 64-bit tick count's range.
int64_t Ticks(float seconds)
{
    constexpr double kHour = 3600.0;
    const double bounded = seconds == seconds ? std::clamp(double(seconds), -kHour, kHour) : 0.0;
    return int64_t(bounded * double(HbPerformanceFrequency()));
}

float Seconds(int64_t ticks)
{
    return float(double(ticks) / double(HbPerformanceFrequency()));
}

// The direction comes from the two ends of the ramp, not from the present weight. With equal ends
// a channel is neither ramping down nor ramping up.
bool RampingDown(const RdChannel* channel)
{
    return channel->GetRampTo() < channel->GetRampFrom();
}

bool RampingUp(const RdChannel* channel)
{
    return channel->GetRampTo() > channel->GetRampFrom();
}

/// Live whole-body channels of the motor: two mean a cross-fade of the body is under way.
int32_t CountWholeBodyChannels(RdAnimMotor* motor)
{
    if (!motor)
        return 0;
    int32_t count = 0;
    // The lambda captures nothing so that it can be passed as a plain callback; the counter
    // travels through the data pointer instead.
    motor->ForAllAnimChannels(
        [](RdAnimChannel* channel, void* data) {
            if (channel->IsAlive() && channel->GetBones().mId == 1)
                ++*static_cast<int32_t*>(data);
        },
        &count);
    return count;
}

/// Starts the state's sound and places a channel it got at the actor, without velocity.
void PlayStateSound(AnimPlayerState* state)
{
    if (!state->mSound)
        return;
    // The channel is stored even when there is no node to place it at, because Swap needs it later
    // to stop the sound.
    state->mSoundChannel = state->mSound->Play();
    W3dNode* node = state->mActor ? state->mActor->GetNode() : nullptr;
    if (state->mSoundChannel < 0 || !node)
        return;
    TsFModPlaceChannel(state->mSoundChannel, *node->GetWorldPosition());
}

uint32_t Key(int32_t from, int32_t to)
{
    // The source index fills the high half and the target the low half: 3 to 5 gives 0x00030005.
    // The mask keeps a negative target from overwriting the source bits. Just the low 16 bits of
    // each index count, so indices 65536 apart would share a key.
    return (uint32_t(from) << 16) | (uint32_t(to) & 0xFFFFu);
}

// The tables keep a real in the bits of the value pointer.
bool FindReal(const HbIntHashMap* table, uint32_t key, float& out)
{
    void* value = nullptr;
    // On a miss the output stays untouched, so lookups can be chained with || on the same
    // variable.
    if (!table || !table->Find(key, value))
        return false;
    const uint32_t bits = uint32_t(reinterpret_cast<uintptr_t>(value));
    std::memcpy(&out, &bits, sizeof out);
    return true;
}
} // namespace

// Stores the blend time for one pair of states and, if both is exactly 1, for the reverse pair
// too. An entry already there is overwritten. The result is 1 even without a table.
int32_t TsSetAnimBlendTime(HbIntHashMap* table, int32_t from, int32_t to, float seconds, int32_t both)
{
    if (!table)
        return 1;
    uint32_t bits;
    // The bit pattern is copied, not the number converted: 0.5 is kept as 0x3F000000, and FindReal
    // copies the same bits back.
    std::memcpy(&bits, &seconds, sizeof bits);
    *table->FindOrInsert(Key(from, to)) = reinterpret_cast<void*>(uintptr_t(bits));
    if (both == 1)
        *table->FindOrInsert(Key(to, from)) = reinterpret_cast<void*>(uintptr_t(bits));
    return 1;
}

// ---- AnimPlayerState ---------------------------------------------------------------------------------

AnimPlayerState::~AnimPlayerState()
{
    // A channel may outlive its state: nothing of it may call back here.
    auto forget = [this](RdAnimChannel* channel) {
        if (!channel)
            return;
        channel->RemoveCallback(OnEventTime, mEventTime);
        channel->RemoveCallback(OnLoopEvent, RdChannel::kLoopEvent);
    };
    // Two lookups are needed: mChannel is the channel this state last took, while the machine's
    // slot for mAnimState may since hold one started by another state with the same animation. The
    // second lookup finds nothing once mMachine is null.
    forget(mChannel.IsValid() ? HbCastTo<RdAnimChannel>(mChannel.GetObject()) : nullptr);
    forget(GetChannel());
    if (mSound)
        mSound->Release();
    delete[] mEndName;
}

void AnimPlayerState::Init(TsAnimActor* actor, AnimPlayerStateMachine* machine)
{
    mActor = actor;
    mMachine = machine;
    // A state counts as over until Enter succeeds, so an Update before that reports it as played
    // out.
    mStatus = kOver;
    mEndAnimation = kNoAnimState;
    mEndPhase = 2;
    mBoneProfile = 1;
    // States of a TsHeroActor queue no state-over event; those of other actors do.
    mNotify = HbCastTo<TsHeroActor>(actor) ? 0 : 1;
    mVariantCursor = 0;
    mLoopCounter = 0;
    mPriority = 0;
    mBlendOut = 0.0f;
    mSoundChannel = -1;
    // Never played: its re-entry delay and its minimum time count from the entry's start, as at
    // the first entry, where the game clock starts at 0.
    mStartTime = EntryStart();
}

void AnimPlayerState::Init(const AnimPlayerStateDesc& desc)
{
    // The common Init goes first because it writes defaults, such as bone profile 1, that the
    // lines below replace.
    Init(desc.actor, desc.machine);
    mValue = desc.value;
    mAnimState = desc.animState;
    mBoneProfile = desc.boneProfile;
    mPlayKind = desc.playKind;
    mLockOnEnter = desc.lockOnEnter;
    SetSound(desc.soundName);
    mDefaultNext = desc.defaultNext;
    mReentryDelay = Ticks(desc.reentryDelay);
    mMinimumDuration = Ticks(desc.minimumDuration);
    mUpdate = desc.update;
    mUpdateData = desc.updateData;
    mEnter = desc.enter;
    mEnterData = desc.enterData;
    mLeave = desc.leave;
    mLeaveData = desc.leaveData;
}

int32_t AnimPlayerState::Enter(AnimPlayerState* previous)
{
    // A refusing callback ends the call before any field has changed, so the caller can keep its
    // current state running. Enter starts no animation; Play has to follow.
    if (mEnter && !mEnter(this, previous, mActor, mEnterData))
        return 0;
    mNext = mDefaultNext;
    mStatus = kPlaying;
    mLock = mLockOnEnter;
    mVariantCursor = 0;
    // For this kind the timer is armed by Rearm. One left from an earlier run would end the new
    // run early.
    if (mPlayKind == 4)
        mTimerArmed = 0;
    return 1;
}

// Returns 0 once the state has played out, which makes the machine move on to mNext. Otherwise the
// result is that of the update callback, or 1 without one.
int32_t AnimPlayerState::Update()
{
    if (mTimerArmed && Now() >= mStartTime + mTimerDuration)
    {
        // Disarmed before anything is played, because Play may arm the timer again for the next
        // round and clearing it afterwards would lose that.
        mTimerArmed = 0;
        if (mPlayKind == 4)
        {
            mStatus = kOver;
            mLock = 0;
            return 0;
        }
        if (mPlayKind == 3)
        {
            Prepare(0.3f);
            Play(0.3f, 0.3f, 0.0f, 0);
        }
        else if (mPlayKind == 2)
        {
            mStatus = kOver;
            return 0;
        }
    }
    // A fade-out noticed further down still lets that frame run the update callback; the state
    // reads as played out here on the next call.
    if (mStatus == kBlendingOut || mStatus == kOver)
        return 0;
    RdAnimChannel* channel = GetChannel();
    if (!channel || !channel->mActive)
        mStatus = kOver;
    else if (channel->GetRampTo() < channel->GetRampFrom())
        mStatus = kBlendingOut;
    else if (channel->GetRampTo() > channel->GetRampFrom())
        mStatus = kBlendingIn;
    if (mStatus == kOver)
        return 0;
    return mUpdate ? mUpdate(this, mActor, mUpdateData) : 1;
}

int32_t AnimPlayerState::Restart(float blendSeconds)
{
    // Play runs whatever Prepare returned, since Prepare also gives 0 when there is simply no
    // earlier channel. The result is 1 just when both succeeded.
    mVariantCursor = 0;
    const int32_t prepared = Prepare(blendSeconds);
    const int32_t played = Play(blendSeconds, blendSeconds, 0.0f, 0);
    return prepared && played ? 1 : 0;
}

int32_t AnimPlayerState::Leave()
{
    mStatus = kOver;
    // A leave callback returning 0 keeps the killed profile in place, and DoTransition then skips
    // ReleaseProfile as well in its branch without a new state.
    if (mLeave && !mLeave(this, mActor, mLeaveData))
        return 0;
    if (RdAnimMotor* motor = mActor ? mActor->GetAnimMotor() : nullptr)
        motor->RemoveKilledProfile(mActor, mBoneProfile);
    return 1;
}

int32_t AnimPlayerState::Play(float blendIn, float blendOut, float startSeconds, int32_t parameter)
{
    int32_t animState = mAnimState;
    // The chosen animation is used for this run alone; mAnimState stays, and the channel is still
    // filed under it in the machine.
    if (mChoose)
        animState = mChoose(this, mActor, mChooseData);
    const int32_t played = PlayAnimation(animState, blendIn, blendOut, startSeconds, parameter);
    // Phase 1 becomes 2, the one phase in which TryEndAnimation acts. PlayAnimation leaves phase 0
    // for a TsWeaponShoot, so there the end animation does not become available by this path.
    if (mEndPhase == 1)
        mEndPhase = 2;
    return played;
}

int32_t AnimPlayerState::PlayEnd(float blendIn, float blendOut, float startSeconds)
{
    const int32_t played = PlayAnimation(mEndAnimation, blendIn, blendOut, startSeconds, 0);
    // Phase 3 keeps a second click from starting the end animation again until the next Play
    // resets the phase.
    mEndPhase = 3;
    return played;
}

void AnimPlayerState::SetSound(TsFModSound* sound)
{
    // The new reference is taken before the old one is given up, so setting the sound already held
    // cannot destroy it in between.
    if (sound)
        sound->AddRef();
    if (mSound)
        mSound->Release();
    mSound = sound;
    mSoundChannel = -1;
}

void AnimPlayerState::SetSound(const char* name)
{
    HbResourceManager* manager = name ? HbResourceManager::Instance() : nullptr;
    // Held while handed over: SetSound takes its own reference.
    HbRoot* resource = manager ? manager->AcquireResource(name) : nullptr;
    SetSound(HbCastTo<TsFModSound>(resource));
    if (resource)
        resource->Release();
}

void AnimPlayerState::SetEndAnimation(int32_t animState, const char* name, float delaySeconds)
{
    mEndAnimation = animState;
    delete[] mEndName;
    mEndName = nullptr;
    if (name)
    {
        // The name is copied, so the caller's string need not outlive this call. The extra byte
        // holds the terminator.
        mEndName = new char[std::strlen(name) + 1];
        std::strcpy(mEndName, name);
    }
    mEndDelay = Ticks(delaySeconds);
}

HbHandlePtr* AnimPlayerState::GetAnimHandle()
{
    return mMachine ? mMachine->GetAnimHandle(mAnimState) : nullptr;
}

RdAnimChannel* AnimPlayerState::GetChannel()
{
    HbHandlePtr* handle = GetAnimHandle();
    if (!handle || !handle->IsValid())
        return nullptr;
    return HbCastTo<RdAnimChannel>(handle->GetObject());
}

void AnimPlayerState::OnEventTime(uint16_t, void* data)
{
    auto* state = static_cast<AnimPlayerState*>(data);
    // The slot is consulted again because a channel already fading out is being replaced; its
    // event must not end the state.
    RdAnimChannel* channel = state->GetChannel();
    if (!channel || !RampingDown(channel))
        state->mStatus = kOver;
}

void AnimPlayerState::OnLoopEvent(uint16_t, void* data)
{
    static_cast<AnimPlayerState*>(data)->OnLoopEnd();
}

TsWeaponAnimation* AnimPlayerState::GetRecord(int32_t animState) const
{
    TsWeapon* weapon = mActor ? HbCastTo<TsWeapon>(mActor->GetWeapon()) : nullptr;
    return weapon ? weapon->GetAnimation(animState) : nullptr;
}

void AnimPlayerState::QueueStateOver(int32_t eventId)
{
    ScriptWorldManager* world = mNotify ? ScriptWorldManager::Instance() : nullptr;
    if (world && mActor)
    {
        TsSendEvent event;
        event.id = eventId;
        event.sender = mActor;
        event.target = mActor;
        event.value = float(mValue);
        world->QueueEvent(event);
    }
    // The lock is opened even when no event is sent, otherwise a state without notification could
    // hold up later requests.
    mLock = 0;
}

// Clears the way for a new animation: detaches the callbacks and fades the old channel out. Call
// it before PlayAnimation or a change of mAnimState, since the slot and mEventTime still have to
// describe the old channel. Returns 0 without a valid handle and 1 when nothing is left to fade.
int32_t AnimPlayerState::Prepare(float blendOutSeconds)
{
    if (RdAnimMotor* motor = mActor ? mActor->GetAnimMotor() : nullptr)
        motor->RemoveKilledProfile(mActor, mBoneProfile);
    HbHandlePtr* handle = GetAnimHandle();
    if (!handle || !handle->IsValid())
        return 0;
    RdAnimChannel* channel = HbCastTo<RdAnimChannel>(handle->GetObject());
    if (!channel)
        return 1;
    // The callbacks go before the fade starts, so that the dying channel cannot end or restart the
    // state.
    channel->RemoveCallback(OnEventTime, mEventTime);
    channel->RemoveCallback(OnLoopEvent, RdChannel::kLoopEvent);
    if (!channel->mActive || RampingDown(channel))
        return 1;
    uint16_t id = channel->GetId();
    return TsAnimActorFadeOutChannel(mActor, &id, Ticks(blendOutSeconds));
}

// Finds the weapon's record for the animation, picks a variant, starts a channel and hooks up
// whatever will end the run. Returns 0 without a weapon, record, variant or channel. The parameter
// is the number of rounds and matters to play kind 2 alone.
int32_t AnimPlayerState::PlayAnimation(int32_t animState, float blendIn, float blendOut, float startSeconds,
                                       int32_t parameter)
{
    TsWeapon* weapon = mActor ? HbCastTo<TsWeapon>(mActor->GetWeapon()) : nullptr;
    if (!weapon)
        return 0;
    if (mExclusive)
        if (RdAnimMotor* motor = mActor->GetAnimMotor())
            motor->FadeOutAllChannels(blendIn);
    const TsWeaponAnimation* record = weapon->GetAnimation(animState);
    if (!record)
        return 0;
    mBlendOut = blendOut;
    RdAnimation* animation = nullptr;
    const int32_t count = AnimSetPickVariant(mActor->mFamily, record->kind, record->state, &animation, &mVariantCursor);
    if (!animation)
        return 0;
    const RdAnimation* first = AnimSetGetFirstVariant(record->kind, record->state);
    const float firstDuration = first ? first->GetDuration() : 0.0f;
    // Offsets are measured on the first variant, whichever one was picked. With a length of 2 s
    // and a start fraction of 0.25, a request for 1.2 s starts at 1.2 s, while 0 or 2.5 s falls
    // back to 0.5 s.
    mStartOffset = startSeconds > 0.0f && startSeconds < firstDuration ? Ticks(startSeconds)
                                                                       : Ticks(record->startFraction * firstDuration);
    mEventTime = Ticks(record->eventFraction * firstDuration);
    weapon->ScaleParameter(record->parameter);
    mEndPhase = HbCastTo<TsWeaponShoot>(weapon) ? 0 : 1;

    RdAnimChannel* channel = StartChannel(animation, mStartOffset, Ticks(blendIn));
    // The channel is recorded twice: here for the state's own loop handling, and in the machine's
    // slot, where other states with the same animation can take it over.
    mChannel.Assign(channel);
    if (mMachine)
        mMachine->SetAnimHandle(mAnimState, channel);
    if (!channel)
        return 0;
    // Kind 0 ends at its event time. The other kinds listen for the end of each loop instead.
    // Removing first avoids a double registration.
    if (mPlayKind == 0)
    {
        channel->RemoveCallback(OnEventTime, mEventTime);
        // A record without an event time (a negative fraction) ends with its channel.
        if (mEventTime >= 0)
            channel->AddTimedCallback(OnEventTime, this, mEventTime);
    }
    else
    {
        channel->RemoveCallback(OnLoopEvent, RdChannel::kLoopEvent);
        channel->AddTimedCallback(OnLoopEvent, this, RdChannel::kLoopEvent);
    }
    mStartTime = Now();
    mLoopCounter = 0;
    const int64_t duration = Ticks(animation->GetDuration());
    // Loop counts times the length, kept in range whatever count is asked.
    const auto loops = [duration](int64_t count)
    {
        int64_t ticks = 0;
        // The limit is half the 64-bit range, which leaves room for the event time and the start
        // time added later.
        return __builtin_mul_overflow(count, duration, &ticks) ? (count < 0 ? INT64_MIN / 2 : INT64_MAX / 2)
                                                               : std::clamp(ticks, INT64_MIN / 2, INT64_MAX / 2);
    };
    // The last round counts just up to its event time. With parameter 3, a length of 2 s and an
    // event at 1.5 s, the timer runs 2 * 2 + 1.5 = 5.5 s and the loop counter starts at 2.
    // Parameter 0 arms no timer.
    if (mPlayKind == 2 && parameter != 0)
    {
        ArmTimer(loops(int64_t(parameter) - 1) + mEventTime);
        mLoopCounter = int32_t(std::max<int64_t>(int64_t(parameter) - 1, INT32_MIN));
    }
    else if (mPlayKind == 3 && count > 0)
        ArmTimer(loops(count));
    return 1;
}

void AnimPlayerState::OnLoopEnd()
{
    RdAnimChannel* channel = mChannel.IsValid() ? HbCastTo<RdAnimChannel>(mChannel.GetObject()) : nullptr;
    if (!channel)
    {
        mChannel.Reset();
        return;
    }
    // A loop end during the fade-in is ignored; the state has barely begun.
    if (RampingUp(channel))
        return;
    if (mCanContinue && !mCanContinue(this, mActor, mCanContinueData))
    {
        mStatus = kOver;
        return;
    }
    const int32_t chosen = mChoose ? mChoose(this, mActor, mChooseData) : mAnimState;
    // Kind 2 uses up one counted loop here. With the counter at 0 nothing more is done, and the
    // timer ends the state.
    if (mPlayKind == 2 && !RampingDown(channel))
    {
        if (mLoopCounter <= 0)
            return;
        --mLoopCounter;
        // Another whole-body animation is already blending with this one, so the state gives way
        // instead of looping on.
        if (CountWholeBodyChannels(mActor ? mActor->GetAnimMotor() : nullptr) >= 2)
        {
            mStatus = kOver;
            return;
        }
        // The running channel goes on looping; Enter just renews the state's status, lock and next
        // state.
        if (chosen == mAnimState)
        {
            if (!Enter(nullptr))
                mStatus = kOver;
            return;
        }
        // The old animation is left before the state is entered again: entered last, the
        // state goes on playing instead of reading as over.
        const int32_t loops = mLoopCounter;
        Leave();
        Prepare(0.2f);
        if (!Enter(nullptr))
        {
            mStatus = kOver;
            return;
        }
        // Changed only after Prepare, which finds the old channel through mAnimState. The same
        // order is needed in the branch below.
        mAnimState = chosen;
        PlayAnimation(chosen, 0.2f, 0.2f, 0.0f, loops);
        return;
    }
    if (chosen != mAnimState)
    {
        Prepare(0.2f);
        mAnimState = chosen;
        PlayAnimation(chosen, 0.2f, 0.2f, 0.0f, 0);
    }
}

// Sets the timer to end the state one blend-out before the animation's end. For a length of 2 s, a
// blend-out of 0.2 s and a channel at 0.5 s, the limit is 1.8 s and the timer gets 1.3 s. Past the
// limit the state is over at once.
void AnimPlayerState::Rearm()
{
    RdAnimChannel* channel = mChannel.IsValid() ? HbCastTo<RdAnimChannel>(mChannel.GetObject()) : nullptr;
    if (!channel || RampingDown(channel))
        return;
    const TsWeaponAnimation* record = GetRecord(mAnimState);
    const RdAnimation* first = record ? AnimSetGetFirstVariant(record->kind, record->state) : nullptr;
    const float rest = (first ? first->GetDuration() : 0.0f) - mBlendOut;
    const float time = channel->GetTime();
    if (time > rest)
    {
        mStatus = kOver;
        return;
    }
    ArmTimer(Ticks(std::max(rest, 0.0f) - time));
    if (mRearm)
        mRearm(this, mActor, mRearmData);
}

void AnimPlayerState::ArmTimer(int64_t ticks)
{
    mTimerDuration = ticks;
    mTimerArmed = 1;
    // The start time moves along with the timer, so the re-entry delay, minimum duration and
    // end-animation delay count from here too.
    mStartTime = Now();
}

// ---- AnimPlayerStateMachine ------------------------------------------------------------------------

AnimPlayerStateMachine::~AnimPlayerStateMachine()
{
    for (AnimPlayerState* state : mStates)
        if (state)
        {
            // A state kept elsewhere must not reach the machine's handles any more.
            state->mMachine = nullptr;
            state->Release();
        }
}

void AnimPlayerStateMachine::Init(int32_t n, TsAnimActor* actor, int32_t current)
{
    mPrevious = 0;
    mCurrent = current;
    // Nothing is asked of a machine just prepared: a request left from before would make its
    // first update leave the initial state.
    mRequested = current;
    mParameter = 0;
    mActor.Assign(actor);
    mBlend = nullptr;
    mSync = nullptr;
    for (AnimPlayerState* state : mStates)
        if (state)
            state->Release();
    // A negative count gives an empty machine, for which requests return 3.
    mStates.assign(size_t(n > 0 ? n : 0), nullptr);
    for (HbHandlePtr& handle : mAnimHandles)
        handle.Reset();
}

void AnimPlayerStateMachine::SetState(int32_t index, AnimPlayerState* state)
{
    if (index < 0 || index >= GetStateCount())
        return;
    // The machine holds one reference for each filled slot. Taking the new one first makes it
    // harmless to set the same state again.
    if (state)
        state->AddRef();
    if (AnimPlayerState* old = mStates[size_t(index)])
        old->Release();
    mStates[size_t(index)] = state;
}

AnimPlayerState* AnimPlayerStateMachine::GetState(int32_t index) const
{
    return index >= 0 && index < GetStateCount() ? mStates[size_t(index)] : nullptr;
}

TsAnimActor* AnimPlayerStateMachine::GetActor()
{
    return mActor.IsValid() ? HbCastTo<TsAnimActor>(mActor.GetObject()) : nullptr;
}

void AnimPlayerStateMachine::SetAnimHandle(int32_t animState, RdAnimChannel* channel)
{
    if (animState >= 0 && animState < kAnimStateCount)
        mAnimHandles[animState].Assign(channel);
}

HbHandlePtr* AnimPlayerStateMachine::GetAnimHandle(int32_t animState)
{
    return animState >= 0 && animState < kAnimStateCount ? &mAnimHandles[animState] : nullptr;
}

float AnimPlayerStateMachine::BlendTime(int32_t from, int32_t to) const
{
    float seconds = kDefaultBlend;
    if (!mBlend)
        return seconds;
    // The exact pair wins, then any source to this target, then this source to any target. If any
    // to 5 holds 0.3 and 2 to any holds 0.5, going from 2 to 5 takes 0.3.
    if (FindReal(mBlend, Key(from, to), seconds) || FindReal(mBlend, Key(kAnyAnimPlayerState, to), seconds) ||
        FindReal(mBlend, Key(from, kAnyAnimPlayerState), seconds))
        return seconds;
    return kDefaultBlend;
}

// Returns 0 if the state is already current, 3 without states, 4 without an actor, and otherwise
// what TryTransition gives. After a 5 the request stays pending and Update tries it again.
int32_t AnimPlayerStateMachine::RequestState(int32_t state)
{
    if (state == mCurrent)
        return 0;
    if (mStates.empty())
        return 3;
    if (!GetActor())
        return 4;
    SetRequest(state, 0);
    return TryTransition();
}

void AnimPlayerStateMachine::Reset()
{
    for (AnimPlayerState* state : mStates)
        if (state)
            state->Prepare(0.0f);
    // With all three indices equal no request is pending. The states are faded out but their Leave
    // is not called.
    mCurrent = mPrevious = mRequested = 0;
}

// Enters and plays the current state directly. After Init or Reset the request equals the current
// index, so TryTransition would do nothing.
void AnimPlayerStateMachine::StartTransition()
{
    AnimPlayerState* current = GetCurrentState();
    if (!current)
        return;
    current->Enter(GetState(mPrevious));
    current->Play(BlendTime(mPrevious, mCurrent), BlendTime(mCurrent, current->mNext), 0.0f, 0);
}

// A pending request is tried before the current state is updated, so a state entered now is
// updated in the same call. Returns 4 without a current state, 0 while it runs on and 2 when it
// had played out.
int32_t AnimPlayerStateMachine::Update()
{
    TryTransition();
    AnimPlayerState* current = GetCurrentState();
    if (!current)
        return 4;
    if (current->Update())
    {
        TryEndAnimation(current);
        return 0;
    }
    // Played out: the state-over event goes first, then the next state runs this frame.
    const int32_t next = current->mNext;
    current->NotifyOver();
    SetRequest(next, 0);
    TryTransition();
    // Called after the attempt whether or not the state changed, so the callback must compare the
    // two states itself.
    if (mChange)
        mChange(GetCurrentState(), GetState(mPrevious), GetActor(), mChangeData);
    return 2;
}

int32_t AnimPlayerStateMachine::TryEndAnimation(AnimPlayerState* state)
{
    // The delay counts from the state's latest start time, and the phase must be 2, so the end
    // animation runs at most once for each Play.
    if (state->mEndAnimation == kNoAnimState || state->mEndPhase != 2 ||
        Now() - state->mStartTime < state->mEndDelay)
        return 0;
    HbInputManager* input = HbInputManager::Instance();
    HbInputAction* action = input ? input->FindAction("SHOOT_CLICK") : nullptr;
    if (!action || !action->IsTriggered())
        return 0;
    // The state is entered again with itself as the previous one, which renews its status and lock
    // for the end animation.
    if (!state->Enter(state))
        return 0;
    state->Prepare(0.3f);
    AnimPlayerState* requested = GetState(mRequested);
    state->PlayEnd(0.3f, BlendTime(mRequested, requested ? requested->mNext : 0), 0.0f);
    PlayStateSound(state);
    return 1;
}

int32_t AnimPlayerStateMachine::TryTransition()
{
    if (mRequested == mCurrent)
        return 0;
    if (mStates.empty())
        return 3;
    if (!GetActor())
        return 4;
    AnimPlayerState* current = GetCurrentState();
    AnimPlayerState* requested = GetState(mRequested);
    if (current && current->mPlayKind == 4)
        current->Rearm();
    // State 1 and exclusive states skip the delay, minimum time and lock checks, so they can
    // interrupt a locked state.
    if (mRequested != 1 && !(requested && requested->mExclusive))
    {
        const int64_t now = Now();
        // With a re-entry delay of 2 s, a state last started 1.5 s ago is held back with 5. The
        // request is kept, not dropped.
        if (requested && now - requested->mStartTime < requested->mReentryDelay)
            return 5;
        if (current && (now - current->mStartTime < current->mMinimumDuration || current->mLock == 1))
            return 5;
    }
    return DoTransition();
}

void AnimPlayerStateMachine::Swap()
{
    // The old state must be fetched before mCurrent changes, as its sound is stopped below.
    AnimPlayerState* old = GetCurrentState();
    mPrevious = mCurrent;
    mCurrent = mRequested;
    if (old && old->mSoundChannel != -1)
    {
        // Once the state's sound ended its channel may play another's (a shot, a step).
        if (old->mSound && old->mSound->IsPlayedOn(old->mSoundChannel))
            FSOUND_StopSound(old->mSoundChannel);
        old->mSoundChannel = -1;
    }
    if (AnimPlayerState* now = GetCurrentState())
        PlayStateSound(now);
    // A parameter serves one transition, so it has to be handed to Play before Swap is called.
    mParameter = 0;
}

int32_t AnimPlayerStateMachine::DoTransition()
{
    AnimPlayerState* r = GetState(mRequested);
    AnimPlayerState* c = GetCurrentState();
    // No state exists at the requested index: the current one is left and faded, and the machine
    // then has no current state, so its Update returns 4 until another request succeeds.
    if (!r)
    {
        if (c && c->Leave())
            c->ReleaseProfile();
        if (c)
            c->Prepare(BlendTime(mCurrent, mRequested));
        Swap();
        return 2;
    }
    if (!c)
    {
        if (r->Enter(nullptr))
        {
            r->Play(BlendTime(mCurrent, mRequested), BlendTime(mRequested, r->mNext), 0.0f, mParameter);
            Swap();
            ApplyTransition();
        }
        // If Enter refused, the index still becomes current without an animation, which settles
        // the request. After a successful Swap this changes nothing.
        mCurrent = mRequested;
        return 0;
    }
    // The new state is asked before the old one is left. On a refusal the request is dropped and
    // the current state plays on undisturbed.
    if (!r->Enter(c))
    {
        mRequested = mCurrent;
        return 0;
    }
    c->Leave();
    if (r->mAnimState != c->mAnimState)
    {
        const float blendOut = BlendTime(mRequested, r->mNext);
        float blendIn;
        float start = 0.0f;
        // A pair listed in the sync table, in either direction, supplies the blend-in time and
        // also makes the new animation start at the old channel's time. This must be read before
        // Prepare and while mCurrent still names the old state.
        if (FindReal(mSync, Key(mCurrent, mRequested), blendIn) || FindReal(mSync, Key(mRequested, mCurrent), blendIn))
        {
            // The new animation continues in step with the old one.
            RdAnimChannel* channel = c->GetChannel();
            start = channel ? channel->GetTime() : 0.0f;
        }
        else
            blendIn = BlendTime(mCurrent, mRequested);
        c->Prepare(blendIn);
        r->Play(blendIn, blendOut, start, mParameter);
        Swap();
        ApplyTransition();
        return 2;
    }
    // The same animation goes on playing; only its looping changes with the play kinds.
    Swap();
    RdAnimChannel* channel = r->GetChannel();
    // The new state takes over the running channel from the shared slot, so its own loop handling
    // can find it.
    r->mChannel.Assign(channel);
    if (channel && c->mPlayKind == 0 && r->mPlayKind != 0)
    {
        channel->SetLoop(1);
        channel->RemoveCallback(AnimPlayerState::OnEventTime, r->mEventTime);
    }
    else if (channel && c->mPlayKind != 0 && r->mPlayKind == 0)
    {
        channel->SetLoop(0);
        // An event time already passed would not be reached again without looping. With the event
        // at 1.5 s, a channel at 1.8 s ends the state now, while one at 1.0 s gets the callback.
        if (channel->GetTime() > Seconds(r->mEventTime))
            r->mStatus = AnimPlayerState::kOver;
        else if (r->mEventTime >= 0)
            channel->AddTimedCallback(AnimPlayerState::OnEventTime, r, r->mEventTime);
    }
    return 2;
}

// ---- AnimPlayerRequestStack ------------------------------------------------------------------------

AnimPlayerRequestStack::AnimPlayerRequestStack()
{
    // The records are allocated once and then just change slots. The first mCount slots are the
    // pending requests, oldest first; the rest are spare, and no slot is ever empty.
    for (Request*& request : mRequests)
        request = new Request{0, 0, 0};
}

AnimPlayerRequestStack::~AnimPlayerRequestStack()
{
    for (Request* request : mRequests)
        delete request;
}

int32_t AnimPlayerRequestStack::Push(int32_t state, int32_t kind)
{
    if (kind == kReplace)
    {
        // Replacing drops the newest request and then pushes normally, duplicate check included.
        // With 4 and 7 waiting, replacing by 4 removes 7 and returns 0, as 4 is now the newest.
        if (mCount > 0)
            --mCount;
        kind = kPush;
    }
    if (kind == kPush)
    {
        if (mCount > kCapacity || (mCount > 0 && mRequests[size_t(mCount - 1)]->state == state))
            return 0;
        if (mCount == kCapacity)
            return 0; // full: dropped, and the caller is told
        *mRequests[size_t(mCount++)] = {state, Now(), kPush};
        return 1;
    }
    if (kind == kUrgent)
    {
        // Unlike a push, an urgent request is compared with the front, where it would be placed.
        if (mCount > 0 && mRequests[0]->state == state)
            return 0;
        if (mCount == kCapacity)
            return 0;
        // The record past the newest moves to the front.
        Request* record = mRequests[size_t(mCount)];
        for (int32_t i = mCount; i > 0; --i)
            mRequests[size_t(i)] = mRequests[size_t(i - 1)];
        mRequests[0] = record;
        *record = {state, Now(), kUrgent};
        ++mCount;
        return 1;
    }
    return 1;
}

void AnimPlayerRequestStack::DropOldest()
{
    if (mCount == 0)
        return;
    Request* oldest = mRequests[0];
    for (int32_t i = 1; i < kCapacity; ++i)
        mRequests[size_t(i - 1)] = mRequests[size_t(i)];
    // The freed record goes behind all others to be reused. It is not deleted, so the reference
    // held in Process stays valid.
    mRequests[kCapacity - 1] = oldest;
    --mCount;
}

int32_t AnimPlayerRequestStack::WholeBodyChannels() const
{
    RdAnimMotor* motor = mActor ? mActor->GetAnimMotor() : nullptr;
    if (!motor)
        return 0;
    return CountWholeBodyChannels(motor);
}

// Handles at most the oldest request and returns 1 if it was handed to the machine. The transition
// itself is left to the machine's next attempt.
int32_t AnimPlayerRequestStack::Process()
{
    if (mCount == 0 || !mMachine)
        return 0;
    const Request& oldest = *mRequests[0];
    // A request older than half a second is discarded. The one behind it has to wait for the next
    // call.
    if (double(Now() - oldest.time) > double(HbPerformanceFrequency()) * 0.5)
    {
        DropOldest();
        return 0;
    }
    // State 0 is passed on without asking whether it exists or whether a cross-fade is running.
    if (oldest.state == 0)
    {
        mMachine->SetRequest(0, 0);
        DropOldest();
        return 1;
    }
    if (oldest.kind == kUrgent)
    {
        mMachine->SetRequest(oldest.state, 0);
        // An urgent request makes those waiting behind it void, so the whole stack is emptied. The
        // records stay allocated in their slots.
        mCount = 0;
        return 1;
    }
    // An ordinary request waits while two whole-body channels are blending, so that a third does
    // not join them. It holds back those behind it until it is accepted or expires.
    if (mMachine->GetState(oldest.state) && WholeBodyChannels() < 2)
    {
        mMachine->SetRequest(oldest.state, 0);
        DropOldest();
        return 1;
    }
    return 0;
}
