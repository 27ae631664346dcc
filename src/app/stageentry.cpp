// The stage's entries: the ways in and out of the play, and the table of what every module
// keeps across an entry and what each way in, each leave and each load inside an entry does to
// it. Everything a module keeps over the stage's visits is started, restored, stored or let go
// here; the stage's own housekeeping (the groups it loads for a visit, its level handle, fades,
// the display's pages, the renderer's per-level lists, the memory pools) stays in its Enter and
// Leave.
//
// The ways in, as the stage tells them at its entry:
// - the pause menu's Retry, game over's Continue and a save's load raise the load request: the
//   checkpoint of the sector entered (StageVisit::checkpoint), the sector's record only when
//   the sector was left before;
// - a mission from the campaign map, played anew or the next one, raises the new-mission word:
//   the world reset of the mission before has cleared the records, the stage runs the mission
//   file;
// - a sector launch (launch_sector, then its label page) raises neither: the sector's record
//   when it was left before, the mission's snapshots taken again.
// Every entry opens a new entry of the script world and starts from the rows' open steps.
//
// Inside an entry a level script may load its data again (LoadLevel, LoadAStar,
// LoadScenaricData, LoadEventBoxes, LoadCinematicSplines, CreateCameras): such a load starts
// nothing the entry started; each row's text says what it does. It may also load data for the
// first time after the entry's moments (in a timer, an event, a later phase of the level): what
// the moments already run gave the data there then is given to it when it comes, once per entry,
// whatever the order (the moment kLoaded, told by the script world's load of scenario data and,
// for actors and numbered effects, looked for after each frame of the script world).
#include "stageentry.h"

#include "ammomanager.h"
#include "boardcontroltheme_ingame.h"
#include "gameprofile.h"
#include "gamesavemanager.h"
#include "gameservices.h"
#include "gamestatemanager.h"
#include "gamestatestage.h"
#include "hbclock.h"
#include "hbhashmap.h"
#include "kfxmanager.h"
#include "resourcegroups.h"
#include "scenarioslots.h"
#include "scriptworldmanager.h"
#include "sectordatamanager.h"
#include "tscameraregistry.h"
#include "tsmarksystem.h"
#include "wanimatedtextureset.h"
#include "wrenderer.h"
#include "wuvanimregistry.h"

