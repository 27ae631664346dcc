// The hero actor: light level and visibility class, the fading light boost, headings and
// camera-relative directions over a script world; the arrow actions over injected keys.
#include "frame.h"
#include "hbclock.h"
#include "hbinput_fixture.h"
#include "herostatemachine.h"
#include "scriptworld_fixture.h"
#include "tscamera.h"
#include "tscameraregistry.h"
#include "tsheroactor.h"
#include "w3danimobject.h"
#include "w3dlevel.h"
#include "wscene.h"
#include "wvectorutil.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace scriptworldtest
{
namespace tsheroactor_test
{
namespace
{

namespace
{

class Hero : public ScriptWorldTest
{
protected:
    // A hero is made for each test and kept by one reference until TearDown. The game clock is a
    // shared instance and the boost test sets its step to 0.5, so the step is set again here.
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        mHero = new TsHeroActor();
        mHero->AddRef();
        mHero->SetModel(W3dAnimObject::Create());
        HbGameClock::Instance()->mStepSeconds = 1.0f;
    }
    void TearDown() override
    {
        TsCameraRegistry::Clear();
        mHero->Release();
        mLevel->SetLightField(nullptr, nullptr);
        ScriptWorldTest::TearDown();
    }
    void SetMeanLight(float mean)
    {
        float* samples = mHero->GetNode()->GetLightDirectionalColor();
        for (int i = 0; i < 4; ++i)
            samples[i] = mean;
    }

    TsHeroActor* mHero = nullptr;
};

TEST_F(Hero, LightLevelAndVisibilityClass)
{
    EXPECT_NE(mHero->GetStateMachine(), nullptr);
    EXPECT_EQ(mHero->GetStateMachine()->GetHero(), mHero);
    mHero->Update();
    EXPECT_EQ(mHero->mLightLevel, 1.0f) << "no light field: full light";
    EXPECT_EQ(mHero->mVisibilityClass, 0);
    EXPECT_EQ(mHero->GetStateMachine()->GetStepCount(), 1);

    mLevel->SetLightField("_HERO_LF", nullptr);
    ASSERT_NE(mLevel->GetLightField(), nullptr);
    // The light is (mean - 0.2) / 0.7, held within 0 to 1: a mean of 0.4 gives 0.2 / 0.7 = 0.2857,
    // and 1.5 is cut to 1. The class runs the other way: 2 in the dark, 1 at half light, 0 when
    // well lit.
    const struct
    {
        float mean, light;
        int32_t visibility;
    } rows[] = {{0.1f, 0.0f, 2},       {0.2f, 0.0f, 2}, {0.4f, 0.2857143f, 2}, {0.55f, 0.5f, 1},
                {0.7f, 0.7142857f, 0}, {0.9f, 1.0f, 0}, {1.5f, 1.0f, 0}};
    for (const auto& row : rows)
    {
        SetMeanLight(row.mean);
        mHero->UpdateLightLevel();
        EXPECT_NEAR(mHero->mLightLevel, row.light, 1e-5f) << row.mean;
        EXPECT_EQ(mHero->mVisibilityClass, row.visibility) << row.mean;
    }
}

// Each call fades the boost by 0.5 s times 0.2 = 0.1. The checks after 1, 3, 9 and 15 calls
// therefore find 1.4, 1.2, 0.6 and the end of the boost.
TEST_F(Hero, LightBoostFadesAndNeverComesBack)
{
    mLevel->SetLightField("_HERO_LF", nullptr);
    SetMeanLight(0.9f);
    mHero->mLightBoost = 1.5f;
    HbGameClock::Instance()->mStepSeconds = 0.5f;
    mHero->UpdateLightLevel();
    EXPECT_EQ(mHero->mVisibilityClass, 3);
    // The level is the boost as it stood before this call's fade, and it may go above 1, the top
    // of the ordinary range.
    EXPECT_FLOAT_EQ(mHero->mLightLevel, 1.5f);
    EXPECT_NEAR(mHero->mLightBoost, 1.4f, 1e-6f) << "0.2 a second";
    for (int i = 0; i < 2; ++i)
        mHero->UpdateLightLevel();
    EXPECT_NEAR(mHero->mLightBoost, 1.2f, 1e-5f);
    EXPECT_EQ(mHero->mVisibilityClass, 3);
    // Faded below the lit area's level, it goes on falling until it is gone.
    for (int i = 0; i < 6; ++i)
        mHero->UpdateLightLevel();
    EXPECT_EQ(mHero->mVisibilityClass, 0);
    EXPECT_NEAR(mHero->mLightBoost, 0.6f, 1e-5f);
    for (int i = 0; i < 6; ++i)
        mHero->UpdateLightLevel();
    // Six more steps take 0.6 to about 0, and the field then holds exactly -1: a spent boost is
    // marked by a negative value, not left at a rounded zero.
    EXPECT_EQ(mHero->mLightBoost, -1.0f);
    // This mean gives a light of 0, so a remnant of the boost, or the -1 itself, would show in the
    // level.
    SetMeanLight(0.2f);
    mHero->UpdateLightLevel();
    EXPECT_EQ(mHero->mLightLevel, 0.0f) << "no boost back in the dark";
    EXPECT_EQ(mHero->mVisibilityClass, 2);
}

// Headings are in radians. The hero starts at 6.2, just short of 2 pi (6.2832), and is then
// steered to 0.1: the short way is 0.1832 forward, the long way 6.1 back.
TEST_F(Hero, HeadingsTakeTheShortWay)
{
    const Vector start = VectorFromHeading(6.2f);
    mHero->SetMoveDirection(&start);
    EXPECT_NEAR(mHero->mTargetHeading, 6.2f, 1e-5f);

    // Across the 0 / 2 pi seam the target steps forward.
    Vector raw = VectorFromHeading(0.1f);
    raw = {raw.x * 0.5f, 0.0f, raw.z * 0.5f};
    mHero->ApplyMoveInput(&raw, 1.0f / 60.0f, 10.0f);
    const float step = 0.1f + 2.0f * 3.14159265f - 6.2f;
    // The target is not wrapped back to 0.1: it becomes 6.3832, and mTurns counts the full turn it
    // has passed. Smoothing can then climb from 6.2 without a jump at the seam.
    EXPECT_NEAR(mHero->mTargetHeading - 6.2f, step, 1e-4f);
    EXPECT_NEAR(mHero->mHeadingStep, step, 1e-4f);
    EXPECT_EQ(mHero->mTurns, 1);
    EXPECT_NEAR(mHero->mInputStrength, 0.5f, 1e-6f);
    // A turn rate of 10 over 1/60 s covers a tenth of the gap.
    EXPECT_NEAR(mHero->mSmoothedHeading, 6.2f + 0.1f * step, 1e-4f);
    const Vector smoothed = VectorFromHeading(mHero->mSmoothedHeading);
    EXPECT_NEAR(mHero->mSmoothedDirection.x, smoothed.x, 1e-6f);

    // No input: strength 0, directions kept.
    const Vector before = mHero->mMoveDirection;
    // A length of about 0.0007 counts as no input, so a tiny drift cannot turn the hero.
    const Vector none = {0.0005f, 0.0f, -0.0005f};
    mHero->ApplyMoveInput(&none, 1.0f / 60.0f, 10.0f);
    EXPECT_EQ(mHero->mInputStrength, 0.0f);
    EXPECT_EQ(mHero->mPreviousInputStrength, 0.5f);
    EXPECT_EQ(mHero->mMoveDirection.x, before.x);
}

TEST_F(Hero, CameraRelativeDirections)
{
    const Vector forward = {0, 0, 1};
    // The nines show whether a call writes its output. Without a camera GetCameraHeadingVector
    // leaves them alone, while CameraToWorldDirection also returns 0 but copies the input, so its
    // output can be used either way.
    Vector out = {9, 9, 9};
    EXPECT_EQ(mHero->GetCameraHeadingVector(&out), 0) << "no current camera";
    EXPECT_EQ(out.x, 9.0f);
    EXPECT_EQ(mHero->CameraToWorldDirection(&forward, &out), 0);
    EXPECT_EQ(out.z, 1.0f);

    TsCamera* camera = TsCamera::Create();
    ASSERT_NE(camera, nullptr);
    const int32_t id = TsCameraRegistry::AddCamera(camera, mScene);
    const Vector p = {0, 0, 0};
    // Neither level nor of unit length: the heading vector drops the y part and scales the rest,
    // so (3, -1, 0) becomes (1, 0, 0).
    const Vector along = {3, -1, 0};
    TsCameraPlacement placement = {&p, &along};
    TsCameraRegistry::SetCameraPlacement(id, &placement);
    TsCameraRegistry::ActivateCamera(id);
    TsCameraRegistry::UpdateActiveCameras();
    TsCameraRegistry::SetCurrentCamera(id);
    ASSERT_EQ(mHero->GetCameraHeadingVector(&out), 1);
    EXPECT_NEAR(out.x, 1.0f, 1e-5f);
    EXPECT_NEAR(out.z, 0.0f, 1e-5f);
    EXPECT_EQ(mHero->CameraToWorldDirection(&forward, &out), 1);
    EXPECT_NEAR(out.x, 1.0f, 1e-5f);
    EXPECT_NEAR(out.z, 0.0f, 1e-5f);
    // Looking along +x, the right of the picture is +z. A plain rotation that takes +z to +x would
    // take +x to -z, so the mapping is more than a turn about the vertical.
    const Vector right = {1, 0, 0};
    mHero->CameraToWorldDirection(&right, &out);
    EXPECT_NEAR(out.x, 0.0f, 1e-5f);
    EXPECT_NEAR(out.z, 1.0f, 1e-5f);

    // The input the hero reads goes the same way: the move direction and the headings are the
    // world's, the strength the stick's.
    const Vector half = {0.5f, 0.0f, 0.0f};
    mHero->ApplyMoveInput(&half, 1.0f / 60.0f, 10.0f);
    EXPECT_NEAR(mHero->mMoveDirection.x, 0.0f, 1e-5f);
    EXPECT_NEAR(mHero->mMoveDirection.z, 1.0f, 1e-5f);
    EXPECT_NEAR(mHero->mInputHeading, HeadingFromVector(&mHero->mMoveDirection), 1e-6f);
    EXPECT_NEAR(mHero->mInputStrength, 0.5f, 1e-6f);

    // Looking straight down, the top of the frame leads: its up row.
    const Vector down = {0, -1, 0};
    placement = {&p, &down};
    TsCameraRegistry::SetCameraPlacement(id, &placement);
    TsCameraRegistry::UpdateActiveCameras();
    // Nothing is left of a vertical view once its y part is dropped. CameraToWorldDirection still
    // returns 1, as it falls back to the camera's up row, levelled and scaled to length 1.
    EXPECT_EQ(mHero->GetCameraHeadingVector(&out), 0) << "no heading from a vertical view";
    const Vector up = Frame::GetWorldMatrix(TsCameraRegistry::GetCurrentCameraNode())->up;
    const float length = std::sqrt(up.x * up.x + up.z * up.z);
    ASSERT_GT(length, 0.5f);
    EXPECT_EQ(mHero->CameraToWorldDirection(&forward, &out), 1);
    EXPECT_NEAR(out.x, up.x / length, 1e-5f);
    EXPECT_NEAR(out.z, up.z / length, 1e-5f);
}

// Under a camera turned 30 degrees about the vertical and pitched from straight down to straight
// up (a level script's camera may look any way), the right arrow moves the hero to the right of
// the picture and the forward arrow up it where it looks down (straight up too: the top of the
// picture leads), as the camera's own projection shows his place before and after the step.
TEST_F(Hero, TheArrowsMoveHimTheWayThePictureShowsUnderACameraOfAnyPitch)
{
    TsCamera* camera = TsCamera::Create();
    ASSERT_NE(camera, nullptr);
    const int32_t id = TsCameraRegistry::AddCamera(camera, mScene);
    TsCameraRegistry::ActivateCamera(id);
    TsCameraRegistry::SetCurrentCamera(id);
    const Vector at = *mHero->GetNode()->GetWorldPosition();
    const float yaw = 30.0f * 3.14159265f / 180.0f;
    const struct
    {
        float pitch;     ///< degrees, up positive
        // Picture y grows downwards, hence -1 for up. A level camera at his height looks along the
        // step, so the point stays put and 0 skips the check. Seen from below at 45 degrees,
        // walking away lowers him towards the horizon, so he goes down the picture.
        int32_t forward; ///< where the forward arrow takes him: -1 up the picture, 1 down it, 0 unjudged
    } cases[] = {{-90.0f, -1}, {-45.0f, -1}, {0.0f, 0}, {45.0f, 1}, {90.0f, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pitch);
        const float p = c.pitch * 3.14159265f / 180.0f;
        // Exactly vertical at the ends, as a script gives it.
        const Vector along = std::fabs(c.pitch) == 90.0f
                                 ? Vector{0.0f, c.pitch > 0.0f ? 1.0f : -1.0f, 0.0f}
                                 : Vector{std::cos(p) * std::sin(yaw), std::sin(p), std::cos(p) * std::cos(yaw)};
        // The direction has unit length, so the eye stands 500 units back and the hero is in the
        // middle at any pitch.
        const Vector eye = {at.x - 500.0f * along.x, at.y - 500.0f * along.y, at.z - 500.0f * along.z};
        TsCameraPlacement placement = {&eye, &along};
        TsCameraRegistry::SetCameraPlacement(id, &placement);
        TsCameraRegistry::UpdateActiveCameras();
        Frame::SyncDirtyList();
        const Matrix& view = camera->GetCamera()->viewMatrix;
        // Dividing by the depth v.z gives picture coordinates, with 0.5 in the middle of each
        // axis.
        const auto shown = [&](const Vector& point)
        {
            Vector v;
            Vector::TransformPoint(&v, &point, &view);
            return std::array<float, 2>{v.x / v.z, v.y / v.z};
        };
        const std::array<float, 2> before = shown(at);
        ASSERT_NEAR(before[0], 0.5f, 1e-3f) << "he is in the middle of the picture";
        ASSERT_NEAR(before[1], 0.5f, 1e-3f);
        // Feeds one arrow input to the hero and projects the point 50 units along the move
        // direction it gives. The hero's node stays where it is; the result is the shift in the
        // picture.
        const auto step = [&](float x, float z)
        {
            const Vector raw = {x, 0.0f, z};
            mHero->ApplyMoveInput(&raw, 1.0f / 60.0f, 10.0f);
            const Vector d = mHero->mMoveDirection;
            const std::array<float, 2> after = shown({at.x + 50.0f * d.x, at.y, at.z + 50.0f * d.z});
            return std::array<float, 2>{after[0] - before[0], after[1] - before[1]};
        };
        const std::array<float, 2> right = step(1.0f, 0.0f);
        EXPECT_GT(right[0], 0.01f) << "the right arrow: to the right of the picture";
        EXPECT_NEAR(right[1], 0.0f, 1e-3f);
        if (c.forward != 0)
        {
            const std::array<float, 2> ahead = step(0.0f, 1.0f);
            EXPECT_GT(ahead[1] * float(c.forward), 0.01f) << "the forward arrow";
            EXPECT_NEAR(ahead[0], 0.0f, 1e-3f);
        }
    }
    TsCameraRegistry::SetCurrentCamera(-1);
}

/// Keys injected into the input manager, with the renderer fixture's application window.
class HeroInput : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        Win32TestUseScript();
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        // The scripted counter goes on from the reading just taken, and the Tick at the end of
        // SetUp takes that in, so the first Frame measures one sixtieth of a second.
        Win32TestSetPerformanceCounter(now.QuadPart);
        dinput8test::UseSource(dinput8test::Source::Injected);
        Window().active = 1;
        Manager().Reset();
        HbRealClock::Instance()->Tick();
    }
    void TearDown() override
    {
        Manager().Reset();
        Win32TestUseRealPerformanceCounter();
        ScriptWorldTest::TearDown();
    }
    static HbInputManager& Manager() { return *HbInputManager::Instance(); }
    void RunBindings(const std::string& lines)
    {
        hbtest::WriteBytes("hero_bindings.scr", lines);
        EXPECT_EQ(Manager().ExecuteBindingFile("hero_bindings.scr"), 1);
    }
    // One frame at 60 a second: the counter moves first, so that the clock's Tick sees the new
    // time, and the manager updates last. In this fixture the name hides the Frame class.
    void Frame()
    {
        Win32TestAdvancePerformanceCounter(hbtest::kCounterFrequency / 60);
        HbRealClock::Instance()->Tick();
        Manager().Update();
    }
    static void Key(uint8_t virtualKey, bool down) { Win32TestKeyEvent(virtualKey, down); }
};

TEST_F(HeroInput, ArrowActionsFollowRebinding)
{
    // No line binds the right arrow, so holding VK_RIGHT has no effect on the first reading.
    RunBindings("CreateControler 0 Keyboard\n"
                "SetCommandContext Game\n"
                "bind Keyboard WIN_LEFT_ARROW VK_LEFT DOWN\n"
                "bind Keyboard WIN_UP_ARROW VK_UP DOWN\n"
                "bind Keyboard WIN_DOWN_ARROW VK_DOWN DOWN\n");
    auto* hero = new TsHeroActor();
    hero->AddRef();
    Key(VK_LEFT, true);
    Key(VK_RIGHT, true);
    Key(VK_UP, true);
    Key(VK_DOWN, true);
    Frame();
    // No camera is current, so the arrows act on the world's axes: left is -x and up is +z.
    // Together they make (-1, 0, 1), scaled by 0.7071 to length 1.
    hero->ReadMoveInput(1.0f / 60.0f, 10.0f);
    EXPECT_NEAR(hero->mMoveDirection.x, -0.7071068f, 1e-5f) << "no right arrow bound yet";
    EXPECT_NEAR(hero->mMoveDirection.z, 0.7071068f, 1e-5f) << "up beats down";

    // A new binding raises the counter: the hero finds the arrows again.
    RunBindings("SetCommandContext Game\n"
                "bind Keyboard WIN_RIGHT_ARROW VK_RIGHT DOWN\n");
    Key(VK_UP, false);
    Key(VK_DOWN, false);
    Frame();
    // Left and right are both still held. Had the hero kept his first lookup, with no right arrow
    // in it, x would be -1.
    hero->ReadMoveInput(1.0f / 60.0f, 10.0f);
    EXPECT_EQ(hero->mMoveDirection.x, 1.0f) << "right beats left";
    EXPECT_EQ(hero->mMoveDirection.z, 0.0f);
    EXPECT_EQ(hero->mInputStrength, 1.0f);

    Key(VK_LEFT, false);
    Key(VK_RIGHT, false);
    Frame();
    hero->ReadMoveInput(1.0f / 60.0f, 10.0f);
    EXPECT_EQ(hero->mInputStrength, 0.0f);
    EXPECT_EQ(hero->mMoveDirection.x, 1.0f);
    hero->Release();
}
} // namespace

} // namespace
} // namespace tsheroactor_test
} // namespace scriptworldtest
