// Drawing calls of the Direct3D 9 layer: pre-transformed and transformed vertices, depth, streams and indices,
// range checks, and the program cache and state shadow seen through the call log.
#include "d3d9draw_support.h"

#include <cmath>
#include <cstring>

namespace d3d9support
{
namespace d3d9draw_test
{
namespace
{

namespace
{


// Mixes each channel as source times a plus destination times one minus a, which is what SRCALPHA
// with INVSRCALPHA asks of the device. For the red texel below, 1.0 over 0x20 at a = 0x80 / 255
// gives 0.502 + 0.125 * 0.498 = 0.564, or 0x90. Alpha is fixed at 1 because frames are compared as
// opaque.
Rgba Blend(Rgba src, Rgba dst, float a)
{
    return {src.r * a + dst.r * (1 - a), src.g * a + dst.g * (1 - a), src.b * a + dst.b * (1 - a), 1};
}

// Draws a 2 x 2 texture over the whole target with a half-transparent diffuse colour, then works
// out the same modulate and blend on the CPU. The expected value is built from the same constants
// the draw uses, so changing a colour here changes both sides together.
TEST_F(DrawTest, PretransformedQuadModulatesTextureAndBlendsOverTheClearColour)
{
    const D3DCOLOR clear = 0xFF204080;
    // Row by row: red and green on top, blue and white below. Four different texels make a flip or
    // a swap of rows and columns show up in the frame.
    const std::vector<DWORD> texels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    IDirect3DTexture9* texture = MakeTexture(2, 2, D3DFMT_A8R8G8B8, texels);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0), D3D_OK);
    mDevice->SetTexture(0, texture);
    // Stage 0 modulates colour by default but takes its alpha from the first argument alone.
    // Without this the opaque texels would supply alpha 1, the 0x80 in the diffuse colour would be
    // lost and nothing of the clear colour would show through.
    mDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    mDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    mDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    mDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Green is 0xC0 where red and blue are 0xFF, so the modulation leaves a mark on the green and
    // white texels; the alpha of 0x80 gives a blend factor of about 0.502.
    const D3DCOLOR diffuse = 0x80FFC0FF;
    ASSERT_EQ(DrawScreenQuad(diffuse), D3D_OK);
    mDevice->SetTexture(0, nullptr);

    Rgba d = FromArgb(diffuse), background = FromArgb(clear);
    auto expected = Expected(
        [&](int x, int y)
        {
            // Each texel spans 32 pixels and the default filter is point sampling. The quad starts
            // at -0.5, so pixel 31 samples u = 31.5 / 64 = 0.49, the left texel, and pixel 32
            // samples 32.5 / 64 = 0.51, the right one. No pixel falls on the boundary.
            Rgba t = FromArgb(texels[size_t(y / 32) * 2 + size_t(x / 32)]);
            Rgba src{t.r * d.r, t.g * d.g, t.b * d.b, 1};
            return ToArgb(Blend(src, background, t.a * d.a));
        });
    EXPECT_EQ(CheckBackBuffer("draw_tl_texture_blend", expected), "");
}

// Undrawn, a clear and a draw reach no pixel; drawn again, the caller's own scissor box holds the
// next draw as before, whatever the undrawn draws left behind in OpenGL.
TEST_F(DrawTest, UndrawnClearsAndDrawsReachNoPixelAndDrawnAgainTheCallersScissorHolds)
{
    const D3DCOLOR before = 0xFF204080, cleared = 0xFFC0C020, quad = 0xFF10E060;
    ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, before, 1.0f, 0), D3D_OK);
    // The scissor box is set while the scissor test is still off, so it limits nothing yet. Right
    // and bottom are exclusive: the box holds columns 8-39 and rows 16-47.
    const RECT box{8, 16, 40, 48};
    ASSERT_EQ(mDevice->SetScissorRect(&box), D3D_OK);
    d3d9test::SetUndrawn(true);
    ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, cleared, 1.0f, 0), D3D_OK);
    ASSERT_EQ(DrawScreenQuad(quad), D3D_OK);
    // The test is switched on while undrawn, so one undrawn quad goes through without the caller's
    // scissor and one with it. Both calls must still report D3D_OK.
    mDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    ASSERT_EQ(DrawScreenQuad(quad), D3D_OK);
    EXPECT_EQ(CheckBackBuffer("draw_undrawn", Expected([&](int, int) { return uint32_t(before); })), "");

    // Neither the scissor box nor the scissor test is set again from here on. The next draw has to
    // be held by the values given before and during the undrawn stretch.
    d3d9test::SetUndrawn(false);
    ASSERT_EQ(DrawScreenQuad(quad), D3D_OK);
    EXPECT_EQ(CheckBackBuffer("draw_undrawn_then_drawn", Expected(
                                                             [&](int x, int y)
                                                             {
                                                                 const bool inside = x >= box.left && x < box.right &&
                                                                                     y >= box.top && y < box.bottom;
                                                                 return uint32_t(inside ? quad : before);
                                                             })),
              "");
    // A Direct3D 9 clear is itself limited by the scissor rectangle while the test is on, so it is
    // switched off first; otherwise only the box would take the new colour.
    mDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, cleared, 1.0f, 0), D3D_OK);
    EXPECT_EQ(CheckBackBuffer("draw_undrawn_cleared", Expected([&](int, int) { return uint32_t(cleared); })), "");
}

// A dynamic buffer discarded and filled while undrawn holds its new vertices: the first draw
// drawn again shows them, not the ones drawn from it before.
TEST_F(DrawTest, ABufferDiscardedUndrawnIsDrawnWithItsNewVerticesOnceDrawnAgain)
{
    const D3DCOLOR clear = 0xFF204080, first = 0xFF10E060, second = 0xFFE03010;
    IDirect3DVertexBuffer9* buffer = nullptr;
    // D3DLOCK_DISCARD needs a dynamic buffer, and dynamic buffers cannot live in the managed pool,
    // hence D3DPOOL_DEFAULT. The size is four vertices of 28 bytes, 112 in all.
    ASSERT_EQ(mDevice->CreateVertexBuffer(UINT(4 * sizeof(TlVertex)), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kTlFvf,
                                          D3DPOOL_DEFAULT, &buffer, nullptr),
              D3D_OK);
    Hold(buffer);
    // Rewrites the whole buffer with one full-target quad in a single colour. The discard gives up
    // the old contents, so all four vertices have to be written each time.
    const auto fill = [&](D3DCOLOR diffuse)
    {
        const TlVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, diffuse, 0.0f, 0.0f},
                                  {kSize - 0.5f, -0.5f, 0.5f, 1.0f, diffuse, 1.0f, 0.0f},
                                  {-0.5f, kSize - 0.5f, 0.5f, 1.0f, diffuse, 0.0f, 1.0f},
                                  {kSize - 0.5f, kSize - 0.5f, 0.5f, 1.0f, diffuse, 1.0f, 1.0f}};
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
        std::memcpy(data, quad, sizeof(quad));
        ASSERT_EQ(buffer->Unlock(), D3D_OK);
    };
    ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0), D3D_OK);
    mDevice->SetFVF(kTlFvf);
    // The stream is bound once, before the first fill, and not set again. Both discards therefore
    // happen on a bound buffer, and the later draws must pick up the new contents without a fresh
    // SetStreamSource.
    mDevice->SetStreamSource(0, buffer, 0, sizeof(TlVertex));
    fill(first);
    ASSERT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(CheckBackBuffer("draw_discard_first", Expected([&](int, int) { return uint32_t(first); })), "");

    d3d9test::SetUndrawn(true);
    fill(second);
    ASSERT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    d3d9test::SetUndrawn(false);
    // Drawing is already on again, but nothing has been drawn since, so the frame must still hold
    // the first colour. This separates a leak from the undrawn draw from the effect of the draw
    // that follows.
    EXPECT_EQ(CheckBackBuffer("draw_discard_undrawn", Expected([&](int, int) { return uint32_t(first); })), "");
    // Depth is not cleared between the draws. Both quads lie at z 0.5, and the default
    // less-or-equal comparison lets the second replace the first.
    ASSERT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(CheckBackBuffer("draw_discard_second", Expected([&](int, int) { return uint32_t(second); })), "");
}

