// Storing and restoring sectors, and the mission snapshot of the last sector entry.
#include "sectordatamanager.h"

#include "eboxcontract.h"
#include "gameprofile.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "hbclock.h"
#include "hbexitlist.h"
#include "hbhashmap.h"
#include "hbptr.h"
#include "kfxmanagerimp.h"
#include "logicalinventory.h"
#include "missionmanager.h"
#include "pnjmove.h"
#include "scenario_local.h"
#include "scenarioslots.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsastarpathfinder.h"
#include "tsmarksystem.h"
#include "tsmotorskills.h"
#include "tsscenaricdatabase.h"
#include "tsscenaricmarks.h"
#include "tsscriptbinding.h"
#include "w3dframe.h"
#include "w3dnode.h"
#include "yoeventbox.h"

#include <algorithm>

namespace
{
SectorDataManager* gInstance = nullptr;

using SectorData = SectorDataManager::SectorData;

/// An active soldier standing off the path graph (pushed, or caught between two waypoints)
/// comes back at the last waypoint his path took him through when that one is on the graph:
/// from there he can walk again. Anything else keeps its place.
Vector PlaceOnGraph(TsActor* actor, const Vector& position)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    auto* graph = world ? HbCastTo<TsAStarPathfinder>(world->GetAStar()) : nullptr;
    if (!graph || graph->IsPointOnGraph(position))
        return position;
    TsMotorSkills* skills = actor->GetMotorSkills();
    auto* move = skills ? HbCastTo<PnjMoveMSState>(skills->FindSkill(PnjMoveMSState::kName)) : nullptr;
    if (!move || !move->mPath.HasLastWaypoint())
        return position;
    const Vector& last = *move->mPath.GetLastWaypoint();
    return graph->IsPointOnGraph(last) ? last : position;
}

/// The script world's actors with SaveActorFamily, as weak handles: scripts run while the
/// list is walked may create or delete actors.
std::vector<HbHandlePtr> SavedFamilyActors()
{
    std::vector<HbHandlePtr> actors;
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (!world)
        return actors;
    for (HbPtrListNode* node = world->GetActors().GetHead(); node; node = node->next)
    {
        auto* actor = static_cast<TsActor*>(node->value);
        if (actor && (actor->mFamily & SaveActorFamily))
            actors.emplace_back(actor);
    }
    return actors;
}

/// The actor is still one of the script world's: a deleted one left it.
bool InWorld(const TsActor* actor)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    for (HbPtrListNode* node = world ? world->GetActors().GetHead() : nullptr; node; node = node->next)
        if (node->value == actor)
            return true;
    return false;
}

/// The script object the main module's variable of that name holds (borrowed), or null.
PyObject* ScriptVariable(const std::string& name)
{
    PyObject* main = TsScriptMainModule();
    PyObject* dict = main ? PyModule_GetDict(main) : nullptr;
    PyObject* value = dict ? PyDict_GetItemString(dict, name.c_str()) : nullptr;
    PyErr_Clear();
    return value;
}

/// The main module's variable of that name made to hold the actor's script object when it
/// holds nothing, or held the object given as instead (the restore's copy he takes over from):
/// the level script reaches by the name the actor the record went to, whichever way it keeps
/// its own (its variable, the storing call, a list, none).
void StoreUnder(TsActor* actor, const std::string& name, PyObject* instead = nullptr)
{
    PyObject* main = TsScriptMainModule();
    PyObject* dict = main ? PyModule_GetDict(main) : nullptr;
    PyObject* object = actor->GetScriptObject();
    if (!dict || !object)
        return;
    PyObject* held = ScriptVariable(name);
    if (!held || (instead && held == instead))
        PyDict_SetItemString(dict, name.c_str(), object);
    PyErr_Clear();
}

/// The string attribute of the object, or empty.
std::string StringAttribute(PyObject* object, const char* name)
{
    std::string text;
    PyObject* value = object ? PyObject_GetAttrString(object, name) : nullptr;
    if (value && PyUnicode_Check(value))
        if (const char* utf8 = PyUnicode_AsUTF8(value))
            text = utf8;
    Py_XDECREF(value);
    PyErr_Clear();
    return text;
}

