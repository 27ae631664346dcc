// The device of our Direct3D 9 layer: creation, present parameters, Reset and the device-loss cycle, scenes,
// presentation and swap chains, and the bookkeeping of the resources it created.
#include "d3d9pipeline_local.h"

#include <algorithm>

namespace d3d9
{
namespace
{

// The context last made current, shared by all devices so that makeCurrent can skip needless
// switches. It points at a member of a Device, so the destructor has to clear it.
const GlContext* sCurrentContext = nullptr;

/// The adapter format a full-screen back-buffer format runs in.
D3DFORMAT displayFormatFor(D3DFORMAT backBuffer)
{
    // Display modes carry no alpha, so the two formats with alpha map to the matching X format.
    // Others, such as R5G6B5, pass through unchanged.
    if (backBuffer == D3DFMT_A8R8G8B8)
        return D3DFMT_X8R8G8B8;
    if (backBuffer == D3DFMT_A1R5G5B5)
        return D3DFMT_X1R5G5B5;
    return backBuffer;
}

} // namespace

// ---- Creation and destruction -------------------------------------------------------------------------------

Device::Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags)
    : mD3d(d3d), mAdapter(adapter), mType(type), mFocusWindow(focusWindow), mBehavior(behaviorFlags)
{
    // Held for the device's whole life and given back as the last step of the destructor.
    mD3d->addRef();
    // The device keeps this copy and answers GetDeviceCaps from it.
    mD3d->GetDeviceCaps(adapter, type, &mCaps);
    mTransforms.resize(D3D9_TRANSFORM_COUNT);
    // Float and integer registers take four components each, boolean registers one entry each.
    mVsConstF.resize(kShaderConstantsF * 4);
    mVsConstI.resize(kShaderConstantsIB * 4);
    mVsConstB.resize(kShaderConstantsIB);
    mPsConstF.resize(kShaderConstantsF * 4);
    mPsConstI.resize(kShaderConstantsIB * 4);
    mPsConstB.resize(kShaderConstantsIB);
}

// Second half of construction, kept apart so that it can report failure. The order matters:
// parameters are checked before a context is opened, and the pipeline and surfaces need that
// context. It works on a copy, so the caller sees the filled-in parameters only on success. On
// failure the object stays partly built and the destructor copes with that. presentParameters must
// not be null.
HRESULT Device::start(D3DPRESENT_PARAMETERS* presentParameters)
{
    D3DPRESENT_PARAMETERS parameters = *presentParameters;
    HRESULT result = validatePresent(parameters, false);
    if (FAILED(result))
        return result;
    // validatePresent has already refused the case where both handles are null.
    HWND window = parameters.hDeviceWindow ? parameters.hDeviceWindow : mFocusWindow;
    if (!glOpen(window, parameters.BackBufferWidth, parameters.BackBufferHeight, mGl))
        return D3DERR_NOTAVAILABLE;
    // Records the context without calling makeCurrent, taking the one glOpen has just opened to be
    // the current one.
    sCurrentContext = &mGl;
    mPipeline = std::make_unique<Pipeline>(*this);
    mImplicit = std::make_unique<SwapChain>(this, true);
    result = mImplicit->build(parameters);
    if (SUCCEEDED(result))
        result = buildImplicitSurfaces(parameters);
    if (FAILED(result))
        return result;
    // Only a full-screen device claims the adapter's mode; a windowed one leaves the entry as it
    // is.
    if (!parameters.Windowed)
        mD3d->mHeldModes[mAdapter] = {parameters.BackBufferWidth, parameters.BackBufferHeight,
                                      parameters.FullScreen_RefreshRateInHz,
                                      displayFormatFor(parameters.BackBufferFormat)};
    glSetSwapInterval(parameters.PresentationInterval);
    resetState();
    *presentParameters = parameters;
    return D3D_OK;
}

