// What the hero state files share: the one-object pool every state class is made from, the
// creation of a state of a code from a list of classes, the request, clock and machine
// shorthands the states use, the input tests their decisions ask and the ordered run of
// those tests.
#pragma once

#include "animplayerstatemachine.h"
#include "hbclock.h"
#include "heroinput.h"
#include "heromovehelper.h"
#include "herostates.h"
#include "tsheroactor.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

/// A state class T under its code, with its own one-object pool.
template <class T, int32_t Code> class PooledHeroState final : public T
{
public:
    PooledHeroState() : T(Code) {}

    static void* operator new(size_t size) noexcept { return Pool().Allocate(size); }
    static void operator delete(void* pointer) noexcept { Pool().Free(pointer); }

    static HeroStatePool& Pool()
    {
        alignas(std::max_align_t) static unsigned char slot[sizeof(PooledHeroState)];
        static HeroStatePool pool(slot, sizeof(slot));
        return pool;
    }
};

template <class T, int32_t Code> struct HeroStateEntry
{
    static constexpr int32_t kCode = Code;
    using Type = PooledHeroState<T, Code>;
};

/// A family of state classes, each under its code.
template <class... Entries> struct HeroStateList
{
    /// A state of the code from the first entry of that code; null for a code none has.
    static HeroState* Create(int32_t code)
    {
        HeroState* made = nullptr;
        ((code == Entries::kCode && !made ? (made = new typename Entries::Type(), 0) : 0), ...);
        return made;
    }
    /// The pool use of the code's class; -1 for a code none has.
    static int32_t InUse(int32_t code)
    {
        int32_t inUse = -1;
        ((code == Entries::kCode ? (inUse = Entries::Type::Pool().GetInUse(), 0) : 0), ...);
        return inUse;
    }
};

/// The movement and aiming states (1, 2, 3, 4, 5, 7, 9, 10, 11, 12, 13, 80, 96).
HeroState* HeroMoveStatesCreate(int32_t code);
int32_t HeroMoveStatesInUse(int32_t code);
/// The action, ladder and special states (the other eighteen).
HeroState* HeroActionStatesCreate(int32_t code);
int32_t HeroActionStatesInUse(int32_t code);

