// The material-effects plug-in: attach, engine open and close, the record pool, the material,
// atomic and world-sector extensions, and the operations that set a material's effects.
#include "matfx.h"

#include "clump.h"
#include "engine.h"
#include "freelist.h"
#include "material.h"
#include "memory.h"
#include "texture.h"
#include "uvanim.h"
#include "world.h"

#include <cstring>

namespace
{

constexpr uint32_t kPoolHint = kMemoryHintEngine | MatFx::kPluginId;
constexpr uint32_t kRecordHint = kMemoryHintObject | MatFx::kPluginId;
constexpr int32_t kRecordsPerBlock = 128;

// A refused registration leaves the offset of an earlier one in place.
int32_t Keep(int32_t* slot, int32_t offset)
{
    // The offset is returned even when it is not stored, so Attach can still test the result for
    // failure.
    if (offset >= 0)
        *slot = offset;
    return offset;
}

// Counts nested opens: the first one builds the pool and pipelines, and the close that matches it
// takes them down.
int32_t sOpenCount = 0;
// The offsets the attach registered, and those read by the accessors and by other plug-ins
// (the skin's choice of pipeline): only while an engine that registered the plug-in is open.
// An engine started later without it lays its objects out without these words.
struct Offsets
{
    // Negative means unregistered. Zero counts as a usable offset, so tests must be written as
    // less than 0.
    int32_t material = -1;
    int32_t atomic = -1;
    int32_t sector = -1;
};
Offsets sRegistered;
int32_t sMaterialOffset = -1;
int32_t sAtomicOffset = -1;
int32_t sSectorOffset = -1;
// Materials the world still holds at the stop are destroyed after this plug-in closes.
PluginPool sPool;

// The offset is a parameter because the constructor, destructor and copy callbacks must use the
// one handed to them. sMaterialOffset is -1 once the engine has closed, while materials can still
// be destroyed after that.
MatFxMaterialExtension* Extension(void* material, int32_t offset)
{
    return reinterpret_cast<MatFxMaterialExtension*>(static_cast<char*>(material) + offset);
}

void Release(Texture*& texture)
{
    if (texture)
        Texture::Destroy(texture);
    // Nulling the caller's pointer makes a second release of the same field do nothing.
    texture = nullptr;
}

void AddRef(Texture* texture)
{
    if (texture)
        ++texture->refCount;
}

MatFxMaterialData* NewRecord()
{
    auto* data = static_cast<MatFxMaterialData*>(sPool.Take(kRecordHint));
    // A pool record is not assumed to be blank. Zeroing it gives null texture pointers, which
    // Release and AddRef skip.
    if (data)
        std::memset(data, 0, sizeof(*data));
    return data;
}

void* MaterialConstructor(void* object, int32_t offset, int32_t)
{
    // A material starts without a record; SetEffects takes one from the pool on its first call, so
    // plain materials cost one pointer.
    Extension(object, offset)->data = nullptr;
    return object;
}

void* MaterialDestructor(void* object, int32_t offset, int32_t)
{
    MatFxMaterialExtension* ext = Extension(object, offset);
    if (ext->data)
    {
        // The texture references must be dropped while the record is still ours. GiveBack can be
        // reached after EngineClose has closed the pool, for materials that outlive the plug-in.
        MatFx::ClearMaterialData(ext->data);
        sPool.GiveBack(ext->data);
        ext->data = nullptr;
    }
    return object;
}

void* MaterialCopy(void* destination, const void* source, int32_t offset, int32_t)
{
    const MatFxMaterialData* from =
        reinterpret_cast<const MatFxMaterialExtension*>(static_cast<const char*>(source) + offset)->data;
    // A source that never had effects leaves the destination as it is, including any effects it
    // already carries.
    if (!from)
        return destination;
    auto* material = static_cast<Material*>(destination);
    // This gives the destination its own record with the same slot layout as the source. If it
    // already has that kind, its slots are kept with their old textures, which is why each case
    // below releases before assigning. It fails with null while the plug-in is closed, because
    // SetEffects depends on sMaterialOffset.
    if (!MatFx::SetEffects(material, from->kind))
        return nullptr;
    MatFxMaterialData* to = Extension(destination, offset)->data;
    for (int i = 0; i < 2; ++i)
    {
        const MatFxEffectSlot& s = from->slots[i];
        MatFxEffectSlot& d = to->slots[i];
        if (d.type != s.type)
            continue;
        switch (s.type)
        {
        case kMatFxSlotBump:
            // The assignment below copies raw pointers, so the destination needs its own reference
            // for each texture; without it, destroying both materials would release one reference
            // twice. New references are taken before old ones are dropped, so a texture held by
            // both materials never loses a count in between.
            AddRef(s.bump.drawnTexture);
            AddRef(s.bump.bumpMap);
            Release(d.bump.drawnTexture);
            Release(d.bump.bumpMap);
            d.bump = s.bump;
            break;
        case kMatFxSlotEnv:
            AddRef(s.env.texture);
            Release(d.env.texture);
            d.env = s.env;
            break;
        case kMatFxSlotDual:
            AddRef(s.dual.texture);
            Release(d.dual.texture);
            d.dual = s.dual;
            break;
        case kMatFxSlotUVTransform:
            // The matrices are pointed to, not owned: both materials then refer to the same ones,
            // and no reference is counted.
            d.uv = s.uv;
            break;
        default:
            break;
        }
    }
    return destination;
}

// Constructor and destructor of the atomic and sector flags.
void* FlagInit(void* object, int32_t offset, int32_t)
{
    reinterpret_cast<MatFxObjectFlag*>(static_cast<char*>(object) + offset)->enabled = 0;
    return object;
}

void* FlagCopy(void* destination, const void* source, int32_t offset, int32_t)
{
    *reinterpret_cast<MatFxObjectFlag*>(static_cast<char*>(destination) + offset) =
        *reinterpret_cast<const MatFxObjectFlag*>(static_cast<const char*>(source) + offset);
    return destination;
}

} // namespace

