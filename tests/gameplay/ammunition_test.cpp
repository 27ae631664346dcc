// The ammunition in a script world over the wall world (a wall in the plane x = 0, a floor at
// y = -100): the rings, the actors a projectile collects, the step's hits and damage, the blast
// ring, the casings' flight and bounces, the weapon dying in flight, a magazine's casings and
// impact flashes drawn from above, the shut-down; and the shoot helper's pick through a camera
// at the origin looking along +z.
#include "ammunition.h"
#include "camera.h"
#include "cameraworld_fixture.h"
#include "clumpwriter.h"
#include "collisiontreewriter.h"
#include "d3d9testhooks.h"
#include "device.h"
#include "engine.h"
#include "fmod3testhooks.h"
#include "frame.h"
#include "framecheck.h"
#include "fx3dtype.h"
#include "fxcontext.h"
#include "fxfade.h"
#include "fxscriptwriter.h"
#include "fxservices.h"
#include "geometry.h"
#include "hbclock.h"
#include "hbfile_fixture.h"
#include "hbresource.h"
#include "herohudaccess.h"
#include "kemitter.h"
#include "kemitterdef.h"
#include "kfxmanager.h"
#include "kfxmanagerimp.h"
#include "levelcontent.h"
#include "material.h"
#include "raster.h"
#include "scene_fixture.h"
#include "script_fixture.h"
#include "scriptworld_fixture.h"
#include "shoothelper.h"
#include "shootpick.h"
#include "shootsight.h"
#include "testsectors.h"
#include "tsanimactor.h"
#include "tscamera.h"
#include "tscameraregistry.h"
#include "tsevent.h"
#include "tsfmodsound.h"
#include "tsnoise.h"
#include "tssendevent.h"
#include "tssenses.h"
#include "tstrigger.h"
#include "w3danimobject.h"
#include "w3dcamera.h"
#include "w3dcollision.h"
#include "w3dframe.h"
#include "w3dlevel.h"
#include "w3dobject.h"
#include "walkermodel.h"
#include "watomicowner.h"
#include "weaponshoot.h"
#include "weapontables.h"
#include "world.h"
#include "worldwriter.h"
#include "wrenderer.h"
#include "wscene.h"
#include "wvectorutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using scriptworldtest::FakeActor;

// The magazine's picture from above.
constexpr float kMagazineView = 240.0f; ///< half the picture's width in world units
constexpr uint8_t kCasingColour[3] = {0xE0, 0xC0, 0x20};
constexpr float kCasingHalf = 10.0f;
constexpr float kWallFlash = 40.0f, kDummyFlash = 30.0f;

/// A sound that counts its plays.
class CountingSound : public TsFModSound
{
public:
    int32_t Play() override
    {
        ++plays;
        return channel;
    }
    int32_t plays = 0;
    int32_t channel = -1; ///< what Play answers
};

/// A wall in the plane x = 0 as the fixture's, with the colour given.
World* MakeColouredWall(uint8_t red, uint8_t green)
{
    WorldDescription d;
    d.materials = {{{red, green, 0, 255}}};
    d.listEntries = {0};
    WorldDescription::Leaf leaf;
    leaf.positions = {0, -200, -1000, 0, 400, -1000, 0, -200, 1000, 0, 400, 1000};
    std::vector<std::array<uint16_t, 3>> triangles = {{0, 1, 2}, {2, 1, 3}, {0, 2, 1}, {2, 3, 1}};
    for (const auto& t : triangles)
        leaf.triangles.push_back({t[0], t[1], t[2], 0});
    leaf.extension = CollisionTreeWriter::WriteExtension(
        CollisionTreeWriter::WritePluginData(CollisionTreeWriter::Build(leaf.positions, triangles, 4)));
    d.leaves.push_back(leaf);
    d.box = {1000, 400, 1000, -1000, -200, -1000};
    return renderertest::ReadWorldChunk(WorldWriter::Write(d));
}

class RecordingEffects : public KfxManagerBackend
{
public:
    void SetCamera(Camera*) override {}
    void UpdateAll() override {}
    void RenderGroup(int32_t) override {}
    int32_t PlayOneShot(int32_t index, const FxContext* context) override
    {
        plays.push_back({index,
                         {context->position[0], context->position[1], context->position[2]},
                         {context->direction[0], context->direction[1], context->direction[2]}});
        return 1;
    }
    int32_t BindDefinition(KFX*, int32_t index, const FxContext* context) override
    {
        binds.push_back(index);
        boundDirections.push_back({context->direction[0], context->direction[1], context->direction[2]});
        return 1;
    }
    struct Play
    {
        int32_t index;
        Vector position;
        Vector direction;
    };
    std::vector<Play> plays;
    std::vector<int32_t> binds;
    std::vector<Vector> boundDirections;
};

class Ammo : public scriptworldtest::ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        PhysicsSetGravity();
        AmmoGeometryDeclareRows();
        ASSERT_EQ(AmmoManager::Preallocate(), 1);
        ASSERT_NE(WeaponGetAmmoSource(), nullptr);
        mGun = new WeaponShoot();
        mGun->AddRef();
        WeaponHitRecord& hit = mGun->mHit;
        hit.owner = mGun;
        hit.launchSpeed = PerTick(5000.0f);
        hit.flightSpeed = PerTick(3000.0f);
        hit.lifetime = Ticks(1.0f);
        hit.damage = 35;
        hit.hitEvent = 10;
        hit.hitsWorld = 1;
        hit.directHitOnly = 1;
    }
    void TearDown() override
    {
        AmmoManagerShutdown();
        FxFadeClearAll();
        EXPECT_EQ(WeaponGetAmmoSource(), nullptr);
        if (mGun)
            mGun->Release();
        for (const std::string& id : mDeclared)
            HbResourceManager::Instance()->RemovePath(id.c_str());
        TsCameraRegistry::Clear();
        ScriptWorldTest::TearDown();
    }

    /// The bytes in a file of the test's folder, declared under the resource id.
    void Declare(const std::string& id, const std::string& file, const std::string& bytes)
    {
        const std::string path = mDir / file;
        hbtest::WriteBytes(path, bytes);
        HbResourceManager::Instance()->AddPath(id.c_str(), path.c_str());
        mDeclared.push_back(id);
    }
    void Declare(const std::string& id, const std::string& file, const std::vector<uint8_t>& bytes)
    {
        Declare(id, file, std::string(bytes.begin(), bytes.end()));
    }

    /// Two frames of the scene drawn by a parallel camera looking straight down on the point;
    /// the second read back (kMagazineView either side of the point across the picture).
    std::vector<uint32_t> DrawFromAbove(Vector centre, Matrix* view);

    static float PerTick(float perSecond) { return float(double(perSecond) / double(HbPerformanceFrequency())); }
    static int64_t Ticks(float seconds) { return int64_t(double(seconds) * double(HbPerformanceFrequency())); }

    /// A listed actor with a 20-unit collision box around its place.
    FakeActor* Target(const char* name, Vector at, uint32_t family = HeroEnemyFamily, int32_t hitPoints = 100)
    {
        FakeActor* actor = Listed(name, at, family, kOutside);
        const float box[6] = {at.x + 10, at.y + 10, at.z + 10, at.x - 10, at.y - 10, at.z - 10};
        Atomic* atomic = CreateBoxGeometry(box);
        AtomicOwner::Get(atomic)->owner = actor->mNode;
        actor->mNode->GetShootCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
        mScene->GetRoot()->AttachChild(actor->mNode);
        actor->SetMaxHitPoints(hitPoints);
        ::Frame::SyncDirtyList();
        return actor;
    }

    /// A shot of the gun's record from a point along a direction; its ring position or -1.
    int32_t Shoot(Vector from, Vector direction)
    {
        WeaponAmmoSource* source = WeaponGetAmmoSource();
        const int32_t handle = source->TakeProjectile();
        if (handle < 0)
            return -1;
        WeaponLaunch launch;
        launch.from = from;
        launch.direction = direction;
        launch.hit = &mGun->mHit;
        source->LaunchProjectile(handle, launch);
        return handle;
    }

    /// The clock on by the seconds, the scene's updates and the fades, the hit events queued
    /// meanwhile; the queue is then delivered (and emptied).
    std::vector<TsSendEvent> Step(float seconds)
    {
        HbGameClock* clock = HbGameClock::Instance();
        clock->mStepSeconds = seconds;
        clock->mStep = Ticks(seconds);
        clock->mGameTime += clock->mStep;
        mScene->Update();
        FxFadeStep();
        ::Frame::SyncDirtyList();
        std::vector<TsSendEvent> events;
        for (int32_t i = 0; i < mWorld->GetQueuedCount(); ++i)
        {
            const TsSendEvent* e = mWorld->GetQueuedEvent(i);
            TsSendEvent copy;
            copy.id = e->id;
            copy.sender = e->sender;
            copy.target = e->target;
            copy.value = e->value;
            events.push_back(copy);
        }
        mWorld->Update();
        return events;
    }

    WeaponShoot* mGun = nullptr;
    hbtest::TempDir mDir;
    std::vector<std::string> mDeclared;
};

std::vector<uint32_t> Ammo::DrawFromAbove(Vector centre, Matrix* view)
{
    WRenderer* renderer = WRenderer::Instance();
    renderer->SetScene(mScene);
    W3dCamera* camera = W3dCamera::Create();
    EXPECT_NE(camera, nullptr);
    if (!camera)
        return {};
    camera->AddRef();
    mScene->GetRoot()->AttachChild(camera);
    renderer->SetCamera(camera);
    camera->SetClearColor({0x20, 0x30, 0x40, 0xFF});
    ::Frame* eye = camera->GetEngineFrame();
    const Vector down = {0.0f, -1.0f, 0.0f};
    FrameLookAlong(eye, &down);
    const Vector above = {centre.x, 2000.0f, centre.z};
    ::Frame::Translate(eye, &above, kCombinePostConcat);
    Camera* engine = camera->GetCamera();
    Camera::SetProjection(engine, kCameraParallel);
    int32_t width = 0, height = 0;
    ReadViewport(&width, &height);
    const Vector2 window = {kMagazineView, kMagazineView * float(height) / float(std::max(width, 1))};
    Camera::SetViewWindow(engine, &window);
    Camera::SetNearClipPlane(engine, 1.0f);
    Camera::SetFarClipPlane(engine, 5000.0f);
    for (int32_t frame = 0; frame < 2; ++frame)
    {
        EXPECT_EQ(renderer->BeginFrame(), 1);
        renderer->UpdateFrame();
        renderer->RenderScene();
        renderer->EndFrame();
    }
    ::Frame::SyncDirtyList();
    *view = *::Frame::GetWorldMatrix(eye);
    std::vector<uint32_t> pixels = ReadViewport(&width, &height);
    renderer->SetCamera(nullptr);
    renderer->ReleaseScene();
    mScene->GetRoot()->RemoveChild(camera);
    camera->Release();
    return pixels;
}

TEST_F(Ammo, RingsGoRoundAndTheNinetyFirstShotLaunchesNothingUntilTheLifetimeEnds)
{
    // Along +z beside the wall, hitting nothing: all stay in flight until their second.
    std::vector<int32_t> taken;
    for (int32_t i = 0; i < Ammunition::kProjectiles; ++i)
        taken.push_back(Shoot({-500, 0, -900}, {0, 0, 1}));
    EXPECT_EQ(taken.front(), 0);
    EXPECT_EQ(taken.back(), Ammunition::kProjectiles - 1);
    EXPECT_EQ(Ammunition::LiveProjectiles(), Ammunition::kProjectiles);
    EXPECT_EQ(Shoot({-500, 0, -900}, {0, 0, 1}), -1) << "the 91st";

    // Through the weapon: no round is used while the ring is full.
    mGun->mMagazineSize = 30;
    mGun->SetAmmo(30);
    const int32_t magazine = mGun->mMagazine;
    mGun->Shoot();
    EXPECT_EQ(mGun->mMagazine, magazine);

    // One freed: the search starts after the last taken and wraps to it.
    Ammunition::FreeProjectile(7);
    EXPECT_EQ(Shoot({-500, 0, -900}, {0, 0, 1}), 7);

    Step(0.5f);
    EXPECT_EQ(Ammunition::LiveProjectiles(), Ammunition::kProjectiles) << "half their lifetime";
    Step(0.6f);
    EXPECT_EQ(Ammunition::LiveProjectiles(), 0);
    EXPECT_EQ(mScene->GetRoot()->GetChildren().GetCount(), int32_t(mActors.size())) << "all off the level";
}