/// The "__name__" of the object's "data" when it is a string, else empty.
std::string DataName(PyObject* object)
{
    std::string text;
    PyObject* data = object ? PyObject_GetAttrString(object, "data") : nullptr;
    if (data)
        text = StringAttribute(data, "__name__");
    Py_XDECREF(data);
    PyErr_Clear();
    return text;
}

MissionManager* CurrentMissions()
{
    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    GameProfile* profile = state ? state->GetProfile() : nullptr;
    return profile ? &profile->GetMissions() : nullptr;
}

YoEBox* WorldEventBoxes()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    return world ? HbCastTo<YoEBox>(world->GetEventBoxes()) : nullptr;
}

const char* WorldEventBoxesId()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    return world ? world->GetEventBoxesId().c_str() : "";
}

/// The flags in a record; false when they take more words than it holds.
bool Keep(const EBoxSetFlags& flags, SectorDataManager::BoxFlags* kept)
{
    const size_t words = flags.words.size();
    if (words == 0 || words >= size_t(SectorDataManager::kBoxWords))
        return false;
    *kept = SectorDataManager::BoxFlags{};
    kept->words = int32_t(words);
    std::copy(flags.words.begin(), flags.words.end(), kept->bits);
    return true;
}

/// A record's flags as the event-box runtime takes flags kept from an earlier visit.
EBoxSetFlags Kept(const SectorDataManager::BoxFlags& kept)
{
    EBoxSetFlags flags;
    flags.words.assign(kept.bits, kept.bits + kept.words);
    return flags;
}

/// The respawn mark's state into the MarkData of the context.
int32_t StoreMark(HbRoot* object, void* context)
{
    if (auto* mark = HbCastTo<RespawnMark>(object))
    {
        auto& data = *static_cast<SectorDataManager::MarkData*>(context);
        data.unlimited = mark->mUnlimited;
        data.delay = mark->mDelay;
        data.remainingUses = mark->GetRemainingUses();
        data.lock = mark->mHeld;
        data.sinceUse = mark->GetTimeSinceUse();
    }
    return 1;
}

using MarkKey = SectorDataManager::MarkKey;

/// The identifier the system's database was loaded by; empty without a system.
std::string DatabaseOf(TsMarkSystem* system)
{
    return system ? system->GetIdentifier() : std::string();
}

/// A walk of one mark system's respawn marks: its database's identifier and the map (or the
/// record) the walk fills or reads.
template <typename Target> struct MarkWalk
{
    std::string database;
    Target* target;
};

/// The same under the mark's key in the map of the context.
int32_t StoreMarkByName(HbRoot* object, void* context)
{
    auto* walk = static_cast<MarkWalk<std::map<MarkKey, SectorDataManager::MarkData>>*>(context);
    if (auto* mark = HbCastTo<RespawnMark>(object))
        StoreMark(object, &(*walk->target)[{walk->database, mark->mName}]);
    return 1;
}

uint64_t WorldEntry()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    return world ? world->GetEntry() : 0;
}

int64_t Now()
{
    HbGameClock* clock = HbGameClock::Instance();
    return clock ? clock->mGameTime : 0;
}

using KeptMarks = std::map<MarkKey, SectorDataManager::KeptMark>;

/// Each respawn mark's state and last use under its key in the kept marks of the context.
int32_t KeepMark(HbRoot* object, void* context)
{
    auto* walk = static_cast<MarkWalk<KeptMarks>*>(context);
    if (auto* mark = HbCastTo<RespawnMark>(object))
    {
        SectorDataManager::KeptMark& kept = (*walk->target)[{walk->database, mark->mName}];
        StoreMark(object, &kept.data);
        kept.lastUse = mark->mLastUse;
    }
    return 1;
}

int32_t RestoreMark(HbRoot* object, void* context)
{
    auto* walk = static_cast<MarkWalk<const SectorData>*>(context);
    auto* mark = HbCastTo<RespawnMark>(object);
    const auto& marks = walk->target->marks;
    auto it = mark ? marks.find({walk->database, mark->mName}) : marks.end();
    if (it != marks.end())
    {
        mark->RestoreState(it->second.delay, it->second.remainingUses, it->second.unlimited, it->second.lock);
        mark->RestoreTimeSinceUse(it->second.sinceUse);
    }
    return 1;
}

