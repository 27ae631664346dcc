// The level-script fuzz target: the game plays the first sector (its level script started: the
// hero, his weapons, the guards and the door) and the input chooses a sequence of calls of every
// function of the game's script modules, run through the script world as console lines run,
// with the game's frames between them. Each function's arguments are drawn by the kinds it takes
// (the table beside the driver): mostly of the right kind with values no script should send
// (NaN, infinities, 1e30, 32-bit edges, deleted and stale actors, names of other kinds, empty
// names, numbers whose conversion deletes an actor), one call in eight of the wrong kind or
// count. Each input starts on the sector as the pause menu's Retry enters it, and may enter it
// again in its middle (Retry, game over's Continue, a sector launch) with the actors it holds
// carried across, and may give the driver's own callables to the game to call back (an event
// sent to the actor that registered one, or by a trigger dropped at its feet, a timer that runs
// out, a sensor that fires); the identities those callbacks are given as their events' senders'
// (actors', triggers', none's) go back to the functions that name a trigger. A
// SystemError the game's rules do not allow, or an error of the driver itself, fails the input;
// at the exit the target says how many calls returned normally and how many of the callables
// given were called back.
#include "fuzzgame.h"

#include "contentset.h"
#include "gamedrive.h"
#include "hbresource.h"
#include "scriptworldmanager.h"

#include <Python.h>

#include <cstdio>
#include <algorithm>
#include <unistd.h>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
// Steps an input may take, and frames after a step.
constexpr int kMaxSteps = 48;

// The driver, run once in the game's interpreter. _fz_begin(data) starts an input; each
// _fz_step() makes one call (or one action) and leaves in _fz_frames the frames to run after it
// (-1 once the input is used up), in _fz_outcome the call's outcome, in _fz_reenter the way
// into the sector it asks for and in _fz_fault what failed.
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

def _fz_module_name(module):
    return 'mark.request' if module is getattr(mark, 'request', None) else module.__name__

def _fz_callables():
    found = []
    for module in _fz_modules:
        for name in sorted(dir(module)):
            if name.startswith('_'):
                continue
            value = getattr(module, name, None)
            if callable(value) and not isinstance(value, type):
                found.append((_fz_module_name(module) + '.' + name, value))
    return found

def _fz_ints(module):
    return sorted(set(v for k, v in vars(module).items()
                      if isinstance(v, int) and not isinstance(v, bool) and not k.startswith('_')))

def _fz_module(name):
    try:
        return __import__(name)
    except BaseException:
        return None

_FZ_CALLS = _fz_callables()
_fz_module_count = len(_fz_modules)

# What every function takes, one letter an argument (from the modules' argument formats and what
# each function does with them):
#   a actor   w weapon actor   p vertex or actor   v vertex   m mark name   h path name   b bone name
#   M model id   N animation id   S sound id   X text id   r any resource id   s text
#   n real   i integer   e event id   k skill id   t actor type   F effect id   K mark kind
#   g trigger identity   f callable   o anything   R respawn mark name   D debris type
#   u real of a length or a time (mostly 0 or more)   z flag (mostly 0 or 1)   x real (a float)
#   J an ammunition row or effect id (mostly -1, 0 or None)   Y an actor with one of its skills (two)
#   [..] a tuple of those   {x} a tuple of 0 to 4 of x   ?x x or None   | optional from here
#   * any further arguments   C collision items   T state tunings (8 values)
#   U state tunings (7 values)   W weapon animations   A a figure (the hero or a guard: an animated
#   model)   q the kind of the mark drawn last   d a search radius
#   j a degree-of-freedom mode (0 to 3)   V a degree-of-freedom actor   O a degree-of-freedom actor, a model and its parameters
#   H a path, a position, a free-only flag and a kind of mark the path holds
#   P a placed actor (mostly a live one with a place in the level)
#   G a figure and something it may hold (two: mostly a live figure and a live weapon, or None)
#   L an actor with a skill table (mostly a live one: a figure, a soldier, the tank, a door)
_FZ_KINDS = {
    # scenaric: geometry
    'scenaric.GetPosition': 'a', 'scenaric.GetLookAt': 'a', 'scenaric.SetPosition': 'ap',
    'scenaric.SetOrientation': 'ap', 'scenaric.SetAtEuler': 'av', 'scenaric.GetActorBonePosition': 'Ab',
    'scenaric.GetDistanceBetweenActors': 'aa', 'scenaric.GetDistanceToHero': 'a',
    'scenaric.GetDistanceBetweenVertex': 'vv', 'scenaric.GetHorizontalDistanceBetweenActors': 'aa',
    'scenaric.GetHorizontalDistanceBetweenActorAndVertex': 'av',
    'scenaric.GetHorizontalDistanceBetweenActorAndMark': 'am', 'scenaric.GetAngleBetweenActors': 'PP',
    'scenaric.GetHorizontalAngleBetweenActors': 'aa', 'scenaric.GetHorizontalAngleBetweenActorAndVertex': 'av',
    'scenaric.GetHorizontalAngleBetweenActorAndMark': 'Am', 'scenaric.GetHorizontalAngleBetweenVectors': 'vv',
    'scenaric.GetALookAtPoint': 'av', 'scenaric.GetGroundCollisionInfos': 'via', 'scenaric.GetAimPosition': 'v',
    'scenaric.IsActorInCameraFov': 'a', 'scenaric.IsSphereInCameraFov': 'nnnn',
    # scenaric: actors
    'scenaric.CreateActor': 'at', 'scenaric.DeleteActor': 'a', 'scenaric.AddActorToGreen': 'a',
    'scenaric.IsActorMustBeUpdated': 'a', 'scenaric.GetHeroPyActor': '', 'scenaric.IsCurrentHeroJohn': '',
    'scenaric.SetModel': 'aM', 'scenaric.SetModelAndParameters': 'O', 'scenaric.SetActorVisible': 'ai',
    'scenaric.SetActorCollideable': 'ai', 'scenaric.SetActorToActorCollDistance': 'an',
    'scenaric.SetOverWrittingBBoxRadius': 'an', 'scenaric.StopOverWrittingBBox': 'a',
    'scenaric.SetActorFrames': 'a?b?b?b', 'scenaric.ActorPlayAnim': 'aN', 'scenaric.IsHeadShoot': 'ai',
    'scenaric.SetObjectInHand': 'G', 'scenaric.SetFamily': 'ai', 'scenaric.SetEnemyFamily': 'ai',
    'scenaric.IsInFamily': 'ai', 'scenaric.GetHitPoints': 'a', 'scenaric.SetHitPoints': 'ai',
    'scenaric.GetMaxHitPoints': 'a', 'scenaric.SetMaxHitPoints': 'aii',
    'scenaric.LoadMoveCollisionSet': 'aC', 'scenaric.LoadShootCollisionSet': 'aC',
    # scenaric: events
    'scenaric.AddEventActor': 'aeifn|a', 'scenaric.RemoveEventActor': 'ae', 'scenaric.SendEvent': 'aaei',
    'scenaric.SetBeginEnd': 'ff', 'scenaric.StartDebug': 'oooo',
    # scenaric: inventories and weapons
    'scenaric.AddToInventory': '?ws|X', 'scenaric.AddToEquipment': 'wsX|X', 'scenaric.GetEquipmentItem': 's',
    'scenaric.AddToSectorLogicalInventory': 's', 'scenaric.RemoveFromSectorLogicalInventory': 's',
    'scenaric.IsItemInSectorLogicalInventory': 's', 'scenaric.AddToGlobalLogicalInventory': 's',
    'scenaric.RemoveFromGlobalLogicalInventory': 's', 'scenaric.IsItemInGlobalLogicalInventory': 's',
    'scenaric.SetAmmoNumber': 'wi', 'scenaric.AddAmmo': 'wi', 'scenaric.SetWeaponLocation': 'wnnn',
    'scenaric.SetWeaponAnimations': 'wiW', 'scenaric.SetWeaponData': 'wsiiii',
    'scenaric.SetWeaponShootData': 'win{S}{S}{S}F[nn]iiiiiinii',
    'scenaric.SetWeaponContactData': 'w?innennni?r?ri?i?Finnnni',
    'scenaric.SetAmmoData': 'wi?Jnninnn?Ji?S?Si?J?Jennnn?J?S[xxx]nnn',
    # scenaric: perception and triggers
    'scenaric.SetActorSoundLevel': 'ai', 'scenaric.GetActorSoundLevel': 'a', 'scenaric.GetSoundLevel': 'i',
    'scenaric.GetSoundRadius': 'i', 'scenaric.IsSoundTypeNORMAL': 'i', 'scenaric.IsSoundTypeSUSPECT': 'i',
    'scenaric.IsSoundTypeALARM': 'i', 'scenaric.IsSoundTypeDANGER': 'i', 'scenaric.IsSoundLevelNONE': 'i',
    'scenaric.IsSoundLevelLIGHT': 'i', 'scenaric.IsSoundLevelMEDIUM': 'i', 'scenaric.IsSoundLevelHEAVY': 'i',
    'scenaric.IsSoundLevelSATURATE': 'i', 'scenaric.SetActorVisibilityAngle': 'annn',
    'scenaric.SetActorVisibilityDistance': 'aii[nnnnn]', 'scenaric.SetActorVisibilityDistanceMultiplier': 'an',
    'scenaric.DropTrigger': 'veiuuizn', 'scenaric.DestroyTrigger': 'g', 'scenaric.GetTriggerPos': 'g',
    # scenaric: display, level and data
    'scenaric.ShowInGameBoardControl': '', 'scenaric.SetBoardControlAlarm': 'i', 'scenaric.DisplayNewItem': 'a',
    'scenaric.DrawBossHitPoints': 'rn', 'scenaric.LogMessage': 's', 'scenaric.LogMessageFromResource': 'X',
    'scenaric.Print': 's', 'scenaric.Filelog': 'ss', 'scenaric.LoadLevel': 'r', 'scenaric.LoadAStar': 'r',
    'scenaric.LoadScenaricData': 'r', 'scenaric.LoadEventBoxes': 'r', 'scenaric.LoadCinematicSplines': 'r',
    'scenaric.CreateCameras': '', 'scenaric.GetStartMark': '', 'scenaric.GetSectorID': '',
    'scenaric.GetDifficultyLevel': '', 'scenaric.LaunchObjectiveSuccess': 's', 'scenaric.RunScript': 'r',
    'scenaric.HasChangeBhvCallBack': 'm', 'scenaric.IsLockedMarkValidForCombat': 'Amppqd',
    'scenaric.IsDebugMode': '', 'scenaric.GetPlatformId': '', 'scenaric.GetIntegerRandom': 'i',
    'scenaric.GetUniformRandom': 'n', 'scenaric.GetGaussianRandom': 'nn',
    # skills
    'skills.NewAddSkill': 'ako', 'skills.LoopSkill': 'Y', 'skills.GetSkillStatus': 'L',
    'skills.GetSkillError': 'L', 'skills.GetChangingSkillId': 'L', 'skills.TsNothingToDo': 'a',
    'skills.DoesActorCanShootActor': 'aa', 'skills.DoesActorSeesActor': 'aa', 'skills.DofTranslate': 'Vxxxuu',
    'skills.DofRotate': 'Vxxxuu', 'skills.MoveDof': 'Vj', 'skills.MAPInitialization': 'aT',
    'skills.SAPInitialization': 'aU', 'skills.HeroMAPTransition': 'iini', 'skills.HeroSAPTransition': 'iini',
    'skills.HeroControleur': '[bnn]v', 'skills.PnjMAPTransition': 'iini', 'skills.PnjSAPTransition': 'iini',
    'skills.PnjMAPSetState': 'ai', 'skills.PnjMAPRepeatState': 'aii', 'skills.PnjSAPSetState': 'ai',
    'skills.PnjSAPRepeatState': 'aii', 'skills.PnjSetMoveTarget': 'api', 'skills.PnjSetTarget': 'aan',
    'skills.PnjSetTimer': 'an', 'skills.PanzerAction': 'ai', 'skills.LaunchDisappear': 'ankf',
    'skills.MoveRotatePlayAnim': 'aNinnn',
    # marks and paths
    'mark.GetMarkAmbushMode': 'm', 'mark.GetMarkPatrolTimer': 'm', 'mark.IsRespawnMarkUsable': 'Rz',
    'mark.UseRespawnMark': 'Rz', 'mark.GetMarkPosition': 'm', 'mark.GetMarkOrientation': 'm',
    'mark.GetMarkType': 'm', 'mark.Lock': 'm', 'mark.Unlock': 'm', 'mark.IsLocked': 'm', 'mark.Exist': 'm',
    'mark.IsVisible': 'm', 'mark.request.GetAllMark': 'K', 'mark.request.DistanceIn': 'vnK',
    'mark.request.Visible': 'vnKa', 'mark.request.NotVisible': 'vnKa', 'mark.request.Front': 'vnKa',
    'mark.request.Behind': 'vnKa', 'mark.request.FrontNotVisible': 'vnKa',
    'path.GetPathMark': 'h', 'path.GetPathMarkPosition': 'h', 'path.GetPathMarkOrientation': 'h',
    'path.GetNearestMarkFromPos': 'H?[vnn]?[vvn]?v', 'path.GetARandomSearchMark': 'h',
    'path.GetRespawnMark': 'hz', 'path.DoesPathGetRespawnMark': 'h',
    # sounds and effects
    'sound.PlaySound': 'S?v', 'sound.GetSoundLength': 'S', 'sound.SetSoundFade': 'Snnn',
    'fx.Play': 'F', 'fx.ContextReset': '', 'fx.SetPosition': 'v', 'fx.SetOrientation': 'v', 'fx.SetAngle': 'n',
    'fx.SetNode': 'a', 'fx3d.Play': 'D{M}onnnn', 'fx3d.Reserve': 'D{M}', 'physic.Register': 'a',
    'physic.UnRegister': 'a', 'physic.SetDirty': 'a',
    # microthreads
    'uthread.thread': 'f*', 'uthread.semaphore': '|i', 'uthread.synchronizer': '|i', 'uthread.setdebug': 'i',
    'uthread.setsteps': 'i', 'uthread.setseed': 'i', 'uthread.random': '',
    # the script binding and the weapons' own scripts
    'pyactor_tools.StorePyActor': 'a', 'pyactor_tools.RemovePyActor': 'a', 'pyactor_tools.IsNameExist': 's',
    'weapon_rifle.Setup': 'w|iii', 'weapon_pistol.Setup': 'w|iii',
}

