// The player's deeds in every order: the first mission, and the test sectors' objectives, played
// with the deeds a player does there in orders drawn by seed, several tries a game run (Retry and
// game over's Continue start a try again; a finished mission's debriefing leads to the mission
// played anew). The deeds: the yard reached (walked into from its south side), each guard shot
// (the first from the hero's start, where he is first seen, or later, and the second), the door
// walked at (early too: before the yard and the guard are both done he walks on at it as far as
// the building, which a shut door keeps him out of) and, to finish, the hero walked through the
// doorway into the building;
// a try may end early in a death (then Continue) or in the pause menu's Retry. A small piece of
// level script (the harness) stands in for the player's walking between the deeds: told by the
// drive which deed comes (through the director's respawn-buffer call, a console line), it puts the
// hero where the deed starts, south of a guard for a shot (facing him with the view), keeps him
// alive (his hit points back to full each frame) until a death is asked for, and then takes them;
// the keys, the mouse's buttons and the menus are the drive's, as a player's are. Every frame is
// judged from what the player sees (the frame trace: the objectives as the map lists them, the
// figures' hit points, where the hero stands, the screens):
//   1. no objective is left that can no longer be done: a guard an open objective names never
//      lies dead with his objective not done, and the yard's objective is done once he stands in
//      its box;
//   2. the hero is never inside the building unless the door was opened for him (the guard's
//      objective done);
//   3. once every deed of a try is done, walking through the doorway ends the mission: the
//      debriefing comes, with every objective done;
//   4. every try ends the way it was played (a death in game over, a Retry in the sector again),
//      and every deed planned was done (a shot that missed is the harness's fault, said as such).
#pragma once

