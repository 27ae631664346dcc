// Worlds read from their stream form carry the collision trees their leaves were written
// with: queries against a read world hit what the written triangles say, and a world
// written back and read again answers the same.
#include "collisionfixture.h"
#include "worldfixture.h"
#include "worldwriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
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

} // namespace
