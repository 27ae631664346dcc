// The hero's input tests.
#include "heroinput.h"

#include "animmovectrl.h"
#include "boardcontroltheme_ingame.h"
#include "hbclock.h"
#include "hbinputaction.h"
#include "hbinputmanager.h"
#include "movepathfollower.h"
#include "tsanimactor.h"
#include "tsweaponshoot.h"

namespace
{
/// An action found by name, found again when the bindings change.
struct CachedAction
{
    const char* name;
    HbInputAction* action = nullptr;
    uint32_t bindings = 0;
    // Tells a search that found nothing from one not made yet, so a missing action is not searched
    // for on each test.
    bool looked = false;
};

CachedAction gShootClick{"SHOOT_CLICK"};
CachedAction gContextual{"CMD_CONTEXTUAL_ACTION"};
CachedAction gShootDown{"SHOOT_DOWN"};
CachedAction gLock{"LOCK"};
CachedAction gCrouch{"CROUCH"};
CachedAction gRoll{"ROLL"};
CachedAction gChangeWeapon{"CHANGE_WEAPON"};
CachedAction gNextWeapon{"NEXT_WEAPON"};
CachedAction gPreviousWeapon{"PREVIOUS_WEAPON"};
CachedAction gReload{"RELOAD"};
CachedAction gReloadMouse{"RELOAD_MOUSE"};
CachedAction gRun{"RUN"};
CachedAction gWeaponKeys[8] = {{"WEAPON_1"}, {"WEAPON_2"}, {"WEAPON_3"}, {"WEAPON_4"},
                               {"WEAPON_5"}, {"WEAPON_6"}, {"WEAPON_7"}, {"WEAPON_8"}};

// HeroInputReset walks this list and gWeaponKeys. An action left out of both would keep its old
// pointer until the binding counter changes.
CachedAction* const kAllActions[] = {&gShootClick,   &gContextual, &gShootDown,      &gLock,   &gCrouch,      &gRoll,
                                     &gChangeWeapon, &gNextWeapon, &gPreviousWeapon, &gReload, &gReloadMouse, &gRun};

constexpr int32_t kMouseKind = 2;
constexpr float kWheelDeadZone = 0.001f;
/// A stamp no frame has.
constexpr int64_t kNever = INT64_MIN;

// The crouch flag, the stamps and the pending name are kept once for the program, not per hero.
int32_t gCrouched = 0;
int64_t gCrouchStamp = kNever;
int64_t gLockStamp = kNever;
std::string gPendingWeapon;

HeroInputHost gDefaultHost;
HeroInputHost* gHost = nullptr;

// The stamps compare this value, so two tests at the same game time count as the same frame.
int64_t Now()
{
    HbGameClock* clock = HbGameClock::Instance();
    return clock ? clock->mGameTime : 0;
}

/// A missing action counts as not fired.
bool Triggered(CachedAction& cached)
{
    HbInputManager* input = HbInputManager::Instance();
    if (!input)
        return false;
    const uint32_t bindings = HbInputManager::BindingCounter();
    // The pointer is reused only while the binding counter stands still. Any change of the counter
    // forces a new search by name before the action is read.
    if (!cached.looked || cached.bindings != bindings)
    {
        cached.action = input->FindAction(cached.name);
        cached.bindings = bindings;
        cached.looked = true;
    }
    return cached.action && cached.action->IsTriggered();
}

float WheelValue()
{
    HbInputManager* input = HbInputManager::Instance();
    float value = 0.0f;
    if (!input || !input->GetControllerValue(kMouseKind, 0, &value))
        return 0.0f;
    return value;
}

bool PadPresent()
{
    HbInputManager* input = HbInputManager::Instance();
    return input && input->IsPadPresent();
}

// The hand is read through the host, so an installed host decides what counts as held for the
// tests below.
TsActor* InHand(TsActor* hero)
{
    return hero ? HeroGetInputHost()->GetObjectInHand(hero) : nullptr;
}

TsWeapon* WeaponInHand(TsActor* hero)
{
    return HbCastTo<TsWeapon>(InHand(hero));
}

BoardControlTheme_InGame* Hud()
{
    return BoardControlTheme_InGame::Find();
}
} // namespace

// ---- The host ----------------------------------------------------------------------------------------

TsActor* HeroInputHost::GetObjectInHand(TsActor* hero)
{
    auto* animated = HbCastTo<TsAnimActor>(hero);
    return animated ? animated->GetWeapon() : nullptr;
}

// The refusing answers from here on are the defaults: with no other host installed there is no
// contextual drop, no contact strike and no weapon choice.
int32_t HeroInputHost::HasWeaponList(TsActor* /*hero*/)
{
    return 0;
}

int32_t HeroInputHost::CanNeutralize(TsActor* /*hero*/)
{
    return 0;
}

int32_t HeroInputHost::PickNeutralizeTarget(TsActor* /*hero*/)
{
    return 0;
}

