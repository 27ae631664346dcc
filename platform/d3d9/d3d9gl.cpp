// The OpenGL 3.3 core backing of our Direct3D 9 layer: SDL windows and contexts, textures and their uploads and
// read-backs, clears, blits, presentation and buffer objects. The only file that talks to SDL.
#define GL_GLEXT_PROTOTYPES 1
#include "d3d9_local.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace d3d9
{
namespace
{

// Set once both SDL's video subsystem and the OpenGL library are up, and not cleared again. A
// failed start leaves it false, so the next call to glStartVideo tries afresh.
bool sVideoStarted = false;
// Running total over the life of the process, shared by all contexts. Nothing resets it, so a
// caller interested in one stretch of work has to compare two readings.
UINT sGlErrors = 0;

#ifdef NDEBUG
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

/// Counts OpenGL errors so tests can insist on none; prints them when HB_D3D9_DEBUG is set. glGetError waits
/// for the driver, so release builds ask only when a test has switched the checks on.
void check(const char* where)
{
    // In a debug build this condition is false whatever the hook says, so the checks run there
    // unconditionally.
    if (!kDebugBuild && !gHooks.glChecks)
        return;
    // OpenGL can hold several error flags at once and returns one per call, so the queue is
    // drained until it reports none. An error left behind would be blamed on the next place that
    // checks.
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
    {
        ++sGlErrors;
        if (std::getenv("HB_D3D9_DEBUG"))
            std::fprintf(stderr, "d3d9: OpenGL error 0x%x in %s\n", error, where);
    }
}

GLenum bindTarget(const GlImage& image)
{
    return image.target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
}

// Picks the storage format for a texture. The choice must agree with the way glUpload delivers the
// pixels: an Upload::Float format is sent as four floats, a palette format as expanded RGBA bytes,
// and a compressed format as raw blocks or decoded RGBA depending on the same s3tc flag.
GLenum internalFormat(const GlContext& context, const FormatInfo& format)
{
    switch (format.upload)
    {
    case Upload::Direct:
    case Upload::Depth:
        return format.glInternal;
    case Upload::Float:
        return GL_RGBA32F;
    case Upload::Compressed:
        return context.s3tc ? format.glInternal : GL_RGBA8;
    case Upload::Rgba8:
    case Upload::Palette:
        break;
    }
    return GL_RGBA8;
}

// Attaches one level of one image to the framebuffer bound at the given target. A null image
// detaches whatever was there, since texture 0 means no attachment and the texture target is then
// ignored.
void attach(GLenum framebuffer, GLenum attachment, const GlImage* image)
{
    if (image)
        glFramebufferTexture2D(framebuffer, attachment, image->target, image->texture, image->level);
    else
        glFramebufferTexture2D(framebuffer, attachment, GL_TEXTURE_2D, 0, 0);
}

// Replaces the depth attachment, and the stencil attachment with it. Both points are emptied
// first, because attaching a depth-only image sets the depth point alone and would leave the
// stencil of an earlier image in place beside it.
void attachDepth(GLenum framebuffer, const GlImage* image, bool stencil)
{
    attach(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, nullptr);
    if (image)
        attach(framebuffer, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, image);
}

} // namespace

// Reports the errors that check has collected so far. An error raised since the last check is
// still waiting in OpenGL and is not in this number.
UINT glErrorCount()
{
    return sGlErrors;
}

// Makes the file's private check available to the rest of the layer, under the same conditions for
// when it runs and prints.
void glCheck(const char* where)
{
    check(where);
}

// ---- Video, windows and contexts ------------------------------------------------------------------------------

// The video subsystem and the OpenGL driver stay loaded once started, for the life of the process: unloading
// the driver with the last device and loading it again for the next is slow and strands the driver's memory.
bool glStartVideo()
{
    if (sVideoStarted)
        return true;
    // The two steps succeed or fail together: if the OpenGL library cannot be loaded, the
    // subsystem reference taken here is given back, so repeated failures do not pile up
    // references.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    if (SDL_GL_LoadLibrary(nullptr) != 0)
    {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    sVideoStarted = true;
    return true;
}

// The Win32 layer owns the SDL window behind a window handle; a handle without one (the scripted window system,
// or no window at all) makes the device render into a hidden window of its own.
void* glWindowForHandle(HWND window)
{
    return Win32GetNativeWindow(window);
}

// Gives the size of the client area in pixels. With a native window that is the drawable size,
// which on a high-density display can exceed the window size in screen units; without one the
// adapter configuration supplies the numbers.
void glClientSize(HWND window, const d3d9test::AdapterConfig& adapter, UINT* width, UINT* height)
{
    if (SDL_Window* sdlWindow = static_cast<SDL_Window*>(glWindowForHandle(window)))
    {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(sdlWindow, &w, &h);
        *width = UINT(std::max(w, 0));
        *height = UINT(std::max(h, 0));
        return;
    }
    *width = adapter.clientWidth;
    *height = adapter.clientHeight;
}

// Describes the desktop of the first display. It returns false and leaves the mode untouched when
// video has not been started or SDL cannot answer.
bool glDesktopMode(D3DDISPLAYMODE* mode)
{
    SDL_DisplayMode desktop;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDesktopDisplayMode(0, &desktop) != 0)
        return false;
    mode->Width = UINT(desktop.w);
    mode->Height = UINT(desktop.h);
    mode->RefreshRate = UINT(desktop.refresh_rate);
    // Just a 16-bit desktop is reported as R5G6B5. SDL counts 24 bits for a desktop pixel with an
    // unused fourth byte, so testing for 32 would miss it; the remaining depths are all reported
    // as X8R8G8B8.
    mode->Format = SDL_BITSPERPIXEL(desktop.format) == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
    return true;
}

// Opens a 3.3 core context on the native window of the handle, or on a hidden window created here,
// and leaves it current on success. The fields of out are filled in step by step, so that a
// failure after the context exists can be undone by glClose.
bool glOpen(HWND window, UINT width, UINT height, GlContext& out)
{
    // SDL reads these attributes when it creates a window or a context, so they have to be set
    // before either call below.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Back buffers and depth surfaces are textures of our own; the window needs colour only.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    SDL_Window* sdlWindow = static_cast<SDL_Window*>(glWindowForHandle(window));
    // Decides who destroys the window. One that belongs to the Win32 layer must outlive this
    // context, so both the failure path below and glClose look at this flag first.
    out.ownsWindow = sdlWindow == nullptr;
    if (!sdlWindow)
        sdlWindow = SDL_CreateWindow("d3d9", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, int(std::max(width, 1u)),
                                     int(std::max(height, 1u)), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!sdlWindow)
        return false;
    SDL_GLContext context = SDL_GL_CreateContext(sdlWindow);
    if (!context)
    {
        if (out.ownsWindow)
            SDL_DestroyWindow(sdlWindow);
        return false;
    }
    // Stored before the version test, because glClose does nothing when the context field is null
    // and would then leak both objects.
    out.window = sdlWindow;
    out.context = context;
    SDL_GL_MakeCurrent(sdlWindow, context);

    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Compares the version as one number: 3.3 gives 33 and passes, 4.1 gives 41 and passes, 3.2
    // gives 32 and is refused.
    if (major * 10 + minor < 33)
    {
        glClose(out);
        return false;
    }
    // Settles for the life of the context whether DXT data is stored as it is or decoded to RGBA.
    // internalFormat, glNewTexture and glUpload all consult this flag and must reach the same
    // answer for a texture.
    out.s3tc = SDL_GL_ExtensionSupported("GL_EXT_texture_compression_s3tc");
    // Three framebuffers with separate roles: glClearTarget attaches its targets to drawFbo,
    // read-backs and the source side of blits use readFbo, and the destination of glBlit uses
    // copyFbo. A blit therefore leaves the attachments of drawFbo alone.
    GLuint fbos[3];
    glGenFramebuffers(3, fbos);
    out.drawFbo = fbos[0];
    out.readFbo = fbos[1];
    out.copyFbo = fbos[2];
    // Rows are handed over without padding. Under OpenGL's default alignment of 4, a row of three
    // 16-bit pixels, 6 bytes long, would be taken to be 8 bytes and the following rows would be
    // read from the wrong place.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    check("open");
    return true;
}

// Undoes glOpen. The structure is reset at the end, so closing it a second time returns at the
// first test.
void glClose(GlContext& context)
{
    if (!context.context)
        return;
    // Framebuffer names belong to a context, so this one must be current for the deletion to reach
    // its own objects and not those of another device.
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(context.window), static_cast<SDL_GLContext>(context.context));
    GLuint fbos[3] = {context.drawFbo, context.readFbo, context.copyFbo};
    glDeleteFramebuffers(3, fbos);
    // The context is released from the thread before it is deleted, and the window goes last
    // because the context was current on it. No context is current afterwards; a caller with
    // another device has to make that one current itself.
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context.context));
    if (context.ownsWindow)
        SDL_DestroyWindow(static_cast<SDL_Window*>(context.window));
    context = GlContext{};
}

