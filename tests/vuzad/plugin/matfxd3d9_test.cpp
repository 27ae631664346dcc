// Material effects drawn on our Direct3D 9 layer: the pipelines and shaders made at engine
// start, the dispatch by kind, the dual-texture table, the environment coefficient rules with
// the device's validation, the shifted bump coordinates and the shader choice, all read from
// the layer's call log; and a bump-mapped and an environment-mapped quad read back against
// CPU references.
#include "camera.h"
#include "clump.h"
#include "d3d9device.h"
#include "d3d9raster.h"
#include "d3d9renderstate.h"
#include "d3d9vertexbuffer.h"
#include "d3d9worldfixture.h"
#include "frame.h"
#include "framecheck.h"
#include "geometry.h"
#include "instancedata.h"
#include "material.h"
#include "matfx.h"
#include "matfxd3d9.h"
#include "pipeline.h"
#include "raster.h"
#include "streamfixture.h"
#include "texture.h"
#include "worldd3d9.h"
#include "worldfixture.h"
#include "worldwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The side of the window, the camera raster and the read-back frame, in pixels. The test textures
// are four texels wide, so one texel column covers 64 / 4 = 16 pixels; Columns(int) has that 16
// written out and must change with this value.
constexpr int kSize = 64;
// At this depth a view window of 1 x 1 reaches from -2 to 2, which is exactly the extent of Quad's
// corners. Changing one without the other leaves background in the frame and breaks the pixel
// references.
constexpr float kDepth = 2.0f;
// Bytes in red, green, blue, alpha order, while the texel arrays below are packed ARGB. The
// references therefore pair kPrelit[c] with a shift of 16 - 8 * c. The three colours differ so
// that swapped channels would show.
const std::array<uint8_t, 4> kPrelit = {0xC0, 0xB0, 0xA0, 0xFF};
// Four texel columns of different colours. A shift by one texel then changes the pixel, which is
// what the bump references measure.
const uint32_t kRock[4] = {0xFF804020, 0xFF208040, 0xFF402080, 0xFFC0C0C0};
const uint32_t kBump[4] = {0xFF101010, 0xFF405020, 0xFF2090F0, 0xFFFFFFFF};
const uint32_t kMoss[4] = {0xFF30A050, 0xFFA03070, 0xFF7070E0, 0xFFE0A010};
// One colour for the whole environment texture, so the frame does not depend on the generated
// coordinates and the reference needs no model of them.
constexpr uint32_t kSky = 0xFF204060;

// Repeats the four colours in four rows, giving the 16 texels of a 4 x 4 texture in row order. As
// the rows are equal, v has no influence on a pixel, and ColumnFrame can work from the column
// alone.
std::vector<uint32_t> Columns(const uint32_t (&colours)[4])
{
    std::vector<uint32_t> out;
    for (int y = 0; y < 4; ++y)
        out.insert(out.end(), std::begin(colours), std::end(colours));
    return out;
}

/// The states the device held at one draw, replayed from the call log.
struct DrawState
{
    std::string name;
    // Keyed by stage and then state type, the order in which SetTextureStageState logs its first
    // two arguments.
    std::map<std::pair<int, int>, uint32_t> stage;
    std::map<int, uint32_t> render;
    std::map<int, std::string> textures;
    // Starts as the text the tests expect for fixed-function drawing, so a log without a
    // SetPixelShader call compares as having no shader.
    std::string pixelShader = "null";
    // The vertex format as logged text. It is empty while a vertex declaration is in force,
    // because in Direct3D 9 setting a declaration replaces the vertex format.
    std::string fvf;

    // A state the log has not set yet gives 0xDEAD, which is none of the values the tests expect.
    // EXPECT_EQ then fails visibly, while EXPECT_NE passes for a state that was left alone.
    uint32_t Stage(int s, int type) const
    {
        auto it = stage.find({s, type});
        return it == stage.end() ? 0xDEAD : it->second;
    }
    uint32_t Render(int state) const
    {
        auto it = render.find(state);
        return it == render.end() ? 0xDEAD : it->second;
    }
    std::string Texture(int s) const
    {
        auto it = textures.find(s);
        return it == textures.end() ? "null" : it->second;
    }
};

// Splits a logged argument list at the commas. Base 0 lets std::stoul take both decimal and 0x
// forms, and it skips the blank after a comma. A name or "null" among the arguments would make it
// throw, so Draws uses it just for the calls whose arguments are numbers.
std::vector<uint32_t> Numbers(const std::string& args)
{
    std::vector<uint32_t> out;
    std::stringstream in(args);
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(uint32_t(std::stoul(item, nullptr, 0)));
    return out;
}

/// The states at every draw logged from position `from` on, replaying the whole log.
std::vector<DrawState> Draws(size_t from)
{
    std::vector<DrawState> draws;
    DrawState s;
    const std::vector<d3d9test::Call>& log = d3d9test::CallLog();
    // The replay starts at entry 0 even when `from` is later, since device state lasts from frame
    // to frame. A state set in the first frame and not repeated still holds at a draw in the
    // second.
    for (size_t i = 0; i < log.size(); ++i)
    {
        const d3d9test::Call& c = log[i];
        if (c.name == "SetTextureStageState")
        {
            std::vector<uint32_t> n = Numbers(c.args);
            s.stage[{int(n[0]), int(n[1])}] = n[2];
        }
        else if (c.name == "SetRenderState")
        {
            std::vector<uint32_t> n = Numbers(c.args);
            s.render[int(n[0])] = n[1];
        }
        else if (c.name == "SetTexture")
        {
            // The arguments are a stage number and an object name, so the text is split at the
            // first comma instead of going through Numbers. The name is kept as logged, which lets
            // it be compared with TextureName.
            const size_t comma = c.args.find(", ");
            s.textures[std::stoi(c.args.substr(0, comma))] = c.args.substr(comma + 2);
        }
        else if (c.name == "SetPixelShader")
            s.pixelShader = c.args;
        else if (c.name == "SetFVF")
            s.fvf = c.args;
        else if (c.name == "SetVertexDeclaration")
            s.fvf.clear();
        else if (i >= from && (c.name == "DrawIndexedPrimitive" || c.name == "DrawPrimitive"))
        {
            // The push copies the whole state, so later calls in the log do not alter a draw
            // already recorded. Draws before `from` update nothing and are not returned.
            s.name = c.name;
            draws.push_back(s);
        }
    }
    return draws;
}

// Runs the engine on the test device with one camera, one world and a small set of textures. Start
// and Stop form a pair which a test may repeat to try several sets of device capabilities;
// TearDown calls Stop for whichever pair is still open.
class MatFxDraw : public d3d9world::D3D9WorldTest
{
protected:
    void SetUp() override
    {
        D3D9WorldTest::SetUp();
        // The base fixture's window is replaced, as the window must have the same 64 x 64 size as
        // the camera raster and the adapter's client area set in Start.
        DestroyWindow(mWindow);
        mWindow = MakeWindow(kSize, kSize);
    }

    // Stop comes first because it destroys engine objects, and the base class then takes down what
    // they stood on. After a test that has already stopped, the camera is null and the lists are
    // empty, so those steps do nothing the second time.
    void TearDown() override
    {
        Stop();
        D3D9WorldTest::TearDown();
    }

    // Takes things down in the reverse of their dependence: the camera leaves the world before
    // either goes, atomics go before frames, and the engine shuts down last. Each list is cleared
    // once its objects are destroyed, so that a second call cannot destroy them again.
    void Stop()
    {
        // The camera is null when Start ended early on a failed assertion or when Stop has already
        // run.
        if (mCamera)
        {
            World::RemoveCamera(&mWorld->world, mCamera);
            DestroyCamera(mCamera);
            mCamera = nullptr;
        }
        for (Atomic* atomic : mAtomics)
            Atomic::Destroy(atomic);
        mAtomics.clear();
        for (Frame* frame : mFrames)
            Frame::Destroy(frame);
        mFrames.clear();
        // Gives up the reference that MakeTexture counted for this list. References taken through
        // Hold belong to the material slots and are not touched here.
        for (Texture* t : mTextures)
            Texture::Destroy(t);
        mTextures.clear();
        mWorld.reset();
        d3d9test::EnableCallLog(false);
        ShutDown();
    }

