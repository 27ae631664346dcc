// The fuzz targets' game: the real game binary's start (its application object, services,
// player's folder and drive mode) run in this process on a content set the content builder
// writes into a temporary folder, headless; the targets then run its frames themselves, a few
// per input, and feed their inputs to the game's own readers and script modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fuzzgame
{

/// A failure the harness or a target found (the game ended, the sector did not play again, a
/// count of live objects grew over an input): said on stderr with the input being run, then the
/// process aborts as a crash does, so that the fuzzer keeps the input (crash-<sha>) and the
/// replay's test fails on it.
[[noreturn]] void Fail(const std::string& why);
/// The input about to run, named in a failure's message (the replay names its files; the fuzzer
/// names the input it keeps itself).
void NoteInput(const std::string& name);
/// Called by Fail before the process aborts (a target's figures printed): one at most.
void OnFail(void (*report)());

/// Starts the game once (later calls do nothing) and runs frames until the main menu is up, or,
/// with stage set, until the first mission's first sector plays (its level script started).
/// Fails when it cannot get there.
void Start(bool stage, bool testSectors = false);
/// The game's orderly end, as the binary's loop ends it (the window goes, its procedure shuts
/// the game down, the drive traces the end), before the process's exit: statics made while the
/// game ran (pools, arenas) go at exit and the game's objects would outlive them. The temporary
/// folders are removed.
void Stop();
/// Only the temporary folders removed (a process leaving without the game's end).
void RemoveFolders();
/// Runs that many frames of the game (messages taken as the game's loop takes them).
void Frames(int count);
/// The same, except that a quit the game asks for (the main menu's Quit confirmed) is taken back
/// and ends the frames early: false then. The game stays up for the next input.
bool FramesUnlessQuit(int count);
/// The current state's id, -1 without one.
int32_t StateId();
/// At the stage with its level script running, no overlay over it.
bool Playing();
/// The sector started again as the pause menu's Retry does, frames run until it plays. Then the
/// game's counts of live objects (effect objects and emitters, actors, event-box sets, marks
/// held, markers, sounds, triggers, script threads...) are held to those after the first
/// re-entry: one that grew is what the inputs since made and never gave back, a failure.
void Retry();
/// The mission lost as a script loses it (the console's SetEndMission; nothing when game over
/// is already up), then game over's Continue: frames run until the sector plays again.
void GameOverContinue();
/// The sector launched again as the scenario command launches it (launch_sector), its label
/// pages passed with the keys a player presses: frames run until it plays.
void LaunchSector();
/// The same for the sector of that id (W1L1S02): the stage leaves the one it plays for it.
void LaunchSector(const std::string& sector);
/// The pause menu's Retry chosen as a player chooses it (Escape, then its keys): frames run until
/// the sector plays again; the live counts are not held.
void RetryFromMenu();
/// The mission abandoned from the pause menu (Escape, then the abort's yes) and played anew from
/// the campaign map with the keys a player presses: frames run until its first sector plays.
void MissionAnew();
/// The next re-entry's counts become those the later ones are held to: the sector is entered
/// from a checkpoint other than its own (a save's), which may hold more.
void ForgetCounts();
/// The counts Retry holds, by name.
std::vector<std::pair<std::string, int64_t>> LiveCounts();

/// The content set's folder (the game's working folder) and the player's folder.
const std::string& ContentFolder();
const std::string& UserFolder();
/// A folder of the targets' own for the files they write.
const std::string& ScratchFolder();

/// Every resource of the content set's groups whose id ends in _<key>: its id and its bytes, read
/// from the group's pack archive as the game reads it.
std::vector<std::pair<std::string, std::string>> ContentResources(const std::string& key);
/// A content file's bytes (path relative to the content folder); empty when missing.
std::string ContentFile(const std::string& path);

/// Writes bytes to path (replacing it); false when it cannot.
bool WriteFile(const std::string& path, const uint8_t* data, size_t size);
bool WriteFile(const std::string& path, const std::string& bytes);

/// Loads the bytes as a resource of the type key through the resource manager (declared under an
/// id of its own, acquired, released, forgotten); true when an object came back.
bool LoadResource(const std::string& key, const uint8_t* data, size_t size);

/// Named inputs.
using Inputs = std::vector<std::pair<std::string, std::string>>;

/// One fuzz target: where the game must be for it, its seeds (made from the content set the
/// content builder wrote, or by the game's own writers) and what it does with one input.
struct Target
{
    const char* name;
    bool stage;
    Inputs (*seeds)();
    void (*run)(const uint8_t* data, size_t size);
    /// Played on the content set with the test sectors written over it (respawn, alarm, ambush
    /// and search marks, soldiers who search them) in place of the plain first sector.
    bool testSectors = false;
};
/// The readers' targets (readers.cpp), the level-script target (script.cpp) and the sector
/// record's model check (record.cpp).
std::vector<Target> ReaderTargets();
Target ScriptTarget();
Target RecordTarget();
/// The objectives' lifecycle held to its model over call orders and ways in (objectives.cpp).
Target ObjectivesTarget();
/// Every target; null for a name none has.
const Target* FindTarget(const std::string& name);
const std::vector<Target>& Targets();

/// When VELMORAN_FUZZ_SEEDS names a folder, writes the target's seeds there and ends the process.
void WriteSeedsIfAsked(const Target& target);

} // namespace fuzzgame
