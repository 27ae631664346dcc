// Tests of clumps and atomics: clump streams from the tool writer read back with their
// frames, geometries, atomics, lights and cameras; cloning, rendering, instancing, world
// spheres, refused indices and damaged streams.
#include "clump.h"
#include "clumpwriter.h"
#include "engine.h"
#include "error.h"
#include "frame.h"
#include "geometry.h"
#include "light.h"
#include "worldfixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using Clumps = WorldFixture;

/// One triangle whose morph target 0 has the given sphere radius.
GeometryDescription Triangle(float radius, int32_t targets = 1)
{
    GeometryDescription d;
    d.format = kGeometryPositions;
    d.numVertices = 3;
    d.triangles = {{0, 1, 2, 0}};
    // The radius grows with the target index, so Triangle(2, 3) has radii 2, 4 and 6. The
    // positions are the same in each target and there are no normals.
    for (int32_t t = 0; t < targets; ++t)
        d.targets.push_back({{0, 0, 0, radius * float(t + 1)}, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}});
    d.materials = {GeometryDescription::Material{}};
    d.listEntries = {0};
    return d;
}

/// Frame 0 at the origin, frame 1 under it at x 10, frame 2 under frame 1 scaled by 2 on x;
/// three atomics (geometries of radius 1, 2, 1) on frames 0, 1, 2; a point light on frame
/// 1 and a camera on frame 2.
ClumpDescription Model()
{
    ClumpDescription c;
    ClumpDescription::Frame f0, f1, f2;
    // Element 9 is the x of the position, after the nine elements of the three axes. Frame 2 adds
    // no offset of its own, so it also lies at x 10 in the world.
    f1.rows[9] = 10;
    f1.parent = 0;
    f2.rows[0] = 2;
    f2.parent = 1;
    c.frames = {f0, f1, f2};
    c.geometries = {Triangle(1), Triangle(2)};
    for (int i = 0; i < 3; ++i)
    {
        ClumpDescription::Atomic a;
        a.frame = i;
        // Atomics 0 and 2 share geometry 0, which the reference count checks rely on.
        a.geometry = i == 1 ? 1 : 0;
        c.atomics.push_back(a);
    }
    ClumpDescription::Light light;
    light.frame = 1;
    light.radius = 50;
    c.lights = {light};
    ClumpDescription::Camera camera;
    camera.frame = 2;
    camera.farPlane = 99;
    c.cameras = {camera};
    return c;
}

// Returns null both when the stream holds no clump chunk (type 16) and when reading it is refused.
// The stream is closed either way, and the caller owns a returned clump.
Clump* ReadClump(std::vector<uint8_t>& bytes)
{
    Stream* in = OpenReader(bytes);
    Clump* clump = nullptr;
    if (Stream::FindChunk(in, 16, nullptr, nullptr))
        clump = Clump::StreamRead(in);
    Stream::Close(in, nullptr);
    return clump;
}

// Gives the atomics in list order, which is the reverse of stream order for a clump just read. The
// vector travels through the data pointer because a lambda used as a plain callback cannot
// capture.
std::vector<Atomic*> AtomicsOf(Clump* clump)
{
    std::vector<Atomic*> out;
    Clump::ForAllAtomics(
        clump,
        [](Atomic* a, void* d)
        {
            // The callback returns the atomic, not null, so that the walk goes on to the next.
            static_cast<std::vector<Atomic*>*>(d)->push_back(a);
            return a;
        },
        &out);
    return out;
}

/// The frame's x position in the world, which tells the model's three frames apart.
float WorldX(Frame* frame)
{
    return Frame::GetWorldMatrix(frame)->pos.x;
}