#include "e2e_fixture.h"
#include "levelcontent.h"
#include "testsectors.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace e2etest::orders
{

// ---- The deeds -----------------------------------------------------------------------------------

/// A deed or a try's end, as the drive tells the harness (the console line's number) and plays it.
enum Step : int
{
    kYard = 1,            ///< put south of the yard's box, walked into it
    kDoor = 2,            ///< put before the doorway, walked at the door
    kFinish = 3,          ///< put in the doorway, waits for the door, walks into the building: the try ends
    kYardInside = 4,      ///< put inside the yard's box (the test sector, while the hero is held at his start)
    kDoorShut = 5,        ///< before the guard's objective can be done: walked at the door and on, as far as
                          ///< the building, for as long as an opened door would take to walk through
    kShootFromStart = 10, ///< the first guard shot from the hero's start, where he first sees him
    kShootFirst = 11,     ///< put south of the first guard (the objective's), aimed and fired at him
    kShootSecond = 12,    ///< the same for the second
    kDie = 20,            ///< the hero's hit points taken: game over, then Continue
    kRetry = 30,          ///< the pause menu's Retry (never told to the harness)
};

inline std::string StepName(int step, bool sectors)
{
    switch (step)
    {
    case kYard:
        return "yard";
    case kDoor:
        return "door";
    case kFinish:
        return "through the door";
    case kYardInside:
        return "yard while held";
    case kDoorShut:
        return "door while shut";
    case kShootFromStart:
        return "guard 1 from the start";
    case kShootFirst:
        return sectors ? "sentry" : "guard 1";
    case kShootSecond:
        return "guard 2";
    case kDie:
        return "death";
    case kRetry:
        return "retry";
    }
    return "?";
}

/// Frames a deed takes at the drives' step, from the frame the harness is told.
inline long StepFrames(int step)
{
    switch (step)
    {
    case kYard:
        return 12;
    case kDoor:
        return 14;
    case kYardInside:
        return 4;
    case kDoorShut:
        return 54;
    case kShootFromStart:
    case kShootFirst:
    case kShootSecond:
        return 20;
    }
    return 0;
}

/// The first frame of a try a deed may start at: the first sector's opening shot holds the hero
/// for its first 46 frames; the test sector holds him at his start for 30, and its director lets
/// its box set go from frame 15 to 45: the hero put in the yard's box while he is held stays
/// there until the set is back, and the other deeds wait for it.
constexpr long kFirstStep = 48;
constexpr long kSectorsHeld = 20;
constexpr long kSectorsFirstStep = 50;
/// The finish: put in the doorway, the door given time to swing open, then walked through.
constexpr long kFinishWait = 20;
constexpr long kFinishWalk = 25;
/// Mouse counts down that put the aimed view's line on a guard's body from 1 to 10 metres.
constexpr int kAimPitch = 70;
/// A Retry's keys after its start: Escape, down, choose, down, yes; the sector is entered again on
/// the last.
constexpr long kRetryEntry = 18;

/// One try: its deeds and how it ends (kFinish, kRetry, kDie), played in the stage's visit
/// (state 6/visit) from its entry's frame there.
struct Attempt
{
    std::vector<int> steps;
    int visit = 1;
    long base = 0;
};

/// The frame (in the visit) each step of a try starts at.
inline std::vector<long> StepStarts(bool sectors, const Attempt& a)
{
    std::vector<long> starts;
    long t = a.base + (sectors ? kSectorsFirstStep : kFirstStep);
    if (sectors && !a.steps.empty() && a.steps.front() == kYardInside)
        t = a.base + kSectorsHeld;
    for (int step : a.steps)
    {
        starts.push_back(t);
        t += StepFrames(step);
        if (sectors && step == kYardInside)
            t = std::max(t, a.base + kSectorsFirstStep);
    }
    return starts;
}

struct Plan
{
    std::string name;
    bool sectors = false;
    uint32_t seed = 0;
    std::vector<Attempt> attempts;
    long bound = 0;
};

/// The frame the stage is first entered at (the front end's keys to it), and the frames from the
/// start of a try's last step (its end) to the next try's entry: a finish's wait and walk, the
/// closing label, the debriefing, the mission selected anew and its label; a death's fall, game
/// over and Continue. A Retry's entry comes kRetryEntry after its first key.
constexpr long kFirstEntry = 178;
constexpr long kAfterFinish = 124;
constexpr long kAfterDeath = 21;
/// The frames from the last try's end to the run's end: the debriefing traced; game over up; the
/// sector entered again.
constexpr long kEndAfterFinish = 60;
constexpr long kEndAfterDeath = 16;
constexpr long kEndAfterRetry = kRetryEntry + 4;

/// The frame a run of the plan ends at: once its last try has ended.
inline long PlanFrames(const Plan& plan)
{
    long visit = kFirstEntry, end = kFirstEntry;
    for (const Attempt& a : plan.attempts)
    {
        end = visit + StepStarts(plan.sectors, a).back();
        const int how = a.steps.back();
        if (how != kRetry)
            visit = end + (how == kFinish ? kAfterFinish : kAfterDeath);
    }
    const int last = plan.attempts.back().steps.back();
    return end + (last == kFinish ? kEndAfterFinish : last == kDie ? kEndAfterDeath : kEndAfterRetry);
}

/// Draws a run's tries. The first mission: the yard, the first guard (from the start or later),
/// often the second guard and an early walk at the door, in any order; a try ends in a death or
/// a Retry at a point drawn among its deeds, or is played to its end through the door (the last
/// try always is). With first set, the first try is the order a player meets first: the guard
/// shot from the start, then the yard, the door and through it. The test sectors: the yard (in
/// its box while the hero is held and the box set is gone, or walked into later) and the
/// sentry shot, in any order, each try ending in a death or a Retry.
inline Plan MakePlan(uint32_t seed, bool sectors, int tries, bool first)
{
    Plan plan;
    plan.sectors = sectors;
    plan.seed = seed;
    plan.name = std::string(sectors ? "orders-sectors-" : "orders-") + std::to_string(seed);
    std::mt19937 random(seed * 2654435761u + (sectors ? 7u : 1u));
    const auto chance = [&random](int percent) { return int(random() % 100) < percent; };
    int visit = 1;
    long base = 0;
    for (int t = 0; t < tries; ++t)
    {
        Attempt a;
        a.visit = visit;
        a.base = base;
        if (!sectors && first && t == 0)
            a.steps = {kShootFromStart, kYard, kDoor, kFinish};
        else if (!sectors)
        {
            std::vector<int> deeds = {kYard, kShootFirst};
            if (chance(70))
                deeds.push_back(kShootSecond);
            if (chance(50))
                deeds.push_back(kDoor);
            std::shuffle(deeds.begin(), deeds.end(), random);
            // Shot first, the first guard may be shot from the start, where he is first seen.
            if (deeds.front() == kShootFirst && chance(50))
                deeds.front() = kShootFromStart;
            const bool last = t + 1 == tries;
            const int end = last || chance(40) ? kFinish : chance(50) ? kDie : kRetry;
            if (end != kFinish)
                deeds.resize(random() % (deeds.size() + 1));
            // Walked at before both the yard and the guard are done, the door must stay shut: the
            // hero walks on into it as far as the building. Once both are, a short walk at it (a
            // longer one would end the mission there).
            bool yard = false, guard = false;
            for (int& deed : deeds)
            {
                yard = yard || deed == kYard;
                guard = guard || deed == kShootFirst || deed == kShootFromStart;
                if (deed == kDoor && !(yard && guard))
                    deed = kDoorShut;
            }
            a.steps = deeds;
            a.steps.push_back(end);
        }
        else
        {
            std::vector<int> deeds = {chance(50) ? kYardInside : kYard, kShootFirst};
            if (deeds.front() == kYard || chance(50))
                std::shuffle(deeds.begin(), deeds.end(), random);
            // Held at his start, the hero is only put in the box; walked into, it comes later.
            if (deeds.back() == kYardInside)
                deeds.back() = kYard;
            if (chance(30))
                deeds.resize(random() % deeds.size());
            a.steps = deeds;
            a.steps.push_back(chance(50) ? kDie : kRetry);
        }
        plan.attempts.push_back(a);
        if (a.steps.back() == kRetry)
            base = StepStarts(sectors, a).back() + kRetryEntry;
        else
        {
            ++visit;
            base = 0;
        }
    }
    plan.bound = PlanFrames(plan);
    return plan;
}

inline std::string Describe(const Plan& plan)
{
    std::string text;
    for (const Attempt& a : plan.attempts)
    {
        text += "[";
        for (size_t i = 0; i < a.steps.size(); ++i)
            text += (i ? ", " : "") + StepName(a.steps[i], plan.sectors);
        text += "] ";
    }
    return text;
}

// ---- The run -------------------------------------------------------------------------------------

/// The harness, added to the level script: the places deeds start at, the guards it puts the hero
/// before, the solids a place must be clear of (x z from, x z to, height: what stands higher than a
/// crate stops the shot's line too).
inline std::string HarnessScript(bool sectors)
{
    std::string solids = "ORD_SOLIDS = [";
    for (const LevelSolid& s : LevelSolids())
        if (std::string(s.what) != "ground")
            solids += "(" + std::to_string(s.low[0]) + ", " + std::to_string(s.low[2]) + ", " +
                      std::to_string(s.high[0]) + ", " + std::to_string(s.high[2]) + ", " + std::to_string(s.high[1]) +
                      "), ";
    if (sectors)
    {
        // The fence lets shots through; the tank stops them within the sphere round it that its
        // shots' test starts from (420), so the hero never stands there.
        solids += "(" + std::to_string(kContentTestFenceLow[0]) + ", " + std::to_string(kContentTestFenceLow[2]) +
                  ", " + std::to_string(kContentTestFenceHigh[0]) + ", " + std::to_string(kContentTestFenceHigh[2]) +
                  ", 0.0), ";
        solids += "(" + std::to_string(kContentTestTankAt[0] - 420.0f) + ", " +
                  std::to_string(kContentTestTankAt[1] - 420.0f) + ", " +
                  std::to_string(kContentTestTankAt[0] + 420.0f) + ", " +
                  std::to_string(kContentTestTankAt[1] + 420.0f) + ", 150.0), ";
    }
    // Nowhere in the building (shut in behind its door) either.
    solids += "(-400.0, 200.0, 400.0, 800.0, 0.0)]\n";
    // A shot's place is in neither the yard's box nor the doorway's: a deed of its own each.
    solids += "ORD_DEEDS = [(" + std::to_string(kLevelObjective[0] - 150.0f) + ", " +
              std::to_string(kLevelObjective[2] - 100.0f) + ", " + std::to_string(kLevelObjective[0] + 150.0f) + ", " +
              std::to_string(kLevelObjective[2] + 100.0f) + ", 0.0), (-120.0, -60.0, 120.0, 180.0, 0.0)]\n";
    std::string text = "\n# ---- The deeds' harness: where each deed starts; the keys are the drive's.\n" + solids;
    text += sectors ? "ORD_TARGETS = {1: lambda: sentry, 2: lambda: ambusher}\n"
                    : "ORD_TARGETS = {1: lambda: guards[0], 2: lambda: guards[1]}\n";
    text += R"(ORD = {'code': 0, 'since': 0, 'dying': 0}
def _ord_free(x, z, grow):
    if abs(x) > 1180.0 - grow or abs(z) > 1180.0 - grow:
        return False
    for (x0, z0, x1, z1, h) in ORD_SOLIDS + ORD_DEEDS:
        if x0 - grow < x < x1 + grow and z0 - grow < z < z1 + grow:
            return False
    return True
def _ord_clear_line(x0, z0, x1, z1):
    n = int(max(abs(x1 - x0), abs(z1 - z0)) / 20.0) + 1
    for i in range(n + 1):
        x = x0 + (x1 - x0) * i / n
        z = z0 + (z1 - z0) * i / n
        for (a0, b0, a1, b1, h) in ORD_SOLIDS:
            if h > 100.0 and a0 - 10.0 < x < a1 + 10.0 and b0 - 10.0 < z < b1 + 10.0:
                return False
    return True
def _ord_put(x, z):
    # Facing north, as the view looks: the drive never turns it.
    scenaric.SetPosition(hero, vertex(x, 0.0, z))
    scenaric.SetOrientation(hero, vertex(0.0, 0.0, 1.0))
def _ord_before(target):
    p = scenaric.GetPosition(target)
    for d in (300.0, 450.0, 220.0, 600.0, 160.0, 120.0, 750.0):
        if _ord_free(p.x, p.z - d, 45.0) and _ord_clear_line(p.x, p.z - d, p.x, p.z):
            return (p.x, p.z - d)
    return None
def _ord_step(code):
    ORD['code'] = code
    ORD['since'] = 0
    if code == 1:
        _ord_put(0.0, -470.0)
    elif code in (2, 5):
        _ord_put(0.0, -120.0)
    elif code == 3:
        _ord_put(0.0, 100.0)
    elif code == 4:
        _ord_put(0.0, -300.0)
    elif code == 10:
        if scenaric.GetHitPoints(ORD_TARGETS[1]()) > 0:
            _ord_put(0.0, -600.0)
    elif code == 20:
        ORD['dying'] = 1
        scenaric.SetHitPoints(hero, 0)
def _ord_tick(*args):
    ORD['since'] += 1
    if not ORD['dying'] and scenaric.GetHitPoints(hero) < 100:
        scenaric.SetHitPoints(hero, 100)
    code = ORD['code']
    # A guard walks: the hero is put before him again each frame until the shots.
    if code in (11, 12) and ORD['since'] <= 14:
        target = ORD_TARGETS[code - 10]()
        if scenaric.GetHitPoints(target) > 0:
            spot = _ord_before(target)
            if spot:
                _ord_put(spot[0], spot[1])
            else:
                print('ORDER no place before %s' % target.actorName)
)";
    if (sectors)
        text += R"(def _ord_director_step(self, code):
    _ord_step(code)
Director.setRespawnBuffer = _ord_director_step
_ord_begin = begin
def begin(*args):
    _ord_begin(*args)
    ORD['code'] = 0
    ORD['dying'] = 0
    scenaric.AddEventActor(hero, event.timer4, 0, _ord_tick, 0)
)";
    else
        text += R"(class _OrdDirector(Actor):
    def setRespawnBuffer(self, code):
        _ord_step(code)
