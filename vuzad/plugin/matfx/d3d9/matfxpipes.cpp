// The material-effect pipelines on Direct3D 9: creation at engine start (pipelines, device
// capabilities, pixel shaders), the instance callbacks, the per-object render callback that
// dispatches each mesh by its material's effect kind, and the plain renderer.
#include "matfx.h"

#include "atomicnode.h"
#include "clump.h"
#include "d3d9device.h"
#include "d3d9renderstate.h"
#include "d3dx9.h"
#include "frame.h"
#include "geometry.h"
#include "material.h"
#include "matfxd3d9_local.h"
#include "matrix.h"
#include "pipeline.h"
#include "sectornode.h"
#include "texture.h"
#include "world.h"
#include "worldd3d9.h"

#include <cmath>
#include <cstring>

namespace
{

// Runs the material effects' pipelines from start to shutdown around the single record sState,
// which the renderers reach through MatFxModule. CreatePipelines must come first: it builds one
// pipeline for atomics and one for world sectors, then reads the capabilities and makes the
// shaders that later decide between single-pass and multi-pass drawing. When an object is
// instanced, the callbacks here may ask for tangents and then chain to the node's own callback.
// When it is drawn, RenderCallback binds the shared buffers once and sends each mesh to the
// renderer of its effect kind. The matfx helpers at the end set texture stages and issue the
// draws.
MatFxState sState{};

// A copy of the all-in-one pipeline of one object type whose node renders through us. The
// node's own instance callback goes to previous.
Pipeline* CreatePipeline(NodeDefinition* definition, InstanceCallback instance, InstanceCallback* previous)
{
    Pipeline* pipeline = Pipeline::Create();
    if (!pipeline)
        return nullptr;
    pipeline->pluginId = MatFx::kPluginId;
    // The node list ends with a null entry, so the chain is this one definition. The condition
    // below stops at the first step that fails, and a failure destroys the pipeline, so the caller
    // gets either a finished pipeline or null.
    NodeDefinition* const chain[] = {definition, nullptr};
    if (!Pipeline::Lock(pipeline) || !Pipeline::AppendNodes(pipeline, nullptr, chain) || !Pipeline::Unlock(pipeline))
    {
        Pipeline::Destroy(pipeline);
        return nullptr;
    }
    // The callbacks belong to the node inside this pipeline, not to the definition, so the node is
    // looked up by name once the pipeline is unlocked.
    PipelineNode* node = Pipeline::FindNode(pipeline, definition->name, nullptr, nullptr);
    if (!node)
    {
        Pipeline::Destroy(pipeline);
        return nullptr;
    }
    *previous = AllInOneNode::GetInstanceCallback(node);
    // The old callback has to be read before this line replaces it. Read afterwards, previous
    // would hold our own callback, and the instance callbacks below would call themselves without
    // end.
    AllInOneNode::SetInstanceCallback(node, instance);
    AllInOneNode::SetRenderCallback(node, MatFx::RenderCallback);
    return pipeline;
}

// Leaves every capability at zero when the device gives none, so that RenderDual finds no
// multiTexture and draws in two passes.
void ReadCaps()
{
    MatFxDeviceCaps& caps = sState.caps;
    caps = {};
    const D3DCAPS9* d = D3D9Device::GetCaps();
    if (!d)
        return;
    caps.blendStages = int32_t(d->MaxTextureBlendStages);
    if (caps.blendStages < 2)
    {
        // One stage: every multi-texture effect takes its passes; nothing is left to check.
        sState.modulate2x = kMatFxRefused;
        // Marking both as refused also stops RenderEnvMap from trying its stage 1 set-up, since it
        // tests addEnv before anything is validated.
        sState.addEnv = kMatFxRefused;
        return;
    }
    caps.multiTexture = d->MaxSimultaneousTextures > 1 ? 1 : 0;
    caps.multiplyAdd = (d->TextureOpCaps & D3DTEXOPCAPS_MULTIPLYADD) ? 1 : 0;
    caps.modulate2x = (d->TextureOpCaps & D3DTEXOPCAPS_MODULATE2X) ? 1 : 0;
}

// A shader that cannot be made stays null in the table. The renderers test the entries for null
// and take their fixed-function paths instead.
void CreateShaders()
{
    const D3DCAPS9* d = D3D9Device::GetCaps();
    if (!d || d->PixelShaderVersion < D3DPS_VERSION(1, 1))
        return;
    for (int32_t i = 0; i < kMatFxShaderCount; ++i)
    {
        const char* text = kMatFxPixelShaderText[i];
        ID3DXBuffer* tokens = nullptr;
        // The assembler reports success as a non-negative result. A text that fails to assemble
        // leaves only its own entry null, and the loop goes on to the next.
        if (D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &tokens, nullptr) >= 0 && tokens)
            D3D9Device::CreatePixelShader(static_cast<const DWORD*>(tokens->GetBufferPointer()), &sState.shaders[i]);
        // The buffer is released whether or not the shader was created, because a failed assembly
        // may still have returned one.
        if (tokens)
            tokens->Release();
    }
}

