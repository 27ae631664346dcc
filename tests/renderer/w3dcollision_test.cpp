// Node collision sets and queries: volumes of the three kinds joining and leaving the main
// world once, collision masks, the sets of a node hung under a node in a scene, the line
// test's nearest hit with filters and ignored nodes, the bullet test's direct hits and
// grazes, the sphere-segment test, the sector queries and the box collision atomic.
#include "collisiontreewriter.h"
#include "frame.h"
#include "geometry.h"
#include "material.h"
#include "scene_fixture.h"
#include "w3dcollision.h"
#include "w3dlevel.h"
#include "w3dnode.h"
#include "watomicowner.h"
#include "world.h"
#include "worldwriter.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace renderertest
{
namespace
{

// A floor at y = 0 over x, z in [-100, 100], facing up, in two leaves split at x = 0: the
// left one's triangles take material 0 (green 0x10), the right one's material 1 (0x20).
World* MakeFloorWorld()
{
    // Both leaves share one layout. In each, the triangles {0,1,2} and {2,1,3} are wound so that
    // (b - a) x (c - a) points to +y. That is why the floor is hit from above and missed from
    // below.
    WorldDescription d;
    d.materials = {{{200, 0x10, 0, 255}}, {{0, 0x20, 200, 255}}};
    d.listEntries = {0, 1};
    for (int32_t side = 0; side < 2; ++side)
    {
        float x0 = side ? 0.0f : -100.0f, x1 = side ? 100.0f : 0.0f;
        WorldDescription::Leaf leaf;
        leaf.positions = {x0, 0, -100, x0, 0, 100, x1, 0, -100, x1, 0, 100};
        // The side number doubles as the material index, so the green byte a query returns tells
        // which leaf was hit: 0x10 for side 0, 0x20 for side 1.
        uint16_t material = uint16_t(side);
        leaf.triangles = {{0, 1, 2, material}, {2, 1, 3, material}};
        // The same two triangles in the same order, without the material index, since the
        // collision tree is built from positions and vertex indices alone. Keep this list in step
        // with leaf.triangles.
        std::vector<std::array<uint16_t, 3>> triangles = {{0, 1, 2}, {2, 1, 3}};
        leaf.extension = CollisionTreeWriter::WriteExtension(
            CollisionTreeWriter::WritePluginData(CollisionTreeWriter::Build(leaf.positions, triangles, 4)));
        d.leaves.push_back(leaf);
    }
    // The root splits on axis 0, which is x, at 0. Both extents equal the plane's value because no
    // triangle crosses it: the left leaf ends at x = 0 and the right one begins there.
    WorldDescription::Node plane;
    plane.axis = 0;
    plane.value = 0.0f;
    plane.leftExtent = 0.0f;
    plane.rightExtent = 0.0f;
    // left and right are indices into d.nodes as listed below, and each child's leaf is an index
    // into d.leaves in the order the loop pushed them. Reordering either list would swap the two
    // halves of the floor.
    plane.left = 1;
    plane.right = 2;
    WorldDescription::Node left, right;
    left.leaf = 0;
    right.leaf = 1;
    d.nodes = {plane, left, right};
    // The upper corner comes first, then the lower one. The floor itself is flat, so y from -1 to
    // 1 gives the box some thickness.
    d.box = {100, 1, 100, -100, -1, -100};

    return ReadWorldChunk(WorldWriter::Write(d));
}

// The upper corner first, then the lower, the order every box array here follows. It is a cube of
// side 2 about the origin, so its enclosing sphere has radius sqrt 3.
const float kUnitBox[6] = {1, 1, 1, -1, -1, -1};

// Builds a scene over a level whose main world is the floor, so a volume given Scene() has a real
// world to join. The fixture holds one reference each to the level and the scene, and it destroys
// the world itself.
class Collisions : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        mWorld = MakeFloorWorld();
        // A fatal failure here leaves SetUp and skips the test body, but gtest still calls
        // TearDown. The level and scene pointers are then still null, which is why TearDown checks
        // each before using it.
        ASSERT_NE(mWorld, nullptr);
        mLevel = W3dLevel::Create();
        mLevel->AddRef();
        mLevel->SetMainWorld(mWorld);
        mScenePtr = new WScene();
        mScenePtr->AddRef();
        mScenePtr->SetLevel(mLevel);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the scene refers to the level and the level to
        // the world, so each user goes before what it uses. The base fixture goes last.
        if (mScenePtr)
            mScenePtr->Release();
        if (mLevel)
            mLevel->Release();
        if (mWorld)
            World::Destroy(mWorld);
        SceneTest::TearDown();
    }

    // A box collision atomic moved to the position.
    static Atomic* Box(const float box[6], Vector at = {0, 0, 0})
    {
        // The corners are in the atomic's own space and the frame is replaced by a pure
        // translation, so the box in the world is the corners plus the position. The atomic joins
        // no world here; the caller adds it or wraps it in a volume.
        Atomic* atomic = CreateBoxGeometry(box);
        Frame::Translate(atomic->object.frame, &at, kCombineReplace);
        return atomic;
    }

    World* mWorld = nullptr;
    W3dLevel* mLevel = nullptr;
    WScene* mScenePtr = nullptr;
    /// The scene whose level's main world the volumes join.
    WScene& Scene() { return *mScenePtr; }
};