// Presenting shows the back buffer in the window; undrawn, the window keeps what it showed.
TEST_F(DrawTest, PresentShowsTheBackBufferInTheWindowAndUndrawnTheWindowKeepsItsFrame)
{
    const D3DCOLOR first = 0xFF10E060, second = 0xFFE03010;
    // Compares the window, at whatever size it reports, with one flat colour. An empty string
    // means a match, so a window that cannot be read returns text and fails the caller's check.
    // The return type is spelled out because one path returns a literal and the other a string.
    const auto shows = [&](const std::string& name, D3DCOLOR colour) -> std::string
    {
        int width = 0, height = 0;
        const std::vector<uint32_t> window = d3d9test::ReadWindow(mDevice, &width, &height);
        if (window.empty())
            return "no window";
        return framecheck::CheckFrame(name, width, height, window, std::vector<uint32_t>(window.size(), colour), 3);
    };
    ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, first, 1.0f, 0), D3D_OK);
    ASSERT_EQ(mDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(shows("present_drawn", first), "");

    // Both the clear and the present are undrawn. If either one alone took effect as usual, the
    // back buffer or the window would already differ from the first frame when drawing resumes.
    d3d9test::SetUndrawn(true);
    ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, second, 1.0f, 0), D3D_OK);
    ASSERT_EQ(mDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    d3d9test::SetUndrawn(false);
    EXPECT_EQ(shows("present_undrawn", first), "");

    // The clear has to be repeated: the undrawn one left the back buffer in the first colour, and
    // presenting without it would show that again.
    ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, second, 1.0f, 0), D3D_OK);
    ASSERT_EQ(mDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(shows("present_drawn_again", second), "");
}

// Puts two overlapping triangles through world, view and projection and checks both their
// positions and the depth test. The nearer one is drawn first, so if depth were ignored the
// farther one would paint over it.
TEST_F(DrawTest, TransformedTriangleHidesAFartherOneWithLessEqual)
{
    ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    // World shifts x by 0.25 and view pushes z on by 1, so the triangles end at camera depths 2
    // and 4. Under this projection those become depths of about 0.789 and 0.921, both under the
    // cleared 1.0 and in the order the less-or-equal test needs.
    D3DMATRIX world = Translation(0.25f, 0.0f, 0.0f), view = Translation(0.0f, 0.0f, 1.0f),
              projection = Perspective(0.5f, 10.0f);
    mDevice->SetTransform(D3DTS_WORLD, &world);
    mDevice->SetTransform(D3DTS_VIEW, &view);
    mDevice->SetTransform(D3DTS_PROJECTION, &projection);
    mDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    mDevice->SetFVF(kColourFvf);
    // Near red triangle first, then a larger green one behind it.
    ColourVertex nearTri[3] = {{-0.6f, -0.5f, 1.0f, 0xFFFF0000}, {0.0f, 0.6f, 1.0f, 0xFFFF0000},
                               {0.4f, -0.4f, 1.0f, 0xFFFF0000}};
    ColourVertex farTri[3] = {{-2.9f, -2.2f, 3.0f, 0xFF00FF00}, {-0.2f, 2.5f, 3.0f, 0xFF00FF00},
                              {2.2f, -2.1f, 3.0f, 0xFF00FF00}};
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nearTri, sizeof(ColourVertex)), D3D_OK);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, farTri, sizeof(ColourVertex)), D3D_OK);

    // Repeats the world and view shifts by hand, so the reference does not depend on the matrix
    // code under test. The first near vertex becomes (-0.35, -0.5, 2) in camera space and lands at
    // (26.4, 40) on the screen. Any change to the matrices above has to be made here too.
    auto screen = [](const ColourVertex* tri, float* xs, float* ys)
    {
        for (int i = 0; i < 3; ++i)
            Project(tri[i].x + 0.25f, tri[i].y, tri[i].z + 1.0f, xs[i], ys[i]);
    };
    float nx[3], ny[3], fx[3], fy[3];
    screen(nearTri, nx, ny);
    screen(farTri, fx, fy);
    std::vector<bool> dontCare(size_t(kSize) * kSize);
    auto expected = Expected(
        [&](int x, int y)
        {
            // Covers only ever sets the flag, so it must start false for each pixel; one flag then
            // gathers closeness to an edge of either triangle. The sample point is the whole
            // coordinate, since Direct3D 9 puts pixel centres there, without a half-pixel shift.
            bool edge = false;
            bool inNear = Covers(nx, ny, float(x), float(y), &edge);
            bool inFar = Covers(fx, fy, float(x), float(y), &edge);
            dontCare[size_t(y) * kSize + size_t(x)] = edge;
            // The near triangle is asked first, which is the depth order: red wherever it covers,
            // green only in what is left of the larger triangle.
            return inNear ? 0xFFFF0000u : inFar ? 0xFF00FF00u : 0xFF000000u;
        });
    EXPECT_EQ(CheckBackBuffer("draw_depth_lessequal", expected, 3, dontCare), "");
}

// Checks that stream offset, base vertex, start index and start vertex are each added in. The quad
// sits where only the right sum reaches it, and the rest of both buffers holds values that would
// give something else.
TEST_F(DrawTest, BuffersWithOffsetsBaseVertexAndStartIndexDrawLikeCallerMemory)
{
    // The same quad from a managed vertex buffer (stream offset, base vertex) and a system-memory index buffer.
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(mDevice->CreateVertexBuffer(sizeof(TlVertex) * 8, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    Hold(vb);
    ASSERT_EQ(mDevice->CreateIndexBuffer(12 * 2, 0, D3DFMT_INDEX16, D3DPOOL_SYSTEMMEM, &ib, nullptr), D3D_OK);
    Hold(ib);
    TlVertex* v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    // Clears the vertices around the quad, so a draw that starts too early or too late takes in
    // zeroed vertices and loses its shape.
    std::memset(v, 0, sizeof(TlVertex) * 8);
    // Stream offset of one vertex, base vertex 2: the quad lies in vertices 3-6.
    v[3] = {8.0f, 8.0f, 0.5f, 1.0f, 0xFF00FFFF, 0, 0};
    v[4] = {40.0f, 8.0f, 0.5f, 1.0f, 0xFF00FFFF, 0, 0};
    v[5] = {8.0f, 40.0f, 0.5f, 1.0f, 0xFF00FFFF, 0, 0};
    v[6] = {40.0f, 40.0f, 0.5f, 1.0f, 0xFF00FFFF, 0, 0};
    vb->Unlock();
    WORD* indices = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&indices), 0), D3D_OK);
    // The first six entries are fillers that a start index of 6 must skip. If it were ignored,
    // index 9 would lie outside the four vertices the draw names.
    const WORD values[12] = {9, 9, 9, 9, 9, 9, 0, 1, 2, 2, 1, 3};
    std::memcpy(indices, values, sizeof(values));
    ib->Unlock();

    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    mDevice->SetFVF(kTlFvf);
    mDevice->SetTexture(0, nullptr);
    // The offset is one vertex, 28 bytes, so vertex 0 of the stream is v[1] in the buffer.
    ASSERT_EQ(mDevice->SetStreamSource(0, vb, sizeof(TlVertex), sizeof(TlVertex)), D3D_OK);
    ASSERT_EQ(mDevice->SetIndices(ib), D3D_OK);
    // The arguments are base vertex 2, lowest index 0, four vertices, start index 6 and two
    // triangles. Index 0 reads v[0 + 2 + 1] = v[3] and index 3 reads v[6]. The lowest index and
    // the vertex count describe the indices before the base vertex is added.
    ASSERT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 6, 2), D3D_OK);
    // A second draw of a strip through DrawPrimitive from the same buffer at start vertex 2 (vertices 3-6).
    ASSERT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 2, 2), D3D_OK);
    mDevice->SetStreamSource(0, nullptr, 0, 0);
    mDevice->SetIndices(nullptr);

    // The quad's edges run through pixel centres. By the top-left fill rule centre 8 on the left
    // or top edge is drawn and centre 40 on the right or bottom edge is not, which leaves 8-39
    // with no tolerance needed at the border.
    auto expected = Expected([](int x, int y)
                             { return x >= 8 && x < 40 && y >= 8 && y < 40 ? 0xFF00FFFFu : 0xFF000000u; });
    EXPECT_EQ(CheckBackBuffer("draw_buffers_offsets", expected), "");
}

