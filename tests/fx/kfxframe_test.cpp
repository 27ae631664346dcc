// An effect with a group-1 and a group-2 class drawn by the renderer's frame into a 64 x 64
// window and compared with a reference computed here from the camera's view window; and a
// level's wall hiding an effect behind it, with two translucent surfaces blended back to front.
#include "fx_fixture.h"
#include "renderer_fixture.h"
#include "scene_fixture.h"

#include "frame.h"
#include "framecheck.h"
#include "fxcontext.h"
#include "geometry.h"
#include "hbclock.h"
#include "kemitter.h"
#include "kfxmanagerimp.h"
#include "kparticle.h"
#include "material.h"
#include "raster.h"
#include "w3dcamera.h"
#include "w3dframe.h"
#include "w3dlevel.h"
#include "world.h"
#include "wrenderer.h"
#include "wrenderitem.h"
#include "wscene.h"
#include "wviewport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

namespace
{
using fxtest::ParseBody;

class EffectFrame : public renderertest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        d3d9test::AdapterConfig adapter = renderertest::Adapter();
        adapter.modes.push_back({64, 64, 60, D3DFMT_X8R8G8B8});
        renderertest::WriteFile("vprefs.dat", renderertest::PrefsBytes(1, 64, 64, 1, 1.0f));
        ASSERT_NE(Started({adapter}), nullptr);
        KfxSetSharedSeed(1);
    }
    void TearDown() override
    {
        KfxManager::Install(nullptr);
        mManager.Shutdown();
        RendererTest::TearDown();
    }


    /// One effect definition per body, each with its one class, installed as the effect layer.
    void LoadEffects(const std::vector<const char*>& bodies)
    {
        mManager.SetDefinitionCount(int32_t(bodies.size()));
        for (int32_t i = 0; i < int32_t(bodies.size()); ++i)
        {
            mManager.LoadDefinition(i, "FX");
            auto parsed = ParseBody(bodies[size_t(i)]);
            ASSERT_EQ(parsed.result, 1) << parsed.report;
            auto* c = new KEmitterClass();
            ASSERT_TRUE(c->Build(*parsed.def));
            mManager.GetDefinition(i)->AddClass(c);
        }
        mManager.AssignRenderLists();
        KfxManager::Install(&mManager);
    }

    KfxManagerImp mManager;
};

/// A clump of one quad of the prelit colour (alpha included) facing the camera, its corners
/// at +-half around the frame the node puts it on.
Clump* PrelitQuad(float halfWidth, float halfHeight, const Rgba& colour)
{
    Geometry* geometry = Geometry::Create(4, 2, kGeometryPositions | kGeometryPrelit);
    MorphTarget& target = geometry->morphTargets[0];
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int32_t i = 0; i < 4; ++i)
    {
        target.positions[i] = {corners[i][0] * halfWidth, corners[i][1] * halfHeight, 0.0f};
        geometry->prelit[i] = colour;
    }
    Geometry::SetTriangleVertices(geometry, &geometry->triangles[0], 0, 2, 1);
    Geometry::SetTriangleVertices(geometry, &geometry->triangles[1], 1, 2, 3);
    Material* material = Material::Create();
    for (int32_t t = 0; t < 2; ++t)
        Geometry::SetTriangleMaterial(geometry, &geometry->triangles[t], material);
    Material::Destroy(material);
    MorphTarget::CalcBoundingSphere(&target, &target.boundingSphere);
    Geometry::Unlock(geometry);
    Clump* clump = Clump::Create();
    clump->frame = Frame::Create();
    Atomic* atomic = Atomic::Create();
    Frame* frame = Frame::Create();
    Frame::AddChild(clump->frame, frame);
    Atomic::SetFrame(atomic, frame);
    Atomic::SetGeometry(atomic, geometry, 0);
    Geometry::Destroy(geometry);
    Clump::AddAtomic(clump, atomic);
    return clump;
}

