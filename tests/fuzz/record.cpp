// The sector record's model check: the game plays the test sectors' late sector (W1L1S03) and the
// input chooses a sequence of what its level script and the player do there (load and let go its
// two scenario databases and two box sets, make (one at a time or two at once, also again while one
// of the name stands), move, give behaviours to (one whose script loads data, also as the record
// gives it back), deactivate, kill, delete and hand to the hero as an item its kept actors, keep
// what it makes by the main module's variable, the storing call, a list of its own or not at all,
// use and hold respawn marks, spend one-shot boxes, light and put out numbered effects, complete
// the actions of its objective, run creation lines between frames or from a timer, for a kept
// guard or for a walker who is not kept under a kept name) and of the ways in and out of it
// (Retry, game over's Continue, a leave for the second sector and the return, the mission played
// anew), each with the later phase at once or held back for play before it. Beside the game a
// small model keeps what the sector's record must give back and what every entry must find, per
// actor the player meets (a name may have several: the copy a restore made and the level's own that
// replaces it, a line's and a later phase's), each known to both by the serial the driver gives
// him; after each step the game's state is held to the model's: the current database and its
// respawn marks' uses, holds and whether a reinforcement may come from each now, the current box
// set's flags, each kept name's actors (life, place, behaviour, activity, place in the scene, how
// many times his objective's action told him) and what the name's variable holds, the numbered
// effects and the objective's actions, and the list the level keeps of every actor its class makes (joined in
// his __init__, left in his delete) holds the ones the player meets, each bound to his actor.
//
// The level's start is the late sector's own, with what the input's first bytes add to it for the
// whole input (as a level's start is the same at every entry): data loaded, kept actors made,
// effects lit, all before the entry's restore. Its later phase loads the level's database and the
// yard's box set and makes the sentry a second into every entry; here it sends no reinforcement,
// so that every respawn use is one the input made. Every input starts with the mission played
// anew, so that no record is left from the one before.
#include "fuzzgame.h"

#include "gameprofile.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "hbclock.h"
#include "hbcommand.h"
#include "kfxmanagerimp.h"
#include "latesector.h"
#include "missionmanager.h"
#include "objective.h"
#include "scenarioslots.h"
#include "scriptworldmanager.h"
#include "testsectors.h"
#include "tsactor.h"
#include "tsmarksystem.h"
#include "tsscenaricmarks.h"
#include "w3dnode.h"
#include "yoeventbox.h"

#include <Python.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
// ---- The sector and what it holds ------------------------------------------------------------------------

constexpr const char* kSector = kContentLateSector;
constexpr const char* kElsewhere = "W1L1S02";
/// Steps an input may take, and ways in among them (each a whole entry, the costliest step).
constexpr int kMaxSteps = 48;
constexpr int kMaxEntries = 8;
/// Frames run after each step, for what it set going (box actions, the actors and effects that came) to settle.
constexpr int kSettle = 1;

/// The databases a script may load: the level's, the sector's own, and a name none has (which lets the current
/// one go).
constexpr const char* kDatabases[] = {"W1L1_SCE", "W1L1S03_SCE", "W1L1S03_NO_SUCH_SCE"};
constexpr int kDatabaseCount = 2;
/// The box sets: the yard's (one box, one-shot: the sentry to his post), the gates (three, the first two
/// one-shot), and a name none has.
constexpr const char* kSets[] = {"W1L1S03_LATE_YB", "W1L1S03_GATE_YB", "W1L1S03_NO_SUCH_YB"};
constexpr int kSetCount = 2;
/// The respawn marks a script uses by name: in one database, the other or both.
constexpr const char* kMarks[] = {"MK_RESPAWN01", "MK_RESPAWN02", "MK_RESPAWN03"};
/// The kept actors: the sentry the later phase makes (the input may make him again once he is gone), the two
/// the input makes.
constexpr const char* kActors[] = {"SENTRY", "KEPT1", "KEPT2"};
constexpr int kActorCount = 3;
/// The arguments the objective's two actions tell the sentry and the first kept guard.
constexpr const char* kArguments[] = {"watch", "guard"};
/// The numbered effects' slots, and the scenario slots of the kept actors the command lines make.
constexpr int32_t kEffectSlots[] = {7, 8};
constexpr int32_t kActorSlots[] = {22, 20, 21};

struct Spot
{
    float x, z;
};
/// Where a kept actor stands: where the sector makes him, his post, and two places in the yard.
constexpr Spot kSpots[] = {{kContentLateSentry[0][0], kContentLateSentry[0][1]},
                           {kContentLateSentry[1][0], kContentLateSentry[1][1]},
                           {-300.0f, 300.0f},
                           {300.0f, 300.0f}};
constexpr int kMade = 0;
constexpr int kPost = 1;

struct MarkFile
{
    std::string name;
    double delay;
    int32_t uses;
    int32_t unlimited;
};

std::vector<MarkFile> FileMarks(int database)
{
    std::vector<MarkFile> marks;
    if (database == 0)
        for (const ContentTestRespawn& r : kContentTestRespawns)
            marks.push_back({r.name, r.delay, r.uses, r.uses == 0 ? 1 : 0});
    else
        for (const ContentLateRespawn& r : kContentLateRespawns)
            marks.push_back({r.name, r.delay, r.uses, 0});
    return marks;
}

/// The delay a mark of the database waits after a use, in seconds.
double DelayOf(int database, const std::string& name)
{
    for (const MarkFile& file : FileMarks(database))
        if (file.name == name)
            return file.delay;
    return 0.0;
}
/// The game clock's longest step: how far apart two readings of one moment can be.
constexpr double kFrameTime = 1.0 / 15.0;

int BoxCount(int set)
{
    return set == 0 ? 1 : int(std::size(kContentLateGates));
}

bool OneShot(int set, int box)
{
    return set == 0 || box < 2;
}

double Seconds(int64_t ticks)
{
    return double(ticks) / double(HbPerformanceFrequency());
}

int64_t Clock()
{
    return HbGameClock::Instance()->mGameTime;
}

// ---- The model ------------------------------------------------------------------------------------------

struct MarkState
{
    int32_t uses = 0; ///< as the game answers them: -1 when unlimited
    int32_t unlimited = 0;
    int32_t held = 0;
    int64_t lastUse = 0;
};
struct RecordMark
{
    int32_t uses = 0;
    int32_t unlimited = 0;
    int32_t held = 0;
    int64_t since = 0;
};
/// How the level script keeps what it makes: the main module's variable (the sector's own way), the storing call
/// (only when the name is free), a list of its own, or not at all.
enum class Keep
{
    kVariable,
    kStore,
    kList,
    kNone,
};
constexpr const char* kKeepNames[] = {"variable", "store", "list", "none"};

/// One actor of a kept name the player may meet (a name may have several: the restore's copy and the level's own
/// that replaces it, a line's and a later phase's). Known to the game by the serial the driver gives each.
struct Instance
{
    int32_t serial = -1;
    int who = 0;
    /// Of the saved family: a walker a line makes under a kept name is not.
    bool saved = true;
    bool alive = true;
    /// Made by the entry's restore for the level (it stands for the level's own until he comes).
    bool copy = false;
    float x = 0.0f, z = 0.0f;
    std::string behaviour;
    int32_t active = 1;
    /// Its node in the level's scene: taken out with the actor, put back by whatever places it (a move, a
    /// behaviour that moves it) even while it is not updated.
    bool inScene = true;
    int32_t slot = -1;
    /// The place a slot holding him keeps: where a put back puts him.
    float slotX = 0.0f, slotZ = 0.0f;
    /// How many times his objective's action told him.
    int32_t tells = 0;
};
struct RecordActor
{
    float x = 0.0f, z = 0.0f;
    std::string behaviour;
    int32_t active = 1;
};
using MarkKey = std::pair<int, std::string>;

/// What the sector's record holds.
struct Record
{
    std::map<std::string, RecordActor> actors;
    std::set<std::string> gone;
    std::map<MarkKey, RecordMark> marks;
    std::map<int, std::vector<int>> sets;
    std::map<int32_t, int32_t> effects;
};

/// What the entry started and what it was given.
struct Database
{
    std::map<std::string, MarkState> marks;
    bool fitted = false;
    bool recorded = false;
};

enum class Moment
{
    kStart,
    kLevelRan,
    kRestore,
    kEntered
};