int32_t HeroInputHost::HasHeadroom(TsActor* hero)
{
    return MoveHeadroomClear(hero) ? 1 : 0;
}

int32_t HeroInputHost::CycleWeapon(TsActor* /*hero*/, int32_t /*direction*/, std::string* /*name*/)
{
    return 0;
}

int32_t HeroInputHost::WeaponForKey(TsActor* /*hero*/, int32_t /*index*/, std::string* /*name*/)
{
    return 0;
}

void HeroInputHost::DropObject(TsActor* /*hero*/, const char* /*name*/) {}

HeroInputHost* HeroGetInputHost()
{
    return gHost ? gHost : &gDefaultHost;
}

// Only the pointer is kept, so the host must outlive its use here. Null brings the default host
// back.
void HeroSetInputHost(HeroInputHost* host)
{
    gHost = host;
}

int32_t HeroGetHoldMode(TsActor* hero)
{
    auto* animated = HbCastTo<TsAnimActor>(hero);
    return animated ? animated->mWeaponKind : 0;
}

// ---- The tests -----------------------------------------------------------------------------------------

int32_t HeroInShootClick(TsActor* hero)
{
    TsWeapon* weapon = WeaponInHand(hero);
    if (!weapon || !Triggered(gShootClick))
        return 0;
    // A firearm never grabs an enemy from behind, so the search is skipped for it.
    if (HbCastTo<TsWeaponShoot>(weapon))
        return 1;
    // For other weapons the click gives way when the host says an enemy can be neutralized.
    return HeroGetInputHost()->CanNeutralize(hero) ? 0 : 1;
}

int32_t HeroInShootClickBareHold(TsActor* hero)
{
    return HeroInShootClick(hero) && HeroGetHoldMode(hero) == 0 ? 1 : 0;
}

int32_t HeroInRawShootClick()
{
    return Triggered(gShootClick) ? 1 : 0;
}

int32_t HeroInContextualAction(TsActor* hero)
{
    if (!hero || HeroGetHoldMode(hero) != 2 || !Triggered(gContextual) || !HeroGetInputHost()->HasWeaponList(hero))
        return 0;
    // The test also acts: by the time it answers 1 the host has been told to drop the object. The
    // empty name leaves the choice of what follows to the host.
    HeroGetInputHost()->DropObject(hero, "");
    return 1;
}

int32_t HeroInContactStrike(TsActor* hero)
{
    TsActor* held = InHand(hero);
    // Exactly a contact weapon: a firearm derives from it but does not strike this way.
    if (!HbCastTo<TsWeaponContact>(held) || HbCastTo<TsWeaponShoot>(held) || !Triggered(gShootDown))
        return 0;
    // Asked last, so the host picks a target only when the weapon fits and the action has fired.
    return HeroGetInputHost()->PickNeutralizeTarget(hero) ? 1 : 0;
}

int32_t HeroInShooting(TsActor* hero)
{
    return HbCastTo<TsWeaponShoot>(InHand(hero)) && Triggered(gShootDown) ? 1 : 0;
}

int32_t HeroInLockTest(TsActor* hero)
{
    if (!InHand(hero) || !Triggered(gLock))
        return 0;
    // The stamp lets HeroInLock answer 1 for the rest of this frame and keeps HeroInLockReleased
    // from reporting a release in it.
    gLockStamp = Now();
    return 1;
}

int32_t HeroInLockReleased(TsActor* hero)
{
    // An empty hand or hold mode 2 never reports a release, even when the lock action is not
    // fired.
    if (!InHand(hero) || HeroGetHoldMode(hero) == 2 || Triggered(gLock))
        return 0;
    return gLockStamp != Now() ? 1 : 0;
}

int32_t HeroInLock(TsActor* hero)
{
    // A lock already seen this frame holds without looking at the hand again. Otherwise the full
    // test runs and sets the stamp itself.
    return gLockStamp == Now() || HeroInLockTest(hero) ? 1 : 0;
}

int32_t HeroInCrouchEnter(TsActor* /*hero*/)
{
    // Several states may ask in one frame: the press toggles once.
    if (gCrouched || gCrouchStamp == Now() || !Triggered(gCrouch))
        return 0;
    gCrouched = 1;
    // Leaving checks the same stamp, so the press that crouched him cannot also stand him up in
    // this frame.
    gCrouchStamp = Now();
    return 1;
}

int32_t HeroInCrouchLeave(TsActor* hero)
{
    // Without headroom neither the flag nor the stamp changes: he stays crouched and a later press
    // is tested afresh.
    if (!gCrouched || gCrouchStamp == Now() || !Triggered(gCrouch) || !HeroGetInputHost()->HasHeadroom(hero))
        return 0;
    gCrouched = 0;
    gCrouchStamp = Now();
    return 1;
}

int32_t HeroInRoll(TsActor* hero)
{
    if (!hero || HeroGetHoldMode(hero) != 0 || !Triggered(gRoll))
        return 0;
    // He goes over only where his body has room ahead of him to.
    const AnimMoveCtrl* controller = hero->GetMoveController();
    // Without a movement controller nothing can report an obstacle, so the roll is allowed.
    return controller && controller->ReachMetAhead() ? 0 : 1;
}

