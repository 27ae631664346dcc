// The objectives' model check: the game plays the test sectors' plain second sector (W1L1S02) and the late
// sector (W1L1S03) with a mission of the harness's own (objectives in both and in the first sector, one written
// inactive, ones waiting for objectives written before and after them, a mark only the late sector's own data
// hold, an action naming an actor), and the input chooses a sequence of what the level's scripts and the player
// do: switch objectives on and report actions done with the scenario command (SetObjective, each mode), report
// deeds by name (LaunchObjectiveSuccess), step into boxes whose actions run those lines, load scenario data,
// open the map, and the ways in (a sector launched, the other or the same: a sector change or a return; the
// pause menu's Retry; game over's Continue). Beside the game a small model keeps each objective's lifecycle; after
// each step the game is held to it as the player sees it: a marker stands in the level's scene, playing, at its
// mark's place exactly for each active action still to do of the current sector's objectives, and no other
// marker is in the scene or plays; what is done stays done (until a checkpoint's way in rolls the mission back to
// the entry's); the map marks the open and the done objectives and shows the done ones finished; the head-up
// display shows the messages of what the step completed and nothing else; the console answers each line as the
// model expects.
#include "fuzzgame.h"

#include "boardcontroltheme_ingame.h"
#include "eventboxwriter.h"
#include "gameprofile.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "gamestatemap.h"
#include "hbclock.h"
#include "hbcommand.h"
#include "hbresource.h"
#include "latesector.h"
#include "levelcontent.h"
#include "mapview.h"
#include "missionmanager.h"
#include "missionwriter.h"
#include "objective.h"
#include "scriptworldmanager.h"
#include "tsmarksystem.h"
#include "w2dlistgraphiccontainer.h"
#include "w2dtextgraphicitem.h"
#include "w3dframe.h"
#include "w3dnode.h"
#include "win32keyboard.h"
#include "win32testhooks.h"
#include "wscene.h"

#include <Python.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
// ---- The mission and the places --------------------------------------------------------------------------

constexpr const char* kSectors[] = {"W1L1S02", "W1L1S03"};
constexpr const char* kFirstSector = "W1L1S01";
constexpr const char* kMissionId = "FZO_MISSION_SCR";
constexpr const char* kBoxesId = "FZO_BOXES_YB";
constexpr int kMaxSteps = 40;
/// Ways in an input may take (each a whole entry, the costliest step).
constexpr int kMaxEntries = 6;

/// The scenario data a script may load: the level's (which every sector loads) and the late sector's own.
constexpr const char* kDatabases[] = {"W1L1_SCE", "W1L1S03_SCE"};

struct MarkPlace
{
    const char* name;
    int database;
    float x, z;
};
/// The marks the mission names, where each database holds them (on the ground).
const MarkPlace kMarks[] = {
    {"MK_HERO_START01", 0, kLevelHeroStart[0], kLevelHeroStart[2]},
    {"MK_OBJECTIVE01", 0, kLevelObjective[0], kLevelObjective[2]},
    {"MK_DOOR01", 0, kLevelDoorHinge[0], kLevelDoorHinge[2]},
    {"MK_PATROL01", 0, kLevelPatrol[0][0], kLevelPatrol[0][1]},
    {"MK_PATROL02", 0, kLevelPatrol[1][0], kLevelPatrol[1][1]},
    {"MK_PATROL03", 0, kLevelPatrol[2][0], kLevelPatrol[2][1]},
    {"MK_PATROL04", 0, kLevelPatrol[3][0], kLevelPatrol[3][1]},
    {"MK_RESPAWN03", 1, kContentLateRespawns[1].at[0], kContentLateRespawns[1].at[1]},
};

struct ActionSpec
{
    int slot;
    const char* mark;
    const char* actor;
    const char* message;
};
struct ObjectiveSpec
{
    int id;
    const char* sector;
    bool active;
    std::vector<int> needed;
    std::vector<ActionSpec> actions;
    const char* completion;
};

