// ScriptWorldManager: the per-frame world. The actor list, the event queue and its
// delivery, the sensors, distances, lines of sight and range queries.
#include "scriptworldmanager.h"

#include "hbclock.h"
#include "scriptinterpreter.h"
#include "tsactor.h"
#include "tsevent.h"
#include "tsfamilies.h"
#include "tsmotorskills.h"
#include "tsscriptcall.h"
#include "tssendevent.h"
#include "uthread.h"
#include "w3dcollision.h"
#include "w3dlevel.h"
#include "w3dnode.h"
#include "wscene.h"

#include <Python.h>

#include <algorithm>

namespace
{
// Does nothing when no error is set, so it can follow a call whether or not that call failed.
void PrintPendingError()
{
    if (PyErr_Occurred())
        TsPrintScriptError();
}

// The reference returned is borrowed. The callers hand it to PyTuple_Pack or to the "O" format of
// Py_BuildValue, which both take a reference of their own, so it must not be released here or by
// them.
PyObject* ScriptObjectOrNone(TsActor* actor)
{
    PyObject* object = actor ? actor->GetScriptObject() : nullptr;
    return object ? object : Py_None;
}

// Without a clock the time is 0. RateAllows then refuses each test, since 0 is not past the start
// plus a period.
int64_t NowTicks()
{
    HbGameClock* clock = HbGameClock::Instance();
    return clock ? clock->mGameTime : 0;
}

// Without a clock the step is 0, so TestTimer leaves a timer where it stands.
float LastStepSeconds()
{
    HbGameClock* clock = HbGameClock::Instance();
    return clock ? clock->mStepSeconds : 0.0f;
}

/// The collision world of the scene's level, or null.
World* LevelWorld(WScene* scene)
{
    W3dLevel* level = scene ? scene->GetLevel() : nullptr;
    return level ? level->GetMainWorld() : nullptr;
}
} // namespace

// ---- The frame -------------------------------------------------------------------------------------

void ScriptWorldManager::Update()
{
    // Reset each frame because TestContextAction refuses once a context action has been delivered;
    // without the reset only the first would ever go out.
    mLastSensorKind = 0;
    if (mScriptFailure)
        return;
    // Held over the hero's turn and the whole actor loop, so that a script's RemoveActor only
    // marks the actor. UpdateActor and UpdateActors return here on a failure too, which keeps the
    // depth balanced for EndWalk.
    BeginWalk();
    // The hero takes his turn before the queue is flushed; UpdateActors passes him over later.
    if (mHero && mHero->mRegistered)
        UpdateActor(mHero);
    UpdateActors();
    EndWalk();
    // Both hooks still run in the frame in which an actor's script sets the failure flag. From the
    // next frame on the check at the top stops them as well.
    if (mHooks.eventBoxesUpdate)
        mHooks.eventBoxesUpdate(mEventBoxes);
    if (mHooks.triggersTickAll)
        mHooks.triggersTickAll();
}

// The hero's form of the turn that UpdateActors gives to the others: sensors first, then
// CheckSkillError, which also runs the actor's own Update, and the pending script call last. A
// failure during the sensors ends the turn.
void ScriptWorldManager::UpdateActor(TsActor* actor)
{
    UpdateSensors(actor);
    if (mScriptFailure)
        return;
    CheckSkillError(actor);
    actor->RunPendingScriptCall();
}

