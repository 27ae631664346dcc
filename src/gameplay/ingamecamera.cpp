// The in-game cameras: the lens and the shake, and the follow camera's placements, presets,
// zoom, aim turn and camera actions. The per-frame law is in ingamecameraupdate.cpp.
#include "ingamecamera.h"

#include "frame.h"
#include "gameprofile.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "hbclock.h"
#include "hbcontroller.h"
#include "hbinputaction.h"
#include "hbinputmanager.h"
#include "heroinput.h"
#include "ingamecamera_local.h"
#include "scenariocamera.h"
#include "scriptworldmanager.h"
#include "shoothelper.h"
#include "shootpick.h"
#include "spline.h"
#include "tsactor.h"
#include "tsanimactor.h"
#include "tscameraregistry.h"
#include "tsheroactor.h"
#include "tsweaponshoot.h"
#include "w3dnode.h"

#include <algorithm>
#include <cstring>
#include <iterator>

// Drives the lens, the shake and the follow camera's settings; the state left here is what a frame
// update eases towards. Requests come in as placement records or through the CameraFollow
// functions, which act on the one current camera. Preset, zoom, running action and stick rates sit
// in a module record shared by the whole follow camera code, while targets and transition bits sit
// in each camera's state. A preset can be held back by a running action and is applied when that
// action ends. Test input and targeting go through replaceable hooks.
HB_DEFINE_CLASS_DESC(BasicInGameCamera, TsCamera);
HB_DEFINE_CLASS_DESC(CameraFollow, BasicInGameCamera);

namespace ingamecamera
{
namespace
{
CameraFollowModule gModule;
CameraFollowHooks gHooks;
CameraFollowHooks gInForce;

/// An action found by name, found again when the bindings change.
struct CachedAction
{
    const char* name;
    HbInputAction* action = nullptr;
    uint32_t bindings = 0;
    // Set once a search was made, so a name that was not found is also remembered and not searched
    // again until the binding counter moves.
    bool looked = false;
};
CachedAction gActions[] = {{"CAMERA_BEHIND"}, {"CAMERA_STRAF_RIGHT"}, {"CAMERA_STRAF_LEFT"}};

int32_t DefaultPadPresent()
{
    HbInputManager* input = HbInputManager::Instance();
    return input && input->IsPadPresent() ? 1 : 0;
}

void DefaultStick(int32_t pad, float out[2])
{
    out[0] = out[1] = 0.0f;
    if (HbInputManager* input = HbInputManager::Instance())
        input->GetControllerAxis(pad ? kHbControllerPad1 : kHbControllerMouse, pad ? 2 : 0, out);
}

int32_t DefaultAction(const char* name)
{
    HbInputManager* input = HbInputManager::Instance();
    if (!input)
        return 0;
    for (CachedAction& cached : gActions)
    {
        // Names outside the table give 0 without a search; a new camera action needs its own row
        // in gActions.
        if (std::strcmp(cached.name, name) != 0)
            continue;
        const uint32_t bindings = HbInputManager::BindingCounter();
        if (!cached.looked || cached.bindings != bindings)
        {
            cached.action = input->FindAction(cached.name);
            cached.bindings = bindings;
            cached.looked = true;
        }
        return cached.action && cached.action->IsTriggered() ? 1 : 0;
    }
    return 0;
}

// Fills each entry of gInForce with the hook or its default, so callers can call through it
// without a null test. It must run again after each change of gHooks.
void Refresh()
{
    gInForce.padPresent = gHooks.padPresent ? gHooks.padPresent : DefaultPadPresent;
    gInForce.stick = gHooks.stick ? gHooks.stick : DefaultStick;
    gInForce.action = gHooks.action ? gHooks.action : DefaultAction;
    gInForce.target = gHooks.target ? gHooks.target : ShootHelperCameraTarget;
}

struct RefreshAtStart
{
    // Puts the defaults in force before a hook is ever set. Statics of one file are initialised in
    // the order they are defined, so this object stays below gHooks and gInForce.
    RefreshAtStart() { Refresh(); }
} gRefreshAtStart;
} // namespace

CameraFollowModule& Module()
{
    return gModule;
}

const CameraFollowHooks& Hooks()
{
    return gInForce;
}

int32_t PadPresent()
{
    return gInForce.padPresent() ? 1 : 0;
}

float FrameSeconds()
{
    HbGameClock* clock = HbGameClock::Instance();
    const float dt = clock ? clock->mStepSeconds : 0.0f;
    // A missing clock, a negative step or a NaN all count as no time passed, so easing code never
    // gets a step it could not use.
    return std::isfinite(dt) && dt > 0.0f ? dt : 0.0f;
}

double GameSeconds()
{
    HbGameClock* clock = HbGameClock::Instance();
    // Kept in double: after an hour a float counting seconds moves in steps of about 0.00024,
    // which would make short shake times coarse.
    return clock ? double(clock->mGameTime) / double(HbPerformanceFrequency()) : 0.0;
}

// Turns between two unit vectors at an even angular speed. The clamp below keeps acos from giving
// NaN when rounding puts the dot product just beyond 1.
Vector Slerp(const Vector& from, const Vector& to, float t)
{
    float c = Dot(from, to);
    c = std::clamp(c, -1.0f, 1.0f);
    const float theta = std::acos(c);
    if (theta < 1e-5f || t >= 1.0f)
        return t >= 1.0f ? to : from;
    const float s = std::sin(theta);
    // Opposite vectors have no single arc between them and would divide by almost 0, so the turn
    // goes round the vertical: t = 0.5 gives 90 degrees.
    if (s < 1e-5f)
        return TurnY(from, 180.0f * t);
    const float a = std::sin((1.0f - t) * theta) / s, b = std::sin(t * theta) / s;
    Vector out = Add(Scale(from, a), Scale(to, b));
    // Rounding can leave the blend slightly off unit length, so it is scaled back; a blend with
    // hardly any length gives the end direction.
    const float length = Length(out);
    return length > 1e-6f ? Scale(out, 1.0f / length) : to;
}
} // namespace ingamecamera