enum class Way
{
    kFirst,
    kRetry,
    kContinue,
    kReturn,
};

const char* WayName(Way way)
{
    switch (way)
    {
    case Way::kFirst:
        return "the first entry";
    case Way::kRetry:
        return "Retry";
    case Way::kContinue:
        return "Continue";
    case Way::kReturn:
        return "the return";
    }
    return "";
}

struct Model
{
    int32_t difficulty = 0;
    bool hasRecord = false;
    Record record;

    // The entry.
    Moment moment = Moment::kStart;
    bool restores = false;
    int64_t entryStart = 0;
    /// The saved names the entry had (a leave stores as gone those no longer there).
    std::set<std::string> seen;
    /// By name, the actor the record's word went to this entry (its serial), and whether it is the restore's
    /// copy, which stands for the level's own until he comes.
    struct Given
    {
        int32_t serial;
        bool copy;
    };
    std::map<std::string, Given> given;
    std::map<int, Database> databases;
    int database = -1;
    /// Marks kept by the visit: the record's, then those of the databases play let go.
    std::map<MarkKey, MarkState> keptMarks;
    std::map<int, std::vector<int>> sets;
    std::map<int, std::vector<int>> keptSets;
    int set = -1;
    std::map<int32_t, int32_t> effects;
    std::set<int32_t> effectsGiven;
    /// Every actor of the kept names the entry made, in the order made (the script world's order), the gone too.
    std::vector<Instance> instances;
    /// What each kept name's variable of the main module holds: a serial, or -1 when the name is free.
    int32_t variable[kActorCount] = {-1, -1, -1};
    /// The actor each kept name's scenario slot holds (a serial, or -1), weakly: a gone one leaves it empty.
    int32_t slots[kActorCount] = {-1, -1, -1};
    /// The serial the driver gives the next actor made, and the first of the input.
    int32_t nextSerial = 0;
    int32_t firstSerial = 0;
    /// How the level keeps what its script makes now.
    Keep keep = Keep::kVariable;
    /// The actor each action told last in the entry (-1 none).
    int32_t toldSerial[2] = {-1, -1};
    int32_t done[2] = {};
    int32_t snapshot[2] = {};
    /// An actors' pass of the record under way: data its behaviours load tell nobody before it ends.
    bool applying = false;
    /// The level's actors take their telling's argument as their behaviour (the start's choice).
    bool setUp = false;
    /// A walk of the actions telling their actors, and data loaded meanwhile: told again when it ends.
    bool telling = false;
    bool tellAsked = false;

    // ---- Marks ----

    void Fit(Database& d)
    {
        if (d.fitted)
            return;
        d.fitted = true;
        for (auto& [name, mark] : d.marks)
        {
            if (difficulty == 1)
                mark.uses = mark.unlimited ? 1 : (mark.uses <= 0 ? 1 : 2 * mark.uses);
            else if (difficulty == 2)
                mark.unlimited = 1;
            if (mark.unlimited)
                mark.uses = -1;
        }
    }

    void Recorded(int index, Database& d)
    {
        if (d.recorded || !restores)
            return;
        d.recorded = true;
        for (auto& [name, mark] : d.marks)
            if (auto it = record.marks.find({index, name}); it != record.marks.end())
            {
                mark.uses = it->second.uses;
                mark.unlimited = it->second.unlimited;
                mark.held = it->second.held;
                mark.lastUse = entryStart - it->second.since;
            }
    }

    /// The data loaded (null: a name none has, which lets the current go).
    void LoadDatabase(int index)
    {
        if (database >= 0 && moment >= Moment::kRestore)
            for (const auto& [name, mark] : databases[database].marks)
                keptMarks[{database, name}] = mark;
        database = index < kDatabaseCount ? index : -1;
        if (database < 0)
            return;
        if (!databases.count(database))
        {
            Database& fresh = databases[database];
            for (const MarkFile& file : FileMarks(database))
                fresh.marks[file.name] = {file.unlimited ? -1 : file.uses, file.unlimited, 0, entryStart};
        }
        Database& d = databases[database];
        if (moment >= Moment::kLevelRan)
            Fit(d);
        if (moment >= Moment::kRestore)
            Recorded(database, d);
        if (moment >= Moment::kEntered && !applying)
            Tell();
    }

    MarkState* Mark(const std::string& name)
    {
        if (database < 0)
            return nullptr;
        auto& marks = databases[database].marks;
        auto it = marks.find(name);
        return it == marks.end() ? nullptr : &it->second;
    }

    // ---- Box sets ----

    void LoadSet(int index)
    {
        if (set >= 0)
            keptSets[set] = sets[set];
        set = index < kSetCount ? index : -1;
        if (set < 0)
            return;
        if (auto kept = keptSets.find(set); kept != keptSets.end())
            sets[set] = kept->second;
        else
            sets[set] = std::vector<int>(size_t(BoxCount(set)), 1);
    }

    // ---- Actors ----

    Instance* Find(int32_t serial)
    {
        for (Instance& i : instances)
            if (i.serial == serial)
                return &i;
        return nullptr;
    }
    Instance* Alive(int32_t serial)
    {
        Instance* i = Find(serial);
        return i && i->alive ? i : nullptr;
    }
    /// The living actors of a name, oldest first.
    std::vector<Instance*> Living(int who)
    {
        std::vector<Instance*> living;
        for (Instance& i : instances)
            if (i.alive && i.who == who)
                living.push_back(&i);
        return living;
    }
    /// The first of the name in the world: the one the name finds (a box's behaviour, a telling).
    Instance* First(int who)
    {
        std::vector<Instance*> living = Living(who);
        return living.empty() ? nullptr : living.front();
    }
    /// The one the name's variable holds.
    Instance* Held(int who) { return Alive(variable[who]); }
    Instance* InSlot(int who) { return Alive(slots[who]); }
    /// A saved actor of the name stands (the restore makes no copy for him).
    bool SavedStands(int who)
    {
        for (Instance* i : Living(who))
            if (i->saved)
                return true;
        return false;
    }

    /// A behaviour given: 'post' sends him to his post, 'watch' loads the sector's own data.
    void Behave(Instance& a, const std::string& behaviour)
    {
        a.behaviour = behaviour;
        if (behaviour == "post")
            a.x = kSpots[kPost].x, a.z = kSpots[kPost].z, a.inScene = true;
        if (behaviour == "watch")
            LoadDatabase(1);
    }

    void Apply(int32_t serial, const RecordActor& kept)
    {
        Instance* a = Alive(serial);
        if (!a)
            return;
        a->x = kept.x, a->z = kept.z;
        if (a->slot >= 0)
            a->slotX = kept.x, a->slotZ = kept.z;
        // The behaviour's main runs only for one the record names, inside the record's pass.
        const int32_t wasActive = a->active;
        if (!kept.behaviour.empty())
        {
            const bool outer = applying;
            applying = true;
            Behave(*a, kept.behaviour);
            applying = outer;
        }
        if ((a = Alive(serial)) == nullptr)
            return;
        if (wasActive && !kept.active)
            a->inScene = false;
        else if (!wasActive && kept.active)
            a->inScene = true;
        a->active = kept.active;
    }

    /// Gone, through his script's delete: the name's variable freed when it held him.
    void Kill(int32_t serial)
    {
        Instance* a = Alive(serial);
        if (!a)
            return;
        a->alive = false;
        if (variable[a->who] == serial)
            variable[a->who] = -1;
    }

    /// An actor the script makes, kept the level's way (a line's, by his name: the line names him); the new serial.
    int32_t Make(int who, int spot, const std::string& behaviour, int32_t active, int32_t slot, bool byLine,
                 bool saved = true)
    {
        Instance a;
        a.serial = nextSerial++;
        a.who = who;
        a.saved = saved;
        a.x = kSpots[spot].x, a.z = kSpots[spot].z;
        a.behaviour = behaviour;
        a.active = active;
        a.inScene = active != 0;
        a.slot = slot;
        a.slotX = a.x, a.slotZ = a.z;
        instances.push_back(a);
        if (byLine || keep == Keep::kVariable || (keep == Keep::kStore && variable[who] < 0))
            variable[who] = a.serial;
        if (slot >= 0)
            slots[who] = a.serial;
        return a.serial;
    }

