// Test hooks of our Direct3D 9 layer: the adapter configuration, fault injection, the call log, object names and
// inspection of what reached OpenGL.
#define GL_GLEXT_PROTOTYPES 1
#include "d3d9pipeline_local.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <unordered_map>

namespace d3d9
{
namespace
{

// Lets skip calls pass, then fails the next count calls with result. With skip 3 and count 2,
// calls one to three succeed, four and five fail, and the sixth succeeds again.
struct FaultPlan
{
    HRESULT result = D3D_OK;
    UINT skip = 0;
    UINT count = 0;
};

// Holds one plan per site, so planning a second fault for a site replaces the first.
std::map<d3d9test::Fault, FaultPlan> sFaults;
std::vector<d3d9test::Call> sLog;
std::unordered_map<const void*, UINT> sIds;
// Numbers keep rising for the whole run. ResetAll does not restart them, so tests should compare
// names with ObjectName and not with fixed numbers.
UINT sNextId = 1;
std::vector<d3d9test::AdapterConfig> sAdapters;
// Tells "never configured" from "configured with no adapters": after SetAdapters with an empty
// list, the list stays empty and the default is not brought back.
bool sAdaptersSet = false;

} // namespace

void pushCall(const char* name, std::string args)
{
    sLog.push_back({name, std::move(args)});
}

// Writes the result only when it returns true. A used-up plan stays in the map with a count of 0
// and then behaves like no plan.
bool takeFaultPlanned(d3d9test::Fault site, HRESULT* result)
{
    auto found = sFaults.find(site);
    if (found == sFaults.end() || found->second.count == 0)
        return false;
    FaultPlan& plan = found->second;
    if (plan.skip > 0)
    {
        --plan.skip;
        return false;
    }
    --plan.count;
    *result = plan.result;
    return true;
}

// An address that is registered again gets a fresh number, so two objects that lived at the same
// place in memory have different names in the log.
void registerObjectNamed(const void* object)
{
    sIds[object] = sNextId++;
}

// Without this, an unregistered pointer that later reuses the address would be logged under the
// dead object's name.
void unregisterObjectNamed(const void* object)
{
    sIds.erase(object);
}

// The default is built on first use, since it asks for the desktop mode. The returned reference is
// to the shared list itself, which SetAdapters and ResetAll change in place.
const std::vector<d3d9test::AdapterConfig>& configuredAdapters()
{
    if (!sAdaptersSet)
    {
        sAdapters = {d3d9test::DefaultAdapter()};
        sAdaptersSet = true;
    }
    return sAdapters;
}

// ---- Log formatting -----------------------------------------------------------------------------------------------

void appendArg(std::string& out, uint64_t value)
{
    out += std::to_string(value);
}
void appendArg(std::string& out, int64_t value)
{
    out += std::to_string(value);
}

void appendArg(std::string& out, double value)
{
    char text[32];
    // Six significant digits without trailing zeros, so 1.0 is logged as 1 and 0.5 as 0.5. Tests
    // that compare arguments must expect this form.
    std::snprintf(text, sizeof(text), "%g", value);
    out += text;
}

void appendArg(std::string& out, Hex value)
{
    char text[24];
    // The longest text is 0x with 16 digits and the terminator, 19 characters, so it fits the
    // buffer.
    std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value.value));
    out += text;
}

// Appended piece by piece: GCC 12 reports a false overlap in a literal added to a temporary string.
void appendNumbers(std::string& out, std::initializer_list<long> numbers)
{
    out += '{';
    for (const long number : numbers)
    {
        // The last character is an opening brace only before the first number, so a rectangle
        // comes out as {0 0 64 32} with no leading space.
        if (out.back() != '{')
            out += ' ';
        out += std::to_string(number);
    }
    out += '}';
}

void appendArg(std::string& out, const char* text)
{
    out += text ? text : "null";
}

// A null rectangle is logged as a word, which keeps a lock of the whole surface distinct from one
// that names the full area.
void appendArg(std::string& out, const RECT* rect)
{
    if (!rect)
    {
        out += "null";
        return;
    }
    appendNumbers(out, {long(rect->left), long(rect->top), long(rect->right), long(rect->bottom)});
}

