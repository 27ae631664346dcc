// A damaged sector: each file the first mission's stage reads (the hero's, the level's and the
// sector's, packed or on the disk) is cut short, garbled or deleted in turn on a copy of the set,
// and a new game is driven to the stage. The game names the sector and the file, goes back to
// the main menu and ends its run normally, with no sanitizer report.
#include "e2e_fixture.h"
#include "groupwriter.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace e2etest
{
namespace
{

enum class Damage
{
    Half,   ///< cut to half its length
    Seven,  ///< cut to its first 7 bytes
    Garble, ///< 24 bytes in its middle overwritten
    Tree,   ///< 24 bytes in the middle of its last collision tree (plug-in 285) overwritten
    Delete, ///< taken out of its pack, or off the disk
    Lines,  ///< a group script cut at a line's end, before its data containers
};

/// Refused: the sector must be refused. Survives: damage no reader can tell from good data (a
/// skeleton cut after its bone list, a model's or a collision tree's numbers garbled, the middle
/// of a database or box file falling on names and numbers of the right form) may play; the run
/// must still end cleanly.
enum class Expect
{
    Refused,
    Survives,
};

struct Case
{
    const char* kind;
    const char* group; ///< the group whose pack holds the file; null for a file on the disk
    const char* file;  ///< the name in the pack (a suffix is enough), or on the disk
    Damage damage;
    Expect expect;
};

const Case kCases[] = {
    {"group script", nullptr, "W1L1S01.scr", Damage::Delete, Expect::Refused},
    {"group script", nullptr, "HERO.scr", Damage::Seven, Expect::Refused},
    {"group script", nullptr, "HERO.scr", Damage::Lines, Expect::Refused},
    {"pack", nullptr, "W1L1.PAK", Damage::Half, Expect::Refused},
    {"pack", nullptr, "HERO.PAK", Damage::Delete, Expect::Refused},
    {"world", "W1L1", "world.bsp", Damage::Half, Expect::Refused},
    // The middle of the textured world falls on its faces' prelit colours: it plays.
    {"world", "W1L1", "world.bsp", Damage::Garble, Expect::Survives},
    {"collision tree", "W1L1", "world.bsp", Damage::Tree, Expect::Survives},
    {"level", "W1L1", "level.wl", Damage::Seven, Expect::Refused},
    {"level", "W1L1", "level.wl", Damage::Delete, Expect::Refused},
    {"navigation graph", "W1L1", "navigation.as", Damage::Half, Expect::Refused},
    {"navigation graph", "W1L1", "navigation.as", Damage::Garble, Expect::Refused},
    {"scenario database", "W1L1", ".sce", Damage::Seven, Expect::Refused},
    {"scenario database", "W1L1", ".sce", Damage::Garble, Expect::Survives},
    {"mark database", "W1L1", ".ydb", Damage::Half, Expect::Refused},
    // The camera shots' splines: a database cut short keeps its whole entries and the shot
    // plays what it has.
    {"spline database", "W1L1", ".sdb", Damage::Delete, Expect::Refused},
    {"spline database", "W1L1", ".sdb", Damage::Half, Expect::Survives},
    {"event boxes", "W1L1S01", ".yb", Damage::Seven, Expect::Refused},
    {"event boxes", "W1L1S01", ".yb", Damage::Garble, Expect::Survives},
    {"door model", "W1L1", "door01.dff", Damage::Half, Expect::Refused},
    {"door model", "W1L1", "door01.dff", Damage::Garble, Expect::Survives},
    {"door motion", "W1L1", "door01.mdf", Damage::Seven, Expect::Refused},
    {"door motion", "W1L1", "door01.mdf", Damage::Garble, Expect::Survives},
    {"door motion", "W1L1", "door01.mdf", Damage::Delete, Expect::Refused},
    // The file's middle falls in an objective message's text id: cut there, the mission plays
    // without its second objective; garbled there, that message shows nothing.
    {"mission file", "W1L1", "mission.scr", Damage::Half, Expect::Survives},
    {"mission file", "W1L1", "mission.scr", Damage::Garble, Expect::Survives},
    {"level script", "W1L1S01", "w1l1s01.py", Damage::Half, Expect::Refused},
    // The script's middle falls on a comment of the door's class: the script still runs.
    {"level script", "W1L1S01", "w1l1s01.py", Damage::Garble, Expect::Survives},
    {"level script", "W1L1S01", "w1l1s01.py", Damage::Delete, Expect::Refused},
    {"skeleton", "HERO", ".skl", Damage::Seven, Expect::Refused},
    {"skeleton", "HERO", ".skl", Damage::Half, Expect::Survives},
    {"model", "HERO", ".mdl", Damage::Seven, Expect::Refused},
    {"model", "HERO", ".mdl", Damage::Garble, Expect::Survives},
    {"animation", "HERO", ".anm", Damage::Half, Expect::Refused},
    {"animation", "HERO", ".anm", Damage::Garble, Expect::Refused},
    {"weapon script", "HERO", "weapon_rifle.py", Damage::Seven, Expect::Refused},
    {"weapon script", "HERO", "weapon_pistol.py", Damage::Delete, Expect::Refused},
    // A model's own texture cut short is not a group resource: the model draws untextured.
    {"texture", "HERO", ".png", Damage::Half, Expect::Survives},
    {"texture", "W1L1", "damaged.png", Damage::Garble, Expect::Refused},
    // The world's own textures are read by the world, not declared: one that cannot be read
    // leaves its faces untextured and the sector plays. A light field cut short or missing is
    // refused by name.
    {"world texture", "W1L1", "w1l1_ground.png", Damage::Half, Expect::Survives},
    {"world texture", "W1L1", "w1l1_wall.png", Damage::Garble, Expect::Survives},
    {"world texture", "W1L1", "w1l1_boards.png", Damage::Delete, Expect::Survives},
    {"light field", "W1L1", "light.lf", Damage::Seven, Expect::Refused},
    {"light field", "W1L1", "light.lf", Damage::Half, Expect::Refused},
    // Its records' middle garbled: numbers of the right form, clamped into range when packed.
    {"light field", "W1L1", "light.lf", Damage::Garble, Expect::Survives},
    {"light field", "W1L1", "light.lf", Damage::Delete, Expect::Refused},
};

const char* DamageName(Damage damage)
{
    switch (damage)
    {
    case Damage::Half:
        return "cut to half";
    case Damage::Seven:
        return "cut to 7 bytes";
    case Damage::Garble:
        return "garbled";
    case Damage::Tree:
        return "collision tree garbled";
    case Damage::Delete:
        return "deleted";
    case Damage::Lines:
        return "cut before its data containers";
    }
    return "";
}

uint32_t Word(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[at + size_t(i)]);
    return value;
}

std::string Damaged(const std::string& bytes, Damage damage)
{
    switch (damage)
    {
    case Damage::Half:
        return bytes.substr(0, bytes.size() / 2);
    case Damage::Seven:
        return bytes.substr(0, std::min<size_t>(7, bytes.size()));
    case Damage::Garble:
    case Damage::Tree:
    {
        std::string garbled = bytes;
        size_t from = garbled.size() / 2 > 12 ? garbled.size() / 2 - 12 : 0;
        // The extension's header: plug-in id 285, its size, its version.
        if (const size_t tree = bytes.rfind(std::string("\x1d\x01\x00\x00", 4));
            damage == Damage::Tree && tree != std::string::npos && tree + 12 <= bytes.size())
            from = tree + 12 + Word(bytes, tree + 4) / 2;
        for (size_t i = from; i < std::min(garbled.size(), from + 24); ++i)
            garbled[i] = char(0xFF - (i & 0x0F));
        return garbled;
    }
    case Damage::Lines:
        return bytes.substr(0, std::min(bytes.size(), bytes.find("DataContainerBegin")));
    case Damage::Delete:
        break;
    }
    return {};
}

/// Damages the case's file in the folder; the name of what was damaged, or "" when the set
/// holds no such file.
std::string DamageFile(const fs::path& folder, const Case& c)
{
    if (!c.group)
    {
        const fs::path path = folder / c.file;
        if (!fs::exists(path))
            return {};
        if (c.damage == Damage::Delete)
            fs::remove(path);
        else
            gamerun::WriteFile(path.string(), Damaged(gamerun::ReadFile(path.string()), c.damage));
        return c.file;
    }
    const fs::path pack = folder / (std::string(c.group) + ".PAK");
    std::vector<GroupWriter::File> files = ReadPack(gamerun::ReadFile(pack.string()));
    auto hit =
        std::find_if(files.begin(), files.end(), [&](const GroupWriter::File& f) { return f.name.ends_with(c.file); });
    if (hit == files.end() && std::strcmp(c.file, "damaged.png") == 0)
    {
        // The group is given one of the front end's pictures, declared in its script, so the
        // refusal of a declared picture is tried whatever the set holds.
        const std::vector<GroupWriter::File> frontEnd = ReadPack(gamerun::ReadFile((folder / "FRONTEND.PAK").string()));
        const auto picture = std::find_if(frontEnd.begin(), frontEnd.end(),
                                          [](const GroupWriter::File& f) { return f.name.ends_with(".png"); });
        if (picture == frontEnd.end())
            return {};
        const std::string added = std::string(c.group) + "\\damaged.png";
        const fs::path script = folder / (std::string(c.group) + ".scr");
        gamerun::WriteFile(script.string(), gamerun::ReadFile(script.string()) + "add_ressource " + c.group +
                                                "_DAMAGED_TEX " + added + "\r\n");
        files.push_back({added, picture->bytes});
        hit = files.end() - 1;
    }
    if (hit == files.end())
        return {};
    const std::string name = hit->name;
    if (c.damage == Damage::Delete)
        files.erase(hit);
    else
        hit->bytes = Damaged(hit->bytes, c.damage);
    return GroupWriter::WritePack(pack.string(), files) == 1 ? name : std::string();
}

// From a new game through the campaign map and the label pages to the stage, as the first
// mission's run; a refused stage goes back to the main menu, from where the same keys start a
// new game and reach the stage a second time.
std::string RefusalDrive(const fs::path& folder, long bound)
{
    return GameRun::ToTheStage(folder, bound);
}

/// The states the trace entered, in order.
std::vector<int> States(const std::string& trace)
{
    std::vector<int> states;
    for (const std::string& line : Lines(trace, "state "))
        states.push_back(std::atoi(line.c_str() + 6));
    return states;
}

constexpr const char* kRefusal = "the sector \"W1L1S01\" cannot be played: ";

/// The refusal lines of a run's output, in order.
std::vector<std::string> Refusals(const std::string& log)
{
    std::vector<std::string> lines;
    for (size_t at = log.find(kRefusal); at != std::string::npos; at = log.find(kRefusal, at + 1))
        lines.push_back(log.substr(at, log.find('\n', at) - at));
    return lines;
}

/// Judges one case from the states its stretch of a run entered and the refusals said in it.
void Judge(const Case& c, const std::string& file, const std::vector<int>& states,
           const std::vector<std::string>& refusals, const std::string& trace, const std::string& log)
{
    const auto stage = std::find(states.begin(), states.end(), 6);
    if (stage == states.end())
    {
        ADD_FAILURE() << "the stage was never entered\n" << trace;
        return;
    }
    if (c.expect == Expect::Survives && refusals.empty())
        return;
    if (refusals.empty())
    {
        ADD_FAILURE() << "not refused\n" << log;
        return;
    }
    // The message names the damaged file, the group whose pack or script it is, or the level
    // script a garbled database made fail.
    const std::string leaf = file.substr(file.rfind('\\') + 1);
    for (const std::string& line : refusals)
    {
        EXPECT_TRUE(line.find(leaf) != std::string::npos ||
                    (c.group && line.find(std::string(c.group) + ".") != std::string::npos) ||
                    line.find("the level script") != std::string::npos)
            << line;
        EXPECT_NE(line.find("; back to the main menu"), std::string::npos) << line;
    }
    // Each entry is refused alike: the first left nothing behind that lets the second play.
    const auto entries = std::count(states.begin(), states.end(), 6);
    EXPECT_GE(entries, 2) << trace;
    EXPECT_EQ(refusals.size(), size_t(entries)) << log;
    EXPECT_NE(std::find(stage, states.end(), 1), states.end()) << "no main menu after the stage\n" << trace;
}

/// Whether the process still runs (not yet ended, or ended and not yet waited for).
bool Running(int pid)
{
    const std::string stat = gamerun::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

/// Puts back the files a case damaged, from the set.
void Restore(const fs::path& set, const fs::path& folder, const Case& c)
{
    std::vector<std::string> names;
    if (c.group)
        names = {std::string(c.group) + ".PAK", std::string(c.group) + ".scr"};
    else
        names = {c.file};
    for (const std::string& name : names)
        if (fs::exists(set / name))
            fs::copy_file(set / name, folder / name, fs::copy_options::overwrite_existing);
}

TEST_F(GameRun, ADamagedSectorFileIsRefusedByNameAndTheGameGoesBackToTheMainMenu)
{
    struct Tried
    {
        const Case* c;
        std::string file;
    };
    // The cases whose file the set holds (a probe damages each on one copy and puts it back).
    std::vector<Tried> refused, survives;
    {
        const fs::path probe = Copy("fault-probe");
        for (size_t i = 0; i < std::size(kCases); ++i)
        {
            const Case& c = kCases[i];
            const std::string file = DamageFile(probe, c);
            Restore(gSet, probe, c);
            if (file.empty())
            {
                // The set has no file of the kind in that group yet: nothing to damage.
                std::printf("no %s in %s: row %zu left out\n", c.file, c.group ? c.group : "the set", i);
                continue;
            }
            (c.expect == Expect::Refused ? refused : survives).push_back({&c, file});
        }
        fs::remove_all(probe);
    }
    auto what = [](const Tried& t) { return std::string(t.c->kind) + " " + t.file + " " + DamageName(t.c->damage); };

    // A refused sector goes back to the main menu: one game tries a run of refused cases in turn,
    // the next file damaged (and the last put back) while the game waits at the main menu after
    // the last case's second refusal. Each case's stretch of the run starts at a wait line.
    // A few games at a time: each is a whole game under the sanitizers.
    constexpr size_t kAtOnce = 4;
    struct Merged
    {
        std::vector<const Tried*> cases;
        fs::path folder;
        gamerun::Started started;
        size_t next = 1; ///< the case the game waits for next
        gamerun::Result result;
    };
    std::vector<Merged> merged(std::min(kAtOnce, refused.size()));
    for (size_t i = 0; i < refused.size(); ++i)
        merged[i % merged.size()].cases.push_back(&refused[i]);
    auto go = [](const Merged& m, size_t k) { return m.folder.string() + ".go" + std::to_string(k); };
    for (size_t r = 0; r < merged.size(); ++r)
    {
        Merged& m = merged[r];
        m.folder = Copy("fault-run" + std::to_string(r));
        ASSERT_EQ(DamageFile(m.folder, *m.cases[0]->c), m.cases[0]->file);
        // A refusal's round from the main menu back to it takes 76 frames: two for each case,
        // with room to spare for the last one's.
        const size_t count = m.cases.size();
        std::string drive = RefusalDrive(m.folder, long(180 + 84 * 2 * count + 40));
        // Case k's first entry follows main menu visit 2k+1.
        for (size_t k = 1; k < count; ++k)
            drive += "on 1/" + std::to_string(2 * k + 1) + " +1 wait " + go(m, k) + "\n";
        m.started = gamerun::Start(gamerun::GameBinary(), m.folder.string(), drive);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(25);
    for (bool waiting = true; waiting && std::chrono::steady_clock::now() < until;)
    {
        waiting = false;
        for (Merged& m : merged)
        {
            if (m.next >= m.cases.size() || m.started.pid < 0 || !Running(m.started.pid))
                continue;
            waiting = true;
            const std::string trace = gamerun::ReadFile(m.folder.string() + ".trace");
            if (trace.find("wait " + go(m, m.next) + " frame ") == std::string::npos)
                continue;
            Restore(gSet, m.folder, *m.cases[m.next - 1]->c);
            EXPECT_EQ(DamageFile(m.folder, *m.cases[m.next]->c), m.cases[m.next]->file);
            gamerun::WriteFile(go(m, m.next), "");
            ++m.next;
        }
        if (waiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (Merged& m : merged)
        m.result = gamerun::Finish(m.started);

    for (const Merged& m : merged)
    {
        std::string names;
        for (const Tried* t : m.cases)
            names += "\n  " + what(*t);
        SCOPED_TRACE("the run of" + names);
        const gamerun::Result& result = m.result;
        EXPECT_EQ(result.signal, 0) << result.err;
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(gamerun::SanitizerReport(result.err), "");
        const std::string trace = gamerun::ReadFile(m.folder.string() + ".trace");
        const std::string log = result.out + result.err;
        const std::vector<std::string> refusals = Refusals(log);
        // The groups loaded at the main menu's first entry.
        const size_t menu = trace.find("state 1 frame ");
        const std::vector<std::string> firstMenu =
            Lines(menu == std::string::npos ? std::string() : trace.substr(menu), "layers ");
        const std::string menuLayers = firstMenu.empty() ? std::string("(no main menu)") : firstMenu.front();
        size_t used = 0;
        size_t from = 0;
        for (size_t k = 0; k < m.cases.size(); ++k)
        {
            SCOPED_TRACE(what(*m.cases[k]));
            if (from == std::string::npos)
            {
                ADD_FAILURE() << "not tried: the run ended before\n" << trace;
                continue;
            }
            const size_t to =
                k + 1 < m.cases.size() ? trace.find("wait " + go(m, k + 1) + " frame ", from) : std::string::npos;
            const std::string stretch = trace.substr(from, to == std::string::npos ? std::string::npos : to - from);
            from = to;
            // Back at the main menu before the next case, the refused entries left no group
            // loaded that the main menu had not.
            const std::vector<std::string> layers = Lines(stretch, "layers ");
            if (to != std::string::npos && !layers.empty())
            {
                EXPECT_EQ(layers.back(), menuLayers) << stretch;
            }
            const std::vector<int> states = States(stretch);
            const size_t entries = size_t(std::count(states.begin(), states.end(), 6));
            const size_t end = std::min(refusals.size(), used + entries);
            Judge(*m.cases[k]->c, m.cases[k]->file, states,
                  std::vector<std::string>(refusals.begin() + long(used), refusals.begin() + long(end)), stretch,
                  log);
            used = end;
        }
        fs::remove_all(m.folder);
    }

    // A sector that plays is played by a game of its own, to the run's bound.
    for (size_t begin = 0; begin < survives.size(); begin += kAtOnce)
    {
        const size_t end = std::min(survives.size(), begin + kAtOnce);
        std::vector<fs::path> folders;
        std::vector<gamerun::Started> started;
        for (size_t i = begin; i < end; ++i)
        {
            folders.push_back(Copy("fault" + std::to_string(i)));
            EXPECT_EQ(DamageFile(folders.back(), *survives[i].c), survives[i].file);
            started.push_back(gamerun::Start(gamerun::GameBinary(), folders.back().string(),
                                             RefusalDrive(folders.back(), 300)));
        }
        for (size_t i = begin; i < end; ++i)
        {
            const gamerun::Result result = gamerun::Finish(started[i - begin]);
            SCOPED_TRACE(what(survives[i]));
            EXPECT_EQ(result.signal, 0) << result.err;
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(gamerun::SanitizerReport(result.err), "");
            const fs::path& folder = folders[i - begin];
            const std::string trace =
                gamerun::ReadFile((folder.parent_path() / (folder.filename().string() + ".trace")).string());
            const std::string log = result.out + result.err;
            Judge(*survives[i].c, survives[i].file, States(trace), Refusals(log), trace, log);
            fs::remove_all(folder);
        }
    }
}

} // namespace
} // namespace e2etest
