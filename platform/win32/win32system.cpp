// Display modes, the screen-saver setting, the cursor and message boxes.
#include "win32_local.h"
#include "win32testhooks.h"

#include <cstdio>

namespace
{
// Answers the display-mode, screen-saver, pointer and message-box calls, mostly by handing them to
// the backend from Win32GetBackend, and copes with there being none. The pointer's visibility
// follows both ShowCursor's count and the focus, so an activation change in the window code must
// also run Win32UpdateCursor. SetScreenSaver, ShowMessageBox and HasDisplay are called untested,
// so a backend has to supply them; the other hooks may be null.
bool gScreenSaverAllowed = true;
int gCursorCount = 0;
/// What the window system was last told of the pointer.
bool gCursorShown = true;

HCURSOR const kArrowCursor = reinterpret_cast<HCURSOR>(uintptr_t{0x10003});

// A record that sets none of the fields a mode change uses asks for nothing.
bool AsksForChange(const DEVMODEA& mode)
{
    return ((mode.dmFields & DM_PELSWIDTH) && mode.dmPelsWidth) ||
           ((mode.dmFields & DM_PELSHEIGHT) && mode.dmPelsHeight) ||
           ((mode.dmFields & DM_BITSPERPEL) && mode.dmBitsPerPel);
}
} // namespace

// Only the records here go back to their start values; the backend is not told.
void Win32ResetSystem()
{
    gScreenSaverAllowed = true;
    gCursorCount = 0;
    gCursorShown = true;
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags)
{
    Win32LogCall("ChangeDisplaySettingsA(%s,%u)", mode ? "record" : "null", flags);
    Win32Backend* backend = Win32GetBackend();
    if (!backend)
        return DISP_CHANGE_FAILED;
    if (!mode)
    {
        // With no LeaveFullscreen hook a null record still succeeds, as there is nothing to undo.
        if (backend->LeaveFullscreen)
            Win32ForEachWindow([&](Win32Window* window) { backend->LeaveFullscreen(backend, window); });
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (!AsksForChange(*mode))
        return DISP_CHANGE_SUCCESSFUL;
    // A test asks only whether the backend can change modes at all; SetDisplayMode may still
    // refuse this very record later.
    if (flags & CDS_TEST)
        return backend->SetDisplayMode ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_BADMODE;
    return backend->SetDisplayMode ? backend->SetDisplayMode(backend, mode) : DISP_CHANGE_BADMODE;
}

BOOL SystemParametersInfoA(UINT action, UINT uiParam, PVOID pvParam, UINT winIni)
{
    switch (action)
    {
    case SPI_GETSCREENSAVEACTIVE:
        if (!pvParam)
            return FALSE;
        *static_cast<BOOL*>(pvParam) = gScreenSaverAllowed ? TRUE : FALSE;
        return TRUE;
    case SPI_SETSCREENSAVEACTIVE:
    {
        Win32LogCall("SystemParametersInfoA(%u,%u)", action, uiParam ? 1u : 0u);
        Win32Backend* backend = Win32GetBackend();
        if (!backend)
            return FALSE;
        // Stored only once a backend exists, so a failed set leaves the answer of
        // SPI_GETSCREENSAVEACTIVE alone.
        gScreenSaverAllowed = uiParam != 0;
        backend->SetScreenSaver(backend, gScreenSaverAllowed);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR cursorName)
{
    // IDC_ARROW is a number in pointer form, so the pointers are compared; reading it as text
    // would touch an invalid address.
    return !instance && cursorName == IDC_ARROW ? kArrowCursor : nullptr;
}

// The count hides the pointer over the program's windows while they have the focus: with the
// focus in another program's window the pointer shows over them too, as over any window.
void Win32UpdateCursor()
{
    const bool shown = gCursorCount >= 0 || Win32FocusElsewhere();
    Win32Backend* backend = Win32GetBackend();
    // Without a backend gCursorShown stays as it was, so a later call still sees the difference
    // and passes it on.
    if (shown == gCursorShown || !backend)
        return;
    gCursorShown = shown;
    if (backend->ShowNativeCursor)
        backend->ShowNativeCursor(backend, shown);
}

int ShowCursor(BOOL show)
{
    // The count is not clamped: after two hides (-2) one show gives -1 and the pointer stays
    // hidden; the second gives 0 and shows it.
    gCursorCount += show ? 1 : -1;
    Win32UpdateCursor();
    return gCursorCount;
}

bool Win32TestCursorShown()
{
    Win32Backend* backend = Win32GetBackend();
    return !backend || !backend->NativeCursorShown || backend->NativeCursorShown(backend);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    text = text ? text : "";
    caption = caption ? caption : "";
    Win32LogCall("MessageBoxA(%s: %s)", caption, text);
    Win32Backend* backend = Win32GetBackend();
    if (backend)
        backend->ShowMessageBox(backend, text, caption, type);
    else
        std::fprintf(stderr, "%s: %s\n", caption, text);
    // The answer is the same whatever buttons type asks for.
    return IDOK;
}

BOOL Win32HasDisplay()
{
    Win32Backend* backend = Win32GetBackend();
    return backend && backend->HasDisplay(backend) ? TRUE : FALSE;
}

void* Win32GetNativeWindow(HWND handle)
{
    Win32Backend* backend = Win32RunningBackend();
    Win32Window* window = backend ? Win32FindWindow(handle) : nullptr;
    if (!window || !backend->GetGraphicsWindow)
        return nullptr;
    return backend->GetGraphicsWindow(backend, window);
}