// Runs volumes through their life: made with or without a scene, added, hung in a tree, taken out
// and destroyed. The world pointer of each atomic shows whether its volume is in.
TEST_F(Collisions, VolumesOfTheThreeKindsJoinAndLeaveTheWorldOnce)
{
    Frame* sphereFrame = Frame::Create();
    W3dCollisionNode* sphere =
        W3dCollisionNode::CreateForFrame(sphereFrame, W3dCollisionNode::NewSphere({{0, 0, 0}, 5}), &Scene());
    EXPECT_EQ(sphere->kind, uint32_t(W3dCollisionNode::kFrameSphere));

    Atomic* boxAtomic = Box(kUnitBox);
    W3dCollisionNode* box = W3dCollisionNode::CreateForAtomic(boxAtomic, &Scene());
    EXPECT_EQ(box->kind, uint32_t(W3dCollisionNode::kAtomic | W3dCollisionNode::kOwnsFrame));
    // The pointers are compared, not the values: the volume refers to the atomic's own bounding
    // sphere and keeps no copy, so it must not outlive the atomic.
    EXPECT_EQ(box->sphere, &boxAtomic->boundingSphere);
    EXPECT_EQ(Atomic::GetWorld(boxAtomic), mWorld);

    LoggingNode* node = LoggingNode::Make("model");
    node->SetClump(MakeClump({nullptr, nullptr}));
    // Of the two references counted below, this is one and the volume's is the other. It keeps the
    // node alive after tree.Clear() so that its count can still be read.
    node->AddRef(); // the test's
    W3dCollisionNode* whole = W3dCollisionNode::CreateForNode(node, nullptr);
    EXPECT_EQ(node->GetRefCount(), 2) << "the volume holds a reference";
    EXPECT_EQ(whole->frame, node->GetClump()->frame) << "placed by the engine object's frame";
    for (Atomic* atomic : Atomics(node->GetClump()))
        EXPECT_EQ(Atomic::GetWorld(atomic), nullptr) << "no scene given: not in the world";
    whole->AddToWorld(&Scene());
    // The repeated add must change nothing: the single RemoveFromWorld with a scene further down
    // has to be enough to take both atomics out again.
    whole->AddToWorld(&Scene());
    for (Atomic* atomic : Atomics(node->GetClump()))
        EXPECT_EQ(Atomic::GetWorld(atomic), mWorld);
    whole->RemoveFromWorld(nullptr);
    EXPECT_EQ(whole->inWorld, 1) << "removing with no scene does nothing";
    whole->RemoveFromWorld(&Scene());
    for (Atomic* atomic : Atomics(node->GetClump()))
        EXPECT_EQ(Atomic::GetWorld(atomic), nullptr);

    // From here the tree owns the three volumes. AddChild is what gives a volume its depth (1
    // under the root) and its tree pointer.
    W3dCollisionTree tree;
    tree.SetRoot(sphere);
    sphere->AddChild(box);
    sphere->AddChild(whole);
    EXPECT_EQ(whole->depth, 1);
    EXPECT_EQ(box->tree, &tree);
    Vector moved = {0, 10, 0};
    // Only the frame moves, and the test makes no sync call before asking for the world sphere, so
    // GetWorldSphere itself has to deliver the new place. The centre goes from y 0 to y 10 and a
    // translation leaves the radius at 5.
    Frame::Translate(sphereFrame, &moved, kCombineReplace);
    const Sphere* world = sphere->GetWorldSphere();
    EXPECT_NEAR(world->centre.y, 10.0f, 1e-5f);
    EXPECT_EQ(world->radius, 5.0f);

    // The box is still in the world while the node's volume has already left it, so this call
    // meets both states. The box's world pointer is read before Clear, which destroys the atomic.
    tree.RemoveFromWorld(&Scene());
    EXPECT_EQ(Atomic::GetWorld(boxAtomic), nullptr);
    tree.Clear(); // the subtree destroyed, the node released
    EXPECT_EQ(tree.GetRoot(), nullptr);
    EXPECT_EQ(node->GetRefCount(), 1);
    node->Release();
}

