// The follow camera over the script world's level: its lens and shake, the presets, zoom and
// stick rates, the mouse read once a frame, the aim turn, the camera actions and the pad's turn behind, the per-frame
// law under fixed inputs, obstacles of worlds made by the writers, the stage's camera creation, and long runs of random
// input that must leave every value finite.
#include "ingamecamera.h"

#include "camera.h"
#include "cameraworld_fixture.h"
#include "dinput8testhooks.h"
#include "frame.h"
#include "framecheck.h"
#include "gameplay_fixture.h"
#include "geometry.h"
#include "hbinputmanager.h"
#include "herostates.h"
#include "hierarchy.h"
#include "rdmodel.h"
#include "rdnameidtable.h"
#include "rdskeleton.h"
#include "scenariocamera.h"
#include "scriptworld_fixture.h"
#include "shoothelper.h"
#include "tsbodies.h"
#include "tscameraregistry.h"
#include "tsdummyactor.h"
#include "tsheroactor.h"
#include "uisupport.h"
#include "w3danimobject.h"
#include "w3dcollision.h"
#include "w3dframe.h"
#include "w3dlevel.h"
#include "walker_fixture.h"
#include "watomicowner.h"
#include "win32.h"
#include "world.h"
#include "wrenderer.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <string>

namespace
{
using cameratest::Quad;
using gameplaytest::GameClock;

constexpr float kPi = 3.14159265f;

/// The input and services the camera reads, as the test sets them.
struct FakeInput
{
    int32_t pad = 0;
    float stick[2] = {0.0f, 0.0f};
    std::set<std::string> actions;
    int32_t hasTarget = 0;
    Vector target = {0, 0, 0};
};
FakeInput gInput;

CameraFollowHooks FakeHooks()
{
    CameraFollowHooks hooks;
    hooks.padPresent = [] { return gInput.pad; };
    hooks.stick = [](int32_t, float out[2])
    {
        out[0] = gInput.stick[0];
        out[1] = gInput.stick[1];
    };
    hooks.action = [](const char* name) { return gInput.actions.count(name) ? 1 : 0; };
    hooks.target = [](Vector* out)
    {
        *out = gInput.target;
        return gInput.hasTarget;
    };
    return hooks;
}

/// A wall across z at depth z: x in [x0, x1], y in [y0, y1].
Quad WallZ(float z, float x0, float x1, float y0, float y1, std::array<uint8_t, 4> colour)
{
    return {{Vector{x0, y0, z}, Vector{x1, y0, z}, Vector{x1, y1, z}, Vector{x0, y1, z}}, colour};
}
Quad WallX(float x, float z0, float z1, float y0, float y1, std::array<uint8_t, 4> colour)
{
    return {{Vector{x, y0, z0}, Vector{x, y0, z1}, Vector{x, y1, z1}, Vector{x, y1, z0}}, colour};
}
Quad Ceiling(float y, float half, std::array<uint8_t, 4> colour)
{
    return {{Vector{-half, y, -half}, Vector{half, y, -half}, Vector{half, y, half}, Vector{-half, y, half}}, colour};
}

bool Finite(const Vector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
Vector Sub(const Vector& a, const Vector& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float Length(const Vector& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

class FollowCamera : public scriptworldtest::ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        gInput = FakeInput{};
        const CameraFollowHooks hooks = FakeHooks();
        CameraFollowSetHooks(&hooks);
        // No obstacles unless a test puts a world in.
        mLevel->SetMainWorld(nullptr);
        mHero = new TsDummyActor();
        mHero->AddRef();
        Place({0, 0, 0});
        NewCamera();
    }
    void TearDown() override
    {
        if (mCamera)
            mCamera->Release();
        if (mHero)
            mHero->Release();
        for (World* world : mWorlds)
            World::Destroy(world);
        CameraFollowSetHooks(nullptr);
        SetShootHelperOptions(1);
        mLevel->SetMainWorld(mWallWorld);
        ScriptWorldTest::TearDown();
    }

    static void SetShootHelperOptions(int32_t on) { SetCameraShootHelper(on); }

    /// A fresh follow camera following the hero.
    void NewCamera()
    {
        if (mCamera)
            mCamera->Release();
        mCamera = CameraFollow::Create();
        ASSERT_NE(mCamera, nullptr);
        mCamera->AddRef();
        FollowHero();
    }
    /// The camera given its placement again: it follows the hero from where he now stands and
    /// faces.
    void FollowHero()
    {
        CameraFollowPlacement follow;
        follow.actor = mHero;
        mCamera->SetPlacement(&follow);
    }
    void Place(Vector p)
    {
        if (mHero)
            mHero->SetPosition(&p);
    }
    /// The hero turned about the Y axis by the degrees from facing +z.
    void Face(float degrees)
    {
        ::Frame* frame = mHero->GetNode()->GetEngineFrame();
        const Vector position = *mHero->GetNode()->GetWorldPosition();
        const Vector axis = {0, 1, 0};
        ::Frame::Rotate(frame, &axis, degrees, kCombineReplace);
        ::Frame::Translate(frame, &position, kCombinePostConcat);
    }
    Vector Facing()
    {
        const Matrix* m = ::Frame::GetWorldMatrix(mHero->GetNode()->GetEngineFrame());
        return m->at;
    }
    void Step(float dt)
    {
        mClock.Step(dt);
        mCamera->ApplyPlacement();
    }
    void Run(float seconds, float dt = 1.0f / 60.0f)
    {
        for (int32_t i = 0; i < int32_t(std::lround(seconds / dt)); ++i)
            Step(dt);
    }
    int32_t Act(int32_t action, uint32_t given = 0, Vector direction = {0, 0, 0}, float pitch = 0, float distance = 0,
                float height = 0, float duration = 0)
    {
        CameraFollowPlacement a;
        a.kind = CameraFollowPlacement::kAction;
        a.action = action;
        a.given = given;
        a.direction[0] = direction.x;
        a.direction[1] = direction.y;
        a.direction[2] = direction.z;
        a.pitch = pitch;
        a.distance = distance;
        a.height = height;
        a.duration = duration;
        return mCamera->Action(a);
    }
    /// Zoomed in with no action left running.
    void ZoomSettled(int32_t preset = 2)
    {
        mCamera->SetPreset(preset);
        Run(2.0f);
        ASSERT_EQ(CameraFollowGetModule().zoomed, 1);
        ASSERT_EQ(CameraFollowGetModule().action, 0);
    }
    World* AddWorld(const std::vector<Quad>& quads)
    {
        World* world = cameratest::MakeQuadWorld(quads);
        EXPECT_NE(world, nullptr);
        mWorlds.push_back(world);
        mLevel->SetMainWorld(world);
        return world;
    }
    const CameraFollowState& S() const { return mCamera->GetState(); }
    /// The camera's stick is the game's own mouse: the input manager's, fed by the injected input
    /// through a window with the focus on a desktop 1024 wide.
    void UseTheGameMouse(uitest::InjectedInput& input)
    {
        CameraFollowHooks hooks = FakeHooks();
        hooks.stick = nullptr;
        CameraFollowSetHooks(&hooks);
        HbInputManager* manager = HbInputManager::Instance();
        dinput8test::UseSource(dinput8test::Source::Injected);
        Window().instance = GetModuleHandleA(nullptr);
        Window().active = 1;
        Window().desktop = RECT{0, 0, 1024, 768};
        SetFocus(Window().window);
        ASSERT_EQ(manager->InitDirectInput(), 0);
        ASSERT_EQ(manager->CreateController(1, "Mouse"), 1);
        input.Frame(); // acquires the mouse
    }
    /// A living soldier listed in the world at a place, his body a box round his middle (60-120
    /// high, 40 across); null when none could be made.
    walkertest::Walker* PostedSoldier(const Vector& at)
    {
        walkertest::Walker* soldier = walkertest::MakeWalker();
        if (!soldier)
            return nullptr;
        soldier->mFamily = HeroEnemyFamily;
        soldier->SetMaxHitPoints(60);
        W3dNode* node = soldier->GetNode();
        const float middle[6] = {20, 120, 20, -20, 60, -20};
        Atomic* box = CreateBoxGeometry(middle);
        EXPECT_NE(box, nullptr);
        AtomicOwner::Get(box)->owner = node;
        node->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(box, nullptr));
        soldier->SetPosition(&at);
        mScene->GetRoot()->AttachChild(node);
        ::Frame::SyncDirtyList();
        mWorld->AddActor(soldier);
        return soldier;
    }

    GameClock mClock;
    TsDummyActor* mHero = nullptr;
    CameraFollow* mCamera = nullptr;
    std::vector<World*> mWorlds;
};

// ---- Solids and his figure -----------------------------------------------------------------------------

/// A solid of a test world: an axis-aligned box, drawn and collided on its six faces.
struct Solid
{
    Vector lo, hi;
};

std::vector<Quad> SolidQuads(const std::vector<Solid>& solids)
{
    std::vector<Quad> quads;
    for (const Solid& b : solids)
    {
        const std::array<uint8_t, 4> colour = {180, 150, 110, 255};
        quads.push_back(WallZ(b.lo.z, b.lo.x, b.hi.x, b.lo.y, b.hi.y, colour));
        quads.push_back(WallZ(b.hi.z, b.lo.x, b.hi.x, b.lo.y, b.hi.y, colour));
        quads.push_back(WallX(b.lo.x, b.lo.z, b.hi.z, b.lo.y, b.hi.y, colour));
        quads.push_back(WallX(b.hi.x, b.lo.z, b.hi.z, b.lo.y, b.hi.y, colour));
        for (const float y : {b.lo.y, b.hi.y})
            quads.push_back({{Vector{b.lo.x, y, b.lo.z}, Vector{b.hi.x, y, b.lo.z}, Vector{b.hi.x, y, b.hi.z},
                              Vector{b.lo.x, y, b.hi.z}},
                             colour});
    }
    return quads;
}

/// The solid a point is in (grown by margin), or -1.
int32_t SolidAt(const std::vector<Solid>& solids, const Vector& p, float margin)
{
    for (size_t i = 0; i < solids.size(); ++i)
    {
        const Solid& b = solids[i];
        if (p.x > b.lo.x - margin && p.x < b.hi.x + margin && p.y > b.lo.y - margin && p.y < b.hi.y + margin &&
            p.z > b.lo.z - margin && p.z < b.hi.z + margin)
            return int32_t(i);
    }
    return -1;
}

/// Whether the segment passes through a solid (shrunk by a unit: a graze is no block).
bool ThroughASolid(const std::vector<Solid>& solids, const Vector& a, const Vector& b)
{
    for (const Solid& s : solids)
    {
        const float lo[3] = {s.lo.x + 1, s.lo.y + 1, s.lo.z + 1}, hi[3] = {s.hi.x - 1, s.hi.y - 1, s.hi.z - 1};
        const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
        float t0 = 0.0f, t1 = 1.0f;
        bool inside = true;
        for (int axis = 0; axis < 3 && inside; ++axis)
        {
            const float d = to[axis] - from[axis];
            if (std::fabs(d) < 1e-6f)
            {
                inside = from[axis] > lo[axis] && from[axis] < hi[axis];
                continue;
            }
            float u0 = (lo[axis] - from[axis]) / d, u1 = (hi[axis] - from[axis]) / d;
            if (u0 > u1)
                std::swap(u0, u1);
            t0 = std::max(t0, u0);
            t1 = std::min(t1, u1);
            inside = t0 < t1;
        }
        if (inside)
            return true;
    }
    return false;
}

/// The view's pitch, degrees down, from the camera frame as placed.
float ViewPitch(CameraFollow* camera)
{
    const Matrix* m = ::Frame::GetWorldMatrix(camera->GetEngineFrame());
    return std::asin(std::clamp(-m->at.y, -1.0f, 1.0f)) * 180.0f / kPi;
}

/// His figure as drawn, for the eye to stay out of: an upright column about his place, as wide as
/// his body's stance and as high as his head's top standing or crouched.
constexpr float kFigureRadius = 35.0f;
constexpr float kStandingTop = 185.0f;
constexpr float kCrouchedTop = 147.0f;

bool InHisFigure(const Vector& eye, const Vector& feet, bool crouched)
{
    const float dx = eye.x - feet.x, dz = eye.z - feet.z;
    return dx * dx + dz * dz < kFigureRadius * kFigureRadius && eye.y > feet.y - 1.0f &&
           eye.y < feet.y + (crouched ? kCrouchedTop : kStandingTop);
}

// ---- Lens and shake ------------------------------------------------------------------------------------

TEST_F(FollowCamera, TheLensOfA36By24Frame)
{
    EXPECT_EQ(mCamera->GetFocalLength(), 18.0f) << "at construction";
    const struct
    {
        float focal;
        float width, height;
    } cases[] = {{18, 1.0f, 0.6667f}, {36, 0.5f, 0.3333f}, {100, 0.18f, 0.12f}, {0, 0.18f, 0.12f}, {-5, 0.18f, 0.12f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.focal);
        mCamera->SetFocalLength(c.focal);
        EXPECT_NEAR(mCamera->GetViewWindow().x, c.width, 1e-4f);
        EXPECT_NEAR(mCamera->GetViewWindow().y, c.height, 1e-4f);
    }
}

TEST_F(FollowCamera, AShakeFadesOutAndEndsWhenItsFadeReachesItsLimit)
{
    // Channels 0 and 2 end when e^(8 t) reaches 20, channel 1 at 10.
    const struct
    {
        int32_t channel;
        double end;
    } cases[] = {{0, std::log(20.0) / 8.0}, {1, std::log(10.0) / 8.0}, {2, std::log(20.0) / 8.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.channel);
        CameraFollowPlacement shake;
        shake.kind = CameraFollowPlacement::kShake;
        shake.shake = {c.channel, 1, 1.5f, 15.0f, 8.0f, 0.0f};
        mCamera->SetPlacement(&shake);
        ASSERT_EQ(mCamera->IsShaking(c.channel), 1);
        double t = 0.0;
        const double dt = 1.0 / 120.0;
        while (mCamera->IsShaking(c.channel) && t < 2.0)
        {
            Step(float(dt));
            t += dt;
        }
        EXPECT_GE(t, c.end - 1e-3);
        EXPECT_LT(t, c.end + dt + 1e-3);
    }
    EXPECT_NEAR(std::log(20.0) / 8.0, 0.374, 0.001);
}

TEST_F(FollowCamera, AShakeTurnsTheFrameBySineInRadiansOverItsFade)
{
    Run(0.5f);
    CameraFollowPlacement shake;
    shake.kind = CameraFollowPlacement::kShake;
    shake.shake = {0, 1, 1.5f, 15.0f, 8.0f, 0.0f};
    mCamera->SetPlacement(&shake);
    Step(0.05f);
    // Channel 0 pitches the frame about its own X axis.
    const double expected = 1.5 * std::sin(15.0 * 0.05) / std::exp(8.0 * 0.05);
    const Matrix* m = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame());
    const Vector& at = S().pivotAt;
    const float cosine = m->at.x * at.x + m->at.y * at.y + m->at.z * at.z;
    EXPECT_NEAR(std::acos(std::min(1.0f, cosine)) * 180.0f / kPi, std::fabs(expected), 0.02);

    // Channel 2 lifts the frame only by values above 0.5.
    shake.shake = {2, 1, 0.4f, 15.0f, 8.0f, 0.0f};
    mCamera->SetPlacement(&shake);
    Step(0.05f);
    EXPECT_NEAR(::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos.y, S().position.y, 1e-3f);
    shake.shake = {2, 1, 40.0f, 15.0f, 8.0f, 0.0f};
    mCamera->SetPlacement(&shake);
    Step(0.05f);
    const float lift = float(40.0 * std::sin(0.75) / std::exp(0.4));
    EXPECT_NEAR(::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos.y, S().position.y + lift, 0.05f);
}

TEST_F(FollowCamera, ShakeRequestsThatWouldNeverEndOrHaveNoChannelAreRefused)
{
    const struct
    {
        CameraShakeRequest request;
        int32_t answer;
    } cases[] = {{{0, 1, 1.5f, 15, 0.0f, 0}, 0}, {{1, 1, 1.5f, 15, -2.0f, 0}, 0}, {{3, 1, 1.5f, 15, 8, 0}, 0},
                 {{-1, 1, 1.5f, 15, 8, 0}, 0},   {{0, 1, NAN, 15, 8, 0}, 0},      {{2, 1, 1.5f, 15, 8, INFINITY}, 0},
                 {{0, 1, 1.5f, 15, 8, 0}, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.request.channel);
        EXPECT_EQ(mCamera->Shake(c.request), c.answer);
        if (c.request.channel >= 0 && c.request.channel < 3)
        {
            EXPECT_EQ(mCamera->IsShaking(c.request.channel), c.answer);
        }
    }
    // on = 0 switches a running channel off.
    EXPECT_EQ(mCamera->Shake({0, 0, 0, 0, 0, 0}), 1);
    EXPECT_EQ(mCamera->IsShaking(0), 0);
}

// ---- Presets, zoom and stick rates ---------------------------------------------------------------------

