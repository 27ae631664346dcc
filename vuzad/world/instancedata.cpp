// Instance data: creation of the index side and the draw records, destruction of the device
// objects, the index helpers of meshes, and the default fixed-function render callback.
#include "instancedata.h"

#include "camera.h"
#include "clump.h"
#include "d3d9device.h"
#include "d3d9raster.h"
#include "d3d9renderstate.h"
#include "d3d9vertexbuffer.h"
#include "engine.h"
#include "geometry.h"
#include "material.h"
#include "memory.h"
#include "pipeline.h"
#include "resourcearena.h"
#include "texture.h"
#include "world.h"
#include "world_local.h"
#include "worldd3d9.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{

// Turns a mesh header into Direct3D 9 draw data and draws it with the fixed-function pipeline.
// InstanceData::Create lays a header and one record per mesh in a single resource entry, fills the
// index buffer, and then hands the header to the instance callback. DefaultRender binds the
// streams, indices and declaration once and walks the records in one of two loops, chosen by the
// lighting state and the prelit flag. Both loops set state first, flush it, and then draw.
// InstanceData::Destroy gives the device objects back and relies on null pointers to know what was
// never made.
constexpr uint32_t kInstanceHint = 0x3050D;

// Engine primitive types.
constexpr int32_t kPrimLineList = 1;
constexpr int32_t kPrimPolyLine = 2;
constexpr int32_t kPrimTriList = 3;
constexpr int32_t kPrimTriStrip = 4;
constexpr int32_t kPrimTriFan = 5;
constexpr int32_t kPrimPointList = 6;

size_t BlockSize(uint32_t meshCount)
{
    return sizeof(InstanceHeader) + size_t(meshCount) * sizeof(InstanceMesh);
}

// Six indices make 2 triangles as a list and 4 as a strip. Since n is unsigned, the short cases
// are tested before the subtraction, which would otherwise wrap to a huge count.
uint32_t PrimitiveCount(uint32_t primitiveType, uint32_t n)
{
    // Empty meshes draw nothing: the strip and fan forms would otherwise go negative.
    switch (primitiveType)
    {
    case D3DPT_LINELIST:
        return n / 2;
    case D3DPT_LINESTRIP:
        return n >= 1 ? n - 1 : 0;
    case D3DPT_TRIANGLELIST:
        return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return n >= 2 ? n - 2 : 0;
    default:
        return 0;
    }
}

// Strips repeat a vertex to join separate pieces; the triangles this yields have no area and can
// be dropped.
bool Degenerate(uint16_t a, uint16_t b, uint16_t c)
{
    return a == b || b == c || a == c;
}

// Triangles a strip holds once the degenerate ones are left out: what a conversion writes.
uint32_t StripTriangles(const uint16_t* strip, uint32_t length)
{
    uint32_t count = 0;
    // The strip 0 1 2 2 3 has three windows, of which only 0 1 2 counts. The test must stay the
    // same as in Mesh::StripToList, because the index buffer is sized by this result. Writing i +
    // 2 < length also keeps strips shorter than three from wrapping.
    for (uint32_t i = 0; i + 2 < length; ++i)
        if (!Degenerate(strip[i], strip[i + 1], strip[i + 2]))
            ++count;
    return count;
}

// Three compare and swap steps are enough for three values: 9 4 1 becomes 4 9 1, then 4 1 9, then
// 1 4 9. The input keeps its order.
void Sort3(const uint16_t* t, uint16_t* out)
{
    out[0] = t[0];
    out[1] = t[1];
    out[2] = t[2];
    if (out[0] > out[1])
        std::swap(out[0], out[1]);
    if (out[1] > out[2])
        std::swap(out[1], out[2]);
    if (out[0] > out[1])
        std::swap(out[0], out[1]);
}

InstanceHeader* HeaderOf(ResourceEntry* entry)
{
    return static_cast<InstanceHeader*>(ResourceEntry::Data(entry));
}

