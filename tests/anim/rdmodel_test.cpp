// The model resource: pruning of what no node names, node numbering, binding to a skeleton,
// one clump per user and one shared skeleton.
#include "anim_fixture.h"

#include "animation.h"
#include "clump.h"
#include "clumpwriter.h"
#include "frame.h"
#include "geometry.h"
#include "hbresource.h"
#include "hierarchy.h"
#include "hierarchywriter.h"
#include "rdmodel.h"
#include "rdprofile.h"
#include "rdskeleton.h"
#include "skeletonwriter.h"
#include "skin.h"
#include "skinwriter.h"
#include "stdkey.h"
#include "stream.h"
#include "wrenderer.h"

#include <vector>

namespace rdmodel_test
{
namespace
{

namespace
{

using animtest::AnimTest;
using animtest::WriteText;

// Builds the smallest geometry these tests need: three vertices, one triangle, one material and
// positions as its only format flag. The 1.0f is the radius of its bounding sphere, which lets the
// model's sphere come out larger than zero.
GeometryDescription Triangle()
{
    GeometryDescription d;
    d.format = kGeometryPositions;
    d.numVertices = 3;
    d.triangles = {{0, 1, 2, 0}};
    d.targets.push_back({{0, 0, 0, 1.0f}, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}});
    d.materials = {GeometryDescription::Material{}};
    d.listEntries = {0};
    return d;
}

/// Frame 0 (the clump's, no id); bone frames 1 (id 10, the hierarchy), 2 (id 20) and 3
/// (id 30) under it; frame 4 without id under bone 10 holding an atomic; frame 5 without id
/// and empty under bone 30. Atomics on frames 2, 4 and 0.
ClumpDescription Model()
{
    ClumpDescription c;
    c.frames.resize(6);
    c.frames[1].parent = 0;
    // Elements 9 to 11 of the rows hold the translation, so this moves bone 10 five units along x
    // from the clump's frame.
    c.frames[1].rows[9] = 5.0f;
    // The ids 10, 20 and 30 differ from the node positions 0, 1 and 2, so a test can tell whether
    // SetClump has renumbered them. The push and pop flags describe the same tree as the frame
    // parents: 20 and 30 are siblings under 10.
    c.frames[1].extension = HierarchyWriter::FrameExtension(
        10, {{10, 0}, {20, kHierarchyPush | kHierarchyPop}, {30, kHierarchyPop}}, 0);
    c.frames[2].parent = 1;
    c.frames[2].extension = HierarchyWriter::FrameExtension(20);
    c.frames[3].parent = 1;
    c.frames[3].extension = HierarchyWriter::FrameExtension(30);
    c.frames[4].parent = 1;
    c.frames[5].parent = 3;
    c.geometries = {Triangle()};
    // Only frame 2 carries a node id. The atomics on frames 4 and 0 are there to be pruned.
    for (int frame : {2, 4, 0})
    {
        ClumpDescription::Atomic a;
        a.frame = frame;
        c.atomics.push_back(a);
    }
    return c;
}

/// A skinned model as content ships it: frame 0 (the clump's), bone 10 (the hierarchy's
/// root) under it and bone 11 under that; a skinned strip on bone 10 and a plain triangle on
/// bone 11.
ClumpDescription SkinnedModel()
{
    ClumpDescription c;
    c.frames.resize(3);
    c.frames[1].parent = 0;
    c.frames[1].extension = SkinWriter::FrameHierarchy(10, {{10, 0}, {11, kHierarchyPop}});
    c.frames[2].parent = 1;
    c.frames[2].rows[9] = 1.0f;
    c.frames[2].extension = SkinWriter::FrameNode(11);
    GeometryDescription strip = Triangle();
    SkinDescription skin;
    skin.boneCount = 2;
    // The first index of each vertex goes with its first weight. Vertex 0 follows bone 0 fully,
    // vertex 1 follows bone 1 fully, and vertex 2 is split half and half between bones 0 and 1.
    skin.boneIndices = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    skin.weights = {{1, 0, 0, 0}, {1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}};
    // The second matrix has -1 where frame 2 has its offset of 1, so it undoes the bind position
    // of bone 11. Change one and the other must follow.
    skin.inverseMatrices = {{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1, -1, 0, 0}};
    strip.extension = SkinWriter::Current(skin);
    c.geometries = {strip, Triangle()};
    // Pairs geometry i with frame 1 + i: the skinned strip goes on bone 10 and the plain triangle
    // on bone 11.
    for (int i : {0, 1})
    {
        ClumpDescription::Atomic a;
        a.frame = 1 + i;
        a.geometry = i;
        c.atomics.push_back(a);
    }
    return c;
}

// Reads the first clump chunk found in the bytes, or returns null when the stream does not open or
// holds no such chunk. The bytes are taken by value because the memory block needs a writable
// pointer, and they stay alive until the stream is closed.
Clump* ReadClump(std::vector<uint8_t> bytes)
{
    MemoryBlock block = {bytes.data(), uint32_t(bytes.size())};
    Stream* stream = Stream::Open(kStreamMemory, kStreamRead, &block);
    Clump* clump = nullptr;
    if (stream && Stream::FindChunk(stream, RdModel::kClumpChunk, nullptr, nullptr))
        clump = Clump::StreamRead(stream);
    if (stream)
        Stream::Close(stream, nullptr);
    return clump;
}

// The callback captures nothing, so the counter travels through the data pointer. The comma
// expression adds one and then hands back the atomic.
int CountAtomics(Clump* clump)
{
    int n = 0;
    Clump::ForAllAtomics(
        clump, [](Atomic* a, void* data) -> Atomic* { return ++*static_cast<int*>(data), a; }, &n);
    return n;
}

class RdModelTest : public AnimTest
{
};

// Follows one clump through SetClump: three atomics become one, six frames become four, and the
// ids 10, 20 and 30 become 0, 1 and 2.
TEST_F(RdModelTest, SetClumpPrunesWhatNoNodeNamesAndNumbersTheNodes)
{
    Clump* clump = ReadClump(ClumpWriter::Write(Model()));
    ASSERT_NE(clump, nullptr);
    ASSERT_EQ(CountAtomics(clump), 3);
    ASSERT_EQ(Frame::CountHierarchy(clump->frame), 6);
    // The renderer's count is not tied to this model, so the later checks compare against this
    // starting value instead of a fixed number.
    const int32_t registered = WRenderer::GetRegisteredClumpCount();

    RdModel model;
    // A null clump is refused with 0, and the model can still take a real clump afterwards.
    EXPECT_EQ(model.SetClump(nullptr), 0);
    ASSERT_EQ(model.SetClump(clump), 1);
    EXPECT_EQ(CountAtomics(clump), 1) << "the atomics on frames 4 and 0 are gone";
    EXPECT_EQ(Frame::CountHierarchy(clump->frame), 4) << "the clump's frame and the three bones stay";
    Clump::ForAllAtomics(
        clump,
        [](Atomic* a, void*) -> Atomic*
        {
            // Node ids are now positions in the hierarchy: id 20 was the second node, so it reads
            // as 1.
            EXPECT_EQ(HierarchyFrame::GetAnimNodeId(a->object.frame), 1) << "on the bone that was id 20";
            EXPECT_TRUE(a->object.flags & kAtomicCollisionTest);
            EXPECT_FALSE(a->geometry->flags & kGeometryLight);
            return a;
        },
        nullptr);

    Hierarchy* h = model.GetHierarchy();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->nodeCount, 3);
    // The id is held both in the hierarchy's node and on the frame itself, and the two must agree
    // after renumbering.
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(h->nodes[i].nodeId, i);
        ASSERT_NE(h->nodes[i].frame, nullptr);
        EXPECT_EQ(HierarchyFrame::GetAnimNodeId(h->nodes[i].frame), i);
    }
    EXPECT_EQ(h->flags, kHierarchyUpdateModelling);
    EXPECT_EQ(h->interpolator->apply, StdKeyFrame::Scheme()->apply) << "the standard keyframe scheme";
    EXPECT_EQ(WRenderer::GetRegisteredClumpCount(), registered + 1);
    EXPECT_GT(model.GetBoundingSphere().radius, 0.0f);
    EXPECT_EQ(model.mInUse, 1);