// Whether a mesh of the header is bump-mapped: its vertices then need tangents.
bool WantsTangents(InstanceHeader* header)
{
    // Without the bump shader no tangents are asked for; ComputeBumpVertices then derives them
    // from the triangles while drawing.
    if (!sState.shaders[kMatFxShaderBump])
        return false;
    const InstanceMesh* meshes = InstanceHeader::Meshes(header);
    for (uint32_t m = 0; m < header->meshCount; ++m)
    {
        // One bump-mapped mesh is enough, because the tangent flag is set on the whole geometry or
        // sector.
        const int32_t kind = MatFx::GetKind(meshes[m].material);
        if (kind == kMatFxBumpMap || kind == kMatFxBumpEnvMap)
            return true;
    }
    return false;
}

bool Lit()
{
    DWORD lighting = 0;
    D3D9RenderState::GetRenderState(D3DRS_LIGHTING, &lighting);
    return lighting != 0;
}

// With neither lighting nor prelit colours there is no diffuse source, so the object is drawn in
// opaque black: both colour and alpha select the texture factor 0xFF000000. Materials and their
// effects are not looked at.
void RenderUnlit(InstanceHeader* header)
{
    D3D9RenderState::SetTexture(static_cast<const Texture*>(nullptr), 0);
    D3D9RenderState::SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000);
    matfx::StageBoth(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR);
    InstanceMesh* meshes = InstanceHeader::Meshes(header);
    for (uint32_t m = 0; m < header->meshCount; ++m)
        MatFx::DrawMesh(header, &meshes[m]);
}

} // namespace

MatFxState& MatFxModule()
{
    return sState;
}

// ---- Module ----------------------------------------------------------------------------------------------

int32_t MatFx::CreatePipelines()
{
    // Clearing the record first also resets modulate2x and addEnv to not validated, so the
    // single-pass set-ups are tried again on the device now in use.
    sState = {};
    sState.atomicPipeline =
        CreatePipeline(AtomicAllInOneNode::GetDefinition(), AtomicInstanceCallback, &sState.atomicInstance);
    sState.sectorPipeline =
        CreatePipeline(WorldSectorAllInOneNode::GetDefinition(), SectorInstanceCallback, &sState.sectorInstance);
    ReadCaps();
    CreateShaders();
    return 1;
}

int32_t MatFx::DestroyPipelines()
{
    Pipeline::Destroy(sState.atomicPipeline);
    Pipeline::Destroy(sState.sectorPipeline);
    // The shaders are released before the record is cleared, because the table holds the pointers
    // needed to release them.
    for (IDirect3DPixelShader9*& shader : sState.shaders)
        if (shader)
        {
            D3D9Device::ReleaseObject(shader);
            shader = nullptr;
        }
    sState = {};
    return 1;
}

Pipeline* MatFx::GetAtomicPipeline()
{
    return sState.atomicPipeline;
}

Pipeline* MatFx::GetSectorPipeline()
{
    return sState.sectorPipeline;
}

const MatFxDeviceCaps& MatFxD3D9::GetCaps()
{
    return sState.caps;
}

IDirect3DPixelShader9* MatFxD3D9::GetPixelShader(int32_t shader)
{
    // A number outside the table gives null, the same answer as a shader that was not created.
    return shader >= 0 && shader < kMatFxShaderCount ? sState.shaders[shader] : nullptr;
}