    /// The engine on an adapter changed by tweak, a 64 x 64 camera at the origin looking
    /// along z, and the call log on from the device's creation.
    void Start(const std::function<void(d3d9test::AdapterConfig&)>& tweak = {})
    {
        // The driver's adapter is copied and given the test's size, and then tweak has the last
        // word. SetAdapters must follow tweak, because the capabilities are read when the engine
        // starts.
        d3d9test::AdapterConfig adapter = d3d9driver::Adapter();
        adapter.clientWidth = kSize;
        adapter.clientHeight = kSize;
        if (tweak)
            tweak(adapter);
        d3d9test::SetAdapters({adapter});
        // The log is emptied and switched on before the engine opens the device. Draws rebuilds
        // the state from the first entry, so a state set during start-up and missing from the log
        // would read as 0xDEAD later on.
        d3d9test::ClearCallLog();
        d3d9test::EnableCallLog(true);
        // The order matters: the plugins attach after Init and before Open, and the effect
        // pipelines and shaders exist once Engine::Start has returned.
        ASSERT_NE(Engine::Init(nullptr, 0, 1 << 20), 0);
        ASSERT_EQ(World::Attach(), 1);
        ASSERT_EQ(MatFx::Attach(), 1);
        ASSERT_EQ(Engine::Open(&mWindow), 1);
        ASSERT_EQ(Engine::Start(), 1);
        mWorld = std::make_unique<TestWorld>(false);
        mCamera = Camera::Create();
        mCamera->frameBuffer = Raster::Create(kSize, kSize, 0, kRasterTypeCamera);
        mCamera->zBuffer = Raster::Create(kSize, kSize, 0, kRasterTypeZBuffer);
        FrameObject::SetFrame(&mCamera->object, MakeFrame());
        // Half the view's width and height at distance 1. At depth 2 the view spans -2 to 2 both
        // ways, the size of Quad.
        const Vector2 window = {1.0f, 1.0f};
        Camera::SetViewWindow(mCamera, &window);
        Camera::SetNearClipPlane(mCamera, 0.1f);
        Camera::SetFarClipPlane(mCamera, 10.0f);
        World::AddCamera(&mWorld->world, mCamera);
        // The names matter as well as the pointers, because Quad gives its material a base by
        // texture name. Rock and stone have the same colours, but stone is made in the 888 format
        // without alpha. Decal repeats bump's texels as a separate texture, so that the two can be
        // told apart in the log.
        mRock = MakeTexture("rock", Columns(kRock));
        mBump = MakeTexture("bump", Columns(kBump));
        mStone = MakeTexture("stone", Columns(kRock), kRasterFormat888);
        mSky = MakeTexture("sky", std::vector<uint32_t>(16, kSky), kRasterFormat888);
        mDecal = MakeTexture("decal", Columns(kBump));
    }

    // Makes a 4 x 4 texture from 16 ARGB values, enters it in the current dictionary under its
    // name and returns it borrowed. The caller must pass at least 16 values, as the rows are
    // copied without a check of the length.
    Texture* MakeTexture(const char* name, const std::vector<uint32_t>& argb, uint32_t format = kRasterFormat8888)
    {
        Raster* raster = Raster::Create(4, 4, 0, kRasterTypeTexture | format);
        EXPECT_NE(raster, nullptr);
        uint8_t* pixels = Raster::Lock(raster, 0, kRasterLockWrite);
        // Rows are copied one at a time because the raster's stride may exceed the 16 bytes of
        // four texels. If the lock failed, pixels is null and the loop does not run.
        for (int32_t y = 0; pixels && y < 4; ++y)
            std::memcpy(pixels + size_t(y) * size_t(raster->stride), &argb[size_t(y) * 4], 16);
        Raster::Unlock(raster);
        Texture* texture = Texture::Create(raster);
        Texture::SetName(texture, name);
        TextureDictionary::AddTexture(TextureDictionary::GetCurrent(), texture);
        // The texture is now known to both the dictionary and mTextures. The extra count is for
        // mTextures, whose entry Stop gives up separately.
        ++texture->refCount;
        mTextures.push_back(texture);
        return texture;
    }

    /// A prelit, textured quad filling the camera's view at depth 2 (u along x, v down y),
    /// with normals towards the camera; its one material has the base texture named. Its
    /// mesh is a triangle strip when asked.
    Atomic* Quad(const char* base, bool strip = false)
    {
        GeometryDescription g;
        g.format = kGeometryPositions | kGeometryTextured | kGeometryPrelit | kGeometryNormals;
        if (strip)
            g.format |= kGeometryTriStrip;
        g.numVertices = 4;
        GeometryDescription::MorphTarget target{{0, 0, 0, 3}, {}, {}};
        std::vector<float> uv;
        // With y outside and x inside, the corners are 0 (-2, -2), 1 (2, -2), 2 (-2, 2) and 3 (2,
        // 2). Their coordinates are (0, 1), (1, 1), (0, 0) and (1, 0), so the texture spans the
        // quad exactly once.
        for (float y : {-2.0f, 2.0f})
            for (float x : {-2.0f, 2.0f})
            {
                target.positions.insert(target.positions.end(), {x, y, 0.0f});
                target.normals.insert(target.normals.end(), {0.0f, 0.0f, -1.0f});
                uv.insert(uv.end(), {(x + 2) / 4, (2 - y) / 4});
                g.prelit.push_back(kPrelit);
            }
        g.targets = {target};
        g.texCoords = {uv};
        // Both triangles share the edge from corner 1 to corner 2 and run the same way round.
        g.triangles = {{0, 1, 2, 0}, {1, 3, 2, 0}};
        // With a null base the material has no texture; the dual and environment tests use this
        // for their cases without a base.
        GeometryDescription::Material material;
        material.texture = base ? base : "";
        g.materials = {material};
        g.listEntries = {0};
        Geometry* geometry = ReadGeometry(g);
        EXPECT_NE(geometry, nullptr);
        Atomic* atomic = MakeAtomic(geometry, {0, 0, kDepth});
        // The atomic must be enabled for material effects. Setting an effect on its material does
        // not by itself take it through the effects' pipeline.
        MatFx::EnableAtomic(atomic);
        return atomic;
    }

    // The tests' geometries have one material, so index 0 is the one to change. The pointer is
    // borrowed from the geometry.
    static Material* MaterialOf(Atomic* atomic) { return atomic->geometry->materials.materials[0]; }

    // Puts a texture in a material's slot and counts the slot's reference, so that releasing the
    // material does not take the texture from mTextures. What the slot held before is not
    // released, so use it on an empty slot, as left by SetEffects.
    void Hold(Texture* texture, Texture*& slot)
    {
        ++texture->refCount;
        slot = texture;
    }

    /// Renders the atomic into a cleared frame; the draws it logged.
    std::vector<DrawState> Render(Atomic* atomic)
    {
        // Taken before the clear, so the returned draws are those of this frame alone, though
        // their states may come from earlier entries.
        const size_t from = d3d9test::CallLog().size();
        const Rgba background = {0x20, 0x30, 0x40, 0xFF};
        Camera::Clear(mCamera, &background, kCameraClearImage | kCameraClearZ);
        EXPECT_EQ(Camera::BeginUpdate(mCamera), mCamera);
        // Set inside the update and repeated for each frame, so that the winding of the triangles
        // does not decide whether they reach the frame.
        Engine::Current()->device.setRenderState(20, 1); // no culling
        EXPECT_EQ(Atomic::DefaultRender(atomic), atomic);
        EXPECT_EQ(Camera::EndUpdate(mCamera), mCamera);
        Camera::ShowRaster(mCamera, nullptr, 0);
        return Draws(from);
    }

    // Counts calls by name from a log position on. A position equal to the log's size gives 0.
    // d3d9test::CountCalls takes no position, so the tests use this one to tell a second frame
    // from the first.
    size_t CountSince(size_t from, const char* name)
    {
        size_t n = 0;
        const auto& log = d3d9test::CallLog();
        for (size_t i = from; i < log.size(); ++i)
            n += log[i].name == name;
        return n;
    }

    void DrawBumpQuad(bool shaders, bool strip);

    // Shaders and textures are compared through the names the test device gives its objects, since
    // the log holds text and no pointers.
    std::string ShaderName(int32_t shader) { return d3d9test::ObjectName(MatFxD3D9::GetPixelShader(shader)); }
    std::string TextureName(Texture* t) { return d3d9test::ObjectName(D3D9Raster::Extension(t->raster)->object); }

    std::unique_ptr<TestWorld> mWorld;
    Camera* mCamera = nullptr;
    std::vector<Texture*> mTextures;
    // Borrowed from mTextures. Stop does not reset them and the next Start overwrites them, so
    // they are good just between the two.
    Texture *mRock = nullptr, *mBump = nullptr, *mStone = nullptr, *mSky = nullptr, *mDecal = nullptr;
};

TEST_F(MatFxDraw, PipelinesAndShadersAreMadeAtEngineStartFromTheDeviceCapabilities)
{
    Start();
    for (Pipeline* pipeline : {MatFx::GetAtomicPipeline(), MatFx::GetSectorPipeline()})
    {
        ASSERT_NE(pipeline, nullptr);
        EXPECT_EQ(pipeline->pluginId, MatFx::kPluginId);
        ASSERT_EQ(pipeline->numNodes, 1);
        // The node's private data holds the render callback, while the instance callback is read
        // through AllInOneNode. The two pipelines share the first and differ in the second.
        auto* data = static_cast<AllInOneNodeData*>(pipeline->nodes[0].privateData);
        EXPECT_EQ(data->render, MatFx::RenderCallback);
    }
    EXPECT_EQ(AllInOneNode::GetInstanceCallback(&MatFx::GetAtomicPipeline()->nodes[0]), MatFx::AtomicInstanceCallback);
    EXPECT_EQ(AllInOneNode::GetInstanceCallback(&MatFx::GetSectorPipeline()->nodes[0]), MatFx::SectorInstanceCallback);
    for (int32_t i = 0; i < kMatFxShaderCount; ++i)
    {
        EXPECT_NE(MatFxD3D9::GetPixelShader(i), nullptr) << i;
    }
    EXPECT_EQ(MatFxD3D9::GetCaps().blendStages, 8);
    EXPECT_EQ(MatFxD3D9::GetCaps().multiTexture, 1);
    EXPECT_EQ(MatFxD3D9::GetCaps().multiplyAdd, 1);
    EXPECT_EQ(MatFxD3D9::GetCaps().modulate2x, 1);
    // With eight stages the question is still open after start: the device is asked at the first
    // draw that needs the combination, as the environment tests count.
    EXPECT_EQ(MatFxD3D9::GetAddEnvValidation(), kMatFxNotValidated);
    Stop();
    // After a stop the accessors must return null and no stale pointers, because the next Start
    // builds everything anew.
    EXPECT_EQ(MatFx::GetAtomicPipeline(), nullptr);
    EXPECT_EQ(MatFxD3D9::GetPixelShader(0), nullptr);

    // Shader version 1.0 is too low for these shaders. Their absence must not stop the pipelines
    // from being made, because the effects then draw in fixed-function passes.
    Start([](d3d9test::AdapterConfig& a) { a.caps.PixelShaderVersion = D3DPS_VERSION(1, 0); });
    for (int32_t i = 0; i < kMatFxShaderCount; ++i)
    {
        EXPECT_EQ(MatFxD3D9::GetPixelShader(i), nullptr) << i;
    }
    EXPECT_NE(MatFx::GetAtomicPipeline(), nullptr);
    Stop();

    // With one blend stage the combined operations are ruled out at start. Both validations begin
    // as refused, so a draw goes straight to its fallback without asking the device.
    Start([](d3d9test::AdapterConfig& a) { a.caps.MaxTextureBlendStages = 1; });
    EXPECT_EQ(MatFxD3D9::GetCaps().multiTexture, 0);
    EXPECT_EQ(MatFxD3D9::GetCaps().multiplyAdd, 0);
    EXPECT_EQ(MatFxD3D9::GetCaps().modulate2x, 0);
    EXPECT_EQ(MatFxD3D9::GetModulate2xValidation(), kMatFxRefused) << "nothing is left to ask the device";
    EXPECT_EQ(MatFxD3D9::GetAddEnvValidation(), kMatFxRefused);
}