namespace
{
using Step = void (*)(StageVisit& visit);

/// A module whose state outlives a visit of the stage and its step at each moment (none where
/// the moment leaves it as it is). The comment above each row says who holds it over the visits,
/// what starts it over, and what a load inside an entry does to it.
struct StageModule
{
    const char* name;
    Step open = nullptr;
    Step beforeLevel = nullptr;
    Step levelRan = nullptr;
    Step restore = nullptr;
    Step entered = nullptr;
    Step loaded = nullptr;
    Step leave = nullptr;
    Step missionOver = nullptr;
    Step worldReset = nullptr;
};

SectorDataManager* Sectors()
{
    return SectorDataManager::Instance();
}

/// The entry under way, from its open to its leave: what the data its level script loads later
/// are given by. Values only: the stage and the profile are the current state's at each load.
struct EntryUnderWay
{
    bool open = false;
    StageMoment reached = StageMoment::kOpen;
    std::string sector;
    bool checkpoint = false;
    bool restoresSector = false;
    uint64_t actorsSeen = 0;
    uint64_t effectsSeen = 0;
};
EntryUnderWay gEntry;

/// Runs the rows' kLoaded steps for what the level script loaded (defined with the table).
void Loaded(StageData what);

ScriptWorldManager* World()
{
    return ScriptWorldManager::Instance();
}

std::string LevelGroupOf(const std::string& sector)
{
    return GroupNameGetWorldPart(sector.c_str()) + GroupNameGetLevelPart(sector.c_str());
}

// ---- The steps, by module ----------------------------------------------------------------------------

void RememberSector(StageVisit& v)
{
    if (v.profile)
        v.profile->RememberEnteredSector();
}

void ForgetStageActions(StageVisit& v)
{
    if (v.stage)
        v.stage->ForgetActions();
}

void StartStageVisit(StageVisit& v)
{
    if (v.stage)
        v.stage->StartVisit();
}

void UnloadHeroGroup(StageVisit& v)
{
    if (v.profile)
        ResourceGroupUnload(v.profile->heroGroup.c_str());
}

void ReleaseInGameDisplay(StageVisit&)
{
    GameServicesTable().boardReleaseInGame();
}

void UnloadLevelGroup(StageVisit& v)
{
    ResourceGroupUnload(LevelGroupOf(v.sector).c_str());
}

void RestartAnimations(StageVisit&)
{
    HbGameClock* clock = HbGameClock::Instance();
    const int64_t start = World() ? World()->GetEntryStart() : clock ? clock->mGameTime : 0;
    if (WRenderer* renderer = WRenderer::Existing(); renderer && renderer->GetAnimatedTextures())
        renderer->GetAnimatedTextures()->RestartAll(start);
    UVAnimRestartAll();
}

void RestoreCheckpoint(StageVisit& v)
{
    if (!v.checkpoint || !v.profile)
        return;
    if (GameSaveManager* saves = GameSaveManager::Instance())
        saves->RestoreCheckpoint();
    v.profile->loadRequest = 0;
    // Only a checkpoint's entry heals and arms the hero.
    GameServicesTable().heroOnSectorEnter();
}

void SaveCheckpoint(StageVisit& v)
{
    if (GameSaveManager* saves = GameSaveManager::Instance())
        saves->SaveCheckpoint();
    if (v.profile)
        v.profile->stageEntered = 1;
}

void RestoreObjectives(StageVisit& v)
{
    if (v.checkpoint && Sectors())
        Sectors()->RestoreObjectiveActions();
}

void SnapshotObjectives(StageVisit& v)
{
    if (Sectors())
        Sectors()->SaveObjectiveActions();
    if (v.profile)
        v.profile->GetMissions().OnEnterSector(v.sector.c_str());
}

void ObjectivesLoaded(StageVisit& v)
{
    // Data a behaviour loads inside the record's pass over the saved actors tell nobody yet: an
    // actor the pass has still to delete would be told. The actors' row that started the pass
    // tells them once it ends.
    if (Sectors() && Sectors()->ApplyingActors())
        return;
    if ((v.loaded == StageData::kScenarioData || v.loaded == StageData::kActors) &&
        v.reached >= StageMoment::kEntered && v.profile)
        v.profile->GetMissions().OnSectorDataLoaded();
}

void RestoreGlobalInventory(StageVisit& v)
{
    if (v.checkpoint && v.profile && Sectors())
        Sectors()->CopyLogicalInventory(v.profile->globalInventory);
}

void SnapshotGlobalInventory(StageVisit& v)
{
    if (v.profile && Sectors())
        Sectors()->StoreLogicalInventory(v.profile->globalInventory);
}

void DropGlobalInventoryUnlessOnward(StageVisit& v)
{
    if (v.profile && !v.toAnotherSector)
        v.profile->globalInventory.RemoveAll();
}

void ClearGlobalInventory(StageVisit& v)
{
    if (v.profile)
        v.profile->globalInventory.RemoveAll();
}

void StoreSectorWhenOnward(StageVisit& v)
{
    if (v.profile && v.toAnotherSector && Sectors())
        Sectors()->StoreSector(v.sector.c_str());
}

void ClearSectorRecords(StageVisit&)
{
    if (SectorDataManager* sectors = SectorDataManager::Existing())
        sectors->ClearAll();
}

void EmptySectorInventory(StageVisit& v)
{
    if (StringHashMap* items = v.stage ? v.stage->GetSectorLogicalInventory() : nullptr)
        items->RemoveAll();
}

void RestoreBoxFlags(StageVisit& v)
{
    if (v.restoresSector && Sectors())
        Sectors()->RestoreBoxSets(v.sector.c_str());
}

void ScenarioDataLetGo(HbRoot* markSystem)
{
    // Only what play did: the marks of data the level's start loads and lets go again are loaded
    // again at every entry, and were neither fitted to the difficulty nor given the record yet.
    if (gEntry.open && gEntry.reached >= StageMoment::kRestore && Sectors())
        Sectors()->KeepMarksLetGo(static_cast<TsMarkSystem*>(markSystem));
}

void ScenarioDataLoaded(HbRoot*)
{
    Loaded(StageData::kScenarioData);
}

void BeginScriptEntry(StageVisit&)
{
    if (ScriptWorldManager* world = World())
    {
        world->BeginEntry();
        world->Hooks().scenarioDataLetGo = ScenarioDataLetGo;
        world->Hooks().scenarioDataLoaded = ScenarioDataLoaded;
    }
}

void StartInGameDisplayEntry(StageVisit&)
{
    ScriptWorldManager* world = World();
    if (BoardControlTheme_InGame* display = BoardControlTheme_InGame::Find(); display && world)
        display->StartEntry(world->GetEntryStart());
}

void FitMarksToDifficulty(StageVisit& v)
{
    if (v.profile)
        TsApplyDifficultyToRespawnMarks(TsGetMarkSystem(), v.profile->missionTable.words[MissionTable::kDifficulty]);
}

void RestoreMarks(StageVisit& v)
{
    if (v.restoresSector && Sectors())
        Sectors()->RestoreMarkStates(v.sector.c_str());
}

void MarksLoaded(StageVisit& v)
{
    if (v.loaded != StageData::kScenarioData)
        return;
    // The fit before the record, as the moments run them.
    if (v.reached >= StageMoment::kLevelRan)
        FitMarksToDifficulty(v);
    if (v.reached >= StageMoment::kRestore)
        RestoreMarks(v);
}

void RestoreActors(StageVisit& v)
{
    if (!Sectors())
        return;
    if (v.restoresSector)
        Sectors()->RestoreActors(v.sector.c_str());
    // Every entry notes its saved actors, record or none: a leave keeps those gone as gone.
    Sectors()->NoteSavedActors();
}

void ActorsLoaded(StageVisit& v)
{
    if (v.loaded != StageData::kActors || v.reached < StageMoment::kRestore || !Sectors())
        return;
    if (v.restoresSector)
        Sectors()->RestoreArrivedActors(v.sector.c_str());
    Sectors()->NoteSavedActors();
}

void ResetAmmunition(StageVisit&)
{
    AmmoManagerResetAll();
}

void ResetEmitters(StageVisit&)
{
    KfxManager::ForEachEmitterReset();
}

void RestoreEffects(StageVisit& v)
{
    if (v.restoresSector && Sectors())
        Sectors()->RestoreFxStates(v.sector.c_str());
}

void EffectsLoaded(StageVisit& v)
{
    if (v.loaded == StageData::kEffects && v.reached >= StageMoment::kRestore && v.restoresSector && Sectors())
        Sectors()->RestoreArrivedFxStates(v.sector.c_str());
}

void LeaveEffects(StageVisit&)
{
    KfxManager::SetCamera(nullptr);
    KfxManager::ResetRenderLists();
}

void RemoveCameras(StageVisit& v)
{
    if (v.profile)
        for (int32_t* id : {&v.profile->followCamera, &v.profile->secondCamera})
            if (*id >= 0)
            {
                TsCameraRegistry::RemoveCamera(*id);
                *id = -1;
            }
    GameServicesTable().camerasFree();
}

void HeroLeaves(StageVisit&)
{
    GameServicesTable().heroOnSectorLeave();
}

void DropHero(StageVisit&)
{
    GameServices& services = GameServicesTable();
    if (services.scriptHasHero())
        services.scriptClearHero();
}

void StopSounds(StageVisit&)
{
    GameServicesTable().soundStopAll();
}

// ---- The table -------------------------------------------------------------------------------------------
// Rows run in this order at each moment; the order is the one each moment needs (the checkpoint
// before the objectives and the inventory it rolls back, the box flags, marks, actors and
// effects in the sector record's order, the groups before their emitters are reset).

const StageModule kModules[] = {
    // The sector, start mark, last mission sector and direction the stage entered: every way back (Retry, Continue, an
    // abort, a loss) returns to them and drops what the play asked for and the game has not done (see the ways below).
    {.name = "the profile's sector", .open = RememberSector},
    // The game clock runs on over the entries: it starts at 0 once, with the game, and moves only in play and in the
    // inventory. The script world's entry begins here: its number, by which the scenario database starts over once per
    // entry, and its start on the clock, from which whatever waits or counts a period from an entry's start counts, as
    // the first entry's count from 0; from here the script world tells the entry the scenario data its level script
    // loads and lets go (kLoaded). Every stamp compared with the clock:
    // - kept across entries, counted from the entry's start: the respawn marks' last use (the database the level's
    //   group keeps; a sector's record keeps the time since the last use, so that a return waits out the rest of the
    //   delay and a Retry after it waits as the return did); the sight and distance sensors' periods; the animation
    //   players' states not yet played (their re-entry delay and minimum time); the in-game display's hit, health,
    //   alarm and ammunition times; the level's animated textures and UV animations (their rows below);
    // - held by what each entry makes anew, stamped when made or started: the actors' noise and distance stamps, the
    //   hero's aim ray, the cameras' sample rings and shakes, the skills' times (degree-of-freedom turns, the door's
    //   motion, rotate-and-play's end), the animation channels and the players' timers; the triggers (all stopped at
    //   the level's end, each started at its drop with its life and send period); debris, physics bodies and object
    //   fades (freed or cleared at every leave); projectiles and casings (the ammunition's row); the event boxes'
    //   waiting actions (freed with their set, the carried ones at the level's end); the display's message list
    //   (emptied at every leave);
    // - compared only with the frame's own time: the hero input's crouch and lock stamps, the hero's request stacks
    //   (cleared at the stage's start), the hero states' own stamps (taken as each is entered).
    // The sound layer's fades and the fade overlay run on the real clock, started as each begins.
    {.name = "the script world's entry and the game clock", .open = BeginScriptEntry},
    // The stage's cached actions (looked up again at every entry), its frame count, save and deferred requests and the
    // inventory lock a hero's state left: all the visit's own.
    {.name = "the stage's visit", .open = ForgetStageActions, .levelRan = StartStageVisit},
    // Loaded by the entry and kept over Retry, Continue and the next sector; let go at the mission's end.
    {.name = "the hero's group", .missionOver = UnloadHeroGroup},
    // Built once, hidden at each entry, its pages popped and its values reset at each leave (the stage's); released at
    // the mission's end. Its times start at every entry's start, no hit shown and its health not faded, as its build
    // leaves it.
    {.name = "the in-game display", .open = StartInGameDisplayEntry, .missionOver = ReleaseInGameDisplay},
    // Holds the level, its navigation graph, splines, scenario database, box sets and door models over every entry
    // into its sectors; let go at the mission's end. The sector's group goes at every leave (the stage's).
    {.name = "the level's group", .missionOver = UnloadLevelGroup},
    // Bound as the worlds and objects of both groups load, each for the resource whose load bound it: the sector's go
    // with its group at every leave, the level's with the level's group at the mission's end. Every entry plays them
    // all from its start, before the level script may freeze or step one: the UV animations from their time 0, the
    // animated textures as bound, those that animate counting from the entry's start. One an object loaded later in the
    // entry binds plays from its bind; a load again binds nothing twice.
    {.name = "the animated textures and UV animations", .beforeLevel = RestartAnimations},
    // The game saver's checkpoint of the entry, taken at every entry; a checkpoint's way in restores it and heals and
    // arms the hero. It holds the profile and the hero the level script's start made: nothing a later load brings.
    {.name = "the checkpoint", .restore = RestoreCheckpoint, .entered = SaveCheckpoint},
    // The mission's objectives live for the mission (a new mission drops them); their states are snapshot at every
    // entry and rolled back by a checkpoint's way in; the markers are hidden and the sector's shown again (binding
    // their effect again) at every entry, each at its mark, and an action's actor is told it is the action's. Scenario
    // data the level script loads later place the sector's actions at their marks again (a shown marker moves), and
    // an action's actor the entry has not told is told when it comes: each actor once per entry, so the level's own
    // that replaces the copy the record's restore made for it, or one made again after the told one went (while
    // something still holds that one), is told too (the told actor is held by a handle). A telling is told to an
    // actor's script, which must know its objective, as every entry tells it again: what a level's telling does beyond
    // its actor runs once per actor told. An action is told before its actor's script runs, and data that script
    // loads are placed once the walk that told it ends.
    {.name = "the objectives", .restore = RestoreObjectives, .entered = SnapshotObjectives},
    // The profile's: snapshot at every entry and rolled back by a checkpoint's way in; carried to another sector,
    // emptied by any other leave and by the world reset.
    {.name = "the global logical inventory",
     .restore = RestoreGlobalInventory,
     .entered = SnapshotGlobalInventory,
     .leave = DropGlobalInventoryUnlessOnward,
     .worldReset = ClearGlobalInventory},
    // What a sector left for another looked like (saved actors, respawn marks, running effects, one-shot boxes'
    // flags), given back when it is entered again, also to what the level script loads later in the entry (each row
    // below says how); cleared by the world reset.
    {.name = "the sector records", .leave = StoreSectorWhenOnward, .worldReset = ClearSectorRecords},
    // The stage's, for the visit only: emptied at every entry, so no attempt, sector or mission finds another's items
    // (a return to a sector does not find them either: its record holds none).
    {.name = "the sector logical inventory", .open = EmptySectorInventory},
    // The level's group keeps each set; the script world holds the current one and lets it go at the level's end. A
    // sector's record gives back each set's flags once per entry: the set the script holds at the restore here, every
    // other (all of them when it holds none yet) when the script first loads it in the entry, in its start or later.
    // Inside an entry, a set let go and loaded again takes back the flags it went with, and the actions it left
    // waiting run at their tick; the script world forgets both at the level's end (its eventBoxesLevelEnd hook).
    {.name = "the event boxes", .restore = RestoreBoxFlags},
    // The level's group keeps each database: each entry starts it over once, at its first mark system (marks free,
    // respawn uses as read and last used at the entry's start, paths bound again), the difficulty fits it once and a
    // sector's record gives back its respawn marks once, the fit first, whether the level script loads it in its start
    // or later in the entry, for the first time or after another database. Loading the data again inside an entry
    // makes a new mark system that finds the marks as play left them. The record a leave stores holds the marks of
    // every database the visit had, each mark under its database's identifier and its name (two databases may name
    // marks alike): the one current, those the script let go in play (as they went; what its start let go again is not
    // play's), and what the record came back with for those the visit never loaded.
    {.name = "the scenario database and its marks",
     .levelRan = FitMarksToDifficulty,
     .restore = RestoreMarks,
     .loaded = MarksLoaded},
    // Made by the level script at every entry and let go at the level's end, those its script stored (StorePyActor)
    // too: nothing keeps an actor past its level; a sector's record makes the saved ones the script has not made,
    // moves, reorders or deletes them. A saved actor the script makes after that takes the record of its name, once
    // per entry: the place, facing, behaviour and activity kept, or deleted again when the record has it gone (one the
    // record does not name was not made before the leave: it stays as made). The record names an actor by his script
    // name, however the level script keeps him (its variable, the storing call, a list, none): one the level's start
    // made and keeps under no name of the script takes the record himself, no copy made for him. Where the restore made
    // a copy for the level, the first the level makes of that name (by its script or by a command line, which makes
    // him in the copy's place) is the one the copy stood for: it takes over from the copy as play left it (place,
    // facing, behaviour, activity, the slot's stored place; deleted again when play took the copy out), the copy goes,
    // and the script's name that held the copy holds him. A command line (a box's, a timer's) that makes a saved
    // actor gives him its start behaviour unless the record gives him his in this entry (the restore still to come, a
    // name it holds that the entry has not reached, or a copy that stands for him).
    // Every entry notes the saved actors it had, as they come; the leave's record has those no longer there gone, and
    // keeps what the record it came back with said of names the entry never had.
    {.name = "the script actors", .restore = RestoreActors, .loaded = ActorsLoaded},
    // The objectives' row again, for data the level script loads later: their actors are told once those data and
    // actors took what the entry gave (the fit, the record's marks, the record's word on each actor), as at the entry,
    // whose restore comes before the telling: an actor the record has gone is not told, and one told finds the marks
    // it may use as the record left them. Data a behaviour loads inside the record's pass over the actors are told
    // once that pass ends, when it has deleted again every actor it had to.
    {.name = "the objectives, told of later data", .loaded = ObjectivesLoaded},
    // What one actor keeps of another past a call, and what lets it go at the level's end:
    // - references: a figure's object in hand (a tank's cannon too), a tank skill's guns, the hero's carried weapons
    //   and equipment, a registration's fixed target, the world's list and its hero. No hold may close a cycle
    //   (TsActorHolds: SetObjectInHand and the hero's lists refuse what holds the holder); an actor leaving the world
    //   (the level's end, DeleteActor) lets go of its hand and its registrations' targets, and the registrations of
    //   the others on it are dropped; the hero keeps his hand and his items over the entries until his Restart, the
    //   next entry's hero or the world reset; a skill's guns go with the tank's skills.
    // - handles, empty once their object goes: the script objects' actors, the virtual targets' and path followers'
    //   actors, the follow camera's followed actor, the shoot helper's tables, projectiles' and impacts' senders,
    //   the hero's killer and the actors the aim, the fall and the display remember, effects' and fades' objects,
    //   the scenario's kept objects and the sector records' actors.
    // - pointers cleared when their object goes: queued events' senders and targets (the death hook), the hero's
    //   helpers (his state machine's removal), the owners' back-pointers of skills, events and players.
    // A mark request keeps the last actor's node it was asked from until the mark system goes at the level's end.
    {.name = "the actors' holds of one another"},
    // No projectile, impact or casing outlives the sector: they point into its world.
    {.name = "the ammunition", .leave = ResetAmmunition},
    // The effect manager's emitters are reset at every entry and at the mission's end, its render lists and camera let
    // go at every leave; a sector's record starts or stops the scenario's numbered effects, those the level script
    // numbers after the entry's restore too, once per entry and number; a leave's record keeps what the record the
    // entry came back with said of the numbers the visit never filled.
    {.name = "the effects",
     .beforeLevel = ResetEmitters,
     .restore = RestoreEffects,
     .loaded = EffectsLoaded,
     .leave = LeaveEffects,
     .missionOver = ResetEmitters},
    // Made by the level script (CreateCameras later or again replaces them: the entry gives them nothing); removed with
    // the camera shots at every leave. The shots are reset at every level start.
    {.name = "the in-game cameras", .leave = RemoveCameras},
    // The script world's hero: restarted by Retry, a loss and the mission's end, taken off the sector at every leave,
    // dropped by the world reset.
    {.name = "the hero", .leave = HeroLeaves, .worldReset = DropHero},
    // Every channel stopped once the level script has run, at every group load and at the level's end.
    {.name = "the sound layer", .levelRan = StopSounds},
    // Kept by the level's group and used as they are by every entry, which gives them nothing: a first load later in
    // the entry is as one in the level script's start, and loading them again hands the same objects (the marks filed
    // again in the level's world), starting nothing over.
    {.name = "the navigation graph, the splines and the level"},
    // The trigger pool is made once and stopped at the level's end; the commands' look-ups are reset at every level
    // start and their tables released at its end.
    {.name = "the triggers and the scenario commands' tables"},
};

Step StepOf(const StageModule& module, StageMoment moment)
{
    switch (moment)
    {
    case StageMoment::kOpen:
        return module.open;
    case StageMoment::kBeforeLevel:
        return module.beforeLevel;
    case StageMoment::kLevelRan:
        return module.levelRan;
    case StageMoment::kRestore:
        return module.restore;
    case StageMoment::kEntered:
        return module.entered;
    case StageMoment::kLoaded:
        return module.loaded;
    case StageMoment::kLeave:
        return module.leave;
    case StageMoment::kMissionOver:
        return module.missionOver;
    case StageMoment::kWorldReset:
        return module.worldReset;
    }
    return nullptr;
}

void Loaded(StageData what)
{
    if (!gEntry.open)
        return;
    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    StageVisit visit;
    visit.stage = HbCastTo<GameState_Stage>(state);
    visit.profile = state ? state->GetProfile() : nullptr;
    visit.sector = gEntry.sector;
    visit.checkpoint = gEntry.checkpoint;
    visit.restoresSector = gEntry.restoresSector;
    visit.loaded = what;
    visit.reached = gEntry.reached;
    StageEntryRun(StageMoment::kLoaded, visit);
}
} // namespace