int32_t ScriptWorldManager::UpdateActors()
{
    // Emptied before the flush, so a failing event handler leaves the frame with an empty list and
    // not with the actors of the frame before.
    mCameraCollisionCount = 0;
    if (!FlushEvents())
        return 0;
    for (HbPtrListNode* node = mActors.GetHead(); node;)
    {
        // Read before the turn, because the node may be removed below. An actor that the last one
        // in the list adds at the tail is therefore first updated in the next frame.
        HbPtrListNode* next = node->next;
        mCurrentNode = node;
        auto* actor = static_cast<TsActor*>(node->value);
        if (actor->mRemovalRequested)
        {
            // Asked during an earlier actor's turn: it is not updated any more.
            RemoveActorNode(node);
            node = next;
            continue;
        }
        // The hero had his turn in Update, before the flush.
        if (actor == mHero || !actor->mRegistered)
        {
            node = next;
            continue;
        }
        UpdateSensors(actor);
        if (mScriptFailure)
            break;
        CheckSkillError(actor);
        actor->RunPendingScriptCall();
        if (mScriptFailure)
            break;
        // The removal may drop the last reference, so the actor is not touched after it and is not
        // considered for the camera. One that stays is listed for the camera when it is visible,
        // has an enabled move collision set with a body and belongs to the camera family; beyond
        // 200 entries the rest are left out, as the array has a fixed size.
        if (actor->mRemovalRequested)
        {
            RemoveActorNode(node);
        }
        else if (W3dNode* w3dNode = actor->GetNode();
                 w3dNode && (w3dNode->GetFlags() & W3dNode::kVisible) && w3dNode->GetMoveCollisionSet().IsEnabled() &&
                 (actor->mFamily & CameraCollFamily) && NodeHasBody(w3dNode, w3dNode->GetMoveCollisionSet()))
        {
            // A bare frame (a script's dummy) has nothing the camera could meet.
            if (mCameraCollisionCount < kMaxCameraCollisionActors)
                mCameraCollision[mCameraCollisionCount++] = actor;
        }
        node = next;
    }
    mCurrentNode = nullptr;
    // A 0 tells of a script failure during the turns, as the early return above does for one
    // during the flush.
    return mScriptFailure ? 0 : 1;
}

// Does more than check: it keeps the current skill going, turns an error code into an event the
// actor sends to itself, and runs the actor's Update. The skill part leaves the hero out.
void ScriptWorldManager::CheckSkillError(TsActor* actor)
{
    if (actor != mHero)
    {
        if (TsMotorSkills* skills = actor->GetMotorSkills())
        {
            skills->LoopSkill(skills->GetCurrentSkillName());
            // The event carries the code as its value, so code 8 arrives as 8.0. This frame's
            // flush is over by now, so the next frame's delivers it; until then QueueEvent drops a
            // repeat of the same error.
            if (uint32_t code = skills->GetErrorCode())
            {
                TsSendEvent event;
                event.id = kEventSkillError;
                event.sender = actor;
                event.target = actor;
                event.value = float(code);
                QueueEvent(event);
            }
        }
    }
    actor->Update();
}

// ---- Sensors ------------------------------------------------------------------------------------------

bool ScriptWorldManager::RateAllows(TsEvent* event, float period) const
{
    int64_t now = NowTicks();
    // Seconds become clock ticks: at 1,000,000 ticks a second the distance period of 0.1 gives
    // 100,000. The comparison below refuses a test exactly one period after the last and allows it
    // from the next tick on.
    auto periodTicks = int64_t(double(HbPerformanceFrequency()) * double(period));
    // A registration not tested in this entry counts its period from the entry's start, as in
    // the first entry, and is not tested at once because the clock ran on through the entries
    // before.
    if (now <= std::max(event->lastTestTime, mEntryStart) + periodTicks)
        return false;
    // The time is noted before the test's outcome is known, so the period limits the tests and not
    // only the deliveries.
    event->lastTestTime = now;
    return true;
}

// Runs the actor's active registrations whose ids are sensors. The switch picks a test, a delivery
// and a period for each, and DispatchSensorEvent finds the candidates.
void ScriptWorldManager::UpdateSensors(TsActor* actor)
{
    for (HbPtrListNode* node = actor->GetEvents().GetHead(); node;)
    {
        HbPtrListNode* next = node->next;
        auto* event = static_cast<TsEvent*>(node->value);
        node = next;
        if (!event->active)
            continue;
        SensorTest test = nullptr;
        SensorDelivery delivery = &ScriptWorldManager::DeliverCall;
        // Zero means a test in each frame. Timers need that, because TestTimer takes off one
        // frame's step per call, and the context action uses it too.
        float period = 0.0f;
        switch (event->id)
        {
        case kEventDistanceIn:
            test = &ScriptWorldManager::TestDistanceIn;
            period = kDistancePeriod;
            break;
        case kEventDistanceOut:
            test = &ScriptWorldManager::TestDistanceOut;
            period = kDistancePeriod;
            break;
        case kEventDistanceInColl:
            test = &ScriptWorldManager::TestDistanceInColl;
            period = kDistancePeriod;
            break;
        case kEventSee:
            test = &ScriptWorldManager::TestSee;
            period = kSightPeriod;
            break;
        case kEventTimer1:
        case kEventTimer2:
        case kEventTimer3:
        case kEventTimer4:
            test = &ScriptWorldManager::TestTimer;
            delivery = &ScriptWorldManager::DeliverTimer;
            break;
        case kEventContextAction:
            test = &ScriptWorldManager::TestContextAction;
            delivery = &ScriptWorldManager::DeliverContext;
            break;
        default:
            // Other ids are not sensors: they reach their registrations through QueueEvent and
            // FlushEvents. The node was already advanced, so this goes on with the next
            // registration.
            continue;
        }
        if (period > 0.0f && !RateAllows(event, period))
            continue;
        DispatchSensorEvent(actor, event, test, delivery);
    }
    // Left to the end, when the loop above no longer holds a node of this list.
    actor->PurgeEvents();
}

