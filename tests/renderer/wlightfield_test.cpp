// Light nodes (the four kinds, shared copies, placement, joining the level's world) and light
// fields (packing, loading and its refusals, trilinear sampling, per-node lighting).
#include "frame.h"
#include "hbresource.h"
#include "levelwriter.h"
#include "light.h"
#include "scene_fixture.h"
#include "stream.h"
#include "w3dlevel.h"
#include "w3dlight.h"
#include "wlightfield.h"
#include "world.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace renderertest
{
namespace
{
/// The light field read from the bytes through an engine memory stream; null when refused.
WLightFieldManager* ReadField(const std::vector<uint8_t>& bytes)
{
    // MemoryBlock takes a mutable pointer, hence the cast. The block points into the caller's
    // vector, so bytes must outlive the stream opened over it.
    MemoryBlock block{const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
    Stream* in = Stream::Open(kStreamMemory, kStreamRead, &block);
    if (!in)
        return nullptr;
    WLightFieldManager* field = WLightFieldManager::Create();
    // The reference is taken before loading so that both outcomes balance: a refusal gives it back
    // below, and a success hands it to the caller, who has to call Release.
    field->AddRef();
    const int32_t loaded = field->LoadFromEngineStream(in);
    // Closed before the result is looked at, so the refused and the loaded path share the one
    // close.
    Stream::Close(in, nullptr);
    if (!loaded)
    {
        // A refused load must not leave part of a grid behind. The tests that expect null from
        // this helper get this check along with it.
        EXPECT_FALSE(field->HasSamples());
        field->Release();
        return nullptr;
    }
    return field;
}

/// Two grid points along x, 100 apart: the first lit along x with ambient 0.2, the second
/// along y with ambient 0.6.
LightFieldDescription TwoPoints()
{
    LightFieldDescription d;
    d.min = {0, 0, 0};
    d.max = {100, 0, 0};
    // The x axis spans 100 in steps of 100, which gives 100 / 100 + 1 = 2 points; y and z span 0
    // and give 1 each. The grid is 2 x 1 x 1, exactly the two records below.
    d.step = 100;
    // A record is nine floats: direction, directional colour, ambient colour. The two differ in
    // all three parts, so a blend of them shows which point weighed how much.
    d.records = {{1, 0, 0, 0.5f, 0.5f, 0.5f, 0.2f, 0.2f, 0.2f}, {0, 1, 0, 0.9f, 0.9f, 0.9f, 0.6f, 0.6f, 0.6f}};
    return d;
}

constexpr uint8_t kRed[3] = {200, 0, 0};

using LightNodes = SceneTest;

// Lights are made through the factory registered under their key, as a resource load would find
// it, so a missing registration fails here as well as a wrong light.
TEST_F(LightNodes, EachFactoryMakesItsEngineLightLightingAtomicsOnlyOnAFrameOfItsOwn)
{
    const struct
    {
        const char* key;
        int32_t type;
        float radius;
    } kinds[] = {{"W3DDIRECTIONALLIGHT", 1, 0.0f},
                 {"W3DAMBIENTLIGHT", 2, 0.0f},
                 {"W3DPOINTLIGHT", 128, 1000000.0f},
                 {"W3DSPOTLIGHT", 130, 0.0f}};
    for (const auto& kind : kinds)
    {
        ASSERT_NE(HbResourceManager::Instance()->FindType(kind.key), nullptr) << kind.key;
        // FindType returns the factory function itself and the second pair of parentheses calls
        // it. The result is a plain HbRoot, so HbCastTo has to confirm that it is a light.
        HbRoot* made = HbResourceManager::Instance()->FindType(kind.key)();
        auto* light = HbCastTo<W3dLight>(made);
        ASSERT_NE(light, nullptr) << kind.key;
        ASSERT_NE(light->GetLight(), nullptr);
        EXPECT_EQ(Light::GetType(light->GetLight()), kind.type) << kind.key;
        // Compared as a whole value rather than as one bit: a light that carried a further flag
        // would fail too.
        EXPECT_EQ(light->GetLight()->object.flags, kLightLightsAtomics) << kind.key;
        EXPECT_EQ(light->GetLight()->radius, kind.radius) << kind.key;
        ASSERT_NE(light->GetEngineFrame(), nullptr);
        EXPECT_EQ(light->GetLight()->object.frame, light->GetEngineFrame());
        EXPECT_EQ(light->GetTypeKey(), kind.key);
        EXPECT_EQ(light->GetBoundingSphere()->radius, 100.0f);
        light->Release();
    }
    // An unknown key gives null, not a light of some default kind.
    EXPECT_EQ(W3dLight::CreateOfKey("W3DSUNLIGHT"), nullptr);
}

// Two nodes are made apart, the first is cloned over the second, and the first is then released.
// What the copy still does with the light shows that its use is counted.
TEST_F(LightNodes, CopiesShareTheLightWhichOutlivesTheFirstNode)
{
    W3dLight* first = W3dLight::CreateOfKey("W3DPOINTLIGHT");
    HbRoot* second = W3dLight::CreateOfKey("W3DPOINTLIGHT");
    first->AddRef();
    second->AddRef();
    // CloneInto fills the object that second already points to, so a node of the same kind must
    // exist beforehand. Afterwards it holds the first node's light and frame in place of those it
    // was created with.
    ASSERT_EQ(first->CloneInto(&second), 1);
    auto* copy = static_cast<W3dLight*>(second);
    EXPECT_EQ(copy->GetLight(), first->GetLight());
    EXPECT_EQ(copy->GetEngineFrame(), first->GetEngineFrame());
    first->Release();
    // The light lives on with its last user (the sanitizers see a use after free otherwise).
    const float red[4] = {1, 0, 0, 1};
    // Written and read through the copy after the first node has given up its reference; this is
    // the access that would touch freed memory if sharing did not keep the light alive.
    copy->SetColor(red);
    EXPECT_EQ(copy->GetLight()->colour.green, 0.0f);
    copy->Release();
}

TEST_F(LightNodes, APlacementKeepsTheAtRowAndRebuildsAnOrthonormalFrame)
{
    W3dLight* light = W3dLight::CreateOfKey("W3DDIRECTIONALLIGHT");
    light->AddRef();
    LevelDescription::Light entry;
    entry.colour = {0.25f, 0.5f, 0.75f, 1.0f};
    // Four rows of three: the third, (0, -2, 0), is the at row and the last is the position. The
    // second row, (0, 7, 0), lies on the same line as at, so scaling the rows to unit length would
    // not be enough; up has to be built anew.
    entry.matrix = {5, 0, 0, 0, 7, 0, 0, -2, 0, 10, 20, 30}; // a scaled frame looking down
    // The chunk's data is the four colour floats followed by the twelve matrix floats, 16 * 4 = 64
    // bytes in the machine's own byte order.
    std::vector<uint8_t> bytes;
    for (float v : entry.colour)
        bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
    for (float v : entry.matrix)
        bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
    ChunkBytes memory(bytes);
    ASSERT_EQ(light->ReadChunks(memory.Stream()), 1);
    EXPECT_EQ(light->GetLight()->colour.blue, 0.75f);
    const Matrix& m = light->GetEngineFrame()->modelling;
    // The at row keeps its direction and loses its scale: -2 becomes -1.
    EXPECT_NEAR(m.at.y, -1.0f, 1e-5f);
    // Right must have unit length, and right and up must both stand square to at. The dot products
    // leave room for float rounding.
    EXPECT_NEAR(m.right.x * m.right.x + m.right.y * m.right.y + m.right.z * m.right.z, 1.0f, 1e-4f);
    EXPECT_NEAR(m.right.x * m.at.x + m.right.y * m.at.y + m.right.z * m.at.z, 0.0f, 1e-4f);
    EXPECT_NEAR(m.up.x * m.at.x + m.up.y * m.at.y + m.up.z * m.at.z, 0.0f, 1e-4f);
    EXPECT_EQ(m.pos.z, 30.0f);
    // 40 bytes hold the 16 of the colour and 24 of the matrix's 48, so the cut falls in the middle
    // of the placement.
    ChunkBytes shortData(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40));
    EXPECT_EQ(light->ReadChunks(shortData.Stream()), 0) << "a placement cut short is refused";
    light->Release();
}

TEST_F(LightNodes, ALightUnderTheSceneRootJoinsAndLeavesTheLevelsMainWorld)
{
    World* world = ReadWorldChunk(WallWorldBytes(10.0f, kRed));
    ASSERT_NE(world, nullptr);
    W3dLevel* level = W3dLevel::Create();
    level->AddRef();
    level->SetMainWorld(world);
    auto* scene = new WScene();
    // The scene gets its level, and the level its world, before the light is attached: joining
    // happens during AttachChild, which has to find the main world by then.
    scene->SetLevel(level);
    W3dLight* light = W3dLight::CreateOfKey("W3DPOINTLIGHT");
    scene->GetRoot()->AttachChild(light);
    EXPECT_EQ(Light::GetWorld(light->GetLight()), world);
    // The light was handed to the root without a reference of the test's own. This one keeps the
    // node readable after RemoveChild.
    light->AddRef();
    scene->GetRoot()->RemoveChild(light);
    EXPECT_EQ(Light::GetWorld(light->GetLight()), nullptr);
    light->Release();
    // Taken down from user to used: the scene refers to the level, and the level to the world,
    // which the test itself destroys last.
    delete scene;
    level->Release();
    World::Destroy(world);
}

using LightFields = SceneTest;

TEST_F(LightFields, ComponentsPackToTenBitsWithinTheirRanges)
{
    // The codes fit 512 + 512 * value held within ten bits: 0.5 gives 768, -0.4 gives 307, and 1.0
    // would give 1024 and is held at 1023.
    const struct
    {
        float value;
        // The two packings differ for negative values alone: a direction component goes down to -1
        // (code 0), while a colour stops at 0 (code 512).
        uint32_t direction, colour;
    } cases[] = {{1.0f, 1023, 1023}, {-1.0f, 0, 512}, {1.7f, 1023, 1023}, {-0.4f, 307, 512},
                 {0.0f, 512, 512},   {-3.0f, 0, 512}, {0.5f, 768, 768}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(WLightFieldManager::PackDirection(c.value), c.direction) << c.value;
        EXPECT_EQ(WLightFieldManager::PackColor(c.value), c.colour) << c.value;
    }
    // Decoding fits (code - 512) / 511, so 1023 is exactly 1 and 512 exactly 0, while code 0 is
    // -512 / 511 = -1.00196, a little past -1. A packed value does not come back exact: 0.5
    // returns as 256 / 511 = 0.501.
    EXPECT_FLOAT_EQ(WLightFieldManager::Decode(1023), 1.0f);
    EXPECT_FLOAT_EQ(WLightFieldManager::Decode(512), 0.0f);
    EXPECT_NEAR(WLightFieldManager::Decode(0), -1.002f, 1e-3f);
}

TEST_F(LightFields, AGridIsCheckedAgainstItsChunkBeforeAnythingIsAllocated)
{
    const std::vector<uint8_t> good = LightFieldWriter::Write(TwoPoints());
    WLightFieldManager* field = ReadField(good);
    ASSERT_NE(field, nullptr);
    // Axis 0 has the two points of the description; axis 1 spans nothing and still counts one
    // point, not zero.
    EXPECT_EQ(field->GetCount(0), 2);
    EXPECT_EQ(field->GetCount(1), 1);
    ASSERT_NE(field->GetAmbientLight(), nullptr);
    ASSERT_NE(field->GetDirectionalLight(), nullptr);
    EXPECT_EQ(field->GetAmbientLight()->GetLight()->object.flags, kLightLightsAtomics);
    field->Release();

    // A wide stride and a skip are honoured.
    LightFieldDescription padded = TwoPoints();
    // 48 bytes is the smallest stride accepted, so 64 puts 16 bytes between the records and the
    // skip puts 8 more ahead of them.
    padded.stride = 64;
    padded.skip = 8;
    field = ReadField(LightFieldWriter::Write(padded));
    ASSERT_NE(field, nullptr);
    // The second point is the one to look at, since a loader that ignored the stride would find it
    // in the wrong place. Its direction (0, 1, 0) packs as x in the high ten bits, y in the middle
    // and z in the low: 512, 1023, 512.
    EXPECT_EQ(field->GetPacked(1, 0, 0)[0], (512u << 20) | (1023u << 10) | 512u);
    field->Release();

    // Each entry damages the valid two-point description in its own way. The lambdas capture
    // nothing, so they convert to plain function pointers.
    const struct
    {
        const char* name;
        void (*change)(LightFieldDescription&);
    } refusals[] = {
        {"step 0", [](LightFieldDescription& d) { d.step = 0; }},
        {"negative step", [](LightFieldDescription& d) { d.step = -100; }},
        {"min above max", [](LightFieldDescription& d) { d.min[0] = 200; }},
        {"span not whole cells", [](LightFieldDescription& d) { d.max[0] = 150; }},
        {"stride below 48", [](LightFieldDescription& d) { d.stride = 40; }},
        {"wrong magic", [](LightFieldDescription& d) { d.magic = "LSD\x1B"; }},
        {"a 10^4-cube grid in the chunk of two records",
         [](LightFieldDescription& d)
         {
             // 9999 / 1 + 1 = 10000 points per axis makes 10^12 points in all, a count that no
             // longer fits in 32 bits.
             d.max = {9999, 9999, 9999};
             d.step = 1;
         }},
        {"a grid of extreme bounds",
         [](LightFieldDescription& d)
         {
             // The span from end to end is 2^32 - 1, more than an int32_t can hold, so the
             // difference itself is part of what is tested here.
             d.min = {INT32_MIN, INT32_MIN, INT32_MIN};
             d.max = {INT32_MAX, INT32_MAX, INT32_MAX};
         }},
        {"a third record missing", [](LightFieldDescription& d) { d.max[1] = 100; }},
    };
    for (const auto& r : refusals)
    {
        // A fresh description per case keeps one change from piling up on another. In the last
        // case a max y of 100 makes 2 x 2 = 4 points for two records.
        LightFieldDescription d = TwoPoints();
        r.change(d);
        EXPECT_EQ(ReadField(LightFieldWriter::Write(d)), nullptr) << r.name;
    }
    std::vector<uint8_t> skipPast = LightFieldWriter::Write(TwoPoints());
    // Just below 2^31, so it is still positive when read as a signed number and a check for
    // negative skips would not catch it.
    const uint32_t hugeSkip = 0x7FFFFFF0u;
    // The skip field lies 44 bytes into the grid header, which follows the 12 bytes of the chunk
    // header. It is patched in the finished bytes so that the rest of the file stays valid.
    std::memcpy(skipPast.data() + 12 + 44, &hugeSkip, 4);
    EXPECT_EQ(ReadField(skipPast), nullptr) << "a skip past the chunk";
}

/// Bytes behind an engine callback stream that tells its length and records the largest read.
struct ShortFile
{
    std::vector<uint8_t> bytes;
    size_t position = 0;
    // Takes the length asked for, not the length delivered, so a huge request shows even though
    // the file has few bytes to give.
    uint32_t largestRead = 0;

    static uint32_t Read(void* data, void* buffer, uint32_t length)
    {
        auto* f = static_cast<ShortFile*>(data);
        f->largestRead = std::max(f->largestRead, length);
        // A read past the end is cut short and returns the smaller count. The position therefore
        // stays at or below the size, and the unsigned subtraction here and below cannot wrap.
        const size_t n = std::min(size_t(length), f->bytes.size() - f->position);
        std::memcpy(buffer, f->bytes.data() + f->position, n);
        f->position += n;
        return uint32_t(n);
    }
    static int32_t Skip(void* data, uint32_t length)
    {
        auto* f = static_cast<ShortFile*>(data);
        // A skip is done whole or refused with the position unchanged. Comparing with what is left
        // avoids a sum of position and length.
        if (length > f->bytes.size() - f->position)
            return 0;
        f->position += length;
        return 1;
    }
    static int64_t Remaining(void* data)
    {
        auto* f = static_cast<ShortFile*>(data);
        return int64_t(f->bytes.size() - f->position);
    }
};

TEST_F(LightFields, AGridPastWhatTheStreamHoldsIsRefusedBeforeItsRecordsAreRead)
{
    // Two records on the stream, but a chunk that claims 256 MB and a grid of a million points
    // that would fit it.
    LightFieldDescription d = TwoPoints();
    // 99999900 / 100 + 1 = 1000000 points. At 48 bytes each they need 48 MB, which fits in the 256
    // MB the chunk claims, so the chunk's length alone gives no reason to refuse; the stream's
    // remaining bytes do.
    d.max = {100 * 999999, 0, 0};
    ShortFile file;
    file.bytes = LightFieldWriter::Write(d);
    const uint32_t claimed = 1u << 28;
    // The chunk's length is the second 32-bit field of its header, at byte 4.
    std::memcpy(file.bytes.data() + 4, &claimed, 4);
    // The address of file comes back as the data argument of the three callbacks, which is how
    // they reach the bytes and the record of reads.
    StreamCallbacks callbacks{nullptr, ShortFile::Read, nullptr, ShortFile::Skip, &file, ShortFile::Remaining};
    Stream* in = Stream::Open(kStreamCustom, kStreamRead, &callbacks);
    ASSERT_NE(in, nullptr);
    WLightFieldManager* field = WLightFieldManager::Create();
    field->AddRef();
    EXPECT_EQ(field->LoadFromEngineStream(in), 0);
    EXPECT_LE(file.largestRead, 64u) << "only the chunk and grid headers were read";
    EXPECT_FALSE(field->HasSamples());
    field->Release();
    Stream::Close(in, nullptr);
}

TEST_F(LightFields, SamplesBlendTheirEightNeighboursByDistanceAndClampToTheGrid)
{
    WLightFieldManager* field = ReadField(LightFieldWriter::Write(TwoPoints()));
    ASSERT_NE(field, nullptr);
    // The expectations go through the same packing as the field. For example 0.2 packs to 614 and
    // decodes to 102 / 511 = 0.1996, which the tolerance of 1e-5 would tell apart from 0.2.
    const float a0 = WLightFieldManager::Decode(WLightFieldManager::PackColor(0.2f));
    const float a1 = WLightFieldManager::Decode(WLightFieldManager::PackColor(0.6f));
    const float d0 = WLightFieldManager::Decode(WLightFieldManager::PackColor(0.5f));
    const float d1 = WLightFieldManager::Decode(WLightFieldManager::PackColor(0.9f));

    // 25 units past the first point: three quarters of it, one quarter of the second.
    WLightFieldManager::Sample s = field->SampleAt({25, 0, 0});
    EXPECT_NEAR(s.ambientColor[0], 0.75f * a0 + 0.25f * a1, 1e-5f);
    EXPECT_NEAR(s.directionalColor[1], 0.75f * d0 + 0.25f * d1, 1e-5f);
    EXPECT_EQ(s.ambientColor[3], 1.0f);
    EXPECT_EQ(s.directionalColor[3], 1.0f);
    // The blended direction (0.75, 0.25, 0) is about 0.79 long and has to be brought back to unit
    // length, giving roughly (0.949, 0.316, 0). The tolerance of 2e-3 is about one packing step, 1
    // / 511.
    const float length = std::sqrt(0.75f * 0.75f + 0.25f * 0.25f);
    EXPECT_NEAR(s.direction.x, 0.75f / length, 2e-3f);
    EXPECT_NEAR(s.direction.y, 0.25f / length, 2e-3f);

    // Outside the grid: the nearest point inside (x clamps to max - 1).
    s = field->SampleAt({-500, 40, -7});
    // The y and z of the position do not matter, as those axes have a single point; x is held at 0
    // and gives the first point alone.
    EXPECT_NEAR(s.ambientColor[0], a0, 1e-5f);
    s = field->SampleAt({1e6f, -1e6f, 1e6f});
    // x is held at 99 of 100, so even far beyond the grid the first point keeps a hundredth of the
    // weight.
    EXPECT_NEAR(s.ambientColor[0], 0.01f * a0 + 0.99f * a1, 1e-5f);
    field->Release();

    // A record without a direction is lit from (0, 0.999, 0.05) with no directional colour.
    LightFieldDescription dark;
    dark.records = {{0, 0, 0, 0.8f, 0.8f, 0.8f, 0.3f, 0.3f, 0.3f}};
    field = ReadField(LightFieldWriter::Write(dark));
    ASSERT_NE(field, nullptr);
    const uint32_t* packed = field->GetPacked(0, 0, 0);
    EXPECT_EQ(packed[0], (WLightFieldManager::PackDirection(0.0f) << 20) |
                             (WLightFieldManager::PackDirection(0.999f) << 10) |
                             WLightFieldManager::PackDirection(0.05f));
    // The record asked for a directional colour of 0.8, yet three times 512 is black: without a
    // direction the colour is dropped.
    EXPECT_EQ(packed[1], (512u << 20) | (512u << 10) | 512u);
    s = field->SampleAt({0, 0, 0});
    EXPECT_GT(s.direction.y, 0.99f);
    EXPECT_GT(s.direction.z, 0.04f);
    EXPECT_EQ(s.directionalColor[0], 0.0f);
    EXPECT_NEAR(s.ambientColor[2], WLightFieldManager::Decode(WLightFieldManager::PackColor(0.3f)), 1e-6f);
    // The tolerance is tighter than the packing error of 0.3, which is more than 0.0005, so the
    // maximum has to come from the record's floats and not from the packed codes.
    EXPECT_NEAR(field->GetMaxAmbientLuminance(), 0.3f, 1e-5f);
    field->Release();
}

/// A scene whose level takes the two-point light field as a resource, and nodes to light.
class FieldLighting : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        const std::vector<uint8_t> bytes = LightFieldWriter::Write(TwoPoints());
        WriteFile("grid.lf", std::string(bytes.begin(), bytes.end()));
        // The level looks its field up by resource id, so the path must be known before
        // SetLightField.
        HbResourceManager::Instance()->AddPath("GRID_LF", "grid.lf");
        mLevel = W3dLevel::Create();
        mLevel->AddRef();
        mScene = new WScene();
        mScene->SetLevel(mLevel);
        mLevel->SetLightField("GRID_LF", mScene);
        // When this fails, gtest skips the test's body but still runs TearDown, which is why the
        // level and the scene are set before the first assertion.
        ASSERT_NE(mLevel->GetLightField(), nullptr);
    }

    void TearDown() override
    {
        // The scene refers to the level, so it goes first; the path is removed because the
        // resource manager outlives this test.
        delete mScene;
        mLevel->Release();
        HbResourceManager::Instance()->RemovePath("GRID_LF");
        SceneTest::TearDown();
    }

    W3dLevel* mLevel = nullptr;
    WScene* mScene = nullptr;
};