void StageEntryRun(StageMoment moment, StageVisit& visit)
{
    // The entry's own moments are kept until its leave, set before each runs: a load a step
    // makes (a behaviour's script) is given that moment's steps too.
    switch (moment)
    {
    case StageMoment::kOpen:
        gEntry = EntryUnderWay{};
        gEntry.open = true;
        gEntry.sector = visit.sector;
        break;
    case StageMoment::kBeforeLevel:
    case StageMoment::kLevelRan:
    case StageMoment::kRestore:
    case StageMoment::kEntered:
        gEntry.reached = moment;
        gEntry.checkpoint = visit.checkpoint;
        gEntry.restoresSector = visit.restoresSector;
        break;
    case StageMoment::kLeave:
        gEntry.open = false;
        break;
    default:
        break;
    }
    for (const StageModule& module : kModules)
        if (Step step = StepOf(module, moment))
            step(visit);
}

void StageEntryAfterWorldFrame()
{
    if (!gEntry.open)
        return;
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (const uint64_t actors = world ? world->GetActorsAdded() : 0; actors != gEntry.actorsSeen)
    {
        gEntry.actorsSeen = actors;
        Loaded(StageData::kActors);
    }
    if (const uint64_t effects = ScenarioEffectTableFills(); effects != gEntry.effectsSeen)
    {
        gEntry.effectsSeen = effects;
        Loaded(StageData::kEffects);
    }
}

