// The pads and mouse as our DirectInput 8 layer sees them, the choice of
// input source, the injected source and the test hooks that drive it.
#include "dinput8_local.h"

#include <algorithm>

namespace
{
// Keeps the pads, the mouse totals with their recent changes, and the input source shared by every
// DirectInput object. The first Dinput8AddObject starts the chosen source and the last
// Dinput8RemoveObject stops it; in between, refresh, rumble and mouse holding are passed to
// whichever callbacks that source filled in. Input is written here through the attach, detach and
// mouse functions, which the test hooks call too. UseSource clears this state and moves objects
// that are still alive onto the new source.
std::vector<std::unique_ptr<Dinput8Pad>> gPads;
// Starts at 1 so that 0 can stand for no pad. UseSource does not reset it, which keeps an old id
// from matching a new pad.
uint32_t gNextPadId = 1;

Dinput8MouseTotals gMouse;
// A ring: a change sits at its sequence number modulo the size, so a new change overwrites the
// oldest once the ring is full.
DIDEVICEOBJECTDATA gMouseHistory[kDinput8MouseHistory];

dinput8test::Source gSourceKind = dinput8test::Source::Sdl;
Dinput8Source gSource;
bool gSourceRunning = false;
int gObjects = 0;
bool gMouseHeld = false;

std::vector<dinput8test::RumbleCall> gRumbleLog;
std::vector<dinput8test::EscapeCall> gEscapeLog;
bool gFaults[static_cast<int>(dinput8test::Fault::Count)] = {};
int gLiveInterfaces = 0;

void AddMouseChange(DWORD offset, DWORD data)
{
    // The number taken here picks the slot and is also stored as dwSequence, so Dinput8MouseChange
    // can find the entry from the number alone.
    uint32_t sequence = gMouse.nextSequence++;
    DIDEVICEOBJECTDATA& change = gMouseHistory[sequence % kDinput8MouseHistory];
    change = DIDEVICEOBJECTDATA{};
    change.dwOfs = offset;
    change.dwData = data;
    change.dwTimeStamp = static_cast<DWORD>(Dinput8Now() / kDinput8TicksPerMs);
    change.dwSequence = sequence;
}

void StopSource()
{
    // The hold is given up before Stop, while the source can still act on it. Callbacks are
    // optional, hence the null tests.
    if (gSourceRunning && gMouseHeld && gSource.HoldMouse)
        gSource.HoldMouse(&gSource, false);
    gMouseHeld = false;
    if (gSourceRunning && gSource.Stop)
        gSource.Stop(&gSource);
    // Emptying the record drops the old callbacks, so the next source does not inherit one that it
    // leaves unset.
    gSource = Dinput8Source{};
    gSourceRunning = false;
}

bool StartSource()
{
    gSource = Dinput8Source{};
    bool made = gSourceKind == dinput8test::Source::Sdl ? Dinput8CreateSdlSource(&gSource)
                                                        : Dinput8CreateInjectedSource(&gSource);
    if (!made || (gSource.Start && !gSource.Start(&gSource)))
    {
        // gSourceRunning is still false here, because callers start a source only when none is
        // running.
        gSource = Dinput8Source{};
        return false;
    }
    // Must be set before the hold is updated, since Dinput8HoldMouse passes the hold on only to a
    // running source.
    gSourceRunning = true;
    // A mouse acquired before the source changed is held by the new one.
    Dinput8UpdateMouseHold();
    return true;
}

// The injected source has nothing to start: the hooks fill the pads directly.
bool InjectedStart(Dinput8Source*)
{
    return true;
}
} // namespace

// ---- Pads ----------------------------------------------------------------------------------

Dinput8Pad* Dinput8AttachPad(const std::string& key, uint16_t vendor, uint16_t product, const std::string& name,
                             bool forceFeedback, void* native)
{
    Dinput8Pad* pad = nullptr;
    // A detached pad with the same key is taken up again with its old id, so devices made for that
    // id find it. An attached pad with an equal key is passed over and a new entry is made.
    for (auto& candidate : gPads)
        if (!candidate->attached && candidate->key == key)
        {
            pad = candidate.get();
            break;
        }
    if (!pad)
    {
        // Each pad is allocated on its own, so Dinput8Pad pointers stay valid when the vector
        // grows. Only UseSource destroys pads.
        gPads.push_back(std::make_unique<Dinput8Pad>());
        pad = gPads.back().get();
        pad->id = gNextPadId++;
        pad->key = key;
    }
    pad->vendor = vendor;
    pad->product = product;
    pad->name = name;
    pad->forceFeedback = forceFeedback;
    pad->attached = true;
    // A reused entry still holds the state from before it was unplugged, so axes, buttons and
    // motors start afresh.
    std::fill(std::begin(pad->axes), std::end(pad->axes), kDinput8AxisCentre);
    std::fill(std::begin(pad->buttons), std::end(pad->buttons), BYTE{0});
    pad->rumbleLow = pad->rumbleHigh = 0;
    pad->rumbleUntil = 0;
    pad->native = native;
    return pad;
}

