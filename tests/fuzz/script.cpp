// The level-script fuzz target: the game plays the first sector (its level script started: the
// hero, his weapons, the guards and the door) and the input chooses a sequence of calls of every
// function of the game's script modules, run through the script world as console lines run,
// with the game's frames between them. Arguments come from a pool: the level's actors and actors
// the input made (of every type, with models, some deleted and used again), names of the content's
// resources and marks, the modules' constants (effect ids, events, skills), numbers no script
// should send (NaN, infinities, 1e30, 2^31, 2^63, negative), vertices of them, tuples, callables
// and objects whose conversions and methods delete the actors they reach. Each input starts on
// the sector entered again as the pause menu's Retry enters it.
#include "fuzzgame.h"

#include "contentset.h"
#include "scriptworldmanager.h"

#include <Python.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// Steps an input may take, and frames after a step.
constexpr int kMaxSteps = 48;

// The driver, run once in the game's interpreter. _fz_begin(data) starts an input; each
// _fz_step() makes one call (or one action) and leaves in _fz_frames the frames to run after it,
// -1 once the input is used up.
constexpr const char* kDriver = R"PY(
import gc, sys
import scenaric, skills, fx, fx3d, physic, sound, mark, path, anim, uthread
import actors_type, event
_fz_modules = [scenaric, skills, fx, fx3d, physic, sound, mark, path, anim, uthread]
for _fz_name in ('anim_set', 'pyactor_tools', 'location', 'states', 'weapon_rifle', 'weapon_pistol'):
    try:
        _fz_modules.append(__import__(_fz_name))
    except BaseException:
        pass
if hasattr(mark, 'request'):
    _fz_modules.append(mark.request)

def _fz_callables():
    found = []
    for module in _fz_modules:
        for name in sorted(dir(module)):
            if name.startswith('_'):
                continue
            value = getattr(module, name, None)
            if callable(value) and not isinstance(value, type):
                found.append((module.__name__ + '.' + name, value))
    return found

def _fz_constants():
    found = set()
    for module in _fz_modules + [actors_type, event]:
        for name in dir(module):
            value = getattr(module, name, None)
            if isinstance(value, int) and not isinstance(value, bool):
                found.add(value)
    return sorted(found)

_FZ_CALLS = _fz_callables()

def _fz_arity(function):
    # The count of arguments a function takes, read from its refusal of forty: a function's
    # argument parsing checks the count before anything else. None when it takes any count.
    import re
    try:
        function(*([None] * 40))
    except TypeError as e:
        text = str(e)
        if 'takes no arguments' in text:
            return 0
        found = re.search(r'(exactly|at most|at least|expected|takes) (\d+) (positional )?argument', text)
        if found:
            return int(found.group(2))
    except BaseException:
        pass
    return None

_FZ_ARITY = [_fz_arity(function) for name, function in _FZ_CALLS]
_FZ_CONSTANTS = _fz_constants()
_FZ_TYPES = sorted(set(v for k, v in vars(actors_type).items() if isinstance(v, int) and not k.startswith('_')))
_FZ_NAN = float('nan')
_FZ_INF = float('inf')
_FZ_NUMBERS = [_FZ_NAN, _FZ_INF, -_FZ_INF, 1e30, -1e30, 2 ** 31, 2 ** 63, -2 ** 31 - 1, -2 ** 63, 2 ** 64,
               -1, 0, 1, 2, 3, 7, 30, 100, 0.5, -0.5, 1.5, 100.0, 1000.0, -1000.0, 1e-30, 2000000000]

class _FzActor:
    def __init__(self, name):
        self.actorName = name

class _FzGreedy:
    # An actor whose every method deletes whatever it is given.
    def __init__(self, name):
        self.actorName = name
    def __getattr__(self, name):
        if name.startswith('__'):
            raise AttributeError(name)
        return _fz_kill_all

def _fz_kill(value):
    if hasattr(value, 'actorName'):
        try:
            scenaric.DeleteActor(value)
        except BaseException:
            pass

def _fz_kill_all(*args, **kwargs):
    for value in args:
        if isinstance(value, tuple):
            for item in value:
                _fz_kill(item)
        else:
            _fz_kill(value)
    return 0

class _FzTreacherous:
    # A number that deletes an actor when a function converts it.
    def __init__(self, value, victim):
        self.value = value
        self.victim = victim
    def __float__(self):
        _fz_kill(self.victim)
        return float(self.value)
    def __int__(self):
        _fz_kill(self.victim)
        return int(self.value) if self.value == self.value and abs(self.value) != _FZ_INF else 0
    __index__ = __int__
    def __len__(self):
        _fz_kill(self.victim)
        return 3
    def __getitem__(self, index):
        _fz_kill(self.victim)
        if index > 2:
            raise IndexError(index)
        return self.value

