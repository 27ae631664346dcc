// The walker's plane seen from above (points and headings on the ground) and its keys: where the
// keys held push the hero with the camera looking along a heading, and which keys push along a
// heading.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace e2etest::walker
{

constexpr double kPi = 3.14159265358979;

// ---- The plane seen from above ------------------------------------------------------------------

/// A point or direction on the ground: x and z.
struct V2
{
    float x = 0.0f, z = 0.0f;
};
inline V2 operator+(V2 a, V2 b)
{
    return {a.x + b.x, a.z + b.z};
}
inline V2 operator-(V2 a, V2 b)
{
    return {a.x - b.x, a.z - b.z};
}
inline V2 operator*(V2 a, float k)
{
    return {a.x * k, a.z * k};
}
inline float Dot(V2 a, V2 b)
{
    return a.x * b.x + a.z * b.z;
}
inline float Length(V2 a)
{
    return std::sqrt(Dot(a, a));
}
inline V2 Unit(V2 a)
{
    const float l = Length(a);
    return l > 0.0f ? a * (1.0f / l) : V2{};
}
/// Headings in degrees from +z toward +x, as the frame trace's camera direction reads.
inline V2 Dir(float degrees)
{
    return {float(std::sin(degrees * kPi / 180.0)), float(std::cos(degrees * kPi / 180.0))};
}
inline float HeadingOf(V2 v)
{
    return float(std::atan2(v.x, v.z) * 180.0 / kPi);
}
inline float Wrap(float degrees)
{
    while (degrees > 180.0f)
        degrees -= 360.0f;
    while (degrees <= -180.0f)
        degrees += 360.0f;
    return degrees;
}
inline float AngleBetween(V2 a, V2 b)
{
    return float(std::acos(std::clamp(Dot(Unit(a), Unit(b)), -1.0f, 1.0f)) * 180.0 / kPi);
}
/// A node's forward on the ground from its x axis (the frame trace's "facing").
inline V2 ForwardOfRight(V2 right)
{
    return {-right.z, right.x};
}

// ---- The keys ----------------------------------------------------------------------------------

enum Key : uint32_t
{
    kW = 1,
    kA = 2,
    kS = 4,
    kD = 8,
    kWalkKey = 16, ///< Shift: walk instead of run
};
inline std::string KeyNames(uint32_t keys)
{
    std::string names;
    for (const auto& [key, name] : {std::pair{kW, "W"}, {kA, "A"}, {kS, "S"}, {kD, "D"}, {kWalkKey, "Shift"}})
        if (keys & key)
            names += names.empty() ? name : std::string("+") + name;
    return names.empty() ? "none" : names;
}
/// Where held keys push the hero with the camera looking along a heading: W ahead of the camera,
/// S toward it, A to the screen's left and D to its right (looking along +z, +x is the screen's
/// left). False without a push. The walker never holds two opposite keys.
inline bool PushOf(uint32_t keys, float camera, V2* push)
{
    V2 sum;
    if (keys & kW)
        sum = sum + Dir(camera);
    if (keys & kS)
        sum = sum + Dir(camera + 180.0f);
    if (keys & kA)
        sum = sum + Dir(camera + 90.0f);
    if (keys & kD)
        sum = sum + Dir(camera - 90.0f);
    if (Length(sum) < 0.5f)
        return false;
    *push = Unit(sum);
    return true;
}
/// The key (or pair) that pushes along a heading from a camera's heading, when the difference is
/// a multiple of 90 degrees (one key) or 45 more (two keys); 0 when neither.
inline uint32_t KeysFor(float push, float camera, bool pair)
{
    const float d = Wrap(push - camera);
    const uint32_t one[4] = {kW, kA, kS, kD};                     // 0, 90, 180, -90
    const uint32_t two[4] = {kW | kA, kS | kA, kS | kD, kW | kD}; // 45, 135, -135, -45
    for (int i = 0; i < 4; ++i)
    {
        const float at = pair ? Wrap(45.0f + 90.0f * float(i)) : Wrap(90.0f * float(i));
        if (std::fabs(Wrap(d - at)) < 1.0f)
            return pair ? two[i] : one[i];
    }
    return 0;
}

} // namespace e2etest::walker