// Stage set-ups of the lit path; the first mesh compares with kSetupNone and always sets.
constexpr int32_t kSetupNone = -1;
// The set-ups are bits and can be joined: 3 means that texture and factor are both in use, which
// is the one case that needs stage 1.
constexpr int32_t kSetupTexture = 1;
constexpr int32_t kSetupFactor = 2;

void DisableStage1()
{
    D3D9RenderState::SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    D3D9RenderState::SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

void Stage(uint32_t stage, DWORD op, DWORD arg1, DWORD arg2, bool alpha)
{
    D3D9RenderState::SetStageOperation(stage, alpha, op, arg1, arg2);
}

// Changes only the stages that differ from the last set-up. Going from 1 to 3 leaves stage 0 alone
// and turns stage 1 on; from 3 to 1 it only turns stage 1 off; from 3 to 0 it sets stage 0 to the
// diffuse colour and turns stage 1 off. The caller must therefore pass the set-up that is really
// in force.
void ApplySetup(int32_t setup, int32_t last)
{
    const bool lastTextureFactor = last == (kSetupTexture | kSetupFactor);
    if (setup & kSetupTexture)
    {
        // kSetupNone is -1 and so has every bit set. Without the explicit comparison the first
        // textured mesh would find stage 0 seemingly set up already.
        if (last == kSetupNone || !(last & kSetupTexture))
        {
            Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, false);
            Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, true);
        }
        if (setup & kSetupFactor)
        {
            // Stage 0 is taken by texture times diffuse, so the factor is multiplied in by a
            // second stage.
            Stage(1, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR, false);
            Stage(1, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR, true);
        }
        else if (lastTextureFactor)
            DisableStage1();
        return;
    }
    if (setup & kSetupFactor)
    {
        Stage(0, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR, false);
        Stage(0, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR, true);
    }
    else
    {
        // SELECTARG2 passes its second argument through, so the first has no part in the result.
        Stage(0, D3DTOP_SELECTARG2, DWORD(-1), D3DTA_DIFFUSE, false);
        Stage(0, D3DTOP_SELECTARG2, DWORD(-1), D3DTA_DIFFUSE, true);
    }
    if (lastTextureFactor)
        DisableStage1();
}

void DrawMesh(const InstanceHeader* header, const InstanceMesh& mesh)
{
    if (mesh.primitiveCount == 0)
        return;
    IDirect3DDevice9* device = D3D9Device::GetDevice();
    if (!device)
        return;
    // Indices in the buffer count from the mesh's own lowest vertex, so the lowest index is 0 and
    // baseIndex moves them to the right place in the stream. Without an index buffer the same
    // field is the first vertex to draw. Create leaves it zero, so the instance callback has to
    // fill it in.
    if (header->indexBuffer)
        device->DrawIndexedPrimitive(D3DPRIMITIVETYPE(header->primitiveType), INT(mesh.baseIndex), 0, mesh.vertexCount,
                                     mesh.startIndex, mesh.primitiveCount);
    else
        device->DrawPrimitive(D3DPRIMITIVETYPE(header->primitiveType), mesh.baseIndex, mesh.primitiveCount);
}

bool HasTextureBit(uint32_t flags)
{
    return flags & (kGeometryTextured | kGeometryTextured2);
}

DWORD Argb(const Rgba& c)
{
    // Opaque red 0x11, green 0x22, blue 0x33 becomes 0xFF112233, the order Direct3D expects.
    return DWORD(c.alpha) << 24 | DWORD(c.red) << 16 | DWORD(c.green) << 8 | DWORD(c.blue);
}

