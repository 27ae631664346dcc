// The script modules mark, path and marktype over a writer database and the wall level of
// the script world's fixture (a wall in the plane x = 0, floor at y = -100).
#include "frame.h"
#include "hbclock.h"
#include "hbrandom.h"
#include "hbresource.h"
#include "scenariodbwriter.h"
#include "script_fixture.h"
#include "scriptworld_fixture.h"
#include "tscamera.h"
#include "tscameraregistry.h"
#include "tsmarksystem.h"
#include "tsscenaricmarks.h"
#include "w3dlevel.h"
#include "world.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace scriptworldtest
{
namespace tsmarkscript_test
{
namespace
{

namespace
{
using W = ScenarioDbWriter;

// The identifier's ending picks the mark's class when the database is read, while the name is what
// scripts and paths use. The extras are the values a kind reads beyond its place, such as an
// ambush mode or a respawn delay, and stay empty for the kinds that have none.
ScenarioMarkEntry Mark(const std::string& id, const std::string& name, Vector at,
                       std::vector<ScenarioValue> extras = {})
{
    ScenarioMarkEntry mark;
    mark.identifier = id;
    mark.name = name;
    mark.SetPosition(at.x, at.y, at.z);
    mark.extras = std::move(extras);
    return mark;
}

// The list holds mark names, not identifiers, and keeps their order, which the listing and the
// respawn choice follow. The identifier is built from the path's name, so "lone" is declared as
// P_lone_YOSCENARICPATH.
ScenarioPathEntry Path(const std::string& name, std::vector<std::string> marks)
{
    return {"P_" + name + "_YOSCENARICPATH", name, std::move(marks)};
}

// Must stay above 100, since the random draw looks at the first hundred free marks and the rows
// for "searches" check that limit.
constexpr int32_t kSearchMarks = 120;

std::vector<ScenarioSection> Sections()
{
    ScenarioMarkEntry facing = Mark("M_FA_DEFENSEMARK", "facing", {-300, 0, 50});
    // Three rows of axes, then the position. The third row is the looking direction, here +x,
    // where a mark left with its default matrix looks along +z. The position has to be repeated
    // because the whole matrix, with the place Mark() wrote, is replaced.
    facing.matrix = {0, 0, -1, 0, 1, 0, 1, 0, 0, -300, 0, 50};
    // Sections in the order the reader looks for them.
    std::vector<ScenarioSection> s = {
        {9, {Mark("M_AN_ALARMMARK", "alarm_near", {-450, 0, 0}), Mark("M_AF_ALARMMARK", "alarm_far", {-100, 0, 0})}},
        {10,
         {Mark("M_A2_AMBUSHMARK", "amb2", {-500, 0, 0}, W::Ambush(2)),
          Mark("M_A3_AMBUSHMARK", "amb3", {-500, 0, 0}, W::Ambush(3)),
          Mark("M_A4_AMBUSHMARK", "amb4", {-500, 0, 0}, W::Ambush(4)),
          Mark("M_S2_AMBUSHMARK", "side2", {-50, 0, 0}, W::Ambush(2)),
          Mark("M_S3_AMBUSHMARK", "side3", {-50, 0, 0}, W::Ambush(3)),
          Mark("M_S4_AMBUSHMARK", "side4", {-50, 0, 0}, W::Ambush(4))}},
        {1,
         {Mark("M_AT_ATTACKMARK", "attack", {-300, 0, 0}), facing, Mark("M_BE_ATTACKMARK", "beyond", {-500, 0, 30}),
          Mark("M_CL_ATTACKMARK", "close", {-500, 0, -50}), Mark("M_FR_ATTACKMARK", "front", {-500, 0, -300}),
          Mark("M_AS_ATTACKMARK", "aside", {-900, 0, 0}), Mark("M_HN_ATTACKMARK", "h_near", {200, 0, 0}),
          Mark("M_HF_ATTACKMARK", "h_far", {250, 0, 0}), Mark("M_HO_ATTACKMARK", "h_open", {-700, 0, -200})}},
        {15, {}},
        {17,
         {Mark("M_RS_RESPAWNMARK", "r_seen", {-300, 0, 0}, W::Respawn(0, 1, 0.0f, 0)),
          Mark("M_RW_RESPAWNMARK", "r_walled", {300, 0, 0}, W::Respawn(0, 0, 2.0f, 1)),
          Mark("M_RB_RESPAWNMARK", "r_behind", {-100, 0, -2000}, W::Respawn(0, 0, 2.0f, 2))}},
        {18, {Mark("M_PA_PATROLMARK", "patrol", {-500, 0, 700}, W::Patrol(1.5f))}},
    };
    std::vector<std::string> searches;
    // Fills the section left empty above, found by its index 3, so a section inserted before it
    // would shift the target. The marks stand at x = -600 with z = i: search0 is exactly 100 from
    // p and search1 about 100.005, which keeps their order by distance definite.
    for (int32_t i = 0; i < kSearchMarks; ++i)
    {
        const std::string name = "search" + std::to_string(i);
        s[3].marks.push_back(Mark("M_" + name + "_SEARCHMARK", name, {-600, 0, float(i)}));
        searches.push_back(name);
    }
    // The paths come after the sections of the marks they name. "route" mixes kinds for the filter
    // by kind, while the paths of one or two marks isolate a single rule, so that a refused mark
    // shows as None or as the other mark.
    s.push_back(
        {2,
         {},
         {Path("route", {"attack", "alarm_near", "alarm_far", "amb4", "search0", "search1", "r_seen", "patrol"}),
          Path("norespawn", {"attack", "facing"}), Path("searches", searches),
          Path("respawns", {"r_seen", "r_walled", "r_behind"}), Path("targets", {"beyond", "close", "front", "aside"}),
          Path("hidden", {"h_near", "h_open"}), Path("hidden2", {"h_near", "h_far"}), Path("lone", {"h_near"}),
          Path("side2", {"side2", "h_open"}), Path("side3", {"side3", "h_open"}), Path("side4", {"side4", "h_open"}),
          Path("amb2", {"amb2"}), Path("amb3", {"amb3"}), Path("amb4", {"amb4"})}});
    return s;
}

/// The state that makes the quick generator's next real (r - 1) come from those 23 bits.
uint32_t StateBefore(uint32_t mantissa)
{
    const uint32_t a = 1664525u;
    // Newton's iteration for the inverse of a modulo 2^32. An odd number times itself is 1 modulo
    // 8, so a is its own inverse in the lowest 3 bits. Each round doubles the correct bits: 3, 6,
    // 12, 24, 48, so five rounds more than cover the 32. It relies on unsigned wrap-around and on
    // a being odd.
    uint32_t inverse = a;
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - a * inverse;
    // Undoes one step of state = a * state + c, so the generator's next state is the mantissa
    // itself. The subtraction wraps for every 23-bit mantissa, as intended. 0 gives a draw of 0.0,
    // 0x400000 gives 0.5 and 0x7FFFFF the largest draw below 1.
    return (mantissa - 1013904223u) * inverse;
}

// Gives each test a fresh scenario database on disk, loaded into the script world, with the Python
// names the rows use. Expressions go through Eval, which answers the result's repr as text, or "!"
// with the exception's type and message; statements go through Exec, which answers an empty string
// when they succeed.
class MarkScript : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        TsCameraRegistry::Reset();
        std::string pattern = (std::filesystem::temp_directory_path() / "markscript_XXXXXX").string();
        // mkdtemp writes the chosen name over the six X's in place, so it needs the string's own
        // buffer and not a constant. The directory's name is taken from the pattern only
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDirectory = pattern;
        TsMarkSystemInstall(mWorld);
        mWorld->Hooks().makeMarkModule();
        const std::vector<ScenarioSection> sections = Sections();
        const std::string path = mDirectory + "/PATHS_SCE.sce";
        const std::vector<uint8_t> bytes = ScenarioDbWriter::Bytes(sections);
        ASSERT_FALSE(bytes.empty());
        // The stream is a temporary, destroyed at the end of the statement. That flushes and
        // closes the file before LoadScenaricData reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        Declare("PATHS_SCE", path);
        // The loader asks the resource manager for each entry by its identifier, so every one must
        // be declared before the load. They all point at the database file, as the marks and paths
        // have no files of their own.
        for (const ScenarioSection& section : sections)
        {
            for (const ScenarioMarkEntry& mark : section.marks)
                Declare(mark.identifier, path);
            for (const ScenarioPathEntry& p : section.paths)
                Declare(p.identifier, path);
        }
        ASSERT_EQ(mWorld->LoadScenaricData("PATHS_SCE"), 1);
        // The last search mark is found only if the long section was read to its end.
        ASSERT_NE(TsGetMarkSystem()->FindMark("search119"), nullptr);
        // Puts the clock at 100 seconds, well past the 2 second delays of r_walled and r_behind,
        // so that both are usable when a test begins.
        HbGameClock::Instance()->mGameTime = 100 * HbPerformanceFrequency();
        // xyz turns a vertex into a plain tuple rounded to three digits, so that positions can be
        // compared as text without float noise. p is the usual search position; A and B are the
        // actor and its target in the rows with a target.
        ASSERT_EQ(Exec("def xyz(v):\n"
                       "    return (round(v.x, 3), round(v.y, 3), round(v.z, 3))\n"
                       "p = vertex(-500.0, 0.0, 0.0)\n"
                       "A = vertex(-500.0, 0.0, -600.0)\n"
                       "B = vertex(-500.0, 0.0, 0.0)\n"),
                  "");
    }

    // The scene is taken away before the base class tears its world down, because the mark system
    // indexes its marks by that world's sectors. The identifiers are withdrawn because the
    // resource manager is a single instance that outlives the test, and their paths would point
    // into the removed directory.
    void TearDown() override
    {
        TsCameraRegistry::Clear();
        mWorld->SetScene(nullptr);
        for (const std::string& id : mIds)
            HbResourceManager::Instance()->RemovePath(id.c_str());
        std::filesystem::remove_all(mDirectory);
        ScriptWorldTest::TearDown();
    }

    // Records the identifier for TearDown. One given to AddPath directly would stay declared for
    // the tests that follow.
    void Declare(const std::string& id, const std::string& path)
    {
        HbResourceManager::Instance()->AddPath(id.c_str(), path.c_str());
        mIds.push_back(id);
    }

    /// A current camera at the point looking along +z, far enough to see the whole level.
    void ViewFrom(Vector at)
    {
        TsCamera* camera = TsCamera::Create();
        ASSERT_NE(camera, nullptr);
        camera->SetFarClipPlane(5000.0f);
        const Vector direction = {0, 0, 1};
        // The placement holds the addresses of at and direction, so both must live until it has
        // been applied.
        TsCameraPlacement placement = {&at, &direction};
        camera->SetPlacement(&placement);
        camera->ApplyPlacement();
        const int32_t id = TsCameraRegistry::AddCamera(camera, mScene);
        TsCameraRegistry::SetCurrentCamera(id);
        Frame::SyncDirtyList();
    }

    // Reaches the mark object itself, for state that the script functions cannot set or show, such
    // as mHeld or the exact lock count. The callers use the result unchecked, so the name must be
    // one of the loaded marks.
    YoScenaricMark* Find(const char* name) { return TsGetMarkSystem()->FindMark(name); }

    std::string mDirectory;
    // Every identifier declared by this test, in order of declaration; TearDown withdraws them one
    // by one.
    std::vector<std::string> mIds;
};

TEST_F(MarkScript, MarkFunctionsAnswerFromTheDatabase)
{
    // Marks of another kind answer 0 or 0.0 for the mode and the timer and raise no error. The
    // patrol time is given in seconds, held as clock ticks and answered in seconds again. The last
    // two rows pin the full contents of both modules, so a new function or constant must be added
    // here.
    const std::pair<const char*, const char*> rows[] = {
        {"mark.GetMarkAmbushMode('amb3')", "3"},
        {"mark.GetMarkAmbushMode('attack')", "0"},
        {"mark.GetMarkPatrolTimer('patrol')", "1.5"},
        {"mark.GetMarkPatrolTimer('attack')", "0.0"},
        {"xyz(mark.GetMarkPosition('attack'))", "(-300.0, 0.0, 0.0)"},
        {"xyz(mark.GetMarkOrientation('facing'))", "(1.0, 0.0, 0.0)"},
        {"mark.GetMarkType('patrol')", "14"},
        {"mark.GetMarkType('r_seen')", "13"},
        {"mark.Exist('amb2')", "1"},
        {"mark.Exist('nowhere')", "0"},
        {"(marktype.GENERIC, marktype.AMBUSH, marktype.SEARCH, marktype.RESPAWN, marktype.PATROL)",
         "(0, 6, 11, 13, 14)"},
        {"len([n for n in dir(marktype) if n.isupper()])", "15"},
        {"sorted(n for n in dir(mark) if not n.startswith('_'))",
         "['Exist', 'GetMarkAmbushMode', 'GetMarkOrientation', 'GetMarkPatrolTimer', 'GetMarkPosition', "
         "'GetMarkType', 'IsLocked', 'IsRespawnMarkUsable', 'IsVisible', 'Lock', 'Unlock', 'UseRespawnMark', "
         "'request']"},
    };
    for (const auto& [call, expected] : rows)
        EXPECT_EQ(Eval(call), expected) << call;
}

TEST_F(MarkScript, LocksCountBothWaysAndRespawnMarksAreUsed)
{
    EXPECT_EQ(Eval("mark.IsLocked('attack')"), "0");
    // Two locks and one unlock leave a count of 1. The next two unlocks bring it to -1, and
    // IsLocked takes a negative count for unlocked.
    ASSERT_EQ(Exec("mark.Lock('attack'); mark.Lock('attack'); mark.Unlock('attack')"), "");
    EXPECT_EQ(Eval("mark.IsLocked('attack')"), "1");
    ASSERT_EQ(Exec("mark.Unlock('attack'); mark.Unlock('attack')"), "");
    EXPECT_EQ(Find("attack")->mLockCount, -1) << "Unlock does not stop at 0";
    EXPECT_EQ(Eval("mark.IsLocked('attack')"), "0");
    // Set on the object, as the module has no function that holds a mark.
    Find("patrol")->mHeld = 1;
    EXPECT_EQ(Eval("mark.IsLocked('patrol')"), "1") << "a held mark counts as locked";

    // r_walled has one use and a delay of 2 seconds. The second argument says whether to ignore
    // the limit on uses.
    EXPECT_EQ(Eval("mark.IsRespawnMarkUsable('r_walled', 0)"), "1");
    EXPECT_EQ(Eval("mark.UseRespawnMark('r_walled', 0)"), "None");
    EXPECT_EQ(static_cast<RespawnMark*>(Find("r_walled"))->GetRemainingUses(), 0);
    EXPECT_EQ(Eval("mark.IsRespawnMarkUsable('r_walled', 0)"), "0");
    // Three seconds outlast the delay, so the spent use is the one reason left for the 0 that
    // follows. Without this step the two reasons could not be told apart.
    HbGameClock::Instance()->mGameTime += 3 * HbPerformanceFrequency();
    EXPECT_EQ(Eval("mark.IsRespawnMarkUsable('r_walled', 0)"), "0") << "no use left";
    EXPECT_EQ(Eval("mark.IsRespawnMarkUsable('r_walled', 1)"), "1") << "the limit ignored";
}

TEST_F(MarkScript, ErrorTextsForMissingMarksPathsAndArguments)
{
    // The texts are compared to the last character, including the newline that some functions put
    // at the end and others leave out, and "Mark x" beside "The mark x". Kind 1 is a real mark
    // kind, but GetNearestMarkFromPos refuses it as a filter; 0 stands for any kind.
    const std::pair<const char*, const char*> rows[] = {
        {"mark.GetMarkAmbushMode('x')", "!TypeError: The mark x not found !"},
        {"mark.GetMarkPatrolTimer('x')", "!TypeError: The mark x not found !"},
        {"mark.IsRespawnMarkUsable('x', 0)", "!TypeError: The mark x not found !"},
        {"mark.UseRespawnMark('x', 0)", "!TypeError: The mark x not found !"},
        {"mark.IsLocked('x')", "!TypeError: The mark x not found !"},
        {"mark.IsVisible('x')", "!TypeError: The mark x not found !"},
        {"mark.GetMarkOrientation('x')", "!TypeError: The mark x not found !\n"},
        {"mark.GetMarkType('x')", "!TypeError: The mark x not found !\n"},
        {"mark.Lock('x')", "!TypeError: The mark x not found !\n"},
        {"mark.Unlock('x')", "!TypeError: The mark x not found !\n"},
        {"mark.GetMarkPosition('x')", "!TypeError: Mark x not found !\n"},
        {"mark.IsRespawnMarkUsable('attack', 0)",
         "!TypeError: IsRespawnMarkUsable : the mark attack is not a respawn mark"},
        {"mark.UseRespawnMark('patrol', 0)", "!TypeError: UseRespawnMark : the mark patrol is not a respawn mark"},
        {"path.GetPathMark('x')", "!TypeError: The path x not found!\n"},
        {"path.GetPathMarkPosition('x')", "!TypeError: The path x not found!\n"},
        {"path.GetPathMarkOrientation('x')", "!TypeError: The path x not found!\n"},
        {"path.GetNearestMarkFromPos('x', p, 0, 0, None, None, None)", "!TypeError: The path x not found!\n"},
        {"path.GetARandomSearchMark('x')", "!TypeError: The path x not found!\n"},
        {"path.GetRespawnMark('x', 0)", "!TypeError: The path x not found!\n"},
        {"path.DoesPathGetRespawnMark('x')", "!TypeError: The path x not found!\n"},
        {"path.GetNearestMarkFromPos('route', p, 0, 1, None, None, None)",
         "!TypeError: GetNearestMarkFromPos : incorrect mark type\n"},
        // Where the calls fail on a value that is not a vertex, they raise a TypeError.
        {"path.GetNearestMarkFromPos('route', (1, 2, 3), 0, 0, None, None, None)",
         "!TypeError: GetNearestMarkFromPos : the position must be a vertex"},
        {"path.GetNearestMarkFromPos('route', p, 0, 0, (1, 0.0, 0.0), None, None)",
         "!TypeError: GetNearestMarkFromPos : the distance test's centre must be a vertex"},
        {"path.GetNearestMarkFromPos('route', p, 0, 0, None, (A, 2, 0.0), None)",
         "!TypeError: GetNearestMarkFromPos : the target position must be a vertex"},
        {"path.GetNearestMarkFromPos('route', p, 0, 0, None, None, 7)",
         "!TypeError: GetNearestMarkFromPos : the ambush point must be a vertex"},
        {"path.GetNearestMarkFromPos('route', p, 0, 0, 5, None, None)",
         "!TypeError: GetNearestMarkFromPos : the distance test must be None or a tuple"},
        {"path.GetNearestMarkFromPos('route', p, 0, 0, (p, 1.0), None, None)",
         "!TypeError: GetPathMark_distanceTest() takes exactly 3 arguments (2 given)"},
        // Formats shared with a sibling name the sibling.
        {"mark.GetMarkOrientation(5)", "!TypeError: GetMarkPosition() argument 1 must be str, not int"},
        {"mark.Unlock(5)", "!TypeError: Lock() argument 1 must be str, not int"},
        {"path.GetPathMarkPosition(5)", "!TypeError: GetPathMark() argument 1 must be str, not int"},
        {"path.GetPathMarkOrientation(5)", "!TypeError: GetPathMark() argument 1 must be str, not int"},
    };
    for (const auto& [call, expected] : rows)
        EXPECT_EQ(Eval(call), expected) << call;

    // Without a scenario database (a name none has: the load fails) nothing is found, and
    // nothing crashes.
    ASSERT_EQ(mWorld->LoadScenaricData("NO_SUCH_SCE"), 0);
    // 'attack' was found until now: a load that fails also gives up the database loaded before it,
    // and does not fall back on it.
    EXPECT_EQ(Eval("mark.Exist('attack')"), "0");
    EXPECT_EQ(Eval("mark.GetMarkType('attack')"), "!TypeError: The mark attack not found !\n");
    EXPECT_EQ(Eval("path.GetPathMark('route')"), "!TypeError: The path route not found!\n");
}

TEST_F(MarkScript, PathListsItsMarksInOrder)
{
    EXPECT_EQ(Eval("path.GetPathMark('norespawn')"), "('attack', 'facing')");
    EXPECT_EQ(Eval("tuple(xyz(v) for v in path.GetPathMarkPosition('norespawn'))"),
              "((-300.0, 0.0, 0.0), (-300.0, 0.0, 50.0))");
    EXPECT_EQ(Eval("tuple(xyz(v) for v in path.GetPathMarkOrientation('norespawn'))"),
              "((0.0, 0.0, 1.0), (1.0, 0.0, 0.0))");
    // The listing is not cut at a hundred, unlike the random draw over the same path.
    EXPECT_EQ(Eval("len(path.GetPathMark('searches'))"), "120");
    EXPECT_EQ(Eval("path.DoesPathGetRespawnMark('route')"), "1");
    EXPECT_EQ(Eval("path.DoesPathGetRespawnMark('norespawn')"), "0");
}

TEST_F(MarkScript, NearestMarkByKindDistanceAndFreedom)
{
    // From p: amb4 0, alarm_near 50, search0 100, search1 ~100, attack and r_seen 200,
    // alarm_far 400, patrol 700.
    const std::pair<const char*, const char*> rows[] = {
        {"'route', p, 0, 0, None", "'amb4'"},
        {"'route', p, 0, 5, None", "'alarm_near'"},
        {"'route', p, 0, 6, None", "'amb4'"},
        {"'route', p, 0, 11, None", "'search0'"},
        {"'route', p, 0, 13, None", "'r_seen'"},
        {"'route', p, 0, 0, (p, 60.0, 0.0)", "'search0'"},
        {"'route', p, 0, 0, (p, 250.0, 450.0)", "'alarm_far'"},
        {"'route', p, 0, 0, (p, 0.0, 0.0)", "'amb4'"},
        {"'route', p, 0, 0, (p, 450.0, 500.0)", "None"},
        {"'route', vertex(-100.0, 0.0, 0.0), 0, 0, (p, 150.0, 0.0)", "'alarm_far'"},
        {"'norespawn', p, 0, 13, None", "None"},
    };
    // The arguments are path, position, free marks only, kind, and a distance test of centre,
    // least and greatest distance, where a greatest of 0.0 means no upper bound. With (p, 60.0,
    // 0.0), amb4 at 0 and alarm_near at 50 drop out and search0 at 100 wins. The test measures
    // from its own centre, the choice from the position: alarm_far is 400 from p but 0 from the
    // position in its row.
    for (const auto& [args, expected] : rows)
        EXPECT_EQ(Eval(std::string("path.GetNearestMarkFromPos(") + args + ", None, None)"), expected) << args;

    // One mark is locked and the other held, and both count as not free. Asking for free marks
    // passes over the two nearest and gives search0; without that flag amb4 is still the answer.
    Find("amb4")->mLockCount = 1;
    Find("alarm_near")->mHeld = 1;
    EXPECT_EQ(Eval("path.GetNearestMarkFromPos('route', p, 1, 0, None, None, None)"), "'search0'");
    EXPECT_EQ(Eval("path.GetNearestMarkFromPos('route', p, 0, 0, None, None, None)"), "'amb4'");
    Find("amb4")->mLockCount = -1;
    EXPECT_EQ(Eval("path.GetNearestMarkFromPos('route', p, 1, 0, None, None, None)"), "'amb4'")
        << "a negative lock count is free";
}

// ReloadPaths is a plain C callback created without a self object, so it finds its world here. It
// must be set before a Reloading value is converted.
ScriptWorldManager* gReloadingWorld = nullptr;

/// What the level script's LoadScenaricData does: the marks and paths are read again, the old ones freed.
PyObject* ReloadPaths(PyObject*, PyObject*)
{
    gReloadingWorld->LoadScenaricData("PATHS_SCE");
    Py_RETURN_NONE;
}

// Converting an argument can run any Python code, and here that code frees every path. The path
// must therefore be looked up after the conversions, since a pointer taken earlier would be left
// dangling. The three calls cover a path read anew, a name that is still unknown, and a tuple
// refused for its length.
TEST_F(MarkScript, NearestMarkTestsAreConvertedBeforeThePathIsFound)
{
    // A distance whose conversion reads the scenario data again, freeing the path the call names.
    gReloadingWorld = mWorld;
    // Static because the function object keeps a pointer to this definition and does not copy it.
    static PyMethodDef reload = {"reload_paths", ReloadPaths, METH_NOARGS, nullptr};
    PyObject* function = PyCFunction_New(&reload, nullptr);
    ASSERT_NE(function, nullptr);
    ASSERT_EQ(PyDict_SetItemString(scripttest::MainDict(), "reload_paths", function), 0);
    // The dictionary took its own reference, so the one from PyCFunction_New is given up here.
    Py_DECREF(function);
    ASSERT_EQ(Exec("class Reloading:\n"
                   "    def __float__(self):\n"
                   "        reload_paths()\n"
                   "        return 0.0\n"),
              "");
    EXPECT_EQ(Eval("path.GetNearestMarkFromPos('route', p, 0, 0, (p, Reloading(), 1000.0), None, None)"), "'amb4'");
    EXPECT_EQ(Eval("path.GetNearestMarkFromPos('x', p, 0, 0, (p, Reloading(), 1000.0), None, None)"),
              "!TypeError: The path x not found!\n");
    EXPECT_EQ(Eval("path.GetNearestMarkFromPos('route', p, 0, 0, (p, Reloading()), None, None)"),
              "!TypeError: GetPathMark_distanceTest() takes exactly 3 arguments (2 given)");
    PyDict_DelItemString(scripttest::MainDict(), "reload_paths");
}

TEST_F(MarkScript, NearestMarkWithATarget)
{
    // The actor A looks from (-500, 0, -600) at its target B (-500, 0, 0); the wall stands at
    // x = 0 between the target and the marks h_near, h_far.
    const std::tuple<const char*, const char*, const char*, const char*> rows[] = {
        {"targets", "B", "None", "'beyond'"},
        {"targets", "B", "(A, B, 0.0)", "'close'"},
        {"targets", "B", "(A, B, 100.0)", "'front'"},
        {"hidden", "vertex(150.0, 0.0, 0.0)", "None", "'h_near'"},
        {"hidden", "vertex(150.0, 0.0, 0.0)", "(A, B, 0.0)", "'h_open'"},
        {"hidden2", "vertex(150.0, 0.0, 0.0)", "(A, B, 0.0)", "'h_far'"},
        {"lone", "vertex(150.0, 0.0, 0.0)", "(A, B, 0.0)", "'h_near'"},
        // An ambush mark of mode 2 looks out 100 to its right, across the wall; mode 3 to its
        // left, and mode 4 from its point.
        {"side2", "vertex(-50.0, 0.0, 0.0)", "(A, B, 0.0)", "'h_open'"},
        {"side3", "vertex(-50.0, 0.0, 0.0)", "(A, B, 0.0)", "'side3'"},
        {"side4", "vertex(-50.0, 0.0, 0.0)", "(A, B, 0.0)", "'side4'"},
    };
    // From B, beyond is 30 away, close 50, front 300 and aside 400. With a target, beyond drops
    // out because it lies past B as seen from A, and a least distance of 100 then drops close too.
    // If no mark sees the target one is still answered: for hidden2 that is h_far at 100, not
    // h_near at 50. side2 looks from x = -50 + 100 = 50, across the wall, and loses to h_open.
    for (const auto& [name, position, target, expected] : rows)
        EXPECT_EQ(Eval(std::string("path.GetNearestMarkFromPos('") + name + "', " + position + ", 0, 0, None, " +
                       target + ", None)"),
                  expected)
            << name << " " << target;
}

TEST_F(MarkScript, AmbushMarksFaceTheAmbushPoint)
{
    // Each mark stands at p looking along +z; the point lies ahead to the right (+x), ahead to
    // the left, or behind.
    const std::tuple<const char*, const char*, const char*> rows[] = {
        {"amb2", "vertex(-400.0, 0.0, 200.0)", "'amb2'"},  {"amb2", "vertex(-600.0, 0.0, 200.0)", "None"},
        {"amb2", "vertex(-500.0, 0.0, -200.0)", "None"},   {"amb3", "vertex(-400.0, 0.0, 200.0)", "None"},
        {"amb3", "vertex(-600.0, 0.0, 200.0)", "'amb3'"},  {"amb3", "vertex(-500.0, 0.0, -200.0)", "None"},
        {"amb4", "vertex(-500.0, 0.0, -200.0)", "'amb4'"},
    };
    // Each path holds a single ambush mark, so None means that this mark was refused and not that
    // a nearer one won. Mode 2 takes a point ahead to the right, mode 3 one ahead to the left, and
    // mode 4 even one behind.
    for (const auto& [name, point, expected] : rows)
        EXPECT_EQ(Eval(std::string("path.GetNearestMarkFromPos('") + name + "', p, 0, 6, None, None, " + point + ")"),
                  expected)
            << name << " " << point;
}

TEST_F(MarkScript, RandomSearchMarkFromTheQuickStateAmongTheFirstHundredFree)
{
    // A reference into the shared generator: writing to it plants the state that the next draw
    // starts from.
    uint32_t& state = HbRandom::Instance()->GameState();
    const std::tuple<const char*, uint32_t, const char*> rows[] = {
        {"route", 0x000000u, "'search0'"},
        {"route", 0x7FFFFFu, "'search1'"},
        // 120 free marks: a draw near 1 picks the hundredth, a half the fiftieth.
        {"searches", 0x7FFFFFu, "'search99'"},
        {"searches", 0x400000u, "'search50'"},
    };
    for (const auto& [name, mantissa, expected] : rows)
    {
        // Planted anew for each row, as a draw moves the state on. The index is the draw times the
        // number of free search marks, at most 100: 0.5 * 100 gives search50, and a draw just
        // below 1 gives index 1 of the route's two.
        state = StateBefore(mantissa);
        EXPECT_EQ(Eval(std::string("path.GetARandomSearchMark('") + name + "')"), expected) << name << mantissa;
    }
    Find("search0")->mLockCount = 1;
    state = StateBefore(0);
    EXPECT_EQ(Eval("path.GetARandomSearchMark('route')"), "'search1'") << "only free marks are drawn";
    // Now both search marks of the route are taken, so the result does not depend on the state and
    // none is planted.
    Find("search1")->mHeld = 1;
    EXPECT_EQ(Eval("path.GetARandomSearchMark('route')"), "None");
}

TEST_F(MarkScript, RespawnMarkIsTheFirstThePlayerCannotSee)
{
    // No current camera: the first usable mark, whatever it faces.
    EXPECT_EQ(Eval("path.GetRespawnMark('respawns', 0)"), "'r_seen'");

    // Seen from (-100, 0, -900) along +z: r_seen in plain view, r_walled behind the wall,
    // r_behind behind the camera.
    ViewFrom({-100, 0, -900});
    // IsVisible asks for a clear line from the camera and not whether the mark is in the picture,
    // so r_behind answers 1. GetRespawnMark does consider where the camera looks, and accepts
    // r_behind as unseen.
    EXPECT_EQ(Eval("(mark.IsVisible('r_seen'), mark.IsVisible('r_walled'), mark.IsVisible('r_behind'))"), "(1, 0, 1)");
    EXPECT_EQ(Eval("path.GetRespawnMark('respawns', 0)"), "'r_walled'");
    EXPECT_EQ(static_cast<RespawnMark*>(Find("r_walled"))->GetRemainingUses(), 0) << "its use is counted";
    // r_walled has spent its one use, so the choice moves on to r_behind, which goes from two uses
    // to one and starts its delay. In the next call r_seen is in view, r_walled is spent and
    // r_behind is waiting, which leaves nothing.
    EXPECT_EQ(Eval("path.GetRespawnMark('respawns', 0)"), "'r_behind'");
    EXPECT_EQ(Eval("path.GetRespawnMark('respawns', 0)"), "None") << "r_behind waits its delay";
    // The delay of r_behind is over after 3 seconds, so its lock alone keeps it from being taken.
    HbGameClock::Instance()->mGameTime += 3 * HbPerformanceFrequency();
    Find("r_behind")->mLockCount = 1;
    EXPECT_EQ(Eval("path.GetRespawnMark('respawns', 0)"), "None") << "a locked mark is not taken";
    EXPECT_EQ(Eval("path.GetRespawnMark('respawns', 1)"), "'r_walled'") << "the limit ignored";
    Find("r_behind")->mLockCount = 0;
    EXPECT_EQ(Eval("path.GetRespawnMark('respawns', 0)"), "'r_behind'");
    EXPECT_EQ(static_cast<RespawnMark*>(Find("r_behind"))->GetRemainingUses(), 0);

    // With no camera IsVisible answers 0, which agrees with the first call of this test, where
    // r_seen was taken as unseen.
    TsCameraRegistry::Clear();
    EXPECT_EQ(Eval("mark.IsVisible('r_seen')"), "0") << "nothing views the level";
}

// Marks stand on the ground; what sees them, or what they see, looks at a figure standing on them:
// a mark behind a crate's side is in the player's view and sees a target behind one, and only a
// wall higher than a figure hides it.
TEST_F(MarkScript, AMarkIsSeenAndSeesOverLowCoverAndNotThroughAHighWall)
{
    World* cover = MakeCoverWorld();
    ASSERT_NE(cover, nullptr);
    // Must come before the load, as the marks are filed in the sectors of the level's main world
    // at that time.
    mLevel->SetMainWorld(cover);
    const std::vector<ScenarioSection> sections = {
        {1,
         {Mark("C_CR_ATTACKMARK", "c_crate", {50, 0, 0}), Mark("C_WA_ATTACKMARK", "c_walled", {50, 0, 1000}),
          Mark("C_NE_ATTACKMARK", "c_near", {-400, 0, 100}), Mark("C_SE_ATTACKMARK", "c_second", {-400, 0, 300})}},
        {2, {}, {Path("c_cover", {"c_near", "c_second"})}}};
    const std::string path = mDirectory + "/COVER_SCE.sce";
    const std::vector<uint8_t> bytes = ScenarioDbWriter::Bytes(sections);
    ASSERT_FALSE(bytes.empty());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Declare("COVER_SCE", path);
    // This list has to match the entries above by hand, including the path identifier that Path()
    // builds from "c_cover".
    for (const char* id :
         {"C_CR_ATTACKMARK", "C_WA_ATTACKMARK", "C_NE_ATTACKMARK", "C_SE_ATTACKMARK", "P_c_cover_YOSCENARICPATH"})
        Declare(id, path);
    ASSERT_EQ(mWorld->LoadScenaricData("COVER_SCE"), 1);
    // The player's eye at a standing figure's height, on the open side of the crate and the wall.
    ViewFrom({-400, 160, -300});
    EXPECT_EQ(Eval("(mark.IsVisible('c_crate'), mark.IsVisible('c_walled'))"), "(1, 0)");
    // A target 200 behind the crate's side, seen from the nearest mark over it.
    EXPECT_EQ(Eval("path.GetNearestMarkFromPos('c_cover', vertex(-400.0, 0.0, 0.0), 0, 0, None, "
                   "(vertex(-400.0, 0.0, -600.0), vertex(200.0, 0.0, 0.0), 0.0), None)"),
              "'c_near'");
    // The mark system indexes the marks by the world's sectors: it goes before the world.
    mWorld->SetScene(nullptr);
    // The fixture's own world goes back into the level before the cover world is destroyed, so
    // that the level never refers to a freed world and TearDown finds the one it expects.
    mLevel->SetMainWorld(mWallWorld);
    World::Destroy(cover);
}
} // namespace

} // namespace
} // namespace tsmarkscript_test
} // namespace scriptworldtest
