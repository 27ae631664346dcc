// Textures and cube textures of our Direct3D 9 layer: creation rules (sizes, levels, pools, usages, caps), their
// level surfaces, automatic mip levels and palettised uploads.
#include "d3d9objects_local.h"

#include <algorithm>

namespace d3d9
{
namespace
{

// A power of two has one bit set, so clearing the lowest set bit leaves zero: 64 & 63 is 0, while
// 96 & 95 is 64. Zero would pass that test too, so it is ruled out first.
bool isPow2(UINT value)
{
    return value && !(value & (value - 1));
}

// Counts levels down to 1 x 1 by halving the longer side, since the shorter one just stays at 1.
// 256 x 64 gives 9 levels; 640 x 480 gives 10 (640, 320, 160, 80, 40, 20, 10, 5, 2, 1).
UINT fullChain(UINT width, UINT height)
{
    UINT levels = 1;
    for (UINT size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}

// What planTexture() settles for createTexture(). Its values count only when planTexture()
// succeeds, because a refused request can leave it partly filled.
struct TexturePlan
{
    const FormatInfo* format = nullptr;
    // The resolved count: a caller's 0 has become the full chain, so this is at least 1 after
    // success.
    UINT levels = 0;
    bool autoGen = false;
    bool noAutoGen = false; ///< automatic mipmaps were asked for and are not available
};

/// The platform's rules for a new texture; D3DERR_INVALIDCALL when they are broken.
HRESULT planTexture(Device& device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                    bool cube, TexturePlan& plan)
{
    const D3DCAPS9& caps = device.mCaps;
    plan.format = findFormat(format);
    // Zero sizes must stop here, because fullChain() would still answer 1 level for them.
    if (!plan.format || width == 0 || height == 0 || width > caps.MaxTextureWidth || height > caps.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    constexpr DWORD allowed = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC |
                              D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_DMAP | D3DUSAGE_SOFTWAREPROCESSING;
    if (usage & ~allowed)
        return D3DERR_INVALIDCALL;
    bool target = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL);
    if ((usage & D3DUSAGE_RENDERTARGET) && (usage & D3DUSAGE_DEPTHSTENCIL))
        return D3DERR_INVALIDCALL;
    if (target && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && (pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH))
        return D3DERR_INVALIDCALL;
    // The comparison refuses both mismatches: a depth format without depth usage, and depth usage
    // on a colour format. Depth cube maps are refused as well.
    if (plan.format->depth != bool(usage & D3DUSAGE_DEPTHSTENCIL) || (plan.format->depth && cube))
        return D3DERR_INVALIDCALL;
    // Only the top level has to fill whole 4 x 4 blocks; the lower levels of an 8 x 8 texture are
    // 4, 2 and 1 texels wide.
    if (plan.format->compressed && (width % 4 || height % 4))
        return D3DERR_INVALIDCALL;
    D3DRESOURCETYPE type = cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
    // Automatic mipmaps are left out of this mask because lacking them is no error; they get a
    // query of their own below.
    DWORD checked = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC);
    if (pool != D3DPOOL_SCRATCH &&
        device.mD3d->checkFormat(device.mAdapter, device.displayFormat(), checked, type, format) != D3D_OK)
        return D3DERR_INVALIDCALL;

    UINT maxLevels = fullChain(width, height);
    if (usage & D3DUSAGE_AUTOGENMIPMAP)
    {
        // With automatic mipmaps a caller may ask for 0 or 1 levels only, as the others are not
        // the caller's to fill.
        if (levels > 1)
            return D3DERR_INVALIDCALL;
        plan.autoGen = device.mD3d->checkFormat(device.mAdapter, device.displayFormat(),
                                                checked | D3DUSAGE_AUTOGENMIPMAP, type, format) == D3D_OK;
        plan.noAutoGen = !plan.autoGen;
        // Zero makes room for the whole generated chain, even if the caller asked for 1. When
        // generation is unavailable the caller's count stands: 1 stays a single level and 0
        // becomes a full chain without generation.
        levels = plan.autoGen ? 0 : levels;
    }
    if (levels > maxLevels)
        return D3DERR_INVALIDCALL;
    plan.levels = levels == 0 ? maxLevels : levels;

    // Scratch textures skip the shape limits here, just as they skipped the format query above.
    if (pool != D3DPOOL_SCRATCH)
    {
        bool pow2 = isPow2(width) && isPow2(height);
        if (cube && (caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2) && !pow2)
            return D3DERR_INVALIDCALL;
        if (!cube && (caps.TextureCaps & D3DPTEXTURECAPS_POW2) && !pow2)
        {
            // The conditional cap allows other sizes only with a single level. This tests the
            // resolved count, so 640 x 480 with levels 0 counts as 10 and is refused, while levels
            // 1 passes.
            bool conditional = caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
            if (!conditional || plan.levels > 1)
                return D3DERR_INVALIDCALL;
        }
        if ((caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) && width != height)
            return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

} // namespace

// ---- The shared store ---------------------------------------------------------------------------------------------

HRESULT TextureStore::create(Device* device, RefTarget* container, UINT width, UINT height, UINT levels, DWORD usage,
                             const FormatInfo& format, D3DPOOL pool, bool cube, bool autoGen)
{
    // All of these are set before the first possible failure, because createTexture() calls
    // bytes() and destroy() even on a store whose creation failed.
    mDevice = device;
    mFormat = &format;
    mWidth = width;
    mHeight = height;
    mLevels = levels;
    mFaces = cube ? 6 : 1;
    // If the device cannot generate mipmaps the flag is dropped, so the level descriptions do not
    // report a usage the texture lacks.
    mUsage = autoGen ? usage : usage & ~D3DUSAGE_AUTOGENMIPMAP;
    mPool = pool;
    mAutoGen = autoGen;
    // Only these two pools get an OpenGL texture; system-memory and scratch textures live in their
    // surfaces alone.
    if (pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED)
    {
        device->makeCurrent();
        mGlTexture = glNewTexture(device->mGl, format, width, height, levels, cube);
        if (!mGlTexture)
            return D3DERR_OUTOFVIDEOMEMORY;
    }
    bool lockableDefault = pool == D3DPOOL_DEFAULT && (usage & D3DUSAGE_DYNAMIC);
    // Surfaces are stored face by face, each from its top level down: in a cube with 4 levels,
    // face 1 level 2 is entry 1 * 4 + 2 = 6.
    for (UINT face = 0; face < mFaces; ++face)
        for (UINT level = 0; level < levels; ++level)
        {
            // Each side halves per level but never drops below 1: level 7 of a 256 x 64 texture is
            // 2 x 1, as 64 >> 7 would be 0.
            D3DSURFACE_DESC desc{format.format,
                                 D3DRTYPE_SURFACE,
                                 mUsage,
                                 pool,
                                 D3DMULTISAMPLE_NONE,
                                 0,
                                 std::max(width >> level, 1u),
                                 std::max(height >> level, 1u)};
            auto surface = std::make_unique<Surface>(device, desc, format, container);
            // The surface keeps a plain pointer back, so the store must stay at this address for
            // as long as its surfaces use it.
            surface->mTexture = this;
            surface->mLevel = level;
            surface->mLockableDefault = lockableDefault;
            // OpenGL numbers its cube face targets consecutively in Direct3D's order (+X, -X, +Y,
            // -Y, +Z, -Z), so adding the face index is enough.
            if (mGlTexture)
                surface->attachGl({mGlTexture, cube ? kGlCubeFacePositiveX + face : kGlTexture2D, int(level)});
            mSurfaces.push_back(std::move(surface));
        }
    return D3D_OK;
}

// Can run twice on one store: createTexture() calls it after a failure and the texture's
// destructor calls it again. The cleared device pointer makes the second run skip the OpenGL
// deletion. The surfaces are told the device is gone but stay in the list.
void TextureStore::destroy()
{
    if (mDevice)
        mDevice->deleteGlTexture(mGlTexture);
    mGlTexture = 0;
    for (auto& surface : mSurfaces)
        surface->deviceGone();
    mDevice = nullptr;
}

// Adds up one face's levels, then multiplies by the faces. With tightly packed 4-byte texels, a 4
// x 4 chain of 3 levels takes 64 + 16 + 4 = 84 bytes, and a cube of it 504. The cast comes before
// the multiplication so that large levels do not overflow 32 bits.
uint64_t TextureStore::bytes() const
{
    uint64_t total = 0;
    for (UINT level = 0; level < mLevels; ++level)
        total += uint64_t(rowBytes(*mFormat, std::max(mWidth >> level, 1u))) *
                 rowCount(*mFormat, std::max(mHeight >> level, 1u));
    return total * mFaces;
}

// Generated levels derive from level 0, so only a write there makes them stale. The work waits for
// prepareForSampling(), which lets several writes share one generation.
void TextureStore::noteLevelWritten(UINT level)
{
    if (level == 0 && mAutoGen)
        mMipsDirty = true;
}

// Brings the OpenGL texture up to date before it is read. The order matters: pending uploads and
// palette changes alter level 0, and the mip levels are generated from it last.
void TextureStore::prepareForSampling()
{
    if (!mDevice || !mGlTexture)
        return;
    for (const std::unique_ptr<Surface>& level : mSurfaces)
        if (level->mUploadPending)
        {
            level->mUploadPending = false;
            level->uploadRect(level->bounds());
        }
    if (mFormat->upload == Upload::Palette)
    {
        // Palettised texels are uploaded as colours, so a palette change makes the uploaded copy
        // stale. The serial is compared as well as the number, so the same palette with a
        // different serial also causes a new upload.
        uint64_t serial = 0;
        mDevice->paletteFor(mDevice->mCurrentPalette, &serial);
        if (mPaletteUsed != mDevice->mCurrentPalette || mPaletteSerial != serial)
        {
            // With automatic mipmaps only the top level is converted again; the rest are
            // regenerated from it below.
            UINT uploaded = mAutoGen ? 1 : mLevels;
            for (UINT face = 0; face < mFaces; ++face)
                for (UINT level = 0; level < uploaded; ++level)
                {
                    Surface* level0 = surface(face, level);
                    level0->ensureCpu();
                    level0->uploadRect(level0->bounds());
                }
            if (mAutoGen)
                mMipsDirty = true;
        }
    }
    if (mAutoGen && mMipsDirty)
    {
        mDevice->makeCurrent();
        glGenerateMips(mGlTexture, mFaces == 6);
        mMipsDirty = false;
    }
}

// Finds the store behind either texture type, or null for a null pointer or another resource type.
// The casts are unchecked, so the texture must be one of this layer's own objects.
TextureStore* textureStore(IDirect3DBaseTexture9* texture)
{
    if (!texture)
        return nullptr;
    switch (texture->GetType())
    {
    case D3DRTYPE_TEXTURE:
        return &static_cast<Texture*>(static_cast<IDirect3DTexture9*>(texture))->mStore;
    case D3DRTYPE_CUBETEXTURE:
        return &static_cast<CubeTexture*>(static_cast<IDirect3DCubeTexture9*>(texture))->mStore;
    default:
        return nullptr;
    }
}

// ---- Creation -----------------------------------------------------------------------------------------------------

namespace
{

// Plans, builds, reserves memory and only then registers the texture. The out pointer is written
// on success alone; both callers have already set it to null, so a failure leaves null there.
template <class Concrete, class Interface>
HRESULT createTexture(Device& device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                      bool cube, Interface** out)
{
    TexturePlan plan;
    HRESULT result = planTexture(device, width, height, levels, usage, format, pool, cube, plan);
    if (FAILED(result))
        return result;
    auto* texture = new Concrete;
    texture->mDevice = &device;
    texture->mPool = pool;
    // Direct3D refuses a device Reset while default-pool resources are alive, so only those are
    // marked.
    texture->mBlocksReset = pool == D3DPOOL_DEFAULT;
    result = texture->mStore.create(&device, texture, width, height, plan.levels, usage, *plan.format, pool, cube,
                                    plan.autoGen);
    texture->mBytes = texture->mStore.bytes();
    // Memory is reserved after the store exists, so a refusal here has a finished store to undo.
    if (SUCCEEDED(result))
        result = device.reserveMemory(pool, texture->mBytes);
    if (FAILED(result))
    {
        // The order matters: destroy() needs the store's device to delete the OpenGL texture, and
        // clearing the texture's own device pointer keeps its destructor from untracking something
        // that was never tracked. Only then is the reference dropped.
        texture->mStore.destroy();
        texture->mDevice = nullptr;
        texture->release();
        return result;
    }
    device.track(texture);
    *out = texture;
    // D3DOK_NOAUTOGEN is a success code: the caller has a usable texture, but without generated
    // levels.
    return plan.noAutoGen ? D3DOK_NOAUTOGEN : D3D_OK;
}

} // namespace

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, void** sharedHandle)
{
    trace("CreateTexture", width, height, levels, Hex{usage}, format, pool);
    if (!texture || sharedHandle)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    HRESULT result;
    // Taken after the argument checks, so a call with bad arguments does not use up an injected
    // fault.
    if (takeFault(d3d9test::Fault::CreateResource, &result))
        return result;
    return createTexture<Texture>(*this, width, height, levels, usage, format, pool, false, texture);
}

HRESULT Device::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** texture, void** sharedHandle)
{
    trace("CreateCubeTexture", edgeLength, levels, Hex{usage}, format, pool);
    if (!texture || sharedHandle)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    HRESULT result;
    if (takeFault(d3d9test::Fault::CreateResource, &result))
        return result;
    // Without cube map support the request ends here, before any planning.
    if (!(mCaps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP))
        return D3DERR_INVALIDCALL;
    return createTexture<CubeTexture>(*this, edgeLength, edgeLength, levels, usage, format, pool, true, texture);
}

// ---- Texture ------------------------------------------------------------------------------------------------------

namespace
{

/// The levels a caller sees: only the top one when the device makes the others.
UINT visibleLevels(const TextureStore& store)
{
    // The store still holds the full chain; the level methods use this count to hide the generated
    // part.
    return store.mAutoGen ? 1 : store.mLevels;
}

// Only managed textures take a new value, limited to the last level: 20 on a texture with 9 levels
// becomes 8. Other pools ignore the request. The result is the previous value in either case.
DWORD setLod(TextureStore& store, DWORD lod)
{
    DWORD old = store.mLod;
    if (store.mPool == D3DPOOL_MANAGED)
        store.mLod = std::min(lod, store.mLevels - 1);
    return old;
}

HRESULT setAutoGenFilter(TextureStore& store, D3DTEXTUREFILTERTYPE filter)
{
    // Leaves point and linear as the accepted filters.
    if (filter == D3DTEXF_NONE || filter > D3DTEXF_LINEAR)
        return D3DERR_INVALIDCALL;
    store.mAutoGenFilter = filter;
    return D3D_OK;
}

// Marks the levels stale even if no write was noted, then generates them at once instead of at the
// next use. Does nothing for a texture without automatic mipmaps.
void generateMips(TextureStore& store)
{
    if (store.mAutoGen)
    {
        store.mMipsDirty = true;
        store.prepareForSampling();
    }
}

// Reads face 0 for cube textures too, since all faces share the same size and format at a given
// level.
HRESULT levelDesc(TextureStore& store, UINT level, D3DSURFACE_DESC* desc)
{
    if (!desc || level >= visibleLevels(store))
        return D3DERR_INVALIDCALL;
    *desc = store.surface(0, level)->mDesc;
    return D3D_OK;
}

HRESULT levelSurface(TextureStore& store, UINT face, UINT level, IDirect3DSurface9** out)
{
    if (!out || face >= store.mFaces || level >= visibleLevels(store))
        return D3DERR_INVALIDCALL;
    Surface* surface = store.surface(face, level);
    // The caller gets a reference of its own and must release it.
    surface->addRef();
    *out = surface;
    return D3D_OK;
}

} // namespace

// A texture whose creation failed has no device pointer by now and skips the untracking.
Texture::~Texture()
{
    if (mDevice)
        mDevice->untrack(this);
    mStore.destroy();
}

DWORD Texture::GetLevelCount()
{
    trace("Texture::GetLevelCount", static_cast<IDirect3DTexture9*>(this));
    return visibleLevels(mStore);
}

DWORD Texture::SetLOD(DWORD lod)
{
    return setLod(mStore, lod);
}
DWORD Texture::GetLOD()
{
    return mStore.mLod;
}
HRESULT Texture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter)
{
    return setAutoGenFilter(mStore, filter);
}
D3DTEXTUREFILTERTYPE Texture::GetAutoGenFilterType()
{
    return mStore.mAutoGenFilter;
}