    /// Whether the record gives a saved actor a line makes now its word (his behaviour then the record's): one it
    /// names that the entry has not reached, or the level's own a copy of the restore stands for (he takes over
    /// from it, or is gone again with it).
    bool RecordReaches(int who, bool saved) const
    {
        const std::string name = kActors[who];
        if (!restores || !saved)
            return false;
        auto it = given.find(name);
        if (it == given.end())
            return record.actors.count(name) || record.gone.count(name);
        return it->second.copy;
    }

    /// The names the entry has saved actors of now (stored under the name), noted.
    void NoteSaved()
    {
        for (const Instance& i : instances)
            if (i.alive && i.saved && variable[i.who] >= 0)
                seen.insert(kActors[i.who]);
    }

    /// The record's pass over the saved actors: at the restore (every one the record names takes its word, every
    /// one it keeps nothing of and stored under his name deleted again), or after actors came (one whose name the
    /// entry has not given takes the record's word or is gone again; the level's own that comes where a copy of the
    /// restore stands takes over from it, or is gone again when play took the copy out).
    void Pass(bool arrivals)
    {
        if (!restores)
            return;
        applying = true;
        std::vector<int32_t> doomed, replaced;
        std::vector<int32_t> order;
        for (const Instance& i : instances)
            if (i.alive && i.saved)
                order.push_back(i.serial);
        for (int32_t serial : order)
        {
            Instance* a = Alive(serial);
            if (!a)
                continue;
            const int who = a->who;
            const std::string name = kActors[who];
            const auto kept = record.actors.find(name);
            const auto was = given.find(name);
            const bool copied = was != given.end() && was->second.copy;
            if (variable[who] < 0 && kept == record.actors.end() && !record.gone.count(name) && !copied)
                continue;
            seen.insert(name);
            if (kept == record.actors.end())
            {
                const bool gone = record.gone.count(name) > 0 || (!arrivals && variable[who] >= 0);
                if (gone && (!arrivals || was == given.end()))
                {
                    given[name] = {serial, false};
                    doomed.push_back(serial);
                }
                continue;
            }
            RecordActor taken = kept->second;
            int32_t copySerial = -1;
            if (arrivals && was != given.end())
            {
                if (!copied || was->second.serial == serial)
                    continue;
                const Instance* copy = Alive(was->second.serial);
                if (!copy)
                {
                    given[name] = {serial, false};
                    doomed.push_back(serial);
                    continue;
                }
                taken = {copy->x, copy->z, copy->behaviour, copy->active};
                copySerial = copy->serial;
                replaced.push_back(copy->serial);
            }
            if (variable[who] < 0 || (copySerial >= 0 && variable[who] == copySerial))
                variable[who] = serial;
            given[name] = {serial, !arrivals && a->copy};
            Apply(serial, taken);
        }
        // The copies replaced leave the world through their script's delete (their variable went to the level's
        // own), then the doomed are deleted.
        for (int32_t serial : replaced)
            Kill(serial);
        applying = false;
        for (int32_t serial : doomed)
            Kill(serial);
        NoteSaved();
    }

    /// Actors came (a frame of the script world made some): the record's pass over them, then the tellings.
    void Came()
    {
        if (moment >= Moment::kRestore)
        {
            Pass(true);
            NoteSaved();
        }
        if (moment >= Moment::kEntered)
            Tell();
    }

    // ---- Objectives ----

    /// Each action whose actor the name finds now was not the one it told last is told (each actor once: a copy
    /// replaced, or one made again, is another); told with no data loaded, he loads the level's, and where the
    /// level sets its actors up he takes the telling's argument as his behaviour. Data a telling loads are told
    /// after the walk.
    void Tell()
    {
        if (telling)
        {
            tellAsked = true;
            return;
        }
        telling = true;
        do
        {
            tellAsked = false;
            for (int action = 0; action < 2; ++action)
            {
                Instance* actor = First(action);
                if (done[action] || !actor || actor->serial == toldSerial[action])
                    continue;
                toldSerial[action] = actor->serial;
                ++actor->tells;
                if (database < 0)
                    LoadDatabase(0);
                if (setUp && (actor = Alive(toldSerial[action])) != nullptr)
                    Behave(*actor, kArguments[action]);
            }
        } while (tellAsked);
        telling = false;
    }

    // ---- The ways in and out ----

    /// The leave for another sector: what the record keeps.
    void Leave(int64_t now)
    {
        Record kept;
        // Every saved actor stored under his name (the name a variable), in the world's order: a later one of the
        // name replaces an earlier.
        for (const Instance& i : instances)
            if (i.alive && i.saved && variable[i.who] >= 0)
                kept.actors[kActors[i.who]] = {i.x, i.z, i.behaviour, i.active};
        for (const std::string& name : seen)
            if (!kept.actors.count(name))
                kept.gone.insert(name);
        if (restores)
        {
            for (const auto& [name, actor] : record.actors)
                if (!seen.count(name) && !kept.actors.count(name))
                    kept.actors[name] = actor;
            for (const std::string& name : record.gone)
                if (!seen.count(name) && !kept.actors.count(name))
                    kept.gone.insert(name);
        }
        auto keep = [&kept, now](const MarkKey& key, const MarkState& mark) {
            kept.marks[key] = {mark.uses, mark.unlimited, mark.held, std::max<int64_t>(now - mark.lastUse, 0)};
        };
        for (const auto& [key, mark] : keptMarks)
            keep(key, mark);
        if (database >= 0)
            for (const auto& [name, mark] : databases[database].marks)
                keep({database, name}, mark);
        kept.sets = keptSets;
        if (set >= 0)
            kept.sets[set] = sets[set];
        kept.effects = effects;
        if (restores)
            for (const auto& [slot, running] : record.effects)
                kept.effects.emplace(slot, running);
        record = kept;
        hasRecord = true;
    }

    /// A new entry: the level let everything go; a checkpoint's way in rolls the objective back.
    void Open(Way way, int64_t start)
    {
        moment = Moment::kStart;
        restores = way == Way::kReturn || ((way == Way::kRetry || way == Way::kContinue) && hasRecord);
        entryStart = start;
        seen.clear();
        given.clear();
        instances.clear();
        for (int who = 0; who < kActorCount; ++who)
            variable[who] = slots[who] = -1;
        for (int32_t& serial : toldSerial)
            serial = -1;
        databases.clear();
        database = -1;
        keptMarks.clear();
        sets.clear();
        keptSets.clear();
        set = -1;
        effects.clear();
        effectsGiven.clear();
        if (way == Way::kRetry || way == Way::kContinue)
            for (int action = 0; action < 2; ++action)
                done[action] = snapshot[action];
        if (way == Way::kFirst)
            for (int action = 0; action < 2; ++action)
                done[action] = 0;
        telling = tellAsked = false;
    }

    void LevelRan()
    {
        moment = Moment::kLevelRan;
        if (database >= 0)
            Fit(databases[database]);
    }

    void Restore()
    {
        moment = Moment::kRestore;
        if (restores)
        {
            // The current set takes the record's flags, the others wait for their load.
            for (const auto& [index, flags] : record.sets)
                if (index == set)
                    sets[set] = flags;
                else
                    keptSets[index] = flags;
            for (const auto& [key, mark] : record.marks)
                keptMarks[key] = {mark.uses, mark.unlimited, mark.held, entryStart - mark.since};
            if (database >= 0)
                Recorded(database, databases[database]);
            // A copy of each kept actor the record names that the level has not made (his name free, none of his
            // name standing), made in the record's order; then the record's pass.
            for (const auto& kept : record.actors)
            {
                int who = 0;
                while (who < kActorCount && kept.first != kActors[who])
                    ++who;
                if (who < kActorCount && variable[who] < 0 && !SavedStands(who))
                {
                    const int32_t serial = Make(who, kMade, "", 1, -1, true);
                    Find(serial)->copy = true;
                }
            }
            Pass(false);
            for (auto& [slot, running] : effects)
            {
                effectsGiven.insert(slot);
                if (auto it = record.effects.find(slot); it != record.effects.end())
                    running = it->second;
            }
        }
        NoteSaved();
    }

    void Entered()
    {
        moment = Moment::kEntered;
        for (int action = 0; action < 2; ++action)
            snapshot[action] = done[action];
        Tell();
    }

    /// A numbered effect made or changed; made, it takes the record's word after its frame.
    void Effect(int32_t slot, int32_t running)
    {
        const bool made = !effects.count(slot);
        effects[slot] = running;
        if (made && restores && !effectsGiven.count(slot))
        {
            effectsGiven.insert(slot);
            if (auto it = record.effects.find(slot); it != record.effects.end())
                effects[slot] = it->second;
        }
    }
};

