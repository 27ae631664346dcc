// Our DirectInput 8 layer on its injected source: creation, enumeration with
// product identities, pad and mouse states, loss and re-acquisition, the
// foreground rule, buffered mouse data, and effects driving the motors.
#include "dinput8.h"
#include "dinput8test_support.h"
#include "dinput8testhooks.h"
#include "win32testhooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using dinput8test::RumbleCall;

// Turns milliseconds into performance counter ticks: 250 ms become 2,500,000. The effect timings
// below hold only while the scripted counter runs at this rate of 10 MHz.
constexpr int64_t kTicksPerMs = 10000;

// Puts the layer on scripted input and a hand-driven clock for one test. Objects passed to Hold
// are released in TearDown, which then requires that no interface is left alive, so a test that
// forgets a reference fails there even if its own checks passed.
class Dinput8Fixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Win32TestUseScript();
        // Time starts from zero and the tests move it themselves, so effect durations do not
        // depend on how fast the machine runs them.
        Win32TestSetPerformanceCounter(0);
        dinput8test::UseSource(dinput8test::Source::Injected);
    }

    void TearDown() override
    {
        // The list runs newest first, so an effect goes before its device and a device before the
        // input object it came from.
        for (IUnknownDI* object : mHeld)
            object->Release();
        mHeld.clear();
        // This count means something only after the releases above. Objects that a test did not
        // hold must have been released by the test itself.
        EXPECT_EQ(dinput8test::LiveInterfaces(), 0);
        Win32TestUseRealPerformanceCounter();
    }

    // Takes over the caller's reference without adding one, and hands the pointer back with its
    // own type so that the call can wrap a creation. An object held here must not also be given
    // its last Release by the test.
    template <class T> T* Hold(T* object)
    {
        // Inserting at the front gives the release order: input, device, effect held in turn are
        // stored as effect, device, input.
        mHeld.insert(mHeld.begin(), object);
        return object;
    }

    // Creates the input object and holds it for the test. It uses EXPECT because the ASSERT macros
    // return without a value and so cannot stand in a function that returns one.
    IDirectInput8A* MakeInput()
    {
        void* object = nullptr;
        EXPECT_EQ(
            DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A, &object, nullptr),
            DI_OK);
        return Hold(static_cast<IDirectInput8A*>(object));
    }

    /// The instance identifiers of the attached game controllers, in order.
    static std::vector<DIDEVICEINSTANCEA> Enumerate(IDirectInput8A* input)
    {
        std::vector<DIDEVICEINSTANCEA> found;
        // The callback is a plain function pointer, so the lambda can capture nothing and the
        // vector travels through the context argument instead.
        input->EnumDevices(
            DI8DEVCLASS_GAMECTRL,
            [](LPCDIDEVICEINSTANCEA instance, void* context) -> BOOL
            {
                // The record is copied, so the result stays usable after the callback has
                // returned.
                static_cast<std::vector<DIDEVICEINSTANCEA>*>(context)->push_back(*instance);
                return DIENUM_CONTINUE;
            },
            &found, DIEDFL_ATTACHEDONLY);
        return found;
    }

    /// The pad's device, in the joystick format at the given level, acquired.
    IDirectInputDevice8A* OpenPad(IDirectInput8A* input, const GUID& instance,
                                  DWORD level = DISCL_EXCLUSIVE | DISCL_BACKGROUND)
    {
        IDirectInputDevice8A* device = nullptr;
        EXPECT_EQ(input->CreateDevice(instance, &device, nullptr), DI_OK);
        // A failed EXPECT does not stop the function, so the null pointer is caught here before it
        // is held or called.
        if (!device)
            return nullptr;
        Hold(device);
        // Format and level come before Acquire, because an acquired device refuses a new format
        // with DIERR_ACQUIRED.
        EXPECT_EQ(device->SetDataFormat(&c_dfDIJoystick2), DI_OK);
        EXPECT_EQ(device->SetCooperativeLevel(nullptr, level), DI_OK);
        EXPECT_EQ(device->Acquire(), DI_OK);
        return device;
    }

    // Opens the pad that enumeration lists first, at OpenPad's default exclusive background level.
    // It returns null when no pad is attached, so callers assert on the result before using it.
    IDirectInputDevice8A* OpenFirstPad(IDirectInput8A* input)
    {
        std::vector<DIDEVICEINSTANCEA> pads = Enumerate(input);
        EXPECT_FALSE(pads.empty());
        // The check above only records the failure; this test of the list keeps pads[0] from being
        // read when there is none.
        return pads.empty() ? nullptr : OpenPad(input, pads[0].guidInstance);
    }

    // Makes a constant force and checks the creation result, which lets a test expect a refusal as
    // well as a success. The effect is returned without being held: the caller passes it to Hold
    // or releases it itself.
    static IDirectInputEffect* MakeForce(IDirectInputDevice8A* device, bool alongX, LONG magnitude,
                                         HRESULT expected = DI_OK)
    {
        HRESULT result = DI_OK;
        IDirectInputEffect* out = MakeConstantForce(device, alongX, magnitude, &result);
        EXPECT_EQ(result, expected);
        return out;
    }

    // Passes the size of the whole joystick record, which has to match the format set by OpenPad,
    // and leaves the result code to the caller, since many tests expect a failure.
    static HRESULT Read(IDirectInputDevice8A* device, DIJOYSTATE2& state)
    {
        return device->GetDeviceState(sizeof state, &state);
    }

    // One owned reference per entry, newest first.
    std::vector<IUnknownDI*> mHeld;
};

