// The hero actor.
#include "hero.h"

#include "ingamecameraplacement.h"

#include "ammunition.h"
#include "animmovectrl.h"
#include "boardcontroltheme_ingame.h"
#include "eboxcontract.h"
#include "fmod3.h"
#include "frame.h"
#include "gameplayactortypes.h"
#include "gameprofile.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "hbclock.h"
#include "hbcontroller.h"
#include "hbinputmanager.h"
#include "hbrandom.h"
#include "hbresource.h"
#include "hbsavefile.h"
#include "heroaimtarget.h"
#include "herohudaccess.h"
#include "heroinput.h"
#include "heromove.h"
#include "herostates.h"
#include "ingamecamera.h"
#include "moveanimplayerstate.h"
#include "rdanimmotor.h"
#include "scriptvertex.h"
#include "scriptworldmanager.h"
#include "shootsight.h"
#include "staticanimplayerstate.h"
#include "tsactortyperegistry.h"
#include "tsbonelookat.h"
#include "tscameraregistry.h"
#include "tsdummyactor.h"
#include "tsevent.h"
#include "tsfmod.h"
#include "tsfmodsound.h"
#include "tsscriptcall.h"
#include "tstrigger.h"
#include "tsweaponshoot.h"
#include "w3dcollision.h"
#include "w3dlevel.h"
#include "w3dnode.h"
#include "weaponshoot.h"
#include "weapontables.h"
#include "wscene.h"
#include "wvectorutil.h"

#include <Python.h>

#include <algorithm>
#include <cmath>

HB_DEFINE_CLASS_POOL(WeaponList, "WeaponList", WeaponList::kPoolSize);
HB_DEFINE_CLASS_DESC(Hero, TsHeroActor);
HB_DEFINE_CLASS_POOL(Hero, "Hero", Hero::kPoolSize);

namespace
{
// When set, it takes the place of the input manager's vibration call in HeroRumble; the two never
// run for the same call.
HeroRumbleSink gRumbleSink = nullptr;
// A second source of god mode beside the profile's flag. It may also write the life to set through
// its argument; a value of 0 or less means the maximum.
HeroGodReader gGodReader = nullptr;

bool IsWeaponItem(const TsInventoryItem* item)
{
    return item && HbCastTo<TsWeapon>(item->GetActor());
}

int64_t Now()
{
    HbGameClock* clock = HbGameClock::Instance();
    return clock ? clock->mGameTime : 0;
}

// The current state's profile comes first. Without a state, or with a state that has no profile,
// the manager's own is used; null when there is no manager.
GameProfile* CurrentProfile()
{
    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    GameProfile* profile = state ? state->GetProfile() : nullptr;
    return profile ? profile : (manager ? manager->GetProfile() : nullptr);
}

bool PadPresent()
{
    HbInputManager* input = HbInputManager::Instance();
    return input && input->IsPadPresent();
}

BoardControlTheme_InGame* Hud()
{
    return BoardControlTheme_InGame::Find();
}

// A missing actor or node gives the world origin, so a caller that must tell the two apart has to
// check the node itself.
Vector WorldPosition(TsActor* actor)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    return node ? *node->GetWorldPosition() : Vector{0.0f, 0.0f, 0.0f};
}

/// The horizontal unit direction from a to b; zero when there is none.
Vector Horizontal(const Vector& a, const Vector& b)
{
    Vector d = {b.x - a.x, 0.0f, b.z - a.z};
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    // Two points one above the other have no horizontal direction; dividing by a length near zero
    // would give huge or infinite parts.
    if (length < kVectorNoDirection)
        return {0.0f, 0.0f, 0.0f};
    return {d.x / length, 0.0f, d.z / length};
}

float Clamp01(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}


/// Entries whose surface flag byte has either bit (shoot-through, or the level's 0x02) never
/// stop the aim ray.
constexpr uint8_t kAimRayPasses = W3dCollisionResult::kShootThrough | 0x02;

int32_t AimRayFilter(const W3dCollisionResult* candidate)
{
    return (candidate->Flags() & kAimRayPasses) ? 0 : 1;
}

void SendShake(int32_t camera, const HeroShake& shake)
{
    HeroShakePlacement placement;
    placement.shake = shake;
    TsCameraRegistry::SetCameraPlacement(camera, &placement);
}

// Returns the sound with a reference taken, to be given back through DropSound. Null when the
// resource is missing or is no TsFModSound, which PlayAtHero accepts.
TsFModSound* TakeSound(const char* id)
{
    HbResourceManager* resources = HbResourceManager::Instance();
    auto* sound = HbCastTo<TsFModSound>(resources ? resources->GetResource(id) : nullptr);
    if (sound)
        sound->AddRef();
    return sound;
}

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
void DropSound(TsFModSound*& sound)
{
    if (sound)
        sound->Release();
    sound = nullptr;
}

// ---- The damage callbacks ---------------------------------------------------------------------------------

Hero* AsHero(TsActor* actor)
{
    return HbCastTo<Hero>(actor);
}

void OnStrike(TsActor* sender, float value, TsActor* target)
{
    if (Hero* hero = AsHero(target))
    {
        hero->TakeDamage(sender, value);
        // Written after TakeDamage has returned, so the Enter of a hit state started in there
        // still runs with the previous event stored. The other two damage callbacks keep the same
        // order, but they also play the hit sound first.
        hero->mLastHitEvent = Hero::kEventStrike;
    }
}

void OnHit(TsActor* sender, float value, TsActor* target)
{
    if (Hero* hero = AsHero(target))
    {
        hero->PlayHitSound();
        hero->TakeDamage(sender, value);
        hero->mLastHitEvent = Hero::kEventHit;
    }
}

void OnExplosion(TsActor* sender, float value, TsActor* target)
{
    if (Hero* hero = AsHero(target))
    {
        hero->PlayHitSound();
        hero->TakeDamage(sender, value);
        hero->mLastHitEvent = Hero::kEventExplosion;
    }
}

// Only shakes and rumbles: the hit points, the hit direction and mLastHitEvent stay as they are.
void OnVibrations(TsActor* sender, float value, TsActor* target)
{
    if (Hero* hero = AsHero(target))
        hero->Feedback(sender, value);
}

struct DamageEvent
{
    int32_t id;
    TsEvent::Callback callback;
};

// EnableDamageEvents registers each row and the destructor takes each id off again, so a new event
// needs only a new row here.
constexpr DamageEvent kDamageEvents[] = {
    {Hero::kEventStrike, OnStrike},
    {Hero::kEventHit, OnHit},
    {Hero::kEventExplosion, OnExplosion},
    {Hero::kEventVibrations, OnVibrations},
};

