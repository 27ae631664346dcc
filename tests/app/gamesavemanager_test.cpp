// The game saves: file names that stay in the player's folder, the profile record written and read
// back, checkpoints with and without a hero (and one that does not fit), the listing of save files,
// writes that fail half-way or on a full disk leaving the previous save whole, a save -> load ->
// save cycle byte for byte, and damaged save files refused without a crash.
#include "gameprofile.h"
#include "gamesavemanager.h"
#include "gameservices.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "hbclock.h"
#include "hbfile.h"
#include "hbuserfolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The tests drive one save manager along the path the game takes: SaveCheckpoint puts the profile
// record and the hero into a memory stream, SaveCurrentProfile writes that stream to the player's
// folder, and LoadProfile with RestoreCheckpoint brings both back. The manager finds the profile
// through the current game state, so this empty state exists just to carry one. The fixture sets
// up the profile, clocks, services and folder shared by its tests and puts them back afterwards.
// The fake hero lives in globals, which the service callbacks read at the time of the call.
class Holder : public GameState
{
public:
    Holder() : GameState(kGameStateSaveLoad) {}
    void Leave() override {}
    void Update() override {}
};

// Binary mode keeps every byte as stored, so sizes and contents compare exactly. A file that can't
// be opened gives an empty string, not an error.
std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path& path, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the next call reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The fake hero: a name and its hit points, or a state too big for any save.
int32_t gHero = 0;
// Counts the calls to HeroLoad, including those that fail, so a test can prove that a checkpoint
// without a hero never asks for one.
int32_t gHeroLoads = 0;
int32_t gHeroHitPoints = 0;
bool gHeroTooBig = false;

int32_t HeroSave(HbSaveFile* save)
{
    // Three strings of 1000 characters overrun the save buffer. The first refused write returns 0,
    // which has to travel up and make the whole checkpoint fail.
    if (gHeroTooBig)
    {
        const std::string big(1000, 'w');
        for (int i = 0; i < 3; ++i)
            if (!save->WriteString(big.c_str()))
                return 0;
    }
    return save->WriteString("hero") && save->WriteInt32(gHeroHitPoints);
}

int32_t HeroLoad(HbSaveFile* save)
{
    ++gHeroLoads;
    std::string name;
    // The name works as a marker: if the stream stands at the wrong place the comparison fails,
    // and the hit points are left untouched.
    return save->ReadString(name) && name == "hero" && save->ReadInt32(gHeroHitPoints);
}

/// An objective of that id in the missions, done or not.
void AddObjective(MissionManager& missions, int32_t id, int32_t done)
{
    auto* objective = new Objective();
    objective->mId = id;
    objective->mDone = done;
    // The reference taken here keeps the objective alive during SetObjective. Releasing it
    // afterwards leaves the missions as the holder, so the caller has nothing to free.
    objective->AddRef();
    missions.SetObjective(objective);
    objective->Release();
}

size_t gAllowance = 0;
// Caps each single write at gAllowance and does not use the allowance up: with 1000 set, a request
// for 1500 bytes gets 1000 and one for 200 gets 200. It acts only while HbFileWriteLimitHook
// points to it.
size_t LimitWrites(HbFile*, size_t bytes)
{
    return std::min(bytes, gAllowance);
}