int32_t HeroInNextWeapon()
{
    // While a pad is present the wheel and CHANGE_WEAPON are not read at all.
    if (PadPresent())
        return Triggered(gNextWeapon) ? 1 : 0;
    // The wheel's sign picks the way: -1 asks for the next weapon, +1 for the previous one, and
    // 0.0005 lies in the dead zone and asks for neither.
    return WheelValue() < -kWheelDeadZone || Triggered(gChangeWeapon) ? 1 : 0;
}

int32_t HeroInPreviousWeapon()
{
    if (PadPresent())
        return Triggered(gPreviousWeapon) ? 1 : 0;
    return WheelValue() > kWheelDeadZone ? 1 : 0;
}

int32_t HeroInReload(TsActor* hero)
{
    auto* gun = HbCastTo<TsWeaponShoot>(InHand(hero));
    if (!gun)
        return 0;
    const bool pressed = Triggered(gReload) || Triggered(gReloadMouse);
    // A stock of -1 passes like a positive one. With 5 of 8 rounds in the magazine, stock 0
    // refuses and stock -1 accepts, while 8 of 8 refuses whatever the stock. No rounds are moved
    // here.
    if (!pressed || !(gun->mStock > 0 || gun->mStock == -1) || gun->mMagazine >= gun->mMagazineSize)
        return 0;
    if (BoardControlTheme_InGame* hud = Hud())
        hud->OnAmmoChanged();
    return 1;
}

int32_t HeroInWeaponSelect(TsActor* hero)
{
    if (!hero)
        return 0;
    HeroInputHost* host = HeroGetInputHost();
    // Cycling takes precedence: the weapon keys are looked at only when no cycling input came this
    // time.
    bool cycling = false;
    if (PadPresent())
        cycling = Triggered(gNextWeapon) || Triggered(gPreviousWeapon);
    else
    {
        const float wheel = WheelValue();
        cycling = wheel < -kWheelDeadZone || wheel > kWheelDeadZone || Triggered(gChangeWeapon);
    }

    bool chosen = false;
    std::string name;
    if (cycling)
    {
        int32_t direction = 0;
        // Next is asked first, so it wins when both pad actions fire together.
        if (HeroInNextWeapon())
            direction = 1;
        else if (HeroInPreviousWeapon())
            direction = -1;
        chosen = direction != 0 && host->CycleWeapon(hero, direction, &name);
    }
    else
    {
        for (int32_t index = 0; index < 8 && !chosen; ++index)
        {
            if (!Triggered(gWeaponKeys[index]))
                continue;
            // A key counts only when the host answers with a name that is not empty, while the
            // cycling branch relies on the host's answer alone.
            chosen = host->WeaponForKey(hero, index, &name) && !name.empty();
            // The first fired key ends the search even when it gave no weapon: with keys 2 and 5
            // down and nothing bound to 2, nothing is chosen.
            break;
        }
    }
    if (!chosen)
        return 0;
    // Written only once a choice is made, so a failed selection leaves an earlier pending name in
    // place.
    gPendingWeapon = name;

    int32_t result = 1;
    // In hold mode 2 the object is dropped for the chosen weapon at once. The name is cleared
    // after the call that reads it, so nobody takes it again, and the answer is 0 although a
    // weapon was chosen.
    if (HeroGetHoldMode(hero) == 2)
    {
        host->DropObject(hero, gPendingWeapon.c_str());
        gPendingWeapon.clear();
        result = 0;
    }
    if (BoardControlTheme_InGame* hud = Hud())
        hud->HideAmmo();
    return result;
}

// ---- Kept values ----------------------------------------------------------------------------------------

int32_t HeroIsCrouched()
{
    return gCrouched;
}

void HeroSetCrouched(int32_t crouched)
{
    // The stamp is left alone, so a crouch press in the same frame can still toggle the flag set
    // here.
    gCrouched = crouched ? 1 : 0;
}

void HeroSetPendingWeapon(const char* name)
{
    gPendingWeapon = name ? name : "";
}

std::string HeroGetPendingWeapon()
{
    return gPendingWeapon;
}

std::string HeroTakePendingWeapon()
{
    std::string name;
    // The swap empties the kept name, so a choice is handed out once. HeroGetPendingWeapon reads
    // it without using it up.
    name.swap(gPendingWeapon);
    return name;
}

void HeroInputReset()
{
    gCrouched = 0;
    gCrouchStamp = gLockStamp = kNever;
    gPendingWeapon.clear();
    // Forgetting the searches makes the next test ask the current input manager again, even if the
    // binding counter has not moved. The installed host stays.
    for (CachedAction* cached : kAllActions)
        cached->looked = false;
    for (CachedAction& cached : gWeaponKeys)
        cached.looked = false;
}

int32_t HeroInRun()
{
    return Triggered(gRun) ? 1 : 0;
}