TEST_F(MatFxDraw, EachMeshIsDrawnByTheRendererOfItsKind)
{
    Start();
    struct Case
    {
        // The expected shader is kMatFxShaderNone where the kind is drawn by fixed function. On
        // the default adapter, with its eight stages, each of the seven kinds takes a single draw.
        int32_t kind;
        size_t draws;
        bool bumpVertices;
        int32_t shader;
    };
    const Case cases[] = {
        {kMatFxNone, 1, false, kMatFxShaderNone},
        {kMatFxBumpMap, 1, true, kMatFxShaderBump},
        {kMatFxEnvMap, 1, false, kMatFxShaderNone},
        {kMatFxBumpEnvMap, 1, true, kMatFxShaderBumpEnv},
        {kMatFxDual, 1, false, kMatFxShaderNone},
        {kMatFxUVTransform, 1, false, kMatFxShaderNone},
        {kMatFxDualUVTransform, 1, false, kMatFxShaderNone},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        Atomic* atomic = Quad("stone");
        Material* m = MaterialOf(atomic);
        ASSERT_EQ(MatFx::SetEffects(m, c.kind), m);
        MatFxMaterialData* data = MatFx::GetData(m);
        // Which slots a material has follows from its kind, and FindSlot returns null for one it
        // lacks. A combined kind such as kMatFxBumpEnvMap passes through more than one of these
        // blocks.
        if (MatFxEffectSlot* s = MatFx::FindSlot(data, kMatFxSlotBump))
        {
            // The bump texture goes through SetBumpTexture instead of Hold, because that call also
            // makes the combined texture which is drawn, kept in the slot's drawnTexture.
            ASSERT_EQ(MatFx::SetBumpTexture(m, mBump), m);
            s->bump.bumpiness = 1.0f;
        }
        if (MatFxEffectSlot* s = MatFx::FindSlot(data, kMatFxSlotEnv))
        {
            Hold(mSky, s->env.texture);
            s->env.coefficient = 0.5f;
        }
        if (MatFxEffectSlot* s = MatFx::FindSlot(data, kMatFxSlotDual))
        {
            Hold(mDecal, s->dual.texture);
            MatFx::SetDualBlendModes(m, 9, 1);
        }
        const std::vector<DrawState> draws = Render(atomic);
        ASSERT_EQ(draws.size(), c.draws);
        const DrawState& d = draws[0];
        // 0x252 is position, normal, diffuse colour and two coordinate sets: 0x002 + 0x010 + 0x040
        // + 0x200. It marks the vertices rewritten for bump mapping, whose second set carries the
        // shifted coordinates.
        EXPECT_EQ(d.fvf == "0x252", c.bumpVertices) << d.fvf;
        EXPECT_EQ(d.pixelShader, c.shader == kMatFxShaderNone ? "null" : ShaderName(c.shader));
        if (c.kind == kMatFxEnvMap)
        {
            EXPECT_EQ(d.Stage(1, D3DTSS_COLOROP), uint32_t(D3DTOP_MULTIPLYADD));
            EXPECT_EQ(d.Texture(1), TextureName(mSky));
        }
        if (c.kind == kMatFxDual || c.kind == kMatFxDualUVTransform)
        {
            EXPECT_EQ(d.Texture(1), TextureName(mDecal));
        }
        // A UV transform without matrices must look the same as no effect: the base texture times
        // the vertex colour on stage 0.
        if (c.kind == kMatFxNone || c.kind == kMatFxUVTransform)
        {
            EXPECT_EQ(d.Stage(0, D3DTSS_COLOROP), uint32_t(D3DTOP_MODULATE));
            EXPECT_EQ(d.Texture(0), TextureName(mStone));
        }
    }
}

TEST_F(MatFxDraw, AUVTransformMatrixMovesStageZerosCoordinatesForTheDrawOnly)
{
    Start();
    Atomic* atomic = Quad("stone");
    Material* m = MaterialOf(atomic);
    ASSERT_EQ(MatFx::SetEffects(m, kMatFxUVTransform), m);
    // A quarter turn with a shift, chosen so that a transposed matrix or a lost translation
    // changes the result.
    Matrix uv{};
    uv.right = {0, 1, 0};
    uv.up = {-1, 0, 0};
    uv.at = {0, 0, 1};
    uv.pos = {0.25f, 0.5f, 0};
    MatFx::SetUVTransformMatrices(m, &uv, nullptr);
    std::vector<DrawState> draws = Render(atomic);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Stage(0, D3DTSS_TEXTURETRANSFORMFLAGS), uint32_t(D3DTTFF_COUNT2));
    float m16[16];
    // Read after the frame has ended. The matrix may stay in the device, as it has no effect once
    // the transform flag is off.
    ASSERT_EQ(D3D9Device::GetTransform(D3DTS_TEXTURE0, m16), 1);
    // The position lands in the third row, not the fourth, because Direct3D extends a two-part
    // coordinate to (u, v, 1). For (0.5, 0) the rows give 0.5 x (0, 1) + 0 x (-1, 0) + (0.25, 0.5)
    // = (0.25, 1.0).
    const float expected[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0.25f, 0.5f, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FLOAT_EQ(m16[i], expected[i]) << i;
    }
    // A flag left on would also transform the next mesh drawn on stage 0, so the layer has to
    // switch it off itself.
    DWORD flags = 0;
    D3D9RenderState::GetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
    EXPECT_EQ(flags, DWORD(D3DTTFF_DISABLE)) << "switched off after the draw";

    // No matrix (no animation drives channel 0) draws untransformed.
    MatFx::SetUVTransformMatrices(m, nullptr, nullptr);
    draws = Render(atomic);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0].Stage(0, D3DTSS_TEXTURETRANSFORMFLAGS), uint32_t(D3DTTFF_COUNT2));
}