TEST_F(Clumps, WrittenClumpsReadBackInReverseStreamOrderAndClonesRestoreIt)
{
    std::vector<uint8_t> bytes = ClumpWriter::Write(Model());
    Clump* clump = ReadClump(bytes);
    ASSERT_NE(clump, nullptr);
    std::vector<Atomic*> atomics = AtomicsOf(clump);
    ASSERT_EQ(atomics.size(), 3u);
    // Stream order was frames 0, 1, 2: the list holds them the other way round.
    EXPECT_EQ(atomics[0]->object.frame->parent->parent, clump->frame);
    EXPECT_EQ(atomics[1]->object.frame->parent, clump->frame);
    EXPECT_EQ(atomics[2]->object.frame, clump->frame);
    EXPECT_EQ(atomics[1]->boundingSphere.radius, 2.0f);
    // Stream atomics 2 and 0, now first and last in the list, name the same geometry index and so
    // share one object.
    EXPECT_EQ(atomics[0]->geometry, atomics[2]->geometry);
    // The list's own references are gone: only the atomics hold the geometries.
    EXPECT_EQ(atomics[0]->geometry->refCount, 2);
    EXPECT_EQ(atomics[1]->geometry->refCount, 1);
    for (Atomic* a : atomics)
    {
        EXPECT_EQ(a->clump, clump);
        EXPECT_EQ(a->object.flags, 5);
        EXPECT_EQ(a->renderCallback, Atomic::DefaultRender);
    }

    std::vector<Light*> lights;
    Clump::ForAllLights(
        clump,
        [](Light* l, void* d)
        {
            static_cast<std::vector<Light*>*>(d)->push_back(l);
            return l;
        },
        &lights);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0]->radius, 50.0f);
    EXPECT_EQ(lights[0]->object.frame, atomics[1]->object.frame);
    EXPECT_EQ(*Clump::LightClump(lights[0]), clump);
    std::vector<Camera*> cameras;
    Clump::ForAllCameras(
        clump,
        [](Camera* c, void* d)
        {
            static_cast<std::vector<Camera*>*>(d)->push_back(c);
            return c;
        },
        &cameras);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0]->farPlane, 99.0f);
    // The camera was written on frame 2, as was the last atomic of the stream, which now heads the
    // list.
    EXPECT_EQ(cameras[0]->object.frame, atomics[0]->object.frame);

    Clump* copy = Clump::Clone(clump);
    ASSERT_NE(copy, nullptr);
    std::vector<Atomic*> copies = AtomicsOf(copy);
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_NE(copy->frame, clump->frame);
    // Back in stream order, each on the copy of its source's frame.
    const float expectedX[3] = {0, 10, 10};
    for (size_t i = 0; i < 3; ++i)
    {
        // Reading and cloning each reverse the list, so copy i pairs with source 2 - i. The
        // geometry is shared, not duplicated.
        EXPECT_EQ(copies[i]->geometry, atomics[2 - i]->geometry);
        EXPECT_EQ(Frame::GetRoot(copies[i]->object.frame), copy->frame);
        EXPECT_FLOAT_EQ(WorldX(copies[i]->object.frame), expectedX[i]);
        EXPECT_EQ(copies[i]->boundingSphere.radius, atomics[2 - i]->boundingSphere.radius);
        EXPECT_EQ(copies[i]->clump, copy);
    }
    // Two references from the source atomics and two from their copies.
    EXPECT_EQ(atomics[0]->geometry->refCount, 4);
    // The source hierarchy has its own roots again.
    EXPECT_EQ(Frame::GetRoot(atomics[0]->object.frame), clump->frame);
    EXPECT_EQ(AtomicsOf(copy).size(), 3u);
    int lightCount = 0;
    Clump::ForAllLights(
        copy,
        [](Light* l, void* d)
        {
            ++*static_cast<int*>(d);
            return l;
        },
        &lightCount);
    // The source has a light, but cloning copies only the atomics and their frames.
    EXPECT_EQ(lightCount, 0);
    Clump::Destroy(copy);
    // Destroying the copy gives back exactly the references it took.
    EXPECT_EQ(atomics[0]->geometry->refCount, 2);
    Clump::Destroy(clump);
}

TEST_F(Clumps, AScaledFrameScalesTheWorldRadiusAndAnOrthonormalOneKeepsIt)
{
    std::vector<uint8_t> bytes = ClumpWriter::Write(Model());
    Clump* clump = ReadClump(bytes);
    ASSERT_NE(clump, nullptr);
    std::vector<Atomic*> atomics = AtomicsOf(clump);
    // The first atomic uses the geometry of radius 1 on the frame scaled by 2. Scaling x alone is
    // enough to double the radius of the whole sphere.
    const Sphere* scaled = Atomic::GetWorldBoundingSphere(atomics[0]);
    EXPECT_FLOAT_EQ(scaled->radius, 2.0f);
    EXPECT_FLOAT_EQ(scaled->centre.x, 10.0f);
    // This one has radius 2 on a frame that only moves it, so the radius is kept and only the
    // centre shifts.
    const Sphere* moved = Atomic::GetWorldBoundingSphere(atomics[1]);
    EXPECT_FLOAT_EQ(moved->radius, 2.0f);
    EXPECT_FLOAT_EQ(moved->centre.x, 10.0f);
    EXPECT_FLOAT_EQ(Atomic::GetWorldBoundingSphere(atomics[2])->radius, 1.0f);
    Clump::Destroy(clump);
}

