// Tests of window classes, window creation and sizing, the scripted window
// system's events, and the display, screen-saver, cursor and box calls.
#include "win32test_local.h"

namespace
{

using Win32Windows = Win32Fixture;

TEST_F(Win32Windows, RegisterClassRefusesTakenNamesIncompleteRecordsAndInjectedFaults)
{
    // SetUp has already registered "TestClass", so this name differs from a taken one by case
    // alone.
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.lpszClassName = "testclass"; // names compare without case
    EXPECT_EQ(RegisterClassA(&windowClass), 0);

    // A free name leaves the null procedure as the only reason to refuse.
    windowClass.lpszClassName = "Other";
    windowClass.lpfnWndProc = nullptr;
    EXPECT_EQ(RegisterClassA(&windowClass), 0);

    windowClass.lpfnWndProc = RecordingProc;
    Win32TestSetFault(Win32Fault::RegisterClass, true);
    EXPECT_EQ(RegisterClassA(&windowClass), 0);
    Win32TestSetFault(Win32Fault::RegisterClass, false);
    // Class atoms start at 0xC000. Success here also shows that the two refused attempts did not
    // take the name "Other".
    EXPECT_GE(RegisterClassA(&windowClass), 0xC000);
}

TEST_F(Win32Windows, CreationFailsForUnknownClassInjectedFaultAndRefusedCreate)
{
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);

    Win32TestSetFault(Win32Fault::CreateWindow, true);
    EXPECT_EQ(MakeWindow(), nullptr);
    // The injected fault stops the creation before the procedure hears of it, so not even
    // WM_CREATE is recorded.
    EXPECT_TRUE(sReceived.empty());
    Win32TestSetFault(Win32Fault::CreateWindow, false);

    // RecordingProc answers WM_CREATE with this value, and -1 refuses the window. The procedure
    // has then seen the creation, so the window is taken down with WM_DESTROY before the caller
    // gets null.
    sCreateAnswer = -1;
    EXPECT_EQ(MakeWindow(), nullptr);
    ASSERT_EQ(sReceived.size(), 3u);
    EXPECT_EQ(sReceived[0].message, WM_CREATE);
    EXPECT_EQ(sReceived[1].message, WM_DESTROY);
}

TEST_F(Win32Windows, AdjustedRectangleGivesBackTheClientSize)
{
    // The styles range from a full frame to a bare popup, so the frame that is added must be the
    // same one that creation takes off again.
    const DWORD styles[] = {0xCA0000, WS_OVERLAPPEDWINDOW, WS_POPUP, WS_POPUP | WS_BORDER, WS_CAPTION};
    for (DWORD style : styles)
    {
        SCOPED_TRACE(style);
        RECT rect = {0, 0, 640, 480};
        ASSERT_TRUE(AdjustWindowRect(&rect, style, FALSE));
        // Adjusting moves the left and top edges outwards too, so the outer size is the difference
        // of the edges and not right and bottom alone.
        HWND window = MakeWindow(style, rect.right - rect.left, rect.bottom - rect.top);
        ASSERT_NE(window, nullptr);
        RECT client;
        ASSERT_TRUE(GetClientRect(window, &client));
        // A client rectangle starts at 0,0, which makes right and bottom its width and height.
        EXPECT_EQ(client.right, 640);
        EXPECT_EQ(client.bottom, 480);
        RECT frame;
        ASSERT_TRUE(GetWindowRect(window, &frame));
        EXPECT_EQ(frame.right - frame.left, rect.right - rect.left);
        EXPECT_EQ(frame.bottom - frame.top, rect.bottom - rect.top);
    }
}

TEST_F(Win32Windows, DesktopRectangleIsTheDesktopModeSize)
{
    // The size is set away from whatever the script starts with, so the rectangle can only match
    // by following the desktop mode.
    Win32TestSetDesktopSize(1600, 900);
    RECT desktop;
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
    EXPECT_EQ(desktop.left, 0);
    EXPECT_EQ(desktop.top, 0);
    EXPECT_EQ(desktop.right, 1600);
    EXPECT_EQ(desktop.bottom, 900);
}