// Pairs a registration with its candidates. A fixed target is tested alone, whatever its family;
// without one, the other listed actors that match the family mask are tried in list order.
int32_t ScriptWorldManager::DispatchSensorEvent(TsActor* owner, TsEvent* event, SensorTest test,
                                                SensorDelivery delivery)
{
    if (event->target)
    {
        if ((this->*test)(owner, event->target, event))
            (this->*delivery)(event->target, event);
        return 1;
    }
    // The next node stays valid while callbacks run because Update holds a walk open, which makes
    // RemoveActor wait.
    for (HbPtrListNode* node = mActors.GetHead(); node;)
    {
        HbPtrListNode* next = node->next;
        auto* actor = static_cast<TsActor*>(node->value);
        node = next;
        // The owner is no candidate for its own mask; it can sense itself only as the fixed
        // target.
        if (!actor->mRegistered || actor->mRemovalRequested || actor == owner ||
            !TsFamilyMatches(event->familyMask, actor->mFamily))
            continue;
        // A delivery answering 0 ends the search. DeliverCall answers 1, so each passing candidate
        // is reported. DeliverTimer answers 0, so a timer without a target is counted down once a
        // frame and not once per matching actor.
        if ((this->*test)(owner, actor, event) && !(this->*delivery)(actor, event))
            break;
    }
    return 1;
}

int32_t ScriptWorldManager::TestDistanceIn(TsActor* owner, TsActor* candidate, TsEvent* event)
{
    // A negative distance means no place to measure from: it never passes.
    float distance = GetActorDistance(owner, candidate);
    // The distance is squared, so the registration's value is compared as a square too: a value of
    // 40,000 passes up to 200 units, that distance included.
    return distance >= 0.0f && distance <= event->value;
}

int32_t ScriptWorldManager::TestDistanceOut(TsActor* owner, TsActor* candidate, TsEvent* event)
{
    float distance = GetActorDistance(owner, candidate);
    // The strict counterpart of TestDistanceIn: at exactly the registered value only the other one
    // passes, and a distance of -1 passes neither.
    return distance >= 0.0f && distance > event->value;
}

int32_t ScriptWorldManager::TestDistanceInColl(TsActor* owner, TsActor* candidate, TsEvent* event)
{
    // The line test against the level is reached only by candidates near enough, which spares it
    // for the rest.
    return TestDistanceIn(owner, candidate, event) && !IsLineOfSightBlocked(owner, candidate);
}

int32_t ScriptWorldManager::TestSee(TsActor* owner, TsActor* candidate, TsEvent* event)
{
    return mHooks.seesActor ? mHooks.seesActor(owner, candidate, event->value) : 0;
}

int32_t ScriptWorldManager::TestTimer(TsActor*, TsActor*, TsEvent* event)
{
    // The value holds the seconds left. The test passes each time and only counts down;
    // DeliverTimer decides whether the time is up.
    event->value -= LastStepSeconds();
    return 1;
}

int32_t ScriptWorldManager::TestContextAction(TsActor* owner, TsActor* candidate, TsEvent* event)
{
    // Once DeliverContext has noted a context action, later registrations are refused until Update
    // clears the kind. A hero without hit points gets none.
    if (mLastSensorKind == kEventContextAction || !mHero || mHero->mHitPoints <= 0 || !mHooks.contextAction)
        return 0;
    return mHooks.contextAction(owner, candidate, event->value);
}

