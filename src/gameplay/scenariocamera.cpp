// The scenario camera and its camera shots: the slots, the key curves and the per-frame play.
#include "scenariocamera.h"

#include "frame.h"
#include "gameprofile.h"
#include "hero.h"
#include "ingamecamera_local.h"
#include "scriptworldmanager.h"
#include "splinecurve.h"
#include "tsactor.h"
#include "tscameraregistry.h"
#include "tssplinedatabase.h"
#include "w3dnode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

// Keeps the camera shots and roll curves of a stage and plays one shot per camera each frame.
// Shots live in owned slots, while cameras hold bare pointers to them, so freeing a shot first
// sends each camera in the shared list that plays it back to the default shot. SetPlacement starts
// a shot, which resets its clock or settles its path parameters. ApplyPlacement then works in a
// fixed order: progress, eye, look direction, roll, lens, shake, each step reading what the
// earlier ones stored. A spline or hero that cannot be read mostly leaves the last good value in
// place.
HB_DEFINE_CLASS_DESC(GeScenaricCamera, BasicInGameCamera);

// The hero's shake placement is read as a CameraShakeRequest.
static_assert(sizeof(HeroShake) == sizeof(CameraShakeRequest));
static_assert(offsetof(HeroShake, amplitude) == offsetof(CameraShakeRequest, amplitude));
static_assert(offsetof(HeroShake, delay) == offsetof(CameraShakeRequest, delay));
// SetPlacement reads every record through ScenaricCameraPlacement, so the hero's shake must lie
// where value does.
static_assert(offsetof(HeroShakeRequestPlacement, shake) == offsetof(ScenaricCameraPlacement, value));

using namespace ingamecamera;

// ---- Splines of a shot ------------------------------------------------------------------------------

CameraShotSpline::~CameraShotSpline()
{
    Set(nullptr, -1);
}

void CameraShotSpline::Set(TsSplineDataBase* database, int32_t index)
{
    // An index the database does not have clears the spline altogether; the previous one is not
    // kept.
    if (database && !database->GetSpline(index))
        database = nullptr;
    // The new reference is taken before the old one is dropped, so setting the same database again
    // cannot let its count reach zero in between.
    if (database)
        database->AddRef();
    if (mDatabase)
        mDatabase->Release();
    mDatabase = database;
    mIndex = database ? index : -1;
}

const TsSplineEntry* CameraShotSpline::Get() const
{
    const TsSplineEntry* entry = mDatabase ? mDatabase->GetSpline(mIndex) : nullptr;
    // An entry that carries no spline counts as no entry, so callers may use entry->spline
    // unchecked.
    return entry && entry->spline ? entry : nullptr;
}