int32_t StoreEffect(KFX* effect, int32_t index, void* context)
{
    static_cast<SectorData*>(context)->effects[index] = effect->IsFinished() ? 0 : 1;
    return 1;
}

/// A restore of the effects: the record, and the slots this entry gave it to already (once per
/// entry and slot: an arrival passes them over).
struct FxRestore
{
    const SectorData* sector;
    std::set<int32_t>* given;
    bool arrivals;
};

int32_t RestoreEffect(KFX* effect, int32_t index, void* context)
{
    auto* restore = static_cast<FxRestore*>(context);
    if (!restore->given->insert(index).second && restore->arrivals)
        return 1;
    const auto& effects = restore->sector->effects;
    if (auto it = effects.find(index); it != effects.end())
    {
        if (it->second)
            effect->Start();
        else
            effect->Stop();
    }
    return 1;
}
/// What the restore's copy of an actor is as play left it, for the level's own that replaces
/// it: its place, facing, behaviour and activity. False without a node.
bool HandOver(TsActor* copy, SectorDataManager::ActorDatas& data)
{
    W3dNode* node = copy->GetNode();
    if (!node)
        return false;
    data.position = *node->GetWorldPosition();
    data.direction = *node->GetWorldAt();
    if (TsActorGetBehaviourName(copy, data.behaviour) != 0)
        data.behaviour.clear();
    data.active = copy->mMustBeUpdated;
    return true;
}

/// The name a saved actor is stored under (its script's variable): false for one stored under
/// none (the hero, a reinforcement), whose record no return could give back.
bool SavedName(TsActor* actor, std::string& name)
{
    PyObject* object = actor->GetScriptObject();
    if (!object || !TsActorIsScriptStored(actor))
        return false;
    name = StringAttribute(object, "actorName");
    return !name.empty();
}

/// The name the actor's script object gives him ("actorName"), however the level script keeps
/// him: false without a bound object or a name.
bool ActorName(TsActor* actor, std::string& name)
{
    PyObject* object = actor->GetScriptObject();
    name = object && object != Py_None ? StringAttribute(object, "actorName") : std::string();
    return !name.empty();
}

/// A saved actor of that name stands in the script world, made by the level and kept its own
/// way (a list, none): the record goes to him, no copy stands for him.
bool SavedActorNamed(const std::string& name)
{
    std::string other;
    for (HbHandlePtr& handle : SavedFamilyActors())
        if (handle.IsValid() && ActorName(static_cast<TsActor*>(handle.GetObject()), other) && other == name)
            return true;
    return false;
}
} // namespace

SectorDataManager* SectorDataManager::Instance()
{
    if (!gInstance)
    {
        // None is made again once the exit list has run.
        if (HbExitList::HasRun())
            return nullptr;
        gInstance = new SectorDataManager();
        if (gInstance)
            HbExitList::Add(&SectorDataManager::DestroyInstance);
    }
    return gInstance;
}

SectorDataManager* SectorDataManager::Existing()
{
    return gInstance;
}

SectorDataManager::~SectorDataManager() = default;

void SectorDataManager::DestroyInstance()
{
    delete gInstance;
    gInstance = nullptr;
}

void SectorDataManager::ClearAll()
{
    mSectors.clear();
    mEntry = EntryRecord{};
    mObjectives.clear();
    mInventory.clear();
}

const SectorDataManager::SectorData* SectorDataManager::FindSector(const char* name) const
{
    auto it = name ? mSectors.find(name) : mSectors.end();
    return it == mSectors.end() ? nullptr : it->second.get();
}

int32_t SectorDataManager::HasSector(const char* name) const
{
    return FindSector(name) ? 1 : 0;
}

