// The move and static animation players on a walker holding a weapon: what a state plays
// (the weapon's record, the variant pick), the five play kinds over real channels, the upper
// body taken from and given back to the whole-body channel, the speed rate, the state-over
// events, the move machine's settings for its controller, the pools and the functions on an
// animated actor.
#include "animmovectrl.h"
#include "fmod3.h"
#include "fmod3testhooks.h"
#include "frame.h"
#include "hbclock.h"
#include "hbresource.h"
#include "moveanimplayerstate.h"
#include "rdanimchannel.h"
#include "rdanimmotor.h"
#include "rdanimrequest.h"
#include "rdanimset.h"
#include "renderer_fixture.h"
#include "scriptworldmanager.h"
#include "staticanimplayerstate.h"
#include "tsanimactorctrl.h"
#include "tsfmod_fixture.h"
#include "tsfmodsound.h"
#include "tsheroactor.h"
#include "tssendevent.h"
#include "w3danimobject.h"
#include "walker_fixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

namespace
{
using walkertest::kAllProfile;
using walkertest::kHighPart;

/// Animation states of the weapon's records and the animation-set cells they lead to.
constexpr int32_t kWalkState = 20;
constexpr int32_t kAimState = 30;
constexpr int32_t kKind = 3;
constexpr int32_t kWalkCell = 7;
constexpr int32_t kAimCell = 8;

// Drives the two players of one armed walker by hand: a test fills the weapon's cells with
// variants, adds states to a machine, asks for one and steps time with Frame. What happened is
// then read from the state, its channel and the motor. The game clock, the animation sets and the
// script world are shared with code outside the fixture, so SetUp and TearDown put them in order
// around each test.
class Players : public renderertest::RendererTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion in the base class only returns from the base class's own function, so
        // the failure has to be asked for before anything is built on top of it.
        RendererTest::SetUp();
        if (HasFatalFailure())
            return;
        Started();
        HbGameClock* clock = HbGameClock::Instance();
        // The game time counts performance-counter ticks, so this is 1000 s. Starting well above
        // zero keeps "just started" apart from "time zero"; the entry-delay test sets the clock to
        // 0 itself.
        clock->mGameTime = 1000 * HbPerformanceFrequency();
        clock->mStepSeconds = 0.0f;
        mWorld = new ScriptWorldManager();
        // The sets outlive a single test. Emptying them means a test finds only the variants it
        // adds, which the "empty cell" check further down depends on.
        AnimSetFreeAll();
        mWalk = mAnims.Add("T_WALK_ANM", {0, 0, 120});
        mWalk2 = mAnims.Add("T_WALK2_ANM", {0, 0, 60});
        mAim = mAnims.Add("T_AIM_ANM", {0, 0, 0}, 1.0f, 30.0f);
        ASSERT_NE(mWalk, nullptr);
        ASSERT_NE(mAim, nullptr);
        mActor = walkertest::MakeWalker();
        ASSERT_NE(mActor, nullptr);
        // Variants are picked by family, so those added for HeroEnemyFamily are the ones this
        // walker can play.
        mActor->mFamily = HeroEnemyFamily;
        mWeapon = new walkertest::ContactWeapon();
        // The fixture's own reference: tests take the weapon out of the walker's hand and give it
        // back, and it must outlive that.
        mWeapon->AddRef();
        mActor->SetWeapon(mWeapon);
        mWeapon->GetAnimation(kWalkState)->SetAnimation(kKind, kWalkCell);
        // The event fraction is a share of the animation's length: 0.5 of the 1 s walk puts the
        // event time at 0.5 s, the number the play-kind cases are worked out from.
        mWeapon->GetAnimation(kWalkState)->SetEventFraction(0.5f);
        mWeapon->GetAnimation(kAimState)->SetAnimation(kKind, kAimCell);
        mWeapon->GetAnimation(kAimState)->SetEventFraction(0.5f);
        mMove = mActor->GetMovePlayer();
        mStatic = mActor->GetStaticPlayer();
        mMove->Init(8, mActor, 0);
        mStatic->Init(4, mActor, 0);
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp stopped at a failed assertion, so the actor and the weapon
        // may still be null here. The actor goes before the things it uses: weapon, animation
        // sets, script world.
        if (mActor)
            mActor->Release();
        if (mWeapon)
            mWeapon->Release();
        AnimSetFreeAll();
        delete mWorld;
        RendererTest::TearDown();
    }

    /// A new state of the class in the machine's slot, playing the animation state.
    template <typename State>
    State* AddState(AnimPlayerStateMachine* machine, int32_t slot, int32_t animState, int32_t kind,
                    int32_t profile = kAllProfile)
    {
        AnimPlayerStateDesc desc;
        // The slot doubles as the state's value, the number a state-over event carries.
        desc.value = slot;
        desc.actor = mActor;
        desc.machine = machine;
        desc.animState = animState;
        desc.boneProfile = profile;
        desc.playKind = kind;
        State* state = State::Allocate();
        state->Init(desc);
        // From here the machine is what keeps the state; tests hold on to the returned pointer
        // just to set fields and read results, and do not release it.
        machine->SetState(slot, state);
        return state;
    }

    /// One frame: both players, then the model's motor.
    void Frame(float seconds)
    {
        // Clock time and step length have to move together, since ticks time the events and delays
        // while the step is in seconds. The tick count is cut to a whole number: at a million
        // ticks a second, 0.05 s adds 50000.
        HbGameClock* clock = HbGameClock::Instance();
        clock->mGameTime += int64_t(double(seconds) * double(HbPerformanceFrequency()));
        clock->mStepSeconds = seconds;
        // The players go first because they start, split and fade channels; the motor then
        // advances those channels within the same frame.
        mMove->Update();
        mStatic->Update();
        Motor().Update();
    }
    /// Frames of 0.05 s until the machine leaves the state or the time is up; the seconds
    /// played.
    float PlayUntilLeft(AnimPlayerStateMachine* machine, int32_t state, float limit)
    {
        // The frame in which the state is left is counted too, so the result can lie up to one
        // 0.05 s step past the true moment. A result at the limit means the state was still
        // current.
        float played = 0.0f;
        while (machine->GetCurrentStateIndex() == state && played < limit)
        {
            Frame(0.05f);
            played += 0.05f;
        }
        return played;
    }

    void PlayFor(float seconds)
    {
        // Runs whole frames until their sum reaches the length, so the time played can exceed it
        // by part of a frame, or by one frame through float rounding. Tests therefore keep their
        // checks well away from the exact moment.
        for (float played = 0.0f; played < seconds; played += 0.05f)
            Frame(0.05f);
    }

    // The cast is unchecked: it relies on the walker's node being a W3dAnimObject.
    RdAnimMotor& Motor() { return static_cast<W3dAnimObject*>(mActor->GetNode())->GetMotor(); }
    RdAnimChannel* Channel(AnimPlayerState* state)
    {
        // Null when the state's handle holds no channel, so callers assert on the result before
        // they use it. Call it again after a replay, because the state may by then have another
        // channel.
        return state->mChannel.IsValid() ? HbCastTo<RdAnimChannel>(state->mChannel.GetObject()) : nullptr;
    }

    // Created in SetUp and deleted in TearDown; the event test reads its queue.
    ScriptWorldManager* mWorld = nullptr;
    walkertest::Animations mAnims;
    RdAnimation* mWalk = nullptr;
    RdAnimation* mWalk2 = nullptr;
    RdAnimation* mAim = nullptr;
    walkertest::Walker* mActor = nullptr;
    walkertest::ContactWeapon* mWeapon = nullptr;
    // Both machines are got from the actor and go with it, so they are not released here and must
    // not be used once the actor is released.
    AnimPlayerStateMachine* mMove = nullptr;
    AnimPlayerStateMachine* mStatic = nullptr;
};