TEST_F(FieldLighting, ANodeSamplesOncePerFrameAndItsChildrenTakeItsLighting)
{
    WLightFieldManager* field = mLevel->GetLightField();
    EXPECT_EQ(field->GetAmbientLight()->GetParent(), mScene->GetRoot()) << "the field's lights hang under the root";
    W3dFrame* parent = W3dFrame::Create();
    W3dFrame* child = W3dFrame::Create();
    // Set on the parent alone: the child has no flag of its own and has to get its lighting
    // through the parent.
    parent->SetFlags(parent->GetFlags() | W3dNode::kLitByField);
    mScene->GetRoot()->AttachChild(parent);
    parent->AttachChild(child);
    const Vector at = {25, 0, 0};
    // A quarter of the way between the two points, so the expected blend is three quarters of the
    // first and one quarter of the second.
    Frame::Translate(parent->GetEngineFrame(), &at, kCombineReplace);

    // Samples are counted from here on, so whatever the set-up may have sampled does not matter.
    const int64_t before = field->GetSampleCount();
    // The argument is the frame's number. A repeated number takes the stored sample again; a new
    // one, as with 8 further down, samples afresh.
    parent->UpdateLighting(7);
    parent->UpdateLighting(7); // a second atomic of the node in the same frame
    EXPECT_EQ(field->GetSampleCount(), before + 1);
    const float expected = 0.75f * WLightFieldManager::Decode(WLightFieldManager::PackColor(0.2f)) +
                           0.25f * WLightFieldManager::Decode(WLightFieldManager::PackColor(0.6f));
    EXPECT_NEAR(parent->GetLightAmbientColor()[0], expected, 1e-5f);
    EXPECT_NEAR(field->GetAmbientLight()->GetLight()->colour.red, expected, 1e-5f);
    // The world matrix, as a draw reads it: a frame left flagged as the identity would keep
    // its first direction there.
    const Vector& sun = Frame::GetWorldMatrix(field->GetDirectionalLight()->GetEngineFrame())->at;
    EXPECT_NEAR(sun.x, parent->GetLightDirection().x, 1e-6f) << "the directional light looks along the sample";
    EXPECT_NEAR(sun.y, parent->GetLightDirection().y, 1e-6f);

    // Another node's sample in between: the parent's own lighting is loaded again.
    const float other[4] = {0.9f, 0.9f, 0.9f, 1.0f};
    // Overwrites the field's two lights without taking a sample, as drawing another node would.
    // The parent then has to load its stored lighting, and the sample count stays where it was.
    field->Apply({0, 1, 0}, other, other);
    parent->UpdateLighting(7);
    EXPECT_NEAR(field->GetAmbientLight()->GetLight()->colour.red, expected, 1e-5f);

    child->UpdateLighting(7);
    EXPECT_EQ(field->GetSampleCount(), before + 1) << "the child takes its parent's lighting";
    EXPECT_EQ(child->GetLightAmbientColor()[0], parent->GetLightAmbientColor()[0]);
    EXPECT_EQ(child->GetLightDirection().y, parent->GetLightDirection().y);

    parent->UpdateLighting(8);
    EXPECT_EQ(field->GetSampleCount(), before + 2) << "the next frame samples again";
    // The test took no reference on the parent, so neither node is used after this line.
    mScene->GetRoot()->RemoveChild(parent);
}

