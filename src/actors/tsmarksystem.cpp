// The mark system, its requests and the script world's hooks for it.
#include "tsmarksystem.h"

#include "hbresource.h"
#include "scriptworldmanager.h"
#include "tsmarkrequest.h"
#include "tsscenaricdatabase.h"
#include "tsscenaricmarks.h"
#include "w3dlevel.h"
#include "world.h"
#include "yorequest.h"
#include "yoscenaricmark.h"

#include <cstdint>
#include <string>

// Ties a scenario database, acquired by name as a shared resource, to the collision of sector
// tables and named requests that look marks up in one level. The constructor builds these in
// dependency order, and a system whose resource fails to load stays without a database, which most
// entry points test first. A sector walk with a callback serves bulk changes such as fitting
// respawn marks to the difficulty. The script world reaches all this through plain function hooks
// that pass the system, database and paths as untyped pointers, so the casts on both sides must
// agree.
void TsMarkModuleCreate();

// ---- The mark system -----------------------------------------------------------------------------

World* TsMarkWorldOf(W3dLevel* level)
{
    return level ? level->GetMainWorld() : nullptr;
}

TsMarkSystem::TsMarkSystem(const char* identifier, W3dLevel* level) : mIdentifier(identifier ? identifier : "")
{
    HbResourceManager* resources = HbResourceManager::Instance();
    // The reference taken here is the one the destructor gives back.
    HbRoot* object = resources && identifier ? resources->AcquireResource(identifier) : nullptr;
    mDatabase = HbCastTo<TsScenaricDataBase>(object);
    if (!mDatabase)
    {
        // The resource exists but is of another type. Its reference goes back here because the
        // destructor returns early when there is no database.
        if (object)
            object->Release();
        return;
    }
    // The first mark system of an entry into the level starts the database its group kept over
    // the entries (the stage's entry numbers it); one made again inside the entry, as the level
    // script loads the data again, finds the marks as play left them.
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    mDatabase->StartEntry(world ? world->GetEntry() : 0);
    // The script world binds the paths for each new system.
    mDatabase->UnbindPaths();
    // The tables need the database, and the requests registered below are handed the tables, so
    // this order must hold.
    mTables = new SectorObjectTables(mDatabase, TsMarkWorldOf(level));
    mTables->AddRef();
    mRegistry = new TsMarkRequestRegistry();
    mRegistry->AddRef();
    RegisterRequests();
}

TsMarkSystem::~TsMarkSystem()
{
    // Without a database the constructor returned before making the tables and the registry, so
    // there is nothing to release. Otherwise the release runs in reverse order of creation, users
    // before what they use.
    if (!mDatabase)
        return;
    mRegistry->Release();
    mTables->Release();
    mDatabase->Release();
}

YoScenaricMark* TsMarkSystem::FindMark(const char* name)
{
    return mDatabase ? mDatabase->FindMark(name) : nullptr;
}

void TsMarkSystem::SetLevel(W3dLevel* level)
{
    if (mDatabase)
        mTables->SetWorld(TsMarkWorldOf(level));
}

World* TsMarkSystem::GetWorld() const
{
    return mTables ? mTables->GetWorld() : nullptr;
}

// Builds each request's filter tree from small factories, since every tree needs filter objects of
// its own. The and-pairs short-circuit from left to right, so the free and distance tests come
// first and the line test against the level runs only for marks that passed them.
void TsMarkSystem::RegisterRequests()
{
    if (!mRegistry)
        return;
    // Each filter below starts at count 0; the tree and the requests take the references.
    auto free = [] { return new YoScenaricMarkFilter(); };
    auto within = [] { return new YoScenaricMarkFilterDistanceIn(); };
    auto visible = [] { return new TsMarkFilterVisible(); };
    auto front = [] { return new TsMarkFilterFront(); };
    auto both = [](YoRequestFilterAbstract* a, YoRequestFilterAbstract* b)
    { return new YoRequestFilterPair(a, b, YoRequestFilterPair::kAnd); };
    auto no = [](YoRequestFilterAbstract* a) { return new YoRequestFilterNot(a); };

    auto add = [this](YoRequestAbstract* request) { mRegistry->Register(request); };
    add(new YoScenaricMarkRequestDistanceIn("DistanceIn", both(free(), within()), mTables));
    // Requests whose filters test against a reference node must be of this type, which carries the
    // node; the plain distance request above has no such filter.
    add(new TsMarkRequestAll("Visible", both(free(), both(within(), visible())), mTables));
    add(new TsMarkRequestAll("NotVisible", both(free(), both(within(), no(visible()))), mTables));
    add(new TsMarkRequestAll("Front", both(free(), both(within(), front())), mTables));
    add(new TsMarkRequestAll("Behind", both(free(), both(within(), no(front()))), mTables));
    add(new TsMarkRequestAll("FrontNotVisible", both(free(), both(within(), both(front(), no(visible())))), mTables));
}

namespace
{
struct SectorWalk
{
    TsSectorObjectFn callback;
    int32_t kind;
    void* context;
    // Once set, a further visit returns before it touches its sector's list.
    bool stopped;
};

WorldSector* VisitSector(WorldSector* sector, void* data)
{
    auto* walk = static_cast<SectorWalk*>(data);
    if (walk->stopped)
        return nullptr;
    // A sector may have no list for this kind; it is passed over and the walk goes on.
    HbPtrArray* list = SectorObjectList(sector, walk->kind);
    for (int32_t i = 0; list && i < list->GetCount(); ++i)
        if (!walk->callback(static_cast<HbRoot*>((*list)[i]), walk->context))
        {
            walk->stopped = true;
            return nullptr;
        }
    return sector;
}
} // namespace