// Calls PlayAnimation directly instead of going through a request, so that its return value and
// each field it sets can be checked without a machine transition in between.
TEST_F(Players, PlayAnimationTakesTheHeldWeaponsRecordAndTheVariantOfTheActorsFamily)
{
    // The first variant is for another family: the second is played.
    AnimSetAddVariant(kKind, kWalkCell, "T_WALK2_ANM", 1, 2, 1.0f, HeroFamily);
    AnimSetAddVariant(kKind, kWalkCell, "T_WALK_ANM", 1, 2, 1.0f, HeroEnemyFamily);
    // A quarter of the 1 s animation: the start offset below comes out as 0.25 s, and the channel
    // begins at that time.
    mWeapon->GetAnimation(kWalkState)->SetStartFraction(0.25f);
    mWeapon->GetAnimation(kWalkState)->SetParameter(0.75f);
    auto* state = AddState<MoveAnimPlayerState>(mMove, 2, kWalkState, 1);
    state->mVariantCursor = 1;

    ASSERT_EQ(state->PlayAnimation(kWalkState, 0.1f, 0.2f, 0.0f, 0), 1);
    RdAnimChannel* channel = Channel(state);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetAnimation(), mWalk);
    EXPECT_EQ(mMove->GetAnimHandle(kWalkState)->GetObject(), channel) << "the machine's handle";
    EXPECT_EQ(channel->GetBones().mId, kAllProfile);
    EXPECT_EQ(channel->GetLoop(), 1) << "kind 1 loops";
    // Start and event times are fractions of the first variant (1 s); the record's parameter
    // scales the weapon; a contact weapon has no end phase to wait for.
    const double f = double(HbPerformanceFrequency());
    // Offsets and event times are kept in ticks; dividing by the frequency gives seconds.
    EXPECT_NEAR(double(state->mStartOffset) / f, 0.25, 1e-6);
    EXPECT_NEAR(double(state->mEventTime) / f, 0.5, 1e-6);
    EXPECT_NEAR(channel->GetTime(), 0.25f, 1e-4f);
    ASSERT_EQ(mWeapon->mScaled.size(), 1u);
    EXPECT_FLOAT_EQ(mWeapon->mScaled[0], 0.75f);
    EXPECT_EQ(state->mEndPhase, 1);
    EXPECT_FLOAT_EQ(state->mBlendOut, 0.2f);
    // A start inside the first variant's length wins over the record's fraction.
    ASSERT_EQ(state->PlayAnimation(kWalkState, 0.1f, 0.2f, 0.6f, 0), 1);
    EXPECT_NEAR(double(state->mStartOffset) / f, 0.6, 1e-6);
    // An exclusive state first fades out everything the motor plays.
    RdAnimChannel* other = Motor().PlayAnim(mAim, kAllProfile, 0.0f);
    ASSERT_NE(other, nullptr);
    Frame(0.05f);
    state->mExclusive = 1;
    ASSERT_EQ(state->PlayAnimation(kWalkState, 0.1f, 0.2f, 0.0f, 0), 1);
    // A ramp target of 0 means the channel is on its way out. The state's own channel must aim
    // above 0, which shows that the fading comes before the new channel is started.
    EXPECT_EQ(other->GetRampTo(), 0.0f);
    EXPECT_GT(Channel(state)->GetRampTo(), 0.0f) << "but its own new channel";
    state->mExclusive = 0;

    // A shooting weapon leaves the end phase at 0.
    auto* gun = new walkertest::ShootWeapon();
    gun->AddRef();
    gun->GetAnimation(kWalkState)->SetAnimation(kKind, kWalkCell);
    mActor->SetWeapon(gun);
    ASSERT_EQ(state->PlayAnimation(kWalkState, 0.1f, 0.2f, 0.0f, 0), 1);
    EXPECT_EQ(state->mEndPhase, 0);

    // No weapon in hand, or no variant in the record's cell: nothing plays.
    mActor->SetWeapon(nullptr);
    // The test's reference is dropped after the gun has left the actor's hand, so neither side is
    // left using it.
    gun->Release();
    EXPECT_EQ(state->PlayAnimation(kWalkState, 0.1f, 0.2f, 0.0f, 0), 0);
    mActor->SetWeapon(mWeapon);
    // The aim has a record, but no variant was added to its cell; state 90 has no record at all.
    // Both end in 0, like the empty hand above.
    EXPECT_EQ(state->PlayAnimation(kAimState, 0.1f, 0.2f, 0.0f, 0), 0) << "empty cell";
    EXPECT_EQ(state->PlayAnimation(90, 0.1f, 0.2f, 0.0f, 0), 0) << "no record";
}