# SystemErrors that are the game's own answer, not a fault: the functions whose rules say they
# fail without a message on some arguments (the interpreter then reports a result without an
# exception), and uthread.thread, which refuses a first argument that is not a script function
# with SystemError. Any other SystemError fails the input.
_FZ_ALLOWED_SYSTEM_ERRORS = {
    'scenaric.GetActorBonePosition': 'without setting an exception',
    'skills.NewAddSkill': 'without setting an exception',
    'scenaric.SetAmmoNumber': 'without setting an exception',
    'scenaric.AddAmmo': 'without setting an exception',
    'path.GetNearestMarkFromPos': 'without setting an exception',
    'uthread.thread': 'bad args to uthread',
}

def _fz_system_error_allowed(name, error):
    allowed = _FZ_ALLOWED_SYSTEM_ERRORS.get(name)
    return allowed is not None and allowed in str(error)

# Errors inside the game's own calls of script code (event and timer callbacks, microthreads,
# actors' methods, exit handlers) reach no call of the driver's: the game prints them through the
# exception hook (or the unraisable hook), where they are judged as a direct call's are. A
# SystemError the rules above do not allow for the function its message names, or an error
# raised in the driver's own code other than the ones it raises on purpose, is the input's fault.
_fz_callback_fault = ''
_FZ_ON_PURPOSE = ('_fz_raise', '__getitem__')

def _fz_callback_error(kind, value, traceback):
    if kind is None or not isinstance(value, BaseException):
        return ''
    text = str(value)
    if isinstance(value, SystemError):
        for name, allowed in _FZ_ALLOWED_SYSTEM_ERRORS.items():
            if allowed in text and (name.rsplit('.', 1)[-1] in text or allowed == 'bad args to uthread'):
                return ''
        return 'a script callback raised SystemError: %s' % text[:300]
    if isinstance(value, (RuntimeError, GeneratorExit)) or kind.__name__ == 'GreenletExit':
        # The step watchdog's stop and the microthreads' ends.
        return ''
    last = traceback
    while last is not None and last.tb_next is not None:
        last = last.tb_next
    code = last.tb_frame.f_code if last is not None else None
    if code is not None and code.co_filename == '<string>' and code.co_name.startswith(('_fz', '_Fz')) \
            and code.co_name not in _FZ_ON_PURPOSE:
        return 'the driver raised %s inside a script callback (%s): %s' % (kind.__name__, code.co_name, text[:300])
    return ''

def _fz_note_callback_error(kind, value, traceback):
    global _fz_callback_fault
    try:
        why = _fz_callback_error(kind, value, traceback)
        if why and not _fz_callback_fault:
            _fz_callback_fault = why
    except BaseException as error:
        if not _fz_callback_fault:
            _fz_callback_fault = 'the callback judge raised %r' % error

def _fz_excepthook(kind, value, traceback):
    _fz_note_callback_error(kind, value, traceback)
    sys.__excepthook__(kind, value, traceback)

def _fz_unraisablehook(unraisable):
    _fz_note_callback_error(unraisable.exc_type, unraisable.exc_value, unraisable.exc_traceback)
    sys.__unraisablehook__(unraisable)

sys.excepthook = _fz_excepthook
sys.unraisablehook = _fz_unraisablehook

_FZ_NAN = float('nan')
_FZ_INF = float('inf')
_FZ_HOSTILE_NUMBERS = [_FZ_NAN, _FZ_INF, -_FZ_INF, 1e30, -1e30, 1e39, 1e-30, -0.0, 2.0 ** 31, 2.0 ** 63, -2.0 ** 63]
_FZ_SANE_NUMBERS = [0.0, 1.0, -1.0, 0.5, 2.0, 10.0, 100.0, 1000.0, 5000.0, -1000.0, 0, 1, 3, 0.05, 30.0]
_FZ_NUMBERS = _FZ_HOSTILE_NUMBERS + _FZ_SANE_NUMBERS
_FZ_SMALL_INTS = [0, 1, 2, 3, 4, 7, 8, 10, 30, 52, 100, 255, 1000, -1, -2]
_FZ_EDGE_INTS = [2 ** 31 - 1, -2 ** 31, 65535, 65536, 2 ** 30]
# Past 32 bits: the parser refuses them (OverflowError), drawn now and then.
_FZ_OVERFLOW_INTS = [2 ** 31, -2 ** 31 - 1, 2 ** 63, 2 ** 64]
_FZ_CONSTANTS = sorted(set(sum((_fz_ints(m) for m in _fz_modules + [actors_type, event]), [])))
_FZ_EVENTS = _fz_ints(event)
_FZ_SKILLS = _fz_ints(skills)
_FZ_TYPES = _fz_ints(actors_type)
_FZ_FX = _fz_ints(fx)
_FZ_MARK_KINDS = _fz_ints(_fz_module('marktype')) if _fz_module('marktype') else list(range(15))

def _fz_all_marks():
    found = set()
    for kind in _FZ_MARK_KINDS:
        try:
            found.update(mark.request.GetAllMark(kind))
        except BaseException:
            pass
    return sorted(found)

_FZ_MARKS = sorted(set(_fz_all_marks() + ['MK_HERO_START01', 'MK_OBJECTIVE01', 'MK_DOOR01', 'MK_PATROL01']))
_FZ_RESPAWN_MARKS = [m for m in _FZ_MARKS if 'RESPAWN' in m] or list(_FZ_MARKS)
# The level's paths: its patrol, and the test sector's defence (alarm, ambush and search marks)
# and reinforcement (respawn marks) paths.
_FZ_PATHS = ['PT_PATROL01', 'PT_DEFENCE', 'PT_REINFORCE']
# The content's debris types: the module's own constants.
_FZ_DEBRIS = sorted(set(v for k, v in vars(fx3d).items() if k.startswith('FX3D_TYPE_') and isinstance(v, int)))
# The content's figures' bones.
_FZ_BONES = ['DummyRootBone', 'Pelvis', 'Upper_Torso', 'Head', 'Left_Uparm', 'Left_Lowarm', 'Right_Uparm',
             'Right_Lowarm', 'Right_Hand', 'Left_Upleg', 'Left_Lowleg', 'Left_Foot', 'Right_Upleg',
             'Right_Lowleg', 'Right_Foot']
_FZ_BAD_NAMES = ['', 'nobody', 'x' * 300, '%s%n%d', '\u00e9\u4e2d', 'MK_', 'a\\b/../c']

def _fz_resources(*suffixes):
    return [r for r in _FZ_RESOURCES if r.endswith(suffixes)] or list(_FZ_RESOURCES[:1])

_FZ_POOLS = {
    'm': _FZ_MARKS,
    'R': _FZ_RESPAWN_MARKS,
    'h': _FZ_PATHS,
    'b': _FZ_BONES,
    'M': _fz_resources('_WO', '_MDL', '_MODEL'),
    'N': _fz_resources('_ANM'),
    'S': _fz_resources('_S2DSB', '_STDSB'),
    'X': _fz_resources('_TXT'),
    'r': list(_FZ_RESOURCES),
    's': _FZ_MARKS + ['GUARD01', 'Hero', 'RIFLE', 'PISTOL', 'TX_W1L1S01_OBJECTIVE_1_DONE_TXT'],
}
_FZ_ALL_NAMES = sorted(set(sum(_FZ_POOLS.values(), [])))
# The content's degree-of-freedom parameters and each with the model of its name.
_FZ_DOF_PARAMETERS = [r for r in _FZ_RESOURCES if r.endswith('_MDF')] or ['W1L1_DOOR01_MDF']
_FZ_DOF_PAIRS = [(p[:-4] + '_WO', p) for p in _FZ_DOF_PARAMETERS]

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