Device::~Device()
{
    // Without a context start failed early, and there is no OpenGL work to undo.
    if (mGl.context)
    {
        makeCurrent();
        unbindAll();
        // Iterates over a copy, because a child may take itself out of mChildren while it is being
        // detached.
        std::vector<DeviceChild*> children(mChildren.begin(), mChildren.end());
        for (DeviceChild* child : children)
        {
            child->deviceGone();
            // The application may still hold these objects. A null device is the sign by which
            // they refuse later calls, as SwapChain does, and it keeps their destructors from
            // reaching back here. It comes after deviceGone so that the child still has its device
            // during that call.
            child->mDevice = nullptr;
        }
        mChildren.clear();
        // Surfaces go before the pipeline, because deleteGlTexture tells the pipeline about each
        // texture that disappears. All of it must happen while the context is still open.
        mAutoDepth.reset();
        mImplicit.reset();
        mPipeline.reset();
    }
    mD3d->mHeldModes[mAdapter] = D3DDISPLAYMODE{};
    // Otherwise a later device placed at the same address would be taken for current and
    // makeCurrent would skip the switch.
    if (sCurrentContext == &mGl)
        sCurrentContext = nullptr;
    glClose(mGl);
    mD3d->release();
}

// Must run before any OpenGL call made for this device, since another device may have switched
// contexts in between.
void Device::makeCurrent()
{
    if (sCurrentContext != &mGl)
    {
        glMakeCurrent(mGl);
        sCurrentContext = &mGl;
    }
}

// Accepts 0 as no texture. The name belongs to this device's context, so that is made current
// first.
void Device::deleteGlTexture(uint32_t texture)
{
    if (!texture)
        return;
    makeCurrent();
    glDeleteTexture(texture);
    // OpenGL may hand out a deleted name again; a stale record would make the new texture look
    // already bound. The pipeline is absent early in start and late in destruction.
    if (mPipeline)
        mPipeline->forgetTexture(texture);
}

D3DFORMAT Device::displayFormat() const
{
    return mD3d->currentMode(mAdapter).Format;
}

// ---- Resource bookkeeping -----------------------------------------------------------------------------------

void Device::track(DeviceChild* child)
{
    mChildren.insert(child);
    if (child->mPool == D3DPOOL_DEFAULT)
        mDefaultBytes += child->mBytes;
    else if (child->mPool == D3DPOOL_MANAGED)
        mManagedBytes += child->mBytes;
}

void Device::untrack(DeviceChild* child)
{
    // A child that was not registered leaves the totals alone. This happens when
    // CreateAdditionalSwapChain releases a chain whose build failed, as that chain's destructor
    // still calls untrack.
    if (mChildren.erase(child) == 0)
        return;
    if (child->mPool == D3DPOOL_DEFAULT)
        mDefaultBytes -= child->mBytes;
    else if (child->mPool == D3DPOOL_MANAGED)
        mManagedBytes -= child->mBytes;
}

// Counts tracked children that must be released before Reset can succeed, such as additional swap
// chains.
UINT Device::blocksResetCount() const
{
    return UINT(std::count_if(mChildren.begin(), mChildren.end(),
                              [](const DeviceChild* child) { return child->mBlocksReset; }));
}

// Only checks; the bytes are counted when the child is tracked. With 100 MB of texture memory and
// 90 in use, a request for 10 passes and one for 20 fails. Pools other than the default one are
// not limited.
HRESULT Device::reserveMemory(D3DPOOL pool, uint64_t bytes)
{
    if (pool == D3DPOOL_DEFAULT && mDefaultBytes + bytes > adapter().textureMemory)
        return D3DERR_OUTOFVIDEOMEMORY;
    return D3D_OK;
}

UINT Device::GetAvailableTextureMem()
{
    trace("GetAvailableTextureMem");
    uint64_t used = mDefaultBytes + mManagedBytes;
    uint64_t total = adapter().textureMemory;
    // Managed bytes count here but are not limited by reserveMemory, so use can exceed the total:
    // 40 MB default plus 30 managed out of 64 gives 0 and not a wrapped difference.
    return used >= total ? 0 : UINT(total - used);
}

