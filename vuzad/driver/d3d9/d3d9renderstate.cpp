// The render-state cache: Direct3D render, texture-stage and sampler states compared with what
// the device holds, the texture bound to each stage, the alpha-blending rule, and the defaults
// and the restore after a Reset.
#include "d3d9renderstate.h"

#include "d3d9driver_local.h"
#include "d3d9raster.h"
#include "d3d9renderstate_local.h"
#include "texture.h"

#include <cstring>
#include <iterator>

namespace
{

// A value the cache wants, and whether it is queued for the next flush. A state whose value
// is unknown matches no value, so that every value (all bits set included) is sent after an
// Open or a Reset.
struct Wanted
{
    DWORD value;
    bool known;
    // Set while the state sits in the queue, so that a second change updates the value and adds no
    // second entry.
    bool queued;
};

// What the device was last sent. Flush compares the wanted value with it, and so drops changes
// that were undone before the draw.
struct Sent
{
    DWORD value;
    bool known;
};

// One entry of the stage queue; a byte is enough for each part, as stages stay below 8 and types
// below 33.
struct StagePair
{
    uint8_t stage;
    uint8_t type;
};

// Render and stage states are held twice, as wanted and as sent, with a queue between them.
// Sampler states go out at once and need the sent copy only.
struct Caches
{
    Wanted render[D3D9RenderState::kNumRenderStates];
    Sent renderDevice[D3D9RenderState::kNumRenderStates];
    // One slot for each state is enough, because the queued mark lets a state in only once between
    // two flushes.
    uint16_t renderQueue[D3D9RenderState::kNumRenderStates];
    uint32_t renderQueued;
    Wanted stage[D3D9RenderState::kNumStages][D3D9RenderState::kNumStageStates];
    Sent stageDevice[D3D9RenderState::kNumStages][D3D9RenderState::kNumStageStates];
    // 8 stages of 33 types make 264 slots, again one for each pair.
    StagePair stageQueue[D3D9RenderState::kNumStages * D3D9RenderState::kNumStageStates];
    uint32_t stageQueued;
    Sent sampler[D3D9RenderState::kNumStages][D3D9RenderState::kNumSamplerStates];
};

Caches sCaches;
// The engine's own settings, kept apart from the caches: MakeUnknown does not touch them, so
// Restore can rebuild the device from them.
D3D9EngineStates sEngine;

IDirect3DDevice9* Device()
{
    return D3D9State().device;
}

// Forgets what is wanted and what was sent, so that the next set of any state is queued and the
// next flush sends it.
void MakeUnknown()
{
    for (Wanted& w : sCaches.render)
        w = {D3D9RenderState::kUnknown, false, false};
    for (Sent& s : sCaches.renderDevice)
        s = {D3D9RenderState::kUnknown, false};
    for (auto& stage : sCaches.stage)
        for (Wanted& w : stage)
            w = {D3D9RenderState::kUnknown, false, false};
    for (auto& stage : sCaches.stageDevice)
        for (Sent& s : stage)
            s = {D3D9RenderState::kUnknown, false};
    for (auto& sampler : sCaches.sampler)
        for (Sent& s : sampler)
            s = {D3D9RenderState::kUnknown, false};
    // The counts must be cleared together with the queued marks above. A mark left on with an
    // empty queue would keep its state from ever being queued again.
    sCaches.renderQueued = 0;
    sCaches.stageQueued = 0;
}

// Direct3D takes float states as raw bits in a DWORD: 1.0f becomes 0x3F800000.
DWORD Bits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The Direct3D object a raster shows as a texture: textures and camera textures only.
IDirect3DBaseTexture9* TextureOf(Raster* raster)
{
    if (!raster)
        return nullptr;
    // A sub-raster has its pixels in its parent, so the parent's texture is the one to bind.
    Raster* top = raster->parent ? raster->parent : raster;
    switch (top->type)
    {
    case kRasterTypeNormal:
    case kRasterTypeTexture:
    case kRasterTypeCameraTexture:
        return static_cast<IDirect3DBaseTexture9*>(D3D9Raster::Extension(top)->object);
    default:
        return nullptr;
    }
}

bool HasAlpha(Raster* raster)
{
    if (!raster)
        return false;
    Raster* top = raster->parent ? raster->parent : raster;
    // The alpha mark is read from the parent too, to agree with the texture that TextureOf binds.
    return D3D9Raster::Extension(top)->alpha != 0;
}

// One engine filter code sets three sampler states; minification and magnification share a filter.
void SendFilter(uint32_t stage, uint32_t filter)
{
    D3D9FilterPair pair = D3D9EngineFilter(filter);
    D3D9RenderState::SetSamplerState(stage, D3DSAMP_MINFILTER, pair.minMag);
    D3D9RenderState::SetSamplerState(stage, D3DSAMP_MAGFILTER, pair.minMag);
    D3D9RenderState::SetSamplerState(stage, D3DSAMP_MIPFILTER, pair.mip);
}

// Nothing bound on any stage, on the device and in the records.
void UnbindStages()
{
    for (uint32_t stage = 0; stage < D3D9RenderState::kNumStages; ++stage)
    {
        if (Device())
            Device()->SetTexture(stage, nullptr);
        // The records are cleared even without a device, so the next SetRaster with a raster sees
        // a change and binds it.
        sEngine.stages[stage].raster = nullptr;
        sEngine.stages[stage].texture = nullptr;
    }
    // Set directly and not through D3D9SetBlending, so no blend state is queued here. The caller
    // has to set the alpha-blend and alpha-test states itself, as Open and Restore do.
    sEngine.textureAlpha = false;
}

// Stage 0 passes the diffuse colour and alpha through and ignores any texture. The stages above
// are disabled until someone sets their operations.
void SetStageOperations()
{
    D3D9RenderState::SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    D3D9RenderState::SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    D3D9RenderState::SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    D3D9RenderState::SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    for (uint32_t stage = 1; stage < D3D9RenderState::kNumStages; ++stage)
    {
        D3D9RenderState::SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        D3D9RenderState::SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
}

void SetLightingDefaults()
{
    const D3DCAPS9& caps = D3D9State().caps;
    D3D9RenderState::SetRenderState(D3DRS_LIGHTING, FALSE);
    D3D9RenderState::SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    D3D9RenderState::SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    D3D9RenderState::SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    // The masked capability bit serves as the on/off value: nonzero where the device can dither, 0
    // where it cannot.
    D3D9RenderState::SetRenderState(D3DRS_DITHERENABLE, caps.RasterCaps & D3DPRASTERCAPS_DITHER);
    D3D9RenderState::SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    D3D9RenderState::SetRenderState(D3DRS_LOCALVIEWER, FALSE);
    D3D9RenderState::SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    D3D9RenderState::SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
}

// Queues the stencil settings from the engine record, so Open and Restore share it; the record
// must be filled first.
void SetStencilStates()
{
    D3D9RenderState::SetRenderState(D3DRS_STENCILENABLE, sEngine.stencilOn);
    D3D9RenderState::SetRenderState(D3DRS_STENCILFAIL, sEngine.stencilFail);
    D3D9RenderState::SetRenderState(D3DRS_STENCILZFAIL, sEngine.stencilZFail);
    D3D9RenderState::SetRenderState(D3DRS_STENCILPASS, sEngine.stencilPass);
    D3D9RenderState::SetRenderState(D3DRS_STENCILFUNC, sEngine.stencilFunc);
    D3D9RenderState::SetRenderState(D3DRS_STENCILREF, sEngine.stencilRef);
    D3D9RenderState::SetRenderState(D3DRS_STENCILMASK, sEngine.stencilMask);
    D3D9RenderState::SetRenderState(D3DRS_STENCILWRITEMASK, sEngine.stencilWriteMask);
}

void SetDepthStates()
{
    D3D9RenderState::SetRenderState(D3DRS_ZWRITEENABLE, sEngine.zWrite);
    // Direct3D writes no depth while ZENABLE is off. Writing without testing therefore keeps the
    // depth buffer enabled with a compare that always passes, and ZENABLE goes off only when both
    // are off.
    D3D9RenderState::SetRenderState(D3DRS_ZFUNC, sEngine.zTest ? D3DCMP_LESSEQUAL : D3DCMP_ALWAYS);
    D3D9RenderState::SetRenderState(D3DRS_ZENABLE, sEngine.zTest || sEngine.zWrite);
}

// The record is taken from the caller, whose loop bounds the stage: indexed here, GCC 12 follows
// the sampler calls' own bound checks into a path past the array and warns of it.
void SetStageSamplers(uint32_t stage, const D3D9StageRecord& record)
{
    // Sampler states reach the device straight away, ahead of the render and stage states still
    // waiting for Flush.
    SendFilter(stage, record.filter);
    D3D9RenderState::SetSamplerState(stage, D3DSAMP_ADDRESSU, record.addressU);
    D3D9RenderState::SetSamplerState(stage, D3DSAMP_ADDRESSV, record.addressV);
    D3D9RenderState::SetSamplerState(stage, D3DSAMP_BORDERCOLOR, record.border);
    D3D9RenderState::SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, record.maxAnisotropy);
}

} // namespace

