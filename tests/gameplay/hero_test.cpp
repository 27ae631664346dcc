// The hero actor on the walker's model: the weapon list's walks, the weapon choice by key,
// wheel and pad, the crouch toggle and the aim ray once per frame, damage and hit feedback, the
// save and load of the whole hero, the checkpoint's ammunition, unlimited ammunition that
// gives the counts back, the sight's spread targets with the display's cross-hair following it,
// the weapon's probe at the gun's height in every aimed frame, and his own body in the way of
// neither the gun's line nor the aim ray.
#include "ammunition.h"
#include "animmovectrl.h"
#include "boardcontroltheme_ingame.h"
#include "camera.h"
#include "cameraworld_fixture.h"
#include "dinput8testhooks.h"
#include "frame.h"
#include "framecheck.h"
#include "gameplay_fixture.h"
#include "gameprofile.h"
#include "gamestatemanager.h"
#include "hbinputmanager.h"
#include "hbrandom.h"
#include "hbsavefile.h"
#include "hero.h"
#include "heroactorhooks.h"
#include "heroaimtarget.h"
#include "herohudaccess.h"
#include "heroinput.h"
#include "heromove.h"
#include "herostates.h"
#include "ingamecamera.h"
#include "levelcontent.h"
#include "script_fixture.h"
#include "scriptworld_fixture.h"
#include "shoothelper.h"
#include "shootsight.h"
#include "testsectors.h"
#include "tsanimactor.h"
#include "tscameraregistry.h"
#include "tssendevent.h"
#include "tstrigger.h"
#include "uisupport.h"
#include "w3danimobject.h"
#include "w3dcollision.h"
#include "walker_fixture.h"
#include "watomicowner.h"
#include "weaponcontact.h"
#include "weaponshoot.h"
#include "win32.h"
#include "wrenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace scriptworldtest
{
namespace
{
using gameplaytest::GameClock;
using gameplaytest::Input;

/// Shakes and zooms the hero sends its cameras, by kind.
class Camera : public TsCamera
{
public:
    void SetPlacement(const void* placement) override
    {
        const int32_t kind = *static_cast<const int32_t*>(placement);
        kinds.push_back(kind);
        if (kind == 2)
            shakes.push_back(static_cast<const HeroShakePlacement*>(placement)->shake);
        else if (kind == 1 && pointerKind)
            shakes.push_back(*static_cast<const HeroShakeRequestPlacement*>(placement)->shake);
    }
    std::vector<int32_t> kinds;
    std::vector<HeroShake> shakes;
    bool pointerKind = false;
};

struct Rumble
{
    int32_t effect;
    float a;
    float b;
};
std::vector<Rumble> gRumbles;
int32_t gCameraId = -1;
int32_t gDifficulty = 2;
int32_t gUnlimited = 0;

Hero* MakeHero()
{
    auto* hero = new Hero();
    hero->AddRef();
    if (walkertest::Walker* walker = walkertest::MakeWalker())
    {
        W3dAnimObject* model = walker->GetModel();
        model->AddRef();
        walker->Release();
        hero->SetModel(model);
        model->Release();
    }
    return hero;
}

class HeroActor : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        HeroActorHooksInstall();
        HeroInputReset();
        gRumbles.clear();
        HeroSetRumbleSink([](int32_t effect, float a, float b) { gRumbles.push_back({effect, a, b}); });
        gCameraId = -1;
        gDifficulty = 2;
        gUnlimited = 0;
        WeaponSetInGameCameraReader([] { return gCameraId; });
        WeaponSetProfileReaders([] { return gDifficulty; }, [] { return gUnlimited; });
        mProfile = new GameProfile();
        GameStateManager::Instance()->SetProfile(mProfile);
        ASSERT_EQ(
            Exec("class Gun:\n"
                 "    def __init__(self, name, data=''):\n"
                 "        self.actorName = name\n"
                 "        self.data = Gun\n"
                 "    def DropObject(self, at, along, flag):\n"
                 "        note('dropped %s at %g %g %g along %g %d' % (self.actorName, at.x, at.y, at.z, along.x, "
                 "flag))\n"
                 "gun = Gun('gun')\n"
                 "knife = Gun('knife')\n"
                 "rifle = Gun('rifle')\n"),
            "");
        mHero = MakeHero();
        ASSERT_NE(mHero->GetModel(), nullptr);
        mWorld->SetHero(mHero);
        mWorld->AddActor(mHero);
        mGun = Weapon<WeaponShoot>("gun");
        mRifle = Weapon<WeaponShoot>("rifle");
        mKnife = Weapon<WeaponContact>("knife");
        for (WeaponShoot* gun : {mGun, mRifle})
        {
            gun->mMagazineSize = 10;
            gun->mMaxAmmo = 90;
            gun->SetAmmo(27);
        }
    }

    /// The stage's follow camera on him: made, the profile's, current and active; null when it
    /// could not be made.
    CameraFollow* FollowHimWithTheStagesCamera()
    {
        CameraFollow* follow = CameraFollow::Create();
        if (!follow)
            return nullptr;
        gCameraId = TsCameraRegistry::AddCamera(follow, mScene);
        mProfile->followCamera = gCameraId;
        TsCameraRegistry::SetCurrentCamera(gCameraId);
        TsCameraRegistry::ActivateCamera(gCameraId);
        CameraFollowPlacement placement;
        placement.kind = CameraFollowPlacement::kFollow;
        placement.actor = mHero;
        TsCameraRegistry::SetCameraPlacement(gCameraId, &placement);
        return follow;
    }

    void TearDown() override
    {
        mHero->Restart();
        mWorld->RemoveActor(mHero);
        mWorld->SetHero(nullptr);
        mHero->Release();
        for (TsActor* weapon : mWeapons)
        {
            mWorld->RemoveActor(weapon);
            weapon->Release();
        }
        TsCameraRegistry::Clear();
        GameStateManager::Instance()->SetProfile(nullptr);
        WeaponSetInGameCameraReader(nullptr);
        WeaponSetProfileReaders(nullptr, nullptr);
        HeroSetRumbleSink(nullptr);
        HeroActorHooksRemove();
        HeroInputReset();
        SetShootHelper(0);
        ScriptWorldTest::TearDown();
    }

    template <typename Class> Class* Weapon(const char* name)
    {
        auto* weapon = new Class();
        weapon->AddRef();
        weapon->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), name));
        mWorld->AddActor(weapon);
        mWeapons.push_back(weapon);
        return weapon;
    }
    static TsInventoryItem* Item(const char* name, TsActor* actor)
    {
        auto* item = new TsInventoryItem();
        item->mName = name;
        item->SetActor(actor);
        return item;
    }
    /// The hero carries the gun, a key (equipment in the list), the knife and the rifle.
    void Carry()
    {
        WeaponList* list = mHero->GetWeaponList();
        list->Add(Item("GUN", mGun));
        list->Add(Item("KEY", nullptr));
        list->Add(Item("KNIFE", mKnife));
        list->Add(Item("RIFLE", mRifle));
    }
    Camera* AddCamera(const Vector& at)
    {
        auto* camera = new Camera();
        const int32_t id = TsCameraRegistry::AddCamera(camera, mScene);
        TsCameraRegistry::SetCurrentCamera(id);
        ::Frame* frame = TsCameraRegistry::GetCurrentCameraNode();
        ::Frame::Translate(frame, &at, 2);
        ::Frame::SyncDirtyList();
        gCameraId = id;
        return camera;
    }
    void PlaceHero(const Vector& at)
    {
        mHero->SetPosition(&at);
        ::Frame::SyncDirtyList();
    }
    /// A pad in slot 2 beside the keyboard: the input manager then reports one present.
    void AttachPad()
    {
        HbInputManager* input = HbInputManager::Instance();
        dinput8test::UseSource(dinput8test::Source::Injected);
        dinput8test::AttachPad();
        Window().instance = GetModuleHandleA(nullptr);
        ASSERT_EQ(input->InitDirectInput(), 0);
        ASSERT_EQ(input->CreateController(2, "Paddle1"), 1);
        ASSERT_EQ(input->IsPadPresent(), 1);
    }

    GameClock mClock;
    GameProfile* mProfile = nullptr;
    Hero* mHero = nullptr;
    WeaponShoot* mGun = nullptr;
    WeaponShoot* mRifle = nullptr;
    WeaponContact* mKnife = nullptr;
    std::vector<TsActor*> mWeapons;
};

TEST_F(HeroActor, TheWeaponListWalksOnlyWeaponsAndFindsThemByName)
{
    WeaponList* list = mHero->GetWeaponList();
    EXPECT_EQ(list->Next(), nullptr) << "empty";
    EXPECT_EQ(list->Previous(), nullptr);
    Carry();
    // Forward from the cursor (0, the gun): the key is passed over and the walk wraps.
    const char* forward[] = {"KNIFE", "RIFLE", "GUN", "KNIFE"};
    for (const char* name : forward)
        EXPECT_EQ(list->Next()->mName, name);
    const char* backward[] = {"GUN", "RIFLE", "KNIFE"};
    for (const char* name : backward)
        EXPECT_EQ(list->Previous()->mName, name);
    EXPECT_EQ(list->mCursor, 2);

    EXPECT_EQ(list->FindByName("RIFLE")->GetActor(), mRifle);
    EXPECT_EQ(list->FindByName("KEY"), nullptr) << "no weapon";
    EXPECT_EQ(list->mCursor, 2) << "finding does not move the cursor";

    const struct
    {
        const char* name;
        int32_t moved;
        int32_t cursor;
    } cursors[] = {{"", 0, 2}, {"KNIFE", 0, 2}, {"GUN", 1, 0}, {"KEY", 1, 1}, {"NONE", 0, 1}};
    for (const auto& c : cursors)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list->SetCursorByName(c.name), c.moved);
        EXPECT_EQ(list->mCursor, c.cursor);
    }

    // A cursor past the end starts again at 0; a list of equipment only gives none after a turn.
    list->mCursor = 7;
    EXPECT_EQ(list->Next()->mName, "KNIFE");
    list->Clear();
    EXPECT_EQ(list->mCursor, 0);
    list->Add(Item("KEY", nullptr));
    list->Add(Item("MAP", nullptr));
    EXPECT_EQ(list->Next(), nullptr);
    EXPECT_EQ(list->Previous(), nullptr);
}

TEST_F(HeroActor, NothingTheHeroCarriesOrHoldsTakesHimInHand)
{
    // A figure without a model: its node shows nothing of what holds what.
    const auto figure = [] { auto* actor = new TsAnimActor(); actor->AddRef(); return actor; };
    TsAnimActor* carried = figure();
    TsAnimActor* inHand = figure();
    mHero->GetEquipment()->Add(Item("STATUE", carried));
    ASSERT_EQ(mHero->Equip(inHand), 1);
    for (TsAnimActor* actor : {carried, inHand})
    {
        EXPECT_EQ(actor->SetWeapon(mHero), 0);
        EXPECT_EQ(actor->GetWeapon(), nullptr);
    }
    mHero->Restart();
    EXPECT_EQ(carried->GetRefCount(), 1) << "the hero let go of what he carried";
    EXPECT_EQ(inHand->GetRefCount(), 1);
    carried->Release();
    inHand->Release();
}

