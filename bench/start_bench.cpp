// Benchmark: the game binary from its start to the main menu against the bare application
// shell's start to its first frame, each a child process on the offscreen driver; wall time and
// peak resident memory (getrusage). The start is timed twice: with the keys pressed at their first
// chance (the logo sequence skipped, as a player in a hurry does) and on the set's headless drive
// file, which watches the logo sequence for 100 frames. Then one driven run from the main menu
// through a new game, the campaign map's first mission and its label into the stage: the time
// from the main menu to the stage's first frame, and the stage's mean and 99th-percentile frame
// against the main menu's. Each repetition is one run. Last, the goals beside the median of all
// runs (the table's median row): the main menu within 1 s of the start, the stage within 2 s of
// the menu's choice, 256 MB of peak memory, and the start's processor time within twice the plain
// shell's (an SDL window, an OpenGL 3.3 core context, one cleared frame presented, no Direct3D 9
// layer), each round of the skipped start followed by a run of the bare shell (the same through
// our layer: the application shell's window and a device) and one of the plain shell, both ratios
// printed.
// Every child runs with the driver's shader cache on, in the benchmark's own folder, as a
// player's machine has it; one unmeasured start of each warms it first, so the rounds are the
// starts after a machine's first. The same pairs are run again with the cache off (a machine's
// very first start, or a driver without one), whose ratio is printed beside the goal's.
#include "benchsupport.h"
#include "contentset.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr double kGoalSeconds = 1.0;
constexpr double kGoalStageSeconds = 2.0;
constexpr double kGoalMegabytes = 256.0;

fs::path gRoot;
double gGamePeakMb = 0.0;
double gShellPeakMb = 0.0;
double gPlainPeakMb = 0.0;
// Every iteration's time, for the medians set beside the goals.
std::vector<double> gWatchedStarts, gSkippedStarts, gStageLoads;
constexpr double kGoalCpuRatio = 2.0;
/// One round: the skipped start, then the bare shell (through our layer) and the plain shell (SDL and
/// OpenGL alone).
struct StartPair
{
    double gameWall, shellWall, gameCpu, shellCpu, plainWall, plainCpu;
};
std::vector<StartPair> gPairs, gColdPairs;
/// Whether children run with the driver's shader cache off (the cold rounds).
bool gShaderCacheOff = false;

/// The child's environment for the driver's shader cache: its own folder under the benchmark's,
/// on or off whatever the caller's environment says (the tests' switch it off).
void SetShaderCache()
{
    setenv("MESA_SHADER_CACHE_DIR", (gRoot / "shader-cache").c_str(), 1);
    setenv("MESA_SHADER_CACHE_DISABLE", gShaderCacheOff ? "true" : "false", 1);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return -1.0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2.0;
}

struct Child
{
    double seconds = -1.0;    ///< until the awaited trace line, or until exit when none is awaited
    double cpuSeconds = -1.0; ///< the child's processor time (all its threads) over the same span
    double peakMb = 0.0;
    bool ok = false;
};

/// A running process's processor time so far, user and system, every thread counted
/// (/proc's clock ticks); negative when it cannot be read.
double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The name in parentheses may hold spaces: the fields are counted after its end.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1.0;
    unsigned long long user = 0, system = 0;
    // State is field 3; utime and stime are fields 14 and 15.
    if (std::sscanf(text.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                    &system) != 2)
        return -1.0;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// Runs the binary in folder; when awaited is not empty, the time is taken when a line starting