// ---- The harness's script side ----------------------------------------------------------------------------

// Defined once in the game's interpreter: the late sector's start and end wrapped (the start adds the input's
// lines for the whole input and holds the later phase's reinforcements back; the end lets go of the names of
// the kept actors the input made, as the level's own end does the sentry's).
constexpr const char* kDriver = R"PY(
import __main__, scenaric, mark, fx, event, pyactor_tools
_fzr_start = []
# How the level keeps what it makes (the sector's own class takes the variable), every actor made by his serial, a
# list of its own, the actors the hero took.
_fzr_way = 'variable'
_fzr_next = [0]
_fzr_all = {}
_fzr_kept = []
# Every actor the sector's class makes, as a level keeps its guards: joined in __init__, left in delete.
_fzr_roll = []
def _fzr_roll_text():
    # The serials the list holds, in order, each followed by '?' when its object names no live actor.
    def bound(o):
        try:
            scenaric.IsActorMustBeUpdated(o)
            return ''
        except BaseException:
            return '?'
    return ' '.join('%d%s' % (o._fzr_serial, bound(o)) for o in sorted(_fzr_roll, key=lambda o: o._fzr_serial))
_fzr_taken = [0]
_fzr_missing = object()
def _fzr_obj(serial):
    return _fzr_all[serial]
def _fzr_take(actor):
    _fzr_taken[0] += 1
    scenaric.AddToInventory(actor, 'FZR_TAKEN%d' % _fzr_taken[0])
    actor.delete()
    # Taken, he is gone from the level already when his item is let go.
    actor.delete = lambda: None
_fzr_phase = None
_fzr_hold = False
_fzr_set_up = False
_fzr_later = []
def _fzr_run_later(*args):
    lines = list(_fzr_later)
    del _fzr_later[:]
    for line in lines:
        _fzr_command(line)
if '_fzr_set_begin_end' not in globals():
    _fzr_set_begin_end = scenaric.SetBeginEnd
def _fzr_begin_end(begin, end):
    def _fzr_begin(*args):
        global _fzr_phase
        begin(*args)
        sector = scenaric.GetSectorID()
        if sector is None or sector[2] != 'S03':
            return
        where = begin.__globals__
        _fzr_phase = where.get('phase')
        if _fzr_phase is not None:
            _fzr_phase.sent = 3
            # The later phase held back while play goes on before it (its seconds counted from far below its
            # first, until the harness lets it go); lines a timer runs inside the world's frame.
            if _fzr_hold:
                _fzr_phase.seconds = -1000000
            scenaric.AddEventActor(_fzr_phase, event.timer2, 0, _fzr_run_later, 0.05)
        # A behaviour whose script loads data: 'watch' loads the sector's own database, as the
        # record gives it back too (a load inside the record's passes).
        cls = where.get('Sentry')
        if cls is not None and '_fzr_main' not in cls.__dict__:
            cls._fzr_main = cls.main
            def _fzr_watch(self, behaviour):
                self._fzr_main(behaviour)
                if behaviour == 'watch':
                    scenaric.LoadScenaricData('W1L1S03_SCE')
            cls.main = _fzr_watch
            # Told of his objective, an actor counts it on himself; where the level sets its actors up he
            # takes the telling's argument as his behaviour.
            cls._fzr_init = cls.initObjectiveFromObjectiveManager
            def _fzr_told(self, argument):
                self._fzr_told = getattr(self, '_fzr_told', 0) + 1
                self._fzr_init(argument)
                if _fzr_set_up:
                    self.main(argument)
            cls.initObjectiveFromObjectiveManager = _fzr_told
            # Each actor made is given the next serial and kept as the level keeps them now.
            cls._fzr_make = cls.__init__
            def _fzr_new(self, name, data=None):
                self._fzr_serial = _fzr_next[0]
                _fzr_next[0] += 1
                _fzr_all[self._fzr_serial] = self
                before = __main__.__dict__.get(name, _fzr_missing)
                cls._fzr_make(self, name, data)
                _fzr_roll.append(self)
                if _fzr_way == 'variable':
                    return
                if before is _fzr_missing:
                    __main__.__dict__.pop(name, None)
                else:
                    __main__.__dict__[name] = before
                if _fzr_way == 'store':
                    pyactor_tools.StorePyActor(self)
                elif _fzr_way == 'list':
                    _fzr_kept.append(self)
            cls.__init__ = _fzr_new
            cls._fzr_delete = cls.delete
            def _fzr_gone(self):
                if self in _fzr_roll:
                    _fzr_roll.remove(self)
                cls._fzr_delete(self)
            cls.delete = _fzr_gone
            # A line's walker: one of the sentry's kind, not kept with the sector.
            class Walker(cls):
                def __init__(self, name, data=None):
                    cls.__init__(self, name, data)
                    scenaric.SetFamily(self, 4)
            __main__.Walker = Walker
        for line in _fzr_start:
            exec(line, where)
    def _fzr_end(*args):
        end(*args)
        for name in ('KEPT1', 'KEPT2'):
            __main__.__dict__.pop(name, None)
        del _fzr_kept[:]
        del _fzr_roll[:]
        _fzr_all.clear()
    _fzr_set_begin_end(_fzr_begin, _fzr_end)
scenaric.SetBeginEnd = _fzr_begin_end
)PY";

/// The console line, as a script's command file runs it: 1 when it was done.
PyObject* CommandLine(PyObject*, PyObject* args)
{
    const char* line = nullptr;
    if (!PyArg_ParseTuple(args, "s:_fzr_command", &line))
        return nullptr;
    HbCommandManager* commands = HbCommandManager::Instance();
    return PyLong_FromLong(commands && commands->ExecuteLine(line) == HbCommandManager::kDone ? 1 : 0);
}
PyMethodDef gCommandDef = {"_fzr_command", CommandLine, METH_VARARGS, nullptr};

[[noreturn]] void Fail(const std::string& why)
{
    fuzzgame::Fail("record: " + why);
}

bool Run(const std::string& line)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    return world && world->RunString(line.c_str());
}

void Script(const std::string& line)
{
    if (!Run(line))
        Fail("the script line failed: " + line);
}

void Command(const std::string& line)
{
    HbCommandManager* commands = HbCommandManager::Instance();
    if (!commands || commands->ExecuteLine(line.c_str()) != HbCommandManager::kDone)
        Fail("the console did not take: " + line);
}

PyObject* MainValue(const char* name)
{
    PyObject* main = PyImport_AddModule("__main__");
    PyObject* value = main ? PyObject_GetAttrString(main, name) : nullptr;
    if (!value)
        PyErr_Clear();
    return value;
}

/// The integer the expression gives in the main module (-1 when it gives none).
long Int(const std::string& expression)
{
    if (!Run("_fzr_value = int(" + expression + ")"))
        return -1;
    PyObject* value = MainValue("_fzr_value");
    const long result = value ? PyLong_AsLong(value) : -1;
    Py_XDECREF(value);
    PyErr_Clear();
    return result;
}

std::string Text(PyObject* object, const char* attribute)
{
    PyObject* value = object ? PyObject_GetAttrString(object, attribute) : nullptr;
    std::string text;
    if (value && PyUnicode_Check(value))
        if (const char* utf8 = PyUnicode_AsUTF8(value))
            text = utf8;
    Py_XDECREF(value);
    PyErr_Clear();
    return text;
}

GameProfile* Profile()
{
    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    return state ? state->GetProfile() : nullptr;
}

bool gReady = false;

void Ready()
{
    if (gReady)
        return;
    gReady = true;
    if (!Run(kDriver))
        Fail("the driver could not be defined");
    PyObject* command = PyCFunction_New(&gCommandDef, nullptr);
    PyObject* main = PyImport_AddModule("__main__");
    if (!command || !main || PyObject_SetAttrString(main, "_fzr_command", command) != 0)
        Fail("the driver's command function could not be defined");
    Py_DECREF(command);
}

// ---- The game's state, read ------------------------------------------------------------------------------

/// An integer attribute of the object, or -1.
long IntAttribute(PyObject* object, const char* attribute)
{
    PyObject* value = object ? PyObject_GetAttrString(object, attribute) : nullptr;
    const long result = value && PyLong_Check(value) ? PyLong_AsLong(value) : -1;
    Py_XDECREF(value);
    PyErr_Clear();
    return result;
}

