// Geometry: creation with its arrays in one block and its morph targets in a second,
// reference counting, locking and the mesh header built when it is unlocked, and the
// geometry and mesh modules.
#include "geometry.h"

#include "bbox.h"
#include "engine.h"
#include "freelist.h"
#include "memory.h"
#include "resourcearena.h"
#include "world_local.h"
#include "worldd3d9.h"

#include <cmath>
#include <cstring>

namespace
{

// Builds geometries from two memory blocks and keeps their mesh headers in step with their
// triangles. The first block holds the geometry, its plug-in data, colours, texture coordinates
// and triangles; the second holds the morph target records followed by their vertices, and can be
// resized on its own. Callers edit between Lock and Unlock: locking the triangles drops the mesh
// header, and Unlock sorts the triangles into a new one through a MeshBuilder. The mesh module
// keeps the header serial counter and the primitive tables in an engine block, which its Open must
// set up first.
constexpr uint32_t kGeometryHint = kMemoryHintObject | 0xF;
constexpr uint32_t kMorphHint = kMemoryHintObject | 0xF;
constexpr uint32_t kMorphResizeHint = kMemoryHintResize | kMemoryHintObject | 0xF;

// Create takes the size of the first block from here, so plug-ins have to be registered before the
// geometries that should carry their data.
PluginRegistry sRegistry = PluginRegistry::Initial(int32_t(sizeof(Geometry)));
int32_t sGeometryOpenCount = 0;

/// Mesh module state (engine block 1282).
struct MeshModuleBlock
{
    uint16_t nextSerial;
    int32_t primitiveOfFlags[32];
    uint32_t flagsOfPrimitive[8];
};

MeshModuleBlock* sMesh = nullptr;
int32_t sMeshOpenCount = 0;
// Shared by geometries that have no meshes of their own, so its fields must stay 0.
MeshHeader sEmptyHeader = {};

// Rounds up to a multiple of 8: 28 becomes 32, and 32 stays 32.
size_t Align(size_t n)
{
    return (n + 7) & ~size_t(7);
}

// A count in bits 16 to 23 wins over the two texture flags: 0x00030004 gives 3 sets, while 0x4
// alone gives 1.
int32_t TexCoordSets(uint32_t format)
{
    if (format & 0x00FF0000)
        return int32_t((format >> 16) & 0xFF);
    if (format & kGeometryTextured2)
        return 2;
    return (format & kGeometryTextured) ? 1 : 0;
}

// Bytes of vertex data for one morph target, positions and normals together. It is 0 for native
// geometry, whose targets then keep null pointers.
size_t TargetVertexBytes(const Geometry* geometry)
{
    if ((geometry->flags & kGeometryNative) || geometry->numVertices == 0)
        return 0;
    size_t perVertex = (geometry->flags & kGeometryNormals) ? 2 * sizeof(Vector) : sizeof(Vector);
    return size_t(geometry->numVertices) * perVertex;
}

// Derives every target's pointers from the start of the block: all records first, then for each
// target its positions followed by its normals. AddMorphTargets relies on exactly this layout when
// it moves and clears data.
void SetTargetPointers(Geometry* geometry)
{
    size_t count = size_t(geometry->numMorphTargets);
    auto* data = reinterpret_cast<uint8_t*>(geometry->morphTargets) + Align(count * sizeof(MorphTarget));
    bool vertices = TargetVertexBytes(geometry) != 0;
    for (size_t i = 0; i < count; ++i)
    {
        MorphTarget& target = geometry->morphTargets[i];
        target.positions = nullptr;
        target.normals = nullptr;
        if (!vertices)
            continue;
        target.positions = reinterpret_cast<Vector*>(data);
        data += size_t(geometry->numVertices) * sizeof(Vector);
        if (geometry->flags & kGeometryNormals)
        {
            target.normals = reinterpret_cast<Vector*>(data);
            data += size_t(geometry->numVertices) * sizeof(Vector);
        }
    }
}

} // namespace

// ---- Geometries ----------------------------------------------------------------------------------

