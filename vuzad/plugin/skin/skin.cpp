// The skin plug-in's attach, engine open and close, records, extensions, weight order,
// device evaluation and pipeline assignment. The stream layouts are in skinstream.cpp.
#include "skin.h"

#include "clump.h"
#include "d3d9device.h"
#include "engine.h"
#include "freelist.h"
#include "geometry.h"
#include "matfx.h"
#include "matrix.h"
#include "memory.h"
#include "pipeline.h"
#include "skinpipeline.h"

#include <cstring>
#include <utility>

namespace
{

// Used for what belongs to a single skin, its record and its data block; the hint below is for
// what the open plug-in holds once.
constexpr uint32_t kHintSkin = kMemoryHintObject | 0x116;
constexpr uint32_t kHintModule = kMemoryHintEngine | 0x116;
// One more than kMaxBones, so a skin with the full 255 bones still fits the shared palette.
constexpr int32_t kPaletteEntries = 256;
constexpr int32_t kPipelineSlots = 4;

// A refused registration leaves the offset of an earlier one in place.
int32_t Keep(int32_t* slot, int32_t offset)
{
    // Attach tests the returned value while the slot keeps its old one, so a second, refused
    // Attach does not cut off objects that already carry the extension.
    if (offset >= 0)
        *slot = offset;
    return offset;
}

// Opens nest: resources are made when this goes from 0 to 1 and released when it falls back to 0.
int32_t sOpenCount = 0;
int32_t sAtomicOffset = -1;
int32_t sGeometryOffset = -1;
// Geometries the world still holds at the stop are destroyed after this plug-in closes.
PluginPool sSkinList;
void* sPaletteBlock = nullptr;
Matrix* sPalette = nullptr;
Pipeline* sPipelines[kPipelineSlots] = {};
SkinDeviceCaps sCaps = {};

// The offset must already be registered: at -1 the address would lie one byte before the object.
// The callers in this file test it first. The const_cast lets the const getters share this helper.
SkinAtomicExtension* AtomicExt(const void* atomic)
{
    return reinterpret_cast<SkinAtomicExtension*>(const_cast<char*>(static_cast<const char*>(atomic)) + sAtomicOffset);
}

SkinGeometryExtension* GeometryExt(const void* geometry)
{
    return reinterpret_cast<SkinGeometryExtension*>(const_cast<char*>(static_cast<const char*>(geometry)) +
                                                    sGeometryOffset);
}

// Works from the offset handed in, not the static one, which Keep sets only after the registration
// has returned.
void* AtomicExtInit(void* object, int32_t offset, int32_t)
{
    reinterpret_cast<SkinAtomicExtension*>(static_cast<char*>(object) + offset)->hierarchy = nullptr;
    return object;
}

// A clone is driven by the same hierarchy.
void* AtomicExtCopy(void* destination, const void* source, int32_t offset, int32_t)
{
    *reinterpret_cast<SkinAtomicExtension*>(static_cast<char*>(destination) + offset) =
        *reinterpret_cast<const SkinAtomicExtension*>(static_cast<const char*>(source) + offset);
    return destination;
}

void* GeometryExtInit(void* object, int32_t offset, int32_t)
{
    reinterpret_cast<SkinGeometryExtension*>(static_cast<char*>(object) + offset)->skin = nullptr;
    return object;
}

// The extension owns its skin, so the skin goes with the geometry. Clearing the pointer keeps a
// second run from freeing the record twice, as Skin::Destroy accepts null.
void* GeometryExtDestroy(void* object, int32_t offset, int32_t)
{
    auto* ext = reinterpret_cast<SkinGeometryExtension*>(static_cast<char*>(object) + offset);
    Skin::Destroy(ext->skin);
    ext->skin = nullptr;
    return object;
}

// The kind only chooses among plug-ins that may be missing; the pipeline is the same.
int32_t PipelineKind(Atomic* atomic)
{
    // A negative offset means there is no such extension to read. Otherwise a non-zero word at
    // that offset in the atomic selects kind 2.
    const int32_t matfx = MatFx::GetAtomicOffset();
    if (matfx >= 0 && *reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(atomic) + matfx) != 0)
        return 2;
    return 1;
}

void* AtomicPostRead(void* object, int32_t, int32_t)
{
    auto* atomic = static_cast<Atomic*>(object);
    // The skin may have come from the geometry's own extension or from AtomicStreamRead; both
    // leave it on the geometry, so one test covers them. Atomics without a skin keep the pipeline
    // they have.
    if (atomic->geometry && SkinGeometry::GetSkin(atomic->geometry))
        SkinAtomic::SetSkinPipeline(atomic, PipelineKind(atomic));
    return object;
}

