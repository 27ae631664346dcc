// What a player of the game expects, written down once as a table, each item judged by what the
// player meets: where the hero and the guards end up, what the frame shows, what is heard, what
// is saved, played through the game's own input on the set's first sector. An item is judged
// either by a check of this file, run over the game runs its test plays (a few games at once),
// or by another test of this program, named in its row.
#include "contentpaint.h"
#include "e2e_fixture.h"
#include "framecheck.h"
#include "herocontent.h"
#include "levelcontent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace e2etest
{
namespace
{

// ---- What the runs left ----------------------------------------------------------------------

/// One game run of a checklist test: its trace, output and saved frames.
struct Play
{
    std::string trace, out, err;
    std::string frameTrace; ///< the stage's frame lines, when the drive asks for them
    fs::path frames;
    long stage = -1; ///< the frame the stage (state 6) was first entered, -1 when never
};

using Plays = std::map<std::string, Play>;

/// A line of the stage's frame trace: the entry and the frames since it, the overlay on top, each
/// actor's text (by name, the name left out) and every other part's (by its first word, left out).
struct FrameLine
{
    long frame = 0, entry = 0, since = 0;
    std::string over;
    std::map<std::string, std::string> actors, parts;
};

std::vector<FrameLine> FrameLines(const std::string& text)
{
    std::vector<FrameLine> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        FrameLine f;
        char over[16] = {};
        if (std::sscanf(line.c_str(), "frame %ld entry %ld +%ld over %15s", &f.frame, &f.entry, &f.since, over) != 4)
            continue;
        f.over = over;
        for (size_t at = line.find(" | "); at != std::string::npos;)
        {
            const size_t next = line.find(" | ", at + 3);
            const std::string part = line.substr(at + 3, next == std::string::npos ? std::string::npos : next - at - 3);
            at = next;
            const size_t word = part.find(' ');
            const std::string key = part.substr(0, word), rest = word == std::string::npos ? "" : part.substr(word + 1);
            if (key == "hero" || key == "actor")
            {
                const size_t name = rest.find(' ');
                f.actors[rest.substr(0, name)] = name == std::string::npos ? "" : rest.substr(name + 1);
            }
            else
                f.parts[key] = rest;
        }
        lines.push_back(f);
    }
    return lines;
}

/// The frame line of an entry of the stage, so many frames after it; null when not traced.
const FrameLine* FrameAt(const std::vector<FrameLine>& lines, long entry, long since)
{
    for (const FrameLine& f : lines)
        if (f.entry == entry && f.since == since)
            return &f;
    return nullptr;
}

/// A value of an actor's text: the words after key, up to the next key; "" without it.
std::string Field(const std::string& text, const std::string& key, int words = 1)
{
    const size_t at = text.rfind(key + " ", 0) == 0 ? 0 : text.find(" " + key + " ");
    if (at == std::string::npos)
        return "";
    std::istringstream in(text.substr(at + (at == 0 ? 0 : 1) + key.size()));
    std::string value, word;
    for (int i = 0; i < words && in >> word; ++i)
        value += (i ? " " : "") + word;
    return value;
}

std::string Guard(const FrameLine& f, const char* name)
{
    return f.actors.count(name) ? f.actors.at(name) : std::string("no ") + name;
}

// ---- The yard walked ----------------------------------------------------------------------------

/// Taken on to the level script: the hero's timer (a tick a second of game time, 16 frames at the
/// drives' step) puts him at the place of each tick given, facing the way given.
const char kWalkScript[] = "\n"
                           "_walk_ticks = []\n"
                           "def _walk(*args):\n"
                           "    _walk_ticks.append(1)\n"
                           "    spot = WALK.get(len(_walk_ticks))\n"
                           "    if spot:\n"
                           "        scenaric.SetPosition(hero, vertex(spot[0], 0.0, spot[1]))\n"
                           "        scenaric.SetOrientation(hero, vertex(spot[2], 0.0, spot[3]))\n"
                           "_walk_begin = begin\n"
                           "def begin(*args):\n"
                           "    _walk_begin(*args)\n"
                           "    scenaric.AddEventActor(hero, event.timer4, 0, _walk, 1.0)\n";
/// Frames of the drives' step a tick of the walk's timer lasts.
constexpr long kTick = 16;

/// A face of a solid of the yard the hero walks at, forward (W held) from a place south of it,
/// facing north (+z): he is put there at a tick and walks for two.
struct Face
{
    const char* what;
    int tick;
    float x, z; ///< where he is put
    float face; ///< the face's z
};

const Face kFaces[] = {
    {"the west crate", 4, -260.0f, -400.0f, -250.0f},
    {"the east crate", 6, 260.0f, -350.0f, -200.0f},
    {"the building's south wall", 8, -200.0f, 50.0f, 200.0f},
    {"the low wall", 10, 620.0f, -200.0f, -50.0f},
    {"the yard's north wall", 12, 0.0f, 1030.0f, 1180.0f},
    {"the building's north wall, from inside", 14, 0.0f, 630.0f, 780.0f},
};
/// Then he is put at the ladder's foot on the building's east side, facing it (west), the view is
/// turned to look at it too, and he walks at it.
constexpr int kLadderTick = 16;
constexpr int kWalkTicks = 20;

std::string WalkDrive(const fs::path& folder)
{
    const std::string name = folder.filename().string();
    std::string drive = GameRun::ToTheStage(folder, 560) + "frametrace " +
                        (folder.parent_path() / (name + ".frame-trace")).string() + "\non 6 +2 command God\n";
    drive += "on 6 +50 hold VK_W " + std::to_string(kLadderTick * kTick - 52) + "\n";
    // At the ladder, the view turned a quarter right to look at it (west), then W again.
    drive += "on 6 +" + std::to_string(kLadderTick * kTick) + " mouse 153 0\non 6 +" +
             std::to_string(kLadderTick * kTick + 8) + " hold VK_W 48\n";
    return drive;
}

std::string WalkScript()
{
    std::string walk = "WALK = {";
    for (const Face& f : kFaces)
        walk += std::to_string(f.tick) + ": (" + std::to_string(f.x) + ", " + std::to_string(f.z) + ", 0.0, 1.0), ";
    walk += std::to_string(kLadderTick) + ": (480.0, 480.0, -1.0, 0.0), ";
    return "\n" + walk + "}\n" + kWalkScript;
}

/// Where the hero stood in each frame of a tick's second half to the next placement (he has had a
/// half second to walk the 150 units to the face).
std::vector<std::array<float, 3>> HeroBetween(const Play& play, long fromTick, long toTick)
{
    std::vector<std::array<float, 3>> places;
    for (const FrameLine& f : FrameLines(play.frameTrace))
        if (f.entry == 1 && f.since > fromTick * kTick + kTick / 2 && f.since < toTick * kTick - 1)
        {
            std::array<float, 3> at{};
            std::sscanf(Field(Guard(f, "Hero"), "at", 3).c_str(), "%f %f %f", &at[0], &at[1], &at[2]);
            places.push_back(at);
        }
    return places;
}

/// His body out of the solid (his middle at least 15 from its face: he stands to it, running on the
/// spot, his front to it) and within a short step of its face: walked up to it, stopped by it and
/// by nothing before it.
std::string SolidsStopHim(const Plays& plays)
{
    const Play& play = plays.at("walk");
    std::string faults;
    for (const Face& f : kFaces)
    {
        const std::vector<std::array<float, 3>> places = HeroBetween(play, f.tick, f.tick + 2);
        if (places.size() < 8)
        {
            faults += std::string(f.what) + ": the hero was not traced there\n";
            continue;
        }
        for (const std::array<float, 3>& at : places)
        {
            const float short_ = f.face - at[2];
            if (std::fabs(at[0] - f.x) > 1.0f || short_ < 15.0f || short_ > 90.0f)
            {
                char where[96];
                std::snprintf(where, sizeof where, "%.0f %.0f %.0f", double(at[0]), double(at[1]), double(at[2]));
                faults += std::string(f.what) + " (its face at z " + std::to_string(int(f.face)) + "): the hero at " +
                          where + "\n";
                break;
            }
        }
    }
    return faults;
}

/// Walking at the ladder takes him up it (beside the wall, off the ground and under the roof's
/// edge) and on to the roof, where he stands on it inside its edges at the walk's end.
std::string ALadderTakesHimUp(const Plays& plays)
{
    const std::vector<std::array<float, 3>> places = HeroBetween(plays.at("walk"), kLadderTick, kWalkTicks);
    if (places.size() < 16)
        return "the hero was not traced at the ladder";
    bool climbed = false;
    for (const std::array<float, 3>& at : places)
        climbed = climbed || (at[0] > 400.0f && at[0] < 500.0f && at[1] > 100.0f && at[1] < 300.0f);
    const std::array<float, 3>& last = places.back();
    std::string faults;
    if (!climbed)
        faults += "he was never seen on the ladder\n";
    if (std::fabs(last[1] - 370.0f) > 2.0f || std::fabs(last[0]) > 390.0f || last[2] < 210.0f || last[2] > 790.0f)
    {
        char where[96];
        std::snprintf(where, sizeof where, "%.0f %.0f %.0f", double(last[0]), double(last[1]), double(last[2]));
        faults += std::string("the walk ended at ") + where + ", not on the roof\n";
    }
    return faults;
}

// ---- A fight lost and the sector given back ---------------------------------------------------------

/// The first entry: the map is opened as the opening shot ends, and the hero (his life held at 1
/// by the console) runs into the yard's box, where the first guard sees him and fires; the map is
/// opened again; the pause comes and its Continue goes back to the game; the console's god mode
/// goes off and the guard's next round kills him. Game over's Continue enters the sector again,
/// where the hero runs into the box again, takes the pistol and shoots the guard twice; then the
/// pause menu's Retry (down, choose, down to yes, choose).
constexpr long kPauseAt = 110, kPauseFor = 20;
constexpr long kRetryKeys = 140;

std::string FightDrive(const fs::path& folder)
{
    const std::string name = folder.filename().string();
    std::string drive = GameRun::ToTheStage(folder, 570) + "frametrace " +
                        (folder.parent_path() / (name + ".frame-trace")).string() + "\n";
    drive += "on 6/1 +2 command God 1\non 6/1 +48 key VK_TAB\non 6/1 +56 save map-first\non 6/1 +58 key VK_TAB\n"
             "on 6/1 +60 hold VK_W 16\non 6/1 +85 key VK_TAB\non 6/1 +93 save map-second\non 6/1 +95 key VK_TAB\n"
             "on 6/1 +" +
             std::to_string(kPauseAt) + " key VK_ESCAPE\non 6/1 +" + std::to_string(kPauseAt + kPauseFor) +
             " key VK_RETURN\non 6/1 +150 command God\non 5 +3 save game-over\non 5 +6 key VK_RETURN\n";
    drive += "on 6/2 +48 hold VK_W 16\non 6/2 +80 key VK_2\non 6/2 +93 hold VK_RBUTTON 40\n"
             "on 6/2 +103 hold VK_LBUTTON 2\non 6/2 +115 hold VK_LBUTTON 2\n";
    for (const auto& [after, key] :
         {std::pair{0, "VK_ESCAPE"}, {6, "VK_DOWN"}, {10, "VK_RETURN"}, {14, "VK_DOWN"}, {18, "VK_RETURN"}})
        drive += "on 6/2 +" + std::to_string(kRetryKeys + after) + " key " + key + "\n";
    return drive;
}

/// Back in the sector (no god mode now), each of the guard's rounds that strikes the hero takes
/// its damage (8) off his hit points, and the display's health gauge stands at what is left (the
/// display is updated before the world in a frame: from the next frame on).
std::string AHitLowersHisHealthAsTheDisplayShowsIt(const Plays& plays)
{
    const std::vector<FrameLine> lines = FrameLines(plays.at("fight").frameTrace);
    std::vector<int> hp;
    std::string faults;
    int before = -1;
    for (const FrameLine& f : lines)
    {
        if (f.entry != 2)
            continue;
        const int now = std::atoi(Field(Guard(f, "Hero"), "hp").c_str());
        if (hp.empty() || hp.back() != now)
            hp.push_back(now);
        const std::string hud = f.parts.count("hud") ? f.parts.at("hud") : "";
        if (before >= 0 && hud.rfind("shown health ", 0) == 0 &&
            std::fabs(std::stof(hud.substr(13)) - float(before) / 100.0f) > 0.001f && faults.empty())
            faults = "the gauge shows " + hud.substr(13, 5) + " a frame after " + std::to_string(before) +
                     " hit points were left\n";
        before = now;
    }
    if (hp.size() < 2 || hp.front() != 100)
        return faults + "the hero was never hit";
    for (size_t i = 1; i < hp.size(); ++i)
        if (hp[i] >= hp[i - 1] || (hp[i - 1] - hp[i]) % 8 != 0)
            faults += "his hit points went from " + std::to_string(hp[i - 1]) + " to " + std::to_string(hp[i]) + "\n";
    return faults;
}

/// In the run that fires the rifle dry (below), once its shots are done, the map is opened and Down
/// pressed on its first objective, the second not yet given; the frame is saved once the panel has
/// faded back in.
constexpr long kMapOpened = 225, kMapDown = 234, kMapScrolled = 252;

/// Pixels of the map's objective panel in the text colour of an objective still to do; the left
/// and right of the text they make (its glyphs, one pitch apart, sit centred in the panel).
int PendingText(const std::vector<uint32_t>& frame, int* left, int* right)
{
    int ink = 0;
    *left = 640, *right = -1;
    for (int y = 355; y < 405; ++y)
        for (int x = 90; x < 550; ++x)
        {
            const uint32_t p = frame[size_t(y * 640 + x)];
            if (std::abs(int(p >> 16 & 0xFF) - 228) <= 30 && std::abs(int(p >> 8 & 0xFF) - 155) <= 30 &&
                std::abs(int(p & 0xFF) - 60) <= 40)
            {
                ++ink;
                *left = std::min(*left, x), *right = std::max(*right, x);
            }
        }
    return ink;
}

/// The map's panel shows the mission's objective to do: the first as the sector starts (the second
/// waits for it), the second once the first is done, each in the colour of an objective still to
/// do; Down on the first does not go on to the second while it is not yet given. Which text stands
/// there is told by its length: glyphs one pitch apart.
std::string TheObjectivesShownAreTheActiveOnes(const Plays& plays)
{
    std::string faults;
    int extent[3] = {};
    const struct
    {
        const char* play;
        const char* frame;
        long since;
        const char* objectives;
    } maps[] = {{"fight", "map-first", 55, "0:10 1:00"},
                {"fight", "map-second", 92, "0:01 1:10"},
                {"shoot", "map-scrolled", kMapScrolled - 1, "0:10 1:00"}};
    for (int i = 0; i < 3; ++i)
    {
        const Play& play = plays.at(maps[i].play);
        const std::vector<FrameLine> lines = FrameLines(play.frameTrace);
        const FrameLine* f = FrameAt(lines, 1, maps[i].since);
        if (!f || f->parts.at("objectives") != maps[i].objectives)
            faults += std::string(maps[i].frame) + ": the mission's objectives are not " + maps[i].objectives + "\n";
        int width = 0, height = 0;
        const std::vector<uint32_t> frame =
            ReadPng(play.frames / (std::string(maps[i].frame) + ".png"), &width, &height);
        if (frame.size() != size_t(640 * 480))
            return faults + maps[i].frame + " was not saved";
        framecheck::SavePng(std::string("e2e_checklist_") + maps[i].frame, width, height, frame);
        int left = 0, right = 0;
        if (PendingText(frame, &left, &right) < 200)
            faults += std::string(maps[i].frame) + ": no objective to do is written in the panel\n";
        extent[i] = right - left;
    }
    // Glyphs between the first's and the last's left edges: 30 and 19.
    const float ratio = float(extent[1]) / float(std::max(1, extent[0]));
    const float wanted = float(ContentText("TX_W1L1S01_OBJECTIVE_2_TXT", 0).size() - 1) /
                         float(ContentText("TX_W1L1S01_OBJECTIVE_1_TXT", 0).size() - 1);
    if (std::fabs(ratio - wanted) > 0.03f)
        faults += "the second map's text is " + std::to_string(ratio) + " of the first's long, not " +
                  std::to_string(wanted) + ": not the second objective's\n";
    const float scrolled = float(extent[2]) / float(std::max(1, extent[0]));
    if (std::fabs(scrolled - 1.0f) > 0.03f)
        faults += "after Down the first map's text is " + std::to_string(scrolled) +
                  " of the first objective's long: Down chose an objective not yet given\n";
    return faults;
}

/// Under the pause menu nothing of the world moves and no timer runs: every actor's place, facing,
/// hit points, skill, animations and event timers stay as the first frame under it left them, for
/// all of its 20 frames; after its Continue the guards move on from there.
std::string PauseStopsTheWorld(const Plays& plays)
{
    const std::vector<FrameLine> lines = FrameLines(plays.at("fight").frameTrace);
    std::vector<const FrameLine*> paused;
    for (const FrameLine& f : lines)
        if (f.entry == 1 && f.over == "4")
            paused.push_back(&f);
    if (paused.size() < size_t(kPauseFor - 2))
        return "the pause menu lay over " + std::to_string(paused.size()) + " frames of the first entry";
    for (const FrameLine* f : paused)
        for (const auto& [name, text] : paused.front()->actors)
            if (f->actors.count(name) == 0 || f->actors.at(name) != text)
                return name + " changed under the pause, at its frame " +
                       std::to_string(f->frame - paused.front()->frame) + ":\n  " + text + "\n  " +
                       (f->actors.count(name) ? f->actors.at(name) : "gone");
    const FrameLine* after = FrameAt(lines, 1, paused.back()->since + 4);
    if (!after || Field(after->actors.at("GUARD02"), "at", 3) == Field(paused.back()->actors.at("GUARD02"), "at", 3))
        return "the guard on his round does not walk on after the pause";
    return "";
}

/// What the sector holds as it is entered, whichever way: the hero on his start mark with all his
/// hit points, the rifle in his hand and the rounds the level script gives (eight in each of the
/// rifle's five magazines, seven in the pistol's four), both guards on their marks with theirs,
/// the door shut, only the first objective open.
std::string SectorAsEntered(const FrameLine* f, const std::string& way)
{
    if (!f)
        return way + ": no frame traced after it\n";
    std::string faults;
    const auto expect = [&](const std::string& what, const std::string& seen, const std::string& wanted)
    {
        if (seen != wanted)
            faults += way + ": " + what + " " + seen + ", not " + wanted + "\n";
    };
    const std::string hero = Guard(*f, "Hero");
    expect("the hero at", Field(hero, "at", 3), "0.00 0.00 -600.00");
    expect("the hero's hit points", Field(hero, "hp"), "100");
    expect("the hero's weapons", Field(hero, "weapon", 3), "RIFLE PISTOL:7/3 RIFLE:8/4");
    expect("the first guard at", Field(Guard(*f, "GUARD01"), "at", 3), "0.00 0.00 -50.00");
    expect("the first guard's hit points", Field(Guard(*f, "GUARD01"), "hp"), "60");
    expect("the second guard at", Field(Guard(*f, "GUARD02"), "at", 3), "700.00 0.00 1000.00");
    expect("the second guard's hit points", Field(Guard(*f, "GUARD02"), "hp"), "60");
    expect("the door", Field(Guard(*f, "DOOR01"), "facing", 2), "1.000 0.000");
    expect("the objectives (open, done)", f->parts.count("objectives") ? f->parts.at("objectives") : "", "0:10 1:00");
    return faults;
}

/// Game over's Continue and the pause menu's Retry each give the sector back as it is entered.
std::string RetryAndContinueGiveTheSectorBack(const Plays& plays)
{
    const std::vector<FrameLine> lines = FrameLines(plays.at("fight").frameTrace);
    return SectorAsEntered(FrameAt(lines, 2, 0), "game over's Continue") +
           SectorAsEntered(FrameAt(lines, 3, 0), "the pause menu's Retry");
}

/// The hero's hit points falling to 0 bring the game-over screen within two seconds, the screen of
/// a dead hero (not that of a mission lost with the hero alive), and not before.
std::string AtZeroTheGameIsOver(const Plays& plays)
{
    const Play& play = plays.at("fight");
    const std::vector<FrameLine> lines = FrameLines(play.frameTrace);
    long dead = -1;
    for (const FrameLine& f : lines)
        if (f.entry == 1 && std::atoi(Field(Guard(f, "Hero"), "hp").c_str()) <= 0)
        {
            dead = f.frame;
            break;
        }
    const std::vector<std::string> over = Lines(play.trace, "state 5 frame ");
    if (dead < 0)
        return "the hero's hit points never fell to 0";
    if (over.size() != 1)
        return std::to_string(over.size()) + " game-over screens";
    const long shown = std::stol(over[0].substr(14));
    if (shown < dead || shown > dead + 30)
        return "hit points 0 at frame " + std::to_string(dead) + ", game over at " + std::to_string(shown);
    int width = 0, height = 0;
    const std::vector<uint32_t> frame = ReadPng(play.frames / "game-over.png", &width, &height);
    if (frame.size() != size_t(640 * 480))
        return "the game-over frame was not saved";
    framecheck::SavePng("e2e_checklist_game_over", width, height, frame);
    const auto near = [](uint32_t pixel, uint32_t fill)
    {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int(pixel >> shift & 0xFF) - int(fill >> shift & 0xFF)) > 24)
                return false;
        return true;
    };
    int dead_ = 0, alive = 0;
    for (int y = 200; y < 340; ++y)
        for (int x = 60; x < 580; ++x)
        {
            dead_ += near(frame[size_t(y * width + x)], ContentFill("FE_GAMEOVER_TEX"));
            alive += near(frame[size_t(y * width + x)], ContentFill("FE_GAMEOVER_VOZUV_TEX"));
        }
    if (dead_ < 520 * 140 / 2 || alive > 0)
        return "the game-over frame shows " + std::to_string(dead_) + " pixels of the dead hero's picture and " +
               std::to_string(alive) + " of the lost mission's";
    return "";
}