void glMakeCurrent(const GlContext& context)
{
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(context.window), static_cast<SDL_GLContext>(context.context));
}

// Follows a change of back buffer size with the hidden window. A window owned by the Win32 layer
// is left alone, and a zero dimension becomes 1, as in glOpen.
void glResizeOwnWindow(GlContext& context, UINT width, UINT height)
{
    if (context.ownsWindow && context.window)
        SDL_SetWindowSize(static_cast<SDL_Window*>(context.window), int(std::max(width, 1u)),
                          int(std::max(height, 1u)));
}

// Applies to the context that is current at the time of the call. Immediate presentation turns
// waiting off, and the other intervals all map to a wait of one refresh.
void glSetSwapInterval(UINT presentationInterval)
{
    // Best effort: an offscreen or adaptive driver may refuse, which changes nothing the device reports.
    SDL_GL_SetSwapInterval(presentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
}

// ---- Textures -----------------------------------------------------------------------------------------------------

uint32_t glNewTexture(const GlContext& context, const FormatInfo& format, UINT width, UINT height, UINT levels,
                      bool cube)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    glBindTexture(target, texture);
    GLenum internal = internalFormat(context, format);
    bool compressed = format.compressed && context.s3tc;
    // No pixels are passed, yet OpenGL still checks that the pixel format suits the internal
    // format. A depth texture described as RGBA would be refused, so depth formats give their own
    // pair.
    GLenum pixelFormat = format.upload == Upload::Depth ? format.glFormat : GL_RGBA;
    GLenum pixelType = format.upload == Upload::Depth ? format.glType : GL_UNSIGNED_BYTE;
    for (UINT face = 0; face < (cube ? 6u : 1u); ++face)
    {
        GLenum imageTarget = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
        for (UINT level = 0; level < levels; ++level)
        {
            // Dimensions halve per level and stop at 1. A 256 by 16 texture has 8 by 0 after five
            // shifts, so its level 5 is stored as 8 by 1.
            GLsizei w = GLsizei(std::max(width >> level, 1u)), h = GLsizei(std::max(height >> level, 1u));
            if (compressed)
                glCompressedTexImage2D(imageTarget, GLint(level), internal, w, h, 0,
                                       GLsizei(rowBytes(format, UINT(w)) * rowCount(format, UINT(h))), nullptr);
            else
                glTexImage2D(imageTarget, GLint(level), GLint(internal), w, h, 0, pixelFormat, pixelType, nullptr);
        }
    }
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // Without this limit OpenGL expects a chain down to 1 by 1 and treats a texture with fewer
    // levels as incomplete when it is sampled with mipmaps.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(levels) - 1);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The swizzle rearranges channels when a shader samples the texture; the stored texels are
    // unaffected. That is why glReadTexels has to apply it by hand.
    if (format.swizzled())
    {
        GLint swizzle[4] = {format.swizzle[0], format.swizzle[1], format.swizzle[2], format.swizzle[3]};
        glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    check("new texture");
    return texture;
}

// Accepts 0 as no texture and does nothing.
void glDeleteTexture(uint32_t texture)
{
    if (texture)
    {
        GLuint name = texture;
        glDeleteTextures(1, &name);
    }
}

// Copies a rectangle of Direct3D pixels into one image, converting where OpenGL cannot take the
// format directly. bits points at the first pixel or block of the rectangle, not of the level, and
// pitch is the distance in bytes between source rows, or between rows of blocks for compressed
// formats. An empty rectangle is ignored.
void glUpload(const GlContext& context, const GlImage& image, const FormatInfo& format, const RECT& rect,
              const BYTE* bits, UINT pitch, const PALETTEENTRY* palette)
{
    UINT width = UINT(rect.right - rect.left), height = UINT(rect.bottom - rect.top);
    if (width == 0 || height == 0)
        return;
    glBindTexture(bindTarget(image), image.texture);
    std::vector<BYTE> packed;
    GLenum pixelFormat = GL_RGBA, pixelType = GL_UNSIGNED_BYTE;

    // Runs a converter over the rectangle, reading with the source pitch and writing tightly
    // packed pixels of outBytes each. The sizes are widened to size_t before multiplying so that
    // large images do not overflow 32 bits.
    auto eachPixel = [&](size_t outBytes, auto&& convert)
    {
        packed.resize(size_t(width) * height * outBytes);
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                convert(bits + size_t(y) * pitch + size_t(x) * format.bytes,
                        packed.data() + (size_t(y) * width + x) * outBytes);
    };

    switch (format.upload)
    {
    case Upload::Direct:
    case Upload::Depth:
    {
        pixelFormat = format.glFormat;
        pixelType = format.glType;
        UINT row = rowBytes(format, width);
        if (pitch == row)
        {
            // Rows already follow each other: no repacking.
            glTexSubImage2D(image.target, image.level, rect.left, rect.top, GLsizei(width), GLsizei(height),
                            pixelFormat, pixelType, bits);
            check("upload");
            return;
        }
        // The source rows have padding, which has to be dropped. Three 16-bit pixels with a pitch
        // of 8 give a row of 6 bytes, so row 1 is copied from offset 8 to offset 6.
        packed.resize(size_t(row) * height);
        for (UINT y = 0; y < height; ++y)
            std::memcpy(packed.data() + size_t(y) * row, bits + size_t(y) * pitch, row);
        break;
    }
    case Upload::Rgba8:
        eachPixel(4,
                  [&](const BYTE* in, BYTE* out)
                  {
                      float rgba[4];
                      format.decode(in, rgba);
                      // Clamping comes before the conversion because a value outside 0 to 1 would
                      // wrap in a byte. Rounding is to nearest: 0.5 becomes 127.5 and is stored as
                      // 128.
                      for (int i = 0; i < 4; ++i)
                          out[i] = BYTE(std::lround(std::clamp(rgba[i], 0.0f, 1.0f) * 255.0f));
                  });
        break;
    // Keeps the decoded values as floats without clamping, which matches the GL_RGBA32F storage
    // chosen by internalFormat. One pixel is 16 bytes.
    case Upload::Float:
        eachPixel(16,
                  [&](const BYTE* in, BYTE* out)
                  {
                      float rgba[4];
                      format.decode(in, rgba);
                      std::memcpy(out, rgba, sizeof(rgba));
                  });
        pixelType = GL_FLOAT;
        break;
    case Upload::Palette:
        eachPixel(4,
                  [&](const BYTE* in, BYTE* out)
                  {
                      // The first byte is the palette index. Without a palette the colour is black
                      // and the entry opaque. A8P8 carries its own alpha in the second byte, while
                      // the other palette format takes alpha from the peFlags field of the entry.
                      PALETTEENTRY entry = palette ? palette[in[0]] : PALETTEENTRY{0, 0, 0, 0xFF};
                      out[0] = entry.peRed;
                      out[1] = entry.peGreen;
                      out[2] = entry.peBlue;
                      out[3] = format.format == D3DFMT_A8P8 ? in[1] : entry.peFlags;
                  });
        break;
    case Upload::Compressed:
    {
        UINT blockRows = rowCount(format, height), row = rowBytes(format, width);
        // With driver support the blocks go over unchanged, with row padding removed. OpenGL then
        // wants the rectangle to start on a multiple of 4 texels, and its size to be a multiple of
        // 4 unless it reaches the edge of the level.
        if (context.s3tc)
        {
            packed.resize(size_t(row) * blockRows);
            for (UINT y = 0; y < blockRows; ++y)
                std::memcpy(packed.data() + size_t(y) * row, bits + size_t(y) * pitch, row);
            glCompressedTexSubImage2D(image.target, image.level, rect.left, rect.top, GLsizei(width), GLsizei(height),
                                      format.glInternal, GLsizei(packed.size()), packed.data());
            check("compressed upload");
            return;
        }
        packed.resize(size_t(width) * height * 4);
        BYTE texels[64];
        // Without driver support the blocks are decoded into the RGBA8 storage. format.bytes is
        // the size of one block here, so row / format.bytes is the number of blocks across.
        for (UINT by = 0; by < blockRows; ++by)
            for (UINT bx = 0; bx < row / format.bytes; ++bx)
            {
                decodeDxtBlock(format.format, bits + size_t(by) * pitch + size_t(bx) * format.bytes, texels);
                for (UINT t = 0; t < 16; ++t)
                {
                    // Places texel t of the block within the rectangle. For block 1 of the first
                    // row, t = 6 gives x = 6 and y = 1; in a rectangle 6 texels wide that lies
                    // past the edge, and the test below drops it.
                    UINT x = bx * 4 + t % 4, y = by * 4 + t / 4;
                    if (x < width && y < height)
                        std::memcpy(packed.data() + (size_t(y) * width + x) * 4, texels + 4 * t, 4);
                }
            }
        break;
    }
    }
    glTexSubImage2D(image.target, image.level, rect.left, rect.top, GLsizei(width), GLsizei(height), pixelFormat,
                    pixelType, packed.data());
    check("upload");
}

// Reads a rectangle of an image back into Direct3D memory, in the layout of its format. The row
// pitch of the destination is respected, so padding bytes between rows keep their contents.
void glReadImage(const GlContext& context, const GlImage& image, const FormatInfo& format, const RECT& rect, BYTE* bits,
                 UINT pitch)
{
    UINT width = UINT(rect.right - rect.left), height = UINT(rect.bottom - rect.top);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, context.readFbo);
    if (format.depth)
    {
        attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
        attachDepth(GL_READ_FRAMEBUFFER, &image, format.stencil);
        // Depth rows are read one at a time because pitch is in bytes and may include padding,
        // while a single read would pack the rows together.
        for (UINT y = 0; y < height; ++y)
            glReadPixels(rect.left, rect.top + GLint(y), GLsizei(width), 1, GL_DEPTH_COMPONENT, format.glType,
                         bits + size_t(y) * pitch);
    }
    else
    {
        attachDepth(GL_READ_FRAMEBUFFER, nullptr, false);
        attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, &image);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        // Colour is read as floats and then encoded pixel by pixel, so one path serves the
        // different colour layouts. The texture's swizzle plays no part, as glReadPixels returns
        // what the attachment stores.
        std::vector<float> rgba(size_t(width) * height * 4);
        glReadPixels(rect.left, rect.top, GLsizei(width), GLsizei(height), GL_RGBA, GL_FLOAT, rgba.data());
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                format.encode(&rgba[(size_t(y) * width + x) * 4], bits + size_t(y) * pitch + size_t(x) * format.bytes);
    }
    // Deleting a texture detaches it from the framebuffers bound at that moment and from no
    // others. Emptying readFbo here keeps it from holding on to an image that is deleted later.
    attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
    attachDepth(GL_READ_FRAMEBUFFER, nullptr, false);
    check("read image");
}