namespace
{
/// The spline's point (and unit tangent) at t by its sampling mode word: 1 uniform, 0 eased.
bool SplinePoint(const CameraShotSpline& spline, int32_t modeWord, float t, Vector* point, Vector* tangent = nullptr)
{
    const TsSplineEntry* entry = spline.Get();
    if (!entry || (modeWord != 0 && modeWord != 1) || !std::isfinite(t))
        return false;
    const int32_t mode = modeWord == 1 ? kSplineModeUniform : kSplineModeEased;
    // The sample goes into locals first, so a failure leaves the caller's values untouched.
    // ApplyPlacement relies on this to keep the last eye.
    Vector p = {0, 0, 0}, d = {0, 0, 0};
    if (!SplineCurve::FindPosition(entry->spline, mode, std::clamp(t, 0.0f, 1.0f), &p, tangent ? &d : nullptr))
        return false;
    if (!Finite(p) || (tangent && !Finite(d)))
        return false;
    *point = p;
    if (tangent)
        *tangent = d;
    return true;
}

bool Normalised(const Vector& v, Vector* out)
{
    const float length = Length(v);
    // Written as a negated comparison so that a NaN length fails too. On failure out is not
    // written, and callers use that to keep their earlier direction; v and out may be the same
    // vector.
    if (!(length > 1e-6f) || !std::isfinite(length))
        return false;
    *out = Scale(v, 1.0f / length);
    return true;
}

/// a turned about the unit axis k (a at right angles to k) by the degrees.
Vector TurnAbout(const Vector& a, const Vector& k, float degrees)
{
    const float r = degrees / kDegrees;
    // The general rotation has a third term along k, which is zero because a is at right angles to
    // k. For example x turned 90 degrees about z gives y.
    return Add(Scale(a, std::cos(r)), Scale(Cross(k, a), std::sin(r)));
}

// ---- Slots and key curves -----------------------------------------------------------------------------

struct KeyCurve
{
    // Owned array of n key times, released by FreeAll; the struct has no destructor, so copying it
    // just hands the pointers on.
    float* times = nullptr;
    int32_t n = 0;
    // The two values serve curves of one or two keys; from four keys on the values are in the
    // spline.
    float value1 = 0.0f;
    float value2 = 0.0f;
    SplineCurve* spline = nullptr;
};

// Each slot owns its shot and deletes it, so a shot may sit in one slot only.
CameraShot* gSlots[CameraShotSlots::kSlotCount] = {};
KeyCurve gCurves[kCameraShotCurveMax];
int32_t gCurveCount = 0;
CameraShot gDefaultShot;
/// The smoothed look direction of target kind 2, shared by every scenario camera.
Vector gSmoothedLook = {1.0f, 0.0f, 0.0f};
// Head of the list of living cameras, linked through mNext, which OnShotFreed walks.
GeScenaricCamera* gCameras = nullptr;

void FreeShot(CameraShot* shot)
{
    if (!shot)
        return;
    // Must come before the delete: cameras playing this shot hold a bare pointer and would read
    // freed memory on their next frame.
    GeScenaricCamera::OnShotFreed(shot);
    delete shot;
}

void FreeAll()
{
    for (CameraShot*& shot : gSlots)
    {
        FreeShot(shot);
        shot = nullptr;
    }
    for (int32_t i = 0; i < gCurveCount; ++i)
    {
        delete[] gCurves[i].times;
        if (gCurves[i].spline)
            SplineCurve::Destroy(gCurves[i].spline);
        // Cleared so that a second FreeAll, as on stage exit followed by stage entry, finds no
        // stale pointers.
        gCurves[i] = KeyCurve{};
    }
    gCurveCount = 0;
}

void RestoreDefaultShot()
{
    // GetDefaultShot hands out a writable pointer, so the shot may have been changed. The fields
    // put back are the ones a held shot with a point eye, a fixed direction and an up vector
    // reads; the others have no effect in that combination.
    gDefaultShot.eyeKind = CameraShot::kEyePoint;
    gDefaultShot.eyePoint = {0.0f, 0.0f, 0.0f};
    gDefaultShot.targetKind = CameraShot::kTargetDirection;
    gDefaultShot.targetDirection = {1.0f, 0.0f, 0.0f};
    gDefaultShot.upKind = CameraShot::kUpVector;
    gDefaultShot.up = {0.0f, 1.0f, 0.0f};
    gDefaultShot.viewWidth = gDefaultShot.viewHeight = 0.8f;
    gDefaultShot.mode = CameraShot::kHeld;
    gDefaultShot.slot = -1;
}
} // namespace

int32_t CameraShotSlots::Set(CameraShot* shot, int32_t slot)
{
    if (!shot)
        return 0;
    if (slot < 0 || slot >= kSlotCount)
    {
        delete shot;
        return 0;
    }
    // Setting the shot a slot already holds must not free it. A camera playing the replaced shot
    // goes to the default one, not to the new one, which has to be started through SetPlacement.
    if (gSlots[slot] != shot)
        FreeShot(gSlots[slot]);
    shot->slot = slot;
    gSlots[slot] = shot;
    return 1;
}

CameraShot* CameraShotSlots::Get(int32_t slot)
{
    return slot >= 0 && slot < kSlotCount ? gSlots[slot] : nullptr;
}

CameraShot* CameraShotSlots::GetDefaultShot()
{
    return &gDefaultShot;
}

void CameraShotsReset()
{
    FreeAll();
    RestoreDefaultShot();
}

void CameraShotsFree()
{
    FreeAll();
}

int32_t CameraShotCurveAdd(int32_t n, const float* times, const float* values)
{
    // The checks come before any allocation, so a refused curve leaves nothing to free.
    if (n < 1 || !times || !values || gCurveCount >= kCameraShotCurveMax)
        return -1;
    KeyCurve curve;
    curve.n = n;
    curve.times = new float[size_t(n)];
    std::copy(times, times + n, curve.times);
    if (n == 1)
        curve.value1 = values[0];
    else if (n == 2)
    {
        curve.value1 = values[0];
        curve.value2 = values[1];
    }
    else if (n >= 4)
    {
        // The spline works on points, so each value travels in x and CameraShotCurveValue reads x
        // back.
        auto* points = new Vector[size_t(n)];
        for (int32_t i = 0; i < n; ++i)
            points[i] = {values[i], 0.0f, 0.0f};
        curve.spline = SplineCurve::Create(n, kSplineOpen, points);
        delete[] points;
    }
    // The table entry takes over the times array and the spline. Three keys are stored without a
    // spline and take up an index like any other curve.
    gCurves[gCurveCount] = curve;
    return gCurveCount++;
}

