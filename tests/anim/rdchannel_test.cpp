// Channels: the weight ramp, timed and event callbacks, end and loop handling, procedural
// channels, the fixed tables' limits and the hierarchy cache; event delivery to nodes,
// across the end of a loop too.
#include "anim_fixture.h"

#include "animation.h"
#include "hbmemoryhook.h"
#include "hierarchy.h"
#include "rdanim.h"
#include "rdanimchannel.h"
#include "rdeventmanager.h"
#include "rdprocchannel.h"

#include <cmath>
#include <utility>
#include <vector>

namespace
{

using animtest::AnimTest;

class RdChannelTest : public AnimTest
{
protected:
    /// A channel on a new resource of the given duration, attached to the model hierarchy.
    RdAnimChannel* Play(float duration, bool loop, RdAnimation** resource = nullptr)
    {
        // The motion of 100 units over the duration sets the root speed that SetSpeed is measured
        // against: 25 units per second for 4 s.
        RdAnimation* anim = MakeResource("C_ANM", duration, {0, 0, 100.0f});
        if (resource)
            *resource = anim;
        auto* channel = new RdAnimChannel(7, anim, 0.0f, mNow);
        // This reference belongs to the caller, whose Release ends the channel.
        channel->AddRef();
        channel->SetLoop(loop ? 1 : 0);
        channel->Attach(ModelHierarchy(), mNow);
        return channel;
    }

    // Callback that counts its calls; data must point to an int that outlives the channel.
    static void Count(uint16_t, void* data) { ++*static_cast<int*>(data); }
};

/// A node receiving events: records each id with the game time of its delivery.
class Receiver : public HbRoot, public RdEventReceiverOwner
{
public:
    Receiver()
    {
        // A lambda without captures converts to a plain function pointer, so the object travels
        // separately as the data pointer.
        mEventReceiver = [](int32_t id, void* data) { static_cast<Receiver*>(data)->Got(id); };
        mEventReceiverData = this;
    }
    void Got(int32_t id) { received.push_back({id, *clock}); }