TEST_F(Ammo, LaunchCollectsTheTwentyNearestActorsWithinTheMarginNearestFirst)
{
    // The shooter holds the gun; the shot runs from x = -100 along -x for 5000 units.
    FakeActor* shooter = Target("shooter", {-150, 0, 0});
    W3dFrame* gunNode = W3dFrame::Create();
    gunNode->AddRef();
    mGun->mNode = gunNode;
    shooter->mNode->AttachChild(gunNode);

    const struct
    {
        const char* name;
        float offset; // from the path, in z
        uint32_t family;
        int32_t hitPoints;
        int32_t active;
        int32_t collision;
        bool collected;
    } cases[] = {
        {"within the margin", 150.0f, HeroEnemyFamily, 100, 1, 1, true},
        {"beyond the margin", 200.0f, HeroEnemyFamily, 100, 1, 1, false},
        {"dead enemy", 0.0f, HeroEnemyFamily, 0, 1, 1, false},
        {"dead hero friend", 0.0f, HeroFriendFamily, 0, 1, 1, true},
        {"disabled", 0.0f, HeroEnemyFamily, 100, 0, 1, false},
        {"collision off", 0.0f, HeroEnemyFamily, 100, 1, 0, false},
    };
    std::vector<FakeActor*> expected;
    float x = -300.0f;
    for (const auto& c : cases)
    {
        FakeActor* actor = Target(c.name, {x, 0, c.offset}, c.family, c.hitPoints);
        actor->mHitPoints = c.hitPoints;
        actor->mActive = c.active;
        actor->mNode->GetShootCollisionSet().SetEnabled(c.collision);
        if (c.collected)
            expected.push_back(actor);
        x -= 100.0f;
    }
    // Twenty more on the path, and one listed last but nearest: the 20 nearest count.
    for (int32_t i = 0; i < 20; ++i)
    {
        expected.push_back(Target("row", {x, 0, 0}));
        x -= 100.0f;
    }
    expected.push_back(Target("listed last, nearest", {-250, 0, 0}));
    std::vector<FakeActor*> listed = expected;
    std::sort(listed.begin(), listed.end(),
              [](FakeActor* a, FakeActor* b)
              { return a->mNode->GetWorldPosition()->x > b->mNode->GetWorldPosition()->x; });
    listed.resize(20);

    mGun->mHit.hitsWorld = 0;
    const int32_t handle = Shoot({-100, 0, 0}, {-1, 0, 0});
    ASSERT_GE(handle, 0);
    Projectil* projectile = Ammunition::GetProjectile(handle);
    ASSERT_TRUE(projectile->mLive);
    ASSERT_EQ(projectile->mCollectedCount, 20);
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_EQ(projectile->mCollected[i].GetObject(), listed[size_t(i)])
            << i << " " << static_cast<FakeActor*>(projectile->mCollected[i].GetObject())->mName;

    // Nothing on a path that cannot hit the world: freed at once.
    EXPECT_GE(Shoot({-100, 0, 900}, {0, 0, 1}), 0);
    EXPECT_EQ(Ammunition::LiveProjectiles(), 1);
    shooter->mNode->RemoveChild(gunNode);
}

TEST_F(Ammo, StepHitsTheFirstActorWithTheDamageAndTheWallHidesWhatIsBehindIt)
{
    FakeActor* near = Target("near", {-300, 0, 0});
    FakeActor* far = Target("far", {-600, 0, 0});
    FakeActor* behindWall = Target("behind", {300, 0, 0});
    mGun->mHit.directHitOnly = 1;

    // 3000 units per second: the first 0.1 s step reaches x = -400.
    Shoot({-100, 0, 0}, {-1, 0, 0});
    std::vector<TsSendEvent> events = Step(0.1f);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, near);
    EXPECT_EQ(events[0].sender, mGun);
    EXPECT_EQ(events[0].id, 10);
    EXPECT_FLOAT_EQ(events[0].value, 35.0f) << "a body hit";
    EXPECT_EQ(Ammunition::LiveProjectiles(), 0);
    // Without a blast the impact ends in its first update, in the frame of the hit.
    EXPECT_EQ(Ammunition::LiveImpacts(), 0);

    // Toward the actor behind the wall: the wall is hit, nobody is damaged.
    Shoot({-100, 0, 0}, {1, 0, 0});
    events = Step(0.1f);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(Ammunition::LiveProjectiles(), 0);
    EXPECT_EQ(Ammunition::LiveImpacts(), 0) << "a world hit without a blast ends at once";

    // A wall whose green byte holds 0x20 lets the shot through to the actor.
    World* glass = MakeColouredWall(200, 0x20);
    ASSERT_NE(glass, nullptr);
    mLevel->SetMainWorld(glass);
    Shoot({-100, 0, 0}, {1, 0, 0});
    events = Step(0.2f);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, behindWall);
    mLevel->SetMainWorld(mWallWorld);
    World::Destroy(glass);
    (void)far;
}

TEST_F(Ammo, ARoundStopsAtTheBodyItMeetsFirstWhereverTheBodysMiddleLies)
{
    // A tank's hull long across the round's way, its middle 400 to the side: the round meets its
    // end before the soldier behind it, whose middle is nearer the muzzle than the tank's.
    const struct
    {
        const char* what;
        float hullNear; ///< the hull's face toward the muzzle, in x
        const char* hit;
    } cases[] = {
        {"the hull's end before him", -200.0f, "tank"},
        {"the hull's end past him", -500.0f, "soldier"},
    };
    mGun->mHit.directHitOnly = 1;
    for (const auto& c : cases)
        for (const bool tankListedFirst : {false, true})
        {
            SCOPED_TRACE(std::string(c.what) + (tankListedFirst ? ", the tank listed first" : ""));
            auto makeTank = [&]
            {
                FakeActor* tank = Listed("tank", {c.hullNear - 50.0f, 0, 400}, HeroEnemyFamily, kOutside);
                const float box[6] = {c.hullNear, 40, 800, c.hullNear - 100.0f, -40, -20};
                Atomic* atomic = CreateBoxGeometry(box);
                AtomicOwner::Get(atomic)->owner = tank->mNode;
                tank->mNode->GetShootCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
                mScene->GetRoot()->AttachChild(tank->mNode);
                tank->SetMaxHitPoints(100);
                ::Frame::SyncDirtyList();
                return tank;
            };
            FakeActor* tank = tankListedFirst ? makeTank() : nullptr;
            FakeActor* soldier = Target("soldier", {-400, 0, 0});
            if (!tank)
                tank = makeTank();
            Shoot({-100, 0, 0}, {-1, 0, 0});
            std::string hit;
            for (const TsSendEvent& e : Step(0.3f))
                hit += e.target == soldier ? "soldier" : e.target == tank ? "tank" : "another";
            EXPECT_EQ(hit, c.hit);
            EXPECT_EQ(Ammunition::LiveProjectiles(), 0);
            Step(0.1f);
            tank->mNode->GetShootCollisionSet().Clear();
            soldier->mNode->GetShootCollisionSet().Clear();
            mWorld->RemoveActor(tank);
            mWorld->RemoveActor(soldier);
        }
}

TEST_F(Ammo, AWrecksHullStopsARoundAndTakesNoHitWhileAFallenFiguresSetLetsItPass)
{
    // A tank dead in the way (its hull left solid by its script: a box in its movement set) stops
    // the round at its hull and takes no more hits; a soldier fallen there (his stance a sphere at
    // his waist), or one without a movement set, lets it pass to the enemy behind him. Alive,
    // each takes the hit.
    struct Case
    {
        const char* what;
        int32_t hitPoints;
        bool hull;        ///< its movement set a box, else a waist's sphere
        const char* hit;  ///< who takes the hit: "" none
    } cases[] = {
        {"a wreck", 0, true, ""},
        {"a fallen soldier", 0, false, "behind"},
        {"a tank", 100, true, "in the way"},
        {"a soldier", 100, false, "in the way"},
    };
    mGun->mHit.directHitOnly = 1;
    FakeActor* behind = Target("behind", {-600, 0, 0});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakeActor* inTheWay = Target("in the way", {-300, 0, 0}, HeroEnemyFamily, 100);
        inTheWay->mHitPoints = c.hitPoints;
        if (c.hull)
        {
            const float box[6] = {-290, 10, 10, -310, -10, -10};
            Atomic* atomic = CreateBoxGeometry(box);
            AtomicOwner::Get(atomic)->owner = inTheWay->mNode;
            inTheWay->mNode->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
        }
        else
        {
            ::Frame* waist = ::Frame::Create();
            ::Frame::AddChild(inTheWay->mNode->GetEngineFrame(), waist);
            inTheWay->mNode->GetMoveCollisionSet().SetRoot(
                W3dCollisionNode::CreateForFrame(waist, W3dCollisionNode::NewSphere(Sphere{{0, 0, 0}, 35.0f}), nullptr));
        }
        ::Frame::SyncDirtyList();
        Shoot({-100, 0, 0}, {-1, 0, 0});
        const std::vector<TsSendEvent> events = Step(0.2f);
        EXPECT_EQ(Ammunition::LiveProjectiles(), 0) << "it flew on";
        std::string hit;
        for (const TsSendEvent& e : events)
            hit += e.target == behind ? "behind" : e.target == inTheWay ? "in the way" : "another";
        EXPECT_EQ(hit, c.hit);
        Step(0.5f);
        inTheWay->mNode->GetMoveCollisionSet().Clear();
        inTheWay->mNode->GetShootCollisionSet().Clear();
        mWorld->RemoveActor(inTheWay);
    }
}

TEST_F(Ammo, AnActorHitsEffectFacesOutOfTheFaceTheShotStruck)
{
    // A shot slanting in at 45 degrees strikes the +x face of the actor's box: the effect of the
    // hit sprays out of that face, not back along the shot.
    RecordingEffects effects;
    KfxManagerBackend* previous = KfxManager::GetBackend();
    KfxManager::Install(&effects);
    mGun->mHit.actorImpactEffect = 7;
    FakeActor* victim = Target("victim", {-300, 0, 0});
    const float slant = std::sqrt(0.5f);
    Shoot({-250, 0, 45}, {-slant, 0, -slant});
    const std::vector<TsSendEvent> events = Step(0.1f);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, victim);
    ASSERT_EQ(effects.boundDirections.size(), 1u);
    EXPECT_NEAR(effects.boundDirections[0].x, 1.0f, 1e-4f);
    EXPECT_NEAR(effects.boundDirections[0].y, 0.0f, 1e-4f);
    EXPECT_NEAR(effects.boundDirections[0].z, 0.0f, 1e-4f);
    KfxManager::Install(previous);
}

/// Where each projectile ended, as the ammunition tells it.
std::vector<Ammunition::ShotEnd> gShotEnds;

void KeepShotEnd(const Ammunition::ShotEnd& end)
{
    gShotEnds.push_back(end);
}

