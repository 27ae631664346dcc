// The hero's state table, pools, registration of the script constants and shared rules.
#include "herostates.h"

#include "herostates_local.h"

#include "herostateregistry.h"
#include "scriptworldmanager.h"

#include <utility>

// Script names and numeric codes meet here: static initialisation queues one callback per table
// row, and each callback later hands its row to the script world. At run time a hero's states are
// made one by one from their codes and passed to its state machine. The decision functions below
// them only map inputs to a code or an action for the caller to carry out. The aim lock is the
// exception, keeping its state and last kind in two variables shared by every caller.
const HeroStateName kHeroStateNames[kHeroStateCount] = {
    {"HEROSTATE_DO_NOTHING", 0},
    {"HEROSTATE_NORMAL_WAIT", 1},
    {"HEROSTATE_NORMAL_MOVE", 2},
    {"HEROSTATE_SILENT_WAIT", 3},
    {"HEROSTATE_SILENT_MOVE", 4},
    {"HEROSTATE_NORMAL_WAIT_ROTATE", 5},
    {"HEROSTATE_SILENT_WAIT_ROTATE", 7},
    {"HEROSTATE_AIM_WAIT", 9},
    {"HEROSTATE_AIM_MOVE", 10},
    {"HEROSTATE_SILENT_AIM_WAIT", 11},
    {"HEROSTATE_SILENT_AIM_MOVE", 12},
    {"HEROSTATE_ROLL", 13},
    {"HEROSTATE_NEUTRALIZE", 14},
    {"HEROSTATE_DIE", 15},
    {"HEROSTATE_STRIKE_STAND", 48},
    {"HEROSTATE_STRIKE_CROUCH", 64},
    {"HEROSTATE_STOP", 80},
    {"HEROSTATE_QUICK_TURN", 96},
    {"HEROSTATE_INVENTORY_ENTER", 112},
    {"HEROSTATE_INVENTORY_QUIT", 128},
    {"HEROSTATE_RELOAD", 144},
    {"HEROSTATE_LADDER_MOVE_UP", 160},
    {"HEROSTATE_LADDER_MOVE_DOWN", 176},
    {"HEROSTATE_LADDER_UP_START", 192},
    {"HEROSTATE_LADDER_UP_END", 208},
    {"HEROSTATE_LADDER_DOWN_START", 224},
    {"HEROSTATE_LADDER_DOWN_END", 240},
    {"HEROSTATE_LADDER_STAND", 256},
    {"HEROSTATE_STRIKE_AIM", 512},
    {"HEROSTATE_STRIKE_AIM_CROUCH", 768},
    {"HEROSTATE_HIT", 1024},
};

// Holds the same 31 codes as the name table, in a different order; a code missing here would be
// nameable by scripts but never added by HeroStatesAddAll.
const int32_t kHeroStateCreationOrder[kHeroStateCount] = {1,   2,   9,   10,  3,   4,   11,  12,  15,  13,  14,
                                                          0,   48,  64,  5,   7,   80,  96,  112, 128, 144, 224,
                                                          240, 192, 208, 176, 160, 256, 512, 768, 1024};

// ---- Pools ------------------------------------------------------------------------------------------

void* HeroStatePool::Allocate(size_t size)
{
    // A request larger than the slot goes to the heap even while the slot is free.
    if (mInUse == 0 && size <= mSize)
    {
        mInUse = 1;
        return mSlot;
    }
    return HbOperatorNew(size);
}

void HeroStatePool::Free(void* pointer)
{
    if (!pointer)
        return;
    // The address alone tells slot from heap, so a heap object freed while the slot is taken
    // leaves mInUse at 1.
    if (pointer == mSlot)
        mInUse = 0;
    else
        HbOperatorDelete(pointer);
}

namespace
{
// One registration callback per constant; the script host runs them when it builds "states".
template <size_t I> int RegisterConstant()
{
    // The world is looked up when the callback runs, not when it is registered; without one the
    // constant is skipped and the result is still 1.
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (world)
        world->AddStateConstant(kHeroStateNames[I].name, kHeroStateNames[I].code);
    return 1;
}

// The callbacks take no argument, so the row index is baked in as a template parameter. The comma
// fold runs left to right, which registers them in table order.
template <size_t... I> int RegisterAll(std::index_sequence<I...>)
{
    HeroStateRegistry* registry = HeroStateRegistry::Instance();
    if (!registry)
        return 0;
    (registry->AddRegistration(&RegisterConstant<I>), ...);
    return 1;
}

// Exists for its initialiser, which runs the registration before main code uses the registry;
// nothing reads the value.
[[maybe_unused]] const int gRegistered = RegisterAll(std::make_index_sequence<kHeroStateCount>());

// The aim lock.
int32_t gLockState = 2;
int32_t gLockKind = 0;
} // namespace

