// A run's plan, its builder and the level script's part of it (walkerrun.h).
#include "walkerrun.h"

#include "walkercases.h"

#include <cstdio>
#include <string_view>

namespace e2etest::walker
{

// Builds a run as two texts that share frame numbers: lines of input for the drive, and Python
// tables for the level script. Beside the drive's lines, the Builder keeps what they hold, by
// frame, in the WalkRun it was given. Begin, Reset and End work at the cursor, so a segment is
// begun, waited through and then ended, while the other methods take their frame from the caller.
// RunScript reads the tables once the plan is complete, and picks its further parts by the level's
// sectors and random flags.
void Builder::Mouse(long at, int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return;
    Line(at, "mouse " + std::to_string(dx) + " " + std::to_string(dy));
    // Moves at one frame add up here though each keeps its own line: (30, -5) and then (10, 0)
    // hold (40, -5).
    mRun->mouse[at].first += dx;
    mRun->mouse[at].second += dy;
}

void Builder::Click(long at, const char* key)
{
    Line(at, std::string("key ") + key);
    if (std::string_view(key) == "VK_C")
        mRun->crouches.insert(at);
}

void Builder::Hold(long at, uint32_t keys, long n)
{
    for (const auto& [key, name] :
         {std::pair{kW, "VK_W"}, {kA, "VK_A"}, {kS, "VK_S"}, {kD, "VK_D"}, {kWalkKey, "VK_SHIFT"}})
        if (keys & key)
            Line(at, std::string("hold ") + name + " " + std::to_string(n));
    // The frame at + n is already free: 8 frames from 201 hold 201 to 208. Holds that overlap join
    // their keys.
    for (long f = at; f < at + n; ++f)
        mRun->held[f] |= keys;
}

void Builder::Reset()
{
    Line(mCursor, "command SetHeroControl 0 0");
    Line(mCursor + 1, "command SetHeroControl 0 1");
    // The frame after the second command counts as handled too. From cursor 240 the commands go at
    // 240 and 241, frames 240 to 242 are marked, and the next step starts at 243.
    for (long f = mCursor; f <= mCursor + 2; ++f)
        mRun->handled.insert(f);
    mCursor += 3;
}

void Builder::ResetBefore(long at)
{
    // The cursor stays, so the caller must keep the two frames before at free for these commands.
    Line(at - 2, "command SetHeroControl 0 0");
    Line(at - 1, "command SetHeroControl 0 1");
    for (long f = at - 2; f <= at; ++f)
        mRun->handled.insert(f);
}

Segment& Builder::Begin(Segment segment)
{
    segment.from = mCursor;
    if (segment.place)
    {
        // The entry is written now, from the segment as passed: changing its place through the
        // returned reference later does not reach the script. That reference lasts only until the
        // next Begin, which may move the vector's contents.
        char entry[200];
        std::snprintf(entry, sizeof entry, "%ld: ('%s', %.2f, %.2f, %.2f, %.3f, %.3f), ", mCursor,
                      segment.frameOf.c_str(), double(segment.at[0]), double(segment.at[1]), double(segment.at[2]),
                      double(Dir(segment.facing).x), double(Dir(segment.facing).z));
        mRun->places.push_back(entry);
    }
    mRun->segments.push_back(segment);
    return mRun->segments.back();
}

void Builder::Put(long at, V2 p, float y, float heading)
{
    char entry[200];
    // The empty name means world coordinates. Two entries for one frame do not add up, as a Python
    // dict keeps the later.
    std::snprintf(entry, sizeof entry, "%ld: ('', %.2f, %.2f, %.2f, %.3f, %.3f), ", at, double(p.x), double(y),
                  double(p.z), double(Dir(heading).x), double(Dir(heading).z));
    mRun->places.push_back(entry);
}

void Builder::End()
{
    // The cursor is the first frame after the segment: begun at 200 and waited 40, it ends at 239.
    // A second End after more waiting would stretch the same segment.
    if (!mRun->segments.empty())
        mRun->segments.back().to = mCursor - 1;
    mRun->end = mCursor;
}

std::string RunScript(const WalkRun& run)
{
    std::string text;
    if (run.level->sectors)
        text = "\nTANK_DRIVE = (" + std::to_string(kTankDrive[0]) + ", " + std::to_string(kTankDrive[1]) + ")\n";
    // Each entry brings its own trailing comma, which Python allows, and a run without entries
    // gives a valid empty dict.
    text += "\nWALK = {";
    for (const std::string& p : run.places)
        text += p;
    text += "}\nWALK_DO = {";
    for (const std::string& a : run.actions)
        text += a;
    text += "}\n";
    // _walk counts its own calls from 1 and looks that count up in both tables. _walk_frame turns
    // a point of an actor's frame into the world: for a tank at (100, 200) looking along +x, the
    // point (2, 10) becomes (110, 198). A name it does not find leaves the point as it is. Any
    // action not matched by an earlier branch is split into a word and two numbers, so a new
    // single-word action needs its branch before that last one.
    text += R"(_walk_frames = [0]
_walk_actors = {}
def _walk_frame(name, x, z):
    actor = _walk_actors.get(name)
    if actor is None:
        return (x, z, 0.0, 1.0)
    p = scenaric.GetPosition(actor)
    f = scenaric.GetLookAt(actor)
    fx, fz = f.x, f.z
    return (p.x + x * fz + z * fx, p.z - x * fx + z * fz, fx, fz)
def _walk(*args):
    _walk_frames[0] += 1
    n = _walk_frames[0]
    spot = WALK.get(n)
    if spot:
        x, z, fx, fz = _walk_frame(spot[0], spot[1], spot[3])
        scenaric.SetPosition(hero, vertex(x, spot[2], z))
        if spot[0]:
            hx, hz = spot[4] * fz + spot[5] * fx, -spot[4] * fx + spot[5] * fz
        else:
            hx, hz = spot[4], spot[5]
        scenaric.SetOrientation(hero, vertex(hx, 0.0, hz))
    action = WALK_DO.get(n)
    if action == 'open':
        door.requestBehaviourFromScenaric(0, 'open')
    elif action == 'wreck':
        # The tank destroyed where it stands: its hull stays, a wreck.
        scenaric.SetHitPoints(_walk_actors['TANK'], 0)
    elif action == 'shots':
        # Soldiers by the wreck: one fallen between the hero and its rear, one alive beyond it.
        for name, x, z, alive in SHOT_SOLDIERS:
            tx, tz, fx, fz = _walk_frame('TANK', x, z)
            made = guard(name, vertex(tx, 0.0, tz), vertex(-fx, 0.0, -fz), None)
            if not alive:
                # Laid down as a level script lays a soldier shot dead.
                scenaric.SetHitPoints(made, 0)
                skills.PnjMAPSetState(made, map_states.Death1)
    elif action == 'shots_end':
        for name, x, z, alive in SHOT_SOLDIERS:
            made = actors.pop(name, None)
            if made is not None:
                scenaric.DeleteActor(made)
    elif action == 'drive':
        skills.PnjSetMoveTarget(_walk_actors['TANK'], vertex(TANK_DRIVE[0], 0.0, TANK_DRIVE[1]), 0)
        skills.PnjMAPSetState(_walk_actors['TANK'], 67)
    elif action:
        # Toward a point of the tank's own frame: turned on the spot to face it, or driven to it.
        word, x, z = action.split()
        tx, tz, fx, fz = _walk_frame('TANK', float(x), float(z))
        skills.PnjSetMoveTarget(_walk_actors['TANK'], vertex(tx, 0.0, tz), 0)
        skills.PnjMAPSetState(_walk_actors['TANK'], 58 if word == 'turn' else 67)
)";
    // Python looks globals up when a function runs, so these may follow the functions that use
    // them. Sharing the level's actors lets _walk find its tank by name.
    if (run.level->random)
    {
        char soldiers[200];
        std::snprintf(soldiers, sizeof soldiers, "SHOT_SOLDIERS = (('SHOT_FALLEN', %.1f, %.1f, 0), ('SHOT_GUARD', %.1f, %.1f, 1))\n",
                      double(kShotFallen[0]), double(kShotFallen[1]), double(kShotGuard[0]), double(kShotGuard[1]));
        text += "_walk_actors = actors\n";
        text += soldiers;
    }
    // The old functions are kept under new names first, or the wrappers would call themselves. The
    // tank is noted as it is made, since the actions look it up by name.
    if (run.level->sectors)
        text += R"(_walk_tank = tank
def tank(name, at):
    made = _walk_tank(name, at)
    _walk_actors[name] = made
    return made
_walk_soldier = soldier
def soldier(name, at):
    made = _walk_soldier(name, at)
    scenaric.RemoveEventActor(made, event.see)
    return made
)";
    // This def is left open: the indented lines added below belong to its body, so nothing
    // unindented may come between. The level's own begin runs first.
    text += R"(_walk_begin = begin
def begin(*args):
    _walk_begin(*args)
)";
    if (!run.level->sectors && !run.level->random)
        text += R"(    for guard in guards:
        scenaric.RemoveEventActor(guard, event.see)
        scenaric.RemoveEventActor(guard, event.sound)
)";
    text += "    scenaric.AddEventActor(hero, event.timer4, 0, _walk, 0)\n";
    return text + run.script;
}

} // namespace e2etest::walker
