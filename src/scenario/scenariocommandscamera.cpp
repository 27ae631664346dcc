// The scenario's camera commands: camera shots described into their slots and cut to, the
// follow camera's framings around a mark or an actor, the clip planes and the fog of the
// level's two cameras.
#include "gameprofile.h"
#include "hbmath.h"
#include "ingamecamera.h"
#include "scenariocamera.h"
#include "scenariocommands_local.h"
#include "scenarioslots.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tscameraregistry.h"
#include "tsmarksystem.h"
#include "tssplinedatabase.h"
#include "yoscenaricmark.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A line's tokens beyond its count read 0, whatever an earlier line left in the arguments.
int32_t I(const HbCommandArgs& args, int32_t index)
{
    return index < args.GetCount() ? scmd::Int(args, index) : 0;
}

float R(const HbCommandArgs& args, int32_t index)
{
    return index < args.GetCount() ? scmd::Real(args, index) : 0.0f;
}

// Callers take null as "no such camera" and leave that camera alone. A negative id answers null
// without the registry being asked.
TsCamera* CameraOf(int32_t id)
{
    return id >= 0 ? TsCameraRegistry::GetCamera(id) : nullptr;
}

TsSplineDataBase* Splines()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    return world ? HbCastTo<TsSplineDataBase>(world->GetCinematicSplines()) : nullptr;
}

Vector Unit(const Vector& v, const Vector& otherwise)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The negated comparison also catches a length that is not a number. Squaring components
    // around 1e20 overflows to infinity, which the second test sends to the fallback too. (0, 3,
    // 4) has length 5 and gives (0, 0.6, 0.8).
    if (!(length > 1e-6f) || !std::isfinite(length))
        return otherwise;
    return {v.x / length, v.y / length, v.z / length};
}

/// How a shot kind lays out its tokens from [4].
struct ShotLayout
{
    int32_t mode;
    int32_t targetKind;
    /// Tokens of the spline kinds: eye, target, path, second path (0: none).
    int32_t path, second;
    // Token indexes. A real of 0 means the kind has no such token, which works as a marker because
    // the layouts start at token 4.
    int32_t focal, real;
    /// The key count's token (0: the kind has no keys); the up vector's token (0: none).
    int32_t keys, up;
    /// Kinds 6 and 7 end with a target word after their keys.
    bool targetWord;
};

bool Layout(int32_t kind, ShotLayout* out)
{
    // The row number is the line's kind, so the order of rows is part of the script format. Kind
    // 1, for instance, takes its eye from token 4, target from 5, paths from 6 and 7, focal from
    // 8, real from 9 and key count from 10.
    static const ShotLayout kLayouts[] = {
        {CameraShot::kOnePath, CameraShot::kTargetSpline, 6, 0, 7, 8, 9, 0, false},
        {CameraShot::kTwoPaths, CameraShot::kTargetSpline, 6, 7, 8, 9, 10, 0, false},
        {CameraShot::kHeldStill, CameraShot::kTargetDirection, 0, 0, 10, 11, 0, 12, false},
        {CameraShot::kHeldStill, CameraShot::kTargetHero, 0, 0, 9, 10, 0, 11, false},
        {CameraShot::kTimed, CameraShot::kTargetSpline, 0, 0, 8, 0, 0, 0, false},
        {CameraShot::kHeld, CameraShot::kTargetDirection, 0, 0, 10, 0, 0, 11, false},
        {CameraShot::kOnePath, CameraShot::kTargetHeroAlongPaths, 6, 0, 7, 8, 9, 0, true},
        {CameraShot::kTwoPaths, CameraShot::kTargetHeroAlongPaths, 6, 7, 8, 9, 10, 0, true},
    };
    if (kind < 0 || kind >= int32_t(std::size(kLayouts)))
        return false;
    *out = kLayouts[kind];
    return true;
}
} // namespace