using namespace ingamecamera;

// ---- The lens and the shake ----------------------------------------------------------------------------

BasicInGameCamera::BasicInGameCamera()
{
    if (GetCamera())
        SetFocalLength(kDefaultFocal);
}

BasicInGameCamera::~BasicInGameCamera() = default;

void BasicInGameCamera::SetFocalLength(float focal)
{
    // Written as a negated test so that NaN is refused as well as 0 and negative values; the old
    // lens then stays.
    if (!(focal > 0.0f) || !std::isfinite(focal))
        return;
    mFocal = focal;
    // Half the 36 by 24 frame over the focal length: at 27 the window is 0.667 by 0.444. A longer
    // focal length gives a smaller window and so a narrower view.
    if (GetCamera())
        SetViewWindow({36.0f / (2.0f * focal), 24.0f / (2.0f * focal)});
}

// Starts or stops one channel and returns 0 for a request it refuses. A new request on a running
// channel replaces it and restarts its time.
int32_t BasicInGameCamera::Shake(const CameraShakeRequest& request)
{
    if (request.channel < 0 || request.channel >= kShakeChannels)
        return 0;
    Channel& channel = mChannels[request.channel];
    if (!request.on)
    {
        channel.on = 0;
        return 1;
    }
    const bool finite = std::isfinite(request.amplitude) && std::isfinite(request.frequency) &&
                        std::isfinite(request.damping) && std::isfinite(request.delay);
    // The fade is exp(damping * t), so a damping of 0 or less would never reach the limit in
    // PlayShake that ends the channel.
    if (!finite || !(request.damping > 0.0f))
    {
        channel.on = 0;
        return 0;
    }
    channel.on = 1;
    channel.request = request;
    HbGameClock* clock = HbGameClock::Instance();
    channel.start = clock ? clock->mGameTime : 0;
    return 1;
}

int32_t BasicInGameCamera::IsShaking(int32_t channel) const
{
    return channel >= 0 && channel < kShakeChannels ? mChannels[channel].on : 0;
}

float BasicInGameCamera::GetShakeValue(int32_t index) const
{
    // Also covers a bad index, since IsShaking gives 0 outside the channels; the array read below
    // relies on that.
    if (!IsShaking(index))
        return 0.0f;
    const Channel& channel = mChannels[index];
    const double start = double(channel.start) / double(HbPerformanceFrequency());
    const double t = GameSeconds() - start - channel.request.delay;
    if (t < 0.0)
        return 0.0f;
    // The swing is divided by this growing value: with damping 2, half a second after the delay it
    // is e, about 2.72, so an amplitude of 4 swings at most 1.47.
    const double fade = std::exp(double(channel.request.damping) * t);
    return float(channel.request.amplitude * std::sin(channel.request.frequency * t) / fade);
}