namespace
{
// UV animation writes its channel matrices into the material's UV-transform slot; only
// materials that carry one are animated.
int32_t HasUVTransformSlot(const Material* material)
{
    // Also yields 0 for a null material, one without a record, or a closed plug-in, since GetData
    // returns null and FindSlot accepts it.
    return MatFx::FindSlot(MatFx::GetData(material), kMatFxSlotUVTransform) ? 1 : 0;
}

void SetAnimatedUVMatrices(Material* material, Matrix* first, Matrix* second)
{
    MatFx::SetUVTransformMatrices(material, first, second);
}

const UVAnimTransformTarget kUVAnimTarget = {HasUVTransformSlot, SetAnimatedUVMatrices};
} // namespace

int32_t MatFx::Attach()
{
    if (Engine::RegisterPlugin(0, kPluginId, EngineOpen, EngineClose) < 0)
        return 0;
    // The short circuit registers the stream callbacks only once the extension has an offset. The
    // atomic and sector steps below work the same way, and the first negative result ends the
    // attach with 0.
    if (Keep(&sRegistered.material, Material::RegisterPlugin(int32_t(sizeof(MatFxMaterialExtension)), kPluginId,
                                                        MaterialConstructor, MaterialDestructor, MaterialCopy)) < 0 ||
        Material::RegisterPluginStream(kPluginId, MaterialStreamRead, MaterialStreamWrite, MaterialStreamGetSize) < 0)
        return 0;
    if (Keep(&sRegistered.atomic,
             Atomic::RegisterPlugin(int32_t(sizeof(MatFxObjectFlag)), kPluginId, FlagInit, FlagInit, FlagCopy)) < 0 ||
        Atomic::RegisterPluginStream(kPluginId, AtomicFlagRead, FlagWrite, FlagSize) < 0)
        return 0;
    if (Keep(&sRegistered.sector, WorldSector::RegisterPlugin(int32_t(sizeof(MatFxObjectFlag)), kPluginId, FlagInit,
                                                         FlagInit, FlagCopy)) < 0 ||
        WorldSector::RegisterPluginStream(kPluginId, SectorFlagRead, FlagWrite, FlagSize) < 0)
        return 0;
    if (AttachBumpKey() < 0)
        return 0;
    return 1;
}

void* MatFx::EngineOpen(void* engine, int32_t, int32_t)
{
    if (sOpenCount == 0)
    {
        // A failed open returns before the count is raised, so the next open tries the whole setup
        // again.
        if (!sPool.Open(int32_t(sizeof(MatFxMaterialData)), kRecordsPerBlock, 8, kPoolHint))
            return nullptr;
        CreatePipelines();
        // Animated UV matrices go to the effect's slot only while an engine with this plug-in
        // is open: after it closes the hook would read a material extension no longer laid out.
        UVAnim::SetTransformTarget(&kUVAnimTarget);
        // Publishing the offsets is what enables GetData and SetEffects, so it comes after the
        // pool that SetEffects draws from is open.
        sMaterialOffset = sRegistered.material;
        sAtomicOffset = sRegistered.atomic;
        sSectorOffset = sRegistered.sector;
    }
    ++sOpenCount;
    return engine;
}

void* MatFx::EngineClose(void* engine, int32_t, int32_t)
{
    // With two opens, the first close takes the count from 2 to 1 and changes nothing; the second
    // reaches 0 and tears down. The test for a positive count keeps an unmatched close from
    // driving it to -1.
    if (sOpenCount > 0 && --sOpenCount == 0)
    {
        DestroyPipelines();
        sPool.Close();
        UVAnim::SetTransformTarget(nullptr);
        // From here GetData returns null and SetEffects refuses. sRegistered keeps its values for
        // the next open.
        sMaterialOffset = sAtomicOffset = sSectorOffset = -1;
    }
    return engine;
}

int32_t MatFx::GetOpenCount()
{
    return sOpenCount;
}

int32_t MatFx::GetMaterialOffset()
{
    return sMaterialOffset;
}