// Draws objects that have neither lighting nor vertex colours. The colour comes from the black
// texture factor alone, so a texture matters only for its alpha, and textures without alpha aren't
// bound at all.
void RenderUnlit(InstanceHeader* header, uint32_t flags)
{
    DWORD dither = 0, shade = 0;
    // Dithering and shade mode are saved here and put back after the loop; the other states set
    // below stay as they are.
    D3D9RenderState::GetRenderState(D3DRS_DITHERENABLE, &dither);
    D3D9RenderState::GetRenderState(D3DRS_SHADEMODE, &shade);
    D3D9RenderState::SetVertexAlphaEnable(false);
    D3D9RenderState::SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000);
    D3D9RenderState::SetRenderState(D3DRS_DITHERENABLE, 0);
    D3D9RenderState::SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    D3D9RenderState::SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    D3D9RenderState::SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    D3D9RenderState::SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    D3D9RenderState::SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    D3D9RenderState::SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    D3D9RenderState::SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    D3D9RenderState::SetTexture(static_cast<const Texture*>(nullptr), 0);

    // Remembers whether stage 0 currently takes its alpha from a texture, so that the operation
    // changes only where meshes with and without alpha textures meet.
    bool textured = false;
    InstanceMesh* meshes = InstanceHeader::Meshes(header);
    for (uint32_t m = 0; m < header->meshCount; ++m)
    {
        const InstanceMesh& mesh = meshes[m];
        const Texture* texture = mesh.material ? mesh.material->texture : nullptr;
        if (HasTextureBit(flags) && texture && D3D9Raster::GetAlphaFlag(texture->raster))
        {
            D3D9RenderState::SetTexture(texture, 0);
            // The factor's alpha is 255, so modulating with it leaves the texture's alpha as it
            // is.
            if (!textured)
                D3D9RenderState::SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            textured = true;
        }
        else if (textured)
        {
            D3D9RenderState::SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
            D3D9RenderState::SetTexture(static_cast<const Texture*>(nullptr), 0);
            textured = false;
        }
        D3D9Device::SetVertexShader(mesh.vertexShader);
        // The flush has to follow the last state change for this mesh and come before its draw, or
        // the draw could run with the state of the mesh before.
        D3D9RenderState::Flush();
        DrawMesh(header, mesh);
    }
    D3D9RenderState::SetRenderState(D3DRS_DITHERENABLE, dither);
    D3D9RenderState::SetRenderState(D3DRS_SHADEMODE, shade);
}

void RenderLitOrPrelit(InstanceHeader* header, uint32_t flags, bool lighting)
{
    // Starting from the state in force avoids a needless change for the first mesh. It isn't
    // restored after the loop, so the last mesh's setting remains.
    bool vertexAlpha = D3D9RenderState::GetVertexAlphaEnable();
    int32_t last = kSetupNone;
    InstanceMesh* meshes = InstanceHeader::Meshes(header);
    for (uint32_t m = 0; m < header->meshCount; ++m)
    {
        const InstanceMesh& mesh = meshes[m];
        const Material* material = mesh.material;
        static const Rgba kWhite = {255, 255, 255, 255};
        const Rgba& colour = material ? material->colour : kWhite;

        // Blending is needed when either source of alpha can be below full: the material colour or
        // the mesh's vertices.
        const bool wantAlpha = colour.alpha != 255 || mesh.vertexAlpha;
        if (wantAlpha != vertexAlpha)
        {
            D3D9RenderState::SetVertexAlphaEnable(wantAlpha);
            vertexAlpha = wantAlpha;
        }

        // With lighting on, the material colour reaches the device through the surface properties
        // and the factor bit stays clear. Otherwise it becomes the texture factor, and only when
        // it isn't opaque white, as multiplying by white changes nothing.
        int32_t setup = 0;
        if (lighting)
        {
            static const SurfaceProperties kDefaultSurface = {1.0f, 1.0f, 1.0f};
            const SurfaceProperties& s = material ? material->surface : kDefaultSurface;
            const D3D9SurfaceProperties properties = {s.ambient, s.specular, s.diffuse};
            D3D9Device::SetSurfaceProperties(&properties, &colour, flags);
        }
        else if ((flags & kGeometryModulateMaterialColor) && Argb(colour) != 0xFFFFFFFF)
        {
            D3D9RenderState::SetRenderState(D3DRS_TEXTUREFACTOR, Argb(colour));
            setup |= kSetupFactor;
        }

        if (HasTextureBit(flags) && material && material->texture)
        {
            D3D9RenderState::SetTexture(material->texture, 0);
            setup |= kSetupTexture;
        }
        else
            D3D9RenderState::SetTexture(static_cast<const Texture*>(nullptr), 0);

        if (setup != last)
        {
            ApplySetup(setup, last);
            last = setup;
        }
        D3D9Device::SetVertexShader(mesh.vertexShader);
        D3D9RenderState::Flush();
        DrawMesh(header, mesh);
    }
    // Stage 1 is left on only by the combined set-up. It is turned off here so that whatever draws
    // next isn't multiplied by the last mesh's factor.
    if (last == (kSetupTexture | kSetupFactor))
        DisableStage1();
}

} // namespace

