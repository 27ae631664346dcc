// The player's folder: where it is, making it, safe replacement of its files, the move of files
// an older run left in the working directory, and the one-time report of a folder that cannot be
// written.
#include "hbuserfolder.h"

#include "hbfile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
std::string gFolder;
bool gReported = false;

bool IsFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

/// The renamed entry reaches the device with its folder; a failure here loses nothing already
/// written, so it is not reported.
void SyncFolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}
} // namespace

std::string HbUserFolderFromEnvironment(const char* overrideVariable, const char* application)
{
    if (const char* chosen = overrideVariable ? std::getenv(overrideVariable) : nullptr; chosen && *chosen)
        return chosen;
    const std::string name = application ? application : "";
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return std::string(data) + "/" + name;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/" + name;
    return std::string();
}

const std::string& HbUserFolder()
{
    return gFolder;
}

void HbUserFolderSet(const std::string& folder)
{
    gFolder = folder;
    while (gFolder.size() > 1 && gFolder.back() == '/')
        gFolder.pop_back();
}

std::string HbUserPath(const char* name)
{
    const std::string file = name ? name : "";
    return gFolder.empty() ? file : gFolder + "/" + file;
}

int HbUserFolderMake()
{
    if (gFolder.empty())
        return 1;
    if (IsFolder(gFolder))
        return 1;
    // Each missing parent in turn; only the last one is the player's own.
    for (size_t at = gFolder.find('/', 1); at != std::string::npos; at = gFolder.find('/', at + 1))
    {
        const std::string parent = gFolder.substr(0, at);
        if (!IsFolder(parent) && ::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST)
            return 0;
    }
    if (::mkdir(gFolder.c_str(), 0700) != 0 && errno != EEXIST)
        return 0;
    return IsFolder(gFolder) ? 1 : 0;
}

namespace
{
HbFileReplaceHook gReplaceHook = nullptr;
}

void HbSetFileReplaceHook(HbFileReplaceHook hook)
{
    gReplaceHook = hook;
}

int HbFileReplace(const char* path, const void* bytes, size_t size)
{
    if (!path || !*path || (!bytes && size))
    {
        errno = EINVAL;
        return 0;
    }
    const std::string target = HbPathResolveOnDisk(path);
    const std::string temporary = target + ".tmp";
    // Whatever holds the temporary's name goes first, a link included (the link itself, never
    // what it points to): the bytes go only into a file made new here, so a link planted at the
    // name can neither take them outside the folder nor be renamed over the player's file.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
        return 0;
    HbFile* file = HbFileCreateNew(temporary.c_str());
    if (!file)
        return 0;
    // The first step that fails gives the reason the caller reports; what follows it (the close,
    // the clean-up) must not change it.
    errno = 0;
    int error = 0;
    const auto step = [&error](bool done)
    {
        if (!done && error == 0)
            error = errno != 0 ? errno : EIO;
        return done;
    };
    bool good = step(size == 0 || HbFileWrite(bytes, size, 1, file) == 1);
    good = good && step(HbFileFlush(file) == 0 && !HbFileError(file));
    // The bytes are on the device before the name points at them: a crash after the rename
    // finds the whole new file, a crash before it the whole old one.
    good = good && step(::fsync(HbFileNo(file)) == 0);
    if (good && gReplaceHook)
        gReplaceHook(target.c_str());
    good = step(HbFileClose(file) == 0) && good;
    if (good && step(std::rename(temporary.c_str(), target.c_str()) == 0))
    {
        SyncFolderOf(target);
        return 1;
    }
    ::unlink(temporary.c_str());
    errno = error;
    return 0;
}

int HbUserFileWrite(const char* name, const void* bytes, size_t size)
{
    if (!name || !*name || !HbUserFolderMake())
        return 0;
    return HbFileReplace(HbUserPath(name).c_str(), bytes, size);
}

int HbUserFileMoveIn(const char* name)
{
    if (gFolder.empty() || !name || !*name)
        return 0;
    // Both names as the reads and writes resolve them, whatever their case on disk: a player's
    // GPREFS.DAT is the player's gprefs.dat, and must not be overwritten by an older run's.
    const std::string left = HbPathResolveOnDisk(name);
    struct stat info;
    if (::stat(HbPathResolveOnDisk(HbUserPath(name).c_str()).c_str(), &info) == 0 ||
        ::stat(left.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    HbFile* old = HbFileFromDisk(left.c_str(), "rb");
    if (!old)
        return 0;
    std::vector<uint8_t> bytes;
    uint8_t block[512];
    size_t got = 0;
    while ((got = HbFileRead(block, 1, sizeof(block), old)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    const bool readWhole = !HbFileError(old);
    HbFileClose(old);
    if (!readWhole || !HbUserFileWrite(name, bytes.data(), bytes.size()))
        return 0;
    std::remove(left.c_str());
    return 1;
}

int HbUserFolderRemoveTemporaries(const char* const* patterns, size_t count)
{
    if (gFolder.empty() || !patterns)
        return 0;
    DIR* folder = ::opendir(gFolder.c_str());
    if (!folder)
        return 0;
    static constexpr char kSuffix[] = ".tmp";
    constexpr size_t kSuffixLength = sizeof(kSuffix) - 1;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(folder))
    {
        const std::string name = entry->d_name;
        if (name.size() <= kSuffixLength || name.compare(name.size() - kSuffixLength, kSuffixLength, kSuffix) != 0)
            continue;
        const std::string kept = name.substr(0, name.size() - kSuffixLength);
        for (size_t i = 0; i < count; ++i)
            // Without case, as the replacement resolves the names it writes.
            if (patterns[i] && ::fnmatch(patterns[i], kept.c_str(), FNM_PERIOD | FNM_CASEFOLD) == 0)
            {
                stale.push_back(name);
                break;
            }
    }
    ::closedir(folder);
    int removed = 0;
    for (const std::string& name : stale)
    {
        const std::string path = gFolder + "/" + name;
        struct stat info;
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

void HbUserFolderReportUnwritable()
{
    if (gReported)
        return;
    gReported = true;
    const std::string where = gFolder.empty() ? std::string("the working directory") : gFolder;
    std::fprintf(stderr, "The settings cannot be saved: %s cannot be written.\n", where.c_str());
}

int HbUserFolderReported()
{
    return gReported ? 1 : 0;
}

void HbUserFolderResetReport()
{
    gReported = false;
}
