// The SDL source of our DirectInput 8 layer: SDL game controllers become pads
// with the layer's pad identity, sixteen buttons and four 0..65535 axes; SDL's
// mouse events become relative movement, wheel and buttons; rumble goes to
// SDL's two motors.
#include "dinput8_local.h"

#include <SDL.h>

#include <algorithm>
#include <memory>

namespace
{
// Connects the layer to SDL: controllers are polled into pads, mouse events are passed on as they
// arrive, and rumble goes back out. Dinput8CreateSdlSource fills in the callbacks; SdlStart
// creates the SdlData that SdlRefresh and SdlStop rely on, so it must succeed first. An OpenPad
// ties an SDL controller to a pad id, and SdlRefresh keeps that list in step with the devices
// present. The functions in dinput8test feed virtual joysticks and made-up mouse events into SDL,
// so they travel the same path as real input.
struct OpenPad
{
    SDL_JoystickID joystick;
    SDL_GameController* controller;
    uint32_t pad;
};

// Lives in the source's internal pointer from SdlStart to SdlStop.
struct SdlData
{
    std::vector<OpenPad> open;
};

// The pad's sixteen buttons in the layer's order: the four face buttons from
// the top clockwise, the two triggers, the two shoulders, back, right and left
// stick presses, start, then the d-pad from up clockwise.
constexpr SDL_GameControllerButton kFaceAndMiddle[] = {
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_DPAD_UP,
    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
    SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,
};
// ReadPad indexes the table by button number, so the sizes must agree. The two invalid entries, 4
// and 5, hold the places of the triggers.
static_assert(std::size(kFaceAndMiddle) == kDinput8PadButtons);

// A trigger counts as pressed past half its travel.
constexpr Sint16 kTriggerPressed = 16384;

SdlData* Data(Dinput8Source* self)
{
    return static_cast<SdlData*>(self->internal);
}

// Shifts SDL's signed range to the layer's unsigned one: -32768 becomes 0, the centre 0 becomes
// 32768 and 32767 becomes 65535.
LONG AxisOf(SDL_GameController* controller, SDL_GameControllerAxis axis)
{
    return static_cast<LONG>(SDL_GameControllerGetAxis(controller, axis)) + 32768;
}

void ReadPad(SDL_GameController* controller, Dinput8Pad* pad)
{
    pad->axes[0] = AxisOf(controller, SDL_CONTROLLER_AXIS_LEFTX);
    pad->axes[1] = AxisOf(controller, SDL_CONTROLLER_AXIS_LEFTY);
    pad->axes[2] = AxisOf(controller, SDL_CONTROLLER_AXIS_RIGHTX);
    pad->axes[3] = AxisOf(controller, SDL_CONTROLLER_AXIS_RIGHTY);
    for (int i = 0; i < kDinput8PadButtons; ++i)
    {
        bool down = false;
        // SDL reports triggers as axes, not buttons, so these two slots are compared with a
        // threshold; a value of exactly 16384 is still up.
        if (i == 4)
            down = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > kTriggerPressed;
        else if (i == 5)
            down = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > kTriggerPressed;
        else
            down = SDL_GameControllerGetButton(controller, kFaceAndMiddle[i]) != 0;
        // DirectInput marks a pressed button by the high bit of its byte.
        pad->buttons[i] = down ? 0x80 : 0;
    }
}

// SDL calls this when an event is added to its queue, before the program takes it out, and
// possibly on another thread.
int SDLCALL WatchMouse(void*, SDL_Event* event)
{
    switch (event->type)
    {
    case SDL_MOUSEMOTION:
        Dinput8MouseMove(event->motion.xrel, event->motion.yrel);
        break;
    case SDL_MOUSEWHEEL:
    {
        // A flipped wheel reports its values reversed, so they are negated to get the same sign as
        // a normal one. One notch is 120 units: a flipped -2 becomes 2 and is sent as 240.
        LONG notches = event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y;
        Dinput8MouseWheel(notches * 120);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        // SDL numbers the middle button 2 and the right one 3, while the layer has right as 1 and
        // middle as 2, so the numbers are mapped one by one. A button with no case here is passed
        // on as -1.
        int button = -1;
        switch (event->button.button)
        {
        case SDL_BUTTON_LEFT:
            button = 0;
            break;
        case SDL_BUTTON_RIGHT:
            button = 1;
            break;
        case SDL_BUTTON_MIDDLE:
            button = 2;
            break;
        case SDL_BUTTON_X1:
            button = 3;
            break;
        default:
            break;
        }
        Dinput8MouseButton(button, event->type == SDL_MOUSEBUTTONDOWN);
        break;
    }
    default:
        break;
    }
    // SDL ignores the result of an event watch; the event stays in the queue for the program
    // either way.
    return 1;
}

// The mouse held: SDL's relative mode, in which motion keeps coming at the window's edge (the
// pointer hidden and kept in the window, as a game's mouse is). Where the window system has no
// such mode (a headless run) motion comes as before.
void SdlHoldMouse(Dinput8Source*, bool held)
{
    SDL_SetRelativeMouseMode(held ? SDL_TRUE : SDL_FALSE);
}

// Works in three steps: lost controllers are dropped, new ones opened, and then all open ones
// read, so a pad found in this call already has its state when the call returns.
void SdlRefresh(Dinput8Source* self)
{
    SdlData* data = Data(self);
    // Controller events are switched off, so SDL learns of new and lost pads here.
    SDL_GameControllerUpdate();
    for (auto it = data->open.begin(); it != data->open.end();)
    {
        if (SDL_GameControllerGetAttached(it->controller))
        {
            ++it;
            continue;
        }
        // The pad is detached while its controller is still open, because the layer was given that
        // pointer when the pad was attached. Erasing returns the next entry, so the iterator is
        // not advanced here.
        Dinput8DetachPad(Dinput8FindPad(it->pad));
        SDL_GameControllerClose(it->controller);
        it = data->open.erase(it);
    }
    int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index)
    {
        if (!SDL_IsGameController(index))
            continue;
        // Device indexes shift as devices come and go, so a controller is recognised by its
        // instance id, which stays the same while it is connected.
        SDL_JoystickID joystick = SDL_JoystickGetDeviceInstanceID(index);
        bool known = std::any_of(data->open.begin(), data->open.end(),
                                 [&](const OpenPad& open) { return open.joystick == joystick; });
        if (known)
            continue;
        SDL_GameController* controller = SDL_GameControllerOpen(index);
        // A controller that fails to open is not recorded, so the next refresh tries it again.
        if (!controller)
            continue;
        // Room for 32 hex digits and the terminator. The GUID describes a kind of controller, so
        // two of the same model can give the same key.
        char key[33];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), key, sizeof key);
        const char* name = SDL_GameControllerName(controller);
        // Every controller takes the pad identity the program accepts, so any
        // pad SDL knows the layout of can be played with.
        Dinput8Pad* pad = Dinput8AttachPad(key, dinput8test::kPadVendor, dinput8test::kPadProduct, name ? name : "Pad",
                                           SDL_GameControllerHasRumble(controller) == SDL_TRUE, controller);
        data->open.push_back({joystick, controller, pad->id});
    }
    for (const OpenPad& open : data->open)
        if (Dinput8Pad* pad = Dinput8FindPad(open.pad))
            ReadPad(open.controller, pad);
}

