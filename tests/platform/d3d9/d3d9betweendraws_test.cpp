// Draws of one frame with nothing but the frame's first clear before them: objects freed after a draw and their
// names given to new ones, surface transfers, textures made or filled, and the next clear after a draw that
// turned a write mask off. The OpenGL driver gives freed names out again (see the fixture).
#include "d3d9draw_support.h"

#include <cstring>
#include <functional>
#include <string>

namespace d3d9support
{
namespace d3d9betweendraws_test
{
namespace
{

namespace
{


// Colours are 0xAARRGGBB with full alpha, because the frame comparisons force the alpha byte to
// FF. Navy is the clear colour and no draw uses it, so a navy pixel in a result was reached by the
// clear alone.
constexpr D3DCOLOR kNavy = 0xFF000080;
constexpr D3DCOLOR kRed = 0xFFFF0000;
constexpr D3DCOLOR kGreen = 0xFF00FF00;
constexpr D3DCOLOR kBlue = 0xFF0000FF;
constexpr D3DCOLOR kYellow = 0xFFFFFF00;
constexpr D3DCOLOR kWhite = 0xFFFFFFFF;

// Each test draws bands over the back buffer with some event between the draws, then compares the
// whole picture with two flat halves. The colours are picked so that a draw which lands elsewhere,
// is rejected or samples another texture leaves a different colour in one of the halves.
class BetweenDraws : public DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        // GetDepthStencilSurface adds a reference that the fixture owns. Without a device the
        // pointer stays null and TearDown skips it.
        if (mDevice)
            mDevice->GetDepthStencilSurface(&mAutoDepth);
    }

    void TearDown() override
    {
        // The reference goes before the base class tears down, so none of the fixture's own is
        // left on the device's depth surface by then.
        if (mAutoDepth)
            mAutoDepth->Release();
        DrawTest::TearDown();
    }

    /// The frame's only clear.
    void ClearFrame(D3DCOLOR colour = kNavy)
    {
        // Stencil 0 and depth 1.0 are starting values the later cases count on: a stencil test for
        // 1 fails wherever nothing was drawn, and any quad nearer than 1.0 passes. An ASSERT here
        // leaves only this helper, not the calling test.
        ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, colour, 1.0f, 0),
                  D3D_OK);
    }

    /// A pre-transformed quad over the pixel rows [top, bottom) of the whole width at depth z, texture coordinates
    /// 0-1 (the target's rows past its height are clipped).
    HRESULT Band(int top, int bottom, D3DCOLOR diffuse, float z = 0.5f)
    {
        // Direct3D 9 puts pixel centres on whole coordinates, so edges are moved by half a pixel
        // to fall between rows. Band(32, 64) spans y from 31.5 to 63.5 and covers exactly rows 32
        // to 63, with no row shared with Band(0, 32).
        const float t = float(top) - 0.5f, b = float(bottom) - 0.5f, r = kSize - 0.5f;
        TlVertex quad[4] = {{-0.5f, t, z, 1, diffuse, 0, 0},
                            {r, t, z, 1, diffuse, 1, 0},
                            {-0.5f, b, z, 1, diffuse, 0, 1},
                            {r, b, z, 1, diffuse, 1, 1}};
        // DrawPrimitiveUP reads the vertices before it returns, so the quad may live on the stack.
        // A strip of 2 triangles takes the 4 vertices in the order top left, top right, bottom
        // left, bottom right.
        mDevice->SetFVF(kTlFvf);
        return mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TlVertex));
    }

    /// A 4 x 4 texture of one colour written through a lock; the caller owns its reference.
    IDirect3DTexture9* Solid(D3DCOLOR colour, D3DPOOL pool = D3DPOOL_MANAGED, DWORD usage = 0)
    {
        IDirect3DTexture9* texture = nullptr;
        // EXPECT is used because ASSERT cannot return from a function with a result; on failure
        // the caller gets null. Only one level is made, so filling level 0 fills the texture. A
        // texture in the default pool can be locked only with dynamic usage, which the callers
        // pass along with that pool.
        EXPECT_EQ(mDevice->CreateTexture(4, 4, 1, usage, D3DFMT_A8R8G8B8, pool, &texture, nullptr), D3D_OK);
        if (texture)
            Fill(texture, colour);
        return texture;
    }

    static void Fill(IDirect3DTexture9* texture, D3DCOLOR colour)
    {
        // Rows are stepped by the pitch the lock returns, which may be wider than the 16 bytes of
        // four pixels. A D3DCOLOR has the same layout as an A8R8G8B8 texel, so it is copied as it
        // is. Being static, this also fills a texture of another device.
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * 4, &colour, 4);
        texture->UnlockRect(0);
    }

    static std::vector<uint32_t> Halves(D3DCOLOR top, D3DCOLOR bottom)
    {
        // The split is at kSize / 2, which has to agree with the row 32 where the tests end one
        // band and begin the next.
        return Expected([&](int, int y) { return y < kSize / 2 ? top : bottom; });
    }

    // Owned reference to the depth surface the device made for itself. Tests that bind another
    // depth surface go back to this one; the reset test drops it and fetches the new one.
    IDirect3DSurface9* mAutoDepth = nullptr;
};