/// An actor of a kept name as the game has it.
struct Seen
{
    long serial = -1;
    bool saved = false;
    float x = 0.0f, z = 0.0f;
    std::string behaviour;
    int32_t active = 0;
    bool inScene = false;
    long tells = 0;
};

/// The listed actors of that name, in the world's order.
std::vector<Seen> Listed(const char* name)
{
    std::vector<Seen> listed;
    for (HbPtrListNode* node = ScriptWorldManager::Instance()->GetActors().GetHead(); node; node = node->next)
    {
        auto* actor = static_cast<TsActor*>(node->value);
        PyObject* object = actor->GetScriptObject();
        if (!object || Text(object, "actorName") != name)
            continue;
        Seen seen;
        seen.serial = IntAttribute(object, "_fzr_serial");
        seen.saved = (actor->mFamily & SaveActorFamily) != 0;
        W3dNode* node3 = actor->GetNode();
        if (const Vector* position = node3 ? node3->GetWorldPosition() : nullptr)
            seen.x = position->x, seen.z = position->z;
        seen.behaviour = Text(object, "currentBehaviourGenericName");
        seen.active = actor->mMustBeUpdated;
        seen.inScene = node3 && node3->GetParent();
        seen.tells = std::max(IntAttribute(object, "_fzr_told"), 0L);
        listed.push_back(seen);
    }
    return listed;
}

std::string Describe(const Seen& a)
{
    char text[200];
    std::snprintf(text, sizeof text, "#%ld%s at %.0f %.0f behaviour '%s' %s %s, told %ld", a.serial,
                  a.saved ? "" : " (not saved)", a.x, a.z, a.behaviour.c_str(), a.active ? "active" : "inactive",
                  a.inScene ? "in the scene" : "out of the scene", a.tells);
    return text;
}

Seen AsSeen(const Instance& a)
{
    return {a.serial, a.saved, a.x, a.z, a.behaviour, a.active, a.inScene, a.tells};
}

bool Same(const Seen& a, const Seen& b)
{
    return a.serial == b.serial && a.saved == b.saved && std::fabs(a.x - b.x) <= 1.0f && std::fabs(a.z - b.z) <= 1.0f &&
           a.behaviour == b.behaviour && a.active == b.active && a.inScene == b.inScene && a.tells == b.tells;
}

// ---- The run ---------------------------------------------------------------------------------------------

struct Harness
{
    Model model;
    std::vector<std::string> steps;
    int entries = 0;

    [[noreturn]] void Mismatch(const std::string& what)
    {
        std::string history;
        for (const std::string& step : steps)
            history += "\n  " + step;
        Fail(what + "\nafter:" + history);
    }

    void Note(const std::string& step)
    {
        steps.push_back(step);
        if (std::getenv("VELMORAN_FUZZ_VERBOSE"))
        {
            std::printf("record: %s\n", step.c_str());
            std::fflush(stdout);
        }
    }

    /// The game's state held to the model's.
    void Check(const std::string& when)
    {
        const std::string at = " (" + when + ")";
        // The kept names' actors, each known by his serial, and what each name's variable holds.
        if (const long next = Int("_fzr_next[0]"); next != model.nextSerial)
            Mismatch("the game made " + std::to_string(next - model.firstSerial) + " actors of the kept names, the model " +
                     std::to_string(model.nextSerial - model.firstSerial) + at);
        for (int who = 0; who < kActorCount; ++who)
        {
            std::vector<Seen> game = Listed(kActors[who]);
            std::vector<Seen> modelled;
            for (const Instance* i : model.Living(who))
                modelled.push_back(AsSeen(*i));
            bool same = game.size() == modelled.size();
            for (size_t i = 0; same && i < game.size(); ++i)
                same = Same(game[i], modelled[i]);
            PyObject* held = MainValue(kActors[who]);
            const long variable = held ? std::max(IntAttribute(held, "_fzr_serial"), -2L) : -1;
            Py_XDECREF(held);
            if (!same || variable != model.variable[who])
            {
                std::string text = std::string(kActors[who]) + ": the game";
                for (const Seen& a : game)
                    text += "\n    " + Describe(a);
                text += "\n  its variable " + std::to_string(variable) + "; the model";
                for (const Seen& a : modelled)
                    text += "\n    " + Describe(a);
                Mismatch(text + "\n  its variable " + std::to_string(model.variable[who]) + at);
            }
        }
        // The level's list of the actors its class made: the living ones, each bound to his actor.
        std::string modelled;
        for (const Instance& i : model.instances)
            if (i.alive)
                modelled += (modelled.empty() ? "" : " ") + std::to_string(i.serial);
        if (!Run("_fzr_roll_now = _fzr_roll_text()"))
            Fail("the level's list could not be read");
        PyObject* roll = MainValue("_fzr_roll_now");
        const char* text = roll && PyUnicode_Check(roll) ? PyUnicode_AsUTF8(roll) : nullptr;
        const std::string listed = text ? text : "";
        Py_XDECREF(roll);
        if (listed != modelled)
            Mismatch("the level's list holds " + listed + " ('?' names no live actor); the model " + modelled + at);
        // The objective's actions.
        GameProfile* profile = Profile();
        Objective* objective = profile ? profile->GetMissions().GetObjective(2) : nullptr;
        if (!objective)
            Mismatch("the mission has no objective in the late sector" + at);
        for (int action = 0; action < 2; ++action)
        {
            ObjectiveAction* entry = objective->GetAction(action);
            if (!entry || entry->mDone != model.done[action])
                Mismatch("the objective's action " + std::to_string(action) + " (" + kActors[action] + "): done " +
                         std::to_string(entry ? entry->mDone : -1) + "; the model: done " +
                         std::to_string(model.done[action]) + at);
        }
        // The data: the database the script holds, its respawn marks.
        TsMarkSystem* system = TsGetMarkSystem();
        const std::string held = system && system->GetDatabase() ? system->GetIdentifier() : "";
        const std::string expected = model.database >= 0 ? kDatabases[model.database] : "";
        if (held != expected || (system && !system->GetDatabase()))
            Mismatch("the script holds the scenario data '" + held + "'" +
                     (system && !system->GetDatabase() ? " (empty)" : "") + ", the model '" + expected + "'" + at);
        if (model.database >= 0)
            for (const auto& [name, mark] : model.databases[model.database].marks)
            {
                auto* respawn = HbCastTo<RespawnMark>(system->FindMark(name.c_str()));
                if (!respawn)
                    Mismatch("no respawn mark " + name + " in " + expected + at);
                // What a player sees of the time since its last use: whether a reinforcement may come from it
                // now. A model within a frame of its delay is not judged.
                const double delay = DelayOf(model.database, name);
                const double since = Seconds(respawn->GetTimeSinceUse());
                const double modelled = Seconds(std::max<int64_t>(Clock() - mark.lastUse, 0));
                const bool ready = since >= delay, modelReady = modelled >= delay;
                if (respawn->GetRemainingUses() != mark.uses || respawn->mHeld != mark.held ||
                    (ready != modelReady && std::fabs(modelled - delay) > kFrameTime))
                {
                    char text[256];
                    std::snprintf(
                        text, sizeof text,
                        "%s of %s: uses %d held %d used %.2f s ago; the model: uses %d held %d used %.2f s ago",
                        name.c_str(), expected.c_str(), respawn->GetRemainingUses(), respawn->mHeld, since, mark.uses,
                        mark.held, modelled);
                    Mismatch(text + at);
                }
            }
        // The box set the script holds and its flags.
        ScriptWorldManager* world = ScriptWorldManager::Instance();
        auto* boxes = HbCastTo<YoEBox>(world->GetEventBoxes());
        const std::string loaded = boxes ? world->GetEventBoxesId() : "";
        const std::string set = model.set >= 0 ? kSets[model.set] : "";
        if (loaded != set)
            Mismatch("the script holds the box set '" + loaded + "', the model '" + set + "'" + at);
        if (boxes)
        {
            std::string flags, modelled;
            for (int32_t i = 0; i < boxes->GetBoxCount(); ++i)
                flags += boxes->IsBoxEnabled(i) ? '1' : '0';
            for (int flag : model.sets[model.set])
                modelled += flag ? '1' : '0';
            if (flags != modelled)
                Mismatch("the boxes of " + set + " enabled " + flags + ", the model " + modelled + at);
        }
        // The numbered effects.
        for (int32_t slot : kEffectSlots)
        {
            KFX* effect = ScenarioEffectTableGet(slot);
            const auto it = model.effects.find(slot);
            const int state = effect ? 1 - effect->IsFinished() : -1;
            const int modelled = it == model.effects.end() ? -1 : it->second;
            if (state != modelled)
                Mismatch("effect " + std::to_string(slot) + " " +
                         (state < 0 ? "none"
                          : state   ? "running"
                                    : "stopped") +
                         ", the model " +
                         (modelled < 0 ? "none"
                          : modelled   ? "running"
                                       : "stopped") +
                         at);
        }
    }