TEST_F(Clumps, WithoutAGeometryListEachAtomicReadsItsOwn)
{
    ClumpDescription c = Model();
    c.geometries.clear();
    // The radii are 3, 6 and 9 in stream order, so after reading the first atomic in the list has
    // 9 and the last has 3.
    for (size_t i = 0; i < c.atomics.size(); ++i)
        c.atomics[i].ownGeometry = Triangle(float(i + 1) * 3);
    std::vector<uint8_t> bytes = ClumpWriter::Write(c);
    Clump* clump = ReadClump(bytes);
    ASSERT_NE(clump, nullptr);
    std::vector<Atomic*> atomics = AtomicsOf(clump);
    ASSERT_EQ(atomics.size(), 3u);
    EXPECT_EQ(atomics[0]->boundingSphere.radius, 9.0f);
    EXPECT_EQ(atomics[2]->boundingSphere.radius, 3.0f);
    // An atomic that read its own geometry holds the only reference to it.
    EXPECT_EQ(atomics[0]->geometry->refCount, 1);
    Clump::Destroy(clump);
}

TEST_F(Clumps, IndicesOutsideTheirListsAreRefused)
{
    struct Case
    {
        const char* what;
        // A plain function pointer, so the lambdas in the table take no captures and work only on
        // the description passed in.
        void (*spoil)(ClumpDescription&);
    };
    // The model has frames 0 to 2 and geometries 0 and 1. The cases take indices just past the
    // end, such as frame 3 and geometry 2, as well as negative ones; a parent of -1 makes a frame
    // a root.
    const Case cases[] = {
        {"atomic frame", [](ClumpDescription& c) { c.atomics[1].frame = 3; }},
        {"atomic frame below 0", [](ClumpDescription& c) { c.atomics[2].frame = -1; }},
        {"atomic geometry", [](ClumpDescription& c) { c.atomics[0].geometry = 2; }},
        {"light frame", [](ClumpDescription& c) { c.lights[0].frame = 7; }},
        {"camera frame", [](ClumpDescription& c) { c.cameras[0].frame = -2; }},
        {"second root frame", [](ClumpDescription& c) { c.frames[2].parent = -1; }},
    };
    for (const Case& k : cases)
    {
        // Each case starts from a fresh model, so just one thing is wrong with the stream.
        ClumpDescription c = Model();
        k.spoil(c);
        std::vector<uint8_t> bytes = ClumpWriter::Write(c);
        EXPECT_EQ(ReadClump(bytes), nullptr) << k.what;
        Error e;
        Error::Get(&e);
        EXPECT_EQ(e.code, kErrStreamRead) << k.what;
    }
}

// A second root is freed with the frames under it: the roots are found before any goes,
// since a freed root's child is still in the list.
TEST_F(Clumps, ASecondRootFrameWithChildrenIsFreedOnce)
{
    for (const FreeListMode& mode : kFreeListModes)
    {
        SCOPED_TRACE(mode.name);
        // Starts the engine again in this free list mode, so the same failure is run through each
        // way of freeing.
        Restart(mode.flags);
        ClumpDescription c = Model();
        c.frames[1].parent = -1; // frame 2 stays under frame 1
        // Only the atomic on frame 0 is left, and the lights and cameras go too, so the second
        // root is the only reason to refuse the stream.
        c.atomics.resize(1);
        c.lights.clear();
        c.cameras.clear();
        std::vector<uint8_t> bytes = ClumpWriter::Write(c);
        // Counted just before the read, so the comparison covers only what the read allocates.
        size_t live = TestMemory::live.size();
        EXPECT_EQ(ReadClump(bytes), nullptr);
        EXPECT_EQ(TakeError(), kErrStreamRead);
        // With free lists, a freed frame may stay inside its list's block and the live count says
        // nothing. Without them each freed frame goes straight back to the test allocator.
        if (mode.flags & kEngineNoFreeLists)
        {
            EXPECT_EQ(TestMemory::live.size(), live) << "every frame read is freed";
        }
    }
}