// with it comes on the child's standard output (the drive trace), else when the child exits.
// The time the child takes after that is left out of the benchmark's timing.
// state may be null (an unmeasured run).
Child RunChild(benchmark::State* state, const std::string& binary, const fs::path& folder, const char* drive,
               const std::string& awaited)
{
    Child result;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return result;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
    {
        dup2(pipeEnds[1], 1);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        SetShaderCache();
        if (drive)
            setenv("VELMORAN_DRIVE", drive, 1);
        // The player's files stay in the benchmark's own folder, never in the home of whoever runs it.
        setenv("VELMORAN_USER_DIR", (folder.parent_path() / "user").c_str(), 1);
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string line;
    bool seen = awaited.empty();
    char c;
    while (read(pipeEnds[0], &c, 1) == 1)
    {
        if (c != '\n')
        {
            line += c;
            continue;
        }
        if (!seen && line.rfind(awaited, 0) == 0)
        {
            seen = true;
            result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            result.cpuSeconds = ProcessCpuSeconds(child);
            if (state)
                state->PauseTiming();
        }
        line.clear();
    }
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    const bool reaped = child > 0 && wait4(child, &status, 0, &usage) == child;
    if (awaited.empty())
    {
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    else if (seen && state)
        state->ResumeTiming();
    result.peakMb = double(usage.ru_maxrss) / 1024.0;
    result.ok = reaped && seen && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

void BM_GameToMainMenu(benchmark::State& state)
{
    const fs::path set = gRoot / "set";
    const std::string drive = (gRoot / "bench.drive").string();
    // The set's own run, its frames kept out of the build folder; the trace comes on stdout.
    std::ifstream in(set / "drive" / "main-menu.txt");
    std::ofstream(drive) << std::string((std::istreambuf_iterator<char>(in)), {}) << "frames "
                         << (gRoot / "frames").string() << "\n";
    for (auto _ : state)
    {
        const Child run = RunChild(&state, VELMORAN_BINARY, set, drive.c_str(), "state 1 ");
        if (!run.ok)
        {
            state.SkipWithError("the game did not reach the main menu and quit cleanly");
            return;
        }
        gGamePeakMb = std::max(gGamePeakMb, run.peakMb);
        gWatchedStarts.push_back(run.seconds);
    }
    state.counters["peak_MB"] = gGamePeakMb;
}
BENCHMARK(BM_GameToMainMenu)
    ->Name("Start/game to the main menu (logos watched)")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The language chosen on the second frame, the logo sequence skipped on the intro's second; the
// bound ends the run on the main menu.
constexpr const char* kSkippingDrive = "step 2500000\nbound 60\nat 2 key VK_RETURN\non 7 +2 key VK_RETURN\n";

void RunSkippedRounds(benchmark::State& state, bool cold)
{
    const fs::path set = gRoot / "set";
    const std::string drive = (gRoot / "skip.drive").string();
    struct CacheMode
    {
        explicit CacheMode(bool off) { gShaderCacheOff = off; }
        ~CacheMode() { gShaderCacheOff = false; }
    } mode(cold);
    for (auto _ : state)
    {
        const Child run = RunChild(&state, VELMORAN_BINARY, set, drive.c_str(), "state 1 ");
        if (!run.ok)
        {
            state.SkipWithError("the game did not reach the main menu and end cleanly");
            return;
        }
        gGamePeakMb = std::max(gGamePeakMb, run.peakMb);
        if (!cold)
            gSkippedStarts.push_back(run.seconds);
        // The shells run right after, untimed here: each round's three figures meet the same load.
        state.PauseTiming();
        const Child shell = RunChild(&state, BARESHELL_BINARY, gRoot, nullptr, "");
        const Child plain = RunChild(&state, PLAINSHELL_BINARY, gRoot, nullptr, "");
        state.ResumeTiming();
        if (!shell.ok || !plain.ok)
        {
            state.SkipWithError(shell.ok ? "the plain shell did not run" : "the bare shell did not run");
            return;
        }
        (cold ? gColdPairs : gPairs)
            .push_back({run.seconds, shell.seconds, run.cpuSeconds, shell.cpuSeconds, plain.seconds, plain.cpuSeconds});
    }
    state.counters["peak_MB"] = gGamePeakMb;
}
void BM_GameToMainMenuSkipped(benchmark::State& state)
{
    RunSkippedRounds(state, false);
}
void BM_GameToMainMenuSkippedCold(benchmark::State& state)
{
    RunSkippedRounds(state, true);
}
BENCHMARK(BM_GameToMainMenuSkipped)
    ->Name("Start/game to the main menu (logos skipped)")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameToMainMenuSkippedCold)
    ->Name("Start/game to the main menu (logos skipped, no shader cache)")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

/// One start of a shell binary per iteration; its peak memory kept in peakMb.
void ShellStart(benchmark::State& state, const char* binary, const char* what, double& peakMb)
{
    for (auto _ : state)
    {
        const Child run = RunChild(&state, binary, gRoot, nullptr, "");
        if (!run.ok)
        {
            state.SkipWithError(what);
            return;
        }
        peakMb = std::max(peakMb, run.peakMb);
    }
    state.counters["peak_MB"] = peakMb;
}
void BM_BareShellStart(benchmark::State& state)
{
    ShellStart(state, BARESHELL_BINARY, "the bare shell did not run", gShellPeakMb);
}
void BM_PlainShellStart(benchmark::State& state)
{
    ShellStart(state, PLAINSHELL_BINARY, "the plain shell did not run", gPlainPeakMb);
}
struct FrameTimes
{
    double mean = 0.0, p99 = 0.0;
    long frames = 0;
};
FrameTimes gMenuFrames, gStageFrames;
double gStagePeakMb = 0.0;

// The run's "timing state <id> frames <n> mean_us <m> p99_us <p>" line into times.
void ReadTiming(const std::string& line, int state, FrameTimes* times)
{
    int id = -1;
    long frames = 0;
    double mean = 0.0, p99 = 0.0;
    if (std::sscanf(line.c_str(), "timing state %d frames %ld mean_us %lf p99_us %lf", &id, &frames, &mean, &p99) ==
            4 &&
        id == state && frames > times->frames)
        *times = FrameTimes{mean, p99, frames};
}

// A new game from the main menu (held 300 frames), mission 1 on the campaign map, its label's
// pages, then 300 frames of the stage; each state's first 30 frames are left out of its timing.
constexpr const char* kStageDrive = "step 2500000\nbound 800\ntiming 30\nat 2 key VK_RETURN\non 7 +100 key VK_RETURN\n"
                                    "on 1 +300 key VK_RETURN\non 1 +310 key VK_RETURN\non 12 +25 key VK_RETURN\n"
                                    "on 12 +29 key VK_RETURN\non 18 +10 key VK_RETURN\non 18 +20 key VK_RETURN\n"
                                    "on 18 +30 key VK_RETURN\non 18 +40 key VK_RETURN\n";

void BM_MainMenuToStage(benchmark::State& state)
{
    const fs::path set = gRoot / "set";
    const std::string drive = (gRoot / "stage.drive").string();
    std::ofstream(drive) << kStageDrive << "frames " << (gRoot / "frames").string() << "\n";
    for (auto _ : state)
    {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
        {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0)
        {
            dup2(pipeEnds[1], 1);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            if (chdir(set.c_str()) != 0)
                _exit(127);
            SetShaderCache();
            setenv("VELMORAN_DRIVE", drive.c_str(), 1);
            setenv("VELMORAN_USER_DIR", (gRoot / "user-stage").c_str(), 1);
            execl(VELMORAN_BINARY, VELMORAN_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeEnds[1]);
        std::chrono::steady_clock::time_point menu, stage;
        bool sawMenu = false, sawStage = false;
        std::string line;
        char c;
        while (read(pipeEnds[0], &c, 1) == 1)
        {
            if (c != '\n')
            {
                line += c;
                continue;
            }
            if (!sawMenu && line.rfind("state 17 ", 0) == 0)
            {
                sawMenu = true;
                menu = std::chrono::steady_clock::now();
            }
            else if (sawMenu && !sawStage && line.rfind("state 6 ", 0) == 0)
            {
                sawStage = true;
                stage = std::chrono::steady_clock::now();
            }
            ReadTiming(line, 1, &gMenuFrames);
            ReadTiming(line, 6, &gStageFrames);
            line.clear();
        }
        close(pipeEnds[0]);
        int status = 0;
        rusage usage{};
        const bool reaped = child > 0 && wait4(child, &status, 0, &usage) == child;
        if (!reaped || !sawStage || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            state.SkipWithError("the game did not reach the stage and end cleanly");
            return;
        }
        gStagePeakMb = std::max(gStagePeakMb, double(usage.ru_maxrss) / 1024.0);
        // From New game's hand-over (the intro cinematic) on: the 300 menu frames before are the
        // timing's sample, not loading.
        state.SetIterationTime(std::chrono::duration<double>(stage - menu).count());
        gStageLoads.push_back(std::chrono::duration<double>(stage - menu).count());
    }
    state.counters["peak_MB"] = gStagePeakMb;
}
BENCHMARK(BM_MainMenuToStage)
    ->Name("Start/new game to the stage's first frame (map and label driven)")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_BareShellStart)->Name("Start/bare shell")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainShellStart)->Name("Start/plain shell")->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    gRoot = fs::temp_directory_path() / ("velmoran-start-bench-" + std::to_string(getpid()));
    fs::remove_all(gRoot);
    const std::string failed = ContentWrite((gRoot / "set").string());
    if (!failed.empty())
    {
        std::fprintf(stderr, "the content set could not be made: %s\n", failed.c_str());
        return 1;
    }
    // The skipping drive, and one unmeasured start of the game and the shells to fill the driver's
    // shader cache, as a machine's first start does.
    std::ofstream(gRoot / "skip.drive") << kSkippingDrive;
    {
        const std::string drive = (gRoot / "skip.drive").string();
        if (!RunChild(nullptr, VELMORAN_BINARY, gRoot / "set", drive.c_str(), "state 1 ").ok ||
            !RunChild(nullptr, BARESHELL_BINARY, gRoot, nullptr, "").ok ||
            !RunChild(nullptr, PLAINSHELL_BINARY, gRoot, nullptr, "").ok)
        {
            std::fprintf(stderr, "the warming start of the game or of a shell failed\n");
            fs::remove_all(gRoot);
            return 1;
        }
    }
    const int result = BenchRunWithRatios(
        argc, argv,
        {{"game to main menu, logos skipped / bare shell start",
          "Start/game to the main menu (logos skipped)/iterations:1", "Start/bare shell"},
         {"game to main menu, logos skipped / plain shell start",
          "Start/game to the main menu (logos skipped)/iterations:1", "Start/plain shell"},
         {"bare shell start / plain shell start", "Start/bare shell", "Start/plain shell"},
         {"game to main menu, logos watched / skipped", "Start/game to the main menu (logos watched)/iterations:1",
          "Start/game to the main menu (logos skipped)/iterations:1"}},
        "wall time of each child process from its start (the CPU column is the benchmark's own thread, not the "
        "child's); the game's time ends when its trace shows the main menu");
    if (gGamePeakMb > 0.0 && gShellPeakMb > 0.0)
        std::printf("%-60s peak memory %.1f MB / %.1f MB, ratio %.2f\n", "game to main menu / bare shell start",
                    gGamePeakMb, gShellPeakMb, gGamePeakMb / gShellPeakMb);
    if (gGamePeakMb > 0.0 && gPlainPeakMb > 0.0)
        std::printf("%-60s peak memory %.1f MB / %.1f MB, ratio %.2f\n", "game to main menu / plain shell start",
                    gGamePeakMb, gPlainPeakMb, gGamePeakMb / gPlainPeakMb);
    if (gMenuFrames.frames > 0 && gStageFrames.frames > 0)
    {
        std::printf("%-60s mean %.0f us / %.0f us, ratio %.2f\n", "stage frame / main menu frame", gStageFrames.mean,
                    gMenuFrames.mean, gStageFrames.mean / gMenuFrames.mean);
        std::printf("%-60s p99 %.0f us / %.0f us, ratio %.2f\n", "", gStageFrames.p99, gMenuFrames.p99,
                    gStageFrames.p99 / gMenuFrames.p99);
        std::printf("%-60s p99 / mean: main menu %.2f, stage %.2f (%ld and %ld frames)\n", "",
                    gMenuFrames.p99 / gMenuFrames.mean, gStageFrames.p99 / gStageFrames.mean, gMenuFrames.frames,
                    gStageFrames.frames);
    }
    // The game against the shell, round by round: a round's two runs met the same load, so their
    // ratio holds on a busy machine where the separate rows' times do not.
    const auto spread = [](const std::string& what, const std::vector<double>& values)
    {
        if (values.empty())
            return;
        std::printf("%-60s median %.2f (min %.2f, max %.2f) over %zu interleaved rounds\n", what.c_str(),
                    Median(values), *std::min_element(values.begin(), values.end()),
                    *std::max_element(values.begin(), values.end()), values.size());
    };
    // Prints one series of rounds' figures, a start against a shell's (the member pointers pick which);
    // their CPU ratios.
    const auto pairs = [&](const std::vector<StartPair>& rounds, const std::string& what, double StartPair::*wall,
                           double StartPair::*cpuTime, double StartPair::*baseWall, double StartPair::*baseCpu)
    {
        std::vector<double> cpu, wallRatios, startCpu, baseCpus;
        for (const StartPair& pair : rounds)
        {
            if (pair.*cpuTime > 0.0 && pair.*baseCpu > 0.0)
            {
                cpu.push_back(pair.*cpuTime / pair.*baseCpu);
                startCpu.push_back(pair.*cpuTime), baseCpus.push_back(pair.*baseCpu);
            }
            wallRatios.push_back(pair.*wall / pair.*baseWall);
        }
        if (!startCpu.empty())
            std::printf("%-60s median %.0f ms / %.0f ms\n", (what + ", CPU time").c_str(), Median(startCpu) * 1000.0,
                        Median(baseCpus) * 1000.0);
        spread(what + ", CPU time", cpu);
        spread(what + ", wall time", wallRatios);
        return cpu;
    };
    const auto game = [&](const std::vector<StartPair>& rounds, const std::string& what, double StartPair::*wall,
                          double StartPair::*cpuTime)
    { return pairs(rounds, what, &StartPair::gameWall, &StartPair::gameCpu, wall, cpuTime); };
    game(gPairs, "game to main menu (logos skipped) / bare shell", &StartPair::shellWall, &StartPair::shellCpu);
    const std::vector<double> cpuRatios =
        game(gPairs, "game to main menu (logos skipped) / plain shell", &StartPair::plainWall, &StartPair::plainCpu);
    pairs(gPairs, "bare shell / plain shell", &StartPair::shellWall, &StartPair::shellCpu, &StartPair::plainWall,
          &StartPair::plainCpu);
    game(gColdPairs, "without the shader cache: game / bare shell", &StartPair::shellWall, &StartPair::shellCpu);
    game(gColdPairs, "without the shader cache: game / plain shell", &StartPair::plainWall, &StartPair::plainCpu);
    // The goals, each on the median of every run of its benchmark. A repetition is one run, so
    // that median is the figure of the table's median row: one figure, said the same in both.
    const auto goal = [](const char* what, const std::vector<double>& runs, double limit)
    {
        if (runs.empty())
            std::printf("goal: %-54s not measured (limit %.0f ms)\n", what, limit * 1000.0);
        else
            std::printf("goal: %-54s %.0f ms, median of %zu runs (limit %.0f ms): %s\n", what, Median(runs) * 1000.0,
                        runs.size(), limit * 1000.0, Median(runs) <= limit ? "met" : "MISSED");
    };
    goal("start to the main menu, logos skipped", gSkippedStarts, kGoalSeconds);
    goal("start to the main menu, logos watched (100 frames)", gWatchedStarts, kGoalSeconds);
    goal("main menu's choice to the stage's first frame", gStageLoads, kGoalStageSeconds);
    if (cpuRatios.empty())
        std::printf("goal: %-54s not measured (limit %.1fx)\n", "start's CPU against the plain shell's (cache warm)",
                    kGoalCpuRatio);
    else
        std::printf("goal: %-54s %.2fx, median of %zu rounds (limit %.1fx): %s\n",
                    "start's CPU against the plain shell's (cache warm)", Median(cpuRatios), cpuRatios.size(),
                    kGoalCpuRatio, Median(cpuRatios) <= kGoalCpuRatio ? "met" : "MISSED");
    const double peak = std::max(gGamePeakMb, gStagePeakMb);
    if (peak <= 0.0)
        std::printf("goal: %-54s not measured (limit %.0f MB)\n", "peak memory, start to the stage", kGoalMegabytes);
    else
        std::printf("goal: %-54s %.0f MB, the highest of every run (limit %.0f MB): %s\n",
                    "peak memory, start to the stage", peak, kGoalMegabytes, peak <= kGoalMegabytes ? "met" : "MISSED");
    fs::remove_all(gRoot);
    return result;
}