// The times follow from a 1 s animation with its event at 0.5 s. Kind 0 ends at 0.5; kind 2 with 3
// plays two full loops and half of the third, 2.5; kind 4 ends a blend-out of 0.25 before the end,
// 0.75.
TEST_F(Players, PlayKindsEndOnceAtTheEventTimeAfterPLoopsAfterTheirTimerOrNever)
{
    AnimSetAddVariant(kKind, kWalkCell, "T_WALK_ANM", 2, 3, 1.0f, HeroEnemyFamily);
    AnimSetAddVariant(kKind, kWalkCell, "T_WALK_ANM", 2, 3, 1.0f, HeroEnemyFamily);
    struct Case
    {
        const char* what;
        int32_t kind;
        // Handed over with the request; for kind 2 it is the number of loops, and 0 leaves the
        // loops uncounted.
        int32_t parameter;
        float blendOut;
        float endsAfter; ///< seconds; 0 never within 4 s
    };
    const Case cases[] = {
        {"kind 0: over at the event time", 0, 0, 0.0f, 0.5f},
        {"kind 1: loops until left", 1, 0, 0.0f, 0.0f},
        {"kind 2 with 3: the third loop's event time", 2, 3, 0.0f, 2.5f},
        {"kind 2 without a parameter never counts", 2, 0, 0.0f, 0.0f},
        {"kind 4, held by its lock for a waiting request: the blend-out before the end", 4, 0, 0.25f, 0.75f},
    };
    for (const Case& c : cases)
    {
        // Sets the machine up afresh, so that no state or request of the previous case carries
        // over.
        mMove->Init(8, mActor, 0);
        auto* state = AddState<MoveAnimPlayerState>(mMove, 2, kWalkState, c.kind);
        // Gives the machine somewhere to go: once the animation is over it leaves slot 2, which is
        // what PlayUntilLeft watches for.
        state->mDefaultNext = 3; // an empty slot
        // Kind 4 is tested with a request already waiting; without the lock that request could
        // take the state away before the animation had played.
        state->mLockOnEnter = c.kind == 4 ? 1 : 0;
        mMove->SetRequest(2, c.parameter);
        // The first frame makes the transition; the blend out is the state's.
        Frame(0.0f);
        // Set after the transition and not before it, because starting the animation writes the
        // state's blend-out.
        state->mBlendOut = c.blendOut;
        ASSERT_EQ(mMove->GetCurrentStateIndex(), 2) << c.what;
        if (c.kind == 4)
            mMove->SetRequest(3, 0);
        // 4 s is beyond the latest expected end of 2.5 s, so a state still current by then counts
        // as one that does not end by itself.
        const float played = PlayUntilLeft(mMove, 2, 4.0f);
        if (c.endsAfter == 0.0f)
            EXPECT_EQ(mMove->GetCurrentStateIndex(), 2) << c.what;
        else
            EXPECT_NEAR(played, c.endsAfter, 0.051f) << c.what;
        // Takes away this case's channels, so the next one starts on an empty motor.
        Motor().RemoveAllChannels();
    }
}

// Two loops of a 1 s animation make 2 s before the change. The test looks at about 1.9 s, when the
// first channel must still be there, and again at about 2.1 s, when the next variant must have
// replaced it on a new channel.
TEST_F(Players, KindThreeReplaysANewVariantAfterItsCountOfLoops)
{
    // Two variants of 2 loops each.
    AnimSetAddVariant(kKind, kWalkCell, "T_WALK_ANM", 2, 3, 1.0f, HeroEnemyFamily);
    AnimSetAddVariant(kKind, kWalkCell, "T_WALK2_ANM", 2, 3, 1.0f, HeroEnemyFamily);
    auto* state = AddState<MoveAnimPlayerState>(mMove, 2, kWalkState, 3);
    mMove->SetRequest(2, 0);
    Frame(0.0f);
    RdAnimChannel* first = Channel(state);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetAnimation(), mWalk);
    // The timer is what brings the replay about, so it must be armed as soon as the state is
    // entered.
    EXPECT_TRUE(state->mTimerArmed);
    PlayFor(1.9f);
    EXPECT_EQ(Channel(state), first) << "still the first two loops";
    PlayFor(0.2f);
    RdAnimChannel* second = Channel(state);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetAnimation(), mWalk2) << "the next variant";
    EXPECT_LT(first->GetRampTo(), first->GetRampFrom()) << "the old loops fade out";
    EXPECT_EQ(mMove->GetCurrentStateIndex(), 2) << "the state goes on";
}