/// Objectives 0 to 7 (ids as slots): 0 and 1 open, in the second and the late sector (1's second place only the
/// late sector's own data hold); 2 written inactive (only a script opens it), its second action an actor's (no
/// marker; nobody of the name is there); 3, in the late sector, waits for 5, written after it; 4 lies in the first
/// sector, never entered here; 5 waits for 0 and 4; 6 waits for 2 and 3; 7 is written open but waits for 6, which
/// closes it.
const std::vector<ObjectiveSpec>& Mission()
{
    static const std::vector<ObjectiveSpec> mission = {
        {0,
         kSectors[0],
         true,
         {},
         {{0, "MK_PATROL01", "", "TX_WEP_KNIFE_NAME_TXT"}, {1, "MK_PATROL02", "", ""}},
         "TX_W1L1S01_OBJECTIVE_1_DONE_TXT"},
        {1,
         kSectors[1],
         true,
         {},
         {{0, "MK_PATROL03", "", "TX_WEP_MAUSER_NAME_TXT"}, {1, "MK_RESPAWN03", "", "TX_WEP_MG42_NAME_TXT"}},
         "TX_W1L1S01_OBJECTIVE_2_DONE_TXT"},
        {2,
         kSectors[0],
         false,
         {},
         {{0, "MK_DOOR01", "", "TX_WEP_MP40_NAME_TXT"}, {2, "", "OFFICER", "TX_WEP_PANZER_NAME_TXT"}},
         ""},
        {3, kSectors[1], true, {5}, {{0, "MK_PATROL04", "", "TX_WEP_THOMPSON_NAME_TXT"}}, "TX_W1L1S01_OBJECTIVE_1_DONE_TXT"},
        {4, kFirstSector, true, {}, {{0, "MK_OBJECTIVE01", "", "TX_WEP_COLT_NAME_TXT"}}, ""},
        {5, kSectors[0], true, {0, 4}, {{0, "MK_HERO_START01", "", ""}}, "TX_W1L1S01_OBJECTIVE_2_DONE_TXT"},
        {6, kSectors[1], false, {2, 3}, {{0, "MK_OBJECTIVE01", "", "TX_WEP_GARAND_NAME_TXT"}}, ""},
        {7, kSectors[0], true, {6}, {{0, "MK_PATROL04", "", "TX_WEP_KNIFE_NAME_TXT"}}, "TX_W1L1S01_OBJECTIVE_1_DONE_TXT"},
    };
    return mission;
}
constexpr int kObjectiveCount = 8;

std::string MissionFile()
{
    MissionDescription mission;
    mission.number = 1;
    mission.title = "TX_MISSION1_TITLE_TXT";
    mission.signaletic = "id_signaletic_1";
    for (const ObjectiveSpec& spec : Mission())
    {
        MissionObjectiveEntry objective;
        objective.id = spec.id;
        objective.sector = spec.sector;
        objective.active = spec.active;
        objective.description = "TX_W1L1S01_OBJECTIVE_1_TXT";
        objective.completion = spec.completion;
        objective.needed = spec.needed;
        for (const ActionSpec& action : spec.actions)
            objective.actions.push_back({action.slot, action.mark, action.actor, *action.actor ? "hold" : "",
                                         action.message});
        mission.objectives.push_back(objective);
    }
    return MissionWriter::Write(mission);
}

/// The boxes the harness's set holds, south of the yard, each run at every entering by the hero alone: the lines
/// a level's boxes run (one box runs two, in its order).
struct BoxSpec
{
    float x, z;
    std::vector<const char*> lines;
};
const std::vector<BoxSpec>& Boxes()
{
    static const std::vector<BoxSpec> boxes = {
        {-900.0f, -900.0f, {"SetObjective 0 1 2"}},
        {-650.0f, -900.0f, {"SetObjective 0 1 1"}},
        {-400.0f, -900.0f, {"SetObjective 0 0 0 1"}},
        {400.0f, -900.0f, {"SetObjective 0 1 3"}},
        {650.0f, -900.0f, {"SetObjective 0 0 1 0", "SetObjective 0 1 1"}},
    };
    return boxes;
}
constexpr float kBoxHalf = 60.0f;
/// Where the hero stands between boxes: his start.
constexpr float kOut[2] = {kLevelHeroStart[0], kLevelHeroStart[2]};

std::string BoxBytes()
{
    std::vector<EBoxEntry> entries;
    for (const BoxSpec& spec : Boxes())
    {
        EBoxEntry box;
        box.centre[0] = spec.x, box.centre[1] = 100.0f, box.centre[2] = spec.z;
        box.size[0] = 2.0f * kBoxHalf, box.size[1] = 200.0f, box.size[2] = 2.0f * kBoxHalf;
        box.mode = 0x02;
        box.conditions = {EBoxKinds::Named("EBXACTNAMECOND", 1, "Hero")};
        for (const char* line : spec.lines)
            box.actions.push_back(EBoxKinds::Command(0.0f, line));
        entries.push_back(box);
    }
    const std::vector<uint8_t> bytes = EventBoxWriter::Bytes(entries);
    return std::string(bytes.begin(), bytes.end());
}

/// The names a script reports deeds by: the mission's marks, its actor, and a name nothing has.
const std::vector<std::string>& DeedNames()
{
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> all;
        for (const MarkPlace& mark : kMarks)
            all.push_back(mark.name);
        all.push_back("OFFICER");
        all.push_back("NOBODY");
        return all;
    }();
    return names;
}

