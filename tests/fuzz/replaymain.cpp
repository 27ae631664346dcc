// The fuzz targets' inputs replayed as an ordinary test: "fuzz_replay <target>=<folder> ..." starts
// the game once, then runs each named target on its seeds (made afresh from the content set) and
// on every file of its folder (the inputs that once failed), one after another, naming each. A
// failing input stops the process as it stops the fuzzer (the sanitizers' report, or the
// harness's failure with the input's name, then an abort). Targets of one
// run need the game at the same place (the main menu, or the stage).
#include "fuzzgame.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

void Replay(const fuzzgame::Target& target, const std::string& name, const std::string& bytes)
{
    std::printf("%s: %s (%zu bytes)\n", target.name, name.c_str(), bytes.size());
    std::fflush(stdout);
    fuzzgame::NoteInput(std::string(target.name) + " " + name);
    target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::pair<const fuzzgame::Target*, std::string>> runs;
    bool stage = false;
    bool testSectors = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const size_t equals = argument.find('=');
        const fuzzgame::Target* target = fuzzgame::FindTarget(argument.substr(0, equals));
        if (!target || equals == std::string::npos)
        {
            std::fprintf(stderr, "usage: %s <target>=<folder> ... (no target %s)\n", argv[0], argument.c_str());
            return 2;
        }
        if (!runs.empty() && (target->stage != stage || target->testSectors != testSectors))
        {
            std::fprintf(stderr, "%s: targets of one run need the game at the same place\n", argv[0]);
            return 2;
        }
        stage = target->stage;
        testSectors = target->testSectors;
        // Named from here: the game runs in its content set's folder.
        runs.emplace_back(target, fs::absolute(argument.substr(equals + 1)).string());
    }
    if (runs.empty())
    {
        std::fprintf(stderr, "usage: %s <target>=<folder> ...\n", argv[0]);
        return 2;
    }
    fuzzgame::Start(stage, testSectors);
    // VELMORAN_FUZZ_SEEDS: the first target's seeds written, as its fuzzer writes them.
    fuzzgame::WriteSeedsIfAsked(*runs.front().first);
    size_t inputs = 0;
    bool empty = false;
    for (const auto& [target, folder] : runs)
    {
        const size_t before = inputs;
        for (const auto& [name, bytes] : target->seeds())
        {
            Replay(*target, "seed " + name, bytes);
            ++inputs;
        }
        std::vector<fs::path> files;
        std::error_code error;
        if (fs::is_directory(folder, error))
            for (const auto& entry : fs::recursive_directory_iterator(folder, error))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files)
        {
            std::ifstream in(file, std::ios::binary);
            Replay(*target, file.string(), std::string(std::istreambuf_iterator<char>(in), {}));
            ++inputs;
        }
        // A target without one input replays nothing: its seeds are gone.
        if (inputs == before)
        {
            std::printf("%s: no input to replay\n", target->name);
            empty = true;
        }
    }
    std::printf("%zu inputs replayed\n", inputs);
    std::fflush(stdout);
    fuzzgame::Stop();
    // Reached the end: the test runner's marker goes, as a test program's does after its last test.
    if (const char* marker = std::getenv("TEST_PREMATURE_EXIT_FILE"))
        std::remove(marker);
    return empty ? 1 : 0;
}