_ord_begin = begin
def begin(*args):
    global _ord_director
    _ord_begin(*args)
    ORD['code'] = 0
    ORD['dying'] = 0
    _ord_director = _OrdDirector('Director')
    scenaric.CreateActor(_ord_director, actors_type.TsDummyActor)
    scenaric.AddEventActor(hero, event.timer4, 0, _ord_tick, 0)
)";
    return text;
}

/// The drive of a plan: to the stage, then each try's deeds and end; the debriefing's objectives
/// traced, its keys and those of the mission played anew.
inline std::string PlanDrive(const Plan& plan, const fs::path& folder)
{
    const std::string name = folder.filename().string();
    std::string drive =
        GameRun::ToTheStage(folder, plan.bound) + "frametrace " +
        (folder.parent_path() / (name + ".frame-trace")).string() + "\n" +
        "on 5 +10 key VK_RETURN\non 13 +5 scene\non 13 +8 key VK_RETURN\non 13 +10 key VK_RETURN\n"
        "on 13 +12 key VK_DOWN\non 13 +14 key VK_RETURN\non 13 +18 key VK_DOWN\non 13 +22 key VK_RETURN\n";
    // The campaign map offers the next mission once one is finished: back up to the first.
    int finished = 0;
    for (const Attempt& a : plan.attempts)
        if (a.steps.back() == kFinish)
            drive += "on 12/" + std::to_string(++finished + 1) + " +22 key VK_UP\n";
    for (const Attempt& a : plan.attempts)
    {
        const std::string on = "on 6/" + std::to_string(a.visit) + " +";
        const auto at = [&](long frame, const std::string& what)
        { drive += on + std::to_string(frame) + " " + what + "\n"; };
        const std::vector<long> starts = StepStarts(plan.sectors, a);
        for (size_t i = 0; i < a.steps.size(); ++i)
        {
            const int step = a.steps[i];
            const long t = starts[i];
            if (step != kRetry)
                at(t, "command SetSectorRespawnBuffer 0 " + std::to_string(step));
            switch (step)
            {
            case kYard:
                at(t + 1, "hold VK_W 8");
                break;
            case kDoor:
                at(t + 1, "hold VK_W 10");
                break;
            case kDoorShut:
                at(t + 1, "hold VK_W 50");
                break;
            case kShootFromStart:
            case kShootFirst:
            case kShootSecond:
                // Aimed, the view's line passes over a guard's head beyond a few metres: it is
                // taken a little lower for the shots (once the view has settled behind the hero
                // put there, or the opening shot has handed it over), and back up after them.
                at(t + 1, "hold VK_RBUTTON 17");
                at(t + 6, "mouse 0 " + std::to_string(kAimPitch));
                for (long pull : {9, 12, 15})
                    at(t + pull, "hold VK_LBUTTON 1");
                at(t + 16, "mouse 0 " + std::to_string(-kAimPitch));
                break;
            case kFinish:
                at(t + kFinishWait, "hold VK_W " + std::to_string(kFinishWalk));
                break;
            case kRetry:
                at(t, "key VK_ESCAPE");
                at(t + 6, "key VK_DOWN");
                at(t + 10, "key VK_RETURN");
                at(t + 14, "key VK_DOWN");
                at(t + kRetryEntry, "key VK_RETURN");
                break;
            }
        }
    }
    return drive;
}