TEST_F(FollowCamera, EachPresetSetsItsDistanceHeightAndZoom)
{
    const struct
    {
        int32_t preset;
        float distance, height, maxHeight;
        int32_t zoomed;
        Vector offset;
    } cases[] = {
        {1, 250, 130, 180, 0, {0, 0, 0}},      {2, 200, 180, 181, 1, {0, 0, 0}}, {3, 200, 140, 141, 1, {0, 0, 0}},
        {4, 250, 90, 140, 0, {0, 0, 0}},       {5, 250, 80, 180, 0, {0, 0, 0}},  {6, 250, 130, 180, 0, {0, 0, 0}},
        {7, 100, 180, 181, 1, {-35, -30, 40}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.preset);
        NewCamera();
        mCamera->SetPreset(c.preset);
        EXPECT_EQ(CameraFollowGetModule().preset, c.preset);
        EXPECT_EQ(S().distance, c.distance);
        EXPECT_EQ(S().distanceTarget, c.distance);
        EXPECT_EQ(S().height, c.height);
        EXPECT_EQ(S().maxHeight, c.maxHeight);
        EXPECT_EQ(CameraFollowGetModule().zoomed, c.zoomed);
        EXPECT_EQ(S().pivotOffset.x, c.offset.x);
        EXPECT_EQ(S().pivotOffset.z, c.offset.z);
        EXPECT_EQ(S().strafeOn, c.zoomed ? 0 : 1);
        EXPECT_EQ(CameraFollowGetModule().action, c.zoomed ? 7 : 0) << "zooming in starts the aim turn";
    }
    // Preset 5: the stick lets go and the camera drifts by its biases.
    NewCamera();
    mCamera->SetPreset(5);
    EXPECT_EQ(S().stickYaw, 0);
    EXPECT_EQ(S().stickPitch, 0);
    EXPECT_EQ(S().pitchBias, 0.2f);
    EXPECT_EQ(S().yawBias, 1.0f);
    EXPECT_EQ(S().heightRate, 2.0f);
    EXPECT_EQ(S().focalTarget, 27.0f);
}

TEST_F(FollowCamera, PresetsAreGatedByTheRunningAction)
{
    // The current preset again changes nothing.
    mCamera->EditState().distance = 123.0f;
    mCamera->SetPreset(1);
    EXPECT_EQ(S().distance, 123.0f);

    // During action 1, preset 4 is only recorded; preset 2 ends the action and zooms.
    NewCamera();
    ASSERT_EQ(Act(1, CameraFollowPlacement::kGivenDirection, {1, 0, 0}), 1);
    mCamera->SetPreset(4);
    EXPECT_EQ(CameraFollowGetModule().preset, 4);
    EXPECT_EQ(S().height, 130.0f);
    EXPECT_EQ(CameraFollowGetModule().action, 1);
    mCamera->SetPreset(2);
    EXPECT_EQ(S().height, 180.0f);
    EXPECT_EQ(CameraFollowGetModule().zoomed, 1);
    EXPECT_EQ(CameraFollowGetModule().action, 7);

    // During action 4, preset 3 takes no effect; preset 5 ends the action.
    NewCamera();
    ASSERT_EQ(Act(4, CameraFollowPlacement::kGivenDistance, {}, 0, 400), 1);
    mCamera->SetPreset(3);
    EXPECT_EQ(S().height, 130.0f);
    EXPECT_EQ(CameraFollowGetModule().zoomed, 0);
    EXPECT_EQ(CameraFollowGetModule().action, 4);
    mCamera->SetPreset(5);
    EXPECT_EQ(CameraFollowGetModule().action, 0);
    EXPECT_EQ(S().height, 80.0f);
}

TEST_F(FollowCamera, TheZoomValueGivesTheZoomedLensAndTheStickRates)
{
    const struct
    {
        int32_t pad;
        float zoom;
        int32_t preset;
        float focal, pitchRate, yawRate;
    } cases[] = {
        {0, 100, 2, 100, 75 * 0.27f, 125 * 0.27f},
        {1, 100, 2, 100, 0.7f * 0.27f, -3 * 0.27f},
        {0, 0, 2, 27, 75, 125},
        {1, 0, 2, 27, 0.7f, -3},
        {0, 50, 4, 63.5f, 75, 125},
        {1, 50, 4, 63.5f, 1.0f, -4},
        // A weapon's zoom outside 0..100 is held to the lens's range.
        {0, -100, 2, 27, 75, 125},
        {1, -100, 2, 27, 0.7f, -3},
        {0, 1e6f, 2, 100, 75 * 0.27f, 125 * 0.27f},
        {1, 1e6f, 2, 100, 0.7f * 0.27f, -3 * 0.27f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "pad " << c.pad << " zoom " << c.zoom << " preset " << c.preset);
        NewCamera();
        gInput.pad = c.pad;
        CameraFollowPlacement zoom;
        zoom.kind = CameraFollowPlacement::kZoom;
        zoom.zoom = c.zoom;
        mCamera->SetPlacement(&zoom);
        mCamera->SetPreset(c.preset);
        EXPECT_NEAR(CameraFollowGetModule().zoomedFocal, c.focal, 1e-4f);
        EXPECT_NEAR(CameraFollowGetModule().pitchRate, c.pitchRate, 1e-4f);
        EXPECT_NEAR(CameraFollowGetModule().yawRate, c.yawRate, 1e-4f);
        EXPECT_EQ(S().focalTarget, c.preset == 2 ? c.focal : 27.0f);
        EXPECT_EQ(S().autoBehind, c.preset == 4 ? c.pad : 0);
    }
    // A new zoom value while zoomed changes the rates at once.
    CameraFollowPlacement zoom;
    zoom.kind = CameraFollowPlacement::kZoom;
    zoom.zoom = 100;
    gInput.pad = 0;
    mCamera->SetPreset(3);
    mCamera->SetPlacement(&zoom);
    EXPECT_NEAR(CameraFollowGetModule().yawRate, 125 * 0.27f, 1e-4f);
}

TEST_F(FollowCamera, TheLensEasesToTheZoomedFocalLength)
{
    CameraFollowPlacement zoom;
    zoom.kind = CameraFollowPlacement::kZoom;
    zoom.zoom = 100;
    mCamera->SetPlacement(&zoom);
    mCamera->SetPreset(2);
    // The lens is set only while the eased value is more than 0.2 from its target, so it stops
    // within one frame's step beyond that.
    Run(3.0f);
    EXPECT_NEAR(mCamera->GetFocalLength(), 100.0f, 0.25f);
    mCamera->SetPreset(1);
    Run(3.0f);
    EXPECT_NEAR(mCamera->GetFocalLength(), 27.0f, 0.25f);
}

// ---- The aim turn --------------------------------------------------------------------------------------

TEST_F(FollowCamera, ZoomingInOnAnEnemyRaisesItsPointAndPitchesTowardIt)
{
    SetShootHelperOptions(1);
    gInput.hasTarget = 1;
    gInput.target = {150, 50, 0}; // 150 units to the hero's side
    mCamera->SetPreset(2);
    // Raised by 35 x (1 - 22500 / 40000); the eye is 180 above the hero.
    const float raised = 50.0f + 35.0f * (1.0f - 22500.0f / 40000.0f);
    EXPECT_NEAR(S().aimTurnPoint.y, raised, 1e-4f);
    const float d = std::sqrt(150.0f * 150.0f + (180.0f - raised) * (180.0f - raised));
    EXPECT_NEAR(S().pitchTarget, std::asin((180.0f - raised) / d) * 180.0f / kPi, 1e-3f);
    EXPECT_EQ(CameraFollowGetModule().action, 7);
    EXPECT_EQ(S().stickYaw, 0);
    EXPECT_EQ(S().stickPitch, 0);
    EXPECT_EQ(S().turnRate, 20.0f);
    EXPECT_EQ(S().pitchRate, 18.0f);
    EXPECT_NEAR(S().turnTarget.x, 1.0f, 1e-5f);

    // The turn arrives and its end gives the stick back.
    Run(2.0f);
    EXPECT_NEAR(S().direction.x, 1.0f, 1e-3f);
    EXPECT_EQ(CameraFollowGetModule().action, 0);
    EXPECT_EQ(S().stickYaw, 1);
    EXPECT_EQ(S().turnRate, 7.0f);
    EXPECT_EQ(S().hasAimPoint, 0);

    // An enemy above the eye gives a negative pitch.
    NewCamera();
    gInput.target = {0, 400, 300};
    mCamera->SetPreset(2);
    EXPECT_LT(S().pitchTarget, 0.0f);
}

TEST_F(FollowCamera, TheAimTurnGivesUpAfterTwoSeconds)
{
    SetShootHelperOptions(1);
    gInput.hasTarget = 1;
    gInput.target = {150, 50, 0};
    mCamera->SetPreset(2);
    mCamera->EditState().turnRate = 0.3f; // too slow to arrive
    Run(1.9f);
    EXPECT_EQ(S().hasAimPoint, 1);
    EXPECT_TRUE(S().transitions & CameraFollow::kTurn);
    Run(0.2f);
    EXPECT_EQ(S().hasAimPoint, 0);
    EXPECT_FALSE(S().transitions & CameraFollow::kTurn);
}

TEST_F(FollowCamera, ZoomingWithoutATargetStepsThePitch)
{
    const struct
    {
        int32_t option, hasTarget;
        Vector target;
    } cases[] = {
        {0, 1, {150, 50, 0}}, // the option off
        {1, 0, {150, 50, 0}}, // no target found
        {1, 1, {0, 145, 0}},  // the raised point sits at the eye: no direction, no 0 / 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.option << c.hasTarget);
        NewCamera();
        SetShootHelperOptions(c.option);
        gInput.hasTarget = c.hasTarget;
        gInput.target = c.target;
        mCamera->EditState().pitch = 10.0f;
        mCamera->SetPreset(2);
        EXPECT_EQ(S().pitchTarget, 10.0f - 13.6f);
        EXPECT_FALSE(S().transitions & CameraFollow::kTurn);
        EXPECT_EQ(S().hasAimPoint, 0);
        // Zooming out while the turn runs: 13.6 above where the turn was going.
        mCamera->SetPreset(1);
        EXPECT_NEAR(S().pitchTarget, 10.0f, 1e-4f);
        EXPECT_EQ(CameraFollowGetModule().action, 7);
        Run(1.0f);
        EXPECT_TRUE(std::isfinite(S().pitch));
        EXPECT_EQ(CameraFollowGetModule().action, 0);
    }
    // Steps clamp to the pitch limits.
    NewCamera();
    mCamera->EditState().pitch = -55.0f;
    mCamera->SetPreset(2);
    EXPECT_EQ(S().pitchTarget, -60.0f);
}

// ---- Camera actions ------------------------------------------------------------------------------------

