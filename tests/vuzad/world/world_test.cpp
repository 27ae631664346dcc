// Tests of the world module's start-up and the world-object ties: frustum sector lists,
// atomic and light ties following their frames, clumps entering and leaving a world, and
// the device-restore hook.
#include "clump.h"
#include "engine.h"
#include "error.h"
#include "frame.h"
#include "geometry.h"
#include "light.h"
#include "memory.h"
#include "plugin.h"
#include "worldd3d9.h"
#include "worldfixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

// Tests build their own worlds and destroy their own objects; the fixture only keeps the frames,
// which have to outlive whatever is attached to them.
class WorldTies : public WorldFixture
{
protected:
    Frame* MakeFrame(float x, float y = 0.0f, float z = 0.0f)
    {
        Frame* frame = Frame::Create();
        Vector at = {x, y, z};
        Frame::Translate(frame, &at, 0);
        mFrames.push_back(frame);
        return frame;
    }
    void TearDown() override
    {
        for (Frame* frame : mFrames)
            Frame::Destroy(frame);
        WorldFixture::TearDown();
    }
    // Frames still to be destroyed in TearDown. A test that lets the engine's close free them must
    // empty this list.
    std::vector<Frame*> mFrames;
};

TEST_F(WorldTies, AWorldBuiltPieceByPieceIsFreedPieceByPiece)
{
    // The record, a plane, two leaves and the leaves' arrays, each a block of its own.
    auto* world = static_cast<World*>(Memory::AllocateZeroed(1, size_t(World::Registry()->size), kMemoryHintObject));
    ASSERT_NE(world, nullptr);
    // The record's own fields are set up before the plug-ins' constructors run on it. The block
    // was sized from the registry, so it has room for their data too.
    World::InitRecord(world);
    MaterialList::Init(&world->materials);
    world->formatFlags = kGeometryPositions | kGeometryPrelit | kGeometryTextured;
    world->numTexCoordSets = 1;
    ASSERT_NE(PluginRegistry::InitObject(World::Registry(), world), nullptr);
    auto* plane = static_cast<PlaneSector*>(Memory::AllocateZeroed(1, sizeof(PlaneSector), kMemoryHintObject));
    world->rootSector = reinterpret_cast<SectorNode*>(plane);
    // The addresses of both child pointers, so one loop can build a leaf and hang it on either
    // side of the plane.
    SectorNode** slots[2] = {&plane->left, &plane->right};
    for (SectorNode** slot : slots)
    {
        auto* leaf = static_cast<WorldSector*>(
            Memory::AllocateZeroed(1, size_t(WorldSector::Registry()->size), kMemoryHintObject));
        WorldSector::InitLeaf(leaf);
        ASSERT_NE(PluginRegistry::InitObject(WorldSector::Registry(), leaf), nullptr);
        // The counts match the arrays below: three vertices with 4 bytes of prelit colour and 8
        // bytes of texture coordinates each, and one triangle of 8 bytes.
        leaf->numVertices = 3;
        leaf->numTriangles = 1;
        leaf->positions = static_cast<Vector*>(Memory::AllocateZeroed(3, sizeof(Vector), kMemoryHintObject));
        leaf->prelit = Memory::AllocateZeroed(3, 4, kMemoryHintObject);
        leaf->texCoords[0] = Memory::AllocateZeroed(3, 8, kMemoryHintObject);
        leaf->triangles = Memory::AllocateZeroed(1, 8, kMemoryHintObject);
        *slot = reinterpret_cast<SectorNode*>(leaf);
    }
    EXPECT_EQ(World::Destroy(world), 1);
    EXPECT_EQ(TestMemory::CountLive(kMemoryHintObject), 0u) << "pieces left";
}

TEST_F(WorldTies, AttachAfterOpenIsRefused)
{
    EXPECT_EQ(World::Attach(), 0);
    // Takes the error the refusal recorded, so that it does not linger after the test.
    TakeError();
}

