// What the camera tests build their views over: small worlds of coloured rectangles with their
// collision trees, read back through the engine, the colour a view ray meets among them (the
// frame's CPU reference), and straight paths of the spline database.
#pragma once

#include "collisiontreewriter.h"
#include "geometry.h"
#include "scene_fixture.h"
#include "splinedbwriter.h"
#include "world.h"
#include "worldwriter.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace cameratest
{

/// An axis-aligned rectangle of the world, drawn and collided on both faces, or one-sided: only
/// the face its corners wind anticlockwise round, as a level's panel seen from one side.
struct Quad
{
    std::array<Vector, 4> corners; ///< in order around the rectangle
    std::array<uint8_t, 4> colour;
    bool oneSided = false;
};

/// A prelit world of the quads with its collision tree; the caller destroys it. The materials'
/// colour doubles as the surfaces' flags for the collision tests (its third byte).
inline World* MakeQuadWorld(const std::vector<Quad>& quads, std::array<uint8_t, 4> surface = {255, 0, 255, 255})
{
    WorldDescription d;
    d.format = kGeometryPositions | kGeometryPrelit;
    WorldDescription::Leaf leaf;
    std::vector<std::array<uint16_t, 3>> triangles;
    for (size_t i = 0; i < quads.size(); ++i)
    {
        GeometryDescription::Material material;
        material.colour = surface;
        d.materials.push_back(material);
        d.listEntries.push_back(int32_t(i));
        const auto base = uint16_t(leaf.positions.size() / 3);
        for (const Vector& c : quads[i].corners)
        {
            leaf.positions.insert(leaf.positions.end(), {c.x, c.y, c.z});
            leaf.prelit.push_back(quads[i].colour);
        }
        const std::array<uint16_t, 3> faces[] = {{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}};
        for (const auto& t : faces)
        {
            if (quads[i].oneSided && &t >= faces + 2)
                break;
            triangles.push_back({uint16_t(base + t[0]), uint16_t(base + t[1]), uint16_t(base + t[2])});
            leaf.triangles.push_back(
                {uint16_t(base + t[0]), uint16_t(base + t[1]), uint16_t(base + t[2]), uint16_t(i)});
        }
    }
    leaf.extension = CollisionTreeWriter::WriteExtension(
        CollisionTreeWriter::WritePluginData(CollisionTreeWriter::Build(leaf.positions, triangles, 4)));
    d.leaves.push_back(leaf);
    d.box = {1000, 1000, 1000, -1000, -1000, -1000};
    return renderertest::ReadWorldChunk(WorldWriter::Write(d));
}

/// The colour the ray from the origin along the direction meets first among the quads beyond
/// the near distance, or none (0).
inline uint32_t FirstQuadColour(const std::vector<Quad>& quads, const Vector& origin, const Vector& ray, float nearest)
{
    float best = 1e30f;
    uint32_t colour = 0;
    for (const Quad& q : quads)
    {
        const Vector a = q.corners[0];
        const Vector u = {q.corners[1].x - a.x, q.corners[1].y - a.y, q.corners[1].z - a.z};
        const Vector v = {q.corners[3].x - a.x, q.corners[3].y - a.y, q.corners[3].z - a.z};
        const Vector n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const float denominator = n.x * ray.x + n.y * ray.y + n.z * ray.z;
        if (std::fabs(denominator) < 1e-9f)
            continue;
        const float t = (n.x * (a.x - origin.x) + n.y * (a.y - origin.y) + n.z * (a.z - origin.z)) / denominator;
        if (t <= 0.0f || t >= best)
            continue;
        const Vector p = {origin.x + ray.x * t - a.x, origin.y + ray.y * t - a.y, origin.z + ray.z * t - a.z};
        const float su = (p.x * u.x + p.y * u.y + p.z * u.z) / (u.x * u.x + u.y * u.y + u.z * u.z);
        const float sv = (p.x * v.x + p.y * v.y + p.z * v.z) / (v.x * v.x + v.y * v.y + v.z * v.z);
        // Depth along the view is what the near plane clips; the ray's at component is 1.
        if (su < 0.0f || su > 1.0f || sv < 0.0f || sv > 1.0f || t < nearest)
            continue;
        best = t;
        colour = 0xFF000000u | uint32_t(q.colour[0]) << 16 | uint32_t(q.colour[1]) << 8 | q.colour[2];
    }
    return colour;
}

/// A straight open spline of four evenly spaced points from a to b, its value the length.
inline SplineDbEntry StraightSpline(int32_t slot, Vector a, Vector b)
{
    SplineDbEntry entry;
    entry.slot = slot;
    entry.name = "line" + std::to_string(slot);
    for (int32_t i = 0; i < 4; ++i)
    {
        const float t = float(i) / 3.0f;
        entry.points.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t});
    }
    entry.value = int32_t(std::lround(std::hypot(b.x - a.x, b.y - a.y, b.z - a.z)));
    return entry;
}

} // namespace cameratest