int32_t SectorDataManager::StoreActors(SectorData& sector)
{
    // Actors with script objects exist only while the interpreter runs.
    if (!Py_IsInitialized())
        return 1;
    for (HbHandlePtr& handle : SavedFamilyActors())
    {
        if (!handle.IsValid())
            continue;
        auto* actor = static_cast<TsActor*>(handle.GetObject());
        // The record holds strings: a long name is stored like any other, or the actor would
        // be taken for gone and deleted on return.
        std::string name;
        if (!SavedName(actor, name))
            continue;
        PyObject* object = actor->GetScriptObject();
        ActorDatas data;
        data.className = Py_TYPE(object)->tp_name;
        data.dataName = DataName(object);
        if (TsActorGetBehaviourName(actor, data.behaviour) != 0)
            data.behaviour.clear();
        W3dNode* node = actor->GetNode();
        if (!node)
            return 0;
        data.position = *node->GetWorldPosition();
        data.direction = *node->GetWorldAt();
        data.active = actor->mMustBeUpdated;
        if (data.active)
            data.position = PlaceOnGraph(actor, data.position);
        sector.actors[name] = data;
    }
    if (mEntry.entry != WorldEntry())
        return 1;
    // Those the entry had that are no longer there are gone; what the record it came back
    // with said of names the entry never had stays said.
    for (const std::string& name : mEntry.seen)
        if (!sector.actors.count(name))
            sector.gone.insert(name);
    for (const auto& [name, data] : mEntry.recordActors)
        if (!mEntry.seen.count(name) && !sector.actors.count(name))
            sector.actors[name] = data;
    for (const std::string& name : mEntry.recordGone)
        if (!mEntry.seen.count(name) && !sector.actors.count(name))
            sector.gone.insert(name);
    return 1;
}

int32_t SectorDataManager::StoreSector(const char* name)
{
    return StoreSector(name, WorldEventBoxes(), WorldEventBoxesId());
}

int32_t SectorDataManager::StoreSector(const char* name, const YoEBox* boxes, const char* boxesId)
{
    if (!name)
        return 1;
    auto it = mSectors.find(name);
    const bool existed = it != mSectors.end();
    std::unique_ptr<SectorData> fresh;
    SectorData* sector = nullptr;
    if (existed)
    {
        sector = it->second.get();
        *sector = SectorData{};
    }
    else
    {
        fresh = std::make_unique<SectorData>();
        sector = fresh.get();
    }
    if (!StoreActors(*sector))
        return 1;
    // The marks this entry's visit kept (the record it came back with, the mark systems the
    // level script let go), then the current system's as they stand. A level without a world
    // files no marks: nothing to keep, not a failure.
    if (mEntry.entry == WorldEntry())
        for (const auto& [key, kept] : mEntry.marks)
        {
            MarkData& data = sector->marks[key] = kept.data;
            data.sinceUse = std::max<int64_t>(Now() - kept.lastUse, 0);
        }
    MarkWalk<std::map<MarkKey, MarkData>> walk = {DatabaseOf(TsGetMarkSystem()), &sector->marks};
    TsWorldForEachSectorObject(TsGetMarkSystem(), StoreMarkByName, YoScenaricMark::kRespawnKind, &walk);
    ScenarioEffectTableForEach(StoreEffect, sector);
    // A numbered effect the visit never made keeps what the record it came back with said.
    if (mEntry.entry == WorldEntry())
        for (const auto& [index, running] : mEntry.recordEffects)
            sector->effects.emplace(index, running);
    if (fresh)
        mSectors[name] = std::move(fresh);
    return StoreEventBoxBits(*sector, boxes, boxesId);
}

int32_t SectorDataManager::StoreEventBoxBits(SectorData& sector, const YoEBox* boxes, const char* boxesId)
{
    // Each set by its own identifier (into a record StoreSector started anew): the sets the
    // visit let go (and those kept from an earlier visit it never loaded), then the current one
    // as it stands.
    bool tooMany = false;
    BoxFlags kept;
    for (const auto& [id, flags] : EBoxVisitSets())
    {
        if (Keep(flags, &kept))
            sector.boxSets[id] = kept;
        else
            tooMany = true;
    }
    if (!boxes)
        return 3;
    if (!Keep(EBoxFlagsOf(*boxes), &kept))
        return 4;
    sector.boxSets[boxesId ? boxesId : ""] = kept;
    return tooMany ? 4 : 0;
}