// ---- Names freed and given again ------------------------------------------------------------------------------

TEST_F(BetweenDraws, ATextureFreedAfterItsDrawGivesItsNameToTheNextWhichIsSampled)
{
    // Each case draws red on top, frees that texture and draws the bottom with a green one of the
    // same name. OpenGL unbinds a texture when it is deleted, so a record saying that this name is
    // still bound is out of date: if the bind were skipped on its strength, the bottom would not
    // come out green.
    struct Case
    {
        const char* name;
        D3DPOOL pool;
        DWORD usage;
        DWORD stage; ///< stage 1 modulates the diffuse colour stage 0 passes on
    } cases[] = {{"managed", D3DPOOL_MANAGED, 0, 0},
                 {"dynamic", D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC, 0},
                 {"second_stage", D3DPOOL_MANAGED, 0, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.stage == 1)
        {
            // Stage 0 passes on the white diffuse colour and stage 1 multiplies it by its texture,
            // so white times red gives red. The vertices carry one set of texture coordinates,
            // while stage 1 reads set 1 by default, so it is pointed at set 0.
            mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            mDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
            mDevice->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        }
        ClearFrame();
        IDirect3DTexture9* red = Solid(kRed, c.pool, c.usage);
        ASSERT_NE(red, nullptr);
        mDevice->SetTexture(c.stage, red);
        ASSERT_EQ(Band(0, 32, kWhite), D3D_OK);
        // The device keeps a reference to a texture that is set. Unless it is unset first, the
        // Release below would not reach 0 and the name would not be freed.
        mDevice->SetTexture(c.stage, nullptr);
        const uint32_t name = d3d9test::GlTextureName(red);
        ASSERT_NE(name, 0u);
        EXPECT_EQ(red->Release(), 0u);
        IDirect3DTexture9* green = Hold(Solid(kGreen, c.pool, c.usage));
        // This is a condition for the test to mean anything: with a different name the second draw
        // would bind afresh in any case and prove nothing.
        ASSERT_EQ(d3d9test::GlTextureName(green), name) << "the driver gave the freed name to the next texture";
        mDevice->SetTexture(c.stage, green);
        ASSERT_EQ(Band(32, 64, kWhite), D3D_OK);
        mDevice->SetTexture(c.stage, nullptr);
        // The stages go back to their usual operations so that the next case does not inherit the
        // two-stage setup.
        mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        mDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        EXPECT_EQ(CheckBackBuffer(std::string("between_freed_texture_") + c.name, Halves(kRed, kGreen)), "");
    }
}