// Draws that differ only in base vertex invite the layer to move one binding instead of setting
// all vertex input again. The caller-memory draw in the middle forces the other path, and the
// third quad must not read through what that path left behind.
TEST_F(DrawTest, DrawsMovingThroughASharedBufferAndAFarColourBetweenThemEachReadTheirOwnVertices)
{
    // Four quads in one buffer, drawn by moving the first vertex; between the second and third, a quad from caller
    // memory whose colours lie farther into it than a binding point reaches, so its attributes are set as pointers.
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(mDevice->CreateVertexBuffer(sizeof(TlVertex) * 16, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    Hold(vb);
    ASSERT_EQ(mDevice->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    Hold(ib);
    const D3DCOLOR colours[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF};
    // Quad q covers the 16-pixel cell (q % 4, q / 4 + 1); quad 4 is the caller's.
    auto corner = [](int q, int c, float* xy)
    {
        // Bit 0 of c picks the right side and bit 1 the bottom, which is strip order. Corner 3 of
        // quad 2 is (32 + 16, 16 + 16) = (48, 32). Quad 4 wraps to column 0 one row down, covering
        // x 0-16 and y 32-48.
        xy[0] = float(q % 4) * 16 + (c & 1 ? 16 : 0);
        xy[1] = float(q / 4 + 1) * 16 + (c & 2 ? 16 : 0);
    };
    TlVertex* v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    for (int q = 0; q < 4; ++q)
        for (int c = 0; c < 4; ++c)
        {
            float xy[2];
            corner(q, c, xy);
            v[q * 4 + c] = {xy[0], xy[1], 0.5f, 1.0f, colours[q], 0, 0};
        }
    vb->Unlock();
    WORD* indices = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&indices), 0), D3D_OK);
    const WORD values[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(indices, values, sizeof(values));
    ib->Unlock();
    // OpenGL guarantees an offset of only 2047 bytes for an attribute inside a vertex binding, and
    // 2100 lies past that. The stride stays small at 20, so the colours form their own run after
    // the positions, at 2100, 2120, 2140 and 2160.
    constexpr WORD kFar = 2100;
    constexpr UINT kStride = 20;
    const D3DVERTEXELEMENT9 farColour[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                           {0, kFar, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                           D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(mDevice->CreateVertexDeclaration(farColour, &declaration), D3D_OK);
    Hold(declaration);
    // Four strides past the colour offset give 2180 bytes; the last colour ends at 2164, so each
    // read of the four vertices stays inside the vector.
    std::vector<BYTE> caller(kFar + 4 * kStride);
    for (int c = 0; c < 4; ++c)
    {
        // corner() writes only the first two floats, so the depth of 0.5 and the reciprocal w of 1
        // given here stay in place.
        float position[4] = {0, 0, 0.5f, 1.0f};
        corner(4, c, position);
        std::memcpy(caller.data() + c * kStride, position, sizeof(position));
        std::memcpy(caller.data() + kFar + c * kStride, &colours[4], sizeof(D3DCOLOR));
    }

    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    mDevice->SetTexture(0, nullptr);
    for (int q = 0; q < 4; ++q)
    {
        if (q == 2)
        {
            mDevice->SetVertexDeclaration(declaration);
            ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, caller.data(), kStride), D3D_OK);
        }
        // Format, stream and indices are set on each turn because the caller-memory draw replaces
        // the vertex format and leaves stream 0 unbound. On the other turns they repeat what is
        // already set, so the base vertex is the only thing that moves.
        mDevice->SetFVF(kTlFvf);
        ASSERT_EQ(mDevice->SetStreamSource(0, vb, 0, sizeof(TlVertex)), D3D_OK);
        ASSERT_EQ(mDevice->SetIndices(ib), D3D_OK);
        // The indices stay 0-3 and the base vertex walks through the buffer: quad 3 starts at
        // vertex 12 and reads 12-15.
        ASSERT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, q * 4, 0, 4, 0, 2), D3D_OK);
    }
    mDevice->SetStreamSource(0, nullptr, 0, 0);
    mDevice->SetIndices(nullptr);

    auto expected = Expected(
        [&](int x, int y)
        {
            // Rows 16-31 of the frame give row 0 and rows 32-47 give row 1. The top 16 rows give
            // -1 and stay black. Pixel (40, 20), for example, is row 0, column 2, so blue.
            const int row = y / 16 - 1, column = x / 16;
            if (row == 0 && column < 4)
                return uint32_t(colours[column]);
            return row == 1 && column == 0 ? uint32_t(colours[4]) : 0xFF000000u;
        });
    EXPECT_EQ(CheckBackBuffer("draw_moves_and_far_colour", expected), "");
}