// An unknown type gives 0, for which PrimitiveCount also returns 0, so DrawMesh skips such meshes.
uint32_t D3D9PrimitiveType(int32_t engineType)
{
    switch (engineType)
    {
    case kPrimLineList:
        return D3DPT_LINELIST;
    case kPrimPolyLine:
        return D3DPT_LINESTRIP;
    case kPrimTriList:
        return D3DPT_TRIANGLELIST;
    case kPrimTriStrip:
        return D3DPT_TRIANGLESTRIP;
    case kPrimTriFan:
        return D3DPT_TRIANGLEFAN;
    case kPrimPointList:
        return D3DPT_POINTLIST;
    default:
        return 0;
    }
}

// ---- Mesh index helpers ---------------------------------------------------------------------------

int32_t Mesh::StripToList(uint16_t* destination, const uint16_t* strip, int32_t length, uint16_t offset)
{
    // Counts indices, not triangles. The destination needs room for three times what
    // StripTriangles gives for the same strip.
    int32_t written = 0;
    for (int32_t i = 0; i + 2 < length; ++i)
    {
        const uint16_t a = strip[i], b = strip[i + 1], c = strip[i + 2];
        if (Degenerate(a, b, c))
            continue;
        // Every second triangle of a strip has the opposite winding, so its outer corners are
        // swapped: 0 1 2 3 becomes 0 1 2 and 3 2 1. The parity comes from the position in the
        // strip, which still counts the skipped triangles; using the number written would flip
        // faces after a skip.
        const uint16_t first = (i & 1) ? c : a, last = (i & 1) ? a : c;
        destination[written++] = uint16_t(first - offset);
        destination[written++] = uint16_t(b - offset);
        destination[written++] = uint16_t(last - offset);
    }
    return written;
}

int32_t Mesh::CompareTriangles(const uint16_t* a, const uint16_t* b)
{
    // The corners are sorted in copies first, so 5 2 9 and 9 5 2 compare as equal. Differences of
    // 16-bit values fit easily in the 32-bit result.
    uint16_t sa[3], sb[3];
    Sort3(a, sa);
    Sort3(b, sb);
    for (int i = 0; i < 3; ++i)
        if (sa[i] != sb[i])
            return int32_t(sa[i]) - int32_t(sb[i]);
    return 0;
}

void Mesh::SortTriangles(uint16_t* indices, int32_t count)
{
    // Each element is a whole triangle of three indices. Triangles change places but keep their
    // corner order, and with it their winding.
    std::qsort(indices, size_t(count / 3), 3 * sizeof(uint16_t),
               [](const void* a, const void* b)
               { return Mesh::CompareTriangles(static_cast<const uint16_t*>(a), static_cast<const uint16_t*>(b)); });
}

void Mesh::GetIndexRange(const uint16_t* indices, int32_t count, uint32_t* range, uint32_t* minimum)
{
    // An empty mesh has no first index to start from, so it gets zero for both results.
    if (count <= 0)
    {
        *range = 0;
        *minimum = 0;
        return;
    }
    // The range counts both ends: indices 7 4 9 give a minimum of 4 and a range of 6. The full
    // span from 0 to 65535 gives 65536, which is why the range is wider than an index.
    uint16_t low = indices[0], high = indices[0];
    for (int32_t i = 1; i < count; ++i)
    {
        low = std::min(low, indices[i]);
        high = std::max(high, indices[i]);
    }
    *minimum = low;
    *range = uint32_t(high - low) + 1;
}