    // ---- Entries ----

    /// The start the input adds to the level's, as lines of its script.
    std::vector<std::string> startLines;
    /// The same, applied to the model (before the entry's restore).
    std::vector<std::pair<int, int>> startOps;

    void StartPlan(uint8_t a, uint8_t b)
    {
        startLines.clear();
        startOps.clear();
        if (a & 1)
            startOps.push_back({0, 0});
        if (a & 2)
            startOps.push_back({0, 1});
        if (a & 4)
            startOps.push_back({1, 0});
        if (a & 8)
            startOps.push_back({1, 1});
        if (a & 16)
            startOps.push_back({2, 1});
        if (a & 32)
            startOps.push_back({2, 2});
        for (int i = 0; i < 2; ++i)
            if (b & (1 << i))
                startOps.push_back({3, i * 2 + ((b >> (2 + i)) & 1)});
        // The level sets up the actors told of their objective: the telling's argument their behaviour.
        model.setUp = (b >> 4) & 1;
        Script(std::string("_fzr_set_up = ") + (model.setUp ? "True" : "False"));
        for (const auto& [kind, what] : startOps)
        {
            if (kind == 0)
                startLines.push_back(std::string("scenaric.LoadScenaricData('") + kDatabases[what] + "')");
            else if (kind == 1)
                startLines.push_back(std::string("scenaric.LoadEventBoxes('") + kSets[what] + "')");
            else if (kind == 2)
                startLines.push_back(std::string("Sentry('") + kActors[what] + "')");
            else
                startLines.push_back("__main__._fzr_command('" + PlayEffect(kEffectSlots[what / 2], what & 1) + "')");
        }
        std::string list = "_fzr_start = [";
        for (const std::string& line : startLines)
            list += "\"" + line + "\", ";
        Script(list + "]");
    }

    static std::string PlayEffect(int32_t slot, int32_t running)
    {
        return "PlayFX 0 " + std::to_string(slot) + " 0 50 0 0 0 1 " + std::to_string(Int("fx.id_signaletic_1")) + " " +
               std::to_string(running);
    }

    /// Frames until the later phase has run (the sentry made, the data loaded), then the model's phase.
    void Phase()
    {
        for (int frame = 0; frame < 120 && Int("_fzr_phase.seconds if _fzr_phase is not None else -1") < 1; ++frame)
            fuzzgame::Frames(1);
        if (Int("_fzr_phase.seconds") < 1)
            Fail("the late sector's later phase never ran");
        fuzzgame::Frames(kSettle);
        Note("the later phase: the level's data, the yard's boxes, the sentry");
        phasePending = false;
        model.LoadDatabase(0);
        model.LoadSet(0);
        model.Make(0, kMade, "", 1, -1, false);
        model.Came();
        Check("after the later phase");
    }

    /// The later phase held back for this entry (play before it), or let run as at every entry.
    bool phasePending = false;

    /// The way the level keeps what its script makes, for the game and the model.
    void KeepBy(Keep keep)
    {
        model.keep = keep;
        Script(std::string("_fzr_way = '") + kKeepNames[int(keep)] + "'");
    }

    void Enter(Way way, bool held = false, Keep keep = Keep::kVariable)
    {
        ++entries;
        Script("__main__.__dict__['LATE_TOLD'] = {}");
        Script(std::string("_fzr_hold = ") + (held ? "True" : "False"));
        Script(std::string("_fzr_way = '") + kKeepNames[int(keep)] + "'");
        phasePending = held;
        if (way == Way::kReturn)
        {
            Note("leave for the second sector");
            fuzzgame::LaunchSector(kElsewhere);
            // The game clock moves only in play: the next sector starts when this one was left.
            model.Leave(ScriptWorldManager::Instance()->GetEntryStart());
            fuzzgame::Frames(3);
            Script("__main__.__dict__['LATE_TOLD'] = {}");
            fuzzgame::LaunchSector(kSector);
        }
        else if (way == Way::kRetry)
            fuzzgame::RetryFromMenu();
        else if (way == Way::kContinue)
            fuzzgame::GameOverContinue();
        else
        {
            fuzzgame::MissionAnew();
            model.hasRecord = false;
            model.record = Record{};
            Script("__main__.__dict__['LATE_TOLD'] = {}");
            fuzzgame::LaunchSector(kSector);
        }
        if (Profile() == nullptr || Profile()->sectorId != kSector)
            Fail(std::string("not in the late sector after ") + WayName(way));
        Note(std::string(WayName(way)) + (held ? ", the later phase held back" : "") +
             (keep != Keep::kVariable ? std::string(", the level keeping its actors by ") + kKeepNames[int(keep)] : ""));
        model.Open(way, ScriptWorldManager::Instance()->GetEntryStart());
        model.keep = keep;
        for (const auto& [kind, what] : startOps)
            StartOp(kind, what);
        model.LevelRan();
        model.Restore();
        model.Entered();
        Check(std::string("as ") + WayName(way) + " plays");
        if (!held)
            Phase();
    }

    void StartOp(int kind, int what)
    {
        if (kind == 0)
            model.LoadDatabase(what);
        else if (kind == 1)
            model.LoadSet(what);
        else if (kind == 2)
            model.Make(what, kMade, "", 1, -1, false);
        else
            model.Effect(kEffectSlots[what / 2], what & 1);
    }

    // ---- Steps ----

    /// One of the living actors of the name (the oldest with one alive), chosen by the byte's high bits, or null.
    Instance* Target(int who, uint8_t b)
    {
        std::vector<Instance*> living = model.Living(who);
        return living.empty() ? nullptr : living[size_t(b >> 6) % living.size()];
    }

    /// The script's reference to the actor, and how the steps name him.
    static std::string Object(const Instance& a) { return "_fzr_obj(" + std::to_string(a.serial) + ")"; }
    static std::string Name(const Instance& a) { return std::string(kActors[a.who]) + "#" + std::to_string(a.serial); }

    /// A command line that makes the name's actor in his slot, where it puts him, with that activity, given the
    /// behaviour unless the sector's record gives him his (a walker never takes the record's word). Run as a
    /// command file runs it between frames, or by a timer inside the script world's frame. When the slot holds one
    /// already the line puts him there instead; when the name holds another the line is refused, unless it holds
    /// the copy the restore made for the level's own, which the one made takes over from.
    bool Line(int who, int spot, const std::string& behaviour, int32_t active, bool timer, bool walker)
    {
        char text[200];
        std::snprintf(text, sizeof text, "Gard 2 %d %s %.1f 0 %.1f 0 0 1 %s x %d %s", kActorSlots[who], kActors[who],
                      kSpots[spot].x, kSpots[spot].z, behaviour.c_str(), active, walker ? "Walker" : "Sentry");
        const std::string step = std::string(timer ? "a timer runs " : "") + text;
        Instance* holder = model.InSlot(who);
        const auto given = model.given.find(kActors[who]);
        const bool standIn = model.restores && given != model.given.end() && given->second.copy &&
                             model.Held(who) && model.variable[who] == given->second.serial;
        const bool made = !holder && (model.variable[who] < 0 || standIn);
        if (timer)
        {
            Script(std::string("_fzr_later.append('") + text + "')");
            for (int frame = 0; frame < 60 && Int("len(_fzr_later)") > 0; ++frame)
                fuzzgame::Frames(1);
            if (Int("len(_fzr_later)") > 0)
                Fail("the timer never ran the line");
        }
        else
        {
            HbCommandManager* commands = HbCommandManager::Instance();
            const bool done = commands && commands->ExecuteLine(text) == HbCommandManager::kDone;
            if (done != (holder || made))
                Mismatch(step + (done ? " was done" : " was refused"));
        }
        if (holder)
        {
            holder->x = holder->slotX = kSpots[spot].x, holder->z = holder->slotZ = kSpots[spot].z;
            holder->active = active;
            holder->inScene = active != 0;
        }
        else if (made)
            model.Make(who, spot, model.RecordReaches(who, !walker) ? "" : behaviour, active, kActorSlots[who], true,
                       !walker);
        fuzzgame::Frames(kSettle);
        if (made)
            model.Came();
        Note(step);
        Check("after " + step);
        return true;
    }

