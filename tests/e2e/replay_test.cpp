// Every way into the first sector plays as the first entry did. One run enters it by a new
// game's mission, then again by the pause menu's Retry, game over's Continue and the mission
// played anew from the campaign map, then launches the sector from the map twice, and plays the
// same input from each entry (a mark held, the walk, the guards, the shot that fells the first,
// the door and the box sets it switches, the objectives' markers, then the hero put back on his
// start); the game's random streams start the same way before each entry. The frame trace of
// each later entry must equal the first's (the second launch's the first launch's), frame by
// frame. The copy's level script also switches the sets while the opening shot plays, loads its
// scenario data again and keeps a sector item at the sample's own switches: a second run plays
// the set as made, whose first entry the copy's must equal but for that item. Inside every
// entry, and on the sector's launch from itself, no box that ran is armed again. The test sectors
// the content tool writes are played the same way, the late sector (whose level script loads its
// data after its start) at the hard difficulty.
#include "e2e_fixture.h"
#include "latesector.h"
#include "testsectors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace e2etest
{
namespace
{

/// The frames of each entry compared, from the entry's own frame (0).
constexpr int kWindow = 215;

/// The input played from every entry, in frames after it: a mark of the guards' path held (as
/// a scenario command holds it), the mission's walk, aim, shot and walk to the door; once it has
/// opened, the hero is put back on his start, where the level's set holds the opening shot's box.
const char* const kPlay[] = {"+2 command SetMarkLock 0 0 MK_PATROL03",
                             "+48 hold VK_W 16",
                             "+113 hold VK_RBUTTON 20",
                             "+123 hold VK_LBUTTON 1",
                             "+146 hold VK_W 14",
                             "+178 hold VK_W 10",
                             "+200 command SetActorPosition 0 0 MK_HERO_START01"};

/// Taken on to the copy's level script before its begin and end are registered: each switch of
/// the box sets also loads the scenario data again, and the yard's keeps an item in the sector's
/// logical inventory; a second into the opening shot (the first guard's 15th frame), the yard's
/// set is loaded and the level's again, while the shot's actions wait to hand the hero back.
const char kReload[] = "\n"
                       "_level_boxes = levelBoxes\n"
                       "_yard_boxes = yardBoxes\n"
                       "def levelBoxes():\n"
                       "    _level_boxes()\n"
                       "    scenaric.LoadScenaricData('W1L1_SCE')\n"
                       "def yardBoxes():\n"
                       "    _yard_boxes()\n"
                       "    scenaric.AddToSectorLogicalInventory('GUARD01_PAPERS')\n"
                       "    scenaric.LoadScenaricData('W1L1_SCE')\n"
                       "_frames = []\n"
                       "_behave = ClassGardWithGraph.behave\n"
                       "def _behave_and_switch(self, *args):\n"
                       "    if self.actorName == 'GUARD01':\n"
                       "        _frames.append(1)\n"
                       "        if len(_frames) == 15:\n"
                       "            scenaric.LoadEventBoxes(YARD_BOXES)\n"
                       "            scenaric.LoadEventBoxes(LEVEL_BOXES)\n"
                       "    return _behave(self, *args)\n"
                       "ClassGardWithGraph.behave = _behave_and_switch\n"
                       "_begin = begin\n"
                       "def begin(*args):\n"
                       "    del _frames[:]\n"
                       "    _begin(*args)\n";

bool ReloadAtSwitches(const fs::path& folder)
{
    const fs::path pack = folder / "W1L1S01.PAK";
    std::vector<GroupWriter::File> files = ReadPack(gamerun::ReadFile(pack.string()));
    const auto script = std::find_if(files.begin(), files.end(),
                                     [](const GroupWriter::File& f) { return f.name.ends_with("w1l1s01.py"); });
    const std::string registration = "scenaric.SetBeginEnd(begin, end)";
    if (script == files.end() || script->bytes.find(registration) == std::string::npos)
        return false;
    script->bytes.insert(script->bytes.rfind(registration), kReload);
    return GroupWriter::WritePack(pack.string(), files) == 1;
}

/// The play's lines from an entry "on <state> +<base>": the input, then the way out's lines.
template <size_t N> std::string PlayOf(const char* const (&play)[N], const std::string& state, int base)
{
    std::string lines;
    for (const char* line : play)
    {
        const std::string text = line;
        const size_t space = text.find(' ');
        lines +=
            "on " + state + " +" + std::to_string(base + std::stoi(text.substr(1, space))) + text.substr(space) + "\n";
    }
    return lines;
}

std::string Play(const std::string& state, int base)
{
    return PlayOf(kPlay, state, base);
}

/// The first entry and the way to it, with the random streams started before each entry from
/// the mission's label; the sector's entries of the run follow.
std::string FirstEntry(const fs::path& folder, long bound)
{
    return GameRun::ToTheStage(folder, bound) + "frametrace " +
           (folder.parent_path() / (folder.filename().string() + ".frames")).string() +
           "\non 18 +12 seed\non 18 +13 seed\non 18 +14 seed\n" + Play("6/1", 0);
}

/// An entry's frames: the text after "+<n> " by n.
using Entry = std::map<int, std::string>;

/// The frame trace's entries by their number.
std::map<int, Entry> Entries(const std::string& trace)
{
    std::map<int, Entry> entries;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
    {
        int frame = 0, entry = 0, after = 0, used = 0;
        if (std::sscanf(line.c_str(), "frame %d entry %d +%d %n", &frame, &entry, &after, &used) == 3)
            entries[entry][after] = line.substr(size_t(used));
    }
    return entries;
}

/// A frame's parts (split at " | "), those naming one of the left-out kinds dropped.
std::vector<std::string> Parts(const std::string& text, const std::vector<std::string>& leftOut)
{
    std::vector<std::string> parts;
    for (size_t at = 0; at <= text.size();)
    {
        size_t end = text.find(" | ", at);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(at, end - at);
        if (std::none_of(leftOut.begin(), leftOut.end(),
                         [&part](const std::string& kind) { return part == kind || part.rfind(kind + " ", 0) == 0; }))
            parts.push_back(part);
        at = end + 3;
    }
    return parts;
}

/// "" when the entry plays as the first over the window, else the first frame that differs and
/// its parts that differ.
std::string FirstDifference(const Entry& first, const Entry& now, const std::vector<std::string>& leftOut = {},
                            int window = kWindow)
{
    for (int after = 0; after <= window; ++after)
    {
        const auto a = first.find(after), b = now.find(after);
        if (a == first.end() || b == now.end())
            return "frame +" + std::to_string(after) +
                   (a == first.end() ? " missing from the first entry" : " missing");
        const std::vector<std::string> was = Parts(a->second, leftOut), is = Parts(b->second, leftOut);
        if (was == is)
            continue;
        std::string text = "frame +" + std::to_string(after) + " differs:";
        for (size_t i = 0; i < std::max(was.size(), is.size()); ++i)
            if (i >= was.size() || i >= is.size() || was[i] != is[i])
                text += "\n  first: " + (i < was.size() ? was[i] : "(none)") +
                        "\n  now:   " + (i < is.size() ? is[i] : "(none)");
        return text;
    }
    return "";
}

/// "" when no box of any set is armed again in the entry after it ran, else the first frame
/// where one is. The sets' flags as the entry left them are kept in flags, where a return to the
/// sector finds what its last visit left.
std::string BoxArmedAgain(const Entry& entry, std::map<std::string, std::string>& flags)
{
    for (const auto& [after, text] : entry)
        for (const std::string& part : Parts(text, {}))
        {
            char set[64] = {}, now[64] = {};
            if (std::sscanf(part.c_str(), "boxes %63s %63[01] waiting", set, now) != 2)
                continue;
            std::string& was = flags[set];
            for (size_t i = 0; i < was.size() && i < std::string(now).size(); ++i)
                if (was[i] == '0' && now[i] == '1')
                    return "frame +" + std::to_string(after) + ": box " + std::to_string(i) + " of " + set +
                           " armed again (" + was + " to " + now + ")";
            was = now;
        }
    return "";
}

TEST_F(GameRun, EveryWayIntoTheSectorPlaysTheSameInputAsTheFirstEntryFrameByFrame)
{
    const fs::path copy = Copy("replay");
    ASSERT_TRUE(ReloadAtSwitches(copy));
    const fs::path plain = Copy("replay-plain");
    // The copy: the first entry; Retry from the pause menu; game over (the console's, as a
    // script raises it) and Continue; the mission's end and the mission played anew from the
    // campaign map; its end again and a launch of the sector from the campaign map.
    constexpr int kOut = kWindow + 5;
    constexpr int kRetry = kOut + 18;
    std::string drive =
        FirstEntry(copy, 1800) + "on 6/1 +" + std::to_string(kOut) + " key VK_ESCAPE\non 6/1 +" +
        std::to_string(kOut + 6) + " key VK_DOWN\non 6/1 +" + std::to_string(kOut + 10) + " key VK_RETURN\non 6/1 +" +
        std::to_string(kOut + 14) + " key VK_DOWN\non 6/1 +" + std::to_string(kRetry) + " key VK_RETURN\non 6/1 +" +
        std::to_string(kRetry) + " seed\n" + Play("6/1", kRetry) + "on 6/1 +" + std::to_string(kRetry + kOut) +
        " command SetEndMission 0 0 1\n"
        "on 5/1 +10 key VK_RETURN\non 5/1 +10 seed\n" +
        Play("6/2", 0) + "on 6/2 +" + std::to_string(kOut) +
        " command EndMission\n"
        "on 13 +4 key VK_RETURN\non 13 +6 key VK_RETURN\non 13 +8 key VK_RETURN\n"
        "on 11 +6 key VK_RETURN\non 12/2 +22 key VK_UP\n" +
        Play("6/3", 0) + "on 6/3 +" + std::to_string(kOut) +
        " command EndMission\n"
        "on 11/2 +10 key VK_DOWN\non 11/2 +12 key VK_RETURN\n"
        "on 12/3 +20 command launch_sector 0 W1 L1 S01 MK_HERO_START01\n" +
        Play("6/4", 0) + "on 6/4 +" + std::to_string(kOut) +
        " command SetEndMission 0 0 1\n"
        "on 5/2 +6 key VK_DOWN\non 5/2 +10 key VK_RETURN\non 5/2 +14 key VK_DOWN\non 5/2 +18 key VK_RETURN\n"
        "on 12/4 +10 command launch_sector 0 W1 L1 S01 MK_HERO_START01\n" +
        Play("6/5", 0) + "on 6/5 +" + std::to_string(kOut) + " command launch_sector 0 W1 L1 S01 MK_HERO_START01\n";
    const std::vector<gamerun::Result> runs = gamerun::RunAll(
        gamerun::GameBinary(), {{copy.string(), drive, ""}, {plain.string(), FirstEntry(plain, 480), ""}});
    for (const gamerun::Result& run : runs)
    {
        ASSERT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
        EXPECT_EQ(run.err.find("Traceback"), std::string::npos) << run.err;
    }
    const std::map<int, Entry> entries = Entries(gamerun::ReadFile((gRoot / "replay.frames").string()));
    const std::map<int, Entry> made = Entries(gamerun::ReadFile((gRoot / "replay-plain.frames").string()));
    ASSERT_TRUE(entries.count(1) && made.count(1)) << gamerun::ReadFile((gRoot / "replay.trace").string());
    const Entry& first = entries.at(1);
    // Loading the data again, the sets switched mid-shot and the sector's item change nothing
    // else of the play.
    EXPECT_EQ(FirstDifference(made.at(1), first, {"inventory"}), "")
        << "the copy's first entry against the set as made";

    // A launched sector plays without the mission (no objectives, markers or doorway opened by
    // them): the first launch is what the second must play as. The sector launched from itself
    // is a return: it finds its boxes as its last visit left them, the yard's set current.
    const char* const ways[] = {"the first entry",
                                "Retry",
                                "Continue",
                                "the mission anew",
                                "a sector launch",
                                "a sector launched again",
                                "the sector launched from itself"};
    std::map<std::string, std::string> flags;
    for (const auto& [number, entry] : entries)
    {
        ASSERT_LE(number, 7);
        if (number > 1 && number != 5 && number != 7)
        {
            EXPECT_EQ(FirstDifference(entries.at(number < 5 ? 1 : 5), entry), "")
                << ways[number - 1] << " plays otherwise than " << ways[number < 5 ? 0 : 4];
        }
        if (number != 7)
            flags.clear();
        EXPECT_EQ(BoxArmedAgain(entry, flags), "") << ways[number - 1];
    }
    EXPECT_EQ(entries.size(), 7u) << gamerun::ReadFile((gRoot / "replay.trace").string());

    // What the window meets: the yard's set once the guard is down, the level's again with the
    // door open, the sector's item.
    const std::vector<std::string> last = Parts(first.count(kWindow) ? first.at(kWindow) : "", {});
    const auto holds = [&last](const std::string& start, const std::string& part)
    {
        return std::any_of(last.begin(), last.end(),
                           [&](const std::string& p)
                           { return p.rfind(start, 0) == 0 && p.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(holds("actor GUARD01 at ", " hp 0 ")) << "the guard fell";
    EXPECT_TRUE(holds("actor DOOR01 at ", " facing 0.000 1.000 ")) << "the door opened";
    EXPECT_TRUE(holds("boxes W1L1S01_BOXES_YB ", ""));
    EXPECT_TRUE(holds("inventory 0 1", ""));
    EXPECT_TRUE(std::any_of(first.begin(), first.end(),
                            [](const auto& frame)
                            { return frame.second.find("| boxes W1L1S01_YARD_YB ") != std::string::npos; }));
    fs::remove_all(copy);
    fs::remove_all(plain);
}

// ---- The test sector: what the first sector does not hold ----------------------------------------------------

/// The frames of each entry into the test sector compared.
constexpr int kTestWindow = 260;

/// Its input: held for the opening 2 s, up the yard's middle lane through the alarm's box, past
/// the level script's director (never placed: at the level's origin) to the clip beyond it; back
/// and left (+x, the screen's left as the camera looks up the yard) to the east crate, whose
/// papers the contextual action takes; up to the box before the door that asks for them; the
/// pistol taken, aimed and fired twice, reloaded; then still, until the health group fades. Meanwhile reinforcements come from the respawn marks (the last
/// 4 s before the window ends) and the alarm's soldiers take their marks.
const char* const kTestSectorPlay[] = {
    "+35 hold VK_W 31",       "+72 hold VK_S 18", "+72 hold VK_A 16",        "+96 key VK_E",
    "+102 hold VK_W 18",      "+126 key VK_2",    "+134 hold VK_RBUTTON 24", "+144 hold VK_LBUTTON 1",
    "+152 hold VK_LBUTTON 1", "+162 key VK_R"};
/// The frames of the walk up the middle lane.
constexpr int kLaneFrom = 35, kLaneTo = 72;

/// The pause menu's Retry from frame base of the visit state.
std::string RetryAt(const std::string& state, int base)
{
    const auto at = [&](int after, const char* what) { return "on " + state + " +" + std::to_string(base + after) + " " + what + "\n"; };
    return at(0, "key VK_ESCAPE") + at(6, "key VK_DOWN") + at(10, "key VK_RETURN") + at(14, "key VK_DOWN") +
           at(18, "key VK_RETURN") + at(18, "seed");
}

/// The part of a frame that starts with the text, or "".
std::string PartOf(const Entry& entry, int after, const std::string& start)
{
    const auto frame = entry.find(after);
    if (frame == entry.end())
        return "";
    for (const std::string& part : Parts(frame->second, {}))
        if (part.rfind(start, 0) == 0)
            return part;
    return "";
}

/// The place an actor's part gives ("<start><x> <y> <z> ..."); false without it.
bool PlaceOf(const Entry& entry, int after, const std::string& start, float at[3])
{
    const std::string part = PartOf(entry, after, start);
    return !part.empty() && std::sscanf(part.c_str() + start.size(), "%f %f %f", &at[0], &at[1], &at[2]) == 3;
}

/// How far along +z the hero got over the frames while he kept to the line along z through the
/// actor's place (x within a unit of it), less the actor's z: above 0 once he stood past it.
/// Below -1e6 when he never was on that line.
float PastOnTheLine(const Entry& entry, int from, int to, const std::string& actor)
{
    float furthest = -1e9f;
    for (int after = from; after <= to; ++after)
    {
        float hero[3], other[3];
        if (PlaceOf(entry, after, "hero Hero at ", hero) && PlaceOf(entry, after, "actor " + actor + " at ", other) &&
            std::fabs(hero[0] - other[0]) < 1.0f)
            furthest = std::max(furthest, hero[2] - other[2]);
    }
    return furthest;
}

/// A respawn mark's part read: its uses, whether usable, the seconds since its last use.
struct RespawnSeen
{
    int uses = -2;
    int usable = -1;
    double since = -1.0;
};
RespawnSeen Respawn(const Entry& entry, int after, const std::string& mark)
{
    RespawnSeen seen;
    const std::string part = PartOf(entry, after, "respawn " + mark + " ");
    std::sscanf(part.c_str() + std::min(part.size(), mark.size() + 9), "uses %d usable %d since %lf", &seen.uses,
                &seen.usable, &seen.since);
    return seen;
}

TEST_F(GameRun, EveryWayIntoTheTestSectorPlaysAsTheFirstEntryAndARetryAfterAReturnAsTheReturn)
{
    const fs::path copy = Copy("replay-test-sector");
    ASSERT_EQ(ContentWriteTestSectors(copy.string()), "");
    // The first entry, a Retry, game over and Continue, the mission played anew; then the second
    // sector launched, the first launched back from it (a return, which finds the record the
    // mission anew left) and a Retry there. The random streams start alike before each.
    constexpr int kOut = kTestWindow + 5;
    constexpr int kRetry = kOut + 18;
    const auto play = [](const std::string& state, int base) { return PlayOf(kTestSectorPlay, state, base); };
    const std::string at = std::to_string(kOut);
    const std::string drive =
        GameRun::ToTheStage(copy, 1940) + "frametrace " + (gRoot / "replay-test-sector.frames").string() +
        "\non 18 +12 seed\non 18 +13 seed\non 18 +14 seed\n" + play("6/1", 0) + RetryAt("6/1", kOut) +
        play("6/1", kRetry) + "on 6/1 +" + std::to_string(kRetry + kOut) +
        " command SetEndMission 0 0 1\non 5/1 +10 key VK_RETURN\non 5/1 +10 seed\n" + play("6/2", 0) + "on 6/2 +" + at +
        " command EndMission\non 13 +4 key VK_RETURN\non 13 +6 key VK_RETURN\non 13 +8 key VK_RETURN\n"
        "on 11 +6 key VK_RETURN\non 12/2 +22 key VK_UP\n" +
        play("6/3", 0) + "on 6/3 +" + at + " command launch_sector 0 W1 L1 S02 MK_HERO_START01\n" +
        "on 6/4 +20 command launch_sector 0 W1 L1 S01 MK_HERO_START01\non 6/4 +20 seed\non 18/4 +1 seed\n"
        "on 18/4 +2 seed\n" +
        play("6/5", 0) + RetryAt("6/5", kOut) + play("6/5", kRetry);
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), copy.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    EXPECT_EQ(run.err.find("Traceback"), std::string::npos) << run.err;
    // The holds the level script tries are refused (it says so of one taken).
    EXPECT_EQ(run.out.find("was taken"), std::string::npos) << run.out;
    const std::map<int, Entry> entries = Entries(gamerun::ReadFile((gRoot / "replay-test-sector.frames").string()));
    ASSERT_EQ(entries.size(), 7u) << gamerun::ReadFile((gRoot / "replay-test-sector.trace").string());

    const char* const ways[] = {"the first entry", "Retry", "Continue", "the mission anew", "the second sector",
                                "the return", "Retry after the return"};
    for (int number : {2, 3, 4})
        EXPECT_EQ(FirstDifference(entries.at(1), entries.at(number), {}, kTestWindow), "")
            << ways[number - 1] << " plays otherwise than the first entry";
    EXPECT_EQ(FirstDifference(entries.at(6), entries.at(7), {}, kTestWindow), "")
        << "Retry after the return plays otherwise than the return";

    // What the first entry met: the hero given back to his player after the hold although a set
    // that could not be loaded had let the holding one go; the alarm's two marks taken; the
    // music; the screen faded out; the papers; three reinforcements, the first respawn mark spent.
    const Entry& first = entries.at(1);
    float heroZ = 0.0f;
    std::sscanf(PartOf(first, 60, "hero Hero at ").c_str(), "hero Hero at %*f %*f %f", &heroZ);
    EXPECT_GT(heroZ, -400.0f) << "the hero walked after the hold";
    // Up the yard's middle lane: nothing stops him where the director stands, a dummy without a
    // body; the clip's place beyond it, a dummy too, gives him its clip by its distance sensor,
    // once.
    EXPECT_GT(PastOnTheLine(first, kLaneFrom, kLaneTo, "Director"), 0.0f) << "the hero walked past the director";
    const std::string clip = PartOf(first, kTestWindow, "actor PICKUP ");
    EXPECT_TRUE(clip.ends_with(" events")) << "its sensor spent: " << clip;
    EXPECT_NE(PartOf(first, 0, "hero ").find(" RIFLE:8/4"), std::string::npos);
    EXPECT_NE(PartOf(first, kTestWindow, "hero ").find(" RIFLE:8/5"), std::string::npos) << "a clip more";
    EXPECT_EQ(PartOf(first, 20, "boxes "), "boxes none waiting 1") << "the hold's last action waits with no set";
    EXPECT_EQ(PartOf(first, 100, "marks ").rfind("marks 2 ", 0), 0u) << PartOf(first, 100, "marks ");
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](const auto& frame)
                            { return frame.second.find("| music Z_TITLE_STDSB") != std::string::npos; }));
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](const auto& frame)
                            { return frame.second.find("| fade 1 1.00") != std::string::npos; }));
    EXPECT_EQ(PartOf(first, kTestWindow, "inventory "), "inventory 0 1");
    EXPECT_NE(PartOf(first, kTestWindow, "actor REINFORCEMENT3 "), "");
    EXPECT_EQ(Respawn(first, 0, "MK_RESPAWN01").usable, 0) << "its delay counts from the entry's start";
    EXPECT_EQ(Respawn(first, kTestWindow, "MK_RESPAWN01").uses, 0);

    // The return finds the respawn marks as the visit before left them: the uses spent, and the
    // time since the last use going on from where the leave stopped it; a mark becomes usable
    // when that time reaches its delay.
    const Entry& left = entries.at(4);
    const Entry& back = entries.at(6);
    for (const ContentTestRespawn& mark : kContentTestRespawns)
    {
        const RespawnSeen leaving = Respawn(left, left.rbegin()->first, mark.name);
        const RespawnSeen returning = Respawn(back, 0, mark.name);
        EXPECT_EQ(returning.uses, leaving.uses) << mark.name;
        EXPECT_GT(returning.since, leaving.since) << mark.name;
        EXPECT_LT(returning.since, leaving.since + 0.2) << mark.name;
        for (int after = 0; after < kTestWindow; ++after)
        {
            const RespawnSeen seen = Respawn(back, after, mark.name);
            // The trace rounds the time to the millisecond: the frame at the delay itself is left out.
            if (seen.since < double(mark.delay) - 0.01)
            {
                EXPECT_EQ(seen.usable, 0) << mark.name << " at +" << after;
            }
            else if (seen.since > double(mark.delay) + 0.01 && seen.uses != 0)
            {
                EXPECT_EQ(seen.usable, 1) << mark.name << " at +" << after;
            }
            // Used again: its wait starts over.
            if (after > 0 && seen.since < Respawn(back, after - 1, mark.name).since)
                break;
        }
    }
    fs::remove_all(copy);
}