def _fz_quiet(*args):
    return None

def _fz_raise(*args):
    raise ValueError('a script callable that raises')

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
# The identities the game handed the driver's callables as their events' senders' (actors', triggers', the one of
# events without a sender), the last few, for the functions that take one.
_fz_identities = []

def _fz_note_identity(args):
    event = args[0] if len(args) == 1 else None
    if isinstance(event, tuple) and len(event) == 3 and type(event[2]) is int and event[2] not in _fz_identities:
        _fz_identities.append(event[2])
        del _fz_identities[:-16]

# The ids of the pool's weapons: the level's guns and the made ones of a weapon type.
_fz_weapons = set()
_FZ_WEAPON_TYPES = set(v for k, v in vars(actors_type).items() if 'weapon' in k.lower() and isinstance(v, int))
_fz_triggers = []
# The ids of the pool's degree-of-freedom actors: the level's door and the made ones of that type.
_fz_dofs = set()
_FZ_DOF_TYPES = set(v for k, v in vars(actors_type).items() if 'dof' in k.lower() and isinstance(v, int))
_fz_made = 0
_fz_data = b''
_fz_at = 0
_fz_steps = 0
_fz_frames = -1
_fz_reenter = 0
_fz_outcome = ''
_fz_fault = ''
_fz_last = None

def _fz_byte():
    global _fz_at
    if _fz_at >= len(_fz_data):
        return None
    value = _fz_data[_fz_at]
    _fz_at += 1
    return value

def _fz_pick(items, byte=None):
    if not items:
        return None
    if byte is None:
        byte = _fz_byte() or 0
    return items[byte % len(items)]

def _fz_number():
    # A quarter of the draws are numbers no script should send.
    byte = _fz_byte() or 0
    if byte < 12 and _fz_actors:
        return _FzTreacherous(_fz_pick(_FZ_NUMBERS), _fz_pick(_fz_actors))
    if byte < 64:
        return _fz_pick(_FZ_HOSTILE_NUMBERS, byte)
    return _fz_pick(_FZ_SANE_NUMBERS, byte)

def _fz_int(constants=None):
    byte = _fz_byte() or 0
    if byte < 8 and _fz_actors:
        return _FzTreacherous(_fz_pick(_FZ_SMALL_INTS), _fz_pick(_fz_actors))
    if byte < 16:
        return _fz_pick(_FZ_OVERFLOW_INTS)
    if byte < 48:
        return _fz_pick(_FZ_EDGE_INTS)
    if constants and byte >= 128:
        return _fz_pick(constants)
    return _fz_pick(_FZ_SMALL_INTS + _FZ_CONSTANTS)

def _fz_length():
    # A length or a time: mostly one a script would send (0 or more), now and then a hostile one.
    byte = _fz_byte() or 0
    if byte < 32:
        return _fz_pick(_FZ_HOSTILE_NUMBERS, byte)
    return _fz_pick([0.0, 0.1, 0.5, 1.0, 2.0, 10.0, 300.0], byte)

def _fz_flag():
    byte = _fz_byte() or 0
    return _fz_int() if byte < 32 else byte & 1

def _fz_real():
    value = _fz_number()
    return value if isinstance(value, float) else _fz_pick(_FZ_HOSTILE_NUMBERS + [0.0, 1.0, -1.0, 0.5])

def _fz_row():
    byte = _fz_byte() or 0
    if byte < 32:
        return _fz_int()
    return _fz_pick([-1, 0, None], byte)

def _fz_debris():
    byte = _fz_byte() or 0
    return _fz_int() if byte < 32 or not _FZ_DEBRIS else _fz_pick(_FZ_DEBRIS, byte)

class _FzSpread(tuple):
    # A drawing of several arguments at once, spread into the call.
    pass

# (actor, skill id) of the pool's actors with a skill table: the skill each runs at the input's
# start, and each skill added to an actor since.
_fz_skilled = []
# The pool's actors found with a skill table, whether or not a skill runs on it (most of the
# level's actors have none: its weapons, the director, the pickup).
_fz_tabled = []

def _fz_note_skills(actors):
    for actor in actors:
        try:
            skill = skills.GetChangingSkillId(actor)
        except BaseException:
            continue
        if not isinstance(skill, int):
            continue
        if not any(known is actor for known in _fz_tabled):
            _fz_tabled.append(actor)
        if skill >= 0 and (actor, skill) not in _fz_skilled:
            _fz_skilled.append((actor, skill))

def _fz_tabled_actor():
    byte = _fz_byte() or 0
    tabled = [a for a in _fz_tabled if _fz_live(a)] if byte >= 32 else []
    return _fz_pick(tabled, byte) if tabled else _fz_actor()

def _fz_skilled_actor():
    byte = _fz_byte() or 0
    if byte < 32 or not _fz_skilled:
        return _FzSpread((_fz_actor(), _fz_int(_FZ_SKILLS)))
    return _FzSpread(_fz_pick(_fz_skilled, byte))

def _fz_name(pool):
    # Mostly a name of the kind; now and then one of another kind or none at all.
    byte = _fz_byte() or 0
    if byte < 24:
        return _fz_pick(_FZ_BAD_NAMES)
    if byte < 64:
        return _fz_pick(_FZ_ALL_NAMES)
    return _fz_pick(pool)

def _fz_actor(weapon=False):
    byte = _fz_byte() or 0
    if byte < 16 or not _fz_actors:
        return _fz_pick([None, _FzActor('FZ_UNBOUND'), 'Hero', 0, vertex(0.0, 0.0, 0.0)])
    if weapon and byte >= 64:
        weapons = [a for a in _fz_actors if id(a) in _fz_weapons]
        if weapons:
            return _fz_pick(weapons)
    return _fz_pick(_fz_actors)

def _fz_vertex():
    byte = _fz_byte() or 0
    if byte < 96:
        return vertex(_fz_pick(_FZ_HOSTILE_NUMBERS + [0.0]), _fz_pick(_FZ_NUMBERS), _fz_pick(_FZ_NUMBERS))
    return vertex(float(byte) * 20.0 - 2000.0, float((_fz_byte() or 0) % 4) * 50.0, float(_fz_byte() or 0) * 20.0 - 2000.0)

def _fz_callable():
    choices = [_fz_kill_all, _fz_raise, lambda *args: None, abs, len]
    for actor in _fz_actors[:8]:
        for method in ('behave', 'hit', 'arrived', 'fire'):
            bound = getattr(actor, method, None)
            if bound is not None and not isinstance(actor, _FzGreedy):
                choices.append(bound)
    return _fz_pick(choices)

def _fz_collision_item():
    kind = (_fz_byte() or 0) % 3
    size = _fz_number() if kind == 0 else tuple(_fz_number() for _ in range(3))
    return (kind, size, None, (_fz_number(), _fz_number(), _fz_number()), _fz_int(), _fz_int())

def _fz_tuning(count):
    values = [_fz_int(), _fz_int(), _fz_int(), _fz_int(), _fz_pick([None] + _FZ_POOLS['S']), _fz_number(), _fz_number()]
    return tuple(values + [None] * (count - 7))

def _fz_any():
    kind = (_fz_byte() or 0) % 12
    return [_fz_actor, _fz_number, _fz_int, _fz_vertex, _fz_callable, lambda: None,
            lambda: _fz_name(_FZ_ALL_NAMES), lambda: tuple(_fz_any() for _ in range((_fz_byte() or 0) % 4)),
            lambda: [_fz_number() for _ in range((_fz_byte() or 0) % 3)], lambda: _fz_pick(_FZ_CONSTANTS),
            lambda: _fz_pick(_fz_triggers + _fz_identities) if _fz_triggers or _fz_identities else 0,
            lambda: b'\x00bytes'][kind]()

def _fz_trigger():
    # Mostly an identity DropTrigger gave earlier in the input (one is dropped here when none was), or
    # one an event gave its listener.
    byte = _fz_byte() or 0
    if byte < 32:
        return _fz_int()
    if byte < 96 and _fz_identities:
        return _fz_pick(_fz_identities, byte)
    if _fz_triggers:
        return _fz_pick(_fz_triggers, byte)
    try:
        handle = scenaric.DropTrigger(vertex(0.0, 0.0, 0.0), _fz_pick([e for e in _FZ_EVENTS if e > 0] or [1], byte),
                                      100, 1.0, 10.0, -1, 0, 0.0)
    except BaseException:
        return _fz_int()
    _fz_triggers.append(handle)
    return handle

def _fz_figures():
    # The level's actors with an animated model: neither weapons nor degree-of-freedom actors.
    return [a for a in _fz_actors if not isinstance(a, (_FzActor, _FzGreedy)) and id(a) not in _fz_weapons
            and id(a) not in _fz_dofs]

def _fz_figure():
    byte = _fz_byte() or 0
    figures = _fz_figures()
    if byte < 32 or not figures:
        return _fz_actor()
    return _fz_pick(figures, byte)

_fz_last_mark = None

def _fz_mark_name():
    global _fz_last_mark
    _fz_last_mark = _fz_name(_FZ_MARKS)
    return _fz_last_mark

def _fz_mark_kind():
    # Mostly the kind of the mark drawn before it, so that the mark's own tests run.
    byte = _fz_byte() or 0
    if byte >= 64 and isinstance(_fz_last_mark, str):
        try:
            return mark.GetMarkType(_fz_last_mark)
        except BaseException:
            pass
    return _fz_int(_FZ_MARK_KINDS)

def _fz_radius():
    # Mostly one that reaches the level's marks (they stand up to 1300 units from its centre).
    byte = _fz_byte() or 0
    if byte < 32:
        return _fz_number()
    return _fz_pick([100.0, 1000.0, 2000.0, 5000.0], byte)

def _fz_dof_actors():
    # The pool's degree-of-freedom actors: one is made (with its motion skill, as a level makes
    # its doors) when the input has none, the sector having none of its own.
    global _fz_made
    dofs = [a for a in _fz_actors if id(a) in _fz_dofs and _fz_live(a)]
    if dofs or not hasattr(actors_type, 'MobileDof'):
        return dofs
    _fz_made += 1
    actor = _FzActor('FZ_DOF%d' % _fz_made)
    try:
        scenaric.CreateActor(actor, actors_type.MobileDof)
        skills.NewAddSkill(actor, skills.MS_MOVE_DOF, None)
    except BaseException:
        pass
    _fz_dofs.add(id(actor))
    _fz_actors.append(actor)
    _fz_note_skills([actor])
    return [actor]

def _fz_dof():
    byte = _fz_byte() or 0
    dofs = _fz_dof_actors() if byte >= 32 else []
    return _fz_pick(dofs, byte) if dofs else _fz_actor()

def _fz_dof_mode():
    byte = _fz_byte() or 0
    return _fz_int() if byte < 32 else byte % 4