TEST_F(EffectFrame, BothGroupsDrawnThroughTheRenderersFrame)
{
    WRenderer* renderer = WRenderer::Instance();
    renderer->BeginFrame();
    renderer->EndFrame();
    auto* scene = new WScene();
    renderer->SetScene(scene);
    W3dCamera* camera = W3dCamera::Create();
    ASSERT_NE(camera, nullptr);
    camera->AddRef();
    scene->GetRoot()->AttachChild(camera);
    renderer->SetCamera(camera);
    camera->SetClearColor({0x20, 0x30, 0x40, 0xFF});

    // One opaque particle per class, facing the camera: a red quad of size 4 at depth 5
    // before the characters and a blue one of size 1.6 at depth 4 after them.
    const char* bodies[2] = {"Group BEFORECHARACTER MaxPrt 1 PrtLife 100 SrcBlend vzBLENDONE DstBlend vzBLENDZERO "
                             "SECTION EMT { SIZE { X 4 Y 4 } COLOR { X 255 Y 0 Z 0 } }",
                             "Group AFTERCHARACTER MaxPrt 1 PrtLife 100 SrcBlend vzBLENDONE DstBlend vzBLENDZERO "
                             "SECTION EMT { SIZE { X 1.6 Y 1.6 } COLOR { X 0 Y 0 Z 255 } }"};
    mManager.SetDefinitionCount(2);
    for (int32_t i = 0; i < 2; ++i)
    {
        mManager.LoadDefinition(i, "FX");
        auto parsed = ParseBody(bodies[i]);
        ASSERT_EQ(parsed.result, 1) << parsed.report;
        auto* c = new KEmitterClass();
        ASSERT_TRUE(c->Build(*parsed.def));
        mManager.GetDefinition(i)->AddClass(c);
    }
    mManager.AssignRenderLists();
    KfxManager::Install(&mManager);
    FxContext context;
    context.position[2] = 5;
    ASSERT_EQ(KfxManager::PlayOneShot(0, &context), 1);
    context.position[2] = 4;
    ASSERT_EQ(KfxManager::PlayOneShot(1, &context), 1);

    for (int32_t frame = 0; frame < 2; ++frame)
    {
        ASSERT_EQ(renderer->BeginFrame(), 1);
        renderer->UpdateFrame();
        renderer->RenderScene();
        renderer->EndFrame();
    }
    int32_t width = 0, height = 0;
    const std::vector<uint32_t> pixels = ReadViewport(&width, &height);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 64);

    // The view window is kAspect wide and 1 high at distance 1.
    auto colourAt = [&](float px, float py) -> uint32_t
    {
        const float u = std::fabs(1.0f - px / (width / 2.0f)) * W3dCamera::kAspect;
        const float v = std::fabs(1.0f - py / (height / 2.0f));
        if (u <= 0.8f / 4.0f && v <= 0.8f / 4.0f)
            return 0xFF0000FFu;
        if (u <= 2.0f / 5.0f && v <= 2.0f / 5.0f)
            return 0xFFFF0000u;
        return 0xFF203040u;
    };
    // Edges are the device's to rasterise.
    const std::vector<uint32_t> expected =
        framecheck::EdgeTolerantReference(width, height, pixels, colourAt, {-0.6f, 0.6f});
    EXPECT_EQ(framecheck::CheckFrame("fx_effect_groups", width, height, pixels, expected, 3), "");

    KfxManager::Install(nullptr);
    mManager.Shutdown();
    renderer->SetCamera(nullptr);
    renderer->ReleaseScene();
    camera->Release();
}

