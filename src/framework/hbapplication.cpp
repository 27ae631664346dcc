// The application shell: entry function, window class, main window, message
// loop and window procedure.
#include "hbapplication.h"

#include "hbexitlist.h"

#include <cstdlib>

namespace
{
// The constructor sets this and the destructor clears it; the window procedure finds its object
// here, since Windows hands it only a window handle.
HbApplication* gApplication = nullptr;
// Passed back on reactivation. Nothing fills it, so that change asks for
// nothing; the video layer's device reset brings the game's mode back.
DEVMODEA gSavedDisplayMode = {};
HbPtrList* gStartupChecks = nullptr;
// Stays true after the list is destroyed, so a late ApplicationStartupChecks returns null instead
// of building a second list.
bool gStartupChecksMade = false;

constexpr char kWindowTitle[] = "Velmoran";
constexpr char kClassName[] = "HalbrandAppClass";
constexpr char kErrorTitle[] = "Halbrand Application Error";
constexpr UINT_PTR kInactiveTimerId = 1;
constexpr UINT kInactiveTimerMs = 20;

void DestroyStartupChecks()
{
    if (!gStartupChecks)
        return;
    gStartupChecks->RemoveAll();
    delete gStartupChecks;
    gStartupChecks = nullptr;
}

// The high word of wParam is nonzero when the window is already minimised. CloseWindow minimises a
// window and does not destroy it, so the handle stays good for the timer below.
void Deactivate(HbApplication& application, WPARAM wParam)
{
    HbWindowState& state = application.WindowState();
    if (state.flags & HbWindowState::kFullScreen)
    {
        if (HIWORD(wParam) == 0)
            CloseWindow(state.window);
        // A null mode returns the desktop to the display settings stored in the registry.
        ChangeDisplaySettingsA(nullptr, CDS_FULLSCREEN);
    }
    state.active = 0;
    // ApplicationStep stops ticking once active is 0, so this timer keeps the frames coming
    // through WM_TIMER, at most 50 a second (1000 / 20).
    SetTimer(state.window, kInactiveTimerId, kInactiveTimerMs, nullptr);
}

void Activate(HbApplication& application, WPARAM wParam)
{
    HbWindowState& state = application.WindowState();
    if (state.flags & HbWindowState::kFullScreen)
    {
        // Only a real change from inactive touches the display mode, so active must still hold its
        // old value here and is set at the end.
        if (state.active == 0)
            ChangeDisplaySettingsA(&gSavedDisplayMode, CDS_FULLSCREEN);
        if (HIWORD(wParam) != 0)
        {
            ShowWindow(state.window, SW_SHOW);
            SetForegroundWindow(state.window);
            SetFocus(state.window);
        }
    }
    state.active = 1;
    KillTimer(state.window, kInactiveTimerId);
}
} // namespace

// ---- HbApplication ----------------------------------------------------------------

HbApplication::HbApplication()
{
    if (gApplication)
        std::exit(-1);
    gApplication = this;
}

HbApplication::~HbApplication()
{
    if (gApplication == this)
        gApplication = nullptr;
}

HbApplication* HbApplication::Get()
{
    return gApplication;
}

// ---- Shell -------------------------------------------------------------------------

HbPtrList* ApplicationStartupChecks()
{
    if (!gStartupChecksMade)
    {
        gStartupChecks = new HbPtrList(10);
        if (gStartupChecks)
        {
            gStartupChecksMade = true;
            // The exit list calls DestroyStartupChecks later, which frees the list.
            HbExitList::Add(DestroyStartupChecks);
        }
    }
    return gStartupChecks;
}

uint32_t ApplicationRegisterClass(HINSTANCE instance)
{
    WNDCLASSA windowClass = {};
    windowClass.style = CS_BYTEALIGNWINDOW;
    windowClass.lpfnWndProc = ApplicationWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = nullptr;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // With no background brush Windows does not erase the client area, so the frame's own drawing
    // is not painted over.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kClassName;
    return RegisterClassA(&windowClass);
}