// ---- The services the states and the display reach the hero through --------------------------------------

class HeroActorInputHost : public HeroInputHost
{
public:
    TsActor* GetObjectInHand(TsActor* hero) override
    {
        Hero* h = AsHero(hero);
        if (!h)
            return HeroInputHost::GetObjectInHand(hero);
        TsInventoryItem* item = h->GetItemInHand();
        return item ? item->GetActor() : nullptr;
    }
    int32_t HasWeaponList(TsActor* hero) override
    {
        Hero* h = AsHero(hero);
        return h && h->GetWeaponList() ? 1 : 0;
    }
    int32_t CanNeutralize(TsActor* hero) override { return HeroCanNeutralize(hero); }
    int32_t PickNeutralizeTarget(TsActor* hero) override { return HeroPickNeutralizeTarget(hero); }
    int32_t CycleWeapon(TsActor* hero, int32_t direction, std::string* name) override
    {
        Hero* h = AsHero(hero);
        WeaponList* list = h ? h->GetWeaponList() : nullptr;
        if (!list)
            return 0;
        // Read before the walk, because Next and Previous move the cursor.
        TsInventoryItem* before = list->GetCursorItem();
        TsInventoryItem* candidate = direction > 0 ? list->Next() : list->Previous();
        // With a single weapon the walk comes back to where it began, and that is no change. On
        // success the cursor has already moved, but the weapon in hand has not: the caller gets
        // only the name.
        if (!candidate || candidate == before)
            return 0;
        *name = candidate->mName;
        return 1;
    }
    int32_t WeaponForKey(TsActor* hero, int32_t index, std::string* name) override
    {
        Hero* h = AsHero(hero);
        WeaponList* list = h ? h->GetWeaponList() : nullptr;
        const char* key = h ? h->GetWeaponSlotName(index) : "";
        TsInventoryItem* item = list && *key ? list->FindByName(key) : nullptr;
        // An unknown name, an empty slot or the weapon already in hand answers 0 and leaves the
        // caller's string untouched.
        if (!item || item == h->GetItemInHand())
            return 0;
        *name = item->mName;
        return 1;
    }
    void DropObject(TsActor* hero, const char* name) override
    {
        if (Hero* h = AsHero(hero))
            h->DropObject(name);
    }
};

class HeroHudReader : public WeaponHudAccess
{
public:
    HbRoot* GetItemInHand(HbRoot* hero) override
    {
        Hero* h = HbCastTo<Hero>(hero);
        return h ? h->GetItemInHand() : nullptr;
    }
    int32_t GetHitPoints(HbRoot* hero) override
    {
        // Hit points are read from whatever TsActor is given, while the item in hand, the hit
        // direction and the weapon list need a Hero.
        auto* actor = HbCastTo<TsActor>(hero);
        return actor ? actor->mHitPoints : 0;
    }
    int32_t GetMaxHitPoints(HbRoot* hero) override
    {
        auto* actor = HbCastTo<TsActor>(hero);
        return actor ? actor->mMaxHitPoints : 0;
    }
    int32_t GetLastHitDirection(HbRoot* hero) override
    {
        Hero* h = HbCastTo<Hero>(hero);
        return h ? h->GetHitDirection() : kNoHit;
    }
    int32_t GetHeroStateId(HbRoot* hero) override
    {
        auto* actor = HbCastTo<TsHeroActor>(hero);
        HeroStateMachine* machine = actor ? actor->GetStateMachine() : nullptr;
        // GetCurrentCode answers -1 without a state, but this interface promises 0, so the current
        // state is tested first.
        return machine && machine->GetCurrent() ? machine->GetCurrentCode() : 0;
    }
    HbRoot* GetWeaponList(HbRoot* hero) override
    {
        Hero* h = HbCastTo<Hero>(hero);
        return h ? h->GetWeaponList() : nullptr;
    }
};

HeroActorInputHost gInputHost;
// Both services are static objects because HeroInstall hands out their bare addresses, which must
// stay good until HeroRemove.
HeroHudReader gHudReader;

/// The script method call of DropObject, under the script host's time limit.
struct DropCall
{
    // Both members are borrowed from DropObject's frame, so the record is good only while that
    // call runs.
    PyObject* object;
    const float* location;
};

PyObject* CallDrop(void* data)
{
    auto* call = static_cast<DropCall*>(data);
    PyObject* at = ScriptNewVertex(call->location[0], call->location[1], call->location[2]);
    PyObject* along = ScriptNewVertex(1.0f, 0.0f, 0.0f);
    // If either vertex could not be made, the method is not called and the null result reports the
    // failure. A non-null result is a new reference that the caller must drop.
    PyObject* result = at && along ? PyObject_CallMethod(call->object, "DropObject", "OOi", at, along, 0) : nullptr;
    Py_XDECREF(at);
    Py_XDECREF(along);
    return result;
}
} // namespace

// ---- WeaponList ---------------------------------------------------------------------------------------------

TsInventoryItem* WeaponList::Next()
{
    const int32_t count = GetCount();
    if (count == 0)
        return nullptr;
    // A cursor outside the list is put on 0 first, so the walk then tries index 1 next and index 0
    // last.
    if (mCursor < 0 || mCursor >= count)
        mCursor = 0;
    // The steps run from 1 to count, so the item under the cursor is tried last and a lone weapon
    // returns itself. With 4 items and the cursor at 2 the order is 3, 0, 1, 2. When no item is a
    // weapon the cursor stays.
    for (int32_t step = 1; step <= count; ++step)
    {
        const int32_t index = (mCursor + step) % count;
        if (IsWeaponItem(GetItem(index)))
        {
            mCursor = index;
            return GetItem(index);
        }
    }
    return nullptr;
}

TsInventoryItem* WeaponList::Previous()
{
    const int32_t count = GetCount();
    if (count == 0)
        return nullptr;
    if (mCursor < 0 || mCursor >= count)
        mCursor = 0;
    for (int32_t step = 1; step <= count; ++step)
    {
        // The added count keeps the left side from going negative, since % keeps the sign in C++.
        // With 4 items, cursor 0 and step 1 this is 3 % 4 = 3, the last item.
        const int32_t index = (mCursor - step + count) % count;
        if (IsWeaponItem(GetItem(index)))
        {
            mCursor = index;
            return GetItem(index);
        }
    }
    return nullptr;
}

TsInventoryItem* WeaponList::FindByName(const char* name) const
{
    // A null name ends the loop at once. Items that are no weapons are passed over even when the
    // name fits, and of two weapons with one name the first is returned.
    for (int32_t i = 0; name && i < GetCount(); ++i)
        if (IsWeaponItem(GetItem(i)) && GetItem(i)->mName == name)
            return GetItem(i);
    return nullptr;
}

