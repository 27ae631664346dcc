// The first sector as small tables: every solid is an axis-aligned box, the walkable ground a
// set of rectangles, the marks a list of points.
#include "levelcontent.h"

#include "clumpwriter.h"
#include "collisiontreewriter.h"
#include "contentpictures.h"
#include "eventboxwriter.h"
#include "fontwriter.h"
#include "geometry.h"
#include "levelwriter.h"
#include "mdfwriter.h"
#include "missionwriter.h"
#include "navgraphwriter.h"
#include "scenariodbwriter.h"
#include "splinedbwriter.h"
#include "worldwriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
/// The face of a box that is the foot of a ladder (0x80 in its colour's third byte): the side
/// the climber stands at. Faces 0-1 look along -z and +z, 2-3 along -y and +y, 4-5 along -x
/// and +x.
constexpr int kNoLadderFace = -1;
constexpr int kFaceEast = 5;

struct Solid
{
    const char* what;
    float low[3];
    float high[3];
    uint8_t rgb[3];
    int ladderFace = kNoLadderFace;
};

// The yard: a ground 2400 square, walls round it, a building with a door opening in its south
// wall (x -60 .. 60), a ladder on its east wall to the roof, and crates and a low wall for cover,
// all off the straight way from the start to the door.
const Solid kSolids[] = {
    {"ground", {-1200, -20, -1200}, {1200, 0, 1200}, {110, 120, 80}},
    {"north wall", {-1200, 0, 1180}, {1200, 300, 1200}, {150, 140, 120}},
    {"south wall", {-1200, 0, -1200}, {1200, 300, -1180}, {150, 140, 120}},
    {"east wall", {1180, 0, -1200}, {1200, 300, 1200}, {140, 130, 115}},
    {"west wall", {-1200, 0, -1200}, {-1180, 300, 1200}, {140, 130, 115}},
    {"building south wall, west of the door", {-400, 0, 200}, {-60, 350, 220}, {170, 150, 120}},
    {"building south wall, east of the door", {60, 0, 200}, {400, 350, 220}, {170, 150, 120}},
    {"building lintel over the door", {-60, 230, 200}, {60, 350, 220}, {160, 140, 110}},
    {"building north wall", {-400, 0, 780}, {400, 350, 800}, {170, 150, 120}},
    {"building west wall", {-400, 0, 200}, {-380, 350, 800}, {165, 145, 115}},
    {"building east wall", {380, 0, 200}, {400, 350, 800}, {165, 145, 115}},
    {"building roof", {-400, 350, 200}, {400, 370, 800}, {120, 60, 50}},
    // Climbed from the east: its ends, its back against the wall and its top are no ladder.
    {"ladder", {400, 0, 450}, {410, 370, 510}, {100, 70, 40}, kFaceEast},
    {"crate west", {-300, 0, -250}, {-220, 80, -170}, {140, 100, 50}},
    {"crate east", {220, 0, -200}, {300, 80, -120}, {140, 100, 50}},
    {"low wall", {500, 0, -50}, {740, 60, -30}, {130, 130, 130}},
};

