// The fixed-function pipeline of the Direct3D 9 layer, frame by frame against CPU references: palettes,
// stencil, lighting, the stage combiner, texture transforms and texgen, fog, point sprites, declaration types,
// the paired blend factors and the blend operations.
#include "d3d9draw_support.h"

#include <array>
#include <cstring>
#include <vector>

namespace d3d9support
{
namespace d3d9pipeline_test
{
namespace
{

namespace
{


// Float render states travel through SetRenderState as a DWORD holding the float's bit pattern,
// not its rounded value: 1.0f becomes 0x3F800000, not 1. Copying the bytes avoids reading a float
// through a DWORD pointer.
DWORD Bits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Limits each channel to 0..1, as the pipeline saturates colours. The reference functions call it
// after each operation rather than once at the end, because where the clamp falls changes the
// result.
Rgba Clamp(Rgba c)
{
    return {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
            std::clamp(c.a, 0.0f, 1.0f)};
}

/// A quad at camera depth z covering screen rows [top, bottom) of the whole width, under Perspective().
void ScreenBand(float z, float top, float bottom, D3DCOLOR colour, ColourVertex out[4])
{
    // Undoes the projection: sx / 32 - 1 is the position across the view from -1 to 1, and
    // multiplying by z cancels the later divide by depth. At z = 2, sx = 16 gives x = -1, which
    // projects to -0.5 and lands on column 16 again.
    auto at = [&](float sx, float sy) { return ColourVertex{(sx / 32 - 1) * z, (1 - sy / 32) * z, z, colour}; };
    // Direct3D 9 puts pixel centres on whole coordinates, so edges moved by half a pixel fall
    // between centres and coverage is not a tie. The corners are in triangle-strip order.
    out[0] = at(-0.5f, top - 0.5f);
    out[1] = at(kSize - 0.5f, top - 0.5f);
    out[2] = at(-0.5f, bottom - 0.5f);
    out[3] = at(kSize - 0.5f, bottom - 0.5f);
}

// Adds to the drawing fixture a camera and a mask of undecided pixels, shared by the tests that
// draw through the projection.
class PipelineTest : public DrawTest
{
protected:
    /// A quad spanning the whole view puts its edges on the first row's and column's pixel centres.
    static std::vector<bool> EdgeRowAndColumn()
    {
        std::vector<bool> dontCare(size_t(kSize) * kSize);
        // Index i is row 0 and i * kSize is column 0: for i = 5 it marks pixels (5, 0) and (0, 5).
        for (int i = 0; i < kSize; ++i)
            dontCare[size_t(i)] = dontCare[size_t(i) * kSize] = true;
        return dontCare;
    }