TEST_F(HeroActor, WeaponChoiceByKeyWheelAndPadTakesTheWeaponAtTheChange)
{
    Input input;
    for (const auto& [action, key] :
         {std::pair{"CHANGE_WEAPON", "VK_W"}, std::pair{"WEAPON_3", "VK_3"}, std::pair{"WEAPON_4", "VK_4"},
          std::pair{"NEXT_WEAPON", "VK_N"}, std::pair{"PREVIOUS_WEAPON", "VK_P"}, std::pair{"CROUCH", "VK_C"}})
        ASSERT_TRUE(input.Bind(action, key)) << action;
    auto keys = [&](const std::string& down)
    {
        for (char key : std::string("W34NPC"))
            input.Lift(uint8_t(key));
        for (char key : down)
            input.Press(uint8_t(key));
        input.Frame();
        mClock.Step(1.0f / 60.0f);
    };
    Carry();
    ASSERT_EQ(mHero->SelectWeapon("GUN"), 1);
    EXPECT_EQ(mHero->GetWeapon(), mGun);
    mHero->SetWeaponSlotName(2, "RIFLE");
    mHero->SetWeaponSlotName(3, "GUN");

    // Key WEAPON_3 names the rifle; WEAPON_4 names the gun already in hand: no change.
    keys("3");
    EXPECT_EQ(HeroInWeaponSelect(mHero), 1);
    EXPECT_EQ(HeroGetPendingWeapon(), "RIFLE");
    HeroSetPendingWeapon("");
    keys("4");
    EXPECT_EQ(HeroInWeaponSelect(mHero), 0);
    EXPECT_EQ(HeroGetPendingWeapon(), "");

    // CHANGE_WEAPON without a pad cycles forward past the key.
    keys("W");
    EXPECT_EQ(HeroInWeaponSelect(mHero), 1);
    EXPECT_EQ(HeroGetPendingWeapon(), "KNIFE");
    // The change animation's end takes the pending weapon.
    HeroMoveWeaponTaken(nullptr, mHero, nullptr);
    EXPECT_EQ(mHero->GetWeapon(), mKnife);
    EXPECT_EQ(mHero->GetCurrentWeaponName(), "KNIFE");
    EXPECT_EQ(mHero->GetPreviousWeaponName(), "GUN");
    EXPECT_EQ(HeroGetPendingWeapon(), "");

    // The wheel turned down cycles forward too.
    HbInputManager* manager = HbInputManager::Instance();
    dinput8test::UseSource(dinput8test::Source::Injected);
    Window().instance = GetModuleHandleA(nullptr);
    Window().active = 1;
    Window().desktop = RECT{0, 0, 1024, 768};
    // The mouse reads only while the game's window has the focus.
    SetFocus(Window().window);
    ASSERT_EQ(manager->InitDirectInput(), 0);
    ASSERT_EQ(manager->CreateController(1, "Mouse"), 1);
    keys("");
    dinput8test::MouseWheel(-1);
    keys("");
    EXPECT_EQ(HeroInWeaponSelect(mHero), 1);
    EXPECT_EQ(HeroGetPendingWeapon(), "RIFLE");

    // With a pad: NEXT_WEAPON and PREVIOUS_WEAPON; CHANGE_WEAPON no longer cycles.
    AttachPad();
    keys("W");
    EXPECT_EQ(HeroInWeaponSelect(mHero), 0);
    keys("P");
    EXPECT_EQ(HeroInWeaponSelect(mHero), 1);
    EXPECT_EQ(HeroGetPendingWeapon(), "KNIFE") << "the wheel left the cursor on the rifle";
    keys("N");
    EXPECT_EQ(HeroInWeaponSelect(mHero), 1);
    EXPECT_EQ(HeroGetPendingWeapon(), "RIFLE");

    // However many states ask in one frame, CROUCH toggles once.
    keys("C");
    int32_t toggles = 0;
    for (int32_t ask = 0; ask < 4; ++ask)
        toggles += HeroInCrouchEnter(mHero) + HeroInCrouchLeave(mHero);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(HeroIsCrouched(), 1);
    manager->Reset();
}

TEST_F(HeroActor, TheAimRayIsComputedOncePerTickAndPlacesTheMarker)
{
    AddCamera({0.0f, 0.0f, -500.0f});
    PlaceHero({-200.0f, 0.0f, 0.0f});
    TsActor* marker = mHero->GetAimTarget();
    ASSERT_NE(marker, nullptr);
    for (int32_t ask = 0; ask < 5; ++ask)
        EXPECT_EQ(mHero->GetAimTarget(), marker);
    EXPECT_EQ(mHero->mAimRayCount, 1);
    // Straight ahead of the camera, 5000 units from 80 above the hero.
    const Vector* at = marker->GetNode()->GetWorldPosition();
    EXPECT_NEAR(at->x, -200.0f, 0.01f);
    EXPECT_NEAR(at->y, 80.0f, 0.01f);
    EXPECT_NEAR(at->z, 5000.0f, 0.01f);
    mClock.Step(1.0f / 60.0f);
    mHero->GetAimTarget();
    mHero->GetAimTarget();
    EXPECT_EQ(mHero->mAimRayCount, 2);
}

TEST_F(HeroActor, TheAimRayRunsDownTheMiddleOfTheFollowCamerasFrameFromWhereItLooks)
{
    PlaceHero({-200.0f, 0.0f, 0.0f});
    // The stage's follow camera on the hero, current.
    ASSERT_NE(FollowHimWithTheStagesCamera(), nullptr);
    // Settled: the look point at the standing preset's 130 above him.
    for (int32_t frame = 0; frame < 180; ++frame)
    {
        mClock.Step(1.0f / 60.0f);
        TsCameraRegistry::UpdateActiveCameras();
    }
    ::Frame::SyncDirtyList();
    Vector look;
    ASSERT_EQ(CameraFollowGetLookPoint(&look), 1);
    EXPECT_NEAR(look.y, 130.0f, 0.01f);

    // Where the camera looks at the look point, the ray runs 5000 from it along the camera's line
    // (not from 80 above him); moved off that line (a wall's push sideways), the ray keeps to
    // the frame's middle, from the look point's depth.
    ::Frame* node = TsCameraRegistry::GetCurrentCameraNode();
    for (const float aside : {0.0f, 30.0f})
    {
        SCOPED_TRACE(aside);
        const Matrix* view = ::Frame::GetWorldMatrix(node);
        const Vector shift = {view->right.x * aside, view->right.y * aside, view->right.z * aside};
        ::Frame::Translate(node, &shift, 2);
        ::Frame::SyncDirtyList();
        mClock.Step(1.0f / 60.0f);
        TsActor* marker = mHero->GetAimTarget();
        ASSERT_NE(marker, nullptr);
        view = ::Frame::GetWorldMatrix(node);
        Vector along = view->at;
        const float length = std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z);
        ASSERT_GT(length, 0.0f);
        along = {along.x / length, along.y / length, along.z / length};
        const Vector* at = marker->GetNode()->GetWorldPosition();
        const Vector d = {at->x - view->pos.x, at->y - view->pos.y, at->z - view->pos.z};
        const Vector l = {look.x - view->pos.x, look.y - view->pos.y, look.z - view->pos.z};
        const float depth = d.x * along.x + d.y * along.y + d.z * along.z;
        EXPECT_NEAR(depth, l.x * along.x + l.y * along.y + l.z * along.z + 5000.0f, 0.1f);
        EXPECT_NEAR(d.x - depth * along.x, 0.0f, 0.05f) << "off the frame's middle";
        EXPECT_NEAR(d.y - depth * along.y, 0.0f, 0.05f);
        EXPECT_NEAR(d.z - depth * along.z, 0.0f, 0.05f);
        if (aside == 0.0f)
        {
            EXPECT_NEAR(at->y - 5000.0f * along.y, look.y, 0.05f) << "from the look point";
        }
    }

    // Another camera in use: from 80 above the hero again.
    TsActor* marker = mHero->GetAimTarget();
    const int32_t followId = gCameraId;
    AddCamera({0.0f, 0.0f, -500.0f});
    gCameraId = followId;
    mClock.Step(1.0f / 60.0f);
    mHero->GetAimTarget();
    EXPECT_NEAR(marker->GetNode()->GetWorldPosition()->y, 80.0f, 0.01f);
    TsCameraRegistry::SetCurrentCamera(-1);
}

TEST_F(HeroActor, HitsOfAnyRealAScriptsEventCarriesAreBoundedNeverWrapped)
{
    PlaceHero({0.0f, 0.0f, 0.0f});
    FakeActor* enemy = Listed("enemy", {0.0f, 0.0f, 300.0f});
    mHero->SetMaxHitPoints(100);
    mHero->EnableDamageEvents();
    const struct
    {
        const char* why;
        int32_t before;
        float value;
        int32_t after;
    } events[] = {
        {"a healing hit of -2^31 heals to the maximum", 50, -2147483648.0f, 100},
        {"NaN takes nothing", 60, std::nanf(""), 60},
        {"2^31 kills", 100, 2147483648.0f, 100 - INT32_MAX},
        {"beyond every integer kills", 100, 1e30f, 100 - INT32_MAX},
        {"minus infinity heals", 1, -INFINITY, 100},
    };
    for (const auto& e : events)
    {
        SCOPED_TRACE(e.why);
        mHero->SetHitPoints(e.before);
        TsSendEvent event;
        event.id = Hero::kEventHit;
        event.sender = enemy;
        event.target = mHero;
        event.value = e.value;
        mWorld->QueueEvent(event);
        Frame(0.05f);
        EXPECT_EQ(mHero->mHitPoints, e.after);
        EXPECT_EQ(mHero->GetKiller(), e.after < 1 ? static_cast<TsActor*>(enemy) : nullptr);
        mHero->OnStageStart(); // the killer forgotten, the damage events on again
    }
}

TEST_F(HeroActor, AHeroDestroyedWhileHisAimTargetIsSetIsNeverCalledThroughByTheNext)
{
    // A second hero aims with the gun (his aiming state sets the target), then goes while aiming:
    // his state machine's removal runs no Exit.
    Hero* second = MakeHero();
    second->GetWeaponList()->Add(Item("GUN", mGun));
    ASSERT_EQ(second->SelectWeapon("GUN"), 1);
    second->GetStateMachine()->SetState(kHeroAimWait);
    ASSERT_EQ(AimBoneTargetIsSet(), 1);
    second->Release();
    EXPECT_EQ(AimBoneTargetIsSet(), 0) << "the target went with its hero";

    // The next hero's weapon change (with the knife) asks the target every frame.
    Carry();
    ASSERT_EQ(mHero->SelectWeapon("KNIFE"), 1);
    mHero->GetStateMachine()->SetState(kHeroInventoryQuit);
    for (int32_t frame = 0; frame < 3; ++frame)
    {
        mClock.Step(1.0f / 60.0f);
        mHero->GetStateMachine()->Step();
    }
    EXPECT_EQ(AimBoneTargetIsSet(), 0);
    EXPECT_EQ(AimBoneTargetIsBlocked(), 0);
}