std::string ToString(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

namespace
{
// ---- Textures ----------------------------------------------------------------------------------
// Small patterns of tones near white that the prelit colour of each solid is drawn through:
// the solid keeps its colour, the texture gives it grass, bricks, boards, tiles and rungs.

struct TextureKind
{
    const char* name;
    float tile; ///< world units one repeat of the texture covers
    std::array<uint8_t, 3> (*texel)(int32_t x, int32_t y);
};

uint32_t Noise(int32_t a, int32_t b, uint32_t seed)
{
    uint32_t h = uint32_t(a) * 0x9E3779B1u ^ uint32_t(b + 7) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

std::array<uint8_t, 3> Tone(int32_t v, int32_t r, int32_t g, int32_t b)
{
    auto c = [](int32_t x) { return uint8_t(std::clamp(x, 0, 255)); };
    return {c(v + r), c(v + g), c(v + b)};
}

// Tufts of grass in 4 x 4 blocks of four tones.
std::array<uint8_t, 3> GroundTexel(int32_t x, int32_t y)
{
    return Tone(int32_t(185 + Noise(x / 4, y / 4, 1) % 4 * 22), -12, 0, -24);
}

// Bricks 8 x 4, every other row shifted by half a brick, with grey mortar.
std::array<uint8_t, 3> WallTexel(int32_t x, int32_t y)
{
    const int32_t row = y / 4, shifted = x + (row % 2) * 4;
    if (y % 4 == 3 || shifted % 8 == 7)
        return Tone(160, 0, 0, 0);
    return Tone(int32_t(225 + Noise(shifted / 8, row, 2) % 4 * 8), 10, -10, -20);
}

// Upright boards four texels wide with dark seams.
std::array<uint8_t, 3> BoardTexel(int32_t x, int32_t y)
{
    if (x % 4 == 3)
        return Tone(170, 0, -5, -10);
    return Tone(int32_t(225 + Noise(x / 4, y / 8, 3) % 3 * 12), 0, -4, -8);
}

// Rows of tiles, staggered, each of its own tone.
std::array<uint8_t, 3> RoofTexel(int32_t x, int32_t y)
{
    const int32_t row = y / 4, shifted = x + (row % 2) * 2;
    if (y % 4 == 3 || shifted % 4 == 3)
        return Tone(150, 0, 0, 0);
    return Tone(int32_t(215 + Noise(shifted / 4, row, 4) % 4 * 10), 0, 0, 0);
}

// A crate's face: a frame round boards, braced corner to corner.
std::array<uint8_t, 3> CrateTexel(int32_t x, int32_t y)
{
    if (x <= 1 || x >= 14 || y <= 1 || y >= 14)
        return Tone(200, 0, -10, -20);
    if (std::abs(x - y) <= 1)
        return Tone(215, 0, -10, -20);
    return Tone(y % 5 == 0 ? 170 : 245, 0, -6, -12);
}

// Two rails and a rung every four texels.
std::array<uint8_t, 3> LadderTexel(int32_t x, int32_t y)
{
    if (x <= 1 || x >= 14 || y % 4 == 0)
        return Tone(250, 0, 0, 0);
    return Tone(110, 0, 0, 0);
}

const TextureKind kTextures[] = {
    {kLevelGroundTexture, kLevelGroundTile, GroundTexel},
    {"w1l1_wall", 100.0f, WallTexel},
    {"w1l1_boards", 160.0f, BoardTexel},
    {"w1l1_roof", 160.0f, RoofTexel},
    {"w1l1_crate", 80.0f, CrateTexel},
    {"w1l1_ladder", 120.0f, LadderTexel},
};

/// The texture a solid is drawn with, by the first words of its name.
size_t TextureOf(const Solid& s)
{
    const std::string what = s.what;
    const std::pair<const char*, size_t> kByName[] = {{"ground", 0}, {"building roof", 3}, {"building", 2},
                                                      {"ladder", 5}, {"crate", 4},         {"low wall", 1}};
    for (const auto& [prefix, texture] : kByName)
        if (what.starts_with(prefix))
            return texture;
    return 1; // the yard's walls
}

const TextureKind* FindTexture(const std::string& name)
{
    for (const TextureKind& t : kTextures)
        if (name == t.name)
            return &t;
    return nullptr;
}

/// The index of the texture of that name; an unknown name draws with the yard's walls'.
size_t TextureIndex(const std::string& name)
{
    const TextureKind* t = FindTexture(name);
    return t ? size_t(t - kTextures) : 1;
}

/// The corners of a box's six faces (corner bit 0 high x, bit 1 high y, bit 2 high z), each face
/// wound outwards: 0-1 across z, 2-3 across y, 4-5 across x.
constexpr uint16_t kBoxFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                      {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

/// A model's box of eight corners, in the order kBoxFaces numbers them: its twelve triangles.
void AddBoxTriangles(GeometryDescription& g)
{
    for (const auto& q : kBoxFaces)
    {
        g.triangles.push_back({q[0], q[1], q[2], 0});
        g.triangles.push_back({q[0], q[2], q[3], 0});
    }
    g.numVertices = 8;
}

/// A model of one box (its corners in target, as AddBoxTriangles numbers them, and their
/// colours), untextured and drawn only (flags 4: it pushes and stops nothing), on the frame
/// numbered atomicFrame of frames (frame 0 the model's own).
std::string DrawnBoxModelBytes(const GeometryDescription::MorphTarget& target,
                               std::vector<std::array<uint8_t, 4>> prelit, std::vector<ClumpDescription::Frame> frames,
                               int32_t atomicFrame)
{
    GeometryDescription g;
    AddBoxTriangles(g);
    g.format = kGeometryPositions | kGeometryPrelit;
    g.prelit = std::move(prelit);
    g.targets = {target};
    g.materials = {GeometryDescription::Material{}};
    g.listEntries = {0};
    ClumpDescription c;
    c.frames = std::move(frames);
    c.geometries = {g};
    ClumpDescription::Atomic atomic;
    atomic.frame = atomicFrame;
    atomic.flags = 4;
    c.atomics = {atomic};
    return ToString(ClumpWriter::Write(c));
}

/// A world's materials, one per texture, surface flags and special bits, numbered in the order
/// first met. The colour's red byte is the ground type (1, as the grounds script defines it),
/// green the surface's flags, blue the special bits (0x80 on the one face of a ladder the hero
/// climbs it from).
class WorldMaterials
{
public:
    uint16_t Of(size_t texture, uint8_t flags, uint8_t special)
    {
        const Kind kind = {texture, flags, special};
        auto at = std::find(mKinds.begin(), mKinds.end(), kind);
        if (at == mKinds.end())
            at = mKinds.insert(mKinds.end(), kind);
        return uint16_t(at - mKinds.begin());
    }
    size_t TextureOf(size_t material) const { return mKinds[material].texture; }
    /// Gives the world its materials, in their numbers' order.
    void Write(WorldDescription& d) const
    {
        for (const Kind& kind : mKinds)
        {
            GeometryDescription::Material material;
            material.colour = {kLevelGroundId, kind.flags, kind.special, 255};
            material.texture = kTextures[kind.texture].name;
            d.listEntries.push_back(int32_t(d.materials.size()));
            d.materials.push_back(material);
        }
    }

private:
    struct Kind
    {
        size_t texture;
        uint8_t flags;
        uint8_t special;
        bool operator==(const Kind&) const = default;
    };
    std::vector<Kind> mKinds;
};

/// The world's bytes with its one leaf, its collision tree built over the triangles.
std::string WorldBytesWithLeaf(WorldDescription& d, WorldDescription::Leaf& leaf,
                               const std::vector<std::array<uint16_t, 3>>& triangles)
{
    leaf.extension = CollisionTreeWriter::WriteExtension(
        CollisionTreeWriter::WritePluginData(CollisionTreeWriter::Build(leaf.positions, triangles, 8)));
    d.leaves.push_back(leaf);
    return ToString(WorldWriter::Write(d));
}

// ---- Light field --------------------------------------------------------------------------------
// The sun stands high over the yard: tops take it, sides only the sky's ambient light. Under
// the building's roof the ambient is dim and the sun does not reach.

constexpr int32_t kFieldStep = 200;
constexpr std::array<int32_t, 3> kFieldMin = {-1200, 0, -1200};
constexpr std::array<int32_t, 3> kFieldMax = {1200, 600, 1200};
constexpr float kSunDirection[3] = {0.0f, -1.0f, 0.0f};
constexpr float kSun[3] = {0.70f, 0.66f, 0.56f};
constexpr float kSky[3] = {0.62f, 0.64f, 0.70f};
constexpr float kShade[3] = {0.30f, 0.28f, 0.26f};

std::array<int32_t, 3> FieldCounts()
{
    std::array<int32_t, 3> n{};
    for (int axis = 0; axis < 3; ++axis)
        n[size_t(axis)] = (kFieldMax[size_t(axis)] - kFieldMin[size_t(axis)]) / kFieldStep + 1;
    return n;
}

/// The record at a grid point: direction, directional colour, ambient colour.
std::array<float, 9> FieldRecord(int32_t x, int32_t y, int32_t z)
{
    // Strictly inside the building's walls and under its roof.
    const bool inside = x > -400 && x < 400 && z > 200 && z < 800 && y < 350;
    std::array<float, 9> r{};
    for (int i = 0; i < 3; ++i)
    {
        r[size_t(i)] = kSunDirection[i];
        r[size_t(3 + i)] = inside ? 0.0f : kSun[i];
        r[size_t(6 + i)] = inside ? kShade[i] : kSky[i];
    }
    return r;
}
} // namespace

std::vector<LevelSolid> LevelSolids()
{
    std::vector<LevelSolid> solids;
    for (const Solid& s : kSolids)
        solids.push_back({s.what, {s.low[0], s.low[1], s.low[2]}, {s.high[0], s.high[1], s.high[2]}});
    return solids;
}

std::string LevelWorldBytes(const std::vector<LevelExtraSolid>& extra)
{
    WorldDescription d;
    d.format = kGeometryPositions | kGeometryPrelit | kGeometryTextured;
    d.numTexCoordSets = 1;
    // A material per texture, then one per texture and flags of the extra solids, then the
    // ladder's foot (a fence drawn with the ladder's rungs is no ladder).
    WorldMaterials materials;
    for (size_t t = 0; t < std::size(kTextures); ++t)
        materials.Of(t, 0, 0);
    std::vector<Solid> solids(std::begin(kSolids), std::end(kSolids));
    for (const LevelExtraSolid& e : extra)
        solids.push_back({e.what,
                          {e.low[0], e.low[1], e.low[2]},
                          {e.high[0], e.high[1], e.high[2]},
                          {e.rgb[0], e.rgb[1], e.rgb[2]}});
    std::vector<size_t> materialOf, ladderMaterialOf;
    for (size_t i = 0; i < solids.size(); ++i)
    {
        const bool extraSolid = i >= std::size(kSolids);
        const size_t texture = extraSolid ? TextureIndex(extra[i - std::size(kSolids)].texture) : TextureOf(solids[i]);
        const uint8_t flags = extraSolid ? extra[i - std::size(kSolids)].flags : 0;
        materialOf.push_back(materials.Of(texture, flags, 0));
        ladderMaterialOf.push_back(solids[i].ladderFace == kNoLadderFace ? materialOf.back()
                                                                         : materials.Of(texture, flags, 0x80));
    }
    materials.Write(d);
    WorldDescription::Leaf leaf;
    leaf.texCoords.resize(1);
    std::vector<std::array<uint16_t, 3>> triangles;
    for (size_t index = 0; index < solids.size(); ++index)
    {
        const Solid& s = solids[index];
        const size_t texture = materials.TextureOf(materialOf[index]);
        const float tile = kTextures[texture].tile;
        // Four corners a face, so each face has its own texture coordinates.
        for (int face = 0; face < 6; ++face)
        {
            const size_t material = face == s.ladderFace ? ladderMaterialOf[index] : materialOf[index];
            const uint16_t base = uint16_t(leaf.positions.size() / 3);
            for (const uint16_t corner : kBoxFaces[face])
            {
                float p[3];
                for (int axis = 0; axis < 3; ++axis)
                {
                    p[axis] = corner & (1 << axis) ? s.high[axis] : s.low[axis];
                    leaf.positions.push_back(p[axis]);
                }
                // Tops lighter than sides, so edges read without lights.
                const int light = corner & 2 ? 30 : 0;
                leaf.prelit.push_back({uint8_t(std::min(255, s.rgb[0] + light)),
                                       uint8_t(std::min(255, s.rgb[1] + light)),
                                       uint8_t(std::min(255, s.rgb[2] + light)), 255});
                // Measured from the solid's corner, upright on the sides (v grows downwards).
                const float x = p[0] - s.low[0], down = s.high[1] - p[1], z = p[2] - s.low[2];
                const float u = face < 2 ? x : face < 4 ? x : z;
                const float v = face < 2 ? down : face < 4 ? z : down;
                leaf.texCoords[0].push_back(u / tile);
                leaf.texCoords[0].push_back(v / tile);
            }
            for (const std::array<uint16_t, 3> t :
                 {std::array<uint16_t, 3>{base, uint16_t(base + 1), uint16_t(base + 2)},
                  std::array<uint16_t, 3>{base, uint16_t(base + 2), uint16_t(base + 3)}})
            {
                triangles.push_back(t);
                leaf.triangles.push_back({t[0], t[1], t[2], uint16_t(material)});
            }
        }
    }
    // The ladder's top: its rails over the roof, a face toward the roof only, the top of a
    // ladder (0x10 in the colour's third byte). The hero walking at it over the roof climbs down;
    // coming up the ladder he steps through it, as a wall stops only a step into its face.
    {
        GeometryDescription::Material top({1, 0x30, 0x10, 255});
        top.texture = "w1l1_ladder";
        const uint16_t material = uint16_t(d.materials.size());
        d.listEntries.push_back(int32_t(material));
        d.materials.push_back(top);
        const uint16_t base = uint16_t(leaf.positions.size() / 3);
        for (const auto& corner : kLevelLadderTop)
        {
            leaf.positions.insert(leaf.positions.end(), {corner[0], corner[1], corner[2]});
            leaf.prelit.push_back({100, 70, 40, 255});
            leaf.texCoords[0].push_back((corner[2] - kLevelLadderTop[0][2]) / kTextures[5].tile);
            leaf.texCoords[0].push_back((kLevelLadderTop[2][1] - corner[1]) / kTextures[5].tile);
        }
        for (const std::array<uint16_t, 3> t : {std::array<uint16_t, 3>{base, uint16_t(base + 1), uint16_t(base + 2)},
                                                std::array<uint16_t, 3>{base, uint16_t(base + 2), uint16_t(base + 3)}})
        {
            triangles.push_back(t);
            leaf.triangles.push_back({t[0], t[1], t[2], material});
        }
    }
    return WorldBytesWithLeaf(d, leaf, triangles);
}

std::string LevelShapesWorldBytes(const std::vector<LevelShape>& shapes, const std::vector<LevelPanel>& panels)
{
    WorldDescription d;
    d.format = kGeometryPositions | kGeometryPrelit | kGeometryTextured;
    d.numTexCoordSets = 1;
    WorldMaterials materials;
    WorldDescription::Leaf leaf;
    leaf.texCoords.resize(1);
    std::vector<std::array<uint16_t, 3>> triangles;
    struct Corner
    {
        float p[3];
        float u, v;
        std::array<uint8_t, 3> rgb;
    };
    // A face of three or four corners, its triangles fanned from the first; a triangle of no area
    // (a ramp's side where its top meets its bottom) is left out.
    const auto face = [&](const std::vector<Corner>& corners, uint16_t material, float tile)
    {
        const uint16_t base = uint16_t(leaf.positions.size() / 3);
        for (const Corner& c : corners)
        {
            leaf.positions.insert(leaf.positions.end(), {c.p[0], c.p[1], c.p[2]});
            leaf.prelit.push_back({c.rgb[0], c.rgb[1], c.rgb[2], 255});
            leaf.texCoords[0].push_back(c.u / tile);
            leaf.texCoords[0].push_back(c.v / tile);
        }
        for (size_t i = 1; i + 1 < corners.size(); ++i)
        {
            const float* a = corners[0].p;
            const float* b = corners[i].p;
            const float* c = corners[i + 1].p;
            const float e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, f[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const float n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
            if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] < 1e-6f)
                continue;
            const std::array<uint16_t, 3> t = {base, uint16_t(base + i), uint16_t(base + i + 1)};
            triangles.push_back(t);
            leaf.triangles.push_back({t[0], t[1], t[2], material});
        }
    };
    const auto lighter = [](const std::array<uint8_t, 3>& rgb)
    {
        return std::array<uint8_t, 3>{uint8_t(std::min(255, rgb[0] + 30)), uint8_t(std::min(255, rgb[1] + 30)),
                                      uint8_t(std::min(255, rgb[2] + 30))};
    };
    for (const LevelShape& shape : shapes)
    {
        const size_t n = shape.corners.size();
        if (n < 3 || shape.tops.empty())
            continue;
        const size_t texture = TextureIndex(shape.texture);
        const float tile = kTextures[texture].tile;
        const uint16_t material = materials.Of(texture, shape.flags, 0);
        // Sides are wound outwards when the corners go clockwise seen from above (east to the
        // right, north up): the order is turned round otherwise.
        float area = 0.0f;
        for (size_t i = 0; i < n; ++i)
        {
            const auto& a = shape.corners[i];
            const auto& b = shape.corners[(i + 1) % n];
            area += a[0] * b[1] - b[0] * a[1];
        }
        std::vector<size_t> order(n);
        for (size_t i = 0; i < n; ++i)
            order[i] = area > 0.0f ? n - 1 - i : i;
        for (size_t k = 0; k < n; ++k)
        {
            const size_t i = order[k], j = order[(k + 1) % n];
            // The ladder's side, whichever way its corners were given.
            const bool ladder = shape.ladderSide >= 0 && ((size_t(shape.ladderSide) == i && (i + 1) % n == j) ||
                                                          (size_t(shape.ladderSide) == j && (j + 1) % n == i));
            const auto& a = shape.corners[i];
            const auto& b = shape.corners[j];
            const float length = std::hypot(b[0] - a[0], b[1] - a[1]);
            const float high = std::max(shape.Top(i), shape.Top(j));
            face({{{a[0], shape.low, a[1]}, 0.0f, high - shape.low, shape.rgb},
                  {{b[0], shape.low, b[1]}, length, high - shape.low, shape.rgb},
                  {{b[0], shape.Top(j), b[1]}, length, high - shape.Top(j), lighter(shape.rgb)},
                  {{a[0], shape.Top(i), a[1]}, 0.0f, high - shape.Top(i), lighter(shape.rgb)}},
                 ladder ? materials.Of(texture, shape.flags, 0x80) : material, tile);
        }
        std::vector<Corner> top, bottom;
        for (size_t k = 0; k < n; ++k)
        {
            const size_t i = order[k];
            const auto& c = shape.corners[i];
            top.push_back({{c[0], shape.Top(i), c[1]}, c[0], c[1], lighter(shape.rgb)});
            bottom.insert(bottom.begin(), Corner{{c[0], shape.low, c[1]}, c[0], c[1], shape.rgb});
        }
        face(top, material, tile);
        face(bottom, material, tile);
    }
    // A ladder's top: its rails over the roof, seen from the roof's side only, as the first
    // sector's.
    for (const LevelPanel& panel : panels)
    {
        const uint16_t material = materials.Of(5, 0x30, panel.special);
        const auto& c = panel.corners;
        const float width = std::hypot(c[1][0] - c[0][0], c[1][2] - c[0][2]);
        const float height = c[2][1] - c[1][1];
        face({{{c[0][0], c[0][1], c[0][2]}, 0.0f, height, panel.rgb},
              {{c[1][0], c[1][1], c[1][2]}, width, height, panel.rgb},
              {{c[2][0], c[2][1], c[2][2]}, width, 0.0f, panel.rgb},
              {{c[3][0], c[3][1], c[3][2]}, 0.0f, 0.0f, panel.rgb}},
             material, kTextures[5].tile);
    }
    materials.Write(d);
    return WorldBytesWithLeaf(d, leaf, triangles);
}

std::vector<uint8_t> LevelTexturePixels(const std::string& name)
{
    const TextureKind* t = FindTexture(name);
    if (!t)
        return {};
    std::vector<uint8_t> rgba;
    for (int32_t y = 0; y < kLevelTextureSide; ++y)
        for (int32_t x = 0; x < kLevelTextureSide; ++x)
        {
            const std::array<uint8_t, 3> c = t->texel(x, y);
            rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
        }
    return rgba;
}

std::vector<std::pair<std::string, std::string>> LevelTextureFiles()
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const TextureKind& t : kTextures)
    {
        FontWriterSheet sheet;
        sheet.width = sheet.height = kLevelTextureSide;
        sheet.rgba = LevelTexturePixels(t.name);
        files.push_back({std::string("w1l1\\textures\\") + t.name + ".png", FontWriter::PngBytes(sheet)});
    }
    return files;
}