int32_t WeaponList::SetCursorByName(const char* name)
{
    if (GetCount() == 0 || !name || !*name)
        return 0;
    // Asked before the search so that, with two items of one name, a cursor on the second is not
    // pulled back to the first. 0 here means not moved, the same answer as for an unknown name.
    if (TsInventoryItem* under = GetCursorItem(); under && under->mName == name)
        return 0;
    for (int32_t i = 0; i < GetCount(); ++i)
        if (GetItem(i)->mName == name)
        {
            mCursor = i;
            return 1;
        }
    return 0;
}

void WeaponList::Clear()
{
    mCursor = 0;
    RemoveAll();
}

std::string WeaponList::OtherWeaponName(const std::string& name) const
{
    const int32_t count = GetCount();
    // Walks forward as Next does but leaves the cursor alone, since DropObject may still give up
    // the change. A negative cursor is read as 0. The result is empty when no weapon has another
    // name.
    for (int32_t step = 1; step <= count; ++step)
    {
        TsInventoryItem* item = GetItem(((mCursor < 0 ? 0 : mCursor) + step) % count);
        if (IsWeaponItem(item) && item->mName != name)
            return item->mName;
    }
    return std::string();
}

void WeaponList::ReapplyUnlimitedAmmo()
{
    // mToggle is 0 while unlimited ammunition is applied. In that case the kept counts belong to
    // the items just replaced, so they are thrown away, not written back. Setting the flag to 1
    // then makes the toggle record the new items' counts and set them to -1.
    if (mToggle)
        return;
    mKept.clear();
    mToggle = 1;
    ToggleUnlimitedAmmo();
}

// Counts on the item having left the list already. With the cursor at 0, item 0 taken out and 3
// items left, the cursor becomes 2, and Next then tries (2 + 1) % 3 = 0, the item that followed.
// An empty list gives 0.
void WeaponList::OnItemTakenOut(int32_t index)
{
    // Whatever took the item out (a drop, a script), the next walk must go on from the item
    // in hand, not from the one that moved up under an unmoved cursor. When the item under
    // the cursor itself went, the cursor goes back one so that the walk forward takes the
    // item that followed it.
    if (index < mCursor)
        --mCursor;
    else if (index == mCursor)
        mCursor = mCursor > 0 ? mCursor - 1 : std::max(GetCount() - 1, 0);
}

TsInventoryItem* WeaponList::GetCursorItem() const
{
    // The cursor can be out of range, for one thing when the list is empty, so it is checked here
    // on each read.
    return mCursor >= 0 && mCursor < GetCount() ? GetItem(mCursor) : nullptr;
}

void WeaponList::ToggleUnlimitedAmmo()
{
    // A non-zero flag means that this call switches unlimited ammunition on; the flag flips at the
    // end, so a second call gives the counts back.
    if (mToggle)
    {
        // The real counts are kept so that switching off gives them back.
        mKept.clear();
        for (int32_t i = 0; i < GetCount(); ++i)
            if (auto* gun = HbCastTo<TsWeaponShoot>(GetItem(i)->GetActor()))
            {
                mKept.push_back({HbHandlePtr(), gun->GetTotal()});
                // Kept through a handle and not by a counted reference, so the record has to be
                // checked for validity before it is used.
                mKept.back().weapon.Assign(gun);
                gun->SetAmmo(-1);
            }
    }
    else
    {
        // Only the guns recorded at switch-on are restored. One that joined the list later has no
        // record here and keeps its count, and one whose handle is no longer valid is skipped.
        for (KeptCount& kept : mKept)
            if (auto* gun = kept.weapon.IsValid() ? HbCastTo<TsWeaponShoot>(kept.weapon.GetObject()) : nullptr)
                gun->SetAmmo(kept.total);
        mKept.clear();
    }
    mToggle = mToggle ? 0 : 1;
}

// ---- Hero ---------------------------------------------------------------------------------------------------

Hero::Hero()
{
    // The machine comes from the base class, whose constructor has already run, so the states can
    // be added first.
    HeroStatesAddAll(GetStateMachine());
    mWeapons = new WeaponList();
    // This is the hero's own reference, given back in the destructor; the equipment is held in the
    // same way.
    if (mWeapons)
        mWeapons->AddRef();
    mEquipment = new TsInventory();
    if (mEquipment)
        mEquipment->AddRef();
    mEBoxBits = EBoxActorBitsNew();
    ShootHelperInit();
    mHitSound = TakeSound("SD_H_HIT_S3DSB");
    mHurtSounds[0] = TakeSound("SD_H_HURT_1_S3DSB");
    mHurtSounds[1] = TakeSound("SD_H_HURT_2_S3DSB");
}

Hero::~Hero()
{
    DropSound(mHitSound);
    DropSound(mHurtSounds[0]);
    DropSound(mHurtSounds[1]);
    // DeactivateEvent is repeated until it answers 0, so an id that was registered more than once
    // is cleared completely.
    for (const DamageEvent& event : kDamageEvents)
        while (DeactivateEvent(event.id))
        {
        }
    if (mItemInHand)
        mItemInHand->Release();
    mItemInHand = nullptr;
    if (mEquipment)
        mEquipment->Release();
    if (mWeapons)
        mWeapons->Release();
    mEquipment = nullptr;
    mWeapons = nullptr;
    if (GetMovePlayer())
        GetMovePlayer()->Reset();
    if (GetStaticPlayer())
        GetStaticPlayer()->Reset();
}

void Hero::SetModel(W3dNode* node)
{
    TsHeroActor::SetModel(node);
}

void Hero::Update()
{
    TsHeroActor::Update();
    // A direction set by TakeDamage therefore lasts until this point of the hero's next update.
    mHitDirection = HeroHudAccess::kNoHit;
    // The phase starts at 1: the profile's flag on toggles while it is 1, off while it is 0.
    const int32_t unlimited = WeaponProfileUnlimitedAmmo() ? 1 : 0;
    // The toggle runs only on a change. Flag on with phase 1 toggles and makes the phase 0; while
    // the flag stays on, 1 and 0 differ and nothing happens; flag off then meets phase 0, toggles
    // back and makes the phase 1.
    if (mWeapons && unlimited == mUnlimitedPhase)
    {
        mWeapons->ToggleUnlimitedAmmo();
        mUnlimitedPhase = mUnlimitedPhase ? 0 : 1;
    }
    ShootHelperUpdateSight(mPostureClass);
}