void SectorDataManager::RestoreSector(const char* name)
{
    RestoreBoxSets(name);
    RestoreMarkStates(name);
    RestoreActors(name);
    RestoreFxStates(name);
}

int32_t SectorDataManager::RestoreBoxSets(const char* name)
{
    const std::string current = WorldEventBoxesId();
    const int32_t restored = RestoreEventBoxBits(name, WorldEventBoxes(), current.c_str());
    // The sector's other sets take their flags when the script loads them in this visit.
    if (const SectorData* sector = FindSector(name))
        for (const auto& [id, kept] : sector->boxSets)
            if (id != current)
                EBoxVisitKeep(id, Kept(kept));
    return restored;
}

int32_t SectorDataManager::RestoreEventBoxBits(const char* name, YoEBox* boxes, const char* boxesId)
{
    if (!boxes)
        return 2;
    const SectorData* sector = FindSector(name);
    if (!sector)
        return 3;
    const auto kept = sector->boxSets.find(boxesId ? boxesId : "");
    if (kept == sector->boxSets.end())
        return 0;
    return EBoxApplyFlags(*boxes, Kept(kept->second));
}

SectorDataManager::EntryRecord& SectorDataManager::ThisEntry()
{
    if (const uint64_t entry = WorldEntry(); mEntry.entry != entry)
    {
        mEntry = EntryRecord{};
        mEntry.entry = entry;
    }
    return mEntry;
}

int32_t SectorDataManager::RestoreMarkStates(const char* name)
{
    const SectorData* sector = FindSector(name);
    if (!sector)
        return 3;
    EntryRecord& entry = ThisEntry();
    // The whole record goes with the visit: a database the level script does not load this
    // time keeps its marks for the next return.
    if (!entry.marksSeeded)
    {
        ScriptWorldManager* world = ScriptWorldManager::Instance();
        const int64_t start = world ? world->GetEntryStart() : 0;
        for (const auto& [key, data] : sector->marks)
            entry.marks[key] = {data, start - std::max<int64_t>(data.sinceUse, 0)};
        entry.marksSeeded = true;
    }
    TsMarkSystem* system = TsGetMarkSystem();
    TsScenaricDataBase* database = system ? system->GetDatabase() : nullptr;
    if (database && database->GetRecordEntry() == entry.entry)
        return 0;
    MarkWalk<const SectorData> walk = {DatabaseOf(system), sector};
    if (!TsWorldForEachSectorObject(system, RestoreMark, YoScenaricMark::kRespawnKind, &walk))
        return 2;
    if (database)
        database->SetRecordEntry(entry.entry);
    return 0;
}

void SectorDataManager::KeepMarksLetGo(TsMarkSystem* system)
{
    MarkWalk<KeptMarks> walk = {DatabaseOf(system), &ThisEntry().marks};
    TsWorldForEachSectorObject(system, KeepMark, YoScenaricMark::kRespawnKind, &walk);
}

void SectorDataManager::SeedActors(const SectorData& sector)
{
    EntryRecord& entry = ThisEntry();
    if (entry.actorsSeeded)
        return;
    entry.recordActors = sector.actors;
    entry.recordGone = sector.gone;
    entry.actorsSeeded = true;
}

void SectorDataManager::NoteSavedActors()
{
    if (!Py_IsInitialized())
        return;
    EntryRecord& entry = ThisEntry();
    std::string name;
    for (HbHandlePtr& handle : SavedFamilyActors())
        if (handle.IsValid() && SavedName(static_cast<TsActor*>(handle.GetObject()), name))
            entry.seen.insert(name);
}