// The level the content tool writes, read by the engine and fired at with the game's projectiles:
// every wall, crate and the ground stops a shot where it stands, and only the surface it tags
// shoot-through (a fence across the yard here) lets shots and sight lines through.
TEST_F(Ammo, TheContentToolsLevelStopsShotsAtEverySolidAndLetsThemThroughOnlyWhereItTagsThem)
{
    const LevelExtraSolid fence = {"fence",         {-200, 0, -700}, {200, 250, -690},
                                   {120, 120, 110}, "w1l1_ladder",   kLevelShootThrough};
    const std::string bytes = LevelWorldBytes({fence});
    World* level = renderertest::ReadWorldChunk(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_NE(level, nullptr);
    mLevel->SetMainWorld(level);
    Ammunition::SetShotEndObserver(KeepShotEnd);
    const struct
    {
        const char* what;
        Vector from, direction;
        int axis;    ///< the coordinate the shot must end at
        float stops; ///< its value there
    } cases[] = {
        {"the yard's south wall", {300, 150, -1000}, {0, 0, -1}, 2, -1180},
        {"the yard's north wall", {0, 150, 1000}, {0, 0, 1}, 2, 1180},
        {"the yard's east wall", {1000, 150, 0}, {1, 0, 0}, 0, 1180},
        {"the yard's west wall", {-1000, 150, 0}, {-1, 0, 0}, 0, -1180},
        {"the building's south wall", {-250, 150, 0}, {0, 0, 1}, 2, 200},
        {"the lintel over the door", {0, 300, 0}, {0, 0, 1}, 2, 200},
        {"the west crate", {-260, 40, -450}, {0, 0, 1}, 2, -250},
        {"the east crate", {100, 40, -160}, {1, 0, 0}, 0, 220},
        {"the low wall", {620, 30, -250}, {0, 0, 1}, 2, -50},
        {"the ground", {0, 100, -300}, {0, -1, 0}, 1, 0},
        {"the building's roof from above", {0, 500, 500}, {0, -1, 0}, 1, 370},
        {"through the fence to the south wall", {0, 150, -500}, {0, 0, -1}, 2, -1180},
        {"through the doorway to the building's north wall", {0, 150, 0}, {0, 0, 1}, 2, 780},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        gShotEnds.clear();
        ASSERT_GE(Shoot(c.from, c.direction), 0);
        for (int32_t step = 0; step < 10 && gShotEnds.empty(); ++step)
            Step(0.1f);
        ASSERT_EQ(gShotEnds.size(), 1u);
        const Ammunition::ShotEnd& end = gShotEnds[0];
        EXPECT_EQ(end.kind, Ammunition::ShotEnd::kWorld);
        const float at[3] = {end.point.x, end.point.y, end.point.z};
        EXPECT_NEAR(at[c.axis], c.stops, 0.5f);
        EXPECT_EQ(end.surface[W3dCollisionResult::kGroundIdByte], kLevelGroundId) << "the ground type of its impact";
        EXPECT_EQ(end.surface[W3dCollisionResult::kFlagByte], 0);
    }
    Ammunition::SetShotEndObserver(nullptr);

    // A sight line and a line of fire read the same tag: through the fence they pass, the wall
    // behind it stops them.
    FakeActor* eye = Target("eye", {0, 100, -500});
    FakeActor* beyondFence = Target("beyond the fence", {0, 100, -900});
    FakeActor* beyondWall = Target("beyond the wall", {0, 100, -1300});
    EXPECT_EQ(TsActorSightLineBlocked(eye, beyondFence), 0);
    EXPECT_EQ(TsActorSightLineBlocked(eye, beyondWall), 1);
    int32_t flags = -1;
    float fraction = -1.0f;
    EXPECT_EQ(TsCanShootActor(eye, beyondFence, &flags, &fraction), 0);
    EXPECT_EQ(TsCanShootActor(eye, beyondWall, &flags, &fraction), 1);
    EXPECT_EQ(flags, 0) << "the wall's flag byte";
    mLevel->SetMainWorld(mWallWorld);
    World::Destroy(level);
}

// Faces as the content's boxes have them, each of two triangles on a diagonal: a ladder rail's
// side (10 by 370), a roof's edge (800 by 20) and a wall (340 by 350). A line through a face's
// centre (on the diagonal, within rounding) stops there, at every length from 1000 to 3000 and
// every slant down to a graze: the level's line test, the sight line between two actors, the line
// of fire between them and a shot traced along it (the cross-hair's trace) all end at the face.
TEST_F(Ammo, EveryLineThroughAFacesCentreStopsThereWhateverItsLengthAndSlant)
{
    const std::vector<cameratest::Quad> faces = {
        {{Vector{400, 0, 450}, Vector{410, 0, 450}, Vector{410, 370, 450}, Vector{400, 370, 450}}, {}},
        {{Vector{-400, 350, 800}, Vector{400, 350, 800}, Vector{400, 370, 800}, Vector{-400, 370, 800}}, {}},
        {{Vector{-400, 0, 200}, Vector{-400, 0, -140}, Vector{-400, 350, -140}, Vector{-400, 350, 200}}, {}}};
    FakeActor* eye = Listed("eye", {0, 0, 0});
    FakeActor* mark = Listed("mark", {0, 0, 0});
    const auto place = [](FakeActor* actor, const Vector& at)
    {
        actor->mNode->SetWorldPosition(&at);
        ::Frame::SyncDirtyList();
    };
    std::mt19937 rng(152);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int32_t lines = 0, byTheLineTest = 0, bySight = 0, byFire = 0, byTheTrace = 0;
    for (const cameratest::Quad& face : faces)
    {
        World* world = cameratest::MakeQuadWorld({face});
        ASSERT_NE(world, nullptr);
        mLevel->SetMainWorld(world);
        const Vector* c = face.corners.data();
        const Vector centre = {0.5f * (c[0].x + c[2].x), 0.5f * (c[0].y + c[2].y), 0.5f * (c[0].z + c[2].z)};
        // The diagonal, the face's normal and the way across the diagonal in its plane.
        const auto unitOf = [](Vector v)
        {
            const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            return Vector{v.x / length, v.y / length, v.z / length};
        };
        const Vector s = unitOf({c[2].x - c[0].x, c[2].y - c[0].y, c[2].z - c[0].z});
        const Vector u = {c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z};
        const Vector v = {c[3].x - c[0].x, c[3].y - c[0].y, c[3].z - c[0].z};
        const Vector n = unitOf({u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x});
        const Vector across = {n.y * s.z - n.z * s.y, n.z * s.x - n.x * s.z, n.x * s.y - n.y * s.x};
        for (int32_t k = 0; k < 150; ++k)
        {
            // From square on to a slant of 84 degrees turned any way in the face's plane, or
            // grazing (the cosine with its normal below 0.05) across the diagonal; from either side.
            const float tangent = 10.0f * unit(rng);
            const float square = k % 3 == 0 ? 1.0f / std::sqrt(1.0f + tangent * tangent) : 0.002f + 0.048f * unit(rng);
            const float turn = (k % 3 == 0 ? 180.0f * unit(rng) : 30.0f + 120.0f * unit(rng)) * 3.14159265f / 180.0f;
            const float side = k % 2 ? 1.0f : -1.0f;
            const float slant = std::sqrt(1.0f - square * square);
            const float a = std::cos(turn) * slant, b = std::sin(turn) * slant;
            const Vector way = {s.x * a + across.x * b - side * n.x * square,
                                s.y * a + across.y * b - side * n.y * square,
                                s.z * a + across.z * b - side * n.z * square};
            for (const float reach : {1000.0f, 1200.0f, 1500.0f, 2000.0f, 2500.0f, 3000.0f})
            {
                ++lines;
                const Vector start = {centre.x - way.x * reach * 0.5f, centre.y - way.y * reach * 0.5f,
                                      centre.z - way.z * reach * 0.5f};
                const Vector end = {centre.x + way.x * reach * 0.5f, centre.y + way.y * reach * 0.5f,
                                    centre.z + way.z * reach * 0.5f};
                constexpr float kAtTheFace = 0.5f + 1e-4f;
                W3dCollisionResult result;
                if (!CollisionTestLine(mLevel, &start, &end, nullptr, nullptr, &result, W3dCollisionStopsShots) ||
                    result.distance > kAtTheFace)
                    ++byTheLineTest;
                place(eye, start);
                place(mark, end);
                if (!TsActorSightLineBlocked(eye, mark))
                    ++bySight;
                // The line of fire leaves and meets frameless figures 100 above their feet.
                place(eye, {start.x, start.y - 100.0f, start.z});
                place(mark, {end.x, end.y - 100.0f, end.z});
                int32_t flags = 0;
                float fraction = 1.0f;
                if (!TsCanShootActor(eye, mark, &flags, &fraction) || fraction > kAtTheFace)
                    ++byFire;
                const Ammunition::ShotEnd traced = Ammunition::TraceShot(&mGun->mHit, nullptr, start, way, reach);
                const Vector went = {traced.point.x - start.x, traced.point.y - start.y, traced.point.z - start.z};
                if (traced.kind != Ammunition::ShotEnd::kWorld ||
                    std::sqrt(went.x * went.x + went.y * went.y + went.z * went.z) > reach * kAtTheFace)
                    ++byTheTrace;
            }
        }
        mLevel->SetMainWorld(mWallWorld);
        World::Destroy(world);
    }
    EXPECT_EQ(byTheLineTest, 0) << "lines the level's line test let through a face, of " << lines;
    EXPECT_EQ(bySight, 0) << "sight lines through a face, of " << lines;
    EXPECT_EQ(byFire, 0) << "lines of fire through a face, of " << lines;
    EXPECT_EQ(byTheTrace, 0) << "traced shots through a face, of " << lines;
}

// Where a shot traced from the muzzle ends (what the cross-hair is placed by) is where the fired
// shot ends, whatever the frame step cuts its flight into: on the wall, on a box struck straight
// (where the flight meets it, the impact lying a little further in), and beside a figure it
// passes within the reach of its wide hit (where the flight passes nearest it).
TEST_F(Ammo, AShotTracedFromTheMuzzleEndsWhereTheFiredShotEndsAtEveryFrameStep)
{
    Target("box", {-600, 0, 0});
    W3dAnimObject* figure = WalkerModel::Create(nullptr);
    ASSERT_NE(figure, nullptr);
    auto* walker = new TsAnimActor();
    walker->AddRef();
    walker->SetModel(figure);
    walker->mFamily = HeroEnemyFamily;
    walker->SetMaxHitPoints(100);
    const Vector at = {-600, 0, 400};
    const float body[6] = {at.x + 10, at.y + 10, at.z + 10, at.x - 10, at.y - 10, at.z - 10};
    Atomic* box = CreateBoxGeometry(body);
    AtomicOwner::Get(box)->owner = figure;
    figure->GetShootCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(box, nullptr));
    figure->SetWorldPosition(&at);
    mScene->GetRoot()->AttachChild(figure);
    mWorld->AddActor(walker);
    ::Frame::SyncDirtyList();
    mGun->mHit.wideHit = 1;
    mGun->mHit.hitRadius = 2.0f;
    Ammunition::SetShotEndObserver(KeepShotEnd);
    const struct
    {
        const char* what;
        Vector from, direction;
        Ammunition::ShotEnd::Kind kind;
        Vector ends;
    } cases[] = {
        {"the wall", {-600, 100, -500}, {1, 0, 0}, Ammunition::ShotEnd::kWorld, {0, 100, -500}},
        {"the box, struck straight", {-1000, 3, 2}, {1, 0, 0}, Ammunition::ShotEnd::kActor, {-610, 3, 2}},
        {"beside the figure, within its reach",
         {-1000, 0, 415},
         {1, 0, 0},
         Ammunition::ShotEnd::kActor,
         {-600, 0, 415}},
    };
    for (const auto& c : cases)
        for (const float step : {0.02f, 0.1f})
        {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(step));
            const Ammunition::ShotEnd traced =
                Ammunition::TraceShot(&mGun->mHit, nullptr, c.from, c.direction, 5000.0f);
            EXPECT_EQ(traced.kind, c.kind);
            EXPECT_NEAR(traced.point.x, c.ends.x, 0.5f);
            EXPECT_NEAR(traced.point.y, c.ends.y, 0.5f);
            EXPECT_NEAR(traced.point.z, c.ends.z, 0.5f);
            gShotEnds.clear();
            ASSERT_GE(Shoot(c.from, c.direction), 0);
            for (int32_t i = 0; i < 100 && gShotEnds.empty(); ++i)
                Step(step);
            ASSERT_EQ(gShotEnds.size(), 1u);
            EXPECT_EQ(gShotEnds[0].kind, traced.kind);
            EXPECT_NEAR(gShotEnds[0].point.x, traced.point.x, 0.5f);
            EXPECT_NEAR(gShotEnds[0].point.y, traced.point.y, 0.5f);
            EXPECT_NEAR(gShotEnds[0].point.z, traced.point.z, 0.5f);
        }
    Ammunition::SetShotEndObserver(nullptr);
    mWorld->RemoveActor(walker);
    mScene->GetRoot()->RemoveChild(figure);
    walker->Release();
}