// Both callbacks are asked at the end of a loop: mChoose can switch the animation while the state
// stays current, and mCanContinue can end the state.
TEST_F(Players, LoopEndsChangeTheAnimationTheChooseCallbackPicks)
{
    AnimSetAddVariant(kKind, kWalkCell, "T_WALK_ANM", 1, 2, 1.0f, HeroEnemyFamily);
    AnimSetAddVariant(kKind, kAimCell, "T_AIM_ANM", 1, 2, 1.0f, HeroEnemyFamily);
    auto* state = AddState<MoveAnimPlayerState>(mMove, 2, kWalkState, 1);
    mMove->SetRequest(2, 0);
    Frame(0.0f);
    RdAnimChannel* walk = Channel(state);
    ASSERT_NE(walk, nullptr);
    // From now on every loop end picks the aim.
    state->mChoose = [](AnimPlayerState*, TsAnimActor*, void*) { return kAimState; };
    // Just past the first loop end at 1 s, the first moment at which the new choice can show.
    PlayFor(1.1f);
    RdAnimChannel* aim = Channel(state);
    ASSERT_NE(aim, nullptr);
    EXPECT_EQ(aim->GetAnimation(), mAim);
    EXPECT_EQ(state->mAnimState, kAimState);
    EXPECT_LT(walk->GetRampTo(), walk->GetRampFrom());

    // A can-continue callback that answers 0 ends the state at the next loop end.
    state->mCanContinue = [](AnimPlayerState*, TsAnimActor*, void*) { return 0; };
    state->mDefaultNext = 3;
    // The state is already current, so its next state is set directly as well; setting the default
    // alone is what the tests do before a state is entered.
    state->mNext = 3;
    const float played = PlayUntilLeft(mMove, 2, 2.0f);
    EXPECT_NE(mMove->GetCurrentStateIndex(), 2);
    // One further loop end is enough: the aim began at about 1 s and had run for a moment, so the
    // state must be gone well before the 2 s limit.
    EXPECT_LT(played, 1.3f);
}

// Follows the bones of a four-bone walker: the walk holds all four, the aim takes two and leaves
// two, and after the aim the walk's mask must equal the one kept from the start.
TEST_F(Players, AStaticStateTakesTheUpperBodyOffTheWalkAndGivesItBack)
{
    AnimSetAddVariant(kKind, kWalkCell, "T_WALK_ANM", 1, 2, 1.0f, HeroEnemyFamily);
    AnimSetAddVariant(kKind, kAimCell, "T_AIM_ANM", 1, 2, 1.0f, HeroEnemyFamily);
    auto* walk = AddState<MoveAnimPlayerState>(mMove, 2, kWalkState, 1);
    auto* aim = AddState<StaticAnimPlayerState>(mStatic, 2, kAimState, 1, kHighPart);
    mMove->SetRequest(2, 0);
    Frame(0.0f);
    // Gives the walk time to gain weight before it is split; the count below looks for a channel
    // that ramps down, which takes a weight above its target.
    Frame(0.2f);
    RdAnimChannel* body = Channel(walk);
    ASSERT_NE(body, nullptr);
    const uint64_t whole = body->GetBones().mMask;
    EXPECT_EQ(body->GetBones().mBoneCount, 4);

    mStatic->SetRequest(2, 0);
    Frame(0.05f);
    RdAnimChannel* upper = Channel(aim);
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->GetBones().mId, kHighPart);
    EXPECT_EQ(upper->GetBones().mBoneCount, 2);
    EXPECT_EQ(body->GetBones().mBoneCount, 2) << "the walk keeps the legs";
    // No bone may belong to both channels, or walk and aim would both drive it at full strength.
    EXPECT_EQ(body->GetBones().mMask & upper->GetBones().mMask, 0u);
    EXPECT_EQ(Motor().GetKilledProfileCount(), 1);
    // The walk's upper body goes on a split channel that fades out under the aim.
    int32_t fading = 0;
    // Looks for channels on the upper-body profile, other than the aim's own, whose ramp goes
    // down. Exactly one is expected: the part split off the walk.
    for (int32_t i = 0; i < Motor().GetAnimChannelCount(); ++i)
    {
        RdChannel* c = Motor().GetAnimChannel(i);
        if (c != upper && c->GetBones().mId == kHighPart && c->GetRampTo() < c->GetRampFrom())
            ++fading;
    }
    EXPECT_EQ(fading, 1);
    EXPECT_TRUE(aim->HasProfile());

    // Leaving for no state gives the bones back; the aim then blends last.
    mStatic->SetRequest(0, 0);
    Frame(0.05f);
    EXPECT_EQ(mStatic->GetCurrentStateIndex(), 0);
    EXPECT_EQ(body->GetBones().mMask, whole);
    EXPECT_EQ(Motor().GetKilledProfileCount(), 0);
    EXPECT_FALSE(aim->HasProfile());
    EXPECT_EQ(upper->mOverlay, 1);
}