// Runs the same sequence once for each way of moving the attributes: two-stream draw, mover,
// position-only draw, two-stream draw. The colour sources differ by colour, so a wrong stream
// shows as magenta and the right one as green.
TEST_F(DrawTest, AttributesMovedBehindTheBindingPointsReadTheirOwnStreamsAgain)
{
    // A two-stream draw, then something that sets attributes as pointers (a declaration reaching too far into its
    // vertex for binding points, or the benchmark's replay of a captured frame), then a position-only draw through
    // points, then the two-stream draw again: its colour must come from stream 1, not from where the pointers left
    // the colour attribute.
    IDirect3DVertexBuffer9* positions = nullptr;
    IDirect3DVertexBuffer9* colours = nullptr;
    ASSERT_EQ(mDevice->CreateVertexBuffer(16 * 4, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &positions, nullptr),
              D3D_OK);
    Hold(positions);
    ASSERT_EQ(mDevice->CreateVertexBuffer(4 * 4, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &colours, nullptr), D3D_OK);
    Hold(colours);
    // The half-pixel offset puts the edges between pixel centres, so centres 0-63 are all strictly
    // inside and the quad fills the target.
    const float corners[4][2] = {{-0.5f, -0.5f}, {63.5f, -0.5f}, {-0.5f, 63.5f}, {63.5f, 63.5f}};
    float* p = nullptr;
    ASSERT_EQ(positions->Lock(0, 0, reinterpret_cast<void**>(&p), 0), D3D_OK);
    for (int i = 0; i < 4; ++i)
    {
        const float position[4] = {corners[i][0], corners[i][1], 0.5f, 1.0f};
        std::memcpy(p + i * 4, position, sizeof(position));
    }
    positions->Unlock();
    constexpr D3DCOLOR kGreen = 0xFF00FF00, kMoved = 0xFFFF00FF; // where each draw's colours should come from, and not
    D3DCOLOR* c = nullptr;
    ASSERT_EQ(colours->Lock(0, 0, reinterpret_cast<void**>(&c), 0), D3D_OK);
    std::fill(c, c + 4, kGreen);
    colours->Unlock();
    IDirect3DVertexBuffer9* movedColours = nullptr;
    ASSERT_EQ(mDevice->CreateVertexBuffer(4 * 4, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &movedColours, nullptr),
              D3D_OK);
    Hold(movedColours);
    ASSERT_EQ(movedColours->Lock(0, 0, reinterpret_cast<void**>(&c), 0), D3D_OK);
    std::fill(c, c + 4, kMoved);
    movedColours->Unlock();
    // Appends the end marker the API needs, so callers list only real elements, and hands the
    // result to Hold for release at tear-down. Creation uses EXPECT because an ASSERT cannot be
    // used in a lambda that returns a value.
    auto declaration = [&](std::initializer_list<D3DVERTEXELEMENT9> elements)
    {
        std::vector<D3DVERTEXELEMENT9> list(elements);
        list.push_back(D3DDECL_END());
        IDirect3DVertexDeclaration9* made = nullptr;
        EXPECT_EQ(mDevice->CreateVertexDeclaration(list.data(), &made), D3D_OK);
        return Hold(made);
    };
    // Position comes from stream 0 and colour from stream 1, each at offset 0 of its own buffer.
    IDirect3DVertexDeclaration9* twoStreams = declaration(
        {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0}, {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}});
    IDirect3DVertexDeclaration9* positionOnly = declaration({{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0}});
    constexpr WORD kFar = 2100;
    constexpr UINT kFarStride = 20;
    IDirect3DVertexDeclaration9* farColour = declaration(
        {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0}, {0, kFar, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}});
    // Vertices in caller memory whose colour the misplaced attribute would read: magenta, a corner's worth.
    std::vector<BYTE> far(kFar + 4 * kFarStride);
    for (int i = 0; i < 4; ++i)
    {
        // Dividing by 4 shrinks the quad to about 16 pixels square in the top left corner. Its
        // magenta is painted over by the last draw, so any magenta in the final frame came from
        // wrong vertex input.
        const float position[4] = {corners[i][0] / 4, corners[i][1] / 4, 0.5f, 1.0f};
        std::memcpy(far.data() + i * kFarStride, position, sizeof(position));
        std::memcpy(far.data() + kFar + i * kFarStride, &kMoved, sizeof(D3DCOLOR));
    }
    // Sets the declaration and both streams itself on each call, because the movers and the
    // position-only draw change them in between.
    auto drawTwoStreams = [&]
    {
        mDevice->SetVertexDeclaration(twoStreams);
        mDevice->SetStreamSource(0, positions, 0, 16);
        mDevice->SetStreamSource(1, colours, 0, 4);
        return mDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    };
    // Both movers return void, which the ASSERT inside the second one requires. They run right
    // after a two-stream draw and may rely on its bindings.
    const std::function<void()> movers[] = {
        [&]
        {
            mDevice->SetVertexDeclaration(farColour);
            EXPECT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, far.data(), kFarStride), D3D_OK);
        },
        [&]
        {
            // The same two-stream draw with magenta colours, captured and replayed.
            d3d9test::BeginCapture(mDevice);
            mDevice->SetVertexDeclaration(twoStreams);
            // Stream 0 still holds the full-target positions from the two-stream draw before it,
            // so only the colour stream has to be switched for the captured draw.
            mDevice->SetStreamSource(1, movedColours, 0, 4);
            EXPECT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
            d3d9test::Capture* capture = d3d9test::EndCapture(mDevice);
            ASSERT_NE(capture, nullptr);
            d3d9test::DrawCaptured(mDevice, capture, 0xFF000000, 1.0f);
            // The capture is freed only after its replay, which reads from it.
            d3d9test::FreeCapture(mDevice, capture);
        },
    };
    const char* names[] = {"far_declaration", "replay"};
    for (size_t m = 0; m < std::size(movers); ++m)
    {
        SCOPED_TRACE(names[m]);
        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(drawTwoStreams(), D3D_OK);
        movers[m]();
        // This draw has no colour element and stream 1 is unbound, so it gives the layer no reason
        // to repair the colour attribute. The repair is left to the two-stream draw after it.
        mDevice->SetVertexDeclaration(positionOnly);
        mDevice->SetStreamSource(0, positions, 0, 16);
        mDevice->SetStreamSource(1, nullptr, 0, 0);
        ASSERT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        ASSERT_EQ(drawTwoStreams(), D3D_OK);
        // Checked after the last draw only. All the full-target quads lie at z 0.5 and pass the
        // default depth comparison again, so the frame shows the final two-stream draw alone.
        EXPECT_EQ(CheckBackBuffer(std::string("draw_moved_attributes_") + names[m],
                                  Expected([&](int, int) { return uint32_t(kGreen); })),
                  "");
    }
    mDevice->SetStreamSource(0, nullptr, 0, 0);
    mDevice->SetStreamSource(1, nullptr, 0, 0);
    mDevice->SetVertexDeclaration(nullptr);
}

// Gives each kind of bad input in turn and expects D3DERR_INVALIDCALL. One frame check at the end
// covers them all: the triangles are white on a dark clear colour, so a single draw that slipped
// through would leave pixels.
TEST_F(DrawTest, OutOfRangeIndicesAndMissingInputsFailAndDrawNothing)
{
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    TlVertex tri[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {60, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                       {0, 60, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    // With a lowest index of 0 and three vertices the valid indices are 0, 1 and 2, so 3 is the
    // first value past the end.
    const WORD outside[3] = {0, 1, 3};
    const WORD below[3] = {0, 1, 2};
    mDevice->SetFVF(kTlFvf);
    EXPECT_EQ(mDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, outside, D3DFMT_INDEX16, tri,
                                              sizeof(TlVertex)),
              D3DERR_INVALIDCALL);
    // Index 0 lies under minIndex 1: the vertices before it are not the caller's to read.
    EXPECT_EQ(mDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 2, 1, below, D3DFMT_INDEX16, tri,
                                              sizeof(TlVertex)),
              D3DERR_INVALIDCALL);

    // A minimum index past the signed range OpenGL's base vertex has, with indices that lie in the range named.
    const DWORD high[3] = {0x80000000u, 0x80000001u, 0x80000002u};
    // The named range is 0x80000000 to 0x80000002 and the indices match it, so a range check alone
    // would accept this draw. It has to be turned down because 0x80000000 is one more than a
    // signed 32-bit value can hold.
    EXPECT_EQ(mDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0x80000000u, 3, 1, high, D3DFMT_INDEX32, tri,
                                              sizeof(TlVertex)),
              D3DERR_INVALIDCALL);
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(mDevice->CreateIndexBuffer(sizeof(high), 0, D3DFMT_INDEX32, D3DPOOL_SYSTEMMEM, &ib, nullptr), D3D_OK);
    Hold(ib);
    void* locked = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &locked, 0), D3D_OK);
    std::memcpy(locked, high, sizeof(high));
    ib->Unlock();
    mDevice->SetIndices(ib);

    // A system-memory vertex buffer too short for the draw.
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(mDevice->CreateVertexBuffer(sizeof(tri), 0, 0, D3DPOOL_SYSTEMMEM, &vb, nullptr), D3D_OK);
    Hold(vb);
    mDevice->SetStreamSource(0, vb, 0, sizeof(TlVertex));
    // The sum looks harmless: INT32_MIN + 0x80000000 is 0, and vertices 0-2 do exist in the
    // buffer. The call must still fail, since the lowest index by itself does not fit the signed
    // range.
    EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, INT32_MIN, 0x80000000u, 3, 0, 1), D3DERR_INVALIDCALL);
    mDevice->SetIndices(nullptr);
    // The buffer holds three vertices, 84 bytes. A triangle from start vertex 1 needs vertices
    // 1-3, and the two-triangle strip after it needs four vertices from 0, so each asks for one
    // vertex too many.
    EXPECT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
    mDevice->SetStreamSource(0, nullptr, 0, 0);
    EXPECT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL) << "no stream bound";

    // Neither declaration nor FVF.
    mDevice->SetVertexDeclaration(nullptr);
    EXPECT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TlVertex)), D3DERR_INVALIDCALL);
    // A declaration without a position.
    const D3DVERTEXELEMENT9 noPosition[] = {{0, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(mDevice->CreateVertexDeclaration(noPosition, &declaration), D3D_OK);
    Hold(declaration);
    mDevice->SetVertexDeclaration(declaration);
    EXPECT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TlVertex)), D3DERR_INVALIDCALL);
    mDevice->SetVertexDeclaration(nullptr);

    auto expected = Expected([](int, int) { return 0xFF102030u; });
    // The tolerance is 0 because only the clear should have touched the frame; there is no
    // rounding from shading to allow for.
    EXPECT_EQ(CheckBackBuffer("draw_rejected", expected, 0), "");
}

