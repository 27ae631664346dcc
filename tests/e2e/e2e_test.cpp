// The game binary run headless on a fresh copy of the content set: the preferences file at
// start-up in the player's folder (moved there from the content, or said once when the folder
// cannot be written); no usable adapter ends it with its message; a set with one file truncated or garbled
// starts or fails with a message, never crashes or trips the sanitizers.
#include "e2e_fixture.h"
#include "framecheck.h"
#include "gameprefs.h"
#include "gameprofile.h"
#include "hbsavefile.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

namespace e2etest
{
namespace
{
std::string SamplePrefsFile()
{
    GamePrefs prefs;
    prefs.padVibration = 0;
    prefs.invertY = 1;
    prefs.mouseSensitivity = 0.5f;
    prefs.musicVolume = 0.25f;
    prefs.soundVolume = 0.75f;
    prefs.shootHelper = 1;
    uint8_t bytes[GamePrefs::kFileSize];
    prefs.Encode(bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

TEST_F(GameRun, StartUpLeavesAnAbsentPreferencesFileAbsentAndResavesAPresentOneUnchanged)
{
    // Runs that end in the language choice, before any hand-over applies the preferences again.
    {
        const fs::path folder = Copy("prefs-absent");
        const fs::path user = gamerun::UserFolder(folder.string());
        const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), "bound 3\n");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
        EXPECT_FALSE(fs::exists(folder / "gprefs.dat"));
        EXPECT_FALSE(fs::exists(user / "gprefs.dat"));
    }
    {
        const fs::path folder = Copy("prefs-present");
        const fs::path user = gamerun::UserFolder(folder.string());
        const std::string stored = SamplePrefsFile();
        fs::create_directories(user);
        ASSERT_TRUE(gamerun::WriteFile((user / "gprefs.dat").string(), stored));
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
        fs::last_write_time(user / "gprefs.dat", old);
        const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), "bound 3\n");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
        // Applied and written again, byte for byte, in the player's folder only.
        EXPECT_EQ(gamerun::ReadFile((user / "gprefs.dat").string()), stored);
        EXPECT_GT(fs::last_write_time(user / "gprefs.dat"), old);
        EXPECT_FALSE(fs::exists(folder / "gprefs.dat"));
        // Applying reaches the display preferences, which are written only when the gamma
        // changes; nothing in gprefs.dat changes it.
        EXPECT_FALSE(fs::exists(user / "vprefs.dat"));
    }
}

TEST_F(GameRun, PreferencesAnOlderRunLeftInTheContentMoveToThePlayersFolder)
{
    const fs::path folder = Copy("prefs-moved");
    const fs::path user = gamerun::UserFolder(folder.string());
    const std::string stored = SamplePrefsFile();
    ASSERT_TRUE(gamerun::WriteFile((folder / "gprefs.dat").string(), stored));
    ASSERT_TRUE(gamerun::WriteFile((folder / "vprefs.dat").string(), std::string(20, '\0')));
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), "bound 3\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    EXPECT_EQ(gamerun::ReadFile((user / "gprefs.dat").string()), stored) << "read and saved back";
    EXPECT_EQ(gamerun::ReadFile((user / "vprefs.dat").string()), std::string(20, '\0'));
    EXPECT_FALSE(fs::exists(folder / "gprefs.dat"));
    EXPECT_FALSE(fs::exists(folder / "vprefs.dat"));
}