    // A new clump replaces the old one, which the renderer no longer measures.
    ASSERT_EQ(model.SetClump(ReadClump(ClumpWriter::Write(Model()))), 1);
    EXPECT_EQ(WRenderer::GetRegisteredClumpCount(), registered + 1);
}

// What one walk over a clump's atomics finds. skinnedCount tells a skinned atomic that has no
// hierarchy from a clump with no skinned atomic, since the pointer is null in both cases.
struct SkinBinding
{
    Hierarchy* skinned = nullptr;
    Hierarchy* plain = nullptr;
    int skinnedCount = 0;
};

// Sorts each atomic by whether its geometry has a skin and notes the hierarchy it is bound to.
// With several atomics of one kind, the last one visited is kept.
SkinBinding Binding(Clump* clump)
{
    SkinBinding b;
    Clump::ForAllAtomics(
        clump,
        [](Atomic* a, void* data) -> Atomic*
        {
            auto* out = static_cast<SkinBinding*>(data);
            if (SkinGeometry::GetSkin(a->geometry))
                out->skinned = SkinAtomic::GetSkinHierarchy(a), ++out->skinnedCount;
            else
                out->plain = SkinAtomic::GetSkinHierarchy(a);
            return a;
        },
        &b);
    return b;
}

TEST_F(RdModelTest, SkinnedAtomicsAreGivenTheModelsOwnHierarchy)
{
    // The same bytes serve twice: first read straight from memory, then written to disk for the
    // resource manager.
    const std::vector<uint8_t> mdl = ClumpWriter::Write(SkinnedModel());
    RdModel model;
    ASSERT_EQ(model.SetClump(ReadClump(mdl)), 1);
    ASSERT_NE(model.GetHierarchy(), nullptr);
    ASSERT_EQ(model.GetHierarchy()->nodeCount, 2);
    SkinBinding b = Binding(model.GetClump());
    EXPECT_EQ(b.skinnedCount, 1);
    EXPECT_EQ(b.skinned, model.GetHierarchy());
    EXPECT_EQ(b.plain, nullptr) << "an atomic without a skin is not bound";

    // A second user's clone is posed by its own hierarchy, not the one it was copied from.
    WriteText("skinned.mdl", std::string(mdl.begin(), mdl.end()));
    HbResourceManager* manager = HbResourceManager::Instance();
    manager->AddPath("A_SKINNED_MDL", "skinned.mdl");
    auto* first = HbCastTo<RdModel>(manager->GetResource("A_SKINNED_MDL"));
    auto* second = HbCastTo<RdModel>(manager->GetResource("A_SKINNED_MDL"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // This must hold first: if both users had the same hierarchy, the two binding checks below
    // could not tell a correct clone from one still tied to its source.
    ASSERT_NE(first->GetHierarchy(), second->GetHierarchy());
    EXPECT_EQ(Binding(first->GetClump()).skinned, first->GetHierarchy());
    EXPECT_EQ(Binding(second->GetClump()).skinned, second->GetHierarchy());
    first->Release();
    second->Release();
    manager->RemovePath("A_SKINNED_MDL");
}

// Binding replaces the node numbers 0, 1, 2 with the skeleton's bone ids, matched by position. The
// model has three nodes and the skeleton two bones, so the last node has no partner.
TEST_F(RdModelTest, BindSkeletonStopsAtTheSkeletonsBones)
{
    RdModel model;
    ASSERT_EQ(model.SetClump(ReadClump(ClumpWriter::Write(Model()))), 1);
    RdSkeleton skeleton;
    // A null profile list writes the bone chunk alone, which is enough here because binding is
    // checked through bone ids.
    HbMChunkStream stream(new VectorStreamBuf(SkeletonWriter::Bytes({"Pelvis", "Head"}, nullptr)));
    skeleton.Read(&stream);
    ASSERT_EQ(skeleton.GetBoneCount(), 2);
    model.BindSkeleton(&skeleton);
    Hierarchy* h = model.GetHierarchy();
    EXPECT_EQ(h->nodes[0].nodeId, 3);
    EXPECT_EQ(h->nodes[1].nodeId, 27);
    EXPECT_EQ(h->nodes[2].nodeId, 0) << "no bone 2: id 0";
}

// Contrasts the two kinds of resource: asking twice for a model gives two objects, asking twice
// for a skeleton gives the same one.
TEST_F(RdModelTest, TwoUsersGetTwoClumpsAndShareOneSkeleton)
{
    const std::vector<uint8_t> mdl = ClumpWriter::Write(Model());
    WriteText("man.mdl", std::string(mdl.begin(), mdl.end()));
    const std::vector<SkeletonProfileRow> profiles = {{"HEAD", {"Head"}}};
    const std::vector<uint8_t> skl = SkeletonWriter::Bytes({"Root", "Pelvis", "Head"}, &profiles);
    WriteText("man.skl", std::string(skl.begin(), skl.end()));
    WriteText("empty.mdl", "no clump here");
    HbResourceManager* manager = HbResourceManager::Instance();
    manager->AddPath("A_MAN_MDL", "man.mdl");
    manager->AddPath("A_MAN_SKL", "man.skl");
    manager->AddPath("A_EMPTY_MDL", "empty.mdl");

    auto* first = HbCastTo<RdModel>(manager->GetResource("A_MAN_MDL"));
    auto* second = HbCastTo<RdModel>(manager->GetResource("A_MAN_MDL"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first->GetClump(), second->GetClump());
    EXPECT_NE(first->GetHierarchy(), second->GetHierarchy());
    EXPECT_EQ(second->GetName(), "A_MAN_MDL");
    ASSERT_NE(second->GetHierarchy(), nullptr);
    // The second user's model must be as complete as the first: pruned to one atomic and with all
    // three nodes.
    EXPECT_EQ(second->GetHierarchy()->nodeCount, 3);
    EXPECT_EQ(CountAtomics(second->GetClump()), 1);

    auto* skeleton = HbCastTo<RdSkeleton>(manager->GetResource("A_MAN_SKL"));
    ASSERT_NE(skeleton, nullptr);
    // Takes a reference for this test, paired with the Release at the end. The models need no such
    // call and are released once per GetResource.
    skeleton->AddRef();
    EXPECT_EQ(manager->GetResource("A_MAN_SKL"), skeleton);
    EXPECT_EQ(skeleton->GetBoneCount(), 3);
    // 12 is the id that the profile name "HEAD" reads as. Its row names one bone, hence the count
    // of 1.
    ASSERT_NE(skeleton->FindProfile(12), nullptr);
    EXPECT_EQ(skeleton->FindProfile(12)->mBoneCount, 1);

    EXPECT_EQ(manager->GetResource("A_EMPTY_MDL"), nullptr) << "a model without a clump fails to load";

    first->Release();
    second->Release();
    skeleton->Release();
    // Unregisters the ids so that they do not stay behind in the manager.
    for (const char* id : {"A_MAN_MDL", "A_MAN_SKL", "A_EMPTY_MDL"})
        manager->RemovePath(id);
}

} // namespace

} // namespace
} // namespace rdmodel_test
