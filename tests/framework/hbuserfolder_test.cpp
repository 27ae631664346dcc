// Tests of the player's folder: where the environment puts it, its making, the replacement of a
// file that never leaves it half written (a write cut short by the file layer's limit hook), never
// writes through a link and reports why it failed, the move of files an older run left in the
// working directory, and the one-time report.
#include "hbfile_fixture.h"
#include "hbuserfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

using hbtest::ReadBytes;
using hbtest::TempDir;
using hbtest::WriteBytes;

/// Sets or clears an environment variable for the scope, putting it back at the end.
class EnvVar
{
public:
    // A null value removes the variable. The old value is copied before the change, because setenv
    // and unsetenv may invalidate the pointer that getenv returned.
    EnvVar(const char* name, const char* value) : mName(name)
    {
        if (const char* old = std::getenv(name))
            mOld = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar()
    {
        if (mOld)
            setenv(mName, mOld->c_str(), 1);
        else
            unsetenv(mName);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* mName;
    // Empty when the variable was not set before, which is different from set to an empty value:
    // the destructor then unsets it.
    std::optional<std::string> mOld;
};

/// The folder in use for the scope, back to the working directory at the end.
struct UseFolder
{
    // The folder is process-wide state, so a test that left it set would redirect the file calls
    // of later tests.
    explicit UseFolder(const std::string& folder) { HbUserFolderSet(folder); }
    ~UseFolder() { HbUserFolderSet(std::string()); }
};

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to compare with a literal
    // list. The order is by byte, which puts "Velmoran_Bob.sav" before "gprefs.dat".
    std::sort(names.begin(), names.end());
    return names;
}

// The limit hook receives only the file and the size, so the test passes its limit through this
// global.
size_t gAllowed = 0;
// Grants at most gAllowed bytes of each request. The limit is not used up between calls: with 7
// allowed, a request for 4096 gets 7, and so would the next.
size_t AllowSome(HbFile*, size_t bytes)
{
    return std::min(bytes, gAllowed);
}

TEST(HbUserFolder, TheEnvironmentChoosesTheFolder)
{
    // The override is taken as it stands, while the other two get the game's name added: "/data"
    // becomes "/data/game" and "/home/p" becomes "/home/p/.local/share/game". A relative
    // XDG_DATA_HOME is passed over in favour of HOME.
    const struct
    {
        const char* override;
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/tmp/mine", "/data", "/home/p", "/tmp/mine"},
        {"", "/data", "/home/p", "/data/game"},
        {nullptr, "relative/data", "/home/p", "/home/p/.local/share/game"},
        {nullptr, nullptr, "/home/p", "/home/p/.local/share/game"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        // All three variables are set for each case, so the settings of the machine running the
        // tests cannot leak in, and they are restored before the next case.
        EnvVar o("HB_TEST_USER_DIR", c.override), x("XDG_DATA_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(HbUserFolderFromEnvironment("HB_TEST_USER_DIR", "game"), c.expected);
    }
}

TEST(HbUserFolder, PathsAndTheFolderMadeOnTheFirstWrite)
{
    EXPECT_EQ(HbUserPath("gprefs.dat"), "gprefs.dat") << "the working directory by default";
    TempDir dir;
    // The trailing slash is deliberate: the path expected below has a single slash before the file
    // name.
    UseFolder use(dir / "share/game/");
    EXPECT_EQ(HbUserPath("gprefs.dat"), dir / "share/game/gprefs.dat");
    // Choosing a folder and asking for a path create nothing on disk. The first write makes both
    // missing levels, share and game.
    EXPECT_FALSE(std::filesystem::exists(dir / "share"));
    ASSERT_EQ(HbUserFileWrite("gprefs.dat", "abc", 3), 1);
    EXPECT_EQ(ReadBytes(dir / "share/game/gprefs.dat"), "abc");
    struct stat info;
    ASSERT_EQ(::stat((dir / "share/game").c_str(), &info), 0);
    // The mask strips the file type bits from st_mode and leaves the permissions: full access for
    // the owner, none for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the player's own";
    EXPECT_EQ(Entries(dir / "share/game"), std::vector<std::string>{"gprefs.dat"});
}

TEST(HbUserFolder, AReplacementCutShortLeavesTheOldFileWhole)
{
    TempDir dir;
    const std::string path = dir / "slot.sav";
    WriteBytes(path, "previous contents");
    const std::string fresh(4096, 'n');
    // Nothing at all, a few bytes, all but the last byte.
    for (size_t allowed : {size_t(0), size_t(7), fresh.size() - 1})
    {
        SCOPED_TRACE(allowed);
        gAllowed = allowed;
        HbFileWriteLimitHook = AllowSome;
        EXPECT_EQ(HbFileReplace(path.c_str(), fresh.data(), fresh.size()), 0);
        // The hook is global and has to be cleared before the next write that is meant to succeed.
        HbFileWriteLimitHook = nullptr;
        EXPECT_EQ(ReadBytes(path), "previous contents");
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"slot.sav"}) << "no temporary left";
    }
    // HbFileReplace does not make missing folders, unlike HbUserFileWrite, which made them on its
    // first write in the test above.
    EXPECT_EQ(HbFileReplace((dir / "no/such/folder.sav").c_str(), "x", 1), 0);
    ASSERT_EQ(HbFileReplace(path.c_str(), fresh.data(), fresh.size()), 1);
    EXPECT_EQ(ReadBytes(path), fresh);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"slot.sav"});
}