TEST_F(Ammo, ImpactsPlayBySurfaceAndEffectAndMakeTheirNoise)
{
    RecordingEffects effects;
    KfxManagerBackend* previous = KfxManager::GetBackend();
    KfxManager::Install(&effects);
    ASSERT_EQ(TriggerManager::Create(), 1);
    auto* worldSound = new CountingSound();
    auto* actorSound = new CountingSound();
    WeaponHitRecord& hit = mGun->mHit;
    hit.SetImpactSounds(worldSound, actorSound);
    FakeActor* victim = Target("victim", {-300, 0, 0});

    const struct
    {
        const char* name;
        int32_t kind;
        uint8_t surface;
        int32_t worldEffect;
        int32_t actorEffect;
        int32_t worldSounds, actorSounds, played, bound;
    } cases[] = {
        {"world, surface 0", Impact::kWorldHit, 0, 5, 7, 0, 0, -1, -1},
        {"world, surface 200", Impact::kWorldHit, 200, 5, 7, 1, 0, 5, -1},
        {"world, effect 60", Impact::kWorldHit, 200, 60, 7, 1, 0, -1, -1},
        {"world, no effect", Impact::kWorldHit, 200, -1, 7, 1, 0, -1, -1},
        {"world, a ground effect without its ground", Impact::kWorldHit, 200, 44, 7, 1, 0, 44, -1},
        {"actor, no effect", Impact::kActorHit, 200, 5, -1, 0, 0, -1, -1},
        {"actor, effect 7", Impact::kActorHit, 200, 5, 7, 0, 1, -1, 7},
    };
    for (const auto& c : cases)
    {
        worldSound->plays = actorSound->plays = 0;
        effects.plays.clear();
        effects.binds.clear();
        hit.worldImpactEffect = c.worldEffect;
        hit.actorImpactEffect = c.actorEffect;
        Impact* impact = Ammunition::TakeImpact();
        ASSERT_NE(impact, nullptr);
        mScene->GetRoot()->AttachChild(impact);
        const Vector at = {-290, 5, 0};
        ::Frame::Translate(impact->GetEngineFrame(), &at, kCombineReplace);
        ::Frame::SyncDirtyList();
        const uint8_t surface[4] = {c.surface, 0, 0, 255};
        W3dNode* node = c.kind == Impact::kActorHit ? victim->mNode : nullptr;
        impact->Start(&hit, node, c.kind, Projectil::kBody, surface, {1, 0, 0});
        EXPECT_EQ(worldSound->plays, c.worldSounds) << c.name;
        EXPECT_EQ(actorSound->plays, c.actorSounds) << c.name;
        ASSERT_EQ(effects.plays.size(), c.played >= 0 ? 1u : 0u) << c.name;
        if (c.played >= 0)
        {
            EXPECT_EQ(effects.plays[0].index, c.played) << c.name;
            EXPECT_EQ(effects.plays[0].position.x, -290.0f) << c.name;
            EXPECT_EQ(effects.plays[0].direction.x, 1.0f) << c.name;
        }
        ASSERT_EQ(effects.binds.size(), c.bound >= 0 ? 1u : 0u) << c.name;
        if (c.bound >= 0)
        {
            EXPECT_NE(impact->mEffect, nullptr);
            EXPECT_EQ(victim->mNode->GetAttachments().GetCount(), 1) << "the node keeps the effect";
        }
        Ammunition::FreeImpact(impact->mRingPosition);
    }

    // The sound goes to the sound library where the shot struck, in the library's space (z the
    // other way) as the listener is: taken as the world has it, a strike to the screen's left
    // is heard on the right.
    worldSound->channel = 7;
    fmod3test::EnableCallLog(true);
    fmod3test::ClearCallLog();
    {
        Impact* impact = Ammunition::TakeImpact();
        mScene->GetRoot()->AttachChild(impact);
        const Vector at = {-290, 5, 40};
        ::Frame::Translate(impact->GetEngineFrame(), &at, kCombineReplace);
        ::Frame::SyncDirtyList();
        const uint8_t surface[4] = {200, 0, 0, 255};
        impact->Start(&hit, nullptr, Impact::kWorldHit, Projectil::kWorld, surface, {1, 0, 0});
        Ammunition::FreeImpact(impact->mRingPosition);
    }
    fmod3test::EnableCallLog(false);
    EXPECT_EQ(fmod3test::CallArgs("FSOUND_3D_SetAttributes"), std::vector<std::string>{"7, (-290, 5, -40), (0, 0, 0)"});
    worldSound->channel = -1;

    // The impact's noise: a trigger at its place.
    hit.impactNoise = TsNoiseRowByName("MEDIUM_NORMAL");
    ASSERT_GT(TsGetSoundRadius(hit.impactNoise), 0);
    Impact* impact = Ammunition::TakeImpact();
    mScene->GetRoot()->AttachChild(impact);
    const uint8_t none[4] = {0, 0, 0, 0};
    impact->Start(&hit, nullptr, Impact::kWorldHit, Projectil::kWorld, none, {1, 0, 0});
    EXPECT_EQ(TriggerManager::GetLiveCount(), 1);

    hit.SetImpactSounds(nullptr, nullptr);
    TriggerManager::Free();
    KfxManager::Install(previous);
}

TEST_F(Ammo, HeadAndHeartHitsSendNineHundredNinetyNine)
{
    ::Frame* headFrame = ::Frame::Create();
    ::Frame* heartFrame = ::Frame::Create();
    const Vector headAt = {0, 170, 0}, heartAt = {0, 120, 0};
    ::Frame::Translate(headFrame, &headAt, kCombineReplace);
    ::Frame::Translate(heartFrame, &heartAt, kCombineReplace);
    ShootSphere head, heart;
    head.ownFrame = headFrame;
    head.radius = 15.0f;
    head.radiusSquared = 225.0f;
    head.enabled = 1;
    heart.ownFrame = heartFrame;
    heart.radius = 40.0f;
    heart.radiusSquared = 1600.0f;
    heart.enabled = 1;
    ShootSphere off = head;
    off.enabled = 0;
    const struct
    {
        const char* name;
        Vector point;
        const ShootSphere* head;
        const ShootSphere* heart;
        int32_t part;
        float value;
    } cases[] = {
        {"in the head", {0, 175, 5}, &head, &heart, Projectil::kHead, 999.0f},
        {"on the head's surface", {0, 185, 0}, &head, &heart, Projectil::kBody, 35.0f},
        {"in the heart", {0, 100, 0}, &head, &heart, Projectil::kHeart, 999.0f},
        {"in both: the heart", {0, 158, 0}, &head, &heart, Projectil::kHeart, 999.0f},
        {"the body", {0, 50, 0}, &head, &heart, Projectil::kBody, 35.0f},
        {"a sphere switched off", {0, 170, 0}, &off, nullptr, Projectil::kBody, 35.0f},
    };
    for (const auto& c : cases)
    {
        const int32_t part = AmmoHitPart(c.point, c.head, c.heart);
        EXPECT_EQ(part, c.part) << c.name;
        EXPECT_EQ(AmmoHitValue(part, 35), c.value) << c.name;
    }
    ::Frame::Destroy(headFrame);
    ::Frame::Destroy(heartFrame);
}

TEST_F(Ammo, CollectedActorsAndTheWeaponMayDieInFlight)
{
    FakeActor* doomed = Target("doomed", {-300, 0, 0});
    FakeActor* victim = Target("victim", {-2000, 0, 0});
    mGun->mHit.flightSpeed = PerTick(100.0f);
    Projectil* projectile = Ammunition::GetProjectile(Shoot({-100, 0, 0}, {-1, 0, 0}));
    ASSERT_NE(projectile, nullptr);
    ASSERT_EQ(projectile->mCollectedCount, 2);
    // The first collected actor dies: its entry reads as gone, the shot flies on through.
    mWorld->RemoveActor(doomed);
    mScene->GetRoot()->RemoveChild(doomed->mNode);
    mActors.erase(std::find(mActors.begin(), mActors.end(), doomed));
    doomed->Release();
    Step(0.1f);
    EXPECT_EQ(Ammunition::LiveProjectiles(), 1);
    EXPECT_FALSE(projectile->mCollected[0].IsValid());
    EXPECT_EQ(projectile->mCollected[1].GetObject(), victim);

    // An impact hanging on an actor's node goes back to its ring when the node leaves the level.
    Impact* impact = Ammunition::TakeImpact();
    ASSERT_NE(impact, nullptr);
    victim->mNode->AttachChild(impact);
    EXPECT_EQ(Ammunition::LiveImpacts(), 1);
    mScene->GetRoot()->RemoveChild(victim->mNode);
    EXPECT_EQ(Ammunition::LiveImpacts(), 0);
    EXPECT_EQ(impact->GetScene(), nullptr);
    mGun->Release();
    mGun = nullptr;
    Step(0.1f);
    EXPECT_EQ(Ammunition::LiveProjectiles(), 0) << "its record died with the weapon";
}

TEST_F(Ammo, BlastGrowsTwentyUnitsAFrameAndEndsOnTheFifteenthFrame)
{
    WeaponHitRecord& hit = mGun->mHit;
    hit.directHitOnly = 0;
    hit.blastRadius = 300.0f;
    hit.blastSpeed = PerTick(600.0f);
    hit.blastDamage = 100.0f;
    hit.blastFalloff = 10.0f;
    hit.hitEvent = 13;
    const struct
    {
        const char* name;
        float distance;
        int32_t frame; // the frame whose ring reaches it; 0 never
        int32_t hitPoints = 100;
    } cases[] = {
        {"at the centre", 2.0f, 0},
        {"close", 50.0f, 3},
        {"far", 250.0f, 13},
        {"past the blast radius", 350.0f, 0},
        {"beyond radius + 100", 450.0f, 0},
        // A level script may leave a dead soldier's points below 0: dead all the same.
        {"dead at 0", 60.0f, 0, 0},
        {"dead below 0", 70.0f, 0, -40},
    };
    std::vector<FakeActor*> actors;
    for (const auto& c : cases)
    {
        actors.push_back(Target(c.name, {-500 - c.distance, 0, 0}));
        actors.back()->mHitPoints = c.hitPoints;
    }
    Impact* impact = Ammunition::TakeImpact();
    ASSERT_NE(impact, nullptr);
    mScene->GetRoot()->AttachChild(impact);
    const Vector at = {-500, 0, 0};
    ::Frame::Translate(impact->GetEngineFrame(), &at, kCombineReplace);
    ::Frame::SyncDirtyList();
    const uint8_t surface[4] = {0, 0, 0, 0};
    impact->Start(&hit, nullptr, Impact::kWorldHit, Projectil::kWorld, surface, {0, 1, 0});
    ASSERT_TRUE(impact->mLive);
    EXPECT_EQ(impact->mCollectedCount, 4) << "all but the one beyond radius + 100 and the dead";

    std::vector<int32_t> reached(actors.size(), 0);
    int32_t frames = 0;
    while (impact->mLive && frames < 40)
    {
        ++frames;
        for (const TsSendEvent& e : Step(1.0f / 30.0f))
        {
            for (size_t i = 0; i < actors.size(); ++i)
                if (e.target == actors[i])
                {
                    EXPECT_EQ(reached[i], 0) << cases[i].name << " hit twice";
                    reached[i] = frames;
                    EXPECT_EQ(e.id, 13);
                    // The ring's radius this frame: 4 + 20 n.
                    EXPECT_NEAR(e.value, 100.0f - (4.0f + 20.0f * float(frames)) * 10.0f * 0.01f, 0.05f);
                }
        }
        if (frames <= 14)
        {
            EXPECT_NEAR(impact->mBlastRadius, 4.0f + 20.0f * float(frames), 0.05f);
        }
    }
    EXPECT_EQ(frames, 15);
    for (size_t i = 0; i < actors.size(); ++i)
        EXPECT_EQ(reached[i], cases[i].frame) << cases[i].name;
}