// In Direct3D 9 a draw from caller memory leaves stream 0 unbound, and an indexed one the index
// buffer too. This is checked through the getters and through the reference counts, and then the
// pixels of a draw from caller memory are compared.
TEST_F(DrawTest, UserMemoryDrawsLeaveStreamZeroAndIndicesUnbound)
{
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // These two buffers are not passed to Hold: the test releases them itself to read the count,
    // and a second release at tear-down would be one too many.
    ASSERT_EQ(mDevice->CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(mDevice->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    mDevice->SetStreamSource(0, vb, 0, sizeof(TlVertex));
    mDevice->SetIndices(ib);
    TlVertex tri[3] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {8.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                       {-0.5f, 8.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    const WORD indices[3] = {0, 1, 2};
    mDevice->SetFVF(kTlFvf);
    ASSERT_EQ(mDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, indices, D3DFMT_INDEX16, tri,
                                              sizeof(TlVertex)),
              D3D_OK);
    // The outputs start as non-null values, so finding null afterwards shows the getters wrote it.
    // A null result also means no reference was added, which the release counts below depend on.
    IDirect3DVertexBuffer9* bound = vb;
    IDirect3DIndexBuffer9* boundIndices = ib;
    UINT offset = 1, stride = 1;
    mDevice->GetStreamSource(0, &bound, &offset, &stride);
    mDevice->GetIndices(&boundIndices);
    EXPECT_EQ(bound, nullptr);
    EXPECT_EQ(boundIndices, nullptr);
    EXPECT_EQ(vb->Release(), 0u) << "the draw let go of the stream's reference";
    EXPECT_EQ(ib->Release(), 0u);
    // The slanted edge runs from (8.5, -0.5) to (-0.5, 8.5), the line x + y = 8. Sums of 6, 7 and
    // 8 are marked as not compared below, so the check asks for white up to a sum of 5 and black
    // from 9.
    auto expected = Expected([](int x, int y) { return x + y < 7 ? 0xFFFFFFFFu : 0xFF000000u; });
    std::vector<bool> dontCare(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            dontCare[size_t(y) * kSize + size_t(x)] = std::abs(x + y - 7) <= 1;
    // Wipes the indexed draw and its depth, so the frame compared is the work of the non-indexed
    // draw alone.
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TlVertex)), D3D_OK);
    EXPECT_EQ(CheckBackBuffer("draw_user_memory", expected, 3, dontCare), "");
}

// Flips one state that needs a different program and repeats one that does not change, then counts
// what was built and sent. Logging starts after the clear, so calls made by the clear do not enter
// the counts.
TEST_F(DrawTest, TwoStateSetsBuildTwoProgramsAndRedundantStateReachesOpenGLOnce)
{
    TlVertex tri[3] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {8.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                       {-0.5f, 8.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    mDevice->SetFVF(kTlFvf);
    d3d9test::EnableCallLog(true);
    for (int i = 0; i < 10; ++i)
    {
        // Two sets: specular add off and on (the vertices have no specular colour, so the frame is the same).
        mDevice->SetRenderState(D3DRS_SPECULARENABLE, i % 2);
        // The first turn changes the comparison from its default of less-or-equal, which accounts
        // for the one expected call. Under LESS the nine later triangles fail against the equal
        // depth of the first, but each still goes through the whole set-up that is being counted.
        mDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TlVertex)), D3D_OK);
    }
    d3d9test::EnableCallLog(false);
    EXPECT_EQ(d3d9test::CountCalls("BuildProgram"), 2u);
    EXPECT_EQ(d3d9test::CountCalls("glDepthFunc"), 1u) << "ZFUNC set ten times to one value";
    EXPECT_EQ(d3d9test::CountCalls("glBlendFunc"), 0u);
    auto expected = Expected([](int x, int y) { return x + y < 7 ? 0xFFFFFFFFu : 0xFF000000u; });
    std::vector<bool> dontCare(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            dontCare[size_t(y) * kSize + size_t(x)] = std::abs(x + y - 7) <= 1;
    EXPECT_EQ(CheckBackBuffer("draw_program_cache", expected, 3, dontCare), "");
}

// Works in stages on one device: a first draw fills the layer's caches, then each stage clears the
// log, changes a known set of things and checks exactly what was sent. Later stages rely on the
// state the earlier ones leave, so they cannot be reordered or taken out freely.
TEST_F(DrawTest, OnlyChangedStateMatricesAndVertexInputReachOpenGL)
{
    // Two quads in one buffer (vertices 0-3 and 4-7), one index list for both.
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(mDevice->CreateVertexBuffer(sizeof(ColourVertex) * 8, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb,
                                          nullptr),
              D3D_OK);
    Hold(vb);
    ASSERT_EQ(mDevice->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
              D3D_OK);
    Hold(ib);
    ColourVertex* v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    const D3DCOLOR colours[2] = {0xFFFF8000, 0xFF0080FF};
    // Both quads have the same positions around the origin and differ only in colour. The base
    // vertex therefore decides the colour and the world matrix the place, and an error in either
    // can be told apart in the frame.
    for (int q = 0; q < 2; ++q)
    {
        v[q * 4 + 0] = {-0.25f, 0.25f, 0.0f, colours[q]};
        v[q * 4 + 1] = {0.25f, 0.25f, 0.0f, colours[q]};
        v[q * 4 + 2] = {-0.25f, -0.25f, 0.0f, colours[q]};
        v[q * 4 + 3] = {0.25f, -0.25f, 0.0f, colours[q]};
    }
    vb->Unlock();
    WORD* indices = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&indices), 0), D3D_OK);
    const WORD values[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(indices, values, sizeof(values));
    ib->Unlock();

    D3DMATRIX left = Translation(-0.5f, 0.0f, 0.0f), right = Translation(0.5f, 0.0f, 0.0f);
    D3DMATRIX view = Translation(0.0f, 0.0f, 1.0f), projection = Perspective(0.5f, 10.0f);
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    mDevice->SetTransform(D3DTS_VIEW, &view);
    mDevice->SetTransform(D3DTS_PROJECTION, &projection);
    mDevice->SetMaterial(&material);
    mDevice->SetFVF(kColourFvf);
    mDevice->SetStreamSource(0, vb, 0, sizeof(ColourVertex));
    mDevice->SetIndices(ib);
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    mDevice->SetTransform(D3DTS_WORLD, &left);
    // Drawn before logging starts, so that the program, the matrices and the vertex input have
    // been sent once. Without it the next draw would send them for the first time and the zero
    // counts would not hold.
    ASSERT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);

    d3d9test::EnableCallLog(true);
    // Everything set again to the values it holds: nothing reaches OpenGL.
    mDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mDevice->SetTransform(D3DTS_VIEW, &view);
    mDevice->SetTransform(D3DTS_WORLD, &left);
    mDevice->SetMaterial(&material);
    // MODULATE is the default for stage 0, so this too repeats the current value although the test
    // has not set it before.
    mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    mDevice->SetFVF(kColourFvf);
    mDevice->SetStreamSource(0, vb, 0, sizeof(ColourVertex));
    mDevice->SetIndices(ib);
    ASSERT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(d3d9test::CountCalls("glUniformBlock"), 0u);
    EXPECT_EQ(d3d9test::CountCalls("glVertexAttribPointer"), 0u);
    EXPECT_EQ(d3d9test::CountCalls("BuildProgram"), 0u);

    // A new world translation changes one row of the world-view product (bytes 48-63 of the block), and only
    // that row is sent.
    d3d9test::ClearCallLog();
    mDevice->SetTransform(D3DTS_WORLD, &right);
    ASSERT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    // The block is logged as offset and size. The fourth row of a matrix of 16-byte rows starts at
    // 3 * 16 = 48 and is 16 bytes long; it holds the translation, the only part that differs
    // between the left and right matrices.
    EXPECT_EQ(d3d9test::CallArgs("glUniformBlock"), std::vector<std::string>{"48, 16"});
    // The second quad starts four vertices on: its input moves once (the stream's binding point where OpenGL has
    // them, else each attribute), then stays for a repeat.
    if (d3d9test::CountCalls("glBindVertexBuffer"))
    {
        // Four vertices of 16 bytes each put the second quad 64 bytes into the buffer, at binding
        // 0. Without binding points the same move takes one pointer call for the position and one
        // for the colour, hence the two expected below.
        EXPECT_EQ(d3d9test::CallArgs("glBindVertexBuffer"), std::vector<std::string>{"0, 64"});
        EXPECT_EQ(d3d9test::CountCalls("glVertexAttribPointer"), 0u);
    }
    else
        EXPECT_EQ(d3d9test::CountCalls("glVertexAttribPointer"), 2u);
    d3d9test::ClearCallLog();
    ASSERT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(d3d9test::CountCalls("glVertexAttribPointer"), 0u);
    EXPECT_EQ(d3d9test::CountCalls("glBindVertexBuffer"), 0u);
    EXPECT_EQ(d3d9test::CountCalls("glUniformBlock"), 0u);

    // Clipping and dithering change nothing OpenGL draws: the next draw builds no program key and goes through
    // no raster state.
    d3d9test::ClearCallLog();
    // Both calls are real changes, as clipping is on and dithering off by default. A comparison of
    // old and new values would not filter them out; the layer has to know that neither affects a
    // draw.
    mDevice->SetRenderState(D3DRS_CLIPPING, FALSE);
    mDevice->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    ASSERT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(d3d9test::CountCalls("BuildKey"), 0u);
    EXPECT_EQ(d3d9test::CountCalls("ApplyRasterState"), 0u);
    // A state drawing reads still reaches OpenGL on the next draw of the same set-up, and again when put back.
    struct Change
    {
        D3DRENDERSTATETYPE state;
        DWORD value;
        const char* call;
    };
    for (const Change& change : {Change{D3DRS_ZFUNC, D3DCMP_LESS, "glDepthFunc"},
                                 Change{D3DRS_ZENABLE, D3DZB_FALSE, "glDepthTest"},
                                 Change{D3DRS_SHADEMODE, D3DSHADE_FLAT, "BuildKey"},
                                 Change{D3DRS_TEXTUREFACTOR, 0xFF102030, "glUniformBlock"}})
    {
        DWORD before = 0;
        // The current value is read rather than assumed, and the loop sets the new value and then
        // this one. Both directions are checked, and the next entry starts from the state this one
        // started from.
        mDevice->GetRenderState(change.state, &before);
        for (DWORD value : {change.value, before})
        {
            d3d9test::ClearCallLog();
            mDevice->SetRenderState(change.state, value);
            ASSERT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
            EXPECT_EQ(d3d9test::CountCalls(change.call), 1u) << change.call << " " << value;
        }
    }
    // Draws alternating between two vertex formats and nothing else build each key once; a real change between
    // them builds both keys again.
    auto alternate = [&]
    {
        // Both formats read the same buffer, since the stride comes from the stream: the
        // position-only one skips the colour at the end of each 16-byte vertex. The coloured
        // format goes last, so its quad is the one left in the frame.
        for (DWORD fvf : {DWORD(D3DFVF_XYZ), kColourFvf})
        {
            mDevice->SetFVF(fvf);
            EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
        }
    };
    // This first round is not counted. It lets the layer see both formats once under the present
    // states, so the two rounds after the log is cleared should find their keys ready.
    alternate();
    d3d9test::ClearCallLog();
    alternate();
    alternate();
    EXPECT_EQ(d3d9test::CountCalls("BuildKey"), 0u);
    // Each value differs from the one in force, so both keys are built in the first round and
    // reused in the second, two in all. Ending on Gouraud restores the default; the quads have one
    // colour per quad, so flat shading looks the same.
    for (DWORD shade : {DWORD(D3DSHADE_FLAT), DWORD(D3DSHADE_GOURAUD)})
    {
        d3d9test::ClearCallLog();
        mDevice->SetRenderState(D3DRS_SHADEMODE, shade);
        alternate();
        alternate();
        EXPECT_EQ(d3d9test::CountCalls("BuildKey"), 2u) << shade;
    }
    d3d9test::EnableCallLog(false);

    // The view alone moves the product: the first quad again, half a unit higher.
    D3DMATRIX higher = Translation(0.0f, 0.5f, 1.0f);
    // No clear has happened since the first draw, so its quad is still on the target. This one
    // reuses the left matrix and lands directly above it, and the frame must show both as well as
    // the right-hand quad.
    mDevice->SetTransform(D3DTS_VIEW, &higher);
    mDevice->SetTransform(D3DTS_WORLD, &left);
    ASSERT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    mDevice->SetStreamSource(0, nullptr, 0, 0);
    mDevice->SetIndices(nullptr);

    // Camera-space quads at depth 1: x -0.75..-0.25 and 0.25..0.75 over y -0.25..0.25, and the first over
    // y 0.25..0.75.
    struct Box
    {
        float x0, x1, y0, y1;
        uint32_t colour;
    };
    // Takes the camera-space top as the larger y, which projects to the smaller screen y. The
    // first box gives x from (-0.75 + 1) * 32 = 8 to 24 and y from (1 - 0.25) * 32 = 24 to 40.
    auto box = [](float x0, float x1, float top, float bottom, uint32_t colour) {
        float sx0, sy0, sx1, sy1;
        Project(x0, top, 1.0f, sx0, sy0);
        Project(x1, bottom, 1.0f, sx1, sy1);
        return Box{sx0, sx1, sy0, sy1, colour};
    };
    const Box boxes[3] = {box(-0.75f, -0.25f, 0.25f, -0.25f, 0xFFFF8000),
                          box(0.25f, 0.75f, 0.25f, -0.25f, 0xFF0080FF),
                          box(-0.75f, -0.25f, 0.75f, 0.25f, 0xFFFF8000)};
    std::vector<bool> dontCare(size_t(kSize) * kSize);
    auto expected = Expected([&](int x, int y) {
        // The half-pixel shift only places the point for comparison; the 0.6 band absorbs the
        // difference to the rasteriser's own centres. At an edge on 8, pixels 7 and 8 give 7.5 and
        // 8.5, both within the band, so neither is compared.
        float px = x + 0.5f, py = y + 0.5f;
        for (const Box& b : boxes)
        {
            bool near = std::fabs(px - b.x0) < 0.6f || std::fabs(px - b.x1) < 0.6f || std::fabs(py - b.y0) < 0.6f ||
                        std::fabs(py - b.y1) < 0.6f;
            // Being near an edge is measured against its whole line, so this limits the marks to
            // the surroundings of the box. Without it, rows and columns far away from the quad
            // would drop out of the comparison.
            if (px > b.x0 - 0.6f && px < b.x1 + 0.6f && py > b.y0 - 0.6f && py < b.y1 + 0.6f && near)
                dontCare[size_t(y) * kSize + size_t(x)] = true;
        }
        for (const Box& b : boxes)
            if (px > b.x0 && px < b.x1 && py > b.y0 && py < b.y1)
                return b.colour;
        return 0xFF000000u;
    });
    EXPECT_EQ(CheckBackBuffer("draw_changed_state_only", expected, 3, dontCare), "");
}