TEST_F(Collisions, MasksSetTheCollisionFlagAndTheMaterialGreenByte)
{
    Atomic* boxAtomic = Box(kUnitBox);
    W3dCollisionNode* box = W3dCollisionNode::CreateForAtomic(boxAtomic, nullptr);
    // Starting with the render flag alone makes the next check prove two things: AddMask sets the
    // collision flag and clears the render flag.
    boxAtomic->object.flags = kAtomicRender;
    Material* material = boxAtomic->geometry->materials.materials[0];
    // A bit already in the green byte shows that the mask is merged in, not written over: 0x01 |
    // 0x20 = 0x21. The volume's own mask holds just the added 0x20.
    material->colour.green = 0x01;

    box->AddMask(0x20);
    EXPECT_EQ(boxAtomic->object.flags, kAtomicCollisionTest) << "collision on, never drawn";
    EXPECT_EQ(material->colour.green, 0x21);
    EXPECT_EQ(box->mask, 0x20);

    W3dCollisionTree tree;
    tree.SetRoot(box);
    tree.SetEnabled(0);
    EXPECT_EQ(boxAtomic->object.flags & kAtomicCollisionTest, 0) << "disabled: mask 0";
    EXPECT_EQ(tree.IsEnabled(), 0);
    // Enabling again must bring the earlier mask back without a new AddMask call, so the tree or
    // its volumes have to remember it while disabled.
    tree.SetEnabled(1);
    EXPECT_EQ(boxAtomic->object.flags & kAtomicCollisionTest, kAtomicCollisionTest);
    EXPECT_EQ(material->colour.green, 0x21);

    LoggingNode* node = LoggingNode::Make("model");
    node->SetClump(MakeClump({nullptr, nullptr}));
    node->AddRef(); // the test's
    W3dCollisionNode* whole = W3dCollisionNode::CreateForNode(node, nullptr);
    whole->AddMask(0x40);
    for (Atomic* atomic : Atomics(node->GetClump()))
    {
        EXPECT_EQ(atomic->object.flags & (kAtomicCollisionTest | kAtomicRender), kAtomicCollisionTest);
        // Tested by bit, not by equality, because this test does not set the starting green of the
        // clump's materials.
        EXPECT_EQ(atomic->geometry->materials.materials[0]->colour.green & 0x40, 0x40);
    }
    W3dCollisionNode::DestroySubtree(whole);
    node->Release();
}

// Attaching a node under one that is in a scene brings in that node's own sets, while its
// descendants get just the scene pointer. Code that expects a grandchild's volumes to be in the
// world must add them itself.
TEST_F(Collisions, SetsJoinTheWorldOnlyForTheNodeHungUnderASceneNode)
{
    LoggingNode* root = LoggingNode::Make("root");
    root->AddToScene(&Scene());
    W3dFrame* child = W3dFrame::Create();
    W3dFrame* grandchild = W3dFrame::Create();
    Atomic* childBox = Box(kUnitBox);
    Atomic* grandchildBox = Box(kUnitBox);
    // No scene is given to either volume, so neither atomic is in the world yet and the joining
    // seen below can come only from AttachChild. The move set and the shoot set are used once
    // each.
    child->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(childBox, nullptr));
    grandchild->GetShootCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(grandchildBox, nullptr));
    // The two are joined while neither is in a scene. The grandchild therefore reaches the scene
    // as part of its parent's subtree, which is the case under test.
    child->AttachChild(grandchild);

    root->AttachChild(child);
    EXPECT_EQ(Atomic::GetWorld(childBox), mWorld);
    EXPECT_EQ(Atomic::GetWorld(grandchildBox), nullptr) << "a descendant's sets stay out";
    EXPECT_EQ(grandchild->GetScene(), &Scene());

    // Without this reference RemoveChild could destroy the child along with its sets, and childBox
    // would be read after it was gone.
    child->AddRef();
    root->RemoveChild(child);
    EXPECT_EQ(Atomic::GetWorld(childBox), nullptr);
    child->Release(); // destroys the sets with the volumes and their atomics
    root->RemoveFromScene();
    root->Release();
}

// Keeps static triangles only.
int32_t StaticOnly(const W3dCollisionResult* candidate)
{
    // Nonzero keeps the candidate. A rejected one must not end the search: the floor behind a
    // rejected box still has to be found.
    return candidate->kind == W3dCollisionResult::kStaticTriangle;
}