/// Each of the pistol's rounds that strikes the guard takes its damage (35) off his hit points; at 0
/// he falls where he stands, stops firing, and the objective that names him is done.
std::string AGuardHitLosesHealthAndDiesAtZero(const Plays& plays)
{
    const std::vector<FrameLine> lines = FrameLines(plays.at("fight").frameTrace);
    std::vector<int> hp;
    const FrameLine* fell = nullptr;
    for (const FrameLine& f : lines)
    {
        if (f.entry != 2)
            continue;
        const int now = std::atoi(Field(Guard(f, "GUARD01"), "hp").c_str());
        if (hp.empty() || hp.back() != now)
            hp.push_back(now);
        if (now <= 0 && !fell)
            fell = &f;
    }
    if (hp != std::vector<int>{60, 25, 0})
    {
        std::string seen;
        for (int h : hp)
            seen += " " + std::to_string(h);
        return "the guard's hit points went" + seen + ", not 60 25 0";
    }
    std::string faults;
    for (const FrameLine& f : lines)
        if (f.entry == 2 && f.frame > fell->frame + 20)
        {
            const std::string guard = Guard(f, "GUARD01");
            if (Field(guard, "at", 3) != Field(Guard(*fell, "GUARD01"), "at", 3))
                faults = "the fallen guard moved: " + guard + "\n";
            if (guard.find(" 257:") != std::string::npos)
                faults = "the fallen guard still has his firing timer: " + guard + "\n";
            if (f.parts.at("objectives") != "0:01 1:01")
                faults = "objectives " + f.parts.at("objectives") + " once the guard fell\n";
        }
    return faults;
}

