// A stage entered again plays as the first. One run enters the first mission's sector, then
// again by each way in: the pause menu's retry ten times over, game over's Continue after the
// mission is lost, and the mission played anew after its debriefing. After each entry the drive
// traces what the world holds that an entry may meet again (the paths' marks, the loaded box
// set, the objective markers' effects, the effect objects, triggers, sounds, actors with their
// hit points and weapons, the logical inventories, what the profile and the manager still have
// to do, the resident memory): every entry holds what the first held, and the memory stays flat
// over the retries.
#include "e2e_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace e2etest
{
namespace
{
constexpr int kRetries = 10;
/// A retry's keys from the stage's visit: the opening shot holds the hero for 46 frames, then
/// Escape, down to the retry, choose, down to yes, choose; the sector is entered again on the
/// last key's frame.
constexpr int kRetryFrames = 86;
/// Frames after an entry at which the world is read: the level script has run, the opening
/// shot is playing.
constexpr int kRead = 5;
/// Frames after the mission's anew entry at which the world is read again, once the guard has
/// fallen and the door has opened.
constexpr int kLater = 200;

/// The world lines of the block of a frame, the memory line left out; "" for a frame without one.
std::vector<std::string> World(const std::string& trace, long frame, long* rss)
{
    std::vector<std::string> lines;
    std::istringstream in(trace);
    bool inside = false;
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("world frame ", 0) == 0)
        {
            inside = std::stol(line.substr(12)) == frame;
            continue;
        }
        if (!inside || line.rfind("world ", 0) != 0)
        {
            inside = inside && line.rfind("world ", 0) == 0;
            continue;
        }
        if (line.rfind("world memory rss_kb ", 0) == 0)
            *rss = std::atol(line.c_str() + 20);
        else
            lines.push_back(line.substr(6));
    }
    return lines;
}

/// Each line one holds and the other does not, named: "- <first's>" and "+ <this entry's>".
std::string Difference(const std::vector<std::string>& first, const std::vector<std::string>& now)
{
    std::map<std::string, int> count;
    for (const std::string& line : first)
        ++count[line];
    for (const std::string& line : now)
        --count[line];
    std::string text;
    for (const auto& [line, n] : count)
        if (n != 0)
            text += std::string(n > 0 ? "  - " : "  + ") + line + "\n";
    return text;
}