int32_t ScriptWorldManager::DeliverCall(TsActor* candidate, TsEvent* event)
{
    if (!event->callable || event->callable == Py_None)
        return 1;
    // PyTuple_Pack returns null when it fails; the call is then skipped, and the X forms of the
    // decrement accept the null pointers.
    PyObject* args = PyTuple_Pack(1, ScriptObjectOrNone(candidate));
    PyObject* result = args ? UthreadGuardedCall(event->callable, args) : nullptr;
    Py_XDECREF(args);
    Py_XDECREF(result);
    // A failing sensor callback is ignored; its error must not stay set.
    PrintPendingError();
    // Unlike a failing handler in FlushEvents, an error here does not set the script-failure flag,
    // and the search goes on with the next candidate.
    return 1;
}

int32_t ScriptWorldManager::DeliverTimer(TsActor*, TsEvent* event)
{
    // The margin means that reaching zero is not enough: with 0.016 left and a step of 0.016 the
    // value becomes 0 and nothing happens, and the next step takes it to -0.016, which fires.
    if (!event->callable || event->value >= -0.001f)
        return 0;
    // Restarted from the full period before the call, so a value written during the callback
    // stands. The overshoot is not carried over: a period of 1.0 restarts at 1.0 even when the
    // value had reached -0.016. A callable of None restarts the timer without a call.
    event->value = event->period;
    if (event->callable != Py_None)
    {
        PyObject* result = UthreadGuardedCall(event->callable, nullptr);
        Py_XDECREF(result);
        PrintPendingError();
    }
    return 0;
}

int32_t ScriptWorldManager::DeliverContext(TsActor* candidate, TsEvent* event)
{
    if (!event->callable)
        return 1;
    // Set before the check for None, so a registration with None as its callable also uses up the
    // frame's context action.
    mLastSensorKind = event->id;
    if (event->callable == Py_None)
        return 1;
    PyObject* args = PyTuple_Pack(2, ScriptObjectOrNone(candidate), Py_None);
    PyObject* result = args ? UthreadGuardedCall(event->callable, args) : nullptr;
    Py_XDECREF(args);
    Py_XDECREF(result);
    PrintPendingError();
    // Ends the search in DispatchSensorEvent: the action goes to one candidate.
    return 0;
}

// ---- The event queue -----------------------------------------------------------------------------

void ScriptWorldManager::QueueEvent(const TsSendEvent& event)
{
    // The event already waiting wins with its sender and value: of values 5 and 9 sent in turn, 5
    // is delivered. An event under delivery still counts as waiting, because FlushEvents removes
    // it after its handler, so a handler that sends the same id to the same target adds nothing.
    for (int32_t i = 0; i < mQueueCount; ++i)
        if (mQueue[i]->id == event.id && mQueue[i]->target == event.target)
            return;
    // GetCount is the room in the array, while mQueueCount is the part in use. The first event
    // makes room for 100; a full array then grows by one place, to 101, 102 and so on. If it
    // cannot grow, the event is dropped.
    if (mQueueCount >= mQueue.GetCount())
    {
        int32_t size = mQueue.GetCount() ? mQueue.GetCount() + 1 : kInitialQueueSize;
        if (!mQueue.SetSize(size))
            return;
    }
    TsSendEvent* copy = TsSendEvent::Allocate();
    if (!copy)
        return;
    // No reference is taken on the sender or target here, which is why the queue has to be cleared
    // of an actor before it goes away.
    copy->id = event.id;
    copy->sender = event.sender;
    copy->target = event.target;
    copy->value = event.value;
    // Appended behind the events of a running flush, so mFlushCount does not cover it.
    mQueue[mQueueCount++] = copy;
}