// Stores the view before any shake. PlayShake works on copies of it, so the shake of one frame is
// not added to the next.
void BasicInGameCamera::SetBaseMatrix(const Vector& right, const Vector& up, const Vector& at, const Vector& position)
{
    mBase[0] = right;
    mBase[1] = up;
    mBase[2] = at;
    mBase[3] = position;
}

void BasicInGameCamera::ApplyPlacement()
{
    PlayShake();
}

namespace
{
/// a turned about the unit axis k (a at right angles to k) by the degrees.
Vector TurnAbout(const Vector& a, const Vector& k, float degrees)
{
    const float r = degrees / kDegrees;
    // The general rotation formula has a third term along k, which is 0 here because a is at right
    // angles to k.
    return Add(Scale(a, std::cos(r)), Scale(Cross(k, a), std::sin(r)));
}
} // namespace

// Adds the running channels to the base view and writes the result to the engine frame. Channels
// also run out here, even when there is no frame to write to.
void BasicInGameCamera::PlayShake()
{
    Vector right = mBase[0], up = mBase[1], at = mBase[2], position = mBase[3];
    const double now = GameSeconds();
    for (int32_t index = 0; index < kShakeChannels; ++index)
    {
        Channel& channel = mChannels[index];
        if (!channel.on)
            continue;
        const double t = now - double(channel.start) / double(HbPerformanceFrequency()) - channel.request.delay;
        if (t < 0.0)
            continue;
        const double fade = std::exp(double(channel.request.damping) * t);
        // Ends a channel once its swing is down to a tenth (channel 1) or a twentieth (the others)
        // of the amplitude. With damping 2 that is about 1.15 or 1.50 seconds after the delay.
        if (fade >= (index == 1 ? 10.0 : 20.0))
        {
            channel.on = 0;
            continue;
        }
        const float value = float(channel.request.amplitude * std::sin(channel.request.frequency * t) / fade);
        if (index == 0)
        {
            // Channel 0 tilts the view about right. Channel 1 then rolls it about the at vector
            // already tilted, which is still at right angles to right and up, as TurnAbout needs.
            at = TurnAbout(at, right, value);
            up = TurnAbout(up, right, value);
        }
        else if (index == 1)
        {
            right = TurnAbout(right, at, value);
            up = TurnAbout(up, at, value);
        }
        else if (value > 0.5f)
            position.y += value;
    }
    Frame* frame = GetEngineFrame();
    if (!frame)
        return;
    Matrix m = {};
    m.right = right;
    m.up = up;
    m.at = at;
    m.pos = position;
    Matrix::Update(&m);
    Frame::Transform(frame, &m, kCombineReplace);
    Frame::UpdateObjects(frame);
}

// ---- The follow camera -----------------------------------------------------------------------------------

namespace
{
// Rises slowly and then steeply: the third of the six points is 0.1 where a straight line would
// have 0.4.
constexpr float kStickCurve[] = {0.0f, 0.05f, 0.1f, 0.3f, 0.5f, 1.0f};
constexpr float kNormalFocal = 27.0f;
} // namespace

CameraFollow::CameraFollow()
{
    mLookRing.Init(mLook[0], mLook[1], mLook[2], kHistory);
    mAimRing.Init(mAim[0], mAim[1], mAim[2], kHistory);
    mDistanceRing.Init(mDistances, kHistory);
    // Every entry starts at the current distance, so the history holds no unset value.
    mDistanceRing.Fill(mState.currentDistance);
    mStickCurve = new Spline();
    if (mStickCurve->SetLayout(1, int32_t(std::size(kStickCurve))))
    {
        for (int32_t i = 0; i < int32_t(std::size(kStickCurve)); ++i)
            mStickCurve->SetControlPoint(i, &kStickCurve[i]);
        mStickCurve->Build(0);
    }
    if (GetCamera())
        mState.savedNearClip = GetCamera()->nearPlane;
}

