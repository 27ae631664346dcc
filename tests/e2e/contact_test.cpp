// The hero against the level's faces and the bodies in it, played through the game's own keys and
// mouse at the real frame step and at the drives' step and judged by where he stands each frame:
// pushed into a face at a slant he slides along it (also after running up to it head-on), pushed
// head-on he stands still, past a crate's corner he goes round it, never on the spot, never
// shaking, never inside a solid or a body; a body the level script makes, moves or swings over him
// puts him out of it, and a knee-high one stops him and a guard, who stops at his body too; and the
// test sectors' tank, driven and turned by the level script, stops him at its hull on every side as
// its own drive and turn stop at him.
#include "e2e_fixture.h"
#include "testsectors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

namespace e2etest
{
namespace
{

// ---- What the frame trace says ------------------------------------------------------------------

/// A body in one stage frame: where its node stands and its right vector (x, z).
struct Pose
{
    float at[3] = {};
    float right[2] = {1.0f, 0.0f};
};

/// One stage frame of the first entry: the hero with his state, every other actor, the camera.
struct StageFrame
{
    long since = 0;
    Pose hero;
    int state = 0;
    std::map<std::string, Pose> actors;
    float camera[3] = {};
};

bool ReadPose(const std::string& text, Pose* pose)
{
    return std::sscanf(text.c_str(), "at %f %f %f facing %f %f", &pose->at[0], &pose->at[1], &pose->at[2],
                       &pose->right[0], &pose->right[1]) == 5;
}

std::vector<StageFrame> StageFrames(const std::string& trace)
{
    std::vector<StageFrame> frames;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
    {
        StageFrame f;
        long entry = 0;
        if (std::sscanf(line.c_str(), "frame %*d entry %ld +%ld", &entry, &f.since) != 2 || entry != 1)
            continue;
        bool hero = false;
        for (size_t at = line.find(" | "); at != std::string::npos;)
        {
            const size_t next = line.find(" | ", at + 3);
            const std::string part = line.substr(at + 3, next == std::string::npos ? std::string::npos : next - at - 3);
            at = next;
            char name[64] = {};
            int used = 0;
            if (std::sscanf(part.c_str(), "hero %63s %n", name, &used) == 1 && ReadPose(part.substr(used), &f.hero))
            {
                hero = true;
                if (const size_t state = part.find(" state "); state != std::string::npos)
                    f.state = std::atoi(part.c_str() + state + 7);
            }
            else if (std::sscanf(part.c_str(), "actor %63s %n", name, &used) == 1)
            {
                Pose pose;
                if (ReadPose(part.substr(used), &pose))
                    f.actors[name] = pose;
            }
            else if (part.rfind("camera ", 0) == 0)
                std::sscanf(part.c_str(), "camera %f %f %f", &f.camera[0], &f.camera[1], &f.camera[2]);
        }
        if (hero)
            frames.push_back(f);
    }
    return frames;
}

// ---- Solids ----------------------------------------------------------------------------------

/// A solid as an upright box: its middle and half sizes along its own axes (x along right), its
/// right vector, and its top.
struct Box
{
    const char* what;
    float middle[2];
    float half[2];
    float right[2];
    float top;
};

/// How far from a box the middle of the hero's body stays (his movement sphere, 35 round a point
/// 90 above his feet): its radius, less where the top lies below the sphere's middle.
float Reach(const Box& box, float feet)
{
    const float below = feet + 90.0f - box.top;
    return below <= 0.0f ? 35.0f : below >= 35.0f ? 0.0f : std::sqrt(35.0f * 35.0f - below * below);
}

/// The horizontal distance from the point to the box; negative inside it.
float Outside(const Box& box, float x, float z)
{
    const float dx = x - box.middle[0], dz = z - box.middle[1];
    const float u = std::fabs(dx * box.right[0] + dz * box.right[1]) - box.half[0];
    const float v = std::fabs(-dx * box.right[1] + dz * box.right[0]) - box.half[1];
    if (u <= 0.0f && v <= 0.0f)
        return std::max(u, v);
    return std::hypot(std::max(u, 0.0f), std::max(v, 0.0f));
}

Box Axis(const char* what, float x0, float z0, float x1, float z1, float top)
{
    return {what, {(x0 + x1) / 2, (z0 + z1) / 2}, {(x1 - x0) / 2, (z1 - z0) / 2}, {1, 0}, top};
}

/// The yard's solids as the content tool lays them out (walls, the building, the ladder, both
/// crates, the low wall); the door's leaf is judged where the frame puts it.
const Box kYard[] = {
    Axis("the yard's north wall", -1200, 1180, 1200, 1200, 300),
    Axis("the yard's south wall", -1200, -1200, 1200, -1180, 300),
    Axis("the yard's east wall", 1180, -1200, 1200, 1200, 300),
    Axis("the yard's west wall", -1200, -1200, -1180, 1200, 300),
    Axis("the building's south wall west of the door", -400, 200, -60, 220, 350),
    Axis("the building's south wall east of the door", 60, 200, 400, 220, 350),
    Axis("the building's north wall", -400, 780, 400, 800, 350),
    Axis("the building's west wall", -400, 200, -380, 800, 350),
    Axis("the building's east wall", 380, 200, 400, 800, 350),
    Axis("the ladder", 400, 450, 410, 510, 370),
    Axis("the west crate", -300, -250, -220, -170, 80),
    Axis("the east crate", 220, -200, 300, -120, 80),
    Axis("the low wall", 500, -50, 740, -30, 60),
};

// ---- Pushes ----------------------------------------------------------------------------------

/// What a push must show.
enum class Expect
{
    kSlides, ///< along the face, the given way, at least the given distance
    kStands, ///< head-on: once at the face, still to the end
};

/// One push: where the level script puts the hero (facing north, the view looking north), how far
/// the mouse turns the view first (counts; turned back after), the keys held (the late key joins
/// once he runs at the face), and what it must show.
struct Push
{
    const char* what;
    float x, z;
    int mouse;
    const char* keys;
    const char* late;
    Expect expect;
    float way[2];          ///< the slide's direction
    float least;           ///< the slide's least travel that way while held
    const char* taps = ""; ///< keys tapped first, a tenth of a second apart (C to crouch, C again to stand)
    float keysAt = 0.3f;   ///< seconds after he is put there that the keys go down
};

/// The view looks north (+z): W pushes north, A to the screen's left (+x), D to its right (-x);
/// 25 counts of the mouse turn the view 15 degrees right, 51 30 degrees.
const Push kPushes[] = {
    {"along the building's front west of the door, W and A held", -200, 50, 0, "W+A", "", Expect::kSlides, {1, 0}, 120},
    {"along the building's front to its corner and round it, W and D held",
     -250,
     50,
     0,
     "W+D",
     "",
     Expect::kSlides,
     {-1, 0},
     220},
    {"run up to the building's front west of the door, then A", -300, 30, 0, "W", "A", Expect::kSlides, {1, 0}, 90},
    {"run up to the building's front east of the door, then D", 300, 30, 0, "W", "D", Expect::kSlides, {-1, 0}, 90},
    {"head-on at the building's front", -250, 40, 0, "W", "", Expect::kStands, {0, 0}, 0},
    {"head-on at the east crate, his middle past its corner", 305, -330, 0, "W", "", Expect::kSlides, {0, 1}, 150},
    {"head-on at the west crate, his middle past its corner", -305, -330, 0, "W", "", Expect::kSlides, {0, 1}, 150},
    {"along the low wall, W and A held", 560, -200, 0, "W+A", "", Expect::kSlides, {1, 0}, 100},
    {"at the yard's north wall 15 degrees from head-on", 600, 1000, 25, "W", "", Expect::kSlides, {-1, 0}, 40},
    {"at the yard's north wall 30 degrees from head-on", 300, 1000, -51, "W", "", Expect::kSlides, {1, 0}, 80},
    {"at the yard's east wall 60 degrees from head-on", 1000, -800, 25, "W+A", "", Expect::kSlides, {0, 1}, 120},
    // Both a second after C (the crouch's stand holds him that long): crouched he walks the way
    // pushed; stood up again by a wall he goes along it.
    {"crouched in the open, D held", -700, -600, 0, "D", "", Expect::kSlides, {-1, 0}, 40, "C", 1.2f},
    {"stood up again by the yard's north wall, S and D held",
     -744,
     1145,
     -63,
     "S+D",
     "",
     Expect::kSlides,
     {-1, 0},
     150,
     "C",
     1.2f},
};

/// Ticks of the script's timer each push has: put there at the slot's first tick, keys from
/// +0.3 s (or later), the late key from +1 s, all up at +2.45 s.
constexpr int kFirstTick = 4;
constexpr int kSlot = 3;

/// The stage's frame a few frames after the script's timer ticked the tick-th time: a tick of a
/// second of game time takes a frame more than a second's frames (the timer runs out within the
/// frame after).
std::string AtTick(int tick, float seconds, int perSecond)
{
    return "on 6 +" + std::to_string(tick * (perSecond + 1) + int(seconds * float(perSecond))) + " ";
}

/// The drive's lines of a push put there at the tick: the mouse first (turned back at the end), then
/// each key held.
std::string PushLines(const Push& p, int tick, int perSecond)
{
    std::string lines;
    float tapAt = 0.05f;
    for (const char* t = p.taps; *t; ++t)
        if (*t != ' ')
        {
            lines += AtTick(tick, tapAt, perSecond) + "key VK_" + std::string(1, *t) + "\n";
            tapAt += 0.1f;
        }
    if (p.mouse)
        lines += AtTick(tick, 0.15f, perSecond) + "mouse " + std::to_string(p.mouse) + " 0\n" +
                 AtTick(tick, 2.7f, perSecond) + "mouse " + std::to_string(-p.mouse) + " 0\n";
    const std::string keys = p.keys;
    for (size_t plus = 0; plus != std::string::npos;)
    {
        const size_t next = keys.find('+', plus);
        lines += AtTick(tick, p.keysAt, perSecond) + "hold VK_" + keys.substr(plus, next - plus) + " " +
                 std::to_string(int((2.45f - p.keysAt) * float(perSecond))) + "\n";
        plus = next == std::string::npos ? next : next + 1;
    }
    if (*p.late)
        lines += AtTick(tick, 1.0f, perSecond) + "hold VK_" + p.late + " " +
                 std::to_string(int(1.45f * float(perSecond))) + "\n";
    return lines;
}

// ---- Bodies that come over him ---------------------------------------------------------------

/// After the pushes, the level script's bodies at its timer's ticks: a crate made where he
/// stands, then moved on to him; a knee-high crate (50 high) he is pushed at head-on, while a guard
/// walks through its way from its other side; a guard walking at him, then again once his
/// collision distance is 20; the door's leaf, opened meanwhile, swung shut on him standing in the
/// doorway.
constexpr int kFirstBodyTick = kFirstTick + kSlot * int(std::size(kPushes));
constexpr int kCrateMade = kFirstBodyTick + 1, kCrateMoved = kFirstBodyTick + 2, kKneeHigh = kFirstBodyTick + 3,
              kGuardAtHim = kFirstBodyTick + 6, kGuardAtHimNear = kFirstBodyTick + 10, kInTheDoorway = kFirstBodyTick + 14,
              kDoorShuts = kFirstBodyTick + 15, kLastBodyTick = kFirstBodyTick + 17;
/// The crate (80 each way) and the knee-high crate (200 wide, 40 deep, 50 high) as the script
/// gives them: upright boxes about their node.
constexpr float kCrateHalf[2] = {40.0f, 40.0f}, kKneeHalf[2] = {100.0f, 20.0f};
constexpr float kKneeAt[2] = {-700.0f, -150.0f};
/// Where the hero stands for the knee-high crate, pushed north at it.
constexpr float kKneeRunUp[2] = {-700.0f, -260.0f};

std::string BodyScript()
{
    const auto at = [](int tick) { return "    if n == " + std::to_string(tick) + ":\n"; };
    return "CRATE = [(1, (80.0, 80.0, 80.0), None, (0.0, 40.0, 0.0), 0, 0)]\n"
           "KNEE = [(1, (200.0, 50.0, 40.0), None, (0.0, 25.0, 0.0), 0, 0)]\n"
           "_made = {}\n"
           "def _body(name, at, items):\n"
           "    b = Actor(name)\n"
           "    scenaric.CreateActor(b, actors_type.TsDummyActor)\n"
           "    scenaric.SetPosition(b, at)\n"
           "    scenaric.LoadMoveCollisionSet(b, items)\n"
           "    _made[name] = b\n"
           "def _put(x, z):\n"
           "    scenaric.SetPosition(hero, vertex(x, 0.0, z))\n"
           "    scenaric.SetOrientation(hero, vertex(0.0, 0.0, 1.0))\n"
           "def _walk(guard, x0, z0, x1, z1):\n"
           "    scenaric.SetPosition(guard, vertex(x0, 0.0, z0))\n"
           "    skills.PnjSetMoveTarget(guard, vertex(x1, 0.0, z1), target_path.NoAstar)\n"
           "    skills.PnjMAPSetState(guard, map_states.Walk)\n"
           "def _bodies(n):\n" +
           at(kFirstBodyTick) + "        _put(-700.0, -400.0)\n" + "        skills.MoveDof(door, 2)\n" + at(kCrateMade) +
           "        _body('CRATE1', vertex(-690.0, 0.0, -400.0), CRATE)\n" + at(kCrateMoved) +
           "        scenaric.SetPosition(_made['CRATE1'], hero)\n" + at(kKneeHigh) +
           "        scenaric.SetPosition(_made['CRATE1'], vertex(900.0, 0.0, -900.0))\n" + "        _put(" +
           std::to_string(kKneeRunUp[0]) + ", " + std::to_string(kKneeRunUp[1]) + ")\n" + "        _body('KNEE', vertex(" +
           std::to_string(kKneeAt[0]) + ", 0.0, " + std::to_string(kKneeAt[1]) +
           "), KNEE)\n"
           "        _walk(guards[1], -620.0, 0.0, -620.0, -400.0)\n" +
           at(kGuardAtHim) +
           "        _put(-700.0, -600.0)\n"
           "        _walk(guards[0], -700.0, -850.0, -700.0, -300.0)\n" +
           at(kGuardAtHimNear) +
           "        scenaric.SetActorToActorCollDistance(hero, 20.0)\n"
           "        _walk(guards[0], -690.0, -420.0, -690.0, -950.0)\n" +
           at(kInTheDoorway) + "        _put(0.0, 210.0)\n" + at(kDoorShuts) + "        skills.MoveDof(door, 3)\n";
}

/// Taken on to the level script: the guards stand aside, seeing nothing; the hero's timer (a tick a
/// second of game time) puts him at each push's place, facing north, then plays the bodies' steps.
std::string PushScript()
{
    std::string spots = "PUSHES = {";
    for (size_t i = 0; i < std::size(kPushes); ++i)
        spots += std::to_string(kFirstTick + kSlot * int(i)) + ": (" + std::to_string(kPushes[i].x) + ", " +
                 std::to_string(kPushes[i].z) + "), ";
    return "\n" + spots + "}\n" + BodyScript() +
           "_push_ticks = []\n"
           "def _push(*args):\n"
           "    _push_ticks.append(1)\n"
           "    _bodies(len(_push_ticks))\n"
           "    spot = PUSHES.get(len(_push_ticks))\n"
           "    if spot:\n"
           "        scenaric.SetPosition(hero, vertex(spot[0], 0.0, spot[1]))\n"
           "        scenaric.SetOrientation(hero, vertex(0.0, 0.0, 1.0))\n"
           "_push_begin = begin\n"
           "def begin(*args):\n"
           "    _push_begin(*args)\n"
           "    for i, guard in enumerate(guards):\n"
           "        scenaric.RemoveEventActor(guard, event.see)\n"
           "        guard.enemy = hero\n"
           "        scenaric.SetPosition(guard, vertex(-1000.0, 0.0, -1000.0 + 200.0 * i))\n"
           "    scenaric.AddEventActor(hero, event.timer4, 0, _push, 1.0)\n";
}

/// The drive: to the stage at the frame step given (frames of game time a second: 60 at 1/60 s,
/// 15 at the drives' quarter second), the console's god mode, then each push's mouse and keys.
std::string PushDrive(const fs::path& folder, int perSecond)
{
    const std::string name = folder.filename().string();
    const long bound = (perSecond == 60 ? 560 : 200) + long((kLastBodyTick + 1) * (perSecond + 1));
    std::string drive = std::string("step ") + (perSecond == 60 ? "166667" : "2500000") + "\nbound " +
                        std::to_string(bound) + "\ntrace " + (folder.parent_path() / (name + ".trace")).string() +
                        "\nframetrace " + (folder.parent_path() / (name + ".frames")).string() + "\n" +
                        (perSecond == 60 ? kKeysToTheStageAtFrameStep : kKeysToTheStage) + "on 6 +2 command God\n";
    for (size_t i = 0; i < std::size(kPushes); ++i)
        drive += PushLines(kPushes[i], kFirstTick + kSlot * int(i), perSecond);
    // At the knee-high crate he is pushed north, head-on.
    drive += AtTick(kKneeHigh, 0.3f, perSecond) + "hold VK_W " + std::to_string(int(2.2f * float(perSecond))) + "\n";
    return drive;
}

/// The frames of each push: from the one the level script put him there (a jump from where he
/// was) to the last before the next.
std::vector<std::pair<size_t, size_t>> PushSpans(const std::vector<StageFrame>& frames, const Push* pushes,
                                                 size_t count)
{
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t k = 1; k < frames.size() && spans.size() < count; ++k)
    {
        const float* at = frames[k].hero.at;
        const float* was = frames[k - 1].hero.at;
        const Push& p = pushes[spans.size()];
        if (std::hypot(at[0] - was[0], at[2] - was[2]) > 30.0f && std::hypot(at[0] - p.x, at[2] - p.z) < 15.0f)
        {
            if (!spans.empty())
                spans.back().second = k;
            spans.push_back({k, frames.size()});
        }
    }
    return spans;
}

/// Why the frames of a push break what a player expects of it, or "".
std::string PushFault(const Push& p, const std::vector<StageFrame>& frames, size_t from, size_t to, int perSecond)
{
    char text[256];
    // While his keys are held: from a frame after they go down to 2.3 s after he is put there.
    const long first = frames[from].since;
    const long heldFrom = first + long(p.keysAt * float(perSecond)) + 2, heldTo = first + long(2.3f * float(perSecond));
    const StageFrame* start = nullptr;
    const StageFrame* end = nullptr;
    long still = 0, longestStill = 0;
    int shakes = 0;
    float previous[2] = {0, 0};
    bool moved = false;
    for (size_t k = from + 1; k < to; ++k)
    {
        const StageFrame& f = frames[k];
        if (f.since < heldFrom || f.since > heldTo)
            continue;
        start = start ? start : &frames[k - 1];
        end = &f;
        const float step[2] = {f.hero.at[0] - frames[k - 1].hero.at[0], f.hero.at[2] - frames[k - 1].hero.at[2]};
        const float length = std::hypot(step[0], step[1]);
        // Running (2) or walking crouched (4) without going anywhere.
        still = (f.state == 2 || f.state == 4) && length < 0.05f ? still + 1 : 0;
        longestStill = std::max(longestStill, still);
        // Back and forth by more than half a unit from one frame to the next.
        const float was = std::hypot(previous[0], previous[1]);
        if (moved && length > 0.5f && was > 0.5f &&
            step[0] * previous[0] + step[1] * previous[1] < -0.2f * length * was)
            ++shakes;
        if (length > 0.05f)
        {
            previous[0] = step[0], previous[1] = step[1];
            moved = true;
        }
    }
    if (!start || !end)
        return "no frame traced while the keys were held";
    if (shakes)
    {
        std::snprintf(text, sizeof text, "he shook back and forth %d times", shakes);
        return text;
    }
    if (p.expect == Expect::kStands)
    {
        // Up against the face he stands still: no creeping back, no jumping in.
        float low[2] = {1e9f, 1e9f}, high[2] = {-1e9f, -1e9f};
        for (size_t k = from; k < to; ++k)
            if (frames[k].since >= first + long(1.2f * float(perSecond)) && frames[k].since <= heldTo)
                for (int axis = 0; axis < 2; ++axis)
                {
                    low[axis] = std::min(low[axis], frames[k].hero.at[axis * 2]);
                    high[axis] = std::max(high[axis], frames[k].hero.at[axis * 2]);
                }
        if (high[0] - low[0] > 0.2f || high[1] - low[1] > 0.2f)
        {
            std::snprintf(text, sizeof text, "against the face he went between %.2f %.2f and %.2f %.2f", low[0], low[1],
                          high[0], high[1]);
            return text;
        }
        return "";
    }
    const float travel =
        (end->hero.at[0] - start->hero.at[0]) * p.way[0] + (end->hero.at[2] - start->hero.at[2]) * p.way[1];
    if (travel < p.least || float(longestStill) > 0.25f * float(perSecond))
    {
        std::snprintf(text, sizeof text,
                      "he went %.1f units along the face (at least %.0f wanted) and ran on the spot for %ld frames, "
                      "from %.1f %.1f to %.1f %.1f",
                      travel, p.least, longestStill, start->hero.at[0], start->hero.at[2], end->hero.at[0],
                      end->hero.at[2]);
        return text;
    }
    return "";
}

/// Where the hero's body went into a solid of the list, or "": the first such frame.
std::string InsideFault(const std::vector<StageFrame>& frames, const std::vector<Box>& solids)
{
    for (const StageFrame& f : frames)
        for (const Box& box : solids)
        {
            const float reach = Reach(box, f.hero.at[1]);
            const float outside = Outside(box, f.hero.at[0], f.hero.at[2]);
            if (reach > 0.0f && outside < reach - 0.75f)
            {
                char text[192];
                std::snprintf(text, sizeof text, "frame +%ld: his body %.1f into %s, at %.1f %.1f %.1f", f.since,
                              reach - outside, box.what, f.hero.at[0], f.hero.at[1], f.hero.at[2]);
                return text;
            }
        }
    return "";
}

/// The door's leaf in a frame: from its hinge (its node) along its right vector, 120 long, 10 thick.
Box Leaf(const Pose& door)
{
    return {"the door's leaf",
            {door.at[0] + door.right[0] * 60.0f, door.at[2] + door.right[1] * 60.0f},
            {60.0f, 5.0f},
            {door.right[0], door.right[1]},
            door.at[1] + 228.0f};
}

/// An upright box the script made, about its node's place.
Box Made(const char* what, const Pose& at, const float half[2])
{
    return {what, {at.at[0], at.at[2]}, {half[0], half[1]}, {1.0f, 0.0f}, at.at[1] + 80.0f};
}

/// Why the bodies' steps break what a player expects, or "": his body (a column 35 round him from
/// his feet to his head) in a body the script made or moved on to him, or in the door's leaf as it
/// swings; a guard's body in the knee-high crate or in the hero's (35 round each, the hero's 20
/// once the script gave him that distance); a body that never came up to what it met. The first
/// frame of each.
std::string BodyFault(const std::vector<StageFrame>& frames, int perSecond)
{
    const auto since = [&](int tick) { return long(tick) * long(perSecond + 1); };
    std::map<std::string, std::string> faults;
    const auto note = [&](const std::string& what, long frame, float depth, float x, float z)
    {
        if (faults.count(what))
            return;
        char text[192];
        std::snprintf(text, sizeof text, "%s, frame +%ld: %.1f in, at %.1f %.1f", what.c_str(), frame, depth, x, z);
        faults[what] = text;
    };
    float kneeNearest = 1e9f, guardNearest[2] = {1e9f, 1e9f};
    for (const StageFrame& f : frames)
    {
        std::vector<Box> bodies;
        if (f.actors.count("DOOR01"))
            bodies.push_back(Leaf(f.actors.at("DOOR01")));
        if (f.actors.count("CRATE1"))
            bodies.push_back(Made(f.since < since(kCrateMoved) ? "the crate made where he stood"
                                                                : "the crate moved on to him",
                                  f.actors.at("CRATE1"), kCrateHalf));
        if (f.actors.count("KNEE"))
            bodies.push_back(Made("the knee-high crate", f.actors.at("KNEE"), kKneeHalf));
        for (const Box& b : bodies)
        {
            const float outside = Outside(b, f.hero.at[0], f.hero.at[2]);
            if (outside < 35.0f - 0.75f)
                note(std::string("his body into ") + b.what, f.since, 35.0f - outside, f.hero.at[0], f.hero.at[2]);
            if (b.what == std::string("the knee-high crate") && f.since < since(kGuardAtHim))
                kneeNearest = std::min(kneeNearest, outside);
            if (f.actors.count("GUARD02") && b.what == std::string("the knee-high crate"))
            {
                const Pose& g = f.actors.at("GUARD02");
                if (Outside(b, g.at[0], g.at[2]) < 35.0f - 0.75f)
                    note("the guard's body into the knee-high crate", f.since, 35.0f - Outside(b, g.at[0], g.at[2]),
                         g.at[0], g.at[2]);
            }
        }
        // The guard walked at him: first his body 35 round him, then 20 once the script said so.
        const int phase = f.since >= since(kGuardAtHim) && f.since < since(kGuardAtHimNear)      ? 0
                          : f.since >= since(kGuardAtHimNear) + 2 && f.since < since(kInTheDoorway) ? 1
                                                                                                  : -1;
        if (phase >= 0 && f.actors.count("GUARD01"))
        {
            const Pose& g = f.actors.at("GUARD01");
            const float apart = std::hypot(g.at[0] - f.hero.at[0], g.at[2] - f.hero.at[2]);
            const float least = phase == 0 ? 70.0f : 55.0f;
            guardNearest[phase] = std::min(guardNearest[phase], apart);
            if (apart < least - 1.0f)
                note(phase == 0 ? "the guard's body into his (35 round him)"
                                : "the guard's body into his (of his collision distance 20)",
                     f.since, least - apart, g.at[0], g.at[2]);
        }
    }
    if (kneeNearest > 35.0f + 10.0f)
        faults["knee"] = "he never came up to the knee-high crate";
    if (guardNearest[0] > 70.0f + 15.0f || guardNearest[1] > 55.0f + 15.0f)
    {
        char text[160];
        std::snprintf(text, sizeof text, "the guard never came up to him: no nearer than %.1f, and %.1f once his "
                      "collision distance was 20", guardNearest[0], guardNearest[1]);
        faults["guard"] = text;
    }
    const StageFrame& last = frames.back();
    if (!last.actors.count("DOOR01") || std::fabs(last.actors.at("DOOR01").right[0]) < 0.99f)
        faults["door"] = "the door's leaf did not swing shut";
    std::string all;
    for (const auto& [what, text] : faults)
        all += text + "\n";
    return all;
}

TEST_F(GameRun, PushedIntoAFaceAtASlantTheHeroSlidesAlongItAndHeadOnHeStandsStill)
{
    const int steps[] = {60, 15};
    std::vector<gamerun::Job> jobs;
    for (int perSecond : steps)
    {
        const fs::path folder = Copy("contact-" + std::to_string(perSecond));
        ASSERT_TRUE(AddToLevelScript(folder, PushScript()));
        jobs.push_back({folder.string(), PushDrive(folder, perSecond), ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    const std::vector<Box> solids(std::begin(kYard), std::end(kYard));
    for (size_t r = 0; r < jobs.size(); ++r)
    {
        const int perSecond = steps[r];
        SCOPED_TRACE(perSecond == 60 ? "at the frame step" : "at the drives' step");
        ASSERT_EQ(results[r].signal, 0) << results[r].err;
        EXPECT_EQ(results[r].exitCode, 0) << results[r].err;
        EXPECT_EQ(gamerun::SanitizerReport(results[r].err), "");
        const fs::path folder = jobs[r].folder;
        const std::vector<StageFrame> frames =
            StageFrames(gamerun::ReadFile((gRoot / (folder.filename().string() + ".frames")).string()));
        const std::vector<std::pair<size_t, size_t>> spans = PushSpans(frames, kPushes, std::size(kPushes));
        ASSERT_EQ(spans.size(), std::size(kPushes)) << "the hero was not put at every push's place";
        for (size_t i = 0; i < spans.size(); ++i)
            EXPECT_EQ(PushFault(kPushes[i], frames, spans[i].first, spans[i].second, perSecond), "") << kPushes[i].what;
        EXPECT_EQ(InsideFault(frames, solids), "");
        EXPECT_EQ(BodyFault(frames, perSecond), "");
        fs::remove_all(folder);
    }
}

// ---- The driven tank ---------------------------------------------------------------------------------

/// Where the level script drives the test sectors' tank (from where it stands, facing north), and
/// then the point it turns in place to face (west): it ends across the yard's south-east, its long
/// sides facing north and south.
constexpr float kTankGoal[2] = {740.0f, -500.0f};
constexpr float kTankFaces[2] = {0.0f, -500.0f};
/// The hull the level script gives it (its movement set): a box 380 wide, 150 high, 640 long.
constexpr float kHull[3] = {190.0f, 150.0f, 320.0f};

/// The game seconds of the tank's run: the hero stands in its way as it drives, a soldier beside
/// its way; he is put aside and it drives again to its goal; there it turns to face west with the
/// hero where its hull's back end sweeps, and stops at him; he is put aside and it turns again;
/// then he pushes at it from each side.
constexpr int kInTheWay = 3, kDrive = 4, kAside = 11, kDriveAgain = 12, kTurn = 20, kTurnAgain = 23,
              kFirstPush = 27;
constexpr float kInTheWayAt[2] = {813.0f, -150.0f};
/// Beside the tank's way, 300 from its line, listed after the hero.
constexpr float kBesideTheWay[2] = {1107.0f, -212.0f};
/// Where its turn's sweep meets him: clear of the hull as it arrives facing south, inside it once
/// it faces west.
constexpr float kInTheSweep[2] = {1000.0f, -500.0f};

const Push kTankPushes[] = {
    {"head-on at its north side", 740, -100, 0, "S", "", Expect::kStands, {0, 0}, 0},
    {"head-on at its south side", 650, -900, 0, "W", "", Expect::kStands, {0, 0}, 0},
    {"head-on at its west end", 250, -450, 0, "A", "", Expect::kStands, {0, 0}, 0},
    {"head-on at its east end", 1120, -550, 0, "D", "", Expect::kStands, {0, 0}, 0},
    {"along its north side, S and A held", 500, -150, 0, "S+A", "", Expect::kSlides, {1, 0}, 100},
    // The fence (x -1100 to -700, z 800 to 810), 10 thick: along its north face at 30 degrees from
    // head-on he slides to its end, rounds it and goes on.
    {"along the fence's north face past its end, S held 30 degrees off head-on",
     -850,
     870,
     51,
     "S",
     "",
     Expect::kSlides,
     {1, 0},
     200},
};

std::string TankScript()
{
    std::string spots = "SPOTS = {" + std::to_string(kInTheWay) + ": (" + std::to_string(kInTheWayAt[0]) + ", " +
                        std::to_string(kInTheWayAt[1]) + "), " + std::to_string(kAside) + ": (300.0, 0.0), " +
                        std::to_string(kTurn) + ": (" + std::to_string(kInTheSweep[0]) + ", " +
                        std::to_string(kInTheSweep[1]) + "), " + std::to_string(kTurnAgain) + ": (300.0, 0.0), ";
    for (size_t i = 0; i < std::size(kTankPushes); ++i)
        spots += std::to_string(kFirstPush + kSlot * int(i)) + ": (" + std::to_string(kTankPushes[i].x) + ", " +
                 std::to_string(kTankPushes[i].z) + "), ";
    const auto point = [](const float p[2])
    { return "vertex(" + std::to_string(p[0]) + ", 0.0, " + std::to_string(p[1]) + ")"; };
    return "\n" + spots +
           "}\n"
           "_soldier = soldier\n"
           "_aside = []\n"
           "def soldier(name, at):\n"
           "    # Every soldier stands aside, seeing nothing and going nowhere.\n"
           "    s = _soldier(name, at)\n"
           "    s.enemy = 1\n"
           "    s.go = lambda goal: None\n"
           "    scenaric.RemoveEventActor(s, event.see)\n"
           "    scenaric.SetPosition(s, vertex(-1000.0, 0.0, -1000.0 + 150.0 * len(_aside)))\n"
           "    _aside.append(s)\n"
           "    return s\n"
           "_tank = tank\n"
           "_tanks = []\n"
           "def tank(*args):\n"
           "    t = _tank(*args)\n"
           "    _tanks.append(t)\n"
           "    return t\n"
           "_run_ticks = []\n"
           "def _run(*args):\n"
           "    _run_ticks.append(1)\n"
           "    n = len(_run_ticks)\n"
           "    if n in (" +
           std::to_string(kDrive) + ", " + std::to_string(kDriveAgain) +
           "):\n"
           "        skills.PnjSetMoveTarget(_tanks[0], " +
           point(kTankGoal) +
           ", target_path.NoAstar)\n"
           "        skills.PnjMAPSetState(_tanks[0], 67)\n"
           "    if n == " +
           std::to_string(kInTheWay) +
           ":\n"
           "        scenaric.SetPosition(_aside[0], " +
           point(kBesideTheWay) +
           ")\n"
           "    if n in (" +
           std::to_string(kTurn) + ", " + std::to_string(kTurnAgain) +
           "):\n"
           "        skills.PnjSetMoveTarget(_tanks[0], " +
           point(kTankFaces) +
           ", target_path.NoAstar)\n"
           "        skills.PnjMAPSetState(_tanks[0], 58)\n"
           "    spot = SPOTS.get(n)\n"
           "    if spot:\n"
           "        scenaric.SetPosition(hero, vertex(spot[0], 0.0, spot[1]))\n"
           "        scenaric.SetOrientation(hero, vertex(0.0, 0.0, 1.0))\n"
           "_run_begin = begin\n"
           "def begin(*args):\n"
           "    _run_begin(*args)\n"
           "    scenaric.AddEventActor(hero, event.timer4, 0, _run, 1.0)\n";
}

std::string TankDrive(const fs::path& folder, int perSecond)
{
    const std::string name = folder.filename().string();
    const long bound =
        (perSecond == 60 ? 560 : 200) + long((kFirstPush + kSlot * std::size(kTankPushes) + 1) * (perSecond + 1));
    std::string drive = std::string("step ") + (perSecond == 60 ? "166667" : "2500000") + "\nbound " +
                        std::to_string(bound) + "\ntrace " + (folder.parent_path() / (name + ".trace")).string() +
                        "\nframetrace " + (folder.parent_path() / (name + ".frames")).string() + "\n" +
                        (perSecond == 60 ? kKeysToTheStageAtFrameStep : kKeysToTheStage) + "on 6 +2 command God\n";
    for (size_t i = 0; i < std::size(kTankPushes); ++i)
        drive += PushLines(kTankPushes[i], kFirstPush + kSlot * int(i), perSecond);
    return drive;
}

/// The tank's hull in a frame, from where its node stands and which way it faces.
Box Hull(const Pose& tank)
{
    return {"the tank's hull",
            {tank.at[0], tank.at[2]},
            {kHull[0], kHull[2]},
            {tank.right[0], tank.right[1]},
            tank.at[1] + kHull[1]};
}

TEST_F(GameRun, ATankTheLevelScriptDroveAndTurnedStopsTheHeroAtItsHullOnEverySide)
{
    const int steps[] = {60, 15};
    std::vector<gamerun::Job> jobs;
    for (int perSecond : steps)
    {
        const fs::path folder = Copy("tank-contact-" + std::to_string(perSecond));
        ASSERT_EQ(ContentWriteTestSectors(folder.string()), "");
        ASSERT_TRUE(AddToLevelScript(folder, TankScript()));
        jobs.push_back({folder.string(), TankDrive(folder, perSecond), ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);
    for (size_t r = 0; r < jobs.size(); ++r)
    {
        const int perSecond = steps[r];
        SCOPED_TRACE(perSecond == 60 ? "at the frame step" : "at the drives' step");
        ASSERT_EQ(results[r].signal, 0) << results[r].err;
        EXPECT_EQ(results[r].exitCode, 0) << results[r].err;
        EXPECT_EQ(gamerun::SanitizerReport(results[r].err), "");
        const fs::path folder = jobs[r].folder;
        const std::vector<StageFrame> frames =
            StageFrames(gamerun::ReadFile((gRoot / (folder.filename().string() + ".frames")).string()));
        ASSERT_FALSE(frames.empty());
        ASSERT_TRUE(frames.back().actors.count("TANK"));

        // It drove to its goal and turned there to face west.
        const Pose& last = frames.back().actors.at("TANK");
        EXPECT_NEAR(last.at[0], kTankGoal[0], 25.0f);
        EXPECT_NEAR(last.at[2], kTankGoal[1], 25.0f);
        EXPECT_NEAR(std::fabs(last.right[1]), 1.0f, 0.02f) << "not turned across the yard";

        // Never is his body in the hull, nor the camera, driving or standing; standing in its way he
        // stops it at him.
        float nearest = 1e9f;
        std::string inside;
        for (const StageFrame& f : frames)
        {
            if (!f.actors.count("TANK"))
                continue;
            const Box hull = Hull(f.actors.at("TANK"));
            const float body = Outside(hull, f.hero.at[0], f.hero.at[2]);
            if (body < 35.0f - 0.75f && inside.empty())
                inside = "frame +" + std::to_string(f.since) + ": his body " + std::to_string(35.0f - body) +
                         " into the hull";
            if (f.camera[1] < hull.top && Outside(hull, f.camera[0], f.camera[2]) < 0.0f && inside.empty())
                inside = "frame +" + std::to_string(f.since) + ": the camera inside the hull";
            if (f.since < kAside * (perSecond + 1))
                nearest = std::min(nearest, body);
        }
        EXPECT_EQ(inside, "");
        EXPECT_EQ(
            InsideFault(frames, {Axis("the fence", kContentTestFenceLow[0], kContentTestFenceLow[2],
                                      kContentTestFenceHigh[0], kContentTestFenceHigh[2], kContentTestFenceHigh[1])}),
            "");
        EXPECT_LT(nearest, 35.0f + 30.0f) << "the tank did not come up to him in its way";

        // Turning where he stood in its sweep, it stopped at him, not yet across the yard.
        bool swept = false;
        for (const StageFrame& f : frames)
            if (f.since == long(kTurnAgain) * long(perSecond + 1) - long(perSecond / 2) && f.actors.count("TANK"))
            {
                swept = true;
                const Pose& tank = f.actors.at("TANK");
                EXPECT_LT(std::fabs(tank.right[1]), 0.98f) << "it turned on through him";
                EXPECT_LT(Outside(Hull(tank), f.hero.at[0], f.hero.at[2]), 35.0f + 25.0f)
                    << "it stopped short of him";
                EXPECT_NEAR(f.hero.at[0], kInTheSweep[0], 1.0f);
                EXPECT_NEAR(f.hero.at[2], kInTheSweep[1], 1.0f);
            }
        EXPECT_TRUE(swept) << "no frame traced before the second turn";

        // Pushed at it from each side he stands at its hull; along it, he slides.
        const std::vector<std::pair<size_t, size_t>> spans = PushSpans(frames, kTankPushes, std::size(kTankPushes));
        ASSERT_EQ(spans.size(), std::size(kTankPushes)) << "the hero was not put at every push's place";
        for (size_t i = 0; i < spans.size(); ++i)
        {
            const auto [from, to] = spans[i];
            EXPECT_EQ(PushFault(kTankPushes[i], frames, from, to, perSecond), "") << kTankPushes[i].what;
            if (kTankPushes[i].expect == Expect::kStands)
            {
                const StageFrame& held = frames[std::min(to - 1, from + size_t(2.2f * float(perSecond)))];
                EXPECT_LT(Outside(Hull(held.actors.at("TANK")), held.hero.at[0], held.hero.at[2]), 35.0f + 10.0f)
                    << kTankPushes[i].what << ": he stopped short of the hull";
            }
        }
        fs::remove_all(folder);
    }
}

} // namespace
} // namespace e2etest