MatFxValidation MatFxD3D9::GetModulate2xValidation()
{
    return sState.modulate2x;
}

MatFxValidation MatFxD3D9::GetAddEnvValidation()
{
    return sState.addEnv;
}

// The environment's alpha matters only together with frame-buffer alpha. With a coefficient byte
// of 128 and no frame-buffer alpha the result is kMatFxShaderBumpEnv for either kind of
// environment.
int32_t MatFxD3D9::ChooseBumpShader(bool environment, int32_t coefficientByte, bool frameBufferAlpha,
                                    bool environmentAlpha)
{
    if (!environment || coefficientByte == 0)
        return kMatFxShaderBump;
    if (frameBufferAlpha)
        return environmentAlpha ? kMatFxShaderBumpEnvAlpha : kMatFxShaderBumpEnvOpaque;
    return kMatFxShaderBumpEnv;
}

// kMatFxShaderNone sends RenderEnvMap on to its fixed-function paths, the single pass first and
// the additive pass after that.
int32_t MatFxD3D9::ChooseEnvShader(bool base, bool environmentAlpha, bool frameBufferAlpha, bool opaque)
{
    if (!environmentAlpha || !(frameBufferAlpha || opaque))
        return kMatFxShaderNone;
    return base ? kMatFxShaderEnv : kMatFxShaderEnvNoBase;
}

// The negated comparison also catches NaN, which gives 0. For example 0.5 gives 127.5 and rounds
// to 128, while 0.001 gives 0.255 and rounds to 0, which the renderers treat as no environment at
// all.
int32_t MatFxD3D9::CoefficientByte(float coefficient)
{
    // Coefficients above 1 would wrap as a byte.
    if (!(coefficient > 0.0f))
        return 0;
    if (coefficient >= 1.0f)
        return 255;
    return int32_t(std::lround(coefficient * 255.0f));
}

// ---- Instancing -----------------------------------------------------------------------------------------

int32_t MatFx::AtomicInstanceCallback(void* object, InstanceHeader* header, int32_t reinstance)
{
    auto* atomic = static_cast<Atomic*>(object);
    // The flag must be set before the chained callback runs, so that the instancing it does can
    // take the tangents into account. The OR keeps the flags the geometry already has.
    if (!reinstance && atomic->geometry && WantsTangents(header))
        VertexShaderFlags::Set(atomic->geometry, VertexShaderFlags::Get(atomic->geometry) | kVsFlagTangents);
    return sState.atomicInstance ? sState.atomicInstance(object, header, reinstance) : 0;
}

int32_t MatFx::SectorInstanceCallback(void* object, InstanceHeader* header, int32_t reinstance)
{
    auto* sector = static_cast<WorldSector*>(object);
    // The OR makes it harmless to set the flag again on a sector that already carries it.
    if (WantsTangents(header))
        VertexShaderFlags::Set(sector, VertexShaderFlags::Get(sector) | kVsFlagTangents);
    return sState.sectorInstance ? sState.sectorInstance(object, header, reinstance) : 0;
}

// ---- Rendering ------------------------------------------------------------------------------------------