TEST_F(MatFxDraw, TheDualTableSetsOnePassPerPairOrFallsBackToTwo)
{
    // Source and destination blend factors by their Direct3D numbers, so {9, 1} is destination
    // colour and zero. A pair without a row in the table is legal here and has to take two passes.
    const int32_t pairs[][2] = {{9, 1}, {1, 3}, {5, 6}, {9, 3}, {2, 2}, {1, 5}, {2, 6}};
    for (int stages : {1, 2, 3})
    {
        // The number of stages is read at engine start, so each value needs an engine of its own.
        Start([stages](d3d9test::AdapterConfig& a) { a.caps.MaxTextureBlendStages = DWORD(stages); });
        for (const auto& pair : pairs)
            for (bool base : {true, false})
            {
                SCOPED_TRACE(testing::Message() << "stages " << stages << " pair " << pair[0] << "," << pair[1]
                                                << (base ? " base" : " no base"));
                Atomic* atomic = Quad(base ? "stone" : nullptr);
                Material* m = MaterialOf(atomic);
                ASSERT_EQ(MatFx::SetEffects(m, kMatFxDual), m);
                Hold(mDecal, MatFx::GetData(m)->slots[0].dual.texture);
                MatFx::SetDualBlendModes(m, pair[0], pair[1]);
                const MatFxDualRow* row = MatFxD3D9::FindDualRow(pair[0], pair[1]);
                // One pass needs two stages and a row for the pair. A row marked as needing three
                // stages also needs them when there is a base. On two stages such a row takes two
                // passes over a base but one without it, since no stage is then spent on the base.
                const bool single =
                    stages >= 2 && row && !((row->needs & kMatFxNeedsThreeStages) && base && stages < 3);
                const std::vector<DrawState> draws = Render(atomic);
                ASSERT_EQ(draws.size(), single ? 1u : 2u);
                const DrawState& d = draws[0];
                if (!single)
                {
                    // The base pass, then the dual texture blended over it.
                    const DrawState& second = draws[1];
                    // The second pass has the dual texture alone on stage 0 and leaves the
                    // blending to the frame buffer, so the pair appears unchanged as blend
                    // factors. Depth writing is off because the first pass has already written the
                    // same depths.
                    EXPECT_EQ(second.Texture(0), TextureName(mDecal));
                    EXPECT_EQ(second.Render(D3DRS_SRCBLEND), uint32_t(pair[0]));
                    EXPECT_EQ(second.Render(D3DRS_DESTBLEND), uint32_t(pair[1]));
                    EXPECT_EQ(second.Render(D3DRS_ZWRITEENABLE), 0u);
                    EXPECT_EQ(second.Render(D3DRS_ALPHABLENDENABLE), 1u);
                    if (MatFxD3D9::IsModulatingPair(pair[0], pair[1]))
                    {
                        EXPECT_EQ(second.Render(D3DRS_ALPHATESTENABLE), 0u);
                    }
                    EXPECT_EQ(d.Texture(0), base ? TextureName(mStone) : "null");
                    continue;
                }
                // A row lists its stage operations up to an entry whose op is 0, or to the end of
                // the array: three entries with a base, four without.
                const MatFxStageOp* ops = base ? row->withBase : row->noBase;
                for (int i = 0; i < (base ? 3 : 4) && ops[i].op; ++i)
                {
                    const MatFxStageOp& op = ops[i];
                    // In Direct3D the two arguments of an operation directly follow it in the
                    // numbering, for colour and for alpha. That is why type + 1 and type + 2 below
                    // address them.
                    const int type = op.alpha ? D3DTSS_ALPHAOP : D3DTSS_COLOROP;
                    EXPECT_EQ(d.Stage(op.stage, type), op.op)
                        << "stage " << int(op.stage) << " alpha " << int(op.alpha);
                    // kMatFxKeep marks an argument the row leaves as it was, so there is no value
                    // to compare.
                    if (op.arg1 != kMatFxKeep)
                    {
                        EXPECT_EQ(d.Stage(op.stage, type + 1), op.arg1);
                    }
                    if (op.arg2 != kMatFxKeep)
                    {
                        EXPECT_EQ(d.Stage(op.stage, type + 2), op.arg2);
                    }
                }
                // The base occupies stage 0 when there is one and pushes the dual texture to stage
                // 1.
                EXPECT_EQ(d.Texture(base ? 1 : 0), TextureName(mDecal));
                // In this form stage 0 passes the base through unlit and stage 2 multiplies the
                // vertex colour in last, so the light applies to the combined textures and not
                // just to the base.
                if (base && stages >= 3 && row->threeStageForm)
                {
                    EXPECT_EQ(d.Stage(0, D3DTSS_COLOROP), uint32_t(D3DTOP_SELECTARG1));
                    EXPECT_EQ(d.Stage(2, D3DTSS_COLOROP), uint32_t(D3DTOP_MODULATE));
                    EXPECT_EQ(d.Stage(2, D3DTSS_COLORARG1), uint32_t(D3DTA_DIFFUSE));
                }
                else if (base)
                {
                    EXPECT_EQ(d.Stage(0, D3DTSS_COLOROP), uint32_t(D3DTOP_MODULATE));
                }
                // A factor of 0 in the row means that it does not use the texture factor, so
                // nothing is compared.
                if (!base && row->noBaseFactor)
                {
                    EXPECT_EQ(d.Render(D3DRS_TEXTUREFACTOR), row->noBaseFactor);
                }
            }
        Stop();
    }
}

TEST_F(MatFxDraw, OnOneBlendStagePairNineOneTakesTwoPassesTheSecondDestColourZero)
{
    Start([](d3d9test::AdapterConfig& a) { a.caps.MaxTextureBlendStages = 1; });
    Atomic* atomic = Quad("stone");
    Material* m = MaterialOf(atomic);
    ASSERT_EQ(MatFx::SetEffects(m, kMatFxDual), m);
    Hold(mDecal, MatFx::GetData(m)->slots[0].dual.texture);
    MatFx::SetDualBlendModes(m, 9, 1);
    const std::vector<DrawState> draws = Render(atomic);
    ASSERT_EQ(draws.size(), 2u);
    // The result is source x destination + 0, the product of the base pass and the dual texture:
    // the same picture a modulating second stage would give.
    EXPECT_EQ(draws[1].Render(D3DRS_SRCBLEND), uint32_t(D3DBLEND_DESTCOLOR));
    EXPECT_EQ(draws[1].Render(D3DRS_DESTBLEND), uint32_t(D3DBLEND_ZERO));
}

TEST_F(MatFxDraw, AFailedModulate2xValidationDropsThatPassForGood)
{
    Start();
    // The fault is set after Start and before the first draw, because that draw is what makes the
    // layer ask the device.
    d3d9test::FailNext(d3d9test::Fault::ValidateDevice, D3DERR_UNSUPPORTEDCOLOROPERATION);
    Atomic* atomic = Quad("stone");
    Material* m = MaterialOf(atomic);
    ASSERT_EQ(MatFx::SetEffects(m, kMatFxDual), m);
    Hold(mDecal, MatFx::GetData(m)->slots[0].dual.texture);
    // Factors 9 and 3 add source x destination and destination x source, which is twice the
    // product. In one pass this is the modulate-2x operation, the one under validation here.
    MatFx::SetDualBlendModes(m, 9, 3);
    size_t from = d3d9test::CallLog().size();
    EXPECT_EQ(Render(atomic).size(), 2u);
    EXPECT_EQ(CountSince(from, "ValidateDevice"), 1u);
    EXPECT_EQ(MatFxD3D9::GetModulate2xValidation(), kMatFxRefused);
    EXPECT_EQ(MatFxD3D9::GetCaps().modulate2x, 0);
    // The second frame must remember the refusal: still two passes, and no further question to the
    // device.
    from = d3d9test::CallLog().size();
    EXPECT_EQ(Render(atomic).size(), 2u);
    EXPECT_EQ(CountSince(from, "ValidateDevice"), 0u);
}

TEST_F(MatFxDraw, TheEnvironmentCoefficientChoosesPlainAddOrMultiplyAdd)
{
    Start();
    struct Case
    {
        const char* what;
        const char* base;
        float coefficient;
        size_t draws;
        // The stage which should hold the environment, or -1 when it should not be drawn at all.
        int stage;
        DWORD op;
        DWORD factor; ///< 0: the texture factor plays no part
    };
    const Case cases[] = {
        {"coefficient 0 draws plainly", "stone", 0.0f, 1, -1, 0, 0},
        {"1.0 adds without the factor", "stone", 1.0f, 1, 1, D3DTOP_ADD, 0},
        {"above 1 is clamped, not wrapped", "stone", 1.5f, 1, 1, D3DTOP_ADD, 0},
        {"1.0 without a base adds on stage 0", nullptr, 1.0f, 1, 0, D3DTOP_ADD, 0},
        {"a half multiplies and adds", "stone", 0.5f, 1, 1, D3DTOP_MULTIPLYADD, 0x80808080},
    };
    // Coefficient 0 comes first on purpose. Draws replays the whole log, so in this order no
    // earlier case can have left the sky bound on stage 1, where the check for its absence looks.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Atomic* atomic = Quad(c.base);
        Material* m = MaterialOf(atomic);
        ASSERT_EQ(MatFx::SetEffects(m, kMatFxEnvMap), m);
        MatFxEffectSlot* env = MatFx::FindSlot(MatFx::GetData(m), kMatFxSlotEnv);
        Hold(mSky, env->env.texture);
        env->env.coefficient = c.coefficient;
        const std::vector<DrawState> draws = Render(atomic);
        ASSERT_EQ(draws.size(), c.draws);
        const DrawState& d = draws[0];
        if (c.stage < 0)
        {
            EXPECT_EQ(d.Stage(0, D3DTSS_COLOROP), uint32_t(D3DTOP_MODULATE));
            EXPECT_NE(d.Stage(0, D3DTSS_TEXTURETRANSFORMFLAGS), uint32_t(D3DTTFF_COUNT2));
            EXPECT_NE(d.Texture(1), TextureName(mSky));
            continue;
        }
        EXPECT_EQ(d.Stage(c.stage, D3DTSS_COLOROP), c.op);
        EXPECT_EQ(d.Texture(c.stage), TextureName(mSky));
        // The low bits repeat the stage number and the high bits ask for coordinates made from the
        // camera-space normal. The two-component transform then turns that normal into a position
        // in the environment texture.
        EXPECT_EQ(d.Stage(c.stage, D3DTSS_TEXCOORDINDEX), c.stage | D3DTSS_TCI_CAMERASPACENORMAL);
        EXPECT_EQ(d.Stage(c.stage, D3DTSS_TEXTURETRANSFORMFLAGS), uint32_t(D3DTTFF_COUNT2));
        if (c.factor)
        {
            EXPECT_EQ(d.Stage(c.stage, D3DTSS_COLORARG2), uint32_t(D3DTA_TFACTOR));
            EXPECT_EQ(d.Render(D3DRS_TEXTUREFACTOR), c.factor);
        }
        else
        {
            // At full strength the factor would be 1, so neither argument may read it. This also
            // shows that the draw did not take the multiply-add path with a factor of 255.
            EXPECT_NE(d.Stage(c.stage, D3DTSS_COLORARG1), uint32_t(D3DTA_TFACTOR));
            EXPECT_NE(d.Stage(c.stage, D3DTSS_COLORARG2), uint32_t(D3DTA_TFACTOR));
        }
    }
    // The question comes up just for the coefficient of 0.5, the one case that uses multiply-add;
    // the plain additions are drawn without it.
    EXPECT_EQ(MatFxD3D9::GetAddEnvValidation(), kMatFxValidated);
    EXPECT_EQ(d3d9test::CountCalls("ValidateDevice"), 1u) << "asked once for the run";
}