    // World and view are identity, so vertices given by the tests are already in camera space. The
    // fog test's depth formula repeats the near plane 0.5 and far plane 10 used here, so the two
    // must change together.
    void Camera()
    {
        D3DMATRIX identity = Identity(), projection = Perspective(0.5f, 10.0f);
        mDevice->SetTransform(D3DTS_WORLD, &identity);
        mDevice->SetTransform(D3DTS_VIEW, &identity);
        mDevice->SetTransform(D3DTS_PROJECTION, &projection);
    }
};

// ---- Textures, palettes, stencil ------------------------------------------------------------------------------

TEST_F(PipelineTest, PalettisedTextureSamplesThroughTheCurrentPalette)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(2, 2, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    Hold(texture);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // 200 is above 127, so an index read as a signed byte would pick the wrong entry.
    const BYTE indices[4] = {1, 2, 3, 200};
    // Rows are copied one by one because Pitch may be larger than the two bytes a row holds.
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, indices + y * 2, 2);
    texture->UnlockRect(0);
    PALETTEENTRY first[256] = {}, second[256] = {};
    for (int i = 0; i < 256; ++i)
    {
        // The palettes give different colours for the same index: entry 200 is (200, 55, 100) in
        // the first and (55, 200, 64) in the second.
        first[i] = {BYTE(i), BYTE(255 - i), BYTE(i / 2), 0xFF};
        second[i] = {BYTE(255 - i), BYTE(i), 0x40, 0xFF};
    }
    ASSERT_EQ(mDevice->SetPaletteEntries(0, first), D3D_OK);
    ASSERT_EQ(mDevice->SetPaletteEntries(1, second), D3D_OK);
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    mDevice->SetTexture(0, texture);
    // The texture is neither locked nor bound again between the two draws, so the second picture
    // is right only if changing the palette alone changes what the texture shows.
    for (UINT palette : {0u, 1u})
    {
        ASSERT_EQ(mDevice->SetCurrentTexturePalette(palette), D3D_OK);
        ASSERT_EQ(DrawScreenQuad(0xFFFFFFFF), D3D_OK);
        const PALETTEENTRY* entries = palette ? second : first;
        auto expected = Expected(
            [&](int x, int y)
            {
                // Each texel covers a 32 x 32 block of the screen. Pixel (40, 10) falls in column
                // 1, row 0, and so uses indices[1], palette entry 2.
                const PALETTEENTRY& e = entries[indices[(y / 32) * 2 + x / 32]];
                return 0xFF000000u | uint32_t(e.peRed) << 16 | uint32_t(e.peGreen) << 8 | e.peBlue;
            });
        EXPECT_EQ(CheckBackBuffer("pipeline_palette" + std::to_string(palette), expected), "");
    }
    mDevice->SetTexture(0, nullptr);
}

TEST_F(PipelineTest, StencilMasksASecondQuad)
{
    // The stencil must start at zero, since the second quad is kept where it finds the value 1.
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    mDevice->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    mDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    mDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    mDevice->SetRenderState(D3DRS_STENCILREF, 1);
    // With colour writes off the first quad leaves its mark in the stencil but no white in the
    // picture.
    mDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    mDevice->SetFVF(kTlFvf);
    // The edges 9.5 to 29.5 and 19.5 to 49.5 take in the pixel centres 10 to 29 and 20 to 49, the
    // bounds used in the reference.
    TlVertex mask[4] = {{9.5f, 19.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                        {29.5f, 19.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                        {9.5f, 49.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                        {29.5f, 49.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, mask, sizeof(TlVertex)), D3D_OK);
    mDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    // The reference value is still 1. KEEP stops this draw from altering the mask it tests
    // against.
    mDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    mDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    // Depth 0.25 is in front of the mask's 0.5, so depth left behind by the mask cannot reject
    // this quad and the stencil alone decides.
    ASSERT_EQ(DrawScreenQuad(0xFFFF0000, 0.25f), D3D_OK);
    mDevice->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    auto expected =
        Expected([](int x, int y) { return x >= 10 && x < 30 && y >= 20 && y < 50 ? 0xFFFF0000u : 0xFF000000u; });
    EXPECT_EQ(CheckBackBuffer("pipeline_stencil", expected), "");
}

TEST_F(PipelineTest, ScissorAndStencilWriteMaskHoldAfterAClearAndADrawWithoutThem)
{
    // A clear moves OpenGL's scissor box and stencil write mask behind the layer; a draw with neither switched on
    // comes between, then draws that use the same values as before the clear.
    const RECT leftHalf = {0, 0, 32, 64};
    // Sets the same scissor box and stencil values on both calls, then switches the two features
    // off but leaves their values in place. The second call therefore hands the layer values it
    // already holds.
    auto scissoredStencilQuad = [&]
    {
        mDevice->SetScissorRect(&leftHalf);
        mDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        mDevice->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        mDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        mDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
        mDevice->SetRenderState(D3DRS_STENCILREF, 0xFF);
        // The reference 0xFF passes through a write mask of 0x0F, so a cleared stencil ends as
        // 0x0F; a lost mask would leave 0xFF.
        mDevice->SetRenderState(D3DRS_STENCILWRITEMASK, 0x0F);
        EXPECT_EQ(DrawScreenQuad(0xFFFF0000), D3D_OK);
        mDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        mDevice->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    };
    scissoredStencilQuad();
    // Wipes the first call's red and its stencil values. Only the state it set up is meant to
    // outlast this point.
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    mDevice->SetFVF(kTlFvf);
    // Covers columns 56 to 63 and rows 0 to 7, outside the left-half scissor box, so the blue
    // corner also proves that scissoring is really off for this draw.
    const TlVertex corner[4] = {{55.5f, -0.5f, 0.5f, 1, 0xFF0000FF, 0, 0},
                                {63.5f, -0.5f, 0.5f, 1, 0xFF0000FF, 0, 0},
                                {55.5f, 7.5f, 0.5f, 1, 0xFF0000FF, 0, 0},
                                {63.5f, 7.5f, 0.5f, 1, 0xFF0000FF, 0, 0}};
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corner, sizeof(TlVertex)), D3D_OK);
    // Repeats the values from before the clear. If they were skipped as unchanged while OpenGL
    // still had the clear's box and mask, the red would leave the left half or the stencil would
    // take all eight bits.
    scissoredStencilQuad();
    // Green where the stencil holds only the write mask's bits of the reference.
    mDevice->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    // Equality with 0x0F holds where the masked write went through. A stencil of 0xFF would fail
    // it and leave the left half red; one still at 0 leaves the right half alone.
    mDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    mDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    mDevice->SetRenderState(D3DRS_STENCILREF, 0x0F);
    ASSERT_EQ(DrawScreenQuad(0xFF00FF00, 0.25f), D3D_OK);
    mDevice->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    auto expected = Expected(
        [](int x, int y)
        {
            if (x < 32)
                return 0xFF00FF00u;
            return x >= 56 && y < 8 ? 0xFF0000FFu : 0xFF000000u;
        });
    EXPECT_EQ(CheckBackBuffer("pipeline_scissor_stencil_after_clear", expected), "");
}

TEST_F(PipelineTest, TexturesBlendCullAndIndicesHoldAfterAReplayAndADrawWithoutThem)
{
    // The benchmark's replay leaves OpenGL with a captured draw's texture, blend function, culled face and index
    // buffer; an untextured, unblended, unculled draw without indices comes between, then the draw from before the
    // replay again.
    IDirect3DTexture9* red = MakeTexture(1, 1, D3DFMT_A8R8G8B8, {0xFFFF0000});
    IDirect3DTexture9* green = MakeTexture(1, 1, D3DFMT_A8R8G8B8, {0xFF00FF00});
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(mDevice->CreateVertexBuffer(4 * sizeof(TlVertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    Hold(vb);
    TlVertex* v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    // Top left, top right, bottom left, bottom right, half a pixel outside the outermost centres,
    // so the quad covers the whole screen.
    const float corners[4][2] = {{-0.5f, -0.5f}, {63.5f, -0.5f}, {-0.5f, 63.5f}, {63.5f, 63.5f}};
    // The coordinates (0.5, 0.5) are the centre of the 1 x 1 textures, so the colour does not
    // depend on filtering or addressing.
    for (int i = 0; i < 4; ++i)
        v[i] = {corners[i][0], corners[i][1], 0.5f, 1.0f, 0xFFFFFFFF, 0.5f, 0.5f};
    vb->Unlock();
    // The quad's two triangles, and a list of one point repeated that draws nothing.
    auto indexBuffer = [&](std::array<WORD, 6> values)
    {
        IDirect3DIndexBuffer9* ib = nullptr;
        EXPECT_EQ(mDevice->CreateIndexBuffer(sizeof(values), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
        WORD* out = nullptr;
        EXPECT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&out), 0), D3D_OK);
        std::memcpy(out, values.data(), sizeof(values));
        ib->Unlock();
        return Hold(ib);
    };
    IDirect3DIndexBuffer9* quad = indexBuffer({0, 1, 2, 2, 1, 3});
    IDirect3DIndexBuffer9* nothing = indexBuffer({0, 0, 0, 0, 0, 0});
    // Clockwise on screen: kept when counter-clockwise faces are culled, dropped when clockwise ones are.
    auto draw = [&](IDirect3DTexture9* texture, DWORD source, DWORD dest, DWORD cull, IDirect3DIndexBuffer9* indices)
    {
        mDevice->SetTexture(0, texture);
        mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        mDevice->SetRenderState(D3DRS_SRCBLEND, source);
        mDevice->SetRenderState(D3DRS_DESTBLEND, dest);
        mDevice->SetRenderState(D3DRS_CULLMODE, cull);
        mDevice->SetFVF(kTlFvf);
        mDevice->SetStreamSource(0, vb, 0, sizeof(TlVertex));
        mDevice->SetIndices(indices);
        EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        mDevice->SetTexture(0, nullptr);
    };
    // The captured draw differs from the live one in its texture, blend factors, cull mode and
    // index buffer, and leaves no mark on the screen. What matters is the OpenGL state its replay
    // leaves behind.
    d3d9test::BeginCapture(mDevice);
    draw(green, D3DBLEND_ZERO, D3DBLEND_ONE, D3DCULL_CW, nothing);
    d3d9test::Capture* capture = d3d9test::EndCapture(mDevice);
    ASSERT_NE(capture, nullptr);
    // Makes the red state the last one the layer has sent for this kind of draw. Its pixels do not
    // survive the replay's clear.
    draw(red, D3DBLEND_ONE, D3DBLEND_ONE, D3DCULL_CCW, quad);
    // Clears to navy and issues the captured draw behind the layer's own state tracking.
    d3d9test::DrawCaptured(mDevice, capture, 0xFF000080, 1.0f);
    d3d9test::FreeCapture(mDevice, capture);
    // A green band over rows 0 to 15, drawn with none of the states the replay changed.
    const TlVertex top[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFF008000, 0, 0},
                             {63.5f, -0.5f, 0.5f, 1, 0xFF008000, 0, 0},
                             {-0.5f, 15.5f, 0.5f, 1, 0xFF008000, 0, 0},
                             {63.5f, 15.5f, 0.5f, 1, 0xFF008000, 0, 0}};
    mDevice->SetFVF(kTlFvf);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, top, sizeof(TlVertex)), D3D_OK);
    // The same arguments as before the replay. Any one left over would show: the green texture in
    // the colour, the zero source factor or the clockwise culling as no red at all, the other
    // index buffer as an empty draw.
    draw(red, D3DBLEND_ONE, D3DBLEND_ONE, D3DCULL_CCW, quad);
    // Unbinds the buffers so that the device does not keep them as its current stream and indices
    // after the test.
    mDevice->SetStreamSource(0, nullptr, 0, 0);
    mDevice->SetIndices(nullptr);
    // Red added over the replay's navy clear, and over the green band drawn after it.
    auto expected = Expected([](int, int y) { return y < 16 ? 0xFFFF8000u : 0xFFFF0080u; });
    EXPECT_EQ(CheckBackBuffer("pipeline_state_after_replay", expected), "");
}

TEST_F(PipelineTest, PairedFactorsBlendOperationsAndTheBlendFactorColourMatchTheReadBack)
{
    // What the engine's codes cannot reach: the paired source factors (the destination state
    // ignored), the operations other than the sum, and the constant blend colour.
    const D3DCOLOR clear = 0xFF4080C0, diffuse = 0x99E06020, constant = 0xFF30A0F0;
    const Rgba s = FromArgb(diffuse), d = FromArgb(clear), k = FromArgb(constant);
    // The shape of a paired factor: the source is weighted by f and the destination by what is
    // left. With f = 0.6 the red is 224 * 0.6 + 64 * 0.4 = 160; the inverse pair, with f = 0.4,
    // gives 128.
    auto mix = [](Rgba a, Rgba b, float f)
    { return Rgba{a.r * f + b.r * (1 - f), a.g * f + b.g * (1 - f), a.b * f + b.b * (1 - f), 1}; };
    // The factors are picked to expose a wrong rule. The paired cases name destination factors
    // that would change the result if honoured, and MAX uses zero factors, which would give black
    // if they were applied. Subtraction gives red 224 - 64 = 160 with green and blue held at 0,
    // and its reverse gives red 0, green 32 and blue 160.
    const struct
    {
        const char* name;
        DWORD source, dest, op;
        Rgba expected;
    } cases[] = {
        {"both_src_alpha", D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, mix(s, d, s.a)},
        {"both_inv_src_alpha", D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, mix(s, d, 1.0f - s.a)},
        {"subtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, {s.r - d.r, s.g - d.g, s.b - d.b, 1}},
        {"rev_subtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, {d.r - s.r, d.g - s.g, d.b - s.b, 1}},
        {"min", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN,
         {std::min(s.r, d.r), std::min(s.g, d.g), std::min(s.b, d.b), 1}},
        {"max", D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLENDOP_MAX,
         {std::max(s.r, d.r), std::max(s.g, d.g), std::max(s.b, d.b), 1}},
        {"blend_factor", D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR, D3DBLENDOP_ADD,
         {s.r * k.r + d.r * (1 - k.r), s.g * k.g + d.g * (1 - k.g), s.b * k.b + d.b * (1 - k.b), 1}},
    };
    // Set once for the whole loop, since the last case alone reads it.
    mDevice->SetRenderState(D3DRS_BLENDFACTOR, constant);
    // The vertex colour's alpha as the source alpha.
    mDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Blending reads the back buffer, so each case needs the known destination colour again
        // and not the result of the case before.
        ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0), D3D_OK);
        mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        mDevice->SetRenderState(D3DRS_SRCBLEND, c.source);
        mDevice->SetRenderState(D3DRS_DESTBLEND, c.dest);
        mDevice->SetRenderState(D3DRS_BLENDOP, c.op);
        ASSERT_EQ(DrawScreenQuad(diffuse), D3D_OK);
        mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        // Restores the sum, so that a later blended draw does not inherit this case's operation.
        mDevice->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        const uint32_t colour = ToArgb(c.expected);
        EXPECT_EQ(CheckBackBuffer(std::string("pipeline_blend_") + c.name, Expected([&](int, int) { return colour; })),
                  "");
    }
    // Undoes the alpha argument changed before the loop.
    mDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

TEST_F(PipelineTest, PixelShaderConstantsHoldAfterAReplaySentItsCapturedOnes)
{
    // ps_1_1: mov r0, c0. The replay sends a captured draw's constants straight into the program's uniforms.
    const DWORD tokens[] = {0xFFFF0101, 0x00000001, 0x800F0000, 0xA0E40000, 0x0000FFFF};
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(mDevice->CreatePixelShader(tokens, &shader), D3D_OK);
    Hold(shader);
    // Blue belongs to the captured draw and red to the live ones, so the final colour tells whose
    // constant the shader read.
    const float blue[4] = {0, 0, 1, 1}, red[4] = {1, 0, 0, 1};
    mDevice->SetPixelShader(shader);
    // Capturing starts before blue is set, and the draw inside it is the one the replay repeats.
    d3d9test::BeginCapture(mDevice);
    mDevice->SetPixelShaderConstantF(0, blue, 1);
    ASSERT_EQ(DrawScreenQuad(0xFFFFFFFF), D3D_OK);
    d3d9test::Capture* capture = d3d9test::EndCapture(mDevice);
    ASSERT_NE(capture, nullptr);
    // From here on the layer's own value of c0 is red, and this draw sends it to the program.
    mDevice->SetPixelShaderConstantF(0, red, 1);
    ASSERT_EQ(DrawScreenQuad(0xFFFFFFFF), D3D_OK);
    d3d9test::DrawCaptured(mDevice, capture, 0xFF000000, 1.0f);
    d3d9test::FreeCapture(mDevice, capture);
    // No constant is set between the replay and this draw. It comes out red only if the layer
    // sends its value again instead of assuming that the program still has it.
    ASSERT_EQ(DrawScreenQuad(0xFFFFFFFF), D3D_OK);
    mDevice->SetPixelShader(nullptr);
    EXPECT_EQ(CheckBackBuffer("pipeline_ps_constants_after_replay", Expected([](int, int) { return 0xFFFF0000u; })),
              "");
}

TEST_F(PipelineTest, AddressingZeroLeavesTheModeUnchanged)
{
    DWORD value = 0;
    mDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    mDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    // Zero is not one of the addressing modes, yet the call succeeds and the earlier mode stays,
    // as the getters below confirm.
    EXPECT_EQ(mDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, 0), D3D_OK);
    EXPECT_EQ(mDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, 0), D3D_OK);
    mDevice->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, DWORD(D3DTADDRESS_CLAMP));
    mDevice->GetSamplerState(0, D3DSAMP_ADDRESSV, &value);
    EXPECT_EQ(value, DWORD(D3DTADDRESS_MIRROR));

    // The modes still sample as set: texture coordinates 0-2 over a 2 x 1 texture.
    IDirect3DTexture9* texture = MakeTexture(2, 1, D3DFMT_A8R8G8B8, {0xFFFF0000, 0xFF0000FF});
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    mDevice->SetTexture(0, texture);
    // The coordinates run to 2, past the texture's edge, so the addressing mode decides the
    // colours beyond the first 32 columns.
    TlVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                        {63.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 2, 0},
                        {-0.5f, 63.5f, 0.5f, 1, 0xFFFFFFFF, 0, 2},
                        {63.5f, 63.5f, 0.5f, 1, 0xFFFFFFFF, 2, 2}};
    mDevice->SetFVF(kTlFvf);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TlVertex)), D3D_OK);
    mDevice->SetTexture(0, nullptr);
    // Clamped in u: red for u < 0.5, blue beyond.
    auto expected = Expected([](int x, int) { return x < 16 ? 0xFFFF0000u : 0xFF0000FFu; });
    EXPECT_EQ(CheckBackBuffer("pipeline_address_zero", expected), "");
}