_fz_actors = []
_fz_made = 0
_fz_data = b''
_fz_at = 0
_fz_steps = 0
_fz_frames = -1
_fz_last = None

def _fz_byte():
    global _fz_at
    if _fz_at >= len(_fz_data):
        return None
    value = _fz_data[_fz_at]
    _fz_at += 1
    return value

def _fz_pick(items, byte):
    return items[byte % len(items)] if items else None

def _fz_value(byte):
    kind = byte % 16
    more = _fz_byte() or 0
    if kind in (0, 1, 2) and _fz_actors:
        return _fz_pick(_fz_actors, more)
    if kind in (3, 4):
        return _fz_pick(_FZ_NUMBERS, more)
    if kind == 5:
        return _fz_pick(_FZ_CONSTANTS, more)
    if kind in (6, 7):
        return _fz_pick(_FZ_NAMES, more)
    if kind == 8:
        return vertex(_fz_pick(_FZ_NUMBERS, more), _fz_pick(_FZ_NUMBERS, more >> 2), _fz_pick(_FZ_NUMBERS, more >> 4))
    if kind == 9:
        return vertex(float(more) * 10.0, 0.0, float(more >> 1) * 10.0)
    if kind == 10:
        return tuple(_fz_value(_fz_byte() or 0) for _ in range(more % 4))
    if kind == 11:
        return _fz_kill_all
    if kind == 12:
        return _FzTreacherous(_fz_pick(_FZ_NUMBERS, more), _fz_pick(_fz_actors, more >> 3))
    if kind == 13:
        return [_fz_value(_fz_byte() or 0) for _ in range(more % 3)]
    if kind == 14:
        return None
    return _fz_pick(_FZ_CONSTANTS + _FZ_NUMBERS, more)

def _fz_make(byte):
    global _fz_made
    _fz_made += 1
    name = 'FZ_ACTOR%d' % _fz_made
    actor = _FzGreedy(name) if byte & 0x80 else _FzActor(name)
    try:
        scenaric.CreateActor(actor, _fz_pick(_FZ_TYPES, byte))
        model = _fz_byte()
        if model is not None and model & 1:
            scenaric.SetModel(actor, _fz_pick(_FZ_MODELS, model >> 1))
        scenaric.SetPosition(actor, vertex(float(byte) * 5.0, 0.0, float(model or 0) * 5.0))
    except BaseException:
        pass
    # Kept even when the creation failed: a refused actor is still passed around.
    _fz_actors.append(actor)

def _fz_begin(data):
    global _fz_data, _fz_at, _fz_steps, _fz_actors, _fz_frames
    _fz_actors = []
    _fz_data = data
    _fz_at = 0
    _fz_steps = 0
    _fz_frames = 0
    # The level's actors: every live object the level script bound (the hero, his weapons, the
    # guards, their guns, the door); the last sector's, held in cycles only, collected first.
    gc.collect()
    _fz_actors = [o for o in gc.get_objects() if hasattr(type(o), '__init__') and
                  isinstance(getattr(o, 'actorName', None), str) and not isinstance(o, type)]
    _fz_actors.sort(key=lambda o: o.actorName)

def _fz_step():
    global _fz_frames, _fz_steps
    op = _fz_byte()
    if op is None or _fz_steps >= _FZ_MAX_STEPS:
        _fz_frames = -1
        return
    _fz_steps += 1
    low = _fz_byte() or 0
    if op % 16 == 0:
        _fz_make(low)
    elif op % 16 == 1:
        _fz_kill(_fz_pick(_fz_actors, low))
    else:
        index = ((op << 8) | low) % len(_FZ_CALLS)
        name, function = _FZ_CALLS[index]
        # Mostly as many arguments as the function takes; now and then another count.
        count = _fz_byte() or 0
        arity = _FZ_ARITY[index]
        if arity is None or count >= 224:
            arity = count % 12 if count < 240 else count % 30
        args = tuple(_fz_value(_fz_byte() or 0) for _ in range(arity))
        global _fz_last
        try:
            _fz_last = (name, repr(function(*args))[:60])
        except BaseException as e:
            _fz_last = (name, type(e).__name__, str(e)[:60])
    _fz_frames = (op >> 4) % 4
)PY";

