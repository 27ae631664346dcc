// The readers' fuzz targets whose objects are used in play: each input is a file of one kind,
// declared under a resource id of its own and handed to the first sector while it plays, as the
// level script and the game hand theirs: a level shown in place of the sector's, a model on an
// actor drawn in front of the camera, an animation played on a soldier (a skeleton or a skinned
// model under a soldier's description), the scenario database's marks and paths asked for, event
// boxes run against the level's actors, a navigation graph walked by the guards, a spline database
// flown by the opening shot's camera, a door file on a door that opens, a save loaded as the load
// screen loads it and its sector entered, a sound played, an effect script's emitters played and a
// mission file's objectives set and completed. The game's frames run between; what an input
// changed that a frame cannot put back (the level, the guards' walks, the boxes' actions) is put
// back by entering the sector again as the pause menu's Retry does, before the next input.
#include "fuzzgame.h"
#include "stagereaders.h"

#include "contentset.h"
#include "gameprofile.h"
#include "gamesavemanager.h"
#include "gamestatemanager.h"
#include "hbclock.h"
#include "hbcommand.h"
#include "hbresource.h"
#include "herocontent.h"
#include "fxcontext.h"
#include "kfxmanagerimp.h"
#include "levelcontent.h"
#include "levelwriter.h"
#include "missionmanager.h"
#include "scriptworldmanager.h"
#include "wanimatedtextureset.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
// What the targets call, defined once in the game's interpreter. Each takes the input's resource
// id; each _fr_<target>_end puts back what frames cannot.
constexpr const char* kUses = R"PY(
import sys
import scenaric, actors_type, skills, mark, event, sound, target_path

class _FrActor:
    def __init__(self, name):
        self.actorName = name

def _fr_level():
    # The level script's module: its guards, its door and its box set's name.
    for module in list(sys.modules.values()):
        if hasattr(module, 'levelBoxes') and hasattr(module, 'guards'):
            return module
    return None

def _fr_hero_at(dx, dz):
    level = _fr_level()
    hero = getattr(level, 'hero', None) if level else None
    try:
        x, y, z = scenaric.GetPosition(hero)
        return (x + dx, y, z + dz)
    except BaseException:
        return mark.GetMarkPosition('MK_HERO_START01')

def _fr_drop(actor):
    try:
        scenaric.DeleteActor(actor)
    except BaseException:
        pass

_fr_actor = None

def _fr_world(id):
    scenaric.LoadLevel(id)

def _fr_world_end():
    scenaric.LoadLevel('W1L1_LEVEL_WL')

def _fr_clump(id):
    # A static object on an actor of its own before the hero, where the camera looks.
    global _fr_actor
    _fr_actor = _FrActor('FZ_OBJECT')
    scenaric.CreateActor(_fr_actor, actors_type.TsDummyActor)
    scenaric.SetModel(_fr_actor, id)
    scenaric.SetPosition(_fr_actor, _fr_hero_at(0.0, 150.0))

def _fr_soldier(model):
    global _fr_actor
    _fr_actor = _FrActor('FZ_SOLDIER')
    scenaric.CreateActor(_fr_actor, actors_type.TsAnimActor)
    scenaric.SetModel(_fr_actor, model)
    scenaric.SetPosition(_fr_actor, _fr_hero_at(80.0, 200.0))

def _fr_animation(id, model, animation):
    _fr_soldier(model)
    scenaric.ActorPlayAnim(_fr_actor, animation or id)

def _fr_drop_actor():
    global _fr_actor
    if _fr_actor is not None:
        _fr_drop(_fr_actor)
        _fr_actor = None

def _fr_scenario(id):
    scenaric.LoadScenaricData(id)
    # Every mark of every kind, and each path's marks, asked for as the level's scripts ask.
    for kind in range(0, 20):
        try:
            names = mark.request.GetAllMark(kind)
        except BaseException:
            continue
        for name in names[:16]:
            for function in (mark.GetMarkPosition, mark.GetMarkOrientation, mark.GetMarkType):
                try:
                    function(name)
                except BaseException:
                    pass
    import path
    for name in dir(path):
        function = getattr(path, name)
        if callable(function) and name.startswith('Get'):
            for argument in (('PATH01', 0), ('PATH01', 1), ('PATH01',)):
                try:
                    function(*argument)
                except BaseException:
                    pass