// The benchmark's reference frame: the draws captured from the layer, sent again straight to OpenGL, must
// give the layer's frame. The stage's sampler changes between the draws (clamped, then wrapped in u), as the
// engine sets a sampler up again for each texture's filter and addressing.
TEST_F(PipelineTest, ACapturedFrameReplaysTheSamplerStatesEachDrawUsed)
{
    Camera();
    IDirect3DTexture9* texture = MakeTexture(2, 1, D3DFMT_A8R8G8B8, {0xFFFF0000, 0xFF0000FF});
    struct UvVertex
    {
        float x, y, z, u, v;
    };
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d3d9test::BeginCapture(mDevice);
    mDevice->SetTexture(0, texture);
    mDevice->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    for (int half = 0; half < 2; ++half)
    {
        // Columns [32 * half, 32 * half + 32) at depth 1, u from 0 to 2 across them.
        const float left = half * 32 - 0.5f, right = left + 32.0f;
        auto at = [](float sx, float sy, float u) { return UvVertex{sx / 32 - 1, 1 - sy / 32, 1.0f, u, 0.5f}; };
        const UvVertex quad[4] = {at(left, -0.5f, 0), at(right, -0.5f, 2), at(left, 63.5f, 0), at(right, 63.5f, 2)};
        // Changed while the same texture stays bound, so the capture must store the sampler with
        // each draw and not once for the frame or the texture.
        mDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, half == 0 ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
        ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(UvVertex)), D3D_OK);
    }
    // Unbound before the capture ends, so the replay cannot lean on a texture that is still
    // current.
    mDevice->SetTexture(0, nullptr);
    d3d9test::Capture* capture = d3d9test::EndCapture(mDevice);
    ASSERT_NE(capture, nullptr);
    EXPECT_TRUE(d3d9test::Summarise(capture).complete);
    EXPECT_EQ(d3d9test::Summarise(capture).draws, 2u);
    // Read before the replay, which draws over the same back buffer.
    const std::vector<uint32_t> layer = Frame();
    d3d9test::DrawCaptured(mDevice, capture, 0xFF000000, 1.0f);
    d3d9test::FreeCapture(mDevice, capture);
    // Clamped: red for u below 0.5, blue beyond; wrapped: stripes of 8 columns.
    auto expected =
        Expected([](int x, int) { return (x < 32 ? x < 8 : (x - 32) / 8 % 2 == 0) ? 0xFFFF0000u : 0xFF0000FFu; });
    EXPECT_EQ(CheckBackBuffer("pipeline_capture_replay", expected), "");
    // The layer's own frame is held to the same reference. Comparing only the replay would not
    // show a fault that both pictures have in common.
    EXPECT_EQ(framecheck::CheckFrame("pipeline_capture_layer", kSize, kSize, layer, expected, 3), "");
}

// A captured indexed draw replays through its own index buffer, from its start index and under its base vertex,
// not as the run of vertices its vertex input starts at.
TEST_F(PipelineTest, ACapturedIndexedDrawReplaysItsIndicesFromItsStartAndBaseVertex)
{
    Camera();
    // Camera-space corners at depth 1 of screen columns [left, right) over rows [top, bottom).
    auto quad = [](float left, float right, float top, float bottom, D3DCOLOR colour, ColourVertex* out)
    {
        auto at = [&](float sx, float sy) { return ColourVertex{sx / 32 - 1, 1 - sy / 32, 1.0f, colour}; };
        out[0] = at(left - 0.5f, top - 0.5f);
        out[1] = at(right - 0.5f, top - 0.5f);
        out[2] = at(left - 0.5f, bottom - 0.5f);
        out[3] = at(right - 0.5f, bottom - 0.5f);
    };
    // Vertices 0-3: the left half in red; 4-7: the right half in green; 8-11: the top quarter in blue. Each draw
    // below draws the right half alone, which the six vertices from its first one taken in order do not give.
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(
        mDevice->CreateVertexBuffer(12 * sizeof(ColourVertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr),
        D3D_OK);
    Hold(vb);
    ColourVertex* v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    quad(0, 32, 0, 64, 0xFFFF0000, v);
    quad(32, 64, 0, 64, 0xFF00FF00, v + 4);
    quad(0, 64, 0, 16, 0xFF0000FF, v + 8);
    vb->Unlock();
    // Both rows select the green quad of vertices 4 to 7. The first reaches it by starting at
    // index 3, past three unused zeros; starting at 0 would lose half of the quad. The second adds
    // its base of 2, which turns {5, 3, 4, 4, 3, 2} into {7, 5, 6, 6, 5, 4}; without the base it
    // would also take in red vertex 3.
    const struct
    {
        const char* name;
        D3DFORMAT format;
        INT baseVertex;
        // The smallest index and the vertex count describe the indices before the base is added:
        // for index32_base, indices 2 to 5 give a minimum of 2 and a count of 4.
        UINT minIndex, vertices, startIndex;
        std::vector<DWORD> indices;
    } cases[] = {
        {"index16_start", D3DFMT_INDEX16, 0, 0, 8, 3, {0, 0, 0, 4, 5, 6, 6, 5, 7}},
        // Vertex 4 on: indices from 2 under a base of 2.
        {"index32_base", D3DFMT_INDEX32, 2, 2, 4, 0, {5, 3, 4, 4, 3, 2}},
    };
    const D3DCOLOR clear = 0xFF202040;
    // Red or blue in the picture means that vertices outside the chosen quad were used.
    auto expected = Expected([&](int x, int) { return x >= 32 ? 0xFF00FF00u : uint32_t(clear); });
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Bytes per index, which sets both the buffer's length and the distance between entries in
        // the copy below.
        const UINT size = c.format == D3DFMT_INDEX32 ? 4 : 2;
        IDirect3DIndexBuffer9* ib = nullptr;
        ASSERT_EQ(mDevice->CreateIndexBuffer(UINT(c.indices.size()) * size, D3DUSAGE_WRITEONLY, c.format,
                                             D3DPOOL_MANAGED, &ib, nullptr),
                  D3D_OK);
        Hold(ib);
        BYTE* out = nullptr;
        ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&out), 0), D3D_OK);
        for (size_t i = 0; i < c.indices.size(); ++i)
        {
            // The table holds 32-bit indices, so a 16-bit buffer needs a narrowed copy. Copying
            // two bytes straight from the DWORD would depend on the machine's byte order.
            const WORD narrow = WORD(c.indices[i]);
            std::memcpy(out + i * size, size == 4 ? static_cast<const void*>(&c.indices[i]) : &narrow, size);
        }
        ib->Unlock();
        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        mDevice->SetFVF(kColourFvf);
        mDevice->SetStreamSource(0, vb, 0, sizeof(ColourVertex));
        mDevice->SetIndices(ib);
        // The buffers are bound before the capture begins, so the capture must pick up state that
        // was already current and not just the calls made inside it.
        d3d9test::BeginCapture(mDevice);
        ASSERT_EQ(
            mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, c.baseVertex, c.minIndex, c.vertices, c.startIndex, 2),
            D3D_OK);
        d3d9test::Capture* capture = d3d9test::EndCapture(mDevice);
        ASSERT_NE(capture, nullptr);
        // With the stream and indices unbound, the replay has to draw from what the capture holds.
        mDevice->SetStreamSource(0, nullptr, 0, 0);
        mDevice->SetIndices(nullptr);
        const d3d9test::CaptureSummary summary = d3d9test::Summarise(capture);
        EXPECT_TRUE(summary.complete);
        EXPECT_EQ(summary.draws, 1u);
        EXPECT_EQ(summary.primitives, 2u);
        // Taken before the replay overwrites the back buffer, so that both pictures can be
        // checked.
        const std::vector<uint32_t> layer = Frame();
        d3d9test::DrawCaptured(mDevice, capture, clear, 1.0f);
        d3d9test::FreeCapture(mDevice, capture);
        EXPECT_EQ(framecheck::CheckFrame(std::string("pipeline_capture_indexed_layer_") + c.name, kSize, kSize, layer,
                                         expected, 3),
                  "");
        EXPECT_EQ(CheckBackBuffer(std::string("pipeline_capture_indexed_replay_") + c.name, expected), "");
    }
}

// ---- Lighting -------------------------------------------------------------------------------------------------

