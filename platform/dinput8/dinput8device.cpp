// Devices of our DirectInput 8 layer: the system mouse (immediate and buffered
// data, event notification) and pads (polled state, acquisition, loss).
#include "dinput8_local.h"

#include <algorithm>
#include <cstring>

namespace
{
// Every live device, so that the loss of a pad or a mouse change reaches them. Never destroyed:
// devices are released from exit handlers that run after the static destructors.
std::vector<Dinput8Device*>& gDevices = *new std::vector<Dinput8Device*>();

// Upper bound on the buffer size SetProperty stores. GetDeviceData narrows it again to
// kDinput8MouseHistory, so a stored 1024 still yields at most 256 changes.
constexpr DWORD kMaxBufferSize = 1024;

// The mouse totals are 64-bit and keep growing, while the state record has 32-bit fields; a
// difference too large for them saturates instead of wrapping to the opposite sign.
LONG Clamp32(int64_t value)
{
    return static_cast<LONG>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}
} // namespace

// The owner is dereferenced at once, so it must not be null. The reference taken here is given
// back by the destructor, and the reference count starts at 1, which belongs to whoever created
// the device.
Dinput8Device::Dinput8Device(IDirectInput8A* owner, Kind kind, uint32_t pad) : mOwner(owner), mKind(kind), mPad(pad)
{
    mOwner->AddRef();
    gDevices.push_back(this);
    Dinput8CountInterface(1);
}

Dinput8Device::~Dinput8Device()
{
    // Every effect holds its device, so none is left to stop here: the last one to go told the motors.
    gDevices.erase(std::remove(gDevices.begin(), gDevices.end(), this), gDevices.end());
    // The device must already be out of gDevices here: mAcquired is still true, so the search for
    // an acquired mouse would otherwise find this dying device and keep the mouse held.
    if (mKind == Kind::Mouse && mAcquired)
        Dinput8UpdateMouseHold();
    Dinput8CountInterface(-1);
    // Comes last because it may drop the final reference on the object that made this device.
    mOwner->Release();
}

ULONG Dinput8Device::AddRef()
{
    return ++mRefCount;
}

ULONG Dinput8Device::Release()
{
    // The count is kept in a local because mRefCount is gone once the object has deleted itself.
    ULONG count = --mRefCount;
    if (count == 0)
        delete this;
    return count;
}

void Dinput8Device::RemoveEffect(Dinput8Effect* effect)
{
    // Only forgets the pointer; the effect itself is not released.
    mEffects.erase(std::remove(mEffects.begin(), mEffects.end(), effect), mEffects.end());
}

void Dinput8Device::StopEffects()
{
    if (mKind != Kind::Pad)
        return;
    // All effects are halted before the motors are worked out once, so no intermediate strength is
    // sent. Another exclusively acquired device on the same pad still contributes its own effects.
    for (Dinput8Effect* effect : mEffects)
        effect->Halt();
    if (Dinput8Pad* pad = Dinput8FindPad(mPad))
        Dinput8UpdateRumble(pad);
}

void Dinput8Device::Lose()
{
    // Loss is recorded only for a device that was acquired, so a repeated call neither raises a
    // second report nor touches the motors again.
    if (!mAcquired)
        return;
    // Cleared before the calls below, since both the rumble and the mouse hold are computed from
    // the acquired state.
    mAcquired = false;
    mLost = true;
    StopEffects();
    if (mKind == Kind::Mouse)
        Dinput8UpdateMouseHold();
}

void Dinput8Device::SignalChange()
{
    if (mKind == Kind::Mouse && mAcquired && mEvent)
        SetEvent(mEvent);
}

bool Dinput8Device::InForeground() const
{
    // A background device, or one without a window, counts as being in the foreground whatever has
    // the focus.
    if (!mWindow || !(mCooperation & DISCL_FOREGROUND))
        return true;
    return GetFocus() == mWindow;
}

void Dinput8Device::CheckInput()
{
    // The refresh goes first because it may find the pad unplugged and lose the device itself; the
    // focus test then applies only if it is still acquired.
    Dinput8Refresh();
    if (mAcquired && !InForeground())
        Lose();
}

