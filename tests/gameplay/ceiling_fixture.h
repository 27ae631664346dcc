// A world of two ceilings over the floor at y = 0, for the headroom of the path follower and
// of the crouched hero standing up.
#pragma once

#include "collisiontreewriter.h"
#include "scene_fixture.h"
#include "world.h"
#include "worldwriter.h"

#include <array>
#include <cstdint>
#include <vector>

namespace gameplaytest
{
/// Two ceilings, blocking lines from either side: 150 above y = 0 over x < 0, 170 above it
/// over x > 0 (x and z within 1000). Null when the chunk does not read.
inline World* MakeCeilingWorld()
{
    WorldDescription d;
    d.materials = {{{200, 0, 0, 255}}};
    d.listEntries = {0};
    WorldDescription::Leaf leaf;
    leaf.positions = {-1000, 150, -1000, -1000, 150, 1000, 0,    150, -1000, 0,    150, 1000,
                      0,     170, -1000, 0,     170, 1000, 1000, 170, -1000, 1000, 170, 1000};
    std::vector<std::array<uint16_t, 3>> triangles = {{0, 1, 2}, {2, 1, 3}, {0, 2, 1}, {2, 3, 1},
                                                      {4, 5, 6}, {6, 5, 7}, {4, 6, 5}, {6, 7, 5}};
    for (const auto& t : triangles)
        leaf.triangles.push_back({t[0], t[1], t[2], 0});
    leaf.extension = CollisionTreeWriter::WriteExtension(
        CollisionTreeWriter::WritePluginData(CollisionTreeWriter::Build(leaf.positions, triangles, 4)));
    d.leaves.push_back(leaf);
    d.box = {1000, 400, 1000, -1000, -200, -1000};
    return renderertest::ReadWorldChunk(WorldWriter::Write(d));
}
} // namespace gameplaytest