// An endless effect (a fire, a lamp's glow) has frames without a particle: before a late start,
// and between the emissions of a sparse one. The renderer's frames at the real step keep both
// running through them, one-shot or bound, and draw them once they emit again; one with an end
// goes once it has passed its end and its last particle has died.
TEST_F(EffectFrame, EndlessEffectsWithoutParticlesForAWhileStayAndAreDrawnWhenTheyEmit)
{
    WRenderer* renderer = WRenderer::Instance();
    renderer->BeginFrame();
    renderer->EndFrame();
    auto* scene = new WScene();
    renderer->SetScene(scene);
    W3dCamera* camera = W3dCamera::Create();
    ASSERT_NE(camera, nullptr);
    camera->AddRef();
    scene->GetRoot()->AttachChild(camera);
    renderer->SetCamera(camera);
    camera->SetClearColor({0x20, 0x30, 0x40, 0xFF});

    // A red quad of size 4 at depth 5 from half a second on; a blue one of size 1.6 at depth 4
    // emitted every half second, each living a fifth of one; a green one ending at a tenth.
    LoadEffects({"Group BEFORECHARACTER MaxPrt 1 PrtLife 100 StartTime 0.5 SrcBlend vzBLENDONE DstBlend vzBLENDZERO "
                 "SECTION EMT { SIZE { X 4 Y 4 } COLOR { X 255 Y 0 Z 0 } }",
                 "Group AFTERCHARACTER MaxPrt 1 PrtLife 0.2 SrcBlend vzBLENDONE DstBlend vzBLENDZERO "
                 "SECTION EMT { GAP { V 0.5 } SIZE { X 1.6 Y 1.6 } COLOR { X 0 Y 0 Z 255 } }",
                 "Group AFTERCHARACTER MaxPrt 1 PrtLife 0.05 EndTime 0.1 SrcBlend vzBLENDONE DstBlend vzBLENDZERO "
                 "SECTION EMT { SIZE { X 1 Y 1 } COLOR { X 0 Y 255 Z 0 } }"});
    FxContext context;
    context.position[2] = 5;
    ASSERT_EQ(KfxManager::PlayOneShot(0, &context), 1);
    auto* sparse = new KFX();
    context.position[2] = 4;
    ASSERT_EQ(KfxManager::BindDefinition(sparse, 1, &context), 1);
    sparse->Start();
    auto* ending = new KFX();
    ASSERT_EQ(KfxManager::BindDefinition(ending, 2, &context), 1);
    ending->Start();

    HbGameClock* clock = HbGameClock::Instance();
    const float previousStep = clock->mStepSeconds;
    clock->mStepSeconds = 1.0f / 60.0f;
    int32_t withoutParticles[2] = {0, 0};
    std::string faults;
    // 1.55 s: the late one lit since 0.5, the sparse one's fourth particle out since 1.5.
    for (int32_t frame = 1; frame <= 93; ++frame)
    {
        ASSERT_EQ(renderer->BeginFrame(), 1);
        renderer->UpdateFrame();
        renderer->RenderScene();
        renderer->EndFrame();
        KEmitter* late =
            mManager.GetList(0)->Count() == 1 ? KEmitter::FromNode(mManager.GetList(0)->head.next) : nullptr;
        if (!late)
            faults += "frame " + std::to_string(frame) + ": the late one is gone\n";
        else
            withoutParticles[0] += late->IsEmpty();
        if (sparse->IsFinished())
            faults += "frame " + std::to_string(frame) + ": the sparse one finished\n";
        else
            withoutParticles[1] += sparse->GetEmitter(0)->IsEmpty();
        if (frame == 12)
        {
            EXPECT_EQ(ending->IsFinished(), 1) << "past its end, its particle dead";
        }
    }
    clock->mStepSeconds = previousStep;
    EXPECT_EQ(faults.substr(0, 400), "");
    EXPECT_GE(withoutParticles[0], 20) << "no frame before the late start";
    EXPECT_GE(withoutParticles[1], 30) << "no frame between the sparse one's particles";

    int32_t width = 0, height = 0;
    const std::vector<uint32_t> pixels = ReadViewport(&width, &height);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 64);
    auto colourAt = [&](float px, float py) -> uint32_t
    {
        const float u = std::fabs(1.0f - px / (width / 2.0f)) * W3dCamera::kAspect;
        const float v = std::fabs(1.0f - py / (height / 2.0f));
        if (u <= 0.8f / 4.0f && v <= 0.8f / 4.0f)
            return 0xFF0000FFu;
        if (u <= 2.0f / 5.0f && v <= 2.0f / 5.0f)
            return 0xFFFF0000u;
        return 0xFF203040u;
    };
    const std::vector<uint32_t> expected =
        framecheck::EdgeTolerantReference(width, height, pixels, colourAt, {-0.6f, 0.6f});
    EXPECT_EQ(framecheck::CheckFrame("fx_endless_effects_emitting_again", width, height, pixels, expected, 3), "");

    delete sparse;
    delete ending;
    KfxManager::Install(nullptr);
    mManager.Shutdown();
    renderer->SetCamera(nullptr);
    renderer->ReleaseScene();
    camera->Release();
}

