// A fuzz target's entry for libFuzzer: the target named by FUZZ_TARGET, on the game started once.
#include "fuzzgame.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
const fuzzgame::Target* gTarget = nullptr;

// libFuzzer ends a finished run with exit(0), a failed one without the exit handlers. The game is
// not shut down then: the statics it made while running would go before it. The run leaves at
// once, its temporary folders removed.
void LeaveAtOnce()
{
    fuzzgame::RemoveFolders();
    std::_Exit(0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gTarget = fuzzgame::FindTarget(FUZZ_TARGET);
    if (!gTarget)
    {
        std::fprintf(stderr, "no fuzz target %s\n", FUZZ_TARGET);
        std::exit(2);
    }
    fuzzgame::Start(gTarget->stage, gTarget->testSectors);
    fuzzgame::WriteSeedsIfAsked(*gTarget);
    std::atexit(LeaveAtOnce);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gTarget->run(data, size);
    return 0;
}