def _fz_dof_model():
    # A degree-of-freedom actor with a model and its parameters of the content, mostly a pair.
    byte = _fz_byte() or 0
    dofs = _fz_dof_actors() if byte >= 32 else []
    if not dofs:
        return _FzSpread((_fz_actor(), _fz_name(_FZ_POOLS['M']), _fz_name(_FZ_POOLS['r'])))
    actor = _fz_pick(dofs, byte)
    if (_fz_byte() or 0) < 32:
        return _FzSpread((actor, _fz_name(_FZ_POOLS['M']), _fz_name(_FZ_DOF_PARAMETERS)))
    return _FzSpread((actor,) + _fz_pick(_FZ_DOF_PAIRS))

def _fz_path_query():
    # A path, a position, a free-only flag and mostly a kind of mark the path holds.
    name = _fz_name(_FZ_PATHS)
    at = _fz_vertex()
    free = _fz_flag()
    byte = _fz_byte() or 0
    kind = None
    if byte >= 64:
        try:
            marks = path.GetPathMark(name)
            kind = mark.GetMarkType(_fz_pick(list(marks), byte)) if marks else None
        except BaseException:
            kind = None
    return _FzSpread((name, at, free, _fz_int(_FZ_MARK_KINDS) if kind is None else kind))

def _fz_placed_actors():
    # The pool's live actors with a place in the level.
    placed = []
    for actor in _fz_actors:
        try:
            scenaric.GetPosition(actor)
        except BaseException:
            continue
        placed.append(actor)
    return placed

def _fz_placed():
    byte = _fz_byte() or 0
    placed = _fz_placed_actors() if byte >= 32 else []
    return _fz_pick(placed, byte) if placed else _fz_actor()

def _fz_hold():
    # A figure, mostly a live one, and mostly something it may hold: a live weapon of the pool
    # (else another placed actor), now and then None (the hand let go) or any actor.
    byte = _fz_byte() or 0
    figures = [a for a in _fz_figures() if _fz_live(a)] if byte >= 32 else []
    holder = _fz_pick(figures, byte) if figures else _fz_actor()
    byte = _fz_byte() or 0
    if byte < 40:
        return _FzSpread((holder, None))
    if byte < 64:
        return _FzSpread((holder, _fz_actor(True)))
    held = [a for a in _fz_actors if id(a) in _fz_weapons and _fz_live(a)]
    held = held or [a for a in _fz_placed_actors() if a is not holder]
    return _FzSpread((holder, _fz_pick(held, byte) if held else _fz_actor(True)))

def _fz_parse(kinds, at):
    # One argument's kind from at: (drawer, next index).
    letter = kinds[at]
    if letter == '?':
        inner, after = _fz_parse(kinds, at + 1)
        return (lambda: None if (_fz_byte() or 0) < 40 else inner()), after
    if letter == '[':
        items = []
        at += 1
        while kinds[at] != ']':
            item, at = _fz_parse(kinds, at)
            items.append(item)
        return (lambda: tuple(item() for item in items)), at + 1
    if letter == '{':
        inner, after = _fz_parse(kinds, at + 1)
        return (lambda: tuple(inner() for _ in range((_fz_byte() or 0) % 5))), after + 1
    drawers = {
        'a': _fz_actor, 'w': lambda: _fz_actor(True), 'v': _fz_vertex, 'n': _fz_number, 'i': _fz_int, 'f': _fz_callable, 'o': _fz_any,
        'p': lambda: _fz_actor() if (_fz_byte() or 0) < 128 else _fz_vertex(),
        'e': lambda: _fz_int(_FZ_EVENTS), 'k': lambda: _fz_int(_FZ_SKILLS), 't': lambda: _fz_int(_FZ_TYPES),
        'F': lambda: _fz_int(_FZ_FX), 'K': lambda: _fz_int(_FZ_MARK_KINDS),
        'u': _fz_length, 'z': _fz_flag, 'x': _fz_real, 'J': _fz_row, 'D': _fz_debris, 'Y': _fz_skilled_actor,
        'g': _fz_trigger, 'A': _fz_figure, 'q': _fz_mark_kind, 'd': _fz_radius,
        'j': _fz_dof_mode, 'V': _fz_dof, 'O': _fz_dof_model, 'H': _fz_path_query, 'P': _fz_placed, 'G': _fz_hold,
        'L': _fz_tabled_actor,
        'C': lambda: [_fz_collision_item() for _ in range((_fz_byte() or 0) % 4)],
        'T': lambda: [_fz_tuning(8) for _ in range((_fz_byte() or 0) % 4)],
        'U': lambda: [_fz_tuning(7) for _ in range((_fz_byte() or 0) % 4)],
        'W': lambda: [(_fz_int(), _fz_number(), _fz_number()) for _ in range((_fz_byte() or 0) % 6)],
    }
    if letter == 'm':
        return _fz_mark_name, at + 1
    if letter in _FZ_POOLS:
        pool = _FZ_POOLS[letter]
        return (lambda: _fz_name(pool)), at + 1
    return drawers[letter], at + 1

def _fz_signature(kinds):
    # (required drawers, optional drawers, takes more)
    required, optional, more = [], [], False
    at = 0
    target = required
    while at < len(kinds):
        if kinds[at] == '|':
            target = optional
            at += 1
            continue
        if kinds[at] == '*':
            more = True
            at += 1
            continue
        drawer, at = _fz_parse(kinds, at)
        target.append(drawer)
    return required, optional, more

_FZ_SIGNATURES = {name: _fz_signature(kinds) for name, kinds in _FZ_KINDS.items()}

def _fz_arguments(name):
    required, optional, more = _FZ_SIGNATURES[name]
    args = [draw() for draw in required]
    extra = (_fz_byte() or 0)
    args += [draw() for draw in optional[:extra % (len(optional) + 1)]]
    if more:
        args += [_fz_any() for _ in range(extra % 3)]
    spread = []
    for arg in args:
        spread.extend(arg if isinstance(arg, _FzSpread) else [arg])
    return spread

def _fz_ill_typed(args):
    # One argument of another kind, or one argument too many or too few.
    how = (_fz_byte() or 0) % 4
    if how == 0 or not args:
        return args + [_fz_any()]
    if how == 1:
        return args[:-1]
    at = (_fz_byte() or 0) % len(args)
    return args[:at] + [_fz_any()] + args[at + 1:]

def _fz_make(byte):
    global _fz_made
    _fz_made += 1
    name = 'FZ_ACTOR%d' % _fz_made
    actor = _FzGreedy(name) if byte & 0x80 else _FzActor(name)
    kind = _fz_pick(_FZ_TYPES, byte)
    if kind in _FZ_WEAPON_TYPES:
        _fz_weapons.add(id(actor))
    if kind in _FZ_DOF_TYPES:
        _fz_dofs.add(id(actor))
    try:
        scenaric.CreateActor(actor, kind)
        model = _fz_byte()
        if model is not None and model & 1:
            scenaric.SetModel(actor, _fz_pick(_FZ_POOLS['M'], model >> 1))
        scenaric.SetPosition(actor, vertex(float(byte) * 5.0, 0.0, float(model or 0) * 5.0))
    except BaseException:
        pass
    # Kept even when the creation failed: a refused actor is still passed around.
    _fz_actors.append(actor)
    _fz_note_skills([actor])

def _fz_live(actor):
    try:
        scenaric.IsActorMustBeUpdated(actor)
        return True
    except BaseException:
        return False

def _fz_level_actors():
    # Every object bound to a live actor (the hero, his weapons, the guards, their guns, the
    # door): the level script's, found in the collector's lists.
    gc.collect()
    found = [o for o in gc.get_objects() if isinstance(getattr(o, 'actorName', None), str) and
             not isinstance(o, type) and not isinstance(o, (_FzActor, _FzGreedy)) and _fz_live(o)]
    found.sort(key=lambda o: o.actorName)
    for actor in found:
        if 'rifle' in actor.actorName.lower() or 'pistol' in actor.actorName.lower():
            _fz_weapons.add(id(actor))
        if 'door' in type(actor).__name__.lower() or 'door' in actor.actorName.lower():
            _fz_dofs.add(id(actor))
    return found

def _fz_begin(data):
    global _fz_data, _fz_at, _fz_steps, _fz_actors, _fz_frames, _fz_triggers, _fz_fault, _fz_outcome
    global _fz_callback_fault, _fz_press
    _fz_callback_fault = ''
    _fz_press = ''
    del _fz_identities[:]
    _fz_registrations.clear()
    _fz_sensor_targets.clear()
    _fz_data = data
    _fz_at = 0
    _fz_steps = 0
    _fz_frames = 0
    _fz_fault = ''
    _fz_outcome = ''
    _fz_triggers = []
    _fz_actors = []
    _fz_weapons.clear()
    _fz_dofs.clear()
    _fz_actors = _fz_level_actors()
    del _fz_skilled[:]
    del _fz_tabled[:]
    _fz_note_skills(_fz_actors)

def _fz_resume():
    # After an entry in the middle of an input: the new level's actors join the old ones, which
    # stay in the pool, their actors gone.
    global _fz_reenter
    _fz_reenter = 0
    # The entry dropped every registration: a later one of the same owner replaces none.
    _fz_registrations.clear()
    _fz_sensor_targets.clear()
    known = set(id(a) for a in _fz_actors)
    _fz_actors.extend(a for a in _fz_level_actors() if id(a) not in known)
    _fz_note_skills(_fz_actors)

def _fz_call(index):
    global _fz_outcome, _fz_fault, _fz_last
    name, function = _FZ_CALLS[index]
    well = (_fz_byte() or 0) % 8 != 0
    args = _fz_arguments(name)
    if not well:
        args = _fz_ill_typed(args)
    try:
        result = function(*args)
    except SystemError as error:
        _fz_outcome = name + ' ' + ('well' if well else 'ill') + ' SystemError'
        _fz_last = (name, 'SystemError', str(error)[:80])
        if not _fz_system_error_allowed(name, error):
            _fz_fault = '%s%r raised SystemError: %s' % (name, tuple(args), error)
        return
    except BaseException as error:
        _fz_outcome = name + ' ' + ('well' if well else 'ill') + ' ' + type(error).__name__
        _fz_last = (name, type(error).__name__, str(error)[:80])
        return
    _fz_outcome = name + ' ' + ('well' if well else 'ill') + ' ok'
    _fz_last = (name, repr(result)[:60])
    if name == 'scenaric.DropTrigger' and isinstance(result, int):
        _fz_triggers.append(result)
    if name == 'skills.NewAddSkill' and well and type(args[1]) is int and (args[0], args[1]) not in _fz_skilled:
        _fz_skilled.append((args[0], args[1]))
    if name in ('scenaric.AddEventActor', 'scenaric.RemoveEventActor'):
        _fz_note_subscription(name, args)