void Dinput8DetachPad(Dinput8Pad* pad)
{
    if (!pad || !pad->attached)
        return;
    // The entry stays in gPads, marked detached, so that the same key can revive it. It is marked
    // before its devices lose their input.
    pad->attached = false;
    pad->native = nullptr;
    pad->rumbleLow = pad->rumbleHigh = 0;
    pad->rumbleUntil = 0;
    Dinput8LoseDevices(pad->id);
}

Dinput8Pad* Dinput8FindPad(uint32_t id)
{
    for (auto& pad : gPads)
        if (pad->id == id)
            return pad.get();
    return nullptr;
}

const std::vector<std::unique_ptr<Dinput8Pad>>& Dinput8Pads()
{
    return gPads;
}

// ---- Mouse ----------------------------------------------------------------------------------

void Dinput8MouseMove(LONG dx, LONG dy)
{
    // Each axis gets its own change but devices are signalled once, after both are stored. A move
    // of (5, -3) adds 5 for X and 0xFFFFFFFD, which is -3 as a DWORD, for Y.
    if (dx)
    {
        gMouse.x += dx;
        AddMouseChange(DIMOFS_X, static_cast<DWORD>(dx));
    }
    if (dy)
    {
        gMouse.y += dy;
        AddMouseChange(DIMOFS_Y, static_cast<DWORD>(dy));
    }
    if (dx || dy)
        Dinput8SignalMouseDevices();
}

void Dinput8MouseWheel(LONG units)
{
    if (!units)
        return;
    gMouse.z += units;
    AddMouseChange(DIMOFS_Z, static_cast<DWORD>(units));
    Dinput8SignalMouseDevices();
}

void Dinput8MouseButton(int button, bool down)
{
    if (button < 0 || button > 3)
        return;
    BYTE value = down ? 0x80 : 0;
    // A repeated press or release is dropped, so the history holds only real transitions.
    if (gMouse.buttons[button] == value)
        return;
    gMouse.buttons[button] = value;
    AddMouseChange(DIMOFS_BUTTON0 + static_cast<DWORD>(button), value);
    Dinput8SignalMouseDevices();
}

const Dinput8MouseTotals& Dinput8Mouse()
{
    return gMouse;
}

const DIDEVICEOBJECTDATA* Dinput8MouseChange(uint32_t sequence)
{
    // Null for a number not yet given out or already overwritten. With nextSequence at 11, number
    // 10 is the newest, and number 1 is still there only if the ring holds at least 10 changes.
    if (sequence == 0 || sequence >= gMouse.nextSequence || gMouse.nextSequence - sequence > kDinput8MouseHistory)
        return nullptr;
    return &gMouseHistory[sequence % kDinput8MouseHistory];
}

// ---- Source -----------------------------------------------------------------------------------

bool Dinput8CreateInjectedSource(Dinput8Source* self)
{
    self->name = "injected";
    self->Start = InjectedStart;
    return true;
}

bool Dinput8AddObject()
{
    // The count rises only after a successful start, so a failed call needs no
    // Dinput8RemoveObject.
    if (gObjects == 0 && !StartSource())
        return false;
    ++gObjects;
    return true;
}

void Dinput8RemoveObject()
{
    // The test for more than 0 matters after UseSource has zeroed the count: objects still alive
    // then are removed without stopping anything.
    if (gObjects > 0 && --gObjects == 0)
        StopSource();
}

void Dinput8Refresh()
{
    if (gSourceRunning && gSource.Refresh)
        gSource.Refresh(&gSource);
}

void Dinput8IssueRumble(Dinput8Pad* pad, uint16_t low, uint16_t high, uint32_t durationMs)
{
    // Recorded before the source is asked, so the log shows the command even when no source runs
    // or it has no Rumble callback.
    Dinput8RecordRumble({pad->id, low, high, durationMs});
    if (gSourceRunning && gSource.Rumble)
        gSource.Rumble(&gSource, pad, low, high, durationMs);
}

