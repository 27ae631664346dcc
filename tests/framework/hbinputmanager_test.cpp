// Tests of the input manager: binding scripts with controllers, contexts and
// bind lines; the context stack; action look-up; the console commands; bound
// commands; a failing key state; DirectInput missing.
#include "hbcontroller.h"
#include "hbinput_fixture.h"
#include "hbmemoryhook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using hbtest::CountingCommand;
using hbtest::InputFixture;

using HbInputManagerTest = InputFixture;

TEST_F(HbInputManagerTest, ABindingScriptBuildsPerContextTables)
{
    // SetCommandContext pushes its context and each later bind line goes into it, so the order of
    // the lines matters. START is bound in both contexts and ends up in both tables.
    RunBindings("CreateControler 0 Keyboard\n"
                "CreateControler 1 Mouse\n"
                "SetCommandContext Menu\n"
                "bind Keyboard MENU_CHOOSE VK_RETURN CLICK\n"
                "bind Keyboard MENU_UP VK_ESCAPE CLICK\n"
                "bind Keyboard START VK_RETURN CLICK\n"
                "SetCommandContext Game\n"
                "bind Keyboard JUMP VK_SPACE CLICK\n"
                "bind Keyboard START VK_RETURN CLICK\n"
                "bind Keyboard WALK VK_W+VK_LSHIFT DOWN\n"
                "bind Mouse FIRE VK_LBUTTON DOWN\n"
                "bind Joystick LOOK VK_L DOWN\n"
                "bind Keyboard SNEAK VK_S PRESSED\n");
    HbController* keyboard = Manager().GetController(kHbControllerKeyboard);
    HbController* mouse = Manager().GetController(kHbControllerMouse);
    ASSERT_NE(keyboard, nullptr);
    ASSERT_NE(mouse, nullptr);
    // Contexts are numbered in the order they are first named: Menu is 0 and Game is 1, which are
    // also the table indices used below.
    EXPECT_EQ(Manager().GetContextNameCount(), 2);
    EXPECT_EQ(Manager().GetCommandContextName(), "Game");
    EXPECT_EQ(keyboard->GetTableCount(), 2);
    EXPECT_EQ(keyboard->GetTableSize(0), 3); // Menu: MENU_CHOOSE, MENU_UP, START
    EXPECT_EQ(keyboard->GetTableSize(1), 3); // Game: JUMP, START, WALK
    // The mouse has nothing bound in Menu but still has a table for it, since the tables follow
    // the manager's contexts and not the controller's own bindings.
    EXPECT_EQ(mouse->GetTableSize(0), 0);
    EXPECT_EQ(mouse->GetTableSize(1), 1);
    EXPECT_EQ(Manager().FindAction("LOOK"), nullptr);  // no such controller: nothing bound
    EXPECT_EQ(Manager().FindAction("SNEAK"), nullptr); // no such state

    // The context the script left current is live at once. Polled clicks must
    // have been asked while their key was up.
    Frame();
    // These two calls matter beyond their result: asking while the key is up is what lets the next
    // press count as a click.
    EXPECT_EQ(Triggered("START"), 0);
    EXPECT_EQ(Triggered("JUMP"), 0);
    Key(VK_RETURN, true);
    Key(VK_SPACE, true);
    Key('W', true);
    Frame();
    EXPECT_EQ(Triggered("START"), 1);
    EXPECT_EQ(Triggered("JUMP"), 1);
    // MENU_CHOOSE listens to the same key as START but is bound in Menu alone, so it stays quiet
    // while Game is current.
    EXPECT_EQ(Triggered("MENU_CHOOSE"), 0);
    EXPECT_EQ(Triggered("WALK"), 0); // a chord holds only with all its keys
    Key(VK_LSHIFT, true);
    Frame();
    EXPECT_EQ(Triggered("WALK"), 1);
    EXPECT_EQ(Triggered("START"), 0); // held: no second click
}

