// The level as the content describes it (walkerlevel.h).
#include "walkerlevel.h"

#include "levelcontent.h"
#include "tankcontent.h"
#include "testsectors.h"

namespace e2etest::walker
{

// Turns the content tool's descriptions of solids, ladders, doors and crates into Level values
// made of convex prisms, ladder faces and bodies. Solids go through Prism, which settles the
// corner order and the top's plane that Box's own methods count on. In the first sector the ladder
// faces are worked out from the finished list of solids through FreeSpans, while a made level
// brings its ladders ready described. The test sectors start from the first sector's result and
// change it, and WalkerLevels gathers them all in a fixed order.
Box Prism(const std::string& what, std::vector<V2> corners, float low, const std::vector<float>& tops)
{
    Box b;
    b.what = what;
    float area = 0.0f;
    // Twice the signed area: with x east and z north it is negative for a clockwise footprint. The
    // square (0,0), (0,100), (100,100), (100,0) sums to -20000 and is kept as given.
    for (size_t i = 0; i < corners.size(); ++i)
        area += corners[i].x * corners[(i + 1) % corners.size()].z - corners[(i + 1) % corners.size()].x * corners[i].z;
    std::vector<float> top = tops.size() == 1 ? std::vector<float>(corners.size(), tops[0]) : tops;
    if (area > 0.0f)
    {
        // Box::Normal points outward only for clockwise corners, and Inside and Clip rest on it.
        // The tops are reversed along with the corners, so each height stays with its own corner.
        std::reverse(corners.begin(), corners.end());
        std::reverse(top.begin(), top.end());
    }
    b.corners = corners;
    b.low = low;
    b.high = *std::max_element(top.begin(), top.end());
    // The plane through three corners that span it.
    b.base = b.high;
    // Corners 0 and 1 are paired with the first later corner not in line with them. If there is
    // none, base stays at the highest top. Corners beyond the three used don't shape the plane, so
    // their tops should lie on it.
    for (size_t i = 2; i < corners.size(); ++i)
    {
        const V2 p = corners[0], q = corners[1], r = corners[i];
        const float det = (q.x - p.x) * (r.z - p.z) - (r.x - p.x) * (q.z - p.z);
        if (std::fabs(det) < 1e-3f)
            continue;
        const float dq = top[1] - top[0], dr = top[i] - top[0];
        // Cramer's rule for the rise along x and z. With the square above and tops 0, 0, 100, 100,
        // det is -10000, dq 0 and dr 100, so the slope is 1 along x and 0 along z, and base is 0:
        // the top at x = 25 is 25.
        b.slope = {(dq * (r.z - p.z) - dr * (q.z - p.z)) / det, (dr * (q.x - p.x) - dq * (r.x - p.x)) / det};
        b.base = top[0] - Dot(b.slope, p);
        break;
    }
    return b;
}

Box Rect(const std::string& what, const float lo[3], const float hi[3])
{
    // Index 1 is the height, so the footprint takes indices 0 and 2. The single top makes the roof
    // level.
    return Prism(what, {{lo[0], lo[2]}, {lo[0], hi[2]}, {hi[0], hi[2]}, {hi[0], lo[2]}}, lo[1], {hi[1]});
}

std::vector<std::pair<float, float>> FreeSpans(const std::vector<Box>& boxes, size_t index, size_t side)
{
    const Box& b = boxes[index];
    const V2 a = b.Corner(side), d = b.Corner(side + 1) - a, n = b.Normal(side);
    const float length = Length(d);
    std::vector<std::pair<float, float>> free = {{0.0f, length}};
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        const Box& o = boxes[i];
        // A solid counts only if it shares more than one unit of height with this one, so
        // something it merely stands on or carries covers none of its sides.
        if (i == index || o.what == "ground" || o.high <= b.low + 1.0f || o.low >= b.high - 1.0f)
            continue;
        float t0 = 0.0f, t1 = 0.0f;
        // The line tested runs half a unit outside the side, so a solid standing flush against it
        // is caught. As d spans the whole side, t0 and t1 are fractions of its length.
        if (!o.Clip(a + n * 0.5f, d, &t0, &t1))
            continue;
        std::vector<std::pair<float, float>> left;
        for (const auto& [from, to] : free)
        {
            // Cuts the covered stretch out of each span, leaving up to two pieces. On a side 300
            // long covered from 140 to 200, the span 0 to 300 becomes 0 to 140 and 200 to 300; a
            // span wholly clear of the cover passes through one of the two branches unchanged.
            if (t0 * length > from)
                left.push_back({from, std::min(to, t0 * length)});
            if (t1 * length < to)
                left.push_back({std::max(from, t1 * length), to});
        }
        free.clear();
        // Slivers of half a unit or less left by a cut are dropped.
        for (const auto& span : left)
            if (span.second - span.first > 0.5f)
                free.push_back(span);
    }
    return free;
}

