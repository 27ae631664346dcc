// The benchmark reference of our Direct3D 9 layer: a frame's captured draws sent again straight to OpenGL, each
// state only when it differs from the draw before, the way an application written for OpenGL would send them.
#define GL_GLEXT_PROTOTYPES 1
#include "d3d9pipeline_local.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace d3d9
{
namespace
{

void enable(GLenum capability, bool on)
{
    on ? glEnable(capability) : glDisable(capability);
}

} // namespace

// Looks the states up in the capture's list and makes a sampler only on a miss, so equal states
// share one object across units, draws and later replays of the same capture. The search is
// linear, which suits a short list. The method is const for the pipeline only: it appends to the
// capture, which keeps the names.
GLuint Pipeline::samplerObject(CaptureSink& capture, const SamplerStates& states) const
{
    for (const auto& [made, sampler] : capture.samplerObjects)
        if (made == states)
            return sampler;
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    sendSamplerStates(sampler, states, nullptr);
    capture.samplerObjects.emplace_back(states, sampler);
    return sampler;
}

// Works from recorded OpenGL values alone: each draw is compared with the one before it, and the
// first draw has nothing to compare with, so its states are sent regardless of what the context
// held.
void Pipeline::replay(CaptureSink& capture, const float clearColour[4], float clearDepth)
{
    // The buffers are made on the first replay and kept in the capture. Both are made together, so
    // testing one is enough.
    if (!capture.ubo)
    {
        glGenBuffers(1, &capture.ubo);
        glBindBuffer(GL_UNIFORM_BUFFER, capture.ubo);
        glBufferData(GL_UNIFORM_BUFFER, sizeof(FixedUniforms), nullptr, GL_DYNAMIC_DRAW);
        glGenBuffers(1, &capture.vsUbo);
        glBindBuffer(GL_UNIFORM_BUFFER, capture.vsUbo);
        // One register is four floats, hence 16 bytes each. The null pointer only allocates
        // storage; contents arrive with the draws.
        glBufferData(GL_UNIFORM_BUFFER, kShaderConstantsF * 16, nullptr, GL_DYNAMIC_DRAW);
    }
    // Attribute pointers and the element buffer binding are stored in the vertex array object, so
    // it must be bound before any of them is set.
    glBindVertexArray(mVao);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mFbo);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, capture.ubo);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, capture.vsUbo);
    // glBindBufferBase also changes the general binding, which the line above left on the vertex
    // shader buffer. The uniform updates in the loop write through the general binding and need
    // the fixed block there.
    glBindBuffer(GL_UNIFORM_BUFFER, capture.ubo);
    // glClear obeys the scissor test and the write masks, so all of them are opened first or parts
    // of the target would keep old contents.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    glClearDepth(clearDepth);
    // The buffers the captured frame cleared; colour and depth when it cleared none.
    GLbitfield clear = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
    if (capture.clearFlags & D3DCLEAR_STENCIL)
    {
        glStencilMask(0xFF);
        glClearStencil(GLint(capture.clearStencil));
        clear |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(clear);

    // Points into capture.draws, which must not grow during the loop. Null marks the first draw.
    const CapturedDraw* before = nullptr;
    // Vertex constants are stored only for draws that have the flag, while uniforms has one block
    // for each draw. If only draws 0 and 3 carry the flag, they use entries 0 and 1.
    size_t vsConstants = 0;
    for (size_t i = 0; i < capture.draws.size(); ++i)
    {
        const CapturedDraw& d = capture.draws[i];
        const bool all = before == nullptr;
        if (all || d.program != before->program)
            glUseProgram(d.program);
        if (all || d.viewport != before->viewport)
            glViewport(d.viewport[0], d.viewport[1], d.viewport[2], d.viewport[3]);
        if (all || d.depthTest != before->depthTest)
            enable(GL_DEPTH_TEST, d.depthTest);
        if (all || d.depthFunc != before->depthFunc)
            glDepthFunc(d.depthFunc);
        if (all || d.depthMask != before->depthMask)
            glDepthMask(d.depthMask ? GL_TRUE : GL_FALSE);
        if (all || d.blend != before->blend)
            enable(GL_BLEND, d.blend);
        if (d.blend && (all || d.blendFunc != before->blendFunc))
            glBlendFuncSeparate(d.blendFunc[0], d.blendFunc[1], d.blendFunc[2], d.blendFunc[3]);
        if (d.blend && (all || d.blendEquation != before->blendEquation))
            glBlendEquationSeparate(d.blendEquation[0], d.blendEquation[1]);
        if (all || d.cull != before->cull)
            enable(GL_CULL_FACE, d.cull);
        if (d.cull && (all || d.cullFace != before->cullFace))
            glCullFace(d.cullFace);
        // Bits 0 to 3 stand for red, green, blue and alpha, so a mask of 7 writes colour and
        // leaves alpha alone.
        if (all || d.colourMask != before->colourMask)
            glColorMaski(0, (d.colourMask & 1) != 0, (d.colourMask & 2) != 0, (d.colourMask & 4) != 0,
                         (d.colourMask & 8) != 0);
        for (GLuint unit = 0; unit < 8; ++unit)
        {
            // A unit without a texture keeps whatever an earlier draw bound there.
            if (!d.textures[unit])
                continue;
            // A stage whose sampler states changed within the frame samples through another object, as an
            // application keeps one sampler object for each set of states it uses.
            const GLuint sampler = samplerObject(capture, d.samplerStates[unit]);
            // An empty unit in the previous draw also forces a bind, since that record does not
            // say what the unit still holds.
            const bool texture = all || !before->textures[unit] || d.textures[unit] != before->textures[unit] ||
                                 d.textureTargets[unit] != before->textureTargets[unit];
            if (texture)
            {
                glActiveTexture(GL_TEXTURE0 + unit);
                glBindTexture(d.textureTargets[unit], d.textures[unit]);
            }
            // The previous draw is read only when texture is false, and the first draw always
            // makes it true, so a null pointer is not followed.
            if (texture || d.samplerStates[unit] != before->samplerStates[unit])
                glBindSampler(unit, sampler);
        }
        // Only the changed bytes travel, at the same offset in block and buffer: a range of 64 to
        // 128 sends 64 bytes to offset 64. An empty range sends nothing.
        if (d.uniformBegin < d.uniformEnd)
        {
            const auto* block = reinterpret_cast<const BYTE*>(&capture.uniforms[i]);
            glBufferSubData(GL_UNIFORM_BUFFER, GLintptr(d.uniformBegin), GLsizeiptr(d.uniformEnd - d.uniformBegin),
                            block + d.uniformBegin);
        }
        if (d.vsConstants)
        {
            glBindBuffer(GL_UNIFORM_BUFFER, capture.vsUbo);
            glBufferSubData(GL_UNIFORM_BUFFER, 0, kShaderConstantsF * 16, capture.vsConstants[vsConstants++].data());
            // Puts the fixed block back, or the next draw's range would be written into the
            // constants buffer.
            glBindBuffer(GL_UNIFORM_BUFFER, capture.ubo);
        }
        // A negative location means the program has no such uniform. The call writes to the
        // program in use, so it has to follow glUseProgram; it sends eight vectors, 32 floats.
        if (d.pixelConstants >= 0)
            glUniform4fv(d.pixelConstants, 8, d.psConstants.data());
        for (GLuint a = 0; a < 16; ++a)
        {
            const AttributeState& state = d.attributes[a];
            if (!all && state == before->attributes[a])
                continue;
            if (!state.enabled)
            {
                glDisableVertexAttribArray(a);
                continue;
            }
            glEnableVertexAttribArray(a);
            // glVertexAttribPointer records the buffer bound at the moment of the call, so the
            // bind must come first. The last argument is then a byte offset and not an address.
            glBindBuffer(GL_ARRAY_BUFFER, state.buffer);
            glVertexAttribPointer(a, state.size, state.type, state.normalized ? GL_TRUE : GL_FALSE, state.stride,
                                  reinterpret_cast<const void*>(uintptr_t(state.offset)));
        }
        if (d.indexed)
        {
            if (all || d.elementBuffer != before->elementBuffer)
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.elementBuffer);
            // lowest and highest bound the index values as stored, before baseVertex is added to
            // them.
            glDrawRangeElementsBaseVertex(d.mode, d.lowest, d.highest, GLsizei(d.count),
                                          d.index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                          reinterpret_cast<const void*>(uintptr_t(d.indexOffset)), d.baseVertex);
        }
        else
            glDrawArrays(d.mode, 0, GLsizei(d.count));
        before = &d;
    }
    // Later texture binds that choose no unit land on unit 15 and leave the eight units used above
    // alone.
    glActiveTexture(GL_TEXTURE0 + 15);
    // The layer's shadow of OpenGL state no longer holds, nor do the block bindings its draws expect, nor the
    // pixel constants each program was last sent.
    mDevice.mGl.stateDirty = true;
    forgetPixelConstants();
}

} // namespace d3d9