// ---- What the player saw ---------------------------------------------------------------------------

/// One stage frame: where the hero stands, each figure's hit points, the objectives as the map
/// lists them ("<id>:<active><done>"), the box set loaded.
struct Seen
{
    long frame = 0, since = 0;
    float x = 0.0f, z = 0.0f;
    std::map<std::string, int> hp;
    std::map<int, std::string> objectives;
    bool boxes = false;
};

/// The frames of each entry of the stage, by entry (from 1).
inline std::map<long, std::vector<Seen>> ReadEntries(const std::string& text)
{
    std::map<long, std::vector<Seen>> entries;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        Seen s;
        long entry = 0;
        if (std::sscanf(line.c_str(), "frame %ld entry %ld +%ld", &s.frame, &entry, &s.since) != 3)
            continue;
        for (size_t at = line.find(" | "); at != std::string::npos;)
        {
            const size_t next = line.find(" | ", at + 3);
            const std::string part = line.substr(at + 3, next == std::string::npos ? std::string::npos : next - at - 3);
            at = next;
            std::istringstream words(part);
            std::string kind, name;
            words >> kind;
            if (kind == "hero" || kind == "actor")
            {
                words >> name;
                const size_t hp = part.find(" hp ");
                if (hp != std::string::npos)
                    s.hp[name] = std::atoi(part.c_str() + hp + 4);
                if (kind == "hero")
                    std::sscanf(part.c_str() + part.find(" at ") + 4, "%f %*f %f", &s.x, &s.z);
            }
            else if (kind == "objectives")
            {
                for (std::string o; words >> o;)
                    if (o.size() > 3 && o.find(':') != std::string::npos)
                        s.objectives[std::atoi(o.c_str())] = o.substr(o.find(':') + 1);
            }
            else if (kind == "boxes")
                s.boxes = (words >> name) && name != "none";
        }
        entries[entry].push_back(s);
    }
    return entries;
}

