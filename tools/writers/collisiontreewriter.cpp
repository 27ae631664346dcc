// Collision tree builder and writer: median splits over triangle centres, written field by
// field in little-endian order.
#include "collisiontreewriter.h"

#include "chunk.h"
#include "writerbytes_local.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{

// Builds a binary tree over triangles and writes it in two layouts. Build starts the map in
// triangle order and finds the bounds; the builder then reorders the map in place, range by range,
// while it records the splits, so a leaf needs only a first position and a count. Both layouts are
// written from the finished description, and WriteExtension wraps the plug-in data of either.
constexpr uint32_t kCollisionChunk = 44;
constexpr uint32_t kCollisionPlugin = 285;
constexpr uint8_t kSplit = 0xFF;

using Bytes = WriterBytes;

// Keeps references to the caller's positions and triangles and a pointer to the caller's tree, so
// it must not outlive them. The tree's map must list the triangles before Node is called.
class Builder
{
public:
    // The leaf limit is held to 1 to 239. With 0, a range of one triangle would split into nothing
    // and itself without end; the upper bound keeps a leaf's count distinct from the split mark
    // 0xFF.
    Builder(const std::vector<float>& positions, const std::vector<std::array<uint16_t, 3>>& triangles, int32_t maxLeaf,
            CollisionTreeDescription* tree)
        : mPositions(positions), mTriangles(triangles), mMaxLeaf(std::clamp(maxLeaf, 1, 0xEF)), mTree(tree)
    {
    }

    // Makes the node for count map positions from first, halving until a range fits a leaf. Twenty
    // triangles with a limit of 8 give 10 and 10, then 5 and 5 in each half: three splits and four
    // leaves.
    CollisionTreeDescription::Node Node(int32_t first, int32_t count)
    {
        if (count <= mMaxLeaf)
            return {uint8_t(count), uint16_t(first)};
        // The slot is taken before the children are made, so the root gets index 0 and parents
        // precede their children. It is kept as an index because the recursion grows the vector
        // and may move its elements.
        auto index = uint16_t(mTree->splits.size());
        mTree->splits.emplace_back();
        int32_t axis = LongestAxis(first, count);
        auto begin = mTree->map.begin() + first;
        int32_t half = count / 2;
        // Only the division into halves matters, not the order inside them. The cut is by count,
        // so triangles with equal centres still divide evenly and the recursion ends.
        std::nth_element(begin, begin + half, begin + count,
                         [&](uint16_t a, uint16_t b) { return Centre(a, axis) < Centre(b, axis); });
        float leftValue = -std::numeric_limits<float>::max(), rightValue = std::numeric_limits<float>::max();
        // The values come from the vertices, not the centres, so the two sides may overlap: a left
        // triangle from 0 to 6 and a right one from 4 to 10 give a left value of 6 and a right
        // value of 4.
        for (int32_t p = first; p < first + count; ++p)
            for (uint16_t v : mTriangles[mTree->map[size_t(p)]])
            {
                float c = Coordinate(v, axis);
                if (p < first + half)
                    leftValue = std::max(leftValue, c);
                else
                    rightValue = std::min(rightValue, c);
            }
        CollisionTreeDescription::Node left = Node(first, half);
        CollisionTreeDescription::Node right = Node(first + half, count - half);
        // Stored only now, when both children are known; axis 0, 1 or 2 becomes the byte offset 0,
        // 4 or 8.
        mTree->splits[index] = {uint8_t(4 * axis), left, leftValue, right, rightValue};
        return {kSplit, index};
    }

private:
    float Coordinate(uint16_t vertex, int32_t axis) const { return mPositions[3 * size_t(vertex) + size_t(axis)]; }
    float Centre(uint16_t triangle, int32_t axis) const
    {
        // The sum stands for the centre without dividing by three: it is only compared with other
        // sums, and the factor is the same on each axis.
        const auto& t = mTriangles[triangle];
        return Coordinate(t[0], axis) + Coordinate(t[1], axis) + Coordinate(t[2], axis);
    }
    int32_t LongestAxis(int32_t first, int32_t count) const
    {
        float lo[3], hi[3];
        for (int32_t a = 0; a < 3; ++a)
        {
            lo[a] = std::numeric_limits<float>::max();
            hi[a] = -lo[a];
        }
        for (int32_t p = first; p < first + count; ++p)
            for (int32_t a = 0; a < 3; ++a)
            {
                float c = Centre(mTree->map[size_t(p)], a);
                lo[a] = std::min(lo[a], c);
                hi[a] = std::max(hi[a], c);
            }
        // The comparison is strict, so equal extents keep the earlier axis.
        int32_t best = 0;
        for (int32_t a = 1; a < 3; ++a)
            if (hi[a] - lo[a] > hi[best] - lo[best])
                best = a;
        return best;
    }