TEST_F(Clumps, ACloneStopsAtAnAtomicWithoutAFrame)
{
    std::vector<uint8_t> bytes = ClumpWriter::Write(Model());
    Clump* clump = ReadClump(bytes);
    ASSERT_NE(clump, nullptr);
    // The middle atomic leaves its frame: the one before it is copied, the rest are not.
    Atomic* middle = AtomicsOf(clump)[1];
    // Leaves the atomic in the clump but without a frame, so the clone finds no frame copy to put
    // it on.
    Atomic::SetFrame(middle, nullptr);
    Clump* copy = Clump::Clone(clump);
    // The clone is still returned, holding what was copied before the stop; the error is the sign
    // that it is incomplete. The caller must destroy it as usual.
    ASSERT_NE(copy, nullptr);
    Error e;
    Error::Get(&e);
    EXPECT_EQ(e.pluginId, 2);
    EXPECT_EQ(e.code, 5);
    std::vector<Atomic*> copies = AtomicsOf(copy);
    // The walk meets the list's first atomic, then the frameless one. The third has a frame, yet
    // it is not copied either.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->geometry, AtomicsOf(clump)[0]->geometry);
    Clump::Destroy(copy);
    Clump::Destroy(clump);
}

// Counts calls across both render callbacks below. Tests set it to 0 before each render.
int sRendered = 0;
Atomic* CountRender(Atomic* atomic)
{
    ++sRendered;
    return atomic;
}
// Counts before failing, so a failed attempt is seen as a call too.
Atomic* FailRender(Atomic*)
{
    ++sRendered;
    return nullptr;
}

TEST_F(Clumps, RenderCallsEveryRenderableAtomicAndReportsAFailure)
{
    std::vector<uint8_t> bytes = ClumpWriter::Write(Model());
    Clump* clump = ReadClump(bytes);
    ASSERT_NE(clump, nullptr);
    std::vector<Atomic*> atomics = AtomicsOf(clump);
    for (Atomic* a : atomics)
        a->renderCallback = CountRender;
    sRendered = 0;
    EXPECT_EQ(Clump::Render(clump), clump);
    EXPECT_EQ(sRendered, 3);
    // The failing atomic is first in the list and the last one loses its render flag. Two calls
    // therefore show that rendering goes on to the middle atomic after the failure, while the
    // clump's result is still null.
    atomics[0]->renderCallback = FailRender;
    // The cast is needed because the complement of the flag is an int, wider than the flags byte.
    atomics[2]->object.flags &= uint8_t(~kAtomicRender);
    sRendered = 0;
    EXPECT_EQ(Clump::Render(clump), nullptr);
    EXPECT_EQ(sRendered, 2);
    Clump::Destroy(clump);
}

// The geometry flags as they stand during the render call. They have to be caught there, because
// Atomic::Instance changes them again before it returns.
uint32_t sSeenFlags = 0;
Atomic* NoteFlags(Atomic* atomic)
{
    sSeenFlags = atomic->geometry->flags;
    return atomic;
}

TEST_F(Clumps, InstanceTakesOnlyOneTargetGeometriesAndMarksThemNative)
{
    ClumpDescription c = Model();
    // Gives the middle atomic's geometry a second morph target, while the other two atomics keep a
    // geometry with one.
    c.geometries[1] = Triangle(2, 2);
    std::vector<uint8_t> bytes = ClumpWriter::Write(c);
    Clump* clump = ReadClump(bytes);
    ASSERT_NE(clump, nullptr);
    std::vector<Atomic*> atomics = AtomicsOf(clump);
    for (Atomic* a : atomics)
        a->renderCallback = NoteFlags;
    // Zero means that the callback did not run; the refused atomic must leave it so.
    sSeenFlags = 0;
    uint32_t before = atomics[1]->geometry->flags;
    // Refusal comes before any work: nothing is rendered and the flags are not touched.
    EXPECT_EQ(Atomic::Instance(atomics[1]), 0);
    EXPECT_EQ(sSeenFlags, 0u);
    EXPECT_EQ(atomics[1]->geometry->flags, before);

    EXPECT_EQ(Atomic::Instance(atomics[0]), 1);
    // During the render call the geometry is instance-only and not yet native. Afterwards it is
    // the other way round.
    EXPECT_EQ(sSeenFlags & (kGeometryInstanceOnly | kGeometryNative), kGeometryInstanceOnly);
    EXPECT_EQ(atomics[0]->geometry->flags & (kGeometryInstanceOnly | kGeometryNative), kGeometryNative);
    sSeenFlags = 0;
    // Reports success even though nothing is rendered this time.
    EXPECT_EQ(Atomic::Instance(atomics[0]), 1);
    EXPECT_EQ(sSeenFlags, 0u) << "a native geometry is not instanced again";
    Clump::Destroy(clump);
}

