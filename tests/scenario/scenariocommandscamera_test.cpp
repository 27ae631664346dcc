// The camera commands over the wall level with the stage's two cameras: the shot each kind and
// form of ShotCmd stores, the lines it refuses, cutting to a shot and back, the follow camera's
// framings, the clip planes by sector and the fog; and a level script that plays a shot over a
// small world of its own, drawn at its start, middle and end, before the follow camera takes over.
#include "camera.h"
#include "cameraworld_fixture.h"
#include "frame.h"
#include "framecheck.h"
#include "gameprofile.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "geometry.h"
#include "hbclock.h"
#include "hbcommand.h"
#include "herostates.h"
#include "ingamecamera.h"
#include "renderer_fixture.h"
#include "scenariocamera.h"
#include "scenariolevel_fixture.h"
#include "scenarioslots.h"
#include "scene_fixture.h"
#include "splinecurve.h"
#include "splinedbwriter.h"
#include "tscameraregistry.h"
#include "tssplinedatabase.h"
#include "w3dframe.h"
#include "w3dlevel.h"
#include "world.h"
#include "wrenderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <random>

namespace scenarictest
{
namespace
{
using cameratest::Quad;
using cameratest::StraightSpline;

// The two answers that the tests compare Run with. A line that a command ignores also answers
// kDone, so kDone alone does not show that anything happened; the tests look at the slots, the
// registry or the cameras after it.
constexpr int kDone = HbCommandManager::kDone;
constexpr int kFailed = HbCommandManager::kFailed;

/// A stage whose level script's CreateCameras makes the in-game cameras.
class CameraStage : public GameState
{
public:
    CameraStage() : GameState(kGameStateStage) {}
    void Leave() override {}
    void Update() override {}
    // Reached in two ways: directly through MakeCameras, and from a level script's CreateCameras()
    // call, which goes to the current state. The stage must therefore be current before such a
    // script runs.
    void CreateCameras() override { InGameCamerasCreate(); }
};

// Gives each test a current CameraStage, empty shot slots and two loaded splines, but no cameras:
// a test calls MakeCameras or lets a script create them. Commands then go in as text through Run,
// and their effect is read back from the shot slots, the camera registry and the two cameras whose
// ids the profile holds. Slots, registry and clock are shared by the whole process, so what a test
// changes there has to be put back.
class CameraCommands : public ScenarioLevelTest
{
protected:
    void SetUp() override
    {
        ScenarioLevelTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so this check keeps the
        // steps below from working on a half-built level.
        if (HasFatalFailure())
            return;
        // The manager lets go of the old state before it is deleted, so it does not hold a pointer
        // to a freed object. The new state gets its profile before it becomes current.
        GameStateManager::Instance()->SetCurrentState(nullptr);
        delete mState;
        mState = new CameraStage();
        mState->SetProfile(mProfile);
        GameStateManager::Instance()->SetCurrentState(mState);
        CameraShotsReset();
        // Splines 0 and 1 for the shots; the level script loads them by id.
        const std::vector<uint8_t> bytes = SplineDbWriter::Write(
            {StraightSpline(0, {-200, 100, -500}, {200, 100, -500}), StraightSpline(1, {-200, 0, 0}, {200, 0, 0})});
        const std::string path = mDirectory + "/level.sdb";
        // The stream is a temporary and closes at the end of this statement, so the whole file is
        // on disk before the load below reads it. Binary mode keeps bytes that look like line ends
        // unchanged.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        Declare("LEVEL_SDB", path);
        ASSERT_EQ(mWorld->LoadCinematicSplines("LEVEL_SDB"), 1);
    }
    void TearDown() override
    {
        // The loop takes the ids by address so that it can write -1 back into the profile. An id
        // below 0 means no camera: that covers tests that never made any, and the one that removes
        // the follow camera itself.
        for (int32_t* id : {&mProfile->followCamera, &mProfile->secondCamera})
            if (*id >= 0)
            {
                TsCameraRegistry::RemoveCamera(*id);
                *id = -1;
            }
        // Comes after the cameras are removed, because the second camera can still point at a shot
        // of these slots, as GetShot shows after a launch.
        CameraShotsFree();
        mWorld->LoadCinematicSplines("NO_SUCH_SDB");
        ScenarioLevelTest::TearDown();
    }