# The driver's callables given to the game to call back, per way (an event sent to the actor
# that registered it, a timer that runs out, a sensor that fires, and each kind of sensor on a
# row of its own): how many the game took (a registration it refused gives nothing to call, and
# one replaced by a later registration of the same owner and event before its first call is taken
# back), and how many of those it called at least once.
_FZ_DELIVERY_WAYS = ('event', 'timer', 'sensor')
_FZ_TIMERS = [getattr(event, 'timer%d' % n) for n in range(1, 5)]
_FZ_TIMER_DELAYS = [0.0, 0.01, 0.05, 0.2]
# Each kind of sensor with the value that lets every near candidate pass: near, near in sight, far
# beyond 1 unit, seen (its value unused), and near when the contextual action is pressed.
_FZ_SENSORS = [('distanceIn', event.distanceIn, 5000.0), ('distanceInColl', event.distanceInColl, 5000.0),
               ('distanceOut', event.distanceOut, 1.0), ('see', event.see, 0.0),
               ('contextAction', event.contextAction, 5000.0)]
_FZ_DELIVERY_ROWS = list(_FZ_DELIVERY_WAYS) + ['sensor ' + name for name, ident, value in _FZ_SENSORS]
_fz_deliveries = dict((row, [0, 0]) for row in _FZ_DELIVERY_ROWS)
# The counted callable last registered for each (owner, event id).
_fz_registrations = {}
# The key the harness presses in the first frame after a step ('' for none).
_fz_press = ''

class _FzCounted:
    # A callable of the driver's that notes its first delivery, then is called as given; counted
    # as registered once the game took it.
    def __init__(self, rows, inner):
        self.rows = rows
        self.inner = inner
        self.delivered = False
        self.registered = False
    def register(self, key):
        previous = _fz_registrations.get(key)
        if previous is not None and previous is not self and previous.registered and not previous.delivered:
            previous.registered = False
            for row in previous.rows:
                _fz_deliveries[row][0] -= 1
        _fz_registrations[key] = self
        if not self.registered:
            self.registered = True
            for row in self.rows:
                _fz_deliveries[row][0] += 1
    def __call__(self, *args):
        _fz_note_identity(args)
        if self.registered and not self.delivered:
            self.delivered = True
            for row in self.rows:
                _fz_deliveries[row][1] += 1
        return self.inner(*args)

def _fz_hero():
    try:
        return scenaric.GetHeroPyActor()
    except BaseException:
        return None

def _fz_measured():
    # The pool's live actors the game measures distances to: the hero and those placed away from
    # him (a bound actor never placed, as the level script's director, has no distance to pass).
    hero = _fz_hero()
    found = []
    for actor in _fz_actors:
        try:
            if actor is hero or scenaric.GetDistanceToHero(actor) > 0.0:
                found.append(actor)
        except BaseException:
            pass
    return found

def _fz_sensor_owner(name):
    # Mostly an actor a sensor of the kind can pass from: a soldier (who looks about him) for a
    # sight, any measured actor for the rest; now and then any actor.
    byte = _fz_byte() or 0
    measured = _fz_measured() if byte >= 16 else []
    if name == 'see':
        soldiers = [a for a in measured if 'soldier' in type(a).__name__.lower()]
        measured = soldiers or measured
    return _fz_pick(measured, byte) if measured else _fz_placed()

def _fz_sensor_target(owner, pick, near):
    # The sensor's one target, mostly one it can pass (a measured actor other than its owner),
    # else none: every candidate; now and then any placed actor, but for a sensor that passes only
    # near (a target the game cannot measure to is never near: the far sensor and the sight meet
    # those, and so does every sensor without a target among its candidates).
    if pick < 160 and not (pick >= 64 and pick < 96):
        return None
    others = [a for a in _fz_measured() if a is not owner and id(a) not in _fz_weapons]
    return _fz_pick(others, pick) if others and (pick >= 96 or near) else _fz_placed()

# The sensor kinds that pass only with their target near the owner.
_FZ_NEAR_SENSORS = ('distanceIn', 'distanceInColl', 'contextAction')
# The target of each (owner, event id) the game holds a subscription of: a later registration of
# the same owner and id keeps the first one's target (None for every candidate), whatever it names.
_fz_sensor_targets = {}

def _fz_note_subscription(name, args):
    # What a call of the module's own AddEventActor or RemoveEventActor left subscribed.
    if len(args) < 2 or not isinstance(args[1], int) or isinstance(args[1], bool):
        return
    key = (id(args[0]), args[1])
    if name == 'scenaric.RemoveEventActor':
        _fz_sensor_targets.pop(key, None)
    elif key not in _fz_sensor_targets:
        _fz_sensor_targets[key] = args[5] if len(args) > 5 and args[5] is not None else None

def _fz_put_in_sight(owner, other):
    # The other actor a little ahead of the owner, where it looks.
    try:
        at = scenaric.GetPosition(owner)
        look = scenaric.GetLookAt(owner)
        scenaric.SetPosition(other, vertex(at.x + look.x * 150.0, at.y, at.z + look.z * 150.0))
    except BaseException:
        pass

_FZ_BY_TRIGGER = object()

def _fz_drop_at(owner, ident, value):
    # The event sent by a trigger dropped where the owner stands, reaching him alone.
    scenaric.DropTrigger(scenaric.GetPosition(owner), ident, 20, 0.0, 0.2, 0, 0, float(value))

def _fz_delivery_plan(byte):
    # What a delivery step registers, drawn from the input: (way, sensor kind's name, owner,
    # callable or (rows, callable) to count, event id, value, the sender or the sensor's one target,
    # the frames to run after it).
    way = _FZ_DELIVERY_WAYS[(byte & 3) % 3]
    name, ident, value = _FZ_SENSORS[(byte >> 4) % len(_FZ_SENSORS)]
    owner = _fz_sensor_owner(name) if way == 'sensor' else _fz_placed()
    # A sent event's callable that raises stops the level's world until the next entry: mostly
    # one that returns, so that the input's later deliveries come.
    if way == 'event' and (_fz_byte() or 0) >= 64:
        call = _fz_pick([_fz_kill_all, _fz_quiet])
    else:
        call = _fz_callable()
    if (byte >> 2) & 3:
        call = ([way] + (['sensor ' + name] if way == 'sensor' else []), call)
    pick = _fz_byte() or 0
    if way == 'event':
        ident = _fz_pick(_FZ_EVENTS, pick)
        # Now and then sent by a trigger dropped at the owner's feet, as noise is: the sender the
        # callable is told of is the trigger; its send comes with the frame's end, its delivery the next.
        if ident > 0 and (_fz_byte() or 0) >= 160:
            return way, name, owner, call, ident, _fz_pick(_FZ_SMALL_INTS), _FZ_BY_TRIGGER, 2
        return way, name, owner, call, ident, _fz_pick(_FZ_SMALL_INTS), _fz_placed(), 1
    if way == 'timer':
        # Frames enough for the delay to run out at the stage's 1/15 s a frame.
        delay = _fz_pick(_FZ_TIMER_DELAYS, pick >> 2)
        return way, name, owner, call, _fz_pick(_FZ_TIMERS, pick), delay, None, 2 + int(delay * 15.0 + 0.999)
    # A sight mostly has a target, which the step then places before its owner's eyes.
    other = _fz_sensor_target(owner, max(pick, 160) if name == 'see' and pick >= 32 else pick,
                              name in _FZ_NEAR_SENSORS)
    # The sight is tested every 0.2 s: frames enough for a test after the registration.
    return way, name, owner, call, ident, value, other, 5 if name == 'see' else 3

def _fz_deliver(byte):
    # One of the driver's callables registered with an actor for the game to call back in the
    # frames after this step (their number returned).
    global _fz_fault, _fz_last, _fz_press
    way, name, owner, call, ident, value, other, frames = _fz_delivery_plan(byte)
    if isinstance(call, tuple):
        call = _FzCounted(*call)
    steps = [(scenaric.AddEventActor, (owner, ident, 0, call, value if way != 'event' else 0.0) +
              ((other,) if way == 'sensor' and other is not None else ()))]
    if way == 'event' and other is _FZ_BY_TRIGGER:
        steps.append((_fz_drop_at, (owner, ident, value)))
    elif way == 'event':
        steps.append((scenaric.SendEvent, (other, owner, ident, value)))
    _fz_last = ('deliver', way, name if way == 'sensor' else '')
    for n, (function, args) in enumerate(steps):
        try:
            function(*args)
        except SystemError as error:
            _fz_fault = 'scenaric.%s%r raised SystemError: %s' % (function.__name__, args, error)
            break
        except BaseException:
            break
        if n == 0 and isinstance(call, _FzCounted):
            call.register((id(owner), args[1]))
        if n == 0:
            _fz_note_subscription('scenaric.AddEventActor', args)
    else:
        # The target the subscription holds (an earlier one's, when it was kept) before the
        # owner's eyes for a sight, near it for a near sensor.
        held = _fz_sensor_targets.get((id(owner), ident)) if way == 'sensor' else None
        if way == 'sensor' and (name == 'see' or name in _FZ_NEAR_SENSORS) and held is not None and held is not owner:
            _fz_put_in_sight(owner, held)
        if way == 'sensor' and name == 'contextAction':
            _fz_press = 'VK_E'
    return frames

def _fz_delivery_rows():
    return ''.join('delivery %s\t%d\t%d\n' % ((row,) + tuple(_fz_deliveries[row])) for row in _FZ_DELIVERY_ROWS)

def _fz_step():
    global _fz_frames, _fz_steps, _fz_reenter, _fz_outcome, _fz_fault
    _fz_outcome = ''
    try:
        op = _fz_byte()
        if op is None or _fz_steps >= _FZ_MAX_STEPS:
            _fz_frames = -1
            return
        _fz_steps += 1
        low = _fz_byte() or 0
        frames = (op >> 4) % 4
        if op % 16 == 0:
            _fz_make(low)
        elif op % 16 == 1:
            _fz_kill(_fz_pick(_fz_actors, low))
        elif op % 16 == 2 and low % 8 == 0:
            # An entry into the sector in the middle of the input: 1 the pause menu's retry,
            # 2 game over's Continue, 3 a sector launch.
            _fz_reenter = 1 + (low >> 3) % 3
        elif op % 16 == 15:
            frames = max(frames, _fz_deliver(low))
        else:
            _fz_call(((op << 8) | low) % len(_FZ_CALLS))
        _fz_frames = frames
    except BaseException as error:
        _fz_fault = 'the driver raised %s: %s' % (type(error).__name__, error)
        raise

def _fz_op_for(index, salt):
    # A step's first two bytes that call the function of that index (never the entry's).
    for op in range(0x13 + salt * 16, 0x13 + salt * 16 + 256):
        op %= 256
        low = (index - (op << 8)) % len(_FZ_CALLS)
        if 2 <= op % 16 < 15 and low < 256 and not (op % 16 == 2 and low % 8 == 0):
            return bytes([op, low])
    raise RuntimeError('no op calls function %d' % index)