Level SampleLevel()
{
    Level level;
    level.name = "the first sector";
    for (const LevelSolid& s : LevelSolids())
        level.boxes.push_back(Rect(s.what, s.low, s.high));
    // A ladder is climbed on its widest side that no other solid covers.
    for (size_t i = 0; i < level.boxes.size(); ++i)
    {
        const Box& b = level.boxes[i];
        if (b.what.find("ladder") == std::string::npos)
            continue;
        Ladder best;
        float widest = 0.0f;
        for (size_t side = 0; side < b.Sides(); ++side)
        {
            float width = 0.0f;
            for (const auto& [from, to] : FreeSpans(level.boxes, i, side))
                width += to - from;
            // Sides are compared by their total free width, but the middle and half width stored
            // are those of the whole side. On a tie the side met first stays.
            if (width <= widest)
                continue;
            widest = width;
            best.what = b.what;
            best.normal = b.Normal(side);
            best.middle = (b.Corner(side) + b.Corner(side + 1)) * 0.5f;
            best.half = Length(b.Corner(side + 1) - b.Corner(side)) * 0.5f;
            best.foot = b.low;
            best.top = b.high;
        }
        level.ladders.push_back(best);
    }
    // The ladder's top: its rails over the roof, the content's face toward the roof.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (const auto& corner : kLevelLadderTop)
        for (int axis = 0; axis < 3; ++axis)
            lo[axis] = std::min(lo[axis], corner[axis]), hi[axis] = std::max(hi[axis], corner[axis]);
    // Gives the footprint at least one unit of width along x even where all the corners share one
    // x, so its sides have a direction to take normals from.
    lo[0] -= 0.5f, hi[0] += 0.5f;
    // Must follow the ladder loop: this name contains "ladder" too, and the loop would take the
    // box for another ladder to climb.
    level.boxes.push_back(Rect("ladder's top", lo, hi));
    // The door's leaf from its hinge along +x; it stops blocking once it has swung open.
    BodyOf door;
    door.actor = "DOOR01";
    door.what = "the door's leaf";
    door.half[0] = kLevelDoorWidth * 0.5f, door.half[1] = kLevelDoorThickness * 0.5f;
    door.height = kLevelDoorHeight;
    door.hinged = door.whileShutOnly = true;
    level.bodies.push_back(door);
    return level;
}

BodyOf TankBody()
{
    BodyOf hull;
    hull.actor = "TANK";
    hull.what = "the tank's hull";
    hull.half[0] = kTankHalfWidth, hull.half[1] = kTankHalfLength;
    hull.height = kTankHullHeight;
    return hull;
}

Level SectorsLevel()
{
    Level level = SampleLevel();
    level.name = "the test sectors";
    level.sectors = true;
    // Replaces the list, which drops the door's leaf that SampleLevel put there.
    level.bodies = {TankBody()};
    // Out of the tank's way as it turns about and drives south: it stops at him.
    level.parkings[1] = {300.0f, 1000.0f};
    // Added once the ladder's side is chosen, so the fence has no part in that choice.
    level.boxes.push_back(Rect("fence", kContentTestFenceLow, kContentTestFenceHigh));
    return level;
}