// ---- The guards' senses ------------------------------------------------------------------------------

/// Taken on to the level script: both guards stand where they start, the first facing north (+z,
/// away from the yard's south half), the second east, and each time a guard's sight reports the
/// hero the output says where the hero stood; the walk's timer puts the hero at its places.
const char kSensesScript[] = "\n"
                             "def _senses_still(*args):\n"
                             "    pass\n"
                             "_senses_saw = ClassGardWithGraph.saw\n"
                             "def _senses_seen(self, seen):\n"
                             "    p = scenaric.GetPosition(seen[0])\n"
                             "    print('SAW %s %d %d' % (self.actorName, int(p.x), int(p.z)))\n"
                             "    _senses_saw(self, seen)\n"
                             "ClassGardWithGraph.saw = _senses_seen\n"
                             "_senses_begin = begin\n"
                             "def begin(*args):\n"
                             "    _senses_begin(*args)\n"
                             "    for g, facing in zip(guards, ((0.0, 1.0), (1.0, 0.0))):\n"
                             "        g.walk = _senses_still\n"
                             "        skills.PnjMAPSetState(g, map_states.Stand)\n"
                             "        scenaric.SetOrientation(g, vertex(facing[0], 0.0, facing[1]))\n";

/// Where the hero is put, at which tick, and whether the first guard (at 0, -50, facing north)
/// sees him there (-1: not judged): behind him out of earshot and then within it (where he fires,
/// turning the guard round), behind the building, inside it, and before it in the open.
struct SensesSpot
{
    int tick;
    float x, z;
    int seen;
};
const SensesSpot kSensesSpots[] = {
    {3, 0.0f, -1150.0f, 0},   {6, 0.0f, -700.0f, -1}, {14, 0.0f, 1000.0f, 0},
    {16, -200.0f, 500.0f, 0}, {18, 0.0f, 150.0f, 1},
};
/// The hero's shots (ticks): one from 11 metres behind the guard, one from 6.5.
constexpr int kFarShot = 4, kNearShot = 7;
constexpr int kSensesTicks = 20;