void appendArg(std::string& out, const POINT* point)
{
    if (!point)
    {
        out += "null";
        return;
    }
    appendNumbers(out, {long(point->x), long(point->y)});
}

void appendArg(std::string& out, const D3DRECT* rect)
{
    if (!rect)
    {
        out += "null";
        return;
    }
    appendNumbers(out, {long(rect->x1), long(rect->y1), long(rect->x2), long(rect->y2)});
}

// Pointers without an overload of their own convert to this one. They are logged by name and not
// by address, so the text does not depend on where the objects were allocated.
void appendArg(std::string& out, const void* object)
{
    out += d3d9test::ObjectName(object);
}

} // namespace d3d9

namespace d3d9test
{
using namespace d3d9;

// ---- Adapters -----------------------------------------------------------------------------------------------------

namespace
{

// The structure starts zeroed, so a capability that is not set below is reported as absent.
// Raising a value here makes programs use the feature, so the layer has to support it first.
D3DCAPS9 defaultCaps()
{
    D3DCAPS9 caps{};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.Caps2 =
        D3DCAPS2_CANAUTOGENMIPMAP | D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANMANAGERESOURCE;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    caps.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                   D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                   D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 |
                   D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION |
                   D3DDEVCAPS_PUREDEVICE;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                             D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_TSSARGTEMP |
                             D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_SEPARATEALPHABLEND;
    caps.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX |
                      D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_FOGRANGE |
                      D3DPRASTERCAPS_ANISOTROPY | D3DPRASTERCAPS_ZFOG | D3DPRASTERCAPS_COLORPERSPECTIVE |
                      D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
    caps.ZCmpCaps = D3DPCMPCAPS_ALL;
    caps.AlphaCmpCaps = D3DPCMPCAPS_ALL;
    caps.SrcBlendCaps = 0x3FFF;
    caps.DestBlendCaps = 0x3FFF;
    caps.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                     D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_ALPHAPALETTE |
                       D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP |
                       D3DPTEXTURECAPS_MIPCUBEMAP;
    DWORD filters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                    D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                    D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    caps.TextureFilterCaps = filters;
    caps.CubeTextureFilterCaps = filters;
    caps.VolumeTextureFilterCaps = filters;
    caps.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                              D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    caps.VolumeTextureAddressCaps = caps.TextureAddressCaps;
    caps.LineCaps =
        D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
    caps.MaxTextureWidth = 4096;
    caps.MaxTextureHeight = 4096;
    caps.MaxVolumeExtent = 256;
    caps.MaxTextureRepeat = 8192;
    caps.MaxTextureAspectRatio = 4096;
    caps.MaxAnisotropy = 16;
    caps.MaxVertexW = 1e10f;
    caps.GuardBandLeft = -8192;
    caps.GuardBandTop = -8192;
    caps.GuardBandRight = 8192;
    caps.GuardBandBottom = 8192;
    caps.StencilCaps = D3DSTENCILCAPS_ALL | D3DSTENCILCAPS_TWOSIDED;
    caps.FVFCaps = 8 | D3DFVFCAPS_PSIZE;
    caps.TextureOpCaps = D3DTEXOPCAPS_ALL;
    caps.MaxTextureBlendStages = 8;
    caps.MaxSimultaneousTextures = 8;
    caps.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                                D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    caps.MaxActiveLights = 8;
    caps.MaxUserClipPlanes = 6;
    caps.MaxVertexBlendMatrices = 4;
    // Zero reports no indexed vertex blending, although blending with up to four matrices is
    // offered above.
    caps.MaxVertexBlendMatrixIndex = 0;
    caps.MaxPointSize = 64.0f;
    caps.MaxPrimitiveCount = 0xFFFFF;
    caps.MaxVertexIndex = 0xFFFFFF;
    caps.MaxStreams = 16;
    caps.MaxStreamStride = 255;
    caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    caps.MaxVertexShaderConst = 256;
    caps.PixelShaderVersion = D3DPS_VERSION(1, 3); // the pixel shaders the layer translates
    caps.PixelShader1xMaxValue = 8.0f;
    caps.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES |
                    D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET;
    caps.NumberOfAdaptersInGroup = 1;
    caps.DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N | D3DDTCAPS_USHORT2N |
                     D3DDTCAPS_USHORT4N | D3DDTCAPS_UDEC3 | D3DDTCAPS_DEC3N | D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;
    caps.NumSimultaneousRTs = 4;
    caps.StretchRectFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps.VS20Caps = {0, 0, 12, 1};
    caps.PS20Caps = {0, 0, 12, 0, 64};
    caps.MaxVShaderInstructionsExecuted = 65535;
    caps.MaxPShaderInstructionsExecuted = 512;
    return caps;
}

} // namespace

// Describes the adapter used when a test sets none. It is also a good starting point for a test
// that wants to change a few fields and pass the result to SetAdapters.
AdapterConfig DefaultAdapter()
{
    AdapterConfig adapter;
    adapter.description = "OpenGL 3.3 display adapter";
    adapter.driver = "d3d9gl";
    adapter.deviceName = "\\\\.\\DISPLAY1";
    // Set before the query so that the mode has defined values whatever the query fills in.
    adapter.desktop = {640, 480, 60, D3DFMT_X8R8G8B8};
    glDesktopMode(&adapter.desktop);
    const std::pair<UINT, UINT> sizes[] = {{640, 480}, {800, 600}, {1024, 768}};
    // Both formats get the same sizes, plus the desktop's if it is not among them. A 1920x1080
    // desktop gives 4 sizes in 2 formats, 8 modes; an 800x600 one gives 6.
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
    {
        for (auto [width, height] : sizes)
            adapter.modes.push_back({width, height, 60, format});
        // The end of the range is written as a number, so it must change together with the list of
        // sizes.
        bool desktopListed =
            std::any_of(sizes, sizes + 3,
                        [&](const auto& size)
                        { return size.first == adapter.desktop.Width && size.second == adapter.desktop.Height; });
        if (!desktopListed)
            adapter.modes.push_back({adapter.desktop.Width, adapter.desktop.Height, 60, format});
    }
    adapter.caps = defaultCaps();
    adapter.textureFormats = backingColourFormats();
    adapter.cubeTextureFormats = adapter.textureFormats;
    adapter.renderTargetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                                   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4,
                                   D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8, D3DFMT_A2R10G10B10};
    adapter.depthStencilFormats = backingDepthFormats();
    adapter.autoGenMipmapFormats = {D3DFMT_A8R8G8B8,    D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5,
                                    D3DFMT_A1R5G5B5,    D3DFMT_A4R4G4B4, D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8,
                                    D3DFMT_A2R10G10B10, D3DFMT_A8,       D3DFMT_P8,       D3DFMT_L8,
                                    D3DFMT_A8L8};
    adapter.displayFormats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A2R10G10B10};
    return adapter;
}