Level MadeLevel(const RandomLevel& made, const std::string& name)
{
    Level level;
    level.name = name;
    level.random = true;
    level.seed = made.seed;
    // A copy of its own, shared by copies of the Level, so the caller's description need not
    // outlive it.
    level.made = std::make_shared<const RandomLevel>(made);
    level.low = {-made.half + 40.0f, -made.half + 40.0f};
    level.high = {made.half - 40.0f, made.half - 40.0f};
    for (const LevelShape& s : made.shapes)
    {
        std::vector<V2> corners;
        for (const auto& c : s.corners)
            corners.push_back({c[0], c[1]});
        level.boxes.push_back(Prism(s.what, corners, s.low, s.tops));
    }
    // Each ladder's top: its rails over the roof, a hair thick.
    for (size_t i = 0; i < made.panels.size(); ++i)
    {
        const auto& c = made.panels[i].corners;
        const V2 a = {c[0][0], c[0][2]}, b = {c[1][0], c[1][2]};
        // Half a unit square to the panel's lower edge, added and taken away to make a footprint
        // one unit thick. The panel's corners 0 and 1 give that edge and its height, corner 2 the
        // upper height.
        const V2 n = Unit(V2{b.z - a.z, a.x - b.x}) * 0.5f;
        const std::string of = i < made.ladders.size() ? made.ladders[i].what : std::string("ladder");
        level.boxes.push_back(Prism(of + "'s top", {a + n, b + n, b - n, a - n}, c[0][1], {c[2][1]}));
    }
    for (const RandomLadder& l : made.ladders)
        level.ladders.push_back(
            {l.what, {l.middle[0], l.middle[1]}, {l.normal[0], l.normal[1]}, l.half, l.foot, l.top});
    level.bodies.push_back(TankBody());
    for (const RandomDoor& d : made.doors)
    {
        BodyOf leaf;
        leaf.actor = d.name;
        leaf.what = d.name + "'s leaf";
        leaf.half[0] = kLevelDoorWidth * 0.5f, leaf.half[1] = kLevelDoorThickness * 0.5f;
        leaf.height = kLevelDoorHeight;
        leaf.hinged = true;
        level.bodies.push_back(leaf);
        // The hinge is at one end of the leaf, so the doorway's middle is half a width to the
        // door's right. Facing 0 looks along +z and its right is +x.
        const V2 right = Dir(d.facing + 90.0f);
        level.doorways.push_back({V2{d.hinge[0], d.hinge[2]} + right * (kLevelDoorWidth * 0.5f), Dir(d.facing)});
    }
    for (const RandomBody& b : made.bodies)
    {
        BodyOf crate;
        crate.actor = b.name;
        crate.what = b.what + " (" + b.name + ")";
        // Sizes run x, height, z: a crate of 60, 50, 80 has halves 30 and 40 and a height of 50.
        crate.half[0] = b.size[0] * 0.5f, crate.half[1] = b.size[2] * 0.5f;
        crate.height = b.size[1];
        level.bodies.push_back(crate);
        Level::Timed t;
        t.actor = b.name;
        t.at = {b.at[0], b.at[2]};
        t.to = {b.to[0], b.to[2]};
        t.y = b.at[1], t.toY = b.to[1];
        t.made = b.made;
        t.moves = b.moves;
        std::copy(b.size.begin(), b.size.end(), t.size);
        t.heading = b.heading;
        level.timed.push_back(t);
    }
    level.tankAt = {made.tankAt[0], made.tankAt[1]};
    level.tankHeading = made.tankHeading;
    level.tankSquare = made.tankSquare;
    // Parking places: two corners of the tank's square, across it from each other.
    const float reach = made.tankSquare * 0.5f - 120.0f;
    // A square of 640 gives a reach of 200, so a tank at (-500, -500) has its parkings at (-700,
    // -700) and (-300, -300).
    level.parkings[0] = level.tankAt + V2{-reach, -reach};
    level.parkings[1] = level.tankAt + V2{reach, reach};
    return level;
}

Level RandomWalkerLevel(uint32_t seed)
{
    return MadeLevel(RandomLevelOf(seed), "the level made at random from seed " + std::to_string(seed));
}

std::vector<Level> WalkerLevels(const std::vector<uint32_t>& randomSeeds)
{
    // Callers may index these: the first sector is 0, the test sectors 1, and the seeds' levels
    // follow in the order given.
    std::vector<Level> levels = {SampleLevel(), SectorsLevel()};
    for (const uint32_t seed : randomSeeds)
        levels.push_back(RandomWalkerLevel(seed));
    return levels;
}

} // namespace e2etest::walker