// ---- Set-up -----------------------------------------------------------------------------------

HRESULT Dinput8Device::GetCapabilities(LPDIDEVCAPS caps)
{
    if (!caps || caps->dwSize != sizeof(DIDEVCAPS))
        return DIERR_INVALIDPARAM;
    // Clears everything after dwSize, which the caller filled in and which was just checked.
    std::memset(reinterpret_cast<uint8_t*>(caps) + sizeof(DWORD), 0, sizeof(DIDEVCAPS) - sizeof(DWORD));
    if (mKind == Kind::Mouse)
    {
        caps->dwFlags = DIDC_ATTACHED;
        caps->dwDevType = DI8DEVTYPE_MOUSE;
        caps->dwAxes = 3;
        caps->dwButtons = 4;
        return DI_OK;
    }
    Dinput8Refresh();
    const Dinput8Pad* pad = Dinput8FindPad(mPad);
    // The subtype sits in the second byte: 0x15 | (0x02 << 8) gives 0x0215.
    caps->dwDevType = DI8DEVTYPE_GAMEPAD | (DI8DEVTYPEGAMEPAD_STANDARD << 8);
    caps->dwAxes = 4;
    caps->dwButtons = kDinput8PadButtons;
    caps->dwFlags = DIDC_POLLEDDEVICE;
    if (pad && pad->attached)
        caps->dwFlags |= DIDC_ATTACHED;
    if (pad && pad->forceFeedback)
    {
        caps->dwFlags |= DIDC_FORCEFEEDBACK;
        caps->dwFFMinTimeResolution = 1000;
    }
    return DI_OK;
}

HRESULT Dinput8Device::SetDataFormat(LPCDIDATAFORMAT format)
{
    if (!format)
        return DIERR_INVALIDPARAM;
    if (mAcquired)
        return DIERR_ACQUIRED;
    // The format is recognised by flags and state size alone, so a caller's own copy passes too.
    // Only the pointer is kept, so the record must outlive its use by this device.
    LPCDIDATAFORMAT wanted = mKind == Kind::Mouse ? &c_dfDIMouse : &c_dfDIJoystick2;
    if (format->dwFlags != wanted->dwFlags || format->dwDataSize != wanted->dwDataSize)
        return DIERR_INVALIDPARAM;
    mFormat = format;
    return DI_OK;
}

HRESULT Dinput8Device::SetCooperativeLevel(HWND window, DWORD flags)
{
    bool exclusive = flags & DISCL_EXCLUSIVE;
    bool foreground = flags & DISCL_FOREGROUND;
    // Equal values mean that both flags of a pair are set or neither is. Flags 0x5 (exclusive,
    // foreground) pass; 0x3 fails because it names both exclusive and non-exclusive.
    if (exclusive == bool(flags & DISCL_NONEXCLUSIVE) || foreground == bool(flags & DISCL_BACKGROUND))
        return DIERR_INVALIDPARAM;
    if (window && !IsWindow(window))
        return DIERR_INVALIDPARAM;
    if (mAcquired)
        return DIERR_ACQUIRED;
    mWindow = window;
    mCooperation = flags;
    return DI_OK;
}

HRESULT Dinput8Device::SetProperty(DIPROPID property, LPCDIPROPHEADER header)
{
    if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER))
        return DIERR_INVALIDPARAM;
    if (property != DIPROP_BUFFERSIZE)
        return DIERR_UNSUPPORTED;
    if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE || header->dwObj != 0)
        return DIERR_INVALIDPARAM;
    if (mAcquired)
        return DIERR_ACQUIRED;
    // The cast relies on the dwSize check above. A request for 5000 is stored as 1024; 0 turns
    // buffering off, and GetDeviceData then answers DIERR_NOTBUFFERED.
    mBufferSize = std::min(reinterpret_cast<const DIPROPDWORD*>(header)->dwData, kMaxBufferSize);
    return DI_OK;
}

HRESULT Dinput8Device::SetEventNotification(HANDLE event)
{
    if (mAcquired)
        return DIERR_ACQUIRED;
    // The handle is only stored and never closed here, so the caller must keep it open while it is
    // set.
    mEvent = event;
    return DI_OK;
}