TEST_F(MatFxDraw, AFailedEnvironmentValidationFallsBackToAnAdditivePass)
{
    Start();
    d3d9test::FailNext(d3d9test::Fault::ValidateDevice, D3DERR_UNSUPPORTEDCOLOROPERATION);
    Atomic* atomic = Quad("stone");
    Material* m = MaterialOf(atomic);
    ASSERT_EQ(MatFx::SetEffects(m, kMatFxEnvMap), m);
    MatFxEffectSlot* env = MatFx::FindSlot(MatFx::GetData(m), kMatFxSlotEnv);
    Hold(mSky, env->env.texture);
    env->env.coefficient = 0.5f;
    // The first frame meets the refusal and the second relies on the remembered answer. Both must
    // give the same two passes, with one question in the whole log.
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        const std::vector<DrawState> draws = Render(atomic);
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0].Texture(0), TextureName(mStone));
        const DrawState& add = draws[1];
        EXPECT_EQ(add.Texture(0), TextureName(mSky));
        // The pass adds the environment times the factor to the finished base. 0.5 becomes 0x80 in
        // all four bytes, so the factor scales the colour as well as the alpha used as source
        // factor. Depth writing and lighting are off, because this pass just adds to pixels
        // already drawn.
        EXPECT_EQ(add.Render(D3DRS_SRCBLEND), uint32_t(D3DBLEND_SRCALPHA));
        EXPECT_EQ(add.Render(D3DRS_DESTBLEND), uint32_t(D3DBLEND_ONE));
        EXPECT_EQ(add.Stage(0, D3DTSS_COLOROP), uint32_t(D3DTOP_MODULATE));
        EXPECT_EQ(add.Stage(0, D3DTSS_COLORARG2), uint32_t(D3DTA_TFACTOR));
        EXPECT_EQ(add.Render(D3DRS_TEXTUREFACTOR), 0x80808080u);
        EXPECT_EQ(add.Render(D3DRS_ZWRITEENABLE), 0u);
        EXPECT_EQ(add.Render(D3DRS_LIGHTING), 0u);
        EXPECT_EQ(MatFxD3D9::GetAddEnvValidation(), kMatFxRefused);
    }
    EXPECT_EQ(d3d9test::CountCalls("ValidateDevice"), 1u);
}

TEST_F(MatFxDraw, ShaderChoiceFollowsEnvironmentAlphaAndFrameBufferAlpha)
{
    // The tables call the choosers directly and need no engine, so they run before Start. Mind the
    // order of the flags: frame-buffer alpha comes before environment alpha here, and after it in
    // Env below.
    struct Bump
    {
        bool environment;
        int32_t c;
        bool fbAlpha, envAlpha;
        int32_t shader;
    };
    // No environment, or a coefficient byte of 0, leaves the plain bump shader whatever the flags
    // say. Otherwise frame-buffer alpha decides whether the environment's own alpha is looked at.
    const Bump bumps[] = {
        {false, 255, true, true, kMatFxShaderBump},          {true, 0, true, true, kMatFxShaderBump},
        {true, 128, false, true, kMatFxShaderBumpEnv},       {true, 128, true, true, kMatFxShaderBumpEnvAlpha},
        {true, 128, true, false, kMatFxShaderBumpEnvOpaque},
    };
    for (const Bump& b : bumps)
    {
        EXPECT_EQ(MatFxD3D9::ChooseBumpShader(b.environment, b.c, b.fbAlpha, b.envAlpha), b.shader);
    }
    struct Env
    {
        bool base, envAlpha, fbAlpha, opaque;
        int32_t shader;
    };
    // A shader is chosen just for an environment with alpha. Over a base it also needs
    // frame-buffer alpha, while without a base an opaque material takes the other shader. The
    // remaining rows stay with fixed function.
    const Env envs[] = {
        {true, true, true, false, kMatFxShaderEnv},
        {false, true, false, true, kMatFxShaderEnvNoBase},
        {true, true, false, false, kMatFxShaderNone},
        {true, false, true, true, kMatFxShaderNone},
    };
    for (const Env& e : envs)
    {
        EXPECT_EQ(MatFxD3D9::ChooseEnvShader(e.base, e.envAlpha, e.fbAlpha, e.opaque), e.shader);
    }
    // 0.5 x 255 = 127.5 rounds up to 128, the 0x80 seen in the texture factor. 1.5 x 255 = 382.5
    // has to stop at 255, since keeping its low byte alone would give a weak environment.
    EXPECT_EQ(MatFxD3D9::CoefficientByte(0.5f), 128);
    EXPECT_EQ(MatFxD3D9::CoefficientByte(1.0f), 255);
    EXPECT_EQ(MatFxD3D9::CoefficientByte(1.5f), 255) << "clamped, not wrapped";
    EXPECT_EQ(MatFxD3D9::CoefficientByte(-0.5f), 0);

    // On the device: an environment with alpha and frame-buffer alpha takes E with the bump.
    Start();
    // Half-transparent white in the format with alpha, so that the layer sees an environment with
    // alpha; mSky has none.
    Texture* glass = MakeTexture("glass", std::vector<uint32_t>(16, 0x80FFFFFF));
    Atomic* atomic = Quad("rock");
    Material* m = MaterialOf(atomic);
    ASSERT_EQ(MatFx::SetEffects(m, kMatFxBumpEnvMap), m);
    ASSERT_EQ(MatFx::SetBumpTexture(m, mBump), m);
    MatFxEffectSlot* env = MatFx::FindSlot(MatFx::GetData(m), kMatFxSlotEnv);
    Hold(glass, env->env.texture);
    env->env.coefficient = 0.5f;
    env->env.frameBufferAlpha = 1;
    std::vector<DrawState> draws = Render(atomic);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].pixelShader, ShaderName(kMatFxShaderBumpEnvAlpha));
    EXPECT_EQ(draws[0].Texture(2), TextureName(glass));
    // Environment alone with alpha over a base: B on stage 1.
    ASSERT_EQ(MatFx::SetEffects(m, kMatFxEnvMap), m);
    // Changing the kind gives the material new effect data, so the slot is looked up again and its
    // texture, coefficient and flag are set afresh.
    env = MatFx::FindSlot(MatFx::GetData(m), kMatFxSlotEnv);
    Hold(glass, env->env.texture);
    env->env.coefficient = 0.5f;
    env->env.frameBufferAlpha = 1;
    draws = Render(atomic);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].pixelShader, ShaderName(kMatFxShaderEnv));
    EXPECT_EQ(draws[0].Texture(1), TextureName(glass));
}

// ---- Bump vertices from hand-built instance data ---------------------------------------------------------

struct V
{
    // Laid out as the vertex buffer needs it: 3 + 3 + 2 + 3 floats are 44 bytes, and the first 32
    // are a complete vertex without the tangent. The tangent must stay last, because Build copies
    // just the leading part when none is asked for.
    float p[3], n[3], uv[2], t[3];
};

// Feeds ComputeBumpVertices with instance data put together by hand, so that the vertex layout,
// the index order and the primitive type can be chosen freely and nothing needs to be drawn.
class MatFxBumpVertices : public MatFxDraw
{
protected:
    void TearDown() override
    {
        // The buffers and the declaration belong to the device, so they are given back before the
        // base class shuts the engine down.
        Release();
        MatFxDraw::TearDown();
    }

    // Frees what the last Build made and clears the pointers, so it can run at the start of Build
    // and again in TearDown. The vertex buffer is returned with the size and stride it was taken
    // with.
    void Release()
    {
        if (mBuffer)
            D3D9VertexBuffer::Destroy(mStride, mStride * mCount, mBuffer, mOffset);
        if (mIndices)
            D3D9Device::ReleaseObject(mIndices);
        if (mDeclaration)
            D3D9Device::DestroyVertexDeclaration(mDeclaration);
        if (mMaterial)
            Material::Destroy(mMaterial);
        mBuffer = nullptr;
        mIndices = nullptr;
        mDeclaration = nullptr;
        mMaterial = nullptr;
    }