namespace herostates
{
inline void ForceMap(int32_t state)
{
    HeroMapRequests().Push(state, AnimPlayerRequestStack::kUrgent);
}
inline void QueueMap(int32_t state)
{
    HeroMapRequests().Push(state, AnimPlayerRequestStack::kPush);
}
inline void ReplaceMap(int32_t state)
{
    HeroMapRequests().Push(state, AnimPlayerRequestStack::kReplace);
}
inline void ForceSap(int32_t state)
{
    HeroSapRequests().Push(state, AnimPlayerRequestStack::kUrgent);
}
inline void QueueSap(int32_t state)
{
    HeroSapRequests().Push(state, AnimPlayerRequestStack::kPush);
}

inline int64_t Now()
{
    HbGameClock* clock = HbGameClock::Instance();
    return clock ? clock->mGameTime : 0;
}

/// Seconds of game clock since the tick.
inline double SecondsSince(int64_t tick)
{
    const int64_t frequency = HbPerformanceFrequency();
    return frequency > 0 ? double(Now() - tick) / double(frequency) : 0.0;
}

inline HeroStateMachine* MachineOf(TsActor* hero)
{
    TsHeroActor* h = HbCastTo<TsHeroActor>(hero);
    return h ? h->GetStateMachine() : nullptr;
}

inline void SetState(TsActor* hero, int32_t code)
{
    if (HeroStateMachine* machine = MachineOf(hero))
        machine->SetState(code);
}

/// The current state of one of the hero's players; -1 without the player.
inline int32_t PlayerState(TsActor* hero, int32_t player)
{
    AnimPlayerStateMachine* machine = HeroGetAnimPlayer(hero, player);
    return machine ? machine->GetCurrentStateIndex() : -1;
}

inline HeroMoveHelper& Helper()
{
    return HeroMoveHelper::Instance();
}

inline TsActor* InHand(TsActor* hero)
{
    return hero ? HeroGetInputHost()->GetObjectInHand(hero) : nullptr;
}

/// Where the hero's node faces in the world; +z without a node.
Vector ForwardOf(TsActor* hero);

/// A ladder contact's face read flat: its horizontal normal out of the face, the horizontal
/// direction along it, the plane's place along the normal, the face's extent along it and its
/// lowest and highest point. Not valid for a contact without a horizontal normal.
struct LadderFace
{
    bool valid = false;
    Vector outward = {0.0f, 0.0f, 0.0f};
    Vector along = {0.0f, 0.0f, 0.0f};
    float plane = 0.0f;
    float from = 0.0f, to = 0.0f;
    float foot = 0.0f, top = 0.0f;
};
LadderFace LadderFaceOf(const HeroLadderContact& contact);

// The tests a state's decision asks, all of one form so that a decision is a list of them.
inline bool Dead(TsActor* hero)
{
    return HeroIsDead(hero) != 0;
}
inline bool Moving(TsActor* = nullptr)
{
    return Helper().IsActive() != 0;
}
inline bool WalkOn(TsActor*)
{
    return Helper().CanWalkOn() != 0;
}
inline bool TurnNeeded(TsActor*)
{
    return Helper().NeedsTurn() != 0;
}
inline bool Stopped(TsActor*)
{
    return Helper().IsMode0TimerOver() != 0;
}
inline int32_t Hold(TsActor* hero)
{
    return HeroGetHoldMode(hero);
}
/// A hold mode of any kind.
inline bool Held(TsActor* hero)
{
    return Hold(hero) != 0;
}
/// Hold mode 1 or 2.
inline bool HeldToAim(TsActor* hero)
{
    return Hold(hero) == 1 || Hold(hero) == 2;
}
/// Hold mode 2: aiming without walking.
inline bool HeldStill(TsActor* hero)
{
    return Hold(hero) == 2;
}
inline bool Lock(TsActor* hero)
{
    return HeroInLockTest(hero) != 0;
}
inline bool LockHeld(TsActor* hero)
{
    return HeroInLock(hero) != 0;
}
/// LOCK pressed while the hero stands.
inline bool LockStill(TsActor* hero)
{
    return Lock(hero) && !Moving();
}
/// LOCK let go without a hold mode, walking or standing.
inline bool Released(TsActor* hero)
{
    return HeroInLockReleased(hero) != 0 && Hold(hero) == 0;
}
inline bool ReleasedMoving(TsActor* hero)
{
    return HeroInLockReleased(hero) != 0 && Moving() && Hold(hero) == 0;
}
/// Walking without hold mode 2.
inline bool MovingFree(TsActor* hero)
{
    return Moving() && Hold(hero) != 2;
}
inline bool CrouchEnter(TsActor* hero)
{
    return HeroInCrouchEnter(hero) != 0;
}
inline bool CrouchLeave(TsActor* hero)
{
    return HeroInCrouchLeave(hero) != 0;
}
inline bool Roll(TsActor* hero)
{
    return HeroInRoll(hero) != 0;
}
/// A roll without a hold mode.
inline bool RollFree(TsActor* hero)
{
    return Roll(hero) && Hold(hero) == 0;
}
inline bool ShootClick(TsActor* hero)
{
    return HeroInShootClick(hero) != 0;
}
inline bool ContactStrike(TsActor* hero)
{
    return HeroInContactStrike(hero) != 0;
}
/// The take-down from a crouch: it stands him up, so only where he has room to stand.
inline bool StandingContactStrike(TsActor* hero)
{
    return ContactStrike(hero) && HeroRoomToStand(hero);
}

/// The next state of the move animation, by LOCK held and by walking.
void SetMoveNextByLock(TsActor* hero, int32_t aimWalk, int32_t aimStand, int32_t walk, int32_t stand);

/// What a run of rules gives when none of its tests passes.
constexpr int32_t kUndecided = -1;

/// A named run of rules that several decisions ask in the same order: its state, or
/// kUndecided.
using RuleRun = int32_t (*)(TsActor* hero);

/// One test of a decision and the state it names when it passes, or a named run asked in its
/// place.
struct Rule
{
    constexpr Rule(bool (*test)(TsActor*), int32_t nextState) : passes(test), next(nextState) {}
    constexpr Rule(RuleRun named) : run(named) {}

    bool (*passes)(TsActor* hero) = nullptr;
    int32_t next = kUndecided;
    RuleRun run = nullptr;
};

/// The state of the first rule that passes, asked in order, so that a test that acts (a crouch
/// toggle, the LOCK stamp) acts only when reached; `stay` when none passes.
int32_t FirstPassing(TsActor* hero, std::initializer_list<Rule> rules, int32_t stay);

/// The crouched hero's actions: CROUCH stands him up, the take-down, LOCK aims while he stands
/// still, the roll.
int32_t CrouchedActions(TsActor* hero);
} // namespace herostates