def _fr_scenario_end():
    scenaric.LoadScenaricData('W1L1_SCE')

def _fr_eventbox(id):
    scenaric.LoadEventBoxes(id)

def _fr_eventbox_end():
    level = _fr_level()
    scenaric.LoadEventBoxes(getattr(level, 'boxes', None) or 'W1L1S01_BOXES_YB')

def _fr_navigation(id):
    scenaric.LoadAStar(id)
    level = _fr_level()
    # Each guard sent along the graph to a mark across the yard.
    for guard, name in zip(getattr(level, 'guards', []), ('MK_PATROL03', 'MK_PATROL01')):
        skills.PnjSetMoveTarget(guard, mark.GetMarkPosition(name), target_path.Astar)

def _fr_navigation_end():
    scenaric.LoadAStar('W1L1_NAV_AS')

def _fr_spline(id):
    scenaric.LoadCinematicSplines(id)

def _fr_spline_end():
    scenaric.LoadCinematicSplines('W1L1_SPLINES_SDB')

def _fr_door(id):
    # A second door on the level's leaf model with the input's motion, opening.
    global _fr_actor
    _fr_actor = _FrActor('FZ_DOOR')
    scenaric.CreateActor(_fr_actor, actors_type.MobileDof)
    scenaric.SetModelAndParameters(_fr_actor, 'W1L1_DOOR01_WO', id)
    scenaric.SetPosition(_fr_actor, _fr_hero_at(-100.0, 150.0))
    skills.NewAddSkill(_fr_actor, skills.MS_MOVE_DOF, None)
    skills.LoopSkill(_fr_actor, skills.MS_MOVE_DOF)
    skills.MoveDof(_fr_actor, 2)

def _fr_sound(id):
    sound.PlaySound(id, mark.GetMarkPosition('MK_HERO_START01'))

def _fr_sound_end(id):
    sound.SetSoundFade(id, 0.0, 0.0, 0.0)
)PY";

bool Run(const std::string& text)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    return world && world->RunString(text.c_str());
}

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

void Command(const std::string& line)
{
    if (HbCommandManager* commands = HbCommandManager::Instance())
        commands->ExecuteLine(line.c_str());
}

GameProfile* Profile()
{
    GameStateManager* manager = GameStateManager::Existing();
    return manager ? manager->GetProfile() : nullptr;
}

// The target being run or seeded.
const char* gTarget = "";
bool Is(const char* name)
{
    return std::strcmp(gTarget, name) == 0;
}

struct Kinds
{
    const char* target;
    std::vector<const char*> keys;
};

const std::vector<Kinds>& StageTargets()
{
    static const std::vector<Kinds> targets = {
        {"world", {"WW", "WL", "LF", "WAT", "WS"}},
        {"clump", {"WO"}},
        {"animation", {"ANM", "SKL", "MDL"}},
        {"scenario", {"SCE", "YDB"}},
        {"eventbox", {"YB"}},
        {"navigation", {"AS"}},
        {"spline", {"SDB"}},
        {"door", {"MDF"}},
        {"sound", {"S2DSB", "S3DSB", "STDSB"}},
        {"fx", {"SCR"}},
        {"mission", {"SCR"}},
        {"save", {}},
    };
    return targets;
}

const Kinds* Current()
{
    for (const Kinds& kinds : StageTargets())
        if (std::strcmp(kinds.target, gTarget) == 0)
            return &kinds;
    return nullptr;
}

std::string Safe(std::string id)
{
    for (char& c : id)
        if (c == '/' || c == '\\')
            c = '_';
    return id;
}

// The content's resources of a key whose id starts with prefix.
std::vector<std::pair<std::string, std::string>> Resources(const char* key, const char* prefix = "")
{
    std::vector<std::pair<std::string, std::string>> found;
    for (auto& [id, bytes] : fuzzgame::ContentResources(key))
        if (id.rfind(prefix, 0) == 0)
            found.emplace_back(id, bytes);
    return found;
}

