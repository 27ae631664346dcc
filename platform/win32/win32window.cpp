// Window classes and windows: creation, destruction, showing, rectangles,
// focus, and the window system's notifications that become messages.
#include "win32_local.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <strings.h>
#include <vector>

namespace
{
// Keeps the registered classes and live windows in two lists, answers the window calls from them
// and leaves the native work to the backend. CreateWindowExA copies what it needs from the class
// into a new record, and later calls find that record by its handle. Activation reported by the
// window system and activation caused by ShowWindow or CloseWindow both pass through
// Win32NotifyActivation, which settles the focus and the pointer before it sends WM_ACTIVATE. Sent
// messages run the window procedure at once, and it may create or destroy windows, so pointers and
// iterators into the lists must not be relied on across a send.
struct WindowClass
{
    ATOM atom;
    std::string name;
    WNDPROC proc;
    HINSTANCE instance;
};

// No two names differ only in case, because RegisterClassA refuses the second. Classes leave only
// all together, in Win32ResetWindows.
std::vector<WindowClass> gClasses;
// In creation order, oldest first. Each record is held by pointer, so its address stays the same
// when the vector grows or another window is erased.
std::vector<std::unique_ptr<Win32Window>> gWindows;
// Handles count up and are never reused, so a stale handle never names a new window.
uintptr_t gNextHandle = 0x10020;
// Set by activation and by SetFocus, which leaves the windows' active flags alone, so the two can
// differ.
HWND gFocus = nullptr;
// True once an activation notice leaves no window active. It starts false, so a ShowCursor count
// below zero hides the pointer even before any window was active.
bool gFocusElsewhere = false;

// Window-frame metrics of our own; AdjustWindowRect and CreateWindowExA use the
// same numbers, so a client size survives the round trip.
constexpr LONG kCaptionHeight = 23;
constexpr LONG kMenuHeight = 20;
constexpr LONG kThinBorder = 1;
constexpr LONG kFixedFrame = 3;
constexpr LONG kSizingFrame = 4;

// The desktop window has a fixed handle below every real one.
HWND const kDesktopWindow = reinterpret_cast<HWND>(uintptr_t{0x10010});
HINSTANCE const kProgramInstance = reinterpret_cast<HINSTANCE>(uintptr_t{0x400000});

// The result points into gClasses and is good only until the next class is registered.
WindowClass* FindClass(LPCSTR name)
{
    for (WindowClass& c : gClasses)
        if (strcasecmp(c.name.c_str(), name) == 0)
            return &c;
    return nullptr;
}

bool IsActivating(int command)
{
    // SW_SHOWMINIMIZED passes this test, so ShowWindow has to ask IsMinimising first.
    return command != SW_HIDE && command != SW_SHOWNOACTIVATE && command != SW_SHOWNA &&
           command != SW_SHOWMINNOACTIVE && command != SW_MINIMIZE && command != SW_FORCEMINIMIZE;
}

bool IsMinimising(int command)
{
    return command == SW_SHOWMINIMIZED || command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE ||
           command == SW_FORCEMINIMIZE;
}

bool IsRestoring(int command)
{
    // SW_SHOW is not in the list: it activates a minimised window but leaves it iconic.
    return command == SW_SHOWNORMAL || command == SW_RESTORE || command == SW_SHOWDEFAULT ||
           command == SW_SHOWMAXIMIZED;
}
} // namespace

// ---- Registry ----------------------------------------------------------------------

Win32Window* Win32FindWindow(HWND handle)
{
    if (!handle)
        return nullptr;
    for (auto& w : gWindows)
        if (w->handle == handle)
            return w.get();
    return nullptr;
}

Win32Window* Win32FindNativeWindow(const void* native)
{
    // A null pointer must match nothing, or it would find a window whose native part is not set.
    for (auto& w : gWindows)
        if (native && w->native == native)
            return w.get();
    return nullptr;
}

Win32Window* Win32FirstWindow()
{
    return gWindows.empty() ? nullptr : gWindows.front().get();
}

int Win32WindowCount()
{
    return static_cast<int>(gWindows.size());
}