// A single leaf has no plane above it to sort by, so only the frustum test decides. From z = -15
// the view ends at -5, inside the leaf; from -30 it ends at -20, short of it; from 25 it starts
// beyond the leaf's end at 10.
TEST_F(WorldTies, OneLeafCameraListsTheLeafUnlessAPlaneRejectsIt)
{
    struct Case
    {
        float cameraZ;
        int32_t expected;
    };
    // The camera looks down +z with far plane 10; the leaf spans -10..10 on every axis.
    const Case cases[] = {{0.0f, 1}, {-15.0f, 1}, {25.0f, 0}, {-30.0f, 0}};
    for (const Case& c : cases)
    {
        TestWorld world(false);
        Camera* camera = Camera::Create();
        Camera::SetFarClipPlane(camera, 10.0f);
        FrameObject::SetFrame(&camera->object, MakeFrame(0, 0, c.cameraZ));
        World::AddCamera(&world.world, camera);
        // The visible sector list is rebuilt when the camera's frame is synced, so the count is
        // read only after this call.
        Frame::SyncDirtyList();
        EXPECT_EQ(WorldCamera::GetNumFrustumSectors(camera), c.expected) << "camera at z " << c.cameraZ;
        if (c.expected)
        {
            std::vector<WorldSector*> seen;
            WorldCamera::ForAllFrustumSectors(
                camera,
                [](WorldSector* s, void* d)
                {
                    static_cast<std::vector<WorldSector*>*>(d)->push_back(s);
                    return s;
                },
                &seen);
            // Comparing whole vectors also catches a leaf listed twice.
            EXPECT_EQ(seen, std::vector<WorldSector*>{&world.left});
        }
        World::RemoveCamera(&world.world, camera);
        Camera::Destroy(camera);
    }
}

TEST_F(WorldTies, FrustumSectorsComeInTheWorldsRenderOrder)
{
    // Both leaves lie in view; the camera stands on the high (right) side of the plane.
    for (int32_t order : {kWorldFrontToBack, kWorldBackToFront})
    {
        TestWorld world(true, 1.0f, -1.0f);
        world.world.renderOrder = order;
        Camera* camera = Camera::Create();
        // The wide window lets the camera, at z = -5 and close to the plane, see into both leaves;
        // with one leaf out of view the order would prove nothing.
        Vector2 wide = {2.0f, 2.0f};
        Camera::SetViewWindow(camera, &wide);
        FrameObject::SetFrame(&camera->object, MakeFrame(0.5f, 0, -5));
        World::AddCamera(&world.world, camera);
        Frame::SyncDirtyList();
        std::vector<WorldSector*> seen;
        WorldCamera::ForAllFrustumSectors(
            camera,
            [](WorldSector* s, void* d)
            {
                static_cast<std::vector<WorldSector*>*>(d)->push_back(s);
                // Returning the sector keeps the walk going, so both leaves are visited.
                return s;
            },
            &seen);
        // Front to back starts with the leaf on the camera's own side, the right one; back to
        // front is the exact reverse.
        std::vector<WorldSector*> expected = {&world.right, &world.left};
        if (order == kWorldBackToFront)
            std::swap(expected[0], expected[1]);
        EXPECT_EQ(seen, expected) << "order " << order;
        Camera::Destroy(camera);
    }
}

// A camera left when the engine stops goes with its list of visible sectors, which is a
// block of the engine's memory outside the camera's entry.
TEST_F(WorldTies, ACameraLeftAtTheStopFreesItsVisibleSectors)
{
    TestWorld world(false);
    Camera* camera = Camera::Create();
    Camera::SetFarClipPlane(camera, 10.0f);
    // Created directly and not through MakeFrame: the engine is stopped inside the test, and
    // TearDown must not destroy this frame afterwards.
    Frame* frame = Frame::Create();
    FrameObject::SetFrame(&camera->object, frame);
    World::AddCamera(&world.world, camera);
    Frame::SyncDirtyList();
    ASSERT_EQ(WorldCamera::GetNumFrustumSectors(camera), 1);
    World::RemoveCamera(&world.world, camera);
    // The list's hint: a resizable object block of the world-objects module.
    const uint32_t listHint = kMemoryHintResize | kMemoryHintObject | 0x507;
    // Counts the live blocks that carry exactly this hint, so other object blocks do not disturb
    // the result.
    auto lists = [listHint]
    {
        return std::count_if(TestMemory::live.begin(), TestMemory::live.end(),
                             [listHint](const auto& block) { return block.second.hint == listHint; });
    };
    // Leaving the world does not free the list. It stays with the camera, which is deliberately
    // never destroyed here, so the stop has to release it.
    ASSERT_EQ(lists(), 1);
    EXPECT_EQ(Engine::Stop(), 1);
    EXPECT_EQ(lists(), 0);
}