TEST_F(BetweenDraws, ATextureFreedWhileAnotherDevicesContextIsCurrentLeavesThatDevicesTexturesAlone)
{
    // A second device has its own OpenGL context, where the same name stands for another texture.
    D3DPRESENT_PARAMETERS parameters = Windowed();
    parameters.hDeviceWindow = kOtherWindow;
    parameters.BackBufferWidth = kSize;
    parameters.BackBufferHeight = kSize;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    IDirect3DDevice9* other = nullptr;
    ASSERT_EQ(mD3d->CreateDevice(0, D3DDEVTYPE_HAL, kOtherWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                 &other),
              D3D_OK);
    IDirect3DTexture9* mine = Solid(kRed);
    IDirect3DTexture9* theirs = nullptr;
    ASSERT_EQ(other->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &theirs, nullptr), D3D_OK);
    Fill(theirs, kGreen);
    ASSERT_TRUE(mine && theirs);
    // The names have to match for the test to bite: deleting this number in the wrong context
    // would then take away the other device's green texture.
    ASSERT_EQ(d3d9test::GlTextureName(mine), d3d9test::GlTextureName(theirs)) << "one name in the two contexts";
    // A new device starts with default states, in which lighting and culling are on, so they are
    // turned off for this one separately.
    other->SetRenderState(D3DRS_LIGHTING, FALSE);
    other->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    other->SetTexture(0, theirs);
    ASSERT_EQ(other->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kNavy, 1.0f, 0), D3D_OK);
    TlVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, kWhite, 0, 0},
                        {kSize - 0.5f, -0.5f, 0.5f, 1, kWhite, 1, 0},
                        {-0.5f, kSize - 0.5f, 0.5f, 1, kWhite, 0, 1},
                        {kSize - 0.5f, kSize - 0.5f, 0.5f, 1, kWhite, 1, 1}};
    other->SetFVF(kTlFvf);
    // This draw binds the green texture and leaves the second device's context current for the
    // Release that follows.
    ASSERT_EQ(other->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TlVertex)), D3D_OK);
    // Freed with the other device's context current.
    EXPECT_EQ(mine->Release(), 0u);
    // The same quad at the same depth passes the default less-or-equal test and overwrites every
    // pixel. Had the Release deleted the name in this context, the quad would no longer come out
    // green.
    ASSERT_EQ(other->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TlVertex)), D3D_OK);
    other->SetTexture(0, nullptr);

    IDirect3DSurface9* theirBackBuffer = nullptr;
    ASSERT_EQ(other->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &theirBackBuffer), D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData needs a system memory surface of the same size and format as its source.
    ASSERT_EQ(other->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    ASSERT_EQ(other->GetRenderTargetData(theirBackBuffer, copy), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The pixels are copied out and compared only after the second device is gone. The top byte of
    // an X8R8G8B8 pixel has no defined value, so it is replaced with FF to match the expected
    // colour.
    std::vector<uint32_t> actual(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            actual[size_t(y) * kSize + size_t(x)] =
                0xFF000000u | (*reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) +
                                                                y * locked.Pitch + x * 4) &
                               0xFFFFFF);
    copy->UnlockRect();
    copy->Release();
    theirBackBuffer->Release();
    theirs->Release();
    // A count of 0 needs the back buffer, the copy and the texture to be released first, hence the
    // order above.
    EXPECT_EQ(other->Release(), 0u);
    EXPECT_EQ(framecheck::CheckFrame("between_freed_texture_other_device", kSize, kSize, actual,
                                     std::vector<uint32_t>(actual.size(), kGreen), 3),
              "");
}

TEST_F(BetweenDraws, AResetGivesTheBackBuffersNameToItsNewOneWhichIsDrawnInto)
{
    ClearFrame();
    ASSERT_EQ(Band(0, 64, kRed), D3D_OK);
    const uint32_t name = d3d9test::GlTextureName(BackBuffer());
    ASSERT_NE(name, 0u);
    // Direct3D 9 refuses a Reset while references to the device's own surfaces are held. The
    // pointer is nulled as well, so TearDown does not release it a second time if the Reset fails.
    mAutoDepth->Release();
    mAutoDepth = nullptr;
    // Reset takes a pointer it may write through, so it gets a copy and mParameters stays as it
    // was.
    D3DPRESENT_PARAMETERS parameters = mParameters;
    ASSERT_EQ(mDevice->Reset(&parameters), D3D_OK);
    mDevice->GetDepthStencilSurface(&mAutoDepth);
    ASSERT_EQ(d3d9test::GlTextureName(BackBuffer()), name) << "the old back buffer was freed and its name given again";
    // The new images hold nothing yet: a draw that needs neither.
    mDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Reset puts render states back to their defaults, so culling is turned off again. The
    // always-pass depth test keeps the undefined contents of the new depth buffer from rejecting
    // the quad.
    mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    ASSERT_EQ(Band(0, 64, kGreen), D3D_OK);
    EXPECT_EQ(CheckBackBuffer("between_reset", Halves(kGreen, kGreen)), "");
}