    struct Delivery
    {
        int32_t id;
        int64_t time;
    };
    std::vector<Delivery> received;
    // Must be set before the first event arrives, since Got reads through it; PlayWithEvents
    // points it at the fixture's mNow.
    const int64_t* clock = nullptr;
};

TEST_F(RdChannelTest, WeightRampReachesItsEndExactlyAndHolds)
{
    RdProcChannel channel(1, 0);
    channel.UpdateWeight(0);
    EXPECT_EQ(channel.GetWeight(), 1.0f) << "a new channel holds weight 1";

    channel.SetWeightRamp(0.0f, 1.0f, 0, Ticks(0.5));
    // Halfway through the 0.5 s ramp, so 0.25 / 0.5 gives a weight of 0.5.
    channel.UpdateWeight(Ticks(0.25));
    EXPECT_FLOAT_EQ(channel.GetWeight(), 0.5f);
    // One tick past the end; the exact comparison shows that the weight is set to the end value
    // and does not overshoot or stop just short.
    channel.UpdateWeight(Ticks(0.5) + 1);
    EXPECT_EQ(channel.GetWeight(), 1.0f);
    channel.UpdateWeight(Ticks(10.0));
    EXPECT_EQ(channel.GetWeight(), 1.0f);

    channel.SetWeightRamp(1.0f, 0.0f, Ticks(10.0), 0);
    channel.UpdateWeight(Ticks(10.0) + 1);
    EXPECT_EQ(channel.GetWeight(), 0.0f) << "duration 0 jumps to the end value";
    // Weight 0 with no rising ramp counts as finished, whereas the ramp set next starts at 0 and
    // must survive until it has risen.
    EXPECT_EQ(channel.IsAlive(), 0);
    channel.SetWeightRamp(0.0f, 1.0f, Ticks(11.0), Ticks(1.0));
    channel.UpdateWeight(Ticks(11.0));
    EXPECT_EQ(channel.GetWeight(), 0.0f);
    EXPECT_EQ(channel.IsAlive(), 1) << "a rising ramp keeps the channel alive at weight 0";
}

TEST_F(RdChannelTest, TimedCallbackIsStretchedByTheSpeedFactor)
{
    RdAnimChannel* channel = Play(4.0f, true);
    channel->SetSpeed(200.0f); // root speed 25: factor 8
    // The factor is taken from the root speed, 50 / 25 = 2, and does not build on the earlier
    // factor 8.
    channel->SetSpeed(50.0f);  // factor 2
    ASSERT_FLOAT_EQ(channel->GetSpeedFactor(), 2.0f);
    int fired = 0;
    // The delay is in animation time, so at factor 2 one second is reached after 0.5 s of game
    // time.
    ASSERT_EQ(channel->AddTimedCallback(Count, &fired, Ticks(1.0)), 1);
    std::vector<int> firedAt;
    // Twenty updates run well past the due time and would expose a second firing.
    for (int i = 1; i <= 20; ++i)
    {
        channel->Update(Step(0.1));
        if (fired && firedAt.empty())
            firedAt.push_back(i);
    }
    EXPECT_EQ(fired, 1);
    ASSERT_EQ(firedAt.size(), 1u);
    EXPECT_EQ(firedAt[0], 5) << "the first update at least 0.5 s after the attach";
    EXPECT_EQ(channel->GetCallbackCount(), 0);
    channel->Release();
}

TEST_F(RdChannelTest, EndCallbacksFireOnceAndTheChannelGoesOneUpdateLater)
{
    RdAnimChannel* channel = Play(1.0f, false);
    int ends = 0, loops = 0;
    channel->AddTimedCallback(Count, &ends, RdChannel::kEndEvent);
    channel->AddTimedCallback(Count, &loops, RdChannel::kLoopEvent);
    std::vector<int> results;
    // The updates fall at 0.3, 0.6, 0.9 and 1.2 s, so the fourth is the first to pass the end at
    // 1.0. It still returns 1; the 0 that tells the owner to drop the channel comes with the next
    // call.
    for (int i = 0; i < 4; ++i)
        results.push_back(channel->Update(Step(0.3)));
    EXPECT_FLOAT_EQ(channel->GetTime(), 1.0f) << "the last frame is held";
    EXPECT_EQ(channel->mActive, 0);
    results.push_back(channel->Update(Step(0.3)));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(loops, 0);
    EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 1, 0})) << "the end fires in update 4; update 5 removes";
    channel->Release();
}

TEST_F(RdChannelTest, LoopCallbacksFireAtEveryWrap)
{
    RdAnimChannel* channel = Play(1.0f, true);
    int ends = 0, loops = 0;
    channel->AddTimedCallback(Count, &ends, RdChannel::kEndEvent);
    channel->AddTimedCallback(Count, &loops, RdChannel::kLoopEvent);
    int alive = 1;
    // 14 steps of 0.25 s make 3.5 s, which wraps at 1, 2 and 3 s. The bitwise and drops alive to 0
    // if one update returns 0.
    for (int i = 0; i < 14; ++i)
        alive &= channel->Update(Step(0.25));
    EXPECT_EQ(loops, 3);
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(channel->GetCallbackCount(), 2) << "loop callbacks stay";
    channel->Release();
}

