// SectorDataManager: in memory only, what each sector looked like when the player left it
// (saved script actors, respawn marks, running scenario effects, the enabled boxes of each
// event-box set the sector loaded), put back when he returns; and the mission snapshot of the
// last sector entry (the objectives' states and the global logical inventory) that a load
// request rolls back to.
#pragma once

#include "hbmemory.h"
#include "hbptr.h"
#include "matrix.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

typedef struct _object PyObject;
class StringHashMap;
class MissionManager;
class TsActor;
class TsMarkSystem;
class YoEBox;

class SectorDataManager : public HbAllocated
{
public:
    /// Box-flag words a record holds for one event-box set.
    static constexpr int32_t kBoxWords = 32;

    /// What a saved actor was.
    struct ActorDatas
    {
        Vector position = {0, 0, 0};
        Vector direction = {0, 0, 1};
        std::string behaviour;
        std::string className;
        std::string dataName;
        int32_t active = 0;
    };
    /// The state of a respawn mark.
    struct MarkData
    {
        int32_t unlimited = 0;
        int64_t delay = 0;
        int32_t remainingUses = 0;
        int32_t lock = 0;
        /// Game time from its last use to the leave: the return waits out the rest of its delay.
        int64_t sinceUse = 0;
    };
    /// A respawn mark a visit keeps for its sector's record while no mark system holds it, its
    /// last use on the game clock: the time since then counts to the leave, as a held mark's does.
    struct KeptMark
    {
        MarkData data;
        int64_t lastUse = 0;
    };
    /// One event-box set's enabled flags: box i at bit i % 32 of word i / 32.
    struct BoxFlags
    {
        int32_t words = 0;
        uint32_t bits[kBoxWords] = {};
    };
    /// A respawn mark by the identifier its database was loaded by and its name in it: two
    /// databases of a visit may name marks alike.
    using MarkKey = std::pair<std::string, std::string>;
    struct SectorData
    {
        std::map<std::string, ActorDatas> actors;
        /// The saved actors the visit had that were gone at the leave (killed and removed, a
        /// kept pick-up taken), by name: one the level makes again, at its start or later, is
        /// deleted again. A name in neither map was not made before the leave.
        std::set<std::string> gone;
        /// By the identifier the set was loaded by: the set current at the leave and every set
        /// the visit let go or kept from an earlier visit.
        std::map<std::string, BoxFlags> boxSets;
        std::map<MarkKey, MarkData> marks;
        /// Effect-table index -> 1 when the effect was still running.
        std::map<int32_t, int32_t> effects;
    };
    /// One objective action's entry in the mission snapshot.
    struct ObjectiveState
    {
        int32_t objective;
        int32_t action;
        int32_t active;
        int32_t done;
    };

    /// The manager, made on first use; the exit list destroys it.
    static SectorDataManager* Instance();
    /// The manager when it exists, else null.
    static SectorDataManager* Existing();

    /// Forgets every sector and both snapshots.
    void ClearAll();
    int32_t GetSectorCount() const { return static_cast<int32_t>(mSectors.size()); }
    /// The stored record, or null.
    const SectorData* FindSector(const char* name) const;

    // ---- Leaving and entering a sector -----------------------------------------------------------
    /// 0 done; 1 a pass failed; 3 no event-box set current (the flags of the sets the visit
    /// let go are kept all the same); 4 a set with too many boxes to keep its flags.
    int32_t StoreSector(const char* name);
    /// The same with the given event-box set, loaded by that identifier, in place of the script
    /// world's.
    int32_t StoreSector(const char* name, const YoEBox* boxes, const char* boxesId = "");
    int32_t HasSector(const char* name) const;
    /// The four restores in order, with the script world's event-box set; the flags of the
    /// sector's other sets wait in the visit for the script to load them.
    void RestoreSector(const char* name);
    /// The sector's box sets: the script world's current set takes the flags kept under the
    /// identifier it was loaded by (RestoreEventBoxBits), the sector's other sets wait in the visit
    /// for the script to load them. RestoreEventBoxBits' result.
    int32_t RestoreBoxSets(const char* name);
    /// The flags kept for the set of that identifier on its one-shot boxes without bit 0x80.
    /// 0 done (also when the sector kept none for that set: it keeps its file's); 2 no set; 3
    /// unknown sector; 4 the set's box-word count differs from the record's.
    int32_t RestoreEventBoxBits(const char* name, YoEBox* boxes, const char* boxesId = "");
    /// The respawn marks of the script world's mark system, once per entry of the script world
    /// and database: the level script loading the data again inside the entry keeps what play
    /// did since (done, nothing changed). The visit keeps the record's marks, so that a database
    /// the script does not load this time keeps them for the next return. 0 done; 2 the mark walk
    /// did not complete; 3 unknown sector.
    int32_t RestoreMarkStates(const char* name);
    /// The respawn marks of a mark system the level script lets go in the entry, kept with the
    /// visit for the sector's record (as they stand: the record gave them back before, when it
    /// had them).
    void KeepMarksLetGo(TsMarkSystem* system);
    /// 0 done; 2 a script object could not be made or a behaviour's call failed (the pass stops
    /// there); 3 unknown sector. A saved actor stored under no name of the script is passed over;
    /// one the level made that the record keeps no state for is deleted again.
    int32_t RestoreActors(const char* name);
    /// The saved actors the level script made after the entry's restore: each whose name the
    /// record holds and that no restore of this entry gave its record takes it (place, facing,
    /// behaviour, whether active), or is deleted again when the record has it gone; one the record
    /// does not name (not made before the leave) keeps what the script gave it. A pass asked for
    /// from inside a pass (a behaviour's or a delete's script) runs when that one ends. 0 done; 2 a
    /// behaviour's call or the pass failed; 3 unknown sector.
    int32_t RestoreArrivedActors(const char* name);
    /// Whether the sector's record gives the actor its word in this entry (the restore still to
    /// come, a saved actor the record names that the entry has not reached yet, or the level's own
    /// a copy the restore made stands for): its behaviour comes from the record then, not from
    /// whoever made it.
    bool RecordReaches(const char* name, TsActor* actor);
    /// The script object of the copy this entry's restore made for the level's own actor of that
    /// name when the script's name holds it and it still stands for him (borrowed), else null: a
    /// creation line makes him in its place, and he takes over from the copy.
    PyObject* StandIn(const char* name, const char* actorName);
    /// The entry's saved actors, noted by name: a leave stores as gone those it noted that are no
    /// longer there. Called at the entry's restore and as actors come, whether or not the sector
    /// has a record.
    void NoteSavedActors();
    /// An actors' pass under way: its behaviours' scripts run, and the record has not yet reached
    /// (or deleted) every saved actor there.
    bool ApplyingActors() const { return mApplying; }
    /// 0 done; 3 unknown sector. A leave's record keeps what this one said of the slots the
    /// visit never filled.
    int32_t RestoreFxStates(const char* name);
    /// The same for the effects of the slots filled since, once per entry and slot.
    int32_t RestoreArrivedFxStates(const char* name);