struct Vec3
{
    float x, y, z;
};
Vec3 Sub(Vec3 a, Vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float Dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Needs a vector of non-zero length, as it divides by it. For lighting this means that a point or
// spot light must not sit exactly on a vertex.
Vec3 Norm(Vec3 a)
{
    float l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

/// The platform's per-vertex lighting with a white material, no specular.
Rgba LightVertex(Vec3 p, Vec3 n, const std::vector<D3DLIGHT9>& lights, Rgba ambient)
{
    // Starts from the ambient term alone, and the lights add to it. Positions, normals and lights
    // must share one space, which holds in the caller because world and view are identity.
    Rgba c{ambient.r, ambient.g, ambient.b, 1};
    for (const D3DLIGHT9& l : lights)
    {
        // The unit vector from the vertex towards the light, which is why a directional light's
        // direction is negated.
        Vec3 L;
        float att = 1;
        if (l.Type == D3DLIGHT_DIRECTIONAL)
            L = Norm({-l.Direction.x, -l.Direction.y, -l.Direction.z});
        else
        {
            Vec3 d = Sub({l.Position.x, l.Position.y, l.Position.z}, p);
            float dist = std::sqrt(Dot(d, d));
            L = Norm(d);
            // The attenuation is not limited to 1. For the point light below and the vertex at (1,
            // 1, 2) the distance is 0.8, giving 1 / (0.5 + 0.4 * 0.8), about 1.22. Beyond Range
            // the light adds nothing.
            att = dist > l.Range ? 0 : 1 / (l.Attenuation0 + l.Attenuation1 * dist + l.Attenuation2 * dist * dist);
            if (l.Type == D3DLIGHT_SPOT)
            {
                // Keeps the inner angle from exceeding the outer one, so ct is not smaller than cp
                // below.
                float phi = std::min(l.Phi, float(M_PI)), theta = std::min(l.Theta, phi);
                // The cosine of the angle between the spot's axis and the line from the light to
                // the vertex; 1 means on the axis.
                float rho = Dot(Vec3{-L.x, -L.y, -L.z}, Norm({l.Direction.x, l.Direction.y, l.Direction.z}));
                float ct = std::cos(theta / 2), cp = std::cos(phi / 2);
                // Full strength inside the inner cone, none outside the outer one, and a ramp
                // between. With Theta 0.5 and Phi 1.2 the cosines are about 0.969 and 0.825, so
                // rho = 0.9 gives about 0.52. When the two angles are equal, one of the first two
                // branches applies and the division by zero is not reached.
                att *= rho > ct ? 1 : rho <= cp ? 0 : std::pow((rho - cp) / (ct - cp), l.Falloff);
            }
        }
        // A vertex facing away from the light has a negative product, which must count as none and
        // not darken the sum.
        float nl = std::max(Dot(n, L), 0.0f) * att;
        c.r += l.Diffuse.r * nl;
        c.g += l.Diffuse.g * nl;
        c.b += l.Diffuse.b * nl;
    }
    // Clamped at the vertex, before interpolation. Clamping after interpolation instead would
    // change the colours around vertices that are too bright.
    return Clamp(c);
}

TEST_F(PipelineTest, DirectionalPointAndSpotLightsOnATessellatedQuad)
{
    Camera();
    // Lighting is worked out at the vertices, so a single quad would miss the spot's cone and the
    // point light's fall-off. Sixteen cells make each cell four pixels wide.
    constexpr int kCells = 16;
    constexpr float kZ = 2.0f;
    struct LitVertex
    {
        float x, y, z, nx, ny, nz;
    };
    std::vector<LitVertex> vertices;
    std::vector<WORD> indices;
    // 17 x 17 vertices from the top left, with x and y running from -2 to 2 at depth 2, so the
    // grid exactly fills the view. The normals point back at the camera.
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i)
            vertices.push_back({-kZ + 2 * kZ * i / kCells, kZ - 2 * kZ * j / kCells, kZ, 0, 0, -1});
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i)
        {
            // Vertices are stored by rows of 17: a and b are a cell's top corners, c and d the
            // ones below. Cell (1, 0) uses 1, 2, 18 and 19. The reference further down depends on
            // the same split along b-c.
            WORD a = WORD(j * (kCells + 1) + i), b = WORD(a + 1), c = WORD(a + kCells + 1), d = WORD(c + 1);
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }

    // One light of each type, each strong in a different colour, so a wrong patch in the picture
    // points to the light that caused it. The spot's Range covers the whole grid, so its edge
    // comes from the cone.
    std::vector<D3DLIGHT9> lights(3);
    lights[0] = {};
    lights[0].Type = D3DLIGHT_DIRECTIONAL;
    lights[0].Diffuse = {0.5f, 0.1f, 0.1f, 1};
    lights[0].Direction = {0.6f, 0, 0.8f};
    lights[1] = {};
    lights[1].Type = D3DLIGHT_POINT;
    lights[1].Diffuse = {0.1f, 0.9f, 0.2f, 1};
    lights[1].Position = {1.0f, 1.0f, 1.2f};
    lights[1].Range = 2.5f;
    lights[1].Attenuation0 = 0.5f;
    lights[1].Attenuation1 = 0.4f;
    lights[2] = {};
    lights[2].Type = D3DLIGHT_SPOT;
    lights[2].Diffuse = {0.2f, 0.2f, 1.0f, 1};
    lights[2].Position = {-1.0f, -1.0f, 0.5f};
    lights[2].Direction = {0.0f, 0.0f, 1.0f};
    lights[2].Range = 100;
    lights[2].Attenuation0 = 1;
    lights[2].Theta = 0.5f;
    lights[2].Phi = 1.2f;
    lights[2].Falloff = 1;
    for (DWORD i = 0; i < 3; ++i)
    {
        // The lights take the numbers 0, 5 and 10.
        ASSERT_EQ(mDevice->SetLight(i * 5, &lights[i]), D3D_OK) << "light numbers need not be dense";
        mDevice->LightEnable(i * 5, TRUE);
    }
    // Zero-initialised, so there is no emissive or specular part, which the reference leaves out
    // as well.
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    mDevice->SetMaterial(&material);
    mDevice->SetRenderState(D3DRS_LIGHTING, TRUE);
    mDevice->SetRenderState(D3DRS_AMBIENT, 0xFF101010);
    mDevice->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    ASSERT_EQ(mDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(vertices.size()), UINT(indices.size() / 3),
                                              indices.data(), D3DFMT_INDEX16, vertices.data(), sizeof(LitVertex)),
              D3D_OK);
    // Off again, because the reference is computed on the CPU and needs no more lit draws.
    mDevice->SetRenderState(D3DRS_LIGHTING, FALSE);

    // Gouraud: colours at the vertices, interpolated across each cell's two triangles (screen-linear at one depth).
    Rgba ambient = FromArgb(0xFF101010);
    // One colour per grid vertex, in the same order as the vertices, so the reference can index it
    // like the vertex array.
    std::vector<Rgba> lit;
    for (const LitVertex& v : vertices)
        lit.push_back(LightVertex({v.x, v.y, v.z}, {0, 0, -1}, lights, ambient));
    auto expected = Expected(
        [&](int x, int y)
        {
            // Pixel centres lie on whole coordinates, so no half is added: x = 6 gives 1.5, the
            // middle of cell 1.
            float fx = x / 4.0f, fy = y / 4.0f;
            int i = std::min(int(fx), kCells - 1), j = std::min(int(fy), kCells - 1);
            // The position inside the cell, from 0 at vertex a to 1 at the far side, used as
            // interpolation weights.
            float s = fx - i, t = fy - j;
            const Rgba& a = lit[size_t(j * (kCells + 1) + i)];
            const Rgba& b = lit[size_t(j * (kCells + 1) + i + 1)];
            const Rgba& c = lit[size_t((j + 1) * (kCells + 1) + i)];
            const Rgba& d = lit[size_t((j + 1) * (kCells + 1) + i + 1)];
            // Triangles (a, b, c) above the b-c diagonal, (b, d, c) below it.
            Rgba out;
            // Weights three vertex colours; the callers pass weights that add up to 1.
            auto mix3 = [&](const Rgba& p, const Rgba& q, const Rgba& r, float wp, float wq, float wr) {
                return Rgba{p.r * wp + q.r * wq + r.r * wr, p.g * wp + q.g * wq + r.g * wr,
                            p.b * wp + q.b * wq + r.b * wr, 1};
            };
            // The diagonal is the line s + t = 1. Above it, s = 0.5 and t = 0.25 weight a, b and c
            // by 0.25, 0.5 and 0.25. Below it, s = 0.75 and t = 0.5 weight d, b and c by 0.25, 0.5
            // and 0.25.
            if (s + t <= 1)
                out = mix3(a, b, c, 1 - s - t, s, t);
            else
                out = mix3(d, b, c, s + t - 1, 1 - t, 1 - s);
            return ToArgb(out);
        });
    // The grid ends exactly on the view's edge, so the first row and column are left out of the
    // comparison.
    EXPECT_EQ(CheckBackBuffer("pipeline_lighting", expected, 4, EdgeRowAndColumn()), "");
}

// Between two draws only the view changes: what it carries into camera space must follow it though no world
// matrix changed: the world-view product, the lights and the world-space clip planes.
TEST_F(PipelineTest, AViewChangedAloneBetweenTwoDrawsMovesProductsLightsAndClipPlanes)
{
    Camera();
    struct NormalVertex
    {
        float x, y, z, nx, ny, nz;
    };
    // Camera-space points at depth 1 under the first view: platform pixel coordinates.
    auto at = [](float sx, float sy) { return std::array<float, 3>{sx / 32 - 1, 1 - sy / 32, 1.0f}; };
    auto colourQuad = [&](float left, float right, float top, float bottom, D3DCOLOR colour)
    {
        const float xs[2] = {left, right}, ys[2] = {top, bottom};
        std::array<ColourVertex, 4> out;
        for (int i = 0; i < 4; ++i)
        {
            // The low bit of i picks left or right and the high bit top or bottom, which yields
            // triangle-strip order.
            const auto p = at(xs[i & 1], ys[i >> 1]);
            out[size_t(i)] = {p[0], p[1], p[2], colour};
        }
        // Sets its own vertex format, because the light case draws with another one.
        mDevice->SetFVF(kColourFvf);
        return mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, out.data(), sizeof(ColourVertex));
    };
    const D3DCOLOR clear = 0xFF202040, orange = 0xFFFF8000, teal = 0xFF40C080;

    // The light shines along the normal, which the view turns a quarter about the viewing axis: lit whole, unless
    // the normal turns without the light.
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {0.2f, 0.8f, 0.6f, 1};
    light.Direction = {-0.6f, 0, 0.8f};
    // With row vectors this maps x to y and y to -x. The quad's normal (0.6, 0, -0.8) becomes (0,
    // 0.6, -0.8); a light left unturned would meet it at a dot product of 0.64, so the picture
    // would be too dark.
    D3DMATRIX quarterTurn{};
    quarterTurn._12 = 1;
    quarterTurn._21 = -1;
    quarterTurn._33 = quarterTurn._44 = 1;
    // Keeps world x >= -1/64: half a pixel left of the centre line, right of it once the view moves.
    const float plane[4] = {1, 0, 0, 1.0f / 64};

    // Each case names the view to switch to, the state it needs, one draw and the resulting
    // picture. The draw runs unchanged under both views.
    const struct
    {
        const char* name;
        D3DMATRIX after;
        std::function<void()> setUp, undo;
        std::function<HRESULT()> draw;
        std::function<uint32_t(int, int)> expected;
    } cases[] = {
        // Half a unit right: 16 pixels.
        {"product", Translation(0.5f, 0, 0), [] {}, [] {}, [&] { return colourQuad(7.5f, 23.5f, 7.5f, 55.5f, orange); },
         [&](int x, int y) { return x >= 24 && x < 40 && y >= 8 && y < 56 ? uint32_t(orange) : uint32_t(clear); }},
        {"light", quarterTurn,
         [&]
         {
             // Ambient stays zero here, so the picture is the light's diffuse colour and nothing
             // else.
             D3DMATERIAL9 material{};
             material.Diffuse = {1, 1, 1, 1};
             mDevice->SetMaterial(&material);
             mDevice->SetLight(0, &light);
             mDevice->LightEnable(0, TRUE);
             mDevice->SetRenderState(D3DRS_LIGHTING, TRUE);
         },
         [&]
         {
             mDevice->LightEnable(0, FALSE);
             mDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
         },
         [&]
         {
             // Far larger than the view, so it still covers the screen after the quarter turn. The
             // normal is exactly opposite to the light's direction, which gives the full diffuse
             // colour.
             const NormalVertex big[4] = {{-3, 3, 1, 0.6f, 0, -0.8f},
                                          {3, 3, 1, 0.6f, 0, -0.8f},
                                          {-3, -3, 1, 0.6f, 0, -0.8f},
                                          {3, -3, 1, 0.6f, 0, -0.8f}};
             mDevice->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
             return mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, big, sizeof(NormalVertex));
         },
         [&](int, int) {
             return ToArgb({light.Diffuse.r, light.Diffuse.g, light.Diffuse.b, 1});
         }},
        {"clip_plane", Translation(0.5f, 0, 0),
         [&]
         {
             // Clip planes are given in world space. After the move by half a unit the plane cuts
             // at 47.5 pixels, so teal starts at column 48; a plane left in the old camera space
             // would start it at 32.
             mDevice->SetClipPlane(0, plane);
             mDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
         },
         [&] { mDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 0); },
         [&] { return colourQuad(-64.5f, 127.5f, -64.5f, 127.5f, teal); },
         [&](int x, int) { return x >= 48 ? uint32_t(teal) : uint32_t(clear); }},
    };
    const D3DMATRIX identity = Identity();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Done before both draws, so nothing but the view changes between them.
        c.setUp();
        mDevice->SetTransform(D3DTS_VIEW, &identity);
        // Makes the layer work out its products, lights and planes for the identity view, so that
        // there is something out of date to reuse. The clear then removes the pixels.
        ASSERT_EQ(c.draw(), D3D_OK);
        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        mDevice->SetTransform(D3DTS_VIEW, &c.after);
        ASSERT_EQ(c.draw(), D3D_OK);
        // Undone before the check, so the case's lighting or clipping is already off when the next
        // one begins.
        c.undo();
        EXPECT_EQ(CheckBackBuffer(std::string("pipeline_view_alone_") + c.name, Expected(c.expected)), "");
    }
    // Leaves the camera as Camera set it up.
    mDevice->SetTransform(D3DTS_VIEW, &identity);
}

