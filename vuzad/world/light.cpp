// Lights: creation from the light free list, colour and cone, the light stream reader and
// the light module.
#include "light.h"

#include "clump.h"
#include "engine.h"
#include "frame.h"
#include "freelist.h"
#include "memory.h"
#include "world_local.h"

#include <cmath>
#include <cstring>

namespace
{

// The module's slot inside the engine's own memory, reached through Engine::Block at the offset
// the module was given.
struct LightModuleBlock
{
    FreeList* lights;
};

constexpr int32_t kLightsPerBlock = 32;
constexpr uint32_t kModuleHint = kMemoryHintEngine | 0x12;
constexpr uint32_t kObjectHint = kMemoryHintObject | 0x12;
// Five floats (radius, red, green, blue, minusCosAngle) in 20 bytes, then two 16-bit words for
// flags and type.
constexpr uint32_t kLightStructSize = 24;

// Plug-in data lies behind the Light in the same free list entry. OpenModule takes the entry size
// from this registry, so its size must be final by then.
PluginRegistry sRegistry = PluginRegistry::Initial(int32_t(sizeof(Light)));
FreeList sLightList;
// Null while the module is closed. Create then answers null, but Destroy reads it untested, so
// lights may only be destroyed while the module is open.
LightModuleBlock* sBlock = nullptr;

FrameObject* DefaultSync(FrameObject* object)
{
    return object;
}

// Exact comparison, with no tolerance: 0.5, 0.5, 0.5 is grey and 0.5, 0.5, 0.501 is not.
bool SameRgb(float r, float g, float b)
{
    return r == g && g == b;
}

// The clump module closes after this one: the light leaves its clump's and world's lists
// first, so nothing is left pointing at it.
void DestroyRemaining(void* entry, void*)
{
    auto* light = static_cast<Light*>(entry);
    // A negative offset means the clump plug-in is not attached to lights, so there is no clump
    // link to take out.
    if (Light::GetPluginOffset(kClumpExtensionPluginId) >= 0)
    {
        ListLink::Unlink(Clump::LightLink(light));
        *Clump::LightClump(light) = nullptr;
    }
    ListLink::Unlink(&light->worldLink);
    Light::Destroy(light);
}

} // namespace

Light* Light::Create(int32_t type)
{
    if (!sBlock)
        return nullptr;
    Engine* engine = Engine::Current();
    auto* light = static_cast<Light*>(engine->freeListFunctions.take(sBlock->lights, kObjectHint));
    if (!light)
        return nullptr;
    // Clears the Light alone. Plug-in bytes behind it are left to the constructors that InitObject
    // runs.
    std::memset(static_cast<void*>(light), 0, sizeof(Light));
    FrameObject::Init(&light->object, kObjectType, DefaultSync);
    // Only the low 8 bits of the type are kept.
    light->object.subType = uint8_t(type);
    light->object.flags = kLightLightsAtomics | kLightLightsWorld;
    light->object.privateFlags = kLightGreyscale;
    light->colour = {1.0f, 1.0f, 1.0f, 1.0f};
    ListLink::Init(&light->sectorTies);
    ListLink::Init(&light->worldLink);
    // Keeps the stamp unequal to the engine's current light frame, even at frame 0, where it wraps
    // to 0xFFFFFFFF.
    light->lightStamp = engine->lightFrame - 1;
    if (!PluginRegistry::InitObject(&sRegistry, light))
    {
        // The raw entry goes straight back: Destroy would run plug-in destructors on data whose
        // construction failed.
        engine->freeListFunctions.giveBack(sBlock->lights, light);
        return nullptr;
    }
    return light;
}

int32_t Light::Destroy(Light* light)
{
    // Destructors run first, while the light still has its frame and fields for them to use.
    PluginRegistry::DeinitObject(&sRegistry, light);
    if (light->object.frame)
        FrameObject::RemoveFromFrame(&light->object);
    Engine::Current()->freeListFunctions.giveBack(sBlock->lights, light);
    return 1;
}

Light* Light::SetRadius(Light* light, float radius)
{
    light->radius = radius;
    MarkFrameDirty(light->object.frame);
    return light;
}

Light* Light::SetColor(Light* light, const LightColour* colour)
{
    light->colour = *colour;
    // The whole byte is assigned, so no other private flag outlasts a colour change.
    light->object.privateFlags = SameRgb(colour->red, colour->green, colour->blue) ? kLightGreyscale : 0;
    return light;
}