TEST_F(RdChannelTest, FixedTablesRefuseWhenFull)
{
    RdProcChannel channel(3, 0);
    int fired = 0;
    // Each due time differs by a tick, so that a removal by function and time hits exactly one
    // entry.
    for (int i = 0; i < RdChannel::kMaxCallbacks; ++i)
        EXPECT_EQ(channel.AddTimedCallback(Count, &fired, Ticks(1.0) + i), 1);
    EXPECT_EQ(channel.AddTimedCallback(Count, &fired, 5), 0) << "the 17th callback";
    EXPECT_EQ(channel.GetCallbackCount(), 16);
    EXPECT_EQ(channel.RemoveCallback(Count, Ticks(1.0) + 3), 1);
    EXPECT_EQ(channel.RemoveCallback(Count, Ticks(1.0) + 3), 0);
    // The slot freed by the removal can be used again, which brings the table back to 16.
    EXPECT_EQ(channel.AddTimedCallback(Count, &fired, 5), 1);

    // Just distinct addresses to serve as owners; the values are never read.
    int owners[10];
    for (int i = 0; i < RdChannel::kMaxDisabledProfiles; ++i)
        EXPECT_EQ(channel.AddDisabledKilledProfile(&owners[i], 2), 1);
    EXPECT_EQ(channel.AddDisabledKilledProfile(&owners[0], 2), 0) << "listed already";
    EXPECT_EQ(channel.AddDisabledKilledProfile(&owners[8], 2), 0) << "the 9th";
    // A refused entry has no effect: the ninth owner's profile stays enabled.
    EXPECT_EQ(channel.IsProfileEnabled(&owners[8], 2), 1);
    EXPECT_EQ(channel.IsProfileEnabled(&owners[3], 2), 0);
    EXPECT_EQ(channel.RemoveDisabledKilledProfile(&owners[3], 2), 1);
    EXPECT_EQ(channel.IsProfileEnabled(&owners[3], 2), 1);
    EXPECT_EQ(channel.AddDisabledKilledProfile(&owners[8], 2), 1);

    // Due callbacks fire once each, in one update, and leave the table.
    channel.Update(Ticks(2.0));
    // 16 were added, one was removed and one took its place; the due times, 5 ticks and about 1 s,
    // all lie before 2 s.
    EXPECT_EQ(fired, 16);
    EXPECT_EQ(channel.GetCallbackCount(), 0);
}

TEST_F(RdChannelTest, ProceduralChannelHandsItsBoneAndFiresEndOnDestruction)
{
    Hierarchy* model = ModelHierarchy();
    int ends = 0;
    // Declared outside the block below, like ends, because the channel writes to both up to and
    // during its destruction.
    struct Seen
    {
        void* keyFrame = nullptr;
        int calls = 0;
    } seen;
    {
        RdProcChannel channel(4, 0);
        RdProfile bones;
        bones.AddBone(1);
        channel.SetBones(bones);
        channel.Attach(model, 0);
        // Attaching resolves the bone to the model's own interpolation frame, so the function gets
        // a pointer into the model and no copy.
        EXPECT_EQ(channel.GetKeyFrame(), AnimInterpolator::GetInterpFrame(model->interpolator, 1));
        channel.SetFunction(
            [](void* keyFrame, void* data)
            {
                static_cast<Seen*>(data)->keyFrame = keyFrame;
                ++static_cast<Seen*>(data)->calls;
            },
            &seen);
        channel.AddTimedCallback(Count, &ends, RdChannel::kEndEvent);
        EXPECT_EQ(channel.Update(Ticks(0.1)), 1);
        EXPECT_EQ(channel.Update(Ticks(0.2)), 1);
        EXPECT_EQ(seen.calls, 2);
        EXPECT_EQ(seen.keyFrame, channel.GetKeyFrame());
        EXPECT_EQ(ends, 0);
    }
    // No update ended the channel; leaving the block destroyed it, and that fired the end
    // callback.
    EXPECT_EQ(ends, 1);
}

