// The tank move skill on a walker-model tank whose head bone carries the turret's id: the
// weapons it mounts and the tanks it refuses, the per-tank orders of PanzerAction, the turret
// turn and its state-over event, and the cannon's recoil states by turret orientation.
#include "animmovectrl.h"
#include "frame.h"
#include "fxcontext.h"
#include "fxscriptwriter.h"
#include "fxservices.h"
#include "hbclock.h"
#include "hbdatamanager.h"
#include "hbfile_fixture.h"
#include "hbptr.h"
#include "hbresource.h"
#include "hero.h"
#include "herostatemachine.h"
#include "herostates.h"
#include "kemitter.h"
#include "kemitterdef.h"
#include "kfxmanager.h"
#include "kfxmanagerimp.h"
#include "moveanimplayerstate.h"
#include "moveskillhooks.h"
#include "panzermove.h"
#include "rdanim.h"
#include "rdanimmotor.h"
#include "rdanimset.h"
#include "rdmodel.h"
#include "rdskeleton.h"
#include "scene_fixture.h"
#include "script_fixture.h"
#include "scripteventid.h"
#include "scriptinterpreter.h"
#include "scriptworld_fixture.h"
#include "soldier_fixture.h"
#include "tankcontent.h"
#include "tsactorlayer.h"
#include "tsanimactor.h"
#include "tsfmod.h"
#include "tsfmod_fixture.h"
#include "tsmotorskills.h"
#include "tssendevent.h"
#include "tsskillregistry.h"
#include "w3danimobject.h"
#include "w3dcollision.h"
#include "w3dobject.h"
#include "walker_fixture.h"
#include "walkermodel.h"
#include "watomicowner.h"
#include "weaponshoot.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kKind = 3;
constexpr float kDt = 0.05f;

class Tanks : public soundtest::SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        if (HasFatalFailure())
            return;
        Declare("SD_E_TANK_ENGINE_S3DSB", "hum.wav");
        mWorld->StopScripting();
        mWorld->StartScripting();
        ASSERT_EQ(Exec("import skills"), "");
        mSavedHooks = GetMoveSkillHooks();
        MoveSkillHooksInstall();
        WeaponSetAmmoSource(&mRing);
        AnimSetFreeAll();
        ASSERT_NE(mAnims.Add("T_STILL_ANM", {0, 0, 0}, 1.0f), nullptr);
        AnimSetAddVariant(kKind, 0, "T_STILL_ANM", 1, 2, 1.0f, HeroEnemyFamily);
        mCannon = Gun("cannon");
        mMachineGun = Gun("mg");
        // The machine gun has a model of its own to hang on the tank's bone.
        W3dObject* gunModel = W3dObject::Create();
        ASSERT_NE(gunModel, nullptr);
        gunModel->SetClump(renderertest::MakeClump({nullptr}));
        mMachineGun->SetModel(gunModel);
    }
    void TearDown() override
    {
        for (TsAnimActor* tank : mTanks)
        {
            mWorld->RemoveActor(tank);
            tank->ExitMotorSkills();
            tank->Release();
        }
        for (WeaponShoot* gun : {mCannon, mMachineGun})
            if (gun)
            {
                mWorld->RemoveActor(gun);
                gun->Release();
            }
        AnimSetFreeAll();
        WeaponSetAmmoSource(nullptr);
        GetMoveSkillHooks() = mSavedHooks;
        SoundTest::TearDown();
        ScriptInterpreter::Stop();
        TsSkillRegistry::Instance()->Clear();
    }

    void Bind(TsActor* actor, const char* name)
    {
        ASSERT_EQ(Exec(std::string("class Actor: pass\n") + name + " = Actor()"), "");
        actor->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), name));
        mWorld->AddActor(actor);
    }
    WeaponShoot* Gun(const char* name)
    {
        auto* gun = new WeaponShoot();
        gun->AddRef();
        gun->mMagazineSize = 10;
        gun->mMaxSpread = -1.0f;
        gun->SetAmmo(20);
        for (int32_t anim = 0; anim < kAnimStateCount; ++anim)
            gun->GetAnimation(anim)->SetAnimation(kKind, 0);
        Bind(gun, name);
        return gun;
    }
    /// A tank at the point facing +z: the walker's chain as root, mount (bone 2), hull and,
    /// when asked, turret (bone 161; else the cannon's support).
    TsAnimActor* Tank(const char* name, bool turret = true, Vector at = {0, 0, 0})
    {
        W3dAnimObject* model = WalkerModel::CreateWithBones(
            nullptr, {"DummyRootBone", "Root", "Caisse", turret ? "Tourelle" : "Support_Canon"});
        EXPECT_NE(model, nullptr);
        auto* tank = new TsAnimActor();
        tank->AddRef();
        tank->SetModel(model);
        mTanks.push_back(tank);
        mScene->GetRoot()->AttachChild(model);
        ::Frame::Translate(model->GetEngineFrame(), &at, kCombineReplace);
        ::Frame::SyncDirtyList();
        Bind(tank, name);
        return tank;
    }
    /// The skill made by the factory with (cannon, offset, gun, offset); null when refused.
    PanzerMoveMSState* Skill(TsAnimActor* tank, const char* cannon = "cannon", const char* gun = "mg")
    {
        const std::string code = std::string("(") + cannon + ", vertex(0, 10, 0), " + gun + ", vertex(5, 0, 0))";
        PyObject* tuple = PyRun_String(code.c_str(), Py_eval_input, scripttest::MainDict(), scripttest::MainDict());
        EXPECT_NE(tuple, nullptr);
        auto* skill = static_cast<PanzerMoveMSState*>(PanzerMoveMSState::Create(tank, tuple));
        Py_XDECREF(tuple);
        PyErr_Clear();
        if (skill)
        {
            EXPECT_EQ(tank->GetMotorSkills()->AddSkill(skill), 1);
        }
        return skill;
    }
    int32_t Frame(TsAnimActor* tank, float seconds = kDt)
    {
        HbGameClock* clock = HbGameClock::Instance();
        clock->mGameTime += int64_t(double(seconds) * double(HbPerformanceFrequency()));
        clock->mStepSeconds = seconds;
        const int32_t result = tank->GetMotorSkills()->LoopSkill(PanzerMoveMSState::kName);
        ::Frame::SyncDirtyList();
        return result;
    }
    int32_t Queued(TsActor* actor, int32_t id)
    {
        int32_t n = 0;
        for (int32_t i = 0; i < mWorld->GetQueuedCount(); ++i)
            n += mWorld->GetQueuedEvent(i)->id == id && mWorld->GetQueuedEvent(i)->target == actor;
        return n;
    }

    MoveSkillHooks mSavedHooks;
    walkertest::Animations mAnims;
    soldiertest::LaunchRecorder mRing;
    WeaponShoot* mCannon = nullptr;
    WeaponShoot* mMachineGun = nullptr;
    std::vector<TsAnimActor*> mTanks;
};