TEST_F(HbInputManagerTest, ContextsArePushedAndPoppedOnlyFromTheTop)
{
    // Slots 0 and 3 are used to show that slots may be left empty between controllers and that a
    // change of context reaches all that are filled.
    RunBindings("CreateControler 0 Keyboard\n"
                "CreateControler 3 Mouse\n"
                "SetCommandContext MENU\n"
                "bind Keyboard OK VK_RETURN DOWN\n"
                "SetCommandContext GAME\n"
                "bind Keyboard OK2 VK_RETURN DOWN\n");
    // The script left MENU and GAME on the stack, so both are popped to start the test from an
    // empty one.
    ASSERT_EQ(Manager().PopCommandContext("GAME"), 1);
    ASSERT_EQ(Manager().PopCommandContext("MENU"), 1);
    EXPECT_EQ(Manager().GetCommandContextName(), "Default");

    ASSERT_EQ(Manager().PushCommandContext("MENU"), 1);
    ASSERT_EQ(Manager().PushCommandContext("GAME"), 1);
    // MENU is on the stack but under GAME, so the pop is refused and the stack stays as it was.
    EXPECT_EQ(Manager().PopCommandContext("MENU"), 0);
    EXPECT_EQ(Manager().GetCommandContextName(), "GAME");
    EXPECT_EQ(Manager().PopCommandContext("GAME"), 1);
    EXPECT_EQ(Manager().GetCommandContextName(), "MENU");
    // MENU was named first and so has id 0. Both controllers must follow the pop at once, without
    // waiting for a frame.
    EXPECT_EQ(Manager().GetSlotController(0)->GetContext(), 0);
    EXPECT_EQ(Manager().GetSlotController(3)->GetContext(), 0);

    Key(VK_RETURN, true);
    Frame();
    EXPECT_EQ(Triggered("OK"), 1);
    // Popping the last context leaves none: nothing fires.
    EXPECT_EQ(Manager().PopCommandContext("MENU"), 1);
    // No context called Default was named in this script, so there is no id to fall back to and
    // the controllers get -1.
    EXPECT_EQ(Manager().GetSlotController(0)->GetContext(), -1);
    Frame();
    EXPECT_EQ(Triggered("OK"), 0);
    EXPECT_EQ(Triggered("OK2"), 0);
    EXPECT_EQ(Manager().PopCommandContext("MENU"), 0);
    EXPECT_EQ(Manager().PopCommandContext("NEVER"), 0);

    // The same context pushed twice needs two pops.
    Manager().PushCommandContext("GAME");
    Manager().PushCommandContext("GAME");
    EXPECT_EQ(Manager().PopCommandContext("GAME"), 1);
    EXPECT_EQ(Manager().GetCommandContextName(), "GAME");
    // Pushing a known context again uses its existing id, so there are still two names however
    // deep the stack goes.
    EXPECT_EQ(Manager().GetContextNameCount(), 2);
}

TEST_F(HbInputManagerTest, TheDefaultContextIsCurrentWhileTheStackIsEmpty)
{
    // Default is named here like any other context and gets id 1, after Menu with 0. That is what
    // gives the empty stack a table to fall back on.
    RunBindings("CreateControler 0 Keyboard\n"
                "SetCommandContext Menu\n"
                "bind Keyboard MENU_CHOOSE VK_RETURN CLICK\n"
                "SetCommandContext Default\n"
                "bind Keyboard START VK_RETURN CLICK\n");
    ASSERT_EQ(Manager().PopCommandContext("Default"), 1);
    ASSERT_EQ(Manager().PopCommandContext("Menu"), 1);
    EXPECT_EQ(Manager().GetContextDepth(), 0);
    EXPECT_EQ(Manager().GetCommandContextName(), kHbDefaultCommandContext);
    // With the stack empty the current context is the id of Default, 1, and not -1, and the
    // keyboard has been switched to it too.
    EXPECT_EQ(Manager().GetCurrentContext(), 1);
    EXPECT_EQ(Manager().GetSlotController(0)->GetContext(), 1);

    // Clicks are polled with the key up, then with it down.
    auto pressReturn = [&]
    {
        // The results of the two polls are dropped on purpose: they record that the key is up, so
        // that the press which follows counts as a click. Releasing first also lets the helper be
        // called repeatedly.
        Key(VK_RETURN, false);
        Frame();
        Triggered("START");
        Triggered("MENU_CHOOSE");
        Key(VK_RETURN, true);
        Frame();
    };
    // With nothing pushed, what was bound in the default context fires, and only that.
    pressReturn();
    EXPECT_EQ(Triggered("START"), 1);
    EXPECT_EQ(Triggered("MENU_CHOOSE"), 0);

    // A pushed context replaces it until popped; a controller made meanwhile reads the top.
    Manager().PushCommandContext("Menu");
    ASSERT_EQ(Manager().CreateController(1, "Mouse"), 1);
    // The new controller must take over the current context when it is made. Otherwise it would
    // keep none until the next push or pop.
    EXPECT_EQ(Manager().GetSlotController(1)->GetContext(), 0);
    pressReturn();
    EXPECT_EQ(Triggered("START"), 0);
    EXPECT_EQ(Triggered("MENU_CHOOSE"), 1);
    ASSERT_EQ(Manager().PopCommandContext("Menu"), 1);
    EXPECT_EQ(Manager().GetSlotController(1)->GetContext(), 1);
    pressReturn();
    EXPECT_EQ(Triggered("START"), 1);

    // The stack empty never pops: the default context is not on it.
    EXPECT_EQ(Manager().PopCommandContext("Default"), 0);
}