TEST_F(WorldTies, CameraBeginUpdateSetsTheCurrentWorldAndAdvancesTheRenderFrame)
{
    TestWorld world(false);
    Camera* camera = Camera::Create();
    FrameObject::SetFrame(&camera->object, MakeFrame(0));
    World::AddCamera(&world.world, camera);
    Engine* engine = Engine::Current();
    // The counter runs on across updates, so the test compares with its value before the call and
    // not with a fixed number.
    uint32_t before = engine->renderFrame;
    Camera::BeginUpdate(camera);
    EXPECT_EQ(engine->currentWorld, &world.world);
    EXPECT_EQ(engine->renderFrame, before + 1);
    Camera::EndUpdate(camera);
    EXPECT_EQ(engine->currentWorld, nullptr);
    EXPECT_EQ(World::RemoveCamera(&world.world, camera), &world.world);
    // The first removal cleared the camera's link to the world, so a second one finds nothing to
    // remove and returns null.
    EXPECT_EQ(World::RemoveCamera(&world.world, camera), nullptr);
    Camera::Destroy(camera);
}

// The sphere's extent on x is held against both plane extents. At x = -1.5 with radius 1 it covers
// -2.5 to -0.5: below 1, so left, and past -1, so right as well. At x = -5 it ends at -4 and
// touches only the left leaf.
TEST_F(WorldTies, AtomicTiesFollowTheSphereBoxThroughPlaneExtents)
{
    struct Case
    {
        float x, radius;
        bool left, right;
    };
    // Left holds x < 1, right x >= -1: overlapping children.
    const Case cases[] = {
        {-5.0f, 1.0f, true, false}, {5.0f, 1.0f, false, true}, {0.0f, 0.5f, true, true}, {-1.5f, 1.0f, true, true}};
    for (const Case& c : cases)
    {
        TestWorld world(true, 1.0f, -1.0f);
        Atomic* atomic = Atomic::Create();
        atomic->boundingSphere = {{0, 0, 0}, c.radius};
        Atomic::SetFrame(atomic, MakeFrame(c.x));
        World::AddAtomic(&world.world, atomic);
        Frame::SyncDirtyList();
        std::vector<WorldSector*> tied = TiedSectors(&atomic->sectorTies);
        // The count is compared with exactly 1 or 0, so a second tie to the same leaf fails as
        // well as a missing one.
        EXPECT_EQ(std::count(tied.begin(), tied.end(), &world.left), c.left ? 1 : 0) << "x " << c.x;
        EXPECT_EQ(std::count(tied.begin(), tied.end(), &world.right), c.right ? 1 : 0) << "x " << c.x;
        if (c.left)
        {
            // A tie is linked into two lists, the atomic's and the sector's; here it is looked up
            // from the sector's side.
            EXPECT_EQ(TiedObjects(&world.left.atomicTies), std::vector<void*>{atomic});
        }
        // Moving the frame re-ties; removal unties everything.
        Vector move = {20, 0, 0};
        Frame::Translate(atomic->object.frame, &move, 1);
        Frame::SyncDirtyList();
        // After the shift by 20 each case lies well above x = 1, so the old tie to the left leaf
        // must be gone, not merely joined by a new one.
        EXPECT_EQ(TiedSectors(&atomic->sectorTies), std::vector<WorldSector*>{&world.right});
        World::RemoveAtomic(&world.world, atomic);
        EXPECT_TRUE(ListLink::IsEmpty(&atomic->sectorTies));
        // Both ends are checked, because a tie left in the sector's list would still point to the
        // atomic destroyed two lines below.
        EXPECT_TRUE(ListLink::IsEmpty(&world.right.atomicTies));
        EXPECT_EQ(Atomic::GetWorld(atomic), nullptr);
        Atomic::Destroy(atomic);
    }
}

