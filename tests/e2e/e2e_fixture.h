// The end-to-end tests' fixture: the content set made once per build (or per test process
// without it), a fresh copy of it per run, the set's own drive file with the trace and frames sent beside the copy.
#pragma once

#include "contentset.h"
#include "gamerun.h"
#include "groupwriter.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace e2etest
{
namespace fs = std::filesystem;

inline fs::path gRoot;
inline fs::path gSet;

/// The keys of a new game to the first mission's stage (state 6): the language, the logos, New
/// game, mission 1 on the campaign map and the label's pages.
inline constexpr const char* kKeysToTheStage = "at 2 key VK_RETURN\n"
                                               "on 7 +100 key VK_RETURN\n"
                                               "on 1 +20 key VK_RETURN\n"
                                               "on 1 +30 key VK_RETURN\n"
                                               "on 12 +25 key VK_RETURN\n"
                                               "on 12 +29 key VK_RETURN\n"
                                               "on 18 +6 key VK_RETURN\n"
                                               "on 18 +12 key VK_RETURN\n"
                                               "on 18 +18 key VK_RETURN\n";

/// The keys of kKeysToTheStage for a drive at the real frame step (1/60 s): the menus wait on the
/// clock, so their keys come later in frames (the main menu takes the third).
inline constexpr const char* kKeysToTheStageAtFrameStep = "at 2 key VK_RETURN\n"
                                                          "on 7 +100 key VK_RETURN\n"
                                                          "on 1 +80 key VK_RETURN\n"
                                                          "on 1 +160 key VK_RETURN\n"
                                                          "on 1 +240 key VK_RETURN\n"
                                                          "on 12 +100 key VK_RETURN\n"
                                                          "on 12 +116 key VK_RETURN\n"
                                                          "on 18 +24 key VK_RETURN\n"
                                                          "on 18 +48 key VK_RETURN\n"
                                                          "on 18 +72 key VK_RETURN\n";

class GameRun : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        gRoot = fs::temp_directory_path() / ("velmoran-e2e-" + std::to_string(getpid()));
        fs::remove_all(gRoot);
        fs::create_directories(gRoot);
        // The build makes the set once for every test process; a build without it makes its own.
#ifdef VELMORAN_CONTENT_SET
        if (fs::exists(fs::path(VELMORAN_CONTENT_SET).concat(".stamp")))
        {
            gSet = VELMORAN_CONTENT_SET;
            return;
        }
#endif
        gSet = gRoot / "set";
        ASSERT_EQ(ContentWrite(gSet.string()), "");
    }
    static void TearDownTestSuite()
    {
        fs::remove_all(gRoot);
    }
    /// A quarter of a second a frame to the stage, bounded, the trace and frames beside the folder.
    static std::string ToTheStage(const fs::path& folder, long bound)
    {
        const std::string name = folder.filename().string();
        return "step 2500000\nbound " + std::to_string(bound) + "\ntrace " +
               (folder.parent_path() / (name + ".trace")).string() + "\nframes " +
               (folder.parent_path() / (name + "-frames")).string() + "\n" + kKeysToTheStage;
    }

protected:
    /// A fresh copy of the set, in a folder of the test's own.
    fs::path Copy(const std::string& name)
    {
        const fs::path folder = gRoot / name;
        fs::remove_all(folder);
        fs::copy(gSet, folder, fs::copy_options::recursive);
        return folder;
    }
    /// The set's own headless drive file, its trace sent to a file beside the folder.
    static std::string Drive(const fs::path& folder)
    {
        return gamerun::ReadFile((folder / "drive" / "main-menu.txt").string()) + "trace " +
               (folder.parent_path() / (folder.filename().string() + ".trace")).string() + "\nframes " +
               (folder.parent_path() / (folder.filename().string() + "-frames")).string() + "\n";
    }
};

/// A PNG the game saved, as 0xFFRRGGBB top row first; empty when it cannot be read.
inline std::vector<uint32_t> ReadPng(const fs::path& path, int* width, int* height)
{
    std::vector<uint32_t> pixels;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return pixels;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        return pixels;
    *width = int(image.width);
    *height = int(image.height);
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
        pixels.push_back(0xFF000000u | uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2]);
    return pixels;
}

/// The lines of text that start with prefix.
inline std::vector<std::string> Lines(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

/// The files of a pack the set's own writer made: a 16-byte header {magic, 0, index offset,
/// count}, then per entry its name, a line feed, its offset and its size. Empty when it is not one.
inline std::vector<GroupWriter::File> ReadPack(const std::string& bytes)
{
    const auto word = [&bytes](size_t at)
    {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | uint8_t(bytes[at + size_t(i)]);
        return value;
    };
    std::vector<GroupWriter::File> files;
    if (bytes.size() < 16)
        return files;
    size_t at = word(8);
    for (uint32_t n = word(12); n > 0 && at < bytes.size(); --n)
    {
        const size_t end = bytes.find('\n', at);
        if (end == std::string::npos || end + 9 > bytes.size())
            return {};
        const uint32_t offset = word(end + 1), size = word(end + 5);
        if (size_t(offset) + size > bytes.size())
            return {};
        files.push_back({bytes.substr(at, end - at), bytes.substr(offset, size)});
        at = end + 9;
    }
    return files;
}

/// Puts text into the first sector's level script of the copy in folder, before the script
/// registers its begin and end (so that the text may wrap them); false when the pack or the
/// script is not found.
inline bool AddToLevelScript(const fs::path& folder, const std::string& text)
{
    const fs::path pack = folder / "W1L1S01.PAK";
    std::vector<GroupWriter::File> files = ReadPack(gamerun::ReadFile(pack.string()));
    const std::string registration = "scenaric.SetBeginEnd(begin, end)";
    for (GroupWriter::File& file : files)
        if (file.name.ends_with("w1l1s01.py") && file.bytes.find(registration) != std::string::npos)
        {
            file.bytes.insert(file.bytes.rfind(registration), text);
            return GroupWriter::WritePack(pack.string(), files) == 1;
        }
    return false;
}

} // namespace e2etest
