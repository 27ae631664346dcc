// Collision trees: the block, the checks of the invariants the query walks rely on, the
// chunk-44 stream form, the conversion of the older stream layout, and the collision
// plug-in that attaches trees to sectors and geometries and keeps the query stamps.
#include "collision.h"

#include "byteorder.h"
#include "chunk.h"
#include "clump.h"
#include "engine.h"
#include "error.h"
#include "geometry.h"
#include "memory.h"
#include "stream.h"
#include "world.h"

#include <cstring>
#include <vector>

namespace
{

constexpr uint32_t kTreeHint = kMemoryHintObject | 0x2C;
constexpr uint32_t kOldestTreeVersion = 0x36001;
// Four bytes of flags, six reals for the box, then the triangle and split counts at 28 and 32: 4 +
// 24 + 4 + 4 = 36.
constexpr uint32_t kHeadBytes = 36;
// A leaf's count is kept in the one-byte type field that also marks a node as a split, so the
// converter refuses a larger count before storing it.
constexpr uint32_t kMaxOldLeafTriangles = 0xEF;
/// Any 16-bit triangle index will do: the owner is checked by the extension reader.
constexpr int32_t kAnyOwner = 0x10000;

// The offsets the plug-in registered at its attach, and those the queries read: the latter
// only while an engine that registered the plug-in is open. An engine started later without
// it lays its objects out without these words, and its queries must find no tree there.
struct Offsets
{
    // A negative offset means not registered, and the accessors test for that before touching an
    // object.
    int32_t engine = -1;
    int32_t atomic = -1;
    int32_t sector = -1;
    int32_t geometry = -1;
};
// These survive an engine close, so that the next EngineOpen can publish them again to the live
// offsets below.
Offsets sRegistered;
int32_t sEngineOffset = -1;
int32_t sAtomicOffset = -1;
int32_t sSectorOffset = -1;
int32_t sGeometryOffset = -1;
// Engines opened with the plug-in and not yet closed. The live offsets go back to -1 only when
// this returns to zero.
int32_t sOpenCount = 0;
// Without the plug-in a query has no stamp of its own: it counts here, and an atomic met in
// several sectors is visited each time.
uint32_t sSpareQueryStamp = 0;
uint32_t sSpareAtomicStamp = 0;

// Common codes are reported under id 0 and the rest under the plug-in's id, so the same number can
// be told apart by its source.
void CollisionError(int32_t code)
{
    Error::Report(Error::IsCommon(code) ? 0 : kCollisionPluginId, code);
}

// The offset counts bytes from the start of the object and must be a registered one, as nothing is
// checked here. Constness is cast away so that one helper serves both the readers and the setters.
CollisionTree** TreeSlot(const void* object, int32_t offset)
{
    return reinterpret_cast<CollisionTree**>(const_cast<char*>(static_cast<const char*>(object)) + offset);
}

// The bits go through an integer and memcpy, so the source needs no alignment and the byte order
// is settled before the value becomes a float.
float LoadReal(const uint8_t* p)
{
    uint32_t bits = ByteOrder::Load32(p);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

void StoreReal(uint8_t* p, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    ByteOrder::Store32(p, bits);
}

/// Reads inside a known number of bytes, so that nothing a file says can carry a read
/// past the data its owner gave it.
class Budget
{
public:
    Budget(Stream* stream, uint32_t left) : mStream(stream), mLeft(left) {}

    uint32_t Left() const { return mLeft; }

    // Charges the length before any stream access. A refused request reports an error and leaves
    // the budget as it was.
    bool Take(uint32_t length)
    {
        if (length > mLeft)
        {
            CollisionError(kErrStreamRead);
            return false;
        }
        mLeft -= length;
        return true;
    }
    // The charge comes first and cuts the expression short, so a length over budget never reaches
    // the stream. A short read fails too, but its full length stays charged.
    bool Read(void* buffer, uint32_t length) { return Take(length) && Stream::Read(mStream, buffer, length) == length; }
    bool Word(uint32_t* value)
    {
        uint8_t bytes[4];
        if (!Read(bytes, 4))
            return false;
        *value = ByteOrder::Load32(bytes);
        return true;
    }
    // Skipped bytes are charged like read ones, which keeps the budget in step with the stream
    // position.
    bool Skip(uint32_t length) { return Take(length) && Stream::Skip(mStream, length); }
    bool SkipRest() { return mLeft == 0 || Skip(mLeft); }
    /// Skips chunks of other types up to the wanted one; its body size must fit too.
    bool FindChunk(uint32_t type, uint32_t* size)
    {
        // The search must end: each turn charges at least a header, so a stream without the wanted
        // chunk runs the budget out.
        for (;;)
        {
            uint8_t header[kChunkHeaderSize];
            if (!Read(header, kChunkHeaderSize))
                return false;
            uint32_t version = 0, build = 0;
            LibraryStamp::Decode(ByteOrder::Load32(header + 8), &version, &build);
            *size = ByteOrder::Load32(header + 4);
            // Checked for unwanted chunks as well. For the wanted one the body is only measured,
            // not charged: the caller still has to take or read those bytes.
            if (*size > mLeft)
            {
                CollisionError(kErrStreamRead);
                return false;
            }
            if (ByteOrder::Load32(header) == type)
            {
                // Only the wanted chunk needs a readable version; others are skipped whatever
                // stamp they carry.
                if (!LibraryStamp::IsReadable(version))
                {
                    CollisionError(kErrBadVersion);
                    return false;
                }
                return true;
            }
            if (!Skip(*size))
                return false;
        }
    }

private:
    Stream* mStream;
    uint32_t mLeft;
};

enum class ReadResult
{
    kTree,
    kFailed,  ///< a short or inconsistent stream: the owner's read fails
    kDropped, ///< a tree the queries cannot use: the owner loads without it
};

// Rounds up to a multiple of a power of two; the mask works for no other value. Align(50, 16) is
// 65 & ~15 = 64, and Align(64, 16) stays 64.
size_t Align(size_t value, size_t to)
{
    return (value + to - 1) & ~(to - 1);
}

// ReadBody passes the split array itself as the source, so each field is loaded before its own
// bytes are overwritten. This relies on the fields in memory lying at the same places as in the
// stream; changing the split's layout would need a separate buffer.
void DecodeSplits(CollisionTree* tree, const uint8_t* bytes)
{
    for (int32_t i = 0; i < tree->numSplits; ++i, bytes += 16)
    {
        CollisionTreeSplit& s = tree->splits[i];
        s.leftNode = {bytes[0], bytes[1], ByteOrder::Load16(bytes + 2)};
        s.leftValue = LoadReal(bytes + 4);
        s.rightNode = {bytes[8], bytes[9], ByteOrder::Load16(bytes + 10)};
        s.rightValue = LoadReal(bytes + 12);
    }
}

// Reads the struct chunk inside a collision tree chunk. The tree is handed out only with kTree; in
// the other two cases it has been freed or was never made, and *out is null.
ReadResult ReadBody(Budget& in, int32_t ownerTriangles, CollisionTree** out)
{
    *out = nullptr;
    uint32_t structSize = 0;
    uint8_t head[kHeadBytes];
    if (!in.FindChunk(kChunkStruct, &structSize))
        return ReadResult::kFailed;
    if (structSize < kHeadBytes)
    {
        CollisionError(kErrStreamRead);
        return ReadResult::kFailed;
    }
    if (!in.Read(head, kHeadBytes))
        return ReadResult::kFailed;
    uint32_t flags = ByteOrder::Load32(head);
    // The stream holds the lower corner first, at 4, and the upper one at 16, while the box is
    // initialised upper corner first. Hence the crossed offsets.
    BBox box = {{LoadReal(head + 16), LoadReal(head + 20), LoadReal(head + 24)},
                {LoadReal(head + 4), LoadReal(head + 8), LoadReal(head + 12)}};
    // Counts are cut to 16 bits, so the byte sums below cannot overflow: at most 18 * 65535 + 36.
    auto numTriangles = uint16_t(ByteOrder::Load32(head + 28));
    auto numSplits = uint16_t(ByteOrder::Load32(head + 32));
    uint32_t splitBytes = 16u * numSplits, mapBytes = (flags & kCollisionTreeHasMap) ? 2u * numTriangles : 0u;
    // The size must match exactly. With 3 splits, 10 triangles and a map it is 36 + 48 + 20 = 104.
    // This ties the counts to data the budget has already been found to hold, before anything is
    // allocated.
    if (structSize != kHeadBytes + splitBytes + mapBytes)
    {
        CollisionError(kErrStreamRead);
        return ReadResult::kFailed;
    }
    CollisionTree* tree = CollisionTree::Create(numTriangles, numSplits, &box, flags);
    if (!tree)
        return ReadResult::kFailed;
    // Raw stream bytes land straight in the tree's own array and are decoded in place, so no
    // second buffer is needed.
    bool read = splitBytes == 0 || in.Read(tree->splits, splitBytes);
    if (read && splitBytes)
        DecodeSplits(tree, reinterpret_cast<const uint8_t*>(tree->splits));
    if (read && tree->map)
    {
        // The map is also converted in place. The loop tests read as well, so a failed read leaves
        // the entries alone and goes on to the cleanup below.
        read = mapBytes == 0 || in.Read(tree->map, mapBytes);
        for (int32_t p = 0; read && p < numTriangles; ++p)
            tree->map[p] = ByteOrder::Load16(reinterpret_cast<const uint8_t*>(tree->map + p));
    }
    if (!read)
    {
        CollisionTree::Destroy(tree);
        return ReadResult::kFailed;
    }
    // An inconsistent tree is dropped rather than failed: its bytes were read in full, so the
    // owner can go on loading without it.
    if (!CollisionTree::Validate(tree, ownerTriangles))
    {
        CollisionTree::Destroy(tree);
        CollisionError(kCollisionErrBadTree);
        return ReadResult::kDropped;
    }
    *out = tree;
    return ReadResult::kTree;
}

// Builds a tree from the older layout: 16-byte split records, then one word for each leaf, then
// one word for each triangle. Leaves are not in the split records, so the splits have to be walked
// to find where each leaf word belongs.
ReadResult ConvertOldBody(Budget& in, int32_t numTriangles, int32_t numSplits, const BBox* box, int32_t ownerTriangles,
                          CollisionTree** out)
{
    *out = nullptr;
    // The extension reader passes -1 for a count it finds impossible, which ends here as a dropped
    // tree instead of a failed read.
    if (numTriangles < 0 || numTriangles > 0xFFFF || numSplits < 0 || numSplits > 0xFFFF)
    {
        CollisionError(kCollisionErrBadTree);
        return ReadResult::kDropped;
    }
    // Every word the layout holds must be there before anything is allocated for it.
    uint64_t needed =
        16ull * uint64_t(numSplits) + 4ull * uint64_t(numSplits ? numSplits + 1 : 1) + 4ull * uint64_t(numTriangles);
    // A tree has one leaf more than it has splits, and a single leaf without any. For 2 splits and
    // 7 triangles that makes 32 + 12 + 28 = 72 bytes.
    if (needed > in.Left())
    {
        CollisionError(kErrStreamRead);
        return ReadResult::kFailed;
    }
    CollisionTree* tree = CollisionTree::Create(numTriangles, numSplits, box, kCollisionTreeHasMap);
    if (!tree)
        return ReadResult::kFailed;
    // Every exit after the allocation that does not hand the tree out goes through here, so it is
    // freed once. Code 0 adds no report.
    auto fail = [&](ReadResult result, int32_t code)
    {
        CollisionTree::Destroy(tree);
        if (code)
            CollisionError(code);
        return result;
    };
    for (int32_t i = 0; i < numSplits; ++i)
    {
        uint8_t words[16];
        if (!in.Read(words, 16))
            return fail(ReadResult::kFailed, 0);
        // The first word holds the axis in bits 16 to 23, the left kind in bits 8 to 15 and the
        // right kind in the low byte, where 2 means split. The second holds the left index high
        // and the right index low. Kinds 0x00040201 with indices 0x00030000 give left {5, split,
        // 3} and right {4, 0, 0}; the right node is a leaf whose type and index the walk fills in.
        uint32_t kinds = ByteOrder::Load32(words), indices = ByteOrder::Load32(words + 4);
        auto axis = uint8_t(kinds >> 16);
        CollisionTreeSplit& s = tree->splits[i];
        s.leftNode = {uint8_t(axis | 1), uint8_t(((kinds >> 8) & 0xFF) == 2 ? kCollisionNodeSplit : 0),
                      uint16_t(indices >> 16)};
        s.rightNode = {axis, uint8_t((kinds & 0xFF) == 2 ? kCollisionNodeSplit : 0), uint16_t(indices)};
        s.leftValue = LoadReal(words + 8);
        s.rightValue = LoadReal(words + 12);
    }
    // A tree without splits has no node to keep a leaf in, but its one leaf word is still in the
    // stream and must be passed over to reach the map.
    if (numSplits == 0)
    {
        if (!in.Skip(4))
            return fail(ReadResult::kFailed, 0);
    }
    else
    {
        // The leaf words follow the walk order: fill each leaf as the walk meets it. Splits
        // met twice, or deeper than the query stacks, end the walk as a bad tree.
        struct Pending
        {
            CollisionTreeNode* node;
            int32_t depth;
        };
        // Right-hand nodes still to be visited, each with its own depth, since the walk goes down
        // the left side first.
        Pending stack[kCollisionWalkStack];
        int32_t pending = 0;
        std::vector<uint8_t> seen(size_t(numSplits), 0);
        // A stand-alone node that refers to split 0, so the root takes the same path through the
        // loop as any other split.
        CollisionTreeNode root = {0, kCollisionNodeSplit, 0};
        CollisionTreeNode* node = &root;
        int32_t depth = 0;
        for (;;)
        {
            if (node->type == kCollisionNodeSplit)
            {
                // The range test must come first, as it guards the lookup in seen. Meeting each
                // split at most once also limits the walk to numSplits + 1 leaves, the number of
                // leaf words counted above.
                if (node->index >= numSplits || seen[node->index] || depth >= kCollisionTreeMaxDepth ||
                    pending == kCollisionWalkStack)
                    return fail(ReadResult::kDropped, kCollisionErrBadTree);
                seen[node->index] = 1;
                CollisionTreeSplit& s = tree->splits[node->index];
                stack[pending++] = {&s.rightNode, depth + 1};
                node = &s.leftNode;
                ++depth;
                continue;
            }
            uint32_t word = 0;
            if (!in.Word(&word))
                return fail(ReadResult::kFailed, 0);
            // The high half is the leaf's triangle count and the low half its first position:
            // 0x00050010 is 5 triangles from position 16.
            if ((word >> 16) > kMaxOldLeafTriangles)
                return fail(ReadResult::kDropped, kCollisionErrLeafTooLarge);
            // The node points into the tree's splits, so this writes the finished leaf in place.
            // From here on its type byte is a count.
            node->type = uint8_t(word >> 16);
            node->index = uint16_t(word);
            if (pending == 0)
                break;
            --pending;
            node = stack[pending].node;
            depth = stack[pending].depth;
        }
    }
    for (int32_t p = 0; p < numTriangles; ++p)
    {
        uint32_t word = 0;
        if (!in.Word(&word))
            return fail(ReadResult::kFailed, 0);
        // The older map uses a full word for each entry; the low 16 bits are kept and checked
        // against the owner in Validate.
        tree->map[p] = uint16_t(word);
    }
    if (!CollisionTree::Validate(tree, ownerTriangles))
        return fail(ReadResult::kDropped, kCollisionErrBadTree);
    *out = tree;
    return ReadResult::kTree;
}

// The object's first byte tells the two owners apart. Anything that is not a geometry is taken for
// a world sector, so the extension callbacks must be registered for these two only.
int32_t OwnerTriangles(const void* object)
{
    if (*static_cast<const uint8_t*>(object) == Geometry::kObjectType)
        return static_cast<const Geometry*>(object)->numTriangles;
    return static_cast<const WorldSector*>(object)->numTriangles;
}

} // namespace

// ---- The block ----------------------------------------------------------------------------------

CollisionTree* CollisionTree::Create(int32_t numTriangles, int32_t numSplits, const BBox* box, uint32_t flags)
{
    if (numTriangles < 0 || numTriangles > 0xFFFF || numSplits < 0 || numSplits > 0xFFFF)
    {
        CollisionError(kErrBadArgument);
        return nullptr;
    }
    // The extra 15 and 1 are the most that aligning the two arrays can cost. Two splits and three
    // triangles with a map ask for 15 + 32 + 1 + 6 = 54 bytes beyond the header.
    size_t bytes = sizeof(CollisionTree);
    if (numSplits)
        bytes += 15 + 16 * size_t(numSplits);
    if (flags & kCollisionTreeHasMap)
        bytes += 1 + 2 * size_t(numTriangles);
    auto* block = static_cast<char*>(Memory::Allocate(bytes, kTreeHint));
    if (!block)
    {
        CollisionError(kErrNoMemory);
        return nullptr;
    }
    auto* tree = reinterpret_cast<CollisionTree*>(block);
    tree->flags = flags;
    tree->box = *box;
    tree->numTriangles = uint16_t(numTriangles);
    tree->numSplits = uint16_t(numSplits);
    auto base = reinterpret_cast<uintptr_t>(block);
    uintptr_t next = base + sizeof(CollisionTree);
    tree->splits = nullptr;
    // The address itself is aligned, not the distance from the block's start, so this holds
    // whatever alignment the allocator gives.
    if (numSplits)
    {
        next = Align(next, 16);
        tree->splits = reinterpret_cast<CollisionTreeSplit*>(next);
        next += 16 * size_t(numSplits);
    }
    tree->map = nullptr;
    // The pointer is set even for zero triangles, so a non-null map means the flag was set.
    if (flags & kCollisionTreeHasMap)
        tree->map = reinterpret_cast<uint16_t*>(Align(next, 2));
    return tree;
}

// The arrays lie inside the block, so one free releases everything. Null is accepted, which lets
// callers replace an empty slot without a test.
void CollisionTree::Destroy(CollisionTree* tree)
{
    if (tree)
        Memory::Free(tree);
}

// Checks that triangle numbers fit the owner, that the splits form a single tree within the walk
// limits, and that its leaves cover the positions from 0 to numTriangles without gap or overlap.
bool CollisionTree::Validate(const CollisionTree* tree, int32_t ownerTriangles)
{
    if (!tree)
        return false;
    if (tree->map)
    {
        // With a map, positions are looked up and each entry must name an owner triangle. Without
        // one, positions are the triangle numbers, so comparing the counts is enough.
        for (int32_t p = 0; p < tree->numTriangles; ++p)
            if (tree->map[p] >= ownerTriangles)
                return false;
    }
    else if (tree->numTriangles > ownerTriangles)
        return false;
    // Without splits all triangles form one run and there is nothing to walk.
    if (tree->numSplits == 0)
        return true;
    if (!tree->splits)
        return false;
    struct Pending
    {
        const CollisionTreeNode* node;
        int32_t depth;
    };
    Pending stack[kCollisionWalkStack];
    int32_t pending = 0, reached = 0, position = 0;
    std::vector<uint8_t> seen(tree->numSplits, 0);
    const CollisionTreeNode root = {0, kCollisionNodeSplit, 0};
    const CollisionTreeNode* node = &root;
    int32_t depth = 0;
    for (;;)
    {
        if (node->type == kCollisionNodeSplit)
        {
            // The same limits as in ConvertOldBody: a bad index, a split reached twice, too great
            // a depth or a full stack each reject the tree before anything is pushed.
            if (node->index >= tree->numSplits || seen[node->index] || depth >= kCollisionTreeMaxDepth ||
                pending == kCollisionWalkStack)
                return false;
            seen[node->index] = 1;
            ++reached;
            const CollisionTreeSplit& s = tree->splits[node->index];
            // Bits 2 and 3 may hold 0, 4 or 8 but not 12: an axis byte of 9 passes, 13 is refused.
            if ((s.leftNode.axis & 0x0C) == 0x0C)
                return false;
            stack[pending++] = {&s.rightNode, depth + 1};
            node = &s.leftNode;
            ++depth;
            continue;
        }
        // Leaves in walk order make one run, so a whole subtree is one run of positions.
        if (node->index != position)
            return false;
        position += node->type;
        if (position > tree->numTriangles)
            return false;
        if (pending == 0)
            break;
        --pending;
        node = stack[pending].node;
        depth = stack[pending].depth;
    }
    // Splits that no node leads to, or triangles that no leaf covers, also make the tree bad.
    return position == tree->numTriangles && reached == tree->numSplits;
}

// ---- Stream form ----------------------------------------------------------------------------------

int32_t CollisionTree::StreamGetSize(const CollisionTree* tree)
{
    // The size of the tree chunk's body without its own header: 12 for the inner struct header
    // plus the 36-byte head. Two splits and three mapped triangles give 48 + 32 + 6 = 86.
    int32_t size = 48 + 16 * tree->numSplits;
    if (tree->flags & kCollisionTreeHasMap)
        size += 2 * tree->numTriangles;
    return size;
}

// Writes both chunk headers, the head, the splits and the map in the order ReadBody expects. Null
// means a write failed, and part of the data may already be in the stream.
const CollisionTree* CollisionTree::StreamWrite(const CollisionTree* tree, Stream* stream)
{
    auto size = uint32_t(StreamGetSize(tree));
    // The outer size includes the inner header, the inner one does not. ReadBody compares the
    // inner size exactly, so both must follow from StreamGetSize.
    if (!Stream::WriteChunkHeader(stream, kChunkCollisionTree, size, kLibraryVersion, kLibraryBuild) ||
        !Stream::WriteChunkHeader(stream, kChunkStruct, size - kChunkHeaderSize, kLibraryVersion, kLibraryBuild))
        return nullptr;
    uint8_t head[kHeadBytes];
    ByteOrder::Store32(head, tree->flags);
    const float corners[6] = {tree->box.inf.x, tree->box.inf.y, tree->box.inf.z,
                              tree->box.sup.x, tree->box.sup.y, tree->box.sup.z};
    for (int32_t i = 0; i < 6; ++i)
        StoreReal(head + 4 + 4 * i, corners[i]);
    ByteOrder::Store32(head + 28, tree->numTriangles);
    ByteOrder::Store32(head + 32, tree->numSplits);
    if (!Stream::Write(stream, head, kHeadBytes))
        return nullptr;
    for (int32_t i = 0; i < tree->numSplits; ++i)
    {
        const CollisionTreeSplit& s = tree->splits[i];
        // Indices go out low byte first. The zeros hold the places of the two values, which are
        // stored just below.
        uint8_t bytes[16] = {
            s.leftNode.axis,  s.leftNode.type,  uint8_t(s.leftNode.index),  uint8_t(s.leftNode.index >> 8), 0, 0, 0, 0,
            s.rightNode.axis, s.rightNode.type, uint8_t(s.rightNode.index), uint8_t(s.rightNode.index >> 8)};
        StoreReal(bytes + 4, s.leftValue);
        StoreReal(bytes + 12, s.rightValue);
        if (!Stream::Write(stream, bytes, 16))
            return nullptr;
    }
    if (tree->flags & kCollisionTreeHasMap)
    {
        std::vector<uint8_t> map(2 * size_t(tree->numTriangles));
        for (int32_t p = 0; p < tree->numTriangles; ++p)
        {
            map[2 * size_t(p)] = uint8_t(tree->map[p]);
            map[2 * size_t(p) + 1] = uint8_t(tree->map[p] >> 8);
        }
        // A mapped tree of no triangles writes nothing here.
        if (!map.empty() && !Stream::Write(stream, map.data(), uint32_t(map.size())))
            return nullptr;
    }
    return tree;
}

// Expects the header of the collision tree chunk to have been read already. Null stands for both a
// failed and a dropped tree, and map entries are not checked against any owner, so the caller must
// know that they fit.
CollisionTree* CollisionTree::StreamRead(Stream* stream)
{
    Budget in(stream, UINT32_MAX);
    CollisionTree* tree = nullptr;
    ReadBody(in, kAnyOwner, &tree);
    return tree;
}

// A null result with *dropped set means the tree was unusable, and its data may be partly unread;
// null with it clear means the read failed or memory ran out.
CollisionTree* CollisionTree::ConvertOld(Stream* stream, int32_t numTriangles, int32_t numSplits, const BBox* box,
                                         int32_t* dropped)
{
    Budget in(stream, UINT32_MAX);
    CollisionTree* tree = nullptr;
    *dropped = ConvertOldBody(in, numTriangles, numSplits, box, kAnyOwner, &tree) == ReadResult::kDropped;
    return tree;
}

// ---- Extension callbacks --------------------------------------------------------------------------

Stream* CollisionTree::StreamReadExtension(Stream* stream, int32_t length, void* object, int32_t offset, int32_t)
{
    // The old tree goes first, so a second extension on the same object leaks nothing and an early
    // failure leaves the slot null.
    CollisionTree** slot = TreeSlot(object, offset);
    Destroy(*slot);
    *slot = nullptr;
    Budget in(stream, uint32_t(length < 0 ? 0 : length));
    uint32_t version = 0;
    if (!in.Word(&version))
        return nullptr;
    int32_t owner = OwnerTriangles(object);
    CollisionTree* tree = nullptr;
    ReadResult result;
    // The first word serves two layouts. From kOldestTreeVersion up it is a version and a chunk
    // follows; below that it is a leaf count, so 5 means 5 leaves and 4 splits.
    if (version >= kOldestTreeVersion)
    {
        uint32_t size = 0;
        // The whole body is charged to the outer budget at once, because the reads that follow are
        // counted by a budget of their own.
        if (!in.FindChunk(kChunkCollisionTree, &size) || !in.Take(size))
            return nullptr;
        Budget body(stream, size);
        result = ReadBody(body, owner, &tree);
        if (result != ReadResult::kFailed && !body.SkipRest())
            result = ReadResult::kFailed;
    }
    else
    {
        uint32_t numTriangles = 0;
        if (!in.Word(&numTriangles))
            return nullptr;
        BBox box = {};
        if (*static_cast<const uint8_t*>(object) == Geometry::kObjectType)
        {
            const auto* geometry = static_cast<const Geometry*>(object);
            if (geometry->morphTargets)
            {
                // The older layout stores no box, so a geometry gets the cube around its first
                // bounding sphere: centre (1, 2, 3) with radius 2 spans (-1, 0, 1) to (3, 4, 5).
                // Without morph targets the box stays zero.
                const Sphere& s = geometry->morphTargets[0].boundingSphere;
                box = {{s.centre.x + s.radius, s.centre.y + s.radius, s.centre.z + s.radius},
                       {s.centre.x - s.radius, s.centre.y - s.radius, s.centre.z - s.radius}};
            }
        }
        else
            box = static_cast<const WorldSector*>(object)->tightBox;
        // The first word is the leaf count: a tree of none is no tree.
        int32_t numSplits = version == 0 ? -1 : int32_t(version - 1);
        // A count beyond 16 bits becomes -1 instead of being converted, which the converter drops
        // as a bad tree.
        int32_t triangles = numTriangles > 0xFFFF ? -1 : int32_t(numTriangles);
        result = ConvertOldBody(in, triangles, numSplits, &box, owner, &tree);
    }
    if (result == ReadResult::kFailed)
        return nullptr;
    // A dropped tree leaves its data unread: skip to the end so the owner reads on in step.
    if (!in.SkipRest())
    {
        Destroy(tree);
        return nullptr;
    }
    *slot = tree;
    return stream;
}

Stream* CollisionTree::StreamWriteExtension(Stream* stream, int32_t, const void* object, int32_t offset, int32_t)
{
    // An object without a tree writes nothing, in step with the size of 0 that StreamSizeExtension
    // gives.
    const CollisionTree* tree = *TreeSlot(object, offset);
    if (!tree)
        return stream;
    uint8_t version[4];
    // The reader chooses the layout by this word, so it must not be below kOldestTreeVersion when
    // a chunk follows.
    ByteOrder::Store32(version, uint32_t(Engine::GetVersion()));
    if (!Stream::Write(stream, version, 4) || !StreamWrite(tree, stream))
        return nullptr;
    return stream;
}

int32_t CollisionTree::StreamSizeExtension(const void* object, int32_t offset, int32_t)
{
    const CollisionTree* tree = *TreeSlot(object, offset);
    // The 16 is the version word plus the outer chunk header, 4 + 12. The 86-byte body above thus
    // makes 102.
    return tree ? StreamGetSize(tree) + 16 : 0;
}

void* CollisionTree::ConstructExtension(void* object, int32_t offset, int32_t)
{
    *TreeSlot(object, offset) = nullptr;
    return object;
}

// Clearing the slot after the free keeps a later destroy or replacement from freeing the tree
// twice.
void* CollisionTree::DestroyExtension(void* object, int32_t offset, int32_t)
{
    CollisionTree** slot = TreeSlot(object, offset);
    Destroy(*slot);
    *slot = nullptr;
    return object;
}

// ---- The plug-in ------------------------------------------------------------------------------------

int32_t Collision::Attach()
{
    sRegistered = Offsets{};
    sRegistered.engine = Engine::RegisterPlugin(4, kCollisionPluginId, EngineOpen, EngineClose);
    if (sRegistered.engine < 0)
        return 0;
    sRegistered.atomic = Atomic::RegisterPlugin(4, kCollisionPluginId, InitAtomicStamp, nullptr, nullptr);
    if (sRegistered.atomic < 0)
        return 0;
    // The slot holds a pointer, so its size follows the platform, while the two stamps are 4 bytes
    // everywhere.
    const auto slot = int32_t(sizeof(CollisionTree*));
    sRegistered.sector = WorldSector::RegisterPlugin(slot, kCollisionPluginId, CollisionTree::ConstructExtension,
                                                     CollisionTree::DestroyExtension, nullptr);
    if (sRegistered.sector < 0 ||
        WorldSector::RegisterPluginStream(kCollisionPluginId, CollisionTree::StreamReadExtension,
                                          CollisionTree::StreamWriteExtension, CollisionTree::StreamSizeExtension) < 0)
        return 0;
    sRegistered.geometry = Geometry::RegisterPlugin(slot, kCollisionPluginId, CollisionTree::ConstructExtension,
                                                    CollisionTree::DestroyExtension, nullptr);
    if (sRegistered.geometry < 0 ||
        Geometry::RegisterPluginStream(kCollisionPluginId, CollisionTree::StreamReadExtension,
                                       CollisionTree::StreamWriteExtension, CollisionTree::StreamSizeExtension) < 0)
        return 0;
    return 1;
}

// Starts the engine's query stamp at zero and publishes the offsets, which turns the accessors on.
void* Collision::EngineOpen(void* engine, int32_t offset, int32_t)
{
    ++sOpenCount;
    *static_cast<uint32_t*>(Engine::Block(static_cast<Engine*>(engine), offset)) = 0;
    sEngineOffset = offset;
    sAtomicOffset = sRegistered.atomic;
    sSectorOffset = sRegistered.sector;
    sGeometryOffset = sRegistered.geometry;
    return engine;
}

void* Collision::EngineClose(void* engine, int32_t, int32_t)
{
    // With two engines open, the first close leaves the offsets in place and the second clears
    // them. The test for a positive count keeps an unmatched close from taking it below zero.
    if (sOpenCount > 0 && --sOpenCount == 0)
        sEngineOffset = sAtomicOffset = sSectorOffset = sGeometryOffset = -1;
    return engine;
}

void* Collision::InitAtomicStamp(void* atomic, int32_t offset, int32_t)
{
    *reinterpret_cast<uint32_t*>(static_cast<char*>(atomic) + offset) = 0;
    return atomic;
}

// Null can mean that the plug-in is not active or that the sector has no tree; callers cannot tell
// which.
CollisionTree* Collision::GetSectorTree(const WorldSector* sector)
{
    return sSectorOffset < 0 ? nullptr : *TreeSlot(sector, sSectorOffset);
}

CollisionTree* Collision::GetGeometryTree(const Geometry* geometry)
{
    return sGeometryOffset < 0 ? nullptr : *TreeSlot(geometry, sGeometryOffset);
}

// Takes ownership of the tree in every case: it is destroyed even when the call fails, so the
// caller must not use it after a null result. Passing null removes the present tree.
WorldSector* Collision::SetSectorTree(WorldSector* sector, CollisionTree* tree)
{
    if (sSectorOffset < 0)
    {
        CollisionTree::Destroy(tree);
        return nullptr;
    }
    CollisionTree** slot = TreeSlot(sector, sSectorOffset);
    // Setting the tree that is already there must not free it.
    if (*slot != tree)
        CollisionTree::Destroy(*slot);
    *slot = tree;
    return sector;
}

// Ownership follows the same rules as in SetSectorTree.
Geometry* Collision::SetGeometryTree(Geometry* geometry, CollisionTree* tree)
{
    if (sGeometryOffset < 0)
    {
        CollisionTree::Destroy(tree);
        return nullptr;
    }
    CollisionTree** slot = TreeSlot(geometry, sGeometryOffset);
    if (*slot != tree)
        CollisionTree::Destroy(*slot);
    *slot = tree;
    return geometry;
}

// The pointer leads into the current engine's block, so it should be fetched again after a change
// of engine.
uint32_t* Collision::QueryStamp()
{
    if (sEngineOffset < 0)
        return &sSpareQueryStamp;
    return static_cast<uint32_t*>(Engine::Block(Engine::Current(), sEngineOffset));
}

uint32_t* Collision::AtomicStamp(Atomic* atomic)
{
    if (sAtomicOffset < 0)
    {
        // All atomics share this one word, so it is cleared on each call; otherwise the stamp left
        // for one atomic would be seen on the next.
        sSpareAtomicStamp = 0;
        return &sSpareAtomicStamp;
    }
    return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(atomic) + sAtomicOffset);
}

int32_t Collision::GetOpenCount()
{
    return sOpenCount;
}
