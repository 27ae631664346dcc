// Worlds read from their stream form carry the collision trees their leaves were written
// with: queries against a read world hit what the written triangles say, and a world
// written back and read again answers the same.
#include "clump.h"
#include "collisionfixture.h"
#include "frame.h"
#include "geometry.h"
#include "worldfixture.h"
#include "worldwriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace
{

using WorldCollision = CollisionFixture;

// A wall of two triangles across x = wallX, spanning y and z from -10 to 10, its front
// facing +x or -x (lines meet front faces only).
WorldDescription::Leaf Wall(float wallX, bool facesPlusX)
{
    WorldDescription::Leaf leaf;
    leaf.positions = {wallX, -10, -10, wallX, 10, -10, wallX, 10, 10, wallX, -10, 10};
    std::vector<std::array<uint16_t, 3>> triangles = {{0, 1, 2}, {0, 2, 3}};
    if (!facesPlusX)
        triangles = {{0, 2, 1}, {0, 3, 2}};
    for (const auto& t : triangles)
        leaf.triangles.push_back({t[0], t[1], t[2], 0});
    CollisionTreeDescription tree = CollisionTreeWriter::Build(leaf.positions, triangles, 1);
    leaf.extension = CollisionTreeWriter::WriteExtension(CollisionTreeWriter::WritePluginData(tree));
    return leaf;
}

// Two leaves split at x = 0: a wall at x = -5 on the left, x = 5 on the right, both
// facing the plane between them.
WorldDescription TwoWalls()
{
    WorldDescription w;
    w.leaves = {Wall(-5, true), Wall(5, false)};
    WorldDescription::Node root, left, right;
    root.axis = 0;
    root.value = 0;
    root.leftExtent = 0;
    root.rightExtent = 0;
    root.left = 1;
    root.right = 2;
    left.leaf = 0;
    right.leaf = 1;
    w.nodes = {root, left, right};
    GeometryDescription::Material grey;
    grey.colour = {128, 128, 128, 255};
    w.materials = {grey};
    w.listEntries = {0};
    return w;
}

struct Hit
{
    float x;
    float distance;
};

std::vector<Hit> LineHits(World* world, Vector start, Vector end)
{
    IntersectionPrimitive line{};
    line.type = kIntersectLine;
    line.data.line = {start, end};
    std::vector<Hit> hits;
    World::ForAllTriangleIntersections(
        world, &line,
        [](IntersectionPrimitive*, WorldSector*, CollisionTriangle* t, float distance, void* data)
        {
            static_cast<std::vector<Hit>*>(data)->push_back({t->point.x, distance});
            return t;
        },
        &hits);
    return hits;
}

TEST_F(WorldCollision, ReadWorldsAnswerLineQueriesThroughTheirLeavesTrees)
{
    std::vector<uint8_t> bytes = WorldWriter::Write(TwoWalls());
    World* world = ReadWorldChunk(bytes);
    ASSERT_NE(world, nullptr);
    std::vector<WorldSector*> leaves;
    World::ForAllSectors(
        world,
        [](WorldSector* s, void* d)
        {
            static_cast<std::vector<WorldSector*>*>(d)->push_back(s);
            return s;
        },
        &leaves);
    ASSERT_EQ(leaves.size(), 2u);
    for (WorldSector* leaf : leaves)
        EXPECT_NE(Collision::GetSectorTree(leaf), nullptr);

    // From the origin towards +x the line meets only the right wall, a quarter of the way.
    std::vector<Hit> hits = LineHits(world, {0, 1, 2}, {20, 1, 2});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].x, 5.0f);
    EXPECT_NEAR(hits[0].distance, 0.25f, 1e-6f);

    // Across both walls from outside: the left wall shows its back, the right its front.
    hits = LineHits(world, {-20, 1, 2}, {20, 1, 2});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].x, 5.0f);
    EXPECT_NEAR(hits[0].distance, 0.625f, 1e-6f);

    // Written back and read again, the trees come along.
    Stream* out = Stream::Open(kStreamMemory, kStreamWrite, nullptr);
    ASSERT_NE(World::StreamWrite(world, out), nullptr);
    std::vector<uint8_t> again = CloseWriter(out);
    World::Destroy(world);
    World* reread = ReadWorldChunk(again);
    ASSERT_NE(reread, nullptr);
    hits = LineHits(reread, {0, 1, 2}, {-20, 1, 2});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].x, -5.0f);
    World::Destroy(reread);
}