TEST_F(GameRun, ThePlayersPreferencesInAnotherCaseAreKeptOverAnOlderRunsAndAnOldFileInAnotherCaseMovesIn)
{
    // The player's GPREFS.DAT is read and saved back; the older run's gprefs.dat beside the content
    // stays where it is, unread. An older run's VPREFS.DAT moves in when the player has none.
    const fs::path folder = Copy("prefs-case");
    const fs::path user = gamerun::UserFolder(folder.string());
    const std::string players = SamplePrefsFile();
    uint8_t defaults[GamePrefs::kFileSize];
    GamePrefs().Encode(defaults);
    const std::string older(reinterpret_cast<const char*>(defaults), sizeof(defaults));
    ASSERT_NE(players, older);
    fs::create_directories(user);
    ASSERT_TRUE(gamerun::WriteFile((user / "GPREFS.DAT").string(), players));
    ASSERT_TRUE(gamerun::WriteFile((folder / "gprefs.dat").string(), older));
    ASSERT_TRUE(gamerun::WriteFile((folder / "VPREFS.DAT").string(), std::string(20, '\0')));
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), "bound 3\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(user))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"GPREFS.DAT", "vprefs.dat"}));
    EXPECT_EQ(gamerun::ReadFile((user / "GPREFS.DAT").string()), players) << "the player's, read and saved back";
    EXPECT_EQ(gamerun::ReadFile((folder / "gprefs.dat").string()), older) << "left where it was";
    EXPECT_EQ(gamerun::ReadFile((user / "vprefs.dat").string()), std::string(20, '\0'));
    EXPECT_FALSE(fs::exists(folder / "VPREFS.DAT"));
}

TEST_F(GameRun, APlayersFolderThatCannotBeWrittenIsSaidOnceAndTheGameGoesOn)
{
    const fs::path folder = Copy("prefs-unwritable");
    // A file where the folder's parent should be: nobody can make the folder.
    const fs::path blocker = gamerun::UserFolder(folder.string());
    ASSERT_TRUE(gamerun::WriteFile(blocker.string(), "a file"));
    const fs::path user = blocker / "velmoran";
    const gamerun::Result run =
        gamerun::Run(gamerun::GameBinary(), folder.string(), Drive(folder) + "bound 10\n", user.string());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::vector<std::string> said = Lines(run.err, "The settings cannot be saved");
    ASSERT_EQ(said.size(), 1u) << run.err;
    EXPECT_NE(said[0].find(user.string()), std::string::npos) << said[0];
    EXPECT_FALSE(fs::exists(folder / "gprefs.dat")) << "never the content folder";
}

/// A save file as the game writes it: the profile record (no mission in play, the first mission
/// done and won when `won`) and no hero, the whole 2048-byte buffer.
bool WriteSave(const fs::path& path, const char* name, int32_t seconds, bool won = false)
{
    auto* save = new HbSaveFile();
    save->AddRef();
    GamePrefs prefs(GamePrefs::kQuiet);
    MissionTable missions;
    if (won)
    {
        missions.words[0] = 1;
        missions.SetSecondValue(0, 1);
    }
    const bool written = save->WriteString(name) && save->WriteInt32(seconds) && prefs.Write(save) &&
                         missions.Write(save) && save->WriteInt32(4242) && save->WriteInt32(0) && save->WriteInt32(0) &&
                         save->WriteInt32(0) && save->WriteToFile(path.c_str());
    save->Release();
    return written;
}

TEST_F(GameRun, TheMainMenusLoadEntryLeavesTheSaveScreenWithOrWithoutSaves)
{
    // The main menu's second entry (load) chosen once its hold is over, the first card chosen
    // past the bindings' double-click window; each run ends by its bound.
    const std::string drive = "step 2500000\nbound 200\nat 2 key VK_RETURN\non 7 +100 key VK_RETURN\n"
                              "on 1 +41 key VK_DOWN\non 1 +45 key VK_RETURN\non 11 +6 key VK_RETURN\n";
    const struct
    {
        const char* name;
        bool save;
        int32_t after;
    } cases[] = {{"load-none", false, 1}, {"load-one", true, 12}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path folder = Copy(c.name);
        const fs::path user = gamerun::UserFolder(folder.string());
        if (c.save)
        {
            fs::create_directories(user);
            ASSERT_TRUE(WriteSave(user / "Velmoran_Ann.sav", "Ann", 60));
        }
        const fs::path trace = gRoot / (std::string(c.name) + ".trace");
        const gamerun::Result run =
            gamerun::Run(gamerun::GameBinary(), folder.string(), drive + "trace " + trace.string() + "\n");
        EXPECT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
        const std::vector<std::string> states = Lines(gamerun::ReadFile(trace.string()), "state ");
        // The screen is entered from the main menu and left for the next state a frame after its
        // 4 s message: the run never stays there.
        size_t at = 0;
        while (at < states.size() && states[at].rfind("state 11 ", 0) != 0)
            ++at;
        ASSERT_LT(at + 1, states.size()) << gamerun::ReadFile(trace.string());
        EXPECT_EQ(states[at - 1].rfind("state 1 ", 0), 0u);
        EXPECT_EQ(states[at + 1].rfind("state " + std::to_string(c.after) + " ", 0), 0u) << states[at + 1];
        EXPECT_EQ(fs::exists(user / "Velmoran_Ann.sav"), c.save) << "a load writes no save";
    }
}