// Covers an order of calls in which the layer could send an update to whatever the clear left
// bound. The draw in between needs no upload and so gives it no occasion to bind its own buffer
// again; the moved matrix must still arrive.
TEST_F(DrawTest, AMoveAfterAClearAndADrawWithNothingToSendReachesTheNextDraw)
{
    const D3DCOLOR colour = 0xFF40C080;
    const ColourVertex quad[4] = {{-0.25f, 0.25f, 0.0f, colour},
                                  {0.25f, 0.25f, 0.0f, colour},
                                  {-0.25f, -0.25f, 0.0f, colour},
                                  {0.25f, -0.25f, 0.0f, colour}};
    D3DMATRIX left = Translation(-0.5f, 0.0f, 0.0f), right = Translation(0.5f, 0.0f, 0.0f);
    D3DMATRIX view = Translation(0.0f, 0.0f, 1.0f), projection = Perspective(0.5f, 10.0f);
    mDevice->SetTransform(D3DTS_VIEW, &view);
    mDevice->SetTransform(D3DTS_PROJECTION, &projection);
    mDevice->SetTransform(D3DTS_WORLD, &left);
    mDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mDevice->SetFVF(kColourFvf);
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColourVertex)), D3D_OK);
    // A clear leaves OpenGL's bindings behind the layer's back; the draw after it has no matrix to send, the one
    // after that a new world matrix.
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // The second clear wiped the first draw, so this quad is the left one in the final frame. The
    // next draw adds the right one; if the new matrix were lost, both would lie on the left.
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColourVertex)), D3D_OK);
    mDevice->SetTransform(D3DTS_WORLD, &right);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColourVertex)), D3D_OK);

    float lx0, ly0, lx1, ly1, rx0, rx1;
    Project(-0.75f, 0.25f, 1.0f, lx0, ly0);
    Project(-0.25f, -0.25f, 1.0f, lx1, ly1);
    // Top and bottom are the same for both quads, so ly0 and ly1 are written twice with equal
    // values. The left quad spans x 8-24 and the right one 40-56, both over y 24-40.
    Project(0.25f, 0.25f, 1.0f, rx0, ly0);
    Project(0.75f, -0.25f, 1.0f, rx1, ly1);
    std::vector<bool> dontCare(size_t(kSize) * kSize);
    auto expected = Expected(
        [&](int x, int y)
        {
            const float px = x + 0.5f, py = y + 0.5f;
            // Marks whole columns, and below whole rows, along the edge lines rather than only the
            // quads' borders. That drops a few black pixels from the comparison but keeps the
            // interiors of both quads in it.
            for (const float edge : {lx0, lx1, rx0, rx1})
                if (std::fabs(px - edge) < 0.6f)
                    dontCare[size_t(y) * kSize + size_t(x)] = true;
            if (std::fabs(py - ly0) < 0.6f || std::fabs(py - ly1) < 0.6f)
                dontCare[size_t(y) * kSize + size_t(x)] = true;
            const bool inside = py > ly0 && py < ly1 && ((px > lx0 && px < lx1) || (px > rx0 && px < rx1));
            return inside ? uint32_t(colour) : 0xFF000000u;
        });
    EXPECT_EQ(CheckBackBuffer("draw_move_after_clear", expected, 3, dontCare), "");
}