void MatFx::RenderCallback(ResourceEntry* entry, void* object, int32_t objectType, uint32_t flags)
{
    InstanceHeader* header = InstanceData::Header(entry);
    AllInOneNode::SetClippingByFrustum(object, objectType);
    // LightPoint reads this matrix to bring the bump light into object space. It stays null for
    // sectors and for atomics without a frame, whose vertices are then taken as world space.
    sState.objectMatrix = nullptr;
    if (objectType == kInstanceAtomic && static_cast<Atomic*>(object)->object.frame)
        sState.objectMatrix = Frame::GetWorldMatrix(static_cast<Atomic*>(object)->object.frame);

    // Without an index buffer nothing is bound here, and Draw uses the non-indexed call.
    if (header->indexBuffer)
        D3D9Device::SetIndices(header->indexBuffer);
    D3D9StreamDescriptor streams{};
    for (int i = 0; i < 2; ++i)
        streams.streams[i] = {header->streams[i].vertexBuffer, header->streams[i].offset, header->streams[i].stride, 0};
    D3D9Device::SetStreams(&streams, int32_t(header->useOffsets));
    D3D9Device::SetVertexDeclaration(header->vertexDeclaration);

    const bool lighting = Lit();
    // Prelit geometry still has a colour of its own with lighting off, so only objects with
    // neither source go to RenderUnlit.
    if (!lighting && !(flags & kGeometryPrelit))
    {
        RenderUnlit(header);
        sState.objectMatrix = nullptr;
        return;
    }
    InstanceMesh* meshes = InstanceHeader::Meshes(header);
    for (uint32_t m = 0; m < header->meshCount; ++m)
    {
        InstanceMesh* mesh = &meshes[m];
        Material* material = mesh->material;
        static const Rgba kWhite = {255, 255, 255, 255};
        const Rgba& colour = material ? material->colour : kWhite;
        // Either source is enough to need blending: a material alpha of 254 turns it on even when
        // the vertices are opaque.
        const bool alpha = mesh->vertexAlpha || colour.alpha != 255;
        if (alpha != D3D9RenderState::GetVertexAlphaEnable())
            D3D9RenderState::SetVertexAlphaEnable(alpha);
        if (lighting)
        {
            static const SurfaceProperties kDefaultSurface = {1.0f, 1.0f, 1.0f};
            const SurfaceProperties& s = material ? material->surface : kDefaultSurface;
            const D3D9SurfaceProperties properties = {s.ambient, s.specular, s.diffuse};
            D3D9Device::SetSurfaceProperties(&properties, &colour, flags);
        }
        Texture* base = material ? material->texture : nullptr;
        MatFxMaterialData* data = MatFx::GetData(material);
        const int32_t kind = data ? data->kind : kMatFxNone;
        // The kind also says where the data lies: a single effect uses slot 0, while the
        // environment of a bump pair and the dual texture of a UV pair are in slot 1. UV
        // transforms alone go through RenderPlain.
        switch (kind)
        {
        case kMatFxBumpMap:
            RenderBumpMap(header, mesh, flags, base, &data->slots[0].bump, nullptr);
            break;
        case kMatFxEnvMap:
            RenderEnvMap(header, mesh, flags, 0, base, data->slots[0].env.texture);
            break;
        case kMatFxBumpEnvMap:
            RenderBumpMap(header, mesh, flags, base, &data->slots[0].bump, data->slots[1].env.texture);
            break;
        case kMatFxDual:
            RenderDual(header, mesh, flags, base, data->slots[0].dual.texture);
            break;
        case kMatFxDualUVTransform:
            RenderDual(header, mesh, flags, base, data->slots[1].dual.texture);
            break;
        default:
            RenderPlain(header, mesh, flags, base);
            break;
        }
    }
    // The matrix belongs to the object's frame, which may not outlive this draw.
    sState.objectMatrix = nullptr;
}

// Also the fallback of the other renderers when their textures or coordinates are missing. The
// transform is switched off after the draw, since the stage would otherwise keep it for the next
// mesh.
void MatFx::RenderPlain(InstanceHeader* header, InstanceMesh* mesh, uint32_t flags, Texture* base)
{
    bool transform = false;
    if (matfx::HasTexCoords(flags))
    {
        MatFxMaterialData* data = GetData(mesh->material);
        if (data && data->kind == kMatFxUVTransform)
            transform = matfx::SetUVTransform(0, data->slots[0].uv.baseTransform);
        matfx::PlainStage0(base);
    }
    else
        matfx::PlainStage0(nullptr);
    DrawMesh(header, mesh);
    if (transform)
        matfx::TransformOff(0);
}

// The caller sets the texture stages before this call. The flush then sends the pending states to
// the device, so it has to come after them and directly before the draw.
void MatFx::DrawMesh(InstanceHeader* header, InstanceMesh* mesh)
{
    if (D3D9Device::GetBindings()->pixelShader)
        D3D9Device::SetPixelShader(nullptr);
    D3D9Device::SetVertexShader(mesh->vertexShader);
    D3D9RenderState::Flush();
    matfx::Draw(header, mesh, mesh->baseIndex);
}

// ---- Stage helpers --------------------------------------------------------------------------------------