// SDL ends the rumble by itself after durationMs unless another call replaces it.
void SdlRumble(Dinput8Source* self, Dinput8Pad* pad, uint16_t low, uint16_t high, uint32_t durationMs)
{
    if (pad->native)
        SDL_GameControllerRumble(static_cast<SDL_GameController*>(pad->native), low, high, durationMs);
}

bool SdlStart(Dinput8Source* self)
{
    // The layer decides itself when a pad may be read (foreground devices).
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The hint above is set before this call so that it already holds when the controllers start.
    // Failing here leaves no watch and no data behind.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    // Pads are polled; their events would only fill a queue nobody reads.
    SDL_JoystickEventState(SDL_IGNORE);
    SDL_GameControllerEventState(SDL_IGNORE);
    SDL_AddEventWatch(WatchMouse, nullptr);
    // SdlRefresh reads internal, so the data must be in place before the first refresh.
    self->internal = new SdlData{};
    SdlRefresh(self);
    return true;
}

// Declared early because SdlStop needs it, while its body sits with the test hooks below.
void CloseVirtualPads();

void SdlStop(Dinput8Source* self)
{
    // The watch goes first, so no mouse event is passed on during the rest of the shutdown. The
    // joysticks and controllers are closed before the subsystem that owns them is shut down.
    SDL_DelEventWatch(WatchMouse, nullptr);
    CloseVirtualPads();
    SdlData* data = Data(self);
    for (const OpenPad& open : data->open)
    {
        Dinput8DetachPad(Dinput8FindPad(open.pad));
        SDL_GameControllerClose(open.controller);
    }
    delete data;
    self->internal = nullptr;
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}
} // namespace

