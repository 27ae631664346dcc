// Tests of 2D drawing through the device record's entries: vertices offset by the camera's
// sub-raster, the plain and indexed paths, refused indices and counts, the states sent once,
// the own buffer's wrap on a device without hardware transform, and every blend factor read back.
#include "d3d9driverfixture.h"
#include "d3d9im2d.h"
#include "d3d9renderstate.h"
#include "framecheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace d3d9driver
{
namespace
{

using Strings = std::vector<std::string>;

// Screen-space vertex with depth 0.5, reciprocal w 1 and texture coordinates 0. The seven 4-byte
// fields make 28 bytes, the stride behind the byte counts in the lock checks below.
Im2DVertex V(float x, float y, uint32_t colour = 0xFFFFFFFF)
{
    return {x, y, 0.5f, 1.0f, colour, 0, 0};
}

// Tests call Start first, then BeginSubRasterCamera, because the rasters and the camera need a
// started engine. Both pointers stay null in a test that builds its own camera, and TearDown then
// leaves them alone.
class D3D9Im2DDrawing : public DriverTest
{
protected:
    /// A started camera whose frame buffer is the sub-raster at (100, 50) of a 640 x 480
    /// camera raster, inside its update.
    void BeginSubRasterCamera()
    {
        mCamera = MakeCamera();
        // The camera is about to point at the sub-raster, so this is the only pointer kept to the
        // 640 x 480 raster. The pixel tests read it back and TearDown destroys it.
        mParent = mCamera->frameBuffer;
        // Created with no size and no pixels of its own. SubRaster then makes it a 200 x 100
        // window into the parent at (100, 50).
        Raster* sub = Raster::Create(0, 0, 0, kRasterTypeCamera | kRasterDontAllocate);
        RasterRect rect = {100, 50, 200, 100};
        ASSERT_EQ(Raster::SubRaster(sub, mParent, &rect), sub);
        mCamera->frameBuffer = sub;
        ASSERT_EQ(Camera::BeginUpdate(mCamera), mCamera);
    }

    void TearDown() override
    {
        if (mCamera)
        {
            Camera::EndUpdate(mCamera);
            // DestroyCamera frees only what the camera points to, which by now is the sub-raster
            // and the z-buffer, so the parent has to be destroyed separately.
            Raster::Destroy(mParent);
            DestroyCamera(mCamera);
        }
        // Comes last because the base class terminates the engine, which the raster and camera
        // calls above still need.
        DriverTest::TearDown();
    }

    // Looked up on each call, since the record belongs to the current engine and there is none
    // before Start.
    const DeviceRecord& Record() const { return Engine::Current()->device; }

    Camera* mCamera = nullptr;
    Raster* mParent = nullptr;
};

TEST_F(D3D9Im2DDrawing, VerticesTakeTheSubRasterOffset)
{
    Start();
    BeginSubRasterCamera();
    // Logging starts after the camera is set up, so the counts below cover the draw alone.
    d3d9test::EnableCallLog(true);
    Im2DVertex tri[] = {V(10, 10, 0xFF112233), V(30, 10), V(10, 30)};
    Record().im2DPrimitive(kIm2DTriList, tri, 3);
    ASSERT_EQ(d3d9test::CountCalls("DrawPrimitive"), 1u);
    // The draw leaves its vertex buffer bound to stream 0, so the bindings lead to the vertices
    // the driver wrote.
    IDirect3DVertexBuffer9* buffer = D3D9Device::GetBindings()->streams[0].buffer;
    std::vector<BYTE> bytes;
    ASSERT_TRUE(d3d9test::ReadBuffer(buffer, bytes));
    const std::string draw = d3d9test::CallArgs("DrawPrimitive")[0];
    // The logged arguments read "type, start vertex, primitive count". The text after the first
    // comma and space begins with the start vertex, and stoul stops at the next comma.
    UINT start = UINT(std::stoul(draw.substr(draw.find(", ") + 2)));
    Im2DVertex first;
    // The start is counted in vertices, so it is multiplied by the vertex size to get a byte
    // position.
    std::memcpy(&first, bytes.data() + start * sizeof(Im2DVertex), sizeof first);
    // The sub-raster lies at (100, 50), so the vertex at (10, 10) is written as (110, 60).
    EXPECT_EQ(first.x, 110.0f);
    EXPECT_EQ(first.y, 60.0f);
    EXPECT_EQ(first.colour, 0xFF112233u);
    EXPECT_EQ(first.recipW, 1.0f) << "the other fields are copied as they are";
    EXPECT_EQ(tri[0].x, 10.0f) << "the caller's vertices are not touched";
    // Type 4 is D3DPT_TRIANGLELIST, and three vertices make one triangle.
    EXPECT_EQ(draw, "4, " + std::to_string(start) + ", 1");
}

TEST_F(D3D9Im2DDrawing, IndexedPathsAndTheirLimits)
{
    Start();
    BeginSubRasterCamera();
    d3d9test::EnableCallLog(true);
    // Six vertices are declared, but most calls pass a count of 4. The count passed, not the
    // array's length, decides which indices are valid.
    Im2DVertex quad[] = {V(0, 0), V(10, 0), V(10, 10), V(0, 10), V(5, 5), V(6, 6)};
    const uint16_t six[] = {0, 1, 2, 0, 2, 3};

    // Fewer vertices than indices: the index buffer.
    Record().im2DIndexedPrimitive(kIm2DTriList, quad, 4, six, 6);
    EXPECT_EQ(d3d9test::CountCalls("IndexBuffer::Lock"), 1u);
    ASSERT_EQ(d3d9test::CountCalls("DrawIndexedPrimitive"), 1u);
    const std::string indexed = d3d9test::CallArgs("DrawIndexedPrimitive")[0];
    EXPECT_EQ(indexed.substr(0, 2), "4,");
    // After the type and the base vertex come the lowest index 0, 4 vertices, start index 0 and 2
    // triangles. The base vertex is left unchecked because it depends on where the vertices landed
    // in their buffer.
    EXPECT_EQ(indexed.substr(indexed.find(", 0, 4, 0, 2")), ", 0, 4, 0, 2") << indexed;

    // As many vertices as indices: the named vertices as a plain list.
    d3d9test::ClearCallLog();
    Record().im2DIndexedPrimitive(kIm2DTriList, quad, 6, six, 6);
    EXPECT_EQ(d3d9test::CountCalls("IndexBuffer::Lock"), 0u);
    EXPECT_EQ(d3d9test::CountCalls("DrawIndexedPrimitive"), 0u);
    ASSERT_EQ(d3d9test::CountCalls("DrawPrimitive"), 1u);
    EXPECT_EQ(d3d9test::CallArgs("DrawPrimitive")[0].substr(0, 2), "4,");

    // Refused: more indices than the buffer holds, indices past the vertices, bad types and
    // counts. Nothing is locked or drawn.
    d3d9test::ClearCallLog();
    // Every index is 1, which is valid for four vertices, so only the number of indices can cause
    // the refusal.
    std::vector<uint16_t> many(10001, 1);
    EXPECT_EQ(Record().im2DIndexedPrimitive(kIm2DTriList, quad, 4, many.data(), 10001), 0);
    // Four vertices allow indices 0 to 3, so 4 is the first one out of range.
    const uint16_t past[] = {0, 1, 4};
    EXPECT_EQ(Record().im2DIndexedPrimitive(kIm2DTriList, quad, 4, past, 3), 0);
    EXPECT_EQ(Record().im2DIndexedPrimitive(6, quad, 4, six, 6), 0);
    // Two indices cannot form a triangle.
    EXPECT_EQ(Record().im2DIndexedPrimitive(kIm2DTriList, quad, 4, six, 2), 0);
    EXPECT_EQ(Record().im2DLine(quad, 4, 0, 4), 0);
    // Line indices are signed, so the lower bound needs a check as well as the upper one.
    EXPECT_EQ(Record().im2DLine(quad, 4, -1, 2), 0);
    EXPECT_EQ(Record().im2DTriangle(quad, 3, 0, 1, 3), 0);
    EXPECT_EQ(Record().im2DPrimitive(kIm2DTriStrip, quad, 2), 0);
    EXPECT_EQ(Record().im2DPrimitive(0, quad, 4), 0);
    // The counts are unsigned, so a sum of zero means that neither buffer was locked.
    EXPECT_EQ(d3d9test::CountCalls("VertexBuffer::Lock") + d3d9test::CountCalls("IndexBuffer::Lock"), 0u);

    // The index buffer appends until it is full, then starts again with a discard.
    d3d9test::ClearCallLog();
    // 4000 two-byte indices take 8000 bytes, and i % 4 keeps each one within the four vertices.
    std::vector<uint16_t> block(4000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint16_t(i % 4);
    for (int i = 0; i < 3; ++i)
        Record().im2DIndexedPrimitive(kIm2DLineList, quad, 4, block.data(), 4000);
    Strings locks = d3d9test::CallArgs("IndexBuffer::Lock");
    ASSERT_EQ(locks.size(), 3u);
    // The six indices of the first draw and the first block of 4000 come before this one: 4006 * 2
    // = 8012 bytes. The flags 0x1800 are NOOVERWRITE with NOSYSLOCK, so data already queued for
    // drawing stays intact.
    EXPECT_NE(locks[1].find(", 8012, 8000, 0x1800"), std::string::npos) << locks[1];
    // This block would run from index 8006 to 12006, more than the buffer holds, so it goes to
    // offset 0. The flags 0x2800 are DISCARD with NOSYSLOCK.
    EXPECT_NE(locks[2].find(", 0, 8000, 0x2800"), std::string::npos) << locks[2];
}

TEST_F(D3D9Im2DDrawing, LinesAndTrianglesNeedACameraAndSendStatesOnce)
{
    Start();
    Im2DVertex v[] = {V(0, 0), V(10, 0), V(10, 10)};
    // These calls have to come before BeginSubRasterCamera, as the refusal depends on no camera
    // update being open.
    EXPECT_EQ(Record().im2DLine(v, 3, 0, 1), 0) << "no camera is being rendered";
    EXPECT_EQ(Record().im2DTriangle(v, 3, 0, 1, 2), 0);
    BeginSubRasterCamera();
    d3d9test::EnableCallLog(true);
    for (int i = 0; i < 5; ++i)
    {
        Record().im2DLine(v, 3, 0, 2);
        Record().im2DTriangle(v, 3, 2, 1, 0);
    }
    Strings draws = d3d9test::CallArgs("DrawPrimitive");
    // Five rounds of one line and one triangle. The log keeps call order, so even entries are
    // lines (type 2, a line list) and odd ones triangles (type 4).
    ASSERT_EQ(draws.size(), 10u);
    EXPECT_EQ(draws[0].substr(0, 2), "2,");
    EXPECT_EQ(draws[1].substr(0, 2), "4,");
    EXPECT_EQ(d3d9test::CountCalls("SetVertexDeclaration"), 1u);
    // Each draw moves through the buffer by its start vertex and not by the stream offset, so the
    // binding stays the same and need not be sent again.
    EXPECT_EQ(d3d9test::CountCalls("SetStreamSource"), 1u) << "one rotating buffer, offset 0, stride 28";
    EXPECT_EQ(d3d9test::CountCalls("SetRenderState"), 1u) << "only CLIPPING differs from the defaults";
    EXPECT_EQ(d3d9test::CallArgs("SetRenderState")[0], "136, 0");
}

TEST_F(D3D9Im2DDrawing, OwnBufferWrapsWithADiscard)
{
    d3d9test::AdapterConfig adapter = Adapter();
    // Without the hardware transform bits the driver draws 2D from a buffer of its own, which the
    // assertion after Start confirms before the offsets are checked.
    adapter.caps.DevCaps &= ~(D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE);
    Start({adapter});
    ASSERT_TRUE(D3D9Im2D::HasOwnBuffer());
    BeginSubRasterCamera();
    d3d9test::EnableCallLog(true);
    // 9361 vertices of 28 bytes take 262108 bytes. Two more would need 262164, which no longer
    // fits, so the next line has to wrap.
    std::vector<Im2DVertex> strip(9361, V(1, 1));
    Record().im2DPrimitive(kIm2DPolyLine, strip.data(), 9361);
    Im2DVertex v[] = {V(0, 0), V(10, 0)};
    Record().im2DLine(v, 2, 0, 1);
    Record().im2DLine(v, 2, 1, 0);
    Strings locks = d3d9test::CallArgs("VertexBuffer::Lock");
    ASSERT_EQ(locks.size(), 3u);
    EXPECT_NE(locks[0].find(", 0, 262108, 0x1800"), std::string::npos) << locks[0];
    EXPECT_NE(locks[1].find(", 0, 56, 0x2800"), std::string::npos) << "position 9361 + 2 wraps: " << locks[1];
    // After the wrap the buffer appends again: the first line took bytes 0 to 55, so the second
    // starts at 56 without a discard.
    EXPECT_NE(locks[2].find(", 56, 56, 0x1800"), std::string::npos) << locks[2];
    // Entry 0 is the long strip. Entry 1 is the first line after the wrap: a line list from vertex
    // 0 with one primitive.
    EXPECT_EQ(d3d9test::CallArgs("DrawPrimitive")[1], "2, 0, 1");
}

TEST_F(D3D9Im2DDrawing, TheFourEntriesDrawIntoTheParentAtTheOffset)
{
    Start();
    // With culling off, the winding of the shapes cannot hide any of them, so a missing shape
    // points to the drawing entry.
    ASSERT_EQ(D3D9Device::SetEngineRenderState(kRenderStateCullMode, D3DCULL_NONE), 1);
    BeginSubRasterCamera();
    const Rgba black = {0, 0, 0, 255};
    ASSERT_EQ(Camera::Clear(mCamera, &black, kCameraClearImage | kCameraClearZ), mCamera);
    const uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, white = 0xFFFFFFFF;
    // A rectangle from each filled entry, in the sub-raster's pixels.
    Im2DVertex list[] = {V(10, 10, red), V(40, 10, red), V(10, 30, red),
                         V(40, 10, red), V(40, 30, red), V(10, 30, red)};
    EXPECT_EQ(Record().im2DPrimitive(kIm2DTriList, list, 6), 1);
    Im2DVertex quad[] = {V(50, 10, green), V(80, 10, green), V(80, 30, green), V(50, 30, green)};
    const uint16_t six[] = {0, 1, 2, 0, 2, 3};
    EXPECT_EQ(Record().im2DIndexedPrimitive(kIm2DTriList, quad, 4, six, 6), 1);
    Im2DVertex corners[] = {V(10, 40, blue), V(40, 40, blue), V(40, 70, blue), V(10, 70, blue)};
    EXPECT_EQ(Record().im2DTriangle(corners, 4, 0, 1, 2), 1);
    EXPECT_EQ(Record().im2DTriangle(corners, 4, 0, 2, 3), 1);
    // With the offset the line stands at x = 160.5 and runs from y = 90 to 120, which the
    // reference checks as column 160.
    Im2DVertex ends[] = {V(60.5f, 40, white), V(60.5f, 70, white)};
    EXPECT_EQ(Record().im2DLine(ends, 2, 0, 1), 1);
    Camera::EndUpdate(mCamera);

    ASSERT_NE(Raster::Lock(mParent, 0, kRasterLockRead), nullptr);
    const int w = mParent->width, h = mParent->height;
    std::vector<uint32_t> actual(size_t(w) * size_t(h)), expected(actual.size(), 0xFF000000);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            actual[size_t(y) * w + x] = 0xFF000000 | (Pixel32(mParent, x, y) & 0xFFFFFF);
    Raster::Unlock(mParent);
    // Takes sub-raster coordinates and adds the offset; the right and bottom edges are excluded.
    // The red rectangle (10, 10)-(40, 30) becomes columns 110 to 139 and rows 60 to 79 of the
    // parent.
    auto fill = [&](int x0, int y0, int x1, int y1, uint32_t colour) {
        for (int y = y0 + 50; y < y1 + 50; ++y)
            for (int x = x0 + 100; x < x1 + 100; ++x)
                expected[size_t(y) * w + x] = colour;
    };
    fill(10, 10, 40, 30, red);
    fill(50, 10, 80, 30, green);
    fill(10, 40, 40, 70, blue);
    // The line's inner pixels are white; where its end pixels fall is the rasteriser's, so
    // the reference takes what was drawn there (the saved frame stays what was drawn).
    for (int y = 91; y < 119; ++y)
        expected[size_t(y) * w + 160] = white;
    // An end pixel is accepted as white or as the black background; any other colour there still
    // differs from the reference.
    for (int y : {90, 119})
        if (actual[size_t(y) * w + 160] == white)
            expected[size_t(y) * w + 160] = white;
    EXPECT_EQ(framecheck::CheckFrame("im2d_entries_at_offset", w, h, actual, expected, 2), "");
}

/// A 16 x 8 texture of one colour.
Raster* SolidTexture(uint32_t argb)
{
    Raster* texture = Raster::Create(16, 8, 0, kRasterTypeTexture | kRasterFormat8888);
    // EXPECT is used because ASSERT cannot return from a function with a result. The test goes on
    // after a failure, hence the null check below. The caller destroys the texture.
    EXPECT_NE(texture, nullptr);
    if (!texture || !Raster::Lock(texture, 0, kRasterLockWrite))
        return texture;
    // Rows are stepped by the stride, which may be larger than the 64 bytes that 16 pixels take.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 16; ++x)
            reinterpret_cast<uint32_t*>(texture->pixels + size_t(y) * size_t(texture->stride))[x] = argb;
    Raster::Unlock(texture);
    return texture;
}

// Works in whole-frame coordinates with x1 and y1 excluded, and adds no sub-raster offset. It
// checks no bounds, so the rectangle must lie inside the frame.
void FillExpected(std::vector<uint32_t>& pixels, int width, int x0, int y0, int x1, int y1, uint32_t colour)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            pixels[size_t(y) * width + x] = colour;
}

TEST_F(D3D9Im2DDrawing, EachBlendFactorWeighsItsSideAsTheReadBackShows)
{
    // One cell per engine blend code: the top row with it as the source factor (the
    // destination's ZERO), the bottom row as the destination factor (the source's ZERO).
    // The frame's alpha is 1, so SRCALPHASAT (source only) weighs the source by 0.
    Start();
    ASSERT_EQ(D3D9Device::SetEngineRenderState(kRenderStateCullMode, D3DCULL_NONE), 1);
    // A local camera on the whole frame: vertex positions are frame positions, and the test has to
    // destroy it itself because TearDown only knows mCamera.
    Camera* camera = MakeCamera();
    ASSERT_EQ(Camera::BeginUpdate(camera), camera);
    const Rgba background = {0x40, 0x80, 0xC0, 0xFF};
    ASSERT_EQ(Camera::Clear(camera, &background, kCameraClearImage | kCameraClearZ), camera);
    const uint32_t source = 0x99E06020;
    ASSERT_EQ(D3D9Device::SetEngineRenderState(kRenderStateVertexAlpha, 1), 1);
    const int32_t kZero = 1, kSrcAlphaSat = 11;
    // Cells are 20 pixels apart across and 30 down, so the 16-pixel squares never overlap and each
    // blends with the untouched background. Code 3 in the bottom row starts at (50, 40).
    auto cell = [](int32_t code, int row) { return std::array<int, 2>{10 + 20 * (code - 1), 10 + 30 * row}; };
    for (int row = 0; row < 2; ++row)
        for (int32_t code = kZero; code <= kSrcAlphaSat - row; ++code)
        {
            // One side always gets ZERO, so a cell shows a single product and a wrong factor
            // cannot be masked by the other term. The bottom row stops at code 10, as 11 is valid
            // for the source only.
            ASSERT_EQ(D3D9Device::SetEngineRenderState(kRenderStateSourceBlend, row ? kZero : code), 1);
            ASSERT_EQ(D3D9Device::SetEngineRenderState(kRenderStateDestBlend, row ? code : kZero), 1);
            const auto [x, y] = cell(code, row);
            const float x0 = float(x), y0 = float(y), x1 = x0 + 16.0f, y1 = y0 + 16.0f;
            Im2DVertex quad[] = {V(x0, y0, source), V(x1, y0, source), V(x1, y1, source), V(x0, y1, source)};
            const uint16_t six[] = {0, 1, 2, 0, 2, 3};
            EXPECT_EQ(Record().im2DIndexedPrimitive(kIm2DTriList, quad, 4, six, 6), 1) << code;
        }
    ASSERT_EQ(D3D9Device::SetEngineRenderState(kRenderStateVertexAlpha, 0), 1);
    Camera::EndUpdate(camera);

    // The CPU's weighing of each cell.
    const float s[3] = {0xE0 / 255.0f, 0x60 / 255.0f, 0x20 / 255.0f}, sa = 0x99 / 255.0f;
    const float d[3] = {0x40 / 255.0f, 0x80 / 255.0f, 0xC0 / 255.0f}, da = 1.0f;
    auto factor = [&](int32_t code, int c)
    {
        switch (code)
        {
        case 2: return 1.0f;
        case 3: return s[c];
        case 4: return 1.0f - s[c];
        case 5: return sa;
        case 6: return 1.0f - sa;
        case 7: return da;
        case 8: return 1.0f - da;
        case 9: return d[c];
        case 10: return 1.0f - d[c];
        case 11: return std::min(sa, 1.0f - da);
        // Code 1, ZERO, ends here.
        default: return 0.0f;
        }
    };
    const int w = camera->frameBuffer->width, h = camera->frameBuffer->height;
    std::vector<uint32_t> expected(size_t(w) * size_t(h), 0xFF4080C0u);
    for (int row = 0; row < 2; ++row)
        for (int32_t code = kZero; code <= kSrcAlphaSat - row; ++code)
        {
            uint32_t colour = 0xFF000000u;
            for (int c = 0; c < 3; ++c)
            {
                // Example for the top row, code 5: red is 0xE0 weighted by alpha 0x99, so 224 *
                // 153 / 255 = 134.4, which rounds to 134.
                const float v = row ? d[c] * factor(code, c) : s[c] * factor(code, c);
                // Channel 0 is red and shifts by 16, green by 8 and blue by 0, on top of the
                // opaque alpha set above.
                colour |= uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)) << (16 - 8 * c);
            }
            const auto [x, y] = cell(code, row);
            FillExpected(expected, w, x, y, x + 16, y + 16, colour);
        }
    EXPECT_EQ(framecheck::CheckFrame("im2d_blend_factors", w, h, ReadOpaquePixels(camera->frameBuffer, w, h),
                                     expected, 2),
              "");
    DestroyCamera(camera);
}