// ---- Instance data ----------------------------------------------------------------------------------

InstanceHeader* InstanceData::Header(ResourceEntry* entry)
{
    return HeaderOf(entry);
}

ResourceEntry* InstanceData::Create(void* object, void* owner, int32_t objectType, ResourceEntry** ownerReference,
                                    MeshHeader* meshHeader, InstanceCallback instance, int32_t keepOutsideArena)
{
    // From the allocation on, each failure below frees the entry before null is returned, so the
    // caller never gets half-built data.
    const uint32_t meshCount = meshHeader->numMeshes;
    const size_t size = BlockSize(meshCount);
    ResourceEntry* entry;
    if (keepOutsideArena)
    {
        // The entry and its data come from one allocation, the data following the entry.
        entry = static_cast<ResourceEntry*>(Memory::Allocate(sizeof(ResourceEntry) + size, kInstanceHint));
        if (!entry)
        {
            WorldError(kErrNoMemory);
            return nullptr;
        }
        // No links: nothing evicts it. The owner and its reference stay known so that
        // freeing it clears the reference and the destroy step finds the geometry.
        entry->link = {nullptr, nullptr};
        entry->size = size;
        entry->owner = owner;
        entry->reference = ownerReference;
        entry->destroy = InstanceData::Destroy;
        if (ownerReference)
            *ownerReference = entry;
    }
    else
    {
        entry = ResourceArena::Allocate(owner, ownerReference, size, InstanceData::Destroy);
        if (!entry)
            return nullptr;
    }

    InstanceHeader* header = HeaderOf(entry);
    // Zeroing comes before anything that can fail, so that Destroy finds null for an index buffer
    // or declaration that doesn't exist yet. It also clears the record fields that the loop below
    // doesn't set.
    std::memset(header, 0, size);
    header->serialNumber = meshHeader->serialNumber;
    header->meshCount = meshCount;

    const Mesh* meshes = MeshHeader::Meshes(meshHeader);
    const int32_t engineType = MeshModule::PrimitiveType(meshHeader->flags);
    const bool indexed = !(meshHeader->flags & kMeshHeaderUnindexed);
    bool convert = false;
    uint16_t* write = nullptr;
    header->primitiveType = D3D9PrimitiveType(engineType);
    if (indexed)
    {
        uint32_t total = 0;
        for (uint32_t m = 0; m < meshCount; ++m)
            total += meshes[m].numIndices;
        if (total)
        {
            // Strips become a list when the list is shorter. The list is sized by the
            // triangles the strips really hold, so that no count from elsewhere can make
            // the conversion write past the buffer.
            if (engineType == kPrimTriStrip && (objectType == kInstanceAtomic || objectType == kInstanceSector))
            {
                uint32_t triangles = 0;
                for (uint32_t m = 0; m < meshCount; ++m)
                    triangles += StripTriangles(meshes[m].indices, meshes[m].numIndices);
                // The strip 0 1 2 2 3 3 4 5 has 8 indices but only 2 real triangles, so a list
                // needs 6 and wins. A plain strip of 4 also holds 2 triangles and stays a strip.
                // If every triangle is degenerate, the total drops to 0 and no buffer is made.
                if (3 * triangles < total)
                {
                    convert = true;
                    total = 3 * triangles;
                    header->primitiveType = D3DPT_TRIANGLELIST;
                }
            }
            if (total)
            {
                if (!D3D9Device::CreateIndexBuffer(total, &header->indexBuffer))
                {
                    // Meshes without their indices would draw from nothing: fail the data.
                    ResourceArena::Free(entry);
                    return nullptr;
                }
                void* locked = nullptr;
                if (FAILED(header->indexBuffer->Lock(0, 0, &locked, 0)) || !locked)
                {
                    ResourceArena::Free(entry);
                    return nullptr;
                }
                // A non-null write pointer is what tells the record loop that there is a locked
                // buffer to fill.
                write = static_cast<uint16_t*>(locked);
                header->totalIndexCount = total;
            }
        }
    }

    InstanceMesh* records = InstanceHeader::Meshes(header);
    uint32_t indexPosition = 0, vertexPosition = 0;
    for (uint32_t m = 0; m < meshCount; ++m)
    {
        const Mesh& mesh = meshes[m];
        InstanceMesh& record = records[m];
        if (!indexed)
        {
            // Unindexed meshes use the vertices one after another, so meshes of 6 and 9 vertices
            // start at 0 and 6.
            record.vertexCount = mesh.numIndices;
            record.minimumVertex = vertexPosition;
            vertexPosition += mesh.numIndices;
        }
        else
            Mesh::GetIndexRange(mesh.indices, int32_t(mesh.numIndices), &record.vertexCount, &record.minimumVertex);
        record.material = mesh.material;
        // Unindexed meshes count their primitives by vertices. Indexed ones start from 0 and take
        // the number of indices written, so a mesh with no index buffer ends up with no
        // primitives.
        uint32_t n = indexed ? 0 : record.vertexCount;
        if (write)
        {
            record.startIndex = indexPosition;
            // Stored indices are relative to the mesh's lowest vertex: with a base of 10, index 12
            // is written as 2.
            const uint16_t base = uint16_t(record.minimumVertex);
            uint32_t written;
            if (convert)
                written = uint32_t(Mesh::StripToList(write, mesh.indices, int32_t(mesh.numIndices), base));
            else
            {
                for (uint32_t i = 0; i < mesh.numIndices; ++i)
                    write[i] = uint16_t(mesh.indices[i] - base);
                written = mesh.numIndices;
            }
            record.indexCount = written;
            // Only lists may be reordered, since the order of a strip's indices defines its
            // triangles. Sorting brings triangles with the same low vertices together, and it
            // applies to original lists as well as converted strips.
            if (header->primitiveType == D3DPT_TRIANGLELIST)
                Mesh::SortTriangles(write, int32_t(written));
            write += written;
            indexPosition += written;
            n = written;
        }
        record.primitiveCount = PrimitiveCount(header->primitiveType, n);
    }
    // The buffer is unlocked before the callback runs, because a failing callback leads to the
    // entry and its buffer being freed.
    if (header->indexBuffer && header->totalIndexCount)
        header->indexBuffer->Unlock();

    if (!instance(object, header, 0))
    {
        ResourceArena::Free(entry);
        return nullptr;
    }
    return entry;
}

