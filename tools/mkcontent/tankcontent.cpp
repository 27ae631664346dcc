// The tank as small tables: bones with their rest offsets and turns, boxes on the bones, the
// texture's colour patches, a motion per animation id, and the guns' bars. The world is y up:
// the tank stands on its root and faces +z.
#include "tankcontent.h"

#include "animationwriter.h"
#include "clumpwriter.h"
#include "fontwriter.h"
#include "geometry.h"
#include "hierarchy.h"
#include "hierarchywriter.h"
#include "rdanimset.h"
#include "skeletonwriter.h"
#include "skinwriter.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <set>

namespace
{
constexpr float kPi = 3.14159265f;

struct Bone
{
    const char* name;
    int32_t parent;  ///< an earlier bone, -1 for the root
    float offset[3]; ///< from the parent, at rest
    float turn;      ///< degrees about x at rest (the parents are not turned)
};

// The mounts' quarter turn about x is undone by the tank's skill, which turns each gun a quarter
// the other way on its mount: the guns lie along +z.
const Bone kBones[] = {
    {"DummyRootBone", -1, {0, 0, 0}, 0.0f},  {"Caisse", 0, {0, 90, 0}, 0.0f},      {"Tourelle", 1, {0, 60, 0}, 0.0f},
    {"Right_Hand", 2, {0, 40, 110}, -90.0f}, {"Root", 0, {-80, 110, 300}, -90.0f},
};
constexpr int32_t kBoneCount = int32_t(sizeof(kBones) / sizeof(kBones[0]));
enum BoneIndex
{
    kRoot,
    kHull,
    kTurret,
    kCannonMount,
    kGunMount
};
/// The guns' bars from their mounts: half their thickness and their length.
constexpr float kCannonHalf = 8.0f, kCannonLength = 240.0f;
constexpr float kGunHalf = 3.0f, kGunLength = 30.0f;

/// The texture's patches, flat colours in a 4 x 2 grid of 8 x 16 texels.
enum Patch
{
    kHullPatch,
    kTrackPatch,
    kTurretPatch,
    kPatchCount
};
constexpr uint8_t kPatchColours[kPatchCount][3] = {
    {kTankHullColour[0], kTankHullColour[1], kTankHullColour[2]}, {45, 45, 40}, {110, 120, 80}};
constexpr int32_t kPatchWidth = 8, kPatchHeight = 16, kPatchColumns = 4;

struct Box
{
    int32_t bone;
    float low[3];
    float high[3];
    Patch patch;
};

// The hull between the tracks, the tracks, the turret on the hull's top; model space at rest.
const Box kBody[] = {
    {kHull, {-150, 30, -300}, {150, 150, 300}, kHullPatch},
    {kHull, {150, 0, -320}, {kTankHalfWidth, 90, kTankHalfLength}, kTrackPatch},
    {kHull, {-kTankHalfWidth, 0, -320}, {-150, 90, kTankHalfLength}, kTrackPatch},
    {kTurret, {-100, 150, -130}, {100, kTankHeight, 110}, kTurretPatch},
};

std::array<float, 3> RestPosition(int32_t bone)
{
    std::array<float, 3> p = {0, 0, 0};
    for (int32_t b = bone; b >= 0; b = kBones[b].parent)
        for (int i = 0; i < 3; ++i)
            p[size_t(i)] += kBones[b].offset[i];
    return p;
}

bool IsLeaf(int32_t bone)
{
    for (const Bone& b : kBones)
        if (b.parent == bone)
            return false;
    return true;
}

bool HasLaterSibling(int32_t bone)
{
    for (int32_t b = bone + 1; b < kBoneCount; ++b)
        if (kBones[b].parent == kBones[bone].parent)
            return true;
    return false;
}

std::string ToString(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

/// The rows right, up, at of a turn about x by the degrees, as the engine's rotation builds it.
std::array<float, 9> TurnRows(float degrees)
{
    const float c = std::cos(degrees * kPi / 180.0f), s = std::sin(degrees * kPi / 180.0f);
    return {1, 0, 0, 0, c, s, 0, -s, c};
}

/// The same turn as a quaternion x, y, z, w.
std::array<float, 4> TurnQuat(float degrees)
{
    const float h = degrees * kPi / 360.0f;
    return {std::sin(h), 0.0f, 0.0f, std::cos(h)};
}

/// The motion an animation id asks for: how far the root travels over the cycle (ahead is +z)
/// and how far the hull rocks about x at the cycle's middle (degrees; a recoil's kick).
struct Motion
{
    float duration = 1.0f;
    float travel = 0.0f;
    float rock = 0.0f;
};

Motion MotionOf(const std::string& id)
{
    Motion m;
    const auto has = [&id](const char* word) { return id.find(word) != std::string::npos; };
    if (has("_MOVE_B_"))
        m.travel = -200.0f;
    else if (has("_MOVE_"))
        m.travel = 200.0f;
    else if (has("_START_F_"))
        m.travel = 100.0f;
    else if (has("_START_B_"))
        m.travel = -100.0f;
    // The cannon's kick rocks the hull away from it: back when it fires ahead, forward when it
    // fires behind, and a little either way to the sides.
    if (has("_SHOOT_F_"))
        m.rock = -3.0f;
    else if (has("_SHOOT_B_"))
        m.rock = 3.0f;
    else if (has("_SHOOT_"))
        m.rock = 1.5f;
    if (has("_SHOOT_"))
        m.duration = 0.5f;
    return m;
}

/// A bar along +z from its frame (a gun on its mount): the frames a firearm reads down its first
/// children, the muzzle at the bar's end.
std::string GunBarBytes(float half, float length)
{
    GeometryDescription g;
    GeometryDescription::MorphTarget target;
    for (int corner = 0; corner < 8; ++corner)
    {
        target.positions.push_back(corner & 1 ? half : -half);
        target.positions.push_back(corner & 2 ? half : -half);
        target.positions.push_back(corner & 4 ? length : 0.0f);
    }
    const uint16_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : faces)
    {
        g.triangles.push_back({q[0], q[1], q[2], 0});
        g.triangles.push_back({q[0], q[2], q[3], 0});
    }
    g.numVertices = 8;
    target.sphere = {0.0f, 0.0f, length / 2.0f, length / 2.0f + 2.0f * half};
    g.format = kGeometryPositions | kGeometryPrelit;
    g.prelit.assign(8, {40, 42, 35, 255});
    g.targets = {target};
    g.materials = {GeometryDescription::Material{}};
    g.listEntries = {0};
    ClumpDescription c;
    ClumpDescription::Frame grip, breech, muzzle;
    grip.parent = 0;
    breech.parent = 1;
    breech.rows[11] = 10.0f;
    muzzle.parent = 2;
    muzzle.rows[11] = length - 10.0f;
    c.frames = {ClumpDescription::Frame{}, grip, breech, muzzle};
    c.geometries = {g};
    // Drawn only: a gun on its mount pushes nobody about.
    ClumpDescription::Atomic atomic;
    atomic.flags = 4;
    c.atomics = {atomic};
    return ToString(ClumpWriter::Write(c));
}
} // namespace