TEST_F(Win32Windows, ScriptedEventsBecomeActivationAndCloseMessages)
{
    struct Case
    {
        const char* name;
        std::vector<Win32ScriptEvent> events;
        // The low word is the activation state and the high word tells whether the window is
        // minimised: MAKEWPARAM(WA_INACTIVE, 1) is 0x10000, and activating while minimised gives
        // 0x10001.
        std::vector<WPARAM> activations; // WM_ACTIVATE wParams, in order
        bool iconic;
        bool closed;
    } cases[] = {
        {"deactivate", {Win32ScriptEvent::Deactivate}, {MAKEWPARAM(WA_INACTIVE, 0)}, false, false},
        {"activate while active is still sent", {Win32ScriptEvent::Activate}, {MAKEWPARAM(WA_ACTIVE, 0)}, false, false},
        {"click activate", {Win32ScriptEvent::ClickActivate}, {MAKEWPARAM(WA_CLICKACTIVE, 0)}, false, false},
        {"minimise deactivates with the minimised word",
         {Win32ScriptEvent::Minimise},
         {MAKEWPARAM(WA_INACTIVE, 1)},
         true,
         false},
        {"activate while minimised",
         {Win32ScriptEvent::Minimise, Win32ScriptEvent::Activate},
         {MAKEWPARAM(WA_INACTIVE, 1), MAKEWPARAM(WA_ACTIVE, 1)},
         true,
         false},
        {"restore activates",
         {Win32ScriptEvent::Minimise, Win32ScriptEvent::Restore},
         {MAKEWPARAM(WA_INACTIVE, 1), MAKEWPARAM(WA_ACTIVE, 0)},
         false,
         false},
        {"minimising an inactive window sends nothing",
         {Win32ScriptEvent::Deactivate, Win32ScriptEvent::Minimise},
         {MAKEWPARAM(WA_INACTIVE, 0)},
         true,
         false},
        {"close", {Win32ScriptEvent::Close}, {}, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh script and window, since the one before may have left its window
        // minimised, inactive or destroyed.
        SetUp();
        HWND window = MakeWindow();
        ShowWindow(window, SW_SHOW);
        // Showing the window activates it, which the cases rely on as their starting state. That
        // WM_ACTIVATE is dropped here so that only those caused by the events are compared.
        sReceived.clear();
        for (Win32ScriptEvent event : c.events)
            Win32TestQueueEvent(event);
        MSG m;
        // The loop runs on the steps left and not on the result of the peek: minimising an
        // inactive window uses up a step without giving a message, and a loop ending at the first
        // empty peek could stop too early.
        while (Win32TestPendingSteps() > 0)
            if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
        std::vector<WPARAM> activations;
        for (const Received& r : ReceivedOf(WM_ACTIVATE))
            activations.push_back(r.wParam);
        // Comparing whole vectors checks order and number, so a surplus activation fails as well
        // as a missing one.
        EXPECT_EQ(activations, c.activations);
        EXPECT_EQ(IsWindow(window) == FALSE, c.closed);
        // In the close case the handle is already dead, and a destroyed window must not count as
        // minimised.
        EXPECT_EQ(IsIconic(window) != FALSE, c.iconic);
    }
}

TEST_F(Win32Windows, MinimisingAndShowingFollowTheCommand)
{
    HWND window = MakeWindow();
    // ShowWindow returns whether the window was visible before. It is false for the new window and
    // true further down, where the window is minimised but still counts as visible.
    EXPECT_FALSE(ShowWindow(window, SW_SHOWDEFAULT));
    EXPECT_EQ(ReceivedOf(WM_ACTIVATE).size(), 1u); // shown active
    EXPECT_TRUE(CloseWindow(window));
    EXPECT_TRUE(IsIconic(window));
    ASSERT_EQ(ReceivedOf(WM_ACTIVATE).size(), 2u);
    EXPECT_EQ(ReceivedOf(WM_ACTIVATE)[1].wParam, MAKEWPARAM(WA_INACTIVE, 1));

    EXPECT_TRUE(ShowWindow(window, SW_SHOW));
    EXPECT_TRUE(IsIconic(window)); // showing keeps it minimised
    ShowWindow(window, SW_RESTORE);
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(CloseWindow(window));
    EXPECT_TRUE(IsWindow(window)); // closing minimises, it does not destroy
}

TEST_F(Win32Windows, DisplayModeChangesOnlyWhatTheRecordAsksFor)
{
    DEVMODEA empty = {};
    DEVMODEA sized = {};
    // The flags in dmFields name the members that count. The empty record sets none, so it asks
    // for no change and succeeds like the null pointer, while this one asks for a real size.
    sized.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    sized.dmPelsWidth = 800;
    sized.dmPelsHeight = 600;
    EXPECT_EQ(ChangeDisplaySettingsA(nullptr, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(ChangeDisplaySettingsA(&empty, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    // The script, like our SDL window system, switches no real modes.
    EXPECT_EQ(ChangeDisplaySettingsA(&sized, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
    // The log holds calls that failed as well as those that succeeded, with the pointer reduced to
    // null or record and CDS_FULLSCREEN written as 4. SetUp clears it after registering the class,
    // so only these three are in it.
    EXPECT_EQ(Win32TestCallLog(),
              (std::vector<std::string>{"ChangeDisplaySettingsA(null,4)", "ChangeDisplaySettingsA(record,4)",
                                        "ChangeDisplaySettingsA(record,4)"}));
}

TEST_F(Win32Windows, ScreenSaverCursorAndMessageBox)
{
    // Starts as FALSE so that the TRUE checked below must have been written by the query.
    BOOL allowed = FALSE;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &allowed, 0));
    EXPECT_TRUE(allowed);
    EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0));
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &allowed, 0));
    EXPECT_FALSE(allowed);
    EXPECT_FALSE(SystemParametersInfoA(0x0071, 0, nullptr, 0)); // not a setting we keep

    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    EXPECT_EQ(LoadCursorA(nullptr, "custom"), nullptr);
    // The pointer shows while the count is not negative: each hide wants its show.
    EXPECT_TRUE(Win32TestCursorShown());
    // From 0, two hides reach -2, and the first show only gets back to -1, still hidden. The extra
    // show to 1 then absorbs one hide, leaving 0 and a visible pointer. The last call returns the
    // count to 0, where the next part starts.
    const struct
    {
        BOOL show;
        int count;
        bool shown;
    } calls[] = {{FALSE, -1, false}, {FALSE, -2, false}, {TRUE, -1, false}, {TRUE, 0, true}, {TRUE, 1, true},
                 {FALSE, 0, true},   {FALSE, -1, false}, {TRUE, 0, true}};
    for (const auto& c : calls)
    {
        EXPECT_EQ(ShowCursor(c.show), c.count);
        EXPECT_EQ(Win32TestCursorShown(), c.shown) << "at count " << c.count;
    }

    // A new start of the layer (a new run of the program) begins shown, with the focus nowhere
    // else: the last run's hidden pointer or focus away does not decide the first hide's effect.
    for (const bool focusAway : {true, false})
    {
        SCOPED_TRACE(focusAway ? "the focus away" : "the pointer hidden");
        // Leaves the count at -1, so the restart below has a hidden state to forget.
        ShowCursor(FALSE);
        if (focusAway)
        {
            ShowWindow(MakeWindow(), SW_SHOW);
            Win32TestQueueEvent(Win32ScriptEvent::Deactivate);
            MSG m;
            while (Win32TestPendingSteps() > 0)
                if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageA(&m);
            // With the focus away the pointer shows although the count is still -1, so visibility
            // depends on both.
            ASSERT_TRUE(Win32TestCursorShown());
        }
        Win32TestUseScript();
        EXPECT_TRUE(Win32TestCursorShown());
        // A count carried over from before the restart would give -2 here.
        EXPECT_EQ(ShowCursor(FALSE), -1);
        // Had the lost focus been carried over, the pointer would still show despite the negative
        // count, as it did before the restart.
        EXPECT_FALSE(Win32TestCursorShown());
        // Brings the count back to 0 so that the second round starts like the first.
        EXPECT_EQ(ShowCursor(TRUE), 0);
    }

    // No one has to answer the box under the script: the call returns IDOK at once and leaves its
    // caption and text in the call log.
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_ICONERROR), IDOK);
    EXPECT_EQ(Win32TestCountCalls("MessageBoxA(caption: text)"), 1);
    EXPECT_FALSE(Win32HasDisplay());
}

} // namespace