CameraFollow* CameraFollow::Create()
{
    auto* camera = new CameraFollow();
    if (!camera->GetCamera())
    {
        delete camera;
        return nullptr;
    }
    // A new level's camera starts from the first preset whatever the last level left.
    CameraFollowModule& m = Module();
    // The reset must come before SetPreset, which writes the preset, the zoom and the stick rates
    // into this same record.
    m = CameraFollowModule{};
    m.current = camera;
    camera->SetPreset(1);
    m.action = 0;
    return camera;
}

CameraFollow::~CameraFollow()
{
    // A newer camera may already have taken over as current; only the camera still registered may
    // clear the pointer.
    if (Module().current == this)
        Module().current = nullptr;
    delete mStickCurve;
    mFollowed.Reset();
    mTarget.Reset();
}

TsActor* CameraFollow::GetFollowed()
{
    return mFollowed.IsValid() ? static_cast<TsActor*>(mFollowed.GetObject()) : nullptr;
}

Vector CameraFollow::FollowedPosition()
{
    TsActor* actor = GetFollowed();
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    const Vector* p = node ? node->GetWorldPosition() : nullptr;
    return p && Finite(*p) ? *p : Vector{0.0f, 0.0f, 0.0f};
}

Vector CameraFollow::FollowedFacing()
{
    TsActor* actor = GetFollowed();
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    Frame* frame = node ? node->GetEngineFrame() : nullptr;
    Vector facing;
    if (frame && Horizontal(Frame::GetWorldMatrix(frame)->at, &facing))
        return facing;
    // Without a frame, or when Horizontal finds no level direction, the last direction is kept, so
    // callers still get one to work with.
    return mState.direction;
}

void CameraFollow::SetPlacement(const void* placement)
{
    const auto* record = static_cast<const CameraFollowPlacement*>(placement);
    if (!record)
        return;
    switch (record->kind)
    {
    case CameraFollowPlacement::kFollow:
        Follow(record->actor);
        break;
    case CameraFollowPlacement::kZoom:
        SetZoom(record->zoom);
        break;
    case CameraFollowPlacement::kShake:
        Shake(record->shake);
        break;
    case CameraFollowPlacement::kPreset:
        SetPreset(record->preset);
        break;
    case CameraFollowPlacement::kAction:
        Action(*record);
        break;
    default:
        break;
    }
}

// Takes a new actor and restarts the view on it: direction, look point and histories are all set,
// so nothing of the former actor is eased from. A null actor is accepted and puts the look point
// above the origin.
void CameraFollow::Follow(TsActor* actor)
{
    mFollowed.Assign(actor);
    Vector facing;
    if (actor && actor->GetNode() && Horizontal(FollowedFacing(), &facing))
        mState.direction = facing;
    else if (Horizontal(mState.pivotAt, &facing))
        mState.direction = facing;
    // The camera starts looking at the actor rather than sweeping in from where it looked.
    Vector look = FollowedPosition();
    look.y += mState.currentHeight;
    mState.lookPoint = mState.previousLookPoint = mState.aimPoint = look;
    mLookRing.Fill(look);
    mAimRing.Fill(Vector{0.0f, 0.0f, 0.0f});
    mCut = 1;
    // Stays 0 for an actor that is not a hero or holds no shooting weapon, which gives the normal
    // focal length of 27.
    float zoom = 0.0f;
    if (HbCastTo<TsHeroActor>(actor))
        if (auto* gun = HbCastTo<TsWeaponShoot>(HeroGetInputHost()->GetObjectInHand(actor)))
            zoom = gun->mReal3;
    SetZoom(zoom);
}

void CameraFollow::SetZoom(float zoom)
{
    if (!std::isfinite(zoom))
        return;
    // A zoom value is a share of the lens range: outside 0..100 the lens turns fisheye or
    // vanishes and the stick rates change sign.
    zoom = std::clamp(zoom, 0.0f, 100.0f);
    CameraFollowModule& m = Module();
    // Maps 0 to 100 onto focal lengths 27 to 100; a zoom of 50 gives 63.5.
    m.zoomedFocal = kNormalFocal + zoom * 73.0f * 0.01f;
    if (m.zoomed)
        RecomputeStickRates();
}