int32_t AtomicRenderOwner(void* object, int32_t, int32_t, uint32_t)
{
    auto* atomic = static_cast<Atomic*>(object);
    if (atomic->geometry && SkinGeometry::GetSkin(atomic->geometry))
        SkinAtomic::SetSkinPipeline(atomic, PipelineKind(atomic));
    return 1;
}

} // namespace

// ---- Plug-in ------------------------------------------------------------------------------

int32_t Skin::Attach()
{
    // Every registration is checked: a refused one must fail the engine's start-up.
    if (Engine::RegisterPlugin(0, kPluginId, SkinPlugin::EngineOpen, SkinPlugin::EngineClose) < 0)
        return 0;
    // AtomicExtInit also stands in as the destructor: the hierarchy is not owned, so clearing the
    // pointer is all there is to do.
    if (Keep(&sAtomicOffset, Atomic::RegisterPlugin(int32_t(sizeof(SkinAtomicExtension)), kPluginId, AtomicExtInit,
                                                    AtomicExtInit, AtomicExtCopy)) < 0)
        return 0;
    if (Atomic::RegisterPluginStream(kPluginId, AtomicStreamRead, nullptr, nullptr) < 0 ||
        Atomic::SetPluginPostReadCallback(kPluginId, AtomicPostRead) < 0 ||
        Atomic::SetPluginRenderOwnerCallback(kPluginId, AtomicRenderOwner) < 0)
        return 0;
    // There is no copy callback, because the skin has a single owner: a pointer copied to a second
    // geometry would be destroyed twice.
    if (Keep(&sGeometryOffset, Geometry::RegisterPlugin(int32_t(sizeof(SkinGeometryExtension)), kPluginId,
                                                        GeometryExtInit, GeometryExtDestroy, nullptr)) < 0)
        return 0;
    return Geometry::RegisterPluginStream(kPluginId, StreamRead, StreamWrite, StreamGetSize) >= 0 ? 1 : 0;
}

int32_t Skin::GetAtomicOffset()
{
    return sAtomicOffset;
}

int32_t Skin::GetGeometryOffset()
{
    return sGeometryOffset;
}

void* SkinPlugin::EngineOpen(void* engine, int32_t, int32_t)
{
    if (sOpenCount == 0)
    {
        // Skin::Create takes records from this list, so no skin can be made before the first open
        // succeeds.
        const bool pool = sSkinList.Open(int32_t(sizeof(Skin)), 32, 16, kHintModule) != 0;
        sPaletteBlock = Memory::AllocateZeroed(1, sizeof(Matrix) * kPaletteEntries + 15, kHintModule);
        if (!pool || !sPaletteBlock)
        {
            // Undoes whichever half succeeded. The count is still 0 here, so a later open starts
            // again from nothing.
            if (pool)
                sSkinList.Close();
            Memory::Free(sPaletteBlock);
            sPaletteBlock = nullptr;
            return nullptr;
        }
        // Rounds up to the next multiple of 16 inside the 15 spare bytes: a block at 0x1008 gives
        // 0x1017, masked to 0x1010. The unrounded pointer is kept because that is the one to free.
        sPalette = reinterpret_cast<Matrix*>((reinterpret_cast<uintptr_t>(sPaletteBlock) + 15) & ~uintptr_t(15));
        // A failed pipeline leaves skinned atomics on the default one; the open still counts.
        CreatePipelines();
    }
    ++sOpenCount;
    return engine;
}

void* SkinPlugin::EngineClose(void* engine, int32_t, int32_t)
{
    // The test on the count makes a close without a matching open harmless, so it cannot drive the
    // count below 0.
    if (sOpenCount > 0 && --sOpenCount == 0)
    {
        DestroyPipelines();
        sSkinList.Close();
        Memory::Free(sPaletteBlock);
        sPaletteBlock = nullptr;
        sPalette = nullptr;
    }
    return engine;
}

int32_t SkinPlugin::GetOpenCount()
{
    return sOpenCount;
}