TEST_F(FollowCamera, ActionsAreIgnoredOrFailByTheirRules)
{
    using P = CameraFollowPlacement;
    const struct
    {
        const char* name;
        bool zoomed;
        int32_t action;
        uint32_t given;
        int32_t answer, running;
    } cases[] = {
        {"zoomed, action 1", true, 1, P::kGivenPitch, 1, 0},
        {"zoomed, action 4", true, 4, P::kGivenPitch, 1, 4},
        {"action 0 with none running", false, 0, 0, 1, 0},
        {"action 2 without a duration", false, 2, P::kGivenPitch, 0, 0},
        {"action 2 with a duration", false, 2, P::kGivenPitch | P::kGivenDuration, 1, 2},
        {"action 6 without a target", false, 6, P::kGivenPitch, 0, 0},
        {"action 3", false, 3, P::kGivenPitch, 1, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        NewCamera();
        if (c.zoomed)
            ZoomSettled();
        const float pitchTarget = S().pitchTarget;
        EXPECT_EQ(Act(c.action, c.given, {}, 33.0f, 0, 0, 1.0f), c.answer);
        EXPECT_EQ(CameraFollowGetModule().action, c.running);
        EXPECT_EQ(S().pitchTarget, c.running ? 33.0f : pitchTarget);
    }
    // Without a follow camera nothing answers.
    mCamera->Release();
    mCamera = nullptr;
    CameraFollowPlacement record;
    record.kind = CameraFollowPlacement::kAction;
    record.action = 1;
    EXPECT_EQ(CameraFollowAction(record), 0);
    EXPECT_EQ(CameraFollowSetPreset(2), 0);
}

TEST_F(FollowCamera, Action5PlacesAtOnceAndEnds)
{
    using P = CameraFollowPlacement;
    ASSERT_EQ(Act(5, P::kGivenDirection | P::kGivenPitch | P::kGivenDistance | P::kGivenHeight, {-2, 5, 0}, 25.0f,
                  120.0f, 60.0f),
              1);
    EXPECT_EQ(CameraFollowGetModule().action, 0);
    EXPECT_EQ(S().direction.x, -1.0f);
    EXPECT_EQ(S().direction.y, 0.0f);
    EXPECT_EQ(S().pitch, 25.0f);
    EXPECT_EQ(S().currentDistance, 120.0f);
    EXPECT_EQ(S().currentHeight, 60.0f);
    EXPECT_EQ(S().transitions, 0u);
}

TEST_F(FollowCamera, Action1TurnsAndEndsWithItsTransitionsOrTheStick)
{
    using P = CameraFollowPlacement;
    ASSERT_EQ(Act(1, P::kGivenDirection | P::kGivenDistance, {1, 0, 0}, 0, 400.0f), 1);
    EXPECT_EQ(S().stickYaw, 0);
    EXPECT_EQ(S().transitions, uint32_t(CameraFollow::kTurn | CameraFollow::kDistance));
    Run(0.2f);
    EXPECT_EQ(CameraFollowGetModule().action, 1);
    Run(4.0f);
    EXPECT_EQ(CameraFollowGetModule().action, 0) << "both transitions ended";
    EXPECT_NEAR(S().direction.x, 1.0f, 1e-3f);
    EXPECT_EQ(S().stickYaw, 1);
    EXPECT_EQ(S().distance, 250.0f) << "the preset applies again";

    ASSERT_EQ(Act(1, P::kGivenDirection, {-1, 0, 0}), 1);
    gInput.stick[0] = 0.5f;
    Step(1.0f / 60.0f);
    EXPECT_EQ(CameraFollowGetModule().action, 0) << "the stick ends it";

    // A direction straight up gives nothing to turn toward: no transition starts, so it ends at once.
    gInput.stick[0] = 0.0f;
    ASSERT_EQ(Act(1, P::kGivenDirection, {0, 1, 0}), 1);
    EXPECT_EQ(CameraFollowGetModule().action, 0);
    EXPECT_EQ(S().stickYaw, 1);
}

TEST_F(FollowCamera, Action2LastsItsDurationAfterItsTransitions)
{
    using P = CameraFollowPlacement;
    ASSERT_EQ(Act(2, P::kGivenPitch | P::kGivenDuration, {}, 30.0f, 0, 0, 1.0f), 1);
    // The pitch arrives within 0.1 in about 1.4 s at 7 %.
    float t = 0.0f;
    while (S().transitions && t < 5.0f)
    {
        Step(1.0f / 60.0f);
        t += 1.0f / 60.0f;
    }
    ASSERT_EQ(S().transitions, 0u);
    Run(0.9f);
    EXPECT_EQ(CameraFollowGetModule().action, 2);
    Run(0.2f);
    EXPECT_EQ(CameraFollowGetModule().action, 0);
    EXPECT_EQ(S().stickPitch, 1);
}

TEST_F(FollowCamera, Action2WithNothingToMoveEndsAtOnceWithoutItsDuration)
{
    // Placed as a script places it: nothing to turn, pitch, move or raise, so no transition
    // ends to start the duration; it ends at once and the presets are free again.
    CameraFollowPlacement a;
    a.kind = CameraFollowPlacement::kAction;
    a.action = 2;
    a.given = CameraFollowPlacement::kGivenDirection | CameraFollowPlacement::kGivenDuration;
    a.direction[1] = 1.0f; // straight up: no heading to turn toward
    a.duration = 1.0f;
    mCamera->SetPlacement(&a);
    EXPECT_EQ(CameraFollowGetModule().action, 0);
    EXPECT_EQ(CameraFollowGetModule().actionTimer, -1.0f);
    EXPECT_EQ(S().transitions, 0u);
    EXPECT_EQ(S().stickPitch, 1);
    Run(0.5f);
    EXPECT_EQ(CameraFollowGetModule().action, 0);
    EXPECT_EQ(CameraFollowGetModule().actionTimer, -1.0f) << "no duration counts down";
    EXPECT_EQ(CameraFollowSetPreset(2), 1);
    Run(2.0f);
    EXPECT_EQ(CameraFollowGetModule().zoomed, 1) << "the preset was not held back";
}

TEST_F(FollowCamera, Action6FollowsItsTargetUntilTheTargetGoes)
{
    auto* enemy = new TsDummyActor();
    enemy->AddRef();
    const Vector at = {-500, 0, 0};
    enemy->SetPosition(&at);
    CameraFollowPlacement a;
    a.kind = CameraFollowPlacement::kAction;
    a.action = 6;
    a.targetKind = CameraFollowPlacement::kTargetActor;
    a.targetActor = enemy;
    ASSERT_EQ(mCamera->Action(a), 1);
    Run(2.0f);
    EXPECT_NEAR(S().direction.x, -1.0f, 1e-3f);
    EXPECT_EQ(CameraFollowGetModule().action, 6);
    enemy->Release();
    Step(1.0f / 60.0f);
    EXPECT_EQ(CameraFollowGetModule().action, 0);
    EXPECT_EQ(S().stickYaw, 1);

    // A point target.
    a.targetKind = CameraFollowPlacement::kTargetPoint;
    a.targetPoint[0] = 0;
    a.targetPoint[2] = -300;
    ASSERT_EQ(mCamera->Action(a), 1);
    Run(2.0f);
    EXPECT_NEAR(S().direction.z, -1.0f, 1e-3f);
}

TEST_F(FollowCamera, CameraBehindTurnsToTheHerosFacingOnAPad)
{
    gInput.pad = 1;
    Face(90.0f);
    const Vector facing = Facing();
    ASSERT_GT(std::fabs(facing.x), 0.99f);
    ASSERT_EQ(Act(1, CameraFollowPlacement::kGivenDirection, {0, 0, -1}), 1);
    gInput.actions = {"CAMERA_BEHIND"};
    Step(1.0f / 60.0f);
    gInput.actions.clear();
    EXPECT_EQ(CameraFollowGetModule().action, 0) << "a running action 1 ends";
    EXPECT_NEAR(S().storedFacing.x, facing.x, 1e-4f);
    EXPECT_GT(S().behindTimer, 0.6f);
    EXPECT_GT(S().pitchBackTimer, 0.6f);
    Run(0.6f);
    EXPECT_NEAR(S().direction.x, facing.x, 0.03f);

    // Zoomed, only the pitch goes back; without a pad nothing happens.
    NewCamera();
    ZoomSettled();
    gInput.actions = {"CAMERA_BEHIND"};
    Step(1.0f / 60.0f);
    EXPECT_EQ(S().behindTimer, 0.0f);
    EXPECT_GT(S().pitchBackTimer, 0.6f);
    gInput.pad = 0;
    NewCamera();
    Step(1.0f / 60.0f);
    EXPECT_EQ(S().pitchBackTimer, 0.0f);
}

// ---- The per-frame law ---------------------------------------------------------------------------------

TEST_F(FollowCamera, SmoothedValuesMoveTheirRateTimesTheFrameShare)
{
    // At 30 frames per second a rate of 7 % covers 14 % of the gap: 300 -> 250 gives 293.
    Step(1.0f / 30.0f);
    EXPECT_NEAR(S().currentDistance, 293.0f, 1e-3f);
    // The height at 20 %: 180 -> 130 covers 40 %.
    EXPECT_NEAR(S().currentHeight, 160.0f, 1e-3f);
    // At 60 frames per second, half as much.
    NewCamera();
    Step(1.0f / 60.0f);
    EXPECT_NEAR(S().currentDistance, 296.5f, 1e-3f);
}

TEST_F(FollowCamera, StickInputTurnsAndPitchesTheCamera)
{
    // The mouse: yaw speed 0.41 x 125 x (-x) reached at once (rate 100), pitch 75 x y.
    gInput.stick[0] = -0.2f;
    gInput.stick[1] = 0.1f;
    const float pitch = S().pitch;
    Step(1.0f / 60.0f);
    EXPECT_NEAR(S().yawSpeed, 0.41f * 125.0f * 0.2f, 1e-4f);
    EXPECT_NEAR(S().pitch, pitch + 7.5f, 1e-4f);
    const float turned = std::atan2(S().direction.x, S().direction.z) * 180.0f / kPi;
    EXPECT_NEAR(turned, 0.41f * 125.0f * 0.2f, 1e-3f);

    // The pad's stick (x, -y) eases in at 50 % of the gap per sixtieth, out at 8.5 %.
    NewCamera();
    gInput.pad = 1;
    mCamera->SetPreset(4); // the pad's rates
    mCamera->SetPreset(1);
    gInput.stick[0] = 0.5f;
    gInput.stick[1] = 0.0f;
    const float expected[] = {-0.41f, -0.615f, -0.7175f};
    for (float e : expected)
    {
        Step(1.0f / 60.0f);
        EXPECT_NEAR(S().yawSpeed, e, 1e-4f);
    }
    gInput.stick[0] = 0.0f;
    Step(1.0f / 60.0f);
    EXPECT_NEAR(S().yawSpeed, -0.7175f * (1.0f - 0.085f), 1e-4f);
    // Twice the frame time, twice the stick.
    NewCamera();
    mCamera->SetPreset(4);
    mCamera->SetPreset(1);
    gInput.stick[1] = -0.5f;
    const float before = S().pitch;
    Step(1.0f / 30.0f);
    EXPECT_NEAR(S().pitch, before + 1.0f * 0.5f * 2.0f, 1e-4f);
}

TEST_F(FollowCamera, OneMouseMoveTurnsAndPitchesTheCameraInItsFrameOnly)
{
    // The game's own stick: the input manager's mouse, read once per frame.
    uitest::InjectedInput input;
    UseTheGameMouse(input);
    ASSERT_FALSE(HasFatalFailure());
    Step(1.0f / 60.0f);

    // Down and left by 8 counts: 8/768 of the desktop's height, 8/1024 of its width.
    dinput8test::MouseMotion(-8, 8);
    input.Frame();
    const float pitch = S().pitch;
    Step(1.0f / 60.0f);
    EXPECT_NEAR(S().pitch, pitch + 75.0f * 8.0f / 768.0f, 1e-3f);
    EXPECT_NEAR(S().yawSpeed, 0.41f * 125.0f * 8.0f / 1024.0f, 1e-4f);
    // The frames after it read no motion: the pitch holds and the turn eases out (8.5 %).
    for (int32_t frame = 0; frame < 3; ++frame)
    {
        input.Frame();
        const float held = S().pitch, turning = S().yawSpeed;
        Step(1.0f / 60.0f);
        EXPECT_FLOAT_EQ(S().pitch, held) << "frame " << frame;
        EXPECT_NEAR(S().yawSpeed, turning * (1.0f - 0.085f), 1e-5f) << "frame " << frame;
    }
}

TEST_F(FollowCamera, AMouseMoveTurnsTheViewByTheSameAngleAtAnyFrameRate)
{
    // The game's own mouse: 100 counts of a desktop 1024 wide, in one frame or spread over
    // several, at 60, 30 and 15 frames a second, unzoomed (the turn eases out over the next
    // frames) and zoomed (spent in its frame): the view ends turned by the same angle, the one a
    // single frame's move turns it at 60 frames a second (0.41 x the yaw rate x the move, over
    // the 8.5 % it eases by a frame unzoomed).
    uitest::InjectedInput input;
    UseTheGameMouse(input);
    ASSERT_FALSE(HasFatalFailure());
    struct Case
    {
        float frame;
        int32_t spread;
        bool zoomed;
    } cases[] = {{1.0f / 60.0f, 1, false}, {1.0f / 30.0f, 1, false}, {1.0f / 15.0f, 1, false},
                 {1.0f / 60.0f, 5, false}, {1.0f / 60.0f, 1, true},  {1.0f / 15.0f, 1, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << 1.0f / c.frame << " frames a second, over " << c.spread << " frames"
                                        << (c.zoomed ? ", zoomed" : ""));
        NewCamera();
        if (c.zoomed)
            mCamera->SetPreset(2);
        ASSERT_EQ(CameraFollowGetModule().zoomed, c.zoomed ? 1 : 0);
        const float wanted = 0.41f * CameraFollowGetModule().yawRate * (100.0f / 1024.0f) / (c.zoomed ? 1.0f : 0.085f);
        const float before = std::atan2(S().direction.x, S().direction.z);
        // To the left: the view turns toward +x.
        for (int32_t i = 0; i < c.spread; ++i)
        {
            dinput8test::MouseMotion(-100 / c.spread, 0);
            input.Frame();
            Step(c.frame);
        }
        for (float t = 0.0f; t < 4.0f; t += c.frame)
        {
            input.Frame();
            Step(c.frame);
        }
        const float turned = (std::atan2(S().direction.x, S().direction.z) - before) * 180.0f / kPi;
        EXPECT_NEAR(turned, wanted, 0.01f * wanted);
    }
}

TEST_F(FollowCamera, AMousePitchMoveWhileTheAimComesUpOrGoesDownTurnsTheViewAsFarAsAsked)
{
    // The game's own mouse: a move up or down a tenth of a second after the aim comes up or goes
    // down, while the view still eases by the aim's step, at 60 and at 15 frames a second. The
    // view turns the way and as far as asked in the move's frame, never back the other way after
    // it, and the mouse has the pitch from then on.
    uitest::InjectedInput input;
    UseTheGameMouse(input);
    ASSERT_FALSE(HasFatalFailure());
    const struct
    {
        float frame;
        bool zoomingIn;
        int32_t counts; // down is positive
    } cases[] = {{1.0f / 60.0f, false, 150}, {1.0f / 60.0f, false, -150}, {1.0f / 60.0f, true, 150},
                 {1.0f / 60.0f, true, -150}, {1.0f / 15.0f, false, -150}, {1.0f / 15.0f, true, 150},
                 {1.0f / 60.0f, false, -10}, {1.0f / 60.0f, true, 10}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << 1.0f / c.frame << " frames a second, "
                                        << (c.zoomingIn ? "aim coming up" : "aim going down") << ", " << c.counts
                                        << " counts");
        input.Frame(); // the last case's move read, no longer the frame's
        NewCamera();
        if (!c.zoomingIn)
            ZoomSettled();
        mCamera->SetPreset(c.zoomingIn ? 2 : 1);
        ASSERT_EQ(CameraFollowGetModule().action, 7);
        for (float t = 0.0f; t < 0.1f; t += c.frame)
        {
            input.Frame();
            Step(c.frame);
        }
        ASSERT_EQ(CameraFollowGetModule().action, 7) << "the aim's step is still easing";
        const float asked = CameraFollowGetModule().pitchRate * float(c.counts) / 768.0f;
        const float before = ViewPitch(mCamera);
        dinput8test::MouseMotion(0, c.counts);
        input.Frame();
        Step(c.frame);
        EXPECT_NEAR(ViewPitch(mCamera) - before, asked, 0.05f * std::fabs(asked));
        float least = 1e30f;
        for (float t = 0.0f; t < 1.0f; t += c.frame)
        {
            input.Frame();
            Step(c.frame);
            least = std::min(least, (ViewPitch(mCamera) - before) * (c.counts > 0 ? 1.0f : -1.0f));
        }
        EXPECT_GT(least, 0.9f * std::fabs(asked)) << "the view went back against the move in the second after it";
        EXPECT_EQ(CameraFollowGetModule().action, 0);
        // The next move turns it too.
        const float settled = ViewPitch(mCamera);
        dinput8test::MouseMotion(0, c.counts);
        input.Frame();
        Step(c.frame);
        EXPECT_NEAR(ViewPitch(mCamera) - settled, asked, 0.05f * std::fabs(asked));
    }
}

TEST_F(FollowCamera, AMouseTurnWhileTheAimSwingsToAnEnemyTurnsTheViewAsFarAsAsked)
{
    // The game's own mouse: zoomed in on an enemy to his side, the view swings toward him; a move
    // to the right during the swing turns the view the way and as far as asked (zoomed, a move is
    // spent in its frame), and the swing pulls it back no more.
    uitest::InjectedInput input;
    UseTheGameMouse(input);
    ASSERT_FALSE(HasFatalFailure());
    SetShootHelperOptions(1);
    gInput.hasTarget = 1;
    gInput.target = {150, 50, 0}; // to his side, toward +x
    const auto heading = [&]
    {
        const Matrix* m = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame());
        return std::atan2(m->at.x, m->at.z) * 180.0f / kPi;
    };
    for (const float frame : {1.0f / 60.0f, 1.0f / 15.0f})
    {
        SCOPED_TRACE(testing::Message() << 1.0f / frame << " frames a second");
        input.Frame();
        NewCamera();
        mCamera->SetPreset(2);
        for (float t = 0.0f; t < 0.1f; t += frame)
        {
            input.Frame();
            Step(frame);
        }
        ASSERT_EQ(S().hasAimPoint, 1) << "the view is still swinging to him";
        const float before = heading();
        ASSERT_GT(before, 5.0f);
        const float asked = 0.41f * CameraFollowGetModule().yawRate * 100.0f / 1024.0f;
        dinput8test::MouseMotion(100, 0);
        input.Frame();
        Step(frame);
        for (float t = 0.0f; t < 1.0f; t += frame)
        {
            input.Frame();
            Step(frame);
        }
        EXPECT_NEAR(before - heading(), asked, 0.05f * asked);
        EXPECT_EQ(CameraFollowGetModule().action, 0);
    }
    // A move up during the swing, then the aim goes down while the view still swings: the view
    // ends the aim's step below where the mouse left it, not where the swing's pitch was going.
    input.Frame();
    NewCamera();
    mCamera->SetPreset(2);
    for (int32_t i = 0; i < 6; ++i)
    {
        input.Frame();
        Step(1.0f / 60.0f);
    }
    dinput8test::MouseMotion(0, -150);
    input.Frame();
    Step(1.0f / 60.0f);
    ASSERT_TRUE(S().transitions & CameraFollow::kTurn) << "the view is still swinging to him";
    const float left = ViewPitch(mCamera);
    mCamera->SetPreset(1);
    for (float t = 0.0f; t < 1.5f; t += 1.0f / 60.0f)
    {
        input.Frame();
        Step(1.0f / 60.0f);
    }
    EXPECT_NEAR(ViewPitch(mCamera), left + 13.6f, 0.2f);
}

TEST_F(FollowCamera, AScriptedPitchHoldsTheMouseOffUntilItsActionEnds)
{
    // A level script's camera action with a pitch has the view: a mouse move down does not take it
    // over, as it takes over the aim's ease.
    using P = CameraFollowPlacement;
    ASSERT_EQ(S().pitch, 10.0f);
    Act(4, P::kGivenPitch, {0, 0, 0}, 30.0f);
    gInput.stick[1] = 0.2f;
    Step(1.0f / 60.0f);
    gInput.stick[1] = 0.0f;
    EXPECT_NEAR(ViewPitch(mCamera), 10.0f + 20.0f * 0.07f, 0.05f);
    EXPECT_EQ(CameraFollowGetModule().action, 4);
}

TEST_F(FollowCamera, ATeleportJumpsTheLookPointAndSmallMovesAreSmoothed)
{
    Run(2.0f);
    ASSERT_NEAR(S().lookPoint.x, 0.0f, 1e-3f);
    Place({400, 0, 0});
    Step(1.0f / 60.0f);
    EXPECT_EQ(S().lookPoint.x, 400.0f);
    EXPECT_NEAR(S().lookPoint.y, S().currentHeight, 1e-3f);

    // 200 units is no teleport: the mean of the last 0.15 s moves a ninth of the way per frame.
    Place({600, 0, 0});
    Step(1.0f / 60.0f);
    EXPECT_NEAR(S().lookPoint.x, 400.0f + 200.0f / 9.0f, 0.01f);
}

TEST_F(FollowCamera, TheLookPointIsTheTimeWeightedMeanOfItsLastTenthsOfASecond)
{
    Run(2.0f);
    // One frame of 0.05 s at x = 30: a third of the 0.15 s.
    Place({30, 0, 0});
    Step(0.05f);
    EXPECT_NEAR(S().lookPoint.x, 10.0f, 1e-3f);
    // One longer frame covers the whole span.
    Step(0.1f);
    EXPECT_NEAR(S().lookPoint.x, 30.0f, 1e-3f);
    // Frames of no time change nothing.
    Place({60, 0, 0});
    Step(0.0f);
    EXPECT_NEAR(S().lookPoint.x, 30.0f, 1e-3f);
}

TEST_F(FollowCamera, TheAimPointLeadsAMovingActor)
{
    // A steady walk of 2 units a frame: the look-ahead's 0.8 s mean settles to this frame's
    // motion x 0.4 x lag, scaled by lag / 200.
    float x = 0.0f;
    for (int32_t i = 0; i < 180; ++i)
    {
        x += 2.0f;
        Place({x, 0, 0});
        Step(1.0f / 60.0f);
    }
    const float motion = S().lookPoint.x - S().previousLookPoint.x;
    const float lag = x - S().lookPoint.x;
    EXPECT_NEAR(motion, 2.0f, 1e-3f);
    EXPECT_NEAR(lag, 2.0f * 4.0f, 0.01f) << "the mean of the last nine places";
    EXPECT_NEAR(S().aimPoint.x - S().lookPoint.x, motion * 0.4f * lag * lag / 200.0f, 1e-3f);
}

TEST_F(FollowCamera, AutoBehindTurnsBackWhileTheActorKeepsMoving)
{
    gInput.pad = 1;
    mCamera->SetPreset(4);
    mCamera->SetPreset(1);
    ASSERT_EQ(S().autoBehind, 1);
    Face(180.0f);
    float z = 0.0f;
    for (int32_t i = 0; i < 60; ++i)
    {
        z -= 2.0f;
        Place({0, 0, z});
        Step(1.0f / 60.0f);
    }
    EXPECT_NEAR(S().direction.z, 1.0f, 1e-4f) << "not before a second of motion";
    for (int32_t i = 0; i < 240; ++i)
    {
        z -= 2.0f;
        Place({0, 0, z});
        Step(1.0f / 60.0f);
    }
    EXPECT_LT(S().direction.z, -0.9f) << "turned around behind the hero";
}

