// The animated model node: its description read from the data manager (skeleton, model, light
// field, shadow, collision and hit spheres), entering and leaving the world (shadow, render
// list, update list), nodes on bones, the ready flag its motor sets and the events it receives,
// the motor's bone box, and the model drawn skinned from render list 1; on a skinned model made
// by the writers.
#include "scene_fixture.h"

#include "animation.h"
#include "animationwriter.h"
#include "camera.h"
#include "clump.h"
#include "clumpwriter.h"
#include "engine.h"
#include "frame.h"
#include "framecheck.h"
#include "geometry.h"
#include "hbclock.h"
#include "hbdatamanager.h"
#include "hbresource.h"
#include "hierarchy.h"
#include "raster.h"
#include "rasterreadback.h"
#include "rdanim.h"
#include "rdanimchannel.h"
#include "rdmodel.h"
#include "rdnameidtable.h"
#include "rdskeleton.h"
#include "skeletonwriter.h"
#include "skin.h"
#include "skinwriter.h"
#include "stream.h"
#include "w3danimobject.h"
#include "watomicowner.h"
#include "wrenderitem.h"
#include "wrenderlist.h"
#include "wscene.h"
#include "wshadows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace w3danimobject_test
{
namespace
{

namespace
{

using renderertest::SceneTest;

// Writes into the working directory and replaces an older file of that name. The stream closes
// when the function returns, so the bytes are on disk before SetUp registers the path. No error is
// reported here: a failed write first shows when the resource is loaded.
void WriteBytes(const char* path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

/// The clump's frame, "Pelvis" (the hierarchy's root) at its origin and "Head" one unit up;
/// a skinned triangle on the pelvis: vertex 0 on the pelvis, vertex 1 shared half and half,
/// vertex 2 on the head.
std::vector<uint8_t> ManMdl()
{
    ClumpDescription c;
    c.frames.resize(3);
    c.frames[1].parent = 0;
    // The ids 10 and 11 tie the frames to the hierarchy: the first entry is this frame, and the
    // second names frame 2, which carries 11 in its own extension. The two must agree or the head
    // bone finds no frame.
    c.frames[1].extension = SkinWriter::FrameHierarchy(10, {{10, 0}, {11, kHierarchyPop}});
    c.frames[2].parent = 1;
    // The first nine values of rows are the rotation and the last three the position, so index 10
    // is y: the head stands at (0, 1, 0) under the pelvis.
    c.frames[2].rows[10] = 1.0f;
    c.frames[2].extension = SkinWriter::FrameNode(11);
    GeometryDescription g;
    // No kGeometryLight here, so when DescriptionKeysSetFlagsAtomicsAndSpheres finds that flag on
    // the loaded geometry, it came from the LIGHTFIELD key and not from the file.
    g.format = kGeometryPositions | kGeometryPrelit;
    g.numVertices = 3;
    g.prelit = {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}};
    g.triangles = {{0, 1, 2, 0}};
    // A bounding sphere of centre (0.5, 0.5, 0) and radius 1, then the corners (0, 0, 0), (1, 0,
    // 0) and (0.5, 1, 0). The expected numbers in the bone box and drawing tests all follow from
    // these corners.
    g.targets.push_back({{0.5f, 0.5f, 0, 1.0f}, {0, 0, 0, 1, 0, 0, 0.5f, 1, 0}, {}});
    g.materials = {GeometryDescription::Material{}};
    g.listEntries = {0};
    SkinDescription skin;
    skin.boneCount = 2;
    // Indices count the hierarchy's bones, 0 for the pelvis and 1 for the head. Slots with a
    // weight of zero add nothing, so the index 0 in them is only filler.
    skin.boneIndices = {{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}};
    skin.weights = {{1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, {1, 0, 0, 0}};
    // Each matrix takes a model-space vertex into its bone's space at rest. The pelvis needs no
    // change and the head takes one off y, so vertex 2 goes from (0.5, 1, 0) to (0.5, 0, 0).
    skin.inverseMatrices = {{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0}};
    g.extension = SkinWriter::Current(skin);
    c.geometries = {g};
    ClumpDescription::Atomic a;
    // The atomic hangs on the pelvis frame, which sits at the clump's origin, so vertex positions
    // and pelvis space coincide.
    a.frame = 1;
    c.atomics.push_back(a);
    return ClumpWriter::Write(c);
}

/// One second holding the pelvis at rest and the head one unit up, turned by headTurn about z.
RdAnimation* HeadTurn(float headTurn)
{
    // A quaternion holds half the angle, so degrees are multiplied by pi / 360 and not pi / 180.
    // For 90 degrees half is 0.785, and the sine and cosine are both 0.707.
    const float half = headTurn * 3.14159265f / 360.0f;
    std::vector<AnimationKeyRow> rows;
    // Both key times hold the same pose, so the posed positions the tests expect do not depend on
    // how far the animation has run. Rows go by time first and then by bone.
    for (float t : {0.0f, 1.0f})
    {
        rows.push_back({0, t, {0, 0, 0, 1}, {0, 0, 0}});
        rows.push_back({1, t, {0, 0, std::sin(half), std::cos(half)}, {0, 1, 0}});
    }
    std::vector<uint8_t> bytes = AnimationWriter::StdAnimation(rows, 1.0f);
    // The block only points into bytes, so the vector has to stay alive and unchanged until the
    // stream is closed.
    MemoryBlock block = {bytes.data(), uint32_t(bytes.size())};
    Stream* stream = Stream::Open(kStreamMemory, kStreamRead, &block);
    uint32_t size = 0;
    Animation* animation = nullptr;
    // FindChunk leaves the stream at the chunk's content and fills size, which StreamRead needs.
    // If either the stream or the chunk is missing, animation stays null and goes into Setup that
    // way.
    if (stream && Stream::FindChunk(stream, Animation::kChunkType, &size, nullptr))
        animation = Animation::StreamRead(stream, size);
    if (stream)
        Stream::Close(stream, nullptr);
    auto* resource = new RdAnimation();
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(resource->Setup(animation, "TURN", "turn.anm"), 1);
    return resource;
}

// Motors and nodes are asked for a bone by the id that the shared table gives its name, so the
// tests look it up and do not write numbers.
int32_t BoneId(const char* name)
{
    return NameIdTable::Bones()->FindIdByName(name);
}

// Puts the skeleton and model on disk, registers them as resources and makes an empty data manager
// and scene. A test first calls Describe, then Node, since the node reads its container while
// loading; adding it to the scene and playing an animation are left to the test.
class AnimObjectTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function. Without this check
        // the rest would run on a fixture that was not set up.
        if (HasFatalFailure())
            return;
        // The skeleton file also carries a profile "HEAD" that holds the one bone "Head".
        const std::vector<SkeletonProfileRow> profiles = {{"HEAD", {"Head"}}};
        WriteBytes("man.skl", SkeletonWriter::Bytes({"Pelvis", "Head"}, &profiles));
        WriteBytes("man.mdl", ManMdl());
        HbResourceManager::Instance()->AddPath("T_MAN_SKL", "man.skl");
        HbResourceManager::Instance()->AddPath("T_MAN_MDL", "man.mdl");
        // If this fails, SetUp ends with mScene still null, which is why TearDown tests it before
        // the release.
        ASSERT_EQ(HbDataManager::Create(), 1);
        mScene = new WScene();
        mScene->AddRef();
    }
    void TearDown() override
    {
        // Gives back the one reference the test holds on each entry. Nodes go before the scene and
        // the data manager, so neither is torn down while the fixture still holds nodes.
        for (W3dNode* node : mNodes)
            node->Release();
        if (mScene)
            mScene->Release();
        HbDataManager::Destroy();
        HbResourceManager::Instance()->RemovePath("T_MAN_SKL");
        HbResourceManager::Instance()->RemovePath("T_MAN_MDL");
        SceneTest::TearDown();
    }

    /// The container "MAN" with the skeleton and the model, then what fill adds.
    void Describe(const std::function<void(TDataManagerContainer&)>& fill)
    {
        // The container is not deleted here: it is handed to the data manager's root, which
        // Destroy tears down.
        auto* container = new TDataManagerContainer("MAN");
        container->SetString("SKELETON", "T_MAN_SKL");
        container->SetString("LOD", "T_MAN_MDL");
        if (fill)
            fill(*container);
        // A failure here returns from Describe only and the calling test goes on, so it then shows
        // again in what the node loads.
        ASSERT_EQ(HbDataManager::Root()->AttachChild(container), 1);
    }

    W3dAnimObject* Node(const char* modelId = "MAN")
    {
        W3dAnimObject* node = W3dAnimObject::Create();
        EXPECT_NE(node, nullptr);
        // This reference belongs to the fixture and is given back in TearDown. A test that
        // releases the node itself must first take it out of mNodes.
        node->AddRef();
        mNodes.push_back(node);
        // Loading is expected to return 1 even when no container has the name, as the "NOBODY"
        // test relies on. Whether a model came with it must be checked through the motor.
        EXPECT_EQ(node->LoadDescription(modelId), 1);
        return node;
    }

    static std::vector<Atomic*> Atomics(W3dAnimObject* node)
    {
        std::vector<Atomic*> atomics;
        // The callback captures nothing so that it converts to a plain function pointer; the
        // vector travels through the data argument.
        node->ForAllAtomics(
            [](W3dNode*, Atomic* atomic, void* data) -> int32_t
            {
                static_cast<std::vector<Atomic*>*>(data)->push_back(atomic);
                return 1;
            },
            &atomics);
        return atomics;
    }

    // Holds one reference of the fixture's own, taken in SetUp.
    WScene* mScene = nullptr;
    // Nodes on which the test holds one reference, in the order they were made.
    std::vector<W3dNode*> mNodes;
};

// Fills the keys of one sphere: the prefix "HEADSHOOT_SPHERE" gives HEADSHOOT_SPHERE_BONE,
// HEADSHOOT_SPHERE_RADIUS and so on. The three offsets differ, so a mix-up of axes shows in the
// centre. withZ false leaves the set one key short.
void SphereKeys(TDataManagerContainer& c, const char* prefix, bool withZ = true)
{
    const std::string p = prefix;
    c.SetString((p + "_BONE").c_str(), "Head");
    c.SetReal((p + "_RADIUS").c_str(), 0.25f);
    c.SetReal((p + "_POS_X").c_str(), 0.1f);
    c.SetReal((p + "_POS_Y").c_str(), 0.2f);
    if (withZ)
        c.SetReal((p + "_POS_Z").c_str(), 0.3f);
}

// One container and what a node loaded from it must show. fill adds keys to the skeleton and model
// that Describe has already set; a null fill adds none.
struct DescriptionCase
{
    const char* name;
    std::function<void(TDataManagerContainer&)> fill;
    // The expected value of the two shadow flags together, so a case for one kind also shows that
    // the other is not set.
    uint32_t shadowBits;
    bool lit;
    bool collideable;
    bool headSphere;
};

// Loads one node per case and follows each key to its effects: node flags, geometry and atomic
// flags, the frame used for lighting, and the head sphere. The refusal cases expect the sphere to
// stay off altogether and not to be filled in part.
TEST_F(AnimObjectTest, DescriptionKeysSetFlagsAtomicsAndSpheres)
{
    const DescriptionCase cases[] = {
        {"no further keys", nullptr, 0, false, true, false},
        {"STATIC, lit with a reference bone, not collideable, head sphere",
         [](TDataManagerContainer& c)
         {
             c.SetString("SHADOW_TYPE", "STATIC");
             c.SetInteger("LIGHTFIELD", 1);
             c.SetString("LIGHTFIELD_REF_BONE", "Head");
             // The first case has no such key and expects a collideable model, so only an explicit
             // 0 turns the collision test off.
             c.SetInteger("IS_GEOMETRY_COLLIDEABLE", 0);
             SphereKeys(c, "HEADSHOOT_SPHERE");
         },
         W3dNode::kStaticShadow, true, false, true},
        {"DYNAMIC, LIGHTFIELD 0",
         [](TDataManagerContainer& c)
         {
             c.SetString("SHADOW_TYPE", "DYNAMIC");
             // The key is present but zero, which must count the same as no key: neither the
             // node's flag nor the geometry's light flag is set.
             c.SetInteger("LIGHTFIELD", 0);
         },
         W3dNode::kDynamicShadow, false, true, false},
        {"lower-case static sets no shadow", [](TDataManagerContainer& c) { c.SetString("SHADOW_TYPE", "static"); }, 0,
         false, true, false},
        {"head sphere without POS_Z", [](TDataManagerContainer& c) { SphereKeys(c, "HEADSHOOT_SPHERE", false); }, 0,
         false, true, false},
        {"head sphere with a position given as an integer",
         [](TDataManagerContainer& c)
         {
             SphereKeys(c, "HEADSHOOT_SPHERE");
             // Sets the x offset again, this time as an integer. The expected result is a disabled
             // sphere, not a position converted to 1.0.
             c.SetInteger("HEADSHOOT_SPHERE_POS_X", 1);
         },
         0, false, true, false},
        {"head sphere on a bone no table holds",
         [](TDataManagerContainer& c)
         {
             SphereKeys(c, "HEADSHOOT_SPHERE");
             c.SetString("HEADSHOOT_SPHERE_BONE", "NoSuchBone");
         },
         0, false, true, false},
    };
    for (const DescriptionCase& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        // Starts each case from an empty data manager, so the "MAN" container of the case before
        // cannot be found. The earlier nodes stay in mNodes until TearDown and so outlive the
        // containers they were read from.
        HbDataManager::Destroy();
        ASSERT_EQ(HbDataManager::Create(), 1);
        Describe(tc.fill);
        W3dAnimObject* node = Node();
        ASSERT_NE(node->GetMotor().GetModel(), nullptr);
        EXPECT_EQ(node->GetName(), "MAN");
        const uint32_t flags = node->GetFlags();
        // Both bits are masked out together, so a wrong second bit fails the comparison as well.
        EXPECT_EQ(flags & (W3dNode::kStaticShadow | W3dNode::kDynamicShadow), tc.shadowBits);
        EXPECT_EQ((flags & W3dNode::kLitByField) != 0, tc.lit);
        EXPECT_NE(flags & W3dNode::kVisible, 0u);
        EXPECT_EQ(flags & W3dNode::kReadyToDraw, 0u) << "not ready before the motor plays";
        const std::vector<Atomic*> atomics = Atomics(node);
        ASSERT_EQ(atomics.size(), 1u);
        EXPECT_EQ((atomics[0]->geometry->flags & kGeometryLight) != 0, tc.lit);
        EXPECT_EQ((atomics[0]->object.flags & kAtomicCollisionTest) != 0, tc.collideable);
        EXPECT_EQ(AtomicOwner::GetOwner(atomics[0]), node);
        ASSERT_EQ(node->GetRenderItems().GetCount(), 1);
        EXPECT_EQ(static_cast<TRenderDataItem*>(node->GetRenderItems()[0])->atomic, atomics[0]);

        Frame* head = node->GetMotor().GetBoneFrame(BoneId("Head"));
        ASSERT_NE(head, nullptr);
        // The reference bone replaces the node's own frame as the place where light is taken;
        // without one the lighting frame is the node's.
        EXPECT_EQ(node->GetLightingFrame(), tc.lit ? head : node->GetEngineFrame());
        const ShootSphere& sphere = node->GetHeadSphere();
        EXPECT_EQ(sphere.enabled, tc.headSphere ? 1 : 0);
        // No case enables the heart sphere, so the head's keys must not spill over into it.
        EXPECT_EQ(node->GetHeartSphere().enabled, 0);
        if (tc.headSphere)
        {
            EXPECT_FLOAT_EQ(sphere.radius, 0.25f);
            // The stored square has to match the radius: 0.25 * 0.25 = 0.0625.
            EXPECT_FLOAT_EQ(sphere.radiusSquared, 0.0625f);
            EXPECT_EQ(sphere.boneFrame, head);
            // The sphere has a frame of its own under the bone, which carries the offset and lets
            // the centre follow the head.
            EXPECT_EQ(sphere.ownFrame->parent, head);
            const Vector headAt = Frame::GetWorldMatrix(head)->pos;
            const Vector centre = sphere.GetWorldCentre();
            // Adding the offset straight to the head's world position is right only because
            // nothing is turned here: no animation has played and the node has not been moved.
            EXPECT_NEAR(centre.x, headAt.x + 0.1f, 1e-5f);
            EXPECT_NEAR(centre.y, headAt.y + 0.2f, 1e-5f);
            EXPECT_NEAR(centre.z, headAt.z + 0.3f, 1e-5f);
        }
    }
}

// A name without a container is not an error: the node takes the name and the visible flag but
// gets no model. Its getters must still work, so the bounding sphere is there with radius 0 and
// the item list is empty.
TEST_F(AnimObjectTest, WithoutAContainerTheNodeIsNamedVisibleAndEmpty)
{
    W3dAnimObject* node = Node("NOBODY");
    EXPECT_EQ(node->GetName(), "NOBODY");
    EXPECT_NE(node->GetFlags() & W3dNode::kVisible, 0u);
    EXPECT_EQ(node->GetMotor().GetModel(), nullptr);
    EXPECT_EQ(node->GetEngineObject(), nullptr);
    EXPECT_EQ(node->GetRenderItems().GetCount(), 0);
    EXPECT_EQ(node->GetBoundingSphere()->radius, 0.0f);
    EXPECT_EQ(node->GetRenderLayer(), 1);
}

// Adds one node with a shadow type and one without, checks every place they register, then removes
// them one at a time. Counts are compared with those taken beforehand, because the shadow service
// and the render list are shared and may already hold entries.
TEST_F(AnimObjectTest, EnteringTheWorldRegistersShadowRenderListAndUpdateAndLeavingUndoesThem)
{
    WRenderer* renderer = WRenderer::Existing();
    ASSERT_NE(renderer, nullptr);
    Describe([](TDataManagerContainer& c) { c.SetString("SHADOW_TYPE", "DYNAMIC"); });
    W3dAnimObject* node = Node();
    // This second container has the same name. The first node has already read its keys and keeps
    // its shadow, while the node loaded next is expected to get the new container.
    Describe(nullptr); // the same model without a shadow type
    W3dAnimObject* plain = Node();
    const int32_t shadows = WShadows::GetCount();
    WRenderList* list = renderer->GetRenderList(1);
    const int32_t listed = list->GetCount();

    // The order matters for the checks below: the node with the shadow is added first and must be
    // entry 0 of the update list.
    node->AddToScene(mScene);
    plain->AddToScene(mScene);
    EXPECT_EQ(WShadows::GetCount(), shadows + 1) << "only the node with a shadow type";
    EXPECT_EQ(plain->GetShadowId(), -1);
    const WShadowDesc* desc = WShadows::GetDesc(node->GetShadowId());
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->kind, WShadowDesc::kProjected);
    EXPECT_FLOAT_EQ(desc->strength, 0.3f);
    EXPECT_EQ(desc->clump, node->GetEngineObject());
    // Addresses are compared, not values: the descriptor points into the node and so follows its
    // light direction and shadow vector. The entry must therefore be gone before the node is.
    EXPECT_EQ(desc->lightDirection, &node->GetLightDirection());
    EXPECT_EQ(desc->groundVector, &node->GetShadowVector());
    EXPECT_EQ(desc->visible, 1);
    const Sphere& bounds = node->GetMotor().GetModel()->GetBoundingSphere();
    EXPECT_EQ(desc->offset.y, bounds.centre.y);
    EXPECT_GT(bounds.radius, 0.0f);
    EXPECT_FLOAT_EQ(desc->radius, bounds.radius * 1.1f) << "the shadow service's margin";
    EXPECT_EQ(node->GetMotor().GetModel()->mInUse, 1);
    // Each node brings one render item, for the model's single atomic, hence two more.
    EXPECT_EQ(list->GetCount(), listed + 2);
    // Kept across the removal, so the same item can be seen going from list 1 to -1.
    auto* item = static_cast<TRenderDataItem*>(node->GetRenderItems()[0]);
    EXPECT_EQ(item->list, 1);
    ASSERT_EQ(mScene->GetUpdateCount(), 2u);
    EXPECT_EQ(mScene->GetUpdatable(0), node);

    node->RemoveFromScene();
    EXPECT_EQ(WShadows::GetCount(), shadows);
    EXPECT_EQ(node->GetShadowId(), -1);
    EXPECT_EQ(item->list, -1);
    EXPECT_EQ(list->GetCount(), listed + 1);
    // The shadow and the render list are checked right after the removal, the update list only
    // once the scene has updated. After that the plain node has moved up to entry 0.
    mScene->Update();
    EXPECT_EQ(mScene->GetUpdateCount(), 1u);
    EXPECT_EQ(mScene->GetUpdatable(0), plain);
    plain->RemoveFromScene();
    EXPECT_EQ(list->GetCount(), listed);
}

// Steps through the three states: an update without an animation, an animation started but not
// updated, and the first update after it. Only the last may set the ready flag, and the same
// update must deliver the event.
TEST_F(AnimObjectTest, TheFirstUpdateWithAChannelMakesTheNodeReadyAndItsEventsReachTheReceiver)
{
    Describe(nullptr);
    W3dAnimObject* node = Node();
    std::vector<int32_t> events;
    // The receiver is a plain function pointer, so the list of events is reached through
    // mEventReceiverData.
    node->mEventReceiver = [](int32_t id, void* data) { static_cast<std::vector<int32_t>*>(data)->push_back(id); };
    node->mEventReceiverData = &events;
    node->AddToScene(mScene);
    mScene->Update();
    EXPECT_EQ(node->GetFlags() & W3dNode::kReadyToDraw, 0u) << "no channel yet";
    RdAnimation* turn = HeadTurn(90.0f);
    // The event sits at 0.2 seconds and the step below is 0.3, so a single update passes it. The
    // animation lasts a second and does not wrap in that step.
    ASSERT_EQ(turn->GetEventSet()->Add({0.2f, 21}), 1);
    ASSERT_NE(node->GetMotor().PlayAnim(turn, 1, 0.0f), nullptr);
    EXPECT_EQ(node->GetFlags() & W3dNode::kReadyToDraw, 0u) << "set by the update, not by playing";
    HbGameClock* clock = HbGameClock::Instance();
    // The clock is shared with other tests, so its step is put back after the update.
    const float stepSeconds = clock->mStepSeconds;
    clock->mStepSeconds = 0.3f;
    // Game time counts in performance ticks, so 0.3 seconds becomes 0.3 times the frequency. It is
    // moved along with the step so that the two agree.
    clock->mGameTime += int64_t(0.3 * double(HbPerformanceFrequency()));
    mScene->Update();
    clock->mStepSeconds = stepSeconds;
    EXPECT_NE(node->GetFlags() & W3dNode::kReadyToDraw, 0u);
    // Comparing the whole list also catches an event delivered twice.
    EXPECT_EQ(events, std::vector<int32_t>{21});
    node->RemoveFromScene();
}

// A bone holds one attached node. Reference counts show who holds what: a count of 1 means that
// only the test still has the node.
TEST_F(AnimObjectTest, ASecondNodeOnABoneReleasesTheFirst)
{
    Describe(nullptr);
    W3dAnimObject* node = Node();
    const int32_t head = BoneId("Head");
    W3dFrame* first = W3dFrame::Create();
    W3dFrame* second = W3dFrame::Create();
    first->AddRef();
    second->AddRef();
    mNodes.push_back(first);
    mNodes.push_back(second);

    // A null node and a bone the model does not have are both refused with null, and the second
    // must leave the node free to be attached right after.
    EXPECT_EQ(node->AttachNode(nullptr, head), nullptr);
    EXPECT_EQ(node->AttachNode(first, BoneId("Upper_Torso")), nullptr) << "a bone the model lacks";
    EXPECT_EQ(node->AttachNode(first, head), first);
    Frame* headFrame = node->GetMotor().GetBoneFrame(head);
    EXPECT_EQ(first->GetParent(), node);
    EXPECT_EQ(first->GetEngineFrame()->parent, headFrame);
    EXPECT_GT(first->GetRefCount(), 1);

    EXPECT_EQ(node->AttachNode(second, head), second);
    EXPECT_EQ(first->GetRefCount(), 1) << "both of the node's references given back";
    EXPECT_EQ(first->GetParent(), nullptr);
    EXPECT_EQ(first->GetEngineFrame()->parent, nullptr);
    EXPECT_EQ(node->GetAttachedNode(head), second);
    EXPECT_EQ(second->GetEngineFrame()->parent, headFrame);

    // The first node was already pushed off the bone, so detaching it reports 0 and must not
    // disturb the second one, which is still there.
    EXPECT_EQ(node->DetachNode(first), 0);
    EXPECT_EQ(node->DetachNode(second), 1);
    EXPECT_EQ(second->GetRefCount(), 1);
    EXPECT_EQ(node->GetAttachedNode(head), nullptr);
    EXPECT_EQ(node->DetachNode(second), 0) << "an empty map";

    // A node destroyed with a node on a bone gives it back.
    EXPECT_EQ(node->AttachNode(first, head), first);
    // The animated node was made first and so is entry 0. It is taken out because the next line
    // gives back the fixture's reference, and TearDown would otherwise release it a second time.
    mNodes.erase(mNodes.begin());
    node->Release();
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(first->GetEngineFrame()->parent, nullptr);
}

/// The min and max corners of a box atomic's vertices.
void Corners(Atomic* box, Vector* low, Vector* high)
{
    const MorphTarget& target = box->geometry->morphTargets[0];
    *low = *high = target.positions[0];
    // Vertex 0 has already set both corners, so the loop starts at 1. The box must have at least
    // one vertex.
    for (int32_t v = 1; v < box->geometry->numVertices; ++v)
    {
        const Vector& p = target.positions[v];
        *low = {std::fmin(low->x, p.x), std::fmin(low->y, p.y), std::fmin(low->z, p.z)};
        *high = {std::fmax(high->x, p.x), std::fmax(high->y, p.y), std::fmax(high->z, p.z)};
    }
}

// The frame is read before the atomic goes, since the pointer lives in it, and is destroyed
// separately afterwards. A box without a frame is accepted.
void DestroyBox(Atomic* box)
{
    Frame* frame = box->object.frame;
    Atomic::Destroy(box);
    if (frame)
        Frame::Destroy(frame);
}

// The box is measured from the posed, skinned vertices and not from the rest pose. The head is
// turned a quarter so that a result left in world space differs from one in the head's space.
TEST_F(AnimObjectTest, BoneBoxHoldsTheSkinnedVerticesTheBoneMovesInItsSpace)
{
    Describe(nullptr);
    W3dAnimObject* node = Node();
    RdAnimMotor& motor = node->GetMotor();
    RdAnimation* turn = HeadTurn(90.0f);
    ASSERT_NE(motor.PlayAnim(turn, 1, 0.0f), nullptr);
    // The node is in no scene, so its update is called directly; it poses the bones that the box
    // is measured from.
    node->Update();

    EXPECT_EQ(motor.BuildBoneBox(BoneId("Upper_Torso"), nullptr, nullptr), nullptr);
    // The head's vertex stays at (0.5, 0, 0) in the head's space; the shared one is half
    // turned with the head: (1, 1, 0) in the world, (0, -1, 0) for the head. The pelvis's own
    // vertex plays no part.
    Atomic* box = motor.BuildBoneBox(BoneId("Head"), nullptr, nullptr);
    ASSERT_NE(box, nullptr);
    Vector low, high;
    Corners(box, &low, &high);
    // For the shared vertex, the pelvis keeps it at (1, 0) and the head takes it to (1, 2), which
    // averages to (1, 1). Less the head's origin (0, 1) and turned back a quarter, that is (0,
    // -1). With (0.5, 0) from the head's vertex, the box spans x 0 to 0.5 and y -1 to 0.
    EXPECT_NEAR(high.x, 0.5f, 1e-5f);
    EXPECT_NEAR(high.y, 0.0f, 1e-5f);
    EXPECT_NEAR(low.x, 0.0f, 1e-5f);
    EXPECT_NEAR(low.y, -1.0f, 1e-5f);
    EXPECT_NEAR(low.z, 0.0f, 1e-5f);
    EXPECT_NEAR(high.z, 0.0f, 1e-5f);
    DestroyBox(box);

    // The box grows by the first vector on both sides and is then moved by the second. For x, 0 to
    // 0.5 becomes -0.1 to 0.6 and then 0.9 to 1.6; the flat z becomes -0.3 to 0.3 and then -1.3 to
    // -0.7.
    const Vector grow = {0.1f, 0.2f, 0.3f}, shift = {1, 0, -1};
    box = motor.BuildBoneBox(BoneId("Head"), &grow, &shift);
    ASSERT_NE(box, nullptr);
    Corners(box, &low, &high);
    EXPECT_NEAR(high.x, 1.6f, 1e-5f);
    EXPECT_NEAR(low.x, 0.9f, 1e-5f);
    EXPECT_NEAR(high.y, 0.2f, 1e-5f);
    EXPECT_NEAR(low.y, -1.2f, 1e-5f);
    EXPECT_NEAR(high.z, -0.7f, 1e-5f);
    EXPECT_NEAR(low.z, -1.3f, 1e-5f);
    DestroyBox(box);
}

struct Point
{
    double x, y;
};

// Twice the signed area of the triangle a, b, p: positive when p lies left of the line from a to
// b, negative on the right, zero on it. With a = (0, 0), b = (1, 0) and p = (0, 1) it is 1.
double Cross(Point a, Point b, Point p)
{
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

constexpr int kSize = 64;
constexpr float kDepth = 2.0f;

/// The triangle (world x, y at depth kDepth) seen by a camera at the origin looking along z
/// with a view window of 1 (x mirrored); pixels within a tenth of a unit of an edge are taken
/// from the actual frame.
std::vector<uint32_t> Reference(const Point v[3], const std::vector<uint32_t>& actual, uint32_t colour,
                                uint32_t background)
{
    std::vector<uint32_t> frame(size_t(kSize) * kSize, background);
    for (int py = 0; py < kSize; ++py)
        for (int px = 0; px < kSize; ++px)
        {
            // Column 0 is x = 2, column 32 is x = 0 and column 63 is x = -1.94; row 0 is y = 2, at
            // the top.
            const Point p = {(1.0 - px / (kSize / 2.0)) * kDepth, (1.0 - py / (kSize / 2.0)) * kDepth};
            const double d0 = Cross(v[0], v[1], p), d1 = Cross(v[1], v[2], p), d2 = Cross(v[2], v[0], p);
            // Either sign is accepted as long as all three agree, so the corners may run in either
            // direction.
            const bool inside = (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
            double nearest = 1e9;
            for (int e = 0; e < 3; ++e)
            {
                const Point a = v[e], b = v[(e + 1) % 3];
                const double dx = b.x - a.x, dy = b.y - a.y;
                // The nearest point is sought on the edge itself, not on its endless line: t is
                // held between 0 and 1, so past an end the distance is to the corner. The three
                // corners must differ, as an edge of no length would divide by zero.
                const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
                nearest = std::min(nearest, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
            }
            const size_t i = size_t(py) * kSize + size_t(px);
            // A tenth of a unit is 1.6 pixels. Copying the actual pixel makes the comparison hold
            // there whatever the rasteriser chose, so this test has to come before the one for the
            // inside.
            if (nearest < 0.1)
                frame[i] = actual[i];
            else if (inside)
                frame[i] = colour;
        }
    return frame;
}

/// Render list 1 drawn through a 64 x 64 camera at the origin, read back.
std::vector<uint32_t> DrawListOne(WRenderList* list)
{
    std::vector<uint32_t> frame;
    Camera* camera = Camera::Create();
    // Without a camera the result is an empty vector, so callers check the size before they look
    // at pixels.
    if (!camera)
        return frame;
    camera->frameBuffer = Raster::Create(kSize, kSize, 0, kRasterTypeCamera);
    camera->zBuffer = Raster::Create(kSize, kSize, 0, kRasterTypeZBuffer);
    FrameObject::SetFrame(&camera->object, ::Frame::Create());
    const Vector2 window = {1.0f, 1.0f};
    Camera::SetViewWindow(camera, &window);
    Camera::SetNearClipPlane(camera, 0.1f);
    Camera::SetFarClipPlane(camera, 10.0f);
    const Rgba background = {0x20, 0x30, 0x40, 0xFF};
    Camera::Clear(camera, &background, kCameraClearImage | kCameraClearZ);
    if (Camera::BeginUpdate(camera))
    {
        Engine::Current()->device.setRenderState(20, 1); // no culling
        list->Render();
        Camera::EndUpdate(camera);
    }
    // Read after EndUpdate, when drawing is finished, and before the raster is destroyed below.
    frame = framecheck::ReadRaster(camera->frameBuffer);
    ::Frame* cameraFrame = camera->object.frame;
    // The frame is taken off the camera before it is destroyed, and the raster pointers are
    // cleared below, so Camera::Destroy meets no pointer to something already gone.
    FrameObject::SetFrame(&camera->object, nullptr);
    ::Frame::Destroy(cameraFrame);
    Raster::Destroy(camera->frameBuffer);
    Raster::Destroy(camera->zBuffer);
    camera->frameBuffer = camera->zBuffer = nullptr;
    Camera::Destroy(camera);
    return frame;
}

// Draws the same list twice, before and after the motor has played. The first picture must be pure
// background, and the second must show the triangle in the turned pose and not at rest.
TEST_F(AnimObjectTest, ListOneDrawsTheModelSkinnedByItsMotorOnceItHasPlayed)
{
    const SkinDeviceCaps deviceCaps = SkinPlugin::GetCaps();
    SkinDeviceCaps caps = deviceCaps;
    // Turns hardware skinning off in the plugin's capabilities for this test only; the saved
    // capabilities go back at the end, because they are shared.
    caps.hardwareSkinning = 0;
    SkinPlugin::SetCaps(caps);
    Describe(nullptr);
    W3dAnimObject* node = Node();
    // Half a unit down brings the posed triangle, 1.5 units high, to between -0.5 and 1 and so
    // well inside the view of -2 to 2.
    const Vector at = {0, -0.5f, kDepth};
    Frame::Translate(node->GetEngineFrame(), &at, kCombineReplace);
    node->AddToScene(mScene);
    WRenderList* list = WRenderer::Existing()->GetRenderList(1);
    // The background that DrawListOne clears to, packed with alpha in the top byte.
    const uint32_t clear = 0xFF203040u;

    std::vector<uint32_t> frame = DrawListOne(list);
    ASSERT_EQ(frame.size(), size_t(kSize) * kSize);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), clear), kSize * kSize) << "not ready before its motor plays";

    // The head turned a quarter about z: the head's vertex goes from (0.5, 1) to (0, 1.5),
    // the shared one half way with it, from (1, 0) to (1, 1).
    ASSERT_NE(node->GetMotor().PlayAnim(HeadTurn(90.0f), 1, 0.0f), nullptr);
    // Playing alone does not make the node ready; this update sets the flag and poses the bones,
    // so it has to come before the second drawing.
    mScene->Update();
    frame = DrawListOne(list);
    ASSERT_EQ(frame.size(), size_t(kSize) * kSize);
    // The skinned corners (0, 0), (1, 1) and (0, 1.5), each lowered by the node's half unit.
    const Point posed[3] = {{0, -0.5}, {1, 0.5}, {0, 1.0}};
    const uint32_t white = 0xFFFFFFFFu; // white prelit vertices, unlit
    EXPECT_EQ(framecheck::CheckFrame("anim_node_posed", kSize, kSize, frame, Reference(posed, frame, white, clear), 2),
              "");
    // The triangle has an area of 0.75 square units, at 256 pixels to a unit about 192 pixels.
    // This counts the real picture, whereas the reference borrows its edge pixels from it.
    EXPECT_GT(std::count(frame.begin(), frame.end(), white), 60) << "the triangle's inside";
    node->RemoveFromScene();
    SkinPlugin::SetCaps(deviceCaps);
}

} // namespace

} // namespace
} // namespace w3danimobject_test