// ---- Acquisition ------------------------------------------------------------------------------

HRESULT Dinput8Device::Acquire()
{
    if (!mFormat)
        return DIERR_INVALIDPARAM;
    Dinput8Refresh();
    if (mAcquired)
    {
        if (InForeground())
            return DI_NOEFFECT;
        // Still marked acquired, but the focus has gone: the loss is processed first, so effects
        // stop and the mouse is let go. The foreground check below then refuses the new
        // acquisition.
        Lose();
    }
    if (!InForeground())
        return DIERR_OTHERAPPHASPRIO;
    if (mKind == Kind::Pad)
    {
        const Dinput8Pad* pad = Dinput8FindPad(mPad);
        if (!pad || !pad->attached)
            return DIERR_UNPLUGGED;
    }
    else
    {
        // Movement counts from the moment of acquisition.
        const Dinput8MouseTotals& mouse = Dinput8Mouse();
        mReadX = mouse.x;
        mReadY = mouse.y;
        mReadZ = mouse.z;
        // Buffered changes made before acquisition are skipped as well.
        mNextSequence = mouse.nextSequence;
    }
    // Must be set before the hold is updated, which looks for acquired mouse devices.
    mAcquired = true;
    mLost = false;
    if (mKind == Kind::Mouse)
        Dinput8UpdateMouseHold();
    return DI_OK;
}

HRESULT Dinput8Device::Unacquire()
{
    // A deliberate release also cancels a loss not yet reported, so the next read answers
    // DIERR_NOTACQUIRED rather than DIERR_INPUTLOST.
    mLost = false;
    if (!mAcquired)
        return DI_NOEFFECT;
    mAcquired = false;
    StopEffects();
    if (mKind == Kind::Mouse)
        Dinput8UpdateMouseHold();
    return DI_OK;
}

// ---- Reading ---------------------------------------------------------------------------------

HRESULT Dinput8Device::Poll()
{
    if (mKind == Kind::Mouse)
        return mAcquired ? DI_NOEFFECT : DIERR_NOTACQUIRED;
    CheckInput();
    // Unlike the read methods, this leaves mLost set, so the read that follows a poll still
    // reports the loss.
    if (mLost)
        return DIERR_INPUTLOST;
    if (!mAcquired)
        return DIERR_NOTACQUIRED;
    // Motor commands hold for at most a second, so longer effects depend on regular calls such as
    // this one to be renewed.
    if (Dinput8Pad* pad = Dinput8FindPad(mPad))
        Dinput8UpdateRumble(pad);
    return DI_OK;
}

HRESULT Dinput8Device::GetDeviceState(DWORD size, void* state)
{
    if (!state || !mFormat || size != mFormat->dwDataSize)
        return DIERR_INVALIDPARAM;
    CheckInput();
    if (mLost)
    {
        mLost = false;
        return DIERR_INPUTLOST;
    }
    if (!mAcquired)
        return DIERR_NOTACQUIRED;
    if (mKind == Kind::Mouse)
    {
        const Dinput8MouseTotals& mouse = Dinput8Mouse();
        DIMOUSESTATE out = {};
        // Reading consumes the movement: with mReadX at 100 and a total of 130 this gives 30, and
        // a second read without movement gives 0. Buffered data has its own position in
        // mNextSequence and is not affected.
        out.lX = Clamp32(mouse.x - mReadX);
        out.lY = Clamp32(mouse.y - mReadY);
        out.lZ = Clamp32(mouse.z - mReadZ);
        std::memcpy(out.rgbButtons, mouse.buttons, sizeof out.rgbButtons);
        mReadX = mouse.x;
        mReadY = mouse.y;
        mReadZ = mouse.z;
        std::memcpy(state, &out, sizeof out);
        return DI_OK;
    }
    Dinput8Pad* pad = Dinput8FindPad(mPad);
    if (!pad)
        return DIERR_INPUTLOST;
    DIJOYSTATE2 out = {};
    out.lX = pad->axes[0];
    out.lY = pad->axes[1];
    out.lZ = pad->axes[2];
    out.lRz = pad->axes[3];
    // A hat value of 0 would mean a direction, so the zeroed record is not enough to show the hats
    // as centred.
    for (DWORD& pov : out.rgdwPOV)
        pov = 0xFFFFFFFF;
    std::memcpy(out.rgbButtons, pad->buttons, kDinput8PadButtons);
    std::memcpy(state, &out, sizeof out);
    Dinput8UpdateRumble(pad);
    return DI_OK;
}