namespace scmd
{
// Builds the shot apart and hands it to its slot as the last step, so a line refused on the way
// leaves the slot's earlier shot in place. The form widens what is read: keys from form 2, the
// target word from 3, the up vector from 4.
int ShotCmd(const HbCommandArgs& args)
{
    const int32_t form = I(args, 1), slot = I(args, 2), kind = I(args, 3);
    ShotLayout layout;
    if (!Layout(kind, &layout))
        return 1;
    // A real that reads as no number or beyond a float's range would reach the camera's matrix:
    // such a line is refused before it builds anything.
    bool finite = true;
    // Parses as double so that a value such as 1e39 is caught before it is narrowed to float. A
    // bad token clears the shared flag and reads 0, so reading goes on until the next test of the
    // flag; a token the line lacks reads 0 without being refused.
    auto real = [&](int32_t index)
    {
        if (index >= args.GetCount())
            return 0.0f;
        const double value = HbAtoF(Text(args, index).c_str());
        if (!(std::fabs(value) <= double(std::numeric_limits<float>::max())))
        {
            finite = false;
            return 0.0f;
        }
        return static_cast<float>(value);
    };
    auto vec = [&](int32_t index) { return Vector{real(index), real(index + 1), real(index + 2)}; };
    // An infinite lens, a slot that does not exist or keys the line does not hold are refused.
    const float focal = real(layout.focal);
    // A line too short to hold its focal reads 0 here and is refused, which also keeps the
    // divisions by the focal further down away from zero.
    if (!finite || !(focal > 0.0f) || slot < 0 || slot >= CameraShotSlots::kSlotCount)
        return 0;
    const bool curveKeys = layout.keys && form >= 2;
    const bool targetWord = layout.targetWord && form >= 3;
    const int32_t keyCount = layout.keys ? I(args, layout.keys) : 0;
    // Each key takes two tokens after the count. Kind 0 has its count at token 9, so two keys need
    // 9 + 1 + 4 = 14 tokens; kind 6 with its target word needs 15. The sum is done in 64 bits so
    // that a huge key count cannot wrap round and pass.
    if ((curveKeys || targetWord) &&
        (keyCount < 0 || int64_t(layout.keys) + 1 + 2 * int64_t(keyCount) + (targetWord ? 1 : 0) > args.GetCount()))
        return 0;

    auto shot = std::make_unique<CameraShot>();
    TsSplineDataBase* splines = Splines();
    if (kind == 2 || kind == 3 || kind == 5)
    {
        shot->eyeKind = CameraShot::kEyePoint;
        shot->eyePoint = vec(4);
    }
    else
    {
        shot->eyeKind = CameraShot::kEyeSpline;
        shot->eyeSpline.Set(splines, I(args, 4));
        shot->targetSpline.Set(splines, I(args, 5));
        // Kind 4 samples both splines by its shared word; the others uniformly.
        shot->eyeSplineMode = shot->targetSplineMode = kind == 4 ? I(args, 7) : 1;
    }
    shot->targetKind = layout.targetKind;
    if (kind == 2 || kind == 5)
    {
        // The shot stores the opposite of the direction the line gives. One too short to normalise
        // becomes zero instead of some arbitrary axis.
        const Vector view = Unit(vec(7), {0.0f, 0.0f, 0.0f});
        shot->targetDirection = {-view.x, -view.y, -view.z};
    }
    else if (kind == 3)
    {
        // For this kind tokens 7 and 8 are two plain reals, not the start of a direction, which is
        // why its focal comes one token earlier than in kinds 2 and 5.
        shot->heightOffset = real(7);
        shot->leadFactor = real(8);
    }
    // The word sits right after the last key: for kind 7 with three keys, 10 + 1 + 6 = token 17.
    // The count test above has already made sure that the line holds it.
    if (targetWord)
        shot->sideFactor = float(I(args, layout.keys + 1 + 2 * keyCount));

    shot->upKind = CameraShot::kUpVector;
    shot->up = {0.0f, 1.0f, 0.0f};
    // Kinds with an up token have no keys, so the curve branch below cannot override a vector read
    // here. A vector that cannot be normalised falls back to the Y axis.
    if (layout.up && form >= 4)
        shot->up = Unit(vec(layout.up), {0.0f, 1.0f, 0.0f});
    if (layout.mode == CameraShot::kTimed)
        shot->duration = real(6);
    if (layout.real)
        shot->shotReal = real(layout.real);
    // Every real but the keys is read: nothing is built from a refused line.
    if (!finite)
        return 0;
    if (curveKeys)
    {
        // With keys allowed but a count of zero, this value stays and the shot has neither an up
        // vector in use nor a curve.
        shot->upKind = CameraShot::kUpNone;
        if (keyCount > 0)
        {
            std::vector<float> times(static_cast<size_t>(keyCount)), values(static_cast<size_t>(keyCount));
            for (int32_t k = 0; k < keyCount; ++k)
            {
                // Times and values alternate after the count: with the count at token 9, the first
                // key is tokens 10 and 11, the second 12 and 13.
                times[size_t(k)] = real(layout.keys + 1 + 2 * k);
                values[size_t(k)] = real(layout.keys + 2 + 2 * k);
            }
            // Tested before the curve is added, so that a line with a bad key takes no place in
            // the curve table.
            if (!finite)
                return 0;
            shot->curve = CameraShotCurveAdd(keyCount, times.data(), values.data());
            // The stage's curve table is full.
            if (shot->curve < 0)
                return 0;
            shot->upKind = CameraShot::kUpCurve;
        }
    }

    // Both extents shrink as the focal grows: 18 gives 1 and about 0.667, 36 gives half of each.
    shot->viewWidth = 36.0f / (2.0f * focal);
    shot->viewHeight = 24.0f / (2.0f * focal);
    shot->mode = layout.mode;
    if (layout.path)
        shot->path.Set(splines, I(args, layout.path));
    if (layout.second)
        shot->secondPath.Set(splines, I(args, layout.second));
    // The pointer is given up before the call, so from here on this function no longer frees the
    // shot, whatever Set answers.
    return CameraShotSlots::Set(shot.release(), slot) ? 1 : 0;
}

int LaunchShotCmd(const HbCommandArgs& args)
{
    GameProfile* profile = Profile();
    if (I(args, 1) != 0 || !profile)
        return 1;
    const int32_t mode = I(args, 2);
    if (mode == 0)
    {
        // Checked before anything is switched off, so that a missing follow camera leaves the
        // current one running.
        if (!CameraOf(profile->followCamera))
            return 1;
        // The current id has to be read before SetCurrentCamera changes it; afterwards this would
        // switch off the camera just chosen.
        TsCameraRegistry::DeactivateCamera(TsCameraRegistry::GetCurrentCameraId());
        TsCameraRegistry::ActivateCamera(profile->followCamera);
        TsCameraRegistry::SetCurrentCamera(profile->followCamera);
        return 1;
    }
    if (mode != 1)
        return 1;
    const int32_t second = profile->secondCamera;
    TsCamera* camera = CameraOf(second);
    CameraShot* shot = CameraShotSlots::Get(I(args, 3));
    if (!camera || !shot)
        return 1;
    // A script may repeat the line while its shot is on screen. Returning here keeps the shot from
    // being started again, and its start fractions from being rewritten.
    auto* scenaric = HbCastTo<GeScenaricCamera>(camera);
    if (scenaric && TsCameraRegistry::GetCurrentCameraId() == second && scenaric->GetShot() == shot)
        return 1;
    // The line gives percentages: 25 becomes 0.25. They are written into the slot's shot itself,
    // so they stay with it after this launch.
    shot->startProgress = R(args, 4) / 100.0f;
    shot->secondStart = R(args, 5) / 100.0f;
    ScenaricCameraPlacement play;
    play.kind = ScenaricCameraPlacement::kPlayShot;
    play.value = shot;
    // The second camera gets its shot before it is activated and made current, so the cut goes to
    // a camera that already has its placement.
    TsCameraRegistry::SetCameraPlacement(second, &play);
    TsCameraRegistry::DeactivateCamera(TsCameraRegistry::GetCurrentCameraId());
    TsCameraRegistry::ActivateCamera(second);
    TsCameraRegistry::SetCurrentCamera(second);
    return 1;
}

int ScenaricCamera(const HbCommandArgs& args)
{
    // Optional values come as a flag token followed by the value. The bits in given record which
    // fields the line filled; the duration is marked as given on every line.
    CameraFollowPlacement placement;
    placement.kind = CameraFollowPlacement::kAction;
    placement.action = I(args, 2);
    placement.duration = R(args, 3);
    placement.given = CameraFollowPlacement::kGivenDuration;
    if (I(args, 4))
    {
        TsMarkSystem* marks = TsGetMarkSystem();
        YoScenaricMark* mark = marks && 5 < args.GetCount() ? marks->FindMark(Text(args, 5).c_str()) : nullptr;
        // A mark that was asked for but cannot be found refuses the whole line, before any
        // placement is sent.
        if (!mark || !TsCameraRegistry::GetCurrentCameraNode())
            return 0;
        const Vector& at = mark->mMatrix.at;
        placement.direction[0] = at.x;
        placement.direction[1] = at.y;
        placement.direction[2] = at.z;
        placement.given |= CameraFollowPlacement::kGivenDirection;
        const Vector& p = mark->GetPosition();
        placement.targetKind = CameraFollowPlacement::kTargetPoint;
        placement.targetPoint[0] = p.x;
        placement.targetPoint[1] = p.y;
        placement.targetPoint[2] = p.z;
    }
    if (I(args, 6))
    {
        placement.pitch = R(args, 7);
        placement.given |= CameraFollowPlacement::kGivenPitch;
    }
    if (I(args, 8))
    {
        placement.distance = R(args, 9);
        placement.given |= CameraFollowPlacement::kGivenDistance;
    }
    if (I(args, 10))
    {
        placement.height = R(args, 11);
        placement.given |= CameraFollowPlacement::kGivenHeight;
    }
    // Comes after the mark on purpose: an actor replaces the mark's point as target, while the
    // direction taken from the mark stays given. A bad or empty slot is ignored and leaves the
    // target as it was.
    if (I(args, 1) > 0 && I(args, 14))
    {
        const int32_t slot = ScenarioActorSlots::IsIndex(I(args, 15)) ? I(args, 15) : -1;
        if (TsActor* actor = slot >= 0 ? ScenarioActorSlots::GetAs<TsActor>(slot) : nullptr)
        {
            placement.targetKind = CameraFollowPlacement::kTargetActor;
            placement.targetActor = actor;
        }
    }
    if (GameProfile* profile = Profile(); profile && CameraOf(profile->followCamera))
        TsCameraRegistry::SetCameraPlacement(profile->followCamera, &placement);
    return 1;
}

int SetCameraParams(const HbCommandArgs& args)
{
    if (args.GetCount() != 4 || I(args, 1) != 0)
        return 1;
    GameProfile* profile = Profile();
    const std::string sector = profile ? profile->sectorId : std::string();
    // This limit is both the bound for the line's distance and the far plane that is set. A
    // distance of 20000 passes in the two named sectors and answers 0 elsewhere.
    const float limit = sector == "W2L2S01" || sector == "W2L1S01" ? 30000.0f : 14000.0f;
    const float distance = R(args, 2);
    // The distance only decides whether the planes are set; one that is no number never does.
    if (!(distance < limit))
        return 0;
    if (!profile)
        return 1;
    for (const int32_t id : {profile->followCamera, profile->secondCamera})
        if (TsCamera* camera = CameraOf(id))
        {
            camera->SetNearClipPlane(1.0f);
            camera->SetFarClipPlane(limit);
        }
    return 1;
}

int SetFogParams(const HbCommandArgs& args)
{
    GameProfile* profile = Profile();
    if (args.GetCount() != 10 || I(args, 1) != 0 || !profile)
        return 1;
    const int32_t on = I(args, 3);
    const int32_t mode = I(args, 2);
    // Only the low byte of each component is kept: 256 becomes 0 and -1 becomes 255.
    const Rgba colour = {uint8_t(I(args, 4) & 0xFF), uint8_t(I(args, 5) & 0xFF), uint8_t(I(args, 6) & 0xFF),
                         uint8_t(I(args, 7) & 0xFF)};
    for (const int32_t id : {profile->followCamera, profile->secondCamera})
    {
        TsCamera* camera = CameraOf(id);
        if (!camera)
            continue;
        camera->SetFogEnabled(on);
        // Switching fog off leaves the camera's colour, type and distances untouched.
        if (!on)
            continue;
        camera->SetFogColor(colour);
        if (mode == 0)
        {
            camera->SetFogType(1);
            camera->SetFogDistance(float(I(args, 8)));
            camera->SetFogEnd(float(I(args, 9)));
        }
        else if (mode == 1 || mode == 2)
        {
            // Modes 1 and 2 become fog types 2 and 3, since type 1 is the one set with a distance
            // and an end. Another mode changes just the switch and the colour.
            camera->SetFogType(mode + 1);
            // Read as a real, so that a line can give the small densities fog needs.
            const float density = R(args, 8);
            // A negative or non-finite density is dropped and the camera keeps the one it had,
            // though the type has already changed.
            if (std::isfinite(density) && density >= 0.0f)
                camera->SetFogDensity(density);
        }
    }
    return 1;
}
} // namespace scmd