int32_t LevelMapTexel(float worldXOrZ)
{
    return int32_t(std::floor((0.5f + worldXOrZ / kLevelMapSpan) * float(kLevelMapSide)));
}

namespace
{
uint32_t Rgb(const uint8_t rgb[3])
{
    return uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
}

/// A small deterministic hash, so the country is the same in every build.
uint32_t Scatter(uint32_t a, uint32_t b)
{
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ h >> 12;
}

/// The footprint of a box on the map picture, at least a texel each way: the yard's walls are
/// thinner than a texel at this scale.
void Footprint(ContentCanvas& c, float x0, float z0, float x1, float z1, uint32_t rgb)
{
    const int32_t left = LevelMapTexel(x0), top = LevelMapTexel(z0);
    const int32_t right = std::max(left + 1, LevelMapTexel(x1)), bottom = std::max(top + 1, LevelMapTexel(z1));
    c.Fill(left, top, right - left, bottom - top, rgb);
}
} // namespace

void LevelMapPicture(ContentCanvas& c)
{
    const int32_t n = kLevelMapSide;
    c.Resize(n, n, 0x4F6B34);
    // The country: plots of field in the farm's colours with hedges between them, and woods.
    constexpr int32_t kPlot = 32;
    constexpr uint32_t kFields[] = {0x7E8C46, 0x9C9250, 0x5E7A3C, 0xA8844E, 0x6E8A40};
    for (int32_t py = 0; py < n / kPlot; ++py)
        for (int32_t px = 0; px < n / kPlot; ++px)
        {
            const uint32_t h = Scatter(uint32_t(px), uint32_t(py));
            c.Fill(px * kPlot + 1, py * kPlot + 1, kPlot - 2, kPlot - 2, kFields[h % 5]);
            if (h % 7 == 0)
                c.Disc(px * kPlot + kPlot / 2, py * kPlot + kPlot / 2, 10 + int32_t(h >> 8) % 8, 0x2F4A24);
        }
    // A road from the picture's top edge (the south) to the yard's south wall, and one across
    // the country along that wall.
    const int32_t yardLow = LevelMapTexel(kSolids[0].low[0]), yardHigh = LevelMapTexel(kSolids[0].high[0]);
    const int32_t middle = LevelMapTexel(0.0f);
    c.Fill(middle - 2, 0, 4, yardLow, kLevelMapRoadColour);
    c.Fill(0, yardLow - 12, n, 4, kLevelMapRoadColour);
    // A stream across the north of the country, a bridge where the road would cross it.
    for (int32_t x = 0; x < n; ++x)
    {
        const int32_t y = yardHigh + 80 + int32_t(std::lround(18.0 * std::sin(x * 0.025)));
        c.Fill(x, y, 1, 5, 0x3C6E9A);
    }
    // Open ground round the yard, then the yard's solids, the lower before the higher (the
    // building's roof over its walls, the walls over the ground).
    c.Fill(yardLow - 8, yardLow - 8, yardHigh - yardLow + 16, yardHigh - yardLow + 16, 0x8C9A62);
    std::vector<const Solid*> solids;
    for (const Solid& s : kSolids)
        solids.push_back(&s);
    std::stable_sort(solids.begin(), solids.end(),
                     [](const Solid* a, const Solid* b) { return a->high[1] < b->high[1]; });
    for (const Solid* s : solids)
        Footprint(c, s->low[0], s->low[2], s->high[0], s->high[2], Rgb(s->rgb));
}