TEST_F(WorldTies, OnlyLocalLightsAreTiedAndTheyFollowTheirRadius)
{
    TestWorld world(true, 1.0f, -1.0f);
    for (int type : {kLightDirectional, kLightAmbient})
    {
        Light* light = Light::Create(type);
        Light::SetFrame(light, MakeFrame(0));
        // This radius would reach both leaves, so the empty tie list can only come from the
        // light's type.
        Light::SetRadius(light, 100.0f);
        World::AddLight(&world.world, light);
        Frame::SyncDirtyList();
        EXPECT_TRUE(ListLink::IsEmpty(&light->sectorTies)) << "type " << type;
        // Directional and ambient lights are kept in the world's global list, and the point light
        // further down in the local one. The link sits inside the light, and FromWorldLink leads
        // back from it to the object.
        EXPECT_EQ(Light::FromWorldLink(world.world.globalLights.next), light);
        World::RemoveLight(&world.world, light);
        EXPECT_TRUE(ListLink::IsEmpty(&world.world.globalLights));
        Light::Destroy(light);
    }
    Light* point = Light::Create(kLightPoint);
    Light::SetFrame(point, MakeFrame(-5));
    Light::SetRadius(point, 1.0f);
    World::AddLight(&world.world, point);
    Frame::SyncDirtyList();
    EXPECT_EQ(TiedSectors(&point->sectorTies), std::vector<WorldSector*>{&world.left});
    EXPECT_EQ(Light::FromWorldLink(world.world.localLights.next), point);
    Light::SetRadius(point, 10.0f);
    // A new radius reaches the ties at the next sync. Radius 1 around x = -5 ends at -4, left
    // only; radius 10 covers -15 to 5 and crosses -1, so the right leaf joins.
    Frame::SyncDirtyList();
    EXPECT_EQ(TiedSectors(&point->sectorTies).size(), 2u);
    EXPECT_EQ(TiedObjects(&world.right.lightTies), std::vector<void*>{point});
    // Destroying a light unties it (callers take it out of the world first).
    World::RemoveLight(&world.world, point);
    EXPECT_TRUE(ListLink::IsEmpty(&world.right.lightTies));
    Light::Destroy(point);
}

TEST_F(WorldTies, RemovingAClumpTwiceRecordsNotInWorld)
{
    TestWorld world(false);
    Clump* clump = Clump::Create();
    Atomic* atomic = Atomic::Create();
    Atomic::SetFrame(atomic, MakeFrame(0));
    Clump::AddAtomic(clump, atomic);
    Light* light = Light::Create(kLightPoint);
    Light::SetFrame(light, MakeFrame(0));
    Light::SetRadius(light, 1.0f);
    Clump::AddLight(clump, light);
    // Adding the clump brings its atomic and its light into the world with it, which the checks
    // below confirm one by one.
    ASSERT_EQ(World::AddClump(&world.world, clump), &world.world);
    Frame::SyncDirtyList();
    EXPECT_EQ(world.world.numClumps, 1);
    EXPECT_EQ(Clump::GetWorld(clump), &world.world);
    EXPECT_EQ(Atomic::GetWorld(atomic), &world.world);
    EXPECT_EQ(TiedObjects(&world.left.atomicTies), std::vector<void*>{atomic});
    EXPECT_EQ(TiedObjects(&world.left.lightTies), std::vector<void*>{light});

    // Puts the world's clump cursor on the link about to be taken out. The removal has to move it
    // off, or it would point into a clump no longer in the list; with no other clump left it lands
    // on the list head.
    world.world.currentClumpLink = &clump->worldLink;
    EXPECT_EQ(World::RemoveClump(&world.world, clump), &world.world);
    EXPECT_EQ(world.world.currentClumpLink, &world.world.clumps);
    EXPECT_EQ(world.world.numClumps, 0);
    EXPECT_TRUE(ListLink::IsEmpty(&world.left.atomicTies));
    EXPECT_TRUE(ListLink::IsEmpty(&world.left.lightTies));
    EXPECT_TRUE(ListLink::IsEmpty(&world.world.localLights));
    // Removing the clump also takes its light out of the world, not just out of the sector's ties.
    EXPECT_EQ(Light::GetWorld(light), nullptr);

    EXPECT_EQ(World::RemoveClump(&world.world, clump), nullptr);
    // The second removal must leave the world alone, return null and record an error, read back
    // here as a plug-in id and a code.
    Error e;
    Error::Get(&e);
    EXPECT_EQ(e.pluginId, 2);
    EXPECT_EQ(e.code, 4);
    // Destroys the atomic and the light along with the clump, so neither is destroyed separately.
    Clump::Destroy(clump);
}