std::string SensesDrive(const fs::path& folder)
{
    const std::string name = folder.filename().string();
    std::string drive = GameRun::ToTheStage(folder, 560) + "frametrace " +
                        (folder.parent_path() / (name + ".frame-trace")).string() + "\non 6 +2 command God\n";
    // Aiming (the right button held) a little down, a shot at each of the two ticks.
    drive += "on 6 +50 hold VK_RBUTTON " + std::to_string(kNearShot * kTick - 40) + "\non 6 +54 mouse 0 300\n";
    for (int tick : {kFarShot, kNearShot})
        drive += "on 6 +" + std::to_string(tick * kTick) + " hold VK_LBUTTON 2\n";
    drive += "on 6 +" + std::to_string(kSensesTicks * kTick) + " actors\n";
    return drive;
}

std::string SensesScript()
{
    std::string walk = "WALK = {";
    for (const SensesSpot& spot : kSensesSpots)
        walk += std::to_string(spot.tick) + ": (" + std::to_string(spot.x) + ", " + std::to_string(spot.z) +
                ", 0.0, 1.0), ";
    return std::string(kSensesScript) + "\n" + walk + "}\n" + kWalkScript;
}

/// The first guard sees the hero where nothing solid stands between them, never behind the
/// building or inside it, even turned toward him.
std::string GuardsSeeOnlyWhereNothingStandsBetween(const Plays& plays)
{
    const Play& play = plays.at("senses");
    std::set<std::pair<int, int>> seen;
    for (const std::string& line : Lines(play.out, "SAW GUARD01 "))
    {
        int x = 0, z = 0;
        if (std::sscanf(line.c_str(), "SAW GUARD01 %d %d", &x, &z) == 2)
            seen.insert({x, z});
    }
    std::string faults;
    for (const SensesSpot& spot : kSensesSpots)
        if (spot.seen >= 0 && seen.count({int(spot.x), int(spot.z)}) != size_t(spot.seen))
            faults += std::string("the guard ") + (spot.seen ? "never saw" : "saw") + " the hero at " +
                      std::to_string(int(spot.x)) + " " + std::to_string(int(spot.z)) + "\n";
    return faults;
}