// ---- The late sector: its level script loads its data a second after its start -------------------------------

/// The frames of each entry into the late sector compared.
constexpr int kLateWindow = 150;

/// Its input: up the yard, through the box its later phase loads.
const char* const kLateSectorPlay[] = {"+20 hold VK_W 30"};

/// The parts of a frame that start with the text.
int CountParts(const Entry& entry, int after, const std::string& start)
{
    const auto frame = entry.find(after);
    if (frame == entry.end())
        return 0;
    int count = 0;
    for (const std::string& part : Parts(frame->second, {}))
        count += part.rfind(start, 0) == 0 ? 1 : 0;
    return count;
}

TEST_F(GameRun, EveryWayIntoTheLateSectorPlaysAsItsFirstEntryAndAReturnFindsWhatItsPhaseLoadedAsItWasLeft)
{
    const fs::path copy = Copy("replay-late-sector");
    ASSERT_EQ(ContentWriteTestSectors(copy.string()), "");
    // At the hard difficulty: the mission's first sector launches the late one; there, Retry, game
    // over and Continue; the second sector, back to the late one, and there Retry, game over and
    // Continue again; the mission's end and the late sector launched from the campaign map. The
    // random streams start alike before each.
    std::string drive = GameRun::ToTheStage(copy, 1900);
    const std::string choose = "on 1 +30 key VK_RETURN\n";
    ASSERT_NE(drive.find(choose), std::string::npos);
    drive.replace(drive.find(choose), choose.size(), "on 1 +24 key VK_DOWN\non 1 +27 key VK_DOWN\n" + choose);
    constexpr int kOut = kLateWindow + 5;
    constexpr int kRetry = kOut + 18;
    const auto play = [](const std::string& state, int base) { return PlayOf(kLateSectorPlay, state, base); };
    const auto at = [](const std::string& state, int frame, const std::string& what)
    { return "on " + state + " +" + std::to_string(frame) + " " + what + "\n"; };
    const std::string lost = " command SetEndMission 0 0 1";
    drive += "frametrace " + (gRoot / "replay-late-sector.frames").string() + "\n" +
             at("6/1", 10, "command launch_sector 0 W1 L1 S03 MK_HERO_START01") + at("6/1", 10, "seed") +
             at("18/2", 1, "seed") + play("6/2", 0) + RetryAt("6/2", kOut) + play("6/2", kRetry) +
             at("6/2", kRetry + kOut, lost) + at("5/1", 10, "key VK_RETURN") + at("5/1", 10, "seed") + play("6/3", 0) +
             at("6/3", kOut, "command launch_sector 0 W1 L1 S02 MK_HERO_START01") +
             at("6/4", 20, "command launch_sector 0 W1 L1 S03 MK_HERO_START01") + at("6/4", 20, "seed") +
             at("18/4", 1, "seed") + play("6/5", 0) + RetryAt("6/5", kOut) + play("6/5", kRetry) +
             at("6/5", kRetry + kOut, lost) + at("5/2", 10, "key VK_RETURN") + at("5/2", 10, "seed") + play("6/6", 0) +
             at("6/6", kOut, "command EndMission") + at("13", 4, "key VK_RETURN") + at("13", 6, "key VK_RETURN") +
             at("13", 8, "key VK_RETURN") + at("11/1", 6, "key VK_RETURN") +
             at("12/2", 20, "command launch_sector 0 W1 L1 S03 MK_HERO_START01") + at("12/2", 20, "seed") +
             at("18/6", 1, "seed") + play("6/7", 0);
    const gamerun::Result run = gamerun::Run(gamerun::GameBinary(), copy.string(), drive);
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(gamerun::SanitizerReport(run.err), "");
    EXPECT_EQ(run.err.find("Traceback"), std::string::npos) << run.err;
    const std::map<int, Entry> entries = Entries(gamerun::ReadFile((gRoot / "replay-late-sector.frames").string()));
    ASSERT_EQ(entries.size(), 9u) << gamerun::ReadFile((gRoot / "replay-late-sector.trace").string());

    // Entries 2 to 4 and 6 to 9 are the late sector's: Retry and Continue play as the entry before
    // them, the return's as the return, and the launch from the campaign map as the first but for
    // the mission's objectives and their markers' effects.
    const char* const ways[] = {"the first sector",
                                "the late sector",
                                "Retry",
                                "Continue",
                                "the second sector",
                                "the return",
                                "Retry after the return",
                                "Continue after the return",
                                "a launch from the campaign map"};
    for (int number : {3, 4, 7, 8, 9})
    {
        const int model = number < 5 || number == 9 ? 2 : 6;
        const std::vector<std::string> mission =
            number == 9 ? std::vector<std::string>{"objectives", "effects"} : std::vector<std::string>{};
        EXPECT_EQ(FirstDifference(entries.at(model), entries.at(number), mission, kLateWindow), "")
            << ways[number - 1] << " plays otherwise than " << ways[model - 1];
    }
    // No box the late set ran is armed again, the return finding the set as its last visit left it.
    std::map<std::string, std::string> flags;
    for (int number : {2, 3, 4, 6, 7, 8, 9})
    {
        if (number != 6)
            flags.clear();
        EXPECT_EQ(BoxArmedAgain(entries.at(number), flags), "") << ways[number - 1];
    }

    // The first entry: nothing of the data before the phase; then the marks fitted to the hard
    // difficulty (unlimited), the set loaded, the sentry sent to his post by its box.
    const Entry& first = entries.at(2);
    EXPECT_EQ(PartOf(first, 0, "respawn "), "");
    EXPECT_EQ(PartOf(first, 0, "boxes "), "boxes none waiting 0");
    int loaded = 0;
    while (loaded < kLateWindow && PartOf(first, loaded, "respawn ").empty())
        ++loaded;
    EXPECT_GT(loaded, 10);
    EXPECT_LT(loaded, 20);
    for (const ContentTestRespawn& mark : kContentTestRespawns)
        EXPECT_EQ(Respawn(first, loaded, mark.name).uses, -1) << mark.name << ": fitted as it came";
    EXPECT_EQ(PartOf(first, loaded, "boxes ").rfind("boxes W1L1S03_LATE_YB 1 ", 0), 0u)
        << PartOf(first, loaded, "boxes ");
    const std::string post = "actor SENTRY at " + std::to_string(int(kContentLateSentry[1][0])) + ".00 0.00 " +
                             std::to_string(int(kContentLateSentry[1][1])) + ".00 ";
    EXPECT_EQ(PartOf(first, kLateWindow, post.substr(0, 13)).rfind(post, 0), 0u)
        << PartOf(first, kLateWindow, "actor SENTRY");

    // The return finds, from its start, the sentry where he was left and, as its phase loads
    // them, the respawn marks' waits going on from the leave's and the box spent; one sentry.
    const Entry& left = entries.at(4);
    const Entry& back = entries.at(6);
    EXPECT_EQ(PartOf(back, 0, "actor SENTRY").rfind(post, 0), 0u) << PartOf(back, 0, "actor SENTRY");
    EXPECT_EQ(PartOf(back, loaded, "boxes ").rfind("boxes W1L1S03_LATE_YB 0 ", 0), 0u)
        << PartOf(back, loaded, "boxes ");
    for (int after = 0; after <= kLateWindow; ++after)
        EXPECT_LE(CountParts(back, after, "actor SENTRY "), 1) << "at +" << after;
    for (const ContentTestRespawn& mark : kContentTestRespawns)
    {
        const RespawnSeen leaving = Respawn(left, left.rbegin()->first, mark.name);
        const RespawnSeen returning = Respawn(back, loaded, mark.name);
        EXPECT_EQ(returning.uses, leaving.uses) << mark.name;
        EXPECT_GT(returning.since, leaving.since) << mark.name;
        EXPECT_LT(returning.since, leaving.since + double(loaded + 2) / 15.0) << mark.name;
        for (int after = loaded; after < kLateWindow; ++after)
        {
            const RespawnSeen seen = Respawn(back, after, mark.name);
            if (seen.since < double(mark.delay) - 0.01)
            {
                EXPECT_EQ(seen.usable, 0) << mark.name << " at +" << after;
            }
            else if (seen.since > double(mark.delay) + 0.01)
            {
                EXPECT_EQ(seen.usable, 1) << mark.name << " at +" << after;
            }
            if (after > loaded && seen.since < Respawn(back, after - 1, mark.name).since)
                break;
        }
    }
    fs::remove_all(copy);
}

} // namespace
} // namespace e2etest
