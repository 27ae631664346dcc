// What a level script does at the edges of its life, played in the first mission's stage: it
// hands the game's functions arguments of the wrong type at its start, tidies up a trigger it
// dropped once the trigger's life has ended, from a timer's callback, asks its level-data loads
// for names of nothing or of another kind of resource, and an exit handler it registered makes a
// semaphore, a microthread and vertices as the game closes. The wrong types are refused with a
// TypeError, the wrong names with 0, the rest is not refused: the level's timers go on, and the
// game's close runs the handler with everything it calls working and ends cleanly. A guard asks
// where the noise he heard was by what his event names its trigger by; a camera action the script
// cuts short gives the player's mouse back.
#include "e2e_fixture.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace e2etest
{
namespace
{

/// Taken on to the level script of the copy. A timer of the hero's: the first tick drops a
/// trigger that lives half a second, the third (its life long over) sends the door an event
/// whose callback destroys the trigger and asks its position (an error raised there would stop
/// the level's world), every tick says its number. The exit handler reports what it made.
const char kEdges[] =
    "\n"
    "import atexit, uthread\n"
    "_ticks = []\n"
    "_dropped = []\n"
    "def _tidy(*args):\n"
    "    _ticks.append(1)\n"
    "    if len(_ticks) == 1:\n"
    "        _dropped.append(scenaric.DropTrigger(scenaric.GetPosition(hero), 1, 10, 0.1, 0.5,"
    " 0, 0, 1.0))\n"
    "    elif len(_ticks) == 2:\n"
    "        _reload()\n"
    "    elif len(_ticks) == 3:\n"
    "        scenaric.SendEvent(hero, door, event.call, 0)\n"
    "    print('tidy tick %d' % len(_ticks))\n"
    "def _reload():\n"
    "    # Each load asked for a name no resource has and for a resource of another kind, then for\n"
    "    # the level's own again.\n"
    "    refused = (scenaric.LoadLevel('W1L1_NO_SUCH_WL'), scenaric.LoadLevel('W1L1_NAV_AS'))\n"
    "    made = (scenaric.LoadLevel('W1L1_LEVEL_WL'),)\n"
    "    refused += (scenaric.LoadAStar('W1L1_NO_SUCH_AS'), scenaric.LoadAStar('W1L1_SCE'),\n"
    "                scenaric.LoadScenaricData('W1L1_NO_SUCH_SCE'), scenaric.LoadScenaricData('W1L1_NAV_AS'))\n"
    "    marks = mark.Exist('MK_PATROL01')\n"
    "    refused += (scenaric.LoadCinematicSplines('W1L1_NO_SUCH_SDB'), scenaric.LoadCinematicSplines('W1L1_SCE'),\n"
    "                scenaric.LoadEventBoxes('W1L1S01_NO_SUCH_YB'), scenaric.LoadEventBoxes('W1L1_SCE'))\n"
    "    made += (scenaric.LoadAStar('W1L1_NAV_AS'), scenaric.LoadScenaricData('W1L1_SCE'),\n"
    "             scenaric.LoadCinematicSplines('W1L1_SPLINES_SDB'), scenaric.LoadEventBoxes('W1L1S01_BOXES_YB'))\n"
    "    print('refused in play: %r marks %r' % (refused, marks))\n"
    "    print('loaded again in play: %r marks %r' % (made, mark.Exist('MK_PATROL01')))\n"
    "def _tidy_call(*args):\n"
    "    print('ended trigger: destroy %r position %r' % (scenaric.DestroyTrigger(_dropped[0]),"
    " scenaric.GetTriggerPos(_dropped[0])))\n"
    "_ILL = (('list', [1, 2, 3, 4, 5]), ('number', 5), ('None', None), ('short tuple', (1, 2)))\n"
    "def _ill_typed():\n"
    "    guard = guards[0]\n"
    "    calls = (('SetActorVisibilityDistance',\n"
    "              lambda x: scenaric.SetActorVisibilityDistance(guard, 0, 0, x), _ILL),\n"
    "             ('PanzerMoveSkill', lambda x: skills.NewAddSkill(guard, skills.MS_PANZERMOVE, x), _ILL),\n"
    "             ('MAPInitialization', lambda x: skills.MAPInitialization(guard, x), _ILL[1:3]),\n"
    "             ('SAPInitialization', lambda x: skills.SAPInitialization(guard, x), _ILL[1:3]))\n"
    "    for name, call, values in calls:\n"
    "        for label, value in values:\n"
    "            try:\n"
    "                call(value)\n"
    "                print('ill-typed %s %s: accepted' % (name, label))\n"
    "            except Exception as error:\n"
    "                print('ill-typed %s %s: %s' % (name, label, type(error).__name__))\n"
    "_set_begin = begin\n"
    "def begin(*args):\n"
    "    _set_begin(*args)\n"
    "    _ill_typed()\n"
    "    scenaric.AddEventActor(hero, event.timer4, 0, _tidy, 1.0)\n"
    "    scenaric.AddEventActor(door, event.call, 0, _tidy_call, 0)\n"
    "def _sum(a, b):\n"
    "    _gate.claim()\n"
    "    return a + b\n"
    "def _at_close():\n"
    "    global _gate, _left\n"
    "    try:\n"
    "        _gate = uthread.semaphore(1)\n"
    "        result = uthread.thread(_sum, 2, 3).step()\n"
    "        _left = uthread.thread(_sum, 1, 1)\n"
    "        distance = scenaric.GetDistanceBetweenVertex(vertex(0, 0, 0), vertex(3, 4, 0))\n"
    "        print('at close: microthread %r claims %r distance %r' % (result, _gate.claims,"
    " distance))\n"
    "    except Exception as error:\n"
    "        print('at close failed: %r' % error)\n"
    "atexit.register(_at_close)\n";

TEST_F(GameRun, ALevelScriptTidiesUpAnEndedTriggerAndItsExitHandlerWorksAtTheGamesClose)
{
    const fs::path folder = Copy("scriptedges");
    ASSERT_TRUE(AddToLevelScript(folder, kEdges));
    // Some twenty seconds of the stage (a quarter of a second a frame), then the bound closes
    // the game the way a quit does.
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), ToTheStage(folder, 420));
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    for (const std::string& log : {run.out, run.err})
        EXPECT_EQ(log.find("Traceback"), std::string::npos) << log;

    // The ended trigger: destroying it does nothing and it is still where it was dropped; the
    // timer goes on.
    EXPECT_EQ(Lines(run.out, "ended trigger: ").size(), 1u) << run.out;
    EXPECT_NE(run.out.find("ended trigger: destroy None position <"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("tidy tick 12\n"), std::string::npos) << "the level's timers stopped\n" << run.out;

    // The level's data asked for by names of nothing or of another kind: each load answers 0 and
    // holds none in its place (no marks); its own loaded again, each answers 1.
    EXPECT_NE(run.out.find("refused in play: (0, 0, 0, 0, 0, 0, 0, 0, 0, 0) marks 0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("loaded again in play: (1, 1, 1, 1, 1) marks 1\n"), std::string::npos) << run.out;

    // Arguments of the wrong type, each refused with a TypeError: the level plays on (its timer
    // above) with the guard as he was.
    const struct
    {
        const char* function;
        int values; ///< the first of the list, the number, None and the short tuple
    } refused[] = {
        {"SetActorVisibilityDistance", 4}, {"PanzerMoveSkill", 4}, {"MAPInitialization", 2}, {"SAPInitialization", 2}};
    const char* labels[] = {"list", "number", "None", "short tuple"};
    size_t rows = 0;
    for (const auto& r : refused)
        for (int i = 0; i < r.values; ++i, ++rows)
        {
            const char* label = labels[r.values == 4 ? i : i + 1];
            const std::string row = std::string("ill-typed ") + r.function + " " + label + ": ";
            EXPECT_NE(run.out.find(row + "TypeError\n"), std::string::npos) << row << "\n" << run.out;
        }
    EXPECT_EQ(Lines(run.out, "ill-typed ").size(), rows) << run.out;

    // The exit handler at the close: its microthread ran, its semaphore was claimed, the game's
    // function took its vertices.
    EXPECT_EQ(Lines(run.out, "at close").size(), 1u) << run.out;
    EXPECT_NE(run.out.find("at close: microthread 5 claims 0 distance 5.0\n"), std::string::npos) << run.out;
    fs::remove_all(folder);
}


/// Exit handlers that load level data as the game closes: a handler registered with atexit, and
/// an object's __del__ run as the interpreter finalises (held by sys, which goes last).
const char kLoadsAtClose[] =
    "\n"
    "import atexit\n"
    "def _load_at_close():\n"
    "    try:\n"
    "        made = (scenaric.LoadLevel('W1L1_LEVEL_WL'), scenaric.LoadAStar('W1L1_NAV_AS'),\n"
    "                scenaric.LoadScenaricData('W1L1_SCE'), scenaric.LoadCinematicSplines('W1L1_SPLINES_SDB'),\n"
    "                scenaric.LoadEventBoxes('W1L1S01_BOXES_YB'))\n"
    "        print('loaded at close: %r' % (made,))\n"
    "    except Exception as error:\n"
    "        print('load at close failed: %r' % error)\n"
    "atexit.register(_load_at_close)\n";
const char kLoadsWhenFinalised[] =
    "\n"
    "import os, sys\n"
    "class _LoadsWhenFreed:\n"
    "    def __del__(self, load=scenaric.LoadLevel, write=os.write):\n"
    "        write(1, b'finalised: loaded %d\\n' % load('W1L1_LEVEL_WL'))\n"
    "sys._velmoran_loads_when_freed = _LoadsWhenFreed()\n";

TEST_F(GameRun, ExitHandlersThatLoadTheLevelAsTheGameClosesLeaveNothingForTheProcessExit)
{
    const struct
    {
        const char* name;
        const char* script;
        const char* said; ///< what the handler prints once it ran
    } cases[] = {
        {"atexit", kLoadsAtClose, "loaded at close: "},
        {"finalised", kLoadsWhenFinalised, "finalised: loaded "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path folder = Copy(std::string("closeload-") + c.name);
        ASSERT_TRUE(AddToLevelScript(folder, c.script));
        const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), ToTheStage(folder, 300));
        ASSERT_EQ(run.signal, 0) << run.err;
        // The close released what the handler loaded while the renderer ran: the process's exit
        // makes no renderer again over the stopped engine.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
        EXPECT_EQ(Lines(run.out, c.said).size(), 1u) << run.out << run.err;
        fs::remove_all(folder);
    }
}

/// A level script's sys.exit() in its callbacks: a timer's on its second tick (an error there
/// is ignored, the timer goes on), then on the fourth an event whose callback raises SystemExit
/// (an error there stops the level's world).
const char kExits[] =
    "\n"
    "import sys\n"
    "_exit_ticks = []\n"
    "def _exit_tick(*args):\n"
    "    _exit_ticks.append(1)\n"
    "    print('exit tick %d' % len(_exit_ticks))\n"
    "    if len(_exit_ticks) == 2:\n"
    "        sys.exit(3)\n"
    "    if len(_exit_ticks) == 4:\n"
    "        scenaric.SendEvent(hero, door, event.call, 0)\n"
    "def _exit_call(*args):\n"
    "    print('exit call')\n"
    "    raise SystemExit(4)\n"
    "_exit_begin = begin\n"
    "def begin(*args):\n"
    "    _exit_begin(*args)\n"
    "    scenaric.AddEventActor(hero, event.timer4, 0, _exit_tick, 1.0)\n"
    "    scenaric.AddEventActor(door, event.call, 0, _exit_call, 0)\n";

TEST_F(GameRun, ALevelScriptsSysExitIsPrintedAsAnErrorAndTheGameClosesInItsOwnOrder)
{
    const fs::path folder = Copy("scriptexit");
    ASSERT_TRUE(AddToLevelScript(folder, kExits));
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), ToTheStage(folder, 360));
    ASSERT_EQ(run.signal, 0) << run.err;
    // Neither exit ended the process: it ran to its bound and closed as a quit closes it.
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string trace = gamerun::ReadFile((folder.parent_path() / "scriptexit.trace").string());
    EXPECT_NE(trace.find("\nend 0 "), std::string::npos) << trace;
    // Each printed as any error is, with its traceback.
    EXPECT_NE(run.err.find("SystemExit: 3\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("SystemExit: 4\n"), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.err, "Traceback").size(), 2u) << run.err;
    // The timer went on after its own exit; the event's stopped the level's world.
    EXPECT_EQ(Lines(run.out, "exit call").size(), 1u) << run.out;
    EXPECT_EQ(Lines(run.out, "exit tick ").size(), 4u) << run.out;
    fs::remove_all(folder);
}

/// The view after each stage frame of a frame trace: its heading (degrees from +z toward +x) and
/// its pitch (degrees up), as the trace's camera "looking" says.
std::map<long, std::pair<double, double>> Views(const std::string& frameTrace)
{
    std::map<long, std::pair<double, double>> views;
    for (const std::string& line : Lines(frameTrace, "frame "))
    {
        const size_t looking = line.find(" looking ");
        float x = 0.0f, y = 0.0f, z = 0.0f;
        if (looking != std::string::npos && std::sscanf(line.c_str() + looking, " looking %f %f %f", &x, &y, &z) == 3)
            views[std::stol(line.substr(6))] = {std::atan2(x, z) * 180.0 / 3.14159265358979,
                                                std::asin(std::fmax(-1.0f, std::fmin(1.0f, y))) * 180.0 / 3.14159265358979};
    }
    return views;
}

/// How far the view turned (summed frame by frame) and pitched from frame from to frame to.
std::pair<double, double> Moved(const std::map<long, std::pair<double, double>>& views, long from, long to)
{
    double turned = 0.0;
    for (long f = from; f < to; ++f)
    {
        const auto a = views.find(f), b = views.find(f + 1);
        if (a == views.end() || b == views.end())
            return {1e9, 1e9};
        turned += std::remainder(b->second.first - a->second.first, 360.0);
    }
    return {turned, views.at(to).second - views.at(from).second};
}

// A level script's camera actions cut short in the first mission's stage, as a level designer sends
// them (the console's scenario command): a held pitch placed at once with action 5, a turn toward a
// mark given nothing to look at with action 6. After each, 600 counts of the mouse to the right
// turn the view as far as they did before any action, and 60 counts up raise it as far.
TEST_F(GameRun, ACameraActionALevelScriptCutsShortGivesTheMouseBackTheTurnAndThePitch)
{
    const fs::path folder = Copy("cameracut");
    const std::string name = folder.filename().string();
    const char* const none = " 0 0 0 0 0 0 0 0 0";
    const std::string drive =
        "step 2500000\nbound 380\ntrace " + (folder.parent_path() / (name + ".trace")).string() + "\nframetrace " +
        (folder.parent_path() / (name + ".frames")).string() + "\n" + kKeysToTheStage +
        // Before any action, then after each action cut short.
        "on 6 +70 mouse 600 0\non 6 +92 mouse 0 -60\n"
        "on 6 +100 command ScenaricCamera 0 3 0 0 x 1 30" + none + "\n" +
        "on 6 +110 command ScenaricCamera 0 5 0 0 x 0 0" + none + "\n" +
        "on 6 +112 mouse 600 0\non 6 +134 mouse 0 -60\n"
        "on 6 +140 command ScenaricCamera 0 4 0 1 MK_DOOR01 0 0" + none + "\n" +
        "on 6 +150 command ScenaricCamera 0 6 0 0 x 0 0" + none + "\n" +
        "on 6 +152 mouse 600 0\non 6 +174 mouse 0 -60\n";
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    const std::string trace = gamerun::ReadFile((folder.parent_path() / (name + ".trace")).string());
    const std::vector<std::string> entries = Lines(trace, "state 6 frame ");
    ASSERT_FALSE(entries.empty()) << trace;
    const long entry = std::stol(entries[0].substr(14));
    const auto views = Views(gamerun::ReadFile((folder.parent_path() / (name + ".frames")).string()));
    // The turn is spent over the frames after the move; the pitch in its frame.
    const auto turnOf = [&](long at) { return Moved(views, entry + at - 1, entry + at + 20).first; };
    const auto pitchOf = [&](long at) { return Moved(views, entry + at - 1, entry + at).second; };
    const double turn = turnOf(70), pitch = pitchOf(92);
    ASSERT_GT(std::fabs(turn), 300.0);
    ASSERT_GT(std::fabs(pitch), 4.0);
    const struct
    {
        const char* cut;
        long turnAt, pitchAt;
    } cuts[] = {{"a held pitch placed at once", 112, 134}, {"a turn toward a mark given nothing to look at", 152, 174}};
    for (const auto& c : cuts)
    {
        SCOPED_TRACE(c.cut);
        EXPECT_NEAR(turnOf(c.turnAt), turn, 0.02 * std::fabs(turn));
        EXPECT_NEAR(pitchOf(c.pitchAt), pitch, 0.02 * std::fabs(pitch));
    }
    fs::remove_all(folder);
}

/// Taken on to the level script of the copy: the first guard, a few metres from the hero's start,
/// listens as a sentry written from the text does: the noise's trigger, named by what his event
/// hands him, tells him where it was; he says so with where the noise's maker stood, then silences
/// it. The first noise he hears, he drops one of his own at his feet, as a level may to call the
/// others, and hears that too.
const char kListener[] =
    "\n"
    "_dropped = []\n"
    "def _listen(noise):\n"
    "    at = scenaric.GetTriggerPos(noise[2])\n"
    "    maker = scenaric.GetPosition(guards[0] if _dropped else hero)\n"
    "    scenaric.DestroyTrigger(noise[2])\n"
    "    print('heard at %.0f %.0f made at %.0f %.0f, dropped %r' % (at.x, at.z, maker.x, maker.z,\n"
    "          _dropped == [noise[2]]))\n"
    "    if not _dropped:\n"
    "        _dropped.append(scenaric.DropTrigger(scenaric.GetPosition(guards[0]), event.sound, 100, 0.0,\n"
    "                                             0.5, 0, 0, 1.0))\n"
    "_listen_begin = begin\n"
    "def begin(*args):\n"
    "    _listen_begin(*args)\n"
    "    me = scenaric.GetPosition(hero)\n"
    "    scenaric.SetPosition(guards[0], vertex(me.x + 300.0, me.y, me.z + 300.0))\n"
    "    scenaric.AddEventActor(guards[0], event.sound, 0, _listen, 0)\n";

// A guard near the hero listens for noise the way the text tells a level designer to: by the number
// his event names the noise's trigger by he finds where it was and silences it, whoever armed it:
// the hero's shot, or the level script's own drop (whose number is the one the drop returned).
TEST_F(GameRun, AGuardFindsWhereTheNoiseHeHeardWasByTheNumberHisEventGives)
{
    const fs::path folder = Copy("listener");
    ASSERT_TRUE(AddToLevelScript(folder, kListener));
    const std::string drive = ToTheStage(folder, 300) + "on 6 +94 hold VK_RBUTTON 30\non 6 +104 hold VK_LBUTTON 2\n";
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), folder.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    EXPECT_EQ(run.err.find("Traceback"), std::string::npos) << run.err;
    const std::vector<std::string> heard = Lines(run.out, "heard at ");
    ASSERT_EQ(heard.size(), 2u) << run.out << run.err;
    for (size_t i = 0; i < heard.size(); ++i)
    {
        float x = 0.0f, z = 0.0f, mx = 0.0f, mz = 0.0f;
        ASSERT_EQ(std::sscanf(heard[i].c_str(), "heard at %f %f made at %f %f", &x, &z, &mx, &mz), 4) << heard[i];
        EXPECT_LT(std::hypot(x - mx, z - mz), 100.0f) << heard[i];
        EXPECT_NE(heard[i].find(i == 0 ? "dropped False" : "dropped True"), std::string::npos) << heard[i];
    }
    fs::remove_all(folder);
}

} // namespace
} // namespace e2etest