void SetAdapters(std::vector<AdapterConfig> adapters)
{
    gHooks.registry = true;
    sAdapters = std::move(adapters);
    sAdaptersSet = true;
}

// Puts the hooks back to their defaults between tests. The adapter list is only dropped here, and
// the next configuredAdapters call rebuilds it. Registered objects keep their names, since they
// may still be alive.
void ResetAll()
{
    sAdaptersSet = false;
    sAdapters.clear();
    ClearFaults();
    ClearCallLog();
    gHooks.callLog = false;
    gHooks.registry = true;
    gHooks.glChecks = true;
    gHooks.undrawn = false;
}

// Changes the list held by this one object, as if the user had switched the desktop while it was
// running. The configured adapters stay as they were, and an index out of range is ignored.
void SetDesktopMode(IDirect3D9* d3d, UINT adapter, const D3DDISPLAYMODE& mode)
{
    auto* object = static_cast<Direct3D*>(d3d);
    if (adapter < object->mAdapters.size())
        object->mAdapters[adapter].desktop = mode;
}

// ---- Faults and loss ----------------------------------------------------------------------------------------------

void FailNext(Fault site, HRESULT result, UINT count, UINT skip)
{
    // The values follow the order of the fields in FaultPlan, where skip comes before count, the
    // reverse of the parameters. Swapping them would still compile.
    sFaults[site] = {result, skip, count};
    // The flag stays set after the plan is used up, until ClearFaults lowers it.
    gHooks.faults = true;
}

