// The follow camera's actions, a level script's and the hero's (the ladder's look along it, the aim's turn), sent
// through the camera's placement operation in orders drawn at random by seed and cut at random frames by one another,
// by the hero's aim and crouch, by the pad's turn behind and by the stick. Beside the game a small model says which
// action runs after each deed; whenever none runs the player's mouse (or pad) turns and pitches the view as far as
// asked, at 1/60 s and at the drives' 1/15 s.
#include "ingamecamera.h"

#include "dinput8testhooks.h"
#include "frame.h"
#include "gameplay_fixture.h"
#include "hbinputmanager.h"
#include "scriptworld_fixture.h"
#include "tsdummyactor.h"
#include "uisupport.h"
#include "w3dlevel.h"
#include "win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace cameraholds_test
{
namespace
{
using P = CameraFollowPlacement;

constexpr float kPi = 3.14159265f;

struct PadInput
{
    int32_t on = 0;
    float stick[2] = {0.0f, 0.0f};
    bool behind = false;
};
PadInput gPad;

/// The camera's input: the game's own mouse (the input manager's) without a pad; with one, the
/// pad's right stick and its turn behind as the test pushes them.
CameraFollowHooks Hooks(bool pad)
{
    CameraFollowHooks hooks;
    hooks.padPresent = [] { return gPad.on; };
    if (pad)
        hooks.stick = [](int32_t, float out[2])
        {
            out[0] = gPad.stick[0];
            out[1] = gPad.stick[1];
        };
    hooks.action = [](const char* name) { return gPad.behind && std::string(name) == "CAMERA_BEHIND" ? 1 : 0; };
    hooks.target = [](Vector*) { return 0; };
    return hooks;
}

/// Which action runs, as the camera's rules say: 0 none, 1 to 6 an action sent, 7 the aim's turn.
struct Model
{
    int32_t running = 0;
    /// What the running action took from the player: the heading (a direction or a target given), the pitch.
    bool holdsYaw = false, holdsPitch = false;
    int32_t preset = 1;
    bool zoomed = false;
    bool pad = false;

    /// The preset's zoom, when it takes effect: a change of zoom starts the aim's turn.
    void Take(int32_t p)
    {
        if (p == 6)
            return;
        const bool zoom = p == 2 || p == 3 || p == 7;
        if (zoom != zoomed)
        {
            zoomed = zoom;
            running = 7;
        }
    }
    /// An action ended as action 0 ends one: the current preset taken again.
    void End()
    {
        running = 0;
        Take(preset);
    }
    void Preset(int32_t p)
    {
        if (p == preset)
            return;
        preset = p;
        if (p == 1 || p == 4)
        {
            if (running == 0 || running == 7)
                Take(p);
        }
        else if (p != 6)
        {
            if (running >= 1 && running <= 3)
                running = 0;
            if (running < 4 || running > 6)
                Take(p);
        }
    }
    /// The answer the camera gives.
    int32_t Act(int32_t action, bool moves, bool duration, bool target, bool direction, bool pitch)
    {
        if (running == 0 && ((zoomed && action != 4) || action == 0))
            return 1;
        running = action;
        holdsYaw = direction || action == 6;
        holdsPitch = pitch;
        if (action == 0 || action == 5)
        {
            End();
            return 1;
        }
        if ((action == 6 && !target) || (action == 2 && !duration))
        {
            End();
            return 0;
        }
        if ((action == 1 || action == 2) && !moves)
            End();
        return 1;
    }
    /// The stick moved: actions 1 and 2 end; the mouse's move up or down takes the aim's turn over,
    /// also one their end started.
    void Stick(bool pitched)
    {
        if (running == 1 || running == 2)
            End();
        if (running == 7 && !pad && pitched)
            running = 0;
    }
    /// Long enough for every transition and action 2's duration: 1 and 2 end, the aim's turn ends (also one
    /// their end started).
    void Settled()
    {
        if (running == 1 || running == 2)
            End();
        if (running == 7)
            running = 0;
    }
};

class FollowCameraHolds : public scriptworldtest::ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        gPad = PadInput{};
        mLevel->SetMainWorld(nullptr);
        mHero = new TsDummyActor();
        mHero->AddRef();
        const Vector at = {0, 0, 0};
        mHero->SetPosition(&at);
        // The game's own mouse: the input manager's, fed by the injected input through a window
        // with the focus on a desktop 1024 wide, 768 high.
        const CameraFollowHooks hooks = Hooks(false);
        CameraFollowSetHooks(&hooks);
        dinput8test::UseSource(dinput8test::Source::Injected);
        Window().instance = GetModuleHandleA(nullptr);
        Window().active = 1;
        Window().desktop = RECT{0, 0, 1024, 768};
        SetFocus(Window().window);
        HbInputManager* manager = HbInputManager::Instance();
        ASSERT_EQ(manager->InitDirectInput(), 0);
        ASSERT_EQ(manager->CreateController(1, "Mouse"), 1);
        mInput.Frame();
    }
    void TearDown() override
    {
        if (mCamera)
            mCamera->Release();
        if (mHero)
            mHero->Release();
        CameraFollowSetHooks(nullptr);
        mLevel->SetMainWorld(mWallWorld);
        ScriptWorldTest::TearDown();
    }

    void NewCamera(bool pad)
    {
        gPad = PadInput{};
        gPad.on = pad ? 1 : 0;
        const CameraFollowHooks hooks = Hooks(pad);
        CameraFollowSetHooks(&hooks);
        if (mCamera)
            mCamera->Release();
        mCamera = CameraFollow::Create();
        ASSERT_NE(mCamera, nullptr);
        mCamera->AddRef();
        CameraFollowPlacement follow;
        follow.actor = mHero;
        mCamera->SetPlacement(&follow);
    }
    void Step()
    {
        mInput.Frame();
        mClock.Step(mDt);
        mCamera->ApplyPlacement();
    }
    /// What the player sees: the view's heading (degrees from +z toward +x) and pitch (down).
    float Heading() const
    {
        const Matrix* m = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame());
        return std::atan2(m->at.x, m->at.z) * 180.0f / kPi;
    }
    float Pitch() const
    {
        const Matrix* m = ::Frame::GetWorldMatrix(mCamera->GetEngineFrame());
        return std::asin(std::clamp(-m->at.y, -1.0f, 1.0f)) * 180.0f / kPi;
    }
    /// Frames run for the seconds, the heading's turn over them summed frame by frame.
    float Run(float seconds)
    {
        float turned = 0.0f, last = Heading();
        for (int32_t i = 0; i < int32_t(std::lround(seconds / mDt)); ++i)
        {
            Step();
            const float now = Heading();
            turned += std::remainder(now - last, 360.0f);
            last = now;
        }
        return turned;
    }

    gameplaytest::GameClock mClock;
    uitest::InjectedInput mInput;
    TsDummyActor* mHero = nullptr;
    CameraFollow* mCamera = nullptr;
    float mDt = 1.0f / 60.0f;
};