void Hero::Aim()
{
    auto* gun = HbCastTo<WeaponShoot>(GetWeapon());
    HeroStateMachine* machine = GetStateMachine();
    Vector point;
    // Without a gun, or in a state that does not keep the aim, the last aim must not linger: the
    // gun is told to let go of its point and the sight gets no place.
    if (!gun || !machine || !HeroStateKeepsAim(machine->GetCurrentCode()))
    {
        if (gun)
            gun->AimAt(nullptr);
        ShootHelperPlaceSight(nullptr);
        return;
    }
    // The gun looks at what the middle of the frame shows, as a shot turns it.
    AimRay(&point, nullptr);
    TsAnimActorAimWeaponAt(this, &point);
    Vector from = {0.0f, 0.0f, 0.0f};
    const Matrix* frame = gun->ShotFrame(&from);
    // The gun was turned just above; without a frame there is no line to trace from it, so no
    // sight is placed.
    if (!frame)
    {
        ShootHelperPlaceSight(nullptr);
        return;
    }
    // From the gun the shot may meet something nearer than that point (a door's jamb, a crate's
    // edge beside him, a closed door, a guard): it stops there, and the sight shows it. Asked of
    // the shot itself (what it strikes and passes, the actors it collects), a little past the
    // point, so that the surface the point lies on is met. The next frame's shot leaves by this
    // frame's gun line, toward what this frame shows.
    Vector along = frame->at;
    // The copy is normalised so that reach counts in world units even if the frame carries a
    // scale.
    Vector::Normalize(&along, &along);
    const Vector toward = {point.x - from.x, point.y - from.y, point.z - from.z};
    const float reach = Vector::Length(&toward) + kSightPast;
    const Ammunition::ShotEnd shot = Ammunition::TraceShot(&gun->mHit, this, from, along, reach);
    Vector lands = point;
    const Vector met = {shot.point.x - from.x, shot.point.y - from.y, shot.point.z - from.z};
    // Only a nearer hit replaces the point. With the point 10 away and the shot stopped at 6, the
    // sight goes to 6; a hit in the margin behind the point leaves it at 10.
    if (shot.kind != Ammunition::ShotEnd::kOut && Vector::Length(&met) < Vector::Length(&toward))
        lands = shot.point;
    ShootHelperPlaceSight(&lands);
}

// Casts one ray and writes the point it reaches, or its far end when nothing stops it. Origin and
// direction come from the current camera, without one from the hero's own frame, and without a
// node straight along z. The hit and the far end are written only if asked for; the result is
// non-zero when something was met. Aim and GetAimTarget both use it.
int32_t Hero::AimRay(Vector* point, W3dCollisionResult* hit, Vector* reached)
{
    W3dNode* node = GetNode();
    Vector direction = {0.0f, 0.0f, 1.0f};
    Vector origin = WorldPosition(this);
    origin.y += kAimRayRaise;
    if (Frame* camera = TsCameraRegistry::GetCurrentCameraNode())
    {
        const Matrix* view = Frame::GetWorldMatrix(camera);
        direction = view->at;
        Vector::Normalize(&direction, &direction);
        // From where the follow camera looks, when it is the camera in use; moved along the
        // frame's middle line (where the camera looks at it, the look point itself), so that
        // the ray goes where the middle of the frame shows, also with the camera moved off it
        // by a wall (in front of a wall close behind him it keeps its line, off his figure).
        const int32_t follow = WeaponInGameCamera();
        Vector look;
        if (follow >= 0 && TsCameraRegistry::GetCurrentCameraId() == follow && CameraFollowGetLookPoint(&look))
        {
            const Vector eye = view->pos;
            // The look point is projected on the view line. With the eye at (0, 0, 0), direction
            // (0, 0, 1) and look point (1, 2, 5), depth is 5 and the ray starts at (0, 0, 5).
            // Starting there also leaves out whatever lies between the camera and the hero.
            const float depth = (look.x - eye.x) * direction.x + (look.y - eye.y) * direction.y +
                                (look.z - eye.z) * direction.z;
            origin = {eye.x + depth * direction.x, eye.y + depth * direction.y, eye.z + depth * direction.z};
        }
    }
    else if (node)
    {
        direction = Frame::GetWorldMatrix(node->GetEngineFrame())->at;
        Vector::Normalize(&direction, &direction);
    }
    const Vector end = {origin.x + kAimRayLength * direction.x, origin.y + kAimRayLength * direction.y,
                        origin.z + kAimRayLength * direction.z};
    WScene* scene = node ? node->GetScene() : nullptr;
    W3dLevel* level = scene ? scene->GetLevel() : nullptr;
    W3dCollisionResult result;
    result.Clear();
    const int32_t met = level && CollisionTestLine(level, &origin, &end, node, nullptr, &result, AimRayFilter);
    // The collision distance is a fraction of the whole ray: 0.25 means a quarter of
    // kAimRayLength. Without a level the ray counts as a miss and keeps its full length.
    const float reach = met ? kAimRayLength * result.distance : kAimRayLength;
    *point = {origin.x + reach * direction.x, origin.y + reach * direction.y, origin.z + reach * direction.z};
    if (hit)
        *hit = result;
    if (reached)
        *reached = end;
    return met;
}

void Hero::SetHitPoints(int32_t value)
{
    TsHeroActor::SetHitPoints(value);
    // Damage, loading and entering a sector all pass through here, so the display follows each of
    // them. There may be no display, and then only the number changes.
    if (BoardControlTheme_InGame* hud = Hud())
        hud->RestoreHealthDisplay(1);
}

int32_t Hero::Save(HbSaveFile* save)
{
    if (!save || !mEquipment || !mWeapons)
        return 0;
    // Only a weapon is noted as being in hand. With another item held the name is empty, and Load
    // then leaves the hand empty.
    const char* inHand = IsWeaponItem(mItemInHand) ? mItemInHand->mName.c_str() : "";
    // The firearms' real counts are saved, not the unlimited ones of the cheat: they come back
    // for the save and go unlimited again after it.
    const bool unlimited = mWeapons->IsUnlimitedApplied();
    if (unlimited)
        mWeapons->ToggleUnlimitedAmmo();
    // Load reads in exactly this order, so the two must change together. The first failed write
    // skips the rest, and the result is stored instead of returned so that the unlimited counts
    // still come back below.
    const int32_t saved = mEquipment->Save(save) && mWeapons->Save(save) && save->WriteInt32(mHitPoints) &&
                                  save->WriteInt32(mMaxHitPoints) && save->WriteString(inHand)
                              ? 1
                              : 0;
    if (unlimited)
        mWeapons->ToggleUnlimitedAmmo();
    return saved;
}