// Delivers the events at the queue's front and answers 0 when a script handler fails. The first
// slot is taken each time and RemoveQueued refills it with the flush's last event, so the order is
// not that of queueing: A, B, C, D are delivered as A, D, C, B.
int32_t ScriptWorldManager::FlushEvents()
{
    // Only what was queued before the flush: two handlers that answer each other would
    // otherwise keep one flush going for ever.
    mFlushCount = mQueueCount;
    while (mFlushCount > 0)
    {
        TsSendEvent* event = mQueue[0];
        TsActor* target = event->target;
        // An event without a target, or whose target has no registrations, is simply removed
        // below.
        if (target && !target->GetEvents().IsEmpty())
        {
            for (HbPtrListNode* node = target->GetEvents().GetHead(); node; node = node->next)
            {
                auto* registration = static_cast<TsEvent*>(node->value);
                if (!registration->active || registration->id != event->id)
                    continue;
                // The hero is served through the native callback and not the script callable.
                // Registrations of his without one are passed over until one with a callback takes
                // the event.
                if (target == mHero)
                {
                    if (!registration->callback)
                        continue;
                    registration->callback(event->sender, event->value, target);
                    break;
                }
                PyObject* callable = registration->callable;
                if (callable && callable != Py_None && ScriptInterpreter::IsStarted())
                {
                    // An event without a sender uses the address of None, so such events share one
                    // identity number.
                    PyObject* identity =
                        SenderIdentity(event->sender ? static_cast<const void*>(event->sender) : Py_None);
                    PyObject* args = nullptr;
                    if (identity)
                    {
                        // The handler gets the sender's script object or None, the value and the
                        // identity. The "N" format hands over the identity's reference, so it is
                        // not released separately.
                        args = Py_BuildValue("(OdN)", ScriptObjectOrNone(event->sender), double(event->value),
                                             identity);
                    }
                    // A holder of the callable for the call: the script may drop the registration.
                    Py_INCREF(callable);
                    PyObject* result = args ? UthreadGuardedCall(callable, args) : nullptr;
                    Py_DECREF(callable);
                    Py_XDECREF(args);
                    // Arguments that could not be built end here as well, since result is then
                    // null: they stop the world just as an exception in the handler does.
                    if (!result)
                    {
                        // The world stops until the next level start; the event stays first.
                        mScriptFailure = 1;
                        // Tells RemoveQueued and DropQueuedEventsOf that no flush is running, so
                        // that they treat the queue as one plain list again.
                        mFlushCount = 0;
                        PrintPendingError();
                        return 0;
                    }
                    Py_DECREF(result);
                }
                // One registration takes the event, even when its callable is null or None; later
                // ones with the same id do not see it.
                break;
            }
        }
        // The script may have queued or dropped events: find this one again.
        int32_t position = 0;
        // Only addresses are compared, so a record freed in the meantime is not read. If
        // ClearQueue ran during the handler, mFlushCount is 0, and neither the search nor the
        // removal touches anything.
        while (position < mFlushCount && mQueue[position] != event)
            ++position;
        if (position < mFlushCount)
            RemoveQueued(position);
    }
    return 1;
}

void ScriptWorldManager::DropQueuedEventsOf(TsActor* actor)
{
    for (int32_t i = 0; i < mQueueCount;)
    {
        TsSendEvent* event = mQueue[i];
        // A null actor must match nothing, or it would match the events without a sender.
        if (!actor || (event->target != actor && event->sender != actor))
        {
            ++i;
            continue;
        }
        if (i < mFlushCount)
        {
            // The flush finds its events again by record: this one stays, delivering nothing.
            event->target = nullptr;
            event->sender = nullptr;
            ++i;
        }
        else
        {
            // The index stays, because the last event has moved into this place and has yet to be
            // looked at.
            RemoveQueued(i);
        }
    }
}

// Closes the gap without shifting the rest, and keeps the flush's events in front of the waiting
// ones. With A, B, C in the flush and D, E behind them, removing A puts C first and E in C's old
// place: C, B, then E, D, with the counts at 2 and 4. Outside a flush the last event just fills
// the gap.
void ScriptWorldManager::RemoveQueued(int32_t index)
{
    TsSendEvent::Free(mQueue[index]);
    if (index < mFlushCount)
    {
        // The flush's last event fills the gap and the newest event the flush's last place.
        mQueue[index] = mQueue[--mFlushCount];
        index = mFlushCount;
    }
    mQueue[index] = mQueue[--mQueueCount];
}