void Texture::GenerateMipSubLevels()
{
    trace("Texture::GenerateMipSubLevels", static_cast<IDirect3DTexture9*>(this));
    generateMips(mStore);
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    trace("Texture::GetLevelDesc", static_cast<IDirect3DTexture9*>(this), level);
    return levelDesc(mStore, level, desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    trace("Texture::GetSurfaceLevel", static_cast<IDirect3DTexture9*>(this), level);
    return levelSurface(mStore, 0, level, surface);
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    trace("Texture::LockRect", static_cast<IDirect3DTexture9*>(this), level, rect, Hex{flags});
    // The level is checked before it picks a surface. Generated levels fail here too, so callers
    // can lock only the top one.
    if (level >= visibleLevels(mStore))
        return D3DERR_INVALIDCALL;
    return mStore.surface(0, level)->lock(locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level)
{
    trace("Texture::UnlockRect", static_cast<IDirect3DTexture9*>(this), level);
    if (level >= visibleLevels(mStore))
        return D3DERR_INVALIDCALL;
    return mStore.surface(0, level)->unlock();
}

// Keeps nothing of the rectangle; prepareForSampling() uploads a pending level whole.
HRESULT Texture::AddDirtyRect(const RECT* rect)
{
    trace("Texture::AddDirtyRect", static_cast<IDirect3DTexture9*>(this), rect);
    return D3D_OK;
}

// ---- Cube texture -------------------------------------------------------------------------------------------------

CubeTexture::~CubeTexture()
{
    if (mDevice)
        mDevice->untrack(this);
    mStore.destroy();
}

DWORD CubeTexture::GetLevelCount()
{
    trace("CubeTexture::GetLevelCount", static_cast<IDirect3DCubeTexture9*>(this));
    return visibleLevels(mStore);
}

DWORD CubeTexture::SetLOD(DWORD lod)
{
    return setLod(mStore, lod);
}
DWORD CubeTexture::GetLOD()
{
    return mStore.mLod;
}
HRESULT CubeTexture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter)
{
    return setAutoGenFilter(mStore, filter);
}
D3DTEXTUREFILTERTYPE CubeTexture::GetAutoGenFilterType()
{
    return mStore.mAutoGenFilter;
}

void CubeTexture::GenerateMipSubLevels()
{
    trace("CubeTexture::GenerateMipSubLevels", static_cast<IDirect3DCubeTexture9*>(this));
    generateMips(mStore);
}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    trace("CubeTexture::GetLevelDesc", static_cast<IDirect3DCubeTexture9*>(this), level);
    return levelDesc(mStore, level, desc);
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface)
{
    trace("CubeTexture::GetCubeMapSurface", static_cast<IDirect3DCubeTexture9*>(this), face, level);
    return levelSurface(mStore, face, level, surface);
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    trace("CubeTexture::LockRect", static_cast<IDirect3DCubeTexture9*>(this), face, level, rect, Hex{flags});
    // Both indices are checked before they pick a surface, as a face past 5 would reach outside
    // the list.
    if (face >= 6 || level >= visibleLevels(mStore))
        return D3DERR_INVALIDCALL;
    return mStore.surface(face, level)->lock(locked, rect, flags);
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    trace("CubeTexture::UnlockRect", static_cast<IDirect3DCubeTexture9*>(this), face, level);
    if (face >= 6 || level >= visibleLevels(mStore))
        return D3DERR_INVALIDCALL;
    return mStore.surface(face, level)->unlock();
}

HRESULT CubeTexture::AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* rect)
{
    trace("CubeTexture::AddDirtyRect", static_cast<IDirect3DCubeTexture9*>(this), face, rect);
    return D3D_OK;
}

} // namespace d3d9