TEST_F(FollowCamera, NoFollowedActorLooksAtTheOrigin)
{
    Place({100, 0, 50});
    Run(1.0f);
    mHero->Release();
    mHero = nullptr;
    Run(1.0f);
    EXPECT_EQ(mCamera->GetFollowed(), nullptr);
    EXPECT_NEAR(S().lookPoint.x, 0.0f, 1e-3f);
    EXPECT_NEAR(S().lookPoint.y, S().currentHeight, 1e-3f);
    EXPECT_TRUE(Finite(S().position));
    EXPECT_TRUE(Finite(S().aimPoint));
}

// ---- Obstacles ----------------------------------------------------------------------------------------

// At 30 frames a second and at the real frame step, where the easing of the wall's share takes
// several frames: the camera comes in front of the wall in the frame it appears.
TEST_F(FollowCamera, AWallBehindTheHeroShortensTheDistanceAtOnceAndItGrowsBackSlowly)
{
    for (const float dt : {1.0f / 30.0f, 1.0f / 60.0f})
    {
        SCOPED_TRACE(dt);
        Run(3.0f, dt);
        ASSERT_NEAR(S().placedDistance, 250.0f, 0.1f);
        AddWorld(
            {WallZ(-100, -500, 500, -200, 600, {200, 40, 40, 255}),
             Quad{{Vector{-6000, -1, -6000}, Vector{6000, -1, -6000}, Vector{6000, -1, 6000}, Vector{-6000, -1, 6000}},
                  {110, 110, 120, 255}}});
        Step(dt);
        // The distance times the share of the way back (the lens's extent of 24 with it) left
        // free, at the pitch the view looks at in this frame.
        const float view = S().pitch / 180.0f * kPi;
        const float free = (S().aimPoint.z + 100.0f) / std::cos(view);
        EXPECT_LE(S().placedDistance, 250.0f * free / 274.0f + 0.5f) << "in at once";
        EXPECT_LT(S().placedDistance, 150.0f);
        EXPECT_GT(S().position.z, -100.0f) << "in front of the wall";
        EXPECT_GT(S().push.z, 0.0f) << "pushed off the wall's face";

        AddWorld(
            {Quad{{Vector{-6000, -1, -6000}, Vector{6000, -1, -6000}, Vector{6000, -1, 6000}, Vector{-6000, -1, 6000}},
                  {110, 110, 120, 255}}});
        Run(0.2f, dt);
        EXPECT_LT(S().placedDistance, 150.0f) << "out slowly";
        Run(0.5f, dt);
        const float middle = S().placedDistance;
        EXPECT_GT(middle, 100.0f);
        Run(2.0f, dt);
        EXPECT_GT(S().placedDistance, middle);
        EXPECT_NEAR(S().placedDistance, 250.0f, 0.5f);
    }
}

TEST_F(FollowCamera, AnActorInTheWayShortensTheDistanceButTheFollowedOneDoesNot)
{
    // A world far off, so that the scene has a main world for the actors' volumes.
    AddWorld({WallZ(900, 800, 900, 0, 10, {90, 90, 90, 255})});
    auto giveBox = [&](W3dNode* node, const float box[6], bool tested)
    {
        Atomic* atomic = CreateBoxGeometry(box);
        ASSERT_NE(atomic, nullptr);
        AtomicOwner::Get(atomic)->owner = node;
        node->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
        // A script's volume of mask 0 (a door's leaf) is no part of the world's own line tests.
        if (!tested)
            AtomicSetCollisionMask(atomic, 0);
        mScene->GetRoot()->AttachChild(node);
        ::Frame::SyncDirtyList();
    };
    // The hero's own volumes (here a pack on his back, across the camera's segment) must not
    // count as obstacles.
    const float body[6] = {30, 200, -40, -30, 100, -60};
    giveBox(mHero->GetNode(), body, true);
    Run(2.0f, 1.0f / 30.0f);
    EXPECT_NEAR(S().placedDistance, 250.0f, 0.5f);

    // Behind him: a body the world's line tests find, and actors' volumes of mask 0 that only
    // their collision sets hold, one a long body reaching away from him, its side near him and
    // its middle far beyond the eye.
    // A tank dead there whose script left its hull on (an enemy without hit points) stands as
    // solid to the eye as to him.
    const struct
    {
        const char* what;
        bool tested;
        float box[6];
        uint32_t family = DofFamily;
    } blockers[] = {
        {"a volume in the world's tests", true, {60, 400, -100, -60, 0, -130}},
        {"a volume of mask 0", false, {60, 400, -100, -60, 0, -130}},
        {"a long volume of mask 0", false, {60, 400, -100, -60, 0, -1700}},
        {"a wreck's hull of mask 0", false, {60, 400, -100, -60, 0, -130}, HeroEnemyFamily},
    };
    for (const auto& b : blockers)
    {
        SCOPED_TRACE(b.what);
        scriptworldtest::FakeActor* blocker = b.tested ? Make("blocker", {0, 0, 0}, HeroEnemyFamily, kOutside)
                                                       : Listed("leaf", {0, 0, 0}, b.family, kOutside);
        blocker->mHitPoints = 0;
        giveBox(blocker->mNode, b.box, b.tested);
        Step(1.0f / 30.0f);
        EXPECT_LT(S().placedDistance, 150.0f);
        EXPECT_GT(S().position.z, -100.0f) << "in front of it";
        EXPECT_GT(::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos.z, -100.0f) << "the eye drawn from in it";
        mScene->GetRoot()->RemoveChild(blocker->mNode);
        mLevel->SetMainWorld(mWorlds.back());
        Run(3.0f, 1.0f / 30.0f);
        EXPECT_NEAR(S().placedDistance, 250.0f, 0.5f);
    }
    mScene->GetRoot()->RemoveChild(mHero->GetNode());
}

// A wall 30 behind him: the camera comes in at once, and held within 150 of the pivot at the share
// w = 1 - distance/150 it rises by w times |maximum height + 20 - height| (70 standing) and looks
// up no further than max(-60, (1 - w) x -90), a pitch below that raised to it; a move up past it
// stops there, a move down looks down as far as asked. The wall gone, the camera comes out and down
// slowly and the limit falls back to -60 as slowly; the wall back, it is in and up at once. At the
// real frame step and at 30 frames a second.
TEST_F(FollowCamera, HeldInCloseTheCameraRisesOverHimAtOnceAndLooksUpNoFurtherThanItsDistanceLetsIt)
{
    const std::vector<Quad> wall = {
        WallZ(-30, -6000, 6000, -200, 600, {200, 40, 40, 255}),
        Quad{{Vector{-6000, -1, -6000}, Vector{6000, -1, -6000}, Vector{6000, -1, 6000}, Vector{-6000, -1, 6000}},
             {110, 110, 120, 255}}};
    const std::vector<Quad> open = {wall[1]};
    for (const float dt : {1.0f / 60.0f, 1.0f / 30.0f})
    {
        SCOPED_TRACE(dt);
        NewCamera();
        AddWorld(open);
        Run(2.0f, dt);
        const auto eye = [&] { return ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos; };
        // Where the text places it, risen by the share of its distance.
        const auto expectHeld = [&](const char* when)
        {
            const float d = S().placedDistance;
            ASSERT_LT(d, 150.0f) << when;
            const float w = 1.0f - d / 150.0f;
            EXPECT_NEAR(S().pitchLow, std::max(-60.0f, (1.0f - w) * -90.0f), 1e-3f) << when;
            EXPECT_GE(ViewPitch(mCamera), S().pitchLow - 0.01f) << when;
            // Over his figure's top at least, where it stands over him.
            const float text = 130.0f + d * std::sin(ViewPitch(mCamera) / 180.0f * kPi) + w * 70.0f;
            EXPECT_GE(eye().y, text - 0.5f) << when;
            EXPECT_LE(eye().y, std::max(text, 185.0f + 8.0f) + 0.5f) << when;
            EXPECT_GT(eye().z, -30.0f) << when << ": in front of the wall";
        };
        const float rest = eye().y;
        EXPECT_NEAR(rest, 130.0f + 250.0f * std::sin(10.0f / 180.0f * kPi), 0.5f);
        EXPECT_EQ(S().pitchLow, -60.0f);

        AddWorld(wall);
        Step(dt);
        expectHeld("the wall put behind him");
        const float held = eye().y;
        EXPECT_GT(held, 185.0f) << "over his head";
        // Up as far as the limit, and down as far as asked.
        gInput.stick[1] = -1.0f;
        Step(dt);
        gInput.stick[1] = 0.0f;
        expectHeld("looked up");
        EXPECT_NEAR(ViewPitch(mCamera), S().pitchLow, 0.05f) << "up to the limit";
        EXPECT_GT(S().pitchLow, -60.0f);
        const float low = ViewPitch(mCamera);
        gInput.stick[1] = 0.2f;
        Step(dt);
        gInput.stick[1] = 0.0f;
        EXPECT_NEAR(ViewPitch(mCamera), low + 15.0f, 0.01f) << "down as far as asked";
        Run(0.5f, dt);
        expectHeld("held");

        AddWorld(open);
        Run(0.2f, dt);
        EXPECT_GT(eye().y, 130.0f + 250.0f * std::sin(ViewPitch(mCamera) / 180.0f * kPi) + 20.0f) << "down slowly";
        EXPECT_GT(S().pitchLow, -60.0f) << "the limit falls slowly";
        Run(3.0f, dt);
        EXPECT_EQ(S().pitchLow, -60.0f);
        EXPECT_NEAR(S().placedDistance, 250.0f, 0.5f);
        EXPECT_NEAR(eye().y, 130.0f + 250.0f * std::sin(ViewPitch(mCamera) / 180.0f * kPi), 0.5f) << "down again";

        AddWorld(wall);
        Step(dt);
        expectHeld("the wall back");
        EXPECT_GT(eye().y, 185.0f) << "up at once";
    }
}

TEST_F(FollowCamera, HeldInByAWallCloseBehindTheHeroTheCameraClimbsOverHimAndLooksWhereAsked)
{
    // A wall 30 behind him on wide ground: the camera's way back is barely free and the push off
    // the wall would carry it past the pivot. It climbs over him, short of a ceiling, looking at
    // the pitch asked, in front of the wall, behind the pivot and out of his figure; where the
    // level ends at the wall, the same.
    const struct
    {
        const char* name;
        bool ceiling, edge;
    } cases[] = {
        {"open above", false, false}, {"under a ceiling", true, false}, {"the level ends at the wall", false, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        NewCamera();
        mLevel->SetMainWorld(nullptr);
        const float behind = c.edge ? -30.0f : -6000.0f;
        std::vector<Quad> quads = {
            WallZ(-30, -6000, 6000, -200, c.edge ? 300.0f : 600.0f, {200, 40, 40, 255}),
            Quad{{Vector{-6000, -1, behind}, Vector{6000, -1, behind}, Vector{6000, -1, 6000}, Vector{-6000, -1, 6000}},
                 {110, 110, 120, 255}}};
        if (c.ceiling)
            quads.push_back(Ceiling(230, 500, {60, 160, 60, 255}));
        AddWorld(quads);
        Run(2.0f, 1.0f / 30.0f);
        const Vector pivot = S().aimPoint, eye = S().position;
        EXPECT_GT(eye.z, -30.0f) << "in front of the wall";
        EXPECT_LT(eye.z, pivot.z) << "never past the pivot";
        EXPECT_NEAR(ViewPitch(mCamera), 10.0f, 1e-3f) << "where he asked it to look";
        EXPECT_FALSE(InHisFigure(eye, {0, 0, 0}, false)) << eye.x << " " << eye.y << " " << eye.z;
        EXPECT_GT(eye.y, 185.0f) << "over his head";
        if (c.ceiling)
        {
            EXPECT_LE(eye.y, 230.0f - 7.5f) << "under the ceiling";
        }
    }
}

/// Points of his figure as drawn, from his feet facing +z: his head's middle and top, shoulders,
/// chest, elbows, hips, knees and feet; crouched, lower by the share of his top.
std::vector<Vector> FigurePoints(bool crouched)
{
    std::vector<Vector> points = {{0, 170, 0},   {0, 182, 0},  {-20, 150, 0}, {20, 150, 0}, {0, 125, 10},
                                  {-24, 115, 0}, {24, 115, 0}, {-12, 95, 0},  {12, 95, 0},  {-10, 50, 5},
                                  {10, 50, 5},   {-10, 5, 8},  {10, 5, 8}};
    if (crouched)
        for (Vector& p : points)
            p.y *= kCrouchedTop / kStandingTop;
    return points;
}

// His back to a wall, where the way back leaves no room to frame him whole: standing with 60, 40
// and 30 behind his middle, in a corner, aiming and crouched, at both frame steps. At the rest
// pitch, his head never stands in the middle of the frame. Looking down
// as far as the view goes, the frame shows him from outside: his head and both shoulders inside
// the frame and in sight, and no point of him nearer the eye than a forearm's length (his head
// never fills the frame). With the room a yard's wall leaves (40), at the rest pitch his head is
// in the frame too, from over his shoulder (aimed, the view stands over his head's height, as the
// aimed camera does in the open). Every frame the eye is out of him and the solids.
TEST_F(FollowCamera, HeldInWithHisBackToAWallTheFrameShowsHimFromOutside)
{
    const Solid ground = {{-6000, -20, -6000}, {6000, 0, 6000}};
    const struct
    {
        const char* name;
        float room; ///< from his middle to the wall's face behind him
        bool corner;
        int32_t preset;
        bool crouched;
    } cases[] = {
        {"standing, 60 behind", 60, false, 1, false}, {"standing, 40 behind", 40, false, 1, false},
        {"standing, 30 behind", 30, false, 1, false}, {"in a corner, 40 behind", 40, true, 1, false},
        {"aiming, 40 behind", 40, false, 2, false},   {"crouched, 40 behind", 40, false, 4, true},
    };
    for (const auto& c : cases)
    {
        std::vector<Solid> solids = {ground, {{-400, 0, -c.room - 40}, {400, 400, -c.room}}};
        if (c.corner)
            solids.push_back({{-c.room - 40, 0, -400}, {-c.room, 400, 400}});
        AddWorld(SolidQuads(solids));
        for (const float dt : {1.0f / 60.0f, 1.0f / 15.0f})
        {
            SCOPED_TRACE(std::string(c.name) + " dt " + std::to_string(dt));
            NewCamera();
            HeroSetPosture(mHero, c.crouched ? 3 : 0);
            mCamera->SetPreset(c.preset);
            Run(2.0f, dt);
            const std::vector<Vector> figure = FigurePoints(c.crouched);
            // Each point of him inside the frame, in sight of the eye; and the nearest one's distance.
            const auto seen = [&](std::vector<bool>* in, float* nearest)
            {
                const Matrix* view = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame());
                const float wx = mCamera->GetViewWindow().x, wy = mCamera->GetViewWindow().y;
                *nearest = 1e9f;
                in->clear();
                for (const Vector& p : figure)
                {
                    const Vector d = Sub(p, view->pos);
                    const float depth = d.x * view->at.x + d.y * view->at.y + d.z * view->at.z;
                    const float x = d.x * view->right.x + d.y * view->right.y + d.z * view->right.z;
                    const float y = d.x * view->up.x + d.y * view->up.y + d.z * view->up.z;
                    in->push_back(depth > 1.0f && std::fabs(x) < wx * depth && std::fabs(y) < wy * depth &&
                                  !ThroughASolid(solids, view->pos, p));
                    *nearest = std::min(*nearest, Length(d));
                }
            };
            const auto judgeEye = [&](const char* when)
            {
                const Vector eye = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
                ASSERT_EQ(SolidAt(solids, eye, 1.5f), -1)
                    << when << ": the eye at " << eye.x << " " << eye.y << " " << eye.z << " in a solid";
                ASSERT_FALSE(InHisFigure(eye, {0, 0, 0}, c.crouched))
                    << when << ": the eye at " << eye.x << " " << eye.y << " " << eye.z << " in his figure";
            };
            judgeEye("at rest");
            std::vector<bool> in;
            float nearest = 0.0f;
            if (c.room >= 40.0f && c.preset == 1)
            {
                seen(&in, &nearest);
                const Vector eye = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
                EXPECT_TRUE(in[0]) << "at rest his head is out of the frame seen from " << eye.x << " " << eye.y << " "
                                   << eye.z << " pitch " << ViewPitch(mCamera) << " window "
                                   << mCamera->GetViewWindow().x;
            }
            if (c.preset == 1)
            {
                // Nor does his head stand in the middle of the frame: the line through it passes
                // his head's middle by more than his head's half width.
                const Matrix* view = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame());
                const Vector d = Sub(Vector{0, 170, 0}, view->pos);
                const float along = d.x * view->at.x + d.y * view->at.y + d.z * view->at.z;
                const float off = std::sqrt(std::max(0.0f, d.x * d.x + d.y * d.y + d.z * d.z - along * along));
                EXPECT_GT(off, 15.0f) << "at rest his head fills the middle of the frame seen from " << view->pos.x
                                      << " " << view->pos.y << " " << view->pos.z;
            }
            // Down as far as it goes, a frame at a time.
            for (int32_t i = 0; i < 20 && !HasFatalFailure(); ++i)
            {
                gInput.stick[1] = 0.2f;
                Step(dt);
                judgeEye("looking down");
            }
            gInput.stick[1] = 0.0f;
            for (int32_t i = 0; i < int32_t(std::lround(1.0f / dt)) && !HasFatalFailure(); ++i)
            {
                Step(dt);
                judgeEye("held down");
            }
            ASSERT_NEAR(ViewPitch(mCamera), 50.0f, 0.5f);
            seen(&in, &nearest);
            int32_t shown = 0;
            for (const bool b : in)
                shown += b ? 1 : 0;
            const Vector eye = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
            EXPECT_TRUE(in[0] && in[2] && in[3]) << "looking down, his head or a shoulder out of the frame; " << shown
                                                 << " points shown from " << eye.x << " " << eye.y << " " << eye.z;
            EXPECT_GT(nearest, 35.0f) << "looking down from " << eye.x << " " << eye.y << " " << eye.z;
        }
    }
}

