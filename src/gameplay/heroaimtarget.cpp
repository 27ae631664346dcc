// The hero's aim bone target.
#include "heroaimtarget.h"

#include "animplayerstatemachine.h"
#include "frame.h"
#include "hbptr.h"
#include "heroinput.h"
#include "herostates.h"
#include "tsactor.h"
#include "tscameraregistry.h"
#include "tsweaponshoot.h"

namespace
{
// One record serves the whole program. A Set for another hero overwrites it and takes over gHero,
// but neither Set nor Clear touches blocked.
HeroAimBoneTarget gTarget;
HeroAimTargetSetter gSetter = nullptr;
HeroAimTargetHitTest gHitTest = nullptr;
/// The hero that set the target: a handle, so that a hero destroyed while it is set (the state
/// machine's removal runs no Exit) is never called through.
HbHandlePtr gHero;

// Asking can change the record: once the handle is dead, enabled drops to 0 here and the setter is
// not called.
TsActor* TargetHero()
{
    if (gHero.IsValid())
        return static_cast<TsActor*>(gHero.GetObject());
    // The hero went: whatever he set went with him.
    gTarget.enabled = 0;
    return nullptr;
}

float CameraAtY()
{
    Frame* camera = TsCameraRegistry::GetCurrentCameraNode();
    return camera ? Frame::GetWorldMatrix(camera)->at.y : 0.0f;
}
} // namespace

float AimBoneTargetForwardY()
{
    return CameraAtY();
}

void HeroSetAimTargetSetter(HeroAimTargetSetter setter)
{
    gSetter = setter;
}

void HeroSetAimTargetHitTest(HeroAimTargetHitTest test)
{
    gHitTest = test;
}

void AimBoneTargetSet(TsActor* hero, float height)
{
    auto* gun = HbCastTo<TsWeaponShoot>(hero ? HeroGetInputHost()->GetObjectInHand(hero) : nullptr);
    if (!gun)
        return;
    gHero.Assign(hero);
    gTarget.enabled = 1;
    gTarget.height = height;
    gTarget.factor = gun->mReal15;
    // With factor 50, a camera at.y of -0.5 and height 80 the offset is 50 x -0.5 + 80 = 55. A
    // level camera, or none, leaves the height alone.
    gTarget.offsetY = gTarget.factor * CameraAtY() + height;
    if (gSetter)
        gSetter(hero, 1, gTarget.offsetY, gTarget.factor);
}

const HeroAimBoneTarget& AimBoneTargetUpdate()
{
    // Recomputed even while the target is off, from the kept factor and height. Only the setter
    // call needs an enabled target and a live hero.
    gTarget.offsetY = gTarget.factor * CameraAtY() + gTarget.height;
    TsActor* hero = gTarget.enabled ? TargetHero() : nullptr;
    if (hero && gSetter)
        gSetter(hero, 1, gTarget.offsetY, gTarget.factor);
    return gTarget;
}

void AimBoneTargetClear(TsActor* hero)
{
    gTarget.enabled = 0;
    // The setter gets the hero passed in, not the remembered one. With null the record is switched
    // off but no controller is told.
    if (gSetter && hero)
        gSetter(hero, 0, 0.0f, 0.0f);
    gHero.Reset();
}

int32_t AimBoneTargetIsSet()
{
    return gTarget.enabled && TargetHero() ? 1 : 0;
}

void AimBoneTargetSetBlocked(int32_t blocked)
{
    gTarget.blocked = blocked ? 1 : 0;
}

int32_t AimBoneTargetIsBlocked()
{
    // A reported block wins even while no target is set. The probe is asked only for an enabled
    // target whose hero still lives.
    if (gTarget.blocked)
        return 1;
    TsActor* hero = gTarget.enabled ? TargetHero() : nullptr;
    return hero && gHitTest && gHitTest(hero) ? 1 : 0;
}

int32_t HeroCanChangeWeapon(TsActor* hero)
{
    AnimPlayerStateMachine* sap = HeroGetAnimPlayer(hero, kHeroStaticPlayer);
    return HeroCanChangeWeaponIn(sap ? sap->GetCurrentStateIndex() : 0) ? 1 : 0;
}