TEST_F(HeroActor, TheChangeKeyAfterTheScriptHangsAWeaponInTheHandTakesTheNextOne)
{
    Input input;
    ASSERT_TRUE(input.Bind("CHANGE_WEAPON", "VK_W"));
    Carry();
    // As the level script's SetObjectInHand does it: the knife, the list's third item.
    TsAnimActor* actor = mHero;
    ASSERT_EQ(actor->SetWeapon(mKnife), 1);
    input.Press('W');
    input.Frame();
    mClock.Step(1.0f / 60.0f);
    EXPECT_EQ(HeroInWeaponSelect(mHero), 1);
    EXPECT_EQ(HeroGetPendingWeapon(), "RIFLE") << "the next weapon, not the knife in hand again";
    HeroSetPendingWeapon("");
}

TEST_F(HeroActor, DroppingNeverTakesTheDroppedWeaponAgain)
{
    Carry();
    // The rifle chosen twice: the previous weapon is the rifle itself. Chosen first: there is no
    // previous weapon.
    for (bool twice : {true, false})
    {
        SCOPED_TRACE(twice ? "chosen twice" : "chosen first");
        mHero->Restart();
        Carry();
        if (twice)
        {
            ASSERT_EQ(mHero->SelectWeapon("RIFLE"), 1);
        }
        ASSERT_EQ(mHero->SelectWeapon("RIFLE"), 1);
        mHero->DropObject("");
        ASSERT_NE(mHero->GetItemInHand(), nullptr);
        EXPECT_NE(mHero->GetWeapon(), mRifle);
        EXPECT_NE(mHero->GetWeapon(), nullptr);
        EXPECT_EQ(mHero->GetWeaponList()->FindByName("RIFLE"), nullptr);
        EXPECT_NE(mHero->GetWeaponList()->FindByName(mHero->GetItemInHand()->mName.c_str()), nullptr)
            << "the weapon in hand is still carried";
    }
    // The only weapon left: dropping it would leave nothing to take, so nothing happens.
    mHero->Restart();
    mHero->GetWeaponList()->Add(Item("GUN", mGun));
    ASSERT_EQ(mHero->SelectWeapon("GUN"), 1);
    mHero->DropObject("");
    EXPECT_EQ(mHero->GetWeapon(), mGun);
    EXPECT_NE(mHero->GetWeaponList()->FindByName("GUN"), nullptr);
}

TEST_F(HeroActor, AfterACarriedObjectIsDroppedTheChangeKeyWalksOnFromTheWeaponTaken)
{
    // A carried box (hold mode 2, as SetWeaponData leaves it) listed before the weapon taken
    // instead: dropping it moves that weapon up one place in the list.
    ASSERT_EQ(Exec("box = Gun('box')"), "");
    auto* box = Weapon<WeaponContact>("box");
    box->mWeaponKind = 2;
    Input input;
    for (const auto& [action, key] : {std::pair{"CHANGE_WEAPON", "VK_W"}, std::pair{"CMD_CONTEXTUAL_ACTION", "VK_E"},
                                      std::pair{"WEAPON_3", "VK_3"}})
        ASSERT_TRUE(input.Bind(action, key)) << action;
    auto keys = [&](const std::string& down)
    {
        for (char key : std::string("WE3"))
            input.Lift(uint8_t(key));
        for (char key : down)
            input.Press(uint8_t(key));
        input.Frame();
        mClock.Step(1.0f / 60.0f);
    };
    const struct
    {
        const char* how;
        const char* key;
        int32_t (*test)(TsActor*);
    } drops[] = {{"the contextual action takes the previous weapon", "E", HeroInContextualAction},
                 {"a weapon key takes its weapon", "3", HeroInWeaponSelect}};
    for (const auto& d : drops)
    {
        SCOPED_TRACE(d.how);
        mHero->Restart();
        WeaponList* list = mHero->GetWeaponList();
        list->Add(Item("BOX", box));
        list->Add(Item("GUN", mGun));
        list->Add(Item("KNIFE", mKnife));
        mHero->SetWeaponSlotName(2, "KNIFE");
        ASSERT_EQ(mHero->SelectWeapon("KNIFE"), 1);
        ASSERT_EQ(mHero->SelectWeapon("BOX"), 1);
        ASSERT_EQ(HeroGetHoldMode(mHero), 2);
        keys(d.key);
        d.test(mHero);
        ASSERT_EQ(mHero->GetWeapon(), mKnife);
        ASSERT_EQ(list->FindByName("BOX"), nullptr);
        keys("");
        keys("W");
        EXPECT_EQ(HeroInWeaponSelect(mHero), 1);
        EXPECT_EQ(HeroGetPendingWeapon(), "GUN") << "the next weapon, not the knife in hand again";
        HeroSetPendingWeapon("");
    }
}

TEST_F(HeroActor, TheChangeKeyAfterTheWeaponUnderTheCursorIsTakenAwayTakesTheOneThatMovedUp)
{
    Input input;
    ASSERT_TRUE(input.Bind("CHANGE_WEAPON", "VK_W"));
    // The weapon under the cursor goes, as a mission's drop takes it out; the one after it moves
    // up into its place and is the next.
    const struct
    {
        const char* taken;
        int32_t cursor;
        const char* next;
    } cases[] = {{"GUN", 0, "KNIFE"}, {"KNIFE", 1, "RIFLE"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.taken);
        mHero->Restart();
        WeaponList* list = mHero->GetWeaponList();
        list->Add(Item("GUN", mGun));
        list->Add(Item("KNIFE", mKnife));
        list->Add(Item("RIFLE", mRifle));
        TsActor* taken = list->FindByName(c.taken)->GetActor();
        ASSERT_EQ(mHero->SelectWeapon(c.taken), 1);
        ASSERT_EQ(list->mCursor, c.cursor);
        ASSERT_EQ(list->RemoveByName(c.taken), taken);
        input.Press('W');
        input.Frame();
        mClock.Step(1.0f / 60.0f);
        EXPECT_EQ(HeroInWeaponSelect(mHero), 1);
        EXPECT_EQ(HeroGetPendingWeapon(), c.next);
        HeroSetPendingWeapon("");
        input.Lift('W');
        input.Frame();
        mClock.Step(1.0f / 60.0f);
    }
}

TEST_F(HeroActor, DamageByTable)
{
    Camera* camera = AddCamera({0.0f, 0.0f, -500.0f});
    PlaceHero({0.0f, 0.0f, 0.0f});
    FakeActor* front = Listed("front", {0.0f, 0.0f, 400.0f});
    FakeActor* behind = Listed("behind", {10.0f, 0.0f, -400.0f});
    AttachPad();
    mHero->GetStateMachine()->SetState(kHeroNormalWait);
    uint32_t& random = HbRandom::Instance()->GameState();

    const struct
    {
        const char* why;
        int32_t hitPoints;
        int32_t maximum;
        float amount;
        TsActor* attacker;
        int32_t god;
        int32_t hitPointsAfter;
        int32_t direction;
        bool killed;
        size_t shakes;
        float rumble; ///< the second value of effect 4; -1: no rumble
        int32_t state;
    } cases[] = {
        {"ordinary hit from the front", 100, 100, 25.0f, front, 0, 75, 0, false, 2, 1.0f, kHeroNormalWait},
        {"from behind", 100, 100, 25.0f, behind, 0, 75, 2, false, 2, 1.0f, kHeroNormalWait},
        {"exactly the hit points", 40, 100, 40.0f, front, 0, 0, 0, true, 0, -1.0f, kHeroNormalWait},
        {"god mode", 40, 100, 90.0f, front, 1, 100, 0, false, 2, 3.6f, kHeroNormalWait},
        {"100 is no heavy hit", 200, 200, 100.0f, front, 0, 100, 0, false, 2, 2.0f, kHeroNormalWait},
        {"100.5 is", 200, 200, 100.5f, front, 0, 100, 0, false, 2, 2.01f, kHeroHit},
        {"no maximum: no feedback", 0, 0, 0.0f, front, 1, 0, 0, false, 0, -1.0f, kHeroNormalWait},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        mHero->GetStateMachine()->SetState(kHeroNormalWait);
        mHero->SetMaxHitPoints(c.maximum);
        mHero->SetHitPoints(c.hitPoints);
        mProfile->godMode = c.god;
        camera->shakes.clear();
        gRumbles.clear();
        const uint32_t before = random;
        mHero->TakeDamage(c.attacker, c.amount);
        EXPECT_EQ(mHero->mHitPoints, c.hitPointsAfter);
        EXPECT_EQ(mHero->GetHitDirection(), c.direction);
        if (c.killed)
        {
            EXPECT_EQ(mHero->GetKiller(), c.attacker);
        }
        EXPECT_EQ(random == before, c.killed) << "the hurt sound is drawn unless the hero died";
        ASSERT_EQ(camera->shakes.size(), c.shakes);
        if (c.shakes == 2)
        {
            const float t = 10.0f * c.amount / float(c.maximum);
            EXPECT_FLOAT_EQ(camera->shakes[0].amplitude, 2.5f * t);
            EXPECT_EQ(camera->shakes[0].frequency, 20.0f);
            EXPECT_EQ(camera->shakes[1].channel, 1);
            EXPECT_FLOAT_EQ(camera->shakes[1].amplitude, 4.0f * t);
            EXPECT_EQ(camera->shakes[1].damping, 10.0f);
        }
        if (c.rumble < 0.0f)
            EXPECT_TRUE(gRumbles.empty());
        else
        {
            ASSERT_EQ(gRumbles.size(), 1u);
            EXPECT_EQ(gRumbles[0].effect, 4);
            EXPECT_EQ(gRumbles[0].a, 1.0f);
            EXPECT_NEAR(gRumbles[0].b, c.rumble, 1e-4f);
        }
        EXPECT_EQ(mHero->GetStateMachine()->GetCurrentCode(), c.state);
        // The display's markers read the hit for this frame only.
        EXPECT_EQ(HeroHudAccess::Get()->GetLastHitDirection(mHero), c.direction);
    }
    mProfile->godMode = 0;
    mHero->Update();
    EXPECT_EQ(mHero->GetHitDirection(), HeroHudAccess::kNoHit);

    // The bands, with the two ends of the half turn apart.
    const struct
    {
        float angle;
        int32_t direction;
    } bands[] = {{180.0f, 2}, {-180.0f, 1}, {135.5f, 2}, {135.0f, 3}, {45.5f, 3},
                 {45.0f, 0},  {0.0f, 0},    {-44.5f, 0}, {-45.0f, 1}, {-135.0f, 1}};
    for (const auto& b : bands)
        EXPECT_EQ(HeroHitDirectionForAngle(b.angle), b.direction) << b.angle;
    HbInputManager::Instance()->Reset();
}