std::array<uint8_t, 3> LevelGroundLight()
{
    const Solid& ground = kSolids[0];
    std::array<uint8_t, 3> light{};
    for (size_t i = 0; i < 3; ++i)
        light[i] = uint8_t(std::min(255, ground.rgb[i] + 30));
    return light;
}

std::string LevelLightFieldBytes()
{
    LightFieldDescription field;
    field.min = kFieldMin;
    field.max = kFieldMax;
    field.step = kFieldStep;
    const std::array<int32_t, 3> n = FieldCounts();
    for (int32_t i = 0; i < n[0]; ++i)
        for (int32_t j = 0; j < n[1]; ++j)
            for (int32_t k = 0; k < n[2]; ++k)
                field.records.push_back(FieldRecord(kFieldMin[0] + i * kFieldStep, kFieldMin[1] + j * kFieldStep,
                                                    kFieldMin[2] + k * kFieldStep));
    return ToString(LightFieldWriter::Write(field));
}

LevelLight LevelLightAt(const float at[3])
{
    // The grid's cell round the point (clamped into the grid), its eight corners weighed by
    // nearness, as the game samples it.
    const std::array<int32_t, 3> n = FieldCounts();
    int32_t cell[3], next[3];
    float fraction[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        const float c =
            std::max(std::min(at[axis], float(kFieldMax[size_t(axis)] - 1)), float(kFieldMin[size_t(axis)]));
        const int32_t d = int32_t(c) - kFieldMin[size_t(axis)];
        cell[axis] = std::min(d / kFieldStep, n[size_t(axis)] - 1);
        next[axis] = std::min(cell[axis] + 1, n[size_t(axis)] - 1);
        fraction[axis] = float(d % kFieldStep) / float(kFieldStep);
    }
    float sum[9] = {};
    for (int corner = 0; corner < 8; ++corner)
    {
        float weight = 1.0f;
        int32_t p[3];
        for (int axis = 0; axis < 3; ++axis)
        {
            const bool far = corner & (1 << axis);
            p[axis] = kFieldMin[size_t(axis)] + (far ? next[axis] : cell[axis]) * kFieldStep;
            weight *= far ? fraction[axis] : 1.0f - fraction[axis];
        }
        const std::array<float, 9> r = FieldRecord(p[0], p[1], p[2]);
        for (size_t v = 0; v < 9; ++v)
            sum[v] += weight * r[v];
    }
    LevelLight light;
    const float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    for (int i = 0; i < 3; ++i)
    {
        light.direction[i] = length > 0.0f ? sum[i] / length : 0.0f;
        light.directional[i] = sum[3 + i];
        light.ambient[i] = sum[6 + i];
    }
    return light;
}

std::string LevelRifleModelBytes()
{
    // A dark bar along +z through the hand, the butt behind it and the barrel ahead, and the
    // frames a firearm reads down its first children: the model's, the grip (strike), the
    // breech (casings) and the muzzle at the end. The hand holds it a third of the way from the
    // butt, so that the muzzle of a soldier aiming at arm's length stays out of a figure
    // standing a pace and a half away (a round leaving inside its target's body misses it).
    GeometryDescription::MorphTarget target;
    constexpr float kHalf = 2.0f, kButt = 30.0f, kLength = 45.0f;
    for (int corner = 0; corner < 8; ++corner)
    {
        target.positions.push_back(corner & 1 ? kHalf : -kHalf);
        target.positions.push_back(corner & 2 ? kHalf : -kHalf);
        target.positions.push_back(corner & 4 ? kLength : -kButt);
    }
    target.sphere = {0.0f, 0.0f, (kLength - kButt) / 2.0f, (kLength + kButt) / 2.0f + 12.0f};
    ClumpDescription::Frame grip, breech, muzzle;
    grip.parent = 0;
    breech.parent = 1;
    breech.rows[11] = 10.0f;
    muzzle.parent = 2;
    muzzle.rows[11] = kLength - 10.0f;
    // Drawn only: the gun in a hand must not push its holder (or anyone) about.
    return DrawnBoxModelBytes(target, std::vector<std::array<uint8_t, 4>>(8, {45, 40, 35, 255}),
                              {ClumpDescription::Frame{}, grip, breech, muzzle}, 0);
}

std::string LevelDoorModelBytes()
{
    // The leaf, closed, spans the doorway from the hinge (the model's origin, on the west jamb)
    // along +x, and swings a quarter turn into the building. Its frame holds the open
    // placement, the quarter turn that takes +x to +z, so its corners are stored turned back by
    // it: (x, y, z) closed is (z, y, -x) in the frame.
    GeometryDescription::MorphTarget target;
    for (int corner = 0; corner < 8; ++corner)
    {
        const float x = corner & 1 ? kLevelDoorWidth - 1.0f : 1.0f;
        const float y = corner & 2 ? kLevelDoorHeight : 0.0f;
        const float z = corner & 4 ? kLevelDoorThickness / 2.0f : -kLevelDoorThickness / 2.0f;
        target.positions.insert(target.positions.end(), {z, y, -x});
    }
    target.sphere = {0.0f, kLevelDoorHeight / 2.0f, -kLevelDoorWidth / 2.0f, 140.0f};
    ClumpDescription::Frame leaf;
    leaf.parent = 0;
    leaf.rows = {0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 0};
    // Drawn only: what stops the hero is the door's own collision box, which turns with it.
    return DrawnBoxModelBytes(
        target,
        std::vector<std::array<uint8_t, 4>>(8, {kLevelDoorColour[0], kLevelDoorColour[1], kLevelDoorColour[2], 255}),
        {ClumpDescription::Frame{}, leaf}, 1);
}