// The plug-in's offsets hold only while an engine that registered it is open: an engine
// started again without it has no tree word in its sectors, whose bytes there are vertex
// data, and its leaves answer no triangle hits.
TEST_F(WorldCollision, AnEngineStartedAgainWithoutThePluginFindsNoTrees)
{
    ShutDownEngine();
    ASSERT_NE(Engine::Init(TestMemory::Functions(), 0, 0), 0);
    ASSERT_EQ(World::Attach(), 1);
    ASSERT_EQ(Engine::Open(&mWindow), 1);
    ASSERT_EQ(Engine::Start(), 1);
    EXPECT_EQ(Collision::GetOpenCount(), 0);

    std::vector<uint8_t> bytes = WorldWriter::Write(TwoWalls());
    World* world = ReadWorldChunk(bytes);
    ASSERT_NE(world, nullptr);
    World::ForAllSectors(
        world,
        [](WorldSector* s, void*)
        {
            EXPECT_EQ(Collision::GetSectorTree(s), nullptr);
            return s;
        },
        nullptr);
    EXPECT_TRUE(LineHits(world, {-20, 1, 2}, {20, 1, 2}).empty());
    World::Destroy(world);
}

TEST_F(WorldCollision, NativeWorldsWithTreesAnswerNoTriangleHits)
{
    // One flag bit in the file: the leaves keep their trees but no triangle arrays.
    WorldDescription d = TwoWalls();
    d.format |= kGeometryNative;
    for (auto& leaf : d.leaves)
    {
        leaf.numVertices = 4;
        leaf.numTriangles = 2;
    }
    std::vector<uint8_t> bytes = WorldWriter::Write(d);
    World* world = ReadWorldChunk(bytes);
    ASSERT_NE(world, nullptr);
    EXPECT_TRUE(LineHits(world, {0, 1, 2}, {20, 1, 2}).empty());
    IntersectionPrimitive shapes[2] = {};
    shapes[0].type = kIntersectSphere;
    shapes[0].data.sphere = {{5, 0, 0}, 3.0f};
    shapes[1].type = kIntersectBox;
    shapes[1].data.box = {{20, 20, 20}, {-20, -20, -20}};
    for (IntersectionPrimitive& shape : shapes)
    {
        int calls = 0;
        World::ForAllTriangleIntersections(
            world, &shape,
            [](IntersectionPrimitive*, WorldSector*, CollisionTriangle* t, float, void* data)
            {
                ++*static_cast<int*>(data);
                return t;
            },
            &calls);
        EXPECT_EQ(calls, 0) << shape.type;
    }
    World::Destroy(world);
}

TEST_F(WorldCollision, ASphereReportsNoLeafOfItsBoxsCornersThatLiesOutsideIt)
{
    // A movement probe of radius 10 at the origin against a read world whose leaf holds a
    // triangle at the centre and a small one towards the corner of the sphere's box, facing
    // the centre (its nearest point, the centroid, on the diagonal). Only what lies within
    // 1/sqrt(3) of the radius on every axis is wholly inside the sphere; the corner band
    // beyond needs the triangle test.
    struct Case
    {
        float from; ///< the lowest coordinate of the corner triangle's box
        bool touches;
    };
    const Case cases[] = {
        {5.7740f, false}, // box to 5.7755: centroid at 10.0018
        {5.7600f, true},  // centroid at 9.9775
        {4.0000f, true},  // well inside the inner box
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.from);
        const float a = c.from, b = c.from + 0.0015f;
        WorldDescription d;
        WorldDescription::Leaf leaf;
        leaf.positions = {-1, -1, 0, 1, -1, 0, 0, 1, 0, a, a, b, b, a, a, a, b, a};
        std::vector<std::array<uint16_t, 3>> triangles = {{0, 1, 2}, {3, 5, 4}};
        for (const auto& t : triangles)
            leaf.triangles.push_back({t[0], t[1], t[2], 0});
        leaf.extension = CollisionTreeWriter::WriteExtension(
            CollisionTreeWriter::WritePluginData(CollisionTreeWriter::Build(leaf.positions, triangles, 1)));
        d.leaves = {leaf};
        GeometryDescription::Material grey;
        grey.colour = {128, 128, 128, 255};
        d.materials = {grey};
        d.listEntries = {0};
        World* world = ReadWorldChunk(WorldWriter::Write(d));
        ASSERT_NE(world, nullptr);
        IntersectionPrimitive sphere{};
        sphere.type = kIntersectSphere;
        sphere.data.sphere = {{0, 0, 0}, 10.0f};
        std::map<int32_t, float> hits; // triangle -> distance per radius
        World::ForAllTriangleIntersections(
            world, &sphere,
            [](IntersectionPrimitive*, WorldSector*, CollisionTriangle* t, float distance, void* data)
            {
                (*static_cast<std::map<int32_t, float>*>(data))[t->index] = distance;
                return t;
            },
            &hits);
        EXPECT_EQ(hits.count(0), 1u) << "the centre's triangle";
        EXPECT_EQ(hits.count(1), c.touches ? 1u : 0u);
        if (c.touches && hits.count(1))
        {
            EXPECT_NEAR(std::fabs(hits[1]), (a + 0.0005f) * std::sqrt(3.0f) / 10.0f, 1e-4f);
        }
        World::Destroy(world);
    }
}

