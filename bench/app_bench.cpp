// Benchmark: a group of 500 resources loaded and unloaded with the loading screen's redraw
// after every file opened (allowLoadingTick on) against the same group loaded without redraws.
// On the offscreen driver at 640 x 480.
#include "benchsupport.h"
#include "benchwindow.h"
#include "gamecommands.h"
#include "gameloadingscreen.h"
#include "gamestatemanager.h"
#include "groupwriter.h"
#include "hbcommand.h"
#include "hbfile.h"
#include "hbmoduleinit.h"
#include "hbresource.h"
#include "resourcegroups.h"
#include "wrenderer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Times loading and unloading one group of 500 small resources, with and without redraws of the
// loading screen. Start writes the resource files and the group's script into a temporary
// directory, then brings up the window, the renderer and the loading screen. Both benchmarks run
// the same LoadOnce and differ only in whether the allowLoadingTick command was given first. main
// calls Stop after a failed start as well as after a full run, so Stop has to cope with a
// half-built state.
constexpr int kResources = 500;

// A resource read from its file (the open is what the loading screen redraws on).
class BenchThing : public HbRoot
{
public:
    // Reads nothing from the stream, so parsing adds no cost of its own to the timings.
    int Load(HbStream*, const char*) override { return 1; }
    int IsShared() const override { return 1; }
};
HB_REGISTER_RESOURCE_TYPE(BenchThing, "BTHING");

WRenderer* gRenderer = nullptr;

bool Start()
{
    // The process id in the name keeps two runs at the same time out of each other's files.
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("app_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    // The files below are written under relative names, and Stop finds the directory to delete by
    // asking for the current one.
    std::filesystem::current_path(directory);
    std::vector<GroupWriter::Resource> resources;
    for (int i = 0; i < kResources; ++i)
    {
        const std::string file = "thing" + std::to_string(i) + ".txt";
        if (!GroupWriter::WriteText(file, "thing"))
            return false;
        // Built piece by piece: the optimiser misreads the chained operator+ as an overlapping copy.
        std::string id = "R";
        // For i = 7 the id becomes R7_BTHING and the file is thing7.txt; the suffix is the type
        // name registered above.
        id += std::to_string(i);
        id += "_BTHING";
        resources.push_back({id, file});
    }
    if (!GroupWriter::WriteText("BENCH.scr", GroupWriter::Script(resources)))
        return false;
    HbRunModuleInits();
    if (!BenchOpenWindow("AppBench", "app bench"))
        return false;
    gRenderer = WRenderer::Instance();
    if (!gRenderer || !gRenderer->Start(BenchWindowState()))
        return false;
    ResourceGroupResetLayers();
    GameStateManager* manager = GameStateManager::Instance();
    manager->StartLoadingScreen();
    HbFileBeforeOpenHook = LoadingTickHook;
    return true;
}

// Clears the hook before the loading screen goes, so no later file open can call into it. Existing
// is used because a failed Start may not have created the manager.
void Stop()
{
    HbFileBeforeOpenHook = nullptr;
    if (GameStateManager* manager = GameStateManager::Existing())
        manager->StopLoadingScreen();
    ResourceGroupUnloadAll();
    if (gRenderer)
        WRenderer::DestroyInstance();
    const std::filesystem::path directory = std::filesystem::current_path();
    // Steps up to the parent first, so that the process is not standing in the directory it
    // deletes.
    std::filesystem::current_path(directory.parent_path());
    std::filesystem::remove_all(directory);
}

void LoadOnce()
{
    ResourceGroupLoad("BENCH", 0);
    ResourceGroupUnload("BENCH");
}

void BM_GroupWithRedraws(benchmark::State& state)
{
    HbCommandManager::Instance()->ExecuteLine("allowLoadingTick");
    for (auto _ : state)
        LoadOnce();
    GameCommandsReset();
}
BENCHMARK(BM_GroupWithRedraws)->Name("App/500-resource group, loading screen on")->Unit(benchmark::kMillisecond);

void BM_GroupWithoutRedraws(benchmark::State& state)
{
    // Resets here too, because repetitions are interleaved and either benchmark may run first.
    GameCommandsReset();
    for (auto _ : state)
        LoadOnce();
}
BENCHMARK(BM_GroupWithoutRedraws)->Name("App/500-resource group, loading screen off")->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!Start())
    {
        std::fprintf(stderr, "the benchmark could not start\n");
        Stop();
        return 1;
    }
    int result = BenchRunWithRatios(
        argc, argv,
        {{"loading screen on / off", "App/500-resource group, loading screen on",
          "App/500-resource group, loading screen off"}},
        "each file opened while the group loads draws a whole frame (clear, the 2D list, present) when the loading "
        "screen may redraw; CPU time of the main thread, outside the offscreen GL driver's threads");
    Stop();
    return result;
}
