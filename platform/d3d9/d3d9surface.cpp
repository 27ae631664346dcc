// Surfaces of our Direct3D 9 layer: their CPU and OpenGL copies, locks with a pitch, and the device calls that
// create standalone surfaces (render targets, depth-stencil surfaces, offscreen plain surfaces).
#include "d3d9objects_local.h"

#include <algorithm>
#include <cstring>

namespace d3d9
{

// A surface outside D3DPOOL_DEFAULT starts with zeroed CPU bytes that already count as valid. A
// default-pool one starts with no bytes at all: its pixels live in the image from createGl, and
// the CPU bytes are allocated by the first lock. The format is kept by address, so it must outlive
// the surface.
Surface::Surface(Device* device, const D3DSURFACE_DESC& desc, const FormatInfo& format, RefTarget* container)
    : mDesc(desc), mFormat(&format), mContainer(container)
{
    mDevice = device;
    mPool = desc.Pool;
    // The pitch is the packed row plus the adapter's padding, so a 400-byte row with 16 bytes of
    // padding gives 416. Code that walks rows must step by mPitch and not by the width.
    mPitch = rowBytes(format, desc.Width) + (device ? device->adapter().pitchPadding : 0);
    mCpuValid = mPool != D3DPOOL_DEFAULT;
    if (mCpuValid)
        mBits.assign(size_t(mPitch) * rowCount(format, desc.Height), 0);
}

// The texture name is deleted only when this surface made it through createGl; otherwise mGl may
// name an image that belongs to someone else.
Surface::~Surface()
{
    if (mDevice && !mContainer)
        mDevice->untrack(this);
    if (mDevice && mOwnsGl)
        mDevice->deleteGlTexture(mGl.texture);
}

// A contained surface has no lifetime of its own. Its references are counted on the container, so
// holding one level keeps the whole container alive, and release must forward in the same way or
// the counts drift apart.
ULONG Surface::addRef()
{
    return mContainer ? mContainer->addRef() : Object::addRef();
}

ULONG Surface::release()
{
    return mContainer ? mContainer->release() : Object::release();
}

// Cuts the surface loose from its device. The name must be deleted before mGl is cleared, because
// it is stored nowhere else here. The CPU bytes stay, and later uploads and readbacks are skipped
// because mDevice is null.
void Surface::deviceGone()
{
    // Only a device makes OpenGL images, so one that owns an image has its device.
    if (mOwnsGl && mDevice)
        mDevice->deleteGlTexture(mGl.texture);
    mGl = GlImage{};
    mOwnsGl = false;
    mDevice = nullptr;
}

// Overwrites mGl without deleting what it held, so an owned image must be dropped first, as
// recreate does. Returns false without a device or when OpenGL gave no name.
bool Surface::createGl()
{
    if (!mDevice)
        return false;
    mDevice->makeCurrent();
    mGl = {glNewTexture(mDevice->mGl, *mFormat, mDesc.Width, mDesc.Height, 1, false), kGlTexture2D, 0};
    mOwnsGl = true;
    return mGl.texture != 0;
}

// Gives the same object a new size and format, so pointers to it stay valid. Afterwards it has
// neither pixels nor an OpenGL image until createGl is called. mPool is left alone, so the new
// description must name the same pool.
void Surface::recreate(const D3DSURFACE_DESC& desc, const FormatInfo& format)
{
    if (mOwnsGl && mDevice)
        mDevice->deleteGlTexture(mGl.texture);
    mGl = GlImage{};
    mOwnsGl = false;
    mDesc = desc;
    mFormat = &format;
    mPitch = rowBytes(format, desc.Width) + (mDevice ? mDevice->adapter().pitchPadding : 0);
    // Emptying the vector makes the resize in the next lock zero every byte, so pixels laid out
    // for the old size cannot show through.
    mBits.clear();
    mCpuValid = false;
    mLocked = false;
}

D3DRESOURCETYPE Surface::GetType()
{
    return D3DRTYPE_SURFACE;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    trace("Surface::GetDesc", static_cast<IDirect3DSurface9*>(this));
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = mDesc;
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    trace("Surface::LockRect", static_cast<IDirect3DSurface9*>(this), rect, Hex{flags});
    return lock(locked, rect, flags);
}

HRESULT Surface::UnlockRect()
{
    trace("Surface::UnlockRect", static_cast<IDirect3DSurface9*>(this));
    return unlock();
}

// Coordinates are in pixels, but compressed formats are addressed by 4x4 block, with bytes
// counting one block. With 8-byte blocks and a pitch of 64, pixel (8, 4) is at 1 * 64 + 2 * 8 =
// 80. mBits must already have its full size.
BYTE* Surface::bitsAt(LONG x, LONG y)
{
    if (mFormat->compressed)
        return mBits.data() + size_t(y / 4) * mPitch + size_t(x / 4) * mFormat->bytes;
    return mBits.data() + size_t(y) * mPitch + size_t(x) * mFormat->bytes;
}

// Makes the whole CPU copy usable, reading it back from OpenGL where the format allows. A format
// that cannot be read keeps the bytes it had, or zeros if they were just allocated, and is still
// marked valid.
bool Surface::ensureCpu()
{
    if (mCpuValid)
        return true;
    mBits.resize(size_t(mPitch) * rowCount(*mFormat, mDesc.Height));
    bool readable = mFormat->renderable || mDesc.Format == D3DFMT_D16_LOCKABLE || mDesc.Format == D3DFMT_D32F_LOCKABLE;
    if (hasGl() && readable && mDevice)
    {
        mDevice->makeCurrent();
        glReadImage(mDevice->mGl, mGl, *mFormat, bounds(), mBits.data(), mPitch);
    }
    mCpuValid = true;
    return true;
}

// Sends one rectangle of the CPU copy to OpenGL. Surfaces with no image, such as those in system
// memory, return at once, which lets unlock call this without checking.
void Surface::uploadRect(const RECT& rect)
{
    if (!hasGl() || !mDevice)
        return;
    mDevice->makeCurrent();
    const PALETTEENTRY* palette = nullptr;
    if (mFormat->upload == Upload::Palette)
    {
        uint64_t serial = 0;
        palette = mDevice->paletteFor(mDevice->mCurrentPalette, &serial);
        // The texture remembers the palette and serial used for this upload, so a later change of
        // either can be told from what its texels were made with.
        if (mTexture)
        {
            mTexture->mPaletteUsed = mDevice->mCurrentPalette;
            mTexture->mPaletteSerial = serial;
        }
    }
    glUpload(mDevice->mGl, mGl, *mFormat, rect, bitsAt(rect.left, rect.top), mPitch, palette);
}

// To be called after OpenGL has drawn into the image. A default-pool copy becomes stale, so the
// next lock reads it back; in other pools the CPU copy stays the authority.
void Surface::noteGlWrite()
{
    if (mPool == D3DPOOL_DEFAULT)
        mCpuValid = false;
    if (mTexture)
        mTexture->noteLevelWritten(mLevel);
}

namespace
{

/// A lock or copy rectangle must lie inside the image; compressed ones must keep to whole blocks.
bool validRect(const RECT& rect, const D3DSURFACE_DESC& desc, const FormatInfo& format)
{
    // Right and bottom are exclusive, so they may equal the size, while empty and inverted
    // rectangles are refused.
    if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom ||
        rect.right > LONG(desc.Width) || rect.bottom > LONG(desc.Height))
        return false;
    if (format.compressed)
    {
        // An edge may also end at the image's border, where the last block is partial. In an image
        // 10 wide, right may be 4, 8 or 10 but not 6.
        auto aligned = [](LONG value, LONG edge) { return value % 4 == 0 || value == edge; };
        return rect.left % 4 == 0 && rect.top % 4 == 0 && aligned(rect.right, LONG(desc.Width)) &&
               aligned(rect.bottom, LONG(desc.Height));
    }
    return true;
}

} // namespace