// ---- Shared with the engine codes --------------------------------------------------------------

D3D9EngineStates& D3D9EngineState()
{
    // Handed out by reference: a change made through it is what Restore will send after a Reset,
    // but it sends nothing by itself.
    return sEngine;
}

// Turns an engine filter code into the min/mag and mip filters by table position. Code 4, for
// example, gives linear within a level and point between levels; a code past the table gives no
// filtering.
D3D9FilterPair D3D9EngineFilter(uint32_t filter)
{
    static constexpr D3D9FilterPair kFilters[] = {
        {D3DTEXF_NONE, D3DTEXF_NONE},     {D3DTEXF_POINT, D3DTEXF_NONE},   {D3DTEXF_LINEAR, D3DTEXF_NONE},
        {D3DTEXF_POINT, D3DTEXF_POINT},   {D3DTEXF_LINEAR, D3DTEXF_POINT}, {D3DTEXF_POINT, D3DTEXF_LINEAR},
        {D3DTEXF_LINEAR, D3DTEXF_LINEAR},
    };
    return filter < std::size(kFilters) ? kFilters[filter] : kFilters[0];
}

// Blending is on when the vertices or the stage-0 texture have alpha, and states are queued only
// when that joint answer changes. With vertex alpha already on, binding a texture with alpha
// queues nothing.
void D3D9SetBlending(bool vertexAlpha, bool textureAlpha)
{
    // Must be worked out before the two flags are overwritten, or no change would ever be seen.
    bool before = sEngine.vertexAlpha || sEngine.textureAlpha;
    sEngine.vertexAlpha = vertexAlpha;
    sEngine.textureAlpha = textureAlpha;
    bool now = vertexAlpha || textureAlpha;
    // This early return relies on the blend states already matching the flags, which Open and
    // Restore set up.
    if (now == before)
        return;
    D3D9RenderState::SetRenderState(D3DRS_ALPHABLENDENABLE, now);
    // Alpha testing follows blending, but stays off while the engine has it switched off.
    D3D9RenderState::SetRenderState(D3DRS_ALPHATESTENABLE, now && sEngine.alphaTestActive);
}