int32_t Hero::Load(HbSaveFile* save)
{
    if (!save || !mEquipment || !mWeapons)
        return 0;
    // The items about to be replaced leave the hand first.
    Equip(nullptr);
    int32_t hitPoints = 0;
    int32_t maxHitPoints = 0;
    std::string inHand;
    // A failure part of the way through answers 0 with the hand already empty and the lists
    // perhaps replaced, but before the hit points are touched.
    if (!mEquipment->Load(save) || !mWeapons->Load(save) || !save->ReadInt32(hitPoints) ||
        !save->ReadInt32(maxHitPoints) || !save->ReadString(inHand))
        return 0;
    // The old cursor belonged to the list that was just replaced.
    mWeapons->mCursor = 0;
    // Loaded while the cheat is on: the loaded counts are the ones kept, and go unlimited.
    mWeapons->ReapplyUnlimitedAmmo();
    // The maximum goes first, so it is already the loaded one when SetHitPoints refreshes the
    // display.
    SetMaxHitPoints(maxHitPoints);
    SetHitPoints(hitPoints);
    // A hero saved with an empty hand loads with an empty hand.
    if (inHand.empty())
        return 1;
    // Answers 0 when the loaded weapon list has no weapon of the saved name.
    return SelectWeapon(inHand.c_str());
}

TsActor* Hero::GetAimTarget()
{
    TsActor* marker = GetTarget();
    if (!marker)
        return nullptr;
    const int64_t now = Now();
    // One ray for each clock time: further calls in the same frame get the marker where the first
    // call put it.
    if (now == mAimRayStamp)
        return marker;
    mAimRayStamp = now;
    ++mAimRayCount;

    Vector point, end;
    W3dCollisionResult result;
    const bool hit = AimRay(&point, &result, &end) != 0;
    // Stays at the ray's far end when nothing is met or the weapon in hand does not shoot.
    Vector at = end;
    bool onActor = false;
    auto* gun = HbCastTo<TsWeaponShoot>(GetWeapon());
    if (gun && hit)
    {
        at = point;
        const Vector muzzle = WorldPosition(gun);
        // The range is flight time times speed: a lifetime of 2 at speed 50 reaches 100. It is
        // measured from the gun and not from the ray's origin, so a target the ray meets may still
        // be too far for the shot.
        float range = 0.0f;
        if (auto* shoot = HbCastTo<WeaponShoot>(gun))
            range = float(shoot->mHit.lifetime) * shoot->mHit.flightSpeed;
        ScriptWorldManager* world = ScriptWorldManager::Instance();
        TsActor* actor = world ? world->ActorOfNode(result.hitNode) : nullptr;
        if (actor && VectorDistance(&muzzle, &point) <= range)
        {
            // Gives 1 only for an actor of DofFamily that is not in HeroEnemyFamily too; an enemy,
            // or an actor of neither family, gives 0.
            ShootHelperSetAimActive((actor->mFamily & DofFamily) && !(actor->mFamily & HeroEnemyFamily) ? 1 : 0);
            mActorUnderSight = 1;
            onActor = true;
        }
    }
    // Runs once, in the frame in which the sight leaves an actor. mActorUnderSight remembers that
    // the switch was set for an actor and has to go back to 1.
    if (!onActor && mActorUnderSight)
    {
        ShootHelperSetAimActive(1);
        mActorUnderSight = 0;
    }

    W3dNode* node = GetNode();
    WScene* scene = node ? node->GetScene() : nullptr;
    W3dNode* markerNode = marker->GetNode();
    W3dNode* root = scene ? scene->GetRoot() : nullptr;
    // The point is in world space, so the marker has to hang directly from the scene root before
    // the position is set.
    if (markerNode && root && markerNode->GetParent() != root)
        root->AttachChild(markerNode);
    marker->SetPosition(&at);
    return marker;
}

// ---- Play ---------------------------------------------------------------------------------------------------

void Hero::OnStageStart()
{
    if (RdAnimMotor* motor = GetAnimMotor())
        motor->FadeOutAllChannels(0.0f);
    if (AnimMoveCtrl* controller = GetMoveController())
    {
        controller->Reset();
        controller->SetMode(3);
        controller->SetFamilyMask(HeroEnemyFamily | DofFamily);
        controller->ClearBoneTargets();
    }
    // The players are reset before the state is set, so nothing that the state's Enter starts on
    // them is lost.
    if (GetMovePlayer())
        GetMovePlayer()->Reset();
    if (GetStaticPlayer())
        GetStaticPlayer()->Reset();
    HeroAimLockRelease();
    // SetState returns early when this state is already current, so its Enter does not run a
    // second time here.
    if (HeroStateMachine* machine = GetStateMachine())
        machine->SetState(kHeroNormalWait);
    EnableDamageEvents();
    HeroSetCrouched(0);
    // A climb cut short by the restart ends: the wheel unlocked, the weapon shown again.
    HeroLadderEnd(this);
    HeroRequestStacksClear();
    // The killer of the play before must not be reported by GetKiller in this one.
    mKiller.Reset();
    SnapToGround(nullptr);
}

void Hero::OnSectorEnter()
{
    SetHitPoints(mMaxHitPoints);
    for (int32_t i = 0; mWeapons && i < mWeapons->GetCount(); ++i)
    {
        auto* gun = HbCastTo<TsWeaponShoot>(mWeapons->GetItem(i)->GetActor());
        // A -1 in one of the four fields leaves the gun as it is. Otherwise the count is set and
        // not added to: with a maximum of 25 the gun gets 12 by integer division, even if it held
        // more.
        if (gun && gun->mMagazine != -1 && gun->mMagazineSize != -1 && gun->mStock != -1 && gun->mMaxAmmo != -1)
            gun->SetAmmo(gun->mMaxAmmo / 2);
    }
}

void Hero::OnSectorLeave()
{
    if (W3dNode* node = GetNode())
    {
        // Both sets are taken out through the node's scene, so this has to happen while the node
        // still has it.
        node->GetMoveCollisionSet().RemoveFromWorld(node->GetScene());
        node->GetShootCollisionSet().RemoveFromWorld(node->GetScene());
    }
    // The weapon comes off and goes back on so that nothing else stays hung on the bones.
    TsActor* held = GetWeapon();
    // Our own reference keeps the weapon alive while the hand lets go of it.
    if (held)
        held->AddRef();
    // The base version is called by name, past Equip, so mItemInHand, the current weapon's name
    // and the cursor stay as they are.
    TsAnimActor::SetWeapon(nullptr);
    if (held)
    {
        TsAnimActor::SetWeapon(held);
        held->Release();
    }
    HeroAimLockEndAndHideSight(this);
    // The next level has a fall target only when its own script makes one.
    FallBoneTargetLevelEnd();
}