TEST_F(HeroActor, FeedbackIsScaledByTheTriggersReachAndANodelessOrRadiuslessSenderGivesNone)
{
    Camera* camera = AddCamera({0.0f, 0.0f, -100.0f});
    PlaceHero({0.0f, 0.0f, 0.0f});
    AttachPad();
    auto* trigger = new TsTrigger();
    trigger->AddRef();
    trigger->Start(4, 200, 0, 0, HeroFamily, 0, 0.0f);
    const Vector at = {0.0f, 0.0f, 100.0f};
    trigger->SetPosition(&at);
    ::Frame::SyncDirtyList();
    mWorld->AddActor(trigger);

    // 100 units away with a radius of 200: c = 1 - 100^2 / 200^2, k = 1 - 200 / 200.
    mHero->Feedback(trigger, 1.0f);
    ASSERT_EQ(gRumbles.size(), 2u);
    EXPECT_NEAR(gRumbles[0].a, 0.9f * 0.75f + 0.1f, 1e-4f);
    EXPECT_NEAR(gRumbles[0].b, 0.8f * 0.75f, 1e-4f);
    EXPECT_NEAR(gRumbles[1].b, 0.2f * 0.75f, 1e-4f);
    ASSERT_EQ(camera->shakes.size(), 2u);
    EXPECT_NEAR(camera->shakes[0].amplitude, 0.5f, 1e-4f);
    EXPECT_NEAR(camera->shakes[1].frequency, 100.0f * 0.5555556f, 1e-3f);

    // A radius of 0 divides nothing: no feedback at all.
    gRumbles.clear();
    camera->shakes.clear();
    trigger->Start(4, 0, 0, 0, HeroFamily, 0, 0.0f);
    mHero->Feedback(trigger, 1.0f);
    EXPECT_TRUE(gRumbles.empty());
    EXPECT_TRUE(camera->shakes.empty());
    mWorld->RemoveActor(trigger);
    trigger->Release();
    HbInputManager::Instance()->Reset();
}

TEST_F(HeroActor, TheDamageEventsReachTheHeroOnceSubscribed)
{
    PlaceHero({0.0f, 0.0f, 0.0f});
    FakeActor* enemy = Listed("enemy", {0.0f, 0.0f, 300.0f});
    mHero->SetMaxHitPoints(100);
    mHero->EnableDamageEvents();
    mHero->EnableDamageEvents();
    int32_t subscriptions = 0;
    for (HbPtrListNode* node = mHero->GetEvents().GetHead(); node; node = node->next)
        ++subscriptions;
    EXPECT_EQ(subscriptions, 4) << "each event once";
    const struct
    {
        int32_t id;
        float value;
        int32_t hitPoints;
        int32_t lastHit;
    } events[] = {
        {Hero::kEventHit, 10.0f, 90, 10}, {Hero::kEventStrike, 5.0f, 85, 520}, {Hero::kEventExplosion, 20.0f, 65, 13}};
    for (const auto& e : events)
    {
        SCOPED_TRACE(e.id);
        TsSendEvent event;
        event.id = e.id;
        event.sender = enemy;
        event.target = mHero;
        event.value = e.value;
        mWorld->QueueEvent(event);
        Frame(0.05f);
        EXPECT_EQ(mHero->mHitPoints, e.hitPoints);
        EXPECT_EQ(mHero->mLastHitEvent, e.lastHit);
    }
}

TEST_F(HeroActor, AnObjectHungInTheHandThroughTheActorBecomesTheCarriedItemInHand)
{
    // As a level script's SetObjectInHand does it: through the animated actor.
    Carry();
    TsAnimActor* actor = mHero;
    ASSERT_EQ(actor->SetWeapon(mRifle), 1);
    ASSERT_NE(mHero->GetItemInHand(), nullptr);
    EXPECT_EQ(mHero->GetItemInHand()->GetActor(), mRifle);
    EXPECT_EQ(mHero->GetCurrentWeaponName(), "RIFLE");
    EXPECT_EQ(HeroGetInputHost()->GetObjectInHand(mHero), mRifle) << "what the states shoot with";
    actor->SetWeapon(nullptr);
    EXPECT_EQ(mHero->GetItemInHand(), nullptr);
    EXPECT_EQ(mHero->GetWeapon(), nullptr);
}

TEST_F(HeroActor, DroppingTheObjectInHandTakesThePreviousWeaponAndCallsTheDroppedOnesScript)
{
    Carry();
    ASSERT_EQ(mHero->SelectWeapon("GUN"), 1);
    ASSERT_EQ(mHero->SelectWeapon("RIFLE"), 1);
    EXPECT_EQ(mHero->GetPreviousWeaponName(), "GUN");
    mRifle->mLocation = {1.0f, 2.0f, 3.0f};
    Log().clear();
    mHero->DropObject("");
    EXPECT_EQ(mHero->GetWeapon(), mGun) << "the previous weapon";
    EXPECT_EQ(mHero->GetWeaponList()->FindByName("RIFLE"), nullptr) << "no longer carried";
    EXPECT_EQ(Log(), std::vector<std::string>{"dropped rifle at 1 2 3 along 1 0"});
    // A name not carried: nothing happens.
    mHero->DropObject("NONE");
    EXPECT_EQ(mHero->GetWeapon(), mGun);
    EXPECT_NE(mHero->GetWeaponList()->FindByName("GUN"), nullptr);
}

TEST_F(HeroActor, SaveAndLoadTheWholeHeroIncludingAnEmptyHand)
{
    Carry();
    mHero->GetEquipment()->Add(Item("MAP", nullptr));
    ASSERT_EQ(mHero->SelectWeapon("RIFLE"), 1);
    mHero->SetMaxHitPoints(120);
    mHero->SetHitPoints(70);
    mRifle->SetAmmo(13);

    for (bool emptyHand : {false, true})
    {
        SCOPED_TRACE(emptyHand ? "empty hand" : "rifle in hand");
        if (emptyHand)
            mHero->Equip(nullptr);
        HbSaveFile save;
        ASSERT_EQ(mHero->Save(&save), 1);
        save.EndAccess();
        // Everything changes before the load.
        mHero->SelectWeapon("GUN");
        mHero->SetHitPoints(5);
        mRifle->SetAmmo(2);
        ASSERT_EQ(save.BeginRead(), 1);
        ASSERT_EQ(mHero->Load(&save), 1);
        EXPECT_EQ(mHero->mHitPoints, 70);
        EXPECT_EQ(mHero->mMaxHitPoints, 120);
        EXPECT_EQ(mRifle->GetTotal(), 13);
        ASSERT_EQ(mHero->GetWeaponList()->GetCount(), 4);
        EXPECT_EQ(mHero->GetWeaponList()->FindByName("KNIFE")->GetActor(), mKnife);
        ASSERT_EQ(mHero->GetEquipment()->GetCount(), 1);
        EXPECT_EQ(mHero->GetEquipment()->GetItem(0)->mName, "MAP");
        EXPECT_EQ(mHero->GetWeapon(), emptyHand ? nullptr : static_cast<TsActor*>(mRifle));
        EXPECT_EQ(mHero->GetItemInHand() ? mHero->GetItemInHand()->mName : "", emptyHand ? "" : "RIFLE");
    }
}

TEST_F(HeroActor, CheckpointAmmunitionAndUnlimitedAmmunitionThatGivesTheCountsBack)
{
    Carry();
    mHero->SetMaxHitPoints(100);
    mHero->SetHitPoints(10);
    mRifle->mMaxAmmo = -1; // not counted: keeps what it has
    mHero->OnSectorEnter();
    EXPECT_EQ(mHero->mHitPoints, 100);
    EXPECT_EQ(mGun->GetTotal(), 45) << "half of 90";
    EXPECT_EQ(mRifle->GetTotal(), 27);

    // The profile's flag on: unlimited; off again: the real counts come back.
    gUnlimited = 1;
    mHero->Update();
    EXPECT_EQ(mGun->mStock, -1);
    EXPECT_EQ(mRifle->mStock, -1);
    mHero->Update();
    EXPECT_EQ(mGun->mStock, -1) << "once per change of the flag";
    gUnlimited = 0;
    mHero->Update();
    EXPECT_EQ(mGun->GetTotal(), 45);
    EXPECT_EQ(mRifle->GetTotal(), 27);
}

TEST_F(HeroActor, SavesKeepTheRealCountsWhileUnlimitedAmmunitionIsOn)
{
    Carry();
    ASSERT_EQ(mHero->SelectWeapon("GUN"), 1);
    gUnlimited = 1;
    mHero->Update();
    ASSERT_EQ(mGun->mStock, -1);

    // A checkpoint with the cheat on, a retry with it off: the real counts.
    HbSaveFile save;
    ASSERT_EQ(mHero->Save(&save), 1);
    save.EndAccess();
    EXPECT_EQ(mGun->mStock, -1) << "still unlimited after the save";
    gUnlimited = 0;
    mHero->Update();
    mGun->SetAmmo(3);
    ASSERT_EQ(save.BeginRead(), 1);
    ASSERT_EQ(mHero->Load(&save), 1);
    EXPECT_EQ(mGun->GetTotal(), 27);
    EXPECT_EQ(mRifle->GetTotal(), 27);
    save.EndAccess();

    // Loaded with the cheat on: unlimited, and off again the loaded counts, not the ones kept
    // before the load.
    mGun->SetAmmo(5);
    mRifle->SetAmmo(5);
    gUnlimited = 1;
    mHero->Update();
    ASSERT_EQ(save.BeginRead(), 1);
    ASSERT_EQ(mHero->Load(&save), 1);
    EXPECT_EQ(mGun->mStock, -1) << "the cheat holds for what was loaded";
    EXPECT_EQ(mRifle->mStock, -1);
    gUnlimited = 0;
    mHero->Update();
    EXPECT_EQ(mGun->GetTotal(), 27);
    EXPECT_EQ(mRifle->GetTotal(), 27);
}

TEST_F(HeroActor, SightSpreadTargetsByPostureAndDifficulty)
{
    SetShootHelper(1);
    const struct
    {
        int32_t difficulty;
        int32_t posture;
        float target;
    } cases[] = {{0, 3, 0.0625f}, {0, 0, 0.046875f}, {1, 0, 0.03515625f}, {2, 4, 0.0234375f}, {2, 2, 0.015625f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.posture);
        ShootHelperInit();
        ShootHelperShowSight(1);
        gDifficulty = c.difficulty;
        ShootHelperUpdateSight(c.posture);
        EXPECT_FLOAT_EQ(ShootHelperGetTargetSpread(), c.target);
    }
    // At 60 frames a second the spread moves 12 % of the gap.
    ShootHelperInit();
    ShootHelperShowSight(1);
    gDifficulty = 0;
    mClock.Step(1.0f / 60.0f);
    ShootHelperUpdateSight(3);
    EXPECT_NEAR(ShootHelperGetSpread(), 0.015625f + 0.12f * (0.0625f - 0.015625f), 1e-6f);
    // A new hero starts the sight again but keeps the player's option.
    Hero* second = MakeHero();
    EXPECT_EQ(ShootHelperGetSpread(), kShootHelperBaseSpread);
    EXPECT_EQ(GetShootHelper(), 1);
    second->Release();
}