int32_t SectorDataManager::RestoreActors(const char* name)
{
    const SectorData* sector = FindSector(name);
    if (!sector)
        return 3;
    SeedActors(*sector);
    if (!Py_IsInitialized())
        return sector->actors.empty() ? 0 : 2;
    // The record is read from a copy: the scripts the restore runs may store or clear records.
    const SectorData record = *sector;
    std::set<std::string> made;
    // A copy for each the level has not made: one it made and keeps its own way (a list, no
    // name of the script) takes the record himself.
    for (const auto& [actorName, data] : record.actors)
        if (!TsScriptNameExists(actorName.c_str()) && !SavedActorNamed(actorName))
        {
            if (TsCreateScriptObject(data.className.c_str(), actorName.c_str(), data.dataName.c_str()) != 0)
                return 2;
            made.insert(actorName);
        }
    return RunActorPass(name, &record, &made) ? 0 : 2;
}

bool SectorDataManager::RecordReaches(const char* name, TsActor* actor)
{
    const SectorData* sector = FindSector(name);
    std::string saved;
    if (!sector || !actor || !(actor->mFamily & SaveActorFamily) || !SavedName(actor, saved))
        return false;
    const EntryRecord& entry = ThisEntry();
    // Before the restore it reaches every saved actor; after it, those the record names that
    // this entry has not given its word yet, and the level's own a copy the restore made stands
    // for (he takes over from the copy, or is gone again with it).
    if (!entry.actorsSeeded)
        return true;
    const auto given = entry.actors.find(saved);
    if (given == entry.actors.end())
        return sector->actors.count(saved) || sector->gone.count(saved);
    HbHandlePtr copy = given->second.first;
    return given->second.second && !(copy.IsValid() && copy.GetObject() == actor);
}

PyObject* SectorDataManager::StandIn(const char* name, const char* actorName)
{
    if (!FindSector(name) || !actorName || mEntry.entry != WorldEntry())
        return nullptr;
    const auto given = mEntry.actors.find(actorName);
    if (given == mEntry.actors.end() || !given->second.second)
        return nullptr;
    HbHandlePtr copyHandle = given->second.first;
    if (!copyHandle.IsValid())
        return nullptr;
    auto* copy = static_cast<TsActor*>(copyHandle.GetObject());
    PyObject* held = ScriptVariable(actorName);
    return held && held == copy->GetScriptObject() && InWorld(copy) ? held : nullptr;
}

int32_t SectorDataManager::RestoreArrivedActors(const char* name)
{
    const SectorData* sector = FindSector(name);
    if (!sector)
        return 3;
    SeedActors(*sector);
    if (!Py_IsInitialized())
        return 0;
    const SectorData record = *sector;
    return RunActorPass(name, &record, nullptr) ? 0 : 2;
}

bool SectorDataManager::RunActorPass(const char* name, const SectorData* record, const std::set<std::string>* made)
{
    // The pass runs the actors' scripts (behaviours, deletes): a pass they ask for waits for
    // this one's end, then looks at the actors again.
    if (mApplying)
    {
        mArrivalsAsked = true;
        return true;
    }
    mApplying = true;
    bool completed = true;
    for (bool first = true; completed && (first || mArrivalsAsked); first = false)
    {
        mArrivalsAsked = false;
        const SectorData* now = first ? nullptr : FindSector(name);
        if (!first && !now)
            break;
        const SectorData copy = now ? *now : SectorData{};
        std::vector<HbHandlePtr> doomed;
        completed = ApplyActorRecords(first ? *record : copy, &doomed, first ? made : nullptr);
        for (HbHandlePtr& handle : doomed)
            if (handle.IsValid())
                TsActorScriptDelete(static_cast<TsActor*>(handle.GetObject()));
    }
    mApplying = false;
    return completed;
}