// ---- The model -------------------------------------------------------------------------------------------

struct ActionModel
{
    int slot = 0;
    std::string mark, actor, message;
    bool marker = false;
    int active = 0;
    int done = 0;
    float point[3] = {};
};

struct ObjectiveModel
{
    int id = 0;
    std::string sector;
    int active = 0;
    int done = 0;
    std::vector<std::pair<int, int>> needed; ///< {id, satisfied}
    std::vector<ActionModel> actions;
    std::string completion;
};

enum class Way
{
    kLaunch,
    kRetry,
    kContinue,
};

struct Model
{
    std::vector<ObjectiveModel> objectives;
    /// The sector entered last, the scenario data the script holds (-1 none), the entry's snapshot of every
    /// action's {active, done}, and the texts the step showed, in order.
    std::string sector;
    int data = -1;
    std::vector<std::pair<int, int>> snapshot;
    std::vector<std::string> texts;

    static bool Find(const std::string& mark, int data, float out[3])
    {
        for (const MarkPlace& place : kMarks)
            if (place.database == data && mark == place.name)
            {
                out[0] = place.x, out[1] = 0.0f, out[2] = place.z;
                return true;
            }
        return false;
    }

    /// The action's point read again from the data held; an unknown mark leaves it.
    void Read(ActionModel& action) const
    {
        float at[3];
        if (!action.mark.empty() && Find(action.mark, data, at))
            std::copy(at, at + 3, action.point);
    }

    /// The mission file run, the level's data held.
    void Build()
    {
        objectives.clear();
        data = 0;
        for (const ObjectiveSpec& spec : Mission())
        {
            ObjectiveModel objective;
            objective.id = spec.id;
            objective.sector = spec.sector;
            objective.active = spec.active && spec.needed.empty();
            for (int id : spec.needed)
                objective.needed.push_back({id, 0});
            objective.completion = spec.completion;
            for (const ActionSpec& a : spec.actions)
            {
                ActionModel action;
                action.slot = a.slot;
                action.mark = a.mark;
                action.actor = a.actor;
                action.message = a.message;
                action.marker = action.actor.empty();
                action.active = objective.active;
                Read(action);
                objective.actions.push_back(action);
            }
            objectives.push_back(objective);
        }
    }

    ObjectiveModel* At(int id) { return id >= 0 && id < int(objectives.size()) ? &objectives[size_t(id)] : nullptr; }

    void Show(const std::string& text)
    {
        if (!text.empty())
            texts.push_back(text);
    }

    /// Opened: done stays done; otherwise active, every action still to do too.
    static void Open(ObjectiveModel& objective)
    {
        if (objective.done)
            return;
        objective.active = 1;
        for (ActionModel& action : objective.actions)
            if (!action.done)
                action.active = 1;
    }

    /// The mission manager's answer: 0 done, 1 not active, 2 no such action, 3 no such objective.
    int Complete(int id, int slot)
    {
        ObjectiveModel* objective = At(id);
        if (!objective)
            return 3;
        if (!objective->active)
            return 1;
        ActionModel* action = nullptr;
        for (ActionModel& candidate : objective->actions)
            if (candidate.slot == slot)
                action = &candidate;
        if (!action)
            return 2;
        if (action->done)
            return 0;
        action->done = 1;
        action->active = 0;
        Show(action->message);
        objective->done = 1;
        for (const ActionModel& other : objective->actions)
            if (!other.done)
                objective->done = 0;
        if (!objective->done)
            return 0;
        Show(objective->completion);
        objective->active = 0;
        for (ObjectiveModel& waiting : objectives)
        {
            if (waiting.done || waiting.active || waiting.needed.empty() || waiting.id == id)
                continue;
            for (auto& [needed, satisfied] : waiting.needed)
                if (needed == id && !satisfied)
                {
                    satisfied = 1;
                    break;
                }
            bool all = true;
            for (const auto& [needed, satisfied] : waiting.needed)
                all = all && satisfied;
            if (all)
                Open(waiting);
        }
        return 0;
    }

    /// A deed reported by name: the first action of the current sector's objectives that name it.
    void Deed(const std::string& name)
    {
        for (ObjectiveModel& objective : objectives)
        {
            if (objective.sector != sector)
                continue;
            for (const ActionModel& action : objective.actions)
                if ((action.actor.empty() ? action.mark : action.actor) == name)
                {
                    Complete(objective.id, action.slot);
                    return;
                }
        }
    }