void Dinput8HoldMouse(bool held)
{
    if (held == gMouseHeld)
        return;
    // Remembered even when no source is running, so MouseHeld reports the layer's wish rather than
    // the source's answer.
    gMouseHeld = held;
    if (gSourceRunning && gSource.HoldMouse)
        gSource.HoldMouse(&gSource, held);
}

// ---- Records and faults ---------------------------------------------------------------------

void Dinput8CountInterface(int change)
{
    gLiveInterfaces += change;
}

void Dinput8RecordRumble(const dinput8test::RumbleCall& call)
{
    gRumbleLog.push_back(call);
}

void Dinput8RecordEscape(const dinput8test::EscapeCall& call)
{
    gEscapeLog.push_back(call);
}

bool Dinput8FaultSet(dinput8test::Fault fault)
{
    return gFaults[static_cast<int>(fault)];
}

// ---- Test hooks -------------------------------------------------------------------------------

namespace dinput8test
{

bool MouseHeld()
{
    return gMouseHeld;
}

void UseSource(Source source)
{
    // The source stops first, while the pads it worked with still exist; gPads is cleared only
    // after the devices have lost their input.
    StopSource();
    // Devices still alive find no pad of the old source from now on.
    Dinput8LoseDevices(0);
    gPads.clear();
    gMouse = Dinput8MouseTotals{};
    gSourceKind = source;
    gRumbleLog.clear();
    gEscapeLog.clear();
    for (bool& fault : gFaults)
        fault = false;
    // Objects that outlive the switch run on the new source.
    if (gObjects > 0 && !StartSource())
        gObjects = 0;
}

uint32_t AttachPad(const PadDesc& desc)
{
    // The key contains the id about to be given out, so it matches no earlier pad and a new entry
    // is made. With gNextPadId at 4, the pad gets key "injected:4" and id 4.
    Dinput8Pad* pad = Dinput8AttachPad("injected:" + std::to_string(gNextPadId), desc.vendor, desc.product, desc.name,
                                       desc.forceFeedback, nullptr);
    return pad->id;
}

void DetachPad(uint32_t pad)
{
    Dinput8DetachPad(Dinput8FindPad(pad));
}

void ReattachPad(uint32_t id)
{
    Dinput8Pad* pad = Dinput8FindPad(id);
    // Passing the pad's own key makes Dinput8AttachPad find this entry again, so the id is kept
    // while sticks and buttons are reset.
    if (pad && !pad->attached)
        Dinput8AttachPad(pad->key, pad->vendor, pad->product, pad->name, pad->forceFeedback, nullptr);
}

void SetPadAxes(uint32_t id, LONG x, LONG y, LONG z, LONG rz)
{
    if (Dinput8Pad* pad = Dinput8FindPad(id))
    {
        pad->axes[0] = x;
        pad->axes[1] = y;
        pad->axes[2] = z;
        pad->axes[3] = rz;
    }
}

void SetPadButton(uint32_t id, int button, bool down)
{
    Dinput8Pad* pad = Dinput8FindPad(id);
    if (pad && button >= 0 && button < kDinput8PadButtons)
        pad->buttons[button] = down ? 0x80 : 0;
}

void LosePad(uint32_t pad)
{
    // 0 must not get through: UseSource passes it to Dinput8LoseDevices to reach the devices of
    // all pads.
    if (pad != 0)
        Dinput8LoseDevices(pad);
}

void MouseMotion(LONG dx, LONG dy)
{
    Dinput8MouseMove(dx, dy);
}

void MouseWheel(int notches)
{
    // Two notches towards the user, -2, become -240 units in a single change.
    Dinput8MouseWheel(notches * 120);
}

void MouseButton(int button, bool down)
{
    Dinput8MouseButton(button, down);
}

const std::vector<RumbleCall>& RumbleLog()
{
    return gRumbleLog;
}

const std::vector<EscapeCall>& EscapeLog()
{
    return gEscapeLog;
}

void ClearLogs()
{
    gRumbleLog.clear();
    gEscapeLog.clear();
}

int LiveInterfaces()
{
    return gLiveInterfaces;
}

void SetFault(Fault fault, bool on)
{
    // The fault stays on until it is switched off here or UseSource clears it. Fault::Count is the
    // array's size and not a valid index.
    gFaults[static_cast<int>(fault)] = on;
}

} // namespace dinput8test