TEST(HbUserFolder, ALinkAtTheTemporarysNameIsReplacedNeverWrittenThrough)
{
    TempDir dir, outside;
    WriteBytes(outside / "victim", "not the player's");
    UseFolder use(dir / "game");
    // The folder must exist now, because the links are planted in it before the first
    // HbUserFileWrite could make it.
    ASSERT_EQ(HbUserFolderMake(), 1);
    WriteBytes(dir / "game/gprefs.dat", "old prefs");
    // One link to a file outside the folder, one to a name outside that does not exist yet.
    ASSERT_EQ(::symlink((outside / "victim").c_str(), (dir / "game/gprefs.dat.tmp").c_str()), 0);
    // This link dangles. Opening the temporary for creation through it would make "planted" in the
    // outside folder, which the listing of that folder would reveal.
    ASSERT_EQ(::symlink((outside / "planted").c_str(), (dir / "game/Velmoran_Bob.sav.tmp").c_str()), 0);
    const char* const own[] = {"Velmoran_*.sav", "gprefs.dat"};
    // Both link names match the patterns with ".tmp" added, yet the count of removed entries is 0.
    // The writes below therefore meet the links still in place.
    EXPECT_EQ(HbUserFolderRemoveTemporaries(own, 2), 0) << "the start-up sweep leaves what is not a file";

    ASSERT_EQ(HbUserFileWrite("gprefs.dat", "new prefs", 9), 1);
    ASSERT_EQ(HbUserFileWrite("Velmoran_Bob.sav", "saved", 5), 1);
    EXPECT_EQ(ReadBytes(outside / "victim"), "not the player's");
    EXPECT_EQ(Entries(outside.Path()), std::vector<std::string>{"victim"}) << "nothing made outside the folder";
    for (const auto& [name, bytes] : {std::pair{"gprefs.dat", "new prefs"}, std::pair{"Velmoran_Bob.sav", "saved"}})
    {
        SCOPED_TRACE(name);
        struct stat info;
        // lstat examines the entry itself; stat would follow a link and report the regular file
        // behind it.
        ASSERT_EQ(::lstat((dir / "game/" + name).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << "the player's file, not the link";
        EXPECT_EQ(ReadBytes(dir / "game/" + name), bytes);
    }
    EXPECT_EQ(Entries(dir / "game"), (std::vector<std::string>{"Velmoran_Bob.sav", "gprefs.dat"}));
}

TEST(HbUserFolder, EachFailureOfAReplacementReportsTheReasonOfTheStepThatFailed)
{
    TempDir dir;
    const std::string path = dir / "slot.sav";
    const std::string fresh(4096, 'n');
    // Each case sets up an obstacle in before and removes it in after. The inner x makes a
    // blocking folder non-empty, so a plain rmdir cannot clear it out of the way.
    const struct
    {
        const char* what;
        std::function<void()> before, after;
        const char* target;
        int reason;
    } cases[] = {
        {"no folder", nullptr, nullptr, "no/such/folder.sav", ENOENT},
        {"a folder at the temporary's name", [&] { std::filesystem::create_directories(path + ".tmp/x"); },
         [&] { std::filesystem::remove_all(path + ".tmp"); }, "slot.sav", EISDIR},
        {"a folder at the name itself", [&] { std::filesystem::create_directories(dir / "taken.sav/x"); },
         [&] { std::filesystem::remove_all(dir / "taken.sav"); }, "taken.sav", EISDIR},
        {"a write cut short",
         [] {
             gAllowed = 100;
             HbFileWriteLimitHook = AllowSome;
         },
         [] { HbFileWriteLimitHook = nullptr; }, "slot.sav", ENOSPC},
        // The descriptor taken away under the close makes the close fail too, with EBADF.
        {"a write cut short, then a failed close",
         []
         {
             gAllowed = 100;
             HbFileWriteLimitHook = AllowSome;
             // Closing the descriptor underneath makes the later close fail with EBADF. The case
             // still expects ENOSPC, so the first failure must be remembered across the clean-up.
             HbFileBeforeCloseHook = [](HbFile* file, int) { ::close(HbFileNo(file)); };
         },
         []
         {
             HbFileWriteLimitHook = nullptr;
             HbFileBeforeCloseHook = nullptr;
         },
         "slot.sav", ENOSPC},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteBytes(path, "previous contents");
        if (c.before)
            c.before();
        // Presets a value that none of the cases expects, so a failure path that forgets to set
        // errno is noticed.
        errno = EINTR;
        EXPECT_EQ(HbFileReplace((dir / c.target).c_str(), fresh.data(), fresh.size()), 0);
        EXPECT_EQ(errno, c.reason) << std::strerror(errno);
        // Must come before the listing below: the folder standing at the temporary's name would
        // otherwise be counted as a leftover.
        if (c.after)
            c.after();
        EXPECT_EQ(ReadBytes(path), "previous contents");
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"slot.sav"}) << "no temporary left";
    }

    // The device refuses to grow the file past 1000 bytes: the flush fails, and neither the close
    // nor the clean-up after it changes the reason.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write past the
    // limit fails with EFBIG instead.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old setting can be
    // restored without privileges.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    errno = EINTR;
    const int replaced = HbFileReplace(path.c_str(), fresh.data(), fresh.size());
    // errno is saved at once, since the restoring calls may change it. The limit is lifted before
    // the checks because it covers the whole process, including a test log written to a file.
    const int reason = errno;
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(reason, EFBIG) << std::strerror(reason);
    EXPECT_EQ(ReadBytes(path), "previous contents");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"slot.sav"});

    errno = 0;
    // A null path, or null data with a non-zero size, is refused with EINVAL.
    EXPECT_EQ(HbFileReplace(nullptr, "x", 1), 0);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(HbFileReplace(path.c_str(), nullptr, 1), 0);
    EXPECT_EQ(errno, EINVAL);
}