/// The guard, his back to the hero, does not turn at a shot 11 metres away and turns round to him
/// at one 6.5 metres away (a rifle is heard 10 metres round).
std::string GuardsHearShots(const Plays& plays)
{
    const std::vector<FrameLine> lines = FrameLines(plays.at("senses").frameTrace);
    const auto facing = [&](long since)
    {
        const FrameLine* f = FrameAt(lines, 1, since);
        return f ? std::stof(Field(Guard(*f, "GUARD01"), "facing")) : 0.0f;
    };
    std::string faults;
    for (long since = kFarShot * kTick - 2; since < kNearShot * kTick; ++since)
        if (facing(since) < 0.99f)
        {
            faults += "the guard turned at " + std::to_string(since) + ", before the shot he could hear\n";
            break;
        }
    long turned = -1;
    for (long since = kNearShot * kTick; since < kNearShot * kTick + 120 && turned < 0; ++since)
        if (facing(since) < -0.9f)
            turned = since;
    if (turned < 0)
        faults += "the guard never turned round to the shot behind him\n";
    return faults;
}

// ---- The rifle fired dry -------------------------------------------------------------------------

/// Taken on to the level script: the rifle starts with ten rounds (two in its magazine, one spare
/// magazine of eight) and the guards stand still, facing away. The hero is put out of the guards'
/// earshot for his shots, then (the walk's tick 17) before the first guard, who faces him with
/// three rounds in his rifle and none to spare, and fires a burst every second and a half while he
/// sees him.
const char kShootScript[] = "\n"
                            "def _shoot_still(*args):\n"
                            "    pass\n"
                            "_shoot_begin = begin\n"
                            "def begin(*args):\n"
                            "    _shoot_begin(*args)\n"
                            "    scenaric.SetAmmoNumber(rifle, 10)\n"
                            "    for g in guards:\n"
                            "        g.walk = _shoot_still\n"
                            "        skills.PnjMAPSetState(g, map_states.Stand)\n"
                            "    scenaric.SetOrientation(guards[0], vertex(0.0, 0.0, 1.0))\n"
                            "    scenaric.SetAmmoNumber(guards[0].gun, 3)\n"
                            "WALK = {3: (-900.0, -900.0, 0.0, 1.0), 17: (0.0, 150.0, 0.0, -1.0)}\n";

/// The pulls of the trigger (frames after the stage's entry), aiming a little down at the ground
/// out of the guards' earshot: two, the reload key, eight, two on the empty gun, the reload key.
const long kShootPulls[] = {64, 72, 110, 118, 126, 134, 142, 150, 158, 166, 180, 188};
constexpr long kReloads[] = {80, 196};
constexpr long kShootEnd = 215;