// Fog is computed either per pixel from the table or per vertex, never both: one mode gets the fog
// type and the other is set to none. An unknown type means no fog.
void D3D9SetFogModes(uint32_t fogType)
{
    static constexpr DWORD kFogModes[] = {D3DFOG_NONE, D3DFOG_LINEAR, D3DFOG_EXP, D3DFOG_EXP2};
    DWORD mode = kFogModes[fogType < std::size(kFogModes) ? fogType : 0];
    constexpr DWORD kTableAndW = D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG;
    // Table fog is chosen only when the device reports both capability bits; one alone leaves fog
    // to the vertices.
    bool table = (D3D9State().caps.RasterCaps & kTableAndW) == kTableAndW;
    D3D9RenderState::SetRenderState(D3DRS_FOGTABLEMODE, table ? mode : D3DFOG_NONE);
    D3D9RenderState::SetRenderState(D3DRS_FOGVERTEXMODE, table ? D3DFOG_NONE : mode);
}

// ---- Direct3D states ---------------------------------------------------------------------------

int32_t D3D9RenderState::SetRenderState(uint32_t state, DWORD value)
{
    if (state >= kNumRenderStates)
        return 0;
    Wanted& w = sCaches.render[state];
    // The comparison is with the wanted value, not with the device's, since an earlier change may
    // still be waiting.
    if (w.known && w.value == value)
        return 1;
    w.value = value;
    w.known = true;
    // A state already in the queue just has its value replaced, so the last value set before a
    // flush wins.
    if (!w.queued)
    {
        w.queued = true;
        sCaches.renderQueue[sCaches.renderQueued++] = uint16_t(state);
    }
    return 1;
}