TEST_F(FollowCamera, ZoomedAndHeldInByAWallBehindTheHeroTheCameraKeepsItsLineComesCloserAndRisesOutOfHim)
{
    // He aims along the camera's line: with the wall 30, 60 and 120 behind him, and at both frame
    // steps, the camera looks the way he aims and comes in along its line, in front of the wall
    // and behind the pivot; held within 150 of the pivot it rises by the share of its distance
    // times |181 + 20 - 180|, and never stands in his head.
    for (const float dt : {1.0f / 60.0f, 1.0f / 15.0f})
        for (const float behind : {30.0f, 60.0f, 120.0f})
        {
            SCOPED_TRACE(std::to_string(behind) + " at " + std::to_string(dt));
            NewCamera();
            mLevel->SetMainWorld(nullptr);
            AddWorld({WallZ(-behind, -6000, 6000, -200, 600, {200, 40, 40, 255}),
                      Quad{{Vector{-6000, -1, -6000}, Vector{6000, -1, -6000}, Vector{6000, -1, 6000},
                            Vector{-6000, -1, 6000}},
                           {110, 110, 120, 255}}});
            Run(1.0f, dt);
            mCamera->SetPreset(2);
            Run(2.0f, dt);
            ASSERT_EQ(CameraFollowGetModule().zoomed, 1);
            const Matrix* view = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame());
            const float pitch = S().pitch / 180.0f * kPi;
            const Vector aim = {S().direction.x * std::cos(pitch), -std::sin(pitch), S().direction.z * std::cos(pitch)};
            EXPECT_NEAR(view->at.x, aim.x, 1e-3f);
            EXPECT_NEAR(view->at.y, aim.y, 1e-3f);
            EXPECT_NEAR(view->at.z, aim.z, 1e-3f);
            const Vector eye = view->pos;
            EXPECT_GT(eye.z, -behind) << "in front of the wall";
            EXPECT_LT(eye.z, S().aimPoint.z) << "behind the pivot";
            EXPECT_LT(S().placedDistance, S().currentDistance - 10.0f) << "closer in";
            const float d = S().placedDistance;
            const float onLine = S().aimPoint.y + d * std::sin(pitch);
            const float w = std::max(0.0f, 1.0f - d / 150.0f);
            EXPECT_GE(eye.y, onLine + w * 21.0f - 0.5f) << "risen by the share of its distance";
            EXPECT_LE(eye.y, std::max(onLine + w * 21.0f, 185.0f + 8.0f) + 0.5f);
            EXPECT_FALSE(InHisFigure(eye, {0, 0, 0}, false)) << eye.x << " " << eye.y << " " << eye.z;
        }
}

TEST_F(FollowCamera, TheStrafeOffsetStopsShortOfASideWall)
{
    const struct
    {
        bool wall;
        float low, high;
    } cases[] = {{false, 79.9f, 80.1f}, {true, 30.0f, 40.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.wall);
        NewCamera();
        mLevel->SetMainWorld(nullptr);
        if (c.wall)
            AddWorld({WallX(40, -500, 500, -200, 600, {40, 40, 200, 255})});
        gInput.actions = {"CAMERA_STRAF_LEFT"};
        Run(3.0f, 1.0f / 30.0f);
        gInput.actions.clear();
        EXPECT_NEAR(S().strafe, 80.0f, 0.01f);
        // The pivot's right is +x while the camera looks along +z.
        EXPECT_GT(S().position.x, c.low);
        EXPECT_LT(S().position.x, c.high);
        if (c.wall)
        {
            // The strafe's share of the way to the wall, short of it by the lens's clearance.
            EXPECT_NEAR(S().position.x, std::min(80.0f * 40.0f / 98.0f, 40.0f - 8.0f), 0.5f);
        }
    }
    // Released, the offset eases back and snaps to 0.
    Run(3.0f, 1.0f / 30.0f);
    EXPECT_EQ(S().strafe, 0.0f);
}

TEST_F(FollowCamera, ALowCeilingOverACrouchingHeroLowersTheLookAndTheNearClip)
{
    AddWorld({Ceiling(100, 40, {60, 160, 60, 255})});
    Run(2.0f, 1.0f / 30.0f);
    const float nearClip = mCamera->GetCamera()->nearPlane;
    EXPECT_EQ(nearClip, 1.0f);
    HeroSetPosture(mHero, 3);
    Run(2.0f, 1.0f / 30.0f);
    EXPECT_EQ(S().headBlocked, 1);
    EXPECT_EQ(mCamera->GetCamera()->nearPlane, 5.0f);
    EXPECT_NEAR(S().headDrop, 130.0f - 95.0f, 0.1f);
    EXPECT_NEAR(S().lookPoint.y, 95.0f, 0.5f);
    EXPECT_EQ(S().pitchLow, -60.0f);

    HeroSetPosture(mHero, 0);
    Run(2.0f, 1.0f / 30.0f);
    EXPECT_EQ(S().headBlocked, 0);
    EXPECT_EQ(mCamera->GetCamera()->nearPlane, nearClip);
    EXPECT_EQ(S().headDrop, 0.0f);
}

// The hero is crouched to the camera when his own crouch says so as well as his posture: a state
// that sets no posture (a ladder's, a script's hand) leaves the posture of a crouch over a hero
// drawn standing, whom a low ceiling over him must not take for crouched.
TEST_F(FollowCamera, APostureLeftCrouchedOverAHeroStandingIsNoCrouchUnderALowCeiling)
{
    AddWorld({Ceiling(100, 40, {60, 160, 60, 255})});
    auto* hero = new TsHeroActor();
    hero->AddRef();
    const Vector at = {0, 0, 0};
    hero->SetPosition(&at);
    CameraFollowPlacement follow;
    follow.actor = hero;
    mCamera->SetPlacement(&follow);
    HeroSetPosture(hero, 3);
    for (const int32_t crouched : {0, 1, 0})
    {
        HeroSetCrouched(crouched);
        Run(2.0f, 1.0f / 30.0f);
        EXPECT_EQ(S().headBlocked, crouched) << "crouched " << crouched;
        EXPECT_EQ(mCamera->GetCamera()->nearPlane, crouched ? 5.0f : 1.0f) << "crouched " << crouched;
    }
    HeroSetCrouched(0);
    FollowHero();
    hero->Release();
}

// ---- What the player sees: his head in sight, the eye out of the solids, the pitch the mouse's way -----

// Looking up from the start, from rest or at once, never ends looking down, standing, crouched
// and aiming, at each heading and frame step, with the ground behind him; looking down likewise.
// Both ways each frame of a move goes the move's way (or stays), and with the mouse still after
// it the view never comes back past where it started.
TEST_F(FollowCamera, ALookUpOrDownNeverEndsLookingTheOtherWayAtAnyPitchHeadingOrFrameRate)
{
    AddWorld(SolidQuads({{{-6000, -20, -6000}, {6000, 0, 6000}}}));
    for (const float dt : {1.0f / 60.0f, 1.0f / 15.0f})
        for (const int32_t preset : {1, 4, 2})
            for (const float heading : {0.0f, 135.0f, 270.0f})
                for (const float way : {-1.0f, 1.0f})
                    for (const float counts : {0.05f, 0.5f})
                    {
                        SCOPED_TRACE("dt " + std::to_string(dt) + " preset " + std::to_string(preset) + " heading " +
                                     std::to_string(heading) + (way < 0 ? " up " : " down ") + std::to_string(counts));
                        NewCamera();
                        Face(heading);
                        FollowHero();
                        mCamera->SetPreset(preset);
                        Run(2.0f, dt);
                        ASSERT_EQ(CameraFollowGetModule().action, 0);
                        const float start = ViewPitch(mCamera);
                        float last = start;
                        for (int32_t frame = 0; frame < 40; ++frame)
                        {
                            gInput.stick[1] = frame < (counts > 0.1f ? 1 : 10) ? way * counts : 0.0f;
                            Step(dt);
                            const float now = ViewPitch(mCamera);
                            if (gInput.stick[1] != 0.0f)
                            {
                                ASSERT_GE((now - last) * way, -0.01f) << "frame " << frame << ": the other way";
                            }
                            ASSERT_GE((now - start) * way, -0.01f) << "frame " << frame << ": ended the other way";
                            ASSERT_GT(S().position.y, 0.0f) << "above the ground";
                            last = now;
                        }
                        gInput.stick[1] = 0.0f;
                        EXPECT_GT((last - start) * way, 1.0f) << "it moved";
                    }
}

// Standing before a shut door under its lintel, against a wall under an overhang and just out from
// under it, walked out from under it, in a corner, walked along a wall 40 from it, and in the
// open, standing and crouched, at both frame steps: the view turned half a turn at once and then a
// whole turn slowly, pitched up and down on the way. Every frame the eye is out of every solid and
// out of his figure, no solid stands between it and his head, and each pitch move goes its way.
TEST_F(FollowCamera, WhereverTheViewTurnsTheEyeStaysOutOfTheSolidsAndInSightOfHisHead)
{
    const std::vector<Solid> ground = {{{-6000, -20, -6000}, {6000, 0, 6000}}};
    const auto with = [&](std::vector<Solid> more)
    {
        more.insert(more.begin(), ground.begin(), ground.end());
        return more;
    };
    const std::vector<Solid> door = with({{{-400, 0, 200}, {-60, 350, 220}},
                                          {{60, 0, 200}, {400, 350, 220}},
                                          {{-60, 230, 200}, {60, 350, 220}},
                                          {{-60, 0, 205}, {60, 228, 215}},
                                          {{-400, 350, 200}, {400, 370, 800}}});
    const std::vector<Solid> overhang = with({{{-400, 0, 0}, {400, 300, 20}}, {{-400, 240, -160}, {400, 270, 20}}});
    const std::vector<Solid> corner = with({{{-400, 0, -400}, {-380, 300, 400}}, {{-400, 0, -400}, {400, 300, -380}}});
    // A building's outside: its walls' ends and its roof's edge over them, where a line back from
    // him grazes an edge and the eye ends beside it with the solid along none of the axes; a
    // ladder's top a hair thick over the roof's edge.
    const std::vector<Solid> building = with({{{-400, 0, 200}, {-380, 350, 800}},
                                              {{-400, 0, 200}, {-60, 350, 220}},
                                              {{-400, 0, 780}, {400, 350, 800}},
                                              {{-400, 350, 200}, {400, 370, 800}},
                                              {{100, 370, 799.5f}, {160, 470, 800.5f}}});
    // A lower one with its ladder's top as a level has it: one face, seen from the roof only, met
    // from behind by the camera outside.
    const std::vector<Solid> walls = with(
        {{{-400, 0, 200}, {-60, 250, 220}}, {{-400, 0, 780}, {400, 250, 800}}, {{-400, 250, 200}, {400, 270, 800}}});
    const std::vector<Quad> ladderTop = {
        {{Vector{160, 270, 800}, Vector{100, 270, 800}, Vector{100, 400, 800}, Vector{160, 400, 800}},
         {90, 60, 40, 255},
         true}};
    const struct
    {
        const char* name;
        const std::vector<Solid>* solids;
        Vector from, to; ///< where he stands at the start and at the end (walked between)
        /// One-sided faces besides, each judged as a solid a unit thick.
        const std::vector<Quad>* panels = nullptr;
    } scenes[] = {
        {"before the shut door", &door, {-40, 0, 165}, {-40, 0, 165}},
        {"against the wall under the overhang", &overhang, {0, 0, -40}, {0, 0, -40}},
        {"just out from under the overhang", &overhang, {0, 0, -200}, {0, 0, -200}},
        {"walked out from under the overhang", &overhang, {0, 0, -40}, {150, 0, -400}},
        {"in a corner", &corner, {-340, 0, -340}, {-340, 0, -340}},
        {"walked along a wall 40 from it", &corner, {-300, 0, -340}, {300, 0, -340}},
        {"outside a wall under the roof's edge", &building, {310, 0, 835}, {310, 0, 835}},
        {"outside the wall's end", &building, {-462, 0, 240}, {-462, 0, 240}},
        {"walked along the wall under the ladder's top", &building, {-300, 0, 835}, {300, 0, 835}},
        {"under a one-sided ladder's top", &walls, {130, 0, 845}, {130, 0, 845}, &ladderTop},
        {"walked along the wall under a one-sided ladder's top", &walls, {-300, 0, 845}, {300, 0, 845}, &ladderTop},
        {"in the open", &ground, {0, 0, 0}, {0, 0, 0}},
    };
    std::mt19937 random(157);
    for (const auto& scene : scenes)
    {
        std::vector<Quad> quads = SolidQuads(*scene.solids);
        std::vector<Solid> solids = *scene.solids;
        if (scene.panels)
            for (const Quad& q : *scene.panels)
            {
                quads.push_back(q);
                Solid hair = {q.corners[0], q.corners[0]};
                for (const Vector& c : q.corners)
                {
                    hair.lo = {std::min(hair.lo.x, c.x - 0.5f), std::min(hair.lo.y, c.y - 0.5f),
                               std::min(hair.lo.z, c.z - 0.5f)};
                    hair.hi = {std::max(hair.hi.x, c.x + 0.5f), std::max(hair.hi.y, c.y + 0.5f),
                               std::max(hair.hi.z, c.z + 0.5f)};
                }
                solids.push_back(hair);
            }
        AddWorld(quads);
        for (const float dt : {1.0f / 60.0f, 1.0f / 15.0f})
            for (const int32_t preset : {1, 4})
            {
                SCOPED_TRACE(std::string(scene.name) + " dt " + std::to_string(dt) + " preset " +
                             std::to_string(preset));
                NewCamera();
                Place(scene.from);
                Face(std::uniform_real_distribution<float>(0.0f, 360.0f)(random));
                FollowHero();
                HeroSetPosture(mHero, preset == 4 ? 3 : 0);
                mCamera->SetPreset(preset);
                const float headHeight = preset == 4 ? 120.0f : 160.0f;
                Run(1.0f, dt);
                const int32_t frames = int32_t(std::lround(2.0f / dt));
                int32_t hidden = 0;
                float last = ViewPitch(mCamera);
                for (int32_t frame = 0; frame < frames; ++frame)
                {
                    const float share = float(frame) / float(frames);
                    Place({scene.from.x + (scene.to.x - scene.from.x) * share, 0.0f,
                           scene.from.z + (scene.to.z - scene.from.z) * share});
                    // Half a turn at once, then a whole turn over the rest, the mouse now and then up or
                    // down on the way.
                    gInput.stick[0] = frame == 0 ? 3.51f : 360.0f / 51.25f / float(frames - 10) * 0.95f;
                    gInput.stick[1] =
                        frame % 7 == 3 ? std::uniform_real_distribution<float>(-0.3f, 0.3f)(random) : 0.0f;
                    Step(dt);
                    const Matrix* view = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame());
                    const Vector eye = view->pos;
                    const Vector at = *mHero->GetNode()->GetWorldPosition();
                    const Vector head = {at.x, at.y + headHeight, at.z};
                    ASSERT_EQ(SolidAt(solids, eye, 1.5f), -1) << "frame " << frame << ": the eye at " << eye.x << " "
                                                              << eye.y << " " << eye.z << " in a solid";
                    ASSERT_FALSE(InHisFigure(eye, at, preset == 4))
                        << "frame " << frame << ": the eye at " << eye.x << " " << eye.y << " " << eye.z << " in him";
                    hidden = ThroughASolid(solids, eye, head) ? hidden + 1 : 0;
                    ASSERT_LE(hidden, 2) << "frame " << frame << ": his head hidden from the eye at " << eye.x << " "
                                         << eye.y << " " << eye.z;
                    const float now = ViewPitch(mCamera);
                    if (gInput.stick[1] != 0.0f)
                    {
                        ASSERT_GE((now - last) * gInput.stick[1], -0.01f)
                            << "frame " << frame << ": pitched the other way";
                    }
                    last = now;
                }
                gInput.stick[0] = gInput.stick[1] = 0.0f;
            }
    }
}

/// The pitch below which the text's camera will not look up, settled at the pitch with a wall
/// `wall` behind his axis (its face square to his back, the view turned `heading` degrees off
/// it) and the ground `above` below the pivot: the line back from the pivot at the pitch, as long
/// as the distance plus the lens's extent of 24, meets the wall or the ground; the share of it left
/// free times the distance is the distance d, and below 150 the low limit is
/// max(-60, (1 - w) x -90) with w = 1 - d/150.
float TextLowLimit(float wall, float heading, float above, float distance, float pitch)
{
    const float r = pitch / 180.0f * kPi;
    float slant = wall / (std::cos(r) * std::cos(heading / 180.0f * kPi));
    if (pitch < 0.0f)
        slant = std::min(slant, above / std::sin(-r));
    const float d = distance * std::min(1.0f, slant / (distance + 24.0f));
    return d < 150.0f ? std::max(-60.0f, -90.0f * d / 150.0f) : -60.0f;
}