    /// Instance data of one mesh over the vertices and indices; with tangents when asked.
    InstanceMesh* Build(const std::vector<V>& vertices, const std::vector<uint16_t>& indices, D3DPRIMITIVETYPE type,
                        bool tangents, uint32_t primitives)
    {
        // Must run before mCount and mStride change, as Release uses the old values to give back
        // the old vertex buffer.
        Release();
        mCount = UINT(vertices.size());
        mStride = tangents ? 44 : 32;
        // The offsets 0, 12, 24 and 32 are those of p, n, uv and t in V, and the closing entry is
        // Direct3D's end mark.
        std::vector<D3DVERTEXELEMENT9> e = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                            {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                            {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}};
        if (tangents)
            e.push_back({0, 32, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0});
        e.push_back({0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0});
        EXPECT_EQ(D3D9Device::CreateVertexDeclaration(e.data(), &mDeclaration), 1);
        // The vertices may start part way into the buffer. The lock below, the stream entry and
        // the base index therefore all work from mOffset.
        EXPECT_EQ(D3D9VertexBuffer::Create(mStride, mStride * mCount, &mBuffer, &mOffset), 1);
        void* p = nullptr;
        EXPECT_EQ(mBuffer->Lock(mOffset, mStride * mCount, &p, 0), D3D_OK);
        for (size_t i = 0; i < vertices.size(); ++i)
            std::memcpy(static_cast<uint8_t*>(p) + i * mStride, &vertices[i], mStride);
        mBuffer->Unlock();
        // Sized by the number of 16-bit indices, whereas the copy below counts bytes, hence the
        // factor of 2. A lock of length 0 covers the whole buffer.
        EXPECT_EQ(D3D9Device::CreateIndexBuffer(UINT(indices.size()), &mIndices), 1);
        EXPECT_EQ(mIndices->Lock(0, 0, &p, 0), D3D_OK);
        std::memcpy(p, indices.data(), indices.size() * 2);
        mIndices->Unlock();

        mMaterial = Material::Create();
        MatFx::SetEffects(mMaterial, kMatFxBumpMap);
        MatFxBumpSlot& bump = MatFx::GetData(mMaterial)->slots[0].bump;
        // The light stands at kLight, and 2.0 x 0.25 is kShift. The reference repeats these
        // numbers, so change them together. invWidth is set by hand because the material gets no
        // bump texture.
        bump.frame = MakeFrame({3, 4, -5});
        bump.bumpiness = 2.0f;
        bump.invWidth = 0.25f;

        // One zeroed block holds the header and, directly behind it, the single mesh. The next
        // Build overwrites the block, so a mesh pointer must not be kept beyond it.
        mBlock.assign(sizeof(InstanceHeader) + sizeof(InstanceMesh), 0);
        auto* header = reinterpret_cast<InstanceHeader*>(mBlock.data());
        header->meshCount = 1;
        header->indexBuffer = mIndices;
        header->primitiveType = type;
        header->streams[0] = {mBuffer, mOffset, mStride, 0, 1, 0};
        header->vertexDeclaration = mDeclaration;
        InstanceMesh* mesh = InstanceHeader::Meshes(header);
        mesh->indexCount = uint32_t(indices.size());
        mesh->material = mMaterial;
        // Turns the byte offset into a vertex number, which is right just when the offset is a
        // multiple of the stride.
        mesh->baseIndex = mOffset / mStride;
        mesh->vertexCount = mCount;
        mesh->primitiveCount = primitives;
        return mesh;
    }

    InstanceHeader* Header() { return reinterpret_cast<InstanceHeader*>(mBlock.data()); }

    IDirect3DVertexBuffer9* mBuffer = nullptr;
    IDirect3DIndexBuffer9* mIndices = nullptr;
    IDirect3DVertexDeclaration9* mDeclaration = nullptr;
    Material* mMaterial = nullptr;
    UINT mCount = 0, mStride = 0, mOffset = 0;
    std::vector<uint8_t> mBlock;
};