// Reports success without releasing anything; the managed total stays as it was.
HRESULT Device::EvictManagedResources()
{
    trace("EvictManagedResources");
    return D3D_OK;
}

// ---- Present parameters -------------------------------------------------------------------------------------

HRESULT Device::validatePresent(D3DPRESENT_PARAMETERS& parameters, bool additional)
{
    // This method checks the parameters and also fills in defaults in place, even when it fails
    // later on, which is why callers pass a copy. additional marks a request for an extra swap
    // chain.
    HWND window = parameters.hDeviceWindow ? parameters.hDeviceWindow : mFocusWindow;
    if (!window)
        return D3DERR_INVALIDCALL;
    if (parameters.SwapEffect < D3DSWAPEFFECT_DISCARD || parameters.SwapEffect > D3DSWAPEFFECT_COPY)
        return D3DERR_INVALIDCALL;
    if (parameters.BackBufferCount > 3)
        return D3DERR_INVALIDCALL;
    // Zero asks for one buffer. This precedes the COPY test, so COPY passes with 0 or 1 and fails
    // with 2.
    if (parameters.BackBufferCount == 0)
        parameters.BackBufferCount = 1;
    if (parameters.SwapEffect == D3DSWAPEFFECT_COPY && parameters.BackBufferCount > 1)
        return D3DERR_INVALIDCALL;
    if (parameters.MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;

    const d3d9test::AdapterConfig& config = adapter();
    D3DFORMAT adapterFormat;
    if (parameters.Windowed)
    {
        // A window runs at the desktop's refresh rate, so asking for one is an error.
        if (parameters.FullScreen_RefreshRateInHz != 0)
            return D3DERR_INVALIDCALL;
        UINT interval = parameters.PresentationInterval;
        if (interval != D3DPRESENT_INTERVAL_DEFAULT && interval != D3DPRESENT_INTERVAL_ONE &&
            interval != D3DPRESENT_INTERVAL_IMMEDIATE)
            return D3DERR_INVALIDCALL;
        UINT clientWidth = 0, clientHeight = 0;
        // Each missing dimension is filled on its own: width 0 and height 480 over an 800 by 600
        // client area gives 800 by 480.
        if (parameters.BackBufferWidth == 0 || parameters.BackBufferHeight == 0)
            glClientSize(window, config, &clientWidth, &clientHeight);
        // An empty client area would give a surface of width zero, so at least 1 is used.
        if (parameters.BackBufferWidth == 0)
            parameters.BackBufferWidth = std::max(clientWidth, 1u);
        if (parameters.BackBufferHeight == 0)
            parameters.BackBufferHeight = std::max(clientHeight, 1u);
        adapterFormat = config.desktop.Format;
        if (parameters.BackBufferFormat == D3DFMT_UNKNOWN)
            parameters.BackBufferFormat = adapterFormat;
        if (mD3d->checkType(mAdapter, adapterFormat, parameters.BackBufferFormat, TRUE) != D3D_OK)
            return D3DERR_INVALIDCALL;
    }
    else
    {
        // An additional chain has to be windowed, and a full-screen request must name its format
        // because there is no desktop format to fall back on.
        if (additional || parameters.BackBufferFormat == D3DFMT_UNKNOWN)
            return D3DERR_INVALIDCALL;
        adapterFormat = displayFormatFor(parameters.BackBufferFormat);
        // Modes are compared in the display format, so an A8R8G8B8 back buffer matches an X8R8G8B8
        // mode. A refresh rate of 0 accepts any rate.
        bool modeExists = std::any_of(config.modes.begin(), config.modes.end(),
                                      [&](const D3DDISPLAYMODE& mode)
                                      {
                                          return mode.Width == parameters.BackBufferWidth &&
                                                 mode.Height == parameters.BackBufferHeight &&
                                                 mode.Format == adapterFormat &&
                                                 (parameters.FullScreen_RefreshRateInHz == 0 ||
                                                  mode.RefreshRate == parameters.FullScreen_RefreshRateInHz);
                                      });
        if (!modeExists || mD3d->checkType(mAdapter, adapterFormat, parameters.BackBufferFormat, FALSE) != D3D_OK)
            return D3DERR_INVALIDCALL;
        UINT interval = parameters.PresentationInterval;
        // DEFAULT is zero and would fail the mask test, so it is let through separately.
        if (interval != D3DPRESENT_INTERVAL_DEFAULT && !(interval & config.caps.PresentationIntervals))
            return D3DERR_INVALIDCALL;
    }
    // Only the implicit chain gets an automatic depth surface; for an additional chain these
    // fields are ignored. The format must work with the adapter format and also pair with the back
    // buffer.
    if (!additional && parameters.EnableAutoDepthStencil)
    {
        D3DFORMAT depth = parameters.AutoDepthStencilFormat;
        if (mD3d->checkFormat(mAdapter, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth) != D3D_OK ||
            mD3d->checkDepthMatch(mAdapter, adapterFormat, parameters.BackBufferFormat, depth) != D3D_OK)
            return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// Called by start and Reset after the swap chain is built, with validated parameters, so that the
// depth surface has the size of the back buffer.
HRESULT Device::buildImplicitSurfaces(const D3DPRESENT_PARAMETERS& parameters)
{
    if (!parameters.EnableAutoDepthStencil)
    {
        // A Reset that turns the option off drops the surface of the previous setup.
        mAutoDepth.reset();
        return D3D_OK;
    }
    const FormatInfo* format = findFormat(parameters.AutoDepthStencilFormat);
    if (!format)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{parameters.AutoDepthStencilFormat,
                         D3DRTYPE_SURFACE,
                         D3DUSAGE_DEPTHSTENCIL,
                         D3DPOOL_DEFAULT,
                         D3DMULTISAMPLE_NONE,
                         0,
                         parameters.BackBufferWidth,
                         parameters.BackBufferHeight};
    // An existing surface is rebuilt in place, so the object keeps its address across a Reset.
    if (!mAutoDepth)
        mAutoDepth = std::make_unique<Surface>(this, desc, *format, this);
    else
        mAutoDepth->recreate(desc, *format);
    return mAutoDepth->createGl() ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

// ---- Loss, Reset, scenes, presentation ----------------------------------------------------------------------

HRESULT Device::TestCooperativeLevel()
{
    trace("TestCooperativeLevel");
    switch (mLoss)
    {
    case Loss::Lost:
        return D3DERR_DEVICELOST;
    case Loss::NotReset:
        return D3DERR_DEVICENOTRESET;
    case Loss::Operational:
        break;
    }
    return D3D_OK;
}

// Each step that can fail comes after mLoss is set to NotReset and before it returns to
// Operational, so a failure at any point keeps presentation blocked until a later Reset succeeds.
// The caller's parameters are written back only at the end.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* presentParameters)
{
    trace("Reset", presentParameters ? presentParameters->BackBufferWidth : 0,
          presentParameters ? presentParameters->BackBufferHeight : 0,
          presentParameters ? presentParameters->BackBufferFormat : D3DFMT_UNKNOWN,
          presentParameters ? presentParameters->Windowed : 0);
    if (!presentParameters)
        return D3DERR_INVALIDCALL;
    HRESULT result;
    // A fault set by a test ends the call with the chosen result. A device that is Lost stays
    // Lost; otherwise it now needs a Reset.
    if (takeFault(d3d9test::Fault::Reset, &result))
    {
        if (mLoss != Loss::Lost)
            mLoss = Loss::NotReset;
        return result;
    }
    if (mLoss == Loss::Lost)
        return D3DERR_DEVICELOST;
    // A failed Reset leaves the device waiting for another one.
    mLoss = Loss::NotReset;
    // One additional swap chain still alive is enough to refuse the Reset, since every such chain
    // is created with mBlocksReset set.
    if (blocksResetCount() > 0)
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS parameters = *presentParameters;
    result = validatePresent(parameters, false);
    if (FAILED(result))
        return result;

    makeCurrent();
    // Bindings are dropped before the surfaces they may refer to are rebuilt.
    unbindAll();
    // An open scene does not survive, so the application can call BeginScene straight after a
    // Reset.
    mInScene = false;
    result = mImplicit->build(parameters);
    if (SUCCEEDED(result))
        result = buildImplicitSurfaces(parameters);
    if (FAILED(result))
        return result;
    // Unlike start, this also clears the entry, because the device may be leaving full-screen
    // mode.
    mD3d->mHeldModes[mAdapter] =
        parameters.Windowed
            ? D3DDISPLAYMODE{}
            : D3DDISPLAYMODE{parameters.BackBufferWidth, parameters.BackBufferHeight,
                             parameters.FullScreen_RefreshRateInHz, displayFormatFor(parameters.BackBufferFormat)};
    glResizeOwnWindow(mGl, parameters.BackBufferWidth, parameters.BackBufferHeight);
    glSetSwapInterval(parameters.PresentationInterval);
    resetState();
    mLoss = Loss::Operational;
    *presentParameters = parameters;
    return D3D_OK;
}

// Scenes do not nest: a second call without EndScene fails and leaves the first scene open.
HRESULT Device::BeginScene()
{
    trace("BeginScene");
    if (mInScene)
        return D3DERR_INVALIDCALL;
    mInScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    trace("EndScene");
    if (!mInScene)
        return D3DERR_INVALIDCALL;
    mInScene = false;
    return D3D_OK;
}

// Presents the whole back buffer of the implicit chain in that chain's own window. The rectangles
// and the window override only go to the trace.
HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                        const RGNDATA* dirtyRegion)
{
    trace("Present", sourceRect, destRect, static_cast<const void*>(destWindowOverride));
    return mImplicit->present();
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer)
{
    trace("GetBackBuffer", swapChain, index, type);
    // A chain keeps a single Surface, so index 0 is the only valid one even when BackBufferCount
    // is 2 or 3.
    if (!backBuffer || swapChain != 0 || index != 0 || type != D3DBACKBUFFER_TYPE_MONO)
        return D3DERR_INVALIDCALL;
    // The caller receives a reference of its own and has to release it.
    mImplicit->mBackBuffer->addRef();
    *backBuffer = mImplicit->mBackBuffer.get();
    return D3D_OK;
}

// The ramp is stored for GetGammaRamp to return. With no result code to report, a null ramp or
// another chain number is silently ignored.
void Device::SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp)
{
    trace("SetGammaRamp", swapChain, Hex{flags});
    if (ramp && swapChain == 0)
        mGamma = *ramp;
}

void Device::GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp)
{
    trace("GetGammaRamp", swapChain);
    if (ramp && swapChain == 0)
        *ramp = mGamma;
}

// ---- Queries ------------------------------------------------------------------------------------------------

HRESULT Device::GetDirect3D(IDirect3D9** d3d)
{
    trace("GetDirect3D");
    if (!d3d)
        return D3DERR_INVALIDCALL;
    mD3d->addRef();
    *d3d = mD3d;
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps)
{
    trace("GetDeviceCaps");
    if (!caps)
        return D3DERR_INVALIDCALL;
    *caps = mCaps;
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode)
{
    trace("GetDisplayMode", swapChain);
    if (!mode || swapChain != 0)
        return D3DERR_INVALIDCALL;
    *mode = mD3d->currentMode(mAdapter);
    return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters)
{
    trace("GetCreationParameters");
    if (!parameters)
        return D3DERR_INVALIDCALL;
    *parameters = {mAdapter, mType, mFocusWindow, mBehavior};
    return D3D_OK;
}

// ---- Swap chains --------------------------------------------------------------------------------------------

HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* presentParameters, IDirect3DSwapChain9** swapChain)
{
    trace("CreateAdditionalSwapChain",
          presentParameters ? static_cast<const void*>(presentParameters->hDeviceWindow) : nullptr);
    if (!presentParameters || !swapChain)
        return D3DERR_INVALIDCALL;
    *swapChain = nullptr;
    HRESULT result;
    if (takeFault(d3d9test::Fault::CreateResource, &result))
        return result;
    // Extra chains are allowed only while the device itself is windowed.
    if (!mImplicit->mParameters.Windowed)
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS parameters = *presentParameters;
    result = validatePresent(parameters, true);
    if (FAILED(result))
        return result;
    // Widened before multiplying so that large sizes cannot wrap in 32 bits. At four bytes a
    // pixel, 1024 by 768 comes to 3,145,728 bytes.
    uint64_t bytes = uint64_t(parameters.BackBufferWidth) * parameters.BackBufferHeight *
                     findFormat(parameters.BackBufferFormat)->bytes;
    result = reserveMemory(D3DPOOL_DEFAULT, bytes);
    if (FAILED(result))
        return result;
    makeCurrent();
    auto* chain = new SwapChain(this, false);
    // Pool, size and the Reset flag have to be set before track, which reads the first two to
    // update the totals.
    chain->mPool = D3DPOOL_DEFAULT;
    chain->mBytes = bytes;
    chain->mBlocksReset = true;
    result = chain->build(parameters);
    if (FAILED(result))
    {
        // Destroys the chain through its reference count; it is not tracked yet, so the memory
        // totals do not move.
        chain->release();
        return result;
    }
    track(chain);
    *presentParameters = parameters;
    *swapChain = chain;
    return D3D_OK;
}