TEST_F(Collisions, TheLineTestFindsTheNearestAcceptedHit)
{
    // A box owned by a node, above the left half of the floor at y 2 to 4.
    const float raised[6] = {-45, 4, -45, -55, 2, -55};
    Atomic* boxAtomic = Box(raised);
    W3dFrame* owner = W3dFrame::Create();
    // The owner is what the query reports as hitNode and what the ignore argument is compared
    // with. An atomic with no owner is passed over altogether, as the third case below shows.
    AtomicOwner::Get(boxAtomic)->owner = owner;
    World::AddAtomic(mWorld, boxAtomic);
    Frame::SyncDirtyList();

    // The line drops 20 units from y 10 to y -10, and distance is a share of that length: the box
    // top at y 4 gives 6 / 20 = 0.3 and the floor at y 0 gives 10 / 20 = 0.5.
    Vector start = {-50, 10, -50}, end = {-50, -10, -50};
    W3dCollisionResult result;
    // The first world is searched for atomics and the second for static triangles. Either may be
    // null to leave that part out, as later calls in this file do.
    ASSERT_EQ(CollisionTestLineEx(mWorld, mWorld, &start, &end, nullptr, nullptr, &result, nullptr), 1);
    EXPECT_EQ(result.kind, W3dCollisionResult::kAtomicTriangle);
    EXPECT_NEAR(result.distance, 0.3f, 1e-4f) << "the box top is nearer than the floor";
    EXPECT_EQ(result.hitNode, owner);
    EXPECT_NEAR(result.normal.y, 1.0f, 1e-5f);

    // Three ways to drop the box from the search. Each must fall through to the floor at 0.5 and
    // not report a miss.
    const struct
    {
        const char* name;
        W3dCollisionFilter filter;
        const W3dNode* ignore;
        bool ownerless;
    } floorCases[] = {
        {"a filter that keeps static triangles", StaticOnly, nullptr, false},
        {"the owner ignored", nullptr, owner, false},
        {"an atomic without an owner", nullptr, nullptr, true},
    };
    for (const auto& c : floorCases)
    {
        // Set on every pass because the last case clears it.
        AtomicOwner::Get(boxAtomic)->owner = c.ownerless ? nullptr : owner;
        ASSERT_EQ(CollisionTestLineEx(mWorld, mWorld, &start, &end, c.ignore, nullptr, &result, c.filter), 1) << c.name;
        EXPECT_EQ(result.kind, W3dCollisionResult::kStaticTriangle) << c.name;
        EXPECT_NEAR(result.distance, 0.5f, 1e-4f) << c.name;
        EXPECT_EQ(result.color[1], 0x10) << c.name << ": the left leaf's material";
        // The same result object held the owner from the first query, so a null here also shows
        // that a static hit clears the node left by an earlier one.
        EXPECT_EQ(result.hitNode, nullptr) << c.name;
    }

    Vector rightStart = {50, 10, 50}, rightEnd = {50, -10, 50};
    ASSERT_EQ(CollisionTestLineEx(nullptr, mWorld, &rightStart, &rightEnd, nullptr, nullptr, &result, nullptr), 1);
    EXPECT_EQ(result.color[1], 0x20) << "the right leaf's material";
    Vector upStart = {50, -10, 50}, upEnd = {50, 10, 50};
    EXPECT_EQ(CollisionTestLineEx(nullptr, mWorld, &upStart, &upEnd, nullptr, nullptr, &result, nullptr), 0)
        << "the floor's back face";
    EXPECT_EQ(result.distance, FLT_MAX);

    // Out of the world first, then destroyed: wrapping the atomic in a volume lets DestroySubtree
    // dispose of it. The owner is released last, since the line tests needed it alive.
    World::RemoveAtomic(mWorld, boxAtomic);
    W3dCollisionNode::DestroySubtree(W3dCollisionNode::CreateForAtomic(boxAtomic, nullptr));
    owner->Release();
}

int32_t RejectAll(const W3dCollisionResult*)
{
    // Zero turns down every candidate, so even a line straight through a box ends as no hit.
    return 0;
}