int32_t CameraShotCurveCount()
{
    return gCurveCount;
}

float CameraShotCurveValue(int32_t index, float time)
{
    if (index < 0 || index >= gCurveCount || !std::isfinite(time))
        return 0.0f;
    const KeyCurve& curve = gCurves[index];
    const float* t = curve.times;
    if (curve.n == 1)
        return curve.value1;
    if (curve.n == 2)
    {
        if (time <= t[0])
            return curve.value1;
        if (time >= t[1])
            return curve.value2;
        // Keys at one time (or out of order) have no line between them.
        if (!(t[1] > t[0]))
            return curve.value2;
        // With keys 0 and 100 and values 0 and 30, time 25 gives 0 + 30 * 25 / 100 = 7.5.
        return curve.value1 + (curve.value2 - curve.value1) * (time - t[0]) / (t[1] - t[0]);
    }
    if (curve.n < 4 || !curve.spline)
        return 0.0f;
    // Stays at 1, the end of the spline, when the time lies past the last key.
    float parameter = 1.0f;
    if (time <= t[0])
        parameter = 0.0f;
    else
        for (int32_t i = 1; i < curve.n; ++i)
        {
            // Stops at the first key at or after the time, which needs the times in ascending
            // order.
            if (time > t[i])
                continue;
            const float width = t[i] - t[i - 1];
            // Two keys at one time have no width to divide by; the later key is taken.
            const float within = width > 0.0f ? (time - t[i - 1]) / width : 1.0f;
            // Each gap between keys gets an equal share of the spline's parameter, however uneven
            // the times are. With 5 keys, a time halfway between the second and third has i = 2
            // and gives (0.5 + 1) / 4 = 0.375.
            parameter = (within + float(i - 1)) / float(curve.n - 1);
            break;
        }
    Vector p = {0, 0, 0};
    if (!SplineCurve::FindPosition(curve.spline, kSplineModeUniform, std::clamp(parameter, 0.0f, 1.0f), &p, nullptr))
        return 0.0f;
    return std::isfinite(p.x) ? p.x : 0.0f;
}

// ---- The scenario camera ------------------------------------------------------------------------------

namespace
{
constexpr float kProgressSpan = 0.2f;
constexpr float kFacingSpan = 0.8f;
// Keeps the path samples that ask for a tangent just inside the two ends.
constexpr float kParameterMargin = 0.0001f;

TsActor* WorldHero()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    TsActor* hero = world ? world->GetHero() : nullptr;
    // A hero without a node counts as no hero, which is why HeroPosition and HeroFacing use the
    // node unchecked.
    return hero && hero->GetNode() ? hero : nullptr;
}

Vector HeroPosition(TsActor* hero)
{
    const Vector* p = hero->GetNode()->GetWorldPosition();
    return p && Finite(*p) ? *p : Vector{0.0f, 0.0f, 0.0f};
}

Vector HeroFacing(TsActor* hero)
{
    Frame* frame = hero->GetNode()->GetEngineFrame();
    const Matrix* m = frame ? Frame::GetWorldMatrix(frame) : nullptr;
    return m && Finite(m->at) ? m->at : Vector{0.0f, 0.0f, 1.0f};
}

/// The weights of the two paths of mode 3 from their facing measures.
float Weight(float facing)
{
    // Facing 1 weighs 4, facing 0 weighs 1 and facing -1 weighs nothing, so the path the hero
    // walks along dominates smoothly.
    return (facing + 1.0f) * (facing + 1.0f);
}
} // namespace

GeScenaricCamera::GeScenaricCamera()
{
    // The rings work on the camera's own sample arrays, so the two must live equally long.
    mProgressRing.Init(mProgressSamples, kHistory);
    mFacing1Ring.Init(mFacing1Samples, kHistory);
    mFacing2Ring.Init(mFacing2Samples, kHistory);
    mSideRing.Init(mSideSamples, kHistory);
    mNext = gCameras;
    gCameras = this;
}

GeScenaricCamera::~GeScenaricCamera()
{
    // Walking the links rather than the cameras lets the head of the list be removed like any
    // other entry.
    for (GeScenaricCamera** link = &gCameras; *link; link = &(*link)->mNext)
        if (*link == this)
        {
            *link = mNext;
            break;
        }
}