std::string LevelCrateModelBytes(const std::array<float, 3>& size, const std::array<uint8_t, 3>& rgb)
{
    // As the door's leaf, for a mobile object that never moves: its second frame holds the
    // placement it would move to, where it stands.
    GeometryDescription::MorphTarget target;
    for (int corner = 0; corner < 8; ++corner)
    {
        target.positions.push_back(corner & 1 ? size[0] / 2.0f : -size[0] / 2.0f);
        target.positions.push_back(corner & 2 ? size[1] : 0.0f);
        target.positions.push_back(corner & 4 ? size[2] / 2.0f : -size[2] / 2.0f);
    }
    target.sphere = {0.0f, size[1] / 2.0f, 0.0f,
                     std::sqrt(size[0] * size[0] + size[1] * size[1] + size[2] * size[2]) / 2.0f + 1.0f};
    std::vector<std::array<uint8_t, 4>> prelit;
    for (int corner = 0; corner < 8; ++corner)
    {
        const int light = corner & 2 ? 30 : 0;
        prelit.push_back({uint8_t(std::min(255, rgb[0] + light)), uint8_t(std::min(255, rgb[1] + light)),
                          uint8_t(std::min(255, rgb[2] + light)), 255});
    }
    ClumpDescription::Frame body;
    body.parent = 0;
    body.rows = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    // Drawn only: the script's box is what stops walkers and shots.
    return DrawnBoxModelBytes(target, std::move(prelit), {ClumpDescription::Frame{}, body}, 1);
}

std::string LevelDoorParametersBytes()
{
    // A quarter of a second to speed up, half a second swinging, a quarter to stop; closing
    // the same. No spin.
    MdfRecord door;
    door.openTimes[0] = 0.25f, door.openTimes[1] = 0.5f, door.openTimes[2] = 0.25f;
    door.closeTimes[0] = 0.25f, door.closeTimes[1] = 0.5f, door.closeTimes[2] = 0.25f;
    return ToString(MdfWriter::Bytes(door));
}

std::string LevelBytes()
{
    LevelDescription level;
    level.worlds = {"W1L1_WORLD_WW"};
    level.lightFields = {kLevelLightFieldId};
    level.clip = std::array<float, 2>{5.0f, 6000.0f};
    return ToString(LevelWriter::Write(level));
}

std::string LevelNavigationBytes()
{
    // The yard round the building, and its inside through the door: south of the building, its
    // two sides, north of it, the doorway and the inside.
    const std::vector<NavRect> rects = {
        {-1180, 200, 1180, -1180}, {-1180, 800, -400, 200}, {400, 800, 1180, 200},
        {-1180, 1180, 1180, 800},  {-60, 220, 60, 200},     {-380, 780, 380, 220},
    };
    return ToString(NavGraphWriter::Bytes(NavGraphWriter::FromRectangles(rects)));
}

namespace
{
ScenarioMarkEntry Mark(const char* identifier, const char* name, float x, float z,
                       std::vector<ScenarioValue> extras = {})
{
    ScenarioMarkEntry mark;
    mark.identifier = identifier;
    mark.name = name;
    mark.SetPosition(x, 0.0f, z);
    mark.extras = std::move(extras);
    return mark;
}

// Identifiers that begin with "_" ask the resource manager for a new object of the type their
// last word names, read from the database itself.
std::vector<ScenarioMarkEntry> PlainMarks()
{
    return {Mark("_MK_HERO_START01_YOSCENARICMARK", "MK_HERO_START01", kLevelHeroStart[0], kLevelHeroStart[2]),
            Mark("_MK_OBJECTIVE01_YOSCENARICMARK", "MK_OBJECTIVE01", kLevelObjective[0], kLevelObjective[2]),
            Mark("_MK_DOOR01_YOSCENARICMARK", "MK_DOOR01", kLevelDoorHinge[0], kLevelDoorHinge[2])};
}

std::vector<ScenarioMarkEntry> PatrolMarks()
{
    // The first guard starts on the way from the yard to the door, facing the hero.
    return {Mark("_MK_PATROL01_PATROLMARK", "MK_PATROL01", kLevelPatrol[0][0], kLevelPatrol[0][1],
                 ScenarioDbWriter::Patrol(2.0f)),
            Mark("_MK_PATROL02_PATROLMARK", "MK_PATROL02", kLevelPatrol[1][0], kLevelPatrol[1][1],
                 ScenarioDbWriter::Patrol(2.0f)),
            Mark("_MK_PATROL03_PATROLMARK", "MK_PATROL03", kLevelPatrol[2][0], kLevelPatrol[2][1],
                 ScenarioDbWriter::Patrol(2.0f)),
            Mark("_MK_PATROL04_PATROLMARK", "MK_PATROL04", kLevelPatrol[3][0], kLevelPatrol[3][1],
                 ScenarioDbWriter::Patrol(2.0f))};
}

std::vector<ScenarioPathEntry> Paths()
{
    return {
        {"_PT_PATROL01_YOSCENARICPATH", "PT_PATROL01", {"MK_PATROL01", "MK_PATROL02", "MK_PATROL03", "MK_PATROL04"}}};
}
} // namespace

std::vector<ScenarioSection> LevelScenarioSections()
{
    // Plain marks in section 1, patrol marks in section 18, paths in section 2.
    return {{1, PlainMarks(), {}}, {18, PatrolMarks(), {}}, {2, {}, Paths()}};
}

std::string LevelScenarioBytes()
{
    return ToString(ScenarioDbWriter::Bytes(LevelScenarioSections()));
}

std::string LevelMarkDatabaseBytes()
{
    std::vector<ScenarioMarkEntry> marks = PlainMarks();
    for (ScenarioMarkEntry& mark : marks)
        mark.identifier = "_" + mark.name + "_YOSCENARICMARK";
    return ToString(ScenarioDbWriter::YdbBytes(marks, Paths()));
}

namespace
{
SplineDbEntry ShotSpline(int32_t slot, const char* name, const float (&points)[4][3])
{
    SplineDbEntry entry;
    entry.slot = slot;
    entry.name = name;
    float length = 0.0f;
    for (size_t i = 0; i < std::size(points); ++i)
    {
        entry.points.push_back({points[i][0], points[i][1], points[i][2]});
        if (i > 0)
            length += std::hypot(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1],
                                 points[i][2] - points[i - 1][2]);
    }
    // The value kept with a spline is its length, which shots that follow a path step by; the
    // chord through its points is near enough for a curve this smooth.
    entry.value = int32_t(std::lround(length));
    return entry;
}
} // namespace

std::string LevelSplineBytes()
{
    return ToString(SplineDbWriter::Write({ShotSpline(kLevelShotEyeSpline, "SP_SHOT01_EYE", kLevelShotEye),
                                           ShotSpline(kLevelShotLookSpline, "SP_SHOT01_LOOK", kLevelShotLook)}));
}

namespace
{
EBoxEntry Box(const float at[3], float width, float depth, int32_t mode)
{
    EBoxEntry box;
    box.centre[0] = at[0], box.centre[1] = 100.0f, box.centre[2] = at[2];
    box.size[0] = width, box.size[1] = 200.0f, box.size[2] = depth;
    box.mode = mode;
    return box;
}
} // namespace