/// The state lines of the trace: (frame, state), in order.
inline std::vector<std::pair<long, int>> ReadStates(const std::string& trace)
{
    std::vector<std::pair<long, int>> states;
    for (const std::string& line : Lines(trace, "state "))
    {
        int state = 0;
        long frame = 0;
        if (std::sscanf(line.c_str(), "state %d frame %ld", &state, &frame) == 2)
            states.push_back({frame, state});
    }
    return states;
}

/// The debriefings' objectives, as "scene" lines traced them in each: "<id>:<active><done>".
inline std::vector<std::string> ReadDebriefings(const std::string& trace)
{
    std::vector<std::string> debriefings;
    std::istringstream in(trace);
    bool inside = false;
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("scene frame ", 0) == 0)
        {
            debriefings.push_back("");
            inside = true;
            continue;
        }
        int id = 0, active = 0, done = 0;
        if (inside && std::sscanf(line.c_str(), "objective %d active %d done %d", &id, &active, &done) == 3)
            debriefings.back() += (debriefings.back().empty() ? "" : " ") + std::to_string(id) + ":" +
                                  std::to_string(active) + std::to_string(done);
        else if (line.rfind("objective ", 0) != 0 && line.rfind("actor ", 0) != 0 && line.rfind("hud ", 0) != 0)
            inside = false;
    }
    return debriefings;
}