TEST_F(Tanks, ATankMountsItsTwoFirearmsAndRefusesWhatItCannotUse)
{
    TsAnimActor* tank = Tank("tank");
    ASSERT_EQ(Exec("class Thing: pass\nrock = Thing()"), "");
    EXPECT_EQ(Skill(tank, "rock", "mg"), nullptr) << "a cannon that is no shooting weapon";
    EXPECT_EQ(Skill(tank, "cannon", "rock"), nullptr) << "a machine gun that is no shooting weapon";
    EXPECT_EQ(Skill(Tank("bare", false), "cannon", "mg"), nullptr) << "a model without the turret bone";

    PanzerMoveMSState* skill = Skill(tank);
    ASSERT_NE(skill, nullptr);
    EXPECT_EQ(tank->GetWeapon(), mCannon);
    EXPECT_EQ(static_cast<W3dAnimObject*>(tank->GetNode())->GetAttachedNode(PanzerMoveMSState::kMachineGunBone),
              mMachineGun->GetNode())
        << "the machine gun hangs on bone 2";
    EXPECT_EQ(skill->mCannon, mCannon);
    EXPECT_EQ(skill->mMachineGun, mMachineGun);
    // What its skill holds counts among the tank's holds, the cannon too once out of its hand:
    // nothing holding the tank may be one of them.
    EXPECT_TRUE(TsActorHolds(tank, mMachineGun));
    tank->SetWeapon(nullptr);
    EXPECT_TRUE(TsActorHolds(tank, mCannon));
    tank->SetWeapon(mCannon);
    EXPECT_EQ(skill->mTurnRate, 50.0f);
    EXPECT_EQ(tank->GetMovePlayer()->GetCurrentStateIndex(), PanzerMoveMSState::kStand);
}

TEST_F(Tanks, OrdersAreKeptPerTank)
{
    TsAnimActor* first = Tank("first");
    PanzerMoveMSState* a = Skill(first);
    ASSERT_NE(a, nullptr);
    TsAnimActor* second = Tank("second", true, {500, 0, 0});
    PanzerMoveMSState* b = Skill(second);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Exec("skills.PanzerAction(second, 4)"), "");
    EXPECT_EQ(a->mAction, PanzerMoveMSState::kNone);
    EXPECT_EQ(b->mAction, PanzerMoveMSState::kShoot2);
    EXPECT_EQ(Exec("skills.PanzerAction(second, 'x')").rfind("TypeError", 0), 0u);
}