TEST_F(Clumps, InterpolatorTargetsPastTheGeometryTakeTargetZero)
{
    ClumpDescription c = Model();
    c.geometries[1] = Triangle(2, 3); // radii 2, 4, 6
    std::vector<uint8_t> bytes = ClumpWriter::Write(c);
    Clump* clump = ReadClump(bytes);
    ASSERT_NE(clump, nullptr);
    // The middle atomic is on the frame that only moves, so the world radius equals the
    // interpolated one.
    Atomic* atomic = AtomicsOf(clump)[1];
    const struct
    {
        int16_t start, end;
        float position, radius;
    } cases[] = {{1, 2, 0.5f, 5.0f}, {2, 2, 0.0f, 6.0f}, {1, 3, 0.5f, 2.0f}, {5, 5, 0.0f, 2.0f}};
    for (const auto& k : cases)
    {
        atomic->interpolator.startTarget = k.start;
        atomic->interpolator.endTarget = k.end;
        atomic->interpolator.position = k.position;
        // The sphere is recomputed only on request, and writing the fields directly does not ask
        // for it.
        atomic->interpolator.flags |= kInterpolatorSphereDirty;
        EXPECT_FLOAT_EQ(Atomic::GetWorldBoundingSphere(atomic)->radius, k.radius) << k.start << " " << k.end;
    }
    Clump::Destroy(clump);
}

TEST_F(Clumps, ACopyOfAClumpInAWorldJoinsThatWorld)
{
    // Declared before the clumps and destroyed at the end of the test, so both clumps must have
    // left it by then.
    TestWorld world(true);
    std::vector<uint8_t> bytes = ClumpWriter::Write(Model());
    Clump* clump = ReadClump(bytes);
    ASSERT_NE(clump, nullptr);
    // The clump joins the world before it is cloned, since the copy takes its world from the
    // source.
    World::AddClump(&world.world, clump);
    Clump* copy = Clump::Clone(clump);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Clump::GetWorld(copy), &world.world);
    EXPECT_EQ(world.world.numClumps, 2);
    std::vector<Clump*> listed;
    World::ForAllClumps(
        &world.world,
        [](Clump* c, void* d)
        {
            static_cast<std::vector<Clump*>*>(d)->push_back(c);
            return c;
        },
        &listed);
    // The newest clump comes first in the world's list.
    EXPECT_EQ(listed, (std::vector<Clump*>{copy, clump}));
    for (Atomic* a : AtomicsOf(copy))
        EXPECT_EQ(Atomic::GetWorld(a), &world.world);
    for (Clump* c : {copy, clump})
    {
        // A clump leaves the world before it is destroyed, so the world never lists a freed clump.
        World::RemoveClump(&world.world, c);
        Clump::Destroy(c);
    }
}

int sRightsCalls = 0;
uint32_t sRightsExtra = 0;
void* sRightsObject = nullptr;
int sPostReads = 0;

// Records the object and the extra value from the stream so that the test can check what was
// passed on.
int32_t TakeRights(void* object, int32_t, int32_t, uint32_t extra)
{
    ++sRightsCalls;
    sRightsExtra = extra;
    sRightsObject = object;
    return 1;
}

// Counts objects whose reading has finished, and hands the object back as success.
void* CountPostRead(void* object, int32_t, int32_t)
{
    ++sPostReads;
    return object;
}