// Only fills in the callbacks; SDL itself is first touched in SdlStart.
bool Dinput8CreateSdlSource(Dinput8Source* self)
{
    self->name = "sdl";
    self->Start = SdlStart;
    self->Stop = SdlStop;
    self->Refresh = SdlRefresh;
    self->Rumble = SdlRumble;
    self->HoldMouse = SdlHoldMouse;
    return true;
}

// ---- Test hooks ---------------------------------------------------------------------------

namespace
{
// The id is kept apart from the joystick because DetachSdlPad still needs it once the joystick is
// closed. A null joystick marks a pad that is detached or was closed with SDL.
struct VirtualPad
{
    SDL_JoystickID id = -1;
    SDL_Joystick* joystick = nullptr;
    bool rumbled = false;
    uint16_t low = 0;
    uint16_t high = 0;
};

// A handle is an index into this list, and entries are never erased, so old handles keep their
// meaning. Each pad is allocated separately because SDL holds its address as userdata, which must
// not move when the list grows.
std::vector<std::unique_ptr<VirtualPad>> gVirtualPads;

// Records the last strengths SDL sent to the motors, for SdlPadRumble to report; 0 tells SDL that
// it worked.
int SDLCALL VirtualRumble(void* userdata, Uint16 low, Uint16 high)
{
    auto* pad = static_cast<VirtualPad*>(userdata);
    pad->rumbled = true;
    pad->low = low;
    pad->high = high;
    return 0;
}

VirtualPad* FindVirtual(int handle)
{
    if (handle < 0 || handle >= static_cast<int>(gVirtualPads.size()))
        return nullptr;
    VirtualPad* pad = gVirtualPads[static_cast<size_t>(handle)].get();
    return pad && pad->joystick ? pad : nullptr;
}

bool EventsRunning()
{
    return SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0;
}

// Stopping SDL's controllers takes the virtual pads with it.
void CloseVirtualPads()
{
    for (auto& pad : gVirtualPads)
        if (pad && pad->joystick)
        {
            SDL_JoystickClose(pad->joystick);
            pad->joystick = nullptr;
        }
}
} // namespace