Geometry* Geometry::Create(int32_t numVertices, int32_t numTriangles, uint32_t format)
{
    if (numVertices < 0 || numTriangles < 0)
        return nullptr;
    if (numVertices > kGeometryMaxVertices)
    {
        WorldError(kWorldErrTooManyVertices);
        return nullptr;
    }
    int32_t sets = TexCoordSets(format);
    if (sets > kGeometryMaxTexCoordSets)
    {
        WorldError(kErrBadArgument);
        return nullptr;
    }
    // The mask 0x7B leaves out both texture flags, which are set again from the number of sets so
    // that they always agree with it. Format 0x00030010 has 3 sets and becomes 0x90; the count
    // itself is kept in numTexCoordSets.
    uint32_t flags = (format & 0x7B) | (sets == 1 ? kGeometryTextured : 0) | (sets >= 2 ? kGeometryTextured2 : 0) |
                     (format & 0x0F000000);
    bool arrays = !(flags & kGeometryNative);
    size_t size = size_t(sRegistry.size);
    size_t prelitOffset = size, texOffset = size, triOffset = size;
    if (arrays)
    {
        if ((flags & kGeometryPrelit) && numVertices)
            size += size_t(numVertices) * sizeof(Rgba);
        texOffset = size;
        size += size_t(sets) * size_t(numVertices) * sizeof(TexCoords);
        triOffset = size;
        size += size_t(numTriangles) * sizeof(Triangle);
    }
    auto* block = static_cast<uint8_t*>(Memory::Allocate(size, kGeometryHint));
    if (!block)
    {
        WorldError(kErrNoMemory);
        return nullptr;
    }
    // Only the geometry and its plug-in data are cleared. The colours and texture coordinates
    // behind them are left for the caller to fill.
    std::memset(block, 0, size_t(sRegistry.size));
    auto* geometry = reinterpret_cast<Geometry*>(block);
    geometry->type = kObjectType;
    geometry->flags = flags;
    geometry->refCount = 1;
    geometry->numTriangles = numTriangles;
    geometry->numVertices = numVertices;
    geometry->numTexCoordSets = sets;
    MaterialList::Init(&geometry->materials);
    if (arrays)
    {
        if ((flags & kGeometryPrelit) && numVertices)
            geometry->prelit = reinterpret_cast<Rgba*>(block + prelitOffset);
        for (int32_t s = 0; s < sets; ++s)
            geometry->texCoords[s] =
                reinterpret_cast<TexCoords*>(block + texOffset + size_t(s) * size_t(numVertices) * sizeof(TexCoords));
        if (numTriangles)
            geometry->triangles = reinterpret_cast<Triangle*>(block + triOffset);
        // Material -1 keeps a triangle out of the meshes until SetTriangleMaterial gives it one.
        for (int32_t t = 0; t < numTriangles; ++t)
            geometry->triangles[t] = {{0, 0, 0}, -1};
    }
    // Needs flags, numVertices and the zeroed numMorphTargets to be in place already, as the size
    // of the second block follows from them.
    if (AddMorphTargets(geometry, 1) < 0)
    {
        Memory::Free(block);
        return nullptr;
    }
    if (!PluginRegistry::InitObject(&sRegistry, geometry))
    {
        Memory::Free(geometry->morphTargets);
        Memory::Free(block);
        return nullptr;
    }
    return geometry;
}

// The shared empty header counts as a mesh header, so Unlock returns at once and Destroy does not
// free it.
Geometry* Geometry::CreateEmptyWithRadius(float radius)
{
    Geometry* geometry = Create(0, 0, 0);
    if (!geometry)
        return nullptr;
    geometry->morphTargets[0].boundingSphere = {{0, 0, 0}, radius};
    geometry->meshHeader = MeshHeader::Empty();
    return geometry;
}

int32_t Geometry::Destroy(Geometry* geometry)
{
    if (geometry->refCount > 1)
    {
        --geometry->refCount;
        return 1;
    }
    if (geometry->instanceData)
        ResourceArena::Free(geometry->instanceData);
    // Has to happen while the geometry still exists, so that the instance list keeps no pointer to
    // freed memory.
    InstanceList::RemoveGeometry(geometry);
    geometry->lockedSinceInstance = kGeometryLockAll;
    if (geometry->meshHeader)
        MeshHeader::Destroy(geometry->meshHeader);
    geometry->meshHeader = nullptr;
    // Plug-in destructors run before the morph targets and materials are released and can still
    // read them; the mesh header is already gone.
    PluginRegistry::DeinitObject(&sRegistry, geometry);
    Memory::Free(geometry->morphTargets);
    MaterialList::Deinit(&geometry->materials);
    // Colours, texture coordinates and triangles lie in this block and go with it.
    Memory::Free(geometry);
    return 1;
}

Geometry* Geometry::AddRef(Geometry* geometry)
{
    ++geometry->refCount;
    return geometry;
}