TEST_F(HeroActor, TheCrossHairsCornersFollowTheSightSpreadFrameByFrame)
{
    // The display's cross-hair over a clear frame: a corner picture of the test's own (a bracket
    // along its top and right edges), drawn additively in the display's colour at alpha 100.
    uitest::Resources resources;
    std::vector<uint32_t> corner(32 * 32, 0x00000000u);
    for (int v = 0; v < 32; ++v)
        for (int u = 0; u < 32; ++u)
            if (v < 8 || u >= 24)
                corner[size_t(v) * 32 + size_t(u)] = 0xFFFFFFFFu;
    resources.ImageTexture("FE_SIGHT_TEX", 32, 32, corner);
    BoardControl bar;
    BoardControlTheme_InGame::CreateTheme(&bar);
    ASSERT_EQ(bar.BuildTheme(BoardControlTheme_InGame::kThemeId), 1);
    SetShootHelper(1);
    gDifficulty = 0;
    Carry();
    mRifle->mWeaponData[1] = 1; // the rifle allows the sight
    // Its rounds meet the level and fly past the far wall.
    WeaponHitRecord& rounds = mRifle->mHit;
    rounds.hitsWorld = 1;
    rounds.launchSpeed = rounds.flightSpeed = float(6000.0 / double(HbPerformanceFrequency()));
    rounds.lifetime = 2 * HbPerformanceFrequency();
    ASSERT_EQ(mHero->SelectWeapon("RIFLE"), 1);
    // The hero's first frame enters his standing state, which puts the cross-hair away; aiming
    // brings it back (what the aiming states' entry does).
    mClock.Step(1.0f / 60.0f);
    mHero->Update();
    BoardControlTheme_InGame* hud = BoardControlTheme_InGame::Find();
    ASSERT_NE(hud, nullptr);
    hud->ShowSight();

    constexpr uint32_t kClear = 0xFF202020u;
    auto check = [&](const std::string& name)
    {
        int32_t width = 0, height = 0;
        const std::vector<uint32_t> frame =
            uitest::DrawSurfaces(WRenderer::Instance()->GetSurfaceList(), kClear, &width, &height);
        ASSERT_EQ(frame.size(), size_t(width) * size_t(height));
        const float side = 0.05f * float(width);
        const float gap = (ShootHelperGetSpread() - kShootHelperBaseSpread) * float(width);
        const auto colourAt = [&](float x, float y) -> uint32_t
        {
            // Folded into the upper-right corner: the other three mirror it about the centre.
            const float dx = std::fabs(x - float(width) / 2.0f) - gap, dy = std::fabs(y - float(height) / 2.0f) - gap;
            if (dx < 0.0f || dy < 0.0f || dx >= side || dy >= side)
                return kClear;
            const int u = int(dx / side * 32.0f), v = 31 - int(dy / side * 32.0f);
            if (!(v < 8 || u >= 24))
                return kClear;
            // Added to the frame: 100 / 255 of (248, 230, 127).
            return 0xFF000000u | (0x20u + 97u) << 16 | (0x20u + 90u) << 8 | (0x20u + 50u);
        };
        const std::vector<uint32_t> expected =
            framecheck::EdgeTolerantReference(width, height, frame, colourAt, {-1.0f, 1.0f});
        EXPECT_EQ(framecheck::CheckFrame(name, width, height, frame, expected, 8), "");
    };

    // Crouched the sight opens, walking it closes again; drawn after every frame of the easing,
    // at the real frame step and at the drives' step.
    const struct
    {
        const char* name;
        float step;
        int32_t frames;
    } rates[] = {{"60", 1.0f / 60.0f, 90}, {"4", 0.25f, 3}};
    for (const auto& rate : rates)
    {
        SCOPED_TRACE(rate.name);
        float last = ShootHelperGetSpread();
        for (int32_t posture : {3, 1})
        {
            mHero->mPostureClass = posture;
            for (int32_t i = 0; i < rate.frames; ++i)
            {
                mClock.Step(rate.step);
                mHero->Update();
                if (i == 0 || i == 5 || i == rate.frames - 1)
                    check(std::string("hero_sight_") + rate.name + "_" + std::to_string(posture) + "_" +
                          std::to_string(i));
            }
            // It settled wider crouched (2 x 2 x base) and narrower walking (2 x 1 x base).
            EXPECT_NEAR(ShootHelperGetSpread(), (posture == 3 ? 4.0f : 2.0f) * kShootHelperBaseSpread, 1e-4f);
            EXPECT_NE(ShootHelperGetSpread(), last);
            last = ShootHelperGetSpread();
        }
    }
    bar.DestroyAll();
    BoardControlTheme_InGame::SetGameBoardControl(nullptr);
}

// ---- Aiming -----------------------------------------------------------------------------------------

// His rifle has no model: its shots leave from his shooting frame. His aiming pose holds that
// frame out to his side; with the level's wall (the plane x = 0) 20 beside him, 40 out reaches
// into the wall and past it, so the shot leaves 2 short of the wall on the way out; to the other
// side, from the frame itself.
TEST_F(HeroActor, HisShotsLeaveFromHisSideOfAWallHisShootingFrameReachesInto)
{
    Carry();
    ASSERT_EQ(mHero->SelectWeapon("RIFLE"), 1);
    W3dAnimObject* model = mHero->GetModel();
    ASSERT_NE(model, nullptr);
    mScene->GetRoot()->AttachChild(mHero->GetNode());
    PlaceHero({-20.0f, 0.0f, 0.0f});
    ::Frame* hand = ::Frame::Create();
    ::Frame::AddChild(model->GetEngineFrame(), hand);
    model->SetShootFrame(0, hand);
    for (const float aside : {40.0f, -40.0f})
    {
        SCOPED_TRACE(aside);
        const Vector out = {aside, 120.0f, 0.0f};
        ::Frame::Translate(hand, &out, kCombineReplace);
        ::Frame::SyncDirtyList();
        ASSERT_NEAR(::Frame::GetWorldMatrix(hand)->pos.x, -20.0f + aside, 1e-3f);
        Vector from;
        ASSERT_NE(mRifle->ShotFrame(&from), nullptr);
        EXPECT_NEAR(from.x, aside > 0.0f ? -2.0f : -60.0f, 1e-3f);
        EXPECT_NEAR(from.y, 120.0f, 1e-3f);
        EXPECT_NEAR(from.z, 0.0f, 1e-3f);
    }
    model->SetShootFrame(0, nullptr);
    ::Frame::RemoveChild(hand);
    ::Frame::Destroy(hand);
    mScene->GetRoot()->RemoveChild(mHero->GetNode());
}

/// The first point the line from origin along the unit direction meets among the quads (both faces),
/// and the distance to it; false when it meets none.
bool FirstQuadPoint(const std::vector<cameratest::Quad>& quads, const Vector& origin, const Vector& along, Vector* out)
{
    float best = 1e30f;
    for (const cameratest::Quad& q : quads)
    {
        const Vector a = q.corners[0];
        const Vector u = {q.corners[1].x - a.x, q.corners[1].y - a.y, q.corners[1].z - a.z};
        const Vector v = {q.corners[3].x - a.x, q.corners[3].y - a.y, q.corners[3].z - a.z};
        const Vector n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const float facing = n.x * along.x + n.y * along.y + n.z * along.z;
        if (std::fabs(facing) < 1e-9f)
            continue;
        const float t = (n.x * (a.x - origin.x) + n.y * (a.y - origin.y) + n.z * (a.z - origin.z)) / facing;
        const Vector p = {origin.x + along.x * t - a.x, origin.y + along.y * t - a.y, origin.z + along.z * t - a.z};
        const float su = (p.x * u.x + p.y * u.y + p.z * u.z) / (u.x * u.x + u.y * u.y + u.z * u.z);
        const float sv = (p.x * v.x + p.y * v.y + p.z * v.z) / (v.x * v.x + v.y * v.y + v.z * v.z);
        if (t > 0.0f && t < best && su >= 0.0f && su <= 1.0f && sv >= 0.0f && sv <= 1.0f)
            best = t;
    }
    *out = {origin.x + along.x * best, origin.y + along.y * best, origin.z + along.z * best};
    return best < 1e30f;
}