// ---- The stage combiner ---------------------------------------------------------------------------------------

struct StageSetup
{
    DWORD stage, type, value;
};

// One combiner set-up and its result. The states list only what differs from the values the loop
// restores, and the function gets the stage textures' colours, the diffuse colour and the texture
// factor.
struct CombinerCase
{
    const char* name;
    std::vector<StageSetup> states;
    std::function<Rgba(Rgba t0, Rgba t1, Rgba diffuse, Rgba factor)> expected;
    /// Stage 0 has no texture; stage 1 samples one no earlier case bound, so a stage left unbound shows.
    bool untexturedStage0 = false;
};

// The scale is applied before the clamp, as in MODULATE2X: doubling a product that had already
// been clamped could give another value.
Rgba Mul(Rgba a, Rgba b, float s = 1)
{
    return Clamp({a.r * b.r * s, a.g * b.g * s, a.b * b.b * s, a.a * b.a * s});
}
Rgba Add(Rgba a, Rgba b)
{
    return Clamp({a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a});
}

TEST_F(PipelineTest, StageCombinerSetUps)
{
    // The first texture's alpha of 0x80 is about a half, so the blend by texture alpha shows a
    // real mixture of both inputs.
    IDirect3DTexture9* t0 = MakeTexture(1, 1, D3DFMT_A8R8G8B8, {0x80C04020});
    IDirect3DTexture9* t1 = MakeTexture(1, 1, D3DFMT_A8R8G8B8, {0xFF2040A0});
    IDirect3DTexture9* t2 = MakeTexture(1, 1, D3DFMT_A8R8G8B8, {0xFF60E0C0});
    // Inputs for which every case's colour differs from the clear colour and from black: the dot product and the
    // subtraction give grey and olive, not zero.
    const D3DCOLOR diffuse = 0xC0E0A060, factor = 0x40D0E0F0, clear = 0xFF102030;
    // The rows differ in what they prove. The add case gives 0xE080C0 from 0xC04020 and 0x2040A0
    // without saturating, while modulate2x drives red past the limit: 2 * 192 * 224 / 255 is about
    // 337 and is held at 255. The multiplyadd case takes its third operand from COLORARG0.
    const std::vector<CombinerCase> cases = {
        {"modulate2x",
         {{0, D3DTSS_COLOROP, D3DTOP_MODULATE2X}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}},
         [](Rgba t0, Rgba, Rgba d, Rgba) { return Mul(t0, d, 2); }},
        {"add",
         {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {1, D3DTSS_COLOROP, D3DTOP_ADD}},
         [](Rgba t0, Rgba t1, Rgba, Rgba) { return Add(t0, t1); }},
        {"multiplyadd",
         {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG2},
          {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
          {1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD},
          {1, D3DTSS_COLORARG0, D3DTA_CURRENT},
          {1, D3DTSS_COLORARG2, D3DTA_TFACTOR}},
         [](Rgba t0, Rgba t1, Rgba d, Rgba f) { return Add(d, Mul(t1, f)); }},
        {"blendtexturealpha",
         {{0, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}},
         [](Rgba t0, Rgba, Rgba d, Rgba)
         {
             // The texture's own alpha weights the texture against the diffuse colour, not the
             // vertex alpha.
             float a = t0.a;
             return Rgba{t0.r * a + d.r * (1 - a), t0.g * a + d.g * (1 - a), t0.b * a + d.b * (1 - a), 1};
         }},
        {"tfactor_alphareplicate",
         {{0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_COLORARG2, D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE}},
         [](Rgba t0, Rgba, Rgba, Rgba f) {
             // The factor's alpha 0x40 stands in for all three channels, so 192, 64 and 32 come
             // out near 48, 16 and 8.
             return Mul(t0, Rgba{f.a, f.a, f.a, f.a});
         }},
        {"dotproduct3",
         {{0, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}},
         [](Rgba t0, Rgba, Rgba d, Rgba)
         {
             // Channels are taken as signed values around 0.5, and the factor 4 restores the range
             // of the product. The three parts are about 0.38, -0.13 and 0.19, which add up to a
             // grey of 0.44.
             float v =
                 (t0.r - 0.5f) * (d.r - 0.5f) * 4 + (t0.g - 0.5f) * (d.g - 0.5f) * 4 + (t0.b - 0.5f) * (d.b - 0.5f) * 4;
             v = std::clamp(v, 0.0f, 1.0f);
             return Rgba{v, v, v, 1};
         }},
        {"three_stage_temp",
         {{0, D3DTSS_COLOROP, D3DTOP_MODULATE},
          {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
          {1, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
          {1, D3DTSS_COLORARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT},
          {1, D3DTSS_RESULTARG, D3DTA_TEMP},
          {2, D3DTSS_COLOROP, D3DTOP_SUBTRACT},
          {2, D3DTSS_COLORARG1, D3DTA_CURRENT},
          {2, D3DTSS_COLORARG2, D3DTA_TEMP}},
         [](Rgba t0, Rgba, Rgba d, Rgba f)
         {
             // Stage 1 writes the complement of the factor to TEMP, so CURRENT still holds stage
             // 0's product when stage 2 subtracts. Red is about 169 - 47 = 122 and green 40 - 31 =
             // 9, while blue falls below zero and is clamped.
             Rgba current = Mul(t0, d);
             return Clamp({current.r - (1 - f.r), current.g - (1 - f.g), current.b - (1 - f.b), 1});
         }},
        {"untextured_stage0",
         {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE}, {1, D3DTSS_COLOROP, D3DTOP_MODULATE}},
         [](Rgba, Rgba t1, Rgba d, Rgba) { return Mul(t1, d); },
         true},
    };
    for (const CombinerCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        mDevice->SetTexture(0, c.untexturedStage0 ? nullptr : t0);
        mDevice->SetTexture(1, c.untexturedStage0 ? t2 : t1);
        mDevice->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
        // Stage 1's usual arguments go in before the case's own states, so that a case such as
        // multiplyadd can override them.
        mDevice->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        mDevice->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        for (const StageSetup& s : c.states)
            mDevice->SetTextureStageState(s.stage, D3DTEXTURESTAGESTATETYPE(s.type), s.value);
        ASSERT_EQ(DrawScreenQuad(diffuse), D3D_OK);
        // Back to the defaults for the next case.
        for (DWORD stage = 0; stage < 3; ++stage)
        {
            mDevice->SetTextureStageState(stage, D3DTSS_COLOROP, stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
            mDevice->SetTextureStageState(stage, D3DTSS_COLORARG0, D3DTA_CURRENT);
            mDevice->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            mDevice->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
            mDevice->SetTextureStageState(stage, D3DTSS_RESULTARG, D3DTA_CURRENT);
        }
        // The second colour must be that of the texture bound to stage 1, so it follows the same
        // condition as the binding above.
        uint32_t colour =
            ToArgb(c.expected(FromArgb(0x80C04020), FromArgb(c.untexturedStage0 ? 0xFF60E0C0 : 0xFF2040A0),
                              FromArgb(diffuse), FromArgb(factor)));
        // Compared without alpha. A result equal to the clear colour could not be told from a quad
        // that was not drawn.
        ASSERT_NE(colour & 0xFFFFFF, clear & 0xFFFFFF);
        ASSERT_NE(colour & 0xFFFFFF, 0u) << "a colour an operation forced to zero would also give";
        EXPECT_EQ(
            CheckBackBuffer(std::string("pipeline_combiner_") + c.name, Expected([&](int, int) { return colour; })),
            "");
    }
    mDevice->SetTexture(0, nullptr);
    mDevice->SetTexture(1, nullptr);
}

// ---- Texture coordinates --------------------------------------------------------------------------------------

TEST_F(PipelineTest, Count2TransformTakesItsTranslationFromTheThirdRow)
{
    Camera();
    IDirect3DTexture9* texture = MakeTexture(2, 2, D3DFMT_A8R8G8B8, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    struct Vertex
    {
        float x, y, z, u, v;
    };
    Vertex quad[4] = {{-1, 1, 1, 0, 0}, {1, 1, 1, 1, 0}, {-1, -1, 1, 0, 1}, {1, -1, 1, 1, 1}};
    // A two-component coordinate is taken as (u, v, 1), so the third row is what gets added. (0.5,
    // 0.5) becomes (0.75, 0.25). Reading the translation from the fourth row would leave u between
    // 0 and 0.5 and show the red texel.
    D3DMATRIX transform = Identity();
    transform._11 = 0.5f;
    transform._22 = 0.5f;
    transform._31 = 0.5f; // u' = u / 2 + 1/2: the right column only
    transform._32 = 0.0f;
    mDevice->SetTransform(D3DTS_TEXTURE0, &transform);
    mDevice->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    mDevice->SetTexture(0, texture);
    mDevice->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    // The matrix stays set, but with the flag disabled it is no longer applied.
    mDevice->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    mDevice->SetTexture(0, nullptr);
    // v' = v / 2: the top row only; so the quad shows texel (1, 0), green, everywhere.
    EXPECT_EQ(CheckBackBuffer("pipeline_count2", Expected([](int, int) { return 0xFF00FF00u; }), 3, EdgeRowAndColumn()),
              "");
}

TEST_F(PipelineTest, ReflectionTexgenPicksCubeFaces)
{
    Camera();
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(mDevice->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    Hold(cube);
    // In the order of the face numbers: +x, -x, +y, -y, +z, -z. Six different colours let the
    // picture name the face that was sampled.
    const D3DCOLOR faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    for (int face = 0; face < 6; ++face)
    {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0), D3D_OK);
        std::memcpy(locked.pBits, &faces[face], 4);
        cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    mDevice->SetTexture(0, cube);
    mDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    // With the local viewer off, the view ray is the same (0, 0, 1) for all vertices, so each half
    // reflects to a single direction and has a single colour.
    mDevice->SetRenderState(D3DRS_LOCALVIEWER, FALSE);
    // The normals below have length 1.41. Reflection needs unit length: e - 2 (n . e) n with the
    // normalised (-1, 0, -1) gives exactly (-1, 0, 0).
    mDevice->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    mDevice->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    struct Vertex
    {
        float x, y, z, nx, ny, nz;
    };
    // Left half: normal (-1, 0, -1) reflects the view ray (0, 0, 1) to -x; right half: (0, 1, -1) to +y.
    Vertex left[4] = {{-1, 1, 1, -1, 0, -1}, {0, 1, 1, -1, 0, -1}, {-1, -1, 1, -1, 0, -1}, {0, -1, 1, -1, 0, -1}};
    Vertex right[4] = {{0, 1, 1, 0, 1, -1}, {1, 1, 1, 0, 1, -1}, {0, -1, 1, 0, 1, -1}, {1, -1, 1, 0, 1, -1}};
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, left, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, right, sizeof(Vertex)), D3D_OK);
    mDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    mDevice->SetTexture(0, nullptr);
    std::vector<bool> dontCare = EdgeRowAndColumn();
    // The halves meet at x = 0, which projects onto the pixel centres of column 32. The columns on
    // both sides of the seam are left out of the comparison.
    for (int y = 0; y < kSize; ++y)
        dontCare[size_t(y) * kSize + 32] = dontCare[size_t(y) * kSize + 31] = true;
    auto expected = Expected(
        [&](int x, int) {
            return x < 32 ? faces[D3DCUBEMAP_FACE_NEGATIVE_X] | 0xFF000000u
                          : faces[D3DCUBEMAP_FACE_POSITIVE_Y] | 0xFF000000u;
        });
    EXPECT_EQ(CheckBackBuffer("pipeline_reflection_cube", expected, 3, dontCare), "");
}