// Held in close by what stands round him (his back to a wall, a slab over him at 200, crouched
// under one at 135, aiming standing and crouched, a wall 50 behind him on an upper floor, in a
// doorway under its lintel, on a roof before a ladder's top), at both frame steps and two headings: each mouse move up
// or down turns the view in its frame by as much as it asks, unless the view is at the camera's pitch limits: 50 down,
// and up the low limit -60, raised while the camera is held within 150 of the pivot, to the pitch its distance gives
// where a model of the text says so (a wall behind him); there a further move up leaves the view, and it never looks
// down. Every frame the eye is out of the solids and out of his figure.
TEST_F(FollowCamera, HeldInCloseAMouseMoveTurnsTheViewAsFarAsAskedAndTheEyeStaysOutOfHimAndTheSolids)
{
    const Solid ground = {{-6000, -20, -6000}, {6000, 0, 6000}};
    const struct
    {
        const char* name;
        std::vector<Solid> solids;
        Vector at; ///< where he stands, facing +z turned by the heading
        int32_t preset;
        bool crouched;
        float wall; ///< how far behind his middle the wall's face stands, for the model; 0 none
    } scenes[] = {
        {"his back to a wall", {ground, {{-400, 0, -80}, {400, 400, -30}}}, {0, 0, 0}, 1, false, 30},
        {"his back to a wall under a slab at 200",
         {ground, {{-400, 0, -80}, {400, 400, -45}}, {{-400, 200, -45}, {400, 220, 400}}},
         {0, 0, 0},
         1,
         false,
         45},
        {"crouched with his back to a wall under a slab at 135",
         {ground, {{-400, 0, -80}, {400, 400, -40}}, {{-400, 135, -40}, {400, 155, 400}}},
         {0, 0, 0},
         4,
         true,
         0},
        {"aiming with his back to a wall", {ground, {{-400, 0, -80}, {400, 400, -30}}}, {0, 0, 0}, 2, false, 30},
        {"crouched and aiming with his back to a wall",
         {ground, {{-400, 0, -80}, {400, 400, -30}}},
         {0, 0, 0},
         3,
         true,
         30},
        {"a wall 50 behind him on an upper floor",
         {{{-400, 280, -50}, {400, 300, 800}}, {{-400, 280, -90}, {400, 600, -50}}},
         {0, 300, 0},
         1,
         false,
         50},
        {"in a doorway under its lintel, a wall 45 behind",
         {ground,
          {{-400, 0, -20}, {-60, 350, 0}},
          {{60, 0, -20}, {400, 350, 0}},
          {{-60, 230, -20}, {60, 350, 0}},
          {{-400, 0, -100}, {400, 350, -55}}},
         {0, 0, -10},
         1,
         false,
         0},
        {"on a roof before a ladder's top",
         {ground, {{-400, 0, 0}, {400, 300, 800}}, {{-32, 300, -4}, {-28, 400, 0}}, {{28, 300, -4}, {32, 400, 0}}},
         {0, 300, 25},
         1,
         false,
         0},
    };
    // The stick's y at frames of the run: small moves up, one large, small down, one past the
    // limit, and up again.
    std::vector<float> moves;
    for (int32_t i = 0; i < 6; ++i)
        moves.push_back(-0.1f);
    moves.push_back(-0.6f);
    for (int32_t i = 0; i < 6; ++i)
        moves.push_back(0.1f);
    moves.push_back(1.0f);
    moves.push_back(-0.3f);
    moves.push_back(-1.0f);
    moves.push_back(0.05f);
    for (const auto& scene : scenes)
    {
        AddWorld(SolidQuads(scene.solids));
        for (const float dt : {1.0f / 60.0f, 1.0f / 15.0f})
            for (const float heading : {0.0f, 30.0f})
            {
                SCOPED_TRACE(std::string(scene.name) + " dt " + std::to_string(dt) + " heading " +
                             std::to_string(int(heading)));
                NewCamera();
                Place(scene.at);
                Face(heading);
                HeroSetPosture(mHero, scene.crouched ? 3 : 0);
                FollowHero();
                mCamera->SetPreset(scene.preset);
                Run(2.0f, dt);
                const auto judgeEye = [&](const char* when)
                {
                    const Vector eye = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
                    ASSERT_EQ(SolidAt(scene.solids, eye, 1.5f), -1)
                        << when << ": the eye at " << eye.x << " " << eye.y << " " << eye.z << " in a solid";
                    ASSERT_FALSE(InHisFigure(eye, scene.at, scene.crouched))
                        << when << ": the eye at " << eye.x << " " << eye.y << " " << eye.z << " in his figure";
                };
                judgeEye("settled");
                const float rate = CameraFollowGetModule().pitchRate;
                bool settled = false;
                for (size_t i = 0; i < moves.size(); ++i)
                {
                    const float before = ViewPitch(mCamera);
                    gInput.stick[1] = moves[i];
                    Step(dt);
                    gInput.stick[1] = 0.0f;
                    const float after = ViewPitch(mCamera);
                    const float asked = rate * moves[i];
                    const std::string move = "move " + std::to_string(i) + " asked " + std::to_string(asked) +
                                             " from " + std::to_string(before) + " to " + std::to_string(after);
                    judgeEye(move.c_str());
                    if (std::fabs(after - (before + asked)) > 0.5f)
                    {
                        if (asked > 0.0f)
                        {
                            EXPECT_NEAR(after, 50.0f, 0.5f) << move << ": short of the limit looking down";
                        }
                        else
                        {
                            ASSERT_GT(after, before + asked) << move;
                            EXPECT_LE(after, before + 0.01f) << move << ": looked down";
                            EXPECT_LE(after, 0.01f) << move << ": the low limit looks down";
                            if (!settled)
                            {
                                // The camera comes out slowly as the view looks up: once it has,
                                // the limit stands where the text puts it, and a further move up
                                // leaves the view there.
                                settled = true;
                                for (int32_t rest = 0; rest < int32_t(std::lround(2.0f / dt)); ++rest)
                                {
                                    Step(dt);
                                    judgeEye("settling");
                                }
                                const float from = ViewPitch(mCamera);
                                const float limit = scene.wall > 0.0f
                                                        ? TextLowLimit(scene.wall, heading, S().currentHeight,
                                                                       S().currentDistance, from)
                                                        : from;
                                for (int32_t again = 0; again < 2; ++again)
                                {
                                    gInput.stick[1] = -0.3f;
                                    Step(dt);
                                    gInput.stick[1] = 0.0f;
                                    judgeEye("the further move");
                                    const float to = ViewPitch(mCamera);
                                    if (scene.wall > 0.0f && again == 0)
                                    {
                                        EXPECT_NEAR(to, std::min(from, limit), 0.5f)
                                            << move << ": not the text's limit";
                                    }
                                    if (again == 1)
                                    {
                                        EXPECT_LT(to, from + 0.01f) << move << ": looked down";
                                        EXPECT_GT(to, from - 22.5f + 0.5f) << move << ": no limit";
                                    }
                                }
                            }
                        }
                    }
                    for (int32_t rest = 0; rest < 3; ++rest)
                    {
                        Step(dt);
                        judgeEye(move.c_str());
                    }
                    if (HasFatalFailure())
                        return;
                }
            }
    }
}

// Looking down at him from behind and strafed to his side past two blocks behind him: the eye's way
// back ends where a block hides his head from it, and coming in along its way from the pivot it
// passes places where his head is seen round one block's edge but the point it looks at (over his
// middle) is behind the other's. It comes in until it sees both, at both frame steps.
TEST_F(FollowCamera, StrafedPastBlocksTheEyeComesInUntilItSeesHisHeadAndThePointItLooksAt)
{
    const std::vector<Solid> solids = {{{-6000, -20, -6000}, {6000, 0, 6000}},
                                       {{-129.8f, 67.8f, -160}, {-6.4f, 137.1f, -59.5f}},
                                       {{-182.6f, 92.4f, -189.8f}, {-116.2f, 201, -36.7f}}};
    AddWorld(SolidQuads(solids));
    for (const float dt : {1.0f / 60.0f, 1.0f / 15.0f})
    {
        SCOPED_TRACE(dt);
        NewCamera();
        mCamera->SetPreset(4);
        gInput.stick[1] = 20.6f / 75.0f;
        Step(dt);
        gInput.stick[1] = 0.0f;
        Run(1.0f, dt);
        gInput.actions = {"CAMERA_STRAF_RIGHT"};
        for (int32_t frame = 0; frame < int32_t(std::lround(1.0f / dt)); ++frame)
        {
            Step(dt);
            const Vector eye = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
            ASSERT_FALSE(ThroughASolid(solids, eye, {0, 130, 0}))
                << "frame " << frame << ": his head hidden from the eye at " << eye.x << " " << eye.y << " " << eye.z;
            ASSERT_FALSE(ThroughASolid(solids, eye, {0, 90, 0}))
                << "frame " << frame << ": what it looks at hidden from the eye at " << eye.x << " " << eye.y << " "
                << eye.z;
        }
        gInput.actions.clear();
    }
}

// His head is where his pose draws it: turning on the spot, the figure leans it half a stride off
// the line over his feet. A pillar between the eye and the head so drawn, clear of that line and of
// the way back: the eye comes in until it sees the head he shows, at both frame steps. Aiming a
// stride off a door's leaf, the pose leans his head through it: no eye on his side sees beyond the
// leaf, and the eye keeps its distance, seeing his head where it meets the leaf.
TEST_F(FollowCamera, TheEyeComesInUntilItSeesHisHeadWherePosedOffHisAxis)
{
    const Solid ground = {{-6000, -20, -6000}, {6000, 0, 6000}};
    const struct
    {
        const char* what;
        Solid solid;
        Vector seen; ///< the point of his head the eye must see
        bool keepsBack;
    } cases[] = {
        {"a pillar between the eye and his head", {{-60, 0, -100}, {-25, 300, -60}}, {-50, 158, 0}, false},
        {"a leaf his head leans through", {{-45, 0, -400}, {-35, 228, 400}}, {-34, 158, 0}, true},
    };
    const Vector feet = {0, 0, 0};
    const Vector leaned = {-50, 158, 0};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<Solid> solids = {ground, c.solid};
        AddWorld(SolidQuads(solids));
        walkertest::Walker* walker = walkertest::MakeWalker();
        ASSERT_NE(walker, nullptr);
        walker->SetPosition(&feet);
        RdAnimMotor& motor = walker->GetModel()->GetMotor();
        const RdBone* bone = motor.GetSkeleton()->FindBone(NameIdTable::Bones()->FindIdByName("Head"));
        Hierarchy* pose = motor.GetModel() ? motor.GetModel()->GetHierarchy() : nullptr;
        ASSERT_TRUE(bone && pose && pose->matrices && bone->index >= 0 && bone->index < pose->nodeCount);
        for (const float dt : {1.0f / 60.0f, 1.0f / 15.0f})
        {
            SCOPED_TRACE(dt);
            NewCamera();
            CameraFollowPlacement follow;
            follow.actor = walker;
            mCamera->SetPlacement(&follow);
            pose->flags &= ~kHierarchyLocalSpace;
            pose->matrices[bone->index].pos = leaned;
            Vector drawn;
            ASSERT_TRUE(motor.GetBoneWorldPosition(bone->id, &drawn));
            ASSERT_LT(Length(Sub(drawn, leaned)), 0.01f);
            for (int32_t frame = 0; frame < int32_t(std::lround(1.0f / dt)); ++frame)
            {
                Step(dt);
                const Vector eye = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
                ASSERT_EQ(SolidAt(solids, eye, 1.0f), -1) << "frame " << frame;
                ASSERT_FALSE(ThroughASolid(solids, eye, c.seen))
                    << "frame " << frame << ": his head hidden from the eye at " << eye.x << " " << eye.y << " "
                    << eye.z;
                if (c.keepsBack)
                {
                    ASSERT_GT(Length(Sub(eye, feet)), 200.0f)
                        << "frame " << frame << ": the eye at " << eye.x << " " << eye.y << " " << eye.z;
                }
            }
        }
        mCamera->Release();
        mCamera = nullptr;
        walker->Release();
    }
}

// A soldier stands between him and a wall close behind: his volume is a box about his middle,
// under the way back, and the eye the wall brings in would stand in his chest. The eye keeps out
// of his figure as out of the hero's.
TEST_F(FollowCamera, TheEyeKeepsOutOfALivingSoldierBetweenHimAndAWall)
{
    const std::vector<Solid> solids = {{{-6000, -20, -6000}, {6000, 0, 6000}}, {{-400, 0, -160}, {400, 400, -130}}};
    AddWorld(SolidQuads(solids));
    const Vector at = {0, 0, -100};
    walkertest::Walker* soldier = PostedSoldier(at);
    ASSERT_NE(soldier, nullptr);
    ASSERT_TRUE(TsIsSolid(soldier, TsBodySet::kMove));
    for (const float dt : {1.0f / 60.0f, 1.0f / 15.0f})
    {
        SCOPED_TRACE(dt);
        NewCamera();
        for (int32_t frame = 0; frame < int32_t(std::lround(1.0f / dt)); ++frame)
        {
            Step(dt);
            const Vector eye = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
            ASSERT_EQ(SolidAt(solids, eye, 1.0f), -1) << "frame " << frame;
            ASSERT_FALSE(InHisFigure(eye, at, false))
                << "frame " << frame << ": the eye at " << eye.x << " " << eye.y << " " << eye.z << " in the soldier";
            ASSERT_FALSE(InHisFigure(eye, {0, 0, 0}, false)) << "frame " << frame << ": the eye in the hero";
        }
    }
    // Walking across behind the hero, each way, he moves after the camera in the frame: the frame
    // shows the eye where it was placed and him where he walked to, and it is never in him.
    for (const float dt : {1.0f / 60.0f, 1.0f / 15.0f})
        for (const float way : {1.0f, -1.0f})
        {
            SCOPED_TRACE(std::to_string(dt) + " walking " + std::to_string(way));
            Vector walked = {-150.0f * way, 0, -100};
            soldier->SetPosition(&walked);
            ::Frame::SyncDirtyList();
            NewCamera();
            for (int32_t frame = 0; frame < int32_t(std::lround(2.0f / dt)); ++frame)
            {
                Step(dt);
                walked.x += way * 150.0f * dt;
                soldier->SetPosition(&walked);
                ::Frame::SyncDirtyList();
                const Vector eye = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
                ASSERT_FALSE(InHisFigure(eye, walked, false))
                    << "frame " << frame << ": the eye at " << eye.x << " " << eye.y << " " << eye.z
                    << " in the soldier at " << walked.x;
            }
        }
    mWorld->RemoveActor(soldier);
    mScene->GetRoot()->RemoveChild(soldier->GetNode());
    soldier->Release();
}