def _fz_seed(indices, fill):
    # An input that calls each function of indices once, well-typed: each call's argument bytes
    # are as many as its drawing takes, on the actors the sector starts with.
    global _fz_data, _fz_at, _fz_actors
    saved = (_fz_data, _fz_at, _fz_actors, _fz_skilled[:], _fz_tabled[:])
    # The pools as an input's start fills them, so that each call draws the bytes it drew here.
    _fz_actors = _fz_level_actors()
    del _fz_skilled[:]
    del _fz_tabled[:]
    _fz_note_skills(_fz_actors)
    out = bytearray()
    for n, index in enumerate(indices):
        _fz_data = bytes((fill + n * 31 + k * 53) % 256 for k in range(1024))
        _fz_at = 0
        _fz_arguments(_FZ_CALLS[index][0])
        out += _fz_op_for(index, n % 4) + bytes([1]) + _fz_data[:_fz_at]
    _fz_data, _fz_at, _fz_actors, _fz_skilled[:], _fz_tabled[:] = saved
    return bytes(out)

def _fz_seed_deliveries(fill):
    # An input of delivery steps, each way as many times as there are kinds of sensor and each
    # kind once, on the actors the sector starts with: each step's bytes as many as its drawing
    # takes.
    global _fz_data, _fz_at, _fz_actors
    saved = (_fz_data, _fz_at, _fz_actors)
    _fz_actors = _fz_level_actors()
    out = bytearray()
    for n in range(3 * len(_FZ_SENSORS)):
        low = (n % 3) | ((1 + n % 3) << 2) | ((n // 3) << 4)
        _fz_data = bytes((fill + n * 37 + k * 59) % 256 for k in range(256))
        _fz_at = 0
        _fz_delivery_plan(low)
        out += bytes([0x0F | ((n % 4) << 4), low]) + _fz_data[:_fz_at]
    _fz_data, _fz_at, _fz_actors = saved
    return bytes(out)

def _fz_check_table():
    names = set(name for name, function in _FZ_CALLS)
    missing = sorted(names - set(_FZ_KINDS))
    unknown = sorted(set(_FZ_KINDS) - names)
    text = ''
    if missing:
        text += 'functions without argument kinds: ' + ', '.join(missing) + '. '
    if unknown:
        text += 'argument kinds of no function: ' + ', '.join(unknown) + '.'
    return text

_fz_table_fault = _fz_check_table()
)PY";

// Writes each byte as two hex digits, the high half first, so that RunInput can hand an input to
// the driver inside bytes.fromhex('...'). The text holds nothing but the sixteen digits, so a
// quote, a backslash, a line break or a zero byte in the input cannot end or change the Python
// line around it. A size of 0 gives an empty text, which the driver takes as an input of no bytes:
// its first step then finds it used up. SeedBytes makes the opposite conversion.
std::string Hex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The final length is known, two characters a byte, so one allocation does for the whole loop.
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i)
    {
        // For the byte 0xA7 the shift gives 10, which picks 'a', and the mask on the next line
        // gives 7, which picks '7'. The elements are unsigned, so both indices stay within 0 to 15
        // for bytes of 0x80 and above too.
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// Text as a Python string literal.
std::string Quoted(const std::string& text)
{
    // Wraps the text in single quotes and puts a backslash before each backslash and single quote
    // in it: a\b's becomes 'a\\b\'s'. Nothing else is escaped, so the text must be a single line,
    // as the resource ids Ready passes here have to be.
    std::string out = "'";
    for (char c : text)
    {
        // The backslash itself needs escaping as much as the quote does: left alone, one at the
        // end of the text would escape the closing quote, and one in the middle could join the
        // next letter into an escape sequence.
        if (c == '\\' || c == '\'')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// A line of the driver through the script world; false when it raised.
bool Run(const std::string& line)
{
    // The result is also false when there is no script world to run the line in. A false says only
    // that the line did not finish, not why: Step is the form to use where a fault noted by the
    // driver has to fail the input, and the other callers decide for themselves what a false
    // means.
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    return world && world->RunString(line.c_str());
}

// Looks a global of the driver up in __main__ and gives the caller a new reference, or null when
// the name is not there. The caller has to release it, with Py_XDECREF if it has not tested for
// null. The failed lookup's AttributeError is cleared here, since a pending exception would
// otherwise surface in whatever Python call came next.
PyObject* MainValue(const char* name)
{
    // PyImport_AddModule returns a borrowed reference, so main is not released here;
    // PyObject_GetAttrString below returns an owned one, and that is what goes to the caller.
    PyObject* main = PyImport_AddModule("__main__");
    PyObject* value = main ? PyObject_GetAttrString(main, name) : nullptr;
    if (!value)
        PyErr_Clear();
    return value;
}

// Reads an integer global of the driver. A missing name, a value that is not an integer and one
// too large for a long all come back as -1, the same as a real -1. The callers are built on that:
// -1 in _fz_frames ends the input, and -1 in _fz_reenter is not 0, so it reaches Enter, which
// refuses it.
long MainInt(const char* name)
{
    PyObject* value = MainValue(name);
    long result = value ? PyLong_AsLong(value) : -1;
    Py_XDECREF(value);
    // PyLong_AsLong leaves an exception pending when it cannot convert, beside the -1 it returns.
    // It is dropped here, so that the next line run in the interpreter starts without one.
    PyErr_Clear();
    return result;
}

// Reads a text global of the driver into a string of its own. A missing name, a value of another
// type and a text without a UTF-8 form all give an empty string, and an empty string is also how
// the driver says that there is no fault, no outcome or no key. The variables read through here
// therefore have to stay Python strings.
std::string MainString(const char* name)
{
    PyObject* value = MainValue(name);
    const char* text = value && PyUnicode_Check(value) ? PyUnicode_AsUTF8(value) : nullptr;
    // The pointer from PyUnicode_AsUTF8 belongs to the Python string, so the text is copied before
    // the reference is released on the next line. Releasing first could leave the copy reading
    // freed memory.
    std::string result = text ? text : "";
    Py_XDECREF(value);
    PyErr_Clear();
    return result;
}

// What the calls of a run came to, per function, kept here: the summary is printed at the exit,
// when the interpreter may be gone.
struct Tally
{
    // Counts well-typed and deliberately ill-typed calls alike, whether they returned or raised.
    // The calls that raised are not stored: they are calls minus normal.
    long calls = 0;
    long normal = 0;
    // Calls whose arguments were drawn by the function's own kinds without the deliberate change
    // to them. Such a call may still hold odd values, so it may be refused as well.
    long wellTyped = 0;
    // The calls that were both well-typed and normal, so it is never larger than either of those
    // two counts. Summary divides it by wellTyped.
    long wellNormal = 0;
};
// The names in the order of the driver's _FZ_CALLS, so that a position here is the index _fz_seed
// and _fz_step use for the same function. Seeds takes its ranges from this list's size, so the two
// must stay the same length. Ready fills it once; while it is empty WriteTally writes nothing.
std::vector<std::string> gFunctions;
// Keyed by the function's full name, such as scenaric.GetPosition. Count adds an entry at a
// function's first call; Summary and WriteTally look names up with [], which adds a zeroed entry
// for a function that was not called yet.
std::map<std::string, Tally> gTallies;
// How often each exception type ended a call, over all functions together. The key is the type's
// Python name as the driver put it at the end of the outcome, so well-typed and ill-typed calls
// share one count.
std::map<std::string, long> gRefusals;
// Inputs cut short because a step's line did not finish and left no fault. RunInput leaves its
// loop at the first such step, so one input adds at most 1.
long gStopped = 0;
// The driver's "delivery <way>\t<registered>\t<delivered>" lines, as of the last input.
std::string gDeliveries;
// Entries made in the middle of inputs, indexed by the way's number from 1 to 3; element 0 stays
// unused. Enter is where they are counted, so the retries RunInput and Ready make on their own are
// not among them.
long gEntries[4] = {};

// Takes an outcome apart at its first two spaces and books it. Steps that make no table call, such
// as making or deleting an actor, a delivery or an entry, leave the outcome empty; it then has no
// second space and nothing is counted. Neither a function's name nor the well or ill mark may
// contain a space, or the parts would be cut in the wrong places.
void Count(const std::string& outcome)
{
    // "<function> well|ill <ok or the exception's type>"
    const size_t first = outcome.find(' ');
    // When there is no first space the search is skipped: npos + 1 wraps round to 0, and the
    // second search would start again at the front of the text. For "scenaric.GetPosition well ok"
    // first is 20 and second is 25.
    const size_t second = first == std::string::npos ? first : outcome.find(' ', first + 1);
    if (second == std::string::npos)
        return;
    Tally& tally = gTallies[outcome.substr(0, first)];
    // With first at 20 and second at 25 this compares the 4 characters from 21 on with "well". The
    // length comes from the two spaces, so the whole word is compared and "ill" cannot match.
    const bool well = outcome.compare(first + 1, second - first - 1, "well") == 0;
    const std::string result = outcome.substr(second + 1);
    ++tally.calls;
    // The flag counts as 1 or 0 in the addition; wellNormal below is raised the same way, but only
    // for a call that returned.
    tally.wellTyped += well;
    if (result == "ok")
    {
        ++tally.normal;
        tally.wellNormal += well;
    }
    else
        ++gRefusals[result];
}

// Prints the run's figures from the globals above alone and asks the interpreter for nothing.
// Ready registers it twice, for the process's normal exit and for a failure the harness reports,
// so it must work at either moment and with only part of an input done.
void Summary()
{
    // With no tally at all there is nothing to report, and the lines of zeros are left out, as
    // when the process was started but ran no input.
    if (gTallies.empty())
        return;
    long calls = 0, normal = 0, well = 0, wellNormal = 0, returned = 0;
    // Collects the names of functions without one normal return. That covers both those whose
    // calls all raised and those that were not called in this run; the line printed for each
    // function tells the two apart by its number of calls.
    std::string never;
    // The walk goes over the list of functions and not over the tallies, so a function no input
    // reached is printed with 0 calls and joins the list of those that never returned, where a
    // walk over the tallies could miss it.
    for (const std::string& name : gFunctions)
    {
        const Tally& tally = gTallies[name];
        calls += tally.calls;
        normal += tally.normal;
        well += tally.wellTyped;
        wellNormal += tally.wellNormal;
        // returned counts functions, not calls: one normal return out of any number is enough. It
        // is printed against the size of gFunctions, so a function that stops being reached lowers
        // it by one.
        if (tally.normal > 0)
            ++returned;
        else
            never += " " + name;
        std::printf("script function %s: %ld calls, %ld returned normally\n", name.c_str(), tally.calls, tally.normal);
    }
    std::string refusals;
    // The map is ordered by its key, so the exception types come out alphabetically and the lines
    // of two runs can be compared directly.
    for (const auto& [type, count] : gRefusals)
        refusals += " " + type + " " + std::to_string(count);
    // With 200 calls of which 150 returned, the first share is 100.0 * 150 / 200 = 75.0%. Each
    // division has its own test for zero, because a short run may consist of ill-typed calls
    // alone: calls is then above 0 while well is 0.
    std::printf("script: %ld calls, %ld returned normally (%.1f%%; of %ld well-typed calls %.1f%%); %ld of %zu "
                "functions returned normally; entries retry %ld, continue %ld, launch %ld; %ld steps stopped\n",
                calls, normal, calls ? 100.0 * double(normal) / double(calls) : 0.0, well,
                well ? 100.0 * double(wellNormal) / double(well) : 0.0, returned, gFunctions.size(), gEntries[1],
                gEntries[2], gEntries[3], gStopped);
    std::printf("script: refusals:%s\n", refusals.c_str());
    std::printf("script: never returned normally:%s\n", never.empty() ? " none" : never.c_str());
    // The driver's callables registered and called back by the game, per way.
    std::string deliveries;
    // From here the driver's rows are turned into one line. "delivery event\t12\t9" becomes "
    // event 9 of 12;": the driver writes the number registered first and the number called back
    // second, and the print swaps them.
    size_t at = 0;
    // Takes the text line by line, each ended by a line break as _fz_delivery_rows writes them;
    // anything after the last break is not read. An empty text ends the loop at once.
    for (size_t end; (end = gDeliveries.find('\n', at)) != std::string::npos; at = end + 1)
    {
        std::string line = gDeliveries.substr(at, end - at);
        // For "delivery event\t12\t9" tab is 14 and second is 17. In a line without a tab the
        // second search starts at npos + 1, which is 0, and finds nothing either, so the test
        // below skips the line before any cut is made with these positions.
        const size_t tab = line.find('\t'), second = line.find('\t', tab + 1);
        if (tab == std::string::npos || second == std::string::npos)
            continue;
        // The 9 is the length of "delivery " with its space, so the cut leaves the bare row name.
        // A change of that prefix in _fz_delivery_rows has to be followed here. The rows overlap:
        // a callable given to a sight counts under "sensor" and again under "sensor see", so they
        // are not to be added up.
        deliveries += " " + line.substr(9, tab - 9) + " " + line.substr(second + 1) + " of " +
                      line.substr(tab + 1, second - tab - 1) + ";";
    }
    std::printf("script: callables called back (of those registered):%s\n",
                deliveries.empty() ? " none registered" : deliveries.c_str());
    // A failure ends the process by an abort, which need not write out buffered output. Without
    // the flush the figures of a failed run could be lost when stdout is a pipe or a file.
    std::fflush(stdout);
}

// The run's figures so far into the folder VELMORAN_FUZZ_TALLY names (scripts/fuzz.sh's), one
// file per process, rewritten after each input: a run that a failure or a crash stops keeps what
// its inputs before reached, and the script adds up every process's.
void WriteTally()
{
    // Unset and empty both mean that no tally is wanted. The test of gFunctions beside it keeps a
    // process that never set the driver up from leaving a file without functions.
    const char* folder = std::getenv("VELMORAN_FUZZ_TALLY");
    if (!folder || !*folder || gFunctions.empty())
        return;
    // The process id keeps fuzzers that run side by side on one folder from overwriting each
    // other. It stays the same for the process's life, so each later input replaces this process's
    // own file.
    const std::string path = std::string(folder) + "/tally." + std::to_string(getpid());
    std::string text;
    // One line a function, the name, its calls and its normal returns with tabs between them, and
    // functions with 0 calls too. The numbers are the totals since the process started, not those
    // of the last input, so a reader takes one file per process and does not add up successive
    // states of the same file.
    for (const std::string& name : gFunctions)
    {
        const Tally& tally = gTallies[name];
        text += name + "\t" + std::to_string(tally.calls) + "\t" + std::to_string(tally.normal) + "\n";
    }
    // These rows have the same three columns as the functions' lines. Their first column starts
    // with "delivery " and its space, which no function's name contains, so a reader can separate
    // the two sorts.
    text += gDeliveries;
    // The text goes to a file beside the real one first and takes its name in a second step. A
    // process stopped while writing leaves the previous tally whole, and a reader of the folder
    // does not meet a half-written file under the final name.
    fuzzgame::WriteFile(path + ".part", text);
    std::rename((path + ".part").c_str(), path.c_str());
}

// A fault: the run's figures first, since the failure ends the process without the exit's.
[[noreturn]] void Fail(const std::string& why)
{
    // The prefix tells which target failed. The figures come from Summary, which Ready hands to
    // the harness only once the driver is in place, so a failure earlier in Ready ends the process
    // with the message alone. The function is marked as not returning, so callers go on without an
    // else or a return after it; that holds as long as the harness's own Fail does not return.
    fuzzgame::Fail("script: " + why);
}

// A fault an error inside one of the game's own calls of script code left (judged by the
// driver's exception hooks).
void CheckCallbacks()
{
    // An error in a callback does not come back through the call that caused it, so neither Run
    // nor Step sees it: the driver's hooks leave their verdict in this variable. It has to be
    // looked at after whatever may run callbacks, which means frames and entries into the sector.
    // The driver keeps the first fault and ignores later ones until _fz_begin clears it.
    const std::string fault = MainString("_fz_callback_fault");
    if (!fault.empty())
        Fail(fault);
}

// Seeds and RunInput both call Ready, and either may be the first in a process. The flag makes the
// set-up happen once.
bool gReady = false;

// Sets the driver up in the game's interpreter: the constants it needs, the driver itself, the
// check of its table, the copy of the function names, the printing of the figures and last an
// entry into the sector. The game must be started and its script world must exist. The order
// matters: the driver reads the constants while it is being defined, and the names can be copied
// only after it has listed them.
void Ready()
{
    if (gReady)
        return;
    // Set before the work is done, which leaves no half-made state behind: each step that goes
    // wrong below calls Fail and so ends the process.
    gReady = true;
    // The content's resource ids a script names (models, animations, sounds, texts, level data).
    std::string resources = "_FZ_RESOURCES = [";
    // The driver builds its name pools from _FZ_RESOURCES by the ends of the ids, such as _ANM for
    // animations or _TXT for texts, so the ids are passed as they stand. An id of a new ending is
    // still drawn wherever the table asks for any resource.
    for (const ContentGroup& group : ContentGroups())
        for (const ContentResource& resource : group.resources)
            resources += Quoted(resource.id) + ", ";
    // Python allows the comma the loop leaves after the last id, and with no ids at all the text
    // is a valid empty list.
    resources += "]\n";
    // The constants go first and in a line of their own: the driver's top level uses _FZ_RESOURCES
    // as soon as it runs, and _fz_step uses _FZ_MAX_STEPS. If they are refused, the driver is not
    // tried. Passing kMaxSteps on keeps the driver's limit and the loop in RunInput at the same
    // number.
    if (!Run(resources + "_FZ_MAX_STEPS = " + std::to_string(kMaxSteps) + "\n") || !Run(kDriver))
        Fail("the driver could not be defined");
    // Not empty when the functions found in the modules and the entries of _FZ_KINDS differ in
    // either direction. A script function added to the game therefore needs its argument kinds in
    // the table, and one removed has to leave it, before this target runs at all. Without the
    // check a function missing from the table would raise a KeyError at the step that first drew
    // it.
    const std::string table = MainString("_fz_table_fault");
    if (!table.empty())
        Fail(table);
    // This reference is owned and is released after the loop. The pairs and names taken out of the
    // list are borrowed from it, so they must not be released, and they are used only while the
    // list is held.
    PyObject* calls = MainValue("_FZ_CALLS");
    // A null or a value that is not a list ends the loop before its first pass, which leaves
    // gFunctions empty for the test further down to report.
    for (Py_ssize_t i = 0; calls && PyList_Check(calls) && i < PyList_GET_SIZE(calls); ++i)
    {
        // Each element is a pair of a name and the function itself; only the name is wanted.
        // Anything that is not a tuple is passed over.
        PyObject* name = PyTuple_Check(PyList_GET_ITEM(calls, i)) ? PyTuple_GetItem(PyList_GET_ITEM(calls, i), 0) : nullptr;
        const char* text = name && PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr;
        if (text)
            gFunctions.emplace_back(text);
    }
    Py_XDECREF(calls);
    // A tuple too short or a name without a UTF-8 form would leave an exception pending, so
    // whatever the loop may have raised is dropped before the driver runs again.
    PyErr_Clear();
    // The driver picks a function by a remainder of len(_FZ_CALLS), so with an empty list the
    // first step that makes a call would divide by zero. The failure here says what is wrong
    // instead.
    if (gFunctions.empty())
        Fail("the driver found no function");
    std::printf("script: %zu functions of %ld modules, each with its argument kinds\n", gFunctions.size(),
                MainInt("_fz_module_count"));
    std::fflush(stdout);
    // Two registrations for two ways of ending: handlers given to atexit run at a normal exit but
    // not at an abort, so a failure needs the harness's own hook below. Summary reads
    // namespace-level maps and strings that were built before Ready ran, so at the exit it runs
    // before they are destroyed.
    std::atexit(Summary);
    // Any failure the harness finds (its own, the game's, a count that grew) prints the figures.
    fuzzgame::OnFail(Summary);
    // The counts each input's end is held to: those of an entry before any input.
    fuzzgame::Retry();
}

// The bytes of a seed the driver made with the expression (their hex).
std::string SeedBytes(const std::string& expression)
{
    // The expression must evaluate to bytes, and .hex() is simply put behind it, so it binds to
    // the last term alone. A call such as _fz_seed(...) works as it is; a sum of two would need
    // its own parentheses.
    if (!Run("_fz_seed_bytes = " + expression + ".hex()"))
        Fail("the driver made no seed with " + expression);
    // The seed crosses from Python as hex because MainString reads text up to the first zero byte,
    // and seeds may contain zeros and bytes that are not valid UTF-8.
    const std::string hex = MainString("_fz_seed_bytes");
    std::string bytes;
    // Two digits make a byte: "1f03" gives 31 at i = 0 and 3 at i = 2. The bound is written i + 1
    // < size because the size is unsigned: size - 1 would wrap round for an empty text and the
    // loop would run past its end.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The driver's input calling the functions from first to last (one past), each once.
std::string SeedCalls(long first, long last, int fill)
{
    // Asks _fz_seed for one well-typed call of each function in the range: SeedCalls(0, 20, 7)
    // runs _fz_seed(range(0, 20), 7). The fill moves the argument bytes, which are (fill + n * 31
    // + k * 53) % 256 for byte k of call n, so byte 2 of call 1 with fill 7 is 144. Another fill
    // gives the same functions other values. An empty range gives an empty seed.
    return SeedBytes("_fz_seed(range(" + std::to_string(first) + ", " + std::to_string(last) + "), " +
                     std::to_string(fill) + ")");
}

// Builds the starting inputs afresh from the functions, resources and actors the running game has.
// _fz_seed draws each call's arguments once to learn how many bytes they take, on the actors then
// live in the level, so the sector must be playing when this is called; the first call of Ready
// ends with an entry for that.
fuzzgame::Inputs Seeds()
{
    Ready();
    // Kept as a long so that it can stand beside the 20L, 30L and 8L in std::min, which needs both
    // of its arguments to have one type.
    const long count = long(gFunctions.size());
    // Every seed stays within the 48 steps an input may take, or its last calls would not run. The
    // plain ones have up to 20 steps, the deliveries 15 + 20 = 35 and the entries 8 + 1 + 30 = 39.
    // Whoever lengthens one, or adds a kind of sensor, which adds three delivery steps, has to
    // keep the sum below kMaxSteps.
    fuzzgame::Inputs seeds;
    // Every function called once, well-typed, twenty to an input, and once more with other values.
    for (int round = 0; round < 2; ++round)
        for (long first = 0; first < count; first += 20)
            seeds.emplace_back("calls" + std::to_string(round) + "_" + std::to_string(first),
                               SeedCalls(first, std::min(first + 20, count), 7 + round * 100));
    // Actors of each type made and deleted, then used.
    std::string actors;
    // Each pass adds one step that makes an actor. 0x10 has the remainder 0 by 16, which is the
    // making step, with one frame after it. The second byte picks the type, and its high bit, set
    // for odd i, asks for an actor whose methods delete what they are given. The third is odd so
    // that a model is set, number i of the pool: i = 3 gives 0x10, 0x83, 7. The braces build a
    // string from the characters themselves, zero bytes included.
    for (int i = 0; i < 10; ++i)
        actors += std::string{char(0x10), char(i | (i & 1 ? 0x80 : 0)), char(2 * i + 1)};
    // Two deleting steps: 0x11 has the remainder 1 by 16, and the byte after it is an index into
    // the whole pool, where the level's own actors come before the made ones. A deleted actor
    // stays in the pool, so the calls that follow can still be given it. With the ten makings and
    // up to 30 calls this seed has 42 steps.
    actors += std::string{char(0x11), char(3), char(0x11), char(5)};
    seeds.emplace_back("actors", actors + SeedCalls(0, std::min(30L, count), 40));
    // The driver's callables registered with the level's actors for the game to call back (events
    // sent, timers, sensors), then calls that delete or hold actors while they are due.
    for (int fill = 0; fill < 2; ++fill)
        seeds.emplace_back("deliveries" + std::to_string(fill),
                           SeedBytes("_fz_seed_deliveries(" + std::to_string(11 + fill * 128) + ")") +
                               SeedCalls(0, std::min(20L, count), 30 + fill));
    // Each way into the sector in the middle of an input, between calls: those after it reach
    // the actors held before.
    for (int way = 0; way < 3; ++way)
        seeds.emplace_back("entry" + std::to_string(way + 1), SeedCalls(0, std::min(8L, count), 60 + way) +
                                                                  std::string{char(0x02), char(way << 3)} +
                                                                  SeedCalls(0, std::min(30L, count), 90 + way));
    // The names given above are what the replay prints after "seed ", so they should stay distinct
    // for a failure to point at one input.
    return seeds;
}

// Runs a line of the driver; a line that raised, with the driver's fault left, fails the input.
bool Step(const std::string& line)
{
    // The driver's own steps catch an error, describe it in _fz_fault and raise it again, so after
    // a failed line that variable tells whether the driver itself is to blame. With a fault the
    // process ends here and the caller sees no result.
    if (Run(line))
        return true;
    const std::string fault = MainString("_fz_fault");
    if (!fault.empty())
        Fail(fault);
    // Reached when the line did not finish and nothing was noted. What that means is left to the
    // caller: the start of an input and the return from an entry treat it as a failure, while the
    // loop of steps merely ends the input.
    return false;
}

// Enters the sector again in the way the driver asked for and then lets the driver take up the new
// level's actors. The driver asks with a step whose first byte has the remainder 2 by 16 and whose
// second is divisible by 8: a second byte of 16 gives 1 + (16 >> 3) % 3 = 3, a launch.
void Enter(long way)
{
    // The range protects the index into gEntries, which has four elements, and also catches the -1
    // MainInt gives when _fz_reenter cannot be read.
    if (way < 1 || way > 3)
        Fail("no way into the sector numbered " + std::to_string(way));
    // Counted before the entry is made, so that when the entry itself fails, the figures printed
    // with the failure already include it.
    ++gEntries[way];
    // The numbers are those _fz_step assigns and the ones the summary prints under retry, continue
    // and launch. A change of their order has to be made in all three places.
    if (way == 1)
        fuzzgame::Retry();
    else if (way == 2)
        fuzzgame::GameOverContinue();
    else
        fuzzgame::LaunchSector();
    // Has to follow the entry at once. _fz_resume is where _fz_reenter goes back to 0: without it
    // the next step would be taken as asking for the same entry again. It also forgets the
    // registrations the entry dropped and adds the new level's actors to the pool, keeping the old
    // objects there, so that later calls are given both.
    if (!Step("_fz_resume()"))
        Fail("the driver did not take the actors of the sector entered again");
}

// The key (a drive file's name of it) pressed in the next frame, as a player presses it; none
// for an empty name.
void Press(const std::string& key)
{
    // The usual case: the driver names a key only after registering a sensor that waits for the
    // contextual action.
    if (key.empty())
        return;
    // The driver sets this variable when it wants a key and otherwise clears it only at the start
    // of an input, so it is emptied here. Left alone, the same key would be pressed again after
    // each later step.
    Run("_fz_press = ''");
    GameDriveScript script;
    // The line for the E key reads "at 2 key VK_E". A result of the parser that is not empty means
    // it did not accept the line. Either refusal fails the input: a contextual sensor whose key
    // never came would not fire, and its callable would count as one the game had not called back.
    if (!GameDriveParse("at 2 key " + key + "\n", &script).empty() || !GameDrivePlay(script))
        Fail("the drive did not take the key " + key);
}

// Runs one input from a freshly entered sector to a freshly entered sector: the driver takes the
// bytes, then each pass of the loop makes one step in Python, reads its results from the driver's
// variables and runs the game's frames here. The frames are run from C++ between the driver's
// lines, not from inside them, so the game's callbacks come while no step is under way.
void RunInput(const uint8_t* data, size_t size)
{
    Ready();
    // Each input on the sector as entered: the last input's end entered it again.
    if (!fuzzgame::Playing())
        fuzzgame::Retry();
    // The level has to be live before this line, since _fz_begin fills the pool with the actors it
    // finds there and clears what the last input left. A start that fails without a noted fault
    // has no input to go on with, so it is a failure too.
    if (!Step("_fz_begin(bytes.fromhex('" + Hex(data, size) + "'))"))
        Fail("the driver did not start the input");
    // Being set is enough here, even to an empty text, unlike the tally's folder. It is read anew
    // for each input.
    const bool verbose = std::getenv("VELMORAN_FUZZ_VERBOSE") != nullptr;
    // Lists the names in the pool and the endings the resource ids have: W1L1_DOOR01_MDF
    // contributes MDF. A pool that unexpectedly falls back to other names can be traced from this
    // line.
    if (verbose)
        Run("print('fuzz script: actors', [a.actorName for a in _fz_actors], sorted(set(r.rsplit('_', 1)[-1] for r in _FZ_RESOURCES)))");
    // One pass more than kMaxSteps on purpose: after 48 steps the 49th call of _fz_step finds the
    // limit reached and sets _fz_frames to -1, which ends the loop by its regular way out. An
    // input whose bytes are used up earlier leaves by the same way, an empty one on the first
    // pass.
    for (int step = 0; step <= kMaxSteps; ++step)
    {
        if (!Step("_fz_step()"))
        {
            // Stopped by the script world's watchdog (no fault of the driver's left): the input
            // ends here, as a console line that ran too long ends.
            ++gStopped;
            // Leaves only the loop. The closing frames, the entry and the checks below are still
            // run, so a stopped input hands on the sector in the same state as any other.
            break;
        }
        // Comes before the test for a fault, so that the call which fails the input is already in
        // the figures the failure prints.
        Count(MainString("_fz_outcome"));
        // Step has looked at this variable only for a line that raised. A SystemError the rules do
        // not allow is caught inside the driver, which notes it and returns as usual, so it has to
        // be read here as well.
        const std::string fault = MainString("_fz_fault");
        if (!fault.empty())
            Fail(fault);
        // Printed after the step and before its frames, so when the game stops in those frames,
        // the last line shows which call led there.
        if (verbose)
            Run("print('fuzz script: step', _fz_steps, _fz_last)");
        // An ordinary step asks for 0 to 3 frames, taken from two bits of its first byte: 0x23
        // gives 2. A delivery may ask for more, so that its callback has time to come: a timer of
        // 0.2 s needs 2 + int(0.2 * 15 + 0.999) = 5.
        const long frames = MainInt("_fz_frames");
        // The input is used up, or the variable could not be read; either way no call was left to
        // run frames for.
        if (frames < 0)
            break;
        // Any value but 0 asks for an entry. The step's own frames are then not run: the entry
        // takes their place, and the next step starts on the sector just entered.
        if (const long way = MainInt("_fz_reenter"))
            Enter(way);
        else
        {
            // The key has to be handed over before the frames run, since it is due in the first of
            // them. The sensor step that asks for it also asks for at least 3 frames, in which the
            // game can notice it.
            Press(MainString("_fz_press"));
            fuzzgame::Frames(int(frames));
        }
        // Looked at after each step, not just at the input's end, so that a fault in a callback
        // stops the input close to the step that caused it. Both branches above can run script
        // code, which is why this stands after them.
        CheckCallbacks();
    }
    // The frames after: whatever the calls left hanging is updated, drawn and let go.
    fuzzgame::Frames(3);
    // The frames just run may have called back a timer, a sensor or a thread that an earlier step
    // left waiting, and a fault found now still belongs to the calls and not to the entry below.
    CheckCallbacks();
    // The input's own end: the sector entered again, the game's live counts held to those before
    // the first input, so that what this input made and never gave back fails this input.
    fuzzgame::Retry();
    // Leaving the old level can run script code once more. _fz_begin empties the fault's variable,
    // so a fault from this entry that was not read here would be wiped by the start of the next
    // input.
    CheckCallbacks();
    // MainString reads variables and does not call functions, so the rows are put into one first.
    // The driver does not reset these counts between inputs: the text holds the whole run's totals
    // and replaces the earlier text instead of being added to it. If the line fails, the totals of
    // the input before are kept.
    if (Run("_fz_delivery_text = _fz_delivery_rows()"))
        gDeliveries = MainString("_fz_delivery_text");
    // Last, so that the file includes this input's calls and deliveries. An input that fails does
    // not get this far, and the file then still holds the totals up to the input before it.
    WriteTally();
}
} // namespace

// Gives the harness this target's name, its seeds, the function that runs one input and its two
// flags. Both flags are true, so it plays on the stage and with the test sectors, and the replay
// refuses to run it together with a target whose flags differ. The functions are handed over
// uncalled: nothing of the driver is set up until one of them is used.
fuzzgame::Target fuzzgame::ScriptTarget()
{
    return {"script", true, Seeds, RunInput, true};
}