TEST_F(Collisions, CollideSegmentTellsDirectHitsFromGrazes)
{
    // The root sphere of radius 50 only bounds the set. The box under it is the leaf that a hit is
    // reported for.
    Frame* rootFrame = Frame::Create();
    W3dCollisionTree tree;
    W3dCollisionNode* root =
        W3dCollisionNode::CreateForFrame(rootFrame, W3dCollisionNode::NewSphere({{0, 0, 0}, 50}), nullptr);
    W3dCollisionNode* box = W3dCollisionNode::CreateForAtomic(Box(kUnitBox), nullptr);
    tree.SetRoot(root);
    root->AddChild(box);
    // The line runs on by the radius of the box's sphere (the engine's, about sqrt 3).
    const float radius = Atomic::GetWorldBoundingSphere(box->atomic)->radius;
    EXPECT_NEAR(radius, std::sqrt(3.0f), 0.01f);
    // The segment from z -10 to z 10 is 20 long. With the box's radius of about 1.732 added, the
    // tested line is about 21.732 long, and distances come back as shares of that longer line.
    const float pushed = 20.0f + radius;

    // The box face at z -1 is 9 from the start, so a direct hit gives 9 / 21.732, about 0.414, and
    // the end is moved to about 11.732. At x 3 the line misses the box, but 3 lies within 1.732 +
    // 2, so it grazes; with a margin of 0.5 the reach is 2.232 and it does not. At x 80 even the
    // root's 50 + 5 is out of reach. A miss leaves distance at 1.05 and the end at 10.
    const struct
    {
        const char* name;
        float x;
        float margin;
        W3dCollisionFilter filter;
        int32_t hit;
        int32_t hitType;
        float distance;
        float endZ;
    } cases[] = {
        {"through the box", 0.0f, 0.0f, nullptr, 1, W3dCollisionQuery::kDirectHit, 9.0f / pushed, 10.0f + radius},
        {"a rejected triangle", 0.0f, 0.0f, RejectAll, 0, W3dCollisionQuery::kNoHit, 1.05f, 10.0f},
        {"past it, within the margin", 3.0f, 2.0f, nullptr, 1, W3dCollisionQuery::kGraze, std::sqrt(109.0f) / pushed,
         10.0f},
        {"past it, beyond the margin", 3.0f, 0.5f, nullptr, 0, W3dCollisionQuery::kNoHit, 1.05f, 10.0f},
        {"inside the sphere, no margin: no graze", 1.5f, 0.0f, nullptr, 0, W3dCollisionQuery::kNoHit, 1.05f, 10.0f},
        {"far from the root sphere", 80.0f, 5.0f, nullptr, 0, W3dCollisionQuery::kNoHit, 1.05f, 10.0f},
    };
    for (const auto& c : cases)
    {
        W3dCollisionQuery query;
        query.filter = c.filter;
        // Built afresh for each case because a direct hit rewrites the end point in place. The
        // query is new each time too, so no hit carries over.
        Vector segment[2] = {{c.x, 0, -10}, {c.x, 0, 10}};
        EXPECT_EQ(tree.CollideSegment(&query, segment, c.margin), c.hit) << c.name;
        EXPECT_EQ(query.hitType, c.hitType) << c.name;
        EXPECT_NEAR(query.distance, c.distance, 1e-4f) << c.name;
        EXPECT_NEAR(segment[1].z, c.endZ, 1e-4f) << c.name;
        if (c.hit)
        {
            EXPECT_EQ(query.hitVolume, box) << c.name;
        }
        if (c.hitType == W3dCollisionQuery::kDirectHit)
        {
            EXPECT_NEAR(query.normal.z, -1.0f, 1e-5f) << c.name;
            EXPECT_EQ(query.kind, W3dCollisionResult::kAtomicTriangle);
        }
        if (c.hitType == W3dCollisionQuery::kGraze)
        {
            // The cosine of the angle between the line and the direction from its start to the
            // box's centre. From (3, 0, -10) the centre is sqrt(9 + 100) away, 10 of it along the
            // line, which gives about 0.958.
            EXPECT_NEAR(query.bestCosine, 10.0f / std::sqrt(109.0f), 1e-4f) << c.name;
        }
    }

    // An inner volume only steers: hit there, but its leaf child misses.
    W3dCollisionTree steering;
    W3dCollisionNode* outer = W3dCollisionNode::CreateForAtomic(Box(kUnitBox), nullptr);
    Frame* farFrame = Frame::Create();
    W3dCollisionNode* far =
        W3dCollisionNode::CreateForFrame(farFrame, W3dCollisionNode::NewSphere({{0, 500, 0}, 1}), nullptr);
    steering.SetRoot(outer);
    // Having a child turns the box from a leaf into an inner volume. The same segment hit this box
    // when it was a leaf; now the sphere at y 500 decides, and it is far off the line.
    outer->AddChild(far);
    W3dCollisionQuery query;
    Vector segment[2] = {{0, 0, -10}, {0, 0, 10}};
    EXPECT_EQ(steering.CollideSegment(&query, segment, 0.0f), 0);
}