    /// Data loaded in play: the current sector's actions read their points again.
    void DataLoaded(int database)
    {
        data = database;
        for (ObjectiveModel& objective : objectives)
            if (objective.sector == sector)
                for (ActionModel& action : objective.actions)
                    Read(action);
    }

    /// An entry into the sector: a checkpoint's way in rolls the mission back to the last entry's snapshot (the
    /// objectives recomputed from their actions, those still closed waiting for what is done then); the sector's
    /// level holds its data at the entry (the late sector's come a second later); its actions read their points.
    void Enter(const std::string& into, Way way, const std::string& start)
    {
        // The level's start runs its line, the entered sector's (the profile's) for a deed, before the roll-back.
        if (!start.empty())
        {
            const std::string was = sector;
            sector = into;
            if (start.rfind("SetObjective", 0) == 0)
                Line(start);
            else
                Deed(start.substr(start.find('\'') + 1, start.rfind('\'') - start.find('\'') - 1));
            sector = was;
        }
        if (way != Way::kLaunch)
        {
            size_t at = 0;
            for (ObjectiveModel& objective : objectives)
                for (ActionModel& action : objective.actions)
                {
                    action.active = snapshot[at].first;
                    action.done = snapshot[at].second;
                    ++at;
                }
            std::vector<int> done;
            for (ObjectiveModel& objective : objectives)
            {
                objective.done = 1;
                objective.active = 1;
                for (const ActionModel& action : objective.actions)
                    if (!action.done)
                    {
                        objective.done = 0;
                        objective.active = objective.active && action.active;
                    }
                if (objective.done)
                {
                    objective.active = 0;
                    done.push_back(objective.id);
                }
            }
            for (ObjectiveModel& objective : objectives)
                if (!objective.done && !objective.active)
                    for (auto& [needed, satisfied] : objective.needed)
                        satisfied = std::find(done.begin(), done.end(), needed) != done.end() ? 1 : 0;
        }
        sector = into;
        data = into == kSectors[0] ? 0 : -1;
        snapshot.clear();
        for (ObjectiveModel& objective : objectives)
            for (ActionModel& action : objective.actions)
            {
                snapshot.push_back({action.active, action.done});
                if (objective.sector == sector)
                    Read(action);
            }
    }

    /// A SetObjective line: the manager's part; the console's answer (0 done, 1 failed: no such objective or
    /// action).
    int Line(const std::string& line)
    {
        int form = 0, mode = 0, objective = 0, action = 0;
        const int read = std::sscanf(line.c_str(), "SetObjective %d %d %d %d", &form, &mode, &objective, &action);
        if (read >= 4 && mode == 0)
        {
            const int result = Complete(objective, action);
            return result == 2 || result == 3 ? HbCommandManager::kFailed : HbCommandManager::kDone;
        }
        ObjectiveModel* target = At(objective);
        if (!target)
            return HbCommandManager::kFailed;
        Open(*target);
        return HbCommandManager::kDone;
    }

    /// Whether the player should see the action's marker: an active action still to do of the current sector.
    bool Shown(const ObjectiveModel& objective, const ActionModel& action) const
    {
        return action.marker && action.active && !action.done && objective.sector == sector;
    }
};

// ---- The harness's side of the game -----------------------------------------------------------------------

[[noreturn]] void Fail(const std::string& why)
{
    fuzzgame::Fail("objectives: " + why);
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

/// The console's answer to the line (0 done, 1 failed, 2 unknown).
int Command(const std::string& line)
{
    HbCommandManager* commands = HbCommandManager::Instance();
    return commands ? commands->ExecuteLine(line.c_str()) : 2;
}

GameProfile* Profile()
{
    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    return state ? state->GetProfile() : nullptr;
}

BoardControlTheme_InGame* Display()
{
    return BoardControlTheme_InGame::Find();
}

std::string HeldData()
{
    TsMarkSystem* system = TsGetMarkSystem();
    return system && system->GetDatabase() ? system->GetIdentifier() : std::string();
}

// Defined once in the game's interpreter: the second and the late sector's starts run the input's start line
// after their own, at every entry (before the entry's roll-back and its walk over the markers).
constexpr const char* kDriver = R"PY(
import scenaric
_fzo_start = []
if '_fzo_set_begin_end' not in globals():
    _fzo_set_begin_end = scenaric.SetBeginEnd
def _fzo_begin_end(begin, end):
    def _fzo_begin(*args):
        begin(*args)
        sector = scenaric.GetSectorID()
        if sector is None or sector[2] not in ('S02', 'S03'):
            return
        for line in _fzo_start:
            exec(line, globals())
    _fzo_set_begin_end(_fzo_begin, end)
scenaric.SetBeginEnd = _fzo_begin_end
)PY";