    const std::vector<float>& mPositions;
    const std::vector<std::array<uint16_t, 3>>& mTriangles;
    int32_t mMaxLeaf;
    CollisionTreeDescription* mTree;
};

// Writes 16 bytes, eight for each side: axis, child type, child index and value. The axis is a
// multiple of 4, which leaves its bit 0 free for the older mark on the left side.
void WriteSplit(Bytes& b, const CollisionTreeDescription::Split& s, bool olderLeftAxis)
{
    b.out.push_back(uint8_t(s.axis | (olderLeftAxis ? 1 : 0)));
    b.out.push_back(s.left.type);
    b.U16(s.left.index);
    b.Real(s.leftValue);
    b.out.push_back(s.axis);
    b.out.push_back(s.right.type);
    b.U16(s.right.index);
    b.Real(s.rightValue);
}

} // namespace

CollisionTreeDescription CollisionTreeWriter::Build(const std::vector<float>& positions,
                                                    const std::vector<std::array<uint16_t, 3>>& triangles,
                                                    int32_t maxLeafTriangles)
{
    CollisionTreeDescription tree;
    tree.numTriangles = uint32_t(triangles.size());
    tree.map.resize(triangles.size());
    for (size_t i = 0; i < triangles.size(); ++i)
        tree.map[i] = uint16_t(i);
    tree.min = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                std::numeric_limits<float>::max()};
    tree.max = {-tree.min[0], -tree.min[1], -tree.min[2]};
    for (const auto& t : triangles)
        for (uint16_t v : t)
            for (size_t a = 0; a < 3; ++a)
            {
                tree.min[a] = std::min(tree.min[a], positions[3 * size_t(v) + a]);
                tree.max[a] = std::max(tree.max[a], positions[3 * size_t(v) + a]);
            }
    // Without triangles the bounds would stay inside out, the minimum above the maximum.
    if (triangles.empty())
        tree.min = tree.max = {0, 0, 0};
    Builder builder(positions, triangles, maxLeafTriangles, &tree);
    // The returned node can be dropped: split 0 is the root, and a tree without splits is one leaf
    // over the whole map.
    builder.Node(0, int32_t(triangles.size()));
    return tree;
}

std::vector<uint8_t> CollisionTreeWriter::WriteChunk(const CollisionTreeDescription& tree)
{
    // The fixed part is nine words: flags, six bounds and two counts. Twenty triangles with three
    // splits and a map take 36 + 48 + 40 = 124 bytes, and the outer chunk adds 12 for the struct's
    // header.
    size_t structSize = 36 + 16 * tree.splits.size() + ((tree.flags & 1) ? 2 * size_t(tree.numTriangles) : 0);
    Bytes b;
    b.Header(kCollisionChunk, structSize + 12);
    b.Header(1, structSize);
    b.U32(tree.flags);
    for (float c : tree.min)
        b.Real(c);
    for (float c : tree.max)
        b.Real(c);
    b.U32(tree.numTriangles);
    b.U32(uint32_t(tree.splits.size()));
    for (const auto& s : tree.splits)
        WriteSplit(b, s, false);
    if (tree.flags & 1)
        for (uint32_t p = 0; p < tree.numTriangles; ++p)
            b.U16(p < tree.map.size() ? tree.map[p] : uint16_t(p));
    return b.out;
}