GeScenaricCamera* GeScenaricCamera::Create()
{
    auto* camera = new GeScenaricCamera();
    if (!camera->GetCamera())
    {
        delete camera;
        return nullptr;
    }
    // Started only once the engine camera is there; until then mShot is null, which ApplyPlacement
    // checks for.
    camera->Start(CameraShotSlots::GetDefaultShot());
    return camera;
}

void GeScenaricCamera::OnShotFreed(const CameraShot* shot)
{
    for (GeScenaricCamera* camera = gCameras; camera; camera = camera->mNext)
        if (camera->mShot == shot)
            camera->Start(CameraShotSlots::GetDefaultShot());
}

void GeScenaricCamera::SetPlacement(const void* placement)
{
    const auto* record = static_cast<const ScenaricCameraPlacement*>(placement);
    if (!record || !record->value)
        return;
    switch (record->kind)
    {
    case ScenaricCameraPlacement::kPlayShot:
        // The pointer is kept beyond this call, so the shot must stay alive until OnShotFreed has
        // been told of it.
        Start(static_cast<const CameraShot*>(record->value));
        break;
    case ScenaricCameraPlacement::kShake:
    {
        // The hero sends its own record of the same six fields.
        CameraShakeRequest request;
        // Copied by bytes because the record may be of the hero's type; the assertions at the top
        // guard the layout.
        std::memcpy(&request, record->value, sizeof(request));
        Shake(request);
        break;
    }
    case ScenaricCameraPlacement::kFocal:
        SetFocalLength(*static_cast<const float*>(record->value));
        break;
    default:
        break;
    }
}

void GeScenaricCamera::Start(const CameraShot* shot)
{
    mShot = shot;
    // Starting the same timed shot again plays it from the beginning.
    if (shot->mode == CameraShot::kTimed)
        mElapsed = 0.0f;
    if (shot->mode == CameraShot::kOnePath || shot->mode == CameraShot::kTwoPaths)
    {
        // A start value that is not finite would spoil every later step, so it becomes 0.
        mU1 = std::isfinite(shot->startProgress) ? std::clamp(shot->startProgress, 0.0f, 1.0f) : 0.0f;
        mU2 = std::isfinite(shot->secondStart) ? std::clamp(shot->secondStart, 0.0f, 1.0f) : 0.0f;
        // Settle on the hero's place before the histories start.
        for (int32_t i = 0; i < 5; ++i)
            ComputeProgress(0);
        // The settling steps push no samples. Filling the ring with their result keeps the
        // previous shot's samples out of the first averages.
        mProgressRing.Fill(mProgress);
        mFacing1Ring.Fill(0.0f);
        mFacing2Ring.Fill(0.0f);
    }
    if (shot->targetKind == CameraShot::kTargetHero)
    {
        if (TsActor* hero = WorldHero())
        {
            Vector aim = HeroPosition(hero);
            aim.y += shot->heightOffset;
            // Points the smoothed look straight at the hero, so the shot does not open with a
            // swing from an older direction. It is measured from the shot's eye point because mEye
            // still holds the previous shot's eye until ApplyPlacement runs.
            Normalised(Sub(aim, shot->eyePoint), &gSmoothedLook);
        }
    }
    if (shot->targetKind == CameraShot::kTargetHeroAlongPaths)
        mSideRing.Fill(0.0f);
}

float GeScenaricCamera::PathStep(const CameraShotSpline& spline, float* u, int32_t reversed, const Vector& hero,
                                 const Vector& facing)
{
    const TsSplineEntry* entry = spline.Get();
    Vector x = {0, 0, 0}, t = {0, 0, 0};
    const float at = std::clamp(*u, kParameterMargin, 1.0f - kParameterMargin);
    if (!entry || !SplinePoint(spline, 1, at, &x, &t))
        return 0.0f;
    // A path of no length gives no step: the parameter stays.
    float next = at;
    if (entry->value > 0)
        next -= Dot(Sub(x, hero), t) / float(entry->value) * 0.5f;
    *u = std::isfinite(next) ? std::clamp(next, 0.0f, 1.0f) : at;
    // For a reversed path the sign flips, so a hero walking against its tangent measures as facing
    // along it.
    return reversed ? -Dot(t, facing) : Dot(t, facing);
}

