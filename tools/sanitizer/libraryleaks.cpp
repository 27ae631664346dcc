// Linked into every executable of the sanitizer build. The system libraries' own constructors
// (the video codecs' dependencies) leave a few blocks unreachable before main; left to the leak
// checker, each process's exit matches them against the suppressions, which reads the debug
// information of every loaded library, a second of work in every one of the tests' thousands of
// processes. Those blocks are not the program's: they are left out of the check when they are
// made, and the program's own constructors, which run after every library's, are checked again.
#include <sanitizer/lsan_interface.h>

namespace
{
void SkipLibraryConstructors()
{
    __lsan_disable();
}

// The executable's pre-initialisers run before any shared library's constructor.
[[gnu::used, gnu::section(".preinit_array")]] void (*const gSkip)() = SkipLibraryConstructors;

// Before the executable's own constructors, after every library's.
[[gnu::constructor(101)]] void CheckFromHere()
{
    __lsan_enable();
}
} // namespace