HRESULT Device::GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain)
{
    trace("GetSwapChain", index);
    if (!swapChain || index != 0)
        return D3DERR_INVALIDCALL;
    mImplicit->addRef();
    *swapChain = mImplicit.get();
    return D3D_OK;
}

// Only the implicit chain counts; additional ones are reached through the pointer returned at
// creation.
UINT Device::GetNumberOfSwapChains()
{
    trace("GetNumberOfSwapChains");
    return 1;
}

SwapChain::SwapChain(Device* device, bool implicit) : mImplicit(implicit)
{
    mDevice = device;
}

SwapChain::~SwapChain()
{
    // The device is null when it was destroyed before the chain. Otherwise its context must be
    // current, because the back buffer released below owns a texture. The implicit chain was not
    // tracked, so it skips untrack.
    if (mDevice)
    {
        mDevice->makeCurrent();
        if (!mImplicit)
            mDevice->untrack(this);
    }
    mBackBuffer.reset();
}

// The implicit chain shares the device's count: holding it keeps the device alive, and the device
// alone owns and deletes it. An additional chain counts for itself.
ULONG SwapChain::addRef()
{
    return mImplicit && mDevice ? mDevice->addRef() : Object::addRef();
}

ULONG SwapChain::release()
{
    // For the implicit chain this can destroy the device and this object with it, so nothing may
    // touch the chain afterwards.
    return mImplicit && mDevice ? mDevice->release() : Object::release();
}