TEST_F(Tanks, TheTurretWaitsForATargetAndReportsWhenAligned)
{
    TsAnimActor* tank = Tank("tank");
    PanzerMoveMSState* skill = Skill(tank);
    ASSERT_NE(skill, nullptr);
    skill->mAction = PanzerMoveMSState::kStartAim;
    Frame(tank);
    EXPECT_EQ(skill->mAction, PanzerMoveMSState::kStartAim) << "no aim target: the order waits";
    EXPECT_EQ(Queued(tank, kEventSapStateOver), 0);

    // A target straight ahead: the turret already faces it.
    Bind(Make("ahead", {0, 0, 400}), "ahead");
    ASSERT_EQ(Exec("skills.PnjSetTarget(tank, ahead, 1.0)"), "");
    Frame(tank);
    EXPECT_EQ(skill->mAction, PanzerMoveMSState::kNone);
    EXPECT_EQ(Queued(tank, kEventSapStateOver), 1);

    // A target to the side: the turret turns over several frames, the order pending meanwhile.
    ScriptWorldTest::Frame(0.0f);
    Bind(Make("side", {400, 0, 0}), "side");
    ASSERT_EQ(Exec("skills.PnjSetTarget(tank, side, 1.0)"), "");
    skill->mAction = PanzerMoveMSState::kStartAim;
    Frame(tank);
    EXPECT_EQ(skill->mAction, PanzerMoveMSState::kStartAim);
    EXPECT_EQ(Queued(tank, kEventSapStateOver), 0);
}

TEST_F(Tanks, TheCannonRecoilsByTheTurretsOrientationAndTheMachineGunDoesNot)
{
    TsAnimActor* tank = Tank("tank");
    PanzerMoveMSState* skill = Skill(tank);
    ASSERT_NE(skill, nullptr);
    const struct
    {
        float turretYaw;
        int32_t recoil;
    } cases[] = {{0.0f, 63}, {180.0f, 64}, {90.0f, 65}, {-90.0f, 66}};
    const Vector up = {0.0f, 1.0f, 0.0f};
    for (const auto& c : cases)
    {
        // Leaving the skill resets the players: the recoil of the last case ends. Entering it
        // again puts a fresh lock on the turret, which faces forward until turned.
        tank->GetMotorSkills()->LoopSkill(DoNothingMSState::kName);
        Frame(tank);
        ::Frame::Rotate(skill->mTurretFrame, &up, c.turretYaw, kCombineReplace);
        ::Frame::SyncDirtyList();
        const size_t shots = mRing.mLaunches.size();
        skill->mAction = PanzerMoveMSState::kShoot1;
        Frame(tank);
        EXPECT_EQ(mRing.mLaunches.size(), shots + 1) << c.turretYaw;
        EXPECT_EQ(skill->mAction, PanzerMoveMSState::kNone);
        EXPECT_EQ(tank->GetMovePlayer()->GetCurrentStateIndex(), c.recoil) << c.turretYaw;
    }
    tank->GetMotorSkills()->LoopSkill(DoNothingMSState::kName);
    const int32_t before = tank->GetMovePlayer()->GetCurrentStateIndex();
    const int32_t rounds = mMachineGun->mMagazine;
    skill->mAction = PanzerMoveMSState::kShoot2;
    Frame(tank);
    EXPECT_EQ(mMachineGun->mMagazine, rounds - 1) << "the machine gun fired";
    EXPECT_EQ(tank->GetMovePlayer()->GetCurrentStateIndex(), before) << "no recoil";
}

// Each order's gun turns to the aim target before it fires: the machine gun on its mount as the
// cannon in the tank's hand, with the target off to the side of the way the tank faces.
TEST_F(Tanks, BothGunsFireAtTheAimTargetNotAlongTheirMounts)
{
    TsAnimActor* tank = Tank("tank");
    PanzerMoveMSState* skill = Skill(tank);
    ASSERT_NE(skill, nullptr);
    Bind(Make("side", {400, 0, 300}), "side");
    ASSERT_EQ(Exec("skills.PnjSetTarget(tank, side, 1.0)"), "");
    for (const int32_t order : {PanzerMoveMSState::kShoot1, PanzerMoveMSState::kShoot2})
    {
        SCOPED_TRACE(order);
        const size_t shots = mRing.mLaunches.size();
        skill->mAction = order;
        Frame(tank);
        ASSERT_EQ(mRing.mLaunches.size(), shots + 1);
        const WeaponLaunch& launch = mRing.mLaunches.back();
        const float wanted = std::atan2(400.0f - launch.from.x, 300.0f - launch.from.z);
        EXPECT_NEAR(std::atan2(launch.direction.x, launch.direction.z), wanted, 0.01f);
    }
}

// The tools' tank drives the way its animations are named, as the game's animation reader reads
// them: starting and driving ahead carry its root forward, starting and driving back carry it
// back, and the others (standing, braking, turning, the recoils) keep it where it stands.
TEST_F(Tanks, TheToolsTanksAnimationsCarryItTheWayTheirNamesSay)
{
    int drives = 0;
    for (const std::string& id : TankAnimationIds())
    {
        SCOPED_TRACE(id);
        const std::string bytes = TankAnimationBytes(id);
        ASSERT_FALSE(bytes.empty());
        hbtest::WriteBytes(mDirectory + "/" + id, bytes);
        Declare(id.c_str(), id.c_str());
        // Each read is a copy of the loaded animation, the caller's to let go.
        HbRoot* resource = HbResourceManager::Instance()->AcquireResource(id.c_str());
        const auto* animation = HbCastTo<RdAnimation>(resource);
        const float ahead = animation ? animation->GetRootDelta().z : 0.0f;
        if (resource)
            resource->Release();
        ASSERT_NE(animation, nullptr);
        const bool back = id.find("_B_") != std::string::npos;
        if (id.find("_MOVE_") != std::string::npos || id.find("_START_") != std::string::npos)
        {
            EXPECT_GT(back ? -ahead : ahead, 50.0f);
            ++drives;
        }
        else
        {
            EXPECT_NEAR(ahead, 0.0f, 1.0f);
        }
    }
    EXPECT_GE(drives, 4) << "ahead and back, starting and driving";
}

