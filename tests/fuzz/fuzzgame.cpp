// The fuzz targets' game, started as the game binary's entry starts it, with the shell's loop
// run here a few frames at a time.
#include "fuzzgame.h"

#include "contentset.h"
#include "gameapplication.h"
#include "gamedrive.h"
#include "gamemenu.h"
#include "gameprofile.h"
#include "gameservicesdefaults.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "gamestatestagemenu.h"
#include "hbapplication.h"
#include "hbclock.h"
#include "hbcommand.h"
#include "hbfile.h"
#include "hbpack.h"
#include "hbresource.h"
#include "hbroot.h"
#include "hbuserfolder.h"
#include "resourcegroups.h"
#include "scriptworldmanager.h"
#include "testsectors.h"
#include "win32keyboard.h"
#include "win32testhooks.h"
#include "uthread.h"
#include "yoeventbox.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace fuzzgame
{
namespace
{
namespace fs = std::filesystem;

std::string gRoot;
std::string gContent;
std::string gUser;
std::string gScratch;
GameApplication* gApplication = nullptr;
bool gStarted = false;
WPARAM gExitCode = 0;
std::string gInput;

// The keys of a new game to the first mission's stage, as a player presses them: the language,
// the logos, New game, mission 1 on the campaign map and the label's pages.
constexpr const char* kKeysToTheMenu = "at 2 key VK_RETURN\n"
                                       "on 7 +100 key VK_RETURN\n";
constexpr const char* kKeysToTheStage = "on 1 +20 key VK_RETURN\n"
                                        "on 1 +30 key VK_RETURN\n"
                                        "on 12 +25 key VK_RETURN\n"
                                        "on 12 +29 key VK_RETURN\n"
                                        "on 18 +6 key VK_RETURN\n"
                                        "on 18 +12 key VK_RETURN\n"
                                        "on 18 +18 key VK_RETURN\n";

// The counts after the first re-entry (empty before it).
std::vector<std::pair<std::string, int64_t>> gCounts;
} // namespace

namespace
{
void (*gOnFail)() = nullptr;
} // namespace

void OnFail(void (*report)())
{
    gOnFail = report;
}

void Fail(const std::string& why)
{
    if (void (*report)() = gOnFail)
    {
        gOnFail = nullptr;
        report();
    }
    std::fprintf(stderr, "fuzz game: %s%s\n", why.c_str(), gInput.empty() ? "" : (" (input " + gInput + ")").c_str());
    std::fflush(stderr);
    // As a crash: the fuzzer's deadly-signal handler writes the input out, the replay's test fails.
    std::abort();
}

void NoteInput(const std::string& name)
{
    gInput = name;
}

namespace
{
std::string MakeRoot()
{
    std::string pattern = (fs::temp_directory_path() / "velmoran-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        Fail("cannot make a temporary folder");
    return pattern;
}

void Prepare(bool stage, bool testSectors)
{
    gRoot = MakeRoot();
    gContent = gRoot + "/content";
    gUser = gRoot + "/user";
    gScratch = gRoot + "/scratch";
    fs::create_directories(gUser);
    fs::create_directories(gScratch);
    std::string made = ContentWrite(gContent);
    if (made.empty() && testSectors)
        made = ContentWriteTestSectors(gContent);
    if (!made.empty())
        Fail("the content set could not be written: " + made);
    std::string drive = "step 2500000\ntrace " + gScratch + "/run.trace\nframes " + gScratch + "/frames\n" +
                        kKeysToTheMenu + (stage ? kKeysToTheStage : "");
    WriteFile(gRoot + "/fuzz.drive", drive);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("VELMORAN_USER_DIR", gUser.c_str(), 1);
    setenv("VELMORAN_DRIVE", (gRoot + "/fuzz.drive").c_str(), 1);
    if (chdir(gContent.c_str()) != 0)
        Fail("cannot enter " + gContent);
}
} // namespace

void Start(bool stage, bool testSectors)
{
    if (gStarted)
        return;
    Prepare(stage, testSectors);
    // What the binary's entry does before the shell, then the shell's start.
    static GameApplication application;
    gApplication = &application;
    static char commandLine[] = "";
    GameServicesInstallDefaults();
    GameContentChecksInstall();
    HbUserFolderSet(HbUserFolderFromEnvironment("VELMORAN_USER_DIR", "velmoran"));
    if (!GameDriveStart())
        Fail("the drive file was not read");
    application.SetFrameBound(0);
    if (!ApplicationStart(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT))
        Fail("the application shell did not start");
    gStarted = true;
    // Frames a quarter of a second each: the menu comes after some 110, the stage after some 250.
    for (int frame = 0; frame < 2000; ++frame)
    {
        if (stage ? Playing() : StateId() == kGameStateMainMenu)
        {
            Frames(2);
            return;
        }
        Frames(1);
    }
    Fail(std::string("the game did not reach the ") + (stage ? "stage" : "main menu") + " (state " +
         std::to_string(StateId()) + ")");
}

void Stop()
{
    if (!gStarted)
        return;
    gStarted = false;
    ApplicationFinish();
    GameDriveEnd(0);
    RemoveFolders();
}

void RemoveFolders()
{
    std::error_code ignored;
    if (!gRoot.empty() && chdir("/") == 0)
        fs::remove_all(gRoot, ignored);
}

void Frames(int count)
{
    HbRealClock* clock = HbRealClock::Instance();
    const int32_t target = clock->mFrameCount + count;
    // A message or an inactive window takes a step without a frame: bounded all the same.
    for (int steps = 0; clock->mFrameCount < target && steps < count * 1000 + 1000; ++steps)
        if (!ApplicationStep(&gExitCode))
            Fail("the game ended");
}

bool FramesUnlessQuit(int count)
{
    HbRealClock* clock = HbRealClock::Instance();
    const int32_t target = clock->mFrameCount + count;
    for (int steps = 0; clock->mFrameCount < target && steps < count * 1000 + 1000; ++steps)
    {
        const bool goOn = ApplicationStep(&gExitCode);
        GameStateManager* manager = GameStateManager::Existing();
        GameProfile* profile = manager ? manager->GetProfile() : nullptr;
        if (profile && profile->quitRequest)
        {
            // The frame that saw the request ended the loop as the game's end does (the quit
            // flag, the quit message): both taken back, the game goes on where it stood.
            profile->quitRequest = 0;
            gApplication->WindowState().flags &= ~HbWindowState::kQuit;
            MSG message = {};
            while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
            {
            }
            return false;
        }
        if (!goOn)
            Fail("the game ended");
    }
    return true;
}

int32_t StateId()
{
    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    return state ? state->GetId() : -1;
}

bool Playing()
{
    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    return state && state->GetId() == kGameStateStage && !state->GetOverlayState() && world &&
           world->IsLevelStarted();
}

void CheckCounts();

void Retry()
{
    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    if (!state)
        Fail("no state to retry from");
    // Over the stage, whatever an input left on it (the pause menu, the map, a game over): the
    // stage is entered again as the pause menu's Retry enters it.
    PauseMenuOnRetry(state);
    for (int frame = 0; frame < 400; ++frame)
    {
        Frames(1);
        if (Playing())
        {
            CheckCounts();
            return;
        }
    }
    Fail("the stage did not play again after a retry (state " + std::to_string(StateId()) + ")");
}

namespace
{
/// Frames until the stage plays, at most that many, pressing Return every few frames when asked
/// (the label pages wait for it); false when it never played.
bool FramesUntilPlaying(int frames, bool pressReturn)
{
    for (int frame = 0; frame < frames; ++frame)
    {
        if (pressReturn && frame % 6 == 5 && StateId() != kGameStateStage)
        {
            Win32TestKeyEvent(VK_RETURN, true);
            Win32TestKeyEvent(VK_RETURN, false);
        }
        Frames(1);
        if (Playing())
            return true;
    }
    return false;
}

bool Command(const std::string& line)
{
    HbCommandManager* commands = HbCommandManager::Instance();
    return commands && commands->ExecuteLine(line.c_str()) == 0;
}
} // namespace

void GameOverContinue()
{
    if (StateId() != kGameStateGameOver)
    {
        if (!Command("SetEndMission 0 0 1"))
            Fail("the console did not take SetEndMission");
        for (int frame = 0; frame < 400 && StateId() != kGameStateGameOver; ++frame)
            Frames(1);
    }
    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    if (!state || state->GetId() != kGameStateGameOver)
        Fail("the mission lost brought no game over (state " + std::to_string(StateId()) + ")");
    // Game over's Continue entry.
    MenuOnRestartSector(state);
    if (!FramesUntilPlaying(400, false))
        Fail("the stage did not play again after game over's Continue (state " + std::to_string(StateId()) + ")");
}

void LaunchSector()
{
    if (StateId() != kGameStateStage)
        Retry();
    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    GameProfile* profile = state ? state->GetProfile() : nullptr;
    if (!profile)
        Fail("no profile to launch a sector from");
    LaunchSector(profile->sectorId);
}

void LaunchSector(const std::string& sector)
{
    if (!Command("launch_sector 0 " + GroupNameGetWorldPart(sector.c_str()) + " " + GroupNameGetLevelPart(sector.c_str()) +
                 " " + GroupNameGetSectorPart(sector.c_str())))
        Fail("the console did not take launch_sector");
    if (!FramesUntilPlaying(1000, true))
        Fail("the stage did not play after a sector launch (state " + std::to_string(StateId()) + ")");
}

namespace
{
/// Escape until the pause menu is over the stage (the stage takes it once the hero has left his
/// first state), then the keys, a few frames apart.
void PauseMenuKeys(std::initializer_list<int> keys)
{
    for (int frame = 0; frame < 200; ++frame)
    {
        GameStateManager* manager = GameStateManager::Existing();
        GameState* state = manager ? manager->GetCurrentState() : nullptr;
        GameState* overlay = state ? state->GetOverlayState() : nullptr;
        if (overlay && HbCastTo<GameState_StageMenu>(overlay))
            break;
        if (frame % 4 == 0)
        {
            Win32TestKeyEvent(VK_ESCAPE, true);
            Win32TestKeyEvent(VK_ESCAPE, false);
        }
        Frames(1);
    }
    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    if (!state || !HbCastTo<GameState_StageMenu>(state->GetOverlayState()))
        Fail("the pause menu did not open over the stage (state " + std::to_string(StateId()) + ")");
    for (int key : keys)
    {
        Frames(4);
        Win32TestKeyEvent(key, true);
        Win32TestKeyEvent(key, false);
    }
}
} // namespace

void RetryFromMenu()
{
    // Down to the retry, choose it, down to yes, choose.
    PauseMenuKeys({VK_DOWN, VK_RETURN, VK_DOWN, VK_RETURN});
    if (!FramesUntilPlaying(400, false))
        Fail("the stage did not play again after the pause menu's Retry (state " + std::to_string(StateId()) + ")");
}

void MissionAnew()
{
    // Down three times to the abort, choose it, down to yes, choose: the mission selection, where
    // Return plays the mission again.
    PauseMenuKeys({VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN, VK_DOWN, VK_RETURN});
    if (!FramesUntilPlaying(3000, true))
        Fail("the mission did not play anew after its abort (state " + std::to_string(StateId()) + ")");
}

void ForgetCounts()
{
    gCounts.clear();
}

std::vector<std::pair<std::string, int64_t>> LiveCounts()
{
    std::vector<std::pair<std::string, int64_t>> counts;
    // The drive's counts line: what a sector makes, read where each lives.
    std::istringstream line(GameDriveCounts());
    std::string name;
    int64_t value = 0;
    while (line >> name >> value)
        counts.emplace_back(name, value);
    // What an entry may meet again: the marks held, the objectives' markers, every effect object
    // and its emitters, every live sound.
    int64_t markers = 0, markerEmitters = 0;
    for (const std::string& entry : GameDriveWorld())
    {
        std::istringstream words(entry);
        std::string kind;
        words >> kind;
        std::vector<std::string> rest{std::istream_iterator<std::string>(words), {}};
        auto number = [&rest](size_t i) { return i < rest.size() ? std::atoll(rest[i].c_str()) : 0; };
        if (kind == "marks")
        {
            counts.emplace_back("marks locked", number(1));
            counts.emplace_back("marks held", number(3));
            counts.emplace_back("mark references", number(7));
        }
        else if (kind == "marker")
        {
            ++markers;
            markerEmitters += number(5);
        }
        else if (kind == "effects")
        {
            counts.emplace_back("effect objects", number(1));
            counts.emplace_back("effect emitters", number(5));
        }
        else if (kind == "sounds")
            counts.emplace_back("sound channels", number(0));
    }
    counts.emplace_back("markers", markers);
    counts.emplace_back("marker emitters", markerEmitters);
    counts.emplace_back("event-box sets", YoEBox::GetLiveCount());
    counts.emplace_back("script threads", UthreadLiveCount());
    return counts;
}

void CheckCounts()
{
    const std::vector<std::pair<std::string, int64_t>> counts = LiveCounts();
    if (std::getenv("VELMORAN_FUZZ_VERBOSE"))
    {
        std::string text;
        for (const auto& [name, value] : counts)
            text += " " + name + " " + std::to_string(value);
        std::printf("fuzz game: counts after a re-entry:%s\n", text.c_str());
        std::fflush(stdout);
    }
    if (gCounts.empty())
    {
        gCounts = counts;
        return;
    }
    std::string grew;
    for (size_t i = 0; i < counts.size() && i < gCounts.size(); ++i)
        if (counts[i].second > gCounts[i].second)
            grew += std::string(grew.empty() ? "" : ", ") + counts[i].first + " " + std::to_string(gCounts[i].second) +
                    " -> " + std::to_string(counts[i].second);
    if (!grew.empty())
        Fail("after a re-entry the game holds more than after the first: " + grew);
}

const std::string& ContentFolder()
{
    return gContent;
}

const std::string& UserFolder()
{
    return gUser;
}

const std::string& ScratchFolder()
{
    return gScratch;
}

std::vector<std::pair<std::string, std::string>> ContentResources(const std::string& key)
{
    std::vector<std::pair<std::string, std::string>> found;
    for (const ContentGroup& group : ContentGroups())
    {
        HbPackArchive archive;
        const std::string pack = gContent + "/" + group.name + ".PAK";
        bool opened = false;
        for (const ContentResource& resource : group.resources)
        {
            const char* type = HbResourceManager::GetTypeKey(resource.id);
            if (!type || key != type || !resource.path)
                continue;
            if (!opened && !archive.Open(pack.c_str(), "r"))
                break;
            opened = true;
            HbFile* entry = archive.OpenEntry(resource.path, "rb");
            if (!entry)
                continue;
            std::string bytes;
            char buffer[65536];
            size_t n = 0;
            while ((n = HbFileRead(buffer, 1, sizeof(buffer), entry)) > 0)
                bytes.append(buffer, n);
            HbFileClose(entry);
            found.emplace_back(resource.id, bytes);
        }
        if (opened)
            archive.Close();
    }
    return found;
}

std::string ContentFile(const std::string& path)
{
    std::ifstream in(gContent + "/" + path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    return WriteFile(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool LoadResource(const std::string& key, const uint8_t* data, size_t size)
{
    static int counter = 0;
    const std::string file = gScratch + "/input." + key;
    if (!WriteFile(file, data, size))
        return false;
    // An id never used before: the manager caches by id.
    const std::string id = "FUZZ" + std::to_string(++counter) + "_" + key;
    HbResourceManager* manager = HbResourceManager::Instance();
    manager->AddPath(id.c_str(), file.c_str());
    HbRoot* object = manager->AcquireResource(id.c_str());
    if (object)
        object->Release();
    manager->RemovePath(id.c_str());
    return object != nullptr;
}

const std::vector<Target>& Targets()
{
    static const std::vector<Target> targets = []
    {
        std::vector<Target> all = ReaderTargets();
        all.push_back(ScriptTarget());
        all.push_back(RecordTarget());
        all.push_back(ObjectivesTarget());
        return all;
    }();
    return targets;
}

const Target* FindTarget(const std::string& name)
{
    for (const Target& target : Targets())
        if (name == target.name)
            return &target;
    return nullptr;
}

void WriteSeedsIfAsked(const Target& target)
{
    const char* asked = std::getenv("VELMORAN_FUZZ_SEEDS");
    if (!asked || !*asked)
        return;
    const std::string folder = asked;
    std::error_code error;
    fs::create_directories(folder, error);
    const Inputs seeds = target.seeds();
    for (const auto& [name, bytes] : seeds)
        if (!WriteFile(folder + "/" + name, bytes))
            Fail("cannot write the seed " + folder + "/" + name);
    std::printf("%s: %zu seeds written to %s\n", target.name, seeds.size(), folder.c_str());
    std::fflush(stdout);
    // The game's orderly end, then out: nothing else of the target runs.
    Stop();
    std::exit(0);
}

} // namespace fuzzgame