void CameraFollow::RecomputeStickRates()
{
    CameraFollowModule& m = Module();
    const int32_t pad = PadPresent();
    if (!m.zoomed)
    {
        m.pitchRate = pad ? 1.0f : 75.0f;
        m.yawRate = pad ? -4.0f : 125.0f;
        return;
    }
    // A focal length not above 0 cannot come from a zoom value of 0..100; keep the rates finite.
    const float k = m.zoomedFocal > 0.0f ? kNormalFocal / m.zoomedFocal : 1.0f;
    // The longer the lens, the slower the stick turns the view, so aiming feels alike on screen.
    // At 63.5, k is 0.425 and the mouse yaw rate falls from 125 to about 53.
    m.pitchRate = (pad ? 0.7f : 75.0f) * k;
    m.yawRate = (pad ? -3.0f : 125.0f) * k;
}

// Records the preset before trying to apply it. If a running action holds it back, EndAction reads
// the recorded number and applies it then.
void CameraFollow::SetPreset(int32_t preset)
{
    CameraFollowModule& m = Module();
    if (preset == m.preset)
        return;
    mState.pivotOffset = {0.0f, 0.0f, 0.0f};
    m.preset = preset;
    ApplyPreset(preset);
}

namespace
{
struct PresetRow
{
    float distance, height, maxHeight;
    int32_t zoom;
};
// Row n - 1 belongs to preset n. The -1 in rows 5 and 6 never reaches Zoom, because ApplyPreset
// returns before that call for both.
const PresetRow kPresets[] = {
    {250, 130, 180, 0}, {200, 180, 181, 1}, {200, 140, 141, 1}, {250, 90, 140, 0},
    {250, 80, 0, -1},   {0, 0, 0, -1},      {100, 180, 181, 1},
};
} // namespace

// Settles first whether the running action gives way, then copies the preset's row into the
// targets. Numbers outside 1 to 7 change nothing here.
void CameraFollow::ApplyPreset(int32_t preset)
{
    if (preset < 1 || preset > 7)
        return;
    CameraFollowModule& m = Module();
    CameraFollowState& s = mState;
    switch (preset)
    {
    case 1:
    case 4:
        // The two unzoomed presets wait for any action except the aim step (7), which they may
        // interrupt to zoom out.
        if (m.action != 0 && m.action != 7)
            return;
        break;
    case 2:
    case 3:
    case 7:
        // The zooming presets cut actions 1 to 3 but wait for 4 to 6.
        if (m.action >= 1 && m.action <= 3)
            ReturnToStick();
        if (m.action >= 4 && m.action <= 6)
            return;
        break;
    case 5:
        ReturnToStick();
        break;
    default:
        break;
    }
    const PresetRow& row = kPresets[preset - 1];
    // Preset 6 stops the automatic turning and leaves distance, height and zoom as they were.
    if (preset == 6)
    {
        s.autoBehind = s.autoPitch = 0;
        s.lookSpeedSeconds = 0.0f;
        return;
    }
    s.distance = s.distanceTarget = row.distance;
    s.height = row.height;
    if (preset == 5)
    {
        s.stickYaw = s.stickPitch = 0;
        s.autoBehind = s.autoPitch = 0;
        s.lookSpeedSeconds = 0.0f;
        s.pitchBias = 0.2f;
        s.yawBias = 1.0f;
        s.heightRate = 2.0f;
        s.focalTarget = kNormalFocal;
        return;
    }
    s.maxHeight = std::max(0.0f, row.maxHeight);
    // SetPreset zeroes the offset on each change, so this shift lasts only while preset 7 is the
    // one chosen.
    if (preset == 7)
        s.pivotOffset = {-35.0f, -30.0f, 40.0f};
    Zoom(row.zoom);
}