// The rate is not a straight line between its ends: a factor of 0.5 gives 0.55, where a straight
// line from 0.4 to 1 would give 0.7. Factors above 1 are held at 1.
TEST_F(Players, TheSpeedRateSettlesBetweenFortyAndAHundredPercent)
{
    AnimSetAddVariant(kKind, kWalkCell, "T_WALK_ANM", 1, 2, 1.0f, HeroEnemyFamily);
    const struct
    {
        float factor;
        float rate;
    } cases[] = {{0.0f, 0.4f}, {0.5f, 0.55f}, {1.0f, 1.0f}, {3.0f, 1.0f}};
    for (const auto& c : cases)
    {
        mMove->Init(8, mActor, 0);
        auto* walk = AddState<MoveAnimPlayerState>(mMove, 2, kWalkState, 1);
        walk->EnableSpeedRate(1);
        mActor->mMovementFactor = c.factor;
        mMove->SetRequest(2, 0);
        Frame(0.0f);
        // One second in small steps, because the rate moves towards its target over time instead
        // of jumping there.
        for (int i = 0; i < 60; ++i)
            Frame(1.0f / 60.0f);
        RdAnimChannel* channel = Channel(walk);
        ASSERT_NE(channel, nullptr);
        EXPECT_NEAR(channel->GetSpeedFactor(), c.rate, 1e-3f) << "factor " << c.factor;
        Motor().RemoveAllChannels();
    }
    mActor->mMovementFactor = 1.0f;
}

// Ends the states by calling NotifyOver directly, with no machine behind them. The events carry
// the value given at Init, 7 for the move state and 9 for the static one, and name the actor as
// both sender and target.
TEST_F(Players, PlayedOutStatesTellNonHeroesWith517And518AndAlwaysClearTheLock)
{
    auto* hero = new TsHeroActor();
    hero->AddRef();
    // The hero first: the queue stays empty for it.
    for (TsAnimActor* actor : {static_cast<TsAnimActor*>(hero), static_cast<TsAnimActor*>(mActor)})
    {
        AnimPlayerStateDesc desc;
        desc.actor = actor;
        desc.value = 7;
        MoveAnimPlayerState* move = MoveAnimPlayerState::Allocate();
        StaticAnimPlayerState* still = StaticAnimPlayerState::Allocate();
        // These states are in no machine, so the test holds the references itself and gives them
        // up at the end of each round.
        move->AddRef();
        still->AddRef();
        move->Init(desc);
        // The same description is used again with another value; the first state has taken its 7
        // at Init and keeps it.
        desc.value = 9;
        still->Init(desc);
        move->mLock = still->mLock = 1;
        move->NotifyOver();
        still->NotifyOver();
        EXPECT_EQ(move->mLock, 0);
        EXPECT_EQ(still->mLock, 0);
        if (actor == hero)
            EXPECT_EQ(mWorld->GetQueuedCount(), 0) << "the hero is not told";
        else
        {
            ASSERT_EQ(mWorld->GetQueuedCount(), 2);
            const TsSendEvent* first = mWorld->GetQueuedEvent(0);
            const TsSendEvent* second = mWorld->GetQueuedEvent(1);
            EXPECT_EQ(first->id, 517);
            EXPECT_EQ(first->target, actor);
            EXPECT_EQ(first->sender, actor);
            EXPECT_FLOAT_EQ(first->value, 7.0f);
            EXPECT_EQ(second->id, 518);
            EXPECT_FLOAT_EQ(second->value, 9.0f);
        }
        move->Release();
        still->Release();
    }
    hero->Release();
}

// The two states and the defaults use different modes and flags, so the controller's values alone
// tell whose settings are in force after each step.
TEST_F(Players, TheMoveMachineMovesByItsStateByAFadingStateOfHigherPriorityOrByItsDefaults)
{
    AnimSetAddVariant(kKind, kWalkCell, "T_WALK_ANM", 1, 2, 1.0f, HeroEnemyFamily);
    AnimSetAddVariant(kKind, kAimCell, "T_AIM_ANM", 1, 2, 1.0f, HeroEnemyFamily);
    AnimMoveCtrl* controller = mActor->GetMoveController();
    auto* strike = AddState<MoveAnimPlayerState>(mMove, 2, kWalkState, 1);
    auto* stand = AddState<MoveAnimPlayerState>(mMove, 3, kAimState, 1);
    strike->mMoveMode = 3;
    strike->mMoveFlags = 0x70;
    strike->mMaxStep = 50.0f;
    // The other state keeps its initial priority, so 1 is enough to outrank it; setting this back
    // to 0 later makes the two equal.
    strike->mPriority = 1;
    stand->mMoveMode = 1;
    stand->mMoveFlags = 0x20;
    stand->mMaxStep = 5.0f;

    // No current state: the defaults, which the timed animations' record sets.
    TsAnimActorSetMoveDefaults(mActor, 0x1010, FLT_MAX);
    Frame(0.0f);
    EXPECT_EQ(controller->GetMode(), 0u);
    EXPECT_EQ(controller->GetMoveFlags(), 0x1010u);

    mMove->SetRequest(2, 0);
    Frame(0.05f);
    Frame(0.05f);
    EXPECT_EQ(controller->GetMode(), 3u);
    EXPECT_EQ(controller->GetMoveFlags(), 0x70u);

    // The strike fades out with a higher priority: it keeps the movement until it is gone.
    mMove->SetRequest(3, 0);
    Frame(0.05f);
    // The new state is already current here, although the controller still moves by the fading
    // one: being current and deciding the movement are separate things.
    ASSERT_EQ(mMove->GetCurrentStateIndex(), 3);
    EXPECT_EQ(controller->GetMoveFlags(), 0x70u);
    strike->mPriority = 0;
    Frame(0.02f);
    EXPECT_EQ(controller->GetMoveFlags(), 0x20u) << "equal priority: the current state";
    EXPECT_EQ(controller->GetMode(), 1u);

    // A timed animation's "none" is state 0: the defaults again.
    EXPECT_EQ(TsAnimActorPlayTimedAnim(mActor, 0), 2);
    Frame(0.02f);
    EXPECT_EQ(mMove->GetCurrentStateIndex(), 0);
    EXPECT_EQ(controller->GetMoveFlags(), 0x1010u);

    // Through the animation requests: the move machine leaves its state for the request's
    // animation and moves by the request's flags.
    mMove->SetRequest(3, 0);
    Frame(0.05f);
    ASSERT_EQ(mMove->GetCurrentStateIndex(), 3);
    // The requests reach the actor's move machine through these hooks, so they must be in place
    // before AnimRequestPlay is called.
    TsAnimActorInstallRequestHooks();
    ASSERT_EQ(AnimRequestPlay(mActor, "T_WALK_ANM", 1, 0x20, 0.1f, 0.1f, 0.0f, 1.0f, 0.0f), 0);
    // The machine has left its state as soon as the call returns, with no frame in between.
    EXPECT_EQ(mMove->GetCurrentStateIndex(), 0);
    Frame(0.02f);
    // The request's 0x20 arrives with 0x1000 added, and the 0x10 of the defaults is gone.
    EXPECT_EQ(controller->GetMoveFlags(), 0x1020u);
    EXPECT_EQ(controller->GetMode(), 0u);
}