void Hero::Restart()
{
    // Must come before the lists are emptied: letting go of an item that is no weapon can put it
    // back into the equipment, where it would otherwise survive the restart.
    Equip(nullptr);
    mCurrentWeapon.clear();
    if (HeroStateMachine* machine = GetStateMachine())
        machine->SetState(kHeroNormalWait);
    if (mWeapons)
        mWeapons->Clear();
    if (mEquipment)
        mEquipment->RemoveAll();
}

void Hero::EnableDamageEvents()
{
    for (const DamageEvent& damage : kDamageEvents)
    {
        // OnStageStart calls this on each start; without the check a second registration would
        // make one hit count twice.
        if (FindEvent(damage.id))
            continue;
        auto* event = new TsEvent();
        if (!event)
            continue;
        event->id = damage.id;
        event->owner = this;
        event->callback = damage.callback;
        // A refused event was not taken over and is still ours to delete; an accepted one belongs
        // to the actor.
        if (!AddEvent(event))
            delete event;
    }
}

// ---- Weapons ------------------------------------------------------------------------------------------------

void Hero::HandBack(TsInventoryItem* item)
{
    if (!item)
        return;
    // The equipment must not lose an item because it was held, so an unlisted one is added. The
    // search is by pointer and keeps an item that stayed listed from being added twice. Weapons
    // are left to their own list.
    if (mEquipment && !IsWeaponItem(item))
    {
        bool listed = false;
        for (int32_t i = 0; i < mEquipment->GetCount() && !listed; ++i)
            listed = mEquipment->GetItem(i) == item;
        if (!listed)
            mEquipment->Add(item);
    }
    // This is the reference the hand held, so callers clear mItemInHand before they pass the item
    // in.
    item->Release();
}

void Hero::SetItemInHand(TsInventoryItem* item)
{
    // Taken before the old item is released, so choosing the item already in hand cannot free it.
    if (item)
        item->AddRef();
    TsInventoryItem* previous = mItemInHand;
    mItemInHand = nullptr;
    HandBack(previous);
    mItemInHand = item;
    // mItemInHand already matches this actor, so Equip searches no list and goes straight on to
    // hang the object in the hand. That is why SelectWeapon keeps the current name and the cursor
    // itself.
    Equip(item ? item->GetActor() : nullptr);
}

void Hero::ForEachHeldActor(HeldVisit visit, void* data)
{
    // The carried items are visited first and then what the base class holds. A missing list and
    // an item without an actor are skipped.
    for (const TsInventory* list :
         {static_cast<const TsInventory*>(mWeapons), static_cast<const TsInventory*>(mEquipment)})
        for (int32_t i = 0; list && i < list->GetCount(); ++i)
            if (TsActor* actor = list->GetItem(i)->GetActor())
                visit(actor, data);
    TsAnimActor::ForEachHeldActor(visit, data);
}

int32_t Hero::Equip(TsActor* object)
{
    // Refused before the hand changes: the item in hand stays what it was.
    if (object && !CanHold(object))
        return 0;
    // The same object again keeps the item and its reference; a different one, or null, hands the
    // old item back.
    if (mItemInHand && mItemInHand->GetActor() != object)
    {
        TsInventoryItem* previous = mItemInHand;
        mItemInHand = nullptr;
        HandBack(previous);
    }
    if (!mItemInHand && object)
    {
        // The equipment is searched first. An actor found there is not treated as a weapon, so the
        // current weapon's name and the cursor do not move for it.
        TsInventoryMatch match = {object, nullptr};
        if (mEquipment)
            mEquipment->ForEach(TsInventoryItemMatchesActor, &match);
        bool fromWeapons = false;
        if (!match.item && mWeapons)
        {
            mWeapons->ForEach(TsInventoryItemMatchesActor, &match);
            fromWeapons = match.item != nullptr;
        }
        // An object in neither list is still hung in the hand below, but mItemInHand then stays
        // null.
        if (match.item)
        {
            match.item->AddRef();
            mItemInHand = match.item;
            if (fromWeapons)
            {
                mCurrentWeapon = match.item->mName;
                // The wheel and the change key walk on from the weapon in hand: a weapon hung in
                // the hand by a script (not chosen through the list) moves the cursor too, or
                // the first change would take it again.
                mWeapons->SetCursorByName(match.item->mName.c_str());
            }
        }
    }
    return TsAnimActor::SetWeapon(object);
}

void Hero::SendZoom(TsActor* weapon)
{
    const int32_t camera = WeaponInGameCamera();
    // A negative id means that there is no in-game camera to tell.
    if (camera < 0)
        return;
    // The follow camera reads its own placement record: a smaller one would be read past its end.
    CameraFollowPlacement placement;
    placement.kind = CameraFollowPlacement::kZoom;
    // A weapon that does not shoot, or none, leaves the record's default zoom, which replaces the
    // zoom of the weapon before.
    if (auto* gun = HbCastTo<TsWeaponShoot>(weapon))
        placement.zoom = gun->mReal3;
    TsCameraRegistry::SetCameraPlacement(camera, &placement);
}

// TakeWeapon and DropObject call this last, so the animation states begin again with the new
// weapon already in hand. A player without a current state is skipped.
void Hero::RestartPlayers()
{
    for (AnimPlayerStateMachine* player : {static_cast<AnimPlayerStateMachine*>(GetMovePlayer()),
                                           static_cast<AnimPlayerStateMachine*>(GetStaticPlayer())})
        if (AnimPlayerState* state = player ? player->GetCurrentState() : nullptr)
            state->Restart(0.1f);
}

int32_t Hero::SelectWeapon(const char* name)
{
    if (!mWeapons)
        return 0;
    const bool named = name && *name;
    // Without a name the next weapon after the cursor is taken, and Next has then already moved
    // the cursor.
    TsInventoryItem* item = named ? mWeapons->FindByName(name) : mWeapons->Next();
    if (!item)
        return 0;
    // The name may be the current name itself.
    const std::string chosen = named ? name : "";
    // DropObject falls back on this name. Choosing the same weapon twice makes it equal to the
    // current one, which DropObject allows for.
    mPreviousWeapon = mCurrentWeapon;
    SetItemInHand(item);
    if (named)
        mCurrentWeapon = chosen;
    // An empty string does nothing here, so after the unnamed choice the cursor stays where Next
    // put it.
    mWeapons->SetCursorByName(chosen.c_str());
    TsActor* weapon = item->GetActor();
    SendZoom(weapon);
    if (auto* gun = HbCastTo<TsWeaponShoot>(weapon))
    {
        ShootHelperShowSight(gun->mWeaponData[1]);
        if (auto* shoot = HbCastTo<WeaponShoot>(gun))
            shoot->ApplyDifficulty();
    }
    return 1;
}

