// The guards' course (guardcourse.h): its stations laid out in a walled yard, a path graph of the
// ground clear of every solid, and the script that walks its patrols and prints their reports.
#include "guardcourse.h"

#include "groundframe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace
{

/// A doorway's width, and how far before and beyond its wall a guard is sent from and to.
constexpr float kDoorway = 90.0f;
constexpr float kAway = 150.0f;
/// Half a wall's thickness.
constexpr float kWallHalf = 10.0f;
/// How far aside of a jamb's edge a leg's line passes at least for him to meet it aslant.
constexpr float kHeadOn = 3.0f;
/// The path graph's cells, and how far their middles keep from every solid.
constexpr int32_t kCell = 10;
constexpr float kGraphMargin = 15.0f;

/// A part of the yard the path graph covers: a station's frame, out to these halves along its x
/// and z.
struct Region
{
    Place frame;
    float halfX = 0.0f, halfZ = 0.0f;
    bool Holds(float x, float z) const
    {
        const P2 p = frame.Local(x, z);
        return std::fabs(p[0]) <= halfX && std::fabs(p[1]) <= halfZ;
    }
};

class CourseMaker
{
public:
    CourseMaker(GuardCourse* course, uint32_t seed) : mCourse(course), mRandom(seed * 2246822519u + 977u) {}

    float U(float from, float to) { return std::uniform_real_distribution<float>(from, to)(mRandom); }
    bool Chance(float p) { return U(0.0f, 1.0f) < p; }

    /// A box of the frame from (x0, z0) to (x1, z1), from low to high.
    void Box(const Place& f, const std::string& what, float x0, float z0, float x1, float z1, float low, float high,
             std::array<uint8_t, 3> rgb = {150, 140, 120})
    {
        LevelShape s;
        s.what = what;
        s.corners = {f.Map(x0, z0), f.Map(x0, z1), f.Map(x1, z1), f.Map(x1, z0)};
        s.low = low;
        s.tops = {high};
        s.texture = "w1l1_wall";
        s.rgb = rgb;
        mCourse->level.shapes.push_back(s);
    }

    /// A wall 600 long and 20 thick along the frame's x, with a doorway of the width about x = 0.
    void Wall(const Place& f, const std::string& what, float width)
    {
        Box(f, what + "'s west part", -300.0f, -kWallHalf, -width / 2.0f, kWallHalf, 0.0f, 250.0f);
        Box(f, what + "'s east part", width / 2.0f, -kWallHalf, 300.0f, kWallHalf, 0.0f, 250.0f);
    }

    GuardPatrol& Patrol(const std::string& what, const std::array<float, 3>& at, float start, bool loops)
    {
        GuardPatrol p;
        p.name = "GUARD" + std::to_string(mCourse->patrols.size() + 1);
        p.what = what;
        p.at = at;
        p.start = start;
        p.loops = loops;
        mCourse->patrols.push_back(p);
        return mCourse->patrols.back();
    }

    /// Whether a straight leg from (a, -away) to (b, +away) of a doorway's frame gets through it: it
    /// crosses the wall's middle inside the doorway, and meets each jamb's edge, if at all, aslant
    /// (he slides round it as the hero is slid). Past the doorway's side he may not get through, nor
    /// where he walks at a jamb's edge head-on (it holds him as it holds the hero): either.
    static Reach Through(float a, float b)
    {
        const float half = kDoorway / 2.0f;
        if (std::fabs(0.5f * (a + b)) > half)
            return Reach::Either;
        const float dx = b - a, dz = 2.0f * kAway, length = std::hypot(dx, dz);
        for (const float x : {-half, half})
            for (const float z : {-kWallHalf, kWallHalf})
                if (std::fabs((x - a) * dz - (z + kAway) * dx) / length < kHeadOn)
                    return Reach::Either;
        return Reach::Must;
    }

    /// A doorway station: a guard sent through it to and fro, from offsets off its axis to offsets
    /// beyond (offsets[0] his post's), straight or by the path graph.
    void Doorway(const Place& f, const std::string& what, const std::vector<float>& offsets, bool graph)
    {
        Wall(f, what, kDoorway);
        Graph(f, 150.0f, kAway + 100.0f);
        GuardPatrol& g = Patrol(std::string("a guard sent ") + (graph ? "by the path graph" : "straight") +
                                    " through " + what,
                                f.At(offsets[0], -kAway), 1.0f + U(0.0f, 2.0f), true);
        for (size_t i = 1; i < offsets.size(); ++i)
        {
            const float side = i % 2 == 1 ? kAway : -kAway;
            g.legs.push_back({f.At(offsets[i], side), graph, graph ? Reach::Must : Through(offsets[i - 1], offsets[i])});
        }
        // And back to his post: through the doorway when his last leg ended beyond it.
        const bool beyond = offsets.size() % 2 == 0;
        g.legs.push_back({g.at, graph, graph || !beyond ? Reach::Must : Through(offsets.back(), offsets[0])});
    }

    /// The path graph covers the station's frame out to these halves.
    void Graph(const Place& f, float halfX, float halfZ) { mRegions.push_back({f, halfX, halfZ}); }

    GuardCourse* mCourse;
    std::mt19937 mRandom;
    std::vector<Region> mRegions;
};

/// The ground and the yard's walls.
void Yard(GuardCourse& course, CourseMaker& make)
{
    const float h = course.level.half;
    // The ground reaches under the walls.
    course.level.shapes.push_back(BoxShape("ground", -h - 20.0f, -h - 20.0f, h + 20.0f, h + 20.0f, -20.0f, 0.0f,
                                           kLevelGroundTexture, {110, 120, 80}));
    const Place yard;
    make.Box(yard, "north wall", -h - 20.0f, h, h + 20.0f, h + 20.0f, 0.0f, 300.0f);
    make.Box(yard, "south wall", -h - 20.0f, -h - 20.0f, h + 20.0f, -h, 0.0f, 300.0f);
    make.Box(yard, "east wall", h, -h, h + 20.0f, h, 0.0f, 300.0f);
    make.Box(yard, "west wall", -h - 20.0f, -h, -h, h, 0.0f, 300.0f);
}

/// The horizontal distance from a point to a convex footprint (0 inside it).
float FootprintDistance(const std::vector<P2>& corners, float x, float z)
{
    bool inside = true;
    float sign = 0.0f, best = 3.4e38f;
    for (size_t i = 0; i < corners.size(); ++i)
    {
        const P2 a = corners[i], b = corners[(i + 1) % corners.size()];
        const float ex = b[0] - a[0], ez = b[1] - a[1];
        const float cross = ex * (z - a[1]) - ez * (x - a[0]);
        if (sign != 0.0f && (cross > 0.0f) != (sign > 0.0f))
            inside = false;
        if (cross != 0.0f)
            sign = cross;
        const float length = ex * ex + ez * ez;
        const float t = length > 0.0f ? std::clamp(((x - a[0]) * ex + (z - a[1]) * ez) / length, 0.0f, 1.0f) : 0.0f;
        best = std::min(best, std::hypot(x - a[0] - ex * t, z - a[1] - ez * t));
    }
    return inside ? 0.0f : best;
}

/// The path graph: the stations' ground in rows of cells, each run of cells whose middles keep the
/// margin from every solid a cell of its own, as a level designer lays a graph round what stands.
/// A doorway's station reaches along its wall less far than the wall: the only way through it is
/// the doorway.
std::vector<NavRect> CourseGraph(const RandomLevel& level, const std::vector<Region>& regions)
{
    std::vector<std::vector<P2>> solids;
    for (const LevelShape& s : level.shapes)
        if (s.what != "ground")
            solids.push_back(s.corners);
    std::vector<NavRect> cells;
    const int32_t h = int32_t(level.half);
    for (int32_t z = -h; z < h; z += kCell)
    {
        int32_t runFrom = 0;
        bool inRun = false;
        for (int32_t x = -h; x <= h; x += kCell)
        {
            const float cx = float(x) + kCell * 0.5f, cz = float(z) + kCell * 0.5f;
            bool free = x + kCell <= h &&
                        std::any_of(regions.begin(), regions.end(), [&](const Region& r) { return r.Holds(cx, cz); });
            for (size_t i = 0; free && i < solids.size(); ++i)
                if (FootprintDistance(solids[i], cx, cz) < kGraphMargin)
                    free = false;
            if (free && !inRun)
                runFrom = x, inRun = true;
            if (!free && inRun)
            {
                cells.push_back({runFrom, z + kCell, x, z});
                inRun = false;
            }
        }
    }
    return cells;
}

std::string Number(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(v));
    return text;
}