// Switches between the normal and the zoomed lens, with the automatic turns and strafing that go
// with each. Calling it again with the same state refreshes the settings but starts no aim step.
void CameraFollow::Zoom(int32_t on)
{
    CameraFollowModule& m = Module();
    CameraFollowState& s = mState;
    const int32_t was = m.zoomed;
    const int32_t pad = PadPresent();
    m.zoomed = on ? 1 : 0;
    if (!on)
    {
        // Only a pad gets the automatic turns; with the mouse both stay off.
        s.autoBehind = s.autoPitch = pad;
        s.yawSlowingRate = 8.5f;
        s.restPitch = 15.0f;
        s.strafeOn = 1;
        s.focalTarget = kNormalFocal;
    }
    else
    {
        s.focalTarget = m.zoomedFocal;
        s.autoBehind = s.autoPitch = 0;
        s.lookSpeedSeconds = 0.0f;
        s.strafeOn = 0;
        s.yawSlowingRate = 100.0f;
        s.restPitch = 1.0f;
    }
    // Must follow the change of m.zoomed, which decides the set of rates.
    RecomputeStickRates();
    if (was != m.zoomed)
        AimTurn(m.zoomed);
}

// Starts the short step (action 7) that accompanies a zoom change. Zooming in on a valid target
// turns and pitches towards it; otherwise only the pitch moves by a fixed amount.
void CameraFollow::AimTurn(int32_t zoomingIn)
{
    CameraFollowModule& m = Module();
    CameraFollowState& s = mState;
    float pitch = 0.0f;
    bool targeted = false;
    Vector p;
    if (zoomingIn && GetCameraShootHelper() && Hooks().target(&p) && Finite(p))
    {
        const Vector actor = FollowedPosition();
        const float dx = p.x - actor.x, dz = p.z - actor.z;
        const float h = dx * dx + dz * dz;
        // Within 200 units of the actor the aim point is raised, more the nearer it is: at 100
        // units by 0.75 * 35 = 26.25.
        if (h < 40000.0f)
            p.y += (1.0f - h / 40000.0f) * 35.0f;
        const float eye = actor.y + s.height;
        const float d = Length(Sub(p, Vector{actor.x, eye, actor.z}));
        Vector toward;
        // A point at the eye itself gives no direction: no turn, and no asin of 0 / 0.
        if (d > 1e-3f && Horizontal(Sub(p, actor), &toward))
        {
            // The height difference over the straight distance is the sine of the pitch: 180 below
            // the eye at distance 360 gives 30 degrees. Points above the eye get a negative pitch.
            pitch = std::asin(std::min(1.0f, std::fabs(eye - p.y) / d)) * kDegrees;
            if (eye < p.y)
                pitch = -pitch;
            s.hasAimPoint = 1;
            s.aimTurnPoint = p;
            m.aimTurnSeconds = 0.0f;
            s.stickYaw = 0;
            s.turnTarget = toward;
            s.transitions |= kTurn;
            targeted = true;
        }
    }
    if (!targeted)
    {
        // From where the last aim step was going while it eases; once the mouse took the pitch
        // over from it, from where the view stands.
        const float from = m.action == 7 && (s.transitions & kPitch) ? s.pitchTarget : s.pitch;
        if (!zoomingIn)
            s.transitions &= ~kTurn;
        // Zooming in takes off what zooming out adds, so a pair of steps brings the pitch back
        // unless the limits or the player changed it.
        pitch = zoomingIn ? from - 13.6f : from + 13.6f;
    }
    s.pitchTarget = std::clamp(pitch, s.pitchLow, s.pitchHigh);
    s.transitions |= kPitch;
    s.pitchRate = 18.0f;
    s.turnRate = 20.0f;
    s.stickPitch = 0;
    m.action = 7;
    // Makes the end of the transitions call ReturnToStick, which closes action 7.
    mEndCallback = 3;
}

// Drops the running action and hands yaw and pitch back to the stick, without touching distance,
// height or the automatic turns. EndAction adds those by applying the preset again.
void CameraFollow::ReturnToStick()
{
    CameraFollowModule& m = Module();
    CameraFollowState& s = mState;
    if (m.action == 7)
    {
        // Undoes the faster rates AimTurn set for its step.
        s.turnRate = s.pitchRate = 7.0f;
        s.hasAimPoint = 0;
    }
    s.stickYaw = s.stickPitch = 1;
    s.transitions = 0;
    m.action = 0;
    m.actionTimer = -1.0f;
    mEndCallback = 0;
    mTarget.Reset();
    s.targetKind = CameraFollowPlacement::kNoTarget;
}

void CameraFollow::EndAction()
{
    // Order matters: ApplyPreset holds some presets back while an action runs, so the action must
    // be cleared first.
    ReturnToStick();
    ApplyPreset(Module().preset);
}