TEST_F(RdChannelTest, HierarchyCacheReusesAndEmpties)
{
    Hierarchy* model = ModelHierarchy();
    RdAnimChannel* a = Play(1.0f, true);
    RdAnimChannel* b = Play(1.0f, true);
    ASSERT_NE(a->GetHierarchy(), nullptr);
    EXPECT_NE(a->GetHierarchy(), b->GetHierarchy()) << "each channel has its own";
    EXPECT_NE(a->GetHierarchy(), model);
    EXPECT_EQ(a->GetHierarchy()->nodeCount, model->nodeCount);
    EXPECT_EQ(RdHierarchyCache::GetInUseCount(), 2);
    // Kept to compare addresses after b has given the hierarchy back.
    Hierarchy* second = b->GetHierarchy();
    // a still holds its hierarchy, so the cache is not emptied and b's stays available for c.
    b->Release();
    RdAnimChannel* c = Play(1.0f, true);
    EXPECT_EQ(c->GetHierarchy(), second) << "a free cached hierarchy is taken again";
    EXPECT_EQ(RdHierarchyCache::GetCachedCount(), 2);
    a->Release();
    c->Release();
    EXPECT_EQ(RdHierarchyCache::GetInUseCount(), 0);
    EXPECT_EQ(RdHierarchyCache::GetCachedCount(), 0) << "the last release empties the cache";
}

// ---- Event delivery ----------------------------------------------------------------------------

class RdEventTest : public RdChannelTest
{
protected:
    // Plays a one second channel and registers node for its events. The events go in before
    // Register, because an empty set registers nothing. The registration is keyed by the channel's
    // own hierarchy, not the shared model's, which keeps several channels apart.
    RdAnimChannel* PlayWithEvents(const std::vector<RdEvent>& events, bool loop, Receiver* node)
    {
        RdAnimation* anim = nullptr;
        RdAnimChannel* channel = Play(1.0f, loop, &anim);
        for (const RdEvent& e : events)
            anim->GetEventSet()->Add(e);
        node->clock = &mNow;
        RdEventManager::Register(channel->GetHierarchy(), anim->GetEventSet(), node);
        return channel;
    }
};

TEST_F(RdEventTest, EventsOfALoopingAnimationArriveEveryCycle)
{
    auto* node = new Receiver();
    node->AddRef();
    RdAnimChannel* channel = PlayWithEvents({{0.2f, 1}, {0.6f, 2}}, true, node);
    // 18 steps of 0.1 s reach 1.8 s: one full cycle and the part of the second that holds both
    // events again.
    for (int i = 0; i < 18; ++i)
        channel->Update(Step(0.1));
    ASSERT_EQ(node->received.size(), 4u);
    const double expected[] = {0.2, 0.6, 1.2, 1.6};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(node->received[i].id, i % 2 + 1);
        EXPECT_NEAR(double(node->received[i].time) / double(Ticks(1.0)), expected[i], 1e-6);
    }
    EXPECT_EQ(RdEventManager::GetCount(), 1);
    channel->Release();
    EXPECT_EQ(RdEventManager::GetCount(), 0) << "a destroyed channel unregisters";
    node->Release();
}

TEST_F(RdEventTest, AFrameAcrossTheEndDeliversTheRestOfTheCycleAndOnlyWhatIsDueAfterTheStart)
{
    // Frames of 0.45 s over a 1 s loop: the frame to 1.35 passes 0.95, the end and 1.1, and
    // stops short of 1.5.
    auto* node = new Receiver();
    node->AddRef();
    const std::vector<RdEvent> events = {{0.1f, 1}, {0.5f, 2}, {0.95f, 3}};
    RdAnimChannel* channel = PlayWithEvents(events, true, node);
    const int frames = 9;
    std::vector<std::pair<int, int32_t>> expected; // (frame of delivery, id)
    for (int frame = 1; frame <= frames; ++frame)
        for (int cycle = 0; cycle < 5; ++cycle)
            for (const RdEvent& e : events)
            {
                const double at = cycle + double(e.time);
                // Open at the start and closed at the end, so an event on a frame boundary belongs
                // to one frame. Frame 9 covers 3.6 to 4.05 and expects id 3 at 3.95, but not id 1
                // at 4.1.
                if (at > 0.45 * (frame - 1) && at <= 0.45 * frame)
                    expected.push_back({frame, e.id});
            }
    for (int frame = 0; frame < frames; ++frame)
        channel->Update(Step(0.45));
    ASSERT_EQ(node->received.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(node->received[i].id, expected[i].second) << i;
        // The delivery time is that of the update that passed the event, not the event's own time.
        EXPECT_NEAR(double(node->received[i].time) / double(Ticks(1.0)), 0.45 * expected[i].first, 1e-6) << i;
    }
    channel->Release();
    node->Release();
}