std::string Vertex(const std::array<float, 3>& p)
{
    return "vertex(" + Number(p[0]) + ", " + Number(p[1]) + ", " + Number(p[2]) + ")";
}

const char kPatrolScript[] =
    "# The course's patrols: each guard walks his legs in turn as a mission's patrol does, and is\n"
    "# sent on only once his skill reports the leg (he is there, or he cannot get there); each\n"
    "# report is printed.\n"
    "PATROL_ERRORS = (skills.MS_ERROR_MOVE_OUT_ASTAR, skills.MS_ERROR_MOVE_WORLD_COLL,\n"
    "                 skills.MS_ERROR_MOVE_ACTOR_COLL, skills.MS_ERROR_MOVE_NO_PATH)\n"
    "_patrol_frames = [0]\n"
    "class Patrol:\n"
    "    def __init__(self, name, legs, loops):\n"
    "        self.name = name\n"
    "        self.legs = legs\n"
    "        self.loops = loops\n"
    "        self.leg = -1\n"
    "        self.walking = 0\n"
    "    def report(self, what):\n"
    "        p = scenaric.GetPosition(actors[self.name])\n"
    "        print('patrol %s leg %d %s frame %d at %.1f %.1f' % (self.name, self.leg, what, _patrol_frames[0],\n"
    "                                                         p.x, p.z))\n"
    "    def go(self, *args):\n"
    "        g = actors[self.name]\n"
    "        scenaric.RemoveEventActor(g, event.timer3)\n"
    "        if self.leg < 0:\n"
    "            self.next(g)\n"
    "    def tick(self, *args):\n"
    "        g = actors[self.name]\n"
    "        if not self.walking:\n"
    "            return\n"
    "        status = skills.GetSkillStatus(g)\n"
    "        error = skills.GetSkillError(g)\n"
    "        if status & skills.MS_SUCCEEDED:\n"
    "            self.report('reached')\n"
    "        elif status & skills.MS_FAILED and error in PATROL_ERRORS:\n"
    "            self.report('cannot %d' % error)\n"
    "        else:\n"
    "            return\n"
    "        self.next(g)\n"
    "    def next(self, g):\n"
    "        self.walking = 0\n"
    "        if self.leg + 1 >= len(self.legs) and not self.loops:\n"
    "            skills.PnjMAPSetState(g, map_states.Stand)\n"
    "            return\n"
    "        self.leg += 1\n"
    "        point, graph = self.legs[self.leg % len(self.legs)]\n"
    "        skills.PnjSetMoveTarget(g, point, target_path.Astar if graph else target_path.NoAstar)\n"
    "        skills.PnjMAPSetState(g, map_states.Walk)\n"
    "        self.walking = 1\n"
    "        self.report('sent')\n"
    "\n"
    "def _patrol_count(*args):\n"
    "    _patrol_frames[0] += 1\n"
    "\n"
    "_patrol_begin = begin\n"
    "def begin(*args):\n"
    "    _patrol_begin(*args)\n"
    "    counter = Actor('PatrolClock')\n"
    "    scenaric.CreateActor(counter, actors_type.TsDummyActor)\n"
    "    scenaric.AddEventActor(counter, event.timer1, 0, _patrol_count, 0)\n"
    "    for name, at, facing, legs, start, loops in PATROLS:\n"
    "        guard(name, at, facing, None)\n"
    "        p = Patrol(name, legs, loops)\n"
    "        scenaric.AddEventActor(actors[name], event.timer2, 0, p.tick, 0)\n"
    "        scenaric.AddEventActor(actors[name], event.timer3, 0, p.go, start)\n"
    "\n";