using D3 = std::array<double, 3>;
// The reference vectors are in double, so that their own rounding stays well below the tolerance
// of 1e-5 used in the comparisons.
D3 Sub(const D3& a, const D3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double Dot(const D3& a, const D3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
D3 Cross(const D3& a, const D3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
D3 Unit(const D3& a)
{
    const double l = std::sqrt(Dot(a, a));
    // A vector of length 0 stays zero instead of becoming a division by zero.
    return l > 0 ? D3{a[0] / l, a[1] / l, a[2] / l} : D3{0, 0, 0};
}
D3 P(const V& v)
{
    return {v.p[0], v.p[1], v.p[2]};
}

const D3 kLight = {3, 4, -5};
constexpr double kShift = 2.0 * 0.25;

// The expected shift of vertex v from the triangle corners o and q.
std::array<double, 2> TriangleShift(const V& v, const V& o, const V& q)
{
    // The tangent is e1 x dv2 - e2 x dv1, normalised. For Square's vertex 0 with corners 1 and 2,
    // dv1 = 0 and dv2 = 1, so it is (1, 0, 0.5) normalised, and its product with the light
    // direction is about 0.063. u then moves from 0 to about -0.032. Note the minus: tangents from
    // the stream are added instead.
    const D3 e1 = Sub(P(o), P(v)), e2 = Sub(P(q), P(v));
    const double dv1 = o.uv[1] - v.uv[1], dv2 = q.uv[1] - v.uv[1];
    const D3 t = Unit({e1[0] * dv2 - e2[0] * dv1, e1[1] * dv2 - e2[1] * dv1, e1[2] * dv2 - e2[2] * dv1});
    const D3 b = Cross(t, {v.n[0], v.n[1], v.n[2]});
    const D3 d = Unit(Sub(kLight, P(v)));
    return {v.uv[0] - kShift * Dot(t, d), v.uv[1] - kShift * Dot(b, d)};
}

std::vector<V> Square()
{
    // A bent square: corners at different depths so that every vertex has its own tangent.
    return {{{0, 0, 0}, {0, 0, -1}, {0, 0}, {1, 0, 0}},
            {{1, 0, 0.5f}, {0, 0, -1}, {1, 0}, {1, 0, 0}},
            {{0, 1, 0.25f}, {0, 0, -1}, {0, 1}, {0.6f, 0.8f, 0}},
            {{1, 1, 1}, {0, 0, -1}, {1, 1}, {0, 1, 0}}};
}

// With tangents in the stream the indices play no part in the result. For vertex 0, with tangent
// (1, 0, 0), the light direction is (0.424, 0.566, -0.707). u1 becomes 0 + 0.5 x 0.424 = 0.212 and
// v1 becomes 0 + 0.5 x 0.566 = 0.283.
TEST_F(MatFxBumpVertices, TangentsFromTheStreamShiftEachVertexTowardsTheLight)
{
    Start();
    const std::vector<V> v = Square();
    InstanceMesh* mesh = Build(v, {0, 1, 2, 1, 3, 2}, D3DPT_TRIANGLELIST, true, 2);
    std::vector<MatFxBumpVertex> out(v.size());
    // The result is the number of vertices written, so out needs room for the whole mesh.
    ASSERT_EQ(MatFx::ComputeBumpVertices(Header(), mesh, out.data()), 4);
    for (size_t i = 0; i < v.size(); ++i)
    {
        const D3 t = {v[i].t[0], v[i].t[1], v[i].t[2]}, n = {v[i].n[0], v[i].n[1], v[i].n[2]};
        const D3 d = Unit(Sub(kLight, P(v[i])));
        EXPECT_FLOAT_EQ(out[i].x, v[i].p[0]);
        EXPECT_FLOAT_EQ(out[i].nz, -1.0f);
        EXPECT_EQ(out[i].colour, 0xFFFFFFFFu) << "no colours: white";
        EXPECT_FLOAT_EQ(out[i].u0, v[i].uv[0]);
        EXPECT_NEAR(out[i].u1, v[i].uv[0] + kShift * Dot(d, t), 1e-5) << i;
        EXPECT_NEAR(out[i].v1, v[i].uv[1] + kShift * Dot(d, Cross(t, n)), 1e-5) << i;
    }
}

TEST_F(MatFxBumpVertices, WithoutTangentsEachVertexTakesTheFirstTriangleItIsMetIn)
{
    Start();
    const std::vector<V> v = Square();
    struct Case
    {
        const char* what;
        std::vector<uint16_t> indices;
        D3DPRIMITIVETYPE type;
        uint32_t primitives;
        std::vector<std::array<int, 2>> corners; ///< per vertex, the corners its tangent comes from
    };
    // In the list, vertex 1 sits second in triangle 0, 1, 2, so the corners after it are 2 and 0.
    // Vertex 3 is first met in triangle 1, 3, 2, which gives 2 and 1. The order of the two corners
    // matters, because swapping them turns the tangent round.
    const Case cases[] = {
        // Vertex 1 and 2 are shared: the first triangle decides.
        {"list", {0, 1, 2, 1, 3, 2}, D3DPT_TRIANGLELIST, 2, {{1, 2}, {2, 0}, {0, 1}, {2, 1}}},
        // Strips: 0 -> positions 1, 2; 1 -> 3, 2; j >= 2 -> j - 2, j - 1 swapped when odd.
        {"strip", {0, 1, 2, 3}, D3DPT_TRIANGLESTRIP, 2, {{1, 2}, {3, 2}, {0, 1}, {2, 1}}},
        // One triangle: position 3 does not exist, vertex 1 uses positions 0 and 2.
        {"strip of three", {0, 1, 2}, D3DPT_TRIANGLESTRIP, 1, {{1, 2}, {0, 2}, {0, 1}, {-1, -1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        InstanceMesh* mesh = Build(v, c.indices, c.type, false, c.primitives);
        std::vector<MatFxBumpVertex> out(v.size());
        // The count is 4 even for the strip of three: a vertex that no index names is still
        // written out.
        ASSERT_EQ(MatFx::ComputeBumpVertices(Header(), mesh, out.data()), 4);
        for (size_t i = 0; i < v.size(); ++i)
        {
            if (c.corners[i][0] < 0)
            {
                EXPECT_FLOAT_EQ(out[i].u1, out[i].u0) << "a vertex of no triangle keeps its coordinates";
                continue;
            }
            const auto expected = TriangleShift(v[i], v[size_t(c.corners[i][0])], v[size_t(c.corners[i][1])]);
            EXPECT_NEAR(out[i].u1, expected[0], 1e-5) << i;
            EXPECT_NEAR(out[i].v1, expected[1], 1e-5) << i;
        }
    }
}

// ---- Frames -------------------------------------------------------------------------------------------------

double Channel(uint32_t argb, int shift)
{
    // Brings one byte of a packed ARGB colour to the range 0 to 1. The shifts are 16 for red, 8
    // for green, 0 for blue and 24 for alpha.
    return double((argb >> shift) & 0xFF) / 255.0;
}

uint32_t Pack(const double (&rgb)[3])
{
    // The colour is clamped as the device saturates it, then rounded to bytes. Alpha is opaque,
    // since the frames it is compared with are read back as opaque.
    uint32_t out = 0xFF000000;
    for (int c = 0; c < 3; ++c)
        out |= uint32_t(std::lround(std::clamp(rgb[c], 0.0, 1.0) * 255.0)) << (16 - 8 * c);
    return out;
}

// The texel columns a pixel samples: the view is mirrored in x, u runs with x, and pixels
// sample at their integer corners. A pixel on a texel edge may take either column.
std::vector<int> Columns(int px)
{
    // Pixel 1 gives floor(3.94) = 3 and pixel 63 gives floor(0.06) = 0, so the columns run from
    // right to left. Pixel 0 gives 4, which wraps to column 0.
    const int column = int(std::floor(4.0 - px / 16.0)) % 4;
    // Pixel 16 lies exactly between columns 3 and 2, where rounding in the rasteriser decides.
    // Adding 3 modulo 4 names the column below without going negative.
    if (px % 16 == 0)
        return {column, (column + 3) % 4};
    return {column};
}

// The largest difference in red, green or blue; alpha is left out.
int Distance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

/// The reference of a frame whose pixels depend on their texel column only.
std::vector<uint32_t> ColumnFrame(const std::vector<uint32_t>& actual, const std::function<uint32_t(int)>& colour)
{
    std::vector<uint32_t> expected(size_t(kSize) * kSize);
    for (int py = 0; py < kSize; ++py)
        for (int px = 0; px < kSize; ++px)
        {
            // At a texel edge the candidate closer to the drawn pixel becomes the expected one.
            // This forgives the choice between two neighbours and nothing more, as a third colour
            // would still differ from both. The starting distance lies above the largest possible
            // 255, so the first candidate is taken.
            const size_t at = size_t(py) * kSize + size_t(px);
            uint32_t best = 0;
            int nearest = 1 << 30;
            for (int c : Columns(px))
                if (Distance(colour(c), actual[at]) < nearest)
                {
                    best = colour(c);
                    nearest = Distance(best, actual[at]);
                }
            expected[at] = best;
        }
    return expected;
}

/// The frame of a bump-mapped quad over base columns with kBump, lit from far along x:
/// v0 x (t0 x (1 - t0.a) + t1 x t1.a), t1 the next column's texel.
std::vector<uint32_t> BumpReference(const std::vector<uint32_t>& frame, const uint32_t (&base)[4])
{
    // Rebuilds the combined texture: the base's colour, with the largest of the bump texel's three
    // channels as height in alpha. The heights of kBump come out as 0x10, 0x50, 0xF0 and 0xFF.
    uint32_t drawn[4];
    for (int i = 0; i < 4; ++i)
    {
        const uint32_t b = kBump[i];
        drawn[i] = (base[i] & 0xFFFFFF) | std::max({(b >> 16) & 0xFF, (b >> 8) & 0xFF, b & 0xFF}) << 24;
    }
    return ColumnFrame(frame,
                       [&](int i)
                       {
                           // The shifted coordinates fall one texel further on, and column 3 wraps
                           // to 0. For red in column 0 over kRock: 128/255 x (1 - 16/255) + 32/255
                           // x 80/255 = 0.510, and times 192/255 this is 0.384, or byte 98.
                           const int j = (i + 1) % 4;
                           double rgb[3];
                           for (int c = 0; c < 3; ++c)
                           {
                               const int shift = 16 - 8 * c;
                               rgb[c] = kPrelit[size_t(c)] / 255.0 *
                                        (Channel(drawn[i], shift) * (1 - Channel(drawn[i], 24)) +
                                         Channel(drawn[j], shift) * Channel(drawn[j], 24));
                           }
                           return Pack(rgb);
                       });
}

TEST_F(MatFxDraw, ABumpMappedQuadMatchesTheBumpShadersFormulaWithAndWithoutPixelShaders)
{
    // A strip's tangents come from its own triangle walk (every other one turned round).
    for (bool strip : {false, true})
        for (bool shaders : {true, false})
        {
            // Two traces, so that a failure names both the shader path and the mesh type it
            // happened with.
            SCOPED_TRACE(shaders ? "shader A" : "two passes");
            SCOPED_TRACE(strip ? "strip" : "list");
            Start(
                [shaders](d3d9test::AdapterConfig& a)
                {
                    if (!shaders)
                        a.caps.PixelShaderVersion = D3DPS_VERSION(1, 0);
                });
            DrawBumpQuad(shaders, strip);
            Stop();
        }
}

// Draws one bump-mapped quad on a running engine, then checks the states and the pixels. Both
// paths are held to the same reference, so the two-pass form must reach the shader's picture. The
// caller starts and stops the engine around it.
void MatFxDraw::DrawBumpQuad(bool shaders, bool strip)
{
    Atomic* atomic = Quad("rock", strip);
    Material* m = MaterialOf(atomic);
    ASSERT_EQ(MatFx::SetEffects(m, kMatFxBumpMap), m);
    ASSERT_EQ(MatFx::SetBumpTexture(m, mBump), m);
    MatFxBumpSlot& bump = MatFx::GetData(m)->slots[0].bump;
    // A light far along x: every vertex shifts one texel (1 / 4 of the texture) along u.
    bump.frame = MakeFrame({1.0e5f, 0, kDepth});
    // With the light direction practically along x, the shift is bumpiness 1 x 1/4, exactly one
    // texel. Another value would fall between columns, and BumpReference would no longer apply.
    bump.bumpiness = 1.0f;
    const std::vector<DrawState> draws = Render(atomic);
    ASSERT_EQ(draws.size(), shaders ? 1u : 2u);
    // Instance data exists once the atomic has been drawn, so this check must follow Render. It
    // shows that the strip was really drawn as one.
    ASSERT_NE(atomic->geometry->instanceData, nullptr);
    EXPECT_EQ(InstanceData::Header(atomic->geometry->instanceData)->primitiveType,
              uint32_t(strip ? D3DPT_TRIANGLESTRIP : D3DPT_TRIANGLELIST));
    EXPECT_EQ(draws[0].fvf, "0x252");
    if (shaders)
    {
        EXPECT_EQ(draws[0].pixelShader, ShaderName(kMatFxShaderBump));
    }
    else
    {
        // Colour x (1 - height), then colour x shifted height added from the second set.
        EXPECT_EQ(draws[0].Render(D3DRS_SRCBLEND), uint32_t(D3DBLEND_INVSRCALPHA));
        EXPECT_EQ(draws[0].Render(D3DRS_DESTBLEND), uint32_t(D3DBLEND_ZERO));
        EXPECT_EQ(draws[1].Render(D3DRS_SRCBLEND), uint32_t(D3DBLEND_SRCALPHA));
        EXPECT_EQ(draws[1].Render(D3DRS_DESTBLEND), uint32_t(D3DBLEND_ONE));
        // Coordinate set 1 holds the shifted coordinates, so the second pass samples the same
        // texture one texel further on without needing a second stage.
        EXPECT_EQ(draws[1].Stage(0, D3DTSS_TEXCOORDINDEX), 1u);
        EXPECT_EQ(draws[1].Render(D3DRS_ZWRITEENABLE), 0u);
    }

    const std::vector<uint32_t> frame = ReadOpaquePixels(mCamera->frameBuffer, kSize, kSize);
    const std::string name = std::string(shaders ? "matfx_bump_quad" : "matfx_bump_quad_two_passes") +
                             (strip ? "_strip" : "");
    EXPECT_EQ(framecheck::CheckFrame(name.c_str(), kSize, kSize, frame, BumpReference(frame, kRock), 3), "");
}

TEST_F(MatFxDraw, BasesWhoseNamesShareTheirFirstCharactersGetBumpTexturesOfTheirOwn)
{
    Start();
    // The drawn textures' names, built from at most 30 characters, come out the same.
    Texture* first = MakeTexture("riverbank_stones_moss_a", Columns(kRock));
    Texture* second = MakeTexture("riverbank_stones_moss_b", Columns(kMoss));
    Texture* bumpMap = MakeTexture("riverbank_bumpmap_detail", Columns(kBump));
    char a[kTextureNameSize], b[kTextureNameSize];
    MatFx::BumpTextureName(a, first->name, bumpMap->name);
    MatFx::BumpTextureName(b, second->name, bumpMap->name);
    // The premise of the test: if the built names differed, finding two textures below would prove
    // nothing.
    ASSERT_STREQ(a, b);
    Atomic* quads[2] = {Quad(first->name), Quad(second->name)};
    for (Atomic* quad : quads)
    {
        Material* m = MaterialOf(quad);
        ASSERT_EQ(MatFx::SetEffects(m, kMatFxBumpMap), m);
        ASSERT_EQ(MatFx::SetBumpTexture(m, bumpMap), m);
        MatFxBumpSlot& bump = MatFx::GetData(m)->slots[0].bump;
        bump.frame = MakeFrame({1.0e5f, 0, kDepth});
        bump.bumpiness = 1.0f;
    }
    Texture* drawnFirst = MatFx::GetData(MaterialOf(quads[0]))->slots[0].bump.drawnTexture;
    Texture* drawnSecond = MatFx::GetData(MaterialOf(quads[1]))->slots[0].bump.drawnTexture;
    // Looking a combined texture up by its name alone would give the second base the first one's
    // picture. The base has to be part of the match.
    EXPECT_NE(drawnFirst, drawnSecond);
    EXPECT_STREQ(drawnSecond->name, b) << "the name stays as built";
    // A third material of the first pair shares the first's texture.
    Atomic* again = Quad(first->name);
    ASSERT_EQ(MatFx::SetEffects(MaterialOf(again), kMatFxBumpMap), MaterialOf(again));
    ASSERT_EQ(MatFx::SetBumpTexture(MaterialOf(again), bumpMap), MaterialOf(again));
    EXPECT_EQ(MatFx::GetData(MaterialOf(again))->slots[0].bump.drawnTexture, drawnFirst);

    // Drawing the second quad against kMoss confirms it in pixels: with the first quad's texture
    // the frame would show the colours of kRock.
    Render(quads[1]);
    const std::vector<uint32_t> frame = ReadOpaquePixels(mCamera->frameBuffer, kSize, kSize);
    EXPECT_EQ(framecheck::CheckFrame("matfx_bump_second_base", kSize, kSize, frame, BumpReference(frame, kMoss), 3),
              "");
}

// base x v0 + environment x 128 / 255, the quad filling the frame.
std::vector<uint32_t> EnvironmentReference(const std::vector<uint32_t>& frame)
{
    // For red in column 0: 128/255 x 192/255 + 32/255 x 128/255 = 0.378 + 0.063 = 0.441, or byte
    // 112. The environment is added after the vertex colour has been applied, so kPrelit does not
    // darken it.
    return ColumnFrame(frame,
                       [](int i)
                       {
                           double rgb[3];
                           for (int c = 0; c < 3; ++c)
                           {
                               const int shift = 16 - 8 * c;
                               rgb[c] = Channel(kRock[i], shift) * kPrelit[size_t(c)] / 255.0 +
                                        Channel(kSky, shift) * 128.0 / 255.0;
                           }
                           return Pack(rgb);
                       });
}

TEST_F(MatFxDraw, AnEnvironmentMappedQuadAddsTheScaledEnvironmentToTheBase)
{
    Start();
    Atomic* atomic = Quad("stone");
    Material* m = MaterialOf(atomic);
    ASSERT_EQ(MatFx::SetEffects(m, kMatFxEnvMap), m);
    MatFxEffectSlot* env = MatFx::FindSlot(MatFx::GetData(m), kMatFxSlotEnv);
    Hold(mSky, env->env.texture);
    env->env.coefficient = 0.5f;
    const std::vector<DrawState> draws = Render(atomic);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Stage(1, D3DTSS_COLOROP), uint32_t(D3DTOP_MULTIPLYADD));
    const std::vector<uint32_t> frame = ReadOpaquePixels(mCamera->frameBuffer, kSize, kSize);
    EXPECT_EQ(framecheck::CheckFrame("matfx_env_quad", kSize, kSize, frame, EnvironmentReference(frame), 3), "");
}

TEST_F(MatFxDraw, AWorldSectorFlaggedInItsStreamDrawsThroughTheSectorPipeline)
{
    Start();
    WorldDescription d;
    d.format = kGeometryPositions | kGeometryTextured | kGeometryPrelit;
    d.numTexCoordSets = 1;
    WorldDescription::Leaf leaf;
    std::vector<float> uv;
    for (float y : {-2.0f, 2.0f})
        for (float x : {-2.0f, 2.0f})
        {
            // A sector's vertices are in world space, so the depth goes into the positions here,
            // where Quad leaves it to the atomic's frame. Corner order and coordinates match
            // Quad's, which lets the same reference serve.
            leaf.positions.insert(leaf.positions.end(), {x, y, kDepth});
            leaf.prelit.push_back(kPrelit);
            uv.insert(uv.end(), {(x + 2) / 4, (2 - y) / 4});
        }
    leaf.texCoords = {uv};
    leaf.triangles = {{0, 1, 2, 0}, {1, 3, 2, 0}};
    // The plugin's extension in the stream is one 32-bit value, and 1 switches the effects on for
    // this sector.
    leaf.extension = ChunkBuilder().Header(MatFx::kPluginId, 4).U32(1).bytes;
    d.leaves = {leaf};
    GeometryDescription::Material material;
    material.texture = "stone";
    d.materials = {material};
    d.listEntries = {0};
    World* world = ReadWorld(d);
    ASSERT_NE(world, nullptr);
    // The world has a single leaf and no planes above it, so its root is the world sector itself
    // and the cast is valid.
    WorldSector* sector = reinterpret_cast<WorldSector*>(world->rootSector);
    EXPECT_EQ(sector->pipeline, MatFx::GetSectorPipeline());
    Material* m = world->materials.materials[0];
    ASSERT_EQ(MatFx::SetEffects(m, kMatFxEnvMap), m);
    MatFxEffectSlot* env = MatFx::FindSlot(MatFx::GetData(m), kMatFxSlotEnv);
    Hold(mSky, env->env.texture);
    env->env.coefficient = 0.5f;

    // The camera moves from the fixture's world to the one just read, which also becomes the
    // current world before the update begins.
    World::RemoveCamera(&mWorld->world, mCamera);
    World::AddCamera(world, mCamera);
    Engine::Current()->currentWorld = world;
    const size_t from = d3d9test::CallLog().size();
    const Rgba background = {0x20, 0x30, 0x40, 0xFF};
    Camera::Clear(mCamera, &background, kCameraClearImage | kCameraClearZ);
    ASSERT_EQ(Camera::BeginUpdate(mCamera), mCamera);
    Engine::Current()->device.setRenderState(20, 1);
    EXPECT_EQ(World::Render(world), world);
    EXPECT_EQ(Camera::EndUpdate(mCamera), mCamera);
    Camera::ShowRaster(mCamera, nullptr, 0);
    const std::vector<DrawState> draws = Draws(from);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Stage(1, D3DTSS_COLOROP), uint32_t(D3DTOP_MULTIPLYADD));
    const std::vector<uint32_t> frame = ReadOpaquePixels(mCamera->frameBuffer, kSize, kSize);
    EXPECT_EQ(framecheck::CheckFrame("matfx_env_sector", kSize, kSize, frame, EnvironmentReference(frame), 3), "");

    // Puts the camera back, because Stop removes it from mWorld. The current world is cleared
    // before this one is destroyed, so that the engine keeps no pointer to it.
    World::RemoveCamera(world, mCamera);
    World::AddCamera(&mWorld->world, mCamera);
    Engine::Current()->currentWorld = nullptr;
    World::Destroy(world);
}

TEST_F(MatFxDraw, BumpMappedMeshesAskForTangentsOnlyWithPixelShadersAndUnlitMeshesDrawBlack)
{
    for (bool shaders : {true, false})
    {
        Start(
            [shaders](d3d9test::AdapterConfig& a)
            {
                if (!shaders)
                    a.caps.PixelShaderVersion = D3DPS_VERSION(1, 0);
            });
        Atomic* atomic = Quad("rock");
        Material* m = MaterialOf(atomic);
        ASSERT_EQ(MatFx::SetEffects(m, kMatFxBumpMap), m);
        ASSERT_EQ(MatFx::SetBumpTexture(m, mBump), m);
        Render(atomic);
        // Read after Render, because the flags describe what the draw asked of the geometry.
        // Without pixel shaders the bit for tangents must stay clear.
        EXPECT_EQ((VertexShaderFlags::Get(atomic->geometry) & 0x10000) != 0, shaders);
        Stop();
    }

    // Neither lit nor prelit: opaque black whatever the effect.
    Start();
    // Positions alone: no normals to light, no vertex colours and no texture coordinates. The
    // effect set below must not change the outcome.
    GeometryDescription g;
    g.format = kGeometryPositions;
    g.numVertices = 3;
    g.targets = {{{0, 0, 0, 3}, {-1, -1, 0, 1, -1, 0, 0, 1, 0}, {}}};
    g.triangles = {{0, 1, 2, 0}};
    g.materials = {GeometryDescription::Material{}};
    g.listEntries = {0};
    Atomic* atomic = MakeAtomic(ReadGeometry(g), {0, 0, kDepth});
    MatFx::EnableAtomic(atomic);
    Material* m = MaterialOf(atomic);
    ASSERT_EQ(MatFx::SetEffects(m, kMatFxEnvMap), m);
    const std::vector<DrawState> draws = Render(atomic);
    ASSERT_EQ(draws.size(), 1u);
    // Both colour and alpha select their second argument. For colour that is the texture factor,
    // opaque black, so neither a texture nor the environment contributes.
    EXPECT_EQ(draws[0].Render(D3DRS_TEXTUREFACTOR), 0xFF000000u);
    EXPECT_EQ(draws[0].Stage(0, D3DTSS_COLOROP), uint32_t(D3DTOP_SELECTARG2));
    EXPECT_EQ(draws[0].Stage(0, D3DTSS_COLORARG2), uint32_t(D3DTA_TFACTOR));
    EXPECT_EQ(draws[0].Stage(0, D3DTSS_ALPHAOP), uint32_t(D3DTOP_SELECTARG2));
    const std::vector<uint32_t> frame = ReadOpaquePixels(mCamera->frameBuffer, kSize, kSize);
    // The centre pixel. At y = 0 the triangle covers x from -0.5 to 0.5, so the centre lies inside
    // it; a missed draw would leave the background 0xFF203040 here.
    EXPECT_EQ(frame[size_t(kSize / 2) * kSize + kSize / 2], 0xFF000000u);
}

} // namespace