std::string Hex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i)
    {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// Text as a Python string literal.
std::string Quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
    {
        if (c == '\\' || c == '\'')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// A line of the driver through the script world; false when it raised (a step the world's watchdog
// stopped, say): the input ends there.
bool Run(const std::string& line)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    return world && world->RunString(line.c_str());
}

long MainInt(const char* name)
{
    PyObject* main = PyImport_AddModule("__main__");
    PyObject* value = main ? PyObject_GetAttrString(main, name) : nullptr;
    long result = value ? PyLong_AsLong(value) : -1;
    Py_XDECREF(value);
    PyErr_Clear();
    return result;
}

bool gReady = false;
bool gUsed = false;

void Ready()
{
    if (gReady)
        return;
    gReady = true;
    // The content's names a script uses: every resource id of the hero's and the level's groups
    // (models, animations, sounds, textures, effects) and the marks'.
    std::string names = "_FZ_NAMES = [";
    std::string models = "_FZ_MODELS = [";
    for (const ContentGroup& group : ContentGroups())
    {
        const std::string groupName = group.name;
        if (groupName != "HERO" && groupName != "W1L1" && groupName != "W1L1S01")
            continue;
        for (const ContentResource& resource : group.resources)
        {
            names += Quoted(resource.id) + ", ";
            const std::string id = resource.id;
            if (id.size() > 3 && (id.compare(id.size() - 3, 3, "_WO") == 0 || id.find("MODEL") != std::string::npos))
                models += Quoted(id) + ", ";
        }
    }
    names += "'MK_HERO_START01', 'MK_PATROL01', 'MK_PATROL02', 'MK_PATROL03', 'MK_PATROL04', 'MK_DOOR01', "
             "'Upper_Torso', 'Head', 'GUARD01', 'hero', '', 'nobody']";
    models += "'']";
    if (!Run(names + "\n" + models + "\n_FZ_MAX_STEPS = " + std::to_string(kMaxSteps) + "\n") || !Run(kDriver))
    {
        std::fprintf(stderr, "fuzz script: the driver could not be defined\n");
        std::fflush(stderr);
        std::_Exit(2);
    }
    Run("_fz_count = len(_FZ_CALLS)\n_fz_modules_count = len(_fz_modules)\n"
        "_fz_known = len([a for a in _FZ_ARITY if a is not None])\n");
    std::printf("script: %ld functions of %ld modules (%ld with a known count of arguments)\n", MainInt("_fz_count"),
                MainInt("_fz_modules_count"), MainInt("_fz_known"));
    std::fflush(stdout);
}

fuzzgame::Inputs Seeds()
{
    // Small programs: every function called once with one actor and a number, actors of each
    // type made and deleted, and calls with treacherous numbers.
    fuzzgame::Inputs seeds;
    std::string calls;
    for (int i = 0; i < 40; ++i)
    {
        const uint8_t op = uint8_t(0x12 + i * 7);
        calls += std::string{char(op), char(i * 5), char(2), char(0), char(i), char(3), char(i)};
    }
    seeds.emplace_back("calls", calls);
    std::string actors;
    for (int i = 0; i < 10; ++i)
        actors += std::string{char(0x10), char(i | (i & 1 ? 0x80 : 0)), char(2 * i + 1)};
    for (int i = 0; i < 10; ++i)
        actors += std::string{char(0x22 + i), char(i * 3), char(3), char(2), char(i), char(12), char(i), char(4), char(0)};
    actors += std::string{char(0x31), char(3), char(0x11), char(1)};
    seeds.emplace_back("actors", actors);
    return seeds;
}

void RunInput(const uint8_t* data, size_t size)
{
    Ready();
    // Each input on the sector as entered: the last input's actors, effects and deaths gone.
    if (gUsed || !fuzzgame::Playing())
        fuzzgame::Retry();
    gUsed = true;
    if (!Run("_fz_begin(bytes.fromhex('" + Hex(data, size) + "'))"))
        return;
    if (std::getenv("VELMORAN_FUZZ_VERBOSE"))
        Run("print('fuzz script: actors', [a.actorName for a in _fz_actors])");
    for (int step = 0; step <= kMaxSteps; ++step)
    {
        if (!Run("_fz_step()"))
            break;
        const long frames = MainInt("_fz_frames");
        if (std::getenv("VELMORAN_FUZZ_VERBOSE"))
            Run("print('fuzz script: step', _fz_steps, _fz_last)");
        if (frames < 0)
            break;
        fuzzgame::Frames(int(frames));
    }
    // The frames after: whatever the calls left hanging is updated, drawn and let go.
    fuzzgame::Frames(3);
}
} // namespace

fuzzgame::Target fuzzgame::ScriptTarget()
{
    return {"script", true, Seeds, RunInput};
}