// The tank the content tool writes (skeleton, skinned model, standing animation, the two guns'
// models), mounted by the skill: the cannon ahead on the turret and the machine gun low on the
// hull, each along the tank's length; the turret turned, the cannon turns with it and the machine
// gun stays; then each gun fires at a target beside the tank from its own muzzle.
TEST_F(Tanks, TheToolsTankCarriesTheCannonOnItsTurretAndTheMachineGunOnItsHull)
{
    const struct
    {
        const char* id;
        std::string bytes;
    } files[] = {{kTankSkeletonId, TankSkeletonBytes()},
                 {kTankModelId, TankModelBytes()},
                 {kTankCannonModelId, TankCannonModelBytes()},
                 {kTankGunModelId, TankGunModelBytes()},
                 {"BO_STOP_F_ANM", TankAnimationBytes("BO_STOP_F_ANM")}};
    for (const auto& f : files)
    {
        ASSERT_FALSE(f.bytes.empty()) << f.id;
        hbtest::WriteBytes(mDirectory + "/" + f.id, f.bytes);
        Declare(f.id, f.id);
    }
    auto* description = new TDataManagerContainer(kTankModelDescription);
    description->SetString("SKELETON", kTankSkeletonId);
    description->SetString("LOD", kTankModelId);
    HbDataManager::Root()->AttachChild(description);
    AnimSetAddVariant(kAnimSetBoss, 55, "BO_STOP_F_ANM", -1, -1, 1.0f, ~0u);
    for (WeaponShoot* gun : {mCannon, mMachineGun})
        for (int32_t anim = 0; anim < kAnimStateCount; ++anim)
            gun->GetAnimation(anim)->SetAnimation(kAnimSetBoss, anim);
    ASSERT_EQ(mCannon->LoadModel(kTankCannonModelId), 1);
    ASSERT_EQ(mMachineGun->LoadModel(kTankGunModelId), 1);

    W3dAnimObject* model = W3dAnimObject::Create();
    ASSERT_NE(model, nullptr);
    model->LoadDescription(kTankModelDescription);
    auto* tank = new TsAnimActor();
    tank->AddRef();
    tank->SetModel(model);
    mTanks.push_back(tank);
    mScene->GetRoot()->AttachChild(model);
    Bind(tank, "tank");
    PanzerMoveMSState* skill = Skill(tank, "cannon", "mg");
    ASSERT_NE(skill, nullptr) << "the turret's bone";

    const auto muzzle = [](WeaponShoot* gun) { return *::Frame::GetWorldMatrix(gun->GetMuzzleFrame()); };
    const auto Unit = [](const Vector& v)
    {
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return Vector{v.x / length, v.y / length, v.z / length};
    };
    const auto expectNear = [](const Vector& got, const Vector& wanted, float tolerance)
    {
        EXPECT_NEAR(got.x, wanted.x, tolerance);
        EXPECT_NEAR(got.y, wanted.y, tolerance);
        EXPECT_NEAR(got.z, wanted.z, tolerance);
    };
    // The skill's offsets, (0, 10, 0) for the cannon and (5, 0, 0) for the machine gun, are in
    // the mounts' space, a quarter turned about x: 10 back along the turret, 5 to the left.
    // Braking (the standing state it starts in plays nothing until another animation has
    // played): its animation poses the bones.
    ASSERT_EQ(Exec("skills.PnjMAPSetState(tank, 69)"), "");
    Frame(tank);
    ASSERT_NE(skill->mTurretLock, nullptr);
    for (const Vector facing : {Vector{0, 0, 1}, Vector{1, 0, 0}, Vector{0, 0, -1}})
    {
        SCOPED_TRACE(facing.x + 2.0f * facing.z);
        skill->mTurretLock->SetTarget(&facing, 1);
        Frame(tank);
        model->GetMotor().Update();
        ::Frame::SyncDirtyList();
        EXPECT_GT(model->GetMotor().GetAnimChannelCount(), 0) << "an animation plays: drawn, its bones posed";
        const Matrix cannon = muzzle(mCannon);
        const float reach = kTankCannonMuzzle[2] - 10.0f;
        expectNear(cannon.pos, {reach * facing.x, kTankCannonMuzzle[1], reach * facing.z}, 0.5f);
        expectNear(Unit(cannon.at), facing, 1e-3f);
        const Matrix gun = muzzle(mMachineGun);
        expectNear(gun.pos, {kTankGunMuzzle[0] + 5.0f, kTankGunMuzzle[1], kTankGunMuzzle[2]}, 0.5f);
        expectNear(Unit(gun.at), {0, 0, 1}, 1e-3f);
    }

    // At a target beside it each gun fires from its own muzzle.
    Bind(Make("side", {600, 100, 300}), "side");
    ASSERT_EQ(Exec("skills.PnjSetTarget(tank, side, 1.0)"), "");
    for (const int32_t order : {PanzerMoveMSState::kShoot1, PanzerMoveMSState::kShoot2})
    {
        SCOPED_TRACE(order);
        skill->mAction = order;
        Frame(tank);
        ASSERT_FALSE(mRing.mLaunches.empty());
        const float high = order == PanzerMoveMSState::kShoot1 ? kTankCannonMuzzle[1] : kTankGunMuzzle[1];
        EXPECT_NEAR(mRing.mLaunches.back().from.y, high, 0.5f);
    }
}