namespace
{
/// The level's boxes: the yard's objective, the doorway and the building's end, then (with the
/// shot) the opening shot's box.
std::vector<EBoxEntry> LevelBoxes(bool opening)
{
    constexpr int32_t kOnEnterOnce = 0x02 | 0x10;
    constexpr int32_t kWhileInsideOnce = 0x04 | 0x10;
    // The first objective's place: reaching it completes the objective's only action, whose
    // message the in-game display shows, and opens the second objective.
    EBoxEntry objective = Box(kLevelObjective, 300.0f, 200.0f, kOnEnterOnce);
    objective.actions = {EBoxKinds::Command(0.0f, "SetObjective 0 0 0 0")};
    // The doorway: once the guard is dealt with, the door opens to the hero standing before it.
    const float doorway[3] = {0.0f, 0.0f, 60.0f};
    EBoxEntry door = Box(doorway, 240.0f, 240.0f, kWhileInsideOnce);
    // The hero's own: a guard's body lying in the doorway opens nothing.
    door.conditions = {EBoxKinds::Named("EBXACTNAMECOND", 1, "Hero"), EBoxKinds::ObjectiveDone(1, 1)};
    door.actions = {EBoxKinds::Behaviour(0.0f, "DOOR01", "open")};
    // Inside the building with both objectives done, the mission ends.
    EBoxEntry exit = Box(kLevelExit, 400.0f, 300.0f, kWhileInsideOnce);
    exit.conditions = {EBoxKinds::ObjectiveDone(1, 0), EBoxKinds::ObjectiveDone(1, 1)};
    exit.actions = {EBoxKinds::Command(0.5f, "EndMission")};
    // The opening shot, as the hero stands at his start on the first frame: he waits while the
    // level's second camera comes down the eye's spline to him (a timed shot of kind 4, both
    // splines sampled evenly), then the follow camera takes over and he is his player's again.
    EBoxEntry shot = Box(kLevelHeroStart, 200.0f, 200.0f, kOnEnterOnce);
    shot.conditions = {EBoxKinds::Named("EBXACTNAMECOND", 1, "Hero")};
    char line[128];
    std::snprintf(line, sizeof(line), "ShotCmd 0 0 4 %d %d %g 1 %g 0", kLevelShotEyeSpline, kLevelShotLookSpline,
                  double(kLevelShotSeconds), double(kLevelShotFocal));
    shot.actions = {EBoxKinds::Command(0.0f, "SetHeroControl 0 0"), EBoxKinds::Command(0.0f, line),
                    EBoxKinds::Command(0.0f, "LaunchShotCmd 0 1 0 0 0"),
                    EBoxKinds::Command(kLevelShotSeconds, "LaunchShotCmd 0 0"),
                    EBoxKinds::Command(kLevelShotSeconds, "SetHeroControl 0 1")};
    if (!opening)
        return {objective, door, exit};
    return {objective, door, exit, shot};
}
} // namespace

std::string LevelEventBoxBytes()
{
    return ToString(EventBoxWriter::Bytes(LevelBoxes(true)));
}

std::string LevelYardEventBoxBytes()
{
    return ToString(EventBoxWriter::Bytes(LevelBoxes(false)));
}

// A frame is a quarter of a second of the counter; the game clock takes at most a fifteenth of a
// second of it, so the stage plays at that pace. The front end as the main menu's run goes, then
// New game, mission 1 on the campaign map and its label pages. In the stage (state 6) the opening
// shot holds the hero for its 3 s (the first 46 frames), so the stage's own lines start at +48: W
// runs the hero up the yard into the first objective's box, where he stops; the first guard,
// turning to walk his round, sees him, stops and fires his bursts; the right button aims at the
// guard ahead and the left fires; W again takes the hero up to the doorway, whose box opens the
// door, and once it has swung open through it into the building and on into the last box, whose
// end of the mission leads to the closing label and the debriefing (state 13). The actors' places
// and hit points and the objective flags are traced at fixed frames; the opening shot with the
// guard aiming his rifle at the hero, the stage, the door closed ahead of the hero and open as he
// reaches it, and the debriefing are saved as ../frames/run-guard-aims.png, run-mission.png,
// run-door-closed.png, run-door-open.png and run-debriefing.png, with the door's place traced for
// the two door frames.
const char kLevelDrive[] = "# Headless run: new game, mission 1, its label, the stage played, the debriefing.\n"
                           "step 2500000\n"
                           "bound 508\n"
                           "frames ../frames\n"
                           "at 2 key VK_RETURN\n"
                           "on 7 +100 key VK_RETURN\n"
                           "on 1 +20 key VK_RETURN\n"
                           "on 1 +30 key VK_RETURN\n"
                           "on 12 +25 key VK_RETURN\n"
                           "on 12 +29 key VK_RETURN\n"
                           "on 18 +6 key VK_RETURN\n"
                           "on 18 +12 key VK_RETURN\n"
                           "on 18 +18 key VK_RETURN\n"
                           "on 6 +1 scene\n"
                           "on 6 +25 save run-guard-aims\n"
                           "on 6 +48 save run-mission\n"
                           "on 6 +48 hold VK_W 16\n"
                           "on 6 +58 scene\n"
                           "on 6 +84 scene\n"
                           "on 6 +113 hold VK_RBUTTON 20\n"
                           "on 6 +118 scene\n"
                           "on 6 +123 hold VK_LBUTTON 1\n"
                           "on 6 +128 scene\n"
                           "on 6 +146 hold VK_W 14\n"
                           "on 6 +178 hold VK_W 10\n"
                           "on 6 +215 hold VK_W 60\n"
                           "on 6 +158 save run-door-closed\n"
                           "on 6 +158 actors\n"
                           "on 6 +188 save run-door-open\n"
                           "on 6 +188 actors\n"
                           "on 6 +228 scene\n"
                           "on 13 +5 scene\n"
                           "on 13 +10 save run-debriefing\n";

std::string LevelMarkerEffectBytes()
{
    return "# The objectives' marker: a small square of warm light.\n"
           "{\n"
           "Group AFTERCHARACTER MaxPrt 1 PrtLife 100 SrcBlend vzBLENDONE DstBlend vzBLENDZERO\n"
           "SECTION EMT { SIZE { X 12 Y 12 } COLOR { X 250 Y 210 Z 40 } }\n"
           "}\n";
}

// Objective 0: reach the building's yard, its mark shown by the marker effect; objective 1,
// opened by it: neutralise the first guard, who may fall before it opens (his script reports his
// death for as long as he lies dead, so it counts once the objective opens).
MissionDescription LevelMission()
{
    MissionDescription mission;
    mission.number = 1;
    mission.title = "TX_MISSION1_TITLE_TXT";
    mission.signaletic = "id_signaletic_1";
    MissionObjectiveEntry reach;
    reach.id = 0;
    reach.sector = "W1L1S01";
    reach.description = "TX_W1L1S01_OBJECTIVE_1_TXT";
    reach.actions = {{0, "MK_OBJECTIVE01", "", "", "TX_W1L1S01_OBJECTIVE_1_DONE_TXT"}};
    MissionObjectiveEntry guard;
    guard.id = 1;
    guard.sector = "W1L1S01";
    guard.description = "TX_W1L1S01_OBJECTIVE_2_TXT";
    guard.needed = {0};
    guard.actions = {{0, "", "GUARD01", "neutralize", "TX_W1L1S01_OBJECTIVE_2_DONE_TXT"}};
    mission.objectives = {reach, guard};
    return mission;
}

std::string LevelMissionFile()
{
    return MissionWriter::Write(LevelMission());
}