// Reads the wanted value, which the device may not have received yet. The output is left untouched
// when 0 is returned.
int32_t D3D9RenderState::GetRenderState(uint32_t state, DWORD* value)
{
    if (state >= kNumRenderStates)
        return 0;
    *value = sCaches.render[state].value;
    return 1;
}

// Works as SetRenderState does, with a stage and type pair as the key and its own queue.
int32_t D3D9RenderState::SetTextureStageState(uint32_t stage, uint32_t type, DWORD value)
{
    if (stage >= kNumStages || type >= kNumStageStates)
        return 0;
    Wanted& w = sCaches.stage[stage][type];
    if (w.known && w.value == value)
        return 1;
    w.value = value;
    w.known = true;
    if (!w.queued)
    {
        w.queued = true;
        sCaches.stageQueue[sCaches.stageQueued++] = {uint8_t(stage), uint8_t(type)};
    }
    return 1;
}

int32_t D3D9RenderState::SetStageOperation(uint32_t stage, bool alpha, DWORD operation, DWORD argument1,
                                           DWORD argument2)
{
    if (stage >= kNumStages)
        return 0;
    SetTextureStageState(stage, alpha ? D3DTSS_ALPHAOP : D3DTSS_COLOROP, operation);
    // kUnknown serves here as the mark for an argument to skip, so it cannot be set as an argument
    // value through this call.
    if (argument1 != kUnknown)
        SetTextureStageState(stage, alpha ? D3DTSS_ALPHAARG1 : D3DTSS_COLORARG1, argument1);
    if (argument2 != kUnknown)
        SetTextureStageState(stage, alpha ? D3DTSS_ALPHAARG2 : D3DTSS_COLORARG2, argument2);
    return 1;
}

int32_t D3D9RenderState::GetTextureStageState(uint32_t stage, uint32_t type, DWORD* value)
{
    if (stage >= kNumStages || type >= kNumStageStates)
        return 0;
    *value = sCaches.stage[stage][type].value;
    return 1;
}

int32_t D3D9RenderState::SetSamplerState(uint32_t sampler, uint32_t type, DWORD value)
{
    // Without a device nothing is recorded, so the value is not taken as sent when a device is
    // there later.
    if (sampler >= kNumStages || type >= kNumSamplerStates || !Device())
        return 0;
    Sent& s = sCaches.sampler[sampler][type];
    if (s.known && s.value == value)
        return 1;
    s = {value, true};
    Device()->SetSamplerState(sampler, D3DSAMPLERSTATETYPE(type), value);
    return 1;
}

