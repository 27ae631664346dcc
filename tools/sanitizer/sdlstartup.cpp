// Linked into every executable of the sanitizer build. SDL's start-up (its subsystems and the
// GL library it loads) keeps blocks until the process ends; SDL is built without frame pointers,
// so their stacks stop inside it and no suppression can name the function that made them. The
// program's calls of those functions land here first and run SDL's own with the leak check off
// for this thread; everything else SDL does, the program's callbacks under it included, stays
// checked.
#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

#include <cstdint>

namespace
{

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

class LibraryStartUp
{
public:
    LibraryStartUp() { __lsan_disable(); }
    ~LibraryStartUp() { __lsan_enable(); }
    LibraryStartUp(const LibraryStartUp&) = delete;
    LibraryStartUp& operator=(const LibraryStartUp&) = delete;
};

} // namespace

extern "C" int SDL_Init(uint32_t flags)
{
    LibraryStartUp own;
    static const auto next = Next<int (*)(uint32_t)>("SDL_Init");
    return next ? next(flags) : -1;
}

extern "C" int SDL_InitSubSystem(uint32_t flags)
{
    LibraryStartUp own;
    static const auto next = Next<int (*)(uint32_t)>("SDL_InitSubSystem");
    return next ? next(flags) : -1;
}

extern "C" int SDL_GL_LoadLibrary(const char* path)
{
    LibraryStartUp own;
    static const auto next = Next<int (*)(const char*)>("SDL_GL_LoadLibrary");
    return next ? next(path) : -1;
}