// ---- Object ------------------------------------------------------------------------------

TEST_F(Dinput8Fixture, CreationChecksInstanceVersionInterfaceAndTheInjectedFault)
{
    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // A row spoils one argument and keeps the others valid, so the expected code can come only
    // from that argument. The accepted version is 0x0800: 0x0700 is reported as too old and 0x0900
    // as too new.
    const struct
    {
        HINSTANCE instance;
        DWORD version;
        const GUID* interfaceId;
        HRESULT expected;
    } cases[] = {
        {nullptr, 0x0800, &IID_IDirectInput8A, DIERR_INVALIDPARAM},
        {GetModuleHandleA(nullptr), 0x0700, &IID_IDirectInput8A, DIERR_OLDDIRECTINPUTVERSION},
        {GetModuleHandleA(nullptr), 0x0900, &IID_IDirectInput8A, DIERR_BETADIRECTINPUTVERSION},
        {GetModuleHandleA(nullptr), 0x0800, &other, DIERR_NOINTERFACE},
    };
    for (const auto& c : cases)
    {
        void* object = &mHeld; // any non-null value: it must come back null
        EXPECT_EQ(DirectInput8Create(c.instance, c.version, *c.interfaceId, &object, nullptr), c.expected);
        EXPECT_EQ(object, nullptr);
    }
    // The arguments are all valid from here, so the failure comes from the injected fault alone.
    dinput8test::SetFault(dinput8test::Fault::Create, true);
    void* object = nullptr;
    EXPECT_EQ(DirectInput8Create(GetModuleHandleA(nullptr), 0x0800, IID_IDirectInput8A, &object, nullptr),
              DIERR_GENERIC);
    // Checked in the test as well as in TearDown: neither the refused calls nor the faulted one
    // may leave an interface behind.
    EXPECT_EQ(dinput8test::LiveInterfaces(), 0);
}