Win32Window* Win32WindowAt(int index)
{
    // The index is not checked; callers keep it from 0 to Win32WindowCount() - 1.
    return gWindows[static_cast<size_t>(index)].get();
}

// No WM_DESTROY is sent here. The native windows go first, while their records still exist, and
// gNextHandle runs on, so handles from before the reset stay dead.
void Win32ResetWindows()
{
    Win32Backend* backend = Win32RunningBackend();
    for (auto& w : gWindows)
        if (backend && w->native)
            backend->DestroyNativeWindow(backend, w.get());
    gWindows.clear();
    gClasses.clear();
    gFocus = nullptr;
    gFocusElsewhere = false;
}

bool Win32FocusElsewhere()
{
    return gFocusElsewhere;
}

RECT Win32FrameInsets(DWORD style, bool menu)
{
    // WS_CAPTION is made of WS_BORDER and WS_DLGFRAME together, so it needs the full comparison; a
    // plain bit test would take a thin border for a caption. With WS_CAPTION, WS_THICKFRAME and a
    // menu the side is 4 and the top 4 + 23 + 20 = 47.
    LONG side = 0;
    if (style & WS_THICKFRAME)
        side = kSizingFrame;
    else if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME))
        side = kFixedFrame;
    else if (style & WS_BORDER)
        side = kThinBorder;
    LONG top = side;
    if ((style & WS_CAPTION) == WS_CAPTION)
        top += kCaptionHeight;
    if (menu)
        top += kMenuHeight;
    return RECT{side, top, side, side};
}

// ---- Notifications from the window system ------------------------------------------

void Win32NotifyActivation(Win32Window* window, WORD kind, bool force)
{
    bool active = kind != WA_INACTIVE;
    // Without force a repeated state is dropped, so a change that ShowWindow already recorded
    // sends no second WM_ACTIVATE when the window system reports it too.
    if (!window || (!force && window->active == active))
        return;
    window->active = active;
    // Deactivation clears the focus only if this window holds it. When the new window's activation
    // is reported first, the old one's late notice does not take the focus away.
    if (active)
        gFocus = window->handle;
    else if (gFocus == window->handle)
        gFocus = nullptr;
    // Worked out after this window's own flag has changed. Between the notices of a switch from
    // one of our windows to another it can be true for a moment.
    gFocusElsewhere = std::none_of(gWindows.begin(), gWindows.end(), [](const auto& w) { return w->active; });
    Win32UpdateCursor();
    // Sent last: the procedure then sees the new focus, and it may destroy the window, so nothing
    // may use the record afterwards. The high word is 1 for a minimised window.
    SendMessageA(window->handle, WM_ACTIVATE, MAKEWPARAM(kind, window->iconic ? 1 : 0), 0);
}

void Win32NotifyIconic(Win32Window* window, bool iconic)
{
    if (!window || window->iconic == iconic)
        return;
    // Set before the notice so that WM_ACTIVATE carries it: minimising an active window sends
    // WA_INACTIVE with high word 1, restoring sends WA_ACTIVE with 0.
    window->iconic = iconic;
    Win32NotifyActivation(window, iconic ? WA_INACTIVE : WA_ACTIVE, false);
}

void Win32NotifyCloseRequest(Win32Window* window)
{
    // Posted, not sent, so the window lives on until the program takes the message and decides.
    if (window)
        PostMessageA(window->handle, WM_CLOSE, 0, 0);
}

void Win32NotifyMaximised(Win32Window* window, bool maximised)
{
    if (!window)
        return;
    // Only the style bit changes here; the client size is left to Win32NotifyClientArea.
    window->style = maximised ? (window->style | WS_MAXIMIZE) : (window->style & ~DWORD(WS_MAXIMIZE));
}

void Win32NotifyClientArea(Win32Window* window, int x, int y, int width, int height)
{
    if (!window)
        return;
    // These are client coordinates, without the frame; GetWindowRect adds the frame back.
    window->clientX = x;
    window->clientY = y;
    window->clientWidth = width;
    window->clientHeight = height;
}