std::string gSeenPath, gSeenOld, gSeenTemporary;
// Runs in the middle of HbFileReplace and records both files as they stand at that moment. The
// checks come afterwards, in the test, from the recorded strings.
void SeeReplacement(const char* path)
{
    gSeenPath = path;
    gSeenOld = ReadBytes(path);
    gSeenTemporary = ReadBytes(std::string(path) + ".tmp");
}

TEST(HbUserFolder, TheReplaceHookRunsWhenTheTemporaryIsWholeAndTheOldFileStillStands)
{
    TempDir dir;
    const std::string path = dir / "slot.sav";
    WriteBytes(path, "previous contents");
    HbSetFileReplaceHook(SeeReplacement);
    ASSERT_EQ(HbFileReplace(path.c_str(), "fresh", 5), 1);
    // Cleared so that later replacements do not call into this test's recorder.
    HbSetFileReplaceHook(nullptr);
    EXPECT_EQ(gSeenPath, path);
    EXPECT_EQ(gSeenOld, "previous contents") << "a process ended there keeps the old file";
    EXPECT_EQ(gSeenTemporary, "fresh");
    EXPECT_EQ(ReadBytes(path), "fresh");
}

TEST(HbUserFolder, AFolderThatCannotBeWrittenIsReportedOnce)
{
    // A file where a parent folder should be: no one, not even the superuser, makes it.
    TempDir dir;
    WriteBytes(dir / "locked", "a file");
    UseFolder use(dir / "locked/game");
    EXPECT_EQ(HbUserFolderMake(), 0);
    EXPECT_EQ(HbUserFileWrite("gprefs.dat", "abc", 3), 0);
    // Forgets a report made earlier, which would otherwise silence the one about to be captured.
    HbUserFolderResetReport();
    testing::internal::CaptureStderr();
    HbUserFolderReportUnwritable();
    HbUserFolderReportUnwritable();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("settings cannot be saved"), std::string::npos) << said;
    EXPECT_NE(said.find(dir / "locked/game"), std::string::npos) << said;
    // The second search starts one character after the first hit, so finding nothing proves that
    // two calls printed the message once.
    EXPECT_EQ(said.find("settings", said.find("settings") + 1), std::string::npos) << "said once: " << said;
    EXPECT_EQ(HbUserFolderReported(), 1);
    HbUserFolderResetReport();
}