    // ---- The mission snapshot --------------------------------------------------------------------
    /// The current profile's objectives' states; 0.
    int32_t SaveObjectiveActions();
    /// 0 done; 3 an objective of the snapshot no longer exists (earlier entries stay applied).
    int32_t RestoreObjectiveActions();
    /// The same on the given missions.
    int32_t SaveObjectiveActions(const MissionManager* missions);
    int32_t RestoreObjectiveActions(MissionManager* missions);
    const std::vector<ObjectiveState>& GetObjectiveStates() const { return mObjectives; }
    /// The snapshot of a logical inventory, and its copy back (the map emptied first). 0.
    int32_t StoreLogicalInventory(const StringHashMap& inventory);
    int32_t CopyLogicalInventory(StringHashMap& inventory) const;

    ~SectorDataManager();

private:
    /// What one entry of the script world was given or kept of a record: it starts empty at
    /// each entry.
    struct EntryRecord
    {
        uint64_t entry = 0;
        /// The record's marks, then those of the mark systems let go in the entry.
        std::map<MarkKey, KeptMark> marks;
        bool marksSeeded = false;
        /// By name, the actor the record went to, and whether the restore made it for the
        /// level script, which had not.
        std::map<std::string, std::pair<HbHandlePtr, bool>> actors;
        /// The names of every saved actor the entry had, and what the record it came back with
        /// held.
        std::set<std::string> seen;
        std::map<std::string, ActorDatas> recordActors;
        std::set<std::string> recordGone;
        bool actorsSeeded = false;
        std::set<int32_t> effects;
        /// The record's numbered effects, given to the entry once: what a leave keeps of slots
        /// the visit never filled.
        std::map<int32_t, int32_t> recordEffects;
        bool effectsSeeded = false;
    };

    SectorDataManager() = default;
    static void DestroyInstance();
    static int32_t StoreEventBoxBits(SectorData& sector, const YoEBox* boxes, const char* boxesId);
    /// This entry's bookkeeping, started anew when the script world's entry changed.
    EntryRecord& ThisEntry();
    /// The actors' pass over the saved actors: each named by the record takes it, unless it is
    /// an arrival whose name the entry gave already; one the record has gone (at the restore, also
    /// one it lacks) goes into doomed. made: the names the restore made for the level script
    /// (null: arrivals). False when the pass failed.
    bool ApplyActorRecords(const SectorData& sector, std::vector<HbHandlePtr>* doomed,
                           const std::set<std::string>* made);
    /// ApplyActorRecords over the record (a copy: the scripts it runs may change the records),
    /// then the doomed deleted; a pass asked for meanwhile runs next, as arrivals. False when a
    /// pass failed.
    bool RunActorPass(const char* name, const SectorData* record, const std::set<std::string>* made);
    /// Stores the actors' part of the record: the saved actors there, then the names the entry
    /// had that are gone, then what the record it came back with held of names it never had.
    int32_t StoreActors(SectorData& sector);
    /// The record's actors, given to the entry once: what a leave keeps of names the entry never
    /// had.
    void SeedActors(const SectorData& sector);
    void SeedEffects(const SectorData& sector);

    std::map<std::string, std::unique_ptr<SectorData>> mSectors;
    EntryRecord mEntry;
    /// An actors' pass under way (its scripts run), and one asked for meanwhile.
    bool mApplying = false;
    bool mArrivalsAsked = false;
    std::vector<ObjectiveState> mObjectives;
    std::vector<std::pair<std::string, int32_t>> mInventory;
};