// ---- Classes -------------------------------------------------------------------------

ATOM RegisterClassA(const WNDCLASSA* windowClass)
{
    if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName || !windowClass->lpszClassName[0])
        return 0;
    Win32LogCall("RegisterClassA(%s)", windowClass->lpszClassName);
    if (Win32FaultSet(Win32Fault::RegisterClass) || FindClass(windowClass->lpszClassName))
        return 0;
    // The count serves as a unique number because single classes are never removed: the first atom
    // is 0xC000, the next 0xC001.
    ATOM atom = static_cast<ATOM>(0xC000 + gClasses.size());
    gClasses.push_back({atom, windowClass->lpszClassName, windowClass->lpfnWndProc, windowClass->hInstance});
    return atom;
}

// ---- Windows ---------------------------------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter)
{
    Win32LogCall("CreateWindowExA(%s)", title ? title : "");
    const WindowClass* windowClass = className ? FindClass(className) : nullptr;
    Win32Backend* backend = Win32GetBackend();
    if (!windowClass || !backend || Win32FaultSet(Win32Fault::CreateWindow))
        return nullptr;

    auto window = std::make_unique<Win32Window>();
    // The number is used up even if creation fails below.
    window->handle = reinterpret_cast<HWND>(gNextHandle);
    gNextHandle += 0x10;
    window->proc = windowClass->proc;
    window->className = windowClass->name;
    window->title = title ? title : "";
    window->style = style;
    window->exStyle = exStyle;
    window->instance = instance;
    RECT frame = Win32FrameInsets(style, menu != nullptr);
    // The caller gives the outer size. With a caption and a sizing frame, 648 x 511 leaves 648 - 4
    // - 4 = 640 by 511 - 27 - 4 = 480. A size smaller than the frame gives 0, not a negative
    // number.
    window->clientWidth = std::max(0, width - frame.left - frame.right);
    window->clientHeight = std::max(0, height - frame.top - frame.bottom);
    // One defaulted coordinate is enough to make the whole position the default.
    window->defaultPosition = x == CW_USEDEFAULT || y == CW_USEDEFAULT;
    window->clientX = window->defaultPosition ? frame.left : x + frame.left;
    window->clientY = window->defaultPosition ? frame.top : y + frame.top;
    if (!backend->CreateNativeWindow(backend, window.get()))
        return nullptr;

    HWND handle = window->handle;
    // The record joins the list before WM_CREATE, so the procedure can already use its handle in
    // other calls. The move empties window, which is why the handle was copied first.
    gWindows.push_back(std::move(window));
    // A procedure that answers -1 refuses the window; it still gets WM_DESTROY and WM_NCDESTROY
    // through DestroyWindow.
    if (SendMessageA(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(parameter)) == -1)
    {
        DestroyWindow(handle);
        return nullptr;
    }
    if (style & WS_VISIBLE)
        ShowWindow(handle, SW_SHOW);
    return handle;
}

BOOL DestroyWindow(HWND handle)
{
    Win32LogCall("DestroyWindow");
    Win32Window* window = Win32FindWindow(handle);
    // The flag stops a procedure that calls DestroyWindow again from within WM_DESTROY.
    if (!window || window->destroying)
        return FALSE;
    window->destroying = true;
    // Both messages go out while the handle still finds its window, so the procedure can query it
    // for the last time.
    SendMessageA(handle, WM_DESTROY, 0, 0);
    SendMessageA(handle, WM_NCDESTROY, 0, 0);
    // The procedure may have created or destroyed other windows: find it again.
    auto it = std::find_if(gWindows.begin(), gWindows.end(), [&](auto& w) { return w->handle == handle; });
    if (it != gWindows.end())
    {
        // The backend is given the record, so this has to come before the erase.
        if (Win32Backend* backend = Win32RunningBackend(); backend && (*it)->native)
            backend->DestroyNativeWindow(backend, it->get());
        gWindows.erase(it);
    }
    if (gFocus == handle)
        gFocus = nullptr;
    // Done after the last send, so messages the procedure posted to this window while it was being
    // destroyed go as well.
    Win32ForgetWindowMessages(handle);
    return TRUE;
}