HWND ApplicationCreateWindow(HINSTANCE instance)
{
    if (!gApplication)
        return nullptr;
    HbWindowState& state = gApplication->WindowState();
    // The requested size is the client area's. AdjustWindowRect moves left and top below zero, so
    // the outer size is a difference: a 640 by 480 request grown to (-3, -22, 643, 483) makes a
    // 646 by 505 window.
    RECT rect = {0, 0, state.requestedWidth, state.requestedHeight};
    GetWindowRect(GetDesktopWindow(), &state.desktop);
    AdjustWindowRect(&rect, state.style, FALSE);
    return CreateWindowExA(0, kClassName, kWindowTitle, state.style, CW_USEDEFAULT, CW_USEDEFAULT,
                           rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
}

int ApplicationStart(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand)
{
    if (previousInstance)
    {
        MessageBoxA(nullptr, "A Tessel application is already running...", kErrorTitle, MB_ICONERROR);
        return 0;
    }
    HbApplication* application = gApplication;
    // Without an application object there is nothing to drive.
    if (!application)
        return 0;
    HbWindowState& state = application->WindowState();

    if (!ApplicationRegisterClass(instance))
        return 0;
    // No list means nobody could register a check either.
    if (HbPtrList* checks = ApplicationStartupChecks(); checks && !HbCallbackList::RunAll(*checks))
        return 0;

    // Both hooks run before the window exists, because ApplicationCreateWindow reads the size and
    // style that Configure leaves.
    application->PreWindowInit();
    application->Configure();

    // Messages sent during creation, and until Init returns, get default handling because mEnabled
    // is still 0.
    state.window = ApplicationCreateWindow(instance);
    if (!state.window)
        return 0;
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0);
    state.instance = instance;
    state.commandLine = commandLine;
    ShowWindow(state.window, showCommand);
    UpdateWindow(state.window);
    RECT client;
    // If the call fails, the client size keeps the values it had before.
    if (GetClientRect(state.window, &client))
    {
        state.clientWidth = client.right - client.left;
        state.clientHeight = client.bottom - client.top;
    }

    application->Init();
    application->mEnabled = 1;
    return 1;
}

int ApplicationStep(WPARAM* exitCode)
{
    HbApplication* application = gApplication;
    if (!application)
        return 0;
    HbWindowState& state = application->WindowState();
    // WM_DESTROY sets the flag during a dispatch, so the next pass usually ends here before
    // WM_QUIT is taken, and exitCode keeps the last taken message's wParam.
    if (state.flags & HbWindowState::kQuit)
        return 0;
    MSG message = {};
    // One message is taken per pass, and the active application ticks only when none is waiting.
    if (PeekMessageA(&message, state.window, 0, 0, PM_REMOVE))
    {
        *exitCode = message.wParam;
        if (message.message == WM_QUIT)
            return 0;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    else if (state.active)
    {
        application->Tick();
    }
    return 1;
}

void ApplicationFinish()
{
    HbApplication* application = gApplication;
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);
    // DestroyWindow sends WM_DESTROY before it returns, so Shutdown runs here if the window still
    // exists, as when Init set the quit flag.
    if (application)
        DestroyWindow(application->WindowState().window);
}

int ApplicationMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand)
{
    // A missing application object gives -1, while a failed start gives 0 and skips
    // ApplicationFinish.
    if (!gApplication)
        return -1;
    if (!ApplicationStart(instance, previousInstance, commandLine, showCommand))
        return 0;
    // The exit code stays 0 when the loop ends before it has taken a message.
    WPARAM exitCode = 0;
    while (ApplicationStep(&exitCode))
    {
    }
    ApplicationFinish();
    return static_cast<int>(exitCode);
}

LRESULT ApplicationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    HbApplication* application = gApplication;
    if (!application || !application->Enabled())
        return DefWindowProcA(window, message, wParam, lParam);

    switch (message)
    {
    case WM_DESTROY:
        // Shutdown runs while the window handle is still valid and before the flag stops the loop.
        application->Shutdown();
        application->WindowState().flags |= HbWindowState::kQuit;
        PostQuitMessage(0);
        return 0;
    case WM_TIMER:
        application->Tick();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE)
            Deactivate(*application, wParam);
        else if (LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE)
            Activate(*application, wParam);
        // The default handling also gives the keyboard focus to a window activated while not
        // minimised.
        return DefWindowProcA(window, message, wParam, lParam);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