int32_t Hero::TakeWeapon(TsActor* weapon, const char* name)
{
    if (!HeroCanChangeWeapon(this))
        HeroSetPendingWeapon("");
    // Asked before SelectWeapon, so this concerns the weapon being put away: if it did not shoot,
    // the aim lock and the sight are cleared first.
    if (!HbCastTo<TsWeaponShoot>(GetWeapon()))
        HeroAimLockEndAndHideSight(this);
    SelectWeapon(name);
    SendZoom(weapon);
    RestartPlayers();
    // Answers 1 even for a name that SelectWeapon does not find; the hand then keeps its weapon.
    return 1;
}

void Hero::DropObject(const char* name)
{
    if (!mItemInHand)
        return;
    TsInventoryItem* dropped = mItemInHand;
    // SelectWeapon below takes the item out of the hand, so an own reference and a copy of the
    // name carry it through the change.
    dropped->AddRef();
    const std::string droppedName = dropped->mName;
    std::string next = name && *name ? name : mPreviousWeapon;
    // The weapon taken instead is never the one being dropped (the previous weapon may be the
    // same, or none, when the weapon in hand was chosen twice or first).
    if (next.empty() || next == droppedName)
        next = mWeapons ? mWeapons->OtherWeaponName(droppedName) : std::string();
    // The replacement is taken first and the drop follows only if that worked: a hero with a
    // single weapon keeps it, and the list is unchanged.
    if (next.empty() || !SelectWeapon(next.c_str()))
    {
        dropped->Release();
        return;
    }
    TsActor* actor = dropped->GetActor();
    // The actor is held on its own, because releasing the item and removing it from the list may
    // end the item before the script is called.
    if (actor)
        actor->AddRef();
    dropped->Release();
    if (mWeapons)
        mWeapons->RemoveByName(droppedName.c_str());
    if (actor)
    {
        // Stays at the origin for an object that is no TsWeapon.
        float location[3] = {0.0f, 0.0f, 0.0f};
        if (auto* weapon = HbCastTo<TsWeapon>(actor))
            location[0] = weapon->mLocation.x, location[1] = weapon->mLocation.y, location[2] = weapon->mLocation.z;
        if (PyObject* object = Py_IsInitialized() ? actor->GetScriptObject() : nullptr)
        {
            DropCall call = {object, location};
            PyObject* result = TsRunScriptGuarded(CallDrop, &call);
            // A script error is printed and goes no further: by now the weapon has left the list
            // and its replacement is in hand.
            if (!result)
                TsPrintScriptError();
            Py_XDECREF(result);
        }
        actor->Release();
    }
    SendZoom(GetWeapon());
    RestartPlayers();
}

// ---- Damage -------------------------------------------------------------------------------------------------

TsActor* Hero::GetKiller() const
{
    // The killer is kept by handle, so the answer may turn null later, when the handle is no
    // longer valid.
    return mKiller.IsValid() ? HbCastTo<TsActor>(mKiller.GetObject()) : nullptr;
}

void Hero::PlayAtHero(TsFModSound* sound)
{
    if (!sound)
        return;
    const int32_t channel = sound->Play();
    // A negative channel means that nothing is playing, so there is nothing to place.
    if (channel < 0)
        return;
    TsFModPlaceChannel(channel, WorldPosition(this));
}

void Hero::PlayHitSound()
{
    PlayAtHero(mHitSound);
}

// Works in a fixed order: hit direction, hit points, hurt sound, shake and rumble, then the
// flinch. A deadly hit stops after the hit points and records the killer. In god mode the life is
// refilled, yet all the later steps still run.
void Hero::TakeDamage(TsActor* attacker, float amount)
{
    // Seen from the camera: where the attacker stands around the hero.
    const Vector hero = WorldPosition(this);
    Vector camera = hero;
    if (Frame* frame = TsCameraRegistry::GetCurrentCameraNode())
        camera = Frame::GetWorldMatrix(frame)->pos;
    // The first direction is the view from the camera to the hero, the second goes from the hero
    // to the attacker. An attacker beyond the hero gives about 0 degrees and shows at the top; one
    // between him and the camera gives about 180 and shows at the bottom.
    const Vector a = Horizontal(camera, hero);
    const Vector b = Horizontal(hero, WorldPosition(attacker));
    mHitDirection = HeroHitDirectionForAngle(VectorPlanarAngle(&a, &b, nullptr));

    GameProfile* profile = CurrentProfile();
    int32_t godLife = -1;
    // The reader is asked only when the profile's flag is off, so with that flag on godLife stays
    // -1 and the hero gets his maximum.
    const bool god = (profile && profile->godMode) || (gGodReader && gGodReader(&godLife));
    if (god)
        SetHitPoints(godLife > 0 ? godLife : mMaxHitPoints);
    else
    {
        SetHitPoints(HeroHitPointsAfter(mHitPoints, amount));
        if (mHitPoints < 1)
        {
            // The states see the death; no sound, shake or state change here.
            mKiller.Reset();
            if (attacker)
                mKiller.Assign(attacker);
            return;
        }
    }

    // Each hurt sound has a chance of 17.5 in 100 and the other 65 stay silent: 10 plays the
    // first, 20 the second, 50 none. Without a generator the value is 100, which is silent.
    const float r = HbRandom::Instance() ? HbRandom::QuickUniform(HbRandom::Instance()->GameState()) * 100.0f : 100.0f;
    if (r < 17.5f)
        PlayAtHero(mHurtSounds[0]);
    else if (r < 35.0f)
        PlayAtHero(mHurtSounds[1]);

    // No maximum: no measure of the hit, so no shake and no rumble.
    if (mMaxHitPoints > 0)
    {
        // Ten times the share of the maximum lost. A hit of 20 out of 100 gives t = 2, so the two
        // shakes get amplitudes 5 and 8 and the rumble 0.8.
        const float t = 10.0f * amount / float(mMaxHitPoints);
        const int32_t follow = WeaponInGameCamera();
        if (follow >= 0 && TsCameraRegistry::GetCurrentCameraId() == follow)
        {
            SendShake(follow, {0, 1, 2.5f * t, 20.0f, 5.0f, 0.0f});
            SendShake(follow, {1, 1, 4.0f * t, 40.0f, 10.0f, 0.0f});
        }
        if (PadPresent())
            HeroRumble(4, 1.0f, 0.4f * t);
    }
    // The flinch stands him up: crouched where he has no room to stand, he takes the hit crouched.
    if (amount > 100.0f && !(HeroIsCrouched() && !HeroRoomToStand(this)))
        if (HeroStateMachine* machine = GetStateMachine())
            machine->SetState(kHeroHit);
}