// A sampler state set before draws that do not sample its stage still reaches the stage's next draw that does:
// an untextured draw in between, or a draw of stage 0 alone when stage 1 changed.
TEST_F(DrawTest, ASamplerStateChangedBeforeDrawsThatDoNotSampleItsStageReachesItsNextTexturedDraw)
{
    const std::vector<DWORD> texels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    IDirect3DTexture9* texture = MakeTexture(2, 2, D3DFMT_A8R8G8B8, texels);
    IDirect3DTexture9* white = MakeTexture(1, 1, D3DFMT_A8R8G8B8, {0xFFFFFFFF});
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(white, nullptr);
    // The 2 x 2 texture over the whole target, filtered linearly with wrapping, as the last draw must show it.
    auto expected = Expected(
        [&](int x, int y)
        {
            // Turns a pixel into texel units, less half a texel, so the whole part names the left
            // or upper texel and the rest is its neighbour's weight. Pixel 0 gives 0.5 / 64 * 2 -
            // 0.5 = -0.484: texel -1, with weight 0.516 for texel 0.
            const float s = (x + 0.5f) / kSize * 2 - 0.5f, t = (y + 0.5f) / kSize * 2 - 0.5f;
            const int s0 = int(std::floor(s)), t0 = int(std::floor(t));
            const float fs = s - float(s0), ft = t - float(t0);
            // The bit mask does the wrapping for a texture two texels wide: -1 becomes 1 and 2
            // becomes 0, matching the default wrap addressing.
            auto texel = [&](int i, int j) { return FromArgb(texels[size_t((j & 1) * 2 + (i & 1))]); };
            Rgba out{};
            for (int c = 0; c < 3; ++c)
            {
                auto at = [&](int i, int j)
                {
                    const Rgba r = texel(i, j);
                    return c == 0 ? r.r : c == 1 ? r.g : r.b;
                };
                const float value = (at(s0, t0) * (1 - fs) + at(s0 + 1, t0) * fs) * (1 - ft) +
                                    (at(s0, t0 + 1) * (1 - fs) + at(s0 + 1, t0 + 1) * fs) * ft;
                (c == 0 ? out.r : c == 1 ? out.g : out.b) = value;
            }
            out.a = 1;
            return ToArgb(out);
        });
    struct Case
    {
        const char* name;
        DWORD stage; ///< the stage the texture is sampled on; stage 0 holds white when it is 1
    };
    for (const Case& c : {Case{"draw_sampler_after_untextured", 0}, Case{"draw_sampler_after_stage0_only", 1}})
    {
        SCOPED_TRACE(c.name);
        // Both stages go back to point filtering for each case, since the first case leaves stage
        // 0 on linear. Only then is the later switch to linear a change the layer has to carry
        // over.
        for (DWORD stage = 0; stage < 2; ++stage)
        {
            mDevice->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            mDevice->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            // The quad's vertices carry a single set of texture coordinates, while stage 1 would
            // look for set 1 by default.
            mDevice->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
            mDevice->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            mDevice->SetTextureStageState(stage, D3DTSS_COLORARG2, stage ? D3DTA_CURRENT : D3DTA_DIFFUSE);
        }
        // Switches sampling of the stage under test on or off. For stage 1, stage 0 keeps its
        // white texture, so the draw in between still samples something; disabling the colour
        // operation of stage 1 ends the cascade before it.
        auto useStages = [&](bool sampled)
        {
            if (c.stage == 0)
                mDevice->SetTexture(0, sampled ? texture : nullptr);
            else
            {
                mDevice->SetTexture(0, white);
                mDevice->SetTexture(1, sampled ? texture : nullptr);
                mDevice->SetTextureStageState(1, D3DTSS_COLOROP, sampled ? D3DTOP_MODULATE : D3DTOP_DISABLE);
            }
        };
        ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        useStages(true);
        ASSERT_EQ(DrawScreenQuad(0xFFFFFFFF), D3D_OK);
        // The change falls between a draw that sampled the stage and one that does not. If the
        // layer counted it as delivered at the draw in between, the last draw would still show
        // four hard-edged blocks.
        mDevice->SetSamplerState(c.stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        mDevice->SetSamplerState(c.stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        useStages(false);
        ASSERT_EQ(DrawScreenQuad(0xFF808080), D3D_OK);
        useStages(true);
        // White diffuse, and for stage 1 the white texture below it, leave the modulated colour
        // unchanged, so the frame is the filtered texture alone. It covers the grey quad
        // completely.
        ASSERT_EQ(DrawScreenQuad(0xFFFFFFFF), D3D_OK);
        EXPECT_EQ(CheckBackBuffer(c.name, expected), "");
        mDevice->SetTexture(0, nullptr);
        mDevice->SetTexture(1, nullptr);
        // Stage 1 is put back to disabled, so it takes no part in draws that follow.
        mDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
}

// The smallest and largest index of a draw have to be known to check it. Repeated draws may reuse
// that result, but only until the index buffer is written again, and this test exercises both
// sides.
TEST_F(DrawTest, IndexRangesAreCheckedAgainAfterTheBufferIsWritten)
{
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(mDevice->CreateVertexBuffer(sizeof(TlVertex) * 4, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    Hold(vb);
    ASSERT_EQ(mDevice->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
              D3D_OK);
    Hold(ib);
    TlVertex* v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    v[0] = {8.0f, 8.0f, 0.5f, 1.0f, 0xFFFFFF00, 0, 0};
    v[1] = {40.0f, 8.0f, 0.5f, 1.0f, 0xFFFFFF00, 0, 0};
    v[2] = {8.0f, 40.0f, 0.5f, 1.0f, 0xFFFFFF00, 0, 0};
    v[3] = {40.0f, 40.0f, 0.5f, 1.0f, 0xFFFFFF00, 0, 0};
    vb->Unlock();
    // Rewrites the index buffer from its start through Lock and Unlock, the route by which a write
    // must become known to the range check. The lambda returns nothing, which the ASSERT inside it
    // requires.
    auto write = [&](std::initializer_list<WORD> values) {
        WORD* indices = nullptr;
        ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&indices), 0), D3D_OK);
        std::copy(values.begin(), values.end(), indices);
        ib->Unlock();
    };
    write({0, 1, 2, 2, 1, 3});
    mDevice->SetFVF(kTlFvf);
    mDevice->SetStreamSource(0, vb, 0, sizeof(TlVertex));
    mDevice->SetIndices(ib);
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // One vertex range to draw with and the result it must give. The accepted indices run from
    // minIndex up to but not including minIndex + numVertices, so 1 and 3 accept 1-3 and refuse
    // index 0.
    struct Case
    {
        const char* what;
        UINT minIndex, numVertices;
        HRESULT result;
    };
    // The same index range drawn with different vertex ranges: the range read once is held against each.
    const Case cases[] = {
        {"all four vertices", 0, 4, D3D_OK},
        {"index 3 past three vertices", 0, 3, D3DERR_INVALIDCALL},
        {"index 0 below the minimum", 1, 3, D3DERR_INVALIDCALL},
        {"all four again", 0, 4, D3D_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, c.minIndex, c.numVertices, 0, 2), c.result)
            << c.what;
    // A write puts index 4 in the range already drawn: the draw that passed before now fails.
    write({0, 1, 2, 2, 1, 4});
    EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    // One triangle reads only the first three indices, 0, 1 and 2. It must pass although index 4
    // stands later in the buffer, so the check has to follow the span of the draw and not the
    // whole buffer.
    EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3D_OK) << "the first triangle";
    mDevice->SetStreamSource(0, nullptr, 0, 0);
    mDevice->SetIndices(nullptr);
    auto expected = Expected([](int x, int y) {
        return x >= 8 && x < 40 && y >= 8 && y < 40 ? 0xFFFFFF00u : 0xFF000000u;
    });
    EXPECT_EQ(CheckBackBuffer("draw_index_ranges", expected), "");
}

// The normals need a matrix derived from each blend matrix. The test changes matrix 1 while no
// draw reads it, then turns blending on again and tells from the brightness whether the derived
// matrix followed.
TEST_F(DrawTest, BlendMatrixSetWhileBlendingIsOffLightsWithItsNewNormals)
{
    // A lit quad facing the camera, every vertex wholly on blend matrix 1 (weight 0 on matrix 0).
    struct BlendVertex
    {
        float x, y, z, weight, nx, ny, nz;
    };
    const BlendVertex quad[4] = {{-0.5f, 0.5f, 0, 0, 0, 0, -1},
                                 {0.5f, 0.5f, 0, 0, 0, 0, -1},
                                 {-0.5f, -0.5f, 0, 0, 0, 0, -1},
                                 {0.5f, -0.5f, 0, 0, 0, 0, -1}};
    D3DMATRIX identity = Identity(), view = Translation(0.0f, 0.0f, 1.0f), projection = Perspective(0.5f, 10.0f);
    // Half a turn about y: the quad covers the same pixels, its normal faces away from the light.
    D3DMATRIX turned = Identity();
    // Negating x and z turns the normal from (0, 0, -1) to (0, 0, 1). The quad is symmetrical in x
    // and flat at z 0, so its outline stays the same. Its winding flips, which is harmless because
    // SetUp turns culling off.
    turned._11 = turned._33 = -1.0f;
    mDevice->SetTransform(D3DTS_VIEW, &view);
    mDevice->SetTransform(D3DTS_PROJECTION, &projection);
    D3DMATERIAL9 material{};
    material.Diffuse = material.Ambient = {1, 1, 1, 1};
    mDevice->SetMaterial(&material);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {0.5f, 0.5f, 0.5f, 1};
    // The light travels along +z, away from the camera, so a normal of (0, 0, -1) faces it fully
    // and the turned one gets nothing.
    light.Direction = {0, 0, 1};
    mDevice->SetLight(0, &light);
    mDevice->LightEnable(0, TRUE);
    mDevice->SetRenderState(D3DRS_LIGHTING, TRUE);
    mDevice->SetRenderState(D3DRS_AMBIENT, 0xFF404040);
    // All three draws cover the same pixels and the last one has to win, so depth is taken out of
    // the question.
    mDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    mDevice->SetFVF(D3DFVF_XYZB1 | D3DFVF_NORMAL);
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    auto draw = [&] { return mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(BlendVertex)); };

    // Blending on with matrix 1 turned: ambient only. Then matrix 1 back to identity while blending is off,
    // and a draw that reads only matrix 0. Blending on again: matrix 1's normals must be the new ones.
    mDevice->SetTransform(D3DTS_WORLDMATRIX(1), &turned);
    mDevice->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS);
    ASSERT_EQ(draw(), D3D_OK);
    // Read before the later draws paint over it. It proves that the turned matrix was in use,
    // without which the final lit frame would say nothing about a stale normal.
    const std::vector<uint32_t> unlit = Frame();
    mDevice->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    mDevice->SetTransform(D3DTS_WORLDMATRIX(1), &identity);
    ASSERT_EQ(draw(), D3D_OK);
    mDevice->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS);
    ASSERT_EQ(draw(), D3D_OK);
    mDevice->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    mDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    mDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);

    // The quad covers pixels 16-47; ambient 0x40 plus half the white material when lit.
    auto inside = [](int x, int y) { return x >= 16 && x < 48 && y >= 16 && y < 48; };
    EXPECT_EQ(unlit[size_t(32) * kSize + 32], 0xFF404040u) << "the turned normal faces away";
    EXPECT_EQ(CheckBackBuffer("draw_blend_matrix_normals",
                              Expected([&](int x, int y) { return inside(x, y) ? 0xFFC0C0C0u : 0xFF000000u; })),
              "");
}

} // namespace