// Empties both queues and sends only what differs from the sent copy. Callers may set states
// freely between draws and pay for the final values alone.
void D3D9RenderState::Flush()
{
    IDirect3DDevice9* device = Device();
    for (uint32_t i = 0; i < sCaches.renderQueued; ++i)
    {
        uint16_t state = sCaches.renderQueue[i];
        Wanted& w = sCaches.render[state];
        // Cleared before the comparison, so that a skipped state can be queued again later.
        w.queued = false;
        Sent& s = sCaches.renderDevice[state];
        // A state the device holds as 1, set to 0 and back to 1 before the flush, is queued once
        // and ends here without a device call.
        if (s.known && s.value == w.value)
            continue;
        s = {w.value, true};
        if (device)
            device->SetRenderState(D3DRENDERSTATETYPE(state), w.value);
    }
    sCaches.renderQueued = 0;
    for (uint32_t i = 0; i < sCaches.stageQueued; ++i)
    {
        StagePair pair = sCaches.stageQueue[i];
        Wanted& w = sCaches.stage[pair.stage][pair.type];
        w.queued = false;
        Sent& s = sCaches.stageDevice[pair.stage][pair.type];
        if (s.known && s.value == w.value)
            continue;
        s = {w.value, true};
        if (device)
            device->SetTextureStageState(pair.stage, D3DTEXTURESTAGESTATETYPE(pair.type), w.value);
    }
    sCaches.stageQueued = 0;
}

// Counts queue entries, including those that Flush will find unchanged, so it can exceed the
// number of calls Flush makes.
uint32_t D3D9RenderState::NumQueued()
{
    return sCaches.renderQueued + sCaches.stageQueued;
}

// ---- Textures ----------------------------------------------------------------------------------

int32_t D3D9RenderState::SetRaster(Raster* raster, uint32_t stage)
{
    if (stage >= kNumStages)
        return 0;
    // Done before the early return below, so that texture alpha follows the raster even when the
    // binding stays the same. Other stages have no say in blending.
    if (stage == 0)
        D3D9SetBlending(sEngine.vertexAlpha, HasAlpha(raster));
    D3D9StageRecord& record = sEngine.stages[stage];
    IDirect3DBaseTexture9* texture = TextureOf(raster);
    // The texture object is compared too: the device's binding keeps it alive, so a raster
    // record reused for another texture is never taken for the one still bound.
    if (raster == record.raster && texture == record.texture)
        return 1;
    record.raster = raster;
    record.texture = texture;
    if (IDirect3DDevice9* device = Device())
    {
        device->SetTexture(stage, texture);
        Raster* top = raster ? (raster->parent ? raster->parent : raster) : nullptr;
        // Direct3D 9 has one current texture palette for the whole device, not one for each stage,
        // so it is chosen along with the texture.
        if (top && D3D9Raster::Extension(top)->palette)
            device->SetCurrentTexturePalette(D3D9Raster::Extension(top)->palette->number);
    }
    return 1;
}

int32_t D3D9RenderState::SetTexture(const Texture* texture, uint32_t stage)
{
    if (texture)
        return SetTexture(texture->raster, texture->filterAddressing, stage);
    // Untextured meshes ask for no texture on every draw: nothing bound and no texture alpha is nothing to do.
    if (stage < kNumStages && !sEngine.stages[stage].raster && !sEngine.stages[stage].texture &&
        (stage != 0 || !sEngine.textureAlpha))
        return 1;
    // A stage outside the range also ends up here, and SetRaster answers 0 for it.
    return SetRaster(nullptr, stage);
}

int32_t D3D9RenderState::SetTexture(Raster* raster, uint32_t filterAddressing, uint32_t stage)
{
    if (stage >= kNumStages)
        return 0;
    // Unbinding leaves the stage's filter and addressing as they are, ready for the next texture.
    if (!raster)
        return SetRaster(nullptr, stage);
    uint32_t filter = filterAddressing & 0xFF;
    // Refused before any record changes, so a bad word leaves the old texture and its sampler
    // states in place.
    if (filter >= kD3D9NumEngineFilters)
        return 0;
    D3D9StageRecord& record = sEngine.stages[stage];
    // A word of 0x1102 gives filter 2 (linear, no mip levels) and address mode 1 (wrap) for both U
    // and V.
    DWORD addressU = (filterAddressing >> 8) & 0x0F;
    DWORD addressV = (filterAddressing >> 12) & 0x0F;
    if (addressU != record.addressU)
    {
        // The stage record is updated along with the sampler state, because Restore sends the
        // addressing and filter again from the record.
        record.addressU = addressU;
        SetSamplerState(stage, D3DSAMP_ADDRESSU, addressU);
    }
    if (addressV != record.addressV)
    {
        record.addressV = addressV;
        SetSamplerState(stage, D3DSAMP_ADDRESSV, addressV);
    }
    if (filter != record.filter)
    {
        record.filter = filter;
        SendFilter(stage, filter);
    }
    return SetRaster(raster, stage);
}