TEST_F(GameRun, WithoutAUsableAdapterTheGameEndsWithItsMessage)
{
    const fs::path folder = Copy("adapter");
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), "fault adapter\nbound 5\n");
    EXPECT_EQ(run.signal, 0);
    // A game that cannot draw does not end as a success.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Fatal error: Renderer Initialisation failed !!"), std::string::npos) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    // Nothing was written for the player.
    EXPECT_FALSE(fs::exists(folder / "gprefs.dat"));
    EXPECT_FALSE(fs::exists(gamerun::UserFolder(folder.string())));
}

// A failure after a game's run is followed in the test's output by what the run wrote on stderr,
// whatever the assertion prints: seen in a child of this program that runs a game whose drive has
// a line it skips, then fails.
TEST_F(GameRun, AFailureAfterAGameRunShowsWhatTheRunWroteOnStderr)
{
    if (std::getenv("VELMORAN_E2E_FAIL_AFTER_A_RUN"))
    {
        const fs::path folder = Copy("failing-run");
        const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), "bound 1\nreportcheck\n");
        ADD_FAILURE() << "failed on purpose after a run that ended with " << run.exitCode;
        return;
    }
    const std::string command = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX VELMORAN_E2E_FAIL_AFTER_A_RUN=1 /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=GameRun.AFailureAfterAGameRunShowsWhatTheRunWroteOnStderr > " +
                                (gRoot / "failing-child.txt").string() + " 2>&1";
    const int status = std::system(command.c_str());
    const std::string text = gamerun::ReadFile((gRoot / "failing-child.txt").string());
    EXPECT_NE(status, 0) << text;
    const size_t failure = text.find("failed on purpose after a run");
    ASSERT_NE(failure, std::string::npos) << text;
    const size_t shown = text.find("The game's run failing-run (exit 0) wrote on stderr:", failure);
    ASSERT_NE(shown, std::string::npos) << text;
    EXPECT_NE(text.find("unknown command \"reportcheck\" (skipped)", shown), std::string::npos) << text;
}

// ---- A damaged set ----------------------------------------------------------------------------

std::vector<std::string> SetFiles()
{
    std::vector<std::string> files = {"variable.scr", "commands.scr", "grounds.scr"};
    for (const ContentGroup& group : ContentGroups())
    {
        files.push_back(std::string(group.name) + ".scr");
        files.push_back(std::string(group.name) + ".PAK");
    }
    return files;
}

class DamagedSet : public GameRun, public ::testing::WithParamInterface<std::string>
{
};

// A second a frame throughout: the runs are judged by what they read, not by how they look.
// The first flag, START once the intro is on its title, a few frames of the main menu: the
// console scripts and the groups of the start-up and the front end are read on the way.
constexpr const char kQuickDrive[] = "step 10000000\n"
                                     "bound 36\n"
                                     "at 2 key VK_RETURN\n"
                                     "on 7 +26 key VK_RETURN\n";