void ClearFaults()
{
    sFaults.clear();
    gHooks.faults = false;
}

void LoseDevice(IDirect3DDevice9* device)
{
    static_cast<Device*>(device)->mLoss = Loss::Lost;
}

// Second step after LoseDevice: only a lost device moves on to the state in which it can be reset.
// Calling this on a working device changes nothing.
void MakeDeviceResettable(IDirect3DDevice9* device)
{
    auto* object = static_cast<Device*>(device);
    if (object->mLoss == Loss::Lost)
        object->mLoss = Loss::NotReset;
}

// ---- Call log -----------------------------------------------------------------------------------------------------

void SetUndrawn(bool on)
{
    gHooks.undrawn = on;
}

// Turning the log off keeps its entries and leaves the registry on. Objects that were never
// registered appear in the log as ptr, so enable this before creating those a test wants to
// recognise.
void EnableCallLog(bool on)
{
    gHooks.callLog = on;
    gHooks.registry = true;
}
void ClearCallLog()
{
    sLog.clear();
}
// This is the live log and not a copy. Further logged calls may move its entries, and ClearCallLog
// empties it, so references into it should not be held across either.
const std::vector<Call>& CallLog()
{
    return sLog;
}

// Names must match exactly, including the class prefix that surfaces log: LockRect does not count
// calls logged as Surface::LockRect.
size_t CountCalls(std::string_view name)
{
    return size_t(std::count_if(sLog.begin(), sLog.end(), [&](const Call& call) { return call.name == name; }));
}

// Returns copies in call order, so they survive ClearCallLog.
std::vector<std::string> CallArgs(std::string_view name)
{
    std::vector<std::string> out;
    for (const Call& call : sLog)
        if (call.name == name)
            out.push_back(call.args);
    return out;
}

// Gives null, ptr for an unregistered address, or a number such as #7. The lookup is by exact
// address, so an object with several base classes must be registered and looked up through the
// same base pointer.
std::string ObjectName(const void* object)
{
    if (!object)
        return "null";
    auto found = sIds.find(object);
    if (found == sIds.end())
        return "ptr";
    std::string name = "#";
    return name += std::to_string(found->second);
}

// ---- Inspection ---------------------------------------------------------------------------------------------------

ULONG RefCount(IUnknownD3D* object)
{
    // A cast across the object's bases, checked at run time. A null pointer, or an object that is
    // not a RefTarget, gives 0.
    auto* target = dynamic_cast<RefTarget*>(object);
    if (!target)
        return 0;
    // The count is read from what release returns after a matching addRef, so it ends where it
    // began, and the object cannot be destroyed in between. For a surface inside a container, this
    // is the container's count.
    target->addRef();
    return target->release();
}

UINT DefaultPoolResources(IDirect3DDevice9* device)
{
    return static_cast<Device*>(device)->blocksResetCount();
}

// Reads what OpenGL holds for one level, not the CPU copy. The sizes are written only once the
// arguments have passed the checks below.
bool ReadTexels(IDirect3DBaseTexture9* texture, UINT face, UINT level, std::vector<float>& rgba, UINT* width,
                UINT* height)
{
    TextureStore* store = textureStore(texture);
    if (!store || !store->mDevice || face >= store->mFaces || level >= store->mLevels || !store->mGlTexture)
        return false;
    store->mDevice->makeCurrent();
    // Preparation comes after the context is current and before the read, so whatever it changes
    // in the image is part of the result.
    store->prepareForSampling();
    Surface* surface = store->surface(face, level);
    *width = surface->mDesc.Width;
    *height = surface->mDesc.Height;
    return glReadTexels(surface->mGl, *store->mFormat, *width, *height, rgba);
}

