// The scripted window system for tests: windows without a display, events
// from a queue of steps, and a clock that moves only when told.
#include "win32_local.h"

#include <deque>

namespace
{
// One step is used up by each pump. Only Event steps read the event field and only Advance steps
// read ms; in the others these hold fillers.
struct Step
{
    enum Kind
    {
        Event,
        Idle,
        Advance
    } kind;
    Win32ScriptEvent event;
    uint32_t ms;
};

// Kept beside the table, so the test hooks reach it; starting the script
// resets it.
struct ScriptState
{
    std::deque<Step> steps;
    uint32_t clock = 0;
    int desktopWidth = 1024;
    int desktopHeight = 768;
    // Starts at 1 because 0 would give a null native pointer. ScriptCreate does not reset it, so
    // values stay distinct across restarts.
    int nextNative = 1;
    bool display = false; ///< the windows appear on a screen someone sees
    bool cursorShown = true; ///< the pointer as the window system shows it
};

ScriptState gScript;

bool ScriptCreateWindow(Win32Backend* self, Win32Window* window)
{
    // Any distinct non-null value identifies the "native" window.
    window->native = reinterpret_cast<void*>(static_cast<uintptr_t>(gScript.nextNative++));
    return true;
}

void ScriptDestroyWindow(Win32Backend* self, Win32Window* window)
{
    window->native = nullptr;
}

// Serves for both minimise and restore: a request from the program queues no step and notifies
// nothing. The iconic state is reported through the Minimise and Restore events.
void ScriptNothing(Win32Backend* self, Win32Window* window) {}

void ScriptShowWindow(Win32Backend* self, Win32Window* window, bool visible) {}

bool ScriptGetDesktopSize(Win32Backend* self, int* width, int* height)
{
    *width = gScript.desktopWidth;
    *height = gScript.desktopHeight;
    return true;
}

void ScriptSetScreenSaver(Win32Backend* self, bool allowed) {}

bool ScriptHasDisplay(Win32Backend* self)
{
    return gScript.display;
}

// The event goes to the window that is first when the step runs, not when it was queued. With no
// window the step is used up without effect.
void ApplyEvent(Win32ScriptEvent event)
{
    Win32Window* window = Win32FirstWindow();
    if (!window)
        return;
    switch (event)
    {
    case Win32ScriptEvent::Activate:
        Win32NotifyActivation(window, WA_ACTIVE, true);
        break;
    case Win32ScriptEvent::ClickActivate:
        Win32NotifyActivation(window, WA_CLICKACTIVE, true);
        break;
    case Win32ScriptEvent::Deactivate:
        Win32NotifyActivation(window, WA_INACTIVE, true);
        break;
    case Win32ScriptEvent::Minimise:
        Win32NotifyIconic(window, true);
        break;
    case Win32ScriptEvent::Restore:
        Win32NotifyIconic(window, false);
        break;
    case Win32ScriptEvent::Maximise:
    {
        Win32NotifyMaximised(window, true);
        const RECT frame = Win32FrameInsets(window->style, false);
        // The client area is the desktop less the frame. If the insets were 4 left, 23 top, 4
        // right and 4 bottom, a desktop of 1024 by 768 would give a client area at 4,23 of 1016 by
        // 741.
        Win32NotifyClientArea(window, frame.left, frame.top, gScript.desktopWidth - frame.left - frame.right,
                              gScript.desktopHeight - frame.top - frame.bottom);
        break;
    }
    case Win32ScriptEvent::Close:
        Win32NotifyCloseRequest(window);
        break;
    }
}

// Runs a single step, so a test decides what happens in each pass of the message loop.
void ScriptPumpEvents(Win32Backend* self)
{
    if (gScript.steps.empty())
        return;
    // The step is copied and removed before it is applied: a window procedure reached from
    // ApplyEvent may pump again, and must then get the next step, not this one.
    Step step = gScript.steps.front();
    gScript.steps.pop_front();
    if (step.kind == Step::Event)
        ApplyEvent(step.event);
    else if (step.kind == Step::Advance)
        gScript.clock += step.ms;
}

uint32_t ScriptGetTicks(Win32Backend* self)
{
    return gScript.clock;
}

void ScriptShowMessageBox(Win32Backend* self, const char* text, const char* caption, UINT type)
{
    // The call log holds the box; tests keep stderr quiet.
}

void ScriptShowCursor(Win32Backend* self, bool visible)
{
    gScript.cursorShown = visible;
}

bool ScriptCursorShown(Win32Backend* self)
{
    return gScript.cursorShown;
}

// Drops queued steps and restores the defaults, so a test queues events and sets the clock,
// desktop or display after Win32TestUseScript, not before.
bool ScriptCreate(Win32Backend* self)
{
    gScript.steps.clear();
    gScript.clock = 0;
    gScript.desktopWidth = 1024;
    gScript.desktopHeight = 768;
    gScript.display = false;
    gScript.cursorShown = true;
    // WaitEvents and Destroy are left unset, and their callers check for that. Without WaitEvents,
    // PeekMessageA never sleeps and pumps exactly once per call.
    self->CreateNativeWindow = ScriptCreateWindow;
    self->DestroyNativeWindow = ScriptDestroyWindow;
    self->ShowNativeWindow = ScriptShowWindow;
    self->MinimiseNativeWindow = ScriptNothing;
    self->RestoreNativeWindow = ScriptNothing;
    self->GetDesktopSize = ScriptGetDesktopSize;
    self->SetScreenSaver = ScriptSetScreenSaver;
    self->HasDisplay = ScriptHasDisplay;
    self->PumpEvents = ScriptPumpEvents;
    self->GetTicks = ScriptGetTicks;
    self->ShowMessageBox = ScriptShowMessageBox;
    self->ShowNativeCursor = ScriptShowCursor;
    self->NativeCursorShown = ScriptCursorShown;
    return true;
}
} // namespace

// Marked demand-only, so StartBackend passes over it unless it is named.
const Win32Bootstrap kWin32ScriptBootstrap = {"script", true, ScriptCreate};

// ---- Test hooks ----------------------------------------------------------------------

void Win32TestQueueEvent(Win32ScriptEvent event)
{
    gScript.steps.push_back(Step{Step::Event, event, 0});
}

// Adds one step per pass, so 3 keeps the next event back for three pumps; zero or a negative count
// adds nothing.
void Win32TestQueueIdle(int passes)
{
    for (int i = 0; i < passes; ++i)
        gScript.steps.push_back(Step{Step::Idle, Win32ScriptEvent::Activate, 0});
}

// The clock moves when the pump reaches this step, not now: after two idle passes it changes on
// the third pump.
void Win32TestQueueAdvance(uint32_t ms)
{
    gScript.steps.push_back(Step{Step::Advance, Win32ScriptEvent::Activate, ms});
}

// Counts idle and advance steps as well as events.
int Win32TestPendingSteps()
{
    return static_cast<int>(gScript.steps.size());
}

// Takes effect at once, past the queue. Set to 0xFFFFFFF0, a timer of 20 gets the due value 4,
// which exercises the wrap.
void Win32TestSetClock(uint32_t ms)
{
    gScript.clock = ms;
}

uint32_t Win32TestClock()
{
    return gScript.clock;
}

// Notifies no window; the size is read at the next desktop query or Maximise event.
void Win32TestSetDesktopSize(int width, int height)
{
    gScript.desktopWidth = width;
    gScript.desktopHeight = height;
}

void Win32TestSetDisplay(bool present)
{
    gScript.display = present;
}