TEST_F(BetweenDraws, ATargetFreedAfterItsDrawGivesItsNameToTheNextWhichIsDrawnInto)
{
    IDirect3DSurface9* backBuffer = BackBuffer();
    ClearFrame();
    // Colour targets: a render-target surface and a render-target texture's level, drawn red, left for the back
    // buffer and freed; the next one made is drawn green.
    for (bool texture : {false, true})
    {
        SCOPED_TRACE(texture ? "texture" : "surface");
        constexpr UINT kTarget = 16;
        // Returns a surface whose reference the caller owns. In the texture case the owner pointer
        // receives a second reference to release; in the surface case it stays null, which the
        // code below uses to tell the two apart.
        auto make = [&](IDirect3DTexture9** owner) -> IDirect3DSurface9*
        {
            IDirect3DSurface9* level = nullptr;
            if (!texture)
            {
                EXPECT_EQ(mDevice->CreateRenderTarget(kTarget, kTarget, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                      &level, nullptr),
                          D3D_OK);
                return level;
            }
            EXPECT_EQ(mDevice->CreateTexture(kTarget, kTarget, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                             D3DPOOL_DEFAULT, owner, nullptr),
                      D3D_OK);
            if (*owner)
                (*owner)->GetSurfaceLevel(0, &level);
            return level;
        };
        // With no depth surface bound, the draws into the small targets are not depth tested. The
        // band is larger than the 16 x 16 target and is clipped to it.
        mDevice->SetDepthStencilSurface(nullptr);
        IDirect3DTexture9* firstOwner = nullptr;
        IDirect3DSurface9* first = make(&firstOwner);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(mDevice->SetRenderTarget(0, first), D3D_OK);
        ASSERT_EQ(Band(0, 64, kRed), D3D_OK);
        // Going back to the back buffer makes the device drop its reference to the first target,
        // without which the releases below would not free it.
        ASSERT_EQ(mDevice->SetRenderTarget(0, backBuffer), D3D_OK);
        const uint32_t name = d3d9test::GlTextureName(first);
        ASSERT_NE(name, 0u);
        // A texture's level shares the texture's reference count, so with a texture the count is
        // not yet 0 here. It is checked on the owner just below.
        first->Release();
        if (firstOwner)
        {
            EXPECT_EQ(firstOwner->Release(), 0u);
        }

        IDirect3DTexture9* secondOwner = nullptr;
        IDirect3DSurface9* second = make(&secondOwner);
        ASSERT_NE(second, nullptr);
        Hold(second);
        if (secondOwner)
            Hold(secondOwner);
        ASSERT_EQ(d3d9test::GlTextureName(second), name) << "the driver gave the freed name to the next target";
        ASSERT_EQ(mDevice->SetRenderTarget(0, second), D3D_OK);
        ASSERT_EQ(Band(0, 64, kGreen), D3D_OK);
        ASSERT_EQ(mDevice->SetRenderTarget(0, backBuffer), D3D_OK);
        mDevice->SetDepthStencilSurface(mAutoDepth);

        std::vector<DWORD> pixels = ReadBack32(second);
        std::vector<uint32_t> actual(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i)
            actual[i] = 0xFF000000u | (pixels[i] & 0xFFFFFF);
        EXPECT_EQ(framecheck::CheckFrame(std::string("between_freed_target_") + (texture ? "texture" : "surface"),
                                         int(kTarget), int(kTarget), actual,
                                         std::vector<uint32_t>(actual.size(), kGreen), 3),
                  "");
    }

    // A depth surface drawn with, left for the device's own and freed; the next one made tests the next draws.
    IDirect3DSurface9* first = nullptr;
    ASSERT_EQ(mDevice->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &first,
                                                 nullptr),
              D3D_OK);
    ASSERT_EQ(mDevice->SetDepthStencilSurface(first), D3D_OK);
    // Whether this quad passes the depth test does not matter, since the always-pass draws below
    // cover the whole back buffer. It is there so that the first depth surface has been used in a
    // draw.
    ASSERT_EQ(Band(0, 64, kBlue, 0.3f), D3D_OK);
    ASSERT_EQ(mDevice->SetDepthStencilSurface(mAutoDepth), D3D_OK);
    const uint32_t name = d3d9test::GlTextureName(first);
    ASSERT_NE(name, 0u);
    EXPECT_EQ(first->Release(), 0u);
    IDirect3DSurface9* second = nullptr;
    ASSERT_EQ(mDevice->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &second,
                                                 nullptr),
              D3D_OK);
    Hold(second);
    ASSERT_EQ(d3d9test::GlTextureName(second), name) << "the driver gave the freed name to the next depth surface";
    ASSERT_EQ(mDevice->SetDepthStencilSurface(second), D3D_OK);
    // Far everywhere and near over the top half, written whatever was there; then a quad between them.
    mDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    // The depths are now 0.2 over the top and 0.9 over the bottom. The green quad at 0.5 fails
    // against 0.2, leaving red, and passes against 0.9. That result needs both the writes and the
    // test to go to the second surface.
    ASSERT_EQ(Band(0, 64, kBlue, 0.9f), D3D_OK);
    ASSERT_EQ(Band(0, 32, kRed, 0.2f), D3D_OK);
    mDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    ASSERT_EQ(Band(0, 64, kGreen, 0.5f), D3D_OK);
    mDevice->SetDepthStencilSurface(mAutoDepth);
    EXPECT_EQ(CheckBackBuffer("between_freed_depth", Halves(kRed, kGreen)), "");
}