TEST_F(FollowCameraHolds, WhenNoActionRunsTheMouseAndThePadTurnAndPitchTheViewAsFarAsAsked)
{
    int32_t judged = 0, cut = 0;
    for (uint32_t seed = 1; seed <= 64; ++seed)
        for (const float dt : {1.0f / 60.0f, 1.0f / 15.0f})
        {
            std::mt19937 random(seed);
            const auto draw = [&random](int32_t n) { return int32_t(random() % uint32_t(n)); };
            Model model;
            model.pad = seed % 4 == 0;
            mDt = dt;
            NewCamera(model.pad);
            if (HasFatalFailure())
                return;
            Run(1.0f);
            std::string history;
            for (int32_t deed = 0; deed < 30; ++deed)
            {
                const int32_t before = model.running;
                const bool wasZoomed = model.zoomed;
                bool settle = false;
                std::string what;
                const int32_t kind = draw(10);
                if (kind < 5)
                {
                    // An action, a level script's (1 to 6) or the hero's (the ladder's look along it, then 0): each
                    // value given moves the view well away from where it is, so that it takes frames to arrive.
                    CameraFollowPlacement a;
                    a.kind = P::kAction;
                    a.action = draw(7);
                    const int32_t given = draw(16);
                    const float heading = (Heading() + 40.0f + float(draw(140))) * kPi / 180.0f;
                    if (given & 1)
                    {
                        a.given |= P::kGivenDirection;
                        a.direction[0] = std::sin(heading), a.direction[2] = std::cos(heading);
                    }
                    if (given & 2)
                        a.given |= P::kGivenPitch, a.pitch = Pitch() > 10.0f ? -15.0f : 35.0f;
                    if (given & 4)
                        a.given |= P::kGivenDistance,
                            a.distance = mCamera->GetState().currentDistance > 300.0f ? 120.0f : 520.0f;
                    if (given & 8)
                        a.given |= P::kGivenHeight,
                            a.height = mCamera->GetState().currentHeight > 120.0f ? 40.0f : 220.0f;
                    const bool duration = draw(4) != 0;
                    if (duration)
                        a.given |= P::kGivenDuration, a.duration = 0.5f + float(draw(3)) * 0.5f;
                    const bool target = a.action == 6 && draw(4) != 0;
                    if (target)
                    {
                        a.targetKind = P::kTargetPoint;
                        a.targetPoint[0] = 400.0f * std::sin(heading), a.targetPoint[2] = 400.0f * std::cos(heading);
                    }
                    const int32_t answer =
                        model.Act(a.action, (given & 15) != 0, duration, target, given & 1, given & 2);
                    EXPECT_EQ(mCamera->Action(a), answer) << history;
                    what = "action " + std::to_string(a.action) + " given " + std::to_string(a.given) +
                           (target ? " at a point" : "");
                }
                else if (kind < 7)
                {
                    // The hero aims, stops, crouches, stands, or his state asks for another framing.
                    const int32_t presets[] = {1, 2, 3, 4, 6, 7};
                    CameraFollowPlacement p;
                    p.kind = P::kPreset;
                    p.preset = presets[draw(6)];
                    mCamera->SetPlacement(&p);
                    model.Preset(p.preset);
                    what = "preset " + std::to_string(p.preset);
                }
                else if (kind == 7 && model.pad)
                {
                    // The pad's turn behind, which also turns the view for 0.7 s: judged once it has.
                    gPad.behind = true;
                    Step();
                    gPad.behind = false;
                    if (model.running == 1 || model.running == 2)
                        model.End();
                    settle = true;
                    what = "the pad's turn behind";
                }
                else if (kind == 7)
                {
                    // A move of the mouse up or down in the middle of whatever runs.
                    dinput8test::MouseMotion(0, draw(2) ? 30 : -30);
                    Step();
                    model.Stick(true);
                    what = "a mouse move";
                }
                else
                    what = "nothing";
                // Cut at a random frame: within the next few (nothing that moves has arrived) or long after. The aim
                // turned back before its turn arrived has only what is left of it to go: it may arrive at once.
                settle = settle || draw(3) == 0 || (before == 7 && model.running == 7 && wasZoomed != model.zoomed);
                if (settle)
                {
                    Run(6.0f);
                    model.Settled();
                }
                else
                    for (int32_t i = draw(dt < 0.05f ? 6 : 2); i > 0; --i)
                        Step();
                history += "\n  " + what + (settle ? ", then 6 s" : "") + " (model: " + std::to_string(before) +
                           " -> " + std::to_string(model.running) + ")";
                const std::string trace =
                    (testing::Message() << "seed " << seed << " at " << 1.0f / dt << " frames a second" << history)
                        .GetString();
                ASSERT_EQ(CameraFollowGetModule().action, model.running) << trace;
                ASSERT_EQ(CameraFollowGetModule().zoomed, model.zoomed ? 1 : 0) << trace;
                // Once no action runs the view is the player's: his move also ends actions 1 and 2 and takes the
                // mouse's share over from the aim's turn. While 3, 4 or 6 frames the view for the script, what it
                // did not take is his: the heading unless it was given a direction or a target, the pitch unless it
                // was given one.
                bool freeYaw = true, freePitch = true;
                if (model.running >= 3 && model.running <= 6)
                    freeYaw = !model.holdsYaw, freePitch = !model.holdsPitch;
                // Judged after every other deed or so: what runs is otherwise cut by the next deed.
                if ((!freeYaw && !freePitch) || (model.running == 7 && model.pad) || draw(2) == 0)
                    continue;
                cut += before != 0 && model.running == 0;
                ++judged;
                // The view as the last deed left it drawn (action 5 places it in the next frame).
                Step();
                if (!model.pad)
                {
                    const float pitch = Pitch();
                    const int32_t up = pitch > 10.0f ? -1 : 1;
                    // 60 counts up or down, toward the middle; 120 left or right. Asked at the rates of the lens the
                    // frame that reads the move has (the move may end an action whose end aims or stops aiming).
                    const int32_t dx = freeYaw ? (draw(2) ? 120 : -120) : 0;
                    const int32_t dy = freePitch ? 60 * up : 0;
                    const float heading = Heading();
                    dinput8test::MouseMotion(dx, dy);
                    Step();
                    model.Stick(dy != 0);
                    const float pitchAsked = CameraFollowGetModule().pitchRate * float(dy) / 768.0f;
                    const float slowing = model.zoomed ? 1.0f : 0.085f;
                    const float turnAsked = -0.41f * CameraFollowGetModule().yawRate * float(dx) / 1024.0f / slowing;
                    const float pitched = Pitch() - pitch;
                    const float turned = std::remainder(Heading() - heading, 360.0f) + Run(4.0f);
                    if (freePitch)
                    {
                        EXPECT_NEAR(pitched, pitchAsked, 0.02f * std::fabs(pitchAsked)) << trace;
                    }
                    if (freeYaw)
                    {
                        EXPECT_NEAR(turned, turnAsked, 0.02f * std::fabs(turnAsked)) << trace;
                    }
                }
                else
                {
                    // The pad's stick ends actions 1 and 2; the aim's turn their end may start holds it
                    // until the turn arrives (it is pushed for as long as the player wants: nothing is
                    // lost), so it is judged once no action runs.
                    if (model.running == 1 || model.running == 2)
                    {
                        gPad.stick[1] = 0.1f;
                        Step();
                        gPad.stick[1] = 0.0f;
                        model.Stick(true);
                        Run(6.0f);
                        model.Settled();
                        ASSERT_EQ(CameraFollowGetModule().action, 0) << trace;
                    }
                    // Half a second of the stick pushed all the way to a side and half way up or down.
                    const int32_t frames = int32_t(std::lround(0.5f / dt));
                    const float side = freeYaw ? (draw(2) ? 1.0f : -1.0f) : 0.0f;
                    const float from = Pitch();
                    const float toward = freePitch ? (from > 10.0f ? -1.0f : 1.0f) : 0.0f;
                    gPad.stick[0] = side;
                    gPad.stick[1] = -0.5f * toward;
                    const float pitchAsked =
                        CameraFollowGetModule().pitchRate * 0.5f * toward * float(frames) * dt * 60.0f;
                    const float yawRate = CameraFollowGetModule().yawRate;
                    const float turnLeast = 0.41f * std::fabs(yawRate) * float(frames) * dt * 60.0f * 0.5f;
                    const float turned = Run(float(frames) * dt);
                    const float pitched = Pitch() - from;
                    gPad.stick[0] = gPad.stick[1] = 0.0f;
                    if (freePitch)
                    {
                        EXPECT_NEAR(pitched, pitchAsked, 0.05f * std::fabs(pitchAsked)) << trace;
                    }
                    if (freeYaw)
                    {
                        EXPECT_GT(turned * yawRate * side, 0.0f) << "the view turned against the stick" << trace;
                        EXPECT_GT(std::fabs(turned), turnLeast) << trace;
                    }
                    Run(3.0f);
                }
                ASSERT_EQ(CameraFollowGetModule().action, model.running) << trace;
            }
        }
    EXPECT_GT(judged, 300);
    EXPECT_GT(cut, 60) << "actions ended or cut before the mouse was judged";
}