/// The console line, as a script's command file runs it: 1 when it was done.
PyObject* CommandLine(PyObject*, PyObject* args)
{
    const char* line = nullptr;
    if (!PyArg_ParseTuple(args, "s:_fzo_command", &line))
        return nullptr;
    HbCommandManager* commands = HbCommandManager::Instance();
    return PyLong_FromLong(commands && commands->ExecuteLine(line) == HbCommandManager::kDone ? 1 : 0);
}
PyMethodDef gCommandDef = {"_fzo_command", CommandLine, METH_VARARGS, nullptr};

/// What the sectors' starts may run (none, SetObjective in each mode, a deed).
const char* const kStartLines[] = {nullptr,
                                   "SetObjective 0 1 1",
                                   "SetObjective 0 1 2",
                                   "SetObjective 0 0 0 0",
                                   "SetObjective 0 1 0",
                                   "SetObjective 0 0 1 0",
                                   "LaunchObjectiveSuccess('MK_PATROL03')",
                                   "LaunchObjectiveSuccess('MK_DOOR01')"};

bool gReady = false;

void Ready()
{
    if (gReady)
        return;
    gReady = true;
    const std::string mission = fuzzgame::ScratchFolder() + "/objectives.scr";
    const std::string boxes = fuzzgame::ScratchFolder() + "/objectives.yb";
    if (!fuzzgame::WriteFile(mission, MissionFile()) || !fuzzgame::WriteFile(boxes, BoxBytes()))
        Fail("the mission and the boxes could not be written");
    HbResourceManager::Instance()->AddPath(kMissionId, mission.c_str());
    HbResourceManager::Instance()->AddPath(kBoxesId, boxes.c_str());
    Script(kDriver);
    PyObject* command = PyCFunction_New(&gCommandDef, nullptr);
    PyObject* main = PyImport_AddModule("__main__");
    if (!command || !main || PyObject_SetAttrString(main, "_fzo_command", command) != 0)
        Fail("the driver's command function could not be defined");
    Py_DECREF(command);
}