TEST_F(Tanks, TheEngineStartsWithTheFirstTurnInPlaceAndStopsWithTheSkill)
{
    TsAnimActor* tank = Tank("tank");
    PanzerMoveMSState* skill = Skill(tank);
    ASSERT_NE(skill, nullptr);
    Frame(tank);
    EXPECT_EQ(skill->mEngineSound, -1) << "standing, the engine is quiet";
    tank->GetMovePlayer()->RequestState(PanzerMoveMSState::kTurnInPlace);
    Frame(tank);
    const int32_t engine = skill->mEngineSound;
    EXPECT_GE(engine, 0);
    tank->GetMovePlayer()->RequestState(PanzerMoveMSState::kTurnRight);
    Frame(tank);
    EXPECT_EQ(skill->mEngineSound, engine) << "one engine sound for every turn";

    // A state switch (the pause menu, the map) stops every sound, and another takes the engine's
    // slot: the next turn starts the engine again, and the skill's end leaves the other playing.
    TsFModStopAllChannels();
    const int32_t other = TsFModStartSound("SD_LOOP_S2DSB");
    ASSERT_EQ(other, engine) << "the freed slot is taken next";
    tank->GetMovePlayer()->RequestState(PanzerMoveMSState::kTurnLeft);
    Frame(tank);
    EXPECT_EQ(TsFModSlotPlays(skill->mEngineSound, "SD_E_TANK_ENGINE_S3DSB"), 1) << "the engine did not start again";
    tank->GetMotorSkills()->LoopSkill(DoNothingMSState::kName);
    EXPECT_EQ(skill->mEngineSound, -1);
    Tick(0.0);
    EXPECT_EQ(TsFModSlotPlays(other, "SD_LOOP_S2DSB"), 1) << "the other sound was stopped";
    EXPECT_EQ(TsFModFindChannelBySoundName("SD_E_TANK_ENGINE_S3DSB"), -1);
}

TEST_F(Tanks, CrushingKillsTheHeroInFrontAndOnlyBrakesOtherwise)
{
    TsAnimActor* tank = Tank("tank");
    PanzerMoveMSState* skill = Skill(tank);
    ASSERT_NE(skill, nullptr);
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
    ASSERT_NE(hero->GetNode(), nullptr);
    mScene->GetRoot()->AttachChild(hero->GetNode());
    mWorld->SetHero(hero);
    static int32_t god = 0;
    HeroSetGodReader([](int32_t*) { return god; });
    const struct
    {
        float heroZ;
        int32_t godMode;
        bool dies;
    } cases[] = {{100.0f, 0, false}, {-100.0f, 0, false}, {100.0f, 1, false}, {100.0f, 0, true}};
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        // The first case touches another actor: the tank only brakes.
        const Vector at = {0.0f, 0.0f, c.heroZ};
        ::Frame* frame = hero->GetNode()->GetEngineFrame();
        ::Frame::SetIdentity(frame);
        ::Frame::Translate(frame, &at, kCombineReplace);
        ::Frame::SyncDirtyList();
        god = c.godMode;
        hero->GetStateMachine()->SetState(kHeroNormalWait);
        skill->mAction = PanzerMoveMSState::kShoot1;
        tank->GetMotorSkills()->mFlags = 0;
        TsActor* touched = i == 0 ? static_cast<TsActor*>(mCannon) : hero;
        EXPECT_EQ(skill->CrushActor(touched), 1);
        EXPECT_EQ(hero->GetStateMachine()->GetCurrentCode() == kHeroDie, c.dies) << i;
        EXPECT_EQ(skill->mAction, PanzerMoveMSState::kNone) << i;
        EXPECT_TRUE(tank->GetMotorSkills()->mFlags & TsMotorSkills::kSucceeded) << i;
    }
    EXPECT_NEAR(hero->GetNode()->GetWorldAt()->z, 1.0f, 1e-3f) << "the hero looks along the tank";
    HeroSetGodReader(nullptr);
    mWorld->SetHero(nullptr);
    mScene->GetRoot()->RemoveChild(hero->GetNode());
    hero->Release();
}