namespace matfx
{

void Stage(uint32_t stage, bool alpha, DWORD op, DWORD arg1, DWORD arg2, DWORD arg0)
{
    D3D9RenderState::SetTextureStageState(stage, alpha ? D3DTSS_ALPHAOP : D3DTSS_COLOROP, op);
    if (arg1 != kMatFxKeep)
        D3D9RenderState::SetTextureStageState(stage, alpha ? D3DTSS_ALPHAARG1 : D3DTSS_COLORARG1, arg1);
    if (arg2 != kMatFxKeep)
        D3D9RenderState::SetTextureStageState(stage, alpha ? D3DTSS_ALPHAARG2 : D3DTSS_COLORARG2, arg2);
    if (arg0 != kMatFxKeep)
        D3D9RenderState::SetTextureStageState(stage, alpha ? D3DTSS_ALPHAARG0 : D3DTSS_COLORARG0, arg0);
}

void StageBoth(uint32_t stage, DWORD op, DWORD arg1, DWORD arg2)
{
    Stage(stage, false, op, arg1, arg2);
    Stage(stage, true, op, arg1, arg2);
}

// Stops at the first entry with op 0 or after count entries, whichever comes first. A withBase
// list with two operations ends at its zero-filled third entry; a noBase list of four is ended by
// count.
void Apply(const MatFxStageOp* ops, int32_t count)
{
    for (int32_t i = 0; i < count && ops[i].op; ++i)
        Stage(ops[i].stage, ops[i].alpha != 0, ops[i].op, ops[i].arg1, ops[i].arg2, ops[i].arg0);
}

void PlainStage0(Texture* base)
{
    D3D9RenderState::SetTexture(base, 0);
    if (base)
        StageBoth(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    else
        StageBoth(0, D3DTOP_SELECTARG2, kMatFxKeep, D3DTA_DIFFUSE);
}

// A false result leaves the stage as it was, so a caller that needs it untransformed must have
// switched the old transform off beforehand.
bool SetUVTransform(uint32_t stage, const Matrix* m)
{
    // A missing matrix (no animation node drives that channel) is the identity.
    if (!m || (m->flags & kMatrixIdentity))
        return false;
    // Two coordinates widen to (u, v, 1, 0): the translation goes into the third row.
    const float t[16] = {m->right.x, m->right.y, 0, 0, m->up.x, m->up.y, 0, 0, m->pos.x, m->pos.y, 1, 0, 0, 0, 0, 1};
    // The result is u x right.x + v x up.x + pos.x, and the same with y for v. With right.x = 2,
    // up.x = 0 and pos.x = 0.25, a u of 0.5 becomes 1.25.
    D3D9Device::SetTransform(D3DTS_TEXTURE0 + stage, t);
    D3D9RenderState::SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    return true;
}

void TransformOff(uint32_t stage)
{
    D3D9RenderState::SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
}

// The base vertex is added to each index: with 200, index 3 reads vertex 203. This lets the bump
// passes reuse the mesh's indices on vertices placed elsewhere in a dynamic buffer.
void Draw(const InstanceHeader* header, const InstanceMesh* mesh, UINT baseVertex)
{
    if (mesh->primitiveCount == 0)
        return;
    IDirect3DDevice9* device = D3D9Device::GetDevice();
    if (!device)
        return;
    if (header->indexBuffer)
        device->DrawIndexedPrimitive(D3DPRIMITIVETYPE(header->primitiveType), INT(baseVertex), 0, mesh->vertexCount,
                                     mesh->startIndex, mesh->primitiveCount);
    else
        device->DrawPrimitive(D3DPRIMITIVETYPE(header->primitiveType), baseVertex, mesh->primitiveCount);
}

// The flush comes first because the device can judge only states that have reached it. Without a
// device the answer is no, which leads to the multi-pass paths.
bool ValidateOnePass()
{
    IDirect3DDevice9* device = D3D9Device::GetDevice();
    if (!device)
        return false;
    D3D9RenderState::Flush();
    DWORD passes = 0;
    return SUCCEEDED(device->ValidateDevice(&passes)) && passes == 1;
}

bool HasTexCoords(uint32_t flags)
{
    return flags & (kGeometryTextured | kGeometryTextured2);
}

} // namespace matfx