// The delay of a state that has not played yet runs from the start of the entry, not from time
// zero. Otherwise it would already be over in the entry at 1000 s.
TEST_F(Players, AStateNotYetPlayedWaitsItsDelayFromTheEntrysStartAtEveryEntry)
{
    // The first entry, where the game clock starts at 0, and a later one after the clock ran on:
    // a state with a re-entry delay (a reload's 0.4 s) asked for in the entry's first frame
    // starts 0.4 s into either.
    AnimSetAddVariant(kKind, kWalkCell, "T_WALK_ANM", 1, 2, 1.0f, HeroEnemyFamily);
    HbGameClock* clock = HbGameClock::Instance();
    const int64_t second = HbPerformanceFrequency();
    for (const int64_t start : {int64_t(0), 1000 * second})
    {
        clock->mGameTime = start;
        // Comes after the clock is set, so that the entry begins at this case's time.
        mWorld->BeginEntry();
        mMove->Init(8, mActor, 0);
        // Multiplying before dividing keeps the whole-number tick count exact.
        AddState<MoveAnimPlayerState>(mMove, 2, kWalkState, 1)->mReentryDelay = second * 4 / 10;
        mMove->SetRequest(2, 0);
        int32_t frames = 0;
        while (mMove->GetCurrentStateIndex() != 2 && frames < 20)
        {
            Frame(0.05f);
            ++frames;
        }
        // 0.4 s in frames of 0.05 s is 8 frames; the state starts in the frame in which the delay
        // is just reached.
        EXPECT_EQ(frames, 8) << "entry at " << start / second << " s";
    }
}

// A refused request must leave no trace, so every bad case is played against the same running
// walk, whose state, channel count and weight are compared after a further frame.
TEST_F(Players, AnAnimationRequestRefusesTimesAndFractionsNoTickCountHoldsAndChangesNothing)
{
    AnimSetAddVariant(kKind, kWalkCell, "T_WALK_ANM", 1, 2, 1.0f, HeroEnemyFamily);
    auto* walk = AddState<MoveAnimPlayerState>(mMove, 2, kWalkState, 1);
    mMove->SetRequest(2, 0);
    // Long enough for the walk to finish blending in; its weight then stays the same from frame to
    // frame and can be compared exactly.
    PlayFor(1.0f);
    ASSERT_EQ(mMove->GetCurrentStateIndex(), 2);
    RdAnimChannel* playing = Channel(walk);
    ASSERT_NE(playing, nullptr);
    const float weight = playing->GetWeight();
    ASSERT_GT(weight, 0.0f);
    const int32_t channels = Motor().GetAnimChannelCount();
    TsAnimActorInstallRequestHooks();
    TimedAnimRequestsInit();

    const float nan = std::nanf("");
    struct Case
    {
        int32_t kind;
        float blend, start, end, duration;
    };
    // Each row spoils one kind of value: the blends (huge, NaN, negative, just over 3600 s), then
    // the start, then the end, and in the kind 2 rows the duration.
    const Case cases[] = {
        {0, 1e30f, 0.0f, 1.0f, 0.0f},   {0, nan, 0.0f, 1.0f, 0.0f},    {1, -0.5f, 0.0f, 1.0f, 0.0f},
        {1, 3600.5f, 0.0f, 1.0f, 0.0f}, {0, 0.1f, -1e30f, 0.5f, 0.0f}, {0, 0.1f, -0.1f, 0.5f, 0.0f},
        {0, 0.1f, 0.0f, nan, 0.0f},     {1, 0.1f, nan, 0.5f, 0.0f},    {0, 0.1f, 0.25f, 1e30f, 0.0f},
        {2, 0.1f, 0.0f, 1.0f, 1e30f},   {2, 0.1f, 0.0f, 1.0f, nan},    {2, 0.1f, 0.0f, 1.0f, -1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.blend << " " << c.start << " " << c.end << " "
                                        << c.duration);
        // 4 is the answer to a refusal, where an accepted request gives 0.
        EXPECT_EQ(AnimRequestPlay(mActor, "T_WALK_ANM", c.kind, 0x20, c.blend, c.blend, c.start, c.end, c.duration), 4);
        EXPECT_EQ(TimedAnimRequestsInUse(), 0);
        Frame(0.05f);
        EXPECT_EQ(mMove->GetCurrentStateIndex(), 2) << "the move machine keeps the actor";
        EXPECT_EQ(Motor().GetAnimChannelCount(), channels);
        EXPECT_EQ(playing->GetWeight(), weight) << "nothing fades";
    }
    // The motor's own fade applies the same rule to its time and answers 0 without touching a
    // channel.
    for (const float seconds : {1e30f, nan, -1.0f})
        EXPECT_EQ(Motor().FadeOutAllChannels(seconds), 0) << seconds;
    Frame(0.05f);
    EXPECT_EQ(playing->GetWeight(), weight);

    // The longest blend and the whole animation are taken.
    EXPECT_EQ(AnimRequestPlay(mActor, "T_WALK_ANM", 2, 0x20, 3600.0f, 3600.0f, 0.0f, 1.0f, 3600.0f), 0);
    EXPECT_EQ(TimedAnimRequestsInUse(), 1);
    // Goes with TimedAnimRequestsInit above and clears the request that was just accepted, so none
    // is left for later tests.
    TimedAnimRequestsFree();
}

