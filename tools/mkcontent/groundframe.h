// What the made levels share: a feature's own frame on the ground, and a box-shaped solid.
#pragma once

#include "levelcontent.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

using P2 = std::array<float, 2>;

/// A feature's own frame on the ground: its middle, and its heading (degrees from +z toward +x,
/// the way its +z looks).
struct Place
{
    P2 middle = {0.0f, 0.0f};
    float heading = 0.0f;

    P2 Map(float x, float z) const
    {
        const double r = heading * 3.14159265358979 / 180.0;
        const float c = float(std::cos(r)), s = float(std::sin(r));
        return {middle[0] + x * c + z * s, middle[1] - x * s + z * c};
    }
    /// A point of the frame at a height, in the world.
    std::array<float, 3> At(float x, float z, float y = 0.0f) const
    {
        const P2 p = Map(x, z);
        return {p[0], y, p[1]};
    }
    /// A direction of the frame (x, z) in the world.
    P2 Turn(float x, float z) const
    {
        const P2 at = Map(x, z);
        return {at[0] - middle[0], at[1] - middle[1]};
    }
    /// A point of the world in the frame.
    P2 Local(float x, float z) const
    {
        const double r = heading * 3.14159265358979 / 180.0;
        const float c = float(std::cos(r)), s = float(std::sin(r));
        const float dx = x - middle[0], dz = z - middle[1];
        return {dx * c - dz * s, dx * s + dz * c};
    }
    /// The frame of a part of the feature: its middle at (x, z) here, turned by degrees more.
    Place Sub(float x, float z, float degrees) const { return {Map(x, z), heading + degrees}; }
};

/// A block standing square to the world's axes from (x0, z0) to (x1, z1), from low to high.
inline LevelShape BoxShape(const std::string& what, float x0, float z0, float x1, float z1, float low, float high,
                           const char* texture, std::array<uint8_t, 3> rgb)
{
    LevelShape s;
    s.what = what;
    s.corners = {{x0, z0}, {x0, z1}, {x1, z1}, {x1, z0}};
    s.low = low;
    s.tops = {high};
    s.texture = texture;
    s.rgb = rgb;
    return s;
}