/// What the runs met, for the log: how often each deed came before another.
struct Tally
{
    int tries = 0, finished = 0, deaths = 0, retries = 0;
    int fellBeforeTheYard = 0, fellAfterTheYard = 0, doorEarly = 0, secondFirst = 0, yardWhileNoBoxes = 0;
};

/// The faults of one run, each a line naming the try and its order.
inline std::string Judge(const Plan& plan, const std::map<long, std::vector<Seen>>& entries,
                         const std::vector<std::pair<long, int>>& states, const std::vector<std::string>& debriefings,
                         Tally* tally)
{
    const std::string first = plan.sectors ? "SENTRY" : "GUARD01";
    const std::string second = plan.sectors ? "AMBUSHER" : "GUARD02";
    std::string faults;
    size_t debriefing = 0;
    for (size_t t = 0; t < plan.attempts.size(); ++t)
    {
        const Attempt& a = plan.attempts[t];
        std::string order = "try " + std::to_string(t + 1) + " [";
        for (size_t i = 0; i < a.steps.size(); ++i)
            order += (i ? ", " : "") + StepName(a.steps[i], plan.sectors);
        order += "]";
        const auto fault = [&](const std::string& what) { faults += plan.name + " " + order + ": " + what + "\n"; };
        const auto found = entries.find(long(t) + 1);
        if (found == entries.end() || found->second.empty())
        {
            fault("never played: the try before it did not end as played");
            break;
        }
        ++tally->tries;
        const std::vector<Seen>& frames = found->second;
        // 1. Nothing left undoable: the objective naming a fallen guard is done within two frames
        // of being open; the yard's is done within two frames of the hero standing in its box.
        long stuck = 0, unreached = 0;
        bool fell = false, reached = false, saidStuck = false, saidUnreached = false, saidInside = false;
        bool noBoxes = false, doorEarly = false;
        for (const Seen& s : frames)
        {
            const auto hp = s.hp.find(first);
            const bool dead = hp != s.hp.end() && hp->second <= 0;
            const auto open = s.objectives.find(1);
            stuck = dead && open != s.objectives.end() && open->second == "10" ? stuck + 1 : 0;
            if (stuck > 2 && !saidStuck)
            {
                saidStuck = true;
                fault("frame +" + std::to_string(s.since) + ": " + first +
                      " lies dead and the objective naming him stays open and not done: it can no longer be done");
            }
            const bool inYard =
                std::abs(s.x - kLevelObjective[0]) < 145.0f && std::abs(s.z - kLevelObjective[2]) < 95.0f;
            const auto yard = s.objectives.find(0);
            const auto guard = s.objectives.find(1);
            unreached = inYard && s.boxes && yard != s.objectives.end() && yard->second[1] == '0' ? unreached + 1 : 0;
            if (unreached > 2 && !saidUnreached)
            {
                saidUnreached = true;
                fault("frame +" + std::to_string(s.since) +
                      ": the hero stands in the yard's box and its objective is not done");
            }
            noBoxes = noBoxes || (inYard && !s.boxes && !reached);
            const bool inDoorway = std::abs(s.x) < 120.0f && s.z > -60.0f && s.z < 180.0f;
            doorEarly =
                doorEarly || (!plan.sectors && inDoorway && guard != s.objectives.end() && guard->second[1] == '0');
            if (dead && !fell)
            {
                fell = true;
                ++(reached ? tally->fellAfterTheYard : tally->fellBeforeTheYard);
            }
            reached = reached || (inYard && s.boxes);
            // 2. Into the building only through the door opened for him.
            if (!plan.sectors && s.z > 240.0f && s.z < 780.0f && std::abs(s.x) < 380.0f &&
                guard != s.objectives.end() && guard->second[1] == '0' && !saidInside)
            {
                saidInside = true;
                fault("frame +" + std::to_string(s.since) +
                      ": the hero is inside the building with the guard's objective not done");
            }
        }
        // 4. Every deed planned was done, and the try ended as played.
        const Seen& last = frames.back();
        const int end = a.steps.back();
        for (int step : a.steps)
        {
            const std::string& who = step == kShootSecond ? second : first;
            if ((step == kShootFirst || step == kShootFromStart || step == kShootSecond) && last.hp.count(who) &&
                last.hp.at(who) > 0)
                fault("the harness's shot at " + who + " missed (no deed of the order failed, the harness did)");
            if ((step == kYard || step == kYardInside) && !reached)
                fault("the harness never got the hero into the yard's box");
        }
        tally->doorEarly += doorEarly ? 1 : 0;
        tally->yardWhileNoBoxes += noBoxes ? 1 : 0;
        const auto s1 = std::find_if(a.steps.begin(), a.steps.end(),
                                     [](int s) { return s == kShootFirst || s == kShootFromStart; });
        const auto s2 = std::find(a.steps.begin(), a.steps.end(), kShootSecond);
        if (s2 < s1 && s2 != a.steps.end())
            ++tally->secondFirst;
        // What came after the entry's last frame, before the next entry's first.
        const auto next = entries.find(long(t) + 2);
        const long until = next == entries.end() || next->second.empty() ? 1L << 40 : next->second.front().frame;
        std::set<int> after;
        for (const auto& [frame, state] : states)
            if (frame > last.frame && frame <= until)
                after.insert(state);
        if (end == kFinish)
        {
            ++tally->finished;
            // 3. Every deed done, the mission ends in the debriefing with every objective done.
            const bool done = reached && fell;
            if (!done)
                fault("the harness did not do every deed before the finish");
            else if (!after.count(13))
                fault("every deed done (the yard reached, " + first +
                      " shot) and the hero sent through the doorway, and the mission never reached its debriefing");
            else
            {
                const std::string expected = "0:01 1:01";
                if (debriefing >= debriefings.size() || debriefings[debriefing] != expected)
                    fault("the debriefing lists the objectives as " +
                          (debriefing < debriefings.size() ? debriefings[debriefing] : std::string("nothing")) +
                          ", not all done");
                ++debriefing;
            }
        }
        else if (end == kDie)
        {
            ++tally->deaths;
            if (!after.count(5))
                fault("the death did not end in game over");
        }
        else if (end == kRetry)
            ++tally->retries;
        // The test sector: both deeds done, both objectives are.
        if (plan.sectors && reached && fell)
        {
            const auto o0 = last.objectives.find(0), o1 = last.objectives.find(1);
            if (o0 == last.objectives.end() || o1 == last.objectives.end() || o0->second != "01" || o1->second != "01")
                fault("the yard reached and " + first + " shot, and the objectives are not both done at the try's end");
        }
    }
    return faults;
}

} // namespace e2etest::orders