// Under a pixel shader the stages' colour operations no longer count, but fixed-function vertex processing still
// generates each stage's coordinates: a stage past the last one with a colour operation, and a first stage whose
// operation is disabled, sample at camera-space positions.
TEST_F(PipelineTest, TexgenFeedsAPixelShadersStagesWhateverTheirColourOperations)
{
    Camera();
    const std::vector<DWORD> texels = {0xFFFF8000, 0xFF00C0FF, 0xFF40FF40, 0xFFC000C0};
    IDirect3DTexture9* texture = MakeTexture(2, 2, D3DFMT_A8R8G8B8, texels);
    // Past the screen's edges at depth 0.75, where no texel boundary falls on a pixel centre.
    const float quad[4][3] = {{-1, 1, 0.75f}, {1, 1, 0.75f}, {-1, -1, 0.75f}, {1, -1, 0.75f}};
    // In the first case the shader reads stage 1, whose colour operation is not switched on; in
    // the second it reads stage 0, whose operation is explicitly disabled. Skipping coordinate
    // generation for inactive stages would fail both.
    const struct
    {
        const char* name;
        DWORD stage, firstColourOp;
    } cases[] = {{"stage1", 1, D3DTOP_MODULATE}, {"stage0_disabled", 0, D3DTOP_DISABLE}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // ps_1_1: tex tN; mov r0, tN.
        const DWORD tokens[] = {0xFFFF0101,           0x00000042, 0xB00F0000 | c.stage, 0x00000001, 0x800F0000,
                                0xB0E40000 | c.stage, 0x0000FFFF};
        IDirect3DPixelShader9* shader = nullptr;
        ASSERT_EQ(mDevice->CreatePixelShader(tokens, &shader), D3D_OK);
        Hold(shader);
        mDevice->SetTextureStageState(0, D3DTSS_COLOROP, c.firstColourOp);
        mDevice->SetTextureStageState(c.stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
        // Camera-space x and y are negative over half the screen, and clamping holds those at the
        // first texel instead of repeating the texture.
        mDevice->SetSamplerState(c.stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        mDevice->SetSamplerState(c.stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        mDevice->SetTexture(c.stage, texture);
        mDevice->SetPixelShader(shader);
        mDevice->SetFVF(D3DFVF_XYZ);
        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202040, 1.0f, 0);
        ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])), D3D_OK);
        // The loop undoes each state it changed, so the second case does not find the first one's
        // texture or generated coordinates.
        mDevice->SetPixelShader(nullptr);
        mDevice->SetTexture(c.stage, nullptr);
        mDevice->SetSamplerState(c.stage, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        mDevice->SetSamplerState(c.stage, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        mDevice->SetTextureStageState(c.stage, D3DTSS_TEXCOORDINDEX, c.stage);
        mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        // u = 0.75 (x / 32 - 1) and v = 0.75 (1 - y / 32) at pixel centres, clamped: the right column from
        // x = 53.3 on, the bottom row above y = 10.7.
        auto expected = Expected([&](int x, int y) { return texels[(y < 11 ? 2u : 0u) + (x > 53 ? 1u : 0u)]; });
        EXPECT_EQ(CheckBackBuffer(std::string("pipeline_texgen_pixel_shader_") + c.name, expected), "");
    }
}

TEST_F(PipelineTest, APixelShadersTexcoordReadsItsStagesCoordinatesWithOrWithoutATexture)
{
    Camera();
    // Magenta appears nowhere in the reference, so sampling the texture instead of reading the
    // coordinates would show at once.
    IDirect3DTexture9* texture = MakeTexture(1, 1, D3DFMT_A8R8G8B8, {0xFFFF00FF});
    // ps_1_1: texcoord t0; mov r0, t0. The coordinates (0.25, 0.5, 0.75) come out as a colour.
    const DWORD tokens[] = {0xFFFF0101, 0x00000040, 0xB00F0000, 0x00000001, 0x800F0000, 0xB0E40000, 0x0000FFFF};
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(mDevice->CreatePixelShader(tokens, &shader), D3D_OK);
    Hold(shader);
    // Screen positions with rhw come first, then three coordinates. All corners carry the same
    // three, so the colour is constant and interpolation does not matter.
    const float screen[4][7] = {{0, 0, 0.5f, 1, 0.25f, 0.5f, 0.75f},
                                {64, 0, 0.5f, 1, 0.25f, 0.5f, 0.75f},
                                {0, 64, 0.5f, 1, 0.25f, 0.5f, 0.75f},
                                {64, 64, 0.5f, 1, 0.25f, 0.5f, 0.75f}};
    const float world[4][6] = {{-1, 1, 0.75f, 0.25f, 0.5f, 0.75f},
                               {1, 1, 0.75f, 0.25f, 0.5f, 0.75f},
                               {-1, -1, 0.75f, 0.25f, 0.5f, 0.75f},
                               {1, -1, 0.75f, 0.25f, 0.5f, 0.75f}};
    const struct
    {
        const char* name;
        bool pretransformed, textured;
    } cases[] = {{"pretransformed_textured", true, true},
                 {"pretransformed_untextured", true, false},
                 {"transformed_untextured", false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mDevice->SetTexture(0, c.textured ? texture : nullptr);
        mDevice->SetPixelShader(shader);
        // The size flag tells the layer that set 0 has three floats; the default is two, which
        // would not match the vertices.
        mDevice->SetFVF((c.pretransformed ? D3DFVF_XYZRHW : D3DFVF_XYZ) | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202040, 1.0f, 0);
        // The two layouts differ in length, 28 bytes with rhw and 24 without, so each takes its
        // stride from its own array.
        if (c.pretransformed)
            ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, screen, sizeof(screen[0])), D3D_OK);
        else
            ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, world, sizeof(world[0])), D3D_OK);
        mDevice->SetPixelShader(nullptr);
        mDevice->SetTexture(0, nullptr);
        // 0.25, 0.5 and 0.75 of 255 round to 0x40, 0x80 and 0xBF.
        EXPECT_EQ(CheckBackBuffer(std::string("pipeline_texcoord_") + c.name,
                                  Expected([](int, int) { return 0xFF4080BFu; })),
                  "");
    }
}

// Each stage a pixel shader reads takes its own coordinate set (the one its coordinate index names), through both
// the pretransformed and the transformed vertex programs: four sets of other values in each vertex, one colour out.
TEST_F(PipelineTest, APixelShadersStagesReadEachItsOwnCoordinateSet)
{
    Camera();
    // Set k as a colour: (0.25, 0.5, 0.75) turned k places, set 0 all 0.125.
    const float sets[4][3] = {
        {0.125f, 0.125f, 0.125f}, {0.25f, 0.5f, 0.75f}, {0.5f, 0.75f, 0.25f}, {0.75f, 0.25f, 0.5f}};
    const DWORD colours[4] = {0xFF202020u, 0xFF4080BFu, 0xFF80BF40u, 0xFFBF4080u};
    const float screen[4][4] = {{0, 0, 0.5f, 1}, {64, 0, 0.5f, 1}, {0, 64, 0.5f, 1}, {64, 64, 0.5f, 1}};
    const float world[4][3] = {{-1, 1, 0.75f}, {1, 1, 0.75f}, {-1, -1, 0.75f}, {1, -1, 0.75f}};
    const struct
    {
        const char* name;
        DWORD stage, set; ///< the stage the shader reads and the set its coordinate index names
        bool pretransformed;
    } cases[] = {{"stage1_pretransformed", 1, 1, true}, {"stage2_pretransformed", 2, 2, true},
                 {"stage3_transformed", 3, 3, false},   {"stage1_transformed", 1, 1, false},
                 {"stage2_reads_set3", 2, 3, true},     {"stage3_reads_set0", 3, 0, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // ps_1_1: texcoord tN; mov r0, tN.
        const DWORD tokens[] = {0xFFFF0101,           0x00000040, 0xB00F0000 | c.stage, 0x00000001, 0x800F0000,
                                0xB0E40000 | c.stage, 0x0000FFFF};
        IDirect3DPixelShader9* shader = nullptr;
        ASSERT_EQ(mDevice->CreatePixelShader(tokens, &shader), D3D_OK);
        Hold(shader);
        // Each vertex: its position (x, y, z and rhw, or x, y, z), then the four sets.
        const size_t positionFloats = c.pretransformed ? 4 : 3, stride = positionFloats + 12;
        std::vector<float> quad(4 * stride);
        for (size_t v = 0; v < 4; ++v)
        {
            std::memcpy(&quad[v * stride], c.pretransformed ? screen[v] : world[v], positionFloats * sizeof(float));
            std::memcpy(&quad[v * stride + positionFloats], sets, sizeof(sets));
        }
        mDevice->SetTextureStageState(c.stage, D3DTSS_TEXCOORDINDEX, c.set);
        mDevice->SetPixelShader(shader);
        // Every set needs its own size flag. One left at two floats would move the sets after it
        // away from their data.
        const DWORD sizes =
            D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE3(1) | D3DFVF_TEXCOORDSIZE3(2) | D3DFVF_TEXCOORDSIZE3(3);
        mDevice->SetFVF((c.pretransformed ? D3DFVF_XYZRHW : D3DFVF_XYZ) | (4 << D3DFVF_TEXCOUNT_SHIFT) | sizes);
        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202040, 1.0f, 0);
        ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.data(), UINT(stride * sizeof(float))), D3D_OK);
        mDevice->SetPixelShader(nullptr);
        // Back to the stage's own number, because stages come up again in later rows with another
        // set.
        mDevice->SetTextureStageState(c.stage, D3DTSS_TEXCOORDINDEX, c.stage);
        // Chosen by the set and not by the stage: stage2_reads_set3 must give 0xFF bf4080's
        // colour, entry 3.
        const DWORD colour = colours[c.set];
        EXPECT_EQ(CheckBackBuffer(std::string("pipeline_coordinate_set_") + c.name,
                                  Expected([&](int, int) { return colour; })),
                  "");
    }
}