class Saves : public ::testing::Test
{
protected:
    // The order matters: the clocks are fixed before the profile is made, and the state has its
    // profile before it becomes current. The player's folder is named but not created, because
    // several tests depend on its being absent at first.
    void SetUp() override
    {
        mOld = fs::current_path();
        // The process id and the test name make the folder unique, so tests running side by side
        // don't touch each other's saves.
        mDir = fs::temp_directory_path() / ("gamesave_test_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mDir);
        fs::create_directories(mDir);
        fs::current_path(mDir);
        mUser = mDir / "player";
        HbUserFolderSet(mUser.string());
        GameServicesTable() = GameServicesLeast();
        GameServices& services = GameServicesTable();
        // The callback reads gHero on each call, so a test can bring the hero in half-way by
        // changing the global.
        services.scriptHasHero = [] { return gHero; };
        services.heroSave = HeroSave;
        services.heroLoad = HeroLoad;
        gHero = 0, gHeroLoads = 0, gHeroHitPoints = 0, gHeroTooBig = false;

        mSavedReal = HbRealClock::Instance()->mCurrentTime;
        mSavedGame = HbGameClock::Instance()->mLastCounterValue;
        // A value wider than 32 bits, so the test of the stamp can see the cut to 0x23456789. As
        // it stays fixed, two saves of the same data also carry the same stamp.
        HbRealClock::Instance()->mCurrentTime = 0x123456789LL;
        HbGameClock::Instance()->mLastCounterValue = 0;

        mProfile = new GameProfile();
        // The fixture's own reference keeps the profile valid until TearDown, even when a test
        // clears the current state.
        mProfile->AddRef();
        mState = new Holder();
        mState->SetProfile(mProfile);
        GameStateManager::Instance()->SetCurrentState(mState);
        mSaves = GameSaveManager::Instance();
    }

    // The state is taken from the manager before it is deleted, so no pointer to freed memory
    // stays behind. The working folder is restored before the test folder inside it is removed.
    void TearDown() override
    {
        mSaves->Release();
        GameStateManager::Instance()->SetCurrentState(nullptr);
        delete mState;
        mProfile->Release();
        HbRealClock::Instance()->mCurrentTime = mSavedReal;
        HbGameClock::Instance()->mLastCounterValue = mSavedGame;
        GameServicesTable() = GameServicesLeast();
        HbUserFolderSet(std::string());
        fs::current_path(mOld);
        fs::remove_all(mDir);
    }

    /// A profile of that name saved to its file: the checkpoint, then the file; its path.
    fs::path SaveAs(const std::string& name, int32_t seconds = 61)
    {
        mProfile->profileName = name;
        mProfile->secondsBefore = seconds;
        // The two steps use the profile differently: the checkpoint freezes name, time and hero
        // into the buffer, while the file name comes from the profile's name at the time of
        // writing. Changing the profile between them changes the file written, not its contents.
        EXPECT_EQ(mSaves->SaveCheckpoint(), 1);
        EXPECT_EQ(mSaves->SaveCurrentProfile(), 1);
        return mUser / GameSaveManager::MakeFileName(name.c_str());
    }

    fs::path mOld, mDir, mUser;
    int64_t mSavedReal = 0, mSavedGame = 0;
    GameProfile* mProfile = nullptr;
    Holder* mState = nullptr;
    GameSaveManager* mSaves = nullptr;
};

TEST(GameSaveNames, FileNamesStayInThePlayersFolder)
{
    // Slashes and backslashes become underscores, and so does a dot followed by another dot. In
    // "v1.2..." the first two of the three closing dots change and the last stays, giving
    // "v1.2__." before the extension; the lone dot in "1.2" is kept.
    const struct
    {
        const char* name;
        const char* file;
    } cases[] = {
        {"No Profile", "Velmoran_No Profile.sav"},
        {"*", "Velmoran_*.sav"},
        {"", "Velmoran_.sav"},
        {"a/b\\c", "Velmoran_a_b_c.sav"},
        {"../../etc/x", "Velmoran__.__._etc_x.sav"},
        {"v1.2...", "Velmoran_v1.2__..sav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GameSaveManager::MakeFileName(c.name), c.file) << c.name;
    // A key must be a bare file name: empty names, the two dot folders and names with either kind
    // of slash are refused.
    for (const char* key : {"", ".", "..", "a/b", "..\\x"})
        EXPECT_EQ(GameSaveManager::IsKey(key), 0) << key;
    EXPECT_EQ(GameSaveManager::IsKey("Velmoran_a.sav"), 1);
}

TEST_F(Saves, TheProfileRecordReadsBackAndTheEighthPreferenceIsNotStored)
{
    mProfile->profileName = "Ann";
    mProfile->secondsBefore = 100;
    // The clock stands 25.75 seconds on. With the 100 seconds played before, the record should
    // hold 125, since the fraction is cut and not rounded.
    HbGameClock::Instance()->mLastCounterValue = int64_t(25.75 * double(HbPerformanceFrequency()));
    mProfile->prefs.padVibration = 0;
    mProfile->prefs.invertX = 1;
    mProfile->prefs.mouseSensitivity = 2.5f;
    mProfile->prefs.musicVolume = 0.25f;
    mProfile->prefs.shootHelper = 1;
    mProfile->prefs.reserved = 9;
    for (int32_t i = 0; i < MissionTable::kWords; ++i)
        mProfile->missionTable.words[i] = i == MissionTable::kDifficulty ? 2 : i + 3;
    mProfile->missionTable.words[MissionTable::kCompletedDifficulty] = 1;
    // Sparse slots: the record keeps the ids, not the positions.
    mProfile->GetMissions().mNumber = 3;
    AddObjective(mProfile->GetMissions(), 0, 1);
    AddObjective(mProfile->GetMissions(), 2, 0);
    AddObjective(mProfile->GetMissions(), 19, 1);

    ASSERT_EQ(mSaves->OpenNewStream(), 1);
    ASSERT_EQ(mSaves->WriteProfileRecord(), 1);
    // Writing has to be closed before reading begins; BeginRead then starts again at the front of
    // the same buffer, so the record is checked without a file.
    mSaves->GetStream()->EndAccess();
    ASSERT_EQ(mSaves->GetStream()->BeginRead(), 1);
    SaveHeader header;
    ASSERT_EQ(mSaves->ReadProfileRecord(header), 1);
    EXPECT_EQ(header.profileName, "Ann");
    EXPECT_EQ(header.playSeconds, 125) << "whole seconds, the fraction dropped";
    EXPECT_EQ(header.prefs.padVibration, 0);
    EXPECT_EQ(header.prefs.invertX, 1);
    EXPECT_EQ(header.prefs.mouseSensitivity, 2.5f);
    EXPECT_EQ(header.prefs.musicVolume, 0.25f);
    EXPECT_EQ(header.prefs.shootHelper, 1);
    EXPECT_EQ(header.prefs.reserved, 0);
    EXPECT_EQ(std::memcmp(header.missions.words, mProfile->missionTable.words, sizeof(header.missions.words)), 0);
    EXPECT_EQ(header.stamp, 0x23456789) << "the low 32 bits of the real clock";
    EXPECT_EQ(header.missionNumber, 3);
    // The slots 0, 2 and 19 come back as ids in rising order, each with its done flag. The empty
    // slots between them take no entry.
    EXPECT_EQ(header.objectives, (std::vector<SaveHeader::ObjectiveFlags>{{0, 1}, {2, 0}, {19, 1}}));
    EXPECT_EQ(mSaves->Find(GameSaveManager::kStreamKey), mSaves->GetStream());

    // Without a profile nothing is written; without a stream nothing is read.
    GameStateManager::Instance()->SetCurrentState(nullptr);
    // The manager reaches the profile through the current state, so clearing the state is enough
    // to make the write fail. Release then removes the stream from under its key as well.
    EXPECT_EQ(mSaves->WriteProfileRecord(), 0);
    mSaves->Release();
    EXPECT_EQ(mSaves->Find(GameSaveManager::kStreamKey), nullptr);
    EXPECT_EQ(mSaves->ReadProfileRecord(header), 0);
}

TEST_F(Saves, PreferencesOutOfTheirRangesAreWrittenBoundedAndTheRecordReadsBack)
{
    // However a value left its range, the save stays readable: the reader refuses such values.
    mProfile->profileName = "Ann";
    mProfile->prefs.musicVolume = -0.1f;
    mProfile->prefs.soundVolume = 1.2f;
    mProfile->prefs.invertY = 3;
    ASSERT_EQ(mSaves->OpenNewStream(), 1);
    ASSERT_EQ(mSaves->WriteProfileRecord(), 1);
    mSaves->GetStream()->EndAccess();
    ASSERT_EQ(mSaves->GetStream()->BeginRead(), 1);
    SaveHeader header;
    ASSERT_EQ(mSaves->ReadProfileRecord(header), 1);
    // Volumes are bounded to 0 and 1 at writing, so -0.1 becomes 0 and 1.2 becomes 1; a switch
    // holding 3 is written as 1.
    EXPECT_EQ(header.prefs.musicVolume, 0.0f);
    EXPECT_EQ(header.prefs.soundVolume, 1.0f);
    EXPECT_EQ(header.prefs.invertY, 1);
}

TEST_F(Saves, CheckpointsCarryTheHeroWhenThereIsOneAndAPartWrittenOneIsDropped)
{
    // No hero: the flag reads 0 and no hero is asked.
    ASSERT_EQ(mSaves->SaveCheckpoint(), 1);
    EXPECT_EQ(mSaves->RestoreCheckpoint(), 1);
    EXPECT_EQ(gHeroLoads, 0);
    EXPECT_EQ(mSaves->GetHeader().profileName, "No Profile");

    // A hero: its state comes back, again on a second restore.
    gHero = 1;
    gHeroHitPoints = 70;
    ASSERT_EQ(mSaves->SaveCheckpoint(), 1);
    gHeroHitPoints = 5;
    EXPECT_EQ(mSaves->RestoreCheckpoint(), 1);
    EXPECT_EQ(gHeroHitPoints, 70);
    // The value is spoiled again before the second restore, which proves that a restore reads from
    // the start each time and doesn't use the checkpoint up.
    gHeroHitPoints = 5;
    EXPECT_EQ(mSaves->RestoreCheckpoint(), 1);
    EXPECT_EQ(gHeroHitPoints, 70);

    // A hero whose state does not fit the buffer: nothing is kept to restore or save.
    gHeroTooBig = true;
    EXPECT_EQ(mSaves->SaveCheckpoint(), 0);
    // The stream is dropped as a whole, so the good checkpoint made earlier is gone too. With
    // nothing to write, saving fails before the player's folder is even created.
    EXPECT_EQ(mSaves->GetStream(), nullptr);
    EXPECT_EQ(mSaves->RestoreCheckpoint(), 0);
    EXPECT_EQ(mSaves->SaveCurrentProfile(), 0);
    EXPECT_FALSE(fs::exists(mUser));

    // A name that does not fit the record, or a file name the file system refuses: refused.
    gHeroTooBig = false;
    mProfile->profileName = std::string(1100, 'n');
    EXPECT_EQ(mSaves->SaveCheckpoint(), 0);
    // Two limits apply: a name of 1100 characters is refused by the record itself, while one just
    // past kMaxNameLength fits the record and fails only when the file is to be made.
    mProfile->profileName = std::string(GameSaveManager::kMaxNameLength + 1, 'n');
    ASSERT_EQ(mSaves->SaveCheckpoint(), 1);
    EXPECT_EQ(mSaves->SaveCurrentProfile(), 0);
    // No new checkpoint is needed here, since the file name is built from the profile's present
    // name. The buffer still holds the name that is one character longer.
    mProfile->profileName = std::string(GameSaveManager::kMaxNameLength, 'n');
    EXPECT_EQ(mSaves->SaveCurrentProfile(), 1) << "the longest name still makes its file";
}

TEST_F(Saves, ListingDecodesEveryHeaderAndLeavesOutWhatDoesNotDecode)
{
    std::vector<SaveHeader> list;
    EXPECT_EQ(mSaves->ListSaves(list, -1), 1) << "the folder is not made yet";
    EXPECT_TRUE(list.empty());
    fs::create_directories(mUser);
    EXPECT_EQ(mSaves->ListSaves(list, -1), 1);
    EXPECT_TRUE(list.empty());

    const fs::path bob = SaveAs("bob", 30);
    SaveAs("Al", 20);
    const fs::path first = SaveAs("../Zed", 10);
    ASSERT_TRUE(fs::exists(first)) << "the name is kept inside the folder";
    // Of the seven entries now in the folder three are listed. The cut and the empty file don't
    // decode, other.sav holds good bytes but lacks the prefix, and the last is a folder.
    Put(mUser / "Velmoran_cut.sav", Bytes(bob).substr(0, 5));
    Put(mUser / "Velmoran_empty.sav", "");
    Put(mUser / "other.sav", Bytes(bob));
    fs::create_directories(mUser / "Velmoran_folder.sav");
    ASSERT_EQ(mSaves->ListSaves(list, -1), 1);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].profileName, "../Zed");
    EXPECT_EQ(list[0].fileName, "Velmoran__._Zed.sav");
    EXPECT_EQ(list[0].playSeconds, 10);
    EXPECT_EQ(list[1].profileName, "Al");
    EXPECT_EQ(list[2].profileName, "bob");
    EXPECT_EQ(list[2].fileName, "Velmoran_bob.sav");

    int32_t hasData = -1;
    EXPECT_EQ(mSaves->FindSave("Velmoran_bob.sav", -1, &hasData), 1);
    EXPECT_EQ(hasData, 1);
    // An empty file counts as found, with hasData 0. Callers need both results to tell a missing
    // save from one without content.
    EXPECT_EQ(mSaves->FindSave("Velmoran_empty.sav", -1, &hasData), 1);
    EXPECT_EQ(hasData, 0);
    EXPECT_EQ(mSaves->FindSave("Velmoran_none.sav", -1, &hasData), 0);
    // This path leads to a file that exists, yet it is refused because a key may not contain a
    // folder.
    EXPECT_EQ(mSaves->FindSave("../player/Velmoran_bob.sav", -1, &hasData), 0);

    // An unreadable folder is a failed listing.
    HbUserFolderSet((mUser / "Velmoran_bob.sav").string());
    EXPECT_EQ(mSaves->ListSaves(list, -1), 0);
}

TEST_F(Saves, AWriteThatFailsHalfWayLeavesThePreviousSaveWholeAndReadable)
{
    const fs::path file = SaveAs("Ann", 40);
    const std::string previous = Bytes(file);
    // A save file is the whole buffer, not just the bytes used. That makes the limits of 1000 and
    // 1500 bytes below fall inside the write.
    ASSERT_EQ(previous.size(), size_t(HbSaveFile::kDefaultCapacity));

    mProfile->secondsBefore = 99;
    ASSERT_EQ(mSaves->SaveCheckpoint(), 1);
    // A fault in the file layer after 1000 bytes.
    gAllowance = 1000;
    HbFileWriteLimitHook = LimitWrites;
    EXPECT_EQ(mSaves->SaveCurrentProfile(), 0);
    HbFileWriteLimitHook = nullptr;
    EXPECT_EQ(Bytes(file), previous);

    // A full disk: the process may not grow a file past 1500 bytes.
    {
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Growing a file past the limit raises SIGXFSZ, which would end the process by default.
        // Ignored, the write returns an error that the save code can handle.
        void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again afterwards.
        small.rlim_cur = 1500;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is kept and checked only after the limit and the handler are back, so a
        // failure message isn't itself written under the limit.
        const int32_t saved = mSaves->SaveCurrentProfile();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(saved, 0);
    }
    EXPECT_EQ(Bytes(file), previous);
    EXPECT_EQ(std::distance(fs::directory_iterator(mUser), {}), 1) << "no temporary left";
    SaveHeader header;
    ASSERT_EQ(mSaves->ReadSaveHeader(file.filename().c_str(), header, -1), 1);
    EXPECT_EQ(header.playSeconds, 40);

    // The failed attempts leave the checkpoint in memory, so the same 99 seconds can be saved
    // without making it again.
    EXPECT_EQ(mSaves->SaveCurrentProfile(), 1);
    ASSERT_EQ(mSaves->ReadSaveHeader(file.filename().c_str(), header, -1), 1);
    EXPECT_EQ(header.playSeconds, 99);
}

TEST_F(Saves, SaveLoadSaveGivesTheSameFileByteForByte)
{
    gHero = 1;
    gHeroHitPoints = 33;
    mProfile->prefs.soundVolume = 0.5f;
    mProfile->missionTable.words[2] = 1;
    MissionManager& missions = mProfile->GetMissions();
    missions.mNumber = 1;
    AddObjective(missions, 0, 1);
    AddObjective(missions, 1, 0);
    const fs::path file = SaveAs("Cyc", 3600);
    const std::string first = Bytes(file);

    // Another profile in play, then the save loaded over it as the load screen does.
    mProfile->profileName = "Other";
    // Each value differs from the saved one, so a field that the load misses would show in the
    // final byte comparison.
    mProfile->secondsBefore = 5;
    mProfile->prefs.soundVolume = 1.0f;
    mProfile->missionTable.Reset();
    missions.Reset();
    missions.mNumber = 4;
    AddObjective(missions, 1, 1);
    AddObjective(missions, 5, 1);
    ASSERT_EQ(mSaves->LoadProfile(file.filename().c_str()), 1);
    const SaveHeader& loaded = mSaves->GetHeader();
    EXPECT_EQ(loaded.fileName, file.filename().string());
    mProfile->profileName = loaded.profileName;
    mProfile->secondsBefore = loaded.playSeconds;
    // Play time is the seconds before plus the time since playStart. Starting from the present
    // clock adds nothing, so the second save writes 3600 again.
    mProfile->playStart = HbGameClock::Instance()->mLastCounterValue;
    mProfile->prefs = loaded.prefs;
    mProfile->missionTable = loaded.missions;
    GameSaveManager::RestoreMissions(loaded, missions);
    EXPECT_EQ(missions.GetMissionNumber(), 1);
    EXPECT_EQ(missions.GetObjectiveCount(), 2);
    EXPECT_EQ(missions.IsObjectiveDone(0), 1);
    ASSERT_NE(missions.GetObjective(1), nullptr);
    EXPECT_EQ(missions.IsObjectiveDone(1), 0);
    EXPECT_EQ(missions.GetObjective(5), nullptr) << "the objectives of the mission in play are gone";
    gHeroHitPoints = 0;
    ASSERT_EQ(mSaves->RestoreCheckpoint(), 1);
    EXPECT_EQ(gHeroHitPoints, 33);

    ASSERT_EQ(mSaves->SaveCheckpoint(), 1);
    ASSERT_EQ(mSaves->SaveCurrentProfile(), 1);
    EXPECT_EQ(Bytes(file), first);

    // Loading the current profile's own file, and a file that is not there.
    EXPECT_EQ(mSaves->LoadProfile(""), 1);
    EXPECT_EQ(mSaves->LoadProfile("Velmoran_none.sav"), 0);
    EXPECT_EQ(mSaves->LoadProfile("../Velmoran_Cyc.sav"), 0);
}

TEST_F(Saves, ASaveWhoseNameOnDiskDiffersInCaseIsFoundReadAndWrittenAsOneFile)
{
    gHero = 1;
    gHeroHitPoints = 12;
    // The file keeps its contents but its name is now in capitals, while the keys built from the
    // profile stay in mixed case. Finding it therefore needs a comparison that ignores case.
    fs::rename(SaveAs("Cyc", 100), mUser / "VELMORAN_CYC.SAV");
    const std::string key = GameSaveManager::MakeFileName("Cyc");
    int32_t hasData = 0;
    EXPECT_EQ(mSaves->FindSave(key.c_str(), -1, &hasData), 1);
    EXPECT_EQ(hasData, 1);
    SaveHeader header;
    ASSERT_EQ(mSaves->ReadSaveHeader(key.c_str(), header, -1), 1);
    EXPECT_EQ(header.playSeconds, 100);

    // The profile's own file, loaded as the load screen does, keeps the checkpoint it was read into.
    ASSERT_EQ(mSaves->LoadProfile(""), 1);
    gHeroHitPoints = 0;
    ASSERT_EQ(mSaves->RestoreCheckpoint(), 1);
    EXPECT_EQ(gHeroHitPoints, 12);
    ASSERT_EQ(mSaves->LoadProfile(key.c_str()), 1);
    EXPECT_EQ(mSaves->GetHeader().playSeconds, 100);

    // A later save goes into the same file and reads back from it.
    mProfile->secondsBefore = 250;
    ASSERT_EQ(mSaves->SaveCheckpoint(), 1);
    ASSERT_EQ(mSaves->SaveCurrentProfile(), 1);
    // Exactly one entry, still under the name in capitals: a save that wrote to the key's own
    // spelling would leave a second file on a file system that tells case apart.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(mUser), {}),
              std::vector<fs::path>{mUser / "VELMORAN_CYC.SAV"});
    ASSERT_EQ(mSaves->LoadProfile(""), 1);
    EXPECT_EQ(mSaves->GetHeader().playSeconds, 250);
}