Light* Light::SetFrame(Light* light, Frame* frame)
{
    FrameObject::SetFrame(&light->object, frame);
    return light;
}

float Light::GetConeAngle(const Light* light)
{
    // acosf follows the same single-precision rational approximation; the ends are pinned
    // so that out-of-range cosines still answer an angle.
    float c = -light->minusCosAngle;
    if (c >= 1.0f)
        return 0.0f;
    if (c <= -1.0f)
        return float(M_PI);
    return std::acos(c);
}

// Steps back from the member to the light that holds it. The link must be some light's worldLink;
// a list's head has no light around it.
Light* Light::FromWorldLink(ListLink* link)
{
    return reinterpret_cast<Light*>(reinterpret_cast<char*>(link) - offsetof(Light, worldLink));
}

World* Light::GetWorld(const Light* light)
{
    ObjectWorldData* data = LightWorld(light);
    return data ? data->world : nullptr;
}

// ---- Stream --------------------------------------------------------------------------------------

Light* Light::StreamRead(Stream* stream)
{
    uint32_t size = 0, version = 0;
    if (!FindStructChunk(stream, &size, &version))
        return nullptr;
    // Zero-filled, so a shorter struct reads as zeros: with 20 bytes, flags and type are both 0.
    uint8_t record[kLightStructSize] = {};
    uint32_t take = size < kLightStructSize ? size : kLightStructSize;
    if (!Stream::ReadWords(stream, record, take))
        return nullptr;
    // A longer struct than ours: keep in step with what follows.
    if (size > take && !Stream::Skip(stream, size - take))
        return nullptr;
    float values[5];
    for (int i = 0; i < 5; ++i)
        std::memcpy(&values[i], record + 4 * i, 4);
    // Low byte first: 03 00 80 00 gives flags 3 and type 128, a point light.
    uint16_t flags = uint16_t(record[20] | record[21] << 8);
    uint16_t type = uint16_t(record[22] | record[23] << 8);
    Light* light = Create(type);
    if (!light)
        return nullptr;
    // The fields are set directly, as the new light has no frame yet to mark dirty.
    light->radius = values[0];
    light->colour = {values[1], values[2], values[3], 1.0f};
    light->minusCosAngle = values[4];
    light->object.privateFlags = SameRgb(values[1], values[2], values[3]) ? kLightGreyscale : 0;
    light->object.flags = uint8_t(flags);
    // Read last, so plug-in readers find the light's own fields already filled.
    if (!PluginRegistry::ReadExtensionChunk(&sRegistry, stream, light))
    {
        Destroy(light);
        return nullptr;
    }
    return light;
}

// ---- Plug-ins -------------------------------------------------------------------------------------

int32_t Light::RegisterPlugin(int32_t size, int32_t pluginId, PluginConstructor constructor,
                              PluginDestructor destructor, PluginCopy copy)
{
    return PluginRegistry::Register(&sRegistry, size, pluginId, constructor, destructor, copy);
}

int32_t Light::RegisterPluginStream(int32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                    PluginStreamSize size)
{
    return PluginRegistry::SetStreamCallbacks(&sRegistry, pluginId, read, write, size);
}

int32_t Light::GetPluginOffset(int32_t pluginId)
{
    return PluginRegistry::GetPluginOffset(&sRegistry, pluginId);
}

PluginRegistry* Light::Registry()
{
    return &sRegistry;
}

// ---- Module ----------------------------------------------------------------------------------------

void* Light::OpenModule(void* engine, int32_t offset, int32_t)
{
    auto* block = static_cast<LightModuleBlock*>(Engine::Block(static_cast<Engine*>(engine), offset));
    block->lights = FreeList::CreateInStorage(sRegistry.size, kLightsPerBlock, 0, 1, &sLightList, kModuleHint);
    if (!block->lights)
        return nullptr;
    sBlock = block;
    return engine;
}

void* Light::CloseModule(void* engine, int32_t offset, int32_t)
{
    auto* block = static_cast<LightModuleBlock*>(Engine::Block(static_cast<Engine*>(engine), offset));
    if (block->lights)
    {
        // Each callback hands its entry back to the list being walked. Light::Destroy finds that
        // list through sBlock, which must therefore stay set until the walk is over.
        FreeList::ForAllUsed(block->lights, DestroyRemaining, nullptr);
        FreeList::Destroy(block->lights);
    }
    block->lights = nullptr;
    sBlock = nullptr;
    return engine;
}