// All eight stages sample, each at its own coordinate set: stage k's texture is dark but for texel k, and set j
// points at texel j, so each stage adds its colour only when it reads its own set.
TEST_F(PipelineTest, EightTexturedStagesSampleEachItsOwnCoordinateSet)
{
    Camera();
    constexpr int kStages = 8;
    // Stage k's colour: red, green, then blue by threes, one bit each.
    const auto colourOf = [](int stage) { return DWORD(0x20u << (stage % 3)) << (16 - 8 * (stage / 3)); };
    DWORD sum = 0xFF000000u;
    for (int stage = 0; stage < kStages; ++stage)
    {
        // Dark in all texels but the stage's own, so reading another stage's coordinates adds
        // nothing.
        std::vector<DWORD> texels(kStages, 0xFF000000u);
        texels[size_t(stage)] |= colourOf(stage);
        mDevice->SetTexture(DWORD(stage), MakeTexture(kStages, 1, D3DFMT_A8R8G8B8, texels));
        // Stage 0 has no earlier result to build on and passes its texel through; the others add
        // theirs to it.
        mDevice->SetTextureStageState(DWORD(stage), D3DTSS_COLOROP, stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_ADD);
        mDevice->SetTextureStageState(DWORD(stage), D3DTSS_COLORARG1, D3DTA_TEXTURE);
        mDevice->SetTextureStageState(DWORD(stage), D3DTSS_COLORARG2, D3DTA_CURRENT);
        mDevice->SetTextureStageState(DWORD(stage), D3DTSS_TEXCOORDINDEX, DWORD(stage));
        // Point sampling takes exactly one texel, so no neighbour mixes into the colour.
        mDevice->SetSamplerState(DWORD(stage), D3DSAMP_MINFILTER, D3DTEXF_POINT);
        mDevice->SetSamplerState(DWORD(stage), D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        sum |= colourOf(stage);
    }
    // Checks colourOf itself against a value worked out by hand: three bits each in red and green,
    // and two in blue for stages 6 and 7.
    ASSERT_EQ(sum, 0xFFE0E060u);
    const float screen[4][4] = {{0, 0, 0.5f, 1}, {64, 0, 0.5f, 1}, {0, 64, 0.5f, 1}, {64, 64, 0.5f, 1}};
    const float world[4][3] = {{-1, 1, 0.75f}, {1, 1, 0.75f}, {-1, -1, 0.75f}, {1, -1, 0.75f}};
    for (const bool pretransformed : {true, false})
    {
        SCOPED_TRACE(pretransformed ? "pretransformed" : "transformed");
        // Each vertex: its position (x, y, z and rhw, or x, y, z), then set j = texel j's centre.
        const size_t positionFloats = pretransformed ? 4 : 3, stride = positionFloats + 2 * kStages;
        std::vector<float> quad(4 * stride);
        for (size_t v = 0; v < 4; ++v)
        {
            std::memcpy(&quad[v * stride], pretransformed ? screen[v] : world[v], positionFloats * sizeof(float));
            for (int set = 0; set < kStages; ++set)
            {
                // The middle of texel j along a row of eight: set 3 gives 3.5 / 8 = 0.4375.
                quad[v * stride + positionFloats + 2 * size_t(set)] = (float(set) + 0.5f) / kStages;
                quad[v * stride + positionFloats + 2 * size_t(set) + 1] = 0.5f;
            }
        }
        // Two floats per set is the default size, so the set count is enough and no size flags are
        // needed.
        mDevice->SetFVF((pretransformed ? D3DFVF_XYZRHW : D3DFVF_XYZ) | (kStages << D3DFVF_TEXCOUNT_SHIFT));
        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202040, 1.0f, 0);
        ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.data(), UINT(stride * sizeof(float))), D3D_OK);
        EXPECT_EQ(
            CheckBackBuffer(std::string("pipeline_eight_stages_") + (pretransformed ? "pretransformed" : "transformed"),
                            Expected([&](int, int) { return sum; })),
            "");
    }
}

// ---- Fog --------------------------------------------------------------------------------------------------------

TEST_F(PipelineTest, VertexAndTableFogLinearExpExp2)
{
    Camera();
    struct FogCase
    {
        const char* name;
        bool table;
        DWORD mode;
        float start, end, density;
    };
    // Vertex fog measures camera depth, so its linear range is 1 to 5. The table cases work on
    // depth-buffer values between 0 and 1, which is why their range is 0.5 to 1 and their density
    // larger.
    const FogCase cases[] = {
        {"vertex_linear", false, D3DFOG_LINEAR, 1.0f, 5.0f, 0},
        {"vertex_exp", false, D3DFOG_EXP, 0, 0, 0.3f},
        {"vertex_exp2", false, D3DFOG_EXP2, 0, 0, 0.3f},
        {"table_linear", true, D3DFOG_LINEAR, 0.5f, 1.0f, 0},
        {"table_exp", true, D3DFOG_EXP, 0, 0, 1.5f},
        {"table_exp2", true, D3DFOG_EXP2, 0, 0, 1.5f},
    };
    const float depths[4] = {1.0f, 2.0f, 3.0f, 4.5f};
    const Rgba fogColour = FromArgb(0xFF3060C0);
    mDevice->SetFVF(kColourFvf);
    for (const FogCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        mDevice->SetRenderState(D3DRS_FOGENABLE, TRUE);
        mDevice->SetRenderState(D3DRS_FOGCOLOR, 0xFF3060C0);
        // One of the two modes is set to NONE in each case, so a picture cannot come from the
        // other kind of fog.
        mDevice->SetRenderState(D3DRS_FOGTABLEMODE, c.table ? c.mode : D3DFOG_NONE);
        mDevice->SetRenderState(D3DRS_FOGVERTEXMODE, c.table ? D3DFOG_NONE : c.mode);
        mDevice->SetRenderState(D3DRS_FOGSTART, Bits(c.start));
        mDevice->SetRenderState(D3DRS_FOGEND, Bits(c.end));
        mDevice->SetRenderState(D3DRS_FOGDENSITY, Bits(c.density));
        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        for (int band = 0; band < 4; ++band)
        {
            ColourVertex quad[4];
            // Each depth gets 16 rows of its own. A band has one depth throughout, so its fog is
            // constant and vertex and pixel evaluation can share one reference.
            ScreenBand(depths[band], band * 16.0f, band * 16.0f + 16, 0xFFFFFFFF, quad);
            ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColourVertex)), D3D_OK);
        }
        mDevice->SetRenderState(D3DRS_FOGENABLE, FALSE);
        auto expected = Expected(
            [&](int, int y)
            {
                float z = depths[y / 16];
                // Table fog on a device without W-based fog uses the depth-buffer value.
                float d = c.table ? (z * 10.0f / 9.5f - 0.5f * 10.0f / 9.5f) / z : z;
                // The share of the quad's own colour that remains, so 1 means no fog. At z = 2,
                // linear vertex fog gives (5 - 2) / 4 = 0.75, and with density 0.3 the exponential
                // gives about 0.55 and the squared one about 0.70.
                float f = c.mode == D3DFOG_LINEAR ? (c.end - d) / (c.end - c.start)
                          : c.mode == D3DFOG_EXP  ? std::exp(-c.density * d)
                                                  : std::exp(-(c.density * d) * (c.density * d));
                // The linear formula can leave 0..1 for depths outside the start and end
                // distances.
                f = std::clamp(f, 0.0f, 1.0f);
                // The quads are white, so the mixture is written as the fog colour plus the rest
                // of the way to 1. Red at f = 0.75 is 48 + 207 * 0.75, about 203.
                return ToArgb({fogColour.r + (1 - fogColour.r) * f, fogColour.g + (1 - fogColour.g) * f,
                               fogColour.b + (1 - fogColour.b) * f, 1});
            });
        EXPECT_EQ(CheckBackBuffer(std::string("pipeline_fog_") + c.name, expected), "");
    }
}

// ---- Points -------------------------------------------------------------------------------------------------------