HRESULT Dinput8Device::GetDeviceData(DWORD recordSize, LPDIDEVICEOBJECTDATA data, LPDWORD count, DWORD flags)
{
    if (!count || recordSize != sizeof(DIDEVICEOBJECTDATA))
        return DIERR_INVALIDPARAM;
    if (mKind != Kind::Mouse || mBufferSize == 0)
        return DIERR_NOTBUFFERED;
    CheckInput();
    if (mLost)
    {
        mLost = false;
        return DIERR_INPUTLOST;
    }
    if (!mAcquired)
        return DIERR_NOTACQUIRED;
    const Dinput8MouseTotals& mouse = Dinput8Mouse();
    HRESULT result = DI_OK;
    // Changes beyond the buffer's size are lost, the oldest first.
    uint32_t keep = std::min(mBufferSize, kDinput8MouseHistory);
    // With a buffer of 16, mNextSequence 1 and nextSequence 300, 299 changes are pending; reading
    // resumes at 284 and can hand out 284 to 299, exactly 16.
    if (mouse.nextSequence - mNextSequence > keep)
    {
        mNextSequence = mouse.nextSequence - keep;
        result = DI_BUFFEROVERFLOW;
    }
    DWORD given = 0;
    uint32_t sequence = mNextSequence;
    while (given < *count && sequence < mouse.nextSequence)
    {
        const DIDEVICEOBJECTDATA* change = Dinput8MouseChange(sequence++);
        if (!change)
            break;
        // A null data pointer still counts the changes and, without DIGDD_PEEK, consumes them,
        // which lets a caller empty the buffer.
        if (data)
            data[given] = *change;
        ++given;
    }
    if (!(flags & DIGDD_PEEK))
        mNextSequence = sequence;
    *count = given;
    return result;
}

// ---- Force feedback -----------------------------------------------------------------------------

HRESULT Dinput8Device::CreateEffect(REFGUID effect, LPCDIEFFECT parameters, LPDIRECTINPUTEFFECT* out, LPUNKNOWN outer)
{
    if (!out)
        return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (outer)
        return DIERR_NOINTERFACE;
    const Dinput8Pad* pad = mKind == Kind::Pad ? Dinput8FindPad(mPad) : nullptr;
    if (!pad || !pad->forceFeedback)
        return DIERR_UNSUPPORTED;
    if (!(effect == GUID_ConstantForce))
        return DIERR_DEVICENOTREG;
    DIEFFECT initial = {};
    initial.dwSize = sizeof initial;
    if (parameters)
    {
        // A supplied record must be valid in all its parts, because the effect is built from it as
        // a whole.
        HRESULT valid = Dinput8Effect::Validate(parameters, DIEP_ALLPARAMS);
        if (valid != DI_OK)
            return valid;
        initial = *parameters;
    }
    *out = new Dinput8Effect(this, initial);
    return DI_OK;
}

HRESULT Dinput8Device::Escape(LPDIEFFESCAPE escape)
{
    if (!escape || escape->dwSize != sizeof(DIEFFESCAPE) || (escape->cbInBuffer && !escape->lpvInBuffer))
        return DIERR_INVALIDPARAM;
    const Dinput8Pad* pad = mKind == Kind::Pad ? Dinput8FindPad(mPad) : nullptr;
    if (!pad || !pad->forceFeedback)
        return DIERR_UNSUPPORTED;
    if (!PlaysEffects())
        return DIERR_NOTEXCLUSIVEACQUIRED;
    // Driver commands have no meaning for SDL's motors: they are recorded only.
    const auto* input = static_cast<const uint8_t*>(escape->lpvInBuffer);
    // The bytes are copied, so the record does not depend on the caller's buffer. A null buffer
    // gets this far only with length 0 and gives an empty vector.
    Dinput8RecordEscape({mPad, escape->dwCommand, std::vector<uint8_t>(input, input + escape->cbInBuffer)});
    escape->cbOutBuffer = 0;
    return DI_OK;
}