// Attaches three pads and removes the last, so a correct enumeration gives two, in the order of
// attachment. The identifiers it returns are then used to tell an unknown device from a known one
// that is unplugged.
TEST_F(Dinput8Fixture, GameControllersAreListedInOrderWithTheirProductIdentity)
{
    uint32_t first = dinput8test::AttachPad();
    dinput8test::PadDesc other;
    // The product identity carries the product in the high half of Data1 and the vendor in the low
    // half: 0x028E and 0x045E give 0x028E045E.
    other.vendor = 0x045E;
    other.product = 0x028E;
    other.name = "Other pad";
    dinput8test::AttachPad(other);
    uint32_t gone = dinput8test::AttachPad();
    dinput8test::DetachPad(gone);
    IDirectInput8A* input = MakeInput();

    std::vector<DIDEVICEINSTANCEA> pads = Enumerate(input);
    ASSERT_EQ(pads.size(), 2u);
    // The last eight bytes of the product identity are two zeros and the letters PIDVID. They are
    // compared as bytes because the array has no terminating zero.
    const uint8_t tail[8] = {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'};
    EXPECT_EQ(pads[0].guidProduct.Data1, 0x06676666u); // product 0x0667 of vendor 0x6666
    EXPECT_EQ(pads[1].guidProduct.Data1, 0x028E045Eu);
    for (const DIDEVICEINSTANCEA& pad : pads)
    {
        EXPECT_EQ(pad.guidProduct.Data2, 0);
        EXPECT_EQ(pad.guidProduct.Data3, 0);
        EXPECT_EQ(std::memcmp(pad.guidProduct.Data4, tail, 8), 0);
    }
    EXPECT_STREQ(pads[1].tszProductName, "Other pad");

    // A callback answering stop ends the walk.
    int calls = 0;
    input->EnumDevices(
        DI8DEVCLASS_GAMECTRL,
        [](LPCDIDEVICEINSTANCEA, void* context) -> BOOL
        {
            ++*static_cast<int*>(context);
            return DIENUM_STOP;
        },
        &calls, DIEDFL_ATTACHEDONLY);
    // Two pads are attached, so a walk that ignored the stop would count 2.
    EXPECT_EQ(calls, 1);

    IDirectInputDevice8A* device = nullptr;
    EXPECT_EQ(input->CreateDevice(pads[0].guidInstance, &device, nullptr), DI_OK);
    // Hold keeps the pointer itself, so the variable can be reused by the failing creations below
    // without losing this device.
    Hold(device);
    // An identifier that enumeration never gave is not registered, whereas that of a pad detached
    // later is still known and answers DIERR_UNPLUGGED.
    const GUID unknown = {0x12345678, 0, 0, {}};
    EXPECT_EQ(input->CreateDevice(unknown, &device, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(input->GetDeviceStatus(pads[0].guidInstance), DI_OK);
    dinput8test::DetachPad(first);
    EXPECT_EQ(input->CreateDevice(pads[0].guidInstance, &device, nullptr), DIERR_UNPLUGGED);
    // DI_NOEFFECT is a success code, so the status has to be compared exactly; a SUCCEEDED test
    // would take the missing pad for an attached one.
    EXPECT_EQ(input->GetDeviceStatus(pads[0].guidInstance), DI_NOEFFECT);
}

// ---- Pads --------------------------------------------------------------------------------

TEST_F(Dinput8Fixture, PadStateCarriesTheAxesTheSixteenButtonsAndCentredHats)
{
    uint32_t pad = dinput8test::AttachPad();
    IDirectInput8A* input = MakeInput();
    IDirectInputDevice8A* device = OpenFirstPad(input);
    ASSERT_NE(device, nullptr);
    // Four different values, with both ends of the range among them, so that swapped axes show.
    // They arrive in lX, lY, lZ and lRz, in that order.
    dinput8test::SetPadAxes(pad, 0, 65535, 1000, 40000);
    dinput8test::SetPadButton(pad, 0, true);
    // Button 15 is the last of the sixteen; 16 is the first index past the end.
    dinput8test::SetPadButton(pad, 15, true);
    dinput8test::SetPadButton(pad, 16, true); // no such button: ignored

    EXPECT_EQ(device->Poll(), DI_OK);
    DIJOYSTATE2 state;
    // Filled with a non-zero pattern, so the zeros expected below prove that the read wrote those
    // fields, including the unused lRx and button 16.
    std::memset(&state, 0xCD, sizeof state);
    ASSERT_EQ(Read(device, state), DI_OK);
    EXPECT_EQ(state.lX, 0);
    EXPECT_EQ(state.lY, 65535);
    EXPECT_EQ(state.lZ, 1000);
    EXPECT_EQ(state.lRz, 40000);
    EXPECT_EQ(state.lRx, 0);
    EXPECT_EQ(state.rgbButtons[0], 0x80);
    EXPECT_EQ(state.rgbButtons[15], 0x80);
    EXPECT_EQ(state.rgbButtons[1], 0);
    EXPECT_EQ(state.rgbButtons[16], 0);
    // All bits set is the centred position of a hat; zero would mean that it points north.
    EXPECT_EQ(state.rgdwPOV[0], 0xFFFFFFFFu);

    DIDEVCAPS caps = {};
    // DirectInput records carry their own size, which the caller fills in before the call.
    caps.dwSize = sizeof caps;
    ASSERT_EQ(device->GetCapabilities(&caps), DI_OK);
    EXPECT_EQ(caps.dwFlags & (DIDC_ATTACHED | DIDC_FORCEFEEDBACK), DIDC_ATTACHED | DIDC_FORCEFEEDBACK);
    EXPECT_EQ(caps.dwButtons, 16u);

    // Formats and levels are set while not acquired, and the state's size must match.
    EXPECT_EQ(device->SetDataFormat(&c_dfDIJoystick2), DIERR_ACQUIRED);
    // The device is still acquired here, so the refusal is about the size of 16 bytes and not
    // about the acquisition.
    EXPECT_EQ(device->GetDeviceState(16, &state), DIERR_INVALIDPARAM);
    EXPECT_EQ(device->Unacquire(), DI_OK);
    EXPECT_EQ(Read(device, state), DIERR_NOTACQUIRED);
    // The device has been unacquired by now, so DIERR_ACQUIRED cannot hide the reason for this
    // refusal or the ones after it.
    EXPECT_EQ(device->SetDataFormat(&c_dfDIMouse), DIERR_INVALIDPARAM);
    // A format off in its size alone, or in its axis mode alone, is not the pad's.
    DIDATAFORMAT shorter = c_dfDIJoystick2;
    shorter.dwDataSize -= 4;
    DIDATAFORMAT relative = c_dfDIJoystick2;
    relative.dwFlags = c_dfDIMouse.dwFlags;
    EXPECT_EQ(device->SetDataFormat(&shorter), DIERR_INVALIDPARAM);
    EXPECT_EQ(device->SetDataFormat(&relative), DIERR_INVALIDPARAM);
    // Exclusive and non-exclusive contradict each other; a level has to name just one of them.
    EXPECT_EQ(device->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
              DIERR_INVALIDPARAM);
}

// Follows a pad through two kinds of loss: input taken away while the pad stays plugged in, which
// a new Acquire cures at once, and an unplugged pad, which cannot be acquired until it is back.
TEST_F(Dinput8Fixture, LostInputIsReportedOnceAndAnUnpluggedPadCanComeBack)
{
    uint32_t pad = dinput8test::AttachPad();
    IDirectInput8A* input = MakeInput();
    IDirectInputDevice8A* device = OpenFirstPad(input);
    ASSERT_NE(device, nullptr);
    DIJOYSTATE2 state;

    dinput8test::LosePad(pad);
    // Poll reports the loss without using up the report: the first read still answers
    // DIERR_INPUTLOST, and only the read after that finds the device simply not acquired.
    EXPECT_EQ(device->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(Read(device, state), DIERR_INPUTLOST);
    EXPECT_EQ(Read(device, state), DIERR_NOTACQUIRED);
    EXPECT_EQ(device->Acquire(), DI_OK);
    // Acquiring twice is harmless and answers DI_NOEFFECT, a success code distinct from DI_OK.
    EXPECT_EQ(device->Acquire(), DI_NOEFFECT);
    EXPECT_EQ(Read(device, state), DI_OK);

    dinput8test::DetachPad(pad);
    EXPECT_EQ(Read(device, state), DIERR_INPUTLOST);
    EXPECT_EQ(device->Acquire(), DIERR_UNPLUGGED);
    dinput8test::ReattachPad(pad);
    // The button goes down before the acquisition and must still be seen: the state shows what is
    // pressed now, not what has changed since Acquire.
    dinput8test::SetPadButton(pad, 3, true);
    EXPECT_EQ(device->Acquire(), DI_OK);
    ASSERT_EQ(Read(device, state), DI_OK);
    EXPECT_EQ(state.rgbButtons[3], 0x80);
}

// A window class needs a procedure; this one leaves all messages to the default handling.
LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(Dinput8Fixture, AForegroundDeviceReadsOnlyWhileItsWindowHasTheFocus)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = PlainProc;
    // The tests that make a window register different class names, because registering a name a
    // second time in the same process fails.
    windowClass.lpszClassName = "Dinput8Test";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    HWND window =
        CreateWindowExA(0, "Dinput8Test", "t", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    dinput8test::AttachPad();
    IDirectInput8A* input = MakeInput();
    IDirectInputDevice8A* device = nullptr;
    // OpenPad is not used here: it passes no window and expects Acquire to succeed, while this
    // test needs a window and a first Acquire that is refused.
    ASSERT_EQ(input->CreateDevice(Enumerate(input)[0].guidInstance, &device, nullptr), DI_OK);
    Hold(device);
    ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    ASSERT_EQ(device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);

    SetFocus(nullptr);
    EXPECT_EQ(device->Acquire(), DIERR_OTHERAPPHASPRIO);
    SetFocus(window);
    EXPECT_EQ(device->Acquire(), DI_OK);
    DIJOYSTATE2 state;
    EXPECT_EQ(Read(device, state), DI_OK);
    SetFocus(nullptr);
    // The focus went without any call to the device, so the read is where the loss comes to light.
    EXPECT_EQ(Read(device, state), DIERR_INPUTLOST);
}

// ---- Mouse -------------------------------------------------------------------------------

TEST_F(Dinput8Fixture, MouseGivesMovementSinceTheLastReadAndSignalsItsEvent)
{
    IDirectInput8A* input = MakeInput();
    IDirectInputDevice8A* mouse = nullptr;
    ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
    Hold(mouse);
    ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DI_OK);
    ASSERT_EQ(mouse->SetCooperativeLevel(nullptr, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE), DI_OK);
    // An auto-reset event that starts unsignalled, so the 1 found later can only come from the
    // input in between.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(mouse->SetEventNotification(event), DI_OK);

    dinput8test::MouseMotion(50, 50); // before acquisition: not counted
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    // The movement of 50, 50 left no signal behind, just as it adds nothing to the sums below.
    EXPECT_EQ(Win32TestEventState(event), 0);
    // The two movements add up to 3 + 2 = 5 and -4 + 0 = -4. One wheel notch towards the user
    // counts as -120.
    dinput8test::MouseMotion(3, -4);
    dinput8test::MouseMotion(2, 0);
    dinput8test::MouseWheel(-1);
    dinput8test::MouseButton(1, true);
    EXPECT_EQ(Win32TestEventState(event), 1);

    DIMOUSESTATE state = {};
    ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.lX, 5);
    EXPECT_EQ(state.lY, -4);
    EXPECT_EQ(state.lZ, -120);
    EXPECT_EQ(state.rgbButtons[0], 0);
    EXPECT_EQ(state.rgbButtons[1], 0x80);
    // The read above took the movement away, so without new input this one gives zero on all three
    // axes.
    ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.lX, 0);
    EXPECT_EQ(state.lY, 0);
    EXPECT_EQ(state.lZ, 0);

    EXPECT_EQ(mouse->Unacquire(), DI_OK);
    EXPECT_EQ(mouse->GetDeviceState(sizeof state, &state), DIERR_NOTACQUIRED);
    CloseHandle(event);
}

// A game's mouse turns the view as far as it is moved: while a mouse device is acquired the layer
// holds the mouse, so that its movement keeps coming where a pointer would leave the window. It
// lets it go when no mouse device is acquired: unacquired, lost with the focus, or released.
TEST_F(Dinput8Fixture, TheMouseIsHeldWhileAnyMouseDeviceIsAcquired)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = PlainProc;
    windowClass.lpszClassName = "Dinput8HeldMouse";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    HWND window = CreateWindowExA(0, "Dinput8HeldMouse", "t", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    IDirectInput8A* input = MakeInput();
    // Two devices on the one system mouse show that the hold belongs to the layer as a whole: it
    // ends with the last acquired device, not with the first to let go.
    IDirectInputDevice8A* mice[2] = {};
    for (IDirectInputDevice8A*& mouse : mice)
    {
        ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
        ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DI_OK);
        ASSERT_EQ(mouse->SetCooperativeLevel(window, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE), DI_OK);
    }
    // Only the first device is held for TearDown. The second is released inside the test, and
    // holding it too would release it twice.
    Hold(mice[0]);
    SetFocus(window);
    // Creating the devices and setting format and level do not take the mouse; only Acquire does.
    EXPECT_FALSE(dinput8test::MouseHeld());
    ASSERT_EQ(mice[0]->Acquire(), DI_OK);
    EXPECT_TRUE(dinput8test::MouseHeld());
    ASSERT_EQ(mice[1]->Acquire(), DI_OK);
    EXPECT_EQ(mice[0]->Unacquire(), DI_OK);
    EXPECT_TRUE(dinput8test::MouseHeld()) << "let go while another mouse device is acquired";
    // The focus gone, the device loses its input at its next read and the mouse goes.
    SetFocus(nullptr);
    DIMOUSESTATE state = {};
    EXPECT_EQ(mice[1]->GetDeviceState(sizeof state, &state), DIERR_INPUTLOST);
    EXPECT_FALSE(dinput8test::MouseHeld());
    SetFocus(window);
    ASSERT_EQ(mice[1]->Acquire(), DI_OK);
    EXPECT_TRUE(dinput8test::MouseHeld());
    // Released while acquired.
    EXPECT_EQ(mice[1]->Release(), 0u);
    EXPECT_FALSE(dinput8test::MouseHeld());
    // Taking and freeing the mouse once more shows that the released device is no longer counted.
    ASSERT_EQ(mice[0]->Acquire(), DI_OK);
    EXPECT_TRUE(dinput8test::MouseHeld());
    EXPECT_EQ(mice[0]->Unacquire(), DI_OK);
    EXPECT_FALSE(dinput8test::MouseHeld());
    SetFocus(nullptr);
}