namespace dinput8test
{

// Returns the new pad's handle, or -1 on failure. The layer sees the pad at its next refresh.
int AttachSdlPad(uint16_t vendor, uint16_t product, bool rumble)
{
    if (!EventsRunning())
        return -1;
    auto pad = std::make_unique<VirtualPad>();
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // The pad has as many axes and buttons as SDL's controller enumerations, so their values can
    // serve directly as joystick indexes in SetSdlPadAxis and SetSdlPadButton.
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = "Virtual pad";
    desc.userdata = pad.get();
    // Without a callback SDL reports the pad as having no rumble, which is how a pad without
    // motors is tested.
    desc.Rumble = rumble ? VirtualRumble : nullptr;
    int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0)
        return -1;
    pad->joystick = SDL_JoystickOpen(index);
    if (!pad->joystick)
    {
        SDL_JoystickDetachVirtual(index);
        return -1;
    }
    pad->id = SDL_JoystickInstanceID(pad->joystick);
    gVirtualPads.push_back(std::move(pad));
    return static_cast<int>(gVirtualPads.size()) - 1;
}

void DetachSdlPad(int handle)
{
    VirtualPad* pad = FindVirtual(handle);
    if (!pad)
        return;
    SDL_JoystickClose(pad->joystick);
    pad->joystick = nullptr;
    // Detaching takes a device index, which may have shifted since the pad was attached, so it is
    // searched for by instance id.
    for (int index = 0; index < SDL_NumJoysticks(); ++index)
        if (SDL_JoystickGetDeviceInstanceID(index) == pad->id)
        {
            SDL_JoystickDetachVirtual(index);
            break;
        }
}

// Takes SDL's own axis names, such as "leftx". A null or unknown name, or a detached pad, gives
// false; a new value shows once SDL next updates its controllers.
bool SetSdlPadAxis(int handle, const char* axis, int16_t value)
{
    VirtualPad* pad = FindVirtual(handle);
    SDL_GameControllerAxis which = axis ? SDL_GameControllerGetAxisFromString(axis) : SDL_CONTROLLER_AXIS_INVALID;
    return pad && which != SDL_CONTROLLER_AXIS_INVALID && SDL_JoystickSetVirtualAxis(pad->joystick, which, value) == 0;
}

bool SetSdlPadButton(int handle, const char* button, bool down)
{
    VirtualPad* pad = FindVirtual(handle);
    SDL_GameControllerButton which =
        button ? SDL_GameControllerGetButtonFromString(button) : SDL_CONTROLLER_BUTTON_INVALID;
    return pad && which != SDL_CONTROLLER_BUTTON_INVALID &&
           SDL_JoystickSetVirtualButton(pad->joystick, which, down ? SDL_PRESSED : SDL_RELEASED) == 0;
}

bool SdlPadRumble(int handle, uint16_t& low, uint16_t& high)
{
    // FindVirtual is not used here because it turns detached pads away, and the last rumble can
    // still be read after the pad is gone.
    if (handle < 0 || handle >= static_cast<int>(gVirtualPads.size()) || !gVirtualPads[static_cast<size_t>(handle)])
        return false;
    const VirtualPad& pad = *gVirtualPads[static_cast<size_t>(handle)];
    low = pad.low;
    high = pad.high;
    return pad.rumbled;
}

bool PushSdlMouseMotion(int dx, int dy)
{
    if (!EventsRunning())
        return false;
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    // SDL runs its event watches during the push, so WatchMouse has handled the movement by the
    // time this returns. A result of 1 means the event was queued; 0 means it was filtered out.
    return SDL_PushEvent(&event) == 1;
}

bool PushSdlMouseWheel(int notches, bool flipped)
{
    if (!EventsRunning())
        return false;
    SDL_Event event = {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = notches;
    // Notches are sent as given, not negated: 1 with flipped set reaches the layer as -120.
    event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return SDL_PushEvent(&event) == 1;
}

bool PushSdlMouseButton(int button, bool down)
{
    // Buttons use SDL's numbers, from 1 for left to 5 for X2, and not the layer's.
    if (!EventsRunning() || button < 1 || button > 5)
        return false;
    SDL_Event event = {};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = static_cast<Uint8>(button);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    return SDL_PushEvent(&event) == 1;
}

} // namespace dinput8test