TEST_F(RdEventTest, ARegisteredHierarchyTakesANewSetInItsOwnRegistrationBesideOthers)
{
    auto* first = new Receiver();
    auto* second = new Receiver();
    first->AddRef();
    second->AddRef();
    RdAnimChannel* a = PlayWithEvents({{0.2f, 1}}, true, first);
    RdAnimChannel* b = PlayWithEvents({{0.2f, 2}}, true, second);
    ASSERT_EQ(RdEventManager::GetCount(), 2);
    RdAnimation* other = MakeResource("D_ANM", 1.0f, {0, 0, 100.0f});
    // No channel plays this animation, so the test itself must keep it and its event set alive
    // while they are registered.
    other->AddRef();
    other->GetEventSet()->Add({0.4f, 3});
    // Registering a known hierarchy replaces its event set in place; b's registration must not be
    // touched.
    RdEventManager::Register(a->GetHierarchy(), other->GetEventSet(), first);
    EXPECT_EQ(RdEventManager::GetCount(), 2) << "the first hierarchy's registration is reused";
    // Runs to 0.5 s, past both 0.2 and 0.4, so the replaced event 1 would have shown up if it were
    // still registered.
    for (int i = 0; i < 5; ++i)
    {
        const int64_t now = Step(0.1);
        a->Update(now);
        b->Update(now);
    }
    ASSERT_EQ(first->received.size(), 1u);
    EXPECT_EQ(first->received[0].id, 3) << "only the new set's event";
    ASSERT_EQ(second->received.size(), 1u);
    EXPECT_EQ(second->received[0].id, 2);
    a->Release();
    b->Release();
    EXPECT_EQ(RdEventManager::GetCount(), 0);
    other->Release();
    first->Release();
    second->Release();
}

TEST_F(RdEventTest, SameTimeEventsArriveTogetherInSetOrder)
{
    auto* node = new Receiver();
    node->AddRef();
    RdAnimChannel* channel = PlayWithEvents({{0.5f, 3}, {0.5f, 1}, {0.55f, 2}}, true, node);
    // Three steps end at 0.45 s, just short of the first event.
    for (int i = 0; i < 3; ++i)
        channel->Update(Step(0.15));
    EXPECT_TRUE(node->received.empty());
    channel->Update(Step(0.15)); // 0.6: all three pass in one update
    ASSERT_EQ(node->received.size(), 3u);
    // Id 3 before id 1 shows that events with equal times keep the order they were added in and
    // are not sorted by id.
    EXPECT_EQ(node->received[0].id, 3);
    EXPECT_EQ(node->received[1].id, 1);
    EXPECT_EQ(node->received[2].id, 2);
    EXPECT_EQ(node->received[0].time, node->received[2].time);
    channel->Release();
    node->Release();
}

TEST_F(RdEventTest, MutedSetsAdvanceSilently)
{
    auto* node = new Receiver();
    node->AddRef();
    RdAnimation* anim = nullptr;
    RdAnimChannel* channel = Play(1.0f, true, &anim);
    anim->GetEventSet()->Add({0.2f, 1});
    anim->GetEventSet()->Add({0.6f, 2});
    node->clock = &mNow;
    RdEventManager::Register(channel->GetHierarchy(), anim->GetEventSet(), node);
    // Muted for the steps to 0.1, 0.2 and 0.3 s, the range that holds event 1. The position still
    // moves on, so unmuting does not deliver it late.
    anim->GetEventSet()->mMuted = 1;
    for (int i = 0; i < 3; ++i)
        channel->Update(Step(0.1));
    anim->GetEventSet()->mMuted = 0;
    EXPECT_TRUE(node->received.empty());
    // From 0.4 to 0.7 s, which passes event 2 once.
    for (int i = 0; i < 4; ++i)
        channel->Update(Step(0.1));
    ASSERT_EQ(node->received.size(), 1u);
    EXPECT_EQ(node->received[0].id, 2) << "event 1 was passed while muted";
    channel->Release();
    node->Release();
}