Raster* D3D9RenderState::GetStageRaster(uint32_t stage)
{
    return stage < kNumStages ? sEngine.stages[stage].raster : nullptr;
}

// Looks at what is bound to stage 0 at this moment, so the raster has to be set first. The
// operations are only queued and need a Flush before the draw.
void D3D9RenderState::SetVertexColourStage()
{
    if (GetStageRaster(0))
    {
        SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    }
    else
    {
        SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    }
    // Common to both branches: the diffuse alpha is the second argument whether it is modulated or
    // taken alone.
    SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// ---- Blending -----------------------------------------------------------------------------------

int32_t D3D9RenderState::SetSourceBlend(int32_t blend)
{
    // The Direct3D blend codes run from 1 to 11 in this range; anything outside is refused and the
    // record keeps its old factor.
    if (blend < int32_t(D3DBLEND_ZERO) || blend > int32_t(D3DBLEND_SRCALPHASAT))
        return 0;
    // Kept in the engine record as well as queued, since Restore reads the factor from there once
    // the cache is forgotten.
    sEngine.srcBlend = DWORD(blend);
    return SetRenderState(D3DRS_SRCBLEND, DWORD(blend));
}

int32_t D3D9RenderState::SetDestBlend(int32_t blend)
{
    if (blend < int32_t(D3DBLEND_ZERO) || blend > int32_t(D3DBLEND_SRCALPHASAT))
        return 0;
    sEngine.destBlend = DWORD(blend);
    return SetRenderState(D3DRS_DESTBLEND, DWORD(blend));
}

void D3D9RenderState::SetVertexAlphaEnable(bool on)
{
    // Passes the present texture alpha back in, so turning vertex alpha off leaves blending on
    // while a texture with alpha is bound to stage 0.
    D3D9SetBlending(on, sEngine.textureAlpha);
}

bool D3D9RenderState::GetVertexAlphaEnable()
{
    return sEngine.vertexAlpha;
}

// ---- Lifetime ----------------------------------------------------------------------------------

void D3D9RenderState::Open()
{
    // Has to come first: otherwise a default equal to an old cached value would be skipped and a
    // new device would never get it.
    MakeUnknown();
    const D3DCAPS9& caps = D3D9State().caps;
    D3D9EngineStates& e = sEngine;
    // Puts the whole engine record back to its initial values before the defaults are filled in
    // and queued one group at a time.
    e = D3D9EngineStates{};

    SetRenderState(D3DRS_FOGENABLE, FALSE);
    e.fogOn = false;
    e.fogType = kD3D9FogLinear;
    D3D9SetFogModes(e.fogType);
    e.fogDensity = 1.0f;
    e.fogColour = 0;

    e.shadeMode = D3DSHADE_GOURAUD;
    SetRenderState(D3DRS_SHADEMODE, e.shadeMode);
    e.zTest = e.zWrite = true;
    SetDepthStates();

    e.stencilOn = false;
    e.stencilFail = e.stencilZFail = e.stencilPass = D3DSTENCILOP_KEEP;
    e.stencilFunc = D3DCMP_ALWAYS;
    e.stencilRef = 0;
    e.stencilMask = e.stencilWriteMask = 0xFFFFFFFF;
    SetStencilStates();

    UnbindStages();
    // Linear filtering is the default where the device can minify with it, nearest otherwise.
    uint32_t filter = (caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR) ? kD3D9FilterLinear : kD3D9FilterNearest;
    for (uint32_t stage = 0; stage < kNumStages; ++stage)
    {
        // Nothing bound, wrapped in both directions, an opaque black border and an anisotropy of
        // 1.
        e.stages[stage] = {nullptr, nullptr, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, filter, 0xFF000000, 1};
        SetStageSamplers(stage, e.stages[stage]);
    }

    e.srcBlend = D3DBLEND_SRCALPHA;
    e.destBlend = D3DBLEND_INVSRCALPHA;
    SetRenderState(D3DRS_SRCBLEND, e.srcBlend);
    SetRenderState(D3DRS_DESTBLEND, e.destBlend);
    // With the reference of 0 set below, the test drops only pixels whose alpha is exactly 0; an
    // alpha of 1 out of 255 passes.
    e.alphaFunc = D3DCMP_GREATER;
    e.alphaTestActive = true;
    SetRenderState(D3DRS_ALPHAFUNC, e.alphaFunc);
    SetRenderState(D3DRS_ALPHAREF, 0);
    // Both states start off to match the two alpha flags cleared below; D3D9SetBlending counts on
    // that agreement.
    SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    e.vertexAlpha = e.textureAlpha = false;
    e.cullMode = D3DCULL_CW;
    SetRenderState(D3DRS_CULLMODE, e.cullMode);

    SetStageOperations();
    SetLightingDefaults();
    D3D9Device::ForgetMaterial();
    // Everything set above is still unknown to the sent copy, so each queued default really goes
    // out.
    Flush();
}

void D3D9RenderState::Restore()
{
    // The device lost every state: what the engine last asked for is sent again.
    Wanted fogStart = sCaches.render[D3DRS_FOGSTART];
    // Fog range and alpha reference are taken from the cache rather than the engine record, so
    // they must be copied out before MakeUnknown wipes them.
    Wanted fogEnd = sCaches.render[D3DRS_FOGEND];
    Wanted alphaRef = sCaches.render[D3DRS_ALPHAREF];
    MakeUnknown();
    D3D9EngineStates& e = sEngine;

    SetRenderState(D3DRS_FOGDENSITY, Bits(e.fogDensity));
    SetRenderState(D3DRS_FOGENABLE, e.fogOn);
    D3D9SetFogModes(e.fogType);
    SetRenderState(D3DRS_FOGCOLOR, e.fogColour);
    // Skipped when no one has set the value yet; sending it would hand the device the kUnknown
    // filler.
    if (fogStart.known)
        SetRenderState(D3DRS_FOGSTART, fogStart.value);
    if (fogEnd.known)
        SetRenderState(D3DRS_FOGEND, fogEnd.value);
    SetRenderState(D3DRS_SHADEMODE, e.shadeMode);
    SetDepthStates();
    SetStencilStates();

    // Clears the bound rasters but not the filters and addressing, which the loop below sends
    // again. Textures have to be bound anew by later draws.
    UnbindStages();
    for (uint32_t stage = 0; stage < kNumStages; ++stage)
        SetStageSamplers(stage, e.stages[stage]);

    SetRenderState(D3DRS_SRCBLEND, e.srcBlend);
    SetRenderState(D3DRS_DESTBLEND, e.destBlend);
    SetRenderState(D3DRS_ALPHAFUNC, e.alphaFunc);
    if (alphaRef.known)
        SetRenderState(D3DRS_ALPHAREF, alphaRef.value);
    // Texture alpha was cleared with the bindings, so vertex alpha alone decides here. Binding a
    // texture with alpha to stage 0 later turns blending on through D3D9SetBlending.
    SetRenderState(D3DRS_ALPHABLENDENABLE, e.vertexAlpha);
    SetRenderState(D3DRS_ALPHATESTENABLE, e.vertexAlpha && e.alphaTestActive);
    SetRenderState(D3DRS_CULLMODE, e.cullMode);

    // Stage operations and lighting go back to the defaults, not to their last values, so drawing
    // code has to set its own again.
    SetStageOperations();
    SetLightingDefaults();
    // The device's material went with the Reset, and the states the material set-up sends
    // were just put back to their defaults: the next set-up must send its material again.
    D3D9Device::ForgetMaterial();
    Flush();
}