HeroState* HeroStateCreate(int32_t code)
{
    // The movement states are asked first; a null from them passes the code on to the action
    // states.
    if (HeroState* state = HeroMoveStatesCreate(code))
        return state;
    return HeroActionStatesCreate(code);
}

int32_t HeroStatePoolInUse(int32_t code)
{
    // A negative answer means the group does not know the code, which differs from 0, a known pool
    // that is free. A code neither group knows gives 0.
    const int32_t moving = HeroMoveStatesInUse(code);
    if (moving >= 0)
        return moving;
    const int32_t action = HeroActionStatesInUse(code);
    return action >= 0 ? action : 0;
}

int32_t HeroStatesAddAll(HeroStateMachine* machine)
{
    if (!machine)
        return 0;
    int32_t added = 0;
    for (int32_t code : kHeroStateCreationOrder)
    {
        HeroState* state = HeroStateCreate(code);
        // A state the machine turns down still belongs to this loop and is deleted here; deleting
        // null is harmless.
        if (state && machine->AddState(state))
            ++added;
        else
            delete state;
    }
    return added;
}

// ---- Shared rules ------------------------------------------------------------------------------------

int32_t HeroStateRestCodeFor(const HeroRestInputs& in)
{
    // A shoot click without lock wins over movement. Crouched, clicking and moving gives 64, while
    // the same inputs with lock give 12.
    if (in.crouched)
    {
        if (in.shootClick && !in.lock)
            return kHeroStrikeCrouch;
        if (in.moving)
            return in.lock ? kHeroSilentAimMove : kHeroSilentMove;
        return in.lock ? kHeroSilentAimWait : kHeroSilentWait;
    }
    if (in.shootClick && !in.lock)
        return kHeroStrikeStand;
    if (in.moving)
        return in.lock ? kHeroAimMove : kHeroNormalMove;
    return in.lock ? kHeroAimWait : kHeroNormalWait;
}

bool HeroCanChangeWeaponIn(int32_t sapState)
{
    return !((sapState >= 7 && sapState <= 10) || (sapState >= 22 && sapState <= 25));
}

bool HeroStateKeepsAim(int32_t code)
{
    // Relies on the four aiming codes staying contiguous, 9 to 12.
    return (code >= kHeroAimWait && code <= kHeroSilentAimMove) || code == kHeroStrikeAim ||
           code == kHeroStrikeAimCrouch;
}

namespace
{
/// The inputs as a query (tests and callers that gathered them already).
class RecordedInputs final : public HeroUpperBodyQuery
{
public:
    explicit RecordedInputs(const HeroUpperBodyInputs& in) : mIn(in) {}
    int32_t SapState() override { return mIn.sapState; }
    bool WeaponChange() override { return mIn.weaponChange; }
    bool ContextAction() override { return mIn.contextAction; }
    bool Reload() override { return mIn.reload; }
    bool Blocked() override { return mIn.blocked; }
    int32_t WallFlag() override { return mIn.wallFlag; }
    int32_t HoldMode() override { return mIn.holdMode; }
    bool ShootDown() override { return mIn.shootDown && mIn.shooting; }
    bool RawShootClick() override { return mIn.rawShootClick; }
    bool ShootClick() override { return mIn.shootClick; }
    int32_t Magazine() override { return mIn.magazine; }
    int32_t Spare() override { return mIn.spare; }
    bool Crouched() override { return mIn.crouched; }

private:
    // A reference, not a copy: the inputs must outlive the query.
    const HeroUpperBodyInputs& mIn;
};
} // namespace