TEST_F(D3D9Im2DDrawing, TheTexturedQuadLandsAtItsPlaceInTheSubRaster)
{
    Start();
    BeginSubRasterCamera();
    const Rgba black = {0, 0, 0, 255};
    ASSERT_EQ(Camera::Clear(mCamera, &black, kCameraClearImage | kCameraClearZ), mCamera);
    Raster* texture = SolidTexture(0xFF20C040);
    // RenderFast takes no target argument; the raster to draw into is set here and cleared again
    // after the draw.
    D3D9Raster::SetContext(nullptr, mCamera->frameBuffer, 0);
    const int32_t position[2] = {10, 10};
    ASSERT_EQ(D3D9Raster::RenderFast(texture, const_cast<int32_t*>(position), 0), 1);
    D3D9Raster::SetContext(nullptr, nullptr, 0);
    Camera::EndUpdate(mCamera);

    const int w = mParent->width, h = mParent->height;
    std::vector<uint32_t> expected(size_t(w) * size_t(h), 0xFF000000u);
    // Position (10, 10) plus the offset (100, 50) gives (110, 60). The texture is drawn at its own
    // size, so it ends at 110 + 16 = 126 and 60 + 8 = 68.
    FillExpected(expected, w, 110, 60, 126, 68, 0xFF20C040u);
    EXPECT_EQ(framecheck::CheckFrame("textured_quad_in_sub_raster", w, h, ReadOpaquePixels(mParent, w, h), expected, 2), "");
    Raster::Destroy(texture);
}