bool surfaceRectValid(const RECT& rect, const Surface& surface)
{
    return validRect(rect, surface.mDesc, *surface.mFormat);
}

// Only one lock can be open at a time, and each failure returns before the caller's structure or
// the lock state is touched.
HRESULT Surface::lock(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (!locked)
        return D3DERR_INVALIDCALL;
    HRESULT result;
    if (takeFault(d3d9test::Fault::Lock, &result))
        return result;
    if (mLocked || !hasCpu())
        return D3DERR_INVALIDCALL;
    if ((flags & D3DLOCK_DISCARD) && !(mDesc.Usage & D3DUSAGE_DYNAMIC))
        return D3DERR_INVALIDCALL;
    RECT area = rect ? *rect : bounds();
    if (!validRect(area, mDesc, *mFormat))
        return D3DERR_INVALIDCALL;
    bool readable = mFormat->renderable || mDesc.Format == D3DFMT_D16_LOCKABLE || mDesc.Format == D3DFMT_D32F_LOCKABLE;
    // This path leaves mCpuValid false, so the next partial lock reads its own rectangle again.
    // Going through ensureCpu instead would mark the whole copy valid and read all of it.
    if (!mCpuValid && rect && hasGl() && readable && mDevice && !mFormat->compressed)
    {
        // Only the locked rectangle comes back from OpenGL; the CPU copy stays stale elsewhere, so OpenGL keeps
        // holding the image and the unlock sends the rectangle back.
        mBits.resize(size_t(mPitch) * rowCount(*mFormat, mDesc.Height));
        mDevice->makeCurrent();
        glReadImage(mDevice->mGl, mGl, *mFormat, area, bitsAt(area.left, area.top), mPitch);
    }
    else
        ensureCpu();
    locked->Pitch = INT(mPitch);
    locked->pBits = bitsAt(area.left, area.top);
    mLocked = true;
    // UnlockRect takes no arguments, so the rectangle and flags are kept here to tell unlock what
    // to upload.
    mLockRect = area;
    mLockFlags = flags;
    return D3D_OK;
}