TEST_F(HbInputManagerTest, FindActionAsksTheSlotsInOrderAndComparesExactly)
{
    // The pad has to be attached before the script runs, because creating a pad controller with no
    // pad leaves its slot empty.
    dinput8test::AttachPad();
    // The pad is created first but sits in slot 2, while the keyboard sits in slot 0. Both bind
    // JUMP, so the result shows that the slot number decides and not the order of creation.
    RunBindings("CreateControler 2 Paddle1\n"
                "CreateControler 0 Keyboard\n"
                "SetCommandContext Game\n"
                "bind Paddle1 JUMP SCE_PADRdown CLICK\n"
                "bind Keyboard JUMP VK_SPACE CLICK\n"
                "bind Keyboard fire VK_F CLICK\n");
    HbInputAction* jump = Manager().FindAction("JUMP");
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(jump, Manager().GetController(kHbControllerKeyboard)->FindAction("JUMP"));
    EXPECT_NE(jump, Manager().GetController(kHbControllerPad1)->FindAction("JUMP"));
    // Only the lower-case "fire" was bound, and a name that differs in case does not match.
    EXPECT_EQ(Manager().FindAction("FIRE"), nullptr);
    EXPECT_NE(Manager().FindAction("fire"), nullptr);
}

TEST_F(HbInputManagerTest, ConsoleCommandsCheckTheirArguments)
{
    HbCommandManager* commands = HbCommandManager::Instance();
    // The lines run in order on one manager, so the checks after the loop see their combined
    // effect. Malformed arguments fail, including slot 4, as the last slot is 3, and "00", which
    // is not accepted as 0. An absent pad is not an argument error and reports done.
    const struct
    {
        const char* line;
        int expected;
    } lines[] = {
        {"CreateControler 4 Keyboard", HbCommandManager::kFailed},
        {"CreateControler 0 Joystick", HbCommandManager::kFailed},
        {"CreateControler 00 Keyboard", HbCommandManager::kFailed},
        {"CreateControler -1 Keyboard", HbCommandManager::kFailed},
        {"CreateControler 0", HbCommandManager::kFailed},
        {"CreateControler 0 Keyboard extra", HbCommandManager::kFailed},
        {"CreateControler 1 Paddle1", HbCommandManager::kDone}, // no pad: the slot stays empty
        {"CreateControler 2 Keyboard", HbCommandManager::kDone},
        {"SetCommandContext", HbCommandManager::kFailed},
        {"SetCommandContext A B", HbCommandManager::kFailed},
        {"SetCommandContext A", HbCommandManager::kDone},
    };
    for (const auto& l : lines)
        EXPECT_EQ(commands->ExecuteLine(l.line), l.expected) << l.line;
    EXPECT_EQ(Manager().GetSlotController(1), nullptr);
    EXPECT_EQ(Manager().GetSlotKind(1), kHbControllerNone);
    EXPECT_EQ(Manager().IsPadPresent(), 0);
    EXPECT_EQ(Manager().GetSlotKind(2), kHbControllerKeyboard);
    EXPECT_EQ(Manager().GetCommandContextName(), "A");

    // A controller already in the slot is replaced, and cached actions must be looked up again.
    uint32_t counter = HbInputManager::BindingCounter();
    // The mouse takes the keyboard's place in slot 2. As that was the only keyboard, its kind can
    // no longer be found afterwards.
    EXPECT_EQ(commands->ExecuteLine("CreateControler 2 Mouse"), HbCommandManager::kDone);
    EXPECT_EQ(Manager().GetSlotKind(2), kHbControllerMouse);
    EXPECT_EQ(Manager().FindControllerKind("Mouse"), kHbControllerMouse);
    EXPECT_EQ(Manager().FindControllerKind("Keyboard"), kHbControllerNone);
    // Code that caches an action compares this counter to learn that its pointer may be out of
    // date, so replacing a controller has to change it.
    EXPECT_NE(HbInputManager::BindingCounter(), counter);

    // Each name's index is its state id, starting at 1. The answer 0 is kept for names that are
    // not known, such as the lower-case "click".
    const char* states[] = {"", "CLICK", "DBL_CLICK", "TRPL_CLICK", "RELEASED", "DOWN", "UP", "TOGGLED"};
    for (int32_t id = 1; id <= 7; ++id)
        EXPECT_EQ(Manager().GetActionStateId(states[id]), id);
    EXPECT_EQ(Manager().GetActionStateId("click"), 0);
}