std::string ShootDrive(const fs::path& folder)
{
    const std::string name = folder.filename().string();
    std::string drive = GameRun::ToTheStage(folder, 660) + "frametrace " +
                        (folder.parent_path() / (name + ".frame-trace")).string() + "\non 6 +2 command God\n";
    drive += "on 6 +52 hold VK_RBUTTON " + std::to_string(kShootEnd - 52) + "\non 6 +54 mouse 0 300\n";
    for (long pull : kShootPulls)
        drive += "on 6 +" + std::to_string(pull) + " hold VK_LBUTTON 2\n";
    for (long reload : kReloads)
        drive += "on 6 +" + std::to_string(reload) + " key VK_R\n";
    drive += "on 6 +" + std::to_string(kMapOpened) + " key VK_TAB\non 6 +" + std::to_string(kMapDown) +
             " key VK_DOWN\non 6 +" + std::to_string(kMapScrolled) + " save map-scrolled\non 6 +" +
             std::to_string(kMapScrolled + 2) + " key VK_TAB\n";
    return drive;
}

/// The shots of an actor's weapons by the frame of the entry they left in (the frame lines' shot
/// records, each written when its shot ends, naming the frame it was fired in).
std::map<long, int> ShotsFired(const std::vector<FrameLine>& lines, int entry, const std::string& by)
{
    std::map<long, int> fired;
    for (const FrameLine& f : lines)
    {
        const auto at = f.parts.find("shots");
        if (f.entry != entry || at == f.parts.end())
            continue;
        std::istringstream in(at->second);
        for (std::string word, shooter, when; in >> word;)
            if (word == "shot" && in >> shooter >> word >> when && shooter == by && word == "fired")
                ++fired[when.size() > 1 && when[0] == '+' ? std::stol(when.substr(1)) : -1];
    }
    return fired;
}

/// The rifle's rounds in the magazine and its spare magazines, frame by frame, with the hero's
/// shots that left in each frame.
struct Rounds
{
    long since;
    int magazine, stock, shots;
};

std::vector<Rounds> RifleRounds(const Plays& plays)
{
    std::vector<Rounds> rounds;
    const std::vector<FrameLine> lines = FrameLines(plays.at("shoot").frameTrace);
    const std::map<long, int> fired = ShotsFired(lines, 1, "Hero");
    for (const FrameLine& f : lines)
        if (f.entry == 1 && f.since <= kShootEnd)
        {
            const std::string counts = Field(Guard(f, "Hero"), "rounds", 2);
            const auto shots = fired.find(f.since);
            Rounds r{f.since, -1, -1, shots == fired.end() ? 0 : shots->second};
            std::sscanf(counts.c_str(), "%d %d", &r.magazine, &r.stock);
            rounds.push_back(r);
        }
    return rounds;
}

/// Each pull that fires takes one round from the magazine: one round between a pull and the next
/// key, for the ten pulls the rifle's ten rounds answer, ten in all. Where the frame trace carries
/// the shots' records, as many of the hero's shots left as rounds went.
std::string AmmunitionGoesDownByOneAShot(const Plays& plays)
{
    const std::vector<Rounds> rounds = RifleRounds(plays);
    const auto magazine = [&](long since)
    {
        for (const Rounds& r : rounds)
            if (r.since == since)
                return r.magazine;
        return -1;
    };
    std::string faults;
    for (size_t i = 0; i < 10; ++i)
    {
        long next = kShootPulls[i + 1];
        for (long reload : kReloads)
            if (reload > kShootPulls[i])
                next = std::min(next, reload);
        const int step = magazine(kShootPulls[i] - 1) - magazine(next - 1);
        if (step != 1)
            faults += "the pull at +" + std::to_string(kShootPulls[i]) + " took " + std::to_string(step) + " rounds\n";
    }
    int spent = 0, shots = 0;
    bool recorded = false;
    for (const FrameLine& f : FrameLines(plays.at("shoot").frameTrace))
        recorded = recorded || f.parts.count("shots");
    for (size_t i = 1; i < rounds.size(); ++i)
    {
        shots += rounds[i].shots;
        spent += std::max(0, rounds[i - 1].magazine - rounds[i].magazine);
    }
    if (spent != 10 || (recorded && shots != 10))
        faults += std::to_string(spent) + " rounds went and " + std::to_string(shots) +
                  " shots left, not the ten rounds the rifle held\n";
    return faults;
}

/// The reload key puts a spare magazine in the gun: the empty magazine full (eight) and one spare
/// magazine less; with none to spare it changes nothing.
std::string AReloadRefillsTheMagazineFromTheStock(const Plays& plays)
{
    const std::vector<Rounds> rounds = RifleRounds(plays);
    const auto at = [&](long since)
    {
        for (const Rounds& r : rounds)
            if (r.since == since)
                return r;
        return Rounds{since, -1, -1, 0};
    };
    std::string faults;
    const Rounds before = at(kReloads[0] - 1), after = at(kReloads[0] + 28);
    if (before.magazine != 0 || before.stock != 1 || after.magazine != 8 || after.stock != 0)
        faults += "the reload took the rifle from " + std::to_string(before.magazine) + " and " +
                  std::to_string(before.stock) + " spare to " + std::to_string(after.magazine) + " and " +
                  std::to_string(after.stock) + "\n";
    const Rounds dryBefore = at(kReloads[1] - 1), dryAfter = at(kShootEnd);
    if (dryBefore.magazine != 0 || dryBefore.stock != 0 || dryAfter.magazine != 0 || dryAfter.stock != 0)
        faults += "with no spare magazine the reload took the rifle from " + std::to_string(dryBefore.magazine) +
                  " to " + std::to_string(dryAfter.magazine) + "\n";
    return faults;
}