// Fills the levels above the base from level 0, up to the maximum level set by glNewTexture. Cube
// maps get this for their six faces at once. The texture stays bound.
void glGenerateMips(uint32_t texture, bool cube)
{
    GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    glBindTexture(target, texture);
    glGenerateMipmap(target);
    check("generate mips");
}

// Reads a whole level as RGBA floats in the form a shader would sample them. width and height must
// be the true size of that level, because glGetTexImage writes the entire image whatever buffer
// size was chosen here. Depth formats return false and leave rgba untouched.
bool glReadTexels(const GlImage& image, const FormatInfo& format, UINT width, UINT height, std::vector<float>& rgba)
{
    if (format.depth)
        return false;
    glBindTexture(bindTarget(image), image.texture);
    std::vector<float> raw(size_t(width) * height * 4);
    glGetTexImage(image.target, image.level, GL_RGBA, GL_FLOAT, raw.data());
    // The result goes to a second array because the swizzle reads channels of the same texel that
    // an update in place would already have overwritten.
    rgba.resize(raw.size());
    for (size_t i = 0; i < raw.size(); i += 4)
        for (int c = 0; c < 4; ++c)
        {
            float value = raw[i + size_t(c)];
            // Repeats the texture's swizzle on the raw texel. With red, red, red, one, a stored
            // (0.5, 0, 0, 0) comes out as (0.5, 0.5, 0.5, 1). Formats without a swizzle take the
            // default branch and keep their value.
            switch (format.swizzled() ? format.swizzle[c] : -1)
            {
            case GL_RED:
                value = raw[i];
                break;
            case GL_GREEN:
                value = raw[i + 1];
                break;
            case GL_BLUE:
                value = raw[i + 2];
                break;
            case GL_ALPHA:
                value = raw[i + 3];
                break;
            case GL_ZERO:
                value = 0;
                break;
            case GL_ONE:
                value = 1;
                break;
            default:
                break;
            }
            rgba[i + size_t(c)] = value;
        }
    check("read texels");
    return true;
}