    /// One step of the input; false once it is used up.
    bool Step(const uint8_t* data, size_t size, size_t& at)
    {
        if (at >= size)
            return false;
        auto next = [&] { return at < size ? data[at++] : uint8_t(0); };
        const uint8_t op = next() % 21;
        const uint8_t b = next();
        const int who = b % kActorCount;
        std::string step;
        switch (op)
        {
        case 0:
        {
            const int frames = 1 + b % 12;
            fuzzgame::Frames(frames);
            step = "wait " + std::to_string(frames) + " frames";
            break;
        }
        case 1:
        {
            const int index = b % 3;
            step = std::string("LoadScenaricData ") + kDatabases[index];
            const long answer = Int(std::string("scenaric.LoadScenaricData('") + kDatabases[index] + "')");
            if (answer != (index < kDatabaseCount ? 1 : 0))
                Mismatch(step + " answered " + std::to_string(answer));
            model.LoadDatabase(index);
            break;
        }
        case 2:
        {
            const int index = b % 3;
            step = std::string("LoadEventBoxes ") + kSets[index];
            const long answer = Int(std::string("scenaric.LoadEventBoxes('") + kSets[index] + "')");
            if (answer != (index < kSetCount ? 1 : 0))
                Mismatch(step + " answered " + std::to_string(answer));
            model.LoadSet(index);
            break;
        }
        case 3:
        {
            if (model.set < 0)
                return true;
            const int box = b % BoxCount(model.set);
            const float* at3 = model.set == 0 ? kContentLateYard : kContentLateGates[box];
            step = "the hero steps into box " + std::to_string(box) + " of " + kSets[model.set];
            char line[200];
            std::snprintf(line, sizeof line, "scenaric.SetPosition(scenaric.GetHeroPyActor(), vertex(%.1f, 0.0, %.1f))",
                          at3[0], at3[1]);
            Script(line);
            fuzzgame::Frames(2);
            std::snprintf(line, sizeof line, "scenaric.SetPosition(scenaric.GetHeroPyActor(), vertex(%.1f, 0.0, %.1f))",
                          0.0, -600.0);
            Script(line);
            std::vector<int>& flags = model.sets[model.set];
            if (flags[size_t(box)])
            {
                if (OneShot(model.set, box))
                    flags[size_t(box)] = 0;
                // The box's line finds the sentry by his name: the first of it in the world.
                Instance* sentry = model.First(0);
                if (model.set == 0 && sentry && sentry->active)
                {
                    sentry->behaviour = "post";
                    sentry->x = kSpots[kPost].x, sentry->z = kSpots[kPost].z, sentry->inScene = true;
                }
            }
            break;
        }
        case 4:
        {
            const std::string name = kMarks[b % 3];
            MarkState* mark = model.Mark(name);
            if (!mark)
                return true;
            step = "UseRespawnMark " + name;
            mark->lastUse = Clock();
            Script("mark.UseRespawnMark('" + name + "', 0)");
            if (!mark->unlimited)
                --mark->uses;
            break;
        }
        case 5:
        {
            const std::string name = kMarks[b % 3];
            MarkState* mark = model.Mark(name);
            if (!mark)
                return true;
            const int held = (b >> 2) & 1;
            step = std::string(held ? "hold " : "free ") + name;
            Command("SetMarkLock 0 " + std::to_string(held ? 0 : 1) + " " + name);
            mark->held = held;
            break;
        }
        case 6:
        {
            if ((b >> 7) & 1)
                return MakeBoth();
            const int kept = b % 3;
            const int spot = (b >> 2) % 4;
            const std::string behaviour = (b >> 4) & 1 ? "post" : "idle";
            if ((b >> 1) & 1)
                return Line(kept, spot, behaviour, (b >> 6) & 1, (b >> 5) & 1, false);
            // The level's script makes him (also when one of his name stands), kept its way.
            step = std::string("Sentry('") + kActors[kept] + "')";
            Script(step);
            model.Make(kept, kMade, "", 1, -1, false);
            fuzzgame::Frames(kSettle);
            model.Came();
            Note(step);
            Check("after " + step);
            return true;
        }
        case 7:
        {
            Instance* a = Target(who, b);
            if (!a)
                return true;
            const int spot = (b >> 2) % 4;
            char line[200];
            std::snprintf(line, sizeof line, "scenaric.SetPosition(%s, vertex(%.1f, 0.0, %.1f))", Object(*a).c_str(),
                          kSpots[spot].x, kSpots[spot].z);
            Script(line);
            step = "move " + Name(*a) + " to " + std::to_string(spot);
            a->x = kSpots[spot].x, a->z = kSpots[spot].z, a->inScene = true;
            break;
        }
        case 8:
        {
            Instance* a = Target(who, b);
            if (!a)
                return true;
            const char* const behaviours[] = {"idle", "post", "watch"};
            const std::string behaviour = behaviours[(b >> 2) % 3];
            Script(Object(*a) + ".main('" + behaviour + "')");
            step = Name(*a) + ".main('" + behaviour + "')";
            model.Behave(*a, behaviour);
            break;
        }
        case 9:
        {
            // The level takes the actor its slot holds out of play, or puts him back.
            Instance* a = model.InSlot(who);
            if (!a)
                return true;
            const int32_t active = (b >> 2) & 1;
            step = "SetActorState 0 " + std::to_string(active ? 2 : 1) + " " + std::to_string(kActorSlots[who]);
            Command(step);
            if (!active && a->active)
            {
                a->slotX = a->x, a->slotZ = a->z;
                a->active = 0;
                a->inScene = false;
            }
            else if (active && !a->active)
            {
                a->active = 1;
                a->inScene = true;
                a->x = a->slotX, a->z = a->slotZ;
            }
            break;
        }
        case 10:
        case 11:
        {
            Instance* a = Target(who, b);
            if (!a)
                return true;
            Script(op == 10 ? "scenaric.SetHitPoints(" + Object(*a) + ", 0)\n" + Object(*a) + ".delete()"
                            : Object(*a) + ".delete()");
            step = (op == 10 ? "kill " : "delete ") + Name(*a);
            model.Kill(a->serial);
            break;
        }
        case 12:
        {
            const int32_t slot = kEffectSlots[b & 1];
            const int32_t running = (b >> 1) & 1;
            if (model.effects.count(slot))
            {
                step = "FXModifier 0 " + std::to_string(running ? 0 : 1) + " " + std::to_string(slot);
                Command(step);
                model.effects[slot] = running;
            }
            else
            {
                step = PlayEffect(slot, running);
                Command(step);
                model.Effect(slot, running);
            }
            break;
        }
        case 16:
        case 17:
        {
            if (!phasePending)
                return true;
            Script("_fzr_phase.seconds = 0");
            Phase();
            return true;
        }
        case 13:
        {
            const int action = b % 2;
            step = std::string("LaunchObjectiveSuccess('") + kActors[action] + "')";
            Script("scenaric." + step);
            if (!(model.done[0] && model.done[1]))
                model.done[action] = 1;
            break;
        }
        case 14:
        case 15:
        {
            // Ways in: the return twice as often as the others; the later phase held back for play before it; the
            // way the level keeps what it makes in the entry.
            if (entries >= kMaxEntries)
                return true;
            const Way ways[] = {Way::kRetry, Way::kContinue, Way::kReturn, Way::kFirst, Way::kReturn, Way::kReturn};
            Enter(ways[b % (op == 14 ? 4 : 6)], (b >> 3) & 1, Keep((b >> 4) & 3));
            return true;
        }
        case 18:
        {
            // From now on the level keeps what its script makes another way.
            KeepBy(Keep(b % 4));
            step = std::string("the level keeps its actors by ") + kKeepNames[b % 4];
            break;
        }
        case 19:
        {
            // The hero takes the actor as an item, and the level deletes him from the world: the item holds him.
            Instance* a = Target(who, b);
            if (!a)
                return true;
            Script("_fzr_take(" + Object(*a) + ")");
            step = "the hero takes " + Name(*a);
            model.Kill(a->serial);
            break;
        }
        case 20:
        {
            // A line makes a walker, who is not kept with the sector, under a kept name.
            const std::string behaviour = (b >> 4) & 1 ? "post" : "idle";
            return Line(who, (b >> 2) % 4, behaviour, (b >> 6) & 1, (b >> 5) & 1, true);
        }
        }
        fuzzgame::Frames(kSettle);
        Note(step);
        Check("after " + step);
        return true;
    }