// Starts, replaces or ends a scripted action. Values are taken only if their given bit is set and
// they are finite. Returns 0 when action 2 has no duration or action 6 no usable target.
int32_t CameraFollow::Action(const CameraFollowPlacement& record)
{
    CameraFollowModule& m = Module();
    CameraFollowState& s = mState;
    const int32_t action = record.action;
    // With no action running, action 0 has nothing to end, and a zoomed view takes action 4 alone.
    // Such requests are dropped but still answered with 1.
    if (m.action == 0 && ((m.zoomed && action != 4) || action == 0))
        return 1;
    // The running action is cut: what it held goes with it; the new one holds what it asks for.
    if (m.action != 0)
        ReturnToStick();
    m.action = action;
    const Vector direction = {record.direction[0], record.direction[1], record.direction[2]};
    const bool hasDirection = (record.given & CameraFollowPlacement::kGivenDirection) && Finite(direction);
    if (action == 0)
    {
        EndAction();
        return 1;
    }
    if (action == 5)
    {
        Vector flat;
        if (hasDirection && Horizontal(direction, &flat))
            s.direction = flat;
        // Sets both the pitch and its target, so no easing starts from the jump.
        if ((record.given & CameraFollowPlacement::kGivenPitch) && std::isfinite(record.pitch))
            s.pitch = s.pitchTarget = record.pitch;
        if ((record.given & CameraFollowPlacement::kGivenDistance) && std::isfinite(record.distance))
            s.currentDistance = record.distance;
        if ((record.given & CameraFollowPlacement::kGivenHeight) && std::isfinite(record.height))
            s.currentHeight = record.height;
        // Put at once: the next frame places the view there without easing from where it was.
        // Ended at once, as action 0 ends one.
        mCut = 1;
        EndAction();
        return 1;
    }
    if (action == 6)
    {
        const Vector point = {record.targetPoint[0], record.targetPoint[1], record.targetPoint[2]};
        if (record.targetKind == CameraFollowPlacement::kTargetActor && record.targetActor)
            mTarget.Assign(record.targetActor);
        else if (record.targetKind == CameraFollowPlacement::kTargetPoint && Finite(point))
            s.targetPoint = point;
        else
        {
            EndAction();
            return 0;
        }
        // Written after ReturnToStick above has cleared it. Action 6 sets no end callback, so it
        // goes on until something cuts it.
        s.targetKind = record.targetKind;
        s.stickYaw = 0;
        s.autoBehind = 0;
    }
    else
    {
        const bool hasDuration =
            (record.given & CameraFollowPlacement::kGivenDuration) && std::isfinite(record.duration);
        // Action 2 holds the view for a time once it has arrived, so without a duration it could
        // not end.
        if (action == 2 && !hasDuration)
        {
            EndAction();
            return 0;
        }
        Vector flat;
        if (hasDirection && Horizontal(direction, &flat))
        {
            // The stick and the automatic turn would both pull against the turn to the given
            // direction, so both are switched off.
            s.stickYaw = 0;
            s.autoBehind = 0;
            s.turnTarget = flat;
            s.transitions |= kTurn;
        }
        if (action == 1)
            mEndCallback = 1;
        else if (action == 2)
        {
            mEndCallback = 2;
            s.actionDuration = record.duration;
        }
    }
    if ((record.given & CameraFollowPlacement::kGivenPitch) && std::isfinite(record.pitch))
    {
        s.pitchTarget = record.pitch;
        s.stickPitch = 0;
        s.autoPitch = 0;
        s.transitions |= kPitch;
    }
    if ((record.given & CameraFollowPlacement::kGivenDistance) && std::isfinite(record.distance))
    {
        s.distance = s.distanceTarget = record.distance;
        s.transitions |= kDistance;
    }
    if ((record.given & CameraFollowPlacement::kGivenHeight) && std::isfinite(record.height))
    {
        s.height = record.height;
        s.transitions |= kHeight;
    }
    // Actions 1 and 2 end through their transitions' end: with nothing to turn, pitch, move or
    // raise they would run for ever and hold back the presets.
    if ((action == 1 || action == 2) && s.transitions == 0)
        EndAction();
    return 1;
}