// Copies out the OpenGL side of a vertex or index buffer. Other resource types leave store null
// and return false, as does a buffer that has no OpenGL object yet.
bool ReadBuffer(IDirect3DResource9* buffer, std::vector<BYTE>& bytes)
{
    BufferStore* store = nullptr;
    Device* device = nullptr;
    if (buffer->GetType() == D3DRTYPE_VERTEXBUFFER)
    {
        // Goes down through the buffer's own interface in two steps, each valid only because
        // GetType has confirmed the kind of resource.
        auto* vertices = static_cast<VertexBuffer*>(static_cast<IDirect3DVertexBuffer9*>(buffer));
        store = &vertices->mStore;
        device = vertices->mDevice;
    }
    else if (buffer->GetType() == D3DRTYPE_INDEXBUFFER)
    {
        auto* indices = static_cast<IndexBuffer*>(static_cast<IDirect3DIndexBuffer9*>(buffer));
        store = &indices->mStore;
        device = indices->mDevice;
    }
    if (!store || !device || !store->mGlBuffer)
        return false;
    device->makeCurrent();
    bytes.resize(store->mSize);
    glBufferRead(store->mGlBuffer, store->mSize, bytes.data());
    return true;
}

// Surfaces are handled first, because whatever remains is cast to a base texture unchecked. Vertex
// and index buffers must therefore not be passed. The result is 0 when there is no image.
uint32_t GlTextureName(IDirect3DResource9* resource)
{
    if (!resource)
        return 0;
    if (resource->GetType() == D3DRTYPE_SURFACE)
        return static_cast<Surface*>(static_cast<IDirect3DSurface9*>(resource))->mGl.texture;
    TextureStore* store = textureStore(static_cast<IDirect3DBaseTexture9*>(resource));
    return store ? store->mGlTexture : 0;
}

UINT GlErrors()
{
    return glErrorCount();
}

// Blocks until OpenGL has completed the work given to this context, so a test that measures time
// includes the drawing itself and not just its submission.
void Finish(IDirect3DDevice9* device)
{
    static_cast<Device*>(device)->makeCurrent();
    glFinish();
}