BOOL IsWindow(HWND handle)
{
    return Win32FindWindow(handle) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND handle, int command)
{
    Win32LogCall("ShowWindow(%d)", command);
    Win32Window* window = Win32FindWindow(handle);
    Win32Backend* backend = Win32RunningBackend();
    if (!window || !backend)
        return FALSE;
    // The result tells whether the window was visible before, not whether the call worked: showing
    // a hidden window returns FALSE.
    BOOL wasVisible = window->visible ? TRUE : FALSE;
    bool visible = command != SW_HIDE;
    if (window->visible != visible)
    {
        window->visible = visible;
        backend->ShowNativeWindow(backend, window, visible);
    }
    if (IsRestoring(command) && window->iconic)
    {
        backend->RestoreNativeWindow(backend, window);
        // Cleared directly, not through Win32NotifyIconic, because each restoring command is also
        // an activating one and the branch below sends the activation, now with high word 0.
        window->iconic = false;
    }
    // Minimising deactivates; any other activating command makes the window
    // the active one; hiding deactivates.
    if (IsMinimising(command))
    {
        if (!window->iconic)
            backend->MinimiseNativeWindow(backend, window);
        // Does nothing if the backend has already reported the window iconic during the call
        // above.
        Win32NotifyIconic(window, true);
    }
    else if (visible && IsActivating(command))
    {
        Win32NotifyActivation(window, WA_ACTIVE, false);
    }
    else if (!visible)
    {
        Win32NotifyActivation(window, WA_INACTIVE, false);
    }
    return wasVisible;
}

BOOL UpdateWindow(HWND handle)
{
    Win32LogCall("UpdateWindow");
    // Nothing is painted through the layer: the video layer presents frames itself.
    return Win32FindWindow(handle) ? TRUE : FALSE;
}

BOOL CloseWindow(HWND handle)
{
    Win32LogCall("CloseWindow");
    Win32Window* window = Win32FindWindow(handle);
    Win32Backend* backend = Win32RunningBackend();
    if (!window || !backend)
        return FALSE;
    // Despite the name the window is minimised, not destroyed, just as with
    // ShowWindow(SW_MINIMIZE) on a visible window.
    if (!window->iconic)
        backend->MinimiseNativeWindow(backend, window);
    Win32NotifyIconic(window, true);
    return TRUE;
}

BOOL IsIconic(HWND handle)
{
    Win32Window* window = Win32FindWindow(handle);
    return window && window->iconic ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND handle)
{
    Win32LogCall("SetForegroundWindow");
    Win32Window* window = Win32FindWindow(handle);
    Win32Backend* backend = Win32RunningBackend();
    if (!window || !backend)
        return FALSE;
    // This only asks the window system; neither the active flag nor gFocus is changed here.
    if (backend->RaiseNativeWindow)
        backend->RaiseNativeWindow(backend, window);
    return TRUE;
}

HWND SetFocus(HWND handle)
{
    Win32LogCall("SetFocus");
    HWND previous = gFocus;
    // Null takes the focus from every window; an unknown handle leaves it where it was. No message
    // is sent in either case.
    if (!handle || Win32FindWindow(handle))
        gFocus = handle;
    return previous;
}

HWND GetFocus()
{
    return gFocus;
}

// ---- Rectangles ---------------------------------------------------------------------------

BOOL GetClientRect(HWND handle, LPRECT rect)
{
    Win32Window* window = Win32FindWindow(handle);
    if (!window || !rect)
        return FALSE;
    *rect = RECT{0, 0, window->clientWidth, window->clientHeight};
    return TRUE;
}