    void MakeCameras()
    {
        // The stage writes the new ids into the profile, where -1 stands for no camera. An ASSERT
        // that fails here leaves only this helper, not the test that called it.
        mState->CreateCameras();
        ASSERT_GE(mProfile->followCamera, 0);
        ASSERT_GE(mProfile->secondCamera, 0);
    }
    GeScenaricCamera* Second()
    {
        // The camera is looked up again by id on each call, so the answer follows the profile
        // after cameras are made or removed.
        return HbCastTo<GeScenaricCamera>(TsCameraRegistry::GetCamera(mProfile->secondCamera));
    }
    CameraFollow* Follow() { return HbCastTo<CameraFollow>(TsCameraRegistry::GetCamera(mProfile->followCamera)); }
};

// ---- ShotCmd ----------------------------------------------------------------------------------------

TEST_F(CameraCommands, ShotCmdStoresEachKindsShot)
{
    struct Case
    {
        // After the command's name come the form, the slot and the kind, and then the values of
        // that kind. In the first row that is form 1, slot 3, kind 0.
        const char* line;
        int32_t slot, mode, eyeKind, targetKind, upKind;
        Vector up;
        // Spline numbers of the path and the second path, with -1 where the kind has none. The
        // eye's own spline is 0 in each row that has one, so it needs no column.
        int32_t path, second;
        float shotReal;
        // This is 18 divided by the line's focal length: 18 gives 1.0, 24 gives 0.75 and 36 gives
        // 0.5.
        float viewWidth;
        /// Target kinds 0 and 3 / 2: the direction; the side factor; the height offset.
        Vector direction;
        float side;
        /// The roll at progress 0.5 of the shot's curve (up kind 2).
        float roll;
    };
    const Vector Y = {0, 1, 0};
    // Several rows repeat one line with another form, to show which trailing values a form reads.
    // Kind 2 takes its up vector "0 0 2" with form 4 but keeps the world's up with form 3. Kind 6
    // reads keys and side factor 7 with form 3, the keys alone with form 2, and neither with form
    // 1. Directions are stored at unit length and reversed: "0 0 5" becomes (0, 0, -1), while up
    // vectors are only brought to unit length.
    const Case cases[] = {
        // The key curve needs form 2: form 1 reads its keys as nothing and keeps the world's up.
        {"ShotCmd 1 3 0 0 1 0 18 7.5 2 0 0 100 30", 3, 2, 1, 1, 1, Y, 0, -1, 7.5f, 1.0f, {}, 0, 0},
        {"ShotCmd 2 3 0 0 1 0 18 7.5 0", 3, 2, 1, 1, 0, Y, 0, -1, 7.5f, 1.0f, {}, 0, 0},
        {"ShotCmd 2 4 0 0 1 0 18 7.5 2 0 0 100 30", 4, 2, 1, 1, 2, Y, 0, -1, 7.5f, 1.0f, {}, 0, 15},
        {"ShotCmd 2 5 1 0 1 0 1 24 2.5 2 0 10 100 10", 5, 3, 1, 1, 2, Y, 0, 1, 2.5f, 0.75f, {}, 0, 10},
        {"ShotCmd 4 6 2 1 2 3 0 0 5 18 9 0 0 2", 6, 4, 0, 0, 1, {0, 0, 1}, -1, -1, 9, 1.0f, {0, 0, -1}, 0, 0},
        {"ShotCmd 3 6 2 1 2 3 0 0 5 18 9 0 0 2", 6, 4, 0, 0, 1, Y, -1, -1, 9, 1.0f, {0, 0, -1}, 0, 0},
        {"ShotCmd 4 7 3 1 2 3 80 0.5 36 4 3 0 0", 7, 4, 0, 2, 1, {1, 0, 0}, -1, -1, 4, 0.5f, {}, 0, 0},
        {"ShotCmd 0 8 4 0 1 6.5 0 18 0", 8, 1, 1, 1, 1, Y, -1, -1, 0, 1.0f, {}, 0, 0},
        {"ShotCmd 4 9 5 1 2 3 0 5 0 18 0 0 3", 9, 0, 0, 0, 1, {0, 0, 1}, -1, -1, 0, 1.0f, {0, -1, 0}, 0, 0},
        {"ShotCmd 3 10 6 0 1 0 18 1 2 0 0 100 30 7", 10, 2, 1, 3, 2, Y, 0, -1, 1, 1.0f, {}, 7, 15},
        {"ShotCmd 2 10 6 0 1 0 18 1 2 0 0 100 30 7", 10, 2, 1, 3, 2, Y, 0, -1, 1, 1.0f, {}, 0, 15},
        {"ShotCmd 1 11 6 0 1 0 18 1 2 0 0 100 30 7", 11, 2, 1, 3, 1, Y, 0, -1, 1, 1.0f, {}, 0, 0},
        {"ShotCmd 3 12 7 0 1 0 1 18 1 1 50 20 9", 12, 3, 1, 3, 2, Y, 0, 1, 1, 1.0f, {}, 9, 20},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        // Clears the shots and curves of the row before. Without it the check for zero curves
        // would count curves left by earlier rows.
        CameraShotsReset();
        ASSERT_EQ(Run(c.line), kDone);
        const CameraShot* shot = CameraShotSlots::Get(c.slot);
        ASSERT_NE(shot, nullptr);
        EXPECT_EQ(shot->slot, c.slot);
        EXPECT_EQ(shot->mode, c.mode);
        EXPECT_EQ(shot->eyeKind, c.eyeKind);
        EXPECT_EQ(shot->targetKind, c.targetKind);
        EXPECT_EQ(shot->upKind, c.upKind);
        if (c.upKind == CameraShot::kUpVector)
        {
            EXPECT_NEAR(shot->up.x, c.up.x, 1e-5f);
            EXPECT_NEAR(shot->up.y, c.up.y, 1e-5f);
            EXPECT_NEAR(shot->up.z, c.up.z, 1e-5f);
        }
        // Curve times run from 0 to 100, so 50 is progress 0.5. Keys (0, 0) and (100, 30) give a
        // roll of 15 there; a single key (50, 20) gives 20.
        if (c.upKind == CameraShot::kUpCurve)
            EXPECT_NEAR(CameraShotCurveValue(shot->curve, 50.0f), c.roll, 1e-4f);
        else
            EXPECT_EQ(CameraShotCurveCount(), 0) << "no curve built";
        EXPECT_EQ(shot->path.GetIndex(), c.path);
        EXPECT_EQ(shot->secondPath.GetIndex(), c.second);
        EXPECT_EQ(shot->shotReal, c.shotReal);
        EXPECT_NEAR(shot->viewWidth, c.viewWidth, 1e-5f);
        // The view keeps a ratio of 3 to 2: a width of 0.75 goes with a height of 0.5.
        EXPECT_NEAR(shot->viewHeight, c.viewWidth * 2.0f / 3.0f, 1e-5f);
        if (c.targetKind == CameraShot::kTargetDirection)
        {
            EXPECT_NEAR(shot->targetDirection.x, c.direction.x, 1e-5f);
            EXPECT_NEAR(shot->targetDirection.y, c.direction.y, 1e-5f);
            EXPECT_NEAR(shot->targetDirection.z, c.direction.z, 1e-5f);
        }
        EXPECT_EQ(shot->sideFactor, c.side);
        if (c.eyeKind == CameraShot::kEyePoint)
        {
            EXPECT_EQ(shot->eyePoint.x, 1.0f);
            EXPECT_EQ(shot->eyePoint.z, 3.0f);
        }
        else
            EXPECT_EQ(shot->eyeSpline.GetIndex(), 0);
    }
    // The details of kinds 3 and 4.
    CameraShotsReset();
    // After the eye point 1 2 3 this line gives height offset 80, lead factor 0.5 and focal length
    // 36.
    ASSERT_EQ(Run("ShotCmd 4 7 3 1 2 3 80 0.5 36 4 3 0 0"), kDone);
    EXPECT_EQ(CameraShotSlots::Get(7)->heightOffset, 80.0f);
    EXPECT_EQ(CameraShotSlots::Get(7)->leadFactor, 0.5f);
    // Kind 4 reads eye spline 0, target spline 1, duration 6.5, spline mode 0 and then the focal
    // length.
    ASSERT_EQ(Run("ShotCmd 0 8 4 0 1 6.5 0 18 0"), kDone);
    EXPECT_EQ(CameraShotSlots::Get(8)->duration, 6.5f);
    EXPECT_EQ(CameraShotSlots::Get(8)->eyeSplineMode, 0);
    EXPECT_EQ(CameraShotSlots::Get(8)->targetSpline.GetIndex(), 1);
}

TEST_F(CameraCommands, ShotCmdRefusesLinesItCannotHoldAndReadsMissingTokensAsZero)
{
    // A good shot goes into slot 6 first, so that the refused lines aimed at that slot have
    // something they could wrongly replace.
    ASSERT_EQ(Run("ShotCmd 4 6 2 1 2 3 0 0 5 18 9 0 0 2"), kDone);
    const CameraShot* before = CameraShotSlots::Get(6);
    // Reals count as too large by the range of a float, about 3.4e38. 1e39 would still fit a
    // double, while 1e400 fits neither type.
    const struct
    {
        const char* line;
        const char* why;
    } refused[] = {
        {"ShotCmd 4 6 2 1 2 3 0 0 5 0 9 0 0 2", "focal length 0"},
        {"ShotCmd 4 6 2 1 2 3 0 0 5 -18 9 0 0 2", "negative focal length"},
        {"ShotCmd 2 6 0 0 1 0 18 7.5 3 0 0 100 30", "three keys, two given"},
        {"ShotCmd 2 6 0 0 1 0 18 7.5 -1", "negative key count"},
        {"ShotCmd 3 6 6 0 1 0 18 1 1 0 0", "no target word after the keys"},
        {"ShotCmd 4 50 2 1 2 3 0 0 5 18 9 0 0 2", "slot 50"},
        {"ShotCmd 4 -1 2 1 2 3 0 0 5 18 9 0 0 2", "slot -1"},
        // Reals beyond a float's range, wherever the kind reads one.
        {"ShotCmd 4 6 2 1e39 2 3 0 0 5 18 9 0 0 2", "an eye point beyond range"},
        {"ShotCmd 4 6 2 1 2 3 0 0 1e39 18 9 0 0 2", "a view direction beyond range"},
        {"ShotCmd 4 6 2 1 2 3 0 0 5 18 -1e39 0 0 2", "a shot real beyond range"},
        {"ShotCmd 4 6 2 1 2 3 0 0 5 18 9 0 1e400 2", "an up vector beyond range"},
        {"ShotCmd 4 6 3 1 2 3 1e39 0.5 36 4 3 0 0", "a height offset beyond range"},
        {"ShotCmd 4 6 3 1 2 3 80 1e39 36 4 3 0 0", "a lead factor beyond range"},
        {"ShotCmd 0 6 4 0 1 1e39 0 18 0", "a duration beyond range"},
        {"ShotCmd 2 6 0 0 1 0 18 7.5 2 0 0 1e39 30", "a key time beyond range"},
        {"ShotCmd 2 6 0 0 1 0 18 7.5 2 0 0 100 -1e39", "a key value beyond range"},
        {"ShotCmd 2 6 0 0 1 0 18 1e39 2 0 0 100 30", "a shot real beyond range before good keys"},
    };
    for (const auto& r : refused)
    {
        EXPECT_EQ(Run(r.line), kFailed) << r.why;
        // Compares pointers: the slot must still hold the same shot object as before the refused
        // line.
        EXPECT_EQ(CameraShotSlots::Get(6), before) << r.why;
    }
    // Some of these lines fail only after good keys have been read, such as the one without its
    // target word. They must leave no curve behind, since a stage has a limited number of them and
    // the loop at the end of this test needs the full number.
    EXPECT_EQ(CameraShotCurveCount(), 0);
    // Kinds outside 0-7 are ignored.
    EXPECT_EQ(Run("ShotCmd 4 6 8 1 2 3 0 0 5 18 9 0 0 2"), kDone);
    // An unknown kind answers kDone, unlike the refused lines, so only the unchanged slot shows
    // that nothing was stored.
    EXPECT_EQ(CameraShotSlots::Get(6), before);

    // A shorter line after a longer one: its missing up vector reads 0 (the world's up), not the
    // tokens the longer line left behind.
    ASSERT_EQ(Run("ShotCmd 4 6 2 1 2 3 0 0 5 18"), kDone);
    // The line ends right after focal length 18. Its up vector reads as 0 0 0, which has no
    // direction, and the world's up takes its place.
    EXPECT_NEAR(CameraShotSlots::Get(6)->up.y, 1.0f, 1e-6f);
    EXPECT_EQ(CameraShotSlots::Get(6)->shotReal, 0.0f);
    // Spline numbers the level's database lacks give no spline.
    ASSERT_EQ(Run("ShotCmd 0 2 0 40 1 99 18 1 0"), kDone);
    // The database holds only splines 0 and 1, so 40 for the eye and 99 for the path both miss.
    // The line is still accepted and the shot stored, with index -1 in both places.
    EXPECT_EQ(CameraShotSlots::Get(2)->eyeSpline.GetIndex(), -1);
    EXPECT_EQ(CameraShotSlots::Get(2)->path.GetIndex(), -1);

    // The twelfth key curve of a stage is refused with its line.
    for (int32_t i = 0; i < kCameraShotCurveMax; ++i)
        ASSERT_EQ(Run("ShotCmd 2 " + std::to_string(i) + " 0 0 1 0 18 1 1 0 5"), kDone);
    // The loop has used up the curves, so a good line now fails. Slot 20 has held nothing so far
    // in this test, and null there shows that no shot is left without its curve.
    EXPECT_EQ(Run("ShotCmd 2 20 0 0 1 0 18 1 1 0 5"), kFailed);
    EXPECT_EQ(CameraShotSlots::Get(20), nullptr);
}

// ---- LaunchShotCmd --------------------------------------------------------------------------------

TEST_F(CameraCommands, LaunchShotCmdCutsToAShotAndBackToTheFollowCamera)
{
    MakeCameras();
    // Making the cameras already puts the follow camera in charge, without a command.
    EXPECT_EQ(TsCameraRegistry::GetCurrentCameraId(), mProfile->followCamera);
    ASSERT_EQ(Run("ShotCmd 0 2 4 0 1 4 1 18 0"), kDone);
    CameraShot* shot = CameraShotSlots::Get(2);

    // After form 0 and mode 1 come the slot and two starting points in percent: 50 is stored as
    // 0.5 and 25 as 0.25.
    ASSERT_EQ(Run("LaunchShotCmd 0 1 2 50 25"), kDone);
    EXPECT_EQ(TsCameraRegistry::GetCurrentCameraId(), mProfile->secondCamera);
    EXPECT_EQ(Second()->GetShot(), shot);
    EXPECT_EQ(shot->startProgress, 0.5f);
    EXPECT_EQ(shot->secondStart, 0.25f);
    const int32_t active = TsCameraRegistry::GetActiveCount();
    EXPECT_EQ(active, 1) << "the follow camera rests";

    // The shot already playing on the current second camera is left alone.
    shot->startProgress = 0.9f;
    // The test itself wrote 0.9 into the shot as a mark. A real launch would overwrite it with 0.1
    // from this line's first 10.
    ASSERT_EQ(Run("LaunchShotCmd 0 1 2 10 10"), kDone);
    EXPECT_EQ(shot->startProgress, 0.9f);
    // Lines of another form, other modes and empty slots change nothing.
    for (const char* line : {"LaunchShotCmd 1 0", "LaunchShotCmd 0 2", "LaunchShotCmd 0 1 30 0 0"})
    {
        // The three lines have form 1, mode 2 and the empty slot 30. They answer kDone, so the
        // camera that stays current is the real check.
        EXPECT_EQ(Run(line), kDone) << line;
        EXPECT_EQ(TsCameraRegistry::GetCurrentCameraId(), mProfile->secondCamera) << line;
    }

    // Mode 0 needs no slot. It makes the follow camera current and puts the second one to rest, so
    // the active count stays at 1.
    ASSERT_EQ(Run("LaunchShotCmd 0 0"), kDone);
    EXPECT_EQ(TsCameraRegistry::GetCurrentCameraId(), mProfile->followCamera);
    EXPECT_EQ(TsCameraRegistry::GetActiveCount(), 1);
    // Once the follow camera is current the same shot starts again from the new values.
    ASSERT_EQ(Run("LaunchShotCmd 0 1 2 10 10"), kDone);
    // The same line that was ignored above now takes effect, because the second camera was no
    // longer current: 10 percent is stored as 0.1.
    EXPECT_EQ(shot->startProgress, 0.1f);
    EXPECT_EQ(TsCameraRegistry::GetCurrentCameraId(), mProfile->secondCamera);
}

// ---- ScenaricCamera ---------------------------------------------------------------------------------

TEST_F(CameraCommands, ScenaricCameraHandsTheFollowCameraAFramingOfAMarkOrAnActor)
{
    MakeCameras();
    // No mark is called "nowhere". The line fails, and action 0 below shows that no framing was
    // begun.
    EXPECT_EQ(Run("ScenaricCamera 0 6 0 1 nowhere 0 0 0 0 0 0 0 0 0 0"), kFailed);
    EXPECT_EQ(CameraFollowGetModule().action, 0);

    // The mark "drop" stands at (50, 0, 60) facing -x.
    ASSERT_EQ(Run("ScenaricCamera 0 6 0 1 drop 1 20 1 400 1 150 0 0 0 0"), kDone);
    // Values after the mark's name come in pairs of a switch and a number. "1 20" sets the pitch
    // and "1 400" the distance; a pair "0 0" is switched off.
    EXPECT_EQ(CameraFollowGetModule().action, 6);
    const CameraFollowState& s = Follow()->GetState();
    EXPECT_EQ(s.targetKind, CameraFollowPlacement::kTargetPoint);
    EXPECT_EQ(s.targetPoint.x, 50.0f);
    EXPECT_EQ(s.targetPoint.z, 60.0f);
    EXPECT_EQ(s.pitchTarget, 20.0f);
    EXPECT_EQ(s.distanceTarget, 400.0f);

    // With a form above 0 an actor of a slot takes the mark's place.
    TsActor* actor = Create("framed");
    ASSERT_NE(actor, nullptr);
    ScenarioActorSlots::Set(5, actor);
    // Action 0 ends the framing of the mark, so that the next line starts from a follow camera
    // without an action.
    ASSERT_EQ(Run("ScenaricCamera 0 0 0"), kDone);
    // The line still names the mark "drop", but form 1 and the closing pair "1 5" choose the actor
    // in slot 5 instead.
    ASSERT_EQ(Run("ScenaricCamera 1 6 0 1 drop 0 0 0 0 0 0 0 0 1 5"), kDone);
    EXPECT_EQ(Follow()->GetState().targetKind, CameraFollowPlacement::kTargetActor);
    ASSERT_EQ(Run("ScenaricCamera 0 0 0"), kDone);
    EXPECT_EQ(CameraFollowGetModule().action, 0);

    // Without a current camera the mark is not framed.
    EXPECT_EQ(TsCameraRegistry::RemoveCamera(mProfile->followCamera), 0);
    mProfile->followCamera = -1;
    ASSERT_EQ(TsCameraRegistry::GetCurrentCameraId(), -1);
    EXPECT_EQ(Run("ScenaricCamera 0 6 0 1 drop 0 0 0 0 0 0 0 0 0 0"), kFailed);
}

// Neither line gives the action a target. One update is then enough to end it, even with a
// duration of 1.5 seconds, and the hero's presets reach the follow camera again.
TEST_F(CameraCommands, ScenaricCameraActionsOneAndTwoWithNothingToMoveEndAndLetTheHeroCrouch)
{
    MakeCameras();
    HbGameClock* clock = HbGameClock::Instance();
    ASSERT_NE(clock, nullptr);
    const struct
    {
        const char* line;
        const char* why;
    } lines[] = {
        {"ScenaricCamera 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0", "action 1"},
        {"ScenaricCamera 0 2 1.5 0 0 0 0 0 0 0 0 0 0 0 0", "action 2 with a duration"},
    };
    for (const auto& l : lines)
    {
        SCOPED_TRACE(l.why);
        ASSERT_EQ(Run(l.line), kDone);
        // No game loop runs here, so the test moves the clock by hand. The step is in seconds, the
        // game time in ticks of the performance counter, and both have to advance by the same
        // sixtieth of a second.
        clock->mStepSeconds = 1.0f / 60.0f;
        clock->mGameTime += HbPerformanceFrequency() / 60;
        TsCameraRegistry::UpdateActiveCameras();
        EXPECT_EQ(CameraFollowGetModule().action, 0);
        EXPECT_EQ(Follow()->GetState().stickYaw, 1);
        // The hero crouches: the follow camera takes the low framing.
        HeroSetCameraPreset(4);
        // Preset 4 lowers the camera to 90. Preset 1 then brings it back to 130, so the next line
        // of the table starts from the standing framing.
        EXPECT_EQ(Follow()->GetState().height, 90.0f);
        HeroSetCameraPreset(1);
        EXPECT_EQ(Follow()->GetState().height, 130.0f);
    }
    // The clock is one object for the whole process, so it goes back to zero for the tests that
    // follow.
    clock->mGameTime = 0;
    clock->mStepSeconds = 0.0f;
}

// ---- Clip planes and fog -----------------------------------------------------------------------------

TEST_F(CameraCommands, SetCameraParamsSetsBothFarPlanesBelowTheSectorsLimit)
{
    MakeCameras();
    const struct
    {
        const char* sector;
        const char* line;
        int answer;
        // The far plane that both cameras should end with, or 0 where the line must leave the
        // planes alone.
        float far;
    } cases[] = {
        {"W1L1S01", "SetCameraParams 0 13999 0", kDone, 14000}, {"W1L1S01", "SetCameraParams 0 14000 0", kFailed, 0},
        {"W2L2S01", "SetCameraParams 0 20000 0", kDone, 30000}, {"W2L1S01", "SetCameraParams 0 29999 0", kDone, 30000},
        {"W2L2S01", "SetCameraParams 0 30000 0", kFailed, 0},   {"W1L1S01", "SetCameraParams 0 100", kDone, 0},
        {"W1L1S01", "SetCameraParams 1 100 0", kDone, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.sector) + " " + c.line);
        // The limit depends on the sector: 14000 in W1L1S01, 30000 in W2L1S01 and W2L2S01. The
        // number in the line is only compared with it. 13999 sets the far plane to 14000 and 20000
        // sets it to 30000, while a number equal to the limit is refused.
        mProfile->sectorId = c.sector;
        for (TsCamera* camera : {static_cast<TsCamera*>(Follow()), static_cast<TsCamera*>(Second())})
        {
            // Near 7 and far 5000 are values that no accepted line produces. Setting them again
            // for each row keeps the result of one row from passing for the next.
            camera->SetNearClipPlane(7.0f);
            camera->SetFarClipPlane(5000.0f);
        }
        EXPECT_EQ(Run(c.line), c.answer);
        for (TsCamera* camera : {static_cast<TsCamera*>(Follow()), static_cast<TsCamera*>(Second())})
        {
            EXPECT_EQ(camera->GetCamera()->farPlane, c.far > 0 ? c.far : 5000.0f);
            // An accepted line also pulls the near plane in to 1, although it names no near
            // distance.
            EXPECT_EQ(camera->GetCamera()->nearPlane, c.far > 0 ? 1.0f : 7.0f);
        }
    }
}

TEST_F(CameraCommands, SetFogParamsSetsTheFogOfBothCameras)
{
    MakeCameras();
    // After form 0 come the fog mode, the switch, the colour with its alpha, and the start and end
    // distances. The camera's fog type is the mode plus one, so mode 0 is stored as type 1.
    ASSERT_EQ(Run("SetFogParams 0 0 1 10 20 30 255 500 900"), kDone);
    for (TsCamera* camera : {static_cast<TsCamera*>(Follow()), static_cast<TsCamera*>(Second())})
    {
        EXPECT_EQ(camera->IsFogEnabled(), 1);
        EXPECT_EQ(camera->GetFogType(), 1);
        EXPECT_EQ(camera->GetFogColor().red, 10);
        EXPECT_EQ(camera->GetFogColor().blue, 30);
        EXPECT_EQ(camera->GetFogDistance(), 500.0f);
        EXPECT_EQ(camera->GetFogEnd(), 900.0f);
    }
    // In mode 2 the value after the colour is a density, not a distance. That is why 500 from the
    // line before must still be there.
    ASSERT_EQ(Run("SetFogParams 0 2 1 1 2 3 4 0.002 0"), kDone);
    EXPECT_EQ(Second()->GetFogType(), 3);
    EXPECT_FLOAT_EQ(Second()->GetFogDensity(), 0.002f);
    EXPECT_EQ(Second()->GetFogDistance(), 500.0f) << "the exponential modes leave the distance";
    // Off: only the switch.
    ASSERT_EQ(Run("SetFogParams 0 0 0 99 99 99 99 1 1"), kDone);
    EXPECT_EQ(Follow()->IsFogEnabled(), 0);
    // Red is still 1 from the line before, not 99: a line that switches the fog off does not touch
    // the colour.
    EXPECT_EQ(Follow()->GetFogColor().red, 1);
    // Lines of the wrong length or form change nothing.
    ASSERT_EQ(Run("SetFogParams 0 0 1 10 20 30 255 500"), kDone);
    // Both lines ask for fog to be on, one with a value too few and one with form 1. The fog
    // staying off shows that they were ignored.
    ASSERT_EQ(Run("SetFogParams 1 0 1 10 20 30 255 500 900"), kDone);
    EXPECT_EQ(Follow()->IsFogEnabled(), 0);
}

// ---- Lines of any tokens --------------------------------------------------------------------------

TEST_F(CameraCommands, RandomCameraLinesKeepTheScenarioCameraFinite)
{
    MakeCameras();
    // Fills slot 0 with a good shot, so that LaunchShotCmd has something to play before a random
    // ShotCmd succeeds. Launches and shots both draw their slots from 0 to 3 and so keep meeting.
    ASSERT_EQ(Run("ShotCmd 2 0 4 0 1 1 1 18 0"), kDone);
    // The hero that the shots of the paths and of the hero's targets follow, for the second half.
    TsActor* hero = Create("walker");
    ASSERT_NE(hero, nullptr);
    const Vector place = {30, 0, -40};
    hero->SetPosition(&place);
    // Each line starts as its command expects, so that the tokens after reach the shots.
    const char* const commands[] = {"ShotCmd",       "ShotCmd",         "ShotCmd",      "LaunchShotCmd",
                                    "LaunchShotCmd", "SetCameraParams", "SetFogParams", "ScenaricCamera"};
    // Mixes useful values with edge cases: slots just inside and outside the range (49 and 50),
    // the limits of a 32-bit integer, reals too large for a float, nan, inf and plain words.
    const char* const tokens[] = {"0",    "1",   "2",          "3",           "4",    "5",      "6",     "7",    "8",
                                  "-1",   "49",  "50",         "18",          "0.5",  "1e30",   "-1e30", "nan",  "inf",
                                  "text", "100", "2147483647", "-2147483648", "drop", "0.0001", "1e39",  "-1e39"};
    // The seed is fixed, so each run draws the same numbers and a failure can be repeated; the
    // trace below prints the line that caused it.
    std::mt19937 random(20260);
    int32_t launched = 0;
    HbGameClock* clock = HbGameClock::Instance();
    for (int32_t line = 0; line < 1500; ++line)
    {
        const std::string command = commands[random() % std::size(commands)];
        std::string text = command;
        if (command == "ShotCmd")
            text += " " + std::to_string(random() % 5) + " " + std::to_string(random() % 4) + " " +
                    std::to_string(random() % 9);
        else if (command == "LaunchShotCmd")
            text += " 0 " + std::to_string(random() % 2) + " " + std::to_string(random() % 4);
        // From 0 to 29 further tokens, so lines come out both too short and too long for their
        // command.
        const int32_t count = int32_t(random() % 30);
        for (int32_t i = 0; i < count; ++i)
            text += std::string(" ") + tokens[random() % std::size(tokens)];
        SCOPED_TRACE(text);
        // The first 750 lines run without a hero and the rest with one, so shots that follow him
        // are tried both ways.
        if (line == 750)
            mWorld->SetHero(hero);
        // The answer is not checked, because a random line may rightly be done or refused. What
        // counts is the camera after it.
        Run(text);
        clock->mStepSeconds = 1.0f / 30.0f;
        clock->mGameTime += HbPerformanceFrequency() / 30;
        TsCameraRegistry::UpdateActiveCameras();
        launched += TsCameraRegistry::GetCurrentCameraId() == mProfile->secondCamera ? 1 : 0;
        GeScenaricCamera* second = Second();
        ASSERT_NE(second, nullptr);
        // Called directly rather than left to the update, so the second camera's placement is also
        // checked in frames where the follow camera is current.
        second->ApplyPlacement();
        const Matrix* view = ::Frame::GetWorldMatrix(second->GetEngineFrame());
        ASSERT_TRUE(std::isfinite(second->GetProgress()));
        for (const Vector& v : {view->right, view->up, view->at, view->pos})
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
    // Guards against a test that proves nothing: if hardly any launch worked, finite values would
    // say little about the shots. More than 300 of the 1500 frames must have the second camera
    // current.
    EXPECT_GT(launched, 300) << "frames the shots played";
    mWorld->SetHero(nullptr);
    clock->mGameTime = 0;
    clock->mStepSeconds = 0.0f;
}

// ---- A level script plays a shot ---------------------------------------------------------------------

TEST_F(CameraCommands, ALevelScriptPlaysAShotAlongItsSplineAndTheFollowCameraTakesOver)
{
    // Three upright panels side by side at z = 0 and a floor; the shot's eye slides along x at
    // z = -500 while it looks at a spline sliding the same way at z = 0.
    const std::vector<Quad> quads = {
        {{Vector{-300, -100, 0}, Vector{-100, -100, 0}, Vector{-100, 300, 0}, Vector{-300, 300, 0}},
         {200, 40, 40, 255}},
        {{Vector{-100, -100, 0}, Vector{100, -100, 0}, Vector{100, 300, 0}, Vector{-100, 300, 0}}, {40, 200, 60, 255}},
        {{Vector{100, -100, 0}, Vector{300, -100, 0}, Vector{300, 300, 0}, Vector{100, 300, 0}}, {40, 60, 200, 255}},
        {{Vector{-800, -100, -800}, Vector{800, -100, -800}, Vector{800, -100, 800}, Vector{-800, -100, 800}},
         {120, 120, 110, 255}},
    };
    World* world = cameratest::MakeQuadWorld(quads);
    ASSERT_NE(world, nullptr);
    // The level's own world is kept here and put back before the test's world is destroyed, so the
    // level does not point at a freed one.
    World* previous = mLevel->GetMainWorld();
    mLevel->SetMainWorld(world);
    TsActor* hero = Create("walker");
    ASSERT_NE(hero, nullptr);
    const Vector start = {0, 0, -200};
    hero->SetPosition(&start);
    mWorld->SetHero(hero);

    const std::string shots = mDirectory + "/shots.scr";
    // The shot goes into slot 1 with eye spline 0, target spline 1 and a duration of 2 seconds;
    // the launch starts it at 0 percent. The temporary stream closes the file before the script is
    // run.
    std::ofstream(shots) << "ShotCmd 0 1 4 0 1 2.0 1 18 0\nLaunchShotCmd 0 1 1 0 0\n";
    Declare("SHOTS_SCR", shots);
    // Exec answers with an error text, so an empty string means that the script ran through.
    // CreateCameras reaches the CameraStage that SetUp made current.
    ASSERT_EQ(Exec("LoadCinematicSplines('LEVEL_SDB')\nCreateCameras()\n"), "");
    // The follow camera settles behind the hero before the shot.
    HbGameClock* clock = HbGameClock::Instance();
    ASSERT_NE(clock, nullptr);
    const int64_t step = HbPerformanceFrequency() / 30;
    // One frame of a thirtieth of a second: the clock moves first, then the active cameras read
    // it. A camera at rest is not among them and stays where it was.
    auto Tick = [&]
    {
        clock->mStepSeconds = 1.0f / 30.0f;
        clock->mGameTime += step;
        TsCameraRegistry::UpdateActiveCameras();
    };
    for (int32_t i = 0; i < 60; ++i)
        Tick();
    CameraFollow* follow = Follow();
    ASSERT_NE(follow, nullptr);
    // A copy, not a reference, since the follow camera's state changes later and this resting
    // place is compared with it twice.
    const Vector before = follow->GetState().position;
    ASSERT_EQ(Exec("RunScript('SHOTS_SCR')\n"), "");
    GeScenaricCamera* second = Second();
    ASSERT_EQ(TsCameraRegistry::GetCurrentCameraId(), mProfile->secondCamera);
    // The same colour, as 0xFF203040, is what colourAt returns below for a ray that hits no quad.
    second->SetClearColor({0x20, 0x30, 0x40, 0xFF});

    WRenderer* renderer = WRenderer::Instance();
    // The frames add up from one moment to the next: 1, 30 and 70 ticks. A shot of 2 seconds takes
    // 60 ticks, so progress is 1/60, then 0.5, and stops at 1 although ten more ticks follow.
    const struct
    {
        const char* name;
        int32_t frames;
        float progress;
    } moments[] = {{"start", 1, 1.0f / 60.0f}, {"middle", 29, 0.5f}, {"end", 40, 1.0f}};
    auto* splines = HbCastTo<TsSplineDataBase>(mWorld->GetCinematicSplines());
    ASSERT_NE(splines, nullptr);
    // Far below any x on the spline, so the first moment passes the check for movement.
    float lastX = -1e9f;
    for (const auto& moment : moments)
    {
        SCOPED_TRACE(moment.name);
        for (int32_t i = 0; i < moment.frames; ++i)
            Tick();
        const Matrix* view = ::Frame::GetWorldMatrix(second->GetEngineFrame());
        EXPECT_NEAR(second->GetProgress(), moment.progress, 1e-4f);
        Vector eye;
        // The expected eye comes straight from the spline at the expected progress, not from the
        // camera's own progress, so the two checks do not lean on each other.
        SplineCurve::FindPosition(splines->GetSpline(0)->spline, kSplineModeUniform, moment.progress, &eye, nullptr);
        EXPECT_NEAR(view->pos.x, eye.x, 0.01f);
        EXPECT_NEAR(view->pos.z, -500.0f, 0.5f);
        EXPECT_GT(view->pos.x, lastX) << "moves along the spline";
        lastX = view->pos.x;
        for (int32_t frame = 0; frame < 2; ++frame)
        {
            ASSERT_EQ(renderer->BeginFrame(), 1);
            renderer->UpdateFrame();
            renderer->RenderScene();
            renderer->EndFrame();
        }
        int32_t width = 0, height = 0;
        const std::vector<uint32_t> pixels = renderertest::RendererTest::ReadViewport(&width, &height);
        ASSERT_GT(width, 0);
        const Camera* camera = second->GetCamera();
        auto colourAt = [&](float px, float py) -> uint32_t
        {
            // Turns a pixel into a point on the view window, from -1 to 1 times its half size. The
            // sign is flipped because the camera's right axis points to the left of the picture:
            // at px = 0, sx is plus the window's half width. At py = 0, sy is plus the half
            // height, the top edge.
            const float sx = -(px / float(width) * 2.0f - 1.0f) * camera->viewWindow.x;
            const float sy = -(py / float(height) * 2.0f - 1.0f) * camera->viewWindow.y;
            const Vector ray = {view->at.x + sx * view->right.x + sy * view->up.x,
                                view->at.y + sx * view->right.y + sy * view->up.y,
                                view->at.z + sx * view->right.z + sy * view->up.z};
            // The ray is built as the view direction plus offsets across it, so it advances by one
            // unit of depth per unit of its parameter. The near plane can thus be passed on as it
            // is.
            const uint32_t colour = cameratest::FirstQuadColour(quads, view->pos, ray, camera->nearPlane);
            return colour ? colour : 0xFF203040u;
        };
        const std::vector<uint32_t> expected =
            framecheck::EdgeTolerantReference(width, height, pixels, colourAt, {-1.0f, 0.0f, 1.0f});
        // CheckFrame reports a mismatch as text, so an empty string means that the picture matched
        // the reference.
        EXPECT_EQ(
            framecheck::CheckFrame(std::string("scenario-shot-") + moment.name, width, height, pixels, expected, 6),
            "");
    }
    EXPECT_EQ(second->GetProgress(), 1.0f);

    // Back to the follow camera: the hero did not move, so it goes on from where it rested.
    ASSERT_EQ(Run("LaunchShotCmd 0 0"), kDone);
    ASSERT_EQ(TsCameraRegistry::GetCurrentCameraId(), mProfile->followCamera);
    Tick();
    const Vector after = follow->GetState().position;
    // The follow camera took no updates while the shot played, so after one tick it must lie
    // within one unit of its old place.
    EXPECT_LT(std::hypot(after.x - before.x, after.y - before.y, after.z - before.z), 1.0f);
    // The hero walked on 120 during a second shot: the camera eases after him, never further in a
    // frame than he went, and comes to rest behind him.
    ASSERT_EQ(Run("LaunchShotCmd 0 1 1 0 0"), kDone);
    // 70 ticks outlast the shot's 2 seconds, so the hero is moved once the shot is over and while
    // the follow camera still rests.
    for (int32_t i = 0; i < 70; ++i)
        Tick();
    const Vector walked = {0, 0, -80};
    hero->SetPosition(&walked);
    ASSERT_EQ(Run("LaunchShotCmd 0 0"), kDone);
    // Measured from the place where the camera rested, so a jump in the very first tick would
    // count towards the largest step.
    Vector last = follow->GetState().position;
    float largest = 0.0f;
    for (int32_t i = 0; i < 90; ++i)
    {
        Tick();
        const Vector p = follow->GetState().position;
        largest = std::max(largest, std::hypot(p.x - last.x, p.y - last.y, p.z - last.z));
        last = p;
    }
    // The hero went from z = -200 to -80, which is 120; one unit is allowed on top.
    EXPECT_LE(largest, 120.0f + 1.0f);
    // After 90 ticks, 3 seconds, the camera must have moved along z by the hero's 120, give or
    // take 2, which restores its old distance behind him.
    EXPECT_NEAR(last.z - before.z, 120.0f, 2.0f);

    mWorld->SetHero(nullptr);
    // The order matters: the world lets go of the hero, the level gets its own world back, and
    // only then is the test's world destroyed.
    mLevel->SetMainWorld(previous);
    World::Destroy(world);
    clock->mGameTime = 0;
    clock->mStepSeconds = 0.0f;
}
} // namespace
} // namespace scenarictest