    /// The two kept guards made in one line: the record's pass takes them together, one's behaviour loading data
    /// while the other waits for his.
    bool MakeBoth()
    {
        const std::string step = "Sentry('KEPT1')\nSentry('KEPT2')";
        Script(step);
        fuzzgame::Frames(kSettle);
        for (int who = 1; who < kActorCount; ++who)
            model.Make(who, kMade, "", 1, -1, false);
        model.Came();
        Note("Sentry('KEPT1');Sentry('KEPT2')");
        Check("after both kept guards made");
        return true;
    }

    void Play(const uint8_t* data, size_t size)
    {
        size_t at = 0;
        auto next = [&] { return at < size ? data[at++] : uint8_t(0); };
        const uint8_t a = next(), b = next();
        StartPlan(a, b);
        GameProfile* profile = Profile();
        model.difficulty = profile ? profile->missionTable.words[MissionTable::kDifficulty] : 0;
        Note("the level's start adds: " + std::to_string(a) + " " + std::to_string(b));
        model.nextSerial = model.firstSerial = int32_t(Int("_fzr_next[0]"));
        Enter(Way::kFirst, false, Keep((b >> 5) & 3));
        for (int step = 0; step < kMaxSteps && Step(data, size, at); ++step)
        {
        }
        // The last word: the sector left and found again as the record keeps it.
        Enter(Way::kReturn);
    }
};

// ---- Seeds and the target ---------------------------------------------------------------------------------

/// The input a seed of the random generator makes: bytes the steps read.
std::string RandomInput(uint32_t seed, size_t size)
{
    std::mt19937 random(seed);
    std::string bytes;
    for (size_t i = 0; i < size; ++i)
        bytes += char(random() & 0xFF);
    return bytes;
}

fuzzgame::Inputs Seeds()
{
    Ready();
    fuzzgame::Inputs seeds;
    // The faults the record had, each played once: a sentry the later phase makes killed and removed, then
    // the return; two databases' respawn marks of one name, each spent, then the return; the sentry made
    // again by the record and told of his objective as the entry begins, loading the data.
    // (Each step is two bytes: what, then its argument; 15 with 2 is the leave and the return.)
    seeds.emplace_back("gone", std::string{0, 0, 11, 0, 15, 2, 0, 4, 15, 2});
    seeds.emplace_back("databases", std::string{0, 0, 4, 0, 1, 1, 4, 0, 0, 8, 15, 2, 1, 0, 1, 1});
    seeds.emplace_back("told", std::string{0, 0, 15, 2, 15, 0});
    // The sentry deleted and made again by a command line in his slot, taken out of play, left: the later
    // phase makes him inactive on the return. The boxes of both sets spent on the way.
    seeds.emplace_back("inactive", std::string{0, 0, 11, 0, 6, 0x03, 9, 0, 3, 0, 2, 1, 3, 0, 3, 1, 15, 2, 9, 4, 15, 0});
    // A kept guard the level's start makes, deleted: the return's restore deletes him again.
    seeds.emplace_back("gone at the start", std::string{16, 0, 11, 1, 15, 2});
    // The sentry moved after the return's record reached him, then another kept guard comes: the record is
    // given once per entry and name.
    seeds.emplace_back("once", std::string{0, 0, 15, 2, 7, 8, 6, 1});
    // The start lights one effect and puts out the other; play turns both over; the return.
    seeds.emplace_back("effects", std::string{0, 0x07, 12, 0, 12, 3, 15, 2});
    // An effect lit later and put out; a return that never lights it, and one that does.
    seeds.emplace_back("effects later", std::string{0, 0, 12, 2, 12, 0, 15, 2, 15, 2, 12, 2});
    // Both kept guards made, the second given a behaviour that loads data, the first deleted; on the return the
    // restore makes the second, and both are made again in one line: the record's pass deletes the first again
    // and gives the second his behaviour, whose load tells nobody before the pass ends.
    seeds.emplace_back("told in a pass", std::string{0, 0, 6, char(0x80), 8, 8, 11, 1, 15, 2, 6, char(0x80)});
    // (The "told" seed above: the return's sentry, the restore's copy told as the entry begins and the phase's
    // own that replaces him told too, each actor once.) With the level setting its told actors up, their
    // behaviour is the telling's.
    seeds.emplace_back("told sets up", std::string{0, 0x10, 15, 2, 13, 1, 15, 2});
    // The return's phase held back: the copy of the sentry killed before it; the phase's stays dead.
    seeds.emplace_back("killed before the phase", std::string{0, 0, 15, 10, 11, 0, 16, 0});
    // A return whose record never named the first kept guard: a command line makes him on his post, and he has
    // his behaviour; killed, a timer's line makes him again inside the world's frame, on his post again.
    seeds.emplace_back("line after the entry", std::string{0, 0, 15, 2, 6, 82, 11, 1, 6, 115});
    // The second kept guard made and killed, two returns that never make him, then made: gone still.
    seeds.emplace_back("gone twice", std::string{0, 0, 6, 5, 11, 2, 15, 2, 15, 2, 6, 5});
    // A mark used before and after the return, its database let go and loaded again: the record once.
    seeds.emplace_back("mark given once", std::string{0, 0, 4, 0, 15, 2, 4, 0, 1, 1, 1, 0});
    // A gate spent, the yard's set current at the leave; on the return the gates' set loaded: still spent.
    seeds.emplace_back("another set's flags", std::string{0, 0, 2, 1, 3, 0, 2, 0, 15, 2, 2, 1});
    // One name made twice: a creation line makes the sentry before the held-back phase, which makes him again; both
    // stand, the line's in his slot.
    seeds.emplace_back("one name made twice", std::string{0, 0, 14, 8, 6, 0x42, 16, 0});
    // The level keeps its actors by the storing call, then returns keeping them by it, by a list, by none: the
    // phase's sentry takes over from the restore's copy each time.
    seeds.emplace_back("kept each way", std::string{0, 0x20, 15, 16, 15, 0x22, 15, 0x32});
    // The return's phase held back and the restore's copy of the sentry taken by the hero (the item holds him out
    // of the world): the phase's sentry is gone again with him, and the next one the level makes is told.
    seeds.emplace_back("taken before the phase", std::string{0, 0, 15, 8, 19, 0, 16, 0, 6, 0});
    // The same copy taken, then a creation line makes the sentry: the name still holds the copy the hero carries, and
    // the line is refused.
    seeds.emplace_back("a line for a taken copy", std::string{0, 0, 15, 8, 19, 0, 6, 0x42, 16, 0});
    // The first kept guard deleted; on the return a line makes a walker, no kept guard, under his name: the walker
    // has the line's behaviour.
    seeds.emplace_back("a walker under a gone name", std::string{0, 0, 6, 1, 11, 1, 15, 2, 20, 0x52});
    // A line makes the first kept guard in his slot, he walks off and the level takes him out of play; on the return
    // the line makes him again in place of the copy, and put back by his slot he stands where he was taken out.
    seeds.emplace_back("taken out by his slot", std::string{0, 0, 6, 0x5b, 7, 13, 9, 1, 15, 8, 6, 0x5b, 9, 4});
    // Sequences drawn by a fixed random generator.
    for (uint32_t seed = 1; seed <= 8; ++seed)
        seeds.emplace_back("random" + std::to_string(seed), RandomInput(seed, 64));
    return seeds;
}

void RunInput(const uint8_t* data, size_t size)
{
    Ready();
    if (!fuzzgame::Playing())
    {
        fuzzgame::ForgetCounts();
        fuzzgame::Retry();
    }
    Harness harness;
    harness.Play(data, size);
}
} // namespace

fuzzgame::Target fuzzgame::RecordTarget()
{
    return {"record", true, Seeds, RunInput, true};
}