TEST_F(WorldTies, DeviceRestoreMarksInstancedGeometriesForAFullReinstance)
{
    Geometry* geometry = Geometry::Create(3, 1, kGeometryPositions);
    ASSERT_NE(geometry, nullptr);
    // Nothing here has been drawn, so the geometry is put on the instance list by hand.
    InstanceList::AddGeometry(geometry);
    // Cleared first, so that the full lock mask found afterwards can only have been set by the
    // restore.
    geometry->lockedSinceInstance = 0;
    InstanceList::RestoreDevice();
    EXPECT_EQ(geometry->lockedSinceInstance, kGeometryLockAll);
    Geometry::Destroy(geometry);
    // Destroying the geometry also takes it off the list, so a later restore does not reach freed
    // memory.
    EXPECT_EQ(InstanceList::GetCount(), 0);
}

TEST_F(WorldTies, ObjectsLeftAtCloseAreFreedWithTheirTies)
{
    // TearDown checks that every block is freed; a tied atomic and light and a clump
    // holding a light must all go at engine close.
    static TestWorld world(true);
    Atomic* atomic = Atomic::Create();
    atomic->boundingSphere = {{0, 0, 0}, 2};
    Atomic::SetFrame(atomic, MakeFrame(0));
    World::AddAtomic(&world.world, atomic);
    Clump* clump = Clump::Create();
    Light* light = Light::Create(kLightSpot);
    // This clump never enters the world, so the close has to find it, and the light it holds,
    // without the world's help.
    Clump::AddLight(clump, light);
    Frame::SyncDirtyList();
    EXPECT_FALSE(ListLink::IsEmpty(&atomic->sectorTies));
    ShutDownEngine();
    // The world's record is static and outlives the engine, so its tie list can still be read; it
    // must not hold links into freed blocks.
    EXPECT_TRUE(ListLink::IsEmpty(&world.left.atomicTies));
    // The close has already freed the frames, and TearDown would otherwise destroy them a second
    // time.
    mFrames.clear();
}

// Stands in for a light's frame sync and reports failure by returning null.
FrameObject* FailingSync(FrameObject*)
{
    return nullptr;
}

// Runs as the plug-in's constructor on each new light and swaps in the failing sync. Returning the
// object tells the registry that the construction succeeded.
void* InstallFailingSync(void* object, int32_t, int32_t)
{
    static_cast<Light*>(object)->object.sync = FailingSync;
    return object;
}

/// A light plug-in registered before the world's makes the sync the world chains to fail.
class FailingLightSync : public StreamFixture
{
protected:
    void SetUp() override
    {
        // Calls the engine fixture's set-up directly, because this fixture has to place its own
        // registration between Init and Attach.
        EngineFixture::SetUp();
        ASSERT_NE(Engine::Init(TestMemory::Functions(), 0, 0), 0);
        // Constructors run in the order of registration. Registered before the world attaches,
        // this one sets its sync first, and the world's constructor then keeps it as the one to
        // call from its own. The other way round, the failing sync would simply replace the
        // world's.
        ASSERT_GE(Light::RegisterPlugin(4, 0x7F10, InstallFailingSync, nullptr, nullptr), 0);
        ASSERT_EQ(World::Attach(), 1);
        ASSERT_EQ(Engine::Open(&mWindow), 1);
        ASSERT_EQ(Engine::Start(), 1);
    }
};

TEST_F(FailingLightSync, AFailedFrameSyncIsReportedAsFailure)
{
    Light* light = Light::Create(kLightPoint);
    // Calls the sync directly, as the light has neither a frame nor a world. The null from the
    // inner sync must come back through the world's own and not be swallowed.
    EXPECT_EQ(light->object.sync(&light->object), nullptr);
    // The code has its top bit set, so it is cast to compare with the signed value that TakeError
    // returns.
    EXPECT_EQ(TakeError(), int32_t(0x80000016));
    Light::Destroy(light);
}

} // namespace