BOOL GetWindowRect(HWND handle, LPRECT rect)
{
    if (!rect)
        return FALSE;
    // The desktop has no record in gWindows, so it is answered before the lookup, with the size
    // the backend reports.
    if (handle == kDesktopWindow)
    {
        Win32Backend* backend = Win32GetBackend();
        int width = 0;
        int height = 0;
        if (!backend || !backend->GetDesktopSize(backend, &width, &height))
            return FALSE;
        *rect = RECT{0, 0, width, height};
        return TRUE;
    }
    Win32Window* window = Win32FindWindow(handle);
    if (!window)
        return FALSE;
    RECT frame = Win32FrameInsets(window->style, false);
    *rect = RECT{window->clientX - frame.left, window->clientY - frame.top,
                 window->clientX + window->clientWidth + frame.right,
                 window->clientY + window->clientHeight + frame.bottom};
    return TRUE;
}

HWND GetDesktopWindow()
{
    return kDesktopWindow;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu)
{
    if (!rect)
        return FALSE;
    // The inverse of the sum in CreateWindowExA: 0, 0, 640, 480 with a caption and a sizing frame
    // becomes -4, -27, 644, 484, which is 648 x 511 outside.
    RECT frame = Win32FrameInsets(style, menu != FALSE);
    rect->left -= frame.left;
    rect->top -= frame.top;
    rect->right += frame.right;
    rect->bottom += frame.bottom;
    return TRUE;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD)
{
    // The extended style is ignored, since the frame sizes here depend on the plain style alone.
    return AdjustWindowRect(rect, style, menu);
}

LONG GetWindowLongA(HWND handle, int index)
{
    Win32Window* window = Win32FindWindow(handle);
    if (!window)
        return 0;
    // Other indexes give 0, the same answer as for an unknown window.
    if (index == GWL_STYLE)
        return LONG(window->style);
    return index == GWL_EXSTYLE ? LONG(window->exStyle) : 0;
}

LONG SetWindowLongA(HWND handle, int index, LONG value)
{
    Win32LogCall("SetWindowLongA(%d, 0x%x)", index, unsigned(value));
    Win32Window* window = Win32FindWindow(handle);
    if (!window || (index != GWL_STYLE && index != GWL_EXSTYLE))
        return 0;
    DWORD& field = index == GWL_STYLE ? window->style : window->exStyle;
    LONG previous = LONG(field);
    field = DWORD(value);
    // A maximised window keeps its size against any placing until it is given back its own:
    // the style losing WS_MAXIMIZE is what gives it back.
    Win32Backend* backend = Win32RunningBackend();
    // Only the step from maximised to not maximised restores; writing a style without the bit
    // again does nothing native.
    if (index == GWL_STYLE && (DWORD(previous) & WS_MAXIMIZE) && !(field & WS_MAXIMIZE) && backend &&
        backend->RestoreNativeWindow && window->native)
        backend->RestoreNativeWindow(backend, window);
    return previous;
}

HMENU GetMenu(HWND)
{
    return nullptr;
}

BOOL SetWindowPos(HWND handle, HWND, int x, int y, int width, int height, UINT flags)
{
    Win32LogCall("SetWindowPos(%d, %d, %d, %d, 0x%x)", x, y, width, height, flags);
    Win32Window* window = Win32FindWindow(handle);
    if (!window)
        return FALSE;
    RECT frame = Win32FrameInsets(window->style, false);
    if (!(flags & SWP_NOMOVE))
    {
        // x and y place the outer corner, so the client area starts further in by the frame. A
        // given position also ends the default placement.
        window->clientX = x + frame.left;
        window->clientY = y + frame.top;
        window->defaultPosition = false;
    }
    // As the window managers do, a maximised window keeps the size it was maximised to.
    if (!(flags & SWP_NOSIZE) && !(window->style & WS_MAXIMIZE))
    {
        window->clientWidth = std::max(0, width - frame.left - frame.right);
        window->clientHeight = std::max(0, height - frame.top - frame.bottom);
    }
    Win32Backend* backend = Win32RunningBackend();
    // The backend gets only the record, so it is called after the new values are stored. It is
    // called even when the flags rule out both moving and sizing.
    if (backend && backend->PlaceNativeWindow && window->native)
        backend->PlaceNativeWindow(backend, window);
    return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    // Only the program itself, asked for with null, has a handle; every named module counts as not
    // loaded.
    return moduleName ? nullptr : kProgramInstance;
}