void Hero::Feedback(TsActor* sender, float strength)
{
    // A dummy actor's effect fades with distance. For another sender the shake has full strength
    // wherever it stands, and the pad does not rumble.
    const bool dummy = HbCastTo<TsDummyActor>(sender) != nullptr;
    float radius = 0.0f;
    if (auto* trigger = HbCastTo<TsTrigger>(sender))
        radius = float(trigger->GetRadius());
    // A dummy without a radius gives no measure of nearness: no feedback.
    if (dummy && radius <= 0.0f)
        return;
    if (dummy && PadPresent())
    {
        ScriptWorldManager* world = ScriptWorldManager::Instance();
        const float d = world ? world->GetActorDistance(this, sender) : -1.0f;
        // No distance (a missing node) counts as out of reach.
        const float c = d < 0.0f ? 0.0f : Clamp01(1.0f - d / (radius * radius));
        // For strength 1 and c = 0.5 the two values are 0.55 and 0.4. At c = 0 the first still
        // keeps a tenth of the strength, while the second and the other effect fall to 0.
        HeroRumble(3, strength * (0.9f * c + 0.1f), 0.8f * strength * c);
        HeroRumble(4, 1.0f, 0.2f * strength * c);
    }
    float k = 1.0f;
    if (dummy)
    {
        Frame* frame = TsCameraRegistry::GetCurrentCameraNode();
        const Vector camera = frame ? Frame::GetWorldMatrix(frame)->pos : WorldPosition(this);
        const Vector at = WorldPosition(sender);
        // Measured from the camera, since it is the camera that shakes: radius 10 and distance 5
        // give 0.5. The early return above makes sure that the radius is positive here.
        k = Clamp01(1.0f - VectorDistance(&camera, &at) / radius);
    }
    // Nearness raises the amplitude and lowers the damping. For strength 1, k = 1 gives 5 and 3, k
    // = 0.5 gives 2.75 and 5, and k = 0 gives 0.5 and 7; the frequency depends on the strength
    // alone.
    const HeroShake first = {0, 1, strength * (4.5f * k + 0.5f), 100.0f * strength, strength * (7.0f - 4.0f * k), 0.0f};
    const float f = 0.5555556f;
    const HeroShake second = {1, 1, first.amplitude * f, first.frequency * f, first.damping * f, 0.0f};
    const int32_t current = TsCameraRegistry::GetCurrentCameraId();
    GameProfile* profile = CurrentProfile();
    const int32_t follow = WeaponInGameCamera();
    // The test against 0 is needed because both ids may be negative, and two missing cameras would
    // otherwise compare as equal.
    if (current >= 0 && current == follow)
    {
        SendShake(current, first);
        SendShake(current, second);
    }
    else if (current >= 0 && profile && current == profile->secondCamera)
    {
        for (const HeroShake* shake : {&first, &second})
        {
            // This record carries a pointer and not a copy; the shake it points at lives only
            // until Feedback returns.
            HeroShakeRequestPlacement placement;
            placement.shake = shake;
            TsCameraRegistry::SetCameraPlacement(current, &placement);
        }
    }
}

// ---- Free functions -----------------------------------------------------------------------------------------

TsInventoryItem* HeroEquipmentFindItemByName(Hero* hero, const char* name)
{
    TsInventory* equipment = hero ? hero->GetEquipment() : nullptr;
    return equipment && name ? equipment->FindItem(name) : nullptr;
}

int32_t HeroHitPointsAfter(int32_t hitPoints, float amount)
{
    // A script's event may carry any real: the amount is bounded before it becomes an integer
    // (2^31 does not fit) and the difference is taken in 64 bits (100 - INT_MIN does not fit).
    double whole = std::isnan(amount) ? 0.0 : std::trunc(double(amount));
    whole = std::clamp(whole, double(INT32_MIN), double(INT32_MAX));
    // The fraction is cut off: 100 less 30.9 leaves 70. The result may fall below 0, and a
    // negative amount adds points.
    const int64_t left = int64_t(hitPoints) - int64_t(whole);
    return int32_t(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX));
}

int32_t HeroHitDirectionForAngle(float degrees)
{
    // An exact limit belongs to the band below it: 135 is left, 45 is top and -45 is right.
    if (degrees > 135.0f)
        return HeroHudAccess::kHitBottom;
    if (degrees > 45.0f)
        return HeroHudAccess::kHitLeft;
    if (degrees > -45.0f)
        return HeroHudAccess::kHitTop;
    return HeroHudAccess::kHitRight;
}

void HeroSetRumbleSink(HeroRumbleSink sink)
{
    gRumbleSink = sink;
}

void HeroRumble(int32_t effect, float a, float b)
{
    if (gRumbleSink)
    {
        gRumbleSink(effect, a, b);
        return;
    }
    if (HbInputManager* input = HbInputManager::Instance())
        input->SetControllerVibration2(kHbControllerPad1, effect, a, b);
}

int32_t HeroIsGodMode()
{
    GameProfile* profile = CurrentProfile();
    int32_t life = -1;
    // The same test as in TakeDamage, so the two should change together; the life the reader
    // reports is not used here.
    return (profile && profile->godMode) || (gGodReader && gGodReader(&life)) ? 1 : 0;
}

void HeroSetGodReader(HeroGodReader reader)
{
    gGodReader = reader;
}

Hero* HeroGetCurrent()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    // Null when there is no world, and also when the world's hero is not a Hero.
    return world ? HbCastTo<Hero>(world->GetHero()) : nullptr;
}

void HeroAimForFrame()
{
    if (Hero* hero = HeroGetCurrent())
        hero->Aim();
}

void HeroInstall()
{
    if (TsActorTypeRegistry* registry = TsActorTypeRegistry::Instance())
        TsRegisterActorType<Hero>(registry, "Hero", kActorTypeHero);
    // Only the addresses are handed over; HeroRemove has to take them back.
    HeroSetInputHost(&gInputHost);
    HeroHudAccess::Install(&gHudReader);
}

void HeroRemove()
{
    HeroSetInputHost(nullptr);
    // A reader that someone else installed in the meantime is left in place.
    if (HeroHudAccess::Get() == &gHudReader)
        HeroHudAccess::Install(nullptr);
}