const std::vector<std::string>& TankBoneNames()
{
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> n;
        for (const Bone& b : kBones)
            n.push_back(b.name);
        return n;
    }();
    return names;
}

const std::vector<std::string>& TankAnimationIds()
{
    static const std::vector<std::string> ids = []
    {
        std::set<std::string> unique;
        int32_t count = 0;
        const AnimSetRow* rows = AnimSetRows(&count);
        for (int32_t i = 0; i < count; ++i)
            if (rows[i].kind == kAnimSetBoss)
                unique.insert(rows[i].resourceId);
        return std::vector<std::string>(unique.begin(), unique.end());
    }();
    return ids;
}

std::string TankSkeletonBytes()
{
    const std::vector<SkeletonProfileRow> profiles = {{"HIGH_PART", {"Tourelle", "Right_Hand"}}};
    return ToString(SkeletonWriter::Bytes(TankBoneNames(), &profiles));
}

std::string TankModelBytes()
{
    ClumpDescription c;
    c.frames.resize(size_t(kBoneCount) + 1);
    std::vector<HierarchyNodeRow> table;
    for (int32_t b = 0; b < kBoneCount; ++b)
    {
        ClumpDescription::Frame& f = c.frames[size_t(b) + 1];
        f.parent = kBones[b].parent + 1;
        const std::array<float, 9> turn = TurnRows(kBones[b].turn);
        for (size_t i = 0; i < 9; ++i)
            f.rows[i] = turn[i];
        f.rows[9] = kBones[b].offset[0], f.rows[10] = kBones[b].offset[1], f.rows[11] = kBones[b].offset[2];
        table.push_back({b + 1, uint32_t((IsLeaf(b) ? kHierarchyPop : 0) | (HasLaterSibling(b) ? kHierarchyPush : 0))});
    }
    for (int32_t b = 0; b < kBoneCount; ++b)
        c.frames[size_t(b) + 1].extension =
            b == 0 ? HierarchyWriter::FrameExtension(1, table, 0) : HierarchyWriter::FrameExtension(b + 1);

    GeometryDescription d;
    // Lit, not prelit: the level's light field lights it where it stands.
    d.format = kGeometryPositions | kGeometryNormals | kGeometryTextured;
    d.texCoords.resize(1);
    SkinDescription skin;
    skin.boneCount = kBoneCount;
    std::vector<float> positions, normals;
    for (const Box& box : kBody)
    {
        // Six faces, wound outwards, four corners each so each face has its own normal.
        const uint16_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                      {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (int face = 0; face < 6; ++face)
        {
            const uint16_t base = uint16_t(positions.size() / 3);
            float normal[3] = {0, 0, 0};
            normal[face < 2 ? 2 : face < 4 ? 1 : 0] = face % 2 ? 1.0f : -1.0f;
            for (const uint16_t corner : faces[face])
            {
                positions.push_back(corner & 1 ? box.high[0] : box.low[0]);
                positions.push_back(corner & 2 ? box.high[1] : box.low[1]);
                positions.push_back(corner & 4 ? box.high[2] : box.low[2]);
                normals.insert(normals.end(), normal, normal + 3);
                const int32_t column = box.patch % kPatchColumns, row = box.patch / kPatchColumns;
                d.texCoords[0].push_back((float(column * kPatchWidth) + kPatchWidth * 0.5f) / float(kTankTextureSide));
                d.texCoords[0].push_back((float(row * kPatchHeight) + kPatchHeight * 0.5f) / float(kTankTextureSide));
                skin.boneIndices.push_back({uint8_t(box.bone), 0, 0, 0});
                skin.weights.push_back({1, 0, 0, 0});
            }
            d.triangles.push_back({base, uint16_t(base + 1), uint16_t(base + 2), 0});
            d.triangles.push_back({base, uint16_t(base + 2), uint16_t(base + 3), 0});
        }
    }
    d.numVertices = int32_t(positions.size() / 3);
    d.targets.push_back({{0, kTankHeight / 2.0f, 0, kTankHalfLength + 60.0f}, positions, normals});
    GeometryDescription::Material material;
    material.texture = kTankTextureName;
    d.materials = {material};
    d.listEntries = {0};
    // Each bone's rest matrix inverted: its turn's rows transposed, its place taken back through them.
    for (int32_t b = 0; b < kBoneCount; ++b)
    {
        const std::array<float, 3> p = RestPosition(b);
        const std::array<float, 9> r = TurnRows(kBones[b].turn);
        const std::array<float, 9> t = {r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8]};
        std::array<float, 12> inverse = {};
        for (size_t i = 0; i < 9; ++i)
            inverse[i] = t[i];
        for (size_t axis = 0; axis < 3; ++axis)
            inverse[9 + axis] = -(p[0] * t[axis] + p[1] * t[3 + axis] + p[2] * t[6 + axis]);
        skin.inverseMatrices.push_back(inverse);
    }
    d.extension = SkinWriter::Current(skin);
    c.geometries = {d};
    ClumpDescription::Atomic atomic;
    atomic.frame = 1;
    c.atomics.push_back(atomic);
    return ToString(ClumpWriter::Write(c));
}