namespace
{


// Renders two colours into a 2 x 2 texture, then draws that texture over the back buffer. This
// checks both that drawing reaches the texture and that it can be sampled once it is no longer the
// target.
TEST_F(DrawTest, RenderTargetTextureIsDrawnThenSampled)
{
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(2, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                     nullptr),
              D3D_OK);
    Hold(target);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* backBuffer = BackBuffer();
    ASSERT_EQ(mDevice->SetRenderTarget(0, level), D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    // The getter adds a reference, which keeps the depth surface alive while it is detached; it is
    // given back after the surface is bound again. A null result is possible, hence the check
    // before the release.
    mDevice->GetDepthStencilSurface(&depth);
    mDevice->SetDepthStencilSurface(nullptr);
    // Left column red, right column blue: two pre-transformed quads on the 2 x 2 target.
    mDevice->SetFVF(kTlFvf);
    // The strip from -0.5 to 0.5 contains only the pixel centre at x = 0, and the second one from
    // 0.5 to 1.5 only that at x = 1. Both reach from -0.5 to 1.5 in y and so take in the two rows.
    TlVertex left[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0, 0}, {0.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                        {-0.5f, 1.5f, 0.5f, 1, 0xFFFF0000, 0, 0}, {0.5f, 1.5f, 0.5f, 1, 0xFFFF0000, 0, 0}};
    TlVertex right[4] = {{0.5f, -0.5f, 0.5f, 1, 0xFF0000FF, 0, 0}, {1.5f, -0.5f, 0.5f, 1, 0xFF0000FF, 0, 0},
                         {0.5f, 1.5f, 0.5f, 1, 0xFF0000FF, 0, 0}, {1.5f, 1.5f, 0.5f, 1, 0xFF0000FF, 0, 0}};
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, left, sizeof(TlVertex)), D3D_OK);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, right, sizeof(TlVertex)), D3D_OK);
    level->Release();
    // The back buffer becomes the target again before the texture is set on a stage, as a texture
    // must not be read while it is being drawn to. The clear below also has to come after this, or
    // it would wipe the texture.
    ASSERT_EQ(mDevice->SetRenderTarget(0, backBuffer), D3D_OK);
    mDevice->SetDepthStencilSurface(depth);
    if (depth)
        depth->Release();

    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    mDevice->SetTexture(0, target);
    ASSERT_EQ(DrawScreenQuad(0xFFFFFFFF), D3D_OK);
    mDevice->SetTexture(0, nullptr);
    // With point sampling, pixel 31 reads u = 31.5 / 64, the red column, and pixel 32 reads 32.5 /
    // 64, the blue one, so the colours change sharply at 32.
    auto expected = Expected([](int x, int) { return x < 32 ? 0xFFFF0000u : 0xFF0000FFu; });
    EXPECT_EQ(CheckBackBuffer("draw_render_target_texture", expected), "");
}

} // namespace

} // namespace
} // namespace d3d9draw_test
} // namespace d3d9support