/// An atomic plug-in that owns the rendering of atomics whose rights record names it.
class AtomicRights : public StreamFixture
{
protected:
    void SetUp() override
    {
        // Calls the engine fixture's set-up directly, because the plug-in has to be registered
        // between Init and Open. The rest of the start-up is therefore done here step by step.
        EngineFixture::SetUp();
        ASSERT_NE(Engine::Init(TestMemory::Functions(), 0, 0), 0);
        ASSERT_EQ(World::Attach(), 1);
        // Adds no bytes to the atomic and needs no constructor, destructor or copy function. The
        // two callbacks below can be set only once this id is registered.
        ASSERT_GE(Atomic::RegisterPlugin(0, 0x7F21, nullptr, nullptr, nullptr), 0);
        ASSERT_GE(Atomic::SetPluginRenderOwnerCallback(0x7F21, TakeRights), 0);
        ASSERT_GE(Atomic::SetPluginPostReadCallback(0x7F21, CountPostRead), 0);
        ASSERT_EQ(Engine::Open(&mWindow), 1);
        ASSERT_EQ(Engine::Start(), 1);
        // Set back here because the counters outlive a test.
        sRightsCalls = sPostReads = 0;
    }
};

TEST_F(AtomicRights, AStoredRightsRecordCallsItsPluginAfterTheExtension)
{
    ClumpDescription c = Model();
    // Rights sub-chunk {plug-in 0x7F21, extra 0x55} on the middle atomic only.
    c.atomics[1].extension = {31, 0, 0, 0, 8, 0, 0, 0, 0x03, 0x00, 0xC1, 0xDB, 0x21, 0x7F, 0, 0, 0x55, 0, 0, 0};
    const uint32_t stamp = LibraryStamp::Encode(0x36003, 0xFFFF);
    // Writes the encoded stamp over bytes 8 to 11 of the header, lowest byte first, so that it
    // matches what the library itself encodes.
    for (int i = 0; i < 4; ++i)
        c.atomics[1].extension[8 + size_t(i)] = uint8_t(stamp >> (8 * i));
    std::vector<uint8_t> bytes = ClumpWriter::Write(c);
    Clump* clump = ReadClump(bytes);
    ASSERT_NE(clump, nullptr);
    // Every atomic gets the post-read call, but only the one with a rights record gets the rights
    // call.
    EXPECT_EQ(sPostReads, 3);
    EXPECT_EQ(sRightsCalls, 1);
    EXPECT_EQ(sRightsExtra, 0x55u);
    // The middle atomic keeps its place when the list is reversed, so index 1 is still the one
    // given the record.
    EXPECT_EQ(sRightsObject, AtomicsOf(clump)[1]);
    Clump::Destroy(clump);
}

TEST_F(Clumps, MutatedStreamsAreRefusedOrReadWithoutACrash)
{
    ClumpDescription c = Model();
    // Adds stored meshes, so the damage also reaches the code that reads mesh counts and indices.
    c.geometries[0].extension = GeometryWriter::WriteMeshExtension(0, {{0, {0, 1, 2}}});
    const std::vector<uint8_t> good = ClumpWriter::Write(c);
    // A second layout with the geometries inside the atomics, which takes a different path through
    // the reader.
    ClumpDescription own = Model();
    own.geometries.clear();
    for (auto& a : own.atomics)
        a.ownGeometry = Triangle(1);
    const std::vector<uint8_t> inline_ = ClumpWriter::Write(own);
    for (const std::vector<uint8_t>* source : {&good, &inline_})
    {
        {
            std::vector<uint8_t> copy = *source;
            Clump* clump = ReadClump(copy);
            // The undamaged stream must read, or the refusals below would say nothing about the
            // damage.
            ASSERT_NE(clump, nullptr);
            Clump::Destroy(clump);
        }
        // Every fourth byte: the counts, indices and sizes are all word-aligned.
        for (size_t at = 12; at < source->size(); at += (at % 4 == 0 ? 1 : 3))
            for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x80), uint8_t(0x03)})
            {
                // The offsets go 12, 13, 16, 17 and so on, the two low bytes of each little-endian
                // word. A fresh copy each time means that exactly one byte is set.
                std::vector<uint8_t> bytes = *source;
                bytes[at] = value;
                // Either outcome is accepted, since some bytes can change without making the
                // stream invalid. A clump that does come back must also survive being destroyed.
                if (Clump* clump = ReadClump(bytes))
                    Clump::Destroy(clump);
                TakeError();
            }
        for (size_t cut = 0; cut < source->size(); cut += 5)
        {
            std::vector<uint8_t> bytes(source->begin(), source->begin() + long(cut));
            // A cut stream must be refused whatever its length, including the empty one at cut 0,
            // where no chunk is found.
            EXPECT_EQ(ReadClump(bytes), nullptr) << cut;
            TakeError();
        }
    }
}

} // namespace