// Returns 1 when the walk was started, even if the callback ended it early or no object was found;
// 0 means there was no world or no callback. A callback returns 0 to stop.
int32_t TsWorldForEachSectorObject(TsMarkSystem* system, TsSectorObjectFn callback, int32_t kind, void* context)
{
    World* world = system ? system->GetWorld() : nullptr;
    if (!world || !callback)
        return 0;
    SectorWalk walk = {callback, kind, context, false};
    World::ForAllSectors(world, VisitSector, &walk);
    return 1;
}

namespace
{
int32_t FitRespawnMark(HbRoot* object, void* context)
{
    auto* mark = HbCastTo<RespawnMark>(object);
    if (!mark)
        return 1;
    const int32_t difficulty = *static_cast<int32_t*>(context);
    // Difficulty 1 doubles the remaining uses, so 3 becomes 6, while 0 becomes 1 because doubling
    // would leave it at 0. Difficulty 2 lifts the limit, and other values change nothing.
    if (difficulty == 1)
    {
        const int32_t uses = mark->GetRemainingUses();
        // A count read from the level's data may be large: stay within the word.
        mark->mRemainingUses = uses <= 0 ? 1 : uses > INT32_MAX / 2 ? INT32_MAX : 2 * uses;
    }
    else if (difficulty == 2)
        mark->mUnlimited = 1;
    return 1;
}
} // namespace

int32_t TsApplyDifficultyToRespawnMarks(TsMarkSystem* system, int32_t difficulty)
{
    TsScenaricDataBase* database = system ? system->GetDatabase() : nullptr;
    // Doubling is not repeatable: a second pass would turn 3 uses into 6 and then 12. The database
    // carries the flag, and the world is checked before it is set, so a call made without a world
    // can be repeated later.
    if (!database || database->IsDifficultyApplied() || !system->GetWorld())
        return 0;
    TsWorldForEachSectorObject(system, FitRespawnMark, YoScenaricMark::kRespawnKind, &difficulty);
    database->SetDifficultyApplied();
    return 1;
}

// ---- The script world's hooks ----------------------------------------------------------------------------

TsMarkSystem* TsGetMarkSystem()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    // The cast relies on the world's mark system being one that CreateMarkSystem made.
    return world ? static_cast<TsMarkSystem*>(world->GetMarkSystem()) : nullptr;
}

namespace
{
HbRoot* CreateMarkSystem(const char* name, W3dLevel* level)
{
    // A name no scenario database has makes no system: the load fails and the level has no marks.
    auto* system = new TsMarkSystem(name, level);
    if (system && !system->GetDatabase())
    {
        system->Release();
        return nullptr;
    }
    return system;
}

void MarkSystemSetLevel(HbRoot* system, W3dLevel* level)
{
    static_cast<TsMarkSystem*>(system)->SetLevel(level);
}

void* MarkSystemDatabase(HbRoot* system)
{
    // The pointer leaves untyped, and the database hooks below cast it back to TsScenaricDataBase,
    // so the type must stay the same on both sides.
    return static_cast<TsMarkSystem*>(system)->GetDatabase();
}

/// Paths in the order of the database's map.
YoScenaricPath* PathAt(void* database, int32_t index)
{
    const StringHashMap& paths = static_cast<TsScenaricDataBase*>(database)->GetPathMap();
    HbPosition position = paths.GetStartPosition();
    std::string key;
    void* value = nullptr;
    // Each call walks the map from its start, so an index holds only while the map is unchanged. A
    // negative or too large index runs to the end and gives null.
    for (int32_t i = 0; paths.GetNextAssoc(position, key, value); ++i)
        if (i == index)
            return static_cast<YoScenaricPath*>(value);
    return nullptr;
}

int32_t DatabasePathCount(void* database)
{
    return static_cast<TsScenaricDataBase*>(database)->GetPathMap().GetCount();
}

void* DatabasePath(void* database, int32_t index)
{
    return PathAt(database, index);
}

int32_t PathMarkNameCount(void* path)
{
    return int32_t(static_cast<YoScenaricPath*>(path)->mMarkNames.size());
}

const char* PathMarkName(void* path, int32_t index)
{
    auto* p = static_cast<YoScenaricPath*>(path);
    // The text belongs to the path, so the pointer is good only while its name list is left
    // unchanged.
    return index >= 0 && size_t(index) < p->mMarkNames.size() ? p->mMarkNames[size_t(index)].c_str() : nullptr;
}

void* DatabaseFindMark(void* database, const char* name)
{
    return static_cast<TsScenaricDataBase*>(database)->FindMark(name);
}

void PathAddMark(void* path, void* mark)
{
    static_cast<YoScenaricPath*>(path)->AddMark(static_cast<YoScenaricMark*>(mark));
}
} // namespace

void TsMarkSystemInstall(ScriptWorldManager* world)
{
    if (!world)
        return;
    ScriptWorldHooks& hooks = world->Hooks();
    hooks.createMarkSystem = CreateMarkSystem;
    hooks.markSystemSetLevel = MarkSystemSetLevel;
    hooks.markSystemDatabase = MarkSystemDatabase;
    hooks.databasePathCount = DatabasePathCount;
    hooks.databasePath = DatabasePath;
    hooks.pathMarkNameCount = PathMarkNameCount;
    hooks.pathMarkName = PathMarkName;
    hooks.databaseFindMark = DatabaseFindMark;
    hooks.pathAddMark = PathAddMark;
    hooks.makeMarkModule = TsMarkModuleCreate;
}