// ---- Clears, blits, presentation ------------------------------------------------------------------------------

void glClearTarget(GlContext& context, const GlTarget& target, const RECT& rect, DWORD flags, const float colour[4],
                   float z, DWORD stencil)
{
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, context.drawFbo);
    GLenum buffers[4];
    GLsizei count = 0;
    for (int i = 0; i < 4; ++i)
    {
        attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + GLenum(i), target.colour[i]);
        // An empty slot becomes GL_NONE so that the later ones keep their positions. With targets
        // in slots 0 and 2, the list is attachment 0, none, attachment 2, and count is 3.
        buffers[i] = target.colour[i] ? GL_COLOR_ATTACHMENT0 + GLenum(i) : GL_NONE;
        if (target.colour[i])
            count = i + 1;
    }
    attachDepth(GL_DRAW_FRAMEBUFFER, target.depth, target.depthHasStencil);
    // With no colour target at all, one GL_NONE entry is passed, which turns colour output off for
    // a depth-only clear.
    glDrawBuffers(std::max<GLsizei>(count, 1), buffers);

    // glClear ignores the viewport but respects the scissor, so the scissor is what confines the
    // clear to the rectangle.
    glEnable(GL_SCISSOR_TEST);
    glScissor(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    GLbitfield mask = 0;
    if ((flags & D3DCLEAR_TARGET) && count > 0)
    {
        // Clears also obey the write masks, which may still be off from an earlier draw. The depth
        // and stencil branches open their masks for the same reason.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(colour[0], colour[1], colour[2], colour[3]);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & D3DCLEAR_ZBUFFER) && target.depth)
    {
        glDepthMask(GL_TRUE);
        glClearDepth(z);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & D3DCLEAR_STENCIL) && target.depthHasStencil)
    {
        glStencilMask(0xFF);
        glClearStencil(GLint(stencil & 0xFF));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // Undrawn (a test hook), the clear is set up and not sent, as a draw is.
    if (mask && !gHooks.undrawn)
        glClear(mask);
    glDisable(GL_SCISSOR_TEST);
    // The framebuffer, scissor, write masks and draw buffers were changed directly, so the flag
    // records that the context's OpenGL state is no longer what was last set up for drawing.
    // glBlit and glPresent set it for the same reason.
    context.stateDirty = true;
    check("clear");
}

// Copies a rectangle between two images, scaling if the sizes differ. Both images keep the top row
// first, so no flip is needed. The depth path asks for identical formats on the two sides, as
// OpenGL does for depth and stencil blits.
void glBlit(GlContext& context, const GlImage& source, const RECT& sourceRect, const GlImage& dest,
            const RECT& destRect, bool depth, bool linear)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, context.readFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, context.copyFbo);
    GLbitfield mask = GL_COLOR_BUFFER_BIT;
    if (depth)
    {
        attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
        attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
        // Both sides share one format, so stencil goes along whenever the format has it.
        GLint stencilBits = 0;
        // The level query works on the bound texture, so the source is bound before its stencil
        // size is read.
        glBindTexture(bindTarget(source), source.texture);
        glGetTexLevelParameteriv(source.target, source.level, GL_TEXTURE_STENCIL_SIZE, &stencilBits);
        attachDepth(GL_READ_FRAMEBUFFER, &source, stencilBits > 0);
        attachDepth(GL_DRAW_FRAMEBUFFER, &dest, stencilBits > 0);
        mask = GL_DEPTH_BUFFER_BIT | (stencilBits > 0 ? GL_STENCIL_BUFFER_BIT : 0);
        // There is no colour attachment in this case. OpenGL 3.3 counts a framebuffer as
        // incomplete when its draw or read buffer names an empty attachment, so both are set to
        // none.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    else
    {
        attachDepth(GL_READ_FRAMEBUFFER, nullptr, false);
        attachDepth(GL_DRAW_FRAMEBUFFER, nullptr, false);
        attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, &source);
        attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, &dest);
        // The choice of read and draw buffer is stored in the framebuffer object, so a depth blit
        // before this one would have left both at none.
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    // The scissor test also cuts off blits, and a leftover rectangle would clip the copy.
    glDisable(GL_SCISSOR_TEST);
    // OpenGL rejects linear filtering when depth or stencil is part of the blit, so depth falls
    // back to nearest even when linear was asked for.
    glBlitFramebuffer(sourceRect.left, sourceRect.top, sourceRect.right, sourceRect.bottom, destRect.left, destRect.top,
                      destRect.right, destRect.bottom, mask, linear && !depth ? GL_LINEAR : GL_NEAREST);
    attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
    attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
    attachDepth(GL_READ_FRAMEBUFFER, nullptr, false);
    attachDepth(GL_DRAW_FRAMEBUFFER, nullptr, false);
    context.stateDirty = true;
    check("blit");
}