TEST_F(Ammo, ABlastWhoseRingCannotGrowEndsAndFreesItsImpactSlot)
{
    // A blast with a damage and a radius but no usable speed, on a direct hit and at the wall.
    FakeActor* victim = Target("victim", {-300, 0, 0});
    // Beside the shot's path, 100 from the wall's impact: a ring that grew would reach him.
    Target("by the wall", {-60, 0, 80});
    WeaponHitRecord& hit = mGun->mHit;
    hit.blastRadius = 300.0f;
    hit.blastDamage = 100.0f;
    hit.blastFalloff = 10.0f;
    const struct
    {
        const char* name;
        float speed;
        int32_t directHitOnly;
        Vector direction;
        FakeActor* damaged; ///< the one actor hit, by the shot itself
    } cases[] = {
        {"direct hit, speed 0", 0.0f, 1, {-1, 0, 0}, victim},
        {"direct hit, negative speed", PerTick(-600.0f), 1, {-1, 0, 0}, victim},
        {"direct hit, speed no number", std::nanf(""), 1, {-1, 0, 0}, victim},
        {"blast at the wall, speed 0", 0.0f, 0, {1, 0, 0}, nullptr},
        {"blast at the wall, negative speed", PerTick(-600.0f), 0, {1, 0, 0}, nullptr},
        {"blast at the wall, speed no number", std::nanf(""), 0, {1, 0, 0}, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        hit.blastSpeed = c.speed;
        hit.directHitOnly = c.directHitOnly;
        // More shots than the ring has impacts: each must give its slot back.
        for (int32_t shot = 0; shot <= Ammunition::kImpacts; ++shot)
        {
            ASSERT_GE(Shoot({-100, 0, 0}, c.direction), 0);
            std::vector<TsSendEvent> events = Step(0.1f);
            for (const TsSendEvent& e : Step(0.1f))
                events.push_back(e);
            ASSERT_EQ(events.size(), c.damaged ? 1u : 0u) << "shot " << shot;
            if (c.damaged)
            {
                EXPECT_EQ(events[0].target, c.damaged);
                EXPECT_FLOAT_EQ(events[0].value, 35.0f) << "the shot's own damage, no ring";
            }
            ASSERT_EQ(Ammunition::LiveImpacts(), 0) << "shot " << shot;
        }
    }
}

TEST_F(Ammo, CasingFliesAsTheDebrisBouncesThreeTimesAtHalfSpeedAndSoundsOnce)
{
    auto* sound = new CountingSound();
    sound->AddRef();
    WeaponCasingRecord record;
    record.model = 0;
    record.ejection = {PerTick(60.0f), PerTick(150.0f), 0.0f};
    record.lifetime = Ticks(20.0f);
    record.SetSound(sound);
    Matrix frame = {};
    frame.right.x = frame.up.y = frame.at.z = 1.0f;
    frame.pos = {-300, 50, 0};
    WeaponAmmoSource* source = WeaponGetAmmoSource();
    const int32_t handle = source->TakeCasing();
    ASSERT_GE(handle, 0);
    source->LaunchCasing(handle, record, frame, 0.0f);
    Casing* casing = Ammunition::GetCasing(handle);
    ASSERT_TRUE(casing->mLive);
    EXPECT_EQ(Ammunition::GeometryInUse(), 1);
    const Vector v = casing->mVelocity;
    const int64_t launched = casing->mLaunchTime;

    // Before the first bounce its place is the debris displacement from the launch point.
    for (int32_t i = 0; i < 5; ++i)
    {
        Step(0.02f);
        float expected[3];
        const float velocity[3] = {v.x, v.y, v.z};
        PhysicsDisplacement(AmmoNow() - launched, velocity, expected);
        const Vector* at = casing->GetWorldPosition();
        EXPECT_NEAR(at->x, -300.0f + expected[0], 0.05f);
        EXPECT_NEAR(at->y, 50.0f + expected[1], 0.05f);
    }

    // A frame without time moves nothing.
    const Vector before = *casing->GetWorldPosition();
    casing->Update();
    EXPECT_EQ(casing->GetWorldPosition()->y, before.y);

    std::vector<float> speeds;
    int32_t bounces = 0;
    for (int32_t i = 0; i < 2000 && casing->mBounces < Casing::kMaxBounces; ++i)
    {
        Step(0.01f);
        if (casing->mBounces != bounces)
        {
            bounces = casing->mBounces;
            EXPECT_GT(casing->mVelocity.y, 0.0f) << "leaves upward";
            EXPECT_GE(casing->GetWorldPosition()->y, 0.0f);
            speeds.push_back(
                std::sqrt(casing->mVelocity.x * casing->mVelocity.x + casing->mVelocity.y * casing->mVelocity.y));
        }
    }
    ASSERT_EQ(casing->mBounces, 3);
    ASSERT_EQ(speeds.size(), 3u);
    for (size_t i = 1; i < speeds.size(); ++i)
        EXPECT_NEAR(speeds[i] / speeds[i - 1], 0.5f, 0.05f) << "bounce " << i;
    EXPECT_EQ(sound->plays, 1);
    const Vector rest = *casing->GetWorldPosition();
    Step(0.5f);
    EXPECT_EQ(casing->GetWorldPosition()->x, rest.x) << "at rest";

    // Its lifetime ends: faded (no model to fade) and back in the ring.
    Step(25.0f);
    Step(0.01f);
    EXPECT_EQ(Ammunition::LiveCasings(), 0);
    EXPECT_EQ(Ammunition::GeometryInUse(), 0);
    record.SetSound(nullptr);
    sound->Release();
}

// The streak's drawing: the callbacks around it set a texture, log the device calls and read the
// texture back.
Raster* gTexture = nullptr;
intptr_t gTextureAfter = -1;

void SetTexture(void*)
{
    Engine::Current()->device.setRenderState(kRenderStateTextureRaster, reinterpret_cast<intptr_t>(gTexture));
    d3d9test::ClearCallLog();
    d3d9test::EnableCallLog(true);
}

void ReadTexture(void*)
{
    d3d9test::EnableCallLog(false);
    Engine::Current()->device.getRenderState(kRenderStateTextureRaster, &gTextureAfter);
}

TEST_F(Ammo, TheStreakIsACrossOfTwoTrianglesFadingTowardTheProjectileAndLeavesTheTextureAsItWas)
{
    WRenderer* renderer = WRenderer::Instance();
    renderer->SetScene(mScene);
    W3dCamera* camera = W3dCamera::Create();
    ASSERT_NE(camera, nullptr);
    camera->AddRef();
    mScene->GetRoot()->AttachChild(camera);
    renderer->SetCamera(camera);
    const Rgba background = {0x20, 0x30, 0x40, 0xFF};
    camera->SetClearColor(background);
    gTexture = Raster::Create(4, 4, 32, kRasterTypeTexture);
    ASSERT_NE(gTexture, nullptr);

    // Flying along +x in front of the camera, its streak trailing 200 units: the first frame
    // moves it 250 units, to where the whole streak fills the picture's width.
    const float depth = 240.0f / camera->GetCamera()->viewWindow.x, length = 200.0f;
    ASSERT_EQ(renderer->AddCustomRenderCallback(SetTexture, nullptr), 0);
    mGun->mHit.hitsWorld = 0;
    mGun->mHit.flightSpeed = PerTick(3000.0f);
    mGun->mHit.launchSpeed = PerTick(10.0f);
    mGun->mHit.lifetime = Ticks(10.0f);
    // An actor beside the path keeps the shot in flight; nothing of the level is drawn.
    Target("mark", {-220, 0, depth + 120});
    mLevel->SetMainWorld(nullptr);
    ASSERT_GE(Shoot({-150, 0, depth}, {1, 0, 0}), 0);
    ASSERT_EQ(Ammunition::LiveProjectiles(), 1);
    ASSERT_EQ(renderer->AddCustomRenderCallback(ReadTexture, nullptr), 2);
    HbGameClock* clock = HbGameClock::Instance();
    clock->mGameTime += Ticks(250.0f / 3000.0f);
    for (int frame = 0; frame < 2; ++frame)
    {
        ASSERT_EQ(renderer->BeginFrame(), 1);
        renderer->UpdateFrame();
        renderer->RenderScene();
        renderer->EndFrame();
    }
    EXPECT_EQ(gTextureAfter, reinterpret_cast<intptr_t>(gTexture)) << "the texture is given back";
    std::vector<std::string> draws;
    for (const d3d9test::Call& call : d3d9test::CallLog())
        if (call.name.rfind("Draw", 0) == 0)
            draws.push_back(call.Text());
    ASSERT_EQ(draws.size(), 2u) << "one triangle per pass";
    for (const std::string& draw : draws)
        EXPECT_NE(draw.find(", 1"), std::string::npos) << draw;

    int32_t width = 0, height = 0;
    const std::vector<uint32_t> pixels = ReadViewport(&width, &height);
    ASSERT_GT(width, 0);
    Projectil* projectile = Ammunition::GetProjectile(0);
    ASSERT_TRUE(projectile->mLive);
    const float head = Frame::GetWorldMatrix(projectile->GetEngineFrame())->pos.x;
    const Camera* engine = camera->GetCamera();
    // Pixel centres to the streak's plane (the picture is mirrored in x); the device samples a
    // pixel at its integer corner.
    auto colourAt = [&](float px, float py) -> uint32_t
    {
        const float x = (0.5f - (px - 0.5f) / float(width)) * 2.0f * engine->viewWindow.x * depth;
        const float y = (0.5f - (py - 0.5f) / float(height)) * 2.0f * engine->viewWindow.y * depth;
        const float t = (head - x) / length; // 0 at the projectile, 1 at the tail's tip
        const bool inside = t >= 0.0f && t <= 1.0f && std::fabs(y) <= 2.0f * (1.0f - t);
        if (!inside)
            return 0xFF203040u;
        const float a = (75.0f + (200.0f - 75.0f) * t) / 255.0f;
        auto mix = [a](float src, float dst) { return uint32_t(std::lround(src * a + dst * (1.0f - a))); };
        return 0xFF000000u | mix(255, 0x20) << 16 | mix(0xFA, 0x30) << 8 | mix(0xD2, 0x40);
    };
    const std::vector<uint32_t> expected =
        framecheck::EdgeTolerantReference(width, height, pixels, colourAt, {-0.6f, 0.6f});
    int32_t streakPixels = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        streakPixels += expected[i] != 0xFF203040u ? 1 : 0;
    EXPECT_GT(streakPixels, 100);
    EXPECT_EQ(framecheck::CheckFrame("ammunition_streak", width, height, pixels, expected, 3), "");

    renderer->SetCamera(nullptr);
    renderer->ReleaseScene();
    mLevel->SetMainWorld(mWallWorld);
    mScene->GetRoot()->RemoveChild(camera);
    camera->Release();
    Ammunition::FreeProjectile(0);
    Raster::Destroy(gTexture);
    gTexture = nullptr;
}

// ---- A magazine seen from above --------------------------------------------------------------------

/// The casing model: a prelit box 20 units square and 6 high about its origin.
std::vector<uint8_t> CasingBytes()
{
    GeometryDescription g;
    GeometryDescription::MorphTarget target;
    const float h = kCasingHalf, y = 3.0f;
    target.positions = {-h, y, -h, h, y, -h, -h, y, h, h, y, h, -h, -y, -h, h, -y, -h, -h, -y, h, h, -y, h};
    g.triangles = {{0, 2, 1, 0}, {1, 2, 3, 0}, {4, 5, 6, 0}, {5, 7, 6, 0}, {0, 1, 4, 0}, {1, 5, 4, 0},
                   {2, 6, 3, 0}, {3, 6, 7, 0}, {0, 4, 2, 0}, {2, 4, 6, 0}, {1, 3, 5, 0}, {3, 7, 5, 0}};
    g.numVertices = 8;
    target.sphere = {0, 0, 0, std::sqrt(2 * h * h + y * y) + 0.01f};
    g.format = kGeometryPositions | kGeometryPrelit;
    g.prelit.assign(8, {kCasingColour[0], kCasingColour[1], kCasingColour[2], 255});
    g.targets = {target};
    g.materials = {GeometryDescription::Material{}};
    g.listEntries = {0};
    ClumpDescription c;
    c.frames = {ClumpDescription::Frame{}};
    c.geometries = {g};
    c.atomics = {ClumpDescription::Atomic{}};
    return ClumpWriter::Write(c);
}

/// An impact flash: one opaque particle of the colour, square and facing the camera, that
/// outlives the test.
std::string FlashScript(float size, uint8_t red, uint8_t green, uint8_t blue)
{
    KEmitterDef def;
    def.group = 2;
    def.maxParticles = 1;
    def.particleLife = 100.0f;
    def.srcBlend = 2; // one
    def.dstBlend = 1; // zero
    def.emitterSection.size.value[0] = def.emitterSection.size.value[1] = size;
    def.emitterSection.color.value[0] = red;
    def.emitterSection.color.value[1] = green;
    def.emitterSection.color.value[2] = blue;
    return FxScriptWriter::Script({&def});
}

/// Inside the triangle (a, b, c) of the plane, either winding.
bool InTriangle(float x, float y, const float a[2], const float b[2], const float c[2])
{
    auto side = [&](const float* p, const float* q) { return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0]); };
    const float d0 = side(a, b), d1 = side(b, c), d2 = side(c, a);
    return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
}

// The muzzle flash's emitters hang under the model's muzzle frame: a model replaced after a
// shot takes them first, and the next flash binds new ones under the new muzzle.
class AmmoFreeLists : public Ammo, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        mNoEngineFreeLists = GetParam();
        Ammo::SetUp();
    }
};