Vector Unit(const Vector& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

/// A wall across the hero's way at z, from the height bottom to top, facing both ways.
std::vector<cameratest::Quad> WallAcross(float z, float bottom, float top)
{
    cameratest::Quad front = {
        {Vector{-3000, bottom, z}, Vector{3000, bottom, z}, Vector{3000, top, z}, Vector{-3000, top, z}},
        {200, 200, 200, 255}};
    cameratest::Quad back = front;
    std::reverse(back.corners.begin(), back.corners.end());
    return {front, back};
}

/// The mouse's movement the follow camera reads (counts down the screen), while a test sets it.
float gMouseDown = 0.0f;

// Aimed frame after frame (LOCK held), the probe his upper body sends ahead keeps to the height of
// his gun and follows the camera's pitch: within the weapon's reach, a beam across at that height
// lowers the weapon in every aimed frame and a low wall below it in none, until the mouse tips
// the camera down over the low wall: from then on it lowers the weapon. At the real frame step
// and at the drives'; the frames run as the stage runs them: the input, the script world (his
// states), the cameras, the scene (his animation and its probes).
TEST_F(HeroActor, EveryAimedFrameHisBodyAimsAtTheHeightOfHisGun)
{
    Input input;
    ASSERT_TRUE(input.Bind("LOCK", "VK_L"));
    CameraFollowHooks hooks;
    hooks.stick = [](int32_t, float out[2])
    {
        out[0] = 0.0f;
        out[1] = gMouseDown;
    };
    gMouseDown = 0.0f;
    CameraFollowSetHooks(&hooks);
    mHero->SetMaxHitPoints(100);
    mHero->SetHitPoints(100);
    Carry();
    mRifle->mReal15 = 80.0f; // the weapon's reach
    ASSERT_EQ(mHero->SelectWeapon("RIFLE"), 1);
    mScene->GetRoot()->AttachChild(mHero->GetNode());
    walkertest::Animations anims;
    RdAnimation* stand = anims.Add("HH_STAND_ANM", {0, 0, 0});
    ASSERT_NE(stand, nullptr);
    std::vector<World*> worlds;
    const auto tidyUp = [&]
    {
        CameraFollowSetHooks(nullptr);
        if (W3dNode* node = mHero->GetNode(); node && node->GetParent())
            node->GetParent()->RemoveChild(node);
        mLevel->SetMainWorld(mWallWorld);
        for (World* world : worlds)
            World::Destroy(world);
    };
    struct Tidy
    {
        const decltype(tidyUp)& run;
        ~Tidy() { run(); }
    } tidy{tidyUp};

    const struct
    {
        const char* name;
        float bottom, top;
        int32_t blocked;
        bool lookDown; ///< then the camera tipped down as far as it goes: the weapon lowered
    } walls[] = {{"a beam at the gun's height", 140.0f, 260.0f, 1, false},
                 {"a low wall below it", -100.0f, 140.0f, 0, true}};
    const struct
    {
        const char* name;
        float step;
    } rates[] = {{"60", 1.0f / 60.0f}, {"4", 0.25f}};
    for (const auto& rate : rates)
        for (const auto& wall : walls)
        {
            SCOPED_TRACE(std::string(wall.name) + " at " + rate.name);
            worlds.push_back(cameratest::MakeQuadWorld(WallAcross(50.0f, wall.bottom, wall.top), {255, 0, 0, 255}));
            ASSERT_NE(worlds.back(), nullptr);
            mLevel->SetMainWorld(worlds.back());
            // 50 units before it, facing it, standing; the stage's start puts his controller on the level.
            const Vector up = {0.0f, 1.0f, 0.0f};
            ::Frame::Rotate(mHero->GetNode()->GetEngineFrame(), &up, 0.0f, kCombineReplace);
            PlaceHero({0.0f, 0.0f, 0.0f});
            mHero->OnStageStart();
            mHero->GetMoveController()->PlayAnim(stand, walkertest::kAllProfile, 0, 0, 1);
            TsCameraRegistry::Clear();
            ASSERT_NE(FollowHimWithTheStagesCamera(), nullptr);
            // Aimed frames over a second; of each, whether the weapon was lowered.
            const auto aim = [&](float mouseDown, int32_t* aimed, int32_t* blocked)
            {
                gMouseDown = mouseDown;
                for (int32_t frame = 0; frame < int32_t(1.0f / rate.step); ++frame)
                {
                    input.Press(uint8_t('L'));
                    input.Frame();
                    mClock.Step(rate.step);
                    mWorld->Update();
                    TsCameraRegistry::UpdateActiveCameras();
                    mHero->GetModel()->Update();
                    if (mHero->GetStateMachine()->GetCurrentCode() != kHeroAimWait)
                        continue;
                    ++*aimed;
                    *blocked += HeroIsWeaponBlocked(mHero);
                }
                gMouseDown = 0.0f;
            };
            int32_t aimed = 0, blocked = 0;
            aim(0.0f, &aimed, &blocked);
            EXPECT_GT(aimed, 2);
            EXPECT_EQ(blocked, wall.blocked ? aimed : 0) << "of " << aimed << " aimed frames";
            if (wall.lookDown)
            {
                aim(600.0f, &aimed, &blocked);
                ASSERT_LT(::Frame::GetWorldMatrix(TsCameraRegistry::GetCurrentCameraNode())->at.y, -0.6f);
                aimed = blocked = 0;
                aim(0.0f, &aimed, &blocked);
                EXPECT_GT(aimed, 2);
                EXPECT_EQ(blocked, aimed) << "of " << aimed << " aimed frames looking down";
            }
            input.Lift(uint8_t('L'));
            input.Frame();
        }
}

/// Where a point stands in the camera's frame (0 to 1 across and down).
std::array<float, 2> ScreenPoint(const Matrix* view, const ::Camera* lens, const Vector& point)
{
    const Vector d = {point.x - view->pos.x, point.y - view->pos.y, point.z - view->pos.z};
    const float depth = d.x * view->at.x + d.y * view->at.y + d.z * view->at.z;
    return {0.5f -
                0.5f * (d.x * view->right.x + d.y * view->right.y + d.z * view->right.z) / (lens->viewWindow.x * depth),
            0.5f - 0.5f * (d.x * view->up.x + d.y * view->up.y + d.z * view->up.z) / (lens->viewWindow.y * depth)};
}

// The camera swung round faster than he turns: aiming ahead, his gun hand is behind his body
// (the box his shots collide with, as a level script gives him), and the gun's line runs through
// it to the wall the middle of the frame shows. His own body is not in its way: the sight stands
// where the line meets the wall.
TEST_F(HeroActor, TheGunsLineDoesNotStopAtHisOwnBody)
{
    Carry();
    ASSERT_EQ(mHero->SelectWeapon("RIFLE"), 1);
    const std::vector<cameratest::Quad> quads = WallAcross(1000.0f, -200.0f, 1500.0f);
    World* world = cameratest::MakeQuadWorld(quads, {255, 0, 0, 255});
    ASSERT_NE(world, nullptr);
    mLevel->SetMainWorld(world);
    W3dNode* node = mHero->GetNode();
    mScene->GetRoot()->AttachChild(node);
    W3dAnimObject* model = mHero->GetModel();
    ::Frame* hand = ::Frame::Create();
    ::Frame::AddChild(model->GetEngineFrame(), hand);
    model->SetShootFrame(0, hand);
    const auto tidyUp = [&]
    {
        model->SetShootFrame(0, nullptr);
        ::Frame::RemoveChild(hand);
        ::Frame::Destroy(hand);
        node->ClearShootCollisionSet();
        if (node->GetParent())
            node->GetParent()->RemoveChild(node);
        mLevel->SetMainWorld(mWallWorld);
        World::Destroy(world);
    };
    struct Tidy
    {
        const decltype(tidyUp)& run;
        ~Tidy() { run(); }
    } tidy{tidyUp};
    // His body: a box 60 wide and deep, from 10 below his feet to 190 above; his gun hand 40 to
    // his side at 120.
    const float box[6] = {30.0f, 100.0f, 30.0f, -30.0f, -100.0f, -30.0f};
    Atomic* atomic = CreateBoxGeometry(box);
    ASSERT_NE(atomic, nullptr);
    const Vector centre = {0.0f, 90.0f, 0.0f};
    ::Frame::Translate(atomic->object.frame, &centre, kCombineReplace);
    ::Frame::AddChild(node->GetEngineFrame(), atomic->object.frame);
    AtomicOwner::Get(atomic)->owner = node;
    node->GetShootCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, mScene));
    const Vector side = {40.0f, 120.0f, 0.0f};
    ::Frame::Translate(hand, &side, kCombineReplace);
    PlaceHero({0.0f, 0.0f, 0.0f});

    CameraFollow* follow = FollowHimWithTheStagesCamera();
    ASSERT_NE(follow, nullptr);
    ASSERT_EQ(mHero->GetStateMachine()->SetState(kHeroAimWait), 1);
    for (int32_t i = 0; i < 120; ++i)
    {
        mClock.Step(1.0f / 60.0f);
        TsCameraRegistry::UpdateActiveCameras();
        HeroAimForFrame();
    }
    // A quarter turn, the camera kept: the hand goes behind him as the camera sees him.
    const Vector up = {0.0f, 1.0f, 0.0f};
    ::Frame::Rotate(node->GetEngineFrame(), &up, 90.0f, kCombineReplace);
    PlaceHero({0.0f, 0.0f, 0.0f});
    mClock.Step(1.0f / 60.0f);
    HeroAimForFrame();

    Vector from;
    const Matrix* shot = mRifle->ShotFrame(&from);
    ASSERT_NE(shot, nullptr);
    const Vector along = Unit(shot->at);
    ASSERT_LT(from.z, -30.0f) << "behind his body";
    // The line goes in at his back and out at his front: through the box.
    const float in = (-30.0f - from.z) / along.z;
    const Vector back = {from.x + along.x * in, from.y + along.y * in, from.z + along.z * in};
    ASSERT_LT(std::fabs(back.x), 30.0f);
    ASSERT_GT(back.y, -10.0f);
    ASSERT_LT(back.y, 190.0f);
    // Where it meets the wall, in the frame, and where his back is: far enough apart to tell.
    Vector lands;
    ASSERT_TRUE(FirstQuadPoint(quads, from, along, &lands));
    const Matrix* view = ::Frame::GetWorldMatrix(TsCameraRegistry::GetCurrentCameraNode());
    const std::array<float, 2> wall = ScreenPoint(view, follow->GetCamera(), lands);
    const std::array<float, 2> body = ScreenPoint(view, follow->GetCamera(), back);
    ASSERT_GT(std::hypot(wall[0] - body[0], wall[1] - body[1]), 0.02f);
    float sight[2];
    ShootHelperGetSightCentre(sight);
    EXPECT_NEAR(sight[0], wall[0], 1e-3f);
    EXPECT_NEAR(sight[1], wall[1], 1e-3f);
}

// Under a camera of the level looking down past him (not the follow camera: the aim ray leaves
// from 80 above his feet), the ray runs through his own legs (the box his shots collide with) on
// to the floor: the point his gun aims at, his aim marker, stands on the floor.
TEST_F(HeroActor, TheAimRayRunsThroughHisOwnLegsToTheFloor)
{
    Carry();
    ASSERT_EQ(mHero->SelectWeapon("RIFLE"), 1);
    W3dNode* node = mHero->GetNode();
    mScene->GetRoot()->AttachChild(node);
    const auto tidyUp = [&]
    {
        node->ClearShootCollisionSet();
        if (node->GetParent())
            node->GetParent()->RemoveChild(node);
    };
    struct Tidy
    {
        const decltype(tidyUp)& run;
        ~Tidy() { run(); }
    } tidy{tidyUp};
    // His legs: a box 60 wide and deep from 10 below his feet to 60 above, on his frame.
    const float box[6] = {30.0f, 35.0f, 30.0f, -30.0f, -35.0f, -30.0f};
    Atomic* atomic = CreateBoxGeometry(box);
    ASSERT_NE(atomic, nullptr);
    const Vector centre = {0.0f, 25.0f, 0.0f};
    ::Frame::Translate(atomic->object.frame, &centre, kCombineReplace);
    ::Frame::AddChild(node->GetEngineFrame(), atomic->object.frame);
    AtomicOwner::Get(atomic)->owner = node;
    node->GetShootCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, mScene));
    PlaceHero({-200.0f, 0.0f, 0.0f});
    // Behind and above him, tipped 60 degrees down: the floor (y = -100) is what it looks at.
    AddCamera({-200.0f, 300.0f, -300.0f});
    ::Frame* camera = TsCameraRegistry::GetCurrentCameraNode();
    const Vector across = {1.0f, 0.0f, 0.0f};
    ::Frame::Rotate(camera, &across, 60.0f, kCombinePreConcat);
    ::Frame::SyncDirtyList();
    const Vector along = Unit(::Frame::GetWorldMatrix(camera)->at);
    ASSERT_LT(along.y, -0.8f);
    // From 80 above his feet down that line: into his legs' box at its top, on to the floor.
    const Vector from = {-200.0f, 80.0f, 0.0f};
    const float top = (60.0f - from.y) / along.y;
    ASSERT_LT(std::fabs(from.z + along.z * top), 30.0f) << "the line goes through his legs";
    const float down = (-100.0f - from.y) / along.y;
    const Vector floor = {from.x + along.x * down, -100.0f, from.z + along.z * down};

    mClock.Step(1.0f / 60.0f);
    TsActor* marker = mHero->GetAimTarget();
    ASSERT_NE(marker, nullptr);
    const Vector* at = marker->GetNode()->GetWorldPosition();
    EXPECT_NEAR(at->x, floor.x, 0.05f);
    EXPECT_NEAR(at->y, floor.y, 0.05f);
    EXPECT_NEAR(at->z, floor.z, 0.05f);
}