TEST_F(Tanks, ATankTurningOnTheSpotStopsWhereItsHullWouldSweepOverTheHero)
{
    // A tank facing +z whose hull (its movement set, 380 wide, 640 long) turns on the spot to face
    // west, the hero standing (his body 35 round him) where its front's sweep passes: it stops at
    // him, its skill done, and its hull never over him; put aside, it turns on to face west.
    TsAnimActor* tank = Tank("tank");
    W3dNode* node = tank->GetNode();
    const float hull[6] = {190, 150, 320, -190, 0, -320};
    Atomic* atomic = CreateBoxGeometry(hull);
    ASSERT_NE(atomic, nullptr);
    AtomicOwner::Get(atomic)->owner = node;
    ::Frame::AddChild(node->GetEngineFrame(), atomic->object.frame);
    node->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
    PanzerMoveMSState* skill = Skill(tank);
    ASSERT_NE(skill, nullptr);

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
    ASSERT_NE(hero->GetNode(), nullptr);
    hero->mFamily = HeroFamily;
    soldiertest::GiveWaistSphere(hero->GetNode());
    mScene->GetRoot()->AttachChild(hero->GetNode());
    mWorld->SetHero(hero);
    mWorld->AddActor(hero);
    static int32_t god = 1;
    HeroSetGodReader([](int32_t*) { return god; });

    // Where the hull stands from the hero's middle, in its own axes (negative inside it).
    const auto apart = [&]()
    {
        const Matrix* m = ::Frame::GetWorldMatrix(node->GetEngineFrame());
        const Vector* h = hero->GetNode()->GetWorldPosition();
        const float dx = h->x - m->pos.x, dz = h->z - m->pos.z;
        const float u = std::fabs(dx * m->right.x + dz * m->right.z) - 190.0f;
        const float v = std::fabs(dx * m->at.x + dz * m->at.z) - 320.0f;
        return u > 0.0f || v > 0.0f ? std::hypot(std::max(u, 0.0f), std::max(v, 0.0f)) : std::max(u, v);
    };
    bool succeeded = false;
    const auto turn = [&](Vector heroAt)
    {
        hero->GetNode()->SetWorldPosition(&heroAt);
        ::Frame::SyncDirtyList();
        tank->GetMotorSkills()->mFlags = 0;
        tank->GetMovePlayer()->RequestState(PanzerMoveMSState::kStand);
        Frame(tank);
        EXPECT_EQ(Exec("skills.PnjSetMoveTarget(tank, vertex(-2000, 0, 0), 1)"), "");
        tank->GetMovePlayer()->RequestState(PanzerMoveMSState::kTurnInPlace);
        float nearest = 1e9f;
        succeeded = false;
        for (int f = 0; f < 80; ++f)
        {
            Frame(tank);
            nearest = std::min(nearest, apart());
            succeeded = succeeded || (tank->GetMotorSkills()->mFlags & TsMotorSkills::kSucceeded);
        }
        return nearest;
    };
    const float nearest = turn({-300, 0, 200});
    EXPECT_GE(nearest, 35.0f - 0.01f) << "its hull came over him";
    EXPECT_LT(nearest, 35.0f + 20.0f) << "it stopped short of him";
    EXPECT_TRUE(succeeded) << "its turn did not end";
    EXPECT_GT(::Frame::GetWorldMatrix(node->GetEngineFrame())->at.x, -0.95f) << "it turned on through him";
    turn({300, 0, -600});
    EXPECT_LT(::Frame::GetWorldMatrix(node->GetEngineFrame())->at.x, -0.99f) << "put aside, it did not turn on";

    HeroSetGodReader(nullptr);
    mWorld->RemoveActor(hero);
    mWorld->SetHero(nullptr);
    mScene->GetRoot()->RemoveChild(hero->GetNode());
    hero->GetNode()->GetMoveCollisionSet().Clear();
    node->GetMoveCollisionSet().Clear();
    hero->Release();
}