TEST(HbUserFolder, AFileLeftInTheWorkingDirectoryMovesInOnce)
{
    TempDir work, user;
    // The working directory belongs to the whole process, so it is remembered here and restored at
    // the end, before the temporary folders go away.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(work.Path().c_str()), 0);
    WriteBytes(work / "gprefs.dat", "old run");
    WriteBytes(work / "vprefs.dat", "old video");
    WriteBytes(user / "vprefs.dat", "player's");
    {
        UseFolder use(user.Path());
        EXPECT_EQ(HbUserFileMoveIn("gprefs.dat"), 1);
        EXPECT_EQ(HbUserFileMoveIn("vprefs.dat"), 0) << "the folder's own file wins";
        EXPECT_EQ(HbUserFileMoveIn("screenshot_0.bmp"), 0) << "nothing to move";
    }
    // UseFolder has ended, so source and destination would be the same file. The call has to leave
    // it alone and return 0.
    EXPECT_EQ(HbUserFileMoveIn("vprefs.dat"), 0) << "the folder is the working directory";
    EXPECT_EQ(ReadBytes(user / "gprefs.dat"), "old run");
    EXPECT_EQ(ReadBytes(user / "vprefs.dat"), "player's");
    // The moved gprefs.dat is gone from here, while the vprefs.dat that lost to the folder's own
    // copy is neither deleted nor changed.
    EXPECT_EQ(Entries(work.Path()), std::vector<std::string>{"vprefs.dat"});
    ASSERT_EQ(chdir(previous), 0);
}

TEST(HbUserFolder, TheMoveTakesBothNamesInAnyCase)
{
    // As the reads and writes take them: the player's GPREFS.DAT is his gprefs.dat, and an older
    // run's GPREFS.DAT is the file to move.
    const struct
    {
        const char* players;   ///< the player's file, or null
        const char* left;      ///< the older run's
        int moved;
        std::vector<std::string> folder, work;
        const char* kept;      ///< what the player's file holds after
    } cases[] = {
        {"GPREFS.DAT", "gprefs.dat", 0, {"GPREFS.DAT"}, {"gprefs.dat"}, "player's"},
        {"gprefs.dat", "GPREFS.DAT", 0, {"gprefs.dat"}, {"GPREFS.DAT"}, "player's"},
        {nullptr, "GPREFS.DAT", 1, {"gprefs.dat"}, {}, "old run"},
    };
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.left);
        TempDir work, user;
        ASSERT_EQ(chdir(work.Path().c_str()), 0);
        WriteBytes(work / c.left, "old run");
        if (c.players)
            WriteBytes(user / c.players, "player's");
        {
            UseFolder use(user.Path());
            // The name asked for is the same in each case; only the case of the names on disk
            // varies. In the last one GPREFS.DAT is found and arrives as gprefs.dat, the spelling
            // that was asked for.
            EXPECT_EQ(HbUserFileMoveIn("gprefs.dat"), c.moved);
        }
        EXPECT_EQ(Entries(user.Path()), c.folder);
        EXPECT_EQ(Entries(work.Path()), c.work);
        EXPECT_EQ(ReadBytes(user / c.folder[0]), c.kept);
        // Steps out of the work folder before the end of the iteration destroys it.
        ASSERT_EQ(chdir(previous), 0);
    }
}

TEST(HbUserFolder, OnlyTheProgramsOwnStaleTemporariesAreRemoved)
{
    TempDir dir;
    // Three of these are to go: Velmoran_Bob.sav.tmp, gprefs.dat.tmp and VPREFS.DAT.tmp. Taking
    // one ".tmp" off Velmoran_Bob.sav.tmp.tmp leaves a name that does not end in ".sav", so it
    // matches no pattern.
    for (const char* name : {"Velmoran_Bob.sav.tmp", "gprefs.dat.tmp", "Velmoran_Bob.sav", "notes.txt.tmp",
                             "Velmoran_Bob.sav.tmp.tmp", "gprefs.dat.tmpx", "VPREFS.DAT.tmp"})
        WriteBytes(dir / name, "x");
    // The name matches an own temporary, but a folder is not a file the replacement could have
    // left, so it must survive.
    std::filesystem::create_directory(dir / "vprefs.dat.tmp");
    const char* const own[] = {"Velmoran_*.sav", "gprefs.dat", "vprefs.dat"};
    // No folder has been chosen at this point, so the sweep does nothing and returns 0.
    EXPECT_EQ(HbUserFolderRemoveTemporaries(own, 3), 0) << "the working directory is never swept";
    UseFolder use(dir.Path());
    EXPECT_EQ(HbUserFolderRemoveTemporaries(own, 3), 3) << "names in any case, as the replacement writes them";
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"Velmoran_Bob.sav", "Velmoran_Bob.sav.tmp.tmp",
                                                             "gprefs.dat.tmpx", "notes.txt.tmp", "vprefs.dat.tmp"}))
        << "the saves themselves, other files and a folder stay";
}

} // namespace