// The game hides the pointer over its window (ShowCursor's count below zero) and holds the mouse
// while it reads it. With the focus given to another program's window (or the game's window
// minimised) the pointer shows over the game's window at once, and the game's next read lets the
// mouse go; the focus back, the pointer is hidden again and the next acquisition holds the mouse.
// A hide or show of the game's own while the focus is away takes effect when it comes back.
TEST_F(Dinput8Fixture, WithTheFocusInAnotherWindowThePointerShowsAndTheMouseIsLetGo)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = PlainProc;
    windowClass.lpszClassName = "Dinput8FocusAway";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    HWND window = CreateWindowExA(0, "Dinput8FocusAway", "t", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    // The steps below start from a focused window, so the test stops here if showing it did not
    // give it the focus.
    ASSERT_EQ(GetFocus(), window);
    IDirectInput8A* input = MakeInput();
    IDirectInputDevice8A* mouse = nullptr;
    ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
    Hold(mouse);
    ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DI_OK);
    ASSERT_EQ(mouse->SetCooperativeLevel(window, DISCL_FOREGROUND | DISCL_NONEXCLUSIVE), DI_OK);
    // Brings the show count from 0 to -1, which hides the pointer.
    ShowCursor(FALSE);
    // The window system's step, then the game's read of the mouse (acquiring it when it can).
    const auto pump = [](Win32ScriptEvent event)
    {
        Win32TestQueueEvent(event);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
    };
    const auto read = [&]
    {
        // The result is ignored on purpose: with the focus the device is acquired or already was,
        // and without it the read below fails and tells the caller so.
        mouse->Acquire();
        DIMOUSESTATE state = {};
        return mouse->GetDeviceState(sizeof state, &state);
    };
    EXPECT_EQ(read(), DI_OK);
    EXPECT_FALSE(Win32TestCursorShown()) << "hidden over the game's window with the focus";
    EXPECT_TRUE(dinput8test::MouseHeld());

    // The steps build on each other. The show count is -1 through the first four, so only the
    // focus decides whether the pointer shows. Step five raises it to 0 while the focus is away,
    // so the pointer still shows in step six; step seven lowers it to -1 again, which is seen only
    // in step eight. The mouse follows the focus alone, whatever the count.
    const struct
    {
        const char* step;
        Win32ScriptEvent event;
        int show; ///< the game's own ShowCursor after the event: 1 show, -1 hide, 0 none
        bool shown, held;
    } steps[] = {
        {"another window takes the focus", Win32ScriptEvent::Deactivate, 0, true, false},
        {"the focus back", Win32ScriptEvent::Activate, 0, false, true},
        {"the game's window minimised", Win32ScriptEvent::Minimise, 0, true, false},
        {"restored", Win32ScriptEvent::Restore, 0, false, true},
        {"the focus away, the game shows the pointer", Win32ScriptEvent::Deactivate, 1, true, false},
        {"the focus back with the pointer shown", Win32ScriptEvent::ClickActivate, 0, true, true},
        {"the focus away, the game hides it again", Win32ScriptEvent::Deactivate, -1, true, false},
        {"the focus back with it hidden", Win32ScriptEvent::Activate, 0, false, true},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.step);
        pump(s.event);
        if (s.show)
            ShowCursor(s.show > 0 ? TRUE : FALSE);
        // Checked before the read, because the pointer has to follow the window event without
        // waiting for the game to touch the mouse.
        EXPECT_EQ(Win32TestCursorShown(), s.shown) << "as soon as the window system says";
        EXPECT_EQ(read() == DI_OK, s.held) << "the game reads the mouse only with the focus";
        EXPECT_EQ(dinput8test::MouseHeld(), s.held) << "after the game's read";
        // Checked again, as acquiring or losing the mouse must not alter the pointer.
        EXPECT_EQ(Win32TestCursorShown(), s.shown);
    }
}