TEST_P(AmmoFreeLists, AModelReplacedAfterAFlashTakesTheFlashsEmittersFirst)
{
    Declare("FX_TEST_MUZZLE_SCR", "muzzle.txt", FlashScript(kWallFlash, 0xFF, 0xC0, 0x20));
    KfxManagerImp effects;
    effects.SetDefinitionCount(2);
    effects.LoadDefinition(1, "FX_TEST_MUZZLE_SCR");
    effects.LoadAll();
    ASSERT_EQ(effects.GetDefinition(1)->GetClassCount(), 1);
    effects.AssignRenderLists();
    KfxManagerBackend* previousEffects = KfxManager::GetBackend();
    KfxManager::Install(&effects);
    mGun->mMuzzleEffect = 1;
    mGun->mMagazineSize = 6;
    mGun->mMaxSpread = -1.0f;
    mGun->SetAmmo(-1);

    for (int32_t model = 0; model < 3; ++model)
    {
        W3dObject* object = W3dObject::Create();
        object->SetClump(renderertest::MakeClump({nullptr}));
        mGun->SetModel(object); // the last model goes here, its muzzle flash with it
        ASSERT_NE(mGun->GetMuzzleFrame(), nullptr);
        ASSERT_EQ(mGun->Fire(1.0f, 1), 1) << model;
        KFX* flash = mGun->GetMuzzleEffectObject();
        ASSERT_EQ(flash->GetEmitterCount(), 1) << model;
        EXPECT_EQ(Frame::GetRoot(flash->GetEmitter(0)->mAtomic->object.frame), object->GetEngineFrame())
            << "under this model's muzzle";
        Step(1.0f / 60.0f);
    }
    mGun->SetModel(nullptr);
    EXPECT_EQ(mGun->GetMuzzleEffectObject()->GetEmitterCount(), 0);
    Step(1.0f / 60.0f);
    KfxManager::Install(previousEffects);
}

/// An actor whose node is a model (its frames freed with its clump) hit like Target's box.
class Crate : public FakeActor
{
public:
    ~Crate() override
    {
        if (W3dNode* parent = mObject->GetParent())
            parent->RemoveChild(mObject);
        mObject->Release();
    }
    W3dNode* GetNode() override { return mObject; }
    W3dObject* mObject = nullptr;
};

// Emitters that nobody takes down with a frame's owner never hang under that frame: a level
// script's one-shot after a held gun's flash, and the script's effect on an actor a bullet
// hit, whose impact keeps an effect object of its own among the actor's attachments.
class ScriptEffects : public AmmoFreeLists
{
protected:
    void SetUp() override
    {
        AmmoFreeLists::SetUp();
        if (HasFatalFailure())
            return;
        Declare("FX_TEST_MUZZLE_SCR", "muzzle.txt", FlashScript(kWallFlash, 0xFF, 0xC0, 0x20));
        Declare("FX_TEST_DUMMY_SCR", "dummy.txt", FlashScript(kDummyFlash, 0x20, 0x20, 0xFF));
        Declare("FX_TEST_SCRIPT_SCR", "script.txt", FlashScript(kDummyFlash, 0x20, 0xFF, 0x20));
        mEffects.SetDefinitionCount(4);
        mEffects.LoadDefinition(kMuzzle, "FX_TEST_MUZZLE_SCR");
        mEffects.LoadDefinition(kImpact, "FX_TEST_DUMMY_SCR");
        mEffects.LoadDefinition(kScripts, "FX_TEST_SCRIPT_SCR");
        mEffects.LoadAll();
        for (int32_t id : {kMuzzle, kImpact, kScripts})
            ASSERT_EQ(mEffects.GetDefinition(id)->GetClassCount(), 1) << id;
        mPreviousEffects = KfxManager::GetBackend();
        KfxManager::Install(&mEffects);
        PyObject* module = PyModule_New("fx");
        FxModuleFill(module, 0);
        PyDict_SetItemString(scripttest::MainDict(), "fx", module);
        Py_DECREF(module);
        FxContextGet()->Reset();
        mGun->mMagazineSize = 6;
        mGun->mMaxSpread = -1.0f;
        mGun->SetAmmo(-1);
    }
    void TearDown() override
    {
        FxContextGet()->Reset();
        KfxManager::Install(mPreviousEffects);
        mEffects.Shutdown();
        AmmoFreeLists::TearDown();
    }

    /// The frame step the game runs: the scene, the actors' events, then the effects.
    void Run(float seconds)
    {
        Step(seconds);
        KfxManager::UpdateAll();
    }
    /// The instances of effect id linked in the render lists.
    std::vector<KEmitterStd*> Linked(int32_t id)
    {
        std::vector<KEmitterStd*> found;
        for (int32_t i = 0; i < KfxManagerImp::kListCount; ++i)
        {
            KfxRenderList* list = mEffects.GetList(i);
            for (KfxListNode* node = list->head.next; node != &list->tail; node = node->next)
                if (auto* e = static_cast<KEmitterStd*>(KEmitter::FromNode(node));
                    mEffects.GetDefinition(id)->Owns(e->GetClass()))
                    found.push_back(e);
        }
        return found;
    }
    static Vector WorldOf(KEmitterStd* e) { return ::Frame::GetWorldMatrix(e->mAtomic->object.frame)->pos; }
    /// A listed crate at the point, its model in the scene, its script object "name" in __main__.
    Crate* MakeCrate(const char* name, Vector at)
    {
        auto* crate = new Crate();
        crate->AddRef();
        crate->mName = name;
        crate->mFamily = HeroEnemyFamily;
        PyObject* script = PyUnicode_FromString(name);
        crate->SetScriptObject(script);
        PyDict_SetItemString(scripttest::MainDict(), name, script);
        Py_XDECREF(script);
        crate->mObject = W3dObject::Create();
        crate->mObject->AddRef();
        crate->mObject->SetClump(renderertest::MakeClump({nullptr}));
        crate->mObject->SetWorldPosition(&at);
        const float box[6] = {at.x + 10, at.y + 10, at.z + 10, at.x - 10, at.y - 10, at.z - 10};
        Atomic* atomic = CreateBoxGeometry(box);
        AtomicOwner::Get(atomic)->owner = crate->mObject;
        crate->mObject->GetShootCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
        mScene->GetRoot()->AttachChild(crate->mObject);
        crate->SetMaxHitPoints(100);
        ::Frame::SyncDirtyList();
        mActors.push_back(crate);
        mWorld->AddActor(crate);
        return crate;
    }
    /// What the level's deletion does, and the test's reference dropped: the model goes.
    void Delete(Crate* crate)
    {
        mWorld->RemoveActor(crate);
        mActors.erase(std::find(mActors.begin(), mActors.end(), crate));
        PyDict_DelItemString(scripttest::MainDict(), crate->mName.c_str());
        crate->Release();
    }

    static constexpr int32_t kMuzzle = 1, kImpact = 2, kScripts = 3;
    KfxManagerImp mEffects;
    KfxManagerBackend* mPreviousEffects = nullptr;
};

TEST_P(ScriptEffects, AOneShotAfterAHeldGunsFlashPlaysAtItsPointAndOutlivesTheGunsModel)
{
    mGun->mMuzzleEffect = kMuzzle;
    FakeActor* guard = Listed("guard", {100, 0, 0});
    W3dObject* model = W3dObject::Create();
    model->SetClump(renderertest::MakeClump({nullptr}));
    mGun->SetModel(model);
    guard->mNode->AttachChild(model);
    ::Frame::SyncDirtyList();
    ASSERT_EQ(mGun->GetParentActor(), guard) << "held";
    ASSERT_EQ(mGun->Fire(1.0f, 1), 1);
    ASSERT_EQ(Linked(kMuzzle).size(), 1u);
    ASSERT_EQ(FxContextGet()->frame, mGun->GetMuzzleFrame()) << "the shot leaves its muzzle in the record";

    // The level script places an effect the ordinary way, with no reset.
    ASSERT_EQ(Exec("fx.SetPosition(vertex(500, 20, 700))\nfx.Play(3)"), "");
    std::vector<KEmitterStd*> played = Linked(kScripts);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0]->mAtomic->object.frame->parent, nullptr) << "under no one's frame";
    Run(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(WorldOf(played[0]).x, 500.0f);
    EXPECT_FLOAT_EQ(WorldOf(played[0]).z, 700.0f);

    // The gun's model goes from the guard's hand while the effect runs; the guard stays.
    HbHandlePtr gone(model);
    guard->mNode->RemoveChild(model);
    mGun->SetModel(nullptr);
    ASSERT_FALSE(gone.IsValid());
    EXPECT_EQ(FxContextGet()->frame, nullptr) << "the record's muzzle went with the gun's model, not its holder";
    Run(1.0f / 60.0f);
    played = Linked(kScripts);
    ASSERT_EQ(played.size(), 1u) << "still playing";
    EXPECT_FLOAT_EQ(WorldOf(played[0]).z, 700.0f);
    ASSERT_EQ(Exec("fx.SetPosition(vertex(-500, 20, 0))\nfx.Play(3)"), "");
    EXPECT_EQ(Linked(kScripts).size(), 2u);
    Run(1.0f / 60.0f);
}

TEST_P(ScriptEffects, AScriptsEffectOnAnActorABulletHitGoesWithTheActorNotWithTheImpact)
{
    mGun->mHit.actorImpactEffect = kImpact;
    // Explosive: the impact lives on for its blast, holding its effect.
    mGun->mHit.directHitOnly = 0;
    mGun->mHit.blastRadius = 300.0f;
    mGun->mHit.blastSpeed = PerTick(600.0f);
    mGun->mHit.blastDamage = 100.0f;
    mGun->mHit.blastFalloff = 10.0f;
    Crate* crate = MakeCrate("crate", {-400, 40, 0});
    // The crate's script plays its own effect on itself when it is hit.
    ASSERT_EQ(Exec("hits = []\n"
                   "def hit(event):\n"
                   "    hits.append(1)\n"
                   "    fx.SetNode(crate)\n"
                   "    fx.Play(3)\n"),
              "");
    Register(crate, mGun->mHit.hitEvent, "hit", 0.0f);
    ASSERT_GE(Shoot({-100, 40, 0}, {-1, 0, 0}), 0);
    for (int32_t i = 0; i < 6 && Eval("len(hits)") == "0"; ++i)
        Run(0.05f);
    ASSERT_EQ(Eval("len(hits)"), "1");

    // The impact's effect object and the script's own, both kept by the crate's model.
    HbPtrArray& attached = crate->mObject->GetAttachments();
    EXPECT_EQ(attached.GetCount(), 2) << "the script took an object of its own";
    KFX* impact = nullptr;
    KFX* own = nullptr;
    for (int32_t i = 0; i < attached.GetCount(); ++i)
        if (KFX* effect = HbCastTo<KFX>(static_cast<HbRoot*>(attached[i])))
            (effect->HoldsClassOf(mEffects.GetDefinition(kImpact)) ? impact : own) = effect;
    ASSERT_NE(impact, nullptr);
    EXPECT_EQ(impact->GetEmitterCount(), 1) << "no script emitter in the impact's object";
    ASSERT_EQ(Linked(kScripts).size(), 1u);
    EXPECT_EQ(Linked(kScripts)[0]->mAtomic->object.frame->parent, crate->mObject->GetEngineFrame());
    EXPECT_TRUE(own && own->GetEmitterCount() == 1);
    ASSERT_EQ(Ammunition::LiveImpacts(), 1) << "the impact holds its effect through the blast";

    // The script deletes the crate: its frames go, its own effect first; the impact's stays
    // where the bullet struck.
    Delete(crate);
    EXPECT_EQ(Linked(kScripts).size(), 0u);
    Run(0.05f);
    ASSERT_EQ(Ammunition::LiveImpacts(), 1);
    ASSERT_EQ(Linked(kImpact).size(), 1u);
    EXPECT_EQ(Linked(kImpact)[0]->mAtomic->object.frame->parent, nullptr);
    EXPECT_NEAR(WorldOf(Linked(kImpact)[0]).x, -390.0f, 15.0f);
    Run(0.05f);
}

INSTANTIATE_TEST_SUITE_P(EngineFreeLists, ScriptEffects, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "WithoutFreeLists" : "WithFreeLists"; });

INSTANTIATE_TEST_SUITE_P(EngineFreeLists, AmmoFreeLists, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "WithoutFreeLists" : "WithFreeLists"; });