HeroUpperBodyChoice HeroWalkingUpperBody(HeroUpperBodyQuery& in, int32_t reloadAnim)
{
    // The && order matters: with the static player in 7 to 10 or 22 to 25, WeaponChange is never
    // asked, so a test that acts when it passes cannot fire.
    if (HeroCanChangeWeaponIn(in.SapState()) && in.WeaponChange())
        return {HeroUpperBodyAction::SetState, kHeroInventoryQuit};
    if (in.Reload())
        return {HeroUpperBodyAction::ForceSap, reloadAnim};
    if (in.Blocked() && in.WallFlag() != 0)
        return {HeroUpperBodyAction::ForceSap, 28};
    // Unlike the aiming choice, this one always requests something, falling back to static-player
    // state 0.
    return {HeroUpperBodyAction::ForceSap, 0};
}

HeroUpperBodyChoice HeroWalkingUpperBody(const HeroUpperBodyInputs& in, int32_t reloadAnim)
{
    RecordedInputs query(in);
    return HeroWalkingUpperBody(query, reloadAnim);
}

HeroUpperBodyChoice HeroAimingUpperBody(HeroUpperBodyQuery& in, int32_t shootAnim, int32_t reloadAnim)
{
    if (HeroCanChangeWeaponIn(in.SapState()) && !in.ContextAction() && in.WeaponChange())
        return {HeroUpperBodyAction::SetState, kHeroInventoryQuit};
    // Every path in this block returns, so a reload request rules out shooting and striking for
    // this call.
    if (in.Reload())
    {
        switch (in.HoldMode())
        {
        case 0:
            return {HeroUpperBodyAction::ForceSap, reloadAnim};
        case 2:
            return {HeroUpperBodyAction::ReloadNow, 0};
        case 1:
        {
            // Hold mode 1 waits out states 7 to 10 by doing nothing; 22 to 25 do not hold the
            // reload back.
            const int32_t sap = in.SapState();
            if (sap >= 7 && sap <= 10)
                return {};
            return {HeroUpperBodyAction::SetState, kHeroReload};
        }
        default:
            return {};
        }
    }
    if (in.Blocked())
        return {HeroUpperBodyAction::ForceSap, 28};
    if (in.ShootDown())
    {
        if (in.Magazine() > 0)
            return {HeroUpperBodyAction::ForceSap, shootAnim};
        // With an empty magazine only a fresh click counts: spare 2 or -1 queues the reload, spare
        // 0 just clicks. Holding the trigger does nothing, and does not fall through to the
        // strike.
        if (in.RawShootClick())
        {
            const int32_t spare = in.Spare();
            if (spare > 0 || spare == -1)
                return {HeroUpperBodyAction::QueueSapAndClick, reloadAnim};
            return {HeroUpperBodyAction::Click, 0};
        }
        return {};
    }
    // Reached only when ShootDown is false, for instance with no shooting weapon in hand.
    if (in.ShootClick())
        return {HeroUpperBodyAction::SetState, in.Crouched() ? kHeroStrikeAimCrouch : kHeroStrikeAim};
    return {};
}

HeroUpperBodyChoice HeroAimingUpperBody(const HeroUpperBodyInputs& in, int32_t shootAnim, int32_t reloadAnim)
{
    RecordedInputs query(in);
    return HeroAimingUpperBody(query, shootAnim, reloadAnim);
}

int32_t HeroAimLockState()
{
    return gLockState;
}

int32_t HeroAimLockLastKind()
{
    return gLockKind;
}

int32_t HeroAimLockBeginWith(int32_t animKind, bool hasOffset)
{
    // The kind is recorded even if no lock follows. From state 2, kind 5 with an offset locks and
    // returns 1; kind 6 straight after returns 0, yet the last kind is now 6.
    gLockKind = animKind;
    if ((gLockState == 0 || gLockState == 2) && hasOffset)
    {
        gLockState = 1;
        return 1;
    }
    return 0;
}

int32_t HeroAimLockEndState()
{
    // Only the first end after a lock returns 1, so a caller can undo its work exactly once.
    if (gLockState != 1)
        return 0;
    gLockState = 2;
    return 1;
}

void HeroAimLockRelease()
{
    // Resets from any state without reporting it; the last kind is kept.
    gLockState = 2;
}

HeroStep HeroStandingStepFor(int32_t event, bool mode2TimerOver, bool lock)
{
    if (event == 13)
        return HeroStep::Strike;
    if (event != 1 && event != 2)
        return HeroStep::None;
    // Lock forces the walk step even when the timer is over; events 1 and 2 are treated alike.
    return mode2TimerOver && !lock ? HeroStep::Run : HeroStep::Walk;
}
