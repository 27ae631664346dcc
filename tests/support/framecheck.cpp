// Frame checks for drawing tests: PNG output through libpng and a tolerant channel-wise comparison.
#include "framecheck.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace framecheck
{

// The folder comes from the HB_FRAMES_DIR macro, so the build has to define it as a string. The
// creation runs on each call and does nothing when the folder is already there.
std::string FramesDir()
{
    std::string dir = HB_FRAMES_DIR;
    std::error_code ignored;
    // The error_code overload reports failure without throwing. The error is dropped here because
    // a missing folder shows up as a failed fopen in SavePng.
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

bool SavePng(const std::string& name, int width, int height, const std::vector<uint32_t>& argb)
{
    // The product is taken in size_t so that large dimensions don't overflow int. A longer buffer
    // is accepted and its extra pixels are ignored.
    if (width <= 0 || height <= 0 || argb.size() < size_t(width) * size_t(height))
        return false;
    std::string path = FramesDir() + "/" + name + ".png";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Allocated before the setjmp, so a longjmp out of libpng does not skip the vector's
    // construction or destruction.
    std::vector<png_byte> row(size_t(width) * 4);
    // Set after the setjmp and read after a longjmp out of libpng: kept in memory.
    volatile bool ok = false;
    // With no error handlers given above, a libpng error jumps back here with a nonzero value. The
    // block is then skipped and control reaches the shared cleanup with ok still false.
    if (png && info && !setjmp(png_jmpbuf(png)))
    {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                uint32_t p = argb[size_t(y) * size_t(width) + size_t(x)];
                png_byte* out = &row[size_t(x) * 4];
                // Shifts give the R, G, B, A byte order PNG wants whatever the machine's
                // endianness: 0xFF102030 is written as 10 20 30 FF.
                out[0] = png_byte(p >> 16);
                out[1] = png_byte(p >> 8);
                out[2] = png_byte(p);
                // Most targets carry no alpha (X8R8G8B8): show them opaque.
                out[3] = png_byte(p >> 24);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // png_init_io only lends the FILE to libpng, so it is closed here on success and failure
    // alike.
    std::fclose(file);
    return ok;
}

Difference Compare(int width, int height, const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected,
                   int tolerance, bool compareAlpha)
{
    Difference result;
    size_t count = size_t(width) * size_t(height);
    if (actual.size() < count || expected.size() < count)
    {
        // A frame that is too short counts as wrong in every pixel; firstX and firstY stay -1
        // because no pixel was examined.
        result.mismatches = int(count);
        result.worst = 255;
        return result;
    }
    // Channel 0 is the lowest byte (blue) and channel 3 is alpha, so stopping at 3 leaves alpha
    // out.
    int channels = compareAlpha ? 4 : 3;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            uint32_t a = actual[size_t(y) * size_t(width) + size_t(x)];
            uint32_t e = expected[size_t(y) * size_t(width) + size_t(x)];
            int worst = 0;
            for (int c = 0; c < channels; ++c)
            {
                int d = std::abs(int((a >> (8 * c)) & 0xFF) - int((e >> (8 * c)) & 0xFF));
                worst = d > worst ? d : worst;
            }
            // Updated even within the tolerance, so a frame with no mismatches can still report a
            // nonzero worst.
            if (worst > result.worst)
                result.worst = worst;
            if (worst > tolerance)
            {
                // The count is zero only at the first mismatch, so the recorded position is the
                // topmost one, leftmost in its row.
                if (result.mismatches++ == 0)
                {
                    result.firstX = x;
                    result.firstY = y;
                    result.firstActual = a;
                    result.firstExpected = e;
                }
            }
        }
    }
    return result;
}

std::string CheckFrame(const std::string& name, int width, int height, const std::vector<uint32_t>& actual,
                       const std::vector<uint32_t>& expected, int tolerance, bool compareAlpha)
{
    // Targets without alpha read back 0 or undefined alpha: make the picture opaque unless alpha is compared.
    auto opaque = [&](const std::vector<uint32_t>& frame) {
        // Works on a copy: only the saved picture is made opaque, while Compare gets the caller's
        // pixels.
        std::vector<uint32_t> out(frame);
        if (!compareAlpha)
            for (uint32_t& p : out)
                p |= 0xFF000000u;
        return out;
    };
    std::string failure;
    if (!SavePng(name, width, height, opaque(actual)))
        failure = "could not write " + name + ".png; ";
    Difference d = Compare(width, height, actual, expected, tolerance, compareAlpha);
    // A matching frame still returns a non-empty text if its PNG could not be written.
    if (d.mismatches == 0)
        return failure;
    SavePng(name + "_expected", width, height, opaque(expected));
    char text[256];
    std::snprintf(text, sizeof text,
                  "%d pixels beyond tolerance %d (worst %d); first at (%d,%d): got %08X, expected %08X", d.mismatches,
                  tolerance, d.worst, d.firstX, d.firstY, unsigned(d.firstActual), unsigned(d.firstExpected));
    return failure + text;
}

std::vector<uint32_t> EdgeTolerantReference(int width, int height, const std::vector<uint32_t>& actual,
                                            const std::function<uint32_t(float, float)>& colourAt,
                                            const std::vector<float>& offsets)
{
    // Negative sizes become zero, giving an empty result instead of a huge allocation.
    const size_t count = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
    std::vector<uint32_t> expected(count);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            const uint32_t centre = colourAt(x + 0.5f, y + 0.5f);
            bool edge = false;
            for (float dx : offsets)
                for (float dy : offsets)
                    edge = edge || colourAt(x + 0.5f + dx, y + 0.5f + dy) != centre;
            // With a colour change at x = 3 and offsets -1, 0, 1, pixel 2 (centre 2.5) samples 3.5
            // and is an edge, while pixel 1 reaches only 2.5 and keeps its centre colour.
            expected[i] = edge && i < actual.size() ? actual[i] : centre;
        }
    return expected;
}

} // namespace framecheck