void InstanceData::Destroy(ResourceEntry* entry)
{
    InstanceHeader* header = HeaderOf(entry);
    if (entry->owner)
    {
        // The type is read from the owner's first byte, so each kind of owner has to begin with
        // it. For owners other than atomics and geometries, geometry stays null and the instance
        // list isn't touched.
        const uint8_t type = *static_cast<const uint8_t*>(entry->owner);
        Geometry* geometry = nullptr;
        if (type == Atomic::kObjectType)
            geometry = static_cast<Atomic*>(entry->owner)->geometry;
        else if (type == Geometry::kObjectType)
            geometry = static_cast<Geometry*>(entry->owner);
        // Counts as dynamic when either stream has a vertex buffer that isn't managed; only then
        // is the geometry taken off the instance list.
        const bool dynamic = (header->streams[0].vertexBuffer && !header->streams[0].managed) ||
                             (header->streams[1].vertexBuffer && !header->streams[1].managed);
        if (geometry && dynamic)
            InstanceList::RemoveGeometry(geometry);
    }
    if (header->indexBuffer)
        D3D9Device::ReleaseObject(header->indexBuffer);
    header->indexBuffer = nullptr;
    if (header->vertexDeclaration)
        D3D9Device::DestroyVertexDeclaration(header->vertexDeclaration);
    header->vertexDeclaration = nullptr;
    // A managed buffer is handed back with its offset and its size in bytes, such as 32 * 100 =
    // 3200 for 100 vertices of stride 32. The stride and totalVertexCount must therefore still be
    // those the space was obtained with. Clearing the stream afterwards drops the stale pointer.
    for (InstanceStream& stream : header->streams)
    {
        // A dynamic buffer is given back by its owner even when a lost device took it.
        if (stream.managed && stream.vertexBuffer)
            D3D9VertexBuffer::Destroy(stream.stride, stream.stride * header->totalVertexCount, stream.vertexBuffer,
                                      stream.offset);
        else if (!stream.managed)
            D3D9DynamicVertexBuffer::Destroy(&stream.vertexBuffer);
        stream = {};
    }
}