TEST_F(D3D9Im2DDrawing, ADestroyedStageRasterIsForgottenAndTheNextOneDrawsTextured)
{
    Start();
    ASSERT_EQ(D3D9Device::SetEngineRenderState(kRenderStateCullMode, D3DCULL_NONE), 1);
    Raster* first = SolidTexture(0xFFE02020);
    ASSERT_EQ(D3D9Device::SetEngineRenderState(kRenderStateTextureRaster, reinterpret_cast<intptr_t>(first)), 1);
    // Destroyed while still set as the texture raster, which is the case under test.
    Raster::Destroy(first);
    // Starts at -1 so that a 0 afterwards must have been written by the getter.
    intptr_t bound = -1;
    ASSERT_EQ(D3D9Device::GetEngineRenderState(kRenderStateTextureRaster, &bound), 1);
    EXPECT_EQ(bound, 0) << "the destroyed raster is no longer reported on stage 0";
    EXPECT_EQ(D3D9RenderState::GetStageRaster(0), nullptr);

    // Whatever address the next raster gets, binding it reaches the device.
    Raster* next = SolidTexture(0xFF3060E0);
    d3d9test::EnableCallLog(true);
    // The allocator may hand out the address of the destroyed raster again. If the driver still
    // remembered that address, it would take this call for a repeat and never send the new
    // texture.
    ASSERT_EQ(D3D9Device::SetEngineRenderState(kRenderStateTextureRaster, reinterpret_cast<intptr_t>(next)), 1);
    EXPECT_EQ(d3d9test::CountCalls("SetTexture"), 1u);
    BeginSubRasterCamera();
    const Rgba black = {0, 0, 0, 255};
    ASSERT_EQ(Camera::Clear(mCamera, &black, kCameraClearImage | kCameraClearZ), mCamera);
    // Written out in full because V sets both texture coordinates to 0; here they run from 0 to 1
    // across the quad.
    Im2DVertex quad[] = {{10, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {40, 10, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                         {40, 30, 0.5f, 1, 0xFFFFFFFF, 1, 1}, {10, 30, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
    const uint16_t six[] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(Record().im2DIndexedPrimitive(kIm2DTriList, quad, 4, six, 6), 1);
    Camera::EndUpdate(mCamera);

    const int w = mParent->width, h = mParent->height;
    std::vector<uint32_t> expected(size_t(w) * size_t(h), 0xFF000000u);
    FillExpected(expected, w, 110, 60, 140, 80, 0xFF3060E0u);
    EXPECT_EQ(framecheck::CheckFrame("stage_raster_after_destroy", w, h, ReadOpaquePixels(mParent, w, h), expected, 2), "");
    // Takes the raster off the stage before it is destroyed, so this test leaves no texture set.
    ASSERT_EQ(D3D9Device::SetEngineRenderState(kRenderStateTextureRaster, 0), 1);
    Raster::Destroy(next);
}

} // namespace
} // namespace d3d9driver