TEST_F(Tanks, AReplacedModelsTurretIsTheOneTurnedAndRead)
{
    TsAnimActor* tank = Tank("tank");
    PanzerMoveMSState* skill = Skill(tank);
    ASSERT_NE(skill, nullptr);
    Frame(tank); // entered: the lock is on the first model's turret
    const Vector up = {0.0f, 1.0f, 0.0f};
    ::Frame::Rotate(skill->mTurretFrame, &up, 90.0f, kCombineReplace);
    ::Frame::SyncDirtyList();

    // A new model (a wreck, say) replaces the first, which goes with its frames and its lock.
    HbHandlePtr first(tank->GetNode());
    mScene->GetRoot()->RemoveChild(tank->GetNode());
    tank->SetModel(WalkerModel::CreateWithBones(nullptr, {"DummyRootBone", "Root", "Caisse", "Tourelle"}));
    ::Frame::SyncDirtyList();
    ASSERT_FALSE(first.IsValid()) << "the first model is gone";

    // The new turret faces forward: a cannon shot recoils to the front, and an order to aim to
    // the side turns the new turret's lock.
    skill->mAction = PanzerMoveMSState::kShoot1;
    Frame(tank);
    EXPECT_EQ(tank->GetMovePlayer()->GetCurrentStateIndex(), PanzerMoveMSState::kRecoilFront);
    Bind(Make("side", {400, 0, 0}), "side");
    ASSERT_EQ(Exec("skills.PnjSetTarget(tank, side, 1.0)"), "");
    skill->mAction = PanzerMoveMSState::kStartAim;
    Frame(tank);
    EXPECT_EQ(skill->mAction, PanzerMoveMSState::kStartAim) << "turning";
    EXPECT_NE(skill->mTurretLock, nullptr);
    EXPECT_EQ(tank->GetAnimMotor()->GetLockedBoneCount(), 1);

    // A model without a turret leaves the orders waiting and the cannon without recoil.
    tank->SetModel(WalkerModel::CreateWithBones(nullptr, {"DummyRootBone", "Root", "Caisse", "Support_Canon"}));
    ::Frame::SyncDirtyList();
    Frame(tank);
    EXPECT_EQ(skill->mTurretFrame, nullptr);
    EXPECT_EQ(skill->mAction, PanzerMoveMSState::kStartAim);
    const size_t shots = mRing.mLaunches.size();
    skill->mAction = PanzerMoveMSState::kShoot1;
    Frame(tank);
    EXPECT_EQ(mRing.mLaunches.size(), shots + 1);
    const int32_t state = tank->GetMovePlayer()->GetCurrentStateIndex();
    EXPECT_TRUE(state < PanzerMoveMSState::kRecoilFront || state > PanzerMoveMSState::kRecoilSideB) << state;
}

// The tank's effects: the track dust bound under its model and the one-shots of the dust's start
// and of its death at its place in the world, on the effect manager loaded as the game loads
// it. The model holds the tracks, so a replaced or deleted model takes them first.
class TankEffects : public Tanks, public ::testing::WithParamInterface<bool>
{
protected:
    static constexpr int32_t kExplosion = 4, kTracks = 13, kTracksStart = 14;

    void SetUp() override
    {
        mNoEngineFreeLists = GetParam();
        Tanks::SetUp();
        if (HasFatalFailure())
            return;
        mEffects.SetDefinitionCount(15);
        for (int32_t id : {kExplosion, kTracks, kTracksStart})
        {
            // One long-lived particle, so every instance stays linked through the test.
            KEmitterDef def;
            def.group = 2;
            def.maxParticles = 1;
            def.particleLife = 100.0f;
            const std::string name = "FX_TEST_" + std::to_string(id) + "_SCR";
            const std::string path = mDir / (name + ".txt");
            hbtest::WriteBytes(path, FxScriptWriter::Script({&def}));
            HbResourceManager::Instance()->AddPath(name.c_str(), path.c_str());
            mDeclared.push_back(name);
            mEffects.LoadDefinition(id, name.c_str());
        }
        mEffects.LoadAll();
        for (int32_t id : {kExplosion, kTracks, kTracksStart})
            ASSERT_EQ(mEffects.GetDefinition(id)->GetClassCount(), 1) << id;
        mPreviousEffects = KfxManager::GetBackend();
        KfxManager::Install(&mEffects);
        PyObject* module = PyModule_New("fx");
        FxModuleFill(module, 0);
        PyDict_SetItemString(scripttest::MainDict(), "fx", module);
        Py_DECREF(module);
        FxContextGet()->Reset();
    }
    void TearDown() override
    {
        // The definitions take their instances and the tracks' emitters while the models live.
        FxContextGet()->Reset();
        KfxManager::Install(mPreviousEffects);
        mEffects.Shutdown();
        for (const std::string& name : mDeclared)
            HbResourceManager::Instance()->RemovePath(name.c_str());
        Tanks::TearDown();
    }

    /// A tank's frame with the effects' update after it, as the game's frame runs them.
    void Run(TsAnimActor* tank)
    {
        Frame(tank);
        KfxManager::UpdateAll();
    }
    /// The places of effect id's linked instances, and whether any hangs under a frame.
    std::vector<Vector> Places(int32_t id, std::vector<::Frame*>* parents = nullptr)
    {
        std::vector<Vector> places;
        for (int32_t i = 0; i < KfxManagerImp::kListCount; ++i)
        {
            KfxRenderList* list = mEffects.GetList(i);
            for (KfxListNode* node = list->head.next; node != &list->tail; node = node->next)
            {
                auto* e = static_cast<KEmitterStd*>(KEmitter::FromNode(node));
                if (!mEffects.GetDefinition(id)->Owns(e->GetClass()))
                    continue;
                ::Frame* frame = e->mAtomic->object.frame;
                places.push_back(::Frame::GetWorldMatrix(frame)->pos);
                if (parents)
                    parents->push_back(frame->parent);
            }
        }
        return places;
    }
    /// The tank's model to the point, facing +z; its path toward a point 600 units ahead, and
    /// the accelerating state entered.
    void Drive(TsAnimActor* tank, Vector at)
    {
        ::Frame::Translate(tank->GetNode()->GetEngineFrame(), &at, kCombineReplace);
        ::Frame::SyncDirtyList();
        tank->GetMovePlayer()->RequestState(PanzerMoveMSState::kStand);
        Run(tank);
        ASSERT_EQ(Exec("skills.PnjSetMoveTarget(tank, vertex(" + std::to_string(at.x) + ", 0, " +
                       std::to_string(at.z + 600.0f) + "), 1)"),
                  "");
        tank->GetMovePlayer()->RequestState(PanzerMoveMSState::kAccelerate);
        Run(tank);
    }