// Shows the back buffer in a window, stretched to the whole drawable area. The window may differ
// from the one the context was opened with; the context is then moved to it for the swap and moved
// back afterwards. A null window makes the call do nothing.
void glPresent(GlContext& context, void* window, const GlImage& backBuffer, UINT width, UINT height)
{
    if (!window)
        return;
    SDL_Window* sdlWindow = static_cast<SDL_Window*>(window);
    if (window != context.window)
        SDL_GL_MakeCurrent(sdlWindow, static_cast<SDL_GLContext>(context.context));
    int drawableWidth = 0, drawableHeight = 0;
    SDL_GL_GetDrawableSize(sdlWindow, &drawableWidth, &drawableHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, context.readFbo);
    attachDepth(GL_READ_FRAMEBUFFER, nullptr, false);
    attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, &backBuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Linear filtering is used just for a real stretch. At equal size each pixel maps to one
    // pixel, and nearest copies it exactly.
    bool sameSize = int(width) == drawableWidth && int(height) == drawableHeight;
    // Our images keep the top row first; the window's first row is its bottom. Undrawn (a test
    // hook), the window is left as it was, as the back buffer is.
    if (!gHooks.undrawn)
        glBlitFramebuffer(0, 0, GLint(width), GLint(height), 0, drawableHeight, drawableWidth, 0, GL_COLOR_BUFFER_BIT,
                          sameSize ? GL_NEAREST : GL_LINEAR);
    attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
    SDL_GL_SwapWindow(sdlWindow);
    if (window != context.window)
        glMakeCurrent(context);
    context.stateDirty = true;
    check("present");
}