void CameraFollow::Behind()
{
    CameraFollowModule& m = Module();
    // A player asking for the view behind the hero overrides actions 1 and 2; other actions keep
    // running.
    if (m.action == 1 || m.action == 2)
        EndAction();
    if (!m.zoomed)
    {
        // The facing is taken now, so the actor turning later does not move the stored direction.
        // A zoomed view gets only the pitch timer.
        mState.storedFacing = FollowedFacing();
        mState.behindTimer = 0.7f;
    }
    mState.pitchBackTimer = 0.7f;
}

void CameraFollow::OnTransitionsEnded()
{
    const int32_t callback = mEndCallback;
    // Cleared before the switch: EndAction can apply a waiting preset that zooms out, and the
    // AimTurn this starts sets a new callback that must survive.
    mEndCallback = 0;
    switch (callback)
    {
    case 1:
        EndAction();
        break;
    case 2:
        // The duration counts from the arrival, not from the start of the action.
        Module().actionTimer = mState.actionDuration;
        break;
    case 3:
        ReturnToStick();
        break;
    default:
        break;
    }
}

// ---- The current follow camera ------------------------------------------------------------------------

const CameraFollowModule& CameraFollowGetModule()
{
    return Module();
}

CameraFollow* CameraFollowGetCurrent()
{
    return Module().current;
}

int32_t CameraFollowSetPreset(int32_t preset)
{
    CameraFollow* camera = Module().current;
    if (!camera)
        return 0;
    camera->SetPreset(preset);
    return 1;
}

int32_t CameraFollowAction(const CameraFollowPlacement& record)
{
    CameraFollow* camera = Module().current;
    return camera ? camera->Action(record) : 0;
}

float CameraFollowGetYawSpeed()
{
    CameraFollow* camera = Module().current;
    return camera ? camera->GetState().yawSpeed : 0.0f;
}

int32_t CameraFollowGetLookPoint(Vector* out)
{
    CameraFollow* camera = Module().current;
    // On failure the caller's vector is left untouched.
    if (!camera || !out)
        return 0;
    *out = camera->GetState().lookPoint;
    return 1;
}

void CameraFollowSetHooks(const CameraFollowHooks* hooks)
{
    // The hooks are copied, so the caller's record need not outlive the call. Null brings back all
    // defaults, and a null member only its own.
    gHooks = hooks ? *hooks : CameraFollowHooks{};
    Refresh();
}

// ---- The stage's cameras ----------------------------------------------------------------------------------

int32_t BasicInGameCamera::AddToStage(BasicInGameCamera* (*make)(), int32_t GameProfile::*slot)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    WScene* scene = world ? world->GetScene() : nullptr;
    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    GameProfile* profile = state ? state->GetProfile() : nullptr;
    if (!scene)
        return -1;
    // The former camera goes before the new one is made, and its slot is cleared so that a failure
    // below leaves no old id behind.
    if (profile && profile->*slot >= 0)
    {
        TsCameraRegistry::RemoveCamera(profile->*slot);
        profile->*slot = -1;
    }
    BasicInGameCamera* camera = make();
    if (!camera)
        return -1;
    // Holds the camera across AddCamera. The Release after it gives this reference back whether or
    // not an id was given.
    camera->AddRef();
    const int32_t id = TsCameraRegistry::AddCamera(camera, scene);
    camera->Release();
    if (id < 0)
        return -1;
    if (profile)
        profile->*slot = id;
    return id;
}

namespace
{
void FollowCameraCreate()
{
    const int32_t id = BasicInGameCamera::AddToStage([]() -> BasicInGameCamera* { return CameraFollow::Create(); },
                                                     &GameProfile::followCamera);
    if (id < 0)
        return;
    TsCameraRegistry::ActivateCamera(id);
    TsCameraRegistry::SetCurrentCamera(id);
    CameraFollowPlacement follow;
    follow.kind = CameraFollowPlacement::kFollow;
    // The world is known to exist here, since AddToStage gives a valid id only when it found the
    // world's scene.
    follow.actor = ScriptWorldManager::Instance()->GetHero();
    TsCameraRegistry::SetCameraPlacement(id, &follow);
}
} // namespace

void InGameCamerasCreate()
{
    FollowCameraCreate();
    ScenaricCameraCreate();
}