void GeScenaricCamera::ComputeProgress(int32_t withHistories)
{
    const CameraShot& shot = *mShot;
    switch (shot.mode)
    {
    case CameraShot::kTimed:
        // Time advances with each call, so this must run once per frame.
        mElapsed += FrameSeconds();
        // A shot of no duration has ended as soon as it starts.
        mProgress = shot.duration > 0.0f ? std::min(mElapsed / shot.duration, 1.0f) : 1.0f;
        break;
    case CameraShot::kOnePath:
    case CameraShot::kTwoPaths:
    {
        TsActor* hero = WorldHero();
        // Without a hero the progress of the last frame stands.
        if (!hero)
            break;
        const Vector h = HeroPosition(hero), a = HeroFacing(hero);
        float f1 = PathStep(shot.path, &mU1, 0, h, a);
        if (shot.mode == CameraShot::kOnePath)
        {
            // While settling, the raw parameter is used; the histories do not yet belong to this
            // shot.
            mProgress = mU1;
            if (withHistories)
            {
                mProgressRing.Push(mU1, 0);
                mProgress = mProgressRing.GetAverage(kProgressSpan);
            }
            break;
        }
        // The second path is taken as running the opposite way to the first, hence the reversed
        // facing.
        float f2 = PathStep(shot.secondPath, &mU2, 1, h, a);
        if (withHistories)
        {
            mFacing1Ring.Push(f1, 0);
            mFacing2Ring.Push(f2, 0);
            // Averaging the facings makes a hero who turns round shift the camera gradually from
            // one path to the other.
            f1 = mFacing1Ring.GetAverage(kFacingSpan);
            f2 = mFacing2Ring.GetAverage(kFacingSpan);
        }
        mFacing1 = f1;
        mFacing2 = f2;
        const float w1 = Weight(f1), w2 = Weight(f2);
        // Both facings near -1 weigh next to nothing: the paths then count alike.
        mProgress = w1 + w2 > 1e-6f ? (w2 * mU2 + w1 * mU1) / (w1 + w2) : 0.5f * (mU1 + mU2);
        break;
    }
    case CameraShot::kHeld:
    case CameraShot::kHeldStill:
        // Spline eyes and targets are then sampled at their start and a roll curve is read at time
        // 0.
        mProgress = 0.0f;
        break;
    default:
        break;
    }
    mProgress = std::isfinite(mProgress) ? std::clamp(mProgress, 0.0f, 1.0f) : 0.0f;
}

Vector GeScenaricCamera::LookDirection(float dt)
{
    const CameraShot& shot = *mShot;
    // Starts from the last frame's direction, so each case that finds no hero, no spline point or
    // no distance keeps the camera looking where it did.
    Vector look = mLook;
    switch (shot.targetKind)
    {
    case CameraShot::kTargetDirection:
        Normalised(shot.targetDirection, &look);
        break;
    case CameraShot::kTargetSpline:
    {
        Vector q;
        if (SplinePoint(shot.targetSpline, shot.targetSplineMode, mProgress, &q))
            Normalised(Sub(q, mEye), &look);
        break;
    }
    case CameraShot::kTargetHero:
    {
        TsActor* hero = WorldHero();
        if (!hero)
            break;
        const Vector h = HeroPosition(hero);
        const float dx = h.x - mEye.x, dz = h.z - mEye.z;
        // Aims ahead of the hero, further the more distant he is on the ground. At 500 units with
        // a lead factor of 200 the lead is 500 / 1000 * 200 = 100 units along his facing.
        const Vector lead = Scale(HeroFacing(hero), std::sqrt(dx * dx + dz * dz) / 1000.0f * shot.leadFactor);
        const Vector aim = Add(Add(h, Vector{0.0f, shot.heightOffset, 0.0f}), lead);
        Vector wanted;
        if (Normalised(Sub(aim, mEye), &wanted))
        {
            // Moves a share of the way each frame: 0.06 at a frame time of 0.02. The cap stops a
            // frame longer than a third of a second from overshooting.
            const float share = std::min(dt * 3.0f, 1.0f);
            Normalised(Add(gSmoothedLook, Scale(Sub(wanted, gSmoothedLook), share)), &gSmoothedLook);
        }
        look = gSmoothedLook;
        break;
    }
    case CameraShot::kTargetHeroAlongPaths:
    {
        TsActor* hero = WorldHero();
        Vector q, r;
        // Both splines are read at the same progress; their difference, added to the hero's place,
        // shifts the aim as the target spline departs from the path.
        if (!hero || !SplinePoint(shot.targetSpline, 1, mProgress, &q) || !SplinePoint(shot.path, 1, mProgress, &r))
            break;
        if (shot.mode == CameraShot::kTwoPaths)
        {
            Vector r2;
            if (SplinePoint(shot.secondPath, 1, mProgress, &r2))
            {
                // These averages come from the samples ComputeProgress pushed this frame, so the
                // path point is blended with the same weights as the progress.
                float d = Weight(mFacing1Ring.GetAverage(kFacingSpan));
                float b = Weight(mFacing2Ring.GetAverage(kFacingSpan));
                if (!(d + b > 1e-6f))
                    d = b = 1.0f;
                r = Scale(Add(Scale(r, d), Scale(r2, b)), 1.0f / (d + b));
            }
        }
        Vector aim = Add(HeroPosition(hero), Sub(q, r));
        if (shot.sideFactor != 0.0f)
        {
            Vector p, t;
            const float at = std::clamp(mProgress, kParameterMargin, 1.0f - kParameterMargin);
            if (SplinePoint(shot.path, 1, at, &p, &t))
            {
                const Vector a = HeroFacing(hero);
                // The sideways part of the hero's facing against the path: 0 when he looks along
                // it either way, largest when he looks across it.
                mSideRing.Push(t.x * a.z - t.z * a.x, 0);
                const float m = mSideRing.GetAverage(kFacingSpan);
                // Shifts the aim to the side the hero faces. With the path along z and the hero
                // facing x, m tends to -1 and the shift to +sideFactor along x.
                aim = Add(aim, Scale(Vector{t.z, 0.0f, -t.x}, -shot.sideFactor * m));
            }
        }
        Normalised(Sub(aim, mEye), &look);
        break;
    }
    default:
        break;
    }
    return look;
}