TEST_F(EffectFrame, AnEffectBehindAWallIsHiddenAndTranslucentSurfacesBlendBackToFront)
{
    WRenderer* renderer = WRenderer::Instance();
    renderer->BeginFrame();
    renderer->EndFrame();
    auto* scene = new WScene();
    renderer->SetScene(scene);
    // Everything stands in front of a camera 20 behind the world's origin, looking along z:
    // seen from the origin instead, the translucent surfaces would sort the other way.
    constexpr float kEye = -20.0f;
    const uint8_t brick[3] = {200, 60, 30};
    World* world = renderertest::ReadWorldChunk(renderertest::WallWorldBytes(kEye + 6.0f, brick));
    ASSERT_NE(world, nullptr);
    W3dLevel* level = W3dLevel::Create();
    level->AddRef();
    level->SetMainWorld(world);
    scene->SetLevel(level);
    W3dCamera* camera = W3dCamera::Create();
    ASSERT_NE(camera, nullptr);
    camera->AddRef();
    scene->GetRoot()->AttachChild(camera);
    const Vector eye = {0.0f, 0.0f, kEye};
    Frame::Translate(camera->GetEngineFrame(), &eye, kCombineReplace);
    renderer->SetCamera(camera);
    camera->SetClearColor({0x20, 0x30, 0x40, 0xFF});

    // An opaque blue particle drawn after the characters, 8 ahead, 0.2 of the view on each
    // side of the middle: the wall (world x above 0, 6 ahead) hides its left half.
    LoadEffects({"Group AFTERCHARACTER MaxPrt 1 PrtLife 100 SrcBlend vzBLENDONE DstBlend vzBLENDZERO "
                 "SECTION EMT { SIZE { X 3.2 Y 3.2 } COLOR { X 0 Y 0 Z 255 } }"});
    FxContext context;
    context.position[2] = kEye + 8.0f;
    ASSERT_EQ(KfxManager::PlayOneShot(0, &context), 1);

    // Two half-transparent surfaces in the transparent layer, overlapping in the lower right,
    // listed nearer first. Each spans view units [u0, u1] x [v0, v1] at its depth.
    struct Surface
    {
        const char* name;
        float depth, u0, u1, v0, v1;
        Rgba colour;
    };
    const Surface surfaces[2] = {{"near", 4.0f, -0.9f, -0.3f, -0.7f, -0.25f, {220, 40, 200, 128}},
                                 {"far", 5.0f, -1.2f, -0.5f, -0.95f, -0.45f, {30, 200, 40, 128}}};
    std::vector<renderertest::LoggingNode*> nodes;
    for (const Surface& s : surfaces)
    {
        renderertest::LoggingNode* node = renderertest::LoggingNode::Make(s.name);
        node->SetClump(PrelitQuad((s.u1 - s.u0) / 2.0f * s.depth, (s.v1 - s.v0) / 2.0f * s.depth, s.colour));
        RenderItemList::Build(node, node->GetClump());
        const Vector at = {(s.u0 + s.u1) / 2.0f * s.depth, (s.v0 + s.v1) / 2.0f * s.depth, kEye + s.depth};
        Frame::Translate(node->GetEngineFrame(), &at, kCombineReplace);
        node->AddRef();
        nodes.push_back(node);
        scene->GetRoot()->AttachChild(node);
        ASSERT_EQ(renderer->AddToRenderLists(node, WRenderer::kTransparentLayer), 1);
    }

    for (int32_t frame = 0; frame < 2; ++frame)
    {
        ASSERT_EQ(renderer->BeginFrame(), 1);
        renderer->UpdateFrame();
        renderer->RenderScene();
        renderer->EndFrame();
    }
    int32_t width = 0, height = 0;
    const std::vector<uint32_t> pixels = ReadViewport(&width, &height);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 64);

    // The view is mirrored in x (world x above 0 is the picture's left); y is up.
    auto over = [](const Rgba& top, const std::array<double, 3>& below)
    {
        const double a = top.alpha / 255.0;
        return std::array<double, 3>{top.red * a + below[0] * (1 - a), top.green * a + below[1] * (1 - a),
                                     top.blue * a + below[2] * (1 - a)};
    };
    auto pack = [](const std::array<double, 3>& c)
    {
        return 0xFF000000u | uint32_t(std::lround(c[0])) << 16 | uint32_t(std::lround(c[1])) << 8 |
               uint32_t(std::lround(c[2]));
    };
    auto colourAt = [&](float px, float py) -> uint32_t
    {
        const float u = (1.0f - px / (width / 2.0f)) * W3dCamera::kAspect;
        const float v = 1.0f - py / (height / 2.0f);
        if (u > 0.0f)
            return 0xFF000000u | uint32_t(brick[0]) << 16 | uint32_t(brick[1]) << 8 | brick[2];
        if (u >= -0.2f && std::fabs(v) <= 0.2f)
            return 0xFF0000FFu;
        std::array<double, 3> colour = {0x20, 0x30, 0x40};
        for (int32_t i = 1; i >= 0; --i) // the farther first
        {
            const Surface& s = surfaces[i];
            if (u >= s.u0 && u <= s.u1 && v >= s.v0 && v <= s.v1)
                colour = over(s.colour, colour);
        }
        return pack(colour);
    };
    const std::vector<uint32_t> expected =
        framecheck::EdgeTolerantReference(width, height, pixels, colourAt, {-0.6f, 0.6f});
    EXPECT_EQ(framecheck::CheckFrame("fx_wall_and_translucent_surfaces", width, height, pixels, expected, 3), "");

    KfxManager::Install(nullptr);
    mManager.Shutdown();
    renderer->SetCamera(nullptr);
    renderer->ReleaseScene();
    for (renderertest::LoggingNode* node : nodes)
        node->Release();
    camera->Release();
    level->Release();
    World::Destroy(world);
}

} // namespace