// ---- The ways in ------------------------------------------------------------------------------------------

void StageEntryRetry(GameProfile* profile)
{
    // Without a hero in the world there is nobody to restart; the sector still starts again.
    GameServices& services = GameServicesTable();
    if (services.scriptHasHero())
        services.heroRestart();
    if (!profile)
        return;
    profile->ReturnToEnteredSector();
    profile->stageRequest = 1;
    profile->loadRequest = 1;
    profile->stageEntered = 0;
}

void StageEntryContinue(GameProfile* profile)
{
    if (!profile)
        return;
    profile->ReturnToEnteredSector();
    profile->loadRequest = 1;
    profile->stageEntered = 0;
    const std::string sector = profile->sectorId;
    profile->RequestStage(sector.c_str(), "");
}

void StageEntryNewMission(GameProfile* profile)
{
    if (!profile)
        return;
    profile->newMission = 1;
    profile->GetMissions().Reset();
    profile->forwardEntry = 1;
}

void StageEntryLoadSave(GameProfile* profile)
{
    if (profile)
        profile->loadRequest = 1;
}

// ---- The ways out of the play ----------------------------------------------------------------------------

void StageEntryMissionLost(GameProfile* profile)
{
    // A sector the script launched in the same frame is not played (nor stored on leaving, as
    // a sector left for another would be).
    if (profile)
        profile->DropPendingLaunch();
    GameServicesTable().heroRestart();
}

void StageEntryMissionEnded(GameProfile* profile)
{
    if (!profile)
        return;
    // The mission ended in the sector entered: a sector launched or middle pages asked for in
    // the same frame are not played after its closing pages, nor in the next mission.
    profile->DropPendingLaunch();
    profile->pauseLabelRequest = 0;
    profile->lastMissionSector = profile->sectorId;
    GameServicesTable().heroRestart();
    profile->worldResetRequest = 1;
}

void StageEntryAbandon(GameProfile* profile)
{
    if (!profile)
        return;
    // What the script asked for in the frame the menu opened would play on past the abort: a
    // launched sector, or the mission's end pages ahead of the next mission; the level unloaded
    // on leaving is the entered sector's, whatever the script launched.
    profile->ReturnToEnteredSector();
    profile->worldResetRequest = 1;
}

void StageEntryWorldReset(GameProfile* profile)
{
    StageVisit visit;
    visit.profile = profile;
    StageEntryRun(StageMoment::kWorldReset, visit);
}