TEST_F(LightFields, MutatedLightFieldsAreReadSafely)
{
    LightFieldDescription d = TwoPoints();
    // 2 x 2 x 1 = 4 points, so two more records are needed to keep the unmutated file loadable.
    d.max = {100, 100, 0};
    d.records.push_back({0, 0, 1, 1, 1, 1, 1, 1, 1});
    d.records.push_back({0, 0, -1, 0, 0, 0, 0, 0, 0});
    const std::vector<uint8_t> base = LightFieldWriter::Write(d);
    // A fixed seed makes the rounds the same on every run, so a failing round can be repeated.
    std::mt19937 random(45);
    int32_t loaded = 0;
    for (int32_t round = 0; round < 3000; ++round)
    {
        std::vector<uint8_t> bytes = base;
        const int32_t changes = 1 + int32_t(random() % 4);
        for (int32_t c = 0; c < changes; ++c)
            bytes[random() % bytes.size()] = uint8_t(random());
        // About one file in eight is also cut, to a length anywhere from nothing to one byte less
        // than the whole.
        if (random() % 8 == 0)
            bytes.resize(random() % bytes.size());
        if (WLightFieldManager* field = ReadField(bytes))
        {
            ++loaded;
            // x runs from -200 to 199, on both sides of the grid and within it. The cast to a
            // signed type before the subtraction keeps negative values from wrapping.
            field->SampleAt({float(int32_t(random() % 400) - 200), 50, 0});
            field->Release();
        }
    }
    // If each mutation were refused, the sampling above would not run at all and the test would
    // show nothing about it.
    EXPECT_GT(loaded, 0);
}

} // namespace
} // namespace renderertest