TEST_F(Ammo, AMagazineAtADummyAndAtTheWallCountsRoundsDamagesTheDummyShowsFlashesAndCasingsAndFreesEveryRingSlot)
{
    // The casing model and the two impact flashes, made by the writers and loaded as the game
    // loads them: the rings take their models at start-up, the effects load from their scripts.
    Declare("CASING_WO", "casing.dff", CasingBytes());
    Declare("FX_TEST_WALL_SCR", "wall.txt", FlashScript(kWallFlash, 0xFF, 0x20, 0x20));
    Declare("FX_TEST_DUMMY_SCR", "dummy.txt", FlashScript(kDummyFlash, 0x20, 0x20, 0xFF));
    AmmoManagerShutdown();
    AmmoGeometryDeclareRows();
    ASSERT_EQ(AmmoManager::Preallocate(), 1);
    KfxManagerImp effects;
    effects.SetDefinitionCount(3);
    effects.LoadDefinition(1, "FX_TEST_WALL_SCR");
    effects.LoadDefinition(2, "FX_TEST_DUMMY_SCR");
    effects.LoadAll();
    ASSERT_EQ(effects.GetDefinition(1)->GetClassCount(), 1);
    effects.AssignRenderLists();
    KfxManagerBackend* previousEffects = KfxManager::GetBackend();
    KfxManager::Install(&effects);
    mGun->mHit.worldImpactEffect = 1;
    mGun->mHit.actorImpactEffect = 2;

    // The gun at (-100, 40, 0): its muzzle along -x toward the dummy, then along +x at the wall.
    W3dObject* model = W3dObject::Create();
    model->SetClump(renderertest::MakeClump({nullptr}));
    mGun->SetModel(model);
    ASSERT_NE(mGun->GetMuzzleFrame(), nullptr);
    mScene->GetRoot()->AttachChild(model);
    mGun->mMagazineSize = 6;
    mGun->mMaxSpread = -1.0f;
    mGun->SetAmmo(12);
    mGun->mCasing.model = 0;
    mGun->mCasing.lifetime = Ticks(0.5f);
    mGun->mCasing.ejection = {PerTick(50.0f), PerTick(100.0f), 0.0f};
    FakeActor* dummy = Target("dummy", {-400, 40, 0}, HeroEnemyFamily, 1000);
    // The dummy's script takes its hits off its hit points.
    ASSERT_EQ(Exec("dummy_hp = [1000]\n"
                   "def hurt(event):\n"
                   "    dummy_hp[0] -= int(event[1])\n"),
              "");
    Register(dummy, mGun->mHit.hitEvent, "hurt", 0.0f);

    auto aim = [&](float along)
    {
        ::Frame* frame = model->GetEngineFrame();
        ::Frame::SetIdentity(frame);
        const Vector yAxis = {0, 1, 0};
        ::Frame::Rotate(frame, &yAxis, along, kCombineReplace);
        const Vector at = {-100, 40, 0};
        ::Frame::Translate(frame, &at, kCombinePostConcat);
        ::Frame::SyncDirtyList();
    };
    // The head-up display's reader of the weapon in hand.
    WeaponHudAccess hud;
    HeroHudAccess* previousHud = HeroHudAccess::Get();
    HeroHudAccess::Install(&hud);
    WeaponDisplayData shown;
    ASSERT_EQ(HeroHudAccess::Get()->GetWeaponDisplayData(mGun, &shown), 1);
    int32_t rounds = shown.rounds;
    EXPECT_EQ(rounds, 6);
    Vector muzzle[2] = {};
    for (int32_t shot = 0; shot < 6; ++shot)
    {
        aim(shot < 3 ? -90.0f : 90.0f);
        muzzle[shot < 3 ? 0 : 1] = Frame::GetWorldMatrix(mGun->GetMuzzleFrame())->pos;
        ASSERT_EQ(mGun->Fire(1.0f, 1), 1) << shot;
        ASSERT_EQ(HeroHudAccess::Get()->GetWeaponDisplayData(mGun, &shown), 1);
        EXPECT_EQ(shown.rounds, rounds - 1) << "one round a shot";
        rounds = shown.rounds;
        Step(0.05f);
    }
    Step(0.05f);
    EXPECT_EQ(Ammunition::LiveProjectiles(), 0) << "every shot has hit";
    ASSERT_EQ(Ammunition::LiveCasings(), 6) << "no casing has outlived its half second";

    // Seen from above: the floor, the six casings where they fly, a flash on the wall and one
    // on the dummy where the shots struck.
    mScene->GetRoot()->RemoveChild(model);
    Matrix view;
    const std::vector<uint32_t> pixels = DrawFromAbove({-200, 0, 0}, &view);
    std::vector<std::array<float, 24>> casings;
    for (int32_t i = 0; i < Ammunition::kCasings; ++i)
        if (Casing* casing = Ammunition::GetCasing(i); casing && casing->mLive)
        {
            ASSERT_NE(casing->mModel, nullptr);
            ASSERT_NE(casing->mModel->model, nullptr) << "each casing has its model";
            const Matrix* m = ::Frame::GetWorldMatrix(casing->mModel->model->GetEngineFrame());
            std::array<float, 24> corners;
            for (int32_t k = 0; k < 8; ++k)
            {
                const float x = (k & 1) ? kCasingHalf : -kCasingHalf, y = (k & 2) ? 3.0f : -3.0f,
                            z = (k & 4) ? kCasingHalf : -kCasingHalf;
                corners[size_t(k) * 3 + 0] = m->pos.x + x * m->right.x + y * m->up.x + z * m->at.x;
                corners[size_t(k) * 3 + 1] = m->pos.y + x * m->right.y + y * m->up.y + z * m->at.y;
                corners[size_t(k) * 3 + 2] = m->pos.z + x * m->right.z + y * m->up.z + z * m->at.z;
            }
            casings.push_back(corners);
        }
    int32_t width = 0, height = 0;
    ReadViewport(&width, &height);
    ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
    // Where the casings lie (x and z), to spare most pixels the triangle tests.
    float box[4] = {1e9f, -1e9f, 1e9f, -1e9f};
    for (const auto& corners : casings)
        for (size_t k = 0; k < 8; ++k)
        {
            box[0] = std::min(box[0], corners[k * 3]);
            box[1] = std::max(box[1], corners[k * 3]);
            box[2] = std::min(box[2], corners[k * 3 + 2]);
            box[3] = std::max(box[3], corners[k * 3 + 2]);
        }
    // Pixel centres to the floor's plane through the camera's axes (the picture is mirrored
    // in x); the flashes face the camera, the casings are the boxes their matrices place.
    auto colourAt = [&](float px, float py) -> uint32_t
    {
        const float sx = -(px / float(width) * 2.0f - 1.0f) * kMagazineView;
        const float sy = -(py / float(height) * 2.0f - 1.0f) * kMagazineView * float(height) / float(width);
        const float wx = view.pos.x + sx * view.right.x + sy * view.up.x;
        const float wz = view.pos.z + sx * view.right.z + sy * view.up.z;
        const struct
        {
            Vector at;
            float size;
            uint32_t colour;
        } flashes[] = {{{0.0f, muzzle[1].y, muzzle[1].z}, kWallFlash, 0xFFFF2020u},
                       // The dummy's face at -390, the hit pushed 10 units on along the flight.
                       {{-400.0f, muzzle[0].y, muzzle[0].z}, kDummyFlash, 0xFF2020FFu}};
        for (const auto& f : flashes)
            if (std::fabs(wx - f.at.x) <= f.size / 2 && std::fabs(wz - f.at.z) <= f.size / 2)
                return f.colour;
        static const int32_t faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                             {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 3, 7}, {1, 7, 5}};
        if (wx < box[0] || wx > box[1] || wz < box[2] || wz > box[3])
            return 0xFF000000u;
        for (const auto& corners : casings)
            for (const auto& face : faces)
            {
                float a[2] = {corners[size_t(face[0]) * 3], corners[size_t(face[0]) * 3 + 2]};
                float b[2] = {corners[size_t(face[1]) * 3], corners[size_t(face[1]) * 3 + 2]};
                float c[2] = {corners[size_t(face[2]) * 3], corners[size_t(face[2]) * 3 + 2]};
                if (InTriangle(wx, wz, a, b, c))
                    return 0xFF000000u | uint32_t(kCasingColour[0]) << 16 | uint32_t(kCasingColour[1]) << 8 |
                           kCasingColour[2];
            }
        // The floor, unlit.
        return 0xFF000000u;
    };
    const std::vector<uint32_t> expected =
        framecheck::EdgeTolerantReference(width, height, pixels, colourAt, {-0.6f, 0.6f});
    int32_t seen[3] = {};
    for (uint32_t colour : expected)
    {
        seen[0] += colour == 0xFFFF2020u;
        seen[1] += colour == 0xFF2020FFu;
        seen[2] += colour == 0xFFE0C020u;
    }
    EXPECT_GT(seen[0], 400) << "the wall's flash";
    EXPECT_GT(seen[1], 400) << "the dummy's flash";
    EXPECT_GT(seen[2], 6 * 20) << "six casings";
    EXPECT_EQ(framecheck::CheckFrame("ammunition_magazine", width, height, pixels, expected, 3), "");

    EXPECT_EQ(Eval("dummy_hp[0]"), "895") << "three hits of the record's damage";
    for (int32_t i = 0; i < 40; ++i)
        Step(0.05f);
    for (int32_t i = 0; i < 20; ++i)
        Step(0.1f);
    EXPECT_EQ(Ammunition::LiveProjectiles(), 0);
    EXPECT_EQ(Ammunition::LiveImpacts(), 0);
    EXPECT_EQ(Ammunition::LiveCasings(), 0);
    EXPECT_EQ(Ammunition::GeometryInUse(), 0);
    HeroHudAccess::Install(previousHud);
    KfxManager::Install(previousEffects);
    effects.Shutdown();
}

TEST_F(Ammo, ResetAllAndShutdownLeaveNothingBehind)
{
    Target("victim", {-300, 0, 0});
    mGun->mHit.flightSpeed = PerTick(100.0f);
    for (int32_t i = 0; i < 5; ++i)
        Shoot({-100, 0, 0}, {-1, 0, 0});
    WeaponCasingRecord record;
    record.model = 0;
    record.lifetime = Ticks(5.0f);
    Matrix frame = {};
    frame.right.x = frame.up.y = frame.at.z = 1.0f;
    WeaponAmmoSource* source = WeaponGetAmmoSource();
    for (int32_t i = 0; i < 3; ++i)
        source->LaunchCasing(source->TakeCasing(), record, frame, -50.0f);
    EXPECT_EQ(Ammunition::LiveProjectiles(), 5);
    EXPECT_EQ(Ammunition::LiveCasings(), 3);
    AmmoManagerResetAll();
    EXPECT_EQ(Ammunition::LiveProjectiles(), 0);
    EXPECT_EQ(Ammunition::LiveCasings(), 0);
    EXPECT_EQ(Ammunition::LiveImpacts(), 0);
    EXPECT_EQ(Ammunition::GeometryInUse(), 0);
    EXPECT_EQ(mScene->GetRoot()->GetChildren().GetCount(), int32_t(mActors.size()));

    AmmoManagerShutdown();
    EXPECT_EQ(AmmoManager::IsPreallocated(), 0);
    EXPECT_EQ(Ammunition::GetProjectile(0), nullptr);
    EXPECT_EQ(Projectil::sAmmoPool.Get()->GetUsedCount(), 0);
    EXPECT_EQ(Casing::sAmmoPool.Get()->GetUsedCount(), 0);
    EXPECT_EQ(Impact::sAmmoPool.Get()->GetUsedCount(), 0);
    AmmoManagerResetAll(); // nothing after the shut-down
}

// Without a level a launch has nowhere to hang its object: the slot it took goes back to its
// ring at once, so shots fired meanwhile never use the rings up.
TEST_F(Ammo, ALaunchWithoutALevelGivesItsRingSlotBack)
{
    WeaponAmmoSource* source = WeaponGetAmmoSource();
    mWorld->SetScene(nullptr);
    mScene = nullptr; // went with the level
    WeaponLaunch launch;
    launch.hit = &mGun->mHit;
    WeaponCasingRecord record;
    record.lifetime = Ticks(5.0f);
    Matrix frame = {};
    frame.right.x = frame.up.y = frame.at.z = 1.0f;
    for (int32_t i = 0; i < 3; ++i)
    {
        const int32_t projectile = source->TakeProjectile();
        ASSERT_GE(projectile, 0) << i;
        source->LaunchProjectile(projectile, launch);
        const int32_t casing = source->TakeCasing();
        ASSERT_GE(casing, 0) << i;
        source->LaunchCasing(casing, record, frame, -50.0f);
    }
    EXPECT_EQ(Ammunition::LiveProjectiles(), 0);
    EXPECT_EQ(Ammunition::LiveCasings(), 0);
}

// ---- The shoot helper's pick -----------------------------------------------------------------------

class ShootPick : public Ammo
{
protected:
    void SetUp() override
    {
        Ammo::SetUp();
        TsCamera* camera = TsCamera::Create();
        ASSERT_NE(camera, nullptr);
        const int32_t id = TsCameraRegistry::AddCamera(camera, mScene);
        TsCameraRegistry::SetCurrentCamera(id);
        // From (-500, 0, -900) along +z, the wall well to its left.
        const Vector at = {-500, 0, -900};
        ::Frame::Translate(TsCameraRegistry::GetCurrentCameraNode(), &at, kCombineReplace);
        ::Frame::SyncDirtyList();
        ShootHelperInit();
        SetShootHelper(1);
    }
    void TearDown() override
    {
        SetShootHelper(0);
        Ammo::TearDown();
    }
};