// Grows the second block and returns the index of the first new target. The block may move, so
// MorphTarget, position and normal pointers taken earlier must be fetched again afterwards.
int32_t Geometry::AddMorphTargets(Geometry* geometry, int32_t count)
{
    if (count < 1)
        return -1;
    int32_t old = geometry->numMorphTargets;
    size_t vertexBytes = TargetVertexBytes(geometry);
    size_t total = size_t(old) + size_t(count);
    size_t size = Align(total * sizeof(MorphTarget)) + total * vertexBytes;
    uint8_t* block;
    if (geometry->morphTargets)
    {
        block = static_cast<uint8_t*>(Memory::Reallocate(geometry->morphTargets, size, kMorphResizeHint));
        if (!block)
        {
            WorldError(kErrNoMemory);
            return -1;
        }
        // The vertex data moves up behind the new records.
        size_t oldRecords = Align(size_t(old) * sizeof(MorphTarget));
        // Must run before the new records are written, as they land where the old vertices began.
        // With 28-byte records, going from one target to two moves the vertices from offset 32 to
        // 56; the ranges can overlap, hence memmove.
        std::memmove(block + Align(total * sizeof(MorphTarget)), block + oldRecords, size_t(old) * vertexBytes);
    }
    else
    {
        block = static_cast<uint8_t*>(Memory::Allocate(size, kMorphHint));
        if (!block)
        {
            WorldError(kErrNoMemory);
            return -1;
        }
    }
    geometry->morphTargets = reinterpret_cast<MorphTarget*>(block);
    geometry->numMorphTargets = int32_t(total);
    SetTargetPointers(geometry);
    for (size_t i = size_t(old); i < total; ++i)
    {
        geometry->morphTargets[i].parent = geometry;
        geometry->morphTargets[i].boundingSphere = {};
        // One call clears the normals too, as they directly follow the positions.
        if (vertexBytes)
            std::memset(geometry->morphTargets[i].positions, 0, vertexBytes);
    }
    return old;
}

// Lock bits add up over several calls. Without the triangle bit the mesh header stays and Unlock
// has nothing to rebuild.
Geometry* Geometry::Lock(Geometry* geometry, uint16_t lockBits)
{
    geometry->lockedSinceInstance |= lockBits;
    if ((lockBits & kGeometryLockTriangles) && geometry->meshHeader)
    {
        MeshHeader::Destroy(geometry->meshHeader);
        geometry->meshHeader = nullptr;
    }
    return geometry;
}

// On failure the mesh header stays null, so the call can be repeated.
Geometry* Geometry::Unlock(Geometry* geometry)
{
    if (geometry->meshHeader)
        return geometry;
    MeshBuilder* builder = MeshBuilder::Create(geometry->numTriangles);
    if (!builder)
        return nullptr;
    // Without materials or triangles the builder stays empty, and a header is still built from it.
    if (geometry->materials.count > 0 && geometry->triangles)
        MeshBuilder::AddTriangles(builder, geometry->triangles, geometry->numTriangles, &geometry->materials, 0);
    MeshHeader* header = MeshBuilder::BuildHeader(builder, geometry->flags & kGeometryTriStrip);
    if (!header)
    {
        // BuildHeader destroys the builder only when it succeeds.
        MeshBuilder::Destroy(builder);
        return nullptr;
    }
    geometry->meshHeader = header;
    return geometry;
}

// The mesh header does not follow this change by itself. The triangles have to be locked first and
// unlocked afterwards, since Unlock keeps a header that already exists.
Geometry* Geometry::SetTriangleVertices(Geometry* geometry, Triangle* triangle, uint16_t v0, uint16_t v1, uint16_t v2)
{
    triangle->vertex[0] = v0;
    triangle->vertex[1] = v1;
    triangle->vertex[2] = v2;
    return geometry;
}

Geometry* Geometry::SetTriangleMaterial(Geometry* geometry, Triangle* triangle, Material* material)
{
    if (!material)
    {
        triangle->material = -1;
        return geometry;
    }
    // A material already in the list is reused, so triangles that share it share one index and can
    // be grouped together.
    int32_t index = MaterialList::FindMaterialIndex(&geometry->materials, material);
    if (index < 0)
        index = MaterialList::AppendMaterial(&geometry->materials, material);
    if (index < 0)
        return nullptr;
    triangle->material = int16_t(index);
    return geometry;
}

// Stops early when the callback returns null; the geometry is returned either way.
Geometry* Geometry::ForAllMaterials(Geometry* geometry, MaterialCallback callback, void* data)
{
    for (int32_t i = 0; i < geometry->materials.count; ++i)
        if (!callback(geometry->materials.materials[i], data))
            break;
    return geometry;
}

