// The child-process runner of the end-to-end tests and the start benchmark.
#include "gamerun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace gamerun
{

std::string GameBinary()
{
    return VELMORAN_BINARY;
}

std::string ReadFile(const std::string& path)
{
    // Through the stream's buffer at once: a character at a time, a frame trace of some megabytes
    // took a second under the sanitizers.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out);
}

std::string UserFolder(const std::string& folder)
{
    const fs::path dir = fs::absolute(folder);
    return (dir.parent_path() / (dir.filename().string() + "-user")).string();
}

namespace
{
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// What a run wrote on stderr, shown after the failures of the test that made it: a test's
/// assertion rarely names why the game did what it did, and its folder is gone once the suite ends.
class StderrOnFailure : public testing::EmptyTestEventListener
{
public:
    static constexpr size_t kShown = 4000;

    void OnTestStart(const testing::TestInfo&) override { mRuns.clear(); }

    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (!result.failed() || mRuns.empty())
            return;
        // Each run once, after the first failure that follows it.
        for (const std::string& run : mRuns)
            std::printf("%s", run.c_str());
        std::fflush(stdout);
        mRuns.clear();
    }

    void Note(const std::string& errPath, const Result& result)
    {
        std::string text = "The game's run " + fs::path(errPath).stem().string() +
                           (result.signal ? " (ended by signal " + std::to_string(result.signal) + ")"
                                          : " (exit " + std::to_string(result.exitCode) + ")");
        if (result.err.empty())
            text += " wrote nothing on stderr.\n";
        else if (result.err.size() > kShown)
            text += " wrote on stderr (its last " + std::to_string(kShown) + " characters):\n" +
                    result.err.substr(result.err.size() - kShown);
        else
            text += " wrote on stderr:\n" + result.err;
        if (text.back() != '\n')
            text += "\n";
        mRuns.push_back(text);
    }

private:
    std::vector<std::string> mRuns;
};

StderrOnFailure* Listener()
{
    static StderrOnFailure* listener = []
    {
        auto* made = new StderrOnFailure();
        testing::UnitTest::GetInstance()->listeners().Append(made); // owned by the listener list
        return made;
    }();
    return listener;
}

// Listening from the start, so the first test's runs are kept as well.
[[maybe_unused]] StderrOnFailure* const gListener = Listener();
} // namespace

Started Start(const std::string& binary, const std::string& folder, const std::string& drive,
              const std::string& userFolder, bool everyFrameDrawn)
{
    Started started;
    const fs::path dir = fs::absolute(folder);
    const std::string user = userFolder.empty() ? UserFolder(folder) : userFolder;
    const fs::path drivePath = dir.parent_path() / (dir.filename().string() + ".drive");
    started.outPath = (dir.parent_path() / (dir.filename().string() + ".out")).string();
    started.errPath = (dir.parent_path() / (dir.filename().string() + ".err")).string();
    // Every run draws only the frames it saves: no test reads any other, and the software
    // rasteriser's fill is most of a game run's time.
    if (!WriteFile(drivePath.string(), everyFrameDrawn ? drive : drive + "undrawn\n"))
    {
        started.error = "cannot write " + drivePath.string();
        return started;
    }
    started.start = Now();
    const pid_t child = fork();
    if (child == 0)
    {
        const int out = open(started.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(started.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(dir.c_str()) != 0)
            _exit(127);
        setenv("VELMORAN_DRIVE", drivePath.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("VELMORAN_USER_DIR", user.c_str(), 1);
        unsetenv("VELMORAN_MAX_FRAMES");
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child < 0)
        started.error = "cannot fork";
    started.pid = child < 0 ? -1 : int(child);
    return started;
}

Result Finish(const Started& started)
{
    Result result;
    if (started.pid < 0)
    {
        result.err = started.error;
        Listener()->Note(started.errPath, result);
        return result;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid_t(started.pid), &status, 0, &usage) == pid_t(started.pid))
    {
        if (WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.signal = WTERMSIG(status);
        result.peakKb = usage.ru_maxrss;
    }
    result.seconds = Now() - started.start;
    result.out = ReadFile(started.outPath);
    result.err = ReadFile(started.errPath);
    Listener()->Note(started.errPath, result);
    return result;
}

Result Run(const std::string& binary, const std::string& folder, const std::string& drive,
           const std::string& userFolder)
{
    return Finish(Start(binary, folder, drive, userFolder));
}

std::vector<Result> RunAll(const std::string& binary, const std::vector<Job>& jobs, size_t atOnce)
{
    std::vector<Result> results(jobs.size());
    atOnce = atOnce == 0 ? 1 : atOnce;
    for (size_t begin = 0; begin < jobs.size(); begin += atOnce)
    {
        const size_t end = std::min(jobs.size(), begin + atOnce);
        std::vector<Started> started;
        for (size_t i = begin; i < end; ++i)
            started.push_back(Start(binary, jobs[i].folder, jobs[i].drive, jobs[i].userFolder));
        for (size_t i = begin; i < end; ++i)
            results[i] = Finish(started[i - begin]);
    }
    return results;
}

std::string SanitizerReport(const std::string& err)
{
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        if (const size_t at = err.find(mark); at != std::string::npos)
            return err.substr(at > 200 ? at - 200 : 0, 2000);
    return "";
}

} // namespace gamerun