// The save the game writes at the stage: the checkpoint of the sector entered.
std::string StageSave()
{
    GameSaveManager* saves = GameSaveManager::Instance();
    if (!saves->SaveCheckpoint() || !saves->SaveCurrentProfile())
        return std::string();
    std::vector<SaveHeader> headers;
    saves->ListSaves(headers, 0);
    std::string bytes;
    for (const SaveHeader& header : headers)
        bytes = fuzzgame::ContentFile("../user/" + header.fileName);
    saves->Release();
    return bytes;
}

fuzzgame::Inputs MakeSeeds(const char* target)
{
    gTarget = target;
    fuzzgame::Inputs seeds;
    const Kinds* kinds = Current();
    if (Is("save"))
    {
        const std::string save = StageSave();
        if (!save.empty())
            seeds.emplace_back("stage.sav", save);
        return seeds;
    }
    if (Is("fx") || Is("mission"))
    {
        for (auto& [id, bytes] : Resources("SCR", Is("fx") ? "FX_" : "MISSION_"))
            seeds.emplace_back(Safe(id), bytes);
        return seeds;
    }
    for (size_t k = 0; k < kinds->keys.size(); ++k)
    {
        // The content has no 3D sound of its own: the 2D ones serve as 3D ones too.
        const char* key = Is("sound") && k == 1 ? "S2DSB" : kinds->keys[k];
        // The hero's animations and the content's tones are alike: a few of each kind serve
        // (the replay tests run every seed).
        const size_t every = std::strcmp(key, "ANM") == 0 ? 4 : Is("sound") ? 3 : 1;
        size_t index = 0;
        for (auto& [id, bytes] : fuzzgame::ContentResources(key))
            if (index++ % every == 0)
                seeds.emplace_back(std::string(kinds->keys[k]) + "_" + Safe(id),
                               kinds->keys.size() > 1 ? std::string(1, char(k)) + bytes : bytes);
    }
    return seeds;
}

// The sector as entered, before an input that needs it so.
bool gDirty = true;
bool gReady = false;

void Ready()
{
    if (gReady)
        return;
    gReady = true;
    if (!Run(kUses))
        fuzzgame::Fail("the stage readers' uses could not be defined");
}

void Fresh()
{
    Ready();
    if (gDirty || !fuzzgame::Playing())
        fuzzgame::Retry();
    gDirty = false;
}

// What a use noted against the level's files is the input's: the next sector entry must not take
// it for its own.
void ForgetFaults()
{
    if (ScriptWorldManager* world = ScriptWorldManager::Instance())
        world->TakeLevelFaults();
}

// The input under a resource id of its own (the resource manager caches by id), in a file whose
// name ends as the type's readers want it.
struct Declared
{
    std::string id;
    std::string file;

    Declared(const std::string& key, const uint8_t* data, size_t size, const char* extension = "dat")
    {
        static int counter = 0;
        ++counter;
        id = "FZ" + std::to_string(counter) + "_" + key;
        file = fuzzgame::ScratchFolder() + "/stage" + std::to_string(counter % 4) + "." + extension;
        fuzzgame::WriteFile(file, data, size);
        HbResourceManager::Instance()->AddPath(id.c_str(), file.c_str());
    }
    ~Declared()
    {
        if (held)
            held->Release();
        HbResourceManager::Instance()->RemovePath(id.c_str());
        std::remove(file.c_str());
    }
    /// The reader's object, held while the input is used (the game's users then share it or copy
    /// it); false when the reader refused the file: nothing is left to use, and no frame runs.
    bool Accepted()
    {
        if (!held)
            held = HbResourceManager::Instance()->AcquireResource(id.c_str());
        return held != nullptr;
    }
    HbRoot* held = nullptr;
};