void ScriptWorldManager::ClearQueue()
{
    for (int32_t i = 0; i < mQueueCount; ++i)
        TsSendEvent::Free(mQueue[i]);
    // Only the counts go to 0; the array keeps its room for the next events.
    mQueueCount = 0;
    mFlushCount = 0;
}

// ---- The actor list ---------------------------------------------------------------------------------

HbPtrListNode* ScriptWorldManager::FindActorNode(TsActor* actor) const
{
    for (HbPtrListNode* node = mActors.GetHead(); node; node = node->next)
        if (node->value == actor)
            return node;
    return nullptr;
}

// SetHero must come before this for the hero to be placed in front, since he is recognised by
// mHero.
int32_t ScriptWorldManager::AddActor(TsActor* actor)
{
    if (!actor)
        return 0;
    actor->mRegistered = 1;
    if (FindActorNode(actor))
    {
        // Deleted and added again during one walk: it stays.
        actor->mRemovalRequested = 0;
        return 0;
    }
    HbPtrListNode* node = actor == mHero ? mActors.AddHead(actor) : mActors.AddTail(actor);
    if (!node)
        return 0;
    // Taken only for a new entry, so it pairs with the one Release in RemoveActorNode.
    actor->AddRef();
    ++mActorsAdded;
    // Its identity (and the one of events without a sender) made now, not in the frame of
    // its first event.
    if (ScriptInterpreter::IsStarted())
        for (const void* sender : {static_cast<const void*>(actor), static_cast<const void*>(Py_None)})
        {
            // SenderIdentity returns a new reference that is not needed here. A failure is only
            // cleared, and the flush asks for the number again when an event needs it.
            if (PyObject* number = SenderIdentity(sender))
                Py_DECREF(number);
            else
                PyErr_Clear();
        }
    return 1;
}

// A 0 can mean "not yet" as well as "not listed". While it waits the actor stays in the list with
// its registered flag set, and AddActor can still call the removal off.
int32_t ScriptWorldManager::RemoveActor(TsActor* actor)
{
    HbPtrListNode* node = actor ? FindActorNode(actor) : nullptr;
    if (!node)
        return 0;
    if (mWalkDepth > 0)
    {
        // The walk holds the next node already: the node must live until the walk ends.
        actor->mRemovalRequested = 1;
        mRemovalsPending = 1;
        return 0;
    }
    RemoveActorNode(node);
    return 1;
}

// With walks nested two deep the inner end only lowers the depth to 1; the outer one does the
// removals. The pending flag spares a pass over the list when none was asked.
void ScriptWorldManager::EndWalk()
{
    if (--mWalkDepth > 0 || !mRemovalsPending)
        return;
    mRemovalsPending = 0;
    for (HbPtrListNode* node = mActors.GetHead(); node;)
    {
        HbPtrListNode* next = node->next;
        if (static_cast<TsActor*>(node->value)->mRemovalRequested)
            RemoveActorNode(node);
        node = next;
    }
}

// The order matters: the queue is cleared of the actor, the node leaves the list, the others'
// registrations and the actor's own holds go, and the list's reference is dropped last, because it
// may be the last one.
void ScriptWorldManager::RemoveActorNode(HbPtrListNode* node)
{
    auto* actor = static_cast<TsActor*>(node->value);
    // Frees records outright even below mFlushCount, unlike DropQueuedEventsOf. A flush runs
    // inside Update's walk, where RemoveActor only marks, so it does not come here in the middle
    // of a delivery.
    for (int32_t i = 0; i < mQueueCount;)
    {
        if (mQueue[i]->target == actor || mQueue[i]->sender == actor)
            RemoveQueued(i);
        else
        {
            ++i;
        }
    }
    actor->mRegistered = 0;
    actor->mRemovalRequested = 0;
    if (mCurrentNode == node)
        mCurrentNode = nullptr;
    mActors.RemoveAt(node);
    DropRegistrationsOn(actor);
    ForgetLeaving(actor);
    actor->Release();
}

void ScriptWorldManager::ForgetLeaving(TsActor* actor)
{
    // The frame's camera-collision list names listed actors only.
    int32_t kept = 0;
    // Closes up in place and keeps the order: A, B, C without B becomes A, C with a count of 2.
    for (int32_t i = 0; i < mCameraCollisionCount; ++i)
        if (mCameraCollision[i] != actor)
            mCameraCollision[kept++] = mCameraCollision[i];
    mCameraCollisionCount = kept;
    // The hero keeps his hand and his items over the entries (his own Restart lets them go).
    if (actor != mHero)
        actor->LetGoOfHeldActors();
}