// ---- Buffers ------------------------------------------------------------------------------------------------------

// Buffer transfers go through the copy-write binding so that no vertex-array state is disturbed.
uint32_t glNewBuffer(UINT size)
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(size), nullptr, GL_DYNAMIC_DRAW);
    check("new buffer");
    return buffer;
}

void glDeleteBuffer(uint32_t buffer)
{
    if (buffer)
    {
        GLuint name = buffer;
        glDeleteBuffers(1, &name);
    }
}

// Writes size bytes at offset. With orphan set, the whole store is first replaced, so a draw still
// reading the old one need not be waited for. The rest of the contents is then undefined: writing
// 64 bytes at offset 128 of a 4096-byte buffer leaves just bytes 128 to 191 defined.
void glBufferWrite(uint32_t buffer, UINT offset, UINT size, const BYTE* data, bool orphan, UINT fullSize)
{
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    // Undrawn (a test hook), a discard writes in place (OpenGL orders the write after any draw still
    // reading the buffer): a new store at each discard costs the software rasteriser an allocation
    // of the whole buffer, which frames nobody reads need not pay.
    if (orphan && !gHooks.undrawn)
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(fullSize), nullptr, GL_DYNAMIC_DRAW);
    // A size of zero is allowed and skips the copy, yet the discard above still takes place.
    if (size)
        glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(size), data);
    check("buffer write");
}

// Reads from the start of the buffer; out must have room for size bytes. The call waits until
// earlier OpenGL commands that write to the buffer have finished.
void glBufferRead(uint32_t buffer, UINT size, BYTE* out)
{
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    glGetBufferSubData(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(size), out);
    check("buffer read");
}

} // namespace d3d9