void GeScenaricCamera::ApplyPlacement()
{
    if (!mShot)
        return;
    const CameraShot& shot = *mShot;
    const float dt = FrameSeconds();
    // Comes first because the eye, the look direction and the roll all depend on mProgress.
    ComputeProgress(1);
    if (shot.eyeKind == CameraShot::kEyePoint)
        mEye = shot.eyePoint;
    else
        SplinePoint(shot.eyeSpline, shot.eyeSplineMode, mProgress, &mEye);
    // Needs this frame's eye, so it follows the eye's update.
    const Vector at = LookDirection(dt);
    mLook = at;

    Vector up = {0.0f, 1.0f, 0.0f};
    if (shot.upKind == CameraShot::kUpVector && Finite(shot.up))
        up = shot.up;
    Vector right;
    // An up along the view gives no right: the world's up then, or x for a vertical view.
    if (!Normalised(Cross(up, at), &right) && !Normalised(Cross(Vector{0.0f, 1.0f, 0.0f}, at), &right))
        right = {1.0f, 0.0f, 0.0f};
    // The given up need not be at right angles to the view, so it is rebuilt from the view and
    // right. TurnAbout depends on that right angle.
    Normalised(Cross(at, right), &up);
    // Curve times are in percent, so progress 0.25 reads the curve at 25.
    mRoll = shot.upKind == CameraShot::kUpCurve ? CameraShotCurveValue(shot.curve, mProgress * 100.0f) : 0.0f;
    if (mRoll != 0.0f)
    {
        // The sign makes a positive roll turn right toward the old down: at 90 degrees right
        // becomes the old -up and up becomes the old right.
        right = TurnAbout(right, at, -mRoll);
        up = TurnAbout(up, at, -mRoll);
    }
    SetBaseMatrix(right, up, at, mEye);
    // A lens size that is not finite or not positive is skipped and the view window is not set
    // this frame.
    if (std::isfinite(shot.viewWidth) && std::isfinite(shot.viewHeight) && shot.viewWidth > 0.0f &&
        shot.viewHeight > 0.0f)
        SetViewWindow({shot.viewWidth, shot.viewHeight});
    PlayShake();
}

void ScenaricCameraCreate()
{
    const int32_t id = BasicInGameCamera::AddToStage([]() -> BasicInGameCamera* { return GeScenaricCamera::Create(); },
                                                     &GameProfile::secondCamera);
    // A negative id means no camera was registered, so there is none to place.
    if (id < 0)
        return;
    ScenaricCameraPlacement play;
    play.kind = ScenaricCameraPlacement::kPlayShot;
    play.value = CameraShotSlots::GetDefaultShot();
    // The record lives on the stack, which is enough as it is read only during the call; the shot
    // it points to is the lasting default one.
    TsCameraRegistry::SetCameraPlacement(id, &play);
}