// The states that keep the aim (standing and crouched, still and walking, and the strikes made
// from them) turn his gun to the point the middle of the frame shows; the others leave it along
// his facing.
TEST_F(HeroActor, OnlyTheStatesThatKeepTheAimTurnHisGunToTheMiddleOfTheFrame)
{
    Carry();
    ASSERT_EQ(mHero->SelectWeapon("RIFLE"), 1);
    mScene->GetRoot()->AttachChild(mHero->GetNode());
    PlaceHero({0.0f, 0.0f, 0.0f});
    ASSERT_NE(FollowHimWithTheStagesCamera(), nullptr);
    for (int32_t frame = 0; frame < 30; ++frame)
    {
        mClock.Step(1.0f / 60.0f);
        TsCameraRegistry::UpdateActiveCameras();
    }
    Vector point;
    mHero->AimRay(&point, nullptr);
    const Vector facing = Unit(::Frame::GetWorldMatrix(mHero->GetNode()->GetEngineFrame())->at);
    const int32_t aiming[] = {kHeroAimWait, kHeroAimMove, kHeroSilentAimWait, kHeroSilentAimMove, kHeroStrikeAim,
                              kHeroStrikeAimCrouch};
    for (const int32_t code : {kHeroNormalWait, kHeroNormalMove, kHeroSilentWait, kHeroSilentMove, kHeroAimWait,
                               kHeroAimMove, kHeroSilentAimWait, kHeroSilentAimMove, kHeroRoll, kHeroStrikeStand,
                               kHeroStrikeCrouch, kHeroStrikeAim, kHeroStrikeAimCrouch, kHeroHit})
    {
        SCOPED_TRACE(code);
        ASSERT_EQ(mHero->GetStateMachine()->SetState(code), 1);
        HeroAimForFrame();
        Vector from;
        const Matrix* shot = mRifle->ShotFrame(&from);
        ASSERT_NE(shot, nullptr);
        const bool aims = std::find(std::begin(aiming), std::end(aiming), code) != std::end(aiming);
        const Vector expected = aims ? Unit({point.x - from.x, point.y - from.y, point.z - from.z}) : facing;
        const Vector along = Unit(shot->at);
        EXPECT_NEAR(along.x, expected.x, 1e-4f);
        EXPECT_NEAR(along.y, expected.y, 1e-4f);
        EXPECT_NEAR(along.z, expected.z, 1e-4f);
    }
    mScene->GetRoot()->RemoveChild(mHero->GetNode());
}

// Aiming (the aiming state, the rifle's sight shown, the follow camera zoomed on him, turned off
// the world's axes) with a far wall ahead, and then with a low wall between: the gun looks at the point of the far wall in
// the middle of the frame and its shot leaves that way; the cross-hair is drawn round the middle,
// and with the low wall in the gun's way (not the camera's: it looks over it) round the point
// below the middle where the gun's line meets the low wall, its four corners about that point.
// Leaving the aim the sight goes back to the middle and the gun keeps no point. The sight is
// placed as the stage places it, once the camera has moved, at the real frame step and at the
// drives' step.
TEST_F(HeroActor, AimingTheGunLooksAtTheFramesMiddleAndTheCrossHairStandsWhereItsLineMeetsTheLevel)
{
    uitest::Resources resources;
    std::vector<uint32_t> corner(32 * 32, 0x00000000u);
    for (int v = 0; v < 32; ++v)
        for (int u = 0; u < 32; ++u)
            if (v < 8 || u >= 24)
                corner[size_t(v) * 32 + size_t(u)] = 0xFFFFFFFFu;
    resources.ImageTexture("FE_SIGHT_TEX", 32, 32, corner);
    BoardControl bar;
    std::vector<World*> worlds;
    // Put back however the test ends.
    const auto tidyUp = [&]
    {
        if (W3dNode* node = mHero->GetNode(); node && node->GetParent())
            node->GetParent()->RemoveChild(node);
        mLevel->SetMainWorld(mWallWorld);
        for (World* world : worlds)
            World::Destroy(world);
        bar.DestroyAll();
        BoardControlTheme_InGame::SetGameBoardControl(nullptr);
    };
    struct Tidy
    {
        const decltype(tidyUp)& run;
        ~Tidy() { run(); }
    } tidy{tidyUp};
    BoardControlTheme_InGame::CreateTheme(&bar);
    ASSERT_EQ(bar.BuildTheme(BoardControlTheme_InGame::kThemeId), 1);
    BoardControlTheme_InGame* hud = BoardControlTheme_InGame::Find();
    ASSERT_NE(hud, nullptr);
    SetShootHelper(1);
    Carry();
    mRifle->mWeaponData[1] = 1; // the rifle allows the sight
    // Its rounds meet the level and fly past the far wall.
    WeaponHitRecord& rounds = mRifle->mHit;
    rounds.hitsWorld = 1;
    rounds.launchSpeed = rounds.flightSpeed = float(6000.0 / double(HbPerformanceFrequency()));
    rounds.lifetime = 2 * HbPerformanceFrequency();
    ASSERT_EQ(mHero->SelectWeapon("RIFLE"), 1);
    W3dAnimObject* model = mHero->GetModel();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetShootFrame(0), nullptr) << "the walker has no shooting frame: the shot leaves his feet";
    // In the level, as the stage puts him.
    mScene->GetRoot()->AttachChild(mHero->GetNode());

    constexpr std::array<uint8_t, 4> kFar = {200, 40, 40, 255}, kLow = {40, 40, 200, 255};
    const std::vector<cameratest::Quad> far = {
        {{Vector{-3000, -200, 1000}, Vector{3000, -200, 1000}, Vector{3000, 1500, 1000}, Vector{-3000, 1500, 1000}},
         kFar}};
    std::vector<cameratest::Quad> low = far;
    low.push_back(
        {{Vector{-3000, -200, 600}, Vector{3000, -200, 600}, Vector{3000, 170, 600}, Vector{-3000, 170, 600}}, kLow});
    for (const std::vector<cameratest::Quad>& quads : {far, low})
    {
        // Surfaces without the flags that let the aim ray through.
        worlds.push_back(cameratest::MakeQuadWorld(quads, {255, 0, 0, 255}));
        ASSERT_NE(worlds.back(), nullptr);
    }

    constexpr uint32_t kClear = 0xFF202020u;
    const struct
    {
        const char* name;
        float step;
    } rates[] = {{"60", 1.0f / 60.0f}, {"4", 0.25f}};
    for (const auto& rate : rates)
        for (size_t w = 0; w < worlds.size(); ++w)
        {
            const std::vector<cameratest::Quad>& quads = w == 0 ? far : low;
            SCOPED_TRACE(std::string(w == 0 ? "far wall" : "low wall") + " at " + rate.name);
            mLevel->SetMainWorld(worlds[w]);
            // At the origin, turned 30 degrees off +z, so that no line runs along an axis.
            ::Frame* body = mHero->GetNode()->GetEngineFrame();
            const Vector up = {0.0f, 1.0f, 0.0f};
            ::Frame::Rotate(body, &up, 30.0f, kCombineReplace);
            PlaceHero({0.0f, 0.0f, 0.0f});
            // The stage's follow camera on him, current; the aiming state zooms it.
            TsCameraRegistry::Clear();
            CameraFollow* follow = FollowHimWithTheStagesCamera();
            ASSERT_NE(follow, nullptr);
            ASSERT_EQ(mHero->GetStateMachine()->SetState(kHeroNormalWait), 1);
            ASSERT_EQ(mHero->GetStateMachine()->SetState(kHeroAimWait), 1);
            hud->ShowSight();
            for (int32_t i = 0; i < int32_t(2.0f / rate.step); ++i)
            {
                mClock.Step(rate.step);
                TsCameraRegistry::UpdateActiveCameras();
                HeroAimForFrame();
            }
            ASSERT_EQ(CameraFollowGetModule().zoomed, 1);

            // The frame's middle line meets the far wall; the gun looks at that point from his feet.
            const Matrix* view = ::Frame::GetWorldMatrix(TsCameraRegistry::GetCurrentCameraNode());
            const ::Camera* lens = follow->GetCamera();
            Vector aimed;
            ASSERT_TRUE(FirstQuadPoint(far, view->pos, Unit(view->at), &aimed));
            const Vector feet = *mHero->GetNode()->GetWorldPosition();
            const Vector gunLine = Unit({aimed.x - feet.x, aimed.y - feet.y, aimed.z - feet.z});
            Vector from;
            const Matrix* shot = mRifle->ShotFrame(&from);
            ASSERT_NE(shot, nullptr);
            EXPECT_NEAR(from.y, feet.y, 1e-3f);
            const Vector along = Unit(shot->at);
            EXPECT_NEAR(along.x, gunLine.x, 1e-3f);
            EXPECT_NEAR(along.y, gunLine.y, 1e-3f);
            EXPECT_NEAR(along.z, gunLine.z, 1e-3f);
            // Where that line meets the level first, in the frame: the middle, or before the low wall.
            Vector lands;
            ASSERT_TRUE(FirstQuadPoint(quads, feet, gunLine, &lands));
            const Vector d = {lands.x - view->pos.x, lands.y - view->pos.y, lands.z - view->pos.z};
            const float depth = d.x * view->at.x + d.y * view->at.y + d.z * view->at.z;
            const float x = 0.5f - 0.5f * (d.x * view->right.x + d.y * view->right.y + d.z * view->right.z) /
                                       (lens->viewWindow.x * depth);
            const float y =
                0.5f - 0.5f * (d.x * view->up.x + d.y * view->up.y + d.z * view->up.z) / (lens->viewWindow.y * depth);
            if (w == 0)
            {
                EXPECT_NEAR(x, 0.5f, 1e-3f);
                EXPECT_NEAR(y, 0.5f, 1e-3f);
            }
            else
            {
                EXPECT_NEAR(lands.z, 600.0f, 0.1f);
                EXPECT_GT(y, 0.55f) << "below the middle, where the low wall stops the gun's line";
            }
            float centre[2];
            ShootHelperGetSightCentre(centre);
            EXPECT_NEAR(centre[0], x, 1e-3f);
            EXPECT_NEAR(centre[1], y, 1e-3f);

            // Drawn: the four corners about that point, over a clear frame.
            int32_t width = 0, height = 0;
            const std::vector<uint32_t> frame =
                uitest::DrawSurfaces(WRenderer::Instance()->GetSurfaceList(), kClear, &width, &height);
            ASSERT_EQ(frame.size(), size_t(width) * size_t(height));
            const float side = 0.05f * float(width);
            const float gap = (ShootHelperGetSpread() - kShootHelperBaseSpread) * float(width);
            const auto colourAt = [&](float px, float py) -> uint32_t
            {
                const float dx = std::fabs(px - x * float(width)) - gap, dy = std::fabs(py - y * float(height)) - gap;
                if (dx < 0.0f || dy < 0.0f || dx >= side || dy >= side)
                    return kClear;
                const int u = int(dx / side * 32.0f), v = 31 - int(dy / side * 32.0f);
                if (!(v < 8 || u >= 24))
                    return kClear;
                return 0xFF000000u | (0x20u + 97u) << 16 | (0x20u + 90u) << 8 | (0x20u + 50u);
            };
            const std::vector<uint32_t> expected =
                framecheck::EdgeTolerantReference(width, height, frame, colourAt, {-1.0f, 1.0f});
            EXPECT_EQ(framecheck::CheckFrame(std::string("hero_aim_") + (w == 0 ? "far" : "low") + "_" + rate.name,
                                             width, height, frame, expected, 8),
                      "");

            // The shot leaves along the gun's line (the rifle has no spread here).
            ASSERT_EQ(mRifle->Fire(1.0f, 0), 1);
            const Vector fired = Unit(mRifle->mDirection);
            EXPECT_NEAR(fired.x, gunLine.x, 1e-3f);
            EXPECT_NEAR(fired.y, gunLine.y, 1e-3f);
            EXPECT_NEAR(fired.z, gunLine.z, 1e-3f);
        }

    // Out of the aim: the sight in the middle, the gun back along his facing.
    ASSERT_EQ(mHero->GetStateMachine()->SetState(kHeroNormalWait), 1);
    HeroAimForFrame();
    float centre[2];
    ShootHelperGetSightCentre(centre);
    EXPECT_EQ(centre[0], 0.5f);
    EXPECT_EQ(centre[1], 0.5f);
    Vector from;
    const Matrix* shot = mRifle->ShotFrame(&from);
    ASSERT_NE(shot, nullptr);
    const Vector facing = ::Frame::GetWorldMatrix(mHero->GetNode()->GetEngineFrame())->at;
    EXPECT_NEAR(Unit(shot->at).y, Unit(facing).y, 1e-4f);

}