/// Pulls on the empty rifle with nothing to reload fire nothing: no shot leaves, no round goes.
/// The first guard's rifle, three rounds and none to spare, fires three shots at the hero before
/// him and no more, though he goes on seeing him for several bursts' time.
std::string AnEmptyGunDoesNotFire(const Plays& plays)
{
    const std::vector<FrameLine> lines = FrameLines(plays.at("shoot").frameTrace);
    const std::map<long, int> guard = ShotsFired(lines, 1, "GUARD01");
    int guardShots = 0;
    long third = -1;
    for (const auto& [since, shots] : guard)
    {
        guardShots += shots;
        if (guardShots >= 3 && third < 0)
            third = since;
    }
    if (guardShots < 3)
        return "the first guard fired " + std::to_string(guardShots) + " of his rifle's three rounds";
    if (lines.empty() || lines.back().since < third + 4 * kTick)
        return "the run ended before the first guard could fire past his third round";
    if (guardShots > 3)
        return "the first guard's rifle, holding three rounds, fired " + std::to_string(guardShots) + " shots";

    const std::vector<Rounds> rounds = RifleRounds(plays);
    long dry = -1;
    for (const Rounds& r : rounds)
        if (r.magazine == 0 && r.stock == 0 && r.since > kReloads[0])
        {
            dry = r.since;
            break;
        }
    if (dry < 0 || dry > kShootPulls[10])
        return "the rifle was not empty before the last pulls";
    for (const Rounds& r : rounds)
        if (r.since > dry + 15 && (r.shots > 0 || r.magazine != 0))
            return "a shot left the empty rifle at +" + std::to_string(r.since);
    return "";
}

// ---- The checklist -----------------------------------------------------------------------------

using Judge = std::function<std::string(const Plays&)>;

/// One thing a player expects. judge: the check of this file that judges it over the runs of the
/// test named; without one, that test judges it itself. A row whose test another open issue is
/// to bring names the issue instead; one that cannot be judged here says why.
struct Item
{
    const char* group;
    const char* expects;
    Judge judge;
    const char* test;
    const char* awaiting = nullptr;
    const char* why = nullptr;
};

/// The test that plays the sector for the rows judged in this file.
constexpr const char kPlayed[] = "PlayersChecklist.TheSectorPlayedAsAPlayerPlaysIt";

const Item kChecklist[] = {
    // Moving.
    {"moving", "each key and the pad's stick move the hero as the screen shows it, at any heading of the camera",
     nullptr, "GameRun.TheHeroGoesWhereThePlayerPushesAtEightCameraHeadingsWithKeysPadAndAim"},
    {"moving", "walls, crates and the building stop him", SolidsStopHim, kPlayed},
    {"moving", "a ladder takes him up on to the roof", ALadderTakesHimUp, kPlayed},
    {"moving", "the opened door lets him into the building", nullptr,
     "GameRun.TheFirstMissionIsPlayedFromTheMainMenuToTheDebriefingTheSameWayTwice"},
    {"moving", "the closed door stops him", nullptr,
     "GameRun.TheClosedDoorHoldsTheHeroBackWhileTheGuardStandsUntilTheGuardKillsHim"},
    {"moving", "an open doorway without a door lets him through", nullptr, "", nullptr,
     "the sample's one doorway holds the door (the opened door's row), and neither the sample nor the test "
     "sectors have a doorway without one"},
    {"moving", "nothing invisible stops him", nullptr,
     "GameRun.EveryWayIntoTheTestSectorPlaysAsTheFirstEntryAndARetryAfterAReturnAsTheReturn"},
    // Looking and aiming.
    {"looking and aiming", "the mouse and the stick turn the view the way they are pushed", nullptr,
     "GameRun.TheInvertOptionsTurnAndPitchTheViewTheOtherWayForTheMouseAndTheRightStick"},
    {"looking and aiming", "the cross-hair shows where each shot ends", nullptr,
     "GameRun.AimingRoundTheYardTheCrossHairStandsWhereTheShotGoesAndTheCameraLooksThere"},
    {"looking and aiming",
     "his back to a wall, the mouse still looks up and down as far as asked and the eye stays out of him and the walls",
     nullptr, "GameRun.HeldInCloseTheMouseLooksUpAndDownAsFarAsAskedAndTheEyeStaysOutOfHimAndTheWalls"},
    {"looking and aiming", "the camera keeps out of the aim's way: it looks where he aims and sees where it meets",
     nullptr, "GameRun.InTheYardsCornersTheCameraSeesTheHeroStandingAndKeepsTheAimsLineCrouchedAndAiming"},
    // Shooting.
    {"shooting", "each shot ends at the first solid thing on its way (walls, crates, the ground, a guard)", nullptr,
     "GameRun.AimingRoundTheYardTheCrossHairStandsWhereTheShotGoesAndTheCameraLooksThere"},
    {"shooting", "ammunition goes down by one a shot", AmmunitionGoesDownByOneAShot, kPlayed},
    {"shooting", "a reload refills the magazine from the stock", AReloadRefillsTheMagazineFromTheStock, kPlayed},
    {"shooting", "an empty gun does not fire", AnEmptyGunDoesNotFire, kPlayed},
    // The guards.
    {"the guards", "they see him only where nothing solid stands between", GuardsSeeOnlyWhereNothingStandsBetween,
     kPlayed},
    {"the guards", "they hear shots, within a shot's reach of where it is fired", GuardsHearShots, kPlayed},
    {"the guards", "their shots end at cover", nullptr,
     "GameRun.AGuardFiringAtTheHeroCrouchedBehindTheWestCrateHitsTheCrate"},
    {"the guards", "a guard hit loses health and dies at zero", AGuardHitLosesHealthAndDiesAtZero, kPlayed},
    // The hero.
    {"the hero", "a hit lowers his health by the round's damage, as the display's gauge shows it",
     AHitLowersHisHealthAsTheDisplayShowsIt, kPlayed},
    {"the hero", "the display's health panel draws the hit points left", nullptr,
     "GameRun.TheHealthPanelShowsTheHitPointsLeftInItsGaugeAndTheHurtInItsFace"},
    {"the hero", "a hit marks the side it came from", nullptr,
     "GameRun.AHitFromTheScreensLeftLightsTheDisplaysLeftMarkerAndOneFromItsRightTheRight"},
    {"the hero", "at zero hit points the game is over", AtZeroTheGameIsOver, kPlayed},
    {"the hero", "Retry and Continue give the sector back as it is entered", RetryAndContinueGiveTheSectorBack,
     kPlayed},
    // Sound.
    {"sound", "a sound on the screen's left is heard on the left", nullptr,
     "GameRun.ASoundOnTheScreensLeftIsHeardOnTheLeftAndOneOnItsRightOnTheRight"},
    {"sound", "steps are heard on the side of the screen they happen on, the hero's own in the middle", nullptr,
     "GameRun.StepsAndShotsAreHeardOnTheSideOfTheScreenTheyHappenOn"},
    {"sound", "a shot's report and its impact are heard where they happen", nullptr,
     "GameRun.StepsAndShotsAreHeardOnTheSideOfTheScreenTheyHappenOn"},
    // The map.
    {"the map", "it shows the hero's facing", nullptr,
     "GameRun.TheMapsMarkPointsWhereTheHeroFacesAndTheCameraAskedToLookAtAMarkLooksAtIt"},
    {"the map", "the objectives shown are the mission's active ones", TheObjectivesShownAreTheActiveOnes, kPlayed},
    // Pause and saves.
    {"pause and saves",
     "the pause stops the world (no guard moves, no clock runs) and its Continue plays on from there",
     PauseStopsTheWorld, kPlayed},
    {"pause and saves", "a save loaded gives back the missions it was saved with", nullptr,
     "GameRun.TheDebriefingsSaveIsLoadedNextRunAndOutlivesAnOverwriteKilledMidWrite"},
    {"pause and saves", "a save loaded gives back the hero it was saved with", nullptr,
     "GameRun.AStageEntryCheckpointBringsTheHerosStateBackOnARetry"},
    {"pause and saves", "a save loaded gives back the weapons and rounds the hero entered the sector with", nullptr,
     "GameRun.ASaveMadeAsTheSectorIsEnteredLoadsTheWeaponsItWasEnteredWith"},
};