// Checks that the functions on an actor pick the right one of its two players, and that a null
// actor is answered and not followed.
TEST_F(Players, TheActorsFunctionsReachItsTwoPlayers)
{
    AnimSetAddVariant(kKind, kWalkCell, "T_WALK_ANM", 1, 2, 1.0f, HeroEnemyFamily);
    auto* walk = AddState<MoveAnimPlayerState>(mMove, 2, kWalkState, 1);
    AddState<StaticAnimPlayerState>(mStatic, 1, kWalkState, 1, kHighPart);

    EXPECT_EQ(TsAnimActorRequestMoveState(mActor, 2, 0), mMove);
    EXPECT_EQ(TsAnimActorRequestStaticState(mActor, 1, 0), mStatic);
    EXPECT_EQ(TsAnimActorGetMoveStateIndex(mActor), 0) << "the request waits for the update";
    Frame(0.05f);
    EXPECT_EQ(TsAnimActorGetMoveStateIndex(mActor), 2);
    EXPECT_TRUE(TsAnimActorIsInMoveState(mActor, 2));
    EXPECT_FALSE(TsAnimActorIsInMoveState(mActor, 1));
    EXPECT_TRUE(TsAnimActorIsInStaticState(mActor, 1));
    TsAnimActorSetMoveNextState(mActor, 5);
    EXPECT_EQ(walk->mNext, 5);
    RdAnimChannel* before = Channel(walk);
    // A restart plays the state's animation again on a new channel while the state stays current.
    EXPECT_EQ(TsAnimActorRestartMoveState(mActor, 0.1f), 1);
    EXPECT_NE(Channel(walk), before);

    // The walk moves the actor by its root bone until that bone's callback is stopped.
    walk->mMoveFlags = 0;
    auto z = [this] { return mActor->GetNode()->GetWorldPosition()->z; };
    PlayFor(0.5f);
    const float walked = z();
    EXPECT_GT(walked, 20.0f);
    // The animation goes on playing after this; it just no longer moves the actor, so z must stay
    // where it was.
    TsAnimActorStopBoneCallback(mActor, AnimMoveCtrl::kRootBone);
    PlayFor(0.5f);
    EXPECT_FLOAT_EQ(z(), walked);

    // Without an actor everything answers nothing.
    EXPECT_EQ(TsAnimActorRequestMoveState(nullptr, 2, 0), nullptr);
    EXPECT_EQ(TsAnimActorGetMoveStateIndex(nullptr), 0);
    // Asked about state 0 on purpose: the index of a null actor reads as 0, yet it must not count
    // as being in state 0.
    EXPECT_FALSE(TsAnimActorIsInStaticState(nullptr, 0));
    EXPECT_EQ(TsAnimActorPlayTimedAnim(nullptr, 2), -1);
}

// Adds nothing to the sound fixture; it gives the test here a suite name of its own.
class PlayerSounds : public soundtest::SoundTest
{
};