TEST_F(PipelineTest, PointSpritesSpanTheTexture)
{
    IDirect3DTexture9* texture = MakeTexture(2, 2, D3DFMT_A8R8G8B8, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    mDevice->SetTexture(0, texture);
    mDevice->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    mDevice->SetRenderState(D3DRS_POINTSIZE, Bits(8.0f));
    mDevice->SetFVF(kTlFvf);
    // Both points carry the coordinates (0, 0). Without sprite coordinates they would show the
    // first texel alone; the four quadrants appear only if coordinates are generated across the
    // point.
    TlVertex points[2] = {{16.5f, 16.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {40.5f, 44.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_POINTLIST, 2, points, sizeof(TlVertex)), D3D_OK);
    mDevice->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
    mDevice->SetTexture(0, nullptr);
    const uint32_t quadrants[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    auto expected = Expected(
        [&](int x, int y)
        {
            for (const TlVertex& p : points)
            {
                int left = int(p.x) - 3, top = int(p.y) - 3; // the sprite covers 8 pixels from centre - 4 + 0.5
                // The point at 16.5 covers columns 13 to 20. Pixel (18, 14) is 5 columns and 1 row
                // in, which selects quadrant 1, green.
                if (x >= left && x < left + 8 && y >= top && y < top + 8)
                    return quadrants[(y - top) / 4 * 2 + (x - left) / 4];
            }
            return 0xFF000000u;
        });
    EXPECT_EQ(CheckBackBuffer("pipeline_point_sprites", expected), "");
}

// ---- Vertex shaders, culling ------------------------------------------------------------------------------------

TEST_F(PipelineTest, FixedFunctionConstantsSentAfterAVertexShaderDrawReachTheirOwnBlock)
{
    // vs_1_1: dcl_position v0; mov oPos, v0; mov oD0, c0.
    const DWORD tokens[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000001, 0xC00F0000,
                            0x90E40000, 0x00000001, 0xD00F0000, 0xA0E40000, 0x0000FFFF};
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(mDevice->CreateVertexShader(tokens, &shader), D3D_OK);
    Hold(shader);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(mDevice->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    Hold(declaration);
    const float green[4] = {0, 1, 0, 1};
    // Set once, before the first draw. Nothing in the test sets it again, so the last quad shows
    // whether it lasted through the fixed-function draw.
    ASSERT_EQ(mDevice->SetVertexShaderConstantF(0, green, 1), D3D_OK);
    // A clip-space quad over x in [x0, x1], y in [y0, y1] (y up).
    auto shaderQuad = [&](float x0, float x1, float y0, float y1)
    {
        const float quad[4][4] = {{x0, y1, 0.5f, 1}, {x1, y1, 0.5f, 1}, {x0, y0, 0.5f, 1}, {x1, y0, 0.5f, 1}};
        mDevice->SetVertexDeclaration(declaration);
        mDevice->SetVertexShader(shader);
        EXPECT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])), D3D_OK);
        mDevice->SetVertexShader(nullptr);
        mDevice->SetVertexDeclaration(nullptr);
    };
    // With all three matrices identity, the fixed-function vertices are given in clip space too,
    // just like the shader's.
    D3DMATRIX identity = Identity();
    mDevice->SetTransform(D3DTS_VIEW, &identity);
    mDevice->SetTransform(D3DTS_PROJECTION, &identity);
    mDevice->SetTransform(D3DTS_WORLD, &identity);
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    shaderQuad(-1, 0, -1, 1);
    // Fixed function after the shader draw: its new world matrix moves a left-half quad to the right half.
    D3DMATRIX right = Translation(1, 0, 0);
    // Changed after a shader draw, so the new matrix must reach the fixed-function constants. If
    // it were lost, the red quad would land on the left half; if it overwrote the shader's
    // constants, the last quad would not be green.
    mDevice->SetTransform(D3DTS_WORLD, &right);
    const ColourVertex left[4] = {
        {-1, 1, 0.5f, 0xFFFF0000}, {0, 1, 0.5f, 0xFFFF0000}, {-1, -1, 0.5f, 0xFFFF0000}, {0, -1, 0.5f, 0xFFFF0000}};
    mDevice->SetFVF(kColourFvf);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, left, sizeof(ColourVertex)), D3D_OK);
    // The shader's constants are still its own: green again over the bottom right quarter.
    shaderQuad(0, 1, -1, 0);
    mDevice->SetTransform(D3DTS_WORLD, &identity);
    // The left half is green from the first shader draw, the lower right quarter from the second,
    // and red is left in the upper right.
    auto expected = Expected([](int x, int y) { return x < 32 || y >= 32 ? 0xFF00FF00u : 0xFFFF0000u; });
    EXPECT_EQ(CheckBackBuffer("pipeline_constants_after_vertex_shader", expected), "");
}

TEST_F(PipelineTest, EachCullModeDropsItsOwnWinding)
{
    // Left: a triangle clockwise on screen; right: one counter-clockwise.
    const TlVertex triangles[6] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0, 0}, {31.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                                   {-0.5f, 63.5f, 0.5f, 1, 0xFFFF0000, 0, 0}, {31.5f, -0.5f, 0.5f, 1, 0xFF0000FF, 0, 0},
                                   {31.5f, 63.5f, 0.5f, 1, 0xFF0000FF, 0, 0}, {63.5f, -0.5f, 0.5f, 1, 0xFF0000FF, 0, 0}};
    // Each row says which of the two triangles survives its mode. The colours differ, so a swapped
    // winding rule shows as the wrong triangle, not merely as a missing one.
    const struct
    {
        DWORD mode;
        bool clockwise, counterClockwise;
    } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        mDevice->SetRenderState(D3DRS_CULLMODE, c.mode);
        mDevice->SetFVF(kTlFvf);
        ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, triangles, sizeof(TlVertex)), D3D_OK);
        mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Made before the reference function, which fills it in by reference as it goes over the
        // pixels.
        std::vector<bool> dontCare(size_t(kSize) * kSize);
        auto expected = Expected(
            [&](int x, int y)
            {
                // Each triangle lies left of its diagonal, x = 32 - y / 2 or x = 64 - y / 2; pixels beside a
                // diagonal are left to the rasteriser's tie rule.
                const float d = (x + 0.5f) + (y + 0.5f) / 2 - (x < 32 ? 32.0f : 64.0f);
                dontCare[size_t(y) * kSize + size_t(x)] = std::fabs(d) < 1.0f;
                if (x < 32)
                    return c.clockwise && d < 0 ? 0xFFFF0000u : 0xFF000000u;
                return c.counterClockwise && d < 0 ? 0xFF0000FFu : 0xFF000000u;
            });
        EXPECT_EQ(CheckBackBuffer("pipeline_cull_" + std::to_string(c.mode), expected, 3, dontCare), "");
    }
}

// ---- Declaration types ----------------------------------------------------------------------------------------

TEST_F(PipelineTest, EveryDeclarationTypeAsTheDiffuseColour)
{
    // A declaration type, one vertex's raw little-endian bytes for it, and the colour they must
    // give. Components the type lacks are filled from (0, 0, 0, 1).
    struct TypeCase
    {
        BYTE type;
        std::vector<BYTE> bytes;
        Rgba colour;
    };
    // Turns floats into the bytes they have in memory, so that the float types fit the same table
    // as the packed ones.
    auto f32 = [](std::initializer_list<float> values)
    {
        std::vector<BYTE> out;
        for (float v : values)
        {
            BYTE b[4];
            std::memcpy(b, &v, 4);
            out.insert(out.end(), b, b + 4);
        }
        return out;
    };
    // D3DCOLOR stores blue first, so the same four bytes give red and blue the other way round
    // from UBYTE4N. UBYTE4 and the plain short types are not scaled, so 1 already means full
    // colour. In the signed normalised rows, 0xC000 and 0x8000 are negative and end as 0. The half
    // floats 0x3400, 0x3800, 0x3A00 and 0x3C00 are 0.25, 0.5, 0.75 and 1.
    const TypeCase cases[] = {
        {D3DDECLTYPE_FLOAT1, f32({0.25f}), {0.25f, 0, 0, 1}},
        {D3DDECLTYPE_FLOAT2, f32({0.25f, 0.5f}), {0.25f, 0.5f, 0, 1}},
        {D3DDECLTYPE_FLOAT3, f32({0.25f, 0.5f, 0.75f}), {0.25f, 0.5f, 0.75f, 1}},
        {D3DDECLTYPE_FLOAT4, f32({0.25f, 0.5f, 0.75f, 1}), {0.25f, 0.5f, 0.75f, 1}},
        {D3DDECLTYPE_D3DCOLOR, {0x40, 0x80, 0xC0, 0xFF}, {0xC0 / 255.0f, 0x80 / 255.0f, 0x40 / 255.0f, 1}},
        {D3DDECLTYPE_UBYTE4, {1, 0, 1, 1}, {1, 0, 1, 1}},
        {D3DDECLTYPE_SHORT2, {1, 0, 0, 0}, {1, 0, 0, 1}},
        {D3DDECLTYPE_SHORT4, {0, 0, 1, 0, 1, 0, 1, 0}, {0, 1, 1, 1}},
        {D3DDECLTYPE_UBYTE4N, {0x40, 0x80, 0xC0, 0xFF}, {0x40 / 255.0f, 0x80 / 255.0f, 0xC0 / 255.0f, 1}},
        {D3DDECLTYPE_SHORT2N, {0xFF, 0x3F, 0x00, 0xC0}, {0x3FFF / 32767.0f, 0, 0, 1}},
        {D3DDECLTYPE_SHORT4N, {0xFF, 0x3F, 0xFF, 0x7F, 0x00, 0x80, 0xFF, 0x7F}, {0x3FFF / 32767.0f, 1, 0, 1}},
        {D3DDECLTYPE_USHORT2N, {0xFF, 0x3F, 0xFF, 0xBF}, {0x3FFF / 65535.0f, 0xBFFF / 65535.0f, 0, 1}},
        {D3DDECLTYPE_USHORT4N,
         {0xFF, 0x3F, 0xFF, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x3FFF / 65535.0f, 0xBFFF / 65535.0f, 1, 1}},
        // UDEC3 (1, 0, 1) with the top bits set: w stays 1.
        {D3DDECLTYPE_UDEC3, {0x01, 0x00, 0x10, 0xC0}, {1, 0, 1, 1}},
        // DEC3N (255, 511, -511) / 511.
        {D3DDECLTYPE_DEC3N, {0xFF, 0xFC, 0x17, 0x20}, {255 / 511.0f, 1, 0, 1}},
        {D3DDECLTYPE_FLOAT16_2, {0x00, 0x34, 0x00, 0x38}, {0.25f, 0.5f, 0, 1}},
        {D3DDECLTYPE_FLOAT16_4, {0x00, 0x34, 0x00, 0x38, 0x00, 0x3A, 0x00, 0x3C}, {0.25f, 0.5f, 0.75f, 1}},
    };
    for (const TypeCase& c : cases)
    {
        SCOPED_TRACE(int(c.type));
        // The position is already in screen space and takes 16 bytes, so the colour under test
        // starts at offset 16 and reaches the pixels without lighting.
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                              {0, 16, c.type, 0, D3DDECLUSAGE_COLOR, 0},
                                              D3DDECL_END()};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        ASSERT_EQ(mDevice->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        mDevice->SetVertexDeclaration(declaration);
        // Position plus the largest type, FLOAT4, at 16 bytes each. Shorter types leave zeros
        // behind them.
        constexpr UINT kStride = 32;
        BYTE vertices[4 * kStride] = {};
        const float corners[4][2] = {{-0.5f, -0.5f}, {63.5f, -0.5f}, {-0.5f, 63.5f}, {63.5f, 63.5f}};
        for (int i = 0; i < 4; ++i)
        {
            float position[4] = {corners[i][0], corners[i][1], 0.5f, 1.0f};
            std::memcpy(vertices + i * kStride, position, 16);
            std::memcpy(vertices + i * kStride + 16, c.bytes.data(), c.bytes.size());
        }
        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        // Not an ASSERT, so a failed draw still goes on to unbind and release the declaration.
        EXPECT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, kStride), D3D_OK);
        // Unbound first, so that the release below does not drop a declaration that is still
        // current on the device.
        mDevice->SetVertexDeclaration(nullptr);
        declaration->Release();
        uint32_t colour = ToArgb(c.colour);
        EXPECT_EQ(CheckBackBuffer("pipeline_decltype_" + std::to_string(int(c.type)),
                                  Expected([&](int, int) { return colour; })),
                  "");
    }
}

} // namespace

} // namespace
} // namespace d3d9pipeline_test
} // namespace d3d9support