    KfxManagerImp mEffects;
    KfxManagerBackend* mPreviousEffects = nullptr;
    hbtest::TempDir mDir;
    std::vector<std::string> mDeclared;
};

TEST_P(TankEffects, TrackDustAndTheExplosionStandAtTheTankAndGoWithItsModel)
{
    const Vector at = {300, 0, 200};
    TsAnimActor* tank = Tank("tank", true, at);
    PanzerMoveMSState* skill = Skill(tank);
    ASSERT_NE(skill, nullptr);
    Run(tank);
    Drive(tank, at);
    // Neither at the world's origin nor at twice the tank's place: within its driving since.
    auto atTheTank = [&](const std::vector<Vector>& places, size_t count, const char* what)
    {
        ASSERT_EQ(places.size(), count) << what;
        for (const Vector& p : places)
        {
            EXPECT_NEAR(p.x, at.x, 1.0f) << what;
            EXPECT_NEAR(p.z, at.z, 60.0f) << what;
        }
    };
    std::vector<::Frame*> parents;
    atTheTank(Places(kTracks, &parents), 1, "the tracks");
    ASSERT_EQ(parents.size(), 1u);
    EXPECT_EQ(parents[0], tank->GetNode()->GetEngineFrame()) << "the tracks follow the tank";
    parents.clear();
    atTheTank(Places(kTracksStart, &parents), 1, "the dust of the start");
    EXPECT_EQ(parents, std::vector<::Frame*>{nullptr}) << "a one-shot hangs under no frame";
    // What the tank left in the shared record takes nothing of a level script's next play.
    ASSERT_EQ(Exec("fx.SetPosition(vertex(-500, 0, -700))\nfx.Play(4)"), "");
    parents.clear();
    const std::vector<Vector> scripts = Places(kExplosion, &parents);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_FLOAT_EQ(scripts[0].x, -500.0f);
    EXPECT_FLOAT_EQ(scripts[0].z, -700.0f);
    EXPECT_EQ(parents, std::vector<::Frame*>{nullptr});

    // Stopped and started again, the tank takes its tracks again instead of binding more.
    Drive(tank, at);
    EXPECT_EQ(Places(kTracks).size(), 1u) << "one track effect per model";

    // A script gives the driving tank a wreck's model: the first goes with the tracks' emitters.
    HbHandlePtr first(tank->GetNode());
    mScene->GetRoot()->RemoveChild(tank->GetNode());
    tank->SetModel(WalkerModel::CreateWithBones(nullptr, {"DummyRootBone", "Root", "Caisse", "Tourelle"}));
    ASSERT_FALSE(first.IsValid());
    mScene->GetRoot()->AttachChild(tank->GetNode());
    EXPECT_TRUE(Places(kTracks).empty());
    Run(tank);

    // Driving again binds new tracks under the new model; the death's explosion plays at the tank.
    Drive(tank, at);
    parents.clear();
    atTheTank(Places(kTracks, &parents), 1, "the new model's tracks");
    EXPECT_EQ(parents, std::vector<::Frame*>{tank->GetNode()->GetEngineFrame()});
    tank->GetMovePlayer()->RequestState(PanzerMoveMSState::kDeath);
    Run(tank);
    parents.clear();
    std::vector<Vector> explosions = Places(kExplosion, &parents);
    ASSERT_EQ(explosions.size(), 2u) << "the script's and the death's";
    explosions.erase(explosions.begin() + 1); // the newest instance first
    atTheTank(explosions, 1, "the explosion");
    EXPECT_EQ(parents, (std::vector<::Frame*>{nullptr, nullptr}));

    // The level deletes the dead tank while it burns: the explosion plays on where it stood.
    mWorld->RemoveActor(tank);
    tank->ExitMotorSkills();
    mTanks.erase(std::find(mTanks.begin(), mTanks.end(), tank));
    HbHandlePtr wreck(tank->GetNode());
    tank->Release();
    ASSERT_FALSE(wreck.IsValid());
    KfxManager::UpdateAll();
    explosions = Places(kExplosion);
    ASSERT_EQ(explosions.size(), 2u);
    explosions.erase(explosions.begin() + 1);
    atTheTank(explosions, 1, "the explosion after the tank");
    EXPECT_TRUE(Places(kTracks).empty());
}

INSTANTIATE_TEST_SUITE_P(EngineFreeLists, TankEffects, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "WithoutFreeLists" : "WithFreeLists"; });
} // namespace