void UseWorld(size_t kind, const uint8_t* data, size_t size)
{
    static const char* const keys[] = {"WW", "WL", "LF", "WAT", "WS"};
    Declared input(keys[kind], data, size);
    if (!input.Accepted())
        return;
    if (kind == 1)
    {
        Run("_fr_world(" + Quoted(input.id) + ")");
    }
    else if (kind == 3)
    {
        // An animated texture's frames, as its material takes them frame after frame.
        if (auto* textures = HbCastTo<WAnimatedTextureResource>(input.held))
        {
            const int64_t total = textures->GetTotalDuration();
            for (int64_t step = 0; step < 8; ++step)
            {
                textures->GetTextureAt(total / 4 * step + step);
                textures->GetFrameTexture(int32_t(step));
            }
        }
        return;
    }
    else
    {
        // A level of the sector's own making that names the input where it names its world, its
        // light field or its sky; an animated-texture list goes with the sector's world.
        LevelDescription level;
        level.worlds = {kind == 0 ? input.id : std::string("W1L1_WORLD_WW")};
        if (kind == 2)
            level.lightFields = {input.id};
        if (kind == 4)
            level.skies = {input.id};
        const std::vector<uint8_t> bytes = LevelWriter::Write(level);
        Declared wrapper("WL", bytes.data(), bytes.size());
        Run("_fr_world(" + Quoted(wrapper.id) + ")");
        fuzzgame::Frames(1);
        Run("_fr_world_end()");
        gDirty = true;
        return;
    }
    fuzzgame::Frames(1);
    Run("_fr_world_end()");
    gDirty = true;
}

void UseAnimation(size_t kind, const uint8_t* data, size_t size)
{
    static const char* const keys[] = {"ANM", "SKL", "MDL"};
    Declared input(keys[kind], data, size);
    if (!input.Accepted())
        return;
    const std::string& walk = HeroAnimationIds().front();
    if (kind == 0)
        Run("_fr_animation(" + Quoted(input.id) + ", 'EN_SOLDIER_MODEL', None)");
    else
    {
        // A soldier's description naming the input as its skeleton or its model.
        static int descriptions = 0;
        const std::string description = "FZ_MODEL" + std::to_string(++descriptions % 4);
        for (const std::string& line :
             {"DataContainerBegin " + description,
              "SetString SKELETON " + (kind == 1 ? input.id : std::string(kHeroSkeletonId)),
              "SetString LOD " + (kind == 2 ? input.id : std::string(kSoldierModelId)),
              std::string("SetString SHADOW_TYPE DYNAMIC"), std::string("DataContainerEnd")})
            Command(line);
        Run("_fr_animation(" + Quoted(input.id) + ", " + Quoted(description) + ", " + Quoted(walk) + ")");
    }
    fuzzgame::Frames(2);
    Run("_fr_drop_actor()");
}

void UseSpline(const uint8_t* data, size_t size)
{
    Declared input("SDB", data, size);
    if (!input.Accepted())
        return;
    if (Run("_fr_spline(" + Quoted(input.id) + ")"))
    {
        // The opening shot's camera down the eye's spline looking along the other, as the level's
        // box plays it, and a shot of each kind that follows a spline.
        const std::string eye = std::to_string(kLevelShotEyeSpline), look = std::to_string(kLevelShotLookSpline);
        const std::string lines[] = {
            "ShotCmd 0 0 4 " + eye + " " + look + " 3 1 24 0",
            "ShotCmd 0 0 0 " + eye + " " + look + " " + eye + " 24 1 0",
            "ShotCmd 0 0 1 " + eye + " " + look + " " + eye + " " + look + " 24 1 0",
            "ShotCmd 0 0 6 " + eye + " " + look + " " + look + " 24 1 0",
        };
        for (const std::string& line : lines)
        {
            Command(line);
            Command("LaunchShotCmd 0 1 0 0 0");
            fuzzgame::Frames(1);
        }
        Command("LaunchShotCmd 0 0");
    }
    Run("_fr_spline_end()");
}