bool SectorDataManager::ApplyActorRecords(const SectorData& sector, std::vector<HbHandlePtr>* doomed,
                                          const std::set<std::string>* made)
{
    const bool arrivals = made == nullptr;
    EntryRecord& entry = ThisEntry();
    auto& given = entry.actors;
    /// A copy of the restore's the level's own took over from, him and the name.
    struct Replaced
    {
        HbHandlePtr copy;
        HbHandlePtr successor;
        std::string name;
    };
    std::vector<Replaced> replaced;
    bool completed = true;
    W3dFrame* root = ScenaricLevelRoot();
    for (HbHandlePtr& handle : SavedFamilyActors())
    {
        if (!handle.IsValid())
            continue;
        auto* actor = static_cast<TsActor*>(handle.GetObject());
        // The record names an actor by his script name however the level script keeps him (the
        // main module's variable, the storing call, a list, none). One kept under no name of the
        // script (the hero, a reinforcement) is not one a record can name: the store kept none
        // such, and the others are restored all the same. The record reaches him only where it
        // names him, or where the restore made a copy of that name for the level.
        std::string scriptName;
        if (!ActorName(actor, scriptName))
            continue;
        auto it = sector.actors.find(scriptName);
        auto was = given.find(scriptName);
        const bool copied = was != given.end() && was->second.second;
        if (!TsScriptNameExists(scriptName.c_str()) && it == sector.actors.end() && !sector.gone.count(scriptName) &&
            !copied)
            continue;
        entry.seen.insert(scriptName);
        if (it == sector.actors.end())
        {
            // Gone when the player left: deleted again, once per entry and name. At the restore
            // a saved actor the level's start made and stores under his name, of which the record
            // keeps nothing, was gone as well (the start made him on the visit that stored it); a
            // later one the record does not name was not made before the leave and stays as made.
            const bool gone = sector.gone.count(scriptName) > 0 || (!arrivals && TsScriptNameExists(scriptName.c_str()));
            if (gone && (!arrivals || was == given.end()))
            {
                given[scriptName] = {handle, false};
                doomed->push_back(handle);
            }
            continue;
        }
        // What this actor takes: the record's word, or, for the level's own that replaces the
        // copy the restore made for it, the copy as play left it.
        ActorDatas handed;
        const ActorDatas* taken = &it->second;
        PyObject* copyObject = nullptr;
        if (arrivals && was != given.end())
        {
            // Once per entry and name: the script's own moves after that are play. When the level
            // makes again what the restore made a copy of (by a script, a command line, kept any
            // way), his takes over from the copy, and the copy goes: where it stands, its
            // behaviour and activity, or gone again when play took it out (killed, deleted,
            // picked up).
            HbHandlePtr& before = was->second.first;
            // Checked first: a new actor may take a dead one's memory.
            const bool copyThere = before.IsValid();
            if (!copied || (copyThere && before.GetObject() == actor))
                continue;
            // Deleted, it left the world (a holder may keep the object a while).
            if (!copyThere || !InWorld(static_cast<TsActor*>(before.GetObject())))
            {
                given[scriptName] = {handle, false};
                doomed->push_back(handle);
                continue;
            }
            auto* copy = static_cast<TsActor*>(before.GetObject());
            if (HandOver(copy, handed))
                taken = &handed;
            copyObject = copy->GetScriptObject();
            replaced.push_back({before, handle, scriptName});
        }
        StoreUnder(actor, scriptName, copyObject);
        given[scriptName] = {handle, made && made->count(scriptName) > 0};
        const ActorDatas& stored = *taken;
        W3dNode* node = actor->GetNode();
        if (node)
        {
            node->SetWorldPosition(&stored.position);
            node->LookAlong(&stored.direction);
        }
        ScenarioActorSlots::SetPosition(actor->mScenarioSlot, stored.position);
        ScenarioActorSlots::SetDirection(actor->mScenarioSlot, stored.direction);
        const int32_t wasActive = actor->mMustBeUpdated;
        actor->mMustBeUpdated = 1;
        if (!stored.behaviour.empty())
        {
            PyObject* behaviour = PyUnicode_FromString(stored.behaviour.c_str());
            const int32_t result = behaviour ? TsActorCallScriptMethod(actor, "main", behaviour) : 4;
            Py_XDECREF(behaviour);
            PyErr_Clear();
            if (result != 0)
            {
                completed = false;
                break;
            }
            // The behaviour's script may have deleted the actor.
            if (!handle.IsValid())
                continue;
        }
        actor->mMustBeUpdated = stored.active;
        node = actor->GetNode();
        if (node && root)
        {
            if (wasActive && !stored.active)
                root->RemoveChild(node);
            else if (!wasActive && stored.active && !node->GetParent())
                root->AttachChild(node);
        }
    }
    // The copies taken over from leave as the level's actors leave, through their script's delete
    // (the level made them with its own class: its bookkeeping counted them); gone they are, whatever
    // that delete does, and the name that held one holds the level's own still.
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    for (Replaced& r : replaced)
    {
        if (r.copy.IsValid() && InWorld(static_cast<TsActor*>(r.copy.GetObject())))
            TsActorScriptDelete(static_cast<TsActor*>(r.copy.GetObject()));
        if (r.copy.IsValid())
        {
            auto* copy = static_cast<TsActor*>(r.copy.GetObject());
            ScenaricUnbind(copy->GetScriptObject());
            if (world)
                world->RemoveActor(copy);
        }
        if (r.successor.IsValid())
            StoreUnder(static_cast<TsActor*>(r.successor.GetObject()), r.name);
    }
    return completed;
}