TEST_F(RdEventTest, AReceiverMayEndItsOwnChannelOrRegistrationFromInsideACallback)
{
    // Each way a receiver stops its animation while the channel is stepping; the sanitizers
    // catch a channel, interpolator or registration used after it went.
    enum class Stop
    {
        kReleaseOnEvent,
        kReleaseOnTimedCallback,
        kReleaseOnEnd,
        kUnregisterOnEvent,
    };
    struct Case
    {
        Stop stop;
        bool loop;
    };
    for (const Case c : {Case{Stop::kReleaseOnEvent, true}, Case{Stop::kReleaseOnTimedCallback, true},
                         Case{Stop::kReleaseOnEnd, false}, Case{Stop::kUnregisterOnEvent, true}})
    {
        SCOPED_TRACE(int(c.stop));
        // A receiver that holds the test's channel reference and gives it up, or unregisters, from
        // inside a callback. The channel pointer doubles as the flag that the release has
        // happened.
        struct Killer : Receiver
        {
            RdAnimChannel* channel = nullptr;
            Stop stop = Stop::kReleaseOnEvent;
            int events = 0;
            // Has the signature of a timed callback, so it can be added to the channel directly;
            // the event handler calls it with a dummy id.
            static void Kill(uint16_t, void* data)
            {
                auto* self = static_cast<Killer*>(data);
                RdAnimChannel* channel = self->channel;
                // Cleared before Release, so a further call of Kill, even from within the release,
                // finds null and does not release twice.
                self->channel = nullptr;
                if (channel)
                    channel->Release();
            }
        };
        auto* node = new Killer();
        node->AddRef();
        node->stop = c.stop;
        // Replaces what the base constructor stored. The void pointer has to be made from a Killer
        // pointer, because the handler casts it back to that type.
        node->mEventReceiverData = node;
        node->mEventReceiver = [](int32_t, void* data)
        {
            auto* self = static_cast<Killer*>(data);
            ++self->events;
            if (self->stop == Stop::kReleaseOnEvent)
                Killer::Kill(0, self);
            else if (self->stop == Stop::kUnregisterOnEvent && self->channel)
                RdEventManager::Unregister(self->channel->GetHierarchy());
        };
        // Two events at one time: the loop must stop after the first when the receiver ends it.
        RdAnimChannel* channel = PlayWithEvents({{0.3f, 1}, {0.3f, 2}, {0.5f, 3}}, c.loop, node);
        // Set before the first update, so no callback can run without it.
        node->channel = channel;
        // 0.45 s and event 3 at 0.5 s both fall in the update to 0.6. The expected two events show
        // that the callback ends the channel before event 3 goes out.
        if (c.stop == Stop::kReleaseOnTimedCallback)
            channel->AddTimedCallback(Killer::Kill, node, Ticks(0.45));
        if (c.stop == Stop::kReleaseOnEnd)
            channel->AddTimedCallback(Killer::Kill, node, RdChannel::kEndEvent);
        int updates = 0;
        // The limit of 30 keeps a channel that never stops from hanging the test. Unregistering
        // leaves the channel pointer set, so that case needs its own break.
        while (node->channel && updates < 30)
        {
            channel->Update(Step(0.2));
            ++updates;
            if (c.stop == Stop::kUnregisterOnEvent && node->events)
                break;
        }
        switch (c.stop)
        {
        case Stop::kReleaseOnEvent:
            EXPECT_EQ(node->events, 1) << "the second same-time event is not delivered to a dead channel";
            break;
        case Stop::kReleaseOnTimedCallback:
            EXPECT_EQ(node->events, 2);
            break;
        case Stop::kReleaseOnEnd:
            // The channel does not loop, so all three events pass before its end callback releases
            // it.
            EXPECT_EQ(node->events, 3);
            break;
        case Stop::kUnregisterOnEvent:
            EXPECT_EQ(node->events, 1);
            EXPECT_EQ(RdEventManager::GetCount(), 0);
            // Two more seconds of a one second loop would deliver the events again if a
            // registration were left.
            for (int i = 0; i < 10; ++i)
                channel->Update(Step(0.2));
            EXPECT_EQ(node->events, 1) << "nothing more after unregistering";
            channel->Release();
            node->channel = nullptr;
            break;
        }
        // In each case the channel is gone by now and must leave neither a registration nor a
        // hierarchy in use.
        EXPECT_EQ(node->channel, nullptr);
        EXPECT_EQ(RdEventManager::GetCount(), 0);
        EXPECT_EQ(RdHierarchyCache::GetInUseCount(), 0);
        node->Release();
    }
}