void UseFx(const uint8_t* data, size_t size)
{
    Declared input("SCR", data, size, "scr");
    // The objectives' marker effect's slot takes the script, is played before the camera for a
    // few frames and gets its own back.
    KfxManagerImp& effects = KfxManagerImp::Instance();
    int32_t slot = -1;
    for (int32_t i = 0; i < effects.GetDefinitionCount() && slot < 0; ++i)
        if (KfxDefinition* definition = effects.GetDefinition(i); definition && definition->mName == "FX_KI_SIGNALETIC_1_SCR")
            slot = i;
    if (slot < 0)
        return;
    effects.LoadDefinition(slot, input.id.c_str());
    const bool built = effects.GetDefinition(slot)->LoadScript().GetCount() > 0;
    effects.AssignRenderLists();
    if (built)
    {
    // Before the hero at his start, where the opening camera looks.
    FxContext context;
    context.position[0] = kLevelHeroStart[0];
    context.position[1] = 100.0f;
    context.position[2] = kLevelHeroStart[2] + 200.0f;
    effects.PlayOneShot(slot, &context);
    fuzzgame::Frames(3);
    }
    effects.LoadDefinition(slot, "FX_KI_SIGNALETIC_1_SCR");
    effects.GetDefinition(slot)->LoadScript();
    effects.AssignRenderLists();
}

// The lines of a mission file that are the mission's own commands: a mission file is a console
// script, and any other console line (leaving the game, loading a level) is not the mission
// reader's to take.
std::string MissionLines(const uint8_t* data, size_t size)
{
    static const char* const kCommands[] = {"BeginCreateMission", "CreateObjective", "AddObjectiveAction",
                                            "AddNeededObjective", "AddObjective", "EndCreateMission",
                                            "SetSignaleticForAllObjectiveActions"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string kept;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        for (const char* command : kCommands)
        {
            const size_t length = std::strlen(command);
            if (line.compare(0, length, command) == 0 &&
                (line.size() == length || line[length] == ' ' || line[length] == '\t' || line[length] == '\r'))
            {
                kept += line + "\n";
                break;
            }
        }
        start = end + 1;
    }
    return kept;
}

void UseMission(const uint8_t* data, size_t size)
{
    const std::string lines = MissionLines(data, size);
    Declared input("SCR", reinterpret_cast<const uint8_t*>(lines.data()), lines.size(), "scr");
    GameProfile* profile = Profile();
    if (!profile)
        return;
    MissionManager& missions = profile->GetMissions();
    const std::string sector = MissionManager::CurrentSector();
    missions.Reset();
    if (missions.RunMissionFile(input.id.c_str()))
    {
        // The objectives shown as entering the sector shows them, then each action done in turn.
        missions.OnEnterSector(sector.c_str());
        fuzzgame::Frames(1);
        for (int32_t objective = 0; objective < MissionManager::kMaxObjectives; ++objective)
            for (int32_t action = 0; action < 4; ++action)
                missions.CompleteAction(objective, action);
        int32_t objective = 0, action = 0;
        missions.FindActionByName(sector.c_str(), "GUARD01", &objective, &action);
        fuzzgame::Frames(1);
    }
    // The sector's own objectives again, as the sector's entry made them.
    missions.Reset();
    missions.RunMissionFile("MISSION_OBJECTIVES_SCR");
    missions.OnEnterSector(sector.c_str());
}

void UseSave(const uint8_t* data, size_t size)
{
    const char* key = "Velmoran_fuzz.sav";
    const std::string file = fuzzgame::UserFolder() + "/" + key;
    fuzzgame::WriteFile(file, data, size);
    GameSaveManager* saves = GameSaveManager::Instance();
    GameProfile* profile = Profile();
    std::vector<SaveHeader> headers;
    saves->ListSaves(headers, 0);
    SaveHeader header;
    saves->ReadSaveHeader(key, header, 0);
    if (profile && saves->LoadProfile(key))
    {
        // As the load screen loads a game: the save's preferences and missions, then the sector
        // entered from its checkpoint and played.
        const SaveHeader& record = saves->GetHeader();
        const GamePrefs prefs = profile->prefs;
        const MissionTable table = profile->missionTable;
        const int32_t reserved = profile->prefs.reserved;
        profile->prefs = record.prefs;
        profile->prefs.reserved = reserved;
        profile->prefs.Apply();
        profile->missionTable = record.missions;
        GameSaveManager::RestoreMissions(record, profile->GetMissions());
        // Entered again as the pause menu's Retry enters it, which restores the checkpoint the
        // save manager holds: the one just loaded, held to no earlier save's counts.
        fuzzgame::ForgetCounts();
        fuzzgame::Retry();
        fuzzgame::Frames(2);
        // The game's own profile back for the next input: its preferences, mission table and
        // objectives.
        profile->prefs = prefs;
        profile->prefs.Apply();
        profile->missionTable = table;
        profile->GetMissions().Reset();
        profile->GetMissions().RunMissionFile("MISSION_OBJECTIVES_SCR");
        // The later entries restore the save's checkpoint too, which may hold more than the
        // sector's own: the next entry's counts are those they are held to.
        fuzzgame::ForgetCounts();
        gDirty = true;
    }
    saves->Release();
    std::remove(file.c_str());
}