// Issues draws straight to OpenGL with the program and vertex state the last layer call left
// bound, so a suitable draw must come first. Both textures must exist, as their stores are used
// without a null test.
void DrawDirect(IDirect3DDevice9* device, UINT count, IDirect3DTexture9* a, IDirect3DTexture9* b)
{
    auto* object = static_cast<Device*>(device);
    object->makeCurrent();
    GLuint textures[2] = {textureStore(a)->mGlTexture, textureStore(b)->mGlTexture};
    glActiveTexture(GL_TEXTURE0);
    for (UINT i = 0; i < count; ++i)
    {
        // The depth test and the texture change on every draw: a count of 3 draws with the first
        // texture, then the second, then the first again.
        glDepthFunc(i % 2 ? GL_LESS : GL_LEQUAL);
        glBindTexture(GL_TEXTURE_2D, textures[i % 2]);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    // The layer's shadow of OpenGL state no longer holds.
    object->mGl.stateDirty = true;
}

// Owns the recorded draws after EndCapture has taken them from the pipeline. Release it with
// FreeCapture, which also deletes the OpenGL objects that belong to it.
struct Capture
{
    CaptureSink sink;
};

void BeginCapture(IDirect3DDevice9* device)
{
    auto* object = static_cast<Device*>(device);
    // A capture that is still running is dropped, and its draws are lost; with none running, this
    // deletes null, which does nothing.
    delete object->mPipeline->capture();
    object->mPipeline->setCapture(new CaptureSink());
}

// Hands the recording to the caller, who must free it. Returns null if BeginCapture was not called
// or the capture has already been ended.
Capture* EndCapture(IDirect3DDevice9* device)
{
    auto* object = static_cast<Device*>(device);
    CaptureSink* sink = object->mPipeline->capture();
    if (!sink)
        return nullptr;
    // The pipeline lets go of the sink before it is emptied and deleted, so it is not left with a
    // pointer to freed memory.
    object->mPipeline->setCapture(nullptr);
    auto* capture = new Capture{std::move(*sink)};
    delete sink;
    return capture;
}

// Needs a device that is still alive, since the names are deleted in its context. Buffers that
// were never made have the name 0, which OpenGL ignores.
void FreeCapture(IDirect3DDevice9* device, Capture* capture)
{
    if (!capture)
        return;
    static_cast<Device*>(device)->makeCurrent();
    GLuint buffers[2] = {capture->sink.ubo, capture->sink.vsUbo};
    glDeleteBuffers(2, buffers);
    for (const auto& made : capture->sink.samplerObjects)
        glDeleteSamplers(1, &made.second);
    delete capture;
}

// Adds up draws and primitives without touching OpenGL. A null capture gives the default summary.
CaptureSummary Summarise(const Capture* capture)
{
    CaptureSummary summary;
    if (!capture)
        return summary;
    summary.complete = capture->sink.complete;
    for (const CapturedDraw& draw : capture->sink.draws)
    {
        ++summary.draws;
        switch (draw.mode)
        {
        case GL_TRIANGLES:
            // Leftover vertices make no triangle, so 7 vertices count as 2.
            summary.primitives += draw.count / 3;
            break;
        case GL_TRIANGLE_STRIP:
        case GL_TRIANGLE_FAN:
            // After the first two vertices, each one adds a triangle: 6 vertices make 4. The test
            // keeps shorter draws from going below zero.
            summary.primitives += draw.count >= 2 ? draw.count - 2 : 0;
            break;
        case GL_LINES:
            summary.primitives += draw.count / 2;
            break;
        case GL_LINE_STRIP:
            // Each vertex after the first adds a line, so 5 vertices make 4.
            summary.primitives += draw.count >= 1 ? draw.count - 1 : 0;
            break;
        default:
            // Other modes, points among them, count one primitive per vertex.
            summary.primitives += draw.count;
        }
    }
    return summary;
}

// Replays a recording into the device's current targets. The same capture can be drawn repeatedly,
// since this does not free it.
void DrawCaptured(IDirect3DDevice9* device, Capture* capture, D3DCOLOR clearColour, float clearZ)
{
    auto* object = static_cast<Device*>(device);
    if (!capture)
        return;
    object->makeCurrent();
    float colour[4];
    colourToFloats(clearColour, colour);
    object->mPipeline->replay(capture->sink, colour, clearZ);
    // The replay writes to the targets without going through the device's draw calls, so they are
    // marked here. Otherwise, a later lock could return pixels from before the replay.
    for (Surface* target : object->mRenderTargets)
        if (target)
            target->noteGlWrite();
    if (object->mDepthStencil)
        object->mDepthStencil->noteGlWrite();
}

void* DeviceWindow(IDirect3DDevice9* device)
{
    return static_cast<Device*>(device)->mGl.window;
}

// Returns the window's back buffer with the top row first, each pixel as 0xAARRGGBB with full
// alpha. Call it before presenting, because the back buffer's content is undefined after a swap.
// Without a window, the result is empty and both sizes are 0.
std::vector<uint32_t> ReadWindow(IDirect3DDevice9* device, int* width, int* height)
{
    auto* object = static_cast<Device*>(device);
    *width = *height = 0;
    if (!object->mGl.window)
        return {};
    object->makeCurrent();
    // The size is in pixels, which on a high-density display can be larger than the window's own
    // size.
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(object->mGl.window), width, height);
    std::vector<uint32_t> rgba(size_t(*width) * size_t(*height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // Pixels are 4 bytes each, so with this alignment the rows have no gaps and fill the vector
    // exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, *width, *height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // The read framebuffer and pack alignment were set directly, so the layer must not rely on its
    // record of the OpenGL state.
    object->mGl.stateDirty = true;
    // The window's first row is its bottom.
    std::vector<uint32_t> out(rgba.size());
    for (int y = 0; y < *height; ++y)
        for (int x = 0; x < *width; ++x)
        {
            // Flips the rows: in a window 480 high, output row 0 comes from row 479 of the read.
            const uint32_t p = rgba[size_t(*height - 1 - y) * size_t(*width) + size_t(x)];
            // Red arrives in the lowest byte and has to trade places with blue. A pixel read as
            // 0x80332211 becomes 0xFF112233, with its alpha replaced.
            out[size_t(y) * size_t(*width) + size_t(x)] =
                0xFF000000u | ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
        }
    return out;
}

} // namespace d3d9test