TEST_F(GameRun, EveryWayIntoTheSectorFindsTheWorldTheFirstEntryFound)
{
    std::string drive = GameRun::ToTheStage(Copy("reentry"), 1620) + "on 6/1 +" + std::to_string(kRead) + " world\n";
    for (int retry = 1; retry <= kRetries; ++retry)
    {
        const int base = (retry - 1) * kRetryFrames;
        for (const auto& [after, key] : {std::pair{68, "VK_ESCAPE"},
                                         {74, "VK_DOWN"},
                                         {78, "VK_RETURN"},
                                         {82, "VK_DOWN"},
                                         {86, "VK_RETURN"}})
            drive += "on 6/1 +" + std::to_string(base + after) + " key " + key + "\n";
        drive += "on 6/1 +" + std::to_string(retry * kRetryFrames + kRead) + " world\n";
    }
    // Lost once the retries are over (the console's game over, as a script raises it), then
    // game over's Continue; in that visit the mission ends in the frame the script launches the
    // level's other sector and asks for the middle pages, its debriefing is saved as the
    // mission runs show, and the campaign map's keys start it anew.
    drive += "on 6/1 +" + std::to_string(kRetries * kRetryFrames + 50) + " command SetEndMission 0 0 1\n"
             "on 5 +10 key VK_RETURN\non 6/2 +" + std::to_string(kRead) + " world\n"
             "on 6/2 +60 command launch_sector 0 W1 L1 S02 MK_PATROL01\non 6/2 +60 command LaunchLabel 0 1\n"
             "on 6/2 +60 command EndMission\n"
             "on 13 +4 key VK_RETURN\non 13 +6 key VK_RETURN\non 13 +8 key VK_RETURN\non 11 +6 key VK_RETURN\n"
             "on 6/3 +" + std::to_string(kRead) + " world\n"
             // In the mission anew, the hero's walk, aim, shot and walk to the door of the
             // mission's own run: the guard falls, the level script switches to the yard's box
             // set and, as the door opens to the hero, back to the level's set.
             "on 6/3 +48 hold VK_W 16\non 6/3 +113 hold VK_RBUTTON 20\non 6/3 +123 hold VK_LBUTTON 1\n"
             "on 6/3 +146 hold VK_W 14\non 6/3 +178 hold VK_W 10\n"
             "on 6/3 +" + std::to_string(kLater) + " world\n";
    // Then, with the door open and the guard down, the pause menu's retry once more.
    for (const auto& [after, key] : {std::pair{kLater + 10, "VK_ESCAPE"},
                                     {kLater + 16, "VK_DOWN"},
                                     {kLater + 20, "VK_RETURN"},
                                     {kLater + 24, "VK_DOWN"},
                                     {kLater + 28, "VK_RETURN"}})
        drive += "on 6/3 +" + std::to_string(after) + " key " + key + "\n";
    drive += "on 6/3 +" + std::to_string(kLater + 28 + kRead) + " world\n";
    // Freed blocks go straight back: the sanitizer's quarantine would grow the resident memory
    // with every block freed anywhere.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string kept = asan ? asan : "";
    setenv("ASAN_OPTIONS",
           (kept + (kept.empty() ? "" : ":") + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0").c_str(), 1);
    const fs::path folder = gRoot / "reentry";
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    if (asan)
        setenv("ASAN_OPTIONS", kept.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string text = gamerun::ReadFile((gRoot / "reentry.trace").string());

    // The entries: the first, the retries, Continue, the mission anew.
    const std::vector<std::string> stages = Lines(text, "state 6 frame ");
    const std::vector<std::string> retries = Lines(text, "reentered 6 frame ");
    ASSERT_EQ(stages.size(), 3u) << text;
    ASSERT_EQ(retries.size(), size_t(kRetries + 1)) << text;
    struct Entry
    {
        std::string way;
        long frame;
    };
    std::vector<Entry> entries{{"the first entry", std::stol(stages[0].substr(14))}};
    for (int retry = 0; retry < kRetries; ++retry)
        entries.push_back({"retry " + std::to_string(retry + 1), std::stol(retries[size_t(retry)].substr(18))});
    entries.push_back({"Continue after the mission was lost", std::stol(stages[1].substr(14))});
    entries.push_back({"the mission anew after its debriefing", std::stol(stages[2].substr(14))});
    entries.push_back({"a retry after the guard fell and the door opened", std::stol(retries[size_t(kRetries)].substr(18))});

    long rss = 0;
    const std::vector<std::string> first = World(text, entries[0].frame + kRead, &rss);
    ASSERT_FALSE(first.empty()) << text;
    std::vector<long> memory;
    for (const Entry& entry : entries)
    {
        const std::vector<std::string> now = World(text, entry.frame + kRead, &rss);
        ASSERT_FALSE(now.empty()) << entry.way << "\n" << text;
        memory.push_back(rss);
        EXPECT_EQ(Difference(first, now), "") << entry.way << " holds another world than the first entry";
    }
    // What the world holds is the sector's own: the paths bound, the boxes loaded, the actors there.
    for (const char* held : {"path PT_PATROL01 marks 4 ", "boxes W1L1S01_BOXES_YB ", "actor Hero hp 100 of 100 "})
        EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](const std::string& line) { return line.rfind(held, 0) == 0; }))
            << held;
    // The level's set loaded again in the visit holds its boxes.
    const std::vector<std::string> later = World(text, entries[entries.size() - 2].frame + kLater, &rss);
    const auto holds = [&later](const char* line) { return std::find(later.begin(), later.end(), line) != later.end(); };
    EXPECT_TRUE(holds("boxes W1L1S01_BOXES_YB 4")) << Difference(first, later);
    EXPECT_TRUE(holds("actor GUARD01 hp 0 of 60 weapon GUARD01_RIFLE 0 4")) << "the guard fell";
    EXPECT_FALSE(holds("dof DOOR01 turned 0")) << "the door opened";
    // Said in the log: what each entry found.
    std::printf("the world at each entry:\n");
    for (const std::string& line : first)
        std::printf("  %s\n", line.c_str());
    // The retries' memory: the second retry's on, each entry makes and lets go the same.
    std::printf("resident memory at each entry (KB):");
    for (long kb : memory)
        std::printf(" %ld", kb);
    std::printf("\n");
    EXPECT_LT(memory[size_t(kRetries)] - memory[2], 4096) << "the tenth retry against the second";
    fs::remove_all(folder);
}

} // namespace
} // namespace e2etest