void RunInput(const char* target, const uint8_t* data, size_t size)
{
    gTarget = target;
    const Kinds* kinds = Current();
    size_t kind = 0;
    if (kinds->keys.size() > 1)
    {
        if (size == 0)
            return;
        kind = data[0] % kinds->keys.size();
        ++data;
        --size;
    }
    Fresh();
    HbRealClock* clock = HbRealClock::Instance();
    const int32_t framesBefore = clock->mFrameCount;
    if (Is("world"))
        UseWorld(kind, data, size);
    else if (Is("animation"))
        UseAnimation(kind, data, size);
    else if (Is("spline"))
        UseSpline(data, size);
    else if (Is("fx"))
        UseFx(data, size);
    else if (Is("mission"))
        UseMission(data, size);
    else if (Is("save"))
        UseSave(data, size);
    else
    {
        Declared input(kinds->keys[kind], data, size);
        const std::string id = Quoted(input.id);
        if (!input.Accepted())
        {
            ForgetFaults();
            return;
        }
        if (Is("clump") || Is("door"))
        {
            Run("_fr_" + std::string(target) + "(" + id + ")");
            fuzzgame::Frames(2);
            Run("_fr_drop_actor()");
        }
        else if (Is("sound"))
        {
            Run("_fr_sound(" + id + ")");
            fuzzgame::Frames(3);
            Run("_fr_sound_end(" + id + ")");
        }
        else
        {
            // The level's own data replaced for two frames: marks and paths asked for, boxes run
            // against the actors, the guards walking the graph.
            Run("_fr_" + std::string(target) + "(" + id + ")");
            fuzzgame::Frames(2);
            Run("_fr_" + std::string(target) + "_end()");
            gDirty = true;
        }
    }
    ForgetFaults();
    // What the input came to: the frames its use ran (none: the reader refused it).
    if (std::getenv("VELMORAN_FUZZ_VERBOSE"))
        std::printf("%s: %d frames of use, %s\n", target, int(clock->mFrameCount - framesBefore),
                    fuzzgame::Playing() ? "playing" : "not playing");
    // What the input changed put back now rather than before the next input: a count that grew
    // is then blamed on this one.
    if (gDirty)
        Fresh();
}

template <const char* Name> fuzzgame::Inputs SeedsOf()
{
    return MakeSeeds(Name);
}
template <const char* Name> void RunOf(const uint8_t* data, size_t size)
{
    RunInput(Name, data, size);
}
} // namespace

std::vector<fuzzgame::Target> fuzzreaders::StageTargets()
{
    std::vector<fuzzgame::Target> targets;
#define FUZZ_STAGE_TARGET(name)                                                                                       \
    {                                                                                                                  \
        static constexpr char kName[] = #name;                                                                         \
        targets.push_back({kName, true, SeedsOf<kName>, RunOf<kName>});                                                \
    }
    FUZZ_STAGE_TARGET(world)
    FUZZ_STAGE_TARGET(clump)
    FUZZ_STAGE_TARGET(animation)
    FUZZ_STAGE_TARGET(scenario)
    FUZZ_STAGE_TARGET(eventbox)
    FUZZ_STAGE_TARGET(navigation)
    FUZZ_STAGE_TARGET(spline)
    FUZZ_STAGE_TARGET(door)
    FUZZ_STAGE_TARGET(save)
    FUZZ_STAGE_TARGET(sound)
    FUZZ_STAGE_TARGET(fx)
    FUZZ_STAGE_TARGET(mission)
#undef FUZZ_STAGE_TARGET
    return targets;
}