// On to the first mission: New game, the mission on the campaign map, the label's pages, and a
// few frames of the stage (entered near frame 65), or back at the main menu when its groups are refused.
constexpr const char kStageDrive[] = "step 10000000\n"
                                     "bound 74\n"
                                     "at 2 key VK_RETURN\n"
                                     "on 7 +26 key VK_RETURN\n"
                                     "on 1 +5 key VK_RETURN\n"
                                     "on 1 +8 key VK_RETURN\n"
                                     "on 12 +10 key VK_RETURN\n"
                                     "on 12 +12 key VK_RETURN\n"
                                     "on 18 +6 key VK_RETURN\n"
                                     "on 18 +12 key VK_RETURN\n";

/// The group a file of the set belongs to ("" for the start-up's console scripts) and a drive
/// that makes the game read it: the start-up, a language chosen on the flags, or the first
/// mission's stage with what its script may call in it.
std::string DamagedDrive(const std::string& file, std::string* group)
{
    const size_t dot = file.rfind('.');
    const std::string name = file.substr(0, dot);
    const std::string extension = file.substr(dot + 1);
    *group = extension == "PAK" || (name != "variable" && name != "commands" && name != "grounds") ? name : "";
    const std::vector<std::string>& languages = ContentLanguages();
    const size_t language = size_t(std::find(languages.begin(), languages.end(), name) - languages.begin());
    if (language > 0 && language < languages.size())
    {
        // A flag a key every four frames, START on it.
        std::string drive = "step 10000000\nbound " + std::to_string(4 * language + 36) + "\n";
        for (size_t k = 0; k < language; ++k)
            drive += "at " + std::to_string(2 + 4 * k) + " key VK_RIGHT\n";
        return drive + "at " + std::to_string(2 + 4 * language) + " key VK_RETURN\non 7 +26 key VK_RETURN\n";
    }
    const std::string sector = "W1L1S01";
    // The artworks of a mission done: a save whose first mission is won loaded from the main
    // menu, that mission's medal chosen on the map (up from the second, which the map opens on).
    if (name == sector + "artwork")
        return "step 10000000\nbound 64\nat 2 key VK_RETURN\non 7 +26 key VK_RETURN\n"
               "on 1 +5 key VK_DOWN\non 1 +7 key VK_RETURN\non 11 +4 key VK_RETURN\non 11 +6 key VK_RETURN\n"
               "on 12 +10 key VK_UP\non 12 +12 key VK_LEFT\non 12 +14 key VK_RETURN\n";
    if (name == sector + "labelmiddle")
        return std::string(kStageDrive) + "on 6 +3 command LaunchLabel 0 0\n";
    if (name == sector + "labelend")
        return std::string(kStageDrive) + "on 6 +3 command EndMission\n";
    if (name == "gameover")
        return std::string(kStageDrive) + "on 6 +3 command SetEndMission 0 0 1\n";
    if (name == "W1" || name == "W1L1" || name == "HERO" || name.rfind(sector, 0) == 0)
        return kStageDrive;
    return kQuickDrive;
}

