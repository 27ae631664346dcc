// Long driven runs of the game binary: held keys, mouse moves, memory and timing lines in the
// trace, sounds lasting their length of the drive's steps; and the soaks, the main menu and the
// first mission's stage each held for many frames (the stage also under the guards' fire) with
// the resident memory flat and the frames free of the framework's allocations and of operator
// new. VELMORAN_SOAK_FRAMES sets the soaks' length
// (default 2000, the soak under fire 700, kept short for CI).
// A long soak is run outside ctest, whose time limit it would pass, best on the release build
// (a few ms a stage frame headless; the sanitizer build is several times slower), drawing on the
// main thread as the tests do: the software rasteriser's worker threads grow their own heaps
// over a long run, which shows in the resident memory though the game allocates nothing:
//     VELMORAN_SOAK_FRAMES=100000 build/rel/tests/e2e/e2e_tests --gtest_filter='*FirstStageHeld*'
// The soak prints its two memory lines.
#include "e2e_fixture.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace e2etest
{
namespace
{
// Through the language choice and the intro's title to the main menu (state 1).
const char* const kToMainMenu = "step 2500000\nat 2 key VK_RETURN\non 7 +100 key VK_RETURN\n";

long Field(const std::string& line, const std::string& name)
{
    const size_t at = line.find(" " + name + " ");
    return at == std::string::npos ? -1 : std::atol(line.c_str() + at + name.size() + 2);
}

TEST_F(GameRun, AHeldKeyIsOnePressAndTheTraceCarriesMemoryTimingAndTheMouse)
{
    // On the main menu: Down held for 12 frames moves one row, then Down twice more to Quit, Return,
    // Down to Yes, Return. Held keys repeating or never let go would land elsewhere.
    const fs::path folder = Copy("drive-hold");
    const fs::path trace = gRoot / "drive-hold.trace";
    const std::string drive = std::string(kToMainMenu) + "bound 400\ntiming 5\ntrace " + trace.string() +
                              "\non 1 +30 mouse 25 -10\non 1 +30 world\non 1 +40 memory\n"
                              "on 1 +41 hold VK_DOWN 12\non 1 +57 key VK_DOWN\non 1 +61 key VK_DOWN\n"
                              "on 1 +65 key VK_RETURN\non 1 +73 key VK_DOWN\non 1 +77 key VK_RETURN\non 1 +70 memory\n";
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string text = gamerun::ReadFile(trace.string());

    const std::vector<std::string> holds = Lines(text, "hold VK_DOWN ");
    ASSERT_EQ(holds.size(), 1u) << text;
    EXPECT_EQ(Field(holds[0], "to") - Field(holds[0], "frame"), 12);
    EXPECT_EQ(Lines(text, "mouse 25 -10 frame ").size(), 1u) << text;
    const std::vector<std::string> ends = Lines(text, "end 0 frames ");
    ASSERT_EQ(ends.size(), 1u) << text;
    EXPECT_LT(Field(ends[0], "frames"), 400) << "the menu's Quit ended the run before its bound";

    const std::vector<std::string> memory = Lines(text, "memory frame ");
    ASSERT_EQ(memory.size(), 2u) << text;
    for (const std::string& line : memory)
    {
        EXPECT_GT(Field(line, "rss_kb"), 0) << line;
        EXPECT_GE(Field(line, "peak_kb"), Field(line, "rss_kb")) << line;
        EXPECT_GE(Field(line, "allocations"), 0) << line;
        EXPECT_GE(Field(line, "new"), 0) << line;
    }
    // The main menu was built by operator new and the framework's memory before the first line;
    // nothing since the start would mean the counts are not wired to the allocators.
    EXPECT_GT(Field(memory[0], "new"), 0) << memory[0];
    EXPECT_GT(Field(memory[0], "allocations"), 0) << memory[0];
    // The menu's music, two seconds long, has played out 30 frames (seven and a half seconds of
    // the drive's steps) after the menu came, however fast the machine ran them.
    EXPECT_EQ(Lines(text, "world sounds ").size(), 1u) << text;
    for (const std::string& line : Lines(text, "world sounds "))
        EXPECT_EQ(line, "world sounds 0");

    // One timing line per visit, the first 5 frames of each left out, the frames adding up.
    const std::vector<std::string> timings = Lines(text, "timing state ");
    const std::vector<std::string> states = Lines(text, "state ");
    ASSERT_EQ(timings.size(), states.size()) << text;
    long timed = 0;
    for (const std::string& line : timings)
    {
        timed += Field(line, "frames");
        if (Field(line, "frames") > 0)
        {
            EXPECT_GE(Field(line, "p99_us"), Field(line, "mean_us") / 2) << line;
        }
    }
    const long frames = Field(ends[0], "frames");
    EXPECT_LE(timed, frames);
    EXPECT_GE(timed, frames - 5 * long(states.size()));
    fs::remove_all(folder);
}

// A state held for a number of frames: from the warm-up (1000 frames after its entry unless the
// soak says) to the last, the peak and
// resident memory grow under 1 MB, neither the framework nor operator new hands out a block, and
// what the state holds (actors and actor objects, boxes, cameras) neither grows nor shrinks.
// The counts are read just before the first memory line and just after the last, so their own
// lines are not the frames' allocations. The trace's text goes to *text.
struct Soak
{
    std::string reach; ///< the drive lines that bring the game into the state
    int state = 1;
    std::string leave; ///< the drive lines that end the run from the state, "+<n>" for n frames after the soak
    long slack = 1200; ///< frames the run has beyond the soak's, for the reach and the leave
    long warm = 1000;  ///< frames after the state's entry before the counted frames begin
};

/// Sets an environment variable for the game runs of its scope, and puts back what was there.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value) : mName(name)
    {
        const char* previous = std::getenv(name);
        mHad = previous != nullptr;
        mPrevious = previous ? previous : "";
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (mHad)
            setenv(mName, mPrevious.c_str(), 1);
        else
            unsetenv(mName);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* mName;
    bool mHad = false;
    std::string mPrevious;
};

void RunSoak(const fs::path& folder, const Soak& soak, long frames, std::string* text = nullptr)
{
    const fs::path trace = folder.parent_path() / (folder.filename().string() + ".trace");
    const std::string state = std::to_string(soak.state);
    const std::string warm = std::to_string(soak.warm);
    std::string drive = soak.reach + "trace " + trace.string() + "\nbound " + std::to_string(frames + soak.slack) +
                        "\non " + state + " +" + warm + " memory\non " + state + " +" + std::to_string(frames) +
                        " memory\non " + state + " +" + std::to_string(soak.warm - 1) + " counts\non " + state + " +" +
                        std::to_string(frames) + " counts\n";
    std::istringstream leave(soak.leave);
    for (std::string after, event; leave >> after && std::getline(leave, event);)
        drive += "on " + state + " +" + std::to_string(frames + std::atol(after.c_str() + 1)) + event + "\n";
    // Freed blocks go straight back: the sanitizer's quarantine would otherwise grow the resident
    // memory with every block freed anywhere. The software rasteriser draws on the game's own
    // thread whoever runs the test: its worker threads' heaps grow and shrink with the machine's
    // load, which shows in the peak though the game allocates nothing.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string kept = asan ? asan : "";
    const ScopedEnv quarantine("ASAN_OPTIONS", kept + (kept.empty() ? "" : ":") +
                                                   "quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
    const ScopedEnv threads("LP_NUM_THREADS", "0");
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string read = gamerun::ReadFile(trace.string());
    if (text)
        *text = read;
    EXPECT_EQ(Lines(read, "end 0 ").size(), 1u) << "the run left the state its own way\n" << read;
    const std::vector<std::string> entries = Lines(read, "state " + state + " ");
    ASSERT_EQ(entries.size(), 1u) << "the state is held the whole soak\n" << read;
    const std::vector<std::string> memory = Lines(read, "memory frame ");
    ASSERT_EQ(memory.size(), 2u) << read;
    // Said in the log of a long run, whose trace goes with the test's folder.
    std::printf("soak of state %s, %ld frames:\n  %s\n  %s\n", state.c_str(), frames, memory[0].c_str(),
                memory[1].c_str());
    EXPECT_LT(Field(memory[1], "peak_kb") - Field(memory[0], "peak_kb"), 1024) << memory[0] << "\n" << memory[1];
    EXPECT_LT(Field(memory[1], "rss_kb") - Field(memory[0], "rss_kb"), 1024) << memory[0] << "\n" << memory[1];
    EXPECT_EQ(Field(memory[1], "allocations"), 0) << memory[1];
    EXPECT_EQ(Field(memory[1], "new"), 0) << memory[1];
    const std::vector<std::string> counts = Lines(read, "counts frame ");
    EXPECT_EQ(counts.size(), 2u) << read;
    for (const std::string& line : counts)
        std::printf("  %s\n", line.c_str());
    for (const char* held : {"actors", "objects", "boxes", "cameras"})
        if (counts.size() == 2)
        {
            EXPECT_EQ(Field(counts[1], held), Field(counts[0], held)) << held << "\n" << counts[0] << "\n" << counts[1];
        }
}

long SoakFrames()
{
    const char* set = std::getenv("VELMORAN_SOAK_FRAMES");
    return set && std::atol(set) > 1000 ? std::atol(set) : 2000;
}

TEST_F(GameRun, TheMainMenuHeldForThousandsOfFramesKeepsItsMemoryFlatAndAllocatesNothing)
{
    const long frames = SoakFrames();
    const fs::path folder = Copy("soak-main-menu");
    // Quit and Yes, as the set's own run leaves.
    RunSoak(
        folder,
        Soak{kToMainMenu, 1,
             "+1 key VK_DOWN\n+5 key VK_DOWN\n+9 key VK_DOWN\n+13 key VK_RETURN\n+21 key VK_DOWN\n+25 key VK_RETURN\n"},
        frames);
    fs::remove_all(folder);
}

TEST_F(GameRun, TheFirstStageHeldForThousandsOfFramesKeepsItsMemoryFlatAndAllocatesNothing)
{
    // A new game, mission 1 on the campaign map, its label's pages, then the stage (state 6) with
    // the hero idle at his start and the guards walking their patrol. The hero cannot die (the
    // console's God), so a guard who sees him and fires does not end the stage before the soak
    // does: his shots are frames' work too. The bound ends the run a few frames after the soak.
    // The scene lines come before the first memory line and after the last, outside the counted
    // frames.
    const long frames = SoakFrames();
    const fs::path folder = Copy("soak-stage");
    std::string text;
    RunSoak(folder,
            Soak{std::string("step 2500000\n") + kKeysToTheStage + "on 6 +2 command God\non 6 +999 scene\non 6 +" +
                     std::to_string(frames + 1) + " scene\n",
                 6, "", 400},
            frames, &text);
    const std::vector<std::string> god = Lines(text, "command God ");
    ASSERT_EQ(god.size(), 1u) << text;
    EXPECT_EQ(god[0].substr(god[0].rfind(' ') + 1), "0") << "done: " << god[0];
    for (const std::string& line : Lines(text, "counts frame "))
        EXPECT_GT(Field(line, "actors"), 0) << line;
    // The second guard walked on between the two scene lines; the hero lives.
    std::vector<std::array<float, 3>> places;
    for (const std::string& line : Lines(text, "actor GUARD02 "))
    {
        std::array<float, 3> p = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "actor GUARD02 hp %*d at %f %f %f", &p[0], &p[1], &p[2]), 3) << line;
        places.push_back(p);
    }
    ASSERT_EQ(places.size(), 2u) << text;
    EXPECT_GT(std::hypot(places[1][0] - places[0][0], places[1][2] - places[0][2]), 10.0f) << text;
    for (const std::string& line : Lines(text, "actor Hero "))
        EXPECT_EQ(line.rfind("actor Hero hp 100 ", 0), 0u) << line;
    fs::remove_all(folder);
}

/// The guards' rounds (in the magazine and in stock) in the actors lines of a frame; -1 when a
/// line is missing.
long GuardRounds(const std::string& trace, long frame)
{
    long rounds = 0;
    for (const char* name : {"GUARD01", "GUARD02"})
    {
        const std::vector<std::string> lines =
            Lines(trace, std::string("actor ") + name + " frame " + std::to_string(frame) + " ");
        const size_t ammo = lines.size() == 1 ? lines[0].find(" ammo ") : std::string::npos;
        const size_t stock = lines.size() == 1 ? lines[0].find(" stock ") : std::string::npos;
        if (ammo == std::string::npos || stock == std::string::npos)
            return -1;
        rounds += std::atol(lines[0].c_str() + ammo + 6) + std::atol(lines[0].c_str() + stock + 7);
    }
    return rounds;
}

TEST_F(GameRun, TheFirstStageUnderTheGuardsFireAllocatesNothingOnceItsPoolsAreWarm)
{
    // The hero stands at his start mark in the first guard's sight and cannot die (the console's
    // God): the guards fire at him from the stage's first seconds until their rounds run out, a
    // few hundred frames at this step. The counted frames begin once the first rounds have warmed
    // the pools of rounds, impacts, casings, tracers and sounds, and lie within the fire: the
    // guards hold fewer rounds at their end than at their start (the actors lines are read just
    // outside them). VELMORAN_SOAK_FRAMES lengthens the run past the fire.
    const char* set = std::getenv("VELMORAN_SOAK_FRAMES");
    const long frames = set && std::atol(set) > 1000 ? std::atol(set) : 700;
    constexpr long kWarm = 300;
    const fs::path folder = Copy("soak-fire");
    std::string text;
    RunSoak(folder,
            Soak{std::string("step 2500000\n") + kKeysToTheStage + "on 6 +2 command God\non 6 +" +
                     std::to_string(kWarm - 1) + " actors\non 6 +" + std::to_string(frames + 1) + " actors\n",
                 6, "", 400, kWarm},
            frames, &text);
    const long before = GuardRounds(text, Field(Lines(text, "state 6 ")[0], "frame") + kWarm - 1);
    const long after = GuardRounds(text, Field(Lines(text, "state 6 ")[0], "frame") + frames + 1);
    ASSERT_GE(before, 0) << text;
    ASSERT_GE(after, 0) << text;
    EXPECT_LT(after, before) << "no round fired in the counted frames";
    for (const std::string& line : Lines(text, "actor Hero frame "))
        EXPECT_NE(line.find(" hp 100 "), std::string::npos) << line;
    fs::remove_all(folder);
}

} // namespace
} // namespace e2etest