// ---- What may come between two draws --------------------------------------------------------------------------

TEST_F(BetweenDraws, DrawsAfterASurfaceTransferLandInTheBackBuffer)
{
    IDirect3DSurface9* backBuffer = BackBuffer();
    // Makes a target the size of the back buffer, so whole surfaces can be copied without scaling.
    auto target = [&]
    {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(mDevice->CreateRenderTarget(kSize, kSize, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &surface,
                                              nullptr),
                  D3D_OK);
        return Hold(surface);
    };
    IDirect3DSurface9* copy = target();
    IDirect3DSurface9* other = target();
    IDirect3DSurface9* depthCopy = nullptr;
    ASSERT_EQ(mDevice->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depthCopy,
                                                 nullptr),
              D3D_OK);
    Hold(depthCopy);
    // This surface is the source of one transfer and the destination of another. Its format is
    // that of the back buffer and of the texture level, as GetRenderTargetData and UpdateSurface
    // require.
    IDirect3DSurface9* system = nullptr;
    ASSERT_EQ(mDevice->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr),
              D3D_OK);
    Hold(system);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(kSize, kSize, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
    Hold(texture);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    Hold(level);

    // Only the transfer's result code and the place where the next draw lands are checked, not the
    // pixels transferred.
    struct Case
    {
        const char* name;
        std::function<HRESULT()> transfer;
    } cases[] = {
        // The engine copies its back buffer into a camera's texture when the camera's update ends.
        {"stretch_back_buffer", [&] { return mDevice->StretchRect(backBuffer, nullptr, copy, nullptr, D3DTEXF_NONE); }},
        {"stretch_elsewhere", [&] { return mDevice->StretchRect(copy, nullptr, other, nullptr, D3DTEXF_LINEAR); }},
        {"stretch_depth",
         [&] { return mDevice->StretchRect(mAutoDepth, nullptr, depthCopy, nullptr, D3DTEXF_NONE); }},
        {"colour_fill", [&] { return mDevice->ColorFill(other, nullptr, kYellow); }},
        {"update_surface", [&] { return mDevice->UpdateSurface(system, nullptr, level, nullptr); }},
        {"render_target_data", [&] { return mDevice->GetRenderTargetData(backBuffer, system); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClearFrame();
        ASSERT_EQ(Band(0, 32, kRed), D3D_OK);
        ASSERT_EQ(c.transfer(), D3D_OK);
        // No target is set again before this draw. If the transfer left its own destination bound,
        // green would go there and the bottom half would stay navy.
        ASSERT_EQ(Band(32, 64, kGreen), D3D_OK);
        EXPECT_EQ(CheckBackBuffer(std::string("between_transfer_") + c.name, Halves(kRed, kGreen)), "");
    }
}

TEST_F(BetweenDraws, ATextureMadeOrFilledBetweenTwoDrawsLeavesTheStagesTextureInPlace)
{
    IDirect3DSurface9* system = nullptr;
    ASSERT_EQ(mDevice->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr), D3D_OK);
    Hold(system);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(system->LockRect(&locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * 4, &kGreen, 4);
    system->UnlockRect();
    // It starts blue and is filled green between the draws. Whatever the first four cases write is
    // green, so green in the bottom half would mean that their texture had displaced the red one
    // at the stage.
    IDirect3DTexture9* dynamic = Hold(Solid(kBlue, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC));
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
    Hold(target);
    IDirect3DSurface9* targetLevel = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &targetLevel), D3D_OK);
    Hold(targetLevel);
    IDirect3DTexture9* mipmapped = nullptr;
    // SUCCEEDED is used because CreateTexture may answer with a success code other than D3D_OK
    // when the format cannot have its mipmaps generated.
    ASSERT_TRUE(SUCCEEDED(mDevice->CreateTexture(4, 4, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                 &mipmapped, nullptr)));
    Hold(mipmapped);
    // Declared ahead of the cases because the last one captures it by reference; the loop gives it
    // a new texture before each case runs.
    IDirect3DTexture9* stage = nullptr;

    struct Case
    {
        const char* name;
        std::function<void()> between;
        D3DCOLOR bottom; ///< what the stage's texture shows in the second draw
    } cases[] = {
        {"made", [&] { Hold(Solid(kGreen)); }, kRed},
        {"locked", [&] { Fill(dynamic, kGreen); }, kRed},
        {"updated", [&] { EXPECT_EQ(mDevice->UpdateSurface(system, nullptr, targetLevel, nullptr), D3D_OK); }, kRed},
        {"mipmaps_made",
         [&]
         {
             Fill(mipmapped, kGreen);
             mipmapped->GenerateMipSubLevels();
         },
         kRed},
        // The stage's own texture filled anew shows what it now holds.
        {"stage_texture_filled", [&] { Fill(stage, kBlue); }, kBlue},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        stage = Hold(Solid(kRed, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC));
        ClearFrame();
        mDevice->SetTexture(0, stage);
        ASSERT_EQ(Band(0, 32, kWhite), D3D_OK);
        // The texture stays set and is not set again before the second draw, so the step in
        // between has to leave the stage's binding as it found it.
        c.between();
        ASSERT_EQ(Band(32, 64, kWhite), D3D_OK);
        mDevice->SetTexture(0, nullptr);
        EXPECT_EQ(CheckBackBuffer(std::string("between_texture_") + c.name, Halves(kRed, c.bottom)), "");
    }
}