struct Harness
{
    Model model;
    std::vector<std::string> steps;
    int entries = 0;
    /// The line the sectors' starts run at every entry (empty: none).
    std::string start;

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
            std::printf("objectives: %s\n", step.c_str());
            std::fflush(stdout);
        }
    }

    std::string Name(const ObjectiveModel& objective, const ActionModel& action) const
    {
        return "objective " + std::to_string(objective.id) + " action " + std::to_string(action.slot) + " (" +
               (action.actor.empty() ? action.mark : action.actor) + ")";
    }

    /// What a map view shows of the objectives, held to the model: each objective's entry, finished when done;
    /// each action's marker on the map, shown for the open and the done ones.
    void CheckMap(const MapView& view, const std::string& at)
    {
        if (view.GetEntryCount() != kObjectiveCount)
            Mismatch("the map lists " + std::to_string(view.GetEntryCount()) + " objectives" + at);
        for (int32_t e = 0; e < view.GetEntryCount(); ++e)
            if (view.GetEntry(e).finished != model.objectives[size_t(e)].done)
                Mismatch("the map shows objective " + std::to_string(e) +
                         (view.GetEntry(e).finished ? " finished" : " not finished") + at);
        int32_t m = 0;
        for (const ObjectiveModel& objective : model.objectives)
            for (const ActionModel& action : objective.actions)
            {
                if (m >= view.GetMarkerCount())
                    Mismatch("the map has " + std::to_string(view.GetMarkerCount()) + " markers" + at);
                const MapView::Marker& marker = view.GetMarker(m++);
                const int expected = objective.active || objective.done ? 1 : 0;
                if (marker.entry != objective.id || marker.visible != expected)
                    Mismatch("the map's marker of " + Name(objective, action) + (marker.visible ? " shown" : " hidden") +
                             "; the model: " + (expected ? "shown" : "hidden") + at);
            }
    }

    /// The game held to the model, as the player sees it.
    void Check(const std::string& when, bool messages = true)
    {
        const std::string at = " (" + when + ")";
        GameProfile* profile = Profile();
        if (!profile || profile->sectorId != model.sector)
            Mismatch("the stage plays " + (profile ? profile->sectorId : std::string("nothing")) + at);
        MissionManager& missions = profile->GetMissions();
        ScriptWorldManager* world = ScriptWorldManager::Instance();
        WScene* scene = world ? world->GetScene() : nullptr;
        W3dNode* root = scene && scene->GetLevel() ? scene->GetRoot() : nullptr;
        if (!root)
            Mismatch("no level" + at);
        for (const ObjectiveModel& objective : model.objectives)
        {
            const ::Objective* game = missions.GetObjective(objective.id);
            if (!game)
                Mismatch("no objective " + std::to_string(objective.id) + at);
            if (game->IsDone() != objective.done || game->IsActive() != objective.active)
                Mismatch("objective " + std::to_string(objective.id) + ": active " + std::to_string(game->IsActive()) +
                         " done " + std::to_string(game->IsDone()) + "; the model: active " +
                         std::to_string(objective.active) + " done " + std::to_string(objective.done) + at);
            for (const ActionModel& action : objective.actions)
            {
                const ObjectiveAction* entry = game->GetAction(action.slot);
                if (!entry || entry->mDone != action.done)
                    Mismatch(Name(objective, action) + ": done " + std::to_string(entry ? entry->mDone : -1) +
                             "; the model: " + std::to_string(action.done) + at);
                const MissionMarker* marker = entry->GetMarker();
                if ((marker != nullptr) != action.marker)
                    Mismatch(Name(objective, action) + (marker ? " has a marker" : " has no marker") + at);
                if (!marker)
                    continue;
                // What the player sees: its node in the level's scene, its effect emitting, where it stands.
                auto* node = HbCastTo<W3dNode>(marker->GetNode());
                const bool inScene = node && node->GetParent() == root;
                const bool playing = marker->IsPlaying() != 0;
                const bool shown = model.Shown(objective, action);
                const Vector* place = node ? node->GetWorldPosition() : nullptr;
                bool placed = true;
                if (shown && inScene && place)
                    placed = std::fabs(place->x - action.point[0]) < 0.5f && std::fabs(place->y - action.point[1]) < 0.5f &&
                             std::fabs(place->z - action.point[2]) < 0.5f;
                if (inScene != shown || playing != shown || !placed)
                {
                    char text[256];
                    std::snprintf(text, sizeof text, "%s: marker %s, %s, at %.0f %.0f %.0f; the model: %s at %.0f %.0f %.0f",
                                  Name(objective, action).c_str(), inScene ? "in the level" : "out of the level",
                                  playing ? "playing" : "silent", place ? place->x : 0.0f, place ? place->y : 0.0f,
                                  place ? place->z : 0.0f, shown ? "shown" : "hidden", action.point[0], action.point[1],
                                  action.point[2]);
                    Mismatch(text + at);
                }
            }
        }
        // The map a player opens now.
        {
            MapView view;
            view.Build(&missions);
            view.Refresh(&missions);
            CheckMap(view, at);
        }
        if (messages)
            CheckMessage(at);
    }

    /// The display: the last message of what was done since its messages were cleared, or none.
    void CheckMessage(const std::string& at)
    {
        BoardControlTheme_InGame* display = Display();
        W2dTimedListGraphicContainer* list = display ? display->GetMessageList() : nullptr;
        const int32_t count = list ? list->GetChildCount() : 0;
        std::string shown;
        if (count > 0)
            if (auto* item = HbCastTo<W2dTextGraphicItem>(list->GetChild(count - 1)))
                shown = item->GetText();
        const std::string expected = model.texts.empty() ? "" : GetLocalizedText(model.texts.back().c_str());
        if (shown != expected)
            Mismatch("the display shows '" + shown + "', the model '" + expected + "'" + at);
    }

    /// Before a step: the display's message gone, so that what the step shows can be told.
    void ClearMessages()
    {
        model.texts.clear();
        if (BoardControlTheme_InGame* display = Display())
            display->ClearMessages();
    }

    /// The late sector's data come a second after its start: frames until its later phase has loaded them.
    void WaitForTheLateData()
    {
        for (int frame = 0; frame < 80 && HeldData() != kDatabases[0]; ++frame)
            fuzzgame::Frames(1);
        if (HeldData() != kDatabases[0])
            Fail("the late sector's later phase never loaded its data");
        // The sentry it makes comes to the script world's count a frame later.
        fuzzgame::Frames(1);
        model.DataLoaded(0);
    }

    void Enter(const std::string& sector, Way way)
    {
        ++entries;
        model.texts.clear();
        std::string step;
        if (way == Way::kLaunch)
        {
            step = "launch " + sector;
            fuzzgame::LaunchSector(sector);
        }
        else if (way == Way::kRetry)
        {
            step = "Retry";
            fuzzgame::RetryFromMenu();
        }
        else
        {
            step = "game over's Continue";
            fuzzgame::GameOverContinue();
        }
        Note(step);
        model.Enter(sector, way, start);
        // What the level's start completed is shown once the display comes up with the play.
        BoardControlTheme_InGame* display = Display();
        for (int frame = 0; frame < 40 && display && !(display->GetState() & BoardControlTheme::kShown); ++frame)
            fuzzgame::Frames(1);
        if (!display || !(display->GetState() & BoardControlTheme::kShown))
            Fail("the display did not come up after " + step);
        CheckMessage(" (as " + step + " plays)");
        if (sector == kSectors[1])
            WaitForTheLateData();
        Check("as " + step + " plays", false);
    }

    /// A console line as a level's command file runs it, its answer held to the model's.
    void Line(const std::string& line, int expected)
    {
        const int answer = Command(line);
        if (answer != expected)
            Mismatch(line + " answered " + std::to_string(answer) + ", the model " + std::to_string(expected));
    }

    /// The map opened as a player opens it (Tab, taken once the hero has left his first state), held to the
    /// model, and closed again. (A persistent overlay stays the stage's overlay entry once closed: the map is up
    /// while the stage is suspended under it.)
    void OpenTheMap()
    {
        auto stage = []() -> GameState*
        {
            GameStateManager* manager = GameStateManager::Existing();
            GameState* state = manager ? manager->GetCurrentState() : nullptr;
            return state && state->GetId() == kGameStateStage ? state : nullptr;
        };
        auto map = [&stage]() -> GameState_Map*
        {
            GameState* state = stage();
            return state && state->IsSuspended() ? HbCastTo<GameState_Map>(state->GetOverlayState()) : nullptr;
        };
        auto tab = [](int frame)
        {
            if (frame % 6 == 0)
            {
                Win32TestKeyEvent(VK_TAB, true);
                Win32TestKeyEvent(VK_TAB, false);
            }
            fuzzgame::Frames(1);
        };
        for (int frame = 0; frame < 120 && !map(); ++frame)
            tab(frame);
        GameState_Map* state = map();
        if (!state || !state->GetMapView())
            Fail("the map did not open over the stage");
        CheckMap(*state->GetMapView(), " (the map opened)");
        for (int frame = 0; frame < 120 && !(stage() && !stage()->IsSuspended()); ++frame)
            tab(frame);
        if (!stage() || stage()->IsSuspended())
            Fail("the map did not close (state " + std::to_string(fuzzgame::StateId()) + ")");
    }

    /// One step of the input; false once it is used up.
    bool Step(const uint8_t* data, size_t size, size_t& at)
    {
        if (at >= size)
            return false;
        auto next = [&] { return at < size ? data[at++] : uint8_t(0); };
        const uint8_t op = next() % 9;
        const uint8_t b = next();
        ClearMessages();
        std::string step;
        switch (op)
        {
        case 0:
        {
            const int frames = 1 + b % 8;
            fuzzgame::Frames(frames);
            step = "wait " + std::to_string(frames) + " frames";
            break;
        }
        case 1:
        {
            step = "SetObjective 0 0 " + std::to_string(b % 9) + " " + std::to_string((b >> 4) % 4);
            const int expected = model.Line(step);
            Line(step, expected);
            break;
        }
        case 2:
        {
            step = "SetObjective 0 1 " + std::to_string(b % 9);
            const int expected = model.Line(step);
            Line(step, expected);
            break;
        }
        case 3:
        {
            const std::string& name = DeedNames()[b % DeedNames().size()];
            step = "LaunchObjectiveSuccess('" + name + "')";
            Script("scenaric." + step);
            model.Deed(name);
            break;
        }
        case 4:
        {
            const size_t index = b % Boxes().size();
            const BoxSpec& box = Boxes()[index];
            step = "the hero steps into box " + std::to_string(index) + " (";
            for (const char* line : box.lines)
                step += std::string(line) + (line == box.lines.back() ? ")" : "; ");
            Script(std::string("scenaric.LoadEventBoxes('") + kBoxesId + "')");
            char line[160];
            std::snprintf(line, sizeof line, "scenaric.SetPosition(scenaric.GetHeroPyActor(), vertex(%.1f, 0.0, %.1f))",
                          box.x, box.z);
            Script(line);
            fuzzgame::Frames(2);
            std::snprintf(line, sizeof line, "scenaric.SetPosition(scenaric.GetHeroPyActor(), vertex(%.1f, 0.0, %.1f))",
                          kOut[0], kOut[1]);
            Script(line);
            for (const char* text : box.lines)
                model.Line(text);
            break;
        }
        case 5:
        {
            const int database = b % 2;
            step = std::string("LoadScenaricData('") + kDatabases[database] + "')";
            Script("scenaric." + step);
            model.DataLoaded(database);
            break;
        }
        case 6:
        case 7:
        {
            if (entries >= kMaxEntries)
                return true;
            if (op == 6)
                Enter(kSectors[b % 2], Way::kLaunch);
            else
                Enter(model.sector, b % 2 ? Way::kRetry : Way::kContinue);
            return true;
        }
        case 8:
        {
            Note("open the map");
            OpenTheMap();
            return true;
        }
        }
        fuzzgame::Frames(1);
        Note(step);
        Check("after " + step);
        return true;
    }

    void Play(const uint8_t* data, size_t size)
    {
        size_t at = 0;
        const uint8_t first = at < size ? data[at++] : 0;
        const char* line = kStartLines[(first >> 1) % std::size(kStartLines)];
        start = line ? line : "";
        std::string code = line ? (start.rfind("SetObjective", 0) == 0 ? "_fzo_command('" + start + "')" : "scenaric." + start) : "";
        Script("_fzo_start = [" + (code.empty() ? std::string() : "\"" + code + "\"") + "]");
        if (line)
            Note("the sectors' starts run " + start);
        // The mission anew, the level's data held while its file runs; then the first sector launched, whose entry
        // shows what the mission opened there.
        Script(std::string("scenaric.LoadScenaricData('") + kDatabases[0] + "')");
        GameProfile* profile = Profile();
        if (!profile)
            Fail("no profile");
        profile->GetMissions().Reset();
        if (profile->GetMissions().RunMissionFile(kMissionId) != 1)
            Fail("the mission file did not run");
        model.Build();
        Note("the mission file");
        Enter(kSectors[first % 2], Way::kLaunch);
        for (int step = 0; step < kMaxSteps && Step(data, size, at); ++step)
        {
        }
    }
};