// ---- The all-in-one node data -----------------------------------------------------------------------

void AllInOneNode::SetInstanceCallback(PipelineNode* node, InstanceCallback callback)
{
    // The callback lives in the node's private data, which must exist before any of these
    // accessors is called.
    static_cast<AllInOneNodeData*>(node->privateData)->instance = callback;
}

InstanceCallback AllInOneNode::GetInstanceCallback(PipelineNode* node)
{
    return static_cast<AllInOneNodeData*>(node->privateData)->instance;
}

void AllInOneNode::SetRenderCallback(PipelineNode* node, RenderCallback callback)
{
    static_cast<AllInOneNodeData*>(node->privateData)->render = callback;
}

// ---- Drawing ------------------------------------------------------------------------------------------

void AllInOneNode::SetClippingByFrustum(void* object, int32_t objectType)
{
    Engine* engine = Engine::Current();
    const Camera* camera = engine ? static_cast<const Camera*>(engine->currentCamera) : nullptr;
    // Without a camera nothing is known about the position, so clipping stays on.
    bool inside = false;
    if (camera)
    {
        if (objectType == kInstanceAtomic)
            inside = Camera::SphereWhollyInside(camera, Atomic::GetWorldBoundingSphere(static_cast<Atomic*>(object)));
        else
        {
            // The frustum walk drawing this sector for this camera knows the answer already.
            const auto* sector = static_cast<const WorldSector*>(object);
            // A negative answer means that the walk has no result for this sector and camera; only
            // then is the box tested.
            const int32_t known = FrustumWalkInside(camera, sector);
            inside = known >= 0 ? known != 0 : Camera::BoxWhollyInside(camera, &sector->box) != 0;
        }
    }
    // Clipping can be turned off only when the whole bounding volume is inside the frustum, as no
    // triangle can then cross its edge.
    D3D9RenderState::SetRenderState(D3DRS_CLIPPING, inside ? 0 : 1);
}

void AllInOneNode::DefaultRender(ResourceEntry* entry, void* object, int32_t objectType, uint32_t flags)
{
    InstanceHeader* header = HeaderOf(entry);
    // A pixel shader left bound by earlier drawing would replace the texture stages that both
    // render loops set up.
    if (D3D9Device::GetBindings()->pixelShader)
        D3D9Device::SetPixelShader(nullptr);
    SetClippingByFrustum(object, objectType);

    // With no index buffer the old binding may stay, because DrawMesh then uses the draw call
    // without indices.
    if (header->indexBuffer)
        D3D9Device::SetIndices(header->indexBuffer);
    D3D9StreamDescriptor streams{};
    for (int i = 0; i < 2; ++i)
        streams.streams[i] = {header->streams[i].vertexBuffer, header->streams[i].offset, header->streams[i].stride, 0};
    D3D9Device::SetStreams(&streams, int32_t(header->useOffsets));
    D3D9Device::SetVertexDeclaration(header->vertexDeclaration);

    DWORD lighting = 0;
    D3D9RenderState::GetRenderState(D3DRS_LIGHTING, &lighting);
    // With lighting off and no prelit colours there is no source of colour, which is the case
    // RenderUnlit draws in black. Either one is enough for the other loop.
    if (!lighting && !(flags & kGeometryPrelit))
        RenderUnlit(header, flags);
    else
        RenderLitOrPrelit(header, flags, lighting != 0);
}