TEST_F(BetweenDraws, AClearClearsItsBuffersWhateverTheDrawBeforeLeftAndKeepsTheOthers)
{
    // 2D and particles are drawn with depth writes off, then the next frame begins with its clear.
    const RECT corner = {0, 0, 16, 16};
    // In OpenGL a clear obeys the write masks and the scissor, while a Direct3D 9 clear ignores
    // the write masks. The masked cases therefore clear while the mask is still off and restore it
    // only afterwards.
    struct Case
    {
        const char* name;
        std::function<void()> before; ///< draws with a write turned off, and the clear
        std::function<void()> after;  ///< what shows the clear, drawn over the top half
        D3DCOLOR top, bottom;
    } cases[] = {
        {"depth",
         [&]
         {
             EXPECT_EQ(Band(0, 32, kRed, 0.2f), D3D_OK);
             mDevice->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
             // At 0.9 blue fails against the 0.2 of the top half and fills only the bottom. The
             // green quad at 0.5 can then cover the top only if the clear replaced 0.2 with 1.0
             // although depth writes were off.
             EXPECT_EQ(Band(0, 64, kBlue, 0.9f), D3D_OK);
             EXPECT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
             mDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
         },
         [&] { EXPECT_EQ(Band(0, 32, kGreen, 0.5f), D3D_OK); }, kGreen, kBlue},
        {"colour",
         [&]
         {
             mDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
             // This quad changes no colour but still writes depth 0.5. The later green quad at the
             // same depth passes the less-or-equal test.
             EXPECT_EQ(Band(0, 64, kRed), D3D_OK);
             EXPECT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kYellow, 1.0f, 0), D3D_OK);
             mDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
         },
         [&] { EXPECT_EQ(Band(0, 32, kGreen), D3D_OK); }, kGreen, kYellow},
        {"stencil",
         [&]
         {
             mDevice->SetRenderState(D3DRS_STENCILENABLE, TRUE);
             mDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
             mDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
             mDevice->SetRenderState(D3DRS_STENCILREF, 1);
             // With a write mask of 0 the replace leaves the stencil at 0 while red is drawn
             // everywhere. Only a clear that ignores the mask can store the 2 that the green quad
             // tests for; otherwise the top would stay red.
             mDevice->SetRenderState(D3DRS_STENCILWRITEMASK, 0);
             EXPECT_EQ(Band(0, 64, kRed), D3D_OK);
             mDevice->SetRenderState(D3DRS_STENCILENABLE, FALSE);
             EXPECT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 2), D3D_OK);
         },
         [&]
         {
             mDevice->SetRenderState(D3DRS_STENCILENABLE, TRUE);
             mDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
             mDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
             mDevice->SetRenderState(D3DRS_STENCILREF, 2);
             // The full mask is put back here, and the depth_keeps_stencil case needs it to write
             // its 1.
             mDevice->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFF);
             EXPECT_EQ(Band(0, 32, kGreen), D3D_OK);
             mDevice->SetRenderState(D3DRS_STENCILENABLE, FALSE);
         },
         kGreen, kRed},
        // A clear of some of the buffers keeps the others.
        {"colour_keeps_depth",
         [&]
         {
             // The top half keeps depth 0.2 through the colour clear, so green at 0.5 is rejected
             // there and the yellow shows. The bottom still has 1.0 from the first clear and turns
             // green.
             EXPECT_EQ(Band(0, 32, kRed, 0.2f), D3D_OK);
             EXPECT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kYellow, 1.0f, 0), D3D_OK);
         },
         [&] { EXPECT_EQ(Band(0, 64, kGreen, 0.5f), D3D_OK); }, kYellow, kGreen},
        {"depth_keeps_stencil",
         [&]
         {
             mDevice->SetRenderState(D3DRS_STENCILENABLE, TRUE);
             // The stencil case leaves the function at EQUAL, so it is set again to let this quad
             // write a 1 over the top half.
             mDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
             mDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
             mDevice->SetRenderState(D3DRS_STENCILREF, 1);
             EXPECT_EQ(Band(0, 32, kRed), D3D_OK);
             mDevice->SetRenderState(D3DRS_STENCILENABLE, FALSE);
             EXPECT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
         },
         [&]
         {
             mDevice->SetRenderState(D3DRS_STENCILENABLE, TRUE);
             mDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
             mDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
             // The reference value is still 1, so green passes only where the first quad marked
             // the stencil. The bottom half holds the 0 of the first clear and stays navy.
             EXPECT_EQ(Band(0, 64, kGreen), D3D_OK);
             mDevice->SetRenderState(D3DRS_STENCILENABLE, FALSE);
         },
         kGreen, kNavy},
        {"scissor",
         [&]
         {
             mDevice->SetScissorRect(&corner);
             mDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
             EXPECT_EQ(Band(0, 64, kRed), D3D_OK);
             // The scissor is turned off with no draw before the clear. If the 16 x 16 corner
             // still limited the clear, the bottom half would stay navy instead of turning yellow.
             mDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
             EXPECT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kYellow, 1.0f, 0), D3D_OK);
         },
         [&] { EXPECT_EQ(Band(0, 32, kGreen), D3D_OK); }, kGreen, kYellow},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clearing all three buffers here keeps a case from seeing the depth or stencil of the one
        // before it.
        ClearFrame();
        c.before();
        c.after();
        EXPECT_EQ(CheckBackBuffer(std::string("between_clear_") + c.name, Halves(c.top, c.bottom)), "");
    }
}

} // namespace

} // namespace
} // namespace d3d9betweendraws_test
} // namespace d3d9support