// ---- Seeds and the target ---------------------------------------------------------------------------------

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
    // (The first byte chooses the sector played first, bit 0: the second sector or the late one, and the line the
    // sectors' starts run, its next three bits: kStartLines; then each step is two
    // bytes: what, then its argument. 1: SetObjective 0 0 <b % 9> <(b >> 4) % 4>; 2: SetObjective 0 1 <b % 9>; 3: a
    // deed by name; 4: a box; 5: data loaded; 6: a sector launched; 7: Retry (odd) or Continue; 8: the map.)
    // The late sector's objective switched on again from the second sector, then the late sector entered; the
    // second sector's reached place switched on again by a box.
    seeds.emplace_back("switched on elsewhere", std::string{0, 2, 1, 8, 0, 6, 1, 2, 1});
    seeds.emplace_back("reached, switched on again", std::string{0, 1, 0, 2, 0, 4, 2, 2, 0, 8, 0});
    // The inactive objective switched on where it lies, by a line and by a box; its actor's action by name.
    seeds.emplace_back("written inactive", std::string{0, 2, 2, 3, 2, 4, 0, 3, 8, 3, 9, 3, 2});
    // Objectives waiting for ones written after them: 0 and 4 done open 5, 5 done opens 3 in the late sector,
    // which with 2 opens 6, whose done closes nothing and opens 7, written open.
    seeds.emplace_back("waiting for later ones",
                       std::string{0, 1, 0, 1, 0x12, 1, 4, 1, 5, 6, 1, 1, 3, 2, 2, 1, 2, 1, 0x26, 1, 6, 6, 0, 1, 7});
    // Done in the entry, rolled back by Retry and by Continue; done before the entry, kept.
    seeds.emplace_back("rolled back", std::string{0, 1, 0, 6, 0, 1, 0x12, 7, 1, 2, 2, 7, 0, 3, 4});
    // The late sector's own data: its place only they hold, shown at the origin until they come, then there.
    seeds.emplace_back("late data", std::string{1, 5, 1, 5, 0, 4, 1, 4, 4, 6, 1, 1, 0x13});
    // The map opened after objectives were switched on and finished.
    seeds.emplace_back("map", std::string{0, 2, 2, 1, 0, 1, 0x12, 8, 0, 6, 1, 8, 0});
    // Lines the level's start runs before the entry's walk over the markers: the late sector's objective switched on
    // (from either sector), then done, Retry, the second sector, Retry; the second sector's first place done at
    // every start, then Continue.
    seeds.emplace_back("at the start", std::string{3, 1, 1, 7, 1, 6, 0, 7, 1, 6, 1});
    seeds.emplace_back("done at the start", std::string{6, 2, 0, 7, 0, 1, 0x12, 6, 1});
    for (uint32_t seed = 1; seed <= 4; ++seed)
        seeds.emplace_back("random" + std::to_string(seed), RandomInput(seed, 48));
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

fuzzgame::Target fuzzgame::ObjectivesTarget()
{
    return {"objectives", true, Seeds, RunInput, true};
}