TEST_F(HbInputManagerTest, BindingNeedsACurrentContextAndRaisesTheCounter)
{
    ASSERT_EQ(Manager().CreateController(0, "Keyboard"), 1);
    // The controller exists, but no context has been pushed and none named Default is known, so
    // there is nowhere to put the binding.
    EXPECT_EQ(Manager().Bind(kHbControllerKeyboard, "A", "VK_A", kHbStateDown, nullptr), 0);
    EXPECT_EQ(Manager().BindFromText("Keyboard", "A", "VK_A", "DOWN"), 0);
    Manager().PushCommandContext("Game");
    uint32_t counter = HbInputManager::BindingCounter();
    EXPECT_EQ(Manager().BindFromText("Keyboard", "A", "VK_A", "DOWN"), 1);
    EXPECT_EQ(HbInputManager::BindingCounter(), counter + 1);
    // A context is current by now, so this refusal comes from there being no mouse controller.
    EXPECT_EQ(Manager().Bind(kHbControllerMouse, "B", "VK_LBUTTON", kHbStateDown, nullptr), 0);
}

// The action bound below has the same name as this command, and that shared name is what makes the
// action run it.
CountingCommand gQuickSave("zzQuickSave");

TEST_F(HbInputManagerTest, ABoundCommandRunsWhenItsActionFiresAndNotWhenTheKeyStateFails)
{
    RunBindings("CreateControler 0 Keyboard\n"
                "SetCommandContext Game\n"
                "bind Keyboard zzQuickSave VK_F5 CLICK\n");
    // The command is a global that lives through all the tests, so its count is reset before use.
    gQuickSave.runs = 0;
    // A bound command is stepped by the frame itself, so this frame with the key up is enough to
    // prepare the click, with no call to Triggered.
    Frame();
    // VK_F1 + 4 is VK_F5, the key in the script, as the function keys have consecutive codes.
    Key(VK_F1 + 4, true);
    Frame();
    EXPECT_EQ(gQuickSave.runs, 1);
    Frame();
    EXPECT_EQ(gQuickSave.runs, 1);

    Key(VK_F1 + 4, false);
    Frame();
    Key(VK_F1 + 4, true);
    // The key is already down when the read fails. The failed frame must neither run the command
    // nor use up the press: the count stays at 1, and the first good frame still sees up turn into
    // down and makes it 2.
    Win32TestSetFault(Win32Fault::KeyboardState, true);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(gQuickSave.runs, 1);
    Win32TestSetFault(Win32Fault::KeyboardState, false);
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(gQuickSave.runs, 2);
}