void ScriptWorldManager::DropRegistrationsOn(TsActor* actor)
{
    auto drop = [actor](TsActor* watcher)
    {
        for (HbPtrListNode* node = watcher->GetEvents().GetHead(); node; node = node->next)
        {
            auto* event = static_cast<TsEvent*>(node->value);
            if (event->target == actor)
            {
                // Both steps are needed: with its target gone, an active registration would be
                // taken by DispatchSensorEvent for one that watches a whole family. The node stays
                // linked, as its list may be under a walk at this moment.
                event->active = 0;
                event->SetTarget(nullptr);
            }
        }
    };
    for (HbPtrListNode* node = mActors.GetHead(); node; node = node->next)
        drop(static_cast<TsActor*>(node->value));
    // The hero can be set without being listed. When he is listed, the second pass finds nothing
    // left to drop.
    if (mHero && mHero != actor)
        drop(mHero);
    // The leaving actor's own registrations on itself would hold it for ever.
    drop(actor);
}

// The new reference is taken before the old one is released, so setting the same hero again cannot
// destroy him in between. The actor list is left as it is.
TsActor* ScriptWorldManager::SetHero(TsActor* actor)
{
    if (actor)
        actor->AddRef();
    TsActor* old = mHero;
    mHero = actor;
    if (old)
        old->Release();
    return actor;
}

int32_t ScriptWorldManager::ForEachActor(ActorFunction fn, void* a, void* b)
{
    return ForEachActorWithFlags(fn, a, b, UndefinedFamily, 0);
}

int32_t ScriptWorldManager::ForEachActorWithFlags(ActorFunction fn, void* a, void* b, uint32_t wanted,
                                                  uint32_t excluded)
{
    if (!fn)
        return 1;
    int32_t result = 1;
    // Lets fn call RemoveActor freely: the nodes stay until EndWalk. Actors already marked for
    // removal are still handed to fn.
    BeginWalk();
    for (HbPtrListNode* node = mActors.GetHead(); node;)
    {
        HbPtrListNode* next = node->next;
        auto* actor = static_cast<TsActor*>(node->value);
        node = next;
        if (!TsFamilyMatches(wanted, actor->mFamily) || (actor->mFamily & excluded))
            continue;
        if (!fn(actor, a, b))
        {
            result = 0;
            break;
        }
    }
    EndWalk();
    return result;
}

// ---- Distances, sight and ranges -----------------------------------------------------------------

float ScriptWorldManager::GetActorDistance(TsActor* a, TsActor* b)
{
    if (!a || !b)
        return -1.0f;
    // Checked before the nodes, so an actor without one is still at distance 0 from itself.
    if (a == b)
        return 0.0f;
    W3dNode* nodeA = a->GetNode();
    W3dNode* nodeB = b->GetNode();
    if (!nodeA || !nodeB)
        return -1.0f;
    if (nodeA == nodeB)
        return 0.0f;
    if (!nodeA->GetScene() || !nodeB->GetScene())
        return -1.0f;
    // When the hero is one of the two, the other actor answers with its own GetDistanceSquaredTo.
    if (a == mHero)
        return b->GetDistanceSquaredTo(a);
    if (b == mHero)
        return a->GetDistanceSquaredTo(b);
    const Vector* p = nodeA->GetWorldPosition();
    const Vector* q = nodeB->GetWorldPosition();
    float dx = p->x - q->x, dy = p->y - q->y, dz = p->z - q->z;
    // No root is taken: offsets of 3, 4 and 0 give 25. Squares are not negative, which leaves -1
    // free to mean "no distance".
    return dx * dx + dy * dy + dz * dz;
}