TEST_F(RdEventTest, ADeadReceiverIsDroppedAndEmptySetsRegisterNothing)
{
    auto* node = new Receiver();
    node->AddRef();
    RdAnimChannel* channel = PlayWithEvents({{0.2f, 1}, {0.6f, 2}}, true, node);
    channel->Update(Step(0.3));
    ASSERT_EQ(node->received.size(), 1u);
    node->Release(); // the node dies; its registration stays until the channel goes
    // Three seconds of updates pass both events repeatedly with no receiver left. The node pointer
    // must not be read from here on.
    for (int i = 0; i < 10; ++i)
        channel->Update(Step(0.3));
    EXPECT_EQ(RdEventManager::GetCount(), 1);
    channel->Release();
    EXPECT_EQ(RdEventManager::GetCount(), 0);

    auto* other = new Receiver();
    other->AddRef();
    RdAnimation* anim = nullptr;
    RdAnimChannel* silent = Play(1.0f, true, &anim);
    // The set has no events, so Register returns 0 and the count stays at zero.
    EXPECT_EQ(RdEventManager::Register(silent->GetHierarchy(), anim->GetEventSet(), other), 0);
    EXPECT_EQ(RdEventManager::GetCount(), 0);
    silent->Release();
    other->Release();
}

// At namespace scope so that the hook, a lambda without captures, can reach it.
int gEventAllocations = 0;

TEST_F(RdEventTest, RegisteringAgainAfterTheLastWentAllocatesNothing)
{
    // An animation with events started and stopped every frame: its registration comes and goes.
    auto* node = new Receiver();
    node->AddRef();
    RdAnimation* anim = nullptr;
    RdAnimChannel* channel = Play(1.0f, true, &anim);
    anim->GetEventSet()->Add({0.2f, 1});
    // One round before the hook is set, so that storage needed by the first registration is not
    // counted; later rounds must make do with it.
    RdEventManager::Register(channel->GetHierarchy(), anim->GetEventSet(), node);
    ASSERT_EQ(RdEventManager::GetCount(), 1);
    RdEventManager::Unregister(channel->GetHierarchy());
    HbSetAllocationHook([] { ++gEventAllocations; });
    for (int frame = 0; frame < 20; ++frame)
    {
        RdEventManager::Register(channel->GetHierarchy(), anim->GetEventSet(), node);
        EXPECT_EQ(RdEventManager::GetCount(), 1);
        RdEventManager::Unregister(channel->GetHierarchy());
        EXPECT_EQ(RdEventManager::GetCount(), 0);
    }
    // Removed before the channel and node are released, so the count covers the 20 rounds alone
    // and later tests run without the hook.
    HbSetAllocationHook(nullptr);
    EXPECT_EQ(gEventAllocations, 0);
    channel->Release();
    node->Release();
}

} // namespace