// Centres the sphere on the bounding box and reaches to the farthest vertex, which need not give
// the smallest sphere. Vertices at x = 0 and x = 2 give centre 1 and radius 1.001. The result goes
// to sphere only; the target's own boundingSphere is unchanged.
const MorphTarget* MorphTarget::CalcBoundingSphere(const MorphTarget* target, Sphere* sphere)
{
    const Geometry* geometry = target->parent;
    int32_t n = geometry->numVertices;
    if (n == 0 || !target->positions)
    {
        *sphere = {};
        return target;
    }
    BBox box;
    BBox::Calculate(&box, target->positions, n);
    Vector c = {(box.sup.x + box.inf.x) * 0.5f, (box.sup.y + box.inf.y) * 0.5f, (box.sup.z + box.inf.z) * 0.5f};
    float largest = 0.0f;
    for (int32_t i = 0; i < n; ++i)
    {
        const Vector& p = target->positions[i];
        float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
        // Squared distances are compared, so one square root at the end is enough. The extra 0.1%
        // there keeps the farthest vertex inside despite rounding.
        largest = std::fmax(largest, dx * dx + dy * dy + dz * dz);
    }
    *sphere = {c, std::sqrt(largest) * 1.001f};
    return target;
}

int32_t Geometry::RegisterPlugin(int32_t size, int32_t pluginId, PluginConstructor constructor,
                                 PluginDestructor destructor, PluginCopy copy)
{
    return PluginRegistry::Register(&sRegistry, size, pluginId, constructor, destructor, copy);
}

int32_t Geometry::RegisterPluginStream(int32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                       PluginStreamSize size)
{
    return PluginRegistry::SetStreamCallbacks(&sRegistry, pluginId, read, write, size);
}

int32_t Geometry::GetPluginOffset(int32_t pluginId)
{
    return PluginRegistry::GetPluginOffset(&sRegistry, pluginId);
}

PluginRegistry* Geometry::Registry()
{
    return &sRegistry;
}

void* GeometryModule::Open(void* engine, int32_t, int32_t)
{
    ++sGeometryOpenCount;
    return engine;
}

void* GeometryModule::Close(void* engine, int32_t, int32_t)
{
    --sGeometryOpenCount;
    return engine;
}

// ---- Mesh headers -------------------------------------------------------------------------------------

MeshHeader* MeshHeader::Empty()
{
    return &sEmptyHeader;
}

int32_t MeshHeader::Destroy(MeshHeader* header)
{
    // Known by its address: a list read or built with no meshes has the shared one's values,
    // and its serial wraps to 0 once every 65,536 lists.
    if (header && header != &sEmptyHeader)
        Memory::Free(header);
    return 1;
}

// The meshes are found directly behind the header, without using firstMeshOffset. A null from the
// callback ends the walk.
MeshHeader* MeshHeader::ForAllMeshes(MeshHeader* header, Callback callback, void* data)
{
    Mesh* meshes = Meshes(header);
    for (uint32_t i = 0; i < header->numMeshes; ++i)
        if (!callback(&meshes[i], header, data))
            break;
    return header;
}

// ---- The mesh module ------------------------------------------------------------------------------------

int32_t MeshModule::BlockSize()
{
    return int32_t(sizeof(MeshModuleBlock));
}

// Counts from 1 and wraps from 65535 to 0. It also gives 0 while the module is closed.
uint16_t MeshModule::NextSerial()
{
    if (!sMesh)
        return 0;
    return sMesh->nextSerial++;
}

// Only the low five flag bits count, which keeps the index inside the 32 entries. Combinations
// that Open does not fill, such as 3, give 0.
int32_t MeshModule::PrimitiveType(uint32_t flags)
{
    return sMesh ? sMesh->primitiveOfFlags[flags & 0x1F] : 0;
}

// Each call clears the block and restarts the serial numbers at 1.
void* MeshModule::Open(void* engine, int32_t offset, int32_t)
{
    auto* block = static_cast<MeshModuleBlock*>(Engine::Block(static_cast<Engine*>(engine), offset));
    std::memset(block, 0, sizeof(*block));
    block->nextSerial = 1;
    block->primitiveOfFlags[0] = 3;
    block->primitiveOfFlags[1] = 4;
    block->primitiveOfFlags[2] = 5;
    block->primitiveOfFlags[4] = 1;
    block->primitiveOfFlags[8] = 2;
    block->primitiveOfFlags[16] = 6;
    // The inverse of the table above, for primitives 1 to 6: flags 4 map to primitive 1, so entry
    // 1 holds 4. Entries 0 and 7 stay 0.
    const uint32_t back[6] = {4, 8, 0, 1, 2, 16};
    for (int i = 0; i < 6; ++i)
        block->flagsOfPrimitive[i + 1] = back[i];
    sMesh = block;
    ++sMeshOpenCount;
    return engine;
}

void* MeshModule::Close(void* engine, int32_t, int32_t)
{
    // The block lies in the engine's memory, so the last Close only forgets the pointer.
    if (--sMeshOpenCount == 0)
        sMesh = nullptr;
    return engine;
}