int32_t SectorDataManager::RestoreFxStates(const char* name)
{
    const SectorData* sector = FindSector(name);
    if (!sector)
        return 3;
    SeedEffects(*sector);
    FxRestore restore = {sector, &ThisEntry().effects, false};
    ScenarioEffectTableForEach(RestoreEffect, &restore);
    return 0;
}

void SectorDataManager::SeedEffects(const SectorData& sector)
{
    EntryRecord& entry = ThisEntry();
    if (!entry.effectsSeeded)
        entry.recordEffects = sector.effects;
    entry.effectsSeeded = true;
}

int32_t SectorDataManager::RestoreArrivedFxStates(const char* name)
{
    const SectorData* sector = FindSector(name);
    if (!sector)
        return 3;
    SeedEffects(*sector);
    FxRestore restore = {sector, &ThisEntry().effects, true};
    ScenarioEffectTableForEach(RestoreEffect, &restore);
    return 0;
}

int32_t SectorDataManager::SaveObjectiveActions()
{
    return SaveObjectiveActions(CurrentMissions());
}

int32_t SectorDataManager::RestoreObjectiveActions()
{
    return RestoreObjectiveActions(CurrentMissions());
}

int32_t SectorDataManager::SaveObjectiveActions(const MissionManager* missions)
{
    mObjectives.clear();
    if (!missions)
        return 0;
    missions->ForEachObjectiveAction(
        [](Objective* objective, ObjectiveAction* action, void* data) -> int32_t
        {
            static_cast<std::vector<ObjectiveState>*>(data)->push_back(
                {objective->GetId(), action->mId, action->mActive, action->mDone});
            return 1;
        },
        &mObjectives);
    return 0;
}

int32_t SectorDataManager::RestoreObjectiveActions(MissionManager* missions)
{
    for (const ObjectiveState& state : mObjectives)
    {
        Objective* objective = missions ? missions->GetObjective(state.objective) : nullptr;
        ObjectiveAction* action = objective ? objective->GetAction(state.action) : nullptr;
        if (!action)
            return 3;
        action->SetState(state.active, state.done);
    }
    if (!missions)
        return 0;
    std::vector<int32_t> done;
    for (int32_t i = 0; i < MissionManager::kMaxObjectives; ++i)
        if (Objective* objective = missions->GetObjective(i))
        {
            objective->RecomputeState();
            if (objective->IsDone())
                done.push_back(objective->GetId());
        }
    for (int32_t i = 0; i < MissionManager::kMaxObjectives; ++i)
        if (Objective* objective = missions->GetObjective(i))
            objective->RecomputeNeeded(done);
    return 0;
}

int32_t SectorDataManager::StoreLogicalInventory(const StringHashMap& inventory)
{
    mInventory.clear();
    HbPosition position = inventory.GetStartPosition();
    std::string name;
    void* value = nullptr;
    while (position && inventory.GetNextAssoc(position, name, value))
        mInventory.emplace_back(name, static_cast<int32_t>(reinterpret_cast<intptr_t>(value)));
    return 0;
}

int32_t SectorDataManager::CopyLogicalInventory(StringHashMap& inventory) const
{
    inventory.RemoveAll();
    for (const auto& [name, count] : mInventory)
        for (int32_t i = 0; i < count; ++i)
            LogicalInventoryAdd(inventory, name.c_str());
    return 0;
}