TEST_F(Dinput8Fixture, BufferedMouseDataKeepsTheNewestChangesAndReportsTheOverflow)
{
    IDirectInput8A* input = MakeInput();
    IDirectInputDevice8A* mouse = nullptr;
    ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
    Hold(mouse);
    ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DI_OK);
    DIDEVICEOBJECTDATA data[8] = {};
    // Goes in as the room in the array and comes back as the number of records, so it is set again
    // before reads that need the full room.
    DWORD count = 8;
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    // The device is acquired, so the refusal is due to the missing buffer: its size has not been
    // set yet.
    EXPECT_EQ(mouse->GetDeviceData(sizeof data[0], data, &count, 0), DIERR_NOTBUFFERED);
    // The buffer size can be changed only while the device is not acquired.
    mouse->Unacquire();
    DIPROPDWORD size = {};
    size.diph.dwSize = sizeof size;
    size.diph.dwHeaderSize = sizeof size.diph;
    size.diph.dwHow = DIPH_DEVICE;
    size.dwData = 4;
    ASSERT_EQ(mouse->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    size.dwData = 1; // refused while acquired: the buffer keeps its four places
    EXPECT_EQ(mouse->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DIERR_ACQUIRED);

    // Six changes go into four places: x 1, x 2, x 3, x 4, y 5 and the button. The two oldest are
    // dropped, which leaves x 3 first, y 5 third and the button last.
    dinput8test::MouseMotion(1, 0);
    dinput8test::MouseMotion(2, 0);
    // Peeking returns the two records and leaves them in the buffer, so they still take up places
    // when the later changes arrive.
    EXPECT_EQ(mouse->GetDeviceData(sizeof data[0], data, &count, DIGDD_PEEK), DI_OK);
    EXPECT_EQ(count, 2u);
    dinput8test::MouseMotion(3, 0);
    dinput8test::MouseMotion(4, 5); // two changes: x and y
    dinput8test::MouseButton(0, true);
    count = 8;
    // DI_BUFFEROVERFLOW is a success code: the records that were kept are delivered together with
    // the notice of the loss.
    EXPECT_EQ(mouse->GetDeviceData(sizeof data[0], data, &count, 0), DI_BUFFEROVERFLOW);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(data[0].dwOfs, DIMOFS_X);
    EXPECT_EQ(data[0].dwData, 3u);
    EXPECT_EQ(data[2].dwOfs, DIMOFS_Y);
    EXPECT_EQ(data[2].dwData, 5u);
    EXPECT_EQ(data[3].dwOfs, DIMOFS_BUTTON0);
    EXPECT_EQ(data[3].dwData, 0x80u);
    EXPECT_LT(data[0].dwSequence, data[3].dwSequence);
    count = 8;
    // The read before emptied the buffer and used up the overflow notice, so this one is a plain
    // success with nothing in it.
    EXPECT_EQ(mouse->GetDeviceData(sizeof data[0], data, &count, 0), DI_OK);
    EXPECT_EQ(count, 0u);

    // A read gives no more than asked; the rest waits for the next.
    for (LONG dx : {6, 7, 8})
        dinput8test::MouseMotion(dx, 0);
    // Three records wait, and room for two is offered: 6 and 7 come now, and 8 stays for the next
    // read.
    count = 2;
    EXPECT_EQ(mouse->GetDeviceData(sizeof data[0], data, &count, 0), DI_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(data[0].dwData, 6u);
    EXPECT_EQ(data[1].dwData, 7u);
    count = 8;
    EXPECT_EQ(mouse->GetDeviceData(sizeof data[0], data, &count, 0), DI_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(data[0].dwData, 8u);
}

// ---- Force feedback ----------------------------------------------------------------------

TEST_F(Dinput8Fixture, ConstantForcesDriveTheMotorsByDirectionForTheirDuration)
{
    uint32_t pad = dinput8test::AttachPad();
    IDirectInput8A* input = MakeInput();
    IDirectInputDevice8A* device = OpenFirstPad(input);
    ASSERT_NE(device, nullptr);
    // A force along x drives the first motor value and one along y the second. 5000 is half of the
    // nominal 10000, and half of 65535 rounded up is 32768; the full 10000 gives 65535.
    IDirectInputEffect* strong = Hold(MakeForce(device, true, 5000));
    IDirectInputEffect* light = Hold(MakeForce(device, false, 10000));
    ASSERT_NE(strong, nullptr);
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(dinput8test::RumbleLog().empty()); // made, not started

    ASSERT_EQ(strong->Start(1, 0), DI_OK);
    DIEFFECT duration = {};
    duration.dwSize = sizeof duration;
    duration.dwDuration = 250000; // microseconds
    // The flag limits the change to the duration, so the zeros in the rest of the record are not
    // applied. The effect is already playing, and the motors are told the new time at once.
    ASSERT_EQ(strong->SetParameters(&duration, DIEP_DURATION), DI_OK);
    ASSERT_EQ(light->Start(1, 0), DI_OK);
    // The clock has not moved between these calls. The last one carries 250 ms although the second
    // effect is untimed, because the first ends then and the mix has to change.
    std::vector<RumbleCall> expected = {
        {pad, 32768, 0, 1000}, // untimed: held for a second, renewed while it plays
        {pad, 32768, 0, 250},
        {pad, 32768, 65535, 250},
    };
    EXPECT_EQ(dinput8test::RumbleLog(), expected);

    // Reaches the end of the first effect. The poll drops its motor to 0 and gives the untimed one
    // a fresh second, which runs until 1250 ms.
    Win32TestAdvancePerformanceCounter(250 * kTicksPerMs);
    EXPECT_EQ(device->Poll(), DI_OK);
    expected.push_back({pad, 0, 65535, 1000});
    EXPECT_EQ(dinput8test::RumbleLog(), expected);

    // The motors were told a second at 250 ms: nothing is sent until 250 ms before it lapses.
    Win32TestAdvancePerformanceCounter(740 * kTicksPerMs);
    device->Poll();
    EXPECT_EQ(dinput8test::RumbleLog(), expected);
    // Now at 1050 ms, past the renewal point, so the same strengths are sent for another second.
    Win32TestAdvancePerformanceCounter(60 * kTicksPerMs);
    device->Poll();
    expected.push_back({pad, 0, 65535, 1000});
    EXPECT_EQ(dinput8test::RumbleLog(), expected);

    // Unacquiring stops every effect of the device.
    device->Unacquire();
    expected.push_back({pad, 0, 0, 0});
    EXPECT_EQ(dinput8test::RumbleLog(), expected);
    EXPECT_EQ(light->Start(1, 0), DIERR_NOTEXCLUSIVEACQUIRED);

    // An effect holds its device: a device let go while its effect plays drives the motors
    // until the effect goes.
    IDirectInputDevice8A* own = nullptr;
    // A second device on the same pad, not held because the test gives up its reference itself.
    // The first one was unacquired above, so this one can take the pad exclusively.
    ASSERT_EQ(input->CreateDevice(Enumerate(input)[0].guidInstance, &own, nullptr), DI_OK);
    ASSERT_EQ(own->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    ASSERT_EQ(own->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    ASSERT_EQ(own->Acquire(), DI_OK);
    IDirectInputEffect* last = MakeForce(own, true, 10000);
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->Start(1, 0), DI_OK);
    expected.push_back({pad, 65535, 0, 1000});
    // The 1 that remains is the effect's reference, which is why the device may still be polled on
    // the next line. That poll sends nothing new.
    EXPECT_EQ(own->Release(), 1u);
    EXPECT_EQ(own->Poll(), DI_OK);
    EXPECT_EQ(dinput8test::RumbleLog(), expected);
    // Releasing the effect also drops the last reference to its device, so the pointer to that
    // device must not be used after this.
    EXPECT_EQ(last->Release(), 0u);
    expected.push_back({pad, 0, 0, 0});
    EXPECT_EQ(dinput8test::RumbleLog(), expected);
}

TEST_F(Dinput8Fixture, EscapesNeedAnExclusiveDeviceAndEffectsNeedForceFeedback)
{
    uint32_t pad = dinput8test::AttachPad();
    dinput8test::PadDesc plain;
    plain.forceFeedback = false;
    dinput8test::AttachPad(plain);
    IDirectInput8A* input = MakeInput();
    std::vector<DIDEVICEINSTANCEA> pads = Enumerate(input);
    ASSERT_EQ(pads.size(), 2u);

    IDirectInputDevice8A* shared = OpenPad(input, pads[0].guidInstance, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    // Arrives in the log as the bytes 1, 0, 0, 0, lowest byte first.
    uint32_t input32 = 1;
    DIEFFESCAPE escape = {};
    escape.dwSize = sizeof escape;
    escape.dwCommand = 0x7834BB08;
    escape.lpvInBuffer = &input32;
    escape.cbInBuffer = sizeof input32;
    EXPECT_EQ(shared->Escape(&escape), DIERR_NOTEXCLUSIVEACQUIRED);
    IDirectInputDevice8A* exclusive = OpenPad(input, pads[0].guidInstance);
    // A row damages a copy of the valid record in one way. The size of 24 is that of six 4-byte
    // fields, which is the record's layout with 32-bit pointers.
    const struct
    {
        const char* what;
        void (*spoil)(DIEFFESCAPE&);
    } malformed[] = {
        {"a 32-bit record", [](DIEFFESCAPE& e) { e.dwSize = 24; }},
        {"input bytes without a buffer", [](DIEFFESCAPE& e) { e.lpvInBuffer = nullptr; }},
    };
    for (const auto& m : malformed)
    {
        SCOPED_TRACE(m.what);
        DIEFFESCAPE spoilt = escape;
        m.spoil(spoilt);
        EXPECT_EQ(exclusive->Escape(&spoilt), DIERR_INVALIDPARAM);
    }
    EXPECT_EQ(exclusive->Escape(nullptr), DIERR_INVALIDPARAM);
    // None of the refused calls may have reached the pad, so the accepted one below has to be the
    // first entry in the log.
    EXPECT_TRUE(dinput8test::EscapeLog().empty());
    EXPECT_EQ(exclusive->Escape(&escape), DI_OK);
    ASSERT_EQ(dinput8test::EscapeLog().size(), 1u);
    EXPECT_EQ(dinput8test::EscapeLog()[0].pad, pad);
    EXPECT_EQ(dinput8test::EscapeLog()[0].command, 0x7834BB08u);
    EXPECT_EQ(dinput8test::EscapeLog()[0].input, (std::vector<uint8_t>{1, 0, 0, 0}));

    IDirectInputDevice8A* noForce = OpenPad(input, pads[1].guidInstance);
    // The refusal leaves a null pointer, so the result is compared and not held.
    EXPECT_EQ(MakeForce(noForce, true, 100, DIERR_UNSUPPORTED), nullptr);
    // OpenPad acquired this device exclusively, so the missing force feedback is the only reason
    // left to refuse the escape.
    EXPECT_EQ(noForce->Escape(&escape), DIERR_UNSUPPORTED);
}

TEST_F(Dinput8Fixture, MalformedEffectParametersAreRefused)
{
    dinput8test::AttachPad();
    IDirectInput8A* input = MakeInput();
    IDirectInputDevice8A* device = OpenFirstPad(input);
    ASSERT_NE(device, nullptr);
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    // The first axis is valid and only the second is wrong, so a check that stopped after one axis
    // would be caught.
    DWORD badAxes[2] = {DIJOFS_X, DIJOFS_RZ};
    LONG direction[2] = {1, 0};
    DICONSTANTFORCE force = {1000};
    // Builds a complete new record at each call, so the damage of one case does not carry over to
    // the next. It points to the arrays above, which outlive the records.
    auto good = [&]
    {
        DIEFFECT effect = {};
        effect.dwSize = sizeof effect;
        effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
        effect.dwGain = DI_FFNOMINALMAX;
        effect.cAxes = 2;
        effect.rgdwAxes = axes;
        effect.rglDirection = direction;
        effect.cbTypeSpecificParams = sizeof force;
        effect.lpvTypeSpecificParams = &force;
        return effect;
    };
    // Each case changes one thing in a good record. The bad axes come in as an argument because a
    // lambda that captures a local cannot become a plain function pointer. A gain of 10001 is one
    // above the nominal maximum.
    const struct
    {
        const char* what;
        void (*spoil)(DIEFFECT&, DWORD*);
        HRESULT expected;
    } cases[] = {
        {"56-byte record of 32-bit pointers", [](DIEFFECT& e, DWORD*) { e.dwSize = 56; }, DIERR_INVALIDPARAM},
        {"three axes", [](DIEFFECT& e, DWORD*) { e.cAxes = 3; }, DIERR_INVALIDPARAM},
        {"axis that is not x or y", [](DIEFFECT& e, DWORD* bad) { e.rgdwAxes = bad; }, DIERR_INVALIDPARAM},
        {"polar directions", [](DIEFFECT& e, DWORD*) { e.dwFlags = DIEFF_POLAR | DIEFF_OBJECTOFFSETS; },
         DIERR_UNSUPPORTED},
        {"gain above nominal", [](DIEFFECT& e, DWORD*) { e.dwGain = 10001; }, DIERR_INVALIDPARAM},
        {"no force record", [](DIEFFECT& e, DWORD*) { e.lpvTypeSpecificParams = nullptr; }, DIERR_INVALIDPARAM},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DIEFFECT effect = good();
        c.spoil(effect, badAxes);
        IDirectInputEffect* out = nullptr;
        EXPECT_EQ(device->CreateEffect(GUID_ConstantForce, &effect, &out, nullptr), c.expected);
        // A refused creation must leave the caller's pointer null, so there is nothing to release.
        EXPECT_EQ(out, nullptr);
    }
    DIEFFECT effect = good();
    IDirectInputEffect* out = nullptr;
    // The standard identifier of the sine effect. The record passed with it is undamaged, so the
    // refusal is about the kind of effect: a known identifier that this device does not offer.
    const GUID sine = {0x13541C23, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
    EXPECT_EQ(device->CreateEffect(sine, &effect, &out, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(sizeof(DIEFFECT), 80u); // the platform's 56 bytes with 64-bit pointers
}

} // namespace