TEST_F(FollowCameraHolds, AnActionThatCutsTheAimsTurnEasesAtItsOwnRate)
{
    // A level script's pitch sent while the hero's aim still eases the view (its turn at a rate of its own) moves
    // the view as the same pitch sent to a view at rest does.
    const auto covered = [this](bool aiming)
    {
        NewCamera(false);
        Run(1.0f);
        if (aiming)
        {
            CameraFollowPlacement aim;
            aim.kind = P::kPreset;
            aim.preset = 2;
            mCamera->SetPlacement(&aim);
            Step();
            Step();
            EXPECT_EQ(CameraFollowGetModule().action, 7);
        }
        CameraFollowPlacement a;
        a.kind = P::kAction;
        a.action = 4;
        a.given = P::kGivenPitch;
        const float from = Pitch();
        a.pitch = from + 20.0f;
        EXPECT_EQ(mCamera->Action(a), 1);
        Run(10.0f / 60.0f);
        return (Pitch() - from) / 20.0f;
    };
    const float atRest = covered(false);
    EXPECT_GT(atRest, 0.3f);
    EXPECT_LT(atRest, 0.7f);
    EXPECT_NEAR(covered(true), atRest, 0.02f);
}

TEST_F(FollowCameraHolds, AnAction2SentWhileAnotherLastsItsDurationRunsItsOwnCourse)
{
    // A level script's timed framing sent while the last one lasts out its duration: the new one
    // moves the view all the way and then lasts its own duration, not what was left of the other's.
    NewCamera(false);
    Run(1.0f);
    const auto timed = [this](float distance)
    {
        CameraFollowPlacement a;
        a.kind = P::kAction;
        a.action = 2;
        a.given = P::kGivenDistance | P::kGivenDuration;
        a.distance = distance;
        a.duration = 1.5f;
        return mCamera->Action(a);
    };
    ASSERT_EQ(timed(520.0f), 1);
    for (float t = 0.0f; mCamera->GetState().transitions != 0 && t < 5.0f; t += 1.0f / 60.0f)
        Step();
    Run(0.2f);
    ASSERT_EQ(CameraFollowGetModule().action, 2) << "the first lasts out its duration";
    ASSERT_EQ(timed(120.0f), 1);
    Run(1.6f);
    EXPECT_EQ(CameraFollowGetModule().action, 2) << "the second ended on what was left of the first's duration";
    Run(4.0f);
    EXPECT_EQ(CameraFollowGetModule().action, 0);
    EXPECT_NEAR(mCamera->GetState().currentDistance, 250.0f, 30.0f) << "its end gives the preset back";
}

} // namespace
} // namespace cameraholds_test