// A cut: the hero put near a wall (nearer than a teleport and farther), the pitch an action puts,
// the camera back in use after a shot held the screen. The first frame after each finds the eye
// out of the solids with his head in sight, and the view at its held pitch without easing there.
// The eye just past an edge of a solid behind it (a roof's edge under it, a wall's end beside it,
// a block's corner), out of the way back and of his sight line, has the solid along none of the
// axes: it still keeps its margin from it. And a body moving on to the eye after the camera is
// placed in the frame (its motor runs as the scene is drawn): a hull driving across behind him, a
// leaf swinging on to the eye from beside it; after each move the eye is out of it.
TEST_F(FollowCamera, TheEyeKeepsItsMarginFromAnEdgeBesideItAndFromABodyMovingOnToIt)
{
    const std::vector<Solid> ground = {{{-6000, -20, -6000}, {6000, 0, 6000}}};
    for (const float dt : {1.0f / 60.0f, 1.0f / 15.0f})
    {
        // Where the eye stands in the open, behind him facing +z.
        AddWorld(SolidQuads(ground));
        NewCamera();
        Place({0, 0, 0});
        Face(0.0f);
        FollowHero();
        Run(1.0f, dt);
        const Vector e = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
        ASSERT_LT(e.z, -100.0f);
        // Each beyond the eye from him (-z) and off it by 1.2 below (y), beside (-x) or both.
        const struct
        {
            const char* name;
            Solid solid;
        } edges[] = {
            {"a roof's edge under it", {{e.x - 300, e.y - 21, e.z - 300}, {e.x + 300, e.y - 1.2f, e.z - 1.2f}}},
            {"a wall's end beside it", {{e.x - 300, 0, e.z - 300}, {e.x - 1.2f, e.y + 300, e.z - 1.2f}}},
            {"a block's corner", {{e.x - 300, e.y - 300, e.z - 300}, {e.x - 1.2f, e.y - 1.2f, e.z - 1.2f}}},
        };
        for (const auto& edge : edges)
        {
            SCOPED_TRACE(std::string(edge.name) + " dt " + std::to_string(dt));
            const std::vector<Solid> solids = {ground[0], edge.solid};
            AddWorld(SolidQuads(solids));
            for (int32_t frame = 0; frame < 5; ++frame)
            {
                Step(dt);
                const Vector eye = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
                ASSERT_EQ(SolidAt(solids, eye, 1.5f), -1)
                    << "frame " << frame << ": the eye at " << eye.x << " " << eye.y << " " << eye.z;
            }
        }
    }

    // A body: a box on an actor's node, moved after each placement.
    AddWorld(SolidQuads(ground));
    const struct
    {
        const char* name;
        float box[6];        ///< x, y, z high then low, about the node
        Vector from;         ///< where the node stands at the start
        Vector velocity;     ///< units a second
        float turned, swing; ///< degrees about its upright at the start; degrees a second
        float seconds;
    } bodies[] = {
        {"a hull driving across behind him", {320, 250, 190, -320, 0, -190}, {-800, 0, -250}, {300, 0, 0}, 0, 0, 2.5f},
        {"a leaf swinging on to the eye", {120, 228, 5, 0, 0, -5}, {100, 0, -246}, {0, 0, 0}, 90, 240, 0.8f},
    };
    for (const auto& body : bodies)
        for (const float dt : {1.0f / 60.0f, 1.0f / 15.0f})
        {
            SCOPED_TRACE(std::string(body.name) + " dt " + std::to_string(dt));
            NewCamera();
            Place({0, 0, 0});
            Face(0.0f);
            FollowHero();
            Run(1.0f, dt);
            scriptworldtest::FakeActor* mover = Listed("mover", body.from, DofFamily, kOutside);
            Atomic* atomic = CreateBoxGeometry(body.box);
            ASSERT_NE(atomic, nullptr);
            AtomicOwner::Get(atomic)->owner = mover->mNode;
            mover->mNode->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
            mScene->GetRoot()->AttachChild(mover->mNode);
            // The node and its box moved alike, as a model's volumes hang from its node.
            ::Frame* frame = mover->mNode->GetEngineFrame();
            const auto pose = [&](float t)
            {
                const Vector axis = {0, 1, 0};
                const Vector at = {body.from.x + body.velocity.x * t, body.from.y + body.velocity.y * t,
                                   body.from.z + body.velocity.z * t};
                for (::Frame* moved : {frame, atomic->object.frame})
                {
                    ::Frame::Rotate(moved, &axis, body.turned + body.swing * t, kCombineReplace);
                    ::Frame::Translate(moved, &at, kCombinePostConcat);
                }
                ::Frame::SyncDirtyList();
            };
            pose(0.0f);
            const int32_t frames = int32_t(std::lround(body.seconds / dt));
            for (int32_t i = 1; i <= frames; ++i)
            {
                Step(dt);
                pose(float(i) * dt);
                // The eye in the body's own frame, against its box grown by the lens's reach.
                Matrix inverse;
                Matrix::Invert(&inverse, ::Frame::GetWorldMatrix(frame));
                const Vector eye = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
                Vector local;
                Vector::TransformPoint(&local, &eye, &inverse);
                const bool inside = local.x < body.box[0] + 1.5f && local.y < body.box[1] + 1.5f &&
                                    local.z < body.box[2] + 1.5f && local.x > body.box[3] - 1.5f &&
                                    local.y > body.box[4] - 1.5f && local.z > body.box[5] - 1.5f;
                ASSERT_FALSE(InHisFigure(eye, {0, 0, 0}, false))
                    << "frame " << i << ": the eye at " << eye.x << " " << eye.y << " " << eye.z << " in him";
                ASSERT_FALSE(inside) << "frame " << i << ": the eye at " << eye.x << " " << eye.y << " " << eye.z
                                     << " in it (" << local.x << " " << local.y << " " << local.z << ")";
            }
            mScene->GetRoot()->RemoveChild(mover->mNode);
            mLevel->SetMainWorld(mWorlds.back());
        }
}

/// A body on a listed actor's node: a box (x, y, z high then low) about where it stands, turned
/// about its upright by the degrees, its volume hung from the node as a model's are.
struct BoxBody
{
    scriptworldtest::FakeActor* actor = nullptr;
    Atomic* atomic = nullptr;
    float box[6] = {};
    /// Stands it at p turned by the degrees.
    void Pose(Vector p, float degrees)
    {
        const Vector axis = {0, 1, 0};
        for (::Frame* moved : {actor->mNode->GetEngineFrame(), atomic->object.frame})
        {
            ::Frame::Rotate(moved, &axis, degrees, kCombineReplace);
            ::Frame::Translate(moved, &p, kCombinePostConcat);
        }
        ::Frame::SyncDirtyList();
    }
    /// Whether the point is in the box grown by the margin.
    bool Holds(const Vector& p, float margin)
    {
        Matrix inverse;
        Matrix::Invert(&inverse, ::Frame::GetWorldMatrix(actor->mNode->GetEngineFrame()));
        Vector l;
        Vector::TransformPoint(&l, &p, &inverse);
        return l.x < box[0] + margin && l.y < box[1] + margin && l.z < box[2] + margin && l.x > box[3] - margin &&
               l.y > box[4] - margin && l.z > box[5] - margin;
    }
};

// A crate standing close behind him or beside him, its top about as high as the eye rises over his
// head as the view turns round him and pitches (turned its own way or square to him): the eye
// stepping out of his figure passes over the crate's top or along its side and meets none of its
// faces; it still ends clear of them by the lens's margin, never a hair inside.
TEST_F(FollowCamera, SteppingOutOfHisFigureTheEyeKeepsItsMarginFromABodyBesideHim)
{
    const std::vector<Solid> ground = {{{-6000, -20, -6000}, {6000, 0, 6000}}};
    AddWorld(SolidQuads(ground));
    const struct
    {
        const char* name;
        float top;
        Vector at;
        float turned;
    } crates[] = {
        {"behind him, as high as his head", 176.0f, {0, 0, -80}, 30.0f},
        {"behind him to his right, over his head", 198.0f, {70, 0, -50}, 30.0f},
        {"beside him on his left, higher than the eye", 211.0f, {-100, 0, -30}, 0.0f},
    };
    for (const auto& c : crates)
    {
        BoxBody crate;
        crate.actor = Listed("crate", {0, 0, 0}, DofFamily, kOutside);
        const float box[6] = {70, c.top, 45, -70, 0, -45};
        std::copy(box, box + 6, crate.box);
        crate.atomic = CreateBoxGeometry(box);
        ASSERT_NE(crate.atomic, nullptr);
        AtomicOwner::Get(crate.atomic)->owner = crate.actor->mNode;
        crate.actor->mNode->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(crate.atomic, nullptr));
        mScene->GetRoot()->AttachChild(crate.actor->mNode);
        crate.Pose(c.at, c.turned);
        for (const float dt : {1.0f / 60.0f, 1.0f / 15.0f})
        {
            SCOPED_TRACE(std::string(c.name) + " dt " + std::to_string(dt));
            NewCamera();
            Place({0, 0, 0});
            Face(0.0f);
            FollowHero();
            Run(1.0f, dt);
            // The view turned round him a step at a time, pitched up and down as it goes.
            for (int32_t frame = 0; frame < int32_t(std::lround(3.0f / dt)); ++frame)
            {
                gInput.stick[0] = frame % 2 == 0 ? 0.4f : 0.0f;
                gInput.stick[1] = std::sin(float(frame) * dt * 5.0f) * 0.5f;
                Step(dt);
                mCamera->SettleAfterPoses();
                const Vector eye = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
                ASSERT_FALSE(crate.Holds(eye, 1.5f))
                    << "frame " << frame << ": the eye at " << eye.x << " " << eye.y << " " << eye.z << " in it";
                ASSERT_EQ(SolidAt(ground, eye, 1.5f), -1) << "frame " << frame;
                ASSERT_FALSE(InHisFigure(eye, {0, 0, 0}, false)) << "frame " << frame << ": in him";
            }
            gInput = FakeInput{};
        }
        mScene->GetRoot()->RemoveChild(crate.actor->mNode);
    }
}

// A body starting to move on to the eye after the camera is placed in the frame (its motor runs
// as the scene is drawn, and the placement knows no move of it yet): a soldier's first stride at
// the eye, a hull starting to drive at it, the hero's own first step back. The frame is drawn
// after the stage settles the camera on the bodies as posed: the eye is out of each.
TEST_F(FollowCamera, ABodyStartingToMoveOnToTheEyeAfterItIsPlacedLeavesItOutside)
{
    const std::vector<Solid> ground = {{{-6000, -20, -6000}, {6000, 0, 6000}}};
    AddWorld(SolidQuads(ground));
    const Vector away = {0, 0, 3000};
    walkertest::Walker* soldier = PostedSoldier(away);
    ASSERT_NE(soldier, nullptr);

    BoxBody hull;
    hull.actor = Listed("hull", away, DofFamily, kOutside);
    const float box[6] = {150, 150, 100, -150, 0, -100};
    std::copy(box, box + 6, hull.box);
    hull.atomic = CreateBoxGeometry(box);
    ASSERT_NE(hull.atomic, nullptr);
    AtomicOwner::Get(hull.atomic)->owner = hull.actor->mNode;
    hull.actor->mNode->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(hull.atomic, nullptr));
    mScene->GetRoot()->AttachChild(hull.actor->mNode);
    hull.Pose(away, 0.0f);

    enum Mover
    {
        kSoldier,
        kHull,
        kHero
    };
    // His back to a wall 60 behind his middle for his own step: the eye held in close beside him.
    const std::vector<Solid> walled = {ground[0], {{-400, 0, -100}, {400, 400, -60}}};
    for (const Mover mover : {kSoldier, kHull, kHero})
        for (const float dt : {1.0f / 60.0f, 1.0f / 15.0f})
            for (const float pitch : {0.0f, -0.8f})
            {
                SCOPED_TRACE(std::to_string(mover) + " dt " + std::to_string(dt) + " pitch " + std::to_string(pitch));
                const std::vector<Solid>& solids = mover == kHero ? walled : ground;
                AddWorld(SolidQuads(solids));
                soldier->SetPosition(&away);
                hull.Pose(away, 0.0f);
                NewCamera();
                Place({0, 0, 0});
                Face(0.0f);
                FollowHero();
                Run(1.0f, dt);
                // Looking level, or up from low behind him.
                gInput.stick[1] = pitch;
                Run(0.5f, dt);
                gInput.stick[1] = 0.0f;
                Run(0.5f, dt);
                const Vector eye = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
                // Each stands still beside the eye toward +x, just out of what the eye keeps out
                // of (the soldier where it comes only part of the way over his head), for a frame;
                // then, after the next placement, makes its first move at the eye: a soldier's or
                // his own stride, a hull's drive at 1/15 s.
                const float stride = mover == kHull ? 12.0f : 6.0f;
                const Vector soldierAt = {eye.x + 40.0f, 0, eye.z}, hullAt = {eye.x + 150.0f + 8.5f, 0, eye.z};
                if (mover == kSoldier)
                    soldier->SetPosition(&soldierAt);
                if (mover == kHull)
                    hull.Pose(hullAt, 0.0f);
                ::Frame::SyncDirtyList();
                Step(dt);
                mCamera->SettleAfterPoses();
                Step(dt);
                const Vector placed = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
                Vector heroAt = {0, 0, 0};
                const Vector soldierMoved = {soldierAt.x - stride, 0, soldierAt.z};
                if (mover == kSoldier)
                    soldier->SetPosition(&soldierMoved);
                if (mover == kHull)
                    hull.Pose({hullAt.x - stride, 0, hullAt.z}, 0.0f);
                if (mover == kHero)
                {
                    // His step toward the eye, where it stands just out of his figure.
                    const float apart = std::sqrt(placed.x * placed.x + placed.z * placed.z);
                    ASSERT_LT(apart, 60.0f) << "the eye not held in close";
                    heroAt = {placed.x / apart * stride, 0, placed.z / apart * stride};
                    Place(heroAt);
                }
                ::Frame::SyncDirtyList();
                mCamera->SettleAfterPoses();
                const Vector after = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
                const std::string where = "the eye placed at " + std::to_string(placed.x) + " " +
                                          std::to_string(placed.y) + " " + std::to_string(placed.z) + " drawn at " +
                                          std::to_string(after.x) + " " + std::to_string(after.y) + " " +
                                          std::to_string(after.z);
                ASSERT_EQ(SolidAt(solids, after, 1.5f), -1) << where;
                if (mover == kSoldier)
                {
                    EXPECT_FALSE(InHisFigure(after, soldierMoved, false)) << where << " in the soldier";
                }
                if (mover == kHull)
                {
                    EXPECT_FALSE(hull.Holds(after, 1.5f)) << where << " in the hull";
                }
                EXPECT_FALSE(InHisFigure(after, heroAt, false)) << where << " in the hero";
            }
    mWorld->RemoveActor(soldier);
    mScene->GetRoot()->RemoveChild(soldier->GetNode());
    mScene->GetRoot()->RemoveChild(hull.actor->mNode);
    soldier->Release();
}

/// How far the point lies outside the body's box (0 inside it).
float GapToBox(BoxBody& body, const Vector& p)
{
    Matrix inverse;
    Matrix::Invert(&inverse, ::Frame::GetWorldMatrix(body.actor->mNode->GetEngineFrame()));
    Vector l;
    Vector::TransformPoint(&l, &p, &inverse);
    const float dx = std::max({body.box[3] - l.x, 0.0f, l.x - body.box[0]});
    const float dy = std::max({body.box[4] - l.y, 0.0f, l.y - body.box[1]});
    const float dz = std::max({body.box[5] - l.z, 0.0f, l.z - body.box[2]});
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

/// Whether the segment passes through the body's box (sampled a unit apart).
bool ThroughBox(BoxBody& body, const Vector& a, const Vector& b)
{
    const int32_t steps = std::max(1, int32_t(Length(Sub(b, a))));
    for (int32_t i = 0; i <= steps; ++i)
    {
        const float t = float(i) / float(steps);
        if (GapToBox(body, {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)}) == 0.0f)
            return true;
    }
    return false;
}