TEST_P(DamagedSet, StartsOrFailsWithAMessageNeverCrashes)
{
    const std::string file = GetParam();
    const std::string bytes = gamerun::ReadFile((gSet / file).string());
    ASSERT_FALSE(bytes.empty());
    std::string group;
    const std::string drive = DamagedDrive(file, &group);
    // The first half, then every third byte turned over past a kept four-byte magic word.
    std::string garbled = bytes;
    for (size_t i = 4; i < garbled.size(); i += 3)
        garbled[i] = char(garbled[i] ^ 0x5A);
    const struct
    {
        const char* kind;
        std::string bytes;
    } damages[] = {{"truncated", bytes.substr(0, bytes.size() / 2)}, {"garbled", garbled}};
    std::vector<gamerun::Job> jobs;
    std::vector<fs::path> traces;
    for (const auto& damage : damages)
    {
        const fs::path folder = Copy(std::string(damage.kind) + "-" + file);
        ASSERT_TRUE(gamerun::WriteFile((folder / file).string(), damage.bytes));
        if (group.ends_with("artwork"))
        {
            fs::create_directories(gamerun::UserFolder(folder.string()));
            ASSERT_TRUE(WriteSave(fs::path(gamerun::UserFolder(folder.string())) / "Velmoran_Ann.sav", "Ann", 600, true));
        }
        traces.push_back(gRoot / (folder.filename().string() + ".trace"));
        jobs.push_back({folder.string(), drive + "trace " + traces.back().string() + "\n", {}});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        SCOPED_TRACE(std::string(damages[i].kind) + " " + file);
        const gamerun::Result& run = results[i];
        const std::string trace = gamerun::ReadFile(traces[i].string());
        // The damaged file was read in its run: a run that never reached it shows nothing.
        if (!group.empty())
        {
            EXPECT_FALSE(Lines(trace, "load " + group + " ").empty()) << "the group was not read\n" << trace;
        }
        EXPECT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
        if (run.exitCode != 0)
        {
            EXPECT_FALSE(run.err.empty()) << "failed without a message";
        }
        fs::remove_all(jobs[i].folder);
    }
}

std::string ParamName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryFile, DamagedSet, ::testing::ValuesIn(SetFiles()), ParamName);

// A file the start-up needs, missing, cut in half or garbled past its first four bytes: the
// groups the game cannot run without and the key bindings end the run with exit code 1 and a
// message naming the file; the language choice's flags are reported and the game goes on to
// its main menu.
TEST_F(GameRun, ADamagedFileTheStartUpNeedsIsNamedAndEndsTheRunOrIsReportedAndPassedOver)
{
    const struct
    {
        const char* file;
        bool ends;
    } files[] = {
        {"PERMANENT.PAK", true}, {"PERMANENT.scr", true}, {"UK.PAK", true},       {"UK.scr", true},
        {"FRONTEND.PAK", true},  {"FRONTEND.scr", true},  {"commands.scr", true}, {"LANGUAGE.PAK", false},
    };
    struct Damaged
    {
        const char* file;
        bool ends;
        std::string kind, name;
    };
    std::vector<Damaged> runs;
    std::vector<gamerun::Job> jobs;
    for (const auto& f : files)
    {
        const std::string bytes = gamerun::ReadFile((gSet / f.file).string());
        ASSERT_GT(bytes.size(), 8u) << f.file;
        std::string garbled = bytes;
        for (size_t i = 4; i < garbled.size(); i += 3)
            garbled[i] = char(garbled[i] ^ 0x5A);
        const struct
        {
            const char* kind;
            const std::string* bytes; // null: the file is removed
        } damages[] = {{"missing", nullptr}, {"truncated", nullptr}, {"garbled", &garbled}};
        // Cut inside a line, as a file cut short is: a script cut on a line's end is only a
        // shorter script.
        size_t cut = bytes.size() / 2;
        if (fs::path(f.file).extension() == ".scr")
        {
            const size_t begin = bytes.rfind('\n', cut - 1);
            const size_t end = bytes.find_first_of("\r\n", cut);
            const size_t from = begin == std::string::npos ? 0 : begin + 1;
            cut = from + ((end == std::string::npos ? bytes.size() : end) - from) / 2;
        }
        const std::string half = bytes.substr(0, cut);
        for (const auto& damage : damages)
        {
            const std::string name = std::string("start-") + damage.kind + "-" + f.file;
            const fs::path folder = Copy(name);
            if (std::string(damage.kind) == "missing")
                fs::remove(folder / f.file);
            else
                ASSERT_TRUE(gamerun::WriteFile((folder / f.file).string(), damage.bytes ? *damage.bytes : half));
            runs.push_back({f.file, f.ends, damage.kind, name});
            jobs.push_back({folder.string(), Drive(folder), {}});
        }
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const Damaged& f = runs[i];
        const gamerun::Result& run = results[i];
        SCOPED_TRACE(f.kind + " " + f.file);
        ASSERT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
        EXPECT_NE(run.err.find(f.file), std::string::npos) << run.err;
        const std::string trace = gamerun::ReadFile((gRoot / (f.name + ".trace")).string());
        if (f.ends)
        {
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_NE(run.err.find("cannot be used"), std::string::npos) << run.err;
            EXPECT_TRUE(Lines(trace, "state 1 ").size() <= 1u) << "ended, not played on: " << trace;
        }
        else
        {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_NE(run.err.find("goes on"), std::string::npos) << run.err;
            EXPECT_EQ(Lines(trace, "state 1 ").size(), 1u) << "the main menu: " << trace;
        }
        fs::remove_all(jobs[i].folder);
    }
}

