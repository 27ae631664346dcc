// The stage's entries in one place: the ways into the stage and out of its play, one function
// each, and the table of what every module keeps across an entry, which the stage, the state
// that leaves a lost mission and the game manager run at their moments. A module whose state
// outlives a visit of the stage registers its row in stageentry.cpp.
#pragma once

#include <string>

class GameProfile;
class GameState_Stage;

/// What a level script loads inside an entry after the entry's moments gave what was there.
enum class StageData
{
    kNone,
    kScenarioData, ///< scenario data (a mark system made by LoadScenaricData)
    kActors,       ///< actors listed in the script world
    kEffects,      ///< effects taken by the scenario's numbered effect table
};

/// The moments of a visit the table runs at, in their order.
enum class StageMoment
{
    kOpen,        ///< the entry begins: before the groups load and the level script runs
    kBeforeLevel, ///< the groups are loaded; the level script runs next
    kLevelRan,    ///< the level script has run: the entry's level data are loaded
    kRestore,     ///< what the checkpoint and the sector's record give back
    kEntered,     ///< the entry's own snapshots, which a retry comes back to
    kLoaded,      ///< inside the entry, after any of the above: the level script loaded data
    kLeave,       ///< the stage is left, before its level ends
    kMissionOver, ///< the mission's end or an abort: the state leaving the play drops the groups
    kWorldReset,  ///< the game manager's world reset (each tick until a state goes on; shut-down)
};

/// One entry into the stage or one leave of it, as the table's functions see it.
struct StageVisit
{
    /// The stage entered or left; null when another state leaves the play (game over's quit)
    /// and at the game manager's world reset.
    GameState_Stage* stage = nullptr;
    GameProfile* profile = nullptr;
    /// The sector entered or left: its groups and its record go by this name.
    std::string sector;
    /// Entry: back to the entered sector's checkpoint (the load request: Retry, Continue, a
    /// save's load).
    bool checkpoint = false;
    /// Entry: the sector's record is given back (every entry but a checkpoint's into a sector
    /// never left; a sector never left has no record).
    bool restoresSector = false;
    /// Leave: for another sector of the mission or its label page, once the sector was entered.
    bool toAnotherSector = false;
    /// Loaded: what the level script loaded, and the last moment the entry had run before.
    StageData loaded = StageData::kNone;
    StageMoment reached = StageMoment::kOpen;
};

/// Runs the moment's function of every row, in the table's order. The entry's own moments
/// (open to entered) are kept until its leave: data the level script loads in between are
/// given what those moments gave (kLoaded).
void StageEntryRun(StageMoment moment, StageVisit& visit);
/// Inside an entry, after the script world's frame: the actors and numbered effects that came
/// since the last look take what the entry gave those present at its moments. Nothing outside
/// an entry or when none came (two counters compared).
void StageEntryAfterWorldFrame();

// ---- The ways in ----------------------------------------------------------------------------------
// Each asks the game manager for the stage through the profile; the stage tells them apart by
// the profile's words at its entry (the new-mission word, the load request). A sector launch
// is the scenario command's (launch_sector: the label request, then the stage request).

/// The pause menu's Retry: the hero restarted, the sector entered again from its checkpoint.
void StageEntryRetry(GameProfile* profile);
/// Game over's Continue: the lost sector entered again from its checkpoint.
void StageEntryContinue(GameProfile* profile);
/// A mission chosen on the campaign map, played anew or the next one (the sector already set):
/// its objectives go, the stage runs its mission file.
void StageEntryNewMission(GameProfile* profile);
/// A save's load: the stage restores the loaded checkpoint.
void StageEntryLoadSave(GameProfile* profile);

// ---- The ways out of the play -----------------------------------------------------------------------

/// The mission lost (the game-over request): a launch asked in the same frame is not played.
void StageEntryMissionLost(GameProfile* profile);
/// The mission ended in the sector entered: what its last frame asked is dropped, the world
/// reset raised.
void StageEntryMissionEnded(GameProfile* profile);
/// The mission abandoned (the pause menu's abort, game over's quit): nothing the play asked
/// for is left, the world reset raised.
void StageEntryAbandon(GameProfile* profile);
/// The world reset's steps (the table's kWorldReset): the game manager's while the request is
/// raised, and the state's that goes on from it and clears it.
void StageEntryWorldReset(GameProfile* profile);