int32_t ScriptWorldManager::IsLineOfSightBlocked(TsActor* a, TsActor* b)
{
    W3dNode* nodeA = a ? a->GetNode() : nullptr;
    W3dNode* nodeB = b ? b->GetNode() : nullptr;
    // Nothing to look from or at: nothing is seen.
    if (!nodeA || !nodeB)
        return 1;
    Vector from = *nodeA->GetWorldPosition();
    Vector to = *nodeB->GetWorldPosition();
    // Two actors at the very same place see each other without a line test, whose line would have
    // no length.
    if (from.x == to.x && from.y == to.y && from.z == to.z)
        return 0;
    World* world = LevelWorld(mScene);
    if (!world)
        return 0;
    // Body to body, both ends raised: actors stand with their place at their feet, and a line
    // ending under the other's feet would meet the ground it stands on and never be free.
    from.y += 90.0f;
    to.y += 90.0f;
    // A line of sight passes what shots pass (a pane, a fence).
    W3dCollisionResult result;
    return CollisionTestLineEx(nullptr, world, &from, &to, nodeA, nodeB, &result, W3dCollisionStopsShots);
}

int32_t ScriptWorldManager::TestSegment(W3dCollisionResult* result, const Vector* point, W3dNode* ignore, float height)
{
    World* world = LevelWorld(mScene);
    if (!result || !point)
        return 0;
    if (!world)
    {
        // Cleared so that the caller does not read a hit left from an earlier test.
        result->Clear();
        return 0;
    }
    // The segment is twice the height long: a point at y 100 with a height of 50 is tested from
    // 150 down to 50.
    Vector top = {point->x, point->y + height, point->z};
    Vector bottom = {point->x, point->y - height, point->z};
    return CollisionTestLineEx(nullptr, world, &top, &bottom, ignore, nullptr, result, nullptr);
}

bool ScriptWorldManager::InRange(TsActor* centre, TsActor* actor, int32_t radius, uint32_t mask, int32_t needSight,
                                 float* distance)
{
    if (!TsFamilyMatches(mask, actor->mFamily))
        return false;
    W3dNode* node = actor->GetNode();
    // Compared by node, so an actor that shares the centre's node is left out along with the
    // centre.
    if (centre && node && node == centre->GetNode())
        return false;
    *distance = GetActorDistance(actor, centre);
    // In 64 bits: a radius of 65,536 or more would wrap as a 32-bit square.
    int64_t limit = int64_t(radius) * int64_t(radius);
    // Strictly within: a radius of 100 gives a limit of 10,000, and a squared distance of exactly
    // that is out. A radius of 0 admits nobody.
    if (*distance < 0.0f || double(*distance) >= double(limit))
        return false;
    // The line test comes last, after the family and the distance have ruled out what they can.
    return !needSight || !IsLineOfSightBlocked(actor, centre);
}

int32_t ScriptWorldManager::QueryActorsInRange(RangeFunction fn, void* user, TsActor* centre, int32_t radius,
                                               uint32_t mask, int32_t needSight)
{
    // A negative radius has to be caught here, since its square in InRange would be positive.
    if (!fn || !centre || radius < 0)
        return 1;
    BeginWalk();
    for (HbPtrListNode* node = mActors.GetHead(); node;)
    {
        HbPtrListNode* next = node->next;
        auto* actor = static_cast<TsActor*>(node->value);
        node = next;
        float distance = 0.0f;
        // fn gets the squared distance. Stopping early still passes through EndWalk, and the
        // result is 1 either way.
        if (InRange(centre, actor, radius, mask, needSight, &distance) && !fn(actor, user, &distance))
            break;
    }
    EndWalk();
    return 1;
}

int32_t ScriptWorldManager::QueueEventsInRange(TsActor* centre, int32_t radius, int32_t id, uint32_t mask,
                                               int32_t needSight, float value)
{
    if (!centre || radius < 0)
        return 1;
    // Needs no walk guard: the loop runs no callbacks, and QueueEvent leaves the actor list alone.
    for (HbPtrListNode* node = mActors.GetHead(); node; node = node->next)
    {
        auto* actor = static_cast<TsActor*>(node->value);
        float distance = 0.0f;
        if (!InRange(centre, actor, radius, mask, needSight, &distance))
            continue;
        TsSendEvent event;
        event.id = id;
        event.sender = centre;
        event.target = actor;
        event.value = value;
        // An actor with an event of this id already waiting keeps that one, with its own sender
        // and value.
        QueueEvent(event);
    }
    return 1;
}