std::string PatrolScript(const GuardCourse& course)
{
    std::string text = "\nPATROLS = [\n";
    for (const GuardPatrol& p : course.patrols)
    {
        const std::array<float, 3> first = p.legs.empty() ? p.at : p.legs.front().to;
        const float dx = first[0] - p.at[0], dz = first[2] - p.at[2];
        const float length = std::max(std::hypot(dx, dz), 1e-3f);
        // Appended piece by piece: GCC's -O3 warns falsely (-Wrestrict) on a literal + string chain.
        text += "    ('";
        text += p.name;
        text += "', ";
        text += Vertex(p.at);
        text += ", ";
        text += Vertex({dx / length, 0.0f, dz / length});
        text += ", [";
        for (const GuardLeg& leg : p.legs)
        {
            text += '(';
            text += Vertex(leg.to);
            text += leg.graph ? ", 1), " : ", 0), ";
        }
        text += "], ";
        text += Number(p.start);
        text += p.loops ? ", 1),\n" : ", 0),\n";
    }
    text += "]\n";
    return text + kPatrolScript;
}
} // namespace

GuardCourse GuardCourseOf(uint32_t seed)
{
    GuardCourse course;
    RandomLevel& level = course.level;
    level.seed = seed;
    CourseMaker make(&course, seed);
    Yard(course, make);
    const bool found = seed == 0;
    const auto angle = [&] { return found ? 37.0f : make.U(0.0f, 180.0f); };
    // Doorways a guard is sent through, straight and by the path graph: from 54 off the axis (past
    // the doorway's half width) to its middle beyond, and back; on the other seeds from offsets
    // drawn up to a little past the half width.
    const float rows[4][2] = {{-1050.0f, 1000.0f}, {-350.0f, 1000.0f}, {350.0f, 1050.0f}, {1050.0f, 1050.0f}};
    for (int i = 0; i < 4; ++i)
    {
        std::vector<float> offsets;
        if (found)
            offsets = {54.0f, 0.0f, 54.0f, -54.0f, 0.0f, -54.0f};
        else
            for (int k = 0; k < 6; ++k)
                offsets.push_back(make.Chance(0.2f) ? (make.Chance(0.5f) ? -54.0f : 54.0f) : make.U(-45.0f, 45.0f));
        make.Doorway({{rows[i][0], rows[i][1]}, angle()}, "doorway " + std::to_string(i + 1), offsets,
                     found ? i % 2 == 1 : make.Chance(0.5f));
    }
    // Two patrols that cross at a doorway: one through it, one across its mouth.
    {
        const Place f = {{-1100.0f, 250.0f}, angle()};
        make.Wall(f, "the crossing doorway", kDoorway);
        make.Graph(f, 285.0f, 260.0f);
        const float across = found ? 60.0f : make.U(45.0f, 110.0f);
        const bool graph = found ? false : make.Chance(0.5f);
        GuardPatrol& through = make.Patrol("a patrol through the crossing doorway", f.At(0.0f, -220.0f), 1.0f, true);
        through.legs = {{f.At(0.0f, 220.0f), graph, Reach::UnlessABody}, {f.At(0.0f, -220.0f), graph, Reach::UnlessABody}};
        GuardPatrol& mouth =
            make.Patrol("a patrol across the crossing doorway's mouth", f.At(-260.0f, -across), 1.0f + make.U(0.0f, 1.5f),
                        true);
        // Pushed through the doorway by the other, his straight leg may lie behind its wall.
        mouth.legs = {{f.At(260.0f, -across), false, Reach::Either}, {f.At(-260.0f, -across), false, Reach::Either}};
    }
    // A patrol by the path graph past a pillar's corner, a second crossing it there, and the hero
    // stood in the first's way before the corner.
    {
        const Place f = {{-400.0f, 250.0f}, angle()};
        make.Graph(f, 310.0f, 310.0f);
        const float half = found ? 40.0f : make.U(20.0f, 50.0f);
        make.Box(f, "the pillar", -half, -half, half, half, 0.0f, 250.0f);
        const float line = half + (found ? 30.0f : make.U(20.0f, 45.0f));
        GuardPatrol& past = make.Patrol("a patrol by the path graph past the pillar", f.At(-260.0f, line), 1.0f, true);
        past.legs = {{f.At(260.0f, line), true, Reach::UnlessABody}, {f.At(-260.0f, line), true, Reach::UnlessABody}};
        GuardPatrol& cross =
            make.Patrol("a patrol crossing the first by the pillar's corner", f.At(half + 60.0f, line + 250.0f),
                        2.0f + make.U(0.0f, 2.0f), true);
        cross.legs = {{f.At(half + 60.0f, -half - 200.0f), false, Reach::UnlessABody},
                      {f.At(half + 60.0f, line + 250.0f), false, Reach::UnlessABody}};
        // The hero stands over the patrol's line before the corner, pushing him toward it, with
        // room between his body and the corner for the guard's (35 and 40 round their middles, 16
        // of his chest's reach from the corner).
        GuardCourseStand stand;
        stand.what = "the hero stood in the way of the patrol past the pillar";
        const float over = found ? 62.0f : make.U(std::max(45.0f, 90.0f - (line - half)), 70.0f);
        stand.at = f.At(-half - 50.0f, line + over);
        stand.heading = f.heading + 180.0f;
        stand.from = 4.0f, stand.to = 24.0f;
        course.stands.push_back(stand);
    }
    // A patrol by the path graph through a doorway, the hero stood at its mouth beside his line.
    {
        const Place f = {{300.0f, 250.0f}, angle()};
        make.Wall(f, "the hero's doorway", kDoorway);
        make.Graph(f, 150.0f, 290.0f);
        GuardPatrol& g = make.Patrol("a patrol by the path graph through the hero's doorway", f.At(0.0f, -250.0f), 1.0f,
                                     true);
        g.legs = {{f.At(0.0f, 250.0f), true, Reach::UnlessABody}, {f.At(0.0f, -250.0f), true, Reach::UnlessABody}};
        GuardCourseStand stand;
        stand.what = "the hero stood at the mouth of the hero's doorway";
        stand.at = f.At(found ? 55.0f : make.U(52.0f, 70.0f) * (make.Chance(0.5f) ? 1.0f : -1.0f), -70.0f);
        stand.heading = f.heading;
        stand.from = 26.0f, stand.to = 46.0f;
        course.stands.push_back(stand);
    }
    // Rises a guard is sent on to: 68 (he steps up on to it) and 76 (too high: he cannot), each at
    // the east end of a row.
    {
        for (int i = 0; i < 2; ++i)
        {
            const float rise = i == 0 ? 68.0f : 76.0f;
            const Place f = {{i == 0 ? 1050.0f : 1000.0f, i == 0 ? 250.0f : -450.0f}, angle()};
            make.Graph(f, 140.0f, 300.0f);
            const std::string what = "the rise " + std::to_string(int(rise));
            make.Box(f, what, -100.0f, -100.0f, 100.0f, 100.0f, 0.0f, rise);
            GuardPatrol& g = make.Patrol("a guard sent straight on to " + what, f.At(0.0f, -260.0f), 1.0f, true);
            const Reach on = i == 0 ? Reach::Must : Reach::Cannot;
            g.legs = {{f.At(0.0f, 0.0f, rise), false, on}, {f.At(0.0f, -260.0f), false, Reach::Must}};
        }
    }
    // A door's leaf shutting and opening across a doorway 120 wide, a guard sent through it to and
    // fro: there, or he cannot while it is shut.
    {
        const Place f = {{-1100.0f, -450.0f}, angle()};
        make.Wall(f, "the door's doorway", kLevelDoorWidth);
        make.Graph(f, 150.0f, 260.0f);
        RandomDoor door;
        door.name = "DOOR1";
        door.hinge = f.At(-kLevelDoorWidth / 2.0f, 0.0f);
        door.facing = f.heading;
        door.shut = 5.0f, door.open = 5.0f;
        level.doors.push_back(door);
        GuardPatrol& g = make.Patrol("a guard sent through the door's doorway", f.At(0.0f, -220.0f), 1.0f, true);
        g.legs = {{f.At(0.0f, 220.0f), false, Reach::Either}, {f.At(0.0f, -220.0f), false, Reach::Either}};
    }
    // A crate on a guard's line: met by its corner he slides round it; met square on its face
    // (his middle before the face) he cannot pass.
    {
        const Place f = {{-450.0f, -450.0f}, angle()};
        make.Graph(f, 290.0f, 290.0f);
        RandomBody crate;
        crate.name = "CRATE1";
        crate.what = "the crate on the line";
        crate.at = f.At(0.0f, 0.0f);
        crate.heading = f.heading;
        crate.size = {80.0f, 100.0f, 80.0f};
        level.bodies.push_back(crate);
        const float beside = found ? 55.0f : make.U(45.0f, 70.0f);
        GuardPatrol& g = make.Patrol("a guard sent straight past the crate", f.At(-250.0f, beside), 1.0f, true);
        g.legs = {{f.At(250.0f, beside), false, Reach::Must}, {f.At(-250.0f, beside), false, Reach::Must}};
        GuardPatrol& head = make.Patrol("a guard sent straight at the crate's face", f.At(0.0f, -250.0f), 1.0f, false);
        head.legs = {{f.At(0.0f, 250.0f), false, Reach::Cannot}, {f.At(0.0f, -250.0f), false, Reach::Must}};
    }
    // A wall with no way through: a guard sent straight through it cannot.
    {
        const Place f = {{200.0f, -450.0f}, angle()};
        make.Graph(f, 250.0f, 250.0f);
        make.Box(f, "the blind wall", -200.0f, -10.0f, 200.0f, 10.0f, 0.0f, 250.0f);
        GuardPatrol& g = make.Patrol("a guard sent straight through the blind wall", f.At(30.0f, -200.0f), 1.0f, true);
        g.legs = {{f.At(-30.0f, 200.0f), false, Reach::Cannot}, {f.At(30.0f, -200.0f), false, Reach::Must}};
    }
    level.tankAt = {0.0f, -1150.0f};
    level.tankHeading = 90.0f;
    level.tankSquare = 500.0f;
    level.heroStart = {-400.0f, 0.0f, -1150.0f};
    level.graph = CourseGraph(level, make.mRegions);
    level.script = PatrolScript(course);
    return course;
}