// ---- Shared with the rest of the layer -----------------------------------------------------------

void Dinput8LoseDevices(uint32_t pad)
{
    // Pad 0 selects every pad device. Nothing called from this loop may create or release a
    // device, as that would change the list being walked.
    for (Dinput8Device* device : gDevices)
        if (device->GetKind() == Dinput8Device::Kind::Pad && (pad == 0 || device->GetPad() == pad))
            device->Lose();
}

void Dinput8UpdateMouseHold()
{
    // Recomputed from all devices rather than toggled, so releasing one mouse device does not let
    // go of a mouse that another still has acquired.
    Dinput8HoldMouse(std::any_of(gDevices.begin(), gDevices.end(), [](const Dinput8Device* device)
                                 { return device->GetKind() == Dinput8Device::Kind::Mouse && device->IsAcquired(); }));
}

void Dinput8SignalMouseDevices()
{
    for (Dinput8Device* device : gDevices)
        device->SignalChange();
}

void Dinput8UpdateRumble(Dinput8Pad* pad)
{
    if (!pad)
        return;
    // Motors follow the strongest playing effect on each; a timed effect
    // bounds how long they are told to hold.
    constexpr int64_t kRenewSpan = 1000 * kDinput8TicksPerMs;
    // With a one-second command, an endless effect becomes due for renewal 750 ms after it was
    // sent.
    constexpr int64_t kRenewAhead = 250 * kDinput8TicksPerMs;
    int64_t now = Dinput8Now();
    uint16_t low = 0;
    uint16_t high = 0;
    int64_t until = INT64_MAX;
    if (pad->attached)
        for (Dinput8Device* device : gDevices)
        {
            if (device->GetPad() != pad->id || !device->PlaysEffects())
                continue;
            for (Dinput8Effect* effect : device->GetEffects())
            {
                uint16_t effectLow = 0;
                uint16_t effectHigh = 0;
                int64_t effectUntil = INT64_MAX;
                if (!effect->Contribution(now, effectLow, effectHigh, effectUntil))
                    continue;
                low = std::max(low, effectLow);
                high = std::max(high, effectHigh);
                // The hold ends with the first contributing effect: with effects of 300 ms and
                // 2000 ms left, the motors are told 300 ms, and a later update works out the rest.
                // Silent effects do not shorten it.
                if (effectLow || effectHigh)
                    until = std::min(until, effectUntil);
            }
        }
    bool running = low || high;
    bool changed = low != pad->rumbleLow || high != pad->rumbleHigh;
    // A rumble longer than what the motors were told is renewed before it
    // lapses; one that became shorter is told so.
    bool renew = running && until > pad->rumbleUntil && now >= pad->rumbleUntil - kRenewAhead;
    // The tolerance of one millisecond absorbs the rounding up below; without it, a rounded
    // duration would look too long and be sent again on each update.
    bool shorten = running && until <= pad->rumbleUntil - kDinput8TicksPerMs;
    if (!changed && !renew && !shorten)
        return;
    uint32_t durationMs = 0;
    if (running)
    {
        int64_t span = std::min(until - now, kRenewSpan);
        // Rounds up to whole milliseconds, so 15000 ticks become 2 ms, and never goes below 1,
        // since 0 is the duration for stopping.
        durationMs = static_cast<uint32_t>(std::max<int64_t>(1, (span + kDinput8TicksPerMs - 1) / kDinput8TicksPerMs));
    }
    pad->rumbleLow = low;
    pad->rumbleHigh = high;
    pad->rumbleUntil = running ? now + static_cast<int64_t>(durationMs) * kDinput8TicksPerMs : 0;
    // For an unplugged pad the strengths above are 0, so the record is reset but no command goes
    // to the source.
    if (!pad->attached)
        return;
    Dinput8IssueRumble(pad, low, high, durationMs);
}

int64_t Dinput8Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}