TEST_F(PlayerSounds, AStatesSoundStartsAtTheActorWhenItBecomesCurrentAndStopsWhenItIsLeft)
{
    auto* actor = new TsAnimActor();
    actor->AddRef();
    actor->SetModel(W3dAnimObject::Create());
    const Vector at = {100.0f, 0.0f, 50.0f};
    actor->SetPosition(&at);
    // Brings the node's world position up to date after SetPosition, since the sound is placed
    // where the actor stands.
    Frame::SyncDirtyList();
    AnimPlayerStateMachine* machine = actor->GetMovePlayer();
    machine->Init(4, actor, 0);
    for (int32_t slot : {2, 3})
    {
        AnimPlayerStateDesc desc;
        desc.actor = actor;
        desc.machine = machine;
        desc.soundName = slot == 2 ? "SD_HUM_S3DSB" : "NO_SUCH_S3DSB";
        MoveAnimPlayerState* state = MoveAnimPlayerState::Allocate();
        state->Init(desc);
        machine->SetState(slot, state);
    }
    EXPECT_NE(machine->GetState(2)->mSound, nullptr);
    EXPECT_EQ(machine->GetState(3)->mSound, nullptr) << "an unknown name leaves the state silent";

    // Switched on after the setup, so the log holds only the calls made by the state changes.
    fmod3test::EnableCallLog(true);
    // RequestState changes the state at once, where SetRequest waits for the machine's update; no
    // frame is needed in this test.
    machine->RequestState(2);
    ASSERT_EQ(machine->GetCurrentStateIndex(), 2);
    const int32_t channel = machine->GetState(2)->mSoundChannel;
    ASSERT_GE(channel, 0);
    EXPECT_EQ(fmod3test::CallArgs("FSOUND_3D_SetAttributes"),
              std::vector<std::string>{std::to_string(channel) + ", (100, 0, -50), null"})
        << "at the actor, in the sound library's space (z the other way)";
    machine->RequestState(3);
    EXPECT_EQ(fmod3test::CallArgs("FSOUND_StopSound"), std::vector<std::string>{std::to_string(channel)});
    EXPECT_EQ(machine->GetState(2)->mSoundChannel, -1);

    // The state's sound over (played out, or every sound stopped by a state switch), another sound
    // takes its channel: leaving the state leaves that sound playing.
    machine->RequestState(2);
    const int32_t again = machine->GetState(2)->mSoundChannel;
    ASSERT_GE(again, 0);
    // Stops the sound behind the state's back: the state still remembers the channel number
    // although its sound is over.
    ASSERT_NE(FSOUND_StopSound(again), 0);
    HbRoot* hit = HbResourceManager::Instance()->AcquireResource("SD_HIT_S2DSB");
    auto* other = HbCastTo<TsFModSample>(hit);
    ASSERT_NE(other, nullptr);
    // Plays the other sample on that very channel number, so the number alone no longer tells
    // whose sound it is.
    ASSERT_EQ(FSOUND_PlaySound(again, other->mSample), again);
    // Drops the stop made by the test itself, so an empty list below means the state stopped
    // nothing.
    fmod3test::ClearCallLog();
    machine->RequestState(3);
    EXPECT_TRUE(fmod3test::CallArgs("FSOUND_StopSound").empty()) << "the other sound stopped as the state's";
    EXPECT_EQ(FSOUND_GetCurrentSample(again), other->mSample);
    EXPECT_EQ(machine->GetState(2)->mSoundChannel, -1);
    // The channel is stopped before the sample is released, so nothing is still playing from it.
    FSOUND_StopSound(again);
    hit->Release();
    fmod3test::EnableCallLog(false);
    actor->Release();
}

// Ties each class to its pool's name and capacity. Note that the pool of
// StaticAnimPlayerStateMachine goes by the name AnimPlayerStateMachine.
TEST(PlayerClasses, PoolsAndParentsAreTheirOwn)
{
    struct Case
    {
        HbClassPool& pool;
        const char* name;
        int32_t capacity;
    };
    const Case cases[] = {
        {MoveAnimPlayerState::sClassPool, "MoveAnimPlayerState", 900},
        {StaticAnimPlayerState::sClassPool, "StaticAnimPlayerState", 200},
        {StaticAnimPlayerStateMachine::sClassPool, "AnimPlayerStateMachine", 40},
        {MoveAnimPlayerStateMachine::sClassPool, "MoveAnimPlayerStateMachine", 40},
        {AnimPlayerRequestStack::Request::sClassPool, "AnimPlayerRequest", 20},
    };
    for (const Case& c : cases)
    {
        // The pools have to exist before the Allocate calls below can draw from them.
        ASSERT_EQ(c.pool.Create(), 1) << c.name;
        EXPECT_STREQ(c.pool.GetName(), c.name);
        EXPECT_EQ(c.pool.Get()->GetCapacity(), c.capacity) << c.name;
    }
    // A state and a machine come from their pools.
    MoveAnimPlayerStateMachine* machine = MoveAnimPlayerStateMachine::Allocate();
    EXPECT_TRUE(MoveAnimPlayerStateMachine::sClassPool.Get()->Contains(machine));
    MoveAnimPlayerStateMachine::Free(machine);
    StaticAnimPlayerState* state = StaticAnimPlayerState::Allocate();
    EXPECT_TRUE(StaticAnimPlayerState::sClassPool.Get()->Contains(state));
    StaticAnimPlayerState::Free(state);

    // Both machines hang under HbRoot, not under AnimPlayerStateMachine; the states under
    // AnimPlayerState.
    EXPECT_EQ(MoveAnimPlayerStateMachine::sClassDesc.GetParent(), &HbRoot::sClassDesc);
    EXPECT_EQ(StaticAnimPlayerStateMachine::sClassDesc.GetParent(), &HbRoot::sClassDesc);
    auto* move = new MoveAnimPlayerStateMachine();
    auto* still = new StaticAnimPlayerStateMachine();
    // The class descriptions, not the C++ types, decide this answer: a kind-of check against
    // AnimPlayerStateMachine fails for both machines, so code must not rely on it to recognise
    // one.
    EXPECT_FALSE(HbClassDesc::IsKindOf(move, &AnimPlayerStateMachine::sClassDesc));
    EXPECT_FALSE(HbClassDesc::IsKindOf(still, &AnimPlayerStateMachine::sClassDesc));
    EXPECT_EQ(move->GetCurrentStateIndex(), 1) << "the move machine starts at 1";
    EXPECT_EQ(still->GetCurrentStateIndex(), 0);
    delete move;
    delete still;
    EXPECT_EQ(MoveAnimPlayerState::sClassDesc.GetParent(), &AnimPlayerState::sClassDesc);
    EXPECT_EQ(StaticAnimPlayerState::sClassDesc.GetParent(), &AnimPlayerState::sClassDesc);
}

} // namespace