TEST_F(ShootPick, SurveyKeepsWhatTheCameraSeesAndPicksTheNearestToTheCentre)
{
    FakeActor* ahead = Target("ahead", {-520, 0, -400});
    Target("aside", {-700, 0, -400});
    Target("behind", {-500, 0, -1200});
    Target("friend", {-300, 0, -400}, HeroFriendFamily);
    Target("hero", {-500, 0, -500}, HeroFamily);
    Target("dead", {-500, 0, -300}, HeroEnemyFamily, 0)->mHitPoints = 0;
    Vector point;
    ASSERT_EQ(ShootHelperCameraTarget(&point), 1);
    EXPECT_EQ(ShootHelperTargetCount(), 2) << "ahead and aside; not behind, the hero or the dead";
    EXPECT_EQ(ShootHelperBlockerCount(), 1);
    // The body point: 30 above the centre of the nearest to the screen centre.
    EXPECT_NEAR(point.x, -520.0f, 0.01f);
    EXPECT_NEAR(point.y, 30.0f, 0.01f);
    EXPECT_NEAR(point.z, -400.0f, 0.01f);
    (void)ahead;

    // The weapon's pick uses the spread: "aside" is far outside it.
    ASSERT_EQ(ShootHelperWeaponTarget(&point), 1);
    EXPECT_NEAR(point.x, -520.0f, 0.01f);
    ShootHelperSetAimActive(0);
    EXPECT_EQ(ShootHelperWeaponTarget(&point), 0) << "the aim ray rests on an enemy";
}

TEST_F(ShootPick, TheShotsPickLooksRoundTheSightWhereverItStands)
{
    // Three enemies 500 ahead: in the middle of the frame, up and to its left, down and to its
    // right. The sight placed on a point of the world stands where the camera shows it, and the
    // shot's pick looks round it; a point the frame does not show (behind the camera, beyond its
    // left edge) leaves the sight in the middle rather than at the frame's edge.
    Target("middle", {-500, 0, -400});
    Target("up-left", {-400, 100, -400});
    Target("down-right", {-600, -100, -400});
    const struct
    {
        const char* name;
        bool placed;
        Vector point;
        float x, y; ///< where the sight stands
        float pickedX;
    } cases[] = {{"up and left", true, {-400, 100, -400}, 0.35f, 0.3f, -400.0f},
                 {"down and right", true, {-600, -100, -400}, 0.65f, 0.7f, -600.0f},
                 {"none", false, {}, 0.5f, 0.5f, -500.0f},
                 {"behind the camera", true, {-400, 100, -1400}, 0.5f, 0.5f, -500.0f},
                 {"beyond the frame's left", true, {500, 0, -400}, 0.5f, 0.5f, -500.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShootHelperPlaceSight(c.placed ? &c.point : nullptr);
        float centre[2];
        ShootHelperGetSightCentre(centre);
        EXPECT_NEAR(centre[0], c.x, 1e-4f);
        EXPECT_NEAR(centre[1], c.y, 1e-4f);
        Vector point;
        ASSERT_EQ(ShootHelperWeaponTarget(&point), 1);
        EXPECT_NEAR(point.x, c.pickedX, 0.01f);
    }
    ShootHelperPlaceSight(nullptr);
}

// In the test sectors' level, seen through the fence west of the building (tagged for shots and
// sight lines to pass) with a guard beyond it: the helper picks him, and a shot fired at the point
// it gives takes him; so too through a window's pane hung before him (a degree-of-freedom
// object's shot set tagged the same way). Behind the same window's shutter, solid, he is hidden:
// nothing is picked.
TEST_F(ShootPick, AGuardBeyondWhatShotsPassIsPickedAndTheShotTakesHimWhileASolidHidesHim)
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
        mLevel->SetMainWorld(mWallWorld);
        World::Destroy(level);
    };
    struct Tidy
    {
        const decltype(tidyUp)& run;
        ~Tidy() { run(); }
    } tidy{tidyUp};
    // The camera south of the fence looking north (+z) along its middle; the guard north of it.
    const float x = 0.5f * (kContentTestFenceLow[0] + kContentTestFenceHigh[0]);
    const Vector eye = {x, 120.0f, 300.0f};
    ::Frame::Translate(TsCameraRegistry::GetCurrentCameraNode(), &eye, kCombineReplace);
    // An actor whose shot set is the box, its surface's flag byte the flags.
    auto solid = [&](const char* name, float z, uint32_t family, const float box[6], uint8_t flags)
    {
        FakeActor* actor = Listed(name, {x, 0.0f, z}, family, kOutside);
        Atomic* atomic = CreateBoxGeometry(box);
        atomic->geometry->materials.materials[0]->colour.green = flags;
        AtomicOwner::Get(atomic)->owner = actor->mNode;
        actor->mNode->GetShootCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
        mScene->GetRoot()->AttachChild(actor->mNode);
        actor->SetMaxHitPoints(100);
        ::Frame::SyncDirtyList();
        return actor;
    };
    // The guard: a body 40 wide and 180 tall standing on the ground.
    const float body[6] = {x + 20, 180, 1020, x - 20, 0, 980};
    FakeActor* guard = solid("guard", 1000.0f, HeroEnemyFamily, body, 0);
    // The window between: a pane 200 wide and 250 high at z 600.
    const float pane[6] = {x + 100, 250, 605, x - 100, 0, 595};
    const struct
    {
        const char* what;
        int32_t window; ///< -1 none, else the flags of its surface
        bool picked;
    } cases[] = {{"through the fence", -1, true},
                 {"through the fence and a window's pane", kLevelShootThrough, true},
                 {"behind a shutter", 0, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakeActor* between = c.window >= 0 ? solid("window", 600.0f, DofFamily, pane, uint8_t(c.window)) : nullptr;
        Vector point = {0.0f, 0.0f, 0.0f};
        ASSERT_EQ(ShootHelperCameraTarget(&point), c.picked ? 1 : 0);
        ASSERT_EQ(ShootHelperWeaponTarget(&point), c.picked ? 1 : 0);
        if (c.picked)
        {
            EXPECT_NEAR(point.x, x, 0.01f);
            EXPECT_NEAR(point.z, 1000.0f, 0.01f);
            // Fired from the camera at the point: it passes what the pick looked through.
            const Vector way = {point.x - eye.x, point.y - eye.y, point.z - eye.z};
            const float length = std::sqrt(way.x * way.x + way.y * way.y + way.z * way.z);
            ASSERT_GE(Shoot(eye, {way.x / length, way.y / length, way.z / length}), 0);
            std::vector<TsSendEvent> events;
            for (int32_t step = 0; step < 10 && events.empty(); ++step)
                events = Step(0.1f);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].target, guard) << "the shot takes the guard";
        }
        if (between)
        {
            mWorld->RemoveActor(between);
            mScene->GetRoot()->RemoveChild(between->mNode);
        }
    }
}

TEST_F(ShootPick, AFriendInTheWayPassesThePickToTheNextCandidate)
{
    Target("hidden", {-500, 30, -200});
    Target("friend", {-500, 30, -500}, HeroFriendFamily);
    Target("next", {-560, 0, -300});
    Vector point;
    ASSERT_EQ(ShootHelperCameraTarget(&point), 1);
    EXPECT_NEAR(point.x, -560.0f, 0.01f) << "the one behind the friend is skipped";

    // Behind the wall nothing is picked.
    TsCameraRegistry::Clear();
    EXPECT_EQ(ShootHelperCameraTarget(&point), 0) << "no camera, no target";
}

TEST_F(ShootPick, ABodyMayHideATargetOnlyWhereSomeOfItStandsInTheView)
{
    // A friend's box (no target, so it may only hide one), 20 across, its middle off the screen
    // each time, 500 ahead of the eye: wholly past an edge of the view it hides nothing; across
    // the edge it counts. Each edge is found where the screen ends.
    Matrix view;
    Vector eye;
    ASSERT_EQ(ShootHelperViewMatrix(&view, &eye), 1);
    auto onScreen = [&](Vector p)
    {
        float screen[2];
        return ShootHelperScreenPoint(view, p, screen) == 1;
    };
    const Vector ahead = {eye.x, eye.y, eye.z + 500.0f};
    ASSERT_TRUE(onScreen(ahead));
    const struct
    {
        const char* where;
        Vector out; ///< the way past the edge
        float past; ///< how far the box's middle stands past the edge
        int32_t counted;
    } cases[] = {
        {"wholly right of the view", {1, 0, 0}, 60.0f, 0},
        {"across the right edge", {1, 0, 0}, 5.0f, 1},
        {"wholly left of the view", {-1, 0, 0}, 60.0f, 0},
        {"across the left edge", {-1, 0, 0}, 5.0f, 1},
        {"wholly over the view", {0, 1, 0}, 60.0f, 0},
        {"across the top edge", {0, 1, 0}, 5.0f, 1},
        {"wholly under the view", {0, -1, 0}, 60.0f, 0},
        {"across the bottom edge", {0, -1, 0}, 5.0f, 1},
        {"behind the eye", {0, 0, -1}, 0.0f, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.where);
        Vector middle;
        if (c.out.z < 0.0f)
            middle = {eye.x, eye.y, eye.z - 100.0f};
        else
        {
            // The edge along the way: the last point on the screen, to a tenth of a unit.
            float in = 0.0f, outside = 5000.0f;
            ASSERT_FALSE(onScreen({ahead.x + c.out.x * outside, ahead.y + c.out.y * outside, ahead.z}));
            while (outside - in > 0.1f)
            {
                const float t = 0.5f * (in + outside);
                (onScreen({ahead.x + c.out.x * t, ahead.y + c.out.y * t, ahead.z}) ? in : outside) = t;
            }
            const float at = outside + c.past;
            middle = {ahead.x + c.out.x * at, ahead.y + c.out.y * at, ahead.z};
        }
        FakeActor* friendly = Target("friend", middle, HeroFriendFamily);
        ASSERT_FALSE(onScreen(middle));
        Vector point;
        ShootHelperCameraTarget(&point);
        EXPECT_EQ(ShootHelperBlockerCount(), c.counted);
        friendly->mNode->GetShootCollisionSet().Clear();
        mWorld->RemoveActor(friendly);
    }
}

TEST_F(ShootPick, AWreckInTheWayHidesTheEnemyBehindItAndAFallenSoldierDoesNot)
{
    // Between the camera and an enemy: a tank dead there (its hull a box in its movement set, which
    // stops rounds) hides him, and is no target itself; a soldier fallen there neither hides him
    // nor is a target.
    for (const bool hull : {true, false})
    {
        SCOPED_TRACE(hull ? "a wreck" : "a fallen soldier");
        FakeActor* hidden = Target("hidden", {-500, 30, -200});
        FakeActor* dead = Target("dead", {-500, 30, -500}, HeroEnemyFamily);
        dead->mHitPoints = 0;
        if (hull)
        {
            const float box[6] = {-490, 40, -490, -510, 20, -510};
            Atomic* atomic = CreateBoxGeometry(box);
            AtomicOwner::Get(atomic)->owner = dead->mNode;
            dead->mNode->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
        }
        Vector point;
        EXPECT_EQ(ShootHelperCameraTarget(&point), hull ? 0 : 1);
        EXPECT_EQ(ShootHelperTargetCount(), 1) << "the dead are never targets";
        EXPECT_EQ(ShootHelperBlockerCount(), hull ? 1 : 0);
        if (hull)
        {
            // The same wreck's hull long across the line to him, its middle beside the screen.
            dead->mNode->GetMoveCollisionSet().Clear();
            const Vector aside = {1200, 0, 0};
            ::Frame::Translate(dead->mNode->GetEngineFrame(), &aside, kCombinePostConcat);
            const float box[6] = {1200, 40, -490, -600, 20, -510};
            Atomic* atomic = CreateBoxGeometry(box);
            AtomicOwner::Get(atomic)->owner = dead->mNode;
            dead->mNode->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
            dead->mNode->GetShootCollisionSet().Clear();
            Atomic* shot = CreateBoxGeometry(box);
            AtomicOwner::Get(shot)->owner = dead->mNode;
            dead->mNode->GetShootCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(shot, nullptr));
            ::Frame::SyncDirtyList();
            EXPECT_EQ(ShootHelperCameraTarget(&point), 0) << "seen past a long hull";
            EXPECT_EQ(ShootHelperBlockerCount(), 1);
        }
        for (FakeActor* actor : {hidden, dead})
        {
            actor->mNode->GetMoveCollisionSet().Clear();
            actor->mNode->GetShootCollisionSet().Clear();
            mWorld->RemoveActor(actor);
        }
    }
}
} // namespace
