// The plain shell: what any SDL and OpenGL program pays to show its first frame, the floor under every start
// the layer makes. Kept apart from the layer's library so that its program links SDL and OpenGL only.
#include "d3d9plainshell.h"

#include <GL/gl.h>
#include <SDL.h>

int PlainGlShellRun(int width, int height)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    // The context the layer asks for: 3.3 core, double-buffered, colour only.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    int status = 1;
    if (SDL_Window* window = SDL_CreateWindow("shell", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                              SDL_WINDOW_OPENGL))
    {
        if (SDL_GLContext context = SDL_GL_CreateContext(window))
        {
            glClearColor(0.125f, 0.25f, 0.375f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            SDL_GL_SwapWindow(window);
            status = glGetError() == GL_NO_ERROR ? 0 : 1;
            SDL_GL_DeleteContext(context);
        }
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    return status;
}