// After the scene's update, before the frame is drawn, the eye keeps the lens's margin from a body
// that came on to it since the camera was placed, as it keeps it from the level's faces: a crate a
// script put on the way between him and the eye, a door leaf starting to swing at the eye from
// beside it, a hull starting to drive at it from beside it. Each came within the margin of where
// the eye was placed; the settled eye is as far from its nearest face as the margin (a unit
// spared), never a hair off it, and out of him, at the real frame step and at a coarse one.
TEST_F(FollowCamera, SettledAfterTheScenesUpdateTheEyeKeepsTheLensMarginFromABodyThatCameOnToIt)
{
    constexpr float kMargin = 8.0f;
    const std::vector<Solid> ground = {{{-6000, -20, -6000}, {6000, 0, 6000}}};
    AddWorld(SolidQuads(ground));
    const Vector away = {0, 0, 3000};
    enum Kind
    {
        kCrate,
        kLeaf,
        kHull
    };
    const struct
    {
        const char* name;
        Kind kind;
        float box[6]; ///< x, y, z high then low, about the node
    } bodies[] = {
        {"a crate put on the way", kCrate, {25, 50, 25, -25, 0, -25}},
        {"a leaf swinging at the eye", kLeaf, {120, 228, 5, 0, 0, -5}},
        {"a hull driving at the eye", kHull, {150, 260, 100, -150, 0, -100}},
    };
    for (const auto& b : bodies)
        for (const float dt : {1.0f / 60.0f, 1.0f / 15.0f})
        {
            SCOPED_TRACE(std::string(b.name) + " dt " + std::to_string(dt));
            BoxBody body;
            body.actor = Listed("body", away, DofFamily, kOutside);
            std::copy(b.box, b.box + 6, body.box);
            body.atomic = CreateBoxGeometry(b.box);
            ASSERT_NE(body.atomic, nullptr);
            AtomicOwner::Get(body.atomic)->owner = body.actor->mNode;
            body.actor->mNode->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(body.atomic, nullptr));
            mScene->GetRoot()->AttachChild(body.actor->mNode);
            body.Pose(away, 0.0f);
            NewCamera();
            Place({0, 0, 0});
            Face(0.0f);
            FollowHero();
            Run(1.0f, dt);
            const Vector e = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
            ASSERT_LT(e.z, -100.0f);
            // Where it stands at rest before its move (out of the margin), and each frame's pose
            // after it: the crate put there in one frame; the leaf (its face 8.5 to the eye's left,
            // hinged 60 in front of the eye) turning 6 degrees a frame; the hull (its side 8.5 to
            // the eye's right) driving 6 a frame.
            const Vector head = {0, 160, 0};
            const auto pose = [&](int32_t frame)
            {
                switch (b.kind)
                {
                case kCrate:
                {
                    const Vector at = {head.x + 0.6f * (e.x - head.x), head.y + 0.6f * (e.y - head.y) - 25.0f,
                                       head.z + 0.6f * (e.z - head.z)};
                    body.Pose(frame == 0 ? away : at, 0.0f);
                    break;
                }
                case kLeaf:
                    body.Pose({e.x - 13.5f, 0, e.z + 60.0f}, 90.0f - 6.0f * float(frame));
                    break;
                case kHull:
                    body.Pose({e.x + 158.5f - 6.0f * float(frame), 0, e.z}, 0.0f);
                    break;
                }
            };
            pose(0);
            Step(dt);
            mCamera->SettleAfterPoses();
            ASSERT_GT(GapToBox(body, ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos), kMargin)
                << "at rest out of the margin";
            for (int32_t frame = 1; frame <= 3; ++frame)
            {
                Step(dt);
                const Vector placed = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
                pose(frame);
                if (frame == 1 && b.kind == kCrate)
                {
                    ASSERT_TRUE(ThroughBox(body, head, placed)) << "put between him and the eye as placed";
                }
                else if (frame == 1)
                {
                    ASSERT_LT(GapToBox(body, placed), kMargin - 3.0f) << "it came on to the eye as placed";
                }
                mCamera->SettleAfterPoses();
                const Vector eye = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
                const std::string where = "frame " + std::to_string(frame) + ": the eye placed at " +
                                          std::to_string(placed.x) + " " + std::to_string(placed.y) + " " +
                                          std::to_string(placed.z) + " settled at " + std::to_string(eye.x) + " " +
                                          std::to_string(eye.y) + " " + std::to_string(eye.z);
                EXPECT_GE(GapToBox(body, eye), kMargin - 1.0f) << where;
                EXPECT_EQ(SolidAt(ground, eye, 1.5f), -1) << where;
                EXPECT_FALSE(InHisFigure(eye, {0, 0, 0}, false)) << where << " in him";
                EXPECT_FALSE(ThroughBox(body, head, eye)) << where << ": his head hidden";
            }
            mScene->GetRoot()->RemoveChild(body.actor->mNode);
            mWorld->RemoveActor(body.actor);
        }

    // Beside it: a face of the level's own nearer on the way. The view turned round him with his
    // back to a wall and a shelf over his back leaves the eye over the shelf at times (the way
    // from his middle to it through the shelf); a crate put on that way beyond the shelf, clear
    // of the eye's margin, leaves the eye where it was placed, behind him.
    const std::vector<Solid> shelved = {
        ground[0], {{-400, 0, -100}, {400, 400, -60}}, {{-400, 140, -60}, {400, 150, -5}}};
    AddWorld(SolidQuads(shelved));
    BoxBody crate;
    crate.actor = Listed("crate", away, DofFamily, kOutside);
    const float box[6] = {6, 12, 6, -6, 0, -6};
    std::copy(box, box + 6, crate.box);
    crate.atomic = CreateBoxGeometry(box);
    ASSERT_NE(crate.atomic, nullptr);
    AtomicOwner::Get(crate.atomic)->owner = crate.actor->mNode;
    crate.actor->mNode->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(crate.atomic, nullptr));
    mScene->GetRoot()->AttachChild(crate.actor->mNode);
    for (const float dt : {1.0f / 60.0f, 1.0f / 15.0f})
    {
        SCOPED_TRACE("over a shelf, dt " + std::to_string(dt));
        NewCamera();
        Place({0, 0, 0});
        Face(0.0f);
        FollowHero();
        int32_t seen = 0;
        for (int32_t frame = 0; frame < int32_t(6.0f / dt) && seen < 4; ++frame)
        {
            gInput.stick[0] = frame % 2 == 0 ? 0.4f : 0.0f;
            gInput.stick[1] = std::sin(float(frame) * dt * 3.0f) * 0.5f;
            crate.Pose(away, 0.0f);
            Step(dt);
            mCamera->SettleAfterPoses();
            Step(dt);
            const Vector placed = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
            // The way from the point the eye looks at (about his middle) to the eye, through the
            // shelf from a little above or below it too.
            const Vector middle = S().aimPoint;
            bool round = true;
            for (const float dy : {-2.0f, 0.0f, 2.0f})
                round = round && ThroughASolid(shelved, {middle.x, middle.y + dy, middle.z}, placed);
            if (!round)
                continue;
            ++seen;
            crate.Pose({middle.x + 0.75f * (placed.x - middle.x), middle.y + 0.75f * (placed.y - middle.y) - 6.0f,
                        middle.z + 0.75f * (placed.z - middle.z)},
                       0.0f);
            ASSERT_GT(GapToBox(crate, placed), kMargin);
            mCamera->SettleAfterPoses();
            const Vector eye = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
            EXPECT_LT(Length(Sub(eye, placed)), 0.5f)
                << "frame " << frame << ": placed at " << placed.x << " " << placed.y << " " << placed.z
                << ", settled at " << eye.x << " " << eye.y << " " << eye.z;
        }
        gInput = FakeInput{};
        EXPECT_GT(seen, 0) << "the eye never over the shelf";
    }
    mScene->GetRoot()->RemoveChild(crate.actor->mNode);
}

TEST_F(FollowCamera, AfterACutOrAShotHandingBackTheCameraTakesItsPlaceAtOnce)
{
    const std::vector<Solid> solids = {{{-6000, -20, -6000}, {6000, 0, 6000}}, {{-400, 0, -60}, {400, 300, -40}}};
    AddWorld(SolidQuads(solids));
    const struct
    {
        const char* name;
        int32_t kind; ///< 0 put near, 1 put far, 2 the action's pitch, 3 back after a shot
    } cuts[] = {{"put 200 away", 0}, {"put 2000 away", 1}, {"an action's pitch", 2}, {"back after a shot", 3}};
    for (const auto& cut : cuts)
        for (const float dt : {1.0f / 60.0f, 1.0f / 15.0f})
        {
            SCOPED_TRACE(std::string(cut.name) + " dt " + std::to_string(dt));
            NewCamera();
            Place(cut.kind == 1 ? Vector{0, 0, 2000} : Vector{0, 0, 200});
            Face(0.0f);
            FollowHero();
            Run(1.0f, dt);
            // Against the wall's face, the camera's way back into it.
            Place({0, 0, -5});
            if (cut.kind == 2)
            {
                Run(1.0f, dt);
                ASSERT_EQ(Act(5, CameraFollowPlacement::kGivenPitch, {0, 0, 0}, -30.0f), 1);
            }
            if (cut.kind == 3)
                mClock.Step(2.0f); // the shot's seconds, the follow camera out of use
            Step(dt);
            const Vector eye = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos;
            EXPECT_EQ(SolidAt(solids, eye, 1.5f), -1) << eye.x << " " << eye.y << " " << eye.z;
            EXPECT_FALSE(ThroughASolid(solids, eye, {0, 160, -5})) << eye.x << " " << eye.y << " " << eye.z;
            EXPECT_FALSE(InHisFigure(eye, {0, 0, -5}, false)) << eye.x << " " << eye.y << " " << eye.z;
            if (cut.kind != 0)
            {
                const float pitch = ViewPitch(mCamera);
                Step(dt);
                EXPECT_NEAR(ViewPitch(mCamera), pitch, 0.5f) << "already there";
                EXPECT_LT(Length(Sub(::Frame::GetWorldMatrix(mCamera->GetEngineFrame())->pos, eye)), 2.0f)
                    << "already there";
            }
        }
}

// ---- The stage's cameras --------------------------------------------------------------------------------

TEST_F(FollowCamera, TheStageMakesAnActiveCurrentFollowCameraOnTheHero)
{
    mCamera->Release();
    mCamera = nullptr;
    Place({50, 0, -70});
    mWorld->SetHero(mHero);
    // The registry as the game's start-up leaves it: ids from 0, however many cameras earlier
    // tests added, so that the scenario camera is found among the first ids below.
    TsCameraRegistry::Reset();
    InGameCamerasCreate();
    const int32_t id = TsCameraRegistry::GetCurrentCameraId();
    ASSERT_GE(id, 0);
    auto* camera = HbCastTo<CameraFollow>(TsCameraRegistry::GetCamera(id));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(CameraFollowGetCurrent(), camera);
    EXPECT_EQ(camera->GetFollowed(), mHero);
    mClock.Step(1.0f / 60.0f);
    TsCameraRegistry::UpdateActiveCameras();
    EXPECT_NEAR(camera->GetState().lookPoint.x, 50.0f, 1e-3f);
    EXPECT_EQ(TsCameraRegistry::RemoveCamera(id), 0);
    EXPECT_EQ(CameraFollowGetCurrent(), nullptr);
    // The scenario camera the stage makes beside it goes too.
    for (int32_t other = 0; other < 16; ++other)
        if (HbCastTo<GeScenaricCamera>(TsCameraRegistry::GetCamera(other)))
        {
            EXPECT_EQ(TsCameraRegistry::RemoveCamera(other), 0);
        }
}

// ---- The drawn frame ----------------------------------------------------------------------------------

TEST_F(FollowCamera, TheFrameShowsTheHeroInFrontOfTheWallBehindHim)
{
    constexpr std::array<uint8_t, 4> kWall = {200, 40, 40, 255};
    constexpr std::array<uint8_t, 4> kHero = {40, 200, 60, 255};
    constexpr uint32_t kClear = 0xFF203040u;
    // A wall some way behind him, and one so near that the camera comes close: held in, it climbs
    // over him, and looking down as far as it may it shows him from outside.
    for (const float depth : {-100.0f, -45.0f})
    {
        SCOPED_TRACE(depth);
        NewCamera();
        // The hero: an upright figure just ahead of his place, where the camera's segments, which
        // run back from the look point, never meet it.
        const std::vector<Quad> quads = {
            WallZ(depth, -6000, 6000, -200, 800, kWall),
            Quad{{Vector{-6000, -1, -6000}, Vector{6000, -1, -6000}, Vector{6000, -1, 6000}, Vector{-6000, -1, 6000}},
                 {110, 110, 120, 255}},
            WallZ(20, -25, 25, 0, 170, kHero),
        };
        AddWorld(quads);
        const int32_t id = TsCameraRegistry::AddCamera(mCamera, mScene);
        ASSERT_GE(id, 0);
        TsCameraRegistry::ActivateCamera(id);
        TsCameraRegistry::SetCurrentCamera(id);
        mCamera->SetClearColor({0x20, 0x30, 0x40, 0xFF});
        for (int32_t i = 0; i < 60; ++i)
        {
            gInput.stick[1] = i == 30 && depth > -50.0f ? 1.0f : 0.0f;
            mClock.Step(1.0f / 30.0f);
            TsCameraRegistry::UpdateActiveCameras();
        }
        ASSERT_GT(S().position.z, depth);
        ASSERT_FALSE(InHisFigure(S().position, {0, 0, 0}, false));

        WRenderer* renderer = WRenderer::Instance();
        for (int32_t frame = 0; frame < 2; ++frame)
        {
            ASSERT_EQ(renderer->BeginFrame(), 1);
            renderer->UpdateFrame();
            renderer->RenderScene();
            renderer->EndFrame();
        }
        int32_t width = 0, height = 0;
        const std::vector<uint32_t> pixels = ReadViewport(&width, &height);
        ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
        ASSERT_GT(width, 0);

        // Rays through the engine camera's view window at distance 1; the picture is mirrored in x
        // against the camera's right vector.
        const Matrix* view = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame());
        const Camera* camera = mCamera->GetCamera();
        auto colourAt = [&](float px, float py) -> uint32_t
        {
            const float sx = -(px / float(width) * 2.0f - 1.0f) * camera->viewWindow.x;
            const float sy = -(py / float(height) * 2.0f - 1.0f) * camera->viewWindow.y;
            const Vector ray = {view->at.x + sx * view->right.x + sy * view->up.x,
                                view->at.y + sx * view->right.y + sy * view->up.y,
                                view->at.z + sx * view->right.z + sy * view->up.z};
            const uint32_t colour = cameratest::FirstQuadColour(quads, view->pos, ray, camera->nearPlane);
            return colour ? colour : kClear;
        };
        const std::vector<uint32_t> expected =
            framecheck::EdgeTolerantReference(width, height, pixels, colourAt, {-1.0f, 0.0f, 1.0f});
        EXPECT_EQ(framecheck::CheckFrame("follow-camera-wall-" + std::to_string(int(-depth)), width, height, pixels,
                                         expected, 6),
                  "");
        // Seen from over him, his upper body fills less of the frame than from behind.
        const uint32_t hero = 0xFF000000u | 40u << 16 | 200u << 8 | 60u;
        EXPECT_GT(std::count(pixels.begin(), pixels.end(), hero), width * height / 100) << "the hero in the frame";
        // His head and shoulders: the figure's top corners in front of the camera and inside its
        // view window.
        for (const Vector& corner : {quads[2].corners[2], quads[2].corners[3]})
        {
            const Vector d = {corner.x - view->pos.x, corner.y - view->pos.y, corner.z - view->pos.z};
            const float depth = d.x * view->at.x + d.y * view->at.y + d.z * view->at.z;
            ASSERT_GT(depth, camera->nearPlane);
            EXPECT_LE(std::fabs(d.x * view->right.x + d.y * view->right.y + d.z * view->right.z) / depth,
                      camera->viewWindow.x);
            EXPECT_LE(std::fabs(d.x * view->up.x + d.y * view->up.y + d.z * view->up.z) / depth, camera->viewWindow.y);
        }
        EXPECT_EQ(TsCameraRegistry::RemoveCamera(id), 0);
    }
}

// ---- Random input --------------------------------------------------------------------------------------

TEST_F(FollowCamera, RandomInputLeavesEveryValueFinite)
{
    mLevel->SetMainWorld(mWallWorld);
    SetShootHelperOptions(1);
    std::mt19937 random(82);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    auto chance = [&](float p) { return uniform(0.0f, 1.0f) < p; };
    const float steps[] = {0.0f, 1.0f / 60.0f, 1.0f / 30.0f, 0.1f, 0.5f};
    auto check = [&](int32_t frame)
    {
        const CameraFollowState& s = S();
        const Vector vectors[] = {s.direction, s.lookPoint,  s.aimPoint, s.position,   s.pivotAt,
                                  s.pivotUp,   s.pivotRight, s.push,     s.turnTarget, s.storedFacing};
        for (const Vector& v : vectors)
            ASSERT_TRUE(Finite(v)) << "frame " << frame;
        const float values[] = {s.distance,
                                s.currentDistance,
                                s.placedDistance,
                                s.currentHeight,
                                s.pitch,
                                s.pitchTarget,
                                s.pitchLow,
                                s.yawSpeed,
                                s.strafe,
                                s.currentFocal,
                                s.headDrop,
                                s.freeFraction,
                                s.lookSpeedSeconds,
                                s.behindTimer,
                                s.pitchBackTimer,
                                mCamera->GetFocalLength()};
        for (float v : values)
            ASSERT_TRUE(std::isfinite(v)) << "frame " << frame;
        const Matrix* m = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame());
        ASSERT_TRUE(Finite(m->at) && Finite(m->pos) && Finite(m->up) && Finite(m->right)) << "frame " << frame;
    };
    for (int32_t frame = 0; frame < 10000; ++frame)
    {
        gInput.pad = frame / 2500 % 2;
        gInput.stick[0] = chance(0.5f) ? uniform(-3.0f, 3.0f) : 0.0f;
        gInput.stick[1] = chance(0.5f) ? uniform(-3.0f, 3.0f) : 0.0f;
        gInput.actions.clear();
        for (const char* name : {"CAMERA_BEHIND", "CAMERA_STRAF_LEFT", "CAMERA_STRAF_RIGHT"})
            if (chance(0.05f))
                gInput.actions.insert(name);
        if (mHero)
            HeroSetPosture(mHero, chance(0.1f) ? 3 : 0);
        gInput.hasTarget = chance(0.5f) ? 1 : 0;
        gInput.target = {uniform(-300, 300), uniform(-100, 300), uniform(-300, 300)};
        if (chance(0.01f))
            Place({uniform(-3000, 3000), uniform(-100, 100), uniform(-3000, 3000)});
        else if (mHero)
        {
            const Vector p = *mHero->GetNode()->GetWorldPosition();
            Place({p.x + uniform(-5, 5), p.y, p.z + uniform(-5, 5)});
        }
        if (chance(0.02f))
            mCamera->SetPreset(int32_t(uniform(0, 9)));
        if (chance(0.02f))
        {
            CameraFollowPlacement a;
            a.kind = CameraFollowPlacement::kAction;
            a.action = int32_t(uniform(0, 8));
            a.given = uint32_t(uniform(0, 32));
            a.direction[0] = uniform(-1, 1);
            a.direction[2] = uniform(-1, 1);
            a.pitch = uniform(-90, 90);
            a.distance = uniform(0, 500);
            a.height = uniform(0, 300);
            a.duration = uniform(0, 3);
            a.targetKind = int32_t(uniform(0, 3));
            a.targetActor = mHero;
            a.targetPoint[0] = uniform(-500, 500);
            mCamera->Action(a);
        }
        if (chance(0.01f))
        {
            CameraFollowPlacement z;
            z.kind = CameraFollowPlacement::kZoom;
            z.zoom = uniform(0, 100);
            mCamera->SetPlacement(&z);
        }
        if (chance(0.02f))
        {
            CameraFollowPlacement shake;
            shake.kind = CameraFollowPlacement::kShake;
            shake.shake = {int32_t(uniform(0, 3)), 1, uniform(-5, 5), uniform(0, 100), uniform(-1, 10), uniform(0, 1)};
            mCamera->SetPlacement(&shake);
        }
        if (frame == 6000 && mHero)
        {
            mHero->Release();
            mHero = nullptr;
        }
        Step(steps[random() % std::size(steps)]);
        check(frame);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