// The runs draw only the frames they save: such a run saves the frames a run drawing every frame
// saves, pixel for pixel, and plays the same trace, through the menus, the stage and the pause
// menu's wipe, in frames one after the other and after long undrawn stretches.
TEST_F(GameRun, ARunDrawingOnlyTheFramesItSavesSavesWhatARunDrawingEveryFrameSavesAndPlaysTheSame)
{
    std::string drive = std::string("step 2500000\nbound 320\n") + kKeysToTheStage +
                        "on 1 +3 save menu\n"
                        "on 12 +2 save map\n"
                        "on 6 +2 command God\n"
                        "on 6 +10 hold VK_W 30\n"
                        "on 6 +12 save stage-a\n"
                        "on 6 +13 save stage-b\n"
                        "on 6 +45 key VK_ESCAPE\n"
                        "on 6 +46 save pause-a\n"
                        "on 6 +48 save pause-b\n"
                        "on 6 +70 key VK_RETURN\n"
                        "on 6 +95 save stage-c\n"
                        "on 6 +95 hero\n";
    const char* const frames[] = {"menu", "map", "stage-a", "stage-b", "pause-a", "pause-b", "stage-c"};
    std::string traces[2];
    std::vector<uint32_t> saved[2][std::size(frames)];
    for (int drawn = 0; drawn < 2; ++drawn)
    {
        const std::string name = drawn ? "every-frame-drawn" : "saved-frames-drawn";
        SCOPED_TRACE(name);
        const fs::path folder = Copy(name);
        const fs::path trace = gRoot / (name + ".trace"), pictures = gRoot / (name + "-frames");
        const gamerun::Result run = gamerun::Finish(gamerun::Start(
            gamerun::GameBinary(), folder.string(),
            drive + "trace " + trace.string() + "\nframes " + pictures.string() + "\n", {}, drawn == 1));
        ASSERT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
        traces[drawn] = gamerun::ReadFile(trace.string());
        for (size_t f = 0; f < std::size(frames); ++f)
        {
            ASSERT_EQ(Lines(traces[drawn], std::string("saved ") + frames[f] + " ").size(), 1u) << traces[drawn];
            int width = 0, height = 0;
            saved[drawn][f] = ReadPng(pictures / (std::string(frames[f]) + ".png"), &width, &height);
            ASSERT_EQ(saved[drawn][f].size(), size_t(640 * 480)) << frames[f];
            // Not the clear colour alone: something was drawn.
            EXPECT_NE(std::count(saved[drawn][f].begin(), saved[drawn][f].end(), saved[drawn][f][0]), 640 * 480)
                << frames[f];
        }
        fs::remove_all(folder);
    }
    EXPECT_EQ(traces[0], traces[1]);
    for (size_t f = 0; f < std::size(frames); ++f)
    {
        size_t differ = 0;
        for (size_t i = 0; i < saved[0][f].size(); ++i)
            differ += saved[0][f][i] != saved[1][f][i];
        EXPECT_EQ(differ, 0u) << frames[f];
        if (differ)
        {
            framecheck::SavePng(std::string("e2e_undrawn_") + frames[f], 640, 480, saved[0][f]);
            framecheck::SavePng(std::string("e2e_drawn_") + frames[f], 640, 480, saved[1][f]);
        }
    }
}
} // namespace
} // namespace e2etest