// A global, because the hook is a lambda without captures and could not reach a local counter.
int gAllocations = 0;

TEST_F(HbInputManagerTest, AFrameOfBoundActionsAllocatesNothing)
{
    RunBindings("CreateControler 0 Keyboard\n"
                "SetCommandContext Game\n"
                "bind Keyboard zzQuickSave VK_F5 CLICK\n");
    // One frame runs before the counting starts, so that anything set up on first use is not
    // counted. The key is never pressed, so what is measured is stepping the actions and not
    // running the command.
    Frame();
    gAllocations = 0;
    HbSetAllocationHook([] { ++gAllocations; });
    Frame();
    Frame();
    // The hook is removed before the check, so that allocations made by the test framework cannot
    // reach the counter.
    HbSetAllocationHook(nullptr);
    EXPECT_EQ(gAllocations, 0);
}

/// Replaces the keyboard while the keyboard is dispatching it.
class ReplaceKeyboardCommand : public HbCommand
{
public:
    ReplaceKeyboardCommand() : HbCommand("zzReplaceKeyboard", "") {}
    int Execute(const HbCommandArgs&, int32_t) override
    {
        ++runs;
        // Creating a controller in an occupied slot replaces it, so this drops the keyboard whose
        // Update is still on the call stack. That keyboard has to stay alive until its Update
        // returns.
        return HbCommandManager::Instance()->ExecuteLine("CreateControler 0 Keyboard") == HbCommandManager::kDone;
    }
    int runs = 0;
};
ReplaceKeyboardCommand gReplaceKeyboard;

TEST_F(HbInputManagerTest, ACommandMayReplaceTheControllerThatRunsIt)
{
    // Both actions fire on the same key in the same frame, so the old keyboard may still have an
    // action to step after it has been replaced.
    RunBindings("CreateControler 0 Keyboard\n"
                "SetCommandContext Game\n"
                "bind Keyboard zzReplaceKeyboard VK_R DOWN\n"
                "bind Keyboard zzQuickSave VK_R DOWN\n");
    gReplaceKeyboard.runs = 0;
    // Kept only to compare addresses. The object may be gone after the frame, so it must not be
    // dereferenced.
    HbController* before = Manager().GetSlotController(0);
    Key('R', true);
    Frame();
    EXPECT_EQ(gReplaceKeyboard.runs, 1);
    EXPECT_NE(Manager().GetSlotController(0), nullptr);
    EXPECT_NE(Manager().GetSlotController(0), before);
    EXPECT_EQ(Manager().FindAction("zzReplaceKeyboard"), nullptr); // the new keyboard has no bindings
}

TEST_F(HbInputManagerTest, WithoutDirectInputOnlyTheKeyboardWorks)
{
    // A pad is attached on purpose, so that the empty pad slot below can only come from the
    // missing DirectInput.
    dinput8test::AttachPad();
    // The fault must be set before the script, whose first controllers would otherwise get a
    // working DirectInput.
    dinput8test::SetFault(dinput8test::Fault::Create, true);
    RunBindings("CreateControler 0 Keyboard\n"
                "CreateControler 1 Mouse\n"
                "CreateControler 2 Paddle1\n"
                "SetCommandContext Game\n"
                "bind Keyboard JUMP VK_SPACE DOWN\n");
    EXPECT_EQ(Manager().GetDirectInput(), nullptr);
    EXPECT_EQ(Manager().GetMouseDevice(), nullptr);
    EXPECT_EQ(Manager().GetSlotController(2), nullptr);
    EXPECT_EQ(Manager().IsPadPresent(), 0);
    // This movement must not show up. The mouse controller exists without a device, so reading its
    // axis succeeds and gives 0, and the frame still counts as good.
    dinput8test::MouseMotion(300, 300);
    Key(VK_SPACE, true);
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(Triggered("JUMP"), 1);
    float axis[2] = {1, 1};
    EXPECT_EQ(Manager().GetControllerAxis(kHbControllerMouse, 0, axis), 1);
    EXPECT_EQ(axis[0], 0.0f);
    EXPECT_EQ(axis[1], 0.0f);
}