/// Where the line from the point along the unit direction enters the box {max x, y, z, min x, y,
/// z}; false when it misses it.
bool EntersBox(const Vector& from, const Vector& along, const float box[6], Vector* at)
{
    const float p[3] = {from.x, from.y, from.z}, d[3] = {along.x, along.y, along.z};
    float enter = 0.0f, leave = 1e30f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float lo = box[3 + axis], hi = box[axis];
        if (std::fabs(d[axis]) < 1e-9f)
        {
            if (p[axis] < lo || p[axis] > hi)
                return false;
            continue;
        }
        float a = (lo - p[axis]) / d[axis], b = (hi - p[axis]) / d[axis];
        if (a > b)
            std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
    }
    if (enter > leave)
        return false;
    *at = {from.x + along.x * enter, from.y + along.y * enter, from.z + along.z * enter};
    return true;
}

/// The rifle in hand, its rounds meeting the level and flying 12000 units; he stands in the scene.
void ArmWithTheRifle(Hero* hero, WeaponShoot* rifle, W3dNode* root)
{
    WeaponHitRecord& rounds = rifle->mHit;
    rounds.hitsWorld = 1;
    rounds.launchSpeed = rounds.flightSpeed = float(6000.0 / double(HbPerformanceFrequency()));
    rounds.lifetime = 2 * HbPerformanceFrequency();
    ASSERT_EQ(hero->SelectWeapon("RIFLE"), 1);
    root->AttachChild(hero->GetNode());
}

// Aiming through the fence of the test sectors' level (tagged for shots and sight lines to pass),
// the frame's middle line running on beyond it: his gun looks at what the middle of the frame
// shows beyond the fence, not at the fence, and the shot he fires lands where the cross-hair
// stands.
TEST_F(HeroActor, AimedThroughAFenceShotsPassTheShotLandsWhereTheCrossHairStands)
{
    LevelExtraSolid fence = {"fence", {}, {}, {150, 150, 140}, "w1l1_ladder", kLevelShootThrough};
    for (int axis = 0; axis < 3; ++axis)
        fence.low[axis] = kContentTestFenceLow[axis], fence.high[axis] = kContentTestFenceHigh[axis];
    const std::string bytes = LevelWorldBytes({fence});
    World* level = renderertest::ReadWorldChunk(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_NE(level, nullptr);
    mLevel->SetMainWorld(level);
    const auto tidyUp = [&]
    {
        if (W3dNode* node = mHero->GetNode(); node && node->GetParent())
            node->GetParent()->RemoveChild(node);
        mLevel->SetMainWorld(mWallWorld);
        World::Destroy(level);
    };
    struct Tidy
    {
        const decltype(tidyUp)& run;
        ~Tidy() { run(); }
    } tidy{tidyUp};
    Carry();
    ArmWithTheRifle(mHero, mRifle, mScene->GetRoot());
    if (HasFatalFailure())
        return;
    // South of the fence's middle, turned 8 degrees off +z; the stage's follow camera, aiming.
    const float x = 0.5f * (kContentTestFenceLow[0] + kContentTestFenceHigh[0]);
    const Vector up = {0.0f, 1.0f, 0.0f};
    ::Frame::Rotate(mHero->GetNode()->GetEngineFrame(), &up, 8.0f, kCombineReplace);
    PlaceHero({x, 0.0f, 300.0f});
    CameraFollow* follow = FollowHimWithTheStagesCamera();
    ASSERT_NE(follow, nullptr);
    ASSERT_EQ(mHero->GetStateMachine()->SetState(kHeroAimWait), 1);
    for (int32_t i = 0; i < 120; ++i)
    {
        mClock.Step(1.0f / 60.0f);
        TsCameraRegistry::UpdateActiveCameras();
        HeroAimForFrame();
    }
    const Matrix* view = ::Frame::GetWorldMatrix(TsCameraRegistry::GetCurrentCameraNode());
    const Vector middle = Unit(view->at);
    const float toFence = (kContentTestFenceLow[2] - view->pos.z) / middle.z;
    const Vector crossing = {view->pos.x + middle.x * toFence, view->pos.y + middle.y * toFence,
                             view->pos.z + middle.z * toFence};
    ASSERT_GT(crossing.x, kContentTestFenceLow[0] + 20.0f) << "the middle of the frame shows the fence";
    ASSERT_LT(crossing.x, kContentTestFenceHigh[0] - 20.0f);
    ASSERT_GT(crossing.y, kContentTestFenceLow[1] + 20.0f);
    ASSERT_LT(crossing.y, kContentTestFenceHigh[1] - 20.0f);

    Vector from;
    ASSERT_NE(mRifle->ShotFrame(&from), nullptr);
    ASSERT_EQ(mRifle->Fire(1.0f, 0), 1);
    // Where the shot fired ends, as its flight meets the level.
    const Ammunition::ShotEnd lands =
        Ammunition::TraceShot(&mRifle->mHit, mHero, from, Unit(mRifle->mDirection), 5000.0f);
    EXPECT_EQ(lands.kind, Ammunition::ShotEnd::kWorld) << "the shot meets the level beyond the fence";
    EXPECT_GT(lands.point.z, kContentTestFenceHigh[2]) << "the shot passes the fence";
    const std::array<float, 2> shown = ScreenPoint(view, follow->GetCamera(), lands.point);
    float sight[2];
    ShootHelperGetSightCentre(sight);
    EXPECT_NEAR(sight[0], 0.5f, 1e-3f);
    EXPECT_NEAR(sight[1], 0.5f, 1e-3f);
    EXPECT_NEAR(shown[0], sight[0], 2e-3f) << "the shot lands where the cross-hair stands";
    EXPECT_NEAR(shown[1], sight[1], 2e-3f);
}

// Aiming at a far wall over a guard, or over a closed door's leaf, that stands low in his gun's
// way (the camera looks over it): the cross-hair stands where the gun's line meets the guard or
// the leaf, where the shot would stop, not on the wall beyond.
TEST_F(HeroActor, TheCrossHairStandsOnAGuardOrAClosedDoorInTheGunsWay)
{
    const std::vector<cameratest::Quad> far = {
        {{Vector{-3000, -200, 1000}, Vector{3000, -200, 1000}, Vector{3000, 1500, 1000}, Vector{-3000, 1500, 1000}},
         {200, 40, 40, 255}}};
    World* world = cameratest::MakeQuadWorld(far, {255, 0, 0, 255});
    ASSERT_NE(world, nullptr);
    mLevel->SetMainWorld(world);
    const auto tidyUp = [&]
    {
        if (W3dNode* node = mHero->GetNode(); node && node->GetParent())
            node->GetParent()->RemoveChild(node);
        mLevel->SetMainWorld(mWallWorld);
        World::Destroy(world);
    };
    struct Tidy
    {
        const decltype(tidyUp)& run;
        ~Tidy() { run(); }
    } tidy{tidyUp};
    Carry();
    ArmWithTheRifle(mHero, mRifle, mScene->GetRoot());
    if (HasFatalFailure())
        return;
    const Vector up = {0.0f, 1.0f, 0.0f};
    ::Frame::Rotate(mHero->GetNode()->GetEngineFrame(), &up, 30.0f, kCombineReplace);
    PlaceHero({0.0f, 0.0f, 0.0f});
    CameraFollow* follow = FollowHimWithTheStagesCamera();
    ASSERT_NE(follow, nullptr);
    ASSERT_EQ(mHero->GetStateMachine()->SetState(kHeroAimWait), 1);
    const auto frame = [&]
    {
        mClock.Step(1.0f / 60.0f);
        TsCameraRegistry::UpdateActiveCameras();
        HeroAimForFrame();
    };
    for (int32_t i = 0; i < 120; ++i)
        frame();
    Vector from;
    const Matrix* shot = mRifle->ShotFrame(&from);
    ASSERT_NE(shot, nullptr);
    const Vector along = Unit(shot->at);
    Vector wall;
    ASSERT_TRUE(FirstQuadPoint(far, from, along, &wall));
    // Two fifths of the way, a box 50 wide and deep round the gun's line, up to 20 over it.
    const float reach = 0.4f * std::hypot(wall.x - from.x, wall.y - from.y, wall.z - from.z);
    const Vector at = {from.x + along.x * reach, from.y + along.y * reach, from.z + along.z * reach};
    const float box[6] = {at.x + 25.0f, at.y + 20.0f, at.z + 25.0f, at.x - 25.0f, -100.0f, at.z - 25.0f};
    const Matrix* view = ::Frame::GetWorldMatrix(TsCameraRegistry::GetCurrentCameraNode());
    Vector seen;
    ASSERT_FALSE(EntersBox(view->pos, Unit(view->at), box, &seen)) << "the camera looks over it";
    Vector meets;
    ASSERT_TRUE(EntersBox(from, along, box, &meets));

    const struct
    {
        const char* what;
        uint32_t family;
    } cases[] = {{"a guard", HeroEnemyFamily}, {"a closed door's leaf", DofFamily}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Its shot set as a level script's list makes it: a box of mask 0.
        FakeActor* actor = Listed(c.what, {at.x, -100.0f, at.z}, c.family, kOutside);
        Atomic* atomic = CreateBoxGeometry(box);
        AtomicOwner::Get(atomic)->owner = actor->mNode;
        W3dCollisionNode* volume = W3dCollisionNode::CreateForAtomic(atomic, nullptr);
        volume->AddMask(0);
        actor->mNode->GetShootCollisionSet().SetRoot(volume);
        mScene->GetRoot()->AttachChild(actor->mNode);
        actor->SetMaxHitPoints(100);
        ::Frame::SyncDirtyList();
        frame();
        view = ::Frame::GetWorldMatrix(TsCameraRegistry::GetCurrentCameraNode());
        const std::array<float, 2> expected = ScreenPoint(view, follow->GetCamera(), meets);
        ASSERT_GT(std::hypot(expected[0] - 0.5f, expected[1] - 0.5f), 0.02f) << "off the middle of the frame";
        float sight[2];
        ShootHelperGetSightCentre(sight);
        EXPECT_NEAR(sight[0], expected[0], 2e-3f);
        EXPECT_NEAR(sight[1], expected[1], 2e-3f);
        mWorld->RemoveActor(actor);
        mScene->GetRoot()->RemoveChild(actor->mNode);
    }
}

} // namespace
} // namespace scriptworldtest