TEST_F(Saves, AMissionPartNoGameWritesIsRefused)
{
    // A mission has 20 slots, so 21 objectives or an id of 20 are refused. Ids must rise strictly,
    // which rules out duplicates as well, and a done flag is 0 or 1.
    const struct
    {
        const char* what;
        std::vector<int32_t> part; // mission number, objective count, then id and done pairs
        int32_t read;
    } cases[] = {
        {"two objectives", {1, 2, 0, 1, 4, 0}, 1},
        {"none", {0, 0}, 1},
        {"a negative mission number", {-1, 0}, 0},
        {"more objectives than a mission holds", {1, 21}, 0},
        {"a negative count", {1, -1}, 0},
        {"fewer pairs than the count", {1, 3, 0, 1}, 0},
        {"an id past the table", {1, 1, 20, 0}, 0},
        {"a negative id", {1, 1, -1, 0}, 0},
        {"ids out of order", {1, 2, 3, 0, 2, 0}, 0},
        {"an id twice", {1, 2, 2, 0, 2, 1}, 0},
        {"a done flag of 2", {1, 1, 0, 2}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A buffer of exactly the record's bytes: no zeros after them to read as values.
        auto* stream = new HbSaveFile(uint32_t(108 + 4 * c.part.size()));
        stream->AddRef();
        GamePrefs prefs(GamePrefs::kQuiet);
        // The fields must follow the record's order: name, seconds, preferences, mission table and
        // stamp, then the mission part from the table. The first refused write stops the chain.
        bool written = stream->WriteString("Ann") && stream->WriteInt32(1) && prefs.Write(stream) &&
                       MissionTable().Write(stream) && stream->WriteInt32(7);
        for (int32_t value : c.part)
            written = written && stream->WriteInt32(value);
        ASSERT_TRUE(written);
        stream->EndAccess();
        ASSERT_EQ(stream->BeginRead(), 1);
        SaveHeader header;
        EXPECT_EQ(mSaves->ReadProfileRecord(header, stream), c.read);
        if (c.read)
            EXPECT_EQ(int32_t(header.objectives.size()), c.part[1]);
        else
            EXPECT_EQ(header.profileName, "") << "a refused record leaves the header";
        stream->Release();
    }
}

TEST_F(Saves, ACampaignWordBelowZeroIsRefusedAndThePlayTimeStopsAtTheLargest)
{
    const struct
    {
        int32_t campaign;
        int32_t read;
    } cases[] = {{0, 1}, {3, 1}, {INT32_MAX, 1}, {-1, 0}, {INT32_MIN, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.campaign);
        // The writer stores this word as it is, so SaveAs succeeds even for -1; the refusal comes
        // at reading. Zero and everything above it, up to INT32_MAX, is accepted.
        mProfile->missionTable.words[14] = c.campaign;
        const fs::path file = SaveAs("Camp");
        SaveHeader header;
        EXPECT_EQ(mSaves->ReadSaveHeader(file.filename().c_str(), header, -1), c.read);
        EXPECT_EQ(mSaves->LoadProfile(file.filename().c_str()), c.read);
    }

    // A loaded play time at the limit, played on for a minute: the next save keeps the limit
    // and stays a save the game reads.
    mProfile->missionTable.words[14] = 0;
    mProfile->playStart = 0;
    // Sixty more seconds on top of INT32_MAX would wrap to a negative number in 32 bits. The sum
    // is held at the largest value instead.
    HbGameClock::Instance()->mLastCounterValue = 60 * HbPerformanceFrequency();
    const fs::path file = SaveAs("Long", INT32_MAX);
    SaveHeader header;
    ASSERT_EQ(mSaves->ReadSaveHeader(file.filename().c_str(), header, -1), 1);
    EXPECT_EQ(header.playSeconds, INT32_MAX);
}

TEST_F(Saves, ASaveThatCannotBeReadOrWrittenIsNamedWithTheReasonOnStandardError)
{
    const fs::path good = SaveAs("Good");
    const std::string bytes = Bytes(good);
    // Word 14 of the mission table: a campaign word the game never writes.
    mProfile->missionTable.words[14] = -7;
    // The damaged file is made by a normal save and differs from a good one in content, not in
    // length, so it gets past the checks for empty and cut files. The word is set back at once for
    // the later saves.
    const std::string damaged = Bytes(SaveAs("Damaged"));
    mProfile->missionTable.words[14] = 0;
    SaveHeader header;
    const struct
    {
        const char* file;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"Velmoran_cut.sav", bytes.substr(0, 100), "cut short"},
        {"Velmoran_empty.sav", "", "empty"},
        {"Velmoran_Damaged.sav", damaged, "damaged"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        Put(mUser / c.file, c.bytes);
        testing::internal::CaptureStderr();
        EXPECT_EQ(mSaves->ReadSaveHeader(c.file, header, -1), 0);
        EXPECT_EQ(mSaves->LoadProfile(c.file), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string path = (mUser / c.file).string();
        EXPECT_NE(said.find(path), std::string::npos) << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
    }
    testing::internal::CaptureStderr();
    std::vector<SaveHeader> list;
    ASSERT_EQ(mSaves->ListSaves(list, -1), 1);
    const std::string listed = testing::internal::GetCapturedStderr();
    // Only the good save is listed, yet each refused file must still be named on standard error.
    EXPECT_EQ(list.size(), 1u);
    for (const auto& c : cases)
        EXPECT_NE(listed.find(c.file), std::string::npos) << "the load screen's listing names " << c.file;

    // A folder where the save file goes, and a file where the player's folder goes.
    fs::create_directories(mUser / "Velmoran_Blocked.sav");
    mProfile->profileName = "Blocked";
    ASSERT_EQ(mSaves->SaveCheckpoint(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mSaves->SaveCurrentProfile(), 0);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find((mUser / "Velmoran_Blocked.sav").string()), std::string::npos) << said;
    EXPECT_NE(said.find(std::strerror(EISDIR)), std::string::npos) << said;

    // A name too long for a file, and no checkpoint to write.
    mProfile->profileName = std::string(GameSaveManager::kMaxNameLength + 1, 'n');
    testing::internal::CaptureStderr();
    EXPECT_EQ(mSaves->SaveCurrentProfile(), 0);
    said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("too long"), std::string::npos) << said;
    mProfile->profileName = "Blocked";
    mSaves->Release();
    testing::internal::CaptureStderr();
    EXPECT_EQ(mSaves->SaveCurrentProfile(), 0);
    said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find((mUser / "Velmoran_Blocked.sav").string() + ": no checkpoint"), std::string::npos) << said;
    // A checkpoint is needed again here; without one the next save would fail for that reason and
    // never reach the folder.
    ASSERT_EQ(mSaves->SaveCheckpoint(), 1);

    // A regular file stands where a parent folder is needed, so creating the player's folder below
    // it fails with ENOTDIR.
    Put(mDir / "plain", "x");
    HbUserFolderSet((mDir / "plain" / "player").string());
    testing::internal::CaptureStderr();
    EXPECT_EQ(mSaves->SaveCurrentProfile(), 0);
    said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find((mDir / "plain" / "player").string()), std::string::npos) << said;
    EXPECT_NE(said.find(std::strerror(ENOTDIR)), std::string::npos) << said;
}