/// The runs of a checklist test, each with its drive and the level-script text it takes on.
struct Job
{
    std::string name;
    std::function<std::string(const fs::path&)> drive;
    std::string script;
};

class PlayersChecklist : public GameRun
{
protected:
    /// Plays the jobs, a few games at once, then judges every item of the table that names this
    /// test.
    void PlayAndJudge(const std::vector<Job>& jobs)
    {
        const std::string self = std::string(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
                                 "." + testing::UnitTest::GetInstance()->current_test_info()->name();
        std::vector<gamerun::Job> runs;
        for (const Job& job : jobs)
        {
            const fs::path folder = Copy(job.name);
            if (!job.script.empty())
            {
                ASSERT_TRUE(AddToLevelScript(folder, job.script)) << job.name;
            }
            runs.push_back({folder.string(), job.drive(folder), ""});
        }
        const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), runs);
        Plays plays;
        for (size_t i = 0; i < jobs.size(); ++i)
        {
            SCOPED_TRACE(jobs[i].name);
            const gamerun::Result& result = results[i];
            ASSERT_EQ(result.signal, 0) << result.err;
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(gamerun::SanitizerReport(result.err), "");
            Play& play = plays[jobs[i].name];
            play.trace = gamerun::ReadFile((gRoot / (jobs[i].name + ".trace")).string());
            play.out = result.out;
            play.err = result.err;
            play.frames = gRoot / (jobs[i].name + "-frames");
            play.frameTrace = gamerun::ReadFile((gRoot / (jobs[i].name + ".frame-trace")).string());
            const std::vector<std::string> stage = Lines(play.trace, "state 6 frame ");
            if (!stage.empty())
                play.stage = std::stol(stage[0].substr(14));
            EXPECT_GT(play.stage, 0) << "the stage was never entered\n" << play.trace;
        }
        int judged = 0;
        for (const Item& item : kChecklist)
        {
            if (!item.judge || self != item.test)
                continue;
            SCOPED_TRACE(std::string(item.group) + ": " + item.expects);
            EXPECT_EQ(item.judge(plays), "");
            ++judged;
        }
        EXPECT_GT(judged, 0) << "no item of the checklist names " << self;
        for (const Job& job : jobs)
            fs::remove_all(gRoot / job.name);
    }
};

TEST(Checklist, EveryItemNamesATestOfThisProgramOrTheOpenIssueThatBringsIt)
{
    std::set<std::string> tests;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s)
        for (int t = 0; t < unit.GetTestSuite(s)->total_test_count(); ++t)
            tests.insert(std::string(unit.GetTestSuite(s)->name()) + "." +
                         unit.GetTestSuite(s)->GetTestInfo(t)->name());
    std::set<std::string> expectations;
    for (const Item& item : kChecklist)
    {
        SCOPED_TRACE(item.expects);
        EXPECT_TRUE(expectations.insert(item.expects).second) << "listed twice";
        if (item.awaiting || item.why)
        {
            EXPECT_FALSE(item.judge) << "judged here, yet awaiting " << (item.awaiting ? item.awaiting : item.why);
            EXPECT_STREQ(item.test, "") << "judged by a test, yet awaiting "
                                        << (item.awaiting ? item.awaiting : item.why);
            EXPECT_TRUE(item.why == nullptr || *item.why) << "an empty reason";
            continue;
        }
        EXPECT_EQ(tests.count(item.test), 1u) << item.test << " is no test of this program";
    }
}

// The sector played four ways at once, each judged by the rows that name this test: the hero walks
// at the yard's solids and is stopped by each, then up the ladder on to the roof; he stands and
// fires round a guard held still (behind him, behind the building, inside it, before it); ten
// rounds are fired with a reload between and the rifle's trigger pulled empty, the map's Down is
// pressed on an objective whose next is not yet given, and a guard fires his three rounds at the
// hero and no more; he is killed after a pause, game over's Continue gives the sector back, he
// shoots the guard down, and the pause menu's Retry gives the sector back again.
TEST_F(PlayersChecklist, TheSectorPlayedAsAPlayerPlaysIt)
{
    PlayAndJudge({{"walk", WalkDrive, WalkScript()},
                  {"senses", SensesDrive, SensesScript()},
                  {"shoot", ShootDrive, std::string(kShootScript) + kWalkScript},
                  {"fight", FightDrive, ""}});
}

} // namespace
} // namespace e2etest