HRESULT Surface::unlock()
{
    if (!mLocked)
        return D3DERR_INVALIDCALL;
    mLocked = false;
    // A read-only lock ends here, with no upload and without marking the texture level as written.
    if (mLockFlags & D3DLOCK_READONLY)
        return D3D_OK;
    // A texture level written by another thread (a video's decode thread) waits for the
    // device's thread, whose OpenGL context it cannot use.
    if (mTexture && mDevice && hasGl() && !mDevice->onOwnerThread())
        mUploadPending = true;
    else
        uploadRect(mLockRect);
    if (mTexture)
        mTexture->noteLevelWritten(mLevel);
    return D3D_OK;
}

// ---- Device calls that create standalone surfaces -------------------------------------------------------------

namespace
{

// Expects arguments its callers have already checked and memory they have already reserved. The
// output pointer is written only on success.
HRESULT makeSurface(Device* device, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool, bool lockable,
                    IDirect3DSurface9** out)
{
    const FormatInfo* info = findFormat(format);
    if (!info)
        return D3DERR_INVALIDCALL;
    // A row, padding included, must fit the lock's pitch; a wider one would wrap the 32-bit row size.
    uint64_t units = info->compressed ? std::max<uint64_t>(1, (uint64_t(width) + 3) / 4) : width;
    // The sum is done in 64 bits: 600,000,000 pixels of 4 bytes make 2,400,000,000, above the
    // limit of 2,147,483,647, and are refused before the constructor computes the pitch.
    if (units * info->bytes + device->adapter().pitchPadding > uint64_t(INT32_MAX))
        return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
    D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    auto* surface = new Surface(device, desc, *info, nullptr);
    surface->mBytes = uint64_t(rowBytes(*info, width)) * rowCount(*info, height);
    surface->mBlocksReset = pool == D3DPOOL_DEFAULT;
    surface->mLockableDefault = pool == D3DPOOL_DEFAULT && lockable;
    // The image is made before the device tracks the surface, so a failed one is released without
    // ever entering the device's list.
    if (pool == D3DPOOL_DEFAULT && !surface->createGl())
    {
        surface->release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    device->track(surface);
    *out = surface;
    return D3D_OK;
}

} // namespace

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                   DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                                   void** sharedHandle)
{
    trace("CreateRenderTarget", width, height, format, multiSample, multisampleQuality, lockable);
    if (!surface || sharedHandle)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    HRESULT result;
    if (takeFault(d3d9test::Fault::CreateResource, &result))
        return result;
    // The format check must come before the lookup below, whose result is used without a null
    // test.
    if (width == 0 || height == 0 || multiSample != D3DMULTISAMPLE_NONE ||
        mD3d->checkFormat(mAdapter, displayFormat(), D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, format) != D3D_OK)
        return D3DERR_INVALIDCALL;
    const FormatInfo* info = findFormat(format);
    // Widened before multiplying: 65,536 rows of 65,536 bytes would wrap to 0 in 32 bits and pass
    // any memory limit.
    result = reserveMemory(D3DPOOL_DEFAULT, uint64_t(rowBytes(*info, width)) * height);
    if (FAILED(result))
        return result;
    return makeSurface(this, width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, lockable, surface);
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                          void** sharedHandle)
{
    trace("CreateDepthStencilSurface", width, height, format, multiSample, multisampleQuality, discard);
    if (!surface || sharedHandle)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    HRESULT result;
    if (takeFault(d3d9test::Fault::CreateResource, &result))
        return result;
    if (width == 0 || height == 0 || multiSample != D3DMULTISAMPLE_NONE ||
        mD3d->checkFormat(mAdapter, displayFormat(), D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format) != D3D_OK)
        return D3DERR_INVALIDCALL;
    const FormatInfo* info = findFormat(format);
    result = reserveMemory(D3DPOOL_DEFAULT, uint64_t(info->bytes) * width * height);
    if (FAILED(result))
        return result;
    // These are the same two depth formats that lock and ensureCpu read back from OpenGL.
    bool lockable = format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE;
    return makeSurface(this, width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, lockable, surface);
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, void** sharedHandle)
{
    trace("CreateOffscreenPlainSurface", width, height, format, pool);
    if (!surface || sharedHandle)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    HRESULT result;
    if (takeFault(d3d9test::Fault::CreateResource, &result))
        return result;
    const FormatInfo* info = findFormat(format);
    if (width == 0 || height == 0 || !info || info->depth || pool == D3DPOOL_MANAGED ||
        mD3d->checkFormat(mAdapter, displayFormat(), 0, D3DRTYPE_SURFACE, format) != D3D_OK)
        return D3DERR_INVALIDCALL;
    // Stricter than the rectangle check for locks, which accepts a partial block at the border: a
    // compressed surface of 6x8 is refused here.
    if (info->compressed && (width % 4 || height % 4))
        return D3DERR_INVALIDCALL;
    result = reserveMemory(pool, uint64_t(rowBytes(*info, width)) * rowCount(*info, height));
    if (FAILED(result))
        return result;
    return makeSurface(this, width, height, format, 0, pool, true, surface);
}

} // namespace d3d9