std::vector<uint8_t> CollisionTreeWriter::WritePluginData(const CollisionTreeDescription& tree)
{
    // The version before the chunk, made in one block (GCC 12 reports a false overflow when bytes
    // are inserted after a vector of four).
    const std::vector<uint8_t> chunk = WriteChunk(tree);
    std::vector<uint8_t> out(4 + chunk.size());
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = uint8_t(kLibraryVersion >> (8 * i));
    std::copy(chunk.begin(), chunk.end(), out.begin() + 4);
    return out;
}

std::vector<uint8_t> CollisionTreeWriter::WriteOldPluginData(const CollisionTreeDescription& tree)
{
    Bytes b;
    // A binary tree has one leaf more than it has splits.
    b.U32(uint32_t(tree.splits.size() + 1));
    b.U32(tree.numTriangles);
    for (const auto& s : tree.splits)
    {
        uint32_t leftKind = s.left.type == kSplit ? 2 : 1, rightKind = s.right.type == kSplit ? 2 : 1;
        // The right child's kind is in the low byte, the left's in the next and the axis above
        // them: a left leaf and a right split on y give 0x40102.
        b.U32(rightKind | leftKind << 8 | uint32_t(s.axis) << 16);
        // A leaf child gets index 0 here; its position and count are in the leaf words after the
        // records.
        uint32_t leftIndex = s.left.type == kSplit ? s.left.index : 0;
        uint32_t rightIndex = s.right.type == kSplit ? s.right.index : 0;
        b.U32(rightIndex | leftIndex << 16);
        b.Real(s.leftValue);
        b.Real(s.rightValue);
    }
    if (tree.splits.empty())
        b.U32(tree.numTriangles << 16);
    else
    {
        // Leaf words in the order of a walk that takes the left child first. Descriptions
        // made broken on purpose are written as far as they can be walked.
        std::vector<CollisionTreeDescription::Node> stack = {{kSplit, 0}};
        std::vector<bool> seen(tree.splits.size());
        // Counts the leaves met. At most one more than the splits are written and a shortfall is
        // filled with zeros, so the block matches the leaf count at the start.
        size_t leaves = 0;
        while (!stack.empty())
        {
            CollisionTreeDescription::Node node = stack.back();
            stack.pop_back();
            if (node.type == kSplit)
            {
                // Skipping splits out of range or already visited keeps the walk finite when
                // children form a loop.
                if (node.index >= tree.splits.size() || seen[node.index])
                    continue;
                seen[node.index] = true;
                // The right child is pushed first so that the left one is popped first.
                stack.push_back(tree.splits[node.index].right);
                stack.push_back(tree.splits[node.index].left);
            }
            else if (leaves++ <= tree.splits.size())
                b.U32(uint32_t(node.type) << 16 | node.index);
        }
        // The layout holds one word per leaf of a whole tree, broken or not.
        for (; leaves <= tree.splits.size(); ++leaves)
            b.U32(0);
    }
    // Map entries take 32 bits here, against 16 in the chunk; positions past the map's end name
    // themselves.
    for (uint32_t p = 0; p < tree.numTriangles; ++p)
        b.U32(p < tree.map.size() ? tree.map[p] : p);
    return b.out;
}

std::vector<uint8_t> CollisionTreeWriter::WriteExtension(const std::vector<uint8_t>& pluginData)
{
    Bytes b;
    b.Header(kCollisionPlugin, pluginData.size());
    b.out.insert(b.out.end(), pluginData.begin(), pluginData.end());
    return b.out;
}