// The back buffer is not in the device's list of children through this class, so the notice is
// passed on from here.
void SwapChain::deviceGone()
{
    if (mBackBuffer)
        mBackBuffer->deviceGone();
    mWindow = nullptr;
}

// Used for the first build and for each Reset. Parameters are stored before anything can fail, so
// after a failure mParameters shows the attempted setup.
HRESULT SwapChain::build(const D3DPRESENT_PARAMETERS& presentParameters)
{
    mParameters = presentParameters;
    const FormatInfo* format = findFormat(presentParameters.BackBufferFormat);
    if (!format)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{presentParameters.BackBufferFormat,
                         D3DRTYPE_SURFACE,
                         D3DUSAGE_RENDERTARGET,
                         D3DPOOL_DEFAULT,
                         D3DMULTISAMPLE_NONE,
                         0,
                         presentParameters.BackBufferWidth,
                         presentParameters.BackBufferHeight};
    // Whoever is named here takes the back buffer's references: the device for the implicit chain,
    // the chain itself otherwise.
    RefTarget* container = mImplicit ? static_cast<RefTarget*>(mDevice) : this;
    if (!mBackBuffer)
        mBackBuffer = std::make_unique<Surface>(mDevice, desc, *format, container);
    else
        mBackBuffer->recreate(desc, *format);
    mBackBuffer->mLockableDefault = (presentParameters.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    // The implicit chain draws to the window the context was opened with; an additional chain
    // looks its window up from its own handle.
    mWindow = mImplicit ? mDevice->mGl.window : glWindowForHandle(presentParameters.hDeviceWindow);
    return mBackBuffer->createGl() ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

// Shared by the device's Present and the chain's own. An injected fault is consumed first, even
// when the device is gone or lost.
HRESULT SwapChain::present()
{
    HRESULT result;
    if (takeFault(d3d9test::Fault::Present, &result))
        return result;
    if (!mDevice)
        return D3DERR_INVALIDCALL;
    // Both Lost and NotReset give DEVICELOST here; TestCooperativeLevel is what tells them apart.
    if (mDevice->mLoss != Loss::Operational)
        return D3DERR_DEVICELOST;
    mDevice->makeCurrent();
    glPresent(mDevice->mGl, mWindow, mBackBuffer->mGl, mBackBuffer->mDesc.Width, mBackBuffer->mDesc.Height);
    return D3D_OK;
}

HRESULT SwapChain::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                           const RGNDATA* dirtyRegion, DWORD flags)
{
    trace("SwapChain::Present", static_cast<IDirect3DSwapChain9*>(this), sourceRect, destRect, Hex{flags});
    return present();
}

HRESULT SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer)
{
    trace("SwapChain::GetBackBuffer", static_cast<IDirect3DSwapChain9*>(this), index, type);
    if (!backBuffer || index != 0 || type != D3DBACKBUFFER_TYPE_MONO || !mBackBuffer)
        return D3DERR_INVALIDCALL;
    mBackBuffer->addRef();
    *backBuffer = mBackBuffer.get();
    return D3D_OK;
}

HRESULT SwapChain::GetDisplayMode(D3DDISPLAYMODE* mode)
{
    trace("SwapChain::GetDisplayMode", static_cast<IDirect3DSwapChain9*>(this));
    // After the device is destroyed mDevice is null and the call fails instead of following it.
    if (!mode || !mDevice)
        return D3DERR_INVALIDCALL;
    *mode = mDevice->mD3d->currentMode(mDevice->mAdapter);
    return D3D_OK;
}

HRESULT SwapChain::GetDevice(IDirect3DDevice9** device)
{
    trace("SwapChain::GetDevice", static_cast<IDirect3DSwapChain9*>(this));
    if (!device || !mDevice)
        return D3DERR_INVALIDCALL;
    // The returned device carries a new reference, which the caller releases.
    mDevice->addRef();
    *device = mDevice;
    return D3D_OK;
}

// Answers from the chain's own copy, so it works without a device. The values include the defaults
// that validatePresent filled in.
HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* presentParameters)
{
    trace("SwapChain::GetPresentParameters", static_cast<IDirect3DSwapChain9*>(this));
    if (!presentParameters)
        return D3DERR_INVALIDCALL;
    *presentParameters = mParameters;
    return D3D_OK;
}

} // namespace d3d9