// Faces as levels and models build them, of triangles over shared corners: a quad split on a
// diagonal and a fan of triangles round a middle corner, at any slant, far from the origin. A
// line that crosses a face on a seam between two of its triangles (rounding puts the crossing
// on either side) or exactly at the shared middle corner meets the face, through the world's
// query and through an atomic's, whatever the line's length and its slant down to a graze.
TEST_F(WorldCollision, ALineThroughTheSeamOrTheSharedCornerOfAFacesTrianglesMeetsTheFace)
{
    std::mt19937 rng(152);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), signed1(-1.0f, 1.0f);
    std::vector<float> positions;
    std::vector<std::array<uint16_t, 3>> triangles;
    struct Crossing
    {
        Vector point, normal;
        std::set<int32_t> face; ///< its triangles
    };
    std::vector<Crossing> crossings;
    auto cross = [](const Vector& a, const Vector& b)
    {
        return Vector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    auto unitOf = [](Vector v)
    {
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return Vector{v.x / length, v.y / length, v.z / length};
    };
    auto lerp = [](const Vector& a, const Vector& b, float f)
    {
        return Vector{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
    };
    for (int32_t f = 0; f < 160; ++f)
    {
        // The face's plane: two unit axes, its normal their cross product.
        const Vector u = unitOf({signed1(rng), signed1(rng), signed1(rng)});
        const Vector v = unitOf(cross(u, unitOf({signed1(rng), signed1(rng), signed1(rng)})));
        const Vector normal = cross(u, v);
        const Vector centre = {3000.0f * signed1(rng), 300.0f * signed1(rng), 3000.0f * signed1(rng)};
        const float w = 30.0f + 370.0f * unit(rng), h = 30.0f + 370.0f * unit(rng);
        auto corner = [&](float a, float b)
        {
            return Vector{centre.x + u.x * a * w + v.x * b * h, centre.y + u.y * a * w + v.y * b * h,
                          centre.z + u.z * a * w + v.z * b * h};
        };
        const auto first = uint16_t(positions.size() / 3);
        const auto base = int32_t(triangles.size());
        auto add = [&](const Vector& p) { positions.insert(positions.end(), {p.x, p.y, p.z}); };
        auto at = [&](int32_t i)
        {
            const size_t k = 3 * size_t(first + i);
            return Vector{positions[k], positions[k + 1], positions[k + 2]};
        };
        std::set<int32_t> face;
        if (f % 2 == 0)
        {
            // A quad on its diagonal 0-2, wound to face along the normal.
            for (const auto& [a, b] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}})
                add(corner(a, b));
            triangles.push_back({first, uint16_t(first + 1), uint16_t(first + 2)});
            triangles.push_back({first, uint16_t(first + 2), uint16_t(first + 3)});
            face = {base, base + 1};
            crossings.push_back({lerp(at(0), at(2), 0.5f), normal, face});
            crossings.push_back({lerp(at(0), at(2), 0.05f + 0.9f * unit(rng)), normal, face});
        }
        else
        {
            // A fan of 3 to 8 triangles round the middle corner 0.
            const int32_t rim = 3 + int32_t(unit(rng) * 6.0f) % 6;
            add(centre);
            for (int32_t i = 0; i < rim; ++i)
            {
                const float turn = 6.2831853f * float(i) / float(rim);
                add(corner(std::cos(turn), std::sin(turn)));
            }
            for (int32_t i = 0; i < rim; ++i)
            {
                triangles.push_back({first, uint16_t(first + 1 + i), uint16_t(first + 1 + (i + 1) % rim)});
                face.insert(base + i);
            }
            crossings.push_back({at(0), normal, face});
            const int32_t spoke = 1 + int32_t(unit(rng) * float(rim)) % rim;
            crossings.push_back({lerp(at(0), at(spoke), 0.05f + 0.9f * unit(rng)), normal, face});
        }
    }

    // The world of one leaf with its tree, and an atomic of the same triangles with its own.
    WorldDescription d;
    WorldDescription::Leaf leaf;
    leaf.positions = positions;
    for (const auto& t : triangles)
        leaf.triangles.push_back({t[0], t[1], t[2], 0});
    leaf.extension = CollisionTreeWriter::WriteExtension(
        CollisionTreeWriter::WritePluginData(CollisionTreeWriter::Build(positions, triangles, 4)));
    d.leaves = {leaf};
    GeometryDescription::Material grey;
    grey.colour = {128, 128, 128, 255};
    d.materials = {grey};
    d.listEntries = {0};
    World* world = ReadWorldChunk(WorldWriter::Write(d));
    ASSERT_NE(world, nullptr);
    const auto vertices = int32_t(positions.size() / 3);
    Geometry* geometry = Geometry::Create(vertices, int32_t(triangles.size()), kGeometryPositions);
    ASSERT_NE(geometry, nullptr);
    for (int32_t i = 0; i < vertices; ++i)
        geometry->morphTargets[0].positions[i] = {positions[3 * size_t(i)], positions[3 * size_t(i) + 1],
                                                  positions[3 * size_t(i) + 2]};
    for (size_t i = 0; i < triangles.size(); ++i)
        Geometry::SetTriangleVertices(geometry, &geometry->triangles[i], triangles[i][0], triangles[i][1],
                                      triangles[i][2]);
    MorphTarget::CalcBoundingSphere(&geometry->morphTargets[0], &geometry->morphTargets[0].boundingSphere);
    Collision::SetGeometryTree(geometry, BuildTree(positions, triangles, 4));
    Atomic* atomic = Atomic::Create();
    Atomic::SetGeometry(atomic, geometry, 0);
    Geometry::Destroy(geometry);
    Frame* frame = Frame::Create();
    Atomic::SetFrame(atomic, frame);
    Frame::SyncDirtyList();

    struct Seen
    {
        const std::set<int32_t>* face;
        bool met;
    };
    int32_t lines = 0, worldMisses = 0, atomicMisses = 0;
    for (const Crossing& c : crossings)
        for (int32_t k = 0; k < 4; ++k)
        {
            // Against the face, from square on (k = 0) down to a graze of a tenth of a degree: the
            // cosine of the line with the face's normal.
            const float square = k == 0   ? 0.95f + 0.05f * unit(rng)
                                 : k == 1 ? 0.3f + 0.6f * unit(rng)
                                          : 0.002f + 0.03f * unit(rng);
            const Vector side = unitOf(cross(c.normal, {signed1(rng), signed1(rng), signed1(rng)}));
            const float slant = std::sqrt(1.0f - square * square);
            const Vector way = unitOf({side.x * slant - c.normal.x * square, side.y * slant - c.normal.y * square,
                                       side.z * slant - c.normal.z * square});
            for (const float length : {1000.0f, 1200.0f, 1500.0f, 2000.0f, 2500.0f, 3000.0f})
            {
                IntersectionPrimitive line{};
                line.type = kIntersectLine;
                line.data.line = {{c.point.x - way.x * length * 0.5f, c.point.y - way.y * length * 0.5f,
                                   c.point.z - way.z * length * 0.5f},
                                  {c.point.x + way.x * length * 0.5f, c.point.y + way.y * length * 0.5f,
                                   c.point.z + way.z * length * 0.5f}};
                ++lines;
                Seen seen = {&c.face, false};
                World::ForAllTriangleIntersections(
                    world, &line,
                    [](IntersectionPrimitive*, WorldSector*, CollisionTriangle* t, float distance, void* data)
                    {
                        auto* s = static_cast<Seen*>(data);
                        s->met = s->met || (s->face->count(t->index) && std::fabs(distance - 0.5f) < 1e-3f);
                        return t;
                    },
                    &seen);
                worldMisses += seen.met ? 0 : 1;
                seen.met = false;
                Atomic::ForAllIntersections(
                    atomic, &line,
                    [](IntersectionPrimitive*, CollisionTriangle* t, float distance, void* data)
                    {
                        auto* s = static_cast<Seen*>(data);
                        s->met = s->met || (s->face->count(t->index) && std::fabs(distance - 0.5f) < 1e-3f);
                        return t;
                    },
                    &seen);
                atomicMisses += seen.met ? 0 : 1;
            }
        }
    EXPECT_EQ(worldMisses, 0) << "lines through the world's faces that met none of their triangles, of " << lines;
    EXPECT_EQ(atomicMisses, 0) << "lines through the atomic's faces that met none of their triangles, of " << lines;
    Atomic::Destroy(atomic);
    Frame::Destroy(frame);
    World::Destroy(world);
}

} // namespace