// The guards' behaviour runs on a timer every frame: once a leg of the patrol is walked, it sends
// the guard to the path's next mark; the sight sensor stops him to aim and fire at the hero.
const char kLevelScript[] =
    "# The first sector: the level, its data and boxes, the hero with his weapons at his start\n"
    "# mark, two guards patrolling the path, then the cameras.\n"
    "import scenaric, actors_type, skills, mark, event\n"
    "import weapon_rifle, weapon_pistol\n"
    "\n"
    "PATROL = ('MK_PATROL01', 'MK_PATROL02', 'MK_PATROL03', 'MK_PATROL04')\n"
    "\n"
    "# What a shot can hit on a figure, on its own frame: a sphere round the whole of it, which\n"
    "# only steers the test, and the box of its body, which the shot strikes.\n"
    "BODY = [(0, 110.0, None, (0.0, 90.0, 0.0), 0, 1),\n"
    "        (1, (50.0, 180.0, 40.0), None, (0.0, 90.0, 0.0), 0, 0)]\n"
    "# What others bump into: a sphere round the figure's waist.\n"
    "STANCE = [(0, 35.0, None, (0.0, 90.0, 0.0), 0, 0)]\n"
    "# The door's leaf, closed, from its hinge along +x.\n"
    "DOOR_LEAF = [(1, (120.0, 228.0, 10.0), None, (60.0, 114.0, 0.0), 0, 0)]\n"
    "\n"
    "class Actor:\n"
    "    def __init__(self, name):\n"
    "        self.actorName = name\n"
    "\n"
    "import map_states, sap_states, target_path\n"
    "\n"
    "# The hit points a guard's round takes from the hero.\n"
    "GUARD_DAMAGE = 8\n"
    "# How far a guard sees the hero in each band of angles from his facing, by the hero's posture:\n"
    "# the same in the light and in the shade, so the yard's lighting does not change the fight.\n"
    "GUARD_SIGHT = ((2000.0, 3000.0, 5000.0, 1000.0, 2000.0), (1000.0, 1500.0, 2000.0, 500.0, 1000.0),\n"
    "               (600.0, 900.0, 1200.0, 300.0, 600.0), (130.0, 130.0, 130.0, 130.0, 130.0))\n"
    "\n"
    "class ClassGardWithGraph(Actor):\n"
    "    # A soldier walking the patrol path leg after leg. Once he sees the hero, or hears a shot,\n"
    "    # he stops, aims at him and fires short bursts while he sees him, reloading when the\n"
    "    # magazine runs out; not seeing him, or with no round left, he walks his round again.\n"
    "    # Seconds between the bursts (the first comes after them: the time to aim), rounds a burst.\n"
    "    AIM_SECONDS = 1.5\n"
    "    BURST = 2\n"
    "    def __init__(self, name, leg):\n"
    "        Actor.__init__(self, name)\n"
    "        # He stands on mark leg; his first walk goes to the next one.\n"
    "        self.leg = (leg + 1) % len(PATROL)\n"
    "        self.walking = 0\n"
    "        self.dead = 0\n"
    "        self.enemy = None\n"
    "        self.empty = 0\n"
    "        self.reloading = 0\n"
    "        # The marks' points, made once: walking a leg makes no new object.\n"
    "        self.route = [mark.GetMarkPosition(m) for m in PATROL]\n"
    "    def hit(self, event):\n"
    "        # The event comes as one tuple: the sender, the damage and the sender's identity.\n"
    "        damage = event[1]\n"
    "        # A round or a blow took its damage off; the timer sees him dead.\n"
    "        scenaric.SetHitPoints(self, max(0, scenaric.GetHitPoints(self) - int(damage)))\n"
    "    def saw(self, seen):\n"
    "        # The sight sensor names the hero, first in its tuple, while he stands in view.\n"
    "        self.engage(seen[0])\n"
    "    def heard(self, noise):\n"
    "        # A shot within earshot (the noise carries no shooter): he turns to the hero to aim,\n"
    "        # and fires only if he sees him once turned.\n"
    "        self.engage(hero)\n"
    "    def engage(self, other):\n"
    "        if self.dead or self.empty or self.enemy is not None or scenaric.GetHitPoints(other) <= 0:\n"
    "            return\n"
    "        self.enemy = other\n"
    "        skills.PnjSetTarget(self, other, 1.0)\n"
    "        skills.PnjMAPSetState(self, map_states.StandAim)\n"
    "        scenaric.AddEventActor(self, event.timer2, 0, self.fire, self.AIM_SECONDS)\n"
    "    def fire(self, *args):\n"
    "        if self.dead or self.enemy is None:\n"
    "            return\n"
    "        if scenaric.GetHitPoints(self.enemy) > 0 and skills.DoesActorSeesActor(self, self.enemy):\n"
    "            if self.reloading:\n"
    "                self.reloading = 0\n"
    "                skills.PnjSAPSetState(self, sap_states.Reload)\n"
    "                return\n"
    "            skills.PnjSAPRepeatState(self, sap_states.Shoot, self.BURST)\n"
    "            return\n"
    "        self.disengage()\n"
    "    def disengage(self):\n"
    "        self.enemy = None\n"
    "        scenaric.RemoveEventActor(self, event.timer2)\n"
    "        self.walk()\n"
    "    def failed(self, report):\n"
    "        # The skill's error comes second in the event's tuple: out of rounds, he gives up.\n"
    "        if not self.dead and int(report[1]) == skills.MS_ERROR_CAN_NOT_SHOOT_NO_AMMO:\n"
    "            self.empty = 1\n"
    "            if self.enemy is not None:\n"
    "                self.disengage()\n"
    "    def reload(self, *args):\n"
    "        # The last round is still being fired: the next turn to fire reloads instead.\n"
    "        self.reloading = 1\n"
    "    def walk(self):\n"
    "        self.walking = 1\n"
    "        skills.PnjSetMoveTarget(self, self.route[self.leg], target_path.Astar)\n"
    "        skills.PnjMAPSetState(self, map_states.Walk)\n"
    "    def behave(self, *args):\n"
    "        if scenaric.GetHitPoints(self) <= 0:\n"
    "            # Dead: he falls where he stands, once.\n"
    "            if not self.dead:\n"
    "                self.dead = 1\n"
    "                yardBoxes()\n"
    "                scenaric.RemoveEventActor(self, event.timer2)\n"
    "                scenaric.SetActorCollideable(self, 0)\n"
    "                # Leaving his move skill stops his legs and his gun; then he falls.\n"
    "                skills.LoopSkill(self, skills.MS_NOTHING_TO_DO)\n"
    "                scenaric.ActorPlayAnim(self, 'EN_DEATH_1_ANM')\n"
    "            # The objective that names him counts his death, at every turn while he lies\n"
    "            # dead: it may open only after he fell (the yard reached later), and a report\n"
    "            # made before it opens counts for nothing. Once done, a report changes nothing.\n"
    "            scenaric.LaunchObjectiveSuccess(self.actorName)\n"
    "            return\n"
    "        if self.enemy is not None:\n"
    "            return\n"
    "        # The skill reports the end of a leg (or a leg he cannot walk: off the graph, no path, or\n"
    "        # held by the level or a body) for one frame.\n"
    "        if self.walking:\n"
    "            status = skills.GetSkillStatus(self)\n"
    "            error = skills.GetSkillError(self)\n"
    "            unwalkable = error in (skills.MS_ERROR_MOVE_OUT_ASTAR, skills.MS_ERROR_MOVE_NO_PATH,\n"
    "                                   skills.MS_ERROR_MOVE_WORLD_COLL, skills.MS_ERROR_MOVE_ACTOR_COLL)\n"
    "            if not (status & skills.MS_SUCCEEDED or status & skills.MS_FAILED and unwalkable):\n"
    "                return\n"
    "            self.leg = (self.leg + 1) % len(PATROL)\n"
    "        self.walk()\n"
    "\n"
    "class Door(Actor):\n"
    "    # A leaf on its hinge that blocks the doorway while closed; the doorway's box asks it\n"
    "    # to open once the guard is dealt with. It swings a quarter turn into the building and\n"
    "    # stops blocking (walkers and shots) once it is open.\n"
    "    def __init__(self, name):\n"
    "        Actor.__init__(self, name)\n"
    "        self.opened = 0\n"
    "    def requestBehaviourFromScenaric(self, id, behaviour, *args):\n"
    "        if behaviour == 'open' and not self.opened:\n"
    "            self.opened = 1\n"
    "            skills.MoveDof(self, 2)\n"
    "            levelBoxes()\n"
    "    def arrived(self, *args):\n"
    "        if self.opened:\n"
    "            scenaric.SetActorCollideable(self, 0)\n"
    "\n"
    "# The level's box set holds the opening shot's box besides the yard's, the doorway's and the\n"
    "# building's; once a guard is down the yard's own set (without the shot) is loaded, and the\n"
    "# door's opening brings the level's set back.\n"
    "LEVEL_BOXES = 'W1L1S01_BOXES_YB'\n"
    "YARD_BOXES = 'W1L1S01_YARD_YB'\n"
    "boxes = None\n"
    "\n"
    "def levelBoxes():\n"
    "    global boxes\n"
    "    if boxes != LEVEL_BOXES:\n"
    "        boxes = LEVEL_BOXES\n"
    "        scenaric.LoadEventBoxes(boxes)\n"
    "\n"
    "def yardBoxes():\n"
    "    global boxes\n"
    "    if boxes == LEVEL_BOXES:\n"
    "        boxes = YARD_BOXES\n"
    "        scenaric.LoadEventBoxes(boxes)\n"
    "\n"
    "def equip(weapon, name, text, picture):\n"
    "    # Weapons go to the hero's weapon list (the keys and the wheel choose from it). A hero\n"
    "    # without one still plays the level, unarmed; the log says so.\n"
    "    try:\n"
    "        scenaric.AddToInventory(weapon, name, text)\n"
    "    except TypeError as error:\n"
    "        print('W1L1S01: %s not equipped: %s' % (name, error))\n"
    "\n"
    "def begin(*args):\n"
    "    global hero, rifle, pistol, guards, door, boxes\n"
    "    scenaric.LoadLevel('W1L1_LEVEL_WL')\n"
    "    scenaric.LoadAStar('W1L1_NAV_AS')\n"
    "    scenaric.LoadScenaricData('W1L1_SCE')\n"
    "    boxes = None\n"
    "    levelBoxes()\n"
    "    # The opening shot's splines; the box at the hero's start plays the shot.\n"
    "    scenaric.LoadCinematicSplines('W1L1_SPLINES_SDB')\n"
    "    hero = Actor('Hero')\n"
    "    scenaric.CreateActor(hero, actors_type.Hero)\n"
    "    scenaric.SetModel(hero, 'HE_HERO_MODEL')\n"
    "    start = scenaric.GetStartMark() or 'MK_HERO_START01'\n"
    "    scenaric.SetPosition(hero, mark.GetMarkPosition(start))\n"
    "    # Families: the hero (1) and his enemies (4), both kept in saves (32); the event boxes\n"
    "    # test the actors of the first two.\n"
    "    scenaric.SetFamily(hero, 1 | 32)\n"
    "    scenaric.SetEnemyFamily(hero, 4)\n"
    "    scenaric.LoadShootCollisionSet(hero, BODY)\n"
    "    scenaric.LoadMoveCollisionSet(hero, STANCE)\n"
    "    scenaric.SetActorFrames(hero, 'Upper_Torso', 'Head', 'Upper_Torso')\n"
    "    scenaric.SetMaxHitPoints(hero, 100, 0)\n"
    "    scenaric.SetHitPoints(hero, 100)\n"
    "    skills.NewAddSkill(hero, skills.MS_HEROMOVE, None)\n"
    "    rifle = Actor('rifle')\n"
    "    scenaric.CreateActor(rifle, actors_type.WeaponShoot)\n"
    "    weapon_rifle.Setup(rifle)\n"
    "    pistol = Actor('pistol')\n"
    "    scenaric.CreateActor(pistol, actors_type.WeaponShoot)\n"
    "    weapon_pistol.Setup(pistol)\n"
    "    equip(pistol, 'PISTOL', 'TX_WEP_COLT_NAME_TXT', 'WEAPON_COLT1911_TEX')\n"
    "    equip(rifle, 'RIFLE', 'TX_WEP_GARAND_NAME_TXT', 'WEAPON_M1GARAND_TEX')\n"
    "    # A figure plays its animations through the weapon in its hand: the hero starts with\n"
    "    # the rifle.\n"
    "    scenaric.SetObjectInHand(hero, rifle)\n"
    "    guards = []\n"
    "    for name, leg in (('GUARD01', 0), ('GUARD02', 2)):\n"
    "        guard = ClassGardWithGraph(name, leg)\n"
    "        scenaric.CreateActor(guard, actors_type.TsAnimActor)\n"
    "        scenaric.SetModel(guard, 'EN_SOLDIER_MODEL')\n"
    "        scenaric.SetPosition(guard, mark.GetMarkPosition(PATROL[leg]))\n"
    "        scenaric.SetFamily(guard, 4 | 32)\n"
    "        scenaric.SetEnemyFamily(guard, 1)\n"
    "        scenaric.LoadShootCollisionSet(guard, BODY)\n"
    "        scenaric.LoadMoveCollisionSet(guard, STANCE)\n"
    "        scenaric.SetActorFrames(guard, 'Upper_Torso', 'Head', 'Upper_Torso')\n"
    "        # He sees well ahead and, nearer, a good way to his sides (up to 100 degrees).\n"
    "        scenaric.SetActorVisibilityAngle(guard, 20.0, 50.0, 100.0)\n"
    "        for band, distances in enumerate(GUARD_SIGHT):\n"
    "            for light in (0, 1, 2):\n"
    "                scenaric.SetActorVisibilityDistance(guard, band, light, distances)\n"
    "        scenaric.SetMaxHitPoints(guard, 60, 0)\n"
    "        scenaric.SetHitPoints(guard, 60)\n"
    "        guard.gun = Actor(name + '_RIFLE')\n"
    "        scenaric.CreateActor(guard.gun, actors_type.WeaponShoot)\n"
    "        scenaric.SetModel(guard.gun, 'W1L1_RIFLE_WO')\n"
    "        scenaric.SetActorCollideable(guard.gun, 0)\n"
    "        weapon_rifle.Setup(guard.gun, 40, 7, None)\n"
    "        # His rounds are the rifle's with less damage, so that the hero lives through a fight.\n"
    "        scenaric.SetAmmoData(guard.gun, 1, None, 6000.0, 6000.0, GUARD_DAMAGE, 2.0, 0.0, 1.5, None, 0,\n"
    "                             None, None, 2, 44, None, 10, 0.0, 0.0, 0.0, 0.0, None, None, (1.0, 1.0, 0.0),\n"
    "                             80.0, 0.0, 2.0)\n"
    "        scenaric.SetObjectInHand(guard, guard.gun)\n"
    "        skills.NewAddSkill(guard, skills.MS_PNJMOVE, None)\n"
    "        # The skill the script world runs for him every frame from now on.\n"
    "        skills.LoopSkill(guard, skills.MS_PNJMOVE)\n"
    "        # Every frame: the skill's report of a leg lasts one frame.\n"
    "        scenaric.AddEventActor(guard, event.timer1, 0, guard.behave, 0)\n"
    "        scenaric.AddEventActor(guard, event.hit, 0, guard.hit, 0)\n"
    "        scenaric.AddEventActor(guard, event.see, 1, guard.saw, 0)\n"
    "        scenaric.AddEventActor(guard, event.sound, 0, guard.heard, 0)\n"
    "        scenaric.AddEventActor(guard, event.reload, 0, guard.reload, 0)\n"
    "        scenaric.AddEventActor(guard, event.skillError, 0, guard.failed, 0)\n"
    "        guards.append(guard)\n"
    "    # The door: its leaf and its motion, hinged at its mark; the leaf's box is what stops\n"
    "    # the hero (the degree-of-freedom family he bumps into) and the shots.\n"
    "    door = Door('DOOR01')\n"
    "    scenaric.CreateActor(door, actors_type.MobileDof)\n"
    "    scenaric.SetModelAndParameters(door, 'W1L1_DOOR01_WO', 'W1L1_DOOR01_MDF')\n"
    "    scenaric.SetPosition(door, mark.GetMarkPosition('MK_DOOR01'))\n"
    "    scenaric.SetFamily(door, 0x10000)\n"
    "    scenaric.LoadMoveCollisionSet(door, DOOR_LEAF)\n"
    "    scenaric.LoadShootCollisionSet(door, DOOR_LEAF)\n"
    "    # Standing closed; once its skill is the current one the world runs it every frame.\n"
    "    skills.NewAddSkill(door, skills.MS_MOVE_DOF, None)\n"
    "    skills.LoopSkill(door, skills.MS_MOVE_DOF)\n"
    "    scenaric.AddEventActor(door, event.MAPStateOver, 0, door.arrived, 0)\n"
    "    scenaric.CreateCameras()\n"
    "    # The in-game display: health, ammunition and the objectives' messages.\n"
    "    scenaric.ShowInGameBoardControl()\n"
    "\n"
    "def end(*args):\n"
    "    pass\n"
    "\n"
    "scenaric.SetBeginEnd(begin, end)\n";