TEST_F(Saves, DamagedSaveFilesAreRefusedOrReadWithoutACrash)
{
    gHero = 1;
    gHeroHitPoints = 12;
    const fs::path file = SaveAs("Mutant", 77);
    const std::string good = Bytes(file);
    const std::string key = file.filename().string();

    // A changed file may be accepted or refused. What must hold is that an accepted header has
    // preferences in range and no negative time, that restoring doesn't crash, and that one bad
    // file never makes the listing fail.
    auto tryFile = [&](const std::string& bytes)
    {
        Put(file, bytes);
        SaveHeader header;
        if (mSaves->ReadSaveHeader(key.c_str(), header, -1))
        {
            EXPECT_TRUE(header.prefs.InRange());
            EXPECT_GE(header.playSeconds, 0);
        }
        if (mSaves->LoadProfile(key.c_str()))
            mSaves->RestoreCheckpoint();
        std::vector<SaveHeader> list;
        EXPECT_EQ(mSaves->ListSaves(list, -1), 1);
    };
    // Every truncation.
    for (size_t size = 0; size < good.size(); size += size < 200 ? 1 : 37)
        tryFile(good.substr(0, size));
    tryFile(good + "x") /* one byte too many for the buffer */;
    // Byte flips over the whole record and the hero's part, then at random.
    const uint8_t masks[] = {0x01, 0x80, 0xFF, 0x7F};
    for (size_t at = 0; at < 140; ++at)
        for (uint8_t mask : masks)
        {
            std::string bytes = good;
            bytes[at] = char(uint8_t(bytes[at]) ^ mask);
            tryFile(bytes);
        }
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(91);
    for (int round = 0; round < 200; ++round)
    {
        std::string bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[random() % bytes.size()] = char(random());
        tryFile(bytes);
    }
    // A refused file leaves nothing a stage entry could restore.
    Put(file, good.substr(0, 10));
    EXPECT_EQ(mSaves->LoadProfile(key.c_str()), 0);
    // The load before this may have left a usable checkpoint. A refused load must drop it, or a
    // restore would bring back the state of another file.
    EXPECT_EQ(mSaves->GetStream(), nullptr);
    EXPECT_EQ(mSaves->RestoreCheckpoint(), 0);
}

} // namespace