SkinDeviceCaps SkinPlugin::EvaluateCaps(uint32_t devCaps, uint32_t vertexShaderVersion, uint32_t pixelShaderVersion,
                                        uint32_t maxVertexShaderConst)
{
    SkinDeviceCaps caps = {};
    caps.hardwareVertexProcessing = (devCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? 1 : 0;
    // The low word of a Direct3D shader version holds major and minor, so above 0x100 means 1.1 or
    // later. The test for at least 12 constants keeps the subtraction below from going negative.
    if (caps.hardwareVertexProcessing && (vertexShaderVersion & 0xFFFF) > 0x100 &&
        (pixelShaderVersion & 0xFFFF) > 0x100 && maxVertexShaderConst >= 12)
    {
        // With 96 constants the limit is (96 - 12) / 3 = 28 bones; with 256 it is 244 / 3 = 81,
        // the remainder dropped. When the test fails, all three fields stay 0.
        caps.hardwareSkinning = 1;
        caps.maxVertexShaderConstants = int32_t(maxVertexShaderConst);
        // Twelve registers hold the transform and lighting; each bone takes three.
        caps.hardwareBoneLimit = (caps.maxVertexShaderConstants - 12) / 3;
    }
    return caps;
}

const SkinDeviceCaps& SkinPlugin::GetCaps()
{
    return sCaps;
}

void SkinPlugin::SetCaps(const SkinDeviceCaps& caps)
{
    sCaps = caps;
}

Matrix* SkinPlugin::GetPalette()
{
    return sPalette;
}

Pipeline* SkinPlugin::GetPipeline(int32_t slot)
{
    // CreatePipelines fills slot 0 alone, so slots 1 to 3 give null just as an index out of range
    // does.
    return slot >= 0 && slot < kPipelineSlots ? sPipelines[slot] : nullptr;
}

void SkinPlugin::CreatePipelines()
{
    // Without device caps everything is zero, which reads as no hardware skinning. The caps are
    // stored before the pipeline is created, so they are already current during
    // SkinPipeline::Create.
    const D3DCAPS9* caps = D3D9Device::GetCaps();
    sCaps = caps ? EvaluateCaps(caps->DevCaps, caps->VertexShaderVersion, caps->PixelShaderVersion,
                                caps->MaxVertexShaderConst)
                 : SkinDeviceCaps{};
    sPipelines[0] = SkinPipeline::Create();
}

void SkinPlugin::DestroyPipelines()
{
    // Iterates by reference so that the slots themselves become null; GetPipeline and
    // SetSkinPipeline then hand out null rather than a destroyed pipeline.
    for (Pipeline*& pipeline : sPipelines)
    {
        Pipeline::Destroy(pipeline);
        pipeline = nullptr;
    }
}

// ---- Records ------------------------------------------------------------------------------

Skin* Skin::Create()
{
    auto* skin = static_cast<Skin*>(sSkinList.Take(kHintSkin));
    // A record from the list may have served before. Zeroing it makes data and splitBlock null, so
    // Destroy and AllocateData can free them at any stage of building.
    if (skin)
        std::memset(skin, 0, sizeof(Skin));
    return skin;
}

Skin* Skin::Destroy(Skin* skin)
{
    // Lets SetSkin and the extension destructor pass whatever the geometry holds. The null result
    // lets a reader drop a half-built skin and fail in one statement.
    if (!skin)
        return nullptr;
    Memory::Free(skin->data);
    Memory::Free(skin->splitBlock);
    sSkinList.GiveBack(skin);
    return nullptr;
}

// Leaves maxWeights alone: the caller must set it, since ComputeUsedBones looks at no slot while
// it is 0.
int32_t Skin::AllocateData(Skin* skin, int32_t boneCount, int32_t usedBoneCount, int32_t vertexCount,
                           const uint8_t* usedBones, const float* weights, const uint32_t* boneIndices,
                           const Matrix* inverseMatrices)
{
    if (!skin || boneCount < 0 || boneCount > kMaxBones || usedBoneCount < 0 || usedBoneCount > 256 ||
        vertexCount < 0 || vertexCount > 65535)
        return 0;
    // Each bone takes a 64-byte matrix and each vertex 4 bytes of indices plus 16 of weights; 15
    // bytes cover the alignment gap. For 2 bones, 2 used and 10 vertices that is 128 + 200 + 2 +
    // 15 = 345.
    const size_t size = size_t(boneCount) * 64 + size_t(vertexCount) * 20 + size_t(usedBoneCount) + 15;
    void* data = Memory::AllocateZeroed(1, size, kHintSkin);
    if (!data)
        return 0;
    // The old block goes only once the new one exists, which is what leaves the skin unchanged on
    // failure. The inputs are copied after this, so they must not point into the old block.
    Memory::Free(skin->data);
    auto* bytes = static_cast<uint8_t*>(data);
    skin->data = data;
    skin->boneCount = boneCount;
    skin->usedBoneCount = usedBoneCount;
    skin->vertexCount = vertexCount;
    skin->usedBones = bytes;
    // The order is used bones, gap, matrices, indices, weights. With 3 used bones in a block at
    // 0x1000, the matrices start at 0x1010. Only data is ever freed; the other pointers lead into
    // it.
    const uintptr_t matrices = (reinterpret_cast<uintptr_t>(bytes + usedBoneCount) + 15) & ~uintptr_t(15);
    skin->inverseMatrices = reinterpret_cast<Matrix*>(matrices);
    skin->vertexBoneIndices = reinterpret_cast<uint32_t*>(skin->inverseMatrices + boneCount);
    skin->vertexWeights = reinterpret_cast<float*>(skin->vertexBoneIndices + vertexCount);
    if (usedBones)
        std::memcpy(skin->usedBones, usedBones, size_t(usedBoneCount));
    if (inverseMatrices)
        std::memcpy(skin->inverseMatrices, inverseMatrices, sizeof(Matrix) * size_t(boneCount));
    if (boneIndices)
        std::memcpy(skin->vertexBoneIndices, boneIndices, 4 * size_t(vertexCount));
    if (weights)
        std::memcpy(skin->vertexWeights, weights, 16 * size_t(vertexCount));
    return 1;
}

void Skin::ComputeUsedBones(const Skin* skin, const uint32_t* boneIndices, const float* weights, uint8_t* list,
                            int32_t* count, int32_t vertexCount)
{
    // Indexed by a byte, so each bone enters the list once and 256 entries are enough whatever the
    // input holds.
    bool seen[256] = {};
    *count = 0;
    const int32_t slots = skin->maxWeights < 4 ? skin->maxWeights : 4;
    for (int32_t v = 0; v < vertexCount; ++v)
        for (int32_t k = 0; k < slots; ++k)
        {
            if (weights[4 * v + k] == 0.0f)
                continue;
            // Slot k's bone sits in byte k: for 0x00000503, slot 0 gives 3 and slot 1 gives 5.
            const uint8_t bone = uint8_t(boneIndices[v] >> (8 * k));
            if (!seen[bone])
            {
                seen[bone] = true;
                list[(*count)++] = bone;
            }
        }
}

void Skin::SortVertexWeights(Skin* skin)
{
    // A native skin keeps no weights: there is nothing to order.
    if (!skin || !skin->data)
        return;
    for (int32_t v = 0; v < skin->vertexCount; ++v)
    {
        float* w = skin->vertexWeights + 4 * v;
        // A first weight of 1.0 already carries the whole vertex, so there is nothing to move.
        if (!(w[0] < 1.0f))
            continue;
        uint8_t b[4];
        for (int k = 0; k < 4; ++k)
            b[k] = uint8_t(skin->vertexBoneIndices[v] >> (8 * k));
        // Weights {0.2, 0.5, 0.3, 0} with bones {3, 5, 7, 0} become {0.5, 0.3, 0.2, 0} with {5, 7,
        // 3, 0}. The comparison is strict, so equal weights never swap and the loop ends.
        for (bool swapped = true; swapped;)
        {
            swapped = false;
            for (int k = 0; k < 3; ++k)
                if (w[k] < w[k + 1])
                {
                    std::swap(w[k], w[k + 1]);
                    std::swap(b[k], b[k + 1]);
                    swapped = true;
                }
        }
        skin->vertexBoneIndices[v] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    uint8_t* used = skin->usedBones;
    // An insertion sort in place: {7, 2, 5} becomes {2, 7, 5}, then {2, 5, 7}.
    for (int32_t i = 1; i < skin->usedBoneCount; ++i)
        for (int32_t j = i; j > 0 && used[j - 1] > used[j]; --j)
            std::swap(used[j - 1], used[j]);
}

float* Skin::GetVertexBoneWeights(Skin* skin)
{
    return skin ? skin->vertexWeights : nullptr;
}

// ---- Engine objects --------------------------------------------------------------------------

Skin* SkinGeometry::GetSkin(const Geometry* geometry)
{
    return geometry && sGeometryOffset >= 0 ? GeometryExt(geometry)->skin : nullptr;
}

Geometry* SkinGeometry::SetSkin(Geometry* geometry, Skin* skin)
{
    if (!geometry || sGeometryOffset < 0)
        return geometry;
    SkinGeometryExtension* ext = GeometryExt(geometry);
    // Going on with the same skin would destroy the very record about to be stored.
    if (ext->skin == skin)
        return geometry;
    // The geometry owns its skin: a replaced one would otherwise leak.
    Skin::Destroy(ext->skin);
    // Null is allowed here: it detaches and destroys the current skin, and the sort below then
    // returns at once.
    ext->skin = skin;
    Skin::SortVertexWeights(skin);
    return geometry;
}

Atomic* SkinAtomic::SetSkinHierarchy(Atomic* atomic, Hierarchy* hierarchy)
{
    if (atomic && sAtomicOffset >= 0)
        AtomicExt(atomic)->hierarchy = hierarchy;
    return atomic;
}

Hierarchy* SkinAtomic::GetSkinHierarchy(const Atomic* atomic)
{
    return atomic && sAtomicOffset >= 0 ? AtomicExt(atomic)->hierarchy : nullptr;
}

Atomic* SkinAtomic::SetSkinPipeline(Atomic* atomic, int32_t)
{
    // Slot 0 is null when the pipeline could not be created or the engine is closed, and the
    // atomic then gets null.
    if (atomic)
        atomic->pipeline = sPipelines[0];
    return atomic;
}
