// The draw-time half of our Direct3D 9 layer: the program cache keyed by fixed-function state, the uniform
// block, samplers, targets and raster state, all applied from the device's dirty bits through a shadow of
// OpenGL state so that only what changed reaches OpenGL.
#define GL_GLEXT_PROTOTYPES 1
#include "d3d9pipeline_local.h"
#include "d3d9shadertranslate_local.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace d3d9
{

// One linked program and the facts about it that a draw needs. The program map owns it through a
// unique_ptr, so the plain pointers kept for the last and the previous program stay good while the
// map grows. A set-up that could not be built is stored as well, with a zero name.
struct Program
{
    // Zero when a shader text was empty, did not compile or did not link. draw() then returns
    // false, and because the entry stays in the cache the same set-up is not compiled again for
    // the next draw.
    GLuint program = 0;
    /// The attribute location each vertex input feeds, -1 when the program reads none: the input's own number
    /// for fixed-function programs, the v register a vertex shader declared for it otherwise.
    std::array<int8_t, AttrCount> location{};
    GLint pixelConstants = -1;  ///< uPsConst, when a pixel shader is translated
    // Uniform values live in the program object, so each program remembers how far it has got.
    // forgetPixelConstants puts this back to zero to have the constants sent again.
    uint64_t psConstSerial = 0; ///< the device's pixel-constant serial this program was last sent
    // Filled once, when the program is built, so that draw() can pass over applyTextures with a
    // single test. Textures on stages 0 and 2 give 1 | 4 = 5.
    uint8_t texturedStages = 0; ///< the stages of its key that sample a texture, one bit each
};

namespace
{

// Reaches OpenGL only when the constructor found one of the mirror-clamp extensions; addressMode
// falls back on plain mirrored repeat otherwise.
constexpr GLenum kMirrorClampToEdge = 0x8743;
constexpr GLenum kMaxAnisotropy = 0x84FE;
constexpr GLuint kScratchUnit = 15; ///< transfers bind their textures here, never on a unit a draw samples
// 4,194,304 bytes. reserve() and stream() double the ring from here until a request fits, and it
// does not shrink again.
constexpr uint64_t kRingStart = 4u << 20;
/// The least relative offset and binding stride an OpenGL 4.3 driver takes.
constexpr uint32_t kMaxRelativeOffset = 2047;
// One stream or element past either limit sends the whole draw through attribute pointers instead
// of binding points; the two ways are not mixed within a draw.
constexpr UINT kMaxBindingStride = 2048;

// The platform passes float-valued states as the bit pattern inside a DWORD, so the value has to
// be reinterpreted and not converted: 0x3F800000 becomes 1.0, where a cast would give 1065353216.
// memcpy does this without breaking the aliasing rules.
float floatOf(DWORD bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void colour(D3DCOLOR argb, float out[4])
{
    colourToFloats(argb, out);
}

void copy4(const D3DCOLORVALUE& c, float out[4])
{
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

/// Row-vector product a x b of the platform's matrices.
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    // With row vectors the left matrix acts first, so a world-view matrix is multiply(world,
    // view). Swapping the arguments would apply the view before the world.
    D3DMATRIX out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return out;
}

// Inverts through cofactors: inv holds the transposed cofactor matrix, which is then divided by
// the determinant. It returns false for a determinant of exactly zero and leaves out untouched, so
// callers supply their own fallback. Because out is written last, it may be the same matrix as in.
bool invert(const D3DMATRIX& in, D3DMATRIX& out)
{
    const float* m = &in.m[0][0];
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // Expands along the first row using cofactors already computed. For a scale by 2 on three axes
    // inv[0] is 2 * 2 * 1 = 4 and the determinant 2 * 4 = 8, so the first element of the inverse
    // comes out as 4 / 8 = 0.5.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f)
        return false;
    for (int i = 0; i < 16; ++i)
        (&out.m[0][0])[i] = inv[i] / det;
    return true;
}

/// Transforms a row vector by a matrix.
void transformRow(const float v[4], const D3DMATRIX& m, float out[4])
{
    // The input is read again for each column, so out must not be the same array as v. A w of 1 in
    // v picks up the matrix's translation row and a w of 0 leaves it out, which is how light
    // positions and directions are told apart.
    for (int c = 0; c < 4; ++c)
        out[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + v[3] * m.m[3][c];
}

// Works on x, y and z and leaves w alone. A zero vector stays zero, as dividing by its length
// would fill the uniform block with NaN.
void normalise3(float v[4])
{
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= length;
}

// Both enumerations list the eight comparisons in the same order, from never to always, so an
// offset is enough: D3DCMP_LESSEQUAL is 4, and GL_NEVER + 3 is GL_LEQUAL. Values outside the
// range, zero among them, pass everything.
GLenum compareFunc(DWORD func)
{
    return func >= D3DCMP_NEVER && func <= D3DCMP_ALWAYS ? GL_NEVER + (func - D3DCMP_NEVER) : GL_ALWAYS;
}

// Maps one factor for one side. The BOTH* values are handled by blendPair when they come as the
// source; as a destination they end in the default, GL_ONE, like other unlisted values.
GLenum blendFactor(DWORD blend)
{
    switch (blend)
    {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_ONE:
        return GL_ONE;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    // The constant colour these two factors read is the one applyRasterState sends with
    // glBlendColor from D3DRS_BLENDFACTOR.
    case D3DBLEND_BLENDFACTOR:
        return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
        return GL_ONE;
    }
}

/// Source and destination factors; the BOTH* values set both sides from the source state.
void blendPair(DWORD source, DWORD dest, GLenum& glSource, GLenum& glDest)
{
    // The destination state is ignored here: one source value decides both factors, so it has to
    // be tested before the two sides are mapped separately.
    if (source == D3DBLEND_BOTHSRCALPHA)
    {
        glSource = GL_SRC_ALPHA;
        glDest = GL_ONE_MINUS_SRC_ALPHA;
        return;
    }
    if (source == D3DBLEND_BOTHINVSRCALPHA)
    {
        glSource = GL_ONE_MINUS_SRC_ALPHA;
        glDest = GL_SRC_ALPHA;
        return;
    }
    glSource = blendFactor(source);
    glDest = blendFactor(dest);
}

GLenum blendOp(DWORD op)
{
    switch (op)
    {
    case D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
        return GL_MIN;
    case D3DBLENDOP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

// The names cross over between the two APIs: the platform's plain INCR wraps while OpenGL's
// GL_INCR saturates. At 255 in an 8-bit buffer INCRSAT stays at 255 and INCR goes to 0. Unlisted
// values keep the stored stencil.
GLenum stencilOp(DWORD op)
{
    switch (op)
    {
    case D3DSTENCILOP_ZERO:
        return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
        return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT:
        return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
        return GL_DECR;
    case D3DSTENCILOP_INVERT:
        return GL_INVERT;
    case D3DSTENCILOP_INCR:
        return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

GLenum primitiveMode(D3DPRIMITIVETYPE type)
{
    switch (type)
    {
    case D3DPT_POINTLIST:
        return GL_POINTS;
    case D3DPT_LINELIST:
        return GL_LINES;
    case D3DPT_LINESTRIP:
        return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

// The mirrorOnce flag says whether the driver can mirror once and then clamp. Without it the
// texture mirrors on repeatedly, which agrees for coordinates from -1 to 1 and differs beyond.
// Unlisted modes repeat.
GLenum addressMode(DWORD mode, bool mirrorOnce)
{
    switch (mode)
    {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE:
        return mirrorOnce ? kMirrorClampToEdge : GL_MIRRORED_REPEAT;
    default:
        return GL_REPEAT;
    }
}

// The environment is read at the first call and the answer kept, so setting the variable later has
// no effect. Its presence counts, not its value.
bool debugOn()
{
    static const bool on = std::getenv("HB_D3D9_DEBUG") != nullptr;
    return on;
}

// Returns a shader object the caller has to delete, or zero after a failed compile, in which case
// the object is already gone. program() treats zero as a set-up that cannot be drawn.
GLuint compile(GLenum stage, const std::string& source)
{
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        // Never silent: the draws that need this program fail, and this says why (once, as the failed program
        // is kept in the cache); the text itself only when debugging.
        char log[4096] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        std::fprintf(stderr, "d3d9: a generated %s shader does not compile: %s\n",
                     stage == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
        if (debugOn())
            std::fprintf(stderr, "%s\n", text);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

// ---- The shadow of OpenGL state -------------------------------------------------------------------------------

struct SamplerState
{
    // What the stage's sampler object was last sent, kept so that sendSamplerStates can send just
    // the differences. It means nothing while valid is false.
    SamplerStates states{};
    bool valid = false;
};

// The values last sent to OpenGL, compared before each call to leave out the ones that would
// change nothing. Values that a draw settles whatever it looks like are trusted together through
// valid; values that some draws skip carry their own known bits, because a finished draw does not
// prove that they were sent.
struct GlShadow
{
    // False from construction until a draw has been set up completely, and again after
    // invalidate(). While it is false changed() reports a difference for whatever it is given, so
    // the first draw sends the lot.
    bool valid = false;
    GLuint program = 0;
    GLuint framebuffer = 0;
    std::array<GlImage, kMaxRenderTargets> colour{};
    GlImage depth{};
    // Whether the depth attachment was made as depth and stencil together. It is compared along
    // with the image, since it decides the attachment point.
    bool depthStencil = false;
    std::array<GLint, 4> viewport{};
    std::array<float, 2> depthRange{};
    bool scissorTest = false;
    std::array<GLint, 4> scissor{};
    bool blend = false;
    std::array<GLenum, 4> blendFunc{};
    std::array<GLenum, 2> blendEquation{};
    D3DCOLOR blendColour = 0;
    bool depthTest = false;
    GLenum depthFunc = 0;
    bool depthMask = false;
    bool stencilTest = false;
    // Front function, reference, read mask and three operations, then the back function and its
    // three operations, in the order applyRasterState builds them. The last two entries stay zero.
    std::array<DWORD, 12> stencil{};
    GLuint stencilWriteMask = 0;
    bool cull = false;
    GLenum cullFace = 0;
    std::array<DWORD, kMaxRenderTargets> colourMask{};
    GLenum polygonMode = 0;
    bool polygonOffset = false;
    std::array<float, 2> offset{};
    uint32_t clipDistances = 0;
    bool programPointSize = false;
    std::array<GLuint, 8> textures{};
    std::array<GLenum, 8> textureTargets{};
    std::array<GLuint, 8> samplers{};
    /// Which of the entries a draw sends only when it uses them (scissor box, blend function, stencil values,
    /// culled face, polygon offset, index and array buffers) hold, one bit each (KnownPart): after an
    /// invalidation each is known again only once sent.
    uint32_t partsKnown = 0;
    /// Stages whose texture and sampler bindings above hold: only the stages a draw samples are sent, so each
    /// is known on its own once the shadow was invalidated.
    uint8_t stagesKnown = 0;
    GLuint arrayBuffer = 0;
    GLuint elementBuffer = 0;
    GLuint uniformBuffer = 0; ///< the generic uniform-buffer binding uploads go through
    // Kept up to date on both ways of setting inputs, pointers and binding points, because
    // capture() copies buffers, strides and offsets from here whichever way was taken.
    std::array<AttributeState, AttrCount> attributes{};
    std::array<SamplerState, 8> samplerStates{};
    /// Where each attribute reads inside its binding point, and which point, when inputs go through points.
    struct AttributeFormat
    {
        int32_t size = 0;
        GLenum type = 0;
        bool normalized = false;
        uint32_t relativeOffset = 0;
        uint32_t binding = 0;
        bool operator==(const AttributeFormat&) const = default;
    };
    std::array<AttributeFormat, AttrCount> formats{};
    struct VertexBinding
    {
        GLuint buffer = 0;
        uint64_t offset = 0;
        GLsizei stride = 0;
        bool operator==(const VertexBinding&) const = default;
    };
    std::array<VertexBinding, kMaxStreams> bindings{};
    /// Which formats (one bit per location) and points (one per stream) above hold. Each entry is known on its
    /// own: an attribute pointer moves its location's format and the point of the same number behind them, and
    /// a pass through points sets only the entries it reads.
    uint32_t formatsKnown = 0;
    uint32_t bindingsKnown = 0;
};

namespace
{

// One bit for each value that matters only while something else is on, such as the blend function
// while blending. A draw that skips such a value still ends with the shadow valid, so testing it
// with changed() would trust a value that was not sent after an invalidation. differs() asks for
// the bit first.
enum KnownPart : uint32_t
{
    KnownScissorBox = 1u << 0,
    KnownBlendFunction = 1u << 1,
    KnownBlendEquation = 1u << 2,
    KnownBlendColour = 1u << 3,
    KnownStencil = 1u << 4,
    KnownStencilWriteMask = 1u << 5,
    KnownCullFace = 1u << 6,
    KnownOffset = 1u << 7,
    KnownElementBuffer = 1u << 8,
    KnownArrayBuffer = 1u << 9,
};

/// True when the part is not known or its value differs from the shadow, storing it and marking it known.
template <class T> bool differs(GlShadow& shadow, KnownPart part, T& cached, const T& value)
{
    if ((shadow.partsKnown & part) && cached == value)
        return false;
    // The new value is stored before the caller makes its OpenGL call, so a caller that gets true
    // must send it, and may read it back from the shadow.
    cached = value;
    shadow.partsKnown |= part;
    return true;
}

/// True when the value differs from the shadow (or the shadow is not trusted), storing it.
template <class T> bool changed(const GlShadow& shadow, T& cached, const T& value)
{
    // This does not mark the shadow valid; draw() does that once, at the end. Use it only for
    // values each draw compares whenever the shadow is not valid, otherwise an entry left over
    // from before an invalidation would later pass for current.
    if (shadow.valid && cached == value)
        return false;
    cached = value;
    return true;
}

/// An attribute pointer sets its location's format and binding and the binding point of the same number.
void forgetPointed(GlShadow& shadow, uint32_t location)
{
    // glVertexAttribPointer is defined in terms of binding points: a pointer set for location 3
    // also rewrites point 3, which stream 3 uses on the other path. Dropping both bits makes
    // bindStream and the format code send theirs again.
    shadow.formatsKnown &= ~(1u << location);
    shadow.bindingsKnown &= ~(1u << location);
}

// A texture name alone does not identify an attachment: two levels of a texture or two faces of a
// cube share it, so the target and level are compared too.
bool sameImage(const GlImage& a, const GlImage& b)
{
    return a.texture == b.texture && a.target == b.target && a.level == b.level;
}

} // namespace

// ---- Set-up ---------------------------------------------------------------------------------------------------

Pipeline::Pipeline(Device& device)
    : mDevice(device), mShadow(std::make_unique<GlShadow>()), mUniforms(std::make_unique<FixedUniforms>()),
      mUploaded(std::make_unique<FixedUniforms>())
{
    // An OpenGL context must be current from here on, and again in the destructor.
    glGenVertexArrays(1, &mVao);
    glGenFramebuffers(1, &mFbo);
    glGenBuffers(1, &mUbo);
    glBindBuffer(GL_UNIFORM_BUFFER, mUbo);
    // Storage without contents. mUploadedValid makes the first applyUniforms write the whole
    // block, so no draw reads bytes that were not set. The block sits at binding 0, the number
    // program() gives to the block named Fixed.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(FixedUniforms), nullptr, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, mUbo);
    glGenBuffers(1, &mVsConstantUbo);
    glBindBuffer(GL_UNIFORM_BUFFER, mVsConstantUbo);
    // Each register is a vec4 of 16 bytes, which is also the step applyShaderConstants uses for
    // its offsets. Binding 1 is the number program() gives to VsConstants.
    glBufferData(GL_UNIFORM_BUFFER, kShaderConstantsF * 16, nullptr, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, mVsConstantUbo);
    glGenBuffers(1, &mRing);
    mRingSize = kRingStart;
    // The copy-write target takes no part in drawing. Filling the ring through it leaves the
    // array-buffer binding that the shadow tracks as it was.
    glBindBuffer(GL_COPY_WRITE_BUFFER, mRing);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(mRingSize), nullptr, GL_STREAM_DRAW);
    glGenSamplers(8, mSamplers.data());
    mMirrorOnce = SDL_GL_ExtensionSupported("GL_ARB_texture_mirror_clamp_to_edge") ||
                  SDL_GL_ExtensionSupported("GL_EXT_texture_mirror_clamp");
    {
        GLint major = 0, minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        // Binding points are core from OpenGL 4.3 and an extension before that. The flag picks the
        // way applyVertexInput sets inputs, and attribute pointers remain the fallback.
        mAttribBinding =
            major > 4 || (major == 4 && minor >= 3) || SDL_GL_ExtensionSupported("GL_ARB_vertex_attrib_binding");
    }
    mAnisotropy = SDL_GL_ExtensionSupported("GL_EXT_texture_filter_anisotropic") ||
                  SDL_GL_ExtensionSupported("GL_ARB_texture_filter_anisotropic");
    // applyUniforms compares this copy with the new block byte by byte, so its bytes are given a
    // definite value from the start.
    std::memset(mUploaded.get(), 0, sizeof(FixedUniforms));
    std::memset(&mLastKey, 0, sizeof(mLastKey));
}

// Programs that failed to build have the name zero, which glDeleteProgram ignores, so the loop
// needs no test.
Pipeline::~Pipeline()
{
    for (auto& entry : mPrograms)
        glDeleteProgram(entry.second->program);
    glDeleteSamplers(8, mSamplers.data());
    glDeleteBuffers(1, &mRing);
    glDeleteBuffers(1, &mUbo);
    glDeleteBuffers(1, &mVsConstantUbo);
    glDeleteFramebuffers(1, &mFbo);
    glDeleteVertexArrays(1, &mVao);
}

// Only the sampler entries are dropped here; the other known bits are cleared by the next draw()
// when it finds the shadow not valid. The copies of what the uniform buffers hold are kept, since
// this concerns bindings and state and not buffer contents.
void Pipeline::invalidate()
{
    mShadow->valid = false;
    for (SamplerState& sampler : mShadow->samplerStates)
        sampler.valid = false;
}

void Pipeline::forgetTexture(uint32_t texture)
{
    // Empty stages and detached targets also hold zero in the shadow. Without this test a zero
    // would match them and have them set again for nothing.
    if (!texture)
        return;
    GlShadow& shadow = *mShadow;
    // Deleting a texture unbinds it from the units it was bound to: the stage is bound again, whatever texture
    // comes to it, even one with the same name.
    for (size_t stage = 0; stage < shadow.textures.size(); ++stage)
        if (shadow.textures[stage] == texture)
            shadow.stagesKnown = uint8_t(shadow.stagesKnown & ~(1u << stage));
    // An attachment that matches no image is attached again. The framebuffer lost the deleted texture, or still
    // holds it under a name that is free now.
    constexpr GlImage kForgotten{0, 0, -1};
    for (GlImage& image : shadow.colour)
        if (image.texture == texture)
            image = kForgotten;
    if (shadow.depth.texture == texture)
        shadow.depth = kForgotten;
}

// A vertex declaration wins over an FVF code. Null means that neither is set or that the code
// cannot be turned into a layout; a failed code is not stored and is tried again at the next call.
// program() and applyVertexInput recognise a repeated layout by its address, so the stored entry
// is handed out and not a copy.
const VertexLayout* Pipeline::currentLayout()
{
    if (mDevice.mDeclaration)
        return mDevice.mDeclaration->mLayout.get();
    if (mDevice.mFvf == 0)
        return nullptr;
    auto found = mFvfLayouts.find(mDevice.mFvf);
    if (found == mFvfLayouts.end())
    {
        // Each FVF code becomes a layout once.
        std::vector<D3DVERTEXELEMENT9> elements;
        UINT stride = 0;
        VertexLayout layout;
        if (!fvfToElements(mDevice.mFvf, elements, &stride) || !buildLayout(elements.data(), layout))
            return nullptr;
        found = mFvfLayouts.emplace(mDevice.mFvf, layout).first;
    }
    return &found->second;
}

// Makes room before a draw streams its data, so that the stream() calls that follow do not start
// the ring over halfway. The extra is 16 bytes for each of kMaxStreams + 2 pieces, more than the
// 15 that alignment can cost a piece. Up to that many pieces totalling the given bytes fit, and
// the offsets already handed out stay good.
void Pipeline::reserve(uint64_t bytes)
{
    uint64_t need = bytes + 16 * (kMaxStreams + 2);
    // The head is rounded up first because the next stream() call starts there: a head of 100
    // counts as 112.
    if (((mRingHead + 15) & ~uint64_t(15)) + need <= mRingSize)
        return;
    // Orphan: draws still reading the old storage keep it; a larger request grows the ring.
    while (need > mRingSize)
        mRingSize *= 2;
    glBindBuffer(GL_COPY_WRITE_BUFFER, mRing);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(mRingSize), nullptr, GL_STREAM_DRAW);
    mRingHead = 0;
}

// Copies data into the ring at a 16-byte boundary and returns its offset from the start of the
// buffer. When it does not fit, fresh storage is taken and the offset is 0; offsets returned
// before then refer to storage later draws no longer read, which is why pieces of one draw are
// reserved together.
uint64_t Pipeline::stream(const void* data, size_t bytes)
{
    uint64_t aligned = (mRingHead + 15) & ~uint64_t(15);
    glBindBuffer(GL_COPY_WRITE_BUFFER, mRing);
    // With a ring of 4,194,304 bytes and the head at 4,194,300, the aligned start is 4,194,304.
    // 100 bytes do not fit there, so they go to offset 0 of new storage and the head becomes 100.
    if (aligned + bytes > mRingSize)
    {
        while (bytes > mRingSize)
            mRingSize *= 2;
        // This is called even when the size stays the same. Specifying the storage anew lets
        // earlier draws finish with the old one, so the write below neither waits for them nor
        // changes what they read.
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(mRingSize), nullptr, GL_STREAM_DRAW);
        aligned = 0;
    }
    glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(aligned), GLsizeiptr(bytes), data);
    mRingHead = aligned + bytes;
    return aligned;
}

// ---- Programs -------------------------------------------------------------------------------------------------

void Pipeline::buildKey(const VertexLayout& layout, D3DPRIMITIVETYPE type, ProgramKey& key)
{
    trace("BuildKey");
    // Fields that do not apply to this set-up stay zero instead of keeping leftovers. Two draws
    // that differ only in ignored state therefore get equal keys and share a program.
    std::memset(&key, 0, sizeof(key));
    const auto& rs = mDevice.mRenderStates;
    key.pretransformed = layout.pretransformed;
    for (int i = 0; i < AttrCount; ++i)
        key.components[i] = layout.components[size_t(i)];
    key.pointList = type == D3DPT_POINTLIST;
    // Sprite and scale settings count for point lists alone, so that changing them does not split
    // the programs of other primitives.
    key.pointSprite = key.pointList && rs[D3DRS_POINTSPRITEENABLE];
    key.pointScale = key.pointList && rs[D3DRS_POINTSCALEENABLE];
    key.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    key.specular = rs[D3DRS_SPECULARENABLE] != 0;
    if (!layout.pretransformed)
    {
        // Pretransformed vertices are already in screen space, so lighting, blending, clip planes
        // and range fog are left at zero for them whatever the states say.
        key.lighting = rs[D3DRS_LIGHTING] != 0;
        if (key.lighting)
        {
            // Enabled lights take slots in the order of mLights, up to kMaxLights; the rest are
            // dropped. applyUniforms walks the same container with the same tests, so the type at
            // slot n in the program belongs to the values at slot n in the block. Change the two
            // loops together.
            for (const auto& entry : mDevice.mLights)
                if (entry.second.enabled && key.lightCount < kMaxLights)
                    key.lightTypes[key.lightCount++] = uint8_t(entry.second.light.Type);
            key.colorVertex = rs[D3DRS_COLORVERTEX] != 0;
            key.materialSource[0] = uint8_t(rs[D3DRS_DIFFUSEMATERIALSOURCE] & 3);
            key.materialSource[1] = uint8_t(rs[D3DRS_SPECULARMATERIALSOURCE] & 3);
            key.materialSource[2] = uint8_t(rs[D3DRS_AMBIENTMATERIALSOURCE] & 3);
            key.materialSource[3] = uint8_t(rs[D3DRS_EMISSIVEMATERIALSOURCE] & 3);
            key.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
        }
        key.normalize = rs[D3DRS_NORMALIZENORMALS] != 0;
        DWORD blend = rs[D3DRS_VERTEXBLEND];
        // The weight count is held to what the vertex carries: a state asking for 3 weights over a
        // vertex with 2 gives 2. With n weights applyUniforms counts n + 1 matrices unless the
        // blend is indexed.
        if (blend >= D3DVBF_1WEIGHTS && blend <= D3DVBF_3WEIGHTS && layout.components[AttrBlendWeight])
            key.blendWeights = uint8_t(std::min<DWORD>(blend, layout.components[AttrBlendWeight]));
        key.indexedBlend =
            key.blendWeights && rs[D3DRS_INDEXEDVERTEXBLENDENABLE] && layout.components[AttrBlendIndices];
        key.clipPlanes = uint8_t(rs[D3DRS_CLIPPLANEENABLE] & 0x3F);
        key.rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0;
    }
    key.fog = rs[D3DRS_FOGENABLE] != 0;
    if (key.fog)
    {
        // The fog modes are recorded only when fog is on, so that changing them while it is off
        // does not ask for another program.
        key.fogTableMode = uint8_t(rs[D3DRS_FOGTABLEMODE] & 3);
        key.fogVertexMode = uint8_t(rs[D3DRS_FOGVERTEXMODE] & 3);
    }
    // Zero stands for no alpha test, which is free to use because the platform's comparison values
    // start at 1. The reference value is a uniform and stays out of the key.
    key.alphaFunc = rs[D3DRS_ALPHATESTENABLE] ? uint8_t(rs[D3DRS_ALPHAFUNC]) : 0;

    for (int stage = 0; stage < int(D3D9_MAX_TEXTURE_STAGES); ++stage)
    {
        const auto& ts = mDevice.mStageStates[size_t(stage)];
        // The first disabled stage ends the chain, so stages after it are left zero whatever their
        // own states hold. Zero and operations beyond D3DTOP_LERP end it in the same way.
        if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE || ts[D3DTSS_COLOROP] > D3DTOP_LERP || ts[D3DTSS_COLOROP] == 0)
            break;
        StageKey& st = key.stages[stage];
        st.colorOp = uint8_t(ts[D3DTSS_COLOROP]);
        st.colorArg0 = uint8_t(ts[D3DTSS_COLORARG0]);
        st.colorArg1 = uint8_t(ts[D3DTSS_COLORARG1]);
        st.colorArg2 = uint8_t(ts[D3DTSS_COLORARG2]);
        // An alpha operation out of range turns off just the alpha half of the stage; it does not
        // end the chain as a colour operation would.
        st.alphaOp = uint8_t(ts[D3DTSS_ALPHAOP] <= D3DTOP_LERP ? ts[D3DTSS_ALPHAOP] : D3DTOP_DISABLE);
        st.alphaArg0 = uint8_t(ts[D3DTSS_ALPHAARG0]);
        st.alphaArg1 = uint8_t(ts[D3DTSS_ALPHAARG1]);
        st.alphaArg2 = uint8_t(ts[D3DTSS_ALPHAARG2]);
        st.resultTemp = (ts[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP;
        // 0 is no texture, 1 a two-dimensional one and 2 a cube map. A stage is marked only when
        // its texture has a store with an OpenGL name, and applyTextures relies on this when it
        // uses the store without testing it again.
        if (TextureStore* store = textureStore(mDevice.mTextures[size_t(stage)]); store && store->mGlTexture)
            st.texture = store->mFaces == 6 ? 2 : 1;
        // One state carries two values: the low three bits pick a coordinate set and the bits from
        // 16 up a generation mode. 0x00020001 gives set 1 and mode 2.
        st.texCoordIndex = uint8_t(ts[D3DTSS_TEXCOORDINDEX] & 7);
        st.texGen = uint8_t((ts[D3DTSS_TEXCOORDINDEX] >> 16) & 7);
        DWORD flags = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
        // The low byte is the number of transformed coordinates and D3DTTFF_PROJECTED is a flag
        // above it, so 0x103 means three coordinates with projection. Counts over four are cut to
        // four.
        st.transformCount = uint8_t(std::min<DWORD>(flags & 0xFF, 4));
        st.projected = (flags & D3DTTFF_PROJECTED) != 0;
        key.stageCount = uint8_t(stage + 1);
    }

    // Shaders go into the key by serial number, not by address, since a new shader may be placed
    // where a freed one was. Zero means fixed-function processing.
    key.vertexShader = mDevice.mVertexShader ? mDevice.mVertexShader->mSerial : 0;
    key.pixelShader = mDevice.mPixelShader ? mDevice.mPixelShader->mSerial : 0;
    if (key.pixelShader)
    {
        // A pixel shader replaces the stage operations: its four texture stages count whatever their
        // operations, and the stages keep their coordinate set-up for fixed-function vertex processing.
        for (int stage = key.stageCount; stage < 4; ++stage)
        {
            // The loop begins after the last active stage, because the stages before it already
            // have their coordinate set-up from the loop above.
            const auto& ts = mDevice.mStageStates[size_t(stage)];
            StageKey& st = key.stages[stage];
            st = StageKey{};
            // The same operation is written whatever the stage states say, which keeps the
            // operations of these inactive stages from producing separate programs for one pixel
            // shader.
            st.colorOp = D3DTOP_SELECTARG1;
            st.alphaOp = D3DTOP_SELECTARG1;
            st.texCoordIndex = uint8_t(ts[D3DTSS_TEXCOORDINDEX] & 7);
            st.texGen = uint8_t((ts[D3DTSS_TEXCOORDINDEX] >> 16) & 7);
            DWORD flags = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
            st.transformCount = uint8_t(std::min<DWORD>(flags & 0xFF, 4));
            st.projected = (flags & D3DTTFF_PROJECTED) != 0;
        }
        key.stageCount = std::max<uint8_t>(key.stageCount, 4);
        for (int stage = 0; stage < 4; ++stage)
        {
            // Recounted for the first four stages because the ones just filled in have no texture
            // noted, and a shader may sample a stage whose operation is disabled.
            key.stages[stage].texture = 0;
            if (TextureStore* store = textureStore(mDevice.mTextures[size_t(stage)]); store && store->mGlTexture)
                key.stages[stage].texture = store->mFaces == 6 ? 2 : 1;
        }
    }
}

// Finds the program for the current state, trying the cheapest answers first: nothing relevant
// changed, then the last or previous key still holds for this layout, then a rebuilt key equals
// one of those two, then the map, and last a build. On return mLastKey is the key of the returned
// program, and draw() depends on that for the rest of its work.
Program* Pipeline::program(const VertexLayout& layout, D3DPRIMITIVETYPE type)
{
    // The dirty groups that can alter a key. A state that buildKey starts to read must belong to
    // one of these, or the shortcuts below would return a program made for the old value.
    constexpr uint32_t keyGroups =
        DirtyRenderState | DirtyStageState | DirtyLighting | DirtyTextures | DirtyDeclaration | DirtyShaders;
    bool points = type == D3DPT_POINTLIST;
    // Comparing layouts by address is sound only while no declaration change is pending, since a
    // new declaration can reuse the address of a freed one.
    if (mLastProgram && !(mDevice.mDirty & keyGroups) && &layout == mLastLayout && points == mLastPoints)
        return mLastProgram;
    // Every change of key state other than the vertex layout starts a new serial: a key built under the current
    // serial holds for any layout whose inputs match its own.
    if (mDevice.mDirty & (keyGroups & ~DirtyDeclaration))
        ++mKeyStateSerial;
    // Checks the parts of a key that come from the layout and the primitive type. Everything else
    // in the key comes from device state and is vouched for by the serial.
    auto sameInputs = [&](const ProgramKey& key)
    {
        return key.pretransformed == layout.pretransformed && key.pointList == points &&
               std::memcmp(key.components, layout.components.data(), AttrCount) == 0;
    };
    if (mLastProgram && mLastSerial == mKeyStateSerial && sameInputs(mLastKey))
    {
        mLastLayout = &layout;
        mLastPoints = points;
        return mLastProgram;
    }
    // Draws alternating between two layouts and nothing else (a sector, then the objects in it) take the program
    // before last back without building its key.
    if (mPreviousProgram && mPreviousSerial == mKeyStateSerial && sameInputs(mPreviousKey))
    {
        // Swapping instead of overwriting keeps both programs at hand, so a draw that goes back to
        // the other layout finds its program here again.
        std::swap(mPreviousKey, mLastKey);
        std::swap(mPreviousProgram, mLastProgram);
        std::swap(mPreviousSerial, mLastSerial);
        mLastLayout = &layout;
        mLastPoints = points;
        return mLastProgram;
    }
    ProgramKey key;
    buildKey(layout, type, key);
    mLastLayout = &layout;
    mLastPoints = points;
    if (mLastProgram && key == mLastKey)
    {
        // A state changed but the key did not, as with the depth function, which no program
        // depends on. Stamping the key with the new serial lets later draws with another layout
        // object take the shortcut above.
        mLastSerial = mKeyStateSerial;
        return mLastProgram;
    }
    // Scenes alternate between a few set-ups (world and objects): the one before last is tried before the cache.
    if (mPreviousProgram && key == mPreviousKey)
    {
        std::swap(mPreviousKey, mLastKey);
        std::swap(mPreviousProgram, mLastProgram);
        std::swap(mPreviousSerial, mLastSerial);
        // The key was just rebuilt under the current serial, so it gets that serial and not the
        // older one that came over in the swap.
        mLastSerial = mKeyStateSerial;
        return mLastProgram;
    }
    auto found = mPrograms.find(key);
    if (found == mPrograms.end())
    {
        trace("BuildProgram");
        auto built = std::make_unique<Program>();
        // -1 marks an input as not read, and applyVertexInput skips it. The branches below fill in
        // only what the vertex program takes.
        built->location.fill(-1);
        for (int stage = 0; stage < std::min<int>(key.stageCount, 8); ++stage)
            if (key.stages[stage].texture)
                built->texturedStages = uint8_t(built->texturedStages | 1u << stage);
        std::string vertexText, fragmentText;
        if (key.vertexShader)
        {
            DecodedShader shader;
            std::string reason;
            const std::vector<DWORD>& tokens = mDevice.mVertexShader->mTokens;
            if (decodeShader(tokens.data(), tokens.size(), false, shader, reason))
            {
                // One bit for each v register fed by an input of three components, passed on to
                // the shader writer. Registers v0 and v3 give 1 | 8 = 9. As it depends on the
                // vertex layout and not on the shader alone, the component counts have to be part
                // of the key.
                uint16_t wOne = 0;
                for (int v = 0; v < 16; ++v)
                {
                    // A usage of 0xFF marks a register the shader did not declare. It feeds
                    // nothing and gets no location.
                    int attribute =
                        shader.inputUsage[size_t(v)] == 0xFF
                            ? -1
                            : attributeForUsage(shader.inputUsage[size_t(v)], shader.inputUsageIndex[size_t(v)]);
                    if (attribute >= 0)
                        built->location[size_t(attribute)] = int8_t(v);
                    if (attribute >= 0 && key.components[attribute] == 3)
                        wOne = uint16_t(wOne | (1u << v));
                }
                vertexText = vertexShaderGlsl(shader, kUniformBlockGlsl, key.flat != 0, wOne);
            }
        }
        else
        {
            vertexText = vertexSource(key);
            // Fixed-function programs use the input's own number as its location. Inputs from
            // AttrTangent on keep -1, so they are not fed even when the vertex has them.
            for (int i = 0; i < AttrTangent; ++i)
                built->location[size_t(i)] = int8_t(i);
        }
        if (key.pixelShader)
        {
            DecodedShader shader;
            std::string reason;
            const std::vector<DWORD>& tokens = mDevice.mPixelShader->mTokens;
            uint8_t kinds[8] = {};
            for (int stage = 0; stage < 8; ++stage)
                kinds[stage] = key.stages[stage].texture;
            if (decodeShader(tokens.data(), tokens.size(), true, shader, reason))
            {
                std::string body = pixelShaderGlsl(shader, kinds);
                fragmentText = fragmentSource(key, &body);
            }
        }
        else
            fragmentText = fragmentSource(key);
        // A shader that could not be decoded leaves its text empty. It then counts as a failed
        // compile, and the entry is stored with a zero program.
        GLuint vs = vertexText.empty() ? 0 : compile(GL_VERTEX_SHADER, vertexText);
        GLuint fs = fragmentText.empty() ? 0 : compile(GL_FRAGMENT_SHADER, fragmentText);
        if (vs && fs)
        {
            built->program = glCreateProgram();
            glAttachShader(built->program, vs);
            glAttachShader(built->program, fs);
            glLinkProgram(built->program);
            GLint ok = 0;
            glGetProgramiv(built->program, GL_LINK_STATUS, &ok);
            if (!ok)
            {
                glDeleteProgram(built->program);
                built->program = 0;
            }
        }
        // A shader attached to a program lives on until the program is deleted, so it can be
        // released here. Zero is ignored.
        glDeleteShader(vs);
        glDeleteShader(fs);
        if (built->program)
        {
            // OpenGL reports an invalid index for a block the linked program does not use, which
            // is normal and not a failure. The numbers must match the buffer bindings made in the
            // constructor and in draw().
            GLuint block = glGetUniformBlockIndex(built->program, "Fixed");
            if (block != GL_INVALID_INDEX)
                glUniformBlockBinding(built->program, block, 0);
            GLuint constants = glGetUniformBlockIndex(built->program, "VsConstants");
            if (constants != GL_INVALID_INDEX)
                glUniformBlockBinding(built->program, constants, 1);
            built->pixelConstants = glGetUniformLocation(built->program, "uPsConst");
            // glUniform1i writes to the program in use, so this one has to be bound before the
            // sampler loop. The shadow is told, or draw() could take the former program for the
            // bound one and leave out its own glUseProgram.
            glUseProgram(built->program);
            mShadow->program = built->program;
            for (int stage = 0; stage < 8; ++stage)
            {
                std::string name = "uSampler" + std::to_string(stage);
                GLint location = glGetUniformLocation(built->program, name.c_str());
                // Sampler n reads unit n for the life of the program, matching applyTextures,
                // which binds stage n to unit n.
                if (location >= 0)
                    glUniform1i(location, stage);
            }
        }
        // Failed builds are entered as well. The pointer taken from the entry below stays valid
        // because the map holds the Program through a unique_ptr.
        found = mPrograms.emplace(key, std::move(built)).first;
    }
    if (mLastProgram)
    {
        mPreviousKey = mLastKey;
        mPreviousProgram = mLastProgram;
        mPreviousSerial = mLastSerial;
    }
    mLastKey = key;
    mLastProgram = found->second.get();
    mLastSerial = mKeyStateSerial;
    return mLastProgram;
}

// ---- State --------------------------------------------------------------------------------------------------------

void Pipeline::applyTargets()
{
    // Attaches the device's targets to the pipeline's one framebuffer object. Attachments belong
    // to that object, so the shadow compares them one by one and replaces just the ones that
    // differ.
    GlShadow& shadow = *mShadow;
    if (changed(shadow, shadow.framebuffer, mFbo))
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mFbo);
    int count = 0;
    for (UINT i = 0; i < kMaxRenderTargets; ++i)
    {
        Surface* target = mDevice.mRenderTargets[i];
        GlImage image = target ? target->mGl : GlImage{};
        if (!shadow.valid || !sameImage(shadow.colour[i], image))
        {
            // An unset target attaches texture zero, which detaches what was there. An empty image
            // has no usable target, so GL_TEXTURE_2D is passed in its place to keep the call
            // valid.
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i,
                                   image.texture ? image.target : GL_TEXTURE_2D, image.texture, image.level);
            shadow.colour[i] = image;
            // The draw-buffer list is one setting for the whole framebuffer, so it is rebuilt from
            // the device's targets whichever slot changed. A gap gets GL_NONE and the slots after
            // it keep their numbers.
            GLenum buffers[kMaxRenderTargets];
            for (UINT k = 0; k < kMaxRenderTargets; ++k)
                buffers[k] = mDevice.mRenderTargets[k] ? GL_COLOR_ATTACHMENT0 + k : GL_NONE;
            glDrawBuffers(kMaxRenderTargets, buffers);
        }
        if (target)
            count = int(i) + 1;
    }
    Surface* depth = mDevice.mDepthStencil;
    GlImage image = depth ? depth->mGl : GlImage{};
    bool stencil = depth && depth->mFormat->stencil;
    if (!shadow.valid || !sameImage(shadow.depth, image) || shadow.depthStencil != stencil)
    {
        // Clears the depth and the stencil point together before attaching. Going from a combined
        // format to one with depth alone would otherwise leave the old image on the stencil point
        // beside the new depth image.
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        if (image.texture)
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                   image.target, image.texture, image.level);
        shadow.depth = image;
        shadow.depthStencil = stencil;
    }
    (void)count;
}

void Pipeline::applyRasterState()
{
    trace("ApplyRasterState");
    GlShadow& shadow = *mShadow;
    const auto& rs = mDevice.mRenderStates;
    const D3DVIEWPORT9& vp = mDevice.mViewport;

    // X and Y pass through unchanged. Drawing flips y, so row 0 of a target is the first row on
    // both sides and no height has to be subtracted; the scissor box below follows the same rule.
    if (changed(shadow, shadow.viewport, {GLint(vp.X), GLint(vp.Y), GLint(vp.Width), GLint(vp.Height)}))
        glViewport(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
    if (changed(shadow, shadow.depthRange, {vp.MinZ, vp.MaxZ}))
        glDepthRange(vp.MinZ, vp.MaxZ);
    bool scissor = rs[D3DRS_SCISSORTESTENABLE] != 0;
    if (changed(shadow, shadow.scissorTest, scissor))
        scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    const RECT& r = mDevice.mScissor;
    // Edges become an origin and a size: left 10 and right 50 give a width of 40. A rectangle
    // turned inside out gets size zero, since OpenGL rejects a negative size and would keep the
    // old box.
    if (scissor && differs(shadow, KnownScissorBox, shadow.scissor,
                           {GLint(r.left), GLint(r.top), GLint(std::max<LONG>(r.right - r.left, 0)),
                            GLint(std::max<LONG>(r.bottom - r.top, 0))}))
        glScissor(shadow.scissor[0], shadow.scissor[1], shadow.scissor[2], shadow.scissor[3]);

    Surface* depthSurface = mDevice.mDepthStencil;
    // Without a depth surface the test is off whatever the state says. This is one reason why
    // draw() runs this method again when the targets change.
    bool depthTest = depthSurface && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    if (changed(shadow, shadow.depthTest, depthTest))
    {
        trace("glDepthTest", depthTest);
        depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    }
    if (changed(shadow, shadow.depthFunc, compareFunc(rs[D3DRS_ZFUNC])))
    {
        trace("glDepthFunc", shadow.depthFunc);
        glDepthFunc(shadow.depthFunc);
    }
    if (changed(shadow, shadow.depthMask, rs[D3DRS_ZWRITEENABLE] != 0))
        glDepthMask(shadow.depthMask ? GL_TRUE : GL_FALSE);

    bool blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    if (changed(shadow, shadow.blend, blend))
        blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    // Functions, equations and the constant colour are left alone while blending is off. They are
    // compared when it is switched on, which is itself a render-state change and so brings control
    // here.
    if (blend)
    {
        std::array<GLenum, 4> funcs{};
        blendPair(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], funcs[0], funcs[1]);
        // Alpha starts with the colour operation and is replaced only when separate alpha blending
        // is on. OpenGL gets four factors and two equations in either case, so switching the state
        // off restores the shared values.
        std::array<GLenum, 2> equations{blendOp(rs[D3DRS_BLENDOP]), blendOp(rs[D3DRS_BLENDOP])};
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE])
        {
            blendPair(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], funcs[2], funcs[3]);
            equations[1] = blendOp(rs[D3DRS_BLENDOPALPHA]);
        }
        else
        {
            funcs[2] = funcs[0];
            funcs[3] = funcs[1];
        }
        if (differs(shadow, KnownBlendFunction, shadow.blendFunc, funcs))
        {
            trace("glBlendFunc", funcs[0], funcs[1]);
            glBlendFuncSeparate(funcs[0], funcs[1], funcs[2], funcs[3]);
        }
        if (differs(shadow, KnownBlendEquation, shadow.blendEquation, equations))
            glBlendEquationSeparate(equations[0], equations[1]);
        if (differs(shadow, KnownBlendColour, shadow.blendColour, D3DCOLOR(rs[D3DRS_BLENDFACTOR])))
        {
            float c[4];
            colour(shadow.blendColour, c);
            glBlendColor(c[0], c[1], c[2], c[3]);
        }
    }

    // Stencil needs the state, a depth surface and a format that has stencil bits. A surface
    // without them leaves the test off.
    bool stencil = depthSurface && depthSurface->mFormat->stencil && rs[D3DRS_STENCILENABLE];
    if (changed(shadow, shadow.stencilTest, stencil))
        stencil ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    if (stencil)
    {
        // Counter-clockwise faces of the platform are OpenGL's back faces (see the cull mode below).
        bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
        DWORD backFunc = twoSided ? rs[D3DRS_CCW_STENCILFUNC] : rs[D3DRS_STENCILFUNC];
        DWORD backFail = twoSided ? rs[D3DRS_CCW_STENCILFAIL] : rs[D3DRS_STENCILFAIL];
        DWORD backZFail = twoSided ? rs[D3DRS_CCW_STENCILZFAIL] : rs[D3DRS_STENCILZFAIL];
        DWORD backPass = twoSided ? rs[D3DRS_CCW_STENCILPASS] : rs[D3DRS_STENCILPASS];
        // Everything the four calls below depend on is gathered into one array, so a single
        // comparison decides whether they are sent.
        std::array<DWORD, 12> values{rs[D3DRS_STENCILFUNC],
                                     rs[D3DRS_STENCILREF],
                                     rs[D3DRS_STENCILMASK],
                                     rs[D3DRS_STENCILFAIL],
                                     rs[D3DRS_STENCILZFAIL],
                                     rs[D3DRS_STENCILPASS],
                                     backFunc,
                                     backFail,
                                     backZFail,
                                     backPass,
                                     0,
                                     0};
        if (differs(shadow, KnownStencil, shadow.stencil, values))
        {
            // The reference is cut to the eight bits of a stencil value. One reference and one
            // read mask serve both faces, as there are no separate states for them here.
            GLint ref = GLint(rs[D3DRS_STENCILREF] & 0xFF);
            glStencilFuncSeparate(GL_FRONT, compareFunc(values[0]), ref, values[2]);
            glStencilFuncSeparate(GL_BACK, compareFunc(backFunc), ref, values[2]);
            glStencilOpSeparate(GL_FRONT, stencilOp(values[3]), stencilOp(values[4]), stencilOp(values[5]));
            glStencilOpSeparate(GL_BACK, stencilOp(backFail), stencilOp(backZFail), stencilOp(backPass));
        }
        if (differs(shadow, KnownStencilWriteMask, shadow.stencilWriteMask, GLuint(rs[D3DRS_STENCILWRITEMASK])))
            glStencilMask(shadow.stencilWriteMask);
    }

    // Drawing flips y, so the platform's clockwise triangles are OpenGL's counter-clockwise (front) ones.
    DWORD cullMode = rs[D3DRS_CULLMODE];
    // D3DCULL_NONE and values that are not known both draw the two sides.
    bool cull = cullMode == D3DCULL_CW || cullMode == D3DCULL_CCW;
    if (changed(shadow, shadow.cull, cull))
    {
        cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        // changed() returns true for an untrusted shadow, so the first draw after an invalidation
        // passes through here even if culling is the same. These settings do not follow device
        // state and are sent at that time alone.
        if (!shadow.valid)
        {
            glFrontFace(GL_CCW);
            glProvokingVertex(GL_FIRST_VERTEX_CONVENTION); // flat shading takes the first vertex's colour
            glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
        }
    }
    // D3DCULL_CW drops clockwise triangles, which are front faces after the flip, hence GL_FRONT.
    if (cull && differs(shadow, KnownCullFace, shadow.cullFace, GLenum(cullMode == D3DCULL_CW ? GL_FRONT : GL_BACK)))
        glCullFace(shadow.cullFace);

    for (UINT i = 0; i < kMaxRenderTargets; ++i)
    {
        // Target 0 has a state of its own and the others follow one another from
        // COLORWRITEENABLE1, so target 2 reads COLORWRITEENABLE1 + 1. The bits are red 1, green 2,
        // blue 4 and alpha 8; a mask of 7 writes colour and leaves alpha.
        DWORD mask = i == 0 ? rs[D3DRS_COLORWRITEENABLE] : rs[D3DRS_COLORWRITEENABLE1 + i - 1];
        if (changed(shadow, shadow.colourMask[i], mask))
            glColorMaski(i, (mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
    }

    GLenum fill = rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                  : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                            : GL_FILL;
    if (changed(shadow, shadow.polygonMode, fill))
        glPolygonMode(GL_FRONT_AND_BACK, fill);

    // The platform's depth bias is in depth-range units; OpenGL's in steps of the depth buffer.
    float bias = floatOf(rs[D3DRS_DEPTHBIAS]), slope = floatOf(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    bool offset = bias != 0.0f || slope != 0.0f;
    if (changed(shadow, shadow.polygonOffset, offset))
    {
        // OpenGL switches the offset separately for fill, line and point modes. The three go
        // together, so a change of fill mode needs no further call.
        for (GLenum mode : {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT})
            offset ? glEnable(mode) : glDisable(mode);
    }
    if (offset)
    {
        bool shallow = depthSurface &&
                       (depthSurface->mDesc.Format == D3DFMT_D16 || depthSurface->mDesc.Format == D3DFMT_D16_LOCKABLE ||
                        depthSurface->mDesc.Format == D3DFMT_D15S1);
        // The bias is multiplied by the largest value of a 16-bit or a 24-bit depth buffer: 0.001
        // becomes about 65.5 units in the first case and about 16777 in the second. The result
        // depends on the depth surface, so changed targets bring control here too.
        float units = bias * (shallow ? 65535.0f : 16777215.0f);
        if (differs(shadow, KnownOffset, shadow.offset, {slope, units}))
            glPolygonOffset(slope, units);
    }
}

// Sends one sampler object the states that differ from those it holds, or the full set when before
// is null. The first argument is the object's name, not a texture unit.
void Pipeline::sendSamplerStates(uint32_t sampler, const SamplerStates& states, const SamplerStates* before) const
{
    auto differs = [&](DWORD type) { return !before || (*before)[type] != states[type]; };
    if (differs(D3DSAMP_ADDRESSU))
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(addressMode(states[D3DSAMP_ADDRESSU], mMirrorOnce)));
    if (differs(D3DSAMP_ADDRESSV))
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(addressMode(states[D3DSAMP_ADDRESSV], mMirrorOnce)));
    if (differs(D3DSAMP_ADDRESSW))
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(addressMode(states[D3DSAMP_ADDRESSW], mMirrorOnce)));
    if (differs(D3DSAMP_BORDERCOLOR))
    {
        float c[4];
        colour(states[D3DSAMP_BORDERCOLOR], c);
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, c);
    }
    // The platform's filters rise from none and point to linear and anisotropic, so the comparison
    // treats anisotropic as linear; the degree of anisotropy is a separate parameter below.
    if (differs(D3DSAMP_MAGFILTER))
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                            states[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    // OpenGL keeps the minification and mipmap filters in one value, so a change in either sends
    // the combination. Linear minification with point mipmapping gives GL_LINEAR_MIPMAP_NEAREST,
    // and no mipmapping gives plain GL_LINEAR.
    if (differs(D3DSAMP_MINFILTER) || differs(D3DSAMP_MIPFILTER))
    {
        bool linear = states[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        DWORD mip = states[D3DSAMP_MIPFILTER];
        GLenum filter = mip == D3DTEXF_NONE    ? (linear ? GL_LINEAR : GL_NEAREST)
                        : mip == D3DTEXF_POINT ? (linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                               : (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(filter));
    }
    // The platform's maximum mip level is the most detailed one allowed, which is OpenGL's
    // smallest level of detail: 2 keeps levels 0 and 1 from being used.
    if (differs(D3DSAMP_MAXMIPLEVEL))
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(states[D3DSAMP_MAXMIPLEVEL]));
    if (differs(D3DSAMP_MIPMAPLODBIAS))
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, floatOf(states[D3DSAMP_MIPMAPLODBIAS]));
    // The level depends on three states, so a change in any of them sends it. A level of 1 turns
    // anisotropy off, needed when a filter goes back to linear while the maximum stays high.
    if (mAnisotropy && (differs(D3DSAMP_MAXANISOTROPY) || differs(D3DSAMP_MINFILTER) || differs(D3DSAMP_MAGFILTER)))
    {
        bool anisotropic =
            states[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || states[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
        float level = anisotropic ? float(std::clamp<DWORD>(states[D3DSAMP_MAXANISOTROPY], 1, 16)) : 1.0f;
        glSamplerParameterf(sampler, kMaxAnisotropy, level);
    }
}

void Pipeline::applyTextures(const ProgramKey& key)
{
    GlShadow& shadow = *mShadow;
    // Stages the program does not sample are left alone, with their old bindings still in the
    // shadow and their pending bits still set. A change to their sampler states is thus held until
    // they are sampled.
    for (int stage = 0; stage < std::min<int>(key.stageCount, 8); ++stage)
    {
        if (!key.stages[stage].texture)
            continue;
        // mDirty is cleared at the end of each completed draw, so the pending bit is what carries
        // a sampler change over draws that did not use this stage.
        const bool samplersDirty = (mSamplersPending >> stage & 1u) || !shadow.valid;
        mSamplersPending = uint8_t(mSamplersPending & ~(1u << stage));
        TextureStore* store = textureStore(mDevice.mTextures[size_t(stage)]);
        store->prepareForSampling();
        GLenum target = store->mFaces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        const bool known = shadow.stagesKnown >> stage & 1u;
        if (!known || shadow.textures[size_t(stage)] != store->mGlTexture ||
            shadow.textureTargets[size_t(stage)] != target)
        {
            glActiveTexture(GL_TEXTURE0 + GLenum(stage));
            glBindTexture(target, store->mGlTexture);
            // The scratch unit is made active again at once. Transfers bind textures on the active
            // unit, and leaving a stage's unit active would let them replace its texture without
            // the shadow knowing.
            glActiveTexture(GL_TEXTURE0 + kScratchUnit);
            shadow.textures[size_t(stage)] = store->mGlTexture;
            shadow.textureTargets[size_t(stage)] = target;
        }
        if (!known || shadow.samplers[size_t(stage)] != mSamplers[size_t(stage)])
        {
            shadow.samplers[size_t(stage)] = mSamplers[size_t(stage)];
            glBindSampler(GLuint(stage), mSamplers[size_t(stage)]);
        }
        shadow.stagesKnown = uint8_t(shadow.stagesKnown | 1u << stage);
        // A sampler is set up on its stage's first texture, then again only when sampler states changed.
        const auto& states = mDevice.mSamplerStates[size_t(stage)];
        SamplerState& cached = shadow.samplerStates[size_t(stage)];
        // A pending bit says that some sampler state changed, not that this stage's did. Equal
        // states end the work here, and a sampler that has not been sent fails the first test and
        // goes on.
        if (cached.valid && (!samplersDirty || cached.states == states))
            continue;
        sendSamplerStates(mSamplers[size_t(stage)], states, cached.valid ? &cached.states : nullptr);
        cached.states = states;
        cached.valid = true;
    }
}

// Brings the CPU copy of the uniform block up to date, group by group, and sends one byte range of
// it. Work whose result this program does not read is deferred through mNormalStale, mClipStale
// and mUniformLights, because the dirty bits are gone after this draw.
void Pipeline::applyUniforms(const ProgramKey& key)
{
    constexpr uint32_t groups = DirtyUniformStates | DirtyStageUniforms | DirtyTransform | DirtyLighting |
                                DirtyMaterial | DirtyViewport | DirtyClipPlanes | DirtyTargets;
    const uint32_t dirty = mDevice.mDirty & groups;
    const bool full = !mUploadedValid;
    // Normal matrices a program reads: none without normals, else the world matrix's or one per matrix vertex
    // blending uses.
    const int matrices = key.blendWeights ? (key.indexedBlend ? kBlendMatrices : key.blendWeights + 1) : 1;
    const uint32_t matrixMask = key.components[AttrNormal] ? (1u << matrices) - 1 : 0u;
    // Clean dirty bits are not enough to stop here. An earlier draw may have left normal matrices
    // or clip planes stale because its program did not read them, or loaded a different number of
    // lights.
    if (!full && !dirty && !(mNormalStale & matrixMask) && !(key.clipPlanes && mClipStale) &&
        key.lightCount == mUniformLights)
        return;

    FixedUniforms& u = *mUniforms;
    const auto* base = reinterpret_cast<const BYTE*>(&u);
    // The range starts out empty, with low above high, so the first mark() sets both ends.
    size_t low = sizeof(FixedUniforms), high = 0;
    // Widens the single range to cover a field. Unmarked fields between two marked ones are sent
    // along, which does no harm because the CPU copy is complete; the trimming at the end takes
    // off equal bytes at both ends.
    auto mark = [&](const void* field, size_t bytes)
    {
        size_t at = size_t(static_cast<const BYTE*>(field) - base);
        low = std::min(low, at);
        high = std::max(high, at + bytes);
    };
    const auto& rs = mDevice.mRenderStates;
    const auto& transforms = mDevice.mTransforms;
    const D3DMATRIX& view = transforms[D3DTS_VIEW];
    // Bits 0 to 7 are the world matrices, 8 the view, 9 the projection and 10 to 17 the texture
    // matrices. On the first upload every bit is taken as set.
    const uint32_t changedMatrices = full ? ~0u : (dirty & DirtyTransform) ? mDevice.mTransformsChanged : 0u;
    // Cleared only after the early return, where nothing can be lost: that return needs the
    // transform group to be clean.
    mDevice.mTransformsChanged = 0;
    const bool viewChanged = changedMatrices & (1u << 8);
    const bool projectionChanged = changedMatrices & (1u << 9);

    // Products and inverses only for the matrices whose inputs changed, inverses only for those a program reads.
    const uint32_t worldChanged = viewChanged ? 0xFFu : (changedMatrices & 0xFFu);
    for (int i = 0; i < kBlendMatrices; ++i)
    {
        if (!(worldChanged & (1u << i)))
            continue;
        D3DMATRIX worldView = multiply(transforms[D3DTS_WORLDMATRIX(DWORD(i))], view);
        std::memcpy(u.worldView[i], &worldView, sizeof(u.worldView[i]));
        mark(u.worldView[i], sizeof(u.worldView[i]));
        // The inverse is put off. The bit outlives this draw, so an unlit draw without normals
        // does not pay for it and a later one with normals still finds it due.
        mNormalStale |= 1u << i;
    }
    const uint32_t normals = full ? 0xFFu : matrixMask;
    for (int i = 0; i < kBlendMatrices; ++i)
    {
        if (!(normals & mNormalStale & (1u << i)))
            continue;
        // Normals go through the inverse transpose of the upper 3 x 3.
        D3DMATRIX upper{}, inverse{};
        std::memcpy(&upper, u.worldView[i], sizeof(upper));
        // Dropping the translation and the last column leaves the rotation and scale, and the 1 in
        // the corner keeps the 4 x 4 inverse equal to that of the 3 x 3 part.
        upper._14 = upper._24 = upper._34 = upper._41 = upper._42 = upper._43 = 0.0f;
        upper._44 = 1.0f;
        // A world-view matrix that flattens an axis has no inverse. Using the matrix itself gives
        // finite normals instead of undefined values.
        if (!invert(upper, inverse))
            inverse = upper;
        // The indices of the inverse are swapped to transpose it while copying. A stretch of 2
        // along x becomes 0.5 for normals, which keeps them at right angles to the stretched
        // surface.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                u.normalMatrix[i][r * 4 + c] = inverse.m[c][r];
        mark(u.normalMatrix[i], sizeof(u.normalMatrix[i]));
        mNormalStale &= ~(1u << i);
    }
    if (projectionChanged)
    {
        std::memcpy(u.projection, &transforms[D3DTS_PROJECTION], sizeof(u.projection));
        mark(u.projection, sizeof(u.projection));
    }
    for (int i = 0; i < 8; ++i)
        if (changedMatrices & (1u << (10 + i)))
        {
            std::memcpy(u.texture[i], &transforms[D3DTS_TEXTURE0 + i], sizeof(u.texture[i]));
            mark(u.texture[i], sizeof(u.texture[i]));
        }

    // Clip planes are given in world space; the program tests camera-space positions.
    if (viewChanged || (dirty & DirtyClipPlanes))
        mClipStale = true;
    // The planes stay stale until a program clips, so moving the camera costs no inverse while
    // clipping is off.
    if (mClipStale && (full || key.clipPlanes))
    {
        D3DMATRIX inverseView{};
        if (!invert(view, inverseView))
            inverseView = view;
        for (UINT i = 0; i < kMaxClipPlanes; ++i)
        {
            const auto& plane = mDevice.mClipPlanes[i];
            // A row vector goes back to world space through the inverse view, so each coefficient
            // is a row of that inverse dotted with the plane. With a view that adds 5 to z, the
            // world plane (0, 0, 1, 0) becomes (0, 0, 1, -5): points with a camera z of 5 or more
            // are kept.
            for (int r = 0; r < 4; ++r)
                u.clipPlane[i][r] = inverseView.m[r][0] * plane[0] + inverseView.m[r][1] * plane[1] +
                                    inverseView.m[r][2] * plane[2] + inverseView.m[r][3] * plane[3];
        }
        mark(u.clipPlane, sizeof(u.clipPlane));
        mClipStale = false;
    }

    if (full || (dirty & DirtyMaterial))
    {
        const D3DMATERIAL9& material = mDevice.mMaterial;
        copy4(material.Diffuse, u.materialDiffuse);
        copy4(material.Ambient, u.materialAmbient);
        copy4(material.Specular, u.materialSpecular);
        copy4(material.Emissive, u.materialEmissive);
        u.materialPower[0] = material.Power;
        // Covers the five vec4s from diffuse to power in one step, 80 bytes, so these fields have
        // to stay together and in this order in FixedUniforms.
        mark(u.materialDiffuse, sizeof(float) * 4 * 5);
    }

    // Lights are stored in camera space, so moving the view recomputes them even when no light
    // changed.
    if (full || viewChanged || (dirty & DirtyLighting) || key.lightCount != mUniformLights)
    {
        int light = 0;
        for (const auto& entry : mDevice.mLights)
        {
            // The same filter and order as in buildKey. A program without lighting has a count of
            // zero, so nothing is copied for it.
            if (!entry.second.enabled || light >= key.lightCount)
                continue;
            const D3DLIGHT9& l = entry.second.light;
            copy4(l.Diffuse, u.lightDiffuse[light]);
            copy4(l.Specular, u.lightSpecular[light]);
            copy4(l.Ambient, u.lightAmbient[light]);
            float position[4] = {l.Position.x, l.Position.y, l.Position.z, 1.0f};
            float direction[4] = {l.Direction.x, l.Direction.y, l.Direction.z, 0.0f};
            transformRow(position, view, u.lightPosition[light]);
            transformRow(direction, view, u.lightDirection[light]);
            normalise3(u.lightDirection[light]);
            u.lightAttenuation[light][0] = l.Range;
            u.lightAttenuation[light][1] = l.Attenuation0;
            u.lightAttenuation[light][2] = l.Attenuation1;
            u.lightAttenuation[light][3] = l.Attenuation2;
            // Cones wider than a half-turn are clamped: phi to pi, theta to phi.
            float phi = std::clamp(l.Phi, 0.0f, float(M_PI));
            float theta = std::clamp(l.Theta, 0.0f, phi);
            // The block holds cosines of half the cone angles, to compare directly with a dot
            // product. A phi of a half-turn or more gives cos(pi / 2), about 0, and a phi of a
            // quarter-turn gives about 0.707.
            u.lightSpot[light][0] = std::cos(theta / 2.0f);
            u.lightSpot[light][1] = std::cos(phi / 2.0f);
            u.lightSpot[light][2] = l.Falloff;
            ++light;
        }
        // Recording the count is what makes deferral work: a light changed during an unlit draw
        // leaves zero here, so the next lit draw sees a different count and loads the lights.
        mUniformLights = key.lightCount;
        if (light > 0)
            mark(u.lightDiffuse,
                 size_t(reinterpret_cast<const BYTE*>(u.fogColor) - reinterpret_cast<const BYTE*>(u.lightDiffuse)));
    }

    if (full || (dirty & DirtyUniformStates))
    {
        colour(rs[D3DRS_AMBIENT], u.ambient);
        mark(u.ambient, sizeof(u.ambient));
        colour(rs[D3DRS_FOGCOLOR], u.fogColor);
        u.fog[0] = floatOf(rs[D3DRS_FOGSTART]);
        u.fog[1] = floatOf(rs[D3DRS_FOGEND]);
        u.fog[2] = floatOf(rs[D3DRS_FOGDENSITY]);
        colour(rs[D3DRS_TEXTUREFACTOR], u.textureFactor);
        // This span includes the fourth fog value, which is not set here but belongs to the
        // projection below. It must be left as it is.
        mark(u.fogColor, sizeof(u.fogColor) + sizeof(u.fog) + sizeof(u.textureFactor));
        u.alphaRef[0] = float(rs[D3DRS_ALPHAREF] & 0xFF);
        u.point[0] = floatOf(rs[D3DRS_POINTSIZE]);
        u.point[1] = floatOf(rs[D3DRS_POINTSIZE_MIN]);
        // The upper limit is held to the largest size in the device's capabilities, whatever the
        // application asks for.
        u.point[2] = std::min(floatOf(rs[D3DRS_POINTSIZE_MAX]), mDevice.mCaps.MaxPointSize);
        u.pointScale[0] = floatOf(rs[D3DRS_POINTSCALE_A]);
        u.pointScale[1] = floatOf(rs[D3DRS_POINTSCALE_B]);
        u.pointScale[2] = floatOf(rs[D3DRS_POINTSCALE_C]);
        mark(u.alphaRef, sizeof(u.alphaRef) + sizeof(u.point) + sizeof(u.pointScale));
    }
    if (full || projectionChanged)
    {
        const D3DMATRIX& projection = transforms[D3DTS_PROJECTION];
        // One when the device reports w fog and the projection's _34 is not zero, so that w varies
        // with depth. With an orthographic projection w is constant and cannot measure distance,
        // so the value is zero.
        u.fog[3] = (mDevice.mCaps.RasterCaps & D3DPRASTERCAPS_WFOG) && projection._34 != 0.0f ? 1.0f : 0.0f;
        mark(u.fog, sizeof(u.fog));
    }
    if (full || (dirty & DirtyStageUniforms))
    {
        for (int stage = 0; stage < 8; ++stage)
        {
            const auto& ts = mDevice.mStageStates[size_t(stage)];
            colour(ts[D3DTSS_CONSTANT], u.stageConstant[stage]);
            u.bumpMatrix[stage][0] = floatOf(ts[D3DTSS_BUMPENVMAT00]);
            u.bumpMatrix[stage][1] = floatOf(ts[D3DTSS_BUMPENVMAT01]);
            u.bumpMatrix[stage][2] = floatOf(ts[D3DTSS_BUMPENVMAT10]);
            u.bumpMatrix[stage][3] = floatOf(ts[D3DTSS_BUMPENVMAT11]);
            u.bumpLuminance[stage][0] = floatOf(ts[D3DTSS_BUMPENVLSCALE]);
            u.bumpLuminance[stage][1] = floatOf(ts[D3DTSS_BUMPENVLOFFSET]);
        }
        mark(u.stageConstant, sizeof(u.stageConstant) + sizeof(u.bumpMatrix) + sizeof(u.bumpLuminance));
    }
    if (full || (dirty & (DirtyViewport | DirtyTargets)))
    {
        const D3DVIEWPORT9& vp = mDevice.mViewport;
        // The fourth element of point follows the viewport while the first three follow render
        // states. Each group writes its own part, and both survive because the CPU copy is kept
        // between draws.
        u.point[3] = float(vp.Height);
        mark(&u.point[3], sizeof(float));
        u.viewport[0] = float(vp.X);
        u.viewport[1] = float(vp.Y);
        u.viewport[2] = float(vp.Width);
        u.viewport[3] = float(vp.Height);
        mark(u.viewport, sizeof(u.viewport));
    }

    if (full)
    {
        low = 0;
        high = sizeof(FixedUniforms);
    }
    else
    {
        // Send only the part that differs from what OpenGL holds, in whole vec4s.
        low &= ~size_t(15);
        high = std::min((high + 15) & ~size_t(15), sizeof(FixedUniforms));
        const auto* sent = reinterpret_cast<const BYTE*>(mUploaded.get());
        while (low < high && std::memcmp(base + low, sent + low, 16) == 0)
            low += 16;
        while (high > low && std::memcmp(base + high - 16, sent + high - 16, 16) == 0)
            high -= 16;
        // The states were set but to the same values, so the buffer already holds this block and
        // no call is made.
        if (low >= high)
            return;
    }
    trace("glUniformBlock", low, high - low);
    // glBufferSubData writes through the generic uniform-buffer binding, which the two uniform
    // blocks share. The shadow knows which buffer is there, and skipping this check could write
    // one block into the other's buffer.
    if (changed(*mShadow, mShadow->uniformBuffer, mUbo))
        glBindBuffer(GL_UNIFORM_BUFFER, mUbo);
    glBufferSubData(GL_UNIFORM_BUFFER, GLintptr(low), GLsizeiptr(high - low), base + low);
    // The sent copy has to follow every upload. If it fell behind, a later comparison could trim
    // bytes the buffer does not have.
    std::memcpy(reinterpret_cast<BYTE*>(mUploaded.get()) + low, base + low, high - low);
    mUploadedValid = true;
}

void Pipeline::applyShaderConstants(const ProgramKey& key, Program& program)
{
    if (key.vertexShader)
    {
        // The range is half open and counts registers. It is reset only after an upload, so
        // constants set during fixed-function draws wait for the next draw with a vertex shader.
        UINT begin = mDevice.mVsConstDirtyBegin, end = mDevice.mVsConstDirtyEnd;
        if (!mVsConstantsUploaded)
        {
            begin = 0;
            end = kShaderConstantsF;
        }
        if (begin < end)
        {
            // Only the registers set since the last upload.
            trace("glVsConstants", begin, end - begin);
            if (changed(*mShadow, mShadow->uniformBuffer, mVsConstantUbo))
                glBindBuffer(GL_UNIFORM_BUFFER, mVsConstantUbo);
            // Registers 4 and 5 mean a range from 4 to 6: 32 bytes at offset 64, read from float
            // 16 of the device's array.
            glBufferSubData(GL_UNIFORM_BUFFER, GLintptr(begin) * 16, GLsizeiptr(end - begin) * 16,
                            mDevice.mVsConstF.data() + size_t(begin) * 4);
            mVsConstantsUploaded = true;
            // An empty range is written as begin at the top and end at zero, so taking the minimum
            // and maximum with the next register set gives exactly that register.
            mDevice.mVsConstDirtyBegin = kShaderConstantsF;
            mDevice.mVsConstDirtyEnd = 0;
        }
    }
    // Uniforms belong to the program: each is sent the constants once per change of them.
    if (key.pixelShader && program.pixelConstants >= 0 && program.psConstSerial != mDevice.mPsConstSerial)
    {
        trace("glPsConstants");
        // Eight registers of four floats, the same 32 values capture() copies. The program must
        // already be in use, which draw() sees to before calling this.
        glUniform4fv(program.pixelConstants, 8, mDevice.mPsConstF.data());
        program.psConstSerial = mDevice.mPsConstSerial;
    }
}

void Pipeline::forgetPixelConstants()
{
    for (auto& entry : mPrograms)
        entry.second->psConstSerial = 0;
}

// Points one stream's binding point at its buffer, or at the ring when the stream has no buffer of
// its own. The base goes into the binding, so moving to another first vertex is one call per
// stream however many attributes read it.
void Pipeline::bindStream(UINT stream, const std::array<StreamSource, kMaxStreams>& sources)
{
    GlShadow& shadow = *mShadow;
    const StreamSource& source = sources[stream];
    const GlShadow::VertexBinding binding = {source.glBuffer ? source.glBuffer : mRing, source.base,
                                             GLsizei(source.stride)};
    GlShadow::VertexBinding& cached = shadow.bindings[stream];
    if ((shadow.bindingsKnown >> stream & 1u) && cached == binding)
        return;
    cached = binding;
    shadow.bindingsKnown |= 1u << stream;
    trace("glBindVertexBuffer", stream, binding.offset);
    glBindVertexBuffer(stream, binding.buffer, GLintptr(binding.offset), binding.stride);
}

// Sets the vertex inputs with as few calls as the previous draw allows: none when nothing moved,
// new offsets when only the stream bases did, and a full pass over the layout otherwise. mInputs,
// mInputStreams, mInputLayout and mInputProgram carry what the last full pass set from one draw to
// the next.
void Pipeline::applyVertexInput(const VertexLayout& layout, const DrawRequest& request, const Program& program)
{
    GlShadow& shadow = *mShadow;
    if (request.indexed && differs(shadow, KnownElementBuffer, shadow.elementBuffer, GLuint(request.indexBuffer)))
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, request.indexBuffer);
    // The same layout, program and stream sources as the draw before leave every attribute as it is (a new
    // declaration may sit where a freed one was, so a declaration change always looks again).
    const bool sameSetup =
        shadow.valid && !(mDevice.mDirty & DirtyDeclaration) && &layout == mInputLayout && &program == mInputProgram;
    bool sameBases = sameSetup;
    bool sameBuffers = sameSetup;
    // Visits the streams the layout uses by taking the lowest set bit and clearing it: a mask of
    // binary 101 gives stream 0 and then stream 2.
    for (uint32_t mask = layout.streamMask; sameBuffers && mask; mask &= mask - 1)
    {
        const UINT s = UINT(std::countr_zero(mask));
        const StreamSource& a = request.streams[s];
        const StreamSource& b = mInputStreams[s];
        // A zero buffer means data in the ring. It counts as different here, so streamed vertices
        // go through the full pass.
        sameBuffers = a.glBuffer == b.glBuffer && a.glBuffer != 0 && a.stride == b.stride;
        sameBases = sameBases && a.base == b.base;
    }
    if (sameBuffers && sameBases)
        return;
    mInputLayout = &layout;
    mInputProgram = &program;
    for (uint32_t mask = layout.streamMask; mask; mask &= mask - 1)
    {
        const UINT s = UINT(std::countr_zero(mask));
        mInputStreams[s] = request.streams[s];
    }
    // Draws of one buffer that differ only in their first vertex (sectors of a shared buffer) move the offsets
    // of the attributes the last full pass set, and nothing else.
    if (sameBuffers && mInputsBound)
    {
        for (uint32_t mask = layout.streamMask; mask; mask &= mask - 1)
            bindStream(UINT(std::countr_zero(mask)), request.streams);
        // The formats stay the same, but the shadow's offsets are moved along as well because
        // capture() reads them from there.
        for (const InputAttribute& input : std::span(mInputs.data(), mInputCount))
            shadow.attributes[input.location].offset = request.streams[input.stream].base + input.offset;
        return;
    }
    if (sameBuffers)
    {
        for (const InputAttribute& input : std::span(mInputs.data(), mInputCount))
        {
            AttributeState& cached = shadow.attributes[input.location];
            // A pointer holds the sum of the stream base and the element's offset, so each
            // attribute moves by itself: a base of 4800 with an element at 12 gives 4812.
            const uint64_t offset = request.streams[input.stream].base + input.offset;
            if (cached.offset == offset)
                continue;
            if (differs(shadow, KnownArrayBuffer, shadow.arrayBuffer, cached.buffer))
                glBindBuffer(GL_ARRAY_BUFFER, cached.buffer);
            trace("glVertexAttribPointer", input.location, offset);
            glVertexAttribPointer(GLuint(input.location), cached.size, cached.type,
                                  cached.normalized ? GL_TRUE : GL_FALSE, cached.stride,
                                  reinterpret_cast<const void*>(uintptr_t(offset)));
            forgetPointed(shadow, input.location);
            cached.offset = offset;
        }
        return;
    }

    mInputCount = 0;
    uint32_t enabled = 0;
    // Binding points take strides and offsets within a vertex up to the limits every 4.3 driver offers.
    bool bound = mAttribBinding;
    for (UINT i = 0; bound && i < layout.count; ++i)
        bound = layout.elements[i].offset <= kMaxRelativeOffset &&
                request.streams[layout.elements[i].stream].stride <= kMaxBindingStride;
    // Attributes a pass through points left read points another attribute's pointer may move: a pass through
    // pointers after one sets every attribute again.
    const bool wasBound = shadow.valid && mInputsBound;
    uint32_t streams = 0;
    for (UINT i = 0; i < layout.count; ++i)
    {
        const LayoutElement& element = layout.elements[i];
        int location = program.location[element.attribute];
        // Locations stop at 16, the least any OpenGL 3.3 driver offers; vertex shaders have 16 inputs.
        if (location < 0 || location >= 16)
            continue;
        const StreamSource& source = request.streams[element.stream];
        const DeclTypeInfo& type = declType(element.type);
        AttributeState state;
        state.enabled = true;
        state.buffer = source.glBuffer ? source.glBuffer : mRing;
        state.size = type.glSize;
        state.type = type.glType;
        state.normalized = type.normalized;
        state.stride = GLsizei(source.stride);
        state.offset = source.base + element.offset;
        enabled |= 1u << location;
        // Recorded on both paths, so the short cuts for moved bases can go through the inputs that
        // were set without looking at the layout or the program.
        mInputs[mInputCount++] = {uint8_t(location), uint8_t(element.stream), element.offset};
        AttributeState& cached = shadow.attributes[size_t(location)];
        if (bound)
        {
            // Several attributes often share a stream. Collecting the streams in a mask lets the
            // loop after this one bind each of them once.
            streams |= 1u << element.stream;
            if (!shadow.valid || !cached.enabled)
                glEnableVertexAttribArray(GLuint(location));
            cached = state;
            const GlShadow::AttributeFormat format = {state.size, state.type, state.normalized, element.offset,
                                                      element.stream};
            GlShadow::AttributeFormat& formatCached = shadow.formats[size_t(location)];
            if ((shadow.formatsKnown >> location & 1u) && formatCached == format)
                continue;
            formatCached = format;
            shadow.formatsKnown |= 1u << location;
            trace("glVertexAttribFormat", location, element.stream, element.offset);
            glVertexAttribFormat(GLuint(location), state.size, state.type, state.normalized ? GL_TRUE : GL_FALSE,
                                 element.offset);
            glVertexAttribBinding(GLuint(location), element.stream);
            continue;
        }
        if (shadow.valid && !wasBound && cached == state)
            continue;
        if (!shadow.valid || !cached.enabled)
            glEnableVertexAttribArray(GLuint(location));
        // glVertexAttribPointer takes the buffer bound to GL_ARRAY_BUFFER at the moment of the
        // call, so the right one has to be bound first. Changing that binding later does not
        // affect the attribute.
        if (differs(shadow, KnownArrayBuffer, shadow.arrayBuffer, state.buffer))
            glBindBuffer(GL_ARRAY_BUFFER, state.buffer);
        trace("glVertexAttribPointer", location, state.offset);
        glVertexAttribPointer(GLuint(location), state.size, state.type, state.normalized ? GL_TRUE : GL_FALSE,
                              state.stride, reinterpret_cast<const void*>(uintptr_t(state.offset)));
        forgetPointed(shadow, uint32_t(location));
        cached = state;
    }
    for (; streams; streams &= streams - 1)
        bindStream(UINT(std::countr_zero(streams)), request.streams);
    mInputsBound = bound;
    // Inputs the draw before fed and this one does not.
    uint32_t stale = (shadow.valid ? mEnabledAttributes : 0xFFFFu) & ~enabled;
    for (GLuint i = 0; stale; ++i, stale >>= 1)
        if (stale & 1)
        {
            glDisableVertexAttribArray(i);
            shadow.attributes[i] = AttributeState{};
        }
    mEnabledAttributes = enabled;
}

// Records the draw for a replay by copying the shadow, so it must run after the whole set-up and
// while mLastKey still belongs to this draw's program.
void Pipeline::capture(const DrawRequest& request, const Program& program, const VertexLayout& layout)
{
    const GlShadow& shadow = *mShadow;
    CaptureSink& sink = *mCapture;
    CapturedDraw draw;
    draw.program = program.program;
    draw.textures = shadow.textures;
    draw.textureTargets = shadow.textureTargets;
    draw.samplers = shadow.samplers;
    // The shadow still names textures that earlier draws left on stages this one does not sample.
    // Those are zeroed, and sampler states are copied for the sampled stages alone.
    for (int stage = 0; stage < 8; ++stage)
        if (stage >= mLastKey.stageCount || !mLastKey.stages[stage].texture)
            draw.textures[size_t(stage)] = 0;
        else
            draw.samplerStates[size_t(stage)] = mDevice.mSamplerStates[size_t(stage)];
    draw.viewport = shadow.viewport;
    draw.depthTest = shadow.depthTest;
    draw.depthFunc = shadow.depthFunc;
    draw.depthMask = shadow.depthMask;
    draw.blend = shadow.blend;
    draw.blendFunc = shadow.blendFunc;
    draw.blendEquation = shadow.blendEquation;
    draw.cull = shadow.cull;
    draw.cullFace = shadow.cullFace;
    draw.colourMask = shadow.colourMask[0];
    std::copy_n(shadow.attributes.begin(), 16, draw.attributes.begin());
    draw.elementBuffer = request.indexed ? request.indexBuffer : 0;
    draw.mode = primitiveMode(request.type);
    draw.count = request.vertexCount;
    draw.indexed = request.indexed;
    draw.index32 = request.index32;
    draw.lowest = request.lowest;
    draw.highest = request.highest;
    draw.indexOffset = request.indexOffset;
    draw.baseVertex = request.baseVertex;
    draw.pixelConstants = mLastKey.pixelShader ? program.pixelConstants : -1;
    if (draw.pixelConstants >= 0)
        std::copy_n(mDevice.mPsConstF.begin(), 32, draw.psConstants.begin());
    draw.vsConstants = mLastKey.vertexShader != 0;
    if (draw.vsConstants)
    {
        // Vertex constants go to a list of their own, with one entry for each draw that uses a
        // vertex shader, and the flag on the draw says whether it has one.
        sink.vsConstants.emplace_back();
        std::copy_n(mDevice.mVsConstF.begin(), kShaderConstantsF * 4, sink.vsConstants.back().begin());
    }
    // The replay sends the block's bytes that differ from the draw before, as an application would.
    const auto* now = reinterpret_cast<const BYTE*>(mUniforms.get());
    // The first captured draw records the full block. If nothing changed since the draw before,
    // both ends meet and the range is empty.
    size_t low = 0, high = sizeof(FixedUniforms);
    if (!sink.uniforms.empty())
    {
        const auto* before = reinterpret_cast<const BYTE*>(&sink.uniforms.back());
        while (low < high && std::memcmp(now + low, before + low, 16) == 0)
            low += 16;
        while (high > low && std::memcmp(now + high - 16, before + high - 16, 16) == 0)
            high -= 16;
    }
    draw.uniformBegin = uint32_t(low);
    draw.uniformEnd = uint32_t(high);
    // Added after the comparison, which needs the last element to be the block of the draw before.
    sink.uniforms.push_back(*mUniforms);
    // State the replay leaves as the layer set it must hold for the whole frame.
    if (shadow.scissorTest || shadow.stencilTest || shadow.polygonOffset || shadow.clipDistances ||
        shadow.polygonMode != GL_FILL || shadow.programPointSize || layout.pretransformed)
        sink.complete = false;
    sink.draws.push_back(draw);
}

// ---- Drawing --------------------------------------------------------------------------------------------------

bool Pipeline::draw(const VertexLayout& layout, const DrawRequest& request)
{
    // The device raises this flag when the shadow may no longer match the context. It is lowered
    // here because the invalidation covers it.
    if (mDevice.mGl.stateDirty)
    {
        invalidate();
        mDevice.mGl.stateDirty = false;
    }
    GlShadow& shadow = *mShadow;
    if (!shadow.valid)
    {
        glBindVertexArray(mVao);
        glActiveTexture(GL_TEXTURE0 + kScratchUnit);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, mUbo);
        glBindBufferBase(GL_UNIFORM_BUFFER, 1, mVsConstantUbo);
        // Binding a block also binds the generic point, whether or not this draw uploads anything.
        shadow.uniformBuffer = mVsConstantUbo;
        // Entries known one by one are forgotten here, whether or not this draw sends them.
        shadow.partsKnown = 0;
        shadow.stagesKnown = 0;
        shadow.formatsKnown = 0;
        shadow.bindingsKnown = 0;
    }
    Program* program = this->program(layout, request.type);
    // Leaving here keeps the dirty bits and does not mark the shadow valid, so the states that
    // were not applied are still due at the next draw that has a program.
    if (!program || !program->program)
        return false;
    // The program has to be bound before the constants are sent, because glUniform4fv writes to
    // the one in use.
    if (changed(shadow, shadow.program, program->program))
        glUseProgram(program->program);
    if (!shadow.valid || (mDevice.mDirty & DirtyTargets))
        applyTargets();
    // Changed targets count as well, because the depth test, the stencil test and the scale of the
    // depth bias depend on the depth surface.
    if (!shadow.valid || (mDevice.mDirty & (DirtyRenderState | DirtyViewport | DirtyTargets)))
        applyRasterState();
    uint32_t clip = layout.pretransformed ? 0 : mLastKey.clipPlanes;
    if (changed(shadow, shadow.clipDistances, clip))
        for (UINT i = 0; i < kMaxClipPlanes; ++i)
            (clip & (1u << i)) ? glEnable(GL_CLIP_DISTANCE0 + i) : glDisable(GL_CLIP_DISTANCE0 + i);
    bool points = request.type == D3DPT_POINTLIST;
    if (changed(shadow, shadow.programPointSize, points))
        points ? glEnable(GL_PROGRAM_POINT_SIZE) : glDisable(GL_PROGRAM_POINT_SIZE);
    // Sampler states changed since a stage last sampled are sent at its next draw that samples, however many
    // draws that do not come between.
    if (mDevice.mDirty & DirtySamplerState)
        mSamplersPending = 0xFF;
    // Untextured draws without shaders (world sectors, plain objects) have no textures or constants to look at.
    if (program->texturedStages)
        applyTextures(mLastKey);
    applyUniforms(mLastKey);
    if (mLastKey.vertexShader || mLastKey.pixelShader)
        applyShaderConstants(mLastKey, *program);
    applyVertexInput(layout, request, *program);
    // Set only now, when the state has been sent. Earlier in the draw it would make changed()
    // trust values from before the invalidation and leave out the calls.
    shadow.valid = true;
    if (mCapture)
        capture(request, *program, layout);

    // Undrawn (a test hook), the draw is set up to its last call and that call is not sent: the
    // software rasteriser would fetch and shade every vertex of a frame nobody looks at.
    GLenum mode = primitiveMode(request.type);
    // The lowest and highest index are those in the index buffer, before the base vertex is added,
    // and the offset is in bytes from the start of that buffer.
    if (!gHooks.undrawn && request.indexed)
        glDrawRangeElementsBaseVertex(mode, request.lowest, request.highest, GLsizei(request.vertexCount),
                                      request.index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                      reinterpret_cast<const void*>(uintptr_t(request.indexOffset)),
                                      request.baseVertex);
    else if (!gHooks.undrawn)
        glDrawArrays(mode, 0, GLsizei(request.vertexCount));
    // By now each change has been applied or is remembered elsewhere: pending samplers, stale
    // normal matrices and clip planes, the light count and the range of vertex constants. A new
    // group that a draw may skip needs a record of that kind too.
    mDevice.mDirty = 0;
    glCheck("draw");
    return true;
}

} // namespace d3d9