std::string TankAnimationBytes(const std::string& id)
{
    bool known = false;
    for (const std::string& name : TankAnimationIds())
        known = known || name == id;
    if (!known)
        return std::string();
    const Motion m = MotionOf(id);
    constexpr int kKeys = 5;
    std::vector<AnimationKeyRow> rows;
    for (int k = 0; k < kKeys; ++k)
    {
        const float s = float(k) / float(kKeys - 1);
        for (int32_t b = 0; b < kBoneCount; ++b)
        {
            AnimationKeyRow row{};
            row.node = b;
            row.time = m.duration * s;
            const float rock = b == kHull ? m.rock * std::sin(s * kPi) : 0.0f;
            const std::array<float, 4> q = TurnQuat(kBones[b].turn + rock);
            for (size_t i = 0; i < 4; ++i)
                row.rotation[i] = q[i];
            for (int i = 0; i < 3; ++i)
                row.translation[i] = kBones[b].offset[i];
            if (b == kRoot)
                row.translation[2] += m.travel * s;
            rows.push_back(row);
        }
    }
    return ToString(AnimationWriter::StdAnimation(rows, m.duration));
}

std::string TankTextureBytes()
{
    FontWriterSheet sheet;
    sheet.width = sheet.height = kTankTextureSide;
    sheet.rgba.assign(size_t(kTankTextureSide) * kTankTextureSide * 4, 255);
    for (int32_t y = 0; y < kTankTextureSide; ++y)
        for (int32_t x = 0; x < kTankTextureSide; ++x)
        {
            const int32_t patch = (y / kPatchHeight) * kPatchColumns + x / kPatchWidth;
            uint8_t* p = &sheet.rgba[(size_t(y) * kTankTextureSide + size_t(x)) * 4];
            for (int i = 0; i < 3; ++i)
                p[i] = patch < kPatchCount ? kPatchColours[patch][i] : 255;
        }
    return FontWriter::PngBytes(sheet);
}

std::string TankCannonModelBytes()
{
    return GunBarBytes(kCannonHalf, kCannonLength);
}

std::string TankGunModelBytes()
{
    return GunBarBytes(kGunHalf, kGunLength);
}
