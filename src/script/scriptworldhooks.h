// ScriptWorldHooks: what the layers above the script host do for the script world. Each
// entry is filled by its owner when it starts; an entry left null means the service is
// absent: its module stays empty, its test never holds, its load answers 0, its tick or
// stop does nothing.
#pragma once

#include <cstdint>

typedef struct _object PyObject;
class HbRoot;
class TsActor;
class W3dLevel;

struct ScriptWorldHooks
{
    // ---- Modules at start-up -----------------------------------------------------------------

    /// Fills the module "sound".
    void (*fillSoundModule)(PyObject* module);
    /// Fills the module "pyactor_tools".
    void (*fillActorToolsModule)(PyObject* module);
    /// Creates the module "mark" with its sub-modules (last step of the start-up).
    void (*makeMarkModule)();

    // ---- Sensor tests ---------------------------------------------------------------------------

    /// 1 when the observer sees the target (its sight table, angles and a line test).
    int32_t (*seesActor)(TsActor* observer, TsActor* target, float value);
    /// 1 when the contextual-action input is active and the candidate is within the squared
    /// distance. The script world itself refuses a second contextual action in a frame and
    /// refuses while the hero has no hit points.
    int32_t (*contextAction)(TsActor* owner, TsActor* candidate, float value);

    // ---- Event boxes and triggers -------------------------------------------------------------

    /// Starts the event-box runtime for boxes just loaded, over the actors of the wanted
    /// families and none of the excluded ones.
    void (*eventBoxesLoad)(HbRoot* boxes, uint32_t wanted, uint32_t excluded);
    /// The set of that identifier, handed out again: a set the world let go earlier (which
    /// frees its boxes) while its group kept it comes back whole. 0 when it cannot be had.
    int32_t (*eventBoxesRefill)(HbRoot* boxes, const char* id);
    /// Evaluates the event boxes for this frame (null: none loaded).
    void (*eventBoxesUpdate)(HbRoot* boxes);
    /// Frees the boxes' spatial index before they are let go.
    void (*eventBoxesFreeIndex)(HbRoot* boxes);
    /// The level's scene went with its box set: what the sector visit kept of the sets it let go
    /// goes too.
    void (*eventBoxesLevelEnd)();
    void (*triggersTickAll)();
    void (*triggersStopAll)();
    /// The index-th of the senders that stand for the whole run (the trigger pool, which hands
    /// its triggers out in turn), null past the last: their identities are made with each
    /// level's callables, so that no event of theirs makes a new script object under fire.
    const void* (*standingSender)(int32_t index);
    /// Stops every sound channel and waits until none is left.
    void (*stopAllSoundChannels)();

    // ---- Actors across levels ---------------------------------------------------------------------

    /// 1 when the actor's script object is stored across levels.
    int32_t (*isScriptStored)(TsActor* actor);

    // ---- Navigation ------------------------------------------------------------------------------

    /// The cells of a navigation graph just loaded, or -1 when the resource is not one (the load
    /// then fails). A graph of no cell (a file cut short reads as one) is a fault of the level.
    int32_t (*graphCellCount)(HbRoot* graph);
    /// The level's navigation graph from now on (null once the level lets it go): whatever
    /// keeps actors on the walkable area is told here.
    void (*levelGraphChanged)(HbRoot* graph);

    // ---- Cinematic splines ------------------------------------------------------------------------

    /// 1 when the resource is a spline database (null: any resource the id names is taken).
    int32_t (*isSplineDatabase)(HbRoot* resource);

    // ---- Mark system and scenario paths -------------------------------------------------------

    /// A new mark system over the named scenario database and the level (count 0), or null.
    HbRoot* (*createMarkSystem)(const char* name, W3dLevel* level);
    void (*markSystemSetLevel)(HbRoot* markSystem, W3dLevel* level);
    /// The mark system's scenario database.
    void* (*markSystemDatabase)(HbRoot* markSystem);
    int32_t (*databasePathCount)(void* database);
    void* (*databasePath)(void* database, int32_t index);
    int32_t (*pathMarkNameCount)(void* path);
    const char* (*pathMarkName)(void* path, int32_t index);
    /// The mark of that name, or null.
    void* (*databaseFindMark)(void* database, const char* name);
    void (*pathAddMark)(void* path, void* mark);
    /// The level script loads scenario data: the mark system it had is about to be let go (what
    /// the sector's visit keeps of its marks is taken here).
    void (*scenarioDataLetGo)(HbRoot* markSystem);
    /// The level script loaded scenario data: the world's new mark system, its paths bound.
    void (*scenarioDataLoaded)(HbRoot* markSystem);
};