// A set of several volumes (a tank's hull and its turret beyond it, a soldier's parts) is met at
// the nearest, whatever order its volumes are walked in and however large each is (each volume's
// line runs on past the segment by its own sphere's radius): a round that strikes the hull's side
// under its top stops there, not at the turret behind it.
TEST_F(Collisions, CollideSegmentMeetsTheNearestOfASetsVolumes)
{
    // Half extents of 50, 50 and 10 give an enclosing sphere of about 71.4, against 1.732 for the
    // near box. With the near face at z 30, the near hit is 130 / 201.7 = 0.644 of its line and
    // the far one 140 / 271.4 = 0.516 of its own. Comparing those raw shares would pick the box
    // behind, so the distances have to be brought to one scale.
    const float farBox[6] = {50, 50, 60, -50, -50, 40};
    const struct
    {
        const char* name;
        float nearZ; ///< the small near box's face toward the segment's start
        bool nearFirst;
    } cases[] = {
        {"a small box well before a large one, walked first", -21.0f, true},
        {"the same, walked last", -21.0f, false},
        {"a small box just before a large one, walked first", 30.0f, true},
        {"the same, walked last", 30.0f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The line comes from z -100, so the lower z is the face it meets. The box is 2 deep in
        // every direction, so its sphere stays small in each case.
        const float nearBox[6] = {1, 1, c.nearZ + 2.0f, -1, -1, c.nearZ};
        Frame* rootFrame = Frame::Create();
        W3dCollisionTree tree;
        W3dCollisionNode* root =
            W3dCollisionNode::CreateForFrame(rootFrame, W3dCollisionNode::NewSphere({{0, 0, 0}, 200}), nullptr);
        W3dCollisionNode* near = W3dCollisionNode::CreateForAtomic(Box(nearBox), nullptr);
        W3dCollisionNode* far = W3dCollisionNode::CreateForAtomic(Box(farBox), nullptr);
        // Each its own surface: what the impact shows is the near one's.
        near->atomic->geometry->materials.materials[0]->colour.red = 0x11;
        far->atomic->geometry->materials.materials[0]->colour.red = 0x22;
        tree.SetRoot(root);
        // Both orders are tried because the answer must not depend on which child is visited
        // first.
        root->AddChild(c.nearFirst ? near : far);
        root->AddChild(c.nearFirst ? far : near);
        Frame::SyncDirtyList();
        W3dCollisionQuery query;
        query.filter = W3dCollisionStopsShots;
        // Kept apart from the segment so the stop can be worked out from the known start after the
        // call has rewritten the end.
        const Vector start = {0, 0, -100};
        Vector segment[2] = {start, {0, 0, 100}};
        ASSERT_EQ(tree.CollideSegment(&query, segment, 0.0f), 1);
        EXPECT_EQ(query.hitType, W3dCollisionQuery::kDirectHit);
        EXPECT_EQ(query.hitVolume, near);
        // Where the caller puts the stop: along the segment it was given back, by the share.
        EXPECT_NEAR(start.z + (segment[1].z - start.z) * query.distance, c.nearZ, 1e-3f);
        EXPECT_NEAR(query.normal.z, -1.0f, 1e-5f);
        // The surface data must come from the same volume as the hit, not from whichever volume
        // was tested last.
        EXPECT_EQ(query.color[0], 0x11);
    }
}

// A body turned on its frame (a door's leaf swung, a tank turned) is met with its face's normal in
// the world, by the line test over the world's volumes and by a collision set's segment test: a
// wall's push and an impact's spray go off the face as it stands.
TEST_F(Collisions, ATurnedBodysFaceIsMetWithItsNormalInTheWorld)
{
    // A thin box, its broad faces along z in its own space, turned a quarter about y and stood at
    // x 100: its broad faces now look along x.
    const float leaf[6] = {20, 50, 2, -20, -50, -2};
    for (const float turn : {0.0f, 90.0f, 30.0f})
    {
        SCOPED_TRACE(turn);
        Atomic* atomic = CreateBoxGeometry(leaf);
        const Vector up = {0, 1, 0}, at = {100, 0, 0};
        // Turned about its own origin first, then moved to x 100 by the post-concatenated
        // translation. In the other order the turn would swing the box around the world's origin.
        Frame::Rotate(atomic->object.frame, &up, turn, kCombineReplace);
        Frame::Translate(atomic->object.frame, &at, kCombinePostConcat);
        W3dFrame* owner = W3dFrame::Create();
        AtomicOwner::Get(atomic)->owner = owner;
        World::AddAtomic(mWorld, atomic);
        Frame::SyncDirtyList();
        // The face the line meets first, as the frame turned it: its outward normal in the world.
        const float r = turn * 3.14159265f / 180.0f;
        // This is the box's own -z face normal after the turn: (0, 0, -1) at 0 degrees, (-1, 0, 0)
        // at 90 and about (-0.5, 0, -0.866) at 30. The last catches a normal left in the box's own
        // space or turned the wrong way.
        const Vector face = {-std::sin(r), 0.0f, -std::cos(r)};
        // The line starts 30 out along the normal and ends 30 beyond the centre, so it meets the
        // face head on. At 90 degrees it runs from x 70 to x 130 and meets the face at x 98.
        const Vector start = {100 + 30 * face.x, 0, 30 * face.z}, end = {100 - 30 * face.x, 0, -30 * face.z};
        W3dCollisionResult result;
        // No static world is given: the line lies in the floor's plane, y 0, and only the atomic's
        // answer matters here.
        ASSERT_EQ(CollisionTestLineEx(mWorld, nullptr, &start, &end, nullptr, nullptr, &result, nullptr), 1);
        EXPECT_NEAR(result.normal.x, face.x, 1e-4f);
        EXPECT_NEAR(result.normal.z, face.z, 1e-4f);
        W3dCollisionTree tree;
        // The volume is made with no scene because the atomic is already in the world. That is
        // also why it is taken out by hand below, before Clear destroys it.
        tree.SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
        W3dCollisionQuery query;
        Vector segment[2] = {start, end};
        ASSERT_EQ(tree.CollideSegment(&query, segment, 0.0f), 1);
        EXPECT_NEAR(query.normal.x, face.x, 1e-4f);
        EXPECT_NEAR(query.normal.z, face.z, 1e-4f);
        World::RemoveAtomic(mWorld, atomic);
        tree.Clear();
        owner->Release();
    }
}

TEST_F(Collisions, SphereSegmentCases)
{
    const Sphere unit = {{0, 0, 0}, 1};
    // A line passing 2 from the centre misses radius 1 but meets it with a margin of 1.5, since 2
    // < 2.5. In the last two cases the endless line runs through the centre, yet the nearest end
    // of the segment is 5 away, so the ends must be respected.
    const struct
    {
        const char* name;
        Sphere sphere;
        Vector start, end;
        float margin;
        bool meets;
    } cases[] = {
        {"starts inside, pointing away", unit, {0, 0, 0.5f}, {0, 0, 10}, 0, true},
        {"ends inside", unit, {0, 0, -10}, {0, 0.5f, 0}, 0, true},
        {"passes nearer than the radius", unit, {-5, 0.5f, 0}, {5, 0.5f, 0}, 0, true},
        {"passes farther", unit, {-5, 2, 0}, {5, 2, 0}, 0, false},
        {"passes within the margin", unit, {-5, 2, 0}, {5, 2, 0}, 1.5f, true},
        {"nearest point beyond the end", {{10, 0, 0}, 1}, {-5, 0, 0}, {5, 0, 0}, 0, false},
        {"nearest point before the start", {{-10, 0, 0}, 1}, {-5, 0, 0}, {5, 0, 0}, 0, false},
    };
    for (const auto& c : cases)
    {
        Vector segment[2] = {c.start, c.end};
        Vector d = {c.end.x - c.start.x, c.end.y - c.start.y, c.end.z - c.start.z};
        float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // The function is handed a unit direction beside the two end points. Dividing by the
        // length means each case needs two different points.
        d = {d.x / length, d.y / length, d.z / length};
        EXPECT_EQ(SphereIntersectsSegment(&c.sphere, &d, segment, c.margin), c.meets) << c.name;
    }
}

TEST_F(Collisions, SectorQueries)
{
    Vector left = {-50, 0, 0}, right = {50, 0, 0};
    WorldSector* leftSector = LevelFindSectorAtPoint(mWorld, &left);
    WorldSector* rightSector = LevelFindSectorAtPoint(mWorld, &right);
    ASSERT_NE(leftSector, nullptr);
    ASSERT_NE(rightSector, nullptr);
    EXPECT_NE(leftSector, rightSector);
    // Either triangle index would do, since both triangles of a leaf carry the same material. A
    // different one is used on each side.
    EXPECT_EQ(CollisionTriangleGetMaterialColor(leftSector, 1).green, 0x10);
    EXPECT_EQ(CollisionTriangleGetMaterialColor(rightSector, 0).green, 0x20);
    EXPECT_EQ(LevelFindSectorAtPoint(nullptr, &left), nullptr);
    Vector outside = {500, 0, 0};
    // The lookup follows the splitting plane and does not check the world's box: x 500 is on the
    // right of 0, so the right sector is the answer.
    EXPECT_EQ(LevelFindSectorAtPoint(mWorld, &outside), rightSector) << "outside: the partition's sector";

    HbPtrArray sectors;
    // Reaching from x -10 to x 10, this sphere straddles the split and must bring in both sectors.
    // The next one spans x -55 to -45 and touches the left sector alone.
    Sphere middle = {{0, 0, 0}, 10};
    LevelCollectSectorsInSphere(&sectors, mWorld, &middle);
    EXPECT_EQ(sectors.GetCount(), 2);
    sectors.RemoveAll();
    Sphere leftOnly = {{-50, 0, 0}, 5};
    LevelCollectSectorsInSphere(&sectors, mWorld, &leftOnly);
    ASSERT_EQ(sectors.GetCount(), 1);
    EXPECT_EQ(sectors[0], leftSector);
}

TEST_F(Collisions, BoxGeometryHas24VerticesAnd12OutwardTriangles)
{
    // Six different sizes, so that a swapped axis or an exchanged upper and lower corner would
    // move the vertices and show up in the checks.
    const float box[6] = {2, 3, 4, -1, -2, -3};
    Atomic* atomic = CreateBoxGeometry(box);
    ASSERT_NE(atomic, nullptr);
    Geometry* geometry = atomic->geometry;
    EXPECT_EQ(geometry->numVertices, 24);
    EXPECT_EQ(geometry->numTriangles, 12);
    EXPECT_EQ(atomic->object.flags & (kAtomicCollisionTest | kAtomicRender), kAtomicCollisionTest);
    ASSERT_EQ(geometry->materials.count, 1);
    const Material* material = geometry->materials.materials[0];
    EXPECT_EQ(material->surface.ambient, 0.4f);
    EXPECT_EQ(material->surface.specular, 0.0f);
    EXPECT_EQ(material->surface.diffuse, 0.7f);
    // The four channels are or-ed together, so the result is 0 only when each of them is 0. The
    // green byte thus starts with no mask bits set.
    EXPECT_EQ(material->colour.red | material->colour.green | material->colour.blue | material->colour.alpha, 0);

    // The order is the builder's own: face f owns vertices 4f to 4f + 3 and triangles 2f and 2f +
    // 1. Changing the order there means changing this table.
    const Vector faceNormals[6] = {{0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
    const MorphTarget& target = geometry->morphTargets[0];
    for (int32_t f = 0; f < 6; ++f)
    {
        const Triangle& first = geometry->triangles[2 * f];
        const Triangle& second = geometry->triangles[2 * f + 1];
        EXPECT_EQ(first.vertex[0], 4 * f);
        EXPECT_EQ(first.vertex[1], 4 * f + 1);
        EXPECT_EQ(first.vertex[2], 4 * f + 2);
        // The second triangle starts at the fourth corner and shares the edge 4f + 1, 4f + 2 with
        // the first, taken the other way round so that both wind alike.
        EXPECT_EQ(second.vertex[0], 4 * f + 3);
        EXPECT_EQ(second.vertex[1], 4 * f + 2);
        EXPECT_EQ(second.vertex[2], 4 * f + 1);
        for (const Triangle* t : {&first, &second})
        {
            const Vector& a = target.positions[t->vertex[0]];
            const Vector& b = target.positions[t->vertex[1]];
            const Vector& c = target.positions[t->vertex[2]];
            Vector u = {b.x - a.x, b.y - a.y, b.z - a.z}, v = {c.x - a.x, c.y - a.y, c.z - a.z};
            // The cross product of two edges gives the side the winding faces. Its length depends
            // on the box, so only the sign of its dot product with the expected normal is tested.
            Vector n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
            const Vector& want = faceNormals[f];
            EXPECT_GT(n.x * want.x + n.y * want.y + n.z * want.z, 0.0f) << "face " << f << " faces out";
        }
        for (int32_t v = 0; v < 4; ++v)
        {
            // All four corners carry the exact face normal. This is why there are 24 vertices and
            // not 8: a corner shared by three faces could hold only one normal.
            const Vector& n = target.normals[4 * f + v];
            EXPECT_EQ(n.x, faceNormals[f].x);
            EXPECT_EQ(n.y, faceNormals[f].y);
            EXPECT_EQ(n.z, faceNormals[f].z);
        }
    }
    const Sphere& sphere = target.boundingSphere;
    for (int32_t v = 0; v < 24; ++v)
    {
        const Vector& p = target.positions[v];
        float dx = p.x - sphere.centre.x, dy = p.y - sphere.centre.y, dz = p.z - sphere.centre.z;
        // The sphere has to enclose every vertex, because the segment queries discard a volume by
        // its sphere first. The 1e-3 allows for rounding.
        EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), sphere.radius + 1e-3f);
    }
    W3dCollisionNode::DestroySubtree(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
}

} // namespace
} // namespace renderertest