int32_t MatFx::GetAtomicOffset()
{
    return sAtomicOffset;
}

int32_t MatFx::GetSectorOffset()
{
    return sSectorOffset;
}

// ---- Effects ---------------------------------------------------------------------------------------

MatFxMaterialData* MatFx::GetData(const Material* material)
{
    if (!material || sMaterialOffset < 0)
        return nullptr;
    return reinterpret_cast<const MatFxMaterialExtension*>(reinterpret_cast<const char*>(material) + sMaterialOffset)
        ->data;
}

int32_t MatFx::GetKind(const Material* material)
{
    const MatFxMaterialData* data = GetData(material);
    return data ? data->kind : kMatFxNone;
}

MatFxEffectSlot* MatFx::FindSlot(MatFxMaterialData* data, int32_t type)
{
    if (!data)
        return nullptr;
    // SetEffects never gives both slots the same effect type, so the first match is the only one.
    for (MatFxEffectSlot& slot : data->slots)
        if (slot.type == type)
            return &slot;
    return nullptr;
}

MatFxMaterialData* MatFx::ClearMaterialData(MatFxMaterialData* data)
{
    // Textures are released by slot type before the memset wipes both types and pointers. The
    // record itself is not freed: SetEffects reuses it and the destructor returns it to the pool.
    for (MatFxEffectSlot& slot : data->slots)
        switch (slot.type)
        {
        case kMatFxSlotBump:
            Release(slot.bump.drawnTexture);
            Release(slot.bump.bumpMap);
            break;
        case kMatFxSlotEnv:
            Release(slot.env.texture);
            break;
        case kMatFxSlotDual:
            Release(slot.dual.texture);
            break;
        default:
            break;
        }
    std::memset(data, 0, sizeof(*data));
    return data;
}

Material* MatFx::SetEffects(Material* material, int32_t kind)
{
    if (!material || sMaterialOffset < 0 || kind < kMatFxNone || kind >= kMatFxKindCount)
        return nullptr;
    MatFxMaterialExtension* ext = Extension(material, sMaterialOffset);
    if (!ext->data)
    {
        ext->data = NewRecord();
        if (!ext->data)
            return nullptr;
    }
    MatFxMaterialData* data = ext->data;
    // Three outcomes: changing from bump to environment clears the old slots first; asking for the
    // current kind again returns early and keeps its textures and blend modes; a blank record goes
    // straight on to the setup. kMatFxNone is tested first, so it clears every time.
    if (kind == kMatFxNone || (data->kind != kMatFxNone && data->kind != kind))
        ClearMaterialData(data);
    else if (data->kind == kind)
        return material;
    data->kind = kind;
    MatFxEffectSlot* s = data->slots;
    auto dual = [](MatFxEffectSlot& slot)
    {
        // The slot is all zero here, so the blend modes need explicit defaults.
        slot.type = kMatFxSlotDual;
        slot.dual.sourceBlend = kDefaultSourceBlend;
        slot.dual.destBlend = kDefaultDestBlend;
    };
    switch (kind)
    {
    case kMatFxBumpMap:
        s[0].type = kMatFxSlotBump;
        break;
    case kMatFxEnvMap:
        s[0].type = kMatFxSlotEnv;
        break;
    case kMatFxBumpEnvMap:
        // Kinds with two effects fill both slots in a fixed order; single-effect kinds leave
        // slots[1] zeroed.
        s[0].type = kMatFxSlotBump;
        s[1].type = kMatFxSlotEnv;
        break;
    case kMatFxDual:
        dual(s[0]);
        break;
    case kMatFxUVTransform:
        s[0].type = kMatFxSlotUVTransform;
        break;
    case kMatFxDualUVTransform:
        s[0].type = kMatFxSlotUVTransform;
        dual(s[1]);
        break;
    default:
        break;
    }
    return material;
}

Material* MatFx::SetDualBlendModes(Material* material, int32_t sourceBlend, int32_t destBlend)
{
    // A kind with a dual slot must be set first, otherwise null is returned and nothing changes.
    MatFxEffectSlot* slot = FindSlot(GetData(material), kMatFxSlotDual);
    if (!slot)
        return nullptr;
    slot->dual.sourceBlend = sourceBlend;
    slot->dual.destBlend = destBlend;
    return material;
}

void MatFx::SetUVTransformMatrices(Material* material, const Matrix* base, const Matrix* dual)
{
    MatFxEffectSlot* slot = FindSlot(GetData(material), kMatFxSlotUVTransform);
    if (!slot)
        return;
    // Only the pointers are kept, so the matrices must stay alive until they are replaced or the
    // effect is cleared.
    slot->uv.baseTransform = base;
    slot->uv.dualTransform = dual;
}

Atomic* MatFx::EnableAtomic(Atomic* atomic)
{
    atomic->pipeline = GetAtomicPipeline();
    return atomic;
}

WorldSector* MatFx::EnableWorldSector(WorldSector* sector)
{
    sector->pipeline = GetSectorPipeline();
    return sector;
}