/// The window layer over SDL, as the game runs on a desktop: keys come as SDL reports them.
class HbInputManagerSdl : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        // SDL reads this variable when its video part starts, so it has to be set before the
        // backend is chosen.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (!Win32TestUseBackend("sdl"))
            GTEST_SKIP() << "SDL's off-screen video driver cannot start here";
    }
    void TearDown() override
    {
        InputFixture::TearDown();
        // The backend is a global choice, so the scripted one is restored for the tests that
        // follow. TearDown also runs when SetUp skipped the test.
        Win32TestUseScript();
    }
    /// The key goes down or up as SDL reports it, and the window layer takes it.
    static void SdlKey(const char* position, const char* symbol, bool down)
    {
        ASSERT_TRUE(Win32TestPushSdlKey(position, symbol, down, false));
        MSG message;
        // Removes and dispatches until the queue is empty, so that the key event has been handled
        // before the caller runs its frame.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
    }
};

TEST_F(HbInputManagerSdl, TheMainRowsZoomKeysAreTheKeysThatTypePlusAndMinusInEveryLanguage)
{
    // The map's bindings of the main row's + and -, as the content's script binds them; each
    // language's keys as its layout reports them: their place on a US keyboard, what they type.
    RunBindings("CreateControler 0 Keyboard\n"
                "SetCommandContext Map\n"
                "bind Keyboard MAP_ZOOM_IN_ALT VK_OEM_PLUS DOWN\n"
                "bind Keyboard MAP_ZOOM_OUT_ALT VK_OEM_MINUS DOWN\n");
    // Within this test the name hides the fixture's Key function, so keys are pressed through
    // SdlKey.
    struct Key
    {
        const char* position;
        const char* symbol;
    };
    // The typed symbol decides, not the place. On the DE layout the key at the US "]" place types
    // "+" and zooms in, while the key at the US "=" place types something else and must do
    // nothing. On UK and FR the plus key reports "=", its unshifted symbol.
    const struct
    {
        const char* language;
        Key plus, minus;
        std::vector<Key> others; ///< keys at the US places of + and - that type something else
    } layouts[] = {
        {"UK", {"=", "="}, {"-", "-"}, {}},
        {"FR", {"=", "="}, {"6", "-"}, {{"-", ")"}}},
        {"DE", {"]", "+"}, {"/", "-"}, {{"-", "\xC3\x9F"}, {"=", "\xC2\xB4"}}},
        {"SP", {"]", "+"}, {"/", "-"}, {{"-", "'"}, {"=", "\xC2\xA1"}}},
        {"IT", {"]", "+"}, {"/", "-"}, {{"-", "'"}, {"=", "\xC3\xAC"}}},
    };
    Frame();
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE(layout.language);
        const struct
        {
            Key key;
            int in, out;
        } presses[] = {{layout.plus, 1, 0}, {layout.minus, 0, 1}};
        for (const auto& press : presses)
        {
            SCOPED_TRACE(press.key.symbol);
            SdlKey(press.key.position, press.key.symbol, true);
            Frame();
            EXPECT_EQ(Triggered("MAP_ZOOM_IN_ALT"), press.in);
            EXPECT_EQ(Triggered("MAP_ZOOM_OUT_ALT"), press.out);
            SdlKey(press.key.position, press.key.symbol, false);
            Frame();
            // The sum is 0 only if neither action fires, which also proves that the release
            // arrived and that no key stays held for the next press.
            EXPECT_EQ(Triggered("MAP_ZOOM_IN_ALT") + Triggered("MAP_ZOOM_OUT_ALT"), 0);
        }
        for (const Key& other : layout.others)
        {
            SCOPED_TRACE(other.symbol);
            SdlKey(other.position, other.symbol, true);
            Frame();
            // A layer that went by the US position would fire here, since these keys sit where +
            // and - are on a US keyboard.
            EXPECT_EQ(Triggered("MAP_ZOOM_IN_ALT") + Triggered("MAP_ZOOM_OUT_ALT"), 0);
            SdlKey(other.position, other.symbol, false);
            Frame();
        }
    }
}

} // namespace
